/*
 * Turns the printed room labels and filled shapes of the current page into room Area measurements.
 * action_auto_rooms checks PDF and scale on the window's side, packs what the scan needs into a
 * ScanJob and lets run_scan work on it on a worker; the ScanOutcome that comes back is used only
 * if window, project, page and document are still those the run began with. After a question to
 * the user, create_auto_room_measurements feeds the outlines one by one to the polygon finisher,
 * steering it through window fields that are put back afterwards. Drawings and text read on the
 * way stay in the window's cache for later runs.
 */
#include "kelvoran/ui/auto/auto_rooms_controller.h"

#include "kelvoran/auto/auto_room_creation.h"
#include "kelvoran/auto/room_labels.h"
#include "kelvoran/auto/room_polygons.h"
#include "kelvoran/base/logging_utils.h"
#include "kelvoran/codes/units.h"
#include "kelvoran/pdf/pdf_engine.h"
#include "kelvoran/project/pdf_geometry.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/auto/auto_rooms_state.h"
#include "kelvoran/ui/auto/auto_worker.h"
#include "kelvoran/ui/items/item_tree.h"
#include "kelvoran/ui/measuring/finish_controller.h"
#include "kelvoran/ui/measuring/measurement_graphics.h"
#include "kelvoran/ui/measuring/plan_previews.h"
#include "kelvoran/ui/measuring/tool_activation.h"
#include "kelvoran/ui/pdf/scale_controller.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/subcomponents/sublayer_table_controller.h"
#include "kelvoran/ui/window/change_notices.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/tool_controller.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFutureWatcher>
#include <QMenu>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <chrono>
#include <cmath>
#include <exception>
#include <memory>
#include <stdexcept>

