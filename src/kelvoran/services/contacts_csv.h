#pragma once
// The address book exchanged as a CSV file: one row per contact with its group's name, read back
// into the groups by name. The Contacts tab and the contacts manager both use it.

#include <QByteArray>
#include <QString>

#include "kelvoran/project/contact_record.h"
#include <stdexcept>
#include <vector>

namespace kelvoran::services {

// The header row's names, in the order they are written.
const QStringList& contacts_csv_columns();

// The file's bytes: the header, then one row per contact, groups and contacts in their order.
// UTF-8 without a byte-order mark, CR LF after each row.
QByteArray contacts_csv_bytes(const std::vector<ContactGroup>& groups);

// Writes the file, creating its folder when missing; throws std::runtime_error saying why not.
void write_contacts_csv(const std::vector<ContactGroup>& groups, const QString& path);

// A text or file that is no contacts CSV file; what() says why.
class ContactsCsvRefused : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// What an import did: the rows added as contacts, and the rows left out for want of an address.
struct ContactsCsvImport
{
    int added = 0;
    int skipped = 0;
};

// Adds the rows of a CSV text to groups: columns found by their exact header names in any order
// (missing ones read as empty, others ignored), always comma-separated. Each row goes to the end
// of the first group of exactly its trimmed group name, "Imported" when blank, made at the end of
// the list when there is none; values are taken as they stand. Nothing is merged. A row whose
// address is not one the contact form takes (trimmed, a valid address; no line break anywhere) is
// skipped and counted: it could never be sent to, and a line break would refuse its whole group's
// sending later. A text whose first row has no "email" column is no contacts file (another kind of
// file, or random bytes): it throws ContactsCsvRefused saying so before anything is added.
ContactsCsvImport import_contacts_csv_text(std::vector<ContactGroup>& groups, const QString& text);

// The same for a file (UTF-8 with or without a byte-order mark). A file that cannot be read throws
// std::runtime_error, one that is no contacts file ContactsCsvRefused, naming it, before anything is
// added.
ContactsCsvImport import_contacts_csv(std::vector<ContactGroup>& groups, const QString& path);

// Whether an imported address is one the contact form and the sending take.
bool is_importable_contact_email(const QString& email);

} // namespace kelvoran::services
