#pragma once
// The small values the take-off records are made of, and the records' names for code that only
// passes them by reference or pointer; models.h defines the records themselves.

#include "kelvoran/geometry/point.h"

namespace kelvoran {

// A colour as stored in records and files: three integers 0..255.
struct Rgb
{
    int r = 0;
    int g = 0;
    int b = 0;

    friend bool operator==(const Rgb&, const Rgb&) = default;
};

struct Item;
struct Measurement;
struct EarthworkMeasurement;
struct Phase;
struct ContactEntry;
struct ContactGroup;

} // namespace kelvoran
