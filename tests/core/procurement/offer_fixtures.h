#pragma once
// Package rows as a sent bid request or an import stores them, for the comparison tests.

#include "kelvoran/procurement/bid_rows.h"

namespace kelvoran::testing {

// A leaf row with its key made from its code, description and unit.
inline Json bid_leaf(const char* code, const char* description = "Row", double qty = 1.0, const char* unit = "m2")
{
    Json row = Json::object();
    row["key"] = to_utf8(procurement::_row_key(QString::fromUtf8(code), QString::fromUtf8(description),
                                                QString::fromUtf8(unit)));
    row["code"] = code;
    row["description"] = description;
    row["qty"] = qty;
    row["unit"] = unit;
    row["row_type"] = "leaf";
    return row;
}

} // namespace kelvoran::testing
