/*
 * Turns loosely keyed JSON records into the rows of an opening dialog's table, six text cells
 * each, and turns table cells back into JSON. The table starts from the sublayers given or, when
 * there are none, from a built-in set for the kind of opening; overrides are then laid over it by
 * role. That role ties the steps together: it is read from a record, or worked out from its
 * calculation method and name. Collected cells become rows again and can be stored under a preset
 * name, to be read back through the same normalisation. Nothing is kept between calls.
 */
#include "kelvoran/openings/opening_dialog_rows.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace kelvoran {

namespace {

// The text of a member that is not empty; empty for a missing, null or empty one.
QString text_of(const Json& row, const char* key)
{
    const Json* value = find_member(row, key);
    if (value == nullptr || value->is_null())
        return {};
    return json_to_qstring(*value);
}

// The first member of the keys whose text is not empty.
QString first_text(const Json& row, std::initializer_list<const char*> keys)
{
    for (const char* key : keys) {
        QString value = text_of(row, key);
        if (!value.isEmpty())
            return value;
    }
    return {};
}

bool contains_any(const QString& text, std::initializer_list<const char*> words)
{
    return std::any_of(words.begin(), words.end(),
                       [&text](const char* word) { return text.contains(QLatin1String(word)); });
}

bool is_one_of(const QString& text, std::initializer_list<const char*> words)
{
    return std::any_of(words.begin(), words.end(),
                       [&text](const char* word) { return text == QLatin1String(word); });
}

// These roles tell nothing about what the row is, so the role is sought in its method and name
// instead.
bool is_placeholder_role(const QString& role)
{
    return is_one_of(role, {"custom", "template", "opening_auto"});
}

QString row_name(const Json& row)
{
    return first_text(row, {"name", "layer"});
}

QString row_code(const Json& row)
{
    return first_text(row, {"code", "evs_class", "evs_code", "standard_code"});
}

QString row_calc(const Json& row)
{
    return first_text(row, {"calc", "calculation_method"});
}

QString row_formula(const Json& row)
{
    QString formula = first_text(row, {"formula", "custom_formula"});
    if (formula.isEmpty())
        formula = text_of(member(row, "parameters"), "formula");
    return formula;
}

// Name, code, unit, calc and formula of a row as normalisation reads them; the role is the caller's.
OpeningLayerRow row_cells(const Json& row, const QString& role)
{
    // Gaps in name, unit and calc are filled with "Sublayer", "m" and "custom", while a missing
    // code or formula stays empty.
    OpeningLayerRow out;
    out.role = role;
    out.name = row_name(row);
    if (out.name.isEmpty())
        out.name = QStringLiteral("Sublayer");
    out.evs_class = row_code(row);
    out.unit = text_of(row, "unit");
    if (out.unit.isEmpty())
        out.unit = QStringLiteral("m");
    out.calc = row_calc(row);
    if (out.calc.isEmpty())
        out.calc = QStringLiteral("custom");
    out.formula = row_formula(row);
    return out;
}

QString code_of(const Json& evs_map, const char* key)
{
    return text_of(evs_map, key).trimmed();
}

} // namespace

Json OpeningLayerRow::to_json() const
{
    Json out = Json::object();
    // The qualified name is needed, as the member function hides the free to_json. The keys are
    // among those row_cells reads, so a row written here can be read back.
    out["role"] = kelvoran::to_json(role);
    out["name"] = kelvoran::to_json(name);
    out["evs_class"] = kelvoran::to_json(evs_class);
    out["unit"] = kelvoran::to_json(unit);
    out["calc"] = kelvoran::to_json(calc);
    out["formula"] = kelvoran::to_json(formula);
    return out;
}

