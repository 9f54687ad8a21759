/*
 * Searches the states a script can reach, depth first, by forking the process that holds it. Each
 * action runs in a fork, whose copy of the script then becomes the starting point for the next
 * actions, while the parent's copy stays as it was. A parent waits for its child before trying the
 * next action, so the branches run one at a time. Counters, the table of seen states and the
 * shortest path to a violation live in memory shared by all these processes. When the search is
 * over, the process that loaded the script reports from that memory and writes the path as a
 * scenario. On Windows the entry point only throws.
 */
#include "host/drive/explore.h"

#include "platform/os/input_error.h"

#ifdef _WIN32

int exploreScript(const ExploreOptions&, std::ostream&) {
    throw InputError("", "explore forks the script at each branch, which only the POSIX build can do");
}

#else

#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <new>
#include <optional>
#include <sstream>
#include <vector>

#include "host/drive/child_process.h"
#include "host/drive/scenario.h"
#include "host/drive/scenario_runner.h"
#include "host/studio/simulated_host.h"
#include "platform/os/script_library.h"

namespace {

using Clock = std::chrono::steady_clock;

// A state's fingerprint: FNV-1a over what the host can observe of it.
class Fingerprint {
public:
    void add(const std::string& text) {
        for (const char c : text) byte(static_cast<unsigned char>(c));
        byte(0xFF);  // ends the text, so that "ab" "c" is not "a" "bc"
    }
    // Numbers and flags are hashed as their decimal text, so they get the same end byte as
    // strings. The order of the calls is part of the result.
    void add(int64_t number) { add(std::to_string(number)); }
    uint64_t value() const { return hash_ ? hash_ : 1; }  // 0 marks an empty slot

private:
    // The xor must come before the multiplication; that order is what makes it FNV-1a. The product
    // wraps at 64 bits, as the hash intends.
    void byte(unsigned char c) {
        hash_ ^= c;
        hash_ *= 0x100000001B3ull;
    }
    uint64_t hash_ = 0xCBF29CE484222325ull;
};

// What every process of the search shares. Only one of them runs at a time
// (each waits for the child it forked), so nothing here needs a lock.
struct Shared {
    int64_t started = 0;    // the search's start, in the steady clock's nanoseconds
    uint64_t nodes = 0;     // actions tried
    uint64_t distinct = 0;  // states in the table
    unsigned deepest = 0;
    // Once set by any process, it makes the loops of all its ancestors return too, which unwinds
    // the whole search.
    int stopped = 0;          // 1: at --max-nodes, 2: at --time-limit
    int found = -1;           // actions on the shortest path to a violation; -1: none yet
    std::size_t marked = 0;   // the step of that path that broke the rule (its length: the closing destroy)
    char said[2048] = {};     // "[rule] text"
    char path[1 << 16] = {};  // its actions, a line each
    uint64_t capacity = 0;    // slots of the table below, a power of two
    // Then the table: a fingerprint a slot (0: empty), and the shallowest depth it was explored from.
    uint64_t* keys() { return reinterpret_cast<uint64_t*>(this + 1); }
    // The depths follow the keys, a byte a slot: with 1024 slots the keys take 8192 bytes and the
    // depths the next 1024. Putting the keys first keeps them aligned.
    uint8_t* depths() { return reinterpret_cast<uint8_t*>(keys() + capacity); }
};

// Owns the mapping. It has to exist before the first fork that uses it, since children share only
// what was mapped when they were forked.
class SharedMemory {
public:
    explicit SharedMemory(uint64_t nodes) {
        // Each action adds at most one state to the loaded one, so the table stays at most half
        // full and a probe always meets an empty slot. For 1000 nodes at least 2002 slots are
        // needed, which gives 2048; a power of two lets a mask stand in for the modulo.
        uint64_t capacity = 1024;
        while (capacity < 2 * nodes + 2) capacity *= 2;
        size_ = sizeof(Shared) + capacity * (sizeof(uint64_t) + 1);
        // Anonymous pages start as zeros, so every slot is empty without a clearing pass.
        // MAP_NORESERVE and untouched pages keep a large, sparsely filled table cheap.
        void* memory =
            mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (memory == MAP_FAILED)
            throw InputError("", "no memory for a table of " + std::to_string(nodes) + " nodes");
        // Initialises only the header; the table behind it is left as mapped.
        shared_ = new (memory) Shared;
        shared_->capacity = capacity;
    }
    ~SharedMemory() { munmap(shared_, size_); }
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;
    Shared& operator*() const { return *shared_; }

private:
    Shared* shared_ = nullptr;
    std::size_t size_ = 0;
};

// However the search is ended, no branch of it is left running.
void diesWithItsParent() {
    // The death signal setting is not inherited through fork, so each child has to ask for it
    // itself. The parent is compared again afterwards because it may have died before the request
    // took effect, in which case no signal would come.
    const pid_t parent = getppid();
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(1);
}

// Every fork gets its own copy of the host, the path and the last reply, so an action changes them
// for its own branch only. Whatever an ancestor must learn has to go through shared_ or the exit
// status.
class Explorer {
public:
    Explorer(const ExploreOptions& options, SimulatedHost& host, const ScriptLibrary& library,
             std::vector<std::string> parents, Shared& shared)
        : options_(options),
          host_(host),
          runner_(host, &library, options.session.scriptPath),
          parents_(std::move(parents)),
          shared_(shared) {}

