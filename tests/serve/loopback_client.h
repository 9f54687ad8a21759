// A raw HTTP client on loopback for serve's tests: it sends exactly the
// bytes it is given and reads answers one at a time, so that a test can
// trickle, pipeline, half-close or stop reading as a client might.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <utility>

struct Answer {
    int status = 0;  // 0: no answer came in time
    std::string head;
    std::string body;
    std::string text;  // head and body, for a failure's message
};

class Client {
public:
    // Connects to `port` on 127.0.0.1, from the loopback address `from`
    // when given; `receiveBuffer` bytes of buffer, when given, so that a
    // client that does not read fills it soon.
    explicit Client(int port, const char* from = nullptr, int receiveBuffer = 0) {
        socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (socket_ < 0) throw std::runtime_error("no socket");
        if (receiveBuffer) setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        if (from) {
            inet_pton(AF_INET, from, &address.sin_addr);
            if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
                throw std::runtime_error(std::string("cannot bind to ") + from);
        }
        address.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
        if (::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("cannot connect");
    }
    Client(Client&& other) noexcept
        : socket_(std::exchange(other.socket_, -1)), pending_(std::move(other.pending_)) {}
    Client& operator=(Client&& other) noexcept {
        std::swap(socket_, other.socket_);
        std::swap(pending_, other.pending_);
        return *this;
    }
    ~Client() {
        if (socket_ >= 0) ::close(socket_);
    }

    int descriptor() const { return socket_; }

    void send(const std::string& bytes) {
        for (std::size_t sent = 0; sent < bytes.size();) {
            const ssize_t put = ::send(socket_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (put <= 0) return;  // closed: what the test reads says so
            sent += static_cast<std::size_t>(put);
        }
    }

    void halfClose() { ::shutdown(socket_, SHUT_WR); }

    // The next answer: its head, and its body as long as its length says
    // (a stream's head alone, and a HEAD's when `withBody` is false).
    Answer answer(std::chrono::milliseconds within = std::chrono::milliseconds(2000), bool withBody = true) {
        const auto until = std::chrono::steady_clock::now() + within;
        std::size_t headEnd;
        while ((headEnd = pending_.find("\r\n\r\n")) == std::string::npos)
            if (!readMore(until)) return {0, {}, {}, pending_};
        Answer answer;
        answer.head = pending_.substr(0, headEnd + 4);
        if (answer.head.rfind("HTTP/1.1 ", 0) == 0) answer.status = std::stoi(answer.head.substr(9, 3));
        std::size_t length = 0;
        const std::size_t named = answer.head.find("Content-Length: ");
        if (named != std::string::npos && withBody) length = std::stoul(answer.head.substr(named + 16));
        while (pending_.size() < headEnd + 4 + length)
            if (!readMore(until)) return {0, answer.head, {}, pending_};
        answer.body = pending_.substr(headEnd + 4, length);
        answer.text = answer.head + answer.body;
        pending_.erase(0, headEnd + 4 + length);
        return answer;
    }

    // Whether `text` arrives within the time.
    bool receives(const std::string& text, std::chrono::milliseconds within) {
        const auto until = std::chrono::steady_clock::now() + within;
        while (pending_.find(text) == std::string::npos)
            if (!readMore(until)) return false;
        return true;
    }

    // Whether the server closes the connection within the time; reading
    // what still comes, unless `reading` is false (then only the close is
    // looked for, and the buffers stay full).
    bool closedWithin(std::chrono::milliseconds within, bool reading = true) {
        const auto until = std::chrono::steady_clock::now() + within;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (left.count() < 0) return false;
            pollfd wait{socket_, static_cast<short>(reading ? POLLIN | POLLRDHUP : POLLRDHUP), 0};
            if (poll(&wait, 1, static_cast<int>(left.count())) <= 0) return false;
            if (wait.revents & (POLLHUP | POLLERR)) return true;
            if (!reading) {
                if (wait.revents & POLLRDHUP) return true;
                continue;
            }
            char buffer[16 * 1024];
            const ssize_t got = ::recv(socket_, buffer, sizeof buffer, 0);
            if (got <= 0) return true;
        }
    }

private:
    bool readMore(std::chrono::steady_clock::time_point until) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd wait{socket_, POLLIN, 0};
        if (poll(&wait, 1, static_cast<int>(left.count())) <= 0) return false;
        char buffer[64 * 1024];
        const ssize_t got = ::recv(socket_, buffer, sizeof buffer, 0);
        if (got <= 0) return false;
        pending_.append(buffer, static_cast<std::size_t>(got));
        return true;
    }

    int socket_ = -1;
    std::string pending_;
};
