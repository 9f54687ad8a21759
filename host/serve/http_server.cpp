/*
 * Serves HTTP on one thread around a poll() loop, moving bytes between non-blocking sockets and
 * two buffers per connection. In a round of run(), receive() fills `in`, answerWaiting() parses it
 * and calls the handler, queueAnswer() or refuse() fills `out`, and send() writes it; keepTime()
 * then applies the deadlines. Stream frames come through the PushChannel, whose ready callback
 * writes to a pipe so that poll() returns. A connection that is to end is marked with peerGone,
 * and run() closes it at the end of the round.
 */
#include "host/serve/http_server.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t readChunk = 16 * 1024;
constexpr std::size_t streamChunk = 64 * 1024;  // frames handed to a stream's socket at a time

std::string lowerCase(std::string text) {
    // tolower is undefined for negative values other than EOF, which a plain char above 0x7f may
    // be, hence the cast.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return std::string(text);
}

// A method or header name: the token characters of HTTP.
bool isToken(std::string_view text) {
    if (text.empty()) return false;
    // Blanks and control characters are tested first: strchr also finds the terminating zero of
    // its list, and the order keeps a zero byte from getting that far.
    for (const unsigned char c : text)
        if (c <= ' ' || c >= 0x7f || std::strchr("\"(),/:;<=>?@[\\]{}", c)) return false;
    return true;
}

void closeQuietly(int descriptor) {
    if (descriptor >= 0) ::close(descriptor);
}

void nonBlocking(int descriptor) {
    fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) | O_NONBLOCK);
    // Programs started by this process do not inherit the descriptor.
    fcntl(descriptor, F_SETFD, FD_CLOEXEC);
}

std::string peerOf(const sockaddr_storage& address) {
    // Large enough for either family's text. The port is left out, so that connections from one
    // address compare equal in fromPeer().
    char text[INET6_ADDRSTRLEN] = "";
    if (address.ss_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(address).sin_addr, text, sizeof text);
    else if (address.ss_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr, text, sizeof text);
    return text;
}

// ---- reading a request

enum class Reading { incomplete, complete, refused };

// What a parse of the buffer came to. A default-made one says incomplete, so `return {}` in the
// readers means: keep the bytes and try again when more arrive.
struct ReadOutcome {
    Reading reading = Reading::incomplete;
    int status = 0;  // when refused
    std::string text;
    std::size_t used = 0;  // bytes of the buffer the request took, when complete
};

ReadOutcome refusal(int status, std::string text) { return {Reading::refused, status, std::move(text), 0}; }

