/*
 * Plays the studio's side of the conversation with one loaded script. Operator actions, studio
 * changes and clock ticks become messages in pending_, and deliverAll() hands them to the script
 * one by one. While it runs, the script calls back into callback(), where execute() parses a
 * command, runs its handler and returns a reply the script must hand back. What a command sets off
 * is only queued, so the script is not entered again before it returns. beginOperation() and
 * endOperation() bracket the calls into the script, and the check for replies still held comes at
 * the outermost end.
 */
#include "host/simulated_host.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/input_error.h"
#include "host/script_library.h"
#include "host/whole_number.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

// The result of "PS", "PI" and "PR" that succeed: a pointer the script only
// tests against null.
char panelAccepted[] = "OK";

// Messages the studio and the script may exchange in answer to one action
// before the host calls it a loop.
constexpr uint64_t messagesPerAction = 1'000'000;

void setEnvironment(const char* name, const std::string& value) {
#ifdef _WIN32
    // An empty value removes the variable here, where setenv below leaves it set to an empty text.
    _putenv_s(name, value.c_str());
#else
    // The 1 replaces a value the process already has, so a second studio's root takes the place of
    // the first one's.
    setenv(name, value.c_str(), 1);
#endif
}

// Strips spaces only; tabs and line ends stay. For " a b " the first other character is at 1 and
// the last at 3, so 3 characters, "a b", are kept. A text of spaces alone has no first one and
// gives an empty text.
std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

// The script's debugger output, taken from standard error while the script
// runs so that the trace shows it in its place.
class DebugCapture {
public:
    // tmpfile may fail and leave file_ null; begin() and end() then do nothing and the script's
    // output stays on standard error.
    DebugCapture() {
#ifndef _WIN32
        file_ = std::tmpfile();
#endif
    }
    ~DebugCapture() {
        if (file_) std::fclose(file_);
    }
    // A copy would close the same file and restore the same saved descriptor a second time.
    DebugCapture(const DebugCapture&) = delete;
    DebugCapture& operator=(const DebugCapture&) = delete;

    void begin() {
#ifndef _WIN32
        if (!file_) return;
        // What the host itself has buffered must leave before the switch, or it would land in the
        // file and be taken for the script's output.
        std::fflush(stderr);
        // Keeps the real standard error under another descriptor for end() to restore. If this
        // fails, saved_ stays negative and nothing is redirected.
        saved_ = dup(2);
        if (saved_ >= 0) dup2(fileno(file_), 2);
#endif
    }
    // The lines written since begin().
    std::vector<std::string> end() {
        std::vector<std::string> lines;
#ifndef _WIN32
        // A negative saved_ also means that begin() was not called for this operation, as when
        // there was no observer; there is then nothing to restore.
        if (!file_ || saved_ < 0) return lines;
        // Flushed while descriptor 2 still leads to the file; after the switch back, the script's
        // last buffered lines would go to the real standard error instead.
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        saved_ = -1;
        // The duplicated descriptor shares its file offset with file_, so the position tells how
        // many bytes were written since the file was last emptied.
        const long size = std::ftell(file_);
        if (size <= 0) return lines;
        std::string text(static_cast<std::size_t>(size), '\0');
        std::rewind(file_);
        // Cut to what was really read, so that a short read leaves no null characters at the end
        // of the text.
        text.resize(std::fread(text.data(), 1, text.size(), file_));
        // Back to the start before the file is emptied: the next capture writes from this offset,
        // and from the old one it would leave a gap of null bytes in front.
        std::rewind(file_);
        if (ftruncate(fileno(file_), 0) != 0) return lines;
        std::size_t at = 0;
        // A line end closes a line rather than opening another: "a\nb" and "a\nb\n" both give two
        // lines, while "a\n\nb" gives an empty one between them.
        while (at < text.size()) {
            const auto end = text.find('\n', at);
            lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
            at = end == std::string::npos ? text.size() : end + 1;
        }
#endif
        return lines;
    }

private:
    std::FILE* file_ = nullptr;
    int saved_ = -1;
};

SimulatedHost::SimulatedHost(Studio studio, std::filesystem::path panels)
    : studio_(std::move(studio)),
      panelsFolder_(std::move(panels)),
      debug_(std::make_unique<DebugCapture>()) {}

// The script is destroyed while the members it calls into still exist. The observers are dropped
// first, since they may be gone before the host is, so the violations of this last step reach no
// trace.
SimulatedHost::~SimulatedHost() {
    if (script_) {
        observers_.clear();
        destroyScript();
    }
    for (auto& [reply, command] : outstanding_) delete[] reply;
}

#if ULVO_MICROSOFT_LAYOUT
// Frees nothing: the host object belongs to whoever made it, and the script only borrows it.
void* ULVO_THISCALL SimulatedHost::destroy(unsigned) {
    violation("the script destroyed the host's callback object");
    return this;
}
#endif

