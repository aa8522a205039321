/*
 * Pins the configuration layer: the built-in lookup tables, the feature flags, the paths under the
 * user's home and the carry-over of files from their old names. Flags start from a shipped table
 * and are then changed by a list in the settings file and one in the environment, in that order.
 * The path and carry-over tests run in a temporary home, because the paths follow the current home
 * at the time of the call. Carrying over also settles which contacts file is used, so
 * contacts_file() is checked again after it.
 */
#include "kelvoran/base/config.h"

#include "kelvoran/base/json_io.h"
#include "kelvoran/base/logging_utils.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <vector>

namespace kelvoran {
namespace {

using testing::TempHome;

TEST(ConfigTables, ProfilesFallBackToGeneralAndKeepTheirExactTexts)
{
    const ClassificationProfile& uniformat = classification_profile_or_general(QStringLiteral("UNIFORMAT"));
    EXPECT_EQ(uniformat.unit_system, QStringLiteral("imperial"));
    EXPECT_EQ(uniformat.currency, QStringLiteral("USD"));
    EXPECT_EQ(uniformat.name, QStringLiteral("UniFormat II"));
    // An empty key and an unknown one both end at General. The find_ variant gives a null pointer
    // for the unknown key instead, so its callers have to check before using the result.
    EXPECT_EQ(classification_profile_or_general(QString()).name, QStringLiteral("General"));
    EXPECT_EQ(classification_profile_or_general(QStringLiteral("NOPE")).name, QStringLiteral("General"));
    EXPECT_EQ(find_classification_profile(QStringLiteral("NOPE")), nullptr);
    // The dash is an en dash, the Polish and Bulgarian symbols non-ASCII: a mis-encoded source shows here.
    EXPECT_EQ(classification_profile_or_general(QStringLiteral("ICMS3_EN")).name,
              QString::fromUtf16(u"ICMS 3 \u2013 English"));
    // The assertion stops the test here if the row is missing, since the next line dereferences
    // the pointer.
    ASSERT_NE(find_currency(QStringLiteral("PLN")), nullptr);
    EXPECT_EQ(find_currency(QStringLiteral("PLN"))->symbol, QString::fromUtf16(u"z\u0142"));
    EXPECT_EQ(find_currency(QStringLiteral("BGN"))->symbol, QString::fromUtf16(u"\u043B\u0432"));
    EXPECT_EQ(find_currency(QStringLiteral("EUR"))->symbol, QString::fromUtf16(u"\u20AC"));
    EXPECT_EQ(find_opening_evs_defaults(QStringLiteral("window"))->sill, QStringLiteral("421"));
    EXPECT_TRUE(find_opening_evs_defaults(QStringLiteral("door_interior"))->sill.isEmpty());
    EXPECT_EQ(unit_system_or_metric(QStringLiteral("imperial")).length_label, QStringLiteral("ft"));
    EXPECT_EQ(unit_system_or_metric(QStringLiteral("other")).key, QStringLiteral("metric"));
}

// Calls the variant that takes the build kind as an argument, so both kinds can be checked in one
// run. In a stable build a listed name takes its table value and the default is ignored:
// auto_takeoff with default false gives true, auto_vector with default true gives false. An
// unlisted name gives back the default. With stable false the result is true even for an unlisted
// name whose default is false.
TEST(ConfigFeatureFlags, TableValueThenDefaultAndEverythingOnInAnUnstableBuild)
{
    struct Case
    {
        const char* name;
        bool default_value;
        bool stable;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"auto_takeoff", false, true, true},       {"auto_vector", true, true, false},
        {"auto_vector_legend", true, true, false}, {"footprint_debug", true, true, false},
        {"quote_tab", false, true, true},          {"contacts", false, true, true},
        {"no_such_flag", false, true, false},      {"no_such_flag", true, true, true},
        {"auto_vector", false, false, true},       {"no_such_flag", false, false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(feature_enabled_in(QString::fromUtf8(c.name), c.default_value, c.stable), c.expected)
            << c.name << " default " << c.default_value << " stable " << c.stable;
    }
    EXPECT_TRUE(feature_enabled(QStringLiteral("reference_viewer"), false));
    EXPECT_FALSE(feature_enabled(QStringLiteral("no_such_flag"), false));
    // Leaving out the default counts as true, so an unknown name is on unless the caller says
    // otherwise.
    EXPECT_TRUE(feature_enabled(QStringLiteral("no_such_flag")));
}

// Which flags differ from the shipped values, as "name=on|off" in table order.
QStringList changed_flags(const FeatureFlags& flags)
{
    QStringList changed;
    for (const FeatureFlag& flag : flags.flags()) {
        // The opposite of the current value is passed as the default, so a name missing from the
        // shipped table would be reported as changed instead of passing unnoticed. For auto_vector
        // switched on, the table says off, the two differ and the entry is "auto_vector=on".
        if (flag.enabled != feature_enabled(flag.name, !flag.enabled))
            changed << flag.name + (flag.enabled ? QStringLiteral("=on") : QStringLiteral("=off"));
    }
    return changed;
}

// The default passed for a listed name is the opposite of the value expected. A name that had
// dropped out of the table would return that default and fail the check.
TEST(ConfigFeatureFlags, TheNewRowsShipOffAndAFreshSetHoldsTheShippedValues)
{
    const FeatureFlags shipped;
    ASSERT_EQ(shipped.flags().size(), FEATURE_FLAGS.size());
    for (const char* name : {"footprint_tools", "room_name_sample", "ai_help", "auto_vector",
                             "auto_vector_legend", "footprint_debug"}) {
        EXPECT_FALSE(shipped.enabled(QString::fromLatin1(name), true)) << name;
    }
    for (const char* name : {"auto_takeoff", "reference_viewer", "finish_layer_tool", "quote_tab",
                             "email_tab", "viewer_export", "contacts"}) {
        EXPECT_TRUE(shipped.enabled(QString::fromLatin1(name), false)) << name;
    }
    EXPECT_FALSE(shipped.enabled(QStringLiteral("no_such_flag"), false));
    EXPECT_TRUE(changed_flags(shipped).isEmpty());
}

TEST(ConfigFeatureFlags, ListsFromTheSettingsFileThenTheEnvironment)
{
    struct Case
    {
        const char* what;
        QString settings;
        QString environment;
        // Expected in table order, not in the order of the list: the case that names AI_Help
        // before room_name_sample still expects room_name_sample first.
        QStringList changed;
        // Names without their sign, in order of first mention, so "bogus" followed by "-bogus" is
        // expected once.
        QStringList unknown;
    };
    // Settings that end at their shipped value do not count as changes. In "the last mention
    // wins", ai_help ends off and contacts ends on, as shipped, so nothing is expected. In the
    // environment case the settings file turns auto_vector on and contacts off, the environment
    // turns both back, and footprint_debug alone remains.
    const std::vector<Case> cases = {
        {"the example",
         {},
         QStringLiteral("auto_vector,auto_vector_legend,-quote_tab"),
         {QStringLiteral("auto_vector=on"), QStringLiteral("auto_vector_legend=on"),
          QStringLiteral("quote_tab=off")},
         {}},
        {"blanks and empty entries",
         {},
         QStringLiteral(" , ,\tauto_vector ,, - , + ,"),
         {QStringLiteral("auto_vector=on")},
         {}},
        {"the last mention wins", {}, QStringLiteral("ai_help,-ai_help,contacts,-contacts,contacts"), {}, {}},
        {"a plus sign and ASCII case",
         {},
         QStringLiteral("+AI_Help, - Footprint_Tools,+room_name_sample"),
         {QStringLiteral("room_name_sample=on"), QStringLiteral("ai_help=on")},
         {}},
        {"unknown and non-ASCII names, each once",
         {},
         QStringLiteral("bogus,autö_vector,-bogus,ai_help,ключ"),
         {QStringLiteral("ai_help=on")},
         {QStringLiteral("bogus"), QStringLiteral("autö_vector"), QStringLiteral("ключ")}},
        {"the environment over the settings file",
         QStringLiteral("auto_vector,-contacts,footprint_debug"),
         QStringLiteral("-auto_vector,contacts"),
         {QStringLiteral("footprint_debug=on")},
         {}},
        {"unknown names from both lists",
         QStringLiteral("old_flag"),
         QStringLiteral("new_flag,old_flag"),
         {},
         {QStringLiteral("old_flag"), QStringLiteral("new_flag")}},
    };
    for (const Case& c : cases) {
        // The order of the two lists is the precedence: a later list overrides an earlier one, so
        // the environment has to come second.
        const FeatureSettlement settled =
            settle_feature_flags({split_feature_list(c.settings), split_feature_list(c.environment)});
        EXPECT_EQ(changed_flags(settled.flags), c.changed) << c.what;
        EXPECT_EQ(settled.unknown, c.unknown) << c.what;
        // There is a message exactly when a name was unknown; an empty one means there is nothing
        // to log.
        EXPECT_EQ(ignored_features_message(settled).isEmpty(), c.unknown.isEmpty()) << c.what;
    }
}

TEST(ConfigFeatureFlags, TenThousandEntriesKeepTheDefaultsAndMakeOneShortLine)
{
    QStringList entries;
    // Even numbers give 5000 different unknown names, flag_0 to flag_9998, and odd ones repeat
    // auto_vector 5000 times.
    for (int i = 0; i < 10000; ++i)
        entries << (i % 2 == 0 ? QStringLiteral("flag_%1").arg(i) : QStringLiteral("auto_vector"));
    // A line break inside an entry does not split it, so this adds one unknown name and brings the
    // total to 5001.
    entries << QStringLiteral("bad\nname");
    const FeatureSettlement settled =
        settle_feature_flags({split_feature_list(entries.join(QLatin1Char(',')))});
    EXPECT_EQ(changed_flags(settled.flags), QStringList{QStringLiteral("auto_vector=on")});
    EXPECT_EQ(settled.unknown.size(), 5001);
    const QString message = ignored_features_message(settled);
    EXPECT_FALSE(message.contains(QLatin1Char('\n')));
    EXPECT_LT(message.size(), 600) << message.toStdString();
    // Ten names are spelled out and the rest are counted: 5001 - 10 = 4991. This keeps the line
    // short however long the list is.
    EXPECT_TRUE(message.contains(QStringLiteral("and 4991 more"))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("\"flag_0\""))) << message.toStdString();
}

TEST(ConfigFeatureFlags, TheSettingsFileHoldsAnArrayOrACommaList)
{
    TempHome home;
    struct Case
    {
        const char* what;
        QByteArray file;
        QStringList entries;
        // Counts values that are present but are not text. In the array case 5 and null give 2,
        // and an object in place of the list counts as 1. A missing key or a file that cannot be
        // parsed gives 0, because no entry was found to reject.
        int unreadable;
    };
    // Strings inside an array are split at commas too, so " -quote_tab, ai_help" yields two
    // trimmed entries. The signs stay on, as they are interpreted later, when the flags are
    // settled.
    const std::vector<Case> cases = {
        {"an array",
         R"({"construction": {}, "features": ["auto_vector", " -quote_tab, ai_help", 5, null]})",
         {QStringLiteral("auto_vector"), QStringLiteral("-quote_tab"), QStringLiteral("ai_help")},
         2},
        {"a comma list",
         R"({"features": "auto_vector, -quote_tab"})",
         {QStringLiteral("auto_vector"), QStringLiteral("-quote_tab")},
         0},
        {"an object", R"({"features": {"auto_vector": true}})", {}, 1},
        {"no key", R"({"construction": {}})", {}, 0},
        {"not JSON", "{\"features\": [\"auto_vector\"", {}, 0},
        {"not an object", R"(["auto_vector"])", {}, 0},
    };
    const QString path = home.home_file(QStringLiteral("Documents/Morvalen/ui_layout.json"));
    // The path is spelled out once and compared, so that the cases below really write the file the
    // application reads at start-up.
    EXPECT_EQ(path, ui_layout_file());
    for (const Case& c : cases) {
        TempHome::write_text(path, c.file);
        const FeatureList list = feature_list_from_settings_file(path);
        EXPECT_EQ(list.entries, c.entries) << c.what;
        EXPECT_EQ(list.unreadable, c.unreadable) << c.what;
    }
    // A missing settings file is the normal first start and gives an empty list, not an error.
    EXPECT_TRUE(
        feature_list_from_settings_file(home.home_file(QStringLiteral("missing.json"))).entries.isEmpty());
}

TEST(ConfigFeatureFlags, StartUpReadsBothListsAndLogsTheIgnoredOnesOnce)
{
    TempHome home;
    reset_loggers_for_tests();
    TempHome::write_text(ui_layout_file(), R"({"features": ["footprint_tools", "-contacts", "no_such", 7]})");
    const QByteArray old = qgetenv(FEATURES_ENVIRONMENT_VARIABLE);
    // qgetenv returns an empty array both for an unset variable and for an empty one, so this flag
    // is needed to put back the right state.
    const bool had = qEnvironmentVariableIsSet(FEATURES_ENVIRONMENT_VARIABLE);
    // Together with the file, footprint_tools goes on, contacts goes off and then on again, and
    // auto_vector goes on. The blank entry is dropped without a report, and gone_flag is reported
    // once although it stands here twice.
    qputenv(FEATURES_ENVIRONMENT_VARIABLE, QByteArray("auto_vector, ,contacts,gone_flag,gone_flag"));
    const FeatureFlags flags = load_feature_flags();
    // Restored straight after loading, ahead of the checks, so that a failed assertion cannot
    // leave the list behind for later tests in the same process.
    if (had)
        qputenv(FEATURES_ENVIRONMENT_VARIABLE, old);
    else
        qunsetenv(FEATURES_ENVIRONMENT_VARIABLE);

    EXPECT_EQ(changed_flags(flags),
              (QStringList{QStringLiteral("auto_vector=on"), QStringLiteral("footprint_tools=on")}));
    reset_loggers_for_tests();
    const QStringList lines =
        QString::fromUtf8(TempHome::read_all(get_log_path())).split(u'\n', Qt::SkipEmptyParts);
    // One line covers both lists and the unreadable 7. The assertion also guards lines[0] below.
    ASSERT_EQ(lines.size(), 1) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines[0].contains(
        QStringLiteral("[WARNING] kelvoran: Feature flags: ignored 2 unknown name(s): "
                       "\"no_such\", \"gone_flag\"; 1 settings entr(ies) that are not text.")))
        << lines[0].toStdString();
}

