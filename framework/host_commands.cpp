// The host commands: each builds its text, sends it, and takes over the reply
// of the reading commands, handing it back inside the same operation.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "framework/host_contract.h"
#include "framework/ulvo_script_helper.h"
#include "platform/os/ulvo_os.h"

namespace {

// What textGet reports when the host answers for another property: %1 the
// name returned, %2 the one asked for, %3 the whole reply, %4 the control,
// %5 the panel.
constexpr const char* textGetMismatch =
    "textGet: value returned \"%1\" was not the value requested \"%2\" "
    "(value returned was \"%3\" from control \"%4\", on panel \"%5\")";

// A text field written from three pieces one after another:
// 'statesheet=ZKSourceSelected', 'p1/HomePanel.ulvo_ui'. A field of one text
// is written from its TextView, with no empty pieces to pass over.
struct Pieces {
    Pieces(TextView text) : pieces{text.view()} {}
    Pieces(std::string_view a, std::string_view b, std::string_view c) : pieces{a, b, c} {}
    std::string_view pieces[3];
};
// The quoted word 'ADD' of "RR".
struct AddWord {};
// The level list of "RC", written after its comma: ',1,2,3,4'.
struct Levels {
    TextView list;
};

// The argument type each kind of field is written from, in the order of
// FieldKind: text, int32, int64, levels, flag, add.
template <FieldKind kind>
using FieldArgument = std::tuple_element_t<static_cast<std::size_t>(kind),
                                           std::tuple<Pieces, int32_t, int64_t, Levels, bool, AddWord>>;
// A text field may also be written from one text.
template <FieldKind kind, typename Argument>
constexpr bool writtenFrom = std::is_same_v<Argument, FieldArgument<kind>> ||
                             (kind == FieldKind::text && std::is_same_v<Argument, TextView>);

// One command text, written straight from its pieces into a buffer on the
// stack: the room the pieces can take is summed first, so that the text is
// written in one pass without a check per piece; only a command longer than
// the buffer goes to the heap, in one allocation.
class CommandBuffer {
public:
    CommandBuffer() = default;
    CommandBuffer(const CommandBuffer&) = delete;
    CommandBuffer& operator=(const CommandBuffer&) = delete;
    ~CommandBuffer() {
        if (text_ != inline_) delete[] text_;
    }

    // The command's word, then each field after one blank, each written as
    // the table gives its kind. Returns the NUL-terminated text.
    template <HostCommand command, typename... Arguments>
    const char* build(const Arguments&... arguments) {
        constexpr const HostCommandForm& form = formOf(command);
        static_assert(sizeof...(Arguments) >= form.required && sizeof...(Arguments) <= form.count,
                      "a command carries the fields its form gives it");
        reserve(form.word.size() + (std::size_t{0} + ... + room(arguments)));
        char* end = put(text_, form.word);
        [&]<std::size_t... at>(std::index_sequence<at...>) {
            ((end = field<formOf(command).fields[at].kind>(end, arguments)), ...);
        }
        (std::index_sequence_for<Arguments...>{});
        *end = '\0';
        return text_;
    }

    // A kept command's head and tail with a value between them, the value's
    // quotes mended as they are in its field.
    const char* join(std::string_view head, std::string_view value, std::string_view tail) {
        reserve(head.size() + value.size() + tail.size());
        char* end = put(text_, head);
        end = putMended(end, value);
        end = put(end, tail);
        *end = '\0';
        return text_;
    }
    // ... with a number for the value, which holds no quote.
    const char* join(std::string_view head, int32_t value, std::string_view tail) {
        reserve(head.size() + room(value) + tail.size());
        char* end = put(text_, head);
        end = putNumber(end, value);
        end = put(end, tail);
        *end = '\0';
        return text_;
    }

private:
    // The most characters a field can take, with its blank.
    static std::size_t room(const Pieces& text) {
        return 3 + text.pieces[0].size() + text.pieces[1].size() + text.pieces[2].size();
    }
    static constexpr std::size_t room(int32_t) { return 12; }
    static constexpr std::size_t room(int64_t) { return 21; }
    static std::size_t room(TextView text) { return 3 + text.view().size(); }
    static std::size_t room(Levels levels) { return 4 + levels.list.view().size(); }
    static constexpr std::size_t room(bool) { return 2; }
    static constexpr std::size_t room(AddWord) { return 6; }

