// The Budget tab of the main window.
//
// Every widget is built here with its texts, sizes and looks. The budget operations that the
// controls call arrive with the budget controller; until then those controls are created disabled
// and left unconnected, so nothing pretends to work. The table pending_bindings() below lists each
// of them with its operation and owning module; whoever lands an operation connects it where the
// control is built, enables the control and deletes the row. Bound here already: the two
// default-text fields (a finished edit stores the trimmed text in the window and requests an
// autosave), the code-format combo (the code controller's set_sublayer_code_format) and the
// sub-tab switch, whose refreshes wait in window_refreshers.
//
// Tables and phase lists stay enabled: they only show what the budget controller puts into them.

#include "kelvoran/ui/layout/layout_budget_tab.h"

#include "kelvoran/budget/budget_versions.h"
#include "kelvoran/codes/code_format.h"
#include "kelvoran/project/budget_section.h"
#include "kelvoran/project/project_state.h"
#include "kelvoran/ui/budget/budget_versions_view.h"
#include "kelvoran/ui/budget/phase_budget_view.h"
#include "kelvoran/ui/budget/planyard_budget_view.h"
#include "kelvoran/ui/budget/subcomponent_budget_view.h"
#include "kelvoran/ui/codes/code_controller.h"
#include "kelvoran/ui/layout/layout_panels.h"
#include "kelvoran/ui/widgets/not_available.h"
#include "kelvoran/ui/widgets/widgets.h"
#include "kelvoran/ui/window/main_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStringList>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <initializer_list>
#include <type_traits>
#include <utility>

namespace kelvoran::ui {

namespace {

// The twelve budget columns, the same names a saved budget version keeps.
const QStringList& budget_headers()
{
    // Both the project and the phase budget table take their columns from this list, and the
    // widths given to make_table go by position. A column inserted before index 11 therefore moves
    // the meaning of {8, 100}, {9, 220}, {10, 180} and {11, 180} in both tables.
    return budget_version_headers();
}

// Switches that make_table turns into Qt settings. With all of them left at false the table is
// read-only, selects single cells and keeps Qt's default context-menu handling. Callers name each
// field in the initialiser because three bare bools in a row would be easy to swap.
struct TableLook
{
    bool editable = false;
    bool select_rows = false;
    bool context_menu = false;
};

// A table whose columns the user resizes freely, none stretched; the given widths are set, the
// other columns keep the header's default.
QTableWidget* make_table(QWidget* parent, const QStringList& headers,
                         std::initializer_list<std::pair<int, int>> widths, TableLook look)
{
    // The table starts with headers and no rows; rows come later from whoever fills the view. The
    // column count has to be set before the labels and widths, as both address existing columns.
    auto* table = new QTableWidget(0, static_cast<int>(headers.size()), parent);
    table->setHorizontalHeaderLabels(headers);
    QHeaderView* header = table->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(false);
    // Each pair is a column index and a pixel width, so {1, 480} makes the second column 480 wide.
    // An index past the last header has no column to act on.
    for (const auto& [column, width] : widths) {
        table->setColumnWidth(column, width);
    }
    // The choice is all or nothing for the table: any edit trigger opens an editor, or none does.
    // Keeping single cells read-only in an editable table is up to the flags of the items put into
    // it.
    table->setEditTriggers(look.editable ? QAbstractItemView::AllEditTriggers
                                         : QAbstractItemView::NoEditTriggers);
    if (look.select_rows) {
        table->setSelectionBehavior(QAbstractItemView::SelectRows);
    }
    // With this policy Qt shows no menu of its own but emits customContextMenuRequested, so a menu
    // appears only once something is connected to that signal.
    if (look.context_menu) {
        table->setContextMenuPolicy(Qt::CustomContextMenu);
    }
    table->setWordWrap(true);
    return table;
}

// A control whose operation has not landed yet: disabled, and marked with the operation it waits
// for (each one has its row in pending_bindings()).
template <typename W> W* pending(W* control, const char* operation)
{
    // The operation is a plain ASCII identifier. It has to be spelled as in the third field of its
    // pending_bindings() row, since the same name is stored on the control as a property below.
    const QString name = QString::fromLatin1(operation);
    // The branch is picked at compile time: widgets go through mark_not_available, while a type
    // that is not a QWidget, such as an action, is only disabled. The discarded branch is not
    // instantiated, so W need not fit both calls.
    if constexpr (std::is_base_of_v<QWidget, W>)
        mark_not_available(control, name);
    else
        control->setEnabled(false);
    control->setProperty(panels::PENDING_OPERATION_PROPERTY, name);
    // Handing back the same pointer with its own type lets a control be created, marked and stored
    // in one expression, as pending_button does.
    return control;
}

QPushButton* pending_button(const QString& text, QWidget* parent, const char* operation)
{
    return pending(new QPushButton(text, parent), operation);
}

// A button the budget controller finds by its object name and connects (the window's header
// does not list it).
QPushButton* named_button(const QString& text, QWidget* parent, const char* object_name)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(object_name));
    return button;
}

