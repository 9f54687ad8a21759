#include "host/drive/line_reader.h"

#include <algorithm>
#include <cstring>

LineReader::LineReader(const std::string& path, const FileKind& kind, std::uint64_t longest)
    : file_(std::make_unique<BoundedFileReader>(path, kind)), longest_(longest) {
    buffer_.resize(pieceSize);
    data_ = buffer_.data();
}

LineReader::LineReader(std::string_view text) : data_(text.data()), end_(text.size()), ended_(true) {}

LineReader::~LineReader() = default;

bool LineReader::nextPiece(std::string_view& line, bool& ended) {
    for (;;) {
        const char* from = data_ + begin_;
        const std::size_t left = end_ - begin_;
        if (const auto* feed = static_cast<const char*>(std::memchr(from, '\n', left))) {
            line = std::string_view(from, static_cast<std::size_t>(feed - from));
            begin_ += line.size() + 1;
            ended = true;
            return true;
        }
        if (ended_) {
            if (left == 0) return false;
            // The last line, or one past the longest, held that far: nothing after it is read.
            line = std::string_view(from, left);
            begin_ = end_;
            ended = false;
            return true;
        }
        // The line goes on past the piece: what there is of it to the front, then more.
        std::memmove(buffer_.data(), from, left);
        begin_ = 0;
        end_ = left;
        if (end_ == buffer_.size()) buffer_.resize(buffer_.size() * 2);
        data_ = buffer_.data();
        // No more than one byte past the longest line: a line that long ends the reading.
        std::uint64_t wanted = buffer_.size() - end_;
        if (longest_ != UINT64_MAX) wanted = std::min<std::uint64_t>(wanted, longest_ + 1 - end_);
        const std::size_t got =
            wanted ? file_->read(buffer_.data() + end_, static_cast<std::size_t>(wanted)) : 0;
        ended_ = got == 0;
        end_ += got;
    }
}
