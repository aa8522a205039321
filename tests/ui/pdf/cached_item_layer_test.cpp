// The plan view's picture of many items: what a paint shows with it is what the items drawn one by
// one show, the items it holds are not painted again, and every change of the scene or the view
// leads to a picture of the new state.

#include "kelvoran/ui/pdf/boxed_text_item.h"
#include "kelvoran/ui/pdf/cached_item_layer.h"
#include "kelvoran/ui/pdf/graphics.h"
#include "kelvoran/ui/pdf/min_width_path_item.h"
#include "ui/event_wait.h"
#include "ui/image_difference.h"

#include <gtest/gtest.h>

#include <QAbstractGraphicsShapeItem>
#include <QApplication>
#include <QCoreApplication>
#include <QGraphicsEllipseItem>
#include <QGraphicsItemGroup>
#include <QGraphicsLineItem>
#include <QGraphicsPathItem>
#include <QGraphicsPolygonItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QScrollBar>
#include <QThread>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kelvoran::ui {
namespace {

// A graphics item that counts its paints.
template <class Base, class Content> class Counted : public Base
{
public:
    Counted(const Content& content, int* paints)
        : Base(content)
        , paints_(paints)
    {
    }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override
    {
        ++*paints_;
        Base::paint(painter, option, widget);
    }

private:
    int* paints_;
};

using CountedPath = Counted<QGraphicsPathItem, QPainterPath>;
using CountedText = Counted<QGraphicsSimpleTextItem, QString>;

// Blending many translucent layers into a picture first, then the picture onto the page, rounds
// differently from blending each onto the page: a few levels of a channel.
constexpr int kRounding = 6;

using kelvoran::testing::largest_difference;
using kelvoran::testing::share_differing;

class CachedLayer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        scene.setSceneRect(0, 0, 2000, 1500);
        scene.addRect(QRectF(0, 0, 2000, 1500), QPen(Qt::NoPen), QBrush(Qt::white))->setZValue(-10);
        // Large translucent fills overlapping each other, of each plain shape class.
        for (int i = 0; i < 120; ++i) {
            const double x = 40 + (i % 12) * 140.0;
            const double y = 30 + (i / 12) * 130.0;
            const QColor colour = QColor::fromHsv((i * 37) % 360, 200, 220, 90);
            QGraphicsItem* made = nullptr;
            switch (i % 5) {
            case 0: {
                QPainterPath ring;
                ring.addEllipse(QPointF(x, y), 190, 150);
                ring.addEllipse(QPointF(x, y), 60, 40);
                auto* path = new CountedPath(ring, &paints);
                path->setBrush(colour);
                path->setPen(QPen(colour.darker(), 3));
                made = path;
                break;
            }
            case 1: {
                auto* polygon = new QGraphicsPolygonItem(
                    QPolygonF({QPointF(x, y), QPointF(x + 260, y + 40), QPointF(x + 120, y + 230)}));
                polygon->setBrush(colour);
                polygon->setPen(QPen(Qt::black, 0));
                made = polygon;
                break;
            }
            case 2: {
                auto* rect = new QGraphicsRectItem(x, y, 230, 170);
                rect->setBrush(colour);
                rect->setPen(QPen(colour, 6));
                made = rect;
                break;
            }
            case 3: {
                auto* ellipse = new QGraphicsEllipseItem(x, y, 210, 160);
                ellipse->setBrush(colour);
                made = ellipse;
                break;
            }
            default: {
                auto* line = new QGraphicsLineItem(x, y, x + 300, y + 200);
                line->setPen(QPen(colour.darker(), 9, Qt::DashLine, Qt::RoundCap));
                made = line;
                break;
            }
            }
            made->setZValue(i % 7);
            made->setOpacity(i % 3 == 0 ? 0.6 : 1.0);
            made->setData(0, i);
            scene.addItem(made);
            shapes.push_back(made);
        }
        // Live over everything: a text, and an item the chooser leaves out.
        // (Stacked above the rest: the picture lies where its lowest item does, the live items over it.)
        QGraphicsSimpleTextItem* text = scene.addSimpleText(QStringLiteral("Live text"));
        text->setPos(300, 300);
        text->setZValue(10);
        live_item = new CountedPath(QPainterPath(), &live_paints);
        QPainterPath box;
        box.addRect(500, 400, 300, 200);
        live_item->setPath(box);
        live_item->setBrush(QColor(0, 0, 255, 120));
        live_item->setZValue(10.5);
        live_item->setData(0, QStringLiteral("live"));
        scene.addItem(live_item);

