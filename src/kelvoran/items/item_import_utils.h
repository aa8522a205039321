#pragma once
// Taking over item definitions from another project file: which stored records can be offered,
// the headings they are listed under, the lenient readings that turn whatever an older or edited
// file holds into the kinds of the Item record, unique names for items that already exist, and the
// opening defaults an older count item is given. Plain rules on JSON values and items; the window
// asks for the file and shows the choice.

#include "kelvoran/base/json_io.h"
#include "kelvoran/project/item_record.h"
#include "kelvoran/project/record_values.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <vector>

namespace kelvoran::item_import {

inline constexpr Rgb DEFAULT_ITEM_COLOR{80, 160, 255};

enum class CandidateStatus {
    // No name or no type, or not a record: left out without a word.
    Invalid,
    // An opening marker (type "opening" in any case): left out and counted.
    Opening,
    Importable,
};

// The trimmed `name`, and the type as stored (`typ`, else `type`); empty when absent or not text.
QString import_item_name(const Json& raw);
QString import_item_type(const Json& raw);

CandidateStatus import_item_candidate_status(const Json& raw);

struct ImportCandidates
{
    // The importable records in file order.
    std::vector<Json> candidates;
    // The opening records left out.
    int skipped = 0;
};

// The candidates of a document's `items` value; a value that is no list has none.
ImportCandidates build_import_item_candidates(const Json& raw_items);
ImportCandidates build_import_item_candidates(Json&& raw_items);

struct ImportCategory
{
    QString key;
    QString heading;
    // "#rrggbb".
    QString color;
};

// The heading a record is listed under (tested in a fixed order: rooms, finish layers, openings and
// budget quantities before the plain types).
ImportCategory import_item_category(const Json& raw);

// The 12 category keys in the order of the item tree.
const QStringList& import_category_order();

// "Name (Type)", then " - unit" and " - N sub" when the record has them.
QString import_item_display_label(const Json& raw);

struct ImportGroupEntry
{
    // The candidate's place in the list given.
    int index = 0;
    const Json* record = nullptr;
    ImportCategory category;
};

// One entry per candidate, sorted by the category's place in the order (999 outside it), then the
// name without regard to case, then the index.
std::vector<ImportGroupEntry> build_import_item_groups(const std::vector<Json>& candidates);

// --- Kind rules ------------------------------------------------------------------------------------
// Values a file holds in the wrong kind fall back to the caller's default; nothing here converts a
// value that does not fit (NaN, the infinities, integers beyond the int range) into an undefined one.

double import_float(const Json& value, double fallback);
int import_int(const Json& value, int fallback);
bool import_bool(const Json& value, bool fallback);
Rgb import_color(const Json& value, Rgb fallback = DEFAULT_ITEM_COLOR);

// The name followed by " (import duplicate)", or " (import duplicate N)" with the smallest N from
// 2 upward, whichever is not in existing_names.
QString import_duplicate_name(const QString& name, const QSet<QString>& existing_names);

// The area kind of an Area record ("room", "gross", "wall_footprint" or the stored kind), decided by
// the stored kind texts and, for an empty or normal kind, by the item's name; other types keep
// current.
QString import_area_kind(const Json& raw, const QString& item_name, const QString& item_type,
                         const QString& current);

// The item a record becomes under the given name and type: only fields of Item, older keys renamed,
// every value read with the kind rules. Throws RecordError when the record is no map.
Item normalize_import_item(const Json& raw, const QString& item_name, const QString& item_type);

// Fills the opening defaults of a Count item that the record marks as an opening: by opening data
// (a door or window kind, a width or a height above 0) or by an opening code class (42 windows, 43
// and 52 doors) in its codes. A name alone never makes a count an opening: "Door handles" stays a
// count. Returns whether the item changed.
bool backfill_opening_defaults_for_imported_item(Item& item, const Json& raw);

struct ImportResult
{
    std::vector<Item> items;
    int skipped = 0;
};

// The chosen records as new items against the existing ones, in file order: a record whose name and
// type an existing or earlier imported item already has gets a unique name; opening records and
// records that fail to normalise are counted as skipped, invalid ones left out. Name lookups are
// hashed, so a file repeating one name many times stays fast.
ImportResult import_selected_items(const std::vector<Json>& raw_items,
                                   const std::vector<Item>& existing_items);

} // namespace kelvoran::item_import
