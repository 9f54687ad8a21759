// The push channel: server-sent event streams, one for each open page. Every
// page gets the same frames in the same order. A stream's backlog is bounded
// in bytes: a page that reads too slowly for it is dropped, and starts again
// from a whole state when it reconnects.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class PushChannel {
public:
    using Frame = std::shared_ptr<const std::string>;  // one copy, shared by every stream

    // One page's stream: the frames published since it joined, not yet sent.
    struct Stream {
        std::deque<Frame> frames;
        std::size_t bytes = 0;    // in `frames`
        std::size_t allowed = 0;  // bytes `frames` may hold: the bound, and the whole state it began with
        bool dropped = false;     // its reader fell too far behind, or the channel closed
    };

    static constexpr std::size_t streamsAllowed = 16;
    static constexpr std::size_t backlogAllowed = 4 * 1024 * 1024;  // bytes a stream may fall behind

    // A text/event-stream frame: "event: NAME" and one data line.
    static std::string frame(const std::string& event, const std::string& data);

    // Told, on the publishing thread and under the channel's lock, whenever
    // frames wait to be sent: it must be quick and must not call back. Once
    // replaced, the old one is never called again.
    void onReady(std::function<void()> ready);

    // A new stream that starts with `first`; when streamsAllowed are open, the
    // one furthest behind is dropped to make room. Null once closed.
    std::shared_ptr<Stream> open(std::string first);
    void leave(const std::shared_ptr<Stream>& stream);
    void publish(std::string frame);
    // Moves waiting frames into `out`, up to about `most` bytes; false once
    // the stream is dropped.
    bool take(Stream& stream, std::string& out, std::size_t most);
    bool waiting(const Stream& stream);
    // The streams open now: how many screens follow the studio.
    std::size_t streams();
    // Drops every stream, for the server's shutdown.
    void close();

private:
    void dropFurthestBehind();

    std::mutex mutex_;
    std::function<void()> ready_;
    std::vector<std::shared_ptr<Stream>> streams_;
    bool closed_ = false;
};
