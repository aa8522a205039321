#include "kelvoran/project/project_io.h"

#include "kelvoran/codes/code_format.h"
#include "kelvoran/project/project_counts.h"
#include "kelvoran/base/text_format.h"
#include "kelvoran/items/visibility_utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <limits>
#include <set>
#include <unistd.h>
#include <unordered_map>
#include <variant>

namespace kelvoran {

namespace {

constexpr std::array<std::string_view, PROJECT_PAYLOAD_KEY_COUNT> kPayloadKeys = {
    "project_name",
    "classification",
    "custom_standard_name",
    "custom_standard_rows",
    "standard_use_codes",
    "currency",
    "pdfs",
    "pdf_order",
    "current_pdf",
    "current_page",
    "scales",
    "rotations",
    "page_typical_factors",
    "page_floor_heights",
    "performance_settings",
    "measurement_label_settings",
    "render_dpi",
    "render_dpi_map",
    "items",
    "measurements",
    "dimensions",
    "earthworks",
    "next_earthwork_id",
    "phases",
    "phase_state",
    "unit_system",
    "sublayer_code_format",
    "project_info",
    "quote_state",
    "review_notes",
    "project_email_log",
    "procurement_packages",
    "quantity_sets",
    "reference_objects",
    "sub_evs_code_counters",
    "price_book",
    "active_pricebook_name",
    "construction_book",
    "budget_overrides",
    "budget_code_overrides",
    "budget_unmapped_overrides",
    "budget_auto_comment",
    "budget_auto_price_origin",
    "manual_budget_rows",
    "budget_manual_values",
    "budget_manual_units_by_code",
    "planyard_budget_mapping",
    "planyard_budget_percent",
    "planyard_client_percent",
    "planyard_target_percent",
    "planyard_root_enabled",
    "planyard_root_code",
    "planyard_root_name",
    "budget_versions",
    "apartment_packages",
    "hidden_item_keys",
    "hidden_earthworks",
    "item_display_groups",
    "hidden_phases",
    "pdf_embedded",
};

const QString kSeparator =
    QString::fromLatin1(PROJECT_KEY_SEPARATOR.data(), static_cast<qsizetype>(PROJECT_KEY_SEPARATOR.size()));

// --- The file text ---------------------------------------------------------------------------
// The same bytes as dump_json with an indent of 2, written without going through nlohmann's
// serializer for the common cases: its byte-by-byte UTF-8 walk costs seconds on the hundreds of
// megabytes of Base64 a large project holds. Strings that are not valid UTF-8 (which nlohmann
// repairs with U+FFFD in its own way) are handed to nlohmann itself.

using SplicedTexts = std::unordered_map<std::string, const std::string*>;
using TextSink = std::function<void(std::string_view)>;
constexpr std::size_t kSpillSize = 4u << 20;

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

// Whether any of the eight bytes is a control character, a quote, a backslash or not ASCII.
inline bool needs_attention(std::uint64_t word)
{
    auto has_zero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
    const std::uint64_t below_space = (word - kOnes * 0x20) & ~word & kHighs;
    return ((word & kHighs) | below_space | has_zero(word ^ (kOnes * '"')) |
            has_zero(word ^ (kOnes * '\\'))) != 0;
}

inline bool plain_byte(unsigned char c)
{
    return c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
}

class FileTextWriter
{
public:
    // Without a sink everything goes to out; with one, out is handed to the sink whenever it
    // grows past kSpillSize, and the PDF texts go to the sink as they are, without a copy.
    explicit FileTextWriter(std::string& out, const TextSink* sink = nullptr)
        : out_(out)
        , sink_(sink)
    {
    }

    void spill(bool all = false)
    {
        if (sink_ != nullptr && !out_.empty() && (all || out_.size() >= kSpillSize)) {
            (*sink_)(out_);
            out_.clear();
        }
    }

    void value(const Json& v, unsigned indent, const SplicedTexts* spliced = nullptr)
    {
        switch (v.type()) {
        case Json::value_t::object:
            object(v, indent, spliced);
            return;
        case Json::value_t::array:
            array(v, indent);
            return;
        case Json::value_t::string:
            string(v.get_ref<const std::string&>());
            return;
        case Json::value_t::boolean:
            out_.append(v.get<bool>() ? "true" : "false");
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
            out_.append("null");
            return;
        default:
            out_.append(dump_json(v, -1));
            return;
        }
    }

    // An object whose members are objects with a "data" text: where a member's key is in spliced,
    // its "data" is written from there instead (the embedded PDFs of a snapshot).
    void object(const Json& v, unsigned indent, const SplicedTexts* spliced = nullptr)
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
            const std::string* text = nullptr;
            if (spliced != nullptr && it.value().is_object()) {
                const auto found = spliced->find(it.key());
                if (found != spliced->end())
                    text = found->second;
            }
            if (text != nullptr)
                embedded_entry(it.value(), inner, *text);
            else
                value(it.value(), inner);
        }
        out_.push_back('\n');
        out_.append(indent, ' ');
        out_.push_back('}');
    }

