// The export file names and worksheet titles, and the two CSV files of the take-off: quoting,
// numbers, truth values, the parameters' JSON, the estimated sub-component quantities and a write
// that fails part way.
#include "kelvoran/exports/export_files.h"
#include "kelvoran/exports/items_csv.h"

#include "core/quantities/quantity_fixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <limits>
#include <map>

namespace kelvoran {
namespace {

using testing::QuantityProject;

// The time stamp is passed in as text, so the expected names are fixed and do not depend on the
// clock.
TEST(ExportFileNames, ProjectPartAndLengthLimit)
{
    struct Case
    {
        QString project;
        QString scope;
        QString expected;
    };
    // A run of characters a file name cannot hold becomes one underscore: the three after "a" in
    // the fourth case give "a_b". Control characters are replaced too, and a project name that is
    // empty or blank becomes "project". The scope, when there is one, follows the project behind
    // an underscore.
    const std::vector<Case> cases = {
        {QStringLiteral("Site A/B"), {}, QStringLiteral("exported_Site A_B_20260314_091502.xlsx")},
        {QString(), {}, QStringLiteral("exported_project_20260314_091502.xlsx")},
        {QStringLiteral("   "), {}, QStringLiteral("exported_project_20260314_091502.xlsx")},
        {QStringLiteral("a<>:\"b|?*c"), {}, QStringLiteral("exported_a_b_c_20260314_091502.xlsx")},
        {QStringLiteral("x\ty\x01z"), {}, QStringLiteral("exported_x_y_z_20260314_091502.xlsx")},
        {QStringLiteral("Õismäe tee 5/Ärihoone"), QStringLiteral("Korrus 1"),
         QStringLiteral("exported_Õismäe tee 5_Ärihoone_Korrus 1_20260314_091502.xlsx")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(export_file_name(QStringLiteral("exported_"), c.project, c.scope, QStringLiteral("20260314_091502"),
                                   QStringLiteral(".xlsx")),
                  c.expected)
            << c.project.toStdString();

    // A long name of two-byte letters and four-byte characters is cut whole, within 255 bytes.
    const QString longest = QString(200, QChar(0x00e4)) + QString::fromUtf8("😀😀😀😀😀😀😀😀😀😀");
    // The 200 letters alone take 400 bytes, so the cut falls inside the name. The prefix takes 6
    // bytes and the stamp with its extension 20, which leaves at most 229 bytes, or 114 whole
    // letters.
    const QString name = export_file_name(QStringLiteral("items_"), longest, {}, QStringLiteral("20260314_091502"),
                                          QStringLiteral(".csv"));
    EXPECT_LE(name.toUtf8().size(), 255);
    // The lower bound keeps the cut from throwing away much more of the name than the limit asks
    // for.
    EXPECT_GT(name.toUtf8().size(), 240);
    EXPECT_TRUE(name.startsWith(QStringLiteral("items_ää")));
    EXPECT_TRUE(name.endsWith(QStringLiteral("_20260314_091502.csv")));
    // A character cut in half would turn into a replacement character on the way through UTF-8,
    // and the two strings would differ.
    EXPECT_EQ(QString::fromUtf8(name.toUtf8()), name) << "no broken character";
    // Month, day, hour, minute and second are padded to two digits, so names sort by time.
    EXPECT_EQ(export_time_stamp(QDateTime(QDate(2026, 3, 4), QTime(9, 5, 2))), QStringLiteral("20260304_090502"));
}

TEST(SafeSheetTitle, CleansCutsAndNumbersTakenTitlesIgnoringCase)
{
    // The list grows with each call and decides the numbers given out, so the calls below depend
    // on their order.
    QStringList used;
    EXPECT_EQ(_safe_sheet_title(QStringLiteral("Phase A/B"), used), QStringLiteral("Phase A_B"));
    EXPECT_EQ(_safe_sheet_title(QStringLiteral("Phase A/B"), used), QStringLiteral("Phase A_B-2"));
    EXPECT_EQ(_safe_sheet_title(QStringLiteral("Phase A/B"), used), QStringLiteral("Phase A_B-3"));
    // The title keeps its own letter case but is compared without it, so it meets the three titles
    // before it and becomes number 4.
    EXPECT_EQ(_safe_sheet_title(QStringLiteral("PHASE a_b"), used), QStringLiteral("PHASE a_b-4"));
    EXPECT_EQ(_safe_sheet_title(QStringLiteral("   "), used), QStringLiteral("Sheet"));
    EXPECT_EQ(_safe_sheet_title(QString(), used), QStringLiteral("Sheet-2"));
    // Here each forbidden character gets an underscore of its own, unlike in file names: the five
    // between x and y give five.
    EXPECT_EQ(_safe_sheet_title(QStringLiteral("[x]:*?\\y"), used), QStringLiteral("_x_____y"));

    const QString forty = QString(40, QLatin1Char('w'));
    EXPECT_EQ(_safe_sheet_title(forty, used), QString(31, QLatin1Char('w')));
    // The number has to fit within the 31 characters as well, so the title is cut to 29 to make
    // room for "-2".
    EXPECT_EQ(_safe_sheet_title(forty, used), QString(29, QLatin1Char('w')) + QStringLiteral("-2"));

    // Characters, not bytes: 31 letters with diacritics stay whole.
    const QString letters = QString(35, QChar(0x00f5));
    EXPECT_EQ(_safe_sheet_title(letters, used), QString(31, QChar(0x00f5)));
    // Ten titles were asked for and each one given out was added to the list, the numbered ones
    // included.
    EXPECT_EQ(used.size(), 10);
}

TEST(ItemsCsvFields, QuotingNumbersAndFormulaGuard)
{
    // A comma, a quote or a line break puts the field in quotes, and a quote inside is doubled.
    // Letters outside ASCII need no quoting.
    const std::vector<std::pair<QString, QString>> fields = {
        {QStringLiteral("plain"), QStringLiteral("plain")},
        {QStringLiteral("Wall, 200 mm"), QStringLiteral("\"Wall, 200 mm\"")},
        {QStringLiteral("say \"hi\""), QStringLiteral("\"say \"\"hi\"\"\"")},
        {QStringLiteral("two\nlines"), QStringLiteral("\"two\nlines\"")},
        {QStringLiteral("Õismäe"), QStringLiteral("Õismäe")},
    };
    for (const auto& [in, out] : fields)
        EXPECT_EQ(csv_field(in), out) << in.toStdString();

    // A spreadsheet may run a text that starts like a formula, so an apostrophe goes in front of a
    // leading =, +, -, @, tab or carriage return. The same sign further in, as in "a=1", changes
    // nothing, and an empty text stays empty.
    const std::vector<std::pair<QString, QString>> guarded = {
        {QStringLiteral("=1+1"), QStringLiteral("'=1+1")},     {QStringLiteral("+A1"), QStringLiteral("'+A1")},
        {QStringLiteral("-2+3"), QStringLiteral("'-2+3")},     {QStringLiteral("@SUM(A1)"), QStringLiteral("'@SUM(A1)")},
        {QStringLiteral("\tx"), QStringLiteral("'\tx")},        {QStringLiteral("\rx"), QStringLiteral("'\rx")},
        {QStringLiteral("a=1"), QStringLiteral("a=1")},        {QString(), QString()},
    };
    for (const auto& [in, out] : guarded)
        EXPECT_EQ(csv_text_field(in), out) << in.toStdString();

    // Whole numbers keep one decimal, minus zero loses its sign and NaN gives an empty field.
    // Numbers do not get the apostrophe of the text fields, so -3.25 stays a number.
    const std::vector<std::pair<double, QString>> numbers = {
        {0.0, QStringLiteral("0.0")},       {-0.0, QStringLiteral("0.0")},   {12.0, QStringLiteral("12.0")},
        {0.1, QStringLiteral("0.1")},       {2.5, QStringLiteral("2.5")},    {-3.25, QStringLiteral("-3.25")},
        {1234.5678, QStringLiteral("1234.5678")},
        {std::numeric_limits<double>::quiet_NaN(), QString()},
    };
    for (const auto& [in, out] : numbers)
        EXPECT_EQ(csv_number(in), out) << in;
}

TEST(ItemsCsvFields, QuantityBasisByType)
{
    // The net flag changes the answer for "Wall" alone among these types; "Facade" has it set and
    // still falls back to "value" as a type without a basis of its own. The last case shows that
    // letter case is ignored.
    const std::vector<std::tuple<QString, bool, QString>> cases = {
        {QStringLiteral("Linear"), false, QStringLiteral("length")},  {QStringLiteral("Area"), false, QStringLiteral("area")},
        {QStringLiteral("Roof"), false, QStringLiteral("area")},      {QStringLiteral("Cutout"), false, QStringLiteral("area")},
        {QStringLiteral("Wall"), true, QStringLiteral("area (net)")}, {QStringLiteral("Wall"), false, QStringLiteral("area (gross)")},
        {QStringLiteral("Volume"), false, QStringLiteral("volume")},  {QStringLiteral("Count"), false, QStringLiteral("count")},
        {QStringLiteral("Facade"), true, QStringLiteral("value")},    {QStringLiteral("linear"), false, QStringLiteral("length")},
    };
    for (const auto& [type, net, basis] : cases) {
        Item item;
        item.typ = type;
        item.wall_use_net = net;
        EXPECT_EQ(_measurement_kind_for_item(item), basis) << type.toStdString();
    }
}

TEST(ItemsCsv, FootprintsComeOffOnceAndTheLayerHeightScales)
{
    MeasurementContext context;
    context.wall_area = 20.0;
    context.wall_area_gross = 20.0;
    context.wall_area_net = 16.0;
    context.masonry_fp = 2.0;
    context.lightwall_fp = 1.0;
    context.item_type = QStringLiteral("Area");
    struct Case
    {
        const char* mode;
        bool net;
        double height;
        double expected;
    };
    // "all" takes off both footprints, 20 - 2 - 1 = 17, and "masonry" just the first, 20 - 2 = 18.
    // Net starts from 16, so "all" gives 13. The layer's height is divided by the wall's 2.4 after
    // the footprints are off: 17 * 1.2 / 2.4 = 8.5. A height of 3.0 would give more than the face,
    // so the factor stops at 1.
    const std::vector<Case> cases = {
        {"all", false, 0.0, 17.0},   {"masonry", false, 0.0, 18.0}, {"none", false, 0.0, 20.0},
        {"none", true, 0.0, 16.0},   {"all", true, 0.0, 13.0},      {"none", false, 1.2, 10.0},
        {"none", false, 3.0, 20.0},  {"all", false, 1.2, 8.5},
    };
    const QuantityCalculator calculator;
    for (const Case& c : cases) {
        SubComponent sub;
        sub.calculation_method = QStringLiteral("area");
        sub.footprint_mode = QString::fromLatin1(c.mode);
        sub.use_net_area = c.net;
        // A height of 0 in the table stands for a layer without the parameter, so it is left out
        // rather than passed as zero.
        if (c.height > 0.0)
            sub.parameters[QStringLiteral("height")] = c.height;
        EXPECT_DOUBLE_EQ(_subcomponent_qty_on_context(calculator, sub, context, 2.4), c.expected)
            << c.mode << " net " << c.net << " height " << c.height;
    }
}

// A CSV text read back by the rules it was written with (quoted fields, CR LF lines).
std::vector<QStringList> read_csv(const QByteArray& bytes)
{
    const QString text = QString::fromUtf8(bytes);
    std::vector<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            // The doubled quote has to be looked for before the closing one. Otherwise the field
            // would end at the first quote inside "say ""hi""".
            if (c == QLatin1Char('"') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"')) {
                field += c;
                ++i;
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            row.append(field);
            field.clear();
        } else if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n')) {
            // A line ends only where CR and LF stand together. Either one alone is kept as part of
            // the field, and inside quotes so is the pair.
            row.append(field);
            field.clear();
            rows.push_back(row);
            row.clear();
            ++i;
        } else {
            field += c;
        }
    }
    // Text after the last line end would still be waiting in field or row and would be missing
    // from the result, so it is reported here.
    EXPECT_TRUE(field.isEmpty() && row.isEmpty()) << "the last line ends in CR LF";
    return rows;
}

// Pairs one data row with the header row, so the checks can name a column instead of its position.
// A row of another width is reported, and the loop stops at the shorter of the two.
std::map<QString, QString> by_header(const std::vector<QStringList>& rows, std::size_t at)
{
    std::map<QString, QString> out;
    EXPECT_EQ(rows.at(at).size(), rows.front().size());
    for (qsizetype i = 0; i < rows.front().size() && i < rows.at(at).size(); ++i)
        out[rows.front().at(i)] = rows.at(at).at(i);
    return out;
}

// A take-off with a wall that has a window, a count of seven and an area item with nothing
// measured. The constructor adds them in this order, which fixes the row numbers and item IDs that
// the test reads.
struct CsvProject
{
    QuantityProject p;
    int wall = 0;
    int count = 0;
    int empty = 0;

