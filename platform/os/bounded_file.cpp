/*
 * Reads files no larger than their kind allows, and splits a stream into lines. Both file readers
 * call checkedFileSize on the path, then open an OpenFile, whose two platform forms offer the same
 * read. readBoundedFile gathers the pieces into one string, while BoundedFileReader hands each to
 * its caller and keeps a running total. Both compare what they have read with the bound, since a
 * file can grow after the check. takeBoundedLine works apart from these, on a stream its caller
 * has opened.
 */
#include "platform/os/bounded_file.h"

#include <filesystem>
#include <new>
#include <system_error>

#include "platform/os/input_error.h"

#include <algorithm>

#if defined(_WIN32)
#include <fstream>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace {

namespace fs = std::filesystem;

std::string sizeText(std::uint64_t bytes) { return std::to_string(bytes) + " bytes"; }

// `size` opens the message: a count from checkedFileSize, as in "300000000 bytes, more than the
// 268435456 bytes a scenario may have", or the readers' "grown as it was read".
[[noreturn]] void tooLarge(const std::string& path, const FileKind& kind, const std::string& size) {
    throw InputError(path,
                     size + ", more than the " + sizeText(kind.largest) + " a " + kind.name + " may have");
}

[[noreturn]] void cannotRead(const std::string& path, const FileKind& kind) {
    throw InputError(path, std::string("cannot read this ") + kind.name);
}

#if defined(_WIN32)
class OpenFile {
public:
    OpenFile(const std::string& path, const FileKind& kind) : in_(path, std::ios::binary) {
        if (!in_) cannotRead(path, kind);
    }
    // Up to `size` bytes into `into`; 0 at the end; -1 on an error.
    long read(char* into, std::size_t size) {
        in_.read(into, static_cast<std::streamsize>(size));
        // Reaching the end sets failbit as well as eofbit, so badbit alone counts as an error; the
        // short last piece is still returned, and the next call gives 0.
        if (in_.bad()) return -1;
        return static_cast<long>(in_.gcount());
    }

private:
    std::ifstream in_;
};
#else
// Opened without blocking, and its kind checked again on what was opened,
// so that a FIFO put in the file's place since cannot stop the reading.
class OpenFile {
public:
    OpenFile(const std::string& path, const FileKind& kind)
        : descriptor_(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {
        struct stat status {};
        if (descriptor_ < 0 || fstat(descriptor_, &status) != 0) cannotRead(path, kind);
        if (!S_ISREG(status.st_mode))
            throw InputError(path, std::string("a device, FIFO or socket, not a ") + kind.name);
    }
    ~OpenFile() {
        if (descriptor_ >= 0) ::close(descriptor_);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    // Up to `size` bytes into `into`; 0 at the end; -1 on an error.
    long read(char* into, std::size_t size) {
        for (;;) {
            const ssize_t got = ::read(descriptor_, into, size);
            // A signal can interrupt the read before any byte arrives; that read is tried again.
            if (got >= 0 || errno != EINTR) return static_cast<long>(got);
        }
    }

private:
    int descriptor_;
};
#endif

}  // namespace

std::uint64_t checkedFileSize(const std::string& path, const FileKind& kind) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (error || !fs::exists(status)) cannotRead(path, kind);
    if (fs::is_directory(status)) throw InputError(path, std::string("a folder, not a ") + kind.name);
    if (!fs::is_regular_file(status))
        throw InputError(path, std::string("a device, FIFO or socket, not a ") + kind.name);
    const std::uint64_t size = fs::file_size(path, error);
    if (error) cannotRead(path, kind);
    if (size > kind.largest) tooLarge(path, kind, sizeText(size));
    return size;
}

std::string readBoundedFile(const std::string& path, const FileKind& kind) {
    const std::uint64_t size = checkedFileSize(path, kind);
    std::string text;
    try {
        // One byte more than it may hold, to see a file that has grown past it.
        text.resize(static_cast<std::size_t>(size) + 1);
        std::size_t used = 0;
        OpenFile file(path, kind);
        for (;;) {
            if (used == text.size()) {
                // A full buffer of more than `largest` bytes proves the file too long. A smaller
                // one doubles, up to `largest` + 1: with a bound of 100, a file checked at 30
                // bytes starts with 31, then gets 62, then 101 if it keeps growing.
                if (text.size() > kind.largest) break;
                text.resize(std::min<std::uint64_t>(text.size() * 2, kind.largest + 1));
            }
            const long got = file.read(text.data() + used, text.size() - used);
            if (got < 0) cannotRead(path, kind);
            if (got == 0) break;
            used += static_cast<std::size_t>(got);
        }
        if (used > kind.largest) tooLarge(path, kind, "grown as it was read");
        text.resize(used);
    } catch (const std::bad_alloc&) {
        throw InputError(
            path, std::string("not enough memory to read this ") + kind.name + " (" + sizeText(size) + ")");
    }
    return text;
}

bool takeBoundedLine(std::istream& in, std::string& line, std::uint64_t longest, bool& ended) {
    line.clear();
    ended = false;
    bool any = false;
    char chunk[1 << 16];
    while (line.size() <= longest) {
        in.getline(chunk, sizeof chunk);
        const auto got = static_cast<std::size_t>(in.gcount());
        any = any || got > 0;
        if (in.fail() && !in.eof() && got == sizeof chunk - 1) {
            // The chunk filled before the line ended.
            line.append(chunk, got);
            // The full chunk has set failbit, and until it is cleared the next getline would
            // extract nothing.
            in.clear();
            continue;
        }
        ended = !in.fail() && !in.eof();
        // gcount includes the '\n', which getline takes but does not store: "abc\n" gives 4, of
        // which 3 are kept.
        line.append(chunk, ended ? got - 1 : got);
        break;
    }
    return any;
}

// A named class lets the header declare Open while OpenFile stays local here.
class BoundedFileReader::Open : public OpenFile {
public:
    using OpenFile::OpenFile;
};

// `kind` is kept by reference, so it must outlive the reader.
BoundedFileReader::BoundedFileReader(const std::string& path, const FileKind& kind)
    : path_(path), kind_(kind) {
    checkedFileSize(path, kind);
    file_ = std::make_unique<Open>(path, kind);
}

// Defined here because the unique_ptr can delete Open only where that type is complete.
BoundedFileReader::~BoundedFileReader() = default;

std::size_t BoundedFileReader::read(char* into, std::size_t size) {
    const long got = file_->read(into, size);
    if (got < 0) cannotRead(path_, kind_);
    used_ += static_cast<std::uint64_t>(got);
    if (used_ > kind_.largest) tooLarge(path_, kind_, "grown as it was read");
    return static_cast<std::size_t>(got);
}
