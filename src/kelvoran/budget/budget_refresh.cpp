#include "kelvoran/budget/budget_refresh.h"
#include "kelvoran/budget/budget_refresh_rows.h"

#include "kelvoran/base/parallel_for.h"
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
#include <string_view>
#include <unordered_map>
#include <utility>

namespace kelvoran {

namespace budget_refresh_rows {

using budget_values::fin;
using budget_values::rounded;

const BudgetCell& at(const BudgetRow& row, int column)
{
    static const BudgetCell empty;
    return column >= 0 && column < static_cast<int>(row.size()) ? row[static_cast<std::size_t>(column)]
                                                                : empty;
}

QString cell_text(const BudgetRow& row, int column)
{
    return at(row, column).text();
}

QString code_of(const BudgetRow& row)
{
    return cell_text(row, BUDGET_CODE_COL).trimmed();
}

// The plain name key of a refresh (trimmed, lower case) and the unit key of the price match.
QString name_key(const QString& description)
{
    return description.trimmed().toLower();
}

// A build asks for the key of the same few units thousands of times; the keys are kept, within a
// bound, as a project may hold any number of odd unit texts.
QString unit_key(const QString& unit)
{
    thread_local QHash<QString, QString> keys;
    if (const auto found = keys.constFind(unit); found != keys.constEnd())
        return *found;
    if (keys.size() > 4096)
        keys.clear();
    return *keys.insert(unit, _norm_budget_unit(unit));
}

double cell_number(const BudgetRow& row, int column)
{
    return _num(at(row, column));
}

// A unit price as a number; none for an empty or unreadable value.
std::optional<double> price_of(const BudgetCell& cell)
{
    if (cell.is_number())
        return std::isfinite(cell.number()) ? std::optional<double>(cell.number()) : std::nullopt;
    const QString text = cell.text().trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return read_decimal_number(text);
}

std::optional<double> price_of(const Json& value)
{
    if (value.is_number()) {
        const double number = value.get<double>();
        return std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
    }
    if (!value.is_string())
        return std::nullopt;
    return price_of(BudgetCell(from_utf8(value.get_ref<const std::string&>())));
}

// A stored value that is there: present and neither null nor a list or map.
const Json* stored_value(const Json& map, const char* key)
{
    const Json* value = find_member(map, key);
    return value != nullptr && (value->is_string() || value->is_number() || value->is_boolean()) ? value
                                                                                                 : nullptr;
}

const Json* stored_cell(const Json& map, int column)
{
    const Json* value = override_cell(map, column);
    return value != nullptr && (value->is_string() || value->is_number()) ? value : nullptr;
}

BudgetCell cell_from(const Json& value)
{
    BudgetCell cell = BudgetCell::from_json(value);
    return cell.is_number() ? BudgetCell(fin(cell.number())) : cell;
}

QString json_text(const Json& value)
{
    if (value.is_string())
        return from_utf8(value.get_ref<const std::string&>());
    if (value.is_number())
        return cell_from(value).text();
    return {};
}

// The texts of a stored three-part key, each trimmed; empty unless it is a list of three texts.
QStringList stored_key(const Json& map, const char* key)
{
    const Json* value = find_member(map, key);
    if (value == nullptr || !value->is_array() || value->size() != 3)
        return {};
    QStringList parts;
    for (const Json& part : *value) {
        if (!part.is_string() && !part.is_number())
            return {};
        parts.append(json_text(part).trimmed());
    }
    return parts;
}

double money(double value)
{
    return rounded(value, 2);
}

void set_totals(BudgetRow& row, double material, double labor)
{
    row[BUDGET_MATERIAL_TOTAL_COL] = money(material);
    row[BUDGET_LABOR_TOTAL_COL] = money(labor);
    row[BUDGET_TOTAL_COL] = money(material) + money(labor);
}

void for_each_part(std::size_t count, std::size_t part,
                   const std::function<void(std::size_t, std::size_t)>& body)
{
    const std::size_t parts = (count + part - 1) / part;
    parallel_for(
        parts, [&](std::size_t p) { body(p * part, std::min(count, (p + 1) * part)); },
        parts < 4 ? 1 : 0);
}

} // namespace budget_refresh_rows

namespace {

using namespace budget_refresh_rows;
using budget_values::fin;
using budget_values::rounded;

// ---- Step 7: manual rows ----------------------------------------------------------------------

WorkRow manual_work_row(Json& record, int index, const BudgetPriceBooks& books)
{
    const double quantity = manual_row_number(record, "quantity");
    double material_unit = manual_row_number(record, "material_unit");
    double labor_unit = manual_row_number(record, "labor_unit");
    const BudgetBookPrices book = _pricebook_units_for_budget_name(books, manual_row_text(record, "name"));
    bool from_book = false;
    if (std::abs(material_unit) <= kEps && book.material) {
        material_unit = *book.material;
        record["material_unit"] = material_unit;
        from_book = true;
    }
    if (std::abs(labor_unit) <= kEps && book.labor) {
        labor_unit = *book.labor;
        record["labor_unit"] = labor_unit;
        from_book = true;
    }
    if (from_book && !book.origin.isEmpty() && manual_row_text(record, "price_origin").trimmed().isEmpty())
        record["price_origin"] = to_json(book.origin);

    double material = 0.0;
    double labor = 0.0;
    double total = 0.0;
    const bool external = is_external_budget_record(record);
    if (external) {
        material = manual_row_number(record, "material");
        labor = manual_row_number(record, "labor");
        total = manual_row_text(record, "total").trimmed().isEmpty() ? material + labor
                                                                     : manual_row_number(record, "total");
        if (from_book && std::abs(material) < kEps && std::abs(labor) < kEps && std::abs(total) < kEps) {
            material = money(quantity * material_unit);
            labor = money(quantity * labor_unit);
            total = material + labor;
        }
        if (std::abs(material) <= kEps && std::abs(labor) <= kEps && std::abs(total) > kEps)
            material = total;
        if (std::abs(total) <= kEps && (std::abs(material) > kEps || std::abs(labor) > kEps))
            total = material + labor;
    } else {
        material = money(quantity * material_unit);
        labor = money(quantity * labor_unit);
        total = material + labor;
    }
    record["material"] = fin(material);
    record["labor"] = fin(labor);
    record["total"] = fin(total);

    WorkRow row;
    row.cells = manual_row_cells(record);
    row.item = manual_marker(index);
    row.sources = {manual_marker(index)};
    row.manual = index;
    row.external = external;
    row.external_group = is_external_group_record(record);
    row.typed = manual_row_flag(record, "manual_price");
    return row;
}

// ---- Step 8: placing manual rows ----------------------------------------------------------------

// The rows in blocks, each knowing the greatest order key and the greatest code text among its
// rows, so that "the first row whose key is greater" skips whole blocks and an insertion moves
// only the rows of one block: placing many manual rows stays near linear, wherever they land.
class ManualPlacement
{
public:
    ManualPlacement(std::vector<WorkRow>& tree, const CodeMap& lookup,
                    const std::function<QStringList(const QString&)>& chain_codes)
        : lookup_(lookup)
        , chain_codes_(chain_codes)
    {
        for (WorkRow& row : tree) {
            const QString code = code_of(row.cells);
            if (!code.isEmpty())
                codes_.insert(code);
            entries_.push_back(make_entry(std::move(row), false));
        }
        for (std::size_t start = 0; start < entries_.size(); start += kBlock) {
            Block block;
            for (std::size_t i = start; i < std::min(entries_.size(), start + kBlock); ++i)
                block.ids.push_back(i);
            blocks_.push_back(std::move(block));
        }
        for (Block& block : blocks_)
            refresh_code_max(block);
    }

