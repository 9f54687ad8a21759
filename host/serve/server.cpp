// The HTTP side of ulvo-host serve: the page's own files, the panel files of
// loaded panels, the state, the event stream and the requests that act.
#include <httplib.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <thread>

#include "host/child_process.h"
#include "host/input_error.h"
#include "host/serve/serve.h"
#include "host/serve/session.h"

#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <pthread.h>

using nlohmann::json;

namespace {

constexpr const char* pageFolder = ULVO_WEB_FOLDER;

constexpr std::size_t bodyAllowed = 64 * 1024;
constexpr std::size_t serverThreads = PushChannel::streamsAllowed + 8;
constexpr std::chrono::milliseconds keepAlive{15000};

// ---- options

bool loopback(const std::string& address) {
    return address.rfind("127.", 0) == 0 || address == "::1" || address == "localhost";
}

// ---- answers

class BadRequest : public std::runtime_error {
public:
    BadRequest(int status, const std::string& text) : std::runtime_error(text), status(status) {}
    int status;
};

void answer(httplib::Response& response, int status, const json& body) {
    response.status = status;
    response.set_header("Cache-Control", "no-store");
    response.set_content(jsonText(body), "application/json");
}

void refuse(httplib::Response& response, int status, const std::string& text) {
    answer(response, status, {{"error", text}});
}

// ---- request bodies

// The body of an acting request: a JSON object with exactly these fields.
json bodyOf(const httplib::Request& request, std::initializer_list<const char*> fields) {
    // The server's own limit holds for bodies of a stated length; a chunked
    // body is only measured once it is read.
    if (request.body.size() > bodyAllowed) throw BadRequest(413, "the request is too large");
    const std::string type = request.get_header_value("Content-Type");
    if (type.rfind("application/json", 0) != 0)
        throw BadRequest(415, "expected a JSON body (Content-Type: application/json)");
    json body;
    try {
        body = json::parse(request.body);
    } catch (const json::parse_error& error) {
        throw BadRequest(400, std::string("the body is not JSON: ") + error.what());
    }
    if (!body.is_object()) throw BadRequest(400, "expected a JSON object");
    for (const char* field : fields)
        if (!body.contains(field)) throw BadRequest(400, std::string("expected the field '") + field + "'");
    for (const auto& item : body.items()) {
        const std::string& key = item.key();
        if (std::find_if(fields.begin(), fields.end(), [&](const char* field) { return key == field; }) ==
            fields.end())
            throw BadRequest(400, "unknown field '" + key + "'");
    }
    return body;
}

std::string text(const json& body, const char* field) {
    const json& value = body.at(field);
    if (!value.is_string()) throw BadRequest(400, std::string("expected a text for '") + field + "'");
    return value.get<std::string>();
}

int32_t number(const json& body, const char* field, int64_t lowest) {
    const json& value = body.at(field);
    if (!value.is_number_integer() || value.get<int64_t>() < lowest || value.get<int64_t>() > INT32_MAX)
        throw BadRequest(400, std::string("expected a whole number of at least ") + std::to_string(lowest) +
                                  " for '" + field + "'");
    return static_cast<int32_t>(value.get<int64_t>());
}

// A device by its name, or by its number.
std::string device(const json& body) {
    const json& value = body.at("device");
    if (value.is_number_integer()) return std::to_string(value.get<int64_t>());
    return text(body, "device");
}

void press(StudioSession& session, const httplib::Request& request) {
    const json body = bodyOf(request, {"panel", "control"});
    session.press(text(body, "panel"), text(body, "control"));
}

void pick(StudioSession& session, const httplib::Request& request) {
    const json body = bodyOf(request, {"panel", "control", "item"});
    session.pick(text(body, "panel"), text(body, "control"), number(body, "item", 0));
}

void page(StudioSession& session, const httplib::Request& request) {
    const json body = bodyOf(request, {"panel", "control", "page"});
    session.turnPage(text(body, "panel"), text(body, "control"), number(body, "page", 1));
}

void route(StudioSession& session, const httplib::Request& request) {
    const json body = bodyOf(request, {"device", "source", "destination"});
    session.route(device(body), number(body, "source", 0), number(body, "destination", 1));
}

void rename(StudioSession& session, const httplib::Request& request) {
    const json body = bodyOf(request, {"device", "database", "index", "text"});
    session.rename(device(body), number(body, "database", 0), number(body, "index", 0), text(body, "text"));
}

void clock(StudioSession& session, const httplib::Request& request) {
    const json body = bodyOf(request, {"action"});
    const std::string action = text(body, "action");
    if (action == "run")
        session.runClock();
    else if (action == "pause")
        session.pauseClock();
    else if (action == "step")
        session.stepClock();
    else
        throw BadRequest(400, "expected the action run, pause or step, found '" + action + "'");
}

struct Acting {
    const char* path;
    void (*act)(StudioSession&, const httplib::Request&);
};

constexpr Acting actings[] = {
    {"/api/press", press}, {"/api/pick", pick},     {"/api/page", page},
    {"/api/route", route}, {"/api/rename", rename}, {"/api/clock", clock},
};

// ---- files

// The page's own files, found once at start: nothing else under the page's
// folder, and nothing outside it, is ever served.
std::map<std::string, std::filesystem::path> pageFiles(const std::filesystem::path& folder) {
    std::map<std::string, std::filesystem::path> files;
    std::error_code error;
    for (const auto& item : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = item.path().filename().string();
        if (item.is_regular_file(error) && !name.empty() && name[0] != '.') files["/" + name] = item.path();
    }
    if (!files.count("/index.html"))
        throw InputError(folder.string(), "expected the page's files (index.html) in this folder");
    files["/"] = files["/index.html"];
    return files;
}

const char* contentType(const std::filesystem::path& path) {
    const std::string extension = path.extension().string();
    if (extension == ".html") return "text/html; charset=utf-8";
    if (extension == ".js") return "text/javascript; charset=utf-8";
    if (extension == ".css") return "text/css; charset=utf-8";
    if (extension == ".svg") return "image/svg+xml";
    if (extension == ".png") return "image/png";
    if (extension == ".ulvo_ui") return "application/xml; charset=utf-8";
    return "application/octet-stream";
}

bool sendFile(httplib::Response& response, const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    std::ostringstream content;
    content << file.rdbuf();
    response.status = 200;
    response.set_header("Cache-Control", "no-cache");
    response.set_content(content.str(), contentType(path));
    return true;
}

// ---- the server

class PageServer {
public:
    PageServer(const ServeOptions& options, StudioSession& session, PushChannel& channel)
        : options_(options), session_(session), channel_(channel), files_(pageFiles(options.web)) {
        server_.new_task_queue = [] { return new httplib::ThreadPool(serverThreads); };
        server_.set_payload_max_length(bodyAllowed);
        server_.set_default_headers({{"X-Content-Type-Options", "nosniff"},
                                     {"Content-Security-Policy", "default-src 'self'; img-src 'self' data:"},
                                     {"Referrer-Policy", "no-referrer"}});
        server_.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
            return screen(request, response) ? httplib::Server::HandlerResponse::Unhandled
                                             : httplib::Server::HandlerResponse::Handled;
        });
        server_.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            get(request, response);
        });
        server_.Post(".*", [this](const httplib::Request& request, httplib::Response& response) {
            post(request, response);
        });
        const auto notAllowed = [](const httplib::Request& request, httplib::Response& response) {
            response.set_header("Allow", "GET, POST");
            refuse(response, 405,
                   request.method + " is not served; pages are read with GET, acted on with POST");
        };
        server_.Put(".*", notAllowed);
        server_.Patch(".*", notAllowed);
        server_.Delete(".*", notAllowed);
        server_.Options(".*", notAllowed);
        server_.set_error_handler([](const httplib::Request&, httplib::Response& response) {
            if (response.body.empty())
                refuse(response, response.status,
                       response.status == 413 ? "the request is too large" : "the request cannot be read");
        });
        server_.set_exception_handler(
            [](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
                refuse(response, 500, "the server failed on this request");
            });
    }

    // Binds; the port bound, or -1.
    int bind() {
        if (options_.port == 0) return server_.bind_to_any_port(options_.listen);
        return server_.bind_to_port(options_.listen, options_.port) ? options_.port : -1;
    }
    void setPort(int port) { port_ = port; }
    bool listen() { return server_.listen_after_bind(); }
    void stop() {
        channel_.close();
        server_.stop();
    }

