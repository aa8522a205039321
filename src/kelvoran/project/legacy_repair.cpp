/*
 * Brings saved project data into a shape the rest of the restore can use, first as JSON and then
 * as built records. The JSON steps take their input as const and return new lists, maps or items,
 * while the record steps change the Item and Measurement vectors in place. Measurements refer to
 * items by position in the item vector, and openings refer to their wall by measurement id, so
 * positions and ids must stay stable between steps. Converting counts sets the opening kind and
 * the parent link; filling defaults acts only on measurements with a kind, and the wall deduction
 * only on links, so conversion has to come before both.
 */
#include "kelvoran/project/legacy_repair.h"

#include "kelvoran/items/grouping_utils.h"
#include "kelvoran/items/item_values.h"

#include "kelvoran/base/finite_sum.h"
#include "kelvoran/base/text_fold.h"
#include "kelvoran/codes/units.h"
#include "kelvoran/openings/opening_geometry.h"
#include "kelvoran/project/model_fields.h"
#include "kelvoran/project/project_io.h"
#include "kelvoran/project/project_reader.h"

#include <QCryptographicHash>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>
#include <unordered_map>

namespace kelvoran {

using restore_value::flag;
using restore_value::member_text;
using restore_value::number_or;
using restore_value::text_or;
using restore_value::whole_number_if;

namespace {

// The first of two members that is not empty.
const Json& first_present(const Json& object, const char* key, const char* alternative)
{
    // Emptiness is judged by truthy, so a key that is present but empty also gives way to the
    // alternative. When both are empty the alternative's value is returned, so callers still have
    // to handle an empty result. The result is a reference, not a copy.
    const Json& value = member(object, key);
    return !truthy(value) ? member(object, alternative) : value;
}

// Rewrites only keys that are present. A missing key stays missing, so whoever reads the map later
// can still tell "not saved" from a saved number.
void read_numbers_in_place(Json& object, std::initializer_list<const char*> keys)
{
    for (const char* key : keys) {
        const auto it = object.find(key);
        if (it != object.end())
            *it = number_or(*it);
    }
}

bool is_opening(const Measurement& measurement)
{
    return !measurement.opening_kind.trimmed().isEmpty();
}

// Guards the direct vector indexing in the functions below; a measurement's item_idx comes from
// the file and may be negative or past the end.
bool valid_item(const std::vector<Item>& items, int index)
{
    return index >= 0 && static_cast<std::size_t>(index) < items.size();
}

// The first non-blank code wins, from evs_class down to evs_code, and later ones are not
// consulted. With evs_class "24" and evs_code "42" the result is "24", so the item does not count
// as a window by its code.
QString item_code(const Item& item)
{
    for (const QString* code : {&item.evs_class, &item.evs_secondary, &item.evs_primary, &item.evs_code}) {
        const QString trimmed = code->trimmed();
        if (!trimmed.isEmpty())
            return trimmed;
    }
    return {};
}

// Expects text that is already lower-case. "a1 apartment", "a-3" and "a 2" pass, while "area"
// fails on its second letter and a lone "a" is too short.
bool opening_like_name(const QString& lowered)
{
    if (lowered.startsWith(QLatin1String("opening")))
        return true;
    if (lowered.size() < 2 || lowered.at(0) != QLatin1Char('a'))
        return false;
    const QChar next = lowered.at(1);
    return next.isDigit() || next == QLatin1Char(' ') || next == QLatin1Char('-');
}

// Blanks inside the text go as well, so "Item Qty" becomes "itemqty". Underscores stay, which is
// why item_quantity_methods lists some names both with and without them.
QString calculation_method_key(const Json& subcomponent)
{
    QString method = member_text(subcomponent, "calculation_method");
    method.remove(QLatin1Char(' '));
    return method.trimmed().toLower();
}

const std::set<QString>& item_quantity_methods()
{
    static const std::set<QString> methods{
        QStringLiteral("itemqty"),       QStringLiteral("parentqty"),      QStringLiteral("itemquantity"),
        QStringLiteral("item_quantity"), QStringLiteral("parentquantity"), QStringLiteral("parent_quantity")};
    return methods;
}

// Used twice: on the raw maps before an item is built, and again by repair_items on the
// sub-components of finished items. A new numeric sub-component key added here is covered in both
// places.
const std::initializer_list<const char*> kSubcomponentNumberKeys = {
    "quantity", "thickness_mm", "height_mm", "width_mm", "depth_mm",   "yield",
    "length",   "height",       "width",     "depth",    "area_factor"};

} // namespace

Rgb read_colour(const Json& value)
{
    if (value.is_string()) {
        const QString text = from_utf8(value.get_ref<const std::string&>()).trimmed();
        if (!text.startsWith(QLatin1Char('#')) || text.size() < 7)
            return LEGACY_FALLBACK_COLOUR;
        int channels[3] = {0, 0, 0};
        for (int i = 0; i < 3; ++i) {
            bool ok = false;
            // Takes the pairs at positions 1, 3 and 5, so "#50a0ff" gives 80, 160 and 255.
            // Characters after the seventh are ignored, and one bad pair rejects the whole colour
            // rather than leaving a half-read one.
            channels[i] = text.mid(1 + 2 * i, 2).toInt(&ok, 16);
            if (!ok)
                return LEGACY_FALLBACK_COLOUR;
        }
        return Rgb{channels[0], channels[1], channels[2]};
    }
    // Entries after the third are ignored. If any of the first three is not a whole number, the
    // whole list is given up for the fallback colour.
    if (value.is_array() && value.size() >= 3) {
        const auto r = whole_number_if(value[0]);
        const auto g = whole_number_if(value[1]);
        const auto b = whole_number_if(value[2]);
        if (r && g && b)
            return Rgb{*r, *g, *b};
    }
    return LEGACY_FALLBACK_COLOUR;
}

QString legacy_item_key(const QString& name, const QString& type)
{
    return name + QStringLiteral("::") + type;
}

// Works in two stages whose order matters: the item list is settled first, because the measurement
// stage looks up names in it and stores positions into it. The payload itself is not touched; a
// list that needs no change is left without a value in the result.
LegacyLists convert_legacy_layouts(const Json& payload, const QString& unit_system)
{
    LegacyLists out;
    const Json& used_items = member(payload, "used_items");
    if (!truthy(member(payload, "items")) && used_items.is_array()) {
        const Json& colours = member(payload, "item_colors");
        const Json& opacities = member(payload, "item_opacity");
        const Json& defaults = member(payload, "item_defaults");
        Json items = Json::array();
        std::set<QString> seen;
        for (const Json& entry : used_items) {
            QString name;
            QString type;
            if (entry.is_object()) {
                name = text_or(member(entry, "name"));
                type = text_or(first_present(entry, "type", "typ"));
            } else if (entry.is_array() && entry.size() >= 2) {
                name = text_or(entry[0]);
                type = text_or(entry[1]);
            }
            name = name.trimmed();
            type = type.trimmed();
            if (name.isEmpty() || type.isEmpty())
                continue;
            // Serves two purposes: it drops repeated name and type pairs, keeping the first, and
            // it is the key into the colour, opacity and defaults maps. It is built from the
            // trimmed texts, so "Slab " and "Slab" of one type are the same item.
            const QString key = legacy_item_key(name, type);
            if (!seen.insert(key).second)
                continue;
            const std::string key_utf8 = to_utf8(key);
            const Json& item_defaults = member(defaults, key_utf8.c_str());
            QString unit = member_text(item_defaults, "unit").trimmed();
            if (unit.isEmpty())
                unit = default_unit_label_for_system(unit_system, type);
            const double opacity = number_or(member(opacities, key_utf8.c_str()), 80.0);
            Json item = Json::object();
            item["name"] = to_json(name);
            item["typ"] = to_json(type);
            item["unit"] = to_json(unit);
            item["color"] = rgb_to_json(read_colour(member(colours, key_utf8.c_str())));
            // The clamp comes before the cast because converting a double outside the int range is
            // undefined behaviour. A missing opacity has already become 80 above, and an infinite
            // one or NaN becomes 80 here.
            item["opacity"] = std::isfinite(opacity) ? static_cast<int>(std::clamp(opacity, -1e9, 1e9)) : 80;
            // The older names differ from the current ones: wall_height becomes height, wall_width
            // becomes thickness and volume_height becomes depth.
            item["height"] = number_or(member(item_defaults, "wall_height"));
            item["thickness"] = number_or(member(item_defaults, "wall_width"));
            item["depth"] = number_or(member(item_defaults, "volume_height"));
            items.push_back(std::move(item));
        }
        out.items = std::move(items);
    }

    const Json& measurements = member(payload, "measurements");
    if (!measurements.is_array())
        return out;
    // A single entry in the older layout is enough to rebuild the whole list. Entries already in
    // the current layout are then copied unchanged, and entries that are not maps are dropped.
    const bool needs_conversion =
        std::any_of(measurements.begin(), measurements.end(), [](const Json& entry) {
            return !entry.is_object() || !entry.contains("item_idx") || !entry.contains("typ") ||
                   !entry.contains("pdf_path") || !entry.contains("page_index");
        });
    if (!needs_conversion)
        return out;

    // New items are appended to the list the restore will read.
    const Json& payload_items = member(payload, "items");
    // Starts from the list that will really be used, so that the item_idx values of current-layout
    // entries keep pointing at the same items. New items may only be appended, never inserted.
    Json items = out.items ? *out.items : (payload_items.is_array() ? payload_items : Json::array());
    // False only when the payload holds something in `items` that is neither a list nor null and
    // no list was built from `used_items`. No items are created then, so older entries find no
    // match and are dropped, while current-layout entries are still kept.
    const bool items_usable =
        out.items || payload_items.is_array() || payload_items.is_null() || !payload.contains("items");
    std::map<std::pair<QString, QString>, int> lookup;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Json& item = items[i];
        if (!item.is_object())
            continue;
        const QString name = member_text(item, "name").trimmed();
        const QString type = text_or(first_present(item, "typ", "type")).trimmed();
        // emplace leaves an existing key alone, so of two items with the same name and type the
        // first one is used. The index counts skipped entries too, because it must be the real
        // position in the list.
        lookup.emplace(std::make_pair(name, type), static_cast<int>(i));
    }