    // Inlined into each command's builder, where the field's kind and the
    // sizes known there fold its writing down to a few stores: called, the
    // small fields of a one-command message cost a tenth of the message.
    template <FieldKind kind, typename Argument>
    [[gnu::always_inline]] static char* field(char* end, const Argument& argument) {
        static_assert(writtenFrom<kind, Argument>, "each field is written from the argument its kind takes");
        *end++ = ' ';
        if constexpr (kind == FieldKind::text) {
            *end++ = '\'';
            if constexpr (std::is_same_v<Argument, TextView>)
                end = putMended(end, argument.view());
            else
                for (std::string_view piece : argument.pieces) end = putMended(end, piece);
            *end++ = '\'';
        } else if constexpr (kind == FieldKind::int32 || kind == FieldKind::int64) {
            end = putNumber(end, argument);
        } else if constexpr (kind == FieldKind::levels) {
            *end++ = '\'';
            *end++ = ',';
            end = putMended(end, argument.list.view());
            *end++ = '\'';
        } else if constexpr (kind == FieldKind::flag) {
            *end++ = argument ? '1' : '0';
        } else {
            end = put(end, "'ADD'");
        }
        return end;
    }

    // Most numbers a command carries are below 100 (a device, a database, a
    // timer, a panel's choice): those are written here with a store or two;
    // to_chars writes the rest.
    template <typename Integer>
    static char* putNumber(char* end, Integer number) {
        if (number >= 0 && number < 10) {
            *end = static_cast<char>('0' + number);
            return end + 1;
        }
        if (number >= 10 && number < 100) {
            end[0] = static_cast<char>('0' + number / 10);
            end[1] = static_cast<char>('0' + number % 10);
            return end + 2;
        }
        return std::to_chars(end, end + 20, number).ptr;
    }

    // Most pieces are a few characters (a kept command's tail a few dozen):
    // those are copied here with at most two loads and two stores that may
    // overlap, which costs less than a call of memcpy. An empty view may
    // hold no pointer at all: nothing is read.
    static char* put(char* end, std::string_view piece) {
        const char* from = piece.data();
        const std::size_t size = piece.size();
        if (size > 32) {
            std::memcpy(end, from, size);
        } else if (size >= 16) {
            copyOverlapping<Sixteen>(end, from, size);
        } else if (size >= 8) {
            copyOverlapping<uint64_t>(end, from, size);
        } else if (size >= 4) {
            copyOverlapping<uint32_t>(end, from, size);
        } else if (size > 0) {
            end[0] = from[0];
            end[size / 2] = from[size / 2];
            end[size - 1] = from[size - 1];
        }
        return end + size;
    }
    struct Sixteen {
        uint64_t low, high;
    };
    // `size` characters, from one to two words of type Word: the first word
    // and the last, which overlap unless the size is exactly two words. The
    // quote bytes of the words copied come back, for a caller that mends
    // quotes; put() drops them.
    template <typename Word>
    static uint64_t copyOverlapping(char* to, const char* from, std::size_t size) {
        Word first;
        Word last;
        std::memcpy(&first, from, sizeof first);
        std::memcpy(&last, from + size - sizeof last, sizeof last);
        std::memcpy(to, &first, sizeof first);
        std::memcpy(to + size - sizeof last, &last, sizeof last);
        return quoteBytes(first) | quoteBytes(last);
    }

