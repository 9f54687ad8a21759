// The routes of ulvo-host serve: who may ask (the names the server is
// reached by, the origin a browser says), and what each path answers: the
// page's own files, the panel files of loaded panels, the state, the event
// stream, and the requests that act, their JSON bodies read field by field.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/serve/http_server.h"
#include "host/serve/serve.h"
#include "host/serve/session.h"

class PageServer {
public:
    PageServer(const ServeOptions& options, StudioSession& session);

    // The answer to any request; never throws for what a request carries.
    HttpResponse handle(const HttpRequest& request);

private:
    // A page from elsewhere on the web must not drive the studio nor hold
    // one of its streams: a request names the server by one of its own names
    // (no other site's name resolved to this address), and one that a
    // browser sends to the API from a page must come from the server's own
    // page.
    std::optional<HttpResponse> screen(const HttpRequest& request) const;
    HttpResponse get(const HttpRequest& request);
    HttpResponse post(const HttpRequest& request);
    HttpResponse events();
    static bool isActing(const std::string& path);

    StudioSession& session_;
    const std::map<std::string, std::filesystem::path> files_;
    const std::vector<std::string> names_;
    const std::string port_;
};

// Whether `address` is one of this machine's loopback addresses.
bool loopback(const std::string& address);
// An address as it stands in a Host header: IPv6 in brackets.
std::string hostForm(const std::string& address);