// A chunked body from `at`: complete (with `used` set past its end),
// incomplete, or refused when malformed or larger than `most`.
ReadOutcome readChunks(const std::string& in, std::size_t at, std::size_t most, std::string& body) {
    // Each attempt decodes from the first chunk again, so what an earlier one left must go. For
    // "5\r\nhello\r\n0\r\n\r\n" at 0, the data is at 3 to 7, the last size line at 10, and `used`
    // becomes 15.
    body.clear();
    for (;;) {
        const std::size_t end = in.find("\r\n", at);
        // A size line still under way may hold up to 32 bytes, extensions included; past that it
        // is refused instead of waited for.
        if (end == std::string::npos)
            return in.size() - at > 32 ? refusal(400, "a chunk's size line is too long") : ReadOutcome{};
        std::string_view line(in.data() + at, end - at);
        line = line.substr(0, line.find(';'));
        std::size_t size = 0;
        // Eight hex digits reach at most 0xffffffff, so the arithmetic below cannot overflow a
        // 64-bit size.
        if (line.empty() || line.size() > 8) return refusal(400, "a chunk's size cannot be read");
        for (const char c : line) {
            if (!std::isxdigit(static_cast<unsigned char>(c)))
                return refusal(400, "a chunk's size cannot be read");
            // For "1a": 0 * 16 + 1 = 1, then 1 * 16 + 10 = 26 bytes.
            size = size * 16 +
                   static_cast<std::size_t>(std::isdigit(static_cast<unsigned char>(c))
                                                ? c - '0'
                                                : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
        }
        // Checked on the announced size, so an oversized chunk is refused before it has arrived.
        if (body.size() + size > most) return refusal(413, "the request is too large");
        at = end + 2;
        if (size == 0) {
            // No trailers are read: the body ends at the blank line.
            if (in.size() < at + 2) return {};
            if (in.compare(at, 2, "\r\n") != 0)
                return refusal(400, "trailers after a chunked body are not read");
            return {Reading::complete, 0, {}, at + 2};
        }
        // The chunk and the line end after it must both be there before either is used.
        if (in.size() < at + size + 2) return {};
        body.append(in, at, size);
        if (in.compare(at + size, 2, "\r\n") != 0)
            return refusal(400, "a chunk does not end where its size says");
        at += size + 2;
    }
}

// The request at the start of `in`, when it has all arrived.
ReadOutcome readRequest(const std::string& in, const HttpLimits& limits, HttpRequest& request) {
    const std::size_t headEnd = in.find("\r\n\r\n");
    if (headEnd == std::string::npos)
        return in.size() > limits.headSize ? refusal(431, "the request's head is too large") : ReadOutcome{};
    if (headEnd > limits.headSize) return refusal(431, "the request's head is too large");
    std::size_t lineEnd = in.find("\r\n");
    const std::string line = in.substr(0, lineEnd);
    const std::size_t firstBlank = line.find(' ');
    const std::size_t lastBlank = line.rfind(' ');
    // Two different blanks are needed. In "GET /a?b=1 HTTP/1.1" they are at 3 and 10, which gives
    // the target "/a?b=1" and, further down, the path "/a".
    if (firstBlank == std::string::npos || firstBlank == lastBlank)
        return refusal(400, "the request line cannot be read");
    request = {};
    request.method = line.substr(0, firstBlank);
    request.target = line.substr(firstBlank + 1, lastBlank - firstBlank - 1);
    request.version = line.substr(lastBlank + 1);
    if (!isToken(request.method) || request.target.empty() || request.target.find(' ') != std::string::npos)
        return refusal(400, "the request line cannot be read");
    if (request.version != "HTTP/1.1" && request.version != "HTTP/1.0")
        return refusal(505, "only HTTP/1.1 is served");
    request.path = request.target.substr(0, request.target.find('?'));
    // headEnd is where the last header's line end begins, so that header starts before headEnd +
    // 2. With no headers, `at` equals headEnd + 2 at once and the loop does not run.
    for (std::size_t at = lineEnd + 2; at < headEnd + 2; at = lineEnd + 2) {
        lineEnd = in.find("\r\n", at);
        const std::string header = in.substr(at, lineEnd - at);
        const std::size_t colon = header.find(':');
        // The name must reach right up to the colon: "Host : x" and a continuation line that
        // starts with a blank both fail the token test.
        if (colon == std::string::npos || !isToken(std::string_view(header).substr(0, colon)))
            return refusal(400, "a header cannot be read");
        request.headers.emplace_back(lowerCase(header.substr(0, colon)), trimmed(header.substr(colon + 1)));
    }
    const std::size_t bodyAt = headEnd + 4;
    const std::string encoding = lowerCase(request.header("transfer-encoding"));
    const std::string length = request.header("content-length");
    if (!encoding.empty()) {
        // Two ways of measuring the body could disagree about where the next request begins.
        if (!length.empty()) return refusal(400, "a request cannot have both a length and chunks");
        if (encoding != "chunked") return refusal(501, "only chunked bodies are read");
        return readChunks(in, bodyAt, limits.bodySize, request.body);
    }
    std::size_t size = 0;
    if (!length.empty()) {
        // Eighteen digits fit in 64 bits, so stoull cannot overflow.
        if (length.size() > 18 || !std::all_of(length.begin(), length.end(), ::isdigit))
            return refusal(400, "the Content-Length cannot be read");
        size = std::stoull(length);
        // Refused before a byte of it comes: nobody waits for a body that large.
        if (size > limits.bodySize) return refusal(413, "the request is too large");
    }
    if (in.size() < bodyAt + size) return {};
    request.body = in.substr(bodyAt, size);
    return {Reading::complete, 0, {}, bodyAt + size};
}

// The head of an answer; a stream's has no length and ends the connection.
std::string headOf(const HttpResponse& response,
                   const std::vector<std::pair<std::string, std::string>>& common, bool close) {
    std::string head =
        "HTTP/1.1 " + std::to_string(response.status) + " " + statusText(response.status) + "\r\n";
    for (const auto& [name, value] : common) head += name + ": " + value + "\r\n";
    for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
    if (!response.contentType.empty()) head += "Content-Type: " + response.contentType + "\r\n";
    if (!response.stream) head += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    head += close ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
    return head;
}

}  // namespace

