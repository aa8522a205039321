// The room labels of a page read from a real PDF: names paired with their printed areas, ordered
// from the top of the page, duplicates and schedule names left out, schedule codes on the plan
// named from the schedule, and scene boxes through the page's rotation and the user's on top.

#include "kelvoran/auto/room_labels.h"
#include "kelvoran/pdf/pdf_engine.h"

#include "room_fixture.h"

#include <gtest/gtest.h>

namespace kelvoran {
namespace {

using namespace room_fixture;

PdfPageText text_of(const QByteArray& pdf)
{
    const PdfDocument doc = PdfDocument::open(pdf);
    return *doc.page_text(0);
}

PageMapping mapping_of(const QByteArray& pdf, int rotation = 0)
{
    const PdfDocument doc = PdfDocument::open(pdf);
    return PageMapping{doc.page_bounds(0), kSceneZoom, rotation};
}

QStringList names_of(const std::vector<RoomLabel>& labels)
{
    QStringList out;
    for (const RoomLabel& l : labels)
        out << l.name + QLatin1Char('=') + QString::number(l.printed_area_m2.value_or(-1));
    return out;
}

TEST(RoomLabels, PageLabelsInOrderWithTheirAreas)
{
    struct Case
    {
        const char* what;
        QByteArray content;
        QStringList expected;
    };
    const std::vector<Case> cases = {
        {"three rooms, top of the page first", three_rooms(),
         {QStringLiteral("Tuba=10"), QStringLiteral("Tuba=12.5"), QStringLiteral("WC=2.1")}},
        {"a page without text", room_fill(1, 1, 4, 4), {}},
        {"a name without an area and an area without a name",
         text_at(100, 600, 7, "Köök") + text_at(300, 300, 7, "14,2 m\xb2"), {}},
        {"one name printed twice at one place counts once",
         text_at(100, 600, 7, "Saun") + text_at(100.2, 600, 7, "Saun") + text_at(100, 590, 7, "4,5 m\xb2"),
         {QStringLiteral("Saun=4.5")}},
        {"the same name in two rooms counts twice",
         text_at(100, 600, 7, "Saun") + text_at(100, 590, 7, "4,5 m\xb2") + text_at(300, 400, 7, "Saun") +
             text_at(300, 390, 7, "5,5 m\xb2"),
         {QStringLiteral("Saun=4.5"), QStringLiteral("Saun=5.5")}},
        {"notes are no room names", text_at(100, 600, 7, "Tuba!") + text_at(100, 590, 7, "4,5 m\xb2"), {}},
        {"a number split from its unit",
         text_at(100, 600, 7, "Esik") + text_at(100, 590, 7, "6,2") + text_at(116, 590, 7, "m\xb2"),
         {QStringLiteral("Esik=6.2")}},
    };
    for (const Case& c : cases) {
        const QByteArray pdf = page_pdf(c.content);
        const PageRoomLabels got = room_label_samples_from_page(text_of(pdf), mapping_of(pdf));
        EXPECT_EQ(names_of(got.labels), c.expected) << c.what;
    }
}

TEST(RoomLabels, ScheduleNamesStayOutAndItsCodesOnThePlanCount)
{
    // Each column in its own size, so that every cell is a span of its own.
    QByteArray content = text_at(400, 700, 7, "Nr") + text_at(440, 700, 8, "Nimi") + text_at(540, 700, 7.5, "Pindala") +
                         text_at(400, 685, 7, "101") + text_at(440, 685, 8, "Magamistuba") +
                         text_at(545, 685, 7.5, "12,4") + text_at(570, 685, 6.5, "m\xb2") +
                         // The code printed in its room, and a room of its own elsewhere.
                         text_at(200, 300, 7, "101") + text_at(100, 500, 7, "Esik") +
                         text_at(100, 490, 7, "3,3 m\xb2");
    const QByteArray pdf = page_pdf(content);
    const PageRoomLabels got = room_label_samples_from_page(text_of(pdf), mapping_of(pdf));
    EXPECT_EQ(names_of(got.labels), (QStringList{QStringLiteral("Esik=3.3"), QStringLiteral("101 Magamistuba=12.4")}));
    EXPECT_EQ(got.schedule_labels, 1);
    ASSERT_EQ(got.labels.size(), 2u);
    EXPECT_EQ(got.labels[1].text, QStringLiteral("101"));
    EXPECT_EQ(got.labels[1].font, QString());
    EXPECT_FALSE(got.labels[0].font.isEmpty());
    EXPECT_NEAR(got.labels[0].size, 7.0, 0.01);
}

TEST(RoomLabels, SceneBoxesFollowPageAndUserRotation)
{
    struct Case
    {
        int page_rotate;
        int user_rotation;
    };
    for (const Case& c : std::vector<Case>{{0, 0}, {90, 0}, {180, 0}, {270, 0}, {90, 90}, {270, 180}}) {
        const QByteArray pdf = page_pdf(three_rooms(), c.page_rotate);
        const PageMapping mapping = mapping_of(pdf, c.user_rotation);
        const PageRoomLabels got =
            room_label_samples_from_page(text_of(pdf), mapping, PdfDocument::open(pdf).page_rotation(0));
        QStringList read = names_of(got.labels);
        read.sort();
        // The area below each name in the drawing's upright text, however the sheet is turned.
        ASSERT_EQ(read, (QStringList{QStringLiteral("Tuba=10"), QStringLiteral("Tuba=12.5"), QStringLiteral("WC=2.1")})) << c.page_rotate << "/" << c.user_rotation;
        for (std::size_t i = 0; i < got.labels.size(); ++i) {
            const RoomLabel& l = got.labels[i];
            const PdfRect& b = l.pdf_bbox;
            const Point centre = mapping.to_scene((b.x0 + b.x1) / 2.0, (b.y0 + b.y1) / 2.0);
            EXPECT_NEAR(l.scene_center.x, centre.x, 1e-9);
            EXPECT_NEAR(l.scene_center.y, centre.y, 1e-9);
            EXPECT_LE(l.scene_bbox.x0, l.scene_center.x);
            EXPECT_GE(l.scene_bbox.x1, l.scene_center.x);
            EXPECT_LE(l.scene_bbox.y0, l.scene_center.y);
            EXPECT_GE(l.scene_bbox.y1, l.scene_center.y);
            // The text's own boxes are in the page's turned space already; a quarter turn by the user
            // swaps the extents.
            const bool turned = (c.user_rotation / 90) % 2 == 1;
            const double wide = turned ? b.y1 - b.y0 : b.x1 - b.x0;
            EXPECT_NEAR(l.scene_bbox.x1 - l.scene_bbox.x0, wide * kSceneZoom, 1e-6);
            if (i > 0) {
                const RoomLabel& before = got.labels[i - 1];
                EXPECT_TRUE(before.scene_center.y < l.scene_center.y ||
                            (before.scene_center.y == l.scene_center.y && before.scene_center.x <= l.scene_center.x));
            }
        }
    }
}

} // namespace
} // namespace kelvoran
