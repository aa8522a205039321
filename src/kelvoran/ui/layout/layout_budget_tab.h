#pragma once
// The Budget tab of the main window: six sub-tabs (project budget, phase budget, Planyard export,
// project and phase sub-components, budget versions) with their toolbars and tables. The budget
// operations that fill the tables and answer the controls belong to the budget controller; this
// module only builds the widgets, and keeps the list of the bindings still waiting for it.

#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

QT_BEGIN_NAMESPACE
class QCheckBox;
class QComboBox;
class QDockWidget;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMainWindow;
class QPushButton;
class QTabWidget;
class QShortcut;
class QTableWidget;
class QTimer;
class QWidget;
QT_END_NAMESPACE

namespace kelvoran::ui {

class KelvoranQt;

// Widgets this part of the main layout creates; KelvoranQt inherits the struct, so every widget is
// a member of the window under its own name.
struct BudgetTabWidgets
{
    // The tab page and its sub-tabs.
    QWidget* tab_budget = nullptr;
    QTabWidget* budget_tabs = nullptr;

    // "Project budget": toolbar and table.
    QPushButton* btn_auto_budget_toggle = nullptr;
    QPushButton* btn_refresh_budget = nullptr;
    QLineEdit* budget_auto_comment = nullptr;
    QLineEdit* budget_auto_price_origin = nullptr;
    QComboBox* cb_sublayer_code_format = nullptr;
    QPushButton* btn_budget_undo = nullptr;
    QPushButton* btn_budget_redo = nullptr;
    // Ctrl+Z, and Ctrl+Y with Ctrl+Shift+Z, on the table.
    QShortcut* sc_budget_undo = nullptr;
    std::vector<QShortcut*> sc_budget_redo;
    QPushButton* _btn_detach_budget = nullptr;
    QPushButton* btn_add_manual_budget_row = nullptr;
    QPushButton* btn_save_budget_version = nullptr;
    QLineEdit* budget_search = nullptr;
    QTableWidget* table_budget = nullptr;
    QTimer* _budget_edit_timer = nullptr;
    // (row, column) of the cell whose in-place code editing the timer will open.
    std::optional<std::pair<int, int>> _budget_pending_edit;
    // (table row, manual index) of the manual row whose quantity formula clicks extend; replaced,
    // never cleared.
    std::optional<std::pair<int, int>> _budget_quantity_formula_target;
    // A main tab moved into its own window by "Open in new tab", and where it came from.
    QMainWindow* _floating_window = nullptr;
    QWidget* _floating_widget = nullptr;
    QDockWidget* _floating_dock = nullptr;
    int _floating_tab_index = -1;
    QString _floating_tab_title;
    // Opens a procurement package at an offer and a row (package id, offer id, row code); true when
    // it was found. Set by the procurement tab; while none is set a linked package is not found.
    std::function<bool(const QString&, const QString&, const QString&)> _open_procurement_package;

    // "Phase budget".
    QLineEdit* phase_budget_search = nullptr;
    QListWidget* phase_budget_list = nullptr;
    QPushButton* btn_export_phase_columns = nullptr;
    QLineEdit* phase_budget_table_search = nullptr;
    QPushButton* btn_refresh_phase_budget = nullptr;
    QTableWidget* table_phase_budget = nullptr;

    // "Planyard export".
    QPushButton* btn_refresh_planyard_budget = nullptr;
    QPushButton* btn_export_planyard_budget = nullptr;
    QDoubleSpinBox* spin_planyard_budget_percent = nullptr;
    QDoubleSpinBox* spin_planyard_client_percent = nullptr;
    QDoubleSpinBox* spin_planyard_target_percent = nullptr;
    QCheckBox* chk_planyard_root_category = nullptr;
    QLineEdit* edit_planyard_root_code = nullptr;
    QLineEdit* edit_planyard_root_name = nullptr;
    QTableWidget* table_planyard_budget = nullptr;

    // "Budget versions".
    QComboBox* cbo_budget_version_a = nullptr;
    QComboBox* cbo_budget_version_b = nullptr;
    QComboBox* cbo_budget_version_filter = nullptr;
    QPushButton* btn_delete_budget_version = nullptr;
    QPushButton* btn_import_budget_version_comparison = nullptr;
    QPushButton* btn_export_budget_version_comparison = nullptr;
    QLabel* lbl_budget_version_summary = nullptr;
    QLineEdit* budget_versions_search = nullptr;
    QTableWidget* table_budget_versions = nullptr;

