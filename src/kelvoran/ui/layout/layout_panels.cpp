/*
 * Builds the measuring workspace with its side panels and two plan views, the main tabs and the
 * status bar, and runs the steps that follow a tab switch. Widgets are stored in PanelWidgets as
 * they are made, while LayoutLinks brings in the pages, flags and callbacks of the rest of the
 * window. Controls still waiting for their operation carry its name as a property set by
 * mark_pending. Both plan views show one scene, and w.view points at the one in use; a workspace
 * switch copies zoom and position across before moving that pointer. build() connects the tab
 * signals after the tabs are filled.
 */
#include "kelvoran/ui/layout/layout_panels.h"

#include "kelvoran/base/config.h"
#include "kelvoran/base/logging_utils.h"
#include "kelvoran/project/session_section.h"
#include "kelvoran/ui/budget/budget_build_worker.h"
#include "kelvoran/ui/construction/construction_controller.h"
#include "kelvoran/ui/measuring/measurement_paint_layer.h"
#include "kelvoran/ui/pdf/graphics.h"
#include "kelvoran/ui/pdf/tile_renderer.h"
#include "kelvoran/ui/widgets/column_widths.h"
#include "kelvoran/ui/widgets/display_text_views.h"
#include "kelvoran/ui/widgets/not_available.h"
#include "kelvoran/ui/widgets/widgets.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvoran::ui::panels {

