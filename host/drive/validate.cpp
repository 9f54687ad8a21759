#include "host/drive/validate.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <sstream>
#include <vector>

#include "host/drive/child_process.h"
#include "host/drive/scenario_runner.h"
#include "host/drive/shrink.h"
#include "host/studio/simulated_host.h"
#include "platform/os/bounded_file.h"
#include "platform/os/input_error.h"
#include "platform/os/script_library.h"

namespace {

// splitmix64: the same numbers from the same seed on every platform and
// standard library, so that a seed always reproduces its session.
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}
    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // A number from 0 to `count` - 1; 0 when count is 0.
    uint64_t below(uint64_t count) { return count ? next() % count : 0; }
    int32_t between(int32_t first, int32_t last) {
        return last < first ? first
                            : first + static_cast<int32_t>(below(uint64_t(int64_t{last} - first) + 1));
    }

private:
    uint64_t state_;
};

// The parent messages of a script that lists no commands of its own.
const char* const defaultParentMessages[] = {
    "_events",          "_commands",   "return=all",  "return=myParam", "return=instance",
    "myParam=validate", "myParam.x=5", "instance=A2", "instance",       "",
    "unknown=1"};

// What the session did, for its coverage line and the idle check.
// Panel ids in numeric order where they are numbers: 1 2 8 50.
struct ShortestFirst {
    bool operator()(const std::string& a, const std::string& b) const {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    }
};

// A step of the session as its scenario line reads (its kind, words, text
// and amount), with that line, as SessionStep::line() writes it (the word,
// each word after it, a text in double quotes), as its source. It is made
// once for what it does (the press of one control, a route on one router)
// and each time it is taken again only the words after its fixed ones are
// written over, so that a step costs neither a list of words nor a reading
// of its line. A word the line cannot carry as it stands (none at all, a
// blank or a quote in it) or a number the reading refuses marks the step to
// be read from its line instead.
class MadeStep {
public:
    // Made anew as `kind`, written `word`, with no words after it yet.
    MadeStep& make(StepKind kind, std::string_view word) {
        step_.kind = kind;
        step_.source.assign(word);
        step_.args.clear();
        step_.rest.clear();
        step_.amount = 0;
        step_.numbers[0] = step_.numbers[1] = 0;
        words_ = 0;
        plain_ = true;
        return *this;
    }
    // What is written so far stays from one taking to the next.
    MadeStep& fix() {
        fixedSource_ = step_.source.size();
        fixedWords_ = words_;
        fixedPlain_ = plain_;
        return *this;
    }
    // Taken again: the words after the fixed ones are to be written.
    MadeStep& again() {
        step_.source.resize(fixedSource_);
        words_ = fixedWords_;
        plain_ = fixedPlain_;
        return *this;
    }
    MadeStep& word(std::string_view word) {
        plain_ = plain_ && isPlain(word);
        step_.source.push_back(' ');
        step_.source.append(word.data(), word.size());
        if (words_ == step_.args.size()) step_.args.emplace_back();
        step_.args[words_++].assign(word.data(), word.size());
        return *this;
    }
    // A number the reading takes from `lowest` on.
    MadeStep& number(int64_t value, int64_t lowest = INT32_MIN) {
        plain_ = plain_ && value >= lowest;
        // The two numbers after a route's or a database change's device, as the reading keeps them.
        if ((step_.kind == StepKind::route || step_.kind == StepKind::rename) && (words_ == 1 || words_ == 2))
            step_.numbers[words_ - 1] = static_cast<int32_t>(value);
        // Written with its blank in one piece: digits are a word the line carries as it stands.
        char digits[24] = " ";
        const char* end = std::to_chars(digits + 1, digits + sizeof digits, value).ptr;
        step_.source.append(digits, static_cast<std::size_t>(end - digits));
        if (words_ == step_.args.size()) step_.args.emplace_back();
        step_.args[words_++].assign(digits + 1, static_cast<std::size_t>(end - digits - 1));
        return *this;
    }
    MadeStep& text(std::string_view text) {
        step_.source.append(" \"").append(text).append(1, '"');
        step_.rest.assign(text);
        return *this;
    }
    MadeStep& amount(int64_t amount) {
        step_.amount = amount;
        return *this;
    }
    // The step as written, to be done as random step `number` of the
    // session: its place "step N" written over the place it had.
    Step& taken(uint64_t number) {
        constexpr std::string_view place = "step ";
        std::string& where = step_.where;
        if (where.compare(0, place.size(), place) == 0)
            where.resize(place.size());
        else
            where.assign(place);
        char digits[24];
        where.append(digits, std::to_chars(digits, digits + sizeof digits, number).ptr);
        step_.args.resize(words_);
        return step_;
    }
    // Whether the step stands as made: its line reads as it, word for word.
    bool plain() const { return plain_; }
    // Whether it has been made at all.
    bool made() const { return !step_.source.empty(); }

private:
    // A word the line carries as it stands: it reads back as itself.
    static bool isPlain(std::string_view word) {
        if (word.empty() || word[0] == '"') return false;
        for (const char c : word)
            if (c == ' ' || c == '\t' || c == '\r') return false;
        return true;
    }

