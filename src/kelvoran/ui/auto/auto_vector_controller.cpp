/*
 * Takes off lines and symbols like those in a marked sample for the active item, and opens the
 * area chooser for Area and Volume items. A run has two passes: action_auto_vector first arms the
 * sample selection, the mouse handlers pass the dragged rectangle to
 * handle_auto_vector_legend_rect, and that queues action_auto_vector again, whose second pass
 * opens the chooser for the item's type. The chosen styles are then searched for on the whole page
 * by a worker, and the finds are stored through the finish controller. The pending and opening
 * fields of the window and its _auto_vector state carry the run from one pass to the next.
 */
#include "kelvoran/ui/auto/auto_vector_controller.h"

#include "kelvoran/ui/auto/auto_area_controller.h"

#include "kelvoran/pdf/sharp_render.h"
#include "kelvoran/project/pdf_geometry.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/auto/auto_rooms_state.h"
#include "kelvoran/ui/auto/auto_vector_state.h"
#include "kelvoran/ui/auto/auto_worker.h"
#include "kelvoran/ui/items/item_flow_seams.h"
#include "kelvoran/ui/measuring/finish_controller.h"
#include "kelvoran/ui/measuring/measurement_graphics.h"
#include "kelvoran/ui/measuring/plan_previews.h"
#include "kelvoran/ui/pdf/pdf_view.h"
#include "kelvoran/ui/pdf/scale_controller.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/tool_controller.h"
#include "kelvoran/ui/window/tool_handlers.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <set>