// The role comes from the first of three sources that gives one: the row's own role or type, its
// calculation method, then words in its name. A row with role "custom" and name "Window flashing",
// whose method matches nothing, ends as "flashing".
QString opening_role_from_layer(const Json& row)
{
    if (!row.is_object())
        return QStringLiteral("custom");
    QString own = text_of(row, "role").trimmed().toLower();
    // The type is asked only when the role is empty: a role of "custom" with a type of "sill"
    // skips the type and goes on to the method.
    if (own.isEmpty())
        own = text_of(row, "type").trimmed().toLower();
    // A role this code does not know is kept too, trimmed and lower-cased.
    if (!own.isEmpty() && !is_placeholder_role(own))
        return own;

    const QString name = row_name(row).toLower();
    const QString method = opening_method_key(row_calc(row));
    const bool finish = contains_any(name, {"finish", "viimist"});
    // The method alone cannot tell construction from finish, so the name decides between the two.
    if (is_one_of(method, {"openingjamb", "openingpale", "openingjambs", "openingpaled", "openingreveal",
                           "openingreveals"}))
        return finish ? QStringLiteral("reveal_finish") : QStringLiteral("reveal_construction");
    // No method stands in two of these lists, so the order of the entries does not matter, unlike
    // that of the name tests below.
    static const struct
    {
        std::initializer_list<const char*> methods;
        const char* role;
    } by_method[] = {
        {{"sill", "windowsill", "openingsill", "openingstool"}, "sill"},
        {{"lintel", "openinglintel"}, "lintel"},
        {{"flashing", "openingwidth", "openingflashing"}, "flashing"},
        {{"pane", "openingpane", "openingframe", "openingperimeter"}, "pane"},
        {{"stain", "openingstain"}, "stain"},
        {{"leaf", "doorleaf", "openingleaf", "openingcount"}, "leaf"},
    };
    for (const auto& entry : by_method) {
        if (is_one_of(method, entry.methods))
            return QString::fromLatin1(entry.role);
    }

    // "sillus" (lintel) before "sill", which it contains.
    if (contains_any(name, {"pale", "reveal"}))
        return contains_any(name, {"viimist", "finish"}) ? QStringLiteral("reveal_finish")
                                                         : QStringLiteral("reveal_construction");
    // Tested before the sill, so "Window sill flashing" gives flashing.
    if (contains_any(name, {"plekk", "flashing"}))
        return QStringLiteral("flashing");
    if (name.contains(QLatin1String("sillus")))
        return QStringLiteral("lintel");
    if (contains_any(name, {"laud", "sill"}))
        return QStringLiteral("sill");
    if (name.contains(QLatin1String("lintel")))
        return QStringLiteral("lintel");
    if (contains_any(name, {"pane", "klaas"}))
        return QStringLiteral("pane");
    return QStringLiteral("custom");
}

OpeningLayerRow normalize_opening_layer_row(const Json& row)
{
    return row_cells(row, opening_role_from_layer(row));
}

std::vector<OpeningLayerRow> default_opening_layer_rows(const QString& kind, bool include_sill,
                                                        const Json& evs_map, const QString& linear_unit)
{
    const bool door = kind == QLatin1String("door");
    const QString stain = code_of(evs_map, "stain");
    QString pane = code_of(evs_map, "pane");
    // Without a code of their own, pane and sill take the one for stain, which may itself be
    // empty.
    if (pane.isEmpty())
        pane = stain;
    QString sill = code_of(evs_map, "sill");
    if (sill.isEmpty())
        sill = stain;
    const QString& m = linear_unit;
    const QString prefix = door ? QStringLiteral("Door") : QStringLiteral("Window");

    std::vector<OpeningLayerRow> rows;
    // The values follow the order of the struct's fields: role, name, code, unit, calc, formula. A
    // door gets 6 rows, a window 7, or 8 with the sill.
    rows.push_back({QStringLiteral("reveal_construction"),
                    prefix + QStringLiteral(" reveal construction"),
                    QStringLiteral("516"),
                    m,
                    QStringLiteral("opening reveal"),
                    {}});
    rows.push_back({QStringLiteral("reveal_finish"),
                    prefix + QStringLiteral(" reveal finish"),
                    QStringLiteral("531"),
                    m,
                    QStringLiteral("opening reveal"),
                    {}});
    if (!door) {
        rows.push_back({QStringLiteral("flashing"),
                        QStringLiteral("Window flashing"),
                        QStringLiteral("483"),
                        m,
                        QStringLiteral("opening width"),
                        {}});
        if (include_sill)
            rows.push_back({QStringLiteral("sill"),
                            QStringLiteral("Window sill"),
                            sill,
                            m,
                            QStringLiteral("opening sill"),
                            {}});
    }
    rows.push_back(
        {QStringLiteral("lintel"), QStringLiteral("Lintel"), stain, m, QStringLiteral("opening lintel"), {}});
    // Counted in pieces whatever the linear unit, and given the pane's code.
    rows.push_back({QStringLiteral("leaf"),
                    door ? QStringLiteral("Door leaf") : QStringLiteral("Window"),
                    pane,
                    QStringLiteral("pcs"),
                    door ? QStringLiteral("door leaf") : QStringLiteral("opening count"),
                    {}});
    rows.push_back(
        {QStringLiteral("pane"), QStringLiteral("Pane"), pane, m, QStringLiteral("opening pane"), {}});
    rows.push_back(
        {QStringLiteral("stain"), QStringLiteral("Stain"), stain, m, QStringLiteral("opening stain"), {}});
    return rows;
}

