// ulvo-host serve: the panels in a browser. The simulated studio runs the
// script with a real-time clock; a page draws the switcher strip and the
// shown sub-panel from the panel files, sends the operator's clicks as the
// events the host would send, and follows every change through an event
// stream (server-sent events).
//
//   StudioSession  the host, its clock and the state the page draws (session.h)
//   PushChannel    the event streams to the pages (push_channel.h)
//   HttpServer     connections, requests and their bounds (http_server.h)
//   serveStudio    what is served: the page's files, the panel files, the requests (server.cpp)
//
// The server runs in a child process; when the script crashes it, or stops
// answering and is ended, the parent starts another on the same socket,
// which shows the trace up to then and what happened, and offers to load
// the script again.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

#include "host/studio/studio_options.h"

class HostObserver;

struct ServeOptions : StudioOptions {
    std::string library;                  // the script library to load
    std::filesystem::path web;            // the page's own files; empty: the host's own page
    std::string listen = "127.0.0.1";     // the address served on
    int port = 8808;                      // 0: any free port
    bool paused = false;                  // start with the clock stopped
    std::vector<std::string> allowHosts;  // more names the page may be reached by
    // Seconds the script may take over one message before it counts as not
    // answering and its server is ended and started again.
    unsigned answerLimit = 5;
};

// How the last server ended, when the script crashed it or stopped answering.
struct ScriptCrash {
    std::string signal;         // empty: no crash; else the signal, or how long it had not answered
    std::string step;           // the step it happened in
    bool notAnswering = false;  // ended for not answering, rather than crashed
};

// What a server shares with the process that keeps it running: where the
// script is, so that a crash can be told with its step; since when the
// script has been answering a message, so that one caught in a loop can be
// ended; and the trace, so that the next server shows what led up to it.
struct ServerKeeping {
    HostObserver* watcher = nullptr;  // hears of every step
    // Steady-clock milliseconds when the script last began a call or showed
    // it was answering; 0: no call under way.
    std::atomic<int64_t>* answering = nullptr;
    int traceFile = -1;  // the trace lines kept, one JSON object a line
};

// Serves on `listener` (bound to options.port) until SIGINT or SIGTERM, then
// destroys the script. After a crash the script is not loaded until the page
// asks. Prints the address and the studio's warnings unless `announced`,
// then sets it. Returns the exit status.
int serveStudio(const ServeOptions& options, int listener, const ScriptCrash& crash, bool& announced,
                std::ostream& out, std::ostream& err, const ServerKeeping& keeping = {});

// The whole subcommand: the server in a child process, started again with
// the crash shown when the script crashes it. Returns the exit status.
int serveCommand(ServeOptions options);
