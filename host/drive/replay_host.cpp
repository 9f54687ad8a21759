#include "host/drive/replay_host.h"

#include "framework/host_contract.h"

namespace {

// Commands whose result the script only tests against null.
bool answeredWithPointer(const std::string& command) {
    const HostCommandForm* form = findCommandForm(std::string_view(command).substr(0, command.find(' ')));
    return form && form->reply == ReplyRule::status;
}

char acceptedPointer[] = "OK";

}  // namespace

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
    if (!difference_ && !stopped_ && !frame.action->cut && frame.next < expected.size())
        difference_ = Difference{expected[frame.next].step, expected[frame.next].step->rest, std::nullopt};
    frames_.pop_back();
}

char* ReplayHost::command(const std::string& text) {
    if (frames_.empty() || difference_ || stopped_) return nullptr;
    OpenMessage& frame = frames_.back();
    const RecordedAction& action = *frame.action;
    const auto& expected = action.expected;
    if ((action.cut || action.endsRecording) && frame.next >= expected.size()) return nullptr;
    TraceEvent event;
    event.kind = TraceKind::command;
    event.where = action.step->where;
    event.text = text;
    if (frame.next >= expected.size() || expected[frame.next].step->rest != text) {
        difference_ = Difference{
            frame.next < expected.size() ? expected[frame.next].step : action.step,
            frame.next < expected.size() ? std::optional(expected[frame.next].step->rest) : std::nullopt,
            text};
        tell(event);
        return nullptr;
    }
    const ExpectedCommand& command = expected[frame.next++];
    ++compared_;
    char* result = nullptr;
    if (command.reply) {
        event.reading = true;
        if (command.reply->text) {
            event.reply = command.reply->text;
            result = replies_.handOut(*command.reply->text);
        }
    } else if (answeredWithPointer(text)) {
        result = acceptedPointer;
    }
    tell(event);
    for (const RecordedAction& message : command.nested) {
        if (difference_ || stopped_) break;
        nested_(message);
    }
    return result;
}

void ReplayHost::tell(const TraceEvent& event) {
    for (auto* observer : trace_) observer->onTrace(event);
}
