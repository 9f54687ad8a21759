// The whole script under a hostile host: the input chooses the studio, every
// reply the host gives and a sequence of host messages of every type. The
// host checks its contract on every command the script sends (replies
// handed back exactly once and before the next command, well-formed command
// texts, no quote left open, nothing after "AS", no timer left running at
// destruction), and after every message the script's own invariants are
// checked against what the host has seen.
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/host_contract.h"
#include "framework/reply_ledger.h"
#include "fuzz/fuzz_check.h"
#include "panel/kavrin.h"
#include "platform/os/ulvo_os.h"

namespace {

using fuzz::check;
namespace fs = std::filesystem;

constexpr int32_t int32Max = std::numeric_limits<int32_t>::max();
constexpr int32_t int32Min = std::numeric_limits<int32_t>::min();

// Numbers at and beyond every table's bounds and at the 32-bit extremes.
constexpr int32_t interestingNumbers[] = {
    0,  1,   -1,  2,   3,   5,   7,   8,        9,        17,           32,           33,
    40, 121, 149, 150, 499, 500, 501, int32Max, int32Min, int32Max - 7, int32Min + 1, 65536};

// The controls of each panel, as its file names them, with a few names
// that are near misses; and names that belong to no panel.
struct PanelControls {
    const char* panel;
    std::vector<const char*> controls;
};
const PanelControls panelControls[] = {
    {"1", {"ActionAll", "AckAll", "alm_1", "Take"}},
    {"2",
     {"Pkg_XY_Src_Grp", "Pkg_XY_Dest_Grp", "Pkg_XY_Src", "Pkg_XY_Dest", "Lvl_Vid", "Lvl_Aud", "Lvl_Key",
      "Lvl_Time", "Take", "Undo", "Cancel"}},
    {"3", {"SrcGrp", "DestGrp", "SourceBtn", "DestBtn", "Take", "Undo", "Cancel"}},
    {"4", {"SrcGrp", "DestGrp", "SourceBtn", "DestBtn", "Take", "Undo", "Cancel"}},
    {"5", {"SourceBtn", "DestBtn", "Take", "Undo", "Cancel", "SrcGrp"}},
    {"6", {"SourceBtn", "DestBtn", "Take"}},
    {"7", {"SourceBtn", "DestBtn", "Cancel"}},
    {"8",
     {"SrcGrp", "SourceBtn", "Dest_1", "Dest_2", "Dest_3", "Dest_8", "Take", "Undo", "Lvl_Vid", "Lvl_Aud",
      "Cancel", "Dest_0", "Dest_9", "Dest_10", "Dest_x", "Dest_-", "VidTally_1"}},
    {"50",
     {"Pnl_1", "Pnl_2", "Pnl_3", "Pnl_4", "Pnl_5", "Pnl_6", "Pnl_7", "Pnl_8", "Pnl_03", "Pnl_0", "Pnl_99",
      "Pnl_", "Pnl_2147483648", "Pnl_-1"}},
    {"0", {"SourceBtn", "Take"}},
    {"9", {"SourceBtn", "Take"}},
    {"60", {"Pnl_1"}},
    {"-1", {"Take"}},
    {"3abc", {"SourceBtn"}},
};

// Reads the choices off the input; past its end every choice is 0.
class Choices : public fuzz::Reader {
public:
    using Reader::Reader;
    int32_t number() {
        const uint8_t pick = byte();
        constexpr std::size_t count = std::size(interestingNumbers);
        if (pick < count * 8) return interestingNumbers[pick % count];
        return raw();
    }
    template <typename List>
    auto pick(const List& from) {
        return from[byte() % std::size(from)];
    }
    // A short text taken from the input as it is.
    std::string bytes() {
        std::string text;
        for (uint8_t n = byte() % 24; n > 0 && !empty(); --n) {
            const char c = static_cast<char>(byte());
            if (c) text += c;
        }
        return text;
    }
    // A value as an event or a reply might carry it.
    std::string value() {
        switch (byte() % 16) {
            case 0:
                return "";
            case 1:
                return "007";
            case 2:
                return "-1";
            case 3:
                return "abc";
            case 4:
                return "2147483648";
            case 5:
                return "-99999999999999999999";
            case 6:
                return std::string(300, '9');
            case 7:
                return std::string(5000, 'x');
            case 8:
                return "a'b %1%2 \"c\"";
            case 9:
                return bytes();
            case 10:
            case 11:
                return std::to_string(number());
            default:
                // Numbers a panel's grids send.
                return std::to_string(1 + byte() % 8);
        }
    }
};

// The host: answers every reading command with what the input chooses and
// keeps what it needs to check the script's conduct.
class FuzzHost final : public ulvo_client_callback {
public:
    // With ULVO_FUZZ_TRACE set, every command is printed, to follow a finding.
    explicit FuzzHost(Choices& choices)
        : choices_(choices), trace_(std::getenv("ULVO_FUZZ_TRACE") != nullptr) {}
    char* callback(void* data, int32_t type) override {
        if (type == ulvo_release) {
            release(static_cast<char*>(data));
            return nullptr;
        }
        check(type == ulvo_command, "the script sends only commands and releases");
        check(data != nullptr, "a command is a text");
        return command(static_cast<const char*>(data));
    }

