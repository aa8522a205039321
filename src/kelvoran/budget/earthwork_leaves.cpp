// The earthwork part of the budget leaves: one leaf per earthwork, or per sub-component and bundle
// of one, after every leaf of the take-off items. Quantities the earthwork services cannot give
// fall back on the stored record (or 0), and the collection says so.

#include "kelvoran/budget/budget_leaves.h"

#include "kelvoran/budget/budget_notes.h"
#include "kelvoran/budget/budget_values.h"
#include "kelvoran/codes/units.h"
#include "kelvoran/geometry/geometry_utils.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/project_state.h"
#include "kelvoran/quantities/sub_component.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace kelvoran {

using budget_values::fin;

namespace {

QString two(double value)
{
    return QString::number(fin(value), 'f', 2);
}

// Removing the inner spaces lets "Length * Width * Height" match "length*width*height".
// Underscores survive, which is why the lists below carry both "slopebackfill" and
// "slope_backfill".
QString spaceless_lower(const QString& text)
{
    QString t = text;
    t.remove(QLatin1Char(' '));
    return t.trimmed().toLower();
}

// The comparison is exact and case-sensitive, so callers pass text that has already been through
// spaceless_lower().
bool one_of(const QString& value, std::initializer_list<const char*> names)
{
    return std::any_of(names.begin(), names.end(), [&](const char* n) { return value == QLatin1String(n); });
}

bool formation_excavation(const QString& m)
{
    return one_of(m, {"formationexcavation", "formation_excavation", "formationexcavationroad",
                      "roadformationexcavation", "formationexcavation(road)"});
}
bool formation_fill(const QString& m)
{
    return one_of(m, {"formationfill", "formation_fill", "formationfillroad", "roadformationfill",
                      "formationfill(road)"});
}
bool slope_backfill(const QString& m)
{
    return one_of(m, {"slopebackfill", "slope_backfill"});
}
// Methods whose result is a volume by nature. For these component_row() replaces even a unit
// stored on the row with the volume label.
bool volume_unit_method(const QString& m)
{
    return one_of(m, {"volume", "lengthwidthheight", "length*width*height"}) || slope_backfill(m) ||
           formation_excavation(m) || formation_fill(m);
}

// The deduction modes the earthwork services answer; any other mode deducts nothing.
bool deducting_mode(const QString& mode)
{
    const QString m = mode.trimmed().toLower();
    // The space after "earth" matters: the mode is trimmed first, so the bare word "earth" deducts
    // nothing, while "earth" followed by another word does.
    return m.startsWith(QLatin1String("deduct")) || m.startsWith(QLatin1String("earth "));
}

// Reads segment indexes from a JSON array. A null pointer or a non-array gives an empty list,
// entries that are not usable numbers are skipped, and order and duplicates are kept.
std::vector<int> segment_list(const Json* value)
{
    std::vector<int> out;
    if (value == nullptr || !value->is_array())
        return out;
    for (const Json& v : *value) {
        if (v.is_number()) {
            const double d = v.get<double>();
            // The range is checked before the cast because converting a double that does not fit
            // an int is undefined. Fractions are cut off, so 2.7 becomes 2.
            if (std::isfinite(d) && d >= 0.0 && d < 1e9)
                out.push_back(static_cast<int>(d));
        }
    }
    return out;
}

// A key at the top level of the row wins over the same key under "parameters".
const Json* top_or_parameter(const Json& stored, const char* key)
{
    if (const Json* top = find_member(stored, key))
        return top;
    if (const Json* params = find_member(stored, "parameters"); params != nullptr && params->is_object())
        return find_member(*params, key);
    return nullptr;
}

// Running totals of the rows that share a class code, bundle name and unit. The quantity is
// already in the displayed unit, and material and labor are summed costs, not unit prices.
struct EarthBundle
{
    QString class_code;
    QString name;
    QString unit;
    double quantity = 0.0;
    double material = 0.0;
    double labor = 0.0;
    QStringList parts;
    QString comment;
};

// Walks the earthworks one at a time. earthwork() fills the per-earthwork fields first, and
// whole_leaf(), sublayer_leaves() and the row methods read them, so they must not run before it.
// The sources, scope and output are held by reference and must outlive the collector.
class EarthworkCollector
{
public:
    EarthworkCollector(const BudgetLeafSources& sources, const BudgetLeafScope& scope,
                       BudgetLeafCollection& out)
        : src_(sources)
        , scope_(scope)
        , out_(out)
        , services_(sources.earthworks)
        , engine_(sources.subs.engine())
        , system_(sources.state.unit_system)
    {
    }