namespace kelvoran::ui::auto_vector_controller {

namespace {

QString title()
{
    return QString::fromLatin1(kTitle);
}

using Drawings = std::shared_ptr<const std::vector<PdfDrawing>>;

double scene_zoom(const KelvoranQt& win)
{
    // A zoom that is zero, negative or not finite counts as 1.0, so sizes worked out from it stay
    // usable.
    const double z = win._render_zoom;
    return (std::isfinite(z) && z > 0.0) ? z : 1.0;
}

double current_pxpm(const KelvoranQt& win)
{
    // 0.0 means that there is no usable scale; action_auto_vector tests for it and does not start.
    const double pxpm = scale_for(win.pdf_section()._pdf_state, win.pdf_section().current_pdf);
    return (std::isfinite(pxpm) && pxpm > 0.0) ? pxpm : 0.0;
}

// A sample for lines or symbols taken.
constexpr const char* kSampleSavedStatus = "Auto Vector sample saved. Run Auto Vector now.";

// Points into the item list, so it may dangle once items are added, removed or sorted. Copy the
// type or the index before any step that opens a dialog or waits for a worker.
const Item* active_item(const KelvoranQt& win)
{
    if (!win.active_item_index || *win.active_item_index < 0 ||
        *win.active_item_index >= static_cast<int>(win.takeoff_section().items.size()))
        return nullptr;
    return &win.takeoff_section().items[static_cast<std::size_t>(*win.active_item_index)];
}

void remove_sample(KelvoranQt& win)
{
    // Rectangle and profile go together: sample_profile looks for a kept profile before it looks
    // at the rectangle, so a profile left behind would be taken for that of the next sample.
    for (const LegendKey& key : legend_keys(win)) {
        win._auto_vector->legend_rects.erase(key);
        win._auto_vector->sample_profiles.erase(key);
    }
}

void back_to_select(KelvoranQt& win)
{
    win.mode = ToolMode::Select;
    plan_previews::clear_auto_rect(win);
    tool_controller::update_cursor(win);
}

// ---- Reading the page -------------------------------------------------------------------------------

struct ReadOutcome
{
    Drawings drawings;
    // Keeps read_page_context from storing drawings it has just taken from the cache.
    bool from_cache = false;
    std::shared_ptr<const PdfPageText> text;
    // Kept apart from cancelled because the two end differently: a failure gives a context without
    // drawings, a cancelled reading gives no context.
    bool failed = false;
    bool cancelled = false;
};

} // namespace

// Gives none without a PDF, after Cancel, or if the window or page moved on during the wait; a
// context without drawings if document, mapping or reading failed; a filled context otherwise.
// Callers therefore have to test both the optional and its drawings. read_cancelled is reset at
// the start and speaks of the latest reading only.
std::optional<PageContext> read_page_context(KelvoranQt& win, bool with_text)
{
    win._auto_vector->read_cancelled = false;
    if (!win.pdf_section().current_pdf)
        return std::nullopt;
    const QString pdf = *win.pdf_section().current_pdf;
    const int page = win.pdf_section().current_page;
    const PdfDocument* doc = win.pdf_section()._pdf_state.document(pdf);
    const std::optional<PageMapping> mapping =
        page_mapping_for(win.pdf_section()._pdf_state, pdf, page, win._render_zoom);
    PageContext ctx;
    if (doc == nullptr || !mapping)
        return ctx;
    ctx.mapping = *mapping;
    ctx.page_rect = mapping->page;
    ctx.pxpm = current_pxpm(win);
    ctx.zoom = scene_zoom(win);
    Drawings cached = win._auto_rooms->drawings.find(pdf, page);
    // The quick way without a worker. It leaves ctx.excluded at its default, so a caller that
    // needs the excluded rectangles has to ask for the text.
    if (cached && !with_text) {
        ctx.drawings = cached;
        return ctx;
    }
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    const QByteArray bytes = doc->bytes();
    std::function<void()> hook = win._auto_rooms->worker_hook;
    const auto_worker::ProgressBox look{title(), QString::fromLatin1(kProgressText),
                                        QStringLiteral("auto_vector_progress"),
                                        win._auto_rooms->progress_delay_ms};
    const std::uint64_t generation = win._change_notices.project_generation;
    QPointer<KelvoranQt> alive(&win);
    // The lambda takes its captures by value: bytes, cached list, flag and hook stay valid on the
    // worker whatever becomes of the window or its cache.
    std::optional<ReadOutcome> read =
        auto_worker::run_with_progress(win, look, cancel, [bytes, page, cached, with_text, cancel, hook] {
            ReadOutcome out;
            if (hook)
                hook();
            if (cancel->load()) {
                out.cancelled = true;
                return out;
            }
            try {
                const PdfDocument own = PdfDocument::open(PdfContext::create(), bytes);
                if (with_text)
                    out.text = own.page_text(page);
                if (cancel->load()) {
                    out.cancelled = true;
                    return out;
                }
                // Reached with a cached list when just the text was wanted; the drawings are then
                // not extracted a second time.
                if (cached) {
                    out.drawings = cached;
                    out.from_cache = true;
                } else {
                    PageDrawings drawn = own.drawings(page, unlimited_extraction(cancel.get()));
                    if (drawn.cancelled) {
                        out.cancelled = true;
                        return out;
                    }
                    out.drawings = std::make_shared<const std::vector<PdfDrawing>>(std::move(drawn.drawings));
                }
            } catch (...) {
                // Nothing thrown while reading leaves the worker's job; the window learns of it
                // through this flag.
                out.failed = true;
            }
            return out;
        });
    // The window pointer is asked before anything else, since the following lines write to the
    // window.
    if (!alive || !read)
        return std::nullopt;
    if (read->cancelled) {
        win._auto_vector->read_cancelled = true;
        set_status(win, QString::fromLatin1(kCancelledStatus));
        return std::nullopt;
    }
    // The drawings belong to the page the reading began on; pairing them with another page's
    // sample and mapping would give wrong places.
    if (win._change_notices.project_generation != generation || win.pdf_section().current_pdf != pdf ||
        win.pdf_section().current_page != page)
        return std::nullopt;
    // ctx already holds mapping and scale but no drawings, which callers treat as nothing found.
    if (read->failed)
        return ctx;
    if (!read->from_cache && read->drawings)
        win._auto_rooms->drawings.store(pdf, page, read->drawings);
    ctx.drawings = read->drawings;
    ctx.excluded = count_excluded_rects(ctx.page_rect, read->text.get());
    return ctx;
}

// Without a usable rectangle the whole page is the sample. second_pass avoids that case by asking
// for a new sample first.
std::vector<PdfDrawing> sample_drawings(const KelvoranQt& win, const PageContext& ctx)
{
    if (!ctx.drawings)
        return {};
    const std::optional<PdfRect> rect = legend_pdf_rect(win, ctx.page_rect);
    if (!rect)
        return *ctx.drawings;
    return drawings_clipped_to_rect(*ctx.drawings, *rect);
}

// ---- Choosers -----------------------------------------------------------------------------------------

std::optional<std::vector<int>> run_chooser(KelvoranQt& win, QDialog& dialog, QTableWidget& table)
{
    // A function set here answers in place of the modal dialog and gets the same dialog and table,
    // so the rows can be chosen without a user.
    if (win._auto_vector->choose)
        return win._auto_vector->choose(dialog, table);
    // None stands for Cancel, which is not the same as an empty list: that is OK without a
    // selected or current row.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // The set puts the rows in ascending order and names each once, whatever order they were
    // clicked in.
    std::set<int> rows;
    for (const QModelIndex& index : table.selectionModel()->selectedRows())
        rows.insert(index.row());
    if (rows.empty() && table.currentRow() >= 0)
        rows.insert(table.currentRow());
    return std::vector<int>(rows.begin(), rows.end());
}

// Layout, label, table and buttons are children of the dialog and go with it, so the returned
// table may be used only while the dialog exists.
QTableWidget* make_chooser(QDialog& dialog, const char* dialog_title, QSize size, const char* text,
                           const QStringList& headers)
{
    dialog.setWindowTitle(QString::fromLatin1(dialog_title));
    dialog.resize(size);
    auto* layout = new QVBoxLayout(&dialog);
    auto* label = new QLabel(QString::fromLatin1(text), &dialog);
    label->setWordWrap(true);
    layout->addWidget(label);
    // Starts without rows: callers have to set the row count before they place cells.
    auto* table = new QTableWidget(0, static_cast<int>(headers.size()), &dialog);
    table->setObjectName(QStringLiteral("auto_vector_candidates"));
    table->setHorizontalHeaderLabels(headers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->setVisible(false);
    layout->addWidget(table);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    return table;
}

namespace {

// A chooser's first cell: the picture, no text, and the candidate as its data.
QTableWidgetItem* icon_item(const QPixmap& pixmap, const QVariant& candidate)
{
    auto* item = new QTableWidgetItem(QIcon(pixmap), QString());
    // The candidate travels in the cell, and the dialogs read it back from there after the choice.
    item->setData(Qt::UserRole, candidate);
    return item;
}

QTableWidgetItem* text_item(const QString& text)
{
    return new QTableWidgetItem(text);
}

QString labels_text(const std::set<QString>& labels)
{
    // At most three labels, blank ones passed over, in the set's sorted order: A, B, C and D give
    // "A, B, C".
    QStringList names;
    for (const QString& l : labels)
        if (!l.trimmed().isEmpty() && names.size() < 3)
            names << l;
    return names.join(QStringLiteral(", "));
}

QString rgb_words(const std::optional<Rgb>& c)
{
    if (!c)
        return QStringLiteral("-");
    return QStringLiteral("(%1, %2, %3)").arg(c->r).arg(c->g).arg(c->b);
}

void finish_table(QTableWidget& table)
{
    table.resizeColumnsToContents();
    table.horizontalHeader()->setStretchLastSection(true);
    // With the first row selected beforehand, OK without a click takes the first candidate.
    if (table.rowCount() > 0)
        table.selectRow(0);
}

// ---- Sample capture on the plan ---------------------------------------------------------------------

bool legend_press(KelvoranQt& win, QMouseEvent* event, const QPointF& point)
{
    // False leaves the press unhandled; only the left button starts a sample.
    if (event->button() != Qt::LeftButton || win.scene == nullptr)
        return false;
    plan_previews::clear_auto_rect(win);
    win._auto_rect_start = point;
    auto* band = new QGraphicsRectItem(QRectF(point, point));
    QPen pen;
    // A cosmetic pen keeps its width on screen at any zoom of the plan.
    pen.setCosmetic(true);
    // Solid red shows that the take-off will go on with this sample; dashed yellow, that the
    // sample is just being saved.
    if (win._pending_auto_vector_after_sample) {
        pen.setColor(QColor(QStringLiteral("#ff2d2d")));
        pen.setWidthF(2.0);
    } else {
        pen.setColor(Qt::yellow);
        pen.setWidthF(1.5);
        pen.setStyle(Qt::DashLine);
    }
    band->setPen(pen);
    band->setZValue(15.0);
    win.scene->addItem(band);
    win._auto_rect_item = band;
    return true;
}

bool legend_move(KelvoranQt& win, QMouseEvent*, const QPointF& point)
{
    // Without a press before it, a move has no rectangle to stretch.
    if (!win._auto_rect_start || win._auto_rect_item == nullptr)
        return false;
    // Normalized because the drag may go up or to the left: from (50, 40) to (10, 20) gives a
    // rectangle at (10, 20), 40 wide and 20 high.
    win._auto_rect_item->setRect(QRectF(*win._auto_rect_start, point).normalized());
    if (win._pending_auto_vector_after_sample)
        win._auto_rect_item->setBrush(QColor(255, 45, 45, 42));
    return true;
}

bool legend_release(KelvoranQt& win, QMouseEvent* event, const QPointF& point)
{
    if (event->button() != Qt::LeftButton || !win._auto_rect_start)
        return false;
    // Worked out before clear_auto_rect ends the drag whose start point it needs.
    const QRectF rect = QRectF(*win._auto_rect_start, point).normalized();
    plan_previews::clear_auto_rect(win);
    // The mode is left before the rectangle is handled: that step may wait for a worker while the
    // window takes events, and a further drag must not start another sample meanwhile.
    win.mode = ToolMode::Select;
    tool_controller::update_cursor(win);
    handle_auto_vector_legend_rect(win, rect);
    return true;
}

// ---- The second pass ------------------------------------------------------------------------------

void second_pass(KelvoranQt& win)
{
    // Expects an open PDF, which action_auto_vector has checked; current_pdf is dereferenced below
    // without another test.
    const Item* item = active_item(win);
    if (item == nullptr)
        return;
    // A copy, because the item pointer may not outlast the dialogs and waits that follow.
    const QString typ = item->typ;
    const std::optional<PdfRect> page_rect = page_box_for(
        win.pdf_section()._pdf_state, *win.pdf_section().current_pdf, win.pdf_section().current_page);
    // A sample that lies wholly off the page counts as missing, and the run goes back to marking
    // one.
    if (!page_rect || !legend_pdf_rect(win, page_rect)) {
        start_auto_vector_sample_selection(win);
        return;
    }
    // The line and count dialogs return false only if there was nothing to offer. A cancelled
    // chooser counts as handled, so it does not bring up the status about missing candidates.
    bool handled = false;
    if (typ == QLatin1String("Area") || typ == QLatin1String("Volume")) {
        handled = auto_area_controller::show_auto_area_vector_dialog(win);
    } else if (typ == QLatin1String("Linear")) {
        handled = show_auto_linear_vector_dialog(win);
    } else if (typ == QLatin1String("Count")) {
        handled = show_auto_count_vector_dialog(win);
    } else {
        win.prompts.information(
            &win, title(), QStringLiteral("Auto Vector supports Area, Volume, Linear, and Count items."));
        return;
    }
    if (handled)
        return;
    back_to_select(win);
    // A cancelled reading has said so already.
    if (!win._auto_vector->read_cancelled)
        set_status(win, QString::fromLatin1(kNoCandidatesStatus));
}

} // namespace

// ---- Frame ------------------------------------------------------------------------------------------

std::vector<LegendKey> legend_keys(const KelvoranQt& win, const std::optional<QString>& pdf,
                                   std::optional<int> page)
{
    // The order of the keys matters: legend_pdf_rect takes the first that has a rectangle and
    // sample_profile looks under the front one, while a new sample is written under all of them.
    const std::optional<QString> key = pdf ? pdf : win.pdf_section().current_pdf;
    return auto_vector_legend_keys(key.value_or(QString()),
                                   page ? page : std::optional<int>(win.pdf_section().current_page));
}

// The marked sample, cut to the page if one is given: on a page 600 wide, a sample from x 550 to
// 650 becomes 550 to 600. If nothing is left after the cut, the answer is none and further keys
// are not tried. Without page_rect the rectangle comes back as it was stored.
std::optional<PdfRect> legend_pdf_rect(const KelvoranQt& win, const std::optional<PdfRect>& page_rect)
{
    if (!win.pdf_section().current_pdf)
        return std::nullopt;
    for (const LegendKey& key : legend_keys(win)) {
        const auto it = win._auto_vector->legend_rects.find(key);
        if (it == win._auto_vector->legend_rects.end())
            continue;
        PdfRect r = it->second;
        if (page_rect) {
            r = PdfRect{std::max(r.x0, page_rect->x0), std::max(r.y0, page_rect->y0),
                        std::min(r.x1, page_rect->x1), std::min(r.y1, page_rect->y1)};
            if (r.is_empty())
                return std::nullopt;
        }
        return r;
    }
    return std::nullopt;
}

// Returns the kept colour profile of the sample or draws the sample on a worker to make one. None
// can mean no sample, another profile under way, a failed render or Cancel; only Cancel sets
// read_cancelled, and the caller has to look there to tell it apart.
std::optional<SampleProfile> sample_profile(KelvoranQt& win)
{
    if (!win.pdf_section().current_pdf)
        return std::nullopt;
    const std::vector<LegendKey> keys = legend_keys(win);
    if (keys.empty())
        return std::nullopt;
    if (const auto it = win._auto_vector->sample_profiles.find(keys.front());
        it != win._auto_vector->sample_profiles.end())
        return it->second;
    const std::optional<PdfRect> rect = legend_pdf_rect(win);
    if (!rect)
        return std::nullopt;
    const PdfDocument* doc = win.pdf_section()._pdf_state.document(*win.pdf_section().current_pdf);
    // One profile at a time: a sample marked again while one is drawn waits for a later ask.
    if (doc == nullptr || win._auto_vector->profile_running)
        return std::nullopt;
    const QByteArray bytes = doc->bytes();
    const int page = win.pdf_section().current_page;
    // The zoom is fitted to the sample's own rectangle, since no more than that part of the page
    // is rendered.
    const double zoom = profile_render_zoom(scene_zoom(win), *rect);
    const int rotation = pdf_view::rotation_for_pdf(win, win.pdf_section().current_pdf);
    const PdfRect sample = *rect;
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    std::function<void()> hook = win._auto_vector->profile_hook;
    const auto_worker::ProgressBox look{title(), QString::fromLatin1(kProfileProgressText),
                                        QStringLiteral("auto_vector_profile_progress"),
                                        win._auto_rooms->progress_delay_ms};
    QPointer<KelvoranQt> alive(&win);
    // Stays on during the whole wait; handle_auto_vector_legend_rect reads it too and refuses a
    // new rectangle while it is set.
    win._auto_vector->profile_running = true;
    // Drawn on a worker (the sample may cover a dense part of a large sheet), as the page raster of
    // the area routes is (without anti-aliasing), so that the sample's colours are its drawings'
    // own and not their blends with the paper, which the blends of every other thin line on the
    // page resemble.
    const std::optional<std::optional<SampleProfile>> drawn = auto_worker::run_with_progress(
        win, look, cancel, [bytes, page, zoom, rotation, sample, cancel, hook] {
            if (hook)
                hook();
            std::optional<SampleProfile> profile;
            // The profile is still empty here, so a cancelled job returns without rendering.
            if (cancel->load())
                return profile;
            try {
                const PdfRaster raster = render_without_antialiasing(bytes, page, zoom, rotation, sample);
                if (!cancel->load())
                    profile = sample_profile_from_pixels(raster.image);
            } catch (...) {
                // No profile: the caller says the sample showed no clear colours.
            }
            return profile;
        });
    if (!alive)
        return std::nullopt;
    // Has to come before the returns below, or no further sample could be read.
    win._auto_vector->profile_running = false;
    // The flag itself is asked, not the result: the worker may have finished the profile just
    // before Cancel, and such a profile is dropped as well.
    if (cancel->load()) {
        win._auto_vector->read_cancelled = true;
        set_status(win, QString::fromLatin1(kCancelledStatus));
        return std::nullopt;
    }
    // The outer optional is empty if the wait gave no result, the inner one if the worker made no
    // profile.
    if (!drawn || !*drawn)
        return std::nullopt;
    // Kept only for the sample it was drawn from: one marked anew meanwhile has a profile of its own.
    for (const LegendKey& key : keys) {
        const auto marked = win._auto_vector->legend_rects.find(key);
        if (marked != win._auto_vector->legend_rects.end() && marked->second == sample)
            win._auto_vector->sample_profiles[key] = **drawn;
    }
    // Returned even if the sample was marked anew and the profile was not kept.
    return *drawn;
}

// Begins the first pass. Flags, mode and the removal of the old sample are all in place before the
// message box opens, so the first drag after it is closed is already taken as the new sample.
void start_auto_vector_sample_selection(KelvoranQt& win)
{
    // Tells the release of the rectangle to go on with the take-off instead of just saving the
    // sample.
    win._pending_auto_vector_after_sample = true;
    win._auto_vector_opening_after_sample = false;
    win._auto_vector->legend_sample_for_next_run.reset();
    remove_sample(win);
    win.mode = ToolMode::AutoLegendSelect;
    plan_previews::clear_auto_rect(win);
    tool_controller::update_cursor(win);
    win.prompts.information(
        &win, title(),
        QStringLiteral("Mark an area that contains the hatch, fill, line, or symbol you want to "
                       "measure. Then choose the correct candidate from the list."));
    set_status(
        win,
        QStringLiteral(
            "Auto Vector: drag a red rectangle around an example area containing the target hatch/symbol."));
}

// Entered twice in a usual run: from the menu, where it asks for a sample, and from the timer set
// after the sample was read, where it opens the chooser. The checks for PDF, item and scale run
// both times, because things may have changed in between.
void action_auto_vector(KelvoranQt& win)
{
    if (!win.pdf_section().current_pdf || win.pdf_section().current_pdf->isEmpty()) {
        set_status(win, QStringLiteral("Auto Vector: open a PDF first."));
        return;
    }
    if (active_item(win) == nullptr) {
        win.prompts.information(&win, title(),
                                QStringLiteral("Select an Area, Volume, Linear, or Count item first."));
        return;
    }
    // Lengths and sizes are judged in metres: without a scale every limit would compare raw units.
    if (current_pxpm(win) <= 0.0) {
        win._auto_vector_opening_after_sample = false;
        scale_controller::show_set_scale_button(win);
        set_status(win, QString::fromLatin1(kNoScaleStatus));
        return;
    }
    // Read and cleared together, so the mark serves a single call and the next click in the menu
    // starts with a new sample.
    const bool second = win._auto_vector_opening_after_sample;
    win._auto_vector_opening_after_sample = false;
    if (!second) {
        const std::vector<LegendKey> keys = legend_keys(win);
        // Copied and reset whether or not it fits, so a sample saved on another page does not turn
        // up in some later run. It counts only if its key is the front key of the current PDF and
        // page.
        const std::optional<LegendKey> legend = win._auto_vector->legend_sample_for_next_run;
        win._auto_vector->legend_sample_for_next_run.reset();
        // A sample taken through "Use legend/sample area" serves this one run.
        if (legend && !keys.empty() && *legend == keys.front() && legend_pdf_rect(win)) {
            second_pass(win);
            return;
        }
        start_auto_vector_sample_selection(win);
        return;
    }
    second_pass(win);
}

// Arms the same rectangle tool as the take-off, but leaves the pending flag off, so the release
// just saves the sample for the next run. A sample saved earlier stays until the new rectangle
// replaces it.
void action_auto_vector_legend_sample(KelvoranQt& win)
{
    if (!win.pdf_section().current_pdf) {
        set_status(win, QStringLiteral("Auto Vector legend: open a PDF first."));
        return;
    }
    win._pending_auto_vector_after_sample = false;
    win.mode = ToolMode::AutoLegendSelect;
    plan_previews::clear_auto_rect(win);
    tool_controller::update_cursor(win);
    set_status(win,
               QStringLiteral(
                   "Auto Vector legend: drag a rectangle around the legend/sample symbols or hatch area."));
}

// Also calls off a take-off that is waiting for its sample. Samples of other pages stay.
void action_clear_auto_vector_legend_sample(KelvoranQt& win)
{
    if (!win.pdf_section().current_pdf)
        return;
    win._pending_auto_vector_after_sample = false;
    win._auto_vector_opening_after_sample = false;
    win._auto_vector->legend_sample_for_next_run.reset();
    remove_sample(win);
    set_status(win, QStringLiteral("Auto Vector legend: sample area cleared for this PDF page."));
}

// Stores the rectangle under the keys of the current page, reads its colours and then either
// queues the second pass or keeps the sample for the next run. The two refusals for size and
// mapping come before anything is stored, so an earlier sample survives a slip of the mouse.
void handle_auto_vector_legend_rect(KelvoranQt& win, const QRectF& scene_rect)
{
    if (!win.pdf_section().current_pdf)
        return;
    if (win._auto_vector->profile_running) {
        set_status(win, QStringLiteral("Auto Vector legend: the last sample is still being read."));
        return;
    }
    // A plain click gives a rectangle of size zero and ends here. The tests are negated so that
    // NaN fails them too.
    if (!(scene_rect.width() >= 4.0) || !(scene_rect.height() >= 4.0)) {
        set_status(win, QStringLiteral("Auto Vector legend: selected area was too small."));
        return;
    }
    const std::optional<PdfRect> rect = pdf_view::scene_rect_to_pdf_rect(win, scene_rect);
    if (!rect || !(rect->width() > 0.0) || !(rect->height() > 0.0) || !std::isfinite(rect->width()) ||
        !std::isfinite(rect->height())) {
        set_status(win, QStringLiteral("Auto Vector legend: could not map selected area to PDF."));
        return;
    }
    const std::vector<LegendKey> keys = legend_keys(win);
    // What Cancel puts back.
    const AutoVectorState before = *win._auto_vector;
    // Has to come before sample_profile, which takes the rectangle from this map and would hand
    // back the old profile if it were still there.
    for (const LegendKey& key : keys) {
        win._auto_vector->legend_rects[key] = *rect;
        win._auto_vector->sample_profiles.erase(key);
    }
    // Reset so that the test after the wait speaks of this sample and not of an earlier reading.
    win._auto_vector->read_cancelled = false;
    QPointer<KelvoranQt> alive(&win);
    const std::optional<SampleProfile> profile = sample_profile(win);
    if (!alive)
        return;
    if (win._auto_vector->read_cancelled) {
        // The sample stays as it was, and a take-off waiting for the new one does not start.
        win._auto_vector->legend_rects = before.legend_rects;
        // Just the two maps go back to the copy; the other fields of the state keep what the wait
        // left in them.
        win._auto_vector->sample_profiles = before.sample_profiles;
        win._pending_auto_vector_after_sample = false;
        return;
    }
    // Lines and symbols are found by their drawing, not by area colours: a sample for them without
    // any is no failure.
    const Item* item = active_item(win);
    // The active item is looked up after the wait, because the user may have chosen another one
    // meanwhile.
    const bool drawn_kind =
        item != nullptr && (item->typ == QLatin1String("Linear") || item->typ == QLatin1String("Count"));
    // At most the first three colours of the profile are named in the status.
    if (profile && !profile->colors.empty()) {
        QStringList colours;
        for (std::size_t i = 0; i < profile->colors.size() && i < 3; ++i) {
            const Rgb& c = profile->colors[i].first;
            colours << QStringLiteral("(%1, %2, %3)").arg(c.r).arg(c.g).arg(c.b);
        }
        set_status(win,
                   QStringLiteral("Auto Vector sample saved. Main sample colors: %1. Run Auto Vector now.")
                       .arg(colours.join(QStringLiteral(", "))));
    } else if (drawn_kind) {
        set_status(win, QString::fromLatin1(kSampleSavedStatus));
    } else {
        set_status(win, QStringLiteral(
                            "Auto Vector sample saved, but no clear area colors were found. Try selecting "
                            "more of the target area."));
    }
    // The pending flag is exchanged for the opening flag, which sends the next action_auto_vector
    // straight to the second pass.
    if (win._pending_auto_vector_after_sample) {
        win._pending_auto_vector_after_sample = false;
        win._auto_vector_opening_after_sample = true;
        // The take-off opens once the mouse release has been handled completely.
        QPointer<KelvoranQt> alive(&win);
        // A delay of zero still waits for the event loop. With the window as context object the
        // call is dropped if the window is destroyed first.
        QTimer::singleShot(0, &win, [alive] {
            if (alive)
                action_auto_vector(*alive);
        });
    } else if (!keys.empty()) {
        // Taken from the menu, the sample is remembered by its front key and lets the next run
        // skip the marking.
        win._auto_vector->legend_sample_for_next_run = keys.front();
    }
}

// ---- Lines ------------------------------------------------------------------------------------------

QString linear_created_status(int total, int all)
{
    // The running status between batches, such as 120/300 after the first batch of 300 lines; a
    // closing status replaces it when the run ends.
    return QStringLiteral("Auto Vector: created %1/%2 line(s).").arg(total).arg(all);
}

// An empty list covers every reason for having nothing to offer, Cancel included; read_cancelled
// tells that one apart.
std::vector<LineStyleRow> linear_style_rows(KelvoranQt& win)
{
    const std::optional<PageContext> ctx = read_page_context(win, false);
    if (!ctx || !ctx->drawings)
        return {};
    const std::vector<PdfDrawing> sample = sample_drawings(win, *ctx);
    if (sample.empty())
        return {};
    return line_style_rows(sample, ctx->page_rect, ctx->zoom, ctx->pxpm);
}

double line_preview_pen_width(double width)
{
    // Widths are enlarged 2.5 times and held between 1 and 8, so hairlines stay visible and thick
    // lines fit the swatch: 0.2 gives 1, 2 gives 5, 4 gives 8. A width that is zero, negative or
    // not finite is drawn as 1 would be, at 2.5.
    const double w = (std::isfinite(width) && width > 0.0) ? width : 1.0;
    return std::max(1.0, std::min(8.0, w * 2.5));
}

QTableWidgetItem* line_preview_item(const Rgb& color, double width)
{
    QPixmap pixmap(96, 18);
    pixmap.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is made into an icon.
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(QColor(color.r, color.g, color.b));
        pen.setWidthF(line_preview_pen_width(width));
        painter.setPen(pen);
        painter.drawLine(QPointF(6, 9), QPointF(90, 9));
    }
    return icon_item(pixmap, QVariantList{color.r, color.g, color.b, width});
}

// Shows the line styles of the sample, reads the chosen ones back from the table and has them laid
// over the whole page. False means that there was no style to offer; Cancel, an empty choice and a
// search without finds return true.
bool show_auto_linear_vector_dialog(KelvoranQt& win)
{
    const std::vector<LineStyleRow> rows = linear_style_rows(win);
    if (rows.empty())
        return false;
    QDialog dialog(&win);
    QTableWidget* table = make_chooser(
        dialog, kLinesTitle, QSize(700, 540),
        "Select one or more vector line styles to create Linear measurements for the active item.",
        {QStringLiteral("Line"), QStringLiteral("Layer / name"), QStringLiteral("RGB"),
         QStringLiteral("PDF width"), QStringLiteral("Dashes"), QStringLiteral("Objects"),
         QStringLiteral("Approx. length")});
    table->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const LineStyleRow& row = rows[static_cast<std::size_t>(r)];
        const Rgb& c = row.style.color;
        QTableWidgetItem* swatch = line_preview_item(c, row.style.width);
        // Replaces the four values set by line_preview_item with six: styles of the same colour
        // and width can still differ in dashes or label, and the search needs those as well.
        swatch->setData(Qt::UserRole,
                        QVariantList{c.r, c.g, c.b, row.style.width, row.style.dashes, row.style.label});
        table->setItem(r, 0, swatch);
        table->setItem(r, 1, text_item(labels_text(row.labels)));
        table->setItem(r, 2, text_item(QStringLiteral("%1, %2, %3").arg(c.r).arg(c.g).arg(c.b)));
        table->setItem(r, 3, text_item(QString::number(row.style.width, 'f', 3)));
        table->setItem(r, 4, text_item(row.style.dashes));
        table->setItem(r, 5, text_item(QString::number(row.draws)));
        table->setItem(r, 6, text_item(QString::number(row.length_m, 'f', 1) + QStringLiteral(" m")));
    }
    finish_table(*table);
    const std::optional<std::vector<int>> chosen = run_chooser(win, dialog, *table);
    if (!chosen)
        return true;
    std::vector<LineStyle> styles;
    for (int r : *chosen) {
        const QTableWidgetItem* swatch = table->item(r, 0);
        if (swatch == nullptr)
            continue;
        // The order r, g, b, width, dashes, label has to match the list stored above. A cell with
        // the first four alone is accepted, with dashes and label left empty.
        const QVariantList v = swatch->data(Qt::UserRole).toList();
        if (v.size() < 4)
            continue;
        styles.push_back(LineStyle{Rgb{v[0].toInt(), v[1].toInt(), v[2].toInt()}, v[3].toDouble(),
                                   v.size() > 4 ? v[4].toString() : QString(),
                                   v.size() > 5 ? v[5].toString() : QString()});
    }
    if (styles.empty())
        return true;
    const CreatedLines made = create_auto_linear_from_stroke_styles(win, styles);
    // After Cancel the reading has already set its status, which the message below would
    // overwrite.
    if (made.created > 0 || win._auto_vector->read_cancelled)
        return true;
    set_status(win, QStringLiteral("Auto Vector: no usable lines found for selected style(s)."));
    return true;
}

