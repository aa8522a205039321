#pragma once
// The modal editor of a custom classification standard: a table of its rows (code, parent, name,
// order) beside a live tree preview, the commands that add, delete, sort and renumber rows, CSV
// import and export, and the standard's name, unit system, currency and long-code flag. It saves
// nothing itself: whoever opens it reads data() after it was accepted, which happens only when the
// rows pass validation.

#include "kelvoran/codes/custom_standard_rows.h"
#include "kelvoran/ui/window/prompt_seam.h"

#include <QDialog>
#include <QHash>
#include <QMessageBox>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

QT_BEGIN_NAMESPACE
class QAction;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;
QT_END_NAMESPACE

namespace kelvoran {
struct ProjectState;
} // namespace kelvoran

namespace kelvoran::ui {

struct CustomStandardData
{
    QString name;
    // {"code", "name", "parent", "order"} per table row, in table order, each the trimmed cell text.
    JsonList rows;
    QString unit_system;
    QString currency;
    bool use_codes = true;
};

// The "Add node" form: "Parent" (only when parent_code is not empty, a label named "parent"), "Code"
// and "Name" (line edits named "code" and "name"), OK and Cancel.
QDialog* build_add_node_dialog(QWidget* parent, const QString& parent_code);

class CustomStandardDialog : public QDialog
{
    Q_OBJECT

public:
    static inline const QStringList HEADERS = {QStringLiteral("Code"), QStringLiteral("Parent"),
                                               QStringLiteral("Name"), QStringLiteral("Order")};

    CustomStandardDialog(QWidget* parent = nullptr, const QString& name = QStringLiteral("Custom"),
                         const JsonList& rows = {}, const QString& unit_system = QStringLiteral("metric"),
                         const QString& currency = QStringLiteral("EUR"), bool use_codes = true);

    // The trimmed name ("Custom" when empty), the collected rows, the data of the two combo boxes
    // and the check box.
    CustomStandardData data() const;

    // Accepts only when the rows pass validation; otherwise warns and stays open.
    void accept() override;

    // --- Widgets ---
    QLineEdit* name_edit = nullptr;
    QComboBox* unit_combo = nullptr;
    QComboBox* currency_combo = nullptr;
    QCheckBox* chk_use_codes = nullptr;
    QTableWidget* table = nullptr;
    QTreeWidget* tree = nullptr;
    QPushButton* btn_add_root = nullptr;
    QPushButton* btn_add_child = nullptr;
    QPushButton* btn_delete = nullptr;
    QPushButton* btn_sort = nullptr;
    QPushButton* btn_renumber = nullptr;
    QPushButton* btn_import = nullptr;
    QPushButton* btn_export = nullptr;
    QPushButton* btn_validate = nullptr;

    // Every box, file dialog, text question, the "Add node" form and the tree's menu go through
    // here; the window's own prompts when the window opens the editor.
    PromptSeam prompts = dialog_prompt_seam();

    // Code to its item in the tree preview.
    QHash<QString, QTreeWidgetItem*> _tree_index;
    // Set while the table or the tree is being filled or selected, so that neither reacts to the
    // other's updates.
    bool _suppress_sync = false;

    // --- Commands (the buttons, the tree's menu and double click) ---
    void _add_root();
    void _add_child();
    void _delete_selected();
    void _sort_by_code();
    void _renumber_children();
    void _import_csv();
    void _export_csv();
    void _validate();
    // Asks for a new row under parent_code through the "Add node" form and appends it.
    void _prompt_new_row(const QString& parent_code = {});
    // Asks for a new code and name of the first table row holding code.
    void _edit_from_tree(const QString& code);
    void _show_tree_menu(const QPoint& pos);

    // --- Rows ---
    void _load_rows(const std::vector<CustomStandardRow>& rows);
    void _append_row(const QString& code, const QString& parent, const QString& name);
    std::vector<CustomStandardRow> _collect_rows() const;
    std::optional<QString> _validate_rows() const;
    void _rebuild_tree();

private:
    void show_message(QMessageBox::Icon icon, const QString& title, const QString& text);
    void build_layout(const QString& name, const QString& unit_system, const QString& currency,
                      bool use_codes);
    // The single selected table row, or -1.
    int selected_row() const;
    void on_table_selection();
    void on_tree_selection();
};

} // namespace kelvoran::ui
