/*
 * Turns the raw JSON item records of another project into Item values that can join an existing
 * list. First build_import_item_candidates keeps the importable records and
 * build_import_item_groups orders them under headings for the choice. Then import_selected_items
 * tests each chosen record's status again, finds a free name, has normalize_import_item coerce the
 * fields and lets backfill_opening_defaults_for_imported_item complete counts that are openings.
 * The small readers at the top carry the leniency: a missing or unfit value comes back as nullptr,
 * empty text or nullopt, and the caller picks the default. The names taken so far live in a
 * KnownNames local to one import, so nothing carries over between calls.
 */
#include "kelvoran/items/item_import_utils.h"

#include "kelvoran/base/text_format.h"
#include "kelvoran/items/item_visuals.h"
#include "kelvoran/project/model_fields.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace kelvoran::item_import {

namespace {

// A record that is no map gives nullptr just like a missing key, so callers need no check of their
// own. A key stored with a JSON null still gives a pointer, which is how "present but blank" is
// told from "absent". The pointer leads into raw and must not outlive it.
const Json* member(const Json& raw, const char* key)
{
    if (!raw.is_object())
        return nullptr;
    const auto it = raw.find(key);
    return it == raw.end() ? nullptr : &*it;
}

// A member as text: strings as they are, numbers as their digits (codes older files stored as
// numbers); anything else empty.
QString member_text(const Json& raw, const char* key)
{
    const Json* value = member(raw, key);
    if (value == nullptr)
        return {};
    if (value->is_string())
        return from_utf8(value->get_ref<const std::string&>());
    if (value->is_number())
        return json_to_qstring(*value);
    return {};
}

// The first of the keys that is present and gives text (the keys' "else" chains stop at the first
// key present, as stored).
QString first_present_text(const Json& raw, std::initializer_list<const char*> keys)
{
    for (const char* key : keys) {
        if (member(raw, key) != nullptr) {
            // A present key with empty or unusable text does not end the search: with "area_kind"
            // stored as "" and "tool_kind" as "room", the result is "room".
            const QString text = member_text(raw, key);
            if (!text.isEmpty())
                return text;
        }
    }
    return {};
}

// Blank means null or the empty string. Zero, false, an empty list and a string of spaces are not
// blank and go on to the caller's conversion.
bool is_blank_value(const Json& value)
{
    if (value.is_null())
        return true;
    return value.is_string() && value.get_ref<const std::string&>().empty();
}

// Booleans count as 1 and 0, and text is parsed after trimming. Lists, maps, null and anything not
// finite give nullopt, so no NaN or infinity gets past this point into an item.
std::optional<double> number_of(const Json& value)
{
    if (value.is_boolean())
        return value.get<bool>() ? 1.0 : 0.0;
    if (value.is_number()) {
        const double number = value.get<double>();
        return std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
    }
    if (value.is_string()) {
        const auto number = parse_number(from_utf8(value.get_ref<const std::string&>()).trimmed());
        if (number && std::isfinite(*number))
            return number;
    }
    return std::nullopt;
}

// Integers are range-checked in their own 64-bit kind; everything else goes through number_of and
// loses its fraction toward zero: 12.9 gives 12, -3.7 gives -3, true gives 1.
std::optional<int> whole_of(const Json& value)
{
    // is_number_integer() is true for unsigned values too, hence the second test. Without it
    // 18446744073709551615 would be read as the signed value -1 and pass the range check.
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        const auto number = value.get<std::int64_t>();
        if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max())
            return std::nullopt;
        return static_cast<int>(number);
    }
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
            return std::nullopt;
        return static_cast<int>(number);
    }
    const auto real = number_of(value);
    if (!real)
        return std::nullopt;
    // Truncating comes before the range test, so 2147483647.5 still gives 2147483647. The test
    // must come before the cast, because casting a double outside the int range is undefined.
    const double whole = std::trunc(*real);
    if (whole < static_cast<double>(std::numeric_limits<int>::min()) ||
        whole > static_cast<double>(std::numeric_limits<int>::max()))
        return std::nullopt;
    return static_cast<int>(whole);
}

