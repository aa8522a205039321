/*
 * Turns a ProjectState into the project file and supplies the serialisers and normalisers for its
 * records. Collecting first brings the PDF registry and hidden items into step, then takes the
 * phase state, encodes the PDFs, and writes the small sections into a JSON head with placeholders
 * for the bulky parts. The snapshot keeps that head beside copies of the records and shared Base64
 * texts, and joins them only when payload(), text() or write_to() runs. The export cache in the
 * state carries encoded texts from one collection to the next. The normalisers work on values
 * passed to them and do not need a ProjectState.
 */
#include "kelvoran/project/project_io.h"

#include "kelvoran/base/text_format.h"
#include "kelvoran/codes/code_format.h"
#include "kelvoran/items/visibility_utils.h"
#include "kelvoran/pdf/pdf_engine.h"
#include "kelvoran/project/models.h"
#include "kelvoran/project/pdf_registry.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/project_counts.h"
#include "kelvoran/project/project_file_text.h"
#include "kelvoran/project/project_sections.h"
#include "kelvoran/project/project_state.h"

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

using namespace file_text;

namespace {

// A new key needs PROJECT_PAYLOAD_KEY_COUNT raised with it. Too many entries do not compile, but
// too few do: std::array fills the rest with empty views.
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
    "auto_wall_marks",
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

// --- Base64 ----------------------------------------------------------------------------------

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Two output characters for every 12 bits of input.
struct Base64Pairs
{
    // Entry i takes the characters at 2 * i and 2 * i + 1, so a lookup copies two bytes at once
    // instead of masking out each six-bit group.
    std::array<char, 4096 * 2> pairs{};
    Base64Pairs()
    {
        // The upper six bits choose the first character and the lower six the second. For i =
        // 1238, 1238 >> 6 is 19 ('T') and 1238 & 63 is 22 ('W').
        for (int i = 0; i < 4096; ++i) {
            pairs[static_cast<std::size_t>(2 * i)] = kBase64Alphabet[i >> 6];
            pairs[static_cast<std::size_t>(2 * i + 1)] = kBase64Alphabet[i & 63];
        }
    }
};

// --- Small readings --------------------------------------------------------------------------

// A flag as older files hold it: the words of read_bool, else its truth.
bool flag_value(const Json& v)
{
    if (const auto read = read_bool(v))
        return *read;
    return truthy(v);
}

// Null becomes an empty text, so callers can test isEmpty() without a separate null check; other
// values go through the general JSON-to-text conversion.
QString text_value(const Json& v)
{
    if (v.is_null())
        return {};
    return json_to_qstring(v);
}

// The first of two members that is not empty.
const Json& first_truthy(const Json& object, const char* first, const char* second)
{
    // The second member is returned even when it is empty too, so callers must cope with an empty
    // result.
    const Json& a = member(object, first);
    return truthy(a) ? a : member(object, second);
}

// Reads one edge index from a number, a boolean or integer text; lists, maps and null give none.
// The range against the point count is checked by normalize_segment_indices.
std::optional<int> segment_index(const Json& v)
{
    if (v.is_string()) {
        // The parsed integer can be wider than int, so its limits are tested before the cast;
        // without that, a huge text could wrap round to a valid-looking index.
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

// Compared with a method text that has had its spaces removed and been lower-cased, so entries
// must be written that way or they never match. "Formation Fill (Road)" arrives as
// "formationfill(road)".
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

// Follows the same spelling rule as volume_methods(), which is looked up first.
const std::set<QString>& length_methods()
{
    static const std::set<QString> methods = {QStringLiteral("length"), QStringLiteral("itemquantity"),
                                              QStringLiteral("item_quantity")};
    return methods;
}

// Works on a copy of the row. Edge rows return early with their segments made uniform; for other
// rows only the unit may change, depending on the calculation method.
Json normalize_earthwork_row(const Json& source, int point_count)
{
    Json row = source;
    // Either mark is enough to make an edge row: the flag or the basis text. Rows known only by
    // their basis leave with edge_feature set as well.
    const bool edge = flag_value(member(row, "edge_feature")) ||
                      text_value(member(row, "basis")).trimmed().toLower() == QLatin1String("earthwork_edge");
    if (edge) {
        const Json& params = member(row, "params");
        const Json& parameters = member(row, "parameters");
        // The list is looked for in the row, then in parameters, then in params, and the first
        // non-empty one wins. An empty list in the row therefore does not hide a filled one
        // further down.
        const Json* raw = &member(row, "segments");
        if (!truthy(*raw))
            raw = &member(parameters, "segments");
        if (!truthy(*raw))
            raw = &member(params, "segments");
        Json segments = Json::array();
        for (const int index : normalize_segment_indices(*raw, point_count))
            segments.push_back(index);
        // The copies are taken before row is written to, because params, parameters and raw refer
        // into row and adding or replacing members may invalidate them. A value that is not a map
        // is replaced by an empty one.
        Json params_copy = params.is_object() ? params : Json::object();
        Json parameters_copy = parameters.is_object() ? parameters : Json::object();
        params_copy["segments"] = segments;
        parameters_copy["segments"] = segments;
        row["segments"] = std::move(segments);
        row["params"] = std::move(params_copy);
        row["parameters"] = std::move(parameters_copy);
        row["edge_feature"] = true;
        // A unit that is already filled in is kept, whatever it is.
        if (text_value(member(row, "unit")).trimmed().isEmpty())
            row["unit"] = "m";
        return row;
    }
    const Json& method_value =
        row.contains("calculation_method") ? row["calculation_method"] : member(row, "calc");
    // The method is held as a text of its own, so the later write to row["unit"] cannot disturb
    // it.
    const QString method = text_value(method_value).remove(QLatin1Char(' ')).trimmed().toLower();
    if (volume_methods().count(method) != 0) {
        // A volume method overrides whatever unit the row held, unlike the length case below.
        row["unit"] = "m³";
    } else if (length_methods().count(method) != 0) {
        // Only an empty or cubic unit is replaced. A length row with "m3" becomes "m", while one
        // with "pcs" keeps its unit.
        const QString unit = text_value(member(row, "unit")).trimmed().toLower();
        if (unit.isEmpty() || unit == QLatin1String("m3") || unit == QStringLiteral("m³"))
            row["unit"] = "m";
    }
    return row;
}

// --- Collecting ------------------------------------------------------------------------------

struct EmbeddedPdfs
{
    // Follows the registry's order without duplicates. The data pointers are filled in only when
    // missing is empty.
    std::vector<std::pair<QString, EmbeddedPdfEntry>> entries;
    QStringList missing;
};

// The cheap tests come first: differing sizes settle it at once, and a shared buffer proves
// equality without reading what may be many megabytes.
bool same_bytes(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    if (a.constData() == b.constData())
        return true;
    return std::memcmp(a.constData(), b.constData(), static_cast<std::size_t>(a.size())) == 0;
}

// Works in three passes: gather the bytes of every listed PDF and note which need encoding, encode
// those, then hand out the cached texts and drop cache entries that are no longer listed. It
// expects registry.order to have been brought up to date by sync_pdf_state_refs.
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
        // Stored bytes take precedence. Only a PDF without them is asked for its bytes through the
        // open document, and the result is stored so that the next collection finds it.
        if (const QByteArray* stored = registry.bytes_of(key)) {
            bytes = *stored;
        } else if (const PdfDocument* doc = registry.document(key)) {
            try {
                bytes = doc->bytes();
                if (!bytes.isEmpty())
                    registry.set_bytes(key, bytes);
            } catch (...) {
                // A failure to read or store the bytes counts as missing data, so the PDF is
                // reported by key instead of the exception leaving this function.
                bytes.clear();
            }
        }
        if (bytes.isEmpty()) {
            result.missing.push_back(key);
            continue;
        }
        const QString name = embedded_pdf_name(registry, key);
        const auto cached = cache.find(key);
        // A cached text is reused only if it is not empty and both name and bytes are unchanged. A
        // renamed PDF is thus encoded again even though its text comes out the same.
        if (cached == cache.end() || !cached->second.data || cached->second.data->empty() ||
            cached->second.name != name || !same_bytes(cached->second.bytes, bytes)) {
            pending.push_back({key, name, bytes});
        } else {
            // Holding the registry's own buffer makes the next comparison a pointer check.
            cached->second.bytes = bytes;
        }
        result.entries.emplace_back(key, EmbeddedPdfEntry{name, nullptr});
    }
    // Leaves before any encoding, since the caller refuses to save an incomplete project and the
    // work would be wasted.
    if (!result.missing.isEmpty())
        return result;

    // PDFs new to the cache are encoded side by side; only this thread touches the cache.
    std::vector<std::future<std::string>> encoded;
    encoded.reserve(pending.size());
    for (const Pending& pdf : pending) {
        // Threads are used only for PDFs of at least 1 MiB (1 << 20 bytes), and only when more
        // than one PDF is waiting. With 3 MiB and 10 KiB pending, the first gets its own thread
        // and the second is encoded on the calling thread when get() is called. The lambda owns a
        // QByteArray handle, so its data stays alive while a worker reads it.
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
    // at() finds each key, because every entry either matched the cache in the first pass or was
    // filled in from pending just above.
    for (auto& [key, entry] : result.entries)
        entry.data = cache.at(key).data;
    // Drops the texts of PDFs that have left the order; otherwise the cache would keep their
    // Base64 text in memory.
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
    // Points after the second are ignored, but both of the first two must be readable; there is no
    // default for a missing end.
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
    // Going through the record fills in defaults and leaves out keys that DimensionRecord does not
    // have.
    if (const auto record = dimension_from_json(raw))
        return to_json(*record);
    return std::nullopt;
}

// --- Base64 and names ------------------------------------------------------------------------

std::string base64_encode(QByteArrayView bytes)
{
    // Built on first use. The language guarantees that a static local is initialised once even
    // when several encoding threads arrive together, and afterwards it is only read.
    static const Base64Pairs table;
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = static_cast<std::size_t>(bytes.size());
    // Each started group of three bytes takes four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
    // The exact size up front lets the loop write through a raw pointer.
    std::string out((size + 2) / 3 * 4, '\0');
    char* o = out.data();
    std::size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        // Three bytes form 24 bits, which split into two table lookups of 12. "Man" is 0x4D616E:
        // 0x4D6 gives "TW" and 0x16E gives "Fu".
        const std::uint32_t n = (std::uint32_t(in[i]) << 16) | (std::uint32_t(in[i + 1]) << 8) | in[i + 2];
        std::memcpy(o, &table.pairs[(n >> 12) * 2], 2);
        std::memcpy(o + 2, &table.pairs[(n & 0xFFF) * 2], 2);
        o += 4;
    }
    // One or two bytes are left, and the absent ones count as zero bits. A single "M" gives
    // "TQ==", while two bytes fill three characters and take one '='.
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

std::optional<QByteArray> base64_decode(std::string_view text)
{
    // Maps each byte value to its six bits, or to -1 outside the alphabet. '=' is one of the -1
    // entries, so padding in the middle of a text is rejected by the same test as any stray
    // character.
    static const auto table = [] {
        std::array<signed char, 256> values{};
        values.fill(-1);
        const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i)
            values[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
        return values;
    }();
    // At most two '=' are taken off the end; a third stays in the text and makes it undecodable.
    std::size_t length = text.size();
    if (length >= 1 && text[length - 1] == '=')
        --length;
    if (length >= 1 && text[length - 1] == '=')
        --length;
    // A single leftover character holds six bits, too few for a byte. If padding was present, the
    // whole text must also be a multiple of four: "TQ" and "TQ==" pass, "TQ=" does not.
    if (length % 4 == 1 || (length != text.size() && (length + (text.size() - length)) % 4 != 0))
        return std::nullopt;
    QByteArray out;
    // Two leftover characters give one byte and three give two. Seven characters therefore need 7
    // / 4 * 3 + 2 = 5 bytes, which is exactly what the writes through target below fill.
    out.resize(static_cast<qsizetype>(length / 4 * 3 + (length % 4 ? length % 4 - 1 : 0)));
    auto* target = reinterpret_cast<unsigned char*>(out.data());
    const auto* source = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t i = 0;
    for (; i + 4 <= length; i += 4) {
        const int a = table[source[i]];
        const int b = table[source[i + 1]];
        const int c = table[source[i + 2]];
        const int d = table[source[i + 3]];
        // The sign bit survives the OR, so one test catches a -1 in any of the four values.
        if ((a | b | c | d) < 0)
            return std::nullopt;
        const std::uint32_t v =
            (std::uint32_t(a) << 18) | (std::uint32_t(b) << 12) | (std::uint32_t(c) << 6) | std::uint32_t(d);
        *target++ = static_cast<unsigned char>(v >> 16);
        *target++ = static_cast<unsigned char>(v >> 8);
        *target++ = static_cast<unsigned char>(v);
    }
    const std::size_t rest = length - i;
    if (rest >= 2) {
        const int a = table[source[i]];
        const int b = table[source[i + 1]];
        // A missing third character counts as zero, which passes the sign test and adds nothing to
        // the byte that is written.
        const int c = rest == 3 ? table[source[i + 2]] : 0;
        if ((a | b | c) < 0)
            return std::nullopt;
        const std::uint32_t v = (std::uint32_t(a) << 18) | (std::uint32_t(b) << 12) | (std::uint32_t(c) << 6);
        *target++ = static_cast<unsigned char>(v >> 16);
        if (rest == 3)
            *target++ = static_cast<unsigned char>(v >> 8);
    }
    return out;
}

QString embedded_pdf_name(const PdfState& registry, const QString& key)
{
    if (const QString name = registry.display_name(key); !name.isEmpty())
        return name;
    // lastIndexOf gives -1 when nothing is found, so a key without separators starts at 0 and is
    // taken whole. A key that ends in a separator leaves an empty part and gets the default name.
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
    // The same point count bounds the slope segments and the edge lists of the sub-rows. The
    // clean-up goes into the JSON only; the earthwork in the state is not changed.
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
    // An open document counts even without stored bytes, since collect_embedded_pdfs can still ask
    // it for them. A stored but empty byte array does not count.
    auto has_pdf = [&](const QString& key) {
        if (registry.has_document(key))
            return true;
        const QByteArray* bytes = registry.bytes_of(key);
        return bytes != nullptr && !bytes->isEmpty();
    };
    QStringList order;
    std::set<QString> seen;
    auto consider = [&](const QString& key) {
        if (seen.count(key) == 0 && has_pdf(key)) {
            seen.insert(key);
            order.push_back(key);
        }
    };
    // The existing order is walked first so that the user-visible sequence stays; keys it lacks
    // follow, open documents before those with only bytes. Keys with neither a document nor bytes
    // drop out here and so are not reported as missing later.
    for (const QString& key : registry.order)
        consider(key);
    for (const auto& [key, entry] : registry.entries()) {
        if (entry.document)
            consider(key);
    }
    for (const auto& [key, entry] : registry.entries()) {
        if (entry.bytes)
            consider(key);
    }
    registry.order = order;
    // In C++ the remainder keeps the sign of the dividend, hence the added 360: -90 becomes (-90 +
    // 360) % 360 = 270, and 450 becomes 90.
    for (const auto& [key, rotation] : registry.rotations())
        registry.set_rotation(key, ((rotation % 360) + 360) % 360);
}

void sync_hidden_indices_from_ids(ProjectState& state)
{
    // Positions shift when the item list changes, so identities are settled first and positions
    // derived from them. Both results are complete before the state is assigned, so an exception
    // from either helper leaves the old sets in place.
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
    // Starts from a copy of the head, so keys keep their order while placeholders are replaced.
    // The snapshot itself is unchanged, and payload() can be called again.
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
    // The head already has the entries with their names; only the text is added, and this copies
    // it in full. text() and write_to() pass pointers instead.
    Json& embedded = full["pdf_embedded"];
    for (const auto& [key, entry] : pdfs_)
        embedded[to_utf8(key)]["data"] = entry.data ? *entry.data : std::string();
    return full;
}

std::string ProjectFileSnapshot::text() const
{
    // Holds plain pointers to the Base64 texts. They stay valid because pdfs_ shares ownership,
    // even if the export cache drops or replaces its own entry meanwhile.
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
    // Gives the writer the same records and texts as text() does, so the placeholders in head_ are
    // filled in while the file is written.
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
    // Must come before the PDFs are collected, because collect_embedded_pdfs walks the order that
    // this call settles.
    sync_pdf_state_refs(state);
    try {
        sync_hidden_indices_from_ids(state);
    } catch (...) {
        // Hidden items are a view setting; the project is written without the re-sync.
    }
    PhaseController phase_controller(state);
    // Taken before write_sections, which receives the result through the context, and before the
    // records are copied.
    Json phase_state = phase_controller.snapshot_state();

    EmbeddedPdfs pdfs = collect_embedded_pdfs(state);
    // Thrown before any part of the snapshot is built. The PDF registry and hidden sets have
    // already been re-synced by then.
    if (!pdfs.missing.isEmpty())
        throw ProjectSaveError(to_utf8(missing_pdf_data_text(pdfs.missing)));

    PayloadContext context;
    context.phase_state = std::move(phase_state);
    // Only keys and names go into the head; the Base64 texts travel separately in pdfs_, which
    // takes over the entries below.
    for (const auto& [key, entry] : pdfs.entries)
        context.embedded_names.emplace_back(key, entry.name);

    ProjectFileSnapshot snapshot;
    snapshot.head_ = write_sections(state, context);
    // From here on the snapshot has its own record lists, so later edits to the state's lists do
    // not reach a save that is still running.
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
    // No sources are passed, since a complete payload already contains its records and PDF texts.
    return text_of(payload, TextSources{});
}

void save_project_file(const QString& path, const ProjectPayload& payload)
{
    // Checked before the writer is called, so a refused payload leaves the file at path untouched.
    // A snapshot needs no such check, because it supplies the real records and texts itself.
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
    // Either the old flag or a positive old quantity switches the fixed quantity on. A map with
    // model_quantity 12.5 and nothing else gains use_fixed_quantity true and fixed_quantity 12.5.
    if ((legacy_flag || legacy_quantity > 0) && !flag_value(member(item, "use_fixed_quantity")))
        item["use_fixed_quantity"] = true;
    // An existing quantity wins; only a missing or empty one, zero included, is filled from the
    // old key.
    if (legacy_quantity > 0 && !truthy(member(item, "fixed_quantity")))
        item["fixed_quantity"] = legacy_quantity;

    // Read after the carry-over above, so that a quantity taken from the old key also counts in
    // the tests for Count items.
    const double fixed_quantity = read_real(member(item, "fixed_quantity")).value_or(0.0);
    const QString tool_kind = text_value(first_truthy(item, "tool_kind", "area_kind")).trimmed().toLower();
    // The type must match "Count" exactly in case, whereas the tool kind is compared in lower
    // case. Both fall back to a second key name when the first is empty.
    const bool is_count = text_value(first_truthy(item, "typ", "type")).trimmed() == QLatin1String("Count");
    if (is_count && fixed_quantity > 0)
        item["use_fixed_quantity"] = true;
    // Any one sign of a fixed quantity moves a Count item to the budget tool kind. With
    // model_quantity 4, the steps above have set the flag and the quantity, so tool_kind becomes
    // "budget_quantity".
    if (is_count &&
        (flag_value(member(item, "use_fixed_quantity")) || fixed_quantity > 0 ||
         tool_kind == QLatin1String("fixed_quantity") || tool_kind == QLatin1String("budget_quantity")))
        item["tool_kind"] = "budget_quantity";

    // Unit and source are carried over only into blank fields, so a fixed unit that was already
    // entered is kept.
    const QString model_unit = text_value(member(item, "model_unit")).trimmed();
    if (!model_unit.isEmpty() && text_value(member(item, "fixed_unit")).trimmed().isEmpty())
        item["fixed_unit"] = to_json(model_unit);
    const QString model_source = text_value(member(item, "model_source")).trimmed();
    if (!model_source.isEmpty() && text_value(member(item, "fixed_source")).trimmed().isEmpty())
        item["fixed_source"] = to_json(model_source);
    return item;
}

// Checks two kinds of link with the same rule: the list offset_source_mids on every measurement,
// and the single offset_source_mid on finish-layer walls only. The measurements are changed in
// place; the items are only read.
int normalize_finish_layer_source_refs(const std::vector<Item>& items, std::vector<Measurement>& measurements)
{
    auto item_at = [&](int index) -> const Item* {
        if (index < 0 || static_cast<std::size_t>(index) >= items.size())
            return nullptr;
        return &items[static_cast<std::size_t>(index)];
    };
    // By index into the list, not by pointer: the list is changed while it is walked.
    std::map<int, std::size_t> by_id;
    // Negative ids are left out, so a link to one is never valid. If two measurements share an id,
    // the later one is the one found.
    for (std::size_t i = 0; i < measurements.size(); ++i) {
        if (measurements[i].id >= 0)
            by_id[measurements[i].id] = i;
    }
    // A source must exist, be a wall, and belong to an item in the list that is not a finish
    // layer. The last test keeps one finish layer from being measured off another.
    const auto valid_source = [&](int id) {
        const auto source = by_id.find(id);
        if (source == by_id.end())
            return false;
        const Measurement& wall = measurements[source->second];
        const Item* wall_item = item_at(wall.item_idx);
        return wall.typ == QLatin1String("Wall") && wall_item != nullptr && !is_finish_layer(*wall_item);
    };
    // Counts cleared single links only; ids pruned from the lists are not included in the return
    // value.
    int cleared = 0;
    for (Measurement& measurement : measurements) {
        if (!measurement.offset_source_mids.empty()) {
            std::set<int> invalid;
            for (const int id : measurement.offset_source_mids) {
                if (!valid_source(id))
                    invalid.insert(id);
            }
            prune_offset_source_mids(measurement, invalid);
        }
        // Measurements without a single link, or with a negative one, are passed over, so a stored
        // negative value stays as it is.
        if (measurement.typ != QLatin1String("Wall") || !measurement.offset_source_mid ||
            *measurement.offset_source_mid < 0)
            continue;
        const Item* item = item_at(measurement.item_idx);
        if (item == nullptr || !is_finish_layer(*item))
            continue;
        const bool valid = valid_source(*measurement.offset_source_mid);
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
    // Fewer than three points enclose no shape, so there are no edges to name.
    if (!raw.is_array() || point_count < 3)
        return out;
    for (const Json& element : raw) {
        const auto index = segment_index(element);
        // With four points, [2, "0", 2, 7, -1] becomes [2, 0]: the text is read as a number, the
        // repeat is dropped, and 7 and -1 are out of range.
        if (index && *index >= 0 && *index < point_count &&
            std::find(out.begin(), out.end(), *index) == out.end())
            out.push_back(*index);
    }
    return out;
}

// The form for indices already held as integers; only range and repeats are left to check, and the
// order is kept as above.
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
        // Dropped rows leave no gap, so the rows after them move up in the result.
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
    // The separator is found first so that a dot in a folder name is not taken for an extension:
    // "a.b/plan" becomes "a.b/plan.morv".
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    const qsizetype name_start = cut + 1;
    // Only the last dot counts, so "plan.v2.pdf" becomes "plan.v2.morv".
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
        // Covers a name without a dot, a dot in the folder part, and a name whose only dot leads
        // it: ".plan" becomes ".plan.morv".
        dot = -1;
    }
    return (dot < 0 ? path : path.left(dot)) + QStringLiteral(".morv");
}

// Gives the same result as make_morv_path, ".morv" ending included.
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
