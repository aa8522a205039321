#pragma once
// The one mapping between a PDF page and the plan scene. Stored geometry is in scene units: 150 per
// inch of paper (PDF points times 150/72), after the PDF's user rotation of 0, 90, 180 or 270
// degrees, which turns the page clockwise as seen on screen, the same way the page raster and the
// tiles are turned. Scene (0, 0) is the top-left corner of the turned page, wherever MuPDF puts the
// page rectangle's origin.

#include "kelvoran/geometry/point.h"
#include "kelvoran/pdf/pdf_types.h"

#include <QRectF>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <utility>

namespace kelvoran {

class PdfState;
struct ProjectState;

inline constexpr int kRenderBaseDpi = 150;
// Scene units per PDF point.
inline constexpr double kSceneZoom = kRenderBaseDpi / 72.0;

// The whole-number part of the rotation, modulo 360 into 0 .. 359 (0 for a value that is no number).
int normalize_pdf_rotation(double rotation);
// The normalised rotation stored for the key (the empty key for none), 0 when none is stored.
int pdf_rotation_for_path(const std::map<QString, int>& rotations, const std::optional<QString>& pdf_path);
int pdf_rotation_for_path(const PdfState& registry, const std::optional<QString>& pdf_path);
// The nearest quarter turn, a value exactly halfway going to the even multiple of 90; 0 .. 270.
int snap_rotation(int degrees);

// The forward and inverse mapping for a page whose rectangle starts at (0, 0) with this width and
// height. A rotation other than a quarter turn maps like 0; the inverse divides by 1 for a scale of 0.
Point pdf_to_scene_coords(double x, double y, double page_width, double page_height, double scale,
                          int rotation);
PdfPoint scene_to_pdf_coords(double sx, double sy, double page_width, double page_height, double scale,
                             int rotation);

// The same for a page rectangle as MuPDF reports it, whose origin need not be (0, 0).
Point pdf_to_scene(const PdfPoint& p, const PdfRect& page, double scale, int rotation);
PdfPoint scene_to_pdf(const Point& p, const PdfRect& page, double scale, int rotation);

// One page's mapping with its zoom and rotation.
struct PageMapping
{
    PdfRect page;
    double zoom = kSceneZoom;
    int rotation = 0;

    Point to_scene(const PdfPoint& p) const { return pdf_to_scene(p, page, zoom, rotation); }
    Point to_scene(double x, double y) const { return pdf_to_scene(PdfPoint{x, y}, page, zoom, rotation); }
    PdfPoint to_pdf(const Point& p) const { return scene_to_pdf(p, page, zoom, rotation); }
    // The rectangle bounding the four mapped corners, so it stays a proper rectangle when turned.
    PdfRect scene_rect_to_pdf(const QRectF& rect) const;
    QRectF pdf_rect_to_scene(const PdfRect& rect) const;
    // The turned page's size in scene units.
    double scene_width() const;
    double scene_height() const;
};

// The page rectangle of a registered PDF's open document; none without a document or that page.
std::optional<PdfRect> page_box_for(const PdfState& state, const QString& pdf_key, int page_index);
// Its width and height, (0, 0) when it cannot be read.
std::pair<double, double> page_size_for(const PdfState& state, const QString& pdf_key, int page_index);
// The page's mapping at a zoom, with the PDF's stored rotation or a given one.
std::optional<PageMapping> page_mapping_for(const PdfState& state, const QString& pdf_key, int page_index,
                                            double zoom = kSceneZoom);
std::optional<PageMapping> page_mapping_for(const PdfState& state, const QString& pdf_key, int page_index,
                                            double zoom, int rotation);

// Where stored geometry finds its page rectangles; by default the registry's open documents.
using PageBoxLookup = std::function<std::optional<PdfRect>(const QString& pdf_key, int page_index)>;
PageBoxLookup page_boxes_of(const PdfState& state);

struct RemapReport
{
    // Records whose points were re-projected.
    int moved = 0;
    // Records that needed it but whose page rectangle could not be read: left as they were, since a
    // guessed page size would throw them off the drawing.
    int skipped = 0;
};

// Re-projects every measurement (points and holes), earthwork, phase and dimension record from an
// old scene zoom and old rotations to the new zoom and the state's current rotations. A record whose
// zoom and rotation are unchanged is left alone. The new zoom is the old one when not above 0, and
// 1 when that is not above 0 either.
RemapReport remap_all_geometry(ProjectState& state, double old_zoom, double new_zoom,
                               const std::map<QString, int>& old_rotations, const PageBoxLookup& boxes);
RemapReport remap_all_geometry(ProjectState& state, double old_zoom, double new_zoom,
                               const std::map<QString, int>& old_rotations);

// Turns a PDF by delta degrees: the registry's rotation is advanced, snapped to a quarter turn and
// stored, and the PDF's stored geometry is re-projected so it stays on the drawing. Returns the new
// rotation; nothing happens (and the stored rotation, or 0, is returned) for an empty key.
int rotate_pdf_with_geometry(ProjectState& state, const QString& pdf_key, int delta_deg,
                             double scene_zoom = kSceneZoom);
int rotate_pdf_with_geometry(ProjectState& state, const QString& pdf_key, int delta_deg, double scene_zoom,
                             const PageBoxLookup& boxes);

} // namespace kelvoran
