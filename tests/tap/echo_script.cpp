// A script that sends the host the texts it is given, exactly as given, for
// the tests of how a recording carries texts: at load, the command
// "PATH <the path text>"; for each parent message, the message's text as a
// command, and the same text as its reply. Each command is put in the one
// buffer it keeps, as scripts build theirs, so that a message delivered
// while the host carries out one command puts its own where that one was.
#include <cstring>
#include <set>
#include <string>

#include "framework/ulvo_client_callback.h"

namespace {

class EchoScript final : public ulvo_client_callback {
public:
    EchoScript(ulvo_client_callback* host, const char* path) : host_(host) {
        send("PATH " + std::string(path ? path : ""));
    }
#if ULVO_MICROSOFT_LAYOUT
    void* ULVO_THISCALL destroy(unsigned flags) override { return ulvo_destroy_object(this, flags); }
#endif
    ~EchoScript() {
        for (char* reply : replies_) delete[] reply;
    }
    char* ULVO_THISCALL callback(void* data, int32_t type) override {
        if (type == ulvo_parent && data) {
            const char* text = static_cast<const char*>(data);
            send(text);
            char* reply = new char[std::strlen(text) + 1];
            std::strcpy(reply, text);
            replies_.insert(reply);
            return reply;
        }
        if (type == ulvo_release && replies_.erase(static_cast<char*>(data)))
            delete[] static_cast<char*>(data);
        return nullptr;
    }

private:
    void send(const std::string& command) {
        command_.assign(command);
        host_->callback(command_.data(), ulvo_command);
    }

    ulvo_client_callback* host_;
    std::string command_ = std::string(256, ' ');  // its room kept from one command to the next
    std::set<char*> replies_;
};

}  // namespace

ULVO_EXPORT ulvo_client_callback* load_ulvo_client_script(ulvo_client_callback* host, const char* path) {
    return new EchoScript(host, path);
}
