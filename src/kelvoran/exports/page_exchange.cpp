/*
 * Cuts chosen PDF pages and the records drawn on them out of a project payload into a smaller
 * payload, and merges such a payload into an open project. The cut first writes new PDFs holding
 * just the chosen pages; the page remap made there decides which measurements, earthworks,
 * dimensions, phases and page settings go along, and items follow the measurements that use them.
 * The merge runs in two halves: a prepare step reads the project as const and builds new keys, ids
 * and indices aside, then a commit moves them in. Those numbers fit only the project state they
 * were prepared against, so the state must not change between the two calls.
 */
#include "kelvoran/exports/page_exchange.h"

#include "kelvoran/codes/code_format.h"
#include "kelvoran/phases/phase_state.h"
#include "kelvoran/project/model_fields.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/project_reader.h"
#include "kelvoran/project/project_state.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <unordered_map>

namespace kelvoran {

namespace {

// Joins a PDF key and a page number into one map key. The merge splits at the last occurrence, so
// a PDF key that contains "||" itself still reads back.
const QString kPageKeySeparator = QStringLiteral("||");
// Measurement fields that hold the id of another measurement. The cut sets them to null when their
// target is not exported; the merge translates the same three as struct members, so a new link
// field has to be added in both places.
constexpr std::string_view kLinkKeys[] = {"opening_link_mid", "cutout_parent_mid", "offset_source_mid"};

// Longest base name, in UTF-8 bytes, that leaves room for ".morv.tmp" within the 255 bytes that
// common file systems allow for one name.
constexpr qsizetype kMaxFileNameBytes = 240;

// The length is passed on because a string_view need not end in a zero byte.
QString latin(std::string_view text)
{
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// Accepts both slash styles. With no separator both searches give -1, so the cut starts at 0 and
// the whole key comes back; a key that ends in a separator gives an empty name.
QString key_base_name(const QString& key)
{
    const qsizetype cut = std::max(key.lastIndexOf(QLatin1Char('/')), key.lastIndexOf(QLatin1Char('\\')));
    return key.mid(cut + 1);
}

// Tries the stored name, then the last part of the key, then the fallback. With no name,
// "plans/a.pdf" gives "a.pdf", while "plans/" has no last part and gives the fallback.
QString name_or_default(const QString& name, const QString& key, const QString& fallback)
{
    if (!name.isEmpty())
        return name;
    const QString base = key_base_name(key);
    return base.isEmpty() ? fallback : base;
}

// Page 3 of "a.pdf" becomes "a.pdf||3". The page number is zero-based, as in the records.
QString page_key(const QString& pdf_key, int page)
{
    return pdf_key + kPageKeySeparator + QString::number(page);
}

// The (PDF key, page) a record names: the key as text, the page a whole number (0 when missing);
// none for a record that is no map or whose page does not read.
std::optional<std::pair<QString, int>> record_page(const Json& record)
{
    if (!record.is_object())
        return std::nullopt;
    const QString key = restore_value::text_or(member(record, "pdf_path"));
    const Json* page = find_member(record, "page_index");
    if (page == nullptr)
        return std::pair{key, 0};
    const auto index = restore_value::whole_number_if(*page);
    if (!index)
        return std::nullopt;
    return std::pair{key, *index};
}

// Returns a reference, either to the argument or to one shared empty array that lives as long as
// the program, so the argument must outlive the result.
const Json& array_or_empty(const Json& value)
{
    static const Json empty = Json::array();
    return value.is_array() ? value : empty;
}

const Json& list_member(const Json& data, std::string_view key)
{
    return array_or_empty(member(data, key));
}

// The list inside "phase_state" wins whenever it is an array, even an empty one; the top-level
// list is read only when there is none.
const Json& phases_of(const Json& data)
{
    const Json& state_phases = member(member(data, "phase_state"), "phases");
    return state_phases.is_array() ? state_phases : list_member(data, "phases");
}

// Brings an angle into 0 to 359: 450 gives 90, and -90 stays -90 after the remainder and becomes
// 270. It does not round to a quarter turn, so 45 stays 45.
int quarter_of(int degrees)
{
    const int r = degrees % 360;
    return r < 0 ? r + 360 : r;
}

// The value under "{old key}||{page}" moved to "{new key}||{new page}" for every remapped page.
Json moved_page_map(const Json& source, const PageRemap& remap)
{
    // The loop runs over the remap and not over the source, so settings of unchosen pages are left
    // behind, and a chosen page without a stored value gets no entry.
    Json out = Json::object();
    if (!source.is_object())
        return out;
    for (const auto& [from, to] : remap) {
        const Json* value = find_member(source, to_utf8(page_key(from.first, from.second)));
        if (value != nullptr)
            out[to_utf8(page_key(to.first, to.second))] = _json_clone(*value);
    }
    return out;
}

// Where the cut takes the records it keeps from: a payload the caller still uses, whose records
// are copied, or one handed over, whose records are moved out (the copy of every exported record's
// JSON was most of a cut). A moved record is left null in the payload, which nothing reads again.
class RecordSource
{
public:
    explicit RecordSource(bool handed_over)
        : handed_over_(handed_over)
    {
    }

    // Handed over, a record can be taken only once, since a second take would find null. Whatever
    // is needed from the record itself must be read before this call.
    Json take(const Json& record) const
    {
        // Handed over, the payload is the caller's own non-const value given up to the cut.
        if (handed_over_)
            return std::move(const_cast<Json&>(record));
        return _json_clone(record);
    }

private:
    // True only through the overload that takes the payload as an rvalue; the const overload
    // passes false, so the cast above is never reached for a payload the caller keeps.
    bool handed_over_;
};

// A record of a chosen page taken onto its new PDF and page.
Json copy_or(const Json& data, std::string_view key, Json fallback, const RecordSource& source)
{
    // A stored null counts as missing and gives the fallback. In a handed-over payload the value
    // is moved out, so each key can be fetched this way once.
    const Json* value = find_member(data, key);
    return value != nullptr && !value->is_null() ? source.take(*value) : std::move(fallback);
}

// Gives none when the record names no readable page or a page that was not chosen. The page is
// looked up before the take, because a handed-over record is null afterwards.
std::optional<Json> moved_record(const Json& record, const PageRemap& remap, const RecordSource& source)
{
    const auto page = record_page(record);
    if (!page)
        return std::nullopt;
    const auto it = remap.find(*page);
    if (it == remap.end())
        return std::nullopt;
    Json copy = source.take(record);
    copy["pdf_path"] = to_json(it->second.first);
    copy["page_index"] = it->second.second;
    return copy;
}

// Keeps the order of the source list and drops the records that do not sit on a chosen page.
Json moved_records(const Json& records, const PageRemap& remap, const RecordSource& source)
{
    Json out = Json::array();
    for (const Json& record : records) {
        if (auto moved = moved_record(record, remap, source))
            out.push_back(std::move(*moved));
    }
    return out;
}

// Starts from 0, so an empty list gives 1 and negative ids have no effect; ids 3 and 7 give 8.
// Records without a whole-number id are passed over.
int next_id_after(const Json& records)
{
    int highest = 0;
    for (const Json& record : records) {
        if (const auto id = restore_value::whole_number_if(member(record, "id")))
            highest = std::max(highest, *id);
    }
    return highest + 1;
}

// The JSON objects here keep insertion order, so two equal records written in different key order
// would dump to different text. Rebuilding them with sorted keys at each depth makes the dumps
// comparable; arrays keep their order, since there it is part of the value.
Json sorted_keys(const Json& value)
{
    if (value.is_object()) {
        std::vector<std::pair<std::string, const Json*>> entries;
        for (auto it = value.begin(); it != value.end(); ++it)
            entries.emplace_back(it.key(), &it.value());
        std::sort(entries.begin(), entries.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        Json out = Json::object();
        for (const auto& [key, child] : entries)
            out[key] = sorted_keys(*child);
        return out;
    }
    if (value.is_array()) {
        Json out = Json::array();
        for (const Json& child : value)
            out.push_back(sorted_keys(child));
        return out;
    }
    return value;
}

// Not a number and infinity are both refused. An empty list passes, so callers that need a minimum
// number of points check that themselves.
bool finite_points(const PointList& points)
{
    return std::all_of(points.begin(), points.end(),
                       [](const Point& p) { return std::isfinite(p.x) && std::isfinite(p.y); });
}

// The points of a stored record as [x, y] pairs; none when any is not two finite numbers.
std::optional<Json> clean_points(const Json& raw, std::size_t keep = 0)
{
    // A keep of 0 means no limit; the dimensions pass 2. The finite test runs before the list is
    // shortened, so a bad third point still rejects the record even though it would have been cut
    // off.
    auto points = read_points(raw);
    if (!points || !finite_points(*points))
        return std::nullopt;
    if (keep > 0 && points->size() > keep)
        points->resize(keep);
    return points_to_json(*points);
}

// Two kinds of nothing are kept apart: a null value means the record has no holes and is fine,
// while an empty optional means the holes are unreadable and the caller drops the measurement. One
// bad hole rejects the whole list.
std::optional<Json> clean_holes(const Json& raw)
{
    if (raw.is_null())
        return raw;
    if (!raw.is_array())
        return std::nullopt;
    Json out = Json::array();
    for (const Json& hole : raw) {
        auto points = clean_points(hole);
        if (!points)
            return std::nullopt;
        out.push_back(std::move(*points));
    }
    return out;
}

// Copies just the keys that are field names of the record type, so unknown keys in an imported
// file do not reach the reader. Callers make sure that raw is an object.
template <typename Record> Json record_fields_of(const Json& raw)
{
    Json out = Json::object();
    for (auto it = raw.begin(); it != raw.end(); ++it) {
        if (is_field_name<Record>(it.key()))
            out[it.key()] = it.value();
    }
    return out;
}

// Tells the caller which stage comes next. The merge calls it only while preparing, so an
// exception thrown from the callback leaves the project as it was.
void step(const PagesMergeOptions& options, std::string_view name)
{
    if (options.before_step)
        options.before_step(name);
}

} // namespace

// The pointers lead into this object's own documents, so the returned map must not be used after
// it is gone.
DocumentsByKey EmbeddedDocs::documents() const
{
    DocumentsByKey out;
    for (const auto& [key, doc] : docs)
        out.emplace(key, &doc);
    return out;
}

// An entry that is not a map, has no text, does not decode or does not open as a PDF is skipped,
// and the others still load. Names and bytes are stored only after the document has opened, so a
// key in one of them also has a document.
EmbeddedDocs _embedded_docs_from_project_data(const Json& data)
{
    EmbeddedDocs out;
    const Json& embedded = member(data, "pdf_embedded");
    if (!embedded.is_object())
        return out;
    for (auto it = embedded.begin(); it != embedded.end(); ++it) {
        const Json& entry = it.value();
        const Json* text = find_member(entry, "data");
        if (!entry.is_object() || text == nullptr || !text->is_string() ||
            text->get_ref<const std::string&>().empty())
            continue;
        auto bytes = base64_decode(text->get_ref<const std::string&>());
        if (!bytes || bytes->isEmpty())
            continue;
        const QString key = from_utf8(it.key());
        try {
            PdfDocument doc = PdfDocument::open(*bytes);
            out.docs.emplace(key, std::move(doc));
        } catch (const PdfError&) {
            continue;
        }
        out.names[key] = name_or_default(json_string(entry, "name"), key, latin(DEFAULT_PDF_NAME));
        out.bytes[key] = std::move(*bytes);
    }
    return out;
}

// Writes one new PDF per selected source, in selection order, and records where each page went.
// Pages {4, 2, 4, 99} of a ten-page PDF become a two-page PDF: old page 4 maps to new page 0 and
// old page 2 to new page 1.
PagesPdfs _make_pages_pdfs(const DocumentsByKey& docs, const std::map<QString, QString>& display_names,
                           const PageSelection& selected_pages)
{
    PagesPdfs out;
    std::set<QString> made;
    for (const auto& [key, pages] : selected_pages) {
        const auto found = docs.find(key);
        if (found == docs.end() || found->second == nullptr)
            continue;
        const int count = found->second->page_count();
        std::vector<int> valid;
        std::set<int> seen;
        for (int page : pages) {
            // The range is tested first, then the insert into the set drops repeats. The first
            // occurrence decides the place, so the selection's own order is kept.
            if (page >= 0 && page < count && seen.insert(page).second)
                valid.push_back(page);
        }
        if (valid.empty())
            continue;
        QByteArray bytes = found->second->write_pages(valid);
        const auto named = display_names.find(key);
        const QString name = name_or_default(named == display_names.end() ? QString() : named->second, key,
                                             latin(DEFAULT_PDF_NAME));
        // The key is made from the name and the new bytes, so two sources with the same name and
        // the same written pages would share one. The later ones get "-2", "-3" and so on, which
        // keeps the remap from pointing two sources at one PDF.
        const QString base = make_pdf_key(name, bytes);
        QString new_key = base;
        for (int n = 2; made.count(new_key) != 0; ++n)
            new_key = base + QLatin1Char('-') + QString::number(n);
        made.insert(new_key);
        out.order.append(new_key);
        out.entries.emplace_back(
            new_key, EmbeddedPdfEntry{name, std::make_shared<const std::string>(base64_encode(bytes))});
        // Page i of the written file is valid[i], so the position in the list is the new page
        // number.
        for (std::size_t i = 0; i < valid.size(); ++i)
            out.remap[{key, valid[i]}] = {new_key, static_cast<int>(i)};
        out.bytes.emplace(new_key, std::move(bytes));
    }
    // Unknown PDFs and unusable pages are dropped silently one by one; it is an error only when
    // nothing is left. Past this point the order has at least one key, which the cut relies on for
    // its current PDF.
    if (out.order.isEmpty())
        throw PageExchangeError(std::string(NO_VALID_PAGES_TEXT));
    return out;
}

namespace {

// The steps depend on each other: the PDFs give the remap, the remap picks the measurements, the
// measurements pull in their items, and only when the exported ids are complete can the links be
// cleaned. The payload is put together last from the finished parts.
ProjectPayload filter_to_pages(const Json& data, const RecordSource& source, const DocumentsByKey& docs,
                               const std::map<QString, QString>& display_names,
                               const PageSelection& selected_pages, const QString& project_name)
{
    const PagesPdfs pdfs = _make_pages_pdfs(docs, display_names, selected_pages);
    const PageRemap& remap = pdfs.remap;

    // Items on demand: -2 not asked yet, -1 nothing to take.
    const Json& source_items = list_member(data, "items");
    std::vector<int> item_map(source_items.size(), -2);
    Json items = Json::array();
    // Gives the new index of an item and copies it on first use, so items without an exported
    // measurement stay out and the rest are numbered by first use. Measurements that refer to
    // items 5, 2, 5 give item 5 the index 0 and item 2 the index 1, with nothing copied twice.
    auto take_item = [&](int index) -> int {
        if (index < 0 || static_cast<std::size_t>(index) >= source_items.size())
            return -1;
        int& mapped = item_map[static_cast<std::size_t>(index)];
        if (mapped == -2) {
            const Json& item = source_items[static_cast<std::size_t>(index)];
            if (item.is_object()) {
                mapped = static_cast<int>(items.size());
                items.push_back(_json_clone(item));
            } else {
                mapped = -1;
            }
        }
        return mapped;
    };

    Json measurements = Json::array();
    std::set<int> exported_ids;
    for (const Json& raw : list_member(data, "measurements")) {
        const auto page = record_page(raw);
        if (!page)
            continue;
        const auto to = remap.find(*page);
        if (to == remap.end())
            continue;
        const auto item_index = restore_value::whole_number_if(member(raw, "item_idx"));
        if (!item_index)
            continue;
        const int mapped = take_item(*item_index);
        if (mapped < 0)
            continue;
        // Read before the take below, which may leave raw null. By now the page and item checks
        // have passed, so the set holds only ids of measurements that do go along.
        if (const auto id = restore_value::whole_number_if(member(raw, "id")))
            exported_ids.insert(*id);
        Json copy = source.take(raw);
        copy["item_idx"] = mapped;
        copy["pdf_path"] = to_json(to->second.first);
        copy["page_index"] = to->second.second;
        measurements.push_back(std::move(copy));
    }
    // This needs its own pass, because a link may point to a measurement that comes later in the
    // list.
    for (Json& m : measurements) {
        for (std::string_view link : kLinkKeys) {
            const auto it = m.find(link);
            if (it == m.end() || it->is_null())
                continue;
            // A link to a measurement left behind, or one that is no whole number, becomes null;
            // the key itself stays.
            const auto target = restore_value::whole_number_if(*it);
            if (!target || exported_ids.count(*target) == 0)
                *it = nullptr;
        }
        // A merged layer's other source walls go with the export only when they are exported too.
        if (const auto sources = m.find(std::string(kOffsetSourceMidsKey)); sources != m.end()) {
            Json kept = Json::array();
            if (sources->is_array()) {
                for (const Json& id : *sources) {
                    const auto target = restore_value::whole_number_if(id);
                    if (target && exported_ids.count(*target) != 0)
                        kept.push_back(*target);
                }
            }
            // A list is kept only with two or more sources. From [4, 7, 9] with 4 and 9 exported
            // it becomes [4, 9]; with only 7 exported the key is removed. The merge applies the
            // same limit.
            if (kept.size() > 1)
                *sources = std::move(kept);
            else
                m.erase(sources);
        }
    }

    Json earthworks = moved_records(list_member(data, "earthworks"), remap, source);
    Json dimensions = moved_records(list_member(data, "dimensions"), remap, source);
    Json phases = moved_records(phases_of(data), remap, source);

    // The remap has one entry per page, while scales and rotations are stored per PDF. Pages of
    // one source repeat the same pair of keys, and emplace keeps the first.
    std::map<QString, QString> new_key_of;
    for (const auto& [from, to] : remap)
        new_key_of.emplace(from.first, to.first);
    // Rotations are read from "rotations" when that is a map, otherwise from "pdf_rotations".
    const Json& source_scales = member(data, "scales");
    const Json& source_rotations =
        member(data, "rotations").is_object() ? member(data, "rotations") : member(data, "pdf_rotations");
    Json scales = Json::object();
    Json rotations = Json::object();
    for (const QString& new_key : pdfs.order) {
        for (const auto& [old_key, mapped] : new_key_of) {
            if (mapped != new_key)
                continue;
            // A source PDF without a stored scale gets 0.0, and one without a rotation gets 0, so
            // the new maps have a value for these PDFs even when the source had none.
            const std::string old_text = to_utf8(old_key);
            scales[to_utf8(new_key)] = restore_value::number_or(member(source_scales, old_text), 0.0);
            rotations[to_utf8(new_key)] =
                quarter_of(restore_value::whole_number_if(member(source_rotations, old_text)).value_or(0));
        }
    }

    Json pdf_embedded = Json::object();
    for (const auto& [key, entry] : pdfs.entries)
        pdf_embedded[to_utf8(key)] = Json::object({{"name", to_json(entry.name)}, {"data", *entry.data}});

    const Json pdf_order = text_list(pdfs.order);
    // Counted from the exported phases, whose ids are unchanged, so the next phase made in the new
    // project cannot repeat one of them.
    const int next_phase_id = next_id_after(phases);
    // An object keeps its members in a list of (const key, value) pairs, which grows by copying
    // every value already in it, deep: without the room made first, each growth past the records
    // copied every exported record again.
    Json payload = Json::object();
    payload.get_ref<Json::object_t&>().reserve(project_payload_keys().size());
    // The given name replaces the source's own, and is written again under "project_info" below so
    // that the two agree.
    payload["project_name"] = to_json(project_name);
    payload["classification"] = copy_or(data, "classification", "", source);
    payload["custom_standard_name"] = copy_or(data, "custom_standard_name", "", source);
    payload["custom_standard_rows"] = copy_or(data, "custom_standard_rows", Json::array(), source);
    payload["standard_use_codes"] = restore_value::flag_or(data, "standard_use_codes", true);
    payload["currency"] = copy_or(data, "currency", "EUR", source);
    // The same list goes under both names; the readers in this code try "pdf_order" first and fall
    // back to "pdfs".
    payload["pdfs"] = pdf_order;
    payload["pdf_order"] = pdf_order;
    payload["current_pdf"] = to_json(pdfs.order.front());
    payload["current_page"] = 0;
    payload["scales"] = std::move(scales);
    payload["rotations"] = std::move(rotations);
    // Settings stored per page are keyed by PDF and page together, so they must be rekeyed through
    // the remap and cannot be copied whole like the project-wide settings around them.
    payload["page_typical_factors"] = moved_page_map(member(data, "page_typical_factors"), remap);
    payload["page_floor_heights"] = moved_page_map(member(data, "page_floor_heights"), remap);
    payload["performance_settings"] = copy_or(data, "performance_settings", Json::object(), source);
    payload["measurement_label_settings"] =
        copy_or(data, "measurement_label_settings", Json::object(), source);
    payload["render_dpi"] = copy_or(data, "render_dpi", 150, source);
    payload["render_dpi_map"] = moved_page_map(member(data, "render_dpi_map"), remap);
    // The lists are moved in here, so nothing below may read them again.
    payload["items"] = std::move(items);
    payload["measurements"] = std::move(measurements);
    // The walls keep their automatic marks only when the source recorded them.
    payload["auto_wall_marks"] = copy_or(data, "auto_wall_marks", false, source);
    payload["dimensions"] = std::move(dimensions);
    // Must come before the next line, which moves the earthworks away; counted afterwards, the
    // next id would be 1 whatever ids were exported.
    payload["next_earthwork_id"] = next_id_after(earthworks);
    payload["earthworks"] = std::move(earthworks);
    // Copied instead of moved, because the same list is needed once more inside "phase_state",
    // which is where a later cut of this payload looks first.
    payload["phases"] = phases;
    payload["phase_state"] = Json::object({{"phases", phases},
                                           {"hidden_phases", Json::array()},
                                           {"apartment_packages", Json::object()},
                                           {"next_phase_id", next_phase_id}});
    payload["unit_system"] = copy_or(data, "unit_system", "metric", source);
    payload["sublayer_code_format"] =
        to_json(normalized_code_format(restore_value::text_or(member(data, "sublayer_code_format"))));
    payload["project_info"] = Json::object({{"project_name", to_json(project_name)}});
    // From here on, notes, packages, budget changes and hidden lists start empty instead of being
    // copied, while the price and construction books and the code counters still come from the
    // source.
    payload["quote_state"] = Json::object();
    for (const char* key :
         {"review_notes", "project_email_log", "procurement_packages", "quantity_sets", "reference_objects"})
        payload[key] = Json::array();
    payload["sub_evs_code_counters"] = copy_or(data, "sub_evs_code_counters", Json::object(), source);
    payload["price_book"] = copy_or(data, "price_book", Json::object(), source);
    payload["active_pricebook_name"] = copy_or(data, "active_pricebook_name", "Default", source);
    payload["construction_book"] = copy_or(data, "construction_book", Json::object(), source);
    for (const char* key : {"budget_overrides", "budget_code_overrides", "budget_unmapped_overrides"})
        payload[key] = Json::object();
    payload["budget_auto_comment"] = "";
    payload["budget_auto_price_origin"] = "";
    payload["manual_budget_rows"] = Json::array();
    payload["budget_manual_values"] = Json::object();
    payload["budget_manual_units_by_code"] = Json::object();
    payload["planyard_budget_mapping"] = Json::object();
    payload["planyard_budget_percent"] = 100.0;
    payload["planyard_client_percent"] = 0.0;
    payload["planyard_target_percent"] = 0.0;
    payload["planyard_root_enabled"] = false;
    payload["planyard_root_code"] = "1";
    payload["planyard_root_name"] = "";
    payload["budget_versions"] = Json::array();
    payload["apartment_packages"] = Json::object();
    payload["hidden_item_keys"] = Json::array();
    payload["hidden_earthworks"] = Json::array();
    const Json no_groups = Json::object({{"groups", Json::object()}, {"order", Json::array()}});
    payload["item_display_groups"] = Json::object({{"measurements", no_groups}, {"earthworks", no_groups}});
    payload["hidden_phases"] = Json::array();
    payload["pdf_embedded"] = std::move(pdf_embedded);
    return payload;
}

} // namespace

// The source payload is only read, so the caller can go on using it or cut it again with another
// selection.
ProjectPayload _filter_project_to_pages(const Json& data, const DocumentsByKey& docs,
                                        const std::map<QString, QString>& display_names,
                                        const PageSelection& selected_pages, const QString& project_name)
{
    return filter_to_pages(data, RecordSource(false), docs, display_names, selected_pages, project_name);
}

// The payload is used up: records and settings that were taken are null in it afterwards. Making
// the PDFs comes before the first take, so when no valid page is selected the exception leaves the
// payload whole.
ProjectPayload _filter_project_to_pages(Json&& data, const DocumentsByKey& docs,
                                        const std::map<QString, QString>& display_names,
                                        const PageSelection& selected_pages, const QString& project_name)
{
    return filter_to_pages(data, RecordSource(true), docs, display_names, selected_pages, project_name);
}

// Turns zero-based indices into one-based page numbers and joins neighbours into ranges. The set
// sorts them and drops repeats, so {4, 0, 1, 2, 4} becomes 1, 2, 3, 5 and reads "1-3,5". An empty
// list gives an empty text.
QString _page_range_label(const std::vector<int>& page_indices)
{
    std::set<int> numbers;
    for (int index : page_indices)
        numbers.insert(index + 1);
    QStringList parts;
    for (auto it = numbers.begin(); it != numbers.end();) {
        const int first = *it;
        int last = first;
        // Moves the outer loop's iterator along as well, so the outer loop goes on at the first
        // number after the run.
        for (++it; it != numbers.end() && *it == last + 1; ++it)
            last = *it;
        parts.append(first == last ? QString::number(first)
                                   : QString::number(first) + QLatin1Char('-') + QString::number(last));
    }
    return parts.join(QLatin1Char(','));
}

QString _safe_project_filename(const QString& name, const QString& fallback)
{
    // Works on whole code points, since a letter outside the basic plane takes two QChars and
    // neither half would pass as a letter.
    const QList<uint> code_points = name.trimmed().toUcs4();
    QString out;
    bool in_run = false;
    for (uint code : code_points) {
        const char32_t c = static_cast<char32_t>(code);
        const bool keep = QChar::isLetterOrNumber(c) || c == U'_' || c == U'-' || c == U' ';
        if (keep) {
            out += QString::fromUcs4(&c, 1);
            in_run = false;
        } else if (!in_run) {
            out += QLatin1Char('_');
            in_run = true;
        }
    }
    out = out.trimmed();
    // Cut whole characters until the name fits in a file name with its extension.
    while (out.toUtf8().size() > kMaxFileNameBytes) {
        // Takes two units off when the text ends in a surrogate pair, so the pair is not split.
        // The limit counts UTF-8 bytes, not characters: 240 bytes hold only 120 two-byte letters.
        out.chop(out.size() >= 2 && out.back().isLowSurrogate() ? 2 : 1);
        // Cutting can leave a space at the end, so the text is trimmed again after each cut.
        out = out.trimmed();
    }
    return out.isEmpty() ? fallback : out;
}

// Returning by value makes a deep copy, so changes to the result do not reach the source.
Json _json_clone(const Json& value)
{
    return value;
}

// Two items with the same text here count as the same item in a merge, and the item already in the
// project is then used. Fields outside this list have no say, so items that differ only in those
// are joined. A missing link reads as null and missing sub-components as an empty list, so leaving
// these keys out or writing those values gives the same signature.
QString _item_signature(const Json& raw_item)
{
    Json fields = Json::object();
    for (const char* key : {"name", "typ", "unit", "evs_class", "evs_code", "area_kind", "wall_draw_mode"})
        fields[key] = member(raw_item, key);
    const Json* link = find_member(raw_item, "cutout_area_link_id");
    fields["cutout_area_link_id"] = link != nullptr ? *link : Json(nullptr);
    const Json* subs = find_member(raw_item, "subcomponents");
    fields["subcomponents"] = subs != nullptr ? *subs : Json::array();
    return from_utf8(dump_json(sorted_keys(fields), -1));
}

// Project items go through the JSON writer first, so that their signatures are taken from the same
// kind of record as those of the payload.
Json serialize_item_for_import(const Item& item)
{
    return to_json(item);
}

// A record without a page index counts for page 0, and records whose page does not read add
// nothing.
std::set<std::pair<QString, int>> used_pages(const Json& data)
{
    std::set<std::pair<QString, int>> out;
    for (const char* key : {"measurements", "earthworks", "phases", "dimensions"}) {
        for (const Json& record : list_member(data, key)) {
            if (auto page = record_page(record))
                out.insert(std::move(*page));
        }
    }
    return out;
}

// Lists PDFs in the project's stored order first, then those with a document but no place in that
// order. Stored keys without a document are left out, so the lookup of each ordered key in docs
// succeeds.
std::vector<PageChoice> page_choices(const Json& data, const DocumentsByKey& docs,
                                     const std::map<QString, QString>& names)
{
    const auto used = used_pages(data);
    const Json& listed =
        member(data, "pdf_order").is_array() ? member(data, "pdf_order") : member(data, "pdfs");
    QStringList order;
    std::set<QString> placed;
    if (listed.is_array()) {
        for (const Json& key : listed) {
            const QString text = restore_value::text_or(key);
            if (docs.count(text) != 0 && placed.insert(text).second)
                order.append(text);
        }
    }
    for (const auto& [key, doc] : docs) {
        if (placed.insert(key).second)
            order.append(key);
    }
    std::vector<PageChoice> rows;
    for (const QString& key : order) {
        const PdfDocument* doc = docs.at(key);
        if (doc == nullptr)
            continue;
        const auto named = names.find(key);
        const QString name =
            name_or_default(named == names.end() ? QString() : named->second, key, latin(DEFAULT_PDF_NAME));
        const int count = doc->page_count();
        for (int page = 0; page < count; ++page) {
            // The last value is the initial tick: pages with records start ticked. When no page
            // has a record, as in a project with only PDFs, all pages start ticked. The label
            // counts from 1, the stored page from 0.
            rows.push_back({name + QStringLiteral(" - page ") + QString::number(page + 1), key, page,
                            used.empty() || used.count({key, page}) != 0});
        }
    }
    return rows;
}

// Groups the ticked rows by PDF in order of first appearance, with pages in row order. This order
// becomes the order of the exported PDFs and their pages. A PDF with nothing ticked gets no entry.
PageSelection selection_of_choices(const std::vector<PageChoice>& rows)
{
    PageSelection out;
    for (const PageChoice& row : rows) {
        if (!row.checked)
            continue;
        auto it = std::find_if(out.begin(), out.end(),
                               [&](const auto& entry) { return entry.first == row.pdf_key; });
        if (it == out.end())
            it = out.insert(out.end(), {row.pdf_key, {}});
        it->second.push_back(row.page_index);
    }
    return out;
}

int selection_page_count(const PageSelection& selection)
{
    int count = 0;
    for (const auto& entry : selection)
        count += static_cast<int>(entry.second.size());
    return count;
}

// One PDF gets its page range, as in "Tower pages 1-3,5"; several get just the total, as in "Tower
// 7 pages", because page numbers of different PDFs would be ambiguous. A blank source name becomes
// "Project".
QString page_export_project_name(const QString& source_name, const PageSelection& selection)
{
    const QString name = source_name.trimmed().isEmpty() ? QStringLiteral("Project") : source_name.trimmed();
    if (selection.size() == 1)
        return name + QStringLiteral(" pages ") + _page_range_label(selection.front().second);
    return name + QLatin1Char(' ') + QString::number(selection_page_count(selection)) +
           QStringLiteral(" pages");
}

// Compares without regard to case, so "plan.MORV" stays as it is. Another extension is not
// replaced: "plan.pdf" becomes "plan.pdf.morv".
QString with_project_extension(const QString& path)
{
    return path.endsWith(QStringLiteral(".morv"), Qt::CaseInsensitive) ? path
                                                                       : path + QStringLiteral(".morv");
}

// Builds the complete merge aside and leaves the project unchanged. A PDF, item or record that
// does not read is skipped on its own, along with whatever depends on it: records of a skipped
// PDF, and measurements of a skipped item. Ids, keys and item indices are worked out from the
// state as it is now.
PreparedPagesMerge prepare_pages_merge(const ProjectState& state, const Json& payload,
                                       const PagesMergeOptions& options)
{
    PreparedPagesMerge merge;
    PagesMergeResult& result = merge.result;

    // PDFs, decoded and opened aside; the registry takes them at the end.
    step(options, "pdfs");
    using NewPdf = PreparedPagesMerge::NewPdf;
    std::vector<NewPdf>& new_pdfs = merge.pdfs;
    // Gets an entry only when a PDF has decoded and opened, so a key missing here means that its
    // records and page settings are dropped further down.
    std::map<QString, QString> key_remap;
    {
        const Json& embedded = member(payload, "pdf_embedded");
        const Json& listed =
            member(payload, "pdf_order").is_array() ? member(payload, "pdf_order") : member(payload, "pdfs");
        std::set<QString> taken;
        for (const Json& raw_key : array_or_empty(listed)) {
            const QString old_key = restore_value::text_or(raw_key);
            const Json& entry = member(embedded, to_utf8(old_key));
            if (!entry.is_object() || key_remap.count(old_key) != 0)
                continue;
            const Json& text = member(entry, "data");
            auto bytes = text.is_string() ? base64_decode(text.get_ref<const std::string&>()) : std::nullopt;
            if (!bytes || bytes->isEmpty())
                continue;
            std::optional<PdfDocument> document;
            try {
                document.emplace(PdfDocument::open(*bytes));
            } catch (const PdfError&) {
                continue;
            }
            const QString name =
                name_or_default(json_string(entry, "name"), old_key, QStringLiteral("imported_pages.pdf"));
            const QString base = make_pdf_key(name, *bytes);
            QString key = base;
            // Looks in the registry, in its order list, and among keys given out during this
            // merge, since the new PDFs are not registered until the commit. A PDF that is already
            // in the project therefore comes in again under a key such as base-2, and the records
            // already there keep their own.
            auto is_taken = [&](const QString& k) {
                return state._pdf_state.find(k) != nullptr || state._pdf_state.order.contains(k) ||
                       taken.count(k) != 0;
            };
            for (int n = 2; is_taken(key); ++n)
                key = base + QLatin1Char('-') + QString::number(n);
            taken.insert(key);
            key_remap.emplace(old_key, key);
            // Read before the next line, which moves the document away.
            result.pages += document->page_count();
            new_pdfs.push_back({key, name, std::move(*bytes), std::move(document)});
        }
    }
    // The key a record of the payload moves to; none when its PDF did not come in.
    auto moved_key = [&](const Json& record) -> std::optional<QString> {
        const auto it = key_remap.find(restore_value::text_or(member(record, "pdf_path")));
        return it == key_remap.end() ? std::nullopt : std::optional<QString>(it->second);
    };

    step(options, "items");
    std::unordered_map<QString, int> signatures;
    signatures.reserve(state.items.size());
    // Maps a signature to an index in the project's item list. emplace keeps the first entry, so
    // among equal items the lowest index is used.
    for (std::size_t i = 0; i < state.items.size(); ++i)
        signatures.emplace(_item_signature(serialize_item_for_import(state.items[i])), static_cast<int>(i));
    const Json& payload_items = list_member(payload, "items");
    // Index of each payload item in the merged project; -1 means that it did not come in, and its
    // measurements are then skipped.
    std::vector<int> item_remap(payload_items.size(), -1);
    std::vector<Item>& new_items = merge.items;
    for (std::size_t i = 0; i < payload_items.size(); ++i) {
        const Json& raw = payload_items[i];
        if (!raw.is_object())
            continue;
        const QString signature = _item_signature(raw);
        if (const auto known = signatures.find(signature); known != signatures.end()) {
            item_remap[i] = known->second;
            continue;
        }
        try {
            new_items.push_back(item_from_json(raw));
        } catch (const RecordError&) {
            continue;
        }
        // The index the item will have once the commit appends the new items in this same order:
        // with 10 items in the project the first new one gets 10 + 1 - 1 = 10.
        const int index = static_cast<int>(state.items.size() + new_items.size() - 1);
        // Also entered for new items, so equal items within the payload end up as one.
        signatures.emplace(signature, index);
        item_remap[i] = index;
    }

    step(options, "measurements");
    // Starts after the highest id in use, or at 1 in a project without measurements.
    int next_mid = 1;
    for (const Measurement& m : state.measurements)
        next_mid = std::max(next_mid, m.id + 1);
    std::map<int, int> id_remap;
    std::vector<Measurement>& new_measurements = merge.measurements;
    for (const Json& raw : list_member(payload, "measurements")) {
        if (!raw.is_object())
            continue;
        const auto old_id = restore_value::whole_number_if(member(raw, "id"));
        const auto item_index = restore_value::whole_number_if(member(raw, "item_idx"));
        if (!old_id || !item_index || *item_index < 0 ||
            static_cast<std::size_t>(*item_index) >= item_remap.size() ||
            item_remap[static_cast<std::size_t>(*item_index)] < 0)
            continue;
        const auto key = moved_key(raw);
        if (!key)
            continue;
        // The number is used up here, before the points are checked. A measurement dropped below
        // leaves a gap in the ids, but no id is given twice.
        const int new_id = next_mid++;
        Json fields = record_fields_of<Measurement>(raw);
        fields["id"] = new_id;
        fields["item_idx"] = item_remap[static_cast<std::size_t>(*item_index)];
        fields["pdf_path"] = to_json(*key);
        auto points = clean_points(member(raw, "points"));
        // A missing "holes" becomes a filled optional holding null, so that only unreadable holes
        // fail the test below.
        auto holes =
            fields.contains("holes") ? clean_holes(fields["holes"]) : std::optional<Json>(Json(nullptr));
        if (!points || !holes)
            continue;
        fields["points"] = std::move(*points);
        if (fields.contains("holes"))
            fields["holes"] = std::move(*holes);
        try {
            new_measurements.push_back(measurement_from_json(fields));
        } catch (const RecordError&) {
            continue;
        }
        // Noted only once the measurement has been made, so links to a dropped one find no entry
        // and are cleared below.
        id_remap[*old_id] = new_id;
    }
    // Links are translated after the loop because a measurement may refer to one that comes later.
    // If old id 12 came in as 41, a link to 12 becomes 41; a link whose target did not come in is
    // cleared.
    for (Measurement& m : new_measurements) {
        for (std::optional<int> Measurement::*link :
             {&Measurement::opening_link_mid, &Measurement::cutout_parent_mid,
              &Measurement::offset_source_mid}) {
            if (!(m.*link))
                continue;
            const auto it = id_remap.find(*(m.*link));
            m.*link = it == id_remap.end() ? std::nullopt : std::optional<int>(it->second);
        }
        std::vector<int> sources;
        for (const int id : m.offset_source_mids) {
            if (const auto it = id_remap.find(id); it != id_remap.end())
                sources.push_back(it->second);
        }
        // As in the cut, a list with fewer than two remaining sources is emptied.
        m.offset_source_mids = sources.size() > 1 ? std::move(sources) : std::vector<int>{};
    }

    step(options, "earthworks");
    // Holds the highest id used so far until the increment after the loop. With a stored counter
    // of 8 and a highest id of 5 it starts at 7 and ends at 8, so the ids respect both the counter
    // and the records. The lower bound of 0 makes the first id at least 1.
    int next_eid = std::max(state._next_earthwork_id - 1, 0);
    for (const EarthworkMeasurement& e : state.earthworks)
        next_eid = std::max(next_eid, e.id);
    ++next_eid;
    std::vector<EarthworkMeasurement>& new_earthworks = merge.earthworks;
    for (const Json& raw : list_member(payload, "earthworks")) {
        if (!raw.is_object())
            continue;
        const auto key = moved_key(raw);
        auto points = clean_points(member(raw, "points"));
        if (!key || !points)
            continue;
        Json fields = record_fields_of<EarthworkMeasurement>(raw);
        fields["id"] = next_eid;
        fields["pdf_path"] = to_json(*key);
        fields["points"] = std::move(*points);
        try {
            EarthworkMeasurement earthwork = earthwork_from_json(fields);
            const int count = static_cast<int>(earthwork.points.size());
            // Segments refer to the outline by index, so both lists are normalised against the
            // point count of this very record.
            earthwork.slope_segments = normalize_segment_indices(earthwork.slope_segments, count);
            earthwork.subcomponents = normalize_earthwork_subcomponents(earthwork.subcomponents, count);
            new_earthworks.push_back(std::move(earthwork));
        } catch (const RecordError&) {
            continue;
        }
        // Reached only after success, so a skipped earthwork uses up no id.
        ++next_eid;
    }
    result.earthworks = static_cast<int>(new_earthworks.size());

    step(options, "dimensions");
    JsonList& new_dimensions = merge.dimensions;
    for (const Json& raw : list_member(payload, "dimensions")) {
        if (!raw.is_object())
            continue;
        const auto key = moved_key(raw);
        auto points = clean_points(member(raw, "points"), 2);
        // A dimension needs two end points; extra ones were already cut off, fewer drop the
        // record.
        if (!key || !points || points->size() < 2)
            continue;
        // Dimensions stay plain JSON in the project, so the whole record is copied, including keys
        // this code does not know.
        Json copy = _json_clone(raw);
        copy["pdf_path"] = to_json(*key);
        copy["points"] = std::move(*points);
        new_dimensions.push_back(std::move(copy));
    }

    step(options, "phases");
    // Same counting as for the earthworks: the highest id from the counter and the records, then
    // one more.
    int next_pid = std::max(state._next_phase_id - 1, 0);
    for (const Phase& p : state.phases)
        next_pid = std::max(next_pid, p.id);
    ++next_pid;
    std::vector<Phase>& new_phases = merge.phases;
    for (const Json& raw : list_member(payload, "phases")) {
        if (!raw.is_object())
            continue;
        const auto key = moved_key(raw);
        if (!key)
            continue;
        Json copy = _json_clone(raw);
        copy["id"] = next_pid;
        copy["pdf_path"] = to_json(*key);
        // Reading can fail in two ways, by an exception or by giving no phase, and both skip the
        // record. The points are tested afterwards, since they are only available once the phase
        // has been read.
        std::optional<Phase> phase;
        try {
            phase = deserialize_phase(copy);
        } catch (const RecordError&) {
            continue;
        }
        if (!phase || !finite_points(phase->points))
            continue;
        new_phases.push_back(std::move(*phase));
        ++next_pid;
    }

    step(options, "page settings");
    // (new key, page) for a stored page key whose PDF came in.
    auto moved_page = [&](const std::string& stored) -> std::optional<std::pair<QString, int>> {
        const QString text = from_utf8(stored);
        // Splitting at the last separator keeps keys that contain it whole: "a||b.pdf||3" gives
        // "a||b.pdf" and page 3. Text without a separator, or with no number after it, is refused.
        const qsizetype cut = text.lastIndexOf(kPageKeySeparator);
        if (cut < 0)
            return std::nullopt;
        const auto it = key_remap.find(text.left(cut));
        bool ok = false;
        const int page = text.mid(cut + kPageKeySeparator.size()).toInt(&ok);
        if (it == key_remap.end() || !ok)
            return std::nullopt;
        return std::pair{it->second, page};
    };
    std::map<QString, double>& new_scales = merge.scales;
    std::map<QString, int>& new_rotations = merge.rotations;
    Json& new_factors = merge.typical_factors;
    std::map<QString, double>& new_heights = merge.floor_heights;
    std::map<std::pair<QString, int>, int>& new_dpis = merge.render_dpis;
    if (const Json& scales = member(payload, "scales"); scales.is_object()) {
        for (auto it = scales.begin(); it != scales.end(); ++it) {
            if (const auto k = key_remap.find(from_utf8(it.key())); k != key_remap.end())
                new_scales[k->second] = restore_value::number_or(it.value(), 0.0);
        }
    }
    if (const Json& rotations = member(payload, "rotations"); rotations.is_object()) {
        for (auto it = rotations.begin(); it != rotations.end(); ++it) {
            if (const auto k = key_remap.find(from_utf8(it.key())); k != key_remap.end())
                new_rotations[k->second] = quarter_of(restore_value::whole_number_if(it.value()).value_or(0));
        }
    }
    if (const Json& factors = member(payload, "page_typical_factors"); factors.is_object()) {
        for (auto it = factors.begin(); it != factors.end(); ++it) {
            if (const auto page = moved_page(it.key()))
                new_factors[to_utf8(page_key(page->first, page->second))] = it.value();
        }
    }
    if (const Json& heights = member(payload, "page_floor_heights"); heights.is_object()) {
        for (auto it = heights.begin(); it != heights.end(); ++it) {
            // A height of zero, a negative one or one that is no number is not taken over, so that
            // page gets no entry.
            const double height = restore_value::number_or(it.value(), 0.0);
            if (const auto page = moved_page(it.key()); page && height > 0.0)
                new_heights[page_key(page->first, page->second)] = height;
        }
    }
    if (const Json& dpis = member(payload, "render_dpi_map"); dpis.is_object()) {
        for (auto it = dpis.begin(); it != dpis.end(); ++it) {
            const auto dpi = restore_value::whole_number_if(it.value());
            // Both the page and the resolution must read; a bad value is left out instead of being
            // replaced by a default.
            if (const auto page = moved_page(it.key()); page && dpi)
                new_dpis[*page] = *dpi;
        }
    }

    // Each counter now stands one past the last id given out.
    merge.next_measurement_id = next_mid;
    merge.next_earthwork_id = next_eid;
    merge.next_phase_id = next_pid;
    result.items_added = static_cast<int>(new_items.size());
    result.measurements = static_cast<int>(new_measurements.size());
    result.phases = static_cast<int>(new_phases.size());
    for (const NewPdf& pdf : new_pdfs)
        result.pdf_keys.append(pdf.key);
    // Everything that can fail has run; the commit only moves what was made into place.
    step(options, "commit");
    return merge;
}

// Uses up the merge, which must have been prepared against this same state. Items, measurements or
// PDFs added in between could make its indices, ids and keys clash or point to the wrong record.
PagesMergeResult commit_pages_merge(ProjectState& state, PreparedPagesMerge&& merge)
{
    for (PreparedPagesMerge::NewPdf& pdf : merge.pdfs) {
        state._pdf_state.set_bytes(pdf.key, pdf.bytes);
        state._pdf_state.set_display_name(pdf.key, pdf.name);
        if (pdf.document)
            state._pdf_state.set_document(pdf.key, std::move(*pdf.document));
        state._pdf_state.order.append(pdf.key);
    }
    // Must append at the end and in the prepared order, because the new measurements already hold
    // indices counted from the old end of this list.
    state.items.insert(state.items.end(), std::make_move_iterator(merge.items.begin()),
                       std::make_move_iterator(merge.items.end()));
    state.measurements.insert(state.measurements.end(), std::make_move_iterator(merge.measurements.begin()),
                              std::make_move_iterator(merge.measurements.end()));
    // The larger value wins, so a counter that is already ahead of the merged ids does not go
    // back.
    state._next_measurement_id = std::max(state._next_measurement_id, merge.next_measurement_id);
    state.earthworks.insert(state.earthworks.end(), std::make_move_iterator(merge.earthworks.begin()),
                            std::make_move_iterator(merge.earthworks.end()));
    state._next_earthwork_id = std::max(state._next_earthwork_id, merge.next_earthwork_id);
    state.dimensions.insert(state.dimensions.end(), std::make_move_iterator(merge.dimensions.begin()),
                            std::make_move_iterator(merge.dimensions.end()));
    state.phases.insert(state.phases.end(), std::make_move_iterator(merge.phases.begin()),
                        std::make_move_iterator(merge.phases.end()));
    state._next_phase_id = std::max(state._next_phase_id, merge.next_phase_id);
    for (const auto& [key, scale] : merge.scales)
        state._pdf_state.set_scale(key, scale);
    for (const auto& [key, rotation] : merge.rotations)
        state._pdf_state.set_rotation(key, rotation);
    // Anything but a map is replaced by an empty one first, because the assignments below need an
    // object to add string keys to.
    if (!state.page_typical_factors.is_object())
        state.page_typical_factors = Json::object();
    for (auto it = merge.typical_factors.begin(); it != merge.typical_factors.end(); ++it)
        state.page_typical_factors[it.key()] = it.value();
    for (const auto& [key, height] : merge.floor_heights)
        state.page_floor_heights[key] = height;
    for (const auto& [page, dpi] : merge.render_dpis)
        state._render_dpi_map[page] = dpi;
    return merge.result;
}

// Prepares and commits in one call. The merge is complete before the commit gets to change the
// state, so an exception while preparing leaves the project as it was.
PagesMergeResult _append_project_payload(ProjectState& state, const Json& payload,
                                         const PagesMergeOptions& options)
{
    return commit_pages_merge(state, prepare_pages_merge(state, payload, options));
}

} // namespace kelvoran
