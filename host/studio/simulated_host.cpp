/*
 * Plays the host to one script at a time: loads it, sends it messages, carries out the commands it
 * sends back and tells observers what happened. Operator and studio actions mostly queue a
 * message, and deliverAll() passes the queue one by one through deliver() to the script's
 * callback. Commands the script sends meanwhile arrive in callback() and execute(), and the
 * messages they raise join the same queue instead of calling the script again from inside. Each
 * call into the script stands between beginOperation() and endOperation(). A rule the script
 * breaks is recorded as a breach and the run goes on, while a mistake of the user throws
 * InputError.
 */
#include "host/studio/simulated_host.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/studio/host_records.h"
#include "host/studio/text.h"
#include "host/studio/whole_number.h"
#include "platform/os/input_error.h"
#include "platform/os/script_library.h"
#include "platform/ulvo_platform.h"

namespace {

// What a message of a type the host does not know carries: a pointer to a
// short text, so that a script that reads it reads something.
char unknownData[] = "OK";

// Messages the studio and the script may exchange in answer to one action
// before the host calls it a loop.
constexpr uint64_t messagesPerAction = 1'000'000;

void setEnvironment(const char* name, const std::string& value) {
#ifdef _WIN32
    _putenv_s(name, value.c_str());
#else
    // The 1 replaces a value the variable already has.
    setenv(name, value.c_str(), 1);
#endif
}

// Pieces written one after another into room made for them beforehand.
struct Pieces {
    static constexpr std::size_t numberRoom = 11;  // "-2147483648"
    char* at;
    // Nothing checks the room left: the caller must have made enough for all the pieces.
    void put(std::string_view piece) {
        std::memcpy(at, piece.data(), piece.size());
        at += piece.size();
    }
    // to_chars writes no terminating zero and gives back the end of the digits, where the next
    // piece starts.
    void put(int32_t number) { at = std::to_chars(at, at + numberRoom, number).ptr; }
    template <typename... Parts>
    void operator()(const Parts&... parts) {
        (put(parts), ...);
    }
};

}  // namespace

SimulatedHost::SimulatedHost(Studio studio, std::filesystem::path panels) {
    state_.studio = std::move(studio);
    state_.panelsFolder = std::move(panels);
    // Nobody watches yet: nothing is written for anyone.
    executor_.noting(false);
    executor_.tellEffects(false);
}

// destroyScript() throws when no script is loaded, which must not happen in a destructor, hence
// the test. The observers are dropped first, so that none is called from here.
SimulatedHost::~SimulatedHost() {
    if (script_) {
        observers_.clear();
        destroyScript();
    }
}

#if ULVO_MICROSOFT_LAYOUT
// Destroys nothing: the call is recorded as a breach and the object stays alive for the host,
// which goes on using it.
void* ULVO_THISCALL SimulatedHost::destroy(unsigned) {
    breach({Rule::hostMessageTypes, "the script destroyed the host's callback object"});
    return this;
}
#endif

// Each observer is asked once, here, which kinds it wants, and the answers are merged into
// wanted_, one bit a kind; an observer that changes its mind later goes unnoticed. The loop ends
// at TraceKind::failure, so a kind numbered above it would not be asked about.
void SimulatedHost::addObserver(HostObserver* observer) {
    observers_.push_back(observer);
    for (unsigned kind = 0; kind <= static_cast<unsigned>(TraceKind::failure); ++kind)
        if (observer->wants(static_cast<TraceKind>(kind))) wanted_ |= 1u << kind;
    executor_.noting(wants(TraceKind::note));
    executor_.tellEffects(wants(TraceKind::command));
}

// A bit of wanted_ may be owed to several observers and cannot simply be cleared with one of them.
// The mask is built anew by adding the remaining ones again.
void SimulatedHost::removeObserver(HostObserver* observer) {
    observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
    // Moved aside because addObserver() appends to observers_; the clear() after it gives the
    // moved-from vector a known, empty state.
    const std::vector<HostObserver*> remaining = std::move(observers_);
    observers_.clear();
    wanted_ = 0;
    executor_.noting(false);
    executor_.tellEffects(false);
    for (auto* kept : remaining) addObserver(kept);
}

void SimulatedHost::keepCommands(bool keep) {
    keepCommands_ = keep;
    if (!keep) commands_.release();
}