Json opening_layer_override_map(const Json& overrides)
{
    // An object is taken as already keyed by role, and its entries are not normalised.
    if (overrides.is_object())
        return overrides;
    Json map = Json::object();
    if (!overrides.is_array())
        return map;
    for (const Json& row : overrides) {
        if (!row.is_object())
            continue;
        const OpeningLayerRow normal = normalize_opening_layer_row(row);
        // A later row of the same role replaces the earlier one. Normalising has filled the gaps,
        // so a row given without a unit brings "m" along.
        map[to_utf8(normal.role)] = normal.to_json();
    }
    return map;
}

void apply_opening_layer_overrides(std::vector<OpeningLayerRow>& rows, const Json& override_map)
{
    if (!override_map.is_object() || override_map.empty())
        return;
    for (OpeningLayerRow& row : rows) {
        QString role = row.role;
        if (role.isEmpty())
            role = opening_role_from_layer(row.to_json());
        const Json& entry = member(override_map, to_utf8(role));
        if (!entry.is_object())
            continue;
        // An empty text leaves the cell alone, so an override can replace a value but not blank
        // it.
        const auto take = [&entry](QString& cell, std::initializer_list<const char*> keys) {
            const QString value = first_text(entry, keys);
            if (!value.isEmpty())
                cell = value;
        };
        take(row.name, {"name"});
        // Only this key is read for the code, not the other names row_code accepts.
        take(row.evs_class, {"evs_class"});
        take(row.unit, {"unit"});
        take(row.calc, {"calc"});
        take(row.formula, {"formula"});
    }
}

std::vector<OpeningLayerRow> opening_dialog_table_rows(const Json& defaults, const QString& kind,
                                                       bool include_sill, const QString& linear_unit)
{
    std::vector<OpeningLayerRow> rows;
    const Json& given = member(defaults, "sublayers");
    if (given.is_array()) {
        for (const Json& row : given) {
            if (row.is_object())
                rows.push_back(normalize_opening_layer_row(row));
        }
    }
    // Tested on the result rather than on the list, so a list without a single object in it also
    // leads to the defaults.
    if (rows.empty())
        rows = default_opening_layer_rows(kind, include_sill, member(defaults, "evs_map"), linear_unit);
    apply_opening_layer_overrides(rows, opening_layer_override_map(member(defaults, "layer_overrides")));
    return rows;
}

OpeningStartSize opening_start_size(const QString& kind, const QString& unit_system)
{
    if (unit_system != QLatin1String("imperial"))
        return {};
    constexpr double inch = 0.0254;
    // Inches to metres: 36 inches are 0.9144, and a door's 80 inches are 2.032.
    return {36 * inch, (kind == QLatin1String("door") ? 80 : 36) * inch};
}

std::vector<OpeningLayerRow> template_prefill_layer_rows(const Json& prefill)
{
    const Json* rows = find_member(prefill, "sublayers");
    // An empty "sublayers" list does not hide filled "subcomponents".
    if (rows == nullptr || !rows->is_array() || rows->empty())
        rows = find_member(prefill, "subcomponents");
    std::vector<OpeningLayerRow> out;
    if (rows == nullptr || !rows->is_array())
        return out;
    for (const Json& row : *rows) {
        if (!row.is_object())
            continue;
        QString role = first_text(row, {"role", "type"});
        // A role that is present is kept as written, neither lower-cased nor derived. The filler
        // "template" is one of the placeholder roles, so a later normalisation looks past it to
        // the method and name.
        if (role.isEmpty())
            role = QStringLiteral("template");
        out.push_back(row_cells(row, role));
    }
    return out;
}

