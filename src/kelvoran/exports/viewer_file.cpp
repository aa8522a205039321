/*
 * Builds the viewer file's content from a project payload, narrows it to the pages in use and
 * turns it back into a project payload. Both export overloads run through build_viewer_payload:
 * items and measurement rows are read in parallel, each into its own slot, then a pass in stored
 * order cuts rows, gathers the budget selection and mends links, and budgets, PDFs and phases
 * follow. The compacting step renames PDFs and pages in a finished payload. The way back checks
 * its numbers before it moves anything out. Large values are moved, so whatever reads them must
 * run first.
 */
#include "kelvoran/exports/viewer_file.h"

#include "kelvoran/base/parallel_for.h"
#include "kelvoran/codes/code_sort.h"
#include "kelvoran/codes/code_tree.h"
#include "kelvoran/exports/page_exchange.h"
#include "kelvoran/exports/viewer_clip.h"
#include "kelvoran/project/project_reader.h"

#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace kelvoran {

namespace {

// The order here is the order of the members in a written item. A member not listed does not reach
// the file, apart from unit_price and subcomponents, which _sanitize_viewer_item writes itself.
// The array size must match the list, as a larger one would leave empty names at its end.
constexpr std::array<std::string_view, 41> kItemKeys{"name",
                                                     "typ",
                                                     "unit",
                                                     "color",
                                                     "opacity",
                                                     "height",
                                                     "thickness",
                                                     "footprint_thickness",
                                                     "depth",
                                                     "pitch_deg",
                                                     "evs_primary",
                                                     "evs_secondary",
                                                     "evs_class",
                                                     "evs_code",
                                                     "wall_use_net",
                                                     "wall_include_paled",
                                                     "wall_kind",
                                                     "wall_draw_mode",
                                                     "finish_area_basis",
                                                     "finish_height_mode",
                                                     "finish_custom_height",
                                                     "finish_offset_mode",
                                                     "finish_custom_offset",
                                                     "opening_default_width",
                                                     "opening_default_height",
                                                     "opening_default_shape",
                                                     "opening_default_straight_height",
                                                     "opening_default_arch_height",
                                                     "opening_default_diameter",
                                                     "opening_default_mode",
                                                     "opening_default_kind",
                                                     "opening_default_include_sill",
                                                     "opening_default_evs_class",
                                                     "opening_default_door_group",
                                                     "facade_area_mode",
                                                     "area_kind",
                                                     "fixed_quantity",
                                                     "fixed_unit",
                                                     "fixed_source",
                                                     "use_fixed_quantity",
                                                     "cutout_area_link_id"};

// Money keys of the rows of reference objects and quantity sets, at any depth.
constexpr std::array<std::string_view, 16> kStoreMoneyKeys{
    "unit_price",     "price",       "material_unit", "labor_unit", "material_price", "labor_price",
    "material_total", "labor_total", "total",         "material",   "labor",          "material_cost",
    "labor_cost",     "cost",        "total_cost",    "total_price"};

QString text(const Json& object, std::string_view key)
{
    return restore_value::member_text(object, key);
}

std::optional<int> whole(const Json& object, std::string_view key)
{
    return restore_value::whole_number_if(member(object, key));
}

// A missing or wrongly typed member gives one shared empty array, so callers can loop over the
// result without a check of their own.
const Json& list_of(const Json& data, std::string_view key)
{
    static const Json empty = Json::array();
    const Json& value = member(data, key);
    return value.is_array() ? value : empty;
}

// An array under phase_state wins even when it is empty; the top-level list is used only when
// there is no such array.
const Json& phase_list(const Json& data)
{
    const Json& nested = member(member(data, "phase_state"), "phases");
    return nested.is_array() ? nested : list_of(data, "phases");
}

Json points_json(const Json& points)
{
    Json out = Json::array();
    for (const Point& p : viewer_point_list(points))
        out.push_back(Json::array({p.x, p.y}));
    return out;
}

// The PDF key and the page joined by the separator: page 3 of PDF "A" gives "A||3". Every page map
// written here must use this form to be found again.
std::string page_key(const QString& pdf, int page)
{
    return to_utf8(pdf) + std::string(PROJECT_KEY_SEPARATOR) + std::to_string(page);
}

// The PDF part of a page key (before the first "||").
QString page_key_pdf(const std::string& key)
{
    const auto at = key.find(PROJECT_KEY_SEPARATOR);
    return from_utf8(at == std::string::npos ? std::string_view(key) : std::string_view(key).substr(0, at));
}

// Splits at the last separator, because a PDF key may hold the separator itself: "a||b||2" gives
// the PDF "a||b" and page 2. A key without a separator or with no number after it gives none.
std::optional<std::pair<QString, int>> page_key_parts(const std::string& key)
{
    const auto at = key.rfind(PROJECT_KEY_SEPARATOR);
    if (at == std::string::npos)
        return std::nullopt;
    bool ok = false;
    const int page = from_utf8(std::string_view(key).substr(at + PROJECT_KEY_SEPARATOR.size())).toInt(&ok);
    if (!ok)
        return std::nullopt;
    return std::pair{from_utf8(std::string_view(key).substr(0, at)), page};
}

// by_page_key tells whether the map's keys are page keys, which are compared by their PDF part, or
// plain PDF keys. Values are copied unchanged, and anything but an object gives an empty object.
Json kept_by_pdf(const Json& map, const std::set<QString>& pdfs, bool by_page_key)
{
    Json out = Json::object();
    if (!map.is_object())
        return out;
    for (const auto& [key, value] : map.items()) {
        const QString pdf = by_page_key ? page_key_pdf(key) : from_utf8(key);
        if (pdfs.contains(pdf))
            out[key] = value;
    }
    return out;
}

// The keys are erased before the walk goes deeper, so no time is spent inside members that are
// leaving. Arrays are passed through, which reaches objects nested in lists.
void strip_keys(Json& value, const auto& keys)
{
    if (value.is_object()) {
        for (std::string_view key : keys)
            value.erase(std::string(key));
        for (auto& [key, inner] : value.items())
            strip_keys(inner, keys);
    } else if (value.is_array()) {
        for (Json& inner : value)
            strip_keys(inner, keys);
    }
}

// A missing or negative page counts as page 0. The compacting step uses this both to collect pages
// and to look them up, so a row finds the entry it caused.
int record_page(const Json& row)
{
    const int page = whole(row, "page_index").value_or(0);
    return page < 0 ? 0 : page;
}

// The objects of a list member, moved out of the payload (the conversion owns it).
Json take_objects(Json& payload, std::string_view key)
{
    Json out = Json::array();
    if (!payload.is_object())
        return out;
    const auto it = payload.find(std::string(key));
    if (it == payload.end() || !it->is_array())
        return out;
    // A moved entry leaves null behind in the payload's list, so a second call for the same key
    // would find no objects.
    for (Json& entry : *it) {
        if (entry.is_object())
            out.push_back(std::move(entry));
    }
    return out;
}

Json object_copy(const Json& value)
{
    return value.is_object() ? value : Json::object();
}

// Rows without a readable id are passed over: ids 3 and 7 give 8, no ids at all give 1. At the
// largest int the result is 1 too, because adding one would overflow.
int highest_id_plus_one(const Json& rows)
{
    int highest = 0;
    bool any = false;
    for (const Json& row : rows) {
        if (const auto id = whole(row, "id")) {
            highest = any ? std::max(highest, *id) : *id;
            any = true;
        }
    }
    return any && highest < std::numeric_limits<int>::max() ? highest + 1 : 1;
}

// An object holding the keys in order, each null. The map of an object is a vector whose entries
// (a const key and a value) are copied, not moved, when it grows: keys made first keep the large
// values that follow from being copied deeply at every growth.
Json object_of_keys(std::initializer_list<const char*> keys)
{
    Json out = Json::object();
    for (const char* key : keys)
        out[key] = nullptr;
    return out;
}

// A whole number from the file; missing or null gives the fallback, anything unreadable throws.
int file_whole_number(const Json& payload, std::string_view key, int fallback)
{
    const Json* value = find_member(payload, key);
    if (value == nullptr || value->is_null())
        return fallback;
    return restore_value::whole_number(*value, key);
}

} // namespace