namespace kelvoran::ui::auto_rooms_controller {

namespace {

QString title()
{
    return QString::fromLatin1(kTitle);
}

QString utf8(const char* text)
{
    return QString::fromUtf8(text);
}

// What the worker reads of the page, and what it hands back.
struct ScanJob
{
    // The worker opens a document of its own from these bytes, so the window's PdfDocument is not
    // used from two threads.
    QByteArray bytes;
    int page = 0;
    PageMapping mapping;
    double pxpm = 0.0;
    // Empty when the page's drawings are not in the cache; the worker then extracts them. Being a
    // shared pointer, it keeps the list alive even if the cache is cleared during the scan.
    RoomDrawingsCache::Drawings cached;
    RoomDrawingsCache::Text cached_text;
    // The page's own rotation as the window's document gives it; read by the worker when absent.
    std::optional<int> page_rotation;
    std::function<double()> clock;
    std::function<void()> hook;
    // Shared with the progress wait. run_scan asks it between its stages and passes the raw
    // pointer on to the extraction and the matching, so the job has to outlive both.
    std::shared_ptr<std::atomic<bool>> cancel;
};

struct ScanOutcome
{
    bool text_failed = false;
    PageRoomLabels labels;
    RoomDrawingsCache::Text text;
    // True only if the text came from the PDF in this run: it makes the window count the reading
    // and keep the text.
    bool text_read = false;
    double text_seconds = 0.0;
    RoomDrawingsCache::Drawings drawings;
    bool drawings_from_cache = false;
    double extraction_seconds = 0.0;
    std::optional<QString> extraction_error;
    RoomScanResult scan;
    bool cancelled = false;
};

double seconds_since(const std::chrono::steady_clock::time_point& start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Works in the order text, labels, drawings, matching, and stops at the first stage that leaves
// nothing to go on with, so a page without labels is spared the drawings extraction. A failed
// reading of text or drawings becomes a field of the outcome rather than an exception for the
// caller.
ScanOutcome run_scan(const ScanJob& job)
{
    ScanOutcome out;
    if (job.hook)
        job.hook();
    // The hook can hold the worker for a while, so Cancel may have come before anything was read.
    if (job.cancel->load()) {
        out.cancelled = true;
        return out;
    }
    // The document is opened only for what the cache does not hold.
    std::optional<PdfDocument> doc;
    const auto open_doc = [&doc, &job]() -> PdfDocument& {
        // Text, rotation and drawings share one open document. A run that finds text, rotation and
        // drawings in its job opens none at all.
        if (!doc)
            doc.emplace(PdfDocument::open(PdfContext::create(), job.bytes));
        return *doc;
    };
    const auto text_start = std::chrono::steady_clock::now();
    try {
        out.text = job.cached_text;
        if (!out.text) {
            out.text = open_doc().page_text(job.page);
            out.text_read = true;
        }
        if (out.text) {
            // With cached text the window usually supplies the rotation; only when it could not
            // does this line open the document.
            const int rotation = job.page_rotation ? *job.page_rotation : open_doc().page_rotation(job.page);
            out.labels = room_label_samples_from_page(*out.text, job.mapping, rotation);
        }
    } catch (...) {
        out.text_failed = true;
        return out;
    }
    out.text_seconds = seconds_since(text_start);
    if (out.labels.labels.empty())
        return out;
    if (job.cancel->load()) {
        out.cancelled = true;
        return out;
    }
    if (job.cached) {
        out.drawings = job.cached;
        out.drawings_from_cache = true;
    } else {
        const auto start = std::chrono::steady_clock::now();
        try {
            // The job holds the flag whose raw pointer goes in here, so it stays valid during the
            // extraction. A cancelled extraction may have stopped midway, hence its drawings are
            // dropped instead of being handed back for the cache.
            PageDrawings read = open_doc().drawings(job.page, unlimited_extraction(job.cancel.get()));
            if (read.cancelled) {
                out.cancelled = true;
                return out;
            }
            out.drawings = std::make_shared<const std::vector<PdfDrawing>>(std::move(read.drawings));
        } catch (const std::exception& failure) {
            out.extraction_error = describe_exception(failure);
            return out;
        } catch (...) {
            out.extraction_error = describe_current_exception();
            return out;
        }
        out.extraction_seconds = seconds_since(start);
    }
    RoomScanInput input;
    // A raw pointer into the list that out.drawings owns; out must keep that shared pointer until
    // the matching is done.
    input.drawings = out.drawings.get();
    input.labels = out.labels.labels;
    input.mapping = job.mapping;
    input.pxpm = job.pxpm;
    input.clock = job.clock;
    input.cancel = job.cancel.get();
    out.scan = detect_filled_room_polygons(input);
    out.cancelled = out.scan.cancelled;
    return out;
}

// Runs the job on the automatic tools' worker with its progress box; none when the window went away.
std::optional<ScanOutcome> wait_for_scan(KelvoranQt& win, ScanJob job)
{
    // Copied before the job is moved into the lambda: afterwards job.cancel would be null, and the
    // progress box would have no flag to set.
    std::shared_ptr<std::atomic<bool>> cancel = job.cancel;
    const auto_worker::ProgressBox look{title(), QString::fromLatin1(kProgressText),
                                        QStringLiteral("auto_rooms_progress"),
                                        win._auto_rooms->progress_delay_ms};
    return auto_worker::run_with_progress(win, look, cancel,
                                          [job = std::move(job)] { return run_scan(job); });
}

void log_lines(KelvoranQt& win, const QStringList& lines)
{
    for (const QString& line : lines)
        log_auto_rooms_step(win, line);
}

QString statistics_lines(const VectorScanStats& s)
{
    return QStringLiteral(
               "\n\nVector scan:\n- drawings: %1\n- filled paths: %2\n- usable fill candidates: %3\n"
               "- label rectangle hits: %4\n- matched rooms: %5")
        .arg(s.draw_seen)
        .arg(s.fill_seen)
        .arg(s.candidates)
        .arg(s.rect_hit)
        .arg(s.matches);
}

// Takes away what a half-finished tool left on the plan, such as a pending name sample, previews
// and a dragged rectangle. The tool mode itself is not changed here.
void clear_tool_state(KelvoranQt& win)
{
    win._pending_auto_room_name_sample = false;
    tool_controller::clear_temp_graphics(win);
    plan_previews::set_preview_line(win, std::nullopt);
    plan_previews::set_preview_poly(win, std::nullopt);
    plan_previews::clear_auto_rect(win);
    tool_controller::update_cursor(win);
}

// The item's index after the re-sort, found by its identity.
int index_after_sort(KelvoranQt& win, std::size_t index)
{
    // Read before the re-sort, after which the same index may belong to another item. If the uid
    // is not found again, the old index is returned.
    const std::uint64_t uid = win.takeoff_section().items[index].uid();
    int found = static_cast<int>(index);
    guarded_step(win, "_rebuild_items_list_sorted",
                 [&win] { item_tree_controller::rebuild_items_list_sorted(win); });
    const int after = sublayer_table_controller::item_index_of_uid(win, uid);
    if (after >= 0)
        found = after;
    return found;
}

} // namespace

// Names are not made unique, so two rooms of one name appear twice. With most = 2, the rooms A, B
// and C give "A, B, ...".
QString names_line(const std::vector<RoomMatch>& matches, std::size_t most)
{
    QStringList names;
    for (std::size_t i = 0; i < matches.size() && i < most; ++i)
        names << matches[i].label.name;
    QString line = names.join(QStringLiteral(", "));
    if (matches.size() > most)
        line += QStringLiteral(", ...");
    return line;
}

QString created_status(int count)
{
    return QStringLiteral("Auto Rooms: created %1 Area measurement(s).").arg(count);
}

QString stopped_status(int count)
{
    return QStringLiteral("Auto Rooms: stopped after %1 Area measurement(s); see the error log.").arg(count);
}

void log_auto_rooms_step(KelvoranQt& win, const QString& message)
{
    if (!debug_enabled())
        return;
    const QString line =
        QStringLiteral("[auto_rooms] %1 %2")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), message);
    try {
        debug_print(line);
        // Opened in append mode and closed again for each line, so the step log adds to whatever
        // the error log already holds.
        QFile file(win._err_log_path);
        if (file.open(QIODevice::Append | QIODevice::Text))
            file.write((line + QLatin1Char('\n')).toUtf8());
    } catch (...) {
        // The step log never stops the run.
    }
}

