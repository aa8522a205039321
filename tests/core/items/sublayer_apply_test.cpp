/*
 * Pins down how loose JSON layer rows are read, edited and merged for an item. Rows that stand for
 * the item itself take over its quantity, review cells turn a row into editable text and back, and
 * regenerated opening rows are merged with rows the user has changed. The inputs mix spellings,
 * key names and values that are no objects, because rows are matched by content and not by a fixed
 * schema. Each test builds its own rows, so no state or order links them.
 */
#include "kelvoran/items/sublayer_apply.h"

#include <gtest/gtest.h>

namespace kelvoran {
namespace {

TEST(SublayerApply, MainItemRowsBecomeTheItemsQuantity)
{
    Item wall;
    wall.name = QStringLiteral(" Wall A ");
    wall.typ = QStringLiteral("Wall");
    wall.unit = QStringLiteral("m2");
    wall.evs_class = QStringLiteral("312");
    // The first four rows qualify through a different field each: name, layer, role and
    // parameters.source, with case, blanks and underscores varied. The fifth shares the name
    // "Board" with the third, so only the role can tell those two apart.
    const std::vector<Json> rows = {Json{{"name", " MAIN item "}, {"unit", "m"}},
                                    Json{{"layer", "Parent Item"}, {"footprint_mode", "masonry"}},
                                    Json{{"name", "Board"}, {"role", "PARENT_ITEM"}},
                                    Json{{"name", "Other"}, {"parameters", {{"source", "main_item"}}}},
                                    Json{{"name", "Board"}, {"unit", "m2"}},
                                    Json("junk")};
    const std::vector<Json> out = resolve_main_item_sublayers(wall, rows);
    // Output stays aligned with the input, one entry per row, so out[i] can be compared with
    // rows[i]. The assertion stops the test before a shorter result could be indexed out of range.
    ASSERT_EQ(out.size(), 6u);
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // The name comes from the item, trimmed from " Wall A ", and the unit too: the first row's
        // own "m" gives way to "m2".
        EXPECT_EQ(out[i]["name"], "Wall A");
        EXPECT_EQ(out[i]["unit"], "m2");
        EXPECT_EQ(out[i]["calculation_method"], "item quantity");
        EXPECT_EQ(out[i]["role"], "main_item");
        EXPECT_EQ(out[i]["parameters"]["source"], "main_item");
        EXPECT_EQ(out[i]["parameters"]["source_tool"], "Wall");
        EXPECT_EQ(out[i]["evs_class"], "312");
        EXPECT_EQ(out[i]["evs_code"], "312");
    }
    // A mode already on the row survives; a row without one gets "none".
    EXPECT_EQ(out[0]["footprint_mode"], "none");
    EXPECT_EQ(out[1]["footprint_mode"], "masonry");
    EXPECT_EQ(out[4], rows[4]);
    // The string row becomes an empty object instead of being dropped, which keeps the positions
    // aligned.
    EXPECT_EQ(out[5], Json::object());

    // With nothing set on the item there is nothing to copy: a fixed name is used, the row keeps
    // its own "pcs", and source_tool and evs_class are left out rather than written empty.
    Item bare;
    const auto plain = resolve_main_item_sublayers(bare, {Json{{"name", "main item"}, {"unit", "pcs"}}});
    EXPECT_EQ(plain[0]["name"], "Main item");
    EXPECT_EQ(plain[0]["unit"], "pcs");
    EXPECT_FALSE(plain[0]["parameters"].contains("source_tool"));
    EXPECT_FALSE(plain[0].contains("evs_class"));
}

TEST(SublayerApply, ReviewCellsReadBackIntoRows)
{
    const Json row{{"name", "Board"},
                   {"unit", "m3"},
                   {"calculation_method", "area*thickness"},
                   {"parameters", {{"thickness", 0.05}, {"step", 0.6}}}};
    const ReviewCells shown = review_cells(row);
    // Stored metres are shown as millimetres with one decimal: 0.05 * 1000 gives "50.0". Zero and
    // text give an empty cell.
    EXPECT_EQ(shown.thickness_mm, QStringLiteral("50.0"));
    EXPECT_EQ(review_cells(Json{{"thickness", 0}}).thickness_mm, QString());
    EXPECT_EQ(review_cells(Json{{"thickness", "abc"}}).thickness_mm, QString());

    struct Case
    {
        // Filled by position in the cases below: name, evs_class, unit, method, thickness in
        // millimetres.
        ReviewCells cells;
        const char* unit;
        const char* method;
        double thickness;
    };
    // An empty unit or method cell keeps the row's value. "120" becomes 0.12 m and "12,5", with a
    // decimal comma, 0.0125 m. Text, a negative number and "1e400", which is too large for a
    // double, all leave the stored 0.05.
    const std::vector<Case> cases = {
        {{" Board ", "172", "", "", "120"}, "m3", "area*thickness", 0.12},
        {{"Board", "", "m2", "area", "abc"}, "m2", "area", 0.05},
        {{"Board", "", "", "", "-20"}, "m3", "area*thickness", 0.05},
        {{"Board", "", "", "", "1e400"}, "m3", "area*thickness", 0.05},
        {{"Board", "", "", "", "12,5"}, "m3", "area*thickness", 0.0125},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cells.thickness_mm.toStdString());
        const Json out = apply_review_cells(row, c.cells);
        // Name and class are stored exactly as typed, so " Board " keeps its blanks and an empty
        // class overwrites; for them empty does not mean "keep".
        EXPECT_EQ(out["name"], c.cells.name.toStdString());
        EXPECT_EQ(out["evs_class"], c.cells.evs_class.toStdString());
        EXPECT_EQ(out["unit"], c.unit);
        EXPECT_EQ(out["calculation_method"], c.method);
        EXPECT_DOUBLE_EQ(out["parameters"]["thickness"].get<double>(), c.thickness);
        EXPECT_EQ(out["parameters"]["step"], 0.6);
    }
    // A row without a unit or method gets "m2" and "area".
    const Json bare = apply_review_cells(Json::object(), {"X", "", "", "", ""});
    EXPECT_EQ(bare["unit"], "m2");
    EXPECT_EQ(bare["calculation_method"], "area");
    // An empty thickness cell adds no key to a row that had none.
    EXPECT_FALSE(bare.contains("thickness"));
}

