#pragma once
// "Select budget items": budget lines and sub-components ticked by hand for a bid request, when the
// e-mail code tree of the chosen summary source has nothing to show. Each row carries its selection
// entry, a JSON map that comes back unchanged.

#include "kelvoran/base/json_io.h"

#include <QDialog>

#include <vector>

class QTabWidget;
class QTreeWidget;

namespace kelvoran {
struct EmailSummaryEntry;
struct EmailTreeNode;
struct SubcomponentSummaryEntry;
}

namespace kelvoran::ui {

class KelvoranQt;

// The selection entry of a code-tree leaf: label, code, name, item_idx, measurement_ids, quantity, unit.
Json email_summary_entry_json(const EmailSummaryEntry& entry);
// A sub-component entry: label, measurement_ids, sub_refs as [item, sub-component] pairs, and for the
// project summary item_idx null.
Json subcomponent_entry_json(const SubcomponentSummaryEntry& entry, bool project_summary);
// "{code} {name}" trimmed: how an entry without a label is shown.
QString entry_code_name_text(const Json& entry);
// The entry's label, else its code and name.
QString entry_shown_label(const Json& entry);

class BudgetPickerDialog : public QDialog
{
public:
    // Scope 0 is the project summary, 1 the phase summary.
    BudgetPickerDialog(KelvoranQt& win, int scope, QWidget* parent = nullptr);

    // The ticked budget rows in list order, then the ticked sub-component rows.
    std::vector<Json> selected_entries() const;

    QTabWidget* tabs = nullptr;
    QTreeWidget* budget_list = nullptr;
    QTreeWidget* sublayer_list = nullptr;

private:
    void add_row(QTreeWidget* list, std::vector<Json>& entries, Json entry, const QString& quantity,
                 const QString& unit);

    std::vector<Json> budget_entries_;
    std::vector<Json> sublayer_entries_;
};

} // namespace kelvoran::ui