// The item is looked up or made first and the list sorted after that, so the returned index is
// good only until the next sort. Callers should use it at once and not collect indexes over
// several rooms.
std::optional<int> create_auto_room_area_item(KelvoranQt& win, const QString& name, std::optional<Rgb> color)
{
    const std::optional<std::size_t> index = find_or_make_auto_room_item(
        win.takeoff_section().items, win.takeoff_section().measurements, name,
        default_unit_label_for_system(win.standard_section().unit_system, QStringLiteral("Area")), color);
    if (!index)
        return std::nullopt;
    return index_after_sort(win, *index);
}

// Treats each match as a polygon the user has just drawn: outline, mode and name go into window
// fields and the finisher stores them on the active item. Success is read from the growth of the
// measurement list. An exception ends the loop, but the rooms stored before it stay and the window
// fields are still put back.
CreatedRooms create_auto_room_measurements(KelvoranQt& win, const std::vector<RoomMatch>& matches)
{
    CreatedRooms out;
    if (!win.pdf_section().current_pdf)
        return out;
    const QString pdf = *win.pdf_section().current_pdf;
    const int page = win.pdf_section().current_page;
    const double pxpm = scale_for(win.pdf_section()._pdf_state, pdf);
    const std::optional<ToolMode> mode_before = win.mode;
    // Pushed before the first item is made, and the finisher's own undo steps are switched off
    // next; together this keeps the whole run a single step.
    state_controller::push_undo(win, QString::fromLatin1(kUndoNote));
    win._suppress_polygon_undo = true;
    win._suppress_polygon_finish_refresh = true;
    std::optional<int> last_item;
    try {
        // Starts from the measurements already there and grows with each room stored below, so a
        // second run, or two matches with nearly the same outline, does not lay one room over
        // another.
        AutoRoomOverlaps existing(win.takeoff_section().measurements, win.takeoff_section().items, pdf, page);
        for (std::size_t k = 0; k < matches.size(); ++k) {
            const RoomMatch& match = matches[k];
            if (match.polygon.size() < 3)
                continue;
            if (!auto_room_polygon_plausible_for(match.label, match.polygon, pxpm)) {
                log_auto_rooms_step(win, QStringLiteral("skip_implausible=") + match.label.name);
                continue;
            }
            if (existing.overlaps(match.polygon)) {
                log_auto_rooms_step(win, QStringLiteral("skip_duplicate_overlap=") + match.label.name);
                continue;
            }
            // The colour follows the position in the match list, skipped rooms included: if match
            // 0 is skipped, match 1 still gets the colour for 1.
            const std::optional<int> item =
                create_auto_room_area_item(win, match.label.name, auto_room_color(static_cast<long long>(k)));
            if (!item)
                continue;
            win.active_item_index = *item;
            // The page is drawn once, after the loop: each activation would draw it again.
            tool_activation::activate_item_index(win, *item, true, false);
            last_item = *item;
            const std::size_t stored_before = win.takeoff_section().measurements.size();
            // Outline, mode and name are the finisher's input. They are set after the activation
            // above, so that nothing the activation does to the mode or the points reaches the
            // finisher.
            win._temp_points = match.polygon;
            win.mode = ToolMode::Polygon;
            win._pending_measurement_display_name = match.label.name;
            try {
                finish_controller::_finish_polygon(win);
            } catch (...) {
                win._pending_measurement_display_name.clear();
                throw;
            }
            // Cleared after each room, otherwise the name would stick to the next measurement
            // finished.
            win._pending_measurement_display_name.clear();
            if (win.takeoff_section().measurements.size() > stored_before) {
                ++out.created;
                // An outline that gives no shape is still counted as created, but cannot hold back
                // later overlapping matches.
                if (std::optional<Shape> shape = auto_room_shape(match.polygon))
                    existing.add(std::move(*shape));
            } else {
                // The finisher refused the outline (self-crossing, too small) or failed on it.
                win._temp_points.clear();
                log_auto_rooms_step(win, QStringLiteral("skip_not_stored=") + match.label.name);
            }
        }
    } catch (const std::exception& failure) {
        out.failed = true;
        win._log_exception(QStringLiteral("_create_auto_room_measurements"), failure);
    } catch (...) {
        out.failed = true;
        win._log_exception(QStringLiteral("_create_auto_room_measurements"));
    }
    // Reached after a failure too, since both handlers fall through to here. Flags left on would
    // keep polygons drawn by hand later from getting their undo step and refresh.
    win._suppress_polygon_undo = false;
    win._suppress_polygon_finish_refresh = false;
    win._pending_measurement_display_name.clear();
    win.mode = mode_before;
    if (last_item) {
        // The last room's item stays active, its page drawn once for the whole run.
        guarded_step(win, "_create_auto_room_measurements_activate", [&win, &last_item, &mode_before] {
            tool_controller::_activate_item_index(win, *last_item, true);
            // Activating the item may have chosen its tool, so the mode the user had is put back a
            // second time.
            win.mode = mode_before;
            tool_controller::update_cursor(win);
        });
    }
    // Skipped only if the run failed before storing a room. A run that stored nothing without
    // failing still refreshes and saves, because it may have made items before their outlines were
    // refused.
    if (!out.failed || out.created > 0) {
        if (out.created > 0)
            announce(win, Change::ItemsChanged | Change::MeasurementsChanged);
        win.refresh_summaries();
        win.autosave_project();
    }
    return out;
}