namespace {

// Controls and signals whose operations belong to later subsystems (see PendingControl). The owning
// module connects its rows when it lands, enables the controls and deletes the rows.
const std::vector<PendingControl>& pending_rows()
{
    // The builders below do not read this table; they pass the same operation names again as
    // literals, so a change to a control has to be made in both places. An operation stands here
    // once per control that offers it: _create_item_group("measurements") is listed for the
    // Organize menu and again for btn_item_new_group. Rows with true are buttons and menu entries
    // that mark_pending has marked; rows with false are signals and tab-switch steps, which have
    // no control of their own to mark. The vector is built on the first call and lives until the
    // program ends.
    static const std::vector<PendingControl> rows = {
        // Used Items panel.
        {"btn_edit", "edit_selected_item", "take-off items", true},
        {"btn_delete_item", "action_delete_selected_item", "take-off items", true},
        {"btn_item_tool", "action_open_selected_item_tool", "take-off items", true},
        {"Add menu: Add sublayers", "action_add_item_subcomponents", "take-off items", true},
        {"Add menu: Add sublayers from template", "action_add_sublayers_from_takeoff_template",
         "take-off items", true},
        {"Add menu: New item from template", "action_select_measurement_template_for_measuring",
         "take-off items", true},
        {"Add menu: Apply template to selected item", "action_apply_template_to_selected_item",
         "take-off items", true},
        {"Organize menu: Move all measurements to item", "action_move_selected_item_measurements_to_item",
         "measuring", true},
        {"Organize menu: Remove items without measurements", "action_delete_empty_used_items", "measuring",
         true},
        {"Organize menu: New group", "_create_item_group(\"measurements\")", "take-off items", true},
        {"Organize menu: Ungroup", "_ungroup_selected_items(\"measurements\")", "take-off items", true},
        {"btn_item_new_group", "_create_item_group(\"measurements\")", "take-off items", true},
        {"btn_item_ungroup", "_ungroup_selected_items(\"measurements\")", "take-off items", true},
        {"Linked items menu: Footprint debug", "action_show_footprint_debug", "quantity engine", true},
        {"View menu: Highlight selected item", "toggle_selected_item_highlight", "take-off items", true},
        {"View menu: Isolate selected item", "toggle_selected_item_isolate", "take-off items", true},
        {"View menu: Hide selected item(s)", "_hide_selected_items", "take-off items", true},
        {"View menu: Show selected item(s)", "_unhide_selected_items", "take-off items", true},
        {"View menu: Hide all items", "_hide_all_items", "take-off items", true},
        {"View menu: Show all items", "_unhide_all_items", "take-off items", true},
        {"View menu: Check finish overlaps", "action_check_finish_layer_overlaps", "finish layers", true},
        {"View menu: Clear highlight/isolate", "clear_item_focus_modes", "take-off items", true},
        {"View > Linked: Footprint debug", "action_show_footprint_debug", "quantity engine", true,
         "footprint_debug"},

        // Sub-layer panel.
        {"page_table: context menu", "_on_page_sublayer_context_menu", "take-off items", false},
        {"page_table: cell clicked", "_on_sublayer_cell_clicked_single", "take-off items", false},
        {"_sublayer_edit_timer: timeout", "_start_sublayer_code_edit", "take-off items", false},
        {"page_table: item changed", "_on_last_sublayer_changed", "take-off items", false},
        {"page_table: model rows moved", "_on_sublayer_rows_moved", "take-off items", false},
        {"btn_add_sublayer", "_add_last_sublayer_row", "take-off items", true},
        {"btn_del_sublayer", "_delete_last_sublayer_rows", "take-off items", true},
        {"btn_edit_sublayer", "_edit_selected_sublayer", "take-off items", true},
        {"btn_template menu: Save selected item as template", "_action_save_sublayer_template",
         "take-off items", true},
        {"btn_template menu: Add sublayers from template", "action_add_sublayers_from_takeoff_template",
         "take-off items", true},
        {"btn_sub_more menu: Add from pricebook", "action_add_sublayer_from_pricebook", "take-off items",
         true},
        {"btn_sub_more > Join/Explode: Join sublayers", "_join_last_sublayers", "take-off items", true},
        {"btn_sub_more > Join/Explode: Separate sublayers", "_explode_joined_sublayers", "take-off items",
         true},
        {"btn_sub_more > Sublayer templates: Save selected item as template",
         "_action_save_sublayer_template", "take-off items", true},
        {"btn_sub_more > Sublayer templates: Add sublayers from template",
         "action_add_sublayers_from_takeoff_template", "take-off items", true},
        {"btn_sub_move menu: Move row up", "_move_sublayer_up", "take-off items", true},
        {"btn_sub_move menu: Move row down", "_move_sublayer_down", "take-off items", true},

        // Earthworks panel.
        {"btn_earth_slope_sides", "start_earthwork_slope_side_selection", "earthworks", true},
        {"Height marks: Existing level", "start_earthwork_tool(\"existing_level\")", "earthworks", true},
        {"Height marks: Planned level", "start_earthwork_tool(\"planned_level\")", "earthworks", true},
        {"Earthwork items: Stripping", "prepare_earthwork_tool(\"stripping\")", "earthworks", true},
        {"Earthwork items: Excavation", "prepare_earthwork_tool(\"excavation\")", "earthworks", true},
        {"Earthwork items: Fill", "prepare_earthwork_tool(\"fill\")", "earthworks", true},
        {"Earthwork items: Road/Area", "prepare_earthwork_tool(\"road\")", "earthworks", true},
        {"Earthwork items: Pipe/Cable", "prepare_earthwork_tool(\"pipe\")", "earthworks", true},
        {"Earthworks row: Refresh earthworks", "refresh_earthwork_net_volumes", "earthworks", true},
        {"Earthworks row: Edit item", "edit_selected_earthwork_item", "earthworks", true},
        {"Earthworks row: Set code", "pick_selected_earthwork_code", "earthworks", true},
        {"Earthworks row: Item tool", "action_open_selected_earthwork_tool", "earthworks", true},
        {"Earthworks row: Delete selected", "delete_selected_earthworks", "earthworks", true},
        {"Earthworks row: New from template", "action_select_earthwork_template_for_measuring", "earthworks",
         true},
        {"Earthworks Organize menu: New group", "_create_item_group(\"earthworks\")", "take-off items", true},
        {"Earthworks Organize menu: Ungroup", "_ungroup_selected_items(\"earthworks\")", "take-off items",
         true},
        {"Earthworks View menu: Highlight selected item", "toggle_selected_earthwork_highlight", "earthworks",
         true},
        {"Earthworks View menu: Isolate selected item", "toggle_selected_earthwork_isolate", "earthworks",
         true},
        {"Earthworks View menu: Clear highlight/isolate", "clear_earthwork_focus_modes", "earthworks", true},
        {"Earthworks View menu: Hide all earthworks", "_hide_all_earthwork_items", "earthworks", true},
        {"Earthworks View menu: Show all earthworks", "_unhide_all_earthwork_items", "earthworks", true},
        {"Earthworks View menu: Show height marks", "toggle_earthwork_level_marks", "earthworks", true},
        {"Earthworks More menu: Highlight selected item", "toggle_selected_earthwork_highlight", "earthworks",
         true},
        {"Earthworks More menu: Isolate selected item", "toggle_selected_earthwork_isolate", "earthworks",
         true},
        {"Earthworks More menu: Clear highlight/isolate", "clear_earthwork_focus_modes", "earthworks", true},
        {"Earthworks More menu: Show all earthworks", "_unhide_all_earthwork_items", "earthworks", true},
        {"Earthworks More menu: Refresh net volumes", "refresh_earthwork_net_volumes", "earthworks", true},
        {"earth_items_list: item clicked", "_on_earthwork_item_clicked", "earthworks", false},
        {"earth_items_list: current item changed",
         "_on_earthwork_item_row_changed(_earthwork_index_from_list_item(item))", "earthworks", false},
        {"earth_items_list: rows moved (after a zero-delay timer)", "_sync_earthwork_item_groups_from_tree",
         "take-off items", false},
        {"earth_table: selection changed", "_on_earthwork_selected", "earthworks", false},
        {"earth_table: double click in column 0", "pick_selected_earthwork_code", "earthworks", false},

        // Steps of the tab switches.
        {"workspace switch to Earthworks",
         "_rebuild_earthwork_graphics, refresh_earthworks_table, refresh_earthwork_level_ranges",
         "earthworks", false},
        {"workspace switch to Measurements (failures end the step silently)",
         "_clear_earthwork_active_focus, _rebuild_measurement_graphics, _restore_item_opacities",
         "earthworks, measuring", false},
    };
    return rows;
}

// The name is copied into a QString, so the pointer needs to be valid during the call and no
// longer. A control that is neither a widget nor an action gets the property and nothing more.
void mark_pending(QObject* control, const char* operation)
{
    const QString name = QString::fromLatin1(operation);
    control->setProperty(PENDING_OPERATION_PROPERTY, name);
    // QAction does not derive from QWidget, so buttons and menu entries need separate casts to
    // reach the right overload of mark_not_available. The operation name goes along with the
    // control in both cases.
    if (auto* widget = qobject_cast<QWidget*>(control))
        mark_not_available(widget, name);
    else if (auto* action = qobject_cast<QAction*>(control))
        mark_not_available(action, name);
}

// The menu owns the action it creates, so callers may ignore the returned pointer, as the builders
// below do.
QAction* add_pending_action(QMenu* menu, const QString& text, const char* operation)
{
    QAction* action = menu->addAction(text);
    mark_pending(action, operation);
    return action;
}

// The button is returned without a parent. The caller has to put it into a row or give it an
// owner, otherwise nothing deletes it. An empty tooltip argument leaves the tooltip unset.
QPushButton* make_button(const QString& text, const QString& tooltip = QString())
{
    auto* button = new QPushButton(text);
    if (!tooltip.isEmpty())
        button->setToolTip(tooltip);
    return button;
}

// For buttons whose operation is still to be bound. The operation text may include arguments, as
// in start_earthwork_tool("existing_level"); here it is stored as text and not run.
QPushButton* make_pending_button(const QString& text, const char* operation,
                                 const QString& tooltip = QString())
{
    QPushButton* button = make_button(text, tooltip);
    mark_pending(button, operation);
    return button;
}

// The bordered look of the Used Items and sub-layer groups, title set into the frame's top margin.
const QString& panel_group_style()
{
    static const QString style = QStringLiteral(
        "QGroupBox { border: 1px solid #1e1f25; margin-top: 8px; }"
        "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left; left: 6px; "
        "padding: 0px 4px; }");
    return style;
}

// The order of the list is the column order. The labels are read as UTF-8, so a heading may hold
// characters outside ASCII, unlike the operation names, which are read as Latin-1.
QStringList header_labels(std::initializer_list<const char*> labels)
{
    QStringList result;
    for (const char* label : labels)
        result << QString::fromUtf8(label);
    return result;
}

QTableWidget* make_table(std::initializer_list<const char*> headers)
{
    auto* table = new QTableWidget;
    const QStringList labels = header_labels(headers);
    // The columns must exist before the labels are set, because QTableWidget drops labels for
    // columns it does not have. With {"Name", "Cost"} the count becomes 2 and both headings are
    // kept; in the reverse order the table would have no columns to name. The table starts without
    // rows.
    table->setColumnCount(int(labels.size()));
    table->setHorizontalHeaderLabels(labels);
    return table;
}

// Both item trees share this set-up; a tree whose model cannot be reached still works.
void setup_item_tree(QTreeWidget* tree, QMainWindow& window)
{
    tree->setHeaderHidden(true);
    tree->setRootIsDecorated(true);
    tree->setIndentation(16);
    tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // InternalMove together with MoveAction makes a drag rearrange entries within the same tree:
    // nothing is copied, and nothing is accepted from another widget.
    tree->setDragDropMode(QAbstractItemView::InternalMove);
    tree->setDefaultDropAction(Qt::MoveAction);
    tree->setIconSize(QSize(18, 18));
    // Mouse and drag events of a scrolling view arrive at its viewport, so the filter is installed
    // there. On the tree itself the window would not see them.
    tree->viewport()->installEventFilter(&window);
}

// The window is a temporary parent: make_view_centre later moves the view under its own widget
// through the layout. The scene is passed in and not owned, so two views can share it.
PdfGraphicsView* make_plan_view(QGraphicsScene* scene, QMainWindow& window)
{
    auto* plan = new PdfGraphicsView(scene, &window);
    plan->setFrameShape(QFrame::NoFrame);
    plan->setStyleSheet(QStringLiteral("QGraphicsView { border: none; }"));
    plan->setMouseTracking(true);
    // The viewport is the widget that receives the pointer's moves. Without tracking there, moves
    // would be reported only while a button is held down, and the window's filter on the next line
    // would miss plain hovering.
    plan->viewport()->setMouseTracking(true);
    plan->viewport()->installEventFilter(&window);
    return plan;
}

// Every zoom, pan step and scroll of a plan view asks for the page tiles of what it now shows.
void request_tiles_on_view_changes(PdfGraphicsView* plan, QMainWindow& window, const LayoutLinks& links)
{
    // An empty std::function throws when it is called, so without a tile callback nothing is
    // connected and the view simply works without tile requests.
    if (plan == nullptr || !links.schedule_tile_refresh)
        return;
    // The callback is copied because links is a reference to an object that may be gone once
    // building ends, as it is in build_side_panels_and_tabs, where it is a local variable. The
    // connections outlive it and must not refer to it.
    const std::function<void()> request = links.schedule_tile_refresh;
    // The context object bounds the life of the connections: Qt drops them when it is destroyed,
    // so the callback is not run for a workspace that no longer exists. The window stands in when
    // the links name no context.
    QObject* context = links.tile_request_context != nullptr ? links.tile_request_context : &window;
    QObject::connect(plan, &PdfGraphicsView::view_changed, context, request);
    // A diagonal pan changes both scroll bars and therefore calls the request at least twice. The
    // callback has to tolerate such repeats; nothing here merges them. The lambdas discard the new
    // scroll value, since the request takes no argument.
    QObject::connect(plan->horizontalScrollBar(), &QScrollBar::valueChanged, context,
                     [request](int) { request(); });
    QObject::connect(plan->verticalScrollBar(), &QScrollBar::valueChanged, context,
                     [request](int) { request(); });
}

// The bounds are set while the box still has its default of two decimals, which rounds them. The
// ranges used here have whole-number bounds, so nothing is lost; a bound such as 0.125 would need
// setDecimals first. A new box starts at 0, which lies within each range used below.
QDoubleSpinBox* make_level_spin(double minimum, double maximum, int decimals, const QString& suffix)
{
    auto* spin = new QDoubleSpinBox;
    spin->setRange(minimum, maximum);
    spin->setDecimals(decimals);
    spin->setSuffix(suffix);
    return spin;
}

// A horizontal splitter of a side panel and a plan view's centre widget.
QSplitter* make_workspace_splitter(QWidget* side, QWidget* centre, int side_size)
{
    // The index-based calls below need both widgets to be in the splitter already, with the side
    // panel at index 0 and the plan view at index 1.
    auto* splitter = new QSplitter(Qt::Horizontal);
    splitter->addWidget(side);
    splitter->addWidget(centre);
    splitter->setChildrenCollapsible(false);
    splitter->setCollapsible(0, false);
    splitter->setCollapsible(1, false);
    // The sizes act as weights when they do not add up to the real width. For 300 and 1100 in a
    // splitter about 1000 pixels wide, the side's share would be about 214, so the panel's minimum
    // width of 220 decides instead. Both sides then have stretch factor 1, so a wider window can
    // widen the panel as well as the view.
    splitter->setSizes({side_size, 1100});
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 1);
    return splitter;
}

