/*
 * Answers what kind of thing an item or a measurement is, from the stored type, the stored kind
 * texts and, where those say nothing, the item's name. Measurements are resolved to their item
 * through item_for_measurement, and the item predicates mostly rest on area_kind and the lowered
 * name. category_key_for folds these answers into one key, from which the heading and the colours
 * are looked up. A separate group deals with walls along a room outline: it collects the outline's
 * main directions as angle keys and tests segments against them. Everything is computed from the
 * arguments and constant tables, so the functions can be called in any order.
 */
#include "kelvoran/items/item_kinds.h"

#include "kelvoran/base/text_fold.h"
#include "kelvoran/items/item_visuals.h"
#include "kelvoran/project/item_record.h"
#include "kelvoran/project/measurement_record.h"
#include "kelvoran/project/record_values.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <numbers>

namespace kelvoran {

namespace {

bool valid_index(int index, std::size_t size)
{
    // The sign is tested first, because a negative index cast to std::size_t would turn into a
    // huge number.
    return index >= 0 && static_cast<std::size_t>(index) < size;
}

// Expects a trimmed, lower-case name. Either the whole name or a first word followed by a space
// matches: "room 12" does, "roomy" does not.
bool is_room_name(const QString& lowered_name)
{
    static const std::array<QLatin1StringView, 4> names{QLatin1StringView("room"), QLatin1StringView("ruum"),
                                                        QLatin1StringView("rooms"),
                                                        QLatin1StringView("ruumid")};
    for (const auto& name : names) {
        if (lowered_name == name || lowered_name.startsWith(name + QLatin1Char(' ')))
            return true;
    }
    return false;
}

bool starts_with_any(const QString& lowered_name, std::initializer_list<QLatin1StringView> prefixes)
{
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&lowered_name](QLatin1StringView prefix) { return lowered_name.startsWith(prefix); });
}

QString lowered_name(const Item& item)
{
    return unicode_lower(item.name.trimmed());
}

bool is_wall_footprint_name(const QString& lowered)
{
    const auto prefixes = wall_footprint_item_name_prefixes();
    return starts_with_any(lowered, {prefixes[0], prefixes[1]});
}

// Halves to even, and nothing that is no finite number or lies beyond an int's reach is cast.
long long nearest_index(double value, double limit)
{
    if (!std::isfinite(value))
        return 0;
    // Clamped before the cast, since a value beyond the range of long long would make it
    // undefined. The callers pass a limit that fits the type they store the result in. Halves go
    // to the even neighbour under the default rounding mode: 2.5 gives 2 and 3.5 gives 4.
    return static_cast<long long>(std::nearbyint(std::clamp(value, -limit, limit)));
}

} // namespace

QString wall_footprint_item_name()
{
    // In lower case this is the first of the prefixes below, which is how an item of this name is
    // recognised again. Changing one without the other breaks that.
    return QStringLiteral("Wall width");
}

std::array<QLatin1StringView, 2> wall_footprint_item_name_prefixes()
{
    return {QLatin1StringView("wall width"), QLatin1StringView("wall footprint")};
}

bool is_area_type(const Item& item)
{
    return item.typ == QLatin1String("Area");
}

bool is_gross_area_item(const Item& item)
{
    return is_area_type(item) && area_kind(item) == QLatin1String("gross");
}

bool is_room_perimeter_item(const Item& item)
{
    return is_area_type(item) &&
           lowered_name(item) == unicode_lower(QString::fromLatin1(kRoomPerimeterItemName));
}

bool is_wall_footprint_item(const Item& item)
{
    // The name counts even when another kind is stored: an Area named "Wall width 200" with the
    // kind "room" is still a footprint here, although area_kind() returns "room" for it.
    return is_area_type(item) &&
           (area_kind(item) == QLatin1String("wall_footprint") || is_wall_footprint_name(lowered_name(item)));
}

bool is_room_perimeter_measurement(const Measurement& measurement, const std::vector<Item>& items)
{
    const Item* item = item_for_measurement(measurement, items);
    return item != nullptr && is_room_perimeter_item(*item);
}

bool is_external_room_area_measurement(const Measurement& measurement, const std::vector<Item>& items)
{
    const Item* item = item_for_measurement(measurement, items);
    if (item == nullptr)
        return false;
    // Compared in upper case, so the tokens must be upper case as well. They match anywhere in the
    // name, and the spellings with and without the accent are listed separately.
    const QString name = unicode_upper(item->name.trimmed());
    static const std::array<QString, 5> tokens{QStringLiteral("RÕDU"), QStringLiteral("RODU"),
                                               QStringLiteral("TERRASS"), QStringLiteral("TERASS"),
                                               QStringLiteral("BALCONY")};
    return std::any_of(tokens.begin(), tokens.end(),
                       [&name](const QString& token) { return name.contains(token); });
}