// Used both when a file is written and when one is opened, so a sub-component loses the same
// members either way. They are erased only from the sub-component itself, not from objects nested
// in it.
const std::vector<std::string_view>& viewer_price_keys()
{
    static const std::vector<std::string_view> keys{"unit_price",     "price",          "material_unit",
                                                    "labor_unit",     "material_price", "labor_price",
                                                    "material_total", "labor_total"};
    return keys;
}

// Items and sub-components are treated in opposite ways: an item keeps only the listed members,
// while a sub-component is copied whole, less its prices, and gains the derived code, name and
// calculation. No selected_sublayers means all sub-components; an empty set means none.
Json _sanitize_viewer_item(const Json& raw_item, const std::optional<std::set<int>>& selected_sublayers,
                           const QString& classification, bool include_prices)
{
    Json out = Json::object();
    if (!raw_item.is_object())
        return out;
    // The kept keys found in one pass over the item's members (an object finds a key by reading
    // them one by one), then added in their own order, each once, without the search of an insert.
    static const std::unordered_map<std::string_view, std::size_t> kItemKeyPlace = [] {
        // Built once on the first call and only read afterwards. Initialising a local static is
        // thread-safe, which matters because items are read on several threads. The views refer to
        // string literals and stay valid.
        std::unordered_map<std::string_view, std::size_t> places;
        for (std::size_t k = 0; k < kItemKeys.size(); ++k)
            places.emplace(kItemKeys[k], k);
        return places;
    }();
    std::array<const Json*, kItemKeys.size()> kept{};
    for (auto it = raw_item.cbegin(); it != raw_item.cend(); ++it) {
        const auto place = kItemKeyPlace.find(std::string_view(it.key()));
        // Should a name occur twice among the members, the first one counts.
        if (place != kItemKeyPlace.end() && kept[place->second] == nullptr)
            kept[place->second] = &*it;
    }
    auto& members = out.get_ref<Json::object_t&>();
    // The two extra places are for unit_price and subcomponents. Adding at the end without a
    // search is right only because out is still empty and kItemKeys names no key twice.
    members.reserve(kItemKeys.size() + 2);
    for (std::size_t k = 0; k < kItemKeys.size(); ++k) {
        if (kept[k] != nullptr)
            members.emplace_back(std::string(kItemKeys[k]), *kept[k]);
    }
    // Written as 0.0 instead of left out, so the member is there with or without prices.
    out["unit_price"] = include_prices ? restore_value::number_or(member(raw_item, "unit_price"), 0.0) : 0.0;
    Json subs = Json::array();
    const Json& raw_subs = member(raw_item, "subcomponents");
    if (raw_subs.is_array()) {
        for (std::size_t i = 0; i < raw_subs.size(); ++i) {
            // The choice refers to positions in the stored list, so the test uses i and not the
            // number of sub-components kept so far.
            if (selected_sublayers && !selected_sublayers->contains(static_cast<int>(i)))
                continue;
            const Json& raw = raw_subs[i];
            if (!raw.is_object())
                continue;
            Json sub = raw;
            if (!include_prices) {
                for (std::string_view key : viewer_price_keys())
                    sub.erase(std::string(key));
            }
            QString code;
            // The sub-component's own codes come before the item's, and evs_class before evs_code.
            // The first one that is not blank after trimming wins, so an item's code serves only
            // sub-components without one.
            for (const auto& [source, key] :
                 {std::pair{&raw, "evs_class"}, std::pair{&raw, "evs_code"},
                  std::pair{&raw_item, "evs_class"}, std::pair{&raw_item, "evs_code"}}) {
                code = text(*source, key).trimmed();
                if (!code.isEmpty())
                    break;
            }
            const std::string budget_code = to_utf8(_viewer_budget_code(code, classification));
            const std::string layer = to_utf8(_viewer_layer_name(raw, raw_item));
            // A custom formula outranks the named calculation method, and calc is the last resort.
            // With none of them the calculation is written as an empty text.
            QString calculation = text(raw, "custom_formula").trimmed();
            if (calculation.isEmpty())
                calculation = text(raw, "calculation_method").trimmed();
            if (calculation.isEmpty())
                calculation = text(raw, "calc").trimmed();
            // Each result goes in under a viewer and a budget name with the same value, replacing
            // whatever the copied sub-component held there.
            sub["viewer_code"] = budget_code;
            sub["budget_code"] = budget_code;
            sub["viewer_name"] = layer;
            sub["budget_name"] = layer;
            sub["viewer_calculation"] = to_utf8(calculation);
            sub["budget_calculation"] = to_utf8(calculation);
            subs.push_back(std::move(sub));
        }
    }
    out["subcomponents"] = std::move(subs);
    return out;
}

// The whole record is copied; only its points are reduced to readable pairs and its sub-components
// emptied. Anything but an object gives an object with just those two members.
Json _sanitize_viewer_earthwork(const Json& raw)
{
    Json out = raw.is_object() ? raw : Json::object();
    out["points"] = points_json(member(raw, "points"));
    out["subcomponents"] = Json::array();
    return out;
}

// The type is consulted only when the kind is blank, and case does not matter. A record with
// neither is not one of the two level kinds and therefore counts as shown.
bool _is_viewer_display_earthwork(const Json& raw)
{
    QString kind = text(raw, "kind").trimmed();
    if (kind.isEmpty())
        kind = text(raw, "typ").trimmed();
    kind = kind.toLower();
    return kind != QLatin1String("planned_level") && kind != QLatin1String("existing_level");
}

// Code "21", name "Slab", type "Area" and 4 measurements give "21 - Slab [Area] (4 measurements)".
// The index counts from 0, so a nameless item at index 2 is called "Item 3". A part with no value
// is left out together with its punctuation.
QString _viewer_item_label(const Json& raw_item, int index, int measurement_count)
{
    QString code = text(raw_item, "evs_code").trimmed();
    if (code.isEmpty())
        code = text(raw_item, "evs_class").trimmed();
    QString name = text(raw_item, "name");
    if (name.isEmpty())
        name = QStringLiteral("Item %1").arg(index + 1);
    QString label = code.isEmpty() ? name : code + QStringLiteral(" - ") + name;
    if (const QString typ = text(raw_item, "typ"); !typ.isEmpty())
        label += QStringLiteral(" [") + typ + QStringLiteral("]");
    if (measurement_count > 0)
        label += QStringLiteral(" (%1 measurements)").arg(measurement_count);
    return label;
}

Json viewer_priced_store_row(const Json& row, bool include_prices)
{
    Json copy = row;
    if (!include_prices)
        strip_keys(copy, kStoreMoneyKeys);
    return copy;
}

