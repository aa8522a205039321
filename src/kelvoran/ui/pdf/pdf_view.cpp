#include "kelvoran/ui/pdf/pdf_view.h"

#include "kelvoran/auto/raster_areas.h"

#include "kelvoran/base/logging_utils.h"
#include "kelvoran/pdf/pdf_engine.h"
#include "kelvoran/project/display_section.h"
#include "kelvoran/project/pdf_geometry.h"
#include "kelvoran/project/pdf_renderer.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/scale_utils.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/earthworks/earthwork_graphics.h"
#include "kelvoran/ui/pdf/cached_item_layer.h"
#include "kelvoran/ui/pdf/graphics.h"
#include "kelvoran/ui/pdf/pdf_controller.h"
#include "kelvoran/ui/pdf/tile_renderer.h"
#include "kelvoran/ui/window/change_notices.h"
#include "kelvoran/ui/window/change_turns.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QComboBox>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QLabel>
#include <QSignalBlocker>
#include <QThreadPool>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace kelvoran::ui::pdf_view {

namespace {

void show_no_page_caption(KelvoranQt& win)
{
    if (win.lbl_page != nullptr)
        win.lbl_page->setText(QStringLiteral("Page: 0/0"));
    if (win.lbl_scale_val != nullptr)
        win.lbl_scale_val->setText(QStringLiteral("Not set"));
}

// The inner max keeps the upper bound at 0 or more, which std::clamp needs for a document without
// pages. With 3 pages, index 7 becomes 2 and -1 becomes 0; with 0 pages the result is 0.
int clamp_page(int page_index, int page_count)
{
    return std::clamp(page_index, 0, std::max(0, page_count - 1));
}

// A zoom that is zero, negative or NaN counts as 1.0, so the scales computed from it stay
// positive.
double scene_zoom(const KelvoranQt& win)
{
    return win._render_zoom > 0.0 ? win._render_zoom : 1.0;
}

// Returns null without a key. The callers here test the result before using it, and a non-null
// result also proves that the key holds a value, which later dereferences rely on.
const PdfDocument* document_of(const KelvoranQt& win, const std::optional<QString>& key)
{
    if (!key)
        return nullptr;
    return win.pdf_section()._pdf_state.document(*key);
}

// The page rectangle, or an empty one at the origin when it cannot be read: points then map as on a
// page of size 0 x 0.
PdfRect page_box_or_empty(const KelvoranQt& win, const QString& pdf_path, int page_index)
{
    return page_box_for(win.pdf_section()._pdf_state, pdf_path, page_index).value_or(PdfRect{});
}

// The pictures of the page's shapes that the views hold must not stand in for another page's.
void forget_pictures(KelvoranQt& win)
{
    for (PdfGraphicsView* plan : {win.measure_view, win.earthworks_view}) {
        if (plan != nullptr && plan->cached_layer() != nullptr)
            plan->cached_layer()->forget_picture();
    }
}

// The scene owns the returned item; win._pdf_pixmap_item only borrows it. The item sits at the
// origin because the page's scene coordinates start there, and it cannot be selected, so selecting
// on the plan picks overlays and not the page.
QGraphicsPixmapItem* add_raster_item(KelvoranQt& win, const QPixmap& pixmap)
{
    QGraphicsPixmapItem* item = win.scene->addPixmap(pixmap);
    item->setPos(0.0, 0.0);
    item->setFlag(QGraphicsItem::ItemIsSelectable, false);
    item->setZValue(-100.0);
    // The cast gives null for a view that is not a PdfGraphicsView, and smooth scaling is then
    // used.
    const auto* plan = qobject_cast<const PdfGraphicsView*>(win.view);
    item->setTransformationMode(plan != nullptr && plan->fast_mode() ? Qt::FastTransformation
                                                                     : Qt::SmoothTransformation);
    return item;
}

// The raster of the page on the item: turned by the rotation, scaled into the scene, below every
// overlay. Drawing the raster shown last again (a re-render after an edit) reuses its pixmap.
void show_raster(KelvoranQt& win, QGraphicsPixmapItem* item, const PageRasterKey& key, const QImage& image,
                 double scene_scale)
{
    KelvoranQt::PdfWorkspace& ws = tile_renderer::workspace(win);
    // Converting an image to a pixmap is costly for a large page, so it happens only when the key
    // differs from the one shown last or the pixmap is gone. The pixmap and its key are replaced
    // together, since page_stand_in trusts the key to describe the pixmap.
    if (!ws.shown_raster || !(*ws.shown_raster == key) || ws.shown_pixmap.isNull()) {
        ws.shown_pixmap = QPixmap::fromImage(image);
        ws.shown_raster = key;
    }
    item->setTransform(QTransform());
    item->setPixmap(ws.shown_pixmap);
    item->setScale(scene_scale);
}

QGraphicsPixmapItem* add_page_stand_in(KelvoranQt& win, const PageRasterKey& key, const PdfRect& bounds)
{
    const PageStandIn stand_in = page_stand_in(win, key, bounds);
    QGraphicsPixmapItem* item = add_raster_item(win, stand_in.pixmap);
    item->setTransform(stand_in.transform);
    return item;
}

// Renders the page on the page render thread; the result comes back to the GUI thread through the
// workspace, and only the render begun last is shown.
void start_page_render(KelvoranQt& win, const PageRasterKey& key, double scene_scale, bool tiles_wanted)
{
    // The job, bytes, service, hook and band pool are copied into the task, so the worker needs
    // nothing from the window while it renders. win is passed on only to the queued call, which
    // runs on the workspace's thread.
    KelvoranQt::PdfWorkspace& ws = tile_renderer::workspace(win);
    const PageRenderJobs::Job job = ws.page_jobs.begin(key);
    const QByteArray bytes = tile_renderer::pdf_bytes_for(win, key.pdf_key);
    auto work = [&win, ws_object = &ws, service = ws.tile_service, hook = ws.page_render_hook, job, bytes,
                 bands = win._band_pool, scene_scale, tiles_wanted] {
        PageRasterResult result = tile_renderer::run_page_render(job, *service, hook, bytes, bands);
        // Posted to the workspace: should it be gone, the result goes with it.
        QMetaObject::invokeMethod(
            ws_object,
            [&win, result = std::move(result), scene_scale, tiles_wanted] {
                on_page_raster_ready(win, result, scene_scale, tiles_wanted);
            },
            Qt::QueuedConnection);
    };
    // Without a pool the render blocks here, but its result is still queued. on_page_raster_ready
    // therefore runs after render_page has finished its own steps in both cases.
    if (win._page_render_pool != nullptr)
        win._page_render_pool->start(std::move(work));
    else
        work();
}

// The render itself; a failure passes to the caller, which logs and shows it. The page, its caption
// and what is drawn over it are there at once; the raster follows from the page render thread,
// unless the rasters already shown hold it.
void render_page(KelvoranQt& win)
{
    PerfTimer timer("render_current_page", [&win] {
        return PerfFields{{"key", win.pdf_section().current_pdf.value_or(QString())},
                          {"page", win.pdf_section().current_page},
                          {"dpi", win.display_section()._render_dpi}};
    });
    QGraphicsView* view = win.view;
    std::optional<QPointF> kept_centre;
    QTransform kept_transform;
    // Compares only key and page, not DPI or rotation, so a re-render after a change of quality or
    // a turn keeps the user's zoom and position. This must be worked out before clear_scene, which
    // sets _pdf_pixmap_item to null.
    const bool same_page = win.pdf_section().current_pdf && win._last_render_key &&
                           *win._last_render_key == std::pair<QString, int>(*win.pdf_section().current_pdf,
                                                                            win.pdf_section().current_page);
    if (view != nullptr && win._pdf_pixmap_item != nullptr && same_page) {
        kept_centre = view->mapToScene(view->viewport()->rect().center());
        kept_transform = view->transform();
    }
    if (!same_page)
        forget_pictures(win);

    // Editing ends before the scene is emptied, because the handles being dragged are scene items
    // about to be deleted. Edit mode falls back to Select, while PhaseEdit is reset to no mode by
    // end_page_editing.
    end_page_editing(win);
    win._edit_mid.reset();
    if (win.mode == ToolMode::Edit)
        win.mode = ToolMode::Select;

    // Emptying comes before the document is looked up, so a PDF that cannot be opened leaves an
    // empty plan and not the previous page. Tiles stay off until a raster of the new page is in
    // place.
    clear_scene(win);
    win._auto_page_array.reset();
    win._tile_enabled_current = false;

    const std::optional<QString> key = pdf_controller::valid_pdf_key(win, win.pdf_section().current_pdf);
    const PdfDocument* doc = document_of(win, key);
    // Leaves without a PageShown notice, as there is no page for the overlays to follow.
    if (doc == nullptr) {
        win.pdf_section().current_pdf.reset();
        return;
    }
    // valid_pdf_key may return a different PDF from the one asked for, so the key is stored first
    // and the page index is then clamped to that document's page count.
    win.pdf_section().current_pdf = key;
    win.pdf_section().current_page = clamp_page(win.pdf_section().current_page, doc->page_count());
    const int page = win.pdf_section().current_page;

    const int rotation = rotation_for_pdf(win, key);
    const int requested =
        win.display_section()._render_dpi > 0 ? win.display_section()._render_dpi : kDefaultRenderDpi;
    // Records the DPI that was asked for, not the effective one that the plan may arrive at below.
    win.display_section()._render_dpi_map[{*key, page}] = requested;

    const PdfRect bounds = doc->page_bounds(page);
    const PageRender plan = plan_page_render(bounds, requested, scene_zoom(win));
    if (!plan.message.isEmpty())
        set_status(win, plan.message);
    // The key holds the effective DPI, so two quality settings that end at the same effective DPI
    // share one kept raster. Rotation is part of it because the pixels are rendered already
    // turned.
    const PageRasterKey raster_key = page_raster_key(*key, page, rotation, plan.effective_dpi);

    KelvoranQt::PdfWorkspace& ws = tile_renderer::workspace(win);
    const std::optional<QImage> kept = ws.rasters.find(raster_key);
    QGraphicsPixmapItem* item = nullptr;
    // A kept raster is shown at once through show_raster, the same path a finished render takes.
    // The empty pixmap is only a placeholder that show_raster fills immediately.
    if (kept) {
        item = add_raster_item(win, QPixmap());
        show_raster(win, item, raster_key, *kept, plan.scene_scale);
    } else {
        item = add_page_stand_in(win, raster_key, bounds);
    }
    // The item must be registered here, since on_page_raster_ready finds through this pointer
    // where to put the finished raster.
    win._pdf_pixmap_item = item;
    win._render_raster_zoom = plan.raster_zoom;
    // The scroll range is the page: it neither keeps the extent of a page shown before nor runs far
    // out past the sheet.
    win.scene->setSceneRect(item->sceneBoundingRect());

    if (view != nullptr) {
        // A newly shown page is fitted whole into the view. For the same page the saved transform
        // replaces the fit, and it is set before centerOn because the scroll position depends on
        // the zoom.
        view->resetTransform();
        view->fitInView(item, Qt::KeepAspectRatio);
        if (kept_centre) {
            view->setTransform(kept_transform);
            view->centerOn(*kept_centre);
        }
    }

    // Set only once the page is in the scene, so the next call can tell a re-render from a page
    // change.
    win._last_render_key = std::pair<QString, int>(*key, page);
    // With a kept raster, tiles may start now. Otherwise the flag stays false and the wish travels
    // with the job, to be applied when its raster arrives.
    if (kept)
        win._tile_enabled_current = plan.tiles_wanted;
    else
        start_page_render(win, raster_key, plan.scene_scale, plan.tiles_wanted);
    // What is drawn over the page (phases, measurement graphics, item focus) follows the notice;
    // while a project is brought in step, in turns of their own after this one.
    announce_in_next_turns(win, Change::PageShown);
}

void report_render_failure(KelvoranQt& win, const QString& detail)
{
    set_status(win, QStringLiteral("PDF render failed: ") + detail);
}

} // namespace

