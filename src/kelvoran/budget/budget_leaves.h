#pragma once
// The budget leaves of the take-off: one record per priced quantity of the items, their
// sub-components, bundles and openings, and of the earthworks, whole or as a phase's share, in the
// order the code tree keeps as its tie-break. The code-tree rows are built from these.
//
// A collection reads the project and changes nothing in it. Quantities come from the budget's
// sub-component quantities and notes; prices of sub-components from the caller's price book.
// Every number of a leaf is finite.

#include "kelvoran/budget/budget_row.h"
#include "kelvoran/budget/evs_summary.h"
#include "kelvoran/budget/subcomponent_quantities.h"
#include "kelvoran/codes/code_system.h"
#include "kelvoran/earthworks/earthwork_services.h"
#include "kelvoran/quantities/measurement_context.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace kelvoran {

struct ProjectState;

// (material, labour) unit prices per display unit of a sub-component, from the active price book.
using SubcomponentPriceFn = std::function<std::pair<double, double>(const SubComponent&)>;

// What one collection covers. Pointers that are null are absent.
struct BudgetLeafScope
{
    // Item index to its total in metric units, in the caller's order.
    std::vector<std::pair<int, double>> totals_by_item;
    // Kept for the callers that pass it; opening items without sub-components get their plain
    // leaf either way, so that the project and the phase budget price the same doors.
    bool include_openings = false;
    const std::set<int>* measurement_filter = nullptr;
    // Present (even empty) means the phase budget.
    const MeasurementRatios* measurement_ratios = nullptr;
    bool ignore_override_qty = false;
    const std::map<int, double>* earthwork_ratios = nullptr;
};

// Everything a collection reads.
struct BudgetLeafSources
{
    const ProjectState& state;
    const CodeSystemState& codes;
    const SubcomponentQuantities& subs;
    // The engine's compute, for the sub-components of earthworks.
    const QuantityCalculator& calculator;
    const EarthworkServices& earthworks;
    SubcomponentPriceFn price_for;
};

struct BudgetLeafCollection
{
    std::vector<BudgetLeaf> leaves;
    // An earthwork quantity the earthwork services could not give (it needs the level model) was
    // taken from the stored record or left at 0.
    bool earthwork_values_missing = false;
};

// The status text for a build whose earthworks fell back on stored values; none otherwise.
std::optional<QString> earthwork_fallback_notice(const BudgetLeafCollection& collection);

// The class code of a leaf: the first candidate that is not empty, mapped onto the active lookup.
QString _budget_class_code(const CodeSystemState& codes, const QString& classification,
                           const QStringList& candidates);

// Whether an opening's measurement takes a sub-component of its item: reveals only on a linked wall
// or facade that counts its reveals, sills only on windows that have one, flashings on windows,
// lintels on masonry walls; every other role always.
bool _opening_subcomponent_allowed(const QuantityEngine& engine, const std::vector<Measurement>& measurements,
                                   const Measurement& opening, const Json& stored);

// The leaves in order: plain item leaves, sub-component leaves, bundle leaves, earthwork leaves.
BudgetLeafCollection collect_budget_leaves(const BudgetLeafSources& sources, const BudgetLeafScope& scope);

// The earthwork leaves of a scope, appended to the collection (the last step of the above).
void collect_earthwork_leaves(const BudgetLeafSources& sources, const BudgetLeafScope& scope,
                              BudgetLeafCollection& out);

// Rows the code tree left without a code show "UC", all but the project total of the Estonian
// layout ("kogu projekt"), which keeps its empty code.
void mark_unclassified_rows(std::vector<BudgetRow>& rows);

// One build of the computed budget: the leaves of the scope become the rows of the code tree, rows
// without a code are marked "UC", and the row maps are filled alongside. A phase scope (one with
// measurement shares) prices the row quantities and never a typed item quantity.
struct EvsSummaryBuild
{
    std::vector<BudgetRow> rows;
    // The earthwork fallback status, to be shown once for the build; none when nothing fell back.
    std::optional<QString> notice;
};
EvsSummaryBuild collect_evs_summary_rows(const BudgetLeafSources& sources, BudgetLeafScope scope,
                                         const EvsCodeServices& services, const EvsSummaryRowMaps& maps = {});

// The summed `thickness` parameters of a road's "area*thickness" rows, formation rows excluded.
double _earthwork_build_up_thickness(const std::vector<Json>& components);

// One text per kind (stripping, excavation, fill): "<kind> <amount, 2 decimals> <unit>", each
// amount capped by what is left of a limit above 0; the list stops when the limit is used up.
QStringList _earthwork_deduction_comment_parts(const std::map<QString, double>& breakdown,
                                               const QString& unit, double limit, const QString& unit_system);

} // namespace kelvoran
