// The numbers a grid reads from the properties a script sets.
#include <gtest/gtest.h>

#include <string_view>

#include "host/studio/panel_model.h"
#include "host/studio/studio.h"

namespace {

// A grid on a device of 100 sources, given "index" as a script sets it.
struct GridFixture {
    Studio studio;
    Panel panel{"1", gridPanel()};

    GridFixture() {
        Device device;
        device.number = 7;
        device.name = "Router";
        device.sizes[0] = 100;
        studio.add(device);
    }
    static PanelDeclaration gridPanel() {
        PanelDeclaration declared;
        ControlDeclaration grid;
        grid.name = "SrcGrp";
        grid.kind = ControlKind::grid;
        grid.device = "Router";
        grid.database = 0;
        declared.controls.push_back(grid);
        return declared;
    }
    // The item chosen after "index" is set to `value`, from 42 before.
    int32_t chosenAfter(std::string_view value) {
        ControlState& grid = *panel.find("SrcGrp");
        grid.selected = 42;
        panel.setProperty(grid, "index", value, studio, 0);
        return grid.selected;
    }
};

TEST(GridNumbers, AreReadAsWholeDecimalNumbersInACText) {
    struct Case {
        std::string_view value;
        int32_t chosen;  // 42: the value is no item, the choice stays
    };
    const Case cases[] = {
        {"7", 7},
        {"0", 0},
        {"100", 100},
        {"  7  ", 7},
        {"+7", 7},
        {"007", 7},
        {" \t7", 7},  // white space before the number, as strtoll() takes it
        {"\t7", 7},
        {"7\t", 42},  // only blanks after the number
        {"7x", 42},
        {"x7", 42},
        {"", 42},
        {"   ", 42},
        {"-", 42},
        {"+", 42},
        {"- 7", 42},
        {"--7", 42},
        {"-1", 42},  // a number, but no item
        {"101", 42},
        {"0x10", 42},
        {std::string_view("7\0junk", 6), 7},  // read to its first NUL byte
        {std::string_view("\0"
                          "7",
                          2),
         42},
        {"9223372036854775807", 42},  // the largest number: no item
        {"9223372036854775808", 42},  // beyond 64 bits
        {"-9223372036854775808", 42},
        {"99999999999999999999999", 42},
        {"18446744073709551623", 42},                       // 2^64 + 7, which must not wrap to 7
        {"-18446744073709551609", 42},                      // -(2^64 - 7), nor this
        {"00000000000000000000000000000000000000012", 12},  // long, yet small
    };
    GridFixture fixture;
    for (const auto& test : cases)
        EXPECT_EQ(fixture.chosenAfter(test.value), test.chosen) << '"' << test.value << '"';
}

}  // namespace