QString lower_trimmed(const QString& text)
{
    return text.trimmed().toLower();
}

int clamp_channel(int value)
{
    return std::clamp(value, 0, 255);
}

bool is_one_of(const QString& text, std::initializer_list<const char*> words)
{
    for (const char* word : words) {
        if (text == QLatin1String(word))
            return true;
    }
    return false;
}

bool starts_with_one_of(const QString& text, std::initializer_list<const char*> words)
{
    for (const char* word : words) {
        if (text.startsWith(QLatin1String(word)))
            return true;
    }
    return false;
}

// The type is compared with the lowered stored type, so it must be lower case. The key must be
// spelled as in import_category_order(), or its records sort behind all listed categories.
struct CategoryRow
{
    const char* type;
    const char* key;
    const char* heading;
};

// The plain types in the order they are tested, after the four special categories.
constexpr CategoryRow kPlainCategories[] = {
    {"linear", "Linear", "LINEAR ITEMS"}, {"area", "Area", "AREA ITEMS"},
    {"facade", "Facade", "FACADE ITEMS"}, {"wall", "Wall", "WALL ITEMS"},
    {"roof", "Roof", "ROOF ITEMS"},       {"volume", "Volume", "VOLUME ITEMS"},
    {"count", "Count", "COUNT ITEMS"},    {"cutout", "Cutout", "CUT-OUT ITEMS"},
};

// Names the user (or the known-name sets) already hold, with the next duplicate number worth
// trying per base name: names only join during one import, so a number found taken stays taken.
struct KnownNames
{
    // Names of every type together: a generated name has to be free across all types, although a
    // clash is only looked for within one name and type pair.
    QSet<QString> names;
    QSet<QString> name_types;
    QHash<QString, int> next_number;

    static QString name_type_key(const QString& name, const QString& type)
    {
        // The separator keeps pairs apart that would run together: "AB" with "C" and "A" with "BC"
        // stay different keys.
        return name + QChar(0x1f) + type;
    }
    void add(const QString& name, const QString& type)
    {
        names.insert(name);
        name_types.insert(name_type_key(name, type));
    }
    // Only finds a free name and does not claim it; the caller must add() the result or the next
    // call returns the same one. With "Slab" held, three further slabs of the same type become
    // "Slab (import duplicate)", "Slab (import duplicate 2)" and "Slab (import duplicate 3)".
    QString unique(const QString& name)
    {
        const QString plain = name + QStringLiteral(" (import duplicate)");
        if (!names.contains(plain))
            return plain;
        // A base name seen for the first time starts at 0 and is raised to 2. The reference writes
        // the number reached back into the hash, so a later search for this base resumes there
        // instead of counting from 2 again.
        int& number = next_number[name];
        number = std::max(number, 2);
        while (names.contains(name + QStringLiteral(" (import duplicate %1)").arg(number)))
            ++number;
        return name + QStringLiteral(" (import duplicate %1)").arg(number);
    }
};

} // namespace

QString import_item_name(const Json& raw)
{
    return member_text(raw, "name").trimmed();
}

QString import_item_type(const Json& raw)
{
    const QString typ = member_text(raw, "typ");
    if (!typ.isEmpty())
        return typ;
    return member_text(raw, "type");
}

CandidateStatus import_item_candidate_status(const Json& raw)
{
    if (!raw.is_object())
        return CandidateStatus::Invalid;
    // Name and type are tested before the opening type, so an opening without a name is Invalid
    // and does not add to the skipped count.
    const QString type = import_item_type(raw);
    if (import_item_name(raw).isEmpty() || type.trimmed().isEmpty())
        return CandidateStatus::Invalid;
    if (type.toLower() == QLatin1String("opening"))
        return CandidateStatus::Opening;
    return CandidateStatus::Importable;
}