    Json converted = Json::array();
    int legacy_number = 1;
    bool items_changed = false;
    for (const Json& entry : measurements) {
        if (!entry.is_object())
            continue;
        if (entry.contains("item_idx") && entry.contains("typ") && entry.contains("pdf_path") &&
            entry.contains("page_index")) {
            converted.push_back(entry);
            continue;
        }
        const QString type = text_or(first_present(entry, "typ", "type")).trimmed();
        const QString name = member_text(entry, "name").trimmed();
        int item_idx = -1;
        if (const auto found = lookup.find({name, type}); found != lookup.end()) {
            item_idx = found->second;
        } else if (!name.isEmpty() && !type.isEmpty() && items_usable) {
            QString unit = member_text(entry, "units").trimmed();
            if (unit.isEmpty())
                unit = default_unit_label_for_system(unit_system, type);
            Json item = Json::object();
            item["name"] = to_json(name);
            item["typ"] = to_json(type);
            item["unit"] = to_json(unit);
            item["color"] = rgb_to_json(read_colour(member(entry, "color")));
            items.push_back(std::move(item));
            item_idx = static_cast<int>(items.size()) - 1;
            // Registers the new item at once, so the next measurement with the same name and type
            // shares it. With three items in the list, the first such measurement appends at index
            // 3 and the second finds 3 here.
            lookup.emplace(std::make_pair(name, type), item_idx);
            items_changed = true;
        }
        // Reached with -1 when the name or type is blank and matches nothing, or when items may
        // not be created. A measurement without an item cannot be stored, so it is left out.
        if (item_idx < 0)
            continue;

        const bool has_page_index = entry.contains("page_index");
        // The inner choice may yield the temporary Json(1), which makes the whole expression a
        // temporary; binding it to a const reference keeps it alive to the end of the loop body.
        const Json& page_value =
            has_page_index ? entry["page_index"] : (entry.contains("page") ? entry["page"] : Json(1));
        int page = whole_number_if(page_value).value_or(0);
        // `page` counts from 1 and `page_index` from 0, so page 3 becomes index 2. A missing page
        // counts as 1 and gives 0, and an unreadable one would give -1 without the lower bound. A
        // saved page_index is not shifted.
        if (!has_page_index)
            page = std::max(0, page - 1);

        const auto saved_id = whole_number_if(member(entry, "id"));
        Json out_entry = Json::object();
        out_entry["id"] = (saved_id && *saved_id != 0) ? *saved_id : legacy_number;
        out_entry["item_idx"] = item_idx;
        out_entry["pdf_path"] = to_json(text_or(first_present(entry, "pdf_path", "pdf")));
        out_entry["page_index"] = page;
        out_entry["typ"] = to_json(type);
        out_entry["points"] = entry.contains("points") ? entry["points"] : Json::array();
        out_entry["value"] = number_or(member(entry, "value"));
        out_entry["holes"] = member(entry, "holes");
        converted.push_back(std::move(out_entry));
        ++legacy_number;
    }
    out.measurements = std::move(converted);
    // Replaces the item list only if something was appended. Otherwise out.items keeps what the
    // first stage left there: the list converted from `used_items`, or no value.
    if (items_changed)
        out.items = std::move(items);
    return out;
}

