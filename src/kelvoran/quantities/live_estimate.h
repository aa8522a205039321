#pragma once
// What one sub-component row will give before the budget is built: a quick result over a measured
// total, the budget quantity over the item's measurements (the same contexts, page multipliers and
// counted quantity the budget uses), and the warnings and budget issues of a row. The construction
// tab's live preview and its amber rows read these.

#include "kelvoran/base/json_io.h"
#include "kelvoran/quantities/measurement_context.h"
#include "kelvoran/quantities/quantity_engine.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace kelvoran {

struct ProjectState;

class QuantityCalculator;

// "Count", "Linear", "Area" or "Volume" of a unit label ("m²", "M2", "sq.m", "tk", ...); any other
// label gives the fallback.
QString _unit_type_from_label(const QString& unit, const QString& fallback = QStringLiteral("Area"));

// The quick result of a row over a selected total; nothing for a method that needs the opening or
// wall context, for a step of 0 and for a parameter that is no number.
std::optional<double> _estimate_sublayer_result(const Json& payload, double selected_value);

// The facade area mode that applies to a row: its own mode when it is one of "gross", "net_both",
// "net_cutouts" and "net_openings" (any letter case), else (for example "item") the item's,
// "net_both" when that is empty.
QString _component_facade_area_mode(const QString& own_mode, const QString& item_facade_area_mode);
QString _component_facade_area_mode(const Json& payload, const QString& item_facade_area_mode);
// The facade area of a context for a mode; never below 0.
double _facade_area_from_ctx(const MeasurementContext& ctx, const QString& mode);

// The counted quantity of a Count item, as the budget counts it: every marker in scope (inside the
// filter when one is given) once, weighted by its share (1 when the shares or its entry are absent)
// and its page multiplier, whatever its stored value. A fixed quantity above 0 stands for the whole
// item: as it is for the project (no filter, no shares), else times the summed weights up to 1, so
// a phase holding half of the only marker counts half of it.
double _item_measurement_count_qty(const QuantityEngine& engine, int item_index,
                                   const std::set<int>* measurement_filter = nullptr,
                                   const MeasurementRatios* measurement_ratios = nullptr);

// Openings linked to any measurement of the item.
bool _item_has_openings(const ProjectState& state, int item_index);

struct MeasurementStats
{
    double total = 0.0;
    int count = 0;
    bool has_openings = false;
};
MeasurementStats item_measurement_stats(const QuantityEngine& engine, int item_index);

struct BudgetEstimate
{
    double quantity = 0.0;
    QString unit;
    int measurements = 0;
};

// The contexts of one item's measurements, built once and reused for every row estimated over the
// item while nothing of the project changes.
struct ItemEstimateContexts
{
    struct Entry
    {
        MeasurementContext ctx;
        double factor = 1.0;
        bool plain_count = false;
    };
    int item_index = -1;
    std::uint64_t item_uid = 0;
    QString item_typ;
    QString item_unit;
    QString item_facade_area_mode;
    std::vector<Entry> entries;
    int measurement_count = 0;
    MeasurementStats stats;
};
ItemEstimateContexts build_item_estimate_contexts(const QuantityEngine& engine, int item_index);

// The budget quantity of a row over the item's contexts, in display units of the unit system;
// nothing when no measurement gives a quantity.
std::optional<BudgetEstimate> estimate_budget_qty(const ItemEstimateContexts& contexts, const Json& payload,
                                                  const QuantityCalculator& calculator,
                                                  const QString& unit_system);

// Warnings of the editor, budget issues of a row, and the issue of a row that gives 0.
QStringList _sublayer_warning_lines(const Json& payload, const QString& tool = {}, bool has_openings = false);
QStringList _sublayer_budget_issues(const Json& payload, const QString& tool = {}, bool has_openings = false);
std::optional<QString> _zero_budget_issue_from_qty(const std::optional<BudgetEstimate>& estimate,
                                                   const Json* payload = nullptr);
// One text per sub-component of the item that has issues: "<name>: <issue>; <issue>".
QStringList _item_sublayer_budget_issues(const Item& item, bool has_openings);

} // namespace kelvoran
