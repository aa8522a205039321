#pragma once
// The budget quantity of one sub-component of one measurement: which context the quantity
// calculator sees (area basis gross, net or by facade mode, an enlarged offset area, the footprint
// deduction, the share of the wall height), the phase's context of a wall or facade, the counted
// quantity of Count items, the gross and net quantities of a row's note with its basis, and the
// rule by which one sub-component is a percentage of another.
//
// The item a measurement belongs to is passed in; nothing of the project is changed and every
// quantity is finite.

#include "kelvoran/budget/budget_notes.h"
#include "kelvoran/quantities/wall_layers.h"

#include <QString>

#include <optional>
#include <set>
#include <vector>

namespace kelvoran {

// One sub-component already computed for the measurement being budgeted.
struct ComputedSublayerRow
{
    int row = 0;
    QString name;
    double base_quantity = 0.0;
};

struct FacadeQtyParts
{
    double selected = 0.0;
    double gross = 0.0;
    double net_cutouts = 0.0;
    double openings = 0.0;
};

// Where a quantity is counted more simply than in the budget leaves (the flat sub-component lists):
// each flag off drops one refinement of the leaves' rule, so both share one piece of code.
struct SublayerQtyRules
{
    // A facade's sub-component on its facade area mode; off: net or gross by its net flag, as a wall's.
    bool facade_area_mode = true;
    // Areas enlarged by the sub-component's offset.
    bool offset = true;
    // A height taken from the page's floor height.
    bool floor_height = true;
    // The projection quantity handed on to the calculator (and set on a phase's wall context).
    bool projection_qty = true;
    // Off: a parent quantity falls back on the chosen (net or gross) area, not the context's area.
    bool parent_falls_back_on_context_area = true;
    // The phase's context of a facade (off: a facade keeps its own context).
    bool phase_facades = true;
    // A wall with a manual area deducts the phase's openings (off: its net is taken times the share).
    bool manual_wall_deducts_phase_openings = true;

    static SublayerQtyRules budget_leaves() { return {}; }
    static SublayerQtyRules sublayer_lists()
    {
        return {false, false, false, false, false, false, false};
    }
};

class SubcomponentQuantities
{
public:
    SubcomponentQuantities(const BudgetNotes& notes, const QuantityCalculator& calculator);

    const QuantityEngine& engine() const noexcept { return notes_.engine(); }
    const BudgetNotes& notes() const noexcept { return notes_; }

    // For a Count item with a counted quantity above 0, that quantity becomes the context's count,
    // parent and item quantity (in place); any other context is left as it is.
    MeasurementContext&
    _apply_count_item_qty_context(MeasurementContext& context, int item_index, const QString& item_type,
                                  const std::set<int>* measurement_filter = nullptr,
                                  const MeasurementRatios* measurement_ratios = nullptr) const;
    // A context of one opening: the areas and lengths kept, count, parent and item quantity 1.
    static MeasurementContext _single_count_context(const MeasurementContext& context);

    // The facade's areas by the item's facade mode; in a phase (shares given) the openings inside it.
    FacadeQtyParts _facade_qty_parts(const Measurement& facade, const Item& item, double share,
                                     double page_multiplier, const MeasurementRatios* shares = nullptr) const;
    double _facade_qty_for_mode(const Measurement& facade, const Item& item, double share,
                                double page_multiplier, const MeasurementRatios* shares = nullptr) const;

    // The budget context of a measurement: facades on their mode's area times the share; walls in a
    // phase (shares given) net of the phase's openings; any other context as it is.
    MeasurementContext _phase_wall_context(const Measurement& measurement, const Item& item,
                                           const MeasurementContext& context, double share,
                                           const MeasurementRatios* shares = nullptr,
                                           const SublayerQtyRules& rules = {}) const;

    // The wall height a sub-component's height is a share of.
    double _base_height_for_ctx(const MeasurementContext& context, const Item& item) const;

    // The sub-component's base quantity over the context; without_footprint counts the row as if
    // its footprint mode were "none".
    double _compute_qty(const SublayerRef& sublayer, const MeasurementContext& context, double base_height,
                        const Item& item, bool without_footprint = false,
                        const SublayerQtyRules& rules = {}) const;
    // The quantity of a sub-component in the flat sub-component lists: _compute_qty by the lists' rules.
    double _compute_qty_for_comp(const SublayerRef& sublayer, const MeasurementContext& context,
                                 double base_height, const Item& item) const
    {
        return _compute_qty(sublayer, context, base_height, item, false, SublayerQtyRules::sublayer_lists());
    }

    // A context rebuilt on one area basis, for the note quantities.
    MeasurementContext _ctx_with_wall_area_basis(const MeasurementContext& context, double area,
                                                 const QString& item_type, const Item& item) const;

    static QString _component_budget_basis(const SublayerRef& sublayer, const Item& item, bool default_net);

    // Gross and net of the row in display units with the basis; none for item types and units that
    // have no gross and net.
    std::optional<NoteQuantities> _computed_note_quantities(const SublayerRef& sublayer,
                                                            const MeasurementContext& context,
                                                            const QString& row_unit, double quantity_factor,
                                                            bool default_net, const Item& item) const;

    static bool _is_main_item_quantity_sublayer(const Json& stored, const SubComponent& record);

    // The source row's base quantity times the percent; none when the source has not been computed
    // for this measurement.
    static std::optional<double> _sublayer_percent_qty(const SubComponent& record,
                                                       const std::vector<ComputedSublayerRow>& computed);
    // "Sublayer percent: <percent>% of <source name>".
    static QString _sublayer_percent_comment(const SubComponent& record, const Item& item);

private:
    const BudgetNotes& notes_;
    const QuantityCalculator& calculator_;
};

} // namespace kelvoran