// ---- Batches ------------------------------------------------------------------------------------

DeferredDraws::DeferredDraws(KelvoranQt& win)
    : win_(win)
    , saved_(item_flow_seams(win)._redraw_single_measurement)
{
    // From here on a request to redraw one measurement just notes its id, and a whole batch can be
    // drawn at once later. Ids are kept because an index may shift before that. The lambda holds
    // this object's address, so the original function has to be back before the object ends.
    item_flow_seams(win_)._redraw_single_measurement = [this](KelvoranQt& w, int index) {
        if (index >= 0 && static_cast<std::size_t>(index) < w.takeoff_section().measurements.size())
            ids_.insert(w.takeoff_section().measurements[static_cast<std::size_t>(index)].id);
    };
}

// Puts the function back but draws nothing; ids that were noted without a later draw() are
// dropped.
DeferredDraws::~DeferredDraws()
{
    restore();
}

// The real function is put back first, so redraws asked for from here on are carried out and no
// longer noted.
void DeferredDraws::draw()
{
    restore();
    if (!ids_.empty())
        measurement_graphics::redraw_measurements(win_, ids_);
    ids_.clear();
}

// Runs at most once, although both draw() and the destructor call it: a second write could undo a
// function someone else has set since.
void DeferredDraws::restore()
{
    if (restored_)
        return;
    item_flow_seams(win_)._redraw_single_measurement = saved_;
    restored_ = true;
}