TEST(ConfigPaths, AreComputedFromTheCurrentHomeEachTime)
{
    TempHome first;
    const QString first_templates = email_templates_file();
    EXPECT_EQ(first_templates, first.home_file(QStringLiteral("Morvalen_email_templates.json")));
    EXPECT_EQ(contacts_file(), first.home_file(QStringLiteral("Morvalen_contacts.json")));
    EXPECT_EQ(exports_dir(), first.home_file(QStringLiteral("Documents/Morvalen/exports")));
    EXPECT_EQ(reference_objects_file(),
              first.home_file(QStringLiteral("Documents/Morvalen/reference_objects.json")));
    {
        // While this second home exists it replaces the first; when it goes out of scope the first
        // is current again, which the check after the block relies on.
        TempHome second;
        EXPECT_EQ(email_templates_file(), second.home_file(QStringLiteral("Morvalen_email_templates.json")));
        EXPECT_EQ(autosave_dir(), second.home_file(QStringLiteral("Morvalen_autosaves")));
    }
    EXPECT_EQ(email_templates_file(), first_templates);
    for (const QString& path : {contacts_file(), custom_standard_home(), quantity_set_templates_file(),
                                opening_sublayer_presets_file(), error_log_file(), quote_templates_file()})
        EXPECT_TRUE(QFileInfo(path).isAbsolute()) << path.toStdString();
}

