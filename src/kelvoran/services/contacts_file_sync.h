#pragma once
// The address book a window holds is the one source its Contacts tab and its composer share; its
// file follows it. An edit hands the file's write to a background writer and goes on, and the file
// is read again only when something other than this window changed it on disk. Every write of the
// file by the window goes through here, so that none overtakes a write still on its way.

#include "kelvoran/base/background_file_writer.h"
#include "kelvoran/services/contacts.h"

#include <QObject>
#include <QString>

#include <utility>

namespace kelvoran::services {

class ContactsFileSync : public QObject
{
public:
    // The one of owner (the window), made at its first use and ending with the owner.
    static ContactsFileSync& of(QObject& owner);

    explicit ContactsFileSync(QObject* parent = nullptr);
    // Finishes the writes on their way.
    ~ContactsFileSync() override;

    // load_contacts, unless the file is the one this window last read or wrote, or a write of its
    // own is still on its way (the file will then hold what the window holds). An address book
    // without groups gets the default groups either way, as a read of its file would give them.
    // True when the file was read.
    bool load_if_changed(ContactsSection& contacts, PasswordVault& vault = user_password_vault(),
                         const QString& path = contacts_file());
    // load_contacts after the writes on their way, always.
    void load(ContactsSection& contacts, PasswordVault& vault = user_password_vault(),
              const QString& path = contacts_file());
    // Hands the write of what contacts hold now to the writer (a copy: the window goes on editing).
    // The file is written as save_contacts writes it; a failure prints as save_contacts prints it,
    // and the next load_if_changed reads the file again.
    void queue_save(const ContactsSection& contacts, const QString& path = contacts_file());
    // save_contacts_or_throw after the writes on their way.
    void save_or_throw(const ContactsSection& contacts, const QString& path = contacts_file());
    // commit_smtp_settings after the writes on their way.
    bool commit_smtp_settings(ContactsSection& contacts, const SmtpCommit& commit,
                              PasswordVault& vault = user_password_vault(),
                              const QString& path = contacts_file());
    // Blocks until every write given so far is on disk (or failed), and tells what became of them.
    void finish();
    // Nothing queued and nothing under way.
    bool idle() const { return writer_.idle(); }

private:
    using Stamp = std::pair<qint64, qint64>;
    void note(const QString& path, Stamp stamp);
    void forget();
    void give_default_groups(ContactsSection& contacts, const QString& path);

    // The file as this window last read or wrote it.
    QString known_path_;
    Stamp known_stamp_{-1, -1};
    BackgroundFileWriter writer_;
};

} // namespace kelvoran::services