std::vector<OpeningLayerRow> collect_opening_layer_rows(const std::vector<std::array<QString, 6>>& cells)
{
    std::vector<OpeningLayerRow> out;
    for (const auto& row : cells) {
        OpeningLayerRow r{row[0].trimmed(), row[1].trimmed(), row[2].trimmed(),
                          row[3].trimmed(), row[4].trimmed(), row[5].trimmed()};
        // A row with a code but no name is kept; one that holds only a unit, calc or formula is
        // dropped.
        if (!r.name.isEmpty() || !r.evs_class.isEmpty())
            out.push_back(std::move(r));
    }
    return out;
}

Json opening_layer_rows_json(const std::vector<OpeningLayerRow>& rows)
{
    Json out = Json::array();
    for (const OpeningLayerRow& row : rows)
        out.push_back(row.to_json());
    return out;
}

OpeningDialogSizes opening_dialog_sizes(const QString& shape, double width, double height,
                                        double straight_height, double arch_height)
{
    const QString normal = normalize_opening_shape(shape);
    OpeningValues entered;
    entered.shape = normal;
    entered.width = width;
    entered.height = height;
    entered.straight_height = straight_height;
    entered.arch_height = arch_height;
    // For a round opening the entered width serves as the diameter.
    if (normal == ROUND)
        entered.diameter = width;
    const OpeningMetrics m = opening_metrics_from_values(entered);
    const auto or_entered = [](double metric, double given) {
        // A metric of zero falls back to the entered size: 0 with 1.2 entered gives 1.2. A NaN
        // metric is not equal to zero, so this line keeps it and the next turns it into 0, as it
        // does infinite and negative sizes.
        const double value = metric != 0.0 ? metric : given;
        return std::isfinite(value) && value > 0.0 ? value : 0.0;
    };
    OpeningDialogSizes out;
    out.width = or_entered(m.width, width);
    out.height = or_entered(m.height, height);
    // No entered value stands behind these three: a metric of zero stays zero.
    out.straight_height = or_entered(m.straight_height, 0.0);
    out.arch_height = or_entered(m.arch_height, 0.0);
    out.diameter = or_entered(m.diameter, 0.0);
    return out;
}

bool opening_main_value_is_count(const Json& main_mode)
{
    // No mode at all means counting, while an empty text does not.
    if (main_mode.is_null())
        return true;
    const QString mode = json_to_qstring(main_mode).trimmed().toLower();
    return is_one_of(mode, {"pc", "tk", "pcs", "count"});
}

QStringList opening_preset_names(const Json& presets)
{
    QStringList names;
    if (!presets.is_object())
        return names;
    for (auto it = presets.begin(); it != presets.end(); ++it)
        names.append(from_utf8(it.key()));
    std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        // Names that differ only in case are ordered by the exact comparison, so "box", "apple"
        // and "Box" come out as "apple", "Box", "box".
        const int folded = QString::compare(a, b, Qt::CaseInsensitive);
        return folded != 0 ? folded < 0 : a < b;
    });
    return names;
}

std::vector<OpeningLayerRow> opening_preset_rows(const Json& presets, const QString& name)
{
    std::vector<OpeningLayerRow> out;
    const Json& rows = member(member(presets, to_utf8(name)), "sublayers");
    if (!rows.is_array())
        return out;
    for (const Json& row : rows) {
        if (row.is_object())
            out.push_back(normalize_opening_layer_row(row));
    }
    return out;
}

Json with_opening_preset(const Json& presets, const QString& name, const std::vector<OpeningLayerRow>& rows)
{
    Json out = presets.is_object() ? presets : Json::object();
    // The whole entry of that name is replaced, so other members stored under it are dropped; the
    // other presets stay.
    out[to_utf8(name)] = Json::object({{"sublayers", opening_layer_rows_json(rows)}});
    return out;
}

} // namespace kelvoran
