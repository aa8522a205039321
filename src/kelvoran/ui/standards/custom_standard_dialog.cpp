/*
 * Lets the user edit a custom standard as flat rows in a table, with a tree beside it that shows
 * the same rows as a hierarchy. The table is the only store: the tree is thrown away and built
 * again from it after each change, and the result is collected from its cells. Commands change the
 * table first and then rebuild the tree, while a selection made on either side is mirrored to the
 * other by code. One shared flag, _suppress_sync, stops the handlers from answering changes the
 * dialog makes itself, so it has to be released before a rebuild is asked for.
 */
#include "kelvoran/ui/standards/custom_standard_dialog.h"

#include "kelvoran/base/config.h"
#include "kelvoran/codes/custom_standard_csv.h"
#include "kelvoran/ui/widgets/display_text_views.h"
#include "kelvoran/ui/widgets/widgets.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTableWidget>
#include <QTableWidgetItem>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <QVBoxLayout>

#include <exception>
#include <memory>

namespace kelvoran::ui {

namespace {

const QString CSV_FILTER = QStringLiteral("CSV files (*.csv);;All files (*.*)");

// Column positions in the table, passed as plain ints to its item calls. HEADERS labels the same
// positions, so the two must change together.
enum Column { CODE = 0, PARENT = 1, NAME = 2, ORDER = 3 };

// Sets a flag for one scope and restores what it was, so nested fills keep an outer hold.
class FlagHold
{
public:
    // Holds a reference, so the flag must outlive the hold. With the flag already true on entry,
    // old_ is true and the inner hold's end leaves it true; only the outermost hold sets it back
    // to false.
    explicit FlagHold(bool& flag)
        : flag_(flag)
        , old_(flag)
    {
        flag_ = true;
    }
    ~FlagHold() { flag_ = old_; }
    FlagHold(const FlagHold&) = delete;
    FlagHold& operator=(const FlagHold&) = delete;

private:
    bool& flag_;
    bool old_;
};

// Updates and signals of a widget held for one scope.
class WidgetHold
{
public:
    // The blocker silences the widget's own signals, such as itemChanged, but not those of its
    // model, so the view still follows the data. The previous updates state is remembered for the
    // same reason as in FlagHold: an inner hold must not switch painting back on early.
    explicit WidgetHold(QWidget* widget)
        : widget_(widget)
        , blocker_(widget)
        , updates_(widget->updatesEnabled())
    {
        widget_->setUpdatesEnabled(false);
    }
    // Runs before blocker_ is destroyed, so painting is enabled again while the widget's signals
    // are still blocked.
    ~WidgetHold() { widget_->setUpdatesEnabled(updates_); }
    WidgetHold(const WidgetHold&) = delete;
    WidgetHold& operator=(const WidgetHold&) = delete;

private:
    QWidget* widget_;
    QSignalBlocker blocker_;
    bool updates_;
};

// Reads a cell as trimmed text, and a cell without an item as empty. Codes are compared and
// collected through this, so " 01 " typed in a cell counts as "01" everywhere.
QString cell_text(const QTableWidget* table, int row, int column)
{
    const QTableWidgetItem* item = table->item(row, column);
    return item != nullptr ? item->text().trimmed() : QString();
}

// Reuses the item when there is one and creates it otherwise, since a table cell may have no item.
// The table owns the new item.
void set_cell(QTableWidget* table, int row, int column, const QString& text)
{
    if (QTableWidgetItem* item = table->item(row, column))
        item->setText(text);
    else
        table->setItem(row, column, new QTableWidgetItem(text));
}

// Selects the entry whose stored data equals the value. An unknown value makes findData return -1,
// and the first entry is taken instead, so the combo is not left without a choice. The combo must
// be filled before this is called.
void select_combo_data(QComboBox* combo, const QString& value)
{
    const int index = combo->findData(value);
    combo->setCurrentIndex(index >= 0 ? index : 0);
}

} // namespace

// Builds the form without running it; the caller owns the returned dialog. The fields are found
// again by their object names "code" and "name", so renaming one here breaks _prompt_new_row,
// which uses the found pointers unchecked. An empty parent code leaves out the Parent line, and OK
// accepts even an empty code, which the caller has to check.
QDialog* build_add_node_dialog(QWidget* parent, const QString& parent_code)
{
    auto* dialog = new QDialog(parent);
    dialog->setWindowTitle(QStringLiteral("Add node"));
    auto* form = new QFormLayout(dialog);
    if (!parent_code.isEmpty()) {
        auto* parent_label = new QLabel(parent_code, dialog);
        parent_label->setObjectName(QStringLiteral("parent"));
        form->addRow(QStringLiteral("Parent"), parent_label);
    }
    auto* code = new QLineEdit(dialog);
    code->setObjectName(QStringLiteral("code"));
    auto* name = new QLineEdit(dialog);
    name->setObjectName(QStringLiteral("name"));
    form->addRow(QStringLiteral("Code"), code);
    form->addRow(QStringLiteral("Name"), name);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    form->addRow(buttons);
    return dialog;
}

// The layout has to come first, because _load_rows writes into the table and tree that
// build_layout creates.
CustomStandardDialog::CustomStandardDialog(QWidget* parent, const QString& name, const JsonList& rows,
                                           const QString& unit_system, const QString& currency,
                                           bool use_codes)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Manage custom standard"));
    resize(1100, 650);
    cap_window_to_available(this);
    build_layout(name, unit_system, currency, use_codes);
    _load_rows(custom_standard_rows_from_json(rows));
}