    void run()
    {
        for (const EarthworkMeasurement& ew : src_.state.earthworks)
            earthwork(ew);
    }

private:
    // Passes a service's answer through unchanged and raises the missing-values flag when there is
    // none; the caller still picks the fallback. Route new optional service calls through here, or
    // the notice to the user will not appear. The flag is never lowered here.
    template <typename T> std::optional<T> ask(std::optional<T> answer)
    {
        if (!answer)
            out_.earthwork_values_missing = true;
        return answer;
    }

    QString unit_label(const QString& typ) const { return default_unit_label_for_system(system_, typ); }

    QString code_of(const QStringList& candidates)
    {
        return _budget_class_code(src_.codes, src_.state.classification, candidates);
    }

    // The breakdown of a deduction mode times the factor, with its sum; empty for a mode that
    // deducts nothing or that the services cannot answer.
    std::pair<std::map<QString, double>, double> breakdown(const EarthworkMeasurement& ew,
                                                           const SubComponent& row, const QString& mode)
    {
        std::map<QString, double> parts;
        // The mode is tested before the service is asked, so a row without a deduction does not
        // raise the missing-values flag.
        if (!deducting_mode(mode))
            return {parts, 0.0};
        if (const auto answer = ask(services_._earthwork_net_deduction_breakdown(ew, row, mode)))
            parts = *answer;
        double sum = 0.0;
        // The amounts are scaled in place, so the parts and their sum carry the same share and
        // page factor as the quantities they are taken from.
        for (auto& [kind, amount] : parts) {
            amount = fin(amount) * factor_;
            sum += amount;
        }
        return {parts, sum};
    }

    // The earthwork's own volume as a row: what its net deduction is reported against.
    static SubComponent volume_row()
    {
        SubComponent row;
        row.calculation_method = QStringLiteral("volume");
        return row;
    }

    // The text begins with a space so that it can be appended straight to a comment; without any
    // parts it is empty and adds nothing.
    QString bracketed(const std::map<QString, double>& parts, const QString& unit, double limit) const
    {
        const QStringList texts = _earthwork_deduction_comment_parts(parts, unit, limit, system_);
        return texts.isEmpty() ? QString()
                               : QStringLiteral(" [") + texts.join(QStringLiteral("; ")) + QLatin1Char(']');
    }