// Offers the outlines to the polygon finisher in batches, with one undo step for each and a
// question between them. With batches of 120, 300 outlines go as 1-120, 121-240 and 241-300. In
// the result, handed counts outlines offered and created those stored; handed is below the total
// if the user stopped. An exception puts the window back and is passed on.
PolygonBatches commit_polygon_batches(KelvoranQt& win, const std::vector<PointList>& outlines,
                                      const QString& question_title,
                                      const std::function<QString(int first, int last)>& undo_label,
                                      const std::function<QString(int created)>& batch_status)
{
    PolygonBatches out;
    const int all = static_cast<int>(outlines.size());
    while (out.handed < all) {
        const int next = out.handed;
        const int last = std::min(all, next + kLineBatchSize);
        // The label range counts from 1 and includes its end, while next counts from 0: next = 120
        // gives 121.
        state_controller::push_undo(win, undo_label(next + 1, last));
        const std::optional<ToolMode> mode_before = win.mode;
        const bool refresh_before = win._suppress_polygon_finish_refresh;
        const bool labels_before = win._suppress_measurement_labels;
        win._suppress_polygon_undo = true;
        win._suppress_polygon_finish_refresh = true;
        // Labels of a large batch would crowd the page and cost most of its time.
        if (last - next > kLabelledBatchLimit)
            win._suppress_measurement_labels = true;
        int made = 0;
        DeferredDraws draws(win);
        // Used after success and after an exception alike. The drawing comes first, while the
        // labels are still switched off, so that a large batch is drawn without them; only then do
        // the flags go back.
        const auto restore = [&] {
            draws.draw();
            win._suppress_polygon_undo = false;
            win._suppress_polygon_finish_refresh = refresh_before;
            win._suppress_measurement_labels = labels_before;
            win.mode = mode_before;
            win._temp_points.clear();
            tool_controller::clear_temp_graphics(win);
            plan_previews::set_preview_line(win, std::nullopt);
            plan_previews::set_preview_poly(win, std::nullopt);
            tool_controller::update_cursor(win);
        };
        try {
            for (int k = next; k < last; ++k) {
                const std::size_t stored_before = win.takeoff_section().measurements.size();
                // Copied for each outline, since the finisher works on the window's points and the
                // caller's list has to stay whole.
                win._temp_points = outlines[static_cast<std::size_t>(k)];
                win.mode = ToolMode::Polygon;
                finish_controller::_finish_polygon(win);
                // Only what the finisher stored counts: it refuses self-crossing or empty outlines.
                if (win.takeoff_section().measurements.size() > stored_before)
                    ++made;
            }
        } catch (...) {
            restore();
            throw;
        }
        restore();
        // Moves on by the whole batch even if some outlines were refused; otherwise the same ones
        // would be offered again without end.
        out.handed = last;
        // A batch in which nothing was stored skips refresh and save, but the question about the
        // next one still follows.
        if (made > 0) {
            out.created += made;
            win.refresh_summaries();
            win.autosave_project();
            set_status(win, batch_status(out.created));
        }
        if (out.handed >= all)
            break;
        // The last batch may be smaller: 240 of 300 handed leaves 60 to ask about.
        const int k = std::min(kLineBatchSize, all - out.handed);
        const QMessageBox::StandardButton answer =
            win.prompts.question(&win, question_title,
                                 QStringLiteral("Created %1 of %2 measurements.\n\nCreate the next %3?")
                                     .arg(out.created)
                                     .arg(all)
                                     .arg(k),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
        if (answer != QMessageBox::Yes)
            break;
    }
    return out;
}

// Searches the page for the chosen line styles and stores those paths the active item does not
// have yet. The result tells apart lines found new, lines already there and lines stored.
// Everything is zero if the page could not be read or the search gave no result.
CreatedLines create_auto_linear_from_stroke_styles(KelvoranQt& win, const std::vector<LineStyle>& styles)
{
    CreatedLines out;
    const Item* item = active_item(win);
    if (styles.empty() || !win.pdf_section().current_pdf || item == nullptr)
        return out;
    // Taken before the waits and used afterwards to pick out the lines of the item the run was
    // started for.
    const int item_index = *win.active_item_index;
    const std::optional<PageContext> ctx = read_page_context(win, false);
    if (!ctx || !ctx->drawings)
        return out;
    // The whole page is searched, not only the sample, on the worker.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    const auto_worker::ProgressBox look{title(), QString::fromLatin1(kSearchText),
                                        QStringLiteral("auto_vector_progress"),
                                        win._auto_rooms->progress_delay_ms};
    // Shared pointer and context are copied into the search, so the list stays alive even if the
    // cache drops the page meanwhile.
    Drawings drawings = ctx->drawings;
    const PageContext page = *ctx;
    QPointer<KelvoranQt> alive(&win);
    std::optional<std::vector<PointList>> searched =
        auto_worker::run_with_progress(win, look, cancel, [drawings, styles, page] {
            return line_paths_for_styles(*drawings, styles, page.page_rect, page.mapping, page.pxpm);
        });
    if (!alive || !searched)
        return out;
    // A second run, or one after No, must not lay a line again where one of this item already runs.
    std::vector<const PointList*> existing;
    // The pointers lead into the measurement list and hold only until something is added to it;
    // the comparison below is finished before the first batch is stored.
    for (const Measurement& m : win.takeoff_section().measurements)
        if (m.item_idx == item_index && m.typ == QLatin1String("Linear") &&
            m.pdf_path == *win.pdf_section().current_pdf && m.page_index == win.pdf_section().current_page &&
            m.points.size() >= 2)
            existing.push_back(&m.points);
    std::vector<PointList> paths;
    for (PointList& path : *searched) {
        // The same line may run the other way: (0, 0) to (5, 0) matches a stored (5, 0) to (0, 0).
        PointList reversed(path.rbegin(), path.rend());
        bool found = false;
        for (const PointList* e : existing)
            if (points_match(path, *e) || points_match(reversed, *e)) {
                found = true;
                break;
            }
        if (found)
            ++out.existing;
        else
            paths.push_back(std::move(path));
    }
    // Counts what is left after the lines already there were taken out, and so is the total named
    // in undo labels and questions.
    out.found = static_cast<int>(paths.size());
    const int all = out.found;
    out.created =
        commit_polygon_batches(
            win, paths, title(), [all](int first, int last) { return linear_batch_note(first, last, all); },
            [all](int created) { return linear_created_status(created, all); })
            .created;
    // With nothing created no status is set here, which leaves that to the caller.
    if (out.created > 0)
        set_status(win, QStringLiteral("Auto Vector: created %1 linear measurement(s).").arg(out.created));
    return out;
}

