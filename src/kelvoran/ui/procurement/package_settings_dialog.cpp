/*
 * Shows a bid package's settings in a modal dialog and writes them back when the user saves. The
 * dialog copies the package's values into its widgets and keeps no link to the package, so
 * values() reads the widgets alone. The controller checks the result, finds the package again by
 * id, applies the values, rebuilds the view and then selects the same package before asking for an
 * autosave.
 */
#include "kelvoran/ui/procurement/package_settings_dialog.h"

#include "kelvoran/procurement/bid_packages.h"
#include "kelvoran/project/project_lists_section.h"
#include "kelvoran/ui/procurement/procurement_tab.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace kelvoran::ui {

using namespace kelvoran::procurement;

// The package is read only during construction. Later changes to it do not reach the open dialog,
// and the dialog changes nothing in the package itself.
ProcurementPackageSettingsDialog::ProcurementPackageSettingsDialog(QWidget* parent, const Json& package,
                                                                   const QDateTime& now)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Bid package settings"));
    setModal(true);
    resize(460, 220);

    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout();
    layout->addLayout(form);

    edit_name = new QLineEdit(package_display_name(package), this);
    form->addRow(QStringLiteral("Package name:"), edit_name);

    edit_group = new QLineEdit(
        package.is_object() && package.contains("group") ? _clean_text(package["group"]) : QString(), this);
    form->addRow(QStringLiteral("Group:"), edit_group);

    // The start holds a date even when the package has no deadline, so clearing "No deadline"
    // reveals a usable value instead of a blank one.
    const DeadlineStart start = package_settings_deadline_start(package, now);
    edit_deadline = new QDateTimeEdit(start.when, this);
    edit_deadline->setCalendarPopup(true);
    edit_deadline->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
    form->addRow(QStringLiteral("Deadline:"), edit_deadline);

    chk_no_deadline = new QCheckBox(QStringLiteral("No deadline"), this);
    chk_no_deadline->setChecked(!start.has_deadline);
    // The box is set before its signal is connected, so the first enabled state has to be given by
    // hand. From then on the toggle keeps the two in step.
    edit_deadline->setEnabled(start.has_deadline);
    connect(chk_no_deadline, &QCheckBox::toggled, edit_deadline,
            [this](bool off) { edit_deadline->setEnabled(!off); });
    form->addRow(QString(), chk_no_deadline);

    spn_target = new QSpinBox(this);
    spn_target->setRange(MIN_TARGET_OFFERS, MAX_TARGET_OFFERS);
    // The range is set first because a spin box clamps its value to the range in force at that
    // moment.
    spn_target->setValue(_target_offer_count(package));
    form->addRow(QStringLiteral("Target offers:"), spn_target);

    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Save"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

// With "No deadline" ticked, the deadline keeps its default and the date still standing in the
// disabled field is ignored. The name may come back empty, which the caller has to check.
PackageSettingsValues ProcurementPackageSettingsDialog::values() const
{
    PackageSettingsValues out;
    out.name = _clean_text(edit_name->text());
    out.group = _clean_text(edit_group->text());
    if (!chk_no_deadline->isChecked())
        out.deadline = deadline_text_of(edit_deadline->dateTime());
    out.target = spn_target->value();
    return out;
}

namespace procurement_controller {

void edit_selected_package_settings(KelvoranQt& win)
{
    const QString title = QStringLiteral("Bid package settings");
    const Json* selected = _selected_package(win);
    if (selected == nullptr) {
        win.prompts.information(&win, title, QStringLiteral("Select a bid package first."));
        return;
    }
    // The id is kept as text because it must outlive the pointer: after the dialog it is used both
    // to find the package and to select its card.
    const QString id = _clean_text(selected->value("id", Json()));
    ProcurementPackageSettingsDialog dialog(&win, *selected);
    if (win.prompts.run_dialog(dialog) != QDialog::Accepted)
        return;
    const PackageSettingsValues values = dialog.values();
    // A name of blanks alone is refused here, before the package is touched. The dialog has closed
    // by then, so the other edits are dropped with it.
    if (values.name.isEmpty()) {
        win.prompts.information(&win, title, QStringLiteral("Package name is required."));
        return;
    }
    // The dialog ran modally: the list may have changed meanwhile, so the package is found again.
    Json* package = nullptr;
    for (Json& entry : win.lists_section().procurement_packages)
        if (entry.is_object() && _clean_text(entry.value("id", Json())) == id)
            package = &entry;
    if (package == nullptr)
        return;
    apply_package_settings(*package, values);
    // The refresh comes before the selection, so that the card is looked for in the rebuilt list.
    refresh_procurement_view(win);
    _select_procurement_package_by_id(win, id);
    guarded_step(win, "procurement autosave", [&win] { win.autosave_project(); });
}

} // namespace procurement_controller
} // namespace kelvoran::ui
