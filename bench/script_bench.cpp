// Every host message through callback, against a host that answers nothing
// (NullHost) and one that answers like the simulated studio (StudioHost),
// both taking every command's bytes as the floor's host does:
// the revertives, the heaviest presses, a whole flash, start-up and
// shutdown, and revertive storms. Each reports the heap allocations one
// message made (one iteration, for the sequences). Each message that calls
// its host has a twin ".../floor": exactly the host calls one iteration
// made, made again through the real call of the same host, and nothing
// else.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/allocation_counter.h"
#include "bench/floor_hosts.h"
#include "panel/kavrin.h"

namespace {

namespace fs = std::filesystem;

// Device numbers the studio host gives the instruments.
constexpr int32_t packager = 11;
constexpr int32_t ctaSdi = 12;
constexpr int32_t ctaAudio = 13;
constexpr int32_t ctaTimecode = 14;
constexpr int32_t carXpts = 16;
constexpr int32_t carSdi = 17;

// The device number texts of the eight instruments, by the quoted name that
// "SD" asks for; null for any other name.
char* deviceNumber(const char* quotedName) {
    static const char* const names[] = {"'CTA ULVO Packager'",   "'CTA SDI Router'",    "'CTA Audio Router'",
                                        "'CTA Timecode Router'", "'CAR Package Names'", "'CAR Package XPTS'",
                                        "'CAR SDI Router'",      "'CAR Audio Router'"};
    static char devices[8][3] = {"11", "12", "13", "14", "15", "16", "17", "18"};
    for (std::size_t i = 0; i < std::size(names); ++i)
        if (std::strcmp(quotedName, names[i]) == 0) return devices[i];
    return nullptr;
}

// What the benchmark hosts share: while `recording` is set, every call the
// script makes is kept there.
class RecordingHost : public ulvo_client_callback {
public:
#if ULVO_MICROSOFT_LAYOUT
    void* ULVO_THISCALL destroy(unsigned) override { return this; }
#endif
    std::vector<bench::HostCall>* recording = nullptr;

protected:
    // Every command is taken as the floor's copying host takes it, so that a
    // message and its floor pay the same for the host's own work; the record
    // of the calls, made only once before a floor's loop, is kept out of the
    // way of the timed path.
    void record(void* data, int32_t type) {
        if (type == ulvo_command) bench::takeCommand(data);
        if (recording) [[unlikely]]
            keep(data, type);
    }

private:
    [[gnu::noinline, gnu::cold]] void keep(void* data, int32_t type) {
        recording->push_back({type, type == ulvo_command ? static_cast<const char*>(data) : ""});
    }
};

// A host that answers null to every command but the start-up's look-ups,
// so that the script tells the routers apart.
class NullHost final : public RecordingHost {
public:
    char* ULVO_THISCALL callback(void* data, int32_t type) override {
        record(data, type);
        const char* command = static_cast<const char*>(data);
        if (type == ulvo_command && command[0] == 'S' && command[1] == 'D') return deviceNumber(command + 3);
        return nullptr;
    }
};

// A host that answers like the studio: device numbers by name, names and the
// line's entries from the databases, success for the panel commands. Its
// replies are its own fixed texts, so that every allocation counted is the
// script's.
class StudioHost final : public RecordingHost {
public:
    char* ULVO_THISCALL callback(void* data, int32_t type) override {
        record(data, type);
        if (type != ulvo_command) return nullptr;
        const char* command = static_cast<const char*>(data);
        switch (command[0] << 8 | command[1]) {
            case 'S' << 8 | 'D':
                return deviceNumber(command + 3);
            case 'R' << 8 | 'N':
                return name(command + 3);
            case 'P' << 8 | 'S':
            case 'P' << 8 | 'I':
            case 'P' << 8 | 'R':
                return done_;
            case 'T' << 8 | 'G':
                return value_;
            case 'X' << 8 | 'I':
                return empty_;
            default:
                return nullptr;
        }
    }

private:
    // "RN <device> <database> <index>": the CAR Package XPTS entries hold
    // numbers, every other entry is a name.
    char* name(const char* fields) {
        int32_t device = 0;
        int32_t database = 0;
        const char* end = fields + std::strlen(fields);
        const char* at = std::from_chars(fields, end, device).ptr;
        std::from_chars(at + 1, end, database);
        if (device != carXpts) return name_;
        return database == 0 ? package_ : lineDestination_;
    }