    void append_external(WorkRow row)
    {
        if (const QString code = code_of(row.cells); !code.isEmpty())
            codes_.insert(code);
        insert(make_entry(std::move(row), true), end());
    }

    void place_local(WorkRow row)
    {
        const QString code = code_of(row.cells);
        std::vector<WorkRow> groups;
        for (const QString& chain_code : chain_of(code)) {
            const QString group_code = chain_code.trimmed();
            if (group_code.isEmpty() || group_code == code || codes_.contains(group_code))
                continue;
            codes_.insert(group_code);
            groups.push_back(group_row(group_code));
        }
        // The row's place is taken before its group rows go in; a group row that lands at the same
        // place goes before it.
        Entry entry = make_entry(std::move(row), true);
        Position at = entry.key ? first_with_greater_key(*entry.key) : end();
        for (WorkRow& group : groups) {
            Entry group_entry = make_entry(std::move(group), true);
            const Position group_at = first_with_greater_code(group_entry.code_text);
            const auto split_at = insert(std::move(group_entry), group_at);
            if (group_at.block == at.block && group_at.offset <= at.offset)
                ++at.offset;
            if (split_at && *split_at < at.block)
                ++at.block;
            normalise(at);
        }
        if (!code.isEmpty())
            codes_.insert(code);
        insert(std::move(entry), at);
    }

