/*
 * Holds the lookup tables for units, currencies, classification profiles and feature flags, works
 * out which flags are on, and names the per-user files. Flag text flows from the settings file and
 * the environment through splitting and settling into a FeatureFlags object, with ignored entries
 * logged. File paths are rebuilt from the home folder on each call, except that the contacts path
 * may be a remembered choice. That choice is made by carry_over_legacy_files(), which also copies
 * files from their earlier names, so it has to run before contacts_file() can return anything but
 * the new name.
 */
#include "kelvoran/base/config.h"

#include "kelvoran/base/app_paths.h"
#include "kelvoran/base/json_io.h"
#include "kelvoran/base/logging_utils.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <QTemporaryFile>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace kelvoran {

// The last field is units per metre: 1 / 0.3048 is about 3.2808, so 10 m gives about 32.81 ft.
// Metric must stay first, because unit_system_or_metric() falls back to the front row.
const std::vector<UnitSystemConfig> UNIT_SYSTEM_CONFIG = {
    {QStringLiteral("metric"), QStringLiteral("m"), 1.0},
    {QStringLiteral("imperial"), QStringLiteral("ft"), 1.0 / 0.3048},
};

// Rows are found by code, since symbols are not unique: SEK, NOK, DKK and ISK share "kr".
const std::vector<CurrencyConfig> CURRENCY_CONFIG = {
    {QStringLiteral("EUR"), QStringLiteral("€")},   {QStringLiteral("USD"), QStringLiteral("$")},
    {QStringLiteral("GBP"), QStringLiteral("£")},   {QStringLiteral("CHF"), QStringLiteral("CHF")},
    {QStringLiteral("SEK"), QStringLiteral("kr")},  {QStringLiteral("NOK"), QStringLiteral("kr")},
    {QStringLiteral("DKK"), QStringLiteral("kr")},  {QStringLiteral("PLN"), QStringLiteral("zł")},
    {QStringLiteral("CZK"), QStringLiteral("Kč")},  {QStringLiteral("HUF"), QStringLiteral("Ft")},
    {QStringLiteral("RON"), QStringLiteral("lei")}, {QStringLiteral("BGN"), QStringLiteral("лв")},
    {QStringLiteral("ISK"), QStringLiteral("kr")},
};

// The row with the empty key must stay, because classification_profile_or_general() dereferences
// its lookup without a check. UNIFORMAT2 and UNIFORMAT are two keys with one display name, so a
// name cannot be turned back into a key.
const std::vector<ClassificationProfile> CLASSIFICATION_PROFILES = {
    {QStringLiteral("EVS"), QStringLiteral("metric"), QStringLiteral("EUR"), QStringLiteral("EVS")},
    {QStringLiteral("UNICLASS"), QStringLiteral("metric"), QStringLiteral("EUR"),
     QStringLiteral("Uniclass 2015")},
    {QStringLiteral("UNIFORMAT2"), QStringLiteral("imperial"), QStringLiteral("USD"),
     QStringLiteral("UniFormat II")},
    {QStringLiteral("UNIFORMAT"), QStringLiteral("imperial"), QStringLiteral("USD"),
     QStringLiteral("UniFormat II")},
    {QStringLiteral("TALO"), QStringLiteral("metric"), QStringLiteral("EUR"), QStringLiteral("Talo 2000")},
    {QStringLiteral("ICMS3_EN"), QStringLiteral("metric"), QStringLiteral("EUR"),
     QStringLiteral("ICMS 3 – English")},
    {QString(), QStringLiteral("metric"), QStringLiteral("EUR"), QStringLiteral("General")},
    {QStringLiteral("CUSTOM"), QStringLiteral("metric"), QStringLiteral("EUR"), QStringLiteral("Custom")},
};

// Names must be lower case here: settle_feature_flags() lowers what the user typed and then
// compares exactly. The values take effect in a stable build; in other builds flag_value() answers
// true whatever they say.
const std::vector<FeatureFlag> FEATURE_FLAGS = {
    {QStringLiteral("auto_takeoff"), true},
    {QStringLiteral("auto_vector"), false},
    {QStringLiteral("auto_vector_legend"), false},
    {QStringLiteral("reference_viewer"), true},
    {QStringLiteral("finish_layer_tool"), true},
    {QStringLiteral("footprint_debug"), false},
    {QStringLiteral("quote_tab"), true},
    {QStringLiteral("email_tab"), true},
    {QStringLiteral("viewer_export"), true},
    {QStringLiteral("contacts"), true},
    {QStringLiteral("footprint_tools"), false},
    {QStringLiteral("room_name_sample"), false},
    {QStringLiteral("ai_help"), false},
};

