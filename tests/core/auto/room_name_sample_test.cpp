// The label readers of a room name sample: the page text inside a dragged rectangle (the largest
// font wins, the area from the rectangle or from around the name), the rectangle's extracted text,
// and the printed area around a name's box.

#include "kelvoran/auto/room_name_sample.h"
#include "kelvoran/pdf/pdf_engine.h"

#include "room_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kelvoran {
namespace {

using namespace room_fixture;

constexpr double kPageH = 792.0;

struct Page
{
    PdfDocument doc;
    std::shared_ptr<const PdfPageText> text;
    PageMapping mapping;
};

Page open_page(const QByteArray& content)
{
    Page p{PdfDocument::open(page_pdf(content)), nullptr, {}};
    p.text = p.doc.page_text(0);
    p.mapping = PageMapping{p.doc.page_bounds(0), 150.0 / 72.0, 0};
    return p;
}

// A rectangle in PDF units (y downwards) from user-space corners (y upwards).
PdfRect user_rect(double x0, double y0_up, double x1, double y1_up)
{
    return PdfRect{x0, kPageH - y1_up, x1, kPageH - y0_up};
}

TEST(RoomNameSample, LabelFromThePageText)
{
    struct Case
    {
        const char* what;
        QByteArray content;
        PdfRect rect;
        const char* name;
        std::optional<double> area;
    };
    const QByteArray magamistuba = text_at(100, 700, 12, "Magamistuba") + text_at(100, 686, 9, "14,2 m\xb2");
    const std::vector<Case> cases{
        {"name and area", magamistuba, user_rect(90, 680, 200, 715), "Magamistuba", 14.2},
        // The area is found below the name: within seven label heights.
        {"name alone", magamistuba, user_rect(90, 698, 200, 715), "Magamistuba", 14.2},
        {"area too far below", text_at(100, 700, 12, "Magamistuba") + text_at(100, 560, 9, "14,2 m\xb2"),
         user_rect(90, 698, 200, 715), "Magamistuba", std::nullopt},
        {"larger font wins", text_at(100, 700, 8, "Koridor") + text_at(100, 720, 14, "Elutuba") +
                                 text_at(100, 690, 8, "20,0 m\xb2"),
         user_rect(90, 685, 220, 740), "Elutuba", 20.0},
        {"equal fonts: first in order", text_at(100, 700, 10, "Saun") + text_at(100, 720, 10, "Esik") +
                                            text_at(100, 690, 8, "3,0 m\xb2"),
         user_rect(90, 685, 220, 740), "Esik", 3.0},
        {"an area of 0 is none", text_at(100, 700, 12, "Garderoob") + text_at(100, 686, 9, "0 m\xb2"),
         user_rect(90, 680, 200, 715), "Garderoob", std::nullopt},
    };
    for (const Case& c : cases) {
        const Page p = open_page(c.content);
        const RectLabelSample s = room_label_sample_from_text(*p.text, c.rect, p.mapping);
        ASSERT_TRUE(s.label.has_value()) << c.what;
        EXPECT_EQ(s.label->name, QString::fromLatin1(c.name)) << c.what;
        EXPECT_EQ(s.label->printed_area_m2.has_value(), c.area.has_value()) << c.what;
        if (c.area && s.label->printed_area_m2) {
            EXPECT_NEAR(*s.label->printed_area_m2, *c.area, 1e-9) << c.what;
        }
        // The scene box is the PDF box through the page's mapping.
        EXPECT_NEAR(s.label->scene_bbox.x0, s.label->pdf_bbox.x0 * 150.0 / 72.0, 1e-6) << c.what;
        EXPECT_GT(s.label->size, 0.0) << c.what;
    }

    // Nothing in the rectangle, only numbers, or blank paper: no label.
    const Page p = open_page(magamistuba + text_at(300, 300, 10, "12345"));
    EXPECT_FALSE(room_label_sample_from_text(*p.text, user_rect(290, 290, 360, 320), p.mapping).label);
    EXPECT_FALSE(room_label_sample_from_text(*p.text, user_rect(400, 400, 500, 500), p.mapping).label);
    // The whole page: the one name there is.
    const RectLabelSample whole = room_label_sample_from_text(*p.text, PdfRect{0, 0, 612, 792}, p.mapping);
    ASSERT_TRUE(whole.label);
    EXPECT_EQ(whole.label->name, QStringLiteral("Magamistuba"));
}

TEST(RoomNameSample, AreaAroundABoxCutToThePage)
{
    const Page p = open_page(text_at(5, 20, 10, "Panipaik") + text_at(5, 8, 8, "4,5 m\xb2"));
    // A name at the page's lower edge: the search square is cut to the page and still holds the area.
    const PdfRect name_box = user_rect(5, 18, 45, 30);
    EXPECT_NEAR(printed_room_area_near_pdf_bbox(*p.text, name_box, p.doc.page_bounds(0)).value_or(0.0), 4.5, 1e-9);
    // A box off the page finds nothing.
    EXPECT_FALSE(printed_room_area_near_pdf_bbox(*p.text, PdfRect{2000, 2000, 2040, 2010}, p.doc.page_bounds(0)));
    EXPECT_FALSE(printed_room_area_near_pdf_bbox(*p.text, PdfRect{std::nan(""), 0, 1, 1}, p.doc.page_bounds(0)));
}

TEST(RoomNameSample, LabelFromTheRectanglesText)
{
    const PdfRect scene{100, 200, 300, 260};
    struct Case
    {
        QString text;
        const char* name;
        std::optional<double> area;
    };
    const std::vector<Case> cases{
        {QStringLiteral("Magamistuba\n14,2 m²"), "Magamistuba", 14.2},
        {QStringLiteral("Tuba 2\n10,0 m2"), "Tuba", 10.0},
        {QStringLiteral("Köök"), "Köök", std::nullopt},
        {QStringLiteral("Saun\n0,0 m²"), "Saun", std::nullopt},
        {QString(), nullptr, std::nullopt},
        {QStringLiteral("12345\n7,5"), nullptr, std::nullopt},
        {QString(100000, QLatin1Char('x')), nullptr, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<RoomLabel> label = room_label_from_rect_text(c.text, scene);
        ASSERT_EQ(label.has_value(), c.name != nullptr) << c.text.left(40).toStdString();
        if (!label)
            continue;
        EXPECT_EQ(label->name, QString::fromUtf8(c.name));
        EXPECT_EQ(label->printed_area_m2.has_value(), c.area.has_value()) << c.name;
        if (c.area && label->printed_area_m2) {
            EXPECT_NEAR(*label->printed_area_m2, *c.area, 1e-9);
        }
        EXPECT_EQ(label->scene_center.x, 200.0);
        EXPECT_EQ(label->scene_center.y, 230.0);
        EXPECT_EQ(label->scene_bbox.x1, 300.0);
    }
    EXPECT_TRUE(usable_printed_area(14.2));
    for (const std::optional<double>& bad : {std::optional<double>(), std::optional<double>(0.0),
                                             std::optional<double>(-3.0), std::optional<double>(std::nan(""))})
        EXPECT_FALSE(usable_printed_area(bad));
}

} // namespace
} // namespace kelvoran
