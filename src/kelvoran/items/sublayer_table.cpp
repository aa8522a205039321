/*
 * Turns sub-component rows into what the layer table and its edit dialog show, and writes edits,
 * moves and budget groups back into the rows. Cells are derived from the row on each call, with
 * older or nested keys as fallbacks, and nothing is cached apart from the constant lists. Group
 * data lives both on the row and in its parameters, so the functions that join, normalise or
 * separate groups update the two together. Editing runs from edit_fields_for through the dialog's
 * fields to apply_edit_fields, with sync_group_net_area spreading the net-area choice to the rest
 * of the group. Moving yields an order of old positions, the form reorder_subcomponents takes.
 */
#include "kelvoran/items/sublayer_table.h"

#include "kelvoran/codes/units.h"
#include "kelvoran/project/item_record.h"
#include "kelvoran/quantities/sub_component.h"
#include "kelvoran/templates/construction_book.h"
#include "kelvoran/templates/construction_rows.h"
#include "kelvoran/templates/sublayer_payload.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace kelvoran::sublayer_table {

namespace {

// An absent key and a null value both read as empty text, so callers can chain fallbacks with a
// plain isEmpty test.
QString text_of(const Json& row, const char* key)
{
    const Json* value = find_member(row, key);
    return value == nullptr || value->is_null() ? QString() : json_to_qstring(*value);
}

// Missing or malformed parameters are replaced by an empty map stored in the row itself, so writes
// through the returned reference land in the row. The reference should be used before further keys
// are added to that row.
Json& parameters_ref(Json& row)
{
    Json& params = row["parameters"];
    if (!params.is_object())
        params = Json::object();
    return params;
}

QStringList parts_of(const Json& row)
{
    const Json* parts = find_member(row, "bundle_parts");
    // The parameters are consulted only when the row has no list of its own; an empty list on the
    // row still wins.
    if (parts == nullptr || !parts->is_array()) {
        const Json& params = member(row, "parameters");
        parts = params.is_object() ? find_member(params, "bundle_parts") : nullptr;
    }
    QStringList names;
    if (parts == nullptr || !parts->is_array())
        return names;
    for (const Json& part : *parts)
        names << json_to_qstring(part);
    return names;
}

double clamped(double value, double low, double high)
{
    // std::clamp would hand a NaN straight back, because its comparisons are all false, so
    // anything not finite becomes the lower bound first.
    if (!std::isfinite(value))
        return low;
    return std::clamp(value, low, high);
}

// A parameter as a number; 0 when absent or not a finite number.
double parameter_number(const Json& row, const char* key)
{
    const Json& params = member(row, "parameters");
    if (!params.is_object())
        return 0.0;
    return engine_real(member(params, key)).value_or(0.0);
}

// Both copies have to go: a name left in the parameters would still be picked up by meta_for_row.
// The contains test keeps the lookup from adding an empty parameters entry to a row without one.
void drop_group_keys(Json& row)
{
    for (const char* key : {"bundle_flag", "bundle_name", "bundle_parts"})
        row.erase(key);
    if (Json* params = row.contains("parameters") ? &row["parameters"] : nullptr;
        params && params->is_object()) {
        params->erase("bundle_name");
        params->erase("bundle_parts");
    }
}

} // namespace

// ---- Cells ------------------------------------------------------------------------------------------

QString row_code(const Json& row)
{
    // The first key with text wins, so a category is shown only for a row with neither class nor
    // code.
    for (const char* key : {"evs_class", "evs_code", "category"}) {
        const QString text = text_of(row, key);
        if (!text.isEmpty())
            return text;
    }
    return {};
}

QString row_calc(const Json& row)
{
    QString method = text_of(row, "calculation_method");
    if (method.isEmpty())
        method = text_of(row, "calc_method");
    // A custom method shows its formula instead of the word, taken from the row first and then
    // from its parameters. Without a formula the cell still reads "custom".
    if (method.compare(QLatin1String("custom"), Qt::CaseInsensitive) == 0) {
        QString formula = text_of(row, "custom_formula").trimmed();
        if (formula.isEmpty()) {
            const Json& params = member(row, "parameters");
            if (params.is_object())
                formula = text_of(params, "formula").trimmed();
        }
        if (!formula.isEmpty())
            return formula;
    }
    return method;
}