    // Sets every per-earthwork field, then emits one leaf for the whole earthwork or hands over to
    // its sub-components.
    void earthwork(const EarthworkMeasurement& ew)
    {
        const QString kind = ew.kind.trimmed().toLower();
        // Level surfaces give no leaf of their own.
        if (kind == QLatin1String("planned_level") || kind == QLatin1String("existing_level"))
            return;
        double share = 1.0;
        if (scope_.measurement_filter != nullptr) {
            // An earthwork with id 0 is looked up in the ratios under -1.
            const int id = ew.id == 0 ? -1 : ew.id;
            // With a filter set, only earthworks that have a finite ratio take part; no ratio
            // table at all means that none do.
            if (scope_.earthwork_ratios == nullptr)
                return;
            const auto it = scope_.earthwork_ratios->find(id);
            if (it == scope_.earthwork_ratios->end() || !std::isfinite(it->second))
                return;
            // Clamping keeps a ratio such as 1.4 from billing more than the whole earthwork. NaN
            // had to be ruled out above, because clamp would let it through.
            share = std::clamp(it->second, 0.0, 1.0);
            if (share == 0.0)
                return;
        }
        double page = engine_._page_typical_factor(ew.pdf_path, ew.page_index);
        // A page factor that is zero, negative, infinite or NaN counts as 1, so it cannot wipe out
        // or spoil the quantities. Writing the test as a negation is not enough for infinity,
        // hence isfinite.
        if (!std::isfinite(page) || !(page > 0.0))
            page = 1.0;
        // One factor covers both the share in scope and the repetition of the page: a share of 0.5
        // on a page counted 3 times gives 1.5. Every quantity from here on must be multiplied by
        // it exactly once.
        factor_ = share * page;
        linear_ = kind == QLatin1String("pipe") || kind == QLatin1String("cable");
        road_ = kind == QLatin1String("road");
        kind_ = kind;
        // The group type picks the default unit and the conversion: length for pipes and cables,
        // area for roads, volume for the rest.
        group_type_ = linear_ ? QStringLiteral("Linear")
                      : road_ ? QStringLiteral("Area")
                              : QStringLiteral("Volume");
        quantity_ = fin(ew.value) * factor_;
        deducted_ = fin(ew.deducted) * factor_;
        name_ = ew.name.trimmed();
        if (name_.isEmpty())
            name_ = services_._earthwork_kind_label(ew.kind);
        code_ = code_of({ew.evs_class, ew.evs_code});
        // When the service has no answer the area becomes 0 and the missing-values flag is set.
        area_ = fin(ask(services_._earthwork_area_m2(ew)).value_or(0.0));
        length_ = 0.0;
        const double scale = scale_for(src_.state._pdf_state, ew.pdf_path);
        // The scale is a divisor, so it is checked first. Without a valid scale or enough points
        // the length stays 0.
        if (!ew.points.empty() && std::isfinite(scale) && scale > 0.0) {
            if (linear_ && ew.points.size() >= 2) {
                length_ = fin(polyline_length(ew.points) / scale);
            } else if (!linear_ && ew.points.size() >= 3) {
                // Repeating the first point closes the outline, so the length is the full
                // perimeter: a triangle with sides 3, 4 and 5 measures 12 and not 7.
                PointList closed = ew.points;
                closed.push_back(ew.points.front());
                length_ = fin(polyline_length(closed) / scale);
            }
        }
        // An earthwork without points keeps the area as the service gave it; its length is 0 in
        // any case.
        if (!ew.points.empty()) {
            area_ *= factor_;
            length_ *= factor_;
        }
        // An earthwork with neither quantity nor deduction is dropped only if it has no
        // sub-components, since those can have quantities of their own, such as an edge length.
        if (std::abs(quantity_) <= 1e-9 && std::abs(deducted_) <= 1e-9 && ew.subcomponents.empty())
            return;
        if (ew.subcomponents.empty())
            whole_leaf(ew);
        else
            sublayer_leaves(ew);
    }

    // One unpriced leaf for an earthwork without sub-components. The stored unit wins over the
    // default of the group type, and the deduction is only told in the comment; the displayed
    // quantity is not reduced by it.
    void whole_leaf(const EarthworkMeasurement& ew)
    {
        BudgetLeaf leaf;
        leaf.evs_code = code_;
        leaf.class_code = code_;
        leaf.name = name_;
        leaf.unit = ew.unit.trimmed().isEmpty() ? unit_label(group_type_) : ew.unit.trimmed();
        leaf.display_value = _display_qty_for_unit(system_, quantity_, leaf.unit, group_type_);
        QString comment = linear_ ? QStringLiteral("Length: ") + format_length(length_, system_)
                                  : QStringLiteral("Area: ") + format_area(area_, system_);
        if (deducted_ > 0.0) {
            comment += QStringLiteral("; deducted ") +
                       two(_display_qty_for_unit(system_, deducted_, leaf.unit, QStringLiteral("Volume"))) +
                       QLatin1Char(' ') + leaf.unit + QStringLiteral(" (net excavation)");
            const auto [parts, sum] =
                breakdown(ew, volume_row(), QStringLiteral("deduct stripping + excavation"));
            // The stored deduction is the limit, so the bracketed parts never add up to more than
            // the amount named just before them.
            comment += bracketed(parts, leaf.unit, deducted_);
        }
        leaf.comment = comment;
        out_.leaves.push_back(std::move(leaf));
    }

