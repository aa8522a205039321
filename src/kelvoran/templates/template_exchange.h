#pragma once
// Template exchange files, written by "Export templates" and read by "Import templates": UTF-8 JSON
// holding one object with the key construction_types (a bare list of templates is read too).

#include "kelvoran/base/json_io.h"

#include <QByteArray>
#include <QString>

#include <stdexcept>
#include <vector>

namespace kelvoran {

// A file that cannot be read as templates at all: its text says why.
class TemplateExchangeError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Deeper JSON than this is refused before it is parsed: nothing the program writes comes near it,
// and the JSON library copies nested values recursively.
inline constexpr int MAX_TEMPLATE_JSON_DEPTH = 256;

// The normalised templates of a file's bytes: the construction_types value of an object, else the
// top-level value itself, so a top-level text, null or object without the key gives none. Throws
// TemplateExchangeError for bytes that are no UTF-8 JSON, nest too deeply, or hold a number or a
// truth value.
std::vector<Json> read_template_exchange(const QByteArray& bytes);
// Reads the file; a file that cannot be opened throws TemplateExchangeError too.
std::vector<Json> read_template_exchange_file(const QString& path);

// The file's bytes: {"construction_types": [...]} of the normalised templates, indented by two.
QByteArray template_exchange_bytes(const std::vector<Json>& types);
// Writes the file through a temporary file renamed over it, making its folder; throws on failure.
void write_template_exchange_file(const QString& path, const std::vector<Json>& types);

} // namespace kelvoran
