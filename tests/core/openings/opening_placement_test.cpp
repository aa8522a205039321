// What one click of the opening tool places, on which item, with which sub-components.

#include "kelvoran/openings/opening_placement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace kelvoran {
namespace {

// Texts go through fromUtf8 because units such as "m²" hold a character outside ASCII, which a
// Latin-1 conversion would split into two.
Item item_named(const char* name, const char* typ, const char* unit)
{
    Item item;
    item.name = QString::fromUtf8(name);
    item.typ = QString::fromUtf8(typ);
    item.unit = QString::fromUtf8(unit);
    return item;
}

// Numbers codes as a counter per class would: "42" -> "42-1", "42-2", ...
struct Numbering
{
    // Keyed by the plain code. A code seen for the first time starts at zero, and the increment
    // comes before the number is used, so numbering begins at 1.
    std::map<QString, int> counters;
    CodeAssigner assigner()
    {
        // The lambda holds a pointer to this object, not a copy of the counters. The object must
        // outlive the assigner, and assigners taken from the same object go on counting together:
        // a second one asked for "42" after "42-1" gives "42-2".
        return [this](const QString& code) {
            return code + QLatin1Char('-') + QString::number(++counters[code]);
        };
    }
};

TEST(OpeningPlacement, DataGivesThePlacedValues)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        Json data;
        const char* name;
        const char* kind;
        const char* mode;
        double width;
        double height;
        double area;
        bool sill;
    };
    // The empty object pins the fallbacks: a window named "Opening", measured in m2, 1 x 1 m, with
    // a sill. Each later row shows that a value which can't be used falls back alone: width "1.2"
    // with a NaN height gives 1.2 x 1.0, so area 1.2. For the circle the given height 3.0 is
    // ignored and the diameter 0.5 gives an area of about 0.196.
    const std::vector<Case> cases = {
        {Json::object(), "Opening", "window", "m2", 1.0, 1.0, 1.0, true},
        {Json{{"name", "  W1 "},
              {"kind", "door"},
              {"width", 0.9},
              {"height", 2.1},
              {"main_mode", "count"},
              {"include_sill", false},
              {"door_group", "interior"}},
         "W1", "door", "count", 0.9, 2.1, 0.9 * 2.1, false},
        // Numeric text counts; sizes that are no finite number are not given.
        {Json{{"width", "1.2"}, {"height", nan}}, "Opening", "window", "m2", 1.2, 1.0, 1.2, true},
        {Json{{"width", "inf"}, {"height", "x"}, {"name", ""}}, "Opening", "window", "m2", 1.0, 1.0, 1.0,
         true},
        // A round opening stores its diameter as width and height.
        {Json{{"shape", "Circle"}, {"width", 0.5}, {"height", 3.0}}, "Opening", "window", "m2", 0.5, 0.5,
         M_PI * 0.25 / 4.0, true},
    };
    for (const Case& c : cases) {
        // The input is dumped as the trace, since the rows have no titles of their own. A NaN has
        // no JSON form, so that row's height reads null in a failure message.
        SCOPED_TRACE(c.data.dump());
        const OpeningPlacement p = opening_placement_from_data(c.data);
        EXPECT_EQ(p.name, QString::fromUtf8(c.name));
        EXPECT_EQ(p.kind, QString::fromUtf8(c.kind));
        EXPECT_EQ(p.main_mode, QString::fromUtf8(c.mode));
        // Sizes and area are compared with a tiny tolerance because the area is a product, or for
        // a circle involves pi, and need not match to the last bit.
        EXPECT_NEAR(p.metrics.width, c.width, 1e-12);
        EXPECT_NEAR(p.metrics.height, c.height, 1e-12);
        EXPECT_NEAR(p.metrics.area, c.area, 1e-12);
        EXPECT_EQ(p.include_sill, c.sill);
        // The door group is the item's business, never the data's.
        EXPECT_EQ(p.door_group, QStringLiteral("exterior"));
    }
}

