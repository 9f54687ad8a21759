// The panel's vocabulary: the control names, properties and texts that
// several sub-panels share, written exactly as the panel files name them.
// A name that only one panel uses lives with that panel.
#pragma once

#include <cstdint>

// Controls.
inline constexpr const char* takeButton = "Take";                  // takes the prepared route
inline constexpr const char* undoButton = "Undo";                  // routes back what the last Take replaced
inline constexpr const char* cancelButton = "Cancel";              // drops the selection
inline constexpr const char* sourceSelector = "SourceBtn";         // source grid or selector component
inline constexpr const char* destinationSelector = "DestBtn";      // destination grid or selector component
inline constexpr const char* sourcePageSelector = "SrcGrp";        // page buttons of the source grid
inline constexpr const char* destinationPageSelector = "DestGrp";  // page buttons of the destination grid
inline constexpr const char* videoLevelButton = "Lvl_Vid";         // level toggle of video
inline constexpr const char* audioLevelButton = "Lvl_Aud";         // level toggle of audio

// Properties.
inline constexpr const char* statesheetProperty = "statesheet";  // a control's look
inline constexpr const char* textProperty = "text";              // what a display shows
inline constexpr const char* pageProperty = "page";              // the page a grid shows
inline constexpr const char* takeProperty = "take";  // given a source, a "DestBtn" component routes it

// Texts a selector understands.
inline constexpr const char* clearSourceSelection = "index=0";          // clears a source selection
inline constexpr const char* clearDestinationSelection = "selected=0";  // clears a destination component

// Statesheets.
inline constexpr const char* markSelected = "ZKSourceSelected";      // a chosen button
inline constexpr const char* markDeselected = "ZKSourceDeselected";  // a button left, or a level off
inline constexpr const char* takeLow = "ZK_TakeLow";    // a Take at rest, and the off-beat of its flash
inline constexpr const char* takeHigh = "ZK_TakeHigh";  // the on-beat of a flash, and a level on
inline constexpr const char* levelOn = takeHigh;
inline constexpr const char* levelOff = markDeselected;

// A router's databases: names by source and destination number. The size of
// the destination database is the router's number of destinations.
inline constexpr int32_t sourceNameDatabase = 0;
inline constexpr int32_t destinationNameDatabase = 1;