// The door rows leave the last field empty, so code that reads it must cope with empty text.
const std::vector<OpeningEvsDefaults> OPENING_EVS_DEFAULTS = {
    {QStringLiteral("window"), QStringLiteral("42"), QStringLiteral("42"), QStringLiteral("421")},
    {QStringLiteral("door_exterior"), QStringLiteral("43"), QStringLiteral("43"), QString()},
    {QStringLiteral("door_interior"), QStringLiteral("52"), QStringLiteral("52"), QString()},
};

namespace {

// Linear search on whichever member the caller names; the comparison is exact and case-sensitive,
// and the first match wins. The result points into the table itself, so it stays valid only as
// long as that vector is neither changed nor destroyed.
template <typename Row, typename Key>
const Row* find_row(const std::vector<Row>& table, Key Row::*key, const QString& wanted)
{
    for (const Row& row : table) {
        if (row.*key == wanted)
            return &row;
    }
    return nullptr;
}

} // namespace

const UnitSystemConfig* find_unit_system(const QString& key)
{
    return find_row(UNIT_SYSTEM_CONFIG, &UnitSystemConfig::key, key);
}

// An unknown or empty key gives the metric row, so callers need no null check.
const UnitSystemConfig& unit_system_or_metric(const QString& key)
{
    const UnitSystemConfig* found = find_unit_system(key);
    return found != nullptr ? *found : UNIT_SYSTEM_CONFIG.front();
}

const CurrencyConfig* find_currency(const QString& code)
{
    return find_row(CURRENCY_CONFIG, &CurrencyConfig::code, code);
}

const ClassificationProfile* find_classification_profile(const QString& key)
{
    // The General profile's key is the empty text; a null QString compares equal to it.
    return find_row(CLASSIFICATION_PROFILES, &ClassificationProfile::key, key);
}

const ClassificationProfile& classification_profile_or_general(const QString& key)
{
    if (const ClassificationProfile* found = find_classification_profile(key))
        return *found;
    return *find_classification_profile(QString());
}

namespace {

// Outside a stable build each flag counts as on, even one the user switched off or a name that is
// not in the list. In a stable build a listed flag gives its own value, and default_value is used
// just for names missing from the list. For example, "ai_help" is false by default in a stable
// build and true otherwise.
bool flag_value(const std::vector<FeatureFlag>& flags, const QString& name, bool default_value,
                bool stable_build)
{
    if (!stable_build)
        return true;
    const FeatureFlag* flag = find_row(flags, &FeatureFlag::name, name);
    return flag != nullptr ? flag->enabled : default_value;
}

} // namespace

// Takes the build kind as an argument, so both outcomes can be asked for in one program.
bool feature_enabled_in(const QString& name, bool default_value, bool stable_build)
{
    return flag_value(FEATURE_FLAGS, name, default_value, stable_build);
}

// Answers from the built-in table, without the user's changes; those live in a FeatureFlags object
// and are seen through its enabled().
bool feature_enabled(const QString& name, bool default_value)
{
    return feature_enabled_in(name, default_value, STABLE_BUILD);
}

// Starts from a copy of the built-in table, so set() changes this object and leaves the shared
// defaults alone.
FeatureFlags::FeatureFlags()
    : flags_(FEATURE_FLAGS)
{
}

bool FeatureFlags::enabled(const QString& name, bool default_value) const
{
    return flag_value(flags_, name, default_value, STABLE_BUILD);
}

// Changes a flag that is already listed and never adds one; false tells the caller that the name
// is unknown.
bool FeatureFlags::set(const QString& name, bool on)
{
    for (FeatureFlag& flag : flags_) {
        if (flag.name == name) {
            flag.enabled = on;
            return true;
        }
    }
    return false;
}

// The returned function keeps a reference, not a copy: flags must outlive it, and later set()
// calls show through it.
FeatureLookup feature_lookup(const FeatureFlags& flags)
{
    return [&flags](const QString& name, bool default_value) { return flags.enabled(name, default_value); };
}

