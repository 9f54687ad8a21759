// Start-up and shutdown of the panel object.
#include "panel/kavrin.h"

namespace {

// The instruments, looked up by name in this order.
struct Instrument {
    const char* name;
    int32_t Kavrin::*device;
};
constexpr std::array<Instrument, 8> instruments{{
    {"CTA ULVO Packager", &Kavrin::packagerDevice},
    {"CTA SDI Router", &Kavrin::ctaSdiDevice},
    {"CTA Audio Router", &Kavrin::ctaAudioDevice},
    {"CTA Timecode Router", &Kavrin::ctaTimecodeDevice},
    {"CAR Package Names", &Kavrin::carNamesDevice},
    {"CAR Package XPTS", &Kavrin::carXptsDevice},
    {"CAR SDI Router", &Kavrin::carSdiDevice},
    {"CAR Audio Router", &Kavrin::carAudioDevice},
}};

// The selector grids released at start-up, so that none shows a stale choice.
struct GridControl {
    int32_t panel;
    const char* control;
};
constexpr const char* releasedText = "button.001=released";
constexpr std::array<GridControl, 7> releasedGrids{{
    {packagePanel, PackagerPanel::sourcePages},
    {packagePanel, PackagerPanel::destinationPages},
    {videoPanel, sourcePageSelector},
    {videoPanel, destinationPageSelector},
    {audioPanel, sourcePageSelector},
    {audioPanel, destinationPageSelector},
    {linePanel, sourcePageSelector},
}};

constexpr const char* lineConfigName = "torvale.CAR_to_CTA_Line1";
constexpr const char* lineIndexAttribute = "value";

// A CTA router: its size, room in its table for every destination up to that
// size, then its registration and poll for destinations 1 to the size.
template <std::size_t Minimum>
void followRouter(Kavrin& script, int32_t device, int32_t& size, RouterTable<Minimum>& crosspoints) {
    size = script.readDatabaseSize(device, destinationNameDatabase);
    crosspoints.cover(size);
    script.watchRouter(device, 1, size);
    script.pollRouter(device, 1, size);
}

}  // namespace

Kavrin::Kavrin(ulvo_client_callback* host, const char* path) : ulvo_script_helper(host, path) { startUp(); }

Kavrin::~Kavrin() {
    // The host deletes the script from its own code: nothing may escape.
    try {
        shutDown();
    } catch (...) {
    }
}

void Kavrin::startUp() {
    for (const Instrument& instrument : instruments)
        lookupDevice(instrument.name, &(this->*instrument.device));

    lineConfig = ulvo_config(lineConfigName);
    lineIndex = lineConfig.attr(lineIndexAttribute).toInt();
    if (lineIndex != 0) {
        readDatabaseName(carXptsDevice, LinePanel::destinationDatabase, lineIndex, lineEntry);
        lineEntry.split(',', lineSdiText, lineAudioText);
        lineSdiBase = lineSdiText.toInt();
        lineAudioBase = lineAudioText.toInt();
    }

    showPanel(ulvo_string(switcherFile.id), switcherFile.file, ulvo_string());
    const PanelFile& home = subPanelFiles.front();
    showPanel(ulvo_string(home.id), home.file, ulvo_string());
    currentPanel = home.id;
    setControlProperty(statesheetProperty, markSelected, ulvo_string(switcherFile.id),
                       ulvo_string(switcherButtonPrefix) + ulvo_string(home.id));

    for (std::size_t i = 1; i < subPanelFiles.size(); ++i)
        loadPanel(ulvo_string(subPanelFiles[i].id), subPanelFiles[i].file, ulvo_string());
    for (const GridControl& grid : releasedGrids)
        setControlText(releasedText, ulvo_string(grid.panel), grid.control);

    followRouter(*this, packagerDevice, packagerSize, packager.crosspoints);
    followRouter(*this, ctaSdiDevice, ctaSdiSize, videoXY.crosspoints);
    followRouter(*this, ctaAudioDevice, ctaAudioSize, audioXY.crosspoints);
    followRouter(*this, ctaTimecodeDevice, ctaTimecodeSize, timecode.crosspoints);

    // The line is registered even when none is configured; the bases are then 0.
    const int64_t lineSdiLast = int64_t{lineSdiBase} + LinePanel::destinations - 1;
    const int64_t lineAudioLast = int64_t{lineAudioBase} + LinePanel::destinations - 1;
    watchRouter(carSdiDevice, lineSdiBase, lineSdiLast);
    watchRouter(carAudioDevice, lineAudioBase, lineAudioLast);
    pollRouter(carSdiDevice, lineSdiBase, lineSdiLast);
    pollRouter(carAudioDevice, lineAudioBase, lineAudioLast);
}

// Panels stay as they are; only the flash timers and the CTA registrations
// are given back. The base then closes the link.
void Kavrin::shutDown() {
    for (const int32_t panel : routingPanels)
        if (takeArmingOf(panel)->flashTimerRunning) stopTimer(panel);
    cameraStatus.stopClearing();
    palRouter.stopClearing();
    for (const int32_t device : {packagerDevice, ctaSdiDevice, ctaAudioDevice, ctaTimecodeDevice})
        unwatchRouter(device);
}

RoutingPanel* Kavrin::routingPanelOf(int32_t id) {
    SubPanel* panel = subPanelOf(id);
    return panel ? panel->routing() : nullptr;
}
