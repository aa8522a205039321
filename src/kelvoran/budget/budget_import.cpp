#include "kelvoran/budget/budget_import.h"

#include <algorithm>
#include <cmath>

namespace kelvoran {

namespace {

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
    if (header.row <= 0)
        return out;
    auto column = [&](const char* name) -> std::optional<int> {
        const auto it = header.columns.find(QString::fromUtf8(name));
        return it == header.columns.end() ? std::nullopt : std::optional<int>(it->second);
    };
    const auto c_code = column("Code"), c_desc = column("Description"), c_qty = column("Quantity"),
               c_unit = column("Unit"), c_mat = column("Material unit"), c_lab = column("Labor unit"),
               c_mat_total = column("Material total"), c_lab_total = column("Labor total"),
               c_unit_price = column("Unit price"), c_total = column("Total"), c_comment = column("Comment"),
               c_origin = column("Price origin");
    const std::string fallback_origin = to_utf8(QStringLiteral("Imported from ") + source_name);
    const std::string source = to_utf8(source_name);

    for (const SheetRow& row : sheet.rows) {
        // header.row is 1-based: the rows below it start at the 0-based header.row.
        if (row.row < header.row)
            continue;
        auto cell = [&](const std::optional<int>& c) -> CellValue {
            if (!c)
                return {};
            const auto it = std::lower_bound(row.cells.begin(), row.cells.end(), *c,
                                             [](const SheetCell& cell, int col) { return cell.col < col; });
            return it != row.cells.end() && it->col == *c ? it->value : CellValue{};
        };
        auto text = [&](const std::optional<int>& c) { return cell(c).to_text().trimmed(); };
        const QString code = text(c_code);
        const QString description = text(c_desc);
        if (code.isEmpty() && description.isEmpty())
            continue;
        auto read = [&](const std::optional<int>& c) {
            const Figure f = figure_of(_import_budget_version_num(cell(c)));
            if (!f.blank && !f.number)
                ++out.unreadable_numbers;
            return f;
        };
        const Figure quantity = read(c_qty);
        Figure material_unit = read(c_mat);
        Figure labor_unit = read(c_lab);
        const Figure unit_price = read(c_unit_price);
        const Figure total_cell = read(c_total);
        const Figure material_total = read(c_mat_total);
        const Figure labor_total = read(c_lab_total);

        if (!unit_price.blank && material_unit.blank)
            material_unit = unit_price;
        if (labor_unit.blank && (!material_unit.blank || !total_cell.blank))
            labor_unit = number_figure(0.0);
        const double qty = quantity.value();
        double total = total_cell.blank ? material_total.value() + labor_total.value() : total_cell.value();
        if (material_unit.blank && std::abs(qty) > kTiny && !total_cell.blank)
            material_unit = number_figure(total / qty);
        const double mat_unit = material_unit.value();
        const double lab_unit = labor_unit.value();
        double material = 0.0;
        double labor = 0.0;
        if (material_total.blank && labor_total.blank) {
            material = qty * mat_unit;
            labor = qty * lab_unit;
        } else {
            material = material_total.value();
            labor = labor_total.value();
        }
        if (std::abs(material) < kTiny && std::abs(labor) < kTiny && std::abs(total) > kTiny)
            material = total;
        if (std::abs(total) < kTiny && (std::abs(material) > kTiny || std::abs(labor) > kTiny))
            total = material + labor;

        const QString unit = text(c_unit);
        const QString origin = text(c_origin);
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
        stored["comment"] = to_utf8(text(c_comment));
        stored["price_origin"] = origin.isEmpty() ? fallback_origin : to_utf8(origin);
        stored["external_budget_import"] = true;
        stored["external_budget_source"] = source;
        stored["external_budget_group"] = unit.isEmpty();
        stored["external_budget_sort_index"] = static_cast<std::int64_t>(out.rows.size());
        out.rows.push_back(std::move(stored));
    }
    return out;
}

std::optional<ManualBudgetImport> read_manual_budget_import(const Workbook& workbook, const QString& source_name)
{
    for (const Sheet& sheet : workbook.sheets) {
        const BudgetImportHeader header = _find_budget_import_header_row(sheet);
        if (header.row > 0)
            return read_manual_budget_import_rows(sheet, header, source_name);
    }
    return std::nullopt;
}

bool is_generated_manual_budget_row(const Json& row)
{
    if (!row.is_object())
        return false;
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
    JsonList& rows = budget._manual_budget_rows;
    if (replace)
        std::erase_if(rows, [](const Json& row) { return !is_generated_manual_budget_row(row); });
    rows.reserve(rows.size() + imported.size());
    for (Json& row : imported)
        rows.push_back(std::move(row));
}

} // namespace kelvoran
