// The construction tab's widgets, their wiring, the look of its list tables, and the layout file.

#include "kelvoran/ui/construction/construction_controller.h"

#include "kelvoran/base/config.h"
#include "kelvoran/project/price_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/templates/construction_layout_file.h"
#include "kelvoran/ui/construction/construction_tab_state.h"
#include "kelvoran/ui/widgets/not_available.h"
#include "kelvoran/ui/widgets/widgets.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QComboBox>
#include <QFont>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace kelvoran::ui::construction_controller {

namespace {

// Builds the widgets of the tab, keeps their pointers on the main window, and connects their
// signals to the controller functions. Setup resets the shared tab state, builds the nested
// splitters, creates the write timer, restores the stored sizes, and only then connects the
// signals and fills the lists. The list tables mix heading rows with item rows, so a visible row
// number must be translated into a source index before it is used on data. Column widths and
// splitter sizes travel both ways between the widgets and the layout file; a flag in the state
// blocks saving while they are restored, and the timer limits how often a drag writes.
const std::map<int, int> kListWidths{{0, 82}, {1, 190}, {2, 74}, {3, 54}, {4, 72}};

// Each of the four lists starts with no rows and the same columns. Column 1 stretches over the
// free width, so its 190 in kListWidths is only a starting value, and a column missing from that
// map gets the 90 that _configure_takeoff_list_table falls back to.
QTableWidget* make_list_table()
{
    auto* table = new QTableWidget(0, static_cast<int>(PROJECT_ITEM_COLUMNS().size()));
    table->setHorizontalHeaderLabels(PROJECT_ITEM_COLUMNS());
    _configure_takeoff_list_table(table, 1, kListWidths);
    return table;
}

QLabel* row_label(const QString& text)
{
    return new QLabel(text);
}

// Takes the callable by value and moves it into the wrapper, so the slot owns its captures. The
// lambdas passed here hold the window by reference; the connections use the same window as context
// object, which ends them when it is destroyed. The name must be plain Latin-1 text, as it is
// converted that way.
template <typename Fn> auto guarded(KelvoranQt& win, const char* where, Fn fn)
{
    return safe_slot(QString::fromLatin1(where), std::move(fn), &win, true);
}

QWidget* build_filters(KelvoranQt& win)
{
    auto* panel = new QWidget;
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    const auto combo = [] {
        auto* box = new QComboBox;
        box->setMinimumWidth(90);
        box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Filled after the tab is shown: the box follows its entries ("All secondary").
        fit_combo_to_entries(box);
        return box;
    };
    // These four combos form one chain: wire() gives them the levels 0 to 3 in this order, and
    // _on_filter_changed is told only the level. A combo added or moved here needs its number
    // there changed as well.
    win.construction_category_combo = combo();
    win.construction_group_combo = combo();
    win.construction_family_combo = combo();
    win.construction_code_combo = combo();
    win.construction_user_group_filter = combo();
    auto* first = new QHBoxLayout;
    first->addWidget(win.construction_category_combo);
    first->addWidget(win.construction_group_combo);
    first->addWidget(win.construction_family_combo);
    first->addStretch(1);
    auto* second = new QHBoxLayout;
    second->addWidget(win.construction_code_combo);
    second->addWidget(win.construction_user_group_filter);
    second->addStretch(1);
    layout->addLayout(first);
    layout->addLayout(second);

    // Made without the helper above, so it is not fitted to its entries. It sits alone in the
    // vertical layout and can take the panel's whole width, which suits longer item names.
    win.construction_project_item_combo = new QComboBox;
    win.construction_project_item_combo->setMinimumWidth(120);
    layout->addWidget(win.construction_project_item_combo);
    win.construction_btn_edit_project_item = new QPushButton(QStringLiteral("Edit project item"));
    win.construction_btn_refresh_items = new QPushButton(QStringLiteral("Refresh items"));
    add_wrapped_row(layout, {win.construction_btn_edit_project_item, win.construction_btn_refresh_items});
    return panel;
}

QGroupBox* build_lists(KelvoranQt& win)
{
    // No fixed minimum: the list's own rows (its search, filters and tab captions) decide how narrow
    // the box may get, so that the splitter never squeezes them.
    auto* box = new QGroupBox(QStringLiteral("Takeoff templates"));
    auto* layout = new QVBoxLayout(box);

    auto* search_row = new QHBoxLayout;
    win.construction_list_search = new QLineEdit;
    win.construction_list_search->setPlaceholderText(QStringLiteral("Search code, name, tool..."));
    win.construction_list_search->setClearButtonEnabled(true);
    // Only a starting text: _update_takeoff_list_count replaces it with the shown and total
    // numbers of the current tab.
    win.construction_list_count = new QLabel(QStringLiteral("0/0"));
    win.construction_list_count->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    win.construction_list_count->setMinimumWidth(48);
    search_row->addWidget(win.construction_list_search, 1);
    search_row->addWidget(win.construction_list_count);
    layout->addLayout(search_row);

    auto* tool_row = new QHBoxLayout;
    tool_row->addWidget(new QLabel(QStringLiteral("Tool:")));
    win.construction_tool_filter_combo = new QComboBox;
    win.construction_tool_filter_combo->setMinimumWidth(130);
    win.construction_tool_filter_combo->setToolTip(
        QStringLiteral("Show takeoff rows made with the selected tool."));
    // The entries are added before wire() connects this combo. The first one moves the current
    // index from -1 to 0, and with the slot already connected that would start a refresh while the
    // tab is half built. Each tool entry shows its name as given but carries it in lower case as
    // data, so a comparison with that data has to use lower case too.
    win.construction_tool_filter_combo->addItem(QStringLiteral("All tools"), QString());
    for (const QString& tool : TOOL_OPTIONS())
        win.construction_tool_filter_combo->addItem(tool, tool.toLower());
    tool_row->addWidget(win.construction_tool_filter_combo);
    tool_row->addStretch(1);
    layout->addLayout(tool_row);

    win.construction_left_tabs = new QTabWidget;
    // All four captions stay in view: without scroll arrows the bar asks for their whole width.
    win.construction_left_tabs->setUsesScrollButtons(false);
    win.construction_project_item_table = make_list_table();
    win.construction_earthwork_table = make_list_table();
    win.construction_auto_table = make_list_table();
    win.construction_type_table = make_list_table();
    // The captions are more than display text: _update_takeoff_list_count looks for "project",
    // "earth" and "auto" in them to choose what it totals, and treats any other caption as the
    // templates page. Changing a caption can therefore change the count.
    win.construction_left_tabs->addTab(win.construction_project_item_table, QStringLiteral("Project items"));
    win.construction_left_tabs->addTab(win.construction_earthwork_table, QStringLiteral("Earthworks"));
    win.construction_left_tabs->addTab(win.construction_auto_table, QStringLiteral("Auto"));
    win.construction_left_tabs->addTab(win.construction_type_table, QStringLiteral("Templates"));
    layout->addWidget(win.construction_left_tabs, 1);

    // The operation names given to the buttons here and below appear again in pending_controls().
    // When a button is added, renamed or removed, its row in that table has to follow.
    add_wrapped_row(
        layout,
        {row_label(QStringLiteral("Selection:")),
         pending_button(
             QStringLiteral("Add sublayers from template"), "construction_add_sublayers_from_template",
             QStringLiteral("Add or replace sublayers on the selected project item, earthwork or template.")),
         pending_button(
             QStringLiteral("Save selected as template"), "construction_save_selected_as_type",
             QStringLiteral("Save the selected project item or earthwork setup as a reusable template.")),
         pending_button(QStringLiteral("Delete"), "construction_delete_selected",
                        QStringLiteral("Delete the selected project item, earthwork or template"))});
    add_wrapped_row(
        layout, {row_label(QStringLiteral("Template:")),
                 pending_button(
                     QStringLiteral("Apply template to item"), "construction_apply_to_selected_item",
                     QStringLiteral("Apply the selected template to the currently selected project item or "
                                    "earthwork.")),
                 pending_button(QStringLiteral("Create item from template"),
                                "construction_create_project_item_from_template"),
                 pending_button(
                     QStringLiteral("Move to project items"), "construction_move_auto_to_project_item",
                     QStringLiteral("Move the selected auto-generated construction into Project items after "
                                    "review.")),
                 pending_button(QStringLiteral("New blank template"), "construction_add_template"),
                 pending_button(
                     QStringLiteral("Import auto from PDF"), "start_auto_construction_import_from_pdf",
                     QStringLiteral("Select a construction table area on the PDF and create auto-generated "
                                    "construction templates."))});
    // Unlike its neighbours in this row, this button is no pending control: it is kept on the
    // window so that wire() can connect it to construction_save.
    win.construction_btn_save_library = new QPushButton(QStringLiteral("Save library"));
    add_wrapped_row(layout, {row_label(QStringLiteral("Library:")), win.construction_btn_save_library,
                             pending_button(QStringLiteral("Reload library"), "construction_reload"),
                             pending_button(QStringLiteral("Import templates"), "construction_import"),
                             pending_button(QStringLiteral("Export templates"), "construction_export")});
    return box;
}

QWidget* build_sublayer_list_panel(KelvoranQt& win)
{
    auto* panel = new QWidget;
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);

