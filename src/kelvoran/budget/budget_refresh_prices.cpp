// Steps 11 and 12 of a budget build: the prices, units and overrides the user stored laid over the
// rows, then the price books over every row whose prices were not typed.
#include "kelvoran/budget/budget_refresh_rows.h"

#include "kelvoran/base/text_format.h"
#include "kelvoran/budget/budget_codes.h"
#include "kelvoran/budget/budget_formula.h"
#include "kelvoran/budget/budget_notes.h"
#include "kelvoran/budget/budget_resums.h"
#include "kelvoran/budget/budget_stores.h"
#include "kelvoran/budget/budget_values.h"
#include "kelvoran/project/budget_number.h"
#include "kelvoran/project/budget_section.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>

namespace kelvoran {

namespace {

using namespace budget_refresh_rows;
using budget_values::fin;

// The aliases of a code, worked out once per code of a build.
class AliasCache
{
public:
    explicit AliasCache(const CodeMap& lookup)
        : lookup_(lookup)
    {
    }

    const QStringList& of(const QString& code)
    {
        auto it = cache_.find(code);
        if (it == cache_.end())
            it = cache_.insert(code, _budget_code_aliases(lookup_, code));
        return *it;
    }

private:
    const CodeMap& lookup_;
    QHash<QString, QStringList> cache_;
};

// The override stores read as lookup maps, each entry a map (others are skipped).
struct OverrideMaps
{
    QHash<QString, const Json*> by_code;
    QHash<QStringList, const Json*> by_key;
    QHash<QString, const Json*> unmapped_by_code;
    QHash<QStringList, const Json*> unmapped_by_key;
};

void add_keys(QHash<QStringList, const Json*>& map, const Json& entry)
{
    for (const char* name : {"_key", "_key_norm"}) {
        const QStringList key = stored_key(entry, name);
        if (key.isEmpty())
            continue;
        map.insert(key, &entry);
        const QStringList loose{key[1], key[2]};
        if (!map.contains(loose))
            map.insert(loose, &entry);
    }
}

// An item or unmapped override by its own code (a later one wins) and by its recorded keys.
void add_override(QHash<QString, const Json*>& by_code, QHash<QStringList, const Json*>& by_key,
                  const Json& entry)
{
    if (!entry.is_object())
        return;
    const QString code = manual_row_text(entry, "code").trimmed();
    if (!code.isEmpty())
        by_code.insert(code, &entry);
    add_keys(by_key, entry);
}

OverrideMaps override_maps(const BudgetSection& budget, AliasCache& aliases)
{
    OverrideMaps maps;
    for (const auto& [item, entry] : budget._budget_overrides)
        add_override(maps.by_code, maps.by_key, entry);
    for (const auto& [key, entry] : budget._budget_code_overrides) {
        if (!entry.is_object())
            continue;
        for (const QString& code : {key, manual_row_text(entry, "code")}) {
            for (const QString& alias : aliases.of(code.trimmed())) {
                if (!maps.by_code.contains(alias))
                    maps.by_code.insert(alias, &entry);
            }
        }
        const QStringList own = stored_key(entry, "_key");
        if (!own.isEmpty() && !maps.by_key.contains(own))
            maps.by_key.insert(own, &entry);
    }
    for (const auto& [key, entry] : budget._budget_unmapped_overrides)
        add_override(maps.unmapped_by_code, maps.unmapped_by_key, entry);
    return maps;
}

// What a row is matched under in the stores.
struct RowKeys
{
    QString code;
    QStringList full;
    QStringList loose;
    QStringList norm_full;
    QStringList norm_loose;

