// What ulvo-host serve answers: the page's own files, the panel files of
// loaded panels, the state, the event stream and the requests that act; and
// the process that keeps a server running when the script crashes it.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <new>
#include <optional>
#include <sstream>
#include <thread>

#include <ifaddrs.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/serve/http_server.h"
#include "host/serve/serve.h"
#include "host/serve/session.h"
#include "platform/os/input_error.h"

#ifdef __linux__
#include <arpa/inet.h>
#include <sys/prctl.h>
#endif

using nlohmann::json;

namespace {

// The page's own files: where ULVO_WEB says, else in share/ulvo/web beside
// the host's bin folder, installed or in the build tree alike.
std::filesystem::path pageFolder() {
    if (const char* folder = std::getenv("ULVO_WEB"); folder && *folder) return folder;
    std::error_code error;  // unknown, the folder is looked for from where the host runs
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return self.parent_path().parent_path() / "share" / "ulvo" / "web";
}

// A studio entry is read back through the profile reader, which keeps this much.
constexpr std::size_t entryTextAllowed = 255;
// Crashes this close together mean the server, not the script, is failing.
constexpr int crashesInARow = 5;
constexpr std::chrono::seconds crashWindow{10};
// A server told to end for not answering is killed when it has not gone this soon.
constexpr std::chrono::milliseconds endGrace{500};

// ---- options

bool loopback(const std::string& address) {
    return address.rfind("127.", 0) == 0 || address == "::1" || address == "localhost";
}

bool anyAddress(const std::string& address) { return address == "0.0.0.0" || address == "::"; }

// An address as it stands in a Host header: IPv6 in brackets.
std::string hostForm(const std::string& address) {
    return address.find(':') == std::string::npos ? address : "[" + address + "]";
}

std::string lowerCase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The names a request may address the server by: the address it listens on
// (every address of this machine, for the any-address), the loopback names
// when it is reachable by them, and the names the operator allowed.
std::vector<std::string> servedNames(const ServeOptions& options) {
    std::vector<std::string> names;
    if (loopback(options.listen) || anyAddress(options.listen)) names = {"127.0.0.1", "localhost", "[::1]"};
    if (!anyAddress(options.listen)) names.push_back(hostForm(options.listen));
    if (anyAddress(options.listen)) {
        ifaddrs* interfaces = nullptr;
        if (getifaddrs(&interfaces) == 0) {
            for (const ifaddrs* at = interfaces; at; at = at->ifa_next) {
                if (!at->ifa_addr) continue;
                char text[INET6_ADDRSTRLEN] = "";
                if (at->ifa_addr->sa_family == AF_INET)
                    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(at->ifa_addr)->sin_addr, text,
                              sizeof text);
                else if (at->ifa_addr->sa_family == AF_INET6)
                    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(at->ifa_addr)->sin6_addr, text,
                              sizeof text);
                if (*text) names.push_back(hostForm(text));
            }
            freeifaddrs(interfaces);
        }
        char host[256] = "";
        if (gethostname(host, sizeof host - 1) == 0 && *host) names.push_back(host);
    }
    for (const auto& name : options.allowHosts) names.push_back(name);
    for (auto& name : names) name = lowerCase(name);
    return names;
}

// ---- answers

class BadRequest : public std::runtime_error {
public:
    BadRequest(int status, const std::string& text) : std::runtime_error(text), status(status) {}
    int status;
};

HttpResponse answer(int status, const json& body) {
    HttpResponse response;
    response.status = status;
    response.headers.emplace_back("Cache-Control", "no-store");
    response.contentType = "application/json";
    response.body = jsonText(body);
    return response;
}

HttpResponse refusal(int status, const std::string& text) { return answer(status, {{"error", text}}); }

// ---- request bodies

// The media type of a Content-Type, without its parameters.
std::string mediaType(const std::string& type) {
    std::string media = lowerCase(type.substr(0, type.find(';')));
    while (!media.empty() && (media.back() == ' ' || media.back() == '\t')) media.pop_back();
    return media;
}