// Splits at commas and drops blank parts, so "quote_tab, ,-contacts," gives "quote_tab" and
// "-contacts". Signs stay on the entries for settle_feature_flags() to read.
FeatureList split_feature_list(const QString& text)
{
    FeatureList list;
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString entry = part.trimmed();
        if (!entry.isEmpty())
            list.entries.push_back(entry);
    }
    return list;
}

// Accepts "features" as one text or an array of texts, where each text may itself be a
// comma-separated list. Anything that is not text is counted rather than treated as an error:
// ["quote_tab,-contacts", 5] gives two entries and one unreadable. If no settings can be read, or
// the member is absent or null, the list stays empty.
FeatureList feature_list_from_settings_file(const QString& path)
{
    FeatureList list;
    const std::optional<Json> settings = try_read_json_file(path);
    if (!settings)
        return list;
    const Json* features = find_member(*settings, "features");
    if (features == nullptr || features->is_null())
        return list;
    const auto add_text = [&list](const Json& value) {
        if (!value.is_string()) {
            ++list.unreadable;
            return;
        }
        list.entries += split_feature_list(json_to_qstring(value)).entries;
    };
    if (features->is_array()) {
        for (const Json& value : *features)
            add_text(value);
    } else {
        add_text(*features);
    }
    return list;
}

// Applies the lists in order on top of the defaults, so a later entry for the same flag overrides
// an earlier one, within a list as well as between lists.
FeatureSettlement settle_feature_flags(const std::vector<FeatureList>& lists)
{
    FeatureSettlement settlement;
    QSet<QString> unknown_seen;
    for (const FeatureList& list : lists) {
        settlement.unreadable += list.unreadable;
        for (const QString& raw : list.entries) {
            QString name = raw.trimmed();
            bool on = true;
            // A leading "-" switches off and "+" or no sign switches on. One sign is removed, with
            // any space after it: "- AI_Help" switches off "ai_help", while "--ai_help" leaves
            // "-ai_help", which is reported as unknown.
            if (name.startsWith(QLatin1Char('-')) || name.startsWith(QLatin1Char('+'))) {
                on = name.front() == QLatin1Char('+');
                name = name.mid(1).trimmed();
            }
            if (name.isEmpty())
                continue;
            // Only ASCII letters fold: a name with any other character names no flag anyway.
            const QString folded = name.toLower();
            if (settlement.flags.set(folded, on))
                continue;
            // Each unknown name is reported once, in order of first appearance. It is kept as
            // typed, so "Foo" and "foo" count as two.
            if (!unknown_seen.contains(name)) {
                unknown_seen.insert(name);
                settlement.unknown.push_back(name);
            }
        }
    }
    return settlement;
}

namespace {

// Keeps typed text from spoiling the log: a line break or other unprintable character becomes "?",
// and a name of 45 characters is shown as its first 40 plus "...".
QString printable_name(const QString& name)
{
    constexpr qsizetype kLongestShown = 40;
    QString shown = name.left(kLongestShown);
    for (QChar& c : shown) {
        if (!c.isPrint())
            c = QLatin1Char('?');
    }
    if (name.size() > kLongestShown)
        shown += QStringLiteral("...");
    return shown;
}

} // namespace

// Empty text means nothing was ignored, which load_feature_flags() takes as the sign not to log.
QString ignored_features_message(const FeatureSettlement& settlement)
{
    if (settlement.unknown.isEmpty() && settlement.unreadable == 0)
        return {};
    constexpr qsizetype kMostNamesShown = 10;
    QStringList parts;
    if (!settlement.unknown.isEmpty()) {
        QStringList shown;
        for (qsizetype i = 0; i < settlement.unknown.size() && i < kMostNamesShown; ++i)
            shown << QLatin1Char('"') + printable_name(settlement.unknown[i]) + QLatin1Char('"');
        QString names = shown.join(QStringLiteral(", "));
        // With 12 unknown names, ten are listed and " and 2 more" follows.
        if (settlement.unknown.size() > kMostNamesShown)
            names += QStringLiteral(" and %1 more").arg(settlement.unknown.size() - kMostNamesShown);
        // The names are inserted last, so a "%1" typed inside one is not taken for a placeholder.
        parts << QStringLiteral("%1 unknown name(s): %2").arg(settlement.unknown.size()).arg(names);
    }
    if (settlement.unreadable > 0)
        parts << QStringLiteral("%1 settings entr(ies) that are not text").arg(settlement.unreadable);
    return QStringLiteral("Feature flags: ignored ") + parts.join(QStringLiteral("; ")) + QLatin1Char('.');
}