        for (PdfGraphicsView* view : {&layered, &plain}) {
            view->resize(640, 480);
            view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            view->setTransform(QTransform::fromScale(0.45, 0.45));
            view->centerOn(700, 520);
        }
        layer = &layered.enable_cached_layer([] {
            return [](const QGraphicsItem* item) { return item->data(0).typeId() == QMetaType::Int; };
        });
        layer->set_minimum_items(1);
    }

    QImage grab(PdfGraphicsView& view) { return view.viewport()->grab().toImage(); }

    // A paint that takes the picture, draws labels live and paints no shape: what it shows.
    QImage held_paint_with_live_labels(int& label_paints)
    {
        const int before = paints;
        label_paints = 0;
        QImage shown = grab(layered);
        EXPECT_TRUE(layer->last_paint_held());
        EXPECT_EQ(paints, before) << "a shape of the picture was painted again";
        EXPECT_GT(label_paints, 0) << "the labels are not drawn live";
        return shown;
    }

    // Paints until the scene has been delivered and compared, and a paint takes the picture
    // (labels drawn live over a picture that shows them otherwise get a new one a moment later).
    bool settle_held()
    {
        kelvoran::testing::wait_until([this] {
            QCoreApplication::processEvents();
            (void)grab(layered);
            layer->wait_for_picture();
            QCoreApplication::processEvents();
            (void)grab(layered);
            return layer->last_paint_held() && !layer->comparison_due();
        });
        return layer->last_paint_held();
    }

    // The layered view once its picture of the scene as it is now has arrived, beside the plain one.
    // Unless every item is pictured, some of those it holds are drawn live as well.
    void expect_same_as_plain(const char* what, bool all_pictured = true)
    {
        SCOPED_TRACE(what);
        (void)grab(layered);
        layer->wait_for_picture();
        const int before = paints;
        const QImage shown = grab(layered);
        EXPECT_TRUE(layer->last_paint_blitted());
        if (all_pictured) {
            EXPECT_EQ(paints, before) << "an item of the picture was painted again";
        }
        const QImage wanted = grab(plain);
        // Unantialiased edges may fall a pixel apart where a coordinate rounds at one half.
        if (layered.renderHints().testFlag(QPainter::Antialiasing)) {
            EXPECT_LE(largest_difference(shown, wanted), kRounding);
        }
        EXPECT_LT(share_differing(shown, wanted, kRounding), 0.001);
    }

    QGraphicsScene scene;
    PdfGraphicsView layered{&scene};
    PdfGraphicsView plain{&scene};
    CachedItemLayer* layer = nullptr;
    std::vector<QGraphicsItem*> shapes;
    CountedPath* live_item = nullptr;
    int paints = 0;
    int live_paints = 0;
};

TEST_F(CachedLayer, APaintBlitsThePictureAndLooksAsTheItemsDrawnOneByOne)
{
    const QImage first = grab(layered);
    // The first paint has no picture yet: every item is drawn, and the picture is on its way.
    EXPECT_FALSE(layer->last_paint_blitted());
    EXPECT_LE(largest_difference(first, grab(plain)), kRounding);
    EXPECT_TRUE(layer->picture_pending());
    expect_same_as_plain("first picture");
    EXPECT_EQ(layer->pictures_made(), 1);
    EXPECT_GT(layer->last_paint_cached_items(), 50);

    // The items the chooser leaves out are painted at every paint, over the picture where their
    // stacking puts them.
    const int live_before = live_paints;
    (void)grab(layered);
    EXPECT_EQ(live_paints, live_before + 1);

    // Another paint of the same scene and view takes the same picture.
    expect_same_as_plain("unchanged");
    EXPECT_EQ(layer->pictures_made(), 1);
}

TEST_F(CachedLayer, EveryChangeOfTheSceneOrTheViewGivesAPictureOfTheNewState)
{
    expect_same_as_plain("start");
    const struct
    {
        const char* what;
        std::function<void()> change;
    } cases[] = {
        {"a brush", [&] { static_cast<QGraphicsRectItem*>(shapes[2])->setBrush(QColor(200, 0, 0, 200)); }},
        {"a pen", [&] { static_cast<QGraphicsLineItem*>(shapes[4])->setPen(QPen(Qt::green, 14)); }},
        {"an opacity", [&] { shapes[13]->setOpacity(0.2); }},
        {"a move", [&] { shapes[26]->moveBy(35, -20); }},
        {"a path",
         [&] {
             QPainterPath other;
             other.addRect(600, 500, 300, 80);
             static_cast<QGraphicsPathItem*>(shapes[25])->setPath(other);
         }},
        {"a stacking", [&] { shapes[27]->setZValue(6.5); }},
        {"an item hidden", [&] { shapes[28]->setVisible(false); }},
        {"an item deleted",
         [&] {
             delete shapes[29];
             shapes[29] = nullptr;
         }},
        {"an item added",
         [&] {
             scene.addEllipse(650, 450, 200, 200, QPen(Qt::red, 5), QColor(255, 0, 0, 90))->setData(0, 999);
         }},
        {"a selection",
         [&] {
             shapes[31]->setFlag(QGraphicsItem::ItemIsSelectable);
             shapes[31]->setZValue(40);
             shapes[31]->setSelected(true);
         }},
        {"a zoom",
         [&] {
             layered.scale(1.7, 1.7);
             plain.scale(1.7, 1.7);
         }},
        {"a short scroll",
         [&] {
             for (PdfGraphicsView* view : {&layered, &plain}) {
                 view->horizontalScrollBar()->setValue(view->horizontalScrollBar()->value() + 40);
                 view->verticalScrollBar()->setValue(view->verticalScrollBar()->value() + 25);
             }
         }},
        {"a scroll past the margin",
         [&] {
             layered.centerOn(1500, 1100);
             plain.centerOn(1500, 1100);
         }},
        {"fast mode",
         [&] {
             layered.set_fast_mode(true);
             plain.set_fast_mode(true);
         }},
    };
    for (const auto& c : cases) {
        c.change();
        expect_same_as_plain(c.what);
    }
}

