/*
 * Decides whether a request may be answered, then hands it to the session, a file or the event
 * stream. PageServer::handle screens first and splits by method; a POST is looked up in the table
 * of acting paths, whose functions read the JSON body and call the session. A fault in the body
 * travels as BadRequest with its status, one the session finds as InputError, and post turns both
 * into JSON refusals. Names, files and port are fixed at construction; the session is held by
 * reference and must outlive the PageServer.
 */
#include "host/serve/routes.h"

#include <algorithm>
#include <cctype>
#include <climits>

#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

#ifdef __linux__
#include <arpa/inet.h>
#endif

#include "host/serve/page_files.h"
#include "host/studio/text.h"
#include "platform/os/input_error.h"

using nlohmann::json;

bool loopback(const std::string& address) {
    return address.rfind("127.", 0) == 0 || address == "::1" || address == "localhost";
}

std::string hostForm(const std::string& address) {
    return address.find(':') == std::string::npos ? address : "[" + address + "]";
}

namespace {

// A studio entry is read back through the profile reader, which keeps this much.
constexpr std::size_t entryTextAllowed = 255;

bool anyAddress(const std::string& address) { return address == "0.0.0.0" || address == "::"; }

// The names a request may address the server by: the address it listens on
// (every address of this machine, for the any-address), the loopback names
// when it is reachable by them, and the names the operator allowed.
std::vector<std::string> servedNames(const ServeOptions& options) {
    // Never ends up empty, which screen relies on when it quotes the first name: the any-address
    // gets the loopback names, any other address is added itself. A name listed twice does no
    // harm, as the list is only searched.
    std::vector<std::string> names;
    if (loopback(options.listen) || anyAddress(options.listen)) names = {"127.0.0.1", "localhost", "[::1]"};
    if (!anyAddress(options.listen)) names.push_back(hostForm(options.listen));
    if (anyAddress(options.listen)) {
        ifaddrs* interfaces = nullptr;
        if (getifaddrs(&interfaces) == 0) {
            for (const ifaddrs* at = interfaces; at; at = at->ifa_next) {
                // An interface may have no address at all.
                if (!at->ifa_addr) continue;
                char text[INET6_ADDRSTRLEN] = "";
                if (at->ifa_addr->sa_family == AF_INET)
                    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(at->ifa_addr)->sin_addr, text,
                              sizeof text);
                else if (at->ifa_addr->sa_family == AF_INET6)
                    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(at->ifa_addr)->sin6_addr, text,
                              sizeof text);
                // Still empty for address families other than IPv4 and IPv6, which are left out.
                if (*text) names.push_back(hostForm(text));
            }
            // The names were copied out above, so the list can go.
            freeifaddrs(interfaces);
        }
        // Zeroed, and gethostname is told one byte less, so that even a name cut short ends in a
        // zero byte.
        char host[256] = "";
        if (gethostname(host, sizeof host - 1) == 0 && *host) names.push_back(host);
    }
    for (const auto& name : options.allowHosts) names.push_back(name);
    // screen lowers the Host header before comparing, so a name with a capital left in it would
    // never match.
    for (auto& name : names) name = lowerCase(name);
    return names;
}

// ---- answers

class BadRequest : public std::runtime_error {
public:
    // The status goes with the text, so that post can answer 415 for a wrong media type and 400
    // for the other faults.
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
    // Without a semicolon, find gives npos and the whole text is kept. "Application/JSON ;
    // charset=utf-8" becomes "application/json " here, and the loop below takes off the blank.
    std::string media = lowerCase(type.substr(0, type.find(';')));
    while (!media.empty() && (media.back() == ' ' || media.back() == '\t')) media.pop_back();
    return media;
}

// The body of an acting request: a JSON object with exactly these fields.
json bodyOf(const HttpRequest& request, std::initializer_list<const char*> fields) {
    // A plain HTML form cannot send this media type.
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
    // The loop above found every expected field; this one refuses extra ones, so a misspelt name
    // is reported rather than ignored.
    for (const auto& item : body.items()) {
        const std::string& key = item.key();
        if (std::find_if(fields.begin(), fields.end(), [&](const char* field) { return key == field; }) ==
            fields.end())
            throw BadRequest(400, "unknown field '" + key + "'");
    }
    return body;
}

// The field must be one that bodyOf was asked for: at() throws the JSON library's own exception
// for a missing one, and post does not catch that.
std::string text(const json& body, const char* field) {
    const json& value = body.at(field);
    if (!value.is_string()) throw BadRequest(400, std::string("expected a text for '") + field + "'");
    return value.get<std::string>();
}