ImportCandidates build_import_item_candidates(const Json& raw_items)
{
    // One deep copy is made here so that the overload below can move records out while the
    // caller's value stays whole.
    return build_import_item_candidates(Json(raw_items));
}

ImportCandidates build_import_item_candidates(Json&& raw_items)
{
    ImportCandidates out;
    if (!raw_items.is_array())
        return out;
    // Importable records are moved out, which leaves hollow entries behind in raw_items; the
    // caller should not read the list afterwards.
    for (Json& raw : raw_items) {
        switch (import_item_candidate_status(raw)) {
        case CandidateStatus::Importable:
            out.candidates.push_back(std::move(raw));
            break;
        case CandidateStatus::Opening:
            ++out.skipped;
            break;
        case CandidateStatus::Invalid:
            break;
        }
    }
    return out;
}

ImportCategory import_item_category(const Json& raw)
{
    const QString type = import_item_type(raw).trimmed();
    const QString lowered = type.toLower();
    // The same keys are read in two orders: the room test prefers area_kind, the budget quantity
    // test prefers tool_kind. A record that holds both with different texts can therefore answer
    // the two tests differently.
    const QString area_kind = lower_trimmed(first_present_text(raw, {"area_kind", "tool_kind", "area_role"}));
    const QString tool_kind = lower_trimmed(first_present_text(raw, {"tool_kind", "area_kind"}));
    const QString type_color = item_visuals::item_type_color_hex(type);

    if (lowered == QLatin1String("area") && is_one_of(area_kind, {"room", "rooms"}))
        return {QStringLiteral("Rooms"), QStringLiteral("ROOM ITEMS"), QStringLiteral("#25b6ff")};
    if (lowered == QLatin1String("wall")) {
        QString mode = lower_trimmed(member_text(raw, "wall_draw_mode"));
        if (mode.isEmpty())
            mode = QStringLiteral("normal");
        if (mode == QLatin1String("finish_layer"))
            return {QStringLiteral("FinishLayer"), QStringLiteral("FINISH LAYER ITEMS"),
                    QStringLiteral("#ff9f1a")};
    }
    if (lowered == QLatin1String("count")) {
        // Openings are tested before budget quantities, so a count with both a door kind and
        // use_fixed_quantity is listed as an opening. Any non-empty opening_default_mode is
        // enough, even without a kind.
        const QString kind = first_present_text(raw, {"opening_default_kind", "kind"}).toLower();
        if (is_one_of(kind, {"door", "window"}) || !member_text(raw, "opening_default_mode").isEmpty())
            return {QStringLiteral("Opening"), QStringLiteral("OPENING ITEMS"), QStringLiteral("#e05a88")};
        // The flag is read leniently, so a stored "yes" or 1 counts as set; a null flag falls back
        // to false.
        const Json* fixed = member(raw, "use_fixed_quantity");
        if (is_one_of(tool_kind, {"fixed_quantity", "budget_quantity"}) ||
            (fixed != nullptr && import_bool(*fixed, false)))
            return {QStringLiteral("BudgetQuantity"), QStringLiteral("BUDGET QUANTITY ITEMS"),
                    QStringLiteral("#2bb673")};
    }
    for (const CategoryRow& row : kPlainCategories) {
        if (lowered == QLatin1String(row.type))
            return {QString::fromLatin1(row.key), QString::fromLatin1(row.heading), type_color};
    }
    // An unknown type becomes its own category: "Beam" gives the key "Beam" and the heading "BEAM
    // ITEMS". Such keys are not in import_category_order().
    const QString key = type.isEmpty() ? QStringLiteral("Other") : type;
    return {key, key.toUpper() + QStringLiteral(" ITEMS"), type_color};
}

// A key's index here is its sort rank in build_import_item_groups, so reordering the list reorders
// the groups shown.
const QStringList& import_category_order()
{
    static const QStringList order = {"Linear",  "Area", "Rooms",  "Facade",         "Wall",  "FinishLayer",
                                      "Opening", "Roof", "Volume", "BudgetQuantity", "Count", "Cutout"};
    return order;
}

