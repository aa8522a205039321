#pragma once
// Small earthworks for the core tests: one of a kind on "a.pdf" through given points, and a square.

#include <QString>

#include <utility>

namespace kelvoran::testing {

inline EarthworkMeasurement earthwork_of(int id, const char* kind, PointList points)
{
    EarthworkMeasurement e;
    e.id = id;
    e.kind = QString::fromLatin1(kind);
    e.pdf_path = QStringLiteral("a.pdf");
    e.points = std::move(points);
    return e;
}

inline PointList square_of(double x, double y, double side)
{
    return {{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}};
}

} // namespace kelvoran::testing