// Finds something to show at the page's size until the real raster is ready: first the pixmap
// shown last, then a kept raster of any DPI, and last a blank framed sheet. The first two must
// match in rotation as well as page, because their pixels are already turned.
PageStandIn page_stand_in(KelvoranQt& win, const PageRasterKey& key, const PdfRect& bounds)
{
    KelvoranQt::PdfWorkspace& ws = tile_renderer::workspace(win);
    const double zoom = scene_zoom(win);
    const auto same_page = [&key](const PageRasterKey& other) {
        return other.pdf_key == key.pdf_key && other.page_index == key.page_index &&
               other.rotation == key.rotation;
    };
    if (ws.shown_raster && same_page(*ws.shown_raster) && !ws.shown_pixmap.isNull()) {
        // A raster has dpi / 72 pixels per PDF point, so dividing the scene zoom by that gives
        // scene units per pixel. At zoom 1.5 and 144 DPI the scale is 1.5 / 2 = 0.75: a page 600
        // points wide is 1200 pixels and covers 900 scene units, which is 600 * 1.5.
        const double scale = zoom / (ws.shown_raster->dpi / 72.0);
        return {ws.shown_pixmap, QTransform::fromScale(scale, scale)};
    }
    if (auto kept = ws.rasters.find_page(key.pdf_key, key.page_index, key.rotation)) {
        const double scale = zoom / (kept->first.dpi / 72.0);
        return {QPixmap::fromImage(kept->second), QTransform::fromScale(scale, scale)};
    }
    // A quarter turn swaps width and height: 90 and 270 leave a remainder of 90, while 0 and 180
    // leave none. The test also holds for negative angles such as -90.
    const bool sideways = key.rotation % 180 != 0;
    // The minimum of 1 keeps an empty page rectangle from causing a division by zero in shrink.
    const double width = std::max(1.0, (sideways ? bounds.height() : bounds.width()) * zoom);
    const double height = std::max(1.0, (sideways ? bounds.width() : bounds.height()) * zoom);
    // A small sheet stretched to the page: its frame stays thin at any size.
    const double shrink = 256.0 / std::max(width, height);
    // The longer side becomes 256 pixels. A 600 x 800 page at zoom 1.5 covers 900 x 1200, shrink
    // is 256 / 1200, and the sheet is 192 x 256. At least 2 pixels each way leave room for
    // opposite frame lines even on a very narrow page.
    QImage sheet(std::max(2, int(std::lround(width * shrink))),
                 std::max(2, int(std::lround(height * shrink))), QImage::Format_RGB32);
    sheet.fill(Qt::white);
    const QRgb frame = qRgb(160, 160, 160);
    for (int x = 0; x < sheet.width(); ++x) {
        sheet.setPixel(x, 0, frame);
        sheet.setPixel(x, sheet.height() - 1, frame);
    }
    for (int y = 0; y < sheet.height(); ++y) {
        sheet.setPixel(0, y, frame);
        sheet.setPixel(sheet.width() - 1, y, frame);
    }
    // Each axis has its own factor, which undoes the rounding and the 2 pixel minimum, so the
    // sheet covers the page exactly. In the example both are 4.6875, from 900 / 192 and 1200 /
    // 256.
    return {QPixmap::fromImage(sheet), QTransform::fromScale(width / sheet.width(), height / sheet.height())};
}

