/*
 * Reads budget rows by column number and tells their kinds apart by what the cells hold, for typed
 * rows and text rows alike, then reads manual records and carries leaves to and from JSON. The
 * priced test is one template and the total tests share one description check, so a change to
 * either rule reaches both row forms. Cell access past the end of a row yields an empty value,
 * which lets the total tests take rows of any width. Nothing here keeps state between calls.
 */
#include "kelvoran/budget/budget_row.h"

#include "kelvoran/base/text_format.h"
#include "kelvoran/project/budget_number.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace kelvoran {

namespace {

constexpr double kPricedEpsilon = 1e-12;

// A value that is missing or is not a string reads as the empty text, so callers need no type
// check of their own.
QString json_text(const Json& object, const char* key)
{
    const Json* value = find_member(object, key);
    return value != nullptr && value->is_string() ? from_utf8(value->get_ref<const std::string&>())
                                                  : QString();
}

// One non-zero cell is enough: quantity 0 with a labour price of 12 is priced, and so is a
// negative quantity, because the absolute value is tested.
template <typename Row> bool priced(const Row& row)
{
    for (const int column : {BUDGET_QUANTITY_COL, BUDGET_MATERIAL_UNIT_COL, BUDGET_LABOR_UNIT_COL}) {
        // The width is checked before the cell is read, so a row that ends before the price
        // columns is judged by the cells it has.
        if (column < static_cast<int>(row.size()) && std::abs(_num(row[column])) > kPricedEpsilon)
            return true;
    }
    return false;
}

bool project_total_description(const QString& description)
{
    // Only letters that fold to ASCII letters one for one can spell either name, so a text of
    // another length is neither; most rows are told so without a lower-case copy.
    const qsizetype length = description.size();
    // The two names have 12 and 13 characters. A longer text is trimmed before it is ruled out, so
    // the 13-character name with a space on each side, 15 in all, still reaches the comparison.
    if (length < 12 || (length > 13 && description.trimmed().size() > 13))
        return false;
    const QString lower = description.trimmed().toLower();
    return lower == QLatin1String("kogu projekt") || lower == QLatin1String("project total");
}

} // namespace

BudgetCell budget_cell(const BudgetRow& row, int column)
{
    return column >= 0 && column < static_cast<int>(row.size()) ? row[column] : BudgetCell();
}

QString budget_cell_text(const BudgetRow& row, int column)
{
    return column >= 0 && column < static_cast<int>(row.size()) ? row[column].text() : QString();
}

QString budget_cell_text(const QStringList& row, int column)
{
    return column >= 0 && column < row.size() ? row[column] : QString();
}

BudgetRow _normalize_budget_display_row(const BudgetRow& row)
{
    BudgetRow out = row;
    normalize_budget_display_row(out);
    return out;
}

void normalize_budget_display_row(BudgetRow& row)
{
    if (row.size() == 10) {
        row.emplace_back();
        row.emplace_back();
    } else if (row.size() == 11) {
        // Inserting moves the price origin from cell 10 to cell 11. Padding this width at the end
        // instead would leave the origin standing in the user comment column, so this case has to
        // be told apart before the general one.
        row.insert(row.begin() + BUDGET_USER_COMMENT_COL, BudgetCell());
    } else if (row.size() < BUDGET_COLUMN_COUNT) {
        row.resize(BUDGET_COLUMN_COUNT);
    }
}

double _row_qty_value(const BudgetRow& row)
{
    return row.size() < 3 ? 0.0 : _num(row[BUDGET_QUANTITY_COL]);
}

double _row_qty_value(const QStringList& row)
{
    return row.size() < 3 ? 0.0 : _num(row[BUDGET_QUANTITY_COL]);
}

bool is_total_budget_description(const QString& description)
{
    const QString lower = description.trimmed().toLower();
    return lower == QLatin1String("kokku") || lower == QLatin1String("total") ||
           project_total_description(lower);
}

// The empty code keeps a coded group out: a row with code "21" and the description "Total" is not
// a total row.
bool _is_total_budget_row(const BudgetRow& row)
{
    return budget_cell_text(row, BUDGET_CODE_COL).trimmed().isEmpty() &&
           is_total_budget_description(budget_cell_text(row, BUDGET_DESCRIPTION_COL));
}

