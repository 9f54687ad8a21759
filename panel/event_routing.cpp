// Which sub-panel a host event concerns: buttons by panel id, revertives and
// database changes by device number, timer ticks by timer id.
//
// Device numbers are read at every message, and when two are equal the first
// in the order below wins.
#include "panel/kavrin.h"

// subPanels_ lists the panels by id from 2 up, with no gap. The id is
// checked first, so that an event for no sub-panel costs no list.
SubPanel* Kavrin::subPanelOf(int32_t id) {
    const int64_t at = int64_t{id} - packagePanel;
    if (at < 0 || at >= static_cast<int64_t>(subPanelCount)) return nullptr;
    return subPanels_[static_cast<std::size_t>(at)];
}

void Kavrin::onButton(ButtonNotice& notice) {
    const int32_t panel = notice.panelNumber();
    if (panel == switcherPanel)
        selectPanel(notice.control());
    else if (SubPanel* subPanel = subPanelOf(panel))
        subPanel->onButton(notice);
}

void Kavrin::onRevertive(RevertiveNotice& notice) {
    const int32_t device = notice.device();
    if (device == packagerDevice)
        packager.onRevertive(notice);
    else if (device == ctaSdiDevice)
        videoXY.onRevertive(notice);
    else if (device == ctaAudioDevice)
        audioXY.onRevertive(notice);
    else if (device == ctaTimecodeDevice)
        timecode.onRevertive(notice);
    else if (device == carSdiDevice || device == carAudioDevice)
        line.onRevertive(notice);
}

// A CTA panel passes a change on when none of its displays shows that entry;
// a CAR row keeps it whatever the line panel does with it.
void Kavrin::onDatabase(RevertiveNotice& notice) {
    const int32_t device = notice.device();
    if (device == ctaSdiDevice && videoXY.onDatabase(notice)) return;
    if (device == ctaAudioDevice && audioXY.onDatabase(notice)) return;
    if (notice.database() != 0) return;
    if (device == carSdiDevice || device == carAudioDevice) line.onDatabase(notice);
}

// Every sub-panel's timer has the panel's id: the Take flash of a routing
// panel, the clearing of the camera status and PAL router panels.
void Kavrin::onTimer(int32_t id) {
    if (SubPanel* subPanel = subPanelOf(id))
        subPanel->onTimer();
    else
        // Not ours: stop it so that it does not tick again.
        stopTimer(id);
}
