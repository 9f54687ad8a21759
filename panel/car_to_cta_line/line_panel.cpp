// The CAR-to-CTA line panel.
#include "panel/car_to_cta_line/line_panel.h"

namespace {

constexpr std::string_view destinationPrefix = "Dest_";  // Dest_1 to Dest_8
constexpr int destinationNameLength = 6;

// Database of "CAR Package XPTS" holding each package's sources, by package
// number; each entry is "video,audio".
constexpr int32_t packageSources = 0;

bool isLineDestination(std::string_view control) {
    return control.size() == destinationNameLength && control.starts_with(destinationPrefix);
}

NumberedName destinationButton(int32_t n) { return NumberedName(destinationPrefix, n); }

}  // namespace

LinePanel::LinePanel(ulvo_script_helper& script, int32_t id, const int32_t& packageDevice,
                     const int32_t& lineIndex, const int32_t& sdiRouter, const int32_t& sdiBase,
                     const int32_t& audioRouter, const int32_t& audioBase)
    : RoutingPanel(script, id),
      video(sdiRouter, sdiBase, videoLevelButton, "VidTally_"),
      audio(audioRouter, audioBase, audioLevelButton, "AudTally_"),
      packageDevice_(packageDevice),
      lineIndex_(lineIndex),
      clearSources_(script.fixedControlText(clearSourceSelection, idText_, sourceSelector)) {
    for (LineLevel* level : levels()) {
        for (int32_t k = 0; k < destinations; ++k)
            level->tallyText[static_cast<std::size_t>(k)] =
                script.controlPropertyCommand(textProperty, idText_, NumberedName(level->tallyPrefix, k + 1));
        level->toggleOn = script.fixedControlProperty(statesheetProperty, levelOn, idText_, level->toggle);
        level->toggleOff = script.fixedControlProperty(statesheetProperty, levelOff, idText_, level->toggle);
    }
    for (int32_t n = 1; n <= destinations; ++n) {
        const auto at = static_cast<std::size_t>(n - 1);
        marked_[at] =
            script.fixedControlProperty(statesheetProperty, markSelected, idText_, destinationButton(n));
        unmarked_[at] =
            script.fixedControlProperty(statesheetProperty, markDeselected, idText_, destinationButton(n));
    }
}

void LinePanel::onButton(ButtonNotice& notice) {
    const std::string_view control = notice.controlName();
    if (control == sourcePageSelector)
        sourcePageChange(notice.value());
    else if (control == sourceSelector)
        packageChoice(notice.value());
    else if (isLineDestination(control))
        destinationChoice(ulvo_string(control));
    else if (control == takeButton)
        takeRoute();
    else if (control == undoButton)
        undo();
    else if (control == video.toggle)
        levelToggle(video);
    else if (control == audio.toggle)
        levelToggle(audio);
    else if (control == cancelButton)
        cancel();
}

// Each read gets a text of its own: an entry that does not come back reads as
// empty and routes nothing, rather than the entry read before it.
LinePanel::LevelNumbers LinePanel::readEntry(int32_t database, int64_t index) {
    ulvo_string entry;
    script_.readDatabaseName(packageDevice_, database, index, entry);
    ulvo_string videoPart;
    ulvo_string audioPart;
    entry.split(',', videoPart, audioPart);
    return {videoPart.toInt(), audioPart.toInt()};
}

// The display of entry k is named after k + 1 as the number it is, never
// wrapped, whether or not the panel carries it.
void LinePanel::showTally(const LineLevel& level, int64_t entry, const char* text) {
    if (entry >= 0 && entry < destinations)
        script_.setControlProperty(level.tallyText[static_cast<std::size_t>(entry)], text);
    else
        script_.setControlProperty(textProperty, text, idText_, NumberedName(level.tallyPrefix, entry + 1));
}

// Before the first choice the number is 0, and "Dest_0" is sent.
void LinePanel::unmarkDestination() {
    const int32_t n = selection.selectedDestination;
    if (n >= 1 && n <= destinations)
        script_.sendFixed(unmarked_[static_cast<std::size_t>(n - 1)]);
    else
        script_.setControlProperty(statesheetProperty, markDeselected, idText_, destinationButton(n));
}

void LinePanel::sourcePageChange(const ulvo_string& page) {
    pageChange(sourceSelector, clearSourceSelection, page, selection.sourceChosen, selection.undoAvailable);
}

