#include "kelvoran/ui/pdf/reference_pdf_viewer.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include "kelvoran/pdf/pdf_engine.h"
#include "kelvoran/project/display_section.h"
#include "kelvoran/project/pdf_renderer.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/reference_measure.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/ui/pdf/pdf_view.h"
#include "kelvoran/ui/pdf/tile_renderer.h"
#include "kelvoran/ui/widgets/widgets.h"
#include "kelvoran/ui/window/main_window.h"

#include <QApplication>
#include <QBrush>
#include <QClipboard>
#include <QComboBox>
#include <QGraphicsEllipseItem>
#include <QGraphicsLineItem>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPen>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace kelvoran::ui {

namespace {

const QColor kMeasureColor(Qt::yellow);

QString prompt_text()
{
    return QString::fromLatin1(reference_pdf_viewer::RESULT_PROMPT);
}

} // namespace

// ---- ReferencePdfView ---------------------------------------------------------------------------

ReferencePdfView::ReferencePdfView(QGraphicsScene* scene, QWidget* parent)
    : PdfGraphicsView(scene, parent)
{
    // No tool mode source: the base class pans only with the middle button.
}

// A left press ends here and is accepted even when no handler is set, so the base view never sees
// it; other buttons go on to the base class.
void ReferencePdfView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        if (point_handler_)
            point_handler_(mapToScene(event->position().toPoint()));
        event->accept();
        return;
    }
    PdfGraphicsView::mousePressEvent(event);
}

// ---- ReferencePdfViewerDialog -------------------------------------------------------------------

ReferencePdfViewerDialog::ReferencePdfViewerDialog(KelvoranQt& window)
    : QDialog(&window)
    , win(window)
{
    // A closed viewer is never shown again, so it goes with its page picture.
    setAttribute(Qt::WA_DeleteOnClose);
    // Escape ends a QDialog through reject(), which emits finished as well. Asking for deferred
    // deletion more than once is harmless in Qt.
    connect(this, &QDialog::finished, this, &QObject::deleteLater);

    // With a single thread the renders run one after another, so a newly requested page starts
    // once the cancelled render before it has returned.
    _render_pool = new QThreadPool(this);
    _render_pool->setMaxThreadCount(1);

    setWindowTitle(QStringLiteral("PDF Viewer"));
    resize(1100, 760);
    cap_window_to_available(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);

    auto* top = new QHBoxLayout();
    top->setSpacing(6);
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(new QLabel(QStringLiteral("PDF:"), this));
    cb_pdf = new QComboBox(this);
    cb_pdf->setMinimumWidth(260);
    top->addWidget(cb_pdf);
    btn_prev = new QPushButton(QStringLiteral("<"), this);
    btn_prev->setToolTip(QStringLiteral("Previous page"));
    top->addWidget(btn_prev);
    btn_next = new QPushButton(QStringLiteral(">"), this);
    btn_next->setToolTip(QStringLiteral("Next page"));
    top->addWidget(btn_next);
    lbl_page = new QLabel(QStringLiteral("Page: 0/0"), this);
    top->addWidget(lbl_page);
    lbl_scale = new QLabel(QStringLiteral("Scale: Not set"), this);
    top->addWidget(lbl_scale);
    btn_clear = new QPushButton(QStringLiteral("Clear"), this);
    top->addWidget(btn_clear);
    btn_copy_distance = new QPushButton(QStringLiteral("Copy distance"), this);
    top->addWidget(btn_copy_distance);
    btn_copy_angle = new QPushButton(QStringLiteral("Copy angle"), this);
    top->addWidget(btn_copy_angle);
    lbl_result = new QLabel(prompt_text(), this);
    lbl_result->setMinimumWidth(360);
    top->addWidget(lbl_result);
    top->addStretch();
    layout->addLayout(top);

    scene = new QGraphicsScene(this);
    view = new ReferencePdfView(scene, this);
    view->setDragMode(QGraphicsView::NoDrag);
    view->set_point_handler([this](const QPointF& point) { add_measure_point(point); });
    layout->addWidget(view, 1);

    // The list is filled once, in project order, with the PDFs that have an open document. The key
    // travels as item data and the display name is just text, so two PDFs with the same name stay
    // distinct.
    for (const QString& key : win.pdf_section()._pdf_state.order) {
        if (win.pdf_section()._pdf_state.has_document(key))
            cb_pdf->addItem(_display_name(key), key);
    }
    // Connected after the list is filled: the first item added to an empty combo box changes its
    // index from -1 to 0, which would already load a page through _on_pdf_changed.
    connect(cb_pdf, &QComboBox::currentIndexChanged, this, [this](int index) { _on_pdf_changed(index); });
    // Stepping before the first page is harmless: index -1 is clamped to 0 by load_page, which
    // shows the first page again. Browsing here stays within one PDF.
    connect(btn_prev, &QPushButton::clicked, this, [this] {
        if (_pdf_key)
            load_page(*_pdf_key, _page_index - 1);
    });
    connect(btn_next, &QPushButton::clicked, this, [this] {
        if (_pdf_key)
            load_page(*_pdf_key, _page_index + 1);
    });
    connect(btn_clear, &QPushButton::clicked, this, [this] { clear_measurement(true); });
    connect(btn_copy_distance, &QPushButton::clicked, this, [this] { copy_distance(); });
    connect(btn_copy_angle, &QPushButton::clicked, this, [this] { copy_angle(); });

    // Without a listed PDF, _pdf_key and _pixmap_item stay empty, so the page buttons and clicks
    // on the view do nothing.
    if (cb_pdf->count() == 0) {
        lbl_result->setText(QStringLiteral("No PDFs are loaded in this project."));
        return;
    }
    // findData gives -1 when the window's current PDF is not in the list. The first listed PDF is
    // then opened at page 0, because the window's page number belongs to a different document.
    int index = win.pdf_section().current_pdf ? cb_pdf->findData(*win.pdf_section().current_pdf) : -1;
    const bool on_current = index >= 0;
    if (!on_current)
        index = 0;
    load_page(cb_pdf->itemData(index).toString(), on_current ? win.pdf_section().current_page : 0);
}

