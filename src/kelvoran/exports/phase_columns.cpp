/*
 * Turns a project budget and the budgets of its phase groups into one sheet with a quantity and a
 * sum column per group beside the project's own figures. Rows are matched across budgets by a key
 * of code or source ids, description and unit: project rows keep their order, and rows found only
 * in groups follow, sorted. Totals come from a budget's total row or, without one, from its leaf
 * rows, so parent rows are not counted twice. A separate helper scales the shares that groups take
 * of the same measurement so that they do not add up to more than the whole.
 */
#include "kelvoran/exports/phase_columns.h"

#include "kelvoran/codes/code_sort.h"
#include "kelvoran/exports/table_sheet.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <map>

namespace kelvoran {

namespace {

QString code_of(const BudgetRow& row)
{
    return budget_cell_text(row, BUDGET_CODE_COL).trimmed();
}

double num_at(const BudgetRow& row, int column)
{
    return _num(budget_cell(row, column));
}

// A prefix test that ignores case, so "UN", "un3" and "UN-01" all pass.
bool is_un_code(const QString& code)
{
    return code.startsWith(QStringLiteral("UN"), Qt::CaseInsensitive);
}

} // namespace

// Rows of different budgets are the same line of the sheet when their keys are equal; description
// and unit are compared without regard to case or outer blanks.
BudgetRowKey _budget_row_key(const BudgetRow& row, const std::vector<int>& sources)
{
    QString code = code_of(row);
    // Source ids take the place of the code when there are any, so such a row matches even if its
    // code differs between budgets. The set sorts them and drops repeats: {7, 3, 7} gives
    // "SRC:3,7".
    if (!sources.empty()) {
        std::set<int> distinct(sources.begin(), sources.end());
        QStringList parts;
        for (const int source : distinct)
            parts.append(QString::number(source));
        code = QStringLiteral("SRC:") + parts.join(u',');
    }
    // The codes of all UN rows fold into one, which leaves description and unit to tell those rows
    // apart. A "SRC:" key never gets here as UN.
    if (is_un_code(code))
        code = QStringLiteral("UN");
    return {code, budget_cell_text(row, BUDGET_DESCRIPTION_COL).trimmed().toLower(),
            budget_cell_text(row, BUDGET_UNIT_COL).trimmed().toLower()};
}

// A strict ordering for std::sort: UN rows last, then by code, with description and unit breaking
// ties.
bool phase_column_key_less(const BudgetRowKey& a, const BudgetRowKey& b)
{
    const bool a_un = is_un_code(std::get<0>(a));
    const bool b_un = is_un_code(std::get<0>(b));
    if (a_un != b_un)
        return !a_un;
    const auto order = CodeSortKey(std::get<0>(a)) <=> CodeSortKey(std::get<0>(b));
    if (order != 0)
        return order < 0;
    return std::tie(std::get<1>(a), std::get<2>(a)) < std::tie(std::get<1>(b), std::get<2>(b));
}

// A leaf is a row whose code is not the beginning of another code in the list. With "02", "02.01"
// and "02.02", only the last two are leaves. Rows that share a leaf code all count.
std::set<std::size_t> _budget_leaf_indexes(const std::vector<BudgetRow>& rows)
{
    std::set<QString> codes;
    for (const BudgetRow& row : rows) {
        const QString code = code_of(row);
        if (!code.isEmpty())
            codes.insert(code);
    }
    std::set<std::size_t> leaves;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const BudgetRow& row = rows[r];
        if (_is_total_budget_row(row))
            continue;
        const QString code = code_of(row);
        // A row without a code has no place in the hierarchy, so it counts only if it carries a
        // total.
        if (code.isEmpty()) {
            if (num_at(row, BUDGET_TOTAL_COL) != 0.0)
                leaves.insert(r);
            continue;
        }
        // In sorted order the codes that extend this one come right after it.
        const auto next = codes.upper_bound(code);
        if (next == codes.end() || !next->startsWith(code))
            leaves.insert(r);
    }
    return leaves;
}

// The first total row decides; the leaves are summed only when there is none.
double _budget_total_sum(const std::vector<BudgetRow>& rows)
{
    for (const BudgetRow& row : rows) {
        if (_is_total_budget_row(row))
            return num_at(row, BUDGET_TOTAL_COL);
    }
    double sum = 0.0;
    for (const std::size_t r : _budget_leaf_indexes(rows))
        sum += num_at(rows[r], BUDGET_TOTAL_COL);
    return sum;
}

