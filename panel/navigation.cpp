// The switcher strip: one sub-panel at a time beside it.
#include "panel/kavrin.h"

const char* subPanelFile(int32_t id) {
    for (const PanelFile& panel : subPanelFiles)
        if (panel.id == id) return panel.file;
    return nullptr;
}

// The panel left keeps all its state, its flashing Take included. An id with
// no panel file still becomes the current panel, so that the next press
// removes it and clears its mark.
void Kavrin::selectPanel(const ulvo_string& control) {
    requestedPanel = control.firstInt();
    if (requestedPanel == currentPanel) return;
    const ulvo_string switcher(switcherPanel);
    removePanel(ulvo_string(currentPanel));
    setControlProperty(statesheetProperty, markDeselected, switcher,
                       ulvo_string(switcherButtonPrefix) + ulvo_string(currentPanel));
    setControlProperty(statesheetProperty, markSelected, switcher, control);
    if (const char* file = subPanelFile(requestedPanel))
        showPanel(ulvo_string(requestedPanel), file, ulvo_string());
    currentPanel = requestedPanel;
}
