#pragma once
// The earthworks of the page shown, in the plan scene: one redraw of every earthwork, keeping a
// registry per earthwork id. The plan decides what to draw (earthwork_plan.h);
// this turns it into scene graphics tagged "earthwork:{id}".

#include <QGraphicsEllipseItem>
#include <QGraphicsPathItem>
#include <QPainterPath>
#include <QString>

#include "kelvoran/geometry/point.h"
#include "kelvoran/project/earthwork_record.h"
#include <optional>
#include <set>

QT_BEGIN_NAMESPACE
class QGraphicsItem;
class QGraphicsScene;
QT_END_NAMESPACE

namespace kelvoran {
class EarthworkCalculator;
}

namespace kelvoran::ui {

class KelvoranQt;

namespace earthwork_graphics {

// Draws the current page's earthworks again and removes the graphics of the registry that are not
// drawn any more. An earthwork drawn exactly as last time, whose graphics nobody moved or restyled,
// keeps them; afresh makes every graphic anew.
// With `only`, an earthwork outside the set whose graphics are as drawn keeps them without its
// drawing being worked out again: for a drag, whose step changes only the dragged earthwork and the
// ones it may overlap. With `calculator`, one over the list as it stands, the drawings read its
// level models rather than those of a calculator of their own.
void rebuild_graphics(KelvoranQt& win, bool afresh = false, const std::set<int>* only = nullptr,
                      const EarthworkCalculator* calculator = nullptr);

// Graphics removed in one go from this many on are hidden and untagged at once and taken out of
// the scene over the next turns of the event loop, each turn at most about kRetiredSliceMs.
inline constexpr qsizetype kRetireFrom = 1000;
inline constexpr qint64 kRetiredSliceMs = 8;
// How many such graphics the scene still holds.
std::size_t retired_pending(const QGraphicsScene* scene);
// All of them taken out of the scene now.
void finish_retired(QGraphicsScene* scene);
// Before the scene is cleared: the graphics still to go are left to the scene to delete.
void forget_retired(QGraphicsScene* scene);

// The earthwork's drawn outline (its main graphic) moved to its points as they stand, the rest of
// its graphics left as drawn: the preview of a drag step where drawing it again would take too long.
// False when it has no drawn outline; the next redraw draws it in full.
bool preview_outline(KelvoranQt& win, const EarthworkMeasurement& earthwork);

// The points a path is painted through at that many pixels per scene unit: the first and the
// last, each kDetailKeptEvery-th, and each other one farther than kDetailTolerancePixels from the
// last kept. All of them without a usable scale or with a point that is no finite number.
PointList points_at_scale(const PointList& points, double pixels_per_unit);
inline constexpr double kDetailTolerancePixels = 0.25;
inline constexpr std::size_t kDetailKeptEvery = 64;
// Paths of more vertices than this are painted through points_at_scale.
inline constexpr std::size_t kDetailedPathFrom = 2000;
// Such paths of this many parts on are repainted from the picture of their last paint.
inline constexpr std::size_t kCachedPartsFrom = 1000;

// An earthwork path of many vertices: its shape, bounds and picking are those of every vertex, but
// it paints (unselected) through the vertices the painter's scale can tell apart, the pen's stroke
// of 100,000 vertices being most of a repaint otherwise.
class DetailedPathItem : public QGraphicsPathItem
{
public:
    DetailedPathItem(const std::vector<PointList>& parts, bool closed);
    // The path from these parts, as the plan draws it.
    void set_parts(const std::vector<PointList>& parts, bool closed);
    // The same, for a drag step of a few vertices: each view repaints only where the path it paints
    // changes (the segments beside the moved vertices, old and new, under the pen), not the whole
    // path's bounds, which for an outline filling the view is the whole view. False, having done
    // nothing, where that cannot be told (another count of parts or vertices, a selected, dashed
    // or cached path); set_parts then does it all.
    bool move_parts(const std::vector<PointList>& parts, bool closed);
    // Painted into part of the view, it strokes only the segments that can reach that part.
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
    // Qt's bounds of the path under its pen, worked out from the vertices and the pen's reach past
    // each segment rather than from the stroked outline, whose making took most of a drag step of
    // 100,000 vertices. Pens of another cap or join than a plain outline's get Qt's own.
    QRectF boundingRect() const override;

private:
    std::vector<PointList> parts_;
    bool closed_ = false;
    // The parts as painted at drawn_scale_, and their path.
    std::vector<PointList> drawn_parts_;
    QPainterPath drawn_;
    double drawn_scale_ = 0.0;
    mutable std::optional<QRectF> bounds_;
    mutable double bounds_width_ = 0.0;
};

// A vertex handle: a circle of a fixed size on screen (it ignores the view's transformations),
// painted from one picture that every handle of the same look shares, not stroked anew each paint:
// a view of a long outline shows hundreds of handles, repainted at each drag step.
class HandleItem : public QGraphicsEllipseItem
{
public:
    using QGraphicsEllipseItem::QGraphicsEllipseItem;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
};

// The earthwork a graphic was drawn for, from its tag; none for any other graphic.
std::optional<int> owner_of(const QGraphicsItem* graphic);

// The earthworks whose main graphic is selected, and the one in vertex edit.
std::set<int> live_ids(const KelvoranQt& win);

inline constexpr const char* kTagPrefix = "earthwork:";

} // namespace earthwork_graphics

} // namespace kelvoran::ui
