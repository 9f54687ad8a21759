// The offline host: a simulated studio that loads a panel script, runs
// scenarios against it, checks its conduct and shows its panels.
//
// The library holds everything; the CLI ulvo-host (main.cpp) and any other
// front end only wire it together:
//   Studio         the instruments, databases and routers (studio.h)
//   StudioOptions  the command-line options that place a studio (studio_options.h)
//   Panel          the panel files and their components (panel_model.h)
//   ScriptLibrary  a script loaded through its entry point (script_library.h)
//   SimulatedHost  the host side of the contract, with its observers (simulated_host.h, trace.h)
//   Scenario       the step language (scenario.h, step.h) and its runner (scenario_runner.h)
//   panelPicture   a panel as the operator sees it (picture.h)
//   replayRecording a session ulvo-tap recorded, run again (replay.h)
//   validateScript the conduct check, its findings shrunk (validate.h, shrink.h)
//   compareScripts two builds through the same sessions (compare.h)
//   exploreScript every sequence of actions to a depth (explore.h)
//   runShell      the shell (shell.h)
#pragma once

#include "host/drive/child_process.h"
#include "host/drive/compare.h"
#include "host/drive/explore.h"
#include "host/drive/replay.h"
#include "host/drive/scenario.h"
#include "host/drive/scenario_runner.h"
#include "host/drive/shell.h"
#include "host/drive/validate.h"
#include "host/studio/command_text.h"
#include "host/studio/panel_model.h"
#include "host/studio/picture.h"
#include "host/studio/simulated_host.h"
#include "host/studio/studio.h"
#include "host/studio/studio_options.h"
#include "host/studio/trace.h"
#include "platform/os/input_error.h"
#include "platform/os/script_library.h"