    Step step_;
    std::size_t words_ = 0;  // the words of step_.args written
    bool plain_ = true;
    std::size_t fixedSource_ = 0, fixedWords_ = 0;  // what fix() keeps
    bool fixedPlain_ = true;
};

// What the operator can reach: the shown panels, in the host's order, each
// with the controls on it the operator can use, in the panel's order. Only
// a panel loaded, shown or removed or a control enabled or disabled changes
// it, so the shown panels are found again only after one of those, and a
// panel's usable controls only after one of its own was switched: a step
// chooses its control without walking every panel and control.
class Reach {
public:
    struct Usable {
        const ControlState* control;
        ControlKind kind;  // the control's, as its panel file declares it
        // Its step, made the first time it is chosen since the panel was
        // loaded, when the control is also counted among those driven.
        MadeStep* step;
    };
    // A loaded panel, what the operator can use on it, and what the
    // session's coverage has counted of it so far.
    struct Known {
        const Panel* panel = nullptr;
        std::vector<Usable> usable;
        uint64_t switchedSeen = UINT64_MAX;  // the panel's count of switched controls when usable was made
        std::vector<MadeStep> steps;         // by the control's place
        bool counted = false;                // counted among the panels shown
    };

    // The panels shown, as the host has them now.
    std::span<Known* const> of(const SimulatedHost& host) {
        if (host.layoutChanges() != layoutSeen_) make(host);
        return std::span<Known* const>(shown_);
    }

private:
    void make(const SimulatedHost& host) {
        layoutSeen_ = host.layoutChanges();
        // A panel loaded may take the room of one gone: what was counted of
        // the panels is known again from the start.
        if (host.panelsLoaded() != panelsSeen_) {
            panelsSeen_ = host.panelsLoaded();
            known_.clear();
            for (const auto& entry : host.panels()) {
                Known& known = known_.emplace_back();
                known.panel = entry.second.get();
                known.steps.resize(known.panel->controls().size());
            }
        }
        shown_.clear();
        for (Known& known : known_) {
            if (!known.panel->shown) continue;
            shown_.push_back(&known);
            if (known.panel->switched == known.switchedSeen) continue;
            known.switchedSeen = known.panel->switched;
            known.usable.clear();
            const auto& controls = known.panel->controls();
            for (std::size_t at = 0; at < controls.size(); ++at) {
                const ControlKind kind = controls[at].declared->kind;
                if (controls[at].enabled && kind != ControlKind::display)
                    known.usable.push_back({&controls[at], kind, &known.steps[at]});
            }
        }
    }

    std::vector<Known> known_;          // every panel loaded, in the host's order
    std::vector<Known*> shown_;         // those shown
    uint64_t panelsSeen_ = UINT64_MAX;  // the host's counts of panels loaded and of layout changes
    uint64_t layoutSeen_ = UINT64_MAX;  // when it was made
};

struct Coverage {
    std::set<std::string, ShortestFirst> panelsShown;
    std::set<std::string> controlsDriven;  // "panel control"
    std::set<int32_t> timersRun;
    bool couldDrive = false;  // a shown panel had a control the operator could use

