/*
 * Turns a list of item records into a tree of check boxes, and the ticks back into copies of the
 * chosen records. The constructor fills the tree once and stores in each child row the position of
 * its record in the candidate list. ticked_indices() collects those positions, and
 * select_import_items_dialog() runs the dialog and uses them to copy from the same list, so the
 * list must keep its order in between.
 */
#include "kelvoran/ui/items/item_import_dialog.h"

#include "kelvoran/items/item_import_utils.h"
#include "kelvoran/ui/window/main_window.h"

#include <QBrush>
#include <QColor>
#include <QDialogButtonBox>
#include <QFont>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

namespace kelvoran::ui {

ItemImportDialog::ItemImportDialog(const std::vector<Json>& candidates, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("dlg_import_items"));
    setWindowTitle(QStringLiteral("Select items to import"));
    resize(560, 620);
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    btn_select_all = new QPushButton(QStringLiteral("Select all"), this);
    btn_clear_all = new QPushButton(QStringLiteral("Clear all"), this);
    row->addWidget(btn_select_all);
    row->addWidget(btn_clear_all);
    row->addStretch(1);
    layout->addLayout(row);

    tree = new QTreeWidget(this);
    tree->setHeaderHidden(true);
    tree->setRootIsDecorated(true);
    tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree->setUniformRowHeights(true);
    layout->addWidget(tree, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(btn_select_all, &QPushButton::clicked, this, [this] { set_all_checked(true); });
    connect(btn_clear_all, &QPushButton::clicked, this, [this] { set_all_checked(false); });

    // Repainting is off while rows are added, so a long list is drawn once at the end and not
    // after each row.
    tree->setUpdatesEnabled(false);
    std::map<QString, QTreeWidgetItem*> headings;
    for (const item_import::ImportGroupEntry& entry : item_import::build_import_item_groups(candidates)) {
        // The map access creates a null pointer for a new key, and the reference writes the new
        // heading straight into the map. Entries with the same key therefore share one heading
        // even when they don't follow each other.
        QTreeWidgetItem*& heading = headings[entry.category.key];
        if (heading == nullptr) {
            heading = new QTreeWidgetItem(tree, QStringList{entry.category.heading});
            QFont bold = heading->font(0);
            bold.setBold(true);
            heading->setFont(0, bold);
            heading->setForeground(0, QBrush(QColor(QStringLiteral("#ffffff"))));
            heading->setBackground(0, QBrush(QColor(entry.category.color)));
            // Without the checkable and selectable flags a heading has no tick of its own; ticks
            // exist on the child rows alone.
            heading->setFlags(Qt::ItemIsEnabled);
            heading->setExpanded(true);
        }
        auto* child =
            new QTreeWidgetItem(heading, QStringList{item_import::import_item_display_label(*entry.record)});
        child->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        child->setCheckState(0, Qt::Checked);
        // This number ties the row to its record; the label can't do so, since two records may
        // show the same text.
        child->setData(0, Qt::UserRole, entry.index);
    }
    tree->setUpdatesEnabled(true);
}

std::vector<int> ItemImportDialog::ticked_indices() const
{
    std::vector<int> out;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* heading = tree->topLevelItem(i);
        for (int c = 0; c < heading->childCount(); ++c) {
            if (heading->child(c)->checkState(0) == Qt::Checked)
                out.push_back(heading->child(c)->data(0, Qt::UserRole).toInt());
        }
    }
    // The tree is walked heading by heading, so the indices come grouped: headings holding 0, 3
    // and 1, 2 give 0, 3, 1, 2, sorted to 0, 1, 2, 3.
    std::sort(out.begin(), out.end());
    return out;
}

void ItemImportDialog::set_all_checked(bool checked)
{
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* heading = tree->topLevelItem(i);
        for (int c = 0; c < heading->childCount(); ++c)
            heading->child(c)->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
    }
}

namespace item_import_dialog {

std::optional<std::vector<Json>> select_import_items_dialog(KelvoranQt& win,
                                                            const std::vector<Json>& candidates)
{
    ItemImportDialog dialog(candidates, &win);
    if (win.prompts.run_dialog(dialog) != QDialog::Accepted)
        return std::nullopt;
    // Closing hides the dialog but doesn't destroy it, so its tree can still be read here.
    const std::vector<int> ticked = dialog.ticked_indices();
    if (ticked.empty()) {
        win.prompts.information(&win, QStringLiteral("Import Items"), QStringLiteral("No items selected."));
        return std::nullopt;
    }
    std::vector<Json> chosen;
    chosen.reserve(ticked.size());
    for (int index : ticked) {
        // The sign is tested before the cast, because a negative index cast to size_t would become
        // a huge number.
        if (index >= 0 && static_cast<std::size_t>(index) < candidates.size())
            chosen.push_back(candidates[static_cast<std::size_t>(index)]);
    }
    return chosen;
}

} // namespace item_import_dialog

} // namespace kelvoran::ui