// Cancelling comes before waiting so that the wait need not last a whole render. The pool is a
// child object and would otherwise be destroyed after the dialog's own members, while a worker
// could still be using them. A result already posted is dropped by Qt together with the dialog.
ReferencePdfViewerDialog::~ReferencePdfViewerDialog()
{
    // Waited for here, while the dialog is whole: a render posts its result to it.
    _render_jobs.abandon();
    _render_pool->waitForDone();
}

QString ReferencePdfViewerDialog::_display_name(const QString& key) const
{
    const QString name = display_for(win.pdf_section()._pdf_state, key);
    return name.isEmpty() ? key : name;
}

int ReferencePdfViewerDialog::_rotation_for_pdf(const QString& key) const
{
    return pdf_view::rotation_for_pdf(win, key);
}

double ReferencePdfViewerDialog::_scene_zoom() const
{
    // The fallback for a zoom that is zero or negative is about 2.083 scene units per point: a
    // page 612 points wide would span 1275 units.
    return win._render_zoom > 0.0 ? win._render_zoom : 150.0 / 72.0;
}

double ReferencePdfViewerDialog::_pdf_scale() const
{
    return scale_for(win.pdf_section()._pdf_state, _pdf_key);
}

void ReferencePdfViewerDialog::_on_pdf_changed(int index)
{
    // The combo box reports -1 when nothing is selected. A PDF picked from the list starts at its
    // first page.
    if (index < 0)
        return;
    load_page(cb_pdf->itemData(index).toString(), 0);
}

void ReferencePdfViewerDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimised window is
    // restored, and must not undo the user's zoom.
    if (event->spontaneous())
        return;
    QPointer<ReferencePdfViewerDialog> self(this);
    // The zero timer runs once control is back in the event loop, when the view has its laid-out
    // size. If a point has been placed by then, the view is left alone so that the page does not
    // jump under the user.
    QTimer::singleShot(0, this, [self] {
        if (self && self->_pixmap_item != nullptr && self->_points.isEmpty()) {
            self->view->resetTransform();
            self->view->fitInView(self->_pixmap_item, Qt::KeepAspectRatio);
        }
    });
}