// A number of 0 or below neither chooses nor drops the package, but still
// re-arms a Take whose pair is complete.
void LinePanel::packageChoice(const ulvo_string& value) {
    selection.selectedSource = static_cast<int32_t>(value);
    if (selection.selectedSource > 0) selection.sourceChosen = true;
    armWhenBothChosen(selection.sourceChosen, selection.destinationChosen);
    endUndo(selection.undoAvailable);
}

// The previous button is unmarked by number whether or not it is still marked,
// even when it is the one just pressed. A number outside 1 to 8 is no line
// destination: its entries lie outside the line.
void LinePanel::destinationChoice(const ulvo_string& control) {
    const int32_t n = control.firstInt();
    if (n < 1 || n > destinations) return;
    disarmWhenArmed();
    endUndo(selection.undoAvailable);
    if (selection.selectedDestination != 0) unmarkDestination();
    // The control is "Dest_" and the one digit n: the kept command names it.
    script_.sendFixed(marked_[static_cast<std::size_t>(n - 1)]);
    selection.selectedDestination = n;
    selection.destinationChosen = true;
    armWhenBothChosen(selection.sourceChosen, selection.destinationChosen);
}

// Works on the numbers held, chosen or not: the button is enabled only while
// armed. The undo record is stored whether or not anything routes.
void LinePanel::takeRoute() {
    disarmTake();
    const int64_t destination = selection.selectedDestination;
    const LevelNumbers sources = readEntry(packageSources, selection.selectedSource);
    const LevelNumbers targets = readEntry(destinationDatabase, lineIndex_ + destination - 1);
    for (std::size_t l = 0; l < levels().size(); ++l) {
        LineLevel& level = *levels()[l];
        level.undoSource = level.tallies.at(destination - 1);
        level.undoDestination = targets[l];
    }
    bool routed = false;
    for (std::size_t l = 0; l < levels().size(); ++l) {
        const LineLevel& level = *levels()[l];
        if (!level.enabled || sources[l] == 0 || targets[l] == 0) continue;
        script_.makeRoute(level.router, sources[l], targets[l], ulvo_string(), false);
        routed = true;
    }
    script_.sendFixed(clearSources_);
    selection.sourceChosen = false;
    unmarkDestination();
    selection.destinationChosen = false;
    if (routed) offerUndo(selection.undoAvailable);
}

// Routes back without asking whether Undo is available; the record stays
// until the next Take.
void LinePanel::undo() {
    withdrawUndo(selection.undoAvailable);
    for (const LineLevel* level : levels()) {
        if (!level->enabled || level->undoSource == 0 || level->undoDestination == 0) continue;
        script_.makeRoute(level->router, level->undoSource, level->undoDestination, ulvo_string(), false);
    }
}

// A toggle neither arms nor disarms the Take.
void LinePanel::levelToggle(LineLevel& level) {
    level.enabled = !level.enabled;
    script_.sendFixed(level.enabled ? level.toggleOn : level.toggleOff);
    endUndo(selection.undoAvailable);
}

void LinePanel::cancel() {
    disarmWhenArmed();
    endUndo(selection.undoAvailable);
    if (selection.sourceChosen) {
        script_.sendFixed(clearSources_);
        selection.sourceChosen = false;
    }
    if (selection.destinationChosen) {
        unmarkDestination();
        selection.destinationChosen = false;
    }
}

LineLevel* LinePanel::levelOf(int32_t device) {
    for (LineLevel* level : levels())
        if (level->router == device) return level;
    return nullptr;
}

// A report for a destination beyond the tallies is kept nowhere, yet its
// display is written like any other. The displays follow whether or not the
// panel is shown.
void LinePanel::onRevertive(RevertiveNotice& notice) {
    LineLevel* level = levelOf(notice.device());
    if (!level) return;
    const int64_t entry = int64_t{notice.index()} - level->base;
    level->tallies.set(entry, notice.value());
    showTally(*level, entry, notice.infoText());
}

void LinePanel::onDatabase(RevertiveNotice& notice) {
    const LineLevel* level = levelOf(notice.device());
    if (!level) return;
    for (int32_t k = 0; k < destinations; ++k)
        if (level->tallies.at(k) == notice.index()) showTally(*level, k, notice.infoText());
}
