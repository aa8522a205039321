#include "kelvoran/ui/pdf/cached_item_layer.h"
#include "kelvoran/ui/pdf/cached_layer_picture.h"

#include "kelvoran/ui/pdf/boxed_text_item.h"
#include "kelvoran/ui/pdf/min_width_path_item.h"

#include "kelvoran/base/parallel_for.h"

#include <QCoreApplication>
#include <QGraphicsEllipseItem>
#include <QGraphicsLineItem>
#include <QGraphicsPathItem>
#include <QGraphicsPolygonItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsView>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>
#include <QStyleOptionGraphicsItem>
#include <QTextLayout>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace kelvoran::ui {

using namespace cached_layer;

struct CachedItemLayer::Pending
{
    std::uint64_t generation = 0;
    std::shared_ptr<Picture> picture;
    std::shared_ptr<std::atomic<bool>> cancel;
};

QRectF CachedItemLayer::region_around(const QRectF& visible) const
{
    const QRectF around = visible.adjusted(-kMargin * visible.width(), -kMargin * visible.height(),
                                           kMargin * visible.width(), kMargin * visible.height());
    // Zoomed out, the view shows more than its scene rectangle, and the items out there too.
    const QRectF within = around & (view_.sceneRect() | visible);
    return within.isEmpty() ? visible : within;
}

void CachedItemLayer::take_items(Picture& wanted, QGraphicsScene& scene, const QTransform& view_transform,
                                 const std::function<bool(const QGraphicsItem*)>& chosen,
                                 const QByteArray& choice_key)
{
    wanted.choice_key = choice_key;
    wanted.has_choice_key = static_cast<bool>(choice_key_);
    // The items of the picture shown were chosen for it; while what the choice stands on is the
    // same, they still are.
    const bool same_choice =
        picture_ && choice_key_ && picture_->has_choice_key && picture_->choice_key == choice_key;
    // A change the scene has not delivered yet moves the count when it does, and the notes are
    // then not taken as they are.
    watch_scene(&scene);
    wanted.scene_events = scene_events_;
    take_in_region(wanted, scene, view_transform, chosen, same_choice ? picture_.get() : nullptr,
                   selection_in_picture_);
}

void CachedItemLayer::start_picture_for_view()
{
    QGraphicsScene* scene = view_.scene();
    if (!enabled_ || scene == nullptr || !picture_ || (pending_ && !pending_rescale_))
        return;
    const QTransform view_transform = view_.viewportTransform();
    const QPainter::RenderHints hints = view_.renderHints();
    const double dpr = view_.viewport()->devicePixelRatioF();
    if (picture_->same_view(view_transform, hints, dpr)) {
        // Zoomed back to the picture's scale: the one of another scale is no longer wanted.
        cancel_pending();
        return;
    }
    if (pending_ && pending_->picture->same_view(view_transform, hints, dpr))
        return;
    auto wanted = std::make_shared<Picture>();
    wanted->region = region_around(view_.mapToScene(view_.viewport()->rect()).boundingRect());
    take_items(*wanted, *scene, view_transform, chooser_ ? chooser_() : nullptr,
               choice_key_ ? choice_key_() : QByteArray());
    wanted->steps_hold = fold_steps(wanted->steps) && wanted->steps_hold;
    // Too few for a picture: the view's own paint draws them live.
    if (static_cast<int>(wanted->shapes.size()) < std::max(1, minimum_items_)) {
        view_.viewport()->update();
        return;
    }
    frame_picture(*wanted, view_transform, hints, dpr);
    start_picture(wanted);
    pending_rescale_ = true;
}

CachedItemLayer::CachedItemLayer(QGraphicsView& view, Chooser chooser)
    : QObject(&view)
    , view_(view)
    , chooser_(std::move(chooser))
    , pool_(std::make_unique<QThreadPool>())
{
    pool_->setMaxThreadCount(1);
    refresh_ = new QTimer(this);
    refresh_->setSingleShot(true);
    refresh_->setInterval(kLabelRefreshMs);
    connect(refresh_, &QTimer::timeout, this, [this] {
        refresh_due_ = true;
        view_.viewport()->update();
    });
    confirm_ = new QTimer(this);
    confirm_->setSingleShot(true);
    confirm_->setInterval(kConfirmAfterMs);
    connect(confirm_, &QTimer::timeout, this, &CachedItemLayer::confirm_picture);
    rescale_ = new QTimer(this);
    rescale_->setSingleShot(true);
    rescale_->setInterval(0);
    connect(rescale_, &QTimer::timeout, this, &CachedItemLayer::start_picture_for_view);
    watch_scene(view_.scene());
}