TEST(OpeningPlacement, TheItemsOwnDefaultsWin)
{
    // The item sets a mode, a width, a sill choice and a door group but no height. The data below
    // disagrees on the first three, so each override is visible, and the height can only come from
    // the data.
    Item item = item_named("W", "Count", "pcs");
    item.opening_default_mode = QStringLiteral("count");
    item.opening_default_width = 1.4;
    item.opening_default_include_sill = false;
    item.opening_default_door_group = QStringLiteral("interior");
    OpeningPlacement p = opening_placement_from_data(
        Json{{"name", "W"}, {"main_mode", "m2"}, {"width", 0.6}, {"height", 1.5}, {"include_sill", true}});
    // This changes the placement in place and has to run before a measurement is made from it,
    // because the measurement takes its width and mode from the placement.
    apply_opening_item_defaults(p, item);
    EXPECT_EQ(p.main_mode, QStringLiteral("count"));
    EXPECT_DOUBLE_EQ(p.metrics.width, 1.4);
    EXPECT_DOUBLE_EQ(p.metrics.height, 1.5);
    EXPECT_FALSE(p.include_sill);
    EXPECT_EQ(p.door_group, QStringLiteral("interior"));

    // Counted in pieces: one, whatever the face area.
    const Measurement m = opening_measurement(p, 3, QStringLiteral("pdf"), 2, Point{10, 20}, 7);
    // The face is 1.4 x 1.5 = 2.1 m², so a value of 1.0 proves that the count mode, which came
    // from the item, decides the quantity.
    EXPECT_DOUBLE_EQ(m.value, 1.0);
    EXPECT_EQ(m.typ, QStringLiteral("Count"));
    EXPECT_EQ(m.item_idx, 3);
    EXPECT_EQ(m.page_index, 2);
    EXPECT_EQ(m.opening_link_mid, std::optional<int>(7));
    EXPECT_DOUBLE_EQ(m.opening_width, 1.4);
    EXPECT_EQ(m.opening_mode, QStringLiteral("count"));
    EXPECT_EQ(m.opening_name, QStringLiteral("W"));

    // In m², the face area; one that overflows is none, and so is an anchor that is no number.
    OpeningPlacement huge = opening_placement_from_data(Json{{"width", 1e308}, {"height", 1e308}});
    const Measurement big =
        opening_measurement(huge, 0, QStringLiteral("pdf"), 0,
                            Point{std::numeric_limits<double>::quiet_NaN(), 5.0}, std::nullopt);
    // The product of the two sides exceeds the range of a double and becomes infinite. The check
    // asks only for a finite value, so that one such opening can't turn a total into infinity.
    EXPECT_TRUE(std::isfinite(big.value));
    // Coordinates are judged one by one: the NaN x becomes 0 while the valid y of 5 stays.
    EXPECT_EQ(big.points.front(), (Point{0.0, 5.0}));

    // A created item keeps the effective values, as a Count item in pieces.
    Item created = item_named("W", "Area", "m²");
    // The item starts as an Area item in m², so the type and unit checked below must have been
    // written by this call. It gets the merged placement, hence width 1.4 from the item above and
    // not 0.6 from the data.
    write_opening_item_defaults(created, p);
    EXPECT_EQ(created.typ, QStringLiteral("Count"));
    EXPECT_EQ(created.unit, QStringLiteral("pcs"));
    EXPECT_DOUBLE_EQ(created.opening_default_width, 1.4);
    EXPECT_EQ(created.opening_default_mode, QStringLiteral("count"));
    EXPECT_EQ(created.opening_default_door_group, QStringLiteral("interior"));
}

