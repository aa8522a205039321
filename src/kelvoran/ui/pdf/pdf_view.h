#pragma once
// One page of one PDF on the plan: loading and rendering it under the pixel cap at the selected
// quality, the page caption and scale label, browsing pages across PDFs, the quality list, turning
// a PDF with its stored geometry, and the window's point and rectangle transforms between PDF
// pages and the scene.

#include "kelvoran/measuring/tool_mode.h"
#include "kelvoran/pdf/pdf_types.h"
#include "kelvoran/project/pdf_renderer.h"

#include <QImage>
#include <QPixmap>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTransform>

#include <map>
#include <optional>
#include <utility>

namespace kelvoran::ui {

class KelvoranQt;
struct PageRasterResult;

namespace pdf_view {

// Forgets every scene item the window holds (tiles, the page raster, previews, rubber bands,
// handles, outlines and the graphics maps), then clears the scene. Every clear of the plan's scene
// goes through here, so no member is left pointing at a deleted item; a member that comes to hold
// scene items must be forgotten here too.
void clear_scene(KelvoranQt& win);

// Shows a page: the key resolved (another PDF when it cannot be shown), the page clamped to the
// document, rendered and captioned. Without any PDF the plan is emptied.
void load_pdf_page(KelvoranQt& win, const std::optional<QString>& key, int page_index);
// Draws the current page again from scratch, keeping the view when it shows the same page. The
// page's place, its caption and its overlays are there at once; its raster is rendered on the page
// render thread and shown when it arrives, the raster shown before (or the page's outline) standing
// in for it meanwhile. A new render or page cancels the one in flight.
void render_current_page(KelvoranQt& win);
// A full-page render finished (GUI thread): shown when it is the one in flight, dropped otherwise.
void on_page_raster_ready(KelvoranQt& win, const PageRasterResult& result, double scene_scale,
                          bool tiles_wanted);
// What stands for a page until its raster arrives: the raster of the same page shown or kept
// before, at another quality, else the page's white sheet with its outline; with the transform that
// lays it over the page in scene units.
struct PageStandIn
{
    QPixmap pixmap;
    QTransform transform;
};
PageStandIn page_stand_in(KelvoranQt& win, const PageRasterKey& key, const PdfRect& bounds);
// Whether the current page's raster is still on its way.
bool page_render_pending(KelvoranQt& win);
// "Page: n/N" and the scale label, or "Page: 0/0" and "Not set" without a PDF.
void refresh_lbl_page(KelvoranQt& win);

// Page browsing; at the first or last page the neighbouring PDF of the order follows.
void prev_page(KelvoranQt& win);
void next_page(KelvoranQt& win);
// Position of the key in the PDF order, -1 when absent.
int pdf_index(const KelvoranQt& win, const QString& key);

// The quality list's index change, and showing the selected quality in the list.
void on_quality_changed(KelvoranQt& win);
void sync_quality_combo(KelvoranQt& win);
// The dpi a full-page raster of that page is rendered at.
int effective_render_dpi(const KelvoranQt& win, const QString& key, int page_index, int requested_dpi);

// The current page at one pixel per scene unit (RGB888), cached until the next render, quality
// change or rotation; none without a page. A page past the raster cap is rendered smaller, at
// page_raster_zoom pixels per scene unit, so a 200-inch sheet never takes gigabytes.
std::optional<QImage> get_page_color_array(KelvoranQt& win);
double page_raster_zoom(const KelvoranQt& win);

// ---- Page coordinates and rotation ----------------------------------------------------------------

int rotation_for_pdf(const KelvoranQt& win, const std::optional<QString>& pdf_path);
// The page's width and height in points; (0, 0) without a document or that page.
std::pair<double, double> page_size_for(const KelvoranQt& win, const QString& pdf_path, int page_index);
// The forward mapping with a given zoom and rotation, and with the scene zoom and the PDF's own.
QPointF pdf_to_scene_point(const KelvoranQt& win, const QString& pdf_path, int page_index, double x, double y,
                           double scale, int rotation);
QPointF pdf_to_scene_point(const KelvoranQt& win, const QString& pdf_path, int page_index, double x,
                           double y);
PdfPoint scene_to_pdf_point(const KelvoranQt& win, const QString& pdf_path, int page_index, double sx,
                            double sy, double scale, int rotation);
PdfPoint scene_to_pdf_point(const KelvoranQt& win, const QString& pdf_path, int page_index, double sx,
                            double sy);
// The PDF rectangle bounding the scene rectangle's mapped corners, on the given or the current page;
// none without a PDF or when its page cannot be read.
std::optional<PdfRect> scene_rect_to_pdf_rect(const KelvoranQt& win, const QRectF& rect,
                                              const std::optional<QString>& pdf_path = std::nullopt,
                                              std::optional<int> page_index = std::nullopt);
// Re-projects stored geometry from an old scene zoom and old rotations to the current ones.
void remap_all_geometry(KelvoranQt& win, double old_zoom, const std::map<QString, int>& old_rotations);
// Turns the current PDF by delta degrees (snapped to a quarter turn) with its stored geometry, draws
// it again and requests an autosave.
void rotate_current_pdf(KelvoranQt& win, int delta);
// Whether a Count measurement of the active item on the current page has its first point within
// tolerance scene units of the point.
bool count_exists_near(const KelvoranQt& win, const QPointF& point, double tolerance = 6.0);

// Before the scene is cleared: phase vertex editing ends (its mode with it) and a dragged handle is
// let go, so that nothing points at an item the clear deletes.
void end_page_editing(KelvoranQt& win);

} // namespace pdf_view

} // namespace kelvoran::ui
