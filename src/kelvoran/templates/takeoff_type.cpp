// The window-free rules of the takeoff type builder.

#include "kelvoran/templates/takeoff_type.h"

#include "kelvoran/openings/opening_geometry.h"
#include "kelvoran/openings/opening_links.h"
#include "kelvoran/project/project_state.h"
#include "kelvoran/templates/construction_book.h"
#include "kelvoran/templates/construction_rows.h"
#include "kelvoran/templates/construction_vocabulary.h"
#include "kelvoran/templates/sublayer_payload.h"
#include "kelvoran/templates/template_items.h"

#include <QRegularExpression>

namespace kelvoran {

namespace {

// Turns standard codes, typed codes and item records into the values the takeoff type builder
// stores, and carries an item's changes on to dependent data. The two code functions only read the
// code tables and return a string. The measurement sync edits the project state in place, taking
// its opening kind from follow_up_opening_kind. The library upsert first asks
// takeoff_type_upsert_target for a row, then merges the record into that row or appends a new one,
// and reports whether the list changed. Both write paths compare before assigning, so applying the
// same data again leaves existing records untouched.
QString without_blanks(const QString& text)
{
    QString out;
    for (QChar c : text) {
        if (!c.isSpace())
            out += c;
    }
    return out;
}

// The first of the three keys with non-blank text wins, so a row counts as code-less only when all
// three are blank.
QString row_code(const Json& row)
{
    for (const char* key : {"standard_code", "evs_class", "evs_code"}) {
        const QString value = _text(member(row, key)).trimmed();
        if (!value.isEmpty())
            return value;
    }
    return {};
}

} // namespace

QString _item_class_code_for_standard_code(const CodeSystemState& codes, const QString& classification,
                                           const QString& code)
{
    const QString trimmed = code.trimmed();
    if (trimmed.isEmpty())
        return {};
    // A failed chain lookup is treated like an empty chain, so the code still gets a class from
    // the text rules below.
    QStringList chain;
    try {
        chain = construction_code_chain(codes, trimmed);
    } catch (...) {
        chain.clear();
    }
    if (chain.size() >= 3)
        return chain[chain.size() - 2];
    if (chain.size() == 2)
        return chain.last();
    // Reached only with a chain of one level or none. Separators are ignored when counting digits:
    // "21.34" gives "2134" and so "213", while "21.3" has just three digits and is returned as
    // typed.
    if (classification.trimmed().compare(QLatin1String("EVS"), Qt::CaseInsensitive) == 0) {
        QString digits;
        for (QChar c : trimmed) {
            if (c.isDigit())
                digits += c;
        }
        if (digits.size() > 3)
            return digits.left(3);
    }
    return trimmed;
}

// Tries go from the most literal to the loosest, so an exact key is never passed over for a looser
// match. The result need not be a key of lookup: with no match the blank-free text comes back, and
// callers that need a listed code must check for it.
QString _resolve_typed_standard_code(const CodeMap& lookup, const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {};
    if (lookup.contains(trimmed))
        return trimmed;
    const QString compact = without_blanks(trimmed);
    if (lookup.contains(compact))
        return compact;
    for (const auto& [key, node] : lookup) {
        if (key.trimmed().compare(trimmed, Qt::CaseInsensitive) == 0)
            return key.trimmed();
    }
    QString digits;
    for (QChar c : trimmed) {
        if (c.isDigit())
            digits += c;
    }
    if (!digits.isEmpty() && lookup.contains(digits))
        return digits;
    return compact;
}

// A stored default kind is returned for any tool, lower-cased; only the guess from the name is
// limited to Count items. The caller therefore tests the tool again before using the result.
QString follow_up_opening_kind(const Item& item)
{
    QString kind = item.opening_default_kind.trimmed().toLower();
    if (!kind.isEmpty() || item.typ.trimmed() != QLatin1String("Count"))
        return kind;
    return guess_opening_kind(item.name);
}

int _sync_project_item_measurements_after_tool_change(ProjectState& state, int item_index)
{
    if (item_index < 0 || static_cast<std::size_t>(item_index) >= state.items.size())
        return 0;
    const Item item = state.items[static_cast<std::size_t>(item_index)];
    const QString tool = item.typ.trimmed();
    const bool count_unit = is_count_unit(item.unit);
    const QString default_kind = follow_up_opening_kind(item);
    int changed_measurements = 0;
    for (std::size_t i = 0; i < state.measurements.size(); ++i) {
        Measurement& m = state.measurements[i];
        if (m.item_idx != item_index)
            continue;
        bool changed = false;
        // Every write goes through this helper, which compares first and raises the flag only on a
        // real difference. A direct assignment would escape the returned count.
        const auto set = [&changed](auto& field, const auto& value) {
            if (!(field == value)) {
                field = value;
                changed = true;
            }
        };
        if (!tool.isEmpty())
            set(m.typ, tool);
        if (tool == QLatin1String("Count") && !default_kind.isEmpty())
            set(m.opening_kind, default_kind);
        // Tests the kind after the line above may have filled it, so a marker that just received
        // the default is handled as an opening in the same pass. A marker with a kind of its own
        // also enters when the item offers none; a plain count marker is left alone here.
        if (tool == QLatin1String("Count") && !m.opening_kind.trimmed().isEmpty()) {
            if (count_unit) {
                set(m.opening_mode, QStringLiteral("count"));
                set(m.value, 1.0);
            } else {
                set(m.opening_mode, QStringLiteral("m2"));
                // The measurement's own positive size wins, and each side falls back separately:
                // width 0 with default 0.9 and own height 2.1 gives 0.9 by 2.1. If either side is
                // still not positive, size, shape and value stay as they were and only the mode
                // changes.
                const double width = m.opening_width > 0.0 ? m.opening_width : item.opening_default_width;
                const double height = m.opening_height > 0.0 ? m.opening_height : item.opening_default_height;
                if (width > 0.0 && height > 0.0) {
                    set(m.opening_width, width);
                    set(m.opening_height, height);
                    if (m.opening_shape.trimmed().isEmpty())
                        set(m.opening_shape, item.opening_default_shape.trimmed().isEmpty()
                                                 ? QStringLiteral("rectangle")
                                                 : item.opening_default_shape);
                    if (m.opening_straight_height <= 0.0)
                        set(m.opening_straight_height, item.opening_default_straight_height);
                    if (m.opening_arch_height <= 0.0)
                        set(m.opening_arch_height, item.opening_default_arch_height);
                    // The area is computed from the measurement itself, so size, shape and the
                    // other dimensions must all be in place before the value is set.
                    if (m.opening_diameter <= 0.0)
                        set(m.opening_diameter, item.opening_default_diameter);
                    set(m.value, opening_metrics_from_measurement(m).area);
                }
            }
            // An existing link is never replaced. The search starts from the first point, so a
            // measurement without points is skipped, and finding no wall leaves the field empty
            // without counting as a change.
            if (!m.opening_link_mid && !m.points.empty()) {
                try {
                    const std::optional<int> wall =
                        nearest_wall_for_opening(state, m.pdf_path, m.page_index, m.points.front());
                    set(state.measurements[i].opening_link_mid, wall);
                } catch (...) {
                    // No link is as good as a wrong one.
                }
            }
        }
        if (changed)
            ++changed_measurements;
    }
    return changed_measurements;
}

int takeoff_type_upsert_target(const std::vector<Json>& types, const TakeoffTypeRecord& record)
{
    const QString code = record.code.trimmed();
    const QString name = record.name.trimmed();
    if (code.isEmpty()) {
        // A code-less item keeps one template of its name and tool, not a new one at every apply.
        const QString tool = _tool_display_name(record.display_tool);
        for (std::size_t i = 0; i < types.size(); ++i) {
            const Json& row = types[i];
            if (!row_code(row).isEmpty())
                continue;
            if (_text(member(row, "name")).trimmed().compare(name, Qt::CaseInsensitive) != 0)
                continue;
            // A row with no type is compared as "Other", so it can still match a record whose tool
            // displays that way.
            const QString row_tool = _text(member(row, "type"));
            if (_tool_display_name(row_tool.isEmpty() ? QStringLiteral("Other") : row_tool, row) == tool)
                return static_cast<int>(i);
        }
        return -1;
    }
    // The first row of the code is remembered while the search goes on for a name match. With rows
    // 2 "Wall" and 5 "Slab" on one code, "slab" gives 5 and "Roof" gives 2, whose name the upsert
    // then overwrites.
    int first = -1;
    for (std::size_t i = 0; i < types.size(); ++i) {
        if (row_code(types[i]) != code)
            continue;
        if (first < 0)
            first = static_cast<int>(i);
        if (_text(member(types[i], "name")).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    }
    return first;
}

TakeoffTypeUpsert _upsert_general_takeoff_type(std::vector<Json>& types, const CodeSystemState& codes,
                                               const QString& standard, TakeoffTypeRecord record,
                                               const QString& default_unit)
{
    // The record is a by-value copy, so these adjustments stay local.
    record.display_tool = _tool_display_name(record.display_tool);
    if (record.unit.trimmed().isEmpty())
        record.unit = default_unit;
    record.code = record.code.trimmed();
    const int target = takeoff_type_upsert_target(types, record);
    const CodeMeta meta = _code_meta_for_code(codes, record.code);
    Json values = Json::object();
    values["category"] = to_json(meta.category);
    values["group"] = to_json(meta.group);
    values["family"] = to_json(meta.family);
    // The record carries no user group, so the target row's own is read back here; otherwise the
    // merge below would blank it on every update.
    values["user_group"] = to_json(
        target >= 0 ? _text(member(types[static_cast<std::size_t>(target)], "user_group")) : QString());
    values["standard"] = to_json(standard);
    values["category_code"] = to_json(record.code.isEmpty() ? QString() : meta.category_code);
    values["group_code"] = to_json(record.code.isEmpty() ? QString() : meta.group_code);
    values["family_code"] = to_json(record.code.isEmpty() ? QString() : meta.family_code);
    // All three keys get the same code, so row_code finds it whichever key it reads first.
    for (const char* key : {"standard_code", "evs_class", "evs_code"})
        values[key] = to_json(record.code);
    values["name"] =
        to_json(record.name.trimmed().isEmpty() ? QStringLiteral("New item") : record.name.trimmed());
    values["type"] = to_json(record.display_tool);
    values["unit"] = to_json(record.unit);
    values["description"] = "";
    values["subcomponents"] = json_array_of(record.subcomponents);
    _enrich_payload_for_display_tool(values, record.display_tool, record.unit);
    TakeoffTypeUpsert result;
    if (target >= 0) {
        Json& row = types[static_cast<std::size_t>(target)];
        // Merging into a copy keeps keys of the row that values does not name, and leaves the old
        // row intact for the comparison that decides changed.
        Json written = row;
        for (auto it = values.begin(); it != values.end(); ++it)
            written[it.key()] = it.value();
        // The record has a name, so the row is never dropped.
        Json normal = normalize_construction_type(written).value_or(std::move(written));
        result.row = target;
        result.changed = normal != row;
        if (result.changed)
            row = std::move(normal);
    } else {
        // Appending may reallocate the vector, so references a caller holds into types are invalid
        // afterwards; the returned row index is the way to reach the new entry.
        types.push_back(normalize_construction_type(values).value_or(std::move(values)));
        result.row = static_cast<int>(types.size()) - 1;
        result.changed = true;
    }
    return result;
}

} // namespace kelvoran