// Drops only the state of the edit, not its graphics; clear_scene removes those. Any mode other
// than PhaseEdit is left as it is, so a drawing tool stays active across a page change.
void end_page_editing(KelvoranQt& win)
{
    win._phase_edit_id.reset();
    if (win.mode == ToolMode::PhaseEdit)
        win.mode.reset();
    win._drag_handle = nullptr;
}

// scene->clear() deletes the items, so each pointer and list that refers to them is emptied first;
// one left behind would dangle. A new member that holds scene items has to be reset here too.
void clear_scene(KelvoranQt& win)
{
    // The tiles first: their items are taken off the scene and their tables emptied. A page render
    // in flight is for the page going away.
    tile_renderer::reset_tiles(win);
    tile_renderer::workspace(win).page_jobs.abandon();
    win._pdf_pixmap_item = nullptr;
    win._temp_preview_line = nullptr;
    win._temp_preview_poly = nullptr;
    win._temp_preview_label = nullptr;
    win._auto_rect_item = nullptr;
    win._drag_handle = nullptr;
    win._rubber_items.clear();
    win._edit_handles.clear();
    win._phase_edit_handles.clear();
    win._selection_outline_items.clear();
    win._earthwork_edge_preview_items.clear();
    win._earthwork_slope_preview_items.clear();
    win._dimension_graphics.clear();
    win._graphics_by_mid.clear();
    win._earthwork_graphics_by_id.clear();
    win._phase_graphics.clear();
    earthwork_graphics::forget_retired(win.scene);
    if (win.scene != nullptr)
        win.scene->clear();
}