QString import_item_display_label(const Json& raw)
{
    QString name = import_item_name(raw);
    if (name.isEmpty())
        name = QStringLiteral("<unnamed>");
    QString label = name + QStringLiteral(" (") + import_item_type(raw) + QLatin1Char(')');
    const QString unit = member_text(raw, "unit");
    if (!unit.isEmpty())
        label += QStringLiteral(" - ") + unit;
    const Json* subs = member(raw, "subcomponents");
    if (subs != nullptr && subs->is_array() && !subs->empty())
        label += QStringLiteral(" - %1 sub").arg(subs->size());
    return label;
}

// The entries point into candidates instead of copying the records. The vector must outlive the
// result and must not grow or be reordered meanwhile, or record dangles and index no longer fits.
std::vector<ImportGroupEntry> build_import_item_groups(const std::vector<Json>& candidates)
{
    struct Keyed
    {
        ImportGroupEntry entry;
        int position = 0;
        QString folded_name;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(candidates.size());
    const QStringList& order = import_category_order();
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        Keyed k;
        k.entry.index = static_cast<int>(i);
        k.entry.record = &candidates[i];
        k.entry.category = import_item_category(candidates[i]);
        const qsizetype at = order.indexOf(k.entry.category.key);
        // 999 lies behind the 12 listed categories. All unlisted types share this rank and are
        // then sorted by name among themselves, not by type.
        k.position = at < 0 ? 999 : static_cast<int>(at);
        k.folded_name = import_item_name(candidates[i]).toCaseFolded();
        keyed.push_back(std::move(k));
    }
    // The final comparison by index makes the order total, so equal names keep file order although
    // std::sort is not stable.
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.position != b.position)
            return a.position < b.position;
        if (const int c = a.folded_name.compare(b.folded_name); c != 0)
            return c < 0;
        return a.entry.index < b.entry.index;
    });
    std::vector<ImportGroupEntry> out;
    out.reserve(keyed.size());
    for (Keyed& k : keyed)
        out.push_back(std::move(k.entry));
    return out;
}

double import_float(const Json& value, double fallback)
{
    if (is_blank_value(value))
        return fallback;
    return number_of(value).value_or(fallback);
}

int import_int(const Json& value, int fallback)
{
    if (is_blank_value(value))
        return fallback;
    return whole_of(value).value_or(fallback);
}

// Unlike the numeric readings, text that is not blank never reaches the fallback: "no", "maybe"
// and a string of spaces are all false even when the fallback is true. The fallback serves null,
// "" and NaN.
bool import_bool(const Json& value, bool fallback)
{
    if (value.is_boolean())
        return value.get<bool>();
    if (is_blank_value(value))
        return fallback;
    if (value.is_string()) {
        const QString text = lower_trimmed(from_utf8(value.get_ref<const std::string&>()));
        return is_one_of(text, {"1", "y", "on", "yes", "true"});
    }
    if (value.is_number()) {
        const double number = value.get<double>();
        return std::isnan(number) ? fallback : number != 0.0;
    }
    // Lists and maps: their truth value.
    return !value.empty();
}

