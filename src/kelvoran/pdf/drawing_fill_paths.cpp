/*
 * Flattens a drawing's path items into closed outlines. drawing_fill_pdf_paths feeds the items in
 * order to one Flattener, which holds a single sub-path under way and ends it at a move, a close,
 * a rectangle, a distant joint or an unreadable point. Order matters, since a line or curve may
 * continue what the item before left open.
 */
#include "kelvoran/pdf/drawing_fill_paths.h"

#include <algorithm>
#include <cmath>

namespace kelvoran {

namespace {

bool finite(const PdfPoint& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y);
}

double distance(const PdfPoint& a, const PdfPoint& b)
{
    return std::hypot(a.x - b.x, a.y - b.y);
}

class Flattener
{
public:
    void close()
    {
        // The count is taken before the closing point is added, so a lone line of two points
        // vanishes, while three separate corners become a ring of four points.
        if (open_.size() >= 3) {
            if (!(open_.back() == open_.front()))
                open_.push_back(open_.front());
            done_.push_back(std::move(open_));
        }
        open_.clear();
    }

    // Lines and curves continue the sub-path when they start near its end, else begin a new one.
    void start_at(const PdfPoint& p)
    {
        if (open_.empty()) {
            open_.push_back(p);
            return;
        }
        // A near start is not stored; the previous end stands for it. After an end at (10, 0), a
        // line from (10.6, 0) goes on from (10, 0), and one from (12, 0) starts a new sub-path.
        if (distance(p, open_.back()) > 1.0) {
            close();
            open_.push_back(p);
        }
    }

    void append(const PdfPoint& p) { open_.push_back(p); }

    void append_curve_point(const PdfPoint& p)
    {
        if (open_.empty() || distance(p, open_.back()) > 0.05)
            open_.push_back(p);
    }

    void add_ring(const PdfRect& r)
    {
        close();
        done_.push_back({{r.x0, r.y0}, {r.x1, r.y0}, {r.x1, r.y1}, {r.x0, r.y1}, {r.x0, r.y0}});
    }

    std::vector<PdfPath> finish()
    {
        close();
        return std::move(done_);
    }

private:
    PdfPath open_;
    std::vector<PdfPath> done_;
};

// At t = 1 the first three weights are zero, so the last step of a curve lands on p4 exactly.
PdfPoint bezier(const PdfPoint& p1, const PdfPoint& p2, const PdfPoint& p3, const PdfPoint& p4, double t)
{
    const double s = 1.0 - t;
    const double a = s * s * s;
    const double b = 3.0 * s * s * t;
    const double c = 3.0 * s * t * t;
    const double d = t * t * t;
    return {a * p1.x + b * p2.x + c * p3.x + d * p4.x, a * p1.y + b * p2.y + c * p3.y + d * p4.y};
}

// Chord 60 and arm 30 give 90 / 18 = 5 steps; chord 10 and arm 5 give 1, raised to 4.
int curve_steps(const PdfPoint& p1, const PdfPoint& p2, const PdfPoint& p3, const PdfPoint& p4)
{
    const double chord = distance(p4, p1);
    const double arm = std::max(distance(p2, p1), distance(p3, p4));
    const double steps = std::ceil((chord + arm) / 18.0);
    // Compared as a real first: a huge curve must not overflow the cast.
    return static_cast<int>(std::max(4.0, std::min(16.0, steps)));
}

} // namespace

std::optional<PdfRect> drawing_rect(const PdfDrawing& drawing)
{
    const PdfRect& r = drawing.bounds;
    if (!std::isfinite(r.x0) || !std::isfinite(r.y0) || !std::isfinite(r.x1) || !std::isfinite(r.y1))
        return std::nullopt;
    return r;
}

std::vector<PdfPath> drawing_fill_pdf_paths(const PdfDrawing& drawing)
{
    Flattener paths;
    for (const PathItem& item : drawing.items) {
        const int count = item.point_count();
        // The clamp keeps the range within the four stored points. A NaN must not get further: a
        // distance to it is never greater than 1.0, so start_at would take the joint as near.
        const bool readable = std::all_of(item.points.begin(), item.points.begin() + std::clamp(count, 0, 4),
                                          [](const PdfPoint& p) { return finite(p); });
        if (!readable) {
            paths.close();
            continue;
        }
        switch (item.op) {
        case PathOp::Line:
            paths.start_at(item.points[0]);
            paths.append(item.points[1]);
            break;
        case PathOp::Curve: {
            const auto& [p1, p2, p3, p4] = item.points;
            paths.start_at(p1);
            const int steps = curve_steps(p1, p2, p3, p4);
            for (int k = 1; k <= steps; ++k)
                paths.append_curve_point(bezier(p1, p2, p3, p4, static_cast<double>(k) / steps));
            break;
        }
        case PathOp::Rect: {
            const PdfRect& r = item.rect;
            if (std::isfinite(r.x0) && std::isfinite(r.y0) && std::isfinite(r.x1) && std::isfinite(r.y1))
                paths.add_ring(r);
            else
                paths.close();
            break;
        }
        // A line starting at this point continues from it; a move with nothing drawn after it
        // leaves one point, which close() drops.
        case PathOp::Move:
            paths.close();
            paths.append(item.points[0]);
            break;
        // The item's own point is not added, because close() repeats the first point itself.
        case PathOp::Close:
            paths.close();
            break;
        }
    }
    return paths.finish();
}

} // namespace kelvoran
