/*
 * Turns budget rows into the text cells of a 14-column export table and writes edited levels back
 * into a JSON mapping. plan_planyard_view drives it: it normalizes the rows and drops the total
 * rows, indexes the remaining codes by prefix, derives the group codes from that index, then walks
 * the rows to fill level, prices and comment. The order matters, since levels depend on the group
 * codes and these on the complete index. Stored levels leave out the top row's offset, so showing
 * shifts them up and storing shifts them down, and both need the same root switch.
 */
#include "kelvoran/budget/planyard_view.h"

#include "kelvoran/base/text_format.h"

#include <cmath>
#include <functional>
#include <memory>

namespace kelvoran {

namespace {

QString trimmed_cell(const BudgetRow& row, int column)
{
    return budget_cell_text(row, column).trimmed();
}

// The level text as a whole number, when it is one.
std::optional<long long> whole_level(const QString& text)
{
    // The bound rejects infinity, which passes the floor test, and keeps the cast and the later +
    // 1 or - 1 inside long long. NaN fails the floor test because it differs from itself.
    const auto value = read_decimal_number(text);
    if (!value || std::floor(*value) != *value || std::fabs(*value) > 1e15)
        return std::nullopt;
    return static_cast<long long>(*value);
}

bool shows_as_zero(const QString& text)
{
    // Works on the formatted text, so a small negative number that was rounded to "-0.00" counts
    // as zero too. An empty text also gives true.
    for (const QChar c : text) {
        if (c != QLatin1Char('0') && c != QLatin1Char('.') && c != QLatin1Char('-'))
            return false;
    }
    return true;
}

} // namespace

QString _planyard_row_key(const BudgetRow& row)
{
    // Normalizing first puts code, description and unit at their fixed columns before they are
    // read. Rows that agree in all three share one key, and so one typed level.
    const BudgetRow wide = _normalize_budget_display_row(row);
    return trimmed_cell(wide, BUDGET_CODE_COL) + QStringLiteral("||") +
           trimmed_cell(wide, BUDGET_DESCRIPTION_COL) + QStringLiteral("||") +
           trimmed_cell(wide, BUDGET_UNIT_COL);
}

double planyard_cell_number(const BudgetCell& cell)
{
    if (cell.is_number())
        return std::isfinite(cell.number()) ? cell.number() : 0.0;
    return read_decimal_number(cell.text().trimmed()).value_or(0.0);
}

PlanyardCodeIndex::PlanyardCodeIndex(const QSet<QString>& all_codes)
{
    for (const QString& code : all_codes) {
        const QString trimmed = code.trimmed();
        if (!trimmed.isEmpty())
            codes_.insert(trimmed);
    }
    // Tries prefixes from the longest down and stops at the first hit, so each code gets one
    // direct parent. With "1", "12" and "123", the code "123" finds "12" and stops; "1" has "12"
    // as its child but not "123". The match is on plain text without separators, so "10" also
    // falls under "1". Starting at size - 1 keeps a code from being its own parent.
    for (const QString& code : std::as_const(codes_)) {
        for (qsizetype length = code.size() - 1; length > 0; --length) {
            const QString prefix = code.left(length);
            if (codes_.contains(prefix)) {
                parent_.insert(code, prefix);
                with_children_.insert(prefix);
                break;
            }
        }
    }
}

QString PlanyardCodeIndex::parent_of(const QString& code) const
{
    return parent_.value(code.trimmed());
}

QSet<QString> planyard_codes_of(const std::vector<BudgetRow>& rows)
{
    QSet<QString> codes;
    for (const BudgetRow& row : rows) {
        const QString code = budget_cell_text(row, BUDGET_CODE_COL).trimmed();
        if (!code.isEmpty())
            codes.insert(code);
    }
    return codes;
}

QSet<QString> _planyard_group_codes_from_rows(const std::vector<BudgetRow>& rows,
                                              const PlanyardCodeIndex& index)
{
    QSet<QString> groups;
    for (const BudgetRow& raw : rows) {
        const BudgetRow row = _normalize_budget_display_row(raw);
        const QString code = trimmed_cell(row, BUDGET_CODE_COL);
        // The code is trimmed here because has_children looks it up as given, while the index
        // holds trimmed codes.
        if (code.isEmpty() || !trimmed_cell(row, BUDGET_UNIT_COL).isEmpty())
            continue;
        if (std::fabs(planyard_cell_number(budget_cell(row, BUDGET_QUANTITY_COL))) > 1e-6)
            continue;
        if (index.has_children(code))
            groups.insert(code);
    }
    return groups;
}

QSet<QString> _planyard_group_codes_from_rows(const std::vector<BudgetRow>& rows,
                                              const QSet<QString>& all_codes)
{
    return _planyard_group_codes_from_rows(rows, PlanyardCodeIndex(all_codes));
}

namespace {

// Computes levels on demand and remembers each one it passes. It keeps references to the group
// codes and the index, so both must stay alive and unchanged while it is in use: a remembered
// level is not computed again.
class LevelCache
{
public:
    LevelCache(const QSet<QString>& groups, const PlanyardCodeIndex& index)
        : groups_(groups)
        , index_(index)
    {
    }

