/*
 * Finds areas of the current PDF page that match chosen fill, hatch or texture styles and commits
 * their outlines as measurements. The chooser turns drawing styles into table rows, and the picked
 * rows become styles that select one of the search routes. Everything the search needs is gathered
 * from the window on the calling side, and the search itself runs on a worker behind a progress
 * box, using its own copies. Back from the worker, the result is used only if the window, project
 * and page are still the ones the run began with. Outlines are then committed largest first, and
 * the window keeps the total and completion that the status text reads. A separate helper outlines
 * the dark pixels of a scene rectangle.
 */
#include "kelvoran/ui/auto/auto_area_controller.h"

#include "kelvoran/auto/image_utils.h"
#include "kelvoran/auto/raster_areas.h"

#include "kelvoran/pdf/drawing_fill_paths.h"
#include "kelvoran/pdf/sharp_render.h"
#include "kelvoran/project/pdf_geometry.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/auto/auto_rooms_state.h"
#include "kelvoran/ui/auto/auto_vector_controller.h"
#include "kelvoran/ui/auto/auto_vector_state.h"
#include "kelvoran/ui/auto/auto_worker.h"
#include "kelvoran/ui/pdf/pdf_view.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QDialog>
#include <QHeaderView>
#include <QPainter>
#include <QPointer>
#include <QRandomGenerator>
#include <QTableWidget>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <set>