// Shows a message through prompts like the dialog's other questions. Any icon other than Critical
// and Warning ends up as an information box.
void CustomStandardDialog::show_message(QMessageBox::Icon icon, const QString& title, const QString& text)
{
    if (icon == QMessageBox::Critical)
        prompts.critical(this, title, text);
    else if (icon == QMessageBox::Warning)
        prompts.warning(this, title, text);
    else
        prompts.information(this, title, text);
}

void CustomStandardDialog::build_layout(const QString& name, const QString& unit_system,
                                        const QString& currency, bool use_codes)
{
    auto* layout = new QVBoxLayout(this);

    auto* form = new QFormLayout();
    name_edit = new QLineEdit(name.isEmpty() ? QStringLiteral("Custom") : name, this);
    unit_combo = new QComboBox(this);
    // The label is for reading only; the key stored as item data is what select_combo_data
    // searches and data() returns. The currency combo works the same way with its code.
    for (const UnitSystemConfig& unit : UNIT_SYSTEM_CONFIG)
        unit_combo->addItem(QStringLiteral("%1 (%2)").arg(unit.key, unit.length_label), unit.key);
    select_combo_data(unit_combo, unit_system);
    currency_combo = new QComboBox(this);
    for (const CurrencyConfig& entry : CURRENCY_CONFIG)
        currency_combo->addItem(QStringLiteral("%1 (%2)").arg(entry.code, entry.symbol), entry.code);
    select_combo_data(currency_combo, currency);
    chk_use_codes = new QCheckBox(QStringLiteral("Use item codes (long codes)"), this);
    chk_use_codes->setChecked(use_codes);
    form->addRow(QStringLiteral("Standard name"), name_edit);
    form->addRow(QStringLiteral("Unit system"), unit_combo);
    form->addRow(QStringLiteral("Currency"), currency_combo);
    form->addRow(chk_use_codes);
    layout->addLayout(form);

    btn_add_root = new QPushButton(QStringLiteral("Add root"), this);
    btn_add_child = new QPushButton(QStringLiteral("Add child"), this);
    btn_delete = new QPushButton(QStringLiteral("Delete"), this);
    btn_sort = new QPushButton(QStringLiteral("Sort by code"), this);
    btn_renumber = new QPushButton(QStringLiteral("Renumber children"), this);
    btn_import = new QPushButton(QStringLiteral("Import CSV"), this);
    btn_export = new QPushButton(QStringLiteral("Export CSV"), this);
    btn_validate = new QPushButton(QStringLiteral("Validate"), this);
    const QList<QPushButton*> buttons = {btn_add_root, btn_add_child, btn_delete, btn_sort,
                                         btn_renumber, btn_import,    btn_export, btn_validate};
    // Enter in the name field or a cell editor must reach OK, not the first of these.
    for (QPushButton* button : buttons)
        button->setAutoDefault(false);
    add_wrapped_row(layout, QList<QWidget*>(buttons.begin(), buttons.end()));

    table = new QTableWidget(0, static_cast<int>(HEADERS.size()), this);
    table->setHorizontalHeaderLabels(HEADERS);
    table->verticalHeader()->setVisible(false);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->horizontalHeader()->setStretchLastSection(true);
    // Its cells come from imported files of any size.
    use_display_text_delegate(table);

    tree = new QTreeWidget(this);
    tree->setColumnCount(2);
    tree->setHeaderLabels({QStringLiteral("Code"), QStringLiteral("Name")});
    tree->setColumnWidth(0, 140);
    tree->setColumnWidth(1, 280);
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    // A double click edits the item; it should not also fold it.
    tree->setExpandsOnDoubleClick(false);
    use_display_text_delegate(tree);

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->addWidget(table);
    splitter->addWidget(tree);
    splitter->setStretchFactor(0, 2);
    splitter->setStretchFactor(1, 3);
    splitter->setSizes({500, 600});
    layout->addWidget(splitter, 1);

    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(box);

    connect(box, &QDialogButtonBox::accepted, this, &CustomStandardDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &CustomStandardDialog::reject);
    connect(btn_add_root, &QPushButton::clicked, this, &CustomStandardDialog::_add_root);
    connect(btn_add_child, &QPushButton::clicked, this, &CustomStandardDialog::_add_child);
    connect(btn_delete, &QPushButton::clicked, this, &CustomStandardDialog::_delete_selected);
    connect(btn_sort, &QPushButton::clicked, this, &CustomStandardDialog::_sort_by_code);
    connect(btn_renumber, &QPushButton::clicked, this, &CustomStandardDialog::_renumber_children);
    connect(btn_import, &QPushButton::clicked, this, &CustomStandardDialog::_import_csv);
    connect(btn_export, &QPushButton::clicked, this, &CustomStandardDialog::_export_csv);
    connect(btn_validate, &QPushButton::clicked, this, &CustomStandardDialog::_validate);

    // A cell edited by the user arrives here and rebuilds the whole tree, since a new code or
    // parent can move a node anywhere. Cells written by the dialog are kept out by the flag and
    // the blocked signals.
    connect(table, &QTableWidget::itemChanged, this, [this] {
        if (!_suppress_sync)
            _rebuild_tree();
    });
    connect(table, &QTableWidget::itemSelectionChanged, this, &CustomStandardDialog::on_table_selection);
    connect(tree, &QTreeWidget::itemSelectionChanged, this, &CustomStandardDialog::on_tree_selection);
    // The edit rebuilds the tree, which deletes the item still being handled by the view's
    // double-click code: run it once that has returned.
    connect(tree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        if (item == nullptr)
            return;
        // The code is copied as text because the item may no longer exist when the queued call
        // runs. With the dialog as context object, the call is dropped if the dialog is destroyed
        // first.
        const QString code = item->text(0);
        QMetaObject::invokeMethod(
            this, [this, code] { _edit_from_tree(code); }, Qt::QueuedConnection);
    });
    connect(tree, &QTreeWidget::customContextMenuRequested, this, &CustomStandardDialog::_show_tree_menu);
}