    // Called around each message the host delivers: every reply handed out
    // inside must be back when the script returns.
    void endMessage() {
        check(replies_.out() == 0, "every reply is handed back inside the operation that read it");
        check(replies_.nullsOwed() == 0, "an RN reply is handed back even when it is null");
    }
    void beginDestruction() { destroying_ = true; }
    void endDestruction() {
        endMessage();
        check(closed_, "destroying the script sends AS");
        for (const auto& [id, running] : timers_) check(!running, "no timer is left running at destruction");
    }

    bool timerRunning(int32_t id) const {
        const auto at = timers_.find(id);
        return at != timers_.end() && at->second;
    }
    // Whether the script last enabled (rather than disabled) a control.
    bool enabled(int32_t panel, const char* control) const {
        const auto at = enabled_.find(std::to_string(panel) + "/" + control);
        return at != enabled_.end() && at->second;
    }

private:
    char* command(const char* text) {
        const std::string command(text);
        if (trace_) std::fprintf(stderr, "%s\n", command.substr(0, 200).c_str());
        check(!closed_, "nothing is sent after AS");
        check(replies_.out() == 0, "a reply is handed back before the next command");
        check(replies_.nullsOwed() == 0, "an RN reply is handed back even when it is null");
        HostCommandText read;
        std::string problem;
        check(readHostCommand(command, read, problem), "every command is well formed");
        const auto field = [&](std::size_t at) { return std::string(read.fields[at].text); };
        switch (read.form->command) {
            case HostCommand::AS:
                check(destroying_, "AS is sent only at destruction");
                closed_ = true;
                break;
            case HostCommand::ET:
                timers_[static_cast<int32_t>(read.fields[0].number)] = read.count == 2;
                break;
            case HostCommand::CE:
            case HostCommand::CD:
                enabled_[field(0) + "/" + field(1)] = read.form->command == HostCommand::CE;
                break;
            default:
                break;
        }
        switch (read.form->reply) {
            case ReplyRule::status:
                // Only tested against null by the script.
                return choices_.byte() & 1 ? nullptr : const_cast<char*>("ok");
            case ReplyRule::text:
            case ReplyRule::textAlways:
                return reply(read);
            case ReplyRule::none:
                break;
        }
        return nullptr;
    }

    char* reply(const HostCommandText& read) {
        const std::string word(read.form->word);
        std::string text;
        // Null and empty replies often, huge ones (past any 16-bit length)
        // rarely, since they cost the most.
        const uint8_t kind = choices_.byte() % 32;
        if (kind < 4) {
            if (read.form->reply == ReplyRule::textAlways) replies_.oweNull();
            return nullptr;
        }
        if (kind == 8) {
            text = std::string(70000, word == "XI" ? 'a' : '7');
        } else if (kind > 8 && kind < 14) {
            text = choices_.bytes();
        } else if (kind >= 14) {
            text = plausible(word);
        }
        return replies_.handOut(text);
    }

