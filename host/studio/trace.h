// What happens in the simulated studio, as events for whoever watches: the
// trace printers of `run`, the scenario runner, a browser view.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

enum class TraceKind {
    step,       // a scenario step begins
    message,    // a message delivered to the script
    command,    // a command the script sent, with the host's reply
    debug,      // a line the script wrote to its debugger output
    note,       // something the studio or a panel did, or could not do
    violation,  // the script broke the host contract
    picture,    // a panel as the operator sees it
    failure,    // an expectation did not hold, or a step failed
};

const char* traceKindName(TraceKind kind);

struct CommandText;

// A route that a command asked for ("RC") or that a selector made when the
// script gave it a source to take ("TP" ... "take=N").
struct RouteDone {
    std::string router;  // the device's name; the number as sent when the studio has none such
    int32_t device = 0, source = 0, destination = 0;
    std::string levels;    // the level text the command carried, when it carried one
    std::string selector;  // the selector that made it; empty for "RC"
    bool made = false;     // the router has the crosspoint, and now carries it
};

// A control the script enabled ("CE") or disabled ("CD").
struct ControlSwitched {
    std::string panel, control;
    bool enabled = false;
};

// What the host did with a command beside its reply, as fields: whoever
// follows the studio reads these, never the command's text again.
struct CommandEffects {
    std::vector<RouteDone> routes;
    std::optional<ControlSwitched> switched;
};

struct TraceEvent {
    TraceKind kind = TraceKind::note;
    std::string where;  // "file:line" of the scenario step, when there is one
    int64_t time = 0;   // the virtual clock, in milliseconds
    std::string text;
    bool reading = false;              // command: one that gets a reply ("SD", "RN", "TG", "XI")
    std::optional<std::string> reply;  // command: the reply handed out; nothing for null
    std::vector<std::string> lines;    // picture, failure: the lines to show
    // command: the fields read from it (null when it was malformed) and what
    // it did; both live only while observers are told of the event.
    const CommandText* command = nullptr;
    const CommandEffects* effects = nullptr;
};

// Told of every event as it happens; must not call back into the host.
class HostObserver {
public:
    virtual ~HostObserver() = default;
    virtual void onTrace(const TraceEvent& event) = 0;
    // Whether it is told of events of `kind` at all. The host builds no event
    // that no observer wants, so this must not change while it is attached.
    virtual bool wants(TraceKind) const { return true; }
};

// Room a stream's buffer lends the trace, which writes its lines there in
// place of handing the buffer a copy of them: `size` bytes at `text`, of
// which the first `*used` are taken. Bytes count as written by the stream
// once `*used` has passed them.
struct LentRoom {
    char* text = nullptr;
    std::size_t size = 0;
    std::size_t* used = nullptr;
};

// A stream's buffer that lends its room; the room stays where it is for the
// buffer's life, and what the buffer is handed as a stream's comes after the
// bytes taken in it.
class RoomLender {
public:
    virtual LentRoom lentRoom() = 0;
    // Writes out the bytes taken, which leaves the whole room free; false
    // when the write failed.
    virtual bool emptyRoom() = 0;

protected:
    ~RoomLender() = default;
};

// The readable trace of `run`. Quiet: only pictures, violations and failures.
// A run of revertives from one device that the script answers with no
// command (the answers to a poll) is told in one line.
class TextTrace final : public HostObserver {
public:
    TextTrace(std::ostream& out, bool quiet) : out_(out), quiet_(quiet) {}
    ~TextTrace() override;
    void onTrace(const TraceEvent& event) override;
    bool wants(TraceKind kind) const override;

private:
    // Lines being made, in room kept from one event to the next.
    struct Lines {
        std::vector<char> bytes;
        std::size_t used = 0;  // the bytes written
        // Room for `size` more bytes after those written.
        char* room(std::size_t size);
        // The bytes up to `end` are written.
        void took(const char* end) { used = static_cast<std::size_t>(end - bytes.data()); }
        std::string_view written() const { return {bytes.data(), used}; }
    };

    // Puts the lines of the messages held, or their summary, after the lines
    // made so far, and holds none.
    void flush();
    // The most room the event's lines can take.
    static std::size_t roomFor(const TraceEvent& event);
    // Writes the event's lines at `at`, in roomFor(event) bytes; gives back their end.
    static char* print(const TraceEvent& event, char* at);
    // Puts the event's lines after those of `lines`.
    static void print(const TraceEvent& event, Lines& lines) {
        lines.took(print(event, lines.room(roomFor(event))));
    }
    // Hands the lines made to the stream in one piece.
    void writeOut();
    // The lines made, then the event's, written in the room the stream's
    // buffer lends when it lends room enough; false when it lends none.
    bool writeLent(const TraceEvent& event);

    std::ostream& out_;
    bool quiet_;
    // The lines of the messages not yet known to have had an answer,
    // heldCount_ of them: the first three as they came, then the last. A run
    // of four or more is told by its first and last, so the ones between
    // need no room.
    std::array<Lines, 4> held_;
    std::size_t heldCount_ = 0;
    std::string heldKey_;  // what the held messages share
    Lines lines_;          // the lines an event makes
    // The stream's buffer as last seen, and what it lends when it does.
    std::streambuf* seenBuffer_ = nullptr;
    RoomLender* lender_ = nullptr;
    LentRoom lent_;
};

// One JSON object a line, for tools.
class JsonTrace : public HostObserver {
public:
    explicit JsonTrace(std::ostream& out) : out_(out) {}
    void onTrace(const TraceEvent& event) override;

private:
    std::ostream& out_;
};

// `text` fit for one line of a trace: control characters written as escapes
// (\n, \r, \t, \xNN), so that a text from a request, the studio or the
// script can neither end its line nor begin another that poses as a command.
std::string traceText(std::string_view text);

// `text` as a JSON string, quotes included.
std::string jsonString(const std::string& text);
