/*
 * Checks how stored quote settings become the blocks and columns of a quote. The first tests cover
 * the block list and what the designer shows for a block: alignment, size, label and preview. The
 * column tests follow one path: _visible_offer_columns picks keys, labels and widths,
 * _designer_table_width finds the width of the table block, and _columns_for_table_width fits the
 * columns to it. The last test covers the text of single cells. Stored values may have the wrong
 * type throughout, and the cases pin down the fallback for each.
 */
#include "kelvoran/quotes/quote_layout.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvoran::testing {
namespace {

using namespace kelvoran::quotes;

Json json(const char* text)
{
    return Json::parse(text);
}

// A block without a type yields an empty string instead of being skipped, so it would show up in
// the comparisons.
std::vector<std::string> types_of(const Json& blocks)
{
    std::vector<std::string> types;
    for (const Json& block : blocks)
        types.push_back(block.value("type", std::string()));
    return types;
}

// The order matters as well: the first test reads the logo at index 2 and the table at index 4.
const std::vector<std::string> kDefaultTypes = {"title", "meta", "logo", "header_note",
                                                "table", "notes", "footer_note"};

TEST(QuoteBlocks, DefaultsWhenNothingUsableIsStored)
{
    const Json defaults = _default_quote_blocks();
    EXPECT_EQ(types_of(defaults), kDefaultTypes);
    EXPECT_EQ(defaults[2]["align"], "right");
    EXPECT_EQ(defaults[2]["width"], 170);
    EXPECT_EQ(defaults[4]["align"], "left");

    // Stored forms that must all count as nothing: no key, null, a string, a map instead of a
    // list, an empty list, and a list whose entries are either no maps or have no usable type.
    for (const char* stored : {R"({})", R"({"quote_blocks": null})", R"({"quote_blocks": "abc"})",
                               R"({"quote_blocks": {"type": "title"}})", R"({"quote_blocks": []})",
                               R"({"quote_blocks": [1, "x", null, {}, {"type": ""}, {"align": "left"}]})"}) {
        SCOPED_TRACE(stored);
        EXPECT_EQ(_quote_blocks(json(stored)), defaults);
    }
    // Settings that are no map read as empty ones.
    EXPECT_EQ(_quote_blocks(Json(3)), defaults);
}

// The number and the block with an empty type are dropped, the other three keep their order, and a
// table is added at the end because a quote needs one. Fields such as x pass through unchanged.
TEST(QuoteBlocks, StoredOrderKeptAndATableAppended)
{
    const Json settings = json(R"({"quote_blocks": [
        {"type": "notes", "x": 10}, 7, {"type": "free_text", "text": "Hi"}, {"type": ""}, {"type": "title"}]})");
    const Json blocks = _quote_blocks(settings);
    EXPECT_EQ(types_of(blocks), (std::vector<std::string>{"notes", "free_text", "title", "table"}));
    EXPECT_EQ(blocks[0]["x"], 10);
    // The added table carries only its type and alignment. With no width stored,
    // _designer_table_width finds nothing to fit the columns to.
    EXPECT_EQ(blocks[3], json(R"({"type": "table", "align": "left"})"));

    // With a table of its own nothing is appended, wherever it stands.
    const Json with_table = _quote_blocks(json(R"({"quote_blocks": [{"type": "table", "width": 600}, {"type": "meta"}]})"));
    EXPECT_EQ(types_of(with_table), (std::vector<std::string>{"table", "meta"}));
}

