/*
 * Carries prices between budget rows, price books and stored budget edits. Priced rows can be
 * turned into a book, and several books can be merged into one overlay in which the latest
 * positive price of a name wins. A refresh then asks a lookup for each stored record's name and
 * drops the stored price fields that a found price replaces. Manual rows instead receive the new
 * prices and amounts directly. The other records rely on a later budget rebuild to be priced
 * again.
 */
#include "kelvoran/budget/budget_pricebooks.h"

#include "kelvoran/budget/budget_stores.h"
#include "kelvoran/project/budget_section.h"
#include "kelvoran/project/project_state.h"

#include <QDateTime>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTime>

#include <algorithm>
#include <cmath>

namespace kelvoran {

namespace {

// Quantities and prices no larger than this count as zero, so rounding residue does not pass for a
// real value.
constexpr double kTiny = 1e-12;

QString cell_trimmed(const BudgetRow& row, int column)
{
    return budget_cell_text(row, column).trimmed();
}

} // namespace

// A heading row is recognised by what it lacks: it has a code and a description, but no unit and
// no quantity. If a code heads several rows, the last description stands.
std::map<QString, QString> budget_pricebook_category_names(const std::vector<BudgetRow>& rows)
{
    std::map<QString, QString> names;
    for (const BudgetRow& row : rows) {
        const QString code = cell_trimmed(row, BUDGET_CODE_COL);
        const QString description = cell_trimmed(row, BUDGET_DESCRIPTION_COL);
        if (code.isEmpty() || description.isEmpty() || !cell_trimmed(row, BUDGET_UNIT_COL).isEmpty())
            continue;
        if (std::abs(_num(budget_cell(row, BUDGET_QUANTITY_COL))) > kTiny)
            continue;
        names[code] = description;
    }
    return names;
}

// Returns the category name and the code it was found under. The name is empty when no heading
// matches, and both are empty for a row without a code.
std::pair<QString, QString>
_budget_pricebook_category_for_row(const BudgetRow& row, const std::map<QString, QString>& category_names)
{
    const QString code = cell_trimmed(row, BUDGET_CODE_COL);
    if (code.isEmpty())
        return {};
    auto name_of = [&category_names](const QString& key) -> std::optional<QString> {
        const auto it = category_names.find(key);
        return it == category_names.end() ? std::nullopt : std::optional<QString>(it->second);
    };
    // From three characters on, only the first three decide: "03310" is looked up as "033", and
    // that code is returned even if no heading names it.
    if (code.size() >= 3) {
        const QString short_code = code.left(3);
        return {name_of(short_code).value_or(QString()), short_code};
    }
    // Shorter codes try themselves and then their prefixes, longest first: "12" looks for "12",
    // then "1".
    for (qsizetype length = code.size(); length >= 1; --length) {
        const QString prefix = code.left(length);
        if (const auto name = name_of(prefix))
            return {*name, prefix};
    }
    return {QString(), code};
}

PriceBook budget_rows_to_pricebook(const std::vector<BudgetRow>& rows)
{
    const std::map<QString, QString> categories = budget_pricebook_category_names(rows);
    PriceBook book;
    QSet<QString> material_names;
    QSet<QString> labor_names;
    for (const BudgetRow& row : rows) {
        const QString description = cell_trimmed(row, BUDGET_DESCRIPTION_COL);
        const QString unit = cell_trimmed(row, BUDGET_UNIT_COL);
        const double quantity = _num(budget_cell(row, BUDGET_QUANTITY_COL));
        // Heading rows drop out here, having neither unit nor quantity. The negated comparison
        // also turns away a NaN quantity, and it keeps the division below from dividing by zero.
        if (description.isEmpty() || unit.isEmpty() || !(std::abs(quantity) > kTiny))
            continue;
        double material = _num(budget_cell(row, BUDGET_MATERIAL_UNIT_COL));
        const double labor = _num(budget_cell(row, BUDGET_LABOR_UNIT_COL));
        const double total = _num(budget_cell(row, BUDGET_TOTAL_COL));
        // A row priced only by its total has the unit price worked out and booked as material: a
        // total of 500 for a quantity of 20 gives 25. With a negative quantity the result is
        // negative and adds no material rule.
        if (material <= kTiny && labor <= kTiny && total > kTiny)
            material = total / quantity;

        const auto [category, short_code] = _budget_pricebook_category_for_row(row, categories);
        const QString code = short_code.isEmpty() ? cell_trimmed(row, BUDGET_CODE_COL).left(3) : short_code;
        PriceRule base = Json::object();
        base["category"] = to_utf8(category);
        base["code"] = to_utf8(code);
        base["match"] = to_utf8(description);
        base["unit"] = to_utf8(unit);

        // Repeats are recognised regardless of letter case, so "Paint" and "PAINT" share one
        // entry.
        const QString key = description.toCaseFolded();
        if (material > kTiny && !material_names.contains(key)) {
            PriceRule rule = base;
            rule["price"] = material;
            book.materials.push_back(std::move(rule));
        }
        if (labor > kTiny && !labor_names.contains(key)) {
            PriceRule rule = base;
            rule["price"] = labor;
            // The labor rule names its material counterpart by the same description, whether or
            // not this row also gave a material rule.
            rule["material_match"] = to_utf8(description);
            book.labor.push_back(std::move(rule));
        }
        // Only the first row of a description speaks for it, priced or not in that kind.
        material_names.insert(key);
        // Both sets are filled even if one price was missing. If the first "Paint" row has only
        // labor, a material price on a later "Paint" row is not taken.
        labor_names.insert(key);
    }
    return book;
}

// Full dates are tried before quarters, and separated dates before compact ones. "2024-03-15" and
// "20240315" both give 15 March 2024, and "Q3 2024" gives 1 July 2024. A name without any of these
// forms has no date.
std::optional<QDate> _pricebook_sort_date_from_name(const QString& name)
{
    static const QRegularExpression separated(
        QStringLiteral("((?:19|20)\\d\\d)[-_. ](0[1-9]|1[0-2])[-_. ](0\\d|[12]\\d|3[01])"));
    static const QRegularExpression compact(
        QStringLiteral("\\b((?:19|20)\\d\\d)(0[1-9]|1[0-2])(0\\d|[12]\\d|3[01])\\b"));
    static const QRegularExpression quarter_first(QStringLiteral("\\bQ([1-4])[-_. ]*((?:19|20)\\d\\d)\\b"),
                                                  QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression year_first(QStringLiteral("\\b((?:19|20)\\d\\d)[-_. ]*Q([1-4])\\b"),
                                               QRegularExpression::CaseInsensitiveOption);

    for (const QRegularExpression* form : {&separated, &compact}) {
        const QRegularExpressionMatch match = form->match(name);
        if (!match.hasMatch())
            continue;
        const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
        // The patterns let through days that do not exist, such as 2023-02-30 or day 00. Those
        // fail here and the next form is tried.
        if (date.isValid())
            return date;
    }
    // A quarter stands for its first day: quarter 3 gives month (3 - 1) * 3 + 1 = 7.
    auto quarter_date = [](int year, int quarter) { return QDate(year, (quarter - 1) * 3 + 1, 1); };
    if (const QRegularExpressionMatch match = quarter_first.match(name); match.hasMatch())
        return quarter_date(match.captured(2).toInt(), match.captured(1).toInt());
    if (const QRegularExpressionMatch match = year_first.match(name); match.hasMatch())
        return quarter_date(match.captured(1).toInt(), match.captured(2).toInt());
    return std::nullopt;
}

// A date in the name takes precedence over the file time, which is asked for only when there is
// none. Both end up in the same ordering, so file_time has to return seconds since the epoch too.
// Without a callback the key is 0.
std::int64_t _pricebook_sort_key(const QString& name, const std::function<std::int64_t()>& file_time)
{
    if (const auto date = _pricebook_sort_date_from_name(name))
        return QDateTime(*date, QTime(0, 0), Qt::LocalTime).toSecsSinceEpoch();
    return file_time ? file_time() : 0;
}

namespace {

// A rule's price as either decimal mark writes it; none when it does not read.
std::optional<double> overlay_price(const PriceRule& rule)
{
    const Json& price = member(rule, "price");
    if (price.is_number()) {
        const double value = price.get<double>();
        return std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
    }
    if (!price.is_string())
        return std::nullopt;
    QString text = json_to_qstring(price).trimmed();
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok && std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

} // namespace

// Takes the books by value because it sorts them. With "Paint" at 5 in an older book and at 6 in a
// newer one, the overlay holds 6 and names the newer book as origin.
PricebookOverlay build_all_pricebook_overlay(std::vector<NamedPriceBook> books)
{
    // Oldest first, since later books overwrite earlier ones below. Equal times are ordered by
    // name regardless of case, and books equal in both keep the order they came in.
    std::stable_sort(books.begin(), books.end(), [](const NamedPriceBook& a, const NamedPriceBook& b) {
        if (a.sort_time != b.sort_time)
            return a.sort_time < b.sort_time;
        return a.name.toCaseFolded() < b.name.toCaseFolded();
    });
    PricebookOverlay out;
    // Keys in the order they first came, each with its latest price and book: a JSON map looks up
    // its keys one by one, too slow for books of thousands of rules.
    struct Entries
    {
        QHash<QString, std::pair<double, qsizetype>> latest;
        QStringList order;
    };
    Entries materials;
    Entries labor;
    QSet<QString> seen;
    for (const NamedPriceBook& book : books) {
        // Of several books with exactly the same name, only the first in sort order is read.
        if (seen.contains(book.name))
            continue;
        seen.insert(book.name);
        out.names.append(book.name);
        // The position in out.names is stored instead of the origin text; `origins` is built in
        // that same order below and is indexed by it.
        const qsizetype book_at = out.names.size() - 1;
        for (const auto& [rules, target] :
             {std::pair{&book.book.materials, &materials}, std::pair{&book.book.labor, &labor}}) {
            for (const PriceRule& rule : *rules) {
                const QString key = _norm_budget_name(json_string(rule, "match"));
                const auto price = overlay_price(rule);
                // Skipping unpriced and zero-priced rules means a newer book without a usable
                // price leaves the older price in place.
                if (key.isEmpty() || !price || !(*price > 0.0))
                    continue;
                auto found = target->latest.find(key);
                // The key joins the order only the first time, while the insert below replaces its
                // price and book each time. `emit` relies on this to append keys without checking
                // for repeats.
                if (found == target->latest.end())
                    target->order.append(key);
                target->latest.insert(key, {*price, book_at});
            }
        }
    }
    std::vector<std::string> origins;
    for (const QString& name : out.names)
        origins.push_back(to_utf8(QStringLiteral("Pricebook: ") + name));
    auto emit = [&origins](const Entries& entries) {
        Json map = Json::object();
        Json::object_t& fields = map.get_ref<Json::object_t&>();
        fields.reserve(static_cast<std::size_t>(entries.order.size()));
        for (const QString& key : entries.order) {
            const auto& [price, book_at] = entries.latest.value(key);
            // Each key once: appended without the map's search for an equal key.
            fields.emplace_back(
                to_utf8(key), Json{{"price", price}, {"origin", origins[static_cast<std::size_t>(book_at)]}});
        }
        return map;
    };
    // These count distinct names, not the rules read.
    out.materials = static_cast<int>(materials.order.size());
    out.labor = static_cast<int>(labor.order.size());
    out.overlay["materials"] = emit(materials);
    out.overlay["labor"] = emit(labor);
    return out;
}

namespace {

// Booleans, nulls, lists and objects give the empty text, which callers treat as no name.
QString text_of(const Json& value)
{
    if (value.is_string())
        return json_to_qstring(value).trimmed();
    if (value.is_number_integer())
        return QString::number(value.get<long long>());
    if (value.is_number())
        return json_to_qstring(value).trimmed();
    return {};
}

// The second part of a stored key list.
QString key_name(const Json& record, const char* key)
{
    const Json& parts = member(record, key);
    return parts.is_array() && parts.size() >= 2 ? text_of(parts[1]) : QString();
}

// The record's own name comes first; the overridden description cell is read only when that name
// is blank.
QString record_name(const Json& record)
{
    QString name = json_string(record, "name").trimmed();
    if (name.isEmpty()) {
        if (const Json* cell = override_cell(record, BUDGET_DESCRIPTION_COL))
            name = text_of(*cell);
    }
    return name;
}

// The fields a found price replaces: the book prices the row again at the rebuild.
void drop_replaced_fields(Json& record, const BudgetBookPrices& prices)
{
    // Only the kinds that were found lose their stored unit price and amount. With a material
    // price alone, a labor price entered by hand survives.
    if (prices.material) {
        for (int column : {BUDGET_MATERIAL_UNIT_COL, BUDGET_MATERIAL_TOTAL_COL})
            erase_override_cell(record, column);
        record.erase("material_unit");
        record.erase("material");
    }
    if (prices.labor) {
        for (int column : {BUDGET_LABOR_UNIT_COL, BUDGET_LABOR_TOTAL_COL})
            erase_override_cell(record, column);
        record.erase("labor_unit");
        record.erase("labor");
    }
    // The total covers both kinds, so it goes even when only one was found. The gross/net and
    // comment cells are cleared along with it.
    for (int column : {BUDGET_TOTAL_COL, BUDGET_GROSS_NET_COL, BUDGET_USER_COMMENT_COL})
        erase_override_cell(record, column);
    for (const char* key : {"total", "manual_price", "price_origin"})
        record.erase(key);
}

bool found(const BudgetBookPrices& prices)
{
    return prices.material.has_value() || prices.labor.has_value();
}

// A null counts as no value, both in the named field and in the override cell.
bool has_value(const Json& record, const char* key, int column)
{
    if (const Json* value = find_member(record, key); value != nullptr && !value->is_null())
        return true;
    const Json* cell = override_cell(record, column);
    return cell != nullptr && !cell->is_null();
}

} // namespace

BudgetPricebookRefresh apply_budget_pricebook_refresh(ProjectState& state,
                                                      const BudgetNamePriceLookup& lookup)
{
    BudgetPricebookRefresh out;
    _clear_stale_procurement_price_data(state);
    BudgetSection& budget = state;

    for (auto& [index, record] : budget._budget_overrides.edit()) {
        if (!record.is_object())
            continue;
        QStringList candidates;
        // Names are tried in this order, and the first one with a price is used: the record's
        // name, its overridden description, then the names in its two stored keys.
        for (const QString& name : {json_string(record, "name").trimmed(),
                                    override_cell(record, BUDGET_DESCRIPTION_COL)
                                        ? text_of(*override_cell(record, BUDGET_DESCRIPTION_COL))
                                        : QString(),
                                    key_name(record, "_key"), key_name(record, "_key_norm")}) {
            if (!name.isEmpty())
                candidates.append(name);
        }
        // The item's own name is a last resort, for records that carry no name at all. The index
        // may lie outside the item list, and items with sub-components are passed over.
        if (candidates.isEmpty() && index >= 0 && index < static_cast<int>(state.items.size())) {
            const Item& item = state.items[static_cast<std::size_t>(index)];
            if (item.subcomponents.empty() && !item.name.trimmed().isEmpty())
                candidates.append(item.name);
        }
        for (const QString& name : candidates) {
            const BudgetBookPrices prices = lookup(name);
            if (!found(prices))
                continue;
            drop_replaced_fields(record, prices);
            ++out.overrides;
            // Stopping at the first priced name keeps the record from being counted twice.
            break;
        }
    }

    // Here the name is the second part of the map key, and no other name is tried.
    for (auto& [key, record] : budget._budget_unmapped_overrides.edit()) {
        if (!record.is_object())
            continue;
        const BudgetBookPrices prices = lookup(std::get<1>(key));
        if (!found(prices))
            continue;
        drop_replaced_fields(record, prices);
        ++out.unmapped;
    }

    for (Json& row : budget._manual_budget_rows.edit()) {
        if (!row.is_object())
            continue;
        const BudgetBookPrices prices = lookup(json_string(row, "name"));
        if (!found(prices))
            continue;
        const double quantity = manual_row_number(row, "quantity");
        // A quantity of 12 at a found price of 2.5 stores a material amount of 30.
        if (prices.material) {
            row["material_unit"] = *prices.material;
            row["material"] = quantity * *prices.material;
        }
        if (prices.labor) {
            row["labor_unit"] = *prices.labor;
            row["labor"] = quantity * *prices.labor;
        }
        // Both amounts are read back from the row, so a kind without a new price still contributes
        // its stored amount: material 30 and an earlier labor amount of 8 give 38. This must
        // follow the two updates above.
        row["total"] = manual_row_number(row, "material") + manual_row_number(row, "labor");
        // A price found without an origin leaves the row's earlier origin as it was.
        if (!prices.origin.isEmpty())
            row["price_origin"] = to_utf8(prices.origin);
        ++out.manual_rows;
    }

    auto& manual_values = budget._budget_manual_values.edit();
    // The loop header does not advance the iterator, because entries may be erased on the way;
    // each path below moves it exactly once.
    for (auto it = manual_values.begin(); it != manual_values.end();) {
        Json& record = it->second;
        QString name;
        // The length of the key tells where the name sits: second of three parts, first of two.
        // For other lengths it is read from the record.
        if (it->first.size() == 3)
            name = it->first.at(1);
        else if (it->first.size() == 2)
            name = it->first.at(0);
        else if (record.is_object())
            name = record_name(record);
        // A record that is not an object gets an empty result without a lookup, and so stays
        // untouched.
        const BudgetBookPrices prices = record.is_object() ? lookup(name) : BudgetBookPrices{};
        if (!found(prices)) {
            ++it;
            continue;
        }
        drop_replaced_fields(record, prices);
        ++out.manual_values;
        // After the fields are dropped, a record with no unit price of either kind is removed. If
        // only material was found and a labor price is stored, the record stays. Removed records
        // are included in manual_values as well.
        if (!has_value(record, "material_unit", BUDGET_MATERIAL_UNIT_COL) &&
            !has_value(record, "labor_unit", BUDGET_LABOR_UNIT_COL)) {
            it = manual_values.erase(it);
            ++out.manual_values_removed;
        } else {
            ++it;
        }
    }
    return out;
}

} // namespace kelvoran