bool is_wall_footprint_measurement(const Measurement& measurement, const std::vector<Item>& items)
{
    const Item* item = item_for_measurement(measurement, items);
    return item != nullptr && is_wall_footprint_item(*item);
}

bool is_auto_room_wall_measurement(const Measurement& measurement, const std::vector<Item>& items)
{
    // Both the measurement and its item must be walls. The type check is needed because Area items
    // can carry the "wall width" prefix too.
    if (measurement.typ != QLatin1String("Wall"))
        return false;
    const Item* item = item_for_measurement(measurement, items);
    if (item == nullptr || item->typ != QLatin1String("Wall"))
        return false;
    return starts_with_any(lowered_name(*item),
                           {QLatin1StringView("wall width"), QLatin1StringView("room wall fp")});
}

// Goes by the flag stored on the measurement, so unlike the name test above it needs no item list.
bool is_marked_auto_wall_measurement(const Measurement& measurement)
{
    return measurement.auto_wall && measurement.typ == QLatin1String("Wall");
}

// The width in whole hundredths picks the colour, so equal widths always look alike. 0.20 gives
// 20, and 20 % 8 is 4, the fifth colour; 0.12 gives 12 and lands on the same one.
Rgb auto_wall_color_for_width(double footprint_m)
{
    static const std::array<Rgb, 8> colors{{{80, 150, 245},
                                            {45, 170, 125},
                                            {220, 150, 45},
                                            {175, 100, 220},
                                            {220, 90, 95},
                                            {75, 175, 195},
                                            {155, 135, 65},
                                            {120, 145, 230}}};
    // Negative and non-finite widths become 0 and take the first colour. This also keeps the
    // remainder below from being negative, which would index outside the array.
    const double width = std::isfinite(footprint_m) ? std::max(footprint_m, 0.0) : 0.0;
    const long long index = nearest_index(width * 100.0, 1e15);
    return colors[static_cast<std::size_t>(index % 8)];
}

