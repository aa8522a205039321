/*
 * Turns contact groups into CSV bytes and adds the rows of such a text back to groups. Export and
 * import share one column list, so a written file is found again by its own headers. A file import
 * reads and decodes the bytes, then hands the text to the text import, which locates the columns,
 * refuses a foreign text and only then appends row by row. Files that cannot be used are reported
 * by exceptions, while rows without a usable address are just counted.
 */
#include "kelvoran/services/contacts_csv.h"

#include "kelvoran/base/csv.h"
#include "kelvoran/base/json_io.h"
#include "kelvoran/project/contact_record.h"
#include "kelvoran/services/email_address.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <array>
#include <stdexcept>

namespace kelvoran::services {

namespace {

const QString kImportedGroup = QStringLiteral("Imported");

// The contact's fields in the order of the columns after "group".
std::array<QString ContactEntry::*, 6> contact_members()
{
    // The order must follow contacts_csv_columns() from its second name on: member m belongs to
    // column m + 1. A swap here would put values under the wrong headers without any error.
    return {&ContactEntry::company, &ContactEntry::first_name, &ContactEntry::last_name,
            &ContactEntry::email,   &ContactEntry::phone,      &ContactEntry::notes};
}

} // namespace

const QStringList& contacts_csv_columns()
{
    static const QStringList columns{QStringLiteral("group"),      QStringLiteral("company"),
                                     QStringLiteral("first_name"), QStringLiteral("last_name"),
                                     QStringLiteral("email"),      QStringLiteral("phone"),
                                     QStringLiteral("notes")};
    return columns;
}

QByteArray contacts_csv_bytes(const std::vector<ContactGroup>& groups)
{
    QByteArray out;
    append_csv_record(out, contacts_csv_columns());
    const auto members = contact_members();
    QStringList fields;
    for (const ContactGroup& group : groups) {
        for (const ContactEntry& contact : group.contacts) {
            fields.clear();
            fields << group.name;
            for (QString ContactEntry::*member : members)
                fields << contact.*member;
            append_csv_record(out, fields);
        }
    }
    return out;
}

void write_contacts_csv(const std::vector<ContactGroup>& groups, const QString& path)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        throw std::runtime_error("Cannot create folder " + to_utf8(folder));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("Cannot write " + to_utf8(path) + ": " + to_utf8(file.errorString()));
    const QByteArray bytes = contacts_csv_bytes(groups);
    // QFile buffers what it is given, so a full disk may show only at the flush; both results are
    // checked.
    if (file.write(bytes) != bytes.size() || !file.flush())
        throw std::runtime_error("Cannot write " + to_utf8(path) + ": " + to_utf8(file.errorString()));
}

bool is_importable_contact_email(const QString& email)
{
    // Line breaks are looked for before trimming: trimming would drop one at the end and let the
    // address pass, while the import stores the value untrimmed.
    return !email.contains(u'\r') && !email.contains(u'\n') && is_valid_email_address(email.trimmed());
}

ContactsCsvImport import_contacts_csv_text(std::vector<ContactGroup>& groups, const QString& text)
{
    const std::vector<QStringList> records = read_csv_records(text, u',');
    // Where each column stands in the file, -1 when it is missing; the first of equal headers counts.
    const QStringList& names = contacts_csv_columns();
    std::array<qsizetype, 7> at{};
    // Zero would mean the first column, so the array cannot stay as it was initialised.
    at.fill(-1);
    if (!records.empty()) {
        for (qsizetype c = 0; c < names.size(); ++c)
            at[static_cast<std::size_t>(c)] = records.front().indexOf(names[c]);
    }
    // Without an address column no row could be kept: the file is something else.
    constexpr std::size_t kEmailColumn = 4;
    // Index 4 is "email" in contacts_csv_columns(), counted from "group" at 0, and must move with
    // it. A text without records leaves every entry at -1 and is refused here too.
    if (at[kEmailColumn] < 0) {
        throw ContactsCsvRefused("its first row does not name the columns " +
                                 to_utf8(names.join(QStringLiteral(", "))));
    }
    // A row shorter than the header gives an empty text for the cells it lacks.
    const auto cell = [&at](const QStringList& row, std::size_t column) {
        const qsizetype i = at[column];
        return i >= 0 && i < row.size() ? row[i] : QString();
    };

    // The first group of each name; a map keeps a large import from scanning every group per row.
    QHash<QString, std::size_t> first_of_name;
    // Runs from the last group to the first because insert replaces an earlier entry, so the
    // lowest index stays: with groups A, B, A the name A gets 2 and then 0. The test comes before
    // the decrement, which keeps the unsigned index from wrapping in the body.
    for (std::size_t g = groups.size(); g-- > 0;)
        first_of_name.insert(groups[g].name, g);

    const auto members = contact_members();
    ContactsCsvImport result;
    for (std::size_t r = 1; r < records.size(); ++r) {
        const QStringList& row = records[r];
        if (!is_importable_contact_email(cell(row, kEmailColumn))) {
            ++result.skipped;
            continue;
        }
        QString group_name = cell(row, 0).trimmed();
        if (group_name.isEmpty())
            group_name = kImportedGroup;
        auto found = first_of_name.constFind(group_name);
        std::size_t g = 0;
        if (found == first_of_name.constEnd()) {
            // The index is taken before the push, so it is the new group's own. It is recorded at
            // once for later rows of the same name. Indexes are kept rather than pointers, since a
            // growing vector may move its groups.
            g = groups.size();
            groups.push_back(ContactGroup{group_name, {}});
            first_of_name.insert(group_name, g);
        } else {
            g = found.value();
        }
        ContactEntry contact;
        for (std::size_t m = 0; m < members.size(); ++m)
            contact.*members[m] = cell(row, m + 1);
        groups[g].contacts.push_back(std::move(contact));
        ++result.added;
    }
    return result;
}

ContactsCsvImport import_contacts_csv(std::vector<ContactGroup>& groups, const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("Cannot read " + to_utf8(path) + ": " + to_utf8(file.errorString()));
    const QByteArray bytes = file.readAll();
    // readAll has no failure result of its own; without this check a read broken off halfway would
    // be imported as a shorter file.
    if (file.error() != QFileDevice::NoError)
        throw std::runtime_error("Cannot read " + to_utf8(path) + ": " + to_utf8(file.errorString()));
    try {
        return import_contacts_csv_text(groups, decode_csv_bytes(bytes));
    } catch (const ContactsCsvRefused& refused) {
        // Only a refusal is reworded, to put the path in front of its reason; other exceptions
        // pass through unchanged.
        throw ContactsCsvRefused(to_utf8(path) + " is not a contacts CSV file: " + refused.what() + ".");
    }
}

} // namespace kelvoran::services
