#pragma once
// The top of the main window: the top bar with the File menu, the PDF and page controls, scale,
// render quality and unit system, the full-screen toggle, and the tool rows of the Measure tab
// ("Create:", "Modes:", "Actions:") with the labels menu. This module builds the widgets and the
// few operations that are its own (full screen, the active tool look, the tool label submenus);
// every other control is bound to an operation of the subsystem that owns it.

#include "kelvoran/base/config.h"
#include "kelvoran/measuring/measurement_labels.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <vector>

QT_BEGIN_NAMESPACE
class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QShortcut;
class QWidget;
QT_END_NAMESPACE

namespace kelvoran::ui {

class KelvoranQt;

// Widgets this part of the main layout creates; KelvoranQt inherits the struct, so every widget is
// a member of the window under its own name.
struct TopBarWidgets
{
    // The two containers the side-panel layout places: the top bar above the main tabs, the tool
    // rows at the top of the Measure tab. Both are children of the window until then.
    QWidget* top_bar = nullptr;
    QWidget* tool_row = nullptr;

    // Top bar, in row order.
    QPushButton* btn_file_menu = nullptr;
    QMenu* file_menu = nullptr;
    QPushButton* btn_reference_pdf_viewer = nullptr;
    QPushButton* btn_add_pdf = nullptr;
    QPushButton* btn_rename_pdf = nullptr;
    QPushButton* btn_del_pdf = nullptr;
    QPushButton* btn_choose_standard = nullptr;
    QPushButton* btn_undo = nullptr;
    QPushButton* btn_redo = nullptr;
    QPushButton* btn_autosave_toggle = nullptr;
    QComboBox* cb_pdf = nullptr;
    QPushButton* btn_prev = nullptr;
    QPushButton* btn_next = nullptr;
    QPushButton* btn_typical_page = nullptr;
    QPushButton* btn_floor_height = nullptr;
    QPushButton* btn_rotate_left = nullptr;
    QPushButton* btn_rotate_right = nullptr;
    QLabel* lbl_page = nullptr;
    QLabel* lbl_scale_val = nullptr;
    QPushButton* btn_scale_set = nullptr;
    QComboBox* cb_quality = nullptr;
    QComboBox* cb_unit_system = nullptr;
    // F11, bound once for the whole window; the File menu entry only shows the key.
    QShortcut* shortcut_fullscreen = nullptr;

    // File menu entries, in menu order; an entry whose feature flag is off stays nullptr.
    QAction* act_open_project = nullptr;
    QAction* act_open_last_session = nullptr;
    // Ctrl+S and Ctrl+Shift+S: also added to the window, so they work whatever has the focus.
    QAction* act_save_project = nullptr;
    QAction* act_save_project_as = nullptr;
    QAction* act_export_project_pages = nullptr;
    QAction* act_import_project_pages = nullptr;
    QAction* act_import_used_items = nullptr;
    QAction* act_import_opening_schedule_pdf = nullptr;
    QAction* act_export_excel = nullptr;
    QAction* act_export_planyard_excel = nullptr;
    QAction* act_export_items_csv = nullptr;
    QAction* act_export_viewer_project = nullptr;
    QAction* act_import_review_notes = nullptr;
    QAction* act_show_review_notes = nullptr;
    QAction* act_check_prices = nullptr;
    QAction* act_refresh_budget_now = nullptr;
    QAction* act_project_info = nullptr;
    QAction* act_show_reference_pdf_viewer = nullptr;
    QAction* act_manage_contacts = nullptr;
    QAction* act_show_email_log = nullptr;
    QAction* act_toggle_full_screen = nullptr;
    QAction* act_exit = nullptr;

    // "Create:" row. The nine create buttons are reached through tool_buttons by their text.
    QPushButton* btn_create_template = nullptr;
    QPushButton* btn_finish_layer = nullptr;
    QPushButton* btn_auto_menu = nullptr;
    QPushButton* btn_earthworks_menu = nullptr;
    // Tool name to its button: the nine create buttons, "Dimension", "Grab" and "Select".
    QMap<QString, QPushButton*> tool_buttons;

    // "Modes:" and "Actions:".
    QLabel* lbl_mode_tools = nullptr;
    QPushButton* btn_dimension = nullptr;
    QPushButton* btn_pan = nullptr;
    QPushButton* chk_ortho = nullptr;
    QPushButton* chk_snap = nullptr;
    QPushButton* btn_measure_select = nullptr;
    QLabel* lbl_action_tools = nullptr;
    QPushButton* btn_measure_copy = nullptr;
    QPushButton* btn_measure_move = nullptr;
    QPushButton* btn_measure_offset = nullptr;
    QPushButton* btn_mirror_measurements = nullptr;
    QPushButton* btn_rotate_measurements = nullptr;
    QPushButton* btn_label_mode = nullptr;
    QPushButton* btn_phase_menu = nullptr;
    // The "Modes:" label, the mode buttons, the "Actions:" label and the action buttons, in row
    // order; shown only while the Measure tab is current.
    QList<QWidget*> measure_action_bar_widgets;

    // One action shared by the labels menu and the item View menu's "Labels" submenu.
    QAction* action_earthwork_level_marks = nullptr;
    // Label tool key to its checkable entries, one per "Tool labels" submenu.
    QMap<QString, QList<QAction*>> _label_tool_actions;

    bool _was_maximized_before_fullscreen = true;
};

// What the builder asks from outside: the window passes its settled flags, tests their own lookup.
struct TopBarOptions
{
    FeatureLookup feature_enabled = &kelvoran::feature_enabled;
};

// Builds every widget of TopBarWidgets onto the window (top bar, File menu, F11, the tool rows and
// their menus). Called once by the window's layout set-up, before the side panels are built.
void build_top_bar(KelvoranQt& win);
// The same onto any window holding these widgets.
void build_top_bar(QWidget& window, TopBarWidgets& widgets, const TopBarOptions& options = {});

namespace top_bar {

// Full screen on and off: back to maximised or normal, whichever the window was on entering.
void toggle_full_screen(KelvoranQt& win);
void toggle_full_screen(QWidget& window, TopBarWidgets& widgets);

// The two looks of the tool buttons (style sheets set on the button itself).
QString tool_idle_style();
QString tool_active_style();

// Gives every tool button the idle look and the button of the tool the active look; "Door",
// "Window" and "Opening" all mean the "Opening" button, an unknown name marks none.
void set_active_tool_button(TopBarWidgets& widgets, const QString& tool);

using ToolLabelEntry = measurement_labels::LabelToolEntry;

// The ten tools whose labels can be chosen, in menu order.
const std::vector<ToolLabelEntry>& tool_label_entries();

// Adds the "Tool labels" submenu to parent and registers its entries in _label_tool_actions.
QMenu* add_tool_label_menu(QMenu* parent, TopBarWidgets& widgets);

// Fills menu with the label entries: the three modes, "Label style...", a "Tool labels" submenu,
// a separator and action_earthwork_level_marks (which must exist). Used for the labels button's
// menu and for the "Labels" submenu of the item View menu.
void add_label_menu_entries(QMenu* menu, TopBarWidgets& widgets);

} // namespace top_bar

} // namespace kelvoran::ui