std::string sorted_ascii_json_text(const Json& value)
{
    // The same canonical text as the earthwork grouping key.
    return sorted_json_text(value);
}

QString quantity_set_id(const Json& quantity_set)
{
    const std::string text = sorted_ascii_json_text(quantity_set);
    const QByteArray digest =
        QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Sha1).toHex();
    // SHA-1 has 40 hex digits, of which the first 16 are kept. The id depends on the whole content
    // of the set, so changing the canonical text or this length would give the same file different
    // ids.
    return QString::fromLatin1(digest.left(16));
}

std::vector<Json> with_quantity_set_ids(const std::vector<const Json*>& entries)
{
    std::vector<Json> out;
    out.reserve(entries.size());
    // The pointers are dereferenced without a test and must not be null. The hash is taken from
    // the entry as saved, including a blank id if it has one, and not from the copy being filled.
    for (const Json* entry : entries) {
        Json copy = *entry;
        if (member_text(copy, "id").trimmed().isEmpty())
            copy["id"] = to_json(quantity_set_id(*entry));
        out.push_back(std::move(copy));
    }
    return out;
}

QString resolve_saved_pdf_key(const QString& saved_key, const std::map<QString, QString>& pdf_remap,
                              const QStringList& loaded_order, const PdfDisplayNames& display_names)
{
    const auto found = pdf_remap.find(saved_key);
    const QString mapped = found != pdf_remap.end() ? found->second : saved_key;
    if (loaded_order.contains(mapped))
        return mapped;
    // Compares against the saved key, not the remapped one. If several loaded PDFs match, the
    // earliest in the loaded order wins, so that order affects the result. The key returned after
    // the loop may name a PDF that is not loaded.
    for (const QString& key : loaded_order) {
        if (pdf_keys_match_for_typical(saved_key, key, &display_names))
            return key;
    }
    return mapped;
}

