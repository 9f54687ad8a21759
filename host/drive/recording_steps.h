// The steps only recordings use (deliver, reply, environment, config,
// config-case, nested), each read from its step's words, and the message a
// deliver step stands for. The words and how their texts are written are in
// tap/recording_format.h; the scenario language checks these steps as it
// reads them, the scenario runner delivers their messages, replay all of it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/drive/step.h"
#include "host/studio/host_records.h"

// A message as a deliver step states it.
struct Delivery {
    int32_t type = 0;
    bool bare = false;  // "deliver type N": the message without data
    // revertive, database
    int32_t device = 0, database = 0, index = 0, value = 0;
    // button
    std::string panel, control, event;
    // parent text (nothing: a null text), revertive information
    std::optional<std::string> text;
    int32_t timer = 0;
    // release: the number of the script's parent reply (1 the first), 0 for
    // null, -1 for a pointer the script never handed out
    int32_t reply = 0;
};

// The same seen in the step's text, its texts as they stand there (a quoted
// one escaped); alive as long as the step's text.
struct SeenDelivery {
    int32_t type = 0;
    bool bare = false;
    int32_t device = 0, database = 0, index = 0, value = 0;
    WordView panel, control, event;
    std::optional<WordView> text;
    int32_t timer = 0;
    int32_t reply = 0;
};

// The host's answer to a command, as a reply step states it.
struct RecordedReply {
    std::string command;
    std::optional<std::string> text;  // nothing: null
};

// The same seen in the step's text, its words as they stand there;
// alive as long as the step's text.
struct ReplyWords {
    WordView command;
    std::optional<WordView> text;  // nothing: null
};

// An environment step: a variable the script reads its configuration by.
struct Variable {
    std::string name;
    std::optional<std::string> value;
    std::string where;  // its step's place, for the errors of re-creating it
};

// A config step: one line of a configuration file.
struct ConfigLine {
    std::string file;
    std::string text;
    std::string where;  // its step's place, for the errors of re-creating its file
};

// Each reads its step's words; throws InputError naming the step and what
// was expected. parseStep checks recording steps with checkRecordingStep.
Delivery readDelivery(const Step& step);
// The same with no text copied.
SeenDelivery seeDelivery(const Step& step);
// The same of a deliver step's text (what follows its word), its errors naming `place`.
SeenDelivery seeDelivery(std::string_view text, const StepPlace& place);
// The type of the message a deliver step states, its words checked as
// readDelivery checks them, its texts not copied.
int32_t deliveryType(const Step& step);
RecordedReply readReply(const Step& step);
ReplyWords readReplyWords(const Step& step);
ReplyWords readReplyWords(std::string_view text, const StepPlace& place);
// Whether a word of a step stands for `text` (a quoted word's escapes
// undone): read with no copy made.
bool standsFor(const WordView& word, std::string_view text);
// The text a word of a step stands for: the word itself when nothing in it
// is escaped, else its text unescaped into `room`.
std::string_view textIn(const WordView& word, std::string& room);
// The word of the command a nested step names, as it stands in the step:
// the host delivered the message after it while it carried out that command.
WordView readNested(const Step& step);
WordView readNested(std::string_view text, const StepPlace& place);
// Only the variables the script reads its configuration by: a recording can
// set nothing else in the replaying process.
Variable readVariable(const Step& step);
// Whether the recording's system found configuration files by name in any case.
bool readConfigCase(const Step& step);
ConfigLine readConfigLine(const Step& step);
void checkRecordingStep(const Step& step);

// A relative name inside the replay's own tree: no root, no drive, no "..".
bool safeRelative(const std::string& name);

// The record a Delivery stands for, alive as long as this object. `reply`
// is the pointer a release hands back.
class DeliveredMessage {
public:
    explicit DeliveredMessage(const Delivery& delivery, void* reply = nullptr);
    // The same from a message seen in its step, which need live no longer than this call.
    explicit DeliveredMessage(const SeenDelivery& delivery, void* reply = nullptr);
    DeliveredMessage(const DeliveredMessage&) = delete;
    DeliveredMessage& operator=(const DeliveredMessage&) = delete;
    void* data() const { return data_; }
    int32_t type() const { return type_; }

private:
    int32_t type_;
    void* data_ = nullptr;
    // In place, the one a message needs set: a message costs no allocation of its own.
    RevertiveMessage revertive_;
    ButtonMessage button_;
    std::string rooms_[3];  // texts unescaped, and a parent text, which must end in NUL
};
