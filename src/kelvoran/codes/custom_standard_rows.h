#pragma once
// One code of a custom classification standard, as the editor's table, its CSV files and the custom
// standards file hold it: four texts. In the file a row is a JSON object with the keys code, name,
// parent and order; rows taken over from a built-in or file standard may carry the order as a number,
// which reads back as its text, so every row can be shown and edited as four cells.

#include "kelvoran/base/json_io.h"

#include <QString>

#include <vector>

namespace kelvoran {

struct CustomStandardRow
{
    QString code;
    // Empty for a root.
    QString parent;
    QString name;
    // The sort position among siblings; read as a decimal number when the tree is built, and
    // ignored there when empty or not a number.
    QString order;

    friend bool operator==(const CustomStandardRow&, const CustomStandardRow&) = default;
};

// {"code", "name", "parent", "order"}, all four as JSON strings.
inline Json custom_standard_row_to_json(const CustomStandardRow& row)
{
    Json object = Json::object();
    object["code"] = to_utf8(row.code);
    object["name"] = to_utf8(row.name);
    object["parent"] = to_utf8(row.parent);
    object["order"] = to_utf8(row.order);
    return object;
}

// A missing key or null reads as empty text, a number or any other value as its JSON text (an order
// of 3 gives "3", of 2.5 gives "2.5"). A value that is not an object gives an empty row.
inline CustomStandardRow custom_standard_row_from_json(const Json& object)
{
    CustomStandardRow row;
    if (!object.is_object())
        return row;
    const auto field = [&object](const char* key) {
        const auto it = object.find(key);
        return it == object.end() ? QString() : json_to_qstring(*it);
    };
    row.code = field("code");
    row.parent = field("parent");
    row.name = field("name");
    row.order = field("order");
    return row;
}

// Values that are not objects are skipped.
inline std::vector<CustomStandardRow> custom_standard_rows_from_json(const std::vector<Json>& rows)
{
    std::vector<CustomStandardRow> result;
    result.reserve(rows.size());
    for (const Json& row : rows) {
        if (row.is_object())
            result.push_back(custom_standard_row_from_json(row));
    }
    return result;
}

inline std::vector<Json> custom_standard_rows_to_json(const std::vector<CustomStandardRow>& rows)
{
    std::vector<Json> result;
    result.reserve(rows.size());
    for (const CustomStandardRow& row : rows)
        result.push_back(custom_standard_row_to_json(row));
    return result;
}

// Conversions for nlohmann's value conversions (Json j = row; j.get<CustomStandardRow>()).
inline void to_json(Json& json, const CustomStandardRow& row)
{
    json = custom_standard_row_to_json(row);
}
inline void from_json(const Json& json, CustomStandardRow& row)
{
    row = custom_standard_row_from_json(json);
}

} // namespace kelvoran
