#pragma once
// The project file: one JSON object of 61 keys in a fixed order that holds the whole project,
// the PDF drawings included (Base64). This module builds that object from the project state
// (collect_project_data), writes it (save_project_file), and owns the serialisers of the records
// and the normalisers that the reader, the undo history and the page import reuse.
//
// The window copies the texts of its budget and Planyard edits into the state before it collects
// (the automatic comment and price origin, the Planyard root flag, code and name); everything else
// the writer needs is in the state.
//
// A large project is mostly Base64 text. Each PDF is encoded once and the text kept in the state's
// export cache while its bytes and display name stay the same; collect_project_snapshot hands
// those texts to the writer by reference, so that an autosave blocks the GUI thread only for the
// records and leaves the serialisation and the write to another thread.

#include "kelvoran/base/json_io.h"
#include "kelvoran/phases/phase_state.h"
#include "kelvoran/project/earthwork_record.h"
#include "kelvoran/project/item_record.h"
#include "kelvoran/project/measurement_record.h"
#include "kelvoran/project/pdf_registry.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kelvoran {

struct ProjectState;

// The project cannot be collected: a PDF of the order has no bytes. Nothing was written.
class ProjectSaveError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Joins a PDF key and a page index into a page key, and the parts of tuple keys of the budget.
inline constexpr std::string_view PROJECT_KEY_SEPARATOR = "||";
inline constexpr std::string_view MISSING_PDF_DATA_TEXT =
    "Project cannot be saved because PDF data is missing from the project state: ";
inline constexpr std::string_view DEFAULT_PDF_NAME = "document.pdf";
// MISSING_PDF_DATA_TEXT followed by at most the first five keys, joined by ", ".
QString missing_pdf_data_text(const QStringList& missing_keys);

inline constexpr std::size_t PROJECT_PAYLOAD_KEY_COUNT = 61;
// The top-level keys in the order they are written.
const std::array<std::string_view, PROJECT_PAYLOAD_KEY_COUNT>& project_payload_keys();

// The whole project file as one ordered JSON object.
using ProjectPayload = Json;

// A check dimension drawn on the plan.
struct DimensionRecord
{
    QString pdf_path;
    int page_index = 0;
    Point start;
    Point end;
    // Length in metres; 0 when the PDF had no scale.
    double value_m = 0.0;
    // The length as it was shown.
    QString label;

    friend bool operator==(const DimensionRecord&, const DimensionRecord&) = default;
};

// A dimension from a stored map: none when it is no map or has fewer than two readable points.
// Missing values take their defaults (empty key and label, page 0, length 0).
std::optional<DimensionRecord> dimension_from_json(const Json& raw);
// pdf_path, page_index, points (the two as [x, y]), value_m, label.
Json to_json(const DimensionRecord& dimension);
// The stored form of a dimension map of the state; none when it has fewer than two points.
std::optional<Json> serialize_dimension(const Json& raw);

// One PDF of pdf_embedded: its display name and its bytes in standard Base64.
struct EmbeddedPdfEntry
{
    QString name;
    std::shared_ptr<const std::string> data;
};

// Standard Base64 with padding and no line breaks.
std::string base64_encode(QByteArrayView bytes);
// Standard Base64; the padding may be left out. Any other character, or padding that is not at the
// end, makes the text undecodable.
std::optional<QByteArray> base64_decode(std::string_view text);

// The name a PDF is embedded under: its display name, else the key's last path component (after
// the last slash or backslash), else "document.pdf".
QString embedded_pdf_name(const PdfState& registry, const QString& key);

// --- Records -------------------------------------------------------------------------------------
// Every field in the order of the record's field table. An earthwork's slope segments and
// sub-rows are normalised against its point count.
Json serialize_item(const Item& item);
Json serialize_measurement(const Measurement& measurement);
Json serialize_earthwork(const EarthworkMeasurement& earthwork);
// serialize_phase and deserialize_phase come with phase_state.h.

// --- Collecting and writing ------------------------------------------------------------------