    // The search from the state the load left.
    void search() {
        // A load that already broke a rule is the shortest path there can be, so it is recorded
        // with no actions and nothing is explored.
        if (!host_.violations().empty()) {
            found({}, 0, host_.violations().front());
            return;
        }
        visit(0);
    }

private:
    void visit(unsigned depth) {
        // remember comes first in the condition so that states are entered and counted even with
        // merging off; merging only decides whether a known state ends the branch.
        if (!remember(depth) && options_.merge) return;
        shared_.deepest = std::max(shared_.deepest, depth);
        // Done before the depth check, so that states at the depth limit have their destructor
        // tried too.
        checkDestroy();
        if (depth >= options_.depth) return;
        // Below here nothing shorter than what was found can be.
        if (shared_.found >= 0 && depth + 1 >= static_cast<unsigned>(shared_.found)) return;
        const std::vector<SessionStep> actions = alphabet();
        for (std::size_t at = 0; at < actions.size(); ++at) {
            // Only the actions at the root are divided. With 7 actions and 3 shards, shard 2 takes
            // those at 1 and 4. Each shard must see the root's actions in the same order for the
            // split to cover them all.
            if (depth == 0 && at % options_.shards != options_.shard - 1) continue;
            if (shared_.nodes >= options_.maxNodes) shared_.stopped = 1;
            if (options_.timeLimit > 0 && spent() > options_.timeLimit) shared_.stopped = 2;
            if (shared_.stopped) return;
            // Counted before the fork, so the count never passes maxNodes, which the size of the
            // table relies on.
            ++shared_.nodes;
            branch(actions[at], depth);
        }
    }

    // Tries `action` in a child of its own, which goes on from the state it leaves.
    void branch(const SessionStep& action, unsigned depth) {
        // Pushed before the fork, so that the child's path already ends in this action and the
        // parent can name it if the child dies.
        path_.push_back(action);
        const pid_t child = fork();
        if (child == 0) {
            diesWithItsParent();
            // The alarm covers the action alone and is cancelled before the child explores
            // further, as the subtree below may rightly take much longer.
            alarm(exploreActionLimit);
            // The count beforehand is the index of the first new violation, which is the one
            // recorded.
            const std::size_t before = host_.violations().size();
            const bool done = perform(action);
            alarm(0);
            // A violation ends the branch, so states beyond one are not explored. A step that
            // could not be done, or one that left no script loaded, ends it as well.
            if (done && host_.violations().size() > before)
                found(path_, path_.size() - 1, host_.violations()[before]);
            else if (done && host_.loaded())
                visit(depth + 1);
            // The child must never return into the loops copied from its parent. _exit also skips
            // flushing the stream buffers it inherited, which would print their text twice.
            _exit(0);
        }
        if (child > 0) {
            int status = 0;
            while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
            // Signals are noted by the direct parent, which then goes on and exits normally
            // itself, so a crash deep down is recorded once and with its own path.
            if (WIFSIGNALED(status)) ended(WTERMSIG(status), path_.size() - 1);
        }
        path_.pop_back();
    }

