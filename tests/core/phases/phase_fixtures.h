#pragma once
// Phases and outlines of the phase tests: a phase on "a.pdf" page 0 unless told otherwise, and
// axis-parallel rectangles.

#include <QString>

namespace kelvoran::phase_fixtures {

inline Phase phase(int id, PointList points, const QString& pdf = "a.pdf", int page = 0)
{
    Phase p;
    p.id = id;
    p.name = QStringLiteral("P%1").arg(id);
    p.pdf_path = pdf;
    p.page_index = page;
    p.points = std::move(points);
    return p;
}

inline PointList rect(double x0, double y0, double x1, double y1)
{
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

} // namespace kelvoran::phase_fixtures
