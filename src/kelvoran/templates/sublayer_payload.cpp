#include "kelvoran/templates/sublayer_payload.h"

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