// With a key of what the choice stands on, a paint takes the items of the picture as still chosen
// while the key says the same, and asks the chooser again once it says otherwise: an item made
// live by then is painted live, over the picture that no longer holds it.
TEST_F(CachedLayer, AChangedChoiceKeyAsksTheChooserAgain)
{
    int excluded = -1;
    layer->set_chooser([&excluded] {
        return [excluded](const QGraphicsItem* item) {
            return item->data(0).typeId() == QMetaType::Int && item->data(0).toInt() != excluded;
        };
    });
    layer->set_choice_key([&excluded] { return QByteArray::number(excluded); });
    expect_same_as_plain("start");
    const int pictures = layer->pictures_made();

    // The first shape is a path that counts its paints.
    excluded = 0;
    const int before = paints;
    (void)grab(layered);
    EXPECT_EQ(paints, before + 1) << "the item left out of the choice was not painted live";
    expect_same_as_plain("left out", false);
    EXPECT_GT(layer->pictures_made(), pictures);
    const int after = paints;
    (void)grab(layered);
    EXPECT_EQ(paints, after + 1) << "the live item is painted at every paint";

    excluded = -1;
    expect_same_as_plain("chosen again");
}

TEST_F(CachedLayer, WhileTheNewPictureIsOnItsWayTheChangedItemsAreDrawnLive)
{
    expect_same_as_plain("start");
    auto* added = scene.addRect(850, 620, 160, 120, QPen(Qt::NoPen), QColor(255, 0, 0));
    added->setZValue(9);
    added->setData(0, 1000);
    static_cast<QGraphicsRectItem*>(shapes[2])->setBrush(QColor(0, 160, 0));
    const int before = paints;
    const QImage meanwhile = grab(layered);
    EXPECT_TRUE(layer->picture_pending());
    EXPECT_FALSE(layer->last_paint_blitted());
    // The old picture stands in for the rest: no item of it is painted again.
    EXPECT_EQ(paints, before);
    const QPoint added_at = layered.mapFromScene(QPointF(930, 680));
    EXPECT_EQ(meanwhile.pixelColor(added_at), QColor(255, 0, 0));
    expect_same_as_plain("arrived");
}

// Labels, groups of a box and a text that keep their size at every zoom, are in the picture: they
// look as drawn one by one at each zoom and after a change of their text or place, and neither the
// group nor its parts is painted again while the picture holds them.
TEST_F(CachedLayer, LabelsThatKeepTheirSizeAreInThePicture)
{
    int text_paints = 0;
    std::vector<QGraphicsItemGroup*> labels;
    std::vector<CountedText*> texts;
    for (int i = 0; i < 40; ++i) {
        auto* text = new CountedText(QStringLiteral("Area %1 - %2 m²").arg(i).arg(i * 1.25), &text_paints);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSize(8 + i % 4);
        font.setBold(i % 3 == 0);
        text->setFont(font);
        text->setBrush(QColor(20, 20, 20));
        auto* box = new QGraphicsRectItem(text->boundingRect().adjusted(-2, -2, 2, 2));
        box->setBrush(QColor(255, 255, 255, 220));
        QPen border(QColor(30, 30, 30, 120));
        border.setWidthF(0.6);
        border.setCosmetic(true);
        box->setPen(border);
        auto* group = new QGraphicsItemGroup;
        group->addToGroup(box);
        group->addToGroup(text);
        group->setPos(60 + (i % 8) * 230.5, 80 + (i / 8) * 270.25);
        group->setFlag(QGraphicsItem::ItemIgnoresTransformations, true);
        group->setZValue(8);
        group->setOpacity(i % 5 == 0 ? 0.5 : 1.0);
        group->setData(0, 2000 + i);
        scene.addItem(group);
        labels.push_back(group);
        texts.push_back(text);
    }
    expect_same_as_plain("labels");
    text_paints = 0;
    (void)grab(layered);
    EXPECT_TRUE(layer->last_paint_blitted());
    EXPECT_EQ(text_paints, 0) << "a label of the picture was painted again";

    const struct
    {
        const char* what;
        std::function<void()> change;
    } changes[] = {
        {"zoomed in",
         [this] {
             layered.scale(1.7, 1.7);
             plain.scale(1.7, 1.7);
         }},
        {"a text changed", [&texts] { texts[3]->setText(QStringLiteral("Changed 12.50 m²")); }},
        {"a label moved", [&labels] { labels[9]->setPos(labels[9]->pos() + QPointF(33.3, -12.7)); }},
        {"a label hidden", [&labels] { labels[12]->setVisible(false); }},
        {"a label gone", [&labels] { delete labels[20]; }},
    };
    for (const auto& change : changes) {
        change.change();
        expect_same_as_plain(change.what);
    }
}

// A plan label drawn by one item that counts its paints.
class CountedLabel : public BoxedTextItem
{
public:
    CountedLabel(const QString& text, const QFont& font, int* paints)
        : BoxedTextItem(text, font, QBrush(QColor(20, 20, 20)), 3.0, label_border(), QBrush(QColor(255, 255, 255, 220)))
        , paints_(paints)
    {
    }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override
    {
        ++*paints_;
        BoxedTextItem::paint(painter, option, widget);
    }

private:
    static QPen label_border()
    {
        QPen border(QColor(30, 30, 30, 120));
        border.setWidthF(0.6);
        border.setCosmetic(true);
        return border;
    }
    int* paints_;
};