// Unknown or missing modes fall back to "all", and blanks and case are ignored: " Masonry" gives
// "masonry".
QString footprint_mode_of(const Json& row)
{
    const QString mode = text_of(row, "footprint_mode").trimmed().toLower();
    if (mode == QLatin1String("none") || mode == QLatin1String("masonry"))
        return mode;
    return QStringLiteral("all");
}

// The footprint mode is passed on as stored, with only an empty one made "all";
// footprint_choice_index does the trimming and lower-casing later. The group name falls back to
// the parameters in the same way as its parts.
SublayerTableMeta meta_for_row(const Json& row, int item_idx, std::uint64_t item_uid, int comp_idx)
{
    SublayerTableMeta meta;
    meta.item_idx = item_idx;
    meta.item_uid = item_uid;
    meta.comp_idx = comp_idx;
    meta.code = row_code(row);
    meta.name = text_of(row, "name");
    meta.calc = row_calc(row);
    const QString mode = text_of(row, "footprint_mode");
    meta.footprint_mode = mode.isEmpty() ? QStringLiteral("all") : mode;
    meta.bundle_name = text_of(row, "bundle_name");
    if (meta.bundle_name.isEmpty()) {
        const Json& params = member(row, "parameters");
        if (params.is_object())
            meta.bundle_name = text_of(params, "bundle_name");
    }
    meta.bundle_parts = parts_of(row);
    return meta;
}

std::vector<SublayerTableMeta> meta_for_item(const Item& item, int item_idx)
{
    std::vector<SublayerTableMeta> records;
    // Cutouts contribute no table rows, whatever sub-components they hold.
    if (item.typ == QLatin1String("Cutout"))
        return records;
    records.reserve(item.subcomponents.size());
    // comp_idx is the position in the item's list, so records taken before a move or a deletion no
    // longer point at the same rows and have to be built again.
    for (std::size_t i = 0; i < item.subcomponents.size(); ++i)
        records.push_back(meta_for_row(item.subcomponents[i], item_idx, item.uid(), static_cast<int>(i)));
    return records;
}

QString code_cell_text(const QString& code)
{
    return code.isEmpty() ? QStringLiteral("-") : code;
}

int code_tint_hue(const QString& code)
{
    // FNV-1a over the UTF-16 units: the same in every run, unlike a seeded hash.
    std::uint32_t hash = 2166136261u;
    for (const QChar ch : code) {
        hash ^= ch.unicode();
        hash *= 16777619u;
    }
    // Unsigned arithmetic wraps at 32 bits by definition, and the remainder gives a hue from 0 to
    // 359. An empty code hashes no characters and gets 2166136261 % 360 = 61.
    return static_cast<int>(hash % 360u);
}

const QStringList& table_headers()
{
    // The order here is the column order, so a new heading has to match the cells' positions.
    static const QStringList headers = {QStringLiteral("Code"), QStringLiteral("Layer"),
                                        QStringLiteral("Calculation"), QStringLiteral("Footprint"),
                                        QStringLiteral("Budget group")};
    return headers;
}

const std::vector<FootprintChoice>& footprint_choices()
{
    static const std::vector<FootprintChoice> choices = {
        {"Subtract none", "none"}, {"Subtract masonry", "masonry"}, {"Subtract all", "all"}};
    return choices;
}

int footprint_choice_index(const QString& mode)
{
    const QString lowered = mode.trimmed().toLower();
    const auto& choices = footprint_choices();
    for (std::size_t i = 0; i < choices.size(); ++i) {
        if (lowered == QLatin1String(choices[i].mode))
            return static_cast<int>(i);
    }
    // Index 2 is "Subtract all", the same default footprint_mode_of uses. Reordering the choices
    // means changing this number too.
    return 2;
}

