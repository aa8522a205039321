/*
 * Turns one dragged rectangle into a named room Area. The menu action sets a pending flag and the
 * sub-rectangle mode, and either the rectangle handler or cancel_pending clears that flag again.
 * The handler reads a label with a printed area, scans the page's drawings on a worker, asks the
 * user and then passes the matches to Auto Rooms to create the measurements. The worker uses only
 * copies of what it needs, while the running flag, the drawings cache and the last statistics stay
 * in win._auto_rooms and are changed outside it.
 */
#include "kelvoran/ui/auto/room_name_sample_controller.h"

#include "kelvoran/auto/room_name_sample.h"
#include "kelvoran/auto/room_polygons.h"
#include "kelvoran/codes/units.h"
#include "kelvoran/pdf/pdf_engine.h"
#include "kelvoran/project/pdf_geometry.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/ui/auto/auto_rooms_controller.h"
#include "kelvoran/ui/auto/auto_rooms_state.h"
#include "kelvoran/ui/auto/auto_worker.h"
#include "kelvoran/ui/measuring/plan_previews.h"
#include "kelvoran/ui/pdf/pdf_view.h"
#include "kelvoran/ui/pdf/scale_controller.h"
#include "kelvoran/ui/subcomponents/buildup_controller.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/tool_controller.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QMenu>
#include <QPointer>
#include <QPushButton>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>