private:
    // A page from elsewhere on the web must not drive a studio served on this
    // machine only: requests have to name the server by its loopback address.
    bool screen(const httplib::Request& request, httplib::Response& response) const {
        if (!loopback(options_.listen)) return true;
        const std::string host = request.get_header_value("Host");
        const std::string port = ":" + std::to_string(port_);
        for (const char* name : {"127.0.0.1", "localhost", "[::1]"})
            if (host == name + port || host == options_.listen + port) return true;
        refuse(response, 403, "this server answers only requests addressed to " + options_.listen + port);
        return false;
    }

    void get(const httplib::Request& request, httplib::Response& response) {
        const std::string& path = request.path;
        if (path == "/api/state") return answer(response, 200, session_.state());
        if (path == "/api/events") return events(response);
        const std::string panels = "/panels/";
        if (path.rfind(panels, 0) == 0) {
            const auto file = session_.panelFile(path.substr(panels.size()));
            if (file && sendFile(response, *file)) return;
            return refuse(response, 404, "no panel " + path.substr(panels.size()) + " is loaded");
        }
        const auto found = files_.find(path);
        if (found != files_.end() && sendFile(response, found->second)) return;
        if (isActing(path)) {
            response.set_header("Allow", "POST");
            return refuse(response, 405, path + " acts: send it with POST");
        }
        refuse(response, 404, "nothing is served at " + path);
    }

    void post(const httplib::Request& request, httplib::Response& response) {
        for (const auto& acting : actings) {
            if (request.path != acting.path) continue;
            try {
                acting.act(session_, request);
                return answer(response, 200, {{"ok", true}});
            } catch (const BadRequest& error) {
                return refuse(response, error.status, error.what());
            } catch (const InputError& error) {
                return refuse(response, 409, error.what());
            }
        }
        if (request.path == "/api/state" || request.path == "/api/events" || files_.count(request.path)) {
            response.set_header("Allow", "GET");
            return refuse(response, 405, request.path + " is read with GET");
        }
        refuse(response, 404,
               "no request " + request.path +
                   "; expected one of /api/press, /api/pick, "
                   "/api/page, /api/route, /api/rename, /api/clock");
    }

    static bool isActing(const std::string& path) {
        for (const auto& acting : actings)
            if (path == acting.path) return true;
        return false;
    }

    void events(httplib::Response& response) {
        auto stream = session_.openStream();
        if (!stream) return refuse(response, 503, "too many pages are open");
        response.set_header("Cache-Control", "no-store");
        response.set_chunked_content_provider(
            "text/event-stream",
            [this, stream](std::size_t, httplib::DataSink& sink) {
                std::string frames;
                if (!channel_.next(*stream, frames, keepAlive)) {
                    sink.done();
                    return true;
                }
                if (frames.empty()) frames = ": still here\n\n";
                return sink.write(frames.data(), frames.size());
            },
            [this, stream](bool) { channel_.leave(stream); });
    }

    const ServeOptions& options_;
    StudioSession& session_;
    PushChannel& channel_;
    const std::map<std::string, std::filesystem::path> files_;
    httplib::Server server_;
    int port_ = 0;
};

}  // namespace

