/*
 * Searches for a smaller list of steps by trial: a pass builds a changed copy, and tryCandidate
 * asks the caller's test whether the copy still fails, making it the new current list if so.
 * Shrinker::run repeats four passes, removing chunks, lowering numbers, shortening texts and
 * merging advances, since a success in one can open the way for another. The passes share shrunk_,
 * which may get shorter at any kept candidate, so they read its size and steps afresh.
 * keepsTheRule supplies a test that runs a trial and compares how it ended.
 */
#include "host/drive/shrink.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>

#include "host/studio/whole_number.h"

namespace {

// A number a step's word may be made smaller to: the word at `at` of steps
// whose first word is `word`, down to `lowest`.
struct NumberField {
    const char* word;
    // Counts from the word after the step's first: in route DEVICE SOURCE DESTINATION, index 1 is
    // the source.
    std::size_t at;
    int64_t lowest;
};

constexpr NumberField numberFields[] = {
    {"advance", 0, 0},                    // milliseconds
    {"route", 1, 0},                      // the source
    {"route", 2, 1},                      // the destination
    {"pick", 2, 1},                       // the item, on the shown page
    {"page", 2, 1},    {"rename", 2, 0},  // the index
};

// The steps whose closing text may be shorter.
constexpr const char* textSteps[] = {"rename", "parent"};

// A day: the longest advance a step can say.
constexpr int64_t longestAdvance = int64_t{24} * 3600 * 1000;

class Shrinker {
public:
    Shrinker(std::vector<SessionStep> steps, TrialEnd end, const KeepsFailure& keeps, double seconds)
        : keeps_(keeps), seconds_(seconds), start_(std::chrono::steady_clock::now()) {
        shrunk_.steps = std::move(steps);
        shrunk_.end = std::move(end);
        cut();
    }

    Shrunk run() {
        bool changed = true;
        // The loop ends by itself even without a time limit: a kept candidate drops a step, lowers
        // a number or cuts a text, and a merge, which raises a number, costs a step.
        while (changed && !outOfTime()) {
            changed = removeChunks();
            // The pass stands left of || so that it runs even when an earlier one has changed
            // something.
            changed = simplifyNumbers() || changed;
            changed = shortenTexts() || changed;
            changed = mergeAdvances() || changed;
        }
        shrunk_.finished = !outOfTime() && !changed;
        return std::move(shrunk_);
    }

private:
    bool outOfTime() {
        if (seconds_ <= 0) return false;
        const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start_;
        // Once passed, the limit stays passed. It is checked between trials, so a trial under way
        // is not interrupted.
        return timedOut_ = timedOut_ || spent.count() > seconds_;
    }

    // Keeps `candidate` when it still shows the failure.
    bool tryCandidate(const std::vector<SessionStep>& candidate) {
        if (outOfTime()) return false;
        ++shrunk_.trials;
        // A fresh ending, since the test may set it for a rejected candidate too, and shrunk_.end
        // must match the kept steps.
        TrialEnd end;
        if (!keeps_(candidate, end)) return false;
        shrunk_.steps = candidate;
        shrunk_.end = std::move(end);
        cut();
        return true;
    }

    // What comes after the failing step plays no part in it.
    void cut() {
        auto& steps = shrunk_.steps;
        // An ending at the closing destroy has a step number equal to the list's size, and then
        // nothing is cut.
        if (shrunk_.end.step + 1 < steps.size())
            steps.erase(steps.begin() + static_cast<std::ptrdiff_t>(shrunk_.end.step + 1), steps.end());
    }

    // Chunks of half the steps, then a quarter ... then single steps; the
    // load (step 0) stays.
    bool removeChunks() {
        bool changed = false;
        for (std::size_t size = std::max<std::size_t>(shrunk_.steps.size() / 2, 1); size >= 1; size /= 2) {
            for (std::size_t at = 1; at < shrunk_.steps.size() && !outOfTime();) {
                std::vector<SessionStep> candidate = shrunk_.steps;
                const std::size_t end = std::min(at + size, candidate.size());
                candidate.erase(candidate.begin() + static_cast<std::ptrdiff_t>(at),
                                candidate.begin() + static_cast<std::ptrdiff_t>(end));
                // After a kept removal `at` stays, because the steps behind the chunk have moved
                // into its place.
                if (tryCandidate(candidate))
                    changed = true;
                else
                    at += size;
            }
            if (size == 1) break;
        }
        return changed;
    }