namespace kelvoran::ui::room_name_sample_controller {

namespace {

namespace ar = auto_rooms_controller;

QString title()
{
    return QString::fromLatin1(ar::kTitle);
}

void log_step(KelvoranQt& win, const QString& message)
{
    ar::log_auto_rooms_step(win, message);
}

// What the worker hands back to the handler. A cancelled or failed run leaves the scan without
// usable matches, so the flags are looked at before the drawings are cached. from_cache keeps
// drawings that came out of the cache from being stored a second time.
struct SampleScan
{
    RoomScanResult scan;
    RoomDrawingsCache::Drawings drawings;
    bool from_cache = false;
    bool failed = false;
    bool cancelled = false;
};

} // namespace

void action_room_from_name_sample(KelvoranQt& win)
{
    if (!win.pdf_section().current_pdf || win.pdf_section().current_pdf->isEmpty()) {
        set_status(win, QString::fromLatin1(ar::kNoPdfStatus));
        return;
    }
    tool_controller::clear_temp_graphics(win);
    plan_previews::clear_auto_rect(win);
    // The flag marks the coming drag as a name sample; the mode alone does not say so. Earlier
    // temporary graphics and the old rectangle are cleared first, so they do not stay on the page
    // beside the new drag.
    win._pending_auto_room_name_sample = true;
    win.mode = ToolMode::SubRectSelect;
    tool_controller::update_cursor(win);
    set_status(win, QString::fromLatin1(kStartStatus));
}

// The result tells the caller whether there was a sample to end. Without the early return, a call
// with nothing pending would still switch whatever tool is active back to Select.
bool cancel_pending(KelvoranQt& win)
{
    if (!win._pending_auto_room_name_sample)
        return false;
    win._pending_auto_room_name_sample = false;
    plan_previews::clear_auto_rect(win);
    win.mode = ToolMode::Select;
    tool_controller::update_cursor(win);
    set_status(win, QString::fromLatin1(ar::kCancelledStatus));
    return true;
}

// Reads the page the caller names, which need not be the one shown. No current PDF, no document,
// no page text and an exception all give nullopt, so a caller cannot tell a read failure from a
// missing area.
std::optional<double> printed_room_area_near_pdf_bbox(KelvoranQt& win, const PdfRect& bbox, int page)
{
    if (!win.pdf_section().current_pdf)
        return std::nullopt;
    const PdfDocument* doc = win.pdf_section()._pdf_state.document(*win.pdf_section().current_pdf);
    if (doc == nullptr)
        return std::nullopt;
    try {
        const std::shared_ptr<const PdfPageText> text = doc->page_text(page);
        if (!text)
            return std::nullopt;
        // The qualified name picks the reader in the outer namespace, which works on page text,
        // box and page bounds instead of the window.
        return kelvoran::printed_room_area_near_pdf_bbox(*text, bbox, doc->page_bounds(page));
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<RoomLabel> room_label_sample_from_rect(KelvoranQt& win, const QRectF& scene_rect)
{
    if (!win.pdf_section().current_pdf)
        return std::nullopt;
    // The drag arrives in scene units, while the page text is searched with a PDF rectangle. The
    // mapping depends on the render zoom, so both are worked out for the page and zoom of this
    // moment.
    const std::optional<PdfRect> rect = pdf_view::scene_rect_to_pdf_rect(win, scene_rect);
    const PdfDocument* doc = win.pdf_section()._pdf_state.document(*win.pdf_section().current_pdf);
    const std::optional<PageMapping> mapping =
        page_mapping_for(win.pdf_section()._pdf_state, *win.pdf_section().current_pdf,
                         win.pdf_section().current_page, win._render_zoom);
    if (!rect || doc == nullptr || !mapping)
        return std::nullopt;
    const auto start = std::chrono::steady_clock::now();
    RectLabelSample sample;
    try {
        const std::shared_ptr<const PdfPageText> text = doc->page_text(win.pdf_section().current_page);
        if (!text)
            return std::nullopt;
        sample = room_label_sample_from_text(*text, *rect, *mapping);
    } catch (...) {
        return std::nullopt;
    }
    if (!sample.label)
        return std::nullopt;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A label may have a name but no printed area. It is logged as area=0.00 and still returned,
    // because the handler has its own message for that case.
    log_step(win, QStringLiteral("sample_text_done candidates=%1 elapsed=%2s area=%3")
                      .arg(sample.candidates)
                      .arg(seconds, 0, 'f', 3)
                      .arg(sample.label->printed_area_m2.value_or(0.0), 0, 'f', 2));
    return sample.label;
}

std::optional<RoomLabel> room_label_from_selected_rect(KelvoranQt& win, const QRectF& scene_rect)
{
    const QString text = buildup_controller::_extract_text_from_rect(win, scene_rect);
    // Normalising makes left and top the smaller values whichever way the user dragged: a drag
    // from (50, 40) to (10, 20) becomes 10, 20, 50, 40. The box passed on keeps these scene units.
    const QRectF r = scene_rect.normalized();
    return room_label_from_rect_text(text, PdfRect{r.left(), r.top(), r.right(), r.bottom()});
}

void handle_auto_room_name_sample_rect(KelvoranQt& win, const QRectF& scene_rect)
{
    log_step(win, QStringLiteral("sample_rect_start"));
    // Cleared before the first check, so that no early return below leaves the sample pending.
    win._pending_auto_room_name_sample = false;
    if (!win.pdf_section().current_pdf || win.pdf_section().current_pdf->isEmpty()) {
        set_status(win, QString::fromLatin1(ar::kNoPdfStatus));
        return;
    }
    // Copies, because the user may change the PDF or the page while the worker runs. They are
    // compared with the current values before a result is used.
    const QString pdf = *win.pdf_section().current_pdf;
    const int page = win.pdf_section().current_page;
    // As Auto Rooms: without a scale every candidate would be 0 m² and the box would blame the
    // drawing; and the box's statistics must be this scan's, not the last run's.
    const double pxpm = scale_for(win.pdf_section()._pdf_state, pdf);
    // Written as a negation so that NaN is refused along with zero and negative scales; isfinite
    // refuses infinity.
    if (!(pxpm > 0.0) || !std::isfinite(pxpm)) {
        scale_controller::show_set_scale_button(win);
        set_status(win, QString::fromLatin1(ar::kNoScaleStatus));
        return;
    }
    win._auto_rooms->last_stats.reset();

    std::optional<RoomLabel> label = room_label_sample_from_rect(win, scene_rect);
    // The extracted text is tried only when the page text gave no label at all. A name found
    // without its area does not lead here; it ends at the area check below.
    if (!label)
        label = room_label_from_selected_rect(win, scene_rect);
    if (!label) {
        log_step(win, QStringLiteral("sample_rect_no_label"));
        win.prompts.information(&win, title(), QString::fromLatin1(kNoLabelBox));
        return;
    }
    log_step(win, QStringLiteral("sample_label=") + label->name);
    if (!usable_printed_area(label->printed_area_m2)) {
        log_step(win, QStringLiteral("sample_no_printed_area"));
        win.prompts.information(&win, title(), QString::fromUtf8(kNoAreaBox));
        return;
    }

    const PdfDocument* doc = win.pdf_section()._pdf_state.document(pdf);
    const std::optional<PageMapping> mapping =
        page_mapping_for(win.pdf_section()._pdf_state, pdf, page, win._render_zoom);
    // A scan already running ends this one without a message, since both would use the same
    // running flag.
    if (doc == nullptr || !mapping || win._auto_rooms->running)
        return;
    // Shared by this function, the progress run and the worker, so the flag lives as long as the
    // last of them needs it.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    const QByteArray bytes = doc->bytes();
    const RoomDrawingsCache::Drawings cached = win._auto_rooms->drawings.find(pdf, page);
    const std::function<void()> hook = win._auto_rooms->worker_hook;
    const std::function<double()> clock = win._auto_rooms->clock;
    const PageMapping page_mapping = *mapping;
    const RoomLabel sample_label = *label;
    const auto_worker::ProgressBox look{title(), QString::fromLatin1(ar::kProgressText),
                                        QStringLiteral("auto_rooms_progress"),
                                        win._auto_rooms->progress_delay_ms};
    const std::uint64_t generation = win._change_notices.project_generation;
    // Becomes null if the window is destroyed during the wait, which a plain reference could not
    // show.
    QPointer<KelvoranQt> alive(&win);
    win._auto_rooms->running = true;
    std::optional<SampleScan> waited = auto_worker::run_with_progress(
        win, look, cancel, [bytes, page, cached, hook, clock, page_mapping, sample_label, pxpm, cancel] {
            SampleScan out;
            // Runs before the cancel check, so a cancel that arrives while the hook holds the
            // worker stops it before any drawing is read.
            if (hook)
                hook();
            if (cancel->load()) {
                out.cancelled = true;
                return out;
            }
            try {
                if (cached) {
                    out.drawings = cached;
                    out.from_cache = true;
                } else {
                    // The worker opens its own document from the copied bytes instead of sharing
                    // the window's document across threads.
                    const PdfDocument own = PdfDocument::open(PdfContext::create(), bytes);
                    PageDrawings read = own.drawings(page, unlimited_extraction(cancel.get()));
                    if (read.cancelled) {
                        out.cancelled = true;
                        return out;
                    }
                    out.drawings = std::make_shared<const std::vector<PdfDrawing>>(std::move(read.drawings));
                }
                RoomScanInput input;
                // A raw pointer into out.drawings, which must keep its vector alive until the scan
                // returns.
                input.drawings = out.drawings.get();
                input.labels = {sample_label};
                input.mapping = page_mapping;
                input.pxpm = pxpm;
                input.clock = clock;
                input.cancel = cancel.get();
                out.scan = detect_filled_room_polygons(input);
                out.cancelled = out.scan.cancelled;
            } catch (...) {
                // No exception leaves the worker. The handler then finds no matches and shows the
                // no-match box, without statistics because they were reset before the scan.
                out.failed = true;
            }
            return out;
        });
    // Has to come before any use of win, including the reset of the running flag.
    if (!alive)
        return;
    win._auto_rooms->running = false;
    if (!waited)
        return;
    if (waited->cancelled) {
        set_status(win, QString::fromLatin1(ar::kCancelledStatus));
        return;
    }
    // Checked before anything is stored or shown, so a result for another project state, PDF or
    // page is dropped together with its drawings.
    if (win._change_notices.project_generation != generation || win.pdf_section().current_pdf != pdf ||
        win.pdf_section().current_page != page) {
        set_status(win, QString::fromLatin1(ar::kChangedStatus));
        return;
    }
    if (!waited->failed) {
        if (!waited->from_cache && waited->drawings)
            win._auto_rooms->drawings.store(pdf, page, waited->drawings);
        for (const QString& line : waited->scan.log)
            log_step(win, line);
        win._auto_rooms->last_stats = waited->scan.stats;
    }
    const std::vector<RoomMatch>& matches = waited->scan.matches;
    log_step(win, QStringLiteral("filled_matches=%1").arg(matches.size()));
    if (matches.empty()) {
        QString text = QString::fromLatin1(kNoMatchBox);
        if (const std::optional<VectorScanStats>& s = win._auto_rooms->last_stats)
            text += QStringLiteral(
                        "\n\nVector scan:\n- drawings: %1\n- filled paths: %2\n- usable fill candidates: %3\n"
                        "- label rectangle hits: %4")
                        .arg(s->draw_seen)
                        .arg(s->fill_seen)
                        .arg(s->candidates)
                        .arg(s->rect_hit);
        win.prompts.information(&win, title(), text);
        return;
    }
    double total_units = 0.0;
    // The signed area of a polygon depends on the direction of its points, so the absolute value
    // keeps rooms from cancelling each other out in the sum.
    for (const RoomMatch& m : matches)
        total_units += std::abs(polygon_area(m.polygon));
    // The areas are in square scene units, so the scale divides twice: 30000 units at 50 per metre
    // are 30000 / 2500 = 12 m².
    const QString question =
        QStringLiteral("Found %1 named room candidate(s), about %2 total.\n\n%3\n\n"
                       "Create Area measurements with these room names?")
            .arg(matches.size())
            .arg(format_area(total_units / (pxpm * pxpm), win.standard_section().unit_system),
                 ar::names_line(matches, 8));
    // No is the default button, so pressing Enter without reading creates nothing.
    const QMessageBox::StandardButton answer =
        win.prompts.question(&win, title(), question, QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes) {
        set_status(win, QString::fromLatin1(ar::kCancelledStatus));
        return;
    }
    const ar::CreatedRooms created = ar::create_auto_room_measurements(win, matches);
    log_step(win, QStringLiteral("created=%1").arg(created.created));
    // A creation that failed part way still reports how many rooms were made before it stopped.
    set_status(win,
               created.failed ? ar::stopped_status(created.created) : ar::created_status(created.created));
}

void connect_controls(KelvoranQt& win)
{
    if (win.btn_auto_menu == nullptr || win.btn_auto_menu->menu() == nullptr)
        return;
    // Entries are found by their text, so the menu must be built before this call and its wording
    // must equal kMenuText. When the entry is absent, nothing is bound.
    for (QAction* entry : win.btn_auto_menu->menu()->actions())
        if (entry->text() == QLatin1String(kMenuText))
            bind(win, entry, "action_room_from_name_sample", [&win] { action_room_from_name_sample(win); });
}

} // namespace kelvoran::ui::room_name_sample_controller
