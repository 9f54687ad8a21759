#include "host/drive/validate.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <vector>

#include "host/drive/child_process.h"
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

struct Coverage {
    std::set<std::string, ShortestFirst> panelsShown;
    std::set<std::string> controlsDriven;  // "panel control"
    std::set<int32_t> timersRun;
    bool couldDrive = false;  // a shown panel had a control the operator could use

    void look(const SimulatedHost& host) {
        for (const auto& [id, panel] : host.panels()) {
            if (!panel->shown) continue;
            panelsShown.insert(id);
            if (couldDrive) continue;
            for (const auto& control : panel->controls())
                if (control.enabled && control.declared->kind != ControlKind::display) couldDrive = true;
        }
        for (const auto& [id, timer] : host.timers()) timersRun.insert(id);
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

// The parent messages the session sends: from the file given, or built from
// the script's own list of commands (its answer to "_commands", entries such
// as "myParam=[value]" one a line), or the default list.
std::vector<std::string> parentMessages(SimulatedHost& host, const ValidateOptions& options) {
    if (!options.parentMessages.empty()) return readParentMessages(options.parentMessages);
    std::vector<std::string> messages{"_events", "_commands", "return=all", "", "unknown=1"};
    const auto listing = host.loaded() ? host.parent("_commands") : std::nullopt;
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

// Every message type once, in a fixed order, after the start-up.
void everyMessageType(SimulatedHost& host, ChildProcess& guard, const std::vector<std::string>& parents,
                      Coverage& coverage) {
    guard.mark("every message type: revertives");
    for (auto& [number, device] : host.studio().devices()) {
        if (!device.router || device.watches.empty()) continue;
        const int32_t destination = std::max(device.watches.front().first, 1);
        if (device.hasDestination(destination))
            host.routeFromOutside(number, device.sourceOf(destination), destination);
    }
    guard.mark("every message type: database changes");
    for (auto& [number, device] : host.studio().devices())
        for (const auto& [database, entries] : device.databases)
            if (const auto first = entries.first())
                host.changeDatabase(number, database, first->first, first->second);
    guard.mark("every message type: a button");
    for (const auto& [id, panel] : host.panels()) {
        if (!panel->shown) continue;
        for (const auto& control : panel->controls()) {
            if (control.enabled && control.declared->kind == ControlKind::button) {
                coverage.controlsDriven.insert(id + " " + control.declared->name);
                host.press(id, control.declared->name);
                break;
            }
        }
        break;
    }
    guard.mark("every message type: parent messages");
    for (const auto& message : parents) host.parent(message);
    guard.mark("every message type: timer, release, host value, unknown types");
    host.deliverRaw(reinterpret_cast<void*>(intptr_t{99}), ulvo_timer);
    host.deliverRaw(nullptr, ulvo_release);
    host.hostValue();
    for (const int32_t type : {0, 8, -1}) host.deliverRaw(nullptr, type);
}

// One operator action on a control of a shown panel, as an operator could do it.
bool operate(SimulatedHost& host, Random& random, std::string& action, Coverage& coverage) {
    std::vector<const Panel*> shown;
    for (const auto& [id, panel] : host.panels())
        if (panel->shown) shown.push_back(panel.get());
    if (shown.empty()) return false;
    const Panel& panel = *shown[random.below(shown.size())];
    std::vector<const ControlState*> usable;
    for (const auto& control : panel.controls())
        if (control.enabled && control.declared->kind != ControlKind::display) usable.push_back(&control);
    if (usable.empty()) return false;
    const ControlState& control = *usable[random.below(usable.size())];
    const std::string& name = control.declared->name;
    coverage.controlsDriven.insert(panel.id() + " " + name);
    switch (control.declared->kind) {
        case ControlKind::button:
        case ControlKind::alarm:
            action = "press " + panel.id() + " " + name;
            host.press(panel.id(), name);
            return true;
        case ControlKind::pages: {
            const ControlState* grid = panel.gridOf(control);
            const int32_t pages = grid ? Panel::pageCount(*grid, host.studio()) : 0;
            if (pages < 1) return false;
            const int32_t page = random.between(1, pages);
            action = "page " + panel.id() + " " + name + " " + std::to_string(page);
            host.turnPage(panel.id(), name, page);
            return true;
        }
        case ControlKind::grid:
        case ControlKind::selector: {
            const int32_t items = Panel::itemCount(control, host.studio());
            const int64_t first = (int64_t{control.page} - 1) * control.declared->pageSize + 1;
            const int64_t last = std::min<int64_t>(first + control.declared->pageSize - 1, items);
            const bool clear = random.below(10) == 0 || last < first;
            const int32_t item =
                clear ? 0 : random.between(static_cast<int32_t>(first), static_cast<int32_t>(last));
            action = "pick " + panel.id() + " " + name + " " + (item ? std::to_string(item) : "none");
            host.pick(panel.id(), name, item);
            return true;
        }
        case ControlKind::display:
            return false;
    }
    return false;
}

// One random step of the session: mostly operator actions, with the clock,
// the routers, the databases and the parent doing their part.
void randomStep(SimulatedHost& host, Random& random, std::string& action,
                const std::vector<std::string>& parents, Coverage& coverage) {
    const uint64_t roll = random.below(100);
    if (roll < 55 && operate(host, random, action, coverage)) return;
    std::vector<Device*> routers, devices;
    for (auto& [number, device] : host.studio().devices()) {
        devices.push_back(&device);
        if (device.router && device.size(1) > 0) routers.push_back(&device);
    }
    if (roll < 75) {
        const int64_t milliseconds = random.below(8) == 0 ? 10'000 : static_cast<int64_t>(random.below(1500));
        action = "advance " + std::to_string(milliseconds) + "ms";
        host.advance(milliseconds);
    } else if (roll < 87 && !routers.empty()) {
        Device& router = *routers[random.below(routers.size())];
        const int32_t destination = random.between(1, router.size(1));
        const int32_t source = random.between(0, router.size(0));
        action = "route " + std::to_string(router.number) + " " + std::to_string(source) + " " +
                 std::to_string(destination);
        host.routeFromOutside(router.number, source, destination);
    } else if (roll < 93 && !devices.empty()) {
        Device& device = *devices[random.below(devices.size())];
        const int32_t database = random.between(0, 1);
        const int32_t index = random.between(0, std::max(device.size(database), 1));
        const std::string text = "Renamed " + std::to_string(random.below(1000));
        action = "rename " + std::to_string(device.number) + " " + std::to_string(database) + " " +
                 std::to_string(index) + " " + text;
        host.changeDatabase(device.number, database, index, text);
    } else if (roll < 98) {
        const std::string& message = parents[random.below(parents.size())];
        action = "parent " + message;
        host.parent(message);
    } else {
        action = "hostvalue";
        host.hostValue();
    }
}

// Whether the rules checked include `rule`.
bool checks(const ValidateOptions& options, Rule rule) {
    return options.rules.empty() ||
           std::find(options.rules.begin(), options.rules.end(), rule) != options.rules.end();
}

// A word of the reproduce line, quoted for a POSIX shell when it needs it.
std::string shellWord(const std::string& word) {
    const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || std::strchr("_-+=/.,:@%", c);
    });
    if (plain) return word;
    std::string quoted = "'";
    for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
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

int session(const ValidateOptions& options, ChildProcess& guard, std::ostream& out) {
    Studio studio = options.studio.empty() ? Studio() : Studio::load(options.studio, options.system);
    for (const auto& warning : studio.warnings()) out << "warning: " << warning << "\n";
    // Read before the script runs: a wrong file changes nothing.
    if (!options.parentMessages.empty()) readParentMessages(options.parentMessages);
    const ScriptLibrary library(options.library, ulvo_entry_point_name);
    SimulatedHost host(std::move(studio), options.panels);
    // The rules look at each command as it comes; none needs the log.
    host.keepCommands(false);
    host.addObserver(&guard);
    Coverage coverage;
    guard.mark("start-up (the entry point)");
    host.setWhere("start-up");
    host.load(library, options.scriptPath);
    coverage.look(host);
    host.setWhere("every message type");
    const std::vector<std::string> parents = parentMessages(host, options);
    everyMessageType(host, guard, parents, coverage);
    coverage.look(host);
    Random random(options.seed);
    std::string action;
    for (uint64_t step = 1; step <= options.steps && host.loaded(); ++step) {
        action.clear();
        host.setWhere("step " + std::to_string(step));
        guard.mark("step " + std::to_string(step));
        randomStep(host, random, action, parents, coverage);
        coverage.look(host);
    }
    host.setWhere("shutdown");
    guard.mark("shutdown (the destructor)");
    if (host.loaded()) host.destroyScript();

    std::vector<Violation> violations;
    for (const auto& violation : host.violations())
        if (violation.rule == Rule::hostFault || checks(options, violation.rule))
            violations.push_back(violation);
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
    return line;
}

int validateScript(const ValidateOptions& options, std::ostream& out) {
    ChildProcess guard;
    guard.limitTime(options.timeLimit);
    const ChildOutcome outcome = guard.run(
        [&](std::ostream& report) {
            try {
                return session(options, guard, report);
            } catch (const InputError& error) {
                report << "ulvo-host validate: " << error.what() << "\n";
                return 2;
            }
        },
        out);
    if (!outcome.crashed) return outcome.exitCode;
    out << "validate " << options.library << ": ["
        << ruleName(outcome.timedOut ? Rule::noHang : Rule::noCrash) << "] "
        << (outcome.timedOut ? "the script did not finish: " : "the script crashed: ") << outcome.signal
        << " during " << outcome.during() << "\n";
    // The same seed with the steps up to the one that crashed.
    ValidateOptions again = options;
    const std::string prefix = "step ";
    if (outcome.where.rfind(prefix, 0) == 0) again.steps = std::stoull(outcome.where.substr(prefix.size()));
    out << "reproduce with: " << reproduceCommand(again) << "\n";
    return 1;
}
