/*
 * Produces a project's JSON text from a payload and, beside it, the record vectors and PDF texts
 * that TextSources points at. Both text_of and write_streamed_file go through write_text, which
 * walks the payload's top-level members in order and, for each, writes either the payload's own
 * value or the content of the matching source. Text gathers in one string shared by write_text and
 * RecordTextWriter; with a sink it is passed on in chunks to an atomic file, without one it stays
 * there as the result. has_placeholders is a separate test on the payload alone and writes
 * nothing.
 */
#include "kelvoran/project/project_file_text.h"

#include "kelvoran/base/atomic_file.h"
#include "kelvoran/project/model_fields.h"
#include "kelvoran/project/project_io.h"

#include <QDir>
#include <QFileInfo>

#include <variant>

namespace kelvoran::file_text {

namespace {

// The JSON text writer with the project's own values: records written straight from their field
// tables, and the embedded PDFs with their Base64 text spliced in.
class RecordTextWriter : public JsonTextWriter
{
public:
    using JsonTextWriter::JsonTextWriter;

    // A record written straight from its fields, the same text as value(to_json(record)).
    template <typename Record> void record(const Record& r, unsigned indent)
    {
        // The field table fixes which members appear and in what order. Name and value are asked
        // for by index, so both lambdas must read the same entry i.
        const auto& fields = record_fields<Record>();
        members(
            fields.size(), indent, [&](std::size_t i) { return fields[i].name; },
            [&](std::size_t i, unsigned inner) {
                // Each table entry holds a pointer to member in a variant; visiting it picks the
                // field_value overload by the field's type. The visit is compiled for every
                // alternative, so a field type that no overload accepts fails to build.
                std::visit([&](auto member) { field_value(r.*member, inner); }, fields[i].member);
            });
    }
    // A measurement adds its automatic wall mark and its several source walls after its fields
    // when set, as to_json does.
    void record(const Measurement& r, unsigned indent)
    {
        // As a non-template overload this one wins over the template for a Measurement, also when
        // called from records().
        const auto& fields = record_fields<Measurement>();
        // The optional members take the indices after the table, wall mark first. With n fields
        // and both set, n is the wall mark, n + 1 the source walls and count is n + 2; with the
        // source walls alone they move to n and count is n + 1. A single source wall adds no
        // member here.
        const bool sources = r.offset_source_mids.size() > 1;
        const std::size_t count = fields.size() + (r.auto_wall ? 1 : 0) + (sources ? 1 : 0);
        const std::size_t sources_at = fields.size() + (r.auto_wall ? 1 : 0);
        members(
            count, indent,
            [&](std::size_t i) {
                if (i < fields.size())
                    return fields[i].name;
                return i == sources_at && sources ? kOffsetSourceMidsKey : kAutoWallKey;
            },
            [&](std::size_t i, unsigned inner) {
                // The indices must be split here exactly as in the name lambda, or a key would get
                // another member's value.
                if (i < fields.size())
                    std::visit([&](auto member) { field_value(r.*member, inner); }, fields[i].member);
                else if (i == sources_at && sources)
                    value(Json(r.offset_source_mids), inner);
                else
                    boolean(true);
            });
    }

    template <typename Record> void records(const std::vector<Record>& list, unsigned indent)
    {
        elements(list.size(), indent, [&](std::size_t i, unsigned inner) { record(list[i], inner); });
    }

    // pdf_embedded: where a member's key is in spliced, its "data" is written from there.
    void embedded(const Json& v, unsigned indent, const SplicedTexts& spliced)
    {
        object_members(v, indent, [&](const std::string& key, const Json& entry, unsigned inner) {
            // An entry that is not an object, has no key in spliced or maps to a null pointer is
            // written as the payload holds it.
            const auto found = entry.is_object() ? spliced.find(key) : spliced.end();
            if (found != spliced.end() && found->second != nullptr)
                embedded_entry(entry, inner, *found->second);
            else
                value(entry, inner);
        });
    }

private:
    // The entry with its "data" (last when it had none) written from the shared text.
    void embedded_entry(const Json& entry, unsigned indent, const std::string& data)
    {
        // The shell keeps the entry's keys and other values but puts null for "data", so a long
        // text already in the entry is not copied. The null only holds the place; the shared text
        // is written there instead.
        Json shell = Json::object();
        for (auto it = entry.begin(); it != entry.end(); ++it)
            shell[it.key()] = it.key() == "data" ? Json(nullptr) : it.value();
        if (!shell.contains("data"))
            shell["data"] = nullptr;
        object_members(shell, indent, [&](const std::string& key, const Json& member, unsigned inner) {
            if (key == "data")
                plain_string(data);
            else
                value(member, inner);
        });
    }

