/*
 * Runs a list of steps against a simulated studio in a child process and turns what comes back
 * into a TrialEnd, so that a script that crashes or hangs does not take the caller with it. The
 * child, trialInChild, sends text lines: those under transcriptMark tell what the script did, and
 * one under endMark gives the verdict. runTrial reads them back, and a crash or timeout seen by
 * the parent overrides the verdict. Most of the rest converts steps: a SessionStep to and from its
 * line, scenarios and recordings into session steps, and steps into a scenario file.
 */
#include "host/drive/trial.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <sstream>

#include "host/drive/child_process.h"
#include "host/drive/scenario.h"
#include "host/drive/scenario_runner.h"
#include "host/studio/simulated_host.h"
#include "platform/os/input_error.h"
#include "platform/os/script_library.h"
#include "tap/recording_format.h"

namespace {

// The words a trial's child writes to its parent: a transcript line, or how
// the trial ended.
constexpr std::string_view transcriptMark = "T ";
constexpr std::string_view endMark = "E ";

// Indexed by TrialEnd::How when written and searched to get the value back when read, so the order
// must be that of the enumerators. The child sends passed, violated and refused; runTrial sets the
// other two itself.
const char* const howWords[] = {"passed", "violated", "crashed", "hung", "refused"};

// What the script did in a trial, as lines that two builds can be compared by.
class Transcript final : public HostObserver {
public:
    explicit Transcript(std::ostream& out) : out_(out) {}
    void onTrace(const TraceEvent& event) override {
        std::string line;
        if (event.kind == TraceKind::command) {
            line = "command " + recording::quoted(event.text);
            // A null reply is a bare none, which a reply of the text none, being quoted, cannot be
            // mistaken for.
            if (event.reading) line += " reply " + (event.reply ? recording::quoted(*event.reply) : "none");
        } else if (event.kind == TraceKind::violation) {
            line = "violation " + recording::quoted(event.text);
        } else {
            // The studio's notes: what the commands did, the parent's reply among them.
            line = "note " + recording::quoted(event.text);
        }
        write(line);
    }
    bool wants(TraceKind kind) const override {
        return kind == TraceKind::command || kind == TraceKind::violation || kind == TraceKind::note;
    }
    void write(const std::string& line) { out_ << transcriptMark << line << "\n"; }

private:
    std::ostream& out_;
};

void endTrial(std::ostream& out, TrialEnd::How how, std::size_t step, Rule rule, const std::string& text) {
    out << endMark << howWords[static_cast<int>(how)] << " " << step << " " << ruleName(rule) << " "
        << recording::quoted(text) << "\n";
    out.flush();
}

// The child's side: the steps one after another until a rule is broken.
int trialInChild(const TrialSetup& setup, const std::vector<SessionStep>& steps, bool transcript,
                 bool throughViolations, ChildProcess& child, std::ostream& out) {
    // Opened before the host is made, so that it outlives the host, whose end
    // destroys a script the steps left loaded.
    std::unique_ptr<ScriptLibrary> library;
    try {
        library = std::make_unique<ScriptLibrary>(setup.library, ulvo_entry_point_name);
    } catch (const InputError& error) {
        endTrial(out, TrialEnd::How::refused, 0, Rule::noCrash, error.what());
        return 0;
    }
    SimulatedHost host(setup.studio, setup.panels);
    host.keepCommands(false);
    host.addObserver(&child);
    Transcript told(out);
    if (transcript) host.addObserver(&told);
    ScenarioRunner runner(host, library.get(), setup.scriptPath);
    Step step;  // each step read into it in turn
    const auto runStep = [&](std::size_t at, const std::string& line) {
        // Flushed as each step begins, so that a crash is told at the step it came in.
        if (transcript) {
            told.write("step " + std::to_string(at));
            out.flush();
        }
        // The bare index serves as the place, so that runTrial can get the step number back from
        // where a crash came.
        step.where = std::to_string(at);
        try {
            if (!readStep(line, step)) return true;
        } catch (const InputError& error) {
            endTrial(out, TrialEnd::How::refused, at, Rule::noCrash, error.what());
            return false;
        }
        // A `failed` outcome is not an ending here; broken rules are found through the host's
        // violations below.
        if (runner.run(step) == ScenarioRunner::Outcome::error) {
            endTrial(out, TrialEnd::How::refused, at, Rule::noCrash, runner.lastFailure());
            return false;
        }
        // With `throughViolations` the steps go on, and the trial can end as passed although rules
        // were broken; the transcript, if asked for, shows them.
        if (!throughViolations && !host.violations().empty()) {
            const Violation& first = host.violations().front();
            endTrial(out, TrialEnd::How::violated, at, first.rule, first.text);
            return false;
        }
        return true;
    };
    for (std::size_t at = 0; at < steps.size(); ++at)
        if (!runStep(at, steps[at].line())) return 0;
    // A script the steps left loaded is destroyed as a step of its own, with the index one past
    // the last, so a rule broken on the way out is still caught.
    if (host.loaded() && !runStep(steps.size(), "destroy")) return 0;
    endTrial(out, TrialEnd::How::passed, steps.size(), Rule::noCrash, "");
    return 0;
}

std::size_t leadingNumber(const std::string& text) {
    std::size_t number = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') break;
        number = number * 10 + static_cast<std::size_t>(c - '0');
    }
    return number;
}

}  // namespace

