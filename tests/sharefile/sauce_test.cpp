// The SAUCE record: the fields a gallery and the display read, from records
// as editors write them (blank-padded, NUL-padded, empty) and from bytes
// that only look like one.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "sharefile/sauce.h"
#include "support/sauce_record.h"

namespace {

using test_support::Fields;
using test_support::MakeRecord;
using test_support::RecordFields;

// Every check carries the row's label, because all rows run inside one test and a bare failure
// would not say which record broke.
TEST(Sauce, FieldsAsEditorsWriteThem) {
    struct Case {
        const char* label;
        RecordFields fields;
        std::string title, author, group;
        bool ice, other_font;
        uint16_t columns;
    };
    // After the three texts a row may give data type, width, flags, font name and pad byte. The
    // title row writes 40 letters and gets back 35, the size of the title field. The bitmap row
    // sets the same flag 0x01 as the iCE row but has data type 2, so neither the flag nor the
    // width of 640 counts, and its columns are 0.
    const Case cases[] = {
        {"all filled", Fields("Sunset", "Ansi Artist", "Blocktronics"), "Sunset", "Ansi Artist", "Blocktronics", false,
         false, 80},
        {"empty fields", Fields("", "", ""), "", "", "", false, false, 80},
        {"NUL padding", Fields("Night", "Me", "", 1, 80, 0, "", '\0'), "Night", "Me", "", false, false, 80},
        {"a comma kept as written", Fields("Sun, sea", "A", ""), "Sun, sea", "A", "", false, false, 80},
        {"title fills its field", Fields(std::string(40, 'T'), "", ""), std::string(35, 'T'), "", "", false, false, 80},
        {"iCE flag", Fields("Ice", "", "", 1, 80, 0x01, "IBM VGA"), "Ice", "", "", true, false, 80},
        {"VGA50 is a VGA font", Fields("", "", "", 1, 80, 0, "IBM VGA50"), "", "", "", false, false, 80},
        {"Amiga font", Fields("", "", "", 1, 80, 0, "Amiga Topaz 1"), "", "", "", false, true, 80},
        {"wide art", Fields("", "", "", 1, 132), "", "", "", false, false, 132},
        {"bitmap data: no iCE", Fields("", "", "", 2, 640, 0x01), "", "", "", false, false, 0},
    };
    for (const Case& c : cases) {
        const std::optional<SauceRecord> sauce = ParseSauceRecord(MakeRecord(c.fields));
        // This must stop the test: the checks below dereference the optional, which is undefined
        // when it is empty.
        ASSERT_TRUE(sauce.has_value()) << c.label;
        EXPECT_EQ(sauce->title, c.title) << c.label;
        EXPECT_EQ(sauce->author, c.author) << c.label;
        EXPECT_EQ(sauce->group, c.group) << c.label;
        EXPECT_EQ(sauce->AsksForIceColours(), c.ice) << c.label;
        EXPECT_EQ(sauce->AsksForOtherFont(), c.other_font) << c.label;
        EXPECT_EQ(sauce->Columns(), c.columns) << c.label;
        // No row sets a size, so the 10000 comes from the support helpers' default.
        EXPECT_EQ(sauce->file_size, 10000u) << c.label;
    }
}

TEST(Sauce, FoundOnlyAtTheVeryEnd) {
    const std::string record = MakeRecord(Fields("Title", "", ""));
    const std::string art = "\x1b[1;31mart\r\n";
    EXPECT_TRUE(FindSauceRecord(art + "\x1a" + record).has_value());
    // Neither art nor the Ctrl-Z before the record is required; a record that starts at offset 0
    // is found too.
    EXPECT_TRUE(FindSauceRecord(record).has_value());
    // Anything after the record, or a record cut short, is no record.
    EXPECT_FALSE(FindSauceRecord(art + "\x1a" + record + "\r\n").has_value());
    // Dropping the first byte damages the signature as well as the length.
    EXPECT_FALSE(FindSauceRecord(record.substr(1)).has_value());
    EXPECT_FALSE(FindSauceRecord(art).has_value());
    EXPECT_FALSE(FindSauceRecord("").has_value());
    // Another version is not a record this reader knows.
    std::string other = record;
    // Index 6 is the second version digit, after the five letters of the signature, so version 00
    // becomes 01.
    other[6] = '1';
    EXPECT_FALSE(FindSauceRecord(other).has_value());
}

}  // namespace