    void string(std::string_view s)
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

private:
    void array(const Json& v, unsigned indent)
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
            spill();
        }
        out_.push_back('\n');
        out_.append(indent, ' ');
        out_.push_back(']');
    }

    void embedded_entry(const Json& entry, unsigned indent, const std::string& data)
    {
        Json shell = Json::object();
        for (auto it = entry.begin(); it != entry.end(); ++it) {
            if (it.key() != "data")
                shell[it.key()] = it.value();
            else
                shell["data"] = nullptr;
        }
        if (!shell.contains("data"))
            shell["data"] = nullptr;
        out_.append("{\n");
        const unsigned inner = indent + 2;
        bool first = true;
        for (auto it = shell.begin(); it != shell.end(); ++it) {
            if (!first)
                out_.append(",\n");
            first = false;
            out_.append(inner, ' ');
            string(it.key());
            out_.append(": ");
            if (it.key() == "data")
                base64_text(data);
            else
                value(it.value(), inner);
        }
        out_.push_back('\n');
        out_.append(indent, ' ');
        out_.push_back('}');
    }

    // Base64 needs no escaping, so the text is written as it is.
    void base64_text(const std::string& data)
    {
        out_.push_back('"');
        if (sink_ != nullptr) {
            spill(true);
            (*sink_)(data);
        } else {
            out_.append(data);
        }
        out_.push_back('"');
    }

    void escape(unsigned char c)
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

    template <typename Integer> void integer(Integer number)
    {
        char buffer[24];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
        out_.append(buffer, static_cast<std::size_t>(result.ptr - buffer));
    }

    void real(double number)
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

public:
    // A record written straight from its fields, the same text as value(to_json(record)).
    template <typename Record> void record(const Record& r, unsigned indent)
    {
        out_.append("{\n");
        const unsigned inner = indent + 2;
        bool first = true;
        for (const auto& field : record_fields<Record>()) {
            if (!first)
                out_.append(",\n");
            first = false;
            out_.append(inner, ' ');
            string(field.name);
            out_.append(": ");
            std::visit([&](auto member) { field_value(r.*member, inner); }, field.member);
        }
        out_.push_back('\n');
        out_.append(indent, ' ');
        out_.push_back('}');
    }

    template <typename Record> void records(const std::vector<Record>& list, unsigned indent)
    {
        elements(list.size(), indent, [&](std::size_t i, unsigned inner) { record(list[i], inner); });
    }

private:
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

    void field_value(const QString& v, unsigned)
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
                out_.push_back(static_cast<char>(0xC0 | (unit >> 6)));
                out_.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
            } else if (unit >= 0xD800 && unit <= 0xDFFF) {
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
    void field_value(double v, unsigned) { real(v); }
    void field_value(int v, unsigned) { integer(static_cast<std::int64_t>(v)); }
    void field_value(bool v, unsigned) { out_.append(v ? "true" : "false"); }
    void field_value(const Rgb& v, unsigned indent)
    {
        const int channels[3] = {v.r, v.g, v.b};
        elements(3, indent,
                 [&](std::size_t i, unsigned) { integer(static_cast<std::int64_t>(channels[i])); });
    }
    void field_value(const PointList& v, unsigned indent)
    {
        elements(v.size(), indent, [&](std::size_t i, unsigned inner) {
            const double xy[2] = {v[i].x, v[i].y};
            elements(2, inner, [&](std::size_t k, unsigned) { real(xy[k]); });
        });
    }
    void field_value(const std::optional<std::vector<PointList>>& v, unsigned indent)
    {
        if (!v) {
            out_.append("null");
            return;
        }
        elements(v->size(), indent, [&](std::size_t i, unsigned inner) { field_value((*v)[i], inner); });
    }
    void field_value(const std::optional<int>& v, unsigned)
    {
        if (v)
            integer(static_cast<std::int64_t>(*v));
        else
            out_.append("null");
    }
    void field_value(const std::vector<int>& v, unsigned indent)
    {
        elements(v.size(), indent,
                 [&](std::size_t i, unsigned) { integer(static_cast<std::int64_t>(v[i])); });
    }
    void field_value(const std::vector<Json>& v, unsigned indent)
    {
        elements(v.size(), indent, [&](std::size_t i, unsigned inner) { value(v[i], inner); });
    }
    void field_value(const std::vector<ContactEntry>& v, unsigned indent)
    {
        elements(v.size(), indent, [&](std::size_t i, unsigned inner) { value(to_json(v[i]), inner); });
    }

    std::string& out_;
    const TextSink* sink_;
};

// Where text_of takes what the JSON leaves out: the PDF texts of pdf_embedded by key, and the
// records of the three top-level lists.
struct TextSources
{
    const SplicedTexts* spliced = nullptr;
    std::size_t spliced_bytes = 0;
    const std::vector<Item>* items = nullptr;
    const std::vector<Measurement>* measurements = nullptr;
    const std::vector<EarthworkMeasurement>* earthworks = nullptr;
};

std::size_t estimated_text_size(const Json& payload, const TextSources& sources)
{
    std::size_t records = 0;
    for (const char* key : {"items", "measurements", "earthworks", "dimensions"}) {
        const auto it = payload.find(key);
        if (it != payload.end() && it->is_array())
            records += it->size();
    }
    return sources.spliced_bytes + records * 1536 + (1 << 20);
}

// An earthwork as the file holds it: slope segments and sub-rows normalised against its points.
EarthworkMeasurement stored_earthwork(const EarthworkMeasurement& earthwork)
{
    EarthworkMeasurement stored = earthwork;
    const int points = static_cast<int>(earthwork.points.size());
    stored.slope_segments = normalize_segment_indices(earthwork.slope_segments, points);
    stored.subcomponents = normalize_earthwork_subcomponents(earthwork.subcomponents, points);
    return stored;
}

void write_text(const Json& payload, const TextSources& sources, std::string& out, const TextSink* sink)
{
    FileTextWriter writer(out, sink);
    if (!payload.is_object() || payload.empty()) {
        writer.value(payload, 0);
        writer.spill(true);
        return;
    }
    out.append("{\n");
    bool first = true;
    for (auto it = payload.begin(); it != payload.end(); ++it) {
        if (!first)
            out.append(",\n");
        first = false;
        out.append("  ");
        writer.string(it.key());
        out.append(": ");
        const std::string& key = it.key();
        if (key == "items" && sources.items != nullptr) {
            writer.records(*sources.items, 2);
        } else if (key == "measurements" && sources.measurements != nullptr) {
            writer.records(*sources.measurements, 2);
        } else if (key == "earthworks" && sources.earthworks != nullptr) {
            std::vector<EarthworkMeasurement> stored;
            stored.reserve(sources.earthworks->size());
            for (const auto& earthwork : *sources.earthworks)
                stored.push_back(stored_earthwork(earthwork));
            writer.records(stored, 2);
        } else if (key == "pdf_embedded" && it.value().is_object() && sources.spliced != nullptr) {
            writer.object(it.value(), 2, sources.spliced);
        } else {
            writer.value(it.value(), 2);
        }
        writer.spill();
    }
    out.append("\n}");
    writer.spill(true);
}

