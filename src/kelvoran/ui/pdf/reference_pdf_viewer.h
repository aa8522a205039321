#pragma once
// The read-only reference viewer: a separate, non-modal window that shows any page of any PDF of
// the project in the plan's rotation and scene units, and measures one straight distance at a time
// with two clicks (distance from that PDF's scale, direction angle and slope), each result copyable
// as a bare number. Nothing in it changes the project; it reads the window's PDFs, scales,
// rotations and render quality whenever it shows a page.

#include "kelvoran/project/pdf_renderer.h"
#include "kelvoran/ui/pdf/graphics.h"

#include <QDialog>
#include <QList>
#include <QPointF>
#include <QString>

#include <functional>
#include <optional>

QT_BEGIN_NAMESPACE
class QComboBox;
class QGraphicsItem;
class QGraphicsPixmapItem;
class QGraphicsScene;
class QLabel;
class QMouseEvent;
class QPushButton;
class QThreadPool;
QT_END_NAMESPACE

namespace kelvoran::ui {

class KelvoranQt;
struct PageRasterResult;

// The plan view with one change: a left press places a measure point. Wheel zoom about the cursor
// and middle-button panning stay; the left button never pans here.
class ReferencePdfView : public PdfGraphicsView
{
    Q_OBJECT

public:
    ReferencePdfView(QGraphicsScene* scene, QWidget* parent = nullptr);

    // Receives the scene position of every left press.
    void set_point_handler(std::function<void(const QPointF&)> handler)
    {
        point_handler_ = std::move(handler);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    std::function<void(const QPointF&)> point_handler_;
};

class ReferencePdfViewerDialog : public QDialog
{
    Q_OBJECT

public:
    // Builds the viewer over the window's PDFs and shows the window's current page (or the first
    // listed PDF's first page). The viewer frees itself when it is closed.
    explicit ReferencePdfViewerDialog(KelvoranQt& win);
    // A render still under way is cancelled and waited for.
    ~ReferencePdfViewerDialog() override;

    // Shows a page of a PDF open in the project; the index is clamped to the document. Keys that
    // are not open are ignored. The labels and the page's place are there at once, and points can
    // be placed on it; the raster is rendered on the viewer's own render thread and shown when it
    // arrives, the raster the plan shows or keeps of that page (or the page's outline) standing in
    // for it meanwhile. Showing another page cancels a render under way.
    void load_page(const QString& key, int page_index);
    // Whether the raster of the page shown is still on its way.
    bool render_pending() const { return _render_jobs.pending(); }
    // Removes the measurement; with reset_label the result label asks for two points again.
    void clear_measurement(bool reset_label = true);
    // Places a measure point (scene coordinates); the third starts a new measurement.
    void add_measure_point(const QPointF& point);
    void copy_distance();
    void copy_angle();

    KelvoranQt& win;
    std::optional<QString> _pdf_key;
    int _page_index = 0;
    QGraphicsPixmapItem* _pixmap_item = nullptr;
    QList<QPointF> _points;
    QList<QGraphicsItem*> _measure_items;
    std::optional<double> _last_distance_m;
    std::optional<double> _last_angle_deg;

    QComboBox* cb_pdf = nullptr;
    QPushButton* btn_prev = nullptr;
    QPushButton* btn_next = nullptr;
    QLabel* lbl_page = nullptr;
    QLabel* lbl_scale = nullptr;
    QPushButton* btn_clear = nullptr;
    QPushButton* btn_copy_distance = nullptr;
    QPushButton* btn_copy_angle = nullptr;
    QLabel* lbl_result = nullptr;
    QGraphicsScene* scene = nullptr;
    ReferencePdfView* view = nullptr;
    // The render in flight; the next page shown or the viewer's closing cancels it.
    PageRenderJobs _render_jobs;

protected:
    // A page loaded before the dialog had its size was fitted into the view's first, smaller size;
    // it is fitted again once the dialog is shown.
    void showEvent(QShowEvent* event) override;

private:
    QString _display_name(const QString& key) const;
    int _rotation_for_pdf(const QString& key) const;
    // Scene units per PDF point, as on the plan.
    double _scene_zoom() const;
    // The shown PDF's scale read live from the window (scene units per metre, 0 when not set).
    double _pdf_scale() const;
    void _on_pdf_changed(int index);
    // A render finished: shown when it is the one in flight; a failure shows its box and leaves the
    // page empty with the labels the viewer showed before the page was asked for.
    void _on_raster_ready(const PageRasterResult& result, double scene_scale);
    void _refresh_page_labels();
    void _draw_point(const QPointF& point);
    void _finish_measurement();
    // Whether the clipboard now holds exactly the text.
    bool _copy_to_clipboard(const QString& text);

    // One thread of its own, so that the plan's renders never wait behind the viewer's.
    QThreadPool* _render_pool = nullptr;
    // The label texts from before the page in flight was asked for, given back when it fails.
    struct Labels
    {
        QString page;
        QString scale;
        QString result;
    };
    Labels _labels_before;
};

namespace reference_pdf_viewer {

inline constexpr const char* RESULT_PROMPT = "Click two points to measure distance and angle.";

// Connects and enables the viewer's menu entry and button; the entry exists only while the viewer's
// feature is on, and the button is hidden otherwise.
void connect_controls(KelvoranQt& win);

// Opens the viewer: refuses with an information box when the project has no PDF, raises the viewer
// last opened while it is visible, and otherwise builds and shows a new one.
void action_show_reference_pdf_viewer(KelvoranQt& win);

} // namespace reference_pdf_viewer

} // namespace kelvoran::ui