// ---- Rows ---------------------------------------------------------------------------------------------

Json new_table_row(const QString& item_type, const QString& default_unit)
{
    const bool count = item_type == QLatin1String("Count");
    Json row = Json::object();
    row["name"] = "";
    row["unit"] = to_json(default_unit);
    // Items of type Count start with a counted row, the others with an area; the code and name
    // stay empty until they are filled in.
    row["calculation_method"] = count ? "count" : "area";
    row["parameters"] = Json::object();
    row["evs_class"] = "";
    row["evs_code"] = "";
    row["footprint_mode"] = "all";
    row["include_in_package"] = false;
    return row;
}

// The block runs from the lowest to the highest selected row, so unselected rows in between move
// with it. With 5 rows, 1 and 3 selected and direction -1, the order becomes 1, 2, 3, 0, 4 and the
// block now spans 0 to 2.
std::optional<BlockMove> move_block(int row_count, const std::vector<int>& selected_rows, int direction)
{
    std::vector<int> rows;
    for (int r : selected_rows) {
        if (r >= 0 && r < row_count)
            rows.push_back(r);
    }
    if (row_count <= 0 || rows.empty() || (direction != -1 && direction != 1))
        return std::nullopt;
    const int first = *std::min_element(rows.begin(), rows.end());
    const int last = *std::max_element(rows.begin(), rows.end());
    // A block already at the edge cannot move. The rotations below rely on this, since they reach
    // one row past the block on the side it moves to.
    if ((direction < 0 && first == 0) || (direction > 0 && last == row_count - 1))
        return std::nullopt;
    BlockMove move;
    move.order.reserve(static_cast<std::size_t>(row_count));
    for (int r = 0; r < row_count; ++r)
        move.order.push_back(r);
    // The row beside the block changes sides; the block keeps its inner order.
    if (direction < 0) {
        std::rotate(move.order.begin() + first - 1, move.order.begin() + first,
                    move.order.begin() + last + 1);
    } else {
        // The same block 1 to 3 moved down gives 0, 4, 1, 2, 3, and the block then spans 2 to 4.
        std::rotate(move.order.begin() + first, move.order.begin() + last + 1, move.order.begin() + last + 2);
    }
    move.first = first + direction;
    move.last = last + direction;
    return move;
}

// No row is lost or doubled whatever the positions say: bad and repeated ones are skipped and
// unlisted rows follow in their old order. Positions 2, 0 for four rows give 2, 0, 1, 3.
std::vector<Json> reorder_subcomponents(const std::vector<Json>& subs, const std::vector<int>& positions)
{
    std::vector<Json> ordered;
    ordered.reserve(subs.size());
    std::vector<bool> placed(subs.size(), false);
    for (int position : positions) {
        if (position < 0 || static_cast<std::size_t>(position) >= subs.size() || placed[position])
            continue;
        placed[position] = true;
        ordered.push_back(subs[position]);
    }
    for (std::size_t i = 0; i < subs.size(); ++i) {
        if (!placed[i])
            ordered.push_back(subs[i]);
    }
    return ordered;
}

// ---- Budget groups --------------------------------------------------------------------------------------

QString group_name_of(const Json& row)
{
    return _sublayer_bundle_name(row);
}