// One event serves all reports, so that its text keeps its room. What is not reset here carries
// over from the event before, so a field added to TraceEvent needs its line too. The reference
// holds good only until the next call.
TraceEvent& SimulatedHost::freshEvent(TraceKind kind) {
    TraceEvent& event = event_;
    event.kind = kind;
    event.time = state_.now;
    event.text.clear();
    event.reading = false;
    event.reply.reset();
    event.lines.clear();
    event.command = nullptr;
    event.effects = nullptr;
    return event;
}

void SimulatedHost::report(TraceKind kind, std::string_view text, std::vector<std::string> lines) {
    if (!wants(kind)) return;
    TraceEvent& event = freshEvent(kind);
    assignText(event.text, text);
    event.lines = std::move(lines);
    tell(event);
}

// The text is moved into the record only after the report has used it. The record is kept whether
// or not an observer wants violations.
void SimulatedHost::breach(Breach found) {
    report(TraceKind::violation, "[" + std::string(ruleName(found.rule)) + "] " + found.text);
    violations_.push_back({event_.where, found.rule, std::move(found.text)});
}

void SimulatedHost::breaches(std::vector<Breach> found) {
    for (auto& one : found) breach(std::move(one));
}

// A name goes before a number: an instrument named "12" is found ahead of device number 12.
Device& SimulatedHost::device(const std::string& nameOrNumber) {
    if (Device* named = state_.studio.device(nameOrNumber)) return *named;
    if (const auto number = wholeInt32(nameOrNumber))
        if (Device* numbered = state_.studio.device(*number)) return *numbered;
    throw InputError("", "the studio has no instrument '" + nameOrNumber + "'");
}

// ---- the script's life

void SimulatedHost::load(const ScriptLibrary& library, const std::string& path) {
    load(library.entryPoint<ulvo_load_function>(), library.path(), path);
}

void SimulatedHost::load(ulvo_load_function entryPoint, const std::string& name, const std::string& path) {
    // One script at a time: a second load is refused before anything of the first is touched.
    if (script_) throw InputError("", "a script is already loaded; destroy it first");
    contract_.reset();
    // Set before the entry point runs, so that the script can read them while it starts. A studio
    // without a root leaves the environment as it is.
    if (!state_.studio.root().empty()) {
        setEnvironment(ulvo_tree::rootVariable, state_.studio.root().string());
        setEnvironment(ulvo_tree::systemVariable, state_.studio.system());
    }
    report(TraceKind::message,
           joined("load ", name, path.empty() ? "" : " with the path '", path, path.empty() ? "" : "'"));
    beginOperation();
    ulvo_client_callback* script = nullptr;
    try {
        // The script may send commands from within its entry point, before script_ is set. They
        // are carried out at once, and the messages they raise wait for the deliverAll() at the
        // end of load().
        script = entryPoint(this, path.c_str());
    } catch (...) {
        breach({Rule::noException, "an exception left the entry point"});
    }
    // Debugger lines are handed out by endOperation(), so the flag need only be set around that
    // call for them to be gathered in startDebug_.
    loading_ = true;
    startDebug_.clear();
    endOperation("the entry point");
    loading_ = false;
    // What the script wrote on its way out may say why it did not start (the tap does).
    std::string said;
    for (const auto& line : startDebug_) said += (said.empty() ? "; its debugger output: " : " / ") + line;
    // An entry point that threw ends here as well, since `script` is then still null.
    if (!script) throw InputError(name, "the entry point returned no script object" + said);
    script_ = script;
    // An input error met by a command of the entry point is thrown before any message goes out;
    // script_ is already set, so the script stays loaded.
    raiseInputFault();
    deliverAll();
}

void SimulatedHost::destroyScript() {
    if (!script_) throw InputError("", "no script is loaded");
    report(TraceKind::message, "destroy the script");
    // Messages still waiting have no one to go to once the script is gone.
    dropPending();
    // Set before the destructor runs, as execute() passes it to the contract when a command closes
    // the script.
    destroying_ = true;
    beginOperation();
    try {
        ulvo_destroy(script_);
    } catch (...) {
        breach({Rule::noException, "an exception left the script's destructor"});
    }
    script_ = nullptr;
    endOperation("the destructor");
    destroying_ = false;
    // The ids are gathered before the timers are cleared: the contract is told which were still
    // running when the script went.
    std::vector<int32_t> running;
    for (const auto& [id, timer] : state_.timers) running.push_back(id);
    breaches(contract_.destroyed(running));
    state_.timers.clear();
    // A real host drops the registrations of a script it has closed.
    for (auto& [number, device] : state_.studio.devices()) device.watches.clear();
}