// Adding the view to the layout moves it from the window to the new widget, which owns it from
// then on. The view takes the remaining room inside an 8 pixel margin.
QWidget* make_view_centre(QGraphicsView* plan)
{
    auto* centre = new QWidget;
    auto* layout = new QVBoxLayout(centre);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(plan, 1);
    allow_canvas_to_shrink(plan, centre);
    return centre;
}

// ---- Used Items panel ---------------------------------------------------------------------------

// An entry whose operation is there: named after it, so that its owner finds and binds it.
QAction* add_operation_action(QMenu* menu, const QString& text, const char* operation)
{
    QAction* action = menu->addAction(text);
    // The object name is the lookup key, so renaming it breaks the binding. add_linked_entries
    // runs for two menus, which puts each of these names on two actions under the window; a lookup
    // that stops at the first match would bind one menu and leave the other dead.
    action->setObjectName(QString::fromLatin1(operation));
    return action;
}

// The first three entries are live and are found by name; the footprint entry is a pending one.
// The flag lets one caller include that entry regardless and the other make it depend on a feature
// switch.
void add_linked_entries(QMenu* menu, bool with_footprint_debug)
{
    add_operation_action(menu, QStringLiteral("Linked openings"), "action_show_linked_openings");
    add_operation_action(menu, QStringLiteral("Relink openings"), "action_relink_openings");
    add_operation_action(menu, QStringLiteral("Refresh finish snapshots"),
                         "action_refresh_finish_layer_snapshots");
    if (with_footprint_debug)
        add_pending_action(menu, QStringLiteral("Footprint debug"), "action_show_footprint_debug");
}

// The owner is the parent of the menu and through it of its submenus and actions. The caller still
// has to attach the result with setMenu, since a parent alone does not make a button open it.
QMenu* build_item_view_menu(QWidget* owner, const LayoutLinks& links)
{
    auto* menu = new QMenu(owner);
    add_pending_action(menu, QStringLiteral("Highlight selected item"), "toggle_selected_item_highlight");
    add_pending_action(menu, QStringLiteral("Isolate selected item"), "toggle_selected_item_isolate");
    menu->addSeparator();
    add_pending_action(menu, QStringLiteral("Hide selected item(s)"), "_hide_selected_items");
    add_pending_action(menu, QStringLiteral("Show selected item(s)"), "_unhide_selected_items");
    add_pending_action(menu, QStringLiteral("Hide all items"), "_hide_all_items");
    add_pending_action(menu, QStringLiteral("Show all items"), "_unhide_all_items");
    menu->addSeparator();
    add_pending_action(menu, QStringLiteral("Check finish overlaps"), "action_check_finish_layer_overlaps");
    menu->addSeparator();
    add_pending_action(menu, QStringLiteral("Clear highlight/isolate"), "clear_item_focus_modes");

    // The labels menu's own entries, its shared height-marks action included, so both menus show
    // one "Hide/Show height marks" text and one set of tool label check marks.
    QMenu* labels = menu->addMenu(QStringLiteral("Labels"));
    // window_links sets this callback only when the window already has its level-marks action. The
    // top bar's action must therefore exist before the panels are built, otherwise the Labels
    // submenu stays empty.
    if (links.add_label_menu_entries)
        links.add_label_menu_entries(labels);

    QMenu* linked = menu->addMenu(QStringLiteral("Linked"));
    // feature_enabled is called without a test for emptiness, unlike the label callback above, so
    // the caller must supply it. The second argument is the answer for a feature that is not set:
    // off by default.
    add_linked_entries(linked, links.feature_enabled(QStringLiteral("footprint_debug"), false));
    return menu;
}

// Stores its widgets in w and returns the group for the left panel. Buttons made with
// make_pending_button wait for their operation, while those that open a menu stay usable and leave
// the waiting to the menu's entries. The references button is the one connected here.
QGroupBox* build_used_items_group(QMainWindow& window, PanelWidgets& w, const LayoutLinks& links)
{
    auto* group = new QGroupBox(QStringLiteral("Used Items"));
    group->setStyleSheet(panel_group_style());
    auto* layout = new QVBoxLayout(group);

    w.items_list = new QTreeWidget;
    use_display_text_delegate(w.items_list);
    setup_item_tree(w.items_list, window);
    layout->addWidget(w.items_list, 1);

    w.btn_edit = make_pending_button(QStringLiteral("Edit Selected"), "edit_selected_item");
    w.btn_delete_item = make_pending_button(QStringLiteral("Delete"), "action_delete_selected_item");
    w.btn_item_tool = make_pending_button(QStringLiteral("Item tool"), "action_open_selected_item_tool",
                                          QStringLiteral("Open selected item in Takeoff Types"));
    w.btn_item_add_menu = make_button(
        QStringLiteral("Add"),
        QStringLiteral(
            "Add sublayers, create a new item from a template, or apply a template to the selected item"));
    w.btn_item_organize_menu =
        make_button(QStringLiteral("Organize"), QStringLiteral("Move, group and ungroup used items"));
    w.btn_measure_references =
        make_button(QStringLiteral("References"), QStringLiteral("Open saved reference objects"));
    w.btn_use_reference =
        make_button(QStringLiteral("Use reference"),
                    QStringLiteral("Draw a target area and apply the selected reference object"));
    w.btn_item_new_group =
        make_pending_button(QStringLiteral("New group"), "_create_item_group(\"measurements\")",
                            QStringLiteral("Create a visual group for sorting used items"));
    w.btn_item_ungroup =
        make_pending_button(QStringLiteral("Ungroup"), "_ungroup_selected_items(\"measurements\")",
                            QStringLiteral("Move selected item(s) out of visual groups"));
    w.btn_linked_items = make_button(QStringLiteral("Linked items"));
    w.btn_refresh_finish_snapshots =
        make_button(QString(), QStringLiteral("Refresh finish layer opening snapshots"));
    w.btn_refresh_finish_snapshots->setIcon(window.style()->standardIcon(QStyle::SP_BrowserReload));
    w.btn_refresh_finish_snapshots->setFixedSize(28, 28);
    w.btn_item_view_menu = make_button(QStringLiteral("View"),
                                       QStringLiteral("Control item focus, labels and linked information"));

    // QPushButton::setMenu does not take ownership, so the button is also made the menu's parent.
    // The menus of the other buttons follow the same pattern; without the parent they would
    // outlive their button unnoticed.
    auto* add_menu = new QMenu(w.btn_item_add_menu);
    add_pending_action(add_menu, QStringLiteral("Add sublayers"), "action_add_item_subcomponents");
    add_pending_action(add_menu, QStringLiteral("Add sublayers from template"),
                       "action_add_sublayers_from_takeoff_template");
    add_pending_action(add_menu, QStringLiteral("New item from template"),
                       "action_select_measurement_template_for_measuring");
    add_pending_action(add_menu, QStringLiteral("Apply template to selected item"),
                       "action_apply_template_to_selected_item");
    w.btn_item_add_menu->setMenu(add_menu);

    auto* organize_menu = new QMenu(w.btn_item_organize_menu);
    add_pending_action(organize_menu, QStringLiteral("Move all measurements to item"),
                       "action_move_selected_item_measurements_to_item");
    add_pending_action(organize_menu, QStringLiteral("Remove items without measurements"),
                       "action_delete_empty_used_items");
    organize_menu->addSeparator();
    add_pending_action(organize_menu, QStringLiteral("New group"), "_create_item_group(\"measurements\")");
    add_pending_action(organize_menu, QStringLiteral("Ungroup"), "_ungroup_selected_items(\"measurements\")");
    w.btn_item_organize_menu->setMenu(organize_menu);

    // This menu offers the footprint debug view whatever the flags; the View menu's copy obeys them.
    auto* linked_menu = new QMenu(w.btn_linked_items);
    add_linked_entries(linked_menu, true);
    w.btn_linked_items->setMenu(linked_menu);

    w.btn_item_view_menu->setMenu(build_item_view_menu(w.btn_item_view_menu, links));

    // A pointer to the window's page pointer is kept, not the page itself, so a References page
    // created after this panel is still found at the click. The local copy lets the lambda do
    // without links, which need not outlive building. A null outer pointer counts as no page.
    QWidget* const* references_page = links.references_page;
    // w is captured by reference and must live as long as the window can deliver clicks. That
    // holds for the real window, which is itself the PanelWidgets object.
    QObject::connect(w.btn_measure_references, &QPushButton::clicked, &window, [&w, references_page] {
        show_references_tab(w, references_page ? *references_page : nullptr);
    });

    add_wrapped_row(layout, {w.btn_edit, w.btn_delete_item, w.btn_item_tool, w.btn_item_add_menu,
                             w.btn_item_organize_menu, w.btn_measure_references, w.btn_use_reference,
                             w.btn_linked_items, w.btn_refresh_finish_snapshots, w.btn_item_view_menu});
    // The group buttons in a row of their own below, so the item row keeps its order.
    add_wrapped_row(layout, {w.btn_item_new_group, w.btn_item_ungroup});
    // add_wrapped_row gives every button a Maximum x Fixed policy; the icon button keeps its square.
    w.btn_refresh_finish_snapshots->setFixedSize(28, 28);

    // Highlight and Isolate go into no layout, so the window has to be their parent to delete
    // them. The explicit hide is needed too: a child that was not hidden appears in the window's
    // corner as soon as the window is shown. Being checkable, the two can hold an on or off state
    // even though they are out of sight.
    w.btn_item_highlight = new QPushButton(QStringLiteral("Highlight"), &window);
    w.btn_item_highlight->setCheckable(true);
    w.btn_item_highlight->hide();
    w.btn_item_isolate = new QPushButton(QStringLiteral("Isolate"), &window);
    w.btn_item_isolate->setCheckable(true);
    w.btn_item_isolate->hide();
    return group;
}

