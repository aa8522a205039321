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

extern const std::vector<FeatureFlag> FEATURE_FLAGS;

// A build that is not marked stable shows every part of the interface.
inline constexpr bool STABLE_BUILD = true;

// Whether the part of the interface behind a flag is shown; a name outside the table gives
// default_value.
bool feature_enabled(const QString& name, bool default_value = true);
// The same for a build whose stable switch is given.
bool feature_enabled_in(const QString& name, bool default_value, bool stable_build);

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
