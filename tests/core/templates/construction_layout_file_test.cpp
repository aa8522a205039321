/*
 * Checks how saved window sizes and saved calculation formulas are read from and written to the
 * layout file. Reading is tolerant: bad sizes give defaults and bad formulas are skipped. Writing
 * changes only its own keys in the construction section, keeps the rest of the file, and first
 * saves the bytes of a file it could not read.
 */
#include "kelvoran/templates/construction_layout_file.h"

#include "kelvoran/base/unreadable_file.h"
#include "kelvoran/templates/construction_book.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <QFileInfo>

namespace kelvoran {
namespace {

using kelvoran::testing::TempHome;

TEST(FitSplitterSizes, ScalesIntoTheRoomKeepingMinimums)
{
    struct Case
    {
        const char* saved;
        int available;
        std::vector<int> expected;
    };
    const std::vector<int> minimums{220, 260};
    const std::vector<int> fallback{360, 760};
    // Sizes scale in proportion, so 300 and 700 in a room of 2000 become 600 and 1400. Minimums
    // win over the room: at 400 the result is 220 and 260, 480 in total. A size below its minimum
    // is raised and the other takes the rest, as with -50 giving 220 and 780. Numeric text is
    // accepted and 700.9 loses its fraction, but a boolean, a wrong count, a zero total, an
    // extreme number or no room gives the fallback.
    const Case cases[] = {
        {"[300, 700]", 1000, {300, 700}},
        {"[300, 700]", 2000, {600, 1400}},
        {"[100, 100]", 400, {220, 260}},
        {"[300, 700, 5]", 1000, fallback},
        {"[0, 0]", 1000, fallback},
        {"[300, \"abc\"]", 1000, fallback},
        {"[300, 700]", 0, fallback},
        {"[-50, 700]", 1000, {220, 780}},
        {"[1e300, 700]", 1000, fallback},
        {"[\"300\", 700.9]", 1000, {300, 700}},
        {"[true, 700]", 1000, fallback},
        {"{\"a\": 1}", 1000, fallback},
        {"[1000000, 1000000]", 1000, {500, 500}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(_fit_splitter_sizes(parse_json(c.saved), c.available, minimums, fallback), c.expected)
            << c.saved;
}

TEST(ConstructionLayoutFile, ColumnWidthsFallBackAndAreBounded)
{
    // Eleven widths for twelve columns: a list of the wrong length is refused as a whole, without
    // padding the missing column.
    Json eleven = Json::object({{"sublayer_column_widths", Json::array()}});
    for (int i = 0; i < 11; ++i)
        eleven["sublayer_column_widths"].push_back(100);
    std::vector<int> defaults;
    for (int column = 0; column < 12; ++column)
        defaults.push_back(construction_sublayer_default_width(column));
    EXPECT_EQ(restored_sublayer_column_widths(eleven, 12), defaults);
    const Json saved =
        parse_json(R"({"sublayer_column_widths": [10, "x", 99999999, 150, -3, 80, 80, 80, 80, 80, 80, 80]})");
    // With the right length, each entry is judged alone. 10 and -3 are raised to 40, the text
    // gives 300, the huge number gives 58 without being capped at some upper limit, and 150 stays.
    const std::vector<int> widths = restored_sublayer_column_widths(saved, 12);
    EXPECT_EQ(widths[0], 40);
    EXPECT_EQ(widths[1], 300);
    EXPECT_EQ(widths[2], 58);
    EXPECT_EQ(widths[3], 150);
    EXPECT_EQ(widths[4], 40);
}

TEST(ConstructionLayoutFile, SavedMethodsKeepOnlyNamedFormulas)
{
    TempHome home;
    const QString path = home.home_file("Documents/Morvalen/ui_layout.json");
    // No file yet means no saved methods, not an error.
    EXPECT_TRUE(_saved_calc_methods(path).empty());
    // Three of the six entries stay. The empty name, the blank formula and the plain text are
    // dropped, the name is trimmed, the number 3 becomes the formula "3", and a missing unit
    // becomes empty text.
    TempHome::write_text(path, R"({"construction": {"saved_calc_methods": [
        {"name": " Studs ", "formula": "length / 0.6", "unit": "tk"},
        {"name": "", "formula": "area"}, {"name": "No formula", "formula": "  "},
        {"name": "Number", "formula": 3}, "junk", {"name": "No unit", "formula": "area * 2"}
    ]}})");
    const auto methods = _saved_calc_methods(path);
    ASSERT_EQ(methods.size(), 3u);
    EXPECT_EQ(methods[0], (SavedCalcMethod{"Studs", "length / 0.6", "tk"}));
    EXPECT_EQ(methods[1], (SavedCalcMethod{"Number", "3", ""}));
    EXPECT_EQ(methods[2].unit, "");
    // An object in place of the list is not read as a single method.
    TempHome::write_text(path, R"({"construction": {"saved_calc_methods": {"name": "x", "formula": "y"}}})");
    EXPECT_TRUE(_saved_calc_methods(path).empty());
}

TEST(ConstructionLayoutFile, WritesKeepOtherSectionsAndKeys)
{
    TempHome home;
    const QString path = home.home_file("Documents/Morvalen/ui_layout.json");
    TempHome::write_text(path, R"({"budget": {"w": [1]}, "construction": {"saved_calc_methods":
        [{"name": "Studs", "formula": "length / 0.6", "unit": "tk"}], "other": 1}})");
    // Only the splitter sizes are set. The write has to read the file first and change that one
    // key, or the budget section, the saved methods and the other key would be lost.
    ConstructionLayoutSizes sizes;
    sizes.main_splitter_sizes = std::vector<int>{300, 700};
    EXPECT_TRUE(write_construction_layout_sizes(path, sizes));
    const Json written = read_json_file(path);
    EXPECT_EQ(written["budget"]["w"], Json::array({1}));
    EXPECT_EQ(written["construction"]["other"], 1);
    EXPECT_EQ(written["construction"]["main_splitter_sizes"], Json::array({300, 700}));
    EXPECT_EQ(_saved_calc_methods(path).size(), 1u);

    // A section that is no object is replaced by one.
    TempHome::write_text(path, R"({"construction": [1, 2]})");
    EXPECT_TRUE(_write_saved_calc_methods(path, {{"A", "area", ""}}));
    EXPECT_EQ(_saved_calc_methods(path).size(), 1u);
}

