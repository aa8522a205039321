#pragma once
// Where the labels of the plan go on screen, on plain values in view pixels: a label stands beside
// its marker rather than over it, stays inside the view, and gives way to the labels already placed
// (those nearer the middle of the view first, where the user looks) by moving to another side of its
// anchor, or is left out when no side is free. A side over a marker of another label or over one
// of the caller's obstacles (the handles and dimension texts the user works with) is passed over
// while another side is free of them, and a label of a marker then tries the corners of its marker;
// with neither, the label takes the first side that is free of labels alone, as it would with no
// obstacles. One pass, a bounded number of tries per label: a label of any length, any text and any
// count ends.

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <vector>

namespace kelvoran::label_layout {

struct LabelRequest
{
    // A label's box at its own corner: its top-left corner at this point in the view. With a
    // marker, the marker's centre.
    QPointF anchor;
    QSizeF size;
    // The radius of the marker the label belongs to, in pixels; 0 for a label of no marker.
    double marker_radius = 0.0;
};

struct LabelSpot
{
    bool shown = false;
    // Top-left corner in view pixels.
    QPointF top_left;
};

// The space between a marker's edge and its label, in pixels.
inline constexpr double kMarkerGap = 3.0;

// One spot per request, in their order. Obstacles are boxes in view pixels that labels keep off
// where they can; the markers of the requests whose anchor is in the view are obstacles as well.
std::vector<LabelSpot> place_labels(const std::vector<LabelRequest>& labels, const QRectF& view,
                                    const std::vector<QRectF>& obstacles = {});

} // namespace kelvoran::label_layout