    char done_[3] = "ok";
    char value_[8] = "value=1";
    char empty_[1] = "";
    char name_[12] = "Camera 12";
    char package_[5] = "17,9";
    char lineDestination_[7] = "121,57";
};

// A configuration tree: the four routers' database sizes (packager, CTA
// SDI, CTA audio, CTA timecode) and the line at entry 40. Removed at exit.
std::string writeTree(const std::string& name, const int32_t (&routerSizes)[4]) {
    const fs::path root = fs::temp_directory_path() / ("ulvo-bench-" + std::to_string(getpid()) + "-" + name);
    const fs::path config = root / "studio" / "config";
    fs::create_directories(config / "system");
    const int32_t devices[] = {packager, ctaSdi, ctaAudio, ctaTimecode};
    for (std::size_t at = 0; at < std::size(devices); ++at)
        std::ofstream(config / "system" / ("dev_0" + std::to_string(devices[at]) + ".ini"))
            << "[Database]\nDatabaseSize_1=" << routerSizes[at] << "\n";
    std::ofstream(config / "torvale.ini") << "[CAR_to_CTA_Line1]\nvalue=40\n";
    static std::vector<fs::path> written;
    if (written.empty())
        std::atexit([] {
            for (const auto& tree : written) fs::remove_all(tree);
        });
    written.push_back(root);
    return root.string();
}

// The studio's tree: sizes as polled at start-up (500 + 150 + 150 + 33),
// set as the script's configuration.
void writeStudio() {
    static const bool written = [] {
        setenv("QV_ROOT", writeTree("studio", {500, 150, 150, 33}).c_str(), 1);
        setenv("QV_SYSTEM", "studio", 1);
        return true;
    }();
    benchmark::DoNotOptimize(written);
}

// A started script on its host.
template <typename Host>
struct StartedScript {
    StartedScript() : kavrin((writeStudio(), &host), "") {}
    Host host;
    Kavrin kavrin;