namespace kelvoran::ui::auto_area_controller {

namespace {

// The hatch frame and the plain swatch are drawn as 174 x 76 at (8, 8), which is this size less 8
// pixels on each side. A change here needs those literals changed too.
constexpr int kIconW = 190;
constexpr int kIconH = 92;

// The page raster's three routes, run on the worker from the request the fill route hands over.
std::vector<PointList> raster_routes(const RasterAreaRequest& request)
{
    RasterAreaInput input;
    // A kind that is neither SampleTexture nor Hatch takes the fill fallback, so a new kind would
    // end up there without an error.
    input.route = request.kind == RasterAreaKind::SampleTexture ? RasterAreaRoute::SampleTexture
                  : request.kind == RasterAreaKind::Hatch       ? RasterAreaRoute::Hatch
                                                                : RasterAreaRoute::FillFallback;
    input.raster = request.raster;
    input.raster_zoom = request.raster_zoom;
    input.pxpm = request.pxpm;
    if (request.profile)
        input.profile_colors = request.profile->colors;
    input.styles = request.styles;
    input.exclusion = request.exclusion;
    // The pointer is copied out so the callback doesn't refer back to the request. A null pointer
    // means the search can't be cancelled, and the callback then answers false.
    const std::atomic<bool>* cancel = request.cancel;
    input.cancelled = [cancel] { return cancel != nullptr && cancel->load(); };
    return raster_area_candidates(input).outlines;
}

// One slot for the whole process, set up with raster_routes on first use. It has no lock: a run
// copies the function before its worker starts, so the worker never reads the slot.
RasterAreaFallback& fallback_slot()
{
    static RasterAreaFallback slot = raster_routes;
    return slot;
}

QString title()
{
    return QString::fromLatin1(kTitle);
}

// Pixels per metre don't have to be known: no PDF, or a scale that is infinite, NaN, zero or
// negative, comes back as 0.0, so callers have one value to test for "no scale".
double current_pxpm(const KelvoranQt& win)
{
    const double pxpm = win.pdf_section().current_pdf
                            ? scale_for(win.pdf_section()._pdf_state, *win.pdf_section().current_pdf)
                            : 0.0;
    return (std::isfinite(pxpm) && pxpm > 0.0) ? pxpm : 0.0;
}

// An index that is negative or past the end of the items counts as no active item, so an outdated
// index can't be used to reach into the list.
bool has_active_item(const KelvoranQt& win)
{
    return win.active_item_index && *win.active_item_index >= 0 &&
           *win.active_item_index < static_cast<int>(win.takeoff_section().items.size());
}

// Channels outside 0 to 255 are pulled to the nearest end, so 300 becomes 255, because QColor
// treats out-of-range values as an invalid colour. The alpha is passed on as given.
QColor qcolor(const Rgb& c, int alpha = 255)
{
    return QColor(std::clamp(c.r, 0, 255), std::clamp(c.g, 0, 255), std::clamp(c.b, 0, 255), alpha);
}

// Shows at most three labels, in the set's sorted order, skipping blank ones. Labels A, B, C and D
// give "A, B, C".
QString labels_cell(const std::set<QString>& labels)
{
    QStringList names;
    for (const QString& l : labels)
        if (!l.trimmed().isEmpty() && names.size() < 3)
            names << l;
    return names.join(QStringLiteral(", "));
}

// The stored measurements the free-space clip needs: this page's areas, roofs, facades and volumes.
std::vector<Measurement> page_area_measurements(const KelvoranQt& win)
{
    // The measurements are copied so that the worker can build the exclusion shape from them while
    // the window's own list stays with the GUI thread. Fewer than three points enclose nothing and
    // are left out.
    std::vector<Measurement> out;
    if (!win.pdf_section().current_pdf)
        return out;
    for (const Measurement& m : win.takeoff_section().measurements) {
        if (m.pdf_path != *win.pdf_section().current_pdf || m.page_index != win.pdf_section().current_page ||
            m.points.size() < 3)
            continue;
        if (m.typ == QLatin1String("Area") || m.typ == QLatin1String("Roof") ||
            m.typ == QLatin1String("Facade") || m.typ == QLatin1String("Volume"))
            out.push_back(m);
    }
    return out;
}

constexpr const char* kLineRasterProperty = "_auto_area_line_raster";
constexpr const char* kLineRasterKeyProperty = "_auto_area_line_raster_key";

// The line raster of the hatch and texture routes is the current page at the page raster's zoom
// drawn without anti-aliasing (every stroke in its own colour, at least 1.5 pixels wide). What
// drawing it takes, and the raster when it is kept for the page.
struct LineRasterJob
{
    // Identifies what the raster was drawn from; it is stored beside the image and compared before
    // the image is reused.
    QString key;
    QByteArray bytes;
    int page = 0;
    double zoom = 1.0;
    int rotation = 0;
    std::optional<QImage> kept;
};

std::optional<LineRasterJob> line_raster_job(const KelvoranQt& win)
{
    if (!win.pdf_section().current_pdf)
        return std::nullopt;
    const PdfDocument* doc = win.pdf_section()._pdf_state.document(*win.pdf_section().current_pdf);
    if (doc == nullptr)
        return std::nullopt;
    LineRasterJob job;
    // An unusable render zoom counts as 1.0. The two zooms multiply: a render zoom of 1.5 and a
    // page raster zoom of 2 draw the page at 3.0.
    const double scene = (std::isfinite(win._render_zoom) && win._render_zoom > 0.0) ? win._render_zoom : 1.0;
    job.bytes = doc->bytes();
    job.page = win.pdf_section().current_page;
    job.zoom = scene * pdf_view::page_raster_zoom(win);
    job.rotation = pdf_view::rotation_for_pdf(win, win.pdf_section().current_pdf);
    // Kept on the window for its page, zoom and turn (a PDF's key names its content), so a page is
    // drawn once however often the routes run on it.
    job.key = QStringLiteral("%1|%2|%3|%4")
                  .arg(*win.pdf_section().current_pdf)
                  .arg(job.page)
                  .arg(job.zoom, 0, 'g', 17)
                  .arg(job.rotation);
    // The key writes the zoom with 17 significant digits, enough to tell any two doubles apart, so
    // a slightly different zoom never picks up the wrong raster. On a mismatch the job goes back
    // without an image and the worker draws one.
    if (win.property(kLineRasterKeyProperty).toString() == job.key) {
        const QImage kept = win.property(kLineRasterProperty).value<QImage>();
        if (!kept.isNull())
            job.kept = kept;
    }
    return job;
}

// Draws the raster; it opens the PDF in a context of its own, so any thread may.
std::optional<QImage> draw_line_raster(const LineRasterJob& job)
{
    try {
        return render_without_antialiasing(job.bytes, job.page, job.zoom, job.rotation).image;
    } catch (...) {
        // No raster this time; a later run tries again.
        return std::nullopt;
    }
}

// The window holds one raster at a time, so keeping a new page's raster replaces the last one.
// Image and key must be written together, since line_raster_job trusts the image whenever the key
// matches.
void keep_line_raster(KelvoranQt& win, const QString& key, const QImage& image)
{
    win.setProperty(kLineRasterProperty, QVariant::fromValue(image));
    win.setProperty(kLineRasterKeyProperty, key);
}

} // namespace

// Affects runs started afterwards; a run already under way keeps the copy it took.
void set_raster_area_fallback(RasterAreaFallback fallback)
{
    fallback_slot() = std::move(fallback);
}

const RasterAreaFallback& raster_area_fallback()
{
    return fallback_slot();
}

// Written only by auto_area_commit_polygons, so a run that ends before the commit leaves the
// previous number standing. created_status ignores it when nothing was created.
int last_auto_area_candidate_total(const KelvoranQt& win)
{
    return win._last_auto_area_candidate_total;
}

// True when every outline was handed to the commit, even if some of them did not become an area.
bool last_auto_area_completed(const KelvoranQt& win)
{
    return win._last_auto_area_completed;
}

// The order of the tests decides the text. With 40 of 100 created and the run unfinished, the
// partial message wins, also for a texture. With 38 of 40 created and the run completed, the
// ordinary success text is used.
QString created_status(int created, int total, bool completed, bool sample_texture)
{
    if (created > 0 && total > created && !completed)
        return QStringLiteral("Auto Area: created %1/%2 area(s); remaining areas were skipped.")
            .arg(created)
            .arg(total);
    if (created > 0 && sample_texture)
        return QStringLiteral("Auto Area: created %1 area(s) from the selected sample texture.").arg(created);
    if (created > 0)
        return QStringLiteral("Auto Area: created %1 area(s) from selected vector fill style(s).")
            .arg(created);
    return QStringLiteral("Auto Area: no usable areas found for selected vector fill style(s).");
}

// ---- Rows and chooser -----------------------------------------------------------------------------

std::vector<AreaStyleRow> auto_area_fill_style_rows(KelvoranQt& win)
{
    const std::optional<auto_vector_controller::PageContext> ctx =
        auto_vector_controller::read_page_context(win, false);
    if (!ctx || !ctx->drawings || ctx->drawings->empty())
        return {};
    const std::vector<PdfDrawing> sample = auto_vector_controller::sample_drawings(win, *ctx);
    if (sample.empty())
        return {};
    // The window may be gone when sample_profile returns. The alive test has to come first in the
    // condition below, because read_cancelled is itself reached through the window.
    QPointer<KelvoranQt> alive(&win);
    const std::optional<SampleProfile> profile = auto_vector_controller::sample_profile(win);
    if (!alive || win._auto_vector->read_cancelled)
        return {};
    return area_fill_style_rows(sample, ctx->page_rect, ctx->zoom, ctx->pxpm, profile ? &*profile : nullptr);
}

// Draws the row's sample shape scaled into the icon, or a plain swatch in the row's colour when
// there is no sample, its bounds have no width or height, or nothing got painted. The item also
// carries the style that the dialog reads back after the choice.
QTableWidgetItem* area_style_preview_item(const AreaStyleRow& row)
{
    QPixmap pixmap(kIconW, kIconH);
    pixmap.fill(QColor(246, 248, 250));
    const Rgb row_color = row.candidate.color;
    {
        // The painter lives in an inner block so that painting has ended before the pixmap is
        // turned into an icon.
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(188, 196, 204), 1.0));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(0, 0, kIconW - 1, kIconH - 1));
        bool drawn = false;
        const std::optional<PdfRect> rect = row.sample ? drawing_rect(*row.sample) : std::nullopt;
        if (row.sample && rect && rect->width() > 0.0 && rect->height() > 0.0) {
            const PdfDrawing& d = *row.sample;
            // One factor for both axes keeps the proportions, with 12 pixels of margin. A 332 x 68
            // sample gives min(166 / 332, 68 / 68) = 0.5. Treating sides below 1 as 1 stops a tiny
            // shape from producing a huge factor.
            const double scale = std::min((kIconW - 24) / std::max(rect->width(), 1.0),
                                          (kIconH - 24) / std::max(rect->height(), 1.0));
            const auto map_pt = [&](const PdfPoint& p) {
                return QPointF(12.0 + (p.x - rect->x0) * scale, 12.0 + (p.y - rect->y0) * scale);
            };
            // Colours fall back in steps: a drawing without a readable fill uses the row's colour,
            // and one without a readable stroke uses the fill just chosen.
            const Rgb fill = (drawing_has_fill(d) ? rgb_from_pdf_color(d.color) : std::nullopt).value_or(row_color);
            const Rgb stroke =
                (drawing_has_stroke(d) ? rgb_from_pdf_color(drawing_stroke_rgb(d)) : std::nullopt).value_or(fill);
            const bool hatch = row.candidate.type.compare(QLatin1String("hatch"), Qt::CaseInsensitive) == 0;
            if (hatch) {
                painter.setPen(QPen(QColor(188, 196, 204), 1.0));
                painter.setBrush(QColor(248, 250, 252));
                painter.drawRect(QRectF(8, 8, 174, 76));
            }
            const double w =
                (std::isfinite(d.line_width) && d.line_width > 0.0f) ? double(d.line_width) : 0.6;
            // Keeps line widths visible yet small enough for the icon: 0.2 gives 0.56 and is
            // raised to 1.2, the default 0.6 gives 1.68, and 2.0 gives 5.6 and is cut to 4.0.
            const QPen pen(qcolor(stroke, 235), std::clamp(w * 2.8, 1.2, 4.0));
            painter.setPen(pen);
            painter.setBrush(qcolor(fill, hatch ? 70 : 210));
            drawn = auto_vector_controller::paint_pdf_paths(painter, drawing_area_polygons(d), map_pt, true);
            painter.setBrush(Qt::NoBrush);
            // The paint call stands before "|| drawn" on purpose. The other way round,
            // short-circuiting would skip the lines whenever the polygons had already been
            // painted.
            drawn =
                auto_vector_controller::paint_pdf_paths(painter, extract_linear_paths(d), map_pt, false) ||
                drawn;
        }
        if (!drawn) {
            painter.setPen(QPen(QColor(55, 65, 81, 170), 1.0));
            painter.setBrush(qcolor(row_color, 205));
            painter.drawRect(QRectF(8, 8, 174, 76));
        }
    }
    auto* item = new QTableWidgetItem(QIcon(pixmap), QString());
    const Rgb& c = row.candidate.color;
    // The dialog reads this list by position: red, green, blue, label, type. A change of order or
    // length must be made there as well.
    item->setData(Qt::UserRole,
                  QVariantList{c.r, c.g, c.b, row.candidate.label,
                               row.candidate.type.isEmpty() ? QStringLiteral("Fill") : row.candidate.type});
    return item;
}

