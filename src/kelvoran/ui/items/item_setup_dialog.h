#pragma once
// ItemSetupDialog: the one form in which a take-off item is defined, for a new item (mode "new")
// or an existing one (mode "edit", which also shows the item's sub-components). It edits nothing
// itself: the caller fills it from a prefill map, runs it, and reads data(). The rules live in the
// core (item_setup, item_codes, item_subcomponents); the form shows and reads its widgets and asks
// its host for what only the window knows.

#include "kelvoran/items/item_codes.h"
#include "kelvoran/items/item_setup.h"
#include "kelvoran/ui/window/prompt_seam.h"

#include <QColor>
#include <QDialog>
#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

QT_BEGIN_NAMESPACE
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFormLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QTableWidget;
QT_END_NAMESPACE

namespace kelvoran::ui {

class DecimalSpinBox;
class ItemDialogHost;

class ItemSetupDialog : public QDialog
{
    Q_OBJECT

public:
    static constexpr int PITCH_MEASURE_RESULT = item_setup::PITCH_MEASURE_RESULT;

    // Builds the form, applies the mode defaults and the prefill. A prefill number that cannot be
    // read throws item_setup::PrefillError. An invalid default colour is ignored.
    ItemSetupDialog(QWidget* parent, ItemDialogHost* host, const QString& preset_type = {},
                    const QString& name = {}, const QString& mode = QStringLiteral("new"),
                    const QString& initial_unit = {}, const Json& prefill = Json::object(),
                    const CodeMap* evs_tree = nullptr, const QColor& default_color = QColor());

    // The result of the current fields, hidden ones included.
    item_setup::ItemSetupData data() const;
    // The same as one map with its keys in the form's order.
    Json data_map() const;

    void apply_template_prefill(const Json& prefill);
    void mark_template_loaded(const QString& template_name);
    void _update_pitch_percent();

    // Return and Enter save (not in a multi-line field); Escape cancels.
    void keyPressEvent(QKeyEvent* event) override;

    QString mode;

    // ---- Widgets (object names as the members) ----
    QLineEdit* ed_name = nullptr;
    QComboBox* cb_type = nullptr;
    QPushButton* btn_pick_template = nullptr;
    QLineEdit* ed_unit = nullptr;
    DecimalSpinBox* spin_price = nullptr;
    DecimalSpinBox* spin_height = nullptr;
    QComboBox* cb_height_source = nullptr;
    DecimalSpinBox* spin_floor_height_offset = nullptr;
    QComboBox* cb_wall_draw_mode = nullptr;
    QComboBox* cb_finish_area_basis = nullptr;
    QComboBox* cb_finish_offset_mode = nullptr;
    DecimalSpinBox* spin_finish_custom_offset = nullptr;
    QComboBox* cb_finish_height_mode = nullptr;
    DecimalSpinBox* spin_finish_custom_height = nullptr;
    DecimalSpinBox* spin_fp_thickness = nullptr;
    DecimalSpinBox* spin_thickness = nullptr;
    QComboBox* cb_wall_kind = nullptr;
    DecimalSpinBox* spin_depth = nullptr;
    QCheckBox* chk_wall_net = nullptr;
    QCheckBox* chk_wall_paled = nullptr;
    QComboBox* cb_facade_area = nullptr;
    DecimalSpinBox* spin_pitch_deg = nullptr;
    QPushButton* btn_measure_pitch = nullptr;
    QLabel* lbl_pitch_percent = nullptr;
    QComboBox* cbo_evs_primary = nullptr;
    QComboBox* cbo_evs_secondary = nullptr;
    QComboBox* cbo_evs_class = nullptr;
    QComboBox* cbo_evs_subclass = nullptr;
    QLabel* lbl_evs_preview = nullptr;
    QPushButton* btn_color = nullptr;
    QSlider* slider_opacity = nullptr;
    DecimalSpinBox* spin_line_width = nullptr;
    DecimalSpinBox* spin_count_marker_size = nullptr;
    QComboBox* cb_count_marker_icon = nullptr;
    QCheckBox* chk_use_fixed_quantity = nullptr;
    DecimalSpinBox* spin_fixed_quantity = nullptr;
    QLineEdit* ed_fixed_unit = nullptr;
    QLineEdit* ed_fixed_source = nullptr;
    DecimalSpinBox* spin_label_size = nullptr;
    QPushButton* btn_save = nullptr;
    QPushButton* btn_cancel = nullptr;
    // The sub-component group (mode "edit").
    QGroupBox* grp_subcomponents = nullptr;
    QTableWidget* table_subcomponents = nullptr;
    QPushButton* btn_sub_add = nullptr;
    QPushButton* btn_sub_edit = nullptr;
    QPushButton* btn_sub_delete = nullptr;

    // Boxes and the modal runs of the colour chooser and the sub-component editor: the host's seam,
    // or the real dialogs without a host.
    PromptSeam prompts;

    // ---- Operations ----
    void _update_fields_visibility();
    void _update_default_unit_for_type();
    void _update_price_suffix();
    void _choose_color();
    void _on_pick_template();
    void _measure_pitch_clicked();
    void _set_evs_selection(const QString& group, const QString& sub_group, const QString& code);
    void _update_evs_preview();

    // The sub-component rows and their table.
    const JsonList& sub_rows() const noexcept { return sub_rows_; }
    void _refresh_sub_table();
    std::optional<Json> _edit_sub_dialog(const Json* row);
    void _on_sub_add();
    void _on_sub_edit();
    void _on_sub_delete();
    int _sub_selected_row() const;

    // The form's rows as shown now.
    bool row_visible(item_setup::ItemRow row) const;
    const item_codes::CodeLists& code_lists() const noexcept { return code_lists_; }

private:
    void build_form();
    void connect_reactions();
    item_setup::ItemSetupFields fields() const;
    void show_fields(const item_setup::ItemSetupFields& fields);
    void apply_prefill_map(const Json& prefill, bool keep_typed_name);
    void set_chosen_color(const Rgb& color);
    void show_code_list(QComboBox* combo, const item_codes::CodeEntries& entries, const QString& selected);
    void show_code_lists_below(int level);
    void on_code_list_changed(int level);

    ItemDialogHost* host_ = nullptr;
    QFormLayout* form_ = nullptr;
    QHash<int, QWidget*> row_fields_;
    std::optional<Rgb> chosen_color_;
    std::optional<Rgb> default_color_;
    QString currency_label_;
    std::shared_ptr<const item_codes::NormalizedCodeTree> tree_;
    item_codes::CodeLists code_lists_;
    JsonList sub_rows_;
};

} // namespace kelvoran::ui