void CachedItemLayer::watch_scene(QGraphicsScene* scene)
{
    if (scene == watched_)
        return;
    if (watched_ != nullptr)
        watched_->removeEventFilter(this);
    watched_ = scene;
    // The steps noted so far were of another scene.
    ++scene_events_;
    if (scene != nullptr)
        scene->installEventFilter(this);
}

bool CachedItemLayer::eventFilter(QObject* watched, QEvent* event)
{
    // The scene hands every change of its items (and its own updates, polish and index) to the
    // views on a queued call of its own: none came, nothing changed.
    if (watched == watched_ && event->type() == QEvent::MetaCall) {
        const std::uint64_t before = scene_events_++;
        // A delivery of the label layout's own changes: what held before it still does. (The
        // scene may paint the view from inside it, so this cannot wait for the layout's end.)
        if (label_changes_from_ != kNoCount) {
            if (picture_ && picture_->scene_events == before)
                picture_->scene_events = scene_events_;
            if (pending_ && pending_->picture->scene_events == before)
                pending_->picture->scene_events = scene_events_;
            if (confirmed_at_ == before)
                confirmed_at_ = scene_events_;
        }
    }
    return QObject::eventFilter(watched, event);
}

bool CachedItemLayer::comparison_due() const
{
    return confirm_ != nullptr && confirm_->isActive();
}

void CachedItemLayer::confirm_picture()
{
    QGraphicsScene* scene = view_.scene();
    if (!enabled_ || scene == nullptr || !picture_ || pending_)
        return;
    watch_scene(scene);
    if (picture_->scene_events == scene_events_)
        return;
    // Once for each count: a picture that does not match waits for the paint that replaces it.
    confirmed_at_ = scene_events_;
    const QTransform view_transform = view_.viewportTransform();
    if (!picture_->same_view(view_transform, view_.renderHints(), view_.viewport()->devicePixelRatioF()))
        return;
    Picture now;
    now.region = picture_->region;
    take_items(now, *scene, view_transform, chooser_ ? chooser_() : nullptr,
               choice_key_ ? choice_key_() : QByteArray());
    // The picture may be cut into more layers than the items need now (a live item that stood
    // between them went): the same items, looking the same, in the same order, and no live item
    // between two of one layer, it stands for them.
    const bool same_items = now.shapes.size() == picture_->shapes.size() &&
                            std::equal(now.shapes.begin(), now.shapes.end(), picture_->shapes.begin(),
                                       [](const Shape& a, const Shape& b) { return a.same_look(b); });
    // The runs of labels are the picture's own only where it is cut as the items are now.
    const bool same_layers =
        same_items && std::equal(now.shapes.begin(), now.shapes.end(), picture_->shapes.begin(),
                                 [](const Shape& a, const Shape& b) { return a.layer == b.layer; });
    if (same_items) {
        for (Picture::Step& step : now.steps) {
            if (step.layer >= 0)
                step.layer =
                    picture_->shapes[static_cast<std::size_t>(picture_->index.find(step.item))].layer;
        }
    }
    if (!same_items || !fold_steps(now.steps)) {
        // The paints draw what the picture lacks live, well enough, but each one asks the scene
        // for its items again: a new picture a moment later (as for labels drawn live), once for
        // each count.
        if (refreshed_at_ != scene_events_ && !refresh_->isActive()) {
            refreshed_at_ = scene_events_;
            refresh_->start();
        }
        return;
    }
    stale_label_layers_.clear();
    picture_->take_notes(now);
    if (!same_layers)
        picture_->layer_spans.clear();
}