// Labels drawn by one item each are in the picture as well: they look as drawn one by one at each
// zoom and after the layout moved one, and none is painted again while the picture holds them.
TEST_F(CachedLayer, LabelsOfOneItemEachAreInThePicture)
{
    int label_paints = 0;
    std::vector<CountedLabel*> labels;
    for (int i = 0; i < 40; ++i) {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSize(8 + i % 4);
        font.setBold(i % 3 == 0);
        auto* label = new CountedLabel(QStringLiteral("Wall %1 - %2 m\nheight 2.50 m").arg(i).arg(i * 1.25), font,
                                       &label_paints);
        label->setPos(60 + (i % 8) * 230.5, 80 + (i / 8) * 270.25);
        label->setFlag(QGraphicsItem::ItemIgnoresTransformations, true);
        label->setZValue(8);
        label->setOpacity(i % 5 == 0 ? 0.5 : 1.0);
        label->set_offset(i % 4 == 0 ? QPointF(-20.5, 14) : QPointF());
        label->setData(0, 3000 + i);
        scene.addItem(label);
        labels.push_back(label);
    }
    expect_same_as_plain("labels");
    label_paints = 0;
    (void)grab(layered);
    EXPECT_TRUE(layer->last_paint_blitted());
    EXPECT_EQ(label_paints, 0) << "a label of the picture was painted again";

    const struct
    {
        const char* what;
        std::function<void()> change;
    } changes[] = {
        {"zoomed out",
         [this] {
             layered.scale(0.6, 0.6);
             plain.scale(0.6, 0.6);
         }},
        {"a label moved by the layout", [&labels] { labels[9]->set_offset(QPointF(31.5, -18)); }},
        {"a label hidden", [&labels] { labels[12]->setVisible(false); }},
        {"a label faded", [&labels] { labels[14]->setOpacity(0.3); }},
    };
    for (const auto& change : changes) {
        change.change();
        expect_same_as_plain(change.what);
    }
}

// Plan labels of one item each over the shapes, the last one hidden, as the label layout leaves them.
std::vector<CountedLabel*> add_plan_labels(QGraphicsScene& scene, int* paints)
{
    std::vector<CountedLabel*> labels;
    for (int i = 0; i < 30; ++i) {
        auto* label = new CountedLabel(QStringLiteral("Area %1 - %2 m²").arg(i).arg(i * 2.5),
                                       QFont(QStringLiteral("DejaVu Sans"), 9), paints);
        label->setPos(80 + (i % 6) * 270.5, 90 + (i / 6) * 280.25);
        label->setFlag(QGraphicsItem::ItemIgnoresTransformations, true);
        label->setZValue(8);
        label->setData(0, 7000 + i);
        label->setVisible(i != 29);
        scene.addItem(label);
        labels.push_back(label);
    }
    return labels;
}

// What the label layout does at every pan and zoom (a label shown, hidden or moved) leaves the
// picture as it is: the labels are drawn live over it, looking as drawn one by one, and the shapes
// are not drawn again; a moment later a new picture holds the labels.
TEST_F(CachedLayer, LabelsTheLayoutChangesAreDrawnLiveOverThePictureUntilANewOneHoldsThem)
{
    int label_paints = 0;
    std::vector<CountedLabel*> labels = add_plan_labels(scene, &label_paints);
    expect_same_as_plain("labels");
    const int pictures = layer->pictures_made();

    const struct
    {
        const char* what;
        std::function<void()> change;
    } changes[] = {
        {"a label moved by the layout", [&labels] { labels[7]->set_offset(QPointF(24.5, -16)); }},
        {"a label hidden by the layout", [&labels] { labels[12]->setVisible(false); }},
        {"a label shown by the layout", [&labels] { labels[29]->setVisible(true); }},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.what);
        change.change();
        const int before = paints;
        label_paints = 0;
        const QImage shown = grab(layered);
        EXPECT_FALSE(layer->picture_pending()) << "the picture was drawn again";
        EXPECT_EQ(paints, before) << "a shape of the picture was painted again";
        EXPECT_GT(label_paints, 0) << "the labels are not drawn live";
        const QImage wanted = grab(plain);
        EXPECT_LE(largest_difference(shown, wanted), kRounding);
        EXPECT_LT(share_differing(shown, wanted, kRounding), 0.001);
    }
    EXPECT_EQ(layer->pictures_made(), pictures);

    // A moment later a new picture comes, and holds the labels again.
    for (int i = 0; i < 200 && layer->pictures_made() == pictures; ++i) {
        QThread::msleep(10);
        QCoreApplication::processEvents();
        (void)grab(layered);
        layer->wait_for_picture();
    }
    EXPECT_GT(layer->pictures_made(), pictures);
    expect_same_as_plain("the new picture");
    label_paints = 0;
    (void)grab(layered);
    EXPECT_EQ(label_paints, 0) << "a label of the new picture was painted again";
}