// ---- Sub-layer panel and the hidden summary -----------------------------------------------------

QGroupBox* build_sublayer_group(QMainWindow& window, PanelWidgets& w)
{
    auto* group = new QGroupBox(QStringLiteral("Selected item sub-layers"));
    group->setStyleSheet(panel_group_style());
    auto* layout = new QVBoxLayout(group);

    w.page_table = make_table({"Code", "Layer", "Calculation", "Footprint", "Budget group"});
    // With all triggers on, selecting a cell is enough to open its editor. Code that changes cells
    // or the selection has to expect an open editor, and the cell signals that editing brings.
    w.page_table->setEditTriggers(QAbstractItemView::AllEditTriggers);
    w.page_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    w.page_table->setDragEnabled(false);
    w.page_table->setAcceptDrops(false);
    w.page_table->setDropIndicatorShown(false);
    // Rows cannot be dragged by hand here; the order is meant to change through the Move menu.
    // Turning on a drag mode would also undo the three settings above, since the mode sets
    // dragging and dropping itself.
    w.page_table->setDragDropMode(QAbstractItemView::NoDragDrop);
    // With this policy a right click emits customContextMenuRequested instead of opening a
    // built-in menu, so what appears depends wholly on the slot connected to that signal.
    w.page_table->setContextMenuPolicy(Qt::CustomContextMenu);
    w.page_table->viewport()->installEventFilter(&window);
    layout->addWidget(w.page_table, 1);

    // The timer is single-shot and is not started here. The pending cell is cleared next to it, so
    // a freshly built panel has no edit waiting that a later start could open by mistake.
    w._sublayer_edit_timer = new QTimer(&window);
    w._sublayer_edit_timer->setSingleShot(true);
    w._sublayer_pending_edit.reset();
    w._pause_sublayers = false;

    w.btn_add_sublayer = make_pending_button(QStringLiteral("Add row"), "_add_last_sublayer_row");
    w.btn_del_sublayer = make_pending_button(QStringLiteral("Delete row"), "_delete_last_sublayer_rows");
    w.btn_edit_sublayer = make_pending_button(QStringLiteral("Edit sub"), "_edit_selected_sublayer");
    w.btn_template = make_button(QStringLiteral("Sublayer templates"));
    w.btn_sub_more = make_button(QStringLiteral("More"), QStringLiteral("More sublayer actions"));
    w.btn_sub_move = make_button(QStringLiteral("Move"), QStringLiteral("Move selected sublayer row"));

    // The two template entries are created anew for each menu, which gives two independent sets of
    // actions. Enabling or connecting the set under btn_template does not affect the one under
    // More, which is why the pending table lists them separately.
    auto add_template_entries = [](QMenu* menu) {
        add_pending_action(menu, QStringLiteral("Save selected item as template"),
                           "_action_save_sublayer_template");
        add_pending_action(menu, QStringLiteral("Add sublayers from template"),
                           "action_add_sublayers_from_takeoff_template");
    };
    auto* template_menu = new QMenu(w.btn_template);
    add_template_entries(template_menu);
    w.btn_template->setMenu(template_menu);

    auto* more_menu = new QMenu(w.btn_sub_more);
    add_pending_action(more_menu, QStringLiteral("Add from pricebook"), "action_add_sublayer_from_pricebook");
    QMenu* join_menu = more_menu->addMenu(QStringLiteral("Join/Explode"));
    add_pending_action(join_menu, QStringLiteral("Join sublayers"), "_join_last_sublayers");
    add_pending_action(join_menu, QStringLiteral("Separate sublayers"), "_explode_joined_sublayers");
    add_template_entries(more_menu->addMenu(QStringLiteral("Sublayer templates")));
    w.btn_sub_more->setMenu(more_menu);

    auto* move_menu = new QMenu(w.btn_sub_move);
    add_pending_action(move_menu, QStringLiteral("Move row up"), "_move_sublayer_up");
    add_pending_action(move_menu, QStringLiteral("Move row down"), "_move_sublayer_down");
    w.btn_sub_move->setMenu(move_menu);

    add_wrapped_row(layout, {w.btn_add_sublayer, w.btn_del_sublayer, w.btn_edit_sublayer, w.btn_template,
                             w.btn_sub_more, w.btn_sub_move});
    return group;
}

// The group stays out of every layout and hidden, yet project_table and lbl_project_total exist
// after building, so code that fills them has a target. The window is its parent and deletes it.
// Without the hide at the end it would show on top of the window's other contents.
void build_project_summary(QMainWindow& window, PanelWidgets& w)
{
    w.gb_project_summary = new QGroupBox(QStringLiteral("Project Summary"), &window);
    auto* layout = new QVBoxLayout(w.gb_project_summary);
    w.project_table = make_table({"Name", "Cost"});
    w.project_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(w.project_table);
    w.lbl_project_total = new QLabel(QString());
    layout->addWidget(w.lbl_project_total);
    w.gb_project_summary->hide();
}

