#pragma once
// The Contacts tab: the address book's groups on the left, the chosen group's contacts on the
// right, nine buttons above. It keeps no data of its own: every change acts on the window's
// contact_groups, writes the contacts file and refreshes the tab and the composer.

#include <QWidget>

class QLabel;
class QListWidget;
class QPushButton;
class QTableWidget;

namespace kelvoran::ui {

class KelvoranQt;

class ContactsTab : public QWidget
{
public:
    explicit ContactsTab(QWidget* parent);

    QListWidget* contacts_group_list = nullptr;
    QLabel* contacts_group_title = nullptr;
    QTableWidget* contacts_table = nullptr;
    QPushButton* btn_add_group = nullptr;
    QPushButton* btn_rename_group = nullptr;
    QPushButton* btn_delete_group = nullptr;
    QPushButton* btn_add_contact = nullptr;
    QPushButton* btn_edit_contact = nullptr;
    QPushButton* btn_delete_contact = nullptr;
    QPushButton* btn_import_csv = nullptr;
    QPushButton* btn_export_csv = nullptr;
    QPushButton* btn_refresh = nullptr;
};

namespace contacts_controller {

// Builds the tab into win.tab_contacts, connects it and fills it.
ContactsTab* setup_contacts_tab(KelvoranQt& win);
// The tab of the window, none before it is built.
ContactsTab* contacts_tab(KelvoranQt& win);

// Refills the group list (keeping the current row when it still exists, else the first) and then
// the table; nothing before the tab exists.
void refresh_contacts_tab(KelvoranQt& win);
// Refills the title and the table for the chosen group.
void refresh_contacts_table(KelvoranQt& win);

// Writes the contacts file, refreshes this tab and asks the composer to refresh itself.
void _sync_contacts_after_change(KelvoranQt& win);

// The buttons' operations.
void add_group(KelvoranQt& win);
void rename_group(KelvoranQt& win);
void delete_group(KelvoranQt& win);
void add_contact(KelvoranQt& win);
void edit_contact(KelvoranQt& win);
void delete_contact(KelvoranQt& win);
void import_csv(KelvoranQt& win);
void export_csv(KelvoranQt& win);
void refresh_from_file(KelvoranQt& win);

// Connects File > "Manage Contacts".
void connect_controls(KelvoranQt& win);

} // namespace contacts_controller
} // namespace kelvoran::ui