// A paint of a scene that did not change since its picture was compared takes the picture and
// the live items alone. Any change shows in the next paint: one asked for at once, before the
// scene delivered the change, as well as one after it.
TEST_F(CachedLayer, APaintOfAnUnchangedSceneTakesThePictureAloneAndTheNextPaintShowsAnyChange)
{
    int label_paints = 0;
    auto* label = new CountedLabel(QStringLiteral("Wall 12.5 m"), QFont(QStringLiteral("DejaVu Sans"), 9), &label_paints);
    label->setPos(820, 560);
    label->setFlag(QGraphicsItem::ItemIgnoresTransformations, true);
    label->setZValue(8);
    label->setData(0, 5000);
    scene.addItem(label);
    int next_id = 6000;

    // The picture as the scene is now; once the scene delivered its changes and the layer
    // compared the items again in the idle time, a paint takes the picture and the live items.
    const auto settle = [this](const char* what) {
        expect_same_as_plain(what);
        (void)settle_held();
        const int before = paints;
        const int live_before = live_paints;
        const QImage shown = grab(layered);
        EXPECT_TRUE(layer->last_paint_held()) << what;
        EXPECT_EQ(paints, before) << what << ": an item of the picture was painted again";
        EXPECT_EQ(live_paints, live_before + (live_item->isVisible() ? 1 : 0)) << what << ": the live box";
        EXPECT_LE(largest_difference(shown, grab(plain)), kRounding) << what;
        return shown;
    };
    QImage settled = settle("start");

    const auto shape_item = [this](int i) {
        return dynamic_cast<QAbstractGraphicsShapeItem*>(shapes[static_cast<std::size_t>(i)]);
    };
    const struct
    {
        const char* what;
        std::function<void()> change;
        // Drawn live over the picture, the change needs no other paint.
        bool live = false;
    } changes[] = {
        {"a fill restyled",
         [&] {
             QAbstractGraphicsShapeItem* rect = shape_item(12);
             rect->setBrush(rect->brush().color() == Qt::red ? QColor(Qt::darkGreen) : QColor(Qt::red));
         }},
        {"a pen restyled", [&] { shape_item(21)->setPen(QPen(QColor(0, 0, 0, 200), shape_item(21)->pen().widthF() + 8)); }},
        {"a shape moved", [&] { shapes[30]->moveBy(120, 60); }},
        {"a shape hidden or shown", [&] { shapes[45]->setVisible(!shapes[45]->isVisible()); }},
        {"a shape's opacity", [&] { shapes[36]->setOpacity(shapes[36]->opacity() > 0.5 ? 0.2 : 0.9); }},
        {"a shape removed",
         [&] {
             delete shapes[55];
             shapes.erase(shapes.begin() + 55);
         }},
        {"a shape added",
         [&] {
             auto* added = new QGraphicsRectItem(560 + next_id % 7 * 60, 420, 260, 190);
             added->setBrush(QColor(200, 30, 160, 150));
             added->setZValue(4.2);
             added->setData(0, next_id++);
             scene.addItem(added);
         }},
        {"a shape restacked", [&] { shapes[64]->setZValue(shapes[64]->zValue() > 8 ? 0 : 9); }},
        {"a shape selected or not",
         [&] {
             shapes[41]->setFlag(QGraphicsItem::ItemIsSelectable);
             shapes[41]->setSelected(!shapes[41]->isSelected());
         }},
        {"the live box restacked", [&] { live_item->setZValue(live_item->zValue() > 5 ? 2.5 : 10.5); }},
        {"the live box hidden or shown", [&] { live_item->setVisible(!live_item->isVisible()); }, true},
        // A label in a run of labels alone is drawn live by a paint that holds.
        {"the label moved by the layout", [&] { label->set_offset(label->offset() + QPointF(30, 12)); }, true},
        {"the label hidden or shown by the layout", [&] { label->setVisible(!label->isVisible()); }, true},
    };
    for (const auto& change : changes) {
        for (const bool delivered : {false, true}) {
            SCOPED_TRACE(change.what);
            SCOPED_TRACE(delivered ? "after the event loop" : "painted at once");
            change.change();
            if (delivered)
                QCoreApplication::processEvents();
            const QImage shown = grab(layered);
            if (change.live) {
                EXPECT_GT(share_differing(shown, settled, kRounding), 0.0) << "the paint shows the scene as it was";
                const QImage wanted = grab(plain);
                EXPECT_LE(largest_difference(shown, wanted), kRounding);
                EXPECT_LT(share_differing(shown, wanted, kRounding), 0.001);
            } else {
                // The paint compares the items with the picture (which stands in for the one on its
                // way as long as few differ) instead of taking it for the scene.
                EXPECT_FALSE(layer->last_paint_held());
            }
            settled = settle(change.what);
        }
    }

    // A scroll with nothing changed: the picture reaches past the view, and the strip it uncovers
    // is painted from it too.
    for (PdfGraphicsView* view : {&layered, &plain})
        view->horizontalScrollBar()->setValue(view->horizontalScrollBar()->value() + 40);
    QCoreApplication::processEvents();
    const QImage scrolled = grab(layered);
    EXPECT_TRUE(layer->last_paint_held());
    EXPECT_LE(largest_difference(scrolled, grab(plain)), kRounding);
}

