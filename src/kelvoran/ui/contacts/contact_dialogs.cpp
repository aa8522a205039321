/*
 * Shows the form for one contact and the manager for grouped contacts, and runs the CSV export and
 * import with their messages. The manager works on its own vector of groups and shows it as a
 * two-level tree whose rows hold only positions in that vector. A command turns the current row
 * into positions, asks the user through the prompt seam, changes the vector and then rebuilds the
 * tree, because the stored positions may no longer fit. action_manage_contacts copies the window's
 * groups into the manager and moves the result back after acceptance.
 */
#include "kelvoran/ui/contacts/contact_dialogs.h"

#include "kelvoran/base/json_io.h"
#include "kelvoran/project/contacts_section.h"
#include "kelvoran/services/contacts.h"
#include "kelvoran/services/contacts_csv.h"
#include "kelvoran/ui/contacts/contacts_tab.h"
#include "kelvoran/ui/email/email_composer.h"
#include "kelvoran/ui/widgets/widgets.h"
#include "kelvoran/ui/window/main_window.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace kelvoran::ui {

namespace {

const QString kContactsTitle = QStringLiteral("Contacts");
const QString kCsvFilter = QStringLiteral("CSV files (*.csv);;All files (*.*)");
// Group rows carry only kGroupRole, contact rows carry both roles. The missing kContactRole is
// what tells a group row from a contact row.
constexpr int kGroupRole = Qt::UserRole;
constexpr int kContactRole = Qt::UserRole + 1;

// Push buttons in a QDialog are auto-default unless told otherwise, so without the setAutoDefault
// call Enter could click one of the manager's commands.
QPushButton* button(const char* text, QWidget* parent)
{
    auto* b = new QPushButton(QString::fromUtf8(text), parent);
    b->setAutoDefault(false);
    return b;
}

} // namespace

ContactEditDialog::ContactEditDialog(QWidget* parent, const std::optional<ContactEntry>& contact)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Contact"));
    setModal(true);
    resize(420, 320);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout();
    layout->addLayout(form);
    // Without a contact the form starts from a blank entry, so adding and editing share the same
    // code below.
    const ContactEntry shown = contact.value_or(ContactEntry{});
    const auto line = [&](const char* label, const QString& value) {
        auto* edit = new SelectAllLineEdit(value, this);
        form->addRow(QString::fromUtf8(label), edit);
        return edit;
    };
    edit_company = line("Company:", shown.company);
    edit_first_name = line("First name:", shown.first_name);
    edit_last_name = line("Last name:", shown.last_name);
    edit_email = line("Email:", shown.email);
    edit_phone = line("Phone:", shown.phone);
    edit_notes = new QPlainTextEdit(shown.notes, this);
    edit_notes->setMaximumHeight(80);
    form->addRow(QStringLiteral("Notes:"), edit_notes);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    btn_save = new QPushButton(QStringLiteral("Save"), this);
    // Enter in a single-line field saves the form; in the notes box it starts a new line.
    btn_save->setDefault(true);
    btn_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    buttons->addWidget(btn_save);
    buttons->addWidget(btn_cancel);
    layout->addLayout(buttons);
    connect(btn_save, &QPushButton::clicked, this, &QDialog::accept);
    connect(btn_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// The values are passed by position, so their order here must follow ContactEntry. Trimming the
// notes touches only their ends; line breaks inside stay. Callers read this after the form has
// closed but while the object still exists.
ContactEntry ContactEditDialog::data() const
{
    return ContactEntry{edit_company->text().trimmed(),   edit_first_name->text().trimmed(),
                        edit_last_name->text().trimmed(), edit_email->text().trimmed(),
                        edit_phone->text().trimmed(),     edit_notes->toPlainText().trimmed()};
}

ContactsDialog::ContactsDialog(QWidget* parent, const std::vector<ContactGroup>& source, PromptSeam seam)
    : QDialog(parent)
    , groups(source)
    , prompts(std::move(seam))
{
    setWindowTitle(kContactsTitle);
    setModal(true);
    resize(520, 460);
    auto* layout = new QVBoxLayout(this);
    tree = new QTreeWidget(this);
    tree->setHeaderLabels({QStringLiteral("Company"), QStringLiteral("Contact"), QStringLiteral("Email"),
                           QStringLiteral("Phone"), QStringLiteral("Notes")});
    layout->addWidget(tree, 1);
    btn_add_group = button("Add group", this);
    btn_remove_group = button("Remove group", this);
    btn_add_contact = button("Add contact", this);
    btn_edit_contact = button("Edit contact", this);
    btn_remove_contact = button("Remove contact", this);
    btn_export_csv = button("Export CSV", this);
    btn_import_csv = button("Import CSV", this);
    btn_close = button("Close", this);
    add_wrapped_row(layout,
                    {btn_add_group, btn_remove_group, btn_add_contact, btn_edit_contact, btn_remove_contact});
    add_wrapped_row(layout, {btn_export_csv, btn_import_csv, btn_close});

    connect(btn_add_group, &QPushButton::clicked, this, [this] { add_group(); });
    connect(btn_remove_group, &QPushButton::clicked, this, [this] { remove_group(); });
    connect(btn_add_contact, &QPushButton::clicked, this, [this] { add_contact(); });
    connect(btn_edit_contact, &QPushButton::clicked, this, [this] { edit_contact(); });
    connect(btn_remove_contact, &QPushButton::clicked, this, [this] { remove_contact(); });
    connect(btn_export_csv, &QPushButton::clicked, this, [this] { export_csv(); });
    connect(btn_import_csv, &QPushButton::clicked, this, [this] { import_csv(); });
    // This is the only button that accepts. Leaving with Esc or the title bar rejects the dialog,
    // and the edited groups are dropped with it.
    connect(btn_close, &QPushButton::clicked, this, &QDialog::accept);
    rebuild_tree();
}

// Clearing the tree deletes its items, so no item pointer may be kept across a call, and the
// earlier current row is not restored. Must run after each change to groups, since rows find their
// data by position.
void ContactsDialog::rebuild_tree()
{
    tree->clear();
    QList<QTreeWidgetItem*> tops;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        auto* top = new QTreeWidgetItem(QStringList{groups[g].name});
        top->setData(0, kGroupRole, static_cast<qulonglong>(g));
        for (std::size_t c = 0; c < groups[g].contacts.size(); ++c) {
            const ContactEntry& e = groups[g].contacts[c];
            // The trim removes the joining space when one name is missing: "Anna" with no last
            // name gives "Anna", not "Anna ".
            auto* row = new QTreeWidgetItem(QStringList{
                e.company, (e.first_name + u' ' + e.last_name).trimmed(), e.email, e.phone, e.notes});
            row->setData(0, kGroupRole, static_cast<qulonglong>(g));
            row->setData(0, kContactRole, static_cast<qulonglong>(c));
            top->addChild(row);
        }
        tops << top;
    }
    tree->addTopLevelItems(tops);
    // Expanding works on items already in the tree, so it comes after they are added.
    tree->expandAll();
}