    std::vector<WorkRow> take_rows()
    {
        std::vector<WorkRow> out;
        out.reserve(entries_.size());
        for (const Block& block : blocks_) {
            for (const std::size_t id : block.ids)
                out.push_back(std::move(entries_[id].row));
        }
        return out;
    }

private:
    static constexpr std::size_t kBlock = 256;

    struct Entry
    {
        WorkRow row;
        QString code_text;
        std::optional<BudgetCodeOrderKey> key;
        bool keyed = false;
    };

    struct Block
    {
        std::vector<std::size_t> ids;
        const BudgetCodeOrderKey* key_max = nullptr;
        const QString* code_max = nullptr;
    };

    // Before the row at `offset` of a block; offset == size of the last block is the end.
    struct Position
    {
        std::size_t block = 0;
        std::size_t offset = 0;
    };

    Entry make_entry(WorkRow row, bool keyed)
    {
        Entry entry;
        entry.code_text = cell_text(row.cells, BUDGET_CODE_COL);
        entry.row = std::move(row);
        if (keyed)
            give_key(entry);
        return entry;
    }

    void give_key(Entry& entry) const
    {
        entry.keyed = true;
        const QString code = entry.code_text.trimmed();
        if (!code.isEmpty())
            entry.key = _budget_code_order_key(lookup_, code);
    }

    QStringList chain_of(const QString& code) const
    {
        if (code.isEmpty() || !chain_codes_)
            return {};
        try {
            return chain_codes_(code);
        } catch (...) {
            // A standard that cannot give the chain gives the row no group rows.
            return {};
        }
    }

    WorkRow group_row(const QString& code) const
    {
        WorkRow row;
        row.cells = BudgetRow(BUDGET_COLUMN_COUNT);
        row.cells[BUDGET_CODE_COL] = code;
        row.cells[BUDGET_DESCRIPTION_COL] = _classification_label(lookup_, code);
        for (const int column : {BUDGET_QUANTITY_COL, BUDGET_MATERIAL_UNIT_COL, BUDGET_LABOR_UNIT_COL,
                                 BUDGET_MATERIAL_TOTAL_COL, BUDGET_LABOR_TOTAL_COL, BUDGET_TOTAL_COL})
            row.cells[static_cast<std::size_t>(column)] = 0.0;
        return row;
    }

    Position end() const
    {
        return blocks_.empty() ? Position{} : Position{blocks_.size() - 1, blocks_.back().ids.size()};
    }

    void normalise(Position& at) const
    {
        while (at.block + 1 < blocks_.size() && at.offset > blocks_[at.block].ids.size()) {
            at.offset -= blocks_[at.block].ids.size();
            ++at.block;
        }
    }

    // The code-tree rows get their keys only once a manual row is placed by key.
    void key_tree_rows()
    {
        if (tree_keyed_)
            return;
        tree_keyed_ = true;
        for (Entry& entry : entries_) {
            if (!entry.keyed)
                give_key(entry);
        }
        for (Block& block : blocks_)
            refresh_key_max(block);
    }

    void refresh_key_max(Block& block)
    {
        block.key_max = nullptr;
        for (const std::size_t id : block.ids) {
            const auto& key = entries_[id].key;
            if (key && (block.key_max == nullptr || *key > *block.key_max))
                block.key_max = &*key;
        }
    }

    void refresh_code_max(Block& block)
    {
        block.code_max = nullptr;
        for (const std::size_t id : block.ids) {
            const QString& code = entries_[id].code_text;
            if (block.code_max == nullptr || code > *block.code_max)
                block.code_max = &code;
        }
    }

