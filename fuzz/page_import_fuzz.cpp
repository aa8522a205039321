// Feeds arbitrary bytes to "Import Project Pages..." as a picked file would reach it: the project
// reader's checks, the embedded PDFs opened, every page of them chosen, the payload cut down to
// those pages and merged into a small project.
//
// A merge never leaves a record on a PDF the project lacks, nor an item index past the item list,
// nor two measurements of one id; and a merge whose last step fails leaves the project exactly as
// it was.

#include "kelvoran/base/json_io.h"
#include "kelvoran/exports/page_exchange.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/project_io.h"
#include "kelvoran/project/project_reader.h"
#include "kelvoran/project/project_state.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <stdexcept>
#include <string>

namespace {

using namespace kelvoran;

[[noreturn]] void fail(const char* what, const std::string& detail)
{
    std::fprintf(stderr, "%s\n%s\n", what, detail.substr(0, 2000).c_str());
    std::abort();
}

// One page of one line, one item and one measurement on it.
void small_project(ProjectState& state)
{
    static const QByteArray pdf = [] {
        PdfPageSpec page;
        page.content = "72 720 m 288 720 l S";
        return write_simple_pdf({page});
    }();
    const QString key = add_pdf_bytes(state._pdf_state, pdf, QStringLiteral("Own.pdf")).key;
    state._pdf_state.order = {key};
    Item item;
    item.name = QStringLiteral("Floor");
    item.typ = QStringLiteral("Area");
    item.unit = QStringLiteral("m2");
    state.items = {item};
    Measurement m;
    m.id = 3;
    m.pdf_path = key;
    m.typ = QStringLiteral("Area");
    m.points = {{0, 0}, {10, 0}, {10, 10}};
    state.measurements = {m};
    state._next_measurement_id = 4;
}

void check(const ProjectState& state)
{
    const QStringList& order = state._pdf_state.order;
    std::set<int> ids;
    for (const Measurement& m : state.measurements) {
        if (!order.contains(m.pdf_path))
            fail("a measurement on a PDF the project lacks", m.pdf_path.toStdString());
        if (m.item_idx < 0 || static_cast<std::size_t>(m.item_idx) >= state.items.size())
            fail("an item index past the list", std::to_string(m.item_idx));
        if (!ids.insert(m.id).second)
            fail("two measurements of one id", std::to_string(m.id));
    }
    for (const EarthworkMeasurement& e : state.earthworks) {
        if (!order.contains(e.pdf_path))
            fail("an earthwork on a PDF the project lacks", e.pdf_path.toStdString());
    }
    for (const Phase& p : state.phases) {
        if (!order.contains(p.pdf_path))
            fail("a phase on a PDF the project lacks", p.pdf_path.toStdString());
    }
    for (const Json& d : state.dimensions) {
        if (!order.contains(restore_value::text_or(member(d, "pdf_path"))))
            fail("a dimension on a PDF the project lacks", dump_json(d));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const ProjectFileRead read = read_project_bytes(bytes, QStringLiteral("fuzz.morv"));
    if (!read.ok)
        return 0;
    const EmbeddedDocs embedded = _embedded_docs_from_project_data(read.payload);
    std::vector<PageChoice> rows = page_choices(read.payload, embedded.documents(), embedded.names);
    for (PageChoice& row : rows)
        row.checked = true;
    const PageSelection every = selection_of_choices(rows);
    if (every.empty())
        return 0;
    ProjectPayload pages;
    try {
        pages = _filter_project_to_pages(read.payload, embedded.documents(), embedded.names, every, "fuzz");
    } catch (const PageExchangeError&) {
        return 0;
    } catch (const PdfError&) {
        return 0;
    }

    ProjectState failing;
    small_project(failing);
    const std::string before = dump_json(collect_project_data(failing));
    PagesMergeOptions options;
    options.before_step = [](std::string_view step) {
        if (step == "commit")
            throw std::runtime_error("stop");
    };
    try {
        _append_project_payload(failing, pages, options);
        fail("the failing step did not end the merge", dump_json(pages));
    } catch (const std::runtime_error&) {
    }
    if (dump_json(collect_project_data(failing)) != before)
        fail("a failed merge changed the project", dump_json(pages));

    ProjectState state;
    small_project(state);
    const PagesMergeResult result = _append_project_payload(state, pages);
    if (result.measurements < 0 ||
        state.measurements.size() != 1u + static_cast<std::size_t>(result.measurements))
        fail("the count of new measurements is off", dump_json(pages));
    check(state);
    // The merged project is written and read like any other.
    collect_project_data(state);
    return 0;
}
