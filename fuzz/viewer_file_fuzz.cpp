// Feeds arbitrary bytes to the viewer file's readers as a returned file would reach them: the project
// reader with the viewer conversion (read, convert, restore, write, open again), and the review-notes
// import (notes read, merged into themselves, listed). A viewer object is also cut to a fixed phase
// outline row by row and compacted to its referenced pages. Nothing may crash; a converted project
// that opened must be written and opened again at the first attempt.

#include "private_folder.h"

#include "kelvoran/base/json_io.h"
#include "kelvoran/exports/page_exchange.h"
#include "kelvoran/exports/review_notes.h"
#include "kelvoran/exports/viewer_clip.h"
#include "kelvoran/exports/viewer_file.h"
#include "kelvoran/pdf/pdf_types.h"
#include "kelvoran/prices/price_book.h"
#include "kelvoran/project/project_io.h"
#include "kelvoran/project/project_reader.h"
#include "kelvoran/project/project_state.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

bool use_private_home()
{
    const char* home = morvalen_fuzz::private_folder().c_str();
    setenv("HOME", home, 1);
    setenv("MORVALEN_APP_DIR", home, 1);
    return true;
}

kelvoran::OpenOptions fuzz_options()
{
    kelvoran::OpenOptions options;
    options.take_lock = false;
    options.write_price_book = false;
    options.error_log_path = QStringLiteral("/dev/null");
    options.convert_viewer = [](kelvoran::Json& payload) {
        return kelvoran::_project_payload_from_viewer_payload_moving(payload);
    };
    return options;
}

void read_notes(const kelvoran::Json& document)
{
    using namespace kelvoran;
    try {
        const ReviewNotesRead read = review_notes_from_document(document);
        ReviewNotesMerge once = merge_review_notes({}, read.notes);
        const ReviewNotesMerge twice = merge_review_notes(once.notes, read.notes);
        if (twice.added != 0) {
            std::fprintf(stderr, "the same notes were taken twice\n");
            std::abort();
        }
        (void)review_notes_listing(twice.notes);
    } catch (const ReviewNotesError&) {
    }
}

void cut_rows(const kelvoran::Json& document)
{
    using namespace kelvoran;
    static const Shape outline = *valid_polygon_shape(PointList{{0, 0}, {100, 0}, {100, 100}, {0, 100}});
    const Json& rows = member(document, "measurements");
    if (!rows.is_array())
        return;
    std::set<long long> ids;
    for (const Json& row : rows) {
        if (const auto id = restore_value::whole_number_if(member(row, "id")))
            ids.insert(*id);
    }
    ViewerClipIds part_ids(ids);
    for (const Json& row : rows) {
        if (row.is_object())
            (void)_clip_viewer_measurement_to_phase(row, &outline, &part_ids);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool home_ready = use_private_home();
    (void)home_ready;
    using namespace kelvoran;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const OpenOptions options = fuzz_options();

    std::optional<Json> document;
    try {
        document = parse_json(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    } catch (const std::exception&) {
    }
    if (document) {
        read_notes(*document);
        cut_rows(*document);
        try {
            (void)_compact_viewer_payload_to_referenced_pages(*document);
        } catch (const PageExchangeError&) {
        } catch (const PdfError&) {
        }
    }

    ProjectFileRead read =
        read_project_bytes(bytes, QStringLiteral("/fuzz/input.morvview"), options.convert_viewer);
    if (!read.ok || !read.is_viewer)
        return 0;
    // The same bytes read as the window reads them, every long string left in the bytes: the
    // conversion must carry the lifted PDF texts over and open alike.
    ProjectFileRead kept = read_project_bytes(bytes, QStringLiteral("/fuzz/input.morvview"),
                                              options.convert_viewer, true, ProjectTextSplit{1, 1});
    auto state = std::make_unique<ProjectState>();
    const ProjectOpenResult result = open_project_read(*state, std::move(read), options);
    auto kept_state = std::make_unique<ProjectState>();
    const ProjectOpenResult kept_result = open_project_read(*kept_state, std::move(kept), options);
    if (result.opened() != kept_result.opened()) {
        std::fprintf(stderr, "the viewer opened differently with its strings lifted\n");
        std::abort();
    }
    if (!result.opened())
        return 0;
    std::string text;
    try {
        text = project_file_text(collect_project_data(*state));
        if (text != project_file_text(collect_project_data(*kept_state))) {
            std::fprintf(stderr, "the viewer opened differently with its strings lifted\n");
            std::abort();
        }
    } catch (const ProjectSaveError&) {
        return 0;
    }
    const QByteArray written = QByteArray::fromStdString(text);
    auto again = std::make_unique<ProjectState>();
    const ProjectOpenResult reopened =
        open_project_read(*again, read_project_bytes(written, QStringLiteral("/fuzz/again.morv")), options);
    if (reopened.status != OpenStatus::Opened) {
        std::fprintf(stderr, "converted project did not reopen: %s\n", qPrintable(reopened.box.text));
        std::abort();
    }
    return 0;
}
