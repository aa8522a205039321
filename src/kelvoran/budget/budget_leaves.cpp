/*
 * Builds the priced budget leaves of a take-off from the project's items, measurements and
 * sub-component rows. A LeafCollector groups the measurements in scope by item and then makes
 * leaves in three passes: items without sub-components, sub-component rows outside bundles, and
 * bundles. The second pass also gathers what the third one needs, and it may spread the
 * measurements over threads, so row data is read beforehand and partial results are joined in
 * measurement order. Stored overrides replace codes, quantities and unit prices on the way. The
 * summary function runs the same collection, hands the leaves to the row builder and then marks
 * the rows that have no code.
 */
#include "kelvoran/budget/budget_leaves.h"

#include "kelvoran/base/parallel_for.h"
#include "kelvoran/budget/budget_notes.h"
#include "kelvoran/budget/budget_price_match.h"
#include "kelvoran/budget/budget_stores.h"
#include "kelvoran/budget/budget_values.h"
#include "kelvoran/budget/phase_quantities.h"
#include "kelvoran/codes/unit_labels.h"
#include "kelvoran/codes/units.h"
#include "kelvoran/openings/opening_geometry.h"
#include "kelvoran/project/budget_section.h"
#include "kelvoran/project/project_state.h"
#include "kelvoran/quantities/live_estimate.h"
#include "kelvoran/quantities/quantity_cache.h"
#include "kelvoran/quantities/quantity_engine.h"
#include "kelvoran/quantities/sub_component.h"
#include "kelvoran/quantities/wall_layers.h"

#include <QHash>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace kelvoran {

using budget_values::fin;

namespace {

const QString kCount = QStringLiteral("Count");
const QString kCutout = QStringLiteral("Cutout");
const QString kFacade = QStringLiteral("Facade");
const QString kWall = QStringLiteral("Wall");
const QString kLinear = QStringLiteral("Linear");

// Later candidate codes count only while the earlier ones are empty.
QString first_candidate(const QStringList& candidates)
{
    // A candidate of blanks alone counts as empty, and the one chosen is returned trimmed.
    for (const QString& candidate : candidates) {
        const QString code = candidate.trimmed();
        if (!code.isEmpty())
            return code;
    }
    return {};
}

// What the leaves read of an item's override.
struct ItemOverride
{
    QString code;
    // None leaves the computed figure in place. A unit price of 0 is still a typed price and
    // replaces the computed one, whereas plain_leaf takes a quantity of 0 as not typed.
    std::optional<double> quantity;
    std::optional<double> material_unit;
    std::optional<double> labor_unit;
    QString comment;
    // The description and unit key of the row its prices were typed on (its `_key_norm`); none for
    // an override that names no row, whose prices stand for every row of the item.
    std::optional<std::pair<QString, QString>> typed_on;