// The placeholder is only a hint drawn while the field is empty. It is not part of text(), so an
// untouched "Example model source" is never stored as a comment.
QLineEdit* line_edit(const QString& placeholder, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setPlaceholderText(placeholder);
    return edit;
}

// The range is set before the value because QDoubleSpinBox clamps to the range in force, and its
// default maximum is 99.99: a stored 150 would otherwise become 99.99. Here 150 stays 150.00, 1200
// becomes 1000.00, a negative value becomes 0.00 and 33.333 is rounded to 33.33. The percent sign
// is display only and value() returns the bare number.
QDoubleSpinBox* percent_spin(double value, QWidget* parent)
{
    auto* spin = new QDoubleSpinBox(parent);
    spin->setRange(0.0, 1000.0);
    spin->setDecimals(2);
    spin->setSuffix(QStringLiteral("%"));
    spin->setValue(value);
    return spin;
}

// The list-and-table pair of the phase sub-tabs: a left column with the search field and the
// phase list over a table, 220 and 900 wide at first.
QSplitter* phase_splitter(QWidget* parent, QLineEdit* search, QListWidget* list, QWidget* below_list,
                          QTableWidget* table)
{
    // The controls arrive with the page as parent and are reparented here: the search field, the
    // list and the optional widget to the left column through its layout, the table to the
    // splitter. The splitter owns them from then on.
    auto* splitter = new QSplitter(Qt::Horizontal, parent);
    auto* left = new QWidget(splitter);
    auto* column = new QVBoxLayout(left);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(search);
    // The stretch of 1 gives spare height to the list, so the search field and the widget below it
    // keep their natural height.
    column->addWidget(list, 1);
    // The phase sublayers page has nothing to put under its list and passes nullptr; the phase
    // budget page passes its export button.
    if (below_list) {
        column->addWidget(below_list);
    }
    splitter->addWidget(left);
    splitter->addWidget(table);
    // Qt treats these as weights when the splitter has another width: at about 2240 pixels the
    // parts start near 440 and 1800, within their minimum sizes. The order of the numbers follows
    // the addWidget calls above.
    splitter->setSizes({220, 900});
    return splitter;
}

