/*
 * Reads JSON text into Json values and writes them back, keeping NaN and the infinities, which
 * standard JSON cannot hold. Reading tries simdjson on the text as it is, then on a copy with the
 * special tokens turned into marker strings, and last nlohmann, whose failure becomes a JsonError.
 * Writing goes one of two ways: dump_json builds a whole text through nlohmann, while
 * JsonTextWriter appends to a buffer that it can hand to a sink piece by piece. The file functions
 * add folder creation and error texts, and small helpers read members without throwing for a
 * missing key.
 */
#include "kelvoran/base/json_io.h"

#include "kelvoran/base/atomic_file.h"

#include "kelvoran/base/parallel_for.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace kelvoran {

namespace {

// Older files may hold the non-standard tokens NaN, Infinity and -Infinity. They are swapped for
// marker strings before parsing and turned back into numbers afterwards; the markers begin with a
// NUL character, which no text the program writes contains.
constexpr std::string_view kNanMarker = "\\u0000kv:NaN";
constexpr std::string_view kInfMarker = "\\u0000kv:Inf";
constexpr std::string_view kNegInfMarker = "\\u0000kv:-Inf";

bool replace_special_tokens(std::string_view text, std::string& out)
{
    bool replaced = false;
    bool in_string = false;
    out.clear();
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            out.push_back(c);
            // An escaped character is copied along with its backslash, so the quote in \" does not
            // end the string.
            if (c == '\\' && i + 1 < text.size()) {
                out.push_back(text[++i]);
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        if (c == '"') {
            in_string = true;
            out.push_back(c);
            continue;
        }
        const std::string_view rest = text.substr(i);
        auto swap = [&](std::string_view token, std::string_view marker) {
            if (!rest.starts_with(token))
                return false;
            out.push_back('"');
            out.append(marker);
            out.push_back('"');
            // The loop's own ++i takes the last step past the token.
            i += token.size() - 1;
            replaced = true;
            return true;
        };
        if (swap("NaN", kNanMarker) || swap("-Infinity", kNegInfMarker) || swap("Infinity", kInfMarker))
            continue;
        out.push_back(c);
    }
    return replaced;
}

// Iterative, so that deeply nested input cannot exhaust the stack.
void restore_special_numbers(Json& root)
{
    // The pointers stay good during the walk, because only leaf values are replaced and no list or
    // object changes its size.
    std::vector<Json*> pending{&root};
    while (!pending.empty()) {
        Json& value = *pending.back();
        pending.pop_back();
        if (value.is_string()) {
            const std::string& text = value.get_ref<const std::string&>();
            if (text.size() > 4 && text[0] == '\0' && text.compare(1, 3, "kv:") == 0) {
                // name points into the string that an assignment below destroys, so it must not be
                // read after one.
                const std::string_view name = std::string_view(text).substr(4);
                if (name == "NaN")
                    value = std::nan("");
                else if (name == "Inf")
                    value = HUGE_VAL;
                else if (name == "-Inf")
                    value = -HUGE_VAL;
            }
        } else if (value.is_structured()) {
            for (auto& element : value)
                pending.push_back(&element);
        }
    }
}

} // namespace

namespace {

// Lets dump_json spare the copy and the extra passes over the text when all numbers are finite.
bool has_non_finite(const Json& root)
{
    std::vector<const Json*> pending{&root};
    while (!pending.empty()) {
        const Json& value = *pending.back();
        pending.pop_back();
        if (value.is_number_float() && !std::isfinite(value.get<double>()))
            return true;
        if (value.is_structured()) {
            for (const auto& element : value)
                pending.push_back(&element);
        }
    }
    return false;
}

// nlohmann writes null for NaN and the infinities; older files and other readers of the project
// file expect the tokens. The values travel through the dump as marker strings and are swapped for
// the tokens in the text.
void mark_non_finite(Json& root)
{
    std::vector<Json*> pending{&root};
    while (!pending.empty()) {
        Json& value = *pending.back();
        pending.pop_back();
        if (value.is_number_float()) {
            const double number = value.get<double>();
            // The lengths are given because a marker begins with a NUL, at which a plain C string
            // would end: the NUL, "kv:" and "NaN" make 7.
            if (std::isnan(number))
                value = std::string("\0kv:NaN", 7);
            else if (std::isinf(number))
                value = number > 0 ? std::string("\0kv:Inf", 7) : std::string("\0kv:-Inf", 8);
        } else if (value.is_structured()) {
            for (auto& element : value)
                pending.push_back(&element);
        }
    }
}

// from must not be empty, as an empty text is found at every position. The search goes on behind
// the inserted text, so that is not searched again.
void replace_all(std::string& text, std::string_view from, std::string_view to)
{
    std::size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
}

} // namespace