std::string text_of(const Json& payload, const TextSources& sources)
{
    std::string out;
    out.reserve(estimated_text_size(payload, sources));
    write_text(payload, sources, out, nullptr);
    return out;
}

// The file written through "<path>.tmp" in chunks: flushed to disk, then renamed over the target,
// as write_file_atomically does for one buffer. A large project never exists as one string.
void write_streamed_file(const QString& path, const Json& payload, const TextSources& sources)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const QString folder = QFileInfo(absolute).absolutePath();
    if (!QDir().mkpath(folder))
        throw FileWriteError("Cannot create folder " + to_utf8(folder));
    const QString tmp_path = absolute + QStringLiteral(".tmp");
    QFile tmp(tmp_path);
    if (!tmp.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        throw FileWriteError("Cannot write " + to_utf8(tmp_path) + ": " + to_utf8(tmp.errorString()));
    bool written = true;
    const TextSink sink = [&](std::string_view chunk) {
        if (written &&
            tmp.write(chunk.data(), static_cast<qint64>(chunk.size())) != static_cast<qint64>(chunk.size()))
            written = false;
    };
    try {
        std::string buffer;
        buffer.reserve(kSpillSize + (64u << 10));
        write_text(payload, sources, buffer, &sink);
    } catch (...) {
        tmp.close();
        QFile::remove(tmp_path);
        throw;
    }
    written = written && tmp.flush() && ::fsync(tmp.handle()) == 0;
    const QString error = tmp.errorString();
    tmp.close();
    if (!written) {
        QFile::remove(tmp_path);
        throw FileWriteError("Cannot write " + to_utf8(tmp_path) + ": " + to_utf8(error));
    }
    if (std::rename(QFile::encodeName(tmp_path).constData(), QFile::encodeName(absolute).constData()) != 0) {
        QFile::remove(tmp_path);
        throw FileWriteError("Cannot replace " + to_utf8(absolute));
    }
}

// The placeholders of a snapshot's payload_without_pdf_data(), which must never reach a file.
bool has_placeholders(const Json& payload)
{
    if (!payload.is_object())
        return false;
    for (const char* key : {"items", "measurements", "earthworks"}) {
        const auto list = payload.find(key);
        if (list == payload.end() || !list->is_array())
            continue;
        for (const Json& entry : *list) {
            if (entry.is_null())
                return true;
        }
    }
    const auto embedded = payload.find("pdf_embedded");
    if (embedded != payload.end() && embedded->is_object()) {
        for (const Json& entry : *embedded) {
            const auto data = entry.is_object() ? entry.find("data") : entry.end();
            if (entry.is_object() && data != entry.end() && data->is_string() &&
                data->get_ref<const std::string&>().empty())
                return true;
        }
    }
    return false;
}

// --- Base64 ----------------------------------------------------------------------------------

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Two output characters for every 12 bits of input.
struct Base64Pairs
{
    std::array<char, 4096 * 2> pairs{};
    Base64Pairs()
    {
        for (int i = 0; i < 4096; ++i) {
            pairs[static_cast<std::size_t>(2 * i)] = kBase64Alphabet[i >> 6];
            pairs[static_cast<std::size_t>(2 * i + 1)] = kBase64Alphabet[i & 63];
        }
    }
};

// --- Small readings --------------------------------------------------------------------------

// Python-like truth of a stored value.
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

// A flag as older files hold it: the words of read_bool, else its truth.
bool flag_value(const Json& v)
{
    if (const auto read = read_bool(v))
        return *read;
    return truthy(v);
}

const Json& member(const Json& object, const char* key)
{
    static const Json kNull;
    if (!object.is_object())
        return kNull;
    const auto it = object.find(key);
    return it == object.end() ? kNull : *it;
}

QString text_value(const Json& v)
{
    if (v.is_null())
        return {};
    return json_to_qstring(v);
}

// The first of two members that is not empty.
const Json& first_truthy(const Json& object, const char* first, const char* second)
{
    const Json& a = member(object, first);
    return truthy(a) ? a : member(object, second);
}

std::optional<int> segment_index(const Json& v)
{
    if (v.is_string()) {
        const auto whole = parse_integer(from_utf8(v.get_ref<const std::string&>()));
        if (!whole || *whole < std::numeric_limits<int>::min() || *whole > std::numeric_limits<int>::max())
            return std::nullopt;
        return static_cast<int>(*whole);
    }
    if (v.is_number() || v.is_boolean())
        return read_int(v);
    return std::nullopt;
}

bool is_finish_layer(const Item& item)
{
    return item.wall_draw_mode.trimmed().toLower() == QLatin1String("finish_layer");
}

const std::set<QString>& volume_methods()
{
    static const std::set<QString> methods = {
        QStringLiteral("volume"),
        QStringLiteral("formationfill"),
        QStringLiteral("slopebackfill"),
        QStringLiteral("formation_fill"),
        QStringLiteral("slope_backfill"),
        QStringLiteral("formationfillroad"),
        QStringLiteral("lengthwidthheight"),
        QStringLiteral("roadformationfill"),
        QStringLiteral("formationexcavation"),
        QStringLiteral("formation_excavation"),
        QStringLiteral("formationexcavationroad"),
        QStringLiteral("roadformationexcavation"),
        QStringLiteral("formationfill(road)"),
        QStringLiteral("length*width*height"),
        QStringLiteral("formationexcavation(road)"),
    };
    return methods;
}

