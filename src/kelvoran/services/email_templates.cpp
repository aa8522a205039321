#include "kelvoran/services/email_templates.h"

#include <QFileInfo>

#include <algorithm>

namespace kelvoran::services {

namespace {

QString name_of(const Json& row)
{
    return json_to_qstring(member(row, "name")).trimmed();
}

Json row_of(const Json& stored, const TemplateKeys& keys)
{
    Json row = Json::object();
    for (const std::string_view key : keys) {
        const QString text = json_to_qstring(member(stored, key));
        row[std::string(key)] = to_json(key == "name" ? text.trimmed() : text);
    }
    return row;
}

void sort_by_name(std::vector<Json>& rows)
{
    std::stable_sort(rows.begin(), rows.end(), [](const Json& a, const Json& b) {
        return name_of(a).toLower() < name_of(b).toLower();
    });
}

} // namespace

const TemplateKeys& email_template_keys()
{
    static const TemplateKeys keys{"name", "subject", "bid_package_name", "body"};
    return keys;
}

const TemplateKeys& signature_template_keys()
{
    static const TemplateKeys keys{"name", "text", "image_name", "image_mime", "image_data", "image_width"};
    return keys;
}

std::vector<Json> load_template_rows(const QString& path, const TemplateKeys& keys)
{
    std::vector<Json> rows;
    if (!QFileInfo(path).isFile())
        return rows;
    const std::optional<Json> data = try_read_json_file(path);
    if (!data)
        return rows;
    const Json& list = data->is_object() ? member(*data, "templates") : *data;
    if (!list.is_array())
        return rows;
    for (const Json& stored : list) {
        if (stored.is_object() && !name_of(stored).isEmpty())
            rows.push_back(row_of(stored, keys));
    }
    sort_by_name(rows);
    return rows;
}

void save_template_rows(const QString& path, const std::vector<Json>& rows, const TemplateKeys& keys)
{
    std::vector<Json> kept;
    QStringList taken;
    for (const Json& stored : rows) {
        if (!stored.is_object())
            continue;
        const QString key = name_of(stored).toLower();
        if (key.isEmpty() || taken.contains(key))
            continue;
        taken << key;
        kept.push_back(row_of(stored, keys));
    }
    sort_by_name(kept);
    write_json_file(path, Json::object({{"templates", json_array_of(kept)}}), WriteMode::Atomic);
}

int find_template_row(const std::vector<Json>& rows, const QString& name)
{
    const QString wanted = name.trimmed().toLower();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (name_of(rows[i]).toLower() == wanted)
            return static_cast<int>(i);
    }
    return -1;
}

std::vector<Json> _load_email_templates(const QString& path)
{
    return load_template_rows(path, email_template_keys());
}

void _save_email_templates(const std::vector<Json>& rows, const QString& path)
{
    save_template_rows(path, rows, email_template_keys());
}

std::vector<Json> _load_signature_templates(const QString& path)
{
    return load_template_rows(path, signature_template_keys());
}

void _save_signature_templates(const std::vector<Json>& rows, const QString& path)
{
    save_template_rows(path, rows, signature_template_keys());
}

} // namespace kelvoran::services
