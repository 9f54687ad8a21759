// The session's trace: each event as `run` prints it, kept for the pages
// (the last lines, and a file that outlives a crashed server), and what a
// command tells the page beside its line.
#include <sstream>

#include <unistd.h>

#include "host/serve/session.h"
#include "host/serve/state_json.h"
#include "host/studio/command_text.h"
#include "host/studio/studio.h"
#include "host/studio/whole_number.h"

using nlohmann::json;

namespace {

// The kept trace is written anew from the lines held once it holds this
// many times as many: it stays bounded however long the studio runs.
constexpr std::size_t traceFileSlack = 2;

// The levels a route's level text names: the numbers after its leading
// comma (",1,2,4"); what is not a number is left out.
json levelNumbers(const std::string& text) {
    json levels = json::array();
    std::istringstream items(text.front() == ',' ? text.substr(1) : text);
    for (std::string item; std::getline(items, item, ',');)
        if (const auto level = wholeInt32(item)) levels.push_back(*level);
    return levels;
}

}  // namespace

void StudioSession::onTrace(const TraceEvent& event) {
    // A script that sends commands, or is handed messages, is answering: only
    // one that does neither for the whole limit counts as caught in a loop.
    if (answering_ && answering_->load() != 0) answering_->store(steadyMilliseconds());
    if (event.kind == TraceKind::command) {
        ++doingCommands_;
        follow(event);
    }
    tracePrinter_->onTrace(event);
    takeTraceLines(traceKindName(event.kind));
}

// What a command did, read from the fields the host gives with its event:
// the part of the page's state it changed; a control enabled or disabled,
// and by whom; a route, which the doing that caused it answers with.
void StudioSession::follow(const TraceEvent& event) {
    if (!event.command) return;  // a malformed command does nothing
    switch (event.command->form->command) {
        case HostCommand::PS:
        case HostCommand::PI:
        case HostCommand::PR:
            pageState_.layoutChanged();
            break;
        case HostCommand::TP:
            pageState_.panelsChanged();
            break;
        case HostCommand::RR:
        case HostCommand::RU:
            pageState_.routingChanged(event.command->number(0));
            break;
        default:
            break;
    }
    if (event.effects->switched) {
        const ControlSwitched& switched = *event.effects->switched;
        pageState_.panelsChanged();
        const std::string control = switched.panel + "/" + switched.control;
        if (!switched.enabled && cause_ == Cause::clock)
            disabledByClock_.insert(control);
        else
            disabledByClock_.erase(control);
    }
    for (const RouteDone& route : event.effects->routes) {
        if (route.made) pageState_.routingChanged(route.device);
        if (cause_ == Cause::doing) doingRoutes_.push_back(routeJson(route));
    }
}

json StudioSession::routeJson(const RouteDone& route) const {
    const Device* router = host_->studio().device(route.device);
    const auto name = [&](int32_t database, int32_t index) {
        return router ? router->entry(database, index).value_or(std::string()) : std::string();
    };
    json made = {{"router", route.router},
                 {"source", route.source},
                 {"sourceName", name(0, route.source)},
                 {"destination", route.destination},
                 {"destinationName", name(1, route.destination)},
                 {"made", route.made}};
    if (!route.levels.empty()) made["levels"] = levelNumbers(route.levels);
    if (!route.selector.empty()) made["selector"] = route.selector;
    return made;
}

// The lines printed since the last look, each kept with its kind for the
// page's filter: told by the printer's marks, else the event's own kind.
void StudioSession::takeTraceLines(const char* kind) {
    constexpr std::pair<const char*, const char*> marks[] = {
        {"  >> ", "message"}, {"  << ", "command"}, {"  debug: ", "debug"}, {"  .. ", "note"}};
    std::istringstream lines(traceText_.str());
    traceText_.str({});
    std::string kept;
    std::size_t count = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.empty()) continue;
        const char* lineKind = kind;
        for (const auto& [mark, markKind] : marks)
            if (line.rfind(mark, 0) == 0) lineKind = markKind;
        json entry = {{"kind", lineKind}, {"text", line}};
        kept += jsonText(entry) + "\n";
        ++count;
        unsent_.push_back(entry);
        trace_.push_back(std::move(entry));
        if (trace_.size() > traceKept) trace_.pop_front();
    }
    keepTrace(kept, count);
}

// Each line goes to the kept trace as it is made, before the script is
// called again: when the script crashes the server, the next one shows
// what led up to it.
void StudioSession::keepTrace(const std::string& lines, std::size_t count) {
    if (traceFile_ < 0 || !count) return;
    std::string text = lines;
    if (traceFileLines_ + count > traceFileSlack * traceKept) {
        text.clear();
        for (const auto& line : trace_) text += jsonText(line) + "\n";
        if (ftruncate(traceFile_, 0) != 0) return;
        traceFileLines_ = 0;
        count = trace_.size();
    }
    lseek(traceFile_, 0, SEEK_END);
    for (std::size_t at = 0; at < text.size();) {
        const ssize_t wrote = ::write(traceFile_, text.data() + at, text.size() - at);
        if (wrote <= 0) return;  // the trace on the page goes on; only the copy kept falls short
        at += static_cast<std::size_t>(wrote);
    }
    traceFileLines_ += count;
}

// The lines an earlier server kept; one cut short by its end is left out.
void StudioSession::readKeptTrace() {
    if (traceFile_ < 0) return;
    std::string text;
    char buffer[64 * 1024];
    for (off_t at = 0;;) {
        const ssize_t got = pread(traceFile_, buffer, sizeof buffer, at);
        if (got <= 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
        at += got;
    }
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        json entry = json::parse(line, nullptr, false);
        if (!entry.is_object() || !entry.contains("kind") || !entry.contains("text")) continue;
        trace_.push_back(std::move(entry));
        ++traceFileLines_;
        if (trace_.size() > traceKept) trace_.pop_front();
    }
}

void StudioSession::flushTrace() {
    tracePrinter_ = std::make_unique<TextTrace>(traceText_, false);  // the old one prints what it held
    takeTraceLines(traceKindName(TraceKind::message));
}
