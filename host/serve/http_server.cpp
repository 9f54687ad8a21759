#include "host/serve/http_server.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <list>
#include <map>
#include <optional>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

#include "host/studio/text.h"

namespace net = boost::asio;
namespace http = boost::beast::http;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;
using boost::system::error_code;

namespace {

constexpr std::size_t readChunk = 16 * 1024;
constexpr std::size_t streamChunk = 64 * 1024;  // frames handed to a stream's socket at a time
// A connection refused or told to close is read to its end for this long
// after its answer, so that what it still sends cannot reset the answer away.
constexpr std::chrono::milliseconds lingerTime{1000};
// Streams are looked at this often for a beat that is due.
constexpr std::chrono::milliseconds beatCheck{250};
const std::string stillHere = ": still here\n\n";

void nonBlocking(int descriptor) {
    fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) | O_NONBLOCK);
    // Programs started by this process do not inherit the descriptor.
    fcntl(descriptor, F_SETFD, FD_CLOEXEC);
}

std::string jsonQuoted(const std::string& text) {
    std::string quoted;
    for (const char c : text) quoted += c == '"' || c == '\\' ? std::string("\\") + c : std::string(1, c);
    return quoted;
}

HttpResponse failure(int status, const std::string& text) {
    HttpResponse response;
    response.status = status;
    response.contentType = "application/json";
    response.body = "{\"error\":\"" + jsonQuoted(text) + "\"}";
    response.headers.emplace_back("Cache-Control", "no-store");
    return response;
}

// The head of an answer, the headers every answer carries first; a
// stream's has no length and ends the connection.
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

// ---- the answer when the process ends during a request

// The socket of the request being handled, while the handler runs; -1 else.
std::atomic<int> handling{-1};
std::string crashedAnswer, endedAnswer;  // made before the first request, never changed after
constexpr int faultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
struct sigaction faultBefore[std::size(faultSignals)];