    std::string plausible(const std::string& word) {
        if (word == "SD") {
            const std::string device = std::to_string(choices_.number());
            switch (choices_.byte() % 4) {
                case 0:
                    return device + " 3";
                case 1:
                    return "'" + device + "'";
                case 2:
                    return " " + device;
                default:
                    return device;
            }
        }
        if (word == "RN") {
            if (choices_.byte() & 1)
                return std::to_string(choices_.number()) + "," + std::to_string(choices_.number());
            return choices_.value();
        }
        if (word == "TG") {
            switch (choices_.byte() % 3) {
                case 0:
                    return "value=" + choices_.value();
                case 1:
                    return choices_.value() + "=" + choices_.value();
                default:
                    return choices_.value();
            }
        }
        std::string list;
        for (uint8_t n = choices_.byte() % 5; n > 0; --n)
            list += (list.empty() ? "" : ",") + choices_.value();
        return list;
    }

    void release(char* reply) {
        check(replies_.handBack(reply) == ReplyLedger::Back::taken,
              "only a reply still out is handed back, and only once");
    }

    Choices& choices_;
    const bool trace_;
    ReplyLedger replies_;
    bool destroying_ = false;
    bool closed_ = false;
    std::map<int32_t, bool> timers_;
    std::map<std::string, bool> enabled_;
};

// The configuration trees a studio can have: one per QV_SYSTEM below a
// private QV_ROOT, written once. Database sizes beyond the tables, at the
// 32-bit end and missing; a line at entry 40, at the 32-bit end and none.
struct StudioTree {
    const char* system;
    std::array<const char*, 4> sizes;  // packager, CTA SDI, CTA audio, CTA timecode; null: no file
    const char* lineIndex;             // null: no torvale.ini
};
constexpr std::array<StudioTree, 4> studios{{
    {"normal", {"16", "8", "8", "4"}, "40"},
    {"large", {"600", "200", "160", "40"}, "2147483647"},
    {"extreme", {"2147483647", "-2147483648", "-5", "abc"}, "-1"},
    {"missing", {nullptr, nullptr, nullptr, nullptr}, nullptr},
}};
// The device numbers whose files hold those sizes: the plausible look-up
// replies 11 to 14 give the CTA routers.
constexpr std::array<int32_t, 4> sizedDevices{11, 12, 13, 14};

// This process's own configuration root, in memory where the system has it.
fs::path privateRoot() {
    return (fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path()) /
           ("ulvo-script-fuzz-" + std::to_string(getpid()));
}

void writeStudios() {
    static const bool written = [] {
        const fs::path root = privateRoot();
        for (const StudioTree& studio : studios) {
            const fs::path config = root / studio.system / "config";
            fs::create_directories(config / "system");
            for (std::size_t i = 0; i < sizedDevices.size(); ++i) {
                if (!studio.sizes[i]) continue;
                char file[32];
                std::snprintf(file, sizeof file, "dev_%03d.ini", sizedDevices[i]);
                std::ofstream(config / "system" / file)
                    << "[Database]\nDatabaseSize_1=" << studio.sizes[i] << "\n";
            }
            if (studio.lineIndex)
                std::ofstream(config / "torvale.ini")
                    << "[CAR_to_CTA_Line1]\nvalue=" << studio.lineIndex << "\n";
        }
        setenv("QV_ROOT", root.c_str(), 1);
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(privateRoot(), ignored);
        });
        return true;
    }();
    (void)written;
}

// A revertive record with its information text inline, exactly as large as
// the text needs, so that a read past its end is caught.
std::unique_ptr<char[]> revertiveRecord(int32_t device, int32_t database, int32_t index, int32_t value,
                                        const std::string& info) {
    const std::size_t size = RevertiveRecord::sizeFor(info.c_str());
    auto bytes = std::make_unique<char[]>(size);
    const int32_t header[4] = {device, database, index, value};
    std::memcpy(bytes.get(), header, sizeof header);
    std::memcpy(bytes.get() + offsetof(RevertiveRecord, info), info.c_str(), info.size() + 1);
    return bytes;
}

// A script of the framework's own with the alarm handling switched on, which
// Kavrin never does: its "ActionAll" and "AckAll" read the host's control
// list ("XI") and each control's value ("TG"), so that those replies meet the
// fuzzer too.
class AlarmScript final : public ulvo_script_helper {
public:
    explicit AlarmScript(ulvo_client_callback* host) : ulvo_script_helper(host, "") {
        alarmInterception = true;
    }
    void onButton(ButtonNotice&) override {}
    void onRevertive(RevertiveNotice&) override {}
    ulvo_string onParent(ParentNotice&) override { return {}; }
    void onTimer(int32_t) override {}
};