// Bytes that are not valid UTF-8 come out as the replacement character instead of throwing.
std::string dump_json(const Json& value, int indent)
{
    if (!has_non_finite(value))
        return value.dump(indent, ' ', false, Json::error_handler_t::replace);
    // The caller's value is const, so the markers go into a copy.
    Json marked = value;
    mark_non_finite(marked);
    std::string text = marked.dump(indent, ' ', false, Json::error_handler_t::replace);
    replace_all(text, "\"\\u0000kv:NaN\"", "NaN");
    replace_all(text, "\"\\u0000kv:-Inf\"", "-Infinity");
    replace_all(text, "\"\\u0000kv:Inf\"", "Infinity");
    return text;
}

namespace {

// simdjson validates as strictly as nlohmann and parses several times faster; its document is
// turned into nlohmann values here. Whatever it refuses (and what it cannot hold, such as integers
// beyond 64 bits, or nesting past its depth) goes to nlohmann, whose reading and error texts stay
// the reference.
class DocumentConverter
{
public:
    // With markers, the strings that stand for NaN and the infinities become those numbers again.
    explicit DocumentConverter(bool markers)
        : markers_(markers)
    {
    }

    // top is passed for the root of a large document and handed on to the lists directly under a
    // root object. Deeper values are converted with it false, so no thread starts further threads.
    // value_unsafe skips an error check that the switch on type() has already settled.
    void convert(simdjson::dom::element element, Json& out, bool top = false) const
    {
        using Type = simdjson::dom::element_type;
        switch (element.type()) {
        case Type::ARRAY:
            convert_array(element.get_array().value_unsafe(), out, top);
            return;
        case Type::OBJECT:
            convert_object(element.get_object().value_unsafe(), out, top);
            return;
        case Type::INT64: {
            // nlohmann keeps numbers without a sign unsigned.
            const std::int64_t number = element.get_int64().value_unsafe();
            if (number >= 0)
                out = static_cast<std::uint64_t>(number);
            else
                out = number;
            return;
        }
        case Type::UINT64:
            out = element.get_uint64().value_unsafe();
            return;
        case Type::DOUBLE:
            out = element.get_double().value_unsafe();
            return;
        case Type::STRING:
            convert_string(element.get_string().value_unsafe(), out);
            return;
        case Type::BOOL:
            out = element.get_bool().value_unsafe();
            return;
        case Type::NULL_VALUE:
            out = nullptr;
            return;
        }
    }

private:
    // Lists this long in a large document are converted on several threads.
    static constexpr std::size_t kParallelElements = 4096;

    // Markers are looked for just when the text was patched; in any other document a string that
    // happens to begin like one stays a string.
    void convert_string(std::string_view text, Json& out) const
    {
        if (markers_ && text.size() > 4 && text[0] == '\0' && text.substr(1, 3) == "kv:") {
            const std::string_view name = text.substr(4);
            if (name == "NaN") {
                out = std::nan("");
                return;
            }
            if (name == "Inf") {
                out = HUGE_VAL;
                return;
            }
            if (name == "-Inf") {
                out = -HUGE_VAL;
                return;
            }
        }
        out = std::string(text);
    }