    layout->addWidget(build_takeoff_builder(win));

    auto* table = new QTableWidget(0, static_cast<int>(SUB_COLUMNS().size()));
    win.construction_sublayer_table = table;
    table->setHorizontalHeaderLabels(SUB_COLUMNS());
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->verticalHeader()->setDefaultSectionSize(24);
    table->horizontalHeader()->setStretchLastSection(false);
    // Every column can be dragged and starts from its default width. These widths hold until
    // _restore_construction_layout sets its own, so they must be applied before setup calls it.
    for (int column = 0; column < table->columnCount(); ++column) {
        table->horizontalHeader()->setSectionResizeMode(column, QHeaderView::Interactive);
        table->setColumnWidth(column, construction_sublayer_default_width(column));
    }
    // Hidden rather than left out, so the SUB_COL_ indices stay valid and the loops that save and
    // restore widths still run over the same number of columns.
    table->setColumnHidden(SUB_COL_FORMULA, true);
    table->setColumnHidden(SUB_COL_PACKAGE, true);
    layout->addWidget(table, 1);

    add_wrapped_row(layout,
                    {pending_button(QStringLiteral("Add"), "construction_add_sublayer",
                                    QStringLiteral("Add or copy sublayers")),
                     pending_button(QStringLiteral("Pricebook"), "construction_add_sublayer_from_pricebook",
                                    QStringLiteral("Add a pricebook row as a sublayer or save the selected "
                                                   "sublayer to Unit Prices")),
                     pending_button(QStringLiteral("Duplicate"), "construction_duplicate_sublayers"),
                     pending_button(QStringLiteral("Delete"), "construction_delete_sublayers",
                                    QStringLiteral("Delete sublayer")),
                     pending_button(QStringLiteral("Move"), "construction_move_sublayers",
                                    QStringLiteral("Move selected sublayers up or down")),
                     pending_button(QStringLiteral("Group"), "construction_join_sublayers",
                                    QStringLiteral("Group for budget")),
                     pending_button(QStringLiteral("Ungroup"), "construction_explode_sublayers")});
    return panel;
}

