/*
 * Reads and writes the address book and the mail server settings in one JSON file and guards the
 * password stored with them. Loading fills a ContactsSection leniently, moves an old password
 * token to the vault's form, and writes the file back if its content would change. A file that
 * cannot be read in full is copied aside first, and without that copy it is not overwritten. A
 * password kept for the session lives under "password" in the settings in memory, and
 * contacts_json leaves it out of what is written.
 */
#include "kelvoran/services/contacts.h"

#include "kelvoran/base/json_io.h"
#include "kelvoran/base/logging_utils.h"
#include "kelvoran/base/unreadable_file.h"
#include "kelvoran/project/project_state.h"

#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace kelvoran::services {

namespace {

// A stored text: strings as they are, numbers and booleans as their JSON text, anything else
// (null, lists, maps) empty.
QString text_of(const Json& value)
{
    if (value.is_string())
        return from_utf8(value.get_ref<const std::string&>());
    if (value.is_number() || value.is_boolean())
        return from_utf8(value.dump());
    return {};
}

// Numbers follow the rule that 0 is false and the rest true. Text is not interpreted: even "false"
// gives the fallback.
bool bool_of(const Json& value, bool fallback)
{
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_number())
        return value.get<double>() != 0.0;
    return fallback;
}

// Accepts the forms a port may have been stored in: 587 stays, 587.0 and " 587 " become 587, while
// 587.5, "abc" or null give the fallback.
Json port_of(const Json& value, const Json& fallback)
{
    if (value.is_number_integer())
        return value;
    if (value.is_number_float()) {
        const double d = value.get<double>();
        if (d == static_cast<double>(static_cast<long long>(d)))
            return static_cast<long long>(d);
    }
    if (value.is_string()) {
        bool ok = false;
        const int port = from_utf8(value.get_ref<const std::string&>()).trimmed().toInt(&ok);
        if (ok)
            return port;
    }
    return fallback;
}

ContactEntry contact_of(const Json& object)
{
    ContactEntry contact;
    contact.company = text_of(member(object, "company"));
    contact.first_name = text_of(member(object, "first_name"));
    contact.last_name = text_of(member(object, "last_name"));
    contact.email = text_of(member(object, "email"));
    contact.phone = text_of(member(object, "phone"));
    contact.notes = text_of(member(object, "notes"));
    // The old field is looked at only when both new ones are empty, so it cannot overwrite a name
    // already split.
    if (contact.first_name.isEmpty() && contact.last_name.isEmpty()) {
        // The older layout kept one full name.
        const QString name = text_of(member(object, "name")).trimmed();
        // Splits at the first blank: "One Two Three" gives "One" and "Two Three". A name without a
        // blank goes whole into first_name and leaves last_name empty.
        qsizetype blank = 0;
        while (blank < name.size() && !name.at(blank).isSpace())
            ++blank;
        contact.first_name = name.left(blank);
        contact.last_name = name.mid(blank).trimmed();
    }
    return contact;
}

// The defaults set both the keys and their types: a stored key they lack is ignored, and one
// missing from the file keeps its default. Adding a setting therefore starts in
// default_smtp_settings.
Json smtp_of(const Json& stored)
{
    Json smtp = default_smtp_settings();
    for (auto it = smtp.begin(); it != smtp.end(); ++it) {
        const Json* value = find_member(stored, it.key());
        if (value == nullptr)
            continue;
        // The type of the default decides the conversion. The port needs its own branch, since the
        // last one would turn it into text.
        if (it->is_boolean())
            *it = bool_of(*value, it->get<bool>());
        else if (it.key() == "port")
            *it = port_of(*value, *it);
        else
            *it = to_json(text_of(*value));
    }
    return smtp;
}

struct ReadResult
{
    std::vector<ContactGroup> groups;
    Json smtp = default_smtp_settings();
    // Something in the file was not read: it is kept aside before the write that follows.
    bool incomplete = false;
    // The file as read, empty when there was none.
    QByteArray bytes;
};

