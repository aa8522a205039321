#include "kelvoran/quotes/quote_page_plan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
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
    // The continuation pages run from 40 below the top to 42 above the lower edge.
    const double C = 1123.0 - 40.0 - 42.0;
    const struct
    {
        double top;
        double height; // as laid out, the lead included
        int pages;
        int layouts;
    } cases[] = {
        // The first part no taller than the rest: the document's pages are all of the continuation
        // height, the first part its first page below a lead.
        {172, 500, 1, 1},
        {172, 1041, 1, 1}, // exactly one page
        {172, 1042, 2, 1},
        {172, 3000, 3, 1},
        {1120, 1500, 2, 1}, // a low table block: a 14 high first part, then the rest
        {40, 5000, 5, 1},   // both parts as tall
        // A first part taller than the rest keeps a table that fits it; a longer one shows the
        // first page of the continuation layout there.
        {20, 500, 1, 1},
        {20, 1061, 1, 1},
        {20, 5000, 5, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.top) + " " + std::to_string(c.height));
        int layouts = 0;
        double last_height = 0.0;
        double last_lead = -1.0;
        const TablePlan plan = _plan_table_pages(c.top, scale, [&](double page_height, double lead) {
            ++layouts;
            last_height = page_height;
            last_lead = lead;
            return c.height;
        });
        const double F = std::max(14.0, 1123.0 - c.top - 42.0);
        EXPECT_EQ(static_cast<int>(plan.pages.size()), c.pages);
        EXPECT_EQ(layouts, c.layouts);
        EXPECT_DOUBLE_EQ(plan.first_height, F);
        EXPECT_DOUBLE_EQ(plan.continuation_height, C);
        const bool kept_on_first = F > C && c.pages == 1;
        // The pages show the last layout, each part one of its pages.
        EXPECT_DOUBLE_EQ(last_height, kept_on_first ? F : C);
        EXPECT_DOUBLE_EQ(last_lead, F < C ? C - F : 0.0);
        ASSERT_FALSE(plan.pages.empty());
        EXPECT_DOUBLE_EQ(plan.pages[0].top, c.top);
        EXPECT_DOUBLE_EQ(plan.pages[0].offset, last_lead);
        EXPECT_DOUBLE_EQ(plan.pages[0].height, kept_on_first ? F : std::min(F, C));
        EXPECT_DOUBLE_EQ(plan.pages[0].offset + plan.pages[0].height, kept_on_first ? F : C);
        for (std::size_t i = 1; i < plan.pages.size(); ++i) {
            EXPECT_DOUBLE_EQ(plan.pages[i].top, 40.0);
            EXPECT_DOUBLE_EQ(plan.pages[i].height, C);
            EXPECT_DOUBLE_EQ(plan.pages[i].offset, static_cast<double>(i) * C);
        }
        const TablePage& last = plan.pages.back();
        EXPECT_GE(last.offset + last.height, c.height);
    }

    // A first part the header does not fit stays empty: the table starts on the next page, laid
    // out without a lead.
    std::vector<std::pair<double, double>> asked;
    const TablePlan pushed = _plan_table_pages(
        1100, scale,
        [&](double page_height, double lead) {
            asked.emplace_back(page_height, lead);
            return 1500.0;
        },
        30.0);
    EXPECT_EQ(asked, (std::vector<std::pair<double, double>>{{C, 0.0}}));
    ASSERT_EQ(pushed.pages.size(), 3u);
    EXPECT_DOUBLE_EQ(pushed.pages[0].height, 0.0);
    EXPECT_DOUBLE_EQ(pushed.pages[1].offset, 0.0);
    EXPECT_DOUBLE_EQ(pushed.pages[2].offset, C);
    // One that holds it keeps the table on the first page.
    EXPECT_DOUBLE_EQ(_plan_table_pages(
                         1000, scale, [](double, double) { return 1500.0; }, 30.0)
                         .pages[0]
                         .height,
                     1123.0 - 1000.0 - 42.0);

    // A damaged height prints one page, an absurd one a bounded number.
    EXPECT_EQ(
        _plan_table_pages(172, scale, [](double, double) { return std::numeric_limits<double>::quiet_NaN(); })
            .pages.size(),
        1u);
    EXPECT_LE(_plan_table_pages(172, scale, [](double, double) { return 1e300; }).pages.size(), 10000u);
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