// Draws the current page again without changing which page is chosen. A standard exception ends
// here, logged and shown in the status, so callers carry on; rotate_current_pdf, for example,
// still saves the turn.
void render_current_page(KelvoranQt& win)
{
    try {
        render_page(win);
    } catch (const std::exception& failure) {
        win._log_exception(QStringLiteral("load_pdf_page"), failure);
        report_render_failure(win, QString::fromUtf8(failure.what()));
    }
}

// Makes a page current and draws it. The index may be out of range, as it is clamped to the
// document, and the PDF shown can differ from key_asked when valid_pdf_key settles on another one.
void load_pdf_page(KelvoranQt& win, const std::optional<QString>& key_asked, int page_index)
{
    PerfTimer timer("load_pdf_page", [&] {
        return PerfFields{{"key", key_asked.value_or(QString())}, {"page", page_index}};
    });
    const std::optional<QString> key = pdf_controller::valid_pdf_key(win, key_asked);
    const PdfDocument* doc = document_of(win, key);
    // With nothing to show, selection, scene, cached layer pictures, page array and caption are
    // all brought back to the empty state.
    if (doc == nullptr) {
        win.pdf_section().current_pdf.reset();
        win.pdf_section().current_page = 0;
        try {
            end_page_editing(win);
            clear_scene(win);
            forget_pictures(win);
            win._auto_page_array.reset();
            refresh_lbl_page(win);
        } catch (...) {
            // An empty plan is the outcome either way.
        }
        return;
    }
    try {
        // Selecting the entry must not run the list's change handler, which would load the PDF's
        // first page in place of page_index.
        pdf_controller::set_combo_to_key(win, *key);
        win.pdf_section().current_pdf = key;
        win.pdf_section().current_page = clamp_page(page_index, doc->page_count());
        win._tile_enabled_current = false;
        render_page(win);
        refresh_lbl_page(win);
    } catch (const std::exception& failure) {
        win._log_exception(QStringLiteral("load_pdf_page"), failure);
        report_render_failure(win, QString::fromUtf8(failure.what()));
    }
}

