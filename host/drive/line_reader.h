// The lines of a scenario or a recording, read a piece at a time: a file of
// any length costs the memory of its longest line, and each line is seen
// where it stands in the piece, not copied out of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "platform/os/bounded_file.h"

class LineReader {
public:
    // The lines of the file at `path`, read with the checks of `kind`
    // (BoundedFileReader); of a line longer than `longest` bytes, no more
    // than one byte past it is held.
    LineReader(const std::string& path, const FileKind& kind, std::uint64_t longest = UINT64_MAX);
    // The lines of a text that outlives the reader.
    explicit LineReader(std::string_view text);
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // The next line, without its line feed, seen until the next call; false
    // when none is left. `ended` says whether it ended with its line feed (the
    // last line of a file cut short does not, nor the held part of a line
    // longer than the longest).
    bool next(std::string_view& line, bool& ended) {
        // Most lines end in the piece read already: found with no call but the search.
        const char* from = data_ + begin_;
        if (const auto* feed = static_cast<const char*>(std::memchr(from, '\n', end_ - begin_))) {
            line = std::string_view(from, static_cast<std::size_t>(feed - from));
            begin_ += line.size() + 1;
            ended = true;
            return true;
        }
        return nextPiece(line, ended);
    }

private:
    // The next line when it does not end in the piece: the last one, or one that goes on in the next piece.
    bool nextPiece(std::string_view& line, bool& ended);

    static constexpr std::size_t pieceSize = 64 * 1024;

    std::unique_ptr<BoundedFileReader> file_;
    std::uint64_t longest_ = UINT64_MAX;
    std::string buffer_;  // a file's piece
    const char* data_ = nullptr;
    std::size_t begin_ = 0, end_ = 0;  // the lines not yet read, in data_
    bool ended_ = false;               // nothing more to read past end_
};