    // Finds or creates the bundle for a code, name and unit. The returned reference points into a
    // vector and is valid only until the next bundle is added, so use it at once.
    EarthBundle& bundle_for(const QString& code, const QString& name, const QString& unit)
    {
        // The separator character keeps different field splits apart: "A" with "BC" and "AB" with
        // "C" would otherwise give the same key.
        const QString key = code + QChar(0x1f) + name + QChar(0x1f) + unit;
        const auto it = bundle_index_.constFind(key);
        if (it != bundle_index_.constEnd())
            return bundles_[*it];
        // The size before the push is the index of the new bundle, so the index must be stored
        // first. The vector keeps the order of first appearance, which the hash would not.
        bundle_index_.insert(key, bundles_.size());
        bundles_.push_back({code, name, unit, 0.0, 0.0, 0.0, {}, QStringLiteral("Earthwork: ") + name_});
        return bundles_.back();
    }

    static void add_parts(EarthBundle& bundle, const QStringList& parts)
    {
        for (const QString& part : parts) {
            if (!bundle.parts.contains(part))
                bundle.parts << part;
        }
    }

    // Unit prices for a record; without a price callback both are 0 and the leaf is still emitted.
    std::pair<double, double> prices(const SubComponent& record) const
    {
        auto [material, labor] =
            src_.price_for ? src_.price_for(record) : std::pair<double, double>{0.0, 0.0};
        return {fin(material), fin(labor)};
    }

    void sublayer_leaves(const EarthworkMeasurement& ew)
    {
        // Bundles and the cached formation volumes belong to one earthwork. Without these resets,
        // rows of the next one would join the old bundles, and a road would reuse the cut and fill
        // of the previous road.
        bundles_.clear();
        bundle_index_.clear();
        formation_.reset();
        MeasurementContext base;
        base.wall_area = area_;
        base.wall_length = length_;
        // Pipes, cables and roads offer no volume to the calculator, as their value is not one; it
        // still reaches methods through the parent and item quantities.
        base.volume = linear_ || road_ ? 0.0 : quantity_;
        base.count = 1.0;
        base.wall_area_gross = area_;
        base.wall_area_net = area_;
        base.parent_qty = quantity_;
        base.item_qty = quantity_;
        base.item_type = group_type_;
        for (const Json& stored : ew.subcomponents) {
            if (!stored.is_object())
                continue;
            // Edge rows are measured along chosen segments of the outline, so they skip the
            // calculator and its context.
            if (truthy(member(stored, "edge_feature")))
                edge_row(ew, stored);
            else
                component_row(ew, stored, base);
        }
        // Rows without a bundle were already emitted by place(), so the bundles of an earthwork
        // follow its single leaves.
        for (EarthBundle& bundle : bundles_) {
            BudgetLeaf leaf;
            leaf.evs_code = bundle.class_code;
            leaf.class_code = bundle.class_code;
            QStringList parts = bundle.parts;
            // Sorting makes the grouped name independent of the order of the stored rows.
            std::sort(parts.begin(), parts.end());
            leaf.name = _grouped_budget_name(bundle.name, text_list(parts));
            leaf.unit = !bundle.unit.isEmpty() ? bundle.unit
                        : !ew.unit.isEmpty()   ? ew.unit
                                               : unit_label(QStringLiteral("Volume"));
            leaf.display_value = fin(bundle.quantity);
            // These are finished totals. The unit prices of the leaf are left unset, because rows
            // in one bundle can have different prices.
            leaf.material_cost = fin(bundle.material);
            leaf.labor_cost = fin(bundle.labor);
            leaf.comment = bundle.comment.isEmpty() ? QStringLiteral("Earthwork: ") + name_ : bundle.comment;
            out_.leaves.push_back(std::move(leaf));
        }
    }