    // Whether the state is one to explore from here: not seen before, or
    // seen only deeper down.
    bool remember(unsigned depth) {
        const uint64_t key = fingerprint();
        uint64_t* keys = shared_.keys();
        uint8_t* depths = shared_.depths();
        // Linear probing that wraps at the end: with 1024 slots, key 0x12345 starts at slot 837,
        // and slot 1023 is followed by 0. Equal fingerprints are taken for equal states.
        for (uint64_t slot = key & (shared_.capacity - 1);; slot = (slot + 1) & (shared_.capacity - 1)) {
            if (keys[slot] == 0) {
                keys[slot] = key;
                depths[slot] = static_cast<uint8_t>(depth);
                ++shared_.distinct;
                return true;
            }
            if (keys[slot] != key) continue;
            // A state met again higher up has more actions left below it, so it is explored again:
            // seen at depth 5 and now at 2, it may lead to states the depth limit cut off before.
            // It is not counted as a new state.
            if (depths[slot] <= depth) return false;
            depths[slot] = static_cast<uint8_t>(depth);
            return true;
        }
    }

    // The rules that only the destructor shows, checked at every state: the
    // script destroyed in a child of its own.
    void checkDestroy() {
        // The fork is destroyed and this process keeps its script for the actions to come. A mark
        // equal to the path's length stands for the closing destroy.
        const pid_t child = fork();
        if (child == 0) {
            diesWithItsParent();
            alarm(exploreActionLimit);
            const std::size_t before = host_.violations().size();
            host_.setWhere("destroy");
            host_.destroyScript();
            alarm(0);
            if (host_.violations().size() > before) found(path_, path_.size(), host_.violations()[before]);
            _exit(0);
        }
        if (child > 0) {
            int status = 0;
            while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
            if (WIFSIGNALED(status)) ended(WTERMSIG(status), path_.size());
        }
    }

    bool perform(const SessionStep& action) {
        const std::string line = action.line();
        if (action.word == "parent") {
            host_.setWhere(line);
            // Only a parent message replaces the reply, so it stays part of the fingerprint
            // through the actions that follow.
            lastReply_ = host_.parent(*action.text);
            return true;
        }
        // The action goes through its text form, the same text that the recorded path is made of.
        const auto step = parseStep(line, line);
        return step && runner_.run(*step) != ScenarioRunner::Outcome::error;
    }

    void ended(int signal, std::size_t marked) {
        const char* name = strsignal(signal);
        // SIGALRM is taken to be the alarm set around the action. The report later recognises a
        // hang by the [no-hang] prefix built here.
        const bool hung = signal == SIGALRM;
        const std::string said =
            hung ? "[no-hang] no end within " + std::to_string(exploreActionLimit) + " s (caught in a loop?)"
                 : "[no-crash] the script crashed: " + std::string(name ? name : "unknown signal") +
                       " (signal " + std::to_string(signal) + ")";
        record(path_, marked, said);
    }

    void found(const std::vector<SessionStep>& path, std::size_t marked, const Violation& violation) {
        record(path, marked, std::string("[").append(ruleName(violation.rule)).append("] ") + violation.text);
    }

    void record(const std::vector<SessionStep>& path, std::size_t marked, const std::string& said) {
        const int length = static_cast<int>(path.size());
        // Only a strictly shorter path replaces the one kept, so of two with the same length the
        // first found stays.
        if (shared_.found >= 0 && shared_.found <= length) return;
        std::string lines;
        for (const auto& step : path) lines += step.line() + "\n";
        if (lines.size() >= sizeof shared_.path) return;  // a path this long cannot be kept
        shared_.found = length;
        shared_.marked = marked;
        std::snprintf(shared_.said, sizeof shared_.said, "%s", said.c_str());
        // The extra byte is the closing zero, which the size check above leaves room for; the
        // report reads the path as a C string.
        std::memcpy(shared_.path, lines.c_str(), lines.size() + 1);
    }

    double spent() const {
        const auto now =
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch());
        return static_cast<double>(now.count() - shared_.started) / 1e9;
    }

    // What the host can observe of the state.
    uint64_t fingerprint() const {
        Fingerprint print;
        for (const auto& [id, panel] : host_.panels()) {
            print.add(id);
            print.add(panel->shown);
            for (const auto& control : panel->controls()) {
                print.add(control.declared->name);
                print.add(control.enabled);
                print.add(control.selected);
                print.add(control.page);
                for (const auto& [name, value] : control.properties) {
                    print.add(name);
                    print.add(value);
                }
            }
        }
        for (const auto& [id, timer] : host_.timers()) {
            print.add(id);
            print.add(timer.interval);
            // The time left, not the time due, so the same situation at another moment matches:
            // due at 5000 with the clock at 4000 equals due at 9000 with the clock at 8000.
            print.add(timer.due - host_.now());
        }
        for (const auto& [number, device] : host_.studio().devices()) {
            if (!device.router) continue;
            print.add(number);
            for (int32_t destination = 1; destination <= device.size(1); ++destination)
                print.add(device.sourceOf(destination));
        }
        // The differing prefixes keep a reply whose text is "no reply" apart from having none.
        print.add(lastReply_ ? "reply " + *lastReply_ : std::string("no reply"));
        return print.value();
    }

