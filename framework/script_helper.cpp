// The host link: construction, teardown and the dispatcher that turns each
// host message into one handler call.
#include <cstring>
#include <exception>

#include "framework/ulvo_entry_point.h"
#include "framework/ulvo_script_helper.h"
#include "platform/os/ulvo_os.h"

// Kept in the same object file as the constructor, so that every script that
// links the framework carries it, and marked used so that the compiler keeps
// it although nothing reads it.
extern "C" [[gnu::used]] const char ulvo_script_helper_signature[] =
    "ULVO_SIG,name=ulvo_script_helper,type=LIB,version=4.8.6.0,date=2026-12-22,author=ulvo framework team";

namespace {

// What a failure report names when the exception is not a std::exception.
constexpr const char* foreignException = "an exception that is not a std::exception";

}  // namespace

ulvo_script_helper::ulvo_script_helper(ulvo_client_callback* host, const char* path)
    : host(host), exceptionsAtCreation_(std::uncaught_exceptions()) {
    scriptPath = path;
}

ulvo_script_helper::~ulvo_script_helper() {
    // A derived constructor that throws unwinds through here. The entry point
    // then gives the host null: it never received this script, and an "AS"
    // from it would close a script it does not know. The timers it started
    // are the host's, though, and would tick on for nobody: they are stopped.
    const bool creationFailed = std::uncaught_exceptions() > exceptionsAtCreation_;
    try {
        if (host && creationFailed)
            while (!runningTimers_.empty()) stopTimer(runningTimers_.back());
        if (host && !creationFailed) send("AS");
    } catch (...) {
        // The host is being left; there is nobody to tell.
    }
    // A parent reply the host has not handed back yet stays the host's: it
    // may still be reading it, so it is not freed here. Those handed back are ours.
    for (char* spare : spareReplies_) delete[] spare;
}

#if ULVO_MICROSOFT_LAYOUT
void* ULVO_THISCALL ulvo_script_helper::destroy(unsigned flags) { return ulvo_destroy_object(this, flags); }
#endif

char* ULVO_THISCALL ulvo_script_helper::callback(void* data, int32_t type) {
    // A handler's failure ends that message, never the host; the debugger
    // output tells the script's author which message it was.
    try {
        return dispatch(data, type);
    } catch (const std::exception& failure) {
        reportHandlerFailure(type, failure.what());
    } catch (...) {
        reportHandlerFailure(type, nullptr);
    }
    return nullptr;
}

void ulvo_script_helper::reportHandlerFailure(int32_t type, const char* what) noexcept {
    try {
        debugMessage("ulvo_script_helper: the handler of message type %1 threw: %2", ulvo_string(type),
                     what ? what : foreignException, "", "", "", "", "", "", "");
    } catch (...) {
        // Out of memory even for the report: the message is dropped unseen.
    }
}

void ulvo_report_failed_creation(const char* what) noexcept {
    try {
        const ulvo_string message =
            ulvo_string("load_ulvo_client_script: the script could not be created: ") +
            (what ? what : foreignException);
        ulvo_os::debugOutput(message.c_str());
    } catch (...) {
        // Out of memory even for the report: the host still gets null.
    }
}

char* ulvo_script_helper::dispatch(void* data, int32_t type) {
    switch (type) {
        case ulvo_revertive:
            if (data) {
                RevertiveNotice notice(*static_cast<const RevertiveRecord*>(data));
                onRevertive(notice);
            }
            return nullptr;
        case ulvo_button:
            if (data) {
                ButtonNotice notice(*static_cast<const ButtonRecord*>(data));
                onButtonEvent(notice);
            }
            return nullptr;
        case ulvo_parent:
            return answerParent(static_cast<const char*>(data));
        case ulvo_timer:
            onTimer(static_cast<int32_t>(reinterpret_cast<intptr_t>(data)));
            return nullptr;
        case ulvo_release:
            freeReply(static_cast<char*>(data));
            return nullptr;
        case ulvo_database:
            if (data) {
                RevertiveNotice notice(*static_cast<const RevertiveRecord*>(data));
                onDatabase(notice);
            }
            return nullptr;
        case ulvo_host_value: {
            HostValueNotice notice(data);
            onHostValue(notice);
            return nullptr;
        }
        default:
            return nullptr;
    }
}

void ulvo_script_helper::onButtonEvent(ButtonNotice& notice) {
    if (!alarmInterception) {
        onButton(notice);
        return;
    }
    const ulvo_string control = notice.control();
    if (control == "ActionAll" && notice.command() == "alarm") {
        applyAlarmAction(notice.value());
    } else if (control == "AckAll") {
        applyAlarmAction(ulvo_string(4));
    } else {
        onButton(notice);
    }
}

char* ulvo_script_helper::answerParent(const char* text) {
    // The message is split in a buffer kept from one message to the next, so
    // that it takes the heap only when it is longer than every one before.
    // A parent message delivered while one is being answered has its own copy.
    EventText event;
    const std::size_t length = text ? std::strlen(text) : 0;
    if (parentTextBusy_) {
        event.parse(text);
    } else {
        if (length + 1 > parentText_.size()) parentText_.resize(length + 1);
        event.parseIn(text, length, parentText_.data());
    }
    const bool kept = !parentTextBusy_;
    parentTextBusy_ = true;
    struct Free {
        bool& busy;
        bool kept;
        ~Free() {
            if (kept) busy = false;
        }
    } free{parentTextBusy_, kept};
    ParentNotice notice(event);
    const ulvo_string reply = onParent(notice);
    if (reply.isEmpty()) return nullptr;
    handedOut_.reserve(handedOut_.size() + 1);
    const std::size_t size = static_cast<std::size_t>(reply.length()) + 1;
    const bool pooled = size <= replyRoom;
    char* copy = nullptr;
    if (pooled && !spareReplies_.empty()) {
        copy = spareReplies_.back();
        spareReplies_.pop_back();
    } else {
        copy = new char[pooled ? replyRoom : size];
    }
    std::memcpy(copy, reply.c_str(), size);
    handedOut_.push_back({copy, pooled});
    return copy;
}

void ulvo_script_helper::freeReply(char* reply) {
    if (!reply) return;
    // Only a reply still out is freed: a stray pointer or a second hand-back
    // would otherwise free memory that is not ours, or not ours any more.
    for (auto at = handedOut_.begin(); at != handedOut_.end(); ++at) {
        if (at->text == reply) {
            const bool kept = at->kept && spareReplies_.size() < keptReplies;
            handedOut_.erase(at);
            if (kept) {
                spareReplies_.reserve(keptReplies);
                spareReplies_.push_back(reply);
            } else {
                delete[] reply;
            }
            return;
        }
    }
}

void ulvo_script_helper::onHostValue(HostValueNotice&) {}

void ulvo_script_helper::onDatabase(RevertiveNotice&) {}

char* ulvo_script_helper::send(const char* command) {
    return host->callback(const_cast<char*>(command), ulvo_command);
}

void ulvo_script_helper::release(char* reply) { host->callback(reply, ulvo_release); }
