#include "kelvoran/measuring/label_layout.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <optional>

namespace kelvoran::label_layout {

namespace {

bool finite(const QPointF& p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

// The places a label tries, best first: to the right of its marker, then left, above, below; a
// label of no marker at its own corner, then turned about it.
std::array<QPointF, 4> candidates(const LabelRequest& label)
{
    const double w = label.size.width(), h = label.size.height();
    const double ax = label.anchor.x(), ay = label.anchor.y();
    if (label.marker_radius > 0.0) {
        const double reach = label.marker_radius + kMarkerGap;
        return {QPointF(ax + reach, ay - h / 2), QPointF(ax - reach - w, ay - h / 2),
                QPointF(ax - w / 2, ay - reach - h), QPointF(ax - w / 2, ay + reach)};
    }
    return {QPointF(ax, ay), QPointF(ax, ay - h), QPointF(ax - w, ay), QPointF(ax - w, ay - h)};
}

// Where a label of a marker goes when each of its sides would cover another marker or an obstacle:
// off a corner of its marker, at the same gap, above right, above left, below right, below left.
// Between markers in a row these stand clear of the neighbours that its sides cover.
std::array<QPointF, 4> corner_places(const LabelRequest& label)
{
    const double w = label.size.width(), h = label.size.height();
    const double ax = label.anchor.x(), ay = label.anchor.y();
    const double d = (label.marker_radius + kMarkerGap) * std::sqrt(0.5);
    return {QPointF(ax + d, ay - d - h), QPointF(ax - d - w, ay - d - h), QPointF(ax + d, ay + d),
            QPointF(ax - d - w, ay + d)};
}

// Moved the least into the view, which it fits.
QRectF kept_inside(QRectF box, const QRectF& view)
{
    if (box.left() < view.left())
        box.moveLeft(view.left());
    if (box.right() > view.right())
        box.moveRight(view.right());
    if (box.top() < view.top())
        box.moveTop(view.top());
    if (box.bottom() > view.bottom())
        box.moveBottom(view.bottom());
    return box;
}

bool covers_marker(const QRectF& box, const LabelRequest& label)
{
    if (label.marker_radius <= 0.0)
        return false;
    const double nx = std::clamp(label.anchor.x(), box.left(), box.right());
    const double ny = std::clamp(label.anchor.y(), box.top(), box.bottom());
    const double dx = label.anchor.x() - nx, dy = label.anchor.y() - ny;
    return dx * dx + dy * dy < label.marker_radius * label.marker_radius;
}

bool overlap(const QRectF& a, const QRectF& b)
{
    return a.left() < b.right() && b.left() < a.right() && a.top() < b.bottom() && b.top() < a.bottom();
}

// Boxes by the cells of a grid over the view that they meet, each with the label it belongs to (a
// label's own marker does not stand in its way).
class Boxes
{
public:
    static constexpr std::uint32_t kNobody = UINT32_MAX;

    explicit Boxes(const QRectF& view)
        : view_(view)
        , cols_(std::max(1, static_cast<int>(std::ceil(view.width() / kCell))))
        , rows_(std::max(1, static_cast<int>(std::ceil(view.height() / kCell))))
        , cells_(static_cast<std::size_t>(cols_) * rows_)
    {
    }

    // Touching edges do not overlap.
    bool free(const QRectF& box, std::uint32_t asking = kNobody) const
    {
        if (boxes_.empty())
            return true;
        const Span s = span(box);
        for (int r = s.r0; r <= s.r1; ++r) {
            for (int c = s.c0; c <= s.c1; ++c) {
                for (const std::uint32_t i : cells_[static_cast<std::size_t>(r) * cols_ + c]) {
                    if (owners_[i] != asking || asking == kNobody) {
                        if (overlap(boxes_[i], box))
                            return false;
                    }
                }
            }
        }
        return true;
    }

    void add(const QRectF& box, std::uint32_t owner = kNobody)
    {
        const auto index = static_cast<std::uint32_t>(boxes_.size());
        boxes_.push_back(box);
        owners_.push_back(owner);
        const Span s = span(box);
        for (int r = s.r0; r <= s.r1; ++r)
            for (int c = s.c0; c <= s.c1; ++c)
                cells_[static_cast<std::size_t>(r) * cols_ + c].push_back(index);
    }

private:
    static constexpr double kCell = 64.0;
    struct Span
    {
        int c0, c1, r0, r1;
    };

    Span span(const QRectF& box) const
    {
        const auto cell = [](double at, double origin, int cells) {
            return std::clamp(static_cast<int>(std::floor((at - origin) / kCell)), 0, cells - 1);
        };
        return {cell(box.left(), view_.left(), cols_), cell(box.right(), view_.left(), cols_),
                cell(box.top(), view_.top(), rows_), cell(box.bottom(), view_.top(), rows_)};
    }

    QRectF view_;
    int cols_, rows_;
    std::vector<std::vector<std::uint32_t>> cells_;
    std::vector<QRectF> boxes_;
    std::vector<std::uint32_t> owners_;
};

bool finite(const QRectF& box)
{
    return std::isfinite(box.left()) && std::isfinite(box.top()) && std::isfinite(box.right()) &&
           std::isfinite(box.bottom());
}

// The markers of the labels that can show, and the caller's obstacles, as far as they meet the view.
Boxes obstacles_in_view(const std::vector<LabelRequest>& labels, const std::vector<QRectF>& given,
                        const QRectF& view)
{
    Boxes out(view);
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const LabelRequest& label = labels[i];
        const double r = label.marker_radius;
        if (!(r > 0.0) || !std::isfinite(r) || !finite(label.anchor) || !view.contains(label.anchor))
            continue;
        out.add(QRectF(label.anchor - QPointF(r, r), QSizeF(2 * r, 2 * r)) & view,
                static_cast<std::uint32_t>(i));
    }
    for (const QRectF& box : given) {
        const QRectF b = box.normalized();
        if (finite(b) && overlap(b, view))
            out.add(b & view);
    }
    return out;
}

} // namespace

std::vector<LabelSpot> place_labels(const std::vector<LabelRequest>& labels, const QRectF& view,
                                    const std::vector<QRectF>& obstacles)
{
    std::vector<LabelSpot> spots(labels.size());
    if (labels.empty() || !view.isValid() || !std::isfinite(view.width()) || !std::isfinite(view.height()) ||
        view.width() * view.height() > 1e9)
        return spots;
    const QPointF middle = view.center();
    std::vector<double> distance(labels.size());
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const QPointF d = labels[i].anchor - middle;
        distance[i] = finite(labels[i].anchor) ? d.x() * d.x() + d.y() * d.y() : HUGE_VAL;
    }
    std::vector<std::size_t> order(labels.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&distance](std::size_t a, std::size_t b) { return distance[a] < distance[b]; });

    Boxes placed(view);
    const Boxes in_the_way = obstacles_in_view(labels, obstacles, view);
    for (const std::size_t i : order) {
        const LabelRequest& label = labels[i];
        const double w = label.size.width(), h = label.size.height();
        // A label whose point is off the view, or that cannot fit in it whole, is not shown.
        if (!finite(label.anchor) || !view.contains(label.anchor) || !std::isfinite(label.marker_radius) ||
            !(w > 0.0) || !(h > 0.0) || w > view.width() || h > view.height())
            continue;
        const auto fits = [&](const QRectF& box) { return !covers_marker(box, label) && placed.free(box); };
        const auto clear = [&](const QRectF& box) {
            return in_the_way.free(box, static_cast<std::uint32_t>(i));
        };
        // The first side clear of everything, else the first clear of labels.
        std::optional<QRectF> chosen, fallback;
        for (const QPointF& corner : candidates(label)) {
            const QRectF box = kept_inside(QRectF(corner, label.size), view);
            if (!fits(box))
                continue;
            if (clear(box)) {
                chosen = box;
                break;
            }
            if (!fallback)
                fallback = box;
        }
        // A label that shows beside its marker, but over something else there, tries the corners of
        // its marker; one with no free side stays left out as before.
        if (!chosen && fallback && label.marker_radius > 0.0) {
            for (const QPointF& corner : corner_places(label)) {
                const QRectF box = kept_inside(QRectF(corner, label.size), view);
                if (fits(box) && clear(box)) {
                    chosen = box;
                    break;
                }
            }
        }
        if (!chosen)
            chosen = fallback;
        if (!chosen)
            continue;
        const QRectF& box = *chosen;
        placed.add(box);
        spots[i] = LabelSpot{true, box.topLeft()};
    }
    return spots;
}

} // namespace kelvoran::label_layout
