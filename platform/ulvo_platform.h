// The platform's text, text-list and configuration classes.
//
// Every text of a panel script is a ulvo_string; lists are ulvo_stringlist;
// named configuration entries are read through ulvo_config. The classes are
// values: copying copies the text. Nothing here throws except std::bad_alloc
// when memory runs out, which the script's entry points catch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

class ulvo_string {
public:
    ulvo_string();
    ulvo_string(const char* text);  // null reads as the empty text
    ulvo_string(std::string_view text);
    ulvo_string(const ulvo_string& other);
    ulvo_string(ulvo_string&& other) noexcept;
    // A number in the given base, at least `width` characters, padded on the
    // left with `fill` (fill 0 means a blank). The script always passes
    // fill 0, width 0, base 10: plain decimal with a minus sign when negative.
    explicit ulvo_string(int32_t number, char fill = 0, int width = 0, int base = 10);
    virtual ~ulvo_string();

    ulvo_string& operator=(const char* text);
    ulvo_string& operator=(const ulvo_string& other);
    ulvo_string& operator=(ulvo_string&& other) noexcept;
    ulvo_string& operator+=(const ulvo_string& other);
    ulvo_string& operator+=(const char* text);
    ulvo_string& operator+=(char c);

    friend ulvo_string operator+(const ulvo_string& a, const ulvo_string& b);
    friend ulvo_string operator+(const ulvo_string& a, const char* b);
    friend ulvo_string operator+(const char* a, const ulvo_string& b);

    // Case-sensitive comparisons.
    bool operator==(const char* text) const;
    bool operator==(const ulvo_string& other) const;
    bool operator!=(const ulvo_string& other) const;
    bool operator!=(const char* text) const;
    friend bool operator==(const char* text, const ulvo_string& s);
    friend bool operator!=(const char* text, const ulvo_string& s);

    // NUL-terminated text, valid while the string lives unchanged.
    operator const char*() const { return c_str(); }
    const char* c_str() const { return heap_ ? heap_ : inline_; }
    std::string_view view() const { return {c_str(), static_cast<std::size_t>(length())}; }
    int length() const { return static_cast<int>(size_); }
    bool isEmpty() const { return length() == 0; }

    // atoi-style: leading blanks, an optional sign, digits up to the first
    // non-digit; 0 without digits; saturates at the 32-bit ends.
    int32_t toInt() const;
    explicit operator int32_t() const { return toInt(); }
    // The first run of decimal digits anywhere in the text (Pnl_3 gives 3);
    // 0 without digits; saturates at the 32-bit maximum. Never negative.
    int32_t firstInt() const;

    bool startsWith(const ulvo_string& prefix) const;
    // Text before the first `separator` into `before`, after it into `after`.
    // Without the separator: `before` gets the whole text, `after` the empty
    // text. Returns the number of parts found (1 or 2).
    int split(char separator, ulvo_string& before, ulvo_string& after) const;

    // A copy in which every occurrence of the lowest-numbered marker still
    // present (%1 to %9) is replaced. A text that arg inserted is never
    // scanned for markers again by later arg calls on the copy, so a host
    // reply holding "%3" is shown as it is.
    ulvo_string arg(const char* text) const;
    ulvo_string arg(const ulvo_string& text) const { return arg(text.c_str()); }
    ulvo_string arg(int32_t number, char fill = 0, int width = 0, int base = 10) const;

private:
    // Texts up to 255 characters, as long as anything a command carries,
    // live inline; longer ones on the heap. Only the characters in use are
    // ever written.
    static constexpr int inlineCapacity = 255;
    void assign(const char* text, std::size_t size);
    void append(const char* text, std::size_t size);
    void reserve(std::size_t size);
    void take(ulvo_string& other) noexcept;  // moves other's text here; this holds no heap text
    char* data() { return heap_ ? heap_ : inline_; }

    char* heap_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = inlineCapacity;
    char inline_[inlineCapacity + 1];
    // [begin, end) ranges of the text that arg inserted; a marker inside
    // them is text, not a marker. Empty for every string arg did not make.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> filled_;
};