// ---- Counts -----------------------------------------------------------------------------------------

QString counts_created_status(const CreatedCounts& counts)
{
    // The count is limited per run. A further run hands the stored points to the search as
    // existing ones and so gets on to the matches left out.
    QString text = QStringLiteral("Auto Vector: created %1 count measurement(s).").arg(counts.created);
    if (counts.left_out > 0)
        text += QStringLiteral(
                    " %1 more matches were left out (%2 per run); run Auto Vector again to count them.")
                    .arg(counts.left_out)
                    .arg(kMaxCountsPerRun);
    return text;
}

// Asks for the text too, because the excluded rectangles that keep text out of the symbols are
// worked out from it.
std::vector<SymbolRow> count_symbol_rows(KelvoranQt& win)
{
    const std::optional<PageContext> ctx = read_page_context(win, true);
    if (!ctx || !ctx->drawings)
        return {};
    const std::vector<PdfDrawing> sample = sample_drawings(win, *ctx);
    if (sample.empty())
        return {};
    return symbol_rows(sample, ctx->page_rect, ctx->excluded, ctx->zoom, ctx->pxpm);
}

namespace {

// The bounds of the drawings of positive size together; none when no drawing has one.
std::optional<PdfRect> drawings_box(const std::vector<PdfDrawing>& drawings)
{
    std::optional<PdfRect> box;
    for (const PdfDrawing& d : drawings) {
        const PdfRect& r = d.bounds;
        // Flat or endless bounds are passed over, so a lone horizontal line gives no box. The
        // negated tests also turn away NaN.
        if (!(r.width() > 0.0) || !(r.height() > 0.0) || !std::isfinite(r.width()) ||
            !std::isfinite(r.height()))
            continue;
        box = box ? PdfRect{std::min(box->x0, r.x0), std::min(box->y0, r.y0), std::max(box->x1, r.x1),
                            std::max(box->y1, r.y1)}
                  : r;
    }
    return box;
}

// The page area an icon shows of a symbol's drawings, grown by a margin and cut to the page, and
// the zoom that fits it into the icon; none without a current document, a box or an area left.
std::optional<RenderPart> symbol_preview_part(KelvoranQt& win, const std::vector<PdfDrawing>& drawings,
                                              int width, int height)
{
    if (drawings.empty() || !win.pdf_section().current_pdf)
        return std::nullopt;
    const std::optional<PdfRect> page = page_box_for(
        win.pdf_section()._pdf_state, *win.pdf_section().current_pdf, win.pdf_section().current_page);
    if (win.pdf_section()._pdf_state.document(*win.pdf_section().current_pdf) == nullptr || !page)
        return std::nullopt;
    const std::optional<PdfRect> box = drawings_box(drawings);
    if (!box)
        return std::nullopt;
    // The margin is 22 percent of the longer side, with at least 1 taken for that side: a box of
    // 20 x 10 grows by 4.4 on each side, to 28.8 x 18.8.
    const double grow = 0.22 * std::max({box->width(), box->height(), 1.0});
    PdfRect clip{std::max(box->x0 - grow, page->x0), std::max(box->y0 - grow, page->y0),
                 std::min(box->x1 + grow, page->x1), std::min(box->y1 + grow, page->y1)};
    if (clip.is_empty())
        return std::nullopt;
    // The tighter side decides, within 1.5 to 5. For an icon of 150 x 78 and a clip of 28.8 x
    // 18.8, the ratios are 138 / 28.8 = 4.79 and 66 / 18.8 = 3.51, so 3.51 is taken. Large symbols
    // stop at 1.5 and are scaled down afterwards.
    const double zoom = std::max(1.5, std::min(5.0, std::min((width - 12) / std::max(clip.width(), 1.0),
                                                             (height - 12) / std::max(clip.height(), 1.0))));
    return RenderPart{clip, zoom};
}

// A symbol icon's light ground in its frame, the frame drawn with the hint its picture is drawn with.
QPixmap framed_ground(int width, int height, QPainter::RenderHint hint)
{
    QPixmap pixmap(width, height);
    pixmap.fill(QColor(246, 248, 250));
    QPainter painter(&pixmap);
    painter.setRenderHint(hint);
    painter.setPen(QPen(QColor(188, 196, 204), 1.0));
    painter.setBrush(Qt::NoBrush);
    // One less than width and height, as the outline would otherwise fall outside the pixmap on
    // the right and at the bottom.
    painter.drawRect(QRectF(0, 0, width - 1, height - 1));
    return pixmap;
}

// The rendered picture framed into an icon; none for a render without pixels.
std::optional<QPixmap> framed_preview(const QImage& image, int width, int height)
{
    if (image.isNull())
        return std::nullopt;
    QPixmap pixmap = framed_ground(width, height, QPainter::SmoothPixmapTransform);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Fitted into the icon less 5 pixels a side, keeping the proportions: in 150 x 78, an image of
    // 101 x 66 becomes about 104 x 68 and sits at (23, 5).
    const QImage scaled =
        image.scaled(width - 10, height - 10, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    painter.drawImage(QPoint((width - scaled.width()) / 2, (height - scaled.height()) / 2), scaled);
    // The painter has to be done with the pixmap before it is returned.
    painter.end();
    return pixmap;
}

// The symbols as the page renders them, several from one replay of the page: a chooser of 140
// rows would otherwise replay the whole page once for each. When the joint render fails, each
// symbol is rendered alone, so that one bad area costs only its own icon.
std::vector<std::optional<QPixmap>>
symbol_pdf_preview_pixmaps(KelvoranQt& win, const std::vector<const std::vector<PdfDrawing>*>& symbols,
                           int width, int height)
{
    // One entry per symbol in the order given; an entry stays empty where no picture could be
    // made, and the caller then draws the symbol itself.
    std::vector<std::optional<QPixmap>> out(symbols.size());
    std::vector<RenderPart> parts;
    // Leads from a part back to its symbol, since symbols without a usable area have no part: if 0
    // and 2 have one, owner is {0, 2} and part 1 belongs to symbol 2.
    std::vector<std::size_t> owner;
    for (std::size_t i = 0; i < symbols.size(); ++i) {
        if (const std::optional<RenderPart> part = symbol_preview_part(win, *symbols[i], width, height)) {
            parts.push_back(*part);
            owner.push_back(i);
        }
    }
    if (parts.empty())
        return out;
    // Not null at this point: symbol_preview_part gives a part only if the document exists.
    const PdfDocument* doc = win.pdf_section()._pdf_state.document(*win.pdf_section().current_pdf);
    const int rotation = pdf_view::rotation_for_pdf(win, win.pdf_section().current_pdf);
    std::vector<PdfRaster> rasters;
    if (parts.size() > 1) {
        try {
            rasters = doc->render_parts(win.pdf_section().current_page, parts, rotation);
        } catch (...) {
            rasters.clear();
        }
    }
    // Holds after a failed joint render and also for a single part, which skips the joint one. The
    // list is refilled with empty rasters, so a part whose own render fails keeps an empty image.
    if (rasters.size() != parts.size()) {
        rasters.assign(parts.size(), PdfRaster{});
        for (std::size_t k = 0; k < parts.size(); ++k) {
            try {
                rasters[k] =
                    doc->render(win.pdf_section().current_page, parts[k].zoom, rotation, parts[k].clip);
            } catch (...) {
            }
        }
    }
    for (std::size_t k = 0; k < parts.size() && k < rasters.size(); ++k) {
        try {
            out[owner[k]] = framed_preview(rasters[k].image, width, height);
        } catch (...) {
        }
    }
    return out;
}

} // namespace

// Maps each path to the icon and paints it, passing over those too short to show: a closed shape
// needs three points, an open one two. The caller's pen and brush apply, and the brush fills
// closed shapes only. Returns whether anything was painted.
bool paint_pdf_paths(QPainter& painter, const std::vector<PdfPath>& paths,
                     const std::function<QPointF(const PdfPoint&)>& map, bool closed)
{
    bool drawn = false;
    for (const PdfPath& path : paths) {
        if (path.size() < (closed ? 3u : 2u))
            continue;
        QPolygonF points;
        for (const PdfPoint& p : path)
            points << map(p);
        if (closed)
            painter.drawPolygon(points);
        else
            painter.drawPolyline(points);
        drawn = true;
    }
    return drawn;
}

namespace {

// The icon drawn from the drawings' own outlines and fills, or the blue circle without geometry.
QPixmap drawn_symbol_preview(const std::vector<PdfDrawing>& drawings, int kW, int kH)
{
    QPixmap pixmap = framed_ground(kW, kH, QPainter::Antialiasing);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const std::optional<PdfRect> box = drawings_box(drawings);
    if (box) {
        // Fits the box inside a margin of 6 pixels. For 20 x 10 in an icon of 150 x 78 the smaller
        // of 6.9 and 6.6 is taken, and the far corner lands at (138, 72).
        const double scale =
            std::min((kW - 12) / std::max(box->width(), 1.0), (kH - 12) / std::max(box->height(), 1.0));
        const auto map = [&](const PdfPoint& p) {
            return QPointF(6.0 + (p.x - box->x0) * scale, 6.0 + (p.y - box->y0) * scale);
        };
        // Components run from 0 to 1 and are clamped before rounding, so values outside still give
        // a valid colour; 0.5 becomes 128.
        const auto qcolour = [](const std::array<float, 3>& c) {
            return QColor(int(std::lround(std::clamp(c[0], 0.0f, 1.0f) * 255)),
                          int(std::lround(std::clamp(c[1], 0.0f, 1.0f) * 255)),
                          int(std::lround(std::clamp(c[2], 0.0f, 1.0f) * 255)));
        };
        for (const PdfDrawing& d : drawings) {
            const std::optional<QColor> fill_colour =
                drawing_has_fill(d) ? std::optional<QColor>(qcolour(d.color)) : std::nullopt;
            const std::optional<QColor> stroke_colour =
                drawing_has_stroke(d) ? std::optional<QColor>(qcolour(drawing_stroke_rgb(d))) : std::nullopt;
            QColor brush = fill_colour.value_or(stroke_colour.value_or(QColor(246, 211, 45)));
            brush.setAlpha(210);
            // A drawing without a stroke colour borrows its fill colour for the lines, and a dark
            // tone if it has neither.
            QColor stroke = stroke_colour.value_or(fill_colour.value_or(QColor(30, 41, 59)));
            stroke.setAlpha(235);
            const double w = d.line_width > 0.0f ? double(d.line_width) : 1.0;
            // Enlarged and held between 1.6 and 5 pixels: a line width of 1 is drawn at 2.6.
            const QPen stroke_pen(stroke, std::max(1.6, std::min(5.0, w * 2.6)));
            if (fill_colour) {
                painter.setPen(stroke_colour ? stroke_pen : QPen(*fill_colour, 1.0));
                painter.setBrush(brush);
                paint_pdf_paths(painter, extract_filled_polygons(d), map, true);
            }
            // The lines are painted after the fill, so the fill does not cover them, and without a
            // brush, so they add no filling of their own.
            painter.setPen(stroke_pen);
            painter.setBrush(Qt::NoBrush);
            paint_pdf_paths(painter, extract_linear_paths(d), map, false);
        }
    } else {
        painter.setPen(QPen(QColor(QStringLiteral("#1d4ed8")), 2.0));
        painter.drawEllipse(QRectF(60, 24, 28, 28));
    }
    return pixmap;
}

} // namespace

// Makes the first cells for all rows together, so the page can be rendered jointly instead of once
// per row. A symbol the page render gave no picture for is drawn from its own geometry. The items
// belong to the caller until a table takes them.
std::vector<QTableWidgetItem*> symbol_preview_items(KelvoranQt& win,
                                                    const std::vector<SymbolPreview>& symbols)
{
    constexpr int kW = 150;
    constexpr int kH = 78;
    // Pointers into symbols, which spare a copy of the drawings and are used only during this
    // call.
    std::vector<const std::vector<PdfDrawing>*> drawings;
    drawings.reserve(symbols.size());
    for (const SymbolPreview& symbol : symbols)
        drawings.push_back(&symbol.drawings);
    const std::vector<std::optional<QPixmap>> rendered = symbol_pdf_preview_pixmaps(win, drawings, kW, kH);
    std::vector<QTableWidgetItem*> out;
    out.reserve(symbols.size());
    for (std::size_t i = 0; i < symbols.size(); ++i)
        out.push_back(
            icon_item(rendered[i] ? *rendered[i] : drawn_symbol_preview(symbols[i].drawings, kW, kH),
                      symbols[i].signature));
    return out;
}

QTableWidgetItem* symbol_preview_item(KelvoranQt& win, const std::vector<PdfDrawing>& drawings,
                                      const QString& signature)
{
    return symbol_preview_items(win, {SymbolPreview{drawings, signature}}).front();
}

// Shows the symbols of the sample, collects the signatures of the chosen rows and has them counted
// on the whole page. As with lines, false means that there was nothing to offer.
bool show_auto_count_vector_dialog(KelvoranQt& win)
{
    const std::vector<SymbolRow> rows = count_symbol_rows(win);
    if (rows.empty())
        return false;
    QDialog dialog(&win);
    QTableWidget* table = make_chooser(
        dialog, kSymbolsTitle, QSize(760, 560),
        "Select one or more repeated vector symbols to create Count measurements for the active item.",
        {QStringLiteral("Symbol"), QStringLiteral("Layer / name"), QStringLiteral("Style"),
         QStringLiteral("Objects"), QStringLiteral("Approx. size")});
    table->setIconSize(QSize(150, 78));
    // Leaves a little room above and below the icons, which are 78 high; the icon size set before
    // has to agree with the pictures from symbol_preview_items.
    table->verticalHeader()->setDefaultSectionSize(86);
    table->setRowCount(static_cast<int>(rows.size()));
    std::vector<SymbolPreview> previews;
    previews.reserve(rows.size());
    for (const SymbolRow& row : rows)
        previews.push_back(
            SymbolPreview{row.composite ? row.parts : std::vector<PdfDrawing>{row.sample}, row.signature});
    const std::vector<QTableWidgetItem*> icons = symbol_preview_items(win, previews);
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const SymbolRow& row = rows[static_cast<std::size_t>(r)];
        table->setItem(r, 0, icons[static_cast<std::size_t>(r)]);
        table->setItem(r, 1, text_item(labels_text(row.labels)));
        table->setItem(
            r, 2,
            text_item(
                row.composite
                    ? QStringLiteral("Composite symbol (%1 parts)").arg(row.parts.size())
                    : QStringLiteral("fill=%1 stroke=%2").arg(rgb_words(row.fill), rgb_words(row.stroke))));
        table->setItem(r, 3, text_item(QString::number(row.draws)));
        table->setItem(
            r, 4,
            text_item(QStringLiteral("%1 x %2 m").arg(row.width_m, 0, 'f', 2).arg(row.height_m, 0, 'f', 2)));
    }
    table->resizeColumnsToContents();
    // Set after the columns were fitted to their contents, which would otherwise replace this
    // width.
    table->setColumnWidth(0, 168);
    table->horizontalHeader()->setStretchLastSection(true);
    table->selectRow(0);
    const std::optional<std::vector<int>> chosen = run_chooser(win, dialog, *table);
    if (!chosen)
        return true;
    // Rows with the same signature lead to a single search for it, and cells without a signature
    // are passed over.
    std::set<QString> signatures;
    for (int r : *chosen)
        if (const QTableWidgetItem* cell = table->item(r, 0); cell != nullptr) {
            const QString s = cell->data(Qt::UserRole).toString();
            if (!s.isEmpty())
                signatures.insert(s);
        }
    if (signatures.empty())
        return true;
    const CreatedCounts made = create_auto_counts_from_signatures(win, signatures);
    if (win._auto_vector->read_cancelled)
        return true;
    set_status(win, made.created > 0
                        ? counts_created_status(made)
                        : QStringLiteral("Auto Vector: no usable symbols found for selected style(s)."));
    return true;
}