    // Whether its unit prices are a row's of that description and unit, the unit as the row shows
    // it in the project's system (the price may have been typed before a switch of the units).
    bool prices_row(const QString& name, const QString& unit, const QString& unit_system) const
    {
        if (!typed_on)
            return true;
        if (typed_on->first != name.trimmed().toLower())
            return false;
        const QString shown = _norm_budget_unit(unit);
        // The typed unit is compared as stored first and then relabelled for the project's system.
        // The relabelled text is normalised again so that both sides are compared in the same
        // form.
        return typed_on->second == shown ||
               _norm_budget_unit(unit_label_for_system(typed_on->second, unit_system)) == shown;
    }
};

std::optional<ItemOverride> item_override(const BudgetSection& budget, int item_index)
{
    // An item without an entry, or with one that is no Json object, has no override. Past that
    // point each field is read by itself, so a missing or mistyped field stays empty without
    // losing the others.
    const auto it = budget._budget_overrides.find(item_index);
    if (it == budget._budget_overrides.end() || !it->second.is_object())
        return std::nullopt;
    const Json& data = it->second;
    ItemOverride o;
    if (const Json* code = override_cell(data, BUDGET_CODE_COL); code != nullptr && code->is_string())
        o.code = json_to_qstring(*code).trimmed();
    o.quantity = stored_override_number(override_cell(data, BUDGET_QUANTITY_COL));
    // The named member wins over the cell of the numbered column. The cell is consulted only when
    // the member is absent, not when the member holds something that reads as no number.
    const Json* material = find_member(data, "material_unit");
    o.material_unit =
        stored_override_number(material ? material : override_cell(data, BUDGET_MATERIAL_UNIT_COL));
    const Json* labor = find_member(data, "labor_unit");
    o.labor_unit = stored_override_number(labor ? labor : override_cell(data, BUDGET_LABOR_UNIT_COL));
    if (const Json* comment = find_member(data, "comment"); comment != nullptr && comment->is_string())
        o.comment = json_to_qstring(*comment).trimmed();
    // The key is used only as an array of three whose second and third elements are strings, the
    // description and the unit. With any other shape typed_on stays empty, and the prices then
    // stand for every row of the item.
    if (const Json* key = find_member(data, "_key_norm"); key != nullptr && key->is_array() &&
                                                          key->size() == 3 && (*key)[1].is_string() &&
                                                          (*key)[2].is_string())
        o.typed_on.emplace(json_to_qstring((*key)[1]).trimmed().toLower(),
                           _norm_budget_unit(json_to_qstring((*key)[2])));
    return o;
}

std::optional<double> finite_or_none(const std::optional<double>& value)
{
    // A unit price that is infinite or not a number is dropped to none instead of being replaced
    // by a figure, so a leaf does not show a price that was never worked out.
    return value && std::isfinite(*value) ? value : std::nullopt;
}

void make_finite(BudgetLeaf& leaf)
{
    leaf.display_value = fin(leaf.display_value);
    leaf.material_cost = fin(leaf.material_cost);
    leaf.labor_cost = fin(leaf.labor_cost);
    leaf.material_unit = finite_or_none(leaf.material_unit);
    leaf.labor_unit = finite_or_none(leaf.labor_unit);
}

bool is_percent_method(const QString& method)
{
    // The comparison is exact, so the method has to arrive in lower case and without spaces.
    return method == QLatin1String("layerpercent") || method == QLatin1String("layerpercentage") ||
           method == QLatin1String("sublayerpercent") || method == QLatin1String("percentofsublayer") ||
           method == QLatin1String("sublayerpercentage");
}

QString method_key(const Json& stored)
{
    // The calc member is read only when calculation_method is blank. Spaces are removed inside the
    // text as well as around it, so "Opening Jamb" becomes "openingjamb" and matches the names
    // compared against.
    QString method = json_string(stored, "calculation_method");
    if (method.trimmed().isEmpty())
        method = json_string(stored, "calc");
    method.remove(QLatin1Char(' '));
    return method.trimmed().toLower();
}

// The role an opening sub-component plays, its method overriding the stored role.
QString opening_role(const Json& stored)
{
    const QString role = json_string(stored, "role").trimmed().toLower();
    const QString m = method_key(stored);
    const auto any = [&](std::initializer_list<const char*> names) {
        return std::any_of(names.begin(), names.end(), [&](const char* n) { return m == QLatin1String(n); });
    };
    // These methods say that the row belongs to the reveal but not whether it is finish or
    // construction, so a stored reveal_finish is kept and everything else counts as construction.
    if (any({"openingjamb", "openingpale", "openingjambs", "openingpaled", "openingreveal",
             "openingreveals"}))
        return role == QLatin1String("reveal_finish") ? role : QStringLiteral("reveal_construction");
    if (any({"sill", "windowsill", "openingsill", "openingstool"}))
        return QStringLiteral("sill");
    if (any({"lintel", "openinglintel"}))
        return QStringLiteral("lintel");
    if (any({"flashing", "openingflashing"}))
        return QStringLiteral("flashing");
    if (any({"pane", "openingpane", "openingframe", "openingperimeter"}))
        return QStringLiteral("pane");
    if (any({"stain", "openingstain"}))
        return QStringLiteral("stain");
    if (any({"leaf", "doorleaf", "openingleaf", "openingcount"}))
        return QStringLiteral("leaf");
    // A method outside these lists decides nothing, and the stored role stands, trimmed and in
    // lower case, possibly empty.
    return role;
}

// The sub-components of one item, read once per collection.
// What a sub-component row gives every measurement of its item alike: codes, prices, names and
// units, read on its first use.
struct RowInfo
{
    bool ready = false;
    QString code;
    QString evs_code;
    QString name;
    QString bundle_name;
    // The three units differ in when the item's unit replaces the row's own. All take it when the
    // row has none. part_unit also takes it for a row that carries the item's main quantity, and
    // leaf_unit takes it for that case and for a Linear item's rows whose method is empty or
    // "area".
    QString leaf_unit;
    QString part_unit;
    QString note_unit;
    double material_unit = 0.0;
    double labor_unit = 0.0;
};

// The three vectors run parallel to the item's subcomponents. A row that could not be read keeps
// its place with an empty record and a null reference, so one index fits all of them; needs_height
// is set as soon as one readable row asks for the base height.
struct ItemRows
{
    std::vector<std::optional<SubComponent>> records;
    std::vector<RowInfo> info;
    std::vector<std::unique_ptr<SublayerRef>> refs;
    bool needs_height = false;
};

// Sums of one bundle over all its measurements. parent_qty grows once per measurement, by what its
// first row in the bundle brings, while material and labor grow with every row.
struct Bundle
{
    QString evs_code;
    QString class_code;
    QString name;
    QString unit;
    int item_index = 0;
    double parent_qty = 0.0;
    double material = 0.0;
    double labor = 0.0;
    QStringList parts;
    std::vector<BundlePartQuantity> part_quantities;
    QStringList notes;
};

// Holds references to the sources and the scope, so both must outlive it. run() sizes the per-item
// vectors that the other methods index without a check and therefore has to come first; a second
// run on the same object would add to the bundles of the first.
class LeafCollector
{
public:
    LeafCollector(const BudgetLeafSources& sources, const BudgetLeafScope& scope)
        : src_(sources)
        , scope_(scope)
        , state_(sources.state)
        , engine_(sources.subs.engine())
        , notes_(sources.subs.notes())
        , system_(state_.unit_system)
        , no_shares_()
    {
    }

    void run(BudgetLeafCollection& out)
    {
        const std::size_t n = state_.items.size();
        rows_.resize(n);
        plain_.resize(n);
        by_item_.resize(n);
        for (std::size_t i = 0; i < state_.measurements.size(); ++i) {
            const Measurement& m = state_.measurements[i];
            // Measurements outside the scope or with an item index out of range are left out here,
            // so by_item_ holds only positions that can be used without another check.
            if (m.item_idx >= 0 && static_cast<std::size_t>(m.item_idx) < n && in_scope(m))
                by_item_[static_cast<std::size_t>(m.item_idx)].push_back(i);
        }
        // About one leaf per row of each measurement in scope: a large take-off grows the list
        // once instead of moving its leaves again and again.
        std::size_t expected = scope_.totals_by_item.size();
        for (std::size_t i = 0; i < n; ++i)
            expected += by_item_[i].size() * state_.items[i].subcomponents.size();
        out.leaves.reserve(out.leaves.size() + expected);
        // The order is needed: sublayer_leaves fills the bundles that bundle_leaves turns into
        // leaves. It also sets the order of the result, which is plain items, then single rows,
        // then bundles.
        item_leaves(out.leaves);
        sublayer_leaves(out.leaves);
        bundle_leaves(out.leaves);
        for (BudgetLeaf& leaf : out.leaves)
            make_finite(leaf);
    }

private:
    bool in_scope(const Measurement& m) const
    {
        // A null filter lets every measurement through, while an empty one lets none through.
        return scope_.measurement_filter == nullptr || scope_.measurement_filter->count(m.id) > 0;
    }
    // Having a ratio map makes it a phase, even when the map is empty.
    bool phase_mode() const { return scope_.measurement_ratios != nullptr; }

    // The share of a measurement as stored; one that is no finite number cannot be read and counts
    // as the whole measurement.
    double share_of(const Measurement& m) const
    {
        if (scope_.measurement_ratios == nullptr)
            return 1.0;
        // A measurement that the map does not name counts in full, so leaving one out of the
        // ratios does not remove it from the build; the filter does that.
        const auto it = scope_.measurement_ratios->find(m.id);
        if (it == scope_.measurement_ratios->end())
            return 1.0;
        return std::isfinite(it->second) ? it->second : 1.0;
    }
    // For the wall and facade calculations, which get a share between 0 and 1. The factor of other
    // rows keeps the stored share: 1.2 becomes 1 here but stays 1.2 there.
    static double clamped(double share) { return std::clamp(share, 0.0, 1.0); }

