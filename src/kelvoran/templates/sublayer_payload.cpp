#include "kelvoran/templates/sublayer_payload.h"

#include <initializer_list>
#include <string>

namespace kelvoran {

QString SublayerPayload::text(std::string_view key) const
{
    const auto it = map_.find(key);
    if (it == map_.end() || it->is_null())
        return {};
    return json_to_qstring(*it);
}

void SublayerPayload::set_text(std::string_view key, const QString& value)
{
    map_[std::string(key)] = to_json(value);
}

bool SublayerPayload::flag(std::string_view key) const
{
    const auto it = map_.find(key);
    if (it == map_.end())
        return false;
    if (it->is_boolean())
        return it->get<bool>();
    if (it->is_number())
        return it->get<double>() != 0.0;
    if (it->is_string()) {
        const QString t = json_to_qstring(*it).trimmed().toLower();
        return t == QLatin1String("true") || t == QLatin1String("yes") || t == QLatin1String("1");
    }
    return false;
}

QString SublayerPayload::calculation_method() const
{
    for (const char* key : {"calculation_method", "calc_method", "calc"}) {
        const QString value = text(key);
        if (!value.isEmpty())
            return value;
    }
    return {};
}

QString _text(const Json& value)
{
    if (!truthy(value))
        return {};
    return json_to_qstring(value).trimmed();
}

std::optional<Json> normalize_sublayer(const Json& entry)
{
    if (!entry.is_object())
        return std::nullopt;
    Json row = entry;
    // The first key that is present decides, even when its value is empty.
    auto text_of_first = [&entry](std::initializer_list<const char*> keys) -> QString {
        for (const char* key : keys) {
            if (const Json* value = find_member(entry, key))
                return _text(*value);
        }
        return {};
    };
    const QString name = text_of_first({"name", "layer", "description"});
    QString method = text_of_first({"calculation_method", "calc_method"});
    if (method.isEmpty())
        method = QStringLiteral("area");
    QString unit = _text(member(entry, "unit"));
    if (unit.isEmpty())
        unit = method == QLatin1String("count") ? QStringLiteral("tk") : QStringLiteral("m2");
    row["name"] = to_json(name);
    row["unit"] = to_json(unit);
    row["calculation_method"] = to_json(method);
    row["custom_formula"] = to_json(text_of_first({"custom_formula", "formula"}));
    const Json& parameters = member(entry, "parameters");
    row["parameters"] = parameters.is_object() ? parameters : Json::object();
    const QString evs_class = text_of_first({"evs_class", "evs_code", "category"});
    row["evs_class"] = to_json(evs_class);
    const Json* evs_code = find_member(entry, "evs_code");
    row["evs_code"] = to_json(evs_code ? _text(*evs_code) : evs_class);
    QString footprint = _text(member(entry, "footprint_mode"));
    if (footprint.isEmpty())
        footprint = QStringLiteral("all");
    row["footprint_mode"] = to_json(footprint);
    row["include_in_package"] = truthy(member(entry, "include_in_package"));
    return row;
}

namespace {

template <typename Entries> std::vector<Json> normalized_rows(const Entries& raw_entries)
{
    std::vector<Json> rows;
    rows.reserve(raw_entries.size());
    for (const Json& entry : raw_entries) {
        if (auto row = normalize_sublayer(entry))
            rows.push_back(std::move(*row));
    }
    return rows;
}

} // namespace

std::vector<Json> normalize_sublayers(const std::vector<Json>& raw_entries)
{
    return normalized_rows(raw_entries);
}

std::vector<Json> normalize_sublayers(const Json& raw_entries)
{
    if (!raw_entries.is_array())
        return {};
    return normalized_rows(raw_entries);
}

Json SublayerPayload::parameters() const
{
    const auto it = map_.find("parameters");
    if (it == map_.end() || !it->is_object())
        return Json::object();
    return *it;
}

void SublayerPayload::set_parameters(Json parameters)
{
    map_["parameters"] = parameters.is_object() ? std::move(parameters) : Json::object();
}

} // namespace kelvoran