// Returns false only when there are no rows to offer. Once the chooser has been shown the result
// is true, also when the user backs out, picks nothing usable or cancels the search.
bool show_auto_area_vector_dialog(KelvoranQt& win)
{
    const std::vector<AreaStyleRow> rows = auto_area_fill_style_rows(win);
    if (rows.empty())
        return false;
    QDialog dialog(&win);
    QTableWidget* table = auto_vector_controller::make_chooser(
        dialog, kDialogTitle, QSize(640, 520),
        "Select one or more vector fill colors/styles to create Area measurements for the active item.",
        {QStringLiteral("Preview"), QStringLiteral("Layer / name"), QStringLiteral("Type"),
         QStringLiteral("RGB / style"), QStringLiteral("Objects"), QStringLiteral("Approx. area")});
    table->setIconSize(QSize(kIconW, kIconH));
    table->verticalHeader()->setDefaultSectionSize(104);
    table->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const AreaStyleCandidate& c = rows[static_cast<std::size_t>(r)].candidate;
        const QString type = c.type.isEmpty() ? QStringLiteral("Fill") : c.type;
        QString style = QStringLiteral("%1, %2, %3").arg(c.color.r).arg(c.color.g).arg(c.color.b);
        if (type == QLatin1String("Hatch"))
            style += QStringLiteral(" / w ") + QString::number(c.width, 'f', 2);
        table->setItem(r, 0, area_style_preview_item(rows[static_cast<std::size_t>(r)]));
        table->setItem(r, 1, new QTableWidgetItem(labels_cell(c.labels)));
        table->setItem(r, 2, new QTableWidgetItem(type));
        table->setItem(r, 3, new QTableWidgetItem(style));
        table->setItem(r, 4, new QTableWidgetItem(QString::number(c.draws)));
        table->setItem(r, 5,
                       new QTableWidgetItem(QString::number(c.approx_m2, 'f', 1) + QStringLiteral(" m2")));
    }
    table->resizeColumnsToContents();
    table->setColumnWidth(0, 210);
    table->horizontalHeader()->setStretchLastSection(true);
    table->selectRow(0);
    const std::optional<std::vector<int>> chosen = auto_vector_controller::run_chooser(win, dialog, *table);
    if (!chosen)
        return true;
    std::vector<Json> entries;
    for (int r : *chosen) {
        const QTableWidgetItem* cell = table->item(r, 0);
        if (cell == nullptr)
            continue;
        const QVariantList v = cell->data(Qt::UserRole).toList();
        // Turns the cell's flat list into the nested form that normalize_area_vector_styles takes:
        // 200, 30, 30, "Walls", "Fill" becomes [[200, 30, 30], "Walls", "Fill"].
        if (v.size() >= 5)
            entries.push_back(Json::array({Json::array({v[0].toInt(), v[1].toInt(), v[2].toInt()}),
                                           v[3].toString().toUtf8().toStdString(),
                                           v[4].toString().toUtf8().toStdString()}));
        else if (v.size() == 3)
            entries.push_back(Json::array({Json::array({v[0].toInt(), v[1].toInt(), v[2].toInt()})}));
    }
    const std::vector<AreaVectorStyle> styles = normalize_area_vector_styles(entries);
    if (styles.empty())
        return true;
    const int created = create_auto_area_from_fill_styles(win, styles);
    // A cancelled search has already set its own status, which the "no usable areas" text for zero
    // created areas would otherwise replace.
    if (win._auto_vector->read_cancelled)
        return true;
    const bool texture = std::any_of(styles.begin(), styles.end(), style_is_sample_texture);
    set_status(win, created_status(created, last_auto_area_candidate_total(win),
                                   last_auto_area_completed(win), texture));
    return true;
}

