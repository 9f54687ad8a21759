// The framework's identification text survives linking into the script.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "support/recording_host.h"

TEST(SignatureTest, ScriptLibraryCarriesTheIdentificationText) {
    // Binary mode keeps the library's bytes as they are, zeros included.
    std::ifstream file(kavrinLibrary(), std::ios::binary);
    ASSERT_TRUE(file) << kavrinLibrary();
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    const std::string head = "ULVO_SIG,name=ulvo_script_helper,type=LIB,version=4.8.6.0,date=";
    const std::size_t at = bytes.find(head);
    ASSERT_NE(at, std::string::npos);
    // The text is a C string in the library, so it runs up to the first zero byte.
    const std::size_t end = bytes.find('\0', at);
    ASSERT_NE(end, std::string::npos);
    const std::string text = bytes.substr(at, end - at);
    const std::size_t author = text.find(",author=");
    ASSERT_NE(author, std::string::npos) << text;
    // `head` ends in "date=", so an author found right at its end would mean an empty date. The 8
    // below is the length of ",author=".
    EXPECT_GT(author, head.size()) << "no date in " << text;
    EXPECT_GT(text.size(), author + 8) << "no author in " << text;
}