// The owner is needed besides the page because it receives the table's viewport events and is the
// parent of the edit timer. The values are only read, to fill the fields before any signal of
// theirs is connected.
QWidget* build_project_budget_page(QWidget& owner, BudgetTabWidgets& w,
                                   const budget_tab::StoredValues& values)
{
    // The page is made without a parent; addTab in build_budget_tab_widgets gives it to the tab
    // widget, which then owns it and everything created with it as parent.
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);

    // These two buttons are not made here. create_budget_refresh_buttons must have run before, or
    // the pointers would be null at this point.
    w.btn_auto_budget_toggle->setToolTip(
        QStringLiteral("Cycle budget refresh mode: automatic, manual rows only, or off."));
    w.btn_refresh_budget->setToolTip(QStringLiteral("Recalculate budget tables now"));

    w.budget_auto_comment = line_edit(QStringLiteral("Example model source"), page);
    w.budget_auto_comment->setToolTip(QStringLiteral("Default comment added to new manual budget rows."));
    w.budget_auto_comment->setMinimumWidth(160);
    w.budget_auto_comment->setText(values.budget_auto_comment);
    w.budget_auto_price_origin = line_edit(QStringLiteral("Example price source"), page);
    w.budget_auto_price_origin->setToolTip(
        QStringLiteral("Default price origin added to new manual budget rows."));
    w.budget_auto_price_origin->setMinimumWidth(150);
    w.budget_auto_price_origin->setText(values.budget_auto_price_origin);

    // Filled and selected before anything could be connected to it, so building sets no format; the
    // window's build connects and enables it.
    w.cb_sublayer_code_format = new QComboBox(page);
    w.cb_sublayer_code_format->setEnabled(false);
    w.cb_sublayer_code_format->setToolTip(
        QStringLiteral("Choose how generated sub-layer budget codes are displayed."));
    // The stored text is normalised first so that the findData lookup below compares against one
    // of the option names rather than whatever spelling the project holds.
    const QString format = normalized_code_format(values.sublayer_code_format);
    for (const auto& option : CODE_FORMAT_OPTIONS) {
        // The user sees the example, while the option's name travels as item data. Code that reads
        // the choice has to use the data, and an example can then be reworded without touching
        // stored projects.
        w.cb_sublayer_code_format->addItem(QString::fromLatin1(option.example),
                                           QString::fromLatin1(option.name));
    }
    // findData gives -1 for a name that is not in the list, and setCurrentIndex(-1) leaves the
    // combo with nothing selected. Every name normalized_code_format can return must therefore be
    // among CODE_FORMAT_OPTIONS.
    w.cb_sublayer_code_format->setCurrentIndex(w.cb_sublayer_code_format->findData(format));
    // Called after the entries are in, because the fit depends on them.
    fit_combo_to_entries(w.cb_sublayer_code_format);

    w.btn_budget_undo = new QPushButton(QStringLiteral("Undo"), page);
    w.btn_budget_redo = new QPushButton(QStringLiteral("Redo"), page);
    w.btn_add_manual_budget_row = new QPushButton(QStringLiteral("Add manual row"), page);
    w._btn_detach_budget = new QPushButton(QStringLiteral("Open in new tab"), page);
    w.btn_save_budget_version = new QPushButton(QStringLiteral("Save version"), page);
    w.budget_search = line_edit(QStringLiteral("Search budget..."), page);

    // The order in the braces is the order in the rows. Buttons made with named_button have no
    // member in BudgetTabWidgets, so their object name is the only handle to them and must stay
    // unique.
    add_wrapped_row(
        layout,
        {
            w.btn_auto_budget_toggle,
            w.btn_refresh_budget,
            named_button(QStringLiteral("Refresh from Unit Prices"), page, "btn_reset_budget_overrides"),
            named_button(QStringLiteral("Refresh from all Unit Prices"), page,
                         "btn_reset_budget_overrides_from_all_pricebooks"),
            named_button(QStringLiteral("Save as pricebook"), page, "btn_save_budget_as_pricebook"),
            w.btn_add_manual_budget_row,
            new QLabel(QStringLiteral("Auto comment"), page),
            w.budget_auto_comment,
            new QLabel(QStringLiteral("Auto price origin"), page),
            w.budget_auto_price_origin,
            named_button(QStringLiteral("Import budget..."), page, "btn_import_budget_as_manual_rows"),
            w.btn_budget_undo,
            w.btn_budget_redo,
            new QLabel(QStringLiteral("Code format"), page),
            w.cb_sublayer_code_format,
            w._btn_detach_budget,
            w.btn_save_budget_version,
            new QLabel(QStringLiteral("Search"), page),
            w.budget_search,
        },
        4);

    w.table_budget = make_table(page, budget_headers(), {{1, 480}, {8, 100}, {9, 220}, {10, 180}, {11, 180}},
                                {.editable = true, .select_rows = false, .context_menu = true});
    // The row header is a widget of its own, so the table's context-menu policy does not reach it.
    // A right click there arrives through the header's own customContextMenuRequested signal and
    // needs its own connection.
    w.table_budget->verticalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
    // In a Qt item view the mouse events over the cells go to the viewport, not to the table, so a
    // filter on the table itself would miss them. They pass through the owner's eventFilter first.
    w.table_budget->viewport()->installEventFilter(&owner);
    layout->addWidget(w.table_budget);

    // Owned by the table with the default window context, so they act only while the table is shown
    // and are bound nowhere else; the window's own keys (Ctrl+S, Ctrl+Shift+S, F11) differ.
    w.sc_budget_undo = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Z")), w.table_budget);
    // Redo has two keys and so two shortcut objects; an operation has to be connected to each of
    // them, or one key does nothing.
    w.sc_budget_redo = {new QShortcut(QKeySequence(QStringLiteral("Ctrl+Y")), w.table_budget),
                        new QShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+Z")), w.table_budget)};

    // A single-shot timer that is started again begins its count anew, so edits at 0, 500 and 1000
    // ms, each restarting it, give one timeout at 2500 ms. It is only prepared here and does not
    // run yet. Its parent is the owner, so it is not destroyed together with the page.
    w._budget_edit_timer = new QTimer(&owner);
    w._budget_edit_timer->setSingleShot(true);
    w._budget_edit_timer->setInterval(1500);
    // A newly built table has no edit waiting, so nothing from before may be left for the timer to
    // pick up.
    w._budget_pending_edit.reset();
    return page;
}

