/*
 * Checks how a reminder mail is put together: placeholders filled from recipient, package and
 * project, the default texts, the subject for the log, the stored templates and the SMTP settings
 * for a send. Most tests run a table of inputs through one or two functions, with odd shapes such
 * as arrays, numbers or broken JSON among them, because these values come from files and forms.
 * The templates test saves and loads through one path, so its steps build on each other.
 */
#include "kelvoran/services/reminder_compose.h"

#include "core/file_size_limit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using kelvoran::Json;
using namespace kelvoran::services;

// The spaces around Villa are part of the test: results must show the name trimmed.
const Json kProject = Json::object({{"project_name", " Villa "}, {"project_address", "Pärnu mnt 1"}});

TEST(ReminderCompose, PlaceholdersFillInOrderAndTheSignatureIsNotFilledFurther)
{
    const QString body = "Hello {first_name},\n{company}|{package_name}|{project_name}|{project_address}\n{email_signature}";
    struct Case
    {
        Json recipient;
        QString package;
        QString signature;
        QString expected;
    };
    // "  Mari   Liis " is trimmed and its inner spaces become one. A blank first name, or a
    // recipient that is no map, greets with "there", and a blank package becomes "bid package".
    // The second signature contains {company} and {first_name}, which must come out as typed
    // although both are known placeholders.
    const std::vector<Case> cases = {
        {Json::object({{"first_name", "  Mari   Liis "}, {"company", "Katus OÜ"}}), "Roofs", "Best,\nMe",
         "Hello Mari Liis,\nKatus OÜ|Roofs|Villa|Pärnu mnt 1\nBest,\nMe"},
        {Json::object({{"first_name", "  "}}), "  ", "Regards {company} {first_name}",
         "Hello there,\n|bid package|Villa|Pärnu mnt 1\nRegards {company} {first_name}"},
        {Json::array(), "P", "", "Hello there,\n|P|Villa|Pärnu mnt 1\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(_apply_reminder_template(body, reminder_replacements(c.recipient, c.package, kProject, c.signature)),
                  c.expected)
            << c.expected.toStdString();
    // Project information that is no map leaves project name and address empty.
    EXPECT_EQ(_apply_reminder_template("[{project_name}{project_address}]",
                                       reminder_replacements(Json::object(), "P", Json("x"), "")),
              "[]");
}

TEST(ReminderCompose, DefaultTextsAndTheLogSubject)
{
    EXPECT_EQ(default_reminder_subject("Roofs {package_name}"), "Reminder: Roofs {package_name}");
    // Neither "Villa" nor "Best" appears in the result: the arguments decide whether the project
    // line and the signature are there, and the text keeps placeholders for the later fill.
    EXPECT_EQ(default_reminder_body("Villa", "Best"),
              "Hello {first_name},\n\nThis is a reminder about the bid request: {package_name}.\nProject: "
              "{project_name}.\n\nPlease let us know whether you will submit an offer.\n\n{email_signature}");
    EXPECT_EQ(default_reminder_body("", ""),
              "Hello {first_name},\n\nThis is a reminder about the bid request: {package_name}.\n\nPlease let us "
              "know whether you will submit an offer.");
    // The default greeting for a recipient without a first name.
    EXPECT_TRUE(_apply_reminder_template(default_reminder_body("", ""),
                                         reminder_replacements(Json::object(), "R", kProject, ""))
                    .startsWith("Hello there,\n"));

    // The log subject belongs to no single recipient, so {first_name} and {company} vanish and the
    // ends are trimmed.
    EXPECT_EQ(reminder_log_subject(" {first_name}{company} Reminder: {package_name} ({project_name}) ", "Roofs",
                                   kProject, ""),
              "Reminder: Roofs (Villa)");
    // Dropping both placeholders would leave nothing, so the subject stays as written.
    EXPECT_EQ(reminder_log_subject("{first_name} {company}", "Roofs", kProject, ""), "{first_name} {company}");
}

TEST(ReminderCompose, TheTemplatesFileKeepsOneOfEachNameSortedAndReadsAnyShape)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Morvalen_reminder_templates.json");
    EXPECT_TRUE(_load_reminder_templates(path).empty());
    // Four go in and two come back. " zeta   one " is stored as "zeta one"; "ZETA ONE" is then the
    // same name in other capitals and the first one wins; the blank name is dropped.
    _save_reminder_templates({{" zeta   one ", "S1", "B1"}, {"Alpha", "S2", "B2"}, {"ZETA ONE", "dup", "dup"}, {"  ", "x", "y"}},
                             path);
    const std::vector<ReminderTemplate> back = _load_reminder_templates(path);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0], (ReminderTemplate{"Alpha", "S2", "B2"}));
    EXPECT_EQ(back[1], (ReminderTemplate{"zeta one", "S1", "B1"}));

    struct Case
    {
        const char* text;
        std::vector<ReminderTemplate> expected;
    };
    // Both a bare list and a map with "templates" are read. Entries without a usable name fall
    // out, a missing or null text becomes empty, and the number 3 becomes "3". Anything else gives
    // an empty list, not an error.
    const std::vector<Case> cases = {
        {R"([{"name":"b","subject":"s"},{"name":"A","body":"x"},"junk",{"name":"  "},{"subject":"no name"}])",
         {{"A", "", "x"}, {"b", "s", ""}}},
        {R"({"templates":[{"name":"One  Two","subject":3,"body":null}]})", {{"One Two", "3", ""}}},
        {R"({"templates":"no list"})", {}},
        {"not json at all", {}},
        {"42", {}},
    };
    for (const Case& c : cases) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.text);
        // Closed before loading, so that the buffered text is in the file.
        file.close();
        EXPECT_EQ(_load_reminder_templates(path), c.expected) << c.text;
    }
    // A file that cannot be written throws and the old one stays whole.
    _save_reminder_templates({{"Keep", "S", "B"}}, path);
    // (A write that stops part way, as on a full disk, also for a user who may write anywhere.)
    {
        kelvoran::testing::FileSizeLimit full(8);
        EXPECT_ANY_THROW(_save_reminder_templates({{"New", "S", "B"}}, path));
    }
    // Read after the inner block, when the limit object is gone.
    EXPECT_EQ(_load_reminder_templates(path), (std::vector<ReminderTemplate>{{"Keep", "S", "B"}}));
}

