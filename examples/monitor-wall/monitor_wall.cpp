// The monitor wall: start-up and shutdown, the operator's picks and Take, the
// router's reports and the parent's queries.
#include "monitor_wall.h"

#include <limits>

namespace {

// Monitor `n` of a control named prefix + n ("Mon_3" is 3), or 0 when the
// name is not one of the eight.
int32_t monitorOf(const ulvo_string& control, const char* prefix) {
    if (!control.startsWith(prefix)) return 0;
    const int32_t n = control.firstInt();
    return n >= 1 && n <= monitorCount && control == (ulvo_string(prefix) + ulvo_string(n)) ? n : 0;
}

ulvo_string controlOf(const char* prefix, int32_t monitor) {
    return ulvo_string(prefix) + ulvo_string(monitor);
}

}  // namespace

// Start-up: find the router and where the monitors are on it, show the wall,
// then watch and poll the eight destinations; the poll's answers fill the
// tallies.
MonitorWall::MonitorWall(ulvo_client_callback* host, const char* path) : ulvo_script_helper(host, path) {
    lookupDevice(wallConfiguration.router, &router_);
    const int32_t first = ulvo_config(wallConfiguration.entry).attr(wallConfiguration.firstAttribute).toInt();
    // The last monitor's destination must still be a 32-bit number.
    if (first >= 1 && first <= std::numeric_limits<int32_t>::max() - (monitorCount - 1))
        firstDestination_ = first;
    showPanel(wallTexts.panel, wallTexts.file, "");
    watchRouter(router_, destinationOf(1), destinationOf(monitorCount));
    pollRouter(router_, destinationOf(1), destinationOf(monitorCount));
}

// Shutdown: the router's reports are of no use to a closed wall.
MonitorWall::~MonitorWall() { unwatchRouter(router_); }

void MonitorWall::onButton(ButtonNotice& notice) {
    if (notice.panel() != wallTexts.panel) return;
    const ulvo_string control = notice.control();
    if (const int32_t monitor = monitorOf(control, wallTexts.monitorPrefix)) {
        onMonitor(monitor);
    } else if (control == wallTexts.sources && notice.command() == "index") {
        // A grid reports the item picked, or -1 when the pick was cleared.
        onSource(notice.value().toInt());
    } else if (control == wallTexts.take) {
        onTake();
    }
}

// A monitor picked: its button shows the mark, the one before loses it.
void MonitorWall::onMonitor(int32_t monitor) {
    if (monitor != chosenMonitor_) {
        if (chosenMonitor_)
            setControlProperty("statesheet", wallTexts.deselected, wallTexts.panel,
                               controlOf(wallTexts.monitorPrefix, chosenMonitor_));
        setControlProperty("statesheet", wallTexts.selected, wallTexts.panel,
                           controlOf(wallTexts.monitorPrefix, monitor));
        chosenMonitor_ = monitor;
    }
    showPreset();
    showTakeAllowed();
}

void MonitorWall::onSource(int32_t source) {
    chosenSource_ = source > 0 ? source : 0;
    showPreset();
    showTakeAllowed();
}

// Take: the route is made, and the source's pick cleared for the next one. The
// tally changes when the router reports the route, not before.
void MonitorWall::onTake() {
    if (!takeEnabled_) return;
    route(chosenMonitor_, chosenSource_);
    chosenSource_ = 0;
    setControlProperty("index", "0", wallTexts.panel, wallTexts.sources);
    showPreset();
    showTakeAllowed();
}

// A crosspoint report on one of the wall's destinations: its tally names the
// source ("---" for none), and a Take that would change nothing any more is not offered.
void MonitorWall::onRevertive(RevertiveNotice& notice) {
    if (notice.device() != router_) return;
    const int64_t monitor = int64_t{notice.index()} - firstDestination_ + 1;
    if (monitor < 1 || monitor > monitorCount) return;
    const auto n = static_cast<int32_t>(monitor);
    shown_[n - 1] = notice.value();
    // A destination with nothing routed to it reports no name.
    const ulvo_string name = notice.info();
    setControlProperty("text", name.isEmpty() ? ulvo_string(wallTexts.nothing) : name, wallTexts.panel,
                       controlOf(wallTexts.tallyPrefix, n));
    if (n == chosenMonitor_) showTakeAllowed();
}

// "_commands" lists the queries. "source=N" answers the source monitor N shows
// (0 before the router has reported it); "route=N,S" routes source S to monitor N and
// answers 1, or 0 when N or S is not one. Anything else gets no reply.
ulvo_string MonitorWall::onParent(ParentNotice& notice) {
    const ulvo_string command = notice.command();
    if (command == "_commands") return "source,route";
    if (command == "source") return answerSource(notice.value());
    if (command == "route") return answerRoute(notice.value());
    return {};
}

ulvo_string MonitorWall::answerSource(const ulvo_string& monitorText) const {
    const int32_t monitor = monitorText.toInt();
    if (monitor < 1 || monitor > monitorCount) return {};
    return ulvo_string(shown_[monitor - 1]);
}

ulvo_string MonitorWall::answerRoute(const ulvo_string& route) {
    ulvo_string monitorText, sourceText;
    route.split(',', monitorText, sourceText);
    const int32_t monitor = monitorText.toInt();
    const int32_t source = sourceText.toInt();
    if (monitor < 1 || monitor > monitorCount || source < 1) return "0";
    this->route(monitor, source);
    return "1";
}

// The wall runs no timers.
void MonitorWall::onTimer(int32_t) {}

void MonitorWall::route(int32_t monitor, int32_t source) {
    makeRoute(router_, source, destinationOf(monitor), "", false);
}

// The preset display: the monitor chosen and the source Take would put on it.
void MonitorWall::showPreset() {
    ulvo_string text(wallTexts.nothing);
    if (chosenMonitor_ && chosenSource_) {
        ulvo_string name;
        readDatabaseName(router_, wallConfiguration.sourceNames, chosenSource_, name);
        text = "Mon " + ulvo_string(chosenMonitor_) + ": " + name;
    }
    setControlProperty("text", text, wallTexts.panel, wallTexts.preset);
}

// Take is offered while a monitor and a source are chosen and the monitor does
// not show that source already.
void MonitorWall::showTakeAllowed() {
    const bool allowed = chosenMonitor_ && chosenSource_ && shown_[chosenMonitor_ - 1] != chosenSource_;
    if (allowed == takeEnabled_) return;
    takeEnabled_ = allowed;
    if (allowed) {
        enableControl(wallTexts.panel, wallTexts.take);
    } else {
        disableControl(wallTexts.panel, wallTexts.take);
    }
}
