// The push channel: server-sent event streams, one for each open page. Every
// page gets the same frames in the same order; a page that stops reading is
// dropped rather than let its backlog grow without end.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class PushChannel {
public:
    // One page's stream: the frames published since it joined, not yet sent.
    struct Stream {
        std::deque<std::string> frames;
        bool closed = false;
    };

    static constexpr std::size_t streamsAllowed = 16;
    static constexpr std::size_t backlogAllowed = 20000;

    // A text/event-stream frame: "event: NAME" and one data line.
    static std::string frame(const std::string& event, const std::string& data);

    // A new stream that starts with `first`; null when streamsAllowed are open.
    std::shared_ptr<Stream> open(std::string first);
    void leave(const std::shared_ptr<Stream>& stream);
    void publish(const std::string& frame);
    // Waits up to `wait` for frames; false once the stream is closed.
    bool next(Stream& stream, std::string& frames, std::chrono::milliseconds wait);
    // Ends every stream, for the server's shutdown.
    void close();

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::vector<std::shared_ptr<Stream>> streams_;
    bool closed_ = false;
};
