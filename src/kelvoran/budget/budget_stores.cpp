/*
 * Reads and changes the JSON rows and override maps that hold a budget's manual rows, typed values
 * and price origins. The row map is cleared and then filled with one entry per table row; from it
 * a table row and its manual row are found from each other, by an identity number kept inside the
 * manual row or else by position. Renumbering rewrites the manual rows' codes first and then
 * carries stored entries and formula references over to the new codes. Renumbering and deletion
 * both read the row map, so it must still describe the last build.
 */
#include "kelvoran/budget/budget_stores.h"

#include "kelvoran/base/text_format.h"
#include "kelvoran/budget/budget_codes.h"
#include "kelvoran/budget/budget_formula.h"
#include "kelvoran/project/budget_number.h"
#include "kelvoran/project/budget_section.h"
#include "kelvoran/project/project_state.h"

#include <QSet>

#include <algorithm>
#include <cmath>
#include <string>

namespace kelvoran {

namespace {

// Compared without regard to case, so the "Procurement: ..." text built in
// _budget_price_origin_from_data is recognised when it is read back.
const QString kProcurementPrefix = QStringLiteral("procurement:");

// A null id gives an empty text, which the callers read as no package; trimming makes " 7 " and
// "7" the same id.
QString id_text(const Json& value)
{
    if (value.is_null())
        return {};
    return json_to_qstring(value).trimmed();
}

std::string column_key(int column)
{
    return std::to_string(column);
}

std::optional<double> numeric(const Json& value)
{
    if (value.is_number()) {
        const double number = value.get<double>();
        return std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
    }
    if (value.is_string())
        return read_decimal_number(from_utf8(value.get_ref<const std::string&>()));
    return std::nullopt;
}

bool begins_with_procurement(const QString& origin)
{
    return origin.trimmed().startsWith(kProcurementPrefix, Qt::CaseInsensitive);
}

// The stale-link test and clean-up of one map.
bool clean_stale_link(Json& data, const JsonList& packages)
{
    if (!data.is_object())
        return false;
    QString origin = manual_row_text(data, "price_origin").trimmed();
    // Data without an origin of its own is judged by its user comment cell, which may hold the
    // procurement text instead.
    if (origin.isEmpty()) {
        if (const Json* cell = override_cell(data, BUDGET_USER_COMMENT_COL);
            cell != nullptr && cell->is_string())
            origin = from_utf8(cell->get_ref<const std::string&>()).trimmed();
    }
    const QString package = id_text(member(data, "procurement_package_id"));
    const bool missing = !package.isEmpty() && !_procurement_package_exists(packages, package);
    // Two cases are stale: the data names a package that is not in the list, or its origin reads
    // as procurement while it names no package. With package "7" gone, data linked to it is stale
    // even if its origin says "Phone quote"; "Procurement: A" without a package id is stale by the
    // second test.
    const bool stale = missing || (begins_with_procurement(origin) && (package.isEmpty() || missing));
    if (!stale)
        return false;
    for (const char* key : _PROCUREMENT_PRICE_KEYS)
        data.erase(key);
    // Origin and comment are tested separately and erased here only when they speak of procurement
    // themselves; other typed text is no part of the link.
    if (begins_with_procurement(manual_row_text(data, "price_origin")))
        data.erase("price_origin");
    if (const Json* cell = override_cell(data, BUDGET_USER_COMMENT_COL);
        cell != nullptr && cell->is_string() &&
        begins_with_procurement(from_utf8(cell->get_ref<const std::string&>())))
        erase_override_cell(data, BUDGET_USER_COMMENT_COL);
    return true;
}

// Looks the code up trimmed but hands it back as given when it has no new code, so keys that do
// not move keep their exact spelling.
QString renamed_code(const std::map<QString, QString>& moves, const QString& code, bool* moved = nullptr)
{
    const auto it = moves.find(code.trimmed());
    if (moved != nullptr)
        *moved = it != moves.end();
    return it != moves.end() ? it->second : code;
}

// The `code` and the code parts of `_key` and `_key_norm` inside one override.
void move_override_codes(Json& data, const std::map<QString, QString>& exact,
                         const std::map<QString, QString>& lower)
{
    if (!data.is_object())
        return;
    if (const auto it = data.find("code"); it != data.end() && it->is_string()) {
        bool moved = false;
        const QString code = renamed_code(exact, from_utf8(it->get_ref<const std::string&>()), &moved);
        if (moved)
            *it = to_json(code);
    }
    // The first element of each key array is its code. `_key` is looked up by exact spelling and
    // `_key_norm` in lower case with lower-cased targets, so a rename of A.1 to B.2 turns "A.1"
    // into "B.2" in the one and "a.1" into "b.2" in the other. Arrays that are empty or do not
    // begin with a text are left alone.
    for (const auto& [key, moves] : {std::pair{"_key", &exact}, std::pair{"_key_norm", &lower}}) {
        const auto it = data.find(key);
        if (it == data.end() || !it->is_array() || it->empty() || !(*it)[0].is_string())
            continue;
        QString code = from_utf8((*it)[0].get_ref<const std::string&>());
        if (moves == &lower)
            code = code.trimmed().toLower();
        bool moved = false;
        const QString next = renamed_code(*moves, code, &moved);
        if (moved)
            (*it)[0] = to_json(next);
    }
}

} // namespace

// Negative entries mark manual rows: -1 is index 0, and -3 is -(-3 + 1) = 2. Adding 1 before
// negating keeps even the smallest int in range.
std::optional<int> manual_index_of_marker(int entry) noexcept
{
    if (entry >= 0)
        return std::nullopt;
    return -(entry + 1);
}

// A code or unit stored as a number still reads as text; null, flags, lists and objects give an
// empty one.
QString manual_row_text(const Json& row, const char* key)
{
    const Json* value = find_member(row, key);
    if (value == nullptr || value->is_null())
        return {};
    if (value->is_string())
        return from_utf8(value->get_ref<const std::string&>());
    if (value->is_number())
        return format_general(value->get<double>(), 15);
    return {};
}

double manual_row_number(const Json& row, const char* key)
{
    return _num(member(row, key));
}

bool manual_row_flag(const Json& row, const char* key)
{
    return truthy(member(row, key));
}

// Cells are told apart by position, so the order of the keys here must stay that of the budget
// columns.
BudgetRow manual_row_cells(const Json& row)
{
    BudgetRow cells;
    cells.reserve(BUDGET_COLUMN_COUNT);
    cells.emplace_back(manual_row_text(row, "code"));
    cells.emplace_back(manual_row_text(row, "name"));
    cells.emplace_back(manual_row_number(row, "quantity"));
    cells.emplace_back(manual_row_text(row, "unit"));
    for (const char* key : {"material_unit", "labor_unit", "material", "labor", "total"})
        cells.emplace_back(manual_row_number(row, key));
    for (const char* key : {"gross_net", "comment", "price_origin"})
        cells.emplace_back(manual_row_text(row, key));
    return cells;
}

// An identity is handed out on first request and then stays in the row, so it follows the row when
// others are inserted or removed before it. 0 means no identity and is returned for an index
// outside the list or an entry that is no object.
std::uint64_t manual_row_identity(BudgetSection& budget, int manual_index)
{
    if (manual_index < 0 || manual_index >= static_cast<int>(budget._manual_budget_rows.size()))
        return 0;
    const auto at = static_cast<std::size_t>(manual_index);
    const Json& row = budget._manual_budget_rows[at];
    if (!row.is_object())
        return 0;
    const std::string key(MANUAL_ROW_IDENTITY_KEY);
    // An identity already held is returned without calling edit(), so asking again does not open
    // the rows for a change.
    if (const auto it = row.find(key); it != row.end() && it->is_number_unsigned())
        return it->get<std::uint64_t>();
    const std::uint64_t identity = budget._next_manual_row_id++;
    budget._manual_budget_rows.edit()[at][key] = identity;
    return identity;
}

int manual_index_of_identity(const BudgetSection& budget, std::uint64_t identity, int hint)
{
    if (identity == 0)
        return -1;
    const std::string key(MANUAL_ROW_IDENTITY_KEY);
    auto holds = [&](std::size_t index) {
        const Json* value = find_member(budget._manual_budget_rows[index], key);
        return value != nullptr && value->is_number_unsigned() && value->get<std::uint64_t>() == identity;
    };
    const std::size_t count = budget._manual_budget_rows.size();
    // The hint is a position the row may have had earlier, so it is checked before it is believed;
    // the full scan is needed only when the row is no longer there.
    if (hint >= 0 && static_cast<std::size_t>(hint) < count && holds(static_cast<std::size_t>(hint)))
        return hint;
    for (std::size_t i = 0; i < count; ++i) {
        if (holds(i))
            return static_cast<int>(i);
    }
    return -1;
}

std::optional<double> stored_override_number(const Json* value)
{
    if (value == nullptr)
        return std::nullopt;
    if (value->is_number()) {
        const double v = value->get<double>();
        return std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
    }
    if (!value->is_string())
        return std::nullopt;
    QString text = json_to_qstring(*value).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    // A decimal comma is accepted: "12,5" reads as 12.5. With a thousands point as well, "1.234,5"
    // becomes "1.234.5", which does not parse and gives nothing.
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double v = text.toDouble(&ok);
    return ok && std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

const Json* override_cell(const Json& override_map, int column)
{
    return find_member(override_map, column_key(column));
}

void set_override_cell(Json& override_map, int column, Json value)
{
    if (!override_map.is_object())
        override_map = Json::object();
    override_map[column_key(column)] = std::move(value);
}

// Erasing by key throws on JSON that is not an object, hence the test before it.
bool erase_override_cell(Json& override_map, int column)
{
    return override_map.is_object() && override_map.erase(column_key(column)) > 0;
}

// The row lists are read side by side by table row, and append_budget_row_map_entry takes the next
// row number from the length of one of them. Clearing only some would pair new rows with old
// sources or identities.
void clear_budget_row_map(BudgetSection& budget)
{
    budget._budget_row_to_item.clear();
    budget._budget_row_sources.clear();
    budget._budget_manual_row_map.clear();
    budget._budget_row_manual_ids.clear();
    budget._budget_code_to_row.clear();
    budget._last_budget_evs_rows.clear();
    budget._last_budget_all_evs_rows.clear();
    budget._budget_code_tree_rows.reset();
}

void append_budget_row_map_entry(BudgetSection& budget, std::optional<int> row_to_item,
                                 std::vector<int> sources, const QString& code)
{
    const int row = static_cast<int>(budget._budget_row_to_item.size());
    std::optional<int> manual;
    // The first source is asked first whether the row is manual, and row_to_item only when that
    // source is no marker. This has to happen before sources is moved into its list below.
    if (!sources.empty())
        manual = manual_index_of_marker(sources.front());
    if (!manual && row_to_item)
        manual = manual_index_of_marker(*row_to_item);
    std::uint64_t identity = 0;
    if (manual) {
        identity = manual_row_identity(budget, *manual);
        // A marker without a usable manual row gets no identity, and the table row is then
        // recorded as not manual instead of keeping an index that leads nowhere.
        if (identity == 0)
            manual.reset();
    }
    budget._budget_row_to_item.push_back(row_to_item);
    budget._budget_row_sources.push_back(std::move(sources));
    budget._budget_manual_row_map.push_back(manual);
    budget._budget_row_manual_ids.push_back(identity);
    // When several rows carry one code, the last one appended holds it in the code map.
    if (const QString trimmed = code.trimmed(); !trimmed.isEmpty())
        budget._budget_code_to_row[trimmed] = row;
}

int _budget_manual_idx_for_table_row(const BudgetSection& budget, int row)
{
    if (row < 0)
        return -1;
    const auto r = static_cast<std::size_t>(row);
    // A recorded identity settles the answer, even when that is -1 because the manual row is gone.
    // Falling back to the recorded index could return a different row: once index 2 of 5 is
    // deleted, index 2 holds the former index 3.
    if (r < budget._budget_row_manual_ids.size() && budget._budget_row_manual_ids[r] != 0) {
        const int hint =
            r < budget._budget_manual_row_map.size() ? budget._budget_manual_row_map[r].value_or(-1) : -1;
        return manual_index_of_identity(budget, budget._budget_row_manual_ids[r], hint);
    }
    const int count = static_cast<int>(budget._manual_budget_rows.size());
    // Rows recorded without an identity are resolved by their markers, which count only while they
    // point inside the list as it is now.
    auto inside = [count](std::optional<int> index) { return index && *index >= 0 && *index < count; };
    if (r < budget._budget_row_sources.size() && !budget._budget_row_sources[r].empty()) {
        if (const auto index = manual_index_of_marker(budget._budget_row_sources[r].front()); inside(index))
            return *index;
    }
    if (r < budget._budget_row_to_item.size() && budget._budget_row_to_item[r]) {
        if (const auto index = manual_index_of_marker(*budget._budget_row_to_item[r]); inside(index))
            return *index;
    }
    return -1;
}

int _budget_table_row_for_manual_idx(BudgetSection& budget, int manual_idx)
{
    if (manual_idx < 0 || manual_idx >= static_cast<int>(budget._manual_budget_rows.size()))
        return -1;
    // A row that holds an identity was recorded with one; find it by that first.
    const std::string key(MANUAL_ROW_IDENTITY_KEY);
    const Json* held = find_member(budget._manual_budget_rows[static_cast<std::size_t>(manual_idx)], key);
    if (held != nullptr && held->is_number_unsigned()) {
        const auto identity = held->get<std::uint64_t>();
        const auto& ids = budget._budget_row_manual_ids;
        if (const auto it = std::find(ids.begin(), ids.end(), identity); it != ids.end())
            return static_cast<int>(it - ids.begin());
    }
    const int rows =
        static_cast<int>(std::max(budget._budget_row_sources.size(), budget._budget_row_to_item.size()));
    for (int row = 0; row < rows; ++row) {
        const auto r = static_cast<std::size_t>(row);
        // A table row with an identity was already compared above, or cannot belong to a manual
        // row that holds none, so only rows without one are left to match by position.
        if (r < budget._budget_row_manual_ids.size() && budget._budget_row_manual_ids[r] != 0)
            continue;
        if (_budget_manual_idx_for_table_row(budget, row) == manual_idx)
            return row;
    }
    return -1;
}

// The "package_id" member is read only when "id" is blank. A blank wanted id is turned away first,
// since it would otherwise match a package that has neither.
bool _procurement_package_exists(const JsonList& packages, const QString& package_id)
{
    const QString wanted = package_id.trimmed();
    if (wanted.isEmpty())
        return false;
    return std::any_of(packages.begin(), packages.end(), [&wanted](const Json& package) {
        if (!package.is_object())
            return false;
        QString id = id_text(member(package, "id"));
        if (id.isEmpty())
            id = id_text(member(package, "package_id"));
        return id == wanted;
    });
}

QString _manual_price_origin_text(const BudgetSection* budget)
{
    if (budget == nullptr)
        return {};
    const QString origin = budget->_budget_auto_price_origin.trimmed();
    return origin.isEmpty() ? budget->_budget_auto_comment.trimmed() : origin;
}

// The state serves as the budget section too, so its default origin and its packages are used
// together. Without a state neither is known, and a package link is accepted as it stands.
QString _budget_price_origin_from_data(const Json& data, const QString& fallback, const ProjectState* state)
{
    return state == nullptr
               ? _budget_price_origin_from_data(data, fallback, nullptr, nullptr)
               : _budget_price_origin_from_data(data, fallback, state, &state->procurement_packages);
}

QString _budget_price_origin_from_data(const Json& data, const QString& fallback, const BudgetSection* budget,
                                       const JsonList* packages)
{
    if (!data.is_object())
        return fallback.trimmed();
    const QString own = manual_row_text(data, "price_origin").trimmed();
    // A price marked as manual skips the package checks and the fallback: its own origin counts,
    // else the budget's default one.
    if (manual_row_flag(data, "manual_price"))
        return own.isEmpty() ? _manual_price_origin_text(budget) : own;
    QString origin = own.isEmpty() ? fallback.trimmed() : own;
    const QString package = id_text(member(data, "procurement_package_id"));
    // Without a package list a link cannot be checked and counts as existing, even when the data
    // names no package; the later test therefore asks for the package id as well.
    const bool exists =
        packages == nullptr || (!package.isEmpty() && _procurement_package_exists(*packages, package));
    if (packages != nullptr) {
        // A procurement origin needs an existing package behind it, and data linked to a missing
        // package loses its origin whatever it says. The fallback is held to the same rule, since
        // origin may have come from it.
        if (begins_with_procurement(origin) && !(exists && !package.isEmpty()))
            origin.clear();
        if (!package.isEmpty() && !exists)
            origin.clear();
    }
    if (!origin.isEmpty())
        return origin;
    if (!package.isEmpty() && exists) {
        // With no origin left but a usable link, the text is built from the link itself: "Supplier
        // A" at 80 percent gives "Procurement: Supplier A x 80.00%". A percentage that cannot be
        // read is left out.
        QString supplier = manual_row_text(data, "procurement_supplier").trimmed();
        if (supplier.isEmpty())
            supplier = QStringLiteral("selected offer");
        QString text = QStringLiteral("Procurement: ") + supplier;
        if (const auto percent = numeric(member(data, "procurement_percent")))
            text += QStringLiteral(" x ") + format_fixed(*percent, 2) + QLatin1Char('%');
        return text;
    }
    return {};
}

// The comment cell goes along with the procurement keys because clean_stale_link falls back to it
// as an origin. The flag set here is what later makes _budget_price_origin_from_data pass over its
// fallback. Data that is no object stays unchanged and gives an empty origin.
QString _mark_manual_price_source(const BudgetSection* budget, Json& data)
{
    if (!data.is_object())
        return {};
    for (const char* key : _PROCUREMENT_PRICE_KEYS)
        data.erase(key);
    erase_override_cell(data, BUDGET_USER_COMMENT_COL);
    data["manual_price"] = true;
    const QString origin = _manual_price_origin_text(budget);
    if (origin.isEmpty())
        data.erase("price_origin");
    else
        data["price_origin"] = to_json(origin);
    return origin;
}

void _store_budget_manual_units_by_code(BudgetSection& budget, const QString& code, const Json& data)
{
    const QString trimmed = code.trimmed();
    if (trimmed.isEmpty() || !data.is_object())
        return;
    auto& units = budget._budget_manual_units_by_code.edit();
    // The units are kept twice, for example under "A.1" and "a.1", so code that renames or removes
    // an entry has to deal with both spellings. A code already in lower case has just one entry.
    units[trimmed] = Json(data);
    units[trimmed.toLower()] = Json(data);
}

int _clear_stale_procurement_price_data(ProjectState& state)
{
    const JsonList& packages = state.procurement_packages;
    // Counts cleaned entries, not budget rows: stale units kept under both "A.1" and "a.1" add 2.
    int cleaned = 0;
    auto clean = [&](Json& data) {
        const bool stale = clean_stale_link(data, packages);
        cleaned += stale ? 1 : 0;
        return stale;
    };
    // A store none of whose entries held a stale link is left as it was, its count with it.
    const auto clean_entries = [&clean](auto& store) {
        return store.edit_if([&clean](auto& entries) {
            // clean stands before the ||, so it runs for each entry even after a stale one was
            // found; the result tells edit_if whether the store changed.
            bool any = false;
            for (auto& [key, data] : entries)
                any = clean(data) || any;
            return any;
        });
    };
    clean_entries(state._budget_code_overrides);
    clean_entries(state._budget_unmapped_overrides);
    clean_entries(state._budget_overrides);
    clean_entries(state._budget_manual_values);
    clean_entries(state._budget_manual_units_by_code);
    state._manual_budget_rows.edit_if([&clean](JsonList& rows) {
        bool any = false;
        for (Json& row : rows)
            any = clean(row) || any;
        return any;
    });
    // The price rules add to the same count but are changed in place, without edit_if.
    for (Json& rule : state.material_price_rules)
        clean(rule);
    for (Json& rule : state.labor_price_rules)
        clean(rule);
    return cleaned;
}

// All renames start from the old codes: with 1.1 to 1.2 and 1.2 to 1.3, the entry of 1.1 ends at
// 1.2 and that of 1.2 at 1.3. Blank and unchanged codes are skipped, and a code listed twice keeps
// its first new code because emplace does not replace.
void move_budget_codes(BudgetSection& budget, const CodeRenames& renamed)
{
    std::map<QString, QString> exact;
    std::map<QString, QString> lower;
    for (const auto& [from, to] : renamed) {
        const QString old_code = from.trimmed();
        if (old_code.isEmpty() || old_code == to)
            continue;
        exact.emplace(old_code, to);
        lower.emplace(old_code.toLower(), to.toLower());
    }
    if (exact.empty())
        return;

    // Each map is rebuilt from the old one, so an entry moved onto a code that itself moves on is
    // never moved twice; a moved entry takes the place of one left behind at its new code.
    auto rekey = [](std::map<QString, Json>& store, auto&& next_key) {
        std::map<QString, Json> moved;
        std::map<QString, Json> kept;
        for (auto& [key, value] : store) {
            bool did_move = false;
            QString target = next_key(key, &did_move);
            (did_move ? moved : kept)[target] = std::move(value);
        }
        for (auto& [key, value] : moved)
            kept[key] = std::move(value);
        store = std::move(kept);
    };
    rekey(budget._budget_code_overrides.edit(),
          [&](const QString& key, bool* did) { return renamed_code(exact, key, did); });
    rekey(budget._budget_manual_units_by_code.edit(), [&](const QString& key, bool* did) {
        QString next = renamed_code(exact, key, did);
        // A key all in lower case may be the second copy made by
        // _store_budget_manual_units_by_code, so it is tried again against the lower-cased
        // renames: for A.1 to B.2, the key "a.1" goes to "b.2".
        if (!*did && key == key.toLower())
            next = renamed_code(lower, key, did);
        return next;
    });

    // The key here has three parts, of which only the code is renamed; name and unit carry over.
    // Moved entries are again laid over the kept ones.
    std::map<std::tuple<QString, QString, QString>, Json> unmapped;
    std::map<std::tuple<QString, QString, QString>, Json> unmapped_moved;
    for (auto& [key, value] : budget._budget_unmapped_overrides.edit()) {
        const auto& [code, name, unit] = key;
        bool did = false;
        const QString next = renamed_code(exact, code, &did);
        (did ? unmapped_moved : unmapped)[{next, name, unit}] = std::move(value);
    }
    for (auto& [key, value] : unmapped_moved)
        unmapped[key] = std::move(value);
    budget._budget_unmapped_overrides = std::move(unmapped);

    // Codes written inside the entries are looked up by their own content, whatever key the entry
    // stands under. The entries of _budget_overrides are not keyed by code, so this step is all
    // they need.
    for (auto& [code, data] : budget._budget_code_overrides.edit())
        move_override_codes(data, exact, lower);
    for (auto& [code, data] : budget._budget_manual_units_by_code.edit())
        move_override_codes(data, exact, lower);
    for (auto& [key, data] : budget._budget_unmapped_overrides.edit())
        move_override_codes(data, exact, lower);
    for (auto& [index, data] : budget._budget_overrides.edit())
        move_override_codes(data, exact, lower);
}

// The entry returned leaves the store, so the caller must save it elsewhere or its values are
// lost. The exact key is tried first, then the first entry in key order with the same trimmed name
// and unit whose code is blank or equal. An entry saved without a code can thus pass to a row that
// has one, while an entry of another code cannot.
Json _take_unmapped_budget_override(BudgetSection& budget, const QString& code, const QString& description,
                                    const QString& unit)
{
    const auto& store = budget._budget_unmapped_overrides.get();
    const QString row_code = code.trimmed();
    const QString name = description.trimmed();
    const QString row_unit = unit.trimmed();
    auto found = store.find({row_code, name, row_unit});
    if (found == store.end()) {
        found = std::find_if(store.begin(), store.end(), [&](const auto& entry) {
            const auto& [entry_code, entry_name, entry_unit] = entry.first;
            const QString other = entry_code.trimmed();
            return entry_name.trimmed() == name && entry_unit.trimmed() == row_unit &&
                   (other.isEmpty() || other == row_code);
        });
    }
    if (found == store.end())
        return Json::object();
    auto node = budget._budget_unmapped_overrides.edit().extract(found);
    // An entry that is no object leaves the store too and gives the same empty object as no entry
    // at all.
    return node.mapped().is_object() ? std::move(node.mapped()) : Json::object();
}

namespace {

// The codes the last build showed on rows that are no manual rows.
QStringList shown_codes_of_other_rows(const BudgetSection& budget)
{
    QStringList codes;
    codes.reserve(static_cast<qsizetype>(budget._last_budget_evs_rows.size()));
    for (std::size_t i = 0; i < budget._last_budget_evs_rows.size(); ++i) {
        // A negative row_to_item marks a manual row, as in manual_index_of_marker; a row the map
        // does not cover counts as not manual, so its code stays in the list.
        const bool manual = i < budget._budget_row_to_item.size() && budget._budget_row_to_item[i] &&
                            *budget._budget_row_to_item[i] < 0;
        if (!manual)
            codes.append(budget_cell_text(budget._last_budget_evs_rows[i], BUDGET_CODE_COL).trimmed());
    }
    return codes;
}

} // namespace

CodeRenames renumber_manual_budget_codes(BudgetSection& budget, const CodeMap& lookup,
                                         const QString& code_format)
{
    // The old codes by position, taken before the rows are rewritten, so that the rows which kept
    // theirs can be told apart afterwards.
    QStringList before;
    before.reserve(static_cast<qsizetype>(budget._manual_budget_rows.size()));
    for (const Json& row : budget._manual_budget_rows)
        before.append(manual_row_text(row, "code").trimmed());
    // Before every build, and mostly with nothing to renumber: the rows keep their count then.
    CodeRenames renamed;
    const QStringList shown = shown_codes_of_other_rows(budget);
    budget._manual_budget_rows.edit_if([&](JsonList& rows) {
        renamed = _reformat_manual_budget_row_codes(rows, shown, lookup, code_format);
        return !renamed.empty();
    });
    if (renamed.empty())
        return renamed;
    const JsonList& rows = budget._manual_budget_rows;

    // Codes still held by a row that kept its code: their entries stay for that row.
    QSet<QString> kept;
    // If two manual rows share 1.1 and only one becomes 1.2, then 1.1 is still held: its entries
    // are copied to 1.2 instead of moved, and both rows have the stored values.
    for (std::size_t m = 0; m < rows.size(); ++m) {
        const QString code = manual_row_text(rows[m], "code").trimmed();
        if (code == before[static_cast<qsizetype>(m)])
            kept.insert(code);
    }
    CodeRenames moved;
    CodeRenames copied;
    for (const auto& rename : renamed)
        (kept.contains(rename.first.trimmed()) ? copied : moved).push_back(rename);

    // Copies are read from the stores before anything moves, as the moves are.
    std::vector<std::pair<QString, Json>> code_copies;
    std::vector<std::pair<QString, Json>> unit_copies;
    for (const auto& [from, to] : copied) {
        const QString old_code = from.trimmed();
        if (const auto it = budget._budget_code_overrides.find(old_code);
            it != budget._budget_code_overrides.end())
            code_copies.emplace_back(to, it->second);
        const auto& units = budget._budget_manual_units_by_code;
        if (const auto it = units.find(old_code); it != units.end())
            unit_copies.emplace_back(to, it->second);
        // The lower-cased units entry goes to the lower-cased new code, which keeps the two
        // spellings together.
        if (const auto it = units.find(old_code.toLower()); it != units.end())
            unit_copies.emplace_back(to.toLower(), it->second);
    }
    // The moves go first, so a copy written afterwards replaces whatever entry stood or landed at
    // its new code.
    move_budget_codes(budget, moved);
    for (auto& [code, data] : code_copies) {
        // move_budget_codes was given only the moved renames, so the code written inside a copy
        // has to be set here.
        if (data.is_object() && data.contains("code"))
            data["code"] = code.toStdString();
        budget._budget_code_overrides.edit()[code] = std::move(data);
    }
    for (auto& [code, data] : unit_copies)
        budget._budget_manual_units_by_code.edit()[code] = std::move(data);

    // Formulas that read a moved row read it under its new code; a code kept by another row keeps
    // its references. A code renamed twice takes its first new code, as the stores do.
    std::map<QString, QString> new_codes;
    for (const auto& [from, to] : moved)
        new_codes.emplace(from.trimmed(), to.trimmed());
    const auto new_code = [&new_codes](const QString& code) -> std::optional<QString> {
        const auto found = new_codes.find(code);
        return found != new_codes.end() ? std::optional<QString>(found->second) : std::nullopt;
    };
    for (Json& row : budget._manual_budget_rows.edit()) {
        const QString formula = manual_row_text(row, "quantity_formula");
        if (formula.trimmed().isEmpty())
            continue;
        const QString rewritten = _rename_formula_codes(formula, new_code);
        if (rewritten != formula)
            row["quantity_formula"] = to_json(rewritten);
    }
    // The caller gets the full list of renames, copied ones included.
    return renamed;
}

// Hands the codes of the last build, manual rows included, together with the stored manual rows to
// the overload that works on plain lists.
QString _next_manual_budget_child_code(const BudgetSection& budget, const QString& parent_code,
                                       const QString& code_format)
{
    QStringList shown;
    shown.reserve(static_cast<qsizetype>(budget._last_budget_evs_rows.size()));
    for (const BudgetRow& row : budget._last_budget_evs_rows)
        shown.append(budget_cell_text(row, BUDGET_CODE_COL));
    return _next_manual_budget_child_code(parent_code, shown, budget._manual_budget_rows, code_format);
}

// Call it while the row to be deleted is still in the list, since the index is used to read its
// code. Entries are stored by code, so nothing is dropped while another manual row, or a row of
// the last build that is not manual, has the same one.
bool drop_deleted_manual_row_code_entries(BudgetSection& budget, int manual_index)
{
    const JsonList& rows = budget._manual_budget_rows;
    if (manual_index < 0 || manual_index >= static_cast<int>(rows.size()))
        return false;
    const QString code = manual_row_text(rows[static_cast<std::size_t>(manual_index)], "code").trimmed();
    if (code.isEmpty())
        return false;
    for (std::size_t m = 0; m < rows.size(); ++m) {
        if (static_cast<int>(m) != manual_index && manual_row_text(rows[m], "code").trimmed() == code)
            return false;
    }
    if (shown_codes_of_other_rows(budget).contains(code))
        return false;

    const auto drop = [](auto& store, const QString& key) {
        return store.edit_if([&key](auto& entries) { return entries.erase(key) > 0; });
    };
    bool dropped = drop(budget._budget_code_overrides, code);
    // drop stands before the ||, so each store is cleaned even after an earlier one lost an entry.
    dropped = drop(budget._budget_manual_units_by_code, code) || dropped;
    dropped = drop(budget._budget_manual_units_by_code, code.toLower()) || dropped;
    // The unmapped entries go for every name and unit stored under the code, as the key cannot be
    // built from the code alone.
    dropped = budget._budget_unmapped_overrides.edit_if([&code](auto& entries) {
        return std::erase_if(entries, [&code](const auto& entry) {
                   return std::get<0>(entry.first).trimmed() == code;
               }) > 0;
    }) || dropped;
    return dropped;
}

} // namespace kelvoran