void ReferencePdfViewerDialog::load_page(const QString& key, int page_index)
{
    const PdfDocument* found = win.pdf_section()._pdf_state.document(key);
    if (key.isEmpty() || found == nullptr)
        return;
    const PdfDocument& doc = *found;
    _pdf_key = key;
    // The inner max keeps the range valid for a document with no pages: the upper bound becomes 0
    // instead of -1, and the index is 0.
    _page_index = std::clamp(page_index, 0, std::max(0, doc.page_count() - 1));
    {
        // Without the blocker, selecting the entry would call _on_pdf_changed, which would load
        // page 0 of that PDF in place of the page asked for.
        const QSignalBlocker blocker(cb_pdf);
        const int index = cb_pdf->findData(key);
        if (index >= 0)
            cb_pdf->setCurrentIndex(index);
    }

    // Taken before any label changes, and not while a render is pending. Going quickly from page 1
    // to 2 to 3 keeps the texts of page 1, so a failure on page 3 does not bring back those of
    // page 2, whose raster never arrived.
    if (!_render_jobs.pending())
        _labels_before = Labels{lbl_page->text(), lbl_scale->text(), lbl_result->text()};
    // The measurement goes first: scene->clear() deletes the scene's items, and clear_measurement
    // would then touch and delete marks that no longer exist.
    clear_measurement(false);
    scene->clear();
    _pixmap_item = nullptr;

    // The plan's capped render: a large sheet at a high quality is limited to the same pixel budget
    // as on the plan, and a page the plan has shown at this quality is not drawn again.
    const int rotation = _rotation_for_pdf(key);
    const PdfRect bounds = doc.page_bounds(_page_index);
    const PageRender plan = plan_page_render(bounds, win.display_section()._render_dpi, _scene_zoom());
    // The key holds the effective dpi, not the selected one, so a page whose dpi was limited is
    // looked up under the resolution it is really drawn at.
    const PageRasterKey raster_key = page_raster_key(key, _page_index, rotation, plan.effective_dpi);
    KelvoranQt::PdfWorkspace& ws = tile_renderer::workspace(win);
    const std::optional<QImage> kept = ws.rasters.find(raster_key);
    QGraphicsPixmapItem* item = nullptr;
    // A kept raster needs no render, but one under way for the page shown before must be dropped
    // or it would replace this picture. scene_scale turns raster pixels into scene units: at 0.5,
    // a raster 3000 pixels wide covers 1500 units.
    if (kept) {
        _render_jobs.abandon();
        item = scene->addPixmap(QPixmap::fromImage(*kept));
        item->setScale(plan.scene_scale);
    } else {
        const pdf_view::PageStandIn stand_in = pdf_view::page_stand_in(win, raster_key, bounds);
        item = scene->addPixmap(stand_in.pixmap);
        item->setTransform(stand_in.transform);
    }
    item->setTransformationMode(Qt::SmoothTransformation);
    item->setFlag(QGraphicsItem::ItemIsSelectable, false);
    // Far below the measurement items, which lie at 49 to 51.
    item->setZValue(-100.0);
    _pixmap_item = item;
    // Fixed to the page's area, so that marks and labels near the edge do not enlarge the
    // scrollable scene.
    scene->setSceneRect(item->sceneBoundingRect());
    view->resetTransform();
    view->fitInView(item, Qt::KeepAspectRatio);
    _refresh_page_labels();
    lbl_result->setText(prompt_text());
    if (kept)
        return;

    const PageRenderJobs::Job job = _render_jobs.begin(raster_key);
    const double scene_scale = plan.scene_scale;
    // The document bytes, the service and the hook are fetched here, on the GUI thread, so the
    // worker does not reach into the window. It uses the dialog just as the target to post to, and
    // the queued call runs _on_raster_ready on the dialog's thread.
    auto work = [this, service = ws.tile_service, hook = ws.page_render_hook, job,
                 bytes = tile_renderer::pdf_bytes_for(win, key), bands = win._band_pool, scene_scale] {
        PageRasterResult result = tile_renderer::run_page_render(job, *service, hook, bytes, bands);
        // The dialog waits for this task before it goes, so it is there to post to.
        QMetaObject::invokeMethod(
            this, [this, result = std::move(result), scene_scale] { _on_raster_ready(result, scene_scale); },
            Qt::QueuedConnection);
    };
    _render_pool->start(std::move(work));
}