QWidget* build_phase_budget_page(BudgetTabWidgets& w)
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);

    w.btn_refresh_phase_budget = new QPushButton(QStringLiteral("Refresh phase budget"), page);
    w.btn_refresh_phase_budget->setToolTip(
        QStringLiteral("Refresh the selected phase budget from the current project budget prices."));
    w.phase_budget_table_search = line_edit(QStringLiteral("Search phase budget..."), page);
    add_wrapped_row(
        layout,
        {w.btn_refresh_phase_budget, new QLabel(QStringLiteral("Search"), page), w.phase_budget_table_search},
        4);

    // This field belongs to the phase list on the left, and phase_budget_table_search above to the
    // table's rows. The two names are close, so check which one a handler is meant for.
    w.phase_budget_search = line_edit(QStringLiteral("Search phases..."), page);
    w.phase_budget_list = new QListWidget(page);
    w.btn_export_phase_columns =
        pending_button(QStringLiteral("Export phase columns"), page, "action_export_phase_columns_excel");
    w.btn_export_phase_columns->setToolTip(
        QStringLiteral("Export phase quantities and sums as columns in one Excel sheet."));
    // Same columns as the project budget table but read-only and selected by whole rows, since
    // this view shows figures derived from the project budget.
    w.table_phase_budget =
        make_table(page, budget_headers(), {{1, 420}, {8, 100}, {9, 220}, {10, 180}, {11, 180}},
                   {.editable = false, .select_rows = true, .context_menu = false});
    layout->addWidget(phase_splitter(page, w.phase_budget_search, w.phase_budget_list,
                                     w.btn_export_phase_columns, w.table_phase_budget),
                      1);
    return page;
}

QWidget* build_planyard_page(BudgetTabWidgets& w, const budget_tab::StoredValues& values)
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);

    w.btn_refresh_planyard_budget = new QPushButton(QStringLiteral("Refresh"), page);
    w.btn_export_planyard_budget =
        pending_button(QStringLiteral("Export Planyard Excel"), page, "action_export_planyard_excel");
    w.chk_planyard_root_category = new QCheckBox(QStringLiteral("Top category"), page);
    w.chk_planyard_root_category->setChecked(values.planyard_root_enabled);
    w.edit_planyard_root_code = line_edit(QStringLiteral("Code"), page);
    w.edit_planyard_root_code->setMaximumWidth(90);
    const QString root_code = values.planyard_root_code.trimmed();
    // Trimming only decides whether the code counts as blank. An empty code or one of just spaces
    // shows "1", while " 12 " is shown exactly as stored, spaces included. The stored value itself
    // is not changed here.
    w.edit_planyard_root_code->setText(root_code.isEmpty() ? QStringLiteral("1") : values.planyard_root_code);
    w.edit_planyard_root_name = line_edit(QStringLiteral("Category name"), page);
    w.edit_planyard_root_name->setMinimumWidth(180);
    w.edit_planyard_root_name->setText(values.planyard_root_name);
    w.spin_planyard_budget_percent = percent_spin(values.planyard_budget_percent, page);
    w.spin_planyard_client_percent = percent_spin(values.planyard_client_percent, page);
    w.spin_planyard_target_percent = percent_spin(values.planyard_target_percent, page);

    auto* toolbar = new QHBoxLayout;
    // The toolbar layout is not yet attached to a widget, so adding to it assigns no parent. Each
    // control has already been given the page as parent, which keeps ownership clear until
    // addLayout below.
    for (QWidget* widget : std::initializer_list<QWidget*>{
             w.btn_refresh_planyard_budget,
             w.btn_export_planyard_budget,
             w.chk_planyard_root_category,
             w.edit_planyard_root_code,
             w.edit_planyard_root_name,
             new QLabel(QStringLiteral("Budget"), page),
             w.spin_planyard_budget_percent,
             new QLabel(QStringLiteral("Client"), page),
             w.spin_planyard_client_percent,
             new QLabel(QStringLiteral("Target"), page),
             w.spin_planyard_target_percent,
         }) {
        toolbar->addWidget(widget);
    }
    toolbar->addStretch();
    layout->addLayout(toolbar);

    // The budgeted, client and target groups each repeat "Qty" and "Unit price".
    const QStringList headers = {
        QStringLiteral("Kategooria"),    QStringLiteral("Code"),    QStringLiteral("Description"),
        QStringLiteral("Unit"),          QStringLiteral("Qty"),     QStringLiteral("Unit price"),
        QStringLiteral("Budgeted cost"), QStringLiteral("Qty"),     QStringLiteral("Unit price"),
        QStringLiteral("Client budget"), QStringLiteral("Qty"),     QStringLiteral("Unit price"),
        QStringLiteral("Target budget"), QStringLiteral("Comment"),
    };
    // The headers repeat, so a column can be told apart only by its index: "Qty" is at 4, 7 and
    // 10, "Unit price" at 5, 8 and 11, and the three sums at 6, 9 and 12. Width {13, 220} is for
    // the last column, "Comment".
    w.table_planyard_budget = make_table(page, headers, {{0, 120}, {1, 150}, {2, 420}, {13, 220}},
                                         {.editable = true, .select_rows = false, .context_menu = false});
    layout->addWidget(w.table_planyard_budget, 1);
    return page;
}