// ---- delivering messages

void SimulatedHost::raiseInputFault() {
    if (!inputFault_) return;
    // Taken out and reset before the throw, so that one fault is raised once. An error met in a
    // command is kept until here because throwing it there would send it through the script's own
    // frames. The rest of the queue is given up with it.
    const InputError fault = std::move(*inputFault_);
    inputFault_.reset();
    dropPending();
    throw fault;
}

// Operations may nest. Only the outermost one starts the debug capture, and only its end hands out
// the lines and has the contract checked.
void SimulatedHost::beginOperation() {
    if (depth_++ == 0) debug_.begin();
}

void SimulatedHost::endOperation(std::string_view what) {
    if (--depth_ != 0) return;
    // The script's debugger lines go to the observers; with none, to standard
    // error, as the script writes them without a host.
    for (const auto& line : debug_.end()) {
        // The first eight lines are enough for the message of a failed load; further ones still go
        // to the observers or standard error.
        if (loading_ && startDebug_.size() < 8) startDebug_.push_back(line);
        if (observers_.empty())
            std::fprintf(stderr, "debug: %s\n", line.c_str());
        else
            report(TraceKind::debug, line);
    }
    breaches(contract_.endOperation(what));
}

void SimulatedHost::describe(const Message& message, std::string& text) const {
    // Written in room made once, as much as the longest a message's text can
    // take: what the trace of each message costs is mostly this.
    const bool ofDevice = message.type == ulvo_revertive || message.type == ulvo_database;
    const Device* known = ofDevice ? state_.studio.device(message.device) : nullptr;
    const std::string_view info = recordText(message.info);
    // The longest fixed wording is that of a database change, 41 characters, and no message writes
    // more than four numbers: an unknown device's twice, the database and the entry. Pieces checks
    // no bounds, so a longer wording must raise these.
    constexpr std::size_t marks = 48, numbers = 5;
    text.resize(marks + numbers * Pieces::numberRoom + (known ? known->name.size() : 0) +
                message.panel.size() + message.control.size() + message.event.size() + info.size());
    Pieces piece{text.data()};
    // The device by its name, when the studio has it, and its number.
    const auto device = [&] {
        if (known)
            piece(known->name);
        else
            piece(message.device);
        // A known device reads "NAME (7)", one the studio lacks "7 (7)".
        piece(" (", message.device, ")");
    };
    switch (message.type) {
        case ulvo_revertive:
            piece("revertive ");
            device();
            piece(" destination ", message.index, " = source ", message.value, " \"", info, "\"");
            break;
        case ulvo_button:
            piece("button panel ", message.panel, " control ", message.control, " event ", message.event);
            break;
        case ulvo_timer:
            piece("timer ", message.timer);
            break;
        case ulvo_database:
            piece("database change ");
            device();
            piece(" database ", message.database, " entry ", message.index, " = \"", info, "\"");
            break;
        case ulvo_host_value:
            piece("host value (type 7)");
            break;
        default:
            piece("message type ", message.type);
            break;
    }
    // Cut back from the room made to what was written.
    text.resize(static_cast<std::size_t>(piece.at - text.data()));
}

template <typename Find>
char* SimulatedHost::deliver(Find message) {
    // `message` is a function and not a reference because the queue may move while the script
    // runs: it is asked again wherever the message is needed after the callback.
    if (!script_) return nullptr;
    count(message().type);
    if (wants(TraceKind::message)) {
        TraceEvent& event = freshEvent(TraceKind::message);
        describe(message(), event.text);
        tell(event);
    }
    char* result = nullptr;
    beginOperation();
    try {
        const Message& delivered = message();
        switch (delivered.type) {
            case ulvo_button:
                button_.set(delivered.panel, delivered.control, delivered.event);
                result = script_->callback(button_.record(), ulvo_button);
                break;
            case ulvo_revertive:
            case ulvo_database:
                // Revertives and database changes share one record; the type passed beside it
                // tells the script which of the two it has.
                revertive_.set(delivered.device, delivered.database, delivered.index, delivered.value,
                               delivered.info);
                result = script_->callback(revertive_.record(), delivered.type);
                break;
            case ulvo_timer:
                // A timer message has no record: the timer's number itself travels in the pointer
                // argument.
                result = script_->callback(reinterpret_cast<void*>(static_cast<intptr_t>(delivered.timer)),
                                           ulvo_timer);
                break;
            default:
                result = script_->callback(&unknownData, delivered.type);
                break;
        }
    } catch (...) {
        breach({Rule::noException, "an exception left the script's callback"});
    }
    endOperation("the script's callback");
    // The answer is only compared with null and not read. The message is found again for its
    // description, since the callback may have moved the queue.
    if (result) {
        std::string described;
        describe(message(), described);
        breach({Rule::nullAnswer, "the script answered a " + described + " with a pointer; it answers null"});
    }
    // Only now has the script returned, so a fault kept by one of its commands can be thrown.
    raiseInputFault();
    return result;
}