// Searches the page for the chosen symbols and adds a count at each match, all under one undo
// step. If adding throws, the counts made so far are drawn and saved before the exception goes on.
CreatedCounts create_auto_counts_from_signatures(KelvoranQt& win, const std::set<QString>& signatures)
{
    CreatedCounts out;
    if (signatures.empty() || !win.pdf_section().current_pdf || active_item(win) == nullptr)
        return out;
    const int item_index = *win.active_item_index;
    const std::optional<PageContext> ctx = read_page_context(win, true);
    if (!ctx || !ctx->drawings)
        return out;
    // The first point of each count this item already has on this page; the search gets them so
    // that a repeated run does not count the same symbols again.
    PointList existing;
    for (const Measurement& m : win.takeoff_section().measurements)
        if (m.item_idx == item_index && m.typ == QLatin1String("Count") &&
            m.pdf_path == *win.pdf_section().current_pdf && m.page_index == win.pdf_section().current_page &&
            !m.points.empty())
            existing.push_back(m.points.front());
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    const auto_worker::ProgressBox look{title(), QString::fromLatin1(kSearchText),
                                        QStringLiteral("auto_vector_progress"),
                                        win._auto_rooms->progress_delay_ms};
    const PageContext page = *ctx;
    QPointer<KelvoranQt> alive(&win);
    std::optional<SymbolMatches> found =
        auto_worker::run_with_progress(win, look, cancel, [page, signatures, existing] {
            return symbol_matches(*page.drawings, signatures, page.page_rect, page.excluded, page.mapping,
                                  page.zoom, page.pxpm, existing);
        });
    // Returns before the undo step is pushed, so a search without matches leaves no empty step
    // behind.
    if (!alive || !found || found->points.empty())
        return out;
    state_controller::push_undo(win, QString::fromLatin1(kCountsUndoNote));
    const bool quiet_before = win._suppress_count_finish_refresh;
    win._suppress_count_finish_refresh = true;
    // Collects the redraws of the single counts, which are then drawn together after the loop.
    DeferredDraws draws(win);
    try {
        for (const Point& p : found->points)
            if (finish_controller::_add_count(win, QPointF(p.x, p.y), false))
                ++out.created;
    } catch (...) {
        // The same clean-up as after the loop: without it the quiet flag would stay on and the
        // counts already stored would be neither drawn nor saved.
        draws.draw();
        win._suppress_count_finish_refresh = quiet_before;
        win.refresh_summaries();
        win.autosave_project();
        throw;
    }
    draws.draw();
    win._suppress_count_finish_refresh = quiet_before;
    win.refresh_summaries();
    win.autosave_project();
    // Set only after the counts were stored, so it stays at its initial value whenever the run
    // ended early.
    out.left_out = found->left_out;
    return out;
}