// The result has one map per input map, at the same index. Shares that are not finite or not above
// zero are dropped, and larger ones are capped at 1.
std::vector<MeasurementShareMap>
_normalized_phase_group_ratio_maps(const std::vector<MeasurementShareMap>& maps)
{
    std::vector<MeasurementShareMap> out(maps.size());
    std::unordered_map<int, double> sums;
    for (std::size_t g = 0; g < maps.size(); ++g) {
        for (const auto& [id, raw] : maps[g]) {
            const double share = std::isfinite(raw) ? std::clamp(raw, 0.0, 1.0) : 0.0;
            if (share <= 0.0)
                continue;
            out[g][id] = share;
            sums[id] += share;
        }
    }
    // Scaling needs a second pass because an id's sum is known only after every group is read.
    // Shares of 0.8 and 0.7 add up to 1.5 and become about 0.533 and 0.467; 0.3 and 0.4 stay as
    // they are.
    for (MeasurementShareMap& map : out) {
        for (auto& [id, share] : map) {
            const double sum = sums[id];
            if (sum > 1.0)
                share /= sum;
        }
    }
    return out;
}

std::optional<PlannedSheet> phase_columns_sheet(const std::vector<BudgetRow>& project_rows,
                                                const std::vector<std::vector<int>>& project_sources,
                                                const std::vector<PhaseColumnGroup>& groups,
                                                const QString& currency_code)
{
    if (groups.empty() || project_rows.empty())
        return std::nullopt;
    static const std::vector<int> no_sources;
    // A source list shorter than its rows is allowed: the rows beyond its end are keyed by code.
    const auto sources_at = [](const std::vector<std::vector<int>>& sources,
                               std::size_t r) -> const std::vector<int>& {
        return r < sources.size() ? sources[r] : no_sources;
    };

    // Normalizing gives one row for each input row, so index r still finds its sources. The maps
    // below hold pointers into this vector, which must not change once they are filled.
    std::vector<BudgetRow> project;
    project.reserve(project_rows.size());
    for (const BudgetRow& row : project_rows)
        project.push_back(_normalize_budget_display_row(row));

    std::vector<BudgetRowKey> order;
    std::map<BudgetRowKey, const BudgetRow*> key_rows;
    std::set<BudgetRowKey> project_keys;
    for (std::size_t r = 0; r < project.size(); ++r) {
        if (_is_total_budget_row(project[r]))
            continue;
        const BudgetRowKey key = _budget_row_key(project[r], sources_at(project_sources, r));
        // The first project row with a key supplies the sheet row.
        if (key_rows.emplace(key, &project[r]).second) {
            order.push_back(key);
            project_keys.insert(key);
        }
    }

    // Sized up front, and each inner vector is filled before its rows are pointed at, so the
    // pointers in group_maps and key_rows stay valid.
    std::vector<std::vector<BudgetRow>> group_rows(groups.size());
    std::vector<std::map<BudgetRowKey, const BudgetRow*>> group_maps(groups.size());
    std::vector<BudgetRowKey> phase_only;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        for (const BudgetRow& row : groups[g].rows)
            group_rows[g].push_back(_normalize_budget_display_row(row));
        for (std::size_t r = 0; r < group_rows[g].size(); ++r) {
            const BudgetRow& row = group_rows[g][r];
            if (_is_total_budget_row(row))
                continue;
            const BudgetRowKey key = _budget_row_key(row, sources_at(groups[g].sources, r));
            group_maps[g][key] = &row;
            // Succeeds only for a key that neither the project nor an earlier group has, so each
            // phase-only row is listed once.
            if (key_rows.emplace(key, &row).second)
                phase_only.push_back(key);
        }
    }
    std::sort(phase_only.begin(), phase_only.end(), phase_column_key_less);
    order.insert(order.end(), phase_only.begin(), phase_only.end());

    const std::size_t n = groups.size();
    QStringList headers = {QStringLiteral("Code"), QStringLiteral("Description"), QStringLiteral("Unit")};
    for (const PhaseColumnGroup& group : groups)
        headers.append(group.name + QStringLiteral(" Qty"));
    headers.append(QStringLiteral("Unit Price"));
    // The two-argument arg() fills both places in one pass, so a "%2" inside a group name is left
    // alone.
    for (const PhaseColumnGroup& group : groups)
        headers.append(QStringLiteral("%1 Sum (%2)").arg(group.name, currency_code));
    headers.append(QStringLiteral("Total Project Qty"));
    headers.append(QStringLiteral("Total Project Sum (%1)").arg(currency_code));
    const std::size_t width = static_cast<std::size_t>(headers.size());
    // With two groups: quantities in columns 3 and 4, price in 5, sums in 6 and 7, project
    // quantity in 8 and project sum in 9. The headers above and the widths below must follow the
    // same order.
    const std::size_t price_col = 3 + n;
    const std::size_t sum_col = price_col + 1;
    const std::size_t project_qty_col = sum_col + n;
    const std::size_t project_sum_col = project_qty_col + 1;

    std::vector<PlannedRow> rows;
    rows.reserve(order.size() + 1);
    PlannedRow total(width);
    total[1] = PlannedCell::of_text(QStringLiteral("Project total"));
    // The group's own total rows were left out of group_maps, so this figure is always added up
    // from leaves, while the project's may come from its total row.
    for (std::size_t g = 0; g < n; ++g) {
        std::vector<BudgetRow> mapped;
        for (const auto& [key, row] : group_maps[g])
            mapped.push_back(*row);
        total[sum_col + g] = PlannedCell::of_number(round_to_decimals(_budget_total_sum(mapped), 2));
    }
    total[project_sum_col] = PlannedCell::of_number(round_to_decimals(_budget_total_sum(project), 2));
    rows.push_back(std::move(total));

    QStringList data_codes;
    for (const BudgetRowKey& key : order) {
        const BudgetRow& row = *key_rows.at(key);
        PlannedRow cells(width);
        const QString code = budget_cell_text(row, BUDGET_CODE_COL);
        // Added even when empty, so that index i here matches data row i for the formats below.
        data_codes.append(code.trimmed());
        cells[0] = PlannedCell::of_text(code);
        cells[1] = PlannedCell::of_text(budget_cell_text(row, BUDGET_DESCRIPTION_COL));
        cells[2] = PlannedCell::of_text(budget_cell_text(row, BUDGET_UNIT_COL));
        double group_qty = 0.0;
        double group_sum = 0.0;
        for (std::size_t g = 0; g < n; ++g) {
            const auto found = group_maps[g].find(key);
            const double qty =
                found != group_maps[g].end() ? num_at(*found->second, BUDGET_QUANTITY_COL) : 0.0;
            const double sum = found != group_maps[g].end() ? num_at(*found->second, BUDGET_TOTAL_COL) : 0.0;
            group_qty += qty;
            group_sum += sum;
            cells[3 + g] = PlannedCell::of_number(round_to_decimals(qty, 3));
            cells[sum_col + g] = PlannedCell::of_number(round_to_decimals(sum, 2));
        }
        const double qty = num_at(row, BUDGET_QUANTITY_COL);
        const double row_total = num_at(row, BUDGET_TOTAL_COL);
        double price =
            round_to_decimals(num_at(row, BUDGET_MATERIAL_UNIT_COL) + num_at(row, BUDGET_LABOR_UNIT_COL), 4);
        // Without unit prices the price is derived from the row: a total of 500 over a quantity of
        // 40 gives 12.5. A price that is still zero leaves the cell blank.
        if (price == 0.0 && qty != 0.0)
            price = round_to_decimals(row_total / qty, 4);
        if (price != 0.0 && std::isfinite(price))
            cells[price_col] = PlannedCell::of_number(price);
        // A row that only phases have is the sum of the groups, not the first group's figures.
        const bool in_project = project_keys.count(key) != 0;
        cells[project_qty_col] = PlannedCell::of_number(round_to_decimals(in_project ? qty : group_qty, 3));
        cells[project_sum_col] =
            PlannedCell::of_number(round_to_decimals(in_project ? row_total : group_sum, 2));
        rows.push_back(std::move(cells));
    }

    PlannedSheet sheet = plain_values_sheet(QStringLiteral("Phase Columns"), headers, std::move(rows));
    const CellFormat dark = dark_row_format();
    CellFormat bold;
    bold.bold = true;
    // Format 0 is the header's and 1 the project total's, so data row i sits at i + 2. The total
    // row is always present, so both indexes exist even with no data rows.
    sheet.row_formats.assign(sheet.rows.size(), CellFormat{});
    sheet.row_formats[0] = dark;
    sheet.row_formats[1] = bold;
    const QSet<QString> code_set(data_codes.begin(), data_codes.end());
    QSet<QString> parents;
    // A row is darkened when its code is the direct parent of another listed code.
    for (const QString& code : data_codes) {
        if (const QString parent = direct_parent_code(code, code_set); !parent.isEmpty())
            parents.insert(parent);
    }
    for (qsizetype i = 0; i < data_codes.size(); ++i) {
        if (!data_codes[i].isEmpty() && parents.contains(data_codes[i]))
            sheet.row_formats[static_cast<std::size_t>(i) + 2] = dark;
    }
    sheet.column_widths = {16, 60, 10};
    for (std::size_t g = 0; g < n; ++g)
        sheet.column_widths.push_back(14);
    sheet.column_widths.push_back(14);
    for (std::size_t g = 0; g < n; ++g)
        sheet.column_widths.push_back(16);
    sheet.column_widths.push_back(18);
    sheet.column_widths.push_back(20);
    // Keeps the header and project total in view when scrolling down, and code, description and
    // unit when scrolling sideways.
    sheet.freeze_row = 2;
    sheet.freeze_column = 3;
    sheet.fit_one_page_wide = true;
    return sheet;
}

} // namespace kelvoran
