#pragma once
// A picture of many scene items drawn off the GUI thread at the view's scale, so that a paint of a
// page with thousands of large translucent fills blits an image instead of filling every shape
// again. The items stay in the scene for hit tests, selection and the index; the view only leaves
// out of its paint the ones the picture holds. Which items may go into the picture is the owner's
// choice: the ones being edited stay live and are drawn over it, and selected ones too unless the
// owner lets the picture draw them with their selection frames.
//
// A live item stacked between the items of the picture splits it into layers, each drawn into an
// image of its own, so that the live item is painted between them where its stacking puts it.
//
// Each paint compares the items of the picture's area with what the picture was drawn from: an item
// that came, went, moved or has another pen, brush or opacity, another zoom or render hints, or a
// scroll past the picture's margin starts a new picture on the worker. Until it arrives the previous
// picture stands in (scaled after a zoom) and the items it lacks are drawn live, as long as they are
// few; a page of thousands shows them when their picture arrives, and the window goes on answering.
//
// That comparison asks the scene for the items of the area painted, which with thousands of labels
// drawn untransformed costs more than the paint. So the layer also keeps, with its picture, the
// stacking of every item in the picture's area, and a count of the scene's own deliveries of its
// changes (an item changed, added, removed, shown, hidden or restyled makes the scene process it
// on a queued call, which the layer sees). While the count is what it was when the items were last
// compared, a paint at the same scale blits the picture and draws the few live items it noted,
// without asking the scene for anything. A moment after the count last moved, the layer compares
// the items again and notes the new count when they still match; a run of changes (a drag) is
// compared once, when it pauses, not at each of its steps.

#include <QByteArray>
#include <QGraphicsScene>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QPainter>
#include <QRect>
#include <QRectF>
#include <QRegion>
#include <QTransform>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

QT_BEGIN_NAMESPACE
class QGraphicsItem;
class QGraphicsView;
class QStyleOptionGraphicsItem;
class QThreadPool;
class QTimer;
QT_END_NAMESPACE

namespace kelvoran::ui {

class CachedItemLayer : public QObject
{
public:
    // Asked once per paint for the test of the items that may go into the picture now.
    using Chooser = std::function<std::function<bool(const QGraphicsItem*)>()>;
    // Draws items live, in the order given, as the view's own drawItems does.
    using LiveDraw = std::function<void(QPainter*, int, QGraphicsItem**, const QStyleOptionGraphicsItem*)>;

    CachedItemLayer(QGraphicsView& view, Chooser chooser);
    ~CachedItemLayer() override;

    // Below this many items for the picture in its area, every item is drawn live.
    void set_minimum_items(int count) { minimum_items_ = count; }
    // While a picture is on its way, at most this many items it will hold are drawn live (the ones
    // the picture shown lacks or shows otherwise); with more, they wait for it.
    void set_live_limit(int count) { live_limit_ = count; }
    void set_chooser(Chooser chooser) { chooser_ = std::move(chooser); }
    // Whether a selected item that the chooser takes goes into the picture, drawn there with its
    // selection frame as its own paint draws it; off (the default), selected items stay live.
    void set_selection_in_picture(bool on) { selection_in_picture_ = on; }
    // What the chooser's answers stand on besides each item itself (for the plan, the selected and
    // edited items), said in a few bytes: while it says the same, the items of the picture shown
    // are taken as chosen without asking the chooser about each at every paint.
    void set_choice_key(std::function<QByteArray()> key) { choice_key_ = std::move(key); }
    // Off, the view draws everything live (a picture in the making is dropped).
    void set_enabled(bool enabled);
    bool enabled() const { return enabled_; }

    // The view's drawItems: the picture at the place of its lowest item, every other item live.
    void draw_items(QPainter* painter, int count, QGraphicsItem* items[],
                    const QStyleOptionGraphicsItem options[], const LiveDraw& live);

    // The parts of the view the coming paint draws, in the viewport's pixels (the view says so before
    // each paint); empty for the whole view.
    void set_exposed(const QRegion& exposed) { exposed_ = exposed; }

    // Whether the last paint blitted a picture that matched the scene in full.
    bool last_paint_blitted() const { return last_paint_blitted_; }
    // Items the last paint took from the picture, and pictures drawn so far.
    int last_paint_cached_items() const { return last_paint_cached_; }
    int pictures_made() const { return pictures_made_; }
    // Whether a picture is being drawn; waiting takes it over at once, a picture a zoom asked for
    // included (for the benchmarks and tests).
    bool picture_pending() const { return pending_ != nullptr; }
    // Whether the comparison of the picture's items with the scene, put off until the changes
    // pause, is still to come (for tests that start from a settled view).
    bool comparison_due() const;
    void wait_for_picture();
    // Drops the picture and the one on its way: the items it shows are gone (the scene cleared for
    // another page), and it must not stand in for the new ones.
    void forget_picture();

    // Whether the layer can paint the whole view now from its picture and the live items it noted,
    // nothing in the scene having changed since it compared them but the labels, which it looks
    // at each time, and the zoom (the picture of the last scale then stands in, scaled).
    bool holds_view();
    // That paint, over the background: the layers and the noted live items in their stacking.
    void paint_held(QPainter* painter);
    // Whether the last paint was such a paint.
    bool last_paint_held() const { return last_paint_held_; }