    // A piece of a text field copied as put copies it, and its quotes
    // mended: a single quote of the text's own would end its field early and
    // let the rest of the text act as further fields, so it goes as a grave
    // accent. The words loaded for the copy are the words looked through, so
    // that a piece of 8 to 32 characters is read once.
    [[gnu::always_inline]] static char* putMended(char* end, std::string_view piece) {
        const char* from = piece.data();
        const std::size_t size = piece.size();
        bool quote = false;
        if (size > 32) {
            std::memcpy(end, from, size);
            quote = holdsQuote(end, end + size);
        } else if (size >= 16) {
            quote = copyOverlapping<Sixteen>(end, from, size) != 0;
        } else if (size >= 8) {
            quote = copyOverlapping<uint64_t>(end, from, size) != 0;
        } else {
            put(end, piece);
            quote = holdsQuote(end, end + size);
        }
        if (quote) [[unlikely]]
            for (char* at = end; at != end + size; ++at)
                if (*at == '\'') *at = '`';
        return end + size;
    }
    // Most fields are a few dozen characters at most: those are looked
    // through eight at a time here, which costs less than a call of memchr;
    // the last eight characters are read as one word too, overlapping the
    // word before them.
    static bool holdsQuote(const char* at, const char* end) {
        const std::size_t size = static_cast<std::size_t>(end - at);
        if (size >= 64) return std::memchr(at, '\'', size) != nullptr;
        if (size < 8) {
            for (; at != end; ++at)
                if (*at == '\'') return true;
            return false;
        }
        for (; end - at > 8; at += 8)
            if (wordHoldsQuote(at)) return true;
        return wordHoldsQuote(end - 8);
    }
    static bool wordHoldsQuote(const char* at) {
        uint64_t word;
        std::memcpy(&word, at, sizeof word);
        return quoteBytes(word) != 0;
    }
    // Not 0 when a byte of the word is a quote.
    static constexpr uint64_t quoteBytes(uint64_t word) {
        constexpr uint64_t ones = 0x0101010101010101u;
        constexpr uint64_t highs = 0x8080808080808080u;
        word ^= ones * '\'';
        // A byte of the word is now 0 where the text held a quote.
        return (word - ones) & ~word & highs;
    }
    static constexpr uint64_t quoteBytes(Sixteen words) {
        return quoteBytes(words.low) | quoteBytes(words.high);
    }

    // Room for `size` characters and the closing NUL.
    void reserve(std::size_t size) {
        if (size < sizeof inline_) return;
        text_ = new char[size + 1];
    }

    // Every command of up to 255 characters is built without the heap.
    char inline_[256];
    char* text_ = inline_;
};

// The file of a panel command: the script's folder before it when there is one.
Pieces panelFile(const ulvo_string& path, TextView file) {
    if (path.isEmpty()) return Pieces(file);
    return Pieces(path.view(), "/", file.view());
}

// The number at the start of a text, read as atoi reads it.
int32_t leadingNumber(const char* text) { return ulvo_string(text).toInt(); }

}  // namespace

bool ulvo_script_helper::showPanel(TextView panel, TextView file, TextView extra) {
    if (!host) return true;
    CommandBuffer command;
    if (extra.empty()) return send(command.build<HostCommand::PS>(panel, panelFile(scriptPath, file)));
    return send(command.build<HostCommand::PS>(panel, panelFile(scriptPath, file), extra));
}

bool ulvo_script_helper::loadPanel(TextView panel, TextView file, TextView extra) {
    if (!host) return true;
    CommandBuffer command;
    if (extra.empty()) return send(command.build<HostCommand::PI>(panel, panelFile(scriptPath, file)));
    return send(command.build<HostCommand::PI>(panel, panelFile(scriptPath, file), extra));
}

bool ulvo_script_helper::removePanel(TextView panel) {
    if (!host) return true;
    CommandBuffer command;
    return send(command.build<HostCommand::PR>(panel));
}

void ulvo_script_helper::setControlProperty(TextView property, TextView value, TextView panel,
                                            TextView control) {
    if (!host) return;
    CommandBuffer command;
    send(command.build<HostCommand::TP>(Pieces(property.view(), "=", value.view()), panel, control));
}

void ulvo_script_helper::setControlProperty(const PropertyCommand& command, TextView value) {
    if (!host || command.head().empty()) return;
    CommandBuffer text;
    send(text.join(command.head(), value.view(), command.tail()));
}

