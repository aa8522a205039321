#pragma once
// The contact form, the one place a single contact is entered or changed, and the contacts
// manager, which edits a copy of the address book that becomes the window's only on "Close".

#include "kelvoran/services/contacts_csv.h"
#include "kelvoran/ui/window/prompt_seam.h"

#include <QDialog>

#include <optional>
#include <vector>

class QPlainTextEdit;
class QPushButton;
class QTreeWidget;

namespace kelvoran::ui {

class KelvoranQt;
class SelectAllLineEdit;

class ContactEditDialog : public QDialog
{
public:
    explicit ContactEditDialog(QWidget* parent, const std::optional<ContactEntry>& contact = std::nullopt);

    // The six fields, each trimmed; nothing is required or checked.
    ContactEntry data() const;

    SelectAllLineEdit* edit_company = nullptr;
    SelectAllLineEdit* edit_first_name = nullptr;
    SelectAllLineEdit* edit_last_name = nullptr;
    SelectAllLineEdit* edit_email = nullptr;
    SelectAllLineEdit* edit_phone = nullptr;
    QPlainTextEdit* edit_notes = nullptr;
    QPushButton* btn_save = nullptr;
    QPushButton* btn_cancel = nullptr;
};

class ContactsDialog : public QDialog
{
public:
    // groups is copied: new lists holding the same records, so the window's stays as it is.
    ContactsDialog(QWidget* parent, const std::vector<ContactGroup>& groups,
                   PromptSeam prompts = dialog_prompt_seam());

    // The edited copy; the window takes it only when the dialog is accepted ("Close").
    std::vector<ContactGroup> groups;
    PromptSeam prompts;

    QTreeWidget* tree = nullptr;
    QPushButton* btn_add_group = nullptr;
    QPushButton* btn_remove_group = nullptr;
    QPushButton* btn_add_contact = nullptr;
    QPushButton* btn_edit_contact = nullptr;
    QPushButton* btn_remove_contact = nullptr;
    QPushButton* btn_export_csv = nullptr;
    QPushButton* btn_import_csv = nullptr;
    QPushButton* btn_close = nullptr;

    void add_group();
    void remove_group();
    void add_contact();
    void edit_contact();
    void remove_contact();
    void export_csv();
    void import_csv();
    // Rebuilds the tree from groups, every group expanded.
    void rebuild_tree();

private:
    // The group of the current row (itself or one of its contacts), and the contact of a contact row.
    std::optional<std::size_t> chosen_group() const;
    std::optional<std::pair<std::size_t, std::size_t>> chosen_contact() const;
};

namespace contacts_controller {

// The contacts CSV dialogs shared by the tab and the manager. Export: the save dialog, the file,
// "Contacts exported." or the failure. Import: the open dialog, the rows added to groups or the
// failure shown; the rows added and skipped, none when nothing was read. The counts are reported
// afterwards.
void export_contacts_csv(const PromptSeam& prompts, QWidget* parent, const std::vector<ContactGroup>& groups);
std::optional<services::ContactsCsvImport> import_contacts_csv(const PromptSeam& prompts, QWidget* parent,
                                                               std::vector<ContactGroup>& groups);
void report_import(const PromptSeam& prompts, QWidget* parent, const services::ContactsCsvImport& import);

// File > "Manage Contacts": the manager on a copy; "Close" makes it the address book, writes the
// file and refreshes the Contacts tab and the composer.
void action_manage_contacts(KelvoranQt& win);

} // namespace contacts_controller
} // namespace kelvoran::ui