// ---- Creation -----------------------------------------------------------------------------------

int create_auto_area_from_fill_styles(KelvoranQt& win, const std::vector<AreaVectorStyle>& styles)
{
    // Cleared before the first early return, so that afterwards the flag speaks of this run and
    // not of an earlier one.
    win._auto_vector->read_cancelled = false;
    if (styles.empty() || !win.pdf_section().current_pdf || !has_active_item(win))
        return 0;
    const AreaRoute route = choose_area_route(styles);
    if (route == AreaRoute::Nothing)
        return 0;
    const QString pdf = *win.pdf_section().current_pdf;
    const int page = win.pdf_section().current_page;
    FillRouteInput input;
    input.styles = styles;
    input.pxpm = current_pxpm(win);
    std::shared_ptr<const std::vector<PdfDrawing>> drawings;
    // Only the fill route needs the page's vector drawings, and it gives up without them. The
    // other routes work from a raster and need just the page mapping.
    if (route == AreaRoute::VectorFills) {
        const std::optional<auto_vector_controller::PageContext> ctx =
            auto_vector_controller::read_page_context(win, false);
        if (!ctx || !ctx->drawings)
            return 0;
        // The shared pointer is captured by the worker too, which keeps the drawings alive for as
        // long as the search reads them.
        drawings = ctx->drawings;
        input.mapping = ctx->mapping;
    } else if (const std::optional<PageMapping> mapping =
                   page_mapping_for(win.pdf_section()._pdf_state, pdf, page, win._render_zoom)) {
        input.mapping = *mapping;
    }
    if (route == AreaRoute::SampleTexture) {
        QPointer<KelvoranQt> alive(&win);
        input.profile = auto_vector_controller::sample_profile(win);
        if (!alive || win._auto_vector->read_cancelled)
            return 0;
    }
    // The fill route compares the page as it is seen (its cross-check and its raster fallback, where
    // the blends of a hairline over a fill keep the fill whole); the hatch and texture routes look
    // for the colours of lines, which only a raster without anti-aliasing keeps.
    std::optional<QImage> raster;
    std::optional<LineRasterJob> line_job;
    if (route == AreaRoute::VectorFills) {
        raster = pdf_view::get_page_color_array(win);
    } else {
        // Not kept yet: drawn on the worker, behind the progress box, and kept afterwards.
        line_job = line_raster_job(win);
        if (line_job && line_job->kept)
            raster = line_job->kept;
    }
    // Carries a freshly drawn raster back from the worker. The worker fills it, and this function
    // reads it only after run_with_progress has returned.
    auto drawn = std::make_shared<std::optional<QImage>>();
    input.raster_zoom = pdf_view::page_raster_zoom(win);
    const std::vector<Measurement> measured = page_area_measurements(win);
    const RasterAreaFallback fallback = raster_area_fallback();
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    const auto_worker::ProgressBox look{title(), QString::fromLatin1(kSearchText),
                                        QStringLiteral("auto_area_progress"),
                                        win._auto_rooms->progress_delay_ms};
    // Noted before the worker starts and compared afterwards, to notice that the project changed
    // during the search.
    const std::uint64_t generation = win._change_notices.project_generation;
    const std::function<void()> hook = win._auto_rooms->worker_hook;
    QPointer<KelvoranQt> alive(&win);
    // The worker's function captures everything by value and doesn't capture the window, so it
    // depends neither on this stack frame nor on widgets.
    std::optional<AreaRouteResult> found = auto_worker::run_with_progress(
        win, look, cancel,
        [input, drawings, raster, line_job, drawn, measured, fallback, cancel, pdf, page, hook]() mutable {
            if (hook)
                hook();
            if (!raster && line_job) {
                *drawn = draw_line_raster(*line_job);
                raster = *drawn;
            }
            // Drawing the raster takes no cancel flag, so a cancel made meanwhile is first noticed
            // here, before the exclusion shape and the search are started.
            if (cancel->load()) {
                AreaRouteResult stopped;
                stopped.cancelled = true;
                return stopped;
            }
            const std::optional<Shape> exclusion =
                auto_area_existing_exclusion_shape(measured, pdf, page, input.pxpm);
            // These pointers are set inside the worker's function because they must point at its
            // own captured copies. Set before the capture, they would still point at the caller's
            // variables.
            input.drawings = drawings.get();
            input.raster = raster ? &*raster : nullptr;
            input.exclusion = exclusion ? &*exclusion : nullptr;
            input.cancel = cancel.get();
            AreaRouteResult result = area_route_outlines(input, fallback);
            // Catches a cancel that arrived too late for the route to notice, so its outlines are
            // not committed.
            if (cancel->load())
                result.cancelled = true;
            return result;
        });
    if (!alive)
        return 0;
    // Kept even when the search was cancelled or the page has changed: the key names the page,
    // zoom and turn it was drawn for, so the next run there can use it.
    if (*drawn && line_job)
        keep_line_raster(win, line_job->key, **drawn);
    if (!found)
        return 0;
    if (found->cancelled) {
        win._auto_vector->read_cancelled = true;
        set_status(win, QStringLiteral("Auto Vector: cancelled."));
        return 0;
    }
    // The outlines belong to the page and project the run started on. If either has changed they
    // are dropped without a message, since committing them would put areas on the wrong page.
    if (win._change_notices.project_generation != generation || win.pdf_section().current_pdf != pdf ||
        win.pdf_section().current_page != page)
        return 0;
    if (found->outlines.empty())
        return 0;
    return auto_area_commit_polygons(win, found->outlines, found->undo_label);
}

