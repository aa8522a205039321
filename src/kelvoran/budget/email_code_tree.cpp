/*
 * Merges budget rows that share a code, name and unit into summed entries, then hangs the entries
 * on a tree of their codes. Rows can be made from plain budget table rows by
 * email_fallback_rows(); merge_email_rows() sums them, and place_email_entries() builds the tree
 * from its result. The functions keep no shared state and work only on their arguments.
 */
#include "kelvoran/budget/email_code_tree.h"

#include "kelvoran/base/rounding.h"
#include "kelvoran/base/text_format.h"

#include <QHash>

#include <algorithm>
#include <tuple>

namespace kelvoran {

QString email_quantity_text(double quantity)
{
    QString text = format_fixed_trimmed(quantity, 3);
    // A tiny negative quantity such as -0.0001 can round to "-0", which is shown as plain zero.
    if (text == QLatin1String("-0"))
        text = QStringLiteral("0");
    return text;
}

QString email_entry_label(const QString& code, const QString& name, double quantity, const QString& unit)
{
    // Trimming removes the space left at the end when the unit is empty.
    return QStringLiteral("%1 %2 - %3 %4").arg(code, name, email_quantity_text(quantity), unit).trimmed();
}

// For display only; the label stored by merge_email_rows() keeps the plain number text.
QString email_shown_quantity_text(double quantity)
{
    return shown_decimal_mark(email_quantity_text(quantity));
}

QString email_shown_entry_label(const QString& code, const QString& name, double quantity,
                                const QString& unit)
{
    return QStringLiteral("%1 %2 - %3 %4")
        .arg(code, name, email_shown_quantity_text(quantity), unit)
        .trimmed();
}

// Entries keep the order in which their key first appears, and their quantities are summed: rows
// of 2 and 3 give 5.
std::vector<EmailSummaryEntry> merge_email_rows(const std::vector<EmailTreeRow>& rows)
{
    std::vector<EmailSummaryEntry> entries;
    QHash<QString, std::size_t> at;
    std::vector<std::vector<int>> mappings;
    for (const EmailTreeRow& row : rows) {
        const QString name = row.name.trimmed();
        QString code = row.code.trimmed();
        // A row without a code goes under its name, or under "UN" when it has neither, so no entry
        // has an empty code.
        if (code.isEmpty())
            code = name.isEmpty() ? QStringLiteral("UN") : name;
        const QString unit = row.unit.trimmed();
        const QString key = code + QChar(0x1f) + name + QChar(0x1f) + unit;
        auto found = at.find(key);
        if (found == at.end()) {
            EmailSummaryEntry entry;
            entry.code = code;
            entry.name = name;
            entry.unit = unit;
            found = at.insert(key, entries.size());
            entries.push_back(std::move(entry));
            // Grows in step with the entries, so one index serves both lists.
            mappings.emplace_back();
        }
        EmailSummaryEntry& entry = entries[*found];
        entry.quantity += _num(row.quantity);
        for (int id : row.measurement_ids) {
            if (std::find(entry.measurement_ids.begin(), entry.measurement_ids.end(), id) ==
                entry.measurement_ids.end())
                entry.measurement_ids.push_back(id);
        }
        if (row.item)
            mappings[*found].push_back(*row.item);
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EmailSummaryEntry& entry = entries[i];
        // The first mapped item stands for the whole entry; -1 means that no row had one.
        entry.item_idx = mappings[i].empty() ? -1 : mappings[i].front();
        // Labels are made after the loop because the quantity is final only then.
        entry.label = email_entry_label(entry.code, entry.name, entry.quantity, entry.unit);
    }
    return entries;
}

EmailTreeNode place_email_entries(const std::vector<EmailSummaryEntry>& entries, const EmailCodeTree& codes)
{
    EmailTreeNode root;
    for (const EmailSummaryEntry& entry : entries) {
        // Entries of zero, negative or NaN quantity do not reach the tree.
        if (!(entry.quantity > 0.0))
            continue;
        const QStringList chain = codes.chain ? codes.chain(entry.code) : QStringList();
        QStringList path;
        for (const QString& code : chain) {
            // Codes without a name give no level: for a chain of 1, 12 and 123 where 12 has no
            // name, the path is 1 and then 123.
            if (codes.name && !codes.name(code).isEmpty())
                path.append(code);
        }
        // With no named code the entry still gets a place, under the first code of its chain or
        // its own code.
        if (path.isEmpty())
            path.append(chain.isEmpty() ? entry.code : chain.front());
        EmailTreeNode* node = &root;
        for (const QString& code : path) {
            auto it = node->children.find(code);
            if (it == node->children.end()) {
                EmailTreeNode made;
                made.code = code;
                const QString name = codes.name ? codes.name(code) : QString();
                made.name = name.isEmpty() ? code : name;
                it = node->children.emplace(code, std::move(made)).first;
            }
            node = &it->second;
        }
        // The entry hangs on the last node of its path, so a node can hold both items and
        // children.
        node->items.push_back(entry);
    }
    return root;
}

std::vector<EmailTreeRow> email_fallback_rows(const std::vector<BudgetRow>& rows,
                                              const std::vector<std::optional<int>>& row_to_item)
{
    std::vector<EmailTreeRow> out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const BudgetRow& row = rows[i];
        EmailTreeRow made;
        made.code = budget_cell_text(row, BUDGET_CODE_COL).trimmed();
        made.name = budget_cell_text(row, BUDGET_DESCRIPTION_COL).trimmed();
        made.quantity = budget_cell(row, BUDGET_QUANTITY_COL);
        made.unit = budget_cell_text(row, BUDGET_UNIT_COL).trimmed();
        if (made.code.isEmpty() && made.name.isEmpty())
            continue;
        const QString lower = made.name.toLower();
        // Drops summary lines, but only those with no code and no quantity. A coded row named
        // "Total station survey" stays.
        if (_num(made.quantity) == 0.0 && made.code.isEmpty() &&
            (lower.startsWith(QLatin1String("kogu")) || lower.startsWith(QLatin1String("total"))))
            continue;
        // The map is indexed by the original row, so skipped rows do not shift it, and it may be
        // shorter than the rows.
        if (i < row_to_item.size())
            made.item = row_to_item[i];
        out.push_back(std::move(made));
    }
    return out;
}

// Collects the measurements of every phase item that matches the row by code or by name. An id can
// appear more than once here; merge_email_rows() removes repeats.
std::vector<int> email_phase_row_measurements(const EmailTreeRow& row,
                                              const std::vector<EmailPhaseItem>& items)
{
    std::vector<int> ids;
    const QString code = row.code.trimmed();
    const QString name = row.name.trimmed();
    const QString unit = row.unit.trimmed();
    for (const EmailPhaseItem& item : items) {
        const QString item_code = item.code.trimmed();
        const QString item_name = item.name.trimmed();
        const QString item_unit = item.unit.trimmed();
        // Units rule a match out only when both are given.
        if (!unit.isEmpty() && !item_unit.isEmpty() && unit != item_unit)
            continue;
        // A prefix in either direction counts, so row 12 matches item 123 and the other way round.
        // Empty codes are excluded because every text starts with an empty one.
        const bool by_code = !code.isEmpty() && !item_code.isEmpty() &&
                             (code.startsWith(item_code) || item_code.startsWith(code));
        const bool by_name =
            !name.isEmpty() && !item_name.isEmpty() && (name.contains(item_name) || item_name.contains(name));
        if (by_code || by_name)
            ids.insert(ids.end(), item.measurement_ids.begin(), item.measurement_ids.end());
    }
    return ids;
}

} // namespace kelvoran
