#pragma once
// "Edit sublayer": one sub-component of the active item's table in a form, with the formula
// builder's token row. The dialog only shows and collects; what OK writes is the core's
// (sublayer_table::apply_edit_fields). Lengths show in the project's units and go back in metres,
// exactly as they came where the user left a field as it was.

#include "kelvoran/items/sublayer_table.h"
#include "kelvoran/ui/items/kept_number.h"

#include <QDialog>

#include <array>
#include <optional>

QT_BEGIN_NAMESPACE
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
QT_END_NAMESPACE

namespace kelvoran::ui {

class DecimalSpinBox;

class EditSublayerDialog : public QDialog
{
    Q_OBJECT
public:
    // current_method: the row's own method, listed as an extra entry when the 17 lack it;
    // unit_system: the project's, for the lengths and the perimeter.
    EditSublayerDialog(const sublayer_table::EditSublayerFields& fields, const QString& current_method,
                       std::optional<double> wall_length, const QString& unit_system = {},
                       QWidget* parent = nullptr);

    sublayer_table::EditSublayerFields fields() const;
    // The builder's "Insert".
    void insert_formula_tokens();

    QLineEdit* ed_name = nullptr;
    QLineEdit* ed_code = nullptr;
    QLineEdit* ed_unit = nullptr;
    QComboBox* cb_method = nullptr;
    DecimalSpinBox* sp_thickness = nullptr;
    DecimalSpinBox* sp_height = nullptr;
    DecimalSpinBox* sp_step = nullptr;
    DecimalSpinBox* sp_layers = nullptr;
    QComboBox* cb_footprint = nullptr;
    QCheckBox* chk_net_area = nullptr;
    QLabel* lbl_perimeter = nullptr;
    QPlainTextEdit* ed_formula = nullptr;
    QComboBox* cb_formula_var = nullptr;
    QComboBox* cb_formula_op = nullptr;
    QLineEdit* ed_formula_number = nullptr;
    QPushButton* btn_formula_insert = nullptr;

private:
    // Thickness, height or step (0, 1, 2) in metres.
    double metres_of(std::size_t field) const;
    QString unit_system_;
    std::array<KeptNumber, 4> kept_{};
};

} // namespace kelvoran::ui