// Does more than write text: it also stores the key that valid_pdf_key settled on and the clamped
// page, so the caption and the selection agree. Indexes count from 0 and the caption from 1, so
// index 0 of 5 pages reads "Page: 1/5".
void refresh_lbl_page(KelvoranQt& win)
{
    const std::optional<QString> key = pdf_controller::valid_pdf_key(win, win.pdf_section().current_pdf);
    const PdfDocument* doc = document_of(win, key);
    if (doc == nullptr) {
        // The selection is dropped only when no key is usable. A key without a document keeps its
        // selection and merely shows the empty caption.
        if (!key) {
            win.pdf_section().current_pdf.reset();
            win.pdf_section().current_page = 0;
        }
        show_no_page_caption(win);
        return;
    }
    pdf_controller::set_combo_to_key(win, *key);
    win.pdf_section().current_pdf = key;
    const int count = doc->page_count();
    win.pdf_section().current_page = clamp_page(win.pdf_section().current_page, count);
    if (win.lbl_page != nullptr)
        win.lbl_page->setText(
            QStringLiteral("Page: %1/%2").arg(win.pdf_section().current_page + 1).arg(count));
    if (win.lbl_scale_val != nullptr) {
        win.lbl_scale_val->setText(scale_label_text(scale_for(win.pdf_section()._pdf_state, key),
                                                    win.standard_section().unit_system));
    }
}