bool CachedItemLayer::holds_view()
{
    QGraphicsScene* scene = view_.scene();
    // Labels a paint drew live over the picture, taking it to be outdated, are as it shows them
    // while the scene has not changed since it was compared.
    if (!enabled_ || scene == nullptr || !picture_ || (pending_ && !pending_rescale_) || refresh_due_ ||
        !picture_->steps_hold)
        return false;
    watch_scene(scene);
    if (picture_->scene_events != scene_events_)
        return false;
    const QTransform view_transform = view_.viewportTransform();
    const QRectF visible = view_.mapToScene(view_.viewport()->rect()).boundingRect();
    const QPainter::RenderHints hints = view_.renderHints();
    const double dpr = view_.viewport()->devicePixelRatioF();
    // After a zoom the picture of the last scale stands in, scaled, while the new one is drawn;
    // the labels, which keep their size in pixels, are drawn live.
    const bool rescaled = !picture_->same_view(view_transform, hints, dpr);
    if (rescaled && (picture_->hints != hints || picture_->device_pixel_ratio != dpr ||
                     view_transform.type() > QTransform::TxScale ||
                     picture_->view_transform.type() > QTransform::TxScale))
        return false;
    if (!picture_->region.contains(visible))
        return false;
    // Labels of child items are blitted with their layer, which a zoom would scale.
    if (rescaled && !picture_->single_items)
        return false;
    // What the choice of the picture's items stands on may change with no item changing.
    if (choice_key_ && !(picture_->has_choice_key && picture_->choice_key == choice_key_()))
        return false;
    // Changes made since the scene's last delivery (a paint asked for at once comes before it):
    // an item added or removed, or one that moved or changed its bounds, leaves the scene's list
    // of items in another order (the index takes it out until it places it again); any other
    // change of what the picture holds shows on its items, and an item hidden then stays hidden.
    const QList<QGraphicsItem*> now = scene->items(kUnsorted);
    if (static_cast<std::size_t>(now.size()) != picture_->all_items.size() ||
        !std::equal(now.begin(), now.end(), picture_->all_items.begin()))
        return false;
    // Only what this paint shows needs to be as noted: an item of the picture's margin that
    // changes is told by a later paint, the scene having delivered it then, and one that moves
    // into the view changes the list (labels, which the layout moves by their offset, are few and
    // all looked at; those of one item apart, below).
    int shown = 0;
    for (const Shape& shape : picture_->shapes) {
        if (shape.kind == Kind::Label && !shape.parts_are_children)
            continue;
        const bool in_view = shape.found_bounds.intersects(visible);
        if (!in_view && shape.kind != Kind::Label)
            continue;
        if (shape.item->zValue() != shape.z || !looks_as_drawn(shape.item, shape))
            return false;
        shown += in_view;
    }
    // A live item stacked elsewhere shows elsewhere among the layers.
    for (const Picture::Step& step : picture_->steps) {
        if (step.layer < 0 && step.bounds.intersects(visible) && step.item->zValue() != step.z)
            return false;
    }
    for (const auto& [item, transform] : picture_->unlisted_moves) {
        if (item->sceneTransform() != transform)
            return false;
    }
    if (std::any_of(picture_->hidden.begin(), picture_->hidden.end(),
                    [](const QGraphicsItem* item) { return item->isVisible(); }))
        return false;
    if (!plan_held_labels(visible, rescaled))
        return false;
    held_shown_ = shown;
    if (rescaled) {
        // The picture of this scale is started once the event loop is idle, unless it is on its way.
        const bool coming = pending_ && pending_->picture->same_view(view_transform, hints, dpr);
        if (!coming && !rescale_->isActive())
            rescale_->start();
    } else if (pending_ && pending_rescale_) {
        // Zoomed back to the picture's scale: the one of another scale is no longer wanted.
        cancel_pending();
    }
    return true;
}

