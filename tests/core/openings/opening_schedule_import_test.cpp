// Schedule rows made into opening items: the review's cells, the opening templates offered, the item
// each row finds or makes, the template it applies and the openings already measured that follow.

#include "kelvoran/openings/opening_schedule_import.h"

#include "kelvoran/items/item_visuals.h"
#include "kelvoran/project/project_state.h"

#include <gtest/gtest.h>

namespace kelvoran {
namespace {

const QString kPdf = QStringLiteral("embedded://plan.pdf#0123456789ab");

// The defaults make a line that is taken, so a case spells out just the cells it is about. The
// default name must stay non-empty, because a line with a blank name is left out.
ScheduleReviewLine line(const char* code, const char* qty, const char* width, const char* height,
                        const char* name = "A-1 - Aken 1200x1500", bool import = true)
{
    ScheduleReviewLine l;
    l.import = import;
    l.code = QString::fromUtf8(code);
    l.kind = QStringLiteral("window");
    l.qty_text = QString::fromUtf8(qty);
    l.width_text = QString::fromUtf8(width);
    l.height_text = QString::fromUtf8(height);
    l.name = QString::fromUtf8(name);
    l.description = QStringLiteral("PVC");
    l.source = QStringLiteral("s.pdf p.1");
    return l;
}

TEST(OpeningScheduleReview, CellsAreReadOrRefused)
{
    struct Case
    {
        const char* name;
        std::vector<ScheduleReviewLine> lines;
        // qty, width, height of each row taken
        std::vector<std::tuple<int, double, double>> rows;
        // Counted from 1 over the lines as given, so a blank quantity in the second line gives 2.
        // The good first line does not survive it: a refused cell leaves rows empty as well.
        // nullopt means that no cell was refused, even where lines were left out.
        std::optional<int> invalid_line;
    };
    // Two outcomes are kept apart. A number that gives nothing to build, such as quantity -3 or
    // width 0, drops its line quietly, as does a blank code or name. A cell that cannot be read,
    // or is too large or infinite, refuses the review with its line number. Quantity 2.7 is cut to
    // 2, not rounded to 3. A comma is a decimal sign in sizes, so 0,9 is 0.9, but in a quantity it
    // is refused.
    const std::vector<Case> cases = {
        {"plain", {line("A-1", "2", "1.200", "1.500")}, {{2, 1.2, 1.5}}, std::nullopt},
        {"whole part of the quantity", {line("A-1", "2.7", "1.2", "1.5")}, {{2, 1.2, 1.5}}, std::nullopt},
        {"decimal comma in sizes", {line("A-1", "1", "0,9", " 2,1 ")}, {{1, 0.9, 2.1}}, std::nullopt},
        {"negative quantity left out", {line("A-1", "-3", "1.2", "1.5")}, {}, std::nullopt},
        {"zero width left out", {line("A-1", "1", "0", "1.5")}, {}, std::nullopt},
        {"negative height left out", {line("A-1", "1", "1.2", "-1")}, {}, std::nullopt},
        {"empty code left out", {line("  ", "1", "1.2", "1.5")}, {}, std::nullopt},
        {"empty name left out", {line("A-1", "1", "1.2", "1.5", " ")}, {}, std::nullopt},
        {"unchecked line not read",
         {line("A-1", "x", "y", "z", "n", false), line("A-2", "1", "1", "1")},
         {{1, 1.0, 1.0}},
         std::nullopt},
        {"blank quantity", {line("A-1", "1", "1.2", "1.5"), line("A-2", "", "1.2", "1.5")}, {}, 2},
        {"blank width", {line("A-1", "1", " ", "1.5")}, {}, 1},
        {"comma in the quantity", {line("A-1", "0,9", "1.2", "1.5")}, {}, 1},
        {"huge quantity", {line("A-1", "1e30", "1.2", "1.5")}, {}, 1},
        {"huge width", {line("A-1", "1", "1e30", "1.5")}, {}, 1},
        {"not finite", {line("A-1", "1", "inf", "1.5")}, {}, 1},
        {"text", {line("A-1", "two", "1.2", "1.5")}, {}, 1},
    };
    for (const Case& c : cases) {
        const ScheduleReviewResult result = schedule_rows_from_review(c.lines);
        EXPECT_EQ(result.invalid_line, c.invalid_line) << c.name;
        ASSERT_EQ(result.rows.size(), c.rows.size()) << c.name;
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            EXPECT_EQ(result.rows[i].qty, std::get<0>(c.rows[i])) << c.name;
            EXPECT_DOUBLE_EQ(result.rows[i].width_m, std::get<1>(c.rows[i])) << c.name;
            EXPECT_DOUBLE_EQ(result.rows[i].height_m, std::get<2>(c.rows[i])) << c.name;
            EXPECT_EQ(result.rows[i].description, QStringLiteral("PVC")) << c.name;
        }
    }
}

// Sizes go from millimetres to metres and then to text with three decimals: 900 becomes 0.9 and is
// shown as 0.900. Three decimals keep whole millimetres, so reading the lines back loses nothing
// of the size.
TEST(OpeningScheduleReview, LinesShowTheParsedRows)
{
    OpeningSpecRow row = _make_row(QStringLiteral("s.pdf"), 0, QStringLiteral("U-1"), 3, 900, 2100, "Oak");
    const std::vector<ScheduleReviewLine> lines = schedule_review_lines({row});
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_EQ(lines[0].width_text, QStringLiteral("0.900"));
    EXPECT_EQ(lines[0].height_text, QStringLiteral("2.100"));
    EXPECT_EQ(lines[0].qty_text, QStringLiteral("3"));
    EXPECT_EQ(lines[0].kind, QStringLiteral("door"));
    // Read back unchanged, they give the row again.
    const ScheduleReviewResult back = schedule_rows_from_review(lines);
    ASSERT_EQ(back.rows.size(), 1U);
    EXPECT_EQ(back.rows[0].name, row.name);
    EXPECT_EQ(back.rows[0].kind, row.kind);
    EXPECT_DOUBLE_EQ(back.rows[0].width_m, 0.9);
}

// A label is put together from code, name, type in brackets and number of subcomponents, and
// missing parts are left out: standard_code 52, name W and tool window give 52 - W [window]. A
// nameless payload is called Template. The non-text type 5 is shown as Opening although the
// payload is no opening template, so the label does not stand in for the check.
TEST(OpeningScheduleTemplates, OpeningTemplatesAndTheirLabels)
{
    struct Case
    {
        const char* json;
        bool opening;
        const char* label;
    };
    // An opening template shows itself here by its type or tool, by a default kind or kind, or by
    // a subcomponent whose calculation names a door, window or opening, under calc or
    // calculation_method. The two payloads named S differ in type and in spelling: window_sill
    // under Area is refused, windowsill under Wall is accepted.
    const std::vector<Case> cases = {
        {R"({"name": "Door set", "type": "Door"})", true, "Door set [Door]"},
        {R"({"name": "W", "tool": "window", "standard_code": "52"})", true, "52 - W [window]"},
        {R"({"name": "Hatch", "type": "Count", "opening_default_kind": "Door"})", true, "Hatch [Opening]"},
        {R"({"name": "K", "type": "Count", "kind": "window", "evs_code": "5210"})", true,
         "5210 - K [Opening]"},
        {R"({"type": "Count", "subcomponents": [{"calc": "Door Leaf"}]})", true,
         "Template [Opening] (1 sub)"},
        {R"({"name": "S", "type": "Area", "subcomponents": [{"calculation_method": "window_sill"}, {}]})",
         false, "S [Area] (2 sub)"},
        {R"({"name": "S", "type": "Wall", "subcomponents": [{"calculation_method": "windowsill"}, {}]})",
         true, "S [Wall] (2 sub)"},
        {R"({"name": "R", "type": "Count", "subcomponents": [{"calculation_method": "opening_area"}]})", true,
         "R [Opening] (1 sub)"},
        {R"({"name": "Floor", "type": "Area", "evs_class": "31"})", false, "31 - Floor [Area]"},
        {R"({"name": "Nothing", "type": 5})", false, "Nothing [Opening]"},
    };
    JsonList library;
    for (const Case& c : cases) {
        const Json payload = parse_json(c.json);
        EXPECT_EQ(_is_opening_template(payload), c.opening) << c.json;
        EXPECT_EQ(opening_template_label(payload), QString::fromUtf8(c.label)) << c.json;
        library.push_back(payload);
    }
    // A library entry that is no JSON object has to be passed over. Seven of the ten payloads are
    // opening templates, and the expected list holds those seven labels and nothing for this
    // string.
    library.push_back(Json("not a map"));
    const auto options = _template_options(library);
    QStringList labels;
    for (const auto& option : options)
        labels << option.first;
    // The options come sorted by label, not in library order. 52 stands before 5210 because the
    // blank after 52 sorts before the digit 1.
    EXPECT_EQ(labels,
              (QStringList{"52 - W [window]", "5210 - K [Opening]", "Door set [Door]", "Hatch [Opening]",
                           "R [Opening] (1 sub)", "S [Wall] (2 sub)", "Template [Opening] (1 sub)"}));
}

Item item_named(const QString& name, const QString& typ)
{
    Item item;
    item.name = name;
    item.typ = typ;
    item.unit = typ == QLatin1String("Count") ? QStringLiteral("pcs") : QStringLiteral("m2");
    return item;
}

Measurement measured(int id, int item_idx, const QString& typ, PointList points, double value)
{
    Measurement m;
    m.id = id;
    m.item_idx = item_idx;
    m.pdf_path = kPdf;
    m.typ = typ;
    m.points = std::move(points);
    m.value = value;
    return m;
}

// Sizes are whole millimetres. _make_row derives kind and name from the code and the description,
// so A-1 gives a window and U-1 a door, and page index 0 makes the source schedule.pdf p.1.
OpeningSpecRow row_of(const char* code, int qty, int w, int h, const char* description = "")
{
    return _make_row(QStringLiteral("/s/schedule.pdf"), 0, QString::fromUtf8(code), qty, w, h,
                     QString::fromUtf8(description));
}

// prefill is left unset, so an import with these services has to work without it. The code service
// appends a fixed number, which makes the result predictable: class 52 gives 520000001.
ScheduleImportServices services()
{
    ScheduleImportServices s;
    s.count_unit = QStringLiteral("pcs");
    s.assign_item_code = [](const QString& cls) { return cls + QStringLiteral("0000001"); };
    return s;
}

TEST(OpeningScheduleImport, ANameAloneTakesOverOnlyACountItem)
{
    ProjectState state;
    const OpeningSpecRow window = row_of("A-1", 2, 1200, 1500);
    const OpeningSpecRow door = row_of("U-1", 1, 900, 2100);
    // A hand-made Area under the window's proposed name, with its area; a Count item under the door's.
    state.items.push_back(item_named(window.name, QStringLiteral("Area")));
    // Upper case and trailing blanks differ from the row's name, so the match by name has to
    // ignore both.
    state.items.push_back(item_named(door.name.toUpper() + QStringLiteral("  "), QStringLiteral("Count")));
    state.measurements.push_back(measured(1, 0, QStringLiteral("Area"), {{0, 0}, {100, 0}, {100, 100}}, 4.0));
    state.measurements.push_back(measured(2, 1, QStringLiteral("Count"), {{50, 50}}, 1.0));
    // Copies, not references: the import appends to state.items, which may move its elements, and
    // the comparison needs the values from before it.
    const Item area_before = state.items[0];
    const Measurement area_measurement = state.measurements[0];

    const ScheduleImportCounts counts = import_schedule_rows(state, {window, door}, services());
    EXPECT_EQ(counts.created, 1);
    EXPECT_EQ(counts.updated, 1);
    ASSERT_EQ(state.items.size(), 3U);
    // The Area and its area are as they were; the window got a Count item of that name beside it.
    EXPECT_EQ(state.items[0], area_before);
    EXPECT_EQ(state.measurements[0], area_measurement);
    // New items go to the end of the list. Inserting one earlier would shift the positions that
    // item_idx of the existing measurements points to.
    EXPECT_EQ(state.items[2].name, window.name);
    EXPECT_EQ(state.items[2].typ, QStringLiteral("Count"));
    EXPECT_EQ(state.items[2].opening_spec_code, QStringLiteral("A-1"));
    // The Count item found by its name takes the row's name and code.
    EXPECT_EQ(state.items[1].name, door.name);
    EXPECT_EQ(state.items[1].opening_spec_code, QStringLiteral("U-1"));
    EXPECT_EQ(state.measurements[1].opening_kind, QStringLiteral("door"));

    // The same schedule again finds both by code and updates them.
    const ScheduleImportCounts again = import_schedule_rows(state, {window, door}, services());
    EXPECT_EQ(again.created, 0);
    EXPECT_EQ(again.updated, 2);
    EXPECT_EQ(state.items.size(), 3U);
    EXPECT_EQ(state.items[0], area_before);
}

TEST(OpeningScheduleImport, ItemsTakeTheScheduleAndTheirOpeningsFollow)
{
    ProjectState state;
    state.items.push_back(item_named(QStringLiteral("Brick"), QStringLiteral("Wall")));
    state.items.push_back(item_named(QStringLiteral("Old door"), QStringLiteral("Count")));
    // Blanks and lower case are ignored when codes are compared, so this item is the one the row
    // U-2 updates. Its name, Old door, does not match the row.
    state.items[1].opening_spec_code = QStringLiteral(" u-2 ");
    state.items[1].count_marker_icon.clear();
    state.measurements.push_back(measured(1, 0, QStringLiteral("Wall"), {{0, 0}, {400, 0}}, 10.0));
    // The point lies 3 units off the wall line and between its ends, so the import can attach the
    // opening to that wall. Kind, mode and value start out different from the row's, and the
    // checks below show them overwritten.
    Measurement unlinked = measured(5, 1, QStringLiteral("Count"), {{200, 3}}, 2.5);
    unlinked.opening_kind = QStringLiteral("window");
    unlinked.opening_mode = QStringLiteral("m2");
    Measurement linked = measured(6, 1, QStringLiteral("Count"), {{100, 3}}, 2.5);
    // No measurement here has the id 77. An existing link is kept as it is, even though the wall
    // also lies near this point.
    linked.opening_link_mid = 77;
    Measurement pointless = measured(7, 1, QStringLiteral("Count"), {}, 2.5);
    state.measurements.push_back(unlinked);
    state.measurements.push_back(linked);
    state.measurements.push_back(pointless);

    OpeningSpecRow renamed = row_of("U-2", 4, 1000, 2100);
    renamed.name = QStringLiteral("Front door");
    const ScheduleImportCounts counts = import_schedule_rows(state, {renamed}, services());
    EXPECT_EQ(counts.updated, 1);
    const Item& item = state.items[1];
    EXPECT_EQ(item.name, QStringLiteral("Front door"));
    EXPECT_EQ(item.opening_default_kind, QStringLiteral("door"));
    EXPECT_DOUBLE_EQ(item.opening_default_width, 1.0);
    EXPECT_DOUBLE_EQ(item.opening_default_height, 2.1);
    EXPECT_EQ(item.opening_default_mode, QStringLiteral("count"));
    EXPECT_FALSE(item.opening_default_include_sill);
    EXPECT_EQ(item.opening_spec_qty, 4);
    EXPECT_EQ(item.opening_spec_source, QStringLiteral("schedule.pdf p.1"));
    EXPECT_EQ(item.count_marker_icon, QStringLiteral("square"));
    // The three belong to item 1. Their value goes from 2.5 to 1.0, since an opening in count mode
    // counts as one piece, and this holds for the one without points too.
    for (int i = 1; i <= 3; ++i) {
        const Measurement& m = state.measurements[static_cast<std::size_t>(i)];
        EXPECT_EQ(m.typ, QStringLiteral("Count")) << i;
        EXPECT_DOUBLE_EQ(m.value, 1.0) << i;
        EXPECT_EQ(m.opening_kind, QStringLiteral("door")) << i;
        EXPECT_DOUBLE_EQ(m.opening_width, 1.0) << i;
        EXPECT_EQ(m.opening_mode, QStringLiteral("count")) << i;
        EXPECT_EQ(m.opening_name, QStringLiteral("Front door")) << i;
    }
    // The link holds the wall measurement's id, 1, not its position in the list, 0.
    EXPECT_EQ(state.measurements[1].opening_link_mid, std::optional<int>(1));
    EXPECT_EQ(state.measurements[2].opening_link_mid, std::optional<int>(77));
    EXPECT_FALSE(state.measurements[3].opening_link_mid);
    EXPECT_EQ(state.measurements[0].opening_kind, QString());
}

TEST(OpeningScheduleImport, TemplatesAndMarkerIcons)
{
    struct Case
    {
        const char* name;
        const char* kind;
        const char* template_json;
        // nullptr means that no item exists and the import makes one; an empty text means that an
        // item exists whose icon is empty. The two differ for a door: the new item keeps circle,
        // the existing one gets square.
        const char* icon_before;
        const char* icon;
        const char* evs_class;
    };
    const std::vector<Case> cases = {
        {"door without template keeps the new item's icon", "door", nullptr, nullptr, "circle", ""},
        {"existing door without icon gets a square", "door", nullptr, "", "square", ""},
        {"existing window without icon gets a circle", "window", nullptr, "", "circle", ""},
        {"template's icon", "door", R"({"name": "T", "type": "Door", "count_marker_icon": "triangle"})",
         nullptr, "triangle", ""},
        {"template's code", "window",
         R"({"name": "T", "type": "Window", "standard_code": " 52 ", "opacity": 140, "label_size": "12",
             "subcomponents": [{"name": "Frame", "calculation_method": "opening_perimeter"}]})",
         nullptr, "circle", "52"},
    };
    for (const Case& c : cases) {
        ProjectState state;
        if (c.icon_before != nullptr) {
            state.items.push_back(item_named(QStringLiteral("X"), QStringLiteral("Count")));
            state.items[0].opening_spec_code = QStringLiteral("T-1");
            state.items[0].count_marker_icon = QString::fromUtf8(c.icon_before);
        }
        // The code given to row_of just settles the kind and is then replaced by T-1, the code of
        // the item prepared above. The kind stays, because it was worked out before the
        // replacement.
        OpeningSpecRow row =
            row_of(QLatin1String(c.kind) == QLatin1String("door") ? "U-1" : "A-1", 1, 900, 2100);
        row.code = QStringLiteral("T-1");
        if (c.template_json != nullptr)
            row.template_payload = parse_json(c.template_json);
        import_schedule_rows(state, {row}, services());
        ASSERT_EQ(state.items.size(), 1U) << c.name;
        const Item& item = state.items[0];
        EXPECT_EQ(item.count_marker_icon, QString::fromUtf8(c.icon)) << c.name;
        EXPECT_EQ(item.evs_class, QString::fromUtf8(c.evs_class)) << c.name;
        EXPECT_EQ(item.opening_default_evs_class, QString::fromUtf8(c.evs_class)) << c.name;
        // One case carries a class. Its standard_code is trimmed from " 52 " before the code
        // service turns it into 520000001, and label_size is accepted as the text 12 and stored as
        // a number.
        if (QLatin1String(c.evs_class) == QLatin1String("52")) {
            EXPECT_EQ(item.evs_code, QStringLiteral("520000001"));
            EXPECT_EQ(item.opacity, 140);
            EXPECT_EQ(item.label_size, 12);
            ASSERT_EQ(item.subcomponents.size(), 1U);
            EXPECT_EQ(json_string(item.subcomponents[0], "name"), QStringLiteral("Frame"));
        }
    }
}