// Takes the finished render on the GUI thread. A result whose generation the job list no longer
// accepts is dropped, because the page it was made for has since been replaced or cleared.
void on_page_raster_ready(KelvoranQt& win, const PageRasterResult& result, double scene_scale,
                          bool tiles_wanted)
{
    KelvoranQt::PdfWorkspace& ws = tile_renderer::workspace(win);
    if (!ws.page_jobs.finish(result.generation) || result.cancelled)
        return;
    QGraphicsPixmapItem* item = win._pdf_pixmap_item;
    if (item == nullptr || win.scene == nullptr)
        return;
    if (!result.error.isEmpty() || result.image.isNull()) {
        // As a render that fails on the spot: logged and shown, and no page raster.
        const QString detail = result.error.isEmpty() ? QStringLiteral("empty raster") : result.error;
        win._log_exception(QStringLiteral("load_pdf_page"), PdfError(detail.toStdString()));
        report_render_failure(win, detail);
        // removeItem hands ownership back to the caller, so the item has to be deleted here, and
        // the pointer is cleared so that nothing uses it afterwards. Overlays already drawn stay
        // in the scene.
        win.scene->removeItem(item);
        delete item;
        win._pdf_pixmap_item = nullptr;
        return;
    }
    // Kept under its own key, so returning to this page at the same rotation and effective DPI can
    // show it without a new render while it is still held.
    ws.rasters.insert(result.key, result.image);
    show_raster(win, item, result.key, result.image, scene_scale);
    win.scene->setSceneRect(item->sceneBoundingRect());
    win._tile_enabled_current = tiles_wanted;
    // A view zoomed in while the raster was on its way asks for its tiles now.
    tile_renderer::schedule_tile_refresh(win);
}

bool page_render_pending(KelvoranQt& win)
{
    return tile_renderer::workspace(win).page_jobs.pending();
}

// Position in the project's PDF order, or -1 when the key is not in it; prev_page and next_page
// both treat -1 as no neighbour.
int pdf_index(const KelvoranQt& win, const QString& key)
{
    return static_cast<int>(win.pdf_section()._pdf_state.order.indexOf(key));
}

// Steps back one page, and from the first page of a PDF to the last page of the PDF before it. On
// the first page of the first PDF nothing happens.
void prev_page(KelvoranQt& win)
{
    const std::optional<QString> key = pdf_controller::valid_pdf_key(win, win.pdf_section().current_pdf);
    if (document_of(win, key) == nullptr)
        return;
    if (win.pdf_section().current_page > 0) {
        load_pdf_page(win, key, win.pdf_section().current_page - 1);
        return;
    }
    const int index = pdf_index(win, *key);
    if (index <= 0)
        return;
    // The previous PDF has to be open before loading, because its page count gives the index of
    // its last page. Count and load use the same returned key, so they belong to the same
    // document.
    const std::optional<QString> previous =
        pdf_controller::valid_pdf_key(win, win.pdf_section()._pdf_state.order.at(index - 1));
    if (const PdfDocument* doc = document_of(win, previous))
        load_pdf_page(win, previous, doc->page_count() - 1);
}

// Mirror of prev_page. Crossing into the next PDF always lands on page 0, so its page count is not
// needed beforehand and load_pdf_page does the opening.
void next_page(KelvoranQt& win)
{
    const std::optional<QString> key = pdf_controller::valid_pdf_key(win, win.pdf_section().current_pdf);
    const PdfDocument* doc = document_of(win, key);
    if (doc == nullptr)
        return;
    if (win.pdf_section().current_page < doc->page_count() - 1) {
        load_pdf_page(win, key, win.pdf_section().current_page + 1);
        return;
    }
    const int index = pdf_index(win, *key);
    if (index >= 0 && index + 1 < win.pdf_section()._pdf_state.order.size())
        load_pdf_page(win, win.pdf_section()._pdf_state.order.at(index + 1), 0);
}

void on_quality_changed(KelvoranQt& win)
{
    if (win.cb_quality == nullptr)
        return;
    const QVariant data = win.cb_quality->currentData();
    bool ok = false;
    const double value = data.toDouble(&ok);
    // Only a positive whole number is taken as a DPI: 150 passes, while 150.5, 0, NaN and an entry
    // without data leave the quality unchanged.
    if (!data.isValid() || !ok || !std::isfinite(value) || value != std::floor(value) || value <= 0.0)
        return;
    const int dpi = static_cast<int>(value);
    // Choosing the DPI already in use does nothing, which saves clearing and redrawing the scene.
    if (dpi == win.display_section()._render_dpi)
        return;
    win.display_section()._render_dpi = dpi;
    win._auto_page_array.reset();
    // The scene zoom does not change, so the view and every stored point stay where they are.
    render_current_page(win);
}

