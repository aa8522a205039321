#pragma once
// A left-button drag on the plan view between two points of a PDF page (page space, points), as
// the rectangle captures of the plan take it: press, one move, release.

#include "kelvoran/ui/pdf/pdf_view.h"
#include "kelvoran/ui/window/main_window.h"

#include <QGraphicsView>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTest>

namespace kelvoran::testing {

inline void drag_on_plan(ui::KelvoranQt& win, const QString& pdf_key, int page, QPointF from_pdf,
                         QPointF to_pdf)
{
    const QPointF a = ui::pdf_view::pdf_to_scene_point(win, pdf_key, page, from_pdf.x(), from_pdf.y());
    const QPointF b = ui::pdf_view::pdf_to_scene_point(win, pdf_key, page, to_pdf.x(), to_pdf.y());
    win.view->ensureVisible(QRectF(a, b).normalized());
    QWidget* viewport = win.view->viewport();
    QTest::mousePress(viewport, Qt::LeftButton, {}, win.view->mapFromScene(a));
    QTest::mouseMove(viewport, win.view->mapFromScene(b));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, win.view->mapFromScene(b));
}

} // namespace kelvoran::testing