const char* statusText(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 409:
            return "Conflict";
        case 413:
            return "Content Too Large";
        case 415:
            return "Unsupported Media Type";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 503:
            return "Service Unavailable";
        case 505:
            return "HTTP Version Not Supported";
        default:
            return "Unknown";
    }
}

std::string HttpRequest::header(std::string_view name) const {
    // The comparison is exact, and readRequest() stored the names in lower case, so asking for
    // "Connection" finds nothing.
    for (const auto& [key, value] : headers)
        if (key == name) return value;
    return {};
}

int listenOn(const std::string& address, int port, int& bound, std::string& error) {
    sockaddr_storage storage{};
    socklen_t size = 0;
    const std::string literal = address == "localhost" ? "127.0.0.1" : address;
    auto& v4 = reinterpret_cast<sockaddr_in&>(storage);
    auto& v6 = reinterpret_cast<sockaddr_in6&>(storage);
    if (inet_pton(AF_INET, literal.c_str(), &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        v4.sin_port = htons(static_cast<uint16_t>(port));
        size = sizeof v4;
    } else if (inet_pton(AF_INET6, literal.c_str(), &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(static_cast<uint16_t>(port));
        size = sizeof v6;
    } else {
        error = "expected an IPv4 or IPv6 address, or localhost";
        return -1;
    }
    const int listener = socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) {
        error = std::strerror(errno);
        return -1;
    }
    // A restart may follow at once on the same port, while the last
    // connections still wait out their time.
    const int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&storage), size) != 0 ||
        ::listen(listener, SOMAXCONN) != 0) {
        error = std::strerror(errno);
        ::close(listener);
        return -1;
    }
    // With port 0 the system picks the port at bind, so the number is read back from the socket.
    socklen_t got = sizeof storage;
    getsockname(listener, reinterpret_cast<sockaddr*>(&storage), &got);
    bound = ntohs(storage.ss_family == AF_INET ? v4.sin_port : v6.sin6_port);
    // accept() takes connections until none is left, and on a blocking listener that last call
    // would hold up the whole server.
    nonBlocking(listener);
    return listener;
}

// One client's socket and buffers, used on the server's thread. While `out` has unsent bytes no
// further request is answered, so answers keep the order of the requests.
struct HttpServer::Connection {
    int descriptor = -1;
    std::string peer;
    std::string in;
    std::string out;
    std::size_t sent = 0;              // of `out`
    bool closeWhenSent = false;        // ends once `out` is written
    // Also set on a socket error, a missed deadline, a dropped stream and a last answer fully
    // written: whatever the cause, run() closes the connection.
    bool peerGone = false;             // the client closed its side
    Clock::time_point requestBegan{};  // the first byte of the request under way
    Clock::time_point lastActive{};    // the last request answered, or the connection made
    Clock::time_point writeBegan{};    // `out` waiting since
    std::shared_ptr<PushChannel::Stream> stream;
    // When the stream began or keepTime() last queued a beat; frames do not renew it.
    Clock::time_point lastBeat{};

    bool writing() const { return sent < out.size(); }
};

HttpServer::HttpServer(int listener, Handler handler, PushChannel& channel,
                       std::vector<std::pair<std::string, std::string>> headers, HttpLimits limits)
    : listener_(listener),
      handler_(std::move(handler)),
      channel_(channel),
      headers_(std::move(headers)),
      limits_(limits) {
    // Should the pipe fail, both ends stay -1: wake() does nothing, poll() ignores the negative
    // descriptor, and run() still comes round every 250 ms to see stop() and new frames.
    int ends[2];
    if (pipe(ends) == 0) {
        wakeRead_ = ends[0];
        wakeWrite_ = ends[1];
        nonBlocking(wakeRead_);
        nonBlocking(wakeWrite_);
    }
    // The channel calls this with its lock held, on whichever thread publishes, so it does no more
    // than write one byte.
    channel_.onReady([this] { wake(); });
}

