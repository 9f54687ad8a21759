/*
 * Exercises a script in a simulated studio and reports the contract violations, crashes and
 * time-outs that come of it. validateScript runs a session under a guard; the session loads the
 * script, sends it a fixed round of messages, then takes random steps drawn from the seed, and at
 * last destroys the script. Before each stage and step the guard is given a mark, by which a crash
 * can be placed. The random steps can be repeated only while the draws keep their number and
 * order, so a change to them changes what a seed means. The result is 0 without violations, 1 for
 * violations or a crash, 2 for bad input.
 */
#include "host/validate.h"

#include <map>
#include <vector>

#include "host/child_process.h"
#include "host/input_error.h"
#include "host/script_library.h"
#include "host/simulated_host.h"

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
    // Both ends are included: between(1, 6) is 1 plus below(6). The difference is taken in 64
    // bits, as last - first could overflow in 32. An empty range gives first and uses up no
    // number.
    int32_t between(int32_t first, int32_t last) {
        return last < first ? first
                            : first + static_cast<int32_t>(below(uint64_t(int64_t{last} - first) + 1));
    }

private:
    uint64_t state_;
};

// everyMessageType sends these in order and randomStep picks one by index, so adding or moving an
// entry changes the session that a seed gives.
const char* const parentMessages[] = {
    "_events",          "_commands",   "return=all",  "return=myParam", "return=instance",
    "myParam=validate", "myParam.x=5", "instance=A2", "instance",       "",
    "unknown=1"};

// Every message type once, in a fixed order, after the start-up.
void everyMessageType(SimulatedHost& host, ChildProcess& guard) {
    guard.mark("every message type: revertives");
    for (auto& [number, device] : host.studio().devices()) {
        if (!device.router || device.watches.empty()) continue;
        // A watch that starts below 1 is tried at destination 1; hasDestination then decides
        // whether the router has it. The route repeats the source already there, so the crosspoint
        // is asked for as it stands.
        const int32_t destination = std::max(device.watches.front().first, 1);
        if (device.hasDestination(destination))
            host.routeFromOutside(number, device.sourceOf(destination), destination);
    }
    guard.mark("every message type: database changes");
    // The first entry of each filled database is set to the text it already has.
    for (auto& [number, device] : host.studio().devices())
        for (const auto& [database, entries] : device.databases)
            if (!entries.empty())
                host.changeDatabase(number, database, entries.begin()->first, entries.begin()->second);
    guard.mark("every message type: a button");
    // Only the first shown panel is tried, and on it the first enabled button; if it has none,
    // nothing is pressed.
    for (const auto& [id, panel] : host.panels()) {
        if (!panel->shown) continue;
        for (const auto& control : panel->controls()) {
            if (control.enabled && control.declared->kind == ControlKind::button) {
                host.press(id, control.declared->name);
                break;
            }
        }
        break;
    }
    guard.mark("every message type: parent messages");
    for (const char* message : parentMessages) host.parent(message);
    guard.mark("every message type: timer, release, host value, unknown types");
    // The pointer's value is the number 99 itself, not an address to read from.
    host.deliverRaw(reinterpret_cast<void*>(intptr_t{99}), ulvo_timer);
    host.deliverRaw(nullptr, ulvo_release);
    host.hostValue();
    for (const int32_t type : {0, 8, -1}) host.deliverRaw(nullptr, type);
}

