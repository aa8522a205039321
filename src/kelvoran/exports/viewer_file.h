#pragma once
// The viewer project file: a reduced, read-only copy of a project for a subcontractor. Its payload
// is built here from a project payload and a scope (items stripped of internal settings,
// measurements cut to chosen phases, a budget with or without prices, the page sizes), compacted
// to the referenced pages when phases were chosen, and turned back into a project payload when a
// viewer file is opened as a project. Nothing here shows anything.

#include "kelvoran/exports/viewer_budget.h"
#include "kelvoran/project/pdf_registry.h"
#include "kelvoran/project/project_reader.h"

#include <QString>

#include <map>
#include <optional>
#include <set>
#include <string_view>

namespace kelvoran {

inline constexpr std::string_view VIEWER_FILE_EXTENSION = ".morvview";
inline constexpr std::string_view DEFAULT_VIEWER_FILE_NAME = "viewer_project";
inline constexpr std::string_view VIEWER_CUSTOM_STANDARD_NAME = "Viewer classification";

// What the scope dialog returns.
struct ViewerExportScope
{
    std::set<QString> pdfs;
    std::set<int> items;
    std::set<int> earthworks;
    ViewerSublayerChoice sublayers;
    bool include_prices = false;
    std::optional<std::set<int>> phase_ids;
    std::optional<std::set<int>> measurement_ids;
};

// What the window supplies: its open documents (for the page sizes), its base render resolution
// and its budget; each may be absent.
struct ViewerExportContext
{
    const DocumentsByKey* documents = nullptr;
    double scene_dpi = 150.0;
    const ViewerBudgetSource* budget = nullptr;
};

// The keys of a sub-component row that carry money; removed when prices are left out.
const std::vector<std::string_view>& viewer_price_keys();

// The item's 41 kept keys, its unit price (0.0 without prices) and its chosen sub-components with
// the six viewer keys.
Json _sanitize_viewer_item(const Json& raw_item,
                           const std::optional<std::set<int>>& selected_sublayers = std::nullopt,
                           const QString& classification = {}, bool include_prices = false);
// A shallow copy with empty sub-components and [x, y] points.
Json _sanitize_viewer_earthwork(const Json& raw);
// False for level marks (kind, else typ, "planned_level" or "existing_level").
bool _is_viewer_display_earthwork(const Json& raw);
// "{code} - {name} [{typ}] ({n} measurements)" as far as the parts exist.
QString _viewer_item_label(const Json& raw_item, int index, int measurement_count);

// A reference object or quantity set row as the file carries it: every key, or without prices every
// money key of the row and of its rows removed.
Json viewer_priced_store_row(const Json& row, bool include_prices);

Json _build_viewer_export_payload(const Json& data, const ViewerExportScope& scope,
                                  const ViewerExportContext& context);
// The same for a payload that is not needed afterwards: its measurement rows are moved, not copied.
Json _build_viewer_export_payload(Json&& data, const ViewerExportScope& scope,
                                  const ViewerExportContext& context);

// The payload with only its referenced pages, in new PDFs numbered from page 0; the payload itself
// when nothing is referenced or no PDF opens.
Json _compact_viewer_payload_to_referenced_pages(const Json& payload);

// A viewer file's object as a project payload. Throws for a render_dpi or current_page that is not
// a whole number.
Json _project_payload_from_viewer_payload(const Json& payload);
// The same, moving the PDFs' Base64 texts out of the payload instead of copying them.
Json _project_payload_from_viewer_payload_moving(Json& payload);

// The offered file name: the project name made safe, "viewer_project" when empty, ".morvview".
QString viewer_default_file_name(const QString& project_name);
// The path with ".morvview" appended unless it ends so in any case.
QString with_viewer_extension(const QString& path);

} // namespace kelvoran
