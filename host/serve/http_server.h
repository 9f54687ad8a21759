// The HTTP/1.1 server of ulvo-host serve, on Boost.Beast's request parser
// and one Boost.Asio thread. A client that trickles its request, stops
// reading what it is sent, pipelines a burst or holds many sockets costs
// only its own sockets: every connection takes its turn, one request at a
// time, and at a limit the connection that has done least lately gives way
// to the newcomer.
//
// Requests are answered on the server's thread, in the order each
// connection sends them. An event stream is an answer whose body is the
// frames of a PushChannel stream, written as they are published, until
// either side closes.
#pragma once

#include <chrono>
#include <csignal>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/serve/push_channel.h"

struct HttpRequest {
    std::string method;                                        // as sent: "GET", "POST", ...
    std::string target;                                        // as sent, query included
    std::string path;                                          // the target up to its query
    std::string version;                                       // "HTTP/1.1" or "HTTP/1.0"
    std::vector<std::pair<std::string, std::string>> headers;  // names in lower case, values trimmed
    std::string body;                                          // decoded from chunks when sent so
    std::string peer;                                          // the client's address

    // The first header of that (lower-case) name, or the empty text.
    std::string header(std::string_view name) const;
};

struct HttpResponse {
    int status = 200;
    std::string contentType;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    // When set, the answer is an event stream: the head, then its frames.
    std::shared_ptr<PushChannel::Stream> stream;
};

// What one client may hold, and for how long.
struct HttpLimits {
    std::size_t connections = 512;        // open at once, from everyone
    std::size_t connectionsPerPeer = 32;  // open at once, from one address
    std::size_t headSize = 16 * 1024;     // a request's line and headers
    std::size_t bodySize = 64 * 1024;     // a request's body
    // A request must arrive whole within this time of its first byte,
    // however it trickles in.
    std::chrono::milliseconds requestTime{5000};
    // A connection with no request under way is closed after this time.
    std::chrono::milliseconds idleTime{15000};
    // An answer, or a stream's frames, not taken within this time is given up.
    std::chrono::milliseconds writeTime{10000};
    // An event stream with nothing to send says so this often, so that a
    // reader that has gone is noticed.
    std::chrono::milliseconds streamBeat{15000};
};

// A listening TCP socket on `address` (an IPv4 or IPv6 literal, or
// "localhost"), `port` (0: any free one); sets `bound` to the port it got.
// -1 when it cannot be had, with `error` saying why.
int listenOn(const std::string& address, int port, int& bound, std::string& error);

class HttpServer {
public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;

    // Serves on `listener` (from listenOn; left open for whoever serves on
    // it next); `headers` go on every answer. `channel` wakes the server
    // when it has frames for a stream.
    HttpServer(int listener, Handler handler, PushChannel& channel,
               std::vector<std::pair<std::string, std::string>> headers, HttpLimits limits = {});
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Serves until stop(); closes every connection before it returns.
    void run();
    // From any thread: run() returns soon.
    void stop();

    // When the script crashes the server during a request, or the process
    // that keeps it ends it for not answering (with endSignal), the request
    // under way is answered with a 503 that says so before the process goes.
    // Set once, before run(), by the process that will be ended.
    void answerWhenEnded();
    static constexpr int endSignal = SIGUSR2;  // sent before the kill

    struct Impl;  // the connections and their loop (http_server.cpp)

private:
    std::unique_ptr<Impl> impl_;
};

// The reason phrase of an HTTP status.
const char* statusText(int status);