// A layout file that cannot be read keeps its bytes before the first write, so the saved methods in
// it can still be recovered; the write itself goes through a temporary file.
TEST(ConstructionLayoutFile, UnreadableFileIsKeptBeforeTheFirstWrite)
{
    TempHome home;
    const QString path = home.home_file("Documents/Morvalen/ui_layout.json");
    const QByteArray torn = R"({"construction": {"saved_calc_methods": [{"name": "Studs", "formu)";
    TempHome::write_text(path, torn);
    // The flag separates a damaged file from an empty or missing one, since the data is empty here
    // too.
    const UiLayoutRead read = read_ui_layout(path);
    EXPECT_TRUE(read.unreadable);
    EXPECT_TRUE(read.data.empty());
    ConstructionLayoutSizes sizes;
    sizes.sublayer_column_widths = std::vector<int>(12, 90);
    EXPECT_TRUE(write_construction_layout_sizes(path, sizes));
    // The backup has to hold the exact bytes, because after the write the original path contains
    // only the new layout.
    EXPECT_EQ(TempHome::read_all(unreadable_backup_path(path)), torn);
    EXPECT_FALSE(read_ui_layout(path).unreadable);
    // Later writes over the now readable file leave the backup as it was.
    EXPECT_TRUE(write_construction_layout_sizes(path, sizes));
    EXPECT_EQ(TempHome::read_all(unreadable_backup_path(path)), torn);
    // A second backup would appear only if a later write again found the file unreadable.
    EXPECT_FALSE(QFileInfo::exists(unreadable_backup_path(path) + "1"));
}

} // namespace
} // namespace kelvoran
