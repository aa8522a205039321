#pragma once
// The state of one open project, as plain data the core can take by reference, in one section per
// subsystem: the PDF registry, the standard and codes, the project lists, the take-off records, the
// display settings, phases, the price book and template library, the budget stores and the
// performance switches, which a project file holds; and the contacts, per-user memories, undo
// histories and the session (file, lock, autosave), which it does not. ProjectState derives from
// every section and the main window from ProjectState, so every member keeps its own name as a
// window member (`win.items`, `win._pdf_state`), while the project writer, the reader, undo and
// the quantity code can work on a ProjectState in a test without any window.
//
// What each section writes to the project file, takes over from a restore, puts into an undo
// snapshot and counts is listed once, in project_sections.cpp; a new subsystem adds its struct
// here and its entry there.
//
// Records whose own modules do not exist yet (e-mail log entries, bid packages, quantity sets,
// budget overrides, undo snapshots ...) are kept as JSON values in the form the project file stores
// them; their modules give them types when they land.

#include "kelvoran/base/json_io.h"
#include "kelvoran/codes/code_format.h"
#include "kelvoran/project/budget_cell.h"
#include "kelvoran/project/models.h"
#include "kelvoran/project/pdf_registry.h"
#include "kelvoran/project/undo_snapshot.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace kelvoran {

using JsonList = std::vector<Json>;

// The Base64 text of one PDF as last written, with the bytes it was made from (shared, not copied)
// and the display name it was written under: reused while both are unchanged.
struct PdfExportCacheEntry
{
    QByteArray bytes;
    QString name;
    // Shared with the payloads written from it, so that handing a large text to a writer thread
    // copies nothing.
    std::shared_ptr<const std::string> data;
};
using PdfExportCache = std::map<QString, PdfExportCacheEntry>;

// The counts recorded with the last written autosave, each 0 for a new project.
Json initial_autosave_counts();
// The SMTP settings of a new project: no host, port 465 over SSL, no user, password remembered.
Json default_smtp_settings();
// The defaults of the next opening placed: a 1.0 x 1.0 m exterior window counted in pieces.
Json default_opening_defaults();

// The PDF registry and the page shown.
struct PdfSection
{
    PdfState _pdf_state;
    std::optional<QString> current_pdf;
    int current_page = 0;
    // Page key ("<PDF key>||<page index>") to typical-page multiplier (a JSON object of reals, so that
    // it keeps the order the entries were stored in: the alias lookup takes the first match in that
    // order) and to floor height (exact keys only).
    Json page_typical_factors = Json::object();
    std::map<QString, double> page_floor_heights;
    // Encoded PDFs kept between project writes; a cache, so the const writer may fill it.
    mutable PdfExportCache _pdf_export_cache;
};

// The active standard, units, the custom standard and the code state (the code trees themselves
// belong to the window). The empty standard is the General profile.
struct StandardSection
{
    QString classification;
    QString unit_system = QStringLiteral("metric");
    QString currency = QStringLiteral("EUR");
    JsonList custom_standard_rows;
    Json custom_standards = Json::object();
    QString custom_standard_name = QStringLiteral("Custom");
    // unit_system, currency and name of the current custom standard.
    Json custom_profile = Json::object({{"unit_system", "metric"}, {"currency", "EUR"}, {"name", "Custom"}});
    bool standard_use_codes = true;
    Json evs_code_counters = Json::object();
    QString sublayer_code_format = QString::fromLatin1(CODE_FORMAT_DEFAULT);
    // Sub-component code counters.
    Json sub_evs_code_counters = Json::object();
};

// The project information and the project's lists.
struct ProjectListsSection
{
    Json project_info = Json::object({{"project_name", ""}});
    Json quote_state = Json::object();
    JsonList project_email_log;
    JsonList procurement_packages;
    JsonList quantity_sets;
    JsonList reference_objects;
    JsonList review_notes;
};

