// "Import Used Items" on a large source and into a large project.
//
// 1. The candidates of the synthetic project (20,000 measurements, 500 items, 100 MB of PDFs by
//    default), read as the import reads them, against the whole open of the same file (best of
//    three each). Target: at most half the open's time, and a peak memory growth below the file's
//    size. The read runs in a fresh process (this program again), so that memory the building of
//    the project left behind cannot hide the read's own growth.
// 2. The same read in the real window, offscreen, from the menu entry to the selection dialog: a
//    zero-interval timer marks every turn of the event loop and the longest gap between two turns
//    is the stall a user would feel. Target under 100 ms.
// 3. 50,000 records (one name 10,000 times) imported into a project of 5,000 items, with the
//    re-sort of the item list that follows (core). Target under 1 s.
// 4. The selection tree of 100,000 candidates (a figure, no target).
//
//   bench/import_items [measurements] [items] [pdf megabytes]

#include "bench_support.h"
#include "kelvoran/base/logging_utils.h"
#include "kelvoran/items/item_import_file.h"
#include "kelvoran/items/item_import_utils.h"
#include "kelvoran/items/item_order.h"
#include "kelvoran/project/project_io.h"
#include "kelvoran/project/project_lock.h"
#include "kelvoran/project/project_reader.h"
#include "kelvoran/ui/items/item_import_dialog.h"
#include "kelvoran/ui/window/main_window.h"
#include "synthetic_project.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>

using namespace kelvoran;
using namespace kelvoran::ui;

namespace {

using bench::Clock;
using bench::ms_since;
using bench::timed;

// A field of /proc/self/status in kB, 0 when absent.
long status_kb(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0)
            return std::atol(line.c_str() + prefix.size());
    }
    return 0;
}

// The read alone: prints the peak memory growth in kB, the time in ms and the candidates' number.
int candidates_only(const QString& path)
{
    const long before_kb = status_kb("VmRSS");
    std::ofstream("/proc/self/clear_refs") << "5";
    std::size_t count = 0;
    const double ms = timed([&] {
        item_import::ImportFileRead read = item_import::read_import_items_file(path);
        if (!read.ok)
            std::abort();
        count = item_import::build_import_item_candidates(std::move(read.items)).candidates.size();
    });
    std::printf("%ld %.3f %zu\n", status_kb("VmHWM") - before_kb, ms, count);
    return 0;
}

void candidates_against_open(const QString& path, qint64 file_size)
{
    OpenOptions options;
    options.take_lock = false;
    options.write_price_book = false;
    double open_ms = 1e300;
    for (int i = 0; i < 3; ++i) {
        ProjectState opened;
        open_ms = std::min(open_ms, timed([&] { (void)open_project_file(opened, path, options); }));
    }
    double candidates_ms = 1e300;
    long peak_growth_kb = 0;
    unsigned long candidate_count = 0;
    for (int i = 0; i < 3; ++i) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--candidates"), path});
        if (!child.waitForFinished(120000) || child.exitCode() != 0) {
            std::fprintf(stderr, "candidates child failed (exit %d): %s\n", child.exitCode(),
                         child.readAllStandardError().constData());
            std::exit(1);
        }
        // The child prints the bench header first; its figures are the last line.
        const QList<QByteArray> lines = child.readAllStandardOutput().trimmed().split('\n');
        const QList<QByteArray> fields = lines.last().trimmed().split(' ');
        if (fields.size() != 3) {
            std::fprintf(stderr, "candidates child printed no figures: %s\n", lines.last().constData());
            std::exit(1);
        }
        peak_growth_kb = std::max(peak_growth_kb, fields[0].toLong());
        candidates_ms = std::min(candidates_ms, fields[1].toDouble());
        candidate_count = fields[2].toULong();
    }
    std::printf(
        "open_project_file: %.1f ms; candidates: %.1f ms (%lu), %.0f%% of the open (target <= 50%%)\n",
        open_ms, candidates_ms, candidate_count, 100.0 * candidates_ms / open_ms);
    std::printf("candidates peak memory growth: %.1f MB, %.1f%% of the file (target < 100%%)\n",
                peak_growth_kb / 1024.0, 100.0 * peak_growth_kb * 1024.0 / static_cast<double>(file_size));
}