TEST_F(CachedLayer, SelectedItemsItMayHoldAreInThePictureWithTheirFrames)
{
    layer->set_selection_in_picture(true);
    // A line a scene unit wide, which keeps 4 pixels on screen: selected, its own stroke goes over
    // the thin one.
    QPainterPath run(QPointF(90, 1000));
    run.lineTo(QPointF(1300, 1080));
    auto* thin = new MinWidthPathItem(run, 4.0);
    thin->setPen(QPen(QColor(20, 120, 40), 1.0));
    thin->setZValue(3);
    thin->setData(0, 500);
    scene.addItem(thin);
    shapes.push_back(thin);
    expect_same_as_plain("nothing selected");
    const QImage unselected = grab(layered);

    std::vector<QGraphicsItem*> chosen;
    for (std::size_t i = 0; i < shapes.size(); i += 3)
        chosen.push_back(shapes[i]);
    chosen.push_back(thin);
    for (QGraphicsItem* shape : chosen) {
        shape->setFlag(QGraphicsItem::ItemIsSelectable);
        shape->setSelected(true);
    }
    // Every item in the picture, the selected ones too: none of them painted again.
    (void)grab(layered);
    layer->wait_for_picture();
    const int before = paints;
    const QImage shown = grab(layered);
    EXPECT_TRUE(layer->last_paint_blitted());
    EXPECT_EQ(paints, before) << "a selected item was painted live";
    const QImage wanted = grab(plain);
    // Qt starts a frame's dashes where the frame enters the part it paints, so that they fall
    // otherwise where a frame is cut by the edge of the view (as it scrolls) or of a band of the
    // picture: the pixels along the frames are compared by their count, the others one by one.
    QImage along(shown.size(), QImage::Format_Grayscale8);
    along.fill(0);
    {
        QPainter marker(&along);
        marker.setPen(QPen(Qt::white, 5));
        for (const QGraphicsItem* shape : chosen) {
            const auto* line = dynamic_cast<const QGraphicsLineItem*>(shape);
            const auto* outlined = dynamic_cast<const QAbstractGraphicsShapeItem*>(shape);
            const double pad = (line != nullptr ? line->pen() : outlined->pen()).widthF() / 2;
            marker.drawRect(
                layered
                    .mapFromScene(shape->mapRectToScene(shape->boundingRect().adjusted(pad, pad, -pad, -pad)))
                    .boundingRect());
        }
    }
    int largest_elsewhere = 0;
    int framed_shown = 0;
    int framed_wanted = 0;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            const auto differs = [x, y](const QImage& a, const QImage& b) {
                const QColor p = a.pixelColor(x, y);
                const QColor q = b.pixelColor(x, y);
                return std::max({std::abs(p.red() - q.red()), std::abs(p.green() - q.green()),
                                 std::abs(p.blue() - q.blue())});
            };
            if (qGray(along.pixel(x, y)) == 0) {
                largest_elsewhere = std::max(largest_elsewhere, differs(shown, wanted));
                continue;
            }
            framed_shown += differs(shown, unselected) > 40;
            framed_wanted += differs(wanted, unselected) > 40;
        }
    }
    EXPECT_LE(largest_elsewhere, kRounding);
    EXPECT_GT(framed_wanted, 2000) << "the frames show";
    EXPECT_NEAR(framed_shown, framed_wanted, framed_wanted / 10);

    for (QGraphicsItem* shape : shapes)
        shape->setSelected(false);
    expect_same_as_plain("none selected again");
    EXPECT_LE(largest_difference(grab(layered), unselected), kRounding);
}

TEST_F(CachedLayer, ManyItemsWaitForTheirPictureInsteadOfBeingDrawnLive)
{
    layer->set_live_limit(10);
    const int before = paints;
    const int live_before = live_paints;
    const QImage first = grab(layered);
    EXPECT_EQ(paints, before);
    // What the picture will not hold is there at once.
    EXPECT_EQ(live_paints, live_before + 1);
    EXPECT_TRUE(layer->picture_pending());
    const QPoint ring_edge = layered.mapFromScene(QPointF(40 + 150, 30));
    EXPECT_EQ(first.pixelColor(ring_edge), QColor(Qt::white));
    EXPECT_NE(grab(plain).pixelColor(plain.mapFromScene(QPointF(40 + 150, 30))), QColor(Qt::white));
    expect_same_as_plain("arrived");

    // A zoom: the picture drawn before stands in, scaled, until the new one comes.
    layered.scale(2, 2);
    plain.scale(2, 2);
    const int zoom_before = paints;
    const QImage scaled = grab(layered);
    EXPECT_EQ(paints, zoom_before);
    const QImage wanted = grab(plain);
    EXPECT_GT(share_differing(wanted, first, 40), 0.2);
    EXPECT_LT(share_differing(scaled, wanted, 40), 0.05);
    expect_same_as_plain("zoomed");
}

TEST_F(CachedLayer, ALiveItemStackedAmongThePicturedOnesShowsWhereItsStackingPutsIt)
{
    // The live box under most of the shapes, the text in the middle: each lies between layers of
    // the picture, and what shows is what the items drawn one by one show.
    live_item->setZValue(0.5);
    expect_same_as_plain("live box low in the stack");
    const QPoint covered = layered.mapFromScene(QPointF(650, 500));
    EXPECT_NE(grab(layered).pixelColor(covered), live_item->brush().color()) << "shapes over the box";
    const int live_before = live_paints;
    (void)grab(layered);
    EXPECT_EQ(live_paints, live_before + 1) << "the box is drawn live";

    const struct
    {
        const char* what;
        std::function<void()> change;
    } cases[] = {
        {"the box in the middle", [&] { live_item->setZValue(3.5); }},
        {"a shape selected in the middle (live while selected)",
         [&] {
             shapes[41]->setFlag(QGraphicsItem::ItemIsSelectable);
             shapes[41]->setSelected(true);
         }},
        {"the box back on top", [&] { live_item->setZValue(10.5); }},
    };
    for (const auto& c : cases) {
        c.change();
        expect_same_as_plain(c.what);
    }
}

TEST_F(CachedLayer, MoreLiveItemsAmongThePicturedOnesThanLayersStillStackRight)
{
    // A live item at every level: past the picture's layers the shapes above are drawn live.
    for (int z = 0; z < 7; ++z) {
        QPainterPath box;
        box.addRect(120 + z * 150, 200 + z * 90, 260, 180);
        auto* between = new QGraphicsPathItem(box);
        between->setBrush(QColor::fromHsv(z * 50, 255, 160, 200));
        between->setZValue(z + 0.5);
        between->setData(0, QStringLiteral("live"));
        scene.addItem(between);
    }
    expect_same_as_plain("seven live levels", false);
    EXPECT_GT(layer->last_paint_cached_items(), 20);
    const int before = paints;
    (void)grab(layered);
    EXPECT_GT(paints, before) << "the shapes above the last layer are drawn live";
}

