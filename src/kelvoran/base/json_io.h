#pragma once
// The one place that reads and writes the program's JSON files. Files keep their key order, tell
// integers from reals and pass unknown keys through, so everything uses nlohmann's ordered_json.

#include <QString>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kelvoran {

using Json = nlohmann::ordered_json;

class JsonError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class FileWriteError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

enum class WriteMode {
    // Temporary file in the same folder, flushed to disk, renamed over the target.
    Atomic,
    // Straight over the target (small files whose owners accept a torn write).
    Direct,
};

// UTF-8, non-ASCII kept, two-space indent, reals in their shortest round-trip form (".0" on whole
// values). NaN and the infinities, which strict JSON cannot hold, are written as the tokens NaN,
// Infinity and -Infinity that parse_json reads back.
std::string dump_json(const Json& value, int indent = 2);

// Parses JSON text; also accepts the NaN, Infinity and -Infinity tokens that older files may hold.
// Throws JsonError on malformed text.
Json parse_json(std::string_view text);

// Throws JsonError when the file is missing, unreadable or not JSON.
Json read_json_file(const QString& path);

// Every failure gives no value: for the small settings files that count as empty when unreadable.
std::optional<Json> try_read_json_file(const QString& path) noexcept;

// Creates missing folders. Throws FileWriteError with a readable message on failure.
void write_json_file(const QString& path, const Json& value, WriteMode mode = WriteMode::Atomic);

// The same, with any failure ignored; returns whether the file was written.
bool write_json_file_quietly(const QString& path, const Json& value,
                             WriteMode mode = WriteMode::Atomic) noexcept;

// Writes bytes to path through "<path>.tmp": write, flush to disk, rename over the target.
void write_file_atomically(const QString& path, const QByteArray& bytes);

// --- QString bridges -------------------------------------------------------------------------
Json to_json(const QString& text);
// The text of a JSON string; other values give their compact JSON text, null gives "".
QString json_to_qstring(const Json& value);
// Text member of an object, or fallback when missing or not an object.
QString json_string(const Json& object, std::string_view key, const QString& fallback = {});
std::string to_utf8(const QString& text);
QString from_utf8(std::string_view text);

// Length of the valid UTF-8 sequence at text[at] (a lead byte of 0x80 or above), 0 when invalid:
// overlong forms, surrogates and code points above U+10FFFF are invalid, as for the JSON parser.
std::size_t utf8_sequence_length(std::string_view text, std::size_t at);

} // namespace kelvoran