void window_stall(QApplication& app, const QString& path)
{
    reset_loggers_for_tests();
    KelvoranQt win;
    win._run_guarded_autosave = [](KelvoranQt&) {};
    win.prompts.open_file_name = [&path](QWidget*, const QString&, const QString&, const QString&) {
        return path;
    };
    Clock::time_point last_turn = Clock::now();
    double longest = 0.0;
    bool reached = false;
    win.prompts.run_dialog = [&](QDialog&) {
        // Building the tree happened on the GUI thread too: it counts up to here.
        longest = std::max(longest, ms_since(last_turn));
        reached = true;
        return int(QDialog::Rejected);
    };
    win.prompts.information = [](QWidget*, const QString&, const QString&) {};
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (!reached)
            longest = std::max(longest, ms_since(last_turn));
        last_turn = Clock::now();
    });
    double whole_ms = 0.0;
    QTimer::singleShot(0, &win, [&] {
        const auto started = Clock::now();
        last_turn = started;
        ticker.start();
        win.act_import_used_items->trigger();
        whole_ms = ms_since(started);
        ticker.stop();
        app.quit();
    });
    app.exec();
    std::printf("window: menu entry to dialog %.1f ms, longest GUI stall %.1f ms (target < 100 ms)%s\n",
                whole_ms, longest, reached ? "" : " -- dialog not reached");
    release_project_lock(win);
}

void import_into_large_project()
{
    std::vector<Item> existing;
    for (int i = 0; i < 5000; ++i) {
        Item item;
        item.name = QStringLiteral("Existing %1").arg(i);
        item.typ = i % 2 == 0 ? QStringLiteral("Wall") : QStringLiteral("Area");
        item.unit = QStringLiteral("m2");
        existing.push_back(item);
    }
    existing[0].name = QStringLiteral("Repeated");
    std::vector<Json> records;
    records.reserve(50000);
    for (int i = 0; i < 50000; ++i) {
        const bool repeated = i < 10000;
        records.push_back(Json{{"name", repeated ? std::string("Repeated") : "Imported " + std::to_string(i)},
                               {"typ", "Wall"},
                               {"unit", "m2"},
                               {"color", "#336699"},
                               {"subcomponents", Json::array({Json{{"name", "Brick"}, {"qty", 1}}})}});
    }
    std::vector<double> runs;
    std::vector<double> import_runs;
    std::size_t made = 0;
    for (int r = 0; r < 5; ++r) {
        ProjectState state;
        state.items = existing;
        double import_ms = 0.0;
        runs.push_back(timed([&] {
            import_ms = timed([&] {
                item_import::ImportResult result = item_import::import_selected_items(records, state.items);
                made = result.items.size();
                for (Item& item : result.items)
                    state.items.push_back(std::move(item));
            });
            (void)rebuild_items_sorted(state);
        }));
        import_runs.push_back(import_ms);
    }
    std::printf(
        "import of 50,000 records (one name 10,000 times) into 5,000 items, re-sort included: %.1f ms "
        "median, %.1f ms best, of which the import %.1f ms median (%zu imported; target < 1000 ms)\n",
        bench::median(runs), *std::min_element(runs.begin(), runs.end()), bench::median(import_runs), made);
}

// The selection tree of a file of 100,000 items, built on the GUI thread.
void large_selection_tree()
{
    std::vector<Json> candidates;
    candidates.reserve(100000);
    for (int i = 0; i < 100000; ++i) {
        const char* types[] = {"Wall", "Area", "Linear", "Count"};
        candidates.push_back(
            Json{{"name", "Item " + std::to_string(i)}, {"typ", types[i % 4]}, {"unit", "m2"}});
    }
    const double ms = timed([&] { ItemImportDialog dialog(candidates); });
    std::printf("selection tree of 100,000 candidates: %.1f ms to build and free\n", ms);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 2 && std::string_view(argv[1]) == "--candidates") {
        QCoreApplication core(argc, argv);
        bench::print_header("import_items");
        return candidates_only(QString::fromLocal8Bit(argv[2]));
    }
    bench::OffscreenHome home;
    QApplication app(argc, argv);
    bench::print_header("import_items");
    const int measurements = argc > 1 ? std::atoi(argv[1]) : 20000;
    const int items = argc > 2 ? std::atoi(argv[2]) : 500;
    const std::size_t pdf_mb = argc > 3 ? static_cast<std::size_t>(std::atoll(argv[3])) : 100;
    const QString path = home.dir.path() + QStringLiteral("/bench_source.morv");
    {
        ProjectState state;
        bench::build_project(state, measurements, items, pdf_mb << 20);
        save_project_file(path, collect_project_snapshot(state));
    }
    const qint64 file_size = QFileInfo(path).size();
    std::printf("source: %.1f MB, %d measurements, %d items\n", file_size / 1048576.0, measurements, items);
    candidates_against_open(path, file_size);
    window_stall(app, path);
    import_into_large_project();
    large_selection_tree();
    return 0;
}