TEST_F(CachedLayer, AForgottenPictureStandsInForNothing)
{
    layer->set_live_limit(10);
    expect_same_as_plain("start");
    // The scene emptied and filled anew, as for another page: the old picture must not show while
    // the new one is on its way.
    layer->forget_picture();
    for (std::size_t i = 1; i < shapes.size(); ++i)
        delete shapes[i];
    shapes.resize(1);
    for (int i = 0; i < 30; ++i) {
        auto* fill = scene.addRect(1200 + (i % 5) * 20, 900 + (i / 5) * 20, 300, 200, QPen(Qt::NoPen),
                                   QColor(0, 120, 0, 60));
        fill->setData(0, 2000 + i);
        shapes.push_back(fill);
    }
    const int before = paints;
    const QImage meanwhile = grab(layered);
    EXPECT_TRUE(layer->picture_pending());
    EXPECT_EQ(paints, before);
    // Where the old shapes were, the page alone, though one of them is still there.
    const QPoint old_ring = layered.mapFromScene(QPointF(740 + 150, 30));
    EXPECT_EQ(meanwhile.pixelColor(old_ring), QColor(Qt::white));
    expect_same_as_plain("new picture");
}

TEST_F(CachedLayer, ItemsTheViewShowsBeyondTheSceneRectangleAreInThePicture)
{
    // Zoomed out, the view shows the scene rectangle with room around it, and the items there.
    std::vector<QPointF> beyond;
    for (int i = 0; i < 6; ++i) {
        QPainterPath outside;
        const QPointF at(i < 3 ? 2150.0 + i * 90 : -450.0 + (i - 3) * 90, 300.0 + i * 150);
        outside.addEllipse(at, 80, 60);
        auto* shape = new CountedPath(outside, &paints);
        shape->setBrush(QColor(200, 0, 0, 140));
        shape->setData(0, 3000 + i);
        scene.addItem(shape);
        shapes.push_back(shape);
        beyond.push_back(at);
    }
    for (PdfGraphicsView* view : {&layered, &plain}) {
        view->setTransform(QTransform::fromScale(0.2, 0.2));
        view->centerOn(1000, 750);
    }
    expect_same_as_plain("zoomed out");
    const QImage shown = grab(layered);
    for (const QPointF& at : beyond) {
        const QPoint pixel = layered.mapFromScene(at);
        ASSERT_TRUE(shown.rect().contains(pixel));
        EXPECT_GT(shown.pixelColor(pixel).red(), shown.pixelColor(pixel).green() + 60)
            << "not shown at " << at.x() << ", " << at.y();
    }
}

TEST_F(CachedLayer, FewItemsOrALayerSwitchedOffAreDrawnLive)
{
    layer->set_minimum_items(1000);
    const int before = paints;
    EXPECT_LE(largest_difference(grab(layered), grab(plain)), kRounding);
    EXPECT_FALSE(layer->picture_pending());
    EXPECT_GT(paints, before + 10);

    layer->set_minimum_items(1);
    expect_same_as_plain("on");
    layer->set_enabled(false);
    const int off_before = paints;
    EXPECT_LE(largest_difference(grab(layered), grab(plain)), kRounding);
    EXPECT_GT(paints, off_before + 10);
    EXPECT_FALSE(layer->picture_pending());
}


// The label layout's own changes, told to the layer, leave the view held by its picture: the next
// paint draws the labels live over it, as they are now, and paints no shape. A change of anything
// else, made before the layout began, still makes the paint look at the scene.
TEST_F(CachedLayer, AfterTheLabelLayoutsOwnChangesAPaintStillTakesThePicture)
{
    int label_paints = 0;
    std::vector<CountedLabel*> labels = add_plan_labels(scene, &label_paints);
    // A label stacked among the shapes, in no run of labels, hidden for now.
    auto* among = new CountedLabel(QStringLiteral("Among the shapes"), QFont(QStringLiteral("DejaVu Sans"), 9),
                                   &label_paints);
    among->setPos(900, 700);
    among->setFlag(QGraphicsItem::ItemIgnoresTransformations, true);
    among->setZValue(3.5);
    among->setData(0, 7100);
    among->setVisible(false);
    scene.addItem(among);
    expect_same_as_plain("labels");
    ASSERT_TRUE(settle_held());

    const struct
    {
        const char* what;
        std::function<void()> change;
    } changes[] = {
        {"moved, hidden and shown",
         [&labels] {
             labels[7]->set_offset(QPointF(24.5, -16));
             labels[12]->setVisible(false);
             labels[29]->setVisible(true);
         }},
        {"shown again and moved back",
         [&labels] {
             labels[12]->setVisible(true);
             labels[7]->set_offset(QPointF());
             labels[8]->set_offset(QPointF(-40, 8.5));
         }},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.what);
        layer->begin_label_changes();
        change.change();
        layer->end_label_changes();
        QCoreApplication::processEvents();
        const QImage shown = held_paint_with_live_labels(label_paints);
        const QImage wanted = grab(plain);
        EXPECT_LE(largest_difference(shown, wanted), kRounding);
        EXPECT_LT(share_differing(shown, wanted, kRounding), 0.001);
    }

    // Shown where no run of labels lies, a label takes the view's own paint.
    layer->begin_label_changes();
    among->setVisible(true);
    layer->end_label_changes();
    QCoreApplication::processEvents();
    (void)grab(layered);
    EXPECT_FALSE(layer->last_paint_held()) << "a label among the shapes was drawn over them";
    expect_same_as_plain("a label among the shapes");
    ASSERT_TRUE(settle_held());

    // A fill restyled before the layout began, not delivered yet: not the layout's change.
    auto* rect = dynamic_cast<QAbstractGraphicsShapeItem*>(shapes[12]);
    ASSERT_NE(rect, nullptr);
    rect->setBrush(QColor(Qt::red));
    layer->begin_label_changes();
    labels[3]->set_offset(QPointF(10, 5));
    layer->end_label_changes();
    QCoreApplication::processEvents();
    (void)grab(layered);
    EXPECT_FALSE(layer->last_paint_held()) << "the restyled fill was taken for the layout's change";
    expect_same_as_plain("a fill restyled before the layout");
}

