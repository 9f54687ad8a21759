// ulvo-host: the offline host of panel scripts.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/ulvo_host.h"

#ifndef _WIN32
#include <unistd.h>

#include "host/serve/serve.h"
#endif

namespace {

// Runs a script library against a simulated host from the command line and turns what happens into
// an exit status. main sends "serve" straight to its own parser; the other commands go through
// parseOptions, whose Options they read. run, show and shell read their input files in this
// process, then hand a lambda to inChild, which opens the library and drives a SimulatedHost in a
// child process. validate instead copies the options into ValidateOptions and leaves the session
// to validateScript. Wrong input travels as InputError to main, which prints it and returns 2.
constexpr const char* defaultPanels = ULVO_PANELS_FOLDER;
// A fallback for validate alone, and only when the folder exists at run time; the other commands
// run without a studio unless one is given.
constexpr const char* exampleStudio = ULVO_EXAMPLE_STUDIO;

// The defaults quoted in this text are typed by hand: the 600 seconds for validate, for one, must
// follow ValidateOptions::timeLimit when that changes.
const char usage[] =
    "ulvo-host: the offline host of panel scripts\n"
    "\n"
    "usage:\n"
    "  ulvo-host run [OPTIONS] SCENARIO...         run scenarios, printing the trace\n"
    "  ulvo-host show [OPTIONS] [--after LINE] SCENARIO [PANEL...]\n"
    "                                              run a scenario quietly, then picture panels\n"
    "  ulvo-host shell [OPTIONS]                   type steps one at a time\n"
    "  ulvo-host validate LIBRARY [OPTIONS] [--seed N] [--steps N]\n"
    "                                              check a script's conduct against the host contract\n"
    "  ulvo-host serve [OPTIONS] LIBRARY           the panels in a browser (ulvo-host serve --help)\n"
    "  ulvo-host help [steps]                      this text, or the scenario steps\n"
    "\n"
    "options:\n"
    "  --library FILE      the script library that load steps load\n"
    "  --studio DIR        the studio: the QV_ROOT folder of a configuration tree\n"
    "                      (validate: the example studio when not given)\n"
    "  --system NAME       its QV_SYSTEM folder, when it has several\n"
    "  --panels DIR        where panel files are found (default: the project's panels folder)\n"
    "  --script-path TEXT  the path text given to the script's entry point (default: empty)\n"
    "  --quiet             print only pictures, violations and failures\n"
    "  --json              print one JSON object per event\n"
    "  --time-limit S      end a script that has not finished after S seconds\n"
    "                      (default: none; validate: 600)\n"
    "\n"
    "exit status: 0 when every expectation held and the script kept the contract,\n"
    "1 when one did not (or the script crashed), 2 for a usage or input error.\n";

// One set of options serves every command, so an option that a command does not use, such as
// --seed with run, is accepted and has no effect. The studio, system, panels and scriptPath come
// from the base and are filled by readStudioOption.
struct Options : StudioOptions {
    std::string command;
    std::string library;
    bool quiet = false;
    bool json = false;
    int after = 0;
    // Optional so that "not given" differs from 0: inChild turns a missing value into 0, while
    // validate then keeps its own default.
    std::optional<unsigned> timeLimit;
    uint64_t seed = 1;
    uint64_t steps = 1000;
    std::vector<std::string> operands;
};

uint64_t count(const std::string& option, const std::string& text) {
    char* end = nullptr;
    // strtoull sets errno only on failure, so an older ERANGE left there would make a good number
    // look too large.
    errno = 0;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
    // Each test catches what strtoull lets through: empty text gives 0, "12x" stops at the x and
    // leaves *end set, a number past 64 bits is clamped with ERANGE, and "-1" would wrap round to
    // the largest value.
    if (text.empty() || *end || errno == ERANGE || text[0] == '-')
        throw InputError("", "expected a whole number after " + option + ", found '" + text + "'");
    return value;
}

Options parseOptions(int argc, char** argv) {
    Options options;
    options.panels = defaultPanels;
    if (argc < 2) throw InputError("", "expected a command: run, show, shell, validate or help");
    // The first word is the command whatever it looks like, so options must follow it: "ulvo-host
    // --quiet run" ends as an unknown command "--quiet".
    options.command = argv[1];
    for (int at = 2; at < argc; ++at) {
        const std::string word = argv[at];
        // Called only in the branches that take a value, so a flag such as --quiet never uses up
        // the word after it.
        const auto value = [&] { return optionValue(argc, argv, at); };
        if (readStudioOption(argc, argv, at, options)) continue;
        if (word == "--library")
            options.library = value();
        else if (word == "--quiet")
            options.quiet = true;
        else if (word == "--json")
            options.json = true;
        else if (word == "--after")
            options.after = static_cast<int>(count(word, value()));
        else if (word == "--time-limit")
            options.timeLimit = static_cast<unsigned>(std::min<uint64_t>(count(word, value()), 1u << 30));
        else if (word == "--seed")
            options.seed = count(word, value());
        else if (word == "--steps")
            options.steps = count(word, value());
        else if (word.size() > 1 && word[0] == '-')
            throw InputError("", "unknown option " + word);
        else
            options.operands.push_back(word);
    }
    return options;
}

// Without a studio folder the system name is not looked at.
Studio loadStudio(const Options& options) {
    return options.studio.empty() ? Studio() : Studio::load(options.studio, options.system);
}

// Null when no --library was given; the commands pass that on to the runner or shell as it is.
std::unique_ptr<ScriptLibrary> openLibrary(const Options& options) {
    return options.library.empty() ? nullptr : std::make_unique<ScriptLibrary>(options.library);
}

// Reports a crash of the child that ran the script.
int crashed(const ChildOutcome& outcome) {
    // Output already written to cout goes out first, so the crash message on cerr comes after the
    // trace that led to it.
    std::cout.flush();
    std::cerr << (outcome.timedOut ? "ulvo-host: the script did not finish: "
                                   : "ulvo-host: the script crashed: ")
              << outcome.signal << " during " << (outcome.where.empty() ? "its loading" : outcome.where)
              << "\n";
    return 1;
}

// What a command does with the script, in the child that runs it: writes on
// `out`, lets `child` hear the host and returns the exit status.
using ScriptWork = std::function<int(std::ostream& out, ChildProcess& child, ScriptLibrary* library)>;

// Runs `work` in a child process, within the time limit and with the script
// library opened there, so that a crashing or hanging script is reported, not
// fatal.
int inChild(const Options& options, const ScriptWork& work) {
    // The library is opened inside the lambda because loading it already runs foreign code, which
    // must happen in the child. It stays open until `work` has returned, so hosts and runners made
    // in `work` are gone before it closes.
    ChildProcess child;
    child.limitTime(options.timeLimit.value_or(0));
    const ChildOutcome outcome = child.run(
        [&](std::ostream& out) {
            const auto library = openLibrary(options);
            return work(out, child, library.get());
        },
        std::cout);
    return outcome.crashed ? crashed(outcome) : outcome.exitCode;
}

int run(const Options& options) {
    if (options.operands.empty()) throw InputError("", "expected at least one scenario file");
    std::vector<Scenario> scenarios;
    // Every scenario is parsed before the child starts, so a mistake in the last file stops the
    // command before the first one runs.
    for (const auto& path : options.operands) scenarios.push_back(parseScenario(path));
    const Studio studio = loadStudio(options);
    return inChild(options, [&](std::ostream& out, ChildProcess& child, ScriptLibrary* library) {
        TextTrace text(out, options.quiet);
        JsonTrace json(out);
        // The cast gives both branches one type, as two different classes derived from
        // HostObserver have no common one by themselves.
        HostObserver& trace = options.json ? static_cast<HostObserver&>(json) : text;
        int passed = 0, failed = 0, broken = 0;
        for (const auto& scenario : scenarios) {
            // A new host for each scenario keeps panels and host state from leaking into the next;
            // the library, though, is the same one throughout.
            SimulatedHost host(studio, options.panels);
            host.addObserver(&trace);
            host.addObserver(&child);
            ScenarioRunner runner(host, library, options.scriptPath);
            const auto result = runner.run(scenario);
            if (result == ScenarioRunner::Outcome::passed) ++passed;
            if (result == ScenarioRunner::Outcome::failed) ++failed;
            if (result == ScenarioRunner::Outcome::error) ++broken;
        }
        // Left out with --json, where each line of output is to be an event object.
        if (!options.json)
            out << "\n"
                << scenarios.size() << " scenario" << (scenarios.size() == 1 ? "" : "s") << ": " << passed
                << " passed, " << failed << " failed"
                << (broken ? ", " + std::to_string(broken) + " in error" : "") << "\n";
        // An error outranks a failure: one passed, one failed and one in error gives 2, not 1.
        return broken ? 2 : failed ? 1 : 0;
    });
}

int show(const Options& options) {
    if (options.operands.empty()) throw InputError("", "expected a scenario file, then the panels to show");
    const Scenario scenario = parseScenario(options.operands.front());
    const std::vector<std::string> panels(options.operands.begin() + 1, options.operands.end());
    const Studio studio = loadStudio(options);
    return inChild(options, [&](std::ostream& out, ChildProcess& child, ScriptLibrary* library) {
        SimulatedHost host(studio, options.panels);
        // No trace is attached, only the child, which is what keeps the steps silent here.
        host.addObserver(&child);
        ScenarioRunner runner(host, library, options.scriptPath);
        for (const auto& step : scenario.steps) {
            // 0 means no cut. With --after 12 the steps on lines up to 12 run, and the first one
            // beyond ends the loop.
            if (options.after && step.line > options.after) break;
            // Pictures are drawn once, after the last step, so those the scenario asks for on its
            // way are skipped.
            if (step.kind == StepKind::show) continue;
            const auto result = runner.run(step);
            if (result != ScenarioRunner::Outcome::passed) {
                out << runner.lastFailure() << "\n";
                return result == ScenarioRunner::Outcome::error ? 2 : 1;
            }
        }
        std::vector<std::string> ids = panels;
        // With no panel named, those shown at that point are pictured. A named panel needs only to
        // be loaded, so a hidden one can be pictured too.
        if (ids.empty())
            for (const auto& [id, panel] : host.panels())
                if (panel->shown) ids.push_back(id);
        for (const auto& id : ids) {
            const Panel* panel = host.panel(id);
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
        // Both standard input and standard output must be terminals; steps piped in or output sent
        // to a file make this false.
        const bool terminal = isatty(0) && isatty(1);
#endif
        return runShell(host, library, options.scriptPath, std::cin, out, terminal);
    });
}

int validate(Options options) {
    if (options.operands.size() != 1) throw InputError("", "expected the one script library to validate");
    ValidateOptions settings;
    settings.library = options.operands.front();
    settings.studio = options.studio;
    // An explicit --studio wins; if the example folder is absent too, the path stays empty and the
    // session has a studio without instruments.
    if (settings.studio.empty() && std::filesystem::is_directory(exampleStudio))
        settings.studio = exampleStudio;
    settings.system = options.system;
    settings.panels = options.panels;
    settings.seed = options.seed;
    // Copied only when given, so the default limit of ValidateOptions survives, while an explicit
    // 0 still gets through as "no limit".
    if (options.timeLimit) settings.timeLimit = *options.timeLimit;
    settings.steps = options.steps;
    return validateScript(settings, std::cout);
}

}  // namespace

int main(int argc, char** argv) {
    // Tested before parseOptions, which would refuse options that only serve knows; serve gets
    // just the words after its name.
    if (argc >= 2 && std::string(argv[1]) == "serve") {
#ifdef _WIN32
        std::cerr << "ulvo-host: serve is not part of the Windows build; use the Linux one\n";
        return 2;
#else
        if (argc == 3 && (std::string(argv[2]) == "--help" || std::string(argv[2]) == "-h")) {
            std::cout << serveUsage;
            return 0;
        }
        return serveCommand(argc - 2, argv + 2);
#endif
    }
    try {
        const Options options = parseOptions(argc, argv);
        if (options.command == "run") return run(options);
        if (options.command == "show") return show(options);
        if (options.command == "shell") return shell(options);
        if (options.command == "validate") return validate(options);
        if (options.command == "help" || options.command == "--help" || options.command == "-h") {
            // Only exactly "help steps" gives the list of steps; other operands after help are
            // ignored and bring the usage text.
            std::cout << (options.operands.size() == 1 && options.operands[0] == "steps" ? scenarioHelp()
                                                                                         : usage);
            return 0;
        }
        throw InputError(
            "", "unknown command '" + options.command + "'; expected run, show, shell, validate or help");
    } catch (const InputError& error) {
        std::cerr << "ulvo-host: " << error.what() << "\n";
        // The hint is for mistakes on the command line, which carry no place; an error that names
        // where it occurred is to be mended there.
        if (error.where().empty()) std::cerr << "try: ulvo-host help\n";
        return 2;
    }
}
