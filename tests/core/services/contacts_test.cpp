/*
 * Runs the address book and its SMTP settings through load, save and commit against a JSON file in
 * a temporary folder. Most tests write raw bytes, load them into a section, and then check both
 * the section and the file, since a load may itself rewrite what it read. A vault seals the
 * password for the file; where it cannot, or where the password is not to be remembered, the
 * password stays in the section's settings in memory. The last tests cover the sync object, which
 * writes behind and reads the file again when it has changed.
 */
#include "kelvoran/services/contacts.h"
#include "kelvoran/services/contacts_file_sync.h"

#include "kelvoran/base/json_io.h"
#include "kelvoran/project/project_state.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using kelvoran::ContactsSection;
using kelvoran::Json;
using kelvoran::services::commit_smtp_settings;
using kelvoran::services::load_contacts;
using kelvoran::services::PasswordVault;
using kelvoran::services::PasswordVaultOptions;
using kelvoran::services::save_contacts;
using kelvoran::services::smtp_password;
using kelvoran::services::SmtpCommit;

// GoogleTest builds a new fixture for each test, so no file or key carries over from one test to
// the next. Within one test, the vaults made by vault() share a key file, and a token sealed by
// one can be opened by another.
class ContactsStore : public ::testing::Test
{
protected:
    QString path() const { return dir_.filePath("Morvalen_contacts.json"); }
    QString key() const { return dir_.filePath("Morvalen_secret.key"); }

