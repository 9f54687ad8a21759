/*
 * Plays one list of steps against two builds of a script and reports the first place where their
 * behaviour differs. Each build's run is flattened into text lines, and the two lists are compared
 * line by line, so every kind of difference is found in the same way. The steps come from a
 * scenario, a recording, or sessions recorded seed by seed with the first build; both builds then
 * replay them. At the first difference both sides are printed, and if shrinking is asked for, the
 * steps are cut down while the builds still part. What the first build did with the remaining
 * steps is written out as a scenario's expectations.
 */
#include "host/drive/compare.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>

#include "host/drive/shrink.h"
#include "platform/os/input_error.h"
#include "tap/recording_format.h"

namespace {

// What one build did with the session: its transcript, with how it ended
// as the last line, so that a crash or a refusal is a difference too.
struct Conduct {
    TrialEnd end;
    std::vector<std::string> lines;
};

// Passed and violated share one text because a violation already has a line of its own in the
// transcript. The reason is part of the other texts, so two builds that both crash, but with
// different texts, still differ here.
std::string endLine(const TrialEnd& end) {
    switch (end.how) {
        case TrialEnd::How::passed:
        case TrialEnd::How::violated:
            return "end: the script was destroyed";
        case TrialEnd::How::crashed:
            return "end: the script crashed: " + end.text;
        case TrialEnd::How::hung:
            return "end: the script did not finish: " + end.text;
        case TrialEnd::How::refused:
            return "end: the step could not be done: " + end.text;
    }
    return "end";
}

Conduct conductOf(const TrialSetup& setup, const std::vector<SessionStep>& steps) {
    Conduct conduct;
    conduct.end = runTrial(setup, steps, true, true);
    conduct.lines = conduct.end.transcript;
    conduct.lines.push_back(endLine(conduct.end));
    return conduct;
}

// Where two transcripts part: the first line that differs, and the step it
// belongs to; nothing when they are the same.
struct Parting {
    // Zero-based index into both lists. It can equal the length of the shorter list when that one
    // is a prefix of the other, so check it before indexing.
    std::size_t line = 0;
    // Stays 0 when no step line comes before the parting.
    std::size_t step = 0;
};

std::optional<Parting> parting(const Conduct& a, const Conduct& b) {
    // The four-iterator form stops at the end of the shorter list, so extra lines on one side
    // count as a difference. Both iterators must be at their ends for the conducts to be equal.
    const auto [inA, inB] = std::mismatch(a.lines.begin(), a.lines.end(), b.lines.begin(), b.lines.end());
    if (inA == a.lines.end() && inB == b.lines.end()) return std::nullopt;
    Parting found;
    found.line = static_cast<std::size_t>(inA - a.lines.begin());
    constexpr std::string_view stepMark = "step ";
    // The lines before the parting are the same on both sides, so A's are enough, and the last
    // step line among them wins. The parting line itself is left out: if A has "step 4" where B
    // still has a command, the difference belongs to step 3.
    for (std::size_t at = 0; at < found.line && at < a.lines.size(); ++at)
        if (a.lines[at].compare(0, stepMark.size(), stepMark) == 0)
            found.step = std::stoul(a.lines[at].substr(stepMark.size()));
    return found;
}

// A transcript line as a report shows it: its texts unescaped.
std::string shown(const std::string& line) {
    // Copies the text between quoted parts unchanged and unescapes what is inside the quotes. The
    // next quote character is taken as the closing one, so quotes must come in pairs and the
    // escaped text must not contain a bare one.
    std::string text;
    std::size_t at = 0;
    while (at < line.size()) {
        const auto quote = line.find('"', at);
        if (quote == std::string::npos) {
            text += line.substr(at);
            break;
        }
        const auto close = line.find('"', quote + 1);
        text += line.substr(at, quote - at);
        text.append("\"")
            .append(recording::unescaped(std::string_view(line).substr(quote + 1, close - quote - 1)))
            .append("\"");
        at = close + 1;
    }
    return text;
}

// The lines of one side around where they part: the step's own, up to a few past it.
void tellSide(std::ostream& out, const char* side, const std::vector<std::string>& lines, const Parting& at) {
    // Walks back to just after the nearest step line above the parting, then one more to include
    // it. With "step 0" at index 0 and the parting at 2, first goes from 2 to 1 and then to 0. The
    // index never exceeds this side's length, because the comparison stops at the shorter list.
    std::size_t first = at.line;
    while (first > 0 && lines[first - 1].rfind("step ", 0) != 0) --first;
    if (first > 0) --first;
    const std::size_t last = std::min(lines.size(), at.line + 4);
    out << "  " << side << ":\n";
    for (std::size_t line = first; line < last; ++line)
        out << (line == at.line ? "  > " : "    ") << shown(lines[line]) << "\n";
    // A side that ended early has no line to carry the marker, so its end is marked instead.
    if (at.line >= lines.size()) out << "  > (nothing further)\n";
}

// Step numbers are indexes into the steps; a number past the last one stands for the destroy that
// closes the session and is not in the list.
std::string stepName(const std::vector<SessionStep>& steps, std::size_t step) {
    return step < steps.size() ? steps[step].line() : std::string("destroy (the closing one)");
}

// The command of a transcript line, or nothing.
std::optional<std::string> commandOf(const std::string& line) {
    constexpr std::string_view mark = "command \"";
    if (line.compare(0, mark.size(), mark) != 0) return std::nullopt;
    const auto close = line.find('"', mark.size());
    return recording::unescaped(std::string_view(line).substr(mark.size(), close - mark.size()));
}

// The parent's reply a transcript line notes, as an expectation says it.
std::optional<std::string> replyExpectation(const std::string& line) {
    constexpr std::string_view mark = "note \"";
    if (line.compare(0, mark.size(), mark) != 0) return std::nullopt;
    // Drops the opening mark and the last character, which must be the closing quote: for note
    // "abc" that is 10 - 6 - 1 = 3 characters.
    const std::string note =
        recording::unescaped(std::string_view(line).substr(mark.size(), line.size() - mark.size() - 1));
    constexpr std::string_view reply = "the parent's reply: ";
    if (note.compare(0, reply.size(), reply) != 0) return std::nullopt;
    const std::string said = note.substr(reply.size());
    if (said == "none") return std::string("expect-reply none");
    // The first and last characters of the reply are its own quotes and are replaced by the
    // recording format's quoting. A reply whose text is none therefore stays distinct from the
    // bare word for no reply.
    return std::string(recording::expectReplyQuotedWord) + " " +
           recording::quoted(said.substr(1, said.size() - 2));
}

std::string expectation(const std::string& command) {
    // A command goes in bare only if it survives as one line of text: a line break inside it or a
    // space at either end calls for the quoted form. The cast keeps bytes from 0x80 up from
    // turning negative and passing for control characters.
    const bool plain = !command.empty() && command.front() != ' ' && command.back() != ' ' &&
                       std::none_of(command.begin(), command.end(),
                                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
    return plain ? "expect " + command
                 : std::string(recording::expectQuotedWord) + " " + recording::quoted(command);
}

// The steps with what A did after each: its commands as expect lines, the
// parent's reply, and no further command.
void writeExpectations(const std::filesystem::path& path, const std::vector<std::string>& header,
                       const std::vector<SessionStep>& steps, const Conduct& a, std::size_t partsAt) {
    // The whole text is built in memory first, so an exception while reading the transcript leaves
    // an existing file untouched.
    std::ostringstream text;
    for (const auto& line : header) text << "# " << line << "\n";
    std::vector<std::string> lines;
    // Writes the expectations gathered for the step before. A step with neither command nor reply
    // gets no expectation at all, not even expect-none.
    const auto closeStep = [&] {
        if (!lines.empty()) lines.push_back("expect-none");
        for (auto& line : lines) text << line << "\n";
        lines.clear();
    };
    bool closed = false;
    for (const auto& line : a.lines) {
        if (line.rfind("step ", 0) == 0) {
            closeStep();
            const std::size_t step = std::stoul(line.substr(5));
            if (step == partsAt) text << "# the builds part here\n";
            closed = step >= steps.size();
            text << (closed ? std::string("destroy") : steps[step].line()) << "\n";
        } else if (const auto command = commandOf(line)) {
            lines.push_back(expectation(*command));
        } else if (const auto reply = replyExpectation(line)) {
            // The reply goes ahead of the step's commands, wherever its note stood in the
            // transcript.
            lines.insert(lines.begin(), *reply);
        }
    }
    // No further step line follows the last step, so its expectations are written here.
    if (!lines.empty()) lines.push_back("expect-none");
    for (auto& line : lines) text << line << "\n";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text.str();
    // Closing flushes the buffer, so a write that fails only then is still seen by the check
    // below.
    out.close();
    if (!out) throw InputError(path.string(), "cannot write the scenario here");
}

class Comparison {
public:
    Comparison(const CompareOptions& options, std::ostream& out)
        : options_(options), out_(out), a_(trialSetup(options.session)), b_(a_) {
        b_.library = options.second;
    }

    int run() {
        for (const auto& library : {options_.session.library, options_.second})
            if (const auto problem = libraryProblem(library)) throw InputError("", *problem);
        if (!options_.scenario.empty()) return one(sessionStepsOf(options_.scenario), options_.scenario);
        if (!options_.recording.empty())
            return one(sessionStepsOfRecording(options_.recording), options_.recording);
        // A copy, because the seed moves on with each round: with seed 7 and three seeds the
        // sessions use 7, 8 and 9.
        ValidateOptions session = options_.session;
        uint64_t steps = 0;
        for (uint64_t count = 0; count < options_.seeds; ++count, ++session.seed) {
            const std::vector<SessionStep> recorded = recordSession(session, "", false);
            steps += recorded.size();
            const int status = one(recorded, "seed " + std::to_string(session.seed), session);
            if (status != 0) return status;
        }
        out_ << "compare: " << options_.seeds << (options_.seeds == 1 ? " seed" : " seeds") << " of "
             << options_.session.steps << " steps (" << steps << " session steps, " << commands_
             << " commands, " << violations_ << " violations alike): the builds agree\n";
        return 0;
    }

private:
    // The default session has an empty library, which marks steps that came from a file; these get
    // no command for reproducing a seed.
    int one(const std::vector<SessionStep>& steps, const std::string& name,
            const ValidateOptions& session = {}) {
        const Conduct a = conductOf(a_, steps);
        const Conduct b = conductOf(b_, steps);
        const auto parts = parting(a, b);
        // Counted from A alone: when the builds agree, B's lines are the same. The sums run on
        // over all seeds.
        for (const auto& line : a.lines) {
            if (line.rfind("command ", 0) == 0) ++commands_;
            if (line.rfind("violation ", 0) == 0) ++violations_;
        }
        if (!parts) {
            if (!options_.scenario.empty() || !options_.recording.empty())
                out_ << "compare: " << name << " (" << stepsText(steps.size()) << ", " << commands_
                     << " commands): the builds agree\n";
            return 0;
        }
        out_ << "compare " << options_.session.library << " " << options_.second << ": " << name
             << ": the builds part at step " << parts->step << " (" << stepName(steps, parts->step) << ")\n";
        tellSide(out_, "A", a.lines, *parts);
        tellSide(out_, "B", b.lines, *parts);
        if (!session.library.empty()) out_ << "the session: " << reproduceCommand(session) << "\n";
        if (options_.session.shrink) shrink(steps, *parts);
        return 1;
    }

    void shrink(const std::vector<SessionStep>& steps, const Parting& parts) {
        const auto began = std::chrono::steady_clock::now();
        // Any difference keeps a candidate, not just the one first found, and the step where it
        // parts is handed back through end. Candidates that A refuses are dropped, since the
        // scenario has to be playable against A.
        const KeepsFailure differs = [this](const std::vector<SessionStep>& candidate, TrialEnd& end) {
            const Conduct a = conductOf(a_, candidate);
            if (a.end.how == TrialEnd::How::refused) return false;
            const auto parted = parting(a, conductOf(b_, candidate));
            if (parted) end.step = parted->step;
            return parted.has_value();
        };
        TrialEnd first;
        first.step = parts.step;
        const Shrunk shrunk = shrinkSteps(steps, first, differs, options_.session.shrinkTime);
        // The shrinker returns steps but no transcript, so A plays them once more to supply the
        // expectations.
        const Conduct a = conductOf(a_, shrunk.steps);
        const std::filesystem::path file =
            options_.session.shrinkTo.empty()
                ? freshScenarioName(std::filesystem::path(options_.second).stem().string() + "-parts-from-" +
                                    std::filesystem::path(options_.session.library).stem().string())
                : options_.session.shrinkTo;
        const std::string runB = runCommand(options_.session, options_.second, 0, file);
        writeExpectations(
            file,
            {"Where two builds part, shrunk to " + stepsText(shrunk.steps.size() - 1) +
                 " after the load: what A did, as expectations.",
             "Passes against A: " + runCommand(options_.session, options_.session.library, 0, file),
             "Fails against B: " + runB},
            shrunk.steps, a, shrunk.end.step);
        const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - began;
        out_ << "shrunk to " << stepsText(shrunk.steps.size() - 1) << " after the load (from "
             << steps.size() - 1 << ") in " << secondsText(spent.count()) << ", " << shrunk.trials
             << " trials, " << (shrunk.finished ? "finished" : "not finished (--shrink-time reached)") << ": "
             << file.string() << "\n";
        // A violation or bad end of A's own makes the scenario fail even where its commands match,
        // so the report says so, naming the violation first if there is one.
        const auto broken = std::find_if(a.lines.begin(), a.lines.end(), [](const std::string& line) {
            return line.rfind("violation ", 0) == 0;
        });
        if (broken != a.lines.end() || a.end.how != TrialEnd::How::passed)
            out_ << "note: A itself "
                 << (broken != a.lines.end() ? "breaks a rule (" + shown(*broken) + ")" : endLine(a.end))
                 << " in these steps, so the scenario fails against A too\n";
        out_ << "it passes against A and fails against B: " << runB << "\n";
    }

    const CompareOptions& options_;
    std::ostream& out_;
    // The order matters: b_ is initialised as a copy of a_ before its library is replaced.
    TrialSetup a_, b_;
    uint64_t commands_ = 0, violations_ = 0;
};

}  // namespace

int compareScripts(const CompareOptions& options, std::ostream& out) {
    return Comparison(options, out).run();
}