    // Only the script's commands show a panel, enable a control or start a
    // timer, so what the host has is looked at again only after one of those.
    void look(const SimulatedHost& host, Reach& reach) {
        if (host.layoutChanges() != layoutSeen_) {
            layoutSeen_ = host.layoutChanges();
            for (Reach::Known* shown : reach.of(host)) {
                if (!shown->counted) {
                    shown->counted = true;
                    panelsShown.insert(shown->panel->id());
                }
                if (!shown->usable.empty()) couldDrive = true;
            }
        }
        if (host.timersStarted() != timersSeen_) {
            timersSeen_ = host.timersStarted();
            for (const auto& [id, timer] : host.timers()) timersRun.insert(id);
        }
    }

    // The operator used `control` on `panel` for the first time since the
    // panel was loaded.
    void drove(const Panel& panel, const ControlState& control) {
        driven_.assign(panel.id()).append(1, ' ').append(control.declared->name);
        if (controlsDriven.find(driven_) == controlsDriven.end()) controlsDriven.insert(driven_);
    }

private:
    std::string driven_;                // "panel control", written over each time
    uint64_t layoutSeen_ = UINT64_MAX;  // the host's count of layout changes when it was last looked at
    uint64_t timersSeen_ = UINT64_MAX;  // and of timers started
};

// The steps of the studio's own doings and of the parent, made once: no
// step changes a device's number or the sizes of its databases.
struct DeviceSteps {
    int32_t sources;       // database 0
    int32_t destinations;  // database 1
    MadeStep step;         // "route N" on a router, "rename N"
};

struct StudioSteps {
    std::vector<DeviceSteps> renames;  // every device, in the studio's order
    std::vector<DeviceSteps> routes;   // those with crosspoints and destinations
    std::vector<MadeStep> parents;     // a step for each parent message
    MadeStep advance, hostValue;

    StudioSteps(const Studio& studio, const std::vector<std::string>& messages) {
        for (const auto& [number, device] : studio.devices()) {
            DeviceSteps& renamed = renames.emplace_back(DeviceSteps{device.size(0), device.size(1), {}});
            renamed.step.make(StepKind::rename, "rename").number(device.number).fix();
            if (!device.router || renamed.destinations < 1) continue;
            DeviceSteps& routed = routes.emplace_back(DeviceSteps{renamed.sources, renamed.destinations, {}});
            routed.step.make(StepKind::route, "route").number(device.number).fix();
        }
        for (const auto& message : messages)
            parents.emplace_back().make(StepKind::parent, "parent").text(message).fix();
        advance.make(StepKind::advance, "advance").fix();
        hostValue.make(StepKind::hostValue, "hostvalue").fix();
    }
};

// The parent messages of a file, one a line; '#' starts a comment line.
std::vector<std::string> readParentMessages(const std::filesystem::path& path) {
    std::istringstream in(readBoundedFile(path.string(), file_kinds::parentMessages));
    std::vector<std::string> messages;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find('\0') != std::string::npos)
            throw InputError(fileLine(path.string(), number),
                             "expected a parent message as text; this line holds a NUL character");
        if (line.empty() || line[0] == '#') continue;
        messages.push_back(line);
    }
    if (messages.empty())
        throw InputError(path.string(),
                         "expected at least one parent message, one a line ('#' for comments)");
    return messages;
}

// Whether the rules checked include `rule`.
bool checks(const ValidateOptions& options, Rule rule) {
    return options.rules.empty() ||
           std::find(options.rules.begin(), options.rules.end(), rule) != options.rules.end();
}

// A session being recorded: each step written as it is made, and the
// session stopped at the failure that is to be shrunk.
struct SessionLog {
    std::ostream& steps;
    std::string stopBefore;  // the place and step a crash or hang happened in
    bool untilViolation;     // stop after the step that broke a rule checked
};

// Ends a recorded session once it has reached its failure.
struct SessionRecorded {};

// Does the session's steps, each through a scenario runner, so that a step
// is done exactly as the scenario that a shrunk session is written as does it.
class SessionDriver {
public:
    SessionDriver(SimulatedHost& host, const ScriptLibrary& library, const ValidateOptions& options,
                  SessionLog* log)
        : host_(host), runner_(host, &library, options.scriptPath), options_(options), log_(log) {
        // A session's steps are actions only: no expectation looks at their commands.
        runner_.lookAtCommands(false);
    }

