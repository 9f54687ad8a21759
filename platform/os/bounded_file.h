// Reading a file the host or the tap is given, within a size stated for its
// kind. What is not a regular file (a folder, a device such as /dev/zero, a
// FIFO, a socket) is refused by its kind before it is opened, so that nothing
// blocks on it or reads it without end; a regular file larger than its kind
// may be is refused before a byte of it is read. A link is followed.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <string>

struct FileKind {
    const char* name;       // as the errors say it: "a folder, not a scenario"
    std::uint64_t largest;  // in bytes
};

namespace file_kinds {

constexpr std::uint64_t mebibyte = 1024 * 1024;

// A device file or torvale.ini: a database of the largest size, every name
// of 100 characters, fits many times over.
inline constexpr FileKind studioFile{"studio file", 256 * mebibyte};
inline constexpr FileKind panelFile{"panel file", 64 * mebibyte};
// A scenario is read a piece at a time, each time its steps are gone through.
inline constexpr FileKind scenario{"scenario", 256 * mebibyte};
// A recording is read a step at a time, so it may be far larger than a
// scenario; each of its lines is held whole, and one longer than this is
// refused as it is met.
inline constexpr FileKind recording{"recording", 16 * 1024 * mebibyte};
inline constexpr std::uint64_t longestRecordingLine = 64 * mebibyte;
inline constexpr FileKind parentMessages{"file of parent messages", 16 * mebibyte};

}  // namespace file_kinds

// Throws InputError naming `path` unless it is a regular file of at most
// `kind.largest` bytes; returns its size.
std::uint64_t checkedFileSize(const std::string& path, const FileKind& kind);

// The whole of the file at `path`, read once, after checkedFileSize; a file
// that grows past its bound while it is read is refused the same way, and
// memory running out while it is read is an input error of that file too.
std::string readBoundedFile(const std::string& path, const FileKind& kind);

// A file read a piece at a time, with the checks of readBoundedFile, so
// that a file of any length costs the memory of a piece: refused as
// checkedFileSize refuses it, and again by the kind of what was opened; one
// that grows past its bound while it is read is refused as it gets there.
class BoundedFileReader {
public:
    BoundedFileReader(const std::string& path, const FileKind& kind);
    ~BoundedFileReader();
    BoundedFileReader(const BoundedFileReader&) = delete;
    BoundedFileReader& operator=(const BoundedFileReader&) = delete;

    // Up to `size` bytes into `into`; 0 at the end. Throws InputError.
    std::size_t read(char* into, std::size_t size);

private:
    class Open;
    std::string path_;
    const FileKind& kind_;
    std::unique_ptr<Open> file_;
    std::uint64_t used_ = 0;  // bytes read so far
};

// Takes the next line of `in` into `line`, without its '\n'; false when no
// line is left. A line longer than `longest` bytes is read no further than
// one byte past it, so that the caller can refuse it without holding it whole.
// `ended` says whether the line ended with its '\n' (the last line of a file
// cut short does not).
bool takeBoundedLine(std::istream& in, std::string& line, std::uint64_t longest, bool& ended);