    template <typename BlockPasses, typename RowPasses>
    Position first_row(BlockPasses block_passes, RowPasses row_passes) const
    {
        for (std::size_t b = 0; b < blocks_.size(); ++b) {
            if (!block_passes(blocks_[b]))
                continue;
            const std::vector<std::size_t>& ids = blocks_[b].ids;
            for (std::size_t offset = 0; offset < ids.size(); ++offset) {
                if (row_passes(entries_[ids[offset]]))
                    return Position{b, offset};
            }
        }
        return end();
    }

    Position first_with_greater_key(const BudgetCodeOrderKey& key)
    {
        key_tree_rows();
        return first_row([&](const Block& block) { return block.key_max != nullptr && *block.key_max > key; },
                         [&](const Entry& entry) { return entry.key && *entry.key > key; });
    }

    Position first_with_greater_code(const QString& code) const
    {
        return first_row(
            [&](const Block& block) { return block.code_max != nullptr && *block.code_max > code; },
            [&](const Entry& entry) { return entry.code_text > code; });
    }

    // Returns the block that was split in two, if one was.
    std::optional<std::size_t> insert(Entry entry, Position at)
    {
        entries_.push_back(std::move(entry));
        const std::size_t id = entries_.size() - 1;
        if (blocks_.empty())
            blocks_.emplace_back();
        normalise(at);
        const std::size_t b = std::min(at.block, blocks_.size() - 1);
        Block& block = blocks_[b];
        const std::size_t offset = std::min(at.offset, block.ids.size());
        block.ids.insert(block.ids.begin() + static_cast<std::ptrdiff_t>(offset), id);
        const Entry& added = entries_[id];
        if (added.key && (block.key_max == nullptr || *added.key > *block.key_max))
            block.key_max = &*added.key;
        if (block.code_max == nullptr || added.code_text > *block.code_max)
            block.code_max = &added.code_text;
        if (block.ids.size() <= 2 * kBlock)
            return std::nullopt;
        split(b);
        return b;
    }

    void split(std::size_t b)
    {
        Block tail;
        std::vector<std::size_t>& ids = blocks_[b].ids;
        tail.ids.assign(ids.begin() + static_cast<std::ptrdiff_t>(kBlock), ids.end());
        ids.resize(kBlock);
        blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(b) + 1, std::move(tail));
        for (std::size_t i : {b, b + 1}) {
            refresh_key_max(blocks_[i]);
            refresh_code_max(blocks_[i]);
        }
    }

    const CodeMap& lookup_;
    const std::function<QStringList(const QString&)>& chain_codes_;
    QSet<QString> codes_;
    // A deque, so that the blocks' maxima may point into it while it grows.
    std::deque<Entry> entries_;
    std::vector<Block> blocks_;
    bool tree_keyed_ = false;
};

// ---- Step 10: parent indexes ------------------------------------------------------------------

// Rows with a code and neither quantity nor unit price whose code is a proper prefix of another
// row's code. Codes beginning with a code sort right after it, so one search per row tells.
std::vector<char> parent_rows(const std::vector<WorkRow>& rows)
{
    std::vector<QString> codes;
    codes.reserve(rows.size());
    for (const WorkRow& row : rows) {
        QString code = code_of(row.cells);
        if (!code.isEmpty())
            codes.push_back(std::move(code));
    }
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    std::vector<char> parents(rows.size(), 0);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const QString code = code_of(rows[i].cells);
        if (code.isEmpty() || is_priced_budget_row(rows[i].cells))
            continue;
        const auto next = std::upper_bound(codes.begin(), codes.end(), code);
        parents[i] = next != codes.end() && next->startsWith(code) ? 1 : 0;
    }
    return parents;
}

// ---- Step 13: merging duplicate leaves --------------------------------------------------------------

struct MergeKey
{
    QString parent;
    QString name;
    QString unit;
    std::optional<double> material;
    std::optional<double> labor;

    friend bool operator==(const MergeKey&, const MergeKey&) = default;
};

struct MergeKeyHash
{
    std::size_t operator()(const MergeKey& key) const noexcept
    {
        std::size_t h = qHash(key.parent);
        h = h * 31 + qHash(key.name);
        h = h * 31 + qHash(key.unit);
        h = h * 31 + (key.material ? std::hash<double>{}(*key.material) : 7);
        h = h * 31 + (key.labor ? std::hash<double>{}(*key.labor) : 11);
        return h;
    }
};