void join_rows(std::vector<Json>& subs, const std::vector<int>& positions, const QString& code,
               const QString& group_name)
{
    const QString name =
        group_name.trimmed().isEmpty() ? QString::fromLatin1(DEFAULT_JOINED_NAME) : group_name;
    QStringList parts;
    std::set<int> seen;
    for (int position : positions) {
        // The insert into seen runs only for positions within the list, so the set ends up holding
        // just the distinct valid ones that the second loop indexes with.
        if (position < 0 || static_cast<std::size_t>(position) >= subs.size() ||
            !seen.insert(position).second)
            continue;
        const QString part = clean_layer_name(member(subs[position], "name"));
        if (!part.isEmpty() && !parts.contains(part))
            parts << part;
    }
    // The parts are collected completely before any row is written, so each joined row receives
    // the same full list.
    const Json parts_json = text_list(parts);
    for (int position : seen) {
        Json& row = subs[position];
        if (!row.is_object())
            continue;
        row["evs_class"] = to_json(code);
        row["evs_code"] = to_json(code);
        row["bundle_flag"] = true;
        row["bundle_name"] = to_json(name);
        row["bundle_parts"] = parts_json;
        Json& params = parameters_ref(row);
        params["bundle_name"] = to_json(name);
        params["bundle_parts"] = parts_json;
    }
    // Rows outside the selection may already carry this group name, so the part lists are rebuilt
    // over the whole list.
    normalize_bundles(subs);
}

// Two passes are needed because the first member of a group must also list the parts of members
// further down. For rows A, B and C with A and C in one group, both get the parts A and C, while B
// loses any leftover group keys.
void normalize_bundles(std::vector<Json>& subs)
{
    // Parts of each group in list order, from every member.
    std::vector<std::pair<QString, QStringList>> groups;
    // The returned reference points into a growing vector, so it holds only until the next new
    // group is added; callers use it at once.
    auto parts_for = [&groups](const QString& name) -> QStringList& {
        for (auto& [group, parts] : groups) {
            if (group == name)
                return parts;
        }
        groups.emplace_back(name, QStringList());
        return groups.back().second;
    };
    for (const Json& row : subs) {
        if (!row.is_object())
            continue;
        const QString group = group_name_of(row);
        if (group.isEmpty())
            continue;
        QStringList& parts = parts_for(group);
        const QString part = clean_layer_name(member(row, "name"));
        // Two layers with the same cleaned name appear once in the parts, and a nameless layer
        // adds none.
        if (!part.isEmpty() && !parts.contains(part))
            parts << part;
    }
    for (Json& row : subs) {
        if (!row.is_object())
            continue;
        const QString group = group_name_of(row);
        if (group.isEmpty()) {
            drop_group_keys(row);
            continue;
        }
        const Json parts_json = text_list(parts_for(group));
        row["bundle_flag"] = true;
        row["bundle_name"] = to_json(group);
        row["bundle_parts"] = parts_json;
        Json& params = parameters_ref(row);
        params["bundle_name"] = to_json(group);
        params["bundle_parts"] = parts_json;
    }
}

// Only the group keys are removed; the code that join_rows gave the rows stays. The result is
// false when no row carried a group key at its top level, which tells the caller that nothing was
// altered.
bool separate_bundles(std::vector<Json>& subs)
{
    bool changed = false;
    for (Json& row : subs) {
        if (!row.is_object())
            continue;
        if (row.contains("bundle_parts") || row.contains("bundle_name") || row.contains("bundle_flag")) {
            changed = true;
            drop_group_keys(row);
        }
    }
    return changed;
}

// ---- The "Edit sublayer" dialog ---------------------------------------------------------------------------

const QStringList& edit_methods()
{
    // Entries must stay in lower case, since the lookups below compare a lower-cased method with
    // them. The first entry is the default for a row without a method.
    static const QStringList methods = {QStringLiteral("area"),
                                        QStringLiteral("volume"),
                                        QStringLiteral("area*thickness"),
                                        QStringLiteral("area * layers"),
                                        QStringLiteral("length / step"),
                                        QStringLiteral("wall_length*2"),
                                        QStringLiteral("count"),
                                        QStringLiteral("opening reveal"),
                                        QStringLiteral("opening sill"),
                                        QStringLiteral("opening lintel"),
                                        QStringLiteral("opening width"),
                                        QStringLiteral("opening pane"),
                                        QStringLiteral("opening stain"),
                                        QStringLiteral("door leaf"),
                                        QStringLiteral("opening perimeter"),
                                        QStringLiteral("opening count"),
                                        QStringLiteral("custom")};
    return methods;
}

