#pragma once
// OpeningDialog "Add opening": the one form that describes an opening item (name, code, kind, shape
// and sizes, main value, marker and label size, the windowsill choice) and its role-based
// sub-component rows, prefilled from the last use, a saved preset or a take-off template. It edits
// nothing itself: the caller runs it and reads data(). The rules of its rows and sizes are in the
// core (openings/opening_dialog_rows.h); what only the window knows comes through its services.

#include "kelvoran/base/json_io.h"
#include "kelvoran/openings/opening_dialog_rows.h"
#include "kelvoran/ui/items/kept_number.h"
#include "kelvoran/ui/window/prompt_seam.h"

#include <QDialog>
#include <QHash>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

QT_BEGIN_NAMESPACE
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
QT_END_NAMESPACE

namespace kelvoran::ui {

class KelvoranQt;
class OpeningDialog;

// What the form asks of its owner. Each member may be empty: lengths then stay in metres under
// "m", "Pick…" and "Change code…" do nothing, presets cannot be saved, and "Pick template" says
// there is no picker.
struct OpeningDialogServices
{
    std::function<QString()> length_unit_label;
    std::function<double(double metres)> length_to_display;
    std::function<double(double display)> length_from_display;
    // The code picker from a current code; none when nothing was chosen.
    std::function<std::optional<QString>(const QString& current)> pick_code;
    // The saved presets, and their replacement written: none on success, else the reason.
    std::function<Json()> presets;
    std::function<std::optional<QString>(const Json& presets)> save_presets;
    std::function<void(OpeningDialog& dialog)> pick_template;
    PromptSeam prompts = dialog_prompt_seam();
};

// The window's services: its unit system, code picker, presets (kept when written, restored when
// the write fails) and the template picker.
OpeningDialogServices window_opening_dialog_services(KelvoranQt& win);

class OpeningDialog : public QDialog
{
public:
    OpeningDialog(QWidget* parent, const Json& defaults, OpeningDialogServices services = {});

    // The opening data of the current fields; read after the form was accepted.
    Json data() const;
    // Fills the form from a template prefill (a prefill that is no map does nothing).
    void apply_template_prefill(const Json& prefill);

    // The table's rows as they would be collected.
    std::vector<OpeningLayerRow> collected_rows() const;

    QLineEdit* ed_name = nullptr;
    QLineEdit* ed_code = nullptr;
    QPushButton* btn_pick_code = nullptr;
    QComboBox* cb_kind = nullptr;
    QComboBox* cb_shape = nullptr;
    QDoubleSpinBox* sp_width = nullptr;
    QDoubleSpinBox* sp_height = nullptr;
    QDoubleSpinBox* sp_straight = nullptr;
    QDoubleSpinBox* sp_arch = nullptr;
    QComboBox* cb_main = nullptr;
    QDoubleSpinBox* sp_marker = nullptr;
    QComboBox* cb_icon = nullptr;
    QDoubleSpinBox* sp_label = nullptr;
    QCheckBox* chk_sill = nullptr;
    QPushButton* btn_pick_template = nullptr;
    QComboBox* cb_presets = nullptr;
    QPushButton* btn_load_preset = nullptr;
    QPushButton* btn_save_preset = nullptr;
    QTableWidget* table = nullptr;
    QPushButton* btn_add_row = nullptr;
    QPushButton* btn_delete_row = nullptr;
    QPushButton* btn_ok = nullptr;
    QPushButton* btn_cancel = nullptr;

    // The table's columns.
    enum Column { ColRole, ColName, ColCode, ColUnit, ColCalc, ColFormula, ColumnCount };

private:
    QDoubleSpinBox* length_box(double minimum);
    void set_length(QDoubleSpinBox* box, double metres);
    double length_of(const QDoubleSpinBox* box) const;
    // The project's length unit ("m" without the parent's services), for the fields and the rows.
    QString length_unit() const;
    void update_visibility();
    void fill_table(const std::vector<OpeningLayerRow>& rows);
    void refill_from_defaults();
    void add_row();
    void delete_rows();
    void pick_code();
    void change_cell_code(const QPoint& pos);
    void pick_template();
    void load_preset();
    void save_preset();
    void list_presets(const QString& select);

    Json defaults_;
    OpeningDialogServices services_;
    QFormLayout* form_ = nullptr;
    QLabel* lbl_width_ = nullptr;
    // The metres each length field was given, while it still shows them.
    QHash<const QDoubleSpinBox*, KeptNumber> kept_;
};

inline constexpr int kOpeningDialogWidth = 760;
inline constexpr int kOpeningDialogHeight = 560;

} // namespace kelvoran::ui
