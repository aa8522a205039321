/*
 * Turns one measurement's context into the quantity of one sub-component. A caller first shapes
 * the context for a phase, a facade mode or a counted item, then has the row computed: that step
 * picks the area basis, scales it by height and hands a fresh context to the quantity calculator.
 * The note quantities run the same computation twice, on a gross and on a net area, so they follow
 * the row's own rules. Percentage rows bypass the calculator and read a row already computed for
 * the same measurement, so their source has to come first. Contexts are rebuilt field by field,
 * and a field that is not copied falls back to its default.
 */
#include "kelvoran/budget/subcomponent_quantities.h"

#include "kelvoran/auto/measurement_utils.h"
#include "kelvoran/base/held_text.h"
#include "kelvoran/budget/budget_values.h"
#include "kelvoran/codes/units.h"
#include "kelvoran/project/project_state.h"
#include "kelvoran/quantities/item_type.h"
#include "kelvoran/quantities/live_estimate.h"
#include "kelvoran/templates/sublayer_payload.h"

#include <algorithm>
#include <cmath>

namespace kelvoran {

using namespace budget_values;

namespace {

// Areas and volumes per area at or below this count as zero, which also keeps a division by a
// near-zero wall area from blowing up.
constexpr double kTiny = 1e-9;

QString type_of(const MeasurementContext& ctx)
{
    return ctx.type_text();
}

// The new context keeps the old one's types and measurement, else the given type and this one.
void keep_references(MeasurementContext& c, const MeasurementContext& old, const Measurement& m,
                     const QString& type)
{
    c.source_type = old.source_type ? old.source_type : std::optional<QString>(type);
    c.item_type = old.item_type ? old.item_type : std::optional<QString>(type);
    // The context holds a plain pointer to the measurement, so the measurement has to outlive
    // every context built from it.
    c.source_measurement = old.source_measurement ? old.source_measurement : &m;
}

} // namespace

// Both arguments are kept as references, not copies: the notes and the calculator must live as
// long as this object.
SubcomponentQuantities::SubcomponentQuantities(const BudgetNotes& notes, const QuantityCalculator& calculator)
    : notes_(notes)
    , calculator_(calculator)
{
}

// Changes the caller's context and returns the same reference, so it can be used in place or
// chained. The type test is an exact, case-sensitive match.
MeasurementContext& SubcomponentQuantities::_apply_count_item_qty_context(
    MeasurementContext& context, int item_index, const QString& item_type,
    const std::set<int>* measurement_filter, const MeasurementRatios* measurement_ratios) const
{
    if (item_type != QLatin1String("Count"))
        return context;
    const double counted =
        _item_measurement_count_qty(engine(), item_index, measurement_filter, measurement_ratios);
    // A count of 0 leaves the earlier count, parent and item quantity standing instead of
    // overwriting them with 0.
    if (counted > 0.0) {
        context.count = counted;
        context.parent_qty = counted;
        context.item_qty = counted;
    }
    return context;
}

// Builds the copy field by field from an empty context, so a field added to MeasurementContext has
// to be added here too or it is lost for single openings.
MeasurementContext SubcomponentQuantities::_single_count_context(const MeasurementContext& c)
{
    MeasurementContext out;
    out.wall_area = c.wall_area;
    out.wall_length = c.wall_length;
    out.volume = c.volume;
    out.count = 1.0;
    out.masonry_fp = c.masonry_fp;
    out.lightwall_fp = c.lightwall_fp;
    out.item_type = c.item_type;
    out.source_type = c.source_type;
    out.source_measurement = c.source_measurement;
    out.wall_area_gross = c.wall_area_gross;
    out.wall_area_net = c.wall_area_net;
    out.facade_area_net_cutouts = c.facade_area_net_cutouts;
    out.facade_opening_area = c.facade_opening_area;
    out.plan_area = c.plan_area;
    out.plan_length = c.plan_length;
    out.projection_qty = c.projection_qty;
    out.pitch_deg = c.pitch_deg;
    out.parent_qty = 1.0;
    out.item_qty = 1.0;
    return out;
}

FacadeQtyParts SubcomponentQuantities::_facade_qty_parts(const Measurement& facade, const Item& item,
                                                         double share, double page_multiplier,
                                                         const MeasurementRatios* shares) const
{
    const double s = clamp01(share);
    // A multiplier that is not finite counts as 1, a negative one as 0.
    const double multiplier = std::isfinite(page_multiplier) ? std::max(0.0, page_multiplier) : 1.0;
    FacadeQtyParts parts;
    parts.gross = non_negative(engine()._measurement_area_gross(facade));
    const double net = non_negative(engine()._measurement_area_m2(facade));
    // A net area of 0 is read as "no net known" and replaced by the gross area.
    parts.net_cutouts = net > 0.0 ? net : parts.gross;
    // With shares the openings already come back as the phase's own area, so the share must not be
    // applied to them again. Without shares the whole facade's openings are cut down by the share
    // here, which is why the scaling below gives them only the page multiplier.
    if (shares)
        parts.openings =
            non_negative(notes_.phases()._linked_opening_stats_for_phase(facade.id, *shares).area);
    else
        parts.openings = non_negative(notes_.phases()._linked_opening_stats(facade.id).area) * s;
    parts.gross = fin(parts.gross * s * multiplier);
    parts.net_cutouts = fin(parts.net_cutouts * s * multiplier);
    parts.openings = fin(parts.openings * multiplier);
    // A blank mode means net_both, and so does any text the comparisons below do not match, as
    // they test the stored mode exactly.
    const QString mode =
        item.facade_area_mode.trimmed().isEmpty() ? QStringLiteral("net_both") : item.facade_area_mode;
    // With gross 100, net of cut-outs 90, openings 20 and a share of 0.5 without phase shares, the
    // parts are 50, 45 and 10. The selected area is then 50 for gross, 45 for net_cutouts, 40 for
    // net_openings and 35 for net_both.
    if (mode == QLatin1String("gross"))
        parts.selected = parts.gross;
    else if (mode == QLatin1String("net_cutouts"))
        parts.selected = parts.net_cutouts;
    else if (mode == QLatin1String("net_openings"))
        parts.selected = std::max(0.0, parts.gross - parts.openings);
    else
        parts.selected = std::max(0.0, parts.net_cutouts - parts.openings);
    return parts;
}

double SubcomponentQuantities::_facade_qty_for_mode(const Measurement& facade, const Item& item, double share,
                                                    double page_multiplier,
                                                    const MeasurementRatios* shares) const
{
    return _facade_qty_parts(facade, item, share, page_multiplier, shares).selected;
}

MeasurementContext SubcomponentQuantities::_phase_wall_context(const Measurement& m, const Item& item,
                                                               const MeasurementContext& old, double share,
                                                               const MeasurementRatios* shares,
                                                               const SublayerQtyRules& rules) const
{
    const double s = clamp01(share);
    // Facades get a new context even without phase shares, because their mode and share apply
    // outside a phase too. The selected area becomes wall area, net area, parent, item and
    // projection quantity at once, so whichever of them a sub-component reads, it gets the same
    // figure.
    if (item.typ == QLatin1String("Facade") && rules.phase_facades) {
        const FacadeQtyParts parts = _facade_qty_parts(m, item, s, 1.0, shares);
        MeasurementContext c;
        c.wall_area = parts.selected;
        c.wall_length = fin(old.wall_length) * s;
        c.count = fin(old.count) * s;
        c.volume = 0.0;
        c.wall_area_gross = parts.gross;
        c.wall_area_net = parts.selected;
        c.facade_area_net_cutouts = parts.net_cutouts;
        c.facade_opening_area = parts.openings;
        c.parent_qty = parts.selected;
        c.item_qty = parts.selected;
        c.projection_qty = parts.selected;
        keep_references(c, old, m, QStringLiteral("Facade"));
        return c;
    }
    // Walls outside a phase and all other types come back unchanged, so the share has no effect on
    // them here.
    if (item.typ != QLatin1String("Wall") || !shares)
        return old;
    const PhaseQuantities& phases = notes_.phases();
    const double gross = non_negative(opt(old.wall_area_gross, old.wall_area)) * s;
    double net = 0.0;
    // Under the flat lists' rules a wall with a stored area takes its stored net times the share
    // and never looks at the phase's openings.
    if (has_wall_area_snapshot(m) && !rules.manual_wall_deducts_phase_openings) {
        net = non_negative(opt(old.wall_area_net, old.wall_area)) * s;
    } else if (has_wall_area_snapshot(m)) {
        // An offset wall has its openings looked up under the measurement it was derived from; a
        // negative or unset source id means the wall's own id.
        const int source = m.offset_source_mid && *m.offset_source_mid >= 0 ? *m.offset_source_mid : m.id;
        const double openings = phases._linked_opening_stats_for_phase(source, *shares).area;
        // With gross 30, net 24 and a share of 0.5, openings of 4 in the phase give 15 - 4 = 11.
        // Without openings in the phase the stored net is used, 24 * 0.5 = 12, so a deduction
        // already contained in it is not lost.
        net = openings > kTiny ? std::max(0.0, gross - openings)
                               : non_negative(opt(old.wall_area_net, old.wall_area)) * s;
    } else {
        // A wall without a stored area deducts the phase's openings directly; the floor at 0
        // covers openings larger than the wall's share.
        net = std::max(0.0, gross - non_negative(phases._linked_opening_stats_for_phase(m.id, *shares).area));
    }
    const double area = item.wall_use_net ? net : gross;
    const double thickness = wall_footprint_width(item);
    MeasurementContext c;
    c.wall_area = area;
    c.wall_length = fin(old.wall_length) * s;
    c.count = fin(old.count) * s;
    // The volume is rebuilt from the chosen area so that it follows the phase's net or gross: 11
    // at a thickness of 0.2 gives 2.2. Without a thickness it is 0, and so is the parent quantity
    // of a wall counted by volume.
    c.volume = thickness > 0.0 ? fin(area * thickness) : 0.0;
    c.wall_area_gross = gross;
    c.wall_area_net = net;
    const double parent = engine().item_in_volume_unit(item) ? c.volume : area;
    c.parent_qty = parent;
    c.item_qty = parent;
    if (rules.projection_qty)
        c.projection_qty = fin(opt(old.projection_qty, opt(old.parent_qty, area)) * s);
    keep_references(c, old, m, QStringLiteral("Wall"));
    return c;
}

// Prefers the height the engine finds for the measurement. If that lookup throws, the error is
// swallowed and the item's own height is used, so one failing lookup does not stop the budget.
double SubcomponentQuantities::_base_height_for_ctx(const MeasurementContext& context, const Item& item) const
{
    if (context.source_measurement) {
        try {
            return non_negative(
                engine()._effective_wall_measurement_height_m(*context.source_measurement, item));
        } catch (...) {
        }
    }
    return non_negative(item.height);
}

// Picks net or gross, applies the offset, then scales by the height share; the order matters
// because each step works on the result of the one before. The calculator gets a new context, and
// the caller's stays untouched.
double SubcomponentQuantities::_compute_qty(const SublayerRef& sublayer, const MeasurementContext& ctx,
                                            double base_height, const Item& item, bool without_footprint,
                                            const SublayerQtyRules& rules) const
{
    const SubComponent& record = sublayer.record;
    static const QString none = QStringLiteral("none");
    const QString& footprint_mode = without_footprint ? none : sublayer.footprint_mode;
    // An empty mode counts as "all".
    const bool footprint_all =
        footprint_mode.isEmpty() || same_characters(footprint_mode, QLatin1String("all"));
    const bool footprint_masonry =
        !footprint_all && same_characters(footprint_mode, QLatin1String("masonry"));
    const QString type = type_of(ctx);
    const ItemType kind = item_type_of(type);
    double gross = opt(ctx.wall_area_gross, fin(ctx.wall_area));
    double net = opt(ctx.wall_area_net, fin(ctx.wall_area));
    const double masonry = opt(ctx.masonry_fp, 0.0);
    const double light = opt(ctx.lightwall_fp, 0.0);
    const bool footprint_deducted = footprint_all || footprint_masonry;
    // Area-like items that deduct footprints work on the net area even when their net flag is off.
    bool use_net = record.use_net_area || (is_area_like(kind) && footprint_deducted);
    // The facade mode has already decided what to deduct, so its result is put in the net slot and
    // net is forced, whatever the net flag says.
    if (kind == ItemType::Facade && rules.facade_area_mode) {
        net = _facade_area_from_ctx(
            ctx, _component_facade_area_mode(sublayer.facade_area_mode, item.facade_area_mode));
        use_net = true;
    }
    const double offset = sublayer.offset;
    // The offset needs the measurement itself, since the area is measured again with it. Only the
    // listed area-based methods take it, an empty method among them. Gross and net both become the
    // new area, so the net choice above no longer matters and a facade mode's area is replaced.
    if (rules.offset && offset != 0.0 && is_area_like(kind) && ctx.source_measurement) {
        static const QStringList offset_methods{
            "",           "area",        "custom",        "arealayers",
            "area*layer", "area*layers", "area*layer(s)", "area*thickness"};
        if (offset_methods.contains(sublayer.method)) {
            const double grown =
                engine()._measurement_area_with_offset_m2(*ctx.source_measurement, offset, true);
            gross = grown;
            net = grown;
        }
    }
    const double area = fin(use_net ? net : gross);
    double deduction = 0.0;
    // The deduction enters only the parent quantity further down. The wall area is passed on
    // undeducted, with the footprints beside it. Under "none" it stays 0.
    if (footprint_masonry)
        deduction = masonry;
    else if (footprint_all)
        deduction = masonry + light;

    double component_height = sublayer.height;
    // A floor height of 3.0 with an offset of -0.2 gives a component height of 2.8. If the page
    // has no positive floor height, the sub-component's stored height stays in force.
    if (rules.floor_height && ctx.source_measurement && sublayer.height_from_floor) {
        const Measurement& m = *ctx.source_measurement;
        const double floor = engine()._floor_height_for_page(m.pdf_path, m.page_index);
        if (floor > 0.0)
            component_height = std::max(0.0, floor + sublayer.floor_height_offset);
    }
    const double base = non_negative(base_height);
    double scale = 1.0;
    // A sub-component 1.5 high on a base of 3 gets a scale of 0.5, and one 4 high gets 1, so it
    // can't exceed the full wall. A height of 0 means no height of its own and keeps the scale at
    // 1, as does an unknown base height.
    if (component_height > 0.0 && base > 0.0 && area > 0.0)
        scale = std::min(component_height, base) / base;

    MeasurementContext engine_ctx;
    // Areas and footprints are scaled together so that their ratio holds. Length, volume and count
    // are passed on unscaled.
    engine_ctx.wall_area = area * scale;
    engine_ctx.wall_length = ctx.wall_length;
    engine_ctx.volume = ctx.volume;
    engine_ctx.count = ctx.count;
    engine_ctx.masonry_fp = masonry * scale;
    engine_ctx.lightwall_fp = light * scale;
    if (!type.isEmpty())
        engine_ctx.item_type = type;
    engine_ctx.source_type = ctx.source_type;
    engine_ctx.source_measurement = ctx.source_measurement;
    engine_ctx.wall_area_gross = fin(gross * scale);
    engine_ctx.wall_area_net = fin(net * scale);
    engine_ctx.pitch_deg = ctx.pitch_deg;
    engine_ctx.plan_area = fin(opt(ctx.plan_area, gross) * scale);
    engine_ctx.plan_length = opt(ctx.plan_length, ctx.wall_length);
    engine_ctx.facade_area_net_cutouts = ctx.facade_area_net_cutouts;
    engine_ctx.facade_opening_area = ctx.facade_opening_area;
    double parent = 0.0;
    // An area of 20 with footprints of 2 masonry and 1 light wall, mode "all" and a scale of 0.5
    // gives a parent of (20 - 3) * 0.5 = 8.5.
    if (kind == ItemType::Facade || kind == ItemType::Area || kind == ItemType::Roof)
        parent = std::max(0.0, area - deduction) * scale;
    else if (kind == ItemType::Volume)
        // An item-quantity row of a Volume item counts its volume, as the item's own total does.
        parent = fin(ctx.volume) * scale;
    else {
        // Used only when the context carries neither a parent nor an item quantity.
        const double fallback = rules.parent_falls_back_on_context_area ? fin(ctx.wall_area) : area;
        parent = opt(ctx.parent_qty, opt(ctx.item_qty, fallback)) * scale;
    }
    engine_ctx.parent_qty = fin(parent);
    engine_ctx.item_qty = fin(parent);
    if (rules.projection_qty)
        engine_ctx.projection_qty =
            fin(opt(ctx.projection_qty, opt(ctx.parent_qty, fin(ctx.wall_area))) * scale);
    // Clearing the mode above affects just the parent quantity, so the calculator also needs a
    // record whose own footprint mode is off.
    if (without_footprint)
        return fin(calculator_.compute(sublayer.without_footprint(), engine_ctx));
    return fin(calculator_.compute(record, engine_ctx));
}

// Carries the old context over to another area while keeping the proportion of volume to area, so
// that gross and net notes differ only by their area.
MeasurementContext SubcomponentQuantities::_ctx_with_wall_area_basis(const MeasurementContext& old,
                                                                     double area, const QString& item_type,
                                                                     const Item& item) const
{
    const double base = non_negative(area);
    // A volume of 6 on an area of 30 gives 0.2, so a basis of 24 gets a volume of 4.8.
    double per_area = fin(old.wall_area) > kTiny ? fin(old.volume) / old.wall_area : 0.0;
    per_area = fin(per_area);
    const QString type = old.item_type ? *old.item_type : old.source_type.value_or(item_type);
    // A wall whose context yields no usable ratio takes its thickness from the item.
    if (type == QLatin1String("Wall") && per_area <= kTiny)
        per_area = wall_footprint_width(item);
    // If the product comes out at practically nothing, the old volume is kept.
    const double volume = base * per_area > kTiny ? base * per_area : fin(old.volume);
    MeasurementContext c;
    c.wall_area = base;
    c.wall_length = old.wall_length;
    c.count = old.count;
    c.volume = fin(volume);
    c.masonry_fp = old.masonry_fp;
    c.lightwall_fp = old.lightwall_fp;
    c.item_type = type;
    c.source_type = old.source_type ? old.source_type : std::optional<QString>(item_type);
    c.source_measurement = old.source_measurement;
    // All area fields get the same basis and the openings become 0, so that the sub-component's
    // net flag or facade mode does not move the result away from the area asked for.
    c.wall_area_gross = base;
    c.wall_area_net = base;
    c.facade_area_net_cutouts = base;
    c.plan_area = base;
    c.facade_opening_area = 0.0;
    c.plan_length = opt(old.plan_length, old.wall_length);
    c.pitch_deg = old.pitch_deg;
    const QString unit_type =
        _unit_type_from_label(item.unit, item.typ.isEmpty() ? QStringLiteral("Area") : item.typ);
    // The parent quantity follows the item's unit rather than its type: a wall counted by volume
    // gets the volume just derived, not the area.
    double parent = base;
    if (unit_type == QLatin1String("Volume"))
        parent = c.volume;
    else if (unit_type == QLatin1String("Linear"))
        parent = c.wall_length;
    else if (unit_type == QLatin1String("Count"))
        parent = c.count;
    c.parent_qty = parent;
    c.item_qty = parent;
    // The dereference relies on the plan length having been set a few lines above.
    c.projection_qty = unit_type == QLatin1String("Linear") ? *c.plan_length : base;
    return c;
}

bool SubcomponentQuantities::_is_main_item_quantity_sublayer(const Json& stored, const SubComponent& record)
{
    return is_main_item_quantity(stored, record);
}

// Gives the label for the note's basis without computing anything, so it has to be kept in step
// with the area choice in _compute_qty.
QString SubcomponentQuantities::_component_budget_basis(const SublayerRef& sublayer, const Item& item,
                                                        bool default_net)
{
    const auto facade_label = [](const QString& mode) {
        if (mode == QLatin1String("gross"))
            return QStringLiteral("Gross");
        if (mode == QLatin1String("net_cutouts"))
            return QStringLiteral("Net cut-outs");
        if (mode == QLatin1String("net_openings"))
            return QStringLiteral("Net openings");
        return QStringLiteral("Net cut-outs + openings");
    };
    // A row that stands for the item's own quantity is labelled by the item's settings: its facade
    // mode, or default_net for a wall. Other types go on to the general rules below.
    if (sublayer.main_item_quantity) {
        if (item.typ == QLatin1String("Facade")) {
            const QString mode = item.facade_area_mode.trimmed().toLower();
            return facade_label(mode.isEmpty() ? QStringLiteral("net_both") : mode);
        }
        if (item.typ == QLatin1String("Wall"))
            return default_net ? QStringLiteral("Net openings") : QStringLiteral("Gross");
    }
    if (item.typ == QLatin1String("Facade"))
        return facade_label(_component_facade_area_mode(sublayer.facade_area_mode, item.facade_area_mode));
    // For area-like types the label follows the footprint mode and ignores the net flag.
    if (is_area_like(item_type_of(item.typ))) {
        const QString& mode = sublayer.footprint_mode;
        if (mode == QLatin1String("masonry"))
            return QStringLiteral("Net cut-outs - masonry footprint");
        if (mode == QLatin1String("all"))
            return QStringLiteral("Net cut-outs - wall footprint");
        return QStringLiteral("Net cut-outs");
    }
    return sublayer.record.use_net_area ? QStringLiteral("Net openings") : QStringLiteral("Gross");
}

// Runs _compute_qty by the budget leaves' rules on two rebuilt contexts. An unsuitable type or
// unit, an exception or a result that is not finite gives no note rather than an error.
std::optional<NoteQuantities>
SubcomponentQuantities::_computed_note_quantities(const SublayerRef& sublayer, const MeasurementContext& ctx,
                                                  const QString& row_unit, double quantity_factor,
                                                  bool default_net, const Item& item) const
{
    const ItemType kind = item_type_of(item.typ);
    if (!is_area_like(kind) && kind != ItemType::Wall && kind != ItemType::Facade)
        return std::nullopt;
    const QString fallback = item.typ.isEmpty() ? QStringLiteral("Area") : item.typ;
    const QString unit_type = _unit_type_from_label(row_unit, fallback);
    if (!same_characters(unit_type, QLatin1String("Area")) &&
        !same_characters(unit_type, QLatin1String("Count")) &&
        !same_characters(unit_type, QLatin1String("Linear")) &&
        !same_characters(unit_type, QLatin1String("Volume")))
        return std::nullopt;
    try {
        double gross = non_negative(opt(ctx.wall_area_gross, ctx.wall_area));
        double net = 0.0;
        // The note's net for a facade deducts both cut-outs and openings, whatever mode the row
        // itself uses; the row's mode shows only in the basis label.
        if (kind == ItemType::Facade) {
            net = _facade_area_from_ctx(ctx, QStringLiteral("net_both"));
        } else if (is_area_like(kind) && ctx.source_measurement) {
            const Measurement& m = *ctx.source_measurement;
            const double measured_gross = non_negative(engine()._measurement_area_gross(m));
            // The measurement's own areas take precedence over the context's, which a phase or
            // offset may have changed. A measured gross of 0 keeps the context's gross, and a
            // measured net of 0 is replaced by gross.
            if (measured_gross > 0.0)
                gross = measured_gross;
            const double measured_net = non_negative(engine()._measurement_area_m2(m));
            net = measured_net > 0.0 ? measured_net : gross;
            if (kind != ItemType::Volume) {
                double pitch = item_pitch_factor(item);
                // Without a usable factor from the item, the pitch angle gives it: 60 degrees
                // means 1 / cos 60 = 2, so 10 becomes 20. From 89.999 degrees on a fixed large
                // factor avoids dividing by a cosine near 0.
                if (!std::isfinite(pitch) || pitch <= 0.0) {
                    const double deg = opt(ctx.pitch_deg, 0.0);
                    pitch = deg < 89.999 ? 1.0 / std::cos(deg * M_PI / 180.0) : 1000000.0;
                }
                gross = fin(gross * pitch);
                net = fin(net * pitch);
            }
        } else {
            net = non_negative(opt(ctx.wall_area_net, opt(std::optional<double>(ctx.wall_area), gross)));
        }
        const double factor = fin(quantity_factor);
        const MeasurementContext gross_ctx = _ctx_with_wall_area_basis(ctx, gross, item.typ, item);
        // Both contexts keep the measurement, so they share its reference height; a row without a
        // height of its own does not need it.
        const double base_height = sublayer.needs_base_height() ? _base_height_for_ctx(gross_ctx, item) : 0.0;
        // Gross is counted with the footprint mode off, net with the sub-component's own mode, so
        // the difference between the two includes the footprints.
        const double gross_qty = _compute_qty(sublayer, gross_ctx, base_height, item, true) * factor;
        // On the same area and without footprints to deduct, the net context is the gross one.
        const bool no_footprints = opt(ctx.masonry_fp, 0.0) == 0.0 && opt(ctx.lightwall_fp, 0.0) == 0.0;
        const double net_qty =
            net == gross && no_footprints
                ? gross_qty
                : _compute_qty(sublayer, _ctx_with_wall_area_basis(ctx, net, item.typ, item), base_height,
                               item) *
                      factor;
        const QString& system = engine().state().unit_system;
        NoteQuantities out;
        // The quantity factor is already applied here; the conversion to display units comes last.
        out.gross = _display_qty_for_unit(system, gross_qty, row_unit, fallback);
        out.net = _display_qty_for_unit(system, net_qty, row_unit, fallback);
        out.unit = row_unit;
        out.basis = _component_budget_basis(sublayer, item, default_net);
        if (!std::isfinite(out.gross) || !std::isfinite(out.net))
            return std::nullopt;
        return out;
    } catch (...) {
        return std::nullopt;
    }
}

// Matches the source by its stored row number, not by its place in the computed list, so rows
// skipped earlier do not shift the match. The source must already be in the list when this is
// called.
std::optional<double>
SubcomponentQuantities::_sublayer_percent_qty(const SubComponent& record,
                                              const std::vector<ComputedSublayerRow>& computed)
{
    if (computed.empty())
        return std::nullopt;
    const std::optional<double> stored_row = record.parameter(QStringLiteral("source_sublayer_row"));
    // A fraction is floored, so 2.7 means row 2. Unset or non-finite values become -1 and are
    // rejected next; the upper limit keeps the cast to int in range.
    const double row = stored_row && std::isfinite(*stored_row) ? std::floor(*stored_row) : -1.0;
    if (row < 0.0 || row > 1e9)
        return std::nullopt;
    const auto source = std::find_if(computed.begin(), computed.end(), [&](const ComputedSublayerRow& entry) {
        return entry.row == static_cast<int>(row);
    });
    if (source == computed.end())
        return std::nullopt;
    // A percent of 0 or none at all means the full source quantity. A source of 40 gives 10 at 25
    // percent and 40 at 0 percent.
    double percent = fin(record.parameter(QStringLiteral("percent")).value_or(0.0));
    if (percent == 0.0)
        percent = 100.0;
    return fin(source->base_quantity * percent / 100.0);
}

QString SubcomponentQuantities::_sublayer_percent_comment(const SubComponent& record, const Item& item)
{
    // The same rule as in _sublayer_percent_qty; if the two drift apart, the comment shows another
    // percent than the one calculated with.
    double percent = fin(record.parameter(QStringLiteral("percent")).value_or(0.0));
    if (percent == 0.0)
        percent = 100.0;
    QString text = QString::asprintf("%.4f", percent);
    // Requiring a decimal point protects whole numbers: "12.5000" becomes "12.5", while "100.0000"
    // stops at "100." and then loses its point.
    while (text.contains(QLatin1Char('.')) && text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    // A tiny negative percent such as -0.00001 prints as "-0.0000" and is trimmed to "-0".
    if (text.isEmpty() || text == QLatin1String("-0"))
        text = QStringLiteral("0");
    QString source = QStringLiteral("selected sublayer");
    const std::optional<double> stored_row = record.parameter(QStringLiteral("source_sublayer_row"));
    // The range is checked before the cast and the index. The row number is used as a position in
    // the item's sub-component list; outside it, or with an empty name, the general wording stays.
    if (stored_row && std::isfinite(*stored_row) && *stored_row >= 0.0 &&
        *stored_row < static_cast<double>(item.subcomponents.size())) {
        const QString name = _text(member(item.subcomponents[static_cast<std::size_t>(*stored_row)], "name"));
        if (!name.isEmpty())
            source = name;
    }
    // Both texts go into one arg call, so a source name that itself contains "%1" is not
    // substituted again.
    return QStringLiteral("Sublayer percent: %1% of %2").arg(text, source);
}

} // namespace kelvoran