// Expects every widget it names to exist already, since it uses the pointers without a null check.
// Setup calls it once after all panels are built; a second call on the same widgets would connect
// each slot twice and run each handler twice per signal.
void wire(KelvoranQt& win)
{
    const std::pair<QComboBox*, int> levels[] = {{win.construction_category_combo, 0},
                                                 {win.construction_group_combo, 1},
                                                 {win.construction_family_combo, 2},
                                                 {win.construction_code_combo, 3}};
    // The level is captured by value, so each slot keeps its own number after the local array is
    // gone. A change in the family combo, for example, calls _on_filter_changed with 2.
    for (const auto& [combo, level] : levels) {
        QObject::connect(
            combo, &QComboBox::currentIndexChanged, &win,
            guarded(win, "_on_filter_changed", [&win, level] { _on_filter_changed(win, level); }));
    }
    QObject::connect(
        win.construction_user_group_filter, &QComboBox::currentIndexChanged, &win,
        guarded(win, "_on_user_group_filter_changed", [&win] { _on_user_group_filter_changed(win); }));
    QObject::connect(
        win.construction_list_search, &QLineEdit::textChanged, &win,
        guarded(win, "_on_construction_search_changed", [&win] { _on_construction_search_changed(win); }));
    QObject::connect(win.construction_tool_filter_combo, &QComboBox::currentIndexChanged, &win,
                     guarded(win, "refresh_construction_tab", [&win] { refresh_construction_tab(win); }));
    QObject::connect(win.construction_project_item_combo, &QComboBox::currentIndexChanged, &win,
                     guarded(win, "construction_on_project_item_selected",
                             [&win] { construction_on_project_item_selected(win); }));
    QObject::connect(win.construction_left_tabs, &QTabWidget::currentChanged, &win,
                     guarded(win, "construction_on_left_tab_changed",
                             [&win](int index) { construction_on_left_tab_changed(win, index); }));
    QObject::connect(win.construction_project_item_table, &QTableWidget::itemSelectionChanged, &win,
                     guarded(win, "construction_on_project_item_table_selected",
                             [&win] { construction_on_project_item_table_selected(win); }));
    QObject::connect(win.construction_earthwork_table, &QTableWidget::itemSelectionChanged, &win,
                     guarded(win, "construction_on_earthwork_table_selected",
                             [&win] { construction_on_earthwork_table_selected(win); }));
    for (QTableWidget* table : {win.construction_type_table, win.construction_auto_table}) {
        QObject::connect(
            table, &QTableWidget::itemSelectionChanged, &win,
            guarded(win, "construction_on_type_selected", [&win] { construction_on_type_selected(win); }));
        // The table pointer is captured by value because the loop variable ends with each pass.
        // The erase comes before the handler, so that a refresh started from inside the handler
        // already finds the entry gone.
        QObject::connect(table, &QTableWidget::itemChanged, &win,
                         guarded(win, "construction_on_type_changed", [&win, table] {
                             // An edited cell may show what the library does not hold: the next
                             // refresh fills the list again.
                             win._construction->listed_rows.erase(table);
                             construction_on_type_changed(win);
                         }));
    }
    QObject::connect(
        win.construction_sublayer_table, &QTableWidget::itemChanged, &win,
        guarded(win, "construction_on_sublayer_changed", [&win] { construction_on_sublayer_changed(win); }));
    QObject::connect(win.construction_sublayer_table, &QTableWidget::itemSelectionChanged, &win,
                     guarded(win, "construction_on_sublayer_selected",
                             [&win] { construction_on_sublayer_selected(win); }));
    // The header sends this for each step of a drag and also when code sets a width. That is why
    // the slot goes through the throttled _save_construction_layout and not straight to the write,
    // and why restoring needs its flag.
    QObject::connect(win.construction_sublayer_table->horizontalHeader(), &QHeaderView::sectionResized, &win,
                     guarded(win, "_save_construction_layout", [&win] { _save_construction_layout(win); }));
    for (QSplitter* splitter : {win.construction_main_splitter, win.construction_sub_editor_splitter}) {
        QObject::connect(
            splitter, &QSplitter::splitterMoved, &win,
            guarded(win, "_save_construction_layout", [&win] { _save_construction_layout(win); }));
    }
    QObject::connect(win.construction_btn_refresh_items, &QPushButton::clicked, &win,
                     guarded(win, "refresh_construction_tab", [&win] { refresh_construction_tab(win); }));
    QObject::connect(win.construction_btn_edit_project_item, &QPushButton::clicked, &win,
                     guarded(win, "construction_edit_selected_project_item",
                             [&win] { construction_edit_selected_project_item(win); }));
    QObject::connect(win.construction_btn_save_library, &QPushButton::clicked, &win,
                     guarded(win, "construction_save", [&win] { construction_save(win); }));
    wire_takeoff_builder(win);
    wire_detail_editor(win);
}

} // namespace