void SimulatedHost::popPending() {
    // Delivered messages stay in place and head_ moves past them; the queue is emptied when the
    // last is done.
    if (++head_ == pending_.size()) {
        dropPending();
        return;
    }
    // A long run of answers within one action gives back the room of those
    // delivered, so that the queue holds only what is still to come.
    constexpr std::size_t delivered = 4096;
    // Dropped only when the delivered part is at least half, which keeps the moving cheap for each
    // message: at head_ 4096 a queue of 8192 is cut, one of 9000 waits until head_ is 4500.
    if (head_ >= delivered && head_ * 2 >= pending_.size()) {
        pending_.dropFront(head_);
        head_ = 0;
    }
}

// Answers one destination a call. A poll from 1 to 3 gives three revertives, moving `index` on
// after each, and leaves the queue with the third. `index` must not start above `through`, as the
// end is found by equality.
void SimulatedHost::answerPoll(Message& poll) {
    // A poll's revertive says what the destination has as it is delivered.
    Message& report = pollAnswer_;
    report.type = ulvo_revertive;
    report.device = poll.device;
    report.index = poll.index;
    // What the script is told when the studio lacks the device: source 0 with an empty name.
    report.value = 0;
    report.info.clear();
    if (const Device* device = state_.studio.device(poll.device)) {
        report.value = device->sourceOf(report.index);
        device->sourceNameInto(report.value, report.info);
    }
    if (poll.index == poll.through)
        popPending();
    else
        ++poll.index;
}

void SimulatedHost::deliverAll() {
    if (!script_) {
        dropPending();
        return;
    }
    uint64_t count = 0;
    while (anyPending() && script_) {
        // Good only until the delivery, which may move the queue.
        Message& first = firstPending();
        if (first.poll) {
            // A poll counts once however many destinations it answers: what the
            // count looks for is a script and a studio answering each other.
            if (first.index == first.through) ++count;
            // The poll is moved on or taken off the queue before the script hears the answer, so
            // the queue is already in order when its commands add to it. The test of the last
            // destination must come before this, while `index` is still the one being answered.
            answerPoll(first);
            deliver([this]() -> const Message& { return pollAnswer_; });
        } else {
            ++count;
            // Delivered where it waits: the script's commands queue more
            // behind it, which may move the queue, but never its place.
            // It leaves the queue once delivered, however the delivery ends,
            // unless the queue was emptied meanwhile.
            const std::size_t at = head_;
            struct Delivered {
                SimulatedHost& host;
                std::size_t at;
                ~Delivered() {
                    if (host.anyPending() && host.head_ == at) host.popPending();
                }
            } delivered{*this, at};
            deliver([this, at]() -> const Message& { return pending_[at]; });
        }
        // The count starts at 0 with each call, so the limit holds for one run of answers and not
        // for the script's life. Emptying the queue ends the loop.
        if (count == messagesPerAction) {
            breach({Rule::answersEnd, "the script and the studio kept answering each other for " +
                                          std::to_string(count) + " messages; the rest is dropped"});
            dropPending();
        }
    }
}

// ---- operator actions

ControlState& SimulatedHost::operable(std::string_view panelId, std::string_view control, Panel** owner) {
    // The checks go from the script down to the control, so the error names the first thing in the
    // operator's way. `owner` is set only when all have passed.
    if (!script_) throw InputError("", "no script is loaded");
    Panel* found = panel(panelId);
    if (!found) throw InputError("", joined("panel ", panelId, " is not loaded"));
    if (!found->shown)
        throw InputError("", joined("panel ", panelId, " is not shown; the operator cannot reach it"));
    ControlState* state = found->find(control);
    if (!state)
        throw InputError("",
                         joined("panel ", panelId, " (", found->file().path, ") has no control ", control));
    if (!state->enabled) throw InputError("", joined(control, " on panel ", panelId, " is disabled"));
    *owner = found;
    return *state;
}