    int level(const QString& raw_code)
    {
        const QString code = raw_code.trimmed();
        if (code.isEmpty())
            return 1;
        if (const auto found = levels_.constFind(code); found != levels_.cend())
            return *found;
        // Walk up to the first known level (or the top), then number back down; no recursion, so a
        // long chain of codes cannot exhaust the stack.
        QStringList chain;
        QString at = code;
        int base = 0;
        while (true) {
            chain.append(at);
            const QString parent = index_.parent_of(at);
            // A parent that is no group ends the walk, even if a group stands further up, and the
            // code at that point gets level 1. The loop ends because each parent is shorter than
            // its child.
            if (parent.isEmpty() || !groups_.contains(parent)) {
                base = 0;
                break;
            }
            if (const auto known = levels_.constFind(parent); known != levels_.cend()) {
                base = *known;
                break;
            }
            at = parent;
        }
        // The chain runs from the asked code upwards, so numbering goes backwards through it. With
        // groups "1" and "12", asking for "123" gives the chain 123, 12, 1 and the levels 1, 2, 3
        // from the top. A later "124" finds "12" known at 2 and becomes 3 in one step.
        for (qsizetype i = chain.size() - 1; i >= 0; --i) {
            base += 1;
            levels_.insert(chain[i], base);
        }
        return levels_.value(code);
    }

private:
    const QSet<QString>& groups_;
    const PlanyardCodeIndex& index_;
    QHash<QString, int> levels_;
};

} // namespace

int _planyard_category_level(const QString& code, const QSet<QString>& group_codes,
                             const QSet<QString>& all_codes)
{
    const PlanyardCodeIndex index(all_codes);
    return LevelCache(group_codes, index).level(code);
}

QString planyard_typed_level(const Json& mapping, const QString& key)
{
    if (!mapping.is_object())
        return {};
    const Json& entry = member(member(mapping, to_utf8(key)), "category_level");
    return entry.is_null() ? QString() : json_to_qstring(entry).trimmed();
}

std::function<int(const QString&)> planyard_level_lookup(const QSet<QString>& group_codes,
                                                         const PlanyardCodeIndex& index)
{
    // Copies of the returned function share this cache, so a level found through one copy is known
    // to the others.
    auto cache = std::make_shared<LevelCache>(group_codes, index);
    return [cache](const QString& code) { return cache->level(code); };
}

QString _shift_planyard_category_level(const QString& level, bool root_on)
{
    const QString text = level.trimmed();
    if (text.isEmpty() || !root_on)
        return text;
    const auto whole = whole_level(text);
    return whole ? QString::number(*whole + 1) : text;
}

QString _unshift_planyard_category_level(const QString& level, bool root_on)
{
    const QString text = level.trimmed();
    if (text.isEmpty() || !root_on)
        return text;
    const auto whole = whole_level(text);
    // The lower limit of 1 makes a typed "1" or "0" store as "1". A level shifted from "2" to "3"
    // comes back as "2".
    return whole ? QString::number(std::max<long long>(1, *whole - 1)) : text;
}

PlanyardBlock _planyard_block_values(double quantity, double unit_price, std::optional<double> percent)
{
    // NaN and infinite percentages count as 0 as well. For quantity 10, unit price 12.5 and 80
    // percent the block holds 10, 10 and 100; nothing is rounded here, that happens when the texts
    // are made.
    double p = percent.value_or(0.0);
    if (!std::isfinite(p) || p < 0.0)
        p = 0.0;
    PlanyardBlock block;
    block.quantity = quantity;
    block.unit_price = unit_price * (p / 100.0);
    block.total = quantity * block.unit_price;
    return block;
}

QString planyard_amount_text(double value)
{
    if (!std::isfinite(value))
        return {};
    const QString text = format_fixed_trimmed(value, 4);
    // The zero test runs after rounding: 0.00004 becomes zero at 4 decimals and leaves the cell
    // empty, while 0.0001 stays visible.
    return shows_as_zero(text) ? QString() : text;
}

QString planyard_total_text(double value)
{
    if (!std::isfinite(value))
        return {};
    const QString text = format_fixed(value, 2);
    return shows_as_zero(text) ? QString() : text;
}

std::vector<PlanyardViewRow> plan_planyard_view(const std::vector<BudgetRow>& raw_rows, const Json& mapping,
                                                const PlanyardRoot& root, const PlanyardPercents& percents)
{
    std::vector<BudgetRow> rows;
    rows.reserve(raw_rows.size());
    // Total rows go before the index is built, so the code of a total row cannot become a parent
    // or shift a level.
    for (const BudgetRow& raw : raw_rows) {
        BudgetRow row = _normalize_budget_display_row(raw);
        if (!_is_total_budget_row(row))
            rows.push_back(std::move(row));
    }
    const PlanyardCodeIndex index(planyard_codes_of(rows));
    const QSet<QString> groups = _planyard_group_codes_from_rows(rows, index);
    LevelCache levels(groups, index);
    const bool root_on = root.enabled;

    std::vector<PlanyardViewRow> out;
    out.reserve(rows.size() + 1);
    if (root_on) {
        PlanyardViewRow top;
        top.root = true;
        top.category = true;
        // Fills all the columns first, so the top row has as many cells as the others although it
        // sets just three.
        top.cells.fill(QString(), PLANYARD_COLUMN_COUNT);
        top.cells[0] = QStringLiteral("1");
        top.cells[1] = root.code.trimmed().isEmpty() ? QStringLiteral("1") : root.code.trimmed();
        top.cells[2] = root.name.trimmed();
        out.push_back(std::move(top));
    }

    for (const BudgetRow& row : rows) {
        PlanyardViewRow view;
        view.key = _planyard_row_key(row);
        const QString code = trimmed_cell(row, BUDGET_CODE_COL);
        view.category = groups.contains(code);

        const double quantity = planyard_cell_number(budget_cell(row, BUDGET_QUANTITY_COL));
        double unit_price = planyard_cell_number(budget_cell(row, BUDGET_MATERIAL_UNIT_COL)) +
                            planyard_cell_number(budget_cell(row, BUDGET_LABOR_UNIT_COL));
        const double total = planyard_cell_number(budget_cell(row, BUDGET_TOTAL_COL));
        // The row's total is the budget's money (material and labour each rounded to the cent), so
        // the blocks price from it, as the Planyard workbook does: the budgeted cost at 100 % is then
        // the budget's row to the cent, not the quantity times the summed unit prices.
        if (quantity != 0.0 && total != 0.0)
            unit_price = total / quantity;

        // A typed level wins on category and item rows alike. Without one, a category gets its
        // computed level and an item row stays empty, which the shift leaves empty. With the top
        // row on, a computed 1 shows as 2, below the top row's own 1.
        QString level = planyard_typed_level(mapping, view.key);
        if (level.isEmpty() && view.category)
            level = QString::number(levels.level(code));
        if (root_on)
            level = _shift_planyard_category_level(level, true);

        view.cells.reserve(PLANYARD_COLUMN_COUNT);
        view.cells << level << budget_cell_text(row, BUDGET_CODE_COL)
                   << budget_cell_text(row, BUDGET_DESCRIPTION_COL) << budget_cell_text(row, BUDGET_UNIT_COL);
        // Four leading cells, three blocks of three and the comment make the 14 of
        // PLANYARD_COLUMN_COUNT, with the comment at index 13. A change to one of these needs the
        // column constants changed too.
        for (const double percent : {percents.budget, percents.client, percents.target}) {
            const PlanyardBlock block = _planyard_block_values(quantity, unit_price, percent);
            view.cells << planyard_amount_text(block.quantity) << planyard_amount_text(block.unit_price)
                       << planyard_total_text(block.total);
        }
        view.cells << trimmed_cell(row, BUDGET_USER_COMMENT_COL);
        out.push_back(std::move(view));
    }
    return out;
}

void store_planyard_level(Json& mapping, const QString& key, const QString& typed, bool root_on)
{
    // Trimming does not alter a key from _planyard_row_key, whose outer parts are already trimmed,
    // so planyard_typed_level finds the entry again under the untrimmed key.
    const QString trimmed_key = key.trimmed();
    if (trimmed_key.isEmpty())
        return;
    if (!mapping.is_object())
        mapping = Json::object();
    Json& entry = mapping[to_utf8(trimmed_key)];
    if (!entry.is_object())
        entry = Json::object();
    // Clearing the cell stores an empty text, which planyard_typed_level reads as no typed level,
    // so a category row returns to its computed one. Other members of an existing entry are kept.
    entry["category_level"] = to_utf8(_unshift_planyard_category_level(typed, root_on));
}

} // namespace kelvoran