    QString class_code(const QStringList& candidates)
    {
        const QString first = first_candidate(candidates);
        if (first.isEmpty())
            return {};
        // Caching by the first non-empty candidate is enough, because the lookup is given that one
        // alone. The cache has no lock of its own: during the threaded pass it is reached only
        // through shared_row_info, which holds info_mutex_.
        const auto known = class_codes_.constFind(first);
        if (known != class_codes_.constEnd())
            return *known;
        const QString code = _budget_class_code(src_.codes, state_.classification, {first});
        class_codes_.insert(first, code);
        return code;
    }

    const ItemRows& rows_of(int item_index)
    {
        std::unique_ptr<ItemRows>& slot = rows_[static_cast<std::size_t>(item_index)];
        if (slot)
            return *slot;
        slot = std::make_unique<ItemRows>();
        const Item& item = state_.items[static_cast<std::size_t>(item_index)];
        slot->records.reserve(item.subcomponents.size());
        slot->info.resize(item.subcomponents.size());
        for (const Json& stored : item.subcomponents) {
            std::optional<SubComponent> record;
            if (stored.is_object()) {
                try {
                    record = _dict_to_subcomponent(stored);
                } catch (const std::exception&) {
                    // A row that cannot be converted does not stop the build; it is kept as an
                    // empty record so that the positions of the following rows do not shift.
                    record.reset();
                }
            }
            slot->records.push_back(std::move(record));
        }
        // The references are made in a second loop, from the elements of a records vector that is
        // already complete and no longer grows.
        for (std::size_t r = 0; r < item.subcomponents.size(); ++r) {
            if (!slot->records[r]) {
                slot->refs.push_back(nullptr);
                continue;
            }
            slot->refs.push_back(std::make_unique<SublayerRef>(item.subcomponents[r], *slot->records[r]));
            slot->needs_height = slot->needs_height || slot->refs.back()->needs_base_height();
        }
        return *slot;
    }

    const std::optional<ItemOverride>& override_of(int item_index)
    {
        // Items without an override are remembered as well, so each item's data is read once. The
        // returned reference stays valid when more items are added, since an unordered_map does
        // not move its elements.
        const auto it = overrides_.find(item_index);
        if (it != overrides_.end())
            return it->second;
        return overrides_.emplace(item_index, item_override(state_, item_index)).first->second;
    }

    // Algorithm of the plain leaf: the item's total, price and override.
    const BudgetLeaf& plain_leaf(int idx, double given_total)
    {
        // The first call fixes the leaf, and a total given later is ignored. bundle_leaves can
        // therefore pass 0: it reads only the codes and the unit, and item_leaves makes no plain
        // leaf for an item that has sub-components.
        std::optional<BudgetLeaf>& slot = plain_[static_cast<std::size_t>(idx)];
        if (slot)
            return *slot;
        const Item& item = state_.items[static_cast<std::size_t>(idx)];
        double total = fin(given_total);
        // For Facade and Count items the given total is replaced by one worked out anew from the
        // measurements in scope, with their shares. A Facade item without measurements in scope
        // thus comes to 0, whatever total was passed in.
        if (item.typ == kFacade) {
            total = 0.0;
            for (const std::size_t at : by_item_[static_cast<std::size_t>(idx)]) {
                const Measurement& m = state_.measurements[at];
                total += fin(src_.subs._facade_qty_for_mode(m, item, clamped(share_of(m)),
                                                            engine_._measurement_typical_factor(m),
                                                            scope_.measurement_ratios));
            }
        } else if (item.typ == kCount) {
            total = _item_measurement_count_qty(engine_, idx, scope_.measurement_filter,
                                                scope_.measurement_ratios);
        }
        // The same unit type drives the conversion of the quantity and of the price below, so a
        // change here reaches both sides of the cost.
        const QString type = _unit_type_from_label(item.unit, item.typ);
        BudgetLeaf leaf;
        leaf.source_idx = idx;
        leaf.unit = unit_label_for_system(item.unit, system_);
        leaf.name = item.name.trimmed();
        double quantity = fin(convert_value_for_display(type, total, system_));
        const double price = fin(price_to_display(fin(item.unit_price), type, system_));
        double material = quantity * price;
        double labor = 0.0;
        QString override_comment;
        QString override_code;
        if (const std::optional<ItemOverride>& o = override_of(idx)) {
            // A typed quantity of 0 counts as not typed. With a computed quantity of 12, a typed
            // one of 20 and a typed material price of 3, the cost is 3 * 20 = 60, because the
            // quantity is settled before the costs are worked out.
            if (!scope_.ignore_override_qty && o->quantity && *o->quantity != 0.0)
                quantity = *o->quantity;
            // The cost follows the quantity of this build, in every scope: a total kept from when
            // the price was typed would outlive a grown take-off and charge a phase for the whole
            // item.
            material = (o->material_unit ? *o->material_unit : price) * quantity;
            if (o->labor_unit)
                labor = *o->labor_unit * quantity;
            const auto unit_price = [&](const std::optional<double>& typed,
                                        double cost) -> std::optional<double> {
                if (typed)
                    return typed;
                // Without a typed price the unit price is worked back from the cost, for instance
                // 40 / 8 = 5. A quantity of 0 gives none, which avoids the division.
                if (quantity == 0.0)
                    return std::nullopt;
                return cost / quantity;
            };
            leaf.material_unit = unit_price(o->material_unit, material);
            leaf.labor_unit = unit_price(o->labor_unit, labor);
            override_comment = o->comment;
            override_code = o->code;
        }
        leaf.display_value = quantity;
        leaf.material_cost = material;
        leaf.labor_cost = labor;
        const MeasurementRatios& shares = scope_.measurement_ratios ? *scope_.measurement_ratios : no_shares_;
        leaf.comment = _join_comment_parts(
            {override_comment,
             notes_._item_deduction_comment(item, idx, item.unit, scope_.measurement_filter, shares)});
        // A typed code replaces both the class code and the item code of the leaf. Otherwise the
        // first non-empty of the four item codes decides the class, so their order here is their
        // rank.
        leaf.class_code =
            override_code.isEmpty()
                ? class_code({item.evs_class, item.evs_secondary, item.evs_primary, item.evs_code})
                : override_code;
        leaf.evs_code = override_code.isEmpty() ? item.evs_code : override_code;
        slot = std::move(leaf);
        return *slot;
    }