void ulvo_script_helper::setControlProperty(const PropertyCommand& command, int32_t value) {
    if (!host || command.head().empty()) return;
    CommandBuffer text;
    send(text.join(command.head(), value, command.tail()));
}

void ulvo_script_helper::setControlText(TextView text, TextView panel, TextView control) {
    if (!host) return;
    CommandBuffer command;
    send(command.build<HostCommand::TP>(text, panel, control));
}

void ulvo_script_helper::textGet(TextView property, TextView panel, TextView control, ulvo_string& result) {
    if (!host) {
        result = "";
        return;
    }
    CommandBuffer command;
    char* reply = send(command.build<HostCommand::TG>(panel, control, property));
    if (!reply) {
        result = "";
        return;
    }
    const ulvo_string whole(reply);
    release(reply);
    if (property.view() == "all") {
        result = whole;
        return;
    }
    ulvo_string name;
    ulvo_string value;
    whole.split('=', name, value);
    if (name.view() == property.view()) {
        result = value;
        return;
    }
    debugMessage(textGetMismatch, name, property, whole, control, panel, "", "", "", "");
    result = "";
}

void ulvo_script_helper::enableControl(TextView panel, TextView control) {
    if (!host) return;
    CommandBuffer command;
    send(command.build<HostCommand::CE>(panel, control));
}

void ulvo_script_helper::disableControl(TextView panel, TextView control) {
    if (!host) return;
    CommandBuffer command;
    send(command.build<HostCommand::CD>(panel, control));
}

// Kept before the command goes out, so that a timer the host runs is never
// missing from the list (nor one it has stopped left in it).
[[gnu::always_inline]] inline void ulvo_script_helper::noteTimer(int32_t id, int32_t interval) {
    const auto running = std::find(runningTimers_.begin(), runningTimers_.end(), id);
    if (interval == 0 && running != runningTimers_.end()) runningTimers_.erase(running);
    if (interval != 0 && running == runningTimers_.end()) runningTimers_.push_back(id);
}

void ulvo_script_helper::startTimer(int32_t id, int32_t interval) {
    if (!host) return;
    noteTimer(id, interval);
    CommandBuffer command;
    send(interval == 0 ? command.build<HostCommand::ET>(id) : command.build<HostCommand::ET>(id, interval));
}

// Starting without an interval sends the same command; this is its short
// way, taken by every tick of a timer the script does not own.
void ulvo_script_helper::stopTimer(int32_t id) {
    if (!host) return;
    noteTimer(id, 0);
    CommandBuffer command;
    send(command.build<HostCommand::ET>(id));
}

void ulvo_script_helper::setTimer(const TimerCommand& timer) {
    if (!host || timer.text_.view().empty()) return;
    noteTimer(timer.id_, timer.interval_);
    send(timer.text_.c_str());
}

void ulvo_script_helper::watchRouter(int32_t device, int64_t first, int64_t last, bool add) {
    if (!host) return;
    CommandBuffer command;
    send(add ? command.build<HostCommand::RR>(device, first, last, AddWord{})
             : command.build<HostCommand::RR>(device, first, last));
}

void ulvo_script_helper::pollRouter(int32_t device, int64_t first, int64_t last) {
    if (!host) return;
    CommandBuffer command;
    send(command.build<HostCommand::RP>(device, first, last));
}

void ulvo_script_helper::unwatchRouter(int32_t device) {
    if (!host) return;
    CommandBuffer command;
    send(command.build<HostCommand::RU>(device));
}

void ulvo_script_helper::makeRoute(int32_t device, int32_t source, int32_t destination, TextView levels,
                                   bool final) {
    if (!host) return;
    CommandBuffer command;
    send(command.build<HostCommand::RC>(device, source, destination, Levels{levels}, final));
}

