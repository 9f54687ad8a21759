/*
 * Turns what a script fails to give back, or sends at the wrong time, into Breach values, and
 * leaves it to the caller what to do with them. Debts gather in the reply ledger through handOut()
 * and answeredWithNull(), shrink through handBack(), and are settled by endOperation() once the
 * outermost call has returned. The count of AS messages is separate state: closing() raises it,
 * command() and destroyed() judge by it, and reset() clears it for a fresh script.
 */
#include "host/studio/conduct_rules.h"

const char* ruleName(Rule rule) {
    for (const auto& known : conductRules)
        if (known.rule == rule) return known.name;
    // hostFault has no row in the table, so it gets its name here, and ruleNamed() finds nothing
    // for that name.
    return "host-fault";
}

std::optional<Rule> ruleNamed(const std::string& name) {
    for (const auto& known : conductRules)
        if (name == known.name) return known.rule;
    return std::nullopt;
}

char* ContractCheck::handOut(std::string_view reply, std::string_view command) {
    return replies_.handOut(reply, command);
}

std::optional<Breach> ContractCheck::handBack(char* pointer) {
    if (replies_.handBack(pointer) == ReplyLedger::Back::taken) return std::nullopt;
    return Breach{Rule::handedBackOnce,
                  "the script handed back (type 5) a pointer that is not a reply it holds: never handed "
                  "out, or handed back already"};
}

std::vector<Breach> ContractCheck::endOperation(std::string_view what) {
    std::vector<Breach> breaches;
    // Each reply still owed makes its own breach, naming its command. Nulls are only counted, so
    // they share one breach.
    const int nullsOwed = replies_.settle([&](const std::string& command) {
        breaches.push_back({Rule::replyHandedBack, "the reply to " + command +
                                                       " was not handed back (type 5) before " +
                                                       std::string(what) + " returned"});
    });
    if (nullsOwed > 0)
        breaches.push_back({Rule::nullReplyHandedBack,
                            std::to_string(nullsOwed) + " RN command" + (nullsOwed == 1 ? "" : "s") +
                                " answered with null not followed by handing back the null pointer before " +
                                std::string(what) + " returned"});
    return breaches;
}

std::optional<Breach> ContractCheck::command(std::string_view text, bool closing) {
    if (!closed() || closing) return std::nullopt;
    return Breach{Rule::nothingAfterClose, "command after AS: " + std::string(text)};
}

std::optional<Breach> ContractCheck::closing(bool destroying) {
    // Counted before either test, so an AS at the wrong time still closes the script: later
    // commands break nothingAfterClose, and destroyed() does not report AS missing.
    if (++closings_ > 1) return Breach{Rule::closeOnce, "AS sent a second time"};
    if (!destroying) return Breach{Rule::closeOnce, "AS sent while the script is not being destroyed"};
    return std::nullopt;
}

std::vector<Breach> ContractCheck::destroyed(const std::vector<int32_t>& timersRunning) const {
    std::vector<Breach> breaches;
    if (closings_ == 0) breaches.push_back({Rule::closeOnce, "the script was destroyed without sending AS"});
    for (const int32_t id : timersRunning)
        breaches.push_back({Rule::noTimerLeft, "timer " + std::to_string(id) +
                                                   " was left running when the script was destroyed"});
    return breaches;
}
