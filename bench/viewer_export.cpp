// The viewer file, step by step: a 20-page PDF carrying 20,000 measurements over 300 items, a
// budget of 2,000 rows and 10 phases, of which 2 are chosen. Printed: the phase shares, the cutting
// of the rows in the chosen phases against a floor of GEOS intersecting the same rows with the same
// outlines bare (each outline prepared once), the budget rows, the payload, the compaction, the
// write, and the file opened as a project beside opening an equal .morv.
//
// The files it writes must not change with the speed of their making: the SHA-256 of the uncut file
// and of the two-phase file are compared with the ones the export gave before (the run fails loudly
// when either differs).
//
// Run from the build folder: bench/viewer_export. HOME is pointed at a temporary folder.

#include "bench_support.h"
#include "kelvoran/exports/viewer_clip.h"
#include "kelvoran/exports/viewer_file.h"
#include "kelvoran/pdf/pdf_writer.h"
#include "kelvoran/phases/phase_ratios.h"
#include "kelvoran/prices/price_book.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/project_io.h"
#include "kelvoran/project/project_reader.h"
#include "kelvoran/project/project_state.h"

#include <geos_c.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <random>

using namespace kelvoran;

namespace {

// The sizes lock into each other. 300 is a multiple of 20, so measurement i, on page i % 20 with
// item i % 300, gives an item all its measurements on one page: item 7 has measurements 7, 307,
// 607 and so on, all on page 7. Each page thus carries 1,000 measurements. Ten phases at two pages
// apart need at least 19 pages. Changing one of these numbers changes the files written and so
// their expected SHA-256.
constexpr int kPages = 20;
constexpr int kMeasurements = 20000;
constexpr int kItems = 300;
constexpr int kBudgetRows = 2000;
constexpr int kPhases = 10;

// Fills an empty state in dependency order: the PDF first, because its key goes into each
// measurement and phase, then the items, whose type the measurements copy. The outcome must be the
// same on every run, since the digests in main cover it. An extra random draw, or one in another
// place, shifts all coordinates after it. The standard leaves the exact numbers of
// uniform_real_distribution to the library, so another standard library may give other digests.
void fill(ProjectState& state, std::mt19937& random)
{
    std::vector<PdfPageSpec> pages(kPages);
    for (int i = 0; i < kPages; ++i)
        pages[static_cast<std::size_t>(i)].content = "0 0 m " + QByteArray::number(100 + i) + " 300 l S";
    const QString key =
        add_pdf_bytes(state._pdf_state, write_simple_pdf(pages), QStringLiteral("Plan.pdf")).key;
    state._pdf_state.set_scale(key, 50.0);
    state.current_pdf = key;
    for (int i = 0; i < kItems; ++i) {
        Item item;
        item.name = QStringLiteral("Item %1").arg(i);
        // The types take turns, 100 items each. As 20 is not a multiple of 3, the 15 items of a
        // page are five areas, five walls and five counts, so a phase meets all three shapes.
        item.typ = i % 3 == 0 ? QStringLiteral("Area")
                              : (i % 3 == 1 ? QStringLiteral("Wall") : QStringLiteral("Count"));
        item.unit = QStringLiteral("m2");
        item.unit_price = 10.0;
        // Fifty classes from 100 to 149, each shared by six items: items 3, 53, 103, 153, 203 and
        // 253 all get 103.
        item.evs_class = QString::number(100 + i % 50);
        item.subcomponents = {Json{{"name", "Layer"}, {"material_unit", 3.0}, {"labor_unit", 1.0}}};
        state.items.push_back(item);
    }
    std::uniform_real_distribution<double> at(0.0, 1000.0);
    for (int i = 0; i < kMeasurements; ++i) {
        Measurement m;
        m.id = i + 1;
        m.item_idx = i % kItems;
        m.pdf_path = key;
        m.page_index = i % kPages;
        m.typ = state.items[static_cast<std::size_t>(m.item_idx)].typ;
        // Two statements, not two arguments of one call, so that x is drawn before y with every
        // compiler.
        const double x = at(random);
        const double y = at(random);
        if (m.typ == QLatin1String("Wall"))
            m.points = {{x, y}, {x + 60, y}, {x + 60, y + 60}};
        else if (m.typ == QLatin1String("Count"))
            m.points = {{x, y}, {x + 5, y}, {x + 10, y + 5}};
        else
            m.points = {{x, y}, {x + 40, y}, {x + 40, y + 40}, {x, y + 40}};
        m.value = 1.0;
        state.measurements.push_back(std::move(m));
    }
    // The ids were given by hand from 1, so the counter is set past the last one; the phases below
    // do the same.
    state._next_measurement_id = kMeasurements + 1;
    for (int i = 0; i < kPhases; ++i) {
        Phase p;
        p.id = i + 1;
        p.name = QStringLiteral("Phase %1").arg(i + 1);
        p.pdf_path = key;
        // Phases lie on pages 0, 2, 4 up to 18, never two on one page. The maps keyed by page
        // alone in bare_geos_ms and cut_once rely on this.
        p.page_index = i * 2;
        p.points = {{100, 100}, {600, 120}, {650, 600}, {300, 700}, {80, 500}};
        state.phases.push_back(p);
    }
    state._next_phase_id = kPhases + 1;
}

// The file's SHA-256 in hex.
QByteArray file_digest(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        std::abort();
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex();
}

// Aborts when the file is not the one the export wrote before its speed-ups.
void check_digest(const char* what, const QString& path, const char* expected)
{
    const QByteArray digest = file_digest(path);
    // Compares the text, so the expected value must be in lower-case hex, as toHex writes it.
    if (digest != expected) {
        std::fprintf(stderr, "FAILED: the %s viewer file has SHA-256 %s, the export gave %s before\n", what,
                     digest.constData(), expected);
        std::abort();
    }
    std::printf("%s viewer file: SHA-256 as before (%.16s...)\n", what, digest.constData());
}

// Builds a line through the points, or with ring a closed polygon without holes. GEOS wants the
// first coordinate repeated at the end of a ring, so five points become six coordinates and the
// modulo turns index 5 back to point 0. A ring needs at least one point, as the modulo divides by
// their count. The sequence passes to the geometry made from it and the ring to its polygon, so
// the caller destroys only the returned geometry, with the same handle.
GEOSGeometry* geos_points(GEOSContextHandle_t h, const PointList& points, bool ring)
{
    const std::size_t n = points.size() + (ring ? 1 : 0);
    GEOSCoordSequence* seq = GEOSCoordSeq_create_r(h, static_cast<unsigned>(n), 2);
    for (std::size_t i = 0; i < n; ++i) {
        const Point& p = points[i % points.size()];
        GEOSCoordSeq_setXY_r(h, seq, static_cast<unsigned>(i), p.x, p.y);
    }
    if (!ring)
        return GEOSGeom_createLineString_r(h, seq);
    return GEOSGeom_createPolygon_r(h, GEOSGeom_createLinearRing_r(h, seq), nullptr, 0);
}

// GEOS alone: each chosen phase's outline prepared once, every row on its page tested and cut.
double bare_geos_ms(const ProjectState& state, const std::set<int>& phase_ids,
                    const std::set<int>& measurement_ids)
{
    GEOSContextHandle_t h = GEOS_init_r();
    // One outline per page, with its prepared form beside it. The plain geometry has to stay alive
    // as long as the prepared one, which refers to it.
    std::map<int, std::pair<GEOSGeometry*, const GEOSPreparedGeometry*>> outlines;
    for (const Phase& p : state.phases) {
        if (!phase_ids.contains(p.id))
            continue;
        GEOSGeometry* g = geos_points(h, p.points, true);
        outlines[p.page_index] = {g, GEOSPrepare_r(h, g)};
    }
    // The clock starts once the outlines are prepared, so the floor holds only the work on rows;
    // making and destroying each row's geometry is part of it.
    const auto start = bench::Clock::now();
    std::size_t parts = 0;
    for (const Measurement& m : state.measurements) {
        if (!measurement_ids.contains(m.id))
            continue;
        // A row on a page without a chosen outline is skipped, as there is nothing to cut it with.
        const auto it = outlines.find(m.page_index);
        if (it == outlines.end())
            continue;
        if (m.typ == QLatin1String("Count")) {
            for (const Point& point : m.points) {
                GEOSGeometry* g = GEOSGeom_createPointFromXY_r(h, point.x, point.y);
                // Covers also accepts a point exactly on the outline, which contains would refuse.
                // GEOS answers 1 for yes, 0 for no and 2 for an error, hence the comparison with 1
                // instead of a plain truth test.
                parts += GEOSPreparedCovers_r(h, it->second.second, g) == 1;
                GEOSGeom_destroy_r(h, g);
            }
            continue;
        }
        // A wall stays an open line; an area is closed into a polygon.
        GEOSGeometry* g = geos_points(h, m.points, m.typ != QLatin1String("Wall"));
        // The prepared test cheaply drops rows that miss the outline, and only the others pay for
        // an intersection. That call takes the plain geometry, which is why the map keeps both
        // forms.
        if (GEOSPreparedIntersects_r(h, it->second.second, g) == 1) {
            GEOSGeometry* cut = GEOSIntersection_r(h, it->second.first, g);
            // A wall that leaves the outline and comes back is cut into several pieces, and each
            // counts.
            parts += static_cast<std::size_t>(GEOSGetNumGeometries_r(h, cut));
            GEOSGeom_destroy_r(h, cut);
        }
        GEOSGeom_destroy_r(h, g);
    }
    // Read before the clean-up, so that freeing the outlines does not count.
    const double ms = bench::ms_since(start);
    for (auto& [page, outline] : outlines) {
        // The prepared form goes first because it refers to the plain geometry, and the handle
        // goes last because both calls need it.
        GEOSPreparedGeom_destroy_r(h, outline.second);
        GEOSGeom_destroy_r(h, outline.first);
    }
    GEOS_finish_r(h);
    // With no part found the floor would have timed no real cutting, and the ratio printed from it
    // would mean nothing.
    if (parts == 0)
        std::abort();
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    // Declared first in main, so the folder outlives everything that uses files in it and is
    // removed on return. An abort runs no destructors and leaves the folder behind. HOME is set
    // before the application object is made.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    QCoreApplication app(argc, argv);
    bench::print_header("viewer_export");

    std::mt19937 random(62);
    ProjectState state;
    fill(state, random);
    const QString key = state._pdf_state.order.front();
    // Taken once, after the project is complete; the exports and the project save all start from
    // this constant copy.
    const Json data = collect_project_data(state);
    const DocumentsByKey docs{{key, state._pdf_state.document(key)}};
    constexpr int runs = 5;

    // The window's budget as plain data: 2,000 rows, each from one item.
    ViewerBudgetSource budget;
    // Rows, row_to_item and row_sources run in parallel, one entry per row at the same index. Row
    // 301 belongs to item 1, as do rows 1 and 601; items 0 to 199 get seven rows and the others
    // six. The amounts agree with each other: quantity 2 at 3 for material and 1 for labour gives
    // 6, 2 and a sum of 8.
    for (int r = 0; r < kBudgetRows; ++r) {
        const int item = r % kItems;
        budget.rows.push_back({QString::number(100 + r), QStringLiteral("Row %1").arg(r), 2.0,
                               QStringLiteral("m2"), 3.0, 1.0, 6.0, 2.0, 8.0, QString()});
        budget.row_to_item.push_back(item);
        budget.row_sources.push_back({item});
    }
    // The total row comes from no item, yet it still needs its entry in both side lists to keep
    // the three aligned. Its amounts are fixed numbers, not the sum of the rows above.
    budget.rows.push_back(
        {QString(), QStringLiteral("Project total"), QString(), QString(), 0.0, 0.0, 1.0, 1.0, 2.0});
    budget.row_to_item.push_back(std::nullopt);
    budget.row_sources.push_back({});
    for (const Measurement& m : state.measurements)
        budget.measurements.emplace(m.id, ViewerMeasurementQuantity{m.item_idx, m.pdf_path, m.value, 1.0});
    // Turns each item's total into one row at a price of 1 for material and labour: a total of 4
    // gives 4, 4 and 8.
    budget.build_rows = [](const auto& totals, const auto&, const auto*) {
        std::vector<BudgetRow> rows;
        for (const auto& [item, total] : totals)
            rows.push_back({QString::number(item), QStringLiteral("Item"), total, QStringLiteral("m2"), 1.0,
                            1.0, total, total, 2 * total, QString()});
        return rows;
    };

    PhaseRatios ratios;
    const double shares_ms = bench::best_ms(runs, [&] {
        ratios = compute_phase_ratios(state.phases, state.measurements, state.items,
                                      [&state](const QString& k) { return scale_for(state._pdf_state, k); });
    });
    budget.phase_ratios = ratios;
    const std::set<int> chosen{1, 2};
    std::set<int> in_phases;
    for (int id : chosen) {
        // Dereferenced without a test, as ids 1 and 2 are among the phases made by fill.
        // Measurements with a share of zero are left out, so every id collected lies on a page
        // that has a chosen outline.
        for (const MeasurementShare& share : phase_shares(ratios, id)->shares) {
            if (share.share > 0.0)
                in_phases.insert(share.measurement_id);
        }
    }
    std::printf("project: %d pages, %d measurements, %d items, %d budget rows, %d phases (2 chosen, %zu "
                "measurements inside)\n",
                kPages, kMeasurements, kItems, kBudgetRows, kPhases, in_phases.size());
    std::printf("phase shares: %.1f ms\n", shares_ms);

    // The cutting alone: the rows of the chosen phases against their outlines.
    ViewerExportScope all;
    all.pdfs = {key};
    for (int i = 0; i < kItems; ++i)
        all.items.insert(i);
    all.include_prices = true;
    ViewerExportScope phased = all;
    phased.phase_ids = chosen;
    phased.measurement_ids = in_phases;
    // The scope names the measurements but no phases, so the rows come out whole and cut_once can
    // do the cutting itself.
    const Json uncut_rows = _build_viewer_export_payload(data,
                                                         [&] {
                                                             ViewerExportScope s = all;
                                                             s.measurement_ids = in_phases;
                                                             return s;
                                                         }(),
                                                         {})["measurements"];
    const auto outlines = _phase_clip_shape_from_data(data, chosen);
    std::size_t parts = 0;
    const auto cut_once = [&] {
        // The export hands the cutting rows of its own, which become their parts.
        Json rows = uncut_rows;
        // The copy of the rows is made before the clock starts, since the cutting consumes them.
        // Building the id source and the prepared shapes does count here, unlike the preparing in
        // bare_geos_ms.
        const auto start = bench::Clock::now();
        parts = 0;
        std::set<long long> ids(in_phases.begin(), in_phases.end());
        ViewerClipIds part_ids(ids);
        std::map<int, PreparedShape> prepared;
        // The outlines are keyed by PDF and page, the prepared shapes by page alone, which is
        // enough with a single PDF.
        for (const auto& [page, shape] : *outlines)
            prepared.emplace(page.second, PreparedShape(shape));
        for (Json& row : rows) {
            const int page = row["page_index"].get<int>();
            // The lookup cannot miss: the rows were chosen by in_phases, and those measurements
            // all lie on pages of the chosen phases.
            const auto it = outlines->find({key, page});
            parts +=
                _clip_viewer_measurement_to_phase(std::move(row), &it->second, &part_ids, &prepared.at(page))
                    .size();
        }
        return bench::ms_since(start);
    };
    // The cutting and its floor in turn, so that both meet the machine in the same state; a few
    // milliseconds each, so more runs than elsewhere for the best of each.
    constexpr int cut_runs = 3 * runs;
    // Larger than any time measured, so the first run always replaces it.
    double cut_ms = 1e300;
    double floor = 1e300;
    for (int run = 0; run < cut_runs; ++run) {
        cut_ms = std::min(cut_ms, cut_once());
        floor = std::min(floor, bare_geos_ms(state, chosen, in_phases));
    }
    std::printf("cutting: %.1f ms for %zu rows into %zu (floor, GEOS bare with prepared outlines: %.1f ms, "
                "ratio %.2f; aim <= 1.5)\n",
                cut_ms, uncut_rows.size(), parts, floor, cut_ms / floor);

    const double budget_ms = bench::best_ms(runs, [&] {
        _viewer_budget_rows(budget, data, all.pdfs, all.items, std::nullopt, true, std::nullopt);
    });
    std::printf("budget rows of the scope: %.1f ms\n", budget_ms);

    // The context holds bare pointers, so docs and budget must outlive every call that is given
    // it.
    ViewerExportContext context;
    context.documents = &docs;
    context.budget = &budget;
    Json payload;
    // The export hands the builder a payload collected for it, whose rows it may take.
    double payload_ms = 1e300;
    for (int i = 0; i < runs; ++i) {
        Json collected = data;
        // Frees the payload of the run before while the clock is stopped; otherwise the assignment
        // below would pay for it. The copy of data is kept out of the time in the same way.
        payload = Json();
        const auto start = bench::Clock::now();
        payload = _build_viewer_export_payload(std::move(collected), all, context);
        payload_ms = std::min(payload_ms, bench::ms_since(start));
    }
    // The save and the viewer file's write in turn, so that both meet the disk in the same state;
    // the best of each.
    const QString project_path = home.filePath(QStringLiteral("project.morv"));
    const QString viewer_path = home.filePath(QStringLiteral("viewer.morvview"));
    double project_save_ms = 1e300;
    double write_ms = 1e300;
    // Each round overwrites both files. Those of the last round stay and are used by the digest
    // check and the opening below.
    for (int i = 0; i < 2 * runs; ++i) {
        project_save_ms =
            std::min(project_save_ms, bench::timed([&] { save_project_file(project_path, data); }));
        write_ms = std::min(write_ms, bench::timed([&] { save_project_file(viewer_path, payload); }));
    }
    std::printf("uncut export of all %zu measurements: payload %.1f ms + write %.1f ms = %.1f ms "
                "(save_project_file of the project itself: %.1f ms, ratio %.2f; aim <= 1.3)\n",
                payload["measurements"].size(), payload_ms, write_ms, payload_ms + write_ms, project_save_ms,
                (payload_ms + write_ms) / project_save_ms);

    Json phased_payload;
    const double phased_ms =
        bench::best_ms(runs, [&] { phased_payload = _build_viewer_export_payload(data, phased, context); });
    const QString phased_path = home.filePath(QStringLiteral("phased.morvview"));
    save_project_file(phased_path, phased_payload);
    // Checked after the timed writes and before the numbers that follow, so a changed file ends
    // the run here.
    check_digest("uncut", viewer_path, "4bab7f1cb53f2eefcf8c80dc25c9f1251b96f447b074b1da540c5c3be8e4fff6");
    check_digest("two-phase", phased_path,
                 "5e20f3c9ee3cab794c4c30914c46a827f594e62720e44fb6348345cc99a02e58");
    Json compact;
    const double compact_ms =
        bench::best_ms(runs, [&] { compact = _compact_viewer_payload_to_referenced_pages(phased_payload); });
    std::printf("two phases: payload %.1f ms (%zu rows), compaction %.1f ms (%zu pages kept)\n", phased_ms,
                phased_payload["measurements"].size(), compact_ms, compact["scene_page_sizes"].size());

    OpenOptions options;
    options.take_lock = false;
    options.write_price_book = false;
    options.open_pdf_documents = true;
    options.error_log_path = home.filePath(QStringLiteral("errors.txt"));
    options.convert_viewer = [](Json& viewer) { return _project_payload_from_viewer_payload_moving(viewer); };
    // Each run opens into a fresh state, as nothing may be left from the run before. Destroying
    // that state falls inside the measured call, for the viewer file and the .morv alike, so the
    // ratio stays fair.
    const double open_morv_ms = bench::best_ms(runs, [&] {
        ProjectState opened;
        if (!open_project_file(opened, project_path, options).opened())
            std::abort();
    });
    const double open_viewer_ms = bench::best_ms(runs, [&] {
        ProjectState opened;
        if (!open_project_file(opened, viewer_path, options).opened())
            std::abort();
    });
    // Where the open goes: reading (with the conversion for the viewer) and the conversion alone.
    const double read_viewer_ms =
        bench::best_ms(runs, [&] { read_project_file(viewer_path, options.convert_viewer, true); });
    const double read_morv_ms = bench::best_ms(runs, [&] { read_project_file(project_path, {}, true); });
    const Json viewer_file = read_json_file(viewer_path);
    double convert_ms = 1e300;
    for (int i = 0; i < runs; ++i) {
        // The conversion takes its input by reference and may empty it, so each run gets a copy,
        // made off the clock.
        Json copy = viewer_file;
        const auto start = bench::Clock::now();
        const Json converted = _project_payload_from_viewer_payload_moving(copy);
        convert_ms = std::min(convert_ms, bench::ms_since(start));
    }
    std::printf("open: reading the viewer %.1f ms (of which converting %.1f ms), the .morv %.1f ms\n",
                read_viewer_ms, convert_ms, read_morv_ms);
    std::printf("open as a project: viewer %.1f ms (%.1f MB), equal .morv %.1f ms (%.1f MB) (ratio %.2f; aim "
                "<= 1.2)\n",
                open_viewer_ms, QFileInfo(viewer_path).size() / 1048576.0, open_morv_ms,
                QFileInfo(project_path).size() / 1048576.0, open_viewer_ms / open_morv_ms);
    // A missed aim is only visible in the printed ratios; the exit code stays 0.
    return 0;
}
