/*
 * Gathers the tab's widget pointers in one plain struct that the window takes in as a base class,
 * so window code reaches them as its own members. Nothing here creates, fills or connects a
 * widget: every single pointer starts null, and the token list and parameter map start empty. What
 * the widgets show is tracked apart from them in ConstructionTabState, so code that refills one
 * has to keep the matching state in step.
 */
#pragma once
// The "Takeoff Types" tab's widgets, inherited by the window so that each keeps its name as a
// window member. The tab's window-side state is construction_tab_state.h.

#include <QList>
#include <QString>

#include <map>
#include <utility>

// Pointers need no more than these declarations; code that calls a widget must include its Qt
// header. The macros put the names in Qt's own namespace when Qt is built with one; without them
// these would be different types.
QT_BEGIN_NAMESPACE
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QPlainTextEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QSplitter;
class QTabWidget;
class QTableWidget;
class QWidget;
QT_END_NAMESPACE

namespace kelvoran::ui {

// There is no destructor, so ending the struct deletes no widget. Look up
// construction_sub_parameter_widgets with find(): operator[] on an unknown token would add an
// entry holding two null pointers.
struct ConstructionTabWidgets
{
    // Filters over the template lists.
    QComboBox* construction_category_combo = nullptr;
    QComboBox* construction_group_combo = nullptr;
    QComboBox* construction_family_combo = nullptr;
    QComboBox* construction_code_combo = nullptr;
    QComboBox* construction_user_group_filter = nullptr;
    QComboBox* construction_project_item_combo = nullptr;
    QPushButton* construction_btn_edit_project_item = nullptr;
    QPushButton* construction_btn_refresh_items = nullptr;

    QSplitter* construction_main_splitter = nullptr;
    QSplitter* construction_sub_editor_splitter = nullptr;

    // The left side: search, count, tool filter and the four lists.
    QLineEdit* construction_list_search = nullptr;
    QLabel* construction_list_count = nullptr;
    QComboBox* construction_tool_filter_combo = nullptr;
    QTabWidget* construction_left_tabs = nullptr;
    // ConstructionTabState::listed_rows is keyed by table address, so a list that is created anew
    // has no remembered rows and must be filled again.
    QTableWidget* construction_project_item_table = nullptr;
    QTableWidget* construction_earthwork_table = nullptr;
    QTableWidget* construction_auto_table = nullptr;
    QTableWidget* construction_type_table = nullptr;
    QPushButton* construction_btn_save_library = nullptr;

    // The right side: the takeoff type builder, the sub-component table and the calculation editor.
    QGroupBox* construction_builder_box = nullptr;
    QLabel* construction_builder_hint = nullptr;
    QLineEdit* construction_builder_name = nullptr;
    QComboBox* construction_builder_tool = nullptr;
    QLineEdit* construction_builder_unit = nullptr;
    QComboBox* construction_builder_user_group = nullptr;
    QWidget* construction_builder_wall_params = nullptr;
    // A new QDoubleSpinBox spans 0 to 99.99 with two decimals, and setValue() clamps and rounds:
    // 150 becomes 99.99. Range and decimals therefore have to be set before the value.
    QDoubleSpinBox* construction_builder_height = nullptr;
    QDoubleSpinBox* construction_builder_fp_thickness = nullptr;
    QComboBox* construction_builder_wall_kind = nullptr;
    QCheckBox* construction_builder_wall_net = nullptr;
    QCheckBox* construction_builder_wall_paled = nullptr;
    // The combos' contents alone do not show that the user chose a code; builder_code_touched in
    // the state does.
    QComboBox* construction_builder_code_primary = nullptr;
    QComboBox* construction_builder_code_secondary = nullptr;
    QComboBox* construction_builder_code_class = nullptr;
    QComboBox* construction_builder_code_subclass = nullptr;
    QLineEdit* construction_builder_code_entry = nullptr;
    QLabel* construction_builder_code_preview = nullptr;
    QPushButton* construction_btn_apply_takeoff = nullptr;

    QTableWidget* construction_sublayer_table = nullptr;

    QGroupBox* construction_detail_box = nullptr;
    // These follow detail_filled_code and detail_code_touched, separately from the builder's
    // pickers.
    QComboBox* construction_sub_code_primary = nullptr;
    QComboBox* construction_sub_code_secondary = nullptr;
    QComboBox* construction_sub_code_class = nullptr;
    QComboBox* construction_sub_code_subclass = nullptr;
    QLabel* construction_sub_code_preview = nullptr;
    QLineEdit* construction_sub_name = nullptr;
    QComboBox* construction_sub_unit = nullptr;
    QComboBox* construction_sub_method = nullptr;
    QComboBox* construction_sub_footprint = nullptr;
    QCheckBox* construction_sub_use_net = nullptr;
    QComboBox* construction_sub_facade_basis = nullptr;
    QCheckBox* construction_sub_include = nullptr;
    QDoubleSpinBox* construction_sub_width = nullptr;
    QDoubleSpinBox* construction_sub_height = nullptr;
    QDoubleSpinBox* construction_sub_thickness = nullptr;
    QDoubleSpinBox* construction_sub_step = nullptr;
    QDoubleSpinBox* construction_sub_layers = nullptr;
    QDoubleSpinBox* construction_sub_offset = nullptr;
    QDoubleSpinBox* construction_sub_percent = nullptr;
    QComboBox* construction_sub_source = nullptr;
    QPlainTextEdit* construction_sub_formula = nullptr;
    QPushButton* construction_btn_save_calc = nullptr;
    QPushButton* construction_btn_delete_calc = nullptr;
    QLabel* construction_sub_preview = nullptr;
    QLabel* construction_sub_warnings = nullptr;
    QLabel* construction_sub_detail_hint = nullptr;
    QList<QPushButton*> construction_formula_token_buttons;
    QPushButton* construction_btn_formula_help = nullptr;
    // Parameter token to its label and field, highlighted when the formula uses it.
    std::map<QString, std::pair<QLabel*, QDoubleSpinBox*>> construction_sub_parameter_widgets;
    // Edits also have a quiet autosave, so this button is not their only way into the row.
    QPushButton* construction_btn_apply_detail = nullptr;
};

} // namespace kelvoran::ui