    // The smallest value from `lowest` to the present one that keeps the
    // failure, found by halving.
    // The step at `at` is the one changed: a kept candidate that fails
    // sooner may have cut it.
    template <typename Make>
    bool smallest(std::size_t at, int64_t lowest, int64_t present, const Make& make) {
        // `high` is the present value or one that kept the failure. With lowest 0, present 10 and
        // a failure that needs at least 3, the trials are 5 (kept), 2 (not kept), 4 (kept) and 3
        // (kept). Where the failure comes and goes between values, the result still shows it but
        // may not be the smallest that does.
        int64_t low = lowest, high = present;
        bool changed = false;
        while (low < high && at < shrunk_.steps.size() && !outOfTime()) {
            const int64_t middle = low + (high - low) / 2;
            if (tryCandidate(make(middle))) {
                high = middle;
                changed = true;
            } else {
                low = middle + 1;
            }
        }
        return changed;
    }

    bool simplifyNumbers() {
        bool changed = false;
        for (std::size_t at = 1; at < shrunk_.steps.size(); ++at) {
            for (const auto& field : numberFields) {
                // Lowering an earlier field of this step may have cut the list before it, so the
                // index is checked before the reference is taken.
                if (at >= shrunk_.steps.size()) break;
                const SessionStep& step = shrunk_.steps[at];
                // A verbatim step is written out as it stands, so changing its words would have no
                // effect.
                if (!step.verbatim.empty() || step.word != field.word || field.at >= step.words.size())
                    continue;
                const auto value = wholeNumber(step.words[field.at]);
                if (!value || *value <= field.lowest) continue;
                changed = smallest(at, field.lowest, *value,
                                   [&](int64_t number) {
                                       std::vector<SessionStep> candidate = shrunk_.steps;
                                       candidate[at].words[field.at] = std::to_string(number);
                                       return candidate;
                                   }) ||
                          changed;
            }
        }
        return changed;
    }

    bool shortenTexts() {
        bool changed = false;
        for (std::size_t at = 1; at < shrunk_.steps.size(); ++at) {
            const SessionStep& step = shrunk_.steps[at];
            if (!step.verbatim.empty() || !step.text || step.text->empty()) continue;
            if (std::none_of(std::begin(textSteps), std::end(textSteps),
                             [&](const char* word) { return step.word == word; }))
                continue;
            // A copy, because a kept candidate replaces the steps that `step` refers to.
            const std::string text = *step.text;
            changed = smallest(at, 0, static_cast<int64_t>(text.size()),
                               [&](int64_t length) {
                                   std::vector<SessionStep> candidate = shrunk_.steps;
                                   candidate[at].text = text.substr(0, static_cast<std::size_t>(length));
                                   return candidate;
                               }) ||
                      changed;
        }
        return changed;
    }

    // Two clock advances in a row as one.
    bool mergeAdvances() {
        bool changed = false;
        // Of advances 10, 20 and 30, the first two become 30 and the index moves on; the pair that
        // is left, 30 and 30, waits for the next round.
        for (std::size_t at = 1; at + 1 < shrunk_.steps.size(); ++at) {
            const SessionStep& first = shrunk_.steps[at];
            const SessionStep& second = shrunk_.steps[at + 1];
            if (first.word != "advance" || second.word != "advance" || !first.verbatim.empty() ||
                !second.verbatim.empty())
                continue;
            const auto a = wholeNumber(first.words.at(0)), b = wholeNumber(second.words.at(0));
            if (!a || !b || *a + *b > longestAdvance) continue;
            std::vector<SessionStep> candidate = shrunk_.steps;
            candidate[at].words[0] = std::to_string(*a + *b);
            candidate.erase(candidate.begin() + static_cast<std::ptrdiff_t>(at + 1));
            changed = tryCandidate(candidate) || changed;
        }
        return changed;
    }

    const KeepsFailure& keeps_;
    double seconds_;
    std::chrono::steady_clock::time_point start_;
    bool timedOut_ = false;
    Shrunk shrunk_;
};

}  // namespace

Shrunk shrinkSteps(std::vector<SessionStep> steps, TrialEnd end, const KeepsFailure& keeps, double seconds) {
    return Shrinker(std::move(steps), std::move(end), keeps, seconds).run();
}

KeepsFailure keepsTheRule(const TrialSetup& setup, const TrialEnd& failure) {
    // `setup` is held by reference and must outlive the returned test; `failure` is copied.
    return [&setup, failure](const std::vector<SessionStep>& candidate, TrialEnd& end) {
        end = runTrial(setup, candidate);
        if (!end.failed() || end.brokenRule() != failure.brokenRule()) return false;
        // A crash by another signal is another crash.
        return failure.how != TrialEnd::How::crashed || end.text == failure.text;
    };
}
