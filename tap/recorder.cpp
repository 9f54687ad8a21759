// The recording, written as a scenario (tap/recording_format.h).
#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <vector>

#include "framework/event_text.h"
#include "framework/host_contract.h"
#include "platform/os/bounded_file.h"
#include "platform/os/ulvo_os.h"
#include "platform/ulvo_platform.h"
#include "tap/recording_format.h"
#include "tap/ulvo_tap.h"

#ifndef ULVO_TAP_VERSION
// Must be a string literal, because start() joins it to its neighbours by literal concatenation.
#define ULVO_TAP_VERSION "0"
#endif

namespace {

namespace fs = std::filesystem;

// What the host's result to a command is, by the command's word (what
// stands before its first blank): none for a word that is no command.
ReplyRule replyOf(const char* command) {
    if (command[0] == '\0' || command[1] == '\0' || (command[2] != '\0' && command[2] != ' '))
        return ReplyRule::none;
    const HostCommandForm* form = findCommandForm(std::string_view(command, 2));
    return form ? form->reply : ReplyRule::none;
}

// `path` with -2, -3, ... before its extension.
std::string numbered(const fs::path& path, uint64_t number) {
    fs::path next = path;
    next.replace_filename(path.stem().string() + "-" + std::to_string(number) + path.extension().string());
    return next.string();
}

// Creates the recording at `path`, or, where a file of that name is there
// already, at the first of its numbered names that is free: a session never
// writes over another, however many there are. Returns the name taken, or,
// with `why`, nothing.
std::optional<std::string> createFresh(RecordingFile& file, const std::string& path, std::string& why) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        why = "it names a folder, a device or another file that is no regular one";
        return std::nullopt;
    }
    for (uint64_t number = 1; number <= 1000000; ++number) {
        const std::string name = number == 1 ? path : numbered(path, number);
        switch (file.create(name)) {
            case RecordingFile::Creation::created:
                return name;
            case RecordingFile::Creation::taken:
                continue;
            case RecordingFile::Creation::failed:
                why = file.error();
                return std::nullopt;
        }
    }
    why = "a million recordings of that name are there already";
    return std::nullopt;
}

// A host's text, which may be null: as an empty one.
std::string_view view(const char* pointer) {
    return pointer ? std::string_view(pointer) : std::string_view();
}
void appendWord(RecordingLine& out, const char* text) {
    if (text)
        recording::appendWord(out, text);
    else
        recording::appendWord(out, std::string_view());
}
void appendEscaped(RecordingLine& out, const char* text) {
    if (text) recording::appendEscaped(out, text);
}

// The event text a host parsed into `event`, put back together and quoted:
// parsing it again gives the same command, parts and value.
void appendEventText(RecordingLine& out, const EventText* event) {
    out += '"';
    if (event) {
        appendEscaped(out, event->command);
        const int32_t count = std::clamp<int32_t>(event->count, 0, EventText::maxParts);
        for (int32_t at = 0; at < count; ++at) {
            out += '.';
            appendEscaped(out, event->parts[at]);
        }
        if (event->hasValue || (event->value && *event->value)) {
            out += '=';
            appendEscaped(out, event->value);
        }
    }
    out += '"';
}

std::string text(const char* pointer) { return pointer ? pointer : ""; }

// "00" to "99", for two digits at a time.
constexpr auto digitPairs = [] {
    std::array<char, 200> pairs{};
    for (int number = 0; number < 100; ++number) {
        pairs[static_cast<std::size_t>(number) * 2] = static_cast<char>('0' + number / 10);
        pairs[static_cast<std::size_t>(number) * 2 + 1] = static_cast<char>('0' + number % 10);
    }
    return pairs;
}();

// "000" to "999", each in four bytes, for the six digits of a time line's
// microseconds three at a time.
constexpr auto digitTriples = [] {
    std::array<char, 4000> triples{};
    for (std::size_t number = 0; number < 1000; ++number) {
        triples[number * 4] = static_cast<char>('0' + number / 100);
        triples[number * 4 + 1] = static_cast<char>('0' + number / 10 % 10);
        triples[number * 4 + 2] = static_cast<char>('0' + number % 10);
    }
    return triples;
}();

}  // namespace