// Makes the list show the stored DPI. Signals are blocked because the index change would otherwise
// be taken as a choice by the user. A DPI missing from the list gets an entry of its own, which
// later calls find by its data, so it is not added twice.
void sync_quality_combo(KelvoranQt& win)
{
    QComboBox* combo = win.cb_quality;
    if (combo == nullptr)
        return;
    const QSignalBlocker blocker(combo);
    int index = combo->findData(win.display_section()._render_dpi);
    if (index < 0) {
        combo->addItem(custom_quality_label(win.display_section()._render_dpi),
                       win.display_section()._render_dpi);
        index = combo->count() - 1;
    }
    combo->setCurrentIndex(index);
}

int effective_render_dpi(const KelvoranQt& win, const QString& key, int page_index, int requested_dpi)
{
    if (const PdfDocument* doc = document_of(win, key))
        return kelvoran::effective_render_dpi(*doc, page_index, requested_dpi);
    // Without an open document the page size is unknown, so only the request counts: 0 or less
    // becomes the default, and a request of 50 is raised to 72.
    return std::max(requested_dpi > 0 ? requested_dpi : kDefaultRenderDpi, 72);
}

// Factor applied on top of the scene zoom to keep the page's colour raster within the area cap. A
// pixel of that raster is 1 / factor scene units: at 0.5, pixel 100 lies at scene position 200.
double page_raster_zoom(const KelvoranQt& win)
{
    if (!win.pdf_section().current_pdf)
        return 1.0;
    const auto [width, height] =
        page_size_for(win, *win.pdf_section().current_pdf, win.pdf_section().current_page);
    const double zoom = scene_zoom(win);
    return raster_area_zoom_within_cap(width * zoom, height * zoom);
}

// Renders on the calling thread, unlike the page raster, and keeps the result until a redraw,
// rotation or quality change resets it. The image is always RGB888, so readers can count on three
// bytes per pixel.
std::optional<QImage> get_page_color_array(KelvoranQt& win)
{
    if (win._auto_page_array)
        return win._auto_page_array;
    const PdfDocument* doc = document_of(win, win.pdf_section().current_pdf);
    if (doc == nullptr)
        return std::nullopt;
    try {
        QImage image = doc->render(win.pdf_section().current_page, scene_zoom(win) * page_raster_zoom(win),
                                   rotation_for_pdf(win, win.pdf_section().current_pdf))
                           .image;
        if (image.format() != QImage::Format_RGB888)
            image = image.convertToFormat(QImage::Format_RGB888);
        win._auto_page_array = std::move(image);
    } catch (...) {
        // No raster data this time; a later call tries again.
        return std::nullopt;
    }
    return win._auto_page_array;
}

// ---- Page coordinates and rotation ----------------------------------------------------------------

int rotation_for_pdf(const KelvoranQt& win, const std::optional<QString>& pdf_path)
{
    return pdf_rotation_for_path(win.pdf_section()._pdf_state, pdf_path);
}

std::pair<double, double> page_size_for(const KelvoranQt& win, const QString& pdf_path, int page_index)
{
    return kelvoran::page_size_for(win.pdf_section()._pdf_state, pdf_path, page_index);
}

// Takes scale and rotation from the caller, so points can be mapped for a zoom or turn other than
// the current one. The shorter overload fills in the window's present values.
QPointF pdf_to_scene_point(const KelvoranQt& win, const QString& pdf_path, int page_index, double x, double y,
                           double scale, int rotation)
{
    const Point p =
        pdf_to_scene(PdfPoint{x, y}, page_box_or_empty(win, pdf_path, page_index), scale, rotation);
    return QPointF(p.x, p.y);
}