TEST(OpeningPlacement, LabelCodesAndColour)
{
    EXPECT_EQ(opening_placement_label(QStringLiteral("Window"), 1.0, 1.0),
              QStringLiteral("Window - 1.000 pcs (1.00x1.00 m)"));
    // Sizes are rounded to two decimals, 0.906 to 0.91, and a height that is no number is printed
    // as 0.00 rather than as "nan".
    EXPECT_EQ(opening_placement_label(QStringLiteral("D"), 0.906, std::nan("")),
              QStringLiteral("D - 1.000 pcs (0.91x0.00 m)"));

    struct Case
    {
        const char* kind;
        const char* group;
        const char* cls;
        OpeningCodes codes;
    };
    // A class that is given replaces the stain and pane codes but leaves the window's sill code at
    // 421. Without one, a door's group decides: interior gives 52, an empty group 43. Doors have
    // no sill code in any of these rows.
    const Case cases[] = {
        {"window", "", "", {"42", "42", "421"}},   {"window", "interior", "X1", {"X1", "X1", "421"}},
        {"door", "", "", {"43", "43", ""}},        {"door", "interior", "", {"52", "52", ""}},
        {"door", "exterior", "7", {"7", "7", ""}},
    };
    for (const Case& c : cases) {
        const OpeningCodes got =
            opening_codes(QString::fromUtf8(c.kind), QString::fromUtf8(c.group), QString::fromUtf8(c.cls));
        EXPECT_EQ(got.stain, c.codes.stain) << c.kind << c.group << c.cls;
        EXPECT_EQ(got.pane, c.codes.pane) << c.kind << c.group << c.cls;
        EXPECT_EQ(got.sill, c.codes.sill) << c.kind << c.group << c.cls;
    }
    EXPECT_EQ(opening_item_color(QStringLiteral("Opening")), (Rgb{115, 177, 114}));
}

TEST(OpeningPlacement, OnlyACountItemIsTakenByName)
{
    // Two near misses: the first has the exact name but the wrong type, the second the right type
    // but a lower-case name. Neither is found, so the name match is case-sensitive.
    std::vector<Item> items = {item_named("Window", "Area", "m²"), item_named("window", "Count", "pcs")};
    items[0].evs_class = QStringLiteral("11");
    EXPECT_EQ(find_opening_item(items, QStringLiteral("Window")), -1);

    Numbering numbering;
    OpeningItemRequest request;
    request.name = QStringLiteral("Window");
    request.main_mode = QStringLiteral("m2");
    request.evs_class = QStringLiteral("42");
    // A label size of 1e308 fits no int, and converting it unchecked would be undefined behaviour.
    // The item is expected to end up with size 9 instead.
    request.opening_defaults =
        Json{{"width", 0.8}, {"height", 1.2}, {"kind", "window"}, {"label_size", 1e308}};
    const EnsuredOpeningItem made = ensure_opening_item(items, request, numbering.assigner());
    ASSERT_TRUE(made.created);
    // The new item goes behind the two existing ones. Measurements refer to items by index, so
    // inserting it earlier would shift what they point to.
    ASSERT_EQ(made.index, 2);
    // The Area item of that name is left as it was.
    EXPECT_EQ(items[0].typ, QStringLiteral("Area"));
    EXPECT_EQ(items[0].evs_class, QStringLiteral("11"));
    // This refers to an element of the vector and would dangle if the vector reallocated. The
    // checks after the second call therefore index the vector again.
    const Item& item = items[2];
    EXPECT_EQ(item.typ, QStringLiteral("Count"));
    EXPECT_EQ(item.unit, QStringLiteral("m²"));
    EXPECT_EQ(item.evs_class, QStringLiteral("42"));
    EXPECT_EQ(item.evs_code, QStringLiteral("42-1"));
    EXPECT_DOUBLE_EQ(item.opening_default_width, 0.8);
    EXPECT_EQ(item.opening_default_mode, QStringLiteral("m2"));
    EXPECT_EQ(item.opening_default_shape, QStringLiteral("rectangle"));
    EXPECT_EQ(item.opacity, 80);
    EXPECT_EQ(item.label_size, 9);
    EXPECT_EQ(find_opening_item(items, QStringLiteral("Window")), 2);

    // Found again: updated, not added; a new class gets a new code.
    items[2].opening_default_width = 0.0;
    // With no mode in the request the unit goes from m² to pcs, although the first call had stored
    // m2 on the item.
    request.main_mode = QString();
    request.evs_class = QStringLiteral("43");
    // The width was cleared just before, so 1.1 can only come from this request. The height is
    // left out, and the 1.2 from the first call must survive.
    request.opening_defaults = Json{{"width", 1.1}, {"count_marker_icon", "square"}};
    // The assigner is new but shares its counters with the first. The result is still "43-1",
    // because each class is counted separately and 43 had not been used.
    const EnsuredOpeningItem again = ensure_opening_item(items, request, numbering.assigner());
    EXPECT_FALSE(again.created);
    EXPECT_EQ(again.index, 2);
    EXPECT_EQ(items.size(), 3u);
    EXPECT_EQ(items[2].unit, QStringLiteral("pcs"));
    EXPECT_EQ(items[2].evs_code, QStringLiteral("43-1"));
    EXPECT_DOUBLE_EQ(items[2].opening_default_width, 1.1);
    EXPECT_DOUBLE_EQ(items[2].opening_default_height, 1.2);
    EXPECT_EQ(items[2].count_marker_icon, QStringLiteral("square"));
}