// Returns a button without a parent; the layout it is added to gives it one, and until then the
// caller owns it. The operation name is stored as a property so that the button can be recognised
// by something steadier than its caption. mark_not_available runs last, after the tooltip is set,
// so whatever it changes on the button stands.
QPushButton* pending_button(const QString& text, const char* operation, const QString& tooltip)
{
    auto* button = new QPushButton(text);
    if (!tooltip.isEmpty())
        button->setToolTip(tooltip);
    button->setProperty(panels::PENDING_OPERATION_PROPERTY, QString::fromLatin1(operation));
    mark_not_available(button, QString::fromLatin1(operation));
    return button;
}

// The table is built on the first call and lives until the program ends, so callers may keep the
// reference. The operation name is no unique key: the three trench and road rows of the builder
// share construction_apply_cross_section_template. The caption with its section prefix tells rows
// apart, as in "Selection: Delete" and "Sublayers: Delete".
const std::vector<panels::PendingControl>& pending_controls()
{
    static const std::vector<panels::PendingControl> rows{
        {"Selection: Add sublayers from template", "construction_add_sublayers_from_template",
         "construction tab", true},
        {"Selection: Save selected as template", "construction_save_selected_as_type", "construction tab",
         true},
        {"Selection: Delete", "construction_delete_selected", "construction tab", true},
        {"Template: Apply template to item", "construction_apply_to_selected_item", "construction tab", true},
        {"Template: Create item from template", "construction_create_project_item_from_template",
         "construction tab", true},
        {"Template: Move to project items", "construction_move_auto_to_project_item", "construction tab",
         true},
        {"Template: New blank template", "construction_add_template", "construction tab", true},
        {"Template: Import auto from PDF", "start_auto_construction_import_from_pdf", "take-off items", true},
        {"Library: Reload library", "construction_reload", "construction tab", true},
        {"Library: Import templates", "construction_import", "construction tab", true},
        {"Library: Export templates", "construction_export", "construction tab", true},
        {"Builder: Use for measuring", "construction_use_for_measuring", "construction tab", true},
        {"Builder: Pipe trench", "construction_apply_cross_section_template", "construction tab", true},
        {"Builder: Cable trench", "construction_apply_cross_section_template", "construction tab", true},
        {"Builder: Road build-up", "construction_apply_cross_section_template", "construction tab", true},
        {"Sublayers: Add", "construction_add_sublayer", "construction tab", true},
        {"Sublayers: Pricebook", "construction_add_sublayer_from_pricebook", "construction tab", true},
        {"Sublayers: Duplicate", "construction_duplicate_sublayers", "construction tab", true},
        {"Sublayers: Delete", "construction_delete_sublayers", "construction tab", true},
        {"Sublayers: Move", "construction_move_sublayers", "construction tab", true},
        {"Sublayers: Group", "construction_join_sublayers", "construction tab", true},
        {"Sublayers: Ungroup", "construction_explode_sublayers", "construction tab", true},
        {"Formula builder: Help", "show_formula_builder_help", "construction tab", true},
    };
    return rows;
}

