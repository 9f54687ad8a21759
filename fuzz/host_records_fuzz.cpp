// The records the offline host builds for a script, from any names, numbers
// and event texts: each holds what it was built from up to the first NUL
// byte, and nothing is written or read past a record (AddressSanitizer
// watches every byte). Built alone, and on their way through the host to a
// script that checks each record it is handed.
#include <memory>
#include <string>

#include "framework/event_text.h"
#include "fuzz/fuzz_check.h"
#include "host/studio/host_records.h"
#include "host/studio/simulated_host.h"
#include "platform/os/input_error.h"

using fuzz::check;

namespace {

// The input read piece by piece: numbers, then texts that end at a 0xFF byte
// and may hold any other, NUL included.
class Input : public fuzz::Reader {
public:
    using Reader::Reader;
    std::string text() {
        std::string read;
        while (at_ < end_ && *at_ != 0xFF) read += static_cast<char>(*at_++);
        if (at_ < end_) ++at_;
        return read;
    }
};

std::string cut(const std::string& text) { return std::string(recordText(text)); }

// What the checking script expects next, set before each delivery.
struct Expected {
    int32_t type = 0;
    int32_t device = 0, database = 0, index = 0, value = 0;
    std::string info, panel, control, event;
    bool seen = false;
} expected;

// Checks each record against what was sent.
class CheckingScript final : public ulvo_client_callback {
public:
    CheckingScript(ulvo_client_callback* host, int32_t device) : host_(host) {
        command("RR " + std::to_string(device) + " 1 2147483647");
    }
    ~CheckingScript() { command("AS"); }

    char* ULVO_THISCALL callback(void* data, int32_t type) override {
        if (type != expected.type) return nullptr;
        expected.seen = true;
        if (type == ulvo_button) {
            const auto& record = *static_cast<const ButtonRecord*>(data);
            check(record.panel == expected.panel, "the panel id up to its NUL");
            check(record.control == expected.control, "the control name up to its NUL");
            const EventText parsed(expected.event.c_str());
            check(std::string(record.event->command) == parsed.command &&
                      std::string(record.event->value) == parsed.value &&
                      record.event->count == parsed.count && record.event->hasValue == parsed.hasValue,
                  "the event parsed from its text up to its NUL");
        } else {
            const auto& record = *static_cast<const RevertiveRecord*>(data);
            check(record.device == expected.device && record.index == expected.index,
                  "the device and index sent");
            if (type == ulvo_database) check(record.database == expected.database, "the database sent");
            if (type == ulvo_revertive) check(record.value == expected.value, "the source routed");
            check(record.infoText() == expected.info, "the text up to its NUL");
        }
        return nullptr;
    }

private:
    void command(const std::string& text) { host_->callback(const_cast<char*>(text.c_str()), ulvo_command); }
    ulvo_client_callback* host_;
};

int32_t routerNumber = 0;

ulvo_client_callback* loadChecker(ulvo_client_callback* host, const char*) {
    return new CheckingScript(host, routerNumber);
}

// The records alone, of any text and number.
void recordsAlone(Input& input) {
    const int32_t device = input.raw(), database = input.raw(), index = input.raw(), value = input.raw();
    const std::string info = input.text();
    RevertiveMessage report(device, database, index, value, info);
    const RevertiveRecord& record = *report.record();
    check(record.device == device && record.database == database && record.index == index &&
              record.value == value,
          "a record holds the numbers it was built from");
    check(record.infoText() == cut(info), "a record holds its text up to the first NUL");
    check(report.size() >= offsetof(RevertiveRecord, info) + cut(info).size() + 1,
          "the text and its NUL lie within the record");
    const std::string panel = input.text(), control = input.text(), event = input.text();
    ButtonMessage button(panel, control, event);
    check(button.record()->panel == cut(panel) && button.record()->control == cut(control),
          "a button record holds its texts up to the first NUL");
}

// The same texts on their way through the host.
void throughTheHost(Input& input) {
    Device router;
    router.number = routerNumber = input.raw() & 0x3FF;
    router.name = input.text();
    router.router = true;
    router.sizes[0] = 1 + (input.byte() & 31);
    router.sizes[1] = 1 + (input.byte() & 31);
    Studio studio;
    studio.add(router);
    SimulatedHost host(std::move(studio), fuzz::privateFolder("host-records-fuzz"));
    host.load(&loadChecker, "checker", "");
    while (!input.empty()) {
        expected = Expected{};
        try {
            switch (input.byte() % 3) {
                case 0: {
                    expected.type = ulvo_database;
                    expected.device = routerNumber;
                    expected.database = input.byte() & 1;
                    expected.index = input.raw();
                    const std::string text = input.text();
                    expected.info = cut(text);
                    host.changeDatabase(routerNumber, expected.database, expected.index, text);
                    check(expected.seen, "a database change is delivered");
                    break;
                }
                case 1: {
                    expected.type = ulvo_revertive;
                    expected.device = routerNumber;
                    expected.value = input.byte() % (router.sizes[0] + 1);
                    expected.index = 1 + input.byte() % router.sizes[1];
                    expected.info = cut(host.studio().device(routerNumber)->sourceName(expected.value));
                    host.routeFromOutside(routerNumber, expected.value, expected.index);
                    check(expected.seen, "a watched route is reported");
                    break;
                }
                default: {
                    expected.type = ulvo_button;
                    const std::string panel = input.text(), control = input.text(), event = input.text();
                    expected.panel = cut(panel);
                    expected.control = cut(control);
                    expected.event = cut(event);
                    host.sendEvent(panel, control, event);
                    check(expected.seen, "an event is delivered");
                    break;
                }
            }
        } catch (const InputError&) {
            // Not something the studio could do: nothing was delivered.
        }
    }
    host.destroyScript();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    Input input(data, size);
    if (input.byte() & 1)
        recordsAlone(input);
    else
        throughTheHost(input);
    return 0;
}