    // The step is written as its scenario line and done as that line reads,
    // so that a shrunk session written out does exactly what this one did.
    void take(const std::string& where, const SessionStep& step) {
        step.writeLine(line_);
        step_.where = where;
        readStep(line_, step_);
        takeMade(where, step_);
    }
    // A random step, made as its line reads; one whose line reads otherwise
    // is read from its line, which says what a scenario of it would say.
    void take(uint64_t number, MadeStep& made) {
        Step& step = made.taken(number);
        const std::string& where = step.where;
        if (made.plain()) return takeMade(where, step);
        step_.where = where;
        line_.assign(step.source);
        readStep(line_, step_);
        takeMade(where, step_);
    }

    // A parent message whose reply the session reads.
    std::optional<std::string> ask(const std::string& where, const std::string& message) {
        std::optional<std::string> reply;
        const std::string line = sessionStep("parent", {}, message).line();
        perform(where, line, [&] {
            host_.setWhere(where);
            if (host_.wants(TraceKind::step)) host_.report(TraceKind::step, line);
            reply = host_.parent(message);
        });
        return reply;
    }

private:
    void takeMade(const std::string& where, const Step& step) {
        perform(where, step.source, [&] {
            if (runner_.run(step) == ScenarioRunner::Outcome::error)
                throw InputError(where, runner_.lastFailure());
        });
    }

    template <typename Work>
    void perform(const std::string& where, const std::string& line, const Work& work) {
        if (log_) {
            log_->steps << line << "\n";
            log_->steps.flush();
            if (where + " (" + line + ")" == log_->stopBefore) throw SessionRecorded{};
        }
        const std::size_t before = host_.violations().size();
        work();
        if (!log_ || !log_->untilViolation) return;
        for (std::size_t at = before; at < host_.violations().size(); ++at) {
            const Rule rule = host_.violations()[at].rule;
            if (rule == Rule::hostFault || checks(options_, rule)) throw SessionRecorded{};
        }
    }

    SimulatedHost& host_;
    ScenarioRunner runner_;
    const ValidateOptions& options_;
    SessionLog* log_;
    std::string line_;  // a step's line, written over at each step read from one
    Step step_;         // the step as its line reads
};

std::string number(int64_t value) { return std::to_string(value); }

// Every message type once, in a fixed order, after the start-up.
void everyMessageType(SimulatedHost& host, SessionDriver& driver, const std::vector<std::string>& parents,
                      Coverage& coverage) {
    const std::string where = "every message type";
    for (auto& [number, device] : host.studio().devices()) {
        if (!device.router || device.watches.empty()) continue;
        const int32_t destination = std::max(device.watches.front().first, 1);
        if (device.hasDestination(destination))
            driver.take(where, sessionStep("route", {::number(number), ::number(device.sourceOf(destination)),
                                                     ::number(destination)}));
    }
    std::vector<SessionStep> renames;
    for (auto& [number, device] : host.studio().devices())
        for (const auto& [database, entries] : device.databases)
            if (const auto first = entries.first())
                renames.push_back(sessionStep(
                    "rename", {::number(number), ::number(database), ::number(first->first)}, first->second));
    for (const auto& rename : renames) driver.take(where, rename);
    for (const auto& [id, panel] : host.panels()) {
        if (!panel->shown) continue;
        for (const auto& control : panel->controls()) {
            if (control.enabled && control.declared->kind == ControlKind::button) {
                coverage.controlsDriven.insert(id + " " + control.declared->name);
                driver.take(where, sessionStep("press", {id, control.declared->name}));
                break;
            }
        }
        break;
    }
    for (const auto& message : parents) driver.take(where, sessionStep("parent", {}, message));
    // A timer the script never started, a null hand-back, the host value and types no host sends.
    driver.take(where, sessionStep("deliver", {"tick", "99"}));
    driver.take(where, sessionStep("deliver", {"type", number(ulvo_release)}));
    driver.take(where, sessionStep("hostvalue"));
    for (const int32_t type : {0, 8, -1}) driver.take(where, sessionStep("deliver", {"type", number(type)}));
}

