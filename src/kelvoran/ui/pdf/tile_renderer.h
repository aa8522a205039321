#pragma once
// Background page tiles in the window. When the page raster was capped below the selected quality,
// the visible part of the page is cut into 1024-pixel tiles at a dpi tied to the zoom; each is
// rendered on the window's tile pool (two threads) from the PDF's bytes, and finished tiles are laid
// over the page raster. Planning waits until the view has been still for 650 ms and pauses while a
// drawing or editing tool is busy; a generation number drops results that arrive after the view or
// the page changed. The tables and the worker side are the core's TilePlanner and
// TileRenderService; this module runs them on the window's timer, pool and scene.

#include "kelvoran/project/pdf_renderer.h"
#include "kelvoran/ui/window/change_notices.h"
#include "kelvoran/ui/window/main_window.h"

#include <QImage>
#include <QMetaType>
#include <QObject>
#include <QPixmap>
#include <QRunnable>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

QT_BEGIN_NAMESPACE
class QGraphicsPixmapItem;
QT_END_NAMESPACE

namespace kelvoran::ui {

// The window's tile tables, the worker-side renderer it hands to tasks, and the rasters of pages
// already shown. It is also the receiver of every tile request and result: it goes with the
// window's members, before the window's children (the scene and the views, whose destruction still
// moves the scroll bars), so no request reaches a window whose state is already gone.
struct KelvoranQt::PdfWorkspace : public QObject
{
    TilePlanner tiles;
    // The scene item of every tile shown.
    std::map<TileKey, QGraphicsPixmapItem*> tile_items;
    // Shared with the tasks in flight, so it outlives the last of them.
    std::shared_ptr<TileRenderService> tile_service = std::make_shared<TileRenderService>();
    PageRasterCache rasters;
    // The full-page render in flight, cancelled and outdated by the next render or clear.
    PageRenderJobs page_jobs;
    // Called on the rendering thread before each full-page render; tests slow the render with it.
    std::function<void(const RenderCancel& cancel)> page_render_hook;
    // The pixmap of the last page render and the raster it was made from: drawing the same raster
    // again (a re-render after an edit) reuses it instead of converting the image again.
    std::optional<PageRasterKey> shown_raster;
    QPixmap shown_pixmap;
};

// A tile as it reaches the GUI thread. (x, y) is the pixel position of its top-left corner within
// the raster of the whole turned page at the tile's dpi, which places it exactly over the page.
struct KelvoranQt::TileResult
{
    std::uint64_t task_id = 0;
    TileKey key;
    PdfRect clip;
    QImage image;
    int x = 0;
    int y = 0;
    int generation = 0;
};

// A full-page render as it reaches the GUI thread: the raster, or why there is none.
struct PageRasterResult
{
    int generation = 0;
    PageRasterKey key;
    QImage image;
    bool cancelled = false;
    QString error;
};

struct KelvoranQt::TileFailure
{
    std::uint64_t task_id = 0;
    TileKey key;
    int generation = 0;
    QString message;
};

namespace tile_renderer {

// A task's signals. Made on the GUI thread with the task; the task schedules its deletion when it
// is done with it, so it lives until its queued signal has been posted whatever happens to the
// window's tables meanwhile.
class TileTaskSignals : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

Q_SIGNALS:
    void finished(const kelvoran::ui::KelvoranQt::TileResult& result);
    void error(const kelvoran::ui::KelvoranQt::TileFailure& failure);
};

// One tile to render on the pool. It holds the PDF's bytes (shared, never copied) and renders only
// from them.
class TileRenderTask : public QRunnable
{
public:
    TileRenderTask(std::shared_ptr<TileRenderService> service, TileTask task, QByteArray pdf_bytes,
                   TileTaskSignals* signals);
    ~TileRenderTask() override;
    TileRenderTask(const TileRenderTask&) = delete;
    TileRenderTask& operator=(const TileRenderTask&) = delete;

    void run() override;
    TileTaskSignals* signals_object() const { return signals_; }

private:
    std::shared_ptr<TileRenderService> service_;
    TileTask task_;
    QByteArray pdf_bytes_;
    TileTaskSignals* signals_;
};

// The window's tile state, made on first use.
KelvoranQt::PdfWorkspace& workspace(KelvoranQt& win);

// Drops every tile and invalidates every task in flight.
void reset_tiles(KelvoranQt& win);
// A zoom, pan or scroll: (re)starts the 650 ms debounce, or pauses tiles during an interaction.
void schedule_tile_refresh(KelvoranQt& win);
// The debounce timer's callback: plans the visible tiles and starts their tasks.
void refresh_tiles(KelvoranQt& win);
void queue_tile(KelvoranQt& win, const TileTask& task);
// The PDF's bytes for a worker (shared, never copied); empty when the project has none.
QByteArray pdf_bytes_for(const KelvoranQt& win, const QString& pdf_key);
// The body of a full-page render task (on its worker): the hook, the cancel check, the render from
// the bytes, and any failure or cancel told in the result rather than thrown.
PageRasterResult run_page_render(const PageRenderJobs::Job& job, TileRenderService& service,
                                 const std::function<void(const RenderCancel&)>& hook,
                                 const QByteArray& pdf_bytes, QThreadPool* band_pool);
void on_tile_ready(KelvoranQt& win, const KelvoranQt::TileResult& result);
void on_tile_error(KelvoranQt& win, const KelvoranQt::TileFailure& failure);
bool interaction_tiles_paused(const KelvoranQt& win);
// Whether tiles are wanted for what the plan shows now.
bool tiles_possible(KelvoranQt& win);

// Change notices: a replaced project drops every tile and the workers' copies of its PDFs, and
// forgets the last render, so that no view of the previous project's page is kept.
void on_change(KelvoranQt& win, Change changes);

// The workers' open copies of a PDF, or of every PDF, are closed at their next task.
void forget_pdf(KelvoranQt& win, const QString& pdf_key);
void forget_all(KelvoranQt& win);

} // namespace tile_renderer

} // namespace kelvoran::ui

Q_DECLARE_METATYPE(kelvoran::ui::KelvoranQt::TileResult)
Q_DECLARE_METATYPE(kelvoran::ui::KelvoranQt::TileFailure)