std::optional<std::size_t> ContactsDialog::chosen_group() const
{
    const QTreeWidgetItem* item = tree->currentItem();
    if (item == nullptr)
        return std::nullopt;
    const std::size_t g = item->data(0, kGroupRole).toULongLong();
    // The bounds check keeps a position that no longer fits from being used as an index.
    return g < groups.size() ? std::optional(g) : std::nullopt;
}

// The isValid test is essential: a missing role converts to 0, so a selected group row would
// otherwise pass for the first contact of that group.
std::optional<std::pair<std::size_t, std::size_t>> ContactsDialog::chosen_contact() const
{
    const QTreeWidgetItem* item = tree->currentItem();
    const std::optional<std::size_t> g = chosen_group();
    if (item == nullptr || !g || !item->data(0, kContactRole).isValid())
        return std::nullopt;
    const std::size_t c = item->data(0, kContactRole).toULongLong();
    if (c >= groups[*g].contacts.size())
        return std::nullopt;
    return std::pair{*g, c};
}

// A dismissed prompt or a blank name changes nothing. Names are not compared with existing ones;
// groups of the same name stay distinct by position.
void ContactsDialog::add_group()
{
    const std::optional<QString> name =
        prompts.text(this, QStringLiteral("Add group"), QStringLiteral("Group name:"), QString());
    if (!name || name->trimmed().isEmpty())
        return;
    groups.push_back(ContactGroup{name->trimmed(), {}});
    rebuild_tree();
}

void ContactsDialog::remove_group()
{
    const std::optional<std::size_t> g = chosen_group();
    if (!g)
        return;
    if (!confirm(prompts, this, QStringLiteral("Remove group"),
                 QStringLiteral("Remove group '%1'?").arg(groups[*g].name)))
        return;
    // The group's contacts go with it, and later groups move down by one: after erasing group 1,
    // the former group 2 is group 1, while its rows still say 2 until the rebuild.
    groups.erase(groups.begin() + static_cast<std::ptrdiff_t>(*g));
    rebuild_tree();
}

// A selected contact row also counts as choosing its group. The new contact goes to the end of
// that group.
void ContactsDialog::add_contact()
{
    const std::optional<std::size_t> g = chosen_group();
    if (!g) {
        prompts.information(this, kContactsTitle, QStringLiteral("Select a group first."));
        return;
    }
    ContactEditDialog form(this);
    if (prompts.run_dialog(form) != QDialog::Accepted)
        return;
    groups[*g].contacts.push_back(form.data());
    rebuild_tree();
}