// Each colour becomes a "Fill" style with no label and goes through the same route choice and
// commit as styles from the dialog.
int create_auto_area_from_fill_colors(KelvoranQt& win, const std::vector<Rgb>& colors)
{
    std::vector<AreaVectorStyle> styles;
    for (const Rgb& c : colors)
        styles.push_back(AreaVectorStyle{c, QString(), QStringLiteral("Fill")});
    return create_auto_area_from_fill_styles(win, styles);
}

// ---- Commit -------------------------------------------------------------------------------------

QString area_batch_label(const QString& undo_label, int first, int last, int total)
{
    // A single batch keeps the plain undo label. When the total exceeds kAreaBatchSize, each batch
    // names its range, so first 101 and last 200 add "(101-200)".
    if (total <= kAreaBatchSize)
        return undo_label;
    return QStringLiteral("%1 (%2-%3)").arg(undo_label).arg(first).arg(last);
}

int auto_area_commit_polygons(KelvoranQt& win, std::vector<PointList>& polygons, const QString& undo_label)
{
    if (polygons.empty())
        return 0;
    std::vector<std::pair<double, std::size_t>> order;
    order.reserve(polygons.size());
    for (std::size_t i = 0; i < polygons.size(); ++i) {
        // The sign of the area depends on the winding direction, so the absolute value is
        // compared. A non-finite area counts as 0 and sorts last; a NaN in the comparison would
        // break the ordering std::stable_sort relies on.
        const double a = std::abs(polygon_area(polygons[i]));
        order.emplace_back(std::isfinite(a) ? a : 0.0, i);
    }
    // Largest first, so a run that stops early has handed over the biggest areas. Equal areas keep
    // their incoming order: 4, 9, 4 is committed as the second, first, third.
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<PointList> sorted;
    sorted.reserve(polygons.size());
    for (const auto& o : order)
        sorted.push_back(std::move(polygons[o.second]));
    // The caller's vector is reordered in place; its outlines were moved out above, so it has to
    // be refilled here.
    polygons = std::move(sorted);

    const int total = static_cast<int>(polygons.size());
    win._last_auto_area_candidate_total = total;
    // Stays false while the batches run and is settled only from the number handed over at the
    // end.
    win._last_auto_area_completed = false;
    const auto_vector_controller::PolygonBatches run = auto_vector_controller::commit_polygon_batches(
        win, polygons, title(),
        [&undo_label, total](int first, int last) {
            return area_batch_label(undo_label, first, last, total);
        },
        [total](int created) {
            return QStringLiteral("Auto Area: created %1/%2 area(s).").arg(created).arg(total);
        });
    // Measured by outlines handed over, not by areas created: 250 of 250 handed with 240 created
    // still counts as completed.
    win._last_auto_area_completed = run.handed >= total;
    return run.created;
}