const std::set<QString>& length_methods()
{
    static const std::set<QString> methods = {QStringLiteral("length"), QStringLiteral("itemquantity"),
                                              QStringLiteral("item_quantity")};
    return methods;
}

Json normalize_earthwork_row(const Json& source, int point_count)
{
    Json row = source;
    const bool edge = flag_value(member(row, "edge_feature")) ||
                      text_value(member(row, "basis")).trimmed().toLower() == QLatin1String("earthwork_edge");
    if (edge) {
        const Json& params = member(row, "params");
        const Json& parameters = member(row, "parameters");
        const Json* raw = &member(row, "segments");
        if (!truthy(*raw))
            raw = &member(parameters, "segments");
        if (!truthy(*raw))
            raw = &member(params, "segments");
        Json segments = Json::array();
        for (const int index : normalize_segment_indices(*raw, point_count))
            segments.push_back(index);
        Json params_copy = params.is_object() ? params : Json::object();
        Json parameters_copy = parameters.is_object() ? parameters : Json::object();
        params_copy["segments"] = segments;
        parameters_copy["segments"] = segments;
        row["segments"] = std::move(segments);
        row["params"] = std::move(params_copy);
        row["parameters"] = std::move(parameters_copy);
        row["edge_feature"] = true;
        if (text_value(member(row, "unit")).trimmed().isEmpty())
            row["unit"] = "m";
        return row;
    }
    const Json& method_value =
        row.contains("calculation_method") ? row["calculation_method"] : member(row, "calc");
    const QString method = text_value(method_value).remove(QLatin1Char(' ')).trimmed().toLower();
    if (volume_methods().count(method) != 0) {
        row["unit"] = "m³";
    } else if (length_methods().count(method) != 0) {
        const QString unit = text_value(member(row, "unit")).trimmed().toLower();
        if (unit.isEmpty() || unit == QLatin1String("m3") || unit == QStringLiteral("m³"))
            row["unit"] = "m";
    }
    return row;
}

// --- Collecting ------------------------------------------------------------------------------

Json string_list(const QStringList& list)
{
    Json out = Json::array();
    for (const QString& text : list)
        out.push_back(to_json(text));
    return out;
}

Json json_list(const JsonList& list)
{
    Json out = Json::array();
    for (const Json& entry : list)
        out.push_back(entry);
    return out;
}

QString trimmed_or(const QString& text, const QString& fallback)
{
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? fallback : trimmed;
}

struct EmbeddedPdfs
{
    std::vector<std::pair<QString, EmbeddedPdfEntry>> entries;
    QStringList missing;
};

bool same_bytes(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    if (a.constData() == b.constData())
        return true;
    return std::memcmp(a.constData(), b.constData(), static_cast<std::size_t>(a.size())) == 0;
}

EmbeddedPdfs collect_embedded_pdfs(ProjectState& state)
{
    PdfState& registry = state._pdf_state;
    PdfExportCache& cache = state._pdf_export_cache;
    EmbeddedPdfs result;
    std::set<QString> listed;
    struct Pending
    {
        QString key;
        QString name;
        QByteArray bytes;
    };
    std::vector<Pending> pending;
    for (const QString& key : registry.order) {
        if (!listed.insert(key).second)
            continue;
        QByteArray bytes;
        if (const auto stored = registry.pdf_bytes.find(key); stored != registry.pdf_bytes.end()) {
            bytes = stored->second;
        } else if (const auto doc = registry.docs.find(key); doc != registry.docs.end()) {
            try {
                bytes = doc->second.bytes();
                if (!bytes.isEmpty())
                    registry.pdf_bytes[key] = bytes;
            } catch (...) {
                bytes.clear();
            }
        }
        if (bytes.isEmpty()) {
            result.missing.push_back(key);
            continue;
        }
        const QString name = embedded_pdf_name(registry, key);
        const auto cached = cache.find(key);
        if (cached == cache.end() || !cached->second.data || cached->second.data->empty() ||
            cached->second.name != name || !same_bytes(cached->second.bytes, bytes)) {
            pending.push_back({key, name, bytes});
        } else {
            // Holding the registry's own buffer makes the next comparison a pointer check.
            cached->second.bytes = bytes;
        }
        result.entries.emplace_back(key, EmbeddedPdfEntry{name, nullptr});
    }
    if (!result.missing.isEmpty())
        return result;

    // PDFs new to the cache are encoded side by side; only this thread touches the cache.
    std::vector<std::future<std::string>> encoded;
    encoded.reserve(pending.size());
    for (const Pending& pdf : pending) {
        const bool large = pdf.bytes.size() >= (1 << 20);
        encoded.push_back(std::async(large && pending.size() > 1 ? std::launch::async : std::launch::deferred,
                                     [bytes = pdf.bytes] { return base64_encode(bytes); }));
    }
    for (std::size_t i = 0; i < pending.size(); ++i) {
        PdfExportCacheEntry& entry = cache[pending[i].key];
        entry.data = std::make_shared<const std::string>(encoded[i].get());
        entry.name = pending[i].name;
        entry.bytes = pending[i].bytes;
    }
    for (auto& [key, entry] : result.entries)
        entry.data = cache.at(key).data;
    for (auto it = cache.begin(); it != cache.end();) {
        if (listed.count(it->first) == 0)
            it = cache.erase(it);
        else
            ++it;
    }
    return result;
}

} // namespace

QString missing_pdf_data_text(const QStringList& missing_keys)
{
    return QString::fromLatin1(MISSING_PDF_DATA_TEXT.data(),
                               static_cast<qsizetype>(MISSING_PDF_DATA_TEXT.size())) +
           missing_keys.mid(0, 5).join(QStringLiteral(", "));
}