// ---- Earthworks workspace -----------------------------------------------------------------------

QWidget* build_earthwork_form(PanelWidgets& w)
{
    // The whole form sits in one widget so that a single show or hide covers its fields. It is
    // hidden at the end and then takes no room in the panel, while the fields keep their values
    // and can still be read and written.
    w.earthwork_input_fields = new QWidget;
    auto* form = new QFormLayout(w.earthwork_input_fields);
    form->setVerticalSpacing(4);
    form->setHorizontalSpacing(8);

    w.earth_name_edit = new QLineEdit;
    w.earth_name_edit->setPlaceholderText(QStringLiteral("Name"));
    w.earth_code_edit = new QLineEdit;
    w.earth_code_edit->setPlaceholderText(QStringLiteral("Standard code"));
    w.earth_existing_spin = make_level_spin(-1000.0, 1000.0, 3, QStringLiteral(" m"));
    w.earth_planned_spin = make_level_spin(-1000.0, 1000.0, 3, QStringLiteral(" m"));
    w.earth_depth_mode_combo = new QComboBox;
    // The second argument is the value code should read through currentData(); the first is
    // display text and may be reworded freely. The first item added becomes the current one, so a
    // new form starts with "manual".
    w.earth_depth_mode_combo->addItem(QStringLiteral("Manual depth"), QStringLiteral("manual"));
    w.earth_depth_mode_combo->addItem(QStringLiteral("Bottom level"), QStringLiteral("bottom_level"));
    w.earth_depth_mode_combo->addItem(QStringLiteral("Below planned"), QStringLiteral("below_planned"));
    w.earth_depth_mode_combo->setToolTip(QStringLiteral("Choose how excavation depth is calculated."));
    w.earth_depth_spin = make_level_spin(0.0, 1000.0, 3, QStringLiteral(" m"));
    w.earth_bottom_offset_spin = make_level_spin(0.0, 1000.0, 3, QStringLiteral(" m"));
    w.earth_bottom_offset_spin->setToolTip(
        QStringLiteral("Excavation bottom extension outside the drawn perimeter. Applies to all sides."));
    w.earth_slope_angle_spin = make_level_spin(0.0, 90.0, 1, QStringLiteral(" deg"));
    w.earth_slope_angle_spin->setToolTip(
        QStringLiteral("Excavation slope angle from horizontal. Applies to all sides unless specific slope "
                       "sides are selected. 90 deg means vertical sides."));
    w.btn_earth_slope_sides = make_pending_button(
        QStringLiteral("Slope sides"), "start_earthwork_slope_side_selection",
        QStringLiteral("Optional: choose specific excavation sides for slope. Without a selection, slope "
                       "applies to all sides."));
    w.btn_earth_slope_sides->setFixedHeight(26);
    // The wrapper places the spin box and the button together in the field column of one form row.
    // Its zero margins keep them level with the other fields, and the stretch gives spare width to
    // the spin box, not the button.
    auto* slope_row = new QWidget;
    auto* slope_layout = new QHBoxLayout(slope_row);
    slope_layout->setContentsMargins(0, 0, 0, 0);
    slope_layout->setSpacing(6);
    slope_layout->addWidget(w.earth_slope_angle_spin, 1);
    slope_layout->addWidget(w.btn_earth_slope_sides);
    w.earth_net_check = new QCheckBox(QStringLiteral("Net excavation"));

    form->addRow(QStringLiteral("Name"), w.earth_name_edit);
    form->addRow(QStringLiteral("Code"), w.earth_code_edit);
    form->addRow(QStringLiteral("Existing"), w.earth_existing_spin);
    form->addRow(QStringLiteral("Planned"), w.earth_planned_spin);
    form->addRow(QStringLiteral("Depth mode"), w.earth_depth_mode_combo);
    form->addRow(QStringLiteral("Depth value"), w.earth_depth_spin);
    form->addRow(QStringLiteral("Bottom offset"), w.earth_bottom_offset_spin);
    form->addRow(QStringLiteral("Slope angle"), slope_row);
    // The check box carries its own text, so it is added without a label and spans both columns.
    form->addRow(w.earth_net_check);
    w.earthwork_input_fields->hide();
    return w.earthwork_input_fields;
}

// Takes pairs of button text and operation, creates a pending button for each in the given order,
// and lays them out in one wrapping row. The buttons are not stored in PanelWidgets; they can be
// found by their text or by the operation property.
QGroupBox* build_tool_group(const QString& title, const QList<std::pair<QString, const char*>>& buttons)
{
    auto* group = new QGroupBox(title);
    auto* layout = new QVBoxLayout(group);
    layout->setContentsMargins(8, 8, 8, 8);
    QList<QWidget*> row;
    for (const auto& [text, operation] : buttons) {
        QPushButton* button = make_pending_button(text, operation);
        button->setFixedHeight(26);
        row << button;
    }
    add_wrapped_row(layout, row);
    return group;
}