    explicit RowKeys(const BudgetRow& row)
    {
        code = code_of(row);
        const QString description = cell_text(row, BUDGET_DESCRIPTION_COL).trimmed();
        const QString unit = cell_text(row, BUDGET_UNIT_COL).trimmed();
        full = {code, description, unit};
        loose = {description, unit};
        norm_loose = {name_key(description), unit_key(unit)};
        norm_full = {code.toLower(), norm_loose[0], norm_loose[1]};
    }
};

// An override made for a row of another name or unit (it records both under `_key_norm`) does not
// apply to this row, so a typed price stays on the row it was typed on.
bool fits(const Json* entry, const RowKeys& keys)
{
    if (entry == nullptr || !entry->is_object())
        return false;
    const QStringList norm = stored_key(*entry, "_key_norm");
    if (norm.isEmpty())
        return true;
    return name_key(norm[1]) == keys.norm_loose[0] && unit_key(norm[2]) == keys.norm_loose[1];
}

struct StoreContext
{
    const BudgetSection& budget;
    const JsonList* packages;
    const CodeMap& lookup;
};

QString origin_from(const Json& data, const QString& fallback, const StoreContext& context)
{
    return _budget_price_origin_from_data(data, fallback, &context.budget, context.packages);
}

// Typed unit prices or price data of a row's identity; returns whether a price was set.
bool apply_price_data(BudgetRow& row, const Json& data, bool keep_text, const StoreContext& context)
{
    bool set = false;
    for (const auto& [key, column] : {std::pair{"material_unit", BUDGET_MATERIAL_UNIT_COL},
                                      std::pair{"labor_unit", BUDGET_LABOR_UNIT_COL}}) {
        const Json* value = stored_value(data, key);
        if (value == nullptr || (keep_text && json_text(*value).trimmed().isEmpty()))
            continue;
        const auto price = price_of(*value);
        if (price)
            row[static_cast<std::size_t>(column)] = *price;
        else if (keep_text)
            row[static_cast<std::size_t>(column)] = cell_from(*value);
        else
            row[static_cast<std::size_t>(column)] = QString();
        set = true;
    }
    const QString origin = origin_from(data, cell_text(row, BUDGET_PRICE_ORIGIN_COL), context);
    if (!origin.isEmpty())
        row[BUDGET_PRICE_ORIGIN_COL] = origin;
    return set;
}

// The value of an override for a column: its column cell, else a named field, else the row's.
std::optional<double> override_price(const Json& entry, const char* field, int column, const BudgetRow& row)
{
    if (const Json* value = stored_value(entry, field))
        return price_of(*value);
    if (const Json* value = stored_cell(entry, column))
        return price_of(*value);
    return price_of(at(row, column));
}

void apply_override(BudgetRow& row, const Json& entry, bool unmapped, const StoreContext& context)
{
    const Json* quantity_cell = stored_cell(entry, BUDGET_QUANTITY_COL);
    const double quantity = quantity_cell ? _num(*quantity_cell) : cell_number(row, BUDGET_QUANTITY_COL);
    const auto material_unit = override_price(entry, "material_unit", BUDGET_MATERIAL_UNIT_COL, row);
    const auto labor_unit = override_price(entry, "labor_unit", BUDGET_LABOR_UNIT_COL, row);
    const bool typed = manual_row_flag(entry, "manual_price");
    // Totals follow quantity and unit price; the totals an override stored when its prices were
    // typed are of the quantity of that day.
    const double material = typed || material_unit ? money(quantity * material_unit.value_or(0.0))
                                                   : cell_number(row, BUDGET_MATERIAL_TOTAL_COL);
    const double labor = typed || labor_unit ? money(quantity * labor_unit.value_or(0.0))
                                             : cell_number(row, BUDGET_LABOR_TOTAL_COL);
    QString comment = cell_text(row, BUDGET_USER_COMMENT_COL);
    if (const Json* value = stored_cell(entry, BUDGET_USER_COMMENT_COL))
        comment = json_text(*value);
    else if (const Json* user = stored_value(entry, "user_comment"))
        comment = json_text(*user);
    else if (const Json* plain = stored_value(entry, "comment"))
        comment = json_text(*plain);
    const QString origin = origin_from(entry, cell_text(row, BUDGET_PRICE_ORIGIN_COL), context);

    if (unmapped) {
        if (const Json* code = stored_cell(entry, BUDGET_CODE_COL))
            row[BUDGET_CODE_COL] = json_text(*code);
        else if (const QString code_field = manual_row_text(entry, "code"); !code_field.trimmed().isEmpty())
            row[BUDGET_CODE_COL] = code_field;
        if (const Json* description = stored_cell(entry, BUDGET_DESCRIPTION_COL))
            row[BUDGET_DESCRIPTION_COL] = json_text(*description);
        if (const Json* unit = stored_cell(entry, BUDGET_UNIT_COL))
            row[BUDGET_UNIT_COL] = json_text(*unit);
    }
    row[BUDGET_QUANTITY_COL] = fin(quantity);
    row[BUDGET_MATERIAL_UNIT_COL] = material_unit ? BudgetCell(*material_unit) : BudgetCell(QString());
    row[BUDGET_LABOR_UNIT_COL] = labor_unit ? BudgetCell(*labor_unit) : BudgetCell(QString());
    row[BUDGET_MATERIAL_TOTAL_COL] = fin(material);
    row[BUDGET_LABOR_TOTAL_COL] = fin(labor);
    row[BUDGET_TOTAL_COL] = fin(material) + fin(labor);
    row[BUDGET_USER_COMMENT_COL] = comment;
    row[BUDGET_PRICE_ORIGIN_COL] = origin;
}

// The cells a row's own override keeps for the texts the table shows: code, description, unit,
// note, comment and price origin.
void apply_shown_cells(BudgetRow& row, const Json& entry)
{
    for (const int column : {BUDGET_CODE_COL, BUDGET_DESCRIPTION_COL, BUDGET_UNIT_COL, BUDGET_GROSS_NET_COL,
                             BUDGET_USER_COMMENT_COL, BUDGET_PRICE_ORIGIN_COL}) {
        if (const Json* value = stored_cell(entry, column))
            row[static_cast<std::size_t>(column)] = cell_from(*value);
    }
}

class StoredPrices
{
public:
    StoredPrices(const BudgetRefreshInput& input, const StoreContext& context, const OverrideMaps& maps,
                 AliasCache& aliases)
        : input_(input)
        , context_(context)
        , aliases_(aliases)
        , maps_(maps)
    {
    }