// Takes "#rrggbb" text or a list of at least three numbers; characters or entries beyond those are
// ignored. One unreadable channel rejects the whole colour, so a result never mixes stored and
// default channels.
Rgb import_color(const Json& value, Rgb fallback)
{
    if (value.is_string()) {
        const QString text = from_utf8(value.get_ref<const std::string&>());
        if (!text.startsWith(QLatin1Char('#')) || text.size() < 7)
            return fallback;
        int channels[3] = {};
        for (int c = 0; c < 3; ++c) {
            bool ok = false;
            // The pairs start at positions 1, 3 and 5: "#25b6ff" is read as "25", "b6" and "ff",
            // giving 37, 182 and 255.
            const QString pair = text.mid(1 + 2 * c, 2);
            // toInt would take a sign or a blank.
            for (QChar ch : pair) {
                if (!ch.isDigit() && !QStringLiteral("abcdefABCDEF").contains(ch))
                    return fallback;
            }
            channels[c] = pair.toInt(&ok, 16);
            if (!ok)
                return fallback;
        }
        return Rgb{channels[0], channels[1], channels[2]};
    }
    if (value.is_array() && value.size() >= 3) {
        int channels[3] = {};
        for (int c = 0; c < 3; ++c) {
            // whole_of is used instead of import_int because it reports failure rather than
            // putting a default into one channel. A list of 300, -5 and 12.9 becomes 255, 0 and
            // 12.
            const auto whole = whole_of(value[static_cast<std::size_t>(c)]);
            if (!whole || is_blank_value(value[static_cast<std::size_t>(c)]))
                return fallback;
            // A channel beyond 0..255 would give an invalid colour to every painter.
            channels[c] = clamp_channel(*whole);
        }
        return Rgb{channels[0], channels[1], channels[2]};
    }
    return fallback;
}

QString import_duplicate_name(const QString& name, const QSet<QString>& existing_names)
{
    // A fresh KnownNames per call, so the search starts at the plain suffix and then at 2 each
    // time; import_selected_items keeps one instance for its whole run instead.
    KnownNames known;
    known.names = existing_names;
    return known.unique(name);
}

QString import_area_kind(const Json& raw, const QString& item_name, const QString& item_type,
                         const QString& current)
{
    if (item_type.trimmed().toLower() != QLatin1String("area"))
        return current;
    QString text = current;
    // The first key present decides, even when its text is empty; the later keys are then not
    // read. An empty text leads on to the name rules below.
    for (const char* key : {"area_kind", "area_role", "tool_kind"}) {
        if (member(raw, key) != nullptr) {
            text = member_text(raw, key);
            break;
        }
    }
    text = lower_trimmed(text);
    if (is_one_of(text, {"room", "rooms"}))
        return QStringLiteral("room");
    if (is_one_of(text, {"gross", "gross_area", "gross area"}))
        return QStringLiteral("gross");
    if (is_one_of(text, {"footprint", "wall_footprint", "wall footprint"}))
        return QStringLiteral("wall_footprint");
    // A kind that is set but not recognised above blocks the name rules, so an item called "Room
    // 1" with some other stored kind keeps current.
    if (!text.isEmpty() && text != QLatin1String("normal"))
        return current;
    const QString name = lower_trimmed(item_name);
    // The prefixes end in a space so that only whole words match: "Room 12" is a room, "Roomy
    // store" is not. They also let a name still match once a suffix was added, as in "Room (import
    // duplicate)".
    if (is_one_of(name, {"room", "ruum", "rooms", "ruumid"}) ||
        starts_with_one_of(name, {"rooms ", "room ", "ruumid ", "ruum "}))
        return QStringLiteral("room");
    if (is_one_of(name, {"bruto", "gross", "brutoala", "gross area"}) ||
        starts_with_one_of(name, {"gross area ", "gross ", "brutoala ", "bruto "}))
        return QStringLiteral("gross");
    if (is_one_of(name, {"wall footprint", "seina footprint", "wall footprints", "seina footprintid"}) ||
        name.contains(QLatin1String("wall footprint")))
        return QStringLiteral("wall_footprint");
    return current;
}

