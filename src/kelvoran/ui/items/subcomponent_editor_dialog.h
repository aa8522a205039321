#pragma once
// The "Subcomponent" editor of the item form: one row of the item's sub-components, its name,
// unit, calculation method, the facade basis and height source where the item's type uses them,
// the parameter text and the two codes. The row it builds is a new map; keys it does not show come
// along from the edited row.

#include "kelvoran/items/item_subcomponents.h"

#include <QDialog>
#include <QString>

QT_BEGIN_NAMESPACE
class QComboBox;
class QDialogButtonBox;
class QLineEdit;
class QPlainTextEdit;
QT_END_NAMESPACE

namespace kelvoran::ui {

class DecimalSpinBox;

class SubcomponentEditorDialog : public QDialog
{
    Q_OBJECT
public:
    // row: the edited row, or an empty map for a new one; item_type: the item form's selected type.
    SubcomponentEditorDialog(QWidget* parent, const Json& row, const QString& item_type);

    item_subcomponents::EditorInput input() const;
    // The new row built from the fields.
    Json result_row() const;

    QLineEdit* ed_name = nullptr;
    QLineEdit* ed_unit = nullptr;
    QComboBox* cb_method = nullptr;
    QComboBox* cb_facade_basis = nullptr;
    QComboBox* cb_height_source = nullptr;
    DecimalSpinBox* spin_floor_offset = nullptr;
    QPlainTextEdit* ed_params = nullptr;
    QLineEdit* ed_evs_class = nullptr;
    QLineEdit* ed_evs_code = nullptr;
    QDialogButtonBox* buttons = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    Json row_;
    QString item_type_;
};

} // namespace kelvoran::ui
