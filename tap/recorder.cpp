// The recording, written as a scenario (tap/recording_format.h).
#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <vector>

#include "framework/event_text.h"
#include "framework/host_contract.h"
#include "platform/os/ulvo_os.h"
#include "platform/ulvo_platform.h"
#include "tap/recording_format.h"
#include "tap/ulvo_tap.h"

#ifndef ULVO_TAP_VERSION
#define ULVO_TAP_VERSION "0"
#endif

namespace {

namespace fs = std::filesystem;

// What the host's result to a command is, by the command's word.
ReplyRule replyOf(const char* command) {
    const char* end = command;
    while (*end && *end != ' ') ++end;
    const HostCommandForm* form =
        findCommandForm(std::string_view(command, static_cast<std::size_t>(end - command)));
    return form ? form->reply : ReplyRule::none;
}

// Buffered lines go to the system once this many bytes wait, whatever comes.
constexpr std::size_t bufferBound = 64 * 1024;

// A file name not taken yet: `path` itself, or with -2, -3, ... before its
// extension, so that a second session never writes over the first.
std::string freshName(const std::string& path) {
    std::error_code error;
    if (!fs::exists(path, error)) return path;
    const fs::path original = path;
    for (int number = 2; number < 10000; ++number) {
        fs::path next = original;
        next.replace_filename(original.stem().string() + "-" + std::to_string(number) +
                              original.extension().string());
        if (!fs::exists(next, error)) return next.string();
    }
    return path;
}

// The event text a host parsed into `event`, put back together: parsing it
// again gives the same command, parts and value.
std::string eventText(const EventText* event) {
    if (!event) return {};
    std::string text = event->command ? event->command : "";
    const int32_t count = std::clamp<int32_t>(event->count, 0, EventText::maxParts);
    for (int32_t at = 0; at < count; ++at)
        text += std::string(".") + (event->parts[at] ? event->parts[at] : "");
    const char* value = event->value ? event->value : "";
    if (event->hasValue || *value) text += std::string("=") + value;
    return text;
}

std::string text(const char* pointer) { return pointer ? pointer : ""; }

}  // namespace

Recorder::Recorder(std::string path) : path_(freshName(path)), started_(std::chrono::steady_clock::now()) {
    if (path_.empty()) {
        fail("no file is named for it");
        return;
    }
    file_ = std::fopen(path_.c_str(), "wb");
    if (!file_) {
        fail(std::strerror(errno));
        return;
    }
    // The recorder keeps its own buffer and hands it over whole.
    std::setvbuf(file_, nullptr, _IONBF, 0);
    buffer_.reserve(bufferBound);
    tapSays("recording to " + path_);
}

Recorder::~Recorder() {
    try {
        flush();
    } catch (...) {
    }
    if (file_) std::fclose(file_);
}

void Recorder::fail(const std::string& what) {
    if (failed_) return;
    failed_ = true;
    tapSays("cannot write the recording " + path_ + " (" + what + "); the session goes on unrecorded");
    if (file_) std::fclose(file_);
    file_ = nullptr;
    std::string().swap(buffer_);
}

void Recorder::line(const std::string& text) {
    if (failed_) return;
    buffer_ += text;
    buffer_ += '\n';
    if (buffer_.size() >= bufferBound) flush();
}

void Recorder::comment(const std::string& text) { line("# " + text); }

void Recorder::flush() {
    if (failed_ || !file_ || buffer_.empty()) return;
    if (std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) {
        fail(std::strerror(errno));
        return;
    }
    buffer_.clear();
}

void Recorder::stamp() {
    const auto now = std::chrono::steady_clock::now();
    stamped_ = now;
    const auto elapsed = now - started_;
    const auto micro = std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count();
    char text[48];
    std::snprintf(text, sizeof text, "# at %" PRId64 ".%06" PRId64, static_cast<int64_t>(micro / 1000000),
                  static_cast<int64_t>(micro % 1000000));
    line(text);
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
        std::ifstream in(file, std::ios::binary);
        std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in.good() && !in.eof()) {
            comment("configuration file " + name + " could not be read");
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
    flush();
}

// ---- messages from the host