TEST(OpeningScheduleImport, NewItemsTakeTheNextCountColours)
{
    ProjectState state;
    state.items.push_back(item_named(QStringLiteral("Brick"), QStringLiteral("Wall")));
    // The wall takes the first colour a Count item would get, so the import has to pass over
    // colours already used by items of another type.
    state.items[0].color = item_visuals::next_item_color(std::vector<Item>{}, QStringLiteral("Count"));
    // The expected colours come from the same function over a list that grows by one item a round.
    // The import has to take its own new items into account too, or its three rows would share one
    // colour.
    std::vector<Item> expected = state.items;
    for (int i = 0; i < 3; ++i) {
        Item next;
        next.color = item_visuals::next_item_color(expected, QStringLiteral("Count"));
        expected.push_back(next);
    }
    import_schedule_rows(
        state, {row_of("A-1", 1, 900, 1200), row_of("A-2", 1, 900, 1200), row_of("U-3", 1, 900, 2100)},
        services());
    ASSERT_EQ(state.items.size(), 4U);
    for (std::size_t i = 1; i < 4; ++i) {
        EXPECT_TRUE(state.items[i].color == expected[i].color) << i;
        EXPECT_FALSE(state.items[i].color == state.items[0].color) << i;
    }
    EXPECT_FALSE(state.items[1].color == state.items[2].color);
}