void ContactsDialog::edit_contact()
{
    const auto chosen = chosen_contact();
    if (!chosen) {
        prompts.information(this, kContactsTitle, QStringLiteral("Select a contact."));
        return;
    }
    ContactEditDialog form(this, groups[chosen->first].contacts[chosen->second]);
    if (prompts.run_dialog(form) != QDialog::Accepted)
        return;
    // The entry is replaced in place, so the contact keeps its position in the group.
    groups[chosen->first].contacts[chosen->second] = form.data();
    rebuild_tree();
}

void ContactsDialog::remove_contact()
{
    const auto chosen = chosen_contact();
    if (!chosen)
        return;
    // This reference points into the vector and must not be used after the erase below. An entry
    // with no first name but the last name "Berg" is asked about as "Remove Berg?".
    const ContactEntry& e = groups[chosen->first].contacts[chosen->second];
    // The manager names a contact shortly: its first name alone when it has one.
    const QString display = !e.first_name.isEmpty()  ? e.first_name
                            : !e.last_name.isEmpty() ? e.last_name
                            : !e.company.isEmpty()   ? e.company
                                                     : e.email;
    if (!confirm(prompts, this, QStringLiteral("Remove contact"), QStringLiteral("Remove %1?").arg(display)))
        return;
    auto& list = groups[chosen->first].contacts;
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(chosen->second));
    rebuild_tree();
}

// Writes the manager's working copy, including edits the window has not taken yet.
void ContactsDialog::export_csv()
{
    contacts_controller::export_contacts_csv(prompts, this, groups);
}

// Imported rows land in the working copy, so rejecting the manager discards them too. The tree is
// rebuilt before the report, so the new rows are in place when the message appears.
void ContactsDialog::import_csv()
{
    if (const auto imported = contacts_controller::import_contacts_csv(prompts, this, groups)) {
        rebuild_tree();
        contacts_controller::report_import(prompts, this, *imported);
    }
}

namespace contacts_controller {

void export_contacts_csv(const PromptSeam& prompts, QWidget* parent, const std::vector<ContactGroup>& groups)
{
    const QString title = QStringLiteral("Export contacts");
    const QString path = prompts.save_file_name(parent, title, QString(), kCsvFilter);
    // An empty path means the file dialog was cancelled, which ends without a message.
    if (path.isEmpty())
        return;
    try {
        services::write_contacts_csv(groups, path);
    } catch (const std::exception& e) {
        prompts.critical(parent, title, QStringLiteral("Failed to export:\n") + from_utf8(e.what()));
        return;
    }
    // Reached only when the write did not throw, since the handler returns.
    prompts.information(parent, title, QStringLiteral("Contacts exported."));
}

// A cancel and a failure both return nothing. The failure has already been shown here, so the
// caller can simply stop.
std::optional<services::ContactsCsvImport> import_contacts_csv(const PromptSeam& prompts, QWidget* parent,
                                                               std::vector<ContactGroup>& groups)
{
    const QString title = QStringLiteral("Import contacts");
    const QString path = prompts.open_file_name(parent, title, QString(), kCsvFilter);
    if (path.isEmpty())
        return std::nullopt;
    services::ContactsCsvImport imported;
    try {
        imported = services::import_contacts_csv(groups, path);
    } catch (const std::exception& e) {
        prompts.critical(parent, title, QStringLiteral("Failed to import:\n") + from_utf8(e.what()));
        return std::nullopt;
    }
    return imported;
}

// Kept apart from the import so that the caller can refresh its view first. With 3 added and 2
// skipped the message has two lines; with none skipped, only the first.
void report_import(const PromptSeam& prompts, QWidget* parent, const services::ContactsCsvImport& import)
{
    QString text = QStringLiteral("Imported %1 contact(s).").arg(import.added);
    if (import.skipped > 0)
        text += QStringLiteral("\nSkipped %1 row(s) without a valid e-mail address.").arg(import.skipped);
    prompts.information(parent, QStringLiteral("Import contacts"), text);
}

void action_manage_contacts(KelvoranQt& win)
{
    // The manager gets the window's own prompt seam, so its nested prompts take the same route as
    // this dialog.
    ContactsDialog dialog(&win, win.contacts_section().contact_groups, win.prompts);
    if (win.prompts.run_dialog(dialog) != QDialog::Accepted)
        return;
    // The dialog's groups are moved out, so they must not be read afterwards. The sync receives
    // only the window and therefore has to follow this assignment.
    win.contacts_section().contact_groups = std::move(dialog.groups);
    _sync_contacts_after_change(win);
}

} // namespace contacts_controller
} // namespace kelvoran::ui