void SimulatedHost::press(const std::string& panelId, const std::string& control) {
    Panel* owner = nullptr;
    ControlState& state = operable(panelId, control, &owner);
    const ControlKind kind = state.declared->kind;
    // An alarm control can be pressed like a button and sends the same event.
    if (kind != ControlKind::button && kind != ControlKind::alarm)
        throw InputError("", control + " is a " + std::string(kindName(kind)) + ", not a button: " +
                                 (kind == ControlKind::pages     ? "use page"
                                  : kind == ControlKind::display ? "a display cannot be pressed"
                                                                 : "use pick"));
    sendEvent(panelId, control, "button=released");
}

void SimulatedHost::pick(const std::string& panelId, const std::string& control, int32_t item) {
    Panel* owner = nullptr;
    ControlState& state = operable(panelId, control, &owner);
    if (state.declared->kind != ControlKind::grid && state.declared->kind != ControlKind::selector)
        throw InputError("",
                         control + " is a " + std::string(kindName(state.declared->kind)) + ", not a grid");
    const int32_t items = Panel::itemCount(state, state_.studio);
    // Item 0 passes both this check and the next: it clears the choice and needs no page.
    if (item < 0 || item > items)
        throw InputError(
            "", control + " has items 1 to " + std::to_string(items) + ", not " + std::to_string(item));
    // With 16 items to a page, page 2 lets the operator pick 17 to 32 and nothing else.
    if (item != 0 && !Panel::onShownPage(state, item))
        throw InputError("", "item " + std::to_string(item) + " is not on the page " + control +
                                 " shows (page " + std::to_string(state.page) + " of " +
                                 std::to_string(Panel::pageCount(state, state_.studio)) +
                                 "); turn its page first");
    // Stored before the event goes out, so that commands the script sends in answer find the new
    // choice. Item 5 is sent as "index=5" under the default event word, and 0 as "index=-1".
    state.selected = item;
    sendEvent(panelId, control, joined(state.declared->event, "=", item ? item : -1));
}

void SimulatedHost::turnPage(const std::string& panelId, const std::string& pages, int32_t page) {
    Panel* owner = nullptr;
    ControlState& state = operable(panelId, pages, &owner);
    if (state.declared->kind != ControlKind::pages)
        throw InputError(
            "", pages + " is a " + std::string(kindName(state.declared->kind)) + ", not a page group");
    const ControlState* grid = owner->gridOf(state);
    // Without a grid there are 0 pages, and every page asked for is refused.
    const int32_t count = grid ? Panel::pageCount(*grid, state_.studio) : 0;
    if (page < 1 || page > count)
        throw InputError(
            "", pages + " has pages 1 to " + std::to_string(count) + ", not " + std::to_string(page));
    // Only the page marked on this control changes here; the grid's own page is left to the
    // script's answer.
    state.page = page;
    sendEvent(panelId, pages, joined("page=", page));
}

void SimulatedHost::sendEvent(std::string_view panelId, std::string_view control, std::string_view event) {
    if (!script_) throw InputError("", "no script is loaded");
    // The message is filled in its place in the queue and must not be touched after deliverAll(),
    // which may move or empty that queue.
    Message& message = queued();
    message.type = ulvo_button;
    assignText(message.panel, panelId);
    assignText(message.control, control);
    assignText(message.event, event);
    deliverAll();
}

// ---- the studio's doings

void SimulatedHost::routeFromOutside(int32_t number, int32_t source, int32_t destination) {
    Device* device = state_.studio.device(number);
    if (!device) throw InputError("", "the studio has no device " + std::to_string(number));
    if (!device->router) throw InputError("", device->name + " is not a router");
    if (!device->hasDestination(destination))
        throw InputError("", device->name + " has destinations 1 to " + std::to_string(device->size(1)) +
                                 ", not " + std::to_string(destination));
    // Source 0 is accepted, while destinations start at 1.
    if (!device->hasSource(source))
        throw InputError("", device->name + " has sources 0 to " + std::to_string(device->size(0)) +
                                 ", not " + std::to_string(source));
    if (wants(TraceKind::note))
        note(joined(device->name, " routes source ", source, " to destination ", destination));
    // The revertive, if any, goes straight onto the queue.
    state_.route(*device, source, destination, pending_);
    // Without a script the route is still made, and deliverAll() throws away what it queued.
    deliverAll();
}

