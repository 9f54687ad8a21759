/*
 * Commands from the script enter through callback and are checked in order against the innermost
 * open message, the last entry of frames_. A match is answered from the recording and told to the
 * observers, and then messages nested in it are delivered, which opens and closes further frames
 * before the answer goes back. The first mismatch is kept in difference_, and from then on
 * commands get null.
 */
#include "host/drive/replay_host.h"

#include "framework/host_contract.h"

namespace {

// Commands whose result the script only tests against null.
bool answeredWithPointer(std::string_view command) {
    const HostCommandForm* form = findCommandForm(command.substr(0, command.find(' ')));
    return form && form->reply == ReplyRule::status;
}

char acceptedPointer[] = "OK";

}  // namespace

ReplayHost::ReplayHost(const std::vector<HostObserver*>& trace,
                       std::function<void(const RecordedAction&)> nested)
    : trace_(trace), nested_(std::move(nested)) {
    for (const auto* observer : trace_)
        tellsCommands_ = tellsCommands_ || observer->wants(TraceKind::command);
    event_.kind = TraceKind::command;
}

char* ULVO_THISCALL ReplayHost::callback(void* data, int32_t type) {
    try {
        if (type == ulvo_command) return command(data ? static_cast<const char*>(data) : "");
        if (type == ulvo_release && data) replies_.handBack(static_cast<char*>(data));
    } catch (...) {
    }
    return nullptr;
}

void ReplayHost::finish() {
    const OpenMessage& frame = frames_.back();
    const auto& expected = frame.action->expected;
    // With three commands expected and two sent, next is 2, so expected[2] becomes the difference
    // with no actual text. An earlier difference, a stop or a cut action leaves this check out.
    if (!difference_ && !stopped_ && !frame.action->cut && frame.next < expected.size())
        difference_ = Difference{expected[frame.next].step, expected[frame.next].step->rest, std::nullopt};
    frames_.pop_back();
}

char* ReplayHost::command(std::string_view text) {
    if (frames_.empty() || difference_ || stopped_) return nullptr;
    OpenMessage& frame = frames_.back();
    const RecordedAction& action = *frame.action;
    const auto& expected = action.expected;
    // Where the recording breaks off, further commands cannot be judged, so they get null without
    // counting as a difference.
    if ((action.cut || action.endsRecording) && frame.next >= expected.size()) return nullptr;
    if (frame.next >= expected.size() || expected[frame.next].step->rest != text) {
        difference_ = Difference{
            frame.next < expected.size() ? expected[frame.next].step : action.step,
            frame.next < expected.size() ? std::optional(expected[frame.next].step->rest) : std::nullopt,
            std::string(text)};
        tell(action, text, nullptr);
        return nullptr;
    }
    // Advanced before nested messages run: their begin() pushes onto frames_, which may move its
    // elements and leave `frame` dangling.
    const ExpectedCommand& command = expected[frame.next++];
    ++compared_;
    char* result = nullptr;
    // A reading command recorded without a text is answered null, not with acceptedPointer.
    if (command.reply) {
        if (command.reply->text) result = replies_.handOut(textIn(*command.reply->text, replyRoom_));
    } else if (answeredWithPointer(text)) {
        result = acceptedPointer;
    }
    tell(action, text, &command);
    for (const RecordedAction& message : command.nested) {
        if (difference_ || stopped_) break;
        nested_(message);
    }
    return result;
}

void ReplayHost::tell(const RecordedAction& action, std::string_view text, const ExpectedCommand* answered) {
    if (!tellsCommands_) return;
    event_.where = action.step->where;
    event_.text = text;
    event_.reading = answered && answered->reply;
    // A reading command answered with nothing keeps `reading` true while `reply` is empty.
    if (event_.reading && answered->reply->text)
        event_.reply.emplace(textIn(*answered->reply->text, replyRoom_));
    else
        event_.reply.reset();
    for (auto* observer : trace_) observer->onTrace(event_);
}
