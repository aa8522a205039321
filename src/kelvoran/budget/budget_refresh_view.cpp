/*
 * Turns the rows of a budget build into the cells a table shows: their text, alignment, tooltips,
 * colours and whether they may be edited. budget_table_view gathers what the rows share in one
 * TableContext, has row_view make the rows in parts that may run on several threads, and then maps
 * codes to rows by itself. The texts come from budget_row_display_text, which gives a quantity the
 * decimals its prices and totals call for and hands the other columns to budget_cell_display_text.
 * The rows and the budget are only read, which is what lets the parts share them.
 */
#include "kelvoran/budget/budget_refresh.h"

#include "kelvoran/budget/budget_display.h"
#include "kelvoran/budget/budget_refresh_rows.h"

#include "kelvoran/base/parallel_for.h"
#include "kelvoran/base/rounding.h"
#include "kelvoran/base/text_format.h"
#include "kelvoran/budget/budget_codes.h"
#include "kelvoran/budget/budget_stores.h"
#include "kelvoran/project/budget_number.h"
#include "kelvoran/project/budget_section.h"

#include <array>
#include <cmath>
#include <utility>

namespace kelvoran {

namespace {

// QRgb is 0xAARRGGBB, so the leading ff makes each of these colours opaque.
constexpr QRgb kLightBackground = 0xffffffff;
constexpr QRgb kLightText = 0xff2b2f38;
constexpr QRgb kDarkBackground = 0xff2b2f38;
constexpr QRgb kDarkText = 0xffe8ecf1;
constexpr QRgb kErrorBackground = 0xfff8caca;
constexpr QRgb kErrorText = 0xff5c1e1e;

bool numeric_column(int column)
{
    // The second test takes in the whole run of columns from the material unit price to the total,
    // so it depends on the order of the column constants.
    return column == BUDGET_QUANTITY_COL ||
           (column >= BUDGET_MATERIAL_UNIT_COL && column <= BUDGET_TOTAL_COL);
}

QString unit_label(const QString& unit)
{
    // The same few units come on every row.
    const QString key = budget_refresh_rows::unit_key(unit);
    // The feet spellings are settled by unit_key, the metric ones below by comparing the trimmed,
    // lower-case text. A unit that matches neither comes back exactly as it was stored.
    if (key == QLatin1String("ft2"))
        return QString::fromUtf8("ft²");
    if (key == QLatin1String("ft3"))
        return QString::fromUtf8("ft³");
    const QString plain = unit.trimmed().toLower();
    if (plain == QLatin1String("m2") || plain == QString::fromUtf8("m²") || plain == QLatin1String("m^2"))
        return QString::fromUtf8("m²");
    if (plain == QLatin1String("m3") || plain == QString::fromUtf8("m³") || plain == QLatin1String("m^3"))
        return QString::fromUtf8("m³");
    return unit;
}

// "Price source: procurement offer ..." for a row whose code has a procurement link to a package
// that still exists; empty otherwise.
QString procurement_tooltip(const BudgetSection& budget, const JsonList& packages, const CodeMap& lookup,
                            const QString& code)
{
    if (budget._budget_code_overrides.empty() || code.trimmed().isEmpty())
        return {};
    const Json* entry = nullptr;
    // The first alias with a non-empty object wins. An alias with an empty entry is passed over,
    // so it does not hide a filled one under a later alias.
    for (const QString& alias : _budget_code_aliases(lookup, code)) {
        const auto found = budget._budget_code_overrides.find(alias);
        if (found != budget._budget_code_overrides.end() && found->second.is_object() &&
            !found->second.empty()) {
            entry = &found->second;
            break;
        }
    }
    if (entry == nullptr)
        return {};
    const QString package = manual_row_text(*entry, "procurement_package_id").trimmed();
    if (!_procurement_package_exists(packages, package))
        return {};
    QString supplier = manual_row_text(*entry, "procurement_supplier").trimmed();
    if (supplier.isEmpty())
        supplier = QStringLiteral("selected offer");
    QString text = QStringLiteral("Price source: procurement offer ") + supplier;
    if (const Json* percent = find_member(*entry, "procurement_percent")) {
        std::optional<double> value;
        // The percentage may be stored as a number or as text. One that cannot be read or is not
        // finite is left out, and the rest of the tooltip still stands.
        if (percent->is_number())
            value = percent->get<double>();
        else if (percent->is_string())
            value = parse_number(json_to_qstring(*percent));
        if (value && std::isfinite(*value))
            text += QStringLiteral(" at ") + format_fixed(*value, 2) + QLatin1Char('%');
    }
    return text + QStringLiteral(". Double-click this comment cell to open the package.");
}

QString joined_tooltip(const QString& own, const QString& added)
{
    if (added.isEmpty())
        return own;
    return own.isEmpty() ? added : own + QStringLiteral("\n\n") + added;
}

} // namespace

QString budget_cell_display_text(const BudgetCell& cell, int column)
{
    if (column == BUDGET_UNIT_COL)
        return unit_label(cell.text());
    // The note writes its figures with a point, as it is stored and read back; the row around it
    // shows money with a decimal comma, and so does the note.
    if (column == BUDGET_GROSS_NET_COL && cell.is_text())
        return shown_decimal_marks_in_text(cell.text());
    // A number cell that does not equal a cell made from its own number, as a NaN does not equal
    // itself, shows empty; other cells outside the number columns show their plain text.
    if (!numeric_column(column))
        return cell.is_number() && !(cell == BudgetCell(cell.number())) ? QString() : cell.text();
    const int decimals = column == BUDGET_QUANTITY_COL ? 1 : 2;
    if (cell.is_number())
        return format_quantity_shown(cell.number(), decimals);
    const QString text = cell.text();
    if (text.trimmed().isEmpty())
        return text;
    // A text figure is read and formatted again, so a price stored as text looks like one stored
    // as a number.
    if (const auto value = read_decimal_number(text))
        return format_quantity_shown(*value, decimals);
    // A text that reads as no finite number is shown as it is, but never as a NaN or an infinity.
    return parse_number(text) ? QString() : text;
}

// Picks how many decimals a quantity needs for the row to add up as the user sees it. For 2.25 at
// 10.00 with a total of 22.50, one decimal shows 2.3 and gives 23.00, two show 2.25 and give
// 22.50, so the result is 2.
int budget_quantity_decimals(const BudgetRow& row)
{
    const double quantity = _num(budget_refresh_rows::at(row, BUDGET_QUANTITY_COL));
    if (!std::isfinite(quantity) || quantity == 0.0)
        return 1;
    // The shown prices and totals are the same whatever decimals are tried: each is rounded once.
    struct Shown
    {
        double price = 0.0;
        double total = 0.0;
    };
    // One slot each for material and labor; `priced` counts the slots in use, and agrees() must
    // not read beyond it.
    std::array<Shown, 2> shown;
    std::size_t priced = 0;
    for (const auto& [unit_col, total_col] : {std::pair{BUDGET_MATERIAL_UNIT_COL, BUDGET_MATERIAL_TOTAL_COL},
                                              std::pair{BUDGET_LABOR_UNIT_COL, BUDGET_LABOR_TOTAL_COL}}) {
        const BudgetCell& unit = budget_refresh_rows::at(row, unit_col);
        if (unit.is_text() && unit.text().trimmed().isEmpty())
            continue;
        const double price = round_money(_num(unit));
        // A price that rounds to zero gives zero for any quantity, so it cannot help choose the
        // decimals. With neither price left, agrees(1) holds at once and the quantity shows one
        // decimal.
        if (price == 0.0)
            continue;
        shown[priced++] = {price, round_money(_num(budget_refresh_rows::at(row, total_col)))};
    }
    const auto agrees = [&](int decimals) {
        const double quantity_shown = round_half_away(quantity, decimals);
        for (std::size_t i = 0; i < priced; ++i) {
            // Both sides have been through round_money, so the same amount in cents should be the
            // same double and an exact comparison will do. Both prices must agree, not just one.
            if (round_money(quantity_shown * shown[i].price) != shown[i].total)
                return false;
        }
        return true;
    };
    // As few decimals as make the shown quantity times the shown price the shown total: 12.4637 m²
    // at 45.50 is 567.10, which 12.464 would not give (567.11). A row whose total is no product
    // of them (a fixed total) shows three.
    for (int decimals = 1; decimals <= 6; ++decimals) {
        // The smallest count that fits wins. In the example above, 12.5 gives 568.75, 12.46 gives
        // 566.93 and 12.464 gives 567.11, so 12.4637 with four decimals is the first to reach
        // 567.10.
        if (agrees(decimals))
            return decimals;
    }
    return 3;
}

QString budget_row_display_text(const BudgetRow& row, int column)
{
    const BudgetCell& cell = budget_refresh_rows::at(row, column);
    if (column != BUDGET_QUANTITY_COL)
        return budget_cell_display_text(cell, column);
    const int decimals = budget_quantity_decimals(row);
    // budget_cell_display_text already shows quantities with one decimal, so only larger counts
    // are formatted here.
    if (decimals == 1)
        return budget_cell_display_text(cell, column);
    if (cell.is_number())
        return format_quantity_shown(cell.number(), decimals);
    if (const auto value = read_decimal_number(cell.text()))
        return format_quantity_shown(*value, decimals);
    // A quantity text that read_decimal_number cannot read falls back to the plain cell rules,
    // which never show a NaN or an infinity.
    return budget_cell_display_text(cell, column);
}

namespace {

// What every row of one table reads alike.
struct TableContext
{
    // These are references, so the row set, budget, packages and lookup must outlive the context;
    // it lives only for one call of budget_table_view.
    const BudgetRowSet& set;
    const BudgetSection& budget;
    const JsonList& procurement_packages;
    const CodeMap& lookup;
    int item_count = 0;
    // Index of the last row, which is styled as the total and cannot be edited; -1 when there are
    // no rows.
    int last = -1;
    QString manual_origin;
};

BudgetRowView row_view(const TableContext& context, int r, const QString& code)
{
    const BudgetRowSet& set = context.set;
    const auto index = static_cast<std::size_t>(r);
    const BudgetRow& row = set.rows[index];
    // The item map and the flags may be shorter than the rows. A row beyond their end counts as
    // unmapped and without flags instead of being read out of range.
    const std::optional<int> item = index < set.row_to_item.size() ? set.row_to_item[index] : std::nullopt;
    // Negative entries mark manual rows rather than items, so only 0 up to item_count - 1 counts
    // as mapped.
    const bool mapped = item && *item >= 0 && *item < context.item_count;
    // Static so that the reference below stays valid; it is const, so rows made on different
    // threads can share it.
    static const BudgetRowFlags no_flags;
    const BudgetRowFlags& flags = index < set.row_flags.size() ? set.row_flags[index] : no_flags;
    const bool manual = flags.manual_index.has_value();
    const bool is_last = r == context.last;

    const QString procurement =
        procurement_tooltip(context.budget, context.procurement_packages, context.lookup, code);
    // The last row is dark whatever it holds. Otherwise a manual row is light even with no
    // quantity, unless it heads an external group; any other row, external group rows included, is
    // light only when its quantity differs from zero by more than 1e-12.
    const bool light =
        !is_last && ((manual && !flags.external_group) || std::abs(_row_qty_value(row)) > 1e-12);
    const QString note = budget_cell_text(row, BUDGET_GROSS_NET_COL);
    QString price_tooltip = note;
    // For a typed price the tooltip is the first non-empty of its own note, the row's gross/net
    // note and the general manual origin text. A price that was not typed shows the gross/net note
    // alone.
    if (flags.typed_price) {
        price_tooltip = flags.typed_price_note.isEmpty() ? note : flags.typed_price_note;
        if (price_tooltip.isEmpty())
            price_tooltip = context.manual_origin;
    }

    BudgetRowView cells;
    for (int column = 0; column < BUDGET_COLUMN_COUNT; ++column) {
        BudgetCellView& cell = cells[static_cast<std::size_t>(column)];
        cell.text = budget_row_display_text(row, column);
        cell.right_aligned = numeric_column(column);
        if (column == BUDGET_MATERIAL_UNIT_COL || column == BUDGET_LABOR_UNIT_COL)
            cell.tooltip = price_tooltip;
        if (column == BUDGET_QUANTITY_COL && manual && !flags.quantity_formula.isEmpty()) {
            cell.tooltip = QStringLiteral("Quantity formula: ") + flags.quantity_formula;
            if (!flags.quantity_formula_error.isEmpty())
                cell.tooltip += QStringLiteral("\nError: ") + flags.quantity_formula_error;
        }
        if (column == BUDGET_DESCRIPTION_COL || column == BUDGET_GROSS_NET_COL ||
            column == BUDGET_USER_COMMENT_COL || column == BUDGET_PRICE_ORIGIN_COL)
            cell.tooltip = joined_tooltip(cell.tooltip, procurement);
        // Quantity and unit can be edited on manual rows only; the other columns listed here can
        // be edited on every row but the last.
        const bool editable_column =
            column == BUDGET_CODE_COL || column == BUDGET_DESCRIPTION_COL || column == BUDGET_MATERIAL_UNIT_COL ||
            column == BUDGET_LABOR_UNIT_COL || column == BUDGET_USER_COMMENT_COL ||
            column == BUDGET_PRICE_ORIGIN_COL ||
            (manual && (column == BUDGET_QUANTITY_COL || column == BUDGET_UNIT_COL));
        cell.editable = !is_last && editable_column;
        // The item index is handed out only with an editable cell of a mapped row, so an edit on a
        // manual or unmapped row carries no item.
        if (cell.editable && mapped)
            cell.item_index = item;
        cell.bold = is_last;
        cell.background = light ? kLightBackground : kDarkBackground;
        cell.foreground = light ? kLightText : kDarkText;
        // Must follow the light and dark colours set above, since it replaces them for a quantity
        // whose formula failed.
        if (column == BUDGET_QUANTITY_COL && manual && !flags.quantity_formula_error.isEmpty()) {
            cell.background = kErrorBackground;
            cell.foreground = kErrorText;
        }
    }
    return cells;
}

} // namespace

BudgetTableView budget_table_view(const BudgetRowSet& set, const BudgetSection& budget,
                                  const JsonList& procurement_packages, const CodeMap& lookup, int item_count)
{
    // For an empty set the last index becomes -1, which no row matches.
    const TableContext context{set,       budget, procurement_packages, lookup, item_count,
                               static_cast<int>(set.rows.size()) - 1, _manual_price_origin_text(&budget)};
    BudgetTableView view;
    // Both vectors get their full size before the parts start: each part then writes only its own
    // elements and nothing is reallocated under another thread.
    view.rows.resize(set.rows.size());
    std::vector<QString> codes(set.rows.size());
    // Each row's cells are its own, and formatting them (notes with figures, quantities whose
    // decimals follow their prices) is most of the table's time: the rows are shown in parts over
    // the cores when there are many.
    constexpr std::size_t kPart = 64;
    // With 200 rows the parts begin at 0, 64, 128 and 192, the last one holding 8 rows.
    budget_refresh_rows::for_each_part(set.rows.size(), kPart, [&](std::size_t begin, std::size_t end) {
        for (std::size_t r = begin; r < end; ++r) {
            codes[r] = budget_cell_text(set.rows[r], BUDGET_CODE_COL).trimmed();
            view.rows[r] = row_view(context, static_cast<int>(r), codes[r]);
        }
    });
    // Filled after the parts are done because inserting into one shared map from several threads
    // would be a data race. Going in row order, a code that occurs more than once ends up at its
    // last row; rows without a code are left out.
    for (std::size_t r = 0; r < codes.size(); ++r) {
        if (!codes[r].isEmpty())
            view.code_to_row[codes[r]] = static_cast<int>(r);
    }
    return view;
}

} // namespace kelvoran
