// ulvo-host: the offline host of panel scripts.
//
// Every command and option is declared once below; the parser reads, types
// and range-checks the words from those declarations, and the help of each
// command is printed from them too.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/drive/ulvo_host.h"

#ifndef _WIN32
#include <unistd.h>

#include "host/serve/serve.h"
#endif

namespace {

// Spelled out by hand for the usage errors in CommandLine::run(); a command added in the
// constructor has to be added here as well.
const char commandNames[] = "run, show, shell, validate, compare, explore, replay, serve or help";

const char exitStatus[] =
    "exit status: 0 when every expectation held and the script kept the contract,\n"
    "1 when one did not (or the script crashed), 2 for a usage or input error;\n"
    "replay --allow-cut: 3 when a recording cut short replayed as in the field as far as it goes."
#ifndef _WIN32
    "\nA closed standard output (as with | head) ends it by SIGPIPE, quietly."
#endif
    ;

// What the commands are given. Each command reads only its own fields.
struct Options : StudioOptions {
    std::string library;
    bool quiet = false;
    bool json = false;
    int after = 0;           // show: the last scenario line to run; 0: all of them
    unsigned timeLimit = 0;  // seconds; 0: none
    // Tells an explicit 0 from an option left out. With --time-limit 0, sessionSettings() passes
    // the 0 on; without the option it leaves the limit that ValidateOptions starts with. inChild()
    // needs no such flag, as timeLimit is 0 by default.
    bool timeLimitGiven = false;
    uint64_t seed = 1;
    uint64_t steps = 1000;
    bool listRules = false;          // validate: list the rules instead
    std::vector<std::string> rules;  // validate: the rules to check; none: all
    bool allowIdle = false;
    std::string parentMessages;
    std::string shrinkTo;  // validate, compare: where the shrunk scenario goes
    bool noShrink = false;
    double shrinkTime = 60;
    std::vector<std::string> scenarios;  // run
    // Shared by three commands: it is the scenario file of show, the --scenario of compare and the
    // recording operand of replay.
    std::string scenario;                // show, with the panels it pictures
    std::vector<std::string> panelIds;
    std::string second;     // compare: the second build
    uint64_t seeds = 1;     // compare: sessions from --seed on
    std::string recording;  // compare: a recording's messages as the session
    unsigned depth = 0;     // explore
    uint64_t maxNodes = 1'000'000;
    bool noMerge = false;
    std::string shard = "1/1";
    std::string scenarioTo, listStates;
    std::string topic;      // help: what to explain
    int until = 0;          // replay: the last recording line to replay; 0: all of them
    bool allowCut = false;  // replay: replay what there is of a recording cut short
};

// Whole decimal numbers from `least` to `most`. The text is given on to the
// option's own conversion rewritten as plain decimal, so that neither a
// leading 0 nor 0x changes its base, and a number out of range is refused
// rather than cut to fit.
template <typename T>
CLI::Validator numberIn(T least, T most) {
    const std::string range = std::to_string(least) + " to " + std::to_string(most);
    return CLI::Validator(
        [least, most, range](std::string& text) -> std::string {
            // from_chars() reads plain decimal, with no plus sign, leading blank or prefix. For
            // numberIn(1, INT32_MAX), "010" reads as 10, "0x10" stops after the 0 with read.ptr
            // short of end, and "99999999999" sets read.ec because it does not fit an int. An
            // unsigned T takes no minus sign either.
            T value{};
            const char* end = text.data() + text.size();
            const auto read = std::from_chars(text.data(), end, value);
            if (text.empty() || read.ec != std::errc() || read.ptr != end || value < least || value > most)
                return "expected a whole number from " + range + ", found '" + text + "'";
            // The options attach this with transform(), which keeps the change to the text, so
            // "010" reaches the conversion as "10". With check(), CLI11 would hand the validator a
            // copy and the rewrite would be lost. The empty text returned next accepts the value.
            text = std::to_string(value);
            return {};
        },
        "");
}

void addStudioOptions(CLI::App& command, StudioOptions& options) {
    command.add_option("--studio", options.studio, "the studio: the QV_ROOT folder of a configuration tree")
        ->type_name("DIR");
    command.add_option("--system", options.system, "its QV_SYSTEM folder, when it has several")
        ->type_name("NAME");
    command.add_option("--panels", options.panels, "where panel files are found")
        ->type_name("DIR")
        ->capture_default_str();
    command
        .add_option("--script-path", options.scriptPath, "the path text given to the script's entry point")
        ->type_name("TEXT");
}

// The text in otherwise only words the help and sets no default. each() runs for a value that is
// given, after transform() has accepted it, so timeLimitGiven stays false when the option is
// absent.
void addTimeLimit(CLI::App& command, Options& options, const std::string& otherwise) {
    command
        .add_option(
            "--time-limit", options.timeLimit,
            "end the script when a step has not finished after S seconds (default: " + otherwise + ")")
        ->type_name("S")
        ->transform(numberIn(0u, 1u << 30))
        ->each([&](const std::string&) { options.timeLimitGiven = true; });
}

void addScriptOptions(CLI::App& command, Options& options) {
    addStudioOptions(command, options);
    command.add_option("--library", options.library, "the script library that load steps load")
        ->type_name("FILE");
    command.add_flag("--quiet", options.quiet, "print only pictures, violations and failures");
    command.add_flag("--json", options.json, "print one JSON object per event");
    addTimeLimit(command, options, "none");
}

void addSessionOptions(CLI::App& command, Options& options) {
    command
        .add_option("--parent-messages", options.parentMessages,
                    "the parent messages to send, one a line (default: from the script's _commands)")
        ->type_name("FILE");
    command.add_option("--seed", options.seed, "the seed of the random operator session")
        ->type_name("N")
        ->transform(numberIn<uint64_t>(0, UINT64_MAX))
        ->capture_default_str();
    command.add_option("--steps", options.steps, "the operator actions of the session")
        ->type_name("N")
        ->transform(numberIn<uint64_t>(0, UINT64_MAX))
        ->capture_default_str();
}

void addShrinkOptions(CLI::App& command, Options& options) {
    command
        .add_option("--shrink-to", options.shrinkTo,
                    "write the shrunk scenario of a failure here (default: a new file in this folder)")
        ->type_name("FILE");
    command.add_flag("--no-shrink", options.noShrink, "report a failure without shrinking it");
    command
        .add_option("--shrink-time", options.shrinkTime,
                    "stop shrinking after S seconds, keeping what it has (0: no bound)")
        ->type_name("S")
        ->check(CLI::Range(0.0, 86400.0))
        ->capture_default_str();
}

// With no --studio the result is a default Studio, and --system has no effect. Warnings go to
// standard error, which keeps them out of the trace or JSON on standard output. The callers load
// the studio before inChild(), so an exception from loading is raised in the parent and reaches
// the handlers in CommandLine::run().
Studio loadStudio(const Options& options) {
    Studio studio = options.studio.empty() ? Studio() : Studio::load(options.studio, options.system);
    for (const auto& warning : studio.warnings()) std::cerr << "ulvo-host: warning: " << warning << "\n";
    return studio;
}

std::unique_ptr<ScriptLibrary> openLibrary(const Options& options) {
    return options.library.empty() ? nullptr
                                   : std::make_unique<ScriptLibrary>(options.library, ulvo_entry_point_name);
}

// Reports a crash of the child that ran the script.
int crashed(const ChildOutcome& outcome) {
    std::cout.flush();
    std::cerr << (outcome.timedOut ? "ulvo-host: the script did not finish: "
                                   : "ulvo-host: the script crashed: ")
              << outcome.signal << " during " << outcome.during() << "\n";
    return 1;
}

// What a command does with the script, in the child that runs it: writes on
// `out`, lets `child` hear the host and returns the exit status.
using ScriptWork = std::function<int(std::ostream& out, ChildProcess& child, ScriptLibrary* library)>;

// Runs `work` in a child process, within the time limit and with the script
// library opened there, so that a crashing or hanging script is reported, not
// fatal.
int inChild(const Options& options, const ScriptWork& work) {
    // The work gets this object too and adds it as an observer of the host, so that it knows the
    // step under way and crashed() can say during what the script ended. The limit has to be set
    // before run() starts the child.
    ChildProcess child;
    child.limitTime(options.timeLimit);
    const ChildOutcome outcome = child.run(
        [&](std::ostream& out) {
            // Opened inside the function the child runs, so that code the library executes on
            // loading runs there too. It is released when this function returns, after the leak
            // check.
            const auto library = openLibrary(options);
            const int status = work(out, child, library.get());
            // Asked while the library is still loaded, so that the report names the script's frames.
            if (leaksFound()) {
                out.flush();
                std::cerr << "ulvo-host: the leak checker found memory never freed (its report is above)\n";
                // A leak fails a run that otherwise passed (0 becomes 1), but a status that
                // already reports trouble is kept: 2 stays 2.
                return status == 0 ? 1 : status;
            }
            return status;
        },
        std::cout);
    return outcome.crashed ? crashed(outcome) : outcome.exitCode;
}

int run(const Options& options) {
    std::vector<Scenario> scenarios;
    for (const auto& path : options.scenarios) scenarios.push_back(parseScenario(path));
    const Studio studio = loadStudio(options);
    return inChild(options, [&](std::ostream& out, ChildProcess& child, ScriptLibrary* library) {
        TextTrace text(out, options.quiet);
        JsonTrace json(out);
        // Both traces are built, but only the chosen one is added to the host, so the other hears
        // nothing. The cast gives the two arms of the conditional a common type.
        HostObserver& trace = options.json ? static_cast<HostObserver&>(json) : text;
        int passed = 0, failed = 0, broken = 0;
        for (const auto& scenario : scenarios) {
            // Host and runner are new for each scenario, so no panel or clock state passes from
            // one to the next; the studio and the loaded library are the same throughout.
            SimulatedHost host(studio, options.panels);
            host.addObserver(&trace);
            host.addObserver(&child);
            ScenarioRunner runner(host, library, options.scriptPath);
            const auto result = runner.run(scenario);
            if (result == ScenarioRunner::Outcome::passed) ++passed;
            if (result == ScenarioRunner::Outcome::failed) ++failed;
            if (result == ScenarioRunner::Outcome::error) ++broken;
        }
        if (!options.json)
            out << "\n"
                << scenarios.size() << " scenario" << (scenarios.size() == 1 ? "" : "s") << ": " << passed
                << " passed, " << failed << " failed"
                << (broken ? ", " + std::to_string(broken) + " in error" : "") << "\n";
        // Error outranks failure: with one scenario failed and one in error the status is 2, and a
        // failure gives 1 only when none is in error.
        return broken ? 2 : failed ? 1 : 0;
    });
}

// Runs the steps one by one rather than handing the runner the whole scenario, so that it can stop
// after a given line. The host then still stands as the last step left it, and the panels are
// pictured from that state.
int show(const Options& options) {
    const Scenario scenario = parseScenario(options.scenario);
    const Studio studio = loadStudio(options);
    return inChild(options, [&](std::ostream& out, ChildProcess& child, ScriptLibrary* library) {
        SimulatedHost host(studio, options.panels);
        host.addObserver(&child);
        ScenarioRunner runner(host, library, options.scriptPath);
        for (const auto& step : scenario.steps) {
            if (options.after && step.line > options.after) break;
            // The scenario's own show steps are passed over, which leaves only the pictures asked
            // for on the command line.
            if (step.kind == StepKind::show) continue;
            const auto result = runner.run(step);
            if (result != ScenarioRunner::Outcome::passed) {
                // No trace is attached to report the failure, so its text is printed here. Later
                // steps do not run and no panel is pictured.
                out << runner.lastFailure() << "\n";
                return result == ScenarioRunner::Outcome::error ? 2 : 1;
            }
        }
        for (const auto& id : picturedPanels(host, options.panelIds)) {
            const Panel* panel = host.panel(id);
            // An id from the command line may name a panel that is not there. With several ids,
            // the pictures of those before it have been written already.
            if (!panel) throw InputError("", "panel " + id + " is not loaded at that point");
            for (const auto& line : panelPicture(*panel, host.studio(), host.now())) out << line << "\n";
        }
        return 0;
    });
}

int shell(const Options& options) {
    const Studio studio = loadStudio(options);
    return inChild(options, [&](std::ostream& out, ChildProcess& child, ScriptLibrary* library) {
        SimulatedHost host(studio, options.panels);
        TextTrace text(out, options.quiet);
        JsonTrace json(out);
        host.addObserver(options.json ? static_cast<HostObserver*>(&json) : &text);
        host.addObserver(&child);
#ifdef _WIN32
        const bool terminal = false;
#else
        // True only when input and output are both terminals; with steps piped in, runShell() is
        // told false.
        const bool terminal = isatty(0) && isatty(1);
#endif
        return runShell(host, library, options.scriptPath, std::cin, out, terminal);
    });
}

// The settings of the seeded session validate and compare run.
ValidateOptions sessionSettings(const Options& options) {
    // explore() starts from these settings too. Options that a command does not declare keep the
    // defaults of Options, so explore passes on seed 1 and 1000 steps.
    ValidateOptions settings;
    settings.library = options.library;
    settings.scriptPath = options.scriptPath;
    // The result of ruleNamed() is dereferenced without a test. That rests on the check attached
    // to --rule, which has refused unknown names during the parse. Only validate declares the
    // option, so the list is empty for the other commands.
    for (const auto& name : options.rules) settings.rules.push_back(*ruleNamed(name));
    settings.allowIdle = options.allowIdle;
    settings.parentMessages = options.parentMessages;
    settings.studio = options.studio;
    settings.system = options.system;
    settings.panels = options.panels;
    settings.seed = options.seed;
    if (options.timeLimitGiven) settings.timeLimit = options.timeLimit;
    settings.steps = options.steps;
    settings.shrink = !options.noShrink;
    settings.shrinkTime = options.shrinkTime;
    settings.shrinkTo = options.shrinkTo;
    return settings;
}

int validate(const Options& options) {
    // Answered before the library is looked at, so that --list works alone. For the same reason
    // the parser does not mark LIBRARY as required, and its absence is found by the test below.
    if (options.listRules) {
        listRules(std::cout);
        return 0;
    }
    // The empty first argument marks an error in the command line rather than in a file, which
    // makes CommandLine::run() add the hint to the command's help.
    if (options.library.empty()) throw InputError("", "expected the script library to validate");
    const ValidateOptions settings = sessionSettings(options);
    return validateScript(settings, std::cout);
}

int compare(const Options& options) {
    CompareOptions settings;
    settings.session = sessionSettings(options);
    settings.second = options.second;
    settings.seeds = options.seeds;
    settings.scenario = options.scenario;
    settings.recording = options.recording;
    return compareScripts(settings, std::cout);
}

#ifndef _WIN32
int explore(const Options& options) {
    ExploreOptions settings;
    settings.session = sessionSettings(options);
    settings.depth = options.depth;
    settings.maxNodes = options.maxNodes;
    // Bounds the search, not a step of the script. explore declares its --time-limit without
    // addTimeLimit(), so timeLimitGiven stays false and the session keeps the limit
    // ValidateOptions starts with.
    settings.timeLimit = options.timeLimit;
    settings.merge = !options.noMerge;
    // The check on --shard has let through only two runs of one to nine digits around one slash,
    // so find() succeeds and neither stoul() can throw. For "2/4" slash is 1, which gives shard 2
    // and shards 4.
    const auto slash = options.shard.find('/');
    settings.shard = static_cast<unsigned>(std::stoul(options.shard.substr(0, slash)));
    settings.shards = static_cast<unsigned>(std::stoul(options.shard.substr(slash + 1)));
    settings.scenarioTo = options.scenarioTo;
    settings.listStates = options.listStates;
    return exploreScript(settings, std::cout);
}
#endif

int replay(const Options& options) {
    const FieldRecording recording(options.scenario);
    return inChild(options, [&](std::ostream& out, ChildProcess& child, ScriptLibrary* library) {
        TextTrace trace(out, options.quiet);
        JsonTrace json(out);
        ReplayOptions settings;
        settings.until = options.until;
        settings.allowCut = options.allowCut;
        // Unlike run and shell, replay builds no SimulatedHost here: the recording is given the
        // list of observers itself.
        const ReplayResult result = recording.replay(
            *library, {options.json ? static_cast<HostObserver*>(&json) : &trace, &child}, settings);
        if (!options.json) {
            if (!result.ending.empty()) out << "\n" << result.ending << "\n";
            out << "\n"
                << options.scenario << ": " << result.messages << " steps replayed, " << result.commands
                << " commands "
                << (result.status == 0             ? "as in the field"
                    : result.status == replayedCut ? "as in the field as far as the recording goes"
                                                   : "as in the field before the difference")
                << "\n";
        }
        return result.status;
    });
}

// The command line: the commands, their options and operands, and what each
// does once they are read.
class CommandLine {
public:
    // The parser keeps references to options_ and the actions keep this, so the object must stay
    // where it is while it is used. The actions call the free functions with a leading :: because
    // the local variables and the class's own run() have the same names.
    CommandLine() : app_("ulvo-host: the offline host of panel scripts", "ulvo-host") {
        app_.footer(exitStatus);
        // Exactly one command has to be given, which is what lets run() use chosen() without a
        // null test once the parse has succeeded.
        app_.require_subcommand(1);
        app_.set_version_flag("--version", std::string("ulvo-host ") + ULVO_VERSION,
                              "Print the version and exit");
        // An option given twice takes its last value, so that a wrapper's
        // defaults can be overridden by the words after them.
        app_.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
        // A path such as /tmp/x.scenario is an operand on Windows too, not an option.
        app_.allow_windows_style_options(false);
        app_.get_formatter()->column_width(30);
        options_.panels = "panels";

        auto& run = command("run", "run scenarios, printing the trace", [this] { return ::run(options_); });
        addScriptOptions(run, options_);
        run.add_option("SCENARIO", options_.scenarios, "the scenario files, run one after another")
            ->type_name("FILE")
            ->required();

        auto& show = command("show", "run a scenario quietly, then picture panels",
                             [this] { return ::show(options_); });
        addScriptOptions(show, options_);
        // Starts at 1 because 0 in the field means that the option was not given.
        show.add_option("--after", options_.after, "run the scenario only up to this line")
            ->type_name("LINE")
            ->transform(numberIn(1, INT32_MAX));
        // CLI11 fills operands in the order they are declared. expected(1) takes a single word
        // here and leaves the rest to PANEL: with "a.scenario 12 14" the panels are 12 and 14.
        show.add_option("SCENARIO", options_.scenario, "the scenario file")
            ->type_name("FILE")
            ->required()
            ->expected(1);
        show.add_option("PANEL", options_.panelIds,
                        "the ids of the panels to picture (default: the shown ones)")
            ->type_name("ID");

        auto& shell = command("shell", "type steps one at a time", [this] { return ::shell(options_); });
        addScriptOptions(shell, options_);

        auto& validate = command("validate", "check a script's conduct against the host contract",
                                 [this] { return ::validate(options_); });
        validate.add_option("LIBRARY", options_.library, "the script library to check (not with --list)")
            ->type_name("FILE");
        addStudioOptions(validate, options_);
        validate.add_flag("--list", options_.listRules,
                          "list the rules validate checks, with what each says");
        // TakeAll replaces the TakeLast set for the whole program, so that "--rule a --rule b"
        // checks both.
        validate.add_option("--rule", options_.rules, "check only this rule (given again: these rules)")
            ->type_name("NAME")
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
            ->check([](const std::string& name) {
                return ruleNamed(name) ? ""
                                       : "unknown rule '" + name + "'; ulvo-host validate --list lists them";
            });
        validate.add_flag("--allow-idle", options_.allowIdle,
                          "pass a script that shows no panel the session can drive");
        addSessionOptions(validate, options_);
        // The 600 is help text; the limit that applies when the option is left out is the one in
        // ValidateOptions. The two have to be changed together, here and for compare.
        addTimeLimit(validate, options_, "600");
        addShrinkOptions(validate, options_);

        auto& compare = command("compare", "drive two builds of a script through the same sessions",
                                [this] { return ::compare(options_); });
        compare.add_option("LIB_A", options_.library, "the first build, which leads the session")
            ->type_name("FILE")
            ->required();
        compare.add_option("LIB_B", options_.second, "the second build")->type_name("FILE")->required();
        addStudioOptions(compare, options_);
        addSessionOptions(compare, options_);
        compare.add_option("--seeds", options_.seeds, "the sessions: this many seeds from --seed on")
            ->type_name("N")
            ->transform(numberIn<uint64_t>(1, 1'000'000'000))
            ->capture_default_str();
        auto* scenario = compare
                             .add_option("--scenario", options_.scenario,
                                         "the actions of this scenario instead of a seeded session")
                             ->type_name("FILE");
        // excludes() works in both directions, so giving --scenario and --recording together is
        // refused whatever their order, and compare() receives at most one of them.
        compare
            .add_option("--recording", options_.recording,
                        "the messages of this recording of ulvo-tap instead of a seeded session")
            ->type_name("FILE")
            ->excludes(scenario);
        addTimeLimit(compare, options_, "600");
        addShrinkOptions(compare, options_);
        compare.footer(
            "exit status: 0 when the builds agree on every command, reply, studio note and violation,\n"
            "1 at the first difference (with a scenario that passes against A and fails against B),\n"
            "2 for a usage or input error (a library that does not load, a scenario with errors).");

#ifndef _WIN32
        auto& explore = command("explore", "try every sequence of actions up to a depth against the rules",
                                [this] { return ::explore(options_); });
        explore.add_option("LIBRARY", options_.library, "the script library to explore")
            ->type_name("FILE")
            ->required();
        addStudioOptions(explore, options_);
        explore
            .add_option("--parent-messages", options_.parentMessages,
                        "the parent messages to send, one a line (default: from the script's _commands)")
            ->type_name("FILE");
        explore.add_option("--depth", options_.depth, "the most actions in a sequence")
            ->type_name("N")
            ->required()
            ->transform(numberIn(0u, 1u << 30));
        explore.add_option("--max-nodes", options_.maxNodes, "stop after trying this many actions")
            ->type_name("N")
            ->transform(numberIn<uint64_t>(1, UINT64_MAX))
            ->capture_default_str();
        explore
            .add_option("--time-limit", options_.timeLimit,
                        "stop after S seconds, reporting what it has (0: none)")
            ->type_name("S")
            ->transform(numberIn(0u, 1u << 30));
        explore.add_flag("--no-merge", options_.noMerge,
                         "explore a state the host has seen before again, from every path to it");
        explore
            .add_option("--shard", options_.shard,
                        "explore the I-th of N parts of the tree, split at its first actions")
            ->type_name("I/N")
            ->check([](const std::string& text) {
                const auto slash = text.find('/');
                const auto whole = [](const std::string& part) {
                    // Nine digits at most keep the number within 999999999, which fits a 32-bit
                    // unsigned, so stoul() below cannot overflow.
                    return !part.empty() && part.size() <= 9 &&
                           std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
                };
                // The test for a missing slash comes first and ends the expression, because npos +
                // 1 is 0 and the last part would then be the whole text. A second slash, as in
                // "1/2/3", fails because "2/3" is not all digits.
                if (slash == std::string::npos || !whole(text.substr(0, slash)) ||
                    !whole(text.substr(slash + 1)))
                    return std::string("expected I/N, such as 2/4, found '") + text + "'";
                const unsigned long part = std::stoul(text.substr(0, slash)),
                                    parts = std::stoul(text.substr(slash + 1));
                // "4/4" passes, while "0/4" and "5/4" are refused.
                if (parts < 1 || part < 1 || part > parts)
                    return "the shard " + text + " is out of range: I from 1 to N";
                return std::string();
            })
            ->capture_default_str();
        explore
            .add_option("--scenario-to", options_.scenarioTo,
                        "write the path to a violation here (default: a new file in this folder)")
            ->type_name("FILE");
        explore
            .add_option("--list-states", options_.listStates,
                        "write the fingerprints of the distinct states visited here, one a line")
            ->type_name("FILE");
        explore.footer(
            "exit status: 0 when no sequence broke a rule (also when a bound stopped the search,\n"
            "which the report says), 1 with the shortest sequence that did, as a scenario,\n"
            "2 for a usage or input error (a library that does not load, a depth or shard out of range).");
#endif

        auto& replay = command("replay", "run a recording of ulvo-tap against a script, with no studio",
                               [this] { return ::replay(options_); });
        replay.footer(
            "exit status: 0 when the script did exactly what it did in the field, 1 at the first\n"
            "difference (or when the script crashed), 2 for a usage error or a recording it cannot read.");
        replay.add_option("RECORDING", options_.scenario, "the recording ulvo-tap made")
            ->type_name("FILE")
            ->required();
        replay.add_option("--library", options_.library, "the script library to replay it against")
            ->type_name("FILE")
            ->required();
        replay.add_option("--until", options_.until, "replay the recording only up to this line")
            ->type_name("LINE")
            ->transform(numberIn(1, INT32_MAX));
        replay.add_flag("--allow-cut", options_.allowCut,
                        "replay what there is of a recording cut short (exit status 3 when as in the field)");
        replay.add_flag("--quiet", options_.quiet, "print only the difference");
        replay.add_flag("--json", options_.json, "print one JSON object per event");
        addTimeLimit(replay, options_, "none");

#ifndef _WIN32
        auto& serve = command("serve", "the panels in a browser; timers run in real time",
                              [this] { return serveCommand(serveOptions_); });
        serve.add_option("LIBRARY", serveOptions_.library, "the script library to serve")
            ->type_name("FILE")
            ->required();
        // serve fills an options object of its own, so the default set on options_ has to be
        // repeated here, before addStudioOptions() reads it for the help.
        serveOptions_.panels = "panels";
        addStudioOptions(serve, serveOptions_);
        serve.add_option("--port", serveOptions_.port, "the port to serve on (0 picks a free one)")
            ->type_name("N")
            ->transform(numberIn(0, 65535))
            ->capture_default_str();
        serve
            .add_option("--listen", serveOptions_.listen,
                        "the address to serve on (default: this machine only)")
            ->type_name("ADDR")
            ->check([](const std::string& address) { return address.empty() ? "an empty address" : ""; })
            ->capture_default_str();
        serve
            .add_option("--allow-host", serveOptions_.allowHosts,
                        "a further name the page may be reached by (repeatable)")
            ->type_name("NAME")
            ->check([](const std::string& name) {
                return name.empty() || name.find_first_of(" \t/") != std::string::npos ? "not a host name"
                                                                                       : "";
            });
        serve.add_flag("--paused", serveOptions_.paused, "start with the clock standing still");
        serve
            .add_option("--answer-limit", serveOptions_.answerLimit,
                        "end a script that has not answered one message after S seconds, and show it on "
                        "the page (0: wait for ever)")
            ->type_name("S")
            ->transform(numberIn(0u, 3600u))
            ->capture_default_str();
        serve.footer(
            "exit status: 0 when stopped by Ctrl-C or SIGTERM (the script destroyed first), 1 when\n"
            "the server kept crashing and gave up or was ended before the script was destroyed (a\n"
            "second Ctrl-C ends it at once), 2 for a usage or input error or an address it cannot\n"
            "serve on.");
#endif

        // The this-> is needed because help already names the local variable inside its own
        // initializer.
        auto& help = command("help", "this text, a command's, or the scenario steps (help steps)",
                             [this] { return this->help(); });
        help.add_option("TOPIC", options_.topic, "steps, or a command")->type_name("");
    }

    // Reads the words and runs the command; returns the exit status.
    int run(int argc, char** argv) {
        if (argc < 2) return usageError("expected a command: " + std::string(commandNames));
        const std::string word = argv[1];
        // A first word that starts with a dash is left to the parser, since it may be --help or
        // --version. An empty word has a zero byte as word[0] and is reported as an unknown
        // command.
        if (word[0] != '-' && !commands_.count(word)) {
#ifdef _WIN32
            if (word == "serve") {
                std::cerr << "ulvo-host: serve is not part of the Windows build; use the Linux one\n";
                return 2;
            }
#endif
            return usageError("unknown command '" + word + "'; expected " + commandNames);
        }
        try {
            // Fills the option fields but runs no command, as the actions are kept in commands_
            // and not given to CLI11. Requests for help or the version arrive as exceptions
            // derived from ParseError, so their handlers have to stand before that one.
            app_.parse(argc, argv);
        } catch (const CLI::CallForHelp&) {
            // chosen() is null when the help option came before any command, as in "ulvo-host
            // --help", and the program's help is printed. After "ulvo-host run --help" it is that
            // of run.
            std::cout << (chosen() ? chosen()->help("ulvo-host") : app_.help());
            return 0;
        } catch (const CLI::CallForVersion& version) {
            std::cout << version.what() << "\n";
            return 0;
        } catch (const CLI::ParseError& error) {
            return usageError(error.what(), chosen());
        }
        try {
            // serve takes these signals itself, to stop its server in good order.
            std::optional<EndingSignals> ending;
            // ending is optional so that it can be left empty for serve. It lives in the try
            // block, so it is gone before a handler below runs.
            if (chosen()->get_name() != "serve") ending.emplace();
            const int status = commands_.at(chosen()->get_name())();
            // A command can return normally although a signal came in meanwhile. The process then
            // ends by that signal, so that its caller sees the interruption and not the status.
            if (const int signal = EndingSignals::received()) EndingSignals::endBy(signal);
            return status;
        } catch (const HostInterrupted& ended) {
            // Everything the command made is gone with its stack; the host now ends as it was told.
            std::cerr << "ulvo-host: " << ended.what() << "\n";
            // No return follows, so this relies on endBy() not coming back.
            EndingSignals::endBy(ended.signal());
        } catch (const InputError& error) {
            std::cerr << "ulvo-host: " << error.what() << "\n";
            if (error.where().empty()) std::cerr << "try: ulvo-host help " << chosen()->get_name() << "\n";
            return 2;
        }
    }

private:
    CLI::App& command(const std::string& name, const std::string& description, std::function<int()> action) {
        // The action is filed under the name the subcommand gets, so a name found in commands_ is
        // known to app_ too. run() and help() rely on this when they look one up in the other.
        commands_[name] = std::move(action);
        CLI::App& added = *app_.add_subcommand(name, description);
        added.footer(exitStatus);
        return added;
    }

    const CLI::App* chosen() const {
        // CLI11 returns the subcommands it met in the words, which may be none when the parse
        // failed early or only options were given. front() of an empty list would be undefined,
        // hence the null.
        const auto given = app_.get_subcommands();
        return given.empty() ? nullptr : given.front();
    }

    int help() {
        if (options_.topic.empty()) {
            // Not app_.help(), which would give the help of "help" itself.
            std::cout << app_.get_formatter()->make_help(&app_, "ulvo-host", CLI::AppFormatMode::All);
            return 0;
        }
        // steps is a topic and no command, so it is answered before the name is looked up.
        if (options_.topic == "steps") {
            std::cout << scenarioHelp();
            return 0;
        }
        // Tested first because get_subcommand() throws a CLI11 error for an unknown name, and
        // run() does not catch those around the action, while it does catch InputError.
        if (!commands_.count(options_.topic))
            throw InputError("", "no help on '" + options_.topic + "'; expected steps or a command");
        std::cout << app_.get_subcommand(options_.topic)->help("ulvo-host");
        return 0;
    }

    // Given a command, the hint names it, as in "try: ulvo-host help run"; without one it points
    // to the general help. The status is returned so that callers can pass it straight on.
    static int usageError(const std::string& text, const CLI::App* command = nullptr) {
        std::cerr << "ulvo-host: " << text << "\n"
                  << "try: ulvo-host help" << (command ? " " + command->get_name() : "") << "\n";
        return 2;
    }

    CLI::App app_;
    Options options_;
#ifndef _WIN32
    ServeOptions serveOptions_;
#endif
    // What each command does, by name; filled by command() only.
    std::map<std::string, std::function<int()>> commands_;
};

}  // namespace

int main(int argc, char** argv) {
    CommandLine commandLine;
    return commandLine.run(argc, argv);
}