// One operator action on a control of a shown panel, as an operator could do
// it, made into its step; null when there is none.
MadeStep* operate(SimulatedHost& host, Random& random, Reach& reach, Coverage& coverage) {
    const std::span<Reach::Known* const> shown = reach.of(host);
    if (shown.empty()) return nullptr;
    const Reach::Known& chosen = *shown[random.below(shown.size())];
    if (chosen.usable.empty()) return nullptr;
    const Panel& panel = *chosen.panel;
    const Reach::Usable& usable = chosen.usable[random.below(chosen.usable.size())];
    const ControlState& control = *usable.control;
    MadeStep& step = *usable.step;
    if (!step.made()) {
        coverage.drove(panel, control);
        const std::string& name = control.declared->name;
        switch (usable.kind) {
            case ControlKind::button:
            case ControlKind::alarm:
                step.make(StepKind::press, "press").word(panel.id()).word(name).fix();
                break;
            case ControlKind::pages:
                step.make(StepKind::page, "page").word(panel.id()).word(name).fix();
                break;
            case ControlKind::grid:
            case ControlKind::selector:
                step.make(StepKind::pick, "pick").word(panel.id()).word(name).fix();
                break;
            case ControlKind::display:
                break;
        }
    }
    switch (usable.kind) {
        case ControlKind::button:
        case ControlKind::alarm:
            return &step.again();
        case ControlKind::pages: {
            const ControlState* grid = panel.gridOf(control);
            const int32_t pages = grid ? Panel::pageCount(*grid, host.studio()) : 0;
            if (pages < 1) return nullptr;
            const int32_t page = random.between(1, pages);
            return &step.again().number(page, 1).amount(page);
        }
        case ControlKind::grid:
        case ControlKind::selector: {
            const int32_t items = Panel::itemCount(control, host.studio());
            const int64_t first = (int64_t{control.page} - 1) * control.declared->pageSize + 1;
            const int64_t last = std::min<int64_t>(first + control.declared->pageSize - 1, items);
            const bool clear = random.below(10) == 0 || last < first;
            const int32_t item =
                clear ? 0 : random.between(static_cast<int32_t>(first), static_cast<int32_t>(last));
            if (item) return &step.again().number(item, 1).amount(item);
            return &step.again().word("none").amount(0);
        }
        case ControlKind::display:
            return nullptr;
    }
    return nullptr;
}

// One random step of the session: mostly operator actions, with the clock,
// the routers, the databases and the parent doing their part.
MadeStep& randomStep(SimulatedHost& host, StudioSteps& studio, Random& random, Reach& reach,
                     Coverage& coverage) {
    const uint64_t roll = random.below(100);
    if (roll < 55)
        if (MadeStep* operated = operate(host, random, reach, coverage)) return *operated;
    if (roll < 75) {
        const int64_t milliseconds = random.below(8) == 0 ? 10'000 : static_cast<int64_t>(random.below(1500));
        return studio.advance.again().number(milliseconds).amount(milliseconds);
    }
    const std::size_t routers = roll < 87 ? studio.routes.size() : 0;
    if (routers > 0) {
        DeviceSteps& router = studio.routes[random.below(routers)];
        const int32_t destination = random.between(1, router.destinations);
        const int32_t source = random.between(0, router.sources);
        return router.step.again().number(source, 0).number(destination, 1);
    }
    if (roll < 93 && !studio.renames.empty()) {
        DeviceSteps& device = studio.renames[random.below(studio.renames.size())];
        const int32_t database = random.between(0, 1);
        const int32_t index = random.between(0, std::max(database ? device.destinations : device.sources, 1));
        char text[24] = "Renamed ";
        const char* end = std::to_chars(text + 8, text + sizeof text, random.below(1000)).ptr;
        return device.step.again()
            .number(database, 0)
            .number(index)
            .text(std::string_view(text, static_cast<std::size_t>(end - text)));
    }
    if (roll < 98) return studio.parents[random.below(studio.parents.size())].again();
    return studio.hostValue.again();
}