// The body of an acting request: a JSON object with exactly these fields.
json bodyOf(const HttpRequest& request, std::initializer_list<const char*> fields) {
    if (mediaType(request.header("content-type")) != "application/json")
        throw BadRequest(415, "expected a JSON body (Content-Type: application/json)");
    json body;
    try {
        body = json::parse(request.body);
    } catch (const json::exception& error) {
        // Also a number beyond what a double holds: not a parse error, but as unreadable.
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
    const bool inRange =
        value.is_number_unsigned()
            ? value.get<uint64_t>() <= INT32_MAX && static_cast<int64_t>(value.get<uint64_t>()) >= lowest
        : value.is_number_integer() ? value.get<int64_t>() >= lowest && value.get<int64_t>() <= INT32_MAX
                                    : false;
    if (!inRange)
        throw BadRequest(400, std::string("expected a whole number from ") + std::to_string(lowest) + " to " +
                                  std::to_string(INT32_MAX) + " for '" + field + "'");
    return static_cast<int32_t>(value.get<int64_t>());
}

// A device by its name, or by its number.
std::string device(const json& body) {
    const json& value = body.at("device");
    if (value.is_number_integer()) return std::to_string(value.get<int64_t>());
    return text(body, "device");
}

json press(StudioSession& session, const HttpRequest& request) {
    const json body = bodyOf(request, {"panel", "control"});
    return session.press(text(body, "panel"), text(body, "control"));
}

json pick(StudioSession& session, const HttpRequest& request) {
    const json body = bodyOf(request, {"panel", "control", "item"});
    return session.pick(text(body, "panel"), text(body, "control"), number(body, "item", 0));
}

json page(StudioSession& session, const HttpRequest& request) {
    const json body = bodyOf(request, {"panel", "control", "page"});
    return session.turnPage(text(body, "panel"), text(body, "control"), number(body, "page", 1));
}

json route(StudioSession& session, const HttpRequest& request) {
    const json body = bodyOf(request, {"device", "source", "destination"});
    return session.route(device(body), number(body, "source", 0), number(body, "destination", 1));
}

json rename(StudioSession& session, const HttpRequest& request) {
    const json body = bodyOf(request, {"device", "database", "index", "text"});
    const std::string name = text(body, "text");
    if (name.size() > entryTextAllowed)
        throw BadRequest(400, "expected a text of at most " + std::to_string(entryTextAllowed) +
                                  " bytes for 'text', as a studio entry holds");
    return session.rename(device(body), number(body, "database", 0), number(body, "index", 0), name);
}

json clock(StudioSession& session, const HttpRequest& request) {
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
    return json::array();
}

json reload(StudioSession& session, const HttpRequest& request) {
    bodyOf(request, {});
    session.reload();
    return json::array();
}

struct Acting {
    const char* path;
    json (*act)(StudioSession&, const HttpRequest&);  // the routes asked for
};

constexpr Acting actings[] = {
    {"/api/press", press},   {"/api/pick", pick},   {"/api/page", page},     {"/api/route", route},
    {"/api/rename", rename}, {"/api/clock", clock}, {"/api/reload", reload},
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

std::optional<HttpResponse> fileAnswer(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::ostringstream content;
    content << file.rdbuf();
    HttpResponse response;
    response.headers.emplace_back("Cache-Control", "no-cache");
    response.contentType = contentType(path);
    response.body = content.str();
    return response;
}

// ---- the server

class PageServer {
public:
    PageServer(const ServeOptions& options, StudioSession& session)
        : session_(session),
          files_(pageFiles(options.web)),
          names_(servedNames(options)),
          port_(std::to_string(options.port)) {}

    HttpResponse handle(const HttpRequest& request) {
        if (auto refused = screen(request)) return *refused;
        if (request.method == "GET" || request.method == "HEAD") return get(request);
        if (request.method == "POST") return post(request);
        HttpResponse response =
            refusal(405, request.method + " is not served; pages are read with GET, acted on with POST");
        response.headers.emplace_back("Allow", "GET, HEAD, POST");
        return response;
    }

private:
    // A page from elsewhere on the web must not drive the studio nor hold
    // one of its streams: a request names the server by one of its own names
    // (no other site's name resolved to this address), and one that a
    // browser sends to the API from a page must come from the server's own
    // page.
    std::optional<HttpResponse> screen(const HttpRequest& request) const {
        const std::string host = lowerCase(request.header("host"));
        bool named = false;
        for (const auto& name : names_)
            named = named || host == name + ":" + port_ || (port_ == "80" && host == name);
        if (!named)
            return refusal(403, "this server answers only requests addressed to it by its own names (" +
                                    names_.front() + ":" + port_ + "; --allow-host adds one)");
        if (request.path.rfind("/api/", 0) != 0) return std::nullopt;
        const std::string site = request.header("sec-fetch-site");
        const std::string origin = request.header("origin");
        // A browser says where the request came from; other clients say nothing.
        if ((!site.empty() && site != "same-origin" && site != "none") ||
            (!origin.empty() && lowerCase(origin) != "http://" + host))
            return refusal(403, "the API serves only the page's own origin, not " +
                                    (origin.empty() ? site + " requests" : origin));
        return std::nullopt;
    }

    HttpResponse get(const HttpRequest& request) {
        const std::string& path = request.path;
        if (path == "/api/state") return answer(200, session_.state());
        if (path == "/api/events") return events();
        const std::string panels = "/panels/";
        if (path.rfind(panels, 0) == 0) {
            const auto file = session_.panelFile(path.substr(panels.size()));
            if (file)
                if (auto response = fileAnswer(*file)) return *response;
            return refusal(404, "no panel " + path.substr(panels.size()) + " is loaded");
        }
        const auto found = files_.find(path);
        if (found != files_.end())
            if (auto response = fileAnswer(found->second)) return *response;
        if (isActing(path)) {
            HttpResponse response = refusal(405, path + " acts: send it with POST");
            response.headers.emplace_back("Allow", "POST");
            return response;
        }
        return refusal(404, "nothing is served at " + path);
    }

    HttpResponse post(const HttpRequest& request) {
        for (const auto& acting : actings) {
            if (request.path != acting.path) continue;
            try {
                json routes = acting.act(session_, request);
                // The frame that shows what it did: a page waits for it before
                // it takes a key for the panel that is shown.
                return answer(200,
                              {{"ok", true}, {"routes", std::move(routes)}, {"frame", session_.frame()}});
            } catch (const BadRequest& error) {
                return refusal(error.status, error.what());
            } catch (const InputError& error) {
                return refusal(409, error.what());
            }
        }
        if (request.path == "/api/state" || request.path == "/api/events" || files_.count(request.path)) {
            HttpResponse response = refusal(405, request.path + " is read with GET");
            response.headers.emplace_back("Allow", "GET, HEAD");
            return response;
        }
        std::string known;
        for (const auto& acting : actings) known += std::string(known.empty() ? "" : ", ") + acting.path;
        return refusal(404, "no request " + request.path + "; expected one of " + known);
    }

    static bool isActing(const std::string& path) {
        for (const auto& acting : actings)
            if (path == acting.path) return true;
        return false;
    }

    HttpResponse events() {
        auto stream = session_.openStream();
        if (!stream) return refusal(503, "the server is stopping; retrying");
        HttpResponse response;
        response.contentType = "text/event-stream";
        response.headers.emplace_back("Cache-Control", "no-store");
        response.stream = std::move(stream);
        return response;
    }

    StudioSession& session_;
    const std::map<std::string, std::filesystem::path> files_;
    const std::vector<std::string> names_;
    const std::string port_;
};

// Blocks SIGINT and SIGTERM in this thread and those it starts; they are
// taken with sigtimedwait by one thread instead.
sigset_t blockStopSignals() {
    sigset_t stopping;
    sigemptyset(&stopping);
    sigaddset(&stopping, SIGINT);
    sigaddset(&stopping, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopping, nullptr);
    // A page closed in the middle of an answer, or the output's reader gone,
    // is an error on that write, not the end of the server.
    std::signal(SIGPIPE, SIG_IGN);
    return stopping;
}

// Calls `stop` when SIGINT or SIGTERM arrives, until `done`.
std::thread stopOnSignal(const sigset_t& signals, std::atomic<bool>& done, std::function<void()> stop) {
    return std::thread([&signals, &done, stop = std::move(stop)] {
        const timespec beat{0, 200'000'000};
        while (!done)
            if (sigtimedwait(&signals, nullptr, &beat) > 0) stop();
    });
}

// What the server process and the process that keeps it share.
struct Supervision {
    static constexpr std::size_t stepSize = 512;
    std::atomic<bool> announced{false};
    std::atomic<int64_t> answering{0};  // when the script was called, while it has not returned
    char step[stepSize] = "";           // the step the server began last
};

// Notes each step the server begins, where the keeping process can read it
// once the server has crashed.
class StepMark : public HostObserver {
public:
    explicit StepMark(char* step) : step_(step) {}
    void onTrace(const TraceEvent& event) override {
        if (event.kind != TraceKind::step) return;
        const std::string step = event.where.empty() ? event.text : event.where + " (" + event.text + ")";
        const std::size_t size = std::min(step.size(), Supervision::stepSize - 1);
        std::memcpy(step_, step.data(), size);
        step_[size] = '\0';
    }

private:
    char* step_;
};

struct ServerEnd {
    int exitCode = 0;
    std::string signal;         // when it crashed: the signal's name; when ended, why
    bool notAnswering = false;  // ended because the script did not answer in time
};

// Whether the script has gone without answering for longer than the limit.
bool pastAnswerLimit(const ServeOptions& options, const Supervision& supervision) {
    const int64_t since = supervision.answering;
    return options.answerLimit && since &&
           steadyMilliseconds() - since > static_cast<int64_t>(options.answerLimit) * 1000;
}

// Runs one server in a child process and waits for it, passing SIGINT and
// SIGTERM on to it, and ending it when the script has not answered a
// message within the limit: a script caught in a loop holds the server's
// one thread, and nothing short of its process ends it. The keeping
// process has no thread of its own besides: a fork while another thread
// holds a lock (the allocator's) would leave the child waiting on it for ever.
ServerEnd runServer(const ServeOptions& options, int listener, const ScriptCrash& crash,
                    Supervision& supervision, int traceFile, bool& stopRequested) {
    sigset_t waited = blockStopSignals();
    sigaddset(&waited, SIGCHLD);
    pthread_sigmask(SIG_BLOCK, &waited, nullptr);
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
#ifdef __linux__
        // The server goes when the ulvo-host that started it goes.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
#endif
        sigset_t children;
        sigemptyset(&children);
        sigaddset(&children, SIGCHLD);
        pthread_sigmask(SIG_UNBLOCK, &children, nullptr);
        int code = 2;
        try {
            StepMark mark(supervision.step);
            bool announced = supervision.announced;
            code = serveStudio(options, listener, crash, announced, std::cout, std::cerr,
                               {&mark, &supervision.answering, traceFile});
            supervision.announced = announced;
        } catch (const std::exception& error) {
            std::cerr << "ulvo-host: " << error.what() << "\n";
        }
        std::cout.flush();
        std::cerr.flush();
        _exit(code);
    }
    if (child < 0) {
        std::cerr << "ulvo-host: cannot start the server: " << std::strerror(errno) << "\n";
        return {2, {}};
    }
    bool notAnswering = false;
    std::chrono::steady_clock::time_point endedAt{};
    for (;;) {
        const timespec beat{0, 200'000'000};
        const int got = sigtimedwait(&waited, nullptr, &beat);
        // A second request to stop ends the server at once: its script may
        // be past answering, with no limit set.
        if (got == SIGINT || got == SIGTERM) {
            kill(child, stopRequested ? SIGKILL : SIGTERM);
            stopRequested = true;
        }
        // Told first, the server answers the request under way with a 503
        // that says why; killed when it cannot.
        if (!notAnswering && pastAnswerLimit(options, supervision)) {
            notAnswering = true;
            endedAt = std::chrono::steady_clock::now();
            kill(child, HttpServer::endSignal);
        }
        if (notAnswering && std::chrono::steady_clock::now() - endedAt > endGrace) kill(child, SIGKILL);
        int status = 0;
        const pid_t ended = waitpid(child, &status, WNOHANG);
        if (ended != child) continue;
        if (notAnswering)
            return {0, "no answer within " + std::to_string(options.answerLimit) + " s (caught in a loop?)",
                    true};
        if (WIFEXITED(status)) return {WEXITSTATUS(status), {}};
        const int number = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        const char* name = number ? strsignal(number) : nullptr;
        return {0,
                (name ? std::string(name) : "unknown signal") + " (signal " + std::to_string(number) + ")"};
    }
}

}  // namespace