HttpServer::~HttpServer() {
    // Done first, so that no publisher calls wake() on a server being taken down; onReady() takes
    // the lock under which such calls are made, and so waits for one under way.
    channel_.onReady(nullptr);
    for (auto& connection : connections_) {
        if (connection->stream) channel_.leave(connection->stream);
        closeQuietly(connection->descriptor);
    }
    closeQuietly(wakeRead_);
    closeQuietly(wakeWrite_);
}

void HttpServer::wake() {
    const char beat = 0;
    if (wakeWrite_ >= 0 && ::write(wakeWrite_, &beat, 1) < 0) {
        // A full pipe has woken the server already.
    }
}

void HttpServer::stop() {
    // Set before the wake-up, so that the round it causes finds the flag already up.
    stopping_ = true;
    wake();
}

// Enough for one request and the start of the next.
std::size_t HttpServer::readAhead() const { return limits_.headSize + limits_.bodySize + readChunk; }

std::size_t HttpServer::fromPeer(const std::string& peer) const {
    return static_cast<std::size_t>(
        std::count_if(connections_.begin(), connections_.end(),
                      [&](const auto& connection) { return connection->peer == peer; }));
}

void HttpServer::accept() {
    for (;;) {
        sockaddr_storage address{};
        socklen_t size = sizeof address;
        const int descriptor = ::accept(listener_, reinterpret_cast<sockaddr*>(&address), &size);
        // While the listener has connections waiting, poll() returns at once; without the pause
        // below, run() would spin until a descriptor came free.
        if (descriptor < 0) {
            // Out of descriptors: the waiting connections stay queued until some close.
            if (errno == EMFILE || errno == ENFILE)
                acceptAgain_ = Clock::now() + std::chrono::milliseconds(250);
            return;
        }
        nonBlocking(descriptor);
        // Small answers and stream frames go out at once instead of waiting to be joined with
        // later ones.
        const int on = 1;
        setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        auto connection = std::make_unique<Connection>();
        connection->descriptor = descriptor;
        connection->peer = peerOf(address);
        connection->lastActive = Clock::now();
        // Both counts are taken before the newcomer is listed: with 32 allowed per address, the
        // 33rd is the first to be refused.
        const bool full = connections_.size() >= limits_.connections;
        const bool crowded = fromPeer(connection->peer) >= limits_.connectionsPerPeer;
        // A refused connection is listed too, so that run() writes its 503 without blocking and
        // then closes it.
        connections_.push_back(std::move(connection));
        if (full || crowded)
            refuse(*connections_.back(), 503,
                   full ? "the server has too many connections open"
                        : "too many connections are open from " + connections_.back()->peer);
    }
}

void HttpServer::refuse(Connection& connection, int status, const std::string& text) {
    HttpResponse response;
    response.status = status;
    response.contentType = "application/json";
    std::string quoted;
    // Quotes and backslashes are all that is escaped, which is enough for the fixed texts and
    // addresses passed here; a text with control characters would not give valid JSON.
    for (const char c : text) quoted += c == '"' || c == '\\' ? std::string("\\") + c : std::string(1, c);
    response.body = "{\"error\":\"" + quoted + "\"}";
    response.headers.emplace_back("Cache-Control", "no-store");
    connection.in.clear();
    // No unsent answer is lost here: the callers refuse either a new connection or one whose `out`
    // is fully written.
    connection.out = headOf(response, headers_, true) + response.body;
    connection.sent = 0;
    connection.closeWhenSent = true;
    connection.writeBegan = Clock::now();
}