// ---- Wiring ---------------------------------------------------------------------------------------------

void register_tool_handlers(ToolHandlers& table)
{
    // The three steps work together through the window's start point and rectangle: the press
    // makes them, the move stretches, the release uses them up.
    table.add(ToolMode::AutoLegendSelect, MouseStep::Press, legend_press);
    table.add(ToolMode::AutoLegendSelect, MouseStep::Move, legend_move);
    table.add(ToolMode::AutoLegendSelect, MouseStep::Release, legend_release);
}

void connect_controls(KelvoranQt& win)
{
    if (win.btn_auto_menu == nullptr || win.btn_auto_menu->menu() == nullptr)
        return;
    // Entries are recognised by their text, so the words here have to match the menu; an entry
    // with any other text is left alone.
    for (QAction* entry : win.btn_auto_menu->menu()->actions()) {
        const QString text = entry->text();
        if (text == title())
            bind(win, entry, "action_auto_vector", [&win] { action_auto_vector(win); });
        else if (text == QLatin1String("Use legend/sample area"))
            bind(win, entry, "action_auto_vector_legend_sample",
                 [&win] { action_auto_vector_legend_sample(win); });
        else if (text == QLatin1String("Clear legend/sample area"))
            bind(win, entry, "action_clear_auto_vector_legend_sample",
                 [&win] { action_clear_auto_vector_legend_sample(win); });
    }
}

} // namespace kelvoran::ui::auto_vector_controller
