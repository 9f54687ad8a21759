// The script as a host sees it: a library with one entry point that gives a
// working script object, and nothing else to find.
#include <dlfcn.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

#include "kavrin_fixture.h"

using ::testing::ElementsAre;
using ::testing::IsNull;

namespace {

class ExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        library = dlopen(kavrinLibrary(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
    }
    void TearDown() override {
        if (library) dlclose(library);
    }

    void* library = nullptr;
};

TEST_F(ExportTest, InnerFunctionsAreNotVisible) {
    EXPECT_NE(dlsym(library, ulvo_entry_point_name), nullptr);
    for (const char* inner : {"_ZN6Kavrin7armTakeEi", "_ZN6KavrinC1EP20ulvo_client_callbackPKc",
                              "_ZN18ulvo_script_helper8callbackEPvi", "ulvo_script_helper_signature"})
        EXPECT_EQ(dlsym(library, inner), nullptr) << inner;
}

// The identification text survives linking, for anyone who looks for it in
// the file.
TEST_F(ExportTest, CarriesTheFrameworkIdentification) {
    std::ifstream file(kavrinLibrary(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(bytes.find("ULVO_SIG,name=ulvo_script_helper,type=LIB,version=4.8.6.0,date="),
              std::string::npos);
}

// Loaded as a host loads it: the entry point starts the panel up, messages
// reach it through slot 1, and destroying it through slot 0 closes last.
TEST_F(ExportTest, EntryPointGivesAStartedScriptThatClosesLast) {
    RecordingHost host;
    host.answerDevice("CTA SDI Router", "12");
    ScriptUnderTest script(host, kavrinLibrary());
    ASSERT_TRUE(script.loaded());
    const std::vector<std::string> startUp = host.take();
    ASSERT_GE(startUp.size(), 2u);
    EXPECT_EQ(startUp[0], "SD 'CTA ULVO Packager'");
    EXPECT_EQ(startUp[1], "SD 'CTA SDI Router'");
    EXPECT_EQ(startUp.back().substr(0, 3), "RP ");

    EXPECT_THAT(script.raw(nullptr, 8), IsNull());
    script.button("50", "Pnl_7", "button.001=released");
    script.timer(9);
    EXPECT_THAT(host.take(), ElementsAre("PR '1'", "TP 'statesheet=ZKSourceDeselected' '50' 'Pnl_1'",
                                         "TP 'statesheet=ZKSourceSelected' '50' 'Pnl_7'",
                                         "PS '7' 'PALrouter.ulvo_ui'", "ET 9"));
    script.destroy();
    const std::vector<std::string> shutdown = host.take();
    ASSERT_FALSE(shutdown.empty());
    EXPECT_EQ(shutdown.back(), "AS");
    EXPECT_EQ(std::count(shutdown.begin(), shutdown.end(), "RU 12"), 1);
    EXPECT_TRUE(host.violations().empty());
}

}  // namespace
