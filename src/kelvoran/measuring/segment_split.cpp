/*
 * Finds the line measurement a click means and cuts it, working directly on the caller's vector. A
 * split goes from split_target_at, which projects the click, to split_measurement; a move goes
 * from stretch_between, which yields the cut, to replace_measurement_with_segment. Both edits
 * leave the old id on one part and draw the others from the caller's next_id. They also add or
 * remove elements, so indexes, references and iterators held from before a successful edit must
 * not be used again.
 */
#include "kelvoran/measuring/segment_split.h"
#include "kelvoran/project/item_record.h"
#include "kelvoran/project/measurement_record.h"

#include <cmath>
#include <limits>

namespace kelvoran::segment_split {

namespace {

// A part of the cut line: everything of the measurement, in its own points, with no holes.
Measurement part_of(const Measurement& source, int id, PointList points)
{
    // Starting from a full copy means a field added to Measurement later is carried over without a
    // change here, unlike in split_part.
    Measurement part = source;
    part.id = id;
    part.points = std::move(points);
    part.holes.reset();
    // A cut is the user's edit: the parts are the user's walls, no longer an automatic run's.
    part.auto_wall = false;
    return part;
}

// The split's records are new ones: the geometry, what makes them openings, and the opt-out that
// keeps a finish layer's wall from taking openings.
Measurement split_part(const Measurement& source, int id, PointList points)
{
    // Fields not named here keep their defaults, so a new Measurement field that must survive a
    // split has to be added to this list.
    Measurement part{id, source.item_idx, source.pdf_path, source.page_index, source.typ, std::move(points),
                     0.0};
    part.opening_kind = source.opening_kind;
    part.opening_width = source.opening_width;
    part.opening_height = source.opening_height;
    part.opening_mode = source.opening_mode;
    part.opening_include_sill = source.opening_include_sill;
    part.opening_name = source.opening_name;
    part.opening_evs_class = source.opening_evs_class;
    part.exclude_opening_links = source.exclude_opening_links;
    return part;
}

double distance_to_line(const PointList& points, const Point& p)
{
    // An infinite distance for a line without a projection means that part can never win a nearest
    // search.
    const auto position = project_point_onto_polyline_pos(p, points);
    return position ? position->distance : std::numeric_limits<double>::infinity();
}

} // namespace

bool is_line_type(const QString& typ)
{
    return typ == QLatin1String("Wall") || typ == QLatin1String("Linear");
}

bool can_cut(const Measurement& measurement)
{
    return is_line_type(measurement.typ) && measurement.points.size() >= 2;
}

SplitPick split_target_at(const std::vector<Measurement>& measurements, const QString& pdf_path,
                          int page_index, const std::set<int>& selected_ids, const Point& click)
{
    SplitPick pick;
    double best = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < measurements.size(); ++i) {
        const Measurement& m = measurements[i];
        if (m.pdf_path != pdf_path || m.page_index != page_index || !can_cut(m))
            continue;
        // An empty selection means no limit, not that nothing qualifies.
        if (!selected_ids.empty() && selected_ids.count(m.id) == 0)
            continue;
        const auto position = project_point_onto_polyline_pos(click, m.points);
        // Written as a negated "less than" so that an equal distance keeps the earlier measurement
        // and a NaN distance is refused.
        if (!position || !(position->distance < best))
            continue;
        best = position->distance;
        pick.outcome = SplitPick::Outcome::Found;
        // This is a position in the vector, whereas split_measurement wants the measurement's id.
        pick.index = i;
        pick.at = position->point;
    }
    return pick;
}

std::optional<SplitIds> split_measurement(std::vector<Measurement>& measurements, int id, const Point& at,
                                          int& next_id)
{
    const std::optional<std::size_t> index = measurement_index_of_id(measurements, id);
    if (!index || !can_cut(measurements[*index]) || !std::isfinite(at.x) || !std::isfinite(at.y))
        return std::nullopt;
    // A copy, because the erase below shifts the following elements into this slot and a reference
    // would then show another measurement.
    const Measurement source = measurements[*index];
    auto parts = split_polyline_at_nearest_segment(source.points, at);
    if (!parts)
        return std::nullopt;
    // The id is taken only once the cut has succeeded, so a failed one uses none up. Splitting id
    // 7 with next_id at 12 gives 7 and 12 and leaves next_id at 13.
    const SplitIds ids{source.id, next_id++};
    // The parts go to the end and not to the old place: splitting B in A, B, C leaves A, C, B1,
    // B2.
    measurements.erase(measurements.begin() + static_cast<std::ptrdiff_t>(*index));
    measurements.push_back(split_part(source, ids.first_id, std::move(parts->first)));
    measurements.push_back(split_part(source, ids.second_id, std::move(parts->second)));
    return ids;
}