    void item_leaves(std::vector<BudgetLeaf>& out)
    {
        for (const auto& [idx, total] : scope_.totals_by_item) {
            if (idx < 0 || static_cast<std::size_t>(idx) >= state_.items.size())
                continue;
            const Item& item = state_.items[static_cast<std::size_t>(idx)];
            if (item.tool_kind.trimmed().toLower() == QLatin1String("reference_area"))
                continue;
            // Opening items are not skipped: one without sub-components has nothing but its plain
            // leaf, and the project budget would otherwise leave its doors out.
            // An item with sub-components is budgeted through them; its plain leaf is made only when
            // a bundle asks for its codes.
            if (!item.subcomponents.empty())
                continue;
            const BudgetLeaf& leaf = plain_leaf(idx, total);
            // A Cutout item gets its own leaf only when there are ratios to apply. Unlike
            // phase_mode(), an empty map does not count here.
            const bool cutout_in_phase =
                scope_.measurement_ratios != nullptr && !scope_.measurement_ratios->empty();
            if (item.typ != kCutout || cutout_in_phase)
                out.push_back(leaf);
        }
    }

    const RowInfo& row_info(int idx, std::size_t r, const SublayerRef& ref)
    {
        // Fills the row's entry on the first call and returns it as it is later on. rows_of must
        // have made the item's slot before. The entry, the override cache and the class code cache
        // are written without a lock, so the caller has to be the only thread at work or hold
        // info_mutex_.
        ItemRows& rows = *rows_[static_cast<std::size_t>(idx)];
        RowInfo& info = rows.info[r];
        if (info.ready)
            return info;
        info.ready = true;
        const Item& item = state_.items[static_cast<std::size_t>(idx)];
        const SubComponent& record = ref.record;
        const std::optional<ItemOverride>& o = override_of(idx);
        // The item's override code and unit prices stand for all of its rows.
        info.code = o && !o->code.isEmpty()
                        ? o->code
                        : class_code({record.evs_class, record.evs_code, item.evs_class, item.evs_secondary,
                                      item.evs_primary, item.evs_code});
        info.name = record.name.trimmed();
        // A row with an empty name takes the item's name, whereas a name made of blanks alone is
        // kept as stored.
        if (record.name.isEmpty())
            info.name = item.name.trimmed();
        else if (info.name.isEmpty())
            info.name = record.name;
        info.evs_code = !record.evs_code.isEmpty() ? record.evs_code : item.evs_code;
        info.bundle_name = json_string(ref.stored, "bundle_name").trimmed();
        const QString method = record.calculation_method.trimmed().toLower();
        const bool item_unit = ref.main_item_quantity ||
                               (item.typ == kLinear && (method.isEmpty() || method == QLatin1String("area")));
        // A row's quantity is shown in the project's system, and so is its unit, whichever system
        // the row's label was written in.
        info.leaf_unit =
            unit_label_for_system(item_unit || record.unit.isEmpty() ? item.unit : record.unit, system_);
        info.part_unit = unit_label_for_system(
            ref.main_item_quantity || record.unit.isEmpty() ? item.unit : record.unit, system_);
        info.note_unit = unit_label_for_system(record.unit.isEmpty() ? item.unit : record.unit, system_);
        // A price typed on one of the item's rows is that row's; its siblings keep the book's.
        auto [material_unit, labor_unit] =
            src_.price_for ? src_.price_for(record) : std::pair<double, double>{0.0, 0.0};
        // The row is matched by the name and unit it is shown with, so both must be settled before
        // this point. The two prices are replaced separately: an override with a labor price alone
        // leaves the book's material price in place.
        if (o && o->prices_row(info.name, info.leaf_unit, system_)) {
            if (o->material_unit)
                material_unit = *o->material_unit;
            if (o->labor_unit)
                labor_unit = *o->labor_unit;
        }
        info.material_unit = fin(material_unit);
        info.labor_unit = fin(labor_unit);
        return info;
    }

    // A measurement whose sub-component rows the build works out, with its share and page factor.
    struct MeasurementWork
    {
        // The position in the project's measurements, not in the list of work.
        std::size_t at = 0;
        double share = 1.0;
        double page = 1.0;
    };

    // What one row of a measurement adds to its bundle. The additions are made once every part is
    // done, in the measurements' order, so that sums, lists and notes come out as one pass makes them.
    struct BundleShare
    {
        std::size_t at = 0;
        int idx = 0;
        QString code;
        QString bundle_name;
        QString evs_code;
        QString name;
        QString part_unit;
        double part_qty = 0.0;
        double material_unit = 0.0;
        double labor_unit = 0.0;
        // Given by the first of the measurement's rows in the bundle.
        std::optional<RowQuantity> parent;
        QStringList parts;
        QString note;
    };

    // Written by the one thread that took the part, so it needs no lock.
    struct PartOutput
    {
        std::vector<BudgetLeaf> leaves;
        std::vector<BundleShare> bundles;
    };

    // Borrowed references, either to the caller's own engine or to the members of an OwnEngine,
    // which has to live as long as the part runs.
    struct PartEngine
    {
        const QuantityEngine& engine;
        const BudgetNotes& notes;
        const SubcomponentQuantities& subs;
    };

    // The engine of a part on another thread: each engine keeps what it worked out, so a thread
    // has its own over a copy of the caches as they stand.
    struct OwnEngine
    {
        // Members are constructed in the order declared, and each one is built on those above it:
        // the engine on the cache, the phases on the engine, the notes on the phases, and subs on
        // the notes and the calculator. Moving one up would hand out an object that does not exist
        // yet.
        QuantityCache cache;
        QuantityEngine engine;
        PhaseQuantities phases;
        BudgetNotes notes;
        QuantityCalculator calculator;
        SubcomponentQuantities subs;

        OwnEngine(const ProjectState& state, const QuantityCache& shared, const EarthworkServices& earthworks)
            : cache(shared)
            , engine(state, cache)
            , phases(engine)
            , notes(phases, earthworks)
            , subs(notes, calculator)
        {
        }
        PartEngine part() const { return {engine, notes, subs}; }
    };