// What an autosave takes from the GUI thread: the payload's small keys as JSON, copies of the
// records (their texts are shared, not copied) and the PDF texts shared with the export cache.
// Building the records' JSON and the file text is left to text() or payload(), which may run on
// another thread.
class ProjectFileSnapshot
{
public:
    // The ten project counts, the PDF order and the scale count of the payload.
    Json counts() const;
    QStringList pdf_order() const;
    int scales_set() const;
    // The payload's shape for counts and checks (project_counts, payload_pdf_order, the read-back
    // check): every key in order, but with the PDF texts empty and items, measurements and
    // earthworks as null placeholders of the right number. save_project_file refuses it.
    const Json& payload_without_pdf_data() const { return head_; }
    // The complete payload (builds the records' JSON and copies the PDF texts).
    ProjectPayload payload() const;
    // The file's text, the same bytes as dump_json(payload()).
    std::string text() const;
    // The PDFs in pdf_embedded order.
    const std::vector<std::pair<QString, EmbeddedPdfEntry>>& pdfs() const { return pdfs_; }

private:
    friend ProjectFileSnapshot collect_project_snapshot(ProjectState& state);
    friend void save_project_file(const QString& path, const ProjectFileSnapshot& snapshot);
    void write_to(const QString& path) const;
    Json head_;
    std::vector<Item> items_;
    std::vector<Measurement> measurements_;
    std::vector<EarthworkMeasurement> earthworks_;
    std::vector<std::pair<QString, EmbeddedPdfEntry>> pdfs_;
};

// Builds the payload of the state, in this order: re-syncs the PDF registry (order, scales,
// rotations), re-derives the hidden item positions from their identities, takes the phase state
// from the phase controller (which repairs duplicate phase ids), embeds the PDFs (filling the byte
// store from open documents and the export cache), and writes the 61 keys. Throws
// ProjectSaveError with MISSING_PDF_DATA_TEXT and up to five keys when a PDF of the order has no
// bytes; the state's records are left as they were.
ProjectFileSnapshot collect_project_snapshot(ProjectState& state);
ProjectPayload collect_project_data(ProjectState& state);

// The file's text for a payload: exactly dump_json(payload), made faster for long plain texts.
std::string project_file_text(const ProjectPayload& payload);

// Creates the folder, writes "<path>.tmp", flushes it to disk and renames it over path, so that
// the previous file stays whole until the new one is complete. Throws FileWriteError, and
// ProjectSaveError for a payload holding the placeholders of payload_without_pdf_data().
void save_project_file(const QString& path, const ProjectPayload& payload);
void save_project_file(const QString& path, const ProjectFileSnapshot& snapshot);

// Keeps the window's PDF members and the registry consistent before a write: the order becomes
// every key of the order, the open documents and the byte store, once each in first-seen order,
// that has a document or bytes; rotations are brought into 0 .. 359.
void sync_pdf_state_refs(ProjectState& state);
// The hidden positions from the hidden identities (from the hidden positions when no identities
// are held), both sets then naming only items of the list.
void sync_hidden_indices_from_ids(ProjectState& state);

// --- Normalisers -----------------------------------------------------------------------------

// A copy of an item map with the older "model" quantity keys carried into the fixed-quantity
// ones; no map gives an empty map. The legacy keys stay in the copy.
Json migrate_legacy_item_fields(const Json& raw);

// Clears (sets to none) the source link of every finish-layer wall whose source is missing, is
// no wall, has no valid item or is itself a finish layer. Returns how many were cleared.
int normalize_finish_layer_source_refs(const std::vector<Item>& items,
                                       std::vector<Measurement>& measurements);

// The edge indices of a shape with point_count points: integers (integer text included) in
// 0 .. point_count - 1, each once, in first-seen order; nothing for fewer than three points or a
// value that is no list.
std::vector<int> normalize_segment_indices(const Json& raw, int point_count);
std::vector<int> normalize_segment_indices(const std::vector<int>& raw, int point_count);

// Earthwork sub-rows: rows that are no map dropped; edge rows get one normalised edge list in
// segments, params and parameters, edge_feature true and unit "m" when empty; other rows get the
// unit of their calculation method (volume "m³", length "m" over an empty or volume unit).
std::vector<Json> normalize_earthwork_subcomponents(const Json& raw, int point_count);
std::vector<Json> normalize_earthwork_subcomponents(const std::vector<Json>& raw, int point_count);

// The same folder and base name with the last extension replaced by ".morv" (".morv" appended
// when the name has none).
QString make_morv_path(const QString& path);
QString make_klv_path(const QString& path);

// The project_name of the project information, trimmed; empty when it is no map or has none.
QString project_name(const Json& project_info);

} // namespace kelvoran