    void apply(WorkRow& row) const
    {
        const RowKeys keys(row.cells);
        if (const Json* own = own_override(row, keys); own != nullptr && fits(own, keys))
            row.own = own;
        bool prices_set = false;
        if (!keys.code.isEmpty() && !context_.budget._budget_manual_units_by_code.empty()) {
            for (const QString& alias : aliases_.of(keys.code)) {
                const auto found = context_.budget._budget_manual_units_by_code.find(alias.toLower());
                if (found == context_.budget._budget_manual_units_by_code.end() || !found->second.is_object())
                    continue;
                prices_set = apply_price_data(row.cells, found->second, true, context_) || prices_set;
                row.typed = row.typed || manual_row_flag(found->second, "manual_price");
                break;
            }
        }
        if (!context_.budget._budget_manual_values.empty()) {
            const Json* data = manual_value(keys.norm_full);
            if (data == nullptr)
                data = manual_value(keys.norm_loose);
            if (data != nullptr) {
                prices_set = apply_price_data(row.cells, *data, false, context_) || prices_set;
                // An offer's prices applied to the budget ("Use prices in budget") are the user's
                // act, later than the book: the price pass leaves them until the user resets them.
                row.typed = row.typed || manual_row_flag(*data, "manual_price");
            }
        }
        if (prices_set)
            retotal(row.cells);

        const auto [entry, unmapped] = matching_override(row, keys);
        if (entry != nullptr) {
            apply_override(row.cells, *entry, unmapped, context_);
            row.typed = row.typed || manual_row_flag(*entry, "manual_price");
        }
        if (row.own != nullptr)
            apply_shown_cells(row.cells, *row.own);
    }

private:
    // The row's own override: its item's when it is of one item, else the unmapped one under its
    // code, description and unit.
    const Json* own_override(const WorkRow& row, const RowKeys& keys) const
    {
        if (mapped(row)) {
            const auto found = context_.budget._budget_overrides.find(*row.item);
            return found != context_.budget._budget_overrides.end() ? &found->second : nullptr;
        }
        const auto found =
            context_.budget._budget_unmapped_overrides.find({keys.full[0], keys.full[1], keys.full[2]});
        return found != context_.budget._budget_unmapped_overrides.end() ? &found->second : nullptr;
    }