    void convert_array(simdjson::dom::array array, Json& out, bool top) const
    {
        out = Json::array();
        auto& values = out.get_ref<Json::array_t&>();
        std::size_t count = array.size();
        // simdjson's size() stops at 0xFFFFFF for longer lists, so at that value the elements are
        // counted by walking the list.
        if (count == 0xFFFFFF) {
            count = 0;
            for (auto it = array.begin(); it != array.end(); ++it)
                ++count;
        }
        // All slots exist before the first is filled, so the threads can write to theirs without
        // the list moving.
        values.resize(count);
        if (top && count >= kParallelElements) {
            convert_in_parallel(array, values);
            return;
        }
        std::size_t i = 0;
        for (simdjson::dom::element element : array)
            convert(element, values[i++]);
    }

    void convert_in_parallel(simdjson::dom::array array, Json::array_t& values) const
    {
        // simdjson's lists can only be walked forward; collecting the element handles gives the
        // chunks access by index.
        std::vector<simdjson::dom::element> elements;
        elements.reserve(values.size());
        for (simdjson::dom::element element : array)
            elements.push_back(element);
        constexpr std::size_t kChunk = 512;
        // The division rounds up so that a partial chunk counts: 5000 elements give 10 chunks, the
        // last covering 4608 to 4999. Chunks do not overlap, so the writes need no lock.
        parallel_for((elements.size() + kChunk - 1) / kChunk, [&](std::size_t chunk) {
            const std::size_t end = std::min(elements.size(), (chunk + 1) * kChunk);
            for (std::size_t i = chunk * kChunk; i < end; ++i)
                convert(elements[i], values[i]);
        });
    }

    // A key given twice keeps the place of its first occurrence and the value of its last, as
    // nlohmann's own parser leaves it.
    void convert_object(simdjson::dom::object object, Json& out, bool top) const
    {
        out = Json::object();
        // Filling the container beneath the object bypasses the object's own lookup of existing
        // keys, so this loop has to find duplicates itself.
        auto& members = static_cast<Json::object_t::Container&>(out.get_ref<Json::object_t&>());
        members.reserve(object.size());
        constexpr std::size_t kLinear = 64;
        std::array<std::uint64_t, kLinear> hashes;
        std::unordered_map<std::string_view, std::size_t> positions;
        for (simdjson::dom::key_value_pair field : object) {
            const std::string_view key = field.key;
            std::size_t at = members.size();
            // While fewer than 64 members are held, a scan over their hashes finds a repeated key.
            // After that the map is used, filled first with the members found so far.
            if (members.size() < kLinear && positions.empty()) {
                const std::uint64_t hash = key_hash(key);
                for (std::size_t i = 0; i < members.size(); ++i) {
                    if (hashes[i] == hash && members[i].first == key) {
                        at = i;
                        break;
                    }
                }
                if (at == members.size())
                    hashes[at] = hash;
            } else {
                if (positions.empty()) {
                    positions.reserve(object.size());
                    for (std::size_t i = 0; i < members.size(); ++i)
                        positions.emplace(members[i].first, i);
                }
                // emplace leaves an existing entry alone, so at becomes the old position for a
                // repeated key and members.size() for a new one.
                const auto [found, inserted] = positions.emplace(key, members.size());
                at = found->second;
            }
            if (at == members.size())
                members.emplace_back(std::string(key), Json());
            // In a large {"a": [...]} the list may be spread over threads; a list inside a nested
            // object may not.
            const bool large_member = top && field.value.type() == simdjson::dom::element_type::ARRAY;
            convert(field.value, members[at].second, large_member);
        }
    }

    // Only a filter for the scan above, which compares the keys as well, so two keys sharing a
    // hash are still told apart.
    static std::uint64_t key_hash(std::string_view key)
    {
        std::uint64_t hash = 0xcbf29ce484222325ULL ^ key.size();
        for (const char c : key)
            hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
        return hash;
    }

