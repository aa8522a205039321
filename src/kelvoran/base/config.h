#pragma once
// The program's fixed settings: unit systems, currencies, classification profiles, feature flags,
// the default codes of openings and the paths of the per-user files. Nothing here changes while the
// program runs, except that start-up settles once which contacts file to use
// (carry_over_legacy_files).
//
// The tables are ordered: the custom standard editor lists unit systems and currencies in this
// order. They are ordinary namespace-scope objects, so do not read them from another file's static
// initializer.

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace kelvoran {

// --- Unit systems ----------------------------------------------------------------------------

struct UnitSystemConfig
{
    QString key;
    QString length_label;
    // Display length units per metre.
    double length_factor = 1.0;
};

extern const std::vector<UnitSystemConfig> UNIT_SYSTEM_CONFIG;

// Exact key match, or nullptr.
const UnitSystemConfig* find_unit_system(const QString& key);
// Any key outside the table, the empty one included, means metric.
const UnitSystemConfig& unit_system_or_metric(const QString& key);

// --- Currencies ------------------------------------------------------------------------------

struct CurrencyConfig
{
    QString code;
    QString symbol;
};

extern const std::vector<CurrencyConfig> CURRENCY_CONFIG;

// Exact code match (codes are upper case), or nullptr.
const CurrencyConfig* find_currency(const QString& code);

// --- Classification profiles -----------------------------------------------------------------

struct ClassificationProfile
{
    QString key;
    QString unit_system;
    QString currency;
    QString name;
};

// The empty key is the General profile.
extern const std::vector<ClassificationProfile> CLASSIFICATION_PROFILES;

const ClassificationProfile* find_classification_profile(const QString& key);
// A key the table does not list is shown with the General profile.
const ClassificationProfile& classification_profile_or_general(const QString& key);

// The standard button's text: "Standard: <name> (<unit system> / <currency>)", the name being the
// custom standard's own under "CUSTOM" and the profile's display name otherwise.
QString standard_button_text(const QString& classification, const QString& custom_standard_name,
                             const QString& unit_system, const QString& currency);

// --- Feature flags ---------------------------------------------------------------------------

struct FeatureFlag
{
    QString name;
    bool enabled = false;
};

// The shipped values. footprint_tools, room_name_sample and ai_help gate tools that have no menu
// entry of their own.
extern const std::vector<FeatureFlag> FEATURE_FLAGS;

// A build that is not marked stable shows every part of the interface.
inline constexpr bool STABLE_BUILD = true;

// Whether the part of the interface behind a flag is shown with the shipped values; a name outside
// the table gives default_value.
bool feature_enabled(const QString& name, bool default_value = true);
// The same for a build whose stable switch is given.
bool feature_enabled_in(const QString& name, bool default_value, bool stable_build);

// The flags of one run: the shipped values with the user's choices over them. Settled once at
// start-up (load_feature_flags) and handed to the window, which asks it wherever a flag decides.
class FeatureFlags
{
public:
    // The shipped values.
    FeatureFlags();

    // As feature_enabled, over this run's values.
    bool enabled(const QString& name, bool default_value = true) const;
    // Sets a flag of the table; false, and nothing changed, for a name outside it.
    bool set(const QString& name, bool on);
    const std::vector<FeatureFlag>& flags() const noexcept { return flags_; }

    friend bool operator==(const FeatureFlags&, const FeatureFlags&) = default;

private:
    std::vector<FeatureFlag> flags_;
};

// A flag lookup handed to code that builds the interface: name and default in, shown or not out.
using FeatureLookup = std::function<bool(const QString& name, bool default_value)>;
// The lookup over these flags, which must outlive it.
FeatureLookup feature_lookup(const FeatureFlags& flags);

// Entries of a feature list as a user writes them: each "name" or "+name" turns a flag on and
// "-name" turns it off; blanks around an entry are ignored and empty entries skipped; names
// compare without regard to ASCII case.
struct FeatureList
{
    QStringList entries;
    // Values of a settings list that are no text (numbers, objects, ...), which name nothing.
    int unreadable = 0;
};

// The comma-separated entries of one text (the form of MORVALEN_FEATURES).
FeatureList split_feature_list(const QString& text);

// The list under "features" in the settings file at path: a JSON array of texts, each of which may
// itself be a comma list, or one comma-separated text. A missing file, an unreadable one, or no
// such key give no entries; any other value counts as one unreadable entry.
FeatureList feature_list_from_settings_file(const QString& path);

struct FeatureSettlement
{
    FeatureFlags flags;
    // Names outside the table, each once, in the order first met.
    QStringList unknown;
    int unreadable = 0;
};

// Applies the lists in order over the shipped values, so a later list overrides an earlier one for
// every flag it names, and within a list the last mention of a flag wins.
FeatureSettlement settle_feature_flags(const std::vector<FeatureList>& lists);

// The one log line naming what the lists held that names no flag (at most 10 names, each cut to 40
// characters, with control characters shown as "?"); empty when there is nothing to report.
QString ignored_features_message(const FeatureSettlement& settlement);

// The environment variable holding a feature list.
inline constexpr const char* FEATURES_ENVIRONMENT_VARIABLE = "MORVALEN_FEATURES";

// Start-up: the settings file's list (ui_layout_file(), key "features"), then MORVALEN_FEATURES over
// it; names nothing in the table are logged once, on the `kelvoran` logger, and ignored.
FeatureFlags load_feature_flags();

// --- Default codes of openings ---------------------------------------------------------------

struct OpeningEvsDefaults
{
    QString kind; // "window", "door_exterior", "door_interior"
    QString stain;
    QString pane;
    QString sill; // empty for doors
};

extern const std::vector<OpeningEvsDefaults> OPENING_EVS_DEFAULTS;

const OpeningEvsDefaults* find_opening_evs_defaults(const QString& kind);

// --- Per-user files --------------------------------------------------------------------------
// Computed from the home folder each time they are asked for, all absolute.

// The contacts file settled by carry_over_legacy_files() for the current home folder; before that
// has run (or for another home folder), Home/Morvalen_contacts.json.
QString contacts_file();
QString email_templates_file();
QString reminder_templates_file();
QString signature_templates_file();
// The autosave of a project that has no file yet.
QString autosave_project_path();
QString custom_standard_home();
QString reference_objects_file();
QString quantity_set_templates_file();
QString quote_templates_file();
QString construction_types_file();
QString ui_layout_file();
QString item_visual_defaults_file();
QString standard_code_usage_file();
QString opening_sublayer_presets_file();
QString exports_dir();
QString autosave_dir();
QString error_log_file();

// --- Carry-over from the earlier file names --------------------------------------------------

// Which contacts file to use, creating or copying it as needed:
//  - Home/Morvalen_contacts.json when it is a file;
//  - else, when Home/Kelvoran_contacts.json exists, a copy of it (with its file times) under the
//    new name, or the old file itself when the copy fails;
//  - else a new Home/Morvalen_contacts.json holding an empty list (a failure to create it is
//    ignored; the path is used all the same).
QString resolve_contacts_file();

struct CarryOverResult
{
    QString contacts_file;
};

// Run once at start-up, before the main window is built: resolves the contacts file (which
// contacts_file() then returns) and copies the e-mail templates, the unsaved-project autosave and
// the custom standards from their earlier names when only the earlier file exists. Copies keep the
// file times and never leave a half-written file; failures are ignored; the old files stay.
CarryOverResult carry_over_legacy_files();

} // namespace kelvoran