// The environment's list comes second and so wins over the settings file: "-contacts" in the
// variable beats "contacts" in the file.
FeatureFlags load_feature_flags()
{
    const FeatureSettlement settlement = settle_feature_flags({
        feature_list_from_settings_file(ui_layout_file()),
        split_feature_list(qEnvironmentVariable(FEATURES_ENVIRONMENT_VARIABLE)),
    });
    const QString message = ignored_features_message(settlement);
    if (!message.isEmpty())
        get_logger().warning(message);
    return settlement.flags;
}

const OpeningEvsDefaults* find_opening_evs_defaults(const QString& kind)
{
    return find_row(OPENING_EVS_DEFAULTS, &OpeningEvsDefaults::kind, kind);
}

// --- Per-user files --------------------------------------------------------------------------

namespace {

// A relative HOME is resolved against the current folder, so callers get a full path either way.
QString absolute(const QString& path)
{
    return QFileInfo(path).absoluteFilePath();
}

QString in_home(const char* name)
{
    return absolute(home_path(QString::fromUtf8(name)));
}

QString in_documents(const char* name)
{
    return absolute(documents_path(QString::fromUtf8(name)));
}

QString new_contacts_path()
{
    return in_home("Morvalen_contacts.json");
}
QString old_contacts_path()
{
    return in_home("Kelvoran_contacts.json");
}

// The contacts file chosen at start-up, remembered with the home folder it was chosen for, so that
// a different home folder (tests switch it per case) never sees another folder's choice.
struct SettledContacts
{
    QString home;
    QString path;
};

// Guards g_settled_contacts, whose two texts must be read and replaced as a pair.
QMutex g_contacts_mutex;
SettledContacts g_settled_contacts;

void settle_contacts_file(const QString& path)
{
    QMutexLocker lock(&g_contacts_mutex);
    g_settled_contacts = {absolute(home_dir()), path};
}

} // namespace

// Returns the remembered choice as long as the home folder is still the one it was made for;
// otherwise the new name, without looking at the disk. When the old file could not be copied, this
// keeps callers on that old file.
QString contacts_file()
{
    {
        QMutexLocker lock(&g_contacts_mutex);
        if (!g_settled_contacts.path.isEmpty() && g_settled_contacts.home == absolute(home_dir()))
            return g_settled_contacts.path;
    }
    return new_contacts_path();
}

QString email_templates_file()
{
    return in_home("Morvalen_email_templates.json");
}
QString reminder_templates_file()
{
    return in_home("Morvalen_reminder_templates.json");
}
QString signature_templates_file()
{
    return in_home("Morvalen_signature_templates.json");
}
QString autosave_project_path()
{
    return in_home("Morvalen_project_autosave.json");
}
QString custom_standard_home()
{
    return in_home("Morvalen_custom_standard.json");
}
QString reference_objects_file()
{
    return in_documents("reference_objects.json");
}
QString quantity_set_templates_file()
{
    return in_documents("quantity_set_templates.json");
}
QString quote_templates_file()
{
    return in_home("Morvalen_quote_templates.json");
}
QString construction_types_file()
{
    return in_documents("construction_types.json");
}
QString ui_layout_file()
{
    return in_documents("ui_layout.json");
}
QString item_visual_defaults_file()
{
    return in_documents("item_visual_defaults.json");
}
QString standard_code_usage_file()
{
    return in_documents("standard_code_usage.json");
}
QString opening_sublayer_presets_file()
{
    return in_documents("opening_sublayer_presets.json");
}
QString exports_dir()
{
    return in_documents("exports");
}
QString autosave_dir()
{
    return in_home("Morvalen_autosaves");
}
QString error_log_file()
{
    return in_home("Morvalen_errorlog.txt");
}

// --- Carry-over from the earlier file names --------------------------------------------------