std::optional<double> merge_price(const BudgetCell& cell)
{
    const auto price = price_of(cell);
    return price ? std::optional<double>(rounded(*price, 6)) : std::nullopt;
}

// What a row is merged by but its parent.
struct LeafTexts
{
    bool leaf = false;
    QString name;
    QString unit;
    std::optional<double> material;
    std::optional<double> labor;
};

LeafTexts leaf_texts(const WorkRow& row, const QString& code)
{
    LeafTexts texts;
    texts.leaf = !row.manual && !row.external && !code.isEmpty() && is_priced_budget_row(row.cells);
    if (!texts.leaf)
        return texts;
    texts.name = name_key(cell_text(row.cells, BUDGET_DESCRIPTION_COL));
    texts.unit = unit_key(cell_text(row.cells, BUDGET_UNIT_COL));
    texts.material = merge_price(row.cells[BUDGET_MATERIAL_UNIT_COL]);
    texts.labor = merge_price(row.cells[BUDGET_LABOR_UNIT_COL]);
    return texts;
}

// Take-off leaves of one parent with the same description, unit and unit prices become one row.
// Manual rows stay rows of their own: a row that stands for one manual row must hold that row's
// own quantity, or a price typed there would store the summed take-off in it. The codes and texts
// are the rows' own, one each.
std::vector<WorkRow> merge_duplicate_leaves(std::vector<WorkRow> rows, const std::vector<char>& parents,
                                            const std::vector<QString>& codes, std::vector<LeafTexts>& texts)
{
    std::vector<WorkRow> out;
    out.reserve(rows.size());
    std::unordered_map<MergeKey, std::size_t, MergeKeyHash> first;
    first.reserve(rows.size());
    // The latest parent row of each code so far, and how far below it the rows were seen to stay
    // inside its code: leaves of one parent ask in turn, and each row is looked at once.
    struct SameCode
    {
        std::size_t parent = 0;
        std::size_t checked = 0;
        bool inside = true;
    };
    // Keyed by views of the codes, so that a leaf asks for its prefixes without making a text of each.
    std::unordered_map<std::u16string_view, SameCode> parent_at;
    const auto view_of = [](const QString& text, qsizetype length) {
        return std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                   static_cast<std::size_t>(length));
    };
    const auto note_parent = [&](std::size_t i) {
        if (parents[i])
            parent_at.insert_or_assign(view_of(codes[i], codes[i].size()), SameCode{i, i + 1, true});
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        WorkRow& row = rows[i];
        const QString& code = codes[i];
        LeafTexts& leaf = texts[i];
        if (!leaf.leaf) {
            note_parent(i);
            out.push_back(std::move(row));
            continue;
        }
        QString leaf_parent;
        if (const auto same = parent_at.find(view_of(code, code.size())); same != parent_at.end()) {
            SameCode& scan = same->second;
            for (; scan.checked < i && scan.inside; ++scan.checked)
                scan.inside = codes[scan.checked].isEmpty() || codes[scan.checked].startsWith(code);
            if (scan.inside)
                leaf_parent = code;
        }
        for (qsizetype length = code.size() - 1; leaf_parent.isEmpty() && length >= 1; --length) {
            if (parent_at.count(view_of(code, length)) != 0)
                leaf_parent = code.left(length);
        }
        note_parent(i);
        MergeKey key{leaf_parent, std::move(leaf.name), std::move(leaf.unit), leaf.material, leaf.labor};
        const auto [found, inserted] = first.try_emplace(std::move(key), out.size());
        if (inserted) {
            out.push_back(std::move(row));
            continue;
        }
        WorkRow& kept = out[found->second];
        for (const int column :
             {BUDGET_QUANTITY_COL, BUDGET_MATERIAL_TOTAL_COL, BUDGET_LABOR_TOTAL_COL, BUDGET_TOTAL_COL})
            kept.cells[static_cast<std::size_t>(column)] =
                rounded(cell_number(kept.cells, column), 6) + rounded(cell_number(row.cells, column), 6);
        for (const int column : {BUDGET_GROSS_NET_COL, BUDGET_USER_COMMENT_COL})
            kept.cells[static_cast<std::size_t>(column)] =
                _join_comments(cell_text(kept.cells, column), cell_text(row.cells, column));
        std::vector<int> sources = kept.sources;
        sources.insert(sources.end(), row.sources.begin(), row.sources.end());
        std::sort(sources.begin(), sources.end());
        sources.erase(std::unique(sources.begin(), sources.end()), sources.end());
        kept.sources = std::move(sources);
        if (kept.item != row.item)
            kept.item.reset();
        kept.typed = kept.typed && row.typed;
    }
    return out;
}