// Reads everything from the widgets at the moment of the call and does not validate; accept() is
// where bad rows are held back. A blank name becomes "Custom", the same default the name field
// starts with.
CustomStandardData CustomStandardDialog::data() const
{
    CustomStandardData result;
    result.name = name_edit->text().trimmed();
    if (result.name.isEmpty())
        result.name = QStringLiteral("Custom");
    result.rows = custom_standard_rows_to_json(_collect_rows());
    result.unit_system = unit_combo->currentData().toString();
    result.currency = currency_combo->currentData().toString();
    result.use_codes = chk_use_codes->isChecked();
    return result;
}

// Closes the dialog only when the rows pass validation. Otherwise the problem is shown and the
// dialog stays open with the edits intact. Cancel goes through reject() and skips this check.
void CustomStandardDialog::accept()
{
    if (const std::optional<QString> problem = _validate_rows()) {
        show_message(QMessageBox::Warning, QStringLiteral("Validation"), *problem);
        return;
    }
    QDialog::accept();
}

// --- Rows ----------------------------------------------------------------------------------------

void CustomStandardDialog::_load_rows(const std::vector<CustomStandardRow>& rows)
{
    {
        // With signals blocked and the flag set, filling n rows causes one rebuild at the end
        // instead of one for each of the 4n cells.
        WidgetHold table_hold(table);
        WidgetHold tree_hold(tree);
        FlagHold sync_hold(_suppress_sync);
        // Going through zero rows drops the old items and with them the selection, so no row is
        // selected after a load.
        table->setRowCount(0);
        table->setRowCount(static_cast<int>(rows.size()));
        for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
            const CustomStandardRow& row = rows[static_cast<std::size_t>(r)];
            table->setItem(r, CODE, new QTableWidgetItem(row.code));
            table->setItem(r, PARENT, new QTableWidgetItem(row.parent));
            table->setItem(r, NAME, new QTableWidgetItem(row.name));
            table->setItem(r, ORDER, new QTableWidgetItem(row.order));
        }
    }
    // Must stay outside the block above: while sync_hold lives, _suppress_sync is true and
    // _rebuild_tree returns without doing anything.
    _rebuild_tree();
}