void printCoverage(const SimulatedHost& host, const Coverage& coverage, std::ostream& out) {
    struct TypeName {
        int32_t type;
        const char* name;
    };
    static constexpr TypeName types[] = {{ulvo_revertive, "revertive"},   {ulvo_button, "button"},
                                         {ulvo_parent, "parent"},         {ulvo_timer, "timer"},
                                         {ulvo_release, "release"},       {ulvo_database, "database"},
                                         {ulvo_host_value, "host value"}, {-1, "unknown type"}};
    out << "covered: " << host.messagesDelivered() << " messages (";
    const char* separator = "";
    for (const auto& [type, name] : types) {
        out << separator << name << " " << host.messagesDelivered(type);
        separator = ", ";
    }
    out << ")\n  panels shown:";
    if (coverage.panelsShown.empty()) out << " none";
    for (const auto& id : coverage.panelsShown) out << " " << id;
    out << "\n  controls driven: " << coverage.controlsDriven.size() << "\n  timers run:";
    if (coverage.timersRun.empty()) out << " none";
    for (const int32_t id : coverage.timersRun) out << " " << id;
    const auto ticks = host.messagesDelivered(ulvo_timer);
    out << " (" << ticks << (ticks == 1 ? " tick)\n" : " ticks)\n");
}

// The session: the start-up, every message type once, the seeded random
// steps and the shutdown. Recorded, it writes its steps to the log and
// stops at its failure; otherwise it reports what it found to `out`.
int session(const ValidateOptions& options, ChildProcess& guard, std::ostream& out, SessionLog* log) {
    Studio studio = options.studio.empty() ? Studio() : Studio::load(options.studio, options.system);
    if (!log)
        for (const auto& warning : studio.warnings()) out << "warning: " << warning << "\n";
    // Read before the script runs: a wrong file changes nothing.
    if (!options.parentMessages.empty()) readParentMessages(options.parentMessages);
    const ScriptLibrary library(options.library, ulvo_entry_point_name);
    SimulatedHost host(std::move(studio), options.panels);
    host.addObserver(&guard);
    // The rules look at each command as it comes; none needs the log.
    SessionDriver driver(host, library, options, log);
    Reach reach;
    Coverage coverage;
    try {
        driver.take("start-up", sessionStep("load"));
        coverage.look(host, reach);
        const std::vector<std::string> parents =
            sessionParentMessages(options, [&](const std::string& message) -> std::optional<std::string> {
                if (!host.loaded()) return std::nullopt;
                return driver.ask("every message type", message);
            });
        everyMessageType(host, driver, parents, coverage);
        coverage.look(host, reach);
        Random random(options.seed);
        StudioSteps studio(host.studio(), parents);
        for (uint64_t step = 1; step <= options.steps && host.loaded(); ++step) {
            driver.take(step, randomStep(host, studio, random, reach, coverage));
            coverage.look(host, reach);
        }
        if (host.loaded()) driver.take("shutdown", sessionStep("destroy"));
    } catch (const SessionRecorded&) {
        return 0;
    }
    if (log) return 0;

    std::vector<Violation> violations;
    for (const auto& violation : host.violations())
        if (violation.rule == Rule::hostFault || checks(options, violation.rule))
            violations.push_back(violation);
    // Asked with the library still loaded, so that the report names the script's frames, and
    // before the verdict, so that "no violation" never stands above a leak.
    if (const auto leak = leaksFound(); leak && checks(options, Rule::noCrash))
        violations.push_back(
            {"shutdown", Rule::noCrash,
             "the leak checker found memory never freed: " + *leak + " (its report is above)"});
    if (!coverage.couldDrive && !options.allowIdle && checks(options, Rule::showsAPanel))
        violations.push_back(
            {"the session", Rule::showsAPanel,
             "the script showed no panel with a control the operator could use, so the session "
             "drove nothing; pass --allow-idle to accept a script without panels"});

    out << "validate " << options.library << ": seed " << options.seed << ", " << options.steps << " steps, "
        << host.messagesDelivered() << " messages, " << host.commandsReceived() << " commands\n";
    printCoverage(host, coverage, out);
    if (violations.empty()) {
        out << "no violation\n";
        return 0;
    }
    // The same breach repeated is listed once with its count.
    std::map<std::string, std::pair<const Violation*, int>> seen;
    std::vector<std::string> order;
    for (const auto& violation : violations) {
        const std::string key = std::string(ruleName(violation.rule)) + " " + violation.text;
        auto [entry, fresh] = seen.try_emplace(key, &violation, 0);
        if (fresh) order.push_back(key);
        ++entry->second.second;
    }
    out << violations.size() << " violation" << (violations.size() == 1 ? "" : "s") << ":\n";
    for (const auto& key : order) {
        const auto& [violation, count] = seen[key];
        out << "  " << violation->where << ": [" << ruleName(violation->rule) << "] " << violation->text
            << (count > 1 ? " (" + std::to_string(count) + " times)" : "") << "\n";
    }
    out << "reproduce with: " << reproduceCommand(options) << "\n";
    return 1;
}

}  // namespace

