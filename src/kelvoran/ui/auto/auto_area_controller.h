#pragma once
// Auto Vector for an active Area or Volume item: the chooser "Auto Area - vector fills" of the fill,
// hatch and texture styles in the page's sample rectangle, the search of the whole page for the
// chosen styles (on the automatic tools' worker, behind its progress box), and the commit of the
// outlines found, largest first, through the polygon finisher in batches of 120 with a question
// before each further batch and one undo step per batch.

#include "kelvoran/auto/area_fills.h"

#include <QImage>
#include <QRectF>
#include <QString>

#include <optional>
#include <vector>

class QTableWidgetItem;

namespace kelvoran::ui {

class KelvoranQt;

namespace auto_area_controller {

// The chooser's rows for the current page's sample (the sample texture row first); empty without
// a page, drawings or drawings in the sample.
std::vector<AreaStyleRow> auto_area_fill_style_rows(KelvoranQt& win);
// The chooser's first cell: a 190 x 92 picture of the row's sample drawing and the row's style as
// its data (a list of r, g, b, label, type).
QTableWidgetItem* area_style_preview_item(const AreaStyleRow& row);
// False when the sample holds no candidate; true otherwise, OK or Cancel.
bool show_auto_area_vector_dialog(KelvoranQt& win);

// Areas (or Volumes) of the active item for the chosen styles; the number stored.
int create_auto_area_from_fill_styles(KelvoranQt& win, const std::vector<AreaVectorStyle>& styles);
// The same for plain fill colours (empty labels).
int create_auto_area_from_fill_colors(KelvoranQt& win, const std::vector<Rgb>& colors);

// Commits the outlines (sorted in place, largest first) in batches of 120, asking before each
// further batch; returns the number of measurements stored.
int auto_area_commit_polygons(KelvoranQt& win, std::vector<PointList>& polygons, const QString& undo_label);
inline constexpr int kAreaBatchSize = kLineBatchSize;
// The batch's undo label: the plain label for a run of at most one batch, else with its range.
QString area_batch_label(const QString& undo_label, int first, int last, int total);

// What the last commit saw: the outlines handed to it, and whether every batch was committed.
int last_auto_area_candidate_total(const KelvoranQt& win);
bool last_auto_area_completed(const KelvoranQt& win);

// The convex hull of the dark pixels inside a scene rectangle of the current page, in scene units;
// none when nothing dark enough is there.
std::optional<PointList> extract_polygon_from_rect(KelvoranQt& win, const QRectF& scene_rect);

// Where the raster routes are reached (sample texture, raster fill fallback, raster hatch). Empty
// by default: the raster routes then find nothing.
void set_raster_area_fallback(RasterAreaFallback fallback);
const RasterAreaFallback& raster_area_fallback();

inline constexpr const char* kTitle = "Auto Area";
inline constexpr const char* kDialogTitle = "Auto Area - vector fills";
inline constexpr const char* kSearchText = "Searching the page for the chosen fills...";

QString created_status(int created, int total, bool completed, bool sample_texture);

} // namespace auto_area_controller

} // namespace kelvoran::ui