    bool mapped(const WorkRow& row) const
    {
        return row.item && *row.item >= 0 && *row.item < input_.item_count;
    }

    const Json* manual_value(const QStringList& key) const
    {
        const auto found = context_.budget._budget_manual_values.find(key);
        return found != context_.budget._budget_manual_values.end() && found->second.is_object()
                   ? &found->second
                   : nullptr;
    }

    static void retotal(BudgetRow& row)
    {
        const double quantity = cell_number(row, BUDGET_QUANTITY_COL);
        double material = cell_number(row, BUDGET_MATERIAL_TOTAL_COL);
        double labor = cell_number(row, BUDGET_LABOR_TOTAL_COL);
        if (const auto price = price_of(row[BUDGET_MATERIAL_UNIT_COL]))
            material = quantity * *price;
        if (const auto price = price_of(row[BUDGET_LABOR_UNIT_COL]))
            labor = quantity * *price;
        set_totals(row, material, labor);
    }

    static const Json* found_in(const QHash<QStringList, const Json*>& map, const QStringList& key)
    {
        const auto found = map.constFind(key);
        return found == map.constEnd() ? nullptr : *found;
    }

    // The first stored override that matches the row and was made for a row of its name and unit.
    // A row of one item asks its own item's override first: codes of numbered leaves are given per
    // build, so an entry found by code alone may have been typed on another row.
    std::pair<const Json*, bool> matching_override(const WorkRow& row, const RowKeys& keys) const
    {
        const auto usable = [&keys](const Json* entry) { return entry != nullptr && fits(entry, keys); };
        if (mapped(row)) {
            const auto own = context_.budget._budget_overrides.find(*row.item);
            if (own != context_.budget._budget_overrides.end() && usable(&own->second))
                return {&own->second, false};
        }
        if (!keys.code.isEmpty() && !maps_.by_code.isEmpty()) {
            for (const QString& alias : aliases_.of(keys.code)) {
                const auto found = maps_.by_code.constFind(alias);
                if (found != maps_.by_code.constEnd() && usable(*found))
                    return {*found, false};
            }
        }
        if (const auto found = maps_.unmapped_by_code.constFind(keys.code);
            found != maps_.unmapped_by_code.constEnd() && usable(*found))
            return {*found, true};
        for (const QStringList* key : {&keys.full, &keys.loose, &keys.norm_full, &keys.norm_loose}) {
            if (const Json* entry = found_in(maps_.by_key, *key); usable(entry))
                return {entry, false};
            if (const Json* entry = found_in(maps_.unmapped_by_key, *key); usable(entry))
                return {entry, true};
        }
        for (const int source : row.sources) {
            if (source < 0)
                continue;
            const auto found = context_.budget._budget_overrides.find(source);
            if (found != context_.budget._budget_overrides.end() && found->second.is_object()) {
                if (usable(&found->second))
                    return {&found->second, false};
                break;
            }
        }
        if (!mapped(row)) {
            const auto found =
                context_.budget._budget_unmapped_overrides.find({keys.full[0], keys.full[1], keys.full[2]});
            if (found != context_.budget._budget_unmapped_overrides.end() && usable(&found->second))
                return {&found->second, true};
        }
        return {nullptr, false};
    }