TEST(ReminderCompose, SmtpSettingsForASendAndWhenTheyAreReadAgain)
{
    // Plays the part of the password reader. The "-plain" ending shows which way was taken: "tok"
    // gives "tok-plain", while a typed password comes back unchanged.
    const auto typed_or_token = [](const Json& s) {
        const QString typed = QString::fromStdString(s.value("password", std::string()));
        return typed.isEmpty() ? QString::fromStdString(s.value("password_enc", std::string())) + "-plain" : typed;
    };
    struct Case
    {
        Json settings;
        bool reload;
        QString host;
        int port;
        bool ssl;
        QString user;
        QString password;
    };
    // Each row that expects a reload lacks a host, a user name or both kinds of password. A port
    // of "2525" or 25.0 is taken as a number, while 0 and "many" fall back to 465. The string
    // "false" is no boolean, so use_ssl keeps its default of true.
    const std::vector<Case> cases = {
        {Json::object({{"host", " smtp. x "}, {"username", " me@x.ee "}, {"password", "pw"}, {"port", 587},
                       {"use_ssl", false}}),
         false, "smtp. x", 587, false, "me@x.ee", "pw"},
        {Json::object({{"host", "h"}, {"username", "u"}, {"password_enc", "tok"}, {"port", "2525"}}), false, "h",
         2525, true, "u", "tok-plain"},
        {Json::object({{"host", "h"}, {"username", "u"}, {"port", 0}, {"use_ssl", "false"}}), true, "h", 465, true,
         "u", "-plain"},
        {Json::object({{"host", "  "}, {"username", "u"}, {"password", "p"}, {"port", "many"}}), true, "", 465, true,
         "u", "p"},
        {Json::object({{"host", "h"}, {"username", ""}, {"password", "p"}, {"port", 25.0}}), true, "h", 25, true, "",
         "p"},
        {Json("not a map"), true, "", 465, true, "", "-plain"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(smtp_settings_need_reload(c.settings), c.reload) << c.settings.dump();
        // Looking up a key needs an object, so the row that is no map is answered directly.
        const SmtpSendSettings s = smtp_send_settings(c.settings, [&](const Json& j) {
            return j.is_object() ? typed_or_token(j) : QStringLiteral("-plain");
        });
        EXPECT_EQ(s.host, c.host) << c.settings.dump();
        EXPECT_EQ(s.port, c.port) << c.settings.dump();
        EXPECT_EQ(s.use_ssl, c.ssl) << c.settings.dump();
        EXPECT_EQ(s.username, c.user) << c.settings.dump();
        EXPECT_EQ(s.password, c.password) << c.settings.dump();
    }
}

} // namespace