// Put together inside each line that writes numbers.
[[gnu::always_inline]] inline char* RecordingLine::decimal(char* digits, int64_t number) {
    const auto pair = [](char* at, std::size_t two) { std::memcpy(at, &digitPairs[two * 2], 2); };
    if (number >= 0 && number < 10) {
        *digits = static_cast<char>('0' + number);
        return digits + 1;
    }
    if (number >= 0 && number < 100000) {
        // An index or a value of a router of up to 65,536 entries: two digits at a time.
        const auto value = static_cast<std::size_t>(number);
        if (value < 100) {
            pair(digits, value);
            return digits + 2;
        }
        if (value < 1000) {
            *digits = static_cast<char>('0' + value / 100);
            pair(digits + 1, value % 100);
            return digits + 3;
        }
        if (value < 10000) {
            pair(digits, value / 100);
            pair(digits + 2, value % 100);
            return digits + 4;
        }
        *digits = static_cast<char>('0' + value / 10000);
        pair(digits + 1, value / 100 % 100);
        pair(digits + 3, value % 100);
        return digits + 5;
    }
    // Most are 32-bit numbers, which to_chars writes with less work.
    if (number >= INT32_MIN && number <= INT32_MAX)
        return std::to_chars(digits, digits + longestNumber, static_cast<int32_t>(number)).ptr;
    return std::to_chars(digits, digits + longestNumber, number).ptr;
}

bool RecordingLine::more(std::size_t size) {
    const auto done = static_cast<std::size_t>(at_ - start_);
    if (failed_ || !file_.makeRoom(done + size)) {
        failed_ = true;
        end_ = at_;
        return false;
    }
    start_ = file_.unwritten();
    at_ = start_ + done;
    end_ = file_.roomEnd();
    return true;
}

Recorder::Recorder(std::string path) : started_(clock_.now()), path_(std::move(path)) {
    if (path_.empty()) {
        fail("no file is named for it");
        return;
    }
    std::string why;
    const auto created = createFresh(file_, path_, why);
    if (!created) {
        fail(why);
        return;
    }
    path_ = *created;
    tapSays("recording to " + path_);
}

Recorder::~Recorder() { file_.close(); }

void Recorder::fail(const std::string& what) {
    if (failed_) return;
    failed_ = true;
    tapSays("cannot write the recording " + path_ + " (" + what + "); the session goes on unrecorded");
    // The recording says why it ends here, in the room its file keeps for that.
    std::string last = std::string(recording::givenUpLine) + what;
    for (char& c : last)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    file_.writeLast(last + "\n");
    file_.close();
}

void Recorder::line(std::string_view text) {
    RecordingLine out = begin(text);
    end(out);
}

void Recorder::comment(std::string_view text) {
    RecordingLine out = begin("# ");
    out += text;
    end(out);
}

void Recorder::stamp() {
    const int64_t now = clock_.now();
    timeAgain_ = clock_.after(ExactClock::second / 1000);
    // The clock never goes back: no sign to mind in the division.
    const auto micro = static_cast<uint64_t>(now - started_) / 1000;
    // The whole line put together in its room at once: "# at ", the
    // seconds, then the six digits of the microseconds three at a time (each
    // copy four bytes, the last one's spare byte left past the line).
    constexpr std::string_view at = "# at ";
    constexpr std::size_t longest = at.size() + RecordingLine::longestNumber + 1 + 6 + 1;
    RecordingLine out(file_);
    char* const start = out.room(longest);
    if (!start) return end(out);
    char* digits = std::copy(at.begin(), at.end(), start);
    digits = RecordingLine::decimal(digits, static_cast<int64_t>(micro / 1000000));
    *digits++ = '.';
    const auto fraction = static_cast<uint32_t>(micro % 1000000);
    std::memcpy(digits, &digitTriples[fraction / 1000 * 4], 4);
    std::memcpy(digits + 3, &digitTriples[fraction % 1000 * 4], 4);
    out.wrote(static_cast<std::size_t>(digits + 6 - start));
    end(out);
}

// ---- what the script is given before it runs