// The expected texts of one sub-component row. An empty code means that the row carries none.
struct BuiltinRow
{
    const char* name;
    const char* code;
    const char* unit;
    const char* method;
    const char* role;
};

void expect_rows(const std::vector<OpeningSubcomponent>& got, const std::vector<BuiltinRow>& want,
                 const char* kind)
{
    // A fatal assertion may only stand in a function returning void. It leaves this helper at
    // once, which keeps the loop from indexing past the end of a shorter result.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(want[i].name);
        const Json& row = got[i].row;
        EXPECT_EQ(row["name"], want[i].name);
        EXPECT_EQ(row["evs_class"], want[i].code);
        EXPECT_EQ(row["unit"], want[i].unit);
        EXPECT_EQ(row["calculation_method"], want[i].method);
        EXPECT_EQ(row["role"], want[i].role);
        EXPECT_EQ(row["type"], "opening_auto");
        EXPECT_EQ(row["kind"], kind);
        EXPECT_EQ(row["footprint_mode"], "all");
        EXPECT_EQ(got[i].shown_name, QString::fromUtf8(want[i].name));
        // The stored row keeps a missing code empty, while the text for display shows a dash. The
        // condition looks at the first character, which is the terminator when the text is empty.
        EXPECT_EQ(got[i].shown_code, *want[i].code ? QString::fromUtf8(want[i].code) : QStringLiteral("-"));
    }
}