    // Measurements per part, and the fewest that are worth spreading over threads.
    static constexpr std::size_t kPart = 128;
    static constexpr std::size_t kSpreadFrom = 1000;

    std::vector<MeasurementWork> sublayer_work()
    {
        std::vector<MeasurementWork> work;
        std::vector<char> count_done(state_.items.size(), 0);
        for (std::size_t at = 0; at < state_.measurements.size(); ++at) {
            const Measurement& m = state_.measurements[at];
            if (!in_scope(m) || m.item_idx < 0 || static_cast<std::size_t>(m.item_idx) >= state_.items.size())
                continue;
            const auto idx = static_cast<std::size_t>(m.item_idx);
            const Item& item = state_.items[idx];
            // A plain count is worked out once over all its markers, so one measurement stands for
            // the whole item. Openings are left out of this rule because each has sizes of its
            // own.
            const bool plain_count = item.typ == kCount && m.opening_kind.isEmpty();
            if (plain_count && count_done[idx])
                continue;
            const double share = share_of(m);
            const double page = engine_._measurement_typical_factor(m);
            // Written as "not greater than 0" so that a factor that is not a number is skipped
            // too, which a test for "0 or less" would let through.
            if (!(share * page > 0.0) || item.typ == kCutout || item.subcomponents.empty())
                continue;
            // Set only after the checks above, so that a marker with no share does not use up the
            // item's turn: with shares 0 and 1 on two markers, the second one carries the
            // computation.
            if (plain_count)
                count_done[idx] = 1;
            work.push_back({at, share, page});
        }
        return work;
    }

    // Every row of the items at work read before the parts start, so that they only read them.
    void prepare_rows(const std::vector<MeasurementWork>& work)
    {
        std::vector<char> done(state_.items.size(), 0);
        for (const MeasurementWork& w : work) {
            const int idx = state_.measurements[w.at].item_idx;
            if (done[static_cast<std::size_t>(idx)])
                continue;
            done[static_cast<std::size_t>(idx)] = 1;
            const ItemRows& rows = rows_of(idx);
            for (std::size_t r = 0; r < rows.refs.size(); ++r) {
                if (const SublayerRef* ref = rows.refs[r].get()) {
                    // The result is not used here. The call is made so that this step is done
                    // while a single thread is running, before the parts read the row.
                    ref->without_footprint();
                    row_info(idx, r, *ref);
                }
            }
        }
    }

    // A row the item could not read may still be read with an opening's sizes; its codes and
    // prices are then made by the first part that needs them.
    const RowInfo& shared_row_info(int idx, std::size_t r, const SublayerRef& ref)
    {
        const ItemRows& rows = *rows_[static_cast<std::size_t>(idx)];
        // Rows with a reference were completed by prepare_rows and are not written during the
        // parts, so they can be read without the lock. The others are filled under it by whichever
        // thread comes first, and the rest find them ready.
        if (rows.refs[r])
            return rows.info[r];
        const std::lock_guard lock(info_mutex_);
        return row_info(idx, r, ref);
    }

    void sublayer_leaves(std::vector<BudgetLeaf>& out)
    {
        const std::vector<MeasurementWork> work = sublayer_work();
        prepare_rows(work);
        // Rounded up so that the remainder gets a part of its own: 300 measurements give (300 +
        // 127) / 128 = 3 parts, of 128, 128 and 44.
        const std::size_t parts = (work.size() + kPart - 1) / kPart;
        std::vector<PartOutput> outputs(parts);
        std::atomic<std::size_t> next{0};
        const auto run_parts = [&](const PartEngine& engine) {
            std::vector<ComputedSublayerRow> computed;
            std::vector<QString> counted;
            // The atomic counter hands each part to exactly one thread. Results go to the slot of
            // the part, not of the thread, so their order does not depend on which thread was
            // faster.
            for (std::size_t part = next++; part < parts; part = next++) {
                const std::size_t end = std::min(work.size(), (part + 1) * kPart);
                for (std::size_t i = part * kPart; i < end; ++i)
                    measurement_rows(work[i], engine, outputs[part], computed, counted);
            }
        };
        const PartEngine shared{engine_, notes_, src_.subs};
        // Each thread copies the caches of the whole take-off: a scope of a small share of it (a
        // phase) is done sooner on one.
        const bool spread = work.size() >= kSpreadFrom && work.size() * 4 >= state_.measurements.size();
        // With 1200 measurements at work, a take-off of 4000 is spread because 4800 is at least
        // 4000, while one of 5000 stays on the calling thread. There are never more threads than
        // parts.
        const std::size_t threads = spread ? std::min(parts, parallel_threads()) : 1;
        if (threads < 2) {
            run_parts(shared);
        } else {
            // The copies start from one taken before any part runs: the caller's engine fills its
            // caches as it goes.
            const QuantityCache snapshot = engine_.cache();
            const std::thread::id caller = std::this_thread::get_id();
            parallel_for(
                threads,
                [&](std::size_t) {
                    // The calling thread works with the shared engine, so what it computes stays
                    // in the caller's caches; no other thread may touch that engine meanwhile.
                    if (std::this_thread::get_id() == caller) {
                        run_parts(shared);
                    } else if (next.load() < parts) {
                        // Copying the caches is skipped once every part has been handed out. If
                        // the last part is taken while the copy is being made, run_parts finds
                        // nothing left and returns.
                        const OwnEngine own(state_, snapshot, src_.earthworks);
                        run_parts(own.part());
                    }
                },
                threads);
        }
        // Joined on one thread and in part order, which is the order of the measurements. Adding
        // to the bundles directly from the threads would let the order of the additions, and with
        // it rounding and the list of notes, change from run to run.
        for (PartOutput& part : outputs) {
            out.insert(out.end(), std::make_move_iterator(part.leaves.begin()),
                       std::make_move_iterator(part.leaves.end()));
            for (const BundleShare& share : part.bundles)
                add_to_bundle(share);
        }
    }