void listRules(std::ostream& out) {
    std::size_t width = 0;
    for (const auto& rule : conductRules) width = std::max(width, std::strlen(rule.name));
    for (const auto& rule : conductRules)
        out << rule.name << std::string(width + 2 - std::strlen(rule.name), ' ') << rule.description << "\n";
}

std::string reproduceCommand(const ValidateOptions& options) {
    std::string line = "ulvo-host validate " + shellWord(options.library);
    const auto option = [&line](const char* name, const std::string& value) {
        line += std::string(" ") + name + " " + shellWord(value);
    };
    if (!options.studio.empty()) option("--studio", options.studio.string());
    if (!options.system.empty()) option("--system", options.system);
    if (!options.panels.empty()) option("--panels", options.panels.string());
    if (!options.scriptPath.empty()) option("--script-path", options.scriptPath);
    option("--seed", std::to_string(options.seed));
    option("--steps", std::to_string(options.steps));
    if (options.timeLimit != validateTimeLimit) option("--time-limit", std::to_string(options.timeLimit));
    for (const Rule rule : options.rules) option("--rule", ruleName(rule));
    if (options.allowIdle) line += " --allow-idle";
    if (!options.parentMessages.empty()) option("--parent-messages", options.parentMessages.string());
    if (!options.shrink) line += " --no-shrink";
    return line;
}

std::vector<std::string> sessionParentMessages(const ValidateOptions& options, const ParentAsk& ask) {
    if (!options.parentMessages.empty()) return readParentMessages(options.parentMessages);
    std::vector<std::string> messages{"_events", "_commands", "return=all", "", "unknown=1"};
    const auto listing = ask("_commands");
    std::istringstream entries(listing.value_or(""));
    std::string entry;
    bool offered = false;
    while (std::getline(entries, entry)) {
        const std::string word = entry.substr(0, entry.find_first_of("=.["));
        if (word.empty()) continue;
        offered = true;
        for (const std::string& message : {word + "=validate", word + ".x=5", word, "return=" + word})
            messages.push_back(message);
    }
    if (!offered) return {std::begin(defaultParentMessages), std::end(defaultParentMessages)};
    return messages;
}

std::vector<SessionStep> recordSession(const ValidateOptions& options, const std::string& stopBefore,
                                       bool untilViolation) {
    ChildProcess recorder;
    recorder.limitTime(options.timeLimit);
    std::ostringstream lines;
    recorder.run(
        [&](std::ostream& steps) {
            SessionLog log{steps, stopBefore, untilViolation};
            try {
                return session(options, recorder, steps, &log);
            } catch (const InputError&) {
                return 2;  // told by the session itself
            }
        },
        lines);
    std::vector<SessionStep> steps;
    std::istringstream in(lines.str());
    for (std::string line; std::getline(in, line);) steps.push_back(sessionStepOf(line));
    return steps;
}

TrialSetup trialSetup(const ValidateOptions& options) {
    TrialSetup setup;
    setup.library = options.library;
    if (!options.studio.empty()) setup.studio = Studio::load(options.studio, options.system);
    setup.panels = options.panels;
    setup.scriptPath = options.scriptPath;
    setup.timeLimit = options.timeLimit;
    return setup;
}