TEST(OpeningPlacement, BuiltInRowsByKind)
{
    OpeningPlacement window = opening_placement_from_data(Json{{"width", 1.2}, {"height", 1.5}});
    OpeningRowContext context;
    context.kind = QStringLiteral("window");
    context.width = 1.2;
    context.height = 1.5;
    context.codes = opening_codes(context.kind, QString(), QString());
    // Numbering stays out of the way here: the code is kept as it is.
    context.assign_sub_code = [](const QString& code) { return code; };
    // The comparison is by position, so the order of the rows is part of the contract. The lengths
    // follow from 1.2 x 1.5 m: the reveal runs up both sides and along one width, 2 x 1.5 + 1.2 =
    // 4.20, and the pane goes all the way round, 2 x (1.2 + 1.5) = 5.40. The sill, lintel, pane
    // and stain codes are those from the context.
    expect_rows(builtin_opening_subcomponents(window, context, Json::object()),
                {{"Window reveal construction: 4.20 m", "516", "m", "custom", "reveal_construction"},
                 {"Window reveal finish: 4.20 m", "531", "m", "custom", "reveal_finish"},
                 {"Window flashing: 1.20 m", "483", "m", "opening width", "flashing"},
                 {"Window sill: 1.20 m", "421", "m", "opening sill", "sill"},
                 {"Lintel: 1.20 m", "42", "m", "custom", "lintel"},
                 {"Window: 1 pcs", "42", "pcs", "count", ""},
                 {"Pane: 5.40 m", "42", "m", "opening pane", ""},
                 {"Stain: 1.20 m", "42", "m", "custom", "stain"}},
                "window");
    const std::vector<OpeningSubcomponent> rows =
        builtin_opening_subcomponents(window, context, Json::object());
    // Formulas are stored as text next to the sizes they refer to in the parameters, so the names
    // used in a formula and the parameter keys have to stay in step.
    EXPECT_EQ(rows[0].row["custom_formula"], "2*height + width");
    EXPECT_EQ(rows[4].row["custom_formula"], "width + 0.30");
    EXPECT_DOUBLE_EQ(rows[4].row["parameters"]["width"].get<double>(), 1.2);
    EXPECT_DOUBLE_EQ(rows[6].row["parameters"]["opening_perimeter"].get<double>(), 5.4);

    window.include_sill = false;
    // Only the sill row goes, leaving seven of the eight. The sill code is still in the context,
    // so it is the placement's flag that decides.
    EXPECT_EQ(builtin_opening_subcomponents(window, context, Json::object()).size(), 7u);

    // A door in imperial units, in a standard without codes: the remembered names and codes of its
    // roles still count, and are numbered.
    OpeningPlacement door =
        opening_placement_from_data(Json{{"kind", "door"}, {"width", 0.9}, {"height", 2.1}});
    // The context is reused from the window, so kind, sizes and codes must all be set again. A
    // field left over would put window values into the door's rows.
    context.kind = QStringLiteral("door");
    context.width = 0.9;
    context.height = 2.1;
    context.codes = opening_codes(context.kind, QString(), QString());
    context.unit_system = QStringLiteral("imperial");
    context.use_codes = false;
    Numbering numbering;
    context.assign_sub_code = numbering.assigner();
    // The remembered lintel has a name, which replaces the built-in text completely, length
    // included. The reveal finish has an empty name, so it keeps the built-in one, 2 x 2.1 + 0.9 =
    // 5.10 m, and takes only the code.
    const Json remembered = {{"lintel", {{"name", "Steel lintel"}, {"evs_class", "L9"}}},
                             {"reveal_finish", {{"name", ""}, {"evs_class", "R1"}}}};
    expect_rows(builtin_opening_subcomponents(door, context, remembered),
                {{"Door reveal construction: 5.10 m", "", "ft", "custom", "reveal_construction"},
                 {"Door reveal finish: 5.10 m", "R1-1", "ft", "custom", "reveal_finish"},
                 {"Steel lintel", "L9-1", "ft", "custom", "lintel"},
                 {"Door leaf: 1 pcs", "", "pcs", "count", ""},
                 {"Pane: 6.00 m", "", "ft", "opening pane", ""},
                 {"Stain: 0.90 m", "", "ft", "custom", "stain"}},
                "door");
}

