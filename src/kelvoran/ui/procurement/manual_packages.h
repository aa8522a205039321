#pragma once
// Bid packages and rows made by hand: "Add package" makes an empty package, "Add row" adds a typed
// row under a code picked from the active standard (numbered after the package's own children of
// that code), and "Delete package" removes the selected package after asking.

#include "kelvoran/base/json_io.h"

#include <QDialog>
#include <QString>

class QDialogButtonBox;
class QDoubleSpinBox;
class QLineEdit;

namespace kelvoran::ui {

class KelvoranQt;

class ManualBidRowDialog : public QDialog
{
public:
    ManualBidRowDialog(QWidget* parent, const QString& code = {}, const QString& description = {},
                       const QString& unit = {});

    // The leaf row of the fields: key, code, description, qty, unit and row_type, blanks collapsed.
    Json row_data() const;

    QLineEdit* edit_code = nullptr;
    QLineEdit* edit_description = nullptr;
    QDoubleSpinBox* spn_qty = nullptr;
    QLineEdit* edit_unit = nullptr;
    QDialogButtonBox* buttons = nullptr;
};

namespace procurement_controller {

void add_manual_package(KelvoranQt& win);
void add_manual_row(KelvoranQt& win);
void delete_selected_package(KelvoranQt& win);

} // namespace procurement_controller
} // namespace kelvoran::ui
