// The host's side of the release rule: the replies a host has handed out to a
// script and not had back yet. A reply is a copy the host owns; the script
// hands it back (type 5) once, before the operation that read it returns. A
// reading command answered with null may owe the null pointer back as well
// ("RN" does, host_contract.h): the ledger counts those too.
//
// The simulated host's contract rules, replay, the fuzz host and the test
// hosts keep their replies in it, so that the rule is kept in one place.
#pragma once

#include <cstddef>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class ReplyLedger {
public:
    // How a pointer handed back stands in the ledger.
    enum class Back {
        taken,  // a reply still out: it is back now
        late,   // a reply the script still held when its operation returned
        again,  // a reply handed back before
        never,  // not a reply of this ledger
    };

    // A ledger that frees a reply once it is back, or, `keepHandedBack`, one
    // that keeps it (its text overwritten with '#', so that a script that
    // reads a reply after handing it back reads that) until the ledger goes:
    // its pointer then stays its own, and a second hand-back is told apart
    // from a pointer that never was a reply.
    explicit ReplyLedger(bool keepHandedBack = false) : keep_(keepHandedBack) {}
    ReplyLedger(const ReplyLedger&) = delete;
    ReplyLedger& operator=(const ReplyLedger&) = delete;

    // A copy of `text` for the script, out until it comes back; `command`
    // names what it answers, for what is said of it. The room of a reply
    // freed before is used again when it is large enough, so that a script
    // that reads and hands back reply after reply allocates nothing.
    char* handOut(std::string_view text, std::string_view command = {}) {
        const std::size_t size = text.size() + 1;
        Replies::node_type spare = spareFor(size);
        char* reply = nullptr;
        if (spare) {
            reply = spare.mapped().text.get();
            spare.key() = reply;
            spare.mapped().command.assign(command);
            spare.mapped().state = State::out;
            replies_.insert(std::move(spare));
        } else {
            auto copy = std::make_unique<char[]>(size);
            reply = copy.get();
            replies_.emplace(reply, Reply{std::move(copy), std::string(command), State::out, size});
        }
        std::memcpy(reply, text.data(), text.size());
        reply[text.size()] = '\0';
        ++out_;
        return reply;
    }

    // A reading command answered with null whose null the script owes back.
    void oweNull() { ++nullsOwed_; }

    // The script handed `pointer` back (type 5). A null pointer pays a null
    // owed, if one is; it is never wrong to hand one back.
    Back handBack(char* pointer) {
        if (!pointer) {
            if (nullsOwed_ > 0) --nullsOwed_;
            return Back::taken;
        }
        const auto found = replies_.find(pointer);
        if (found == replies_.end()) return Back::never;
        Reply& reply = found->second;
        const State was = reply.state;
        if (was == State::back) return Back::again;
        if (was == State::out) --out_;
        putBack(found);
        return was == State::out ? Back::taken : Back::late;
    }

    // The command a reply of this ledger answers; empty for any other pointer.
    std::string commandOf(const char* pointer) const {
        const auto found = replies_.find(const_cast<char*>(pointer));
        return found == replies_.end() ? std::string() : found->second.command;
    }

    std::size_t out() const { return out_; }
    int nullsOwed() const { return nullsOwed_; }
    // Nothing owed: every reply back, every null owed handed back.
    bool settled() const { return out_ == 0 && nullsOwed_ == 0; }

    // The operation has returned: `each` is told the command of every reply
    // still out, which is then no longer owed (a keeping ledger holds it as
    // late; any other frees it). Returns the nulls that were owed, no longer.
    template <typename Each>
    int settle(Each&& each) {
        for (auto at = replies_.begin(); at != replies_.end();) {
            auto next = std::next(at);
            if (at->second.state == State::out) {
                each(at->second.command);
                if (keep_)
                    at->second.state = State::late;
                else
                    free(at);
            }
            at = next;
        }
        out_ = 0;
        return std::exchange(nullsOwed_, 0);
    }

private:
    enum class State { out, late, back };
    struct Reply {
        std::unique_ptr<char[]> text;
        std::string command;
        State state;
        std::size_t room;  // the bytes of `text`
    };
    using Replies = std::map<char*, Reply>;

    // A freed reply's room, kept for the next (a few of them), or given back.
    void free(Replies::iterator at) {
        constexpr std::size_t sparesKept = 8;
        auto freed = replies_.extract(at);
        if (spares_.size() < sparesKept) spares_.push_back(std::move(freed));
    }

    // A kept room of at least `size` bytes, taken from the spares; empty when none is.
    Replies::node_type spareFor(std::size_t size) {
        for (auto& spare : spares_) {
            if (spare.mapped().room < size) continue;
            Replies::node_type taken = std::move(spare);
            spare = std::move(spares_.back());
            spares_.pop_back();
            return taken;
        }
        return {};
    }

    void putBack(Replies::iterator at) {
        if (!keep_) {
            free(at);
            return;
        }
        std::memset(at->first, '#', std::strlen(at->first));
        at->second.state = State::back;
    }

    bool keep_;
    Replies replies_;
    std::vector<Replies::node_type> spares_;
    std::size_t out_ = 0;
    int nullsOwed_ = 0;
};