TEST(OpeningPlacement, RowsFromTheDialog)
{
    struct RoleCase
    {
        const char* method;
        const char* role;
        const char* expected;
    };
    // Letter case doesn't matter in the method. Where the method itself names a part, it can
    // override the given role: "opening stool" with role "x" is still a sill. A plain method such
    // as "length" falls back to the role, trimmed and lower-cased, while "custom", "template" and
    // "opening_auto" count as no role.
    const RoleCase roles[] = {
        {"Opening Reveal", "", "reveal_construction"},
        {"opening jamb", "reveal_finish", "reveal_finish"},
        {"openingpaled", "pane", "reveal_construction"},
        {"Window Sill", "", "sill"},
        {"opening stool", "x", "sill"},
        {"Lintel", "", "lintel"},
        {"opening flashing", "", "flashing"},
        {"opening frame", "", "pane"},
        {"STAIN", "", "stain"},
        {"opening count", "", "leaf"},
        {"area", "Custom", ""},
        {"area", "template", ""},
        {"area", "opening_auto", ""},
        {"length", " Reveal_Finish ", "reveal_finish"},
    };
    for (const RoleCase& c : roles)
        EXPECT_EQ(opening_role_from_method(QString::fromUtf8(c.method), QString::fromUtf8(c.role)),
                  QString::fromUtf8(c.expected))
            << c.method << " / " << c.role;

    // Five entries give three rows. The one with neither name nor code is dropped, and so is the
    // one that is no object. The keys have alternatives: the code may be under "evs_class" or
    // "code", with the first winning, and the method under "calculation_method" or "calc".
    const Json data = {
        {"shape", "rectangle"},
        {"sublayers",
         Json::array({
             Json{{"name", " Reveal "}, {"code", "516"}, {"calculation_method", "opening reveal"}},
             Json{{"name", ""}, {"evs_class", ""}, {"calc", "area"}},
             Json{{"name", "Leaf"}, {"calc", "door leaf"}, {"unit", "pcs"}},
             Json{{"evs_class", "9"}, {"code", "ignored"}, {"role", "pane"}, {"formula", "width*2"}},
             Json("not a row"),
         })},
    };
    OpeningRowContext context;
    context.kind = QStringLiteral("door");
    context.width = 0.9;
    context.height = 2.0;
    // The pane code is left empty on purpose, so that the leaf row has to go one step further, to
    // the stain code.
    context.codes = OpeningCodes{QStringLiteral("43"), QString(), QString()};
    Numbering numbering;
    context.assign_sub_code = numbering.assigner();
    const std::vector<OpeningSubcomponent> rows = opening_subcomponents_from_rows(data, context);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].row["name"], "Reveal");
    EXPECT_EQ(rows[0].row["evs_class"], "516-1");
    // The dialog gave no unit for this row, so the metre is filled in. The leaf row below keeps
    // the pcs it was given.
    EXPECT_EQ(rows[0].row["unit"], "m");
    EXPECT_EQ(rows[0].row["role"], "reveal_construction");
    EXPECT_DOUBLE_EQ(rows[0].row["parameters"]["width"].get<double>(), 0.9);
    EXPECT_DOUBLE_EQ(rows[0].row["parameters"]["opening_area"].get<double>(), 1.8);
    // A leaf without a code takes the pane code, here empty, so the stain code.
    EXPECT_EQ(rows[1].row["evs_class"], "43-1");
    EXPECT_EQ(rows[1].row["role"], "leaf");
    EXPECT_EQ(rows[1].row["unit"], "pcs");
    // This entry had no name but did have a code, so it is kept and named after its role.
    EXPECT_EQ(rows[2].row["name"], "pane");
    // The entry names no method. A formula alone is enough to make the row a custom one.
    EXPECT_EQ(rows[2].row["calculation_method"], "custom");
    EXPECT_EQ(rows[2].row["custom_formula"], "width*2");
    EXPECT_EQ(rows[2].shown_code, QStringLiteral("9-1"));

    // Without numbering in the standard, codes are stored as given.
    context.use_codes = false;
    // The assigner is still set but isn't used here: the result is "516", not "516-2". The
    // built-in rows differ, since they number remembered codes even with this switch off.
    EXPECT_EQ(opening_subcomponents_from_rows(data, context)[0].row["evs_class"], "516");
    // Sub-layers that are no array give no rows instead of an error.
    EXPECT_TRUE(opening_subcomponents_from_rows(Json{{"sublayers", "x"}}, context).empty());
}

TEST(OpeningPlacement, AnEditedItemKeepsWhatItsOldRowsHeldBeyondTheRebuild)
{
    // The first old row has a counterpart in the rebuild with the same name and role, the second
    // has none. The price is a field that the rebuilt rows don't carry.
    const std::vector<Json> old_rows = {
        Json{{"name", "Pane:"}, {"role", ""}, {"unit_price", 12.5}, {"evs_class", "42-1"}},
        Json{{"name", "Gone"}, {"role", "sill"}, {"unit_price", 3.0}},
    };
    const std::vector<Json> rebuilt = {
        Json{{"name", "Lintel:"}, {"role", "lintel"}, {"evs_class", "9-1"}},
        Json{{"name", "Pane:"}, {"role", ""}, {"evs_class", "9-2"}},
    };
    const std::vector<Json> merged = merge_opening_subcomponents(rebuilt, old_rows);
    ASSERT_EQ(merged.size(), 2u);
    // Comparing the whole row shows that nothing from an unmatched old row leaks into a new one.
    EXPECT_EQ(merged[0], rebuilt[0]);
    // Where both rows hold a field, the rebuilt value wins: the old "42-1" gives way to "9-2", and
    // only the missing price is carried over. The match can't be by position, since this row was
    // first before and is second now.
    EXPECT_EQ(merged[1]["evs_class"], "9-2");
    EXPECT_DOUBLE_EQ(merged[1]["unit_price"].get<double>(), 12.5);
}

} // namespace
} // namespace kelvoran
