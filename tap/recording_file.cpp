// The recording's file, written through a shared mapping (ulvo_tap.h).
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "tap/ulvo_tap.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#ifdef __linux__
#include <linux/falloc.h>
#endif
#include <sys/mman.h>
#include <sys/uio.h>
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
    if (!isOpen() || view_ == none_) return false;
    text = text.substr(0, static_cast<std::size_t>(viewEnd_ - written()));
    std::memcpy(at_, text.data(), text.size());
    at_ += text.size();
    return true;
}

bool RecordingFile::isOpen() const {
#ifdef _WIN32
    return file_ != nullptr;
#else
    return file_ >= 0;
#endif
}

bool RecordingFile::makeRoom(std::size_t size) {
    if (!isOpen()) return false;
    if (size <= static_cast<std::size_t>(limit_ - at_)) return true;
    // The new view starts at or before the end of what is written, so that
    // what is past it (a line being put together) and the room asked for lie
    // whole inside it.
    const uint64_t written = this->written();
    const uint64_t start = written / viewAlignment * viewAlignment;
    viewGrowth_ = std::min(largestView, std::max(firstView, viewGrowth_ * 2));
    const uint64_t viewSize = std::max(viewGrowth_, roundedUp(written - start + size + lastLineRoom));
    return extendTo(start + viewSize) && map(start, viewSize, written);
}

// The file is padded by writing, not merely resized, so that the system has
// found room for it on disk: a full disk is a failed write here, never a
// fault when a mapped page is first touched.
bool RecordingFile::extendTo(uint64_t size) {
#ifdef __linux__
    // The room is first set aside past the file's end, which saves the
    // system finding it page by page as the padding is written. Where the
    // file system cannot, or the disk is full, the padding's writing finds out.
    if (extent_ < size)
        (void)::fallocate(file_, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(extent_),
                          static_cast<off_t>(size - extent_));
#endif
    while (extent_ < size) {
#ifdef _WIN32
        const auto piece = static_cast<std::size_t>(std::min<uint64_t>(size - extent_, viewAlignment));
        LARGE_INTEGER at;
        at.QuadPart = static_cast<LONGLONG>(extent_);
        DWORD done = 0;
        if (!SetFilePointerEx(handleOf(file_), at, nullptr, FILE_BEGIN) ||
            !WriteFile(handleOf(file_), padding(), static_cast<DWORD>(piece), &done, nullptr) || done == 0) {
            error_ = systemError();
            return false;
        }
#else
        // Sixteen pieces a call: the padding costs the host one call a megabyte.
        iovec pieces[16];
        int count = 0;
        for (uint64_t at = extent_; at < size && count < 16; at += viewAlignment, ++count)
            pieces[count] = {const_cast<char*>(padding()),
                             static_cast<std::size_t>(std::min<uint64_t>(size - at, viewAlignment))};
        const ssize_t done = ::pwritev(file_, pieces, count, static_cast<off_t>(extent_));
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

bool RecordingFile::map(uint64_t start, uint64_t size, uint64_t written) {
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
    void* view = ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ | PROT_WRITE, MAP_SHARED, file_,
                        static_cast<off_t>(start));
    if (view == MAP_FAILED) {
        error_ = systemError();
        return false;
    }
    // Its pages are made writable now, in one call, rather than one fault at
    // a time as lines reach them (MAP_POPULATE maps a shared file's pages
    // read-only, each still faulting at its first write). A system without
    // it (before Linux 5.14) takes the faults instead.
    ::madvise(view, static_cast<std::size_t>(size), MADV_POPULATE_WRITE);
#endif
    view_ = static_cast<char*>(view);
    viewStart_ = start;
    viewEnd_ = start + size;
    at_ = view_ + (written - start);
    limit_ = view_ + (size - lastLineRoom);
    return true;
}

void RecordingFile::unmap() {
    if (view_ == none_) return;
    const uint64_t written = this->written();
#ifdef _WIN32
    UnmapViewOfFile(view_);
#else
    ::munmap(view_, static_cast<std::size_t>(viewEnd_ - viewStart_));
#endif
    view_ = at_ = limit_ = none_;
    viewStart_ = viewEnd_ = written;
}

void RecordingFile::close() {
    if (!isOpen()) return;
    unmap();
    const uint64_t written = this->written();
#ifdef _WIN32
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(written);
    if (SetFilePointerEx(handleOf(file_), at, nullptr, FILE_BEGIN)) SetEndOfFile(handleOf(file_));
    CloseHandle(handleOf(file_));
    file_ = nullptr;
#else
    while (::ftruncate(file_, static_cast<off_t>(written)) != 0 && errno == EINTR) {
    }
    ::close(file_);
    file_ = -1;
#endif
}