TEST(OpeningScheduleImport, TemplateFailuresFallBack)
{
    ProjectState state;
    OpeningSpecRow row = row_of("A-1", 1, 900, 1200);
    row.template_payload = parse_json(R"({"name": "T", "type": "Window", "evs_class": "44"})");
    ScheduleImportServices s = services();
    // Both services throw, and neither exception may leave the import. The class still comes from
    // the template, and the code falls back to the bare class, 44.
    s.prefill = [](const Json&) -> Json { throw std::runtime_error("prefill"); };
    s.assign_item_code = [](const QString&) -> QString { throw std::runtime_error("counter"); };
    import_schedule_rows(state, {row}, s);
    ASSERT_EQ(state.items.size(), 1U);
    EXPECT_EQ(state.items[0].evs_class, QStringLiteral("44"));
    EXPECT_EQ(state.items[0].evs_code, QStringLiteral("44"));
}

TEST(OpeningScheduleImport, MessagesOfTheImport)
{
    std::vector<std::pair<QString, QString>> failures;
    // Nine failures against a limit of six lines give six names and a remainder of 9 - 6 = 3.
    // Paths are cut to their file names.
    for (int i = 1; i <= 9; ++i)
        failures.emplace_back(QStringLiteral("/plans/f%1.pdf").arg(i), QStringLiteral("broken"));
    const QString text = schedule_failures_text(failures);
    EXPECT_TRUE(
        text.startsWith(QStringLiteral("Some opening schedule PDF-s could not be read:\nf1.pdf: broken\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("f6.pdf: broken\n...and 3 more")));
    EXPECT_FALSE(text.contains(QStringLiteral("f7.pdf")));
    // With exactly six failures nothing is left over, so the line about more must not appear.
    failures.resize(6);
    EXPECT_FALSE(schedule_failures_text(failures).contains(QStringLiteral("more")));
    EXPECT_EQ(schedule_import_summary(5, 2, {3, 2}),
              QStringLiteral("Imported 5 opening type(s) from 2 PDF(s). Created 3, updated 2."));
}

} // namespace
} // namespace kelvoran
