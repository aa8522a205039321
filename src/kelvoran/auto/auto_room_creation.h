#pragma once
// The project side of Auto Rooms on plain records: which room Area item a room of a given name goes
// to (found, converted or made), and whether a new room outline repeats a room the page has already.

#include "kelvoran/geometry/geometry_utils.h"
#include "kelvoran/project/item_record.h"
#include "kelvoran/project/record_values.h"

#include <QString>

#include <optional>
#include <vector>

namespace kelvoran {

inline constexpr Rgb kAutoRoomDefaultColor{70, 190, 130};
inline constexpr int kAutoRoomOpacity = 35;

// The index of the room Area item for a label name, before any re-sort: the first Area item of the
// item name is reused and made a room item (keeping its colour); else, when items with measurements
// hold that name, the first room Area item named by it and a number of 2 or more is reused, or the
// next free number is taken (WC 2, WC 3, ...); an Area item of that name without measurements is
// reused with the room's colour, else a new room Area item is appended. None for a name that gives
// an empty item name. area_unit is the Area unit of the current unit system.
std::optional<std::size_t> find_or_make_auto_room_item(std::vector<Item>& items,
                                                       const std::vector<Measurement>& measurements,
                                                       const QString& label_name, const QString& area_unit,
                                                       std::optional<Rgb> color);

// The repaired outline of a room, none for fewer than three points or an empty or zero-area result.
std::optional<Shape> auto_room_shape(const PointList& points);

// The rooms of one page that a new room must not repeat: every Area measurement in a room Area item
// with three points or more (external rooms too, so that a balcony is not made again on every run;
// the Room Perimeter and outlines that cannot be read left out), plus the rooms made in this run.
class AutoRoomOverlaps
{
public:
    AutoRoomOverlaps(const std::vector<Measurement>& measurements, const std::vector<Item>& items,
                     const QString& pdf_key, int page_index);

    // Whether 35 % or more of the outline's area lies in one of the rooms.
    bool overlaps(const PointList& points) const;
    void add(Shape shape);
    std::size_t size() const { return rooms_.size(); }

private:
    struct Room
    {
        Shape shape;
        ShapeBounds bounds;
    };
    std::vector<Room> rooms_;
};

} // namespace kelvoran