// Shared by the project and phase sublayer tables. The widths go by position although the two
// tables order their columns differently, so a change here affects different headings in each.
QTableWidget* sublayer_table(QWidget* parent, const QStringList& headers)
{
    auto* table = make_table(parent, headers, {{1, 320}, {8, 120}},
                             {.editable = false, .select_rows = true, .context_menu = true});
    // Keeps the user from dragging a column so narrow that it is hard to find again; 50 pixels is
    // the least for each column.
    table->horizontalHeader()->setMinimumSectionSize(50);
    return table;
}

QWidget* build_project_sublayers_page(BudgetTabWidgets& w)
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    w.table_project_sublayers = sublayer_table(
        page, {QStringLiteral("Code"), QStringLiteral("Description"), QStringLiteral("Quantity"),
               QStringLiteral("Unit"), QStringLiteral("Material unit"), QStringLiteral("Labor unit"),
               QStringLiteral("Material total"), QStringLiteral("Labor total"), QStringLiteral("Total"),
               QStringLiteral("Comment"), QStringLiteral("Category"), QStringLiteral("Formula")});
    layout->addWidget(w.table_project_sublayers);
    return page;
}

QWidget* build_phase_sublayers_page(BudgetTabWidgets& w)
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    w.phase_sublayer_search = line_edit(QStringLiteral("Search phases..."), page);
    w.phase_sublayer_list = new QListWidget(page);
    // "Category" is second here but at index 10 in the project sublayers table, so "Description"
    // to "Comment" each sit one place further right: "Quantity" is 3 here and 2 there. "Code" at 0
    // and "Formula" at 11 agree. Column indexes must not be shared between the two views without
    // this shift.
    w.table_phase_sublayers = sublayer_table(
        page, {QStringLiteral("Code"), QStringLiteral("Category"), QStringLiteral("Description"),
               QStringLiteral("Quantity"), QStringLiteral("Unit"), QStringLiteral("Material unit"),
               QStringLiteral("Labor unit"), QStringLiteral("Material total"), QStringLiteral("Labor total"),
               QStringLiteral("Total"), QStringLiteral("Comment"), QStringLiteral("Formula")});
    layout->addWidget(phase_splitter(page, w.phase_sublayer_search, w.phase_sublayer_list, nullptr,
                                     w.table_phase_sublayers),
                      1);
    return page;
}

QWidget* build_budget_versions_page(BudgetTabWidgets& w)
{
    auto* page = new QWidget;
    // The name must equal the one in the style sheet's selector below. That selector limits the
    // background to this page; without it the rule would also apply to the child widgets.
    page->setObjectName(QStringLiteral("budget_versions_page"));
    page->setAttribute(Qt::WA_StyledBackground, true);
    page->setStyleSheet(QStringLiteral("#budget_versions_page { background-color: #2b3038; }"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);

    // The two version combos start empty, as the saved versions are not among the StoredValues.
    // Switching to this sub-tab runs the version_controls refresher.
    w.cbo_budget_version_a = new QComboBox(page);
    w.cbo_budget_version_b = new QComboBox(page);
    w.cbo_budget_version_filter = new QComboBox(page);
    for (const auto& [text, data] : std::initializer_list<std::pair<const char*, const char*>>{
             {"All budget", "all"},
             {"Changed rows", "changed"},
             {"Unit price changes", "unit_price"},
             {"Added rows", "added"},
             {"Removed rows", "removed"},
         }) {
        // The second text is the key kept as item data, such as "unit_price" for "Unit price
        // changes". Handlers should go by the key, so that a reworded label does not change the
        // filter.
        w.cbo_budget_version_filter->addItem(QString::fromLatin1(text), QString::fromLatin1(data));
    }
    w.cbo_budget_version_filter->setCurrentIndex(0);
    w.btn_import_budget_version_comparison = new QPushButton(QStringLiteral("Import comparison"), page);
    w.btn_export_budget_version_comparison = new QPushButton(QStringLiteral("Export comparison"), page);
    w.btn_delete_budget_version = new QPushButton(QStringLiteral("Delete version"), page);
    w.budget_versions_search = line_edit(QStringLiteral("Search comparison..."), page);
    w.lbl_budget_version_summary = new QLabel(page);

    auto* toolbar = new QHBoxLayout;
    toolbar->addWidget(new QLabel(QStringLiteral("Compare A:"), page));
    // Both version combos have stretch 1 and so share the spare width equally, which leaves room
    // for long version names.
    toolbar->addWidget(w.cbo_budget_version_a, 1);
    toolbar->addWidget(new QLabel(QStringLiteral("Compare B:"), page));
    toolbar->addWidget(w.cbo_budget_version_b, 1);
    toolbar->addWidget(new QLabel(QStringLiteral("Show"), page));
    toolbar->addWidget(w.cbo_budget_version_filter);
    toolbar->addWidget(w.btn_import_budget_version_comparison);
    toolbar->addWidget(w.btn_export_budget_version_comparison);
    toolbar->addWidget(w.btn_delete_budget_version);
    toolbar->addWidget(new QLabel(QStringLiteral("Search"), page));
    toolbar->addWidget(w.budget_versions_search);
    toolbar->addStretch();
    toolbar->addWidget(w.lbl_budget_version_summary);
    layout->addLayout(toolbar);

    w.table_budget_versions =
        make_table(page,
                   {QStringLiteral("Code"), QStringLiteral("Description"), QStringLiteral("Unit"),
                    QStringLiteral("Qty A"), QStringLiteral("Qty B"), QStringLiteral("Qty diff"),
                    QStringLiteral("Unit A"), QStringLiteral("Unit B"), QStringLiteral("Unit diff"),
                    QStringLiteral("Total A"), QStringLiteral("Total B"), QStringLiteral("Total diff")},
                   {{1, 480}}, {.editable = false, .select_rows = true, .context_menu = false});
    w.table_budget_versions->verticalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    w.table_budget_versions->setAlternatingRowColors(false);
    // Qt would otherwise shorten long text with an ellipsis; together with the word wrap set in
    // make_table the text is broken over lines instead.
    w.table_budget_versions->setTextElideMode(Qt::ElideNone);
    layout->addWidget(w.table_budget_versions, 1);
    return page;
}

} // namespace

