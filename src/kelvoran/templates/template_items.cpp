/*
 * Converts both ways between an Item and a template's JSON record. project_item_from_fields makes
 * a fresh Item with the flags of its display tool and guesses from its name and unit;
 * apply_template_item_settings then overwrites parts of that Item with the record's own settings,
 * so it has to run second. _project_item_template_payload goes the other way and writes an Item
 * out as a record. The record readers turn loosely typed JSON into text, numbers and flags, and
 * the two or_default overloads replace blank values.
 */
#include "kelvoran/templates/template_items.h"

#include "kelvoran/items/item_visuals.h"
#include "kelvoran/project/item_record.h"
#include "kelvoran/templates/construction_vocabulary.h"

#include <QSet>

namespace kelvoran {

namespace {

// Null gives empty text, which the callers take as the sign to try their next fallback.
QString record_text(const Json& record, const char* key)
{
    const Json& value = member(record, key);
    return value.is_null() ? QString() : json_to_qstring(value).trimmed();
}

double record_number(const Json& record, const char* key, double fallback)
{
    const Json& value = member(record, key);
    if (value.is_number())
        return value.get<double>();
    if (value.is_string()) {
        bool ok = false;
        const double parsed = json_to_qstring(value).trimmed().toDouble(&ok);
        if (ok)
            return parsed;
    }
    return fallback;
}

bool record_flag(const Json& record, const char* key, bool fallback)
{
    const Json& value = member(record, key);
    // Null alone takes the fallback, so a stored false stays false even where the fallback is
    // true, as with opening_default_include_sill.
    return value.is_null() ? fallback : truthy(value);
}

Json or_default(double value, double fallback)
{
    // Zero counts as not set: a line width of 0 is written as 0.5, while 0.8 stays 0.8.
    return value != 0.0 ? value : fallback;
}

QString or_default(const QString& value, const char* fallback)
{
    // Trimming serves the test only: blank text gives the fallback, and other text comes back with
    // its outer spaces kept.
    return value.trimmed().isEmpty() ? QString::fromUtf8(fallback) : value;
}

} // namespace

QString guess_opening_kind(const QString& name)
{
    const QString lower = name.toLower();
    // Doors are tested first, so a name that holds both words, such as "Door with window", counts
    // as a door.
    if (lower.contains(QLatin1String("uks")) || lower.contains(QLatin1String("door")))
        return QStringLiteral("door");
    // These match anywhere in the lower-cased name: "VA-01" is searched as "va-01" and gives
    // "window".
    for (const char* word : {"aken", "akna", "window", "va-", "av-"}) {
        if (lower.contains(QLatin1String(word)))
            return QStringLiteral("window");
    }
    return {};
}

bool is_count_unit(const QString& unit)
{
    static const QSet<QString> units{"ea", "pc", "tk", "cnt", "pcs", "each", "unit", "count"};
    // An empty unit is not in the set, so an item without a unit does not count as one counted in
    // pieces.
    return units.contains(unit.trimmed().toLower());
}

Item project_item_from_fields(const std::vector<Item>& existing, const ProjectItemFields& fields)
{
    Item item;
    const QString display = fields.tool;
    item.name = fields.name.trimmed().isEmpty() ? QStringLiteral("New item") : fields.name.trimmed();
    item.typ = _measurement_tool_for_display(display);
    // The type has to be settled before the colour is chosen, because next_item_color is asked for
    // a colour for that type.
    if (item.typ.isEmpty())
        item.typ = QStringLiteral("Wall");
    item.unit = fields.unit.trimmed();
    item.color = item_visuals::next_item_color(existing, item.typ);
    item.subcomponents = fields.subcomponents;

    // These flags follow the display tool and not item.typ, and the names have to match exactly,
    // including case. Other tools keep the Item's own defaults.
    if (display == QLatin1String("Room")) {
        item.area_kind = QStringLiteral("room");
        item.tool_kind = QStringLiteral("room");
    } else if (display == QLatin1String("Finish Layer")) {
        item.wall_draw_mode = QStringLiteral("finish_layer");
    } else if (display == QLatin1String("Opening")) {
        item.opening_default_kind = QStringLiteral("window");
        item.opening_default_mode = QStringLiteral("count");
        item.opening_default_include_sill = true;
    } else if (display == QLatin1String("Budget Quantity")) {
        item.tool_kind = QStringLiteral("budget_quantity");
        item.use_fixed_quantity = true;
        // The unit and the fixed unit end up equal: with no unit given both become "tk", with "m3"
        // both are "m3".
        item.fixed_unit = item.unit.isEmpty() ? QStringLiteral("tk") : item.unit;
        if (item.unit.isEmpty())
            item.unit = item.fixed_unit;
    }
    // Runs after the tool flags so that it can refine them: for an Opening whose type is Count,
    // the name "Front door" turns the default kind "window" into "door". A name that gives no
    // guess, or a unit that is no count unit, leaves the earlier value.
    if (item.typ == QLatin1String("Count") && display != QLatin1String("Budget Quantity")) {
        const QString kind = guess_opening_kind(item.name);
        if (!kind.isEmpty())
            item.opening_default_kind = kind;
        if (is_count_unit(item.unit))
            item.opening_default_mode = QStringLiteral("count");
    }
    // The code policy receives the item with its type, unit and flags already filled in.
    _apply_project_item_code_policy(item, fields.code, fields.code_chain);
    return item;
}

void apply_template_item_settings(Item& item, const QString& display_tool, const Json& record)
{
    if (display_tool == QLatin1String("Opening")) {
        // Every opening field is replaced, not merged: a record with a blank kind sets "window"
        // even over a "door" guessed from the name, and a size that is no number becomes 0.
        item.opening_default_kind = or_default(record_text(record, "opening_default_kind"), "window");
        item.opening_default_mode = or_default(record_text(record, "opening_default_mode"), "count");
        item.opening_default_include_sill = record_flag(record, "opening_default_include_sill", true);
        item.opening_default_width = record_number(record, "opening_default_width", 0.0);
        item.opening_default_height = record_number(record, "opening_default_height", 0.0);
        item.opening_default_straight_height = record_number(record, "opening_default_straight_height", 0.0);
        item.opening_default_arch_height = record_number(record, "opening_default_arch_height", 0.0);
        item.opening_default_diameter = record_number(record, "opening_default_diameter", 0.0);
        item.opening_default_shape = or_default(record_text(record, "opening_default_shape"), "rectangle");
    } else if (display_tool == QLatin1String("Budget Quantity")) {
        item.tool_kind = QStringLiteral("budget_quantity");
        item.use_fixed_quantity = true;
        item.fixed_quantity = record_number(record, "fixed_quantity", 0.0);
        // Takes the first non-empty of the record's fixed_unit, the record's unit and the item's
        // present unit. A blank fixed_unit beside the unit "m3" gives "m3".
        QString fixed = record_text(record, "fixed_unit");
        if (fixed.isEmpty())
            fixed = record_text(record, "unit");
        if (fixed.isEmpty())
            fixed = item.unit;
        item.fixed_unit = fixed;
        item.fixed_source = record_text(record, "fixed_source");
        // With all three blank the item's unit is left as it was.
        if (!fixed.isEmpty())
            item.unit = fixed;
    }
}

Json _project_item_template_payload(const Item& item, const std::vector<Json>* subcomponents,
                                    const CodeMeta& meta, const QString& standard, const QString& class_code,
                                    const QString& default_unit)
{
    const QString display = item_display_tool(item);
    const QString item_code = _project_item_display_code(item);
    // The item's own code stands in when meta has none. With an empty meta, an empty class_code
    // and the item code "412", the keys standard_code, evs_code and evs_class all become "412".
    const QString standard_code = meta.standard_code.isEmpty() ? item_code : meta.standard_code;
    Json row = Json::object();
    row["category"] = to_json(or_default(meta.category, "General"));
    row["group"] = to_json(or_default(meta.group, "General"));
    row["family"] = to_json(or_default(meta.family, "General"));
    row["user_group"] = "";
    row["standard"] = to_json(standard);
    row["category_code"] = to_json(meta.category_code);
    row["group_code"] = to_json(meta.group_code);
    row["family_code"] = to_json(meta.family_code);
    row["standard_code"] = to_json(standard_code);
    row["evs_class"] = to_json(class_code.isEmpty() ? standard_code : class_code);
    row["evs_code"] = to_json(standard_code);
    row["name"] = to_json(or_default(item.name, "Construction"));
    row["type"] = to_json(display);
    row["unit"] = to_json(item.unit.trimmed().isEmpty() ? default_unit : item.unit);
    row["description"] = "";
    row["height"] = item.height;
    row["floor_height_offset"] = item.floor_height_offset;
    row["thickness"] = item.thickness;
    row["depth"] = item.depth;
    row["height_source"] = to_json(or_default(item.height_source, "fixed"));
    row["footprint_thickness"] = item.footprint_thickness;
    row["pitch_deg"] = item.pitch_deg;
    // The same angle is stored under both pitch_deg and pitch, so a change to one has to be made
    // to the other.
    row["pitch"] = item.pitch_deg;
    row["line_width"] = or_default(item.line_width, 0.5);
    row["count_marker_size"] = or_default(item.count_marker_size, 7.0);
    row["count_marker_icon"] = to_json(or_default(item.count_marker_icon, "circle"));
    // As with or_default, 0 means not set and becomes 9.
    row["label_size"] = item.label_size != 0 ? item.label_size : 9;
    row["wall_kind"] = to_json(or_default(item.wall_kind, "auto"));
    row["wall_use_net"] = item.wall_use_net;
    row["wall_include_paled"] = item.wall_include_paled;
    row["facade_area_mode"] = to_json(or_default(item.facade_area_mode, "net_both"));
    row["opening_default_kind"] = to_json(item.opening_default_kind);
    row["opening_default_mode"] = to_json(item.opening_default_mode);
    row["opening_default_evs_class"] = to_json(item.opening_default_evs_class);
    row["opening_default_door_group"] = to_json(item.opening_default_door_group);
    row["opening_default_width"] = item.opening_default_width;
    row["opening_default_height"] = item.opening_default_height;
    row["opening_default_straight_height"] = item.opening_default_straight_height;
    row["opening_default_arch_height"] = item.opening_default_arch_height;
    row["opening_default_diameter"] = item.opening_default_diameter;
    row["opening_default_shape"] = to_json(or_default(item.opening_default_shape, "rectangle"));
    row["opening_default_include_sill"] = item.opening_default_include_sill;
    row["area_kind"] = to_json(item.area_kind);
    row["tool_kind"] = to_json(item.tool_kind);
    row["wall_draw_mode"] = to_json(or_default(item.wall_draw_mode, "normal"));
    row["use_fixed_quantity"] = item.use_fixed_quantity;
    row["fixed_quantity"] = item.fixed_quantity;
    row["fixed_unit"] = to_json(item.fixed_unit.isEmpty() ? item.unit : item.fixed_unit);
    row["fixed_source"] = to_json(item.fixed_source);
    // A null pointer means the item's own rows, while a pointer to an empty list writes a record
    // without rows.
    row["subcomponents"] = json_array_of(subcomponents != nullptr ? *subcomponents : item.subcomponents);
    // Comes last because it works on the row with its common fields already in place.
    _enrich_payload_for_display_tool(row, display, item.unit);
    return row;
}

} // namespace kelvoran
