/*
 * Fills the recipients table from the selected package and carries edits, status choices,
 * additions and deletions back into it. Table row i stands for record i of the package, so changes
 * to the set of rows go through a full refresh. Statuses and reminder times are kept apart from
 * the records, in maps keyed by the normalised email address. A state object parented to the tab
 * holds the refill flag, which keeps the table's own filling from being taken for user edits, and
 * the splitter sizes from before a collapse. Handlers that open a dialog keep the package id and
 * look the package up again afterwards.
 */
#include "kelvoran/ui/procurement/procurement_recipients.h"

#include "kelvoran/procurement/bid_packages.h"
#include "kelvoran/project/project_lists_section.h"
#include "kelvoran/ui/procurement/procurement_tab.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

namespace kelvoran::ui {

using namespace kelvoran::procurement;

// The dialog only collects input: OK accepts whatever was typed, and the caller checks it
// afterwards. The widgets are children of the dialog and are destroyed with it.
ManualRecipientDialog::ManualRecipientDialog(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Add procurement recipient"));
    resize(460, 300);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout();
    company = new QLineEdit(this);
    name = new QLineEdit(this);
    email = new QLineEdit(this);
    phone = new QLineEdit(this);
    status = new QComboBox(this);
    // The label is what the user sees; the key travels as item data and is what recipient_data
    // reads back.
    for (const auto& option : RECIPIENT_STATUS_OPTIONS)
        status->addItem(QString::fromLatin1(option.label), QString::fromLatin1(option.key));
    status->setCurrentIndex(0);
    comment = new QLineEdit(this);
    empty_offer = new QCheckBox(QStringLiteral("Create empty comparison offer column"), this);
    form->addRow(QStringLiteral("Contact/company:"), company);
    form->addRow(QStringLiteral("Name:"), name);
    form->addRow(QStringLiteral("Email:"), email);
    form->addRow(QStringLiteral("Phone:"), phone);
    form->addRow(QStringLiteral("Status:"), status);
    form->addRow(QStringLiteral("Comment:"), comment);
    layout->addLayout(form);
    layout->addWidget(empty_offer);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Add"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // An offer already received usually comes with its column; any other status leaves the box be.
    connect(status, &QComboBox::currentIndexChanged, this, [this](int) {
        // Connected only after the combo is filled, because adding the first item already changes
        // the current index and would run this too early.
        if (status->currentData().toString() == QLatin1String("offer_received"))
            empty_offer->setChecked(true);
    });
}

// Texts are handed over as typed, without trimming or checks; just the status passes through the
// key normaliser. It must be called while the dialog still exists, since it reads the live
// widgets.
ManualRecipient ManualRecipientDialog::recipient_data() const
{
    ManualRecipient entry;
    entry.company = company->text();
    entry.name = name->text();
    entry.email = email->text();
    entry.phone = phone->text();
    entry.comment = comment->text();
    entry.status = _recipient_status_key(Json(status->currentData().toString().toStdString()));
    entry.empty_offer = empty_offer->isChecked();
    return entry;
}

namespace procurement_controller {

namespace {

// Pixel widths in the order of the header labels. The refresh indexes this array for seven
// columns, so a new column needs an entry here, a header label and a higher count in both places.
// Widths the user has dragged are set back at every refresh that shows a package.
constexpr int kColumnWidths[] = {180, 150, 220, 120, 120, 260, 145};

const QString kStateName = QStringLiteral("procurementRecipientsBoxState");

// Found by its name: the class has no meta-object of its own, so a search by type would take any
// child object for it.
RecipientsBoxState* box_state(KelvoranQt& win)
{
    // Searching direct children is enough because setup makes the tab the parent. The result is
    // null without a tab or before setup has run, so callers test it.
    ProcurementTab* tab = procurement_tab(win);
    QObject* found = tab ? tab->findChild<QObject*>(kStateName, Qt::FindDirectChildrenOnly) : nullptr;
    return dynamic_cast<RecipientsBoxState*>(found);
}

QString text_of(const Json& map, const char* key)
{
    // The contains test must come first: indexing a const Json object with a missing key is
    // undefined behaviour.
    return map.is_object() && map.contains(key) ? _clean_text(map[key]) : QString();
}

Json* package_by_id(KelvoranQt& win, const QString& id)
{
    // An empty id is refused up front; otherwise it would match the first package that has no id.
    if (id.isEmpty())
        return nullptr;
    for (Json& package : win.lists_section().procurement_packages)
        if (package.is_object() && text_of(package, "id") == id)
            return &package;
    return nullptr;
}

void request_autosave(KelvoranQt& win)
{
    guarded_step(win, "procurement autosave", [&win] { win.autosave_project(); });
}

void inform(KelvoranQt& win, const QString& text)
{
    win.prompts.information(&win, QStringLiteral("Procurement"), text);
}

// Flags are set explicitly because a new table item is editable by default. The item has no owner
// until the caller puts it into a table.
QTableWidgetItem* cell(const QString& text, bool editable)
{
    auto* item = new QTableWidgetItem(text);
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (editable)
        flags |= Qt::ItemIsEditable;
    item->setFlags(flags);
    return item;
}

} // namespace

// Paints one row in its status colour, or clears it when the status has none. Changing an item's
// background raises cellChanged just as a text edit does, so outside a refresh the recoloured
// cells come back through _on_procurement_recipient_table_changed with their text unchanged.
void _apply_recipient_row_color(QTableWidget* table, int row, const Json& status)
{
    if (table == nullptr || row < 0 || row >= table->rowCount())
        return;
    const QString colour = _recipient_status_color(status);
    for (int col = 0; col < table->columnCount(); ++col) {
        if (QTableWidgetItem* item = table->item(row, col)) {
            // An invalid QVariant removes the brush, so the cell falls back to the table's own
            // background.
            if (colour.isEmpty())
                item->setData(Qt::BackgroundRole, QVariant());
            else
                item->setBackground(QColor(colour));
        }
        // The status cell has a combo on top of its item, and the item's brush doesn't colour that
        // widget; it needs a style sheet.
        if (QWidget* widget = table->cellWidget(row, col))
            widget->setStyleSheet(
                colour.isEmpty()
                    ? QString()
                    : QStringLiteral("QComboBox { background-color: %1; color: white; }").arg(colour));
    }
}

// Rebuilds the table, the reminder button and the summary from the package, or empties them when
// there is none. It also writes to the package: a missing reminder map is created and each status
// is stored back in normalised form. No autosave is requested here; the callers that changed
// something do that.
void refresh_procurement_recipients(KelvoranQt& win, Json* package)
{
    ProcurementTab* tab = procurement_tab(win);
    RecipientsBoxState* state = box_state(win);
    if (tab == nullptr || tab->procurement_recipients_table == nullptr)
        return;
    QTableWidget* table = tab->procurement_recipients_table;
    // Sets the flag for the length of this function and clears it in the destructor, so the early
    // return and an exception also leave edits enabled again.
    struct Filling
    {
        RecipientsBoxState* state;
        explicit Filling(RecipientsBoxState* s)
            : state(s)
        {
            if (state)
                state->updating = true;
        }
        ~Filling()
        {
            if (state)
                state->updating = false;
        }
    } filling(state);
    // Silences the table's cellChanged while items are set. The view still updates, since it
    // listens to the model, whose signals are not blocked.
    const QSignalBlocker blocker(table);
    // Emptying the table also destroys the status combos of the previous fill, so a refresh must
    // not run from inside a combo's own signal.
    table->clear();
    table->setRowCount(0);
    table->setColumnCount(7);
    table->setHorizontalHeaderLabels(
        {QStringLiteral("Contact"), QStringLiteral("Name"), QStringLiteral("Email"), QStringLiteral("Phone"),
         QStringLiteral("Status"), QStringLiteral("Comment"), QStringLiteral("Last reminder")});
    // The reminders go out through their own window once that is built; until then the button only
    // counts who has not answered.
    if (package == nullptr || !package->is_object()) {
        tab->btn_proc_send_reminders->setText(QStringLiteral("Send reminders"));
        // No package, nobody to remind.
        tab->btn_proc_send_reminders->setEnabled(false);
        tab->lbl_proc_recipients_summary->setText(_recipient_summary(nullptr));
        return;
    }
    const JsonRows records = _ensure_package_recipient_records(*package);
    if (!(*package).contains("recipient_reminders") || !(*package)["recipient_reminders"].is_object())
        (*package)["recipient_reminders"] = Json::object();
    // Held as const, so looking up an address can't insert an entry.
    const Json& reminders = (*package)["recipient_reminders"];
    const QString package_id = text_of(*package, "id");
    table->setRowCount(static_cast<int>(records.size()));
    int unanswered = 0;
    bool any_address = false;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const int row = static_cast<int>(i);
        const Json& record = records[i];
        const QString email = text_of(record, "email");
        any_address = any_address || !email.trimmed().isEmpty();
        // Records whose addresses normalise to the same key share one status and one reminder
        // time.
        const std::string key = _norm_email(email).toStdString();
        // value() throws unless recipient_statuses is an object, so the map must be in place
        // before this loop. An address without a status is passed on as empty text, and the
        // normaliser picks the key.
        const QString status = _recipient_status_key((*package)["recipient_statuses"].value(key, Json("")));
        (*package)["recipient_statuses"][key] = status.toStdString();
        if (_recipient_needs_reminder(Json(status.toStdString())))
            ++unanswered;
        table->setItem(row, RECIPIENT_COL_CONTACT, cell(_recipient_display(record), false));
        table->setItem(row, RECIPIENT_COL_NAME, cell(_recipient_name(record), true));
        // The address is read-only because the status and reminder maps are keyed by it; an edit
        // here would cut the record off from both.
        table->setItem(row, RECIPIENT_COL_EMAIL, cell(email, false));
        table->setItem(row, RECIPIENT_COL_PHONE, cell(text_of(record, "phone"), true));
        // An empty item behind the combo gives the row colouring something to paint in this
        // column.
        table->setItem(row, RECIPIENT_COL_STATUS, cell(QString(), false));
        table->setItem(row, RECIPIENT_COL_COMMENT, cell(text_of(record, "comment"), true));
        table->setItem(row, RECIPIENT_COL_LAST_REMINDER,
                       cell(reminders.contains(key) ? _clean_text(reminders[key]) : QString(), false));
        auto* combo = new QComboBox(table);
        for (const auto& option : RECIPIENT_STATUS_OPTIONS)
            combo->addItem(QString::fromLatin1(option.label), QString::fromLatin1(option.key));
        // findData returns -1 for an unknown key, which becomes 0, the first option. The index is
        // set before the signal is connected, so showing the stored status doesn't count as a
        // change.
        combo->setCurrentIndex(std::max(0, combo->findData(status)));
        // The lambda outlives this loop, so it copies the id, address and row instead of keeping
        // the package pointer. With the combo as context the connection ends when the combo is
        // destroyed.
        QObject::connect(combo, &QComboBox::currentIndexChanged, combo,
                         [&win, combo, package_id, email, row](int) {
                             guarded_step(win, "_set_procurement_recipient_status", [&] {
                                 _set_procurement_recipient_status(win, package_id, email,
                                                                   combo->currentData().toString(), row);
                             });
                         });
        table->setCellWidget(row, RECIPIENT_COL_STATUS, combo);
        // Comes after setCellWidget, otherwise the combo would miss its style sheet.
        _apply_recipient_row_color(table, row, Json(status.toStdString()));
    }
    for (int col = 0; col < 7; ++col)
        table->setColumnWidth(col, kColumnWidths[col]);
    // Enabling depends on addresses and the number on missing answers, independently. Two
    // unanswered recipients without an address give a disabled "Send reminders (2)"; one answered
    // recipient with an address gives an enabled button without a number.
    tab->btn_proc_send_reminders->setEnabled(any_address);
    tab->btn_proc_send_reminders->setText(unanswered > 0
                                              ? QStringLiteral("Send reminders (%1)").arg(unanswered)
                                              : QStringLiteral("Send reminders"));
    tab->lbl_proc_recipients_summary->setText(_recipient_summary(package));
}

// Stores a status chosen in a row's combo. The package is found by id, not by the current
// selection, so the choice lands in the package the row was built from. Only the row is
// recoloured: a rebuild would delete the combo whose signal is still being handled. A negative row
// stores the status without touching the table.
void _set_procurement_recipient_status(KelvoranQt& win, const QString& package_id, const QString& email,
                                       const QString& status, int row)
{
    Json* package = package_by_id(win, package_id);
    if (package == nullptr)
        return;
    const Json value(status.toStdString());
    set_recipient_status(*package, email, value);
    ProcurementTab* tab = procurement_tab(win);
    if (tab != nullptr && row >= 0)
        _apply_recipient_row_color(tab->procurement_recipients_table, row, value);
    request_autosave(win);
}

// Takes a cell edit into the selected package, passing the table row on as the record's index.
// Changes made during a refill are ignored through the updating flag, and a save is requested only
// when edit_recipient_cell reports true.
void _on_procurement_recipient_table_changed(KelvoranQt& win, int row, int col)
{
    RecipientsBoxState* state = box_state(win);
    ProcurementTab* tab = procurement_tab(win);
    if ((state != nullptr && state->updating) || tab == nullptr ||
        tab->procurement_recipients_table == nullptr)
        return;
    Json* package = _selected_package(win);
    if (package == nullptr)
        return;
    QTableWidgetItem* item = tab->procurement_recipients_table->item(row, col);
    if (item == nullptr)
        return;
    if (edit_recipient_cell(*package, row, col, item->text()))
        request_autosave(win);
}

void add_manual_recipient(KelvoranQt& win)
{
    Json* package = _selected_package(win);
    if (package == nullptr) {
        inform(win, QStringLiteral("Select a bid package first."));
        return;
    }
    const QString id = text_of(*package, "id");
    ManualRecipientDialog dialog(&win);
    if (win.prompts.run_dialog(dialog) != QDialog::Accepted)
        return;
    const ManualRecipient entry = dialog.recipient_data();
    // Checked after the dialog has closed, so a rejected entry shows the reason and adds nothing.
    if (const auto problem = manual_recipient_problem(entry)) {
        inform(win, *problem);
        return;
    }
    // The dialog ran modally: the package is looked up again by its id.
    package = package_by_id(win, id);
    if (package == nullptr)
        return;
    add_recipient_to_package(*package, entry, QDateTime::currentDateTime());
    refresh_procurement_view(win);
    request_autosave(win);
}

// Deletes the recipient in the table's current row after a confirmation. The row is a position in
// the record list, so with three records 0 to 2 are accepted; -1, meaning no current row, gets the
// message instead.
void delete_selected_recipient(KelvoranQt& win)
{
    ProcurementTab* tab = procurement_tab(win);
    Json* package = _selected_package(win);
    if (package == nullptr || tab == nullptr || tab->procurement_recipients_table == nullptr) {
        inform(win, QStringLiteral("Select a bid package first."));
        return;
    }
    const int row = tab->procurement_recipients_table->currentRow();
    const JsonRows records = _ensure_package_recipient_records(*package);
    if (row < 0 || static_cast<std::size_t>(row) >= records.size()) {
        inform(win, QStringLiteral("Select a recipient row first."));
        return;
    }
    const QString id = text_of(*package, "id");
    const QString label = _recipient_display(records[static_cast<std::size_t>(row)]);
    if (!confirm(win.prompts, &win, QStringLiteral("Delete recipient"),
                 QStringLiteral("Delete recipient '%1' from this bid package?").arg(label)))
        return;
    package = package_by_id(win, id);
    // A package that has gone, or a removal that reports false, ends here without a refresh or a
    // save.
    if (package == nullptr || !remove_recipient(*package, row))
        return;
    refresh_procurement_view(win);
    request_autosave(win);
}

// Folds the recipients pane away or brings it back. The collapsed flag, not the actual splitter
// sizes, decides which way it goes, and the button text names the next action.
void toggle_procurement_recipients(KelvoranQt& win)
{
    ProcurementTab* tab = procurement_tab(win);
    RecipientsBoxState* state = box_state(win);
    if (tab == nullptr || state == nullptr || tab->procurement_detail_splitter == nullptr ||
        tab->procurement_detail_splitter->count() != 2)
        return;
    QSplitter* splitter = tab->procurement_detail_splitter;
    // The remembered sizes count only if there is one for each pane; otherwise the default split
    // is used.
    if (state->collapsed) {
        splitter->setSizes(state->sizes_before_collapse.size() == 2 ? state->sizes_before_collapse
                                                                    : QList<int>{180, 640});
        state->collapsed = false;
        tab->btn_proc_toggle_recipients->setText(QStringLiteral("Collapse recipients"));
        return;
    }
    const QList<int> sizes = splitter->sizes();
    // A first pane of 20 pixels or less isn't worth remembering, as expanding would bring back a
    // sliver. Sizes {200, 700} are kept, while {10, 890} is replaced by {180, 640}.
    if (sizes.size() == 2 && sizes[0] > 20)
        state->sizes_before_collapse = sizes;
    else
        state->sizes_before_collapse = {180, 640};
    int total = 0;
    for (int size : sizes)
        total += size;
    // The second pane gets the whole total, but at least 800: {200, 700} becomes {0, 900} and
    // {150, 450} becomes {0, 800}. QSplitter fits the numbers to its real size, so the total
    // needn't match it.
    splitter->setSizes({0, std::max(total, 800)});
    state->collapsed = true;
    tab->btn_proc_toggle_recipients->setText(QStringLiteral("Expand recipients"));
}

// Prepares the box once for a tab. The state object is created only if absent, but the cellChanged
// connection has no such guard, and a second call would handle each edit twice.
void setup_procurement_recipients(KelvoranQt& win, ProcurementTab& tab)
{
    // The tab owns the state object, and the name makes it findable for box_state.
    if (box_state(win) == nullptr)
        (new RecipientsBoxState(&tab))->setObjectName(kStateName);
    bind(win, tab.btn_proc_add_recipient, "add_manual_recipient", [&win] { add_manual_recipient(win); });
    bind(win, tab.btn_proc_delete_recipient, "delete_selected_recipient",
         [&win] { delete_selected_recipient(win); });
    bind(win, tab.btn_proc_toggle_recipients, "toggle_procurement_recipients",
         [&win] { toggle_procurement_recipients(win); });
    QTableWidget* table = tab.procurement_recipients_table;
    // The rows carry their status colour; the style's light alternate rows left the light text of
    // every second recipient unreadable.
    table->setAlternatingRowColors(false);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // With single, whole-row selection the highlighted row is the one that deletion acts on.
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->verticalHeader()->setVisible(false);
    // The tab is the context object, so the connection ends with it; the window is captured by
    // reference and must live at least as long.
    QObject::connect(table, &QTableWidget::cellChanged, &tab, [&win](int row, int col) {
        guarded_step(win, "_on_procurement_recipient_table_changed",
                     [&] { _on_procurement_recipient_table_changed(win, row, col); });
    });
}

} // namespace procurement_controller
} // namespace kelvoran::ui