namespace budget_tab {

// The rows are built on the first call and live until the program ends, so callers may keep the
// reference. Each row gives control, signal, operation and owning module, and its operation must
// match the string passed to pending_button for that control.
const std::vector<PendingBinding>& pending_bindings()
{
    static const std::vector<PendingBinding> rows = {
        // "Project budget".
        // "Phase budget".
        {"btn_export_phase_columns", "clicked", "action_export_phase_columns_excel", "project_actions"},
        // "Planyard export".
        {"btn_export_planyard_budget", "clicked", "action_export_planyard_excel", "project_actions"},
    };
    return rows;
}

// Each button is made only when its pointer is still null, so a caller that needs the buttons
// before the tab exists can make them early and the later call from build_budget_tab_widgets keeps
// them. The pointers must therefore start as null.
void create_budget_refresh_buttons(QWidget& owner, BudgetTabWidgets& w)
{
    if (!w.btn_auto_budget_toggle) {
        w.btn_auto_budget_toggle = new QPushButton(QStringLiteral("Auto budget ON"), &owner);
        w.btn_auto_budget_toggle->setFixedHeight(26);
    }
    if (!w.btn_refresh_budget) {
        w.btn_refresh_budget = new QPushButton(QStringLiteral("Refresh budget"), &owner);
        w.btn_refresh_budget->setFixedHeight(26);
    }
}

// Builds the widgets from plain values without needing the main window, and connects no signals;
// build_budget_tab does that afterwards. The tab titles given here are also the keys that
// refresh_for_subtab compares, so a renamed title must be changed in both places or its page stops
// refreshing.
QWidget* build_budget_tab_widgets(QWidget& owner, BudgetTabWidgets& w, const StoredValues& values)
{
    create_budget_refresh_buttons(owner, w);

    w.tab_budget = new QWidget(&owner);
    auto* layout = new QVBoxLayout(w.tab_budget);
    layout->setContentsMargins(8, 8, 8, 8);
    w.budget_tabs = new QTabWidget(w.tab_budget);
    layout->addWidget(w.budget_tabs, 1);

    w.budget_tabs->addTab(build_project_budget_page(owner, w, values), QStringLiteral("Project budget"));
    w.budget_tabs->addTab(build_phase_budget_page(w), QStringLiteral("Phase budget"));
    w.budget_tabs->addTab(build_planyard_page(w, values), QStringLiteral("Planyard export"));
    w.budget_tabs->addTab(build_project_sublayers_page(w), QStringLiteral("Project sublayers"));
    w.budget_tabs->addTab(build_phase_sublayers_page(w), QStringLiteral("Phase sublayers"));
    w.budget_tabs->addTab(build_budget_versions_page(w), QStringLiteral("Budget versions"));
    w.budget_tabs->setCurrentIndex(0);
    return w.tab_budget;
}

// Adding the same page again changes nothing and gives its present index. Otherwise the page
// becomes the second tab, or the first when there are none: with 3 tabs qMin(1, 3) gives 1, with 0
// tabs it gives 0.
int insert_budget_tab(QTabWidget& tabs, QWidget& page)
{
    const int existing = tabs.indexOf(&page);
    if (existing >= 0) {
        return existing;
    }
    return tabs.insertTab(qMin(1, tabs.count()), &page, QStringLiteral("Budget"));
}

// The three views with a dirty flag are refreshed only when their flag is set, so switching back
// to an unchanged view costs nothing. The Planyard and version views have no flag here and are
// refreshed on each switch. "Project budget" and unknown or empty titles fall through to none.
SubtabRefresh refresh_for_subtab(const QString& title, const BudgetViewFlags& flags)
{
    if (title == QLatin1String("Phase budget")) {
        return flags.phase_budget_dirty ? SubtabRefresh::phase_budget : SubtabRefresh::none;
    }
    if (title == QLatin1String("Project sublayers")) {
        return flags.project_sublayers_dirty ? SubtabRefresh::project_sublayers : SubtabRefresh::none;
    }
    if (title == QLatin1String("Phase sublayers")) {
        return flags.phase_sublayers_dirty ? SubtabRefresh::phase_sublayers : SubtabRefresh::none;
    }
    if (title == QLatin1String("Planyard export")) {
        return SubtabRefresh::planyard;
    }
    if (title == QLatin1String("Budget versions")) {
        return SubtabRefresh::version_controls;
    }
    return SubtabRefresh::none;
}

// Any mode other than "manual" and "off" reads as ON, an empty one included. The star marks a
// budget still to be recalculated: "manual" with a dirty budget gives "Auto budget MANUAL *".
QString auto_budget_toggle_text(const QString& mode, bool budget_dirty)
{
    QString text = mode == QLatin1String("manual") ? QStringLiteral("Auto budget MANUAL")
                   : mode == QLatin1String("off")  ? QStringLiteral("Auto budget OFF")
                                                   : QStringLiteral("Auto budget ON");
    if (budget_dirty) {
        text += QStringLiteral(" *");
    }
    return text;
}

// The :checked rule repeats the colours so that a checkable button looks the same whether it is
// down or up; the state is told by the text and the choice of style.
QString performance_style_on()
{
    return QStringLiteral("QPushButton { color: #7ee787; font-weight: 600; border-color: #2ea043; }"
                          "QPushButton:checked { color: #7ee787; border-color: #2ea043; }");
}

QString performance_style_off()
{
    return QStringLiteral("QPushButton { color: #ff7b72; font-weight: 600; border-color: #f85149; }"
                          "QPushButton:checked { color: #ff7b72; border-color: #f85149; }");
}

QString performance_style_manual()
{
    return QStringLiteral("QPushButton { color: #f2a23a; font-weight: 600; border-color: #d29922; }");
}

// Brings both buttons in line with the given state and may be called with either pointer null, for
// instance before that button is made. It changes only how they look and never the settings
// themselves.
void apply_performance_toggle_buttons(QPushButton* autosave_toggle, QPushButton* auto_budget_toggle,
                                      bool autosave_enabled, const QString& budget_refresh_mode,
                                      bool budget_dirty)
{
    if (autosave_toggle) {
        // The button shows the switch; setting its state must not switch autosave again.
        const QSignalBlocker blocker(autosave_toggle);
        autosave_toggle->setChecked(autosave_enabled);
        autosave_toggle->setText(autosave_enabled ? QStringLiteral("Autosave ON")
                                                  : QStringLiteral("Autosave OFF"));
        autosave_toggle->setStyleSheet(autosave_enabled ? performance_style_on() : performance_style_off());
    }
    if (auto_budget_toggle) {
        auto_budget_toggle->setText(auto_budget_toggle_text(budget_refresh_mode, budget_dirty));
        // Tests the mode in the same way as auto_budget_toggle_text, with ON as the fallback, so
        // text and colour agree. A new mode has to be added in both.
        auto_budget_toggle->setStyleSheet(
            budget_refresh_mode == QLatin1String("manual") ? performance_style_manual()
            : budget_refresh_mode == QLatin1String("off")  ? performance_style_off()
                                                           : performance_style_on());
    }
}

void bind_default_text_field(QLineEdit& field, std::function<void(const QString&)> store)
{
    // The field is also the context object, so the connection ends with it and the captured
    // reference cannot outlive it. Only the stored text is trimmed; the field goes on showing what
    // was typed. Each call adds another connection, so bind a field once.
    QObject::connect(&field, &QLineEdit::editingFinished, &field,
                     [&field, store = std::move(store)] { store(field.text().trimmed()); });
    field.setEnabled(true);
}

SubtabRefresh on_budget_subtab_changed(QTabWidget& budget_tabs, int index, const BudgetViewFlags& flags,
                                       const SubtabRefreshers& refreshers)
{
    // An index of -1, which Qt reports when no tab is left, has an empty title and so leads to
    // none.
    const SubtabRefresh refresh = refresh_for_subtab(budget_tabs.tabText(index), flags);
    const std::function<void()>* run = nullptr;
    switch (refresh) {
    case SubtabRefresh::none:
        return refresh;
    case SubtabRefresh::phase_budget:
        run = &refreshers.phase_budget;
        break;
    case SubtabRefresh::project_sublayers:
        run = &refreshers.project_sublayers;
        break;
    case SubtabRefresh::phase_sublayers:
        run = &refreshers.phase_sublayers;
        break;
    case SubtabRefresh::planyard:
        run = &refreshers.planyard;
        break;
    case SubtabRefresh::version_controls:
        // This refresher runs at once, inside the switch, and therefore returns here instead of
        // going on to the timer below.
        if (refreshers.version_controls) {
            refreshers.version_controls();
        }
        return refresh;
    }
    // An entry may be left empty, and calling an empty std::function would throw, so it is
    // skipped. The result still names the refresh that was due, whether or not anything ran.
    if (run && *run) {
        // After the switch has been processed, so the newly shown page is laid out first.
        QTimer::singleShot(0, &budget_tabs, *run);
    }
    return refresh;
}

} // namespace budget_tab