const std::array<std::string_view, PROJECT_PAYLOAD_KEY_COUNT>& project_payload_keys()
{
    return kPayloadKeys;
}

// --- Dimensions ------------------------------------------------------------------------------

std::optional<DimensionRecord> dimension_from_json(const Json& raw)
{
    if (!raw.is_object())
        return std::nullopt;
    const Json& points = member(raw, "points");
    if (!points.is_array() || points.size() < 2)
        return std::nullopt;
    const auto start = read_point(points[0]);
    const auto end = read_point(points[1]);
    if (!start || !end)
        return std::nullopt;
    DimensionRecord record;
    record.pdf_path = read_text(member(raw, "pdf_path")).value_or(QString());
    record.page_index = read_int(member(raw, "page_index")).value_or(0);
    record.start = *start;
    record.end = *end;
    record.value_m = read_real(member(raw, "value_m")).value_or(0.0);
    record.label = read_text(member(raw, "label")).value_or(QString());
    return record;
}

Json to_json(const DimensionRecord& dimension)
{
    Json out = Json::object();
    out["pdf_path"] = to_json(dimension.pdf_path);
    out["page_index"] = dimension.page_index;
    out["points"] = points_to_json({dimension.start, dimension.end});
    out["value_m"] = dimension.value_m;
    out["label"] = to_json(dimension.label);
    return out;
}

std::optional<Json> serialize_dimension(const Json& raw)
{
    if (const auto record = dimension_from_json(raw))
        return to_json(*record);
    return std::nullopt;
}

// --- Base64 and names ------------------------------------------------------------------------

std::string base64_encode(QByteArrayView bytes)
{
    static const Base64Pairs table;
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = static_cast<std::size_t>(bytes.size());
    std::string out((size + 2) / 3 * 4, '\0');
    char* o = out.data();
    std::size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const std::uint32_t n = (std::uint32_t(in[i]) << 16) | (std::uint32_t(in[i + 1]) << 8) | in[i + 2];
        std::memcpy(o, &table.pairs[(n >> 12) * 2], 2);
        std::memcpy(o + 2, &table.pairs[(n & 0xFFF) * 2], 2);
        o += 4;
    }
    if (const std::size_t rest = size - i; rest > 0) {
        const std::uint32_t n =
            (std::uint32_t(in[i]) << 16) | (rest == 2 ? std::uint32_t(in[i + 1]) << 8 : 0);
        o[0] = kBase64Alphabet[(n >> 18) & 63];
        o[1] = kBase64Alphabet[(n >> 12) & 63];
        o[2] = rest == 2 ? kBase64Alphabet[(n >> 6) & 63] : '=';
        o[3] = '=';
    }
    return out;
}

QString embedded_pdf_name(const PdfState& registry, const QString& key)
{
    if (const auto it = registry.display_names.find(key);
        it != registry.display_names.end() && !it->second.isEmpty())
        return it->second;
    const qsizetype cut = std::max(key.lastIndexOf(QLatin1Char('/')), key.lastIndexOf(QLatin1Char('\\')));
    const QString last = key.mid(cut + 1);
    return last.isEmpty() ? QString::fromLatin1(DEFAULT_PDF_NAME.data(), DEFAULT_PDF_NAME.size()) : last;
}

// --- Records ---------------------------------------------------------------------------------

Json serialize_item(const Item& item)
{
    return to_json(item);
}

Json serialize_measurement(const Measurement& measurement)
{
    return to_json(measurement);
}

Json serialize_earthwork(const EarthworkMeasurement& earthwork)
{
    Json out = to_json(earthwork);
    const int points = static_cast<int>(earthwork.points.size());
    Json segments = Json::array();
    for (const int index : normalize_segment_indices(earthwork.slope_segments, points))
        segments.push_back(index);
    out["slope_segments"] = std::move(segments);
    Json rows = Json::array();
    for (Json& row : normalize_earthwork_subcomponents(earthwork.subcomponents, points))
        rows.push_back(std::move(row));
    out["subcomponents"] = std::move(rows);
    return out;
}

// --- Syncing ---------------------------------------------------------------------------------

void sync_pdf_state_refs(ProjectState& state)
{
    PdfState& registry = state._pdf_state;
    auto has_pdf = [&](const QString& key) {
        if (registry.docs.count(key) != 0)
            return true;
        const auto bytes = registry.pdf_bytes.find(key);
        return bytes != registry.pdf_bytes.end() && !bytes->second.isEmpty();
    };
    QStringList order;
    std::set<QString> seen;
    auto consider = [&](const QString& key) {
        if (seen.count(key) == 0 && has_pdf(key)) {
            seen.insert(key);
            order.push_back(key);
        }
    };
    for (const QString& key : registry.order)
        consider(key);
    for (const auto& entry : registry.docs)
        consider(entry.first);
    for (const auto& entry : registry.pdf_bytes)
        consider(entry.first);
    registry.order = order;
    for (auto& entry : registry.rotations)
        entry.second = ((entry.second % 360) + 360) % 360;
}

void sync_hidden_indices_from_ids(ProjectState& state)
{
    const ItemIdSet ids = hidden_ids_from_indices(state.items, state._hidden_item_ids, state._hidden_items);
    HiddenItems hidden = hidden_indices_from_ids(state.items, ids);
    state._hidden_item_ids = std::move(hidden.ids);
    state._hidden_items = std::move(hidden.positions);
}

// --- Collecting ------------------------------------------------------------------------------

Json ProjectFileSnapshot::counts() const
{
    return project_counts(head_);
}

QStringList ProjectFileSnapshot::pdf_order() const
{
    return payload_pdf_order(head_);
}