QStringList edit_method_entries(const QString& current_method)
{
    QStringList entries = edit_methods();
    const QString own = current_method.trimmed();
    // A method outside the list is added at the end with its own spelling, so a row with an
    // unusual method can be opened without losing it.
    if (!own.isEmpty() && !entries.contains(own.toLower()))
        entries << own;
    return entries;
}

// Follows the same trimming and case rule as edit_method_entries, so the selected text is always
// among its entries: " Area " selects "area", while an unknown "Pieces" stays "Pieces".
QString edit_method_selected(const QString& current_method)
{
    const QString own = current_method.trimmed();
    if (own.isEmpty())
        return edit_methods().front();
    if (edit_methods().contains(own.toLower()))
        return own.toLower();
    return own;
}

const QStringList& formula_variables()
{
    static const QStringList variables = {QStringLiteral("wall_area"),  QStringLiteral("wall_length"),
                                          QStringLiteral("perimeter"),  QStringLiteral("volume"),
                                          QStringLiteral("masonry_fp"), QStringLiteral("light_fp"),
                                          QStringLiteral("thickness"),  QStringLiteral("height"),
                                          QStringLiteral("step"),       QStringLiteral("layers")};
    return variables;
}

const QStringList& formula_operators()
{
    // The leading empty entry means no operator; formula_insert leaves empty parts out.
    static const QStringList operators = {QString(), QStringLiteral("+"), QStringLiteral("-"),
                                          QStringLiteral("*"), QStringLiteral("/")};
    return operators;
}

// Formula "wall_area" with no variable, operator "*" and number "0.5" becomes "wall_area * 0.5".
// With nothing to insert, the formula comes back untouched, trailing blanks included. The pieces
// are joined as text and not checked as a formula.
QString formula_insert(const QString& formula, const QString& variable, const QString& op,
                       const QString& number)
{
    QStringList parts;
    for (const QString& part : {variable.trimmed(), op, number.trimmed()}) {
        if (!part.isEmpty())
            parts << part;
    }
    if (parts.isEmpty())
        return formula;
    QString base = formula;
    while (!base.isEmpty() && base.back().isSpace())
        base.chop(1);
    if (!base.isEmpty())
        base += QLatin1Char(' ');
    return (base + parts.join(QLatin1Char(' '))).trimmed();
}

EditSublayerFields edit_fields_for(const Json& row, const Item& item)
{
    EditSublayerFields fields;
    fields.name = text_of(row, "name");
    fields.code = text_of(row, "evs_class");
    if (fields.code.isEmpty())
        fields.code = text_of(row, "evs_code");
    // The default applies only to an absent or null unit; a unit stored as empty text is shown
    // empty.
    fields.unit =
        row.contains("unit") && !member(row, "unit").is_null() ? text_of(row, "unit") : QStringLiteral("m2");
    fields.method = edit_method_selected(SublayerPayload(row).calculation_method());
    double thickness = parameter_number(row, "thickness");
    // Zero stands for "not set", so the item's own thickness is offered, then its footprint
    // thickness. A value filled in this way becomes the row's own once the fields are applied.
    if (thickness == 0.0)
        thickness = item.thickness != 0.0 ? item.thickness : item.footprint_thickness;
    fields.thickness = clamped(thickness, 0.0, 1000.0);
    double height = parameter_number(row, "height");
    if (height == 0.0)
        height = item.height;
    fields.height = clamped(height, 0.0, 1000.0);
    const double step = parameter_number(row, "step");
    // An unset step starts at 0.6, and the lower bound of 0.01 keeps it above zero: a stored 0.005
    // is shown as 0.01.
    fields.step = clamped(step == 0.0 ? 0.6 : step, 0.01, 1000.0);
    const double layers = parameter_number(row, "layers");
    fields.layers = clamped(layers == 0.0 ? 1.0 : layers, 0.0, 100.0);
    fields.footprint_mode = footprint_mode_of(row);
    fields.use_net_area = truthy(member(row, "use_net_area"));
    fields.formula = text_of(row, "custom_formula");
    if (fields.formula.isEmpty()) {
        const Json& params = member(row, "parameters");
        if (params.is_object())
            fields.formula = text_of(params, "formula");
    }
    return fields;
}