bool _is_total_budget_row(const QStringList& row)
{
    return budget_cell_text(row, BUDGET_CODE_COL).trimmed().isEmpty() &&
           is_total_budget_description(budget_cell_text(row, BUDGET_DESCRIPTION_COL));
}

bool _is_project_total_row(const BudgetRow& row)
{
    return project_total_description(budget_cell_text(row, BUDGET_DESCRIPTION_COL));
}

bool _is_project_total_row(const QStringList& row)
{
    return project_total_description(budget_cell_text(row, BUDGET_DESCRIPTION_COL));
}

bool is_priced_budget_row(const QStringList& row)
{
    return priced(row);
}

bool is_priced_budget_row(const BudgetRow& row)
{
    return priced(row);
}

bool is_external_budget_record(const Json& manual_row)
{
    return manual_row.is_object() && truthy(member(manual_row, "external_budget_import"));
}

// A unit that is absent or not a string counts as empty here, so it makes an external record a
// group even without the group flag.
bool is_external_group_record(const Json& manual_row)
{
    return is_external_budget_record(manual_row) && (truthy(member(manual_row, "external_budget_group")) ||
                                                     json_text(manual_row, "unit").trimmed().isEmpty());
}

QString external_budget_source(const Json& manual_row)
{
    QString source = json_text(manual_row, "external_budget_source").trimmed();
    if (source.isEmpty())
        source = json_text(manual_row, "source_path").trimmed();
    return source.isEmpty() ? QStringLiteral("external") : source;
}

Json budget_leaf_to_json(const BudgetLeaf& leaf)
{
    // JSON has no number for NaN or infinity, so such a price is written as null and reads back as
    // absent, just like a price that was never set.
    auto optional_number = [](const std::optional<double>& value) {
        return value && std::isfinite(*value) ? Json(*value) : Json(nullptr);
    };
    Json out = Json::object();
    out["evs_code"] = to_json(leaf.evs_code);
    out["class_code"] = to_json(leaf.class_code);
    out["name"] = to_json(leaf.name);
    out["unit"] = to_json(leaf.unit);
    out["display_value"] = _num(leaf.display_value);
    out["material_cost"] = _num(leaf.material_cost);
    out["labor_cost"] = _num(leaf.labor_cost);
    out["material_unit"] = optional_number(leaf.material_unit);
    out["labor_unit"] = optional_number(leaf.labor_unit);
    out["comment"] = to_json(leaf.comment);
    out["source_idx"] = leaf.source_idx ? Json(*leaf.source_idx) : Json(nullptr);
    return out;
}

BudgetLeaf budget_leaf_from_json(const Json& value)
{
    // A price stored as text, such as "12.5", gives an absent price and not 0. The difference
    // matters, since an absent price is worked out from cost and quantity while 0 would stand as a
    // real price.
    auto optional_number = [&value](const char* key) -> std::optional<double> {
        const Json* found = find_member(value, key);
        if (found == nullptr || !found->is_number())
            return std::nullopt;
        const double number = found->get<double>();
        return std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
    };
    BudgetLeaf leaf;
    leaf.evs_code = json_text(value, "evs_code");
    leaf.class_code = json_text(value, "class_code");
    leaf.name = json_text(value, "name");
    leaf.unit = json_text(value, "unit");
    // Quantity and costs have no absent state in the leaf, so they go through _num and not through
    // the optional reader used for the unit prices.
    leaf.display_value = _num(member(value, "display_value"));
    leaf.material_cost = _num(member(value, "material_cost"));
    leaf.labor_cost = _num(member(value, "labor_cost"));
    leaf.material_unit = optional_number("material_unit");
    leaf.labor_unit = optional_number("labor_unit");
    leaf.comment = json_text(value, "comment");
    if (const Json* source = find_member(value, "source_idx");
        source != nullptr && source->is_number_integer()) {
        // The index is read in 64 bits so that its range is checked before it is narrowed:
        // 2147483648 does not fit an int and leaves the source absent, as -1 does.
        const auto index = source->get<std::int64_t>();
        if (index >= 0 && index <= std::numeric_limits<int>::max())
            leaf.source_idx = static_cast<int>(index);
    }
    return leaf;
}

} // namespace kelvoran
