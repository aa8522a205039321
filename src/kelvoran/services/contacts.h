#pragma once
// The user's address book and SMTP settings, kept together in one JSON file in the home folder
// (contacts_file()). The password is never written in clear: the file holds only its protected
// token, or nothing.

#include "kelvoran/base/config.h"
#include "kelvoran/base/json_io.h"
#include "kelvoran/project/contact_record.h"
#include "kelvoran/services/password_token.h"

#include <QString>

namespace kelvoran {
struct ContactsSection;
}

namespace kelvoran::services {

// The groups a user without any group starts with.
std::vector<ContactGroup> default_contact_groups();

// Replaces the groups and settings with the file's content, then writes the file back. A password
// typed during this run survives the reload. An older unprotected token is protected again (or,
// with no protection working, kept in memory only) before the write. A file that cannot be read
// in full is first kept aside as "{path}.unreadable.bak". Never throws. True when the file holds
// afterwards exactly what save_contacts would write of the loaded contacts.
bool load_contacts(ContactsSection& contacts, PasswordVault& vault = user_password_vault(),
                   const QString& path = contacts_file());

// Writes the whole file (contacts, then the settings without the in-memory password) atomically.
// A failure prints "Save contacts error: {e}" and returns false; never throws.
bool save_contacts(const ContactsSection& contacts, const QString& path = contacts_file());
// The same write for a caller that shows why it failed: throws FileWriteError instead.
void save_contacts_or_throw(const ContactsSection& contacts, const QString& path = contacts_file());

// The values an SMTP settings change is committed with.
struct SmtpCommit
{
    QString host;
    int port = 465;
    bool use_ssl = true;
    QString username;
    bool remember_pass = true;
    // As typed (after the dialog) or as used (after a send).
    QString password;
    // After the dialog: the token it was opened with, kept when remember is on and nothing was
    // typed. Ignored after a send.
    QString opened_token;
    bool after_send = false;
};

// The one rule both the settings dialog and a successful send commit by: new settings with a
// token as the rule says, the file written, and a password without a token kept in memory only.
// False when the file could not be written.
bool commit_smtp_settings(ContactsSection& contacts, const SmtpCommit& commit,
                          PasswordVault& vault = user_password_vault(),
                          const QString& path = contacts_file());

// The password a send uses: the in-memory one when set, else the stored token's.
QString smtp_password(const Json& smtp_settings, PasswordVault& vault = user_password_vault());

} // namespace kelvoran::services
