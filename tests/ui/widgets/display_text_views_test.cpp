// Texts of megabytes from a project reach the real window: the project name on its button, an item
// name in the Used Items tree and a status. Each is shown cut to a screenful while its whole text
// stays in the data and the tooltip; any item view gets the same delegate, one of its own stays.

#include "kelvoran/base/display_text.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/items/item_tree.h"
#include "kelvoran/ui/widgets/display_text_views.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/window_toolkit.h"
#include "test_support.h"
#include "ui/scaled_page.h"
#include "ui/window_items.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialog>
#include <QItemDelegate>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace kelvoran::ui {
namespace {

// Several megabytes, with a tail a cut would lose.
QString huge_text(const char* what)
{
    return QString(3 << 20, QLatin1Char('x')) + QString::fromLatin1(what);
}

// What an item view shows for index, through its own delegate.
QString shown_text(const QAbstractItemView& view, const QModelIndex& index)
{
    QStyleOptionViewItem option;
    auto* delegate = qobject_cast<DisplayTextDelegate*>(view.itemDelegate());
    if (delegate == nullptr)
        return QStringLiteral("<no display text delegate>");
    delegate->initStyleOption(&option, index);
    return option.text;
}

// The model index of a tree row, under its parents.
QModelIndex index_of(const QTreeWidget& tree, const QTreeWidgetItem* node)
{
    // Qt's look-ups take a non-const item but only compare it.
    auto* row = const_cast<QTreeWidgetItem*>(node);
    if (row->parent() == nullptr)
        return tree.model()->index(tree.indexOfTopLevelItem(row), 0);
    return tree.model()->index(row->parent()->indexOfChild(row), 0, index_of(tree, row->parent()));
}

TEST(DisplayTextInTheWindow, AMegabyteItemNameAndStatusAreShownCutAndKeptWhole)
{
    testing::TempHome home;
    QStringList boxes;
    std::unique_ptr<KelvoranQt> win = testing::quiet_window(boxes);
    const QString item = huge_text("item end");
    const QString status = huge_text("status end");
    win->takeoff_section().items.push_back(testing::item_of("Alpha", "Area"));
    win->takeoff_section().items.back().name = item;
    item_tree_controller::rebuild_items_list_sorted(*win);
    set_status(*win, status);
    win->show();
    QCoreApplication::processEvents();

    EXPECT_EQ(win->lbl_status->text().size(), kDisplayTextMaxChars + 1);
    EXPECT_EQ(win->lbl_status->toolTip(), status);

    // The row keeps the whole name, so everything reading the tree back still finds the item.
    const QTreeWidget& tree = *win->items_list;
    std::vector<QTreeWidgetItem*> rows = item_tree_controller::iter_tree_items(&tree);
    QTreeWidgetItem* row = nullptr;
    for (QTreeWidgetItem* node : rows)
        if (node->text(0) == item)
            row = node;
    ASSERT_NE(row, nullptr) << "the item's row holds its whole name";
    const QModelIndex index = index_of(tree, row);
    ASSERT_TRUE(index.isValid());
    EXPECT_EQ(shown_text(tree, index), display_text(item));
    EXPECT_EQ(DisplayTextDelegate::cut_text_tooltip(index), item);

    // A short text afterwards is shown whole and takes the long one's tooltip with it.
    set_status(*win, QStringLiteral("Ready"));
    EXPECT_EQ(win->lbl_status->text(), "Ready");
    EXPECT_TRUE(win->lbl_status->toolTip().isEmpty());
    win->lbl_status->setToolTip(QStringLiteral("its own"));
    set_status(*win, QStringLiteral("Saved"));
    EXPECT_EQ(win->lbl_status->toolTip(), "its own");
}

// Any item view shown once the window exists gets the delegate (a table of an imported file, as the
// custom standard dialog fills it); a view with a delegate of its own keeps it, and an item with a
// tooltip of its own shows that.
TEST(DisplayTextInTheWindow, EveryPlainItemViewShowsCellsCut)
{
    testing::TempHome home;
    QStringList boxes;
    std::unique_ptr<KelvoranQt> win = testing::quiet_window(boxes);
    QDialog dialog(win.get());
    auto* layout = new QVBoxLayout(&dialog);
    auto* table = new QTableWidget(2, 1, &dialog);
    auto* own = new QTableWidget(1, 1, &dialog);
    own->setItemDelegate(new QItemDelegate(own));
    layout->addWidget(table);
    layout->addWidget(own);
    const QString cell = huge_text("cell end");
    table->setItem(0, 0, new QTableWidgetItem(cell));
    auto* with_tip = new QTableWidgetItem(cell);
    with_tip->setToolTip(QStringLiteral("Code 21"));
    table->setItem(1, 0, with_tip);
    own->setItem(0, 0, new QTableWidgetItem(QStringLiteral("short")));
    dialog.show();
    QCoreApplication::processEvents();
    // Measured as shown: the column is a screenful wide at most, not megabytes of text.
    table->resizeColumnsToContents();
    EXPECT_LT(table->columnWidth(0), 20 * int(kDisplayTextMaxChars));

    EXPECT_EQ(table->item(0, 0)->text(), cell);
    EXPECT_EQ(shown_text(*table, table->model()->index(0, 0)).size(), kDisplayTextMaxChars + 1);
    EXPECT_EQ(DisplayTextDelegate::cut_text_tooltip(table->model()->index(0, 0)), cell);
    EXPECT_TRUE(DisplayTextDelegate::cut_text_tooltip(table->model()->index(1, 0)).isEmpty());
    EXPECT_EQ(qobject_cast<DisplayTextDelegate*>(own->itemDelegate()), nullptr);
    EXPECT_NE(qobject_cast<QItemDelegate*>(own->itemDelegate()), nullptr);
}

} // namespace
} // namespace kelvoran::ui