bool CachedItemLayer::plan_held_labels(const QRectF& visible, bool rescaled)
{
    const Picture& picture = *picture_;
    const std::size_t layer_count = picture.layers.size();
    const auto label_layer = [&picture](int layer) {
        return layer >= 0 && static_cast<std::size_t>(layer) < picture.label_layers.size() &&
               picture.label_layers[static_cast<std::size_t>(layer)];
    };
    held_live_layers_.assign(layer_count, false);
    held_live_labels_.assign(layer_count, {});
    std::vector<std::vector<const Picture::Label*>> drawn(layer_count);
    bool any_live = false;
    const auto go_live = [&](int layer) {
        held_live_layers_[static_cast<std::size_t>(layer)] = true;
        any_live = true;
    };
    for (const Picture::Label& label : picture.labels) {
        QGraphicsItem* item = label.item;
        // Another z is another place in the stacking.
        if (item->zValue() != label.z)
            return false;
        if (label.shape >= 0) {
            const Shape& was = picture.shapes[static_cast<std::size_t>(label.shape)];
            const bool live_layer = label_layer(was.layer);
            if (live_layer)
                drawn[static_cast<std::size_t>(was.layer)].push_back(&label);
            // At another zoom a label of the picture is drawn live, in a layer of labels alone.
            if (rescaled && !live_layer)
                return false;
            if (rescaled) {
                go_live(was.layer);
                continue;
            }
            if (looks_as_drawn(item, was))
                continue;
            if (!live_layer)
                return false;
            go_live(was.layer);
            continue;
        }
        if (!item->isVisible() || item->effectiveOpacity() <= 0.001)
            continue;
        // A label the picture lacks that shows now (the layout showed it since, or it was beyond
        // the picture's area): drawn in the run of labels its place in the stacking falls in.
        if (!untransformed_bounds(item, view_.viewportTransform()).intersects(visible))
            continue;
        int into = -1;
        for (std::size_t l = 0; l < picture.layer_spans.size() && l < layer_count; ++l) {
            const auto& [below, above] = picture.layer_spans[l];
            if (label_layer(static_cast<int>(l)) && below < label.rank && label.rank < above) {
                into = static_cast<int>(l);
                break;
            }
        }
        if (into < 0)
            return false;
        go_live(into);
        drawn[static_cast<std::size_t>(into)].push_back(&label);
    }
    if (!any_live)
        return true;
    int live_count = 0;
    for (std::size_t l = 0; l < layer_count; ++l) {
        if (!held_live_layers_[l])
            continue;
        std::vector<const Picture::Label*>& labels = drawn[l];
        std::sort(labels.begin(), labels.end(),
                  [](const Picture::Label* a, const Picture::Label* b) { return a->rank < b->rank; });
        for (const Picture::Label* label : labels) {
            if (label->item->isVisible() && label->item->effectiveOpacity() > 0.001)
                held_live_labels_[l].push_back(label->item);
        }
        live_count += static_cast<int>(held_live_labels_[l].size());
    }
    // Too many to draw at once: the view's own paint decides what waits for a new picture.
    return live_count <= live_limit_;
}

namespace {

// Notes the layers of labels a paint drew live, their labels having changed since the picture: no
// later paint shows them from it, where it has those labels as they stood.
void note_stale(std::vector<bool>& stale, const std::vector<bool>& drawn_live)
{
    stale.resize(std::max(stale.size(), drawn_live.size()), false);
    for (std::size_t l = 0; l < drawn_live.size(); ++l) {
        if (drawn_live[l])
            stale[l] = true;
    }
}

// The layers of labels alone of the picture shown that no longer show their labels as they are: one
// of them moved, changed, or left the area, hidden say. Such a layer would show it where it stood.
std::vector<bool> outdated_label_layers(const CachedItemLayer::Picture& shown,
                                        const CachedItemLayer::Picture& now)
{
    ItemMap now_at(now.shapes.size());
    for (std::size_t i = 0; i < now.shapes.size(); ++i)
        now_at.emplace(now.shapes[i].item, static_cast<int>(i));
    std::vector<bool> outdated(shown.layers.size(), false);
    for (const CachedItemLayer::Shape& was : shown.shapes) {
        const auto l = static_cast<std::size_t>(was.layer);
        if (l >= outdated.size() || l >= shown.label_layers.size() || !shown.label_layers[l] || outdated[l])
            continue;
        const std::optional<int> at = now_at.find(was.item);
        if (at)
            outdated[l] = !now.shapes[static_cast<std::size_t>(*at)].same_look(was);
        else
            outdated[l] = was.scene_bounds.intersects(now.region);
    }
    return outdated;
}

// As the view draws an item: its state in the style option, its transform and opacity.
void paint_live(QPainter* painter, QGraphicsItem* item, const QTransform& view_transform,
                QGraphicsScene* scene, QWidget* viewport)
{
    QStyleOptionGraphicsItem option;
    const QRectF bounds = item->boundingRect();
    option.state = QStyle::State_None;
    option.rect = bounds.toRect();
    option.exposedRect = bounds;
    if (item->isSelected())
        option.state |= QStyle::State_Selected;
    if (item->isEnabled())
        option.state |= QStyle::State_Enabled;
    if (item->hasFocus())
        option.state |= QStyle::State_HasFocus;
    if (item->acceptHoverEvents() && item->isUnderMouse())
        option.state |= QStyle::State_MouseOver;
    if (scene != nullptr && scene->mouseGrabberItem() == item)
        option.state |= QStyle::State_Sunken;
    painter->save();
    painter->setWorldTransform(item->deviceTransform(view_transform));
    painter->setOpacity(item->effectiveOpacity());
    item->paint(painter, &option, viewport);
    painter->restore();
}

} // namespace