TEST(SublayerApply, StoredMessageAndPreview)
{
    std::vector<Json> rows;
    for (int i = 0; i < 10; ++i)
        rows.push_back(
            Json{{"name", "L" + std::to_string(i)}, {"unit", "m2"}, {"calculation_method", "area"}});
    // Eight rows are listed and the rest only counted: 10 - 8 gives "+2 more".
    const QString text = stored_layers_message(QStringLiteral("Wall A"), rows);
    EXPECT_TRUE(text.startsWith(QStringLiteral("Stored 10 layer(s) for Wall A.\n\n- L0 (m2, area)\n")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("- L7 (m2, area)\n… +2 more")));
    EXPECT_EQ(attempts_preview(
                  {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}),
              QStringLiteral("a\n---\nb\n---\nc"));
    // Besides the limit of three attempts there is one on length: 900 characters are cut to 800.
    EXPECT_EQ(attempts_preview({QString(900, QLatin1Char('x'))}).size(), 800);
}

TEST(SublayerApply, RegeneratedOpeningRowsKeepTheUsersEdits)
{
    // The name differs from the generated "Sill", so only the role can pair them, once blanks and
    // case are ignored.
    const Json sill_edit = {{"name", "Oak sill by hand"},
                            {"role", " SILL "},
                            {"calculation_method", "opening sill"},
                            {"unit_price", 42},
                            {"parameters", {{"width", 1.0}, {"height", 1.0}, {"colour", "oak"}}}};
    // The method sits under the key "calc" and there is no role. "Opening Reveal" must still equal
    // the generated "openingreveal", so blanks inside the method do not count either.
    const Json reveal_edit = {{"name", " Reveal "}, {"calc", "Opening Reveal"}, {"note", "kept"}};
    const Json by_hand = {{"name", "Sealant"}, {"calculation_method", "area"}};
    // The type "opening_auto" marks this row as automatic; that is why it is resized although no
    // generated row matches it.
    const Json old_auto = {
        {"name", "Old lintel"}, {"type", "opening_auto"}, {"calculation_method", "length"}};
    const std::vector<Json> existing = {sill_edit, Json("junk"), reveal_edit, by_hand, old_auto};
    const std::vector<Json> generated = {
        {{"name", "Window"}, {"role", "main_item"}, {"calculation_method", "item quantity"}},
        {{"name", "Sill"}, {"role", "sill"}, {"calculation_method", "opening sill"}},
        {{"name", "reveal"}, {"role", ""}, {"calculation_method", "openingreveal"}, {"type", "generated"}},
        Json(7)};

    const std::vector<Json> merged =
        merge_opening_sublayer_updates(existing, generated, QStringLiteral("door"), 0.9, 2.1);
    // Three generated objects plus two unmatched old rows make five. The "junk" string and the
    // number 7 are no records and drop out here.
    ASSERT_EQ(merged.size(), 5u);
    // No old row of that role or name: the generated row as it is.
    EXPECT_EQ(merged[0], generated[0]);
    // Matched by role: the user's name, price and parameters stay, resized to the new opening.
    EXPECT_EQ(merged[1]["name"], "Oak sill by hand");
    EXPECT_EQ(merged[1]["unit_price"], 42);
    EXPECT_EQ(merged[1]["parameters"]["colour"], "oak");
    EXPECT_DOUBLE_EQ(merged[1]["parameters"]["width"].get<double>(), 0.9);
    EXPECT_DOUBLE_EQ(merged[1]["parameters"]["height"].get<double>(), 2.1);
    EXPECT_EQ(merged[1]["kind"], "door");
    EXPECT_EQ(merged[1]["role"], " SILL ");
    EXPECT_EQ(merged[1]["type"], "opening_auto");
    // Matched by name and method, blanks and case aside; the generated role is empty, so none is set.
    EXPECT_EQ(merged[2]["note"], "kept");
    EXPECT_EQ(merged[2]["role"], "");
    EXPECT_EQ(merged[2]["type"], "opening_auto");
    EXPECT_DOUBLE_EQ(merged[2]["parameters"]["width"].get<double>(), 0.9);
    // Unmatched old rows follow in order: a hand-made one untouched, an automatic one resized.
    EXPECT_EQ(merged[3], by_hand);
    EXPECT_EQ(merged[4]["name"], "Old lintel");
    EXPECT_DOUBLE_EQ(merged[4]["parameters"]["height"].get<double>(), 2.1);
    EXPECT_EQ(merged[4]["kind"], "door");

    // Without old rows the generated ones are the result; each old row is matched once at most.
    EXPECT_EQ(merge_opening_sublayer_updates({}, generated, QStringLiteral("window"), 1.0, 1.0), generated);
    // The first generated sill uses up the edited row, so the second finds no partner and stays as
    // generated.
    const std::vector<Json> two_sills = merge_opening_sublayer_updates(
        {sill_edit}, {generated[1], generated[1]}, QStringLiteral("window"), 1.2, 1.4);
    ASSERT_EQ(two_sills.size(), 2u);
    EXPECT_EQ(two_sills[0]["name"], "Oak sill by hand");
    EXPECT_EQ(two_sills[1], generated[1]);
}

} // namespace
} // namespace kelvoran
