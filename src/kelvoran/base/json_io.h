#pragma once
// The one place that reads and writes the program's JSON files, with the small helpers every
// reader and writer of stored values shares. Files keep their key order, tell
// integers from reals and pass unknown keys through, so everything uses nlohmann's ordered_json.

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kelvoran {

using Json = nlohmann::ordered_json;
// The form a project file keeps its lists of records in.
using JsonList = std::vector<Json>;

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

// The same reading through nlohmann's parser alone, the reference parse_json is held to; slower.
Json parse_json_with_nlohmann(std::string_view text);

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

// --- Reading members leniently ---------------------------------------------------------------

// The member of an object; a null value when the value is no object or has no such key.
const Json& member(const Json& object, std::string_view key);
// The same as a pointer; nullptr when absent.
const Json* find_member(const Json& object, std::string_view key);
// The truth of a stored value as older files mean it: null, false, 0, "" and empty lists and maps
// are false, everything else true.
bool truthy(const Json& value);

// --- Building values -------------------------------------------------------------------------

// A list of texts.
Json text_list(const QStringList& texts);
// A list of the values of a container, each converted by Json's own constructors.
template <typename Container> Json json_array_of(const Container& values)
{
    Json out = Json::array();
    for (const auto& value : values)
        out.push_back(value);
    return out;
}
// A map of a keyed container: key_text gives each key's text, the values are taken as they are.
template <typename Map, typename KeyText> Json json_object_of(const Map& map, KeyText&& key_text)
{
    Json out = Json::object();
    for (const auto& [key, value] : map)
        out[key_text(key)] = value;
    return out;
}
// A map of a container keyed by QString.
template <typename Map> Json json_object_of(const Map& map)
{
    return json_object_of(map, [](const QString& key) { return to_utf8(key); });
}

// --- Writing text ----------------------------------------------------------------------------

// Receives the text of a long write in pieces.
using TextSink = std::function<void(std::string_view)>;

// Writes JSON text with the same bytes as dump_json with an indent of 2, without going through
// nlohmann's serializer for the common cases: its byte-by-byte UTF-8 walk costs seconds on the
// hundreds of megabytes of Base64 a large project holds. Strings that are not valid UTF-8 (which
// nlohmann repairs with U+FFFD in its own way) are handed to nlohmann itself. Writers of records
// that are not JSON values (the project file's take-off records) build on the pieces.
class JsonTextWriter
{
public:
    // out grows past this before a sink is handed what it holds.
    static constexpr std::size_t kSpillSize = 4u << 20;

    // Without a sink everything goes to out; with one, out is handed to the sink whenever it grows
    // past kSpillSize, and shared texts go to the sink as they are, without a copy.
    explicit JsonTextWriter(std::string& out, const TextSink* sink = nullptr)
        : out_(out)
        , sink_(sink)
    {
    }

    void spill(bool all = false);

    void value(const Json& v, unsigned indent);
    void string(std::string_view s);
    // A text straight from UTF-16: the same bytes as string(to_utf8(text)).
    void text(const QString& v);
    void real(double number);
    void integer(std::int64_t number);
    void integer(std::uint64_t number);
    void boolean(bool v) { out_.append(v ? "true" : "false"); }
    void null() { out_.append("null"); }
    // A text that needs no escaping (Base64), written as it is: with a sink, without a copy.
    void plain_string(const std::string& text);

    // `{`, then each member written by each(i, inner) after its key key(i), then `}`; `{}` when
    // count is 0.
    template <typename Key, typename Each>
    void members(std::size_t count, unsigned indent, Key&& key, Each&& each)
    {
        if (count == 0) {
            out_.append("{}");
            return;
        }
        out_.append("{\n");
        const unsigned inner = indent + 2;
        for (std::size_t i = 0; i < count; ++i) {
            if (i > 0)
                out_.append(",\n");
            out_.append(inner, ' ');
            string(key(i));
            out_.append(": ");
            each(i, inner);
        }
        out_.push_back('\n');
        out_.append(indent, ' ');
        out_.push_back('}');
    }

    // `{`, then every member of the object v, its value written by each(key, value, inner), then
    // `}`; `{}` when v is empty.
    template <typename Each> void object_members(const Json& v, unsigned indent, Each&& each)
    {
        if (v.empty()) {
            out_.append("{}");
            return;
        }
        out_.append("{\n");
        const unsigned inner = indent + 2;
        bool first = true;
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (!first)
                out_.append(",\n");
            first = false;
            out_.append(inner, ' ');
            string(it.key());
            out_.append(": ");
            each(it.key(), it.value(), inner);
        }
        out_.push_back('\n');
        out_.append(indent, ' ');
        out_.push_back('}');
    }

    // `[`, then each element written by each(i, inner), then `]`; `[]` when count is 0. A sink is
    // handed what has grown after every element.
    template <typename Each> void elements(std::size_t count, unsigned indent, Each&& each)
    {
        if (count == 0) {
            out_.append("[]");
            return;
        }
        out_.append("[\n");
        const unsigned inner = indent + 2;
        for (std::size_t i = 0; i < count; ++i) {
            if (i > 0)
                out_.append(",\n");
            out_.append(inner, ' ');
            each(i, inner);
            spill();
        }
        out_.push_back('\n');
        out_.append(indent, ' ');
        out_.push_back(']');
    }

private:
    void object(const Json& v, unsigned indent);
    void array(const Json& v, unsigned indent);
    void escape(unsigned char c);

protected:
    std::string& out_;
    const TextSink* sink_;
};

} // namespace kelvoran