// Does not throw on bad content but stops at the first part of the wrong shape and sets
// incomplete. The groups read up to there are kept, while the mail settings, read last, stay at
// their defaults. load_contacts relies on the flag to copy the file before it writes this shorter
// result over it.
ReadResult read_contacts_file(const QString& path)
{
    ReadResult out;
    // No file is the normal first start, not a failure, so incomplete stays false and no copy is
    // made.
    if (!QFileInfo(path).isFile())
        return out;
    QFile file(path);
    // The file exists but its content is unknown, so it must count as incomplete, or it would be
    // replaced by defaults.
    if (!file.open(QIODevice::ReadOnly)) {
        out.incomplete = true;
        return out;
    }
    Json data;
    try {
        out.bytes = file.readAll();
        data = parse_json(std::string_view(out.bytes.constData(), static_cast<size_t>(out.bytes.size())));
    } catch (const std::exception&) {
        out.incomplete = true;
        return out;
    }
    if (!data.is_object()) {
        // The empty list a first start writes holds nothing; any other top level is not ours to lose.
        out.incomplete = !(data.is_array() && data.empty());
        return out;
    }
    const Json& groups = member(data, "contacts");
    // Null is taken as an empty list. Another type means data that the next write would lose.
    if (!groups.is_null() && !groups.is_array()) {
        out.incomplete = true;
        return out;
    }
    for (const Json& stored : groups.is_array() ? groups : Json::array()) {
        if (!stored.is_object()) {
            out.incomplete = true;
            return out;
        }
        ContactGroup group;
        const Json& name = member(stored, "name");
        group.name = name.is_null() ? QStringLiteral("Group") : text_of(name);
        const Json& members = member(stored, "contacts");
        if (!members.is_null() && !members.is_array()) {
            out.incomplete = true;
            return out;
        }
        for (const Json& contact : members.is_array() ? members : Json::array()) {
            if (!contact.is_object()) {
                out.incomplete = true;
                return out;
            }
            group.contacts.push_back(contact_of(contact));
        }
        out.groups.push_back(std::move(group));
    }
    const Json& smtp = member(data, "smtp");
    if (smtp.is_object())
        out.smtp = smtp_of(smtp);
    return out;
}

// The one place that sets the layout of the file. load_contacts compares its result with the bytes
// on disk, so a change here makes each existing file be written again at its next load.
Json contacts_json(const ContactsSection& contacts)
{
    Json groups = Json::array();
    for (const ContactGroup& group : contacts.contact_groups) {
        Json members = Json::array();
        for (const ContactEntry& c : group.contacts)
            members.push_back(Json::object({{"company", to_json(c.company)},
                                            {"first_name", to_json(c.first_name)},
                                            {"last_name", to_json(c.last_name)},
                                            {"email", to_json(c.email)},
                                            {"phone", to_json(c.phone)},
                                            {"notes", to_json(c.notes)}}));
        groups.push_back(Json::object({{"name", to_json(group.name)}, {"contacts", std::move(members)}}));
    }
    Json smtp = Json::object();
    if (contacts.smtp_settings.is_object()) {
        for (auto it = contacts.smtp_settings.begin(); it != contacts.smtp_settings.end(); ++it) {
            // The password typed for this session shares the map with the stored settings. Here it
            // is held back, so the file can carry it only in the form of password_enc.
            if (it.key() != "password")
                smtp[it.key()] = *it;
        }
    }
    return Json::object({{"contacts", std::move(groups)}, {"smtp", std::move(smtp)}});
}

QString memory_password(const Json& smtp)
{
    return smtp.is_object() ? json_string(smtp, "password") : QString();
}

} // namespace

std::vector<ContactGroup> default_contact_groups()
{
    return {{QStringLiteral("Masonry work"), {}},
            {QStringLiteral("Roofing work"), {}},
            {QStringLiteral("Finishing work"), {}}};
}

