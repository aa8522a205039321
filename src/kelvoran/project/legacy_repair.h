#pragma once
// The conversions and repairs that opening a project applies at fixed points of the restore, so
// that files of older versions, files edited by hand and files whose references went stale open
// into a consistent project: the older item and measurement layouts, colours, saved PDF keys in
// page maps, price rules, item entries, the conversion of one-point counts of opening-like items
// into openings, opening defaults and values, net walls, item repairs, budget overrides moved to
// the item they were made for, the code overrides of procurement rows and the ids of quantity sets.
//
// Every repair runs on every open, also for files in the current layout; each leaves a value that
// already is in order as it is.

#include "kelvoran/base/json_io.h"
#include "kelvoran/project/item_record.h"
#include "kelvoran/project/measurement_record.h"
#include "kelvoran/project/record_values.h"
#include "kelvoran/quantities/page_factors.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelvoran {

// The colour of records that have none or whose colour cannot be read.
inline constexpr Rgb LEGACY_FALLBACK_COLOUR{80, 160, 255};

// "#rrggbb" (trimmed, at least 7 characters) or a list of at least three integers; anything else
// gives the fallback colour.
Rgb read_colour(const Json& value);

// Item name + "::" + item type: how older files keyed their item settings.
QString legacy_item_key(const QString& name, const QString& type);

// The lists that replace the payload's `items` and `measurements` when the payload holds an older
// layout; no value where the payload's own list is used as it is.
struct LegacyLists
{
    std::optional<Json> items;
    std::optional<Json> measurements;
};

// The older item list (`used_items` with its colour, opacity and defaults maps, read only when
// `items` is missing, null or empty) and the older measurement entries (those lacking any of
// item_idx, typ, pdf_path, page_index), which may name items that do not exist yet: those are
// appended to the item list once per name and type. unit_system gives the default units.
LegacyLists convert_legacy_layouts(const Json& payload, const QString& unit_system);

// The id of a quantity set that has none: the first 16 hex digits of the SHA-1 of the set written
// as JSON with sorted keys, ", " and ": " between parts and non-ASCII characters escaped, so the
// same file always gives the same id.
QString quantity_set_id(const Json& quantity_set);
// Copies of the entries, each without an id (trimmed) given one.
std::vector<Json> with_quantity_set_ids(const std::vector<const Json*>& entries);
// The JSON text behind quantity_set_id.
std::string sorted_ascii_json_text(const Json& value);

// The PDF a page-map key saved under `saved_key` belongs to: the remapped key when it is loaded;
// else the first PDF of the order that shares a name variant with the saved key (page_factors.h,
// the digest cut at the last "#"); else the remapped key as it is.
QString resolve_saved_pdf_key(const QString& saved_key, const std::map<QString, QString>& pdf_remap,
                              const QStringList& loaded_order, const PdfDisplayNames& display_names);

// The map rules of a rule list, each copied with its price and size keys read as numbers where
// present; anything but a list gives an empty list.
Json clean_price_rules(const Json& rules);

// One entry of `items` as an Item: older fixed-quantity fields carried over, colour read, only Item
// fields kept, numbers and flags read, sub-components that are no map dropped. A build that fails
// is tried once more without the opening defaults; no value when that fails too. A colour that is
// null or a number ends the restore (ProjectRestoreError).
std::optional<Item> item_from_entry(const Json& entry);

// The parent wall of an opening placed at a point of a page, or none.
using OpeningParentFinder =
    std::function<std::optional<int>(const QString& pdf_key, int page_index, const Point& point)>;

// Measurements of opening-like items (a name beginning with "opening", or with "a" and a digit, a
// blank or a hyphen; or a code beginning with 42, 43 or 52) become openings, but only those that
// already are one-point Count measurements: a drawn area, wall or multi-point count keeps its
// geometry and its type. A converted opening with a PDF key and a point gets its parent from
// find_parent when one is given. Returns how many were converted.
int convert_count_openings(const std::vector<Item>& items, std::vector<Measurement>& measurements,
                           const OpeningParentFinder& find_parent = {});

// Empty opening defaults of opening items filled from their openings, and each opening's mode and
// value settled ("m2": its shape area; other modes: the stored value, else 1.0).
void fill_opening_defaults_and_values(std::vector<Item>& items, std::vector<Measurement>& measurements);

// Walls of items with wall_use_net lose the area of the openings linked to them (never below 0).
void deduct_linked_openings(const std::vector<Item>& items, std::vector<Measurement>& measurements);

// Count items with a fixed quantity become budget quantities with a unit; sub-components that take
// the item's quantity take the item's unit; the sizes of sub-components read as numbers.
void repair_items(std::vector<Item>& items);

// A unit text for comparing budget overrides: trimmed, case-folded, squared and cubed signs (also
// their mis-encoded forms) and ^2 / ^3 as digits, blanks removed, and the spellings of square
// metres, cubic metres and pieces brought to "m2", "m3" and "pcs".
QString normalize_override_unit(const QString& unit);

// Item overrides as read (saved item index, override map), each moved to the item its saved name
// and unit name (`_key_norm`, else `_key`); the saved index stays when it still matches or when no
// item matches. A later override replaces an earlier one at the same index.
std::map<int, Json> remap_budget_overrides(const std::vector<std::pair<int, Json>>& overrides,
                                           const std::vector<Item>& items);

// A manual budget row written by procurement (with a procurement_package_id and a code) that has
// no code override yet gets one with its prices, so the prices it brought stay manual.
void add_procurement_code_overrides(const std::vector<Json>& manual_rows,
                                    std::map<QString, Json>& code_overrides);

} // namespace kelvoran