std::string runCommand(const ValidateOptions& options, const std::string& library, unsigned timeLimit,
                       const std::filesystem::path& scenario) {
    std::string line = "ulvo-host run --library " + shellWord(library);
    const auto option = [&line](const char* name, const std::string& value) {
        line += std::string(" ") + name + " " + shellWord(value);
    };
    if (!options.studio.empty()) option("--studio", options.studio.string());
    if (!options.system.empty()) option("--system", options.system);
    if (!options.panels.empty()) option("--panels", options.panels.string());
    if (!options.scriptPath.empty()) option("--script-path", options.scriptPath);
    if (timeLimit) option("--time-limit", std::to_string(timeLimit));
    return line + " " + shellWord(scenario.string());
}

std::string stepsText(std::size_t count) { return std::to_string(count) + (count == 1 ? " step" : " steps"); }

std::string secondsText(double seconds) {
    std::ostringstream text;
    text.setf(std::ios::fixed);
    text.precision(1);
    text << seconds << " s";
    return text.str();
}

namespace {

// Shrinks the failing session to a scenario: the session recorded up to its
// failure, the failure seen again in a trial of those steps, then shrunk.
void shrinkSession(const ValidateOptions& options, const ChildOutcome& outcome, std::ostream& out) {
    const auto began = std::chrono::steady_clock::now();
    const std::vector<SessionStep> steps = recordSession(options, outcome.crashed ? outcome.where : "", true);
    TrialSetup setup = trialSetup(options);
    // A trial that hangs is ended sooner than the session was: each candidate may hang.
    if (outcome.timedOut) setup.timeLimit = std::min(options.timeLimit, shrinkHangLimit);
    const TrialEnd first = runTrial(setup, steps);
    if (!first.failed()) {
        out << "shrinking: the session's " << steps.size()
            << " steps run as a scenario broke no rule (a rule of the whole session, or a script that does "
               "not do the same again); no scenario written\n";
        return;
    }
    const Shrunk shrunk = shrinkSteps(steps, first, keepsTheRule(setup, first), options.shrinkTime);
    const std::filesystem::path file =
        options.shrinkTo.empty() ? freshScenarioName(std::filesystem::path(options.library).stem().string() +
                                                     "-" + ruleName(first.brokenRule()))
                                 : options.shrinkTo;
    const unsigned limit = outcome.timedOut ? setup.timeLimit : 0;
    writeScenario(
        file,
        {"What validate found, shrunk to " + stepsText(shrunk.steps.size() - 1) + " after the load, from " +
             std::to_string(steps.size() - 1) + " (seed " + std::to_string(options.seed) + ").",
         "Found by: " + reproduceCommand(options),
         "Run it with: " + runCommand(options, options.library, limit, file)},
        shrunk.steps, shrunk.end.step, "this step breaks " + shrunk.end.said());
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - began;
    out << "shrunk to " << stepsText(shrunk.steps.size() - 1) << " after the load (from " << steps.size() - 1
        << ") in " << secondsText(spent.count()) << ", " << shrunk.trials << " trials, "
        << (shrunk.finished ? "finished" : "not finished (--shrink-time reached)") << ": " << file.string()
        << "\n"
        << "run it with: " << runCommand(options, options.library, limit, file) << "\n";
}

}  // namespace

int validateScript(const ValidateOptions& options, std::ostream& out) {
    ChildProcess guard;
    guard.limitTime(options.timeLimit);
    const ChildOutcome outcome = guard.run(
        [&](std::ostream& report) {
            try {
                return session(options, guard, report, nullptr);
            } catch (const InputError& error) {
                report << "ulvo-host validate: " << error.what() << "\n";
                return 2;
            }
        },
        out);
    if (!outcome.crashed) {
        if (outcome.exitCode == 1 && options.shrink) shrinkSession(options, outcome, out);
        return outcome.exitCode;
    }
    out << "validate " << options.library << ": ["
        << ruleName(outcome.timedOut ? Rule::noHang : Rule::noCrash) << "] "
        << (outcome.timedOut ? "the script did not finish: " : "the script crashed: ") << outcome.signal
        << " during " << outcome.during() << "\n";
    // The same seed with the steps up to the one that crashed.
    ValidateOptions again = options;
    const std::string prefix = "step ";
    if (outcome.where.rfind(prefix, 0) == 0) again.steps = std::stoull(outcome.where.substr(prefix.size()));
    out << "reproduce with: " << reproduceCommand(again) << "\n";
    if (options.shrink) shrinkSession(options, outcome, out);
    return 1;
}
