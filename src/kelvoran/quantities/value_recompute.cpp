/*
 * Recomputes the stored value of each measurement from its item's type, keeps the area snapshots
 * of finish-layer walls current, and fills the per-pass tables of linked openings.
 * refresh_snapshot is the shared step behind the single, filtered and full refreshes. In the full
 * recompute it runs before the value is chosen, because a wall takes its value from the gross area
 * just written. The pass tables live in the caller's cache from the constructor of QuantityPass to
 * its destructor, unless a filtered refresh drops them earlier.
 */
#include "kelvoran/quantities/value_recompute.h"

#include "kelvoran/auto/measurement_utils.h"
#include "kelvoran/codes/units.h"
#include "kelvoran/geometry/geometry_utils.h"
#include "kelvoran/openings/opening_geometry.h"
#include "kelvoran/project/models.h"
#include "kelvoran/project/project_state.h"
#include "kelvoran/quantities/quantity_engine.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace kelvoran {

namespace {

double fin(double value)
{
    return std::isfinite(value) ? value : 0.0;
}

// fin comes first, so std::max never sees a NaN: both NaN and -3 give 0.
double non_negative(double value)
{
    return std::max(0.0, fin(value));
}

} // namespace

// Holds the cache by reference, so the cache must outlive the pass. The tables are built in a
// local and moved in at the end, once they are complete.
QuantityPass::QuantityPass(const ProjectState& state, QuantityCache& cache)
    : cache_(cache)
{
    // A pass starts from what the project holds now, whatever was announced before it.
    cache.touch();
    QuantityPassCaches caches;
    // One walk of the list for the three and the index's check, which the pass's engines then find
    // done: a large take-off does not stay in the processor's caches from one walk to the next.
    int highest = -1;
    cache.index_for(state.measurements, [&](const Measurement& m) {
        highest = std::max(highest, m.id);
        QuantityEngine::add_linked_opening_area(caches.linked_opening_area, m);
        // The flag first, as few records carry it: the others' type is not read.
        if (m.exclude_opening_links && (m.typ == QLatin1String("Wall") || m.typ == QLatin1String("Facade")))
            caches.linked_opening_excluded.insert(m.id);
    });
    // Ids index the table directly, so a highest id of 7 needs 8 slots, 0 to 7.
    if (ids_fit_a_table(highest, state.measurements.size())) {
        const std::size_t table = static_cast<std::size_t>(highest) + 1;
        std::vector<double>& by_id = caches.linked_opening_area_by_id;
        by_id.assign(table, 0.0);
        for (const auto& [id, area] : caches.linked_opening_area) {
            // The areas are keyed by parent id, and a link may name a parent that is not in the
            // list, hence the check against the table's size.
            if (id >= 0 && static_cast<std::size_t>(id) < table)
                by_id[static_cast<std::size_t>(id)] = area;
        }
        // Must follow the loop above: a wall or facade that excludes its links reads 0 even when
        // openings are linked to it.
        for (const int id : caches.linked_opening_excluded) {
            if (id >= 0 && static_cast<std::size_t>(id) < table)
                by_id[static_cast<std::size_t>(id)] = 0.0;
        }
    }
    cache.pass = std::move(caches);
}

QuantityPass::~QuantityPass()
{
    cache_.pass.reset();
}

// Measurement and item must both be walls. An item index outside the list gives false, and
// refresh_snapshot relies on this before it indexes the items.
bool is_finish_layer_measurement(const ProjectState& state, const Measurement& measurement)
{
    const int idx = measurement.item_idx;
    if (idx < 0 || static_cast<std::size_t>(idx) >= state.items.size())
        return false;
    const Item& item = state.items[static_cast<std::size_t>(idx)];
    return measurement.typ == QLatin1String("Wall") && item.typ == QLatin1String("Wall") &&
           item.wall_draw_mode == QLatin1String("finish_layer");
}

// One trace is enough: a source id of 0 or more, a note, or a gross or net area above 0. An
// unforced refresh leaves a layer with none of these as it is.
bool has_finish_layer_snapshot(const Measurement& m)
{
    return (m.offset_source_mid && *m.offset_source_mid >= 0) || !m.manual_wall_net_note.isEmpty() ||
           fin(m.manual_wall_gross_area) > 0.0 || fin(m.manual_wall_net_area) > 0.0;
}

