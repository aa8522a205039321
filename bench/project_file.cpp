// How long a large project takes to save, to open and to autosave. Builds a synthetic project
// (measurements over items, earthworks, phases and PDFs of the given total size), saves it twice
// (the second save reuses the encoded PDFs), opens it, and compares with the same bytes written and
// read back plainly with Base64 encoding and decoding. The autosave figure is the part that blocks
// the GUI thread: collecting the snapshot, after which the text and the write can run elsewhere.
//
// Run from the build folder: bench/project_file [measurements] [items] [pdf megabytes] [folder]
// (a folder given keeps the project file there), or bench/project_file --open FILE [times] to time
// (and profile) only the open of an existing file. HOME is pointed at a temporary folder, so no user
// file is touched.

#include "bench_support.h"
#include "kelvoran/prices/price_book.h"
#include "kelvoran/project/project_counts.h"
#include "kelvoran/project/project_io.h"
#include "kelvoran/project/project_reader.h"
#include "synthetic_project.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string_view>
#include <unistd.h>
#include <vector>

using namespace kelvoran;
using bench::build_project;

namespace {

using bench::Clock;
using bench::ms_since;
using bench::timed;

void write_plain(const QString& path, const QByteArray& bytes, bool sync)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() ||
        !file.flush())
        std::abort();
    if (sync && ::fsync(file.handle()) != 0)
        std::abort();
}