class Session {
public:
    Session(Choices& choices) : choices_(choices), host_(choices) {}

    void run() {
        const uint8_t setup = choices_.byte();
        if (setup & 0x20) {
            runAlarms();
            return;
        }
        const StudioTree& studio = studios[setup % studios.size()];
        setenv("QV_SYSTEM", studio.system, 1);
        withHost_ = (setup & 0x80) == 0;
        const std::string path = setup & 0x40 ? choices_.bytes() : std::string();
        kavrin_ = new Kavrin(withHost_ ? &host_ : nullptr, path.c_str());
        afterMessage();
        for (int messages = 0; messages < 3000 && !choices_.empty(); ++messages) deliver();
        if (withHost_) host_.beginDestruction();
        ulvo_destroy(kavrin_);
        if (withHost_) host_.endDestruction();
    }

private:
    void runAlarms() {
        auto* script = new AlarmScript(&host_);
        const char* controls[] = {"ActionAll", "AckAll", "alm_1", ""};
        const char* actions[] = {"ack", "4", "2", "0", "10", ""};
        for (int messages = 0; messages < 200 && !choices_.empty(); ++messages) {
            const std::string control = choices_.pick(controls);
            std::string event;
            switch (choices_.byte() % 3) {
                case 0:
                    event = std::string("alarm=") + choices_.pick(actions);
                    break;
                case 1:
                    event = "alarm=" + choices_.value();
                    break;
                default:
                    event = choices_.value();
                    break;
            }
            const EventText parsed(event.c_str());
            ButtonRecord record{{0, 0}, "1", control.c_str(), &parsed};
            script->callback(&record, ulvo_button);
            host_.endMessage();
        }
        host_.beginDestruction();
        ulvo_destroy(script);
        host_.endDestruction();
    }

    char* send(void* data, int32_t type) {
        char* result = kavrin_->callback(data, type);
        afterMessage();
        return result;
    }

    void deliver() {
        switch (choices_.byte() % 10) {
            case 0:
            case 1:
            case 2:
                button();
                break;
            case 3:
                revertive(ulvo_revertive);
                break;
            case 4:
                revertive(ulvo_database);
                break;
            case 5:
                for (uint8_t n = 1 + choices_.byte() % 24; n > 0; --n) send(timerData(timerId()), ulvo_timer);
                break;
            case 6:
                parent();
                break;
            case 7:
                // Null records.
                send(nullptr,
                     std::array<int32_t, 3>{ulvo_revertive, ulvo_button, ulvo_database}[choices_.byte() % 3]);
                break;
            case 8: {
                // Types the script ignores, and releases of pointers it never
                // handed out; the data must not be read.
                static char notOurs[] = "not a reply";
                const std::array<int32_t, 6> types{0, 7, 8, -1, int32Max, int32Min};
                send(choices_.byte() & 1 ? notOurs : nullptr, choices_.pick(types));
                send(notOurs, ulvo_release);
                break;
            }
            default:
                // A long flash: ticks of one routing panel until it disarms.
                for (int n = 0; n < 21; ++n) send(timerData(routingPanels[choices_.byte() % 5]), ulvo_timer);
                break;
        }
    }

    static void* timerData(int32_t id) { return reinterpret_cast<void*>(static_cast<intptr_t>(id)); }

    int32_t timerId() { return choices_.byte() & 1 ? 2 + choices_.byte() % 7 : choices_.number(); }

    void button() {
        const PanelControls& on = choices_.pick(panelControls);
        const std::string panel = choices_.byte() % 16 ? on.panel : choices_.value();
        const std::string control = choices_.byte() % 16 ? choices_.pick(on.controls) : choices_.bytes();
        std::string event;
        switch (choices_.byte() % 6) {
            case 0:
                event = "button.001=released";
                break;
            case 1:
                event = "index=" + choices_.value();
                break;
            case 2:
                event = "selected=" + choices_.value();
                break;
            case 3:
                event = "alarm=" + choices_.value();
                break;
            case 4:
                event = choices_.value();
                break;
            default:
                event = std::string(40, '.') + "=" + choices_.value();
                break;
        }
        const EventText parsed(event.c_str());
        EventText hollow;
        hollow.command = hollow.value = nullptr;
        ButtonRecord record{{0, 0}, panel.c_str(), control.c_str(), &parsed};
        switch (choices_.byte() % 16) {
            case 0:
                record.panel = nullptr;
                break;
            case 1:
                record.control = nullptr;
                break;
            case 2:
                record.event = nullptr;
                break;
            case 3:
                record.event = &hollow;
                break;
            default:
                break;
        }
        send(&record, ulvo_button);
    }