    char* send(void* data, int32_t type) { return kavrin.callback(data, type); }
};

// A revertive record with its information text inline.
class Revertive {
public:
    Revertive(int32_t device, int32_t database, int32_t index, int32_t value, const std::string& info)
        : bytes_(RevertiveRecord::sizeFor(info.c_str()) / sizeof(int32_t) + 1) {
        const int32_t header[4] = {device, database, index, value};
        std::memcpy(bytes_.data(), header, sizeof header);
        std::memcpy(reinterpret_cast<char*>(bytes_.data()) + offsetof(RevertiveRecord, info), info.c_str(),
                    info.size() + 1);
    }
    void* data() { return bytes_.data(); }
    RevertiveRecord& record() { return *reinterpret_cast<RevertiveRecord*>(bytes_.data()); }

private:
    std::vector<int32_t> bytes_;
};

// A button event as the host delivers it: already parsed.
class Button {
public:
    Button(const char* panel, const char* control, const char* event)
        : event_(event), record_{{0, 0}, panel, control, &event_} {}
    void* data() { return &record_; }

private:
    EventText event_;
    ButtonRecord record_;
};

void* timerData(int32_t id) { return reinterpret_cast<void*>(static_cast<intptr_t>(id)); }

// One iteration of a message benchmark, timed, with its allocations per
// message; or, for its floor, the host calls that one iteration made, made
// again through the real call of the same host, which takes each command's
// bytes and answers it as it did for the script.
template <typename Host, typename Iteration>
void measure(benchmark::State& state, bool floor, StartedScript<Host>& studio, Iteration iteration,
             int64_t messages = 1) {
    if (!floor) {
        bench::AllocationCount count(state, messages);
        for (auto _ : state) iteration();
        return;
    }
    std::vector<bench::HostCall> calls;
    studio.host.recording = &calls;
    iteration();
    studio.host.recording = nullptr;
    state.SetLabel(std::to_string(calls.size()) + " host calls");
    // Seen through a pointer the compiler cannot follow, the host is called
    // as the script calls it: through its vtable, its class unknown.
    ulvo_client_callback* host = &studio.host;
    benchmark::DoNotOptimize(host);
    bench::AllocationCount count(state, messages);
    for (auto _ : state) bench::replay(*host, calls);
}

// --- Revertives ---------------------------------------------------------------

// The routers whose reports may only write a table: argument 0 to 3.
constexpr int32_t Kavrin::*tableRouters[] = {&Kavrin::packagerDevice, &Kavrin::ctaSdiDevice,
                                             &Kavrin::ctaAudioDevice, &Kavrin::ctaTimecodeDevice};
constexpr const char* tableRouterNames[] = {"packager", "CTA SDI", "CTA audio", "CTA timecode"};

// A crosspoint report for a destination no panel has chosen: one table
// write, on the router `range(0)` names.
template <typename Host>
void BM_RevertiveTableOnly(benchmark::State& state) {
    StartedScript<Host> studio;
    const auto router = static_cast<std::size_t>(state.range(0));
    state.SetLabel(tableRouterNames[router]);
    Revertive revertive(studio.kavrin.*tableRouters[router], 0, 7, 3, "Camera 3");
    measure(state, false, studio, [&] { studio.send(revertive.data(), ulvo_revertive); });
}
BENCHMARK(BM_RevertiveTableOnly<NullHost>)->DenseRange(0, 3)->Apply(bench::countable);
BENCHMARK(BM_RevertiveTableOnly<StudioHost>)->DenseRange(0, 3)->Apply(bench::countable);

// A report for the destination chosen on the video panel: the table, the
// current source and its two displays.
template <typename Host>
void BM_RevertiveChosenDestination(benchmark::State& state, bool floor) {
    StartedScript<Host> studio;
    Button destination("3", "DestBtn", "index=5");
    studio.send(destination.data(), ulvo_button);
    Revertive revertive(studio.kavrin.ctaSdiDevice, 0, 5, 12, "Camera 12");
    measure(state, floor, studio, [&] { studio.send(revertive.data(), ulvo_revertive); });
}

// A CAR SDI report for the line's first destination: a tally and its display.
// The argument is the length of the source name, so that the display's
// command grows to 255 characters.
void BM_RevertiveCarTally(benchmark::State& state, bool floor) {
    StartedScript<StudioHost> studio;
    const std::string name(static_cast<std::size_t>(state.range(0)), 'n');
    Revertive revertive(carSdi, 0, studio.kavrin.lineSdiBase, 4, name);
    state.SetLabel("command of " + std::to_string(name.size() + std::strlen("TP 'text=' '8' 'VidTally_1'")) +
                   " characters");
    measure(state, floor, studio, [&] { studio.send(revertive.data(), ulvo_revertive); });
}

// --- One command -----------------------------------------------------------------

// A tick of a timer no panel owns: one "ET 9" to a host that answers null.
void BM_TimerTickOfAnUnknownTimer(benchmark::State& state, bool floor) {
    StartedScript<NullHost> studio;
    measure(state, floor, studio, [&] { studio.send(timerData(9), ulvo_timer); });
}

// A flash tick in the middle of a flash: one statesheet command. The count is
// put back each time so that the flash never ends.
template <typename Host>
void BM_FlashTick(benchmark::State& state, bool floor) {
    StartedScript<Host> studio;
    studio.kavrin.armTake(videoPanel);
    measure(state, floor, studio, [&] {
        studio.kavrin.videoXY.take.flashCount = 10;
        studio.send(timerData(videoPanel), ulvo_timer);
    });
}

// --- Every other message type --------------------------------------------------

// A parent message and the release of its reply: the copy of the message's
// text, the one-entry list and the reply handed out.
template <typename Host>
void BM_ParentReturnAll(benchmark::State& state) {
    StartedScript<Host> studio;
    char text[] = "return=all";
    measure(state, false, studio, [&] {
        char* reply = studio.send(text, ulvo_parent);
        studio.send(reply, ulvo_release);
    });
}
BENCHMARK(BM_ParentReturnAll<NullHost>)->Apply(bench::countable);
BENCHMARK(BM_ParentReturnAll<StudioHost>)->Apply(bench::countable);

// A parent message without a reply.
void BM_ParentSetParameter(benchmark::State& state) {
    StartedScript<NullHost> studio;
    char text[] = "myParam=studio 4";
    measure(state, false, studio, [&] { studio.send(text, ulvo_parent); });
}
BENCHMARK(BM_ParentSetParameter)->Apply(bench::countable);

// A name change for the destination chosen on the video panel: one display.
template <typename Host>
void BM_DatabaseChosenName(benchmark::State& state, bool floor) {
    StartedScript<Host> studio;
    Button destination("3", "DestBtn", "index=5");
    studio.send(destination.data(), ulvo_button);
    Revertive change(studio.kavrin.ctaSdiDevice, 1, 5, 0, "Studio 4 PGM");
    measure(state, floor, studio, [&] { studio.send(change.data(), ulvo_database); });
}

// A database change nobody shows.
void BM_DatabaseIgnored(benchmark::State& state) {
    StartedScript<StudioHost> studio;
    Revertive change(ctaTimecode, 0, 5, 0, "TC 5");
    measure(state, false, studio, [&] { studio.send(change.data(), ulvo_database); });
}
BENCHMARK(BM_DatabaseIgnored)->Apply(bench::countable);

// A button of the home panel, which has none the script reacts to.
void BM_ButtonIgnored(benchmark::State& state) {
    StartedScript<StudioHost> studio;
    Button press("1", "SourceBtn", "button.001=released");
    measure(state, false, studio, [&] { studio.send(press.data(), ulvo_button); });
}
BENCHMARK(BM_ButtonIgnored)->Apply(bench::countable);

// Releases of nothing, type 7 and a type outside the table.
void BM_MessagesWithoutEffect(benchmark::State& state) {
    StartedScript<StudioHost> studio;
    char host[] = "host value";
    measure(
        state, false, studio,
        [&] {
            studio.send(nullptr, ulvo_release);
            studio.send(host, ulvo_host_value);
            studio.send(host, 8);
        },
        3);
}
BENCHMARK(BM_MessagesWithoutEffect)->Apply(bench::countable);

// --- The heaviest presses ------------------------------------------------------

// Choosing a source with a destination chosen: a name read, two displays and
// the arming of the Take.
template <typename Host>
void BM_XYSourceBtn(benchmark::State& state, bool floor) {
    StartedScript<Host> studio;
    Button destination("3", "DestBtn", "index=5");
    studio.send(destination.data(), ulvo_button);
    Button source("3", "SourceBtn", "index=7");
    measure(state, floor, studio, [&] { studio.send(source.data(), ulvo_button); });
}

// Choosing a destination with a source chosen: two name reads, four
// displays and the arming.
template <typename Host>
void BM_XYDestBtn(benchmark::State& state, bool floor) {
    StartedScript<Host> studio;
    Button source("3", "SourceBtn", "index=7");
    studio.send(source.data(), ulvo_button);
    Button destination("3", "DestBtn", "index=5");
    measure(state, floor, studio, [&] { studio.send(destination.data(), ulvo_button); });
}

// Take on the video panel while armed: the disarm, the route, both selectors
// cleared, six displays and Undo. Each iteration arms again first (one
// command) so that every Take stops a running flash.
template <typename Host>
void BM_XYTake(benchmark::State& state, bool floor) {
    StartedScript<Host> studio;
    Button source("3", "SourceBtn", "index=7");
    Button destination("3", "DestBtn", "index=5");
    studio.send(source.data(), ulvo_button);
    studio.send(destination.data(), ulvo_button);
    Button take("3", "Take", "button.001=released");
    measure(state, floor, studio, [&] {
        studio.kavrin.armTake(videoPanel);
        studio.send(take.data(), ulvo_button);
    });
}

// The CAR-to-CTA Take: two entry reads and the two routes, both selectors
// cleared, the destination unmarked and Undo enabled.
void BM_LineTake(benchmark::State& state, bool floor) {
    StartedScript<StudioHost> studio;
    Button package("8", "SourceBtn", "index=5");
    Button destination("8", "Dest_3", "button.001=released");
    studio.send(package.data(), ulvo_button);
    studio.send(destination.data(), ulvo_button);
    Button take("8", "Take", "button.001=released");
    measure(state, floor, studio, [&] {
        studio.kavrin.armTake(linePanel);
        studio.send(take.data(), ulvo_button);
    });
}

// A whole flash: arming and its twenty ticks to the disarm.
template <typename Host>
void BM_FullFlash(benchmark::State& state, bool floor) {
    StartedScript<Host> studio;
    measure(
        state, floor, studio,
        [&] {
            studio.kavrin.armTake(videoPanel);
            for (int tick = 0; tick < 20; ++tick) studio.send(timerData(videoPanel), ulvo_timer);
        },
        21);
}

// The message benchmarks that call their host, each with its floor.
void withFloor(const std::string& name, void (*run)(benchmark::State&, bool),
               std::initializer_list<int64_t> args = {}) {
    for (const bool floor : {false, true}) {
        auto* registered = benchmark::RegisterBenchmark((floor ? name + "/floor" : name).c_str(), run, floor);
        for (const int64_t arg : args) registered->Arg(arg);
        registered->Apply(bench::countable);
    }
}

const bool messagesRegistered = [] {
    withFloor("BM_RevertiveChosenDestination<NullHost>", BM_RevertiveChosenDestination<NullHost>);
    withFloor("BM_RevertiveChosenDestination<StudioHost>", BM_RevertiveChosenDestination<StudioHost>);
    withFloor("BM_RevertiveCarTally", BM_RevertiveCarTally, {8, 228});
    withFloor("BM_TimerTickOfAnUnknownTimer", BM_TimerTickOfAnUnknownTimer);
    withFloor("BM_FlashTick<NullHost>", BM_FlashTick<NullHost>);
    withFloor("BM_FlashTick<StudioHost>", BM_FlashTick<StudioHost>);
    withFloor("BM_DatabaseChosenName<NullHost>", BM_DatabaseChosenName<NullHost>);
    withFloor("BM_DatabaseChosenName<StudioHost>", BM_DatabaseChosenName<StudioHost>);
    withFloor("BM_XYSourceBtn<NullHost>", BM_XYSourceBtn<NullHost>);
    withFloor("BM_XYSourceBtn<StudioHost>", BM_XYSourceBtn<StudioHost>);
    withFloor("BM_XYDestBtn<NullHost>", BM_XYDestBtn<NullHost>);
    withFloor("BM_XYDestBtn<StudioHost>", BM_XYDestBtn<StudioHost>);
    withFloor("BM_XYTake<NullHost>", BM_XYTake<NullHost>);
    withFloor("BM_XYTake<StudioHost>", BM_XYTake<StudioHost>);
    withFloor("BM_LineTake", BM_LineTake);
    withFloor("BM_FullFlash<NullHost>", BM_FullFlash<NullHost>);
    withFloor("BM_FullFlash<StudioHost>", BM_FullFlash<StudioHost>);
    return true;
}();

// --- Start-up, shutdown and storms ------------------------------------------

// The whole life on a host that answers like the studio: the eight
// instruments resolved, the line's entry read, the panels shown and loaded,
// the four routers' database sizes read from their own files, registered and
// polled; then the shutdown. Without the configuration tree (argument 0)
// nothing is read from disk and every size is 0; with argument 2 the four
// routers have 65,536 destinations each.
void BM_StartUpAndShutdown(benchmark::State& state) {
    writeStudio();
    static const std::string large = writeTree("large", {65536, 65536, 65536, 65536});
    StudioHost host;
    const std::string root = getenv("QV_ROOT");
    const bool files = state.range(0) != 0;
    const int32_t size = state.range(0) == 2 ? 65536 : 0;
    if (!files) unsetenv("QV_ROOT");
    if (size) setenv("QV_ROOT", large.c_str(), 1);
    state.SetLabel(!files ? "no configuration tree"
                   : size ? "four routers of 65,536 destinations"
                          : "configuration read from files");
    {
        // The start-up must have done the work it stands for.
        const Kavrin started(&host, "");
        const bool resolved = started.carSdiDevice == carSdi && started.lineSdiBase == (files ? 121 : 0);
        const bool sized = size ? started.packagerSize == size && started.ctaSdiSize == size &&
                                      started.ctaAudioSize == size && started.ctaTimecodeSize == size
                                : started.packagerSize == (files ? 500 : 0) &&
                                      started.ctaSdiSize == (files ? 150 : 0) &&
                                      started.ctaAudioSize == (files ? 150 : 0) &&
                                      started.ctaTimecodeSize == (files ? 33 : 0);
        if (!resolved || !sized) state.SkipWithError("the start-up did not resolve and size every device");
    }
    {
        bench::AllocationCount count(state);
        for (auto _ : state) {
            auto* script = new Kavrin(&host, "");
            ulvo_destroy(script);
        }
    }
    setenv("QV_ROOT", root.c_str(), 1);
}
BENCHMARK(BM_StartUpAndShutdown)->Arg(1)->Arg(0)->Arg(2)->Apply(bench::countable);

// The start-up's answer to its polls: one report for each destination of the
// packager (500), the two CTA routers (150 each), the timecode router (33)
// and the line (8 + 8); and one of 10,000 destinations on the CTA SDI
// router, most of them beyond its table.
void BM_RevertiveStorm(benchmark::State& state) {
    StartedScript<StudioHost> studio;
    Kavrin& k = studio.kavrin;
    std::vector<std::unique_ptr<Revertive>> storm;
    const auto add = [&](int32_t device, int32_t first, int32_t count) {
        for (int32_t d = first; d < first + count; ++d)
            storm.push_back(
                std::make_unique<Revertive>(device, 0, d, d % 40 + 1, "Camera " + std::to_string(d)));
    };
    if (state.range(0) == 0) {
        add(k.packagerDevice, 1, 500);
        add(k.ctaSdiDevice, 1, 150);
        add(k.ctaAudioDevice, 1, 150);
        add(k.ctaTimecodeDevice, 1, 33);
        add(k.carSdiDevice, k.lineSdiBase, 8);
        add(k.carAudioDevice, k.lineAudioBase, 8);
    } else {
        add(k.ctaSdiDevice, 1, 10000);
    }
    state.SetLabel(std::to_string(storm.size()) + " revertives");
    bench::AllocationCount count(state, static_cast<int64_t>(storm.size()));
    for (auto _ : state)
        for (auto& revertive : storm) studio.send(revertive->data(), ulvo_revertive);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(storm.size()));
}
BENCHMARK(BM_RevertiveStorm)->Arg(0)->Arg(1)->Apply(bench::countable);

}  // namespace