namespace {

// The engine reads the live records, so one engine serves a whole loop of snapshot writes (they
// change no id, link or point).
void refresh_snapshot(ProjectState& state, const QuantityEngine& engine, std::size_t position, bool force,
                      bool detect_openings)
{
    if (position >= state.measurements.size())
        return;
    if (!is_finish_layer_measurement(state, state.measurements[position]))
        return;
    if (!force && !has_finish_layer_snapshot(state.measurements[position]))
        return;
    double gross = 0.0;
    double deduction = 0.0;
    double height = 0.0;
    int opening_count = 0;
    bool net_basis = false;
    {
        const Measurement& m = state.measurements[position];
        const Item& item = state.items[static_cast<std::size_t>(m.item_idx)];
        const double length = engine._wall_polyline_length_m(m);
        height = non_negative(engine._effective_wall_measurement_height_m(m, item));
        // Checked again after the multiplication, as the length has not been through non_negative
        // and the product may overflow.
        gross = non_negative(length * height);
        net_basis = item.finish_area_basis == QLatin1String("net_snapshot");
        deduction = non_negative(m.manual_wall_opening_deduction);
        // Without detection no count is known but the one the stored note named (a drag keeps the
        // deduction, so it keeps the count with it).
        if (const std::optional<double> stored = finish_note_opening_count(m.manual_wall_net_note))
            opening_count = static_cast<int>(std::lround(std::clamp(*stored, 0.0, 1e9)));
        if (net_basis && detect_openings) {
            // A layer merged from several walls' parts counts the openings of all of them.
            const std::set<int> sources = finish_layer_source_ids(m);
            // Detection replaces the stored deduction and count together, so the note written
            // below names the openings the area came from.
            const OpeningSummary summary = engine._linked_opening_summary_for_finish_layer_part(
                sources, m.points, engine.scale_of(m), m.pdf_path, m.page_index);
            deduction = non_negative(summary.area);
            opening_count = summary.count;
        }
    }
    if (!net_basis)
        deduction = 0.0;
    // The deduction cannot exceed the wall: gross 12 with openings of 15 stores a deduction of 12
    // and a net of 0, while gross 30 with 4 stores a net of 26.
    deduction = std::min(deduction, gross);
    const double net = net_basis ? std::max(0.0, gross - deduction) : gross;

    Measurement& m = state.measurements[position];
    m.manual_wall_gross_area = gross;
    m.manual_wall_opening_deduction = deduction;
    m.manual_wall_net_area = net;
    // The value is the gross area on either basis; the net stays in its own field.
    m.value = gross;
    const QString& system = state.unit_system;
    if (!net_basis) {
        m.manual_wall_net_note.clear();
    } else if (deduction > 0.0) {
        // finish_note_opening_count reads the count back out of this text, so the wording and its
        // pattern must change together.
        m.manual_wall_net_note =
            QStringLiteral("Deducted openings: %1 pcs, %2. Height: %3.")
                .arg(opening_count)
                .arg(format_area(deduction, system, 2), format_length(height, system, 2));
    } else {
        m.manual_wall_net_note = QStringLiteral("Height: %1.").arg(format_length(height, system, 2));
    }
}

} // namespace