// The open alone, repeated: the read and parse, the restore, and the whole open as the window runs it.
int open_only(const QString& path, int times)
{
    OpenOptions options;
    options.take_lock = false;
    options.write_price_book = false;
    for (int i = 0; i < times; ++i) {
        ProjectFileRead read;
        const double read_ms = timed([&] { read = read_project_file(path); });
        ProjectState opened;
        const double restore_ms =
            timed([&] { (void)restore_project_payload(opened, read.payload, options); });
        const double release_ms = timed([&] { read.payload = Json(); });
        ProjectState again;
        const double whole_ms = timed([&] { (void)open_project_file(again, path, options); });
        std::printf("open: read+parse %.1f ms, restore %.1f ms, payload freed %.1f ms; open_project_file "
                    "%.1f ms (%zu measurements)\n",
                    read_ms, restore_ms, release_ms, whole_ms, again.measurements.size());
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    QCoreApplication app(argc, argv);
    bench::print_header("project_file");
    if (argc > 2 && std::string_view(argv[1]) == "--open")
        return open_only(QString::fromLocal8Bit(argv[2]), argc > 3 ? std::atoi(argv[3]) : 1);
    const int measurements = argc > 1 ? std::atoi(argv[1]) : 20000;
    const int items = argc > 2 ? std::atoi(argv[2]) : 500;
    const std::size_t pdf_mb = argc > 3 ? static_cast<std::size_t>(std::atoll(argv[3])) : 100;
    const QString folder = argc > 4 ? QString::fromLocal8Bit(argv[4]) : home.path();
    const QString path = folder + QStringLiteral("/bench_project.morv");
    const QString plain_path = folder + QStringLiteral("/bench_plain.bin");

    ProjectState state;
    build_project(state, measurements, items, pdf_mb << 20);
    std::size_t raw_pdf_bytes = 0;
    for (const auto& [key, entry] : state._pdf_state.entries())
        raw_pdf_bytes += entry.bytes ? static_cast<std::size_t>(entry.bytes->size()) : 0u;

    // The first large write of the run costs more than later ones (the file system's first
    // allocation); a plain write of the same size comes first, so the cold save is not charged
    // with it.
    const double first_plain_write = timed([&] {
        write_plain(plain_path, QByteArray(static_cast<qsizetype>(raw_pdf_bytes * 4 / 3 + (40u << 20)), 'x'),
                    true);
    });
    // Save, cold: every PDF is encoded. This is the save path: the snapshot, then the streamed write.
    ProjectFileSnapshot snapshot;
    const double cold_collect = timed([&] { snapshot = collect_project_snapshot(state); });
    const double cold_write = timed([&] { save_project_file(path, snapshot); });
    const qint64 file_size = QFileInfo(path).size();
    // Warm saves: the encoded PDFs come from the cache; best of three.
    double warm_collect = 1e300;
    double warm_write = 1e300;
    for (int i = 0; i < 3; ++i) {
        warm_collect = std::min(warm_collect, timed([&] { snapshot = collect_project_snapshot(state); }));
        warm_write = std::min(warm_write, timed([&] { save_project_file(path, snapshot); }));
    }
    // The whole payload as JSON (for the exports that need it), then written.
    Json payload;
    const double json_collect = timed([&] { payload = collect_project_data(state); });
    const double json_write = timed([&] { save_project_file(path, payload); });
    payload = Json();
    std::string text;
    const double text_only = timed([&] { text = snapshot.text(); });
    const double read_back = timed([&] { validate_saved_file(path, snapshot.payload_without_pdf_data()); });

    // Open: read and parse, then the restore with every PDF opened by MuPDF.
    ProjectFileRead read;
    const double open_read = timed([&] { read = read_project_file(path); });
    ProjectState opened;
    OpenOptions options;
    options.take_lock = false;
    options.write_price_book = false;
    RestoreReport report;
    const double open_restore =
        timed([&] { report = restore_project_payload(opened, read.payload, options); });
    read = ProjectFileRead();
    // The whole open as the window runs it (the payload given up included), five times.
    std::vector<double> open_runs;
    for (int i = 0; i < 5; ++i) {
        ProjectState again;
        open_runs.push_back(timed([&] { (void)open_project_file(again, path, options); }));
    }
    const double open_whole = *std::min_element(open_runs.begin(), open_runs.end());

    // The plain baseline: the same file bytes, Base64 encoding and decoding of the same PDFs.
    QByteArray file_bytes;
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return 1;
        file.readAll().swap(file_bytes);
    }
    std::vector<QByteArray> encoded;
    const double plain_encode = timed([&] {
        for (const auto& [key, entry] : state._pdf_state.entries())
            encoded.push_back(entry.bytes->toBase64());
    });
    std::size_t fast_encoded = 0;
    const double fast_encode = timed([&] {
        for (const auto& [key, entry] : state._pdf_state.entries())
            fast_encoded += base64_encode(*entry.bytes).size();
    });
    double plain_write = 1e300;
    double plain_write_sync = 1e300;
    for (int i = 0; i < 3; ++i) {
        plain_write = std::min(plain_write, timed([&] { write_plain(plain_path, file_bytes, false); }));
        plain_write_sync =
            std::min(plain_write_sync, timed([&] { write_plain(plain_path, file_bytes, true); }));
    }
    QByteArray back;
    const double plain_read = timed([&] {
        QFile file(plain_path);
        if (!file.open(QIODevice::ReadOnly))
            std::abort();
        back = file.readAll();
    });
    std::size_t decoded = 0;
    const double plain_decode = timed([&] {
        for (const QByteArray& text_b64 : encoded)
            decoded += static_cast<std::size_t>(QByteArray::fromBase64(text_b64).size());
    });
    // The limit an open is held to: the program's own decoder, on one thread.
    std::size_t fast_decoded = 0;
    const double fast_decode = timed([&] {
        for (const QByteArray& text_b64 : encoded) {
            const std::optional<QByteArray> bytes = base64_decode(
                std::string_view(text_b64.constData(), static_cast<std::size_t>(text_b64.size())));
            fast_decoded += bytes ? static_cast<std::size_t>(bytes->size()) : 0u;
        }
    });
    const double plain_parse =
        timed([&] { (void)parse_json(std::string_view(back.constData(), back.size())); });

    const double save_cold = cold_collect + cold_write;
    const double save_warm = warm_collect + warm_write;
    const double baseline_save = plain_encode + plain_write_sync;
    const double baseline_save_fast_b64 = fast_encode + plain_write_sync;
    // The plain read and the decoding again, so that the limit too has a best and a median.
    std::vector<double> baseline_runs{plain_read + fast_decode};
    for (int i = 0; i < 4; ++i) {
        const double read_again = timed([&] {
            QFile file(plain_path);
            if (!file.open(QIODevice::ReadOnly))
                std::abort();
            back = file.readAll();
        });
        const double decode_again = timed([&] {
            for (const QByteArray& text_b64 : encoded)
                (void)base64_decode(
                    std::string_view(text_b64.constData(), static_cast<std::size_t>(text_b64.size())));
        });
        baseline_runs.push_back(read_again + decode_again);
    }
    const double open_total = open_whole;
    const double baseline_open = *std::min_element(baseline_runs.begin(), baseline_runs.end());
    const double open_median = bench::median(open_runs);
    const double baseline_median = bench::median(baseline_runs);

    // The ratios against the plain floor of this run come first.
    std::printf(
        "ratios:       save cold %.2fx and warm %.2fx of plain Qt encode + write + fsync (%.1f ms); cold "
        "%.2fx of the same with our encoder (%.1f ms)\n",
        save_cold / baseline_save, save_warm / baseline_save, baseline_save,
        save_cold / baseline_save_fast_b64, baseline_save_fast_b64);
    std::printf("              open %.2fx of plain read + our decoder (best %.1f ms against best %.1f ms); "
                "medians %.2fx (%.1f ms against %.1f ms); the target is 1.5x\n",
                open_total / baseline_open, open_total, baseline_open, open_median / baseline_median,
                open_median, baseline_median);
    std::printf("              cold save %.2fx of the first plain write + our encoder (%.1f ms), the same "
                "conditions\n",
                save_cold / (first_plain_write + fast_encode), first_plain_write + fast_encode);
    std::printf("project: %d measurements, %d items, %zu PDFs, %.1f MB of PDF bytes\n", measurements, items,
                static_cast<std::size_t>(state._pdf_state.order.size()), raw_pdf_bytes / 1048576.0);
    std::printf("file size: %lld bytes (%.1f MB)\n", static_cast<long long>(file_size),
                file_size / 1048576.0);
    std::printf(
        "save, cold:   collect snapshot %.1f ms (Base64 of every PDF) + streamed write %.1f ms = %.1f ms\n",
        cold_collect, cold_write, save_cold);
    std::printf("save, warm:   collect snapshot %.1f ms + streamed write %.1f ms = %.1f ms (best of 3)\n",
                warm_collect, warm_write, save_warm);
    std::printf("autosave:     GUI thread blocked %.1f ms (the snapshot); text and write run off it "
                "(write %.1f ms, text alone %.1f ms); read-back %.1f ms\n",
                warm_collect, warm_write, text_only, read_back);
    std::printf("JSON payload: collect_project_data %.1f ms + save %.1f ms\n", json_collect, json_write);
    std::printf("first write:  %.1f ms for a plain file of the same size with fsync\n", first_plain_write);
    std::printf(
        "open:         read+parse %.1f ms + restore %.1f ms; open_project_file best %.1f ms, median %.1f ms "
        "(5 runs; %zu measurements, %zu PDFs)\n",
        open_read, open_restore, open_total, open_median, opened.measurements.size(),
        static_cast<std::size_t>(opened._pdf_state.order.size()));
    std::printf(
        "plain:        Base64 encode Qt %.1f ms, ours %.1f ms; write %.1f ms, write+fsync %.1f ms (best of "
        "3); read %.1f ms; Base64 decode Qt %.1f ms, ours %.1f ms; parse_json of the file alone %.1f ms\n",
        plain_encode, fast_encode, plain_write, plain_write_sync, plain_read, plain_decode, fast_decode,
        plain_parse);
    // A file in a folder of the caller's stays for `--open`.
    if (argc <= 4)
        QFile::remove(path);
    QFile::remove(plain_path);
    return text.size() == static_cast<std::size_t>(file_size) && decoded == raw_pdf_bytes &&
                   fast_decoded == raw_pdf_bytes
               ? 0
               : 1;
}