    // An ASSERT that fails here leaves this helper but not the calling test, which goes on with
    // whatever the file held before.
    void write(const QByteArray& bytes) const
    {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    // A file that cannot be opened gives empty bytes, so a missing file shows up as a failed
    // comparison.
    QByteArray bytes(const QString& p) const
    {
        QFile file(p);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    Json file_json() const { return kelvoran::parse_json(bytes(path()).toStdString()); }

    // A vault whose protection works, and one whose key file others could read.
    PasswordVault vault() const { return PasswordVault(PasswordVaultOptions{false, key()}); }
    // The vault can be built, but commits and loads that use it store no token. The mode is set
    // explicitly because the umask could have created the file with narrower rights, such as 0600,
    // and the key would then not be readable by others.
    PasswordVault broken_vault() const
    {
        const QString bad = dir_.filePath("shared.key");
        QFile file(bad);
        if (file.open(QIODevice::WriteOnly))
            file.write(QByteArray(32, 'k'));
        // Closing writes the 32 buffered bytes out before a vault can look at the file.
        file.close();
        ::chmod(QFile::encodeName(bad).constData(), 0644);
        return PasswordVault(PasswordVaultOptions{false, bad});
    }

    // Starts from an empty section, so no password typed earlier is carried along. A test that
    // needs that carry-over calls load_contacts on its own section.
    ContactsSection load(PasswordVault& v) const
    {
        ContactsSection section;
        load_contacts(section, v, path());
        return section;
    }

    QTemporaryDir dir_;
};

TEST_F(ContactsStore, FirstStartWritesTheDefaultGroupsAndSettingsInTheirOrder)
{
    // An empty list at the top counts as a book with nothing in it yet, not as damage. A list with
    // entries is treated as unreadable, as a later test shows.
    write("[]");
    PasswordVault v = vault();
    const ContactsSection section = load(v);
    ASSERT_EQ(section.contact_groups.size(), 3u);
    EXPECT_EQ(section.contact_groups[0].name, "Masonry work");
    EXPECT_EQ(section.contact_groups[1].name, "Roofing work");
    EXPECT_EQ(section.contact_groups[2].name, "Finishing work");
    // The whole text is compared, which pins the order of the keys, the two-space indent and the
    // missing line break at the end. Nothing was saved explicitly; the load wrote this.
    EXPECT_EQ(QString::fromUtf8(bytes(path())),
              "{\n"
              "  \"contacts\": [\n"
              "    {\n      \"name\": \"Masonry work\",\n      \"contacts\": []\n    },\n"
              "    {\n      \"name\": \"Roofing work\",\n      \"contacts\": []\n    },\n"
              "    {\n      \"name\": \"Finishing work\",\n      \"contacts\": []\n    }\n"
              "  ],\n"
              "  \"smtp\": {\n"
              "    \"host\": \"\",\n    \"port\": 465,\n    \"use_ssl\": true,\n    \"username\": \"\",\n"
              "    \"password_enc\": \"\",\n    \"remember_pass\": true\n"
              "  }\n"
              "}");
    EXPECT_FALSE(QFile::exists(path() + ".unreadable.bak"));
}

TEST_F(ContactsStore, ALoadWritesTheFileOnlyWhenItsTextWouldChange)
{
    // A write goes through a new file renamed over the old one, so the file's inode tells.
    auto inode = [this] {
        // The word struct is needed because a function has the same name as the type, and the
        // braces set the fields to zero. A missing file gives inode 0.
        struct stat st
        {
        };
        return ::stat(QFile::encodeName(path()).constData(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    PasswordVault v = vault();
    write(
        R"({"contacts": [{"name": "Masons", "contacts": [{"company": "Kivi", "email": "k@example.com"}]}]})");
    const ino_t first = inode();
    load(v);
    const ino_t rewritten = inode();
    // The old file still exists while its replacement is being written, so the two cannot share an
    // inode number.
    EXPECT_NE(rewritten, first) << "a file in another shape is written back";
    const QByteArray canonical = bytes(path());
    const ContactsSection again = load(v);
    EXPECT_EQ(inode(), rewritten) << "a file already as it would be written is left alone";
    EXPECT_EQ(bytes(path()), canonical);
    ASSERT_EQ(again.contact_groups.size(), 1u);
    EXPECT_EQ(again.contact_groups[0].contacts[0].email, "k@example.com");
    // The older unprotected token changes the text, so that load writes.
    Json stored = file_json();
    stored["smtp"]["password_enc"] = "b64:c2VjcmV0";
    write(QByteArray::fromStdString(kelvoran::dump_json(stored)));
    // Taken after the test's own write, so that a difference can come from the load alone.
    const ino_t before = inode();
    load(v);
    EXPECT_NE(inode(), before);
    EXPECT_FALSE(bytes(path()).contains("b64:"));
}

TEST_F(ContactsStore, OlderFullNamesAreSplitAtTheFirstBlankAndRewritten)
{
    struct Case
    {
        const char* stored;
        const char* first;
        const char* last;
    };
    // The first word becomes the first name and the rest, without outer blanks, the last name.
    // Empty new fields count as absent, so "Anna Tamm" is still split in the fourth case. A stored
    // last name wins over the old full name: with "Kask" there, the first name stays empty and
    // "Anna" is not used.
    const std::vector<Case> cases = {
        {R"({"name": "Anna Maria Tamm"})", "Anna", "Maria Tamm"},
        {R"({"name": "  Jaan   Tamm "})", "Jaan", "Tamm"},
        {R"({"name": "Cher"})", "Cher", ""},
        {R"({"name": "Anna Tamm", "first_name": "", "last_name": ""})", "Anna", "Tamm"},
        {R"({"name": "Anna Tamm", "last_name": "Kask"})", "", "Kask"},
        {R"({"company": "Kivi OÜ"})", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        write(QByteArray(R"({"contacts": [{"name": "Masons", "contacts": [)") + c.stored + "]}]}");
        PasswordVault v = vault();
        const ContactsSection section = load(v);
        ASSERT_EQ(section.contact_groups.size(), 1u);
        ASSERT_EQ(section.contact_groups[0].contacts.size(), 1u);
        EXPECT_EQ(section.contact_groups[0].contacts[0].first_name, c.first);
        EXPECT_EQ(section.contact_groups[0].contacts[0].last_name, c.last);
        // The load has already written the contact in its new shape, so the file is checked as
        // well as the section.
        const Json contact = file_json()["contacts"][0]["contacts"][0];
        EXPECT_FALSE(contact.contains("name"));
        EXPECT_EQ(contact["first_name"], c.first);
        EXPECT_EQ(contact["last_name"], c.last);
        std::vector<std::string> keys;
        for (auto it = contact.begin(); it != contact.end(); ++it)
            keys.push_back(it.key());
        // Comparing lists rather than sets checks the order of the keys too.
        EXPECT_EQ(keys, (std::vector<std::string>{"company", "first_name", "last_name", "email", "phone",
                                                  "notes"}));
    }
}

TEST_F(ContactsStore, TextsOfAnyKindReadWithoutThrowingAndTheWriteIsValidJson)
{
    const std::string big(1 << 20, 'z');
    // Everything here is valid JSON with values of unexpected kinds. Such values are converted one
    // by one, unlike a group or contact that is not an object, which makes the file count as
    // unreadable.
    write(QByteArray::fromStdString(
        R"({"contacts": [{"contacts": [{"company": 5, "first_name": null, "last_name": [1],
        "email": true, "phone": {"a": 1}, "notes": ")" +
        big + R"("}]}, {"name": 7, "contacts": null}],
        "smtp": {"host": 12, "port": "587", "use_ssl": 0, "username": null, "remember_pass": "yes"}})"));
    PasswordVault v = vault();
    const ContactsSection section = load(v);
    ASSERT_EQ(section.contact_groups.size(), 2u);
    // A group without a name gets "Group", and a number becomes its digits. "contacts": null reads
    // as a group without contacts.
    EXPECT_EQ(section.contact_groups[0].name, "Group");
    EXPECT_EQ(section.contact_groups[1].name, "7");
    const kelvoran::ContactEntry& c = section.contact_groups[0].contacts.at(0);
    // Numbers and booleans turn into text, while null, lists and objects turn into an empty text.
    EXPECT_EQ(c.company, "5");
    EXPECT_EQ(c.first_name, "");
    EXPECT_EQ(c.last_name, "");
    EXPECT_EQ(c.email, "true");
    EXPECT_EQ(c.phone, "");
    EXPECT_EQ(c.notes.size(), 1 << 20);
    EXPECT_EQ(section.smtp_settings["host"], "12");
    // The settings keep their own types: the text "587" becomes a number, 0 becomes false and
    // "yes" becomes true.
    EXPECT_EQ(section.smtp_settings["port"], 587);
    EXPECT_EQ(section.smtp_settings["use_ssl"], false);
    EXPECT_EQ(section.smtp_settings["username"], "");
    EXPECT_EQ(section.smtp_settings["remember_pass"], true);
    EXPECT_NO_THROW(file_json());
}

TEST_F(ContactsStore, UnreadableFileIsKeptAsideBeforeTheWrite)
{
    struct Case
    {
        const char* name;
        QByteArray stored;
        // Names of the groups that survive the load; an empty list stands for the default groups.
        std::vector<const char*> groups_kept;
    };
    // Reading stops at the first bad group and keeps those before it: with Masons, 5, Roofers,
    // only Masons remains although Roofers is well formed. One bad contact costs its whole group,
    // as in the fourth case.
    const std::vector<Case> cases = {
        {"not JSON", R"({"contacts": [{"name": "Masons")", {}},
        {"invalid UTF-8", "{\"contacts\": [{\"name\": \"M\xff\"}]}", {}},
        {"a group of the wrong kind",
         R"({"contacts": [{"name": "Masons"}, 5, {"name": "Roofers"}], "smtp": {"host": "smtp.example.com"}})",
         {"Masons"}},
        {"a contact of the wrong kind",
         R"({"contacts": [{"name": "Masons"}, {"name": "Roofers", "contacts": ["x"]}]})",
         {"Masons"}},
        {"groups not a list", R"({"contacts": {"name": "Masons"}})", {}},
        {"a text at the top", R"("contacts")", {}},
        {"a list that is not empty", R"([{"name": "Masons"}])", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, the copy left by the previous case could hide that none was made for this
        // one.
        QFile::remove(path() + ".unreadable.bak");
        write(c.stored);
        PasswordVault v = vault();
        const ContactsSection section = load(v);
        // The copy has to match byte for byte, since the load then replaces the original file.
        EXPECT_EQ(bytes(path() + ".unreadable.bak"), c.stored);
        const Json written = file_json();
        ASSERT_TRUE(written.is_object());
        std::vector<QString> names;
        for (const auto& group : section.contact_groups)
            names.push_back(group.name);
        std::vector<QString> expected(c.groups_kept.begin(), c.groups_kept.end());
        // When no group could be read, the book starts over with the defaults.
        if (expected.empty())
            expected = {"Masonry work", "Roofing work", "Finishing work"};
        EXPECT_EQ(names, expected);
    }
}

TEST_F(ContactsStore, RemovingEveryGroupGivesTheDefaultsOnReload)
{
    PasswordVault v = vault();
    ContactsSection section = load(v);
    section.contact_groups.clear();
    // The saved file lists no groups, and a load takes that like a first start. An empty book
    // therefore does not outlast a reload.
    ASSERT_TRUE(save_contacts(section, path()));
    EXPECT_EQ(load(v).contact_groups.size(), 3u);
}

TEST_F(ContactsStore, CommitRuleForRememberOnAndOff)
{
    struct Case
    {
        const char* name;
        bool remember;
        QString typed;
        bool protection;
        bool token_expected; // a new sealed token in the file
        bool keeps_opened;   // the token the dialog was opened with stays
        bool in_memory;      // the password lives in the window's settings only
    };
    const std::vector<Case> cases = {
        {"remember off", false, "secret", true, false, false, true},
        {"remember on", true, "secret", true, true, false, false},
        {"remember on, nothing typed", true, "", true, false, true, false},
        {"remember on, no protection", true, "secret", false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PasswordVault good = vault();
        PasswordVault v = c.protection ? vault() : broken_vault();
        // Sealed with the working vault even when the commit uses the broken one, so the dialog
        // starts from a valid token in each case.
        const QString opened = good.encrypt("earlier");
        ContactsSection section;
        // The last value is false here and true in the test of a commit after a send.
        commit_smtp_settings(
            section, {"smtp.example.com", 587, false, "user", c.remember, c.typed, opened, false}, v, path());
        const Json smtp = file_json()["smtp"];
        EXPECT_FALSE(smtp.contains("password"));
        const QString token = QString::fromStdString(smtp["password_enc"].get<std::string>());
        // The opened token is sealed too, so the prefix alone would not tell a new token from the
        // kept one.
        EXPECT_EQ(token.startsWith("sealed:") && token != opened, c.token_expected) << token.toStdString();
        EXPECT_EQ(token == opened, c.keeps_opened);
        EXPECT_EQ(section.smtp_settings.contains("password"), c.in_memory);
        if (c.token_expected) {
            EXPECT_EQ(good.decrypt(token), "secret");
        }
        // A reload keeps the password typed during this run.
        load_contacts(section, v, path());
        // The working vault is used because v may be the broken one. With nothing typed, the kept
        // token still opens to "earlier"; otherwise the typed "secret" comes back, from the file
        // or from memory.
        EXPECT_EQ(smtp_password(section.smtp_settings, good), c.typed.isEmpty() ? "earlier" : c.typed);
        EXPECT_FALSE(bytes(path()).contains("\"password\""));
    }
}

TEST_F(ContactsStore, CommitAfterASendStoresTheUsedPasswordOnlyWhenRemembered)
{
    PasswordVault v = vault();
    ContactsSection section;
    // The password that was used replaces the token the dialog was opened with, so "sealed:old"
    // never has to be opened.
    commit_smtp_settings(section, {"smtp.example.com", 465, true, "user", true, "used", "sealed:old", true},
                         v, path());
    EXPECT_EQ(v.decrypt(QString::fromStdString(file_json()["smtp"]["password_enc"].get<std::string>())),
              "used");
    commit_smtp_settings(section, {"smtp.example.com", 465, true, "user", false, "used", "sealed:old", true},
                         v, path());
    // Turning remember off empties the token in the file, but the password stays usable for the
    // rest of the run.
    EXPECT_EQ(file_json()["smtp"]["password_enc"], "");
    EXPECT_EQ(smtp_password(section.smtp_settings, v), "used");
}

TEST_F(ContactsStore, ClearPasswordOnDiskIsProtectedOnLoad)
{
    const QByteArray stored =
        R"({"contacts": [], "smtp": {"host": "smtp.example.com", "port": 465, "use_ssl": true,
        "username": "user", "password_enc": "b64:c2VjcmV0", "remember_pass": true}})";
    {
        SCOPED_TRACE("protection works");
        write(stored);
        PasswordVault v = vault();
        const ContactsSection section = load(v);
        const QString token = QString::fromStdString(file_json()["smtp"]["password_enc"].get<std::string>());
        EXPECT_TRUE(token.startsWith("sealed:")) << token.toStdString();
        // Looks for the encoded text without its prefix, so a copy under another key or prefix
        // would be found too.
        EXPECT_FALSE(bytes(path()).contains("c2VjcmV0"));
        // A second vault on the same key file opens the token, so it does not depend on the object
        // that sealed it.
        EXPECT_EQ(vault().decrypt(token), "secret");
        EXPECT_FALSE(section.smtp_settings.contains("password"));
    }
    {
        SCOPED_TRACE("no protection: memory only");
        write(stored);
        PasswordVault v = broken_vault();
        const ContactsSection section = load(v);
        // Without protection the unsealed token is still removed from the file. The password then
        // lives in the section alone and has to be typed again in a later run.
        EXPECT_EQ(file_json()["smtp"]["password_enc"], "");
        EXPECT_FALSE(bytes(path()).contains("c2VjcmV0"));
        EXPECT_EQ(smtp_password(section.smtp_settings, v), "secret");
    }
}

TEST_F(ContactsStore, FailedWriteReportsAndLeavesTheMembers)
{
    // A regular file stands where a folder would be needed, so the write fails whatever rights the
    // test runs with. Read-only permissions would not stop root.
    const QString blocker = dir_.filePath("not_a_folder");
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ContactsSection section;
    section.contact_groups = {{"Masons", {}}};
    // The error goes to standard output, so it has to be captured before the call.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(save_contacts(section, blocker + "/Morvalen_contacts.json"));
    EXPECT_TRUE(
        QString::fromStdString(testing::internal::GetCapturedStdout()).startsWith("Save contacts error: "));
    EXPECT_EQ(section.contact_groups.size(), 1u);
}

// The window's own writes are not read back; another program's change of the file is.
TEST_F(ContactsStore, TheWindowsBookIsReadAgainOnlyWhenItsFileChangedOnDisk)
{
    PasswordVault v = vault();
    kelvoran::services::ContactsFileSync sync;
    ContactsSection section;
    // Gives the sync its first picture of the file, against which later checks are made.
    sync.load(section, v, path());
    section.contact_groups = {{"Masons", {{"", "Ann", "", "ann@x.ee", "", ""}}}};
    sync.queue_save(section, path());
    // Holds whether or not the queued write has reached the disk yet; neither state may pass for a
    // change by another program.
    EXPECT_FALSE(sync.load_if_changed(section, v, path()));
    sync.finish();
    EXPECT_FALSE(sync.load_if_changed(section, v, path()));
    ASSERT_EQ(section.contact_groups.size(), 1u);

    // Written behind, the file is what a write at once gives.
    const QString at_once = dir_.filePath("at_once.json");
    ASSERT_TRUE(save_contacts(section, at_once));
    // finish() has returned, so the queued write is on disk and can be compared.
    EXPECT_EQ(bytes(path()), bytes(at_once));

    ContactsSection other;
    other.contact_groups = {{"Roofers", {}}};
    // Saving without going through the sync stands in for the other program.
    ASSERT_TRUE(save_contacts(other, path()));
    EXPECT_TRUE(sync.load_if_changed(section, v, path()));
    EXPECT_EQ(section.contact_groups, other.contact_groups);
    // The read just before brought the sync up to date, so the same change is not reported twice.
    EXPECT_FALSE(sync.load_if_changed(section, v, path()));

    // A book emptied in memory gets the default groups, as a read of its file would give them, and
    // its file follows.
    section.contact_groups.clear();
    // The result tells whether the file was read, not whether the section changed: here it is
    // false although the groups are filled in.
    EXPECT_FALSE(sync.load_if_changed(section, v, path()));
    EXPECT_EQ(section.contact_groups, kelvoran::services::default_contact_groups());
    // Needed before the file is read, because the default groups are written behind as well.
    sync.finish();
    EXPECT_EQ(load(v).contact_groups, kelvoran::services::default_contact_groups());
}

TEST_F(ContactsStore, AWriteBehindThatFailsLeavesTheFileToBeReadAgain)
{
    PasswordVault v = vault();
    kelvoran::services::ContactsFileSync sync;
    ContactsSection section;
    sync.load(section, v, path());
    const QByteArray before = bytes(path());
    // A file where the folder would be: the write fails.
    QFile blocker(dir_.filePath("not_a_folder"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString blocked = dir_.filePath("not_a_folder/Morvalen_contacts.json");
    section.contact_groups = {{"Lost", {}}};
    // Capturing starts before the save is queued, because the write may run at any time after
    // that.
    testing::internal::CaptureStdout();
    sync.queue_save(section, blocked);
    sync.finish();
    EXPECT_TRUE(
        QString::fromStdString(testing::internal::GetCapturedStdout()).startsWith("Save contacts error: "));
    // The file at path() has not changed since the load, yet it is read again, so the section does
    // not go on with a book that was never stored.
    EXPECT_TRUE(sync.load_if_changed(section, v, path()));
    // Neither the failed write nor the second read has touched the good file.
    EXPECT_EQ(bytes(path()), before);
}

} // namespace