Json clean_price_rules(const Json& rules)
{
    Json out = Json::array();
    if (!rules.is_array())
        return out;
    // Rules that are not maps are skipped, so the result can be shorter than the input and
    // positions in the two lists need not agree.
    for (const Json& rule : rules) {
        if (!rule.is_object())
            continue;
        Json copy = rule;
        read_numbers_in_place(
            copy, {"price", "unit_price", "thickness_mm", "thickness", "height_mm", "width_mm", "depth_mm"});
        out.push_back(std::move(copy));
    }
    return out;
}

// Fails in two different ways: an unusable colour type throws and is not caught here, while a
// failed build gives no value, so the caller has to deal with one missing item. The raw map is
// cleaned in steps before the build.
std::optional<Item> item_from_entry(const Json& entry)
{
    Json raw = migrate_legacy_item_fields(entry);

    Json colour = rgb_to_json(LEGACY_FALLBACK_COLOUR);
    // A missing colour and an unreadable string both end in the fallback. A list is passed on as
    // saved, without going through read_colour. Null, numbers and booleans are the cases that
    // throw.
    if (const auto it = raw.find("color"); it != raw.end()) {
        if (it->is_null() || it->is_number() || it->is_boolean())
            throw ProjectRestoreError("Item colour cannot be read: " + it->dump());
        if (it->is_string())
            colour = rgb_to_json(read_colour(*it));
        else if (it->is_array())
            colour = *it;
    }

    Json fields = Json::object();
    for (const auto& field : item_fields()) {
        const std::string key(field.name);
        if (const auto it = raw.find(key); it != raw.end())
            fields[key] = *it;
    }
    // Set after the loop so that it replaces any raw colour the loop may have copied.
    fields["color"] = std::move(colour);

    read_numbers_in_place(fields,
                          {"unit_price", "height", "floor_height_offset", "thickness", "footprint_thickness",
                           "depth", "pitch_deg", "opening_default_width", "opening_default_height",
                           "opening_default_straight_height", "opening_default_arch_height",
                           "opening_default_diameter", "fixed_quantity"});
    for (const char* key :
         {"opening_default_include_sill", "wall_use_net", "wall_include_paled", "use_fixed_quantity"}) {
        if (const auto it = fields.find(key); it != fields.end())
            *it = flag(*it);
    }
    // Only a mode that is present but empty is replaced; a missing key is left out of the map.
    if (const auto it = fields.find("facade_area_mode"); it != fields.end() && text_or(*it).isEmpty())
        *it = "net_both";
    // If the value is not a list at all, it is replaced by an empty list.
    if (const auto it = fields.find("subcomponents"); it != fields.end()) {
        Json kept = Json::array();
        if (it->is_array()) {
            for (const Json& sub : *it) {
                if (!sub.is_object())
                    continue;
                Json copy = sub;
                read_numbers_in_place(copy, kSubcomponentNumberKeys);
                kept.push_back(std::move(copy));
            }
        }
        *it = std::move(kept);
    }

    // Numbers that are not finite or out of range count as unset in whatever the item becomes.
    const auto sound = [](Item item) {
        sanitize_item_values(item);
        return item;
    };
    try {
        return sound(item_from_json(fields));
    } catch (const RecordError&) {
    }
    // erase returns the iterator to the next element, so the loop steps forward itself only when
    // nothing was erased. Advancing after an erase as well would skip a key.
    for (auto it = fields.begin(); it != fields.end();) {
        if (std::string_view(it.key()).starts_with("opening_default_"))
            it = fields.erase(it);
        else
            ++it;
    }
    try {
        return sound(item_from_json(fields));
    } catch (const RecordError&) {
        return std::nullopt;
    }
}

