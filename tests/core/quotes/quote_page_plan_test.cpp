#include "kelvoran/quotes/quote_page_plan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace kelvoran::testing {
namespace {

using namespace kelvoran::quotes;

Json json(const char* text)
{
    return Json::parse(text);
}

TEST(QuotePagePlan, BlocksScaledToThePrinterPage)
{
    const PageScale scale = _page_scale(QRectF(0, 0, 1588, 2246));
    EXPECT_DOUBLE_EQ(scale.sx, 2.0);
    EXPECT_DOUBLE_EQ(scale.sy, 2.0);
    EXPECT_DOUBLE_EQ(scale.continuation_top, 80.0);
    EXPECT_DOUBLE_EQ(scale.continuation_bottom, 84.0);

    const struct
    {
        const char* block;
        QRectF rect;
        const char* align;
    } cases[] = {
        {R"({"type": "title", "x": 48, "y": 40})", QRectF(96, 80, 640, 96), "left"},
        {R"({"type": "table", "x": 10, "y": 300, "width": 600, "height": 200, "align": "Right"})",
         QRectF(20, 600, 1200, 400), "right"},
        {R"({"type": "logo", "width": 250})", QRectF(0, 0, 500, 240), "left"},
        {R"({"type": "notes", "width": -50, "height": 1, "x": "abc"})", QRectF(0, 0, 20, 14), "left"},
        {R"({"type": "notes", "width": null, "height": null, "y": null})", QRectF(0, 0, 1040, 140), "left"},
        {R"({"type": "meta", "x": 1e12, "y": -1e12})", QRectF(2e6, -2e6, 640, 96), "left"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.block);
        const BlockPlacement placed = _place_block(json(c.block), scale);
        EXPECT_EQ(placed.rect, c.rect);
        EXPECT_EQ(placed.align, QString::fromUtf8(c.align));
        EXPECT_EQ(placed.content.topLeft(), c.rect.topLeft());
        EXPECT_EQ(placed.content.width(), c.rect.width());
        EXPECT_DOUBLE_EQ(placed.content.height(), std::max(14.0, 2246.0 - c.rect.top()));
    }
}

TEST(QuotePagePlan, TableRunsOverPagesFromItsBlock)
{
    const PageScale scale = _page_scale(QRectF(0, 0, 794, 1123));
    const struct
    {
        double top;
        double height;
        int pages;
        int layouts;
    } cases[] = {
        // The first part no taller than the rest: one layout at the continuation height shows a
        // long table; a short one is laid out again at the first part's height.
        {172, 500, 1, 2},
        {172, 909, 1, 2}, // exactly the first part
        {172, 910, 2, 1},
        {172, 3000, 4, 1},
        {1120, 500, 2, 1}, // a low table block: a 14 high first part, then the rest
        {40, 5000, 5, 1},  // both parts as tall
        // A first part taller than the rest is laid out first.
        {20, 500, 1, 1},
        {20, 1061, 1, 1},
        {20, 5000, 5, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.top) + " " + std::to_string(c.height));
        int layouts = 0;
        double last_asked = 0.0;
        const TablePlan plan = _plan_table_pages(c.top, scale, [&](double page_height) {
            ++layouts;
            last_asked = page_height;
            return c.height;
        });
        EXPECT_EQ(static_cast<int>(plan.pages.size()), c.pages);
        EXPECT_EQ(layouts, c.layouts);
        // The pages show the last layout: the first part's for a table of one page, else the
        // continuation pages'.
        EXPECT_DOUBLE_EQ(last_asked, c.pages == 1 ? plan.first_height : plan.continuation_height);
        // The first part ends 42 above the lower edge (never shorter than 14), the rest start 40
        // below the top and end 42 above the lower edge.
        EXPECT_DOUBLE_EQ(plan.first_height, std::max(14.0, 1123.0 - c.top - 42.0));
        EXPECT_DOUBLE_EQ(plan.continuation_height, 1123.0 - 40.0 - 42.0);
        ASSERT_FALSE(plan.pages.empty());
        EXPECT_DOUBLE_EQ(plan.pages[0].top, c.top);
        EXPECT_DOUBLE_EQ(plan.pages[0].offset, 0.0);
        for (std::size_t i = 1; i < plan.pages.size(); ++i) {
            EXPECT_DOUBLE_EQ(plan.pages[i].top, 40.0);
            EXPECT_DOUBLE_EQ(plan.pages[i].height, plan.continuation_height);
            EXPECT_DOUBLE_EQ(plan.pages[i].offset, plan.first_height + (i - 1) * plan.continuation_height);
        }
        const TablePage& last = plan.pages.back();
        EXPECT_GE(last.offset + last.height, c.height);
    }

