/*
 * Turns one click into new Wall measurements or a refusal, leaving the project state as it was.
 * finish_layer_click runs a chain of checks in a fixed order (scale, source wall, footprint,
 * height, offset, pieces, length) and returns at the first that fails, so a later step can rely on
 * what the earlier ones settled. One scale, in pixels per metre, takes the offset onto the page
 * and the lengths of the pieces back to metres. The text functions put the outcome into words: a
 * refusal, a created status, or the note stored with each part.
 */
#include "kelvoran/finishes/finish_layer_click.h"

#include "kelvoran/codes/units.h"
#include "kelvoran/measuring/measurement_finish.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/project_state.h"
#include "kelvoran/quantities/quantity_engine.h"

#include <algorithm>
#include <cmath>

namespace kelvoran::finishes {

namespace mf = kelvoran::measurement_finish;

namespace {

// A footprint, offset or height a file holds as NaN, 0 or below, or beyond any building (1e9) is
// no usable size: the click is refused with its text rather than drawn far off the plan.
double usable_size_m(double metres)
{
    // Unusable sizes collapse to 0.0, so callers need one test, greater than 0: 0.24 comes back as
    // 0.24, while -0.1 and infinity come back as 0.0.
    return std::isfinite(metres) && metres > 0.0 && metres <= mf::kMaxWallHeightM ? metres : 0.0;
}

} // namespace

QString click_refusal_status(ClickRefusal refusal)
{
    switch (refusal) {
    case ClickRefusal::None:
        return {};
    case ClickRefusal::NoScale:
        return QStringLiteral("Finish layer: set the PDF scale first.");
    case ClickRefusal::NoSource:
        return QStringLiteral("Finish layer: no source Wall segment found near the clicked point. Click "
                              "close to a visible Wall.");
    case ClickRefusal::NoFootprint:
        return QStringLiteral("Finish layer: clicked source Wall has no footprint thickness.");
    case ClickRefusal::NoHeight:
        return QStringLiteral("Finish layer: source wall height is 0. Use custom height or set wall height.");
    case ClickRefusal::NoOffset:
        return QStringLiteral("Finish layer: offset is 0. Use source footprint or set a custom offset.");
    case ClickRefusal::NoOffsetSegment:
        return QStringLiteral("Finish layer: offset segment could not be created.");
    case ClickRefusal::FullyCovered:
        return QStringLiteral("Finish layer: segment is fully covered by crossing wall footprints.");
    case ClickRefusal::NoLength:
        return QStringLiteral("Finish layer: no visible finish length remains after crossing wall cuts.");
    }
    return {};
}

QString new_part_note(bool net_basis, int opening_count, double deducted_m2, double height_m,
                      const QString& unit_system)
{
    // The negated comparison also turns away a NaN deduction, which a plain "<= 0" would let
    // through.
    if (!net_basis || !(deducted_m2 > 0.0) || opening_count <= 0)
        return {};
    return QStringLiteral("Deducted openings: %1 pcs, %2. Height: %3.")
        .arg(opening_count)
        .arg(format_area(deducted_m2, unit_system, 2), format_length(height_m, unit_system, 2));
}

FinishClickResult finish_layer_click(const ProjectState& state, QuantityCache& cache, const Point& side_point,
                                     const FinishToolSettings& settings)
{
    FinishClickResult result;
    // Without a current PDF the scale is 0.0, so that case is refused as NoScale too.
    const double scale =
        state.current_pdf ? mf::usable_scale(scale_for(state._pdf_state, *state.current_pdf)) : 0.0;
    if (!(scale > 0.0)) {
        result.refusal = ClickRefusal::NoScale;
        return result;
    }
    const std::optional<WallSegmentHit> hit = nearest_wall_segment_for_finish_layer(state, side_point, scale);
    if (!hit) {
        result.refusal = ClickRefusal::NoSource;
        return result;
    }
    const Measurement& source = state.measurements[hit->measurement];
    result.source_index = hit->measurement;
    const QuantityEngine engine(state, cache);
    // Name, footprint and height are all drawn from this effective item, so they describe the same
    // source.
    const Item source_item = engine._finish_layer_effective_source_item(source);
    result.source_name = source_item.name;
    const double footprint_m = usable_size_m(wall_footprint_width(source_item));
    // A custom offset that is unusable becomes a present 0.0, not an absent value. It therefore
    // passes the footprint check and ends as NoOffset, instead of quietly falling back to half the
    // footprint.
    const std::optional<double> custom_offset =
        settings.custom_offset_m ? std::optional<double>(usable_size_m(*settings.custom_offset_m))
                                 : std::nullopt;
    // The footprint is required only when the offset is derived from it. With a custom offset it
    // may be 0 and is still handed to the splitting calls below.
    if (!custom_offset && !(footprint_m > 0.0)) {
        result.refusal = ClickRefusal::NoFootprint;
        return result;
    }
    const double height_m =
        settings.custom_height_m
            ? usable_size_m(*settings.custom_height_m)
            : usable_size_m(engine._source_wall_height_for_finish_layer(source, source_item));
    if (!(height_m > 0.0)) {
        result.refusal = ClickRefusal::NoHeight;
        return result;
    }
    result.height_m = height_m;
    // Half the footprint puts the line on the wall's face: 0.24 m gives 0.12 m, which at 50 px per
    // metre is an offset of 6 px.
    const double offset_m = custom_offset ? *custom_offset : footprint_m / 2.0;
    if (!(offset_m > 0.0)) {
        result.refusal = ClickRefusal::NoOffset;
        return result;
    }
    const double offset_px = offset_m * scale;

    std::vector<PointList> parts = finish_layer_room_limited_parts_for_click(
        state, hit->measurement, hit->segment, side_point, offset_px, scale, footprint_m);
    // No room parts: the whole clicked segment is offset to the clicked side and cut instead.
    if (parts.empty()) {
        // A signed offset of 0 would leave the finish on the source line itself, so the positive
        // offset is used in that case.
        const double signed_offset = signed_offset_for_side_point(source.points, side_point, offset_px);
        const std::optional<PointList> line = offset_wall_segment_points_for_finish_layer(
            state, hit->measurement, hit->segment, signed_offset != 0.0 ? signed_offset : offset_px);
        if (!line || line->size() < 2) {
            result.refusal = ClickRefusal::NoOffsetSegment;
            return result;
        }
        parts =
            split_finish_layer_segment_by_crossing_walls(state, hit->measurement, *line, scale, footprint_m);
    }
    if (parts.empty()) {
        result.refusal = ClickRefusal::FullyCovered;
        return result;
    }
    // The total is checked before any part is built, so a refused click returns with no parts.
    double total_m = 0.0;
    for (const PointList& part : parts)
        total_m += dist(part.front(), part.back()) / scale;
    if (!(total_m > 0.0) || !std::isfinite(total_m)) {
        result.refusal = ClickRefusal::NoLength;
        return result;
    }

    for (const PointList& part : parts) {
        const double length_m = dist(part.front(), part.back()) / scale;
        const double gross = std::max(0.0, length_m * height_m);
        const OpeningSummary openings = engine._linked_opening_summary_for_finish_layer_part(
            {source.id}, {part.front(), part.back()}, scale, source.pdf_path, source.page_index);
        // Capping the deduction at the gross area keeps the net from going below 0. A part 4 m
        // long and 2.5 m high has 10 m² gross: openings of 1.5 m² leave 8.5, openings of 12 m²
        // deduct only 10 and leave 0.
        const double deducted = settings.net_basis ? std::min(gross, std::max(0.0, openings.area)) : 0.0;
        const double net = settings.net_basis ? std::max(0.0, gross - deducted) : gross;
        Measurement m;
        m.pdf_path = source.pdf_path;
        m.page_index = source.page_index;
        m.typ = QStringLiteral("Wall");
        m.points = {part.front(), part.back()};
        // The value stays gross under the net basis as well; the net figure lives in its own
        // snapshot field.
        m.value = gross;
        m.exclude_opening_links = true;
        m.offset_source_mid = source.id;
        m.manual_wall_gross_area = gross;
        m.manual_wall_opening_deduction = deducted;
        m.manual_wall_net_area = net;
        m.manual_wall_net_note =
            new_part_note(settings.net_basis, openings.count, deducted, height_m, state.unit_system);
        result.created_area_m2 += settings.net_basis ? net : gross;
        result.parts.push_back(std::move(m));
    }
    return result;
}

QString click_created_status(const FinishClickResult& result, const QString& unit_system)
{
    const QString part_txt = result.parts.size() > 1 ? QStringLiteral("%1 part(s)").arg(result.parts.size())
                                                     : QStringLiteral("segment");
    // The three texts go in through a single arg call, so a wall name that contains "%3" is shown
    // as typed and not filled in.
    return QStringLiteral("Finish layer: created %1 from %2, %3. Click another visible Wall segment or "
                          "right-click/Esc to finish.")
        .arg(part_txt, result.source_name, format_area(result.created_area_m2, unit_system, 2));
}

} // namespace kelvoran::finishes