void setup_construction_tab(KelvoranQt& win, QVBoxLayout* layout)
{
    ConstructionTabState& state = *win._construction;
    // Replaces the whole state in one step, so no cache, flag or timer pointer from before
    // survives. It has to come before the builders and the restore, and the layout path must be
    // set right after it, because both restoring and saving read the path from the state.
    state = ConstructionTabState{};
    state.layout_path = ui_layout_file();
    // The tab is no narrower than its panels need: below that its scroll area scrolls, where a
    // squeezed panel would cut its captions ("Layer nar", "Footpri").
    layout->setSizeConstraint(QLayout::SetMinimumSize);

    layout->addWidget(build_filters(win));
    win.construction_main_splitter = new QSplitter(Qt::Horizontal);
    win.construction_main_splitter->setChildrenCollapsible(false);
    win.construction_main_splitter->addWidget(build_lists(win));
    auto* sublayers = new QGroupBox(QStringLiteral("Sublayers"));
    // No fixed minimum: the editor's own rows decide how narrow the box may get, so that the
    // splitter never squeezes their captions.
    auto* sublayers_layout = new QVBoxLayout(sublayers);
    // The sublayer list over its detail: side by side, the two with the lists beside them were wider
    // than the screens the program is used on, and their last buttons needed a sideways scroll.
    win.construction_sub_editor_splitter = new QSplitter(Qt::Vertical);
    // Neither half can be dragged shut, so the sublayer table and its detail both stay reachable.
    win.construction_sub_editor_splitter->setChildrenCollapsible(false);
    win.construction_sub_editor_splitter->addWidget(build_sublayer_list_panel(win));
    win.construction_sub_editor_splitter->addWidget(build_detail_panel(win));
    win.construction_sub_editor_splitter->setStretchFactor(0, 3);
    win.construction_sub_editor_splitter->setStretchFactor(1, 3);
    // Equal stretch factors and equal sizes start the table and the detail at half the height
    // each. The same pair is passed to _fit_splitter_sizes when the layout is restored, so the two
    // places should change together.
    win.construction_sub_editor_splitter->setSizes({520, 520});
    sublayers_layout->addWidget(win.construction_sub_editor_splitter, 1);
    win.construction_main_splitter->addWidget(sublayers);
    win.construction_main_splitter->setStretchFactor(0, 2);
    win.construction_main_splitter->setStretchFactor(1, 3);
    // QSplitter treats these as proportions when the real width differs. They add up to 1120, so a
    // splitter 560 wide starts at roughly 180 and 380, as far as the minimum widths of the panels
    // allow. _restore_construction_layout passes the same pair on.
    win.construction_main_splitter->setSizes({360, 760});
    layout->addWidget(win.construction_main_splitter, 1);

    // The window is the parent and so owns the timer. Single shot matters: the timer runs on only
    // when a handler starts it again, and a timer that is not active is the sign that the next
    // change may be written at once.
    state.layout_write_timer = new QTimer(&win);
    state.layout_write_timer->setSingleShot(true);
    state.layout_write_timer->setInterval(LAYOUT_WRITE_INTERVAL_MS);
    QObject::connect(state.layout_write_timer, &QTimer::timeout, &win,
                     guarded(win, "_save_construction_layout", [&win] {
                         // Nothing changed during the last interval, so the timer is left stopped
                         // and the next change is written without delay.
                         if (!win._construction->layout_write_pending)
                             return;
                         save_construction_layout_now(win);
                         // The next write of the same drag waits its interval again.
                         win._construction->layout_write_timer->start();
                     }));

    // The first restore runs before wire(), so the width changes it causes reach no save slot.
    _restore_construction_layout(win);
    // Widths read during setup may still be those of widgets that have not been laid out, and the
    // splitter sizes are fitted to such widths. The zero timer repeats the restore once control is
    // back in the event loop. By then the signals are connected, and the restoring flag keeps this
    // pass from writing the file.
    QTimer::singleShot(
        0, &win, guarded(win, "_restore_construction_layout", [&win] { _restore_construction_layout(win); }));
    wire(win);
    // Comes last because it needs the finished widgets. The slots are connected by now, so signals
    // raised while the lists fill reach them unless they are blocked.
    refresh_construction_tab(win);
}