void ReferencePdfViewerDialog::_on_raster_ready(const PageRasterResult& result, double scene_scale)
{
    // A result whose generation is no longer the current one belongs to a page already left and is
    // dropped without a message.
    if (!_render_jobs.finish(result.generation) || result.cancelled || _pixmap_item == nullptr)
        return;
    if (!result.error.isEmpty() || result.image.isNull()) {
        clear_measurement(false);
        scene->clear();
        _pixmap_item = nullptr;
        lbl_page->setText(_labels_before.page);
        lbl_scale->setText(_labels_before.scale);
        lbl_result->setText(_labels_before.result);
        const QString detail = result.error.isEmpty() ? QStringLiteral("empty raster") : result.error;
        win.prompts.critical(this, QStringLiteral("PDF Viewer"),
                             QStringLiteral("Failed to render PDF page:\n") + detail);
        return;
    }
    // Stored where load_page looks first, so coming back to this page at the same rotation and dpi
    // needs no new render.
    tile_renderer::workspace(win).rasters.insert(result.key, result.image);
    _pixmap_item->setTransform(QTransform());
    _pixmap_item->setPixmap(QPixmap::fromImage(result.image));
    _pixmap_item->setScale(scene_scale);
}

void ReferencePdfViewerDialog::_refresh_page_labels()
{
    const PdfDocument* doc = nullptr;
    if (_pdf_key)
        doc = win.pdf_section()._pdf_state.document(*_pdf_key);
    lbl_page->setText(reference_page_label(_page_index, doc != nullptr ? doc->page_count() : 0));
    lbl_scale->setText(reference_scale_label(_pdf_scale(), win.standard_section().unit_system));
}

// Expects the items in _measure_items to be alive, so it has to run before any scene->clear().
// Each item is taken out of the scene before it is deleted, and the list is emptied so that a
// second call does nothing more to them.
void ReferencePdfViewerDialog::clear_measurement(bool reset_label)
{
    _points.clear();
    _last_distance_m.reset();
    _last_angle_deg.reset();
    for (QGraphicsItem* item : std::as_const(_measure_items)) {
        if (item->scene() == scene)
            scene->removeItem(item);
        delete item;
    }
    _measure_items.clear();
    if (reset_label)
        lbl_result->setText(prompt_text());
}

void ReferencePdfViewerDialog::add_measure_point(const QPointF& point)
{
    if (_pixmap_item == nullptr)
        return;
    // Two stored points mean a finished measurement. A third click removes it and becomes point
    // one of the next, so the label asks for the second point again.
    if (_points.size() >= 2)
        clear_measurement(false);
    _points.append(point);
    _draw_point(point);
    if (_points.size() == 1)
        lbl_result->setText(QStringLiteral("Click the second point."));
    else
        _finish_measurement();
}

void ReferencePdfViewerDialog::_draw_point(const QPointF& point)
{
    QPen pen(kMeasureColor);
    pen.setWidthF(1.5);
    // The ellipse is given by its corner, hence the offset by half its size: a point at (100, 50)
    // gets a mark from (96, 46) to (104, 54). The sizes are scene units, so the mark grows and
    // shrinks with the zoom.
    QGraphicsEllipseItem* mark =
        scene->addEllipse(point.x() - 4.0, point.y() - 4.0, 8.0, 8.0, pen, QBrush(kMeasureColor));
    mark->setZValue(50.0);
    _measure_items.append(mark);
}

void ReferencePdfViewerDialog::_finish_measurement()
{
    if (_points.size() < 2)
        return;
    const QPointF p1 = _points.at(0);
    const QPointF p2 = _points.at(1);
    QPen pen(kMeasureColor);
    pen.setWidthF(2.0);
    QGraphicsLineItem* line = scene->addLine(p1.x(), p1.y(), p2.x(), p2.y(), pen);
    // Just under the point marks at 50, with the text above both at 51.
    line->setZValue(49.0);
    _measure_items.append(line);

    // Scale and unit system are read at this moment; changing them later leaves a finished
    // measurement as it is.
    const ReferenceMeasurement m = measure_reference(Point{p1.x(), p1.y()}, Point{p2.x(), p2.y()},
                                                     _pdf_scale(), win.standard_section().unit_system);
    _last_distance_m = m.distance_m;
    _last_angle_deg = m.angle_deg;
    lbl_result->setText(m.result_text());

    QGraphicsSimpleTextItem* label = scene->addSimpleText(m.label_text());
    label->setBrush(QBrush(kMeasureColor));
    // The text sits 8 units right of and below the middle of the line: for (100, 100) and (300,
    // 200) the middle is (200, 150) and the text starts at (208, 158).
    label->setPos((p1 + p2) / 2.0 + QPointF(8.0, 8.0));
    label->setZValue(51.0);
    _measure_items.append(label);
}

