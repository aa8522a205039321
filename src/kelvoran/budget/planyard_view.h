#pragma once
// The budget laid out for Planyard's import: category rows with a category level, item rows, and
// three price blocks (budgeted cost, client budget, target budget) as percentages of the budget's
// unit prices. Plain rows in, the texts of the view out; the Budget tab's "Planyard export" table
// and the Planyard workbook read the same decisions, so what the user sees is what is written.

#include "kelvoran/base/json_io.h"
#include "kelvoran/budget/budget_row.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace kelvoran {

inline constexpr int PLANYARD_COLUMN_COUNT = 14;
inline constexpr int PLANYARD_LEVEL_COL = 0;
inline constexpr int PLANYARD_COMMENT_COL = 13;

// Code, description and unit of the widened row, each trimmed, joined by "||". The key level edits
// are stored under, so an edit follows the row wherever the budget puts it.
QString _planyard_row_key(const BudgetRow& row);

// A cell read as a number with a decimal comma counted as a point; 0 when empty or unreadable.
double planyard_cell_number(const BudgetCell& cell);

// The trimmed non-empty codes of the rows, and the parent of each: the longest other code of the set
// that the code begins with. A code is a direct child of exactly that parent, so the group codes and
// levels come from one index instead of a scan of every code per row.
class PlanyardCodeIndex
{
public:
    explicit PlanyardCodeIndex(const QSet<QString>& all_codes);
    // The direct parent of a trimmed code; empty when no code of the set stands above it.
    QString parent_of(const QString& code) const;
    bool has_children(const QString& code) const { return with_children_.contains(code); }

private:
    QSet<QString> codes_;
    QHash<QString, QString> parent_;
    QSet<QString> with_children_;
};

QSet<QString> planyard_codes_of(const std::vector<BudgetRow>& rows);

// The codes of rows with no unit, a quantity within 1e-6 of 0, and at least one direct child among
// all codes.
QSet<QString> _planyard_group_codes_from_rows(const std::vector<BudgetRow>& rows, const QSet<QString>& all_codes);
QSet<QString> _planyard_group_codes_from_rows(const std::vector<BudgetRow>& rows, const PlanyardCodeIndex& index);

// 1 for an empty code or one whose direct parent is no group code; otherwise the parent's level + 1.
int _planyard_category_level(const QString& code, const QSet<QString>& group_codes, const QSet<QString>& all_codes);

// The level typed for a row key: the mapping entry's category_level as trimmed text; empty when
// the mapping is no map or has none.
QString planyard_typed_level(const Json& mapping, const QString& key);

// The computed levels of many codes over one index, each chain walked once; the group codes and
// the index must outlive the lookup.
std::function<int(const QString&)> planyard_level_lookup(const QSet<QString>& group_codes,
                                                         const PlanyardCodeIndex& index);

// The level text as shown with the top category row on (a whole number + 1) and as stored (a whole
// number - 1, not below 1). Empty texts, texts that are no whole number and the row off give the
// trimmed text unchanged; "2,0" counts as two.
QString _shift_planyard_category_level(const QString& level, bool root_on);
QString _unshift_planyard_category_level(const QString& level, bool root_on);

struct PlanyardBlock
{
    double quantity = 0.0;
    double unit_price = 0.0;
    double total = 0.0;
};
// The unit price times percent / 100 (none or negative as 0), and the quantity times that.
PlanyardBlock _planyard_block_values(double quantity, double unit_price, std::optional<double> percent);

// A block quantity or unit price: 4 decimals with a point, trailing zeros and point removed; a
// block total: 2 decimals. Both empty when the value shows as 0.
QString planyard_amount_text(double value);
QString planyard_total_text(double value);

struct PlanyardPercents
{
    double budget = 100.0;
    double client = 0.0;
    double target = 0.0;
};

struct PlanyardRoot
{
    bool enabled = false;
    QString code = QStringLiteral("1");
    QString name;
};

struct PlanyardViewRow
{
    QStringList cells; // PLANYARD_COLUMN_COUNT texts
    QString key;       // empty for the top category row
    bool category = false;
    bool root = false;
};

// The whole view: the top category row first when it is on, then one row per budget row without
// the total rows, levels from the mapping's category_level entries (else computed for category rows)
// shifted for the top row.
std::vector<PlanyardViewRow> plan_planyard_view(const std::vector<BudgetRow>& rows, const Json& mapping,
                                                const PlanyardRoot& root, const PlanyardPercents& percents);

// A level typed into the view stored in the mapping under the key: trimmed, unshifted with the top
// row on. A non-map mapping becomes a map and a non-map entry a new one; nothing for an empty key.
void store_planyard_level(Json& mapping, const QString& key, const QString& typed, bool root_on);

} // namespace kelvoran
