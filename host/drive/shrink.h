// Shrinking: a list of steps that shows a failure made as short and as plain
// as it goes, keeping the failure. Steps are removed, in halves first and
// then one at a time, and the remaining ones made simpler (smaller numbers,
// shorter texts, clock advances merged), until no single removal or
// simplification keeps the failure, or the time is up.
#pragma once

#include <functional>
#include <vector>

#include "host/drive/trial.h"

// Whether a candidate still shows the failure; it sets `end` to how the
// candidate's trial ended.
using KeepsFailure = std::function<bool(const std::vector<SessionStep>& candidate, TrialEnd& end)>;

struct Shrunk {
    std::vector<SessionStep> steps;  // the first is the load, never removed
    TrialEnd end;                    // how the last kept candidate ended
    bool finished = false;           // no removal or simplification left that keeps it
    unsigned trials = 0;
};

// `steps` must show the failure, with `end` its ending; `seconds` bounds the
// work (0: no bound).
Shrunk shrinkSteps(std::vector<SessionStep> steps, TrialEnd end, const KeepsFailure& keeps, double seconds);

// The usual test: a trial of the candidate breaks the same rule first (a
// crash with the same signal).
KeepsFailure keepsTheRule(const TrialSetup& setup, const TrialEnd& failure);