// One operator action on a control of a shown panel, as an operator could do it.
bool operate(SimulatedHost& host, Random& random, std::string& action) {
    // Chooses among shown panels first and then among the panel's usable controls, so a control on
    // a crowded panel comes up less often than one on a sparse panel. Each return of false comes
    // before action is set or the host is touched, so the caller can do something else in this
    // step.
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
    switch (control.declared->kind) {
        case ControlKind::button:
        case ControlKind::alarm:
            action = "press " + panel.id() + " " + name;
            host.press(panel.id(), name);
            return true;
        case ControlKind::pages: {
            // A pages control without a grid, or whose grid has no pages, offers nothing to turn
            // to.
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
            // Items are numbered from 1 across the pages: with 12 items and a page size of 8, page
            // 2 offers 9 to 12. In 64 bits the product cannot overflow.
            const int64_t first = (int64_t{control.page} - 1) * control.declared->pageSize + 1;
            const int64_t last = std::min<int64_t>(first + control.declared->pageSize - 1, items);
            // One pick in ten clears the choice, with item 0. So does a page past the end: page 3
            // of the same 12 items has first 17 and last 12. The draw stands first so that it is
            // made in either case.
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
void randomStep(SimulatedHost& host, Random& random, std::string& action) {
    const uint64_t roll = random.below(100);
    // When operate finds nothing to do, the roll is still below 55 and so ends in the clock branch
    // below.
    if (roll < 55 && operate(host, random, action)) return;
    std::vector<Device*> routers, devices;
    for (auto& [number, device] : host.studio().devices()) {
        devices.push_back(&device);
        // Routers without destinations are left out, so the route branch has at least destination
        // 1 to draw.
        if (device.router && device.size(1) > 0) routers.push_back(&device);
    }
    if (roll < 75) {
        // One advance in eight is a full ten seconds; the others are 0 to 1499 ms.
        const int64_t milliseconds = random.below(8) == 0 ? 10'000 : static_cast<int64_t>(random.below(1500));
        action = "advance " + std::to_string(milliseconds) + "ms";
        host.advance(milliseconds);
    } else if (roll < 87 && !routers.empty()) {
        // Reached by rolls 75 to 86. Without routers these go on to the rename branch, and without
        // devices to the parent branch.
        Device& router = *routers[random.below(routers.size())];
        const int32_t destination = random.between(1, router.size(1));
        // Source 0 is drawn as well, and is the only one when size(0) is 0.
        const int32_t source = random.between(0, router.size(0));
        action = "route " + std::to_string(router.number) + " " + std::to_string(source) + " " +
                 std::to_string(destination);
        host.routeFromOutside(router.number, source, destination);
    } else if (roll < 93 && !devices.empty()) {
        Device& device = *devices[random.below(devices.size())];
        const int32_t database = random.between(0, 1);
        // Index 0 is included, and an empty database still gets 0 or 1.
        const int32_t index = random.between(0, std::max(device.size(database), 1));
        const std::string text = "Renamed " + std::to_string(random.below(1000));
        action = "rename " + std::to_string(device.number) + " " + std::to_string(database) + " " +
                 std::to_string(index) + " " + text;
        host.changeDatabase(device.number, database, index, text);
    } else if (roll < 98) {
        const char* message = parentMessages[random.below(std::size(parentMessages))];
        action = std::string("parent ") + message;
        host.parent(message);
    } else {
        action = "hostvalue";
        host.hostValue();
    }
}

int session(const ValidateOptions& options, ChildProcess& guard, std::ostream& out) {
    Studio studio = options.studio.empty() ? Studio() : Studio::load(options.studio, options.system);
    // The warnings are read here because the studio is moved into the host below.
    for (const auto& warning : studio.warnings()) out << "warning: " << warning << "\n";
    const ScriptLibrary library(options.library);
    SimulatedHost host(std::move(studio), options.panels);
    // Attached before load, so that the guard is told of start-up events too.
    host.addObserver(&guard);
    guard.mark("start-up (the entry point)");
    host.setWhere("start-up");
    host.load(library, "");
    host.setWhere("every message type");
    everyMessageType(host, guard);
    Random random(options.seed);
    std::string action;
    // Ends early when the script is no longer loaded, which the test before destroyScript allows
    // for as well.
    for (uint64_t step = 1; step <= options.steps && host.loaded(); ++step) {
        action.clear();
        host.setWhere("step " + std::to_string(step));
        guard.mark("step " + std::to_string(step));
        randomStep(host, random, action);
    }
    host.setWhere("shutdown");
    guard.mark("shutdown (the destructor)");
    if (host.loaded()) host.destroyScript();

    // Read after the shutdown, so that breaches in the destructor count too.
    const auto& violations = host.violations();
    out << "validate " << options.library << ": seed " << options.seed << ", " << options.steps << " steps, "
        << host.messagesDelivered() << " messages, " << host.commands().size() << " commands\n";
    if (violations.empty()) {
        out << "no violation\n";
        return 0;
    }
    // The same breach repeated is listed once with its count.
    std::map<std::string, std::pair<std::string, int>> seen;
    std::vector<std::string> order;
    for (const auto& violation : violations) {
        // try_emplace leaves an existing entry alone, so the place of the first breach stays: the
        // same text at steps 4, 9 and 12 is listed as "step 4: ... (3 times)". The map sorts by
        // text, so order keeps the sequence in which the texts first came.
        auto [entry, fresh] = seen.try_emplace(violation.text, violation.where, 0);
        if (fresh) order.push_back(violation.text);
        ++entry->second.second;
    }
    out << violations.size() << " violation" << (violations.size() == 1 ? "" : "s") << ":\n";
    for (const auto& text : order) {
        const auto& [where, count] = seen[text];
        out << "  " << where << ": " << text << (count > 1 ? " (" + std::to_string(count) + " times)" : "")
            << "\n";
    }
    out << "reproduce with: ulvo-host validate " << options.library << " --seed " << options.seed
        << " --steps " << options.steps << "\n";
    return 1;
}

}  // namespace

int validateScript(const ValidateOptions& options, std::ostream& out) {
    ChildProcess guard;
    guard.limitTime(options.timeLimit);
    const ChildOutcome outcome = guard.run(
        [&](std::ostream& report) {
            try {
                // InputError is caught inside the guarded run and becomes exit code 2, so bad
                // input is not told as a crash.
                return session(options, guard, report);
            } catch (const InputError& error) {
                report << "ulvo-host validate: " << error.what() << "\n";
                return 2;
            }
        },
        out);
    // Past this point the session did not end by itself, so its own summary is missing and the
    // report is made here from the outcome.
    if (!outcome.crashed) return outcome.exitCode;
    out << "validate " << options.library
        << (outcome.timedOut ? ": the script did not finish: " : ": the script crashed: ") << outcome.signal
        << " during " << outcome.where << "\n";
    out << "reproduce with: ulvo-host validate " << options.library << " --seed " << options.seed;
    const std::string prefix = "step ";
    // A crash in "step 37" needs only --steps 37, as the same seed gives the same first 37 steps.
    // A crash elsewhere, such as in the shutdown, keeps the full count, since the shutdown comes
    // after all the steps.
    if (outcome.where.rfind(prefix, 0) == 0)
        out << " --steps " << outcome.where.substr(prefix.size());
    else
        out << " --steps " << options.steps;
    out << "\n";
    return 1;
}