    void field_value(const QString& v, unsigned) { text(v); }
    void field_value(double v, unsigned) { real(v); }
    void field_value(int v, unsigned) { integer(static_cast<std::int64_t>(v)); }
    void field_value(bool v, unsigned) { boolean(v); }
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
        // Unset becomes null while a set but empty list becomes an array without elements, so the
        // two stay distinct.
        if (!v) {
            null();
            return;
        }
        elements(v->size(), indent, [&](std::size_t i, unsigned inner) { field_value((*v)[i], inner); });
    }
    void field_value(const std::optional<int>& v, unsigned)
    {
        if (v)
            integer(static_cast<std::int64_t>(*v));
        else
            null();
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
};

std::size_t estimated_text_size(const Json& payload, const TextSources& sources)
{
    // The result only reserves memory, so a poor estimate costs a reallocation or spare room, not
    // a wrong text. 100 records and no spliced bytes give 153600 + 1048576 = 1202176.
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
    // Works on a copy, so the caller's record keeps its indices as they are.
    EarthworkMeasurement stored = earthwork;
    const int points = static_cast<int>(earthwork.points.size());
    stored.slope_segments = normalize_segment_indices(earthwork.slope_segments, points);
    stored.subcomponents = normalize_earthwork_subcomponents(earthwork.subcomponents, points);
    return stored;
}

void write_text(const Json& payload, const TextSources& sources, std::string& out, const TextSink* sink)
{
    RecordTextWriter writer(out, sink);
    // An empty object has to leave here too: the loop would not run, and the braces would end up
    // with a blank line between them.
    if (!payload.is_object() || payload.empty()) {
        writer.value(payload, 0);
        writer.spill(true);
        return;
    }
    out.append("{\n");
    bool first = true;
    // The payload decides which members exist and where. A source whose key is absent from it
    // writes nothing, and a key without a source falls through to the payload's own value.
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
            // The normalised copies must outlive the records() call, which reads them by
            // reference.
            std::vector<EarthworkMeasurement> stored;
            stored.reserve(sources.earthworks->size());
            for (const auto& earthwork : *sources.earthworks)
                stored.push_back(stored_earthwork(earthwork));
            writer.records(stored, 2);
        } else if (key == "pdf_embedded" && it.value().is_object() && sources.spliced != nullptr) {
            writer.embedded(it.value(), 2, *sources.spliced);
        } else {
            writer.value(it.value(), 2);
        }
        // Called after each member so that a sink can take the text in steps; the call with true
        // after the closing brace passes on the rest.
        writer.spill();
    }
    out.append("\n}");
    writer.spill(true);
}

} // namespace

std::string text_of(const Json& payload, const TextSources& sources)
{
    std::string out;
    out.reserve(estimated_text_size(payload, sources));
    write_text(payload, sources, out, nullptr);
    return out;
}

void write_streamed_file(const QString& path, const Json& payload, const TextSources& sources)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const QString folder = QFileInfo(absolute).absolutePath();
    if (!QDir().mkpath(folder))
        throw FileWriteError("Cannot create folder " + to_utf8(folder));
    AtomicFileWriter writer(absolute);
    // The sink refers to the local writer, so it must not be used after this function returns.
    const TextSink sink = [&writer](std::string_view chunk) {
        writer.write(chunk.data(), static_cast<qint64>(chunk.size()));
    };
    std::string buffer;
    buffer.reserve(JsonTextWriter::kSpillSize + (64u << 10));
    write_text(payload, sources, buffer, &sink);
    // Reached only once the whole text has gone through: an exception from write_text leaves
    // before the commit, and the target is not replaced.
    writer.commit();
}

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
            // An entry without "data" does not count, only one whose "data" is present and empty.
            // For a non-object the iterator is a mere filler, which is why is_object() is tested
            // again before it is used.
            const auto data = entry.is_object() ? entry.find("data") : entry.end();
            if (entry.is_object() && data != entry.end() && data->is_string() &&
                data->get_ref<const std::string&>().empty())
                return true;
        }
    }
    return false;
}

} // namespace kelvoran::file_text