// ---- Step 15: quantity formulas ------------------------------------------------------------------

// Top to bottom, each result written at once: a formula sees the new quantity of a formula row
// above it and the stored one of a row below. One code index serves every formula of the pass; the
// codes do not change while it runs, only quantities and totals.
void evaluate_quantity_formulas(std::vector<WorkRow>& rows, JsonList& manual_rows)
{
    std::vector<std::pair<int, QString>> formulas;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const WorkRow& row = rows[i];
        if (!row.manual || row.external)
            continue;
        const Json& record = manual_rows[static_cast<std::size_t>(*row.manual)];
        QString formula = manual_row_text(record, "quantity_formula");
        if (!formula.trimmed().isEmpty())
            formulas.emplace_back(static_cast<int>(i), std::move(formula));
    }
    if (formulas.empty())
        return;
    std::vector<const BudgetRow*> cells;
    cells.reserve(rows.size());
    for (const WorkRow& row : rows)
        cells.push_back(&row.cells);
    evaluate_budget_formulas_in_order(cells, formulas, [&](std::size_t k, const BudgetFormulaResult& result) {
        WorkRow& row = rows[static_cast<std::size_t>(formulas[k].first)];
        Json& record = manual_rows[static_cast<std::size_t>(*row.manual)];
        record["quantity_formula_error"] = to_json(result.error);
        if (!result.value)
            return;
        const double quantity = *result.value;
        const double material = money(quantity * cell_number(row.cells, BUDGET_MATERIAL_UNIT_COL));
        const double labor = money(quantity * cell_number(row.cells, BUDGET_LABOR_UNIT_COL));
        row.cells[BUDGET_QUANTITY_COL] = quantity;
        set_totals(row.cells, material, labor);
        record["quantity"] = fin(quantity);
        record["material"] = fin(material);
        record["labor"] = fin(labor);
        record["total"] = fin(material + labor);
    });
}

// ---- Step 16: totals ------------------------------------------------------------------------------

WorkRow project_total_row()
{
    WorkRow row;
    row.cells = BudgetRow(BUDGET_COLUMN_COUNT);
    row.cells[BUDGET_DESCRIPTION_COL] = QStringLiteral("Project total");
    for (const int column : {BUDGET_MATERIAL_TOTAL_COL, BUDGET_LABOR_TOTAL_COL, BUDGET_TOTAL_COL})
        row.cells[static_cast<std::size_t>(column)] = 0.0;
    return row;
}

// Group sums and the project total, by the re-sum rule the table itself uses after an edit.
void resum(std::vector<BudgetRow>& rows, const std::vector<std::optional<int>>& items,
           const JsonList& manual_rows)
{
    _recompute_parents_by_prefix(rows, items, manual_rows);
}

// ---- Step 18: the e-mail cache ------------------------------------------------------------------------

void build_email_cache(BudgetRowSet& set)
{
    EmailBudgetCache cache;
    for (std::size_t i = 0; i < set.rows.size(); ++i) {
        const BudgetRow& row = set.rows[i];
        const QString code = code_of(row);
        const QString description = cell_text(row, BUDGET_DESCRIPTION_COL).trimmed();
        if (code.isEmpty() && description.isEmpty())
            continue;
        const double quantity = _row_qty_value(row);
        if (std::abs(quantity) <= kEps)
            continue;
        const QString lower = description.toLower();
        if (code.isEmpty() &&
            (lower.startsWith(QLatin1String("kogu")) || lower.startsWith(QLatin1String("total"))))
            continue;
        cache.rows.push_back({BudgetCell(code), BudgetCell(description), BudgetCell(quantity),
                              BudgetCell(cell_text(row, BUDGET_UNIT_COL).trimmed())});
        cache.sources.push_back(set.row_sources[i]);
        cache.row_to_item.push_back(set.row_to_item[i]);
    }
    set.email_cache_built = !cache.rows.empty();
    if (set.email_cache_built)
        set.email_cache = std::move(cache);
}