    // Brackets the label layout's own changes (labels moved, shown or hidden) so that they do not
    // count as a change of the scene: a paint that held the view before them still does, drawing
    // the labels live over the rest of the picture. Changes the scene still held back when the
    // layout began are delivered first and count as they always do.
    void begin_label_changes();
    void end_label_changes();

    struct Shape;
    struct Picture;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Pending;
    void start_picture(std::shared_ptr<Picture> wanted);
    // The items of the wanted picture's area, as they are now, with the count of the scene's
    // deliveries and what the choice of items stood on when they were noted.
    void take_items(Picture& wanted, QGraphicsScene& scene, const QTransform& view_transform,
                    const std::function<bool(const QGraphicsItem*)>& chosen, const QByteArray& choice_key);
    // Drops the picture on its way.
    void cancel_pending();
    // The paint of a view that still shows the picture's area at its scale, from the items the view
    // found alone; false, having painted nothing, when any of them differs from the picture.
    bool paint_unchanged(QPainter* painter, int count, QGraphicsItem* items[],
                         const QStyleOptionGraphicsItem options[], const LiveDraw& live,
                         const std::function<bool(const QGraphicsItem*)>& chosen, const QByteArray& choice_key,
                         const QTransform& view_transform, const QRectF& visible);
    void blit_layer(QPainter* painter, int layer) const;
    // Paints the items, each by the plan for it (drawn live, waiting, or in a layer of the
    // picture); the number taken from the picture.
    int paint_in_order(QPainter* painter, int count, QGraphicsItem* items[], const QStyleOptionGraphicsItem options[],
                       const LiveDraw& live, const std::vector<int>& layer_of) const;
    void take_picture(std::uint64_t generation, std::shared_ptr<Picture> done);
    // Follows the view's scene: its deliveries are counted from then on.
    void watch_scene(QGraphicsScene* scene);
    // Compares the items of the picture's area with it again; when they match, notes the count.
    void confirm_picture();
    // The area of a new picture around what the view shows.
    QRectF region_around(const QRectF& visible) const;
    // A picture for the view as it is now, started on the worker (after a zoom that a paint held
    // from the picture of the last scale).
    void start_picture_for_view();
    // For a paint held from the picture: the label layers drawn live, the labels each draws, in
    // their stacking, and whether the picture is scaled to another zoom; false when the labels
    // have changed in a way such a paint cannot show.
    bool plan_held_labels(const QRectF& visible, bool rescaled);

    QGraphicsView& view_;
    Chooser chooser_;
    std::function<QByteArray()> choice_key_;
    int minimum_items_ = 64;
    int live_limit_ = 200;
    bool enabled_ = true;
    bool selection_in_picture_ = false;
    std::shared_ptr<Picture> picture_;
    std::shared_ptr<Pending> pending_;
    std::uint64_t generation_ = 0;
    std::unique_ptr<QThreadPool> pool_;
    bool last_paint_blitted_ = false;
    int last_paint_cached_ = 0;
    int pictures_made_ = 0;
    QRegion exposed_;
    // Layers of labels of the picture shown that paints drew live since, their labels having
    // changed; their part of the picture is not shown again.
    std::vector<bool> stale_label_layers_;
    bool stale_label_layer(int layer) const
    {
        return layer >= 0 && static_cast<std::size_t>(layer) < stale_label_layers_.size() &&
               stale_label_layers_[static_cast<std::size_t>(layer)];
    }
    // Starts a new picture a moment after the first such paint.
    QTimer* refresh_ = nullptr;
    bool refresh_due_ = false;
    QPointer<QGraphicsScene> watched_;
    std::uint64_t scene_events_ = 0;
    // The count at the last comparison in the idle time, none since the picture came.
    static constexpr std::uint64_t kNoCount = ~std::uint64_t{0};
    std::uint64_t confirmed_at_ = kNoCount;
    // The count at which a comparison in the idle time last asked for a new picture.
    std::uint64_t refreshed_at_ = kNoCount;
    QTimer* confirm_ = nullptr;
    // The count the comparison was last put off for: a paint with no change since leaves it due.
    std::uint64_t confirm_due_for_ = kNoCount;
    bool last_paint_held_ = false;
    // The picture's items in the view at the last check for such a paint.
    int held_shown_ = 0;
    // The plan of the held paint's labels (plan_held_labels): per layer of the picture, the labels
    // it draws live (none: the layer is blitted).
    std::vector<std::vector<QGraphicsItem*>> held_live_labels_;
    std::vector<bool> held_live_layers_;
    // The count when the label layout began its changes; none outside them.
    std::uint64_t label_changes_from_ = kNoCount;
    // Starts the picture of a zoom's new scale once the event loop is idle.
    QTimer* rescale_ = nullptr;
    // The picture on its way is one for a new zoom, the one shown still holding the view.
    bool pending_rescale_ = false;
};

} // namespace kelvoran::ui
