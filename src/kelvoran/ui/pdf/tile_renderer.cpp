/*
 * Lays sharper tiles over the page raster of the plan view and renders them away from the GUI
 * thread where a pool exists. schedule_tile_refresh runs or stops a debounce timer, refresh_tiles
 * asks the planner in ws.tiles which tiles the visible area needs, and queue_tile turns each into
 * a TileRenderTask. Results come back through queued signals to on_tile_ready or on_tile_error,
 * which report to the planner. The planner's keys and the graphics items in ws.tile_items describe
 * the same tiles and have to be changed together. Whole pages are rendered by run_page_render, and
 * the forget functions empty the caches.
 */
#include "kelvoran/ui/pdf/tile_renderer.h"

#include "kelvoran/base/logging_utils.h"
#include "kelvoran/pdf/pdf_engine.h"
#include "kelvoran/project/display_section.h"
#include "kelvoran/project/pdf_geometry.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/ui/pdf/graphics.h"
#include "kelvoran/ui/pdf/pdf_controller.h"

#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <exception>

namespace kelvoran::ui::tile_renderer {

// ---- The task on the pool -----------------------------------------------------------------------

TileRenderTask::TileRenderTask(std::shared_ptr<TileRenderService> service, TileTask task,
                               QByteArray pdf_bytes, TileTaskSignals* signals)
    : service_(std::move(service))
    , task_(std::move(task))
    , pdf_bytes_(std::move(pdf_bytes))
    , signals_(signals)
{
    setAutoDelete(true);
}

TileRenderTask::~TileRenderTask()
{
    // Runs after the task has posted its signal, or when the pool drops a task that never ran. The
    // signals object lives on the GUI thread, so it is deleted there, after what was posted to it.
    if (signals_ != nullptr)
        signals_->deleteLater();
}

// Failures of any type become an error signal, because an exception must not leave a pool thread,
// and because the planner has to hear of the failed task to plan its tile again.
void TileRenderTask::run()
{
    if (signals_ == nullptr || service_ == nullptr)
        return;
    try {
        PdfRaster raster = service_->render(task_.key, task_.clip, pdf_bytes_);
        // The conversion the GUI thread would otherwise make when it turns the image into a pixmap.
        QImage image = raster.image.convertToFormat(QImage::Format_RGB32);
        // The id, key and generation go back unchanged so that the planner can match the answer to
        // its request. The raster's x and y are the tile's pixel offset within the whole turned
        // page, from which on_tile_ready places it.
        KelvoranQt::TileResult result{task_.id, task_.key, task_.clip,      std::move(image),
                                      raster.x, raster.y,  task_.generation};
        Q_EMIT signals_->finished(result);
    } catch (const std::exception& failure) {
        Q_EMIT signals_->error(KelvoranQt::TileFailure{task_.id, task_.key, task_.generation,
                                                       QString::fromUtf8(failure.what())});
    } catch (...) {
        Q_EMIT signals_->error(KelvoranQt::TileFailure{task_.id, task_.key, task_.generation,
                                                       QStringLiteral("unknown failure")});
    }
}

// ---- The window side ----------------------------------------------------------------------------

namespace {

// The planner owns these two values and the window only holds copies, so this has to follow every
// planner call that may change them.
void sync_window_members(KelvoranQt& win, const KelvoranQt::PdfWorkspace& ws)
{
    win._tile_generation = ws.tiles.generation();
    win._tile_interaction_paused = ws.tiles.paused();
}

void remove_tile_item(KelvoranQt& win, KelvoranQt::PdfWorkspace& ws, const TileKey& key)
{
    const auto it = ws.tile_items.find(key);
    if (it == ws.tile_items.end())
        return;
    QGraphicsPixmapItem* item = it->second;
    // The entry leaves the table before the item is deleted, so the table never holds a dead
    // pointer. The key may be a reference into that very entry, as in the second loop of
    // reset_tiles, and must not be read after this line.
    ws.tile_items.erase(it);
    if (item == nullptr)
        return;
    // removeItem hands ownership back to the caller, hence the delete that follows. An item that
    // is in no scene, or in another one, is deleted directly.
    if (win.scene != nullptr && item->scene() == win.scene)
        win.scene->removeItem(item);
    delete item;
}

// Gives null for a missing view as well as for a view of another class, so callers need only one
// test.
const PdfGraphicsView* plan_view(const QGraphicsView* view)
{
    return qobject_cast<const PdfGraphicsView*>(view);
}

} // namespace

// Created on first use, so callers always get a workspace and need no null check.
KelvoranQt::PdfWorkspace& workspace(KelvoranQt& win)
{
    if (!win._pdf_workspace)
        win._pdf_workspace = std::make_shared<KelvoranQt::PdfWorkspace>();
    return *win._pdf_workspace;
}

void reset_tiles(KelvoranQt& win)
{
    KelvoranQt::PdfWorkspace& ws = workspace(win);
    for (const TileKey& key : ws.tiles.reset())
        remove_tile_item(win, ws, key);
    // Anything the tables no longer know of goes as well.
    while (!ws.tile_items.empty())
        remove_tile_item(win, ws, ws.tile_items.begin()->first);
    sync_window_members(win, ws);
}

// Panning in the earthworks view pauses the tiles too, not only panning in the plan view. A view
// that does not exist counts as not panning.
bool interaction_tiles_paused(const KelvoranQt& win)
{
    const auto panning = [](const QGraphicsView* view) {
        const PdfGraphicsView* plan = plan_view(view);
        return plan != nullptr && plan->is_panning();
    };
    return interaction_pauses_tiles(win.mode, !win._temp_points.empty(), win._drag_handle != nullptr,
                                    panning(win.view) || panning(win.earthworks_view));
}

// Tiles need a page raster to lie on, tiles enabled for the current page, and a loaded document.
// refresh_tiles relies on this test when it then reads current_pdf unchecked.
bool tiles_possible(KelvoranQt& win)
{
    if (win._pdf_pixmap_item == nullptr || !win._tile_enabled_current)
        return false;
    const std::optional<QString> key = pdf_controller::valid_pdf_key(win, win.pdf_section().current_pdf);
    return key && win.pdf_section()._pdf_state.has_document(*key);
}

void schedule_tile_refresh(KelvoranQt& win)
{
    KelvoranQt::PdfWorkspace& ws = workspace(win);
    // Tiles pay off only above the resolution of the page raster: with a base of 144 dpi, a chosen
    // 144 asks for none and 300 does.
    const bool possible = tiles_possible(win) && win.display_section()._render_dpi > win._render_base_dpi;
    switch (ws.tiles.request(possible, interaction_tiles_paused(win))) {
    case TilePlanner::Request::Ignored:
    case TilePlanner::Request::StillPaused:
        break;
    case TilePlanner::Request::Pause:
        if (win._tile_timer != nullptr)
            win._tile_timer->stop();
        break;
    case TilePlanner::Request::Restart:
        // Starting a running timer begins its wait anew, so a burst of calls, as from zooming,
        // leads to a timeout only after kTileDebounceMs without another request.
        if (win._tile_timer != nullptr)
            win._tile_timer->start(kTileDebounceMs);
        break;
    }
    sync_window_members(win, ws);
}

void refresh_tiles(KelvoranQt& win)
{
    KelvoranQt::PdfWorkspace& ws = workspace(win);
    PerfTimer timer("refresh_tiles", [&] {
        return PerfFields{{"key", win.pdf_section().current_pdf.value_or(QString())},
                          {"page", win.pdf_section().current_page},
                          {"pending", ws.tiles.pending_count()},
                          {"shown", ws.tiles.shown_count()}};
    });
    // Asked again although schedule_tile_refresh did so already: during the debounce wait a tool
    // may have been started or the page may have gone.
    if (!tiles_possible(win) || interaction_tiles_paused(win) || win.view == nullptr)
        return;
    const QString key = *win.pdf_section().current_pdf;
    const int rotation = pdf_rotation_for_path(win.pdf_section()._pdf_state, key);
    const std::optional<PageMapping> mapping = page_mapping_for(
        win.pdf_section()._pdf_state, key, win.pdf_section().current_page, win._render_zoom, rotation);
    if (!mapping)
        return;
    QGraphicsView* view = win.view;
    // Mapping a viewport rectangle gives a polygon, so its bounding box is taken; it is then
    // converted from scene to PDF coordinates for the planner.
    const QRectF visible = view->mapToScene(view->viewport()->rect()).boundingRect();
    TileView tile_view;
    tile_view.pdf_path = key;
    tile_view.page_index = win.pdf_section().current_page;
    tile_view.rotation = rotation;
    tile_view.page = mapping->page;
    tile_view.visible = mapping->scene_rect_to_pdf(visible);
    const PdfGraphicsView* plan = plan_view(view);
    // For a view of another class the larger axis factor counts, without its sign, so that a
    // mirrored axis works too: -2 and 1.5 give 2.
    tile_view.view_scale =
        plan != nullptr ? plan->view_scale()
                        : std::max(std::abs(view->transform().m11()), std::abs(view->transform().m22()));
    tile_view.selected_dpi = win.display_section()._render_dpi;
    for (const TileTask& task : ws.tiles.plan(tile_view, false))
        queue_tile(win, task);
    sync_window_members(win, ws);
}

// Throws nothing from the render: the result carries an image, the cancelled flag or an error
// text. Generation and key are filled in first, so that a failed or cancelled render can still be
// matched to its job.
PageRasterResult run_page_render(const PageRenderJobs::Job& job, TileRenderService& service,
                                 const std::function<void(const RenderCancel&)>& hook,
                                 const QByteArray& pdf_bytes, QThreadPool* band_pool)
{
    PageRasterResult result;
    result.generation = job.generation;
    result.key = job.key;
    try {
        if (hook)
            hook(*job.cancel);
        // A cancel that arrived before the work began, or during the hook, takes the same path as
        // one noticed inside render_page.
        if (job.cancel->cancelled())
            throw PdfRenderCancelled("The render was cancelled");
        result.image = service.render_page(job.key, pdf_bytes, job.cancel.get(), band_pool);
    } catch (const PdfRenderCancelled&) {
        // Caught ahead of std::exception so that a cancel is reported as such and not as an error.
        result.cancelled = true;
    } catch (const std::exception& failure) {
        result.error = QString::fromUtf8(failure.what());
    } catch (...) {
        result.error = QStringLiteral("unknown failure");
    }
    return result;
}

// Stored bytes take precedence over those of the open document, and an unknown key gives an empty
// array. The array is returned by value and shares its buffer, so a queued task keeps its data
// even when the project drops the PDF.
QByteArray pdf_bytes_for(const KelvoranQt& win, const QString& pdf_key)
{
    if (const QByteArray* stored = win.pdf_section()._pdf_state.bytes_of(pdf_key))
        return *stored;
    if (const PdfDocument* doc = win.pdf_section()._pdf_state.document(pdf_key))
        return doc->bytes();
    return QByteArray();
}

void queue_tile(KelvoranQt& win, const TileTask& task)
{
    KelvoranQt::PdfWorkspace& ws = workspace(win);
    const QByteArray bytes = pdf_bytes_for(win, task.key.pdf_path);

    // Has no parent: the task takes it over, and its destructor schedules the deletion.
    auto* signals = new TileTaskSignals;
    // With the workspace as context the handler runs in the workspace's thread, and the connection
    // ends with the workspace, so a late result is dropped then. Queued delivery also keeps a tile
    // rendered on the spot from changing the planner in the middle of refresh_tiles.
    QObject::connect(
        signals, &TileTaskSignals::finished, &ws,
        [&win](const KelvoranQt::TileResult& result) { tile_renderer::on_tile_ready(win, result); },
        Qt::QueuedConnection);
    QObject::connect(
        signals, &TileTaskSignals::error, &ws,
        [&win](const KelvoranQt::TileFailure& failure) { tile_renderer::on_tile_error(win, failure); },
        Qt::QueuedConnection);
    auto* runnable = new TileRenderTask(ws.tile_service, task, bytes, signals);
    if (win._tile_pool != nullptr) {
        win._tile_pool->start(runnable);
    } else {
        // Without a pool the tile is rendered here; its result still arrives through the queue.
        runnable->run();
        // Auto-delete is carried out by the pool alone, so a task run by hand has to be deleted by
        // hand.
        delete runnable;
    }
}

void on_tile_ready(KelvoranQt& win, const KelvoranQt::TileResult& result)
{
    KelvoranQt::PdfWorkspace& ws = workspace(win);
    const QString current = win.pdf_section().current_pdf.value_or(QString());
    // The placement is read before the tile is accepted, so that a tile that cannot be placed is
    // never counted as shown.
    const std::optional<PageMapping> mapping =
        result.key.pdf_path == current && !result.image.isNull()
            ? page_mapping_for(win.pdf_section()._pdf_state, result.key.pdf_path, result.key.page_index,
                               win._render_zoom, result.key.rotation)
            : std::nullopt;
    // Reached for another PDF's tile, an empty image, a page without mapping or a missing scene.
    // The planner is told of a failure so that the task does not stay pending.
    if (!mapping || win.scene == nullptr) {
        ws.tiles.fail(result.task_id, result.key);
        sync_window_members(win, ws);
        return;
    }
    const TilePlanner::Arrival arrival = ws.tiles.receive(result.task_id, result.key, result.generation,
                                                          current, win.pdf_section().current_page);
    // Done before the acceptance test, because the planner may give up tiles even when it turns
    // this one down.
    for (const TileKey& gone : arrival.removed)
        remove_tile_item(win, ws, gone);
    sync_window_members(win, ws);
    if (!arrival.accepted)
        return;

    // Pixel (0, 0) of the whole turned page at the tile's dpi is scene (0, 0), so a tile's own
    // pixel offset places it exactly, whatever the rounding of its clip to whole pixels.
    const double scale = mapping->zoom / (result.key.dpi / 72.0);
    auto* item = win.scene->addPixmap(QPixmap::fromImage(result.image));
    item->setOffset(0.0, 0.0);
    // With a zoom of 2 and a tile of 288 dpi, which is 4 pixels per point, the scale is 2 / 4 =
    // 0.5, so pixel column 1000 lands at scene x 500.
    item->setPos(result.x * scale, result.y * scale);
    item->setScale(scale > 0.0 ? scale : 1.0);
    // Items at the default depth of 0 are painted over the tile.
    item->setZValue(-90.0);
    item->setFlag(QGraphicsItem::ItemIsSelectable, false);
    const PdfGraphicsView* plan = plan_view(win.view);
    item->setTransformationMode(plan != nullptr && plan->fast_mode() ? Qt::FastTransformation
                                                                     : Qt::SmoothTransformation);
    // No other item may be stored under this key by now: the assignment replaces the pointer
    // without deleting what it pointed to.
    ws.tile_items[result.key] = item;
}

void on_tile_error(KelvoranQt& win, const KelvoranQt::TileFailure& failure)
{
    // The page raster stays in the tile's place; the tile is planned again at the next refresh.
    KelvoranQt::PdfWorkspace& ws = workspace(win);
    ws.tiles.fail(failure.task_id, failure.key);
    sync_window_members(win, ws);
}

// Clears the caches of one PDF, and the shown raster only if it belongs to that PDF. Tiles already
// in the scene are left alone; reset_tiles removes those.
void forget_pdf(KelvoranQt& win, const QString& pdf_key)
{
    KelvoranQt::PdfWorkspace& ws = workspace(win);
    ws.tile_service->forget_pdf(pdf_key);
    ws.rasters.drop_pdf(pdf_key);
    if (ws.shown_raster && ws.shown_raster->pdf_key == pdf_key) {
        ws.shown_raster.reset();
        ws.shown_pixmap = QPixmap();
    }
}

void on_change(KelvoranQt& win, Change)
{
    forget_all(win);
    reset_tiles(win);
    // The caches are empty now, so a kept key would name a render whose result is gone.
    win._last_render_key.reset();
}

// Leaves the planner and the tile items as they are, which is why on_change calls reset_tiles
// after it.
void forget_all(KelvoranQt& win)
{
    KelvoranQt::PdfWorkspace& ws = workspace(win);
    ws.tile_service->forget_all();
    ws.rasters.clear();
    ws.shown_raster.reset();
    ws.shown_pixmap = QPixmap();
}

} // namespace kelvoran::ui::tile_renderer