    // The actions the operator, the clock, the routers, the databases and
    // the parent can take at this state.
    std::vector<SessionStep> alphabet() const {
        std::vector<SessionStep> actions;
        for (const auto& [id, panel] : host_.panels()) {
            if (!panel->shown) continue;
            for (const auto& control : panel->controls()) {
                if (control.enabled) operate(*panel, control, actions);
            }
        }
        // -1 means that no timer runs. Otherwise a single advance goes to the earliest one: with
        // timers due at 1500 and 900 and the clock at 400 it is 500. An overdue timer gives 0
        // rather than a negative step.
        int64_t next = -1;
        for (const auto& [id, timer] : host_.timers())
            next = next < 0 ? timer.due : std::min(next, timer.due);
        if (next >= 0)
            actions.push_back(
                sessionStep("advance", {std::to_string(std::max<int64_t>(next - host_.now(), 0))}));
        for (const auto& [number, device] : host_.studio().devices()) {
            if (!device.router || device.watches.empty() || device.size(0) < 1) continue;
            const int32_t destination = std::max(device.watches.front().first, 1);
            if (!device.hasDestination(destination)) continue;
            // Takes the next source round the circle, so with two or more sources the route is a
            // real change: of 4 sources, 1 leads to 2 and 4 leads back to 1.
            const int32_t source = device.sourceOf(destination) % device.size(0) + 1;
            actions.push_back(sessionStep(
                "route", {std::to_string(number), std::to_string(source), std::to_string(destination)}));
        }
        for (const auto& [number, device] : host_.studio().devices()) {
            if (device.watches.empty()) continue;
            for (const auto& [database, entries] : device.databases) {
                if (const auto first = entries.first())
                    actions.push_back(sessionStep(
                        "rename",
                        {std::to_string(number), std::to_string(database), std::to_string(first->first)},
                        "Renamed"));
                // Stops after the first database whether or not it had an entry, so a device adds
                // at most one rename and the number of branches stays small.
                break;
            }
        }
        for (const auto& message : parents_) actions.push_back(sessionStep("parent", {}, message));
        return actions;
    }

    void operate(const Panel& panel, const ControlState& control, std::vector<SessionStep>& actions) const {
        const std::string& name = control.declared->name;
        switch (control.declared->kind) {
            case ControlKind::button:
            case ControlKind::alarm:
                actions.push_back(sessionStep("press", {panel.id(), name}));
                return;
            case ControlKind::pages: {
                // The number of pages comes from the grid that the control belongs to; without one
                // there is nothing to turn.
                const ControlState* grid = panel.gridOf(control);
                const int32_t pages = grid ? Panel::pageCount(*grid, host_.studio()) : 0;
                for (int32_t page = 1; page <= pages; ++page)
                    actions.push_back(sessionStep("page", {panel.id(), name, std::to_string(page)}));
                return;
            }
            case ControlKind::grid:
            case ControlKind::selector: {
                const int32_t items = Panel::itemCount(control, host_.studio());
                // Only items on the page now showing are picked: its first, middle and last. Page
                // 2 with 10 a page and 25 items runs from 11 to 20 and gives 11, 15 and 20. The
                // 64-bit arithmetic keeps the product from overflowing.
                const int64_t first = (int64_t{control.page} - 1) * control.declared->pageSize + 1;
                const int64_t last = std::min<int64_t>(first + control.declared->pageSize - 1, items);
                std::vector<int64_t> picks;
                if (last >= first) picks = {first, first + (last - first) / 2, last};
                // A short page repeats items: 11 to 12 gives 11, 11, 12. The picks are in
                // ascending order, so removing neighbours removes all duplicates.
                picks.erase(std::unique(picks.begin(), picks.end()), picks.end());
                for (const int64_t item : picks)
                    actions.push_back(sessionStep("pick", {panel.id(), name, std::to_string(item)}));
                actions.push_back(sessionStep("pick", {panel.id(), name, "none"}));
                // Besides picking none, the raw event with -1 is tried, written out as a line of
                // its own.
                SessionStep minusOne = sessionStep("event", {panel.id(), name});
                minusOne.verbatim =
                    "event " + panel.id() + " " + name + " " + control.declared->event + "=-1";
                actions.push_back(minusOne);
                return;
            }
            case ControlKind::display:
                return;
        }
    }

