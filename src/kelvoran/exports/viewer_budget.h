#pragma once
// The classified budget a viewer file carries: the window's last budget cut down to the exported
// scope, one budget per exported phase, the code hierarchy of every code the file uses, and the
// budget code and layer name of a sub-component. The window hands in its budget maps and its
// measurement quantities as plain data and a builder for code-tree rows; nothing here reads a
// window.

#include "kelvoran/budget/budget_row.h"
#include "kelvoran/codes/code_tree.h"
#include "kelvoran/phases/phase_ratios.h"
#include "kelvoran/quantities/measurement_context.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kelvoran {

using JsonList = std::vector<Json>;

// The members of a row under those keys (nullptr for each it lacks, all for a row that is no map),
// found in one pass over its members: an object finds a key by reading its members one by one.
template <std::size_t N>
std::array<const Json*, N> viewer_row_members(const Json& row, const std::array<std::string_view, N>& keys)
{
    std::array<const Json*, N> found{};
    if (!row.is_object())
        return found;
    std::size_t left = N;
    for (auto it = row.cbegin(); it != row.cend() && left > 0; ++it) {
        const std::string_view key = it.key();
        for (std::size_t k = 0; k < N; ++k) {
            if (found[k] == nullptr && key == keys[k]) {
                found[k] = &*it;
                --left;
                break;
            }
        }
    }
    return found;
}

inline constexpr std::string_view MANUAL_VIEWER_NOTE = "Käsitsi lisatud rida";

// A measurement as the budget counts it in the window.
struct ViewerMeasurementQuantity
{
    int item_idx = -1;
    QString pdf_path;
    // The effective measurement value and the typical-page multiplier of its page (the stored value
    // and 1.0 where the window could not work them out).
    double effective = 0.0;
    double factor = 1.0;
};

// Code-tree rows (ten cells, no total row) for per-item totals, limited to the filter and scaled by
// the shares when given.
using ViewerRowBuilder = std::function<std::vector<BudgetRow>(
    const std::vector<std::pair<int, double>>& totals, const std::set<int>& measurement_filter,
    const MeasurementRatios* shares)>;

// What the window lends the viewer budget.
struct ViewerBudgetSource
{
    // The shown budget rows and their maps, parallel (the last budget build).
    std::vector<BudgetRow> rows;
    std::vector<std::optional<int>> row_to_item;
    std::vector<std::vector<int>> row_sources;
    // Every measurement of the window by id.
    std::unordered_map<int, ViewerMeasurementQuantity> measurements;
    // The phase shares; none when they could not be computed.
    std::optional<PhaseRatios> phase_ratios;
    ViewerRowBuilder build_rows;
    // The current standard's code lookup; null or empty for none.
    const CodeMap* lookup = nullptr;
};

// Item index to the chosen sub-component positions; none when whole items are exported.
using ViewerSublayerChoice = std::optional<std::map<int, std::set<int>>>;

// The trimmed code; under EVS a code of digits only longer than three gives its first three.
QString _viewer_budget_code(const QString& raw_code, const QString& classification = {});
// The first non-empty of budget_name, viewer_name, display_name, layer_name and name (each from the
// sub-component, else its parameters), white space collapsed; else the sub-component's name, the
// item's name or "Unnamed layer".
QString _viewer_layer_name(const Json& sub, const Json& item);

// One code-tree row as a viewer budget row without source fields; null for a row of fewer than four
// cells or without code and description.
Json _viewer_budget_row_dict(const BudgetRow& raw_row, bool include_prices = false,
                             const QString& total_label = QStringLiteral("Project total"));

// The project budget of the scope. `data` is the project payload; selected_measurement_ids none means
// the measurements of the chosen items on the chosen PDFs.
JsonList _viewer_budget_rows(const ViewerBudgetSource& source, const Json& data,
                             const std::set<QString>& selected_pdfs, const std::set<int>& selected_items,
                             const ViewerSublayerChoice& selected_sublayers, bool include_prices,
                             const std::optional<std::set<int>>& selected_measurement_ids);

// The measurements the budget of a scope stands on: their ids and the items they belong to, each
// once and in ascending order.
struct ViewerBudgetSelection
{
    std::vector<int> measurement_ids;
    std::vector<int> item_indexes;
    // Sorts both and drops repeats.
    void settle();
};

// The same budget from a selection already gathered: what a pass over the measurement rows that
// reads them anyway gives, without a second pass. `implicit` when no measurements were chosen.
JsonList _viewer_budget_rows(const ViewerBudgetSource& source, const Json& data,
                             const std::set<int>& selected_items,
                             const ViewerSublayerChoice& selected_sublayers, bool include_prices,
                             bool implicit, const ViewerBudgetSelection& selection);

// Phase key (and phase id as text) to the viewer budget rows of each phase row.
Json _viewer_phase_budget_rows(const ViewerBudgetSource& source, const JsonList& phase_rows,
                               const std::set<QString>& selected_pdfs, const std::set<int>& selected_items,
                               bool include_prices);

QStringList _viewer_code_chain(const CodeMap* lookup, const QString& code);
QString _viewer_code_name(const CodeMap* lookup, const QString& code);
// Code to {code, name, level} for every code and the codes of its chain.
Json _build_viewer_code_hierarchy(const CodeMap* lookup, const std::vector<QString>& codes);

} // namespace kelvoran
