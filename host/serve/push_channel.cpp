#include "host/serve/push_channel.h"

#include <algorithm>

std::string PushChannel::frame(const std::string& event, const std::string& data) {
    // The data is one line of JSON: a frame ends at its first blank line.
    return "event: " + event + "\ndata: " + data + "\n\n";
}

std::shared_ptr<PushChannel::Stream> PushChannel::open(std::string first) {
    const std::lock_guard lock(mutex_);
    if (closed_ || streams_.size() >= streamsAllowed) return nullptr;
    auto stream = std::make_shared<Stream>();
    stream->frames.push_back(std::move(first));
    streams_.push_back(stream);
    return stream;
}

void PushChannel::leave(const std::shared_ptr<Stream>& stream) {
    const std::lock_guard lock(mutex_);
    streams_.erase(std::remove(streams_.begin(), streams_.end(), stream), streams_.end());
}

void PushChannel::publish(const std::string& frame) {
    {
        const std::lock_guard lock(mutex_);
        for (auto& stream : streams_) {
            if (stream->closed) continue;
            if (stream->frames.size() >= backlogAllowed) {
                stream->closed = true;
                stream->frames.clear();
                continue;
            }
            stream->frames.push_back(frame);
        }
    }
    ready_.notify_all();
}

bool PushChannel::next(Stream& stream, std::string& frames, std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    ready_.wait_for(lock, wait, [&] { return stream.closed || closed_ || !stream.frames.empty(); });
    if (stream.closed || closed_) return false;
    frames.clear();
    for (auto& frame : stream.frames) frames += frame;
    stream.frames.clear();
    return true;
}

void PushChannel::close() {
    {
        const std::lock_guard lock(mutex_);
        closed_ = true;
        for (auto& stream : streams_) stream->closed = true;
    }
    ready_.notify_all();
}
