#pragma once
// The e-mail code tree: the budget lines a bid request may carry, merged by (code, name, unit) and
// hung under the deepest named code of each code's chain. Plain rows in, a tree out; the window
// (ui/budget/email_code_tree_view.h) gathers the rows of the project or of one phase.

#include "kelvoran/budget/budget_row.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace kelvoran {

struct EmailSummaryEntry
{
    QString label;
    QString code;
    QString name;
    QString unit;
    double quantity = 0.0;
    // An item index or a manual row's marker; -1 when none of the rows behind it has one.
    int item_idx = -1;
    std::vector<int> measurement_ids;
};

struct EmailTreeNode
{
    QString code;
    QString name;
    std::map<QString, EmailTreeNode> children;
    std::vector<EmailSummaryEntry> items;

    bool empty() const { return children.empty() && items.empty(); }
};

// One input row: the first four cells of a budget row, its measurement ids and item mapping.
struct EmailTreeRow
{
    QString code;
    QString name;
    BudgetCell quantity;
    QString unit;
    std::vector<int> measurement_ids;
    std::optional<int> item;
};

// "<code> <name> - <quantity> <unit>" trimmed, the quantity with three decimals, trailing zeros and
// a trailing point removed.
QString email_entry_label(const QString& code, const QString& name, double quantity, const QString& unit);
QString email_quantity_text(double quantity);
// The same figures as the window shows them, with the decimal comma of every other view; the label
// and quantity kept in the entry (and sent in a bid request) keep the point.
QString email_shown_quantity_text(double quantity);
QString email_shown_entry_label(const QString& code, const QString& name, double quantity,
                                const QString& unit);

// Rows of the same (code, name, unit) summed, in the order their key first occurs; the code is the
// trimmed code, else the trimmed name, else "UN".
std::vector<EmailSummaryEntry> merge_email_rows(const std::vector<EmailTreeRow>& rows);

// What the active code tree knows: a code's chain from the root, and its name ("" when unnamed).
struct EmailCodeTree
{
    std::function<QStringList(const QString& code)> chain;
    std::function<QString(const QString& code)> name;
};

// Entries with a quantity above 0 hung on the path of the named codes of their chain (the chain's
// root alone when none is named, the code itself without a chain).
EmailTreeNode place_email_entries(const std::vector<EmailSummaryEntry>& entries, const EmailCodeTree& codes);

// A fallback's rows: only rows with a code or a name, no total row (quantity 0, no code, a name
// beginning with "kogu" or "total").
std::vector<EmailTreeRow> email_fallback_rows(const std::vector<BudgetRow>& rows,
                                              const std::vector<std::optional<int>>& row_to_item);

// The items a phase row stands for, for its measurement ids: same unit (when both have one), and
// the codes equal or one beginning the other, or the names equal or one holding the other.
struct EmailPhaseItem
{
    QString code;
    QString name;
    QString unit;
    std::vector<int> measurement_ids;
};
std::vector<int> email_phase_row_measurements(const EmailTreeRow& row,
                                              const std::vector<EmailPhaseItem>& items);

} // namespace kelvoran
