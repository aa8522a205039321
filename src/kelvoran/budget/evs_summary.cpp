/*
 * Turns budget leaves into the ordered rows of a code tree. Leaves are first merged by key into
 * aggregates, and each leaf's costs are added to every code of its class's chain. A depth-first
 * walk from the root codes then emits a group row, that code's numbered leaves and its children;
 * codes the walk missed and the two closing groups follow. The optional row maps grow by one entry
 * with each row pushed, so index i means the same row in all of them. Leaf codes come from
 * EvsLeafCodes, whose used set is filled before the first leaf row is emitted.
 */
#include "kelvoran/budget/evs_summary.h"

#include "kelvoran/base/parallel_for.h"
#include "kelvoran/base/text_format.h"
#include "kelvoran/budget/budget_codes.h"
#include "kelvoran/budget/budget_notes.h"
#include "kelvoran/budget/budget_values.h"
#include "kelvoran/codes/code_format.h"
#include "kelvoran/codes/code_system.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>

namespace kelvoran {

using budget_values::fin;

namespace {

// Figures within this distance of zero count as zero when leaves are dropped and quantity cells
// are left blank, so leftovers of floating-point sums don't show up as amounts.
constexpr double kZero = 1e-9;
// A number written in a leaf code beyond this is no count anyone reached; it does not move the
// class's counter, which keeps the next numbers clear of the 64-bit limit.
constexpr std::int64_t kMaxLeafSequence = 1'000'000'000'000'000;
const QString kUnclassifiedCode = QStringLiteral("UN");
const QString kManualCode = QStringLiteral("M");
const QString kManualClass = QStringLiteral("MANUAL");

// Money to the cent by the program's one rule for money (round_money: halves away from zero).
double round2(double value)
{
    return budget_values::rounded(value, 2);
}

// Accepts 0 to 9 only, not the digits of other scripts that QChar::isDigit would take. Empty text
// is false, so a code that ends right after its separator isn't taken for a numbered child.
bool is_ascii_digits(QStringView text)
{
    if (text.isEmpty())
        return false;
    return std::all_of(text.begin(), text.end(),
                       [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

// Empty when the code is a numbered child of its class (such leaves merge whatever their number),
// else the code itself.
QString grouping_code(const QString& code, const QString& class_code)
{
    // Both sides are trimmed before the prefix test. With class "221", the code "221-03" leaves
    // "-03", the separator is skipped, "03" is all digits and the result is empty; "221-A" leaves
    // "A" and comes back whole. A separator isn't required, so "2211" under "221" also counts as
    // numbered.
    const QString cls = class_code.trimmed();
    const QString trimmed = code.trimmed();
    if (!cls.isEmpty() && trimmed.size() > cls.size() && trimmed.startsWith(cls)) {
        QStringView rest = QStringView(trimmed).mid(cls.size()).trimmed();
        qsizetype start = 0;
        while (start < rest.size() && (rest[start] == QLatin1Char('-') || rest[start] == QLatin1Char('.') ||
                                       rest[start] == QLatin1Char('/') || rest[start].isSpace()))
            ++start;
        if (is_ascii_digits(rest.mid(start)))
            return {};
    }
    return trimmed;
}

// Both fragments must occur somewhere in the name, in either order and in any letter case. The
// result only affects ordering: such leaves go after the others of their group.
bool is_door_installation(const QString& name)
{
    const QString lower = name.toLower();
    return lower.contains(QLatin1String("paigaldus")) && lower.contains(QLatin1String("uste"));
}

// One future leaf row: the running sums and shared attributes of the leaves that have the same
// merge key. Sums stay unrounded here, and rounding happens when the row is emitted.
struct Aggregate
{
    QString class_code;
    // The code asked for when the leaf closes the list under "UN" or "M"; it falls back to the
    // class code when the grouping code is empty. Leaves in ordinary buckets are numbered afresh
    // and don't use it.
    QString code;
    // Holds the index of the first leaf while shards are merged, then the aggregate's own position
    // in aggregates_. emit_leaf uses it to index joined_, so it must match that position from then
    // on.
    int order = 0;
    QString name;
    QString unit;
    double quantity = 0.0;
    double material = 0.0;
    double labor = 0.0;
    // Source indexes of the merged leaves, without duplicates and in ascending order; kept even
    // when source_idx has been cleared because the leaves disagree.
    std::set<int> sources;
    std::optional<int> source_idx;
    bool ambiguous = false;
    // A unit price survives only while each merged leaf has the same one. Once empty, the price
    // cell is worked out from the total and the quantity instead.
    std::optional<double> material_unit;
    std::optional<double> labor_unit;
    QStringList comments;
    bool door_installation = false;
};

// Unrounded costs of the leaves whose chain contains the code. A code that merely appears in a
// chain gets an entry too, and the walk takes an entry here as a sign that the code is in use.
struct NodeTotal
{
    double material = 0.0;
    double labor = 0.0;
};

using MergeKey = std::tuple<QString, QString, QString, QString, std::optional<int>>;

// Leaves are looked up once each, so the key is hashed rather than ordered.
struct MergeKeyHash
{
    std::size_t operator()(const MergeKey& key) const noexcept
    {
        std::size_t h = qHash(std::get<0>(key));
        h = h * 1000003u ^ qHash(std::get<1>(key));
        h = h * 1000003u ^ qHash(std::get<2>(key));
        h = h * 1000003u ^ qHash(std::get<3>(key));
        const std::optional<int>& marker = std::get<4>(key);
        return h * 1000003u ^ (marker ? static_cast<std::size_t>(*marker) + 1u : 0u);
    }
};

// A merge key with its hash, worked out before the leaves are merged.
struct HashedKey
{
    // The fields in order: class code, grouping code, trimmed name, unit, and the source index
    // when it is negative. merge_shard and merge read them back by position, so a change of order
    // must be made there as well.
    MergeKey key;
    std::size_t hash = 0;

    // Compares the whole key, so two different keys with the same hash land in one shard but still
    // become separate aggregates.
    bool operator==(const HashedKey& other) const { return key == other.key; }
};

struct HashedKeyHash
{
    std::size_t operator()(const HashedKey& key) const noexcept { return key.hash; }
};

struct StringHash
{
    std::size_t operator()(const QString& text) const noexcept { return qHash(text); }
};

// What merging reads of a leaf besides its numbers.
struct LeafKey
{
    // A leaf without quantity and costs is left out.
    bool kept = false;
    HashedKey key;
    QString comment;
};

// Reads nothing but its own leaf, which lets run() call it from several threads at once.
LeafKey leaf_key(const BudgetLeaf& leaf)
{
    LeafKey out;
    // All three figures must be near zero for a leaf to be dropped: quantity 0 with a material
    // cost of 50 is kept, and its row then has a blank quantity cell.
    if (std::abs(fin(leaf.display_value)) <= kZero && std::abs(fin(leaf.material_cost)) <= kZero &&
        std::abs(fin(leaf.labor_cost)) <= kZero)
        return out;
    out.kept = true;
    const QString& code = leaf.evs_code;
    // A leaf without a class is filed under its own code as the class; with neither, the class
    // stays empty and merge puts the leaf in the unclassified bucket.
    const QString& class_code = leaf.class_code.isEmpty() ? code : leaf.class_code;
    // A negative source index becomes part of the key, so leaves with different negative indexes
    // stay separate rows even if code, name and unit agree. Indexes from 0 up are left out of the
    // key, so leaves of different items can merge.
    const std::optional<int> marker =
        leaf.source_idx && *leaf.source_idx < 0 ? leaf.source_idx : std::optional<int>();
    out.key.key =
        MergeKey{class_code, grouping_code(code, class_code), leaf.name.trimmed(), leaf.unit, marker};
    out.key.hash = MergeKeyHash()(out.key.key);
    out.comment = leaf.comment.trimmed();
    return out;
}

BudgetCell quantity_cell(double quantity)
{
    return std::abs(quantity) > kZero ? BudgetCell(quantity) : BudgetCell();
}

// Prefers the unit price the leaves agreed on; otherwise total divided by quantity, so a total of
// 100 over 3 gives 33.33. With a quantity of exactly 0 and no agreed price the cell stays empty
// rather than dividing by zero.
BudgetCell unit_price_cell(const std::optional<double>& unit, double total, double quantity)
{
    if (unit && std::isfinite(*unit))
        return round2(*unit);
    if (quantity != 0.0)
        return round2(total / quantity);
    return {};
}

// Holds the state of one build. The members are filled stage by stage in run(), and rows_ is moved
// out at the end, so an instance serves a single run.
class TreeBuild
{
public:
    TreeBuild(const EvsCodeServices& services, const EvsSummaryRowMaps& maps)
        : services_(services)
        , maps_(maps)
    {
    }

    std::vector<BudgetRow> run(const std::vector<BudgetLeaf>& leaves);

private:
    static void merge_shard(const std::vector<BudgetLeaf>& leaves, std::vector<LeafKey>& keys,
                            const std::vector<std::size_t>& members, std::vector<Aggregate>& out);
    void merge(const std::vector<BudgetLeaf>& leaves, std::vector<LeafKey>& keys);
    void join_comments();
    QString parent_of(const QString& code) const
    {
        return services_.parent_code ? services_.parent_code(code) : QString();
    }
    QStringList sorted(QStringList codes) const;
    void walk(const QString& root);
    void emit_group(const QString& code);
    void emit_leaf(const Aggregate& aggregate, const QString& code);
    void emit_bucket_leaves(const QString& code);

    // Held by reference, so the caller's services must outlive the build. The maps below are
    // copied, but their pointers still write to the caller's vectors.
    const EvsCodeServices& services_;
    EvsSummaryRowMaps maps_;
    std::vector<Aggregate> aggregates_;
    // Node totals stay where they are as others are added: each class keeps its chain's nodes.
    std::unordered_map<QString, NodeTotal, StringHash> nodes_;
    // Class code -> aggregates in creation order; the unclassified and manual buckets apart.
    QHash<QString, std::vector<std::size_t>> buckets_;
    std::vector<std::size_t> unclassified_;
    std::vector<std::size_t> manual_;
    // Parent to children as given by the parent rule, for the codes in use. It lets the walk reach
    // codes that the lookup's own child lists don't contain.
    QHash<QString, QStringList> rule_children_;
    QHash<QString, std::vector<NodeTotal*>> chains_;
    // Codes the walk has finished with, whether or not they got a row. The closing groups' codes
    // are put in beforehand to keep the walk away from them.
    QSet<QString> visited_;
    // Optional because the set of used codes it starts from is known only after merging.
    std::optional<EvsLeafCodes> codes_;
    // Each aggregate's notes joined into one, in aggregate order.
    std::vector<QString> joined_;
    std::vector<BudgetRow> rows_;
};

// Leaves of one key always fall in the same shard, and a shard takes its leaves in their order: each
// aggregate sums and joins exactly as one pass over all leaves would.
void TreeBuild::merge_shard(const std::vector<BudgetLeaf>& leaves, std::vector<LeafKey>& keys,
                            const std::vector<std::size_t>& members, std::vector<Aggregate>& out)
{
    std::unordered_map<HashedKey, std::size_t, HashedKeyHash> by_key;
    by_key.reserve(members.size());
    for (const std::size_t i : members) {
        LeafKey& prepared = keys[i];
        const BudgetLeaf& leaf = leaves[i];
        // The map stores an index into out, not a pointer, because out grows and may move its
        // elements. out.size() is the index the new aggregate gets if the key was not there yet.
        const auto [found, created] = by_key.try_emplace(prepared.key, out.size());
        if (created) {
            const QString& class_code = std::get<0>(prepared.key.key);
            const QString& grouping = std::get<1>(prepared.key.key);
            Aggregate& aggregate = out.emplace_back();
            aggregate.class_code = class_code;
            aggregate.code = grouping.isEmpty() ? class_code : grouping;
            // The first leaf's place until the shards are put together.
            aggregate.order = static_cast<int>(i);
            aggregate.name = std::get<2>(prepared.key.key);
            aggregate.unit = leaf.unit;
            aggregate.source_idx = leaf.source_idx;
            aggregate.material_unit = leaf.material_unit;
            aggregate.labor_unit = leaf.labor_unit;
            aggregate.door_installation = is_door_installation(aggregate.name);
        } else {
            Aggregate& merged = out[found->second];
            // Once cleared, the price stays cleared: for 10, 12, 10 the second leaf empties it and
            // the third differs from empty. With quantities 2 and 3 at prices 10 and 12, the
            // material of 56 over 5 would show 11.20.
            if (merged.material_unit != leaf.material_unit)
                merged.material_unit.reset();
            if (merged.labor_unit != leaf.labor_unit)
                merged.labor_unit.reset();
            // The flag is kept apart from the cleared index so that a later leaf without a source
            // index, which equals the cleared value, can't undo the disagreement.
            if (merged.ambiguous || merged.source_idx != leaf.source_idx) {
                merged.ambiguous = true;
                merged.source_idx.reset();
            }
        }
        Aggregate& aggregate = out[found->second];
        aggregate.quantity += fin(leaf.display_value);
        aggregate.material += fin(leaf.material_cost);
        aggregate.labor += fin(leaf.labor_cost);
        if (leaf.source_idx)
            aggregate.sources.insert(*leaf.source_idx);
        // The comment is moved out of the prepared key, so keys can't supply it again afterwards.
        // The later cost pass in merge reads only kept and the class code.
        if (!prepared.comment.isEmpty())
            aggregate.comments.append(std::move(prepared.comment));
    }
}

// The leaves merged by key, in parts over the cores for a large build; the aggregates then stand
// in the order of their first leaves, and the code nodes sum the leaves in their order.
void TreeBuild::merge(const std::vector<BudgetLeaf>& leaves, std::vector<LeafKey>& keys)
{
    constexpr std::size_t kShardFrom = 4096;
    // The number of shards follows the number of threads, but the result doesn't depend on it: the
    // sort by first leaf below restores one common order.
    const std::size_t shards = leaves.size() < kShardFrom ? 1 : std::max<std::size_t>(1, parallel_threads());
    std::vector<std::vector<std::size_t>> members(shards);
    for (std::size_t i = 0; i < leaves.size(); ++i) {
        if (keys[i].kept)
            members[keys[i].key.hash % shards].push_back(i);
    }
    std::vector<std::vector<Aggregate>> parts(shards);
    parallel_for(
        shards, [&](std::size_t shard) { merge_shard(leaves, keys, members[shard], parts[shard]); }, shards);
    std::size_t count = 0;
    for (const std::vector<Aggregate>& part : parts)
        count += part.size();
    aggregates_.reserve(count);
    for (std::vector<Aggregate>& part : parts)
        std::move(part.begin(), part.end(), std::back_inserter(aggregates_));
    // First-leaf indexes are unique among aggregates, so an unstable sort still has just one
    // possible outcome.
    std::sort(aggregates_.begin(), aggregates_.end(),
              [](const Aggregate& a, const Aggregate& b) { return a.order < b.order; });
    for (std::size_t index = 0; index < aggregates_.size(); ++index) {
        Aggregate& aggregate = aggregates_[index];
        // From here on order equals the position in aggregates_. Sorting or removing aggregates
        // after this point would pair leaf rows with the wrong notes.
        aggregate.order = static_cast<int>(index);
        const QString& class_code = aggregate.class_code;
        // A class written as a closing group's own code joins that group, so its code stays unique.
        if (class_code.trimmed().isEmpty() || class_code == kUnclassifiedCode)
            unclassified_.push_back(index);
        else if (class_code == kManualClass || class_code == kManualCode)
            manual_.push_back(index);
        else
            buckets_[class_code].push_back(index);
    }

    // This pass runs on one thread and in leaf order, so the floating-point sums come out the same
    // whatever the number of shards.
    for (std::size_t i = 0; i < leaves.size(); ++i) {
        const LeafKey& prepared = keys[i];
        if (!prepared.kept)
            continue;
        const QString& class_code = std::get<0>(prepared.key.key);
        if (class_code.trimmed().isEmpty() || class_code == kUnclassifiedCode || class_code == kManualCode)
            continue;
        const double material = fin(leaves[i].material_cost);
        const double labor = fin(leaves[i].labor_cost);
        // Leaves of one class share their chain; it is asked for once per class.
        auto cached = chains_.constFind(class_code);
        if (cached == chains_.constEnd()) {
            // Without a chain the class stands alone and carries its own costs. Duplicates are
            // removed because each link adds the cost once: for a chain A, AB, ABC a leaf of 100
            // adds 100 to each of the three, and a repeated AB would get 200.
            QStringList chain = services_.chain_codes ? services_.chain_codes(class_code) : QStringList();
            if (chain.isEmpty())
                chain.append(class_code);
            chain.removeDuplicates();
            std::vector<NodeTotal*> nodes;
            nodes.reserve(static_cast<std::size_t>(chain.size()));
            for (const QString& link : chain)
                nodes.push_back(&nodes_[link]);
            cached = chains_.insert(class_code, std::move(nodes));
        }
        for (NodeTotal* node : *cached) {
            node->material += material;
            node->labor += labor;
        }
    }
}

// Joining parses every note of an aggregate, the larger part of a build with notes on every
// measurement; the aggregates are joined apart from each other, over the cores when there are many.
void TreeBuild::join_comments()
{
    constexpr std::size_t kPart = 64;
    constexpr qsizetype kSpreadFrom = 2000;
    // Sized before the parallel part so that each task writes to its own elements and nothing is
    // reallocated meanwhile.
    joined_.assign(aggregates_.size(), QString());
    qsizetype notes = 0;
    for (const Aggregate& aggregate : aggregates_)
        notes += aggregate.comments.size();
    // Rounds up so the last, shorter part is included: 130 aggregates make 3 parts, covering 0 to
    // 63, 64 to 127 and 128 to 129.
    const std::size_t parts = (aggregates_.size() + kPart - 1) / kPart;
    parallel_for(
        parts,
        [this](std::size_t part) {
            const std::size_t end = std::min(aggregates_.size(), (part + 1) * kPart);
            for (std::size_t i = part * kPart; i < end; ++i)
                joined_[i] = _join_comment_parts(aggregates_[i].comments);
        },
        notes < kSpreadFrom ? 1 : 0);
}

// Computes each key once instead of at every comparison. Codes with equal keys keep the order they
// came in.
QStringList TreeBuild::sorted(QStringList codes) const
{
    std::vector<std::pair<CodeSortKey, QString>> keyed;
    keyed.reserve(static_cast<std::size_t>(codes.size()));
    // The key is computed before the string is moved from: std::move is only a cast here, and the
    // move itself happens inside emplace_back, after both arguments have been evaluated.
    for (QString& code : codes)
        keyed.emplace_back(services_.sort_key ? services_.sort_key(code) : code_sort_key(code),
                           std::move(code));
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    QStringList out;
    out.reserve(static_cast<qsizetype>(keyed.size()));
    for (auto& entry : keyed)
        out.append(std::move(entry.second));
    return out;
}

// Also works for a code without a total, which gets zeros, and for one the lookup doesn't know,
// which gets an empty name. Looking up with find avoids creating an entry in nodes_, which would
// mark the code as in use.
void TreeBuild::emit_group(const QString& code)
{
    const auto found = nodes_.find(code);
    const NodeTotal node = found == nodes_.end() ? NodeTotal() : found->second;
    const CodeNodePtr tree_node = services_.lookup ? services_.lookup->find(code) : nullptr;
    // The total is rounded from the unrounded sum, so it may differ by a cent from the two cells
    // beside it: 1.004 and 1.004 show as 1.00 and 1.00 with a total of 2.01.
    rows_.push_back({code, tree_node ? tree_node->name : QString(), QString(), QString(), QString(),
                     QString(), round2(node.material), round2(node.labor), round2(node.material + node.labor),
                     QString()});
    if (maps_.row_item_map)
        maps_.row_item_map->push_back(std::nullopt);
    if (maps_.row_sources)
        maps_.row_sources->push_back({});
}

void TreeBuild::emit_leaf(const Aggregate& aggregate, const QString& code)
{
    rows_.push_back({code, aggregate.name, quantity_cell(aggregate.quantity), aggregate.unit,
                     unit_price_cell(aggregate.material_unit, aggregate.material, aggregate.quantity),
                     unit_price_cell(aggregate.labor_unit, aggregate.labor, aggregate.quantity),
                     round2(aggregate.material), round2(aggregate.labor),
                     round2(aggregate.material + aggregate.labor),
                     joined_[static_cast<std::size_t>(aggregate.order)]});
    if (maps_.row_item_map)
        maps_.row_item_map->push_back(aggregate.ambiguous ? std::nullopt : aggregate.source_idx);
    if (maps_.row_sources)
        maps_.row_sources->emplace_back(aggregate.sources.begin(), aggregate.sources.end());
}

void TreeBuild::emit_bucket_leaves(const QString& code)
{
    const auto bucket = buckets_.constFind(code);
    if (bucket == buckets_.constEnd())
        return;
    // Sorts a copy of the indexes. false orders before true, so door installations come last, and
    // the stable sort keeps the first-leaf order within both halves. Numbers are handed out in
    // this final order.
    std::vector<std::size_t> order = *bucket;
    std::stable_sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) {
        return aggregates_[a].door_installation < aggregates_[b].door_installation;
    });
    for (const std::size_t index : order) {
        const Aggregate& aggregate = aggregates_[index];
        const QString& cls = aggregate.class_code.isEmpty() ? code : aggregate.class_code;
        emit_leaf(aggregate, codes_->next(cls));
    }
}

// Depth first with an explicit stack, so a deep custom tree cannot exhaust the call stack, and a
// code already visited is never entered again, so parents in a cycle end.
void TreeBuild::walk(const QString& root)
{
    std::vector<QString> stack{root};
    while (!stack.empty()) {
        const QString code = std::move(stack.back());
        stack.pop_back();
        // Checked when a code is taken off the stack, since the same code can be pushed by two
        // parents before either copy is handled.
        if (visited_.contains(code))
            continue;
        visited_.insert(code);

        QStringList children;
        if (services_.lookup) {
            if (const CodeNodePtr node = services_.lookup->find(code))
                children = node->children.codes();
        }
        // Children by rule are added after the lookup's own, skipping those already listed. The
        // order of the combined list doesn't decide the row order, as it is sorted before being
        // pushed.
        if (const auto by_rule = rule_children_.constFind(code); by_rule != rule_children_.constEnd()) {
            QSet<QString> seen(children.begin(), children.end());
            for (const QString& child : *by_rule) {
                if (!seen.contains(child)) {
                    seen.insert(child);
                    children.append(child);
                }
            }
        }
        // Only direct children are tested, not the whole subtree. A deeper code that is in use
        // normally has its ancestors in nodes_ through its chain; where the chain lacks them,
        // run() picks up the bucket after the walk.
        const bool any_active_child = std::any_of(children.begin(), children.end(),
                                                  [this](const QString& c) { return nodes_.count(c) != 0; });
        if (nodes_.count(code) == 0 && !buckets_.contains(code) && !any_active_child)
            continue;
        emit_group(code);
        emit_bucket_leaves(code);
        const QStringList ordered = sorted(children);
        // Pushed in reverse because the last one pushed is taken first: for children 1, 2, 3 the
        // stack receives 3, 2, 1 and the rows come out as 1, 2, 3, each with its subtree before
        // the next.
        for (auto it = ordered.crbegin(); it != ordered.crend(); ++it) {
            if (!visited_.contains(*it))
                stack.push_back(*it);
        }
    }
}

// The stages depend on each other: notes are joined once the aggregates have their final order,
// the used codes are gathered once nodes and buckets exist, and the closing groups come last
// because their codes are reserved against everything emitted before.
std::vector<BudgetRow> TreeBuild::run(const std::vector<BudgetLeaf>& leaves)
{
    // The keys are worked out apart from each other, over the cores for a large build.
    constexpr std::size_t kPart = 512;
    std::vector<LeafKey> keys(leaves.size());
    parallel_for((leaves.size() + kPart - 1) / kPart,
                 [&](std::size_t part) {
                     const std::size_t end = std::min(leaves.size(), (part + 1) * kPart);
                     for (std::size_t i = part * kPart; i < end; ++i)
                         keys[i] = leaf_key(leaves[i]);
                 },
                 leaves.size() < 4 * kPart ? 1 : 0);
    merge(leaves, keys);
    join_comments();

    // For the closing groups only: door installations last, then by name without regard to case.
    // Equal names keep their first-leaf order thanks to the stable sort.
    const auto by_name = [this](std::size_t a, std::size_t b) {
        const Aggregate& x = aggregates_[a];
        const Aggregate& y = aggregates_[b];
        if (x.door_installation != y.door_installation)
            return x.door_installation < y.door_installation;
        return x.name.toLower() < y.name.toLower();
    };
    std::stable_sort(unclassified_.begin(), unclassified_.end(), by_name);
    std::stable_sort(manual_.begin(), manual_.end(), by_name);

    // Every code that may carry a group row: no leaf may take one of them as its own code.
    QSet<QString> all_codes;
    for (const auto& [code, node] : nodes_)
        all_codes.insert(code);
    // Buckets are added besides the nodes because a class's chain need not contain the class
    // itself.
    for (auto it = buckets_.cbegin(); it != buckets_.cend(); ++it)
        all_codes.insert(it.key());
    QSet<QString> used = all_codes;
    used.insert(kUnclassifiedCode);
    used.insert(kManualCode);
    // Codes of the standard are blocked even when no leaf reaches them, so a generated leaf code
    // can't be mistaken for an existing standard code.
    if (services_.lookup) {
        for (const auto& entry : *services_.lookup)
            used.insert(entry.first);
    }
    codes_.emplace(services_.code_format, std::move(used));

    QStringList roots;
    QSet<QString> root_set;
    // A root is a non-empty code without a parent, added once even when it is both in the lookup
    // and in use.
    const auto add_root = [&](const QString& code) {
        if (!code.isEmpty() && !root_set.contains(code) && parent_of(code).isEmpty()) {
            root_set.insert(code);
            roots.append(code);
        }
    };
    // Sets have no useful order, so the codes are sorted before the children by rule and the roots
    // are collected from them.
    QStringList all_sorted = sorted(QStringList(all_codes.begin(), all_codes.end()));
    for (const QString& code : all_sorted) {
        if (code.isEmpty())
            continue;
        const QString parent = parent_of(code);
        if (!parent.isEmpty())
            rule_children_[parent].append(code);
    }
    if (services_.lookup) {
        for (const auto& entry : *services_.lookup)
            add_root(entry.first);
    }
    for (const QString& code : all_sorted)
        add_root(code);

    // A standard code spelled like a closing group is left to that group while it has leaves.
    if (!unclassified_.empty())
        visited_.insert(kUnclassifiedCode);
    if (!manual_.empty())
        visited_.insert(kManualCode);
    for (const QString& root : sorted(roots))
        walk(root);

    // Buckets the walk did not reach keep their leaves and costs under a group row of their own.
    QStringList unreached;
    // Two codes that name each other as parent are an example: neither is a root, so the walk
    // can't enter them, and each one's bucket is emitted here. Only buckets are checked, since
    // they are what holds leaves.
    for (auto it = buckets_.cbegin(); it != buckets_.cend(); ++it) {
        if (!visited_.contains(it.key()))
            unreached.append(it.key());
    }
    for (const QString& code : sorted(unreached)) {
        visited_.insert(code);
        emit_group(code);
        emit_bucket_leaves(code);
    }

    const auto emit_closing = [this](const std::vector<std::size_t>& bucket, const QString& code,
                                     const QString& description) {
        if (bucket.empty())
            return;
        // The closing group's own money cells are 0.0; the amounts stand on the leaf rows below
        // it.
        rows_.push_back(
            {code, description, QString(), QString(), QString(), QString(), 0.0, 0.0, 0.0, QString()});
        if (maps_.row_item_map)
            maps_.row_item_map->push_back(std::nullopt);
        if (maps_.row_sources)
            maps_.row_sources->push_back({});
        for (const std::size_t index : bucket) {
            const Aggregate& aggregate = aggregates_[index];
            // A leaf keeps its own code here if that is still free. When two aggregates ask for
            // the same code, the first in the sorted order gets it and the other takes the group's
            // next number.
            emit_leaf(aggregate, codes_->reserve(code, aggregate.code));
        }
    };
    emit_closing(unclassified_, kUnclassifiedCode, QStringLiteral("Unclassified"));
    emit_closing(manual_, kManualCode, QStringLiteral("Manual entries"));
    return std::move(rows_);
}

} // namespace

EvsCodeServices evs_code_services(const CodeSystemState& codes, const QString& sublayer_code_format)
{
    EvsCodeServices services;
    services.lookup = codes._code_lookup.empty() ? &codes._evs_lookup : &codes._code_lookup;
    // This lambda and the next capture the code system by reference, and lookup points into it, so
    // the services must not outlive it. The sort key is left at its default.
    services.chain_codes = [&codes](const QString& code) { return evs_chain_codes(codes, code); };
    services.parent_code = [&codes](const QString& code) { return evs_parent_code(codes, code); };
    services.code_format = normalized_code_format(sublayer_code_format);
    return services;
}

EvsLeafCodes::EvsLeafCodes(QString code_format, QSet<QString> used)
    : format_(normalized_code_format(code_format))
    , used_(std::move(used))
{
}

QString EvsLeafCodes::reserve(const QString& class_code, const QString& requested)
{
    const QString code = requested.trimmed();
    if (!code.isEmpty()) {
        // The counter is raised even if the requested code turns out to be taken. With the counter
        // at 3, a request carrying number 7 lifts it to 7, and the next generated number is 8. A
        // number above the limit leaves the counter alone, yet the code itself is still kept when
        // free.
        if (const auto number = _child_sequence_for_parent_code(class_code, code)) {
            std::int64_t& counter = counters_[class_code.trimmed()];
            if (*number <= kMaxLeafSequence)
                counter = std::max(counter, *number);
        }
        if (!used_.contains(code)) {
            used_.insert(code);
            return code;
        }
    }
    return next(class_code);
}

QString EvsLeafCodes::next(const QString& class_code)
{
    // Counters are kept per trimmed class code, so spellings that differ only in outer spaces
    // share one sequence.
    std::int64_t& counter = counters_[class_code.trimmed()];
    std::int64_t number = counter + 1;
    QString code = format_child_code(class_code, number, format_);
    // Skips numbers whose code is taken: with the counter at 2 and the codes for 3 and 4 in use,
    // it returns the code for 5 and leaves the counter at 5. The loop relies on the format giving
    // a different code for each number.
    while (used_.contains(code)) {
        ++number;
        code = format_child_code(class_code, number, format_);
    }
    counter = number;
    used_.insert(code);
    return code;
}

std::vector<BudgetRow> build_evs_summary_rows(const EvsCodeServices& services,
                                              const std::vector<BudgetLeaf>& item_infos,
                                              const EvsSummaryRowMaps& maps)
{
    if (item_infos.empty())
        return {};
    // A fresh TreeBuild per call means that counters, visited codes and totals don't carry over
    // between builds.
    return TreeBuild(services, maps).run(item_infos);
}

} // namespace kelvoran