// The order of steps matters: copy the known fields, set name and type, bring over older keys,
// then coerce what is there. Keys that the record lacks are mostly left absent for item_from_json
// to deal with; name, typ, unit and color are always written.
Item normalize_import_item(const Json& raw, const QString& item_name, const QString& item_type)
{
    if (!raw.is_object())
        throw RecordError("Item", {}, "stored value is not a map");
    Json out = Json::object();
    for (auto it = raw.begin(); it != raw.end(); ++it) {
        if (is_field_name<Item>(it.key()))
            out[it.key()] = it.value();
    }
    out["name"] = to_utf8(item_name);
    out["typ"] = to_utf8(item_type);
    out["unit"] = to_utf8(member_text(raw, "unit"));
    // Both lookups go to raw, and a newer key that is present wins even when it holds null. This
    // has to run before the conversions below, so that a null "price" arrives as unit_price and
    // then becomes 0.0.
    for (const auto& [older, newer] : {std::pair{"price", "unit_price"}, std::pair{"pitch", "pitch_deg"},
                                       std::pair{"wall_type", "wall_kind"}}) {
        const Json* value = member(raw, older);
        if (value != nullptr && member(raw, newer) == nullptr)
            out[newer] = *value;
    }
    const QString area_kind = import_area_kind(raw, item_name, item_type, member_text(raw, "area_kind"));
    // An empty result is not written, so an absent area_kind stays absent, while a stored blank
    // one is turned into "normal" further down.
    if (!area_kind.isEmpty())
        out["area_kind"] = to_utf8(area_kind);
    const Json* color = member(raw, "color");
    const Rgb rgb = color != nullptr ? import_color(*color) : DEFAULT_ITEM_COLOR;
    // Written in every case, as three integers from 0 to 255 when read from the record, so a
    // missing or malformed colour never reaches item_from_json.
    out["color"] = Json::array({rgb.r, rgb.g, rgb.b});

    // Converted in place and only where present. Null, "" and text that is no number become 0.0.
    for (const char* key :
         {"depth", "height", "pitch_deg", "thickness", "line_width", "unit_price", "fixed_quantity",
          "count_marker_size", "footprint_thickness", "finish_custom_height", "finish_custom_offset",
          "opening_default_width", "opening_default_height"}) {
        if (auto it = out.find(key); it != out.end())
            *it = import_float(*it, 0.0);
    }
    for (const char* key : {"opacity", "label_size", "opening_spec_qty"}) {
        if (auto it = out.find(key); it != out.end())
            *it = import_int(*it, 0);
    }
    // The sill flag is the one whose blank value means true; a null there must not switch the sill
    // off.
    for (const auto& [key, fallback] :
         {std::pair{"wall_use_net", false}, std::pair{"use_fixed_quantity", false},
          std::pair{"wall_include_paled", false}, std::pair{"opening_default_include_sill", true}}) {
        if (auto it = out.find(key); it != out.end())
            *it = import_bool(*it, fallback);
    }
    // Anything but a list is replaced by an empty one. The entries of a real list pass on
    // unchanged.
    if (auto it = out.find("subcomponents"); it != out.end() && !it->is_array())
        *it = Json::array();
    // Fills in for null and "" only; other values, unknown words included, go to item_from_json as
    // stored. It runs after area_kind was decided, so a kind found by name is not overwritten.
    for (const auto& [key, fallback] :
         {std::pair{"wall_kind", "auto"}, std::pair{"wall_draw_mode", "normal"},
          std::pair{"finish_area_basis", "gross"}, std::pair{"finish_height_mode", "source"},
          std::pair{"finish_offset_mode", "source_half_footprint"}, std::pair{"facade_area_mode", "net_both"},
          std::pair{"area_kind", "normal"}}) {
        if (auto it = out.find(key); it != out.end() && is_blank_value(*it))
            *it = fallback;
    }
    return item_from_json(out);
}

