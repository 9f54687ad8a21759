// The HTTP/1.1 server of ulvo-host serve: one thread that reads and writes
// every connection without blocking. A client that trickles its request, or
// stops reading what it is sent, holds only its own socket: nobody waits for
// it, and its time and its backlog are bounded.
//
// Requests are answered one at a time, on the server's thread, in the order
// they arrive; a keep-alive connection may send its next request at once. An
// event stream is an answer whose body is the frames of a PushChannel stream,
// written as they are published, until either side closes.
#pragma once

#include <atomic>
#include <chrono>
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
    // An answer the client does not take within this time is given up.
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

    // Serves on `listener` (from listenOn, left open); `headers` go on every
    // answer. `channel` wakes the server when it has frames for a stream.
    HttpServer(int listener, Handler handler, PushChannel& channel,
               std::vector<std::pair<std::string, std::string>> headers, HttpLimits limits = {});
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Serves until stop(); closes every connection before it returns.
    void run();
    // From any thread: run() returns soon.
    void stop();

private:
    struct Connection;

    void wake();
    void accept();
    void receive(Connection& connection);
    void answerWaiting(Connection& connection);
    void send(Connection& connection);
    void keepTime(Connection& connection, std::chrono::steady_clock::time_point now);
    void queueAnswer(Connection& connection, const HttpRequest& request, HttpResponse response);
    void refuse(Connection& connection, int status, const std::string& text);
    std::size_t fromPeer(const std::string& peer) const;
    std::size_t readAhead() const;

    int listener_;
    Handler handler_;
    PushChannel& channel_;
    std::vector<std::pair<std::string, std::string>> headers_;
    HttpLimits limits_;
    int wakeRead_ = -1, wakeWrite_ = -1;
    std::atomic<bool> stopping_{false};
    std::chrono::steady_clock::time_point acceptAgain_{};
    std::vector<std::unique_ptr<Connection>> connections_;
};

// The reason phrase of an HTTP status.
const char* statusText(int status);