    void measurement_rows(const MeasurementWork& w, const PartEngine& p, PartOutput& o,
                          std::vector<ComputedSublayerRow>& computed, std::vector<QString>& counted)
    {
        // Works through the measurement's rows in their stored order, because percent rows take
        // their quantity from the rows already listed in computed. A row without a bundle name
        // becomes a leaf, one with a name becomes a share for add_to_bundle. The two buffers
        // belong to the caller and are reused, so they are cleared here for every measurement.
        const std::size_t at = w.at;
        const Measurement& m = state_.measurements[at];
        const int idx = m.item_idx;
        const Item& item = state_.items[static_cast<std::size_t>(idx)];
        const bool opening = !m.opening_kind.isEmpty();
        const bool plain_count = item.typ == kCount && !opening;
        const double share = w.share;
        const double page = w.page;
        const double factor = share * page;
        // The measurement's own context is kept beside the budget one: the latter takes in the
        // phase share and the item's count, while the former still serves for the parent quantity
        // of bundles outside those cases.
        const MeasurementContext own = p.engine._measurement_context_single(m);
        MeasurementContext budget =
            p.subs._phase_wall_context(m, item, own, clamped(share), scope_.measurement_ratios);
        if (item.typ == kCount && opening)
            budget = SubcomponentQuantities::_single_count_context(budget);
        else
            p.subs._apply_count_item_qty_context(budget, idx, item.typ, scope_.measurement_filter,
                                                 scope_.measurement_ratios);
        const bool wall_in_phase = phase_mode() && (item.typ == kWall || item.typ == kFacade);
        // Leaves out whatever the budget context already includes, so that no share is applied
        // twice. With a share of 0.5 and a page factor of 3, a plain count uses 1, a wall or
        // facade in a phase uses 3, and other measurements use 1.5.
        const double qty_factor = plain_count ? 1.0 : (wall_in_phase ? page : factor);
        const double note_ratio = std::max(0.0, share) * page;
        const ItemRows& rows = *rows_[static_cast<std::size_t>(idx)];
        // Worked out at most once per measurement, and only when a row needs it.
        std::optional<double> base_height;
        computed.clear();
        counted.clear();
        for (std::size_t r = 0; r < item.subcomponents.size(); ++r) {
            const Json& stored = item.subcomponents[r];
            const SublayerRef* ref = rows.refs[r].get();
            // An opening's rows see its own sizes; a copy keeps the item's rows as they are.
            Json opening_row;
            std::optional<SubComponent> opening_record;
            std::optional<SublayerRef> opening_ref;
            if (opening) {
                // Rows skipped in this block leave no entry in computed, unlike rows whose
                // quantity comes to 0.
                if (!stored.is_object() ||
                    !_opening_subcomponent_allowed(p.engine, state_.measurements, m, stored))
                    continue;
                opening_row = stored;
                const Json* params = find_member(stored, "parameters");
                opening_row["parameters"] = opening_formula_parameters(
                    m, params != nullptr && params->is_object() ? *params : Json::object());
                try {
                    opening_record = _dict_to_subcomponent(opening_row);
                } catch (const std::exception&) {
                    continue;
                }
                // From here on the reference is built on locals of this loop turn, so nothing that
                // outlives the row may keep it. It also makes a row usable that had no reference
                // at item level.
                ref = &opening_ref.emplace(opening_row, *opening_record);
            }
            if (ref == nullptr)
                continue;
            const SubComponent& record = ref->record;
            std::optional<double> percent_qty;
            const bool percent = is_percent_method(ref->method);
            // A percent row whose share cannot be worked out from the rows before it has no value
            // here and is calculated like an ordinary row below.
            if (percent)
                percent_qty = SubcomponentQuantities::_sublayer_percent_qty(record, computed);
            double base = 0.0;
            if (percent_qty) {
                base = *percent_qty;
            } else {
                if (!base_height && (rows.needs_height || ref->needs_base_height()))
                    base_height = p.subs._base_height_for_ctx(budget, item);
                base = p.subs._compute_qty(*ref, budget, base_height.value_or(0.0), item);
            }
            base = fin(base);
            const double quantity = fin(base * qty_factor);
            // A quantity that is not a number fails this test as well. The row is still recorded
            // with 0, so that it stays known to the percent rows that follow.
            if (!(quantity > 0.0)) {
                computed.push_back({static_cast<int>(r), record.name, 0.0});
                continue;
            }
            // The quantity is recorded before the factor, because each row applies the factor
            // itself. With a base of 40 and a factor of 0.5 this row counts 20; a row of 10
            // percent works from 40, gets 4 and counts 2, which is again a tenth of 20.
            computed.push_back({static_cast<int>(r), record.name, base});

            const RowInfo& info = shared_row_info(idx, r, *ref);
            const QString& code = info.code;
            const double material_unit = info.material_unit;
            const double labor_unit = info.labor_unit;
            const QString& name = info.name;
            const QString percent_note =
                percent_qty ? SubcomponentQuantities::_sublayer_percent_comment(record, item) : QString();
            // Percent rows pass no quantities of their own to the note and add a remark on the
            // percentage instead.
            const auto note_for = [&](const QString& unit) {
                std::optional<NoteQuantities> quantities;
                if (!percent_qty)
                    quantities = p.subs._computed_note_quantities(*ref, budget, unit, qty_factor,
                                                                  item.wall_use_net, item);
                const QString deduction = p.notes._measurement_deduction_comment(
                    item, m, unit, ref, item.wall_use_net, note_ratio,
                    phase_mode() ? scope_.measurement_ratios : nullptr, quantities);
                // One note alone needs no join: joining splits it into its parts again.
                return percent_note.isEmpty() ? deduction.trimmed()
                                              : _join_comment_parts({deduction, percent_note});
            };
            const QString& bundle_name = info.bundle_name;
            if (bundle_name.isEmpty()) {
                const QString& unit = info.leaf_unit;
                BudgetLeaf leaf;
                leaf.evs_code = info.evs_code;
                leaf.class_code = code;
                leaf.name = name;
                leaf.unit = unit;
                // The costs are worked out from the quantity as displayed, after the conversion to
                // the row's unit, so the unit prices have to be per displayed unit.
                leaf.display_value = _display_qty_for_unit(system_, quantity, unit, item.typ);
                leaf.material_cost = leaf.display_value * material_unit;
                leaf.labor_cost = leaf.display_value * labor_unit;
                leaf.material_unit = material_unit;
                leaf.labor_unit = labor_unit;
                leaf.comment = note_for(unit);
                leaf.source_idx = idx;
                o.leaves.push_back(std::move(leaf));
                continue;
            }
            BundleShare s;
            s.at = at;
            s.idx = idx;
            s.code = code;
            s.bundle_name = bundle_name;
            // The row's own code, possibly empty; bundle_for then falls back to the item's code
            // and after that to the class code.
            s.evs_code = record.evs_code;
            s.name = name;
            s.part_unit = info.part_unit;
            s.part_qty = fin(_display_qty_for_unit(system_, quantity, s.part_unit, item.typ));
            s.material_unit = material_unit;
            s.labor_unit = labor_unit;
            // The item is the measurement's own, so code and name tell its bundles apart.
            const QString key = code + QChar(0x1f) + bundle_name;
            // Only the measurement's first row in a bundle brings the parent quantity. Two layers
            // over the same 30 units of wall make a bundle of 30, not 60, while the costs of both
            // layers are still added.
            if (std::find(counted.begin(), counted.end(), key) == counted.end()) {
                counted.push_back(key);
                if (ref->main_item_quantity) {
                    s.parent = RowQuantity{s.part_qty, item.unit};
                } else if (plain_count) {
                    // The rows of a plain count are worked out once over all its markers: the
                    // bundle counts them all, not the one marker that carried the computation.
                    s.parent = p.notes._measurement_parent_qty_unit(item, budget, 1.0);
                } else {
                    // A wall or facade in a phase has its share in the budget context already, so
                    // just the page factor is applied to it; other measurements get the share
                    // through the factor.
                    const bool budget_ctx = item.typ == kFacade || wall_in_phase;
                    s.parent = p.notes._measurement_parent_qty_unit(item, budget_ctx ? budget : own,
                                                                    wall_in_phase ? page : factor);
                }
            }
            const Json* bundle_parts = find_member(stored, "bundle_parts");
            s.parts = _clean_budget_parts(bundle_parts ? *bundle_parts : Json(), name);
            s.note = note_for(info.note_unit);
            o.bundles.push_back(std::move(s));
        }
    }

