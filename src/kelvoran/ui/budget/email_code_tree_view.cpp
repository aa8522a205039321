/*
 * Collects budget lines from the window and arranges them into a tree by code. The work has two
 * stages: _email_tree_source reads the window's state into an EmailTreeSource, and
 * build_email_tree works from that source without touching the window. _email_evs_tree runs both
 * in one call. Scope 1 computes rows afresh for one phase, while other scopes reuse rows that
 * already exist, taking the first place that yields some.
 */
#include "kelvoran/ui/budget/email_code_tree_view.h"

#include "kelvoran/codes/code_system.h"
#include "kelvoran/phases/phase_ratios.h"
#include "kelvoran/project/budget_section.h"
#include "kelvoran/project/phase_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/quantities/quantity_engine.h"
#include "kelvoran/ui/budget/budget_controller.h"
#include "kelvoran/ui/phases/phase_controller.h"
#include "kelvoran/ui/quantities/quantity_controller.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QTableWidget>

#include <algorithm>
#include <map>
#include <set>

namespace kelvoran::ui::budget_controller {

namespace {

std::vector<EmailTreeRow> rows_of_build(const std::vector<BudgetRow>& rows)
{
    std::vector<EmailTreeRow> out;
    out.reserve(rows.size());
    for (const BudgetRow& row : rows) {
        // Short rows are dropped, so the result can be shorter than the input and positions in the
        // two lists need not match.
        if (row.size() < 4)
            continue;
        EmailTreeRow made;
        made.code = budget_cell_text(row, BUDGET_CODE_COL);
        made.name = budget_cell_text(row, BUDGET_DESCRIPTION_COL);
        made.quantity = budget_cell(row, BUDGET_QUANTITY_COL);
        made.unit = budget_cell_text(row, BUDGET_UNIT_COL);
        out.push_back(std::move(made));
    }
    return out;
}

// An id passed in wins over the active phase, which wins over the first phase in the list. The id
// is not checked here; phase_rows returns no rows when the ratios hold nothing for it.
std::optional<int> chosen_phase(KelvoranQt& win, std::optional<int> phase_id)
{
    if (phase_id)
        return phase_id;
    if (win._phase_budget_active_id)
        return win._phase_budget_active_id;
    if (!win.phase_section().phases.empty())
        return win.phase_section().phases.front().id;
    return std::nullopt;
}

std::vector<EmailTreeRow> phase_rows(KelvoranQt& win, std::optional<int> phase_id)
{
    PhaseRatios ratios;
    guarded_step(win, nullptr, [&win, &ratios] { ratios = phase_controller::_compute_phase_ratios(win); });
    const std::optional<int> phase = chosen_phase(win, phase_id);
    if (!phase)
        return {};
    const PhaseShares* shares = phase_shares(ratios, *phase);
    if (shares == nullptr)
        return {};

    // Shares name measurements by id, so this index avoids a search per share. If an id occurs
    // twice, the later position wins.
    std::map<int, std::size_t> measurement_at;
    for (std::size_t i = 0; i < win.takeoff_section().measurements.size(); ++i)
        measurement_at[win.takeoff_section().measurements[i].id] = i;
    const QuantityEngine engine = quantity_controller::engine(win);
    std::set<int> ids;
    MeasurementRatios ratio_map;
    std::map<int, double> totals;
    std::map<int, std::vector<int>> ids_by_item;
    for (const MeasurementShare& share : shares->shares) {
        // The ratio is recorded before the filter below, so ratio_map also holds zero shares and
        // ids with no measurement, which ids and totals leave out.
        ratio_map[share.measurement_id] = share.share;
        const auto at = measurement_at.find(share.measurement_id);
        // Written as a negated comparison so that a NaN share is skipped as well as zero and
        // negative ones.
        if (!(share.share > 0.0) || at == measurement_at.end())
            continue;
        const Measurement& measurement = win.takeoff_section().measurements[at->second];
        ids.insert(measurement.id);
        double multiplier = 1.0;
        try {
            multiplier = engine._page_typical_factor(measurement.pdf_path, measurement.page_index);
        } catch (const std::exception&) {
            // A page whose factor cannot be worked out still counts, once.
            multiplier = 1.0;
        }
        // A value of 10 with a share of 0.25 on a page with factor 3 adds 7.5 to its item; a
        // second measurement of 4 with share 1 and factor 1 brings the total to 11.5.
        totals[measurement.item_idx] +=
            engine._effective_measurement_value(measurement) * share.share * multiplier;
        ids_by_item[measurement.item_idx].push_back(measurement.id);
    }

    BudgetLeafScope scope;
    scope.include_openings = true;
    scope.totals_by_item.assign(totals.begin(), totals.end());
    // The scope holds bare pointers to ids and ratio_map, so both must stay alive and in place
    // until the rows are collected. The filter is passed even when it is empty, whereas empty
    // ratios become null.
    scope.measurement_filter = &ids;
    scope.measurement_ratios = ratio_map.empty() ? nullptr : &ratio_map;
    std::vector<EmailTreeRow> rows;
    guarded_step(win, nullptr, [&] { rows = rows_of_build(_collect_evs_summary_rows(win, scope).rows); });

    std::vector<EmailPhaseItem> items;
    for (const auto& [index, recorded] : ids_by_item) {
        // An index outside the item list only loses its link to measurements here; its total has
        // already gone into the scope.
        if (index < 0 || index >= static_cast<int>(win.takeoff_section().items.size()))
            continue;
        const Item& item = win.takeoff_section().items[static_cast<std::size_t>(index)];
        // A code of nothing but spaces counts as missing and the class stands in for it. Trimming
        // serves the test only, so a real code is passed on unchanged.
        items.push_back({item.evs_code.trimmed().isEmpty() ? item.evs_class : item.evs_code, item.name,
                         item.unit, recorded});
    }
    for (EmailTreeRow& row : rows)
        row.measurement_ids = email_phase_row_measurements(row, items);
    return rows;
}

// Table row r becomes entry r, blank rows included, which keeps positions usable with the
// row-to-item map. Missing cells or columns become empty strings, so each row has four cells.
std::vector<BudgetRow> shown_table_rows(const QTableWidget& table)
{
    std::vector<BudgetRow> rows;
    for (int r = 0; r < table.rowCount(); ++r) {
        BudgetRow row;
        for (int c = 0; c < 4; ++c) {
            const QTableWidgetItem* cell = c < table.columnCount() ? table.item(r, c) : nullptr;
            row.emplace_back(cell != nullptr ? cell->text().trimmed() : QString());
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace

EmailTreeSource _email_tree_source(KelvoranQt& win, int scope, std::optional<int> phase_id)
{
    const bool phase = scope == 1;
    current_budget(win);

    EmailTreeSource source;
    std::size_t count = 0;
    if (phase) {
        source.rows = phase_rows(win, phase_id);
        count = source.rows.size();
    } else {
        // The lines the last build priced, as its code tree gave them: the same rows every other
        // reader of the budget sees, without building them a second time.
        const auto& built = win.budget_section()._budget_code_tree_rows;
        // One row of four cells is enough to accept the built list. Without this test, a list of
        // short rows would block the fallbacks and then give an empty tree.
        if (built &&
            std::any_of(built->begin(), built->end(), [](const BudgetRow& row) { return row.size() >= 4; })) {
            source.budget_rows = built;
            // This counts short rows too, so the logged figure can exceed the number of rows that
            // reach the tree.
            count = built->size();
        } else {
            // Each fallback runs only while the rows are still empty: the table on screen, then
            // the last budget rows, then the email cache. The cache comes with its own row-to-item
            // map, which must not be swapped for the section's.
            if (win.table_budget != nullptr)
                source.rows = email_fallback_rows(shown_table_rows(*win.table_budget),
                                                  win.budget_section()._budget_row_to_item);
            if (source.rows.empty())
                source.rows = email_fallback_rows(win.budget_section()._last_budget_evs_rows,
                                                  win.budget_section()._budget_row_to_item);
            if (source.rows.empty())
                source.rows = email_fallback_rows(win.budget_section()._email_budget_cache.rows,
                                                  win.budget_section()._email_budget_cache.row_to_item);
            count = source.rows.size();
        }
    }

    _append_budget_debug_line(
        QStringLiteral("[email_tree] scope=%1 per_item=0 evs_rows=%2 cached=%3 email_cache=%4")
            .arg(scope)
            .arg(count)
            .arg(win.budget_section()._last_budget_evs_rows.size())
            .arg(win.budget_section()._email_budget_cache.rows.size()));

    auto codes = std::make_shared<CodeSystemState>();
    codes->_code_lookup = win._code_lookup;
    codes->_custom_lookup = win._custom_lookup;
    codes->_code_rule = win._code_rule;
    source.codes = std::move(codes);
    return source;
}

EmailTreeNode build_email_tree(const EmailTreeSource& source)
{
    // Stands in when the source carries no codes; being static, it outlives the reference taken
    // below.
    static const CodeSystemState no_codes;
    const CodeSystemState& codes = source.codes ? *source.codes : no_codes;
    EmailCodeTree tree;
    // Both callbacks hold a reference to codes, so tree must not be used after source has gone.
    tree.chain = [&codes](const QString& code) { return evs_chain_codes(codes, code); };
    tree.name = [&codes](const QString& code) { return evs_node_name(codes, code); };
    // Built budget rows take precedence over source.rows, and either list is merged before its
    // entries are placed.
    if (source.budget_rows)
        return place_email_entries(merge_email_rows(rows_of_build(*source.budget_rows)), tree);
    return place_email_entries(merge_email_rows(source.rows), tree);
}

EmailTreeNode _email_evs_tree(KelvoranQt& win, int scope, std::optional<int> phase_id)
{
    return build_email_tree(_email_tree_source(win, scope, phase_id));
}

} // namespace kelvoran::ui::budget_controller