// Gives each carry-over test a fresh temporary home together with the old and new contacts paths
// and a pair of fixed file times.
class ConfigCarryOver : public ::testing::Test
{
protected:
    // Call this after the last write to the file, since writing moves the modification time. It
    // returns nothing because ASSERT_TRUE needs a void function; a failure here is recorded but
    // does not stop the calling test by itself.
    static void set_times(const QString& path, const QDateTime& modified, const QDateTime& accessed)
    {
        QFile file(path);
        // setFileTime needs an open file, and ReadWrite keeps the content, whereas WriteOnly alone
        // would truncate it.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
        ASSERT_TRUE(file.setFileTime(accessed, QFileDevice::FileAccessTime));
    }

    // Hidden entries and folders are included, so a temporary left behind by a copy shows up.
    // Sorting by name makes the list comparable with a literal.
    QStringList home_entries() const
    {
        return QDir(home.home())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    QString old_contacts() const { return home.home_file(QStringLiteral("Kelvoran_contacts.json")); }
    QString new_contacts() const { return home.home_file(QStringLiteral("Morvalen_contacts.json")); }

    TempHome home;
    // The two times differ from each other and lie in the past, so a copy that swapped them or
    // took the current time would fail. The milliseconds show whether precision is lost.
    const QDateTime modified_{QDate(2020, 1, 2), QTime(3, 4, 5, 678)};
    const QDateTime accessed_{QDate(2021, 6, 7), QTime(8, 9, 10, 110)};
};

TEST_F(ConfigCarryOver, NewContactsFileWinsAndTheOldOneIsLeftAlone)
{
    TempHome::write_text(old_contacts(), "[\"old\"]");
    TempHome::write_text(new_contacts(), "[\"new\"]");
    set_times(old_contacts(), modified_, accessed_);

    EXPECT_EQ(carry_over_legacy_files().contacts_file, new_contacts());
    EXPECT_EQ(contacts_file(), new_contacts());
    // Checked before this test reads the old file itself.
    EXPECT_EQ(QFileInfo(old_contacts()).fileTime(QFileDevice::FileAccessTime).toMSecsSinceEpoch(),
              accessed_.toMSecsSinceEpoch())
        << "the old file was read";
    EXPECT_EQ(TempHome::read_all(new_contacts()), "[\"new\"]");
    EXPECT_EQ(TempHome::read_all(old_contacts()), "[\"old\"]");
}

TEST_F(ConfigCarryOver, OldContactsFileIsCopiedWithItsTimes)
{
    TempHome::write_text(old_contacts(), "{\"groups\": []}");
    set_times(old_contacts(), modified_, accessed_);

    EXPECT_EQ(carry_over_legacy_files().contacts_file, new_contacts());
    EXPECT_EQ(contacts_file(), new_contacts());
    // Times first: reading the copy may move its access time.
    EXPECT_EQ(QFileInfo(new_contacts()).lastModified().toMSecsSinceEpoch(), modified_.toMSecsSinceEpoch());
    EXPECT_EQ(QFileInfo(new_contacts()).fileTime(QFileDevice::FileAccessTime).toMSecsSinceEpoch(),
              accessed_.toMSecsSinceEpoch());
    EXPECT_EQ(TempHome::read_all(new_contacts()), "{\"groups\": []}");
    EXPECT_TRUE(QFileInfo(old_contacts()).isFile());
    // Exactly these two entries: no temporary is left, and the other carried-over files are not
    // created when they have no old version.
    EXPECT_EQ(home_entries(), QStringList({QStringLiteral("Kelvoran_contacts.json"),
                                           QStringLiteral("Morvalen_contacts.json")}));
}

TEST_F(ConfigCarryOver, OtherFilesAreCopiedOnlyWhenTheNewNameIsMissing)
{
    struct Pair
    {
        const char* old_name;
        QString new_path;
    };
    const std::vector<Pair> pairs = {
        {"Kelvoran_email_templates.json", email_templates_file()},
        {"Kelvoran_project_autosave.json", autosave_project_path()},
        {"Kelvoran_custom_standard.json", custom_standard_home()},
    };
    for (const Pair& pair : pairs) {
        const QString old_path = home.home_file(QString::fromUtf8(pair.old_name));
        // The content holds the old name, so a copy that landed under the wrong new name would be
        // noticed.
        TempHome::write_text(old_path, QByteArray("old ") + pair.old_name);
        set_times(old_path, modified_, accessed_);
    }
    // An existing new file is never replaced.
    TempHome::write_text(custom_standard_home(), "mine");

    carry_over_legacy_files();

    for (const Pair& pair : pairs) {
        const QString old_path = home.home_file(QString::fromUtf8(pair.old_name));
        EXPECT_EQ(TempHome::read_all(old_path), QByteArray("old ") + pair.old_name);
        // This pair already had a new file, so its text has to stay "mine". The time check is
        // skipped because that file was written just now, without a fixed time.
        if (pair.new_path == custom_standard_home()) {
            EXPECT_EQ(TempHome::read_all(pair.new_path), "mine");
            continue;
        }
        EXPECT_EQ(TempHome::read_all(pair.new_path), QByteArray("old ") + pair.old_name) << pair.old_name;
        EXPECT_EQ(QFileInfo(pair.new_path).lastModified().toMSecsSinceEpoch(), modified_.toMSecsSinceEpoch())
            << pair.old_name;
    }

    // The copy is a file of its own: editing it leaves the old one as it was.
    TempHome::write_text(email_templates_file(), "edited");
    EXPECT_EQ(TempHome::read_all(home.home_file(QStringLiteral("Kelvoran_email_templates.json"))),
              "old Kelvoran_email_templates.json");
}

TEST_F(ConfigCarryOver, WithoutAnyContactsFileAnEmptyListIsCreated)
{
    EXPECT_EQ(carry_over_legacy_files().contacts_file, new_contacts());
    // An empty optional would mean the file is missing or cannot be read, so this tells a real
    // empty array from no file at all.
    const std::optional<Json> written = try_read_json_file(new_contacts());
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(*written, Json::array());
    EXPECT_EQ(home_entries(), QStringList({QStringLiteral("Morvalen_contacts.json")}));
}

TEST_F(ConfigCarryOver, FailedContactsCopyUsesTheOldFileAndLeavesNoTemporaryFile)
{
    // A folder under the new name makes the copy fail, also for root.
    TempHome::write_text(old_contacts(), "[]");
    ASSERT_TRUE(QDir().mkpath(new_contacts()));

    EXPECT_EQ(carry_over_legacy_files().contacts_file, old_contacts());
    // The fallback is remembered: contacts_file() now gives the old path, so later reads and
    // writes go to the same file the carry-over chose.
    EXPECT_EQ(contacts_file(), old_contacts());
    // The second entry is the folder made above, which the failed copy left in place.
    EXPECT_EQ(home_entries(), QStringList({QStringLiteral("Kelvoran_contacts.json"),
                                           QStringLiteral("Morvalen_contacts.json")}));
    {
        // What was settled belongs to that home folder only.
        TempHome other;
        EXPECT_EQ(contacts_file(), other.home_file(QStringLiteral("Morvalen_contacts.json")));
    }
    EXPECT_EQ(contacts_file(), old_contacts());
}

TEST_F(ConfigCarryOver, UnwritableHomeStillGivesTheContactsPath)
{
    // No one can create a folder below a plain file.
    const QString blocker = TempHome::write_text(home.home_file(QStringLiteral("blocker")), "x");
    const QString unreachable = blocker + QStringLiteral("/home");
    // The home is switched directly, past the fixture, to a path that cannot exist. That is enough
    // because the path functions look at the current home when called.
    qputenv("HOME", unreachable.toLocal8Bit());

    const CarryOverResult result = carry_over_legacy_files();
    // With neither an old file to fall back on nor a way to create a new one, the new path is
    // still returned. Callers cannot take the result as proof that the file exists.
    EXPECT_EQ(result.contacts_file, unreachable + QStringLiteral("/Morvalen_contacts.json"));
    EXPECT_EQ(contacts_file(), result.contacts_file);
    EXPECT_FALSE(QFileInfo::exists(result.contacts_file));
}

} // namespace
} // namespace kelvoran

