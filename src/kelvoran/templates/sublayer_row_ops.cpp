#include "kelvoran/templates/sublayer_row_ops.h"

#include "kelvoran/base/text_format.h"
#include "kelvoran/templates/construction_book.h"
#include "kelvoran/templates/construction_rows.h"
#include "kelvoran/templates/construction_vocabulary.h"
#include "kelvoran/templates/sublayer_payload.h"

#include <QSet>

#include <algorithm>
#include <cmath>
#include <map>

namespace kelvoran {

namespace {

QString text_of(const Json& row, const char* key)
{
    const Json& value = member(row, key);
    return value.is_null() ? QString() : json_to_qstring(value).trimmed();
}

QString name_of(const Json& row)
{
    return clean_layer_name(member(row, "name"));
}

Json params_of(const Json& row)
{
    const Json& params = member(row, "parameters");
    return params.is_object() ? params : Json::object();
}

bool valid(int index, std::size_t size)
{
    return index >= 0 && static_cast<std::size_t>(index) < size;
}

std::optional<int> stored_row_number(const Json& params)
{
    const Json* value = find_member(params, "source_sublayer_row");
    if (value == nullptr || !value->is_number())
        return std::nullopt;
    const double number = value->get<double>();
    if (!std::isfinite(number) || number < 0 || number > 1e9)
        return std::nullopt;
    return static_cast<int>(number);
}

void erase_bundle_keys(Json& row)
{
    for (const char* key : {"bundle_flag", "bundle_name", "bundle_parts"})
        row.erase(key);
    if (row.contains("parameters") && row["parameters"].is_object()) {
        row["parameters"].erase("bundle_name");
        row["parameters"].erase("bundle_parts");
    }
}

void set_bundle_keys(Json& row, const QString& name, const Json& parts)
{
    row["bundle_flag"] = true;
    row["bundle_name"] = to_json(name);
    row["bundle_parts"] = parts;
    if (!row.contains("parameters") || !row["parameters"].is_object())
        row["parameters"] = Json::object();
    row["parameters"]["bundle_name"] = to_json(name);
    row["parameters"]["bundle_parts"] = parts;
}

RowEdit rebuilt(const std::vector<Json>& rows, const std::vector<int>& origin, std::vector<int> selected)
{
    RowEdit edit;
    edit.rows.reserve(origin.size());
    for (int from : origin)
        edit.rows.push_back(rows[static_cast<std::size_t>(from)]);
    follow_percent_sources(rows, edit.rows, origin);
    edit.selected = std::move(selected);
    return edit;
}

QString casefolded(const QString& text)
{
    return text.trimmed().toCaseFolded();
}

} // namespace

// ---- Percent rows ---------------------------------------------------------------------------------

bool is_percent_sublayer_row(const Json& row)
{
    if (!row.is_object())
        return false;
    return _norm_calc_method(SublayerPayload(row).calculation_method()) == QLatin1String("sublayer percent");
}

std::optional<int> percent_source_index(const std::vector<Json>& rows, int percent_row)
{
    if (!valid(percent_row, rows.size()))
        return std::nullopt;
    const Json params = params_of(rows[static_cast<std::size_t>(percent_row)]);
    const QString wanted = clean_layer_name(member(params, "source_sublayer_name"));
    if (const std::optional<int> number = stored_row_number(params)) {
        if (*number != percent_row && valid(*number, rows.size()) &&
            (wanted.isEmpty() || name_of(rows[static_cast<std::size_t>(*number)]) == wanted))
            return number;
    }
    if (wanted.isEmpty())
        return std::nullopt;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (static_cast<int>(i) != percent_row && name_of(rows[i]) == wanted)
            return static_cast<int>(i);
    }
    return std::nullopt;
}

void follow_percent_sources(const std::vector<Json>& old_rows, std::vector<Json>& new_rows,
                            const std::vector<int>& origin)
{
    // The first new place of every old row: a copy comes after its original.
    std::map<int, int> place;
    for (std::size_t i = 0; i < origin.size() && i < new_rows.size(); ++i)
        place.try_emplace(origin[i], static_cast<int>(i));
    for (std::size_t i = 0; i < new_rows.size() && i < origin.size(); ++i) {
        Json& row = new_rows[i];
        if (!is_percent_sublayer_row(row) || !member(row, "parameters").is_object())
            continue;
        const std::optional<int> source = percent_source_index(old_rows, origin[i]);
        if (!source)
            continue;
        Json& params = row["parameters"];
        const auto found = place.find(*source);
        if (found == place.end()) {
            params.erase("source_sublayer_row");
            params.erase("source_sublayer_name");
            continue;
        }
        params["source_sublayer_row"] = found->second;
        params["source_sublayer_name"] = to_json(name_of(new_rows[static_cast<std::size_t>(found->second)]));
    }
}

