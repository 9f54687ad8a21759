// The process that keeps serve's server running: each server runs in a
// child process, started again on the same socket when the script crashes
// it or stops answering.
#pragma once

#include <csignal>

// Blocks SIGINT and SIGTERM in this thread and those it starts; they are
// taken with sigtimedwait by one thread instead.
sigset_t blockStopSignals();