    const BudgetRefreshInput& input_;
    const StoreContext& context_;
    AliasCache& aliases_;
    const OverrideMaps& maps_;
};

// ---- Step 12: price pass ------------------------------------------------------------------------

std::optional<double> book_price(const BudgetCell& cell)
{
    const auto price = price_of(cell);
    return price && std::abs(*price) > kEps ? price : std::nullopt;
}

// Unit prices of stored price data; a value that does not read stops at it.
void take_stored_units(const Json& data, std::optional<double>& material, std::optional<double>& labor)
{
    for (auto [key, target] : {std::pair{"material_unit", &material}, std::pair{"labor_unit", &labor}}) {
        const Json* value = find_member(data, key);
        if (value == nullptr)
            continue;
        const auto price = price_of(*value);
        if (!price)
            return;
        *target = price;
    }
}

void price_pass(WorkRow& row, const BudgetSection& budget, const BudgetPriceBooks& books)
{
    BudgetRow& cells = row.cells;
    const double quantity = cell_number(cells, BUDGET_QUANTITY_COL);
    std::optional<double> material = book_price(cells[BUDGET_MATERIAL_UNIT_COL]);
    std::optional<double> labor = book_price(cells[BUDGET_LABOR_UNIT_COL]);
    const QString code = code_of(cells).toLower();
    const QString description = cell_text(cells, BUDGET_DESCRIPTION_COL);
    const QString unit = cell_text(cells, BUDGET_UNIT_COL);
    if (!budget._budget_manual_values.empty()) {
        const QString name = name_key(description);
        const QString units = unit_key(unit);
        auto found = budget._budget_manual_values.find(QStringList{code, name, units});
        if (found == budget._budget_manual_values.end())
            found = budget._budget_manual_values.find(QStringList{name, units});
        if (found != budget._budget_manual_values.end() && found->second.is_object())
            take_stored_units(found->second, material, labor);
    }
    if (const auto found = budget._budget_manual_units_by_code.find(code);
        found != budget._budget_manual_units_by_code.end() && found->second.is_object())
        take_stored_units(found->second, material, labor);
    if (quantity > 0.0 && !description.trimmed().isEmpty() && !unit.trimmed().isEmpty()) {
        const BudgetBookPrices prices = _pricebook_units_for_budget_name(books, description);
        if (prices.material)
            material = prices.material;
        if (prices.labor)
            labor = prices.labor;
        if ((prices.material || prices.labor) &&
            cell_text(cells, BUDGET_PRICE_ORIGIN_COL).trimmed().isEmpty())
            cells[BUDGET_PRICE_ORIGIN_COL] = prices.origin;
    }
    if (material) {
        cells[BUDGET_MATERIAL_UNIT_COL] = *material;
        cells[BUDGET_MATERIAL_TOTAL_COL] = money(*material * quantity);
    }
    if (labor) {
        cells[BUDGET_LABOR_UNIT_COL] = *labor;
        cells[BUDGET_LABOR_TOTAL_COL] = money(*labor * quantity);
    }
    if (material || labor)
        cells[BUDGET_TOTAL_COL] =
            cell_number(cells, BUDGET_MATERIAL_TOTAL_COL) + cell_number(cells, BUDGET_LABOR_TOTAL_COL);
}

} // namespace

namespace budget_refresh_rows {

// Both steps read only the stores and the row itself, so the rows are taken in parts over the
// cores, in one pass with whatever the caller reads of each priced row; each part keeps its own
// cache of code aliases.
void price_all_rows(std::vector<WorkRow>& rows, const BudgetRefreshInput& input, const BudgetSection& budget,
                    const CodeMap& lookup, const std::function<void(std::size_t)>& then)
{
    const StoreContext context{budget, input.procurement_packages, lookup};
    AliasCache aliases(lookup);
    const OverrideMaps maps = override_maps(budget, aliases);
    for_each_part(rows.size(), 128, [&](std::size_t begin, std::size_t end) {
        AliasCache part_aliases(lookup);
        const StoredPrices stored(input, context, maps, part_aliases);
        for (std::size_t i = begin; i < end; ++i) {
            WorkRow& row = rows[i];
            stored.apply(row);
            // Prices typed by the user stay as typed.
            if (!row.external_group && !row.typed)
                price_pass(row, budget, input.books);
            if (then)
                then(i);
        }
    });
}

} // namespace budget_refresh_rows

} // namespace kelvoran
