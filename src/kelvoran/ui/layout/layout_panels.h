#pragma once
// What lies below the top bar: the Measure tab with its Measurements and Earthworks workspaces (a
// side panel beside a plan view each, both views on one shared scene), the main tabs, the window's
// root widget and its status bar, and the handlers that run when the user switches workspaces or
// main tabs.

#include "kelvoran/base/config.h"
#include "kelvoran/ui/pdf/graphics.h"

#include <QList>
#include <QRect>
#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

QT_BEGIN_NAMESPACE
class QAction;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGraphicsScene;
class QGraphicsView;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMainWindow;
class QMenu;
class QObject;
class QPushButton;
class QScrollArea;
class QTabWidget;
class QTableWidget;
class QTimer;
class QTreeWidget;
class QWidget;
QT_END_NAMESPACE

namespace kelvoran::ui {

class KelvoranQt;

// Widgets this part of the main layout creates; KelvoranQt inherits the struct, so every widget is
// a member of the window under its own name.
struct PanelWidgets
{
    // Used Items panel; the buttons in the order of their row.
    QTreeWidget* items_list = nullptr;
    QPushButton* btn_edit = nullptr;
    QPushButton* btn_delete_item = nullptr;
    QPushButton* btn_item_tool = nullptr;
    QPushButton* btn_item_add_menu = nullptr;
    QPushButton* btn_item_organize_menu = nullptr;
    QPushButton* btn_item_new_group = nullptr;
    QPushButton* btn_item_ungroup = nullptr;
    QPushButton* btn_measure_references = nullptr;
    QPushButton* btn_use_reference = nullptr;
    QPushButton* btn_linked_items = nullptr;
    QPushButton* btn_refresh_finish_snapshots = nullptr;
    QPushButton* btn_item_view_menu = nullptr;
    // Checkable, in no layout and never shown; the item focus refresh still sets their check state.
    QPushButton* btn_item_highlight = nullptr;
    QPushButton* btn_item_isolate = nullptr;

    // The active item's sub-component table and the buttons below it, in row order.
    QTableWidget* page_table = nullptr;
    QPushButton* btn_add_sublayer = nullptr;
    QPushButton* btn_del_sublayer = nullptr;
    QPushButton* btn_edit_sublayer = nullptr;
    QPushButton* btn_template = nullptr;
    QPushButton* btn_sub_more = nullptr;
    QPushButton* btn_sub_move = nullptr;
    // Delayed in-place code editing in page_table: the timer and the (row, column) it waits for.
    QTimer* _sublayer_edit_timer = nullptr;
    std::optional<std::pair<int, int>> _sublayer_pending_edit;
    bool _pause_sublayers = false;

    // Project summary: hidden and in no layout; the summary refresh still fills it.
    QGroupBox* gb_project_summary = nullptr;
    QTableWidget* project_table = nullptr;
    QLabel* lbl_project_total = nullptr;

    // The two plan views on their one scene; `view` is the one of the workspace last made current.
    QGraphicsScene* scene = nullptr;
    PdfGraphicsView* view = nullptr;
    PdfGraphicsView* measure_view = nullptr;
    PdfGraphicsView* earthworks_view = nullptr;

    // Measure tab and its workspaces.
    QWidget* tab_measure = nullptr;
    QTabWidget* measure_workspace_tabs = nullptr;
    QWidget* tab_earthworks = nullptr;

    // Earthwork form: hidden for the whole run; the earthwork code sets and reads its values.
    QWidget* earthwork_input_fields = nullptr;
    QLineEdit* earth_name_edit = nullptr;
    QLineEdit* earth_code_edit = nullptr;
    QDoubleSpinBox* earth_existing_spin = nullptr;
    QDoubleSpinBox* earth_planned_spin = nullptr;
    QComboBox* earth_depth_mode_combo = nullptr;
    QDoubleSpinBox* earth_depth_spin = nullptr;
    QDoubleSpinBox* earth_bottom_offset_spin = nullptr;
    QDoubleSpinBox* earth_slope_angle_spin = nullptr;
    QPushButton* btn_earth_slope_sides = nullptr;
    QCheckBox* earth_net_check = nullptr;

    // Earthworks panel; earth_table is hidden and in no layout.
    QTreeWidget* earth_items_list = nullptr;
    QTableWidget* earth_level_table = nullptr;
    QTableWidget* earth_table = nullptr;

    // Pages of the main tabs that other subsystems fill.
    QWidget* tab_prices = nullptr;
    QWidget* tab_constructions = nullptr;
    QScrollArea* tab_constructions_scroll = nullptr;
    QWidget* tab_constructions_content = nullptr;
    // Built in any case; shown as the "Quote" tab only with the quote_tab flag.
    QWidget* tab_quote = nullptr;

    QTabWidget* tabs = nullptr;

