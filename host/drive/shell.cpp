/*
 * Reads lines from a stream in a loop and acts on them at once: a few words are answered here by
 * printing, and the rest are parsed as scenario steps and handed to one ScenarioRunner that lives
 * as long as the loop. Because that runner and the host are kept from line to line, an expectation
 * can look at what an earlier step made the script do. Bad input surfaces as an InputError, which
 * the loop prints before it asks for the next line. A script still loaded when the loop ends is
 * destroyed before the result is returned.
 */
#include "host/drive/shell.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "host/drive/scenario_runner.h"
#include "host/studio/picture.h"
#include "host/studio/simulated_host.h"
#include "platform/os/input_error.h"

#ifndef _WIN32
#include <editline/readline.h>
#endif

namespace {

const char shellHelp[] =
    "Type a step and it runs at once. Besides the steps below:\n"
    "  help                  this text\n"
    "  history               the steps typed so far\n"
    "  panels                the loaded panels, and which are shown\n"
    "  routes DEVICE         what a router has on each destination\n"
    "  quit                  leave (end of input does the same)\n";

// False means the end of input, on which runShell leaves as it does on quit.
bool readLine(std::istream& in, std::ostream& out, bool terminal, std::string& line) {
    // What the last line did is seen before the next is asked for, also by a
    // program that drives the shell through a pipe.
    out.flush();
#ifndef _WIN32
    if (terminal) {
        // readline hands over a malloc'd buffer, or null at the end of input, so the text is
        // copied and the buffer freed here.
        char* typed = readline("ulvo> ");
        if (!typed) return false;
        line = typed;
        std::free(typed);
        if (!line.empty()) add_history(line.c_str());
        return true;
    }
#endif
    if (terminal) out << "ulvo> " << std::flush;
    // A last line without a newline still counts as read; the stream converts to false once
    // nothing is left.
    return static_cast<bool>(std::getline(in, line));
}

void listPanels(const SimulatedHost& host, std::ostream& out) {
    if (host.panels().empty()) out << "no panel is loaded\n";
    for (const auto& [id, panel] : host.panels())
        out << "  panel " << id << "  " << panel->file().path << (panel->shown ? "  shown" : "") << "\n";
}

void listRoutes(SimulatedHost& host, const std::string& name, std::ostream& out) {
    const Device& device = host.device(name);
    out << device.name << " (device " << device.number << ")";
    if (!device.router) {
        out << " is not a router\n";
        return;
    }
    out << ": " << device.size(1) << " destinations\n";
    for (int32_t destination = 1; destination <= device.size(1); ++destination) {
        const int32_t source = device.sourceOf(destination);
        out << "  " << destination << " " << device.entry(1, destination).value_or("") << "  <-  " << source
            << " " << device.sourceName(source) << (device.watched(destination) ? "  (watched)" : "") << "\n";
    }
}

}  // namespace

int runShell(SimulatedHost& host, const ScriptLibrary* library, const std::string& scriptPath,
             std::istream& in, std::ostream& out, bool terminal) {
    ScenarioRunner runner(host, library, scriptPath);
    std::vector<std::string> history;
    if (terminal) out << "ulvo-host shell: type help for the steps, quit to leave\n";
    std::string line;
    int result = 0;
    // Lines are counted whether or not they hold a step, so after a blank line and a help, the
    // next step stands at shell:3.
    for (int number = 1; readLine(in, out, terminal, line); ++number) {
        const std::string where = "shell:" + std::to_string(number);
        const auto first = line.find_first_not_of(' ');
        const std::string text = first == std::string::npos ? std::string() : line.substr(first);
        const std::string word = text.substr(0, text.find(' '));
        try {
            if (word == "quit" || word == "exit") break;
            if (word == "help") {
                out << shellHelp << scenarioHelp();
                continue;
            }
            if (word == "history") {
                for (std::size_t at = 0; at < history.size(); ++at)
                    out << "  " << at + 1 << "  " << history[at] << "\n";
                continue;
            }
            if (word == "panels") {
                listPanels(host, out);
                continue;
            }
            if (word == "routes") {
                const auto blank = text.find(' ');
                if (blank == std::string::npos) throw InputError(where, "expected routes DEVICE");
                std::string name = text.substr(blank + 1);
                // The size test keeps a lone quote, which is both the first and the last
                // character, from being stripped.
                if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
                    name = name.substr(1, name.size() - 2);
                listRoutes(host, name, out);
                continue;
            }
            const auto step = parseStep(line, where);
            if (!step) continue;
            // Added after parsing and before running: a line that does not parse is left out, one
            // whose expectation fails is kept.
            history.push_back(text);
            const auto outcome = runner.run(*step);
            result = outcome == ScenarioRunner::Outcome::failed ? 1 : 0;
        } catch (const InputError& error) {
            out << error.what() << "\n";
        }
    }
    if (host.loaded()) {
        host.setWhere("shell: end");
        host.destroyScript();
    }
    return result;
}