QPointF pdf_to_scene_point(const KelvoranQt& win, const QString& pdf_path, int page_index, double x, double y)
{
    return pdf_to_scene_point(win, pdf_path, page_index, x, y, win._render_zoom,
                              rotation_for_pdf(win, pdf_path));
}

PdfPoint scene_to_pdf_point(const KelvoranQt& win, const QString& pdf_path, int page_index, double sx,
                            double sy, double scale, int rotation)
{
    return scene_to_pdf(Point{sx, sy}, page_box_or_empty(win, pdf_path, page_index), scale, rotation);
}

PdfPoint scene_to_pdf_point(const KelvoranQt& win, const QString& pdf_path, int page_index, double sx,
                            double sy)
{
    return scene_to_pdf_point(win, pdf_path, page_index, sx, sy, win._render_zoom,
                              rotation_for_pdf(win, pdf_path));
}

// A missing key and a missing page index are filled in separately from the current page. Unlike
// the point functions, which fall back to an empty page rectangle, this returns nothing when no
// mapping can be made for the page.
std::optional<PdfRect> scene_rect_to_pdf_rect(const KelvoranQt& win, const QRectF& rect,
                                              const std::optional<QString>& pdf_path,
                                              std::optional<int> page_index)
{
    const std::optional<QString> key = pdf_path ? pdf_path : win.pdf_section().current_pdf;
    if (!key)
        return std::nullopt;
    const std::optional<PageMapping> mapping = page_mapping_for(
        win.pdf_section()._pdf_state, *key, page_index.value_or(win.pdf_section().current_page),
        win._render_zoom, rotation_for_pdf(win, key));
    if (!mapping)
        return std::nullopt;
    return mapping->scene_rect_to_pdf(rect);
}

// _render_zoom must already hold the new zoom when this is called, as it is taken as the target;
// old_zoom and old_rotations describe how the geometry is stored now.
void remap_all_geometry(KelvoranQt& win, double old_zoom, const std::map<QString, int>& old_rotations)
{
    kelvoran::remap_all_geometry(win, old_zoom, win._render_zoom, old_rotations);
}

void rotate_current_pdf(KelvoranQt& win, int delta)
{
    if (!win.pdf_section().current_pdf)
        return;
    // The stored geometry is re-projected with the true page size, so the PDF must be open; a key
    // that cannot be opened is left unturned rather than turned without its geometry.
    const std::optional<QString> key = pdf_controller::valid_pdf_key(win, win.pdf_section().current_pdf);
    // valid_pdf_key can answer with another PDF, so the key must equal the current one; otherwise
    // the turn would be applied to a PDF the user did not choose.
    if (!key || *key != *win.pdf_section().current_pdf || document_of(win, key) == nullptr)
        return;
    // The geometry is turned before the redraw, so overlays drawn after the PageShown notice
    // already fit the new rotation. The colour array shows the old orientation and is dropped, and
    // the autosave comes last to include the turn.
    rotate_pdf_with_geometry(win, *key, delta, scene_zoom(win));
    win._auto_page_array.reset();
    render_current_page(win);
    win.autosave_project();
}

// Tells whether the active item already has a count on this page within tolerance of the point,
// limit included. Squared distances avoid a square root: with tolerance 5, an offset of 3 and 4
// gives 25 <= 25, a match. Both points must be in scene units.
bool count_exists_near(const KelvoranQt& win, const QPointF& point, double tolerance)
{
    if (!win.active_item_index || !win.pdf_section().current_pdf)
        return false;
    const double limit = tolerance * tolerance;
    for (const Measurement& m : win.takeoff_section().measurements) {
        // Counts of other items or pages do not match, so two items may be counted at the same
        // spot. The check for empty points must stay ahead of front(), which is undefined on an
        // empty list.
        if (m.item_idx != *win.active_item_index || m.typ != QLatin1String("Count") ||
            m.pdf_path != *win.pdf_section().current_pdf || m.page_index != win.pdf_section().current_page ||
            m.points.empty())
            continue;
        const double dx = m.points.front().x - point.x();
        const double dy = m.points.front().y - point.y();
        if (dx * dx + dy * dy <= limit)
            return true;
    }
    return false;
}

} // namespace kelvoran::ui::pdf_view