    bool markers_;
};

// nlohmann's exceptions leave as JsonError, the type read_json_file throws too. When markers is
// set, a position named in the message counts in the patched text.
Json parse_with_nlohmann(std::string_view text, bool markers)
{
    try {
        Json value = Json::parse(text);
        if (markers)
            restore_special_numbers(value);
        return value;
    } catch (const Json::exception& error) {
        throw JsonError(error.what());
    }
}

// The document, or nothing when simdjson refuses the text.
std::optional<Json> parse_with_simdjson(std::string_view text, bool markers)
{
    // Small texts (the settings files, most of what is parsed) reuse one parser per thread; a large
    // one gets its own, so that its buffers are given back.
    constexpr std::size_t kReusedCapacity = 1u << 20;
    thread_local simdjson::dom::parser reused;
    std::optional<simdjson::dom::parser> own;
    simdjson::dom::parser* parser = &reused;
    if (text.size() > kReusedCapacity)
        parser = &own.emplace();
    // The element handles point into the parser's buffers, so the document has to be converted
    // before this thread parses again or own goes out of scope.
    simdjson::dom::element root;
    if (parser->parse(text.data(), text.size()).get(root) != simdjson::SUCCESS)
        return std::nullopt;
    Json value;
    // Only a large document's long lists are worth the threads.
    DocumentConverter(markers).convert(root, value, text.size() >= kReusedCapacity);
    return value;
}

} // namespace

Json parse_json(std::string_view text)
{
    // The text is tried unpatched first, so valid JSON is not copied. simdjson refuses a bare NaN,
    // which leads to the patched copy. When nothing was replaced, a second try would only fail
    // again, so nlohmann gets the text at once.
    if (std::optional<Json> value = parse_with_simdjson(text, false))
        return std::move(*value);
    std::string patched;
    const bool replaced = replace_special_tokens(text, patched);
    if (replaced) {
        if (std::optional<Json> value = parse_with_simdjson(patched, true))
            return std::move(*value);
    }
    return parse_with_nlohmann(replaced ? std::string_view(patched) : text, replaced);
}

// Handles the special tokens and errors as parse_json does, but leaves simdjson out and so always
// makes the patched copy.
Json parse_json_with_nlohmann(std::string_view text)
{
    std::string patched;
    const bool replaced = replace_special_tokens(text, patched);
    return parse_with_nlohmann(replaced ? std::string_view(patched) : text, replaced);
}