int ProjectFileSnapshot::scales_set() const
{
    return scale_count(head_["scales"]);
}

ProjectPayload ProjectFileSnapshot::payload() const
{
    Json full = head_;
    Json items = Json::array();
    for (const Item& item : items_)
        items.push_back(serialize_item(item));
    full["items"] = std::move(items);
    Json measurements = Json::array();
    for (const Measurement& measurement : measurements_)
        measurements.push_back(serialize_measurement(measurement));
    full["measurements"] = std::move(measurements);
    Json earthworks = Json::array();
    for (const EarthworkMeasurement& earthwork : earthworks_)
        earthworks.push_back(serialize_earthwork(earthwork));
    full["earthworks"] = std::move(earthworks);
    Json& embedded = full["pdf_embedded"];
    for (const auto& [key, entry] : pdfs_)
        embedded[to_utf8(key)]["data"] = entry.data ? *entry.data : std::string();
    return full;
}

std::string ProjectFileSnapshot::text() const
{
    SplicedTexts spliced;
    TextSources sources;
    for (const auto& [key, entry] : pdfs_) {
        if (entry.data) {
            spliced[to_utf8(key)] = entry.data.get();
            sources.spliced_bytes += entry.data->size();
        }
    }
    sources.spliced = &spliced;
    sources.items = &items_;
    sources.measurements = &measurements_;
    sources.earthworks = &earthworks_;
    return text_of(head_, sources);
}

void ProjectFileSnapshot::write_to(const QString& path) const
{
    SplicedTexts spliced;
    TextSources sources;
    for (const auto& [key, entry] : pdfs_) {
        if (entry.data)
            spliced[to_utf8(key)] = entry.data.get();
    }
    sources.spliced = &spliced;
    sources.items = &items_;
    sources.measurements = &measurements_;
    sources.earthworks = &earthworks_;
    write_streamed_file(path, head_, sources);
}

