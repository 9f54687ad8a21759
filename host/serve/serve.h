// ulvo-host serve: the panels in a browser. The simulated studio runs the
// script with a real-time clock; a page draws the switcher strip and the
// shown sub-panel from the panel files, sends the operator's clicks as the
// events the host would send, and follows every command the script sends
// through a push channel (server-sent events).
//
//   StudioSession  the host, its clock and the state the page draws (session.h)
//   PushChannel    the event streams to the pages (push_channel.h)
//   serveStudio    the HTTP server: the page's files, the panel files, the requests (server.cpp)
#pragma once

#include <filesystem>
#include <iosfwd>
#include <string>

#include "host/studio_options.h"

class HostObserver;

struct ServeOptions : StudioOptions {
    std::string library;               // the script library to load
    std::filesystem::path web;         // the page's own files; empty: the host's own page
    std::string listen = "127.0.0.1";  // the address served on
    int port = 8808;                   // 0: any free port
    bool paused = false;               // start with the clock stopped
};

// Loads the script and serves until interrupted (SIGINT, SIGTERM). Prints the
// address on `out` once it listens; `watcher`, when given, hears of every
// step (the crash reporter). Returns the exit status.
int serveStudio(const ServeOptions& options, std::ostream& out, std::ostream& err,
                HostObserver* watcher = nullptr);

// The whole subcommand: runs the server in a child process so that a
// crashing script is reported, not fatal.
int serveCommand(ServeOptions options);