// Expects an item already normalised from the same raw record. Fields that hold a value are kept;
// only empty texts and sizes not above 0 are filled.
bool backfill_opening_defaults_for_imported_item(Item& item, const Json& raw)
{
    if (item.typ != QLatin1String("Count"))
        return false;
    // The first non-empty of class, secondary and primary is used and the others are not
    // consulted, even if that first code is no opening code.
    QString code = item.evs_class;
    if (code.isEmpty())
        code = item.evs_secondary;
    if (code.isEmpty())
        code = item.evs_primary;
    code = code.trimmed();
    const bool window_code = code.startsWith(QLatin1String("42"));
    const bool door_code = code.startsWith(QLatin1String("43")) || code.startsWith(QLatin1String("52"));

    // The opening data the record carries, in its current or its older keys.
    const QString stored_kind = first_present_text(raw, {"opening_default_kind", "kind"}).trimmed().toLower();
    const bool kind_given = is_one_of(stored_kind, {"door", "window"});
    auto size_of = [&raw](const char* newer, const char* older) {
        // The older key is read only when the newer one is absent. A newer key holding null or 0
        // gives 0.0 and hides the older value.
        const Json* value = member(raw, newer);
        if (value == nullptr)
            value = member(raw, older);
        return value == nullptr ? 0.0 : import_float(*value, 0.0);
    };
    const double width = size_of("opening_default_width", "width");
    const double height = size_of("opening_default_height", "height");
    const bool has_data = kind_given || width > 0.0 || height > 0.0;
    if (!has_data && !window_code && !door_code)
        return false;

    // Copied after the early returns, so that records which are no openings cost no copy; the
    // comparison at the end needs the untouched state.
    const Item before = item;
    if (item.opening_default_kind.isEmpty()) {
        // The stored kind outranks the code: a record of kind "window" with a code starting "43"
        // stays a window.
        if (kind_given) {
            item.opening_default_kind = stored_kind;
        } else if (door_code) {
            item.opening_default_kind = QStringLiteral("door");
        } else if (window_code) {
            item.opening_default_kind = QStringLiteral("window");
        } else {
            // The record is an opening by its sizes; only then does the name tell a door from a window.
            const QString name = item.name.toLower();
            const bool door_name =
                name.contains(QLatin1String("uks")) || name.contains(QLatin1String("door"));
            item.opening_default_kind = door_name ? QStringLiteral("door") : QStringLiteral("window");
        }
    }
    if (item.opening_default_mode.isEmpty())
        item.opening_default_mode = QStringLiteral("m2");
    // Written as a negated comparison so that NaN counts as unset too. This is where a size from
    // the older "width" key gets into the item.
    if (!(item.opening_default_width > 0.0))
        item.opening_default_width = width;
    if (!(item.opening_default_height > 0.0))
        item.opening_default_height = height;
    if (item.opening_default_evs_class.isEmpty() && !code.isEmpty())
        item.opening_default_evs_class = code;
    return !(item == before);
}

ImportResult import_selected_items(const std::vector<Json>& raw_items,
                                   const std::vector<Item>& existing_items)
{
    ImportResult result;
    KnownNames known;
    known.names.reserve(static_cast<qsizetype>(existing_items.size() + raw_items.size()));
    known.name_types.reserve(static_cast<qsizetype>(existing_items.size() + raw_items.size()));
    for (const Item& item : existing_items)
        known.add(item.name, item.typ);
    result.items.reserve(raw_items.size());
    for (const Json& raw : raw_items) {
        // The list is tested again here, so it may hold records that never went through
        // build_import_item_candidates.
        const CandidateStatus status = import_item_candidate_status(raw);
        if (status == CandidateStatus::Opening) {
            ++result.skipped;
            continue;
        }
        if (status == CandidateStatus::Invalid)
            continue;
        QString name = import_item_name(raw);
        const QString type = import_item_type(raw);
        // A clash needs the same name and the same type: an Area "Hall" may join a Wall "Hall"
        // under its own name.
        if (known.name_types.contains(KnownNames::name_type_key(name, type)))
            name = known.unique(name);
        try {
            Item item = normalize_import_item(raw, name, type);
            backfill_opening_defaults_for_imported_item(item, raw);
            // The name is claimed only after both steps succeeded, so a record that throws does
            // not use one up. Claiming it also makes the next record of the same name and type in
            // this import get a suffix.
            known.add(item.name, item.typ);
            result.items.push_back(std::move(item));
        } catch (const std::exception&) {
            ++result.skipped;
        }
    }
    return result;
}

} // namespace kelvoran::item_import