TEST(QuoteBlocks, AlignmentSizesAndLabels)
{
    // Alignment ignores letter case, and a value other than left, right or center falls back to
    // left. In these cases only the logo takes its width from the block: at least 80, at most
    // 1000000, and 170 when the value is no number. The lower limit differs from the 60 used for
    // the logo in the HTML. An unknown type such as stamp serves as its own label and preview and
    // gets the same size as a title.
    const struct
    {
        const char* block;
        const char* align;
        int width;
        int height;
        // A one-line name: the first line of the trimmed text, cut to 35 characters for free text
        // and to 20 for a two-column side. "Payment terms apply to every part of this offer"
        // therefore ends at "part o".
        const char* label;
        // The longer text, which keeps the line breaks of free text. For two columns it takes the
        // first line of each side and puts a placeholder where a side is empty, while the label
        // just leaves that side out.
        const char* preview;
    } cases[] = {
        {R"({"type": "title", "align": "RIGHT"})", "right", 320, 48, "Title", "Title"},
        {R"({"type": "meta", "align": "Center"})", "center", 320, 48, "Client info", "Client info"},
        {R"({"type": "logo", "align": "justify"})", "left", 170, 120, "Logo", "Logo"},
        {R"({"type": "logo", "width": 250})", "left", 250, 120, "Logo", "Logo"},
        {R"({"type": "logo", "width": 30})", "left", 80, 120, "Logo", "Logo"},
        {R"({"type": "logo", "width": "abc"})", "left", 170, 120, "Logo", "Logo"},
        {R"({"type": "logo", "width": 1e12})", "left", 1000000, 120, "Logo", "Logo"},
        {R"({"type": "header_note", "align": 5})", "left", 520, 70, "Header text", "Header text"},
        {R"({"type": "table"})", "left", 620, 420, "Quote table", "Quote table"},
        {R"({"type": "notes"})", "left", 520, 70, "Notes", "Notes"},
        {R"({"type": "footer_note"})", "left", 520, 70, "Footer text", "Footer text"},
        {R"({"type": "free_text", "text": "  \n "})", "left", 520, 70, "Free text", "Free text"},
        {R"({"type": "free_text", "text": "  Payment terms apply to every part of this offer\nsecond"})", "left",
         520, 70, "Free text - Payment terms apply to every part o",
         "Payment terms apply to every part of this offer\nsecond"},
        {R"({"type": "two_col_text"})", "left", 620, 70, "Left/right text", "Left text     |     Right text"},
        {R"({"type": "two_col_text", "left_text": " a\nx", "right_text": "b "})", "left", 620, 70,
         "Left/right - a | b", "a     |     b"},
        {R"({"type": "two_col_text", "right_text": "Signed for the client by hand"})", "left", 620, 70,
         "Left/right - Signed for the clien", "Left text     |     Signed for the client by hand"},
        {R"({"type": "stamp"})", "left", 320, 48, "stamp", "stamp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.block);
        const Json block = json(c.block);
        EXPECT_EQ(_align_css(block), QString::fromUtf8(c.align));
        EXPECT_EQ(_block_default_size(block), std::make_pair(c.width, c.height));
        EXPECT_EQ(_block_label(block), QString::fromUtf8(c.label));
        EXPECT_EQ(_block_preview_text(block), QString::fromUtf8(c.preview));
    }
}

TEST(QuoteBlocks, LongTextsAreCut)
{
    Json block = json(R"({"type": "free_text"})");
    block["text"] = std::string(100000, 'w');
    // The limit of 35 holds for the text alone. With the 12 characters of the prefix the label is
    // 47 long.
    EXPECT_EQ(_block_label(block).size(), QStringLiteral("Free text - ").size() + 35);
    EXPECT_EQ(_block_preview_text(block).size(), 160);
}

std::vector<std::string> keys_of(const std::vector<VisibleColumn>& columns)
{
    std::vector<std::string> keys;
    for (const VisibleColumn& c : columns)
        keys.push_back(c.key.toStdString());
    return keys;
}

TEST(OfferColumns, ChosenKeysLabelsAndWidths)
{
    const std::vector<VisibleColumn> defaults = _visible_offer_columns(Json::object());
    EXPECT_EQ(keys_of(defaults),
              (std::vector<std::string>{"code", "description", "qty", "unit", "unit_price", "total"}));
    int sum = 0;
    for (const VisibleColumn& c : defaults)
        sum += c.width;
    // This sum is the natural table width that the fitting test further down starts from.
    EXPECT_EQ(sum, 567);
    EXPECT_EQ(defaults[4].label, QStringLiteral("Unit price"));

    // The stored order is kept, and unknown names and entries that are no strings are dropped.
    // Keys are matched by exact case, so "Total" is unknown. If no valid key remains, description
    // and total are used; a value that is no list gives all six columns instead.
    const struct
    {
        const char* settings;
        std::vector<std::string> keys;
    } orders[] = {
        {R"({"offer_columns": ["total", "code"]})", {"total", "code"}},
        {R"({"offer_columns": ["bogus", "qty", 3, null]})", {"qty"}},
        {R"({"offer_columns": ["bogus", "Total"]})", {"description", "total"}},
        {R"({"offer_columns": []})", {"description", "total"}},
        {R"({"offer_columns": "code"})", {"code", "description", "qty", "unit", "unit_price", "total"}},
    };
    for (const auto& c : orders) {
        SCOPED_TRACE(c.settings);
        EXPECT_EQ(keys_of(_visible_offer_columns(json(c.settings))), c.keys);
    }

    // Each width takes another path: 5 is raised to 20, the string "300.9" is read as a number and
    // cut to 300, "abc" and null fall back to the defaults 55 and 75, and 1e12 stops at 1000000.
    // An empty or missing label gives the default one, and the number 5 becomes the text "5".
    const std::vector<VisibleColumn> chosen = _visible_offer_columns(json(R"({
        "offer_columns": ["code", "description", "qty", "unit", "total"],
        "column_labels": {"code": "Nr", "description": "", "qty": 5},
        "column_widths": {"code": 5, "description": "300.9", "qty": "abc", "unit": 1e12, "total": null}})"));
    const std::vector<VisibleColumn> expected = {
        {"code", "Nr", 20},          {"description", "Description", 300}, {"qty", "5", 55},
        {"unit", "Unit", 1000000},   {"total", "Total", 75},
    };
    EXPECT_EQ(chosen, expected);

    // Labels and widths that are no maps give the defaults.
    EXPECT_EQ(_visible_offer_columns(json(R"({"column_labels": "x", "column_widths": [1]})")), defaults);
}

TEST(OfferColumns, DescriptionWidenedToTheDesignersTable)
{
    // No result means that no table block has a width, so the columns stay as they are. A width
    // that is present but no number gives 620 instead.
    EXPECT_EQ(_designer_table_width(Json::object()), std::nullopt);
    EXPECT_EQ(_designer_table_width(json(R"({"quote_blocks": [{"type": "table"}]})")), std::nullopt);
    EXPECT_EQ(_designer_table_width(json(R"({"quote_blocks": [{"type": "table", "width": 640}]})")), 640.0);
    EXPECT_EQ(_designer_table_width(json(R"({"quote_blocks": [{"type": "table", "width": "wide"}]})")), 620.0);
    // A table without a width is passed over, and the search goes on to the next one.
    EXPECT_EQ(_designer_table_width(
                  json(R"({"quote_blocks": [{"type": "table"}, {"type": "table", "width": 700}]})")),
              700.0);

    const std::vector<VisibleColumn> defaults = _visible_offer_columns(Json::object());
    // Returns -1 when there is no description column, a value that none of the cases expects.
    const auto description_width = [](const std::vector<VisibleColumn>& columns) {
        for (const VisibleColumn& c : columns) {
            if (c.key == QLatin1String("description"))
                return c.width;
        }
        return -1;
    };
    // The description takes up the whole difference between the rounded table width and 567. At
    // 620 that is 53, so 245 becomes 298; at 569.5 the width rounds to 570 and adds 3. A table
    // narrower than 567 shrinks nothing. The huge width is limited to 1000000 before the
    // difference is taken.
    const struct
    {
        std::optional<double> table_width;
        int description;
    } cases[] = {
        {std::nullopt, 245}, {620.0, 298}, {500.0, 245}, {567.0, 245},
        // Halves go to the even neighbour: 567.5 rounds to 568, 568.5 to 568 as well.
        {567.5, 246},        {568.5, 246}, {569.5, 248}, {-1e300, 245}, {1e300, 1000000 - 567 + 245},
    };
    for (const auto& c : cases) {
        // Here -1 only marks the case without a width in the failure message.
        SCOPED_TRACE(c.table_width ? *c.table_width : -1.0);
        const std::vector<VisibleColumn> fitted = _columns_for_table_width(defaults, c.table_width);
        EXPECT_EQ(description_width(fitted), c.description);
        EXPECT_EQ(fitted.size(), defaults.size());
        for (std::size_t i = 0; i < fitted.size(); ++i) {
            // Fitting may change the description alone, so each other column must equal its
            // default in key, label and width.
            if (fitted[i].key != QLatin1String("description")) {
                EXPECT_EQ(fitted[i], defaults[i]);
            }
        }
    }

    // Without a Description column nothing is widened.
    const std::vector<VisibleColumn> narrow = _visible_offer_columns(json(R"({"offer_columns": ["code", "total"]})"));
    EXPECT_EQ(_columns_for_table_width(narrow, 620.0), narrow);
}

TEST(OfferColumns, CellTextsOfItemsAndHeadings)
{
    const Json rows = json(R"([
        {"row_type": "heading", "code": "1", "description": "Walls <b>"},
        {"row_type": "item", "code": "1.1", "description": "Plaster", "qty": 12.5, "unit": "m2", "base_unit": 10},
        {"row_type": "item", "code": "1.2", "description": "Paint", "qty": "2", "unit": " pcs ",
         "material_unit": 4, "labor_unit": 1, "labor_markup_pct": 50},
        {"row_type": "item", "code": "1.3", "description": "Left out", "qty": 1, "base_unit": 1000, "include": false},
        {"row_type": "item", "code": "2.1", "description": "Roof", "qty": 1, "base_unit": 7}
    ])");
    // Row 1 has a ready unit price: 12.5 times 10 is 125.00. Row 2 has its price built from parts:
    // material 4 plus labour 1 raised by 50 percent is 5.50, and its quantity, stored as the
    // string "2", makes 11.00. Units are trimmed, and m2 is shown with a raised two.
    const struct
    {
        int row;
        const char* key;
        const char* text;
    } cases[] = {
        {1, "code", "1.1"},       {1, "description", "Plaster"}, {1, "qty", "12.5"},
        {1, "unit", "m²"},        {1, "unit_price", "10.00"},    {1, "total", "125.00"},
        {1, "other", ""},         {2, "qty", "2"},               {2, "unit", "pcs"},
        {2, "unit_price", "5.50"}, {2, "total", "11.00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.row) + " " + c.key);
        EXPECT_EQ(_offer_cell_value(rows[c.row], QString::fromUtf8(c.key)), QString::fromUtf8(c.text));
    }
    // A missing quantity shows as empty text and not as 0.
    EXPECT_EQ(_offer_cell_value(json(R"({"code": "9"})"), QStringLiteral("qty")), QString());

    // A heading totals the included items whose code starts with its code, not the left-out row.
    EXPECT_EQ(_heading_cell_value(rows, 0, QStringLiteral("total")), QStringLiteral("136.00"));
    // Cell texts are returned unescaped; the markup characters are dealt with when the HTML is
    // built.
    EXPECT_EQ(_heading_cell_value(rows, 0, QStringLiteral("description")), QStringLiteral("Walls <b>"));
    EXPECT_EQ(_heading_cell_value(rows, 0, QStringLiteral("code")), QStringLiteral("1"));
    for (const char* key : {"qty", "unit", "unit_price", "other"})
        EXPECT_EQ(_heading_cell_value(rows, 0, QString::fromUtf8(key)), QString()) << key;
    // A row index outside the list, at either end, gives empty text.
    EXPECT_EQ(_heading_cell_value(rows, 99, QStringLiteral("total")), QString());
    EXPECT_EQ(_heading_cell_value(rows, -1, QStringLiteral("code")), QString());
}

} // namespace
} // namespace kelvoran::testing
