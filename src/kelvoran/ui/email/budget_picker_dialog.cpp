/*
 * Lets the user tick budget lines and sub-components by hand and returns the ticked ones as JSON
 * selection entries. The constructor does all the loading: it flattens the e-mail code tree into
 * one list and reads the sub-component summary into a second. Each row is added together with its
 * JSON entry, so a row's number is also the index of its entry, and reading the ticks back relies
 * on that pairing. The functions that build entries and choose their shown labels work on plain
 * data and need no dialog.
 */
#include "kelvoran/ui/email/budget_picker_dialog.h"

#include "kelvoran/budget/email_code_tree.h"
#include "kelvoran/prices/price_collections.h"
#include "kelvoran/ui/budget/email_code_tree_view.h"
#include "kelvoran/ui/prices/subcomponent_costs.h"
#include "kelvoran/ui/window/main_window.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace kelvoran::ui {

namespace {

QTreeWidget* flat_list(QWidget* parent)
{
    auto* list = new QTreeWidget(parent);
    list->setColumnCount(3);
    list->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Qty"), QStringLiteral("Unit")});
    list->setRootIsDecorated(false);
    list->setAlternatingRowColors(true);
    list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    list->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    list->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    return list;
}

// Depth first: a node's own leaves in their order, then its child nodes in the tree's order.
void collect_leaves(const EmailTreeNode& node, std::vector<const EmailSummaryEntry*>& out)
{
    // The pointers lead into the tree's own nodes, so the tree must outlive the vector and stay
    // unchanged while it is used.
    for (const EmailSummaryEntry& entry : node.items)
        out.push_back(&entry);
    for (const auto& [code, child] : node.children)
        collect_leaves(child, out);
}

} // namespace

Json email_summary_entry_json(const EmailSummaryEntry& entry)
{
    Json out = Json::object();
    out["label"] = entry.label.toStdString();
    out["code"] = entry.code.toStdString();
    out["name"] = entry.name.toStdString();
    out["item_idx"] = entry.item_idx;
    out["measurement_ids"] = entry.measurement_ids;
    out["quantity"] = entry.quantity;
    out["unit"] = entry.unit.toStdString();
    return out;
}

Json subcomponent_entry_json(const SubcomponentSummaryEntry& entry, bool project_summary)
{
    Json out = Json::object();
    out["label"] = entry.label.toStdString();
    // For the phase summary the key is left out altogether, not set to null, so a reader has to
    // test for its presence.
    if (project_summary)
        out["item_idx"] = nullptr;
    out["measurement_ids"] = entry.measurement_ids;
    Json refs = Json::array();
    // Each reference becomes an array of two: (3, 0) and (3, 2) give [[3, 0], [3, 2]].
    for (const auto& [item, sub] : entry.sub_refs)
        refs.push_back(Json::array({item, sub}));
    out["sub_refs"] = std::move(refs);
    return out;
}

QString entry_code_name_text(const Json& entry)
{
    // Trimming takes away the joining space when one part is empty, so a code "21" without a name
    // is shown as "21".
    return (json_string(entry, "code") + QLatin1Char(' ') + json_string(entry, "name")).trimmed();
}

QString entry_shown_label(const Json& entry)
{
    const QString label = json_string(entry, "label");
    if (label.isEmpty())
        return entry_code_name_text(entry);
    // A budget line's own label shows its quantity as every other view does; a label of any other
    // making is shown as it stands.
    if (entry.is_object() && entry.contains("quantity") && entry["quantity"].is_number()) {
        const double quantity = entry["quantity"].get<double>();
        const QString code = json_string(entry, "code");
        const QString name = json_string(entry, "name");
        const QString unit = json_string(entry, "unit");
        // Comparing with a label rebuilt from the same four fields tells a generated label from
        // any other, without a flag stored in the entry.
        if (label == email_entry_label(code, name, quantity, unit))
            return email_shown_entry_label(code, name, quantity, unit);
    }
    return label;
}

BudgetPickerDialog::BudgetPickerDialog(KelvoranQt& win, int scope, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Select budget items"));
    resize(640, 520);
    auto* layout = new QVBoxLayout(this);
    tabs = new QTabWidget(this);
    budget_list = flat_list(tabs);
    sublayer_list = flat_list(tabs);
    tabs->addTab(budget_list, QStringLiteral("Budget items"));
    tabs->addTab(sublayer_list, QStringLiteral("Sublayers"));
    layout->addWidget(tabs, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // The tree has to be a named local: the leaves point into it until the loop has copied their
    // fields into JSON.
    const EmailTreeNode tree = budget_controller::_email_evs_tree(win, scope, std::nullopt);
    std::vector<const EmailSummaryEntry*> leaves;
    collect_leaves(tree, leaves);
    for (const EmailSummaryEntry* leaf : leaves) {
        Json entry = Json::object();
        entry["code"] = leaf->code.toStdString();
        // A leaf without a name puts its label there, so the entry's name is empty only when both
        // are.
        entry["name"] = (leaf->name.isEmpty() ? leaf->label : leaf->name).toStdString();
        entry["quantity"] = leaf->quantity;
        entry["unit"] = leaf->unit.toStdString();
        entry["label"] = leaf->label.toStdString();
        add_row(budget_list, budget_entries_, std::move(entry), email_shown_quantity_text(leaf->quantity),
                leaf->unit);
    }
    // Any scope other than 1 counts as the project summary. The one flag picks both the collector
    // and the form of the entries, which keeps the two in step.
    const bool project = scope != 1;
    const std::vector<SubcomponentSummaryEntry> subs =
        project ? subcomponent_costs::_collect_subcomponent_summary_entries(win)
                : subcomponent_costs::_collect_phase_subcomponent_summary_entries(win, std::nullopt);
    for (const SubcomponentSummaryEntry& sub : subs)
        add_row(sublayer_list, sublayer_entries_, subcomponent_entry_json(sub, project), QString(),
                QString());
}

// Appends one unticked row and its entry in the same call. Adding, removing or sorting rows by
// another route would make the row numbers point at the wrong entries.
void BudgetPickerDialog::add_row(QTreeWidget* list, std::vector<Json>& entries, Json entry,
                                 const QString& quantity, const QString& unit)
{
    auto* item = new QTreeWidgetItem(list);
    // The label is read here because the entry is moved away at the end.
    item->setText(0, entry_shown_label(entry));
    item->setText(1, quantity);
    item->setText(2, unit);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
    // The check box is drawn only once a state has been set; the checkable flag alone does not
    // show it.
    item->setCheckState(0, Qt::Unchecked);
    entries.push_back(std::move(entry));
}

std::vector<Json> BudgetPickerDialog::selected_entries() const
{
    std::vector<Json> out;
    // The order of this array is the order of the result: budget rows 0 and 4 and sublayer row 1
    // ticked give three entries in that order.
    const std::pair<QTreeWidget*, const std::vector<Json>*> lists[] = {{budget_list, &budget_entries_},
                                                                       {sublayer_list, &sublayer_entries_}};
    for (const auto& [list, entries] : lists) {
        for (int row = 0; row < list->topLevelItemCount(); ++row)
            if (list->topLevelItem(row)->checkState(0) == Qt::Checked &&
                row < static_cast<int>(entries->size()))
                out.push_back((*entries)[row]);
    }
    return out;
}

} // namespace kelvoran::ui