    // A device in use (as the script looked it up) or any other number.
    int32_t device() {
        const std::array<int32_t, 8> inUse{kavrin_->packagerDevice, kavrin_->ctaSdiDevice,
                                           kavrin_->ctaAudioDevice, kavrin_->ctaTimecodeDevice,
                                           kavrin_->carNamesDevice, kavrin_->carXptsDevice,
                                           kavrin_->carSdiDevice,   kavrin_->carAudioDevice};
        return choices_.byte() % 4 ? choices_.pick(inUse) : choices_.number();
    }

    // An index near the line's bases as often as anywhere else.
    int32_t index() {
        switch (choices_.byte() % 4) {
            case 0:
                return static_cast<int32_t>(static_cast<int64_t>(kavrin_->lineSdiBase) +
                                            choices_.byte() % 40 - 4);
            case 1:
                return static_cast<int32_t>(static_cast<int64_t>(kavrin_->lineAudioBase) +
                                            choices_.byte() % 40 - 4);
            default:
                return choices_.number();
        }
    }

    void revertive(int32_t type) {
        const int32_t dev = device();
        const int32_t database = choices_.byte() % 4 ? choices_.byte() % 3 : choices_.number();
        const int32_t at = index();
        const int32_t value = choices_.number();
        const auto record = revertiveRecord(dev, database, at, value, choices_.value());
        send(record.get(), type);
    }

    void parent() {
        const std::array<const char*, 9> words{
            "return=all", "return=myParam", "return=instance", "_events", "_commands",
            "myParam=",   "instance=",      "myParam.x=",      "return"};
        std::string text = choices_.pick(words);
        if (text.back() == '=') text += choices_.value();
        if (choices_.byte() % 8 == 0) text = choices_.bytes();
        const bool null = choices_.byte() % 16 == 0;
        char* reply = send(null ? nullptr : text.data(), ulvo_parent);
        if (!reply) return;
        // The host gives the reply back once as a rule, sometimes twice or
        // never; the script must free it once and only once.
        const uint8_t times = choices_.byte() % 4;
        if (times == 0) {
            kept_.emplace_back(reply);
            return;
        }
        send(reply, ulvo_release);
        if (times == 3) send(reply, ulvo_release);
    }

    void afterMessage() {
        if (withHost_) host_.endMessage();
        for (const int32_t panel : routingPanels) {
            const TakeArming& take = *kavrin_->takeArmingOf(panel);
            check(take.takeArmed == take.flashTimerRunning,
                  "takeArmed and flashTimerRunning change together");
            if (!withHost_) continue;
            check(take.flashTimerRunning == host_.timerRunning(panel),
                  "flashTimerRunning follows the flash timer's start and stop");
            check(take.takeArmed == host_.enabled(panel, "Take"), "an armed Take is enabled");
        }
        if (!withHost_) return;
        const std::array<std::pair<int32_t, bool>, 5> undo{{
            {packagePanel, kavrin_->packager.selection.undoAvailable},
            {videoPanel, kavrin_->videoXY.selection.undoAvailable},
            {audioPanel, kavrin_->audioXY.selection.undoAvailable},
            {timecodePanel, kavrin_->timecode.selection.undoAvailable},
            {linePanel, kavrin_->line.selection.undoAvailable},
        }};
        for (const auto& [panel, available] : undo)
            check(available == host_.enabled(panel, "Undo"),
                  "undoAvailable is true exactly while Undo is enabled");
    }

    Choices& choices_;
    FuzzHost host_;
    Kavrin* kavrin_ = nullptr;
    // Parent replies the host never handed back: they stay the host's, even
    // after the script is gone.
    std::vector<std::unique_ptr<char[]>> kept_;
    bool withHost_ = true;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    writeStudios();
    // textGet's mismatch message is the script's only debugger output; a
    // run would otherwise print one for nearly every fuzzed control value.
    ulvo_os::setDebugSink([](const char*, void*) {}, nullptr);
    Choices choices(data, size);
    Session session(choices);
    session.run();
    return 0;
}