// Existing keys that the dialog does not cover are left on the row. Numbers are stored as given,
// because the limits are applied in edit_fields_for.
void apply_edit_fields(Json& row, const EditSublayerFields& fields)
{
    if (!row.is_object())
        row = Json::object();
    const QString name = fields.name.trimmed();
    const QString code = fields.code.trimmed();
    const QString unit = fields.unit.trimmed();
    // Name and code are each written under two keys, so readers that look at either key see the
    // same edit.
    row["name"] = to_json(name);
    row["display_name"] = to_json(name);
    row["evs_class"] = to_json(code);
    row["evs_code"] = to_json(code);
    row["unit"] = to_json(unit.isEmpty() ? QStringLiteral("m2") : unit);
    row["calculation_method"] = to_json(fields.method);
    Json& params = parameters_ref(row);
    params["thickness"] = fields.thickness;
    params["height"] = fields.height;
    params["step"] = fields.step;
    params["layers"] = fields.layers;
    row["footprint_mode"] =
        to_json(fields.footprint_mode.isEmpty() ? QStringLiteral("all") : fields.footprint_mode);
    row["use_net_area"] = fields.use_net_area;
    // The formula is written only for the custom method; switching to another method leaves the
    // old formula on the row, where edit_fields_for finds it again.
    if (fields.method == QLatin1String("custom")) {
        const QString formula = fields.formula.trimmed();
        row["custom_formula"] = to_json(formula);
        // The parameters are looked up again because keys were added to the row after params was
        // taken.
        parameters_ref(row)["formula"] = to_json(formula);
    }
}

// Copies the net-area flag of the row at this position to the others with exactly the same group
// name, so it has to run after that row was edited. A row without a group changes nothing.
void sync_group_net_area(std::vector<Json>& subs, int position)
{
    if (position < 0 || static_cast<std::size_t>(position) >= subs.size())
        return;
    const QString group = text_of(subs[position], "bundle_name");
    if (group.isEmpty())
        return;
    const bool net = truthy(member(subs[position], "use_net_area"));
    for (std::size_t i = 0; i < subs.size(); ++i) {
        if (static_cast<int>(i) != position && subs[i].is_object() &&
            text_of(subs[i], "bundle_name") == group)
            subs[i]["use_net_area"] = net;
    }
}

QString perimeter_text(std::optional<double> wall_length, const QString& unit_system)
{
    // A missing or non-finite length is shown as zero in the chosen unit system.
    const double length = wall_length && std::isfinite(*wall_length) ? *wall_length : 0.0;
    return format_length(length, unit_system);
}

// ---- Copying
// -----------------------------------------------------------------------------------------------

QString donor_entry(const Item& item)
{
    return item.name + QStringLiteral(" (") + item.typ + QLatin1Char(')');
}

QString import_row_entry(const Json& row)
{
    QString name = text_of(row, "name");
    if (name.isEmpty())
        name = QStringLiteral("<unnamed>");
    QString code = text_of(row, "evs_class");
    if (code.isEmpty())
        code = text_of(row, "evs_code");
    // A row named Brick with class 321 reads "Brick [321]"; without a class or code the brackets
    // are left out.
    return code.isEmpty() ? name : name + QStringLiteral(" [") + code + QLatin1Char(']');
}

// Appending puts the template's rows after the current ones; otherwise they replace them. The
// current list is not modified, so the caller has to store the result.
std::vector<Json> template_rows_for(const std::vector<Json>& current, const std::vector<Json>& template_rows,
                                    bool append)
{
    std::vector<Json> rows;
    if (append)
        rows = current;
    rows.insert(rows.end(), template_rows.begin(), template_rows.end());
    return rows;
}

} // namespace kelvoran::sublayer_table
