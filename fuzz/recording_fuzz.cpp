// The recording reader and its replay on any text, as a facility machine
// might hand one over: a recording is either refused with an input error
// that names the file (and a line of it), or read, its configuration
// re-created only inside the replay's own temporary tree, and replayed
// against kavrin to a pass or a difference; nothing else escapes, nothing
// crashes, and the tree and the variables are gone with the recording.
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "fuzz/fuzz_check.h"
#include "host/drive/replay.h"
#include "panel/kavrin.h"
#include "platform/os/input_error.h"
#include "platform/os/ulvo_os.h"

using fuzz::check;
namespace fs = std::filesystem;

namespace {

// Kavrin, handed back every parent reply it still holds when it goes. A
// script keeps its replies until they come back, and the fuzzer drops the
// recorded hand-backs at random; a host hands each one back, so this one does
// before the script is destroyed, and the leak checker sees only the replay's
// own leaks.
class HandedBack final : public ulvo_client_callback {
public:
    HandedBack(ulvo_client_callback* host, const char* path) : script_(new Kavrin(host, path)) {}
    ~HandedBack() override {
        for (char* reply : held_) script_->callback(reply, ulvo_release);
        ulvo_destroy(script_);
    }
    char* callback(void* data, int32_t type) override {
        if (type == ulvo_release) held_.erase(static_cast<char*>(data));
        char* result = script_->callback(data, type);
        if (type == ulvo_parent && result) held_.insert(result);
        return result;
    }

private:
    ulvo_client_callback* script_;
    std::set<char*> held_;
};

ulvo_client_callback* loadKavrin(ulvo_client_callback* host, const char* path) {
    return new HandedBack(host, path);
}

void quiet(const char*, void*) {}

// The temporary folder the replay makes its trees in: this process's own.
const fs::path& temporary() {
    static const fs::path folder = [] {
        fs::path made = fuzz::privateFolder("recording-fuzz") / "tmp";
        fs::create_directories(made);
        setenv("TMPDIR", made.c_str(), 1);
        unsetenv("QV_ROOT");
        unsetenv("QV_SYSTEM");
        ulvo_os::setDebugSink(quiet, nullptr);
        return made;
    }();
    return folder;
}

int linesIn(const std::string& text) {
    int lines = 1;
    for (const char c : text) lines += c == '\n';
    return lines;
}

int expectLines(const std::string& text) {
    int count = 0;
    for (std::size_t at = 0; (at = text.find("expect ", at)) != std::string::npos; ++at) ++count;
    return count;
}

void checkError(const InputError& error, const std::string& path, int lines) {
    const std::string& where = error.where();
    check(where.rfind(path, 0) == 0, "an error names the recording");
    if (where.size() > path.size()) {
        check(where[path.size()] == ':', "after the recording's name, a line");
        const std::string line = where.substr(path.size() + 1);
        check(!line.empty() && line.find_first_not_of("0123456789") == std::string::npos,
              "the line is a number");
        const int number = std::stoi(line);
        check(number >= 1 && number <= lines, "the line is one of the recording's");
    }
    check(!error.message().empty(), "an error says what was expected");
}

// Every file the replay made lies inside the tree QV_ROOT names.
void checkTree() {
    const char* root = std::getenv("QV_ROOT");
    if (!root) return;
    const fs::path tree = fs::path(root);
    check(tree.parent_path() == temporary(), "the tree is a folder of the replay's temporary folder");
    for (const auto& entry : fs::directory_iterator(temporary()))
        check(entry.path() == tree, "nothing is written beside the tree");
    for (const auto& entry : fs::recursive_directory_iterator(tree)) {
        const fs::path relative = entry.path().lexically_relative(tree);
        check(!relative.empty() && *relative.begin() != "..", "every file lies inside the tree");
        check(!entry.is_symlink(), "no link is made");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const fs::path& tmp = temporary();
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string path = (tmp.parent_path() / "fuzz.scenario").string();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    const int lines = linesIn(text);
    try {
        const FieldRecording recording(path);
        checkTree();
        try {
            const ReplayResult result = recording.replay(loadKavrin, {}, ReplayOptions{});
            check(result.status == 0 || result.status == 1, "a replay passes or finds a difference");
            check((result.status == 1) == !result.failure.empty(), "a difference is told, a pass is not");
            check(result.commands <= static_cast<uint64_t>(expectLines(text)),
                  "no more commands compared than the recording holds");
        } catch (const InputError& error) {
            // What only the replay finds out, such as a parent reply the script never gave.
            checkError(error, path, lines);
        }
    } catch (const InputError& error) {
        checkError(error, path, lines);
    }
    check(!std::getenv("QV_ROOT") && !std::getenv("QV_SYSTEM"), "the variables are put back");
    check(fs::is_empty(tmp), "the tree is gone with the recording");
    return 0;
}