    // "Project sublayers" and "Phase sublayers".
    QTableWidget* table_project_sublayers = nullptr;
    QLineEdit* phase_sublayer_search = nullptr;
    QListWidget* phase_sublayer_list = nullptr;
    QTableWidget* table_phase_sublayers = nullptr;
};

// Builds the Budget tab into the window (the window's stored budget texts, code format and
// Planyard settings give the initial values) and, when the main tab widget already exists, inserts
// the page as its second tab "Budget".
void build_budget_tab(KelvoranQt& win);

namespace budget_tab {

// A binding of the tab that waits for its operation: the control (member name, or the text of an
// unnamed one), the signal, the window operation and the module that owns it. Pending controls are
// disabled and carry their operation in the property panels::PENDING_OPERATION_PROPERTY.
struct PendingBinding
{
    const char* control;
    const char* signal;
    const char* operation;
    const char* owner;
};

const std::vector<PendingBinding>& pending_bindings();

// Stored values the tab shows when it is built; opening a project later writes the widgets itself.
struct StoredValues
{
    QString budget_auto_comment;
    QString budget_auto_price_origin;
    QString sublayer_code_format = QStringLiteral("zeros7");
    double planyard_budget_percent = 100.0;
    double planyard_client_percent = 0.0;
    double planyard_target_percent = 0.0;
    bool planyard_root_enabled = false;
    QString planyard_root_code = QStringLiteral("1");
    QString planyard_root_name;
};

// Creates btn_auto_budget_toggle and btn_refresh_budget, parented to owner; the main layout makes
// them together with the top bar. Buttons that already exist are kept.
void create_budget_refresh_buttons(QWidget& owner, BudgetTabWidgets& w);

// Builds every widget of the tab into w, parented under owner (the window is the event filter of
// the budget table's viewport), and returns the page, which is also w.tab_budget. Nothing is
// refreshed and no stored value is written while building.
QWidget* build_budget_tab_widgets(QWidget& owner, BudgetTabWidgets& w, const StoredValues& values);

// Puts the page into the main tab widget as its second tab "Budget" (the last one when the tab
// widget has fewer tabs); nothing when it is already there. Returns the page's index.
int insert_budget_tab(QTabWidget& tabs, QWidget& page);

// What showing a sub-tab refreshes, decided by the sub-tab's title.
enum class SubtabRefresh {
    none,
    phase_budget,      // deferred, only while the phase budget is dirty
    project_sublayers, // deferred, only while the project sub-components are dirty
    phase_sublayers,   // deferred, only while the phase sub-components are dirty
    planyard,          // deferred, every time
    version_controls,  // at once, every time
};

struct BudgetViewFlags
{
    bool phase_budget_dirty = true;
    bool project_sublayers_dirty = true;
    bool phase_sublayers_dirty = true;
};

SubtabRefresh refresh_for_subtab(const QString& title, const BudgetViewFlags& flags);

// The refresh-mode button's text: "Auto budget ON", "Auto budget MANUAL" or "Auto budget OFF" for
// the modes "auto", "manual" and "off", with " *" while the budget is marked dirty.
QString auto_budget_toggle_text(const QString& mode, bool budget_dirty);

// Shows the autosave switch and the budget refresh mode on their buttons (texts, check state,
// colours); a null button is skipped.
void apply_performance_toggle_buttons(QPushButton* autosave_toggle, QPushButton* auto_budget_toggle,
                                      bool autosave_enabled, const QString& budget_refresh_mode,
                                      bool budget_dirty);

// The style sheets of the two buttons: green for on, red for off, orange for manual refresh.
QString performance_style_on();
QString performance_style_off();
QString performance_style_manual();

// Binds one of the two default-text fields of manual budget rows: each finished edit hands store the
// field's text without surrounding white space, and the field is enabled.
void bind_default_text_field(QLineEdit& field, std::function<void(const QString&)> store);

// The refresh operations that showing a sub-tab runs; one left empty is not run.
struct SubtabRefreshers
{
    std::function<void()> phase_budget;
    std::function<void()> project_sublayers;
    std::function<void()> phase_sublayers;
    std::function<void()> planyard;
    std::function<void()> version_controls;
};

// Runs the refresh that showing the sub-tab at index calls for, with the flags as they are at the
// switch: the version controls at once, the others after a zero-delay timer, in the next turn of
// the event loop. Returns what was decided.
SubtabRefresh on_budget_subtab_changed(QTabWidget& budget_tabs, int index, const BudgetViewFlags& flags,
                                       const SubtabRefreshers& refreshers);

// The window's handler of a sub-tab switch, with the window's dirty flags.
void on_budget_subtab_changed(KelvoranQt& win, int index);

} // namespace budget_tab

} // namespace kelvoran::ui