void SimulatedHost::changeDatabase(int32_t number, int32_t database, int32_t index, const std::string& text) {
    Device* device = state_.studio.device(number);
    if (!device) throw InputError("", "the studio has no device " + std::to_string(number));
    if (database < 0) throw InputError("", "database numbers start at 0");
    // The studio's database changes whether or not a script is loaded; only the message needs one.
    device->databases[database].name(index, index, text);
    if (!script_) return;
    Message& change = queued();
    change.type = ulvo_database;
    change.device = number;
    change.database = database;
    change.index = index;
    change.info = text;
    deliverAll();
}

void SimulatedHost::advance(int64_t milliseconds) {
    if (milliseconds < 0) throw InputError("", "the clock only goes forward");
    const int64_t until = state_.now + milliseconds;
    // One timer fires a round and the search starts afresh, since the script may start or stop
    // timers in its answer. Advancing from 0 to 1000 with timers of 400 and 1000 started at 0
    // fires at 400, 800 and 1000. Timers due together fire in the order they were started.
    for (;;) {
        auto next = state_.timers.end();
        for (auto at = state_.timers.begin(); at != state_.timers.end(); ++at) {
            if (at->second.due > until) continue;
            if (next == state_.timers.end() || at->second.due < next->second.due ||
                (at->second.due == next->second.due && at->second.started < next->second.started))
                next = at;
        }
        if (next == state_.timers.end() || !script_) break;
        // The clock stands at the timer's own time while its message and all that follows from it
        // are delivered.
        state_.now = next->second.due;
        // Set for the next round before the delivery: the script may stop this timer in answer,
        // and `next` must not be used after that. The loop relies on an interval above 0 to get
        // past `until`.
        next->second.due += next->second.interval;
        Message& tick = queued();
        tick.type = ulvo_timer;
        tick.timer = next->first;
        deliverAll();
    }
    // Covers the stretch after the last timer. A fault thrown during a delivery leaves the clock
    // at that timer's time instead.
    state_.now = until;
}

std::optional<std::string> SimulatedHost::parent(const std::string& text) {
    if (!script_) throw InputError("", "no script is loaded");
    count(ulvo_parent);
    if (wants(TraceKind::message)) report(TraceKind::message, "parent message \"" + text + "\"");
    // The text as a C text, in room kept for the next parent message.
    parentText_.assign(text);
    char* reply = nullptr;
    beginOperation();
    try {
        // Called directly and not through the queue, because the caller waits for the reply.
        reply = script_->callback(parentText_.data(), ulvo_parent);
    } catch (...) {
        breach({Rule::noException, "an exception left the script's callback"});
    }
    endOperation("the script's callback");
    std::optional<std::string> answer;
    if (reply) {
        // Copied before the release below, after which the reply's memory belongs to the script
        // again and must not be read.
        answer = reply;
        beginOperation();
        try {
            script_->callback(reply, ulvo_release);
        } catch (...) {
            breach({Rule::noException, "an exception left the script's callback"});
        }
        endOperation("the script's callback");
    }
    if (wants(TraceKind::note))
        note("the parent's reply: " + (answer ? "\"" + *answer + "\"" : std::string("none")));
    // Messages raised by the script's commands during both calls have waited until now.
    deliverAll();
    return answer;
}

void SimulatedHost::hostValue() {
    if (!script_) throw InputError("", "no script is loaded");
    // The type is all that is set; deliver() passes the short stand-by text as its data.
    queued().type = ulvo_host_value;
    deliverAll();
}

// Passes `data` and `type` on as given, past the queue, and tells whether the script answered with
// a pointer. Only a parent message may be answered so, and that answer is handed back within the
// same operation.
bool SimulatedHost::deliverRaw(void* data, int32_t type) {
    if (!script_) throw InputError("", "no script is loaded");
    count(type);
    if (wants(TraceKind::message)) report(TraceKind::message, "message type " + std::to_string(type));
    char* result = nullptr;
    beginOperation();
    try {
        result = script_->callback(data, type);
        if (result && type == ulvo_parent) script_->callback(result, ulvo_release);
    } catch (...) {
        breach({Rule::noException, "an exception left the script's callback"});
    }
    endOperation("the script's callback");
    if (result && type != ulvo_parent)
        breach({Rule::nullAnswer, "the script answered message type " + std::to_string(type) +
                                      " with a pointer; it answers null"});
    deliverAll();
    return result != nullptr;
}

