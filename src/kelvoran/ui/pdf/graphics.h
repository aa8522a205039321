#pragma once
// The plan view: a graphics view that zooms with the wheel about the cursor, pans with the middle
// button (or the left one while the window's tool is "grab"), draws more cheaply in fast mode, and
// announces every change of what it shows, on which the background page tiles depend. It knows
// nothing of measuring: the window tells it the tool mode and restores the tool's cursor after a pan.

#include "kelvoran/measuring/tool_mode.h"

#include <QGraphicsView>
#include <QPoint>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

QT_BEGIN_NAMESPACE
class QFocusEvent;
class QGraphicsScene;
class QMouseEvent;
class QWheelEvent;
QT_END_NAMESPACE

namespace kelvoran::ui {

class CachedItemLayer;

// Graphics at or above this count, added or removed in one go, make the views repaint whole.
inline constexpr qsizetype kWideSceneChange = 200;

// Called before many graphics are added to or removed from the scene at once: its views repaint
// whole instead of merging each graphic's rectangle into the region they repaint, a merge whose cost
// grows with every rectangle already in it (thousands of outlines took most of a selection's time).
// Fewer than kWideSceneChange graphics leave the views' own bookkeeping alone.
void prepare_wide_scene_change(QGraphicsScene* scene, qsizetype graphics);

class PdfGraphicsView : public QGraphicsView
{
    Q_OBJECT

public:
    // One wheel notch (120) zooms by this; a single event never zooms by more than a factor of 2
    // either way.
    static constexpr double kNotchFactor = 1.25;
    static constexpr double kMinEventFactor = 0.5;
    static constexpr double kMaxEventFactor = 2.0;
    // The whole view scale (screen pixels per scene unit, 150 scene units per inch of paper) stays
    // between these: 0.02 still shows an A0 sheet about 100 pixels wide, 64 shows 1/72 inch as
    // about 130 pixels, well past the 1200 dpi detail of the finest tiles, while the scroll ranges
    // stay far inside their integer limits even on the largest pages.
    static constexpr double kMinViewScale = 0.02;
    static constexpr double kMaxViewScale = 64.0;

    PdfGraphicsView(QGraphicsScene* scene, QWidget* parent = nullptr);

    // The factor a wheel event of this vertical delta (in 1/8 degree, 120 per notch) asks for.
    static double wheel_factor(double delta);
    // That factor cut so that the view scale stays within [kMinViewScale, kMaxViewScale]; 1.0 when
    // the view is already at the limit in that direction.
    static double clamped_zoom_factor(double current_scale, double factor);
    // The larger of the transform's horizontal and vertical scale factors.
    double view_scale() const;

    // Fast mode keeps only text antialiasing; off restores shape antialiasing and smooth pixmaps.
    void set_fast_mode(bool fast);
    bool fast_mode() const { return _fast_mode; }
    bool is_panning() const { return _panning; }

    // The window's tool mode (the left button pans where the mode's row says so); no mode without a
    // source.
    void set_tool_mode_source(std::function<std::optional<ToolMode>()> source)
    {
        tool_mode_source_ = std::move(source);
    }
    // Restores the cursor the current tool wants after a pan; false when it could not, and the
    // view then shows the arrow.
    void set_cursor_restorer(std::function<bool()> restorer) { cursor_restorer_ = std::move(restorer); }

    // The picture of the items the chooser picks, blitted at each paint instead of drawing them one
    // by one (see cached_item_layer.h); none until set.
    CachedItemLayer& enable_cached_layer(std::function<std::function<bool(const QGraphicsItem*)>()> chooser);
    CachedItemLayer* cached_layer() const { return cached_layer_; }

Q_SIGNALS:
    // After every wheel zoom and every pan step.
    void view_changed();

protected:
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void drawItems(QPainter* painter, int count, QGraphicsItem* items[],
                   const QStyleOptionGraphicsItem options[]) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void _end_panning();
    bool starts_pan(Qt::MouseButton button) const;

    bool _fast_mode = false;
    bool _panning = false;
    Qt::MouseButton _panning_button = Qt::NoButton;
    std::optional<QPoint> _last_mouse_pos;
    std::function<std::optional<ToolMode>()> tool_mode_source_;
    std::function<bool()> cursor_restorer_;
    CachedItemLayer* cached_layer_ = nullptr;
};

} // namespace kelvoran::ui