int serveStudio(const ServeOptions& options, int listener, const ScriptCrash& crash, bool& announced,
                std::ostream& out, std::ostream& err, const ServerKeeping& keeping) {
    const sigset_t stopping = blockStopSignals();
    {
        PushChannel channel;
        StudioSession session(options, channel, crash, keeping);
        PageServer pages(options, session);
        HttpServer server(listener, [&](const HttpRequest& request) { return pages.handle(request); },
                          channel,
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

int serveCommand(ServeOptions options) {
    if (options.web.empty()) options.web = pageFolder();
    // A socket for every connection the server bounds itself to, and some to spare.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < 4096) {
        files.rlim_cur = std::min<rlim_t>(4096, files.rlim_max);
        setrlimit(RLIMIT_NOFILE, &files);
    }
    blockStopSignals();
    std::string why;
    int bound = 0;
    const int listener = listenOn(options.listen, options.port, bound, why);
    if (listener < 0) {
        std::cerr << "ulvo-host: cannot serve on " << options.listen << " port " << options.port << ": "
                  << why << "\n";
        return 2;
    }
    options.port = bound;

    void* shared =
        mmap(nullptr, sizeof(Supervision), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) {
        std::cerr << "ulvo-host: cannot start the server: " << std::strerror(errno) << "\n";
        return 2;
    }
    auto* supervision = new (shared) Supervision;
    // The trace, kept where each server in turn finds what the last one saw.
    // Without it a restart shows only the crash.
    const int traceFile = memfd_create("ulvo-serve-trace", MFD_CLOEXEC);

    ScriptCrash crash;
    std::vector<std::chrono::steady_clock::time_point> crashes;
    bool stopRequested = false;
    int status = 0;
    while (!stopRequested) {
        supervision->step[0] = '\0';
        supervision->answering = 0;
        const ServerEnd end = runServer(options, listener, crash, *supervision, traceFile, stopRequested);
        if (end.signal.empty()) {
            status = end.exitCode;
            break;
        }
        if (stopRequested) {
            std::cerr << "ulvo-host: the server was stopped before the script was destroyed: " << end.signal
                      << "\n";
            status = 1;
            break;
        }
        crash = {end.signal, *supervision->step ? traceText(supervision->step) : "its loading",
                 end.notAnswering};
        std::cerr << "ulvo-host: "
                  << (end.notAnswering ? "the script was not answering, and was ended: "
                                       : "the script crashed: ")
                  << crash.signal << " during " << crash.step << "; the page offers to load it again\n";
        const auto now = std::chrono::steady_clock::now();
        crashes.push_back(now);
        crashes.erase(std::remove_if(crashes.begin(), crashes.end(),
                                     [&](const auto& at) { return now - at > crashWindow; }),
                      crashes.end());
        if (crashes.size() >= crashesInARow) {
            std::cerr << "ulvo-host: the server crashed " << crashesInARow << " times within "
                      << crashWindow.count() << " s; giving up\n";
            status = 1;
            break;
        }
    }
    close(listener);
    if (traceFile >= 0) close(traceFile);
    supervision->~Supervision();
    munmap(shared, sizeof(Supervision));
    return status;
}