// ---- commands from the script

char* ULVO_THISCALL SimulatedHost::callback(void* data, int32_t type) {
    // Called by the script, so a standard exception is stopped here and recorded as the host's
    // fault; it must not travel on into the script's code.
    try {
        if (type == ulvo_command) return execute(static_cast<const char*>(data));
        if (type == ulvo_release) {
            // The contract compares the pointer with the replies handed out and gives a breach
            // when something is wrong with it.
            if (auto wrong = contract_.handBack(static_cast<char*>(data))) breach(std::move(*wrong));
            return nullptr;
        }
        breach({Rule::hostMessageTypes,
                "the script sent message type " + std::to_string(type) + "; a script sends only 0 and 5"});
    } catch (const std::exception& error) {
        breach({Rule::hostFault, std::string("the host failed on a message: ") + error.what()});
    }
    return nullptr;
}

char* SimulatedHost::execute(const char* text) {
    if (!text) {
        breach({Rule::wellFormedCommand, "the script sent a null command"});
        return nullptr;
    }
    // The command is read where the script sent it, into room kept from one
    // command to the next; a command sent while one is carried out has room
    // of its own.
    if (executing_) {
        CommandRoom nested;
        return execute(text, nested);
    }
    executing_ = true;
    // Resets the flag even when the command throws: callback() catches the exception and the host
    // goes on, and a flag left set would deny the kept room to all later commands.
    struct Done {
        bool& executing;
        ~Done() { executing = false; }
    } done{executing_};
    return execute(text, commandRoom_);
}

char* SimulatedHost::execute(const char* text, CommandRoom& room) {
    const std::string_view line(text);
    ++commandsReceived_;
    if (keepCommands_) commands_.push_back(line);
    // Null when the line does not parse, with the reason in room.problem; otherwise it points into
    // `room` and lives as long as that.
    const CommandText* command = parseCommandInto(line, room.command, room.problem) ? &room.command : nullptr;
    CommandOutcome& outcome = room.outcome;
    // Breaches are gathered and reported after the command itself, so that an observer sees the
    // command before what was wrong with it.
    std::vector<Breach> found;
    if (contract_.closed())
        if (auto after = contract_.command(line, command && command->form->command == HostCommand::AS))
            found.push_back(*after);
    if (command) {
        executor_.execute(*command, outcome);
        // handOut() gives the pointer the script receives and later returns with a release
        // message, where handBack() checks it. A command whose form promises a text but got none
        // is noted as answered with null.
        if (outcome.replied)
            outcome.result = contract_.handOut(outcome.reply, line);
        else if (command->form->reply == ReplyRule::textAlways)
            contract_.answeredWithNull();
        if (outcome.closing)
            if (auto closing = contract_.closing(destroying_)) found.push_back(*closing);
    } else {
        // The room still holds the outcome of the command before, whose notes and raised messages
        // would otherwise be used again below.
        outcome.clear();
        found.push_back({Rule::wellFormedCommand, joined("malformed command: ", room.problem, ": ", line)});
    }
    for (auto& breach : outcome.breaches) found.push_back(std::move(breach));
    if (wants(TraceKind::command)) {
        TraceEvent& event = freshEvent(TraceKind::command);
        event.text.assign(line);
        event.reading = outcome.reading;
        if (outcome.replied) event.reply.emplace(outcome.reply);
        // Both pointers lead into `room`, so an observer may follow them only while it is being
        // told.
        event.command = command;
        event.effects = &outcome.effects;
        tell(event);
    }
    if (!found.empty()) breaches(std::move(found));
    for (const auto& text : outcome.notes) note(text);
    // Moved over, each message's texts trade their room with the queue's.
    for (auto& message : outcome.raised) queued() = std::move(message);
    // The first input error is kept and later ones are dropped; raiseInputFault() throws it once
    // the script has returned.
    if (outcome.inputError && !inputFault_) inputFault_ = std::move(outcome.inputError);
    return outcome.result;
}
