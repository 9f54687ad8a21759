// One server of ulvo-host serve: the session with the script, the routes,
// and the HTTP layer that serves them, until SIGINT or SIGTERM.
#include <atomic>
#include <functional>
#include <thread>

#include "host/serve/http_server.h"
#include "host/serve/routes.h"
#include "host/serve/serve.h"
#include "host/serve/session.h"
#include "host/serve/supervisor.h"

namespace {

// Calls `stop` when SIGINT or SIGTERM arrives, until `done`.
std::thread stopOnSignal(const sigset_t& signals, std::atomic<bool>& done, std::function<void()> stop) {
    return std::thread([&signals, &done, stop = std::move(stop)] {
        const timespec beat{0, 200'000'000};
        while (!done)
            if (sigtimedwait(&signals, nullptr, &beat) > 0) stop();
    });
}

}  // namespace

int serveStudio(const ServeOptions& options, int listener, const ScriptCrash& crash, bool& announced,
                std::ostream& out, std::ostream& err, const ServerKeeping& keeping) {
    const sigset_t stopping = blockStopSignals();
    {
        PushChannel channel;
        StudioSession session(options, channel, crash, keeping);
        PageServer pages(options, session);
        HttpServer server(
            listener, [&](const HttpRequest& request) { return pages.handle(request); }, channel,
            {{"X-Content-Type-Options", "nosniff"},
             // No page of another site may frame the panel: in a
             // frame its requests are its own origin's, and the
             // clicks it is tricked into would act.
             {"Content-Security-Policy", "default-src 'self'; img-src 'self' data:; frame-ancestors 'none'"},
             {"X-Frame-Options", "DENY"},
             {"Referrer-Policy", "no-referrer"}});
        server.answerWhenEnded();
        if (!announced) {
            for (const auto& warning : session.warnings()) err << "ulvo-host: warning: " << warning << "\n";
            if (!loopback(options.listen))
                err << "ulvo-host: warning: serving on " << options.listen
                    << ": anyone who can reach this address can drive the studio and read its trace\n";
            out << "ulvo-host: serving the panels of " << options.library << " at http://"
                << hostForm(options.listen) << ":" << options.port << "/\n"
                << "ulvo-host: stop with Ctrl-C\n"
                << std::flush;
            announced = true;
        }
        std::atomic<bool> done{false};
        std::thread waiter = stopOnSignal(stopping, done, [&] { server.stop(); });
        server.run();
        done = true;
        waiter.join();
        channel.close();
    }  // the session, going, destroys the script
    out << "ulvo-host: stopped\n" << std::flush;
    return 0;
}
