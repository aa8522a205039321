#pragma once
// Measurements on one page for the core tests of picking, deleting and vertex editing: rectangles,
// records of a type, and cut-outs linked to a parent's hole.

#include <utility>

namespace kelvoran::cutout_fixtures {

inline PointList rect(double x, double y, double w, double h)
{
    return {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
}

// On page 0 of the PDF "pdf".
inline Measurement make(int id, int item, const char* typ, PointList points)
{
    Measurement m;
    m.id = id;
    m.item_idx = item;
    m.pdf_path = QStringLiteral("pdf");
    m.typ = QString::fromLatin1(typ);
    m.points = std::move(points);
    return m;
}

// A cut-out of item 1 linked to that hole of that parent.
inline Measurement linked_cutout(int id, int parent, int hole, PointList points)
{
    Measurement c = make(id, 1, "Cutout", std::move(points));
    c.cutout_parent_mid = parent;
    c.cutout_hole_index = hole;
    return c;
}

} // namespace kelvoran::cutout_fixtures
