// A plan label drawn by one item: it shows, pixel for pixel, what a rectangle item and a simple text
// item over it show, wherever the label layout moves it, and reports the bounds it paints in.

#include "kelvoran/pdf/pdf_engine.h"
#include "kelvoran/ui/pdf/boxed_text_item.h"

#include <gtest/gtest.h>

#include <QGraphicsItemGroup>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsView>
#include <QImage>
#include <QPainter>
#include <QPen>

namespace kelvoran::ui {
namespace {

// Checks one BoxedTextItem against Qt's own rectangle and simple text items. A LabelCase feeds
// both group_label and boxed_label, which build the same label in two ways, and painted() renders
// each through its own scene and view for an exact image comparison. Rectangles are compared
// before painting, because painted() gives the item to a scene that deletes it on return. The
// other two tests paint nothing: they check text bounds over a run of different strings, and the
// effect of set_offset on the bounds.
struct LabelCase
{
    const char* what;
    QString text;
    int point_size;
    bool bold;
    double padding;
    QPen pen;
    QBrush brush;
    // Shifts the box and text inside the label, apart from the scene position that painted() sets.
    QPointF offset;
    // True keeps the label at its size in pixels under the view's zoom of 1.3; false lets it grow
    // with the zoom.
    bool untransformed;
};

QPen border_pen(double width)
{
    // The translucent colour lets the fill show through the inner half of the border, so the order
    // of fill and stroke matters to the pixels.
    QPen pen(QColor(30, 30, 30, 160));
    pen.setWidthF(width);
    // A cosmetic pen keeps its width in pixels at any zoom.
    pen.setCosmetic(true);
    return pen;
}

QFont font_of(const LabelCase& c)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSize(c.point_size);
    font.setBold(c.bold);
    return font;
}

// The label as a group of a box and a text, moved as the layout moved the parts of such a group.
QGraphicsItemGroup* group_label(const LabelCase& c)
{
    auto* text = new QGraphicsSimpleTextItem(c.text);
    text->setFont(font_of(c));
    text->setBrush(QColor(200, 20, 20));
    auto* box =
        new QGraphicsRectItem(text->boundingRect().adjusted(-c.padding, -c.padding, c.padding, c.padding));
    box->setPen(c.pen);
    box->setBrush(c.brush);
    auto* group = new QGraphicsItemGroup;
    // The box goes in first: siblings of equal z value stack in insertion order, so the text lies
    // over it, and the test finds the box at childItems()[0] and the text at [1].
    group->addToGroup(box);
    group->addToGroup(text);
    box->setPos(c.offset);
    text->setPos(c.offset);
    return group;
}

BoxedTextItem* boxed_label(const LabelCase& c)
{
    // The text colour is written out here and in group_label; both must stay equal or the images
    // differ.
    auto* label =
        new BoxedTextItem(c.text, font_of(c), QBrush(QColor(200, 20, 20)), c.padding, c.pen, c.brush);
    label->set_offset(c.offset);
    return label;
}

// The scene with the label at a fixed place, painted through a view zoomed in, as the plan paints.
QImage painted(QGraphicsItem* label, bool untransformed)
{
    QGraphicsScene scene(0, 0, 400, 300);
    scene.setBackgroundBrush(Qt::white);
    label->setPos(37.5, 61.25);
    label->setFlag(QGraphicsItem::ItemIgnoresTransformations, untransformed);
    label->setOpacity(0.8);
    // The scene takes ownership and is local, so the label must come from new and is gone once
    // this function returns.
    scene.addItem(label);
    QGraphicsView view(&scene);
    view.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    view.resize(500, 400);
    view.scale(1.3, 1.3);
    QImage image(500, 400, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents, so it is filled before painting.
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.setRenderHints(view.renderHints());
        // Source and target have the same size, so rendering adds no scaling to the view's own
        // 1.3.
        view.render(&painter, QRectF(0, 0, 500, 400), QRect(0, 0, 500, 400));
    }
    return image;
}

TEST(BoxedTextItem, ShowsWhatABoxAndATextItemShowAndBoundsWhatItPaints)
{
    const LabelCase cases[] = {
        {"one line, filled box, no border",
         QStringLiteral("Area 12 - 48.25 m²"),
         9,
         false,
         3.0,
         QPen(Qt::NoPen),
         QBrush(QColor(255, 255, 255, 220)),
         {},
         true},
        {"two lines, bold, border, moved by the layout", QStringLiteral("Brick - 25.00 m²\nlength 10.00 m"),
         11, true, 6.0, border_pen(1.2), QBrush(QColor(240, 240, 200, 200)), QPointF(-14.5, 22.0), true},
        {"no box fill, border only, scaled with the page", QStringLiteral("Wall"), 8, false, 2.0,
         border_pen(0.6), QBrush(Qt::NoBrush), QPointF(5, -3), false},
        {"no text", QString(), 9, false, 4.0, border_pen(1.0), QBrush(QColor(0, 0, 255, 90)), {}, true},
    };
    for (const LabelCase& c : cases) {
        SCOPED_TRACE(c.what);
        QGraphicsItemGroup* group = group_label(c);
        BoxedTextItem* boxed = boxed_label(c);
        EXPECT_EQ(boxed->text(), c.text);
        EXPECT_EQ(boxed->box_rect(), static_cast<QGraphicsRectItem*>(group->childItems()[0])->rect());
        EXPECT_EQ(boxed->text_rect(), group->childItems()[1]->boundingRect());
        // The children's rectangle includes their positions and half the border width: in the
        // second case the 1.2 wide pen adds 0.6 on each side, and all of it moves by (-14.5, 22).
        EXPECT_EQ(boxed->boundingRect(), group->childrenBoundingRect());
        const QImage expected = painted(group, c.untransformed);
        const QImage got = painted(boxed, c.untransformed);
        ASSERT_EQ(got.size(), expected.size());
        EXPECT_TRUE(got == expected) << "the label reads differently from the box and text items";
        if (!c.text.isEmpty()) {
            // A control: a label with another text must give another image, so two blank pictures
            // could not pass as equal.
            EXPECT_NE(got, painted(new BoxedTextItem(QStringLiteral("other"), font_of(c), QBrush(Qt::red),
                                                     c.padding, c.pen, c.brush),
                                   c.untransformed))
                << "the comparison sees the text";
        }
    }
}

// The bounds of a text a label has not shown before, and of texts that share its lines, made in
// turn: each as a simple text item lays the whole text out, in either of two fonts.
TEST(BoxedTextItem, ItsTextBoundsAreThoseOfTheWholeTextLaidOutWhicheverLabelsCameBefore)
{
    // The order counts: the first string comes back as the first, last and repeated line of later
    // ones, and once more alone at the end.
    const QString texts[] = {
        QStringLiteral("Brick - 25.00 m²"),
        QStringLiteral("Brick - 25.00 m²\nlength 10.00 m"),
        QStringLiteral("length 10.00 m\nBrick - 25.00 m²"),
        QStringLiteral("Brick - 25.00 m²\nlength 10.00 m\nBrick - 25.00 m²"),
        QStringLiteral("AV To Wa\nffi fl Tj"),
        QStringLiteral("trailing spaces   \n   leading"),
        QStringLiteral("tab\tin a line\n\tand one first"),
        QStringLiteral("漢字 and Ελληνικά\nالعربية 12"),
        QStringLiteral("an empty line\n\nbetween"),
        QStringLiteral("\nstarts empty"),
        QStringLiteral("ends empty\n"),
        QStringLiteral("\n"),
        QStringLiteral(" "),
        QString(QStringLiteral("separator") + QChar(QChar::LineSeparator) + QStringLiteral("inside")),
        QStringLiteral("carriage\rreturn"),
        QStringLiteral("Brick - 25.00 m²"),
    };
    QFont bold(QStringLiteral("DejaVu Sans"));
    bold.setPointSize(11);
    bold.setBold(true);
    // All strings run in the regular font before the bold one, so bounds from one font cannot pass
    // for the other's.
    for (const QFont& font : {QFont(QStringLiteral("DejaVu Sans"), 9), bold}) {
        for (const QString& text : texts) {
            SCOPED_TRACE(text.toStdString() + (font.bold() ? " (bold)" : ""));
            QGraphicsSimpleTextItem whole(text);
            whole.setFont(font);
            const BoxedTextItem label(text, font, QBrush(Qt::black), 2.0, QPen(Qt::NoPen),
                                      QBrush(Qt::NoBrush));
            EXPECT_EQ(label.text_rect(), whole.boundingRect());
            // The 2 on each side is the padding given to the constructor.
            EXPECT_EQ(label.box_rect(), whole.boundingRect().adjusted(-2, -2, 2, 2));
        }
    }
}

TEST(BoxedTextItem, AMoveByTheLayoutMovesItsBounds)
{
    BoxedTextItem label(QStringLiteral("Count 3"), QFont(QStringLiteral("DejaVu Sans")), QBrush(Qt::black),
                        3.0, border_pen(2.0), QBrush(Qt::white));
    const QRectF natural = label.natural_rect();
    // The pen is 2 wide and centred on the box edge, so 1 falls outside on each side.
    EXPECT_EQ(natural, label.box_rect().adjusted(-1, -1, 1, 1));
    EXPECT_EQ(label.boundingRect(), natural);
    label.set_offset(QPointF(12, -7.5));
    EXPECT_EQ(label.boundingRect(), natural.translated(12, -7.5));
    EXPECT_EQ(label.natural_rect(), natural) << "the natural box stays where the drawing put it";
}

} // namespace
} // namespace kelvoran::ui