// Setting opening_kind is what turns a measurement into an opening for the other functions; its
// type stays "Count". Measurements that already have a kind are passed over, so a second run
// converts nothing more.
int convert_count_openings(const std::vector<Item>& items, std::vector<Measurement>& measurements,
                           const OpeningParentFinder& find_parent)
{
    int converted = 0;
    for (Measurement& measurement : measurements) {
        if (is_opening(measurement) || !valid_item(items, measurement.item_idx))
            continue;
        const Item& item = items[static_cast<std::size_t>(measurement.item_idx)];
        const QString code = item_code(item);
        const bool named_like_opening = opening_like_name(item.name.toLower());
        const bool door = code.startsWith(QLatin1String("43")) || code.startsWith(QLatin1String("52"));
        const bool window = code.startsWith(QLatin1String("42"));
        if (!named_like_opening && !door && !window)
            continue;
        // Only a placed count can be an opening; anything drawn with more points is a real figure
        // (an area "A1 apartment", a wall "A wall") and keeps its geometry and type.
        if (measurement.typ != QLatin1String("Count") || measurement.points.size() != 1)
            continue;
        // Codes beginning with 43 or 52 give a door. Everything else that got this far is a
        // window, including items recognised by name alone: "Opening 5" without a code becomes a
        // window, with code "4310" a door.
        measurement.opening_kind = door ? QStringLiteral("door") : QStringLiteral("window");
        // The points were checked above to hold exactly one, so front() is valid. Without a PDF
        // key or a finder the link stays as it was, and the measurement still counts as converted.
        if (find_parent && !measurement.pdf_path.isEmpty())
            measurement.opening_link_mid =
                find_parent(measurement.pdf_path, measurement.page_index, measurement.points.front());
        ++converted;
    }
    return converted;
}