// The form, lists and tables go into w, but most of the buttons below are reachable only as
// children of the panel. Their texts therefore also serve as identification: the pending table
// names them by text, so a new caption needs the same change there.
QWidget* build_earthworks_panel(QMainWindow& window, PanelWidgets& w)
{
    auto* panel = new QWidget;
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(4);

    auto* earthworks_group = new QGroupBox(QStringLiteral("Earthworks"));
    auto* group_layout = new QVBoxLayout(earthworks_group);
    group_layout->setContentsMargins(8, 8, 8, 8);
    group_layout->setSpacing(4);
    group_layout->addWidget(build_earthwork_form(w));
    group_layout->addWidget(
        build_tool_group(QStringLiteral("Height marks"),
                         {{QStringLiteral("Existing level"), "start_earthwork_tool(\"existing_level\")"},
                          {QStringLiteral("Planned level"), "start_earthwork_tool(\"planned_level\")"}}));
    group_layout->addWidget(
        build_tool_group(QStringLiteral("Earthwork items"),
                         {{QStringLiteral("Stripping"), "prepare_earthwork_tool(\"stripping\")"},
                          {QStringLiteral("Excavation"), "prepare_earthwork_tool(\"excavation\")"},
                          {QStringLiteral("Fill"), "prepare_earthwork_tool(\"fill\")"},
                          {QStringLiteral("Road/Area"), "prepare_earthwork_tool(\"road\")"},
                          {QStringLiteral("Pipe/Cable"), "prepare_earthwork_tool(\"pipe\")"}}));
    layout->addWidget(earthworks_group);

    // The buttons are first gathered here in display order and handed to add_wrapped_row in one go
    // further down. A button added to the list after that call would get no place in the panel and
    // no parent.
    QList<QWidget*> row;
    // Returns the button it was given, so a caller that also attaches a menu can keep the pointer,
    // as Organize, View and More do. row is captured by reference; a copy would leave the real
    // list empty.
    auto add_row_button = [&row](QPushButton* button) {
        button->setFixedHeight(26);
        row << button;
        return button;
    };
    add_row_button(make_pending_button(
        QStringLiteral("Refresh earthworks"), "refresh_earthwork_net_volumes",
        QStringLiteral("Recalculate overlapping excavations, stripping deductions, gross/deducted/net "
                       "quantities, then refresh budget rows.")));
    add_row_button(make_pending_button(
        QStringLiteral("Edit item"), "edit_selected_earthwork_item",
        QStringLiteral("Edit the selected earthwork item's name, code, levels and calculation settings.")));
    add_row_button(make_pending_button(QStringLiteral("Set code"), "pick_selected_earthwork_code"));
    add_row_button(make_pending_button(
        QStringLiteral("Item tool"), "action_open_selected_earthwork_tool",
        QStringLiteral("Open selected earthwork in Takeoff Types to edit it or save it as a template")));
    add_row_button(make_pending_button(QStringLiteral("Delete selected"), "delete_selected_earthworks"));
    add_row_button(make_pending_button(
        QStringLiteral("New from template"), "action_select_earthwork_template_for_measuring",
        QStringLiteral("Choose a saved earthwork template and draw a new earthwork item")));

    QPushButton* organize = add_row_button(
        make_button(QStringLiteral("Organize"), QStringLiteral("Group and ungroup earthwork items")));
    auto* organize_menu = new QMenu(organize);
    add_pending_action(organize_menu, QStringLiteral("New group"), "_create_item_group(\"earthworks\")");
    add_pending_action(organize_menu, QStringLiteral("Ungroup"), "_ungroup_selected_items(\"earthworks\")");
    organize->setMenu(organize_menu);

    // Shared by the View and More menus, each of which gets its own actions. It ends with a
    // separator because both callers go on adding entries after it.
    auto add_focus_entries = [](QMenu* menu) {
        add_pending_action(menu, QStringLiteral("Highlight selected item"),
                           "toggle_selected_earthwork_highlight");
        add_pending_action(menu, QStringLiteral("Isolate selected item"),
                           "toggle_selected_earthwork_isolate");
        add_pending_action(menu, QStringLiteral("Clear highlight/isolate"), "clear_earthwork_focus_modes");
        menu->addSeparator();
    };
    QPushButton* view_button = add_row_button(
        make_button(QStringLiteral("View"), QStringLiteral("Control earthwork focus and visibility")));
    auto* view_menu = new QMenu(view_button);
    add_focus_entries(view_menu);
    add_pending_action(view_menu, QStringLiteral("Hide all earthworks"), "_hide_all_earthwork_items");
    add_pending_action(view_menu, QStringLiteral("Show all earthworks"), "_unhide_all_earthwork_items");
    view_menu->addSeparator();
    // A plain entry on the level-mark toggle: only the shared top bar action changes its text.
    add_pending_action(view_menu, QStringLiteral("Show height marks"), "toggle_earthwork_level_marks");
    view_button->setMenu(view_menu);

    QPushButton* more =
        add_row_button(make_button(QStringLiteral("More"), QStringLiteral("More earthwork actions")));
    auto* more_menu = new QMenu(more);
    add_focus_entries(more_menu);
    add_pending_action(more_menu, QStringLiteral("Show all earthworks"), "_unhide_all_earthwork_items");
    more_menu->addSeparator();
    add_pending_action(more_menu, QStringLiteral("Refresh net volumes"), "refresh_earthwork_net_volumes");
    more->setMenu(more_menu);
    add_wrapped_row(layout, row);

    w.earth_items_list = new QTreeWidget;
    setup_item_tree(w.earth_items_list, window);
    use_display_text_delegate(w.earth_items_list);

    auto* ranges = new QGroupBox(QStringLiteral("Elevation ranges"));
    // The lower bound fits the table's minimum: 80 for the table plus margins of 8 and 8 makes 96,
    // leaving 19 of the 115 pixels for the title and frame. The upper bound keeps the box at 170
    // pixels however far the splitter handle is dragged.
    ranges->setMinimumHeight(115);
    ranges->setMaximumHeight(170);
    auto* ranges_layout = new QVBoxLayout(ranges);
    ranges_layout->setContentsMargins(8, 8, 8, 8);
    w.earth_level_table = make_table({"Range", "Existing", "Planned"});
    w.earth_level_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    w.earth_level_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    w.earth_level_table->setMinimumHeight(80);
    ranges_layout->addWidget(w.earth_level_table);

    auto* splitter = new QSplitter(Qt::Vertical);
    splitter->addWidget(w.earth_items_list);
    splitter->addWidget(ranges);
    // The starting height of 130 lies between the limits of the ranges box. With stretch factors 1
    // and 0, extra height goes to the item tree and the ranges keep their size.
    splitter->setSizes({420, 130});
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 0);
    layout->addWidget(splitter, 1);

    w.earth_table =
        make_table({"Code", "Name", "Type", "Area", "Length", "Depth", "Gross", "Deducted", "Net"});
    // The table goes into no layout, so the window becomes its parent to delete it. It is hidden
    // below because a child left visible would be shown with the window. It still holds rows and a
    // selection, which its pending signals refer to.
    w.earth_table->setParent(&window);
    w.earth_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    w.earth_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    fit_columns_to_contents(*w.earth_table);
    w.earth_table->setMinimumHeight(120);
    w.earth_table->hide();
    return panel;
}

// ---- Main tabs ----------------------------------------------------------------------------------

void build_constructions_frame(PanelWidgets& w)
{
    // Makes an empty frame: page, scroll area and content widget with a layout, ready for its
    // owner to fill. The content widget is resizable, so it follows the size of the scroll area
    // and scroll bars appear once its contents need more room.
    w.tab_constructions = new QWidget;
    auto* layout = new QVBoxLayout(w.tab_constructions);
    layout->setContentsMargins(0, 0, 0, 0);
    w.tab_constructions_scroll = new QScrollArea;
    w.tab_constructions_scroll->setFrameShape(QFrame::NoFrame);
    w.tab_constructions_scroll->setWidgetResizable(true);
    w.tab_constructions_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    w.tab_constructions_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // A tab widget is at least as large as the largest minimum among its pages. Allowing this page
    // to shrink to nothing keeps its contents from forcing a minimum size on the whole window;
    // they scroll instead.
    w.tab_constructions_scroll->setMinimumSize(0, 0);
    w.tab_constructions_scroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    w.tab_constructions_content = new QWidget;
    w.tab_constructions_content->setMinimumSize(0, 0);
    w.tab_constructions_content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* content_layout = new QVBoxLayout(w.tab_constructions_content);
    content_layout->setContentsMargins(8, 8, 8, 8);
    // The content is filled through content_layout before it goes into the scroll area.
    w.tab_constructions_scroll->setWidget(w.tab_constructions_content);
    layout->addWidget(w.tab_constructions_scroll, 1);
}

// Needs w.tab_measure to be built already, since it becomes the first tab. Stores the tab widget
// in w.tabs but leaves its signal unconnected, which build() does afterwards.
void build_main_tabs(QMainWindow& window, PanelWidgets& w, const LayoutLinks& links)
{
    w.tab_prices = new QWidget;
    auto* prices_layout = new QVBoxLayout(w.tab_prices);
    prices_layout->setContentsMargins(8, 8, 8, 8);

    build_constructions_frame(w);

    // The page exists whatever the flag says; without the flag it stays out of the tabs, hidden.
    w.tab_quote = new QWidget(&window);

    w.tabs = new SteadyTabWidget;
    w.tabs->addTab(w.tab_measure, QStringLiteral("Measure"));
    // Without a budget page the tabs are Measure 0, Unit Prices 1 and Takeoff Types 2. With one,
    // Budget takes position 1 and the later tabs move up by one; the same position results when
    // the budget module inserts its page afterwards. Positions are therefore not fixed, and code
    // should compare page pointers as on_main_tab_changed does.
    if (links.budget_page && *links.budget_page)
        w.tabs->addTab(*links.budget_page, budget_tab_title());
    w.tabs->addTab(w.tab_prices, QStringLiteral("Unit Prices"));
    w.tabs->addTab(w.tab_constructions, QStringLiteral("Takeoff Types"));
    if (links.feature_enabled(QStringLiteral("quote_tab"), false))
        w.tabs->addTab(w.tab_quote, QStringLiteral("Quote"));
    else
        w.tab_quote->hide();
}

} // namespace

QString budget_tab_title()
{
    return QStringLiteral("Budget");
}

// Read-only access for users outside this source. The reference stays valid for the rest of the
// program's life.
const std::vector<PendingControl>& pending_controls()
{
    return pending_rows();
}

// Wraps a panel so that it scrolls vertically and is cut off, not scrolled, when it is too wide. A
// null panel gives an empty scroll area; otherwise the scroll area takes ownership of the panel.
QScrollArea* make_side_panel_scroll(QWidget* panel, int min_width)
{
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setWidgetResizable(true);
    scroll->setMinimumWidth(min_width);
    scroll->setMaximumWidth(QWIDGETSIZE_MAX);
    scroll->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    if (panel) {
        // For min_width 220 the panel's minimum is 202, for 240 it is 222. A vertical scroll bar
        // of up to 18 pixels then still leaves the panel enough width, which matters because there
        // is no horizontal bar to reach a hidden edge. The lower limit of 0 avoids a negative
        // width when min_width is under 18.
        panel->setMinimumWidth(std::max(0, min_width - 18));
        panel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        scroll->setWidget(panel);
    }
    return scroll;
}

