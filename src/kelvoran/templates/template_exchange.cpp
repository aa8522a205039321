/*
 * Turns the bytes of a template file into normalised templates and back. Reading measures the
 * nesting of the raw bytes, parses them, picks the list out of its wrapping object and normalises
 * it; writing normalises the templates again, wraps them and dumps them. The functions share no
 * state, and the two that take a path only add file access around the byte functions.
 */
#include "kelvoran/templates/template_exchange.h"

#include "kelvoran/templates/construction_book.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <string>
#include <string_view>

namespace kelvoran {

namespace {

// The deepest nesting of lists and maps outside strings.
int nesting_depth(std::string_view text)
{
    int depth = 0;
    int deepest = 0;
    bool in_string = false;
    // A byte scan suits UTF-8, since no byte of a multi-byte character equals a quote, backslash
    // or bracket.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            // The byte after a backslash is skipped, so an escaped quote does not end the string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            // [[1],{"a":[2]}] gives 3. At 257 the scan stops early; 256 still passes.
            deepest = std::max(deepest, ++depth);
            if (deepest > MAX_TEMPLATE_JSON_DEPTH)
                return deepest;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

} // namespace

std::vector<Json> read_template_exchange(const QByteArray& bytes)
{
    const std::string_view text(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    if (nesting_depth(text) > MAX_TEMPLATE_JSON_DEPTH)
        throw TemplateExchangeError("The file nests lists and maps more than " +
                                    std::to_string(MAX_TEMPLATE_JSON_DEPTH) + " levels deep.");
    Json value;
    try {
        value = parse_json(text);
    } catch (const std::exception& failure) {
        throw TemplateExchangeError(std::string("The file is not valid JSON: ") + failure.what());
    }
    if (value.is_number() || value.is_boolean())
        throw TemplateExchangeError("The file holds a single " +
                                    std::string(value.is_boolean() ? "truth value" : "number") +
                                    ", not templates.");
    // list refers into value, so value has to live until the normalising is done.
    const Json& list =
        value.is_object() && value.contains("construction_types") ? value["construction_types"] : value;
    return normalize_construction_types(list);
}

std::vector<Json> read_template_exchange_file(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw TemplateExchangeError(to_utf8(file.errorString()));
    const QByteArray bytes = file.readAll();
    // readAll returns what it got before a failure, so a partial read shows only in error().
    if (file.error() != QFileDevice::NoError)
        throw TemplateExchangeError(to_utf8(file.errorString()));
    return read_template_exchange(bytes);
}

QByteArray template_exchange_bytes(const std::vector<Json>& types)
{
    Json file = Json::object();
    file["construction_types"] = json_array_of(normalize_construction_types(types));
    const std::string text = dump_json(file, 2);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

void write_template_exchange_file(const QString& path, const std::vector<Json>& types)
{
    const QString folder = QFileInfo(path).absolutePath();
    // mkpath also succeeds when the folder is already there.
    if (!QDir().mkpath(folder))
        throw TemplateExchangeError("Cannot create the folder " + to_utf8(folder) + ".");
    write_file_atomically(path, template_exchange_bytes(types));
}

} // namespace kelvoran