int32_t number(const json& body, const char* field, int64_t lowest) {
    const json& value = body.at(field);
    // Unsigned values are tested first and against INT32_MAX before the cast: 18446744073709551615
    // read as int64_t would turn into -1. A value written as 1.0 is a floating-point number to the
    // parser and is refused.
    const bool inRange =
        value.is_number_unsigned()
            ? value.get<uint64_t>() <= INT32_MAX && static_cast<int64_t>(value.get<uint64_t>()) >= lowest
        : value.is_number_integer() ? value.get<int64_t>() >= lowest && value.get<int64_t>() <= INT32_MAX
                                    : false;
    if (!inRange)
        throw BadRequest(400, std::string("expected a whole number from ") + std::to_string(lowest) + " to " +
                                  std::to_string(INT32_MAX) + " for '" + field + "'");
    // The range check makes the narrowing exact; without it 4294967297 would arrive as 1.
    return static_cast<int32_t>(value.get<int64_t>());
}

// A device by its name, or by its number.
std::string device(const json& body) {
    // 3 and "3" both reach the session as the text 3. A fraction such as 1.5 falls through to
    // text() and is refused with 400.
    const json& value = body.at("device");
    if (value.is_number_integer()) return std::to_string(value.get<int64_t>());
    return text(body, "device");
}

json press(StudioSession& session, const HttpRequest& request) {
    const json body = bodyOf(request, {"panel", "control"});
    return session.press(text(body, "panel"), text(body, "control"));
}

// Items count from 0, while the pages of turnPage count from 1.
json pick(StudioSession& session, const HttpRequest& request) {
    const json body = bodyOf(request, {"panel", "control", "item"});
    return session.pick(text(body, "panel"), text(body, "control"), number(body, "item", 0));
}

json page(StudioSession& session, const HttpRequest& request) {
    const json body = bodyOf(request, {"panel", "control", "page"});
    return session.turnPage(text(body, "panel"), text(body, "control"), number(body, "page", 1));
}

// Source 0 is accepted, but destinations start at 1. Only the lower bounds are checked here.
json route(StudioSession& session, const HttpRequest& request) {
    const json body = bodyOf(request, {"device", "source", "destination"});
    return session.route(device(body), number(body, "source", 0), number(body, "destination", 1));
}

json rename(StudioSession& session, const HttpRequest& request) {
    const json body = bodyOf(request, {"device", "database", "index", "text"});
    const std::string name = text(body, "text");
    // size() counts bytes, not letters: 255 ASCII letters fit, but only 127 letters that take two
    // bytes each in UTF-8.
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
    // The clock calls give nothing to report; post adds its common fields to this empty object.
    return json::object();
}

json reload(StudioSession& session, const HttpRequest& request) {
    // Called only for its checks: the body must still be {}, as an empty one does not parse and
    // gets 400.
    bodyOf(request, {});
    session.reload();
    return json::object();
}

struct Acting {
    const char* path;
    json (*act)(StudioSession&, const HttpRequest&);  // what the studio did: the session's answer
};

// One row is enough to serve a new acting path: post dispatches by this table and lists it in its
// 404, and isActing uses it for the 405 to a GET. Paths must match exactly.
constexpr Acting actings[] = {
    {"/api/press", press},   {"/api/pick", pick},   {"/api/page", page},     {"/api/route", route},
    {"/api/rename", rename}, {"/api/clock", clock}, {"/api/reload", reload},
};

}  // namespace

// Throws InputError when the web folder has no index.html. options.port must already be the real
// port, not 0, since screen expects it in the Host header.
PageServer::PageServer(const ServeOptions& options, StudioSession& session)
    : session_(session),
      files_(pageFiles(options.web)),
      names_(servedNames(options)),
      port_(std::to_string(options.port)) {}

HttpResponse PageServer::handle(const HttpRequest& request) {
    // Before the method is looked at, so that a request under a foreign name reaches neither a
    // file nor the session.
    if (auto refused = screen(request)) return *refused;
    if (request.method == "GET" || request.method == "HEAD") return get(request);
    if (request.method == "POST") return post(request);
    HttpResponse response =
        refusal(405, request.method + " is not served; pages are read with GET, acted on with POST");
    response.headers.emplace_back("Allow", "GET, HEAD, POST");
    return response;
}