// Reads the count from a note such as "Deducted openings: 2 pcs", in either letter case and with a
// comma or point as the decimal mark. Other text gives nothing, which the caller keeps apart from
// a count of 0.
std::optional<double> finish_note_opening_count(const QString& note)
{
    static const QRegularExpression pcs(QStringLiteral("deducted openings:\\s*(\\d+(?:[.,]\\d+)?)\\s*pcs"),
                                        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pcs.match(note);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const double count = match.captured(1).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
    if (!ok || !std::isfinite(count))
        return std::nullopt;
    return count;
}

void refresh_finish_layer_snapshot_area(ProjectState& state, QuantityCache& cache, std::size_t position,
                                        bool force, bool detect_openings)
{
    const QuantityEngine engine(state, cache);
    refresh_snapshot(state, engine, position, force, detect_openings);
}

int refresh_finish_layer_snapshots(ProjectState& state, QuantityCache& cache,
                                   const std::optional<std::set<int>>& source_ids,
                                   const std::optional<QString>& pdf_key, std::optional<int> page_index,
                                   std::vector<std::size_t>* refreshed_positions)
{
    // A QuantityPass still open on this cache loses its tables here; its destructor then has
    // nothing left to clear.
    cache.pass.reset();
    // An absent set, an empty one and one with only negative ids all leave the filter empty, and
    // then the PDF and page alone select the layers.
    std::set<int> filter;
    if (source_ids) {
        for (const int id : *source_ids) {
            if (id >= 0)
                filter.insert(id);
        }
    }
    int refreshed = 0;
    const QuantityEngine engine(state, cache);
    for (std::size_t i = 0; i < state.measurements.size(); ++i) {
        const Measurement& m = state.measurements[i];
        if (pdf_key && m.pdf_path != *pdf_key)
            continue;
        if (page_index && m.page_index != *page_index)
            continue;
        if (!is_finish_layer_measurement(state, m))
            continue;
        if (!filter.empty()) {
            const std::set<int> own = finish_layer_source_ids(m);
            // One shared source is enough: a layer merged from walls 4 and 9 is refreshed when the
            // filter holds only 9.
            if (std::none_of(own.begin(), own.end(), [&](int id) { return filter.count(id) != 0; }))
                continue;
        }
        // Forced, so a matching layer without a snapshot gets one here.
        refresh_snapshot(state, engine, i, true, true);
        if (refreshed_positions)
            refreshed_positions->push_back(i);
        ++refreshed;
    }
    return refreshed;
}

void recompute_measurements_values(ProjectState& state, QuantityCache& cache)
{
    const QuantityEngine engine(state, cache);
    for (std::size_t i = 0; i < state.measurements.size(); ++i) {
        const int idx = state.measurements[i].item_idx;
        // Without a valid item there is nothing to compute from, so the stored value stays, with
        // NaN or infinity turned to 0.
        if (idx < 0 || static_cast<std::size_t>(idx) >= state.items.size()) {
            state.measurements[i].value = fin(state.measurements[i].value);
            continue;
        }
        const Item& item = state.items[static_cast<std::size_t>(idx)];
        const QString& typ = item.typ;
        // Must precede the wall branch below, which reads the gross area. A layer without any
        // snapshot is left without one and takes length times height there.
        if (typ == QLatin1String("Wall") && item.wall_draw_mode == QLatin1String("finish_layer")) {
            const Measurement& m = state.measurements[i];
            const bool had_areas = fin(m.manual_wall_gross_area) > 0.0 || fin(m.manual_wall_net_area) > 0.0;
            refresh_snapshot(state, engine, i, had_areas, true);
        }
        Measurement& m = state.measurements[i];
        // Starts from the stored value, which remains for types and cases that no branch handles,
        // such as a Count without an opening kind.
        double value = m.value;
        if (typ == QLatin1String("Area") || typ == QLatin1String("Roof")) {
            value = engine._measurement_area_m2(m) * item_pitch_factor(item);
        } else if (typ == QLatin1String("Volume")) {
            value = engine._measurement_area_m2(m) * non_negative(item.depth);
        } else if (typ == QLatin1String("Wall")) {
            if (fin(m.manual_wall_gross_area) > 0.0)
                value = m.manual_wall_gross_area;
            else
                value =
                    engine._wall_polyline_length_m(m) * engine._effective_wall_measurement_height_m(m, item);
        } else if (typ == QLatin1String("Linear")) {
            value = engine._measurement_length_m(m) * item_pitch_factor(item);
        } else if (typ == QLatin1String("Cutout")) {
            // Dividing by the scale squared turns drawing units into m²: an outline of 5000 at 50
            // units per metre gives 5000 / 2500 = 2. Without a scale above 0 the stored value
            // stays.
            const double scale = engine.scale_of(m);
            if (scale > 0.0)
                value = polygon_area(m.points) / (scale * scale);
        } else if (typ == QLatin1String("Count") && !m.opening_kind.isEmpty()) {
            // An opening counts as one piece unless its mode is m2, in which case its area counts.
            value = m.opening_mode.toLower() == QLatin1String("m2")
                        ? non_negative(opening_metrics_from_measurement(m).area)
                        : 1.0;
        }
        // The products above may overflow or carry a NaN; such a result is stored as 0.
        m.value = fin(value);
    }
}

} // namespace kelvoran
