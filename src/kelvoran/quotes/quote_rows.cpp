/*
 * Turns budget rows into the JSON rows of a quote, merges several budgets into one list, and
 * carries values between two lists of quote rows. The list-wide passes gather the parent codes of
 * the whole list first, because whether a row is a heading can depend on codes that stand after
 * it. Merging gives budget rows again, so its result can go through make_quote_rows like a single
 * budget. The two matching functions at the end work on finished quote rows and change one list in
 * place. Nothing is kept between calls.
 */
#include "kelvoran/quotes/quote_rows.h"

#include "kelvoran/budget/budget_row.h"
#include "kelvoran/quotes/quote_state.h"

#include <cmath>
#include <map>
#include <unordered_map>

namespace kelvoran::quotes {

namespace {

// Amounts nearer to zero than this count as zero, so a floating-point residue such as 1e-12 is
// never used as a divisor.
constexpr double kTiny = 1e-7;

// Rows may be shorter than the full column set; a cell past the end reads as empty text.
QString cell_text(const BudgetRow& row, int column)
{
    return column < static_cast<int>(row.size()) ? row[static_cast<std::size_t>(column)].text() : QString();
}

// A cell past the row's end, a number that is not finite and text that cannot be read as a number
// all give 0, so callers can add and compare without checks of their own.
double cell_number(const BudgetRow& row, int column)
{
    if (column >= static_cast<int>(row.size()))
        return 0.0;
    const BudgetCell& cell = row[static_cast<std::size_t>(column)];
    if (cell.is_number()) {
        const double value = cell.number();
        return std::isfinite(value) ? value : 0.0;
    }
    return _as_float(cell.text(), 0.0);
}

// The whole name is compared, so "Total" matches while "Total station hire" does not.
bool is_total_name(const QString& name)
{
    const QString n = name.trimmed().toLower();
    return n == QLatin1String("total") || n == QLatin1String("kogu kokku") || n == QLatin1String("project total") ||
           n == QLatin1String("kogu projekt");
}

Json text_json(const QString& text)
{
    return to_json(text);
}

} // namespace

// Cells stay text here; cell_number parses them when an amount is needed.
std::vector<BudgetRow> budget_rows_from_texts(const std::vector<QStringList>& rows)
{
    std::vector<BudgetRow> out;
    out.reserve(rows.size());
    for (const QStringList& texts : rows) {
        BudgetRow row;
        row.reserve(static_cast<std::size_t>(texts.size()));
        for (const QString& text : texts)
            row.emplace_back(text);
        out.push_back(std::move(row));
    }
    return out;
}

// Tests each code's proper prefixes against the set of codes: "1", "12" and "123" give the parents
// "1" and "12". Prefixes start at length 1, so the empty code of uncoded rows is never a parent.
QSet<QString> parent_codes(const std::vector<BudgetRow>& rows)
{
    QSet<QString> codes;
    for (const BudgetRow& row : rows)
        codes.insert(cell_text(row, BUDGET_CODE_COL).trimmed());
    QSet<QString> parents;
    for (const QString& code : codes) {
        for (qsizetype length = 1; length < code.size(); ++length) {
            const QString prefix = code.left(length);
            if (codes.contains(prefix))
                parents.insert(prefix);
        }
    }
    return parents;
}

bool is_skipped_budget_row(const BudgetRow& raw)
{
    const QString code = cell_text(raw, BUDGET_CODE_COL).trimmed();
    const QString name = cell_text(raw, BUDGET_DESCRIPTION_COL).trimmed();
    if (code.isEmpty() && name.isEmpty())
        return true;
    // One of the exact total names drops a row even when it has a code. The broader description
    // test below applies to rows without a code, so a coded work is not lost to it.
    if (is_total_name(name))
        return true;
    return code.isEmpty() && is_total_budget_description(name);
}

bool _is_budget_heading_raw(const BudgetRow& raw, const QSet<QString>& parents)
{
    const double quantity = cell_number(raw, BUDGET_QUANTITY_COL);
    if (std::abs(quantity) >= kTiny)
        return false;
    // No quantity and no total makes a heading whatever the unit or code.
    if (std::abs(cell_number(raw, BUDGET_TOTAL_COL)) < kTiny)
        return true;
    // A total without a quantity is either a group's sum or a lump sum. It is a group only without
    // a unit and with a code found in parents, so with an empty parents set such a row is priced
    // as an item.
    const QString code = cell_text(raw, BUDGET_CODE_COL).trimmed();
    return cell_text(raw, BUDGET_UNIT_COL).trimmed().isEmpty() && !code.isEmpty() && parents.contains(code);
}

std::optional<Json> _make_quote_row(const BudgetRow& raw, const QSet<QString>& parents)
{
    if (is_skipped_budget_row(raw))
        return std::nullopt;
    const QString code = cell_text(raw, BUDGET_CODE_COL).trimmed();
    const QString name = cell_text(raw, BUDGET_DESCRIPTION_COL).trimmed();
    double quantity = cell_number(raw, BUDGET_QUANTITY_COL);
    double material_unit = cell_number(raw, BUDGET_MATERIAL_UNIT_COL);
    double labor_unit = cell_number(raw, BUDGET_LABOR_UNIT_COL);
    const double material_total = cell_number(raw, BUDGET_MATERIAL_TOTAL_COL);
    const double labor_total = cell_number(raw, BUDGET_LABOR_TOTAL_COL);
    const double total = cell_number(raw, BUDGET_TOTAL_COL);
    const bool heading = _is_budget_heading_raw(raw, parents);
    if (!heading && std::abs(quantity) < kTiny) {
        // A lump sum: one piece at its total, split as its totals are when they make the total.
        quantity = 1.0;
        // Material 300 and labour 200 with a total of 500 stay split as 300 and 200. If the total
        // were 520, the parts would not explain it, and all 520 would go to material so that the
        // row still adds up to its total.
        if (std::abs(material_total + labor_total - total) < 0.005) {
            material_unit = material_total;
            labor_unit = labor_total;
        } else {
            material_unit = total;
            labor_unit = 0.0;
        }
    }
    const double base_unit = std::abs(quantity) > kTiny ? total / quantity : total;
    if (std::abs(quantity) > kTiny) {
        // A missing unit price is worked out from its total: 10 pieces with a material total of
        // 250 give 25 each. A unit price that is present is kept.
        if (std::abs(material_unit) < kTiny && std::abs(material_total) > kTiny)
            material_unit = material_total / quantity;
        if (std::abs(labor_unit) < kTiny && std::abs(labor_total) > kTiny)
            labor_unit = labor_total / quantity;
    }
    // With neither part priced, the price per piece goes to material, as _quote_unit adds up the
    // parts: quantity 4 and total 200 give a material price of 50.
    if (std::abs(material_unit) < kTiny && std::abs(labor_unit) < kTiny)
        material_unit = base_unit;

    Json row = Json::object();
    row["include"] = true;
    row["row_type"] = heading ? "heading" : "item";
    row["group"] = text_json(_group_from_code(code));
    row["code"] = text_json(code);
    row["description"] = text_json(name);
    // Headings get zeros even where the budget row carried a group sum; their totals are worked
    // out later from the items below them.
    row["qty"] = heading ? 0.0 : quantity;
    row["unit"] = text_json(cell_text(raw, BUDGET_UNIT_COL).trimmed());
    row["base_unit"] = heading ? 0.0 : base_unit;
    row["material_unit"] = heading ? 0.0 : material_unit;
    row["labor_unit"] = heading ? 0.0 : labor_unit;
    // Markups start at zero and _preserve_row_settings can bring back the user's. A readable part
    // markup wins over markup_pct, so changing markup_pct alone does not alter the price of a row
    // made here.
    row["markup_pct"] = 0.0;
    row["material_markup_pct"] = 0.0;
    row["labor_markup_pct"] = 0.0;
    row["comment"] = text_json(cell_text(raw, BUDGET_GROSS_NET_COL));
    return row;
}

Json make_quote_rows(const std::vector<BudgetRow>& raw_rows)
{
    // Taken from all rows before the first one is judged, since a group row usually stands above
    // its children.
    const QSet<QString> parents = parent_codes(raw_rows);
    Json rows = Json::array();
    for (const BudgetRow& raw : raw_rows) {
        if (std::optional<Json> row = _make_quote_row(raw, parents))
            rows.push_back(std::move(*row));
    }
    return rows;
}

std::vector<BudgetRow> _aggregate_budget_rows(const std::vector<std::vector<BudgetRow>>& row_sets)
{
    // What is gathered for one key. A heading's row is complete when made, while an item's row
    // holds just its texts until the sums are written in at the end.
    struct Record
    {
        BudgetRow row;
        bool heading = false;
        double quantity = 0.0;
        double material = 0.0;
        double labor = 0.0;
        double total = 0.0;
        QStringList comments;
    };
    std::vector<BudgetRow> all;
    for (const std::vector<BudgetRow>& set : row_sets)
        all.insert(all.end(), set.begin(), set.end());
    // Parents come from all budgets together, so a group row counts as a heading even when its
    // child codes stand in another budget.
    const QSet<QString> parents = parent_codes(all);

    std::vector<Record> records;
    std::map<std::array<QString, 3>, std::size_t> index;
    for (const BudgetRow& raw : all) {
        if (is_skipped_budget_row(raw))
            continue;
        const QString code = cell_text(raw, BUDGET_CODE_COL).trimmed();
        const QString name = cell_text(raw, BUDGET_DESCRIPTION_COL).trimmed();
        const QString unit = cell_text(raw, BUDGET_UNIT_COL).trimmed();
        const bool heading = _is_budget_heading_raw(raw, parents);
        // Letter case is ignored. A heading's unit is left out, so headings that differ in nothing
        // but the unit become one.
        const std::array<QString, 3> key{code.toLower(), name.toLower(), heading ? QString() : unit.toLower()};
        const QString comment = cell_text(raw, BUDGET_GROSS_NET_COL).trimmed();
        auto it = index.find(key);
        if (it == index.end()) {
            Record record;
            record.heading = heading;
            if (heading) {
                record.row = BudgetRow(10, BudgetCell(QString()));
                record.row[BUDGET_CODE_COL] = BudgetCell(code);
                record.row[BUDGET_DESCRIPTION_COL] = BudgetCell(name);
                record.row[BUDGET_GROSS_NET_COL] = BudgetCell(cell_text(raw, BUDGET_GROSS_NET_COL));
            } else {
                // The order must match the BUDGET_*_COL positions, since the sums are later
                // written through those constants.
                record.row = {BudgetCell(code), BudgetCell(name), BudgetCell(0.0), BudgetCell(unit),
                              BudgetCell(0.0),  BudgetCell(0.0),  BudgetCell(0.0), BudgetCell(0.0),
                              BudgetCell(0.0),  BudgetCell(QString())};
            }
            // The index holds positions, not pointers, because records may move in memory as the
            // vector grows.
            it = index.emplace(key, records.size()).first;
            records.push_back(std::move(record));
            // A new heading is finished here; a new item goes on, so its first amounts are added
            // by the same lines as later ones.
            if (heading)
                continue;
        }
        Record& record = records[it->second];
        if (record.heading)
            continue;
        record.quantity += cell_number(raw, BUDGET_QUANTITY_COL);
        record.material += cell_number(raw, BUDGET_MATERIAL_TOTAL_COL);
        record.labor += cell_number(raw, BUDGET_LABOR_TOTAL_COL);
        record.total += cell_number(raw, BUDGET_TOTAL_COL);
        // A comment repeated in several budgets is kept once; different ones are joined with "; ".
        if (!comment.isEmpty() && !record.comments.contains(comment))
            record.comments.append(comment);
    }

    std::vector<BudgetRow> out;
    out.reserve(records.size());
    for (Record& record : records) {
        if (!record.heading) {
            BudgetRow& row = record.row;
            row[BUDGET_QUANTITY_COL] = BudgetCell(record.quantity);
            // Unit prices are weighted by quantity: 10 pieces for 100 and 30 for 360 give 460 / 40
            // = 11.5. Without a quantity they stay 0, and _make_quote_row can still price the row
            // as a lump sum from its totals.
            if (std::abs(record.quantity) > kTiny) {
                row[BUDGET_MATERIAL_UNIT_COL] = BudgetCell(record.material / record.quantity);
                row[BUDGET_LABOR_UNIT_COL] = BudgetCell(record.labor / record.quantity);
            }
            row[BUDGET_MATERIAL_TOTAL_COL] = BudgetCell(record.material);
            row[BUDGET_LABOR_TOTAL_COL] = BudgetCell(record.labor);
            row[BUDGET_TOTAL_COL] = BudgetCell(record.total);
            row[BUDGET_GROSS_NET_COL] = BudgetCell(record.comments.join(QStringLiteral("; ")));
        }
        out.push_back(std::move(record.row));
    }
    return out;
}

void _preserve_row_settings(const Json& old_rows, Json& new_rows)
{
    if (!old_rows.is_array() || !new_rows.is_array())
        return;
    // Both maps point into old_rows, which therefore must not change while this runs.
    std::map<std::array<QString, 3>, const Json*> by_key;
    std::unordered_map<QString, const Json*> by_code;
    for (const Json& old : old_rows) {
        if (!old.is_object() || is_heading(old))
            continue;
        // Among old rows with the same full key the last one wins, while by_code keeps the first
        // row of each code.
        by_key[_quote_row_key(old)] = &old;
        const QString code = json_string(old, "code").trimmed().toLower();
        if (!code.isEmpty())
            by_code.try_emplace(code, &old);
    }
    for (Json& row : new_rows) {
        if (!row.is_object() || is_heading(row))
            continue;
        const Json* old = nullptr;
        // The full key goes first; the code alone then finds rows whose description or unit was
        // changed. A row without a code can match by full key only, as empty codes are not put in
        // by_code.
        if (const auto it = by_key.find(_quote_row_key(row)); it != by_key.end())
            old = it->second;
        else if (const auto code = by_code.find(json_string(row, "code").trimmed().toLower()); code != by_code.end())
            old = code->second;
        if (old == nullptr)
            continue;
        const double common = _as_float(member(*old, "markup_pct"));
        row["markup_pct"] = common;
        // An old row that has only markup_pct 10 gives 10 to both parts as well.
        row["material_markup_pct"] = _as_float(member(*old, "material_markup_pct"), common);
        row["labor_markup_pct"] = _as_float(member(*old, "labor_markup_pct"), common);
        // A missing or null tick in the old row leaves the new row's own tick.
        if (const Json* include = find_member(*old, "include"); include != nullptr && !include->is_null())
            row["include"] = truthy(*include);
    }
}

int refresh_prices_from_rows(Json& rows, const Json& made_rows)
{
    if (!rows.is_array() || !made_rows.is_array())
        return 0;
    // Compared as stored, without the trimming and lower-casing of _quote_row_key, so a row whose
    // texts the user edited keeps its prices.
    const auto key = [](const Json& row) {
        return std::array<QString, 3>{json_string(row, "code"), json_string(row, "description"),
                                      json_string(row, "unit")};
    };
    std::map<std::array<QString, 3>, const Json*> made;
    // If made rows share a key, the last one supplies the values for every quote row with that
    // key.
    for (const Json& row : made_rows) {
        if (row.is_object())
            made[key(row)] = &row;
    }
    int updated = 0;
    for (Json& row : rows) {
        if (!row.is_object() || is_heading(row))
            continue;
        const auto it = made.find(key(row));
        if (it == made.end() || is_heading(*it->second))
            continue;
        for (const char* field : {"qty", "base_unit", "material_unit", "labor_unit"})
            row[field] = _as_float(member(*it->second, field));
        // Counts matched rows, including those whose values were already the same.
        ++updated;
    }
    return updated;
}

} // namespace kelvoran::quotes