    CsvProject()
    {
        wall = p.item(QStringLiteral("Wall"), QStringLiteral("Wall, 200 mm"));
        Item& w = p.item_at(wall);
        w.height = 2.4;
        w.thickness = 0.2;
        w.wall_use_net = true;
        w.unit_price = 10.0;
        // The code starts like a formula, so the test can see that the apostrophe reaches the
        // finished file.
        w.evs_code = QStringLiteral("=1+1");
        // The first layer takes the net area and the others the gross one. The heights lie below
        // and above the wall's 2.4, and the last layer leaves out its unit and footprint mode to
        // bring out the defaults.
        w.subcomponents = {
            Json::object({{"name", "Plaster"}, {"unit", "m2"}, {"calculation_method", "area"},
                          {"footprint_mode", "none"}, {"use_net_area", true}}),
            Json::object({{"name", "Skirting zone"}, {"unit", "m2"}, {"calculation_method", "area"},
                          {"footprint_mode", "none"}, {"parameters", {{"height", 1.2}}}}),
            Json::object({{"name", "Tall"}, {"unit", "m2"}, {"calculation_method", "area"},
                          {"footprint_mode", "none"}, {"parameters", {{"height", 3.0}}}}),
            Json::object({{"name", "Waste"}, {"calculation_method", "area"},
                          {"parameters", {{"height", 2.5}, {"waste", 5}, {"note", "Õ"}}},
                          {"formula", "A*2"}, {"bundle_name", "Kit"}}),
        };
        // The value matches the drawing: 5 * 2.4 - 1.2 * 2.1 = 12 - 2.52 = 9.48. The layers reach
        // the same figure from the geometry.
        const int wid = p.add(wall, QStringLiteral("Wall"), {{0, 0}, {500, 0}}, 9.48).id;
        p.opening({250, 0}, 1.2, 2.1, wid);

        count = p.item(QStringLiteral("Count"), QStringLiteral("Socket"));
        p.item_at(count).unit = QStringLiteral("pcs");
        p.item_at(count).unit_price = 2.5;
        p.item_at(count).subcomponents = {
            Json::object({{"name", "Box"}, {"unit", "pcs"}, {"calculation_method", "count"}})};
        for (int i = 0; i < 7; ++i)
            p.add(count, QStringLiteral("Count"), {{100.0 * i, 300}}, 1.0);

        empty = p.item(QStringLiteral("Area"), QStringLiteral("Unused"));
        p.item_at(empty).unit_price = 4.0;
        p.item_at(empty).subcomponents = {Json::object({{"name", "Screed"}, {"calculation_method", "area"}})};
    }
};

TEST(ItemsCsv, BothFilesFromATakeOff)
{
    CsvProject fx;
    QuantityCache cache;
    const QuantityEngine engine(fx.p.state, cache);
    const CodeSystemState codes;
    const ItemsCsvTexts texts = build_items_csv(engine, codes, QStringLiteral("metric"));
    // The text starts with the header itself, without a byte order mark.
    EXPECT_FALSE(texts.items.startsWith("\xEF\xBB\xBF"));

    const std::vector<QStringList> items = read_csv(texts.items);
    // The window brings an item of its own, which lands between the wall and the socket. Item IDs
    // count from 0, so the last of the four items has ID 3.
    ASSERT_EQ(items.size(), 5u); // header, wall, window, socket, unused
    EXPECT_EQ(items.front().size(), 20);
    EXPECT_EQ(items.front().at(0), QStringLiteral("Item ID"));
    EXPECT_EQ(items.front().at(19), QStringLiteral("Pitch (deg)"));

    // The map is left mutable because operator[] adds an empty text for an unknown header, so a
    // misspelt column shows up as a failed comparison.
    auto wall = by_header(items, 1);
    EXPECT_EQ(wall["Item ID"], QStringLiteral("0"));
    EXPECT_EQ(wall["Name"], QStringLiteral("Wall, 200 mm"));
    EXPECT_EQ(wall["Code"], QStringLiteral("'=1+1"));
    EXPECT_EQ(wall["Quantity"], QStringLiteral("9.48"));
    EXPECT_EQ(wall["Quantity basis"], QStringLiteral("area (net)"));
    EXPECT_EQ(wall["Unit price"], QStringLiteral("10.0"));
    EXPECT_EQ(wall["Total"], QStringLiteral("94.8"));
    EXPECT_EQ(wall["Use net openings"], QStringLiteral("True"));
    EXPECT_EQ(wall["Include reveals from openings"], QStringLiteral("False"));
    EXPECT_EQ(wall["Height"], QStringLiteral("2.4"));
    EXPECT_EQ(wall["Thickness"], QStringLiteral("0.2"));
    EXPECT_EQ(wall["Depth"], QStringLiteral("0.0"));

    auto socket = by_header(items, 3);
    EXPECT_EQ(socket["Quantity"], QStringLiteral("7.0"));
    EXPECT_EQ(socket["Total"], QStringLiteral("17.5"));
    EXPECT_EQ(socket["Quantity basis"], QStringLiteral("count"));

    // An item without measurements still gets its line, with zeros rather than empty fields.
    auto unused = by_header(items, 4);
    EXPECT_EQ(unused["Item ID"], QStringLiteral("3"));
    EXPECT_EQ(unused["Quantity"], QStringLiteral("0.0"));
    EXPECT_EQ(unused["Total"], QStringLiteral("0.0"));

    const std::vector<QStringList> subs = read_csv(texts.sublayers);
    // The header, four layers of the wall, one of the socket and one of the unused item. The
    // window has none and adds no line.
    ASSERT_EQ(subs.size(), 1u + 4u + 1u + 1u);
    EXPECT_EQ(subs.front().size(), 18);
    auto plaster = by_header(subs, 1);
    EXPECT_EQ(plaster["Parent item ID"], QStringLiteral("0"));
    EXPECT_EQ(plaster["Parent quantity"], QStringLiteral("9.48"));
    EXPECT_EQ(plaster["Quantity basis"], QStringLiteral("area (net)"));
    EXPECT_EQ(plaster["Use net area"], QStringLiteral("True"));
    EXPECT_EQ(plaster["Footprint mode"], QStringLiteral("none"));
    EXPECT_EQ(plaster["Calculation parameters"], QStringLiteral("{}"));
    // 5 m by 2.4 m less the 1.2 m by 2.1 m window.
    EXPECT_EQ(plaster["Estimated quantity"], QStringLiteral("9.48"));

    auto skirting = by_header(subs, 2);
    EXPECT_EQ(skirting["Use net area"], QStringLiteral("False"));
    EXPECT_EQ(skirting["Estimated quantity"], QStringLiteral("6.0")) << "half of the 12 m2 gross face";
    EXPECT_EQ(by_header(subs, 3)["Estimated quantity"], QStringLiteral("12.0")) << "a taller layer keeps the face";

    auto waste = by_header(subs, 4);
    // The parameters keep the order they were given in, 5 stays a whole number and the letter is
    // written as it is, not as an escape. The quotes are those of the JSON after the CSV quoting
    // has been read off.
    EXPECT_EQ(waste["Calculation parameters"], QStringLiteral("{\"height\": 2.5, \"waste\": 5, \"note\": \"Õ\"}"));
    EXPECT_EQ(waste["Custom formula"], QStringLiteral("A*2"));
    // The layer names no footprint mode, so the column shows the default that the calculation
    // uses.
    EXPECT_EQ(waste["Footprint mode"], QStringLiteral("all"));
    EXPECT_EQ(waste["Bundle name"], QStringLiteral("Kit"));

    auto box = by_header(subs, 5);
    EXPECT_EQ(box["Parent quantity"], QStringLiteral("7.0"));
    EXPECT_EQ(box["Estimated quantity"], QStringLiteral("7.0")) << "one computation with the count of 7";

    auto screed = by_header(subs, 6);
    EXPECT_EQ(screed["Parent item ID"], QStringLiteral("3"));
    EXPECT_EQ(screed["Estimated quantity"], QStringLiteral("0.0"));
}

TEST(ItemsCsv, PairWrittenWholeOrNotAtAll)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const ItemsCsvTexts texts{QByteArrayLiteral("a\r\n"), QByteArrayLiteral("b\r\n")};