void Recorder::start(const std::string& script, const std::string& tap) {
    const std::time_t now = std::time(nullptr);
    char when[40] = "";
    if (const std::tm* local = std::localtime(&now))
        std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", local);
    comment("ulvo-tap " ULVO_TAP_VERSION " recording of the script " + script);
    comment("loaded by the host as " + tap);
    comment(std::string("started ") + when +
            " (local time); each \"# at\" line gives the seconds since, on a monotonic clock");
    comment("replay it with: ulvo-host replay RECORDING --library SCRIPT");
    const char* root = ulvo_os::environment(ulvo_tree::rootVariable);
    const char* system = ulvo_os::environment(ulvo_tree::systemVariable);
    // An unset variable is written as noneWord and a set one through quoted. The same two values
    // go to configuration(), so the lines here and the embedded files belong to one tree.
    for (const auto& [name, value] :
         {std::pair{ulvo_tree::rootVariable, root}, {ulvo_tree::systemVariable, system}})
        line(std::string(recording::environmentWord) + " " + name + " " +
             (value ? recording::quoted(value) : recording::noneWord));
    configuration(root, system);
}

// The files of the configuration tree's config folder, line by line, in name order.
void Recorder::configuration(const char* root, const char* system) {
    if (!root || !system) {
        comment("QV_ROOT or QV_SYSTEM is not set: there is no configuration to embed");
        return;
    }
    std::string folder = static_cast<const char*>(ulvo_tree::configFolderPath(root, system));
    folder.pop_back();  // the folder itself, without its separator
#ifndef _WIN32
    std::replace(folder.begin(), folder.end(), '\\', '/');
#endif
    std::error_code error;
    std::vector<fs::path> files;
    for (fs::recursive_directory_iterator at(folder, fs::directory_options::skip_permission_denied, error),
         end;
         !error && at != end && files.size() < recording::configFileCount; at.increment(error))
        if (at->is_regular_file(error)) files.push_back(at->path());
    if (files.empty()) {
        comment("no configuration files under " + folder);
        return;
    }
    if (files.size() == recording::configFileCount)
        comment("only the first " + std::to_string(files.size()) + " files found under " + folder +
                " are looked at");
    std::sort(files.begin(), files.end());
    line(std::string(recording::configCaseWord) + " " +
         (recording::namesInAnyCase ? recording::anyCaseWord : recording::exactCaseWord));
    std::size_t total = 0;
    for (const auto& file : files) {
        const std::string name = file.lexically_relative(folder).generic_string();
        const auto size = fs::file_size(file, error);
        if (error || size > recording::configFileBound || total + size > recording::configTotalBound) {
            comment("configuration file " + name + " is not embedded: larger than the recording takes");
            continue;
        }
        // Read within its bound, and refused by kind on what is opened, should it have changed since.
        std::string content;
        try {
            content = readBoundedFile(file.string(), {"configuration file", recording::configFileBound});
        } catch (const std::exception&) {
            comment("configuration file " + name + " could not be read");
            continue;
        }
        if (total + content.size() > recording::configTotalBound) {
            comment("configuration file " + name + " is not embedded: larger than the recording takes");
            continue;
        }
        if (content.find('\0') != std::string::npos) {
            comment("configuration file " + name + " is not embedded: it is not text");
            continue;
        }
        total += content.size();
        const std::string prefix = std::string(recording::configWord) + " " + recording::word(name);
        std::size_t at = 0;
        do {
            const auto end = content.find('\n', at);
            std::string row = content.substr(at, end == std::string::npos ? std::string::npos : end - at);
            if (!row.empty() && row.back() == '\r') row.pop_back();
            line(row.empty() ? prefix : prefix + " " + row);
            at = end == std::string::npos ? content.size() : end + 1;
        } while (at < content.size());
    }
}

void Recorder::load(const char* path) {
    stamp();
    const std::string given = text(path);
    if (!path) comment("the host gave a null path text");
    if (given.empty())
        line("load");
    else if (recording::fitsOnLine(given))
        line("load \"" + given + "\"");
    else
        line(std::string(recording::loadQuotedWord) + " " + recording::quoted(given));
}

// ---- messages from the host