// Removing an observer that is not there does nothing. It must not be called from within onTrace,
// because report() and execute() are walking the same list then.
void SimulatedHost::removeObserver(HostObserver* observer) {
    observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

// Stamps the event with the simulated clock, not real time, and passes it to the observers before
// returning. The event lives only for the duration of the calls.
void SimulatedHost::report(TraceKind kind, std::string text, std::vector<std::string> lines) {
    TraceEvent event;
    event.kind = kind;
    event.where = where_;
    event.time = now_;
    event.text = std::move(text);
    event.lines = std::move(lines);
    for (auto* observer : observers_) observer->onTrace(event);
}

void SimulatedHost::violation(std::string text) {
    // Recorded before it is traced, so a violation is kept when nobody observes; the text is
    // copied here because the next line moves it away.
    violations_.push_back({where_, text});
    report(TraceKind::violation, std::move(text));
}

// Finds hidden panels too: PR only clears `shown`, and the panel stays in the map. Null when the
// id was not loaded.
Panel* SimulatedHost::panel(const std::string& id) {
    const auto found = panels_.find(id);
    return found == panels_.end() ? nullptr : found->second.get();
}

const Panel* SimulatedHost::panel(const std::string& id) const {
    const auto found = panels_.find(id);
    return found == panels_.end() ? nullptr : found->second.get();
}

// A name wins over a number, so an instrument called "12" is found before device number 12. Throws
// rather than returning null, as the caller is the user, not the script.
Device& SimulatedHost::device(const std::string& nameOrNumber) {
    if (Device* named = studio_.device(nameOrNumber)) return *named;
    if (const auto number = wholeInt32(nameOrNumber))
        if (Device* numbered = studio_.device(*number)) return *numbered;
    throw InputError("", "the studio has no instrument '" + nameOrNumber + "'");
}

// ---- the script's life

void SimulatedHost::load(const ScriptLibrary& library, const std::string& path) {
    load(library.entryPoint(), library.path(), path);
}

// Makes the script by calling its entry point with this host as the callback object. script_ is
// still null during that call, so messages its commands raise wait in pending_ until the object is
// known, and deliverAll() sends them at the end. The environment is set first so that the entry
// point can already read it.
void SimulatedHost::load(ulvo_load_function entryPoint, const std::string& name, const std::string& path) {
    if (script_) throw InputError("", "a script is already loaded; destroy it first");
    closings_ = 0;
    if (!studio_.root().empty()) {
        setEnvironment("QV_ROOT", studio_.root().string());
        setEnvironment("QV_SYSTEM", studio_.system());
    }
    report(TraceKind::message, "load " + name + (path.empty() ? "" : " with the path '" + path + "'"));
    beginOperation();
    ulvo_client_callback* script = nullptr;
    try {
        script = entryPoint(this, path.c_str());
    } catch (...) {
        violation("an exception left the entry point");
    }
    // Ends the operation before the result is looked at, so that held replies are reported and
    // freed even when the entry point returned nothing or threw.
    endOperation("the entry point");
    if (!script) throw InputError(name, "the entry point returned no script object");
    script_ = script;
    deliverAll();
}

// Ends the script's life and then checks what it left behind. Waiting messages are dropped rather
// than delivered to a script on its way out. destroying_ is set around the destructor because that
// is the only time closing() accepts AS without a violation.
void SimulatedHost::destroyScript() {
    if (!script_) throw InputError("", "no script is loaded");
    report(TraceKind::message, "destroy the script");
    pending_.clear();
    destroying_ = true;
    beginOperation();
    try {
        ulvo_destroy(script_);
    } catch (...) {
        violation("an exception left the script's destructor");
    }
    // Cleared even when the destructor threw, so that the host's own destructor does not destroy
    // the script a second time.
    script_ = nullptr;
    endOperation("the destructor");
    destroying_ = false;
    // Only a missing AS is reported here; a second one was already reported by closing() when it
    // came.
    if (closings_ == 0) violation("the script was destroyed without sending AS");
    for (const auto& [id, timer] : timers_)
        violation("timer " + std::to_string(id) + " was left running when the script was destroyed");
    timers_.clear();
    // A real host drops the registrations of a script it has closed.
    for (auto& [number, device] : studio_.devices()) device.watches.clear();
}

// ---- delivering messages

void SimulatedHost::beginOperation() {
    // Only an observer reads the script's debugger output, and taking it from
    // standard error costs system calls around every delivery: without one,
    // the output stays where the script writes it.
    if (depth_++ == 0 && !observers_.empty()) debug_->begin();
}

// Closes one call into the script. Inner calls only lower the depth; the outermost one traces the
// captured output and settles the replies. `what` names the call in the violations.
void SimulatedHost::endOperation(const std::string& what) {
    if (--depth_ != 0) return;
    for (const auto& line : debug_->end()) {
        // Strips the mark at the start of a line, as the trace already shows the kind: "debug:
        // ready" becomes "ready", and a line without it stays whole.
        const std::string prefix = "debug: ";
        report(TraceKind::debug, line.rfind(prefix, 0) == 0 ? line.substr(prefix.size()) : line);
    }
    // The script had to give these back before returning. They are freed here after being
    // reported, so a script that kept such a pointer must not read it any more.
    for (auto& [reply, command] : outstanding_) {
        violation("the reply to " + command + " was not handed back (type 5) before " + what + " returned");
        delete[] reply;
    }
    outstanding_.clear();
    if (nullNameReplies_ > 0)
        violation(std::to_string(nullNameReplies_) + " RN command" + (nullNameReplies_ == 1 ? "" : "s") +
                  " answered with null not followed by handing back the null pointer before " + what +
                  " returned");
    // Reset so that one call's lapse is not reported again after the next one.
    nullNameReplies_ = 0;
}

// Builds the text used for the trace and for violations. A device the studio does not have is told
// by its number in both places, as "12 (12)".
std::string SimulatedHost::describe(const Message& message) const {
    // The device by its name, when the studio has it, and its number.
    const auto device = [&] {
        const Device* known = studio_.device(message.device);
        const std::string number = std::to_string(message.device);
        return (known ? known->name : number) + " (" + number + ")";
    };
    switch (message.type) {
        case ulvo_revertive:
            return "revertive " + device() + " destination " + std::to_string(message.index) + " = source " +
                   std::to_string(message.value) + " \"" + message.info + "\"";
        case ulvo_button:
            return "button panel " + message.panel + " control " + message.control + " event " +
                   message.event;
        case ulvo_timer:
            return "timer " + std::to_string(message.timer);
        case ulvo_database:
            return "database change " + device() + " database " + std::to_string(message.database) +
                   " entry " + std::to_string(message.index) + " = \"" + message.info + "\"";
        case ulvo_host_value:
            return "host value (type 7)";
        default:
            return "message type " + std::to_string(message.type);
    }
}

// Makes the one call into the script for a message, building the record its type needs. The
// records point into `message` or into local storage, so they are valid only until the callback
// returns. The result is handed back as it came, though anything but null is a violation; without
// a script nothing is delivered or counted.
char* SimulatedHost::deliver(const Message& message) {
    if (!script_) return nullptr;
    ++delivered_;
    report(TraceKind::message, describe(message));
    char* result = nullptr;
    beginOperation();
    try {
        switch (message.type) {
            case ulvo_button: {
                EventText event(message.event.c_str());
                ButtonRecord record{{0, 0}, message.panel.c_str(), message.control.c_str(), &event};
                result = script_->callback(&record, ulvo_button);
                break;
            }
            case ulvo_revertive:
            case ulvo_database: {
                // The record carries its text inline, so its size depends on the text. It is never
                // smaller than the struct itself, because the whole struct is constructed in this
                // storage two statements below.
                const std::size_t size = RevertiveRecord::sizeFor(message.info.c_str());
                auto storage = std::make_unique<std::byte[]>(
                    size < sizeof(RevertiveRecord) ? sizeof(RevertiveRecord) : size);
                auto* record = new (storage.get()) RevertiveRecord{};
                record->device = message.device;
                record->database = message.database;
                record->index = message.index;
                record->value = message.value;
                // Copies the closing null too, hence the 1 added to the size.
                std::memcpy(storage.get() + offsetof(RevertiveRecord, info), message.info.c_str(),
                            message.info.size() + 1);
                result = script_->callback(record, message.type);
                break;
            }
            case ulvo_timer:
                // The timer's number travels as the pointer value itself; it is not an address,
                // and nothing may be read through it.
                result = script_->callback(reinterpret_cast<void*>(static_cast<intptr_t>(message.timer)),
                                           ulvo_timer);
                break;
            default:
                result = script_->callback(&panelAccepted, message.type);
                break;
        }
    } catch (...) {
        // Caught here so that the operation is still ended below; otherwise depth_ would stay
        // raised and later calls would skip their checks.
        violation("an exception left the script's callback");
    }
    endOperation("the script's callback");
    if (result) violation("the script answered a " + describe(message) + " with a pointer; it answers null");
    return result;
}

// Sends messages until none is left, including those the script's answers add on the way. Without
// a script the waiting ones are dropped.
void SimulatedHost::deliverAll() {
    if (!script_) {
        pending_.clear();
        return;
    }
    uint64_t count = 0;
    while (!pending_.empty() && script_) {
        // Taken out of the queue before the call, because the script's commands add to pending_
        // while the message is being handled.
        const Message message = std::move(pending_.front());
        pending_.pop_front();
        deliver(message);
        // The message that reaches the limit is still delivered; the rest is cleared, which also
        // ends the loop. The count starts anew with each call, so in advance() every tick has the
        // full allowance.
        if (++count == messagesPerAction) {
            violation("the script and the studio kept answering each other for " + std::to_string(count) +
                      " messages; the rest is dropped");
            pending_.clear();
        }
    }
}

// ---- operator actions

ControlState& SimulatedHost::operable(const std::string& panelId, const std::string& control, Panel** owner) {
    // The checks go from the script down to the control, so the error names the first thing in the
    // operator's way. `owner` is set only on success, and the reference returned lasts as long as
    // that panel object does.
    if (!script_) throw InputError("", "no script is loaded");
    Panel* found = panel(panelId);
    if (!found) throw InputError("", "panel " + panelId + " is not loaded");
    if (!found->shown)
        throw InputError("", "panel " + panelId + " is not shown; the operator cannot reach it");
    ControlState* state = found->find(control);
    if (!state)
        throw InputError("", "panel " + panelId + " (" + found->file().path + ") has no control " + control);
    if (!state->enabled) throw InputError("", control + " on panel " + panelId + " is disabled");
    *owner = found;
    return *state;
}

// A press changes no state in the host; the script only gets the event "button=released" and
// decides what follows. A kind that is not pressed is refused with a hint at the action that fits.
void SimulatedHost::press(const std::string& panelId, const std::string& control) {
    Panel* owner = nullptr;
    ControlState& state = operable(panelId, control, &owner);
    const ControlKind kind = state.declared->kind;
    if (kind != ControlKind::button && kind != ControlKind::alarm)
        throw InputError("", control + " is a " + std::string(kindName(kind)) + ", not a button: " +
                                 (kind == ControlKind::pages     ? "use page"
                                  : kind == ControlKind::display ? "a display cannot be pressed"
                                                                 : "use pick"));
    sendEvent(panelId, control, "button=released");
}

// Chooses an item as the operator would, counted from 1. Item 0 takes the choice away and goes out
// as -1: with a declared event "x", item 3 is sent as "x=3" and item 0 as "x=-1".
void SimulatedHost::pick(const std::string& panelId, const std::string& control, int32_t item) {
    Panel* owner = nullptr;
    ControlState& state = operable(panelId, control, &owner);
    if (state.declared->kind != ControlKind::grid && state.declared->kind != ControlKind::selector)
        throw InputError("",
                         control + " is a " + std::string(kindName(state.declared->kind)) + ", not a grid");
    const int32_t items = Panel::itemCount(state, studio_);
    if (item < 0 || item > items)
        throw InputError(
            "", control + " has items 1 to " + std::to_string(items) + ", not " + std::to_string(item));
    // An operator can only touch what is drawn, so an item on another page is refused. Item 0 is
    // on no page and skips this.
    if (item != 0 && !Panel::onShownPage(state, item))
        throw InputError("", "item " + std::to_string(item) + " is not on the page " + control +
                                 " shows (page " + std::to_string(state.page) + " of " +
                                 std::to_string(Panel::pageCount(state, studio_)) + "); turn its page first");
    // Stored before the event goes out, so the host's state already holds the new choice when the
    // script reacts to it.
    state.selected = item;
    sendEvent(panelId, control, state.declared->event + "=" + (item ? std::to_string(item) : "-1"));
}

void SimulatedHost::turnPage(const std::string& panelId, const std::string& pages, int32_t page) {
    Panel* owner = nullptr;
    ControlState& state = operable(panelId, pages, &owner);
    if (state.declared->kind != ControlKind::pages)
        throw InputError(
            "", pages + " is a " + std::string(kindName(state.declared->kind)) + ", not a page group");
    // The number of pages comes from the grid this group turns. With no grid the count is 0, and
    // every page is refused by the range check below.
    const ControlState* grid = owner->gridOf(state);
    const int32_t count = grid ? Panel::pageCount(*grid, studio_) : 0;
    if (page < 1 || page > count)
        throw InputError(
            "", pages + " has pages 1 to " + std::to_string(count) + ", not " + std::to_string(page));
    state.page = page;
    sendEvent(panelId, pages, "page=" + std::to_string(page));
}

// Checks only that a script is loaded, not that the panel or control exists; press(), pick() and
// turnPage() have checked that through operable() before they come here.
void SimulatedHost::sendEvent(const std::string& panelId, const std::string& control,
                              const std::string& event) {
    if (!script_) throw InputError("", "no script is loaded");
    Message message;
    message.type = ulvo_button;
    message.panel = panelId;
    message.control = control;
    message.event = event;
    queue(std::move(message));
    deliverAll();
}

// ---- the studio's doings

void SimulatedHost::route(Device& device, int32_t source, int32_t destination) {
    // The crosspoint is changed whether or not anyone watches; only a watched destination gives a
    // revertive, even if the source is the same as before. The message is queued and not
    // delivered, since RC and TP come here while the script is still inside its own call.
    device.crosspoints[destination] = source;
    if (!device.watched(destination)) return;
    Message report;
    report.type = ulvo_revertive;
    report.device = device.number;
    report.index = destination;
    report.value = source;
    report.info = device.sourceName(source);
    queue(std::move(report));
}

// A route made by someone other than the script. Sources run from 0 and destinations from 1;
// size(0) bounds the first and size(1) the second.
void SimulatedHost::routeFromOutside(int32_t number, int32_t source, int32_t destination) {
    Device* device = studio_.device(number);
    if (!device) throw InputError("", "the studio has no device " + std::to_string(number));
    if (!device->router) throw InputError("", device->name + " is not a router");
    if (!device->hasDestination(destination))
        throw InputError("", device->name + " has destinations 1 to " + std::to_string(device->size(1)) +
                                 ", not " + std::to_string(destination));
    if (!device->hasSource(source))
        throw InputError("", device->name + " has sources 0 to " + std::to_string(device->size(0)) +
                                 ", not " + std::to_string(source));
    note(device->name + " routes source " + std::to_string(source) + " to destination " +
         std::to_string(destination));
    route(*device, source, destination);
    deliverAll();
}

void SimulatedHost::changeDatabase(int32_t number, int32_t database, int32_t index, const std::string& text) {
    Device* device = studio_.device(number);
    if (!device) throw InputError("", "the studio has no device " + std::to_string(number));
    if (database < 0) throw InputError("", "database numbers start at 0");
    // Creates the database and the entry when they are not there yet; the index is not held
    // against the device's size. The change is kept without a script too, but then there is nobody
    // to tell.
    device->databases[database][index] = text;
    if (!script_) return;
    Message change;
    change.type = ulvo_database;
    change.device = number;
    change.database = database;
    change.index = index;
    change.info = text;
    queue(std::move(change));
    deliverAll();
}

// Moves the clock through the ticks that fall due, in time order, so the script sees now_ at each
// tick's own time. With timers of 100 and 250 started at 0, advance(300) ticks at 100, 200, 250
// and 300, the last included because only a later due time is skipped.
void SimulatedHost::advance(int64_t milliseconds) {
    if (milliseconds < 0) throw InputError("", "the clock only goes forward");
    const int64_t until = now_ + milliseconds;
    for (;;) {
        // Searched anew for every tick, because the script may have started or stopped timers
        // while handling the one before.
        auto next = timers_.end();
        for (auto at = timers_.begin(); at != timers_.end(); ++at) {
            if (at->second.due > until) continue;
            // Of timers due at the same moment, the one started earlier goes first, which keeps
            // runs repeatable.
            if (next == timers_.end() || at->second.due < next->second.due ||
                (at->second.due == next->second.due && at->second.started < next->second.started))
                next = at;
        }
        if (next == timers_.end() || !script_) break;
        now_ = next->second.due;
        // Moved on before the tick is delivered: the script may stop or restart this timer in its
        // callback, and `next` may not be used after that. Counting from the due time rather than
        // from the end of the step keeps the rhythm exact.
        next->second.due += next->second.interval;
        Message tick;
        tick.type = ulvo_timer;
        tick.timer = next->first;
        queue(std::move(tick));
        deliverAll();
    }
    // Covers the time left after the last tick, and the whole step when no timer was due or no
    // script is loaded.
    now_ = until;
}

// Calls the script directly instead of through the queue, because the caller wants the reply.
// Nothing when the script answered null, which is not the same as an empty reply.
std::optional<std::string> SimulatedHost::parent(const std::string& text) {
    if (!script_) throw InputError("", "no script is loaded");
    ++delivered_;
    report(TraceKind::message, "parent message \"" + text + "\"");
    // The script gets a copy it may write to, closed with a null.
    std::vector<char> message(text.begin(), text.end());
    message.push_back('\0');
    char* reply = nullptr;
    beginOperation();
    try {
        reply = script_->callback(message.data(), ulvo_parent);
    } catch (...) {
        violation("an exception left the script's callback");
    }
    endOperation("the script's callback");
    std::optional<std::string> answer;
    if (reply) {
        // Copied before the reply is handed back in the next call; the script owns the buffer and
        // may free it then.
        answer = reply;
        beginOperation();
        try {
            script_->callback(reply, ulvo_release);
        } catch (...) {
            violation("an exception left the script's callback");
        }
        endOperation("the script's callback");
    }
    note("the parent's reply: " + (answer ? "\"" + *answer + "\"" : std::string("none")));
    // Commands given while answering may have queued messages; they go out only after the reply
    // has been settled.
    deliverAll();
    return answer;
}

void SimulatedHost::hostValue() {
    if (!script_) throw InputError("", "no script is loaded");
    Message message;
    message.type = ulvo_host_value;
    queue(std::move(message));
    deliverAll();
}

// Passes any data under any type, without a record built around it and ahead of anything queued.
// Only whether an answer came is returned, since a parent reply has already been handed back by
// then and must not be read.
bool SimulatedHost::deliverRaw(void* data, int32_t type) {
    if (!script_) throw InputError("", "no script is loaded");
    ++delivered_;
    report(TraceKind::message, "message type " + std::to_string(type));
    char* result = nullptr;
    beginOperation();
    try {
        result = script_->callback(data, type);
        if (result && type == ulvo_parent) script_->callback(result, ulvo_release);
    } catch (...) {
        violation("an exception left the script's callback");
    }
    endOperation("the script's callback");
    if (result && type != ulvo_parent)
        violation("the script answered message type " + std::to_string(type) +
                  " with a pointer; it answers null");
    deliverAll();
    return result != nullptr;
}

// ---- commands from the script

char* ULVO_THISCALL SimulatedHost::callback(void* data, int32_t type) {
    // Host exceptions must not travel up through the script's code, which called this. They become
    // a violation, and the script gets null as its answer.
    try {
        if (type == ulvo_command) return execute(static_cast<const char*>(data));
        if (type == ulvo_release) {
            release(static_cast<char*>(data));
            return nullptr;
        }
        violation("the script sent message type " + std::to_string(type) + "; a script sends only 0 and 5");
    } catch (const std::exception& error) {
        violation(std::string("the host failed on a message: ") + error.what());
    }
    return nullptr;
}

// Gives the script a buffer of its own, closed with a null. It is allocated with new[], so the
// places that free a reply use delete[]; execute() enters it in outstanding_, which is how
// release() recognises it.
char* SimulatedHost::handOut(const std::string& reply) {
    char* text = new char[reply.size() + 1];
    std::memcpy(text, reply.c_str(), reply.size() + 1);
    return text;
}

void SimulatedHost::release(char* reply) {
    if (!reply) {
        // A null settles one RN that was answered with null. More nulls than that are ignored, so
        // the count does not go below zero.
        if (nullNameReplies_ > 0) {
            --nullNameReplies_;
        }
        return;
    }
    const auto found = outstanding_.find(reply);
    // A pointer not in the table is reported and left alone; freeing it could free the same memory
    // twice or memory the host did not allocate.
    if (found == outstanding_.end()) {
        violation(
            "the script handed back (type 5) a pointer that is not a reply it holds: never handed out, "
            "or handed back already");
        return;
    }
    delete[] found->first;
    outstanding_.erase(found);
}

// A missing panel is the script's mistake, so it is put in the outcome as a violation instead of
// being thrown. A hidden panel still counts as loaded.
Panel* SimulatedHost::addressedPanel(const CommandText& command, std::size_t field, CommandOutcome& outcome) {
    Panel* target = panel(command.text(field));
    if (!target)
        outcome.violations.push_back(command.word + " addresses panel " + command.text(field) +
                                     ", which is not loaded");
    return target;
}

ControlState* SimulatedHost::addressedControl(const CommandText& command, std::size_t panelField,
                                              CommandOutcome& outcome, Panel** owner) {
    Panel* target = addressedPanel(command, panelField, outcome);
    if (!target) return nullptr;
    // The control's name is the field after the panel's: TG, CE and CD start with the panel at
    // field 0, while TP has the setting first and the panel at field 1.
    const std::string& name = command.text(panelField + 1);
    ControlState* control = target->find(name);
    if (!control)
        outcome.violations.push_back(command.word + " addresses control " + name + ", which panel " +
                                     target->id() + " (" + target->file().path + ") does not carry");
    if (owner) *owner = target;
    return control;
}

// Brings a panel to the given file and shows it if asked. If the id already holds the same path,
// the panel stays with all its controls' state; otherwise the file is read and a new panel takes
// its place. Null means the file could not be read, and a panel already under that id is then left
// as it was.
Panel* SimulatedHost::showOrLoad(const std::string& id, const std::string& file, bool show,
                                 CommandOutcome& outcome) {
    // A bare file name is looked for in the panels folder; a path (the script's
    // path text before it) stands as given.
    const std::filesystem::path named(file);
    // With the folder "panels", the name "a" becomes "panels/a", while "x/a" is used unchanged.
    const bool bare = !named.has_parent_path();
    const std::filesystem::path path = bare && !panelsFolder_.empty() ? panelsFolder_ / named : named;
    Panel* known = panel(id);
    if (!known || known->file().path != path.string()) {
        PanelSpec declared;
        try {
            declared = readPanelFile(path.string());
        } catch (const InputError& error) {
            outcome.notes.push_back(std::string("panel ") + id + " cannot be " + (show ? "shown" : "loaded") +
                                    ": " + error.what());
            return nullptr;
        }
        if (known)
            outcome.notes.push_back("panel " + id + " now holds " + path.string() + " instead of " +
                                    known->file().path);
        auto fresh = std::make_unique<Panel>(id, std::move(declared));
        known = fresh.get();
        // Destroys the panel held before, so pointers to it or its controls end here; the note
        // above had to read its path first. `known` stays good because the move passes on
        // ownership, not the object's place.
        panels_[id] = std::move(fresh);
    }
    // Loading does not hide: PI on a panel that is already shown leaves it shown.
    if (show) known->shown = true;
    return known;
}

// ---- one handler a command word

void SimulatedHost::lookUpDevice(const CommandText& command, CommandOutcome& outcome) {
    // The reply is the number, followed by the offset only if it is not 0: device 12 gives "12",
    // and with an offset of 100 "12 100". With no such instrument the reply stays unset and the
    // script gets null.
    if (const Device* device = studio_.device(command.text(0))) {
        outcome.reply =
            std::to_string(device->number) + (device->offset ? " " + std::to_string(device->offset) : "");
    } else {
        outcome.notes.push_back("the studio has no instrument called '" + command.text(0) + "'");
    }
}

// Tells apart an entry with text, a place within the device's size that has none (an empty reply,
// which must be handed back like any other), and a place outside it (null, which RN expects to be
// handed back as well).
void SimulatedHost::readName(const CommandText& command, CommandOutcome& outcome) {
    const Device* device = studio_.device(command.number(0));
    const int32_t database = command.number(1), index = command.number(2);
    if (!device) {
        outcome.notes.push_back("the studio has no device " + command.text(0));
    } else if (const std::string* entry = device->entry(database, index)) {
        outcome.reply = *entry;
    } else if (index >= 1 && index <= device->size(database)) {
        outcome.reply = std::string();
    } else {
        outcome.notes.push_back(device->name + " database " + command.text(1) + " has no entry " +
                                command.text(2));
    }
}

void SimulatedHost::getProperty(const CommandText& command, CommandOutcome& outcome) {
    Panel* owner = nullptr;
    if (const ControlState* control = addressedControl(command, 0, outcome, &owner))
        outcome.reply = owner->propertyReply(*control, command.text(2));
}

void SimulatedHost::listControls(const CommandText& command, CommandOutcome& outcome) {
    const Panel* target = addressedPanel(command, 0, outcome);
    if (!target) return;
    std::string list;
    // Takes the names that begin with the given text, in the panel's own order; an empty text
    // matches all of them. If none matches, the reply is an empty list, not null.
    for (const auto& control : target->controls())
        if (control.declared->name.rfind(command.text(1), 0) == 0)
            list += (list.empty() ? "" : ",") + control.declared->name;
    outcome.reply = list;
}

void SimulatedHost::showPanel(const CommandText& command, CommandOutcome& outcome) {
    if (showOrLoad(command.text(0), command.text(1), true, outcome)) outcome.result = panelAccepted;
}

void SimulatedHost::loadPanel(const CommandText& command, CommandOutcome& outcome) {
    if (showOrLoad(command.text(0), command.text(1), false, outcome)) outcome.result = panelAccepted;
}

void SimulatedHost::removePanel(const CommandText& command, CommandOutcome& outcome) {
    if (Panel* target = panel(command.text(0))) {
        // The panel is only hidden. Its controls keep their state, and PS with the same file shows
        // them as they were.
        target->shown = false;
        outcome.result = panelAccepted;
    } else {
        outcome.notes.push_back("panel " + command.text(0) + " is not loaded; there is nothing to remove");
    }
}

// Applies one setting and passes on what it sets off: notes, events for the script and, for some
// controls, a route. The setting is split at its first equals sign, so "a = b=c" sets a to "b=c";
// without one the whole of it, spaces kept, becomes the text.
void SimulatedHost::setProperty(const CommandText& command, CommandOutcome& outcome) {
    Panel* owner = nullptr;
    ControlState* control = addressedControl(command, 1, outcome, &owner);
    if (!control) return;
    const std::string& setting = command.text(0);
    const auto equals = setting.find('=');
    const std::string name = equals == std::string::npos ? "text" : trim(setting.substr(0, equals));
    const std::string value = equals == std::string::npos ? setting : trim(setting.substr(equals + 1));
    Reaction reaction = owner->setProperty(*control, name, value, studio_, now_);
    outcome.notes = std::move(reaction.notes);
    // The events are left in the outcome for execute() to queue, while the route below queues its
    // revertive at once and so enters the queue before them.
    for (const auto& raised : reaction.events) {
        Message message;
        message.type = ulvo_button;
        message.panel = owner->id();
        message.control = control->declared->name;
        message.event = raised;
        outcome.raised.push_back(std::move(message));
    }
    if (!reaction.route) return;
    const auto [source, destination] = *reaction.route;
    const ControlSpec& selector = *control->declared;
    Device* device = studio_.device(selector.device);
    // The device is looked up by the name in the panel's file, which this studio may not have;
    // that gives a note, and no crosspoint changes.
    if (device && device->hasDestination(destination) && device->hasSource(source)) {
        outcome.notes.push_back(selector.name + " routes source " + std::to_string(source) +
                                " to destination " + std::to_string(destination) + " on " + device->name);
        route(*device, source, destination);
    } else {
        outcome.notes.push_back(selector.name + " cannot route source " + std::to_string(source) + " on '" +
                                selector.device + "'");
    }
}

void SimulatedHost::enableControl(const CommandText& command, CommandOutcome& outcome) {
    if (ControlState* control = addressedControl(command, 0, outcome, nullptr)) control->enabled = true;
}

void SimulatedHost::disableControl(const CommandText& command, CommandOutcome& outcome) {
    if (ControlState* control = addressedControl(command, 0, outcome, nullptr)) control->enabled = false;
}

// A positive interval starts the timer, or starts it afresh if it runs: at 1000 with an interval
// of 500 it is next due at 1500, whatever was due before. No interval, 0 or a negative one stops
// it, so timers_ holds only positive intervals, without which advance() would not come to an end.
void SimulatedHost::startOrStopTimer(const CommandText& command, CommandOutcome& outcome) {
    const int32_t id = command.number(0);
    const int32_t interval = command.fields.size() > 1 ? command.number(1) : 0;
    if (interval > 0) {
        timers_[id] = HostTimer{interval, now_ + interval, ++timersStarted_};
        return;
    }
    if (command.fields.size() > 1)
        outcome.notes.push_back("an interval of " + command.text(1) + " stops the timer");
    timers_.erase(id);
}

// A device that is missing and one that is not a router are treated alike, with a note and not a
// violation: the command was well formed, and the studio just has nothing for it.
Device* SimulatedHost::addressedRouter(const CommandText& command, CommandOutcome& outcome) {
    Device* device = studio_.device(command.number(0));
    if (device && device->router) return device;
    outcome.notes.push_back("the studio has no router " + command.text(0) + "; " + command.word +
                            " does nothing");
    return nullptr;
}

void SimulatedHost::watchRouter(const CommandText& command, CommandOutcome& outcome) {
    Device* device = addressedRouter(command, outcome);
    if (!device) return;
    // Only the presence of a fourth field counts, not what it says: with it the range is added to
    // those watched, without it the range replaces them all.
    const bool adding = command.fields.size() == 4;
    if (!adding) device->watches.clear();
    device->watches.push_back({command.number(1), command.number(2)});
}

void SimulatedHost::pollRouter(const CommandText& command, CommandOutcome& outcome) {
    const Device* device = addressedRouter(command, outcome);
    if (!device) return;
    // The range asked for is cut to the destinations there are: 0 to 500 on a router with 64
    // becomes 1 to 64, and a range that ends before it starts reports nothing. The wider type
    // keeps the loop's last step from overflowing.
    const int64_t first = std::max<int64_t>(command.number(1), 1);
    const int64_t last = std::min<int64_t>(command.number(2), device->size(1));
    for (int64_t destination = first; destination <= last; ++destination) {
        Message report;
        report.type = ulvo_revertive;
        report.device = device->number;
        report.index = static_cast<int32_t>(destination);
        report.value = device->sourceOf(report.index);
        report.info = device->sourceName(report.value);
        // Reported whether watched or not, and sent only after the command has returned.
        outcome.raised.push_back(std::move(report));
    }
}

void SimulatedHost::unwatchRouter(const CommandText& command, CommandOutcome& outcome) {
    // Drops all the ranges watched on the router, whatever range the command may name.
    if (Device* device = addressedRouter(command, outcome)) device->watches.clear();
}

void SimulatedHost::makeRoute(const CommandText& command, CommandOutcome& outcome) {
    Device* device = addressedRouter(command, outcome);
    if (!device) return;
    const int32_t source = command.number(1), destination = command.number(2);
    // Checked before route(), which stores whatever it is given.
    if (device->hasDestination(destination) && device->hasSource(source)) {
        route(*device, source, destination);
    } else {
        outcome.notes.push_back(device->name + " has no crosspoint from source " + command.text(1) +
                                " to destination " + command.text(2) + "; the route is not made");
    }
}

void SimulatedHost::closing(const CommandText&, CommandOutcome& outcome) {
    // Counted even when it comes at the wrong time, so one AS can break both rules and give two
    // violations.
    if (++closings_ > 1) outcome.violations.push_back("AS sent a second time");
    if (!destroying_) outcome.violations.push_back("AS sent while the script is not being destroyed");
}

// Runs one command from the script: records it, parses it, finds its handler and turns the outcome
// into a return value. Handlers do not return anything themselves; they fill in the outcome, so
// the order of trace and queue is decided here alone. A command that is malformed or has no
// handler does nothing and returns null.
char* SimulatedHost::execute(const char* text) {
    // The command words with their handlers; the reading ones get a reply handed out.
    struct Handler {
        const char* word;
        bool reading;
        void (SimulatedHost::*run)(const CommandText&, CommandOutcome&);
    };
    static constexpr Handler handlers[] = {
        {"SD", true, &SimulatedHost::lookUpDevice},      {"RN", true, &SimulatedHost::readName},
        {"TG", true, &SimulatedHost::getProperty},       {"XI", true, &SimulatedHost::listControls},
        {"PS", false, &SimulatedHost::showPanel},        {"PI", false, &SimulatedHost::loadPanel},
        {"PR", false, &SimulatedHost::removePanel},      {"TP", false, &SimulatedHost::setProperty},
        {"CE", false, &SimulatedHost::enableControl},    {"CD", false, &SimulatedHost::disableControl},
        {"ET", false, &SimulatedHost::startOrStopTimer}, {"RR", false, &SimulatedHost::watchRouter},
        {"RP", false, &SimulatedHost::pollRouter},       {"RU", false, &SimulatedHost::unwatchRouter},
        {"RC", false, &SimulatedHost::makeRoute},        {"AS", false, &SimulatedHost::closing},
    };
    if (!text) {
        violation("the script sent a null command");
        return nullptr;
    }
    const std::string line = text;
    // Kept before parsing, so malformed commands are in the record too.
    commands_.push_back(line);
    TraceEvent event;
    event.kind = TraceKind::command;
    event.where = where_;
    event.time = now_;
    event.text = line;
    CommandOutcome outcome;
    // Asked before the handler runs, so that an AS is judged by what came before it and not by its
    // own effect.
    if (closed()) outcome.violations.push_back("command after AS: " + line);
    std::string problem;
    const auto command = parseCommand(line, problem);
    if (!command) outcome.violations.push_back("malformed command: " + problem + ": " + line);
    const Handler* handler = nullptr;
    for (const auto& known : handlers)
        if (command && command->word == known.word) handler = &known;
    if (handler) {
        (this->*handler->run)(*command, outcome);
        event.reading = handler->reading;
        event.reply = outcome.reply;
        // Tests whether there is a reply, not whether it has text: an empty one is handed out as a
        // buffer and must be given back.
        if (outcome.reply) {
            outcome.result = handOut(*outcome.reply);
            // The command's text is kept with the pointer, so that a reply not handed back can be
            // reported by the command that got it.
            outstanding_[outcome.result] = line;
        } else if (command->word == "RN") {
            // Only RN counts here: a null answer to SD, TG or XI need not be handed back.
            ++nullNameReplies_;
        }
    }
    // Traced after the handler so that the event can carry the reply, and before the violations
    // and notes so that they follow the command they belong to.
    for (auto* observer : observers_) observer->onTrace(event);
    for (auto& text : outcome.violations) violation(std::move(text));
    for (auto& text : outcome.notes) note(std::move(text));
    // Queued and not delivered, as the script is still inside this call; deliverAll() sends them
    // once it has returned.
    for (auto& message : outcome.raised) queue(std::move(message));
    return outcome.result;
}