Json read_json_file(const QString& path)
{
    QFile file(path);
    if (!file.exists())
        throw JsonError("File not found: " + to_utf8(path));
    if (!file.open(QIODevice::ReadOnly))
        throw JsonError("Cannot read " + to_utf8(path) + ": " + to_utf8(file.errorString()));
    const QByteArray bytes = file.readAll();
    // text only views bytes, which must live until the parse is done. A UTF-8 byte-order mark is
    // no part of the JSON value and is dropped.
    std::string_view text(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    return parse_json(text);
}

// A missing, an unreadable and a malformed file all give nothing; a file holding just null gives a
// value, namely that null.
std::optional<Json> try_read_json_file(const QString& path) noexcept
{
    try {
        return read_json_file(path);
    } catch (...) {
        return std::nullopt;
    }
}

void write_file_atomically(const QString& path, const QByteArray& bytes)
{
    AtomicFileWriter writer(path);
    writer.write(bytes.constData(), bytes.size());
    writer.commit();
}

void write_json_file(const QString& path, const Json& value, WriteMode mode)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        throw FileWriteError("Cannot create folder " + to_utf8(folder));
    // The text is finished before the file is opened, because opening with Truncate drops the old
    // contents.
    std::string text = dump_json(value);
    const QByteArray bytes(text.data(), static_cast<qsizetype>(text.size()));
    if (mode == WriteMode::Atomic) {
        write_file_atomically(path, bytes);
        return;
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw FileWriteError("Cannot write " + to_utf8(path) + ": " + to_utf8(file.errorString()));
    // write may do no more than fill QFile's buffer. Without the flush, an error such as a full
    // disk would first appear when the file closes, where nobody asks for it.
    if (file.write(bytes) != bytes.size() || !file.flush())
        throw FileWriteError("Cannot write " + to_utf8(path) + ": " + to_utf8(file.errorString()));
}

// false stands for a failure at any step, be it the folder, the text or the file, without telling
// which.
bool write_json_file_quietly(const QString& path, const Json& value, WriteMode mode) noexcept
{
    try {
        write_json_file(path, value, mode);
        return true;
    } catch (...) {
        return false;
    }
}

Json to_json(const QString& text)
{
    return Json(to_utf8(text));
}

// A string gives its contents without quotes and null gives an empty text. Anything else gives its
// compact JSON: true becomes "true" and [1, 2] becomes "[1,2]".
QString json_to_qstring(const Json& value)
{
    if (value.is_string())
        return from_utf8(value.get_ref<const std::string&>());
    if (value.is_null())
        return {};
    return from_utf8(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// The fallback serves a missing key or a value that is no object. A key present with null gives an
// empty text, not the fallback.
QString json_string(const Json& object, std::string_view key, const QString& fallback)
{
    if (!object.is_object())
        return fallback;
    const auto it = object.find(std::string(key));
    if (it == object.end())
        return fallback;
    return json_to_qstring(*it);
}

std::string to_utf8(const QString& text)
{
    return text.toStdString();
}

QString from_utf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Returns the length of the valid UTF-8 sequence starting at at, or 0 when there is none: E2 82 AC
// gives 3. at must be below text.size(), since the lead byte is read unchecked. An ASCII byte
// gives 0 too, so callers deal with those first.
std::size_t utf8_sequence_length(std::string_view text, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // C0 and C1 could only begin over-long forms of ASCII, so they fall through to 0, as stray
    // continuation bytes do.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // The narrowed range of the second byte shuts out over-long forms (after E0 and F0),
        // surrogates (after ED) and values beyond U+10FFFF (after F4). ED A0 80 would be U+D800;
        // A0 is above 9F, so it gives 0.
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    // Checked before the later bytes are read; a sequence cut off by the end of the text counts as
    // broken.
    if (at + length > text.size())
        return 0;
    const unsigned char second = byte(at + 1);
    if (second < low || second > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF)
            return 0;
    }
    return length;
}

// --- Reading members leniently ---------------------------------------------------------------

const Json& member(const Json& object, std::string_view key)
{
    // One shared null stands for all absent members, so the result can be a reference. A caller
    // that must tell an absent member from a null one needs find_member.
    static const Json absent;
    const Json* found = find_member(object, key);
    return found != nullptr ? *found : absent;
}

// The pointer leads into object itself and holds only until that is changed or destroyed.
const Json* find_member(const Json& object, std::string_view key)
{
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// Empty and zero values are false. Strings go by length alone, so "0" and "false" are true, and
// NaN is true because it differs from 0.
bool truthy(const Json& v)
{
    switch (v.type()) {
    case Json::value_t::null:
        return false;
    case Json::value_t::boolean:
        return v.get<bool>();
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
        return v.get<double>() != 0.0;
    case Json::value_t::string:
        return !v.get_ref<const std::string&>().empty();
    case Json::value_t::array:
    case Json::value_t::object:
        return !v.empty();
    default:
        return false;
    }
}

Json text_list(const QStringList& texts)
{
    Json out = Json::array();
    for (const QString& text : texts)
        out.push_back(to_json(text));
    return out;
}

// --- Writing text ----------------------------------------------------------------------------

namespace {

// Multiplying kOnes by a byte value repeats it in all eight bytes: kOnes * 0x20 is
// 0x2020202020202020. kHighs picks the top bit of each byte.
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

// Whether any of the eight bytes is a control character, a quote, a backslash or not ASCII.
inline bool needs_attention(std::uint64_t word)
{
    // Nonzero exactly when some byte of v is zero. The XOR below turns bytes equal to the sought
    // character into zero, so this finds quotes and backslashes.
    auto has_zero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
    // Subtracting 0x20 sets the top bit of a byte below it: 0x0A gives 0xEA, while 'A' (0x41)
    // gives 0x21. A borrow can mark a neighbour wrongly, but only when a real hit caused it, so
    // the yes or no stays right.
    const std::uint64_t below_space = (word - kOnes * 0x20) & ~word & kHighs;
    return ((word & kHighs) | below_space | has_zero(word ^ (kOnes * '"')) |
            has_zero(word ^ (kOnes * '\\'))) != 0;
}

// Must accept the same bytes as needs_attention lets pass, or a character's treatment would depend
// on where it falls among the eight.
inline bool plain_byte(unsigned char c)
{
    return c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
}

} // namespace

// Without a sink the text simply gathers in out_. string() and text() remember a position in out_
// to roll back to, so no spill may happen while one of them is at work.
void JsonTextWriter::spill(bool all)
{
    if (sink_ != nullptr && !out_.empty() && (all || out_.size() >= kSpillSize)) {
        (*sink_)(out_);
        out_.clear();
    }
}

// object and array come back here for what they hold, so nesting is written by recursion. indent
// is the depth in spaces of the line the value starts on; the caller has already written those
// spaces.
void JsonTextWriter::value(const Json& v, unsigned indent)
{
    switch (v.type()) {
    case Json::value_t::object:
        object(v, indent);
        return;
    case Json::value_t::array:
        array(v, indent);
        return;
    case Json::value_t::string:
        string(v.get_ref<const std::string&>());
        return;
    case Json::value_t::boolean:
        boolean(v.get<bool>());
        return;
    case Json::value_t::number_integer:
        integer(v.get<std::int64_t>());
        return;
    case Json::value_t::number_unsigned:
        integer(v.get<std::uint64_t>());
        return;
    case Json::value_t::number_float:
        real(v.get<double>());
        return;
    case Json::value_t::null:
        null();
        return;
    default:
        out_.append(dump_json(v, -1));
        return;
    }
}

void JsonTextWriter::object(const Json& v, unsigned indent)
{
    object_members(v, indent,
                   [this](const std::string&, const Json& member, unsigned inner) { value(member, inner); });
}

// At indent 0 the list [1, 2] becomes "[", "  1,", "  2" and "]" on four lines. The closing
// bracket returns to the indent of the line that opened the list.
void JsonTextWriter::array(const Json& v, unsigned indent)
{
    if (v.empty()) {
        out_.append("[]");
        return;
    }
    out_.append("[\n");
    const unsigned inner = indent + 2;
    bool first = true;
    for (const auto& element : v) {
        if (!first)
            out_.append(",\n");
        first = false;
        out_.append(inner, ' ');
        value(element, inner);
        // Between two elements no string is half written, so the buffer may be emptied here.
        spill();
    }
    out_.push_back('\n');
    out_.append(indent, ' ');
    out_.push_back(']');
}

// plain_from marks the start of the run not yet copied, and at runs ahead of it. In ab, line feed,
// cd, the scan stops at 2, copies ab, writes \n and sets plain_from to 3; the last append copies
// cd. Valid multi-byte sequences stay within the run and are copied as they are.
void JsonTextWriter::string(std::string_view s)
{
    const std::size_t start = out_.size();
    out_.push_back('"');
    std::size_t at = 0;
    std::size_t plain_from = 0;
    const std::size_t size = s.size();
    while (at < size) {
        // Long runs of plain text (Base64 above all) are checked eight bytes at a time.
        while (at + 8 <= size) {
            std::uint64_t word;
            // The position need not be aligned for a 64-bit read, so the bytes are copied into
            // word.
            std::memcpy(&word, s.data() + at, 8);
            if (needs_attention(word))
                break;
            at += 8;
        }
        if (at >= size)
            break;
        const auto c = static_cast<unsigned char>(s[at]);
        if (plain_byte(c)) {
            ++at;
            continue;
        }
        if (c >= 0x80) {
            const std::size_t length = utf8_sequence_length(s, at);
            // start lies before the opening quote, so the rollback removes that too; dump writes
            // its own pair of quotes.
            if (length == 0) {
                // nlohmann's own repair of broken UTF-8, for the whole string.
                out_.resize(start);
                out_.append(Json(std::string(s)).dump(-1, ' ', false, Json::error_handler_t::replace));
                return;
            }
            at += length;
            continue;
        }
        out_.append(s.data() + plain_from, at - plain_from);
        escape(c);
        ++at;
        plain_from = at;
    }
    out_.append(s.data() + plain_from, size - plain_from);
    out_.push_back('"');
}

void JsonTextWriter::text(const QString& v)
{
    // Straight from UTF-16 for the usual texts; one with surrogates takes Qt's conversion.
    const std::size_t start = out_.size();
    out_.push_back('"');
    for (const QChar ch : v) {
        const char16_t unit = ch.unicode();
        if (unit < 0x80) {
            const auto c = static_cast<unsigned char>(unit);
            if (plain_byte(c))
                out_.push_back(static_cast<char>(c));
            else
                escape(c);
        } else if (unit < 0x800) {
            // Two bytes carry 5 and 6 bits: é (U+00E9) becomes C3 A9. The last branch spreads 4, 6
            // and 6 bits over three: € (U+20AC) becomes E2 82 AC.
            out_.push_back(static_cast<char>(0xC0 | (unit >> 6)));
            out_.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            // Two surrogates make one four-byte character, which this loop over single units
            // cannot build. What was written is dropped, opening quote included, and string()
            // starts afresh.
            out_.resize(start);
            const QByteArray utf8 = v.toUtf8();
            string(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
            return;
        } else {
            out_.push_back(static_cast<char>(0xE0 | (unit >> 12)));
            out_.push_back(static_cast<char>(0x80 | ((unit >> 6) & 0x3F)));
            out_.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
        }
    }
    out_.push_back('"');
}

// Writes text without looking at it, so the caller must know that it holds nothing to escape and
// is valid UTF-8.
void JsonTextWriter::plain_string(const std::string& text)
{
    out_.push_back('"');
    if (sink_ != nullptr) {
        // The buffer goes out first to keep the order; then the text reaches the sink without
        // being copied into out_.
        spill(true);
        (*sink_)(text);
    } else {
        out_.append(text);
    }
    out_.push_back('"');
}

void JsonTextWriter::escape(unsigned char c)
{
    switch (c) {
    case '\b':
        out_.append("\\b");
        return;
    case '\t':
        out_.append("\\t");
        return;
    case '\n':
        out_.append("\\n");
        return;
    case '\f':
        out_.append("\\f");
        return;
    case '\r':
        out_.append("\\r");
        return;
    case '"':
        out_.append("\\\"");
        return;
    case '\\':
        out_.append("\\\\");
        return;
    default: {
        static constexpr char kHex[] = "0123456789abcdef";
        const char text[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out_.append(text, 6);
        return;
    }
    }
}

void JsonTextWriter::integer(std::int64_t number)
{
    // The longest 64-bit number takes 20 characters, sign included. to_chars writes no closing
    // NUL, so the length comes from result.ptr.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
    out_.append(buffer, static_cast<std::size_t>(result.ptr - buffer));
}

void JsonTextWriter::integer(std::uint64_t number)
{
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
    out_.append(buffer, static_cast<std::size_t>(result.ptr - buffer));
}

// Writes the same bare tokens as dump_json, which parse_json reads back. They must be dealt with
// first, because nlohmann's to_chars takes finite numbers only.
void JsonTextWriter::real(double number)
{
    if (std::isnan(number)) {
        out_.append("NaN");
        return;
    }
    if (std::isinf(number)) {
        out_.append(number > 0 ? "Infinity" : "-Infinity");
        return;
    }
    // nlohmann's own shortest round-trip form, ".0" on whole values included.
    char buffer[64];
    char* end = nlohmann::detail::to_chars(buffer, buffer + sizeof buffer, number);
    out_.append(buffer, static_cast<std::size_t>(end - buffer));
}

} // namespace kelvoran