    // Turns an edge row into a length along the selected segments, priced in the linear unit
    // unless the row stores its own.
    void edge_row(const EarthworkMeasurement& ew, const Json& stored)
    {
        const std::vector<int> segments = segment_list(top_or_parameter(stored, "segments"));
        const double quantity =
            fin(ask(services_._earthwork_edge_length_m(ew, segments)).value_or(0.0)) * factor_;
        // The negated test also drops NaN, along with zero and negative lengths.
        if (!(quantity > 0.0))
            return;
        const QString code =
            code_of({json_string(stored, "evs_class"), json_string(stored, "evs_code"), code_});
        SubComponent record;
        // The parsed record is needed for the prices only, but a row that cannot be parsed is
        // dropped whole and the other rows carry on.
        try {
            record = _dict_to_subcomponent(stored);
        } catch (const std::exception&) {
            return;
        }
        const auto [material, labor] = prices(record);
        QString unit = json_string(stored, "unit").trimmed();
        if (unit.isEmpty())
            unit = unit_label(QStringLiteral("Linear"));
        const double shown = fin(_display_qty_for_unit(system_, quantity, unit, QStringLiteral("Linear")));
        const Json* bundle_value = top_or_parameter(stored, "bundle_name");
        const QString bundle_name = bundle_value ? json_to_qstring(*bundle_value).trimmed() : QString();
        const QString comment = QStringLiteral("Earthwork: ") + name_ +
                                QStringLiteral("; selected edge length ") +
                                _format_display_measure(system_, quantity, unit, QStringLiteral("Linear"));
        place({code, bundle_name, unit, shown, material, labor, top_or_parameter(stored, "bundle_parts"),
               clean_name(stored), comment, false});
    }

    static QString clean_name(const Json& stored)
    {
        const Json* name = find_member(stored, "name");
        return name ? json_to_qstring(*name).trimmed() : QString();
    }

    // Cut and fill of a road, asked for at most once per earthwork and shared by its formation
    // rows. Other kinds get zeros without a question to the service.
    const FormationVolumes& formation(const EarthworkMeasurement& ew)
    {
        if (!formation_) {
            // The value is created before the service is asked, so a missing answer is remembered
            // as zeros and not asked for again.
            formation_.emplace();
            if (road_) {
                // The thickness comes from all build-up rows of the road together, not just from
                // the row being worked on.
                const double thickness = _earthwork_build_up_thickness(ew.subcomponents);
                if (const auto v = ask(services_._earthwork_formation_volume(ew, thickness))) {
                    formation_->cut = fin(v->cut) * factor_;
                    formation_->fill = fin(v->fill) * factor_;
                }
            }
        }
        return *formation_;
    }