std::optional<PolylineCut> stretch_between(const Measurement& measurement, const Point& first,
                                           const Point& second)
{
    if (!can_cut(measurement))
        return std::nullopt;
    return extract_polyline_between_points(measurement.points, first, second);
}

int replace_measurement_with_segment(std::vector<Measurement>& measurements, std::size_t index,
                                     const PolylineCut& cut, int target_item, const QString& target_type,
                                     int& next_id)
{
    // An index out of range throws here, before anything has changed.
    Measurement& source = measurements.at(index);
    const QString type = target_type.isEmpty() ? source.typ : target_type;
    // No remainders means the whole line moves. It is changed in place, so its id and the openings
    // linked to it stay valid.
    if (cut.remainders.empty()) {
        source.points = cut.piece;
        source.item_idx = target_item;
        source.typ = type;
        source.holes.reset();
        source.auto_wall = false;
        return source.id;
    }
    // The parts and the link test below work from this copy, since the element itself is
    // overwritten at the end.
    const Measurement original = source;
    std::vector<Measurement> parts;
    parts.push_back(part_of(original, original.id, cut.remainders.front()));
    // With next_id at 20 and two remainders, the second remainder takes 20 and the stretch 21;
    // with a single remainder the stretch takes 20.
    if (cut.remainders.size() > 1)
        parts.push_back(part_of(original, next_id++, cut.remainders[1]));
    Measurement stretch = part_of(original, next_id++, cut.piece);
    stretch.item_idx = target_item;
    stretch.typ = type;
    // Read before the move into the list, after which the stretch must not be relied on.
    const int stretch_id = stretch.id;
    parts.push_back(std::move(stretch));

    // The openings of the replaced line go with the part they sit on, in line order on a tie.
    for (Measurement& opening : measurements) {
        // The link is compared with the original id once per opening, before the inner loop starts
        // rewriting it.
        if (opening.opening_kind.isEmpty() || opening.points.empty() ||
            opening.opening_link_mid != original.id)
            continue;
        double best = std::numeric_limits<double>::infinity();
        for (const Measurement& part : parts) {
            const double d = distance_to_line(part.points, opening.points.front());
            // Only a strictly nearer part takes the opening, so on a tie the earlier entry of
            // parts keeps it: the first remainder, then the second, then the stretch. If no
            // distance is finite, the link stays on the original id, which the first remainder
            // holds.
            if (d < best) {
                best = d;
                opening.opening_link_mid = part.id;
            }
        }
    }

    const auto at = measurements.begin() + static_cast<std::ptrdiff_t>(index);
    *at = std::move(parts.front());
    // Replacing B in A, B, C gives A, first remainder, second remainder, stretch, C. The insert
    // may move the vector's storage, so source is dead from here on.
    measurements.insert(at + 1, std::make_move_iterator(parts.begin() + 1),
                        std::make_move_iterator(parts.end()));
    return stretch_id;
}

std::vector<int> move_targets(const std::vector<Item>& items, int own_item, const QString& typ)
{
    std::vector<int> targets;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // The targets are positions in items and go stale when that list is reordered.
        if (static_cast<int>(i) != own_item && items[i].typ == typ)
            targets.push_back(static_cast<int>(i));
    }
    return targets;
}

QString target_label(const Item& item)
{
    return item.name + QStringLiteral(" [") + item.typ + QStringLiteral("]");
}

QString new_item_name(const Item& source)
{
    return source.name + QStringLiteral(" copy");
}

Item new_item_from(const Item& source, const QString& name)
{
    Item item = source.with_new_identity();
    item.name = name;
    item.evs_code.clear();
    return item;
}

} // namespace kelvoran::segment_split
