#pragma once
// The smallest items and measurements the item tests build their lists from.

#include "kelvoran/project/measurement_record.h"
#include <QString>

namespace kelvoran::testing {

inline Item make_item(const QString& name, const QString& typ)
{
    Item item;
    item.name = name;
    item.typ = typ;
    return item;
}

inline Measurement make_measurement(int id, int item_idx, double value, const QString& opening_kind = {})
{
    Measurement m;
    m.id = id;
    m.item_idx = item_idx;
    m.value = value;
    m.opening_kind = opening_kind;
    return m;
}

// A rectangle's ring of four points.
inline PointList rect(double x, double y, double w, double h)
{
    return {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
}

// An item by its name and type as C strings.
inline Item item(const char* name, const char* typ)
{
    return make_item(QString::fromUtf8(name), QString::fromLatin1(typ));
}

// A measurement on page 0 of the PDF "pdf" with its points and value.
inline Measurement placed(int id, int item_idx, const char* typ, PointList points, double value = 1.0)
{
    Measurement m = make_measurement(id, item_idx, value);
    m.pdf_path = QStringLiteral("pdf");
    m.typ = QString::fromLatin1(typ);
    m.points = std::move(points);
    return m;
}

} // namespace kelvoran::testing