// ---- Restructuring --------------------------------------------------------------------------------

std::vector<int> clean_row_selection(const std::vector<int>& selected, int count)
{
    std::vector<int> rows;
    for (int row : selected) {
        if (row >= 0 && row < count)
            rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

RowEdit duplicate_sublayer_rows(const std::vector<Json>& rows, const std::vector<int>& selected)
{
    const int count = static_cast<int>(rows.size());
    const std::vector<int> sel = clean_row_selection(selected, count);
    if (sel.empty())
        return RowEdit{rows, {}};
    const int insert_at = sel.back() + 1;
    std::vector<int> origin;
    origin.reserve(rows.size() + sel.size());
    for (int i = 0; i < insert_at; ++i)
        origin.push_back(i);
    origin.insert(origin.end(), sel.begin(), sel.end());
    for (int i = insert_at; i < count; ++i)
        origin.push_back(i);
    std::vector<int> copies;
    for (std::size_t k = 0; k < sel.size(); ++k)
        copies.push_back(insert_at + static_cast<int>(k));
    RowEdit edit = rebuilt(rows, origin, copies);
    for (int row : copies) {
        Json& copy = edit.rows[static_cast<std::size_t>(row)];
        const QString name = name_of(copy);
        if (!name.isEmpty())
            copy["name"] = to_json(name + QStringLiteral(" copy"));
    }
    return edit;
}

RowEdit delete_sublayer_rows(const std::vector<Json>& rows, const std::vector<int>& selected)
{
    const int count = static_cast<int>(rows.size());
    const std::vector<int> sel = clean_row_selection(selected, count);
    std::vector<int> origin;
    for (int i = 0; i < count; ++i) {
        if (!std::binary_search(sel.begin(), sel.end(), i))
            origin.push_back(i);
    }
    return rebuilt(rows, origin, {});
}

std::optional<RowEdit> move_sublayer_rows(const std::vector<Json>& rows, const std::vector<int>& selected,
                                          int direction)
{
    const int count = static_cast<int>(rows.size());
    const std::vector<int> sel = clean_row_selection(selected, count);
    if (sel.empty())
        return std::nullopt;
    const int step = direction > 0 ? 1 : -1;
    if ((step < 0 && sel.front() == 0) || (step > 0 && sel.back() == count - 1))
        return std::nullopt;
    std::vector<int> order(rows.size());
    for (int i = 0; i < count; ++i)
        order[static_cast<std::size_t>(i)] = i;
    const auto swap_with_next = [&order, step](int row) {
        std::swap(order[static_cast<std::size_t>(row)], order[static_cast<std::size_t>(row + step)]);
    };
    if (step < 0)
        std::for_each(sel.begin(), sel.end(), swap_with_next);
    else
        std::for_each(sel.rbegin(), sel.rend(), swap_with_next);
    std::vector<int> moved;
    for (int row : sel)
        moved.push_back(row + step);
    return rebuilt(rows, order, moved);
}

std::optional<RowEdit> move_sublayer_rows_to_edge(const std::vector<Json>& rows,
                                                  const std::vector<int>& selected, bool top)
{
    const int count = static_cast<int>(rows.size());
    const std::vector<int> sel = clean_row_selection(selected, count);
    if (sel.empty())
        return std::nullopt;
    std::vector<int> others;
    for (int i = 0; i < count; ++i) {
        if (!std::binary_search(sel.begin(), sel.end(), i))
            others.push_back(i);
    }
    std::vector<int> order = top ? sel : others;
    const std::vector<int>& rest = top ? others : sel;
    order.insert(order.end(), rest.begin(), rest.end());
    std::vector<int> moved;
    const int first = top ? 0 : count - static_cast<int>(sel.size());
    for (std::size_t k = 0; k < sel.size(); ++k)
        moved.push_back(first + static_cast<int>(k));
    return rebuilt(rows, order, moved);
}

QString default_join_name(const std::vector<Json>& rows, const std::vector<int>& selected)
{
    const std::vector<int> sel = clean_row_selection(selected, static_cast<int>(rows.size()));
    if (sel.empty())
        return QStringLiteral("Joined layer");
    const Json& first = rows[static_cast<std::size_t>(sel.front())];
    QString name = _sublayer_bundle_name(first);
    if (name.isEmpty())
        name = name_of(first);
    return name.isEmpty() ? QStringLiteral("Joined layer") : name;
}

std::vector<Json> join_sublayer_rows(const std::vector<Json>& rows, const std::vector<int>& selected,
                                     const QString& name)
{
    std::vector<Json> out = rows;
    const std::vector<int> sel = clean_row_selection(selected, static_cast<int>(rows.size()));
    if (sel.empty())
        return out;
    QString group = name.trimmed();
    if (group.isEmpty())
        group = default_join_name(rows, sel);
    const Json& first = rows[static_cast<std::size_t>(sel.front())];
    QString code = text_of(first, "evs_class");
    if (code.isEmpty())
        code = text_of(first, "evs_code");
    QStringList parts;
    for (int row : sel) {
        const QString part = name_of(rows[static_cast<std::size_t>(row)]);
        if (!part.isEmpty() && !parts.contains(part))
            parts << part;
    }
    for (int row : sel) {
        Json& target = out[static_cast<std::size_t>(row)];
        if (!code.isEmpty()) {
            target["evs_class"] = to_json(code);
            target["evs_code"] = to_json(code);
        }
        set_bundle_keys(target, group, text_list(parts));
    }
    normalize_sublayer_bundles(out);
    return out;
}

std::optional<std::vector<Json>> explode_sublayer_rows(const std::vector<Json>& rows,
                                                       const std::vector<int>& selected)
{
    const std::vector<int> sel = clean_row_selection(selected, static_cast<int>(rows.size()));
    QSet<QString> names;
    for (int row : sel) {
        const QString name = _sublayer_bundle_name(rows[static_cast<std::size_t>(row)]);
        if (!name.isEmpty())
            names.insert(name);
    }
    std::vector<int> targets;
    if (names.isEmpty()) {
        targets = sel;
    } else {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (names.contains(_sublayer_bundle_name(rows[i])))
                targets.push_back(static_cast<int>(i));
        }
    }
    std::vector<Json> out = rows;
    bool changed = false;
    for (int row : targets) {
        Json& target = out[static_cast<std::size_t>(row)];
        if (target.contains("bundle_flag") || target.contains("bundle_name") ||
            target.contains("bundle_parts")) {
            erase_bundle_keys(target);
            changed = true;
        }
    }
    if (!changed)
        return std::nullopt;
    normalize_sublayer_bundles(out);
    return out;
}

void normalize_sublayer_bundles(std::vector<Json>& rows)
{
    std::map<QString, QStringList> parts;
    for (const Json& row : rows) {
        const QString group = _sublayer_bundle_name(row);
        if (group.isEmpty())
            continue;
        QStringList& names = parts[group];
        const QString name = name_of(row);
        if (!name.isEmpty() && !names.contains(name))
            names << name;
    }
    for (Json& row : rows) {
        if (!row.is_object())
            continue;
        const QString group = _sublayer_bundle_name(row);
        if (group.isEmpty())
            erase_bundle_keys(row);
        else
            set_bundle_keys(row, group, text_list(parts[group]));
    }
}

// ---- Rows built from their sources -----------------------------------------------------------------

bool _is_main_item_quantity_row(const Json& row)
{
    if (!row.is_object())
        return false;
    const Json params = params_of(row);
    if (casefolded(text_of(params, "source")) == QLatin1String("main_item"))
        return true;
    static const QSet<QString> roles{QStringLiteral("mainitem"), QStringLiteral("main_item"),
                                     QStringLiteral("parentitem"), QStringLiteral("parent_item")};
    if (roles.contains(casefolded(text_of(row, "role"))))
        return true;
    if (_norm_calc_method(SublayerPayload(row).calculation_method()) != QLatin1String("item quantity"))
        return false;
    QString name = text_of(row, "name");
    if (name.isEmpty())
        name = text_of(row, "layer");
    static const QSet<QString> names{QStringLiteral("mainitem"), QStringLiteral("parentitem"),
                                     QStringLiteral("main item"), QStringLiteral("parent item")};
    return names.contains(casefolded(name));
}

Json main_item_sublayer_payload(const TargetMainItem& target)
{
    Json row = Json::object();
    row["name"] =
        to_json(target.name.trimmed().isEmpty() ? QStringLiteral("Main item") : target.name.trimmed());
    row["unit"] = to_json(target.unit.trimmed());
    row["calculation_method"] = "item quantity";
    row["role"] = "main_item";
    Json params = Json::object();
    params["source"] = "main_item";
    if (!target.tool.trimmed().isEmpty())
        params["source_tool"] = to_json(target.tool.trimmed());
    row["parameters"] = params;
    row["footprint_mode"] = "none";
    row["evs_class"] = to_json(target.code);
    row["evs_code"] = to_json(target.code);
    return row;
}

Json percent_sublayer_payload(const Json& source, int source_row, double percent)
{
    const QString name = name_of(source);
    QString code = text_of(source, "evs_class");
    if (code.isEmpty())
        code = text_of(source, "evs_code");
    QString footprint = text_of(source, "footprint_mode");
    QString facade = text_of(source, "facade_area_mode");
    Json row = Json::object();
    row["name"] = to_json(name);
    row["unit"] = to_json(text_of(source, "unit"));
    row["calculation_method"] = "sublayer percent";
    Json params = Json::object();
    params["source_sublayer_row"] = source_row;
    params["source_sublayer_name"] = to_json(name);
    params["percent"] = percent;
    row["parameters"] = params;
    row["evs_class"] = to_json(code);
    row["evs_code"] = to_json(code);
    row["footprint_mode"] = to_json(footprint.isEmpty() ? QStringLiteral("all") : footprint);
    row["use_net_area"] = truthy(member(source, "use_net_area"));
    row["facade_area_mode"] = to_json(facade.isEmpty() ? QStringLiteral("item") : facade);
    row["include_in_package"] = false;
    return row;
}

QString percent_added_status(const Json& source, double percent)
{
    const QString name = name_of(source);
    return QStringLiteral("Added %1% sublayer from: %2")
        .arg(QString::number(percent, 'g', 6), name.isEmpty() ? QStringLiteral("source sublayer") : name);
}

QString percent_source_entry(const Json& row, int index)
{
    const QString name = name_of(row);
    QString entry =
        QStringLiteral("%1. %2").arg(index + 1).arg(name.isEmpty() ? QStringLiteral("Unnamed") : name);
    QString code = text_of(row, "evs_class");
    if (code.isEmpty())
        code = text_of(row, "evs_code");
    if (!code.isEmpty())
        entry += QStringLiteral(" [") + code + QLatin1Char(']');
    const QString unit = text_of(row, "unit");
    if (!unit.isEmpty())
        entry += QStringLiteral(" (") + unit + QLatin1Char(')');
    return entry;
}

std::vector<Json> _normalize_template_sublayers_for_target(const std::vector<Json>& rows,
                                                           const QString& stored_default_code,
                                                           const std::optional<TargetMainItem>& target)
{
    std::vector<Json> out;
    out.reserve(rows.size());
    for (const Json& entry : rows) {
        if (!entry.is_object())
            continue;
        Json row = entry;
        QString method = SublayerPayload(row).calculation_method().trimmed();
        method = _norm_calc_method(method.isEmpty() ? QStringLiteral("area") : method);
        row["calculation_method"] = to_json(method);
        row["parameters"] = params_of(entry);

        QString code = text_of(row, "evs_class");
        if (code.isEmpty())
            code = text_of(row, "evs_code");
        if (code.isEmpty())
            code = stored_default_code;
        if (!code.isEmpty()) {
            row["evs_class"] = to_json(code);
            row["evs_code"] = to_json(code);
        }

        if (target && _is_main_item_quantity_row(row)) {
            row["name"] = to_json(target->name);
            if (!target->unit.trimmed().isEmpty())
                row["unit"] = to_json(target->unit.trimmed());
            method = QStringLiteral("item quantity");
            row["calculation_method"] = "item quantity";
            row["role"] = "main_item";
            row["footprint_mode"] = "none";
            row["parameters"]["source"] = "main_item";
            if (!target->tool.isEmpty())
                row["parameters"]["source_tool"] = to_json(target->tool);
            if (!target->code.isEmpty()) {
                row["evs_class"] = to_json(target->code);
                row["evs_code"] = to_json(target->code);
            }
        }

        const QString name = name_of(row);
        row["name"] = to_json(name.isEmpty() ? QStringLiteral("Sublayer") : name);
        QString unit = text_of(row, "unit");
        if (unit.isEmpty())
            unit = default_unit_by_calc(_effective_calc_method(method)).value_or(QString());
        row["unit"] = to_json(unit.isEmpty() ? QStringLiteral("m2") : unit);
        const QString footprint = text_of(row, "footprint_mode");
        row["footprint_mode"] = to_json(footprint.isEmpty() ? QStringLiteral("all") : footprint);
        row["include_in_package"] = member(row, "include_in_package").is_boolean()
                                        ? member(row, "include_in_package").get<bool>()
                                        : truthy(member(row, "include_in_package"));
        out.push_back(std::move(row));
    }
    return out;
}

Json sublayer_from_price_rule(const Json& rule)
{
    Json params = params_of(rule);
    QString method = text_of(rule, "calculation_method");
    if (method.isEmpty()) {
        if (params.contains("step"))
            method = QStringLiteral("length / step");
        else if (params.contains("thickness"))
            method = QStringLiteral("area*thickness");
        else if (params.contains("layers"))
            method = QStringLiteral("area * layers");
    }
    method = _norm_calc_method(method.isEmpty() ? QStringLiteral("area") : method);

    const QString code = rule.contains("code") ? text_of(rule, "code") : text_of(rule, "category");
    QString name = rule.contains("match") ? text_of(rule, "match") : text_of(rule, "name");
    if (name.isEmpty())
        name = QStringLiteral("Sublayer");
    QString formula = text_of(rule, "custom_formula");
    if (formula.isEmpty())
        formula = text_of(rule, "formula");

    Json row = Json::object();
    row["name"] = to_json(name);
    row["unit"] = to_json(text_of(rule, "unit"));
    row["calculation_method"] = to_json(formula.isEmpty() ? method : QStringLiteral("custom"));
    row["parameters"] = params;
    row["evs_class"] = to_json(code);
    row["evs_code"] = to_json(code);
    row["footprint_mode"] = "all";
    row["use_net_area"] = truthy(member(rule, "use_net_area"));
    row["include_in_package"] = truthy(member(rule, "include_in_package"));
    if (!formula.isEmpty())
        row["custom_formula"] = to_json(formula);

    const Json& thickness = member(rule, "thickness");
    std::optional<double> millimetres;
    if (thickness.is_number()) {
        millimetres = thickness.get<double>();
    } else if (thickness.is_string()) {
        millimetres = read_decimal_number(json_to_qstring(thickness));
    }
    if (millimetres && std::isfinite(*millimetres)) {
        row["thickness"] = *millimetres / 1000.0;
        row["parameters"]["thickness"] = *millimetres / 1000.0;
    }
    return row;
}

Json price_rule_from_sublayer(const Json& row)
{
    const Json params = params_of(row);
    QString code = text_of(row, "evs_class");
    if (code.isEmpty())
        code = text_of(row, "evs_code");
    QString formula = text_of(row, "custom_formula");
    if (formula.isEmpty())
        formula = text_of(row, "formula");
    if (formula.isEmpty())
        formula = text_of(params, "formula");
    QString type = text_of(row, "type");
    if (type.isEmpty())
        type = text_of(row, "tool");
    Json rule = Json::object();
    rule["category"] = to_json(code);
    rule["code"] = to_json(code);
    rule["match"] = to_json(name_of(row));
    rule["unit"] = to_json(text_of(row, "unit"));
    rule["calculation_method"] = to_json(SublayerPayload(row).calculation_method().trimmed());
    rule["parameters"] = params;
    rule["custom_formula"] = to_json(formula);
    rule["formula"] = to_json(formula);
    rule["use_net_area"] = truthy(member(row, "use_net_area"));
    rule["type"] = to_json(type);
    return rule;
}

} // namespace kelvoran
