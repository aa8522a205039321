// The window's methods of the PDF workspace: each forwards to the controller function of the same
// name (pdf_controller, pdf_view, tile_renderer).

#include "kelvoran/ui/window/main_window.h"

#include "kelvoran/ui/pdf/pdf_controller.h"
#include "kelvoran/ui/pdf/pdf_view.h"
#include "kelvoran/ui/pdf/tile_renderer.h"

namespace kelvoran::ui {

void KelvoranQt::connect_pdf_controls()
{
    pdf_controller::connect_controls(*this);
}

// ---- Registry and the PDF list ------------------------------------------------------------------

void KelvoranQt::action_add_pdf()
{
    pdf_controller::action_add_pdf(*this);
}

void KelvoranQt::action_del_pdf()
{
    pdf_controller::action_del_pdf(*this);
}

void KelvoranQt::action_rename_pdf()
{
    pdf_controller::action_rename_pdf(*this);
}

std::optional<QString> KelvoranQt::_valid_pdf_key(const std::optional<QString>& key)
{
    // Both the argument and the result can be empty. Go on with the returned key, not with the one
    // passed in, and test it first.
    return pdf_controller::valid_pdf_key(*this, key);
}

void KelvoranQt::_set_combo_to_key(const QString& key)
{
    // Addresses the PDF by key, while _on_pdf_changed() gets a position as int. pdf_index() leads
    // from a key to an int.
    pdf_controller::set_combo_to_key(*this, key);
}

void KelvoranQt::_on_pdf_changed(int idx)
{
    pdf_controller::on_pdf_changed(*this, idx);
}

// ---- The page on the plan -----------------------------------------------------------------------

void KelvoranQt::_load_pdf_page(const std::optional<QString>& key, int page_index)
{
    pdf_view::load_pdf_page(*this, key, page_index);
}

void KelvoranQt::_render_current_page()
{
    pdf_view::render_current_page(*this);
}

void KelvoranQt::_refresh_lbl_page()
{
    pdf_view::refresh_lbl_page(*this);
}

void KelvoranQt::prev_page()
{
    pdf_view::prev_page(*this);
}

void KelvoranQt::next_page()
{
    pdf_view::next_page(*this);
}

int KelvoranQt::pdf_index(const QString& key) const
{
    return pdf_view::pdf_index(*this, key);
}

void KelvoranQt::_on_quality_changed()
{
    pdf_view::on_quality_changed(*this);
}

void KelvoranQt::_sync_quality_combo()
{
    pdf_view::sync_quality_combo(*this);
}

int KelvoranQt::_effective_render_dpi(const QString& key, int page_index, int requested_dpi) const
{
    // requested_dpi is a wish and the result can differ from it, so render with the returned
    // value. The method is const and does not store it in the window.
    return pdf_view::effective_render_dpi(*this, key, page_index, requested_dpi);
}

std::optional<QImage> KelvoranQt::_get_page_color_array()
{
    // The image can be missing, so test the optional. The raster room detection reads the page
    // through the same pdf_view function.
    return pdf_view::get_page_color_array(*this);
}

void KelvoranQt::_clear_scene()
{
    pdf_view::clear_scene(*this);
}

// ---- Page coordinates and rotation ----------------------------------------------------------------

int KelvoranQt::_rotation_for_pdf(const std::optional<QString>& pdf_path) const
{
    return pdf_view::rotation_for_pdf(*this, pdf_path);
}

std::pair<double, double> KelvoranQt::_page_size_for(const QString& pdf_path, int page_index) const
{
    return pdf_view::page_size_for(*this, pdf_path, page_index);
}

QPointF KelvoranQt::_pdf_to_scene_point_custom(const QString& pdf_path, int page_index, double x, double y,
                                               double scale, int rot) const
{
    // Scale and rotation come from the caller, so a point can be converted for a view other than
    // the current one. The shorter forms below leave both to pdf_view.
    return pdf_view::pdf_to_scene_point(*this, pdf_path, page_index, x, y, scale, rot);
}

QPointF KelvoranQt::_pdf_to_scene_point(const QString& pdf_path, int page_index, double x, double y) const
{
    return pdf_view::pdf_to_scene_point(*this, pdf_path, page_index, x, y);
}

QPointF KelvoranQt::_pdf_point_to_scene(const QString& pdf_path, int page_index, double x, double y) const
{
    // Makes exactly the same call as _pdf_to_scene_point(). Both names have to keep giving the
    // same result, so change them together.
    return pdf_view::pdf_to_scene_point(*this, pdf_path, page_index, x, y);
}

PdfPoint KelvoranQt::_scene_to_pdf_point_custom(const QString& pdf_path, int page_index, double sx, double sy,
                                                double scale, int rot) const
{
    // The way back from the scene to the page. A point returns to its start only with the same
    // scale and rotation as on the way out; the separate type PdfPoint helps to keep page and
    // scene coordinates apart.
    return pdf_view::scene_to_pdf_point(*this, pdf_path, page_index, sx, sy, scale, rot);
}

PdfPoint KelvoranQt::_scene_to_pdf_point(const QString& pdf_path, int page_index, double sx, double sy) const
{
    return pdf_view::scene_to_pdf_point(*this, pdf_path, page_index, sx, sy);
}

std::optional<PdfRect> KelvoranQt::_scene_rect_to_pdf_rect(const QRectF& rect,
                                                           const std::optional<QString>& pdf_path,
                                                           std::optional<int> page_index) const
{
    return pdf_view::scene_rect_to_pdf_rect(*this, rect, pdf_path, page_index);
}

void KelvoranQt::_remap_all_geometry(double old_zoom, const std::map<QString, int>& old_rotations)
{
    // The zoom and rotations passed here are the old ones, so the caller has to save them before
    // it sets new values. Rotations are kept per PDF key, as one document can be turned
    // differently from another.
    pdf_view::remap_all_geometry(*this, old_zoom, old_rotations);
}

void KelvoranQt::_rotate_current_pdf(int delta)
{
    // delta is a change, not a target angle, so a repeated call turns the page further.
    pdf_view::rotate_current_pdf(*this, delta);
}

bool KelvoranQt::_count_exists_near(const QPointF& point, double tolerance) const
{
    return pdf_view::count_exists_near(*this, point, tolerance);
}

// ---- Background tiles -----------------------------------------------------------------------------

void KelvoranQt::_reset_tiles()
{
    tile_renderer::reset_tiles(*this);
}

void KelvoranQt::_schedule_tile_refresh()
{
    tile_renderer::schedule_tile_refresh(*this);
}

void KelvoranQt::_on_tile_ready(const TileResult& result)
{
    // A tile request can end here or in _on_tile_error(); work that must follow both outcomes has
    // to be reached from both.
    tile_renderer::on_tile_ready(*this, result);
}

void KelvoranQt::_on_tile_error(const TileFailure& failure)
{
    tile_renderer::on_tile_error(*this, failure);
}

bool KelvoranQt::_interaction_tiles_paused() const
{
    return tile_renderer::interaction_tiles_paused(*this);
}

void KelvoranQt::_forget_all_tile_documents()
{
    // Separate from _reset_tiles(), which calls another renderer function; neither forwarder calls
    // the other, so a caller that needs both has to make both calls.
    tile_renderer::forget_all(*this);
}

} // namespace kelvoran::ui