void HttpServer::receive(Connection& connection) {
    char buffer[readChunk];
    for (;;) {
        const ssize_t got = ::recv(connection.descriptor, buffer, sizeof buffer, 0);
        if (got == 0) {
            connection.peerGone = true;
            return;
        }
        if (got < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) connection.peerGone = true;
            return;
        }
        // What a stream's reader sends, and what follows a refusal, is not read.
        if (connection.stream || connection.closeWhenSent) continue;
        // Taken at the first byte and not at each read, so a client that trickles its request does
        // not push the deadline back.
        if (connection.in.empty()) connection.requestBegan = Clock::now();
        connection.in.append(buffer, static_cast<std::size_t>(got));
        // The rest stays in the socket, where TCP makes the client wait; run() does not ask for
        // input again until `in` has shrunk.
        if (connection.in.size() > readAhead()) return;
    }
}

void HttpServer::answerWaiting(Connection& connection) {
    // Queueing an answer makes writing() true, so a call answers one request; send() calls again
    // once that answer has gone out.
    while (!connection.writing() && !connection.closeWhenSent && !connection.stream &&
           !connection.in.empty()) {
        HttpRequest request;
        const ReadOutcome outcome = readRequest(connection.in, limits_, request);
        if (outcome.reading == Reading::incomplete) return;
        if (outcome.reading == Reading::refused) return refuse(connection, outcome.status, outcome.text);
        connection.in.erase(0, outcome.used);
        // Bytes of the next request may be in the buffer already; their time starts now, not when
        // the answered one began.
        connection.requestBegan = Clock::now();
        request.peer = connection.peer;
        HttpResponse response;
        try {
            // The handler runs on the server's thread, so every other connection waits while it
            // works.
            response = handler_(request);
        } catch (const std::exception&) {
            return refuse(connection, 500, "the server failed on this request");
        }
        queueAnswer(connection, request, std::move(response));
    }
}

void HttpServer::queueAnswer(Connection& connection, const HttpRequest& request, HttpResponse response) {
    // HTTP/1.0 keeps a connection open only when asked to; 1.1 unless asked not to.
    const std::string asked = lowerCase(request.header("connection"));
    // Worked out while response.stream is still set: a HEAD for a stream loses it below and must
    // still close after its head.
    const bool close =
        response.stream || asked == "close" || (request.version == "HTTP/1.0" && asked != "keep-alive");
    if (request.method == "HEAD" && response.stream) {
        channel_.leave(response.stream);  // the head says it all
        response.stream.reset();
    }
    std::string text = headOf(response, headers_, close);
    if (request.method != "HEAD") text += response.body;
    if (connection.sent == connection.out.size()) {
        connection.out = std::move(text);
        connection.sent = 0;
    } else {
        connection.out += text;
    }
    connection.writeBegan = Clock::now();
    // A stream goes on after its head is written, so sending the head must not end the connection.
    connection.closeWhenSent = close && !response.stream;
    connection.stream = std::move(response.stream);
    connection.lastBeat = Clock::now();
    connection.lastActive = Clock::now();
}

void HttpServer::send(Connection& connection) {
    for (;;) {
        // Refilled only when `out` is fully written, so frames the client is slow to take stay in
        // the channel, where the backlog bound counts them.
        if (!connection.writing() && connection.stream) {
            connection.out.clear();
            connection.sent = 0;
            if (!channel_.take(*connection.stream, connection.out, streamChunk)) {
                connection.peerGone = true;  // dropped: the page reconnects to a fresh state
                return;
            }
            if (connection.out.empty()) return;
            connection.writeBegan = Clock::now();
        }
        if (!connection.writing()) return;
        // MSG_NOSIGNAL turns a write to a closed connection into an error; by default it would
        // raise SIGPIPE, which ends the process unless handled.
        const ssize_t put = ::send(connection.descriptor, connection.out.data() + connection.sent,
                                   connection.out.size() - connection.sent, MSG_NOSIGNAL);
        if (put < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) connection.peerGone = true;
            return;
        }
        // The socket may take less than it is offered: of 100 bytes with 60 taken, the next pass
        // offers the last 40.
        connection.sent += static_cast<std::size_t>(put);
        // Renewed on progress, so writeTime limits how long a client may take nothing, not how
        // long the whole answer lasts.
        connection.writeBegan = Clock::now();
        if (!connection.writing()) {
            if (connection.closeWhenSent) {
                connection.peerGone = true;
                return;
            }
            connection.lastActive = Clock::now();
            if (!connection.stream) {
                connection.out.clear();
                connection.sent = 0;
                // Requests that came during the write may already be in `in`, and poll() does not
                // report bytes that have been read.
                answerWaiting(connection);
                if (!connection.writing()) return;
            }
        }
    }
}

