// The live estimate of a sub-component row and its warnings.

#include "kelvoran/quantities/live_estimate.h"

#include "kelvoran/base/finite_sum.h"
#include "kelvoran/base/held_text.h"
#include "kelvoran/codes/units.h"
#include "kelvoran/project/project_state.h"
#include "kelvoran/quantities/sub_component.h"
#include "kelvoran/quantities/wall_layers.h"
#include "kelvoran/templates/construction_rows.h"
#include "kelvoran/templates/construction_vocabulary.h"
#include "kelvoran/templates/sublayer_payload.h"

#include <cmath>

namespace kelvoran {

namespace {

// Gives the row's "parameters" object, or one shared empty object when the entry is missing or of
// another kind, so lookups after it need no check of their own. The result is a reference, usually
// into the payload, so the payload has to outlive it.
const Json& parameters_of(const Json& payload)
{
    static const Json empty = Json::object();
    const Json& params = member(payload, "parameters");
    return params.is_object() ? params : empty;
}

// A key stored with null counts as absent. The object test comes first because at() throws on a
// value that is no object.
bool has_key(const Json& map, const char* key)
{
    return map.is_object() && map.contains(key) && !map.at(key).is_null();
}

// A parameter as a number: nothing when missing; a value that is no number is `bad`.
struct Param
{
    // Empty both for a missing key and for a value that is no number; only `bad` tells the two
    // apart.
    std::optional<double> value;
    bool bad = false;
};

// Three outcomes: {} for missing or null, {nullopt, true} for a value engine_real cannot read,
// {number, false} otherwise. _estimate_sublayer_result relies on the difference: a missing factor
// takes a default, a bad one leaves the row without a result.
Param param(const Json& params, const char* key)
{
    if (!has_key(params, key))
        return {};
    const std::optional<double> value = engine_real(params.at(key));
    if (!value)
        return {std::nullopt, true};
    return {value, false};
}

// Missing, zero and no number all count as "not set" for the warnings.
bool param_missing_or_zero(const Json& params, const char* key)
{
    const Param p = param(params, key);
    return !p.value || std::abs(*p.value) < 1e-12;
}

QString text_of(const Json& payload, const char* key)
{
    return _text(member(payload, key)).trimmed();
}

// A missing or blank method counts as "area". The name then goes through _norm_calc_method, and
// the comparisons in the functions below are made on that normalized spelling, so they should
// start from here and not from the stored text.
QString method_of(const Json& payload)
{
    const QString stored = _text(member(payload, "calculation_method"));
    return _norm_calc_method(stored.trimmed().isEmpty() ? QStringLiteral("area") : stored);
}

// Expects text already trimmed and lower-cased by the caller; "Wall" as typed would not match.
bool is_wall_like_tool(const QString& lowered)
{
    return lowered == QLatin1String("wall") || lowered == QLatin1String("count") ||
           lowered == QLatin1String("cutout") || lowered == QLatin1String("facade");
}

// Keeps the order of first appearance and drops empty texts, so a message raised by two checks in
// the same words is shown once.
void add_unique(QStringList& list, const QString& text)
{
    if (!text.isEmpty() && !list.contains(text))
        list << text;
}

double finite_or(double value, double fallback)
{
    return std::isfinite(value) ? value : fallback;
}

} // namespace

// Turns a unit label into the measurement type that picks the display conversion. Exact metric
// labels return at once; anything else is folded to one spelling and looked up, so "Sq Ft" becomes
// "sqft" and gives Area, and "M^3" becomes "m3" and gives Volume. A label found in no list gives
// the caller's fallback.
QString _unit_type_from_label(const QString& unit, const QString& fallback)
{
    // The budget asks for the same few labels over and over; the plain metric ones need no folding.
    if (same_characters(unit, QLatin1String("m2")))
        return QStringLiteral("Area");
    if (same_characters(unit, QLatin1String("m")))
        return QStringLiteral("Linear");
    if (same_characters(unit, QLatin1String("m3")))
        return QStringLiteral("Volume");
    if (same_characters(unit, QLatin1String("pcs")) || same_characters(unit, QLatin1String("tk")))
        return QStringLiteral("Count");
    QString text = unit.trimmed();
    // These two-character forms are what superscripts look like after UTF-8 text was read as
    // Latin-1. They must be replaced before toLower(), which would turn the leading capital into
    // its small letter and stop the match.
    text.replace(QStringLiteral("Â²"), QStringLiteral("2"));
    text.replace(QStringLiteral("Â³"), QStringLiteral("3"));
    text = text.toLower();
    text.replace(QChar(0x00B2), QLatin1Char('2'));
    text.replace(QChar(0x00B3), QLatin1Char('3'));
    text.replace(QStringLiteral("^2"), QStringLiteral("2"));
    text.replace(QStringLiteral("^3"), QStringLiteral("3"));
    // Only after the spaces are gone can one list entry serve both "sq ft" and "sqft".
    text.remove(QLatin1Char(' '));
    static const QStringList count{"pc", "tk", "pcs", "count"};
    static const QStringList linear{"m", "ft", "feet", "foot"};
    static const QStringList area{"m2", "ft2", "sqm", "sqft", "sq.m", "sq.ft"};
    static const QStringList volume{"m3", "cbm", "ft3", "cuft", "cu.m", "cu.ft"};
    if (count.contains(text))
        return QStringLiteral("Count");
    if (linear.contains(text))
        return QStringLiteral("Linear");
    if (area.contains(text))
        return QStringLiteral("Area");
    if (volume.contains(text))
        return QStringLiteral("Volume");
    return fallback;
}

// Applies the row's method to one already selected quantity, without any measurement context.
// Returns nothing when the method is not handled here, when a needed parameter is no number, or
// when the step is zero; a missing thickness, width or height is taken as 0 and so gives 0.
std::optional<double> _estimate_sublayer_result(const Json& payload, double selected)
{
    const QString method = method_of(payload);
    const Json& params = parameters_of(payload);
    static const QStringList plain{"area", "count", "length", "volume", "perimeter", "item quantity"};
    if (plain.contains(method))
        return selected;
    // Reads one parameter with the default for a missing key. Text that is no number gives nullopt
    // and not the default, so a typing error does not pass as a real quantity.
    const auto factor = [&params](const char* key, double missing) -> std::optional<double> {
        const Param p = param(params, key);
        if (p.bad)
            return std::nullopt;
        return p.value.value_or(missing);
    };
    if (method == QLatin1String("area*thickness")) {
        const auto t = factor("thickness", 0.0);
        return t ? std::optional<double>(selected * *t) : std::nullopt;
    }
    if (method == QLatin1String("area * layers")) {
        auto layers = factor("layers", 1.0);
        if (!layers)
            return std::nullopt;
        // Zero layers count as one, the same as a missing value. With 20 selected, 3 layers give
        // 60, while 0 layers give 20.
        return selected * (std::abs(*layers) < 1e-12 ? 1.0 : *layers);
    }
    if (method == QLatin1String("length*width")) {
        const auto w = factor("width", 0.0);
        return w ? std::optional<double>(selected * *w) : std::nullopt;
    }
    if (method == QLatin1String("length*width*height")) {
        const auto w = factor("width", 0.0);
        const auto h = factor("height", 0.0);
        return w && h ? std::optional<double>(selected * *w * *h) : std::nullopt;
    }
    if (method == QLatin1String("length / step")) {
        const auto step = factor("step", 0.0);
        // The default of 0 makes a missing step end here too, before the division. With a length
        // of 12 and a step of 0.5 the result is 24; nothing is rounded up to whole pieces.
        if (!step || std::abs(*step) < 1e-12)
            return std::nullopt;
        return selected / *step;
    }
    if (method == QLatin1String("sublayer percent")) {
        auto percent = factor("percent", 100.0);
        if (!percent)
            return std::nullopt;
        // Zero percent counts as 100, like a missing one, so the selected quantity passes through
        // unchanged. With 200 selected, 15 percent gives 30.
        return selected * (std::abs(*percent) < 1e-12 ? 100.0 : *percent) / 100.0;
    }
    return std::nullopt;
}

// The row's own mode wins when it is one of the four known ones, whatever its letter case.
// Otherwise the item's mode is used, trimmed but neither checked nor folded, and "net_both" when
// that is blank.
QString _component_facade_area_mode(const QString& own_mode, const QString& item_facade_area_mode)
{
    static const QStringList modes{"gross", "net_both", "net_cutouts", "net_openings"};
    const QString own = own_mode.trimmed().toLower();
    if (modes.contains(own))
        return own;
    const QString item_mode = item_facade_area_mode.trimmed();
    return item_mode.isEmpty() ? QStringLiteral("net_both") : item_mode;
}

QString _component_facade_area_mode(const Json& payload, const QString& item_facade_area_mode)
{
    return _component_facade_area_mode(text_of(payload, "facade_area_mode"), item_facade_area_mode);
}

// Derives the facade area for a mode from one measurement. With a gross area of 100, 90 after
// cutouts and 15 of openings: gross gives 100, net_cutouts 90, net_openings 85, and net_both,
// which is the last branch and also takes unrecognised modes, 75.
double _facade_area_from_ctx(const MeasurementContext& ctx, const QString& mode)
{
    const double gross = finite_or(ctx.wall_area_gross.value_or(ctx.wall_area), 0.0);
    // The optional fields are tried from the most specific to the plain wall area. A value that is
    // present but not finite does not move on to the next field; it is replaced by the gross area.
    const double net_cutouts =
        finite_or(ctx.facade_area_net_cutouts.value_or(ctx.wall_area_net.value_or(ctx.wall_area)), gross);
    const double openings = finite_or(ctx.facade_opening_area.value_or(0.0), 0.0);
    double area = 0.0;
    if (mode == QLatin1String("gross"))
        area = gross;
    else if (mode == QLatin1String("net_cutouts"))
        area = net_cutouts;
    else if (mode == QLatin1String("net_openings"))
        area = gross - openings;
    else
        area = net_cutouts - openings;
    // Openings larger than the wall give 0, not a negative area.
    return area > 0.0 ? area : 0.0;
}

// Counts an item's markers, each weighted by its ratio and its page's typical factor, or uses the
// fixed quantity. The optional filter and ratios narrow the count to a part of the project; an
// index outside the item list gives 0.
double _item_measurement_count_qty(const QuantityEngine& engine, int item_index,
                                   const std::set<int>* measurement_filter,
                                   const MeasurementRatios* measurement_ratios)
{
    const ProjectState& state = engine.state();
    if (item_index < 0 || static_cast<std::size_t>(item_index) >= state.items.size())
        return 0.0;
    const Item& item = state.items[static_cast<std::size_t>(item_index)];
    const double fixed = std::isfinite(item.fixed_quantity) ? item.fixed_quantity : 0.0;
    const bool has_fixed = item.use_fixed_quantity && fixed > 0.0;
    // An empty ratio map means no restriction, but an empty filter is still a filter: it lets no
    // measurement through, and the result is 0.
    const bool whole_project = !measurement_filter && (!measurement_ratios || measurement_ratios->empty());
    if (has_fixed && whole_project)
        return fixed;
    double sum = 0.0;
    for (std::size_t at : engine.index().measurements_of_item(item_index)) {
        if (at >= state.measurements.size())
            continue;
        const Measurement& m = state.measurements[at];
        if (measurement_filter && measurement_filter->count(m.id) == 0)
            continue;
        // A measurement absent from the ratios counts in full, as does one whose ratio is not
        // finite.
        double share = 1.0;
        if (measurement_ratios) {
            const auto it = measurement_ratios->find(m.id);
            if (it != measurement_ratios->end())
                share = std::isfinite(it->second) ? it->second : 1.0;
        }
        const double factor = engine._measurement_typical_factor(m);
        add_finite(sum, share * (std::isfinite(factor) && factor > 0.0 ? factor : 1.0));
    }
    // For a part of the project the weighted sum acts as the share of the fixed quantity, capped
    // at the whole. With 12 fixed, a sum of 0.25 gives 3 and a sum of 2 still gives 12.
    if (has_fixed && sum > 0.0)
        return fixed * std::min(1.0, sum);
    return sum;
}

// Works from the project state alone, without the engine's index: the first pass collects the ids
// of the item's measurements, the second looks for an opening linked to one of them. The opening
// itself may belong to another item.
bool _item_has_openings(const ProjectState& state, int item_index)
{
    if (item_index < 0)
        return false;
    std::vector<int> ids;
    for (const Measurement& m : state.measurements) {
        if (m.item_idx == item_index)
            ids.push_back(m.id);
    }
    if (ids.empty())
        return false;
    // binary_search below needs the ids in ascending order, which the order of the measurements
    // does not promise.
    std::sort(ids.begin(), ids.end());
    for (const Measurement& m : state.measurements) {
        if (!m.opening_kind.trimmed().isEmpty() && m.opening_link_mid &&
            std::binary_search(ids.begin(), ids.end(), *m.opening_link_mid))
            return true;
    }
    return false;
}

// Gathers the count, the total and the openings flag in one walk over the item's indexed
// measurements. An item index out of range gives the default stats.
MeasurementStats item_measurement_stats(const QuantityEngine& engine, int item_index)
{
    MeasurementStats stats;
    const ProjectState& state = engine.state();
    if (item_index < 0 || static_cast<std::size_t>(item_index) >= state.items.size())
        return stats;
    const Item& item = state.items[static_cast<std::size_t>(item_index)];
    const std::vector<std::size_t>& mine = engine.index().measurements_of_item(item_index);
    for (std::size_t at : mine) {
        if (at >= state.measurements.size())
            continue;
        const Measurement& m = state.measurements[at];
        ++stats.count;
        const double value = engine._effective_measurement_value(m);
        // When the effective value cannot be added to the total, the measurement's stored value is
        // tried in its place.
        if (!add_finite(stats.total, value))
            add_finite(stats.total, m.value);
        // One opening is enough, so the lookup is skipped for the remaining measurements once the
        // flag is set.
        if (!stats.has_openings) {
            for (std::size_t opening : engine.index().openings_of_parent(m.id)) {
                if (opening < state.measurements.size() &&
                    !state.measurements[opening].opening_kind.trimmed().isEmpty()) {
                    stats.has_openings = true;
                    break;
                }
            }
        }
    }
    // For a Count item the summed values are replaced by the plain number of markers. Page
    // multipliers play no part here, unlike in _item_measurement_count_qty.
    if (item.typ.trimmed() == QLatin1String("Count"))
        stats.total = stats.count;
    return stats;
}

// Prepares what estimate_budget_qty needs from an item's measurements. None of it depends on a
// sub-component row, so one result can serve all rows of the item; it has to be built again after
// the item or its measurements change.
ItemEstimateContexts build_item_estimate_contexts(const QuantityEngine& engine, int item_index)
{
    ItemEstimateContexts out;
    const ProjectState& state = engine.state();
    if (item_index < 0 || static_cast<std::size_t>(item_index) >= state.items.size())
        return out;
    const Item& item = state.items[static_cast<std::size_t>(item_index)];
    out.item_index = item_index;
    out.item_uid = item.uid();
    out.item_typ = item.typ.trimmed();
    out.item_unit = item.unit;
    out.item_facade_area_mode = item.facade_area_mode;
    out.stats = item_measurement_stats(engine, item_index);
    const bool plain_count_item = out.item_typ == QLatin1String("Count");
    // Computed once before the loop because it walks all of the item's measurements itself.
    const double count_qty = plain_count_item ? _item_measurement_count_qty(engine, item_index) : 0.0;
    for (std::size_t at : engine.index().measurements_of_item(item_index)) {
        if (at >= state.measurements.size())
            continue;
        const Measurement& m = state.measurements[at];
        ItemEstimateContexts::Entry entry;
        try {
            entry.ctx = engine._measurement_context_single(m);
        } catch (...) {
            // A measurement whose context cannot be built is left out of both the entries and
            // measurement_count; the others still give an estimate.
            continue;
        }
        entry.plain_count = plain_count_item && m.opening_kind.trimmed().isEmpty();
        if (entry.plain_count) {
            // The budget's counted quantity stands for the whole item: fixed quantity, else the
            // markers weighted by their page multipliers.
            entry.ctx.count = count_qty;
            entry.ctx.parent_qty = count_qty;
            entry.ctx.item_qty = count_qty;
        }
        const double factor = engine._measurement_typical_factor(m);
        // A zero or non-finite factor becomes 1, so the measurement is neither wiped out nor able
        // to spoil the total.
        entry.factor = std::isfinite(factor) && factor != 0.0 ? factor : 1.0;
        out.entries.push_back(std::move(entry));
        ++out.measurement_count;
    }
    return out;
}

// Runs the row through the calculator for each prepared entry, sums the results and converts the
// sum for display. Nothing is returned for an invalid item or when no entry was used; a quantity
// of 0 with a measurement count above 0 is a real result, which _zero_budget_issue_from_qty
// reports.
std::optional<BudgetEstimate> estimate_budget_qty(const ItemEstimateContexts& contexts, const Json& payload,
                                                  const QuantityCalculator& calculator,
                                                  const QString& unit_system)
{
    if (contexts.item_index < 0)
        return std::nullopt;
    const SubComponent comp = _dict_to_subcomponent(payload);
    // A payload without a "unit" key means m2. A unit that is present but blank takes the item's
    // unit instead, and after that the one derived from the row.
    QString unit = payload.is_object() && payload.contains("unit") ? _text(payload.at("unit")).trimmed()
                                                                   : QStringLiteral("m2");
    if (unit.isEmpty())
        unit = contexts.item_unit.trimmed();
    if (unit.isEmpty())
        unit = _sublayer_result_unit(payload);
    const bool facade = contexts.item_typ == QLatin1String("Facade");
    const QString facade_mode =
        facade ? _component_facade_area_mode(payload, contexts.item_facade_area_mode) : QString();
    double total = 0.0;
    int used = 0;
    for (const ItemEstimateContexts::Entry& entry : contexts.entries) {
        const MeasurementContext* ctx = &entry.ctx;
        MeasurementContext facade_ctx;
        // The chosen area goes into a copy, since the contexts are shared between rows and another
        // row may use another mode. All four fields get it, so the row sees the same area whether
        // it reads the wall area, the net area or the parent's quantity.
        if (facade) {
            facade_ctx = entry.ctx;
            const double area = _facade_area_from_ctx(entry.ctx, facade_mode);
            facade_ctx.wall_area = area;
            facade_ctx.wall_area_net = area;
            facade_ctx.parent_qty = area;
            facade_ctx.item_qty = area;
            ctx = &facade_ctx;
        }
        const double qty = finite_or(calculator.compute(comp, *ctx), 0.0);
        // A plain count entry already holds the quantity of the whole item, page multipliers
        // included, so the loop stops here and entry.factor is not applied. Adding every entry
        // would turn 3 markers into 9.
        if (entry.plain_count) {
            add_finite(total, qty);
            used = contexts.measurement_count;
            break;
        }
        add_finite(total, qty * entry.factor);
        ++used;
    }
    if (used == 0)
        return std::nullopt;
    const QString type =
        _unit_type_from_label(unit, contexts.item_typ.isEmpty() ? QStringLiteral("Area") : contexts.item_typ);
    double shown = total;
    try {
        // If the conversion throws or gives a number that is not finite, the unconverted total is
        // shown.
        shown = convert_value_for_display(type, total, unit_system);
    } catch (...) {
        shown = total;
    }
    return BudgetEstimate{finite_or(shown, total), unit, used};
}

// Checks one row against the active tool and returns messages without changing anything. The
// checks are independent, so a row can collect several lines.
QStringList _sublayer_warning_lines(const Json& payload, const QString& tool, bool has_openings)
{
    QStringList lines;
    const QString method = method_of(payload);
    const QString lowered = tool.trimmed().toLower();
    const Json& params = parameters_of(payload);
    if (method.startsWith(QLatin1String("opening ")) && !is_wall_like_tool(lowered))
        add_unique(lines,
                   QStringLiteral("Opening calculation is used, but the active item is not Wall/Opening."));
    if (method == QLatin1String("custom") && text_of(payload, "custom_formula").isEmpty() &&
        text_of(params, "formula").isEmpty())
        add_unique(lines, QStringLiteral("Custom formula is selected, but formula is empty."));
    // Missing, zero and unreadable values share one message here, although the estimate treats
    // them differently.
    if (method == QLatin1String("area*thickness") && param_missing_or_zero(params, "thickness"))
        add_unique(lines, QStringLiteral("Area * thickness is selected, but thickness is 0."));
    if (method == QLatin1String("length*width") && param_missing_or_zero(params, "width"))
        add_unique(lines, QStringLiteral("Length * width is selected, but width is 0."));
    if (method == QLatin1String("length / step") && param_missing_or_zero(params, "step"))
        add_unique(lines, QStringLiteral("Length / step is selected, but step is 0."));
    if (method == QLatin1String("sublayer percent")) {
        if (param_missing_or_zero(params, "percent"))
            add_unique(lines, QStringLiteral("Sublayer percent is selected, but percent is 0."));
        const Json& source = member(params, "source_sublayer_row");
        // Row 0 is a valid source, so the test is for a non-negative integer and not for a value
        // that is set. A source name alone is enough as well.
        const bool row_ok = source.is_number_integer() && source.get<long long>() >= 0;
        if (!row_ok && text_of(params, "source_sublayer_name").isEmpty())
            add_unique(lines, QStringLiteral("Sublayer percent has no source selected."));
    }
    // Only a real boolean true counts; a number or a text in this field raises no warning.
    if (member(payload, "use_net_area").is_boolean() && member(payload, "use_net_area").get<bool>() &&
        is_wall_like_tool(lowered) && !has_openings)
        add_unique(lines, QStringLiteral("Net is selected, but this item has no detected openings."));
    if (text_of(payload, "evs_class").isEmpty() && text_of(payload, "evs_code").isEmpty())
        add_unique(lines, QStringLiteral("No standard code is selected for this sublayer."));
    return lines;
}

// Checks what a budget row needs (name, code, a known method or a formula) and then appends the
// lines of _sublayer_warning_lines, so callers need not ask for both.
QStringList _sublayer_budget_issues(const Json& payload, const QString& tool, bool has_openings)
{
    QStringList issues;
    if (text_of(payload, "name").isEmpty())
        add_unique(issues, QStringLiteral("Layer name is empty."));
    QString code = text_of(payload, "evs_class");
    if (code.isEmpty())
        code = text_of(payload, "evs_code");
    if (code.isEmpty())
        add_unique(issues, QStringLiteral(
                               "No standard code is selected; budget row will be uncoded or may be hidden."));
    const QString method = method_of(payload);
    if (method == QLatin1String("custom")) {
        QString formula = text_of(payload, "custom_formula");
        if (formula.isEmpty())
            formula = text_of(payload, "formula");
        if (formula.isEmpty())
            formula = text_of(parameters_of(payload), "formula");
        if (formula.isEmpty())
            add_unique(issues, QStringLiteral("Custom formula is empty."));
    } else {
        const QString effective = _effective_calc_method(method);
        // A method is known when it is an option, the layers method or an alias. Names starting
        // with "saved:" are accepted without checking that such a method exists.
        bool known = CALC_OPTIONS().contains(effective) || effective == QLatin1String("area * layers");
        for (const auto& [alias, target] : CALC_METHOD_ALIASES())
            known = known || alias == effective;
        if (!known && !method.startsWith(QLatin1String("saved:")))
            add_unique(issues, QStringLiteral("Unknown calculation method: %1.").arg(method));
    }
    for (const QString& line : _sublayer_warning_lines(payload, tool, has_openings))
        add_unique(issues, line);
    return issues;
}

// Reports an estimate that came out as zero although measurements were used. Rows of the percent
// method get no such message, and neither does a missing estimate; a null payload only skips the
// method test.
std::optional<QString> _zero_budget_issue_from_qty(const std::optional<BudgetEstimate>& estimate,
                                                   const Json* payload)
{
    if (payload != nullptr &&
        _effective_calc_method(method_of(*payload)) == QLatin1String("sublayer percent"))
        return std::nullopt;
    if (!estimate || estimate->measurements == 0)
        return std::nullopt;
    // The tolerance treats rounding residue as zero; a negative quantity beyond it is not
    // reported.
    if (std::abs(estimate->quantity) > 1e-9)
        return std::nullopt;
    const QString unit = estimate->unit.trimmed();
    return unit.isEmpty() ? QStringLiteral("Budget value is 0 for current measurements.")
                          : QStringLiteral("Budget value is 0 %1 for current measurements.").arg(unit);
}

// Gives one line per row with issues, in the form "name: issue; issue". Rows without issues add
// nothing.
QStringList _item_sublayer_budget_issues(const Item& item, bool has_openings)
{
    QStringList out;
    int number = 0;
    for (const Json& payload : item.subcomponents) {
        // Counted before the skip below, so "Sublayer 3" is the third row of the item even when
        // the first two have no issues.
        ++number;
        const QStringList issues = _sublayer_budget_issues(payload, item.typ, has_openings);
        if (issues.isEmpty())
            continue;
        QString name = text_of(payload, "name");
        if (name.isEmpty())
            name = QStringLiteral("Sublayer %1").arg(number);
        out << name + QStringLiteral(": ") + issues.join(QStringLiteral("; "));
    }
    return out;
}

} // namespace kelvoran
