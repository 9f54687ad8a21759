// The recording's file, written through a shared mapping (ulvo_tap.h).
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "tap/ulvo_tap.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

// Views start on this boundary: Windows' allocation granularity, a multiple
// of every page size.
constexpr uint64_t viewAlignment = 64 * 1024;
// The first view, and the most a view grows to: a crash leaves at most this
// much padding after the last line.
constexpr uint64_t firstView = 256 * 1024;
constexpr uint64_t largestView = 4 * 1024 * 1024;

uint64_t roundedUp(uint64_t size) { return (size + viewAlignment - 1) / viewAlignment * viewAlignment; }

// Padding: line breaks, which a scenario reads as blank lines.
const char* padding() {
    static const auto* block = [] {
        static char bytes[viewAlignment];
        std::memset(bytes, '\n', sizeof bytes);
        return bytes;
    }();
    return block;
}

#ifdef _WIN32
std::string systemError() { return "system error " + std::to_string(GetLastError()); }
HANDLE handleOf(void* file) { return static_cast<HANDLE>(file); }
#else
std::string systemError() { return std::strerror(errno); }
#endif

}  // namespace

RecordingFile::~RecordingFile() { close(); }

RecordingFile::Creation RecordingFile::create(const std::string& path) {
#ifdef _WIN32
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return Creation::taken;
        error_ = systemError();
        return Creation::failed;
    }
    file_ = file;
#else
    file_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (file_ < 0) {
        if (errno == EEXIST) return Creation::taken;
        error_ = systemError();
        return Creation::failed;
    }
#endif
    return Creation::created;
}

bool RecordingFile::writeLast(std::string_view text) {
    if (!isOpen() || !view_) return false;
    text = text.substr(0, static_cast<std::size_t>(viewEnd_ - written_));
    std::memcpy(view_ + (written_ - viewStart_), text.data(), text.size());
    written_ += text.size();
    return true;
}

bool RecordingFile::isOpen() const {
#ifdef _WIN32
    return file_ != nullptr;
#else
    return file_ >= 0;
#endif
}

bool RecordingFile::writeSlowly(std::string_view text) {
    if (!isOpen()) return false;
    // The new view starts at or before the end of what is written, so that
    // the text lies whole inside it.
    const uint64_t start = written_ / viewAlignment * viewAlignment;
    viewGrowth_ = std::min(largestView, std::max(firstView, viewGrowth_ * 2));
    const uint64_t size = std::max(viewGrowth_, roundedUp(written_ - start + text.size() + lastLineRoom));
    if (!extendTo(start + size) || !map(start, size)) return false;
    std::memcpy(view_ + (written_ - viewStart_), text.data(), text.size());
    written_ += text.size();
    return true;
}

// The file is padded by writing, not merely resized, so that the system has
// found room for it on disk: a full disk is a failed write here, never a
// fault when a mapped page is first touched.
bool RecordingFile::extendTo(uint64_t size) {
    while (extent_ < size) {
        const auto piece = static_cast<std::size_t>(std::min<uint64_t>(size - extent_, viewAlignment));
#ifdef _WIN32
        LARGE_INTEGER at;
        at.QuadPart = static_cast<LONGLONG>(extent_);
        DWORD done = 0;
        if (!SetFilePointerEx(handleOf(file_), at, nullptr, FILE_BEGIN) ||
            !WriteFile(handleOf(file_), padding(), static_cast<DWORD>(piece), &done, nullptr) || done == 0) {
            error_ = systemError();
            return false;
        }
#else
        const ssize_t done = ::pwrite(file_, padding(), piece, static_cast<off_t>(extent_));
        if (done <= 0) {
            if (done < 0 && errno == EINTR) continue;
            error_ = done < 0 ? systemError() : "no room left on the disk";
            return false;
        }
#endif
        extent_ += static_cast<uint64_t>(done);
    }
    return true;
}

bool RecordingFile::map(uint64_t start, uint64_t size) {
    unmap();
#ifdef _WIN32
    HANDLE mapping = CreateFileMappingA(handleOf(file_), nullptr, PAGE_READWRITE, 0, 0, nullptr);
    if (!mapping) {
        error_ = systemError();
        return false;
    }
    void* view = MapViewOfFile(mapping, FILE_MAP_WRITE, static_cast<DWORD>(start >> 32),
                               static_cast<DWORD>(start & 0xffffffffu), static_cast<SIZE_T>(size));
    if (!view) error_ = systemError();
    CloseHandle(mapping);  // the view keeps the mapping for as long as it lives
    if (!view) return false;
#else
    // Its pages are put in place now, in one call, rather than one fault at a time as lines reach them.
    void* view = ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_POPULATE, file_, static_cast<off_t>(start));
    if (view == MAP_FAILED) {
        error_ = systemError();
        return false;
    }
#endif
    view_ = static_cast<char*>(view);
    viewStart_ = start;
    viewEnd_ = start + size;
    return true;
}

void RecordingFile::unmap() {
    if (!view_) return;
#ifdef _WIN32
    UnmapViewOfFile(view_);
#else
    ::munmap(view_, static_cast<std::size_t>(viewEnd_ - viewStart_));
#endif
    view_ = nullptr;
    viewStart_ = viewEnd_ = written_;
}

void RecordingFile::close() {
    if (!isOpen()) return;
    unmap();
#ifdef _WIN32
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(written_);
    if (SetFilePointerEx(handleOf(file_), at, nullptr, FILE_BEGIN)) SetEndOfFile(handleOf(file_));
    CloseHandle(handleOf(file_));
    file_ = nullptr;
#else
    while (::ftruncate(file_, static_cast<off_t>(written_)) != 0 && errno == EINTR) {
    }
    ::close(file_);
    file_ = -1;
#endif
}