// The take-off records. Measurements refer to items by index.
struct TakeoffSection
{
    std::vector<Item> items;
    std::vector<Measurement> measurements;
    int _next_measurement_id = 1;
    // Check dimensions drawn on the plan.
    JsonList dimensions;
    std::vector<EarthworkMeasurement> earthworks;
    int _next_earthwork_id = 1;

    // Item visibility and display groups, which the project file keeps.
    std::set<int> _hidden_items;
    std::set<std::uint64_t> _hidden_item_ids;
    std::set<int> _hidden_earthwork_ids;
    Json _measurement_item_groups = Json::object();
    Json _earthwork_item_groups = Json::object();
    QStringList _measurement_item_group_order;
    QStringList _earthwork_item_group_order;

    // The opening links need re-deriving.
    bool _opening_links_dirty = false;
};

// Measurement labels and the rendering quality the project file keeps, with the quality chosen per
// page ((PDF key, page index) to dpi).
struct DisplaySection
{
    QString _measurement_label_mode = QStringLiteral("all");
    std::set<QString> _measurement_label_tools;
    Json _measurement_label_style = Json::object();
    int _render_dpi = 220;
    std::map<std::pair<QString, int>, int> _render_dpi_map;
};

// Phases; the phase controller works on these very objects.
struct PhaseSection
{
    std::vector<Phase> phases;
    std::set<int> _hidden_phases;
    int _next_phase_id = 1;
    // Phase id to its apartment package.
    std::map<int, Json> _apartment_packages;
    QStringList _phase_batch_names;
    std::optional<QString> _phase_batch_active_name;
    int _phase_batch_opacity = 35;
};

// The price book and the template library, with the files they come from.
struct PriceSection
{
    QString price_config_dir;
    QString price_config_legacy_path;
    QString _active_pricebook_name = QStringLiteral("Default");
    QString price_config_path;
    QString construction_config_path;
    // The price rules as price_book.h reads them (PriceRules).
    JsonList material_price_rules;
    JsonList labor_price_rules;
    JsonList construction_types;
};

// The key under which a manual budget row holds its in-memory identity; the project writer leaves
// it out and the reader drops it.
inline constexpr std::string_view MANUAL_ROW_IDENTITY_KEY = "_budget_row_id";

// The budget stores.
struct BudgetSection
{
    // Item index, code, and (code, name, unit) to the user's override.
    std::map<int, Json> _budget_overrides;
    std::map<QString, Json> _budget_code_overrides;
    std::map<std::tuple<QString, QString, QString>, Json> _budget_unmapped_overrides;
    JsonList _manual_budget_rows;
    QString _budget_auto_comment;
    QString _budget_auto_price_origin;
    Json _planyard_budget_mapping = Json::object();
    double _planyard_budget_percent = 100.0;
    double _planyard_client_percent = 0.0;
    double _planyard_target_percent = 0.0;
    bool _planyard_root_enabled = false;
    QString _planyard_root_code = QStringLiteral("1");
    QString _planyard_root_name;
    // Manual budget values keyed by a tuple of texts, manual units by code, saved budget versions.
    std::map<QStringList, Json> _budget_manual_values;
    std::map<QString, Json> _budget_manual_units_by_code;
    JsonList budget_versions;