    // Status bar: one-line results of every subsystem, and the plan's pointer coordinates.
    QLabel* lbl_status = nullptr;
    // The last autosave's note, beside the status line so that it never replaces a newer message.
    QLabel* lbl_autosave = nullptr;
    QLabel* lbl_coords = nullptr;
};

// Builds the side panels, the workspaces, the main tabs, the root widget and the status bar into
// the window, taking the top bar's containers and menus from the window.
void build_side_panels_and_tabs(KelvoranQt& win);

namespace panels {

// What other layout modules build and this one places or reuses. Any of
// them may be missing; the layout is then built without it.
struct LayoutLinks
{
    // Placed above the main tabs in the root widget.
    QWidget* top_bar = nullptr;
    // The "Create:" / "Modes:" / "Actions:" rows, placed at the top of the Measure tab.
    QWidget* tool_rows = nullptr;
    // Where the window keeps its Budget page. A page already built goes in as the second tab;
    // otherwise its builder inserts it there later.
    QWidget* const* budget_page = nullptr;
    // Whether the budget views are out of date, and the build of them (on a worker) that showing
    // the Budget tab then starts, once, after a zero-delay timer.
    const bool* budget_dirty = nullptr;
    std::function<void()> build_budget_out_of_date;
    // Fills the item View menu's "Labels" submenu with the labels menu's entries (modes, style, a
    // second "Tool labels" submenu, a separator and the shared height-marks action).
    std::function<void(QMenu*)> add_label_menu_entries;
    // The mode and action widgets shown only while the Measure tab is current; read at each switch.
    const QList<QWidget*>* measure_action_bar_widgets = nullptr;
    // Where the window keeps its References page, which construction appends after the layout.
    QWidget* const* references_page = nullptr;
    // The request for background page tiles, run after every zoom and pan step of either plan view
    // and every value change of their scroll bars, for as long as its context lives (the window
    // when none is given).
    std::function<void()> schedule_tile_refresh;
    // The construction tab's refresh, run whenever the main tabs switch to "Takeoff Types".
    std::function<void()> refresh_construction_tab;
    QObject* tile_request_context = nullptr;
    // The flag lookup (the window passes its settled flags); the shipped values when not given.
    FeatureLookup feature_enabled = &kelvoran::feature_enabled;
};

// Index and title of the Budget page in `tabs`.
inline constexpr int BUDGET_TAB_INDEX = 1;
QString budget_tab_title();

// The layout itself, on any main window: `build_side_panels_and_tabs` with the links spelled out.
void build(QMainWindow& window, PanelWidgets& w, const LayoutLinks& links);

// A frameless scroll area around panel that scrolls only vertically, at least min_width wide and
// without maximum width; the panel keeps min_width less 18 (not below 0).
QScrollArea* make_side_panel_scroll(QWidget* panel, int min_width);

// Lets a plan view and its container shrink to nothing, so the view never forces the window's size.
void allow_canvas_to_shrink(QGraphicsView* view, QWidget* container);

// Gives target the zoom of source, centres it on the scene point at the centre of source's
// viewport, then copies both scroll positions. Nothing when either is null or both are the same.
void copy_pdf_view_state(QGraphicsView* source, QGraphicsView* target);

// The workspace switch: `view` moves to the plan view of the workspace at index, keeping the plan's
// zoom and scroll position.
void on_measure_workspace_changed(PanelWidgets& w, int index);

// The main tab switch: the mode and action widgets show only on the Measure tab, the Measure tab
// re-enters its current workspace, the Budget tab rebuilds its views when they are out of date,
// and the Takeoff Types tab keeps the window inside the screen.
void on_main_tab_changed(QMainWindow& window, PanelWidgets& w, const LayoutLinks& links, int index);
void on_main_tab_changed(KelvoranQt& win, int index);

// Restores the window's noted state after a tab rebuild may have resized it, keeping it inside the
// available screen area.
void keep_window_inside_screen(QWidget& window, bool was_full_screen, bool was_maximized,
                               std::optional<QRect> geometry);

// The available area of the window's screen, else of the primary screen, else nothing.
std::optional<QRect> screen_available_geometry(const QWidget& window);

// Makes the References page the current main tab; nothing while it is not one of the tabs.
void show_references_tab(PanelWidgets& w, QWidget* references_page);

// A control or signal built but not yet bound: it waits for the operation of the owning module,
// which then connects it (enabling a disabled control) and removes its row.
struct PendingControl
{
    const char* control;
    const char* operation;
    const char* owner;
    // A button or menu entry created disabled, carrying its operation in
    // PENDING_OPERATION_PROPERTY; otherwise a signal or a switch step left unconnected while the
    // widget itself works.
    bool disabled;
    // The feature flag without which the control is not built at all, or nullptr.
    const char* flag = nullptr;
};

// Every such control and signal of this layout, once each.
const std::vector<PendingControl>& pending_controls();

// Name of the property that carries a pending control's operation on its widget or action.
inline constexpr const char* PENDING_OPERATION_PROPERTY = "pending_operation";

} // namespace panels

} // namespace kelvoran::ui
