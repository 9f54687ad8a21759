// Which sub-panel a host event concerns: buttons by panel id, revertives and
// database changes by device number, timer ticks by timer id.
//
// Device numbers are read at every message, and when two are equal the first
// in the order below wins.
#include "panel/kavrin.h"

void Kavrin::onButton(ButtonNotice& notice) {
    const int32_t panel = static_cast<int32_t>(notice.panel());
    switch (panel) {
        case packagePanel:
            onPackagerButton(notice);
            break;
        case videoPanel:
        case audioPanel:
            onXYButton(panel, notice);
            break;
        case timecodePanel:
            onTimecodeButton(notice);
            break;
        case cameraStatusPanel:
        case palRouterPanel:
            onAutoTakeButton(panel, notice);
            break;
        case linePanel:
            onLineButton(notice);
            break;
        case switcherPanel:
            selectPanel(notice.control());
            break;
        default:
            break;
    }
}

void Kavrin::onRevertive(RevertiveNotice& notice) {
    const int32_t device = notice.device();
    if (device == packagerDevice)
        onPackagerRevertive(notice);
    else if (device == ctaSdiDevice)
        onXYRevertive(videoPanel, notice);
    else if (device == ctaAudioDevice)
        onXYRevertive(audioPanel, notice);
    else if (device == ctaTimecodeDevice)
        onTimecodeRevertive(notice);
    else if (device == carSdiDevice || device == carAudioDevice)
        onLineRevertive(notice);
}

// A CTA panel passes a change on when none of its displays shows that entry;
// a CAR row keeps it whatever the line panel does with it.
void Kavrin::onDatabase(RevertiveNotice& notice) {
    const int32_t device = notice.device();
    if (device == ctaSdiDevice && onXYDatabase(videoPanel, notice)) return;
    if (device == ctaAudioDevice && onXYDatabase(audioPanel, notice)) return;
    if (notice.database() != 0) return;
    if (device == carSdiDevice || device == carAudioDevice) onLineDatabase(notice);
}

void Kavrin::onTimer(int32_t id) {
    switch (id) {
        case packagePanel:
        case videoPanel:
        case audioPanel:
        case timecodePanel:
        case linePanel:
            takeFlashTick(id);
            break;
        case cameraStatusPanel:
        case palRouterPanel:
            onAutoTakeTimer(id);
            break;
        default:
            // Not ours: stop it so that it does not tick again.
            stopTimer(id);
            break;
    }
}