namespace {

// Copies a file to a name that does not exist yet, keeping its modification and access times. The
// bytes go to a temporary file beside the target, which is renamed only when complete, so a failure
// part-way never leaves a truncated file under the new name. An existing target is never replaced.
bool copy_with_file_times(const QString& from, const QString& to)
{
    const QFileInfo source(from);
    if (!source.isFile())
        return false;
    // Read the times before the copy reads the file, which may move its access time.
    const QDateTime modified = source.lastModified();
    const QDateTime accessed = source.fileTime(QFileDevice::FileAccessTime);

    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    // Being beside the target keeps the rename within one folder. Until auto-removal is switched
    // off below, each early return also deletes the temporary.
    QTemporaryFile out(to + QStringLiteral(".carry-XXXXXX"));
    if (!out.open())
        return false;

    QByteArray chunk;
    while (!in.atEnd()) {
        // Reads at most 1 MiB at a time, so the size of the file does not decide the memory used.
        chunk = in.read(1 << 20);
        if (chunk.isEmpty() && in.error() != QFileDevice::NoError)
            return false;
        if (out.write(chunk) != chunk.size())
            return false;
    }
    // The read error is checked again because the loop may also have ended on one. Flushing hands
    // Qt's buffered bytes to the system, so that no later write disturbs the times set next.
    if (in.error() != QFileDevice::NoError || !out.flush())
        return false;
    // The times are set after the last write; a later write would move them again.
    out.setFileTime(modified, QFileDevice::FileModificationTime);
    out.setFileTime(accessed, QFileDevice::FileAccessTime);
    // Qt creates temporary files readable and writable by the owner alone, so the source's
    // permissions are put back here.
    out.setPermissions(source.permissions());
#ifdef Q_OS_UNIX
    // The bytes must reach the disk before the rename, or a crash could leave the new name on
    // incomplete content.
    if (::fsync(out.handle()) != 0)
        return false;
#endif
    // Asked for while the file is open: on Linux, Qt may keep a temporary nameless until
    // fileName() is called.
    const QString temp_name = out.fileName();
    out.close();
    // From here the temporary is no longer deleted by its object, so a failed rename has to remove
    // it by hand.
    out.setAutoRemove(false);
    // QFile::rename refuses an existing target (a file or a folder that appeared meanwhile).
    if (!QFile::rename(temp_name, to)) {
        QFile::remove(temp_name);
        return false;
    }
    return true;
}

// A failed copy is not reported: the old file stays where it is and the next call tries again.
// Anything already under the new name, even a folder, stops the copy.
void carry_over(const QString& old_path, const QString& new_path)
{
    if (QFileInfo::exists(new_path) || !QFileInfo(old_path).isFile())
        return;
    copy_with_file_times(old_path, new_path);
}

} // namespace

// A file under the new name wins, even if the old one is newer. Otherwise the old file is copied,
// and if neither exists an empty JSON array is written under the new name.
QString resolve_contacts_file()
{
    const QString new_path = new_contacts_path();
    // A folder under the new name is no contacts file; treat it as absent so that an old file can
    // still be used under its own name.
    if (QFileInfo(new_path).isFile())
        return new_path;
    const QString old_path = old_contacts_path();
    // A failed copy, including one refused because a folder holds the new name, falls back to the
    // old file so that the contacts stay reachable.
    if (QFileInfo(old_path).isFile())
        return copy_with_file_times(old_path, new_path) ? new_path : old_path;
    if (!QFileInfo::exists(new_path))
        write_json_file_quietly(new_path, Json::array());
    return new_path;
}

// Can be run repeatedly, since files already under the new names are kept. The contacts choice is
// settled for the current home folder, so it has to be made again after HOME changes.
CarryOverResult carry_over_legacy_files()
{
    CarryOverResult result;
    result.contacts_file = resolve_contacts_file();
    settle_contacts_file(result.contacts_file);
    carry_over(in_home("Kelvoran_email_templates.json"), email_templates_file());
    carry_over(in_home("Kelvoran_project_autosave.json"), autosave_project_path());
    carry_over(in_home("Kelvoran_custom_standard.json"), custom_standard_home());
    return result;
}

// Builds text such as "Standard: EVS (metric / EUR)". Units and currency are shown as passed in,
// not taken from the profile; an unknown classification is shown as "General", and CUSTOM uses the
// caller's name instead of the table's.
QString standard_button_text(const QString& classification, const QString& custom_standard_name,
                             const QString& unit_system, const QString& currency)
{
    const QString name = classification == QLatin1String("CUSTOM")
                             ? custom_standard_name
                             : classification_profile_or_general(classification).name;
    return QStringLiteral("Standard: ") + name + QStringLiteral(" (") + unit_system + QStringLiteral(" / ") +
           currency + QStringLiteral(")");
}

} // namespace kelvoran
