// serve's routes on any request, as a client on the network might send one
// once the HTTP layer has read it: a method and a path, headers, and a body
// that the API reads as JSON, field by field, driving kavrin in a studio of
// its own. Every request gets an answer with a status of the table of
// refusals, or a 200; a JSON answer is JSON; an action that is answered 200
// says so; nothing escapes, nothing crashes.
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "fuzz/fuzz_check.h"
#include "host/serve/push_channel.h"
#include "host/serve/routes.h"
#include "host/serve/session.h"

using fuzz::check;

namespace {

struct Served {
    Served() : session(options(), channel), pages(options(), session) {}

    static const ServeOptions& options() {
        static const ServeOptions serving = [] {
            ServeOptions made;
            made.library = KAVRIN_LIBRARY;
            made.studio = ULVO_SOURCE_DIR "/examples/studio";
            made.panels = ULVO_SOURCE_DIR "/panels";
            made.web = ULVO_SOURCE_DIR "/host/web";
            made.paused = true;
            made.port = 8808;
            return made;
        }();
        return serving;
    }

    PushChannel channel;
    StudioSession session;
    PageServer pages;
};

// The input: "METHOD PATH", the headers one a line ("name: value"), a
// blank line, the body.
HttpRequest requestOf(const std::string& input) {
    HttpRequest request;
    std::size_t at = input.find('\n');
    const std::string line = input.substr(0, at);
    const std::size_t blank = line.find(' ');
    request.method = line.substr(0, blank);
    request.target = blank == std::string::npos ? "/" : line.substr(blank + 1);
    request.path = request.target.substr(0, request.target.find('?'));
    request.version = "HTTP/1.1";
    request.peer = "127.0.0.1";
    while (at != std::string::npos) {
        const std::size_t next = input.find('\n', at + 1);
        const std::string header =
            input.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
        at = next;
        if (header.empty()) break;
        const std::size_t colon = header.find(':');
        if (colon == std::string::npos) continue;
        std::string name = header.substr(0, colon);
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::string value = header.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        request.headers.emplace_back(name, value);
    }
    if (at != std::string::npos) request.body = input.substr(at + 1);
    return request;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static Served* served = new Served;  // one studio for the run, as a server keeps one
    const HttpRequest request = requestOf(std::string(reinterpret_cast<const char*>(data), size));
    const HttpResponse response = served->pages.handle(request);
    static const std::set<int> statuses = {200, 400, 403, 404, 405, 409, 413, 415, 503};
    check(statuses.count(response.status) == 1, "the status is one of the table's");
    if (response.stream) {
        check(response.status == 200, "a stream is served with 200");
        served->channel.leave(response.stream);
        return 0;
    }
    if (response.contentType == "application/json") {
        const auto body = nlohmann::json::parse(response.body, nullptr, false);
        check(!body.is_discarded(), "a JSON answer is JSON");
        if (response.status == 200 && request.method == "POST")
            check(body.value("ok", false) && body.contains("routes"),
                  "an action answered 200 says it was done");
        if (response.status != 200) check(body.contains("error"), "a refusal says why");
    }
    return 0;
}
