/*
 * Adds and deletes bid packages and adds typed rows in the project's package list. Each action
 * gathers and checks what the user gives through the window's prompts, changes the list, then
 * refreshes the procurement view and asks for an autosave, so a cancelled or refused entry leaves
 * the project as it was. Packages are carried across dialogs by their cleaned id and not by
 * pointer, because the list may change while a dialog is open.
 */
#include "kelvoran/ui/procurement/manual_packages.h"

#include "kelvoran/procurement/bid_packages.h"
#include "kelvoran/procurement/package_edits.h"
#include "kelvoran/project/project_lists_section.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/ui/procurement/procurement_tab.h"
#include "kelvoran/ui/standards/standard_controller.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvoran::ui {

using namespace kelvoran::procurement;

// The fields start from the caller's suggestions and stay editable. Nothing is checked here:
// add_manual_row refuses an empty code or description after the dialog closes.
ManualBidRowDialog::ManualBidRowDialog(QWidget* parent, const QString& code, const QString& description,
                                       const QString& unit)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Add procurement row"));
    resize(460, 220);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout();
    layout->addLayout(form);
    edit_code = new QLineEdit(code, this);
    form->addRow(QStringLiteral("Code:"), edit_code);
    edit_description = new QLineEdit(description, this);
    form->addRow(QStringLiteral("Description:"), edit_description);
    spn_qty = new QDoubleSpinBox(this);
    spn_qty->setRange(-MANUAL_ROW_QTY_LIMIT, MANUAL_ROW_QTY_LIMIT);
    // Four decimals bound what can be entered, so 1.23456 becomes 1.2346. The range is symmetric,
    // which lets a row carry a negative quantity.
    spn_qty->setDecimals(4);
    spn_qty->setValue(0.0);
    form->addRow(QStringLiteral("Qty:"), spn_qty);
    edit_unit = new QLineEdit(unit, this);
    form->addRow(QStringLiteral("Unit:"), edit_unit);
    buttons = new QDialogButtonBox(this);
    // The buttons have their own captions, so their roles are what make the box emit accepted or
    // rejected.
    buttons->addButton(QStringLiteral("Add"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

Json ManualBidRowDialog::row_data() const
{
    return manual_bid_row(edit_code->text(), edit_description->text(), spn_qty->value(), edit_unit->text());
}

namespace procurement_controller {

namespace {

const QString kTitle = QStringLiteral("Bid comparison");

void request_autosave(KelvoranQt& win)
{
    guarded_step(win, "procurement autosave", [&win] { win.autosave_project(); });
}

// Gives an empty string for a value that is no object or has no id, so callers can compare ids
// without checking the shape first.
QString package_id(const Json& package)
{
    return package.is_object() && package.contains("id") ? _clean_text(package["id"]) : QString();
}

// The result points into the project's own list. Adding or erasing packages can invalidate it, so
// look it up again after anything that may change the list.
Json* package_by_id(KelvoranQt& win, const QString& id)
{
    for (Json& entry : win.lists_section().procurement_packages)
        if (entry.is_object() && package_id(entry) == id)
            return &entry;
    return nullptr;
}

// An absent table, no current row or an empty cell all give an empty string, which serves
// add_manual_row as "no suggestion".
QString current_cell_text(QTableWidget* table, int column)
{
    if (table == nullptr || table->currentRow() < 0)
        return {};
    const QTableWidgetItem* item = table->item(table->currentRow(), column);
    return item ? _clean_text(item->text()) : QString();
}

} // namespace

void add_manual_package(KelvoranQt& win)
{
    const std::optional<QString> typed =
        win.prompts.text(&win, QStringLiteral("Add bid package"), QStringLiteral("Package name:"),
                         QStringLiteral("New bid package"));
    if (!typed)
        return;
    const QString name = _clean_text(*typed);
    if (name.isEmpty()) {
        win.prompts.information(&win, kTitle, QStringLiteral("Package name is required."));
        return;
    }
    Json package = make_manual_package(name, QDateTime::currentDateTime());
    // The id is taken before the package is moved into the list. It is needed afterwards to select
    // the new card, which exists only once the view has been refreshed.
    const QString id = package_id(package);
    win.lists_section().procurement_packages.push_back(std::move(package));
    refresh_procurement_view(win);
    _select_procurement_package_by_id(win, id);
    request_autosave(win);
}

void add_manual_row(KelvoranQt& win)
{
    const Json* selected = _selected_package(win);
    if (selected == nullptr) {
        win.prompts.information(&win, kTitle, QStringLiteral("Select or add a bid package first."));
        return;
    }
    const QString id = package_id(*selected);
    ProcurementTab* tab = procurement_tab(win);
    QTableWidget* table = tab ? tab->procurement_table : nullptr;
    // Column 0 holds the code and column 3 the unit. Both are read before the dialogs open and
    // serve as starting values for the new row.
    const QString start_code = current_cell_text(table, 0);
    const QString start_unit = current_cell_text(table, 3);

    const std::optional<QString> picked = standard_controller::pick_evs_class(win, start_code, true);
    // A code typed with blanks inside is taken as the user wrote it, blanks collapsed.
    const QString parent = picked ? _clean_text(*picked) : QString();
    if (parent.isEmpty())
        return;
    // The picker ran modally: the package is found again by its id.
    const Json* package = package_by_id(win, id);
    if (package == nullptr)
        return;
    // The picked class is the parent and the row gets the next child code under it in this
    // package. When no child code comes back, the parent's own code is offered instead.
    QString code =
        _next_child_code_for_package(*package, parent, win.standard_section().sublayer_code_format);
    if (code.isEmpty())
        code = parent;

    ManualBidRowDialog dialog(&win, code, QString(), start_unit);
    if (win.prompts.run_dialog(dialog) != QDialog::Accepted)
        return;
    const Json row = dialog.row_data();
    if (_clean_text(row["code"]).isEmpty() || _clean_text(row["description"]).isEmpty()) {
        win.prompts.information(&win, kTitle, QStringLiteral("Code and description are required."));
        return;
    }
    // The row dialog was modal too, so the pointer found before it is not reused and a package
    // deleted meanwhile ends the action quietly.
    Json* target = package_by_id(win, id);
    if (target == nullptr)
        return;
    // The helper returns a complete row list, built while the old one is still in place, and the
    // package's rows are then replaced as a whole.
    const JsonRows rows = rows_with_manual_row(*target, row, &win);
    (*target)["rows"] = Json(rows);
    refresh_procurement_view(win);
    request_autosave(win);
}

void delete_selected_package(KelvoranQt& win)
{
    const Json* selected = _selected_package(win);
    if (selected == nullptr)
        return;
    // Id and name are copied out before the question, since the selected pointer is not relied on
    // once it has been answered.
    const QString id = package_id(*selected);
    const QString name = selected->contains("name") ? _clean_text((*selected)["name"]) : QString();
    if (!confirm(win.prompts, &win, QStringLiteral("Delete bid package"),
                 QStringLiteral("Delete bid package '%1'?").arg(name)))
        return;
    // The question ran modally: the package is found again by its id.
    const auto found = std::find_if(
        win.lists_section().procurement_packages.begin(), win.lists_section().procurement_packages.end(),
        [&id](const Json& entry) { return entry.is_object() && package_id(entry) == id; });
    if (found == win.lists_section().procurement_packages.end())
        return;
    win.lists_section().procurement_packages.erase(found);
    refresh_procurement_view(win);
    request_autosave(win);
}

} // namespace procurement_controller
} // namespace kelvoran::ui