// ---- Outline of a rectangle's dark pixels -------------------------------------------------------

std::optional<PointList> extract_polygon_from_rect(KelvoranQt& win, const QRectF& scene_rect)
{
    if (!win.pdf_section().current_pdf)
        return std::nullopt;
    const PdfDocument* doc = win.pdf_section()._pdf_state.document(*win.pdf_section().current_pdf);
    if (doc == nullptr)
        return std::nullopt;
    const std::optional<PdfRect> rect = pdf_view::scene_rect_to_pdf_rect(win, scene_rect);
    if (!rect || rect->is_empty())
        return std::nullopt;
    // Without a usable render zoom the region is drawn at 150 dpi, about 2.08 pixels per PDF
    // point.
    const double zoom =
        (std::isfinite(win._render_zoom) && win._render_zoom > 0.0) ? win._render_zoom : 150.0 / 72.0;
    const int rotation = pdf_view::rotation_for_pdf(win, win.pdf_section().current_pdf);
    QImage image;
    try {
        image = doc->render(win.pdf_section().current_page, zoom, rotation, *rect).image;
    } catch (...) {
        return std::nullopt;
    }
    if (image.isNull() || image.width() <= 1 || image.height() <= 1)
        return std::nullopt;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    std::vector<float> grey(static_cast<std::size_t>(rgb.width()) * static_cast<std::size_t>(rgb.height()));
    for (int y = 0; y < rgb.height(); ++y) {
        // Each row is fetched through constScanLine because QImage pads rows to four bytes: 5 RGB
        // pixels take 15 bytes but the row occupies 16. Within a row, pixel x starts at byte 3 *
        // x.
        const uchar* line = rgb.constScanLine(y);
        for (int x = 0; x < rgb.width(); ++x)
            grey[static_cast<std::size_t>(y) * rgb.width() + x] =
                float(0.299 * line[3 * x] + 0.587 * line[3 * x + 1] + 0.114 * line[3 * x + 2]);
    }
    // Collects the pixels strictly below the limit, in image coordinates with the origin at the
    // region's top left. A pixel of (200, 100, 50) has a grey of about 124.2 and counts as dark.
    const auto dark = [&](float limit) {
        PointList pts;
        for (int y = 0; y < rgb.height(); ++y)
            for (int x = 0; x < rgb.width(); ++x)
                if (grey[static_cast<std::size_t>(y) * rgb.width() + x] < limit)
                    pts.push_back(Point{double(x), double(y)});
        return pts;
    };
    PointList pixels = dark(235.0f);
    // Too few pixels at 235 means faint linework, so a second pass also accepts lighter greys up
    // to 245. If that still finds fewer than 200, the region counts as empty.
    if (pixels.size() < 200)
        pixels = dark(245.0f);
    if (pixels.size() < 200)
        return std::nullopt;
    if (pixels.size() > 4000) {
        // A random choice of distinct pixels keeps the hull's cost bounded on a dense region.
        std::shuffle(pixels.begin(), pixels.end(), *QRandomGenerator::global());
        // Past 4000 pixels the hull comes from a sample, so it may differ slightly between calls
        // and lie a little inside the outermost pixels.
        pixels.resize(4000);
    }
    const PointList hull = convex_hull(pixels);
    if (hull.size() < 3)
        return std::nullopt;
    // The rendered region's top-left corner in the scene; a pixel is a scene unit at the render zoom.
    const std::optional<PageMapping> mapping = page_mapping_for(
        win.pdf_section()._pdf_state, *win.pdf_section().current_pdf, win.pdf_section().current_page, zoom);
    // The hull is relative to the rendered region, so the region's corner is added to each point.
    // Without a mapping the corner is just scaled: (10, 20) at zoom 2 gives (20, 40).
    const QPointF origin =
        mapping ? mapping->pdf_rect_to_scene(*rect).topLeft() : QPointF(rect->x0 * zoom, rect->y0 * zoom);
    PointList out;
    out.reserve(hull.size());
    for (const Point& p : hull)
        out.push_back(Point{origin.x() + p.x, origin.y() + p.y});
    return out;
}

} // namespace kelvoran::ui::auto_area_controller
