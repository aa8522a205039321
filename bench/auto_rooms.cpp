// Auto Rooms' reading of a page, each figure beside a floor taken on the same page in the same run:
// the labels beside one plain MuPDF text pass, the extraction of every drawing beside a second read
// of them, the scan beside the bare GEOS repair and area of the filled outlines it looks at, and a
// second run from the cache of the page's drawings and text beside the first. Pages: the sample drawings
// (their probable room names each given a printed 20 m², since the sheets print none) and a generated A0
// sheet at 10,000 and 100,000 paths with 200 labelled filled rooms, a schedule, strokes, hatches, curves and
// small fills.

#include "bench_support.h"

#include "kelvoran/auto/room_labels.h"
#include "kelvoran/auto/room_polygons.h"
#include "kelvoran/pdf/drawing_fill_paths.h"
#include "kelvoran/pdf/pdf_engine.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <cstdint>
#include <cstdio>

using namespace kelvoran;

namespace {

QByteArray num(double v)
{
    return QByteArray::number(v, 'f', 2);
}

// An A0 sheet (2384 x 3370 pt) at 24 pt to the metre: 200 rooms in a 10 x 20 grid, each filled and
// labelled, a schedule, and the rest of the paths strokes, hatches, curves and small fills.
QByteArray generated_sheet(int paths)
{
    QByteArray c;
    int made = 0;
    for (int i = 0; i < 200; ++i, ++made) {
        const double x = 60 + (i % 10) * 220.0;
        const double y = 200 + (i / 10) * 150.0;
        c += "0.85 g " + num(x) + " " + num(y) + " 200 130 re f\n";
        const double area = 200.0 * 130.0 / (24.0 * 24.0);
        c += "0 g BT /F1 9 Tf " + num(x + 70) + " " + num(y + 70) + " Td (Tuba " +
             QByteArray::number(i % 7 + 1) + ") Tj ET\n";
        c += "BT /F1 8 Tf " + num(x + 70) + " " + num(y + 58) + " Td (" +
             QByteArray::number(area, 'f', 1).replace('.', ',') + " m\xb2) Tj ET\n";
    }
    c += "BT /F1 7 Tf 2000 3300 Td (Nr) Tj ET BT /F1 8 Tf 2040 3300 Td (Nimi) Tj ET BT /F1 7.5 Tf 2140 3300 "
         "Td (Pindala) Tj ET\n";
    for (int r = 0; r < 20; ++r)
        c += "BT /F1 7 Tf 2000 " + num(3285 - 12 * r) + " Td (" + QByteArray::number(101 + r) +
             ") Tj ET BT /F1 8 Tf 2040 " + num(3285 - 12 * r) +
             " Td (Magamistuba) Tj ET BT /F1 7.5 Tf 2145 " + num(3285 - 12 * r) + " Td (12,4) Tj ET\n";
    for (int k = 0; made < paths; ++k, ++made) {
        const double x = 40 + std::fmod(k * 37.0, 2300.0);
        const double y = 40 + std::fmod(k * 53.0, 3300.0);
        switch (k % 4) {
        case 0:
            c += "0 G 0.5 w " + num(x) + " " + num(y) + " m " + num(x + 40) + " " + num(y + 3) + " l S\n";
            break;
        case 1:
            c += "0.3 G 0.2 w " + num(x) + " " + num(y) + " m " + num(x + 12) + " " + num(y + 12) + " l S\n";
            break;
        case 2:
            c += "0 G " + num(x) + " " + num(y) + " m " + num(x + 5) + " " + num(y + 20) + " " + num(x + 15) +
                 " " + num(y + 20) + " " + num(x + 20) + " " + num(y) + " c S\n";
            break;
        default:
            c += "0.5 g " + num(x) + " " + num(y) + " 3 3 re f\n";
            break;
        }
    }
    PdfPageSpec page;
    page.media_box = {0, 0, 2384, 3370};
    page.helvetica = true;
    page.content = c;
    return write_simple_pdf({page});
}

// The sample sheets print no areas: each probable room name stands for a room of 20 m².
std::vector<RoomLabel> names_as_labels(const PdfPageText& text, const PageMapping& mapping)
{
    std::vector<RoomLabel> out;
    for (const RoomTextSpan& span : room_text_spans_from_blocks(text).spans) {
        if (!is_probable_room_label(span.text))
            continue;
        RoomLabel l;
        l.text = span.text;
        l.name = room_area_item_name_from_label(span.text);
        l.pdf_bbox = span.bbox;
        l.scene_bbox = pdf_bbox_to_scene_bbox(span.bbox, mapping);
        l.scene_center =
            mapping.to_scene((span.bbox.x0 + span.bbox.x1) / 2, (span.bbox.y0 + span.bbox.y1) / 2);
        l.printed_area_m2 = 20.0;
        out.push_back(l);
    }
    return out;
}

void measure(const QString& what, const QByteArray& bytes)
{
    const double pxpm = 50.0;
    PageMapping mapping;
    {
        const PdfDocument doc = PdfDocument::open(bytes);
        mapping = PageMapping{doc.page_bounds(0), kSceneZoom, 0};
    }
    const double text_floor = bench::best_ms(3, [&] { (void)PdfDocument::open(bytes).page_text(0); });
    PageRoomLabels labels;
    int rotate = 0;
    const double labels_ms = bench::best_ms(3, [&] {
        const PdfDocument doc = PdfDocument::open(bytes);
        rotate = doc.page_rotation(0);
        labels = room_label_samples_from_page(*doc.page_text(0), mapping, rotate);
    });
    // A second run finds the page's text held beside its drawings: only the labels are made again.
    const std::shared_ptr<const PdfPageText> held_text = PdfDocument::open(bytes).page_text(0);
    const double labels_warm_ms =
        bench::best_ms(3, [&] { (void)room_label_samples_from_page(*held_text, mapping, rotate); });
    std::vector<RoomLabel> scan_labels = labels.labels;
    if (scan_labels.empty())
        scan_labels = names_as_labels(*PdfDocument::open(bytes).page_text(0), mapping);

    const PdfDocument doc = PdfDocument::open(bytes);
    std::vector<PdfDrawing> drawings;
    const double extract_ms =
        bench::timed([&] { drawings = doc.drawings(0, unlimited_extraction()).drawings; });
    const double walk_floor = bench::best_ms(2, [&] { (void)doc.drawings(0, unlimited_extraction()); });

    RoomScanInput input;
    input.drawings = &drawings;
    input.labels = scan_labels;
    input.mapping = mapping;
    input.pxpm = pxpm;
    RoomScanResult result;
    // Both the scan and its floor take a millisecond or less on most pages: they are run in turn,
    // as many times as fit in a fifth of a second, and each taken the best of its runs.
    const auto [scan_ms, geos_floor] = bench::best_ms_in_turn(
        2, 200.0, [&] { result = detect_filled_room_polygons(input); },
        // The floor: every filled outline of at least 0.5 m² repaired and measured once.
        [&] {
            double sum = 0.0;
            for (const PdfDrawing& d : drawings) {
                if (d.kind != PdfDrawing::Kind::Fill)
                    continue;
                for (const PdfPath& path : drawing_fill_pdf_paths(d)) {
                    PointList pts;
                    for (const PdfPoint& p : path)
                        pts.push_back(mapping.to_scene(p));
                    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
                    for (const Point& p : pts) {
                        x0 = std::min(x0, p.x);
                        y0 = std::min(y0, p.y);
                        x1 = std::max(x1, p.x);
                        y1 = std::max(y1, p.y);
                    }
                    if ((x1 - x0) * (y1 - y0) / (pxpm * pxpm) < 0.5)
                        continue;
                    if (const auto s = valid_polygon_shape(pts))
                        sum += s->area();
                }
            }
            (void)sum;
        });
    // What the scan found, as one number: two builds that find the same rooms print the same.
    std::uint64_t digest = 1469598103934665603ULL;
    const auto mix = [&digest](const void* data, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) {
            digest ^= static_cast<const unsigned char*>(data)[i];
            digest *= 1099511628211ULL;
        }
    };
    for (const RoomMatch& m : result.matches) {
        const QByteArray name = m.label.name.toUtf8();
        mix(name.constData(), static_cast<std::size_t>(name.size()));
        mix(&m.label.scene_center, sizeof(Point));
        for (const Point& p : m.polygon)
            mix(&p, sizeof(Point));
    }
    for (const QString& line : result.log) {
        const QByteArray bytes = line.toUtf8();
        mix(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    }
    const double first = labels_ms + extract_ms + scan_ms;
    const double cached = labels_warm_ms + scan_ms;
    std::printf("%-28s drawings %7zu labels %4zu candidates %5d matches %4zu stop %d\n", qPrintable(what),
                drawings.size(), scan_labels.size(), result.stats ? result.stats->candidates : 0,
                result.matches.size(), static_cast<int>(result.stopped));
    std::printf("  rooms found     digest %016llx\n", static_cast<unsigned long long>(digest));
    std::printf("  labels cold     %9.1f ms   text pass floor %9.1f ms   ratio %.2f\n", labels_ms, text_floor,
                labels_ms / std::max(text_floor, 1e-3));
    std::printf("  labels cached   %9.1f ms\n", labels_warm_ms);
    std::printf("  extraction      %9.1f ms   path walk floor %9.1f ms   ratio %.2f\n", extract_ms,
                walk_floor, extract_ms / std::max(walk_floor, 1e-3));
    std::printf("  scan            %9.1f ms   GEOS floor      %9.1f ms   ratio %.2f\n", scan_ms, geos_floor,
                scan_ms / std::max(geos_floor, 1e-3));
    std::printf("  cached run      %9.1f ms   first run       %9.1f ms   share %.0f %%\n", cached, first,
                100.0 * cached / std::max(first, 1e-3));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    bench::print_header("auto_rooms");
    for (const QString& file : bench::sample_plan_files()) {
        QFile f(file);
        if (f.open(QIODevice::ReadOnly))
            measure(QFileInfo(file).fileName(), f.readAll());
    }
    for (int paths : {10000, 100000})
        measure(QStringLiteral("generated A0, %1 paths").arg(paths), generated_sheet(paths));
    return 0;
}