    // Works out one sub-component in a fixed order: the offset adjusts the context, the method
    // gives the quantity, the deduction reduces it, and only then are unit, price and comment
    // settled.
    void component_row(const EarthworkMeasurement& ew, const Json& stored, const MeasurementContext& base)
    {
        SubComponent record;
        try {
            record = _dict_to_subcomponent(stored);
        } catch (const std::exception&) {
            return;
        }
        const double offset = fin(record.parameter(QStringLiteral("offset")).value_or(0.0));
        double comp_area = area_;
        MeasurementContext ctx = base;
        // An offset widens or narrows the outline, so both area and quantity must be taken anew.
        // Pipes and cables ignore it.
        if (offset != 0.0 && !linear_) {
            const double depth = std::max(0.0, fin(ew.depth));
            const auto raw = ask(
                services_._earthwork_area_with_offset_m2(ew, offset, kind_ == QLatin1String("excavation")));
            std::optional<double> comp_qty;
            if (raw) {
                // An offset area of zero or less falls back on the plain area, which already
                // includes the factor.
                comp_area = fin(*raw) > 0.0 ? fin(*raw) * factor_ : area_;
                if (kind_ == QLatin1String("fill") || kind_ == QLatin1String("stripping")) {
                    // The factor is already in the area, so it is not applied again: a scaled area
                    // of 120 and a depth of 0.3 give 36.
                    comp_qty = comp_area * depth;
                } else if (kind_ == QLatin1String("excavation")) {
                    if (const auto gross =
                            ask(services_._earthwork_excavation_gross_volume(ew, depth, offset)))
                        comp_qty = fin(*gross) > 0.0 ? fin(*gross) * factor_ : quantity_;
                } else {
                    // Other kinds, roads among them, keep their quantity; only the area follows
                    // the offset.
                    comp_qty = quantity_;
                }
            }
            if (comp_qty) {
                ctx.wall_area = comp_area;
                ctx.volume = road_ ? 0.0 : *comp_qty;
                ctx.wall_area_gross = comp_area;
                ctx.wall_area_net = comp_area;
                ctx.parent_qty = *comp_qty;
                ctx.item_qty = *comp_qty;
            } else {
                // The offset area may have been found while the excavation volume was not. Going
                // back to the plain area keeps area and quantity on the same outline.
                comp_area = area_;
            }
        }
        const QString method = spaceless_lower(record.calculation_method);
        double quantity = 0.0;
        if (formation_excavation(method)) {
            quantity = formation(ew).cut;
        } else if (formation_fill(method)) {
            quantity = formation(ew).fill;
            const double thickness = fin(record.parameter(QStringLiteral("thickness")).value_or(0.0));
            // A fill row without a formation volume is estimated from its own thickness: an area
            // of 50 and a thickness of 0.2 give 10.
            if (!(quantity > 0.0) && thickness > 0.0 && comp_area > 0.0)
                quantity = comp_area * thickness;
        } else if (slope_backfill(method)) {
            quantity = fin(ew.slope_backfill_value) * factor_;
        } else {
            try {
                quantity = src_.calculator.compute(record, ctx);
            } catch (const std::exception&) {
                // A failed calculation counts as 0, so the row is dropped further down instead of
                // ending the whole collection.
                quantity = 0.0;
            }
        }
        quantity = fin(quantity);
        const QString footprint = record.footprint_mode.trimmed();
        const auto [parts, sum] = breakdown(ew, record, footprint);
        double deducted = 0.0;
        if (sum > 0.0) {
            // The deduction is capped at the quantity: with 100 available and 130 to deduct, 100
            // is deducted and 0 remains.
            deducted = std::min(quantity, sum);
            quantity = std::max(0.0, quantity - deducted);
        }
        // A row deducted down to nothing is kept, so that its comment can still explain the
        // deduction.
        if (!(quantity > 0.0) && !(deducted > 0.0))
            return;
        // The row's own class and code stand before the code of the earthwork in the candidate
        // list.
        const QString code = code_of({record.evs_class, record.evs_code, code_});
        const auto [material, labor] = prices(record);
        QString unit = record.unit.trimmed();
        if (unit.isEmpty())
            unit = ew.unit.trimmed();
        // The order of these unit rules matters. Volume methods override a stored unit here, and
        // the length methods of pipes and cables below must come last to replace a volume label
        // set by this line.
        if (unit.isEmpty() || volume_unit_method(method))
            unit = unit_label(QStringLiteral("Volume"));
        if (linear_ && one_of(method, {"length", "itemquantity", "item_quantity"}))
            unit = unit_label(QStringLiteral("Linear"));
        const QString vol = QStringLiteral("Volume");
        const double shown = fin(_display_qty_for_unit(system_, quantity, unit, vol));
        const double shown_deducted = fin(_display_qty_for_unit(system_, deducted, unit, vol));
        // An excavation row that deducts nothing itself carries the deduction stored on the
        // earthwork. It is for the comment only: with a quantity of 80 and 20 carried, the leaf
        // shows 80 and the comment a volume of 100.
        double carried = 0.0;
        std::map<QString, double> carried_parts;
        if (kind_ == QLatin1String("excavation") && deducted_ > 0.0 &&
            (method.isEmpty() || method == QLatin1String("volume")) && !(deducted > 0.0)) {
            carried = deducted_;
            carried_parts =
                breakdown(ew, volume_row(), QStringLiteral("deduct stripping + excavation")).first;
        }
        QString comment = QStringLiteral("Earthwork: ") + name_;
        if (slope_backfill(method)) {
            // Slope backfill replaces the whole comment, since its text is built from the
            // earthwork, name and factor by the notes.
            comment = src_.subs.notes()._earthwork_slope_backfill_comment(ew, name_, factor_);
        } else if (linear_) {
            comment += QStringLiteral("; length ") + format_length(length_, system_);
        } else if (road_) {
            comment += QStringLiteral("; area ") + format_area(comp_area, system_);
        } else {
            // The volume is given before deduction. At most one of the deducted and carried
            // amounts is above 0, so nothing is added twice.
            comment += QStringLiteral("; area ") + format_area(comp_area, system_) +
                       QStringLiteral("; volume ") +
                       _format_display_measure(system_, quantity + deducted + carried, unit, vol);
        }
        if (offset != 0.0 && !linear_)
            comment += QStringLiteral("; offset ") + format_length(offset, system_);
        if (deducted > 0.0) {
            comment += QStringLiteral("; deducted ") + two(shown_deducted) + QLatin1Char(' ') + unit +
                       QStringLiteral(" (") +
                       (footprint.isEmpty() ? QStringLiteral("deduction") : footprint) + QLatin1Char(')') +
                       bracketed(parts, unit, deducted);
        } else if (carried > 0.0) {
            comment += QStringLiteral("; deducted ") +
                       two(_display_qty_for_unit(system_, carried, unit, vol)) + QLatin1Char(' ') + unit +
                       QStringLiteral(" (net excavation)") + bracketed(carried_parts, unit, carried);
        }
        const QString bundle_name = json_string(stored, "bundle_name").trimmed();
        // The last value puts the comment on the bundle as well when something was deducted or
        // carried, because a bundle otherwise shows just the name of the earthwork.
        place({code, bundle_name, unit, shown, material, labor, find_member(stored, "bundle_parts"),
               record.name.trimmed(), comment, deducted > 0.0 || carried > 0.0});
    }