BudgetRowFlags row_flags(const WorkRow& row, const Json* own, const JsonList& manual_rows)
{
    BudgetRowFlags flags;
    flags.manual_index = row.manual;
    flags.external = row.external;
    flags.external_group = row.external_group;
    if (own != nullptr && manual_row_flag(*own, "manual_price")) {
        flags.typed_price = true;
        if (const Json* note = stored_cell(*own, BUDGET_GROSS_NET_COL))
            flags.typed_price_note = json_text(*note);
    }
    if (row.manual) {
        const Json& record = manual_rows[static_cast<std::size_t>(*row.manual)];
        flags.quantity_formula = manual_row_text(record, "quantity_formula").trimmed();
        flags.quantity_formula_error = manual_row_text(record, "quantity_formula_error").trimmed();
    }
    return flags;
}

BudgetRowSet build(const BudgetRefreshInput& input)
{
    static const BudgetSection empty_budget;
    static const CodeMap empty_lookup;
    const BudgetSection& budget = input.budget != nullptr ? *input.budget : empty_budget;
    const CodeMap& lookup = input.lookup != nullptr ? *input.lookup : empty_lookup;
    if (input.evs_row_items.size() > input.evs_rows.size() ||
        input.evs_row_sources.size() > input.evs_rows.size())
        throw BudgetBuildError("the code-tree row maps are longer than the rows");

    BudgetRowSet set;
    set.manual_rows = budget._manual_budget_rows.get();

    // Step 6: the code-tree rows with their maps, padded.
    std::vector<WorkRow> tree;
    tree.reserve(input.evs_rows.size());
    for (std::size_t i = 0; i < input.evs_rows.size(); ++i) {
        WorkRow row;
        row.cells = input.evs_rows[i];
        if (i < input.evs_row_items.size())
            row.item = input.evs_row_items[i];
        if (i < input.evs_row_sources.size())
            row.sources = input.evs_row_sources[i];
        tree.push_back(std::move(row));
    }

    // Steps 7 and 8: manual rows, laid into the code tree.
    ManualPlacement placement(tree, lookup, input.chain_codes);
    for (std::size_t m = 0; m < set.manual_rows.size(); ++m) {
        Json& record = set.manual_rows[m];
        if (!record.is_object())
            continue;
        WorkRow row = manual_work_row(record, static_cast<int>(m), input.books);
        if (row.external)
            placement.append_external(std::move(row));
        else
            placement.place_local(std::move(row));
    }
    std::vector<WorkRow> rows = placement.take_rows();

    // Step 9: every row of 12 cells, numbers finite.
    for (WorkRow& row : rows) {
        normalize_budget_display_row(row.cells);
        row.cells.resize(BUDGET_COLUMN_COUNT);
        for (BudgetCell& cell : row.cells) {
            // number() already reads NaN and infinities as 0; the cell must hold what it reads.
            if (cell.is_number() && !(cell == BudgetCell(cell.number())))
                cell = cell.number();
        }
    }

    // Step 10 (used by step 13).
    const std::vector<char> parents = parent_rows(rows);

    // Steps 11 and 12, each row then read for step 13 while it is at hand.
    std::vector<QString> codes(rows.size());
    std::vector<LeafTexts> texts(rows.size());
    price_all_rows(rows, input, budget, lookup, [&](std::size_t i) {
        codes[i] = code_of(rows[i].cells);
        texts[i] = leaf_texts(rows[i], codes[i]);
    });

    // Step 13.
    std::vector<WorkRow> merged = merge_duplicate_leaves(std::move(rows), parents, codes, texts);

    // Step 15 (step 14's parent indexes serve nothing here: the sums of step 16 find the parents
    // themselves).
    evaluate_quantity_formulas(merged, set.manual_rows);

    // Step 16: the project total and the group sums, on the rows themselves.
    merged.push_back(project_total_row());
    std::vector<BudgetRow> all_rows;
    std::vector<std::optional<int>> all_items;
    std::vector<std::vector<int>> all_sources;
    all_rows.reserve(merged.size());
    all_items.reserve(merged.size());
    all_sources.reserve(merged.size());
    // Only the rows' markers and flags are read from here on: the cells and sources move.
    for (WorkRow& row : merged) {
        all_rows.push_back(std::move(row.cells));
        all_items.push_back(row.item);
        all_sources.push_back(std::move(row.sources));
    }
    resum(all_rows, all_items, set.manual_rows);

    // Step 17: empty branches hidden; the shown rows summed as they are shown.
    BudgetDisplayRows shown = _filter_budget_display_rows(all_rows, all_items, all_sources);
    resum(shown.rows, shown.row_to_item, set.manual_rows);
    set.all_rows = std::move(all_rows);
    set.rows = std::move(shown.rows);
    set.row_to_item = std::move(shown.row_to_item);
    set.row_sources = std::move(shown.row_sources);
    set.manual_row_map.reserve(set.rows.size());
    set.row_flags.reserve(set.rows.size());
    for (const int at : shown.kept) {
        const WorkRow& row = merged[static_cast<std::size_t>(at)];
        set.manual_row_map.push_back(row.manual);
        set.row_flags.push_back(row_flags(row, row.own, set.manual_rows));
    }

    // Step 18.
    build_email_cache(set);
    set.manual_rows_changed = set.manual_rows != budget._manual_budget_rows.get();
    set.manual_rows_generation = budget._manual_budget_rows.generation();
    return set;
}

} // namespace