// Adds the row at the end of the table with an empty order cell and does not select it. The holds
// end before the rebuild, as in _load_rows.
void CustomStandardDialog::_append_row(const QString& code, const QString& parent, const QString& name)
{
    {
        WidgetHold table_hold(table);
        FlagHold sync_hold(_suppress_sync);
        const int r = table->rowCount();
        table->insertRow(r);
        table->setItem(r, CODE, new QTableWidgetItem(code));
        table->setItem(r, PARENT, new QTableWidgetItem(parent));
        table->setItem(r, NAME, new QTableWidgetItem(name));
        table->setItem(r, ORDER, new QTableWidgetItem(QString()));
    }
    _rebuild_tree();
}

// Takes the rows in table order with trimmed cells. Validation, preview, sorting, export and
// data() all start from this, so they see the same values.
std::vector<CustomStandardRow> CustomStandardDialog::_collect_rows() const
{
    std::vector<CustomStandardRow> rows;
    rows.reserve(static_cast<std::size_t>(table->rowCount()));
    for (int r = 0; r < table->rowCount(); ++r) {
        rows.push_back({cell_text(table, r, CODE), cell_text(table, r, PARENT), cell_text(table, r, NAME),
                        cell_text(table, r, ORDER)});
    }
    return rows;
}

std::optional<QString> CustomStandardDialog::_validate_rows() const
{
    return validate_custom_standard_rows(_collect_rows());
}

// Makes a new tree from the current table rows. The selection is mirrored again only after the
// holds have ended, because on_table_selection also returns early while the flag is set.
void CustomStandardDialog::_rebuild_tree()
{
    if (_suppress_sync)
        return;
    const CustomStandardPreview preview = custom_standard_preview(_collect_rows());
    {
        WidgetHold tree_hold(tree);
        FlagHold sync_hold(_suppress_sync);
        // Deletes the items that _tree_index points to, so the index has to be emptied together
        // with the tree before anything looks up a code.
        tree->clear();
        _tree_index.clear();
        _tree_index.reserve(static_cast<qsizetype>(preview.nodes.size()));
        // Creates all items before linking any, so a child may come before its parent. For nodes
        // "01.1" (parent "01") and then "01" (no parent), both items exist when the second loop
        // attaches "01.1" to "01" and puts "01" at the top level. The codes must be unique here,
        // as the index keeps one item per code.
        for (const CustomStandardPreviewNode& node : preview.nodes)
            _tree_index.insert(node.code, new QTreeWidgetItem(QStringList{node.code, node.name}));
        QList<QTreeWidgetItem*> top_level;
        for (const CustomStandardPreviewNode& node : preview.nodes) {
            // The lookup of a parent is not checked, so the preview must give each node either an
            // empty parent or the code of another node in the same list.
            QTreeWidgetItem* item = _tree_index.value(node.code);
            if (node.parent.isEmpty())
                top_level.append(item);
            else
                _tree_index.value(node.parent)->addChild(item);
        }
        // Expanding comes after this step, because an item that is not yet in a tree has no view
        // to expand in. Without expand_all only the top-level nodes are opened.
        tree->addTopLevelItems(top_level);
        if (preview.expand_all) {
            tree->expandAll();
        } else {
            for (QTreeWidgetItem* item : std::as_const(top_level))
                item->setExpanded(true);
        }
    }
    // Keep the row being worked on marked in the fresh tree.
    on_table_selection();
}

