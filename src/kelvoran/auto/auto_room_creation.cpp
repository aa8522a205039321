/*
 * Picks the Area item a new room is filed under, and tests whether its outline repeats a room of
 * the page. find_or_make_auto_room_item goes through the items in passes, from the best match to a
 * fresh item, and may alter an item or append one. AutoRoomOverlaps reads the page's rooms once,
 * in its constructor, and later learns only of shapes passed to add, so a caller making several
 * rooms has to add each one.
 */
#include "kelvoran/auto/auto_room_creation.h"

#include "kelvoran/auto/room_text.h"
#include "kelvoran/items/item_kinds.h"
#include "kelvoran/project/item_record.h"
#include "kelvoran/project/measurement_record.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <set>

namespace kelvoran {

namespace {

void make_room_item(Item& item, const QString& area_unit)
{
    item.unit = area_unit;
    item.area_kind = QStringLiteral("room");
}

bool is_area(const Item& item)
{
    return item.typ == QLatin1String("Area");
}

// Whether the name is the base, a blank and a whole number of 2 or more.
bool numbered_from(const QString& name, const QString& base)
{
    if (!name.startsWith(base + QLatin1Char(' ')))
        return false;
    const QString rest = name.mid(base.size() + 1);
    // Nine digits at most keep toLongLong in range. With the base "WC", "WC 2" passes, while "WC
    // 1" and "WC 2b" do not.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,9}$"));
    return digits.match(rest).hasMatch() && rest.toLongLong() >= 2;
}

} // namespace

// The order of the passes decides the result. If a measured item of another type is called "WC", a
// room item "WC 3" is reused when there is one, and otherwise the name becomes "WC 2". Appending
// can move the items in memory, so references into the list may not outlive the call.
std::optional<std::size_t> find_or_make_auto_room_item(std::vector<Item>& items,
                                                       const std::vector<Measurement>& measurements,
                                                       const QString& label_name, const QString& area_unit,
                                                       std::optional<Rgb> color)
{
    const QString base = room_area_item_name_from_label(label_name);
    if (base.isEmpty())
        return std::nullopt;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].name == base && is_area(items[i])) {
            make_room_item(items[i], area_unit);
            return i;
        }
    }
    std::set<QString> used;
    std::vector<bool> measured(items.size(), false);
    for (const Measurement& m : measurements) {
        // An index outside the list marks nothing, so measurements without a valid item do not
        // reserve a name.
        if (m.item_idx >= 0 && static_cast<std::size_t>(m.item_idx) < items.size())
            measured[static_cast<std::size_t>(m.item_idx)] = true;
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (measured[i])
            used.insert(items[i].name);
    }
    QString name = base;
    if (used.count(name) != 0) {
        // Rooms of one name collect in one item even when another kind of item holds the plain
        // name: the room item numbered for an earlier room of this name is taken again.
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (is_area(items[i]) && is_room_area_item(items[i]) && numbered_from(items[i].name, base)) {
                make_room_item(items[i], area_unit);
                return i;
            }
        }
        // Only names of measured items count as used. With "WC" and "WC 2" in use, the loop stops
        // at "WC 3".
        for (long long n = 2; used.count(name) != 0; ++n)
            name = base + QLatin1Char(' ') + QString::number(n);
    }
    // An Area item with the plain name was already returned by the first pass, so only a numbered
    // name can match here. The item has no measurements, so its colour and opacity are replaced
    // too, which the earlier passes leave alone.
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!measured[i] && items[i].name == name && is_area(items[i])) {
            make_room_item(items[i], area_unit);
            items[i].color = color.value_or(kAutoRoomDefaultColor);
            items[i].opacity = kAutoRoomOpacity;
            return i;
        }
    }
    Item item;
    item.name = name;
    item.typ = QStringLiteral("Area");
    item.unit_price = 0.0;
    item.color = color.value_or(kAutoRoomDefaultColor);
    item.opacity = kAutoRoomOpacity;
    make_room_item(item, area_unit);
    items.push_back(std::move(item));
    return items.size() - 1;
}

std::optional<Shape> auto_room_shape(const PointList& points)
{
    if (points.size() < 3)
        return std::nullopt;
    std::optional<Shape> shape = valid_polygon_shape(points);
    // The negated comparison also refuses an area that is NaN.
    if (!shape || shape->is_empty() || !(shape->area() > 0.0))
        return std::nullopt;
    return shape;
}

AutoRoomOverlaps::AutoRoomOverlaps(const std::vector<Measurement>& measurements,
                                   const std::vector<Item>& items, const QString& pdf_key, int page_index)
{
    for (const Measurement& m : measurements) {
        if (m.pdf_path != pdf_key || m.page_index != page_index || m.typ != QLatin1String("Area") ||
            m.points.size() < 3)
            continue;
        const Item* item = item_for_measurement(m, items);
        // A measurement without an item is left out here, unlike in the door search. Hidden items
        // are not consulted, so a hidden room still blocks a repeat.
        if (item == nullptr || !is_room_area_item(*item) || is_room_perimeter_item(*item))
            continue;
        try {
            if (std::optional<Shape> shape = measurement_polygon_shape(m, false); shape && !shape->is_empty())
                add(std::move(*shape));
        } catch (const std::exception&) {
            // An outline that cannot be read blocks nothing.
        }
    }
}

// A shape without bounds is dropped silently, so size() need not grow with each call.
void AutoRoomOverlaps::add(Shape shape)
{
    const std::optional<ShapeBounds> bounds = shape_bounds(shape);
    if (!bounds)
        return;
    rooms_.push_back({std::move(shape), *bounds});
}

// The share is taken of the new outline, not of the existing room. A new outline of area 10 with 4
// inside a room of 100 overlaps (0.4), while one of 100 drawn around a room of 10 does not (0.1).
bool AutoRoomOverlaps::overlaps(const PointList& points) const
{
    const std::optional<Shape> shape = auto_room_shape(points);
    if (!shape)
        return false;
    const double area = shape->area();
    const std::optional<ShapeBounds> b = shape_bounds(*shape);
    if (!(area > 0.0) || !b)
        return false;
    for (const Room& room : rooms_) {
        // Comparing the boxes first spares the costly intersection for rooms that lie apart; boxes
        // that merely touch still go on to it.
        if (room.bounds.min_x > b->max_x || room.bounds.max_x < b->min_x || room.bounds.min_y > b->max_y ||
            room.bounds.max_y < b->min_y)
            continue;
        const std::optional<Shape> common = shape_intersection(*shape, room.shape);
        if (!common)
            continue;
        // Each room is weighed by itself: two rooms that cover 20 % each do not add up to a hit.
        if (common->area() / std::max(area, 1e-06) >= 0.35)
            return true;
    }
    return false;
}

} // namespace kelvoran
