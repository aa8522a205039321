/*
 * Lays out the contacts page and carries out what its buttons ask for, with list and table
 * positions serving as indexes into the window's contact_groups. An edit runs one path: find the
 * chosen group or contact by row, ask through win.prompts, change the list, call
 * _sync_contacts_after_change, then choose the row again. The widgets hold text copies only, so a
 * change to the list shows once a refresh has refilled them. The group list drives the table: a
 * new current row refills it. Because rows stand for indexes, neither view may be sorted or
 * filtered without a mapping back to contact_groups.
 */
#include "kelvoran/ui/contacts/contacts_tab.h"

#include "kelvoran/project/contacts_section.h"
#include "kelvoran/services/contacts.h"
#include "kelvoran/services/contacts_file_sync.h"
#include "kelvoran/ui/contacts/contact_dialogs.h"
#include "kelvoran/ui/email/email_composer.h"
#include "kelvoran/ui/widgets/display_text_views.h"
#include "kelvoran/ui/widgets/widgets.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

namespace kelvoran::ui {

namespace {

// Serves both as the heading while no group is chosen and as the caption of the "Select a ...
// first" messages.
const QString kTitle = QStringLiteral("Contacts");

// Auto-default is turned off so that Enter pressed elsewhere in an enclosing dialog does not
// trigger one of these buttons.
QPushButton* tab_button(const char* text, QWidget* parent)
{
    auto* b = new QPushButton(QString::fromUtf8(text), parent);
    b->setAutoDefault(false);
    return b;
}

} // namespace

// Only creates and arranges widgets, each owned through its Qt parent. Signals are connected in
// setup_contacts_tab, because the operations need the window and the constructor knows only its
// parent widget.
ContactsTab::ContactsTab(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("contacts_tab"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    btn_add_group = tab_button("Add group", this);
    btn_rename_group = tab_button("Rename group", this);
    btn_delete_group = tab_button("Delete group", this);
    btn_add_contact = tab_button("Add contact", this);
    btn_edit_contact = tab_button("Edit contact", this);
    btn_delete_contact = tab_button("Delete contact", this);
    btn_import_csv = tab_button("Import CSV", this);
    btn_export_csv = tab_button("Export CSV", this);
    btn_refresh = tab_button("Refresh", this);
    add_wrapped_row(layout,
                    {btn_add_group, btn_rename_group, btn_delete_group, btn_add_contact, btn_edit_contact,
                     btn_delete_contact, btn_import_csv, btn_export_csv, btn_refresh});

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    auto* left = new QWidget(splitter);
    auto* left_layout = new QVBoxLayout(left);
    left_layout->setContentsMargins(0, 0, 0, 0);
    left_layout->addWidget(new QLabel(QStringLiteral("Groups"), left));
    contacts_group_list = new QListWidget(left);
    contacts_group_list->setObjectName(QStringLiteral("contacts_group_list"));
    left_layout->addWidget(contacts_group_list, 1);

    auto* right = new QWidget(splitter);
    auto* right_layout = new QVBoxLayout(right);
    right_layout->setContentsMargins(0, 0, 0, 0);
    contacts_group_title = new QLabel(kTitle, right);
    contacts_group_title->setObjectName(QStringLiteral("contacts_group_title"));
    right_layout->addWidget(contacts_group_title);
    // The six columns are matched by position to the cells array in refresh_contacts_table, so a
    // column added or moved here must change there too, along with the widths and the tooltip's
    // column number.
    contacts_table = new QTableWidget(0, 6, right);
    contacts_table->setObjectName(QStringLiteral("contacts_table"));
    contacts_table->setHorizontalHeaderLabels({QStringLiteral("Company"), QStringLiteral("First name"),
                                               QStringLiteral("Last name"), QStringLiteral("Email"),
                                               QStringLiteral("Phone"), QStringLiteral("Notes")});
    // Whole-row, single selection fits operations that act on one contact, which chosen_contact
    // reads from the current row.
    contacts_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    contacts_table->setSelectionMode(QAbstractItemView::SingleSelection);
    // Text typed into a cell would never reach contact_groups, so editing goes through the dialog,
    // which a double click also opens.
    contacts_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    contacts_table->verticalHeader()->setDefaultSectionSize(24);
    // Five widths for six columns: the last one, Notes, takes whatever width is left through the
    // stretched last section.
    const int widths[] = {220, 130, 130, 260, 130};
    for (int c = 0; c < 5; ++c)
        contacts_table->setColumnWidth(c, widths[c]);
    contacts_table->horizontalHeader()->setStretchLastSection(true);
    right_layout->addWidget(contacts_table, 1);

    splitter->addWidget(left);
    splitter->addWidget(right);
    // QSplitter shares out the real width in proportion to these numbers: with about 580 pixels to
    // divide, the groups get near 130 and the contacts near 450, minimum sizes permitting.
    splitter->setSizes({260, 900});
    layout->addWidget(splitter, 1);
}

namespace contacts_controller {

namespace {

// Turns the list's current row into an index into contact_groups. The row is checked against the
// data and not against the widget, since the list may still show an older book: row 2 with only
// two groups left gives no choice instead of an index past the end.
std::optional<std::size_t> chosen_group(KelvoranQt& win, ContactsTab& tab)
{
    const int row = tab.contacts_group_list->currentRow();
    if (row < 0 || static_cast<std::size_t>(row) >= win.contacts_section().contact_groups.size())
        return std::nullopt;
    return static_cast<std::size_t>(row);
}

// The table row means something only within the group the table was last filled for, which holds
// because a change of the current group refills the table.
std::optional<std::pair<std::size_t, std::size_t>> chosen_contact(KelvoranQt& win, ContactsTab& tab)
{
    const std::optional<std::size_t> g = chosen_group(win, tab);
    const int row = tab.contacts_table->currentRow();
    // The test of g must stay first: the later operand dereferences it.
    if (!g || row < 0 ||
        static_cast<std::size_t>(row) >= win.contacts_section().contact_groups[*g].contacts.size())
        return std::nullopt;
    return std::pair{*g, static_cast<std::size_t>(row)};
}

// After a sync: the group (and the contact row) chosen again by position, when still there.
void choose(ContactsTab& tab, std::optional<std::size_t> group, std::optional<std::size_t> row = std::nullopt)
{
    // The group goes first: if the current row changes, the list's signal refills the table at
    // once, so the row count tested below is already that of the chosen group. Selecting the
    // contact before this would lose it in the refill.
    if (group && static_cast<int>(*group) < tab.contacts_group_list->count())
        tab.contacts_group_list->setCurrentRow(static_cast<int>(*group));
    if (row && static_cast<int>(*row) < tab.contacts_table->rowCount())
        tab.contacts_table->selectRow(static_cast<int>(*row));
}

// Runs fn on the window's tab and does nothing when there is none, which spares each operation its
// own null check.
template <class Fn> void with_tab(KelvoranQt& win, Fn fn)
{
    if (ContactsTab* tab = contacts_tab(win))
        fn(*tab);
}

} // namespace

ContactsTab* contacts_tab(KelvoranQt& win)
{
    return win.tab_contacts == nullptr ? nullptr : win.tab_contacts->findChild<ContactsTab*>();
}

// Call it once per window, as each call creates another tab and page layout. The tab gets its
// parent on construction, before the final refresh, which looks it up through the window.
ContactsTab* setup_contacts_tab(KelvoranQt& win)
{
    if (win.tab_contacts == nullptr)
        return nullptr;
    auto* tab = new ContactsTab(win.tab_contacts);
    auto* page_layout = new QVBoxLayout(win.tab_contacts);
    page_layout->setContentsMargins(0, 0, 0, 0);
    page_layout->addWidget(tab);

    // The handlers hold the window by reference, so it must outlive the buttons they are bound to.
    bind(win, tab->btn_add_group, "contacts_add_group", [&win] { add_group(win); });
    bind(win, tab->btn_rename_group, "contacts_rename_group", [&win] { rename_group(win); });
    bind(win, tab->btn_delete_group, "contacts_delete_group", [&win] { delete_group(win); });
    bind(win, tab->btn_add_contact, "contacts_add_contact", [&win] { add_contact(win); });
    bind(win, tab->btn_edit_contact, "contacts_edit_contact", [&win] { edit_contact(win); });
    bind(win, tab->btn_delete_contact, "contacts_delete_contact", [&win] { delete_contact(win); });
    bind(win, tab->btn_import_csv, "contacts_import_csv", [&win] { import_csv(win); });
    bind(win, tab->btn_export_csv, "contacts_export_csv", [&win] { export_csv(win); });
    bind(win, tab->btn_refresh, "contacts_refresh", [&win] { refresh_from_file(win); });
    // With the tab as context object, Qt drops these two connections when the tab is destroyed.
    QObject::connect(tab->contacts_group_list, &QListWidget::currentRowChanged, tab,
                     [&win](int) { refresh_contacts_table(win); });
    QObject::connect(tab->contacts_table, &QTableWidget::cellDoubleClicked, tab,
                     [&win](int, int) { edit_contact(win); });
    refresh_contacts_tab(win);
    return tab;
}

void refresh_contacts_tab(KelvoranQt& win)
{
    with_tab(win, [&win](ContactsTab& tab) {
        // Read before clear(), which leaves the list without a current row.
        const int current = tab.contacts_group_list->currentRow();
        {
            // Without the block, clear() and setCurrentRow() would each set off a table refill in
            // the middle of the rebuild. The inner scope ends the block before the table is
            // refreshed.
            const QSignalBlocker block(tab.contacts_group_list);
            tab.contacts_group_list->clear();
            QStringList lines;
            lines.reserve(static_cast<qsizetype>(win.contacts_section().contact_groups.size()));
            for (const ContactGroup& g : win.contacts_section().contact_groups)
                lines << QStringLiteral("%1 (%2)").arg(g.name).arg(g.contacts.size());
            tab.contacts_group_list->addItems(lines);
            const int count = tab.contacts_group_list->count();
            // Keeps the row number, not the group: with row 2 current and the last of three groups
            // deleted, count is 2, the test 2 < 2 fails and row 0 is taken. An empty book leaves
            // no current row.
            if (count > 0)
                tab.contacts_group_list->setCurrentRow(current >= 0 && current < count ? current : 0);
        }
        // Called directly because the list's signal was blocked, and needed even when the row
        // number is unchanged, since another group may now stand there.
        refresh_contacts_table(win);
    });
}

void refresh_contacts_table(KelvoranQt& win)
{
    with_tab(win, [&win](ContactsTab& tab) {
        const std::optional<std::size_t> g = chosen_group(win, tab);
        QTableWidget* table = tab.contacts_table;
        // Painting stops during the refill so that half-filled rows don't show. Both ways out of
        // the function must switch it on again.
        table->setUpdatesEnabled(false);
        // This also removes the selection, which is why adding or editing a contact passes its row
        // to choose afterwards.
        table->clearContents();
        if (!g) {
            tab.contacts_group_title->setText(kTitle);
            table->setRowCount(0);
            table->setUpdatesEnabled(true);
            return;
        }
        const ContactGroup& group = win.contacts_section().contact_groups[*g];
        set_display_text(tab.contacts_group_title, QStringLiteral("Contacts - %1").arg(group.name));
        // The rows must exist before the loop, as setItem needs a valid row and column.
        table->setRowCount(static_cast<int>(group.contacts.size()));
        for (int r = 0; r < table->rowCount(); ++r) {
            const ContactEntry& e = group.contacts[static_cast<std::size_t>(r)];
            const QString cells[] = {e.company, e.first_name, e.last_name, e.email, e.phone, e.notes};
            for (int c = 0; c < 6; ++c) {
                // The table takes ownership of the item in setItem and deletes it at the next
                // clearContents.
                auto* item = new QTableWidgetItem(cells[c]);
                // Column 3 is Email, where the tooltip shows an address too long for its cell; a
                // blank one gets no tooltip.
                if (c == 3 && !e.email.trimmed().isEmpty())
                    item->setToolTip(e.email);
                table->setItem(r, c, item);
            }
        }
        table->setUpdatesEnabled(true);
    });
}

void _sync_contacts_after_change(KelvoranQt& win)
{
    // The file is written behind the edit; the composer shows the same book the tab edits.
    services::ContactsFileSync::of(win).queue_save(win);
    // A copy, not a reference: the composer's refresh below may replace the groups, and the
    // comparison needs them as they were before it.
    const std::vector<ContactGroup> written = win.contacts_section().contact_groups;
    refresh_contacts_tab(win);
    if (win.email_widget != nullptr) {
        // A failure in the composer is swallowed so that it cannot undo or interrupt an edit
        // already made; the comparison after it still runs.
        try {
            win.email_widget->refresh_from_parent();
        } catch (...) {
        }
        // A book without groups loads as the default groups: the tab then shows what the window
        // holds, not the list it was written from.
        if (win.contacts_section().contact_groups != written)
            refresh_contacts_tab(win);
    }
}

// Names are trimmed, and a blank one changes nothing. Duplicates are accepted, since groups are
// told apart by position.
void add_group(KelvoranQt& win)
{
    with_tab(win, [&win](ContactsTab& tab) {
        const std::optional<QString> name =
            win.prompts.text(&win, QStringLiteral("Add group"), QStringLiteral("Group name:"), QString());
        if (!name || name->trimmed().isEmpty())
            return;
        win.contacts_section().contact_groups.push_back(ContactGroup{name->trimmed(), {}});
        // Taken before the sync, which may replace the list: adding to three groups gives index 3,
        // and choose ignores it if that row no longer exists.
        const std::size_t added = win.contacts_section().contact_groups.size() - 1;
        _sync_contacts_after_change(win);
        choose(tab, added);
    });
}

void rename_group(KelvoranQt& win)
{
    with_tab(win, [&win](ContactsTab& tab) {
        const std::optional<std::size_t> g = chosen_group(win, tab);
        if (!g) {
            win.prompts.information(&win, kTitle, QStringLiteral("Select a group first."));
            return;
        }
        const std::optional<QString> name =
            win.prompts.text(&win, QStringLiteral("Rename group"), QStringLiteral("Group name:"),
                             win.contacts_section().contact_groups[*g].name);
        if (!name || name->trimmed().isEmpty())
            return;
        win.contacts_section().contact_groups[*g].name = name->trimmed();
        _sync_contacts_after_change(win);
        choose(tab, g);
    });
}

void delete_group(KelvoranQt& win)
{
    with_tab(win, [&win](ContactsTab& tab) {
        const std::optional<std::size_t> g = chosen_group(win, tab);
        if (!g) {
            win.prompts.information(&win, kTitle, QStringLiteral("Select a group first."));
            return;
        }
        // This reference serves the question only; the erase below invalidates it.
        const ContactGroup& group = win.contacts_section().contact_groups[*g];
        if (!confirm(win.prompts, &win, QStringLiteral("Delete group"),
                     QStringLiteral("Delete group '%1' and its %2 contact(s)?")
                         .arg(group.name)
                         .arg(group.contacts.size())))
            return;
        win.contacts_section().contact_groups.erase(win.contacts_section().contact_groups.begin() +
                                                    static_cast<std::ptrdiff_t>(*g));
        // No choose here: the refresh keeps the row number, so the group after the deleted one
        // moves into the choice, or the first group when the last was deleted.
        _sync_contacts_after_change(win);
    });
}

void add_contact(KelvoranQt& win)
{
    with_tab(win, [&win](ContactsTab& tab) {
        const std::optional<std::size_t> g = chosen_group(win, tab);
        if (!g) {
            win.prompts.information(&win, kTitle, QStringLiteral("Select a group first."));
            return;
        }
        ContactEditDialog form(&win);
        if (win.prompts.run_dialog(form) != QDialog::Accepted)
            return;
        // Fetched after the dialog has closed, and row is worked out before the sync, because the
        // sync may replace the groups and leave this reference dangling.
        auto& list = win.contacts_section().contact_groups[*g].contacts;
        list.push_back(form.data());
        const std::size_t row = list.size() - 1;
        _sync_contacts_after_change(win);
        choose(tab, g, row);
    });
}

// The position is found before the dialog opens and used again after it closes, so the order of
// groups and contacts must not change in between.
void edit_contact(KelvoranQt& win)
{
    with_tab(win, [&win](ContactsTab& tab) {
        const auto chosen = chosen_contact(win, tab);
        if (!chosen) {
            win.prompts.information(&win, kTitle, QStringLiteral("Select a contact first."));
            return;
        }
        ContactEditDialog form(&win,
                               win.contacts_section().contact_groups[chosen->first].contacts[chosen->second]);
        if (win.prompts.run_dialog(form) != QDialog::Accepted)
            return;
        win.contacts_section().contact_groups[chosen->first].contacts[chosen->second] = form.data();
        _sync_contacts_after_change(win);
        choose(tab, chosen->first, chosen->second);
    });
}

void delete_contact(KelvoranQt& win)
{
    with_tab(win, [&win](ContactsTab& tab) {
        const auto chosen = chosen_contact(win, tab);
        if (!chosen) {
            win.prompts.information(&win, kTitle, QStringLiteral("Select a contact first."));
            return;
        }
        QString display =
            win.contacts_section().contact_groups[chosen->first].contacts[chosen->second].display_name();
        // A contact without a display name still gives a readable question, "Delete contact?".
        if (display.isEmpty())
            display = QStringLiteral("contact");
        if (!confirm(win.prompts, &win, QStringLiteral("Delete contact"),
                     QStringLiteral("Delete %1?").arg(display)))
            return;
        auto& list = win.contacts_section().contact_groups[chosen->first].contacts;
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(chosen->second));
        _sync_contacts_after_change(win);
        // Only the group is chosen again, so the contact that moved up into the deleted one's
        // place is not selected for a further delete.
        choose(tab, chosen->first);
    });
}

void import_csv(KelvoranQt& win)
{
    // An empty result skips both the save and the report. Otherwise the sync comes first, so the
    // tab already shows the new contacts when the report appears.
    if (const auto imported = import_contacts_csv(win.prompts, &win, win.contacts_section().contact_groups)) {
        _sync_contacts_after_change(win);
        report_import(win.prompts, &win, *imported);
    }
}

void export_csv(KelvoranQt& win)
{
    // Passes the whole book, whichever group is chosen.
    export_contacts_csv(win.prompts, &win, win.contacts_section().contact_groups);
}

void refresh_from_file(KelvoranQt& win)
{
    // Loading comes first because the refresh reads the window's groups. No save is queued here,
    // as this is a read from the file and not an edit.
    services::ContactsFileSync::of(win).load(win);
    refresh_contacts_tab(win);
}

void connect_controls(KelvoranQt& win)
{
    bind(win, win.act_manage_contacts, "action_manage_contacts", [&win] { action_manage_contacts(win); });
}

} // namespace contacts_controller
} // namespace kelvoran::ui