ProjectFileSnapshot collect_project_snapshot(ProjectState& state)
{
    sync_pdf_state_refs(state);
    try {
        sync_hidden_indices_from_ids(state);
    } catch (...) {
        // Hidden items are a view setting; the project is written without the re-sync.
    }
    PhaseController phase_controller(state);
    Json phase_state = phase_controller.snapshot_state();

    EmbeddedPdfs pdfs = collect_embedded_pdfs(state);
    if (!pdfs.missing.isEmpty())
        throw ProjectSaveError(to_utf8(missing_pdf_data_text(pdfs.missing)));

    const PdfState& registry = state._pdf_state;
    Json p = Json::object();
    p["project_name"] = to_json(project_name(state.project_info));
    p["classification"] = to_json(state.classification);
    p["custom_standard_name"] = to_json(state.custom_standard_name);
    p["custom_standard_rows"] = state.classification.toUpper() == QLatin1String("CUSTOM")
                                    ? json_list(state.custom_standard_rows)
                                    : Json::array();
    p["standard_use_codes"] = state.standard_use_codes;
    p["currency"] = to_json(state.currency);
    p["pdfs"] = string_list(registry.order);
    p["pdf_order"] = string_list(registry.order);
    p["current_pdf"] = state.current_pdf ? to_json(*state.current_pdf) : Json(nullptr);
    p["current_page"] = state.current_page;

    Json scales = Json::object();
    for (const auto& [key, scale] : registry.scales)
        scales[to_utf8(key)] = scale;
    p["scales"] = std::move(scales);
    Json rotations = Json::object();
    for (const auto& [key, rotation] : registry.rotations)
        rotations[to_utf8(key)] = rotation;
    p["rotations"] = std::move(rotations);
    p["page_typical_factors"] =
        state.page_typical_factors.is_object() ? state.page_typical_factors : Json::object();
    Json floor_heights = Json::object();
    for (const auto& [key, height] : state.page_floor_heights)
        floor_heights[to_utf8(key)] = height;
    p["page_floor_heights"] = std::move(floor_heights);

    Json performance = Json::object();
    performance["autosave_enabled"] = state._autosave_enabled;
    performance["auto_budget_refresh_enabled"] = state._auto_budget_refresh_enabled;
    performance["auto_budget_refresh_mode"] = to_json(
        state._auto_budget_refresh_mode.isEmpty() ? QStringLiteral("auto") : state._auto_budget_refresh_mode);
    p["performance_settings"] = std::move(performance);

    Json labels = Json::object();
    labels["mode"] = to_json(state._measurement_label_mode.isEmpty() ? QStringLiteral("all")
                                                                     : state._measurement_label_mode);
    Json tools = Json::array();
    for (const QString& tool : state._measurement_label_tools)
        tools.push_back(to_json(tool));
    labels["tools"] = std::move(tools);
    labels["style"] =
        state._measurement_label_style.is_object() ? state._measurement_label_style : Json::object();
    p["measurement_label_settings"] = std::move(labels);

    p["render_dpi"] = state._render_dpi;
    Json dpi_map = Json::object();
    for (const auto& [page, dpi] : state._render_dpi_map)
        dpi_map[to_utf8(page.first + kSeparator + QString::number(page.second))] = dpi;
    p["render_dpi_map"] = std::move(dpi_map);

    // Placeholders of the right number; the records themselves are copied into the snapshot.
    p["items"] = Json(Json::array_t(state.items.size()));
    p["measurements"] = Json(Json::array_t(state.measurements.size()));
    Json dimensions = Json::array();
    for (const Json& dimension : state.dimensions) {
        if (auto stored = serialize_dimension(dimension))
            dimensions.push_back(std::move(*stored));
    }
    p["dimensions"] = std::move(dimensions);
    p["earthworks"] = Json(Json::array_t(state.earthworks.size()));
    p["next_earthwork_id"] = state._next_earthwork_id;

    p["phases"] = phase_state["phases"];
    const Json hidden_phases = phase_state["hidden_phases"];
    const Json apartment_packages = phase_state["apartment_packages"];
    p["phase_state"] = std::move(phase_state);
    p["unit_system"] = to_json(state.unit_system);
    p["sublayer_code_format"] = to_json(normalized_code_format(state.sublayer_code_format));
    p["project_info"] = state.project_info;
    p["quote_state"] = state.quote_state.is_object() ? state.quote_state : Json::object();
    p["review_notes"] = json_list(state.review_notes);
    p["project_email_log"] = json_list(state.project_email_log);
    p["procurement_packages"] = json_list(state.procurement_packages);
    p["quantity_sets"] = json_list(state.quantity_sets);
    p["reference_objects"] = json_list(state.reference_objects);
    p["sub_evs_code_counters"] = state.sub_evs_code_counters;

    Json price_book = Json::object();
    price_book["materials"] = json_list(state.material_price_rules);
    price_book["labor"] = json_list(state.labor_price_rules);
    p["price_book"] = std::move(price_book);
    p["active_pricebook_name"] = to_json(trimmed_or(state._active_pricebook_name, QStringLiteral("Default")));
    Json construction_book = Json::object();
    construction_book["construction_types"] = json_list(state.construction_types);
    p["construction_book"] = std::move(construction_book);

    Json overrides = Json::object();
    for (const auto& [index, value] : state._budget_overrides)
        overrides[std::to_string(index)] = value;
    p["budget_overrides"] = std::move(overrides);
    Json code_overrides = Json::object();
    for (const auto& [code, value] : state._budget_code_overrides)
        code_overrides[to_utf8(code)] = value;
    p["budget_code_overrides"] = std::move(code_overrides);
    Json unmapped = Json::object();
    for (const auto& [key, value] : state._budget_unmapped_overrides) {
        const auto& [code, name, unit] = key;
        unmapped[to_utf8(code + kSeparator + name + kSeparator + unit)] = value;
    }
    p["budget_unmapped_overrides"] = std::move(unmapped);
    p["budget_auto_comment"] = to_json(state._budget_auto_comment.trimmed());
    p["budget_auto_price_origin"] = to_json(state._budget_auto_price_origin.trimmed());
    p["manual_budget_rows"] = json_list(state._manual_budget_rows);
    Json manual_values = Json::object();
    for (const auto& [key, value] : state._budget_manual_values)
        manual_values[to_utf8(key.join(kSeparator))] = value;
    p["budget_manual_values"] = std::move(manual_values);
    Json manual_units = Json::object();
    for (const auto& [code, value] : state._budget_manual_units_by_code)
        manual_units[to_utf8(code)] = value;
    p["budget_manual_units_by_code"] = std::move(manual_units);
    Json mapping = Json::object();
    if (state._planyard_budget_mapping.is_object()) {
        for (auto it = state._planyard_budget_mapping.begin(); it != state._planyard_budget_mapping.end();
             ++it) {
            if (it.value().is_object())
                mapping[it.key()] = it.value();
        }
    }
    p["planyard_budget_mapping"] = std::move(mapping);
    p["planyard_budget_percent"] = state._planyard_budget_percent;
    p["planyard_client_percent"] = state._planyard_client_percent;
    p["planyard_target_percent"] = state._planyard_target_percent;
    p["planyard_root_enabled"] = state._planyard_root_enabled;
    p["planyard_root_code"] = to_json(trimmed_or(state._planyard_root_code, QStringLiteral("1")));
    p["planyard_root_name"] = to_json(state._planyard_root_name.trimmed());
    p["budget_versions"] = json_list(state.budget_versions);
    p["apartment_packages"] = apartment_packages;

    Json hidden_keys = Json::array();
    for (std::size_t i = 0; i < state.items.size(); ++i) {
        if (state._hidden_items.count(static_cast<int>(i)) == 0)
            continue;
        const Item& item = state.items[i];
        hidden_keys.push_back(Json::object({{"name", to_json(item.name)},
                                            {"typ", to_json(item.typ)},
                                            {"evs_class", to_json(item.evs_class)},
                                            {"evs_code", to_json(item.evs_code)}}));
    }
    p["hidden_item_keys"] = std::move(hidden_keys);
    Json hidden_earthworks = Json::array();
    for (const int id : state._hidden_earthwork_ids)
        hidden_earthworks.push_back(id);
    p["hidden_earthworks"] = std::move(hidden_earthworks);

    auto groups = [](const Json& map, const QStringList& order) {
        Json out = Json::object();
        out["groups"] = map.is_object() ? map : Json::object();
        out["order"] = string_list(order);
        return out;
    };
    Json display_groups = Json::object();
    display_groups["measurements"] =
        groups(state._measurement_item_groups, state._measurement_item_group_order);
    display_groups["earthworks"] = groups(state._earthwork_item_groups, state._earthwork_item_group_order);
    p["item_display_groups"] = std::move(display_groups);
    p["hidden_phases"] = hidden_phases;

    Json embedded = Json::object();
    for (const auto& [key, entry] : pdfs.entries)
        embedded[to_utf8(key)] = Json::object({{"name", to_json(entry.name)}, {"data", ""}});
    p["pdf_embedded"] = std::move(embedded);

    ProjectFileSnapshot snapshot;
    snapshot.head_ = std::move(p);
    snapshot.items_ = state.items;
    snapshot.measurements_ = state.measurements;
    snapshot.earthworks_ = state.earthworks;
    snapshot.pdfs_ = std::move(pdfs.entries);
    return snapshot;
}

ProjectPayload collect_project_data(ProjectState& state)
{
    return collect_project_snapshot(state).payload();
}

std::string project_file_text(const ProjectPayload& payload)
{
    return text_of(payload, TextSources{});
}

