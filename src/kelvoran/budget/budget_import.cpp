/*
 * Turns the rows of a budget worksheet into manual budget rows kept as Json objects, and merges
 * such rows into a project's list. Each number cell becomes a Figure that keeps blank apart from
 * unreadable, so missing prices and totals can be derived from the figures present while
 * unreadable texts count as 0 and are tallied. The workbook reader finds the sheet with its header
 * and hands both to the row reader. The merge relies on the same test for generated rows that the
 * counting uses, so what is counted as own is what a replacement removes.
 */
#include "kelvoran/budget/budget_import.h"
#include "kelvoran/project/budget_section.h"

#include <algorithm>
#include <cmath>

namespace kelvoran {

namespace {

// Amounts smaller than this count as zero in the guard of the division and when a missing cost or
// total is filled in, so a rounding residue does not pass for a real figure.
constexpr double kTiny = 1e-12;

// A read figure: blank (an empty cell or a missing column), a number, or a text that is no number.
struct Figure
{
    bool blank = true;
    std::optional<double> number;

    double value() const { return number.value_or(0.0); }
};

Figure figure_of(const Json& read)
{
    // Null, other Json types and an empty string stay blank. A non-empty string ends up not blank
    // yet without a number, the state the row reader counts as unreadable.
    Figure out;
    if (read.is_number()) {
        out.blank = false;
        out.number = read.get<double>();
    } else if (read.is_string() && !read.get_ref<const std::string&>().empty()) {
        out.blank = false;
    }
    return out;
}

Figure number_figure(double value)
{
    Figure out;
    out.blank = false;
    out.number = value;
    return out;
}

} // namespace

ManualBudgetImport read_manual_budget_import_rows(const Sheet& sheet, const BudgetImportHeader& header,
                                                  const QString& source_name)
{
    ManualBudgetImport out;
    // The header row is 1-based, so 0 or less means that no header was found and the result has no
    // rows.
    if (header.row <= 0)
        return out;
    const BudgetImportColumns c = budget_import_columns(header);
    const std::string fallback_origin = to_utf8(QStringLiteral("Imported from ") + source_name);
    const std::string source = to_utf8(source_name);

    for (const SheetRow& row : sheet.rows) {
        // header.row is 1-based: the rows below it start at the 0-based header.row.
        if (row.row < header.row)
            continue;
        auto cell = [&row](const std::optional<int>& column) { return budget_import_cell(row, column); };
        auto text = [&](const std::optional<int>& column) { return cell(column).to_text().trimmed(); };
        const QString code = text(c.code);
        const QString description = text(c.description);
        if (code.isEmpty() && description.isEmpty())
            continue;
        // Used once per number column and row, so that an unreadable cell is tallied a single
        // time.
        auto read = [&](const std::optional<int>& column) {
            const Figure f = figure_of(_import_budget_version_num(cell(column)));
            if (!f.blank && !f.number)
                ++out.unreadable_numbers;
            return f;
        };
        const Figure quantity = read(c.quantity);
        Figure material_unit = read(c.material_unit);
        Figure labor_unit = read(c.labor_unit);
        const Figure unit_price = read(c.unit_price);
        const Figure total_cell = read(c.total);
        const Figure material_total = read(c.material_total);
        const Figure labor_total = read(c.labor_total);

        // A single unit price column stands in for the material price, but only where the row has
        // no material price of its own.
        if (!unit_price.blank && material_unit.blank)
            material_unit = unit_price;
        if (labor_unit.blank && (!material_unit.blank || !total_cell.blank))
            labor_unit = number_figure(0.0);
        const double qty = quantity.value();
        double total = total_cell.blank ? material_total.value() + labor_total.value() : total_cell.value();
        // With quantity 4, total 100 and no price, the unit price becomes 100 / 4 = 25. The guard
        // on the quantity prevents a division by zero.
        if (material_unit.blank && std::abs(qty) > kTiny && !total_cell.blank)
            material_unit = number_figure(total / qty);
        const double mat_unit = material_unit.value();
        const double lab_unit = labor_unit.value();
        double material = 0.0;
        double labor = 0.0;
        // Given cost totals win over quantity times price; when just one of the two is given, the
        // other counts as 0.
        if (material_total.blank && labor_total.blank) {
            material = qty * mat_unit;
            labor = qty * lab_unit;
        } else {
            material = material_total.value();
            labor = labor_total.value();
        }
        // A total that nothing splits goes to material: a row with total 500 and no quantity or
        // price gets material 500 and labor 0.
        if (std::abs(material) < kTiny && std::abs(labor) < kTiny && std::abs(total) > kTiny)
            material = total;
        // The reverse case: quantity 3 at a material price of 10 without any total column gives
        // material 30, and the total is filled in as 30.
        if (std::abs(total) < kTiny && (std::abs(material) > kTiny || std::abs(labor) > kTiny))
            total = material + labor;

        const QString unit = text(c.unit);
        const QString origin = text(c.price_origin);
        Json stored = Json::object();
        stored["code"] = to_utf8(code);
        stored["name"] = to_utf8(description);
        stored["quantity"] = qty;
        stored["unit"] = to_utf8(unit);
        stored["material_unit"] = mat_unit;
        stored["labor_unit"] = lab_unit;
        stored["material"] = material;
        stored["labor"] = labor;
        stored["total"] = total;
        stored["comment"] = to_utf8(text(c.comment));
        stored["price_origin"] = origin.isEmpty() ? fallback_origin : to_utf8(origin);
        stored["external_budget_import"] = true;
        stored["external_budget_source"] = source;
        stored["external_budget_group"] = unit.isEmpty();
        // The index counts the rows kept so far, so skipped blank rows leave no gap in it.
        stored["external_budget_sort_index"] = static_cast<std::int64_t>(out.rows.size());
        out.rows.push_back(std::move(stored));
    }
    return out;
}

std::optional<ManualBudgetImport> read_manual_budget_import(const Workbook& workbook,
                                                            const QString& source_name)
{
    const std::optional<BudgetImportSheet> found = find_budget_import_sheet(workbook);
    if (!found)
        return std::nullopt;
    return read_manual_budget_import_rows(*found->sheet, found->header, source_name);
}

bool is_generated_manual_budget_row(const Json& row)
{
    // A row that is no object counts as own, so a replacement removes it too.
    if (!row.is_object())
        return false;
    // One id that is neither null nor blank is enough to mark the row as generated.
    for (const char* key : {"recurring_set_id", "reference_object_id", "procurement_package_id"}) {
        const Json& id = member(row, key);
        if (!id.is_null() && !json_to_qstring(id).trimmed().isEmpty())
            return true;
    }
    return false;
}

ManualRowCounts count_manual_budget_rows(const JsonList& rows)
{
    ManualRowCounts counts;
    for (const Json& row : rows)
        ++(is_generated_manual_budget_row(row) ? counts.generated : counts.own);
    return counts;
}

void put_imported_manual_rows(BudgetSection& budget, JsonList imported, bool replace)
{
    JsonList& rows = budget._manual_budget_rows.edit();
    if (replace)
        std::erase_if(rows, [](const Json& row) { return !is_generated_manual_budget_row(row); });
    rows.reserve(rows.size() + imported.size());
    for (Json& row : imported)
        rows.push_back(std::move(row));
}

} // namespace kelvoran