void Recorder::message(void* data, int32_t type) {
    stamp();
    const auto deliver = [&](std::string_view what) {
        // The line's start in one piece, with one room check.
        constexpr std::string_view word = recording::deliverWord;
        RecordingLine out(file_);
        if (char* const start = out.room(word.size() + 1 + what.size())) {
            std::memcpy(start, word.data(), word.size());
            start[word.size()] = ' ';
            std::memcpy(start + word.size() + 1, what.data(), what.size());
            out.wrote(word.size() + 1 + what.size());
        }
        return out;
    };
    const auto bare = [&](const char* why) {
        if (why) comment(why);
        RecordingLine out = deliver("type ");
        out.number(type);
        end(out);
    };
    switch (type) {
        case ulvo_revertive:
        case ulvo_database: {
            if (!data) return bare("a message without its record");
            const auto* record = static_cast<const RevertiveRecord*>(data);
            RecordingLine out = deliver(type == ulvo_revertive ? "revertive " : "database ");
            out.numbers({record->device, record->database, record->index, record->value});
            // Most of a start-up's answers have no text: no need to look for escapes.
            const char* const info = record->infoText();
            if (*info == '\0')
                out += "\"\"";
            else
                recording::appendQuoted(out, info);
            return end(out);
        }
        case ulvo_button: {
            if (!data) return bare("a message without its record");
            const auto* record = static_cast<const ButtonRecord*>(data);
            RecordingLine out = deliver("button ");
            appendWord(out, record->panel);
            out += ' ';
            appendWord(out, record->control);
            out += ' ';
            appendEventText(out, record->event);
            return end(out);
        }
        case ulvo_parent: {
            RecordingLine out = deliver("parent ");
            if (data)
                recording::appendQuoted(out, static_cast<const char*>(data));
            else
                out += recording::noneWord;
            return end(out);
        }
        case ulvo_timer: {
            RecordingLine out = deliver("tick ");
            out.number(static_cast<int32_t>(reinterpret_cast<intptr_t>(data)));
            return end(out);
        }
        case ulvo_release: {
            // Once back, a reply is the script's again: handed back twice, it is foreign.
            const auto known = parentReplies_.find(data);
            RecordingLine out = deliver("release ");
            if (!data)
                out += recording::noneWord;
            else if (known == parentReplies_.end())
                out += recording::foreignWord;
            else
                out.number(known->second);
            if (known != parentReplies_.end()) parentReplies_.erase(known);
            return end(out);
        }
        case ulvo_host_value: {
            RecordingLine out = deliver("hostvalue");
            return end(out);
        }
        default:
            return bare("a message of a type scripts do not know; its data is not recorded");
    }
}

void Recorder::resultWritten(int32_t type, const char* result, bool nested) {
    if (type == ulvo_parent) {
        if (!result) {
            line("expect-reply none");
        } else {
            parentReplies_[result] = ++parentRepliesGiven_;
            const std::string_view reply = result;
            if (recording::fitsOnLine(reply) && reply != recording::noneWord) {
                RecordingLine out = begin("expect-reply ");
                out += reply;
                end(out);
            } else {
                RecordingLine out = begin(recording::expectReplyQuotedWord);
                out += ' ';
                recording::appendQuoted(out, reply);
                end(out);
            }
        }
    } else if (result) {
        comment("the script answered with a pointer, not null");
    }
    if (!nested) returned();
}

// Replies the host handed out during the message that the script kept.
void Recorder::returned() {
    for (std::size_t at = 0; at < outstandingCount_; ++at) {
        RecordingLine out = begin("# the script did not hand back the reply to ");
        out += outstanding_[at].command;
        out += " before it returned";
        end(out);
    }
    outstandingCount_ = 0;
}

// ---- what the script sends