// ---- List tables ----------------------------------------------------------------------------------

int _insert_takeoff_group_row(QTableWidget* table, const QString& tool)
{
    // Appends the heading at the end: with 5 rows present the new one gets index 5, which is also
    // the return value. Rows that belong under the heading have to be added after this call.
    const int row = table->rowCount();
    table->insertRow(row);
    auto* cell = new QTableWidgetItem(_takeoff_group_label(tool));
    // This mark is what _is_takeoff_group_row tests, so the text must be the same in both places.
    // Without it the heading would be counted as an item.
    cell->setData(TAKEOFF_ROW_KIND_ROLE, QStringLiteral("group"));
    // Enabled but neither selectable nor editable, so the user cannot pick a heading as if it were
    // an item.
    cell->setFlags(Qt::ItemIsEnabled);
    QFont font = cell->font();
    font.setBold(true);
    cell->setFont(font);
    cell->setForeground(QColor(QStringLiteral("#ffffff")));
    cell->setBackground(QColor(_takeoff_group_color(tool)));
    // The table takes ownership of the cell here. All its data is set beforehand, because a change
    // to a cell already in the table raises itemChanged, which wire() connects for the template
    // and auto lists.
    table->setItem(row, 0, cell);
    if (table->columnCount() > 1)
        table->setSpan(row, 0, 1, table->columnCount());
    return row;
}

// Looks only at the cell in column 0, the one that carries the mark. A null table, a row out of
// range or an empty first cell counts as no heading.
bool _is_takeoff_group_row(const QTableWidget* table, int row)
{
    if (table == nullptr || row < 0 || row >= table->rowCount())
        return false;
    const QTableWidgetItem* cell = table->item(row, 0);
    return cell != nullptr && cell->data(TAKEOFF_ROW_KIND_ROLE).toString() == QLatin1String("group");
}

// Translates a row on screen into the index stored in its first cell. With a heading in row 0 and
// items holding 4 and 1 below it, row 1 gives 4, row 2 gives 1 and row 0 gives -1. The result is
// -1 as well for a null table, a row out of range, a missing cell or data that is no number, so
// callers must test for it before indexing.
int _table_source_row(const QTableWidget* table, int visible_row)
{
    if (table == nullptr || visible_row < 0 || visible_row >= table->rowCount() ||
        _is_takeoff_group_row(table, visible_row))
        return -1;
    const QTableWidgetItem* cell = table->item(visible_row, 0);
    if (cell == nullptr)
        return -1;
    bool ok = false;
    // The ok flag is needed because a failed conversion also returns 0, which would pass for the
    // first source row.
    const int source = cell->data(TAKEOFF_ROW_SOURCE_ROLE).toInt(&ok);
    return ok ? source : -1;
}