    const ExploreOptions& options_;
    SimulatedHost& host_;
    ScenarioRunner runner_;
    std::vector<std::string> parents_;
    Shared& shared_;
    std::vector<SessionStep> path_;  // the actions that led here
    // Empty until a parent message is answered, and after one that got no reply.
    std::optional<std::string> lastReply_;
};

// The script's reply to a parent message, sent in a child of its own.
std::optional<std::string> askInChild(SimulatedHost& host, const std::string& message) {
    int channel[2];
    // Being loaded is tested first, so no pipe is opened when there is nobody to ask.
    if (!host.loaded() || pipe(channel) != 0) return std::nullopt;
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        alarm(exploreActionLimit);
        const auto reply = host.parent(message);
        // The leading sign tells an empty reply, sent as "+", from no reply, sent as "-". A child
        // that dies before writing sends nothing, which also counts as no reply.
        const std::string text = reply ? "+" + *reply : "-";
        // A write to a pipe may take only part of the text, so the loop goes on from where the
        // last one stopped.
        for (std::size_t at = 0; at < text.size();) {
            const ssize_t written = write(channel[1], text.data() + at, text.size() - at);
            if (written <= 0) break;
            at += static_cast<std::size_t>(written);
        }
        _exit(0);
    }
    // The parent's own copy of the writing end must be closed first, or the read below would never
    // see the end of the data.
    close(channel[1]);
    std::string text;
    char buffer[4096];
    // Everything is read before the child is waited for; the other way round, a reply larger than
    // the pipe's buffer would leave both waiting for each other.
    for (ssize_t got; (got = read(channel[0], buffer, sizeof buffer)) != 0;) {
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    close(channel[0]);
    int status = 0;
    if (child > 0)
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    if (text.empty() || text[0] != '+') return std::nullopt;
    return text.substr(1);
}

// The line that runs the scenario of a path; one that hangs is ended as the search ended it.
std::string runLine(const ExploreOptions& options, const std::filesystem::path& file, bool hangs = false) {
    return runCommand(options.session, options.session.library, hangs ? exploreActionLimit : 0, file);
}

// The search in the child that holds the script: load it, explore, report.
int searchInChild(const ExploreOptions& options, ChildProcess& guard, Shared& shared, std::ostream& out) {
    Studio studio = options.session.studio.empty()
                        ? Studio()
                        : Studio::load(options.session.studio, options.session.system);
    const ScriptLibrary library(options.session.library, ulvo_entry_point_name);
    SimulatedHost host(std::move(studio), options.session.panels);
    host.keepCommands(false);
    host.addObserver(&guard);
    host.setWhere("load");
    guard.mark("load");
    host.load(library, options.session.scriptPath);
    // The script's list of parent commands, asked in a child, so that the asking leaves no reply behind.
    std::vector<std::string> parents = sessionParentMessages(
        options.session, [&](const std::string& message) { return askInChild(host, message); });
    const auto began = Clock::now();
    // Set after the load and the questions to the script, so the time limit and the reported time
    // cover the search alone.
    shared.started = std::chrono::duration_cast<std::chrono::nanoseconds>(began.time_since_epoch()).count();
    Explorer(options, host, library, std::move(parents), shared).search();
    const std::chrono::duration<double> spent = Clock::now() - began;

    out << "explore " << options.session.library << ": depth " << options.depth;
    if (options.shards > 1) out << ", shard " << options.shard << "/" << options.shards;
    out << (options.merge ? "" : ", no merging") << ": " << shared.nodes << " nodes visited, "
        << shared.distinct << " distinct states, depth " << shared.deepest << " reached, "
        << secondsText(spent.count()) << "\n";
    if (shared.stopped)
        out << "stopped at "
            << (shared.stopped == 1 ? "--max-nodes " + std::to_string(options.maxNodes)
                                    : "--time-limit " + secondsText(options.timeLimit))
            << ": the tree was not explored whole\n";
    if (!options.listStates.empty()) {
        std::vector<uint64_t> keys;
        for (uint64_t slot = 0; slot < shared.capacity; ++slot)
            if (shared.keys()[slot]) keys.push_back(shared.keys()[slot]);
        // Slot order depends on the table's size and the order of discovery; sorting makes the
        // lists of different runs comparable.
        std::sort(keys.begin(), keys.end());
        std::ofstream list(options.listStates, std::ios::trunc);
        for (const uint64_t key : keys) list << std::hex << key << "\n";
        if (!list) throw InputError(options.listStates.string(), "cannot write the list of states here");
    }
    if (shared.found < 0) {
        out << "no violation\n";
        return 0;
    }
    // The recorded path holds only the actions after the load, so the load is put in front for a
    // scenario that can be run.
    std::vector<SessionStep> steps{sessionStep("load")};
    std::istringstream lines(shared.path);
    for (std::string line; std::getline(lines, line);) steps.push_back(sessionStepOf(line));
    std::string path;
    for (std::size_t at = 1; at < steps.size(); ++at) path += (at > 1 ? ", " : "") + steps[at].line();
    out << "violation after " << stepsText(steps.size() - 1) << ": " << shared.said << "\n"
        << "  the path: " << (path.empty() ? "(the load itself)" : path) << "\n";
    const std::filesystem::path file =
        options.scenarioTo.empty()
            ? freshScenarioName(std::filesystem::path(options.session.library).stem().string() + "-explored")
            : options.scenarioTo;
    const bool hangs = std::string(shared.said).rfind("[no-hang]", 0) == 0;
    writeScenario(file,
                  {"The shortest path explore found to a violation, " + stepsText(steps.size() - 1) +
                       " after the load.",
                   "Run it with: " + runLine(options, file, hangs)},
                  steps, shared.marked + 1, "this step breaks " + std::string(shared.said));
    out << "scenario: " << file.string() << "\nrun it with: " << runLine(options, file, hangs) << "\n";
    return 1;
}

}  // namespace