class ulvo_stringlistIterator {
public:
    explicit ulvo_stringlistIterator(const ulvo_string* at) : at_(at) {}
    const ulvo_string& operator*() const { return *at_; }
    ulvo_stringlistIterator& operator++() {
        ++at_;
        return *this;
    }
    bool operator!=(const ulvo_stringlistIterator& other) const { return at_ != other.at_; }

private:
    const ulvo_string* at_;
};

class ulvo_stringlist {
public:
    ulvo_stringlist();
    ulvo_stringlist(const ulvo_stringlist& other);
    // The entries between separators, in order; an empty text gives no entry.
    ulvo_stringlist(const char* text, char separator);
    virtual ~ulvo_stringlist();
    ulvo_stringlist& operator=(const ulvo_stringlist& other);

    ulvo_stringlist& operator<<(const ulvo_string& entry);
    // The entries joined with `separator` between them.
    ulvo_string toString(char separator) const;
    int count() const { return static_cast<int>(entries_.size()); }
    const ulvo_string& operator[](int i) const { return entries_[static_cast<std::size_t>(i)]; }

    ulvo_stringlistIterator begin() const { return ulvo_stringlistIterator(entries_.data()); }
    ulvo_stringlistIterator end() const { return ulvo_stringlistIterator(entries_.data() + entries_.size()); }

private:
    std::vector<ulvo_string> entries_;
};

// A named configuration entry "file.id": section [id] of the entry file
// <file>.ini of the configuration tree (ulvo_tree below). A missing
// environment variable, file, section or key reads as the empty text.
class ulvo_config {
public:
    ulvo_config();
    explicit ulvo_config(const char* entryName);
    ulvo_config(const ulvo_config& other);
    virtual ~ulvo_config();
    ulvo_config& operator=(const ulvo_config& other);

    ulvo_string attr(const char* name) const;
    const ulvo_string& name() const { return name_; }

private:
    ulvo_string name_;
};

// The configuration tree a script reads, laid out as on the system: the
// environment variables QV_ROOT and QV_SYSTEM name its top folders, and
//   <QV_ROOT>\<QV_SYSTEM>\config\<file>.ini          the entry file of ulvo_config's "file.id"
//   <QV_ROOT>\<QV_SYSTEM>\config\system\dev_NNN.ini  device NNN's file, NNN in three digits or more
// Paths are written with '\' (the POSIX layer opens them with '/'). No path
// longer than longestPath characters is opened, on any platform: the Windows
// reader opens none, and a path cut to fit would name another file.
namespace ulvo_tree {

inline constexpr const char* rootVariable = "QV_ROOT";
inline constexpr const char* systemVariable = "QV_SYSTEM";
inline constexpr const char* configFolder = "config";
inline constexpr const char* deviceFolder = "system";
inline constexpr int longestPath = 259;
inline constexpr int longestValue = 255;  // a value longer than this is read cut to it

// Device `device`'s file name: dev_007.ini, dev_1234.ini.
ulvo_string deviceFileName(int32_t device);

// The path texts in the tree whose top folders are `root` and `system`: its
// config folder (<root>\<system>\config\), and the files in it.
ulvo_string configFolderPath(const char* root, const char* system);
ulvo_string entryFilePath(const char* root, const char* system, const char* file);
ulvo_string deviceFilePath(const char* root, const char* system, int32_t device);
// The same in the tree QV_ROOT and QV_SYSTEM name; empty when either is unset.
ulvo_string entryFilePath(const char* file);
ulvo_string deviceFilePath(int32_t device);

// Key `key` of section [section] of the file at `path`, as the platform's
// profile reader gives it (at most longestValue characters); empty when the
// path is empty or longer than longestPath, or the file, section or key is
// missing.
ulvo_string readValue(const ulvo_string& path, const char* section, const char* key);

// The number of entries of database `database` that the device file at
// `path` gives: key DatabaseSize_<database> of [Database], read as toInt
// reads it; 0 when readValue finds nothing.
int32_t databaseSize(const ulvo_string& path, int32_t database);

}  // namespace ulvo_tree