// A command's expect line, or the comment that stands for it: written
// for each command, so put together inside the function that calls it.
[[gnu::always_inline]] inline void Recorder::commandLine(const char* command) {
    // Commands are timed by the message they answer, unless a millisecond
    // has gone by since: then the time shows where a handler or the host took
    // it. The exact clock costs as much as the rest of the line, so it is
    // read only once the mark a millisecond on may have been reached.
    if (clock_.reached(timeAgain_) && clock_.now() >= timeAgain_.time) stamp();
    if (!command) return comment("the script sent a null command");
    // Most commands stand on the line as they are: the line is put together
    // whole past what is written, in one pass over the command.
    constexpr std::string_view word = "expect ";
    char* const line = file_.unwritten();
    const std::size_t size = recording::scan::copiedWhole<recording::scan::NotOnLine>(
        {line, static_cast<std::size_t>(file_.roomEnd() - line)}, command, word.size(), 1);
    if (size != recording::scan::notWhole && recording::endsStandOnLine({command, size})) {
        std::memcpy(line, word.data(), word.size());
        line[word.size() + size] = '\n';
        return file_.wrote(line + word.size() + size + 1);
    }
    RecordingLine out = begin(word);
    if (!recording::appendIfFitsOnLine(out, std::string_view(command))) {
        out.clear();
        out += recording::expectQuotedWord;
        out += ' ';
        recording::appendQuoted(out, command);
    }
    end(out);
}

// The commands the message comes inside are written first, so that the
// message's own steps stand between a command and its reply, as they happened.
void Recorder::nestedMessage() {
    if (carried_ == 0) return comment("delivered while the host carried out a command not recorded");
    for (std::size_t at = 0; at < carried_; ++at) {
        Carried& carried = inCommand_[at];
        if (carried.written) continue;
        commandLine(carried.command);
        carried.copy.assign(view(carried.command));
        carried.written = true;
    }
    RecordingLine out = begin(recording::nestedWord);
    out += ' ';
    recording::appendQuoted(out, inCommand_[carried_ - 1].copy);
    end(out);
}

void Recorder::nestedEnd() { line(recording::endNestedWord); }

void Recorder::command(const char* command, const char* result) {
    const Carried* carried = carried_ > 0 ? &inCommand_[--carried_] : nullptr;
    const bool written = carried && carried->written;
    if (!written) commandLine(command);
    if (!command) return;
    const char* const text = written ? carried->copy.c_str() : command;
    // Most commands are answered with nothing the script looks at, or with
    // a status that is not null: no reply line.
    const ReplyRule rule = replyOf(text);
    if (rule == ReplyRule::none || (rule == ReplyRule::status && result)) return;
    replyLine(text, rule, result);
}

void Recorder::replyLine(std::string_view command, ReplyRule rule, const char* result) {
    RecordingLine out = begin(recording::replyWord);
    out += ' ';
    recording::appendQuoted(out, command);
    out += ' ';
    if (rule == ReplyRule::status || !result) {
        out += recording::noneWord;
        return end(out);
    }
    recording::appendQuoted(out, result);
    end(out);
    keep(result, command);
}

// A reply handed out again before it came back takes its new command.
void Recorder::keep(const void* reply, std::string_view command) {
    std::size_t at = 0;
    while (at < outstandingCount_ && outstanding_[at].reply != reply) ++at;
    if (at == outstandingCount_) {
        if (at == outstanding_.size()) outstanding_.emplace_back();
        ++outstandingCount_;
    }
    outstanding_[at].reply = reply;
    outstanding_[at].command.assign(command);
}

void Recorder::scriptRelease(const char* reply) {
    if (!reply) return;
    std::size_t at = 0;
    while (at < outstandingCount_ && outstanding_[at].reply != reply) ++at;
    if (at == outstandingCount_)
        return comment(
            "the script handed back a pointer the host had not handed out, or had had back already");
    // The later ones move up, keeping the order they were handed out in; the
    // freed entry keeps its room at the end.
    std::rotate(outstanding_.begin() + static_cast<std::ptrdiff_t>(at),
                outstanding_.begin() + static_cast<std::ptrdiff_t>(at) + 1,
                outstanding_.begin() + static_cast<std::ptrdiff_t>(outstandingCount_));
    --outstandingCount_;
}

void Recorder::otherFromScript(int32_t type) {
    RecordingLine out = begin("# the script sent the host a message of type ");
    out.number(type);
    end(out);
}

void Recorder::destroy() {
    stamp();
    line("destroy");
}

void Recorder::destroyed() {
    returned();
    line(recording::closingLine);
}