void ulvo_script_helper::readDatabaseName(int32_t device, int32_t database, int64_t index,
                                          ulvo_string& result) {
    if (!host) return;
    CommandBuffer command;
    char* reply = send(command.build<HostCommand::RN>(device, database, index));
    if (reply) result = reply;
    // The host expects this reply back even when there was none.
    release(reply);
}

bool ulvo_script_helper::lookupDevice(TextView name, int32_t* device, int32_t* offset) {
    if (device) *device = 0;
    if (offset) *offset = 0;
    if (!host) return false;
    CommandBuffer command;
    char* reply = send(command.build<HostCommand::SD>(name));
    if (!reply) return false;
    {
        const decodeULVOString fields(reply, '\'');
        if (device) *device = leadingNumber(fields.fields[0]);
        if (offset) *offset = leadingNumber(fields.fields[1]);
    }
    release(reply);
    return true;
}

ulvo_stringlist ulvo_script_helper::findControls(TextView panel, TextView prefix) {
    if (!host) return ulvo_stringlist();
    CommandBuffer command;
    char* reply = send(command.build<HostCommand::XI>(panel, prefix));
    if (!reply) return ulvo_stringlist();
    ulvo_stringlist controls(reply, ',');
    release(reply);
    return controls;
}

int32_t ulvo_script_helper::readDatabaseSize(int32_t device, int32_t database) {
    return ulvo_tree::databaseSize(ulvo_tree::deviceFilePath(device), database);
}

KeptText::KeptText(std::string_view text) : size_(text.size()) {
    if (text.size() >= shortRoom) {
        long_.assign(text);
    } else if (!text.empty()) {
        std::memcpy(short_, text.data(), text.size());
        short_[text.size()] = '\0';
    }
}

FixedCommand ulvo_script_helper::fixedControlProperty(TextView property, TextView value, TextView panel,
                                                      TextView control) const {
    CommandBuffer command;
    return FixedCommand(
        command.build<HostCommand::TP>(Pieces(property.view(), "=", value.view()), panel, control));
}

FixedCommand ulvo_script_helper::fixedControlText(TextView text, TextView panel, TextView control) const {
    CommandBuffer command;
    return FixedCommand(command.build<HostCommand::TP>(text, panel, control));
}

FixedCommand ulvo_script_helper::fixedEnableControl(TextView panel, TextView control) const {
    CommandBuffer command;
    return FixedCommand(command.build<HostCommand::CE>(panel, control));
}

FixedCommand ulvo_script_helper::fixedDisableControl(TextView panel, TextView control) const {
    CommandBuffer command;
    return FixedCommand(command.build<HostCommand::CD>(panel, control));
}

// The value's place: after the command's word, the blank, the opening quote,
// the property and its "=", which mending leaves as long as they were.
PropertyCommand ulvo_script_helper::controlPropertyCommand(TextView property, TextView panel,
                                                           TextView control) const {
    CommandBuffer command;
    const char* text = command.build<HostCommand::TP>(Pieces(property.view(), "=", ""), panel, control);
    return PropertyCommand(text, formOf(HostCommand::TP).word.size() + 2 + property.view().size() + 1);
}

TimerCommand ulvo_script_helper::timerCommand(int32_t id, int32_t interval) const {
    CommandBuffer command;
    return TimerCommand(
        id, interval,
        interval == 0 ? command.build<HostCommand::ET>(id) : command.build<HostCommand::ET>(id, interval));
}

void ulvo_script_helper::sendFixed(const FixedCommand& command) {
    if (!host || command.empty()) return;
    send(command.text());
}

void ulvo_script_helper::debugMessage(TextView format, TextView a1, TextView a2, TextView a3, TextView a4,
                                      TextView a5, TextView a6, TextView a7, TextView a8, TextView a9) {
    const ulvo_string message = ulvo_string(format.view())
                                    .arg(a1.view())
                                    .arg(a2.view())
                                    .arg(a3.view())
                                    .arg(a4.view())
                                    .arg(a5.view())
                                    .arg(a6.view())
                                    .arg(a7.view())
                                    .arg(a8.view())
                                    .arg(a9.view());
    ulvo_os::debugOutput(message.c_str());
}