// A paint that does not hold the view (a shape added, say, before a new picture comes) shows no
// label of the picture where the layout no longer has it: labels it moved or hid are drawn live,
// whether a paint from the picture drew them live before or this paint is the first to see them.
TEST_F(CachedLayer, APaintThatDoesNotHoldTheViewShowsNoLabelWhereItNoLongerStands)
{
    int label_paints = 0;
    std::vector<CountedLabel*> labels = add_plan_labels(scene, &label_paints);
    expect_same_as_plain("labels");
    const struct
    {
        const char* what;
        bool held_first;
        int moved;
        int hidden;
        QRectF added;
    } cases[] = {
        {"drawn live by a paint from the picture first", true, 7, 12, QRectF(1000, 950, 60, 40)},
        {"first seen by the paint", false, 3, 20, QRectF(1200, 250, 50, 50)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(settle_held());
        layer->begin_label_changes();
        labels[static_cast<std::size_t>(c.moved)]->set_offset(QPointF(24.5, -16));
        labels[static_cast<std::size_t>(c.hidden)]->setVisible(false);
        layer->end_label_changes();
        QCoreApplication::processEvents();
        if (c.held_first)
            (void)held_paint_with_live_labels(label_paints);
        auto* added = scene.addRect(c.added, QPen(Qt::NoPen), QBrush(QColor(0, 120, 0)));
        added->setZValue(9);
        added->setData(0, 500);
        const QImage shown = grab(layered);
        EXPECT_FALSE(layer->last_paint_held()) << "the added shape was not seen";
        EXPECT_TRUE(layer->picture_pending()) << "no new picture was asked for";
        const QImage wanted = grab(plain);
        EXPECT_LE(largest_difference(shown, wanted), kRounding);
        EXPECT_LT(share_differing(shown, wanted, kRounding), 0.001);
    }
}

// After a zoom the picture of the last scale stands in, scaled, while the picture of the new one is
// drawn: the paint takes it without looking at the scene, the labels drawn live at their size in
// pixels. The new picture then holds the view as the items drawn one by one.
TEST_F(CachedLayer, AfterAZoomThePictureOfTheLastScaleStandsInAndTheLabelsKeepTheirSize)
{
    int label_paints = 0;
    std::vector<CountedLabel*> labels = add_plan_labels(scene, &label_paints);
    expect_same_as_plain("labels");
    ASSERT_TRUE(settle_held());
    const int pictures = layer->pictures_made();

    // Zoomed in and back before the picture of the new scale came: the picture is the view's
    // again, and the one on its way is dropped.
    const QTransform start = layered.transform();
    layered.scale(1.25, 1.25);
    (void)grab(layered);
    EXPECT_TRUE(layer->last_paint_held());
    QCoreApplication::processEvents();
    EXPECT_TRUE(layer->picture_pending()) << "the picture of the new scale was not started";
    layered.setTransform(start);
    EXPECT_LE(largest_difference(grab(layered), grab(plain)), kRounding);
    EXPECT_TRUE(layer->last_paint_held());
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        layer->wait_for_picture();
    }
    EXPECT_EQ(layer->pictures_made(), pictures) << "a picture of the scale left was drawn";

    for (PdfGraphicsView* view : {&layered, &plain})
        view->scale(1.25, 1.25);
    const QImage shown = held_paint_with_live_labels(label_paints);
    const QImage wanted = grab(plain);
    // Each label in view as the view draws it (only the shapes under its translucent box are
    // scaled from the last picture); a label scaled with the picture would cover another area.
    int compared = 0;
    for (const CountedLabel* label : labels) {
        const QRect at = label->deviceTransform(layered.viewportTransform())
                             .mapRect(label->boundingRect())
                             .toAlignedRect()
                             .adjusted(1, 1, -1, -1);
        if (!label->isVisible() || !shown.rect().contains(at))
            continue;
        ++compared;
        EXPECT_LT(share_differing(shown.copy(at), wanted.copy(at), 48), 0.03) << label->text().toStdString();
    }
    EXPECT_GE(compared, 4);
    EXPECT_LT(share_differing(shown, wanted, 48), 0.05);

    // The picture of the new scale comes once the event loop is idle.
    for (int i = 0; i < 100 && layer->pictures_made() == pictures; ++i) {
        QCoreApplication::processEvents();
        layer->wait_for_picture();
        QCoreApplication::processEvents();
    }
    EXPECT_GT(layer->pictures_made(), pictures);
    expect_same_as_plain("the picture of the new scale");

    // Zoomed out past what the picture covers: the view's own paint, and a picture of that scale.
    for (PdfGraphicsView* view : {&layered, &plain})
        view->scale(0.5, 0.5);
    (void)grab(layered);
    EXPECT_FALSE(layer->last_paint_held());
    expect_same_as_plain("zoomed out past the picture");
}

} // namespace
} // namespace kelvoran::ui