// The custom name is used for the CUSTOM classification alone; with the other keys here "Custom"
// is passed and does not appear. An empty or unlisted key reads General, as in the profile lookup.
// Units and currency are shown as passed in, so CUSTOM with metric and SEK gives "Standard:
// Kitchen std (metric / SEK)".
TEST(ConfigStandardButton, NamesTheStandardUnitsAndCurrency)
{
    struct Case
    {
        const char* classification;
        const char* custom_name;
        const char* unit_system;
        const char* currency;
        const char* expected;
    };
    const Case cases[] = {
        {"UNIFORMAT2", "Custom", "imperial", "USD", "Standard: UniFormat II (imperial / USD)"},
        {"", "Custom", "metric", "EUR", "Standard: General (metric / EUR)"},
        {"CUSTOM", "Kitchen std", "metric", "SEK", "Standard: Kitchen std (metric / SEK)"},
        {"NOT_LISTED", "Custom", "metric", "EUR", "Standard: General (metric / EUR)"},
        {"ICMS3_EN", "Custom", "metric", "EUR", "Standard: ICMS 3 \u2013 English (metric / EUR)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kelvoran::standard_button_text(
                      QString::fromUtf8(c.classification), QString::fromUtf8(c.custom_name),
                      QString::fromUtf8(c.unit_system), QString::fromUtf8(c.currency)),
                  QString::fromUtf8(c.expected))
            << c.classification;
}