    // Built by each budget refresh, one entry per shown row; never written to a file, and a new
    // project starts with them empty. Per row: the item index, or the manual marker
    // -(manual index + 1) of a manual row, none for group, merged, earthwork and total rows; the
    // sources behind the row; the manual index of a manual row; and the identity of the manual row
    // (manual_row_identity, 0 for none), by which a lookup finds that row wherever it is now, or
    // nowhere once it is gone.
    std::vector<std::optional<int>> _budget_row_to_item;
    std::vector<std::vector<int>> _budget_row_sources;
    std::vector<std::optional<int>> _budget_manual_row_map;
    std::vector<std::uint64_t> _budget_row_manual_ids;
    // Trimmed code to the last shown row with that code.
    std::map<QString, int> _budget_code_to_row;
    // The shown rows in table order, project total last, and the same before empty branches were
    // hidden.
    std::vector<BudgetRow> _last_budget_evs_rows;
    std::vector<BudgetRow> _last_budget_all_evs_rows;
    // The code-tree rows of the take-off the last build laid its overrides and manual rows over
    // (the e-mail tree's lines); shared, so a worker can read them while a newer build replaces them.
    std::shared_ptr<const std::vector<BudgetRow>> _budget_code_tree_rows;
    // The shown rows an e-mail may name (code, description, quantity, unit), their sources and
    // row-map entries; kept from the last build that gave any, until the project is replaced.
    EmailBudgetCache _email_budget_cache;
    std::uint64_t _next_manual_row_id = 1;
    // Item overrides whose item an undo took away, by the item's identity; they come back with it.
    std::map<std::uint64_t, Json> _budget_overrides_of_absent_items;
};

// The autosave and budget refresh switches the project file keeps.
struct PerformanceSection
{
    bool _autosave_enabled = true;
    bool _auto_budget_refresh_enabled = true;
    QString _auto_budget_refresh_mode = QStringLiteral("auto");
};

// Contacts and mail settings, which live beside the project, not in its file.
struct ContactsSection
{
    std::vector<ContactGroup> contact_groups;
    // The password is held only in its protected form (password_enc).
    Json smtp_settings = default_smtp_settings();
};

// Per-user memories, loaded from their files, and the defaults of the next opening placed.
struct UserMemorySection
{
    Json _opening_code_map = Json::object();
    Json _standard_code_usage = Json::object();
    Json _opening_layer_overrides = Json::object();
    Json _opening_sublayer_presets = Json::object();
    Json _opening_defaults = default_opening_defaults();
};

// The undo histories of the take-off and of the budget, in memory only.
struct HistorySection
{
    UndoHistory _undo_stack;
    UndoHistory _redo_stack;
    // The budget's own undo and redo (budget_history.h), oldest first.
    std::vector<BudgetUndoSnapshot> _budget_undo_stack;
    std::vector<BudgetUndoSnapshot> _budget_redo_stack;
    // Set by the take-off step "Budget edits" that the first budget edit after a take-off step
    // pushes; later budget edits belong to it until any other take-off step, undo or redo.
    bool _budget_edits_step_open = false;
};

// The project file, lock and autosave state, and what is out of date.
struct SessionSection
{
    std::optional<QString> project_save_path;
    std::optional<QString> _project_lock_path;
    std::optional<QString> _project_lock_target;
    std::optional<QString> _autosave_project_path;
    bool _has_unsaved_changes = false;
    // Set while a project is being opened; autosave writes nothing meanwhile.
    bool _loading_project = false;
    Json _last_autosave_counts = initial_autosave_counts();
    // The PDF order of the last written autosave, and the PDFs the user deleted since then (which
    // the autosave guard does not count as lost).
    QStringList _last_autosave_pdf_order;
    int _intentional_pdf_delete_count = 0;
    std::set<QString> _intentional_deleted_pdf_keys;

    bool _budget_dirty = false;
    bool _phase_budget_dirty = true;
    bool _project_sublayers_dirty = true;
    bool _phase_sublayers_dirty = true;
};

struct ProjectState : PdfSection,
                      StandardSection,
                      ProjectListsSection,
                      TakeoffSection,
                      DisplaySection,
                      PhaseSection,
                      PriceSection,
                      BudgetSection,
                      PerformanceSection,
                      ContactsSection,
                      UserMemorySection,
                      HistorySection,
                      SessionSection
{
    ProjectState() = default;
    // The open documents cannot be copied; a state object stays where it was made.
    ProjectState(const ProjectState&) = delete;
    ProjectState& operator=(const ProjectState&) = delete;
};

} // namespace kelvoran
