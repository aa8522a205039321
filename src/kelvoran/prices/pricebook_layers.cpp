/*
 * Builds layers from price book rules, filters those rules and computes with the layers. A layer
 * is a JSON object that builder_layer_from_rule creates, the setters change in place and
 * builder_result_layers copies out without the transient footprint key. Thickness can sit on the
 * layer or in its parameters, and the reader and the setter must agree on that order.
 */
#include "kelvoran/prices/pricebook_layers.h"

#include "kelvoran/base/json_io.h"

#include <cmath>
#include <optional>

namespace kelvoran {

namespace {

std::optional<double> finite_number(const Json& value)
{
    if (value.is_number()) {
        const double number = value.get<double>();
        return std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
    }
    if (value.is_string()) {
        bool ok = false;
        const double number = json_to_qstring(value).trimmed().toDouble(&ok);
        return ok && std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
    }
    return std::nullopt;
}

} // namespace

const QStringList& builder_methods()
{
    // Built on the first call and kept for the life of the program, so callers may hold the
    // reference.
    static const QStringList methods = {QStringLiteral("area"),           QStringLiteral("volume"),
                                        QStringLiteral("area*thickness"), QStringLiteral("area * layers"),
                                        QStringLiteral("length"),         QStringLiteral("length / step"),
                                        QStringLiteral("wall_length*2"),  QStringLiteral("custom")};
    return methods;
}

QString norm_builder_method(const QString& method)
{
    // Blanks go from inside the text as well, so one comparison covers every spacing: "Area *
    // Layers" becomes "area*layers" and returns as "area * layers". The returned spellings must
    // stay identical to those in builder_methods, blanks included.
    QString key;
    for (const QChar c : method.toLower()) {
        if (!c.isSpace())
            key.append(c);
    }
    if (key == QLatin1String("length/step") || key == QLatin1String("lengthstep") ||
        key == QLatin1String("length_per_step"))
        return QStringLiteral("length / step");
    if (key == QLatin1String("wall_length*2") || key == QLatin1String("length*2") ||
        key == QLatin1String("lengthx2"))
        return QStringLiteral("wall_length*2");
    if (key == QLatin1String("area*thickness") || key == QLatin1String("area_thickness") ||
        key == QLatin1String("areathickness"))
        return QStringLiteral("area*thickness");
    if (key == QLatin1String("area*layers") || key == QLatin1String("arealayers") ||
        key == QLatin1String("area*layer") || key == QLatin1String("area*layer(s)"))
        return QStringLiteral("area * layers");
    if (key == QLatin1String("volume") || key == QLatin1String("length") || key == QLatin1String("custom"))
        return key;
    return QStringLiteral("area");
}

QString builder_rule_type(const PriceRule& rule)
{
    // An empty "type" still counts as present and hides "tool".
    return rule.is_object() && rule.contains("type") ? json_string(rule, "type") : json_string(rule, "tool");
}

bool builder_rule_passes(const PriceRule& rule, const QString& category, const QString& tool,
                         const QString& search)
{
    // Only the rule's category is trimmed, so the filter must come without outer blanks.
    if (!category.isEmpty() && json_string(rule, "category").trimmed().toLower() != category.toLower())
        return false;
    if (!tool.isEmpty() && builder_rule_type(rule).toLower() != tool.toLower())
        return false;
    const QString needle = search.trimmed().toLower();
    if (needle.isEmpty())
        return true;
    // The fields are joined by single blanks and searched as one text, so a search can run across
    // two neighbours: code "A1" and match "Brick" are found by "a1 br".
    const QString haystack =
        QStringList{json_string(rule, "code"), json_string(rule, "match"), json_string(rule, "unit"),
                    json_string(rule, "category"), builder_rule_type(rule)}
            .join(QLatin1Char(' '))
            .toLower();
    return haystack.contains(needle);
}

Json builder_layer_from_rule(const PriceRule& rule)
{
    // The category stands in for a missing code, and the result fills both evs_class and evs_code.
    QString code = json_string(rule, "code");
    if (code.isEmpty())
        code = json_string(rule, "category");
    const Json& raw_parameters = member(rule, "parameters");
    const Json parameters = raw_parameters.is_object() ? raw_parameters : Json::object();
    QString method = json_string(rule, "calculation_method");
    // Without a stated method the parameters suggest one, in this order of precedence: a rule with
    // both step and thickness becomes "length / step". If none of the three keys is there, the
    // method ends as "area".
    if (method.isEmpty()) {
        if (parameters.contains("step"))
            method = QStringLiteral("length / step");
        else if (parameters.contains("thickness"))
            method = QStringLiteral("area*thickness");
        else if (parameters.contains("layers"))
            method = QStringLiteral("area * layers");
    }
    Json layer = Json::object();
    layer["name"] = to_utf8(json_string(rule, "match"));
    layer["unit"] = to_utf8(json_string(rule, "unit"));
    layer["evs_class"] = to_utf8(code);
    layer["evs_code"] = to_utf8(code);
    layer["calculation_method"] =
        to_utf8(norm_builder_method(method.isEmpty() ? QStringLiteral("area") : method));
    layer["parameters"] = parameters;
    layer["footprint_mode"] = "all";
    layer["use_net_area"] = truthy(member(rule, "use_net_area"));
    layer[kFootprintIncludeKey] = true;
    layer["type"] = to_utf8(json_string(rule, "type"));
    // This comes after the method is set because a formula overrides it: a rule with method
    // "volume" and a formula ends as "custom". An empty custom_formula gives way to formula.
    QString formula = json_string(rule, "custom_formula");
    if (formula.isEmpty())
        formula = json_string(rule, "formula");
    if (!formula.isEmpty()) {
        layer["custom_formula"] = to_utf8(formula);
        layer["calculation_method"] = "custom";
    }
    return layer;
}

double builder_layer_thickness_m(const Json& layer)
{
    // The layer's own key decides as soon as it is present: if its value does not read as a number
    // the result is 0, and the parameters are not consulted.
    if (const Json* own = find_member(layer, "thickness"))
        return finite_number(*own).value_or(0.0);
    const Json& parameters = member(layer, "parameters");
    if (const Json* nested = find_member(parameters, "thickness"))
        return finite_number(*nested).value_or(0.0);
    return 0.0;
}

double builder_footprint_sum_m(const std::vector<Json>& layers)
{
    double sum = 0.0;
    for (const Json& layer : layers) {
        const Json* include = find_member(layer, kFootprintIncludeKey);
        // A missing key counts as included, so layers that have been through builder_result_layers
        // still add up. Included layers of 0.24 and 0.02 give 0.26.
        if (include == nullptr || truthy(*include))
            sum += builder_layer_thickness_m(layer);
    }
    return sum;
}

// The method is stored as given and compared exactly with "custom", so it should be one of the
// builder_methods spellings; "Custom" would drop the formula.
void set_builder_layer_method(Json& layer, const QString& method)
{
    if (!layer.is_object())
        return;
    layer["calculation_method"] = to_utf8(method);
    if (method == QLatin1String("custom"))
        return;
    layer.erase("custom_formula");
    layer.erase("formula");
    if (layer.contains("parameters") && layer["parameters"].is_object())
        layer["parameters"].erase("formula");
}

void set_builder_layer_thickness_mm(Json& layer, double millimetres)
{
    // Setting a key on a JSON value such as an array or a number throws, hence the early return.
    if (!layer.is_object())
        return;
    // 240 mm is stored as 0.24. Both places are written because builder_layer_thickness_m prefers
    // the layer's own key, and a parameters' value left behind would contradict it.
    const double metres = millimetres / 1000.0;
    layer["thickness"] = metres;
    // Parameters that are missing or no object are replaced by an empty object, since the nested
    // write below needs one.
    if (!layer.contains("parameters") || !layer["parameters"].is_object())
        layer["parameters"] = Json::object();
    layer["parameters"]["thickness"] = metres;
}

std::vector<Json> builder_result_layers(const std::vector<Json>& layers)
{
    std::vector<Json> out;
    out.reserve(layers.size());
    // The loop variable is a copy on purpose: the key is erased from it and it is moved into the
    // result, while the caller's layers keep their footprint flags. Values that are no objects
    // pass through unchanged, because erasing a key from them would throw.
    for (Json layer : layers) {
        if (layer.is_object())
            layer.erase(kFootprintIncludeKey);
        out.push_back(std::move(layer));
    }
    return out;
}

} // namespace kelvoran