int serveStudio(const ServeOptions& options, std::ostream& out, std::ostream& err, HostObserver* watcher) {
    // SIGINT and SIGTERM are taken by one thread that stops the server; the
    // others, started below, inherit the mask.
    sigset_t stopping;
    sigemptyset(&stopping);
    sigaddset(&stopping, SIGINT);
    sigaddset(&stopping, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopping, nullptr);
    // A page closed in the middle of an answer, or the output's reader gone,
    // is an error on that write, not the end of the server.
    std::signal(SIGPIPE, SIG_IGN);

    PushChannel channel;
    StudioSession session(options, channel);
    if (watcher) session.watch(watcher);
    PageServer server(options, session, channel);
    const int port = server.bind();
    if (port < 0) {
        err << "ulvo-host: cannot serve on " << options.listen << " port " << options.port << "\n";
        return 2;
    }
    server.setPort(port);
    if (!loopback(options.listen))
        err << "ulvo-host: warning: serving on " << options.listen
            << ": anyone who can reach this address can drive the studio and read its trace\n";
    const std::string shown =
        options.listen.find(':') == std::string::npos ? options.listen : "[" + options.listen + "]";
    out << "ulvo-host: serving the panels of " << options.library << " at http://" << shown << ":" << port
        << "/\n"
        << "ulvo-host: stop with Ctrl-C\n"
        << std::flush;

    std::atomic<bool> done{false};
    std::thread waiter([&] {
        const timespec beat{0, 200'000'000};
        while (!done) {
            if (sigtimedwait(&stopping, nullptr, &beat) > 0) {
                server.stop();
                return;
            }
        }
    });
    const bool listened = server.listen();
    done = true;
    waiter.join();
    channel.close();
    if (!listened) {
        err << "ulvo-host: the server stopped listening on " << options.listen << " port " << port << "\n";
        return 2;
    }
    out << "ulvo-host: stopped\n" << std::flush;
    return 0;
}

int serveCommand(ServeOptions options) {
    try {
        if (options.web.empty()) options.web = pageFolder;
        ChildProcess child;
        const ChildOutcome outcome = child.run(
            [&](std::ostream& out) -> int {
#ifdef __linux__
                // The server goes when the ulvo-host that started it goes.
                prctl(PR_SET_PDEATHSIG, SIGTERM);
#endif
                try {
                    return serveStudio(options, out, std::cerr, &child);
                } catch (const InputError& error) {
                    std::cerr << "ulvo-host: " << error.what() << "\n";
                    return 2;
                }
            },
            std::cout);
        if (outcome.crashed) {
            std::cerr << "ulvo-host: the script crashed: " << outcome.signal << " during "
                      << (outcome.where.empty() ? "its loading" : outcome.where) << "\n";
            return 1;
        }
        return outcome.exitCode;
    } catch (const InputError& error) {
        std::cerr << "ulvo-host: " << error.what() << "\n";
        return 2;
    }
}