// Searches from the top and selects the first row that holds the index. Negative values are
// refused at the start, since _table_source_row returns -1 for headings and a search for -1 would
// match one. When nothing matches, the present selection is left alone. A selection that does
// change raises itemSelectionChanged and so runs the slot connected to that table.
bool _select_table_source_row(QTableWidget* table, int source_row)
{
    if (table == nullptr || source_row < 0)
        return false;
    for (int row = 0; row < table->rowCount(); ++row) {
        if (_table_source_row(table, row) == source_row) {
            table->selectRow(row);
            return true;
        }
    }
    return false;
}

// The table must exist and already have its columns, because widths and resize modes are set per
// column. A stretch column outside the table, such as -1, leaves every column at a fixed width
// that the user can drag.
void _configure_takeoff_list_table(QTableWidget* table, int stretch_col, const std::map<int, int>& widths)
{
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setAlternatingRowColors(true);
    // The window's dark style gives rows no alternate colour of its own; the light default would
    // hide the white text of every second row.
    table->setStyleSheet(QStringLiteral("QTableView { alternate-background-color: #262c33; }"));
    table->setShowGrid(false);
    table->verticalHeader()->setVisible(false);
    table->verticalHeader()->setDefaultSectionSize(24);
    QHeaderView* header = table->horizontalHeader();
    header->setStretchLastSection(false);
    for (int column = 0; column < table->columnCount(); ++column) {
        header->setSectionResizeMode(column, QHeaderView::Interactive);
        const auto width = widths.find(column);
        table->setColumnWidth(column, width != widths.end() ? width->second : 90);
    }
    // Has to follow the loop, which sets each column to Interactive and would undo the stretch.
    if (stretch_col >= 0 && stretch_col < table->columnCount())
        header->setSectionResizeMode(stretch_col, QHeaderView::Stretch);
}

// Writes "shown/total" for the current tab: shown is the number of item rows in its table, total
// the number the project data holds before any filter. It returns without effect while the widgets
// do not exist.
void _update_takeoff_list_count(KelvoranQt& win)
{
    if (win.construction_left_tabs == nullptr || win.construction_list_count == nullptr)
        return;
    const int index = win.construction_left_tabs->currentIndex();
    const auto* table = qobject_cast<const QTableWidget*>(win.construction_left_tabs->widget(index));
    int shown = 0;
    if (table != nullptr) {
        // Headings are skipped: a table of 7 rows with 2 headings shows 5.
        for (int row = 0; row < table->rowCount(); ++row)
            shown += _is_takeoff_group_row(table, row) ? 0 : 1;
    }
    const QString title = win.construction_left_tabs->tabText(index).toLower();
    qsizetype total = 0;
    if (title.contains(QLatin1String("project"))) {
        total = static_cast<qsizetype>(win.takeoff_section().items.size());
    } else if (title.contains(QLatin1String("earth"))) {
        // The two level kinds are left out of the total. Of 6 earthworks with one planned_level
        // and one existing_level among them, 4 are counted.
        for (const EarthworkMeasurement& earthwork : win.takeoff_section().earthworks)
            total += earthwork.kind != QLatin1String("planned_level") &&
                     earthwork.kind != QLatin1String("existing_level");
    } else {
        const bool auto_page = title.contains(QLatin1String("auto"));
        for (const Json& row : win.price_section().construction_types)
            total += _is_auto_generated_type(row) == auto_page ? 1 : 0;
    }
    win.construction_list_count->setText(QString::number(shown) + QLatin1Char('/') + QString::number(total));
}

// ---- Layout file ----------------------------------------------------------------------------------

std::vector<SavedCalcMethod> saved_calc_methods(KelvoranQt& win)
{
    // The cached list wins over the file. The fallback below does not fill the cache, so each call
    // without one goes to the layout path again.
    if (win._construction->_construction_saved_calc_methods_cache)
        return *win._construction->_construction_saved_calc_methods_cache;
    return _saved_calc_methods(win._construction->layout_path);
}