namespace {

// A point list that is already a list of [x, y] finite numbers is kept as it is.
bool clean_points(const Json& points)
{
    if (!points.is_array())
        return false;
    // Stricter than viewer_point_list, which also reads longer entries: a point with three numbers
    // fails here, so the list is rebuilt with two. An empty list passes.
    for (const Json& point : points) {
        if (!point.is_array() || point.size() != 2 || !point[0].is_number() || !point[1].is_number() ||
            !std::isfinite(point[0].get<double>()) || !std::isfinite(point[1].get<double>()))
            return false;
    }
    return true;
}

void convert_points(Json& points)
{
    // Rebuilding only what needs it saves an allocation per point on lists that are already in
    // order. A null or other non-list value becomes an empty list.
    if (!clean_points(points))
        points = points_json(points);
}

// With take_rows the kept measurement rows and the written PDF texts are moved out of data.
// Without it nothing in data may be changed, as the caller then passes a payload it holds as
// const; every write to data or its members has to depend on this flag.
Json build_viewer_payload(Json& data, bool take_rows, const ViewerExportScope& scope,
                          const ViewerExportContext& context)
{
    const QString classification = text(data, "classification");
    std::vector<QString> codes;

    // 1. Items in scope, each keeping its place in the file's list.
    std::map<int, int> new_item_index;
    const Json& raw_items = list_of(data, "items");
    struct ItemOutcome
    {
        int index = 0;
        Json row;
        std::vector<QString> codes;
    };
    std::vector<ItemOutcome> item_outcomes;
    for (std::size_t i = 0; i < raw_items.size(); ++i) {
        const int index = static_cast<int>(i);
        if (!raw_items[i].is_object() || !scope.items.contains(index))
            continue;
        // Rows refer to items by position, and positions shift when items are left out: with items
        // 0, 2 and 5 in scope the map holds 0 to 0, 2 to 1 and 5 to 2. It must be complete before
        // rows are read, since they take their new index from it.
        new_item_index[index] = static_cast<int>(item_outcomes.size());
        item_outcomes.push_back({index, {}, {}});
    }
    const auto read_item = [&](ItemOutcome& outcome) {
        std::optional<std::set<int>> chosen;
        if (scope.sublayers) {
            // Once sub-components are chosen, an item missing from the choice gets an empty set
            // and so none of them. Leaving chosen unset would give it all of them.
            const auto it = scope.sublayers->find(outcome.index);
            chosen = it != scope.sublayers->end() ? it->second : std::set<int>{};
        }
        outcome.row = _sanitize_viewer_item(raw_items[static_cast<std::size_t>(outcome.index)], chosen,
                                            classification, scope.include_prices);
        QString code = text(outcome.row, "evs_class");
        if (code.trimmed().isEmpty())
            code = text(outcome.row, "evs_code");
        outcome.codes.push_back(code);
        // One code per sub-component is enough. budget_code comes first because
        // _sanitize_viewer_item has just put the trimmed code there; the raw codes serve when that
        // is blank.
        for (const Json& sub : outcome.row["subcomponents"]) {
            for (const char* key : {"budget_code", "viewer_code", "evs_class", "evs_code"}) {
                const QString sub_code = text(sub, key).trimmed();
                if (!sub_code.isEmpty()) {
                    outcome.codes.push_back(sub_code);
                    break;
                }
            }
        }
    };

    // 2. Filter and outlines.
    const std::set<int>* filter =
        scope.measurement_ids && !scope.measurement_ids->empty() ? &*scope.measurement_ids : nullptr;
    // Stays none when no phase is chosen, and also when no chosen phase gives a usable outline.
    // Rows are then written uncut.
    std::optional<ViewerClipShapes> outlines;
    if (scope.phase_ids)
        outlines = _phase_clip_shape_from_data(data, *scope.phase_ids);
    // Each page's outline indexed once for all its rows.
    std::map<std::pair<QString, int>, PreparedShape> prepared;
    if (outlines) {
        for (const auto& [page, shape] : *outlines)
            prepared.emplace(page, PreparedShape(shape));
    }

    // 3. Measurements; a payload given to the builder gives its rows up instead of copying them.
    static Json no_rows = Json::array();
    // The member is tested with contains before it is indexed, because indexing a missing key
    // would insert it into a payload that may have to stay unchanged.
    Json& raw_measurements =
        data.is_object() && data.contains("measurements") && data["measurements"].is_array()
            ? data["measurements"]
            : no_rows;
    // The ids the parts of a cut row must keep clear of; nothing is cut without outlines.
    std::set<long long> ids_in_file;
    if (outlines) {
        // Ids are gathered from all stored rows, not just the exported ones, so part ids also keep
        // clear of rows that the scope leaves out.
        for (const Json& m : raw_measurements) {
            if (const auto id = whole(m, "id"))
                ids_in_file.insert(*id);
        }
    }
    ViewerClipIds part_ids(ids_in_file);
    // The scope's PDF keys as the rows store them (those that read back the same): most rows' keys
    // are compared without a conversion, any other as before.
    std::set<std::string, std::less<>> scope_pdf_texts;
    for (const QString& pdf : scope.pdfs) {
        std::string key = to_utf8(pdf);
        // A key that changes on its way to UTF-8 and back is not entered here; rows on that PDF
        // are matched by the slower comparison in on_scope_pdf.
        if (from_utf8(key) == pdf)
            scope_pdf_texts.insert(std::move(key));
    }
    const bool budget_wanted = context.budget != nullptr;
    // The position of a name here is the index k shared by Links::members, Links::set and
    // link_places. It is also the order in which missing links are added to a row.
    static constexpr std::array<std::string_view, 2> kLinkKeys{"opening_link_mid", "cutout_parent_mid"};
    // A row's links as its reading found them: the member (null when the row has none) and whether
    // it holds a value to check.
    struct Links
    {
        // These point into the row's own member storage. They survive a move of the row, which
        // hands that storage over, but not the adding of a member to it, which may reallocate.
        std::array<Json*, 2> members{nullptr, nullptr};
        std::array<bool, 2> set{false, false};
    };
    // The rows of one project list their keys in one order: each link is first looked for where the
    // row before had it, which reads one member instead of the twenty before it.
    const auto find_links = [](Json& row, std::array<std::size_t, 2>& link_places) {
        Links links;
        int found = 0;
        if (!row.is_object())
            return links;
        auto& members = row.get_ref<Json::object_t&>();
        for (std::size_t k = 0; k < kLinkKeys.size(); ++k) {
            // The name is compared as well as the position, so a row with another layout merely
            // misses here and goes on to the full search.
            if (link_places[k] < members.size() &&
                members.begin()[static_cast<std::ptrdiff_t>(link_places[k])].first == kLinkKeys[k]) {
                links.members[k] = &members.begin()[static_cast<std::ptrdiff_t>(link_places[k])].second;
                ++found;
            }
        }
        std::size_t place = 0;
        // Runs only when a link was not at its remembered place. A row that lacks one of the links
        // is read to its end, as found never reaches 2.
        for (auto it = members.begin(); it != members.end() && found < 2; ++it, ++place) {
            const std::string_view key = it->first;
            for (std::size_t k = 0; k < kLinkKeys.size(); ++k) {
                if (links.members[k] == nullptr && key == kLinkKeys[k]) {
                    links.members[k] = &it->second;
                    // Remembered for the next row: if this one holds the link as its member 20,
                    // the next is tried at 20 first.
                    link_places[k] = place;
                    ++found;
                }
            }
        }
        // A link that is present but null needs neither a check nor an insertion, which is why
        // presence and value are kept apart.
        for (std::size_t k = 0; k < kLinkKeys.size(); ++k)
            links.set[k] = links.members[k] != nullptr && !links.members[k]->is_null();
        return links;
    };
    // Each row is read and made ready on its own, in parts over the cores beside the items (a large
    // take-off's rows lie all over memory, and reading them is most of the export's own work); what
    // depends on the order (the budget's selection, the ids of cut parts, the links to rows of the
    // file) follows in the rows' order.
    struct RowOutcome
    {
        int id = 0;
        int item = 0;
        // Independent of kept: with a filter, a chosen measurement counts for the budget even when
        // its item or PDF is outside the scope and the row itself is not written.
        bool budget = false;
        bool kept = false;
        // Null here means that the row is written without being cut.
        const Shape* shape = nullptr;
        const PreparedShape* prepared = nullptr;
        Links links;
        Json row;
    };
    // Sized in advance, so each thread writes to the element of its own row and the vector never
    // grows while they work.
    std::vector<RowOutcome> outcomes(raw_measurements.is_array() ? raw_measurements.size() : 0);
    // The order must match the names that the result is unpacked into in read_row.
    static constexpr std::array<std::string_view, 4> kKeys{"id", "item_idx", "pdf_path", "page_index"};
    static const Json absent;
    const auto read_row = [&](Json& m, RowOutcome& outcome, std::array<std::size_t, 2>& link_places) {
        if (!m.is_object())
            return;
        const auto [id_member, item_member, pdf_member, page_member] = viewer_row_members(m, kKeys);
        const auto id = restore_value::whole_number_if(id_member != nullptr ? *id_member : absent);
        const auto item = restore_value::whole_number_if(item_member != nullptr ? *item_member : absent);
        // Without a whole id and item index the row can be tied neither to a selection nor to an
        // item, so it is left out of both the file and the budget.
        if (!id || !item)
            return;
        outcome.id = *id;
        outcome.item = *item;
        // Settles the usual case by comparing the stored bytes. A miss is not yet a no:
        // on_scope_pdf then converts the key and asks the scope itself.
        const bool stored_key = pdf_member != nullptr && pdf_member->is_string() &&
                                scope_pdf_texts.contains(pdf_member->get_ref<const std::string&>());
        // The key as text only where it is needed: for the outlines, or to compare a key not stored
        // as the scope's.
        std::optional<QString> pdf_text;
        // The binding is captured by copy: Clang 14, which the fuzzers build with, cannot capture one
        // by reference.
        const auto pdf = [&, pdf_member = pdf_member]() -> const QString& {
            if (!pdf_text)
                pdf_text = pdf_member != nullptr ? restore_value::text_or(*pdf_member) : QString();
            return *pdf_text;
        };
        const auto on_scope_pdf = [&] { return stored_key || scope.pdfs.contains(pdf()); };
        // The budget's measurements: without a filter those of the chosen items on the chosen PDFs.
        outcome.budget = budget_wanted && (filter != nullptr ? filter->contains(*id)
                                                             : scope.items.contains(*item) && on_scope_pdf());
        // Comes after the budget flag is set and can only narrow the rows: a chosen measurement
        // must still have an item and a PDF in scope to be written.
        if (filter != nullptr && !filter->contains(*id))
            return;
        // Items that are out of scope or are no objects have no entry, so their measurements end
        // here.
        const auto new_index = new_item_index.find(*item);
        if (new_index == new_item_index.end())
            return;
        if (!on_scope_pdf())
            return;
        const int page =
            restore_value::whole_number_if(page_member != nullptr ? *page_member : absent).value_or(0);
        outcome.kept = true;
        Json& row = outcome.row;
        row = take_rows ? std::move(m) : m;
        // From here on the row carries the position in the file's own item list. outcome.item
        // keeps the project's position, which the budget selection needs.
        row["item_idx"] = new_index->second;
        convert_points(row["points"]);
        if (const auto holes = row.find("holes"); holes != row.end() && holes->is_array()) {
            for (Json& hole : *holes)
                convert_points(hole);
        }
        // The links are looked for only after item_idx, points and holes are settled, since adding
        // a member could move the ones the links point to. With outlines this waits, because the
        // row may still be cut into several.
        if (!outlines) {
            outcome.links = find_links(row, link_places);
            return;
        }
        // A measurement on a page without a chosen phase is never cut by another page's outline.
        const auto outline = outlines->find({pdf(), page});
        if (outline != outlines->end()) {
            // Both pointers lead into maps that are complete before the rows are read and
            // unchanged until the rows are cut. The prepared outline is certain to exist, as it
            // was made from the same keys.
            outcome.shape = &outline->second;
            outcome.prepared = &prepared.at(outline->first);
        }
    };
    constexpr std::size_t kItemsPart = 16;
    constexpr std::size_t kRowsPart = 256;
    // Rounded up, so a last part that is not full still counts: 40 items give 3 parts and 1000
    // rows give 4, the last with 232 rows.
    const std::size_t item_parts = (item_outcomes.size() + kItemsPart - 1) / kItemsPart;
    // Item parts come first in the numbering and row parts follow. With 3 item parts, part 5 is
    // row part 2 and covers rows 512 to 767. Each part writes only its own outcomes and the stored
    // rows it takes; the maps and sets in common are just read.
    parallel_for(item_parts + (outcomes.size() + kRowsPart - 1) / kRowsPart, [&](std::size_t part) {
        if (part < item_parts) {
            const std::size_t end = std::min(item_outcomes.size(), (part + 1) * kItemsPart);
            for (std::size_t n = part * kItemsPart; n < end; ++n)
                read_item(item_outcomes[n]);
            return;
        }
        part -= item_parts;
        // Each part starts with its own remembered places, so threads share none. The first row of
        // a part usually pays for a full search.
        std::array<std::size_t, 2> link_places{0, 0};
        const std::size_t end = std::min(outcomes.size(), (part + 1) * kRowsPart);
        for (std::size_t i = part * kRowsPart; i < end; ++i)
            read_row(raw_measurements[i], outcomes[i], link_places);
    });
    Json items = Json::array();
    // Collected in stored order whichever thread finished first, so the same project gives the
    // same list and the positions match new_item_index.
    for (ItemOutcome& outcome : item_outcomes) {
        codes.insert(codes.end(), std::make_move_iterator(outcome.codes.begin()),
                     std::make_move_iterator(outcome.codes.end()));
        items.push_back(std::move(outcome.row));
    }
    item_outcomes = {};
    // What the budget of the scope stands on, gathered from the rows while they are read here.
    ViewerBudgetSelection budget_selection;
    Json measurements = Json::array();
    measurements.get_ref<Json::array_t&>().reserve(outcomes.size());
    // Without outlines every row keeps its id and the links it was read with.
    std::vector<long long> written_ids;
    std::vector<std::pair<std::size_t, Links>> linked;
    for (RowOutcome& outcome : outcomes) {
        // Stands before the test of kept, because the budget may count a row that the file leaves
        // out.
        if (outcome.budget) {
            budget_selection.measurement_ids.push_back(outcome.id);
            budget_selection.item_indexes.push_back(outcome.item);
        }
        if (!outcome.kept)
            continue;
        if (!outlines) {
            written_ids.push_back(outcome.id);
            const Links& links = outcome.links;
            // Only rows with work to do are remembered: a set link to check or a missing one to
            // add. A row that holds both links as null is already right. The size before the push
            // is the position the row is about to take.
            if (links.set[0] || links.set[1] || links.members[0] == nullptr || links.members[1] == nullptr)
                linked.emplace_back(measurements.size(), links);
        }
        // Covers an export without outlines as well as a row on a page that has none.
        if (outcome.shape == nullptr) {
            measurements.push_back(std::move(outcome.row));
            continue;
        }
        // The result may be empty, one row or several. part_ids is passed to every call, since its
        // memory of given ids is what keeps parts of different rows apart.
        for (Json& part :
             _clip_viewer_measurement_to_phase(std::move(outcome.row), outcome.shape, &part_ids, outcome.prepared))
            measurements.push_back(std::move(part));
    }
    outcomes = {};
    // 4. Links only to rows of the file. Most rows link nowhere: only a set link is read.
    if (outlines) {
        written_ids.reserve(measurements.size());
        std::array<std::size_t, 2> link_places{0, 0};
        for (std::size_t i = 0; i < measurements.size(); ++i) {
            Json& row = measurements[i];
            // Read from the finished rows, because cutting changes ids. A measurement split into
            // parts no longer appears under its old id, so a link to it is cleared below.
            if (const auto id = whole(row, "id"))
                written_ids.push_back(*id);
            linked.emplace_back(i, find_links(row, link_places));
        }
    }
    // binary_search needs the ids in ascending order, while rows are stored in any order and part
    // ids break it further.
    std::sort(written_ids.begin(), written_ids.end());
    const auto written = [&written_ids](long long id) {
        return std::binary_search(written_ids.begin(), written_ids.end(), id);
    };
    // A row moved into the file keeps its members where they were: the links found while it was
    // read still point into it.
    for (const auto& [at, links] : linked) {
        // Both found links are written before any missing one is added. Adding a member can
        // reallocate the row's storage and would leave the remaining pointers dangling, so the two
        // loops must not be joined.
        for (std::size_t k = 0; k < kLinkKeys.size(); ++k) {
            if (!links.set[k])
                continue;
            // With ids 4 and 9 in the file, a link to 9 stays and a link to 7 becomes null, as
            // does a link that is no whole number.
            const auto id = restore_value::whole_number_if(*links.members[k]);
            *links.members[k] = id && written(*id) ? Json(*id) : Json(nullptr);
        }
        // A missing link is added after, in this order, null.
        for (std::size_t k = 0; k < kLinkKeys.size(); ++k) {
            if (links.members[k] == nullptr)
                measurements[at][std::string(kLinkKeys[k])] = nullptr;
        }
    }

    // 10. The budget of the scope, from the measurements read above.
    JsonList budget_rows;
    if (budget_wanted) {
        budget_selection.settle();
        // With take_rows the kept rows have already left data by now, so the budget is given the
        // selection gathered above. The scope's own item positions are passed, not the new ones.
        budget_rows = _viewer_budget_rows(*context.budget, data, scope.items, scope.sublayers,
                                          scope.include_prices, filter == nullptr, budget_selection);
    }

    // 5. Earthworks.
    Json earthworks = Json::array();
    for (const Json& e : list_of(data, "earthworks")) {
        if (!e.is_object() || !_is_viewer_display_earthwork(e))
            continue;
        const auto id = whole(e, "id");
        // An earthwork needs a readable id to be in scope at all, and its PDF must be exported
        // too.
        if (!id || !scope.earthworks.contains(*id) || !scope.pdfs.contains(text(e, "pdf_path")))
            continue;
        // Three names are tried for the code, the first that is not blank winning. It joins codes
        // so that the hierarchy also covers earthworks.
        QString code = text(e, "evs_class");
        if (code.trimmed().isEmpty())
            code = text(e, "evs_code");
        if (code.trimmed().isEmpty())
            code = text(e, "code");
        codes.push_back(code);
        earthworks.push_back(_sanitize_viewer_earthwork(e));
    }

    // 7. PDFs. A payload given to the builder gives up their texts, the largest part of a project,
    // instead of copying them.
    const Json& embedded = member(data, "pdf_embedded");
    Json* given_embedded = nullptr;
    if (take_rows && data.is_object()) {
        if (const auto it = data.find("pdf_embedded"); it != data.end())
            given_embedded = &*it;
    }
    Json pdfs = Json::array();
    Json pdf_embedded = Json::object();
    const Json& order =
        list_of(data, "pdf_order").empty() ? list_of(data, "pdfs") : list_of(data, "pdf_order");
    for (const Json& key_value : order) {
        const QString key = restore_value::text_or(key_value);
        const std::string key_text = to_utf8(key);
        // Asking pdf_embedded as well drops repeats in the order list. That matters when texts are
        // moved: a second visit would overwrite the PDF with the null left behind. A PDF without
        // embedded data is left out entirely.
        if (!scope.pdfs.contains(key) || !embedded.is_object() || !embedded.contains(key_text) ||
            pdf_embedded.contains(key_text))
            continue;
        pdfs.push_back(key_text);
        pdf_embedded[key_text] =
            given_embedded != nullptr ? std::move((*given_embedded)[key_text]) : embedded[key_text];
    }
    std::set<QString> written_pdfs;
    for (const Json& key : pdfs)
        written_pdfs.insert(json_to_qstring(key));

    // 8. The first page shown.
    QString current_pdf;
    const QString project_pdf = text(data, "current_pdf");
    // The project's own PDF is kept only if it was really written; otherwise the file would open
    // on a PDF it does not hold. The first written one takes its place.
    if (written_pdfs.contains(project_pdf))
        current_pdf = project_pdf;
    else if (!pdfs.empty())
        current_pdf = json_to_qstring(pdfs.front());
    int current_page = 0;
    if (!current_pdf.isEmpty()) {
        const int project_page = whole(data, "current_page").value_or(0);
        auto on_pdf = [&](const Json& row) { return text(row, "pdf_path") == current_pdf; };
        bool found = false;
        // The project's page number means something only on the project's own PDF. It is kept only
        // if an exported measurement or earthwork lies on it, so the file does not open on a page
        // with neither.
        if (current_pdf == project_pdf) {
            for (const Json* list : {&measurements, &earthworks}) {
                for (const Json& row : *list)
                    found = found || (on_pdf(row) && whole(row, "page_index").value_or(0) == project_page);
            }
            if (found)
                current_page = project_page;
        }
        // Otherwise the page of the first row on this PDF is shown, measurements before
        // earthworks. If the project stood on page 7 and the first exported row lies on page 2,
        // the file opens on page 2; with no rows it stays at 0.
        if (!found) {
            for (const Json* list : {&measurements, &earthworks}) {
                const auto it = std::find_if(list->begin(), list->end(), on_pdf);
                if (it != list->end()) {
                    current_page = whole(*it, "page_index").value_or(0);
                    break;
                }
            }
        }
    }

    // 9. Page sizes of the open documents.
    const double scene_dpi = context.scene_dpi;
    // Page bounds are in points, 72 to the inch: at 144 dpi the zoom is 2 and a width of 595
    // becomes 1190. The lower limit keeps the factor above zero when no resolution is set.
    const double zoom = std::max(scene_dpi / 72.0, 1e-9);
    Json page_sizes = Json::object();
    const Json& rotations = member(data, "rotations");
    if (context.documents != nullptr) {
        for (const Json& key_value : pdfs) {
            const QString key = json_to_qstring(key_value);
            const auto doc = context.documents->find(key);
            if (doc == context.documents->end() || doc->second == nullptr)
                continue;
            // Brought into 0 to 359, since % keeps the sign of a negative number: -90 becomes 270
            // and 450 becomes 90. Without the added 360 the test for a quarter turn below would
            // miss -90.
            const int rotation =
                ((restore_value::whole_number_if(member(rotations, to_utf8(key))).value_or(0) % 360) + 360) %
                360;
            for (int page = 0; page < doc->second->page_count(); ++page) {
                try {
                    const PdfRect rect = doc->second->page_bounds(page);
                    double width = std::abs(rect.x1 - rect.x0) * zoom;
                    double height = std::abs(rect.y1 - rect.y0) * zoom;
                    if (rotation == 90 || rotation == 270)
                        std::swap(width, height);
                    // At least 1 each way, so a degenerate page does not give a size of zero.
                    page_sizes[page_key(key, page)] = {{"width", std::max(width, 1.0)},
                                                       {"height", std::max(height, 1.0)}};
                } catch (const std::exception&) {
                    // An unreadable page has no size.
                }
            }
        }
    }

    // 11. Phases.
    JsonList phase_rows;
    const Json& raw_phases = phase_list(data);
    for (std::size_t i = 0; i < raw_phases.size(); ++i) {
        const Json& phase = raw_phases[i];
        if (!phase.is_object())
            continue;
        const QString pdf = text(phase, "pdf_path");
        if (!scope.pdfs.contains(pdf))
            continue;
        // A phase without an id is known by its place in the stored list, counted from 1, and the
        // phase choice is tested against that number. Skipped phases still count, so the number
        // does not depend on the scope.
        const int id = whole(phase, "id").value_or(static_cast<int>(i) + 1);
        if (scope.phase_ids && !scope.phase_ids->contains(id))
            continue;
        // Counted after unreadable points are dropped, so a phase stored with four entries of
        // which two read is left out.
        Json points = points_json(member(phase, "points"));
        if (points.size() < 3)
            continue;
        QString name = text(phase, "name");
        if (name.isEmpty())
            name = QStringLiteral("Phase %1").arg(i + 1);
        const int page = whole(phase, "page_index").value_or(0);
        Json color = Json::array({15, 163, 116});
        // Only the first three entries are taken, so a fourth such as an alpha value does not
        // reach the file. A shorter or missing colour leaves the default.
        if (const Json& raw_color = member(phase, "color"); raw_color.is_array() && raw_color.size() >= 3) {
            color = Json::array();
            for (int c = 0; c < 3; ++c)
                color.push_back(raw_color[static_cast<std::size_t>(c)]);
        }
        // Missing and zero are treated alike, so a phase stored with opacity 0 is also shown at
        // 35.
        int opacity = whole(phase, "opacity").value_or(0);
        if (opacity == 0)
            opacity = 35;
        Json row;
        row["id"] = id;
        // The place in the stored list ends the key, so two phases that agree in id, PDF, page and
        // name still differ. An unnamed third phase with id 3 on page 0 of PDF "A" gives
        // "3||A||0||Phase 3||2".
        row["viewer_key"] = to_utf8(QString::number(id) + QStringLiteral("||") + pdf + QStringLiteral("||") +
                                    QString::number(page) + QStringLiteral("||") + name +
                                    QStringLiteral("||") + QString::number(i));
        row["name"] = to_utf8(name);
        row["pdf_path"] = to_utf8(pdf);
        row["page_index"] = page;
        row["points"] = std::move(points);
        row["color"] = std::move(color);
        row["opacity"] = opacity;
        phase_rows.push_back(std::move(row));
    }
    // 12 and 13. Phase budgets; one chosen phase gives the file's budget.
    Json phase_budget_rows = Json::object();
    // Needs the finished phase rows, as their ids and outlines define what each budget covers.
    // Without a budget source the object stays empty.
    if (context.budget != nullptr)
        phase_budget_rows = _viewer_phase_budget_rows(*context.budget, phase_rows, scope.pdfs, scope.items,
                                                      scope.include_prices);
    // Works by replacement: the rows already made for the whole scope give way to those of the
    // phase, found under its id as text. When the phase has no rows the scope's budget stays.
    if (scope.phase_ids && scope.phase_ids->size() == 1) {
        const std::string key = std::to_string(*scope.phase_ids->begin());
        if (const Json* rows = find_member(phase_budget_rows, key);
            rows != nullptr && rows->is_array() && !rows->empty())
            budget_rows = JsonList(rows->begin(), rows->end());
    }
    // Follows the possible replacement above, so the hierarchy is built from the codes of the rows
    // that are really written.
    for (const Json& row : budget_rows)
        codes.push_back(text(row, "code"));

    Json dimensions = Json::array();
    for (const Json& dimension : list_of(data, "dimensions")) {
        if (!dimension.is_object() || !scope.pdfs.contains(text(dimension, "pdf_path")))
            continue;
        Json row = dimension;
        Json points = points_json(member(dimension, "points"));
        // A dimension runs between two points; further ones are taken off the end, which shifts
        // nothing.
        while (points.size() > 2)
            points.erase(points.size() - 1);
        row["points"] = std::move(points);
        dimensions.push_back(std::move(row));
    }

    Json references = Json::array();
    for (const Json& row : list_of(data, "reference_objects")) {
        // These rows and the quantity sets below are not narrowed by the scope; all that are
        // objects go into the file.
        if (row.is_object())
            references.push_back(viewer_priced_store_row(row, scope.include_prices));
    }
    Json sets = Json::array();
    for (const Json& row : list_of(data, "quantity_sets")) {
        if (row.is_object())
            sets.push_back(viewer_priced_store_row(row, scope.include_prices));
    }

    // 14. Assembled in the file's order.
    const Json& info = member(data, "project_info");
    const Json* info_name = find_member(info, "project_name");
    // Fixes the order of the members. A key assigned below without being listed here would still
    // be written, but after pdf_embedded at the end.
    Json out = object_of_keys({"file_type",
                               "viewer_version",
                               "coordinate_space",
                               "project_name",
                               "classification",
                               "include_prices",
                               "code_hierarchy",
                               "currency",
                               "render_dpi",
                               "scene_dpi",
                               "scene_page_sizes",
                               "render_dpi_map",
                               "pdfs",
                               "pdf_order",
                               "current_pdf",
                               "current_page",
                               "scales",
                               "rotations",
                               "page_typical_factors",
                               "items",
                               "measurements",
                               "earthworks",
                               "phases",
                               "phase_budget_rows",
                               "budget_rows",
                               "reference_objects",
                               "quantity_sets",
                               "dimensions",
                               "project_info",
                               "pdf_embedded"});
    out["file_type"] = std::string(VIEWER_FILE_TYPE);
    out["viewer_version"] = 1;
    out["coordinate_space"] = "scene";
    out["project_name"] = to_utf8(text(data, "project_name"));
    out["classification"] = to_utf8(classification);
    out["include_prices"] = scope.include_prices;
    // Must come after the last addition to codes, made from the budget rows above, or their chains
    // would be missing. Without a budget source there is no lookup to name the codes from.
    out["code_hierarchy"] =
        _build_viewer_code_hierarchy(context.budget != nullptr ? context.budget->lookup : nullptr, codes);
    const QString currency = text(data, "currency");
    out["currency"] = to_utf8(currency.isEmpty() ? QStringLiteral("EUR") : currency);
    // Taken over as stored, whatever its type; 150 stands in only when it is missing or null.
    out["render_dpi"] = member(data, "render_dpi").is_null() ? Json(150) : member(data, "render_dpi");
    out["scene_dpi"] = scene_dpi;
    out["scene_page_sizes"] = std::move(page_sizes);
    // This map and page_typical_factors are keyed by page and so matched by the PDF part of the
    // key, unlike scales and rotations, which are keyed by the PDF alone.
    out["render_dpi_map"] = kept_by_pdf(member(data, "render_dpi_map"), scope.pdfs, true);
    out["pdfs"] = pdfs;
    out["pdf_order"] = pdfs;
    out["current_pdf"] = to_utf8(current_pdf);
    out["current_page"] = current_page;
    out["scales"] = kept_by_pdf(member(data, "scales"), scope.pdfs, false);
    out["rotations"] = kept_by_pdf(rotations, scope.pdfs, false);
    out["page_typical_factors"] = kept_by_pdf(member(data, "page_typical_factors"), scope.pdfs, true);
    out["items"] = std::move(items);
    out["measurements"] = std::move(measurements);
    out["earthworks"] = std::move(earthworks);
    out["phases"] = json_array_of(phase_rows);
    out["phase_budget_rows"] = std::move(phase_budget_rows);
    out["budget_rows"] = Json::array_t(std::make_move_iterator(budget_rows.begin()),
                                       std::make_move_iterator(budget_rows.end()));
    out["reference_objects"] = std::move(references);
    out["quantity_sets"] = std::move(sets);
    out["dimensions"] = std::move(dimensions);
    // Of the project information only the name is passed on, so no other member of it leaves the
    // project. The name stored there wins over the top-level one.
    out["project_info"] = {
        {"project_name", info_name != nullptr ? *info_name : Json(to_utf8(text(data, "project_name")))}};
    out["pdf_embedded"] = std::move(pdf_embedded);
    return out;
}

} // namespace