    void add_to_bundle(const BundleShare& s)
    {
        const Item& item = state_.items[static_cast<std::size_t>(s.idx)];
        Bundle& bundle = bundle_for(s.code, s.idx, s.bundle_name, s.evs_code, item);
        bundle.material += s.part_qty * s.material_unit;
        bundle.labor += s.part_qty * s.labor_unit;
        if (!s.name.isEmpty())
            add_part_quantity(bundle, s.name, s.part_unit, s.part_qty);
        if (s.parent) {
            // Just the shares that carry a parent raise the quantity. The unit is replaced by that
            // of the latest parent that names one, so until then the item's unit set in bundle_for
            // stands.
            bundle.parent_qty += fin(s.parent->quantity);
            if (!s.parent->unit.isEmpty())
                bundle.unit = unit_label_for_system(s.parent->unit, system_);
        }
        // Part names are listed once however many measurements repeat them, while the notes are
        // all passed on and joined later.
        for (const QString& part : s.parts) {
            if (!bundle.parts.contains(part))
                bundle.parts << part;
        }
        if (!s.note.isEmpty())
            bundle.notes << s.note;
    }

    Bundle& bundle_for(const QString& code, int idx, const QString& name, const QString& row_evs_code,
                       const Item& item)
    {
        // The item index keeps bundles of the same name on different items apart. The separator
        // keeps the fields distinct: without it, code 12 with item 3 and code 1 with item 23 would
        // both start with 123.
        const QString key = code + QChar(0x1f) + QString::number(idx) + QChar(0x1f) + name;
        const auto it = bundle_index_.constFind(key);
        if (it != bundle_index_.constEnd())
            return bundles_[*it];
        Bundle b;
        b.evs_code =
            !row_evs_code.isEmpty() ? row_evs_code : (!item.evs_code.isEmpty() ? item.evs_code : code);
        b.class_code = code;
        b.name = name;
        b.unit = unit_label_for_system(item.unit, system_);
        b.item_index = idx;
        bundle_index_.insert(key, bundles_.size());
        bundles_.push_back(std::move(b));
        // The reference is good only until the next bundle is added, since the vector may then
        // move its elements. add_to_bundle finishes with it before asking for another.
        return bundles_.back();
    }

    static void add_part_quantity(Bundle& bundle, const QString& name, const QString& unit, double quantity)
    {
        // Quantities are summed only when both name and unit agree, so the same part measured in
        // two units stays two entries. New entries go to the end, which keeps the order of first
        // appearance.
        for (BundlePartQuantity& part : bundle.part_quantities) {
            if (part.name == name && part.unit == unit) {
                part.quantity += quantity;
                return;
            }
        }
        bundle.part_quantities.push_back({name, unit, quantity});
    }

    void bundle_leaves(std::vector<BudgetLeaf>& out)
    {
        for (Bundle& bundle : bundles_) {
            const Item& item = state_.items[static_cast<std::size_t>(bundle.item_index)];
            // Gives codes and a unit to fall back on. The 0 is harmless, as no quantity or cost of
            // the plain leaf is read here.
            const BudgetLeaf& plain = plain_leaf(bundle.item_index, 0.0);
            BudgetLeaf leaf;
            leaf.evs_code = !bundle.evs_code.isEmpty()  ? bundle.evs_code
                            : !plain.evs_code.isEmpty() ? plain.evs_code
                                                        : bundle.class_code;
            leaf.class_code = !bundle.class_code.isEmpty() ? bundle.class_code : plain.class_code;
            QStringList parts = bundle.parts;
            // Sorted so that the name built from the parts does not depend on the order in which
            // the rows were met.
            std::sort(parts.begin(), parts.end());
            leaf.name = _grouped_budget_name(bundle.name, text_list(parts));
            leaf.unit = !bundle.unit.isEmpty()  ? bundle.unit
                        : !plain.unit.isEmpty() ? plain.unit
                        : !item.unit.isEmpty()  ? item.unit
                                                : default_unit_label_for_system(system_, item.typ);
            leaf.display_value = bundle.parent_qty;
            // The costs are the sums over the parts, and no unit prices are set: the parts may
            // have units and prices that differ from those of the bundle.
            leaf.material_cost = bundle.material;
            leaf.labor_cost = bundle.labor;
            leaf.comment = _join_comment_parts(
                {_join_comment_parts(bundle.notes), _format_bundle_part_quantities(bundle.part_quantities)});
            leaf.source_idx = bundle.item_index;
            out.push_back(std::move(leaf));
        }
    }