// Goes through the openings in list order, and the first one with a usable value sets the item's
// default. With widths 0, 0.9 and 1.2 under one item the default width becomes 0.9, and the third
// opening no longer changes it.
void fill_opening_defaults_and_values(std::vector<Item>& items, std::vector<Measurement>& measurements)
{
    for (Measurement& m : measurements) {
        if (!is_opening(m) || !valid_item(items, m.item_idx))
            continue;
        Item& item = items[static_cast<std::size_t>(m.item_idx)];
        const bool sized = m.opening_width > 0.0 && m.opening_height > 0.0;
        auto fill = [](double& target, double source) {
            // Written as a negated comparison so that a NaN target also counts as unset; `target
            // <= 0.0` would be false for it.
            if (!(target > 0.0) && source > 0.0)
                target = source;
        };
        fill(item.opening_default_width, m.opening_width);
        fill(item.opening_default_height, m.opening_height);
        fill(item.opening_default_straight_height, m.opening_straight_height);
        fill(item.opening_default_arch_height, m.opening_arch_height);
        fill(item.opening_default_diameter, m.opening_diameter);
        if (item.opening_default_shape.isEmpty())
            item.opening_default_shape =
                m.opening_shape.isEmpty() ? QStringLiteral("rectangle") : m.opening_shape;
        if (item.opening_default_kind.isEmpty())
            item.opening_default_kind = m.opening_kind;
        // Runs before the opening's own mode is settled below and uses the same rule, so an
        // opening without a mode gives the item the mode it then receives itself: "m2" when width
        // and height are both positive, otherwise "tk".
        if (item.opening_default_mode.isEmpty()) {
            item.opening_default_mode = !m.opening_mode.isEmpty()
                                            ? m.opening_mode
                                            : (sized ? QStringLiteral("m2") : QStringLiteral("tk"));
        }
        // Can only switch the flag on, so one opening that includes the sill is enough, whatever
        // the others say.
        if (!item.opening_default_include_sill)
            item.opening_default_include_sill = m.opening_include_sill;
        if (item.opening_default_evs_class.isEmpty() && !item.evs_class.isEmpty())
            item.opening_default_evs_class = item.evs_class;

        if (m.opening_mode.isEmpty())
            m.opening_mode = sized ? QStringLiteral("m2") : QStringLiteral("tk");
        if (m.opening_mode == QLatin1String("m2")) {
            double value = m.value;
            // The shape's area comes first, then a positive stored value, then width times height.
            // A 1.2 by 2.1 opening whose shape area and stored value are both 0 gets 2.52. An
            // opening without both sizes keeps its stored value.
            if (sized) {
                const double area = opening_metrics_from_measurement(m).area;
                if (area > 0.0)
                    value = area;
                else if (!(value > 0.0))
                    value = m.opening_width * m.opening_height;
            }
            // With 0.0 as the first argument, std::max returns 0.0 for a NaN value as well as for
            // a negative one.
            m.value = std::max(0.0, value);
        } else if (!(m.value > 0.0)) {
            m.value = 1.0;
        }
    }
}

