/*
 * Turns the text of a recording step into checked words, typed values and finally the record that
 * is handed to the script. RecordedWords splits the text into views, the seeDelivery, reply and
 * nested readers check those views without copying, and readDelivery and readReply copy and
 * unescape on top of them. DeliveredMessage then builds the message from the views or from the
 * copies. Views point into the step's text, so that text must outlive them, and a malformed step
 * throws InputError with its place.
 */
#include "host/drive/recording_steps.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "host/studio/whole_number.h"
#include "platform/os/input_error.h"
#include "platform/ulvo_platform.h"
#include "tap/recording_format.h"

namespace {

// The whole list of forms, shown when the kind word is missing, quoted or unknown; a known kind
// with the wrong number of words names its own form only.
constexpr const char* deliverForms =
    "deliver revertive|database DEVICE DATABASE INDEX VALUE \"INFO\", "
    "deliver button PANEL CONTROL \"EVENT\", deliver parent \"TEXT\"|none, deliver tick ID, "
    "deliver hostvalue, deliver release N|none|foreign or deliver type N";

// The words of a recording step, seen in its text. No step has more than a
// few; past those, only how many there were is kept.
class RecordedWords {
public:
    // Split as nextWord splits them, in one pass over the text; a quote not
    // closed is refused by nextWord itself.
    RecordedWords(std::string_view text, const StepPlace& place) {
        // A quote opens a quoted word only where a word starts: ab"c is one unquoted word, while
        // "a"b gives two words, a quoted and b unquoted, since no blank is needed after a closing
        // quote.
        const char* at = text.data();
        const char* const end = at + text.size();
        for (;;) {
            while (at < end && (*at == ' ' || *at == '\t')) ++at;
            if (at == end) return;
            WordView word;
            if (*at == '"') {
                const auto* close = static_cast<const char*>(std::memchr(at + 1, '"', end - at - 1));
                if (!close) {
                    // Starts nextWord at the opening quote, so the refusal comes from the same
                    // code as for other callers of nextWord.
                    std::size_t from = at - text.data();
                    nextWord(text, from, word, place);  // throws for the quote not closed
                    return;
                }
                word = {std::string_view(at + 1, close - at - 1), true};
                at = close + 1;
            } else {
                const char* begin = at;
                while (at < end && *at != ' ' && *at != '\t') ++at;
                word = {std::string_view(begin, at - begin), false};
            }
            // Words past the sixth are counted but dropped, so a step with too many still fails
            // the readers' size checks: seven words give a count of 7, never a false 6.
            if (count_ < std::size(words_)) words_[count_] = word;
            ++count_;
        }
    }
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    // Not checked against the count: compare size() with the number of words wanted before
    // indexing.
    const WordView& operator[](std::size_t at) const { return words_[at]; }

private:
    WordView words_[6];  // as many as a deliver revertive has
    std::size_t count_ = 0;
};

RecordedWords wordsOf(const Step& step) { return RecordedWords(step.rest, StepPlace(step.where)); }

// A word's text: a quoted word's %XX escapes undone.
std::string textOf(const WordView& word) {
    return word.quoted ? recording::unescaped(word.text) : std::string(word.text);
}

// Only the unquoted word means no value; the same letters in quotes are ordinary text.
bool isNone(const WordView& word) { return !word.quoted && word.text == recording::noneWord; }

// Not const because a message's data is a plain void*; every host value message points to this one
// array.
char hostValueData[] = "host value";

// A number of 32 bits: a word of digits, with a minus before them or not,
// read at once; any other word as wholeInt32 reads it.
std::optional<int32_t> int32In(std::string_view text) {
    const bool negative = !text.empty() && text[0] == '-';
    const std::size_t first = negative ? 1 : 0;
    // Ten digits are enough for any 32-bit value and cannot overflow the int64_t sum; longer
    // words, such as ones with leading zeros, go to wholeInt32, as do an empty word and a lone
    // minus.
    constexpr std::size_t mostDigits = 10;
    if (text.size() <= first || text.size() - first > mostDigits) return wholeInt32(std::string(text));
    int64_t value = 0;
    for (std::size_t at = first; at < text.size(); ++at) {
        if (text[at] < '0' || text[at] > '9') return wholeInt32(std::string(text));
        value = value * 10 + (text[at] - '0');
    }
    // The sign is applied before the range check so that the lowest value passes: -2147483648 sums
    // to 2147483648 and is negated into range, while 2147483648 without the minus gives nothing.
    if (negative) value = -value;
    if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    return static_cast<int32_t>(value);
}

}  // namespace