// --- Selection following ------------------------------------------------------------------------

int CustomStandardDialog::selected_row() const
{
    const QModelIndexList rows = table->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.front().row();
}

// Marks the tree item that has the code of the selected table row. Without a selected row the tree
// is left as it is; with a code that has no item, the tree ends up with nothing selected.
void CustomStandardDialog::on_table_selection()
{
    if (_suppress_sync)
        return;
    const int row = selected_row();
    if (row < 0)
        return;
    // Changing the tree selection fires on_tree_selection, which would select a table row in turn;
    // the flag ends the exchange here.
    FlagHold sync_hold(_suppress_sync);
    tree->clearSelection();
    if (QTreeWidgetItem* item = _tree_index.value(cell_text(table, row, CODE))) {
        item->setSelected(true);
        tree->scrollToItem(item);
    }
}

// Selects the table row for the chosen tree item, the mirror of on_table_selection. If several
// rows share the code, the first one is taken. Because of this step, commands that work on the
// selected table row also follow a click in the tree.
void CustomStandardDialog::on_tree_selection()
{
    if (_suppress_sync)
        return;
    const QList<QTreeWidgetItem*> selected = tree->selectedItems();
    if (selected.isEmpty())
        return;
    const QString code = selected.front()->text(0);
    for (int r = 0; r < table->rowCount(); ++r) {
        if (cell_text(table, r, CODE) == code) {
            FlagHold sync_hold(_suppress_sync);
            table->selectRow(r);
            if (QTableWidgetItem* item = table->item(r, CODE))
                table->scrollToItem(item);
            return;
        }
    }
}

// --- Commands ------------------------------------------------------------------------------------

void CustomStandardDialog::_prompt_new_row(const QString& parent_code)
{
    // The dialog is owned here although it also has a parent. The texts are copied out before
    // form.reset() destroys the fields, and the form is gone before a warning can appear.
    std::unique_ptr<QDialog> form(build_add_node_dialog(this, parent_code));
    std::optional<std::pair<QString, QString>> answer;
    if (prompts.run_dialog(*form) == QDialog::Accepted)
        answer = std::make_pair(form->findChild<QLineEdit*>(QStringLiteral("code"))->text(),
                                form->findChild<QLineEdit*>(QStringLiteral("name"))->text());
    form.reset();
    if (!answer)
        return;
    // Trimmed first, so a code of blanks counts as missing. The warning ends the command, and the
    // user has to start it again.
    const QString code = answer->first.trimmed();
    const QString name = answer->second.trimmed();
    if (code.isEmpty()) {
        show_message(QMessageBox::Warning, QStringLiteral("Add node"), QStringLiteral("Code is required."));
        return;
    }
    _append_row(code, parent_code, name);
}

void CustomStandardDialog::_add_root()
{
    _prompt_new_row();
}

void CustomStandardDialog::_add_child()
{
    const int row = selected_row();
    if (row < 0) {
        show_message(QMessageBox::Information, QStringLiteral("Add child"),
                     QStringLiteral("Select a row to add child under."));
        return;
    }
    // The new row's parent cell gets the code of the selected row, which is the only link between
    // the two; their order in the table does not matter for it.
    _prompt_new_row(cell_text(table, row, CODE));
}

// Removes just the selected row; rows that name it as their parent keep that text. Removing a row
// does not emit itemChanged, so the tree has to be rebuilt explicitly.
void CustomStandardDialog::_delete_selected()
{
    const int row = selected_row();
    if (row < 0)
        return;
    table->removeRow(row);
    _rebuild_tree();
}

// Sorts a copy of the rows and loads it back, which replaces all table items and clears the
// selection. _renumber_children works the same way.
void CustomStandardDialog::_sort_by_code()
{
    std::vector<CustomStandardRow> rows = _collect_rows();
    sort_custom_standard_rows(rows);
    _load_rows(rows);
}

void CustomStandardDialog::_renumber_children()
{
    std::vector<CustomStandardRow> rows = _collect_rows();
    renumber_custom_standard_children(rows);
    _load_rows(rows);
}

