#pragma once
// The Recipients box of the Procurement tab: one row per recipient of the selected package with a
// status combo, row colours by status, edits of name, phone and comment, a recipient added by hand
// or deleted, and the box collapsed or expanded. Every change goes into the package map and asks
// for an autosave; the table is rebuilt from the package at each refresh.

#include "kelvoran/base/json_io.h"
#include "kelvoran/procurement/recipient_edits.h"

#include <QDialog>
#include <QList>
#include <QObject>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QTableWidget;

namespace kelvoran::ui {

class KelvoranQt;
class ProcurementTab;

// "Add procurement recipient": the fields of one recipient, its status and whether an empty offer
// column is made for it. Choosing "Offer received" ticks that box.
class ManualRecipientDialog : public QDialog
{
public:
    explicit ManualRecipientDialog(QWidget* parent);

    procurement::ManualRecipient recipient_data() const;

    QLineEdit* company = nullptr;
    QLineEdit* name = nullptr;
    QLineEdit* email = nullptr;
    QLineEdit* phone = nullptr;
    QComboBox* status = nullptr;
    QLineEdit* comment = nullptr;
    QCheckBox* empty_offer = nullptr;
};

// The box's state while the window lives (nothing saves it); a child of the tab.
class RecipientsBoxState : public QObject
{
public:
    explicit RecipientsBoxState(QObject* parent) : QObject(parent) {}

    bool updating = false;
    bool collapsed = false;
    QList<int> sizes_before_collapse;
};

namespace procurement_controller {

// Connects the box's buttons and the table's edits; called once when the tab is built.
void setup_procurement_recipients(KelvoranQt& win, ProcurementTab& tab);

// Fills the table, the summary and the reminder button's text for the package, or for none.
void refresh_procurement_recipients(KelvoranQt& win, Json* package);
void _apply_recipient_row_color(QTableWidget* table, int row, const Json& status);
// The row is recoloured when it is 0 or more; the summary keeps its text until the next refresh.
void _set_procurement_recipient_status(KelvoranQt& win, const QString& package_id, const QString& email,
                                       const QString& status, int row = -1);
void _on_procurement_recipient_table_changed(KelvoranQt& win, int row, int col);

void add_manual_recipient(KelvoranQt& win);
void delete_selected_recipient(KelvoranQt& win);
void toggle_procurement_recipients(KelvoranQt& win);

} // namespace procurement_controller
} // namespace kelvoran::ui