// Copies each exported row and PDF text, which leaves the caller's payload usable afterwards.
Json _build_viewer_export_payload(const Json& data, const ViewerExportScope& scope,
                                  const ViewerExportContext& context)
{
    // Read only: with take_rows false nothing of the payload is changed.
    return build_viewer_payload(const_cast<Json&>(data), false, scope, context);
}

// Afterwards the payload has gaps: exported rows and PDF texts have been moved out, while
// everything else is still there. It suits a caller that is done with the payload.
Json _build_viewer_export_payload(Json&& data, const ViewerExportScope& scope,
                                  const ViewerExportContext& context)
{
    return build_viewer_payload(data, true, scope, context);
}

// Collects the pages that rows refer to, has new PDFs built from just those pages and then renames
// everything through the returned map from old to new PDF and page. The payload comes back
// unchanged when no row names a PDF or none of the named PDFs is embedded.
Json _compact_viewer_payload_to_referenced_pages(const Json& payload)
{
    // The same lists are used to collect pages and to rename them. Rows in a list left out here
    // would keep pointing at PDFs that no longer exist under the old keys.
    static constexpr std::array<const char*, 4> kLists{"measurements", "earthworks", "phases", "dimensions"};
    std::vector<QString> pdf_order;
    std::map<QString, std::set<int>> pages;
    for (const char* list : kLists) {
        for (const Json& row : list_of(payload, list)) {
            const QString pdf = text(row, "pdf_path");
            if (pdf.isEmpty())
                continue;
            // pages sorts its PDFs by key, so the order of first appearance is kept separately. It
            // decides the order of the selection.
            if (!pages.contains(pdf))
                pdf_order.push_back(pdf);
            // A set, so a page used by many rows is taken once and the pages stay in ascending
            // order.
            pages[pdf].insert(record_page(row));
        }
    }
    if (pages.empty())
        return payload;
    const EmbeddedDocs embedded = _embedded_docs_from_project_data(payload);
    PageSelection selection;
    for (const QString& pdf : pdf_order) {
        if (embedded.docs.contains(pdf))
            selection.emplace_back(pdf, std::vector<int>(pages[pdf].begin(), pages[pdf].end()));
    }
    if (selection.empty())
        return payload;
    const PagesPdfs built = _make_pages_pdfs(embedded.documents(), embedded.names, selection);

    Json out = payload;
    for (const char* list : kLists) {
        if (!out[list].is_array())
            continue;
        for (Json& row : out[list]) {
            // The lookup reads the page through record_page, as the collection did. Rows whose PDF
            // is not embedded have no entry and keep their old PDF and page.
            const auto it = built.remap.find({text(row, "pdf_path"), record_page(row)});
            if (it == built.remap.end())
                continue;
            row["pdf_path"] = to_utf8(it->second.first);
            row["page_index"] = it->second.second;
        }
    }
    out["pdfs"] = text_list(built.order);
    out["pdf_order"] = text_list(built.order);
    Json entries = Json::object();
    // An entry without data is written with an empty text, so each new PDF in the order list has
    // its record.
    for (const auto& [key, entry] : built.entries)
        entries[to_utf8(key)] = {{"name", to_utf8(entry.name)},
                                 {"data", entry.data ? *entry.data : std::string()}};
    out["pdf_embedded"] = std::move(entries);
    // The old position may name a page that is gone, so the file starts at the first page of the
    // first new PDF.
    out["current_pdf"] = built.order.isEmpty() ? std::string() : to_utf8(built.order.front());
    out["current_page"] = 0;
    // Each new PDF keeps the scale and rotation of the PDF it was cut from.
    std::map<QString, QString> new_to_old;
    // Several pages of one new PDF lead back to the same key; emplace keeps the first origin and
    // ignores the rest.
    for (const auto& [from, to] : built.remap)
        new_to_old.emplace(to.first, from.first);
    Json scales = Json::object();
    Json rotations = Json::object();
    for (const QString& key : built.order) {
        const std::string old_key = to_utf8(new_to_old[key]);
        const Json& scale = member(member(payload, "scales"), old_key);
        const Json& rotation = member(member(payload, "rotations"), old_key);
        // Values are read from the original payload under the old key and written under the new
        // one. A missing scale becomes 0.0 and a missing rotation 0, so each new PDF has both.
        scales[to_utf8(key)] = scale.is_number() ? scale : Json(0.0);
        rotations[to_utf8(key)] = rotation.is_number() ? rotation : Json(0);
    }
    out["scales"] = std::move(scales);
    out["rotations"] = std::move(rotations);
    for (const char* map_key :
         {"page_typical_factors", "page_floor_heights", "render_dpi_map", "scene_page_sizes"}) {
        // These maps go by page, so both halves of the key change: if page 7 of "A" became page 0
        // of "B", the value under "A||7" moves to "B||0". Entries for pages that were not kept are
        // dropped, and so are keys that do not split.
        Json moved = Json::object();
        const Json& source = member(payload, map_key);
        if (source.is_object()) {
            for (const auto& [key, value] : source.items()) {
                const auto parts = page_key_parts(key);
                if (!parts)
                    continue;
                const auto it = built.remap.find(*parts);
                if (it != built.remap.end())
                    moved[page_key(it->second.first, it->second.second)] = value;
            }
        }
        out[map_key] = std::move(moved);
    }
    return out;
}

