// A script the host tests drive by hand: at each button event it sends the
// commands it was given, and it records every message it receives.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "framework/host_contract.h"
#include "framework/ulvo_client_callback.h"
#include "host/studio/simulated_host.h"

class ProbeScript final : public ulvo_client_callback {
public:
    explicit ProbeScript(ulvo_client_callback* host) : host_(host) {}
#if ULVO_MICROSOFT_LAYOUT
    void* ULVO_THISCALL destroy(unsigned flags) override { return ulvo_destroy_object(this, flags); }
#endif
    ~ProbeScript() { send("AS"); }

    // A message the probe received, and whether it came while the probe was
    // itself inside a message (it must never).
    struct Received {
        int32_t type;
        std::string text;  // button: "panel control event"; revertive: "device index value info"; timer: id
        bool nested;
    };

    char* ULVO_THISCALL callback(void* data, int32_t type) override {
        Received got{type, describe(data, type), inside_};
        received.push_back(got);
        if (type == ulvo_parent && parentReply) {
            // A reply of its own, which the host hands back (type 5).
            char* reply = new char[parentReply->size() + 1];
            parentReply->copy(reply, parentReply->size());
            reply[parentReply->size()] = '\0';
            return reply;
        }
        if (type == ulvo_release) delete[] static_cast<char*>(data);
        if (type <= ulvo_command || type > ulvo_host_value) return otherAnswer;
        if (type != ulvo_button) return nullptr;
        inside_ = true;
        const auto commands = std::move(toSend);
        toSend.clear();
        for (const auto& command : commands) {
            char* reply = send(command);
            replies.push_back(reply ? std::optional<std::string>(reply) : std::nullopt);
            const HostCommandForm* form = findCommandForm(command.substr(0, command.find(' ')));
            const bool reading = form && handsBack(form->reply);
            if (reading && handBack) host_->callback(reply, ulvo_release);
            if (reading && handBack && releaseTwice) host_->callback(reply, ulvo_release);
            if (reading && !handBack) kept.push_back(reply);
        }
        inside_ = false;
        return nullptr;
    }

    char* send(const std::string& command) {
        return host_->callback(const_cast<char*>(command.c_str()), ulvo_command);
    }

    std::vector<std::string> toSend;         // sent at the next button event
    std::optional<std::string> parentReply;  // the answer to every parent message
    char* otherAnswer = nullptr;             // to a message of a type scripts do not know
    bool handBack = true;                    // replies are handed back with type 5
    bool releaseTwice = false;               // ... and then once more
    std::vector<std::optional<std::string>> replies;
    std::vector<char*> kept;
    std::vector<Received> received;

private:
    static std::string describe(void* data, int32_t type) {
        if (type == ulvo_button) {
            const auto& record = *static_cast<const ButtonRecord*>(data);
            return std::string(record.panel) + " " + record.control + " " + record.event->command + "=" +
                   record.event->value;
        }
        if (type == ulvo_revertive || type == ulvo_database) {
            const auto& record = *static_cast<const RevertiveRecord*>(data);
            return std::to_string(record.device) + " " + std::to_string(record.database) + " " +
                   std::to_string(record.index) + " " + std::to_string(record.value) + " " +
                   record.infoText();
        }
        if (type == ulvo_timer) return std::to_string(reinterpret_cast<intptr_t>(data));
        return {};
    }

    ulvo_client_callback* host_;
    bool inside_ = false;
};

inline ulvo_client_callback* makeProbe(ulvo_client_callback* host, const char*) {
    return new ProbeScript(host);
}