int exploreScript(const ExploreOptions& options, std::ostream& out) {
    // The table keeps depths in a byte, so exploreMostDepth must not go above 255.
    if (options.depth < 1 || options.depth > exploreMostDepth)
        throw InputError("", "expected a depth from 1 to " + std::to_string(exploreMostDepth) + ", not " +
                                 std::to_string(options.depth));
    // Each level down costs at least one node, so a smaller node limit could never reach the depth
    // asked for.
    if (options.depth > options.maxNodes)
        throw InputError("", "a depth of " + std::to_string(options.depth) +
                                 " needs at least as many nodes; --max-nodes is " +
                                 std::to_string(options.maxNodes));
    if (options.maxNodes > exploreMostNodes)
        throw InputError("", "--max-nodes is at most " + std::to_string(exploreMostNodes));
    // The choice of actions at the root divides by shards and subtracts 1 from shard, so neither
    // may be 0.
    if (options.shards < 1 || options.shard < 1 || options.shard > options.shards)
        throw InputError("", "expected --shard I/N with I from 1 to N, not " + std::to_string(options.shard) +
                                 "/" + std::to_string(options.shards));
    // Read before the script runs: a wrong file changes nothing.
    if (!options.session.parentMessages.empty())
        sessionParentMessages(options.session, [](const std::string&) { return std::nullopt; });
    if (const auto problem = libraryProblem(options.session.library)) throw InputError("", *problem);
    SharedMemory shared(options.maxNodes);
    ChildProcess guard;
    const ChildOutcome outcome = guard.run(
        [&](std::ostream& report) {
            // An exception cannot cross from the child to the process that waits for it, so wrong
            // input is turned into text and status 2 here.
            try {
                return searchInChild(options, guard, *shared, report);
            } catch (const InputError& error) {
                report << "ulvo-host explore: " << error.what() << "\n";
                return 2;
            }
        },
        out);
    if (!outcome.crashed) return outcome.exitCode;
    // Only the load runs in this child unforked: the script died in its start-up.
    out << "explore " << options.session.library << ": ["
        << ruleName(outcome.timedOut ? Rule::noHang : Rule::noCrash)
        << "] the script crashed: " << outcome.signal << " during " << outcome.during() << "\n";
    const std::filesystem::path file =
        options.scenarioTo.empty()
            ? freshScenarioName(std::filesystem::path(options.session.library).stem().string() + "-explored")
            : options.scenarioTo;
    // The scenario is the load alone, so the mark is 0, the load itself, with no shift for actions
    // after it.
    writeScenario(file, {"The script crashed as it was loaded.", "Run it with: " + runLine(options, file)},
                  {sessionStep("load")}, 0, "this step breaks [no-crash] " + outcome.signal);
    out << "scenario: " << file.string() << "\n";
    return 1;
}

#endif