namespace {

// Takes a copy of the project's settings, so the widget builders depend on neither the window nor
// the project state. A new stored setting needs a line here as well as a field in StoredValues, or
// its control shows the default.
budget_tab::StoredValues stored_values_of(const ProjectState& state)
{
    budget_tab::StoredValues values;
    values.budget_auto_comment = state._budget_auto_comment;
    values.budget_auto_price_origin = state._budget_auto_price_origin;
    values.sublayer_code_format = state.sublayer_code_format;
    values.planyard_budget_percent = state._planyard_budget_percent;
    values.planyard_client_percent = state._planyard_client_percent;
    values.planyard_target_percent = state._planyard_target_percent;
    values.planyard_root_enabled = state._planyard_root_enabled;
    values.planyard_root_code = state._planyard_root_code;
    values.planyard_root_name = state._planyard_root_name;
    return values;
}

// The refresh operations of the sub-tabs belong to the budget controller; each entry is filled here
// when its operation lands (their rows close pending_bindings()).
budget_tab::SubtabRefreshers window_refreshers(KelvoranQt& win)
{
    // The object lives only for the call in on_budget_subtab_changed, yet four of the entries run
    // later: the timer keeps its own copy of the function. The lambdas hold the window by
    // reference, which works because the timer is tied to the tab widget inside that window.
    budget_tab::SubtabRefreshers refreshers;
    refreshers.version_controls = [&win] { budget_controller::refresh_budget_version_controls(win); };
    refreshers.phase_budget = [&win] { budget_controller::refresh_phase_budget_view(win, true); };
    refreshers.planyard = [&win] { budget_controller::_refresh_planyard_budget_view(win); };
    refreshers.project_sublayers = [&win] { budget_controller::refresh_project_sublayers_view(win); };
    refreshers.phase_sublayers = [&win] { budget_controller::refresh_phase_sublayers_view(win); };
    return refreshers;
}

} // namespace