void Recorder::message(void* data, int32_t type) {
    stamp();
    const std::string deliver = std::string(recording::deliverWord) + " ";
    const auto bare = [&](const char* why) {
        if (why) comment(why);
        line(deliver + "type " + std::to_string(type));
    };
    switch (type) {
        case ulvo_revertive:
        case ulvo_database: {
            if (!data) return bare("a message without its record");
            const auto* record = static_cast<const RevertiveRecord*>(data);
            line(deliver + (type == ulvo_revertive ? "revertive " : "database ") +
                 std::to_string(record->device) + " " + std::to_string(record->database) + " " +
                 std::to_string(record->index) + " " + std::to_string(record->value) + " " +
                 recording::quoted(record->infoText()));
            break;
        }
        case ulvo_button: {
            if (!data) return bare("a message without its record");
            const auto* record = static_cast<const ButtonRecord*>(data);
            line(deliver + "button " + recording::word(text(record->panel)) + " " +
                 recording::word(text(record->control)) + " " + recording::quoted(eventText(record->event)));
            break;
        }
        case ulvo_parent:
            line(deliver + "parent " +
                 (data ? recording::quoted(static_cast<const char*>(data)) : recording::noneWord));
            break;
        case ulvo_timer:
            line(deliver + "tick " + std::to_string(static_cast<int32_t>(reinterpret_cast<intptr_t>(data))));
            break;
        case ulvo_release: {
            // Once back, a reply is the script's again: handed back twice, it is foreign.
            const auto known = parentReplies_.find(data);
            line(deliver + "release " +
                 (!data                           ? std::string(recording::noneWord)
                  : known == parentReplies_.end() ? std::string(recording::foreignWord)
                                                  : std::to_string(known->second)));
            if (known != parentReplies_.end()) parentReplies_.erase(known);
            break;
        }
        case ulvo_host_value:
            line(deliver + "hostvalue");
            break;
        default:
            bare("a message of a type scripts do not know; its data is not recorded");
            break;
    }
    flush();
}

void Recorder::messageResult(int32_t type, const char* result, bool nested) {
    if (type == ulvo_parent) {
        if (!result) {
            line("expect-reply none");
        } else {
            parentReplies_[result] = ++parentRepliesGiven_;
            const std::string reply = result;
            if (recording::fitsOnLine(reply) && reply != recording::noneWord)
                line("expect-reply " + reply);
            else
                line(std::string(recording::expectReplyQuotedWord) + " " + recording::quoted(reply));
        }
    } else if (result) {
        comment("the script answered with a pointer, not null");
    }
    if (!nested) returned();
}

// Replies the host handed out during the message that the script kept.
void Recorder::returned() {
    for (const auto& [reply, command] : outstanding_)
        comment("the script did not hand back the reply to " + command + " before it returned");
    outstanding_.clear();
    flush();
}

// ---- what the script sends

void Recorder::commandSent(const char* command) { inCommand_.emplace_back(text(command), false); }

// A command's expect line, or the comment that stands for it.
void Recorder::commandLine(const char* command) {
    // Commands are timed by the message they answer, unless a millisecond
    // has gone by since: then the time shows where a handler or the host took it.
    if (std::chrono::steady_clock::now() - stamped_ >= std::chrono::milliseconds(1)) stamp();
    if (!command) return comment("the script sent a null command");
    if (recording::fitsOnLine(command))
        line(std::string("expect ") + command);
    else
        line(std::string(recording::expectQuotedWord) + " " + recording::quoted(command));
}

// The commands the message comes inside are written first, so that the
// message's own steps stand between a command and its reply, as they happened.
void Recorder::nestedMessage() {
    if (inCommand_.empty()) return comment("delivered while the host carried out a command not recorded");
    for (auto& [command, written] : inCommand_) {
        if (!written) commandLine(command.c_str());
        written = true;
    }
    line(std::string(recording::nestedWord) + " " + recording::quoted(inCommand_.back().first));
}

void Recorder::nestedEnd() {
    line(recording::endNestedWord);
    flush();
}

void Recorder::command(const char* command, const char* result) {
    const bool written = !inCommand_.empty() && inCommand_.back().second;
    if (!inCommand_.empty()) inCommand_.pop_back();
    if (!written) commandLine(command);
    if (!command) return;
    const std::string reply = std::string(recording::replyWord) + " " + recording::quoted(command) + " ";
    switch (replyOf(command)) {
        case ReplyRule::text:
        case ReplyRule::textAlways:
            line(reply + (result ? recording::quoted(result) : recording::noneWord));
            if (result) outstanding_[result] = command;
            break;
        case ReplyRule::status:
            if (!result) line(reply + recording::noneWord);
            break;
        case ReplyRule::none:
            break;
    }
}

void Recorder::scriptRelease(const char* reply) {
    if (!reply) return;
    if (outstanding_.erase(reply) == 0)
        comment("the script handed back a pointer the host had not handed out, or had had back already");
}

void Recorder::otherFromScript(int32_t type) {
    comment("the script sent the host a message of type " + std::to_string(type));
}

void Recorder::destroy() {
    stamp();
    line("destroy");
    flush();
}

void Recorder::destroyed() {
    returned();
    comment("the script is destroyed; the session ends");
    flush();
}
