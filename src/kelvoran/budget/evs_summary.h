#pragma once
// The code tree of the project budget: budget leaves become ordered rows, a group row for every code
// the leaves reach (with the costs of every leaf below it) followed by that code's numbered leaf rows
// and then its child codes; leaves without a class close the list under "Unclassified", manual
// leaves under "Manual entries". The active standard enters only through EvsCodeServices, so the
// same build serves every standard and every caller (budget table, phase budget, exports).

#include "kelvoran/budget/budget_row.h"
#include "kelvoran/codes/code_sort.h"
#include "kelvoran/codes/code_tree.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace kelvoran {

struct CodeSystemState;

// What the tree build asks about codes. The lookup is referenced, not copied: keep the services only
// while the code system they were made from is unchanged.
struct EvsCodeServices
{
    const CodeMap* lookup = nullptr;
    // The natural code order.
    std::function<CodeSortKey(const QString&)> sort_key = code_sort_key;
    // A code's chain, root first (its order does not matter to the build).
    std::function<QStringList(const QString&)> chain_codes;
    // A code's parent, "" at a root.
    std::function<QString(const QString&)> parent_code;
    // The child-code format of generated leaf codes (normalised when used).
    QString code_format;
};

// The services of the active standard: its lookup (the EVS lookup when the active one is empty), its
// parent and chain rules, and the project's child-code format.
EvsCodeServices evs_code_services(const CodeSystemState& codes, const QString& sublayer_code_format);

// The row maps filled alongside the rows: per row the source item (none for group rows and for rows
// merged from several items) and all source indexes (empty for group rows).
struct EvsSummaryRowMaps
{
    std::vector<std::optional<int>>* row_item_map = nullptr;
    std::vector<std::vector<int>>* row_sources = nullptr;
};

// The ten-cell rows of the leaves in their order. Money cells are numbers to two decimals (ties to
// even); the quantity cell is the unrounded number, left empty when it is 0, so that totals can still
// be worked out from it; the table shows it with one decimal. Codes that the walk from the roots
// never reaches (no parent path, parents in a cycle) still get a group row of their own after the
// walk, before "Unclassified", so no leaf and no cost is dropped. An empty input gives no rows and
// leaves the maps untouched.
std::vector<BudgetRow> build_evs_summary_rows(const EvsCodeServices& services,
                                              const std::vector<BudgetLeaf>& item_infos,
                                              const EvsSummaryRowMaps& maps = {});

// The leaf code numbering of one build, public for its own tests: a requested code is kept when it is
// still free (raising its class's counter past a number it carries); else the class's next number in
// the format that no code of the used set has.
class EvsLeafCodes
{
public:
    EvsLeafCodes(QString code_format, QSet<QString> used);
    QString reserve(const QString& class_code, const QString& requested);
    QString next(const QString& class_code);

private:
    QString format_;
    QSet<QString> used_;
    QHash<QString, std::int64_t> counters_;
};

} // namespace kelvoran
