/*
 * Turns budget rows into a Planyard import sheet in two steps. planyard_export_entries cleans the
 * rows, tells groups from items by their codes and merges equal items into a flat list;
 * planyard_sheet lays that list out in the same order and prices it at three percentages. In
 * between, an item carries a quantity and a sum instead of a unit price, because the price of
 * merged rows is known only once the last of them is added. Both steps need the same root: the
 * first has already shifted the category levels for it, the second shifts the item levels.
 */
#include "kelvoran/exports/planyard_workbook.h"

#include "kelvoran/base/text_format.h"

#include <QHash>

#include <cmath>
#include <map>
#include <tuple>

namespace kelvoran {

namespace {

QString trimmed_cell(const BudgetRow& row, int column)
{
    return budget_cell_text(row, column).trimmed();
}

} // namespace

std::vector<PlanyardEntry> planyard_export_entries(const std::vector<BudgetRow>& raw_rows,
                                                   const Json& mapping, const PlanyardRoot& root)
{
    // Total rows leave before the code index is built, so they neither shape the groups nor come
    // out as items that repeat money already listed.
    std::vector<BudgetRow> rows;
    rows.reserve(raw_rows.size());
    for (const BudgetRow& raw : raw_rows) {
        BudgetRow row = _normalize_budget_display_row(raw);
        if (!_is_total_budget_row(row))
            rows.push_back(std::move(row));
    }
    const PlanyardCodeIndex index(planyard_codes_of(rows));
    const QSet<QString> groups = _planyard_group_codes_from_rows(rows, index);
    const auto computed_level = planyard_level_lookup(groups, index);
    const QString root_code = root.code.trimmed().isEmpty() ? QStringLiteral("1") : root.code.trimmed();
    const bool root_on = root.enabled && (!root_code.isEmpty() || !root.name.trimmed().isEmpty());

    std::vector<PlanyardEntry> entries;
    if (root_on) {
        PlanyardEntry top;
        top.category = true;
        top.level = 1;
        top.code = root_code;
        top.name = root.name.trimmed();
        entries.push_back(std::move(top));
    }
    // Holds positions in entries, not pointers, because a later push_back may move the vector's
    // contents.
    std::map<std::tuple<QString, QString, QString>, std::size_t> items;
    for (const BudgetRow& row : rows) {
        const QString code = trimmed_cell(row, BUDGET_CODE_COL);
        const QString name = trimmed_cell(row, BUDGET_DESCRIPTION_COL);
        if (code.isEmpty() && name.isEmpty())
            continue;
        // For a group this text is read as a number here; for an item it is kept as typed until
        // planyard_sheet shifts it.
        const QString own = planyard_typed_level(mapping, _planyard_row_key(row));
        if (groups.contains(code)) {
            PlanyardEntry category;
            category.category = true;
            // A typed level is cut to its whole part and used from 1 upwards, so "2.7" gives 2,
            // while "0.5", a negative number or unreadable text falls back to the level computed
            // from the code. The upper bound keeps the cast within int.
            const std::optional<double> typed = read_decimal_number(own);
            const double whole = typed && std::isfinite(*typed) ? std::trunc(*typed) : 0.0;
            category.level = whole > 0.0 && whole < 1e9 ? static_cast<int>(whole) : computed_level(code);
            if (root_on)
                category.level += 1;
            category.code = code;
            category.name = name;
            entries.push_back(std::move(category));
            continue;
        }
        const QString unit = trimmed_cell(row, BUDGET_UNIT_COL);
        double quantity = _num(budget_cell(row, BUDGET_QUANTITY_COL));
        double price =
            _num(budget_cell(row, BUDGET_MATERIAL_UNIT_COL)) + _num(budget_cell(row, BUDGET_LABOR_UNIT_COL));
        const double total = _num(budget_cell(row, BUDGET_TOTAL_COL));
        // Has to come before the test for a missing quantity below, so that a row with an infinite
        // quantity and a total of 80 becomes one unit at 80.
        if (!std::isfinite(quantity))
            quantity = 0.0;
        if (price == 0.0 && quantity != 0.0 && total != 0.0)
            price = total / quantity;
        // A total without a positive quantity is one unit at that total.
        if (quantity <= 0.0 && total != 0.0) {
            quantity = 1.0;
            price = total;
        }
        // The row's own total wins over the product. Quantity 10 with unit prices 2 and 3 gives 50
        // only when the total is 0; with a total of 48 the sum is 48.
        const double sum = total != 0.0 ? total : quantity * price;
        QStringList parts;
        if (const QString note = trimmed_cell(row, BUDGET_GROSS_NET_COL); !note.isEmpty())
            parts.append(note);
        if (const QString comment = trimmed_cell(row, BUDGET_USER_COMMENT_COL); !comment.isEmpty())
            parts.append(comment);
        if (const QString origin = trimmed_cell(row, BUDGET_PRICE_ORIGIN_COL); !origin.isEmpty())
            parts.append(QStringLiteral("Price origin: ") + origin);
        const QString comment = parts.join(QStringLiteral(" | "));

        // Level and comment are not part of the key, so rows differing just in those still merge.
        const auto key = std::make_tuple(code, name, unit);
        const auto found = items.find(key);
        if (found == items.end()) {
            PlanyardEntry item;
            item.own_level = own;
            item.code = code;
            item.name = name;
            item.unit = unit;
            item.quantity = quantity;
            item.sum = sum;
            if (!comment.isEmpty())
                item.comments.append(comment);
            items.emplace(key, entries.size());
            entries.push_back(std::move(item));
            continue;
        }
        // Merging adds quantities and sums, never prices: 2 units for 20 and 3 units for 60 become
        // 5 units for 80, which the sheet later prices at 16.
        PlanyardEntry& item = entries[found->second];
        item.quantity += quantity;
        item.sum += sum;
        // The first level text that is not empty stays; later rows cannot replace it.
        if (item.own_level.isEmpty())
            item.own_level = own;
        // Compared as the whole joined text, so two comments that share just their price origin
        // are both kept.
        if (!comment.isEmpty() && !item.comments.contains(comment))
            item.comments.append(comment);
    }
    return entries;
}

PlannedSheet planyard_sheet(const std::vector<PlanyardEntry>& entries, const PlanyardRoot& root,
                            const PlanyardPercents& percents)
{
    const bool root_on = root.enabled;
    std::vector<PlannedRow> rows;
    rows.reserve(entries.size());
    // Grows in step with rows, one format per entry, since the two are matched by position when
    // the sheet is put together.
    std::vector<CellFormat> formats;
    CellFormat bold;
    bold.bold = true;
    for (const PlanyardEntry& entry : entries) {
        PlannedRow cells(PLANYARD_COLUMN_COUNT);
        cells[1] = PlannedCell::of_text(entry.code);
        cells[2] = PlannedCell::of_text(entry.name);
        if (entry.category) {
            cells[0] = PlannedCell::of_number(entry.level);
            rows.push_back(std::move(cells));
            formats.push_back(bold);
            continue;
        }
        const QString level = _shift_planyard_category_level(entry.own_level, root_on);
        // Without a level the cell stays blank instead of holding an empty text. Item levels are
        // written as text, category levels as numbers.
        cells[0] = level.isEmpty() ? PlannedCell{} : PlannedCell::of_text(level);
        cells[3] = PlannedCell::of_text(entry.unit);
        // The average unit price over the merged rows, with 0 standing in where there is no
        // quantity to divide by.
        const double base_price = entry.quantity != 0.0 ? entry.sum / entry.quantity : 0.0;
        std::size_t column = 4;
        // The order of the percentages must follow the headings below. Three blocks of three cells
        // starting at column 4 fill columns 4 to 12.
        for (const double percent : {percents.budget, percents.client, percents.target}) {
            const PlanyardBlock block = _planyard_block_values(entry.quantity, base_price, percent);
            cells[column++] = PlannedCell::of_number(round_to_decimals(block.quantity, 4));
            cells[column++] = PlannedCell::of_number(round_to_decimals(block.unit_price, 4));
            // Rounded from the block's own total rather than from the rounded quantity and price,
            // so the product of the two visible cells can differ from it by a small amount.
            cells[column++] = PlannedCell::of_number(round_to_decimals(block.total, 2));
        }
        cells[PLANYARD_COMMENT_COL] = PlannedCell::of_text(entry.comments.join(QStringLiteral(" | ")));
        rows.push_back(std::move(cells));
        formats.push_back(CellFormat{});
    }
    PlannedSheet sheet = plain_values_sheet(
        QStringLiteral("sheet"),
        {QStringLiteral("Kategooria"), QStringLiteral("Kulukood"), QStringLiteral("Artikli nimi"),
         QStringLiteral("Ühik"), QStringLiteral("Kogus"), QStringLiteral("Ühiku hind"),
         QStringLiteral("Eelarvestatud maksumus"), QStringLiteral("Kogus"), QStringLiteral("Ühiku hind"),
         QStringLiteral("Eelarve tellijale"), QStringLiteral("Kogus"), QStringLiteral("Ühiku hind"),
         QStringLiteral("Eesmärkeelarve"), QStringLiteral("Kommentaar")},
        std::move(rows));
    // The heading row's format goes in first, which puts the format of entry i at position i + 1,
    // beside its row.
    sheet.row_formats.push_back(dark_row_format());
    sheet.row_formats.insert(sheet.row_formats.end(), formats.begin(), formats.end());
    sheet.column_widths = {16, 16, 58, 10, 14, 14, 22, 14, 14, 18, 14, 14, 18, 44};
    sheet.freeze_row = 1;
    sheet.fit_one_page_wide = true;
    return sheet;
}

} // namespace kelvoran