std::string SessionStep::line() const {
    std::string line;
    writeLine(line);
    return line;
}

void SessionStep::writeLine(std::string& line) const {
    if (!verbatim.empty()) {
        line = verbatim;
        return;
    }
    // With the word rename, the words Router, 1 and 5 and the text ab, the line is: rename Router
    // 1 5 "ab". An empty text still gives a pair of quotes; no text gives none.
    line = word;
    for (const auto& each : words) line.append(1, ' ').append(each);
    if (text) line.append(" \"").append(*text).append(1, '"');
}

// The reverse of SessionStep::line for steps without verbatim. Words must be parted by single
// blanks, and the first word that begins with a quote, after the step's own word, opens the text,
// which runs to the end of the line.
SessionStep sessionStepOf(const std::string& line) {
    SessionStep step;
    std::size_t at = 0;
    bool first = true;
    while (at < line.size()) {
        if (line[at] == '"' && !first) {
            // For parent "ab" the quote is at 7 of 11 characters, so 2 characters from 8 are
            // taken; the closing quote must be the line's last character.
            step.text = line.substr(at + 1, line.size() - at - 2);
            break;
        }
        const auto end = std::min(line.find(' ', at), line.size());
        (first ? step.word : step.words.emplace_back()) = line.substr(at, end - at);
        first = false;
        at = end + 1;
    }
    return step;
}

std::string shellWord(const std::string& word) {
    const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || std::strchr("_-+=/.,:@%", c);
    });
    if (plain) return word;
    std::string quoted = "'";
    // Inside single quotes the shell knows no escape, so a quote closes the string, adds an
    // escaped quote and opens it again: it's becomes 'it'\''s'. An empty word becomes ''.
    for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string TrialEnd::said() const {
    return std::string("[").append(ruleName(brokenRule())).append("] ") + text;
}

// Loads the library in a child process, because loading can run the library's own start-up code,
// whose crash would end the caller. An empty result means that it loaded.
std::optional<std::string> libraryProblem(const std::string& library) {
    ChildProcess child;
    std::ostringstream report;
    const ChildOutcome outcome = child.run(
        [&](std::ostream& out) {
            try {
                const ScriptLibrary loaded(library, ulvo_entry_point_name);
            } catch (const InputError& error) {
                out << error.what();
                return 2;
            }
            return 0;
        },
        report);
    if (outcome.crashed) return library + ": the library crashed as it was loaded: " + outcome.signal;
    if (outcome.exitCode != 0) return report.str();
    return std::nullopt;
}

TrialEnd runTrial(const TrialSetup& setup, const std::vector<SessionStep>& steps, bool transcript,
                  bool throughViolations) {
    ChildProcess child;
    child.limitTime(setup.timeLimit);
    std::ostringstream report;
    const ChildOutcome outcome = child.run(
        [&](std::ostream& out) {
            return trialInChild(setup, steps, transcript, throughViolations, child, out);
        },
        report);
    TrialEnd end;
    std::istringstream lines(report.str());
    std::string line;
    bool ended = false;
    while (std::getline(lines, line)) {
        if (line.compare(0, transcriptMark.size(), transcriptMark) == 0) {
            end.transcript.push_back(line.substr(transcriptMark.size()));
            continue;
        }
        // Lines with neither mark are passed over, so other output in the report does no harm to
        // the reading.
        if (line.compare(0, endMark.size(), endMark) != 0) continue;
        std::istringstream words(line.substr(endMark.size()));
        std::string how, rule, rest;
        words >> how >> end.step >> rule;
        std::getline(words, rest);
        const auto found = std::find(std::begin(howWords), std::end(howWords), how);
        end.how = static_cast<TrialEnd::How>(found - std::begin(howWords));
        end.rule = ruleNamed(rule).value_or(Rule::noCrash);
        const auto quote = rest.find('"');
        end.text =
            quote == std::string::npos
                ? rest
                : recording::unescaped(std::string_view(rest).substr(quote + 1, rest.size() - quote - 2));
        ended = true;
    }
    // Checked after the lines, since a child can tell an ending and still crash while its host is
    // torn down.
    if (outcome.crashed) {
        end.how = outcome.timedOut ? TrialEnd::How::hung : TrialEnd::How::crashed;
        end.text = outcome.signal;
        end.step = leadingNumber(outcome.where);
    } else if (!ended) {
        end.how = TrialEnd::How::refused;
        end.text =
            "the trial ended without saying how (exit status " + std::to_string(outcome.exitCode) + ")";
    }
    return end;
}

