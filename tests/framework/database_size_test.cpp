// Database sizes read from the devices' configuration files.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "probe_script.h"

namespace fs = std::filesystem;

// Sets an environment variable for the life of the object.
class ScopedEnvironment {
public:
    // The old value is copied, since the pointer from getenv may not survive the setenv that
    // follows. The name is kept only as a pointer and must outlive the object; the callers here
    // pass literals.
    ScopedEnvironment(const char* name, const char* value) : name_(name) {
        if (const char* old = getenv(name)) old_ = old;
        set(value);
    }
    // A variable that did not exist before is removed again, not left behind as an empty one.
    ~ScopedEnvironment() { set(old_ ? old_->c_str() : nullptr); }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    void set(const char* value) const {
        if (value) {
            setenv(name_, value, 1);
        } else {
            unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

class DatabaseSizeTest : public ::testing::Test {
protected:
    // The process id keeps test processes that run at the same time out of each other's folders.
    DatabaseSizeTest()
        : root_(fs::temp_directory_path() / numbered("ulvo-dbsize-", getpid())),
          rootVariable_("QV_ROOT", root_.string().c_str()),
          systemVariable_("QV_SYSTEM", "studio") {}
    ~DatabaseSizeTest() override { fs::remove_all(root_); }

    // Writes the device file `name` of the system `system`.
    void writeDevice(const std::string& name, const std::string& text, const std::string& system = "studio") {
        // The folder is built from the same pieces as the path the probe reads: root, system,
        // config, system.
        const fs::path folder = root_ / system / "config" / "system";
        fs::create_directories(folder);
        // The temporary stream closes at the end of this statement, so the text is in the file
        // before the probe opens it.
        std::ofstream(folder / name) << text;
    }

    std::string root() const { return root_.string(); }

    // Sizes are read without a host. The probe exists before the variables are set, so they have
    // to be looked up when a size is read.
    ProbeScript probe{nullptr, ""};
    // Must stay declared before rootVariable_, whose initializer uses it.
    fs::path root_;
    ScopedEnvironment rootVariable_;
    ScopedEnvironment systemVariable_;
};

// The device number is padded to at least three digits: 7 reads dev_007.ini, 1234 reads
// dev_1234.ini. In the latter the same key also stands under [Other] with 5, so 150 shows that the
// section is respected.
TEST_F(DatabaseSizeTest, ReadsTheKeyOfTheDatabaseInTheDevicesFile) {
    writeDevice("dev_007.ini", "[Database]\nDatabaseSize_0=32\nDatabaseSize_1=64\n");
    writeDevice("dev_1234.ini", "[Other]\nDatabaseSize_1=5\n[Database]\nDatabaseSize_1=150\n");
    writeDevice("dev_000.ini", "[Database]\nDatabaseSize_-1=3\n");
    EXPECT_EQ(probe.readDatabaseSize(7, 1), 64);
    EXPECT_EQ(probe.readDatabaseSize(7, 0), 32);
    EXPECT_EQ(probe.readDatabaseSize(1234, 1), 150);
    EXPECT_EQ(probe.readDatabaseSize(0, -1), 3);
}

// Leading blanks are skipped and trailing text is ignored, so " 12 rows" gives 12. Text without a
// number gives 0, and a negative size is returned as it stands.
TEST_F(DatabaseSizeTest, ValueIsReadAsAtoiReadsIt) {
    writeDevice(
        "dev_007.ini",
        "[Database]\nDatabaseSize_1= 12 rows\nDatabaseSize_2=abc\nDatabaseSize_3=\nDatabaseSize_4=-8\n");
    EXPECT_EQ(probe.readDatabaseSize(7, 1), 12);
    EXPECT_EQ(probe.readDatabaseSize(7, 2), 0);
    EXPECT_EQ(probe.readDatabaseSize(7, 3), 0);
    EXPECT_EQ(probe.readDatabaseSize(7, 4), -8);
}

// Device 7 has no file, device 8 lacks the section and device 9 lacks the key.
TEST_F(DatabaseSizeTest, MissingFileSectionOrKeyGivesZero) {
    writeDevice("dev_008.ini", "[Names]\nDatabaseSize_1=64\n");
    writeDevice("dev_009.ini", "[Database]\nDatabaseSize_0=64\n");
    EXPECT_EQ(probe.readDatabaseSize(7, 1), 0);
    EXPECT_EQ(probe.readDatabaseSize(8, 1), 0);
    EXPECT_EQ(probe.readDatabaseSize(9, 1), 0);
}

TEST_F(DatabaseSizeTest, IncompleteEnvironmentReadsNothing) {
    writeDevice("dev_007.ini", "[Database]\nDatabaseSize_1=64\n");
    systemVariable_.set(nullptr);
    EXPECT_EQ(probe.readDatabaseSize(7, 1), 0);
    // Put back first, so that the next zero comes from the missing root alone.
    systemVariable_.set("studio");
    rootVariable_.set(nullptr);
    EXPECT_EQ(probe.readDatabaseSize(7, 1), 0);
}

// The path is root, "\", system, "\config\system\" and "dev_007.ini": the
// system folder's name sets its length.
TEST_F(DatabaseSizeTest, PathLongerThan259CharactersReadsNothing) {
    // The tail after the system's name is 26 characters. With a root of 30, fixed is 57 and the
    // two names get 202 and 203 characters, for paths of exactly 259 and 260.
    const std::size_t fixed = root().size() + 1 + std::string("\\config\\system\\dev_007.ini").size();
    // Keeps the unsigned subtractions below from wrapping when the temporary folder's path is
    // long.
    ASSERT_LT(fixed + 10, 259u);
    const std::string fits(259 - fixed, 's');
    const std::string tooLong(260 - fixed, 's');
    writeDevice("dev_007.ini", "[Database]\nDatabaseSize_1=64\n", fits);
    writeDevice("dev_007.ini", "[Database]\nDatabaseSize_1=64\n", tooLong);
    // What a path cut to its buffer would name instead.
    writeDevice("dev_007.in", "[Database]\nDatabaseSize_1=64\n", tooLong);
    systemVariable_.set(fits.c_str());
    EXPECT_EQ(probe.readDatabaseSize(7, 1), 64);
    systemVariable_.set(tooLong.c_str());
    EXPECT_EQ(probe.readDatabaseSize(7, 1), 0);
}