bool safeRelative(const std::string& name) {
    if (name.empty() || name.find(':') != std::string::npos) return false;
    std::size_t at = 0;
    // The <= lets a name that ends in a separator take one more turn: for a/ the position equals
    // the size, the last part is empty and the name is refused.
    while (at <= name.size()) {
        const auto end = name.find_first_of("/\\", at);
        const std::string part = name.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (part.empty() || part == "." || part == "..") return false;
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return true;
}

Variable readVariable(const Step& step) {
    const auto words = wordsOf(step);
    const std::string form = std::string(recording::environmentWord) + " " + ulvo_tree::rootVariable + "|" +
                             ulvo_tree::systemVariable + " \"VALUE\"|none";
    // The size is tested first because the tests after it index both words.
    if (words.size() != 2 || words[0].quoted || (!words[1].quoted && !isNone(words[1])))
        throw InputError(step.where, "expected " + form);
    if (words[0].text != ulvo_tree::rootVariable && words[0].text != ulvo_tree::systemVariable)
        throw InputError(step.where, "a recording sets only " + std::string(ulvo_tree::rootVariable) +
                                         " and " + ulvo_tree::systemVariable + ", not " +
                                         std::string(words[0].text));
    Variable variable{std::string(words[0].text), std::nullopt, step.where};
    // An unquoted none leaves the value unset, which stays distinct from "", a variable set to an
    // empty text.
    if (words[1].quoted) variable.value = textOf(words[1]);
    return variable;
}

bool readConfigCase(const Step& step) {
    const auto words = wordsOf(step);
    if (words.size() != 1 || words[0].quoted ||
        (words[0].text != recording::anyCaseWord && words[0].text != recording::exactCaseWord))
        throw InputError(step.where, std::string("expected ") + recording::configCaseWord + " " +
                                         recording::anyCaseWord + "|" + recording::exactCaseWord);
    return words[0].text == recording::anyCaseWord;
}

// Only the file name is read as a word; what follows is kept raw, its quotes and % signs as they
// stand. For app.ini  key = "a b" the line is key = "a b".
ConfigLine readConfigLine(const Step& step) {
    std::size_t at = 0;
    Word file;
    if (!nextWord(step.rest, at, file, step.where))
        throw InputError(step.where, "expected config FILE LINE, the file named under the config folder");
    // Unescaped before the check below, so that the check sees the name that will be used:
    // "%2E%2E/x" is judged as ../x.
    if (file.quoted) file.text = recording::unescaped(file.text);
    if (!safeRelative(file.text))
        throw InputError(step.where, "the configuration file '" + file.text +
                                         "' must be named inside the config folder (no root, drive or ..)");
    // substr throws for a start past the end, hence the min when the name is the last thing in the
    // step.
    const std::string rest = step.rest.substr(std::min(at, step.rest.size()));
    const auto first = rest.find_first_not_of(" \t");
    // Blanks before the line are dropped, those after it kept; a step with nothing after the name
    // stands for an empty line.
    return {file.text, first == std::string::npos ? std::string() : rest.substr(first), step.where};
}

// The first word chooses the form. In each branch count() must run before words are indexed or
// number() is called, since neither of those checks that the word is there.
SeenDelivery seeDelivery(std::string_view text, const StepPlace& place) {
    const RecordedWords words(text, place);
    const auto expected = [&](const std::string& form) {
        return InputError(place.text(), "expected " + form);
    };
    if (words.empty() || words[0].quoted) throw expected(deliverForms);
    const std::string_view kind = words[0].text;
    const auto number = [&](std::size_t at, const char* what) {
        // A quoted number is refused even when its digits are good: "5" is a text here.
        const auto value = words[at].quoted ? std::nullopt : int32In(words[at].text);
        if (!value)
            throw InputError(place.text(),
                             std::string("expected ") + what + ", found '" + textOf(words[at]) + "'");
        return *value;
    };
    // The form is put together only for the error: a step that has its words costs no text here.
    const auto count = [&](std::size_t wanted, std::string_view form, const char* after = "") {
        if (words.size() != wanted) throw expected("deliver " + std::string(form) + after);
    };
    SeenDelivery delivery;
    if (kind == "revertive" || kind == "database") {
        count(6, kind, " DEVICE DATABASE INDEX VALUE \"INFO\"");
        delivery.type = kind == "revertive" ? ulvo_revertive : ulvo_database;
        delivery.device = number(1, "a device number");
        delivery.database = number(2, "a database number");
        delivery.index = number(3, "an index");
        delivery.value = number(4, "a value");
        delivery.text = words[5];
    } else if (kind == "button") {
        count(4, "button PANEL CONTROL \"EVENT\"");
        delivery.type = ulvo_button;
        delivery.panel = words[1];
        delivery.control = words[2];
        delivery.event = words[3];
    } else if (kind == "parent") {
        count(2, "parent \"TEXT\"|none");
        delivery.type = ulvo_parent;
        // With none the text stays unset and the message carries a null pointer; "" is set and
        // gives an empty text.
        if (!isNone(words[1])) delivery.text = words[1];
    } else if (kind == "tick") {
        count(2, "tick ID");
        delivery.type = ulvo_timer;
        delivery.timer = number(1, "a timer id");
    } else if (kind == "hostvalue") {
        count(1, "hostvalue");
        delivery.type = ulvo_host_value;
    } else if (kind == "release") {
        count(2, "release N|none|foreign");
        delivery.type = ulvo_release;
        // The reply ends as -1 for foreign, 0 for none and N otherwise. A written number below 1
        // is refused, so -1 or 0 typed in a step cannot pass for foreign or none.
        if (!words[1].quoted && words[1].text == recording::foreignWord) {
            delivery.reply = -1;
        } else if (!isNone(words[1])) {
            delivery.reply = number(1, "the number of a parent reply (1 the first), none or foreign");
            if (delivery.reply < 1) throw InputError(place.text(), "parent replies are numbered from 1");
        }
    } else if (kind == "type") {
        count(2, "type N");
        delivery.type = number(1, "a message type");
        // Set even if N is the number of a type that has its own form, so the message goes out
        // with null data.
        delivery.bare = true;
    } else {
        throw expected(deliverForms);
    }
    return delivery;
}

SeenDelivery seeDelivery(const Step& step) { return seeDelivery(step.rest, StepPlace(step.where)); }

Delivery readDelivery(const Step& step) {
    const SeenDelivery seen = seeDelivery(step);
    // Filled by position: the order must follow the fields of Delivery, and a field added there
    // needs its place here and in seen() too.
    Delivery delivery{seen.type,          seen.bare,    seen.device,        seen.database,
                      seen.index,         seen.value,   textOf(seen.panel), textOf(seen.control),
                      textOf(seen.event), std::nullopt, seen.timer,         seen.reply};
    if (seen.text) delivery.text = textOf(*seen.text);
    return delivery;
}

int32_t deliveryType(const Step& step) { return seeDelivery(step).type; }

namespace {

// The words of a reply step, checked; its texts not copied.
RecordedWords checkedReplyWords(std::string_view text, const StepPlace& place) {
    const RecordedWords words(text, place);
    // The command may be quoted or not, but an unquoted second word must be none, so a text that
    // lost its quotes is refused and not taken as the answer.
    if (words.size() != 2 || (!words[1].quoted && !isNone(words[1])))
        throw InputError(place.text(), "expected reply \"COMMAND\" \"TEXT\"|none");
    return words;
}

RecordedWords checkedReplyWords(const Step& step) {
    return checkedReplyWords(step.rest, StepPlace(step.where));
}

// The word of a nested step, checked; its text not copied.
WordView nestedWord(std::string_view text, const StepPlace& place) {
    const RecordedWords words(text, place);
    if (words.size() != 1 || !words[0].quoted)
        throw InputError(place.text(), "expected nested \"COMMAND\", the command the message came inside");
    return words[0];
}

}  // namespace

RecordedReply readReply(const Step& step) {
    const auto words = checkedReplyWords(step);
    RecordedReply reply{textOf(words[0]), std::nullopt};
    if (words[1].quoted) reply.text = textOf(words[1]);
    return reply;
}

ReplyWords readReplyWords(std::string_view text, const StepPlace& place) {
    const auto words = checkedReplyWords(text, place);
    // The words object ends with this call, but its views point into the step's text and stay
    // good.
    ReplyWords reply{words[0], std::nullopt};
    if (words[1].quoted) reply.text = words[1];
    return reply;
}

bool standsFor(const WordView& word, std::string_view text) {
    // A % counts as an escape only inside quotes, so an unquoted word is compared as it stands;
    // only a quoted word with a % costs an unescaped string.
    if (!word.quoted || word.text.find('%') == std::string_view::npos) return word.text == text;
    return recording::unescaped(word.text) == text;
}

// The result may point into the word's own text or into `room`, so both must stay alive and
// unchanged while it is used, and texts needed together want a room each.
std::string_view textIn(const WordView& word, std::string& room) {
    if (!word.quoted || word.text.find('%') == std::string_view::npos) return word.text;
    room = recording::unescaped(word.text);
    return room;
}

ReplyWords readReplyWords(const Step& step) { return readReplyWords(step.rest, StepPlace(step.where)); }

WordView readNested(std::string_view text, const StepPlace& place) { return nestedWord(text, place); }

WordView readNested(const Step& step) { return nestedWord(step.rest, StepPlace(step.where)); }

// The values read are thrown away; the readers are called for the InputError they raise. Kinds
// without a case pass unchecked.
void checkRecordingStep(const Step& step) {
    switch (step.kind) {
        case StepKind::deliver:
            deliveryType(step);
            break;
        case StepKind::reply:
            checkedReplyWords(step);
            break;
        case StepKind::environment:
            readVariable(step);
            break;
        case StepKind::config:
            readConfigLine(step);
            break;
        case StepKind::configCase:
            readConfigCase(step);
            break;
        case StepKind::nested:
            readNested(step);
            break;
        default:
            break;
    }
}

namespace {

// A Delivery's texts seen where it holds them, as they are.
SeenDelivery seen(const Delivery& delivery) {
    // Marked unquoted because these texts are already unescaped: a second pass would turn a
    // literal %41 into A.
    const auto plain = [](const std::string& text) { return WordView{text, false}; };
    SeenDelivery seen{delivery.type,         delivery.bare,  delivery.device,       delivery.database,
                      delivery.index,        delivery.value, plain(delivery.panel), plain(delivery.control),
                      plain(delivery.event), std::nullopt,   delivery.timer,        delivery.reply};
    if (delivery.text) seen.text = plain(*delivery.text);
    return seen;
}

}  // namespace

// Both forms of a delivery go through the constructor below, so they give the same record.
DeliveredMessage::DeliveredMessage(const Delivery& delivery, void* reply)
    : DeliveredMessage(seen(delivery), reply) {}

DeliveredMessage::DeliveredMessage(const SeenDelivery& delivery, void* reply) : type_(delivery.type) {
    // Must come before the switch, which would otherwise build an empty record for a bare message
    // of a known type.
    if (delivery.bare) return;
    switch (delivery.type) {
        case ulvo_revertive:
        case ulvo_database:
            revertive_.set(delivery.device, delivery.database, delivery.index, delivery.value,
                           delivery.text ? textIn(*delivery.text, rooms_[0]) : std::string_view(""));
            data_ = revertive_.record();
            break;
        case ulvo_button:
            // Three rooms, because all three texts may need unescaping and must be alive together
            // for the call.
            button_.set(textIn(delivery.panel, rooms_[0]), textIn(delivery.control, rooms_[1]),
                        textIn(delivery.event, rooms_[2]));
            data_ = button_.record();
            break;
        case ulvo_parent:
            if (delivery.text) {
                // The script is handed a text that ends in NUL.
                rooms_[0].assign(textIn(*delivery.text, rooms_[1]));
                // Points into this object's own string, which is one reason it cannot be copied: a
                // copy's pointer would still lead to the first object.
                data_ = rooms_[0].data();
            }
            break;
        case ulvo_timer:
            // The id itself travels in the pointer: timer 7 gives the address 7, a number to be
            // cast back and not followed.
            data_ = reinterpret_cast<void*>(static_cast<intptr_t>(delivery.timer));
            break;
        case ulvo_release:
            // The number in delivery.reply is not looked at here; the caller turns it into the
            // pointer it passes, null by default.
            data_ = reply;
            break;
        case ulvo_host_value:
            data_ = hostValueData;
            break;
        default:
            break;
    }
}