BudgetRowSet build_budget_row_set(const BudgetRefreshInput& input)
{
    try {
        return build(input);
    } catch (const BudgetBuildError&) {
        throw;
    } catch (const std::exception& error) {
        throw BudgetBuildError(error.what());
    }
}

BudgetDisplayRows _filter_budget_display_rows(const std::vector<BudgetRow>& rows,
                                              const std::vector<std::optional<int>>& row_to_item,
                                              const std::vector<std::vector<int>>& row_sources)
{
    const auto manual = [&row_to_item](std::size_t i) {
        return i < row_to_item.size() && row_to_item[i] && *row_to_item[i] < 0;
    };
    std::vector<char> keep(rows.size(), 0);
    std::vector<QString> visible;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const BudgetRow& row = rows[i];
        if (_is_project_total_row(row) || manual(i) || std::abs(_row_qty_value(row)) > kEps) {
            keep[i] = 1;
            if (QString code = code_of(row); !code.isEmpty())
                visible.push_back(std::move(code));
        }
    }
    // Codes beginning with a code sort right after it: one search tells whether a row has a
    // shown row below it.
    std::sort(visible.begin(), visible.end());
    visible.erase(std::unique(visible.begin(), visible.end()), visible.end());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (keep[i])
            continue;
        const QString code = code_of(rows[i]);
        if (code.isEmpty())
            continue;
        if (cell_text(rows[i], BUDGET_DESCRIPTION_COL).trimmed().isEmpty() &&
            code.compare(QLatin1String("UN"), Qt::CaseInsensitive) != 0)
            continue;
        const auto next = std::upper_bound(visible.begin(), visible.end(), code);
        keep[i] = next != visible.end() && next->startsWith(code) ? 1 : 0;
    }
    BudgetDisplayRows out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!keep[i])
            continue;
        out.rows.push_back(rows[i]);
        out.row_to_item.push_back(i < row_to_item.size() ? row_to_item[i] : std::nullopt);
        out.row_sources.push_back(i < row_sources.size() ? row_sources[i] : std::vector<int>{});
        out.kept.push_back(static_cast<int>(i));
    }
    return out;
}

void store_budget_row_set(BudgetSection& budget, const BudgetRowSet& set)
{
    store_budget_row_set(budget, BudgetRowSet(set));
}

void store_budget_row_set(BudgetSection& budget, BudgetRowSet&& set)
{
    clear_budget_row_map(budget);
    // Rows the build left as they were do not count as a change: the undo keeps sharing them.
    if (set.manual_rows_changed || budget._manual_budget_rows.generation() != set.manual_rows_generation)
        budget._manual_budget_rows = std::move(set.manual_rows);
    for (std::size_t i = 0; i < set.rows.size(); ++i)
        append_budget_row_map_entry(budget, set.row_to_item[i], std::move(set.row_sources[i]),
                                    code_of(set.rows[i]));
    budget._last_budget_all_evs_rows = std::move(set.all_rows);
    budget._last_budget_evs_rows = std::move(set.rows);
    if (set.email_cache_built)
        budget._email_budget_cache = std::move(set.email_cache);
}

} // namespace kelvoran
