#pragma once
// Moving chosen PDF pages, with everything drawn on them, between project files: the PDFs
// embedded in a payload opened, new PDFs grafted from chosen pages with the page remap, a payload
// cut down to those pages (the page export file), and such a payload merged into an open project.
// Nothing here shows anything; the window's exchange actions ask, call these and report.

#include "kelvoran/base/json_io.h"
#include "kelvoran/pdf/pdf_engine.h"
#include "kelvoran/project/earthwork_record.h"
#include "kelvoran/project/item_record.h"
#include "kelvoran/project/measurement_record.h"
#include "kelvoran/project/phase_record.h"
#include "kelvoran/project/project_io.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvoran {

struct ProjectState;

// A page exchange that cannot go on; the text is shown to the user as it is.
class PageExchangeError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

inline constexpr std::string_view NO_VALID_PAGES_TEXT = "No valid PDF pages were selected.";
inline constexpr std::string_view DEFAULT_PAGES_FILE_NAME = "project_pages";

// PDF key to the chosen page indexes (from 0), both in the chooser's order.
using PageSelection = std::vector<std::pair<QString, std::vector<int>>>;
// (old PDF key, old page) to (new PDF key, new page), one entry per chosen page that exists.
using PageRemap = std::map<std::pair<QString, int>, std::pair<QString, int>>;

// The PDFs embedded in a project or viewer payload, opened.
struct EmbeddedDocs
{
    std::map<QString, PdfDocument> docs;
    std::map<QString, QByteArray> bytes;
    std::map<QString, QString> names;

    DocumentsByKey documents() const;
};

// Opens every entry of pdf_embedded whose value is a map with non-empty Base64 data that decodes
// and that MuPDF opens; the others are skipped. The name is the entry's, else the key's base name,
// else "document.pdf".
EmbeddedDocs _embedded_docs_from_project_data(const Json& data);

struct PagesPdfs
{
    QStringList order;
    std::vector<std::pair<QString, EmbeddedPdfEntry>> entries;
    PageRemap remap;
    // The new PDFs' bytes by new key, as encoded in the entries.
    std::map<QString, QByteArray> bytes;
};

// One new PDF per PDF of the selection (in selection order) made of its listed pages that exist,
// keyed "embedded://{name}#{12 hex of SHA-1}" with "-2", "-3" ... for a key already made in this
// call. Throws PageExchangeError(NO_VALID_PAGES_TEXT) when no PDF results, PdfError when a page
// cannot be copied.
PagesPdfs _make_pages_pdfs(const DocumentsByKey& docs, const std::map<QString, QString>& display_names,
                           const PageSelection& selected_pages);

// The page export file's payload for a selection: new PDFs, the items the exported measurements
// use (in the order of their first use), the records of the chosen pages moved by the remap, links
// to records left behind nulled, the per-page maps moved, the other stores empty.
ProjectPayload _filter_project_to_pages(const Json& data, const DocumentsByKey& docs,
                                        const std::map<QString, QString>& display_names,
                                        const PageSelection& selected_pages, const QString& project_name);
// The same over a payload handed over: the records kept are moved out of it rather than copied,
// the bytes of the result the same.
ProjectPayload _filter_project_to_pages(Json&& data, const DocumentsByKey& docs,
                                        const std::map<QString, QString>& display_names,
                                        const PageSelection& selected_pages, const QString& project_name);

// "1-3,5,7-8" for the indexes 0, 1, 2, 4, 6, 7: distinct page numbers, runs joined by "-".
QString _page_range_label(const std::vector<int>& page_indices);
// The name trimmed, every run of characters other than letters and digits of any script, "_", "-"
// and blanks replaced by one "_", trimmed again, cut to fit a file name with its extension; the
// fallback when nothing is left.
QString _safe_project_filename(const QString& name,
                               const QString& fallback = QString::fromLatin1(DEFAULT_PAGES_FILE_NAME));
// A deep copy of a JSON value.
Json _json_clone(const Json& value);

