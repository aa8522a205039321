#pragma once
// "Package settings...": the selected bid package's name, list group, reply deadline and target
// number of offers in one small modal dialog. The deadline and target decide the colour of the
// package's card and its place in the list, so saving refreshes the list and keeps the card selected.

#include "kelvoran/base/json_io.h"
#include "kelvoran/procurement/package_edits.h"

#include <QDateTime>
#include <QDialog>

class QCheckBox;
class QDateTimeEdit;
class QDialogButtonBox;
class QLineEdit;
class QSpinBox;

namespace kelvoran::ui {

class KelvoranQt;

class ProcurementPackageSettingsDialog : public QDialog
{
public:
    // `now` decides the deadline offered to a package that has none (seven days ahead).
    ProcurementPackageSettingsDialog(QWidget* parent, const Json& package,
                                     const QDateTime& now = QDateTime::currentDateTime());

    // The cleaned name and group, the deadline ("yyyy-MM-dd HH:mm", empty with "No deadline") and
    // the target.
    procurement::PackageSettingsValues values() const;

    QLineEdit* edit_name = nullptr;
    QLineEdit* edit_group = nullptr;
    QDateTimeEdit* edit_deadline = nullptr;
    QCheckBox* chk_no_deadline = nullptr;
    QSpinBox* spn_target = nullptr;
    QDialogButtonBox* buttons = nullptr;
};

namespace procurement_controller {

// The "Package settings..." button: the dialog for the selected package, its values stored on Save.
void edit_selected_package_settings(KelvoranQt& win);

} // namespace procurement_controller
} // namespace kelvoran::ui
