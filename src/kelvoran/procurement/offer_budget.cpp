/*
 * Turns the lines of a package's selected budget offer into price entries of the budget, and
 * counts what the budget holds for a package. The apply runs in two passes: the first walks the
 * package rows, passes over group rows, total rows and rows without a usable price, and collects
 * finished entries in memory; the second clears the package's earlier entries and stores the
 * collected ones. The procurement_package_id written into each entry is the link back, and both
 * the clearing and the counting go by it.
 */
#include "kelvoran/procurement/offer_budget.h"

#include "kelvoran/procurement/comparison_settings.h"
#include "kelvoran/procurement/comparison_table.h"
#include "kelvoran/procurement/offer_lines.h"
#include "kelvoran/project/project_state.h"

#include <cmath>
#include <vector>

namespace kelvoran::procurement {

namespace {

QString text_of(const Json& object, const char* key)
{
    return _clean_text(member(object, key));
}

bool belongs(const Json& entry, const QString& package_id)
{
    return entry.is_object() && text_of(entry, "procurement_package_id") == package_id;
}

// Works on a map whose erase returns the following iterator, so the loop steps on by itself only
// when the entry stays.
template <typename Map> int erase_entries_of(Map& store, const QString& package_id)
{
    int removed = 0;
    for (auto it = store.begin(); it != store.end();) {
        if (belongs(it->second, package_id)) {
            it = store.erase(it);
            ++removed;
        } else {
            ++it;
        }
    }
    return removed;
}

// Holds what the second pass needs of a priced row, so that pass reads neither the package nor the
// offer again.
struct PendingRow
{
    QStringList full_key;
    QStringList loose_key;
    Json entry;
    // The manual budget row a supplier-added row would become; null for the package's own rows.
    Json manual_row;
    QString code;
};

} // namespace

QStringList budget_full_key(const QString& code, const QString& description, const QString& unit)
{
    return {_clean_text(code).toLower(), _clean_text(description).toLower(), _norm_unit_key(unit)};
}

// Rows that differ only in code share this key. Of two such rows in one apply the later one's
// prices stand under the loose key, while each keeps its own entry under the full key.
QStringList budget_loose_key(const QString& description, const QString& unit)
{
    return {_clean_text(description).toLower(), _norm_unit_key(unit)};
}

QString procurement_price_origin(const QString& supplier, double percent)
{
    return QStringLiteral("Procurement: ") + supplier + QStringLiteral(" x ") +
           _fmt(std::optional<double>(percent)) + QStringLiteral("%");
}

BudgetApplyResult
sync_package_offer_to_budget(BudgetSection& budget, Json& package,
                             const std::function<bool(const QString&)>& computed_row_has_code)
{
    BudgetApplyResult result;
    if (!package.is_object())
        return result;
    // Comes before the offer is selected and the rows are walked: adding a member to an ordered
    // JSON object can move its other members, and pointers into them would dangle.
    if (!member(package, "row_comments").is_object())
        package_member(package, "row_comments") = Json::object();
    const PercentLookup percents(package);
    const Json* offer = _selected_budget_offer(package);
    if (offer == nullptr)
        return result;
    const QString supplier_text = text_of(*offer, "supplier");
    result.supplier = supplier_text.isEmpty() ? QStringLiteral("Offer") : supplier_text;
    const QString package_id = text_of(package, "id");
    const QString offer_id = _offer_id(*offer);

    const OfferLineIndex lines(*offer);
    std::vector<PendingRow> pending;
    if (const Json& rows = member(package, "rows"); rows.is_array()) {
        for (const Json& row : rows) {
            if (!row.is_object() || _is_group_row(row) || _is_total_row(row))
                continue;
            const QString code = text_of(row, "code");
            const QString description = text_of(row, "description");
            const QString unit = text_of(row, "unit");
            // A quantity that cannot be read counts as 0. Such a row can still be priced per unit,
            // and the amounts of its manual row then come out as 0.
            const double qty = _num(member(row, "qty")).value_or(0.0);
            const Json* line = lines.find(line_key_bytes(row));
            if (code.isEmpty() || line == nullptr)
                continue;
            const auto prices = _line_unit_prices(*line, qty);
            if (!prices)
                continue;
            // With 90 percent, unit prices of 200 and 80 become 180 and 72; at a quantity of 5 a
            // manual row then carries the amounts 900 and 360.
            const double percent = percents.percent(row);
            const double material = prices->material * (percent / 100.0);
            const double labor = prices->labor * (percent / 100.0);
            // A price that overflows would poison every budget sum it reaches: the row is not priced.
            if (!std::isfinite(material) || !std::isfinite(labor) || !std::isfinite(qty * (material + labor)))
                continue;
            const QString origin = procurement_price_origin(result.supplier, percent);
            const QString comment = _procurement_row_comment(package, row);
            PendingRow out;
            out.code = code;
            out.full_key = budget_full_key(code, description, unit);
            out.loose_key = budget_loose_key(description, unit);
            Json& entry = out.entry = Json::object();
            entry["material_unit"] = material;
            entry["labor_unit"] = labor;
            entry["manual_price"] = true;
            entry["comment"] = to_utf8(comment);
            entry["price_origin"] = to_utf8(origin);
            entry["_key"] = text_list({code, description, unit});
            entry["_key_norm"] = text_list(out.full_key);
            entry["procurement_row_code"] = to_utf8(code);
            entry["procurement_row_description"] = to_utf8(description);
            entry["procurement_row_unit"] = to_utf8(unit);
            entry["procurement_package_id"] = to_utf8(package_id);
            entry["procurement_offer_id"] = to_utf8(offer_id);
            entry["procurement_supplier"] = to_utf8(result.supplier);
            entry["procurement_percent"] = percent;
            // The manual row stays null for other sources, and the second pass reads that null as
            // "prices only".
            if (text_of(row, "source") == QLatin1String("supplier_added")) {
                Json& manual = out.manual_row = Json::object();
                manual["code"] = to_utf8(code);
                manual["name"] = to_utf8(description);
                manual["quantity"] = qty;
                manual["unit"] = to_utf8(unit);
                manual["material_unit"] = material;
                manual["labor_unit"] = labor;
                manual["material"] = qty * material;
                manual["labor"] = qty * labor;
                manual["comment"] = to_utf8(comment);
                manual["price_origin"] = to_utf8(origin);
                manual["procurement_package_id"] = to_utf8(package_id);
                manual["procurement_offer_id"] = to_utf8(offer_id);
                manual["procurement_supplier"] = to_utf8(result.supplier);
            }
            pending.push_back(std::move(out));
        }
    }
    // The caller then gets applied 0 with the supplier already filled in, unlike the earlier
    // returns, which leave the supplier empty.
    if (pending.empty())
        return result;

    // An empty id would match entries whose own id cleans to nothing, so without an id no earlier
    // entry is removed.
    if (!package_id.isEmpty()) {
        erase_entries_of(budget._budget_code_overrides.edit(), package_id);
        erase_entries_of(budget._budget_manual_units_by_code.edit(), package_id);
        erase_entries_of(budget._budget_manual_values.edit(), package_id);
        // Has to come before the search for taken codes below: a manual row from the last apply
        // would otherwise count as an existing row, and a repeated apply would drop it instead of
        // renewing it.
        std::erase_if(budget._manual_budget_rows.edit(),
                      [&](const Json& row) { return belongs(row, package_id); });
    }
    for (PendingRow& row : pending) {
        // The first store copies the entry and the second moves it, so the two lines cannot change
        // places.
        budget._budget_manual_values.edit()[row.full_key] = row.entry;
        budget._budget_manual_values.edit()[row.loose_key] = std::move(row.entry);
        // Counts package rows, not entries: the two entries just written count once.
        ++result.applied;
        if (row.manual_row.is_null())
            continue;
        // An empty function is allowed; then only the manual rows decide whether the code is
        // taken.
        bool taken = computed_row_has_code && computed_row_has_code(row.code);
        // Rows pushed earlier in this loop are seen too, so of two supplier-added rows with the
        // same code the second counts as kept_existing. The codes are compared with their case,
        // unlike the budget keys.
        for (const Json& manual : budget._manual_budget_rows) {
            if (taken)
                break;
            taken = manual.is_object() && text_of(manual, "code") == row.code;
        }
        if (taken) {
            ++result.kept_existing;
            continue;
        }
        budget._manual_budget_rows.edit().push_back(std::move(row.manual_row));
        ++result.added;
    }
    return result;
}

// Gives a number of records, not of package rows. One supplier-added row applied to a budget
// without entries gives 3: its full key, its loose key and its manual row.
int budget_entries_of_package(const BudgetSection& budget, const QString& package_id)
{
    int count = 0;
    for (const auto& [key, entry] : budget._budget_code_overrides)
        count += belongs(entry, package_id) ? 1 : 0;
    for (const auto& [key, entry] : budget._budget_manual_units_by_code)
        count += belongs(entry, package_id) ? 1 : 0;
    for (const auto& [key, entry] : budget._budget_manual_values)
        count += belongs(entry, package_id) ? 1 : 0;
    for (const Json& row : budget._manual_budget_rows)
        count += belongs(row, package_id) ? 1 : 0;
    return count;
}

} // namespace kelvoran::procurement