// The identity of an item for the import: the compact JSON text, keys sorted at every level, of
// its name, typ, unit, evs_class, evs_code, area_kind, wall_draw_mode, cutout_area_link_id (null
// when missing) and subcomponents (an empty list when missing).
QString _item_signature(const Json& raw_item);
// Every field of the item, its colour as a list.
Json serialize_item_for_import(const Item& item);

// The (PDF key, page) of every record of measurements, earthworks, phases and dimensions whose
// page reads, in one pass.
std::set<std::pair<QString, int>> used_pages(const Json& data);

// One row of the page chooser.
struct PageChoice
{
    QString label;
    QString pdf_key;
    int page_index = 0;
    bool checked = false;
};

// The chooser's rows: the payload's pdf_order (else pdfs) restricted to open documents, then the
// other open documents; a row "{name} - page {n}" per page, checked when used or when nothing at
// all is used.
std::vector<PageChoice> page_choices(const Json& data, const DocumentsByKey& docs,
                                     const std::map<QString, QString>& names);
// The checked rows' pages under their PDF keys, in row order.
PageSelection selection_of_choices(const std::vector<PageChoice>& rows);

// The project name of a page export: "{name} pages {label}" for one PDF, "{name} {count} pages"
// for several; "Project" for an empty name.
QString page_export_project_name(const QString& source_name, const PageSelection& selection);
// The number of pages in a selection.
int selection_page_count(const PageSelection& selection);
// path with ".morv" appended unless it ends so in any case.
QString with_project_extension(const QString& path);

struct PagesMergeResult
{
    int pages = 0;
    int measurements = 0;
    int earthworks = 0;
    int phases = 0;
    int items_added = 0;
    // The keys the new PDFs were registered under, in order.
    QStringList pdf_keys;
};

struct PagesMergeOptions
{
    // Called before each step of the merge by name ("pdfs", "items", "measurements", "earthworks",
    // "dimensions", "phases", "page settings"); what it throws ends the merge with nothing
    // changed. For tests of that guarantee.
    std::function<void(std::string_view step)> before_step;
};

// A merge made ready aside from the state: everything that can fail has run.
struct PreparedPagesMerge
{
    struct NewPdf
    {
        QString key;
        QString name;
        QByteArray bytes;
        std::optional<PdfDocument> document;
    };
    std::vector<NewPdf> pdfs;
    std::vector<Item> items;
    std::vector<Measurement> measurements;
    std::vector<EarthworkMeasurement> earthworks;
    JsonList dimensions;
    std::vector<Phase> phases;
    int next_measurement_id = 1;
    int next_earthwork_id = 1;
    int next_phase_id = 1;
    std::map<QString, double> scales;
    std::map<QString, int> rotations;
    Json typical_factors = Json::object();
    std::map<QString, double> floor_heights;
    std::map<std::pair<QString, int>, int> render_dpis;
    PagesMergeResult result;
};

// The first half of _append_project_payload: reads the state, changes nothing. The window pushes
// its undo snapshot between the two halves, so that a merge that cannot be made leaves no step.
PreparedPagesMerge prepare_pages_merge(const ProjectState& state, const Json& payload,
                                       const PagesMergeOptions& options = {});
// The second half: moves what was made into the state; nothing in it fails on valid input.
PagesMergeResult commit_pages_merge(ProjectState& state, PreparedPagesMerge&& merge);

// Merges a page payload made by _filter_project_to_pages into the state: its PDFs under new keys
// at the end of the order, items matched by signature or added, measurements, earthworks, phases
// and dimensions under new ids with links remapped, scales, rotations and per-page settings of the
// imported pages. Everything is built aside first and put in place only when complete, so that a
// failure (thrown out of here) leaves the state as it was. The current PDF is not changed, and
// nothing is re-sorted or recomputed: the caller does that.
PagesMergeResult _append_project_payload(ProjectState& state, const Json& payload,
                                         const PagesMergeOptions& options = {});

} // namespace kelvoran