void CachedItemLayer::paint_held(QPainter* painter)
{
    const QTransform view_transform = painter->worldTransform();
    const QRectF visible = view_.mapToScene(view_.viewport()->rect()).boundingRect();
    QGraphicsScene* scene = view_.scene();
    int cached = 0;
    for (const Picture::Step& step : picture_->steps) {
        if (step.layer >= 0) {
            const auto l = static_cast<std::size_t>(step.layer);
            if (l < held_live_layers_.size() && held_live_layers_[l]) {
                for (QGraphicsItem* label : held_live_labels_[l])
                    paint_live(painter, label, view_transform, scene, view_.viewport());
            } else if (l < picture_->layers.size()) {
                blit_layer(painter, step.layer);
                ++cached;
            }
            continue;
        }
        QGraphicsItem* item = step.item;
        if (!step.bounds.intersects(visible) || !item->isVisible() || item->effectiveOpacity() <= 0.001 ||
            (item->flags() & QGraphicsItem::ItemHasNoContents))
            continue;
        paint_live(painter, item, view_transform, scene, view_.viewport());
    }
    painter->setWorldTransform(view_transform);
    painter->setOpacity(1.0);
    // A paint that does not hold the view (the scene changed, or a new picture is due) leaves the
    // layers of the picture to it: these are not the labels' as they are.
    note_stale(stale_label_layers_, held_live_layers_);
    last_paint_held_ = true;
    last_paint_blitted_ = cached > 0;
    last_paint_cached_ = held_shown_;
}

void CachedItemLayer::begin_label_changes()
{
    QGraphicsScene* scene = view_.scene();
    label_changes_from_ = kNoCount;
    if (!enabled_ || scene == nullptr)
        return;
    watch_scene(scene);
    // What the scene holds back from before is not the layout's.
    QCoreApplication::sendPostedEvents(scene, QEvent::MetaCall);
    label_changes_from_ = scene_events_;
}

void CachedItemLayer::end_label_changes()
{
    if (label_changes_from_ == kNoCount)
        return;
    if (QGraphicsScene* scene = view_.scene(); scene != nullptr && scene == watched_)
        QCoreApplication::sendPostedEvents(scene, QEvent::MetaCall);
    label_changes_from_ = kNoCount;
}

CachedItemLayer::~CachedItemLayer()
{
    if (pending_)
        pending_->cancel->store(true);
    pool_->waitForDone();
}

void CachedItemLayer::set_enabled(bool enabled)
{
    enabled_ = enabled;
    if (!enabled) {
        cancel_pending();
        picture_.reset();
        stale_label_layers_.clear();
    }
    view_.viewport()->update();
}

void CachedItemLayer::cancel_pending()
{
    if (pending_)
        pending_->cancel->store(true);
    pending_.reset();
    pending_rescale_ = false;
}

void CachedItemLayer::forget_picture()
{
    cancel_pending();
    picture_.reset();
    stale_label_layers_.clear();
}