// Sums the areas per wall id before touching any wall, because an opening may stand before or
// after its wall in the list. The wall values must still be gross on entry: the net amount
// overwrites them, so another call would deduct again.
void deduct_linked_openings(const std::vector<Item>& items, std::vector<Measurement>& measurements)
{
    std::unordered_map<int, double> linked_area;
    for (const Measurement& m : measurements) {
        if (m.opening_link_mid)
            add_finite(linked_area[*m.opening_link_mid], opening_area_val(m));
    }
    if (linked_area.empty())
        return;
    for (Measurement& m : measurements) {
        if (!valid_item(items, m.item_idx))
            continue;
        const Item& item = items[static_cast<std::size_t>(m.item_idx)];
        if (item.typ != QLatin1String("Wall") || !item.wall_use_net || m.exclude_opening_links)
            continue;
        const auto found = linked_area.find(m.id);
        // A wall of 30 with linked openings of 2 and 3.5 becomes 24.5; with linked openings
        // totalling 40 it becomes 0.
        if (found != linked_area.end())
            m.value = std::max(0.0, m.value - found->second);
    }
}

void repair_items(std::vector<Item>& items)
{
    for (Item& item : items) {
        const QString unit = item.unit.trimmed();
        const QString tool_kind = item.tool_kind.trimmed().toLower();
        // One sign of a fixed quantity is enough: the flag, a positive amount or either tool kind.
        // The flag and the tool kind are then both written, so later code finds them in agreement.
        if (item.typ == QLatin1String("Count") &&
            (item.use_fixed_quantity || item.fixed_quantity > 0.0 ||
             tool_kind == QLatin1String("fixed_quantity") || tool_kind == QLatin1String("budget_quantity"))) {
            item.use_fixed_quantity = true;
            item.tool_kind = QStringLiteral("budget_quantity");
            if (item.fixed_unit.isEmpty())
                item.fixed_unit = unit;
        }
        for (Json& sub : item.subcomponents) {
            if (!sub.is_object())
                continue;
            // A blank item unit is not passed down, as it would wipe the sub-component's own. The
            // method alone is not enough either: the source parameter must also name the main
            // item.
            if (!unit.isEmpty() && item_quantity_methods().count(calculation_method_key(sub))) {
                const Json& parameters = member(sub, "parameters");
                if (member_text(parameters, "source").trimmed().toLower() == QLatin1String("main_item"))
                    sub["unit"] = to_json(unit);
            }
            read_numbers_in_place(sub, kSubcomponentNumberKeys);
        }
    }
}

QString normalize_override_unit(const QString& unit)
{
    QString text = casefold(unit.trimmed());
    // A superscript two saved as UTF-8 but read as Latin-1 shows up as two characters, and case
    // folding has already lowered the first. These pairs must be replaced before the single signs
    // below, or the stray first character would stay and "m2" would not be recognised.
    text.replace(QStringLiteral("\u00e2\u00b2"), QStringLiteral("2"));
    text.replace(QStringLiteral("\u00e2\u00b3"), QStringLiteral("3"));
    text.replace(QChar(0x00B2), QLatin1Char('2'));
    text.replace(QChar(0x00B3), QLatin1Char('3'));
    text.replace(QLatin1String("^2"), QLatin1String("2"));
    text.replace(QLatin1String("^3"), QLatin1String("3"));
    QString compact;
    compact.reserve(text.size());
    for (const QChar ch : text) {
        if (!ch.isSpace())
            compact.append(ch);
    }
    static const std::map<QString, QString> aliases{
        {QStringLiteral("m2"), QStringLiteral("m2")},   {QStringLiteral("sqm"), QStringLiteral("m2")},
        {QStringLiteral("sq.m"), QStringLiteral("m2")}, {QStringLiteral("sq.m."), QStringLiteral("m2")},
        {QStringLiteral("m3"), QStringLiteral("m3")},   {QStringLiteral("cbm"), QStringLiteral("m3")},
        {QStringLiteral("cu.m"), QStringLiteral("m3")}, {QStringLiteral("cu.m."), QStringLiteral("m3")},
        {QStringLiteral("pc"), QStringLiteral("pcs")},  {QStringLiteral("tk"), QStringLiteral("pcs")},
        {QStringLiteral("pcs"), QStringLiteral("pcs")}, {QStringLiteral("count"), QStringLiteral("pcs")}};
    // Runs on text without blanks, so "sq. m" is found as "sq.m". A unit that is not in the table
    // is returned in its compact form, so two equal spellings of it still compare as equal.
    const auto found = aliases.find(compact);
    return found != aliases.end() ? found->second : compact;
}