    // The initialiser of system_ reads state_, and members are initialised in the order declared,
    // so state_ has to stay above it.
    const BudgetLeafSources& src_;
    const BudgetLeafScope& scope_;
    const ProjectState& state_;
    const QuantityEngine& engine_;
    const BudgetNotes& notes_;
    const QString system_;
    const MeasurementRatios no_shares_;
    std::vector<std::unique_ptr<ItemRows>> rows_;
    std::vector<std::optional<BudgetLeaf>> plain_;
    std::vector<std::vector<std::size_t>> by_item_;
    std::unordered_map<int, std::optional<ItemOverride>> overrides_;
    QHash<QString, QString> class_codes_;
    std::vector<Bundle> bundles_;
    QHash<QString, std::size_t> bundle_index_;
    // Guards the row entries that prepare_rows could not fill, together with the override and
    // class code caches that filling them touches.
    std::mutex info_mutex_;
};

} // namespace

bool _opening_subcomponent_allowed(const QuantityEngine& engine, const std::vector<Measurement>& measurements,
                                   const Measurement& opening, const Json& stored)
{
    const QString role = opening_role(stored);
    const Item* parent = nullptr;
    // Without a link, or when the linked measurement is not found, there is no parent, and the
    // reveal and lintel rows below are turned down. The sill and flashing rules look at the
    // opening alone.
    if (opening.opening_link_mid) {
        if (const auto at = engine.index().position_of(measurements, *opening.opening_link_mid))
            parent = engine.item_for(measurements[*at]);
    }
    const QString kind = opening.opening_kind.trimmed().toLower();
    if (role == QLatin1String("reveal_finish") || role == QLatin1String("reveal_construction"))
        return parent != nullptr && (parent->typ == kWall || parent->typ == kFacade) &&
               parent->wall_include_paled;
    if (role == QLatin1String("sill"))
        return kind == QLatin1String("window") && opening.opening_include_sill;
    if (role == QLatin1String("flashing"))
        return kind == QLatin1String("window");
    // An empty wall kind reads as "auto" and so does not count as masonry; a lintel needs the kind
    // to be set to masonry on the linked item, in upper or lower case.
    if (role == QLatin1String("lintel"))
        return parent != nullptr &&
               (parent->wall_kind.isEmpty() ? QStringLiteral("auto") : parent->wall_kind).toLower() ==
                   QLatin1String("masonry");
    // Rows with no role, or with one not named above, belong to every opening.
    return true;
}

QString _budget_class_code(const CodeSystemState& codes, const QString& classification,
                           const QStringList& candidates)
{
    // Tries from the most certain to the least: the code itself when it is known, its first three
    // digits under EVS, the last code of its chain, the longest known code it starts with, the
    // three digits again, and finally the code unchanged. Only an empty candidate list or one of
    // blanks gives an empty result.
    const QString code = first_candidate(candidates);
    if (code.isEmpty())
        return {};
    const CodeMap& lookup = codes._code_lookup.empty() ? codes._evs_lookup : codes._code_lookup;
    if (lookup.contains(code))
        return code;
    QString digits;
    for (const QChar c : code) {
        if (c.isDigit())
            digits += c;
    }
    // Needs more than three digits, and the first three must be a known code unless the lookup is
    // empty. "221.4" has the digits 2214 and gives 221, while "22.1" has exactly three and is left
    // to the later steps.
    const bool three_digits = digits.size() > 3 && (lookup.empty() || lookup.contains(digits.left(3)));
    if (three_digits && classification.toUpper() == QLatin1String("EVS"))
        return digits.left(3);
    QStringList chain;
    try {
        chain = evs_chain_codes(codes, code);
    } catch (const std::exception&) {
        // A code whose chain cannot be worked out is treated as one without a chain, so the search
        // goes on with the prefixes.
        chain.clear();
    }
    if (!chain.isEmpty())
        return chain.last().isEmpty() ? code : chain.last();
    QString longest;
    for (const auto& [key, node] : lookup) {
        // The key must be shorter than the code and longer than the best so far. With "2" and "22"
        // known, the code "22-7" comes out as "22" in whatever order the map is walked.
        if (key.size() < code.size() && key.size() > longest.size() && code.startsWith(key))
            longest = key;
    }
    if (!longest.isEmpty())
        return longest;
    if (three_digits)
        return digits.left(3);
    return code;
}

void mark_unclassified_rows(std::vector<BudgetRow>& rows)
{
    for (BudgetRow& row : rows) {
        if (!budget_cell_text(row, BUDGET_CODE_COL).trimmed().isEmpty())
            continue;
        // The row described as "kogu projekt", Estonian for the whole project, keeps its blank
        // code, since it stands for no single class.
        if (budget_cell_text(row, BUDGET_DESCRIPTION_COL).trimmed().toLower() ==
            QLatin1String("kogu projekt"))
            continue;
        // An empty row has no cell to write the code into, so it is given one first.
        if (row.empty())
            row.resize(1);
        row[BUDGET_CODE_COL] = QStringLiteral("UC");
    }
}

BudgetLeafCollection collect_budget_leaves(const BudgetLeafSources& sources, const BudgetLeafScope& scope)
{
    BudgetLeafCollection out;
    LeafCollector(sources, scope).run(out);
    // Earthwork leaves follow all the others. A build limited to some measurements takes them only
    // when the scope gives earthwork ratios, since the filter alone does not tell how much of the
    // earthwork belongs to it.
    if (scope.measurement_filter == nullptr || scope.earthwork_ratios != nullptr)
        collect_earthwork_leaves(sources, scope, out);
    return out;
}

EvsSummaryBuild collect_evs_summary_rows(const BudgetLeafSources& sources, BudgetLeafScope scope,
                                         const EvsCodeServices& services, const EvsSummaryRowMaps& maps)
{
    // The scope is taken by value, so the caller's copy keeps its setting. A typed quantity is for
    // the item as a whole; with ratios present it would put that whole quantity into every phase,
    // so the computed share is used instead.
    scope.ignore_override_qty = scope.measurement_ratios != nullptr;
    const BudgetLeafCollection collection = collect_budget_leaves(sources, scope);
    EvsSummaryBuild build;
    build.rows = build_evs_summary_rows(services, collection.leaves, maps);
    // Has to follow the building of the rows, because it looks at their finished code and
    // description cells.
    mark_unclassified_rows(build.rows);
    build.notice = earthwork_fallback_notice(collection);
    return build;
}

} // namespace kelvoran