extern "C" void answerAndGo(int signal) {
    const int descriptor = handling.exchange(-1);
    const std::string& answer = signal == HttpServer::endSignal ? endedAnswer : crashedAnswer;
    if (descriptor >= 0 &&
        ::send(descriptor, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0) {
        // The client went: nobody to tell.
    }
    if (signal == HttpServer::endSignal) raise(SIGKILL);
    // A fault: as it was before, so that the faulting instruction, run
    // again, ends the process the way it would have.
    for (std::size_t at = 0; at < std::size(faultSignals); ++at)
        if (faultSignals[at] == signal) sigaction(signal, &faultBefore[at], nullptr);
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

namespace {

struct Connection;

}  // namespace

struct HttpServer::Impl {
    Impl(int listener, Handler handler, PushChannel& channel,
         std::vector<std::pair<std::string, std::string>> headers, HttpLimits limits)
        : handler(std::move(handler)), channel(channel), headers(std::move(headers)), limits(limits) {
        // A copy of the listener: the process that keeps the server holds the
        // listener itself for the next server.
        sockaddr_storage address{};
        socklen_t size = sizeof address;
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
        error_code ignored;
        acceptor.assign(address.ss_family == AF_INET6 ? tcp::v6() : tcp::v4(), dup(listener), ignored);
    }

    void accept();
    void admit(tcp::socket socket);
    bool makeRoom(const std::string* peer);
    void touch(Connection& connection);
    void forget(Connection& connection);
    void wakeStreams();
    void keepBeat();
    void shutdown();

    // Every connection, the one that made progress longest ago first: a
    // request answered, or the connection made. At a limit, the first of
    // them that is not a stream nor being answered makes room.
    std::list<Connection*> open;
    std::map<std::string, std::size_t> fromPeer;
    net::io_context io{1};
    tcp::acceptor acceptor{io};
    net::steady_timer acceptAgain{io};
    net::steady_timer beat{io};
    Handler handler;
    PushChannel& channel;
    std::vector<std::pair<std::string, std::string>> headers;
    HttpLimits limits;
    bool stopping = false;
    std::atomic<bool> wakePosted{false};
};

namespace {

// One client's connection: it waits for a request, reads it, answers it,
// and so on, one request at a time; or, once it has asked for an event
// stream, is written its frames.
struct Connection : std::enable_shared_from_this<Connection> {
    enum class Deadline { idle, request, write, linger };

    Connection(HttpServer::Impl& server, tcp::socket socket, std::string peer)
        : server(server),
          socket(std::move(socket)),
          peer(std::move(peer)),
          buffer(server.limits.headSize + server.limits.bodySize + readChunk),
          deadline(server.io) {}
    ~Connection() { close(); }

    void awaitRequest();
    void readHead();
    void onHead(error_code error);
    void readBody();
    void onRequest(error_code error);
    void failed(error_code error);
    void answer(const HttpRequest& request, HttpResponse response);
    void refuse(int status, const std::string& text);
    void write(bool closeAfter);
    void linger();
    void pump();
    void discardWhatComes();
    void arm(std::chrono::milliseconds after, Deadline why);
    void close();

    HttpServer::Impl& server;
    tcp::socket socket;
    const std::string peer;
    boost::beast::flat_buffer buffer;  // bounded: one request and the start of the next
    std::optional<http::request_parser<http::string_body>> parser;
    std::string out;
    std::shared_ptr<PushChannel::Stream> stream;
    net::steady_timer deadline;
    unsigned armed = 0;  // which arming of the deadline is the live one
    bool timedOut = false;
    bool answering = false;  // a request is being answered: its handler runs or its answer is on its way
    bool writing = false;
    bool closed = false;
    Clock::time_point lastWrite{};
    std::list<Connection*>::iterator place;
    char discarded[512];
};

void Connection::arm(std::chrono::milliseconds after, Deadline why) {
    const unsigned arming = ++armed;
    deadline.expires_after(after);
    deadline.async_wait([self = weak_from_this(), arming, why](error_code error) {
        const auto connection = self.lock();
        if (error || !connection || connection->armed != arming || connection->closed) return;
        if (why == Deadline::request) {
            connection->timedOut = true;
            error_code ignored;
            connection->socket.cancel(ignored);  // the read ends, and is answered with 408
        } else {
            connection->close();
        }
    });
}

void Connection::close() {
    if (closed) return;
    closed = true;
    ++armed;
    error_code ignored;
    deadline.cancel();
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
    server.forget(*this);
}

// Nothing under way: the next request's first byte is waited for as long
// as a connection may stay idle; from that byte on the request has its time.
void Connection::awaitRequest() {
    if (buffer.size() > 0) return readHead();
    arm(server.limits.idleTime, Deadline::idle);
    socket.async_read_some(buffer.prepare(readChunk),
                           [self = shared_from_this()](error_code error, std::size_t got) {
                               if (error || self->closed) return self->close();
                               self->buffer.commit(got);
                               self->readHead();
                           });
}

void Connection::readHead() {
    parser.emplace();
    parser->header_limit(static_cast<std::uint32_t>(server.limits.headSize));
    parser->body_limit(server.limits.bodySize);
    timedOut = false;
    arm(server.limits.requestTime, Deadline::request);
    http::async_read_header(
        socket, buffer, *parser,
        [self = shared_from_this()](error_code error, std::size_t) { self->onHead(error); });
}

void Connection::onHead(error_code error) {
    if (closed) return;
    if (error) return failed(error);
    const auto& head = parser->get();
    if (head.version() != 10 && head.version() != 11) return refuse(505, "only HTTP/1.1 is served");
    // A name said twice may be read one way here and another by whatever
    // stands between: either is refused.
    if (head.count(http::field::host) > 1) return refuse(400, "the request names its Host more than once");
    if (head.count(http::field::transfer_encoding) > 1)
        return refuse(400, "the request gives its Transfer-Encoding more than once");
    const auto coding = head[http::field::transfer_encoding];
    if (!coding.empty() && lowerCase(std::string(coding)) != "chunked")
        return refuse(501, "only chunked bodies are read");
    if (parser->is_done()) return onRequest({});
    if (head.version() == 11 && lowerCase(std::string(head[http::field::expect])) == "100-continue") {
        out = "HTTP/1.1 100 Continue\r\n\r\n";
        net::async_write(socket, net::buffer(out),
                         [self = shared_from_this()](error_code error, std::size_t) {
                             if (error || self->closed) return self->close();
                             self->readBody();
                         });
        return;
    }
    readBody();
}

void Connection::readBody() {
    http::async_read(socket, buffer, *parser,
                     [self = shared_from_this()](error_code error, std::size_t) { self->onRequest(error); });
}

// Why a request could not be read, as its answer says it; or, when the
// client has gone, nothing.
void Connection::failed(error_code error) {
    if (timedOut) return refuse(408, "the request did not arrive in time");
    if (error == http::error::header_limit || error == http::error::buffer_overflow)
        return refuse(431, "the request's head is too large");
    if (error == http::error::body_limit) return refuse(413, "the request is too large");
    if (error == http::error::bad_version) return refuse(505, "only HTTP/1.1 is served");
    if (error == http::error::bad_content_length)
        return refuse(400, "the Content-Length cannot be read, or is given more than once");
    if (error == http::error::bad_transfer_encoding) {
        // The parser stops at the field it cannot take: one read already
        // means the coding was given twice.
        if (parser->get().count(http::field::transfer_encoding) > 0)
            return refuse(400, "the request gives its Transfer-Encoding more than once");
        if (parser->get().count(http::field::content_length) > 0)
            return refuse(400, "a request cannot have both a length and chunks");
        return refuse(501, "only chunked bodies are read");
    }
    if (error.category() == http::make_error_code(http::error::end_of_stream).category() &&
        error != http::error::end_of_stream && error != http::error::partial_message)
        return refuse(400, "the request cannot be read: " + error.message());
    close();  // the client went before its request was whole
}

void Connection::onRequest(error_code error) {
    if (closed) return;
    if (error) return failed(error);
    ++armed;  // no deadline while the handler runs: the keeping process watches the script
    deadline.cancel();
    auto message = parser->release();
    HttpRequest request;
    request.method = std::string(message.method_string());
    request.target = std::string(message.target());
    request.path = request.target.substr(0, request.target.find('?'));
    request.version = message.version() == 10 ? "HTTP/1.0" : "HTTP/1.1";
    for (const auto& field : message)
        request.headers.emplace_back(lowerCase(std::string(field.name_string())), std::string(field.value()));
    request.body = std::move(message.body());
    request.peer = peer;
    answering = true;
    HttpResponse response;
    handling = socket.native_handle();
    try {
        response = server.handler(request);
    } catch (const std::exception&) {
        response = failure(500, "the server failed on this request");
    }
    handling = -1;
    answer(request, std::move(response));
}

void Connection::answer(const HttpRequest& request, HttpResponse response) {
    // HTTP/1.0 keeps a connection open only when asked to; 1.1 unless asked not to.
    const std::string asked = lowerCase(request.header("connection"));
    const bool closeAfter =
        response.stream || asked == "close" || (request.version == "HTTP/1.0" && asked != "keep-alive");
    if (request.method == "HEAD" && response.stream) {
        server.channel.leave(response.stream);  // the head says it all
        response.stream.reset();
    }
    out = headOf(response, server.headers, closeAfter);
    if (request.method != "HEAD") out += response.body;
    stream = std::move(response.stream);
    write(closeAfter && !stream);
}

void Connection::refuse(int status, const std::string& text) {
    answering = true;
    out = headOf(failure(status, text), server.headers, true) + failure(status, text).body;
    write(true);
}

void Connection::write(bool closeAfter) {
    writing = true;
    arm(server.limits.writeTime, Deadline::write);
    net::async_write(socket, net::buffer(out),
                     [self = shared_from_this(), closeAfter](error_code error, std::size_t) {
                         self->writing = false;
                         if (error || self->closed) return self->close();
                         self->lastWrite = Clock::now();
                         if (closeAfter) return self->linger();
                         if (self->stream) {
                             self->discardWhatComes();
                             return self->pump();
                         }
                         self->answering = false;
                         self->server.touch(*self);
                         self->awaitRequest();
                     });
}

void Connection::linger() {
    error_code ignored;
    socket.shutdown(tcp::socket::shutdown_send, ignored);
    arm(lingerTime, Deadline::linger);
    socket.async_read_some(net::buffer(discarded),
                           [self = shared_from_this()](error_code error, std::size_t) {
                               if (error || self->closed) return self->close();
                               self->linger();
                           });
}

// A stream's reader sends nothing; reading is how its going is noticed.
void Connection::discardWhatComes() {
    socket.async_read_some(net::buffer(discarded),
                           [self = shared_from_this()](error_code error, std::size_t) {
                               if (error || self->closed) return self->close();
                               self->discardWhatComes();
                           });
}

void Connection::pump() {
    if (closed || writing || !stream) return;
    out.clear();
    if (!server.channel.take(*stream, out, streamChunk)) return close();  // dropped: the page reconnects
    if (out.empty()) {
        if (Clock::now() - lastWrite < server.limits.streamBeat) return;
        out = stillHere;
    }
    write(false);
}

}  // namespace

void HttpServer::Impl::accept() {
    acceptor.async_accept([this](error_code error, tcp::socket socket) {
        if (stopping) return;
        if (error) {
            // Out of descriptors: the waiting connections stay queued until some close.
            acceptAgain.expires_after(std::chrono::milliseconds(250));
            acceptAgain.async_wait([this](error_code waited) {
                if (!waited && !stopping) accept();
            });
            return;
        }
        admit(std::move(socket));
        accept();
    });
}

void HttpServer::Impl::admit(tcp::socket socket) {
    error_code error;
    const auto endpoint = socket.remote_endpoint(error);
    if (error) return;
    auto address = endpoint.address();
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        address = net::ip::make_address_v4(net::ip::v4_mapped, address.to_v6());
    const std::string peer = address.to_string();
    socket.set_option(tcp::no_delay(true), error);
    const bool room = (open.size() < limits.connections || makeRoom(nullptr)) &&
                      (fromPeer[peer] < limits.connectionsPerPeer || makeRoom(&peer));
    auto connection = std::make_shared<Connection>(*this, std::move(socket), peer);
    connection->place = open.insert(open.end(), connection.get());
    ++fromPeer[peer];
    if (!room)
        return connection->refuse(503, open.size() > limits.connections
                                           ? "the server has too many connections open"
                                           : "too many connections are open from " + peer);
    connection->awaitRequest();
}

// Closes the connection, of `peer` or of anyone, that has gone longest
// without a request answered, other than a stream and one being answered.
bool HttpServer::Impl::makeRoom(const std::string* peer) {
    for (Connection* connection : open) {
        if (connection->stream || connection->answering || (peer && connection->peer != *peer)) continue;
        connection->close();
        return true;
    }
    return false;
}

void HttpServer::Impl::touch(Connection& connection) { open.splice(open.end(), open, connection.place); }

void HttpServer::Impl::forget(Connection& connection) {
    open.erase(connection.place);
    if (--fromPeer[connection.peer] == 0) fromPeer.erase(connection.peer);
    if (connection.stream) channel.leave(connection.stream);
}

void HttpServer::Impl::wakeStreams() {
    wakePosted = false;
    // pump() may close a connection, which leaves the list.
    std::vector<std::shared_ptr<Connection>> streams;
    for (Connection* connection : open)
        if (connection->stream) streams.push_back(connection->shared_from_this());
    for (const auto& connection : streams) connection->pump();
}

void HttpServer::Impl::keepBeat() {
    beat.expires_after(beatCheck);
    beat.async_wait([this](error_code error) {
        if (error || stopping) return;
        wakeStreams();
        keepBeat();
    });
}

void HttpServer::Impl::shutdown() {
    stopping = true;
    error_code ignored;
    acceptor.close(ignored);
    acceptAgain.cancel();
    beat.cancel();
    while (!open.empty()) open.front()->close();
}

HttpServer::HttpServer(int listener, Handler handler, PushChannel& channel,
                       std::vector<std::pair<std::string, std::string>> headers, HttpLimits limits)
    : impl_(std::make_unique<Impl>(listener, std::move(handler), channel, std::move(headers), limits)) {
    channel.onReady([impl = impl_.get()] {
        if (!impl->wakePosted.exchange(true)) net::post(impl->io, [impl] { impl->wakeStreams(); });
    });
}

HttpServer::~HttpServer() {
    impl_->channel.onReady(nullptr);
    net::post(impl_->io, [impl = impl_.get()] { impl->shutdown(); });
    impl_->io.restart();
    impl_->io.run();  // what is under way ends, each connection closed
}

void HttpServer::run() {
    impl_->accept();
    impl_->keepBeat();
    impl_->io.run();
}

void HttpServer::stop() {
    net::post(impl_->io, [impl = impl_.get()] { impl->shutdown(); });
}

void HttpServer::answerWhenEnded() {
    HttpResponse crashed = failure(
        503, "the script crashed during this request; the page shows where, and offers to load it again");
    crashedAnswer = headOf(crashed, impl_->headers, true) + crashed.body;
    HttpResponse ended = failure(
        503,
        "the script did not answer this request in time and was ended; the page offers to load it again");
    endedAnswer = headOf(ended, impl_->headers, true) + ended.body;
    struct sigaction action {};
    action.sa_handler = answerAndGo;
    sigemptyset(&action.sa_mask);
    for (std::size_t at = 0; at < std::size(faultSignals); ++at)
        sigaction(faultSignals[at], &action, &faultBefore[at]);
    sigaction(endSignal, &action, nullptr);
}