// Success is judged by reading the text back, because setting the clipboard reports no error.
bool ReferencePdfViewerDialog::_copy_to_clipboard(const QString& text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr)
        return false;
    clipboard->setText(text, QClipboard::Clipboard);
    // Platforms with a separate mouse selection, such as X11, get the text there too, for pasting
    // with the middle button. The result does not depend on it.
    if (clipboard->supportsSelection())
        clipboard->setText(text, QClipboard::Selection);
    // Pending events are handled so that the clipboard change can take effect before it is read
    // back. Other slots may run here, so callers build their text beforehand and do not read the
    // measurement again afterwards.
    QCoreApplication::processEvents();
    return clipboard->text(QClipboard::Clipboard) == text;
}

// Copies the stored value, not the label's text. The label can therefore turn into a confirmation
// while the measurement stays available for another copy.
void ReferencePdfViewerDialog::copy_distance()
{
    if (!_last_distance_m) {
        lbl_result->setText(
            QStringLiteral("Distance cannot be copied because scale is not set or no measurement exists."));
        return;
    }
    const QString text = reference_copy_distance_text(*_last_distance_m);
    if (_copy_to_clipboard(text))
        lbl_result->setText(QStringLiteral("Copied distance: ") + text);
    else
        lbl_result->setText(QStringLiteral("Distance was measured, but clipboard copy failed."));
}

// The angle is held apart from the distance, so it can still be copied when the distance cannot.
void ReferencePdfViewerDialog::copy_angle()
{
    if (!_last_angle_deg) {
        lbl_result->setText(QStringLiteral("No angle measurement exists."));
        return;
    }
    const QString text = reference_copy_angle_text(*_last_angle_deg);
    if (_copy_to_clipboard(text))
        lbl_result->setText(QStringLiteral("Copied angle: ") + text);
    else
        lbl_result->setText(QStringLiteral("Angle was measured, but clipboard copy failed."));
}

// ---- The window's side --------------------------------------------------------------------------

namespace reference_pdf_viewer {

// Both controls are bound to the same action name and the same function, so they behave alike. The
// handlers hold the window by reference, so it must outlive the connections.
void connect_controls(KelvoranQt& win)
{
    bind(win, win.act_show_reference_pdf_viewer, "action_show_reference_pdf_viewer",
         [&win] { action_show_reference_pdf_viewer(win); });
    bind(win, win.btn_reference_pdf_viewer, "action_show_reference_pdf_viewer",
         [&win] { action_show_reference_pdf_viewer(win); });
}

void action_show_reference_pdf_viewer(KelvoranQt& win)
{
    // This tests the project's order, not whether documents are open. If entries exist but none
    // has an open document, the viewer still opens and says so in its result label.
    if (win.pdf_section()._pdf_state.order.isEmpty()) {
        win.prompts.information(&win, QStringLiteral("PDF Viewer"),
                                QStringLiteral("Add a PDF to the project first."));
        return;
    }
    if (QDialog* open = win._reference_pdf_viewer.data(); open != nullptr) {
        if (open->isVisible()) {
            open->raise();
            open->activateWindow();
            return;
        }
        // Hidden without being closed: it would never be shown again, so it goes now.
        open->deleteLater();
    }
    // The constructor has already loaded a page when show() runs, which is why showEvent fits it
    // again. The pointer kept in the window lets the next call find this viewer instead of
    // building a second one.
    auto* viewer = new ReferencePdfViewerDialog(win);
    win._reference_pdf_viewer = viewer;
    viewer->show();
}

} // namespace reference_pdf_viewer

} // namespace kelvoran::ui