// QGraphicsView derives its size hint from the scene, so a large sheet would otherwise push the
// side panel and the window wider. The Ignored policy drops that hint and lets the layout decide
// alone. Either argument may be null and is then skipped on its own.
void allow_canvas_to_shrink(QGraphicsView* view, QWidget* container)
{
    if (view) {
        view->setMinimumSize(0, 0);
        view->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    }
    if (container) {
        container->setMinimumSize(0, 0);
        container->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }
}

// Makes the target show the same part of the scene at the same zoom. It assumes both views show
// the same scene, since the centre is carried over in scene coordinates. A missing view, or the
// same view given twice, changes nothing, so callers need not check first.
void copy_pdf_view_state(QGraphicsView* source, QGraphicsView* target)
{
    if (!source || !target || source == target)
        return;
    try {
        const QPointF centre = source->mapToScene(source->viewport()->rect().center());
        // The transform comes first because centerOn works out scroll positions from the zoom in
        // force. Centred before that, the target would show a different place as soon as the scale
        // changed.
        target->setTransform(source->transform());
        target->centerOn(centre);
        // The scroll positions go last: they pin the exact pixel offset that centring may round.
        target->horizontalScrollBar()->setValue(source->horizontalScrollBar()->value());
        // A scroll bar limits a value to its own range: 900 becomes 700 in a target whose maximum
        // is 700, so views of different size can end up with slightly different sections. A bar
        // that really moves also emits valueChanged and so triggers the tile request connected to
        // that view.
        target->verticalScrollBar()->setValue(source->verticalScrollBar()->value());
    } catch (...) {
        // A failure is logged and goes no further, so the workspace switch that asked for the copy
        // still completes. The target may then have the new zoom without the matching position.
        log_exception(error_log_file(), QStringLiteral("_copy_pdf_view_state"));
    }
}

// Keeps w.view on the plan view of the workspace shown. Whatever is not the Earthworks page, an
// invalid index included, counts as Measurements. A repeated call for the same workspace is
// harmless: source and target are then the same view and the copy returns at once.
void on_measure_workspace_changed(PanelWidgets& w, int index)
{
    if (!w.measure_workspace_tabs)
        return;
    QWidget* page = w.measure_workspace_tabs->widget(index);
    // The view in use until now is noted before w.view is replaced, because it is the source of
    // the copy. Assigning first would make source and target identical and lose the user's zoom
    // and position on the switch.
    QGraphicsView* previous = w.view;
    if (page && page == w.tab_earthworks) {
        copy_pdf_view_state(previous, w.earthworks_view);
        w.view = w.earthworks_view;
        // Earthworks then rebuilds its graphics, its table and its level ranges (see the pending
        // rows).
        return;
    }
    copy_pdf_view_state(previous, w.measure_view);
    w.view = w.measure_view;
    // Measuring then clears the earthwork focus, rebuilds its graphics and restores the item
    // opacities, a failure ending the step silently (see the pending rows).
}

// Does nothing when the tabs or the page do not exist, or when the page is not among the tabs,
// where indexOf gives -1. An actual change of tab runs on_main_tab_changed through the
// currentChanged signal.
void show_references_tab(PanelWidgets& w, QWidget* references_page)
{
    if (!w.tabs || !references_page)
        return;
    const int index = w.tabs->indexOf(references_page);
    if (index >= 0)
        w.tabs->setCurrentIndex(index);
}

// Sets the visibility of the measuring tool rows first, then handles the page shown: Measure
// applies its workspace again, Budget may schedule a rebuild, and Takeoff Types refreshes and
// checks the window's place on the screen. Other pages need no further step. Pages are compared by
// pointer, so the handler does not depend on the tab order.
void on_main_tab_changed(QMainWindow& window, PanelWidgets& w, const LayoutLinks& links, int index)
{
    QWidget* page = w.tabs ? w.tabs->widget(index) : nullptr;
    const bool measure_shown = page && page == w.tab_measure;
    try {
        if (links.measure_action_bar_widgets) {
            for (QWidget* widget : *links.measure_action_bar_widgets) {
                if (widget)
                    widget->setVisible(measure_shown);
            }
        }
    } catch (...) {
        // Showing the tool rows is cosmetic; the tab switch goes on.
    }
    if (measure_shown && w.measure_workspace_tabs) {
        // The inner tabs do not signal when just the main tab changes, so the workspace step is
        // called here directly. It brings w.view into line with the inner tab that is open.
        on_measure_workspace_changed(w, w.measure_workspace_tabs->currentIndex());
        return;
    }
    // The outer pointer refers to the window's member and is read at the switch, so a budget page
    // built after the links were made is recognised. The test for a non-null page keeps a missing
    // budget page from matching an invalid index.
    QWidget* budget_page = links.budget_page ? *links.budget_page : nullptr;
    if (page && page == budget_page) {
        // Deferred, so the rebuild runs after the tab change has been painted and finished.
        if (links.budget_dirty && *links.budget_dirty && links.build_budget_out_of_date)
            QTimer::singleShot(0, &window, links.build_budget_out_of_date);
        return;
    }
    if (page && page == w.tab_constructions) {
        // The refresh precedes the reading of the window state, so the state noted below is the
        // one after the tab has been filled.
        if (links.refresh_construction_tab)
            links.refresh_construction_tab();
        const bool was_full_screen = window.isFullScreen();
        const bool was_maximized = window.isMaximized();
        const QRect geometry = window.geometry();
        // Right after the state was read, this call can act only on a maximized window that
        // reaches beyond the available area: a normal window still has the noted geometry, and a
        // full-screen one is left as it is. The deferred call is the one that catches a size
        // change made when the layout settles in the next turn of the event loop.
        keep_window_inside_screen(window, was_full_screen, was_maximized, geometry);
        QTimer::singleShot(0, &window, [&window, was_full_screen, was_maximized, geometry] {
            keep_window_inside_screen(window, was_full_screen, was_maximized, geometry);
        });
    }
}

// The available area leaves out space reserved by the desktop, such as a task bar. The primary
// screen is the fallback, and an empty result tells the caller that there is nothing to compare
// against.
std::optional<QRect> screen_available_geometry(const QWidget& window)
{
    if (QScreen* screen = window.screen())
        return screen->availableGeometry();
    if (QScreen* primary = QGuiApplication::primaryScreen())
        return primary->availableGeometry();
    return std::nullopt;
}

// Restores the state noted by the caller, with full screen taking precedence over maximized and
// maximized over a normal window. The geometry matters only for a normal window. An empty one
// means that no position was noted, and nothing is moved.
void keep_window_inside_screen(QWidget& window, bool was_full_screen, bool was_maximized,
                               std::optional<QRect> geometry)
{
    try {
        if (was_full_screen) {
            if (!window.isFullScreen())
                window.showFullScreen();
            return;
        }
        if (was_maximized) {
            if (!window.isMaximized())
                window.showMaximized();
            const std::optional<QRect> available = screen_available_geometry(window);
            if (available && !available->contains(window.frameGeometry())) {
                // A maximized window is returned to normal first so that the new geometry takes
                // effect, placed on the available area, and then maximized again from there. The
                // test uses the frame, which includes the title bar and borders.
                window.showNormal();
                window.setGeometry(*available);
                window.showMaximized();
            }
            return;
        }
        // A window that has not moved or changed size is left alone, even if part of it lies off
        // the screen, for example because the user dragged it there.
        if (!geometry || window.geometry() == *geometry)
            return;
        const std::optional<QRect> available = screen_available_geometry(window);
        if (available && !available->contains(window.frameGeometry())) {
            // A noted geometry wholly off the screen would cut to nothing: take the available area.
            const QRect cut = geometry->intersected(*available);
            // With an available area of 1920 by 1040 at 0,0 and a noted geometry of 800 by 600 at
            // 1500,100, the overlap runs from x 1500 to 1919, so the window becomes 420 by 600 at
            // the same corner.
            window.setGeometry(cut.isEmpty() ? *available : cut);
        } else {
            // The window is within the screen but differs from the noted geometry, or no screen is
            // known, so the noted geometry is put back unchanged.
            window.setGeometry(*geometry);
        }
    } catch (...) {
        // Keeping the window on screen is best effort; the tab switch has already happened.
    }
}

