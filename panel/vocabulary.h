// The panel's vocabulary: the control names, properties and texts that
// several sub-panels share, written exactly as the panel files name them.
// A name that only one panel uses lives with that panel. Control names stay
// C texts, as the host's notices are compared with them; what is only ever
// sent is a view, its length known when the script is built.
#pragma once

#include <cstdint>
#include <string_view>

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
inline constexpr std::string_view statesheetProperty = "statesheet";  // a control's look
inline constexpr std::string_view textProperty = "text";              // what a display shows
inline constexpr std::string_view pageProperty = "page";              // the page a grid shows
inline constexpr std::string_view takeProperty = "take";  // given a source, a "DestBtn" component routes it

// Texts a selector understands.
inline constexpr std::string_view clearSourceSelection = "index=0";          // clears a source selection
inline constexpr std::string_view clearDestinationSelection = "selected=0";  // clears a destination component

// Statesheets.
inline constexpr std::string_view markSelected = "ZKSourceSelected";      // a chosen button
inline constexpr std::string_view markDeselected = "ZKSourceDeselected";  // a button left, or a level off
inline constexpr std::string_view takeLow = "ZK_TakeLow";    // a Take at rest, and the off-beat of its flash
inline constexpr std::string_view takeHigh = "ZK_TakeHigh";  // the on-beat of a flash, and a level on
inline constexpr std::string_view levelOn = takeHigh;
inline constexpr std::string_view levelOff = markDeselected;

// A router's databases: names by source and destination number. The size of
// the destination database is the router's number of destinations.
inline constexpr int32_t sourceNameDatabase = 0;
inline constexpr int32_t destinationNameDatabase = 1;