std::map<int, Json> remap_budget_overrides(const std::vector<std::pair<int, Json>>& overrides,
                                           const std::vector<Item>& items)
{
    struct NamedUnit
    {
        QString name;
        QString unit;
    };
    struct ItemKeys
    {
        NamedUnit own;
        std::vector<NamedUnit> subcomponents;
    };
    // Holds one entry per item, in item order, so a position here is an item index. Names and
    // units are normalised once instead of again for every override.
    std::vector<ItemKeys> keys;
    keys.reserve(items.size());
    for (const Item& item : items) {
        ItemKeys entry{{casefold(item.name.trimmed()), normalize_override_unit(item.unit)}, {}};
        for (const Json& sub : item.subcomponents) {
            if (!sub.is_object())
                continue;
            const QString sub_unit = member_text(sub, "unit");
            // A sub-component without a unit is compared under the item's unit.
            entry.subcomponents.push_back(
                {casefold(member_text(sub, "name").trimmed()),
                 normalize_override_unit(sub_unit.isEmpty() ? item.unit : sub_unit)});
        }
        keys.push_back(std::move(entry));
    }

    std::map<int, Json> out;
    for (const auto& [saved_index, override_value] : overrides) {
        const Json& key = first_present(override_value, "_key_norm", "_key");
        int target = saved_index;
        // The saved key is a list with the name at position 1 and the unit at position 2. Without
        // such a key nothing can be compared, and the override stays at its saved index.
        if (key.is_array() && key.size() >= 3) {
            const QString name = casefold(text_or(key[1]).trimmed());
            const QString unit = normalize_override_unit(text_or(key[2]));
            // A blank saved unit fits every unit, so the name alone decides then.
            auto fits = [&](const NamedUnit& candidate) {
                return candidate.name == name && (unit.isEmpty() || candidate.unit == unit);
            };
            auto matches = [&](std::size_t index) {
                const ItemKeys& item = keys[index];
                return fits(item.own) ||
                       std::any_of(item.subcomponents.begin(), item.subcomponents.end(), fits);
            };
            // The saved index is tried first, so that with two items of the same name and unit an
            // override stays on its own one. Only if it does not fit is the first match in item
            // order taken: saved at 4, with the item now at 2, it moves to 2.
            const bool saved_fits = saved_index >= 0 && static_cast<std::size_t>(saved_index) < keys.size() &&
                                    matches(static_cast<std::size_t>(saved_index));
            if (!saved_fits) {
                for (std::size_t i = 0; i < keys.size(); ++i) {
                    if (matches(i)) {
                        target = static_cast<int>(i);
                        break;
                    }
                }
            }
        }
        // If nothing matched, the override is kept under its saved index even when no item has
        // that index, so its data is not lost.
        out[target] = override_value;
    }
    return out;
}

void add_procurement_code_overrides(const std::vector<Json>& manual_rows,
                                    std::map<QString, Json>& code_overrides)
{
    for (const Json& row : manual_rows) {
        if (!row.is_object())
            continue;
        const QString code = member_text(row, "code").trimmed();
        // An existing override is never overwritten. This also covers those added by earlier rows
        // in this loop, so the first of several rows with the same code sets the prices.
        if (code.isEmpty() || code_overrides.count(code) || !truthy(member(row, "procurement_package_id")))
            continue;
        QString comment = member_text(row, "comment");
        if (comment.isEmpty())
            comment = QStringLiteral("Procurement");
        Json override_value = Json::object();
        override_value["material_unit"] = number_or(member(row, "material_unit"));
        override_value["labor_unit"] = number_or(member(row, "labor_unit"));
        override_value["manual_price"] = true;
        // The budget's note column.
        override_value["9"] = to_json(comment);
        // Copied as saved, unlike the two prices above, which are read as numbers.
        for (const char* key : {"procurement_package_id", "procurement_offer_id", "procurement_supplier",
                                "procurement_percent"})
            override_value[key] = member(row, key);
        code_overrides[code] = std::move(override_value);
    }
}

} // namespace kelvoran