void HttpServer::keepTime(Connection& connection, Clock::time_point now) {
    // The order of the tests matters: while bytes are being written only the write deadline
    // applies, and the client is not charged with idling or with a request it sent early.
    if (connection.writing()) {
        if (now - connection.writeBegan > limits_.writeTime) connection.peerGone = true;
        return;
    }
    if (connection.stream) {
        if (now - connection.lastBeat >= limits_.streamBeat) {
            // A line that starts with a colon is a comment in an event stream, and readers skip
            // it. `out` is filled with whole frames and is fully sent here, so the beat falls
            // between two of them.
            connection.out = ": still here\n\n";
            connection.sent = 0;
            connection.writeBegan = now;
            connection.lastBeat = now;
        }
        return;
    }
    if (connection.closeWhenSent) return;
    // answerWaiting() has been over these bytes already, so what is left is a request still
    // incomplete.
    if (!connection.in.empty()) {
        if (now - connection.requestBegan > limits_.requestTime)
            refuse(connection, 408, "the request did not arrive in time");
        return;
    }
    if (now - connection.lastActive > limits_.idleTime) connection.peerGone = true;
}

void HttpServer::run() {
    std::vector<pollfd> waits;
    while (!stopping_) {
        waits.clear();
        waits.push_back({wakeRead_, POLLIN, 0});
        // Above the limit there is room for some more, 512 + 32 = 544 by default, so that they can
        // be told why they are refused; beyond that newcomers wait in the listener's queue.
        const bool accepting = connections_.size() < limits_.connections + limits_.connectionsPerPeer &&
                               Clock::now() >= acceptAgain_;
        waits.push_back({listener_, static_cast<short>(accepting ? POLLIN : 0), 0});
        for (const auto& connection : connections_) {
            // A client that sends ahead of what it has been answered waits
            // in its socket; a hang-up is reported all the same.
            short events = connection->in.size() > readAhead() ? 0 : POLLIN;
            // A dropped stream counts as waiting too, so that send() finds out and ends it. Frames
            // published after this check still end the poll() below through the pipe.
            if (connection->writing() || (connection->stream && channel_.waiting(*connection->stream)))
                events |= POLLOUT;
            waits.push_back({connection->descriptor, events, 0});
        }
        // Deadlines are looked at every quarter second: precise enough for
        // times counted in seconds.
        if (poll(waits.data(), waits.size(), 250) < 0 && errno != EINTR) break;
        if (waits[0].revents) {
            char drained[256];
            while (::read(wakeRead_, drained, sizeof drained) > 0) {
            }
        }
        // waits[at + 2] belongs to connections_[at], after the pipe and the listener. The list
        // must therefore keep its order until this loop is done: accept() and the erase come
        // later.
        const std::size_t known = connections_.size();
        for (std::size_t at = 0; at < known; ++at) {
            Connection& connection = *connections_[at];
            const short events = waits[at + 2].revents;
            if (events & (POLLIN | POLLHUP | POLLERR)) receive(connection);
            if (!connection.peerGone) answerWaiting(connection);
            if (!connection.peerGone) send(connection);
            if (!connection.peerGone) keepTime(connection, Clock::now());
            // Sends at once what keepTime() may have queued, a beat or a 408, instead of a round
            // later.
            if (!connection.peerGone) send(connection);
        }
        if (waits[1].revents & POLLIN) accept();
        for (auto& connection : connections_) {
            if (!connection->peerGone) continue;
            if (connection->stream) channel_.leave(connection->stream);
            closeQuietly(connection->descriptor);
            // The entry is only emptied here, as erasing it would upset the loop; the null ones
            // are removed together below.
            connection.reset();
        }
        connections_.erase(std::remove(connections_.begin(), connections_.end(), nullptr),
                           connections_.end());
    }
    for (auto& connection : connections_) {
        // A stream left in the channel would go on collecting frames that nobody takes.
        if (connection->stream) channel_.leave(connection->stream);
        closeQuietly(connection->descriptor);
    }
    connections_.clear();
}