void budget_tab::on_budget_subtab_changed(KelvoranQt& win, int index)
{
    const ProjectState& state = win;
    // Calls the overload that takes the tab widget. The flags are filled by position and are all
    // bools, so their order has to follow the fields of BudgetViewFlags; a swap would compile and
    // refresh the wrong view.
    on_budget_subtab_changed(
        *win.budget_tabs, index,
        {state._phase_budget_dirty, state._project_sublayers_dirty, state._phase_sublayers_dirty},
        window_refreshers(win));
}

// The order matters: the widgets are built and filled from the project first, then the fields and
// the code format are connected, then the tab switch, and last the page goes into the main tabs.
// Filling after connecting could write values back or start refreshes.
void build_budget_tab(KelvoranQt& win)
{
    BudgetTabWidgets& w = win;
    QWidget* page = budget_tab::build_budget_tab_widgets(win, w, stored_values_of(win));

    budget_tab::bind_default_text_field(*w.budget_auto_comment, [&win](const QString& text) {
        // The text is stored before the autosave is requested, so that the save can contain it.
        win.budget_section()._budget_auto_comment = text;
        win.autosave_project();
    });
    budget_tab::bind_default_text_field(*w.budget_auto_price_origin, [&win](const QString& text) {
        win.budget_section()._budget_auto_price_origin = text;
        win.autosave_project();
    });

    code_controller::connect_code_controls(win);

    // Connected once all six sub-tabs exist, so building the tab runs no refresh.
    QObject::connect(w.budget_tabs, &QTabWidget::currentChanged, &win,
                     [&win](int index) { budget_tab::on_budget_subtab_changed(win, index); });

    // The main tabs are normally made after this page and take it as their second tab themselves;
    // when they already exist, the page goes in now.
    if (win.tabs) {
        // insert_budget_tab leaves a page that is already among the tabs where it is, so this
        // cannot add it twice.
        budget_tab::insert_budget_tab(*win.tabs, *page);
    }
}

} // namespace kelvoran::ui