void save_project_file(const QString& path, const ProjectPayload& payload)
{
    if (has_placeholders(payload))
        throw ProjectSaveError(
            "The project payload holds placeholders instead of records or PDF data and was "
            "not written.");
    write_streamed_file(path, payload, TextSources{});
}

void save_project_file(const QString& path, const ProjectFileSnapshot& snapshot)
{
    snapshot.write_to(path);
}

// --- Normalisers -----------------------------------------------------------------------------

Json migrate_legacy_item_fields(const Json& raw)
{
    if (!raw.is_object())
        return Json::object();
    Json item = raw;
    const bool legacy_flag = flag_value(member(item, "use_model_quantity"));
    const double legacy_quantity = read_real(member(item, "model_quantity")).value_or(0.0);
    if ((legacy_flag || legacy_quantity > 0) && !flag_value(member(item, "use_fixed_quantity")))
        item["use_fixed_quantity"] = true;
    if (legacy_quantity > 0 && !truthy(member(item, "fixed_quantity")))
        item["fixed_quantity"] = legacy_quantity;

    const double fixed_quantity = read_real(member(item, "fixed_quantity")).value_or(0.0);
    const QString tool_kind = text_value(first_truthy(item, "tool_kind", "area_kind")).trimmed().toLower();
    const bool is_count = text_value(first_truthy(item, "typ", "type")).trimmed() == QLatin1String("Count");
    if (is_count && fixed_quantity > 0)
        item["use_fixed_quantity"] = true;
    if (is_count &&
        (flag_value(member(item, "use_fixed_quantity")) || fixed_quantity > 0 ||
         tool_kind == QLatin1String("fixed_quantity") || tool_kind == QLatin1String("budget_quantity")))
        item["tool_kind"] = "budget_quantity";

    const QString model_unit = text_value(member(item, "model_unit")).trimmed();
    if (!model_unit.isEmpty() && text_value(member(item, "fixed_unit")).trimmed().isEmpty())
        item["fixed_unit"] = to_json(model_unit);
    const QString model_source = text_value(member(item, "model_source")).trimmed();
    if (!model_source.isEmpty() && text_value(member(item, "fixed_source")).trimmed().isEmpty())
        item["fixed_source"] = to_json(model_source);
    return item;
}

int normalize_finish_layer_source_refs(const std::vector<Item>& items, std::vector<Measurement>& measurements)
{
    auto item_at = [&](int index) -> const Item* {
        if (index < 0 || static_cast<std::size_t>(index) >= items.size())
            return nullptr;
        return &items[static_cast<std::size_t>(index)];
    };
    // By index into the list, not by pointer: the list is changed while it is walked.
    std::map<int, std::size_t> by_id;
    for (std::size_t i = 0; i < measurements.size(); ++i) {
        if (measurements[i].id >= 0)
            by_id[measurements[i].id] = i;
    }
    int cleared = 0;
    for (Measurement& measurement : measurements) {
        if (measurement.typ != QLatin1String("Wall") || !measurement.offset_source_mid ||
            *measurement.offset_source_mid < 0)
            continue;
        const Item* item = item_at(measurement.item_idx);
        if (item == nullptr || !is_finish_layer(*item))
            continue;
        const auto source = by_id.find(*measurement.offset_source_mid);
        bool valid = false;
        if (source != by_id.end()) {
            const Measurement& wall = measurements[source->second];
            const Item* wall_item = item_at(wall.item_idx);
            valid = wall.typ == QLatin1String("Wall") && wall_item != nullptr && !is_finish_layer(*wall_item);
        }
        if (!valid) {
            measurement.offset_source_mid.reset();
            ++cleared;
        }
    }
    return cleared;
}

std::vector<int> normalize_segment_indices(const Json& raw, int point_count)
{
    std::vector<int> out;
    if (!raw.is_array() || point_count < 3)
        return out;
    for (const Json& element : raw) {
        const auto index = segment_index(element);
        if (index && *index >= 0 && *index < point_count &&
            std::find(out.begin(), out.end(), *index) == out.end())
            out.push_back(*index);
    }
    return out;
}

std::vector<int> normalize_segment_indices(const std::vector<int>& raw, int point_count)
{
    std::vector<int> out;
    if (point_count < 3)
        return out;
    for (const int index : raw) {
        if (index >= 0 && index < point_count && std::find(out.begin(), out.end(), index) == out.end())
            out.push_back(index);
    }
    return out;
}

std::vector<Json> normalize_earthwork_subcomponents(const Json& raw, int point_count)
{
    std::vector<Json> out;
    if (!raw.is_array())
        return out;
    for (const Json& row : raw) {
        if (row.is_object())
            out.push_back(normalize_earthwork_row(row, point_count));
    }
    return out;
}

std::vector<Json> normalize_earthwork_subcomponents(const std::vector<Json>& raw, int point_count)
{
    std::vector<Json> out;
    for (const Json& row : raw) {
        if (row.is_object())
            out.push_back(normalize_earthwork_row(row, point_count));
    }
    return out;
}

QString make_morv_path(const QString& path)
{
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    const qsizetype name_start = cut + 1;
    qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // As with the usual splitting of extensions, dots that only lead the name start no extension.
    if (dot > name_start) {
        bool only_dots_before = true;
        for (qsizetype i = name_start; i < dot; ++i) {
            if (path[i] != QLatin1Char('.')) {
                only_dots_before = false;
                break;
            }
        }
        if (only_dots_before)
            dot = -1;
    } else {
        dot = -1;
    }
    return (dot < 0 ? path : path.left(dot)) + QStringLiteral(".morv");
}

QString make_klv_path(const QString& path)
{
    return make_morv_path(path);
}

QString project_name(const Json& project_info)
{
    if (!project_info.is_object())
        return {};
    return text_value(member(project_info, "project_name")).trimmed();
}

} // namespace kelvoran