void CustomStandardDialog::_import_csv()
{
    const QString path = prompts.open_file_name(this, QStringLiteral("Import CSV"), QString(), CSV_FILTER);
    if (path.isEmpty())
        return;
    try {
        // The file is read completely before _load_rows starts, so a read that throws leaves the
        // table as it was. A successful import replaces the present rows instead of adding to
        // them.
        _load_rows(read_custom_standard_csv(path));
    } catch (const std::exception& failure) {
        show_message(QMessageBox::Critical, QStringLiteral("Import failed"),
                     QStringLiteral("Could not import CSV:\n") + QString::fromUtf8(failure.what()));
    }
    _rebuild_tree();
}

// Writes the rows as they stand in the table, without validating them first. An empty table is
// reported before the user is asked for a file name.
void CustomStandardDialog::_export_csv()
{
    const std::vector<CustomStandardRow> rows = _collect_rows();
    if (rows.empty()) {
        show_message(QMessageBox::Information, QStringLiteral("Export CSV"),
                     QStringLiteral("No rows to export."));
        return;
    }
    const QString path = prompts.save_file_name(this, QStringLiteral("Export CSV"), QString(), CSV_FILTER);
    if (path.isEmpty())
        return;
    try {
        write_custom_standard_csv(path, rows);
    } catch (const std::exception& failure) {
        show_message(QMessageBox::Critical, QStringLiteral("Export failed"),
                     QStringLiteral("Could not export CSV:\n") + QString::fromUtf8(failure.what()));
    }
}

// Runs the same check as accept() but leaves the dialog open either way, and also reports when
// nothing was found.
void CustomStandardDialog::_validate()
{
    if (const std::optional<QString> problem = _validate_rows()) {
        show_message(QMessageBox::Warning, QStringLiteral("Validation"), *problem);
        return;
    }
    show_message(QMessageBox::Information, QStringLiteral("Validation"),
                 QStringLiteral("No problems found."));
}

// Edits the code and name of the first row with this code. The row is looked up only now, since
// the call was queued; if it has gone in the meantime, nothing happens.
void CustomStandardDialog::_edit_from_tree(const QString& code)
{
    int row = -1;
    for (int r = 0; r < table->rowCount() && row < 0; ++r) {
        if (cell_text(table, r, CODE) == code)
            row = r;
    }
    if (row < 0)
        return;
    const std::optional<QString> new_code =
        prompts.text(this, QStringLiteral("Edit code"), QStringLiteral("Code:"), cell_text(table, row, CODE));
    // Cancelling and entering a blank code both end the edit. A blank name further down is
    // accepted; only cancelling stops there.
    if (!new_code || new_code->trimmed().isEmpty())
        return;
    const std::optional<QString> new_name =
        prompts.text(this, QStringLiteral("Edit name"), QStringLiteral("Name:"), cell_text(table, row, NAME));
    if (!new_name)
        return;
    {
        // Both cells are written after both questions are answered, so cancelling the second one
        // also drops the new code. The holds turn the two writes into a single rebuild.
        WidgetHold table_hold(table);
        FlagHold sync_hold(_suppress_sync);
        set_cell(table, row, CODE, new_code->trimmed());
        set_cell(table, row, NAME, new_name->trimmed());
    }
    _rebuild_tree();
}

// The position arrives in viewport coordinates, so it is mapped through the viewport and not
// through the tree, whose header would shift it.
void CustomStandardDialog::_show_tree_menu(const QPoint& pos)
{
    QTreeWidgetItem* item = tree->itemAt(pos);
    const QString code = item != nullptr ? item->text(0) : QString();
    QMenu menu(this);
    // Offered only over an item. Over empty space add_child stays null, which cannot match below
    // because a null choice has already returned.
    QAction* add_child = item != nullptr ? menu.addAction(QStringLiteral("Add child")) : nullptr;
    QAction* expand = menu.addAction(QStringLiteral("Expand all"));
    QAction* collapse = menu.addAction(QStringLiteral("Collapse all"));
    QAction* chosen = prompts.run_menu(menu, tree->viewport()->mapToGlobal(pos));
    if (chosen == nullptr)
        return;
    if (chosen == add_child)
        _prompt_new_row(code);
    else if (chosen == expand)
        tree->expandAll();
    else if (chosen == collapse)
        tree->collapseAll();
}

} // namespace kelvoran::ui
