// The video X-Y panel (panel 3, on the CTA SDI router) and the audio X-Y
// panel (panel 4, on the CTA audio router): one behaviour, each on its own
// router, selection, crosspoint table and Take, so that an event on one panel
// never reaches the other's.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "panel/sub_panel.h"

class XYPanel final : public CrosspointPanel<150> {
public:
    // How the panel turns a "SourceBtn" value into a source number.
    using SourceNumber = int32_t (*)(const ulvo_string& value);
    static int32_t byConversionOperator(const ulvo_string& value) { return static_cast<int32_t>(value); }
    static int32_t byToInt(const ulvo_string& value) { return value.toInt(); }

    XYPanel(ulvo_script_helper& script, int32_t id, const int32_t& router, SourceNumber sourceNumber);

    void onButton(ButtonNotice& notice) override;
    // A crosspoint report of the panel's router.
    void onRevertive(RevertiveNotice& notice);
    // A name change on the panel's router; true when a display was updated.
    bool onDatabase(RevertiveNotice& notice);

private:
    void sourcePageChange(const ulvo_string& page);
    void destinationPageChange(const ulvo_string& page);
    void sourceChoice(const ulvo_string& value);
    void destinationChoice(const ulvo_string& value);
    void takeRoute();
    void undo();

    // The displays, in the order a Take blanks them.
    enum Display : std::size_t {
        destinationId,
        destinationName,
        currentSourceId,
        currentSourceName,
        newSourceId,
        newSourceName,
        displayCount
    };
    void show(Display display, TextView text);
    void show(Display display, int32_t number);
    void showNothing(Display display);
    ulvo_string readName(int32_t database, int32_t entry);

    const SourceNumber sourceNumber_;
    // Each display's text, set from a command kept for it, and the command
    // that shows nothing on it; by Display. The selectors a Take clears.
    std::array<PropertyCommand, displayCount> textOf_;
    std::array<FixedCommand, displayCount> nothingOn_;
    const FixedCommand clearSources_;
    const FixedCommand clearDestinations_;
};