// Returns false when the file could not be written or had to be left alone. The contacts in memory
// are filled in either case, so the caller can go on with them.
bool load_contacts(ContactsSection& contacts, PasswordVault& vault, const QString& path)
{
    // Taken before the settings are replaced below, since the file does not contain it and a
    // reload would otherwise make the user type it again.
    const QString typed = memory_password(contacts.smtp_settings);
    ReadResult read = read_contacts_file(path);
    contacts.contact_groups = std::move(read.groups);
    contacts.smtp_settings = std::move(read.smtp);
    // Applies to a first start and also to a book whose last group was deleted: the three default
    // groups come back at the next load.
    if (contacts.contact_groups.empty())
        contacts.contact_groups = default_contact_groups();
    Json& smtp = contacts.smtp_settings;
    if (!typed.isEmpty())
        smtp["password"] = to_json(typed);

    // A password stored in the older, unprotected form does not stay on disk.
    const QString token = json_string(smtp, "password_enc");
    if (token.startsWith(QLatin1String("b64:"))) {
        const QString plain = vault.decrypt(token);
        // Encrypted anew only if the user wants the password remembered. Otherwise the token is
        // emptied, which removes the old form from the file with the save below.
        const QString protected_token =
            truthy(smtp["remember_pass"])
                ? vault.encrypt(plain, json_string(smtp, "host"), json_string(smtp, "username"))
                : QString();
        smtp["password_enc"] = to_json(protected_token);
        // With no new token the password would be lost, so it is kept for this session, unless one
        // was typed, which takes precedence.
        if (protected_token.isEmpty() && !plain.isEmpty() && typed.isEmpty())
            smtp["password"] = to_json(plain);
    }

    if (read.incomplete) {
        // The copy has to be made before save_contacts at the end replaces the file.
        try {
            keep_unreadable_file(path);
            get_logger().warning(QStringLiteral("Contacts file %1 could not be read in full; kept as %2.")
                                     .arg(path, unreadable_backup_path(path)));
        } catch (const std::exception& e) {
            // Without the copy the file is not written over: what it holds is the user's.
            get_logger().error(
                QStringLiteral("Contacts file %1 could not be read in full and not kept aside (%2); "
                               "it is left unchanged.")
                    .arg(path, QString::fromUtf8(e.what())));
            return false;
        }
    }
    // The composer reads the book again after every change in the Contacts tab; a file that
    // already holds exactly what would be written is left as it is, sparing a flush to disk.
    if (!read.incomplete && !read.bytes.isEmpty()) {
        const std::string text = dump_json(contacts_json(contacts));
        // fromRawData wraps the text without copying, so text must outlive the comparison. The
        // shortcut works only while dump_json and write_json_file format alike. If they differed,
        // the file would just be written at each load.
        if (read.bytes == QByteArray::fromRawData(text.data(), static_cast<qsizetype>(text.size())))
            return true;
    }
    return save_contacts(contacts, path);
}

// For callers that want the reason of a failure. save_contacts wraps it and reduces the exception
// to false.
void save_contacts_or_throw(const ContactsSection& contacts, const QString& path)
{
    write_json_file(path, contacts_json(contacts), WriteMode::Atomic);
}

bool save_contacts(const ContactsSection& contacts, const QString& path)
{
    try {
        save_contacts_or_throw(contacts, path);
        return true;
    } catch (const std::exception& e) {
        std::printf("Save contacts error: %s\n", e.what());
        std::fflush(stdout);
        return false;
    }
}

// Replaces the settings as a whole, so a password held in memory from before is dropped unless it
// is given again in commit.
bool commit_smtp_settings(ContactsSection& contacts, const SmtpCommit& commit, PasswordVault& vault,
                          const QString& path)
{
    // Stays empty, and so clears the stored password, when remembering is off. A new password is
    // encrypted for its host and user name. A blank one keeps the token from commit, except after
    // a send.
    QString token;
    if (commit.remember_pass) {
        if (!commit.password.isEmpty())
            token = vault.encrypt(commit.password, commit.host, commit.username);
        else if (!commit.after_send)
            token = commit.opened_token;
    }
    contacts.smtp_settings = Json::object({{"host", to_json(commit.host)},
                                           {"port", commit.port},
                                           {"use_ssl", commit.use_ssl},
                                           {"username", to_json(commit.username)},
                                           {"password_enc", to_json(token)},
                                           {"remember_pass", commit.remember_pass}});
    const bool written = save_contacts(contacts, path);
    // Added after the save, when no token could hold the password: remembering is off or
    // encrypting gave nothing. It then serves smtp_password for the rest of the session.
    if (!commit.password.isEmpty() && token.isEmpty())
        contacts.smtp_settings["password"] = to_json(commit.password);
    return written;
}

// The password in memory wins over the stored token, because it is there when the user typed one
// or when no token could be made.
QString smtp_password(const Json& smtp_settings, PasswordVault& vault)
{
    const QString typed = memory_password(smtp_settings);
    if (!typed.isEmpty())
        return typed;
    return vault.decrypt(smtp_settings.is_object() ? json_string(smtp_settings, "password_enc") : QString());
}

} // namespace kelvoran::services
