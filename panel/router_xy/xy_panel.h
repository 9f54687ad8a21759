// The video X-Y panel (panel 3, on the CTA SDI router) and the audio X-Y
// panel (panel 4, on the CTA audio router): one behaviour, each on its own
// router, selection, crosspoint table and Take, so that an event on one panel
// never reaches the other's.
#pragma once

#include <cstdint>
#include <string_view>

#include "panel/sub_panel.h"

class XYPanel final : public CrosspointPanel<150> {
public:
    // How the panel turns a "SourceBtn" value into a source number.
    using SourceNumber = int32_t (*)(const ulvo_string& value);
    static int32_t byConversionOperator(const ulvo_string& value) { return static_cast<int32_t>(value); }
    static int32_t byToInt(const ulvo_string& value) { return value.toInt(); }

    XYPanel(ulvo_script_helper& script, int32_t id, const int32_t& router, SourceNumber sourceNumber)
        : CrosspointPanel(script, id, router), sourceNumber_(sourceNumber) {}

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

    void show(std::string_view display, TextView text);
    ulvo_string readName(int32_t database, int32_t entry);

    const SourceNumber sourceNumber_;
};
