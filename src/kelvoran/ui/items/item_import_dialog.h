#pragma once
// "Select items to import": the candidates of another project file in a tree under coloured
// category headings, every row ticked at first, "Select all" and "Clear all" above it. Only the
// check marks count; the rows may be selected as well.

#include "kelvoran/base/json_io.h"

#include <QDialog>

#include <optional>
#include <vector>

QT_BEGIN_NAMESPACE
class QPushButton;
class QTreeWidget;
QT_END_NAMESPACE

namespace kelvoran::ui {

class KelvoranQt;

class ItemImportDialog : public QDialog
{
    Q_OBJECT

public:
    // candidates must outlive the dialog.
    ItemImportDialog(const std::vector<Json>& candidates, QWidget* parent = nullptr);

    // The indices of the ticked candidates, in file order.
    std::vector<int> ticked_indices() const;
    void set_all_checked(bool checked);

    QPushButton* btn_select_all = nullptr;
    QPushButton* btn_clear_all = nullptr;
    QTreeWidget* tree = nullptr;
};

namespace item_import_dialog {

// Shows the selection through the window's prompt seam; the ticked candidates in file order, or
// nothing when cancelled or when nothing is ticked (after the box that says so).
std::optional<std::vector<Json>> select_import_items_dialog(KelvoranQt& win,
                                                            const std::vector<Json>& candidates);

} // namespace item_import_dialog

} // namespace kelvoran::ui
