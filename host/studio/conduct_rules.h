// The rules of the host contract that the host checks a script's conduct
// against. Each has a name and a one-line description: `validate --list`
// prints them, `validate --rule NAME` chooses among them, every violation
// carries its rule's name, and README.md lists them from this table.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/reply_ledger.h"

enum class Rule {
    replyHandedBack,
    nullReplyHandedBack,
    handedBackOnce,
    wellFormedCommand,
    loadedPanel,
    knownControl,
    nothingAfterClose,
    closeOnce,
    noTimerLeft,
    nullAnswer,
    hostMessageTypes,
    noException,
    answersEnd,
    showsAPanel,
    noCrash,
    noHang,
    hostFault,  // not the script's: ulvo-host itself failed on a message
};

struct RuleInfo {
    Rule rule;
    const char* name;
    const char* description;
};

// Every rule, in the order they are listed.
inline constexpr RuleInfo conductRules[] = {
    {Rule::replyHandedBack, "reply-handed-back",
     "a reply to SD, RN, TG or XI is handed back (type 5) before the operation that got it returns"},
    {Rule::nullReplyHandedBack, "null-reply-handed-back",
     "an RN answered with null is followed by handing back the null pointer in the same operation"},
    {Rule::handedBackOnce, "handed-back-once",
     "only a reply the script holds is handed back: none never handed out, none twice"},
    {Rule::wellFormedCommand, "well-formed-command",
     "every command has a known word and the fields its word takes (count, kind, quotes)"},
    {Rule::loadedPanel, "loaded-panel", "a command addresses only panels that are loaded"},
    {Rule::knownControl, "known-control", "a command addresses only controls its panel's file carries"},
    {Rule::nothingAfterClose, "nothing-after-close", "no command follows AS"},
    {Rule::closeOnce, "close-once", "AS is sent once, when the script is destroyed"},
    {Rule::noTimerLeft, "no-timer-left", "no timer is left running when the script is destroyed"},
    {Rule::nullAnswer, "null-answer", "every message but a parent message (type 3) is answered with null"},
    {Rule::hostMessageTypes, "host-message-types",
     "the script sends the host only commands (type 0) and hand-backs (type 5)"},
    {Rule::noException, "no-exception", "no exception leaves the entry point, callback or destructor"},
    {Rule::answersEnd, "answers-end",
     "the script and the studio stop answering each other (at most 1,000,000 messages an action)"},
    {Rule::showsAPanel, "shows-a-panel",
     "validate: the script shows a panel with a control the operator can use (unless --allow-idle)"},
    {Rule::noCrash, "no-crash",
     "the script does not crash or end the process, and no sanitizer finds a fault in it (a build with "
     "them)"},
    {Rule::noHang, "no-hang", "each step finishes within the time limit"},
};

const char* ruleName(Rule rule);
// The rule called `name`, or nothing.
std::optional<Rule> ruleNamed(const std::string& name);

// A breach of one rule, found while the script ran.
struct Breach {
    Rule rule;
    std::string text;
};

// The bookkeeping behind the rules that span more than one call: the replies
// handed out and not yet handed back, the null "RN" replies owed, and "AS".
class ContractCheck {
public:
    ContractCheck() = default;
    ContractCheck(const ContractCheck&) = delete;
    ContractCheck& operator=(const ContractCheck&) = delete;

    // A copy of `reply` for the script, which it owes back before the
    // operation returns; `command` says in a violation what it answered.
    char* handOut(std::string_view reply, std::string_view command);
    // An "RN" answered with null: the script owes back a null pointer.
    void answeredWithNull() { replies_.oweNull(); }
    // A pointer the script handed back (type 5); frees it when it is one the
    // script holds.
    std::optional<Breach> handBack(char* pointer);
    // The outermost call into the script has returned (`what` names it):
    // what the script still owes, which is dropped.
    std::vector<Breach> endOperation(std::string_view what);

    // A command has come: after "AS" it breaks a rule (a second "AS" breaks close-once instead).
    std::optional<Breach> command(std::string_view text, bool closing);
    // "AS" has come, while the script was being destroyed or not.
    std::optional<Breach> closing(bool destroying);
    bool closed() const { return closings_ > 0; }
    // The script's destructor has returned, leaving these timers running.
    std::vector<Breach> destroyed(const std::vector<int32_t>& timersRunning) const;
    // A fresh script is loaded.
    void reset() { closings_ = 0; }

private:
    ReplyLedger replies_;  // handed out, each with the command it answers
    int closings_ = 0;
};