void CachedItemLayer::wait_for_picture()
{
    // The picture a zoom asked for is on its way too, though not started before the event loop.
    if (rescale_->isActive()) {
        rescale_->stop();
        start_picture_for_view();
    }
    pool_->waitForDone();
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void CachedItemLayer::start_picture(std::shared_ptr<Picture> wanted)
{
    if (pending_)
        pending_->cancel->store(true);
    auto pending = std::make_shared<Pending>();
    pending->generation = ++generation_;
    pending->picture = wanted;
    pending->cancel = std::make_shared<std::atomic<bool>>(false);
    pending_ = pending;
    pending_rescale_ = false;
    pool_->start([this, generation = pending->generation, picture = std::move(wanted),
                  cancel = pending->cancel] {
        if (!paint_picture(*picture, *cancel))
            return;
        // The layer waits for this task before it goes, so it is there to post to.
        QMetaObject::invokeMethod(
            this, [this, generation, picture] { take_picture(generation, picture); }, Qt::QueuedConnection);
    });
}

void CachedItemLayer::take_picture(std::uint64_t generation, std::shared_ptr<Picture> done)
{
    if (!pending_ || pending_->generation != generation)
        return;
    pending_.reset();
    pending_rescale_ = false;
    picture_ = std::move(done);
    picture_->index.build(picture_->shapes);
    picture_->label_layers.assign(picture_->layers.size(), true);
    for (std::size_t i = 0; i < picture_->shapes.size(); ++i) {
        const Shape& shape = picture_->shapes[i];
        if (shape.parts_are_children)
            picture_->single_items = false;
        if (shape.kind != Kind::Label &&
            static_cast<std::size_t>(shape.layer) < picture_->label_layers.size())
            picture_->label_layers[static_cast<std::size_t>(shape.layer)] = false;
    }
    stale_label_layers_.clear();
    // The new picture is compared again at the next count.
    confirmed_at_ = kNoCount;
    ++pictures_made_;
    view_.viewport()->update();
}

void CachedItemLayer::draw_items(QPainter* painter, int count, QGraphicsItem* items[],
                                 const QStyleOptionGraphicsItem options[], const LiveDraw& live)
{
    last_paint_blitted_ = false;
    last_paint_held_ = false;
    last_paint_cached_ = 0;
    QGraphicsScene* scene = view_.scene();
    if (!enabled_ || scene == nullptr || count <= 0) {
        live(painter, count, items, options);
        return;
    }
    const QTransform view_transform = view_.viewportTransform();
    const QPainter::RenderHints hints = view_.renderHints();
    const double dpr = view_.viewport()->devicePixelRatioF();
    const QRectF visible = view_.mapToScene(view_.viewport()->rect()).boundingRect();
    const bool same_view = picture_ && picture_->same_view(view_transform, hints, dpr);

    // The picture's own area while it still covers the view at this scale, else a new one around
    // what is visible, within the scene or what the view shows of it.
    auto wanted = std::make_shared<Picture>();
    if (same_view && picture_->region.contains(visible)) {
        wanted->region = picture_->region;
    } else {
        wanted->region = region_around(visible);
    }
    const std::function<bool(const QGraphicsItem*)> chosen = chooser_ ? chooser_() : nullptr;
    const QByteArray choice_key = choice_key_ ? choice_key_() : QByteArray();
    if (same_view && !pending_ && !refresh_due_ && picture_->region.contains(visible) &&
        picture_->single_items &&
        paint_unchanged(painter, count, items, options, live, chosen, choice_key, view_transform, visible)) {
        // The scene changed since the picture's items were noted, but not in what this paint
        // shows: whether the rest of the area is as the picture has it is told once the changes
        // pause. The comparison takes every item of the area again (tens of milliseconds on a
        // page of thousands), and while the changes go on (a drag, each step moving the dragged
        // outline) the next one outdates it before any paint could use it.
        if (picture_->scene_events != scene_events_ && confirmed_at_ != scene_events_ &&
            (!confirm_->isActive() || confirm_due_for_ != scene_events_)) {
            confirm_due_for_ = scene_events_;
            confirm_->start();
        }
        return;
    }
    refresh_due_ = false;
    take_items(*wanted, *scene, view_transform, chosen, choice_key);
    wanted->steps_hold = fold_steps(wanted->steps) && wanted->steps_hold;
    if (static_cast<int>(wanted->shapes.size()) < std::max(1, minimum_items_)) {
        cancel_pending();
        picture_.reset();
        stale_label_layers_.clear();
        live(painter, count, items, options);
        return;
    }

    const bool matches =
        same_view && picture_->region == wanted->region && picture_->same_shapes(wanted->shapes);
    // A picture that matches the scene as it is now stands for it until the scene delivers its
    // next change.
    if (matches) {
        picture_->take_notes(*wanted);
        stale_label_layers_.clear();
    } else {
        const std::shared_ptr<Picture>& coming = pending_ ? pending_->picture : nullptr;
        const bool already_coming = coming && coming->same_view(view_transform, hints, dpr) &&
                                    coming->region == wanted->region && coming->same_shapes(wanted->shapes);
        if (already_coming)
            coming->take_notes(*wanted);
        if (!already_coming) {
            frame_picture(*wanted, view_transform, hints, dpr);
            start_picture(wanted);
        }
    }

    // Which of the items this paint leaves to the picture: the ones the picture shown now holds
    // as they are now. The others (new, changed, or reaching past its area) are drawn live, unless
    // there are so many that drawing them would stall the window: then they wait for the picture
    // on its way, the one shown standing in.
    // Each item left out, with the layer of the picture shown that holds it.
    ItemMap left_out(wanted->shapes.size());
    // A label's parts come to the paint as items of their own.
    const auto leave_out = [&left_out](const Shape& shape, int in_layer) {
        left_out.emplace(shape.item, in_layer);
        if (shape.kind == Kind::Label) {
            for (const QGraphicsItem* part : shape.item->childItems())
                left_out.emplace(part, in_layer);
        }
    };
    if (picture_ && matches) {
        for (const Shape& shape : picture_->shapes)
            leave_out(shape, shape.layer);
    } else {
        // Labels the layout moved or hid since are drawn live with the rest of their layer.
        if (picture_)
            note_stale(stale_label_layers_, outdated_label_layers(*picture_, *wanted));
        const bool whole_area = picture_ && picture_->region.contains(visible);
        std::vector<const Shape*> to_draw;
        for (const Shape& shape : wanted->shapes) {
            const int at = picture_ ? picture_->index.find(shape.item) : -1;
            const Shape* was = at >= 0 ? &picture_->shapes[static_cast<std::size_t>(at)] : nullptr;
            const bool from_picture = was != nullptr && was->same_look(shape) &&
                                      (whole_area || picture_->region.contains(shape.scene_bounds)) &&
                                      !stale_label_layer(was->layer);
            if (from_picture)
                leave_out(shape, was->layer);
            else
                to_draw.push_back(&shape);
        }
        // Those waiting for the picture on its way show in none.
        if (static_cast<int>(to_draw.size()) > live_limit_) {
            for (const Shape* shape : to_draw)
                leave_out(*shape, -1);
        }
    }

    std::vector<int> layer_of(static_cast<std::size_t>(count), kDrawnLive);
    for (int i = 0; i < count; ++i) {
        if (const std::optional<int> found = left_out.find(items[i]))
            layer_of[static_cast<std::size_t>(i)] = *found;
    }
    last_paint_cached_ = paint_in_order(painter, count, items, options, live, layer_of);
    last_paint_blitted_ = matches && last_paint_cached_ > 0;
}

// The items in their order, each layer of the picture in the place of its lowest item.
int CachedItemLayer::paint_in_order(QPainter* painter, int count, QGraphicsItem* items[],
                                    const QStyleOptionGraphicsItem options[], const LiveDraw& live,
                                    const std::vector<int>& layer_of) const
{
    std::vector<QGraphicsItem*> run;
    std::vector<bool> blitted(picture_ ? picture_->layers.size() : 0, false);
    int cached = 0;
    const auto draw_run = [&] {
        // The style options are not read by the scene's drawing of the items; those given stand
        // for all.
        if (!run.empty())
            live(painter, static_cast<int>(run.size()), run.data(), options);
        run.clear();
    };
    for (int i = 0; i < count; ++i) {
        const int l = layer_of[static_cast<std::size_t>(i)];
        if (l == kDrawnLive) {
            run.push_back(items[i]);
            continue;
        }
        ++cached;
        if (l < 0 || static_cast<std::size_t>(l) >= blitted.size() || blitted[static_cast<std::size_t>(l)])
            continue;
        blitted[static_cast<std::size_t>(l)] = true;
        draw_run();
        blit_layer(painter, l);
    }
    draw_run();
    return cached;
}

void CachedItemLayer::blit_layer(QPainter* painter, int layer) const
{
    const Picture::Layer& shown_layer = picture_->layers[static_cast<std::size_t>(layer)];
    painter->save();
    painter->setWorldTransform(picture_->scene_to_image.inverted() * painter->worldTransform());
    for (std::size_t b = 0; b < shown_layer.bands.size(); ++b)
        painter->drawImage(QPointF(shown_layer.area.left(), shown_layer.band_tops[b]), shown_layer.bands[b]);
    painter->restore();
}

// The picture stands for the items of a paint when each item the view found that it holds is as it
// was drawn, in the same stacking order, with no live item between two shapes of one layer; when
// every item it would take in is in it; and when every shape of it in the area painted was found
// (an item gone, hidden or moved away is not). Then the area needs neither the scene's other items
// nor a new picture, and a pan or a repaint over the picture costs what the view found.
//
// Labels are the exception: the label layout shows, hides and moves them at every pan and zoom. A
// layer of labels alone that no longer matches is drawn live instead, its labels as they are now,
// as long as they are few; a new picture follows a moment later.
bool CachedItemLayer::paint_unchanged(QPainter* painter, int count, QGraphicsItem* items[],
                                      const QStyleOptionGraphicsItem options[], const LiveDraw& live,
                                      const std::function<bool(const QGraphicsItem*)>& chosen,
                                      const QByteArray& choice_key, const QTransform& view_transform,
                                      const QRectF& visible)
{
    const Picture& picture = *picture_;
    const auto label_layer = [&picture](int layer) {
        return layer >= 0 && static_cast<std::size_t>(layer) < picture.label_layers.size() &&
               picture.label_layers[static_cast<std::size_t>(layer)];
    };
    std::vector<bool> live_layers(picture.layers.size(), false);
    const bool same_choice = choice_key_ && picture.has_choice_key && picture.choice_key == choice_key;
    // Draws a layer of labels live; false when it holds no labels alone.
    const auto draw_live = [&](int layer) {
        if (!label_layer(layer))
            return false;
        live_layers[static_cast<std::size_t>(layer)] = true;
        return true;
    };
    std::vector<int> layer_of(static_cast<std::size_t>(count), kDrawnLive);
    std::vector<bool> seen(picture.shapes.size(), false);
    int last_index = -1;
    int last_layer = -1;
    bool live_since = false;
    // A label the picture lacks, found since the last item of the picture.
    bool new_label_since = false;
    int new_labels = 0;
    for (int i = 0; i < count; ++i) {
        const QGraphicsItem* item = items[i];
        const int found_at = picture.index.find(item);
        if (found_at < 0) {
            if (!chosen || chosen(item)) {
                const std::optional<Shape> shape = shape_of(item, view_transform, selection_in_picture_);
                if (shape && shape->kind != Kind::Label)
                    return false;
                if (shape) {
                    new_label_since = true;
                    ++new_labels;
                    continue;
                }
            }
            if (last_index >= 0 && item->isVisible() && item->effectiveOpacity() > 0.001)
                live_since = true;
            continue;
        }
        const Shape& was = picture.shapes[static_cast<std::size_t>(found_at)];
        if (found_at <= last_index)
            return false;
        // A new label goes live among the labels next to it; a live item inside a layer, only
        // into a layer of labels drawn live.
        if (new_label_since && !draw_live(last_layer) && !draw_live(was.layer) && last_layer == was.layer)
            return false;
        if (live_since && was.layer == last_layer && !draw_live(was.layer))
            return false;
        // Each item of the picture was chosen for it; while what the choice stands on is the same,
        // it still is.
        if (chosen && !same_choice && !chosen(item))
            return false;
        if (!looks_as_drawn(item, was)) {
            const std::optional<Shape> now = shape_of(item, view_transform, selection_in_picture_);
            if (!now || !now->same_look(was)) {
                if (!now || now->kind != Kind::Label || !draw_live(was.layer))
                    return false;
            }
        }
        live_since = false;
        new_label_since = false;
        last_index = found_at;
        last_layer = was.layer;
        seen[static_cast<std::size_t>(found_at)] = true;
        layer_of[static_cast<std::size_t>(i)] = was.layer;
    }
    if (new_label_since)
        (void)draw_live(last_layer);
    // The area this paint draws: the parts the view says it exposed, else all it shows. A scroll
    // exposes strips, and the view looks for items in those alone, not in the box around them.
    std::vector<QRectF> areas;
    if (exposed_.isEmpty()) {
        areas.push_back(visible);
    } else {
        const QTransform to_scene = view_transform.inverted();
        for (const QRect& part : exposed_)
            areas.push_back(to_scene.mapRect(QRectF(part)) & visible);
    }
    const auto in_area = [&areas](const QRectF& bounds) {
        return std::any_of(areas.begin(), areas.end(),
                           [&bounds](const QRectF& a) { return bounds.intersects(a); });
    };
    for (std::size_t s = 0; s < picture.shapes.size(); ++s) {
        if (!seen[s] && in_area(picture.shapes[s].found_bounds) && !draw_live(picture.shapes[s].layer))
            return false;
    }
    const bool labels_live = std::find(live_layers.begin(), live_layers.end(), true) != live_layers.end();
    if (labels_live) {
        int drawn_live = 0;
        for (int i = 0; i < count; ++i) {
            const int l = layer_of[static_cast<std::size_t>(i)];
            if (l >= 0 && live_layers[static_cast<std::size_t>(l)]) {
                layer_of[static_cast<std::size_t>(i)] = kDrawnLive;
                ++drawn_live;
            }
        }
        if (drawn_live + new_labels > live_limit_)
            return false;
        note_stale(stale_label_layers_, live_layers);
        // From the first such paint on: a pan that goes on gets a new picture now and then too.
        if (!refresh_->isActive())
            refresh_->start();
    }

    last_paint_cached_ = paint_in_order(painter, count, items, options, live, layer_of);
    last_paint_blitted_ = last_paint_cached_ > 0;
    return true;
}

} // namespace kelvoran::ui