    // The layout at the continuation height decides the count.
    int calls = 0;
    const TablePlan relaid = _plan_table_pages(172, scale, [&](double page_height) {
        ++calls;
        return page_height * 2.5;
    });
    EXPECT_EQ(relaid.pages.size(), 3u);
    EXPECT_EQ(calls, 1);

    // The continuation's layout fits the first part but the first part's own runs past it: the
    // first part's decides, and the continuation's is laid out again for the pages to show.
    std::vector<double> asked;
    const TablePlan checked = _plan_table_pages(172, scale, [&](double page_height) {
        asked.push_back(page_height);
        return asked.size() == 1 ? 500.0 : asked.size() == 2 ? 1000.0 : 2500.0;
    });
    EXPECT_EQ(asked, (std::vector<double>{1041.0, 909.0, 1041.0}));
    EXPECT_EQ(checked.pages.size(), 3u);

    // A damaged height prints one page, an absurd one a bounded number.
    EXPECT_EQ(_plan_table_pages(172, scale, [](double) { return std::numeric_limits<double>::quiet_NaN(); })
                  .pages.size(),
              1u);
    EXPECT_LE(_plan_table_pages(172, scale, [](double) { return 1e300; }).pages.size(), 10000u);
}

TEST(QuotePagePlan, PointSizesAndPageNumbers)
{
    EXPECT_DOUBLE_EQ(_canvas_text_points(8), 7.0);
    EXPECT_DOUBLE_EQ(_canvas_text_points(9), 7.0);
    EXPECT_DOUBLE_EQ(_canvas_text_points(13), 9.75);
    EXPECT_DOUBLE_EQ(_canvas_title_points(16), 12.0);
    EXPECT_DOUBLE_EQ(_canvas_title_points(8), 8.0);

    const struct
    {
        const char* settings;
        int page;
        const char* text; // nullptr: no number on that page
    } cases[] = {
        {R"({})", 1, nullptr},
        {R"({"show_page_numbers": false, "page_number_label": "x"})", 2, nullptr},
        {R"({"show_page_numbers": true})", 1, "Page 1"},
        {R"({"show_page_numbers": true, "page_number_label": ""})", 2, "Page 2"},
        {R"({"show_page_numbers": true, "page_numbers_from": 2, "page_number_label": "Page {page} of {total}"})",
         1, nullptr},
        {R"({"show_page_numbers": true, "page_numbers_from": 2, "page_number_label": "Page {page} of {total}"})",
         2, "Page 2 of 3"},
        {R"({"show_page_numbers": true, "page_numbers_from": 2, "page_number_label": "Page {page} of {total}"})",
         3, "Page 3 of 3"},
        {R"({"show_page_numbers": true, "page_numbers_from": "abc"})", 1, "Page 1"},
        {R"({"show_page_numbers": true, "page_numbers_from": -4})", 1, "Page 1"},
        {R"({"show_page_numbers": true, "page_number_label": "{page}{page}{total}"})", 2, "223"},
        {R"({"show_page_numbers": true, "page_number_label": "{pa{page}ge}"})", 2, "{pa2ge}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.settings) + " " + std::to_string(c.page));
        const std::optional<QString> text = _page_number_text(json(c.settings), c.page, 3);
        if (c.text == nullptr)
            EXPECT_FALSE(text.has_value());
        else
            EXPECT_EQ(text, QString::fromUtf8(c.text));
    }

    Json settings = json(R"({"show_page_numbers": true})");
    std::string label;
    for (int i = 0; i < 1000; ++i)
        label += "{page}/{total}";
    settings["page_number_label"] = label;
    EXPECT_EQ(_page_number_text(settings, 7, 9)->size(), 3000);
}

} // namespace
} // namespace kelvoran::testing
