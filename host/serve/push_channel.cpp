#include "host/serve/push_channel.h"

#include <algorithm>

std::string PushChannel::frame(const std::string& event, const std::string& data) {
    // The data is one line of JSON: a frame ends at its first blank line.
    return "event: " + event + "\ndata: " + data + "\n\n";
}

void PushChannel::onReady(std::function<void()> ready) {
    const std::lock_guard lock(mutex_);
    ready_ = std::move(ready);
}

std::shared_ptr<PushChannel::Stream> PushChannel::open(std::string first) {
    std::shared_ptr<Stream> stream;
    {
        const std::lock_guard lock(mutex_);
        if (closed_) return nullptr;
        if (streams_.size() >= streamsAllowed) dropFurthestBehind();
        stream = std::make_shared<Stream>();
        stream->bytes = first.size();
        // However large a studio's whole state, a page gets it, then the bound.
        stream->allowed = backlogAllowed + first.size();
        stream->frames.push_back(std::make_shared<const std::string>(std::move(first)));
        streams_.push_back(stream);
        if (ready_) ready_();
    }
    return stream;
}

// A stream dropped already but not yet left goes first; else the one with
// the most frames waiting; of streams as far behind, the one open longest.
// A page that reads takes its frames as they come, so the one dropped is
// one that does not read, or the oldest page, which reconnects.
void PushChannel::dropFurthestBehind() {
    auto furthest = streams_.begin();
    for (auto at = streams_.begin(); at != streams_.end() && !(*furthest)->dropped; ++at)
        if ((*at)->dropped || (*at)->bytes > (*furthest)->bytes) furthest = at;
    (*furthest)->dropped = true;
    (*furthest)->frames.clear();
    (*furthest)->bytes = 0;
    streams_.erase(furthest);
}

std::size_t PushChannel::streams() {
    const std::lock_guard lock(mutex_);
    return streams_.size();
}

void PushChannel::leave(const std::shared_ptr<Stream>& stream) {
    const std::lock_guard lock(mutex_);
    streams_.erase(std::remove(streams_.begin(), streams_.end(), stream), streams_.end());
}

void PushChannel::publish(std::string text) {
    const Frame frame = std::make_shared<const std::string>(std::move(text));
    {
        const std::lock_guard lock(mutex_);
        for (auto& stream : streams_) {
            if (stream->dropped) continue;
            if (stream->bytes + frame->size() > stream->allowed) {
                // A reader too far behind loses the whole stream, not single frames, which would
                // leave a gap in what it has been told.
                stream->dropped = true;
                stream->frames.clear();
                stream->bytes = 0;
                continue;
            }
            stream->frames.push_back(frame);
            stream->bytes += frame->size();
        }
        if (ready_) ready_();
    }
}

bool PushChannel::take(Stream& stream, std::string& out, std::size_t most) {
    const std::lock_guard lock(mutex_);
    if (stream.dropped) return false;
    // The first frame goes out whatever its size, or one larger than `most` would block the queue.
    // With `most` at 64 KiB and frames of 40 and 30 KiB, only the first is taken now.
    while (!stream.frames.empty() && (out.empty() || out.size() + stream.frames.front()->size() <= most)) {
        out += *stream.frames.front();
        stream.bytes -= stream.frames.front()->size();
        stream.frames.pop_front();
    }
    return true;
}

bool PushChannel::waiting(const Stream& stream) {
    const std::lock_guard lock(mutex_);
    return stream.dropped || !stream.frames.empty();
}

void PushChannel::close() {
    {
        const std::lock_guard lock(mutex_);
        closed_ = true;
        for (auto& stream : streams_) {
            // Streams stay listed until leave(); the mark makes waiting() true and the next take()
            // false.
            stream->dropped = true;
            stream->frames.clear();
            stream->bytes = 0;
        }
        if (ready_) ready_();
    }
}