// Runs from the menu entry to the final status, waiting in the middle for the worker. Each early
// return sets a status, except when a run is already under way or the wait gave no result.
void action_auto_rooms(KelvoranQt& win)
{
    if (!win.pdf_section().current_pdf || win.pdf_section().current_pdf->isEmpty()) {
        set_status(win, QString::fromLatin1(kNoPdfStatus));
        return;
    }
    const QString pdf = *win.pdf_section().current_pdf;
    const int page = win.pdf_section().current_page;
    const double pxpm = scale_for(win.pdf_section()._pdf_state, pdf);
    // Written as a negation so that NaN is caught as well. The scale is needed for the
    // plausibility check of each room and divides the total area below.
    if (!(pxpm > 0.0) || !std::isfinite(pxpm)) {
        scale_controller::show_set_scale_button(win);
        set_status(win, QString::fromLatin1(kNoScaleStatus));
        return;
    }
    // The window goes on handling events during the wait, so the menu entry can be clicked again
    // before the first run is over.
    if (win._auto_rooms->running)
        return;
    clear_tool_state(win);
    set_status(win, QString::fromLatin1(kScanningStatus));
    log_auto_rooms_step(win, QStringLiteral("page_scan_start"));
    win._auto_rooms->last_stats.reset();

    const PdfDocument* doc = win.pdf_section()._pdf_state.document(pdf);
    const std::optional<PageMapping> mapping =
        page_mapping_for(win.pdf_section()._pdf_state, pdf, page, win._render_zoom);
    PageRoomLabels no_labels;
    ScanOutcome outcome;
    // Without a document or a mapping the outcome stays empty, and the run ends at the message
    // about missing labels.
    if (doc != nullptr && mapping) {
        ScanJob job;
        job.bytes = doc->bytes();
        job.page = page;
        job.mapping = *mapping;
        job.pxpm = pxpm;
        job.cached = win._auto_rooms->drawings.find(pdf, page);
        job.cached_text = win._auto_rooms->drawings.find_text(pdf, page);
        if (job.cached_text) {
            try {
                job.page_rotation = doc->page_rotation(page);
            } catch (...) {
                // The worker reads it from its own document and reports the failure there.
            }
        }
        job.clock = win._auto_rooms->clock;
        job.hook = win._auto_rooms->worker_hook;
        job.cancel = std::make_shared<std::atomic<bool>>(false);
        const std::uint64_t generation = win._change_notices.project_generation;
        // The window may be destroyed during the wait; nothing of it may be touched afterwards
        // before this pointer has been asked, not even the running flag.
        QPointer<KelvoranQt> alive(&win);
        win._auto_rooms->running = true;
        std::optional<ScanOutcome> waited = wait_for_scan(win, std::move(job));
        if (!alive)
            return;
        win._auto_rooms->running = false;
        if (!waited)
            return;
        outcome = std::move(*waited);
        if (outcome.text_read)
            ++win._auto_rooms->page_text_reads;
        if (outcome.cancelled) {
            set_status(win, QString::fromLatin1(kCancelledStatus));
            return;
        }
        // The labels and outlines belong to the page as it was at the start. The document is
        // compared besides its key, because the same key may by now stand for a document opened
        // anew.
        if (win._change_notices.project_generation != generation || win.pdf_section().current_pdf != pdf ||
            win.pdf_section().current_page != page || win.pdf_section()._pdf_state.document(pdf) != doc) {
            set_status(win, QString::fromLatin1(kChangedStatus));
            return;
        }
    }

    const int label_count = static_cast<int>(outcome.labels.labels.size());
    if (outcome.labels.schedule_labels > 0)
        log_auto_rooms_step(win, QStringLiteral("schedule_labels=%1").arg(outcome.labels.schedule_labels));
    log_auto_rooms_step(win, QStringLiteral("page_text_done candidates=%1 elapsed=%2s")
                                 .arg(label_count)
                                 .arg(outcome.text_seconds, 0, 'f', 3));
    log_auto_rooms_step(win, QStringLiteral("page_labels=%1").arg(label_count));
    if (label_count == 0) {
        win.prompts.information(&win, title(), utf8(kNoLabelsBox));
        set_status(win, QString::fromLatin1(kNoLabelsStatus));
        return;
    }

    // After a failed extraction the match list is empty and last_stats is still reset, so the user
    // gets the message about missing matches without statistics, while the cause goes to the log.
    if (outcome.extraction_error) {
        win._log_exception(QStringLiteral("auto_rooms_filled_drawings"),
                           std::runtime_error(outcome.extraction_error->toStdString()));
    } else {
        log_auto_rooms_step(win, QStringLiteral("load_page_ok"));
        const int count = outcome.drawings ? static_cast<int>(outcome.drawings->size()) : 0;
        if (outcome.drawings_from_cache) {
            log_auto_rooms_step(win, QStringLiteral("drawings_cached=%1").arg(count));
        } else {
            log_auto_rooms_step(win, QStringLiteral("drawings=%1 elapsed=%2s")
                                         .arg(count)
                                         .arg(outcome.extraction_seconds, 0, 'f', 3));
            // Kept even if no room is matched afterwards, so a repeated run on this page skips the
            // extraction.
            win._auto_rooms->drawings.store(pdf, page, outcome.drawings);
        }
        if (outcome.text_read)
            win._auto_rooms->drawings.store_text(pdf, page, outcome.text);
        log_lines(win, outcome.scan.log);
        win._auto_rooms->last_stats = outcome.scan.stats;
    }
    const std::vector<RoomMatch>& matches = outcome.scan.matches;
    log_auto_rooms_step(win, QStringLiteral("page_matches=%1").arg(matches.size()));
    const QString stop_note = scan_stop_note(outcome.scan);
    if (matches.empty()) {
        QString text = utf8(kNoMatchesBox);
        if (win._auto_rooms->last_stats)
            text += statistics_lines(*win._auto_rooms->last_stats);
        if (!stop_note.isEmpty())
            text += QStringLiteral("\n\n") + stop_note;
        win.prompts.information(&win, title(), text);
        set_status(win, QString::fromLatin1(kNoMatchesStatus));
        return;
    }

    double total_units = 0.0;
    for (const RoomMatch& m : matches)
        total_units += polygon_area(m.polygon);
    // The outlines are in scene units and pxpm is units per metre, so the area is divided by its
    // square: 120000 square units at 100 units per metre are 12 m².
    const double total_m2 = total_units / (pxpm * pxpm);
    QString question =
        QStringLiteral("Found %1 room(s), about %2 total.\n\n%3\n\n")
            .arg(matches.size())
            .arg(format_area(total_m2, win.standard_section().unit_system), names_line(matches, 12));
    if (!stop_note.isEmpty())
        question += stop_note + QStringLiteral("\n\n");
    question += QStringLiteral("Create Area measurements for all matched rooms on this page?");
    // No is the default button, so a hasty Enter creates nothing.
    const QMessageBox::StandardButton answer =
        win.prompts.question(&win, title(), question, QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes) {
        set_status(win, QString::fromLatin1(kCancelledStatus));
        return;
    }
    const CreatedRooms created = create_auto_room_measurements(win, matches);
    log_auto_rooms_step(win, QStringLiteral("page_created=%1").arg(created.created));
    set_status(win, created.failed ? stopped_status(created.created) : created_status(created.created));
}

void connect_controls(KelvoranQt& win)
{
    if (win.btn_auto_menu == nullptr || win.btn_auto_menu->menu() == nullptr)
        return;
    // The entry is found by its text, so a menu text that differs from kTitle leaves the action
    // without a connection.
    for (QAction* entry : win.btn_auto_menu->menu()->actions()) {
        if (entry->text() == title())
            bind(win, entry, "action_auto_rooms", [&win] { action_auto_rooms(win); });
    }
}

// Auto Vector reads the same cache, so it too has to extract drawings again after this.
void forget_drawings(KelvoranQt& win)
{
    win._auto_rooms->drawings.clear();
}

void forget_pdf_drawings(KelvoranQt& win, const QString& pdf_key)
{
    win._auto_rooms->drawings.drop_pdf(pdf_key);
}

} // namespace kelvoran::ui::auto_rooms_controller