// Fills w and gives the window its central widget and status bar. It is meant to run once per
// window: a second run would create another set of widgets and connections and point the members
// at it. links need not outlive the call, but the objects its pointers refer to must, since the
// tab handlers keep reading them.
void build(QMainWindow& window, PanelWidgets& w, const LayoutLinks& links)
{
    // Left panel of the Measurements workspace.
    auto* left_panel = new QWidget;
    auto* left_layout = new QVBoxLayout(left_panel);
    left_layout->setContentsMargins(8, 8, 8, 8);
    left_layout->setSpacing(6);
    // With stretch factors 2 and 1 the used items get about twice the height of the sub-layers
    // when the panel has room to spare.
    left_layout->addWidget(build_used_items_group(window, w, links), 2);
    left_layout->addWidget(build_sublayer_group(window, w), 1);
    build_project_summary(window, w);

    // One scene for both plan views: what is drawn once shows in either workspace.
    w.scene = new QGraphicsScene(&window);
    // The index's depth is fixed and shallow. Left to Qt it deepens with the item count, and a
    // measurement that spans the sheet sits in every cell: on a page of two thousand such areas
    // the index, rebuilt at the first paint after a page switch, stalled the window for 80 ms and
    // more, where 64 cells cost a few. A click still looks in one cell of a few hundred items.
    w.scene->setBspTreeDepth(6);
    w.measure_view = make_plan_view(w.scene, window);
    // Measurements is the first workspace tab and so the one open at the start, which is why
    // w.view begins with its view. Changing the tab order would need a matching change here,
    // because no switch handler runs while the tabs are being built.
    w.view = w.measure_view;
    QSplitter* measurements = make_workspace_splitter(make_side_panel_scroll(left_panel, 220),
                                                      make_view_centre(w.measure_view), 300);

    w.tab_measure = new QWidget;
    auto* measure_layout = new QVBoxLayout(w.tab_measure);
    measure_layout->setContentsMargins(0, 0, 0, 0);
    measure_layout->setSpacing(4);
    // The tool rows sit above the workspace tabs, not inside one of them, so they serve
    // Measurements and Earthworks alike. Without tool rows the tabs fill the page.
    if (links.tool_rows)
        measure_layout->addWidget(links.tool_rows);

    w.tab_earthworks = new QWidget;
    auto* earthworks_layout = new QVBoxLayout(w.tab_earthworks);
    earthworks_layout->setContentsMargins(0, 0, 0, 0);
    w.earthworks_view = make_plan_view(w.scene, window);
    earthworks_layout->addWidget(
        make_workspace_splitter(make_side_panel_scroll(build_earthworks_panel(window, w), 240),
                                make_view_centre(w.earthworks_view), 320),
        1);

    request_tiles_on_view_changes(w.measure_view, window, links);
    request_tiles_on_view_changes(w.earthworks_view, window, links);

    w.measure_workspace_tabs = new SteadyTabWidget;
    w.measure_workspace_tabs->addTab(measurements, QStringLiteral("Measurements"));
    w.measure_workspace_tabs->addTab(w.tab_earthworks, QStringLiteral("Earthworks"));
    measure_layout->addWidget(w.measure_workspace_tabs, 1);

    build_main_tabs(window, w, links);

    // Connected only now that every tab exists, so building the tabs runs neither handler.
    QObject::connect(w.measure_workspace_tabs, &QTabWidget::currentChanged, &window,
                     [&w](int index) { on_measure_workspace_changed(w, index); });
    // links is captured by value, since the parameter is gone when the handler runs. The copy
    // holds pointers to the budget page, the dirty flag and the tool rows, so the handler still
    // sees their current values and not those from building.
    QObject::connect(w.tabs, &QTabWidget::currentChanged, &window,
                     [&window, &w, links](int index) { on_main_tab_changed(window, w, links, index); });

    auto* root = new QWidget(&window);
    auto* root_layout = new QVBoxLayout(root);
    root_layout->setContentsMargins(0, 0, 0, 0);
    if (links.top_bar)
        root_layout->addWidget(links.top_bar);
    root_layout->addWidget(w.tabs, 1);
    // The window takes ownership of the root widget, and through the layouts of the top bar and
    // the tabs as well.
    window.setCentralWidget(root);

    // statusBar() makes and sets one when the window has none.
    QStatusBar* status = window.statusBar();
    w.lbl_status = new QLabel(QString());
    // The guarded slots find the status line by this name to say which action failed.
    w.lbl_status->setObjectName(QStringLiteral("lbl_status"));
    w.lbl_autosave = new QLabel(QString());
    w.lbl_autosave->setObjectName(QStringLiteral("lbl_autosave"));
    w.lbl_autosave->setStyleSheet(QStringLiteral("color:#9aa4ae;"));
    w.lbl_coords = new QLabel(QString());
    // Ordinary status bar widgets are hidden while a temporary message is shown; permanent ones
    // stay visible at the right. The status text therefore gives way to such messages, and the
    // autosave and coordinate labels do not. The stretch gives the status text the spare width.
    status->addWidget(w.lbl_status, 1);
    status->addPermanentWidget(w.lbl_autosave);
    status->addPermanentWidget(w.lbl_coords);
}

} // namespace kelvoran::ui::panels

namespace kelvoran::ui {

namespace {

// Collects what the panels need from the window. The top bar and tool row are copied as pointers
// and must exist by now, whereas the budget page, the dirty flag, the action bar widgets and the
// references page are passed by address, so later changes to them are seen. The callbacks hold the
// window by reference and must not outlive it.
panels::LayoutLinks window_links(KelvoranQt& win)
{
    panels::LayoutLinks links;
    links.top_bar = win.top_bar;
    links.tool_rows = win.tool_row;
    links.budget_page = &win.tab_budget;
    links.budget_dirty = &win.session_section()._budget_dirty;
    // The budget out of date when its tab comes up is built on a worker while the tab is shown.
    links.build_budget_out_of_date = [&win] { budget_controller::when_budget_current(win, [] {}); };
    if (win.action_earthwork_level_marks)
        links.add_label_menu_entries = [&win](QMenu* menu) { top_bar::add_label_menu_entries(menu, win); };
    links.measure_action_bar_widgets = &win.measure_action_bar_widgets;
    links.references_page = &win.tab_references;
    links.feature_enabled = feature_lookup(win._features);
    links.refresh_construction_tab = [&win] {
        guarded_step(win, "refresh_construction_tab",
                     [&win] { construction_controller::refresh_construction_tab(win); });
    };
    return links;
}

} // namespace

// The window is passed twice because it is both the QMainWindow and, by inheritance, the
// PanelWidgets. Fresh links are made for each call, and the tile callbacks are left out since a
// main tab switch does not read them.
void panels::on_main_tab_changed(KelvoranQt& win, int index)
{
    on_main_tab_changed(win, win, window_links(win), index);
}

// Expects the top bar and tool row to be in place, since window_links reads them at once. The tile
// callbacks are added here because building is the step that connects them to the plan views.
void build_side_panels_and_tabs(KelvoranQt& win)
{
    panels::LayoutLinks links = window_links(win);
    links.schedule_tile_refresh = [&win] { tile_renderer::schedule_tile_refresh(win); };
    links.tile_request_context = &tile_renderer::workspace(win);
    panels::build(win, win, links);
    // Runs after build(), when the scene and both plan views exist.
    measurement_paint_layer::install(win);
}

} // namespace kelvoran::ui