std::optional<HttpResponse> PageServer::screen(const HttpRequest& request) const {
    const std::string host = lowerCase(request.header("host"));
    bool named = false;
    // Browsers leave out the default port, so a bare name counts only on port 80. On 8808,
    // localhost:8808 passes and localhost does not.
    for (const auto& name : names_)
        named = named || host == name + ":" + port_ || (port_ == "80" && host == name);
    if (!named)
        return refusal(403, "this server answers only requests addressed to it by its own names (" +
                                names_.front() + ":" + port_ + "; --allow-host adds one)");
    // Page and panel files need only the right name; the origin checks below are for the API.
    if (request.path.rfind("/api/", 0) != 0) return std::nullopt;
    // "none" is what a browser sends when the user opened the address directly, so it passes.
    const std::string site = request.header("sec-fetch-site");
    const std::string origin = request.header("origin");
    // A browser says where the request came from; other clients say nothing.
    if ((!site.empty() && site != "same-origin" && site != "none") ||
        (!origin.empty() && lowerCase(origin) != "http://" + host))
        return refusal(403, "the API serves only the page's own origin, not " +
                                (origin.empty() ? site + " requests" : origin));
    return std::nullopt;
}

HttpResponse PageServer::get(const HttpRequest& request) {
    const std::string& path = request.path;
    if (path == "/api/state") return answer(200, session_.state());
    if (path == "/api/events") return events();
    const std::string panels = "/panels/";
    if (path.rfind(panels, 0) == 0) {
        // The rest of the path goes to the session as a name; no file path is put together from it
        // here.
        const auto file = session_.panelFile(path.substr(panels.size()));
        if (file)
            if (auto response = fileAnswer(*file)) return *response;
        // Also the answer when the panel is known but its file cannot be read.
        return refusal(404, "no panel " + path.substr(panels.size()) + " is loaded");
    }
    // Looked up as a whole key and never joined to the folder, so a path with ".." in it finds
    // nothing.
    const auto found = files_.find(path);
    if (found != files_.end())
        if (auto response = fileAnswer(found->second)) return *response;
    // Cannot hide a page file: the keys of files_ hold a single slash, the acting paths two.
    if (isActing(path)) {
        HttpResponse response = refusal(405, path + " acts: send it with POST");
        response.headers.emplace_back("Allow", "POST");
        return response;
    }
    return refusal(404, "nothing is served at " + path);
}

HttpResponse PageServer::post(const HttpRequest& request) {
    for (const auto& acting : actings) {
        if (request.path != acting.path) continue;
        try {
            // Runs the action before anything is added, so a refusal leaves through the catches
            // with no half-built answer.
            json done = acting.act(session_, request);
            done["ok"] = true;
            // Gives the page a list to read even when the action reported no routes.
            if (!done.contains("routes")) done["routes"] = json::array();
            // The frame that shows what it did: a page waits for it before
            // it takes a key for the panel that is shown.
            done["frame"] = session_.frame();
            return answer(200, done);
        } catch (const BadRequest& error) {
            return refusal(error.status, error.what());
        } catch (const InputError& error) {
            // The body was well formed, but the session turned the request down: 409 rather than
            // 400.
            return refusal(409, error.what());
        }
    }
    // The path exists but is only read, so the answer is 405 with the methods that work, not 404.
    if (request.path == "/api/state" || request.path == "/api/events" || files_.count(request.path)) {
        HttpResponse response = refusal(405, request.path + " is read with GET");
        response.headers.emplace_back("Allow", "GET, HEAD");
        return response;
    }
    std::string known;
    for (const auto& acting : actings) known += std::string(known.empty() ? "" : ", ") + acting.path;
    return refusal(404, "no request " + request.path + "; expected one of " + known);
}

// Lets get tell a path that exists but needs POST from one that is not served.
bool PageServer::isActing(const std::string& path) {
    for (const auto& acting : actings)
        if (path == acting.path) return true;
    return false;
}

HttpResponse PageServer::events() {
    auto stream = session_.openStream();
    // Without a stream the answer is an ordinary JSON refusal, not an event stream.
    if (!stream) return refusal(503, "the server is stopping; retrying");
    HttpResponse response;
    // A browser's EventSource accepts no other type.
    response.contentType = "text/event-stream";
    response.headers.emplace_back("Cache-Control", "no-store");
    // No body is set: the answer carries the stream itself, whose frames are still to come.
    response.stream = std::move(stream);
    return response;
}
