/*
 * Finds, for one budget row, the stored prices and price origin that apply to it, and, for a phase
 * row, the project row it corresponds to. Both lookups read the budget section once in their
 * constructor and then answer many rows from that index, so they suit a loop over a table. Rows
 * are reduced to the same trimmed and normalized key before they are compared. The order in which
 * entries and candidates are collected decides which one wins, so it is part of the result. The
 * free functions at the end of each half build a lookup for a single row.
 */
#include "kelvoran/budget/budget_row_lookups.h"

#include "kelvoran/budget/budget_stores.h"
#include "kelvoran/project/budget_section.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <unordered_map>

namespace kelvoran {

namespace {

// A row's identity as the lookups compare it.
struct RowKey
{
    // Trimmed but in its written case, which is how the codes of stored entries are compared. The
    // project row search uses code_lower instead and so ignores case.
    QString code;
    QString description;
    QString code_lower;
    QString name;
    QString unit;
};

// Project candidates and the phase row sought both get their key here. A normalization applied to
// one side alone would stop equal rows from meeting.
RowKey key_of(const BudgetRow& row)
{
    RowKey key;
    key.code = budget_cell_text(row, BUDGET_CODE_COL).trimmed();
    key.description = budget_cell_text(row, BUDGET_DESCRIPTION_COL).trimmed();
    key.code_lower = key.code.toLower();
    key.name = _norm_budget_name(key.description);
    key.unit = _norm_budget_unit(budget_cell_text(row, BUDGET_UNIT_COL));
    return key;
}

// The pointer leads into the map itself and is null when the value is not a map or lacks the key,
// so one check covers both cases.
const Json* member(const Json& map, const char* key)
{
    if (!map.is_object())
        return nullptr;
    const auto it = map.find(key);
    return it != map.end() ? &*it : nullptr;
}

// The named field takes precedence over the price cell of the entry's recorded row, which is
// consulted when the field yields no number.
std::optional<double> entry_price(const Json& entry, const char* field, int column)
{
    if (const auto price = stored_override_number(member(entry, field)))
        return price;
    return stored_override_number(override_cell(entry, column));
}

// An entry without a usable "code" field takes its code from the code cell of its recorded row.
// The result may still be empty, and such an entry can be matched by its keys alone.
QString entry_code(const Json& entry)
{
    QString code = json_string(entry, "code").trimmed();
    if (code.isEmpty()) {
        if (const Json* cell = override_cell(entry, BUDGET_CODE_COL); cell != nullptr && !cell->is_null())
            code = json_to_qstring(*cell).trimmed();
    }
    return code;
}

// A stored three-part key, its parts as texts; empty unless it is a list of at least three.
QStringList key_parts(const Json& entry, const char* field)
{
    const Json* key = member(entry, field);
    if (key == nullptr || !key->is_array() || key->size() < 3)
        return {};
    QStringList parts;
    // A null part is kept as an empty text so that the later parts stay in place: the callers read
    // the name from index 1 and the unit from index 2.
    for (const Json& part : *key)
        parts.append(part.is_null() ? QString() : json_to_qstring(part));
    return parts;
}

} // namespace

// What a stored entry is matched by, read once: its code, and the description and unit of its
// recorded keys as the row keys are compared.
struct BudgetStoredPriceLookup::Entry
{
    // Points into the budget section given to the constructor. The entry must stay in its store,
    // unchanged in place, for as long as the lookup is used.
    const Json* data = nullptr;
    QString code;
    // Tells an entry with no recorded key from one whose key parts are empty. Without the flag, an
    // entry with no key would match every row whose description and unit are both empty.
    bool has_key = false;
    QString key_description;
    QString key_unit;
    bool has_norm = false;
    QString norm_name;
    QString norm_unit;
    // Marks entries of the manual-value store, the ones that can give way to the record stored
    // under the row's own name and unit.
    bool manual_value = false;
};

BudgetStoredPriceLookup::BudgetStoredPriceLookup(const BudgetSection& budget)
    : budget_(budget)
{
    entries_.reserve(budget._budget_code_overrides.size() + budget._budget_unmapped_overrides.size() +
                     budget._budget_overrides.size() + budget._budget_manual_values.size());
    const auto add = [this](const Json& data, bool manual_value) {
        if (!data.is_object())
            return;
        Entry entry;
        entry.data = &data;
        entry.code = entry_code(data);
        if (const QStringList parts = key_parts(data, "_key"); !parts.isEmpty()) {
            entry.has_key = true;
            entry.key_description = parts[1].trimmed();
            entry.key_unit = _norm_budget_unit(parts[2]);
        }
        if (const QStringList parts = key_parts(data, "_key_norm"); !parts.isEmpty()) {
            entry.has_norm = true;
            entry.norm_name = parts[1].trimmed().toLower();
            entry.norm_unit = _norm_budget_unit(parts[2]);
        }
        entry.manual_value = manual_value;
        entries_.push_back(std::move(entry));
    };
    // The four loops fix the order of the candidates. Since units() lets a later price replace an
    // earlier one, reordering them would change which price a row shows.
    for (const auto& [key, data] : budget._budget_code_overrides)
        add(data, false);
    for (const auto& [key, data] : budget._budget_unmapped_overrides)
        add(data, false);
    for (const auto& [key, data] : budget._budget_overrides)
        add(data, false);
    for (const auto& [key, data] : budget._budget_manual_values)
        add(data, true);
}

// Defined here because Entry is complete only in this file, and destroying the list of entries
// needs the complete type.
BudgetStoredPriceLookup::~BudgetStoredPriceLookup() = default;

// Every stored entry that speaks for the row, in the order the stores are read: the typed prices
// by code (as written, then in lower case), then the code, unmapped, item and manual-value stores.
std::vector<const Json*> BudgetStoredPriceLookup::candidates(const QString& code, const QString& description,
                                                             const QString& name, const QString& unit) const
{
    std::vector<const Json*> out;
    // The two spellings are the same for a code that is already lower case, so one record can
    // enter the list twice.
    for (const QString& key : {code, code.toLower()}) {
        if (const auto it = budget_._budget_manual_units_by_code.find(key);
            it != budget_._budget_manual_units_by_code.end() && it->second.is_object())
            out.push_back(&it->second);
    }
    // Only the manual values are keyed by (name key, unit key); an entry of that store that does
    // not speak for the row gives way to the store's own entry under the row's keys.
    const auto by_name = budget_._budget_manual_values.find(QStringList{name, unit});
    const Json* own_by_name = by_name != budget_._budget_manual_values.end() && by_name->second.is_object()
                                  ? &by_name->second
                                  : nullptr;
    for (const Entry& entry : entries_) {
        // Two codes that differ rule the entry out even when description and unit agree. If either
        // side has no code, the keys below may still decide.
        if (!code.isEmpty() && !entry.code.isEmpty() && entry.code != code)
            continue;
        // One of three grounds is enough: the same code, the recorded description as written with
        // the unit, or the normalized name with the unit. The first is closed to rows without a
        // code, or every entry without one would match them.
        const bool matches =
            (!code.isEmpty() && entry.code == code) ||
            (entry.has_key && entry.key_description == description && entry.key_unit == unit) ||
            (entry.has_norm && entry.norm_name == name && entry.norm_unit == unit);
        // The record under the row's own keys takes the place of each manual entry that fails to
        // match, so it can appear several times in the list.
        if (matches)
            out.push_back(entry.data);
        else if (entry.manual_value && own_by_name != nullptr)
            out.push_back(own_by_name);
    }
    return out;
}

BudgetRowUnitPrices BudgetStoredPriceLookup::units(const BudgetPriceBooks& books, const BudgetRow& row) const
{
    BudgetRowUnitPrices prices;
    // Column 5, the labour unit price, is the last one a priced row needs, so a row of fewer than
    // 6 cells gets no prices.
    if (row.size() < 6)
        return prices;
    const RowKey key = key_of(row);
    // Material and labour are settled separately and the last candidate with a number wins. With
    // material 10 and labour 4 in the first entry and only material 12 in the second, the result
    // is 12 and 4.
    for (const Json* entry : candidates(key.code, key.description, key.name, key.unit)) {
        if (const auto material = entry_price(*entry, "material_unit", BUDGET_MATERIAL_UNIT_COL))
            prices.material = material;
        if (const auto labor = entry_price(*entry, "labor_unit", BUDGET_LABOR_UNIT_COL))
            prices.labor = labor;
    }
    // The price books fill only the prices still absent. A stored price of 0 that reads as a
    // number counts as present and is kept.
    if (!prices.material || !prices.labor) {
        const BudgetBookPrices book = _pricebook_units_for_budget_name(books, key.description);
        if (!prices.material)
            prices.material = book.material;
        if (!prices.labor)
            prices.labor = book.labor;
    }
    return prices;
}

QString BudgetStoredPriceLookup::origin(const BudgetPriceBooks& books, const JsonList* procurement_packages,
                                        const BudgetRow& row) const
{
    if (row.size() < 6)
        return {};
    const RowKey key = key_of(row);
    // The first candidate that yields an origin ends the search, and the price books are asked
    // only when none does.
    for (const Json* entry : candidates(key.code, key.description, key.name, key.unit)) {
        const QString origin = _budget_price_origin_from_data(*entry, {}, &budget_, procurement_packages);
        if (!origin.isEmpty())
            return origin;
    }
    return _pricebook_units_for_budget_name(books, key.description).origin;
}

BudgetRowUnitPrices _manual_units_for_budget_row(const BudgetSection& budget, const BudgetPriceBooks& books,
                                                 const BudgetRow& row)
{
    // Checked before the lookup is built, since building it walks all the override and
    // manual-value stores. For many rows, keep one BudgetStoredPriceLookup and call it per row.
    if (row.size() < 6)
        return {};
    return BudgetStoredPriceLookup(budget).units(books, row);
}

QString _manual_price_origin_for_budget_row(const BudgetSection& budget, const BudgetPriceBooks& books,
                                            const JsonList* procurement_packages, const BudgetRow& row)
{
    if (row.size() < 6)
        return {};
    return BudgetStoredPriceLookup(budget).origin(books, procurement_packages, row);
}

namespace {

// A row's source items, the negative ones (manual rows) left out.
std::vector<int> item_sources(const std::vector<int>* list)
{
    std::vector<int> out;
    if (list != nullptr) {
        for (const int source : *list) {
            if (source >= 0)
                out.push_back(source);
        }
    }
    return out;
}

} // namespace

// A project row together with its key, worked out once so that find() compares ready texts.
struct PhaseRowProjectRows::Candidate
{
    BudgetRow row;
    QString code_lower;
    QString name;
    QString unit;
    // Holds item indexes of 0 and above. It is empty for rows taken from the list of all rows, so
    // those cannot match through a shared item.
    std::vector<int> sources;
};

PhaseRowProjectRows::PhaseRowProjectRows(const BudgetSection& budget,
                                         const std::vector<QStringList>* table_rows)
{
    // Sources are matched to rows by position, for the table rows as well as the shown rows, so
    // both must be in the order of _budget_row_sources. A row past the end of that list simply has
    // no sources.
    const auto shown_sources = [&budget](std::size_t i) -> const std::vector<int>* {
        return i < budget._budget_row_sources.size() ? &budget._budget_row_sources[i] : nullptr;
    };
    // Candidates come in priority order: the table before the shown rows before all rows.
    const auto add = [this](BudgetRow candidate, const std::vector<int>* list) {
        if (candidate.size() < 6)
            return;
        // Widening comes first, so the row that find() returns has at least 12 cells whatever
        // width it was stored in.
        candidate = _normalize_budget_display_row(candidate);
        RowKey key = key_of(candidate);
        // The position is taken before the candidate is appended, and positions only grow. Each
        // index list is therefore sorted, which the merge in find() depends on.
        const std::size_t at = candidates_.size();
        // Rows without a code stay out of this index; otherwise all of them would count as having
        // the same code.
        if (!key.code_lower.isEmpty())
            by_code_[key.code_lower].push_back(at);
        by_name_unit_[{key.name, key.unit}].push_back(at);
        candidates_.push_back({std::move(candidate), std::move(key.code_lower), std::move(key.name),
                               std::move(key.unit), item_sources(list)});
    };
    if (table_rows != nullptr) {
        for (std::size_t i = 0; i < table_rows->size(); ++i) {
            const QStringList& texts = (*table_rows)[i];
            BudgetRow candidate;
            candidate.reserve(BUDGET_COLUMN_COUNT);
            for (int c = 0; c < BUDGET_COLUMN_COUNT; ++c)
                candidate.emplace_back(c < texts.size() ? texts[c] : QString());
            add(std::move(candidate), shown_sources(i));
        }
    }
    // The shown rows are also among all rows: each project row is one candidate, or a description
    // and unit that only one project row has would count twice and match nothing.
    const auto row_text = [](const BudgetRow& candidate) {
        // The "#" keeps a number apart from a text that looks the same, and the separator keeps
        // cell borders visible, so "1", "23" does not equal "12", "3".
        QStringList texts;
        for (const BudgetCell& cell : candidate)
            texts << (cell.is_number() ? QStringLiteral("#") : QString()) + cell.text();
        return texts.join(QChar(0x1f));
    };
    // Counts copies and not mere presence: with two equal rows shown and three in the full list,
    // two are skipped below and the third becomes a candidate of its own.
    std::unordered_map<QString, int> shown_left;
    for (std::size_t i = 0; i < budget._last_budget_evs_rows.size(); ++i) {
        ++shown_left[row_text(budget._last_budget_evs_rows[i])];
        add(budget._last_budget_evs_rows[i], shown_sources(i));
    }
    for (const BudgetRow& candidate : budget._last_budget_all_evs_rows) {
        if (const auto it = shown_left.find(row_text(candidate)); it != shown_left.end() && it->second > 0) {
            --it->second;
            continue;
        }
        add(candidate, nullptr);
    }
}

PhaseRowProjectRows::~PhaseRowProjectRows() = default;

std::optional<BudgetRow> PhaseRowProjectRows::find(const BudgetRow& row,
                                                   const std::vector<int>* source_items) const
{
    if (row.size() < 6)
        return std::nullopt;
    const RowKey key = key_of(row);
    // With neither code nor name only the unit would be left to compare, and that would pair the
    // row with any blank row of the same unit.
    if (key.code_lower.isEmpty() && key.name.isEmpty())
        return std::nullopt;
    const std::vector<int> phase_sources = item_sources(source_items);

    // Only a candidate of the same code or of the same description and unit scores or counts:
    // those of both lists, in the candidates' order.
    static const std::vector<std::size_t> none;
    // Returns a reference to the stored list to avoid a copy, which is why the empty result is a
    // static object that outlives the call.
    const auto listed = [](const auto& index, const auto& at) -> const std::vector<std::size_t>& {
        const auto it = index.find(at);
        return it == index.end() ? none : it->second;
    };
    const std::vector<std::size_t>& same_code =
        key.code_lower.isEmpty() ? none : listed(by_code_, key.code_lower);
    const std::vector<std::size_t>& same_name_unit = listed(by_name_unit_, std::pair{key.name, key.unit});
    std::vector<std::size_t> order;
    order.reserve(same_code.size() + same_name_unit.size());
    // A candidate found in both lists comes out once, in candidate order: positions 0, 3 and 3, 5
    // give 0, 3, 5. Simply joining the lists would break the order that settles ties.
    std::set_union(same_code.begin(), same_code.end(), same_name_unit.begin(), same_name_unit.end(),
                   std::back_inserter(order));

    int best_score = -1;
    const Candidate* best = nullptr;
    int name_unit_matches = 0;
    const Candidate* name_unit_match = nullptr;
    // Within one priority a later candidate wins only with a higher score.
    for (const std::size_t at : order) {
        const Candidate& candidate = candidates_[at];
        const Candidate& other = candidate;
        const bool same_name_unit_here = other.name == key.name && other.unit == key.unit;
        int score = -1;
        // The scores rank the evidence: 100 for code, name and unit together, 90 for name and unit
        // plus a shared source item, 60 for the code alone. A candidate with 90 may thus have
        // another code and still beat one that shares only the code.
        if (!key.code_lower.isEmpty() && other.code_lower == key.code_lower && same_name_unit_here) {
            score = 100;
        } else if (same_name_unit_here && !phase_sources.empty()) {
            for (const int source : candidate.sources) {
                if (std::find(phase_sources.begin(), phase_sources.end(), source) != phase_sources.end()) {
                    score = 90;
                    break;
                }
            }
        }
        if (score < 0 && !key.code_lower.isEmpty() && other.code_lower == key.code_lower)
            score = 60;
        if (score >= 0) {
            // The strict comparison leaves a tie with the earlier candidate: of two rows scoring
            // 60, the one from the higher-priority list stays.
            if (score > best_score) {
                best_score = score;
                best = &candidate;
            }
        } else if (same_name_unit_here) {
            // Candidates with the same name and unit but no score are only counted, and the first
            // is remembered in case it stays the only one.
            if (++name_unit_matches == 1)
                name_unit_match = &candidate;
        }
    }
    // Any scored candidate outranks a match by name and unit alone, even a unique one.
    if (best != nullptr)
        return best->row;
    // Two or more such candidates leave the choice open, so the result is empty and not a guess at
    // the first.
    if (name_unit_matches == 1)
        return name_unit_match->row;
    return std::nullopt;
}

// Indexes the whole project for one answer. A caller with many phase rows should build
// PhaseRowProjectRows once and call find() for each row.
std::optional<BudgetRow> _project_budget_row_for_phase_row(const BudgetSection& budget,
                                                           const std::vector<QStringList>* table_rows,
                                                           const BudgetRow& row,
                                                           const std::vector<int>* source_items)
{
    return PhaseRowProjectRows(budget, table_rows).find(row, source_items);
}

} // namespace kelvoran