    // The folder does not exist yet, so the call has to create it before it writes.
    const ItemsCsvFiles files = write_items_csv_pair(dir.filePath(QStringLiteral("exports")),
                                                     QStringLiteral("Õismäe tee 5/Ärihoone"),
                                                     QStringLiteral("20260314_091502"), texts);
    EXPECT_EQ(QFileInfo(files.items_file).fileName(), QStringLiteral("items_Õismäe tee 5_Ärihoone_20260314_091502.csv"));
    EXPECT_EQ(QFileInfo(files.sublayers_file).fileName(),
              QStringLiteral("sublayers_Õismäe tee 5_Ärihoone_20260314_091502.csv"));
    QFile items(files.items_file);
    ASSERT_TRUE(items.open(QIODevice::ReadOnly));
    EXPECT_EQ(items.readAll(), texts.items);

    // A file where the folder goes.
    QFile blocker(dir.filePath(QStringLiteral("blocked")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_THROW(write_items_csv_pair(blocker.fileName(), {}, QStringLiteral("20260314_091502"), texts),
                 std::runtime_error);

    // A folder where the second file goes: the items file is complete, nothing half written.
    const QString folder = dir.filePath(QStringLiteral("second"));
    // A folder under the very name of the second file lets the first write succeed and the second
    // fail. The empty project name gives "project", so the path can be written out beforehand.
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/sublayers_project_20260314_091502.csv")));
    EXPECT_THROW(write_items_csv_pair(folder, {}, QStringLiteral("20260314_091502"), texts), std::runtime_error);
    QFile first(folder + QStringLiteral("/items_project_20260314_091502.csv"));
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    EXPECT_EQ(first.readAll(), texts.items);
    // Just files are listed, so the blocking folder does not count, while a leftover temporary
    // file would.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 1);
}

} // namespace
} // namespace kelvoran