void writeScenario(const std::filesystem::path& path, const std::vector<std::string>& header,
                   const std::vector<SessionStep>& steps, std::size_t marked, const std::string& note) {
    std::ostringstream text;
    for (const auto& line : header) text << "# " << line << "\n";
    // Goes one past the last step, for the closing destroy, so `marked` may name that line too.
    for (std::size_t at = 0; at <= steps.size(); ++at) {
        const bool closing = at == steps.size();
        if (closing && !steps.empty() && steps.back().word == "destroy") break;
        if (at == marked) text << "# " << note << "\n";
        text << (closing ? std::string("destroy") : steps[at].line()) << "\n";
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text.str();
    out.close();
    // Tested after close, when a failed flush of the last bytes shows too.
    if (!out) throw InputError(path.string(), "cannot write the scenario here");
}

std::filesystem::path freshScenarioName(const std::string& stem) {
    std::error_code error;
    for (int number = 1;; ++number) {
        const std::filesystem::path name =
            stem + (number == 1 ? std::string() : std::string("-").append(std::to_string(number))) +
            ".scenario";
        // On an error exists returns false, so the loop ends and the trouble is left to whoever
        // writes the file.
        if (!std::filesystem::exists(name, error)) return name;
    }
}

std::vector<SessionStep> sessionStepsOfRecording(const std::string& path) {
    const Scenario recording = parseScenario(path);
    std::vector<SessionStep> steps;
    int nesting = 0;
    for (const Step& step : recording.steps) {
        if (step.kind == StepKind::nested) ++nesting;
        if (step.kind == StepKind::endNested) --nesting;
        const bool handBack = step.kind == StepKind::deliver && step.rest.rfind("release", 0) == 0;
        const bool taken = step.kind == StepKind::load || step.kind == StepKind::destroy ||
                           (step.kind == StepKind::deliver && !handBack);
        // A nested message came inside a command rather than from outside, so it is not taken as a
        // step of the session.
        if (nesting > 0 || !taken) continue;
        SessionStep kept;
        kept.word = step.source.substr(0, step.source.find_first_of(" \t"));
        // Kept as written, so a delivered message keeps its exact quoting, and the shrinker may
        // remove the step but not rewrite it.
        kept.verbatim = step.source;
        steps.push_back(std::move(kept));
    }
    // Step 0 must be a load, as the shrinker never removes it. A first word that merely begins
    // with load counts as one.
    if (steps.empty() || steps.front().word.rfind("load", 0) != 0)
        steps.insert(steps.begin(), sessionStep("load"));
    return steps;
}

// Throws on the steps that hold a recording's replies, settings and nesting, where
// sessionStepsOfRecording skips them, and leaves expectations out, since they do not act on the
// script.
std::vector<SessionStep> sessionStepsOf(const std::string& path) {
    const Scenario scenario = parseScenario(path);
    std::vector<SessionStep> steps;
    for (const Step& step : scenario.steps) {
        switch (step.kind) {
            case StepKind::reply:
            case StepKind::environment:
            case StepKind::config:
            case StepKind::configCase:
            case StepKind::nested:
            case StepKind::endNested:
                throw InputError(step.where, "this step belongs to a recording; give it with --recording");
            default:
                break;
        }
        if (isExpectation(step.kind)) continue;
        SessionStep taken;
        taken.word = step.source.substr(0, step.source.find_first_of(" \t"));
        taken.verbatim = step.source;
        steps.push_back(std::move(taken));
    }
    if (steps.empty() || steps.front().word.rfind("load", 0) != 0)
        steps.insert(steps.begin(), sessionStep("load"));
    return steps;
}