    // A priced row of an earthwork: a part of its bundle when it names one, else a leaf of its own.
    struct PricedRow
    {
        // Both callers fill this struct by position, so the order of the fields must not change
        // without changing them too.
        QString code;
        QString bundle_name;
        QString unit;
        // In the displayed unit, which is what the unit prices below are multiplied by.
        double shown = 0.0;
        double material = 0.0;
        double labor = 0.0;
        // May be null; otherwise it refers to the stored row and is read only during place().
        const Json* bundle_parts = nullptr;
        QString name;
        QString comment;
        // Whether the row's note belongs on its bundle too (it deducted something).
        bool note_on_bundle = false;
    };

    // The common end of edge and component rows: adds the row to its bundle, or emits it as a leaf
    // right away.
    void place(const PricedRow& row)
    {
        if (!row.bundle_name.isEmpty()) {
            EarthBundle& bundle = bundle_for(row.code, row.bundle_name, row.unit);
            bundle.quantity += row.shown;
            // Costs are summed per row, not taken from a total quantity, so mixed prices stay
            // right: 10 at 5 and 4 at 20 give 130.
            bundle.material += row.shown * row.material;
            bundle.labor += row.shown * row.labor;
            add_parts(bundle, _clean_budget_parts(row.bundle_parts ? *row.bundle_parts : Json(), row.name));
            if (row.note_on_bundle)
                bundle.comment = _join_comment_parts({bundle.comment, row.comment});
            return;
        }
        BudgetLeaf leaf;
        leaf.evs_code = row.code;
        leaf.class_code = row.code;
        // A nameless row takes the name of the earthwork.
        leaf.name = row.name.isEmpty() ? name_ : row.name;
        leaf.unit = row.unit;
        leaf.display_value = row.shown;
        leaf.material_cost = row.shown * row.material;
        leaf.labor_cost = row.shown * row.labor;
        leaf.material_unit = row.material;
        leaf.labor_unit = row.labor;
        leaf.comment = row.comment;
        out_.leaves.push_back(std::move(leaf));
    }