// Applies the stored widths and splitter sizes, and may run more than once, as setup does. A part
// whose widget is missing is skipped, and a splitter entry that is not an array of exactly two
// values leaves the present sizes as they are.
void _restore_construction_layout(KelvoranQt& win)
{
    ConstructionTabState& state = *win._construction;
    const Json section = construction_layout_section(_load_ui_layout(state.layout_path));
    // Set only after the file has been read, so a failure in reading cannot leave it on. While it
    // is set, _save_construction_layout returns at once; otherwise each setColumnWidth below could
    // write a half-restored layout back to the file.
    state._construction_restoring_layout = true;
    try {
        if (QTableWidget* table = win.construction_sublayer_table) {
            const std::vector<int> widths = restored_sublayer_column_widths(section, table->columnCount());
            // The widths are indexed without a bounds check, so restored_sublayer_column_widths
            // has to return at least one entry per column; it gets the column count for that
            // purpose.
            for (int column = 0; column < table->columnCount(); ++column)
                table->setColumnWidth(column, widths[static_cast<std::size_t>(column)]);
        }
        const Json& main_sizes = member(section, "main_splitter_sizes");
        if (win.construction_main_splitter && main_sizes.is_array() && main_sizes.size() == 2) {
            // The visible width of the scroll area is preferred to the splitter's own, because the
            // tab keeps a minimum size and can be wider than what is on screen.
            int available = win.construction_main_splitter->width();
            if (win.tab_constructions_scroll && win.tab_constructions_scroll->viewport())
                available = win.tab_constructions_scroll->viewport()->width();
            const std::vector<int> sizes = _fit_splitter_sizes(main_sizes, available, {220, 260}, {360, 760});
            win.construction_main_splitter->setSizes(QList<int>(sizes.begin(), sizes.end()));
        }
        const Json& editor_sizes = member(section, "sub_editor_splitter_sizes");
        if (win.construction_sub_editor_splitter && editor_sizes.is_array() && editor_sizes.size() == 2) {
            const std::vector<int> sizes = _fit_splitter_sizes(
                editor_sizes, win.construction_sub_editor_splitter->width(), {220, 240}, {520, 520});
            win.construction_sub_editor_splitter->setSizes(QList<int>(sizes.begin(), sizes.end()));
        }
    } catch (...) {
        // Cleared before the exception goes on. Left set, the flag would stop every later save of
        // the layout.
        state._construction_restoring_layout = false;
        throw;
    }
    state._construction_restoring_layout = false;
}

// Writes the current sizes at once, whatever the timer is doing. It reads them from the widgets
// and not from the signals, so one write covers all changes made up to now, which is why the
// pending mark can be cleared first. A widget that does not exist leaves its part of the sizes
// unset.
void save_construction_layout_now(KelvoranQt& win)
{
    ConstructionTabState& state = *win._construction;
    state.layout_write_pending = false;
    ConstructionLayoutSizes sizes;
    if (QTableWidget* table = win.construction_sublayer_table) {
        std::vector<int> widths;
        // Widths are stored by column index, the same order in which the restore applies them.
        for (int column = 0; column < table->columnCount(); ++column)
            widths.push_back(table->columnWidth(column));
        sizes.sublayer_column_widths = std::move(widths);
    }
    if (win.construction_main_splitter) {
        const QList<int> list = win.construction_main_splitter->sizes();
        sizes.main_splitter_sizes = std::vector<int>(list.begin(), list.end());
    }
    if (win.construction_sub_editor_splitter) {
        const QList<int> list = win.construction_sub_editor_splitter->sizes();
        sizes.sub_editor_splitter_sizes = std::vector<int>(list.begin(), list.end());
    }
    write_construction_layout_sizes(state.layout_path, sizes);
}

// Writes the first change at once and gathers the following ones until the interval ends. With an
// interval T and changes at 0, 0.3T and 0.6T, the file is written at 0; the next two only set the
// pending mark, and the timeout at T writes the sizes of that moment and starts the timer again.
// If nothing more happens, the timeout at 2T finds no mark and the timer rests.
void _save_construction_layout(KelvoranQt& win)
{
    ConstructionTabState& state = *win._construction;
    if (state._construction_restoring_layout)
        return;
    // Without a timer there is nothing that could write a pending change later, so it is written
    // directly.
    if (state.layout_write_timer == nullptr) {
        save_construction_layout_now(win);
        return;
    }
    if (state.layout_write_timer->isActive()) {
        state.layout_write_pending = true;
        return;
    }
    save_construction_layout_now(win);
    // Started after the write, so the interval counts from its end. Without this start the next
    // change would find the timer idle, and each step of a drag would write the file.
    state.layout_write_timer->start();
}

} // namespace kelvoran::ui::construction_controller