// Uses the payload up: its object lists and embedded PDFs are moved into the result, so the caller
// should not read them afterwards. What a viewer file does not carry is filled with fixed starting
// values.
Json _project_payload_from_viewer_payload_moving(Json& payload)
{
    if (!payload.is_object())
        throw ProjectRestoreError("The viewer file does not contain a JSON object.");
    // Checked first: a file that cannot give these opens nothing.
    const int render_dpi_read = file_whole_number(payload, "render_dpi", 150);
    const int current_page = file_whole_number(payload, "current_page", 0);
    const bool include_prices = restore_value::flag(member(payload, "include_prices"));

    QString name = text(payload, "project_name").trimmed();
    if (name.isEmpty())
        name = QStringLiteral("MORVALEN viewer project");
    const QString classification = text(payload, "classification").toUpper();

    // The custom standard of a CUSTOM file, from its code hierarchy.
    Json custom_rows = Json::array();
    if (classification == QLatin1String("CUSTOM")) {
        const Json& hierarchy = member(payload, "code_hierarchy");
        if (hierarchy.is_object()) {
            // Rows are put in code order, because the order of the keys in the file need not be
            // that of the codes. Sorting is stable, so keys that rank alike stay as the file had
            // them.
            std::vector<std::pair<CodeSortKey, std::string>> keys;
            for (const auto& [key, value] : hierarchy.items())
                keys.emplace_back(code_sort_key(from_utf8(key)), key);
            std::stable_sort(keys.begin(), keys.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            int position = 0;
            for (const auto& [sort_key, key] : keys) {
                // Counted before unusable entries are skipped, so positions can have gaps but
                // always rise: with the second of three entries unreadable the orders are 1 and 3.
                ++position;
                const Json& entry = hierarchy[key];
                if (!entry.is_object())
                    continue;
                QString code = text(entry, "code").trimmed();
                if (code.isEmpty())
                    code = from_utf8(key).trimmed();
                if (code.isEmpty())
                    continue;
                QString parent = text(entry, "parent").trimmed();
                // Without a stored parent the code itself tells it, one level up: "2.1.3" gets
                // "2.1" if the hierarchy has that key. If not, the parent stays empty; no higher
                // level is tried.
                if (parent.isEmpty() && code.contains(u'.')) {
                    const QString up = code.left(code.lastIndexOf(u'.'));
                    if (hierarchy.contains(to_utf8(up)))
                        parent = up;
                }
                QString row_name = text(entry, "name");
                if (row_name.isEmpty())
                    row_name = code;
                custom_rows.push_back(Json{{"code", to_utf8(code)},
                                           {"parent", to_utf8(parent)},
                                           {"name", to_utf8(row_name)},
                                           {"order", position}});
            }
        }
    }
    // Depends on rows, not on the classification alone: a CUSTOM file without a usable hierarchy
    // gets no custom standard name.
    const bool custom = !custom_rows.empty();

    QStringList pdfs;
    // Any array under pdf_order is taken, even an empty one; the embedded PDFs then fill the gap
    // further down.
    const Json& order =
        member(payload, "pdf_order").is_array() ? member(payload, "pdf_order") : member(payload, "pdfs");
    if (order.is_array()) {
        for (const Json& key : order) {
            const QString key_text = restore_value::text_or(key);
            if (!key_text.trimmed().isEmpty())
                pdfs.append(key_text);
        }
    }
    Json embedded = Json::object();
    // Tested with contains first, because indexing would add the member to a payload without it.
    // The entries are moved, as PDF texts can be large, and those that are no objects are dropped.
    if (Json* raw = payload.contains("pdf_embedded") ? &payload["pdf_embedded"] : nullptr;
        raw && raw->is_object()) {
        for (auto& [key, value] : raw->items()) {
            if (value.is_object())
                embedded[key] = std::move(value);
        }
    }
    // The last source of the order: the embedded PDFs in the order in which the file holds them.
    if (pdfs.isEmpty()) {
        for (const auto& [key, value] : embedded.items())
            pdfs.append(from_utf8(key));
    }
    QString current_pdf = text(payload, "current_pdf");
    if (current_pdf.isEmpty() && !pdfs.isEmpty())
        current_pdf = pdfs.front();

    Json items = Json::array();
    for (Json& raw : take_objects(payload, "items")) {
        Json item = std::move(raw);
        // The file's own flag decides: without it prices are cleared here even if the file carries
        // some, and the loop below does the same for sub-components.
        item["unit_price"] = include_prices ? restore_value::number_or(member(item, "unit_price"), 0.0) : 0.0;
        // Taking the sub-components out leaves nulls in the item's list, so the list has to be put
        // back below. An item without one gets an empty list.
        Json subs = take_objects(item, "subcomponents");
        for (Json& kept : subs) {
            if (!include_prices) {
                for (std::string_view key : viewer_price_keys())
                    kept.erase(std::string(key));
            }
        }
        item["subcomponents"] = std::move(subs);
        items.push_back(std::move(item));
    }
    Json measurements = take_objects(payload, "measurements");
    Json earthworks = take_objects(payload, "earthworks");
    const Json phases = take_objects(payload, "phases");
    Json notes = take_objects(payload, "review_notes");
    // The older place is read only when review_notes gives no objects, so the two lists are never
    // merged.
    if (notes.empty())
        notes = take_objects(payload, "notes");

    Json out = object_of_keys({"project_name",
                               "classification",
                               "custom_standard_name",
                               "custom_standard_rows",
                               "standard_use_codes",
                               "currency",
                               "pdfs",
                               "pdf_order",
                               "current_pdf",
                               "current_page",
                               "scales",
                               "rotations",
                               "page_typical_factors",
                               "page_floor_heights",
                               "render_dpi",
                               "render_dpi_map",
                               "items",
                               "measurements",
                               "dimensions",
                               "earthworks",
                               "next_earthwork_id",
                               "phases",
                               "phase_state",
                               "unit_system",
                               "sublayer_code_format",
                               "project_info",
                               "quote_state",
                               "review_notes",
                               "project_email_log",
                               "procurement_packages",
                               "quantity_sets",
                               "reference_objects",
                               "sub_evs_code_counters",
                               "active_pricebook_name",
                               "budget_overrides",
                               "budget_code_overrides",
                               "budget_unmapped_overrides",
                               "budget_auto_comment",
                               "budget_auto_price_origin",
                               "manual_budget_rows",
                               "budget_manual_values",
                               "budget_manual_units_by_code",
                               "planyard_budget_mapping",
                               "planyard_budget_percent",
                               "planyard_client_percent",
                               "planyard_target_percent",
                               "planyard_root_enabled",
                               "planyard_root_code",
                               "planyard_root_name",
                               "budget_versions",
                               "apartment_packages",
                               "hidden_item_keys",
                               "hidden_earthworks",
                               "hidden_phases",
                               "item_display_groups",
                               "pdf_embedded"});
    out["project_name"] = to_utf8(name);
    out["classification"] = to_utf8(classification);
    out["custom_standard_name"] = custom ? std::string(VIEWER_CUSTOM_STANDARD_NAME) : std::string();
    out["custom_standard_rows"] = custom ? custom_rows : Json::array();
    out["standard_use_codes"] = true;
    const QString currency = text(payload, "currency");
    out["currency"] = to_utf8(currency.isEmpty() ? QStringLiteral("EUR") : currency);
    out["pdfs"] = text_list(pdfs);
    out["pdf_order"] = text_list(pdfs);
    out["current_pdf"] = to_utf8(current_pdf);
    out["current_page"] = current_page;
    out["scales"] = object_copy(member(payload, "scales"));
    out["rotations"] = object_copy(member(payload, "rotations"));
    out["page_typical_factors"] = object_copy(member(payload, "page_typical_factors"));
    out["page_floor_heights"] = object_copy(member(payload, "page_floor_heights"));
    // A stored 0 is no usable resolution and is treated like a missing one.
    out["render_dpi"] = render_dpi_read == 0 ? 150 : render_dpi_read;
    out["render_dpi_map"] = object_copy(member(payload, "render_dpi_map"));
    out["items"] = std::move(items);
    out["measurements"] = std::move(measurements);
    out["dimensions"] = take_objects(payload, "dimensions");
    // Worked out before the earthworks are moved away on the next line; afterwards the list would
    // be empty and the next id always 1.
    out["next_earthwork_id"] = highest_id_plus_one(earthworks);
    out["earthworks"] = std::move(earthworks);
    // Written here and again under phase_state, from the same list. Readers such as phase_list
    // prefer the nested one, so the two must agree.
    out["phases"] = phases;
    out["phase_state"] = {{"phases", phases},
                          {"hidden_phases", Json::array()},
                          {"apartment_packages", Json::object()},
                          {"next_phase_id", highest_id_plus_one(phases)}};
    out["unit_system"] = "metric";
    out["sublayer_code_format"] = "zeros7";
    out["project_info"] = {{"project_name", to_utf8(name)}};
    // Apart from the notes, the members from here to item_display_groups are fixed starting values
    // and take nothing from the viewer file.
    out["quote_state"] = Json::object();
    out["review_notes"] = std::move(notes);
    out["project_email_log"] = Json::array();
    out["procurement_packages"] = Json::array();
    out["quantity_sets"] = Json::array();
    out["reference_objects"] = Json::array();
    out["sub_evs_code_counters"] = Json::object();
    out["active_pricebook_name"] = "Default";
    out["budget_overrides"] = Json::object();
    out["budget_code_overrides"] = Json::object();
    out["budget_unmapped_overrides"] = Json::object();
    out["budget_auto_comment"] = "";
    out["budget_auto_price_origin"] = "";
    out["manual_budget_rows"] = Json::array();
    out["budget_manual_values"] = Json::object();
    out["budget_manual_units_by_code"] = Json::object();
    out["planyard_budget_mapping"] = Json::object();
    out["planyard_budget_percent"] = 100.0;
    out["planyard_client_percent"] = 0.0;
    out["planyard_target_percent"] = 0.0;
    out["planyard_root_enabled"] = false;
    out["planyard_root_code"] = "1";
    out["planyard_root_name"] = "";
    out["budget_versions"] = Json::array();
    out["apartment_packages"] = Json::object();
    out["hidden_item_keys"] = Json::array();
    out["hidden_earthworks"] = Json::array();
    out["hidden_phases"] = Json::array();
    out["item_display_groups"] = Json::object();
    out["pdf_embedded"] = std::move(embedded);
    return out;
}

// The conversion empties what it reads, so it is given a full copy, PDF texts included. A caller
// that no longer needs its payload saves that cost with the moving form.
Json _project_payload_from_viewer_payload(const Json& payload)
{
    Json copy = payload;
    return _project_payload_from_viewer_payload_moving(copy);
}

} // namespace kelvoran

namespace kelvoran {

// A blank project name gives the default name, which also goes to _safe_project_filename as its
// fallback. The extension is added last, so it is not part of the name that function works on.
QString viewer_default_file_name(const QString& project_name)
{
    const QString fallback = QString::fromLatin1(DEFAULT_VIEWER_FILE_NAME.data());
    QString name = project_name.trimmed();
    if (name.isEmpty())
        name = fallback;
    return _safe_project_filename(name, fallback) + QString::fromLatin1(VIEWER_FILE_EXTENSION.data());
}

// Case is ignored, so a path that already ends in the extension in capitals is returned as it is
// and does not get a second one.
QString with_viewer_extension(const QString& path)
{
    const QString extension = QString::fromLatin1(VIEWER_FILE_EXTENSION.data());
    return path.endsWith(extension, Qt::CaseInsensitive) ? path : path + extension;
}

} // namespace kelvoran