    const BudgetLeafSources& src_;
    const BudgetLeafScope& scope_;
    BudgetLeafCollection& out_;
    const EarthworkServices& services_;
    const QuantityEngine& engine_;
    const QString system_;
    // Share in scope times page factor of the current earthwork.
    double factor_ = 1.0;
    bool linear_ = false;
    bool road_ = false;
    QString kind_;
    QString group_type_;
    double quantity_ = 0.0;
    // The stored deduction, already multiplied by the factor.
    double deducted_ = 0.0;
    QString name_;
    QString code_;
    // Area and length include the factor for an earthwork with points.
    double area_ = 0.0;
    double length_ = 0.0;
    // Empty means not asked yet; zeros can also mean that the service had no answer.
    std::optional<FormationVolumes> formation_;
    std::vector<EarthBundle> bundles_;
    // Positions in the bundle list. They stay valid because bundles are only appended until both
    // are cleared together.
    QHash<QString, std::size_t> bundle_index_;
};

} // namespace

// Adds up the thickness of the rows calculated as area times thickness. Rows of other methods and
// non-numeric values are left out, and negative values count as 0: 0.2, 0.3 and -0.1 give 0.5.
double _earthwork_build_up_thickness(const std::vector<Json>& components)
{
    double total = 0.0;
    for (const Json& row : components) {
        if (!row.is_object())
            continue;
        const QString method = spaceless_lower(json_string(row, "calculation_method"));
        if (method != QLatin1String("area*thickness"))
            continue;
        const Json* params = find_member(row, "parameters");
        const Json* thickness = params && params->is_object() ? find_member(*params, "thickness") : nullptr;
        if (thickness && thickness->is_number())
            total += std::max(0.0, fin(thickness->get<double>()));
    }
    return total;
}

// Spends the limit on the kinds in a fixed order. With stripping 30, excavation 50 and a limit of
// 60, the texts show 30 and 30, and fill is no longer reached. A limit of 0 or less means no cap.
QStringList _earthwork_deduction_comment_parts(const std::map<QString, double>& breakdown,
                                               const QString& unit, double limit, const QString& unit_system)
{
    QStringList parts;
    double left = fin(limit);
    // Only these three kinds are written; any other key in the breakdown is left out of the text.
    for (const char* kind : {"stripping", "excavation", "fill"}) {
        const auto it = breakdown.find(QString::fromLatin1(kind));
        if (it == breakdown.end() || !(fin(it->second) > 0.0))
            continue;
        double amount = fin(it->second);
        if (limit > 0.0) {
            if (!(left > 0.0))
                break;
            amount = std::min(amount, left);
            left -= amount;
        }
        // Conversion to the shown unit comes last, so the limit and the amounts are compared in
        // the same unit.
        parts << QStringLiteral("%1 %2 %3")
                     .arg(QString::fromLatin1(kind),
                          two(_display_qty_for_unit(unit_system, amount, unit, QStringLiteral("Volume"))),
                          unit);
    }
    return parts;
}

// Appends to the collection and leaves the leaves already in it as they are.
void collect_earthwork_leaves(const BudgetLeafSources& sources, const BudgetLeafScope& scope,
                              BudgetLeafCollection& out)
{
    EarthworkCollector(sources, scope, out).run();
}

// Gives the notice once for the whole collection, however many values were missing.
std::optional<QString> earthwork_fallback_notice(const BudgetLeafCollection& collection)
{
    if (!collection.earthwork_values_missing)
        return std::nullopt;
    return QStringLiteral("Earthwork quantities from the level model are not available: stored values used.");
}

} // namespace kelvoran