// Adds up the side lengths of the closed outline per direction and returns the dominant directions
// as angles in steps of 3 degrees. Fewer than three points, or no side long enough, gives an empty
// set, which room_wall_angle_key_allowed takes as "no restriction".
std::set<int> room_wall_allowed_angle_keys(const PointList& points, double pxpm)
{
    std::set<int> allowed;
    const std::size_t n = points.size();
    if (n < 3)
        return allowed;
    const double scale = std::isfinite(pxpm) ? pxpm : 0.0;
    // Sides shorter than 0.05 times the scale, and in any case shorter than 4, are left out as too
    // short to give a direction. A scale of 100 gives 5, a scale of 50 gives 4. A non-finite scale
    // counts as 0 and leaves the floor of 4.
    const double min_length = std::max(0.05 * scale, 4.0);
    std::vector<std::pair<int, double>> totals; // in order of first appearance
    for (std::size_t i = 0; i < n; ++i) {
        const Point& a = points[i];
        // The remainder joins the last point to the first, so the outline should not be closed by
        // a helper; a repeated first point merely adds a side of length 0, which is dropped.
        const Point& b = points[(i + 1) % n];
        double dx = b.x - a.x;
        double dy = b.y - a.y;
        const double length = std::hypot(dx, dy);
        // Also guards the division below against a length of 0, as min_length is at least 4.
        if (!std::isfinite(length) || !(length >= min_length))
            continue;
        dx /= length;
        dy /= length;
        // A side and its opposite run in contrary directions but are parallel, so vectors pointing
        // left, or straight along negative y, are turned round. The four sides of an upright
        // rectangle thus give two keys, 0 and 90.
        if (dx < -1e-09 || (std::abs(dx) <= 1e-09 && dy < 0.0)) {
            dx = -dx;
            dy = -dy;
        }
        const double degrees = std::atan2(dy, dx) * 180.0 / std::numbers::pi;
        // 44 degrees divided by 3 is 14.67, which rounds to 15 and gives the key 45. Slightly
        // crooked sides therefore add to the same total.
        const int key = static_cast<int>(nearest_index(degrees / 3.0, 60.0)) * 3;
        auto it = std::find_if(totals.begin(), totals.end(), [key](const auto& e) { return e.first == key; });
        if (it == totals.end())
            totals.emplace_back(key, length);
        else
            it->second += length;
    }
    if (totals.empty())
        return allowed;
    double sum = 0.0;
    for (const auto& entry : totals)
        sum += entry.second;
    // Stable, so directions of equal total keep the order in which the outline first shows them
    // and the choice of four does not vary.
    std::stable_sort(totals.begin(), totals.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    for (std::size_t k = 0; k < std::min<std::size_t>(4, totals.size()); ++k) {
        // The two longest directions are taken whatever their share; the third and fourth need at
        // least 8 percent of the total. With totals of 400, 300, 60 and 20 the threshold is 62.4,
        // so only the first two stay.
        if (allowed.size() < 2 || totals[k].second >= 0.08 * sum)
            allowed.insert(totals[k].first);
    }
    return allowed;
}

bool room_wall_angle_key_allowed(int angle_key, const std::set<int>& allowed_keys, int tolerance)
{
    if (allowed_keys.empty())
        return true;
    // The tolerance is inclusive and in degrees, like the keys: with 0 and 90 allowed and a
    // tolerance of 3, key 3 passes and key 45 does not.
    return std::any_of(allowed_keys.begin(), allowed_keys.end(),
                       [&](int key) { return std::abs(key - angle_key) <= tolerance; });
}

bool room_wall_segment_is_wall_like(double dx, double dy)
{
    const double length = std::hypot(dx, dy);
    if (!(length > 1e-09) || !std::isfinite(length))
        return false;
    // The larger component over the length is the cosine of the angle to the nearer axis, so 0.985
    // admits about 10 degrees off horizontal or vertical. (100, 10) gives 0.995 and passes; (100,
    // 20) gives 0.981 and fails.
    return std::max(std::abs(dx), std::abs(dy)) / length >= 0.985;
}

// Returns nullptr when the index points to no item, which callers must check. The pointer leads
// into items and is valid only as long as that vector is not changed.
const Item* item_for_measurement(const Measurement& measurement, const std::vector<Item>& items)
{
    if (!valid_index(measurement.item_idx, items.size()))
        return nullptr;
    return &items[static_cast<std::size_t>(measurement.item_idx)];
}

// A stored kind other than "normal" is returned lowered and unchecked, so unknown words come
// through. The item's type is not looked at here; callers that mean areas test it themselves.
QString area_kind(const Item& item)
{
    const QString own = unicode_lower(item.area_kind.trimmed());
    if (!own.isEmpty() && own != QLatin1String("normal"))
        return own;
    const QString name = unicode_lower(item.name.trimmed());
    if (is_room_name(name))
        return QStringLiteral("room");
    if (name == QLatin1String("gross area"))
        return QStringLiteral("gross");
    if (name.startsWith(QLatin1String("wall width")) || name.startsWith(QLatin1String("wall footprint")))
        return QStringLiteral("wall_footprint");
    return QStringLiteral("normal");
}

bool is_room_area_item(const Item& item)
{
    return item.typ == QLatin1String("Area") && area_kind(item) == QLatin1String("room");
}

bool is_finish_layer_item(const Item& item)
{
    if (item.typ != QLatin1String("Wall"))
        return false;
    // The draw mode is enough by itself; the name is the second chance for walls without it.
    // "Finish layer 2" matches by the prefix, "Finish layers" does not.
    if (item.wall_draw_mode == QLatin1String("finish_layer"))
        return true;
    const QString name = casefold(item.name.trimmed());
    return name == QLatin1String("finishlayer") || name == QLatin1String("finish layer") ||
           name.startsWith(QLatin1String("finish layer "));
}

// One filled field is enough. The importer's backfill sets opening_default_mode on each count it
// treats as an opening, so those items answer true here.
bool has_opening_defaults(const Item& item)
{
    return item.typ == QLatin1String("Count") &&
           (!item.opening_default_kind.isEmpty() || !item.opening_default_mode.isEmpty() ||
            item.opening_default_width != 0.0 || item.opening_default_height != 0.0);
}

bool is_opening_measurement_item(const Item& item, const std::vector<Measurement>& measurements,
                                 const std::vector<Item>& items)
{
    if (item.typ != QLatin1String("Count"))
        return false;
    if (has_opening_defaults(item))
        return true;
    // Reached when the item itself carries no defaults: one measurement with an opening kind makes
    // its item an opening. Owners are compared by uid(), not by address, so item need not be an
    // element of items.
    for (const Measurement& measurement : measurements) {
        if (measurement.opening_kind.isEmpty())
            continue;
        const Item* owner = item_for_measurement(measurement, items);
        if (owner != nullptr && owner->uid() == item.uid())
            return true;
    }
    return false;
}

bool is_budget_quantity_count_item(const Item& item)
{
    if (item.typ != QLatin1String("Count"))
        return false;
    // area_kind is consulted only when tool_kind is empty, not when it holds some other word. The
    // use_fixed_quantity flag decides on its own, whatever the text says.
    const QString& raw = item.tool_kind.isEmpty() ? item.area_kind : item.tool_kind;
    const QString kind = unicode_lower(raw.trimmed());
    return kind == QLatin1String("fixed_quantity") || kind == QLatin1String("budget_quantity") ||
           item.use_fixed_quantity;
}

// The order of tests is the precedence: a count with both opening data and a fixed quantity is an
// opening. The caller supplies has_opening_measurement, since the item alone cannot show it. Types
// without a rule of their own give their folded name, so "Linear" becomes "linear" and matches the
// heading table.
QString category_key_for(const Item& item, bool has_opening_measurement)
{
    if (is_room_area_item(item))
        return QStringLiteral("room");
    if (is_finish_layer_item(item))
        return QStringLiteral("finish_layer");
    if (item.typ == QLatin1String("Count") && (has_opening_defaults(item) || has_opening_measurement))
        return QStringLiteral("opening");
    if (is_budget_quantity_count_item(item))
        return QStringLiteral("budget_quantity");
    if (item.typ.isEmpty())
        return QStringLiteral("other");
    return casefold(item.typ);
}

QString category_heading(const QString& key, const QString& typ)
{
    struct Entry
    {
        QLatin1StringView key;
        QLatin1StringView heading;
    };
    static const std::array<Entry, 12> table{{
        {QLatin1StringView("linear"), QLatin1StringView("LINEAR ITEMS")},
        {QLatin1StringView("area"), QLatin1StringView("AREA ITEMS")},
        {QLatin1StringView("room"), QLatin1StringView("ROOM ITEMS")},
        {QLatin1StringView("facade"), QLatin1StringView("FACADE ITEMS")},
        {QLatin1StringView("wall"), QLatin1StringView("WALL ITEMS")},
        {QLatin1StringView("finish_layer"), QLatin1StringView("FINISH LAYER ITEMS")},
        {QLatin1StringView("opening"), QLatin1StringView("OPENING ITEMS")},
        {QLatin1StringView("roof"), QLatin1StringView("ROOF ITEMS")},
        {QLatin1StringView("volume"), QLatin1StringView("VOLUME ITEMS")},
        {QLatin1StringView("budget_quantity"), QLatin1StringView("BUDGET QUANTITY ITEMS")},
        {QLatin1StringView("count"), QLatin1StringView("COUNT ITEMS")},
        {QLatin1StringView("cutout"), QLatin1StringView("CUT-OUT ITEMS")},
    }};
    for (const Entry& entry : table) {
        if (key == entry.key)
            return entry.heading;
    }
    // Keys outside the table take their heading from the type, not from the key: "Beam" gives
    // "BEAM ITEMS", and an empty type gives "OTHER ITEMS".
    const QString type = typ.isEmpty() ? QStringLiteral("OTHER") : unicode_upper(typ);
    return type + QStringLiteral(" ITEMS");
}

// Empty for plain types, which have no colour of their own here. The four values equal those in
// import_item_category; changing them in one place makes the import list and these categories
// differ.
QString category_own_color_hex(const QString& key)
{
    if (key == QLatin1String("room"))
        return QStringLiteral("#25b6ff");
    if (key == QLatin1String("finish_layer"))
        return QStringLiteral("#ff9f1a");
    if (key == QLatin1String("opening"))
        return QStringLiteral("#e05a88");
    if (key == QLatin1String("budget_quantity"))
        return QStringLiteral("#2bb673");
    return {};
}

QString category_color_hex(const QString& key, const QString& typ)
{
    const QString own = category_own_color_hex(key);
    return own.isEmpty() ? item_visuals::item_type_color_hex(typ) : own;
}

QString measurement_item_category_label(const Item& item, const std::vector<Measurement>& measurements,
                                        const std::vector<Item>& items)
{
    const bool opening = is_opening_measurement_item(item, measurements, items);
    return category_heading(category_key_for(item, opening), item.typ);
}

QString measurement_item_category_color_hex(const Item& item, const std::vector<Measurement>& measurements,
                                            const std::vector<Item>& items)
{
    const bool opening = is_opening_measurement_item(item, measurements, items);
    // Unlike category_color_hex this does not fall back to the type's colour, so a caller has to
    // expect an empty string for plain categories.
    return category_own_color_hex(category_key_for(item, opening));
}

} // namespace kelvoran
