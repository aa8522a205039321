#pragma once
// A take-off page for widget tests of the plan's editing tools: the real window offscreen with a
// project file the test writes and opens: a floor area with the hole of its shaft cut-out and a
// kerb line, at 100 scene units per metre, snapping and ortho off. Boxes are recorded, questions
// answered to keep what they offer to delete, autosaves counted. page_look tells what the page
// shows of its measurements, to hold an edit's drawing against the rebuild of the whole page.

#include "kelvoran/base/logging_utils.h"
#include "kelvoran/pdf/pdf_writer.h"
#include "kelvoran/project/history_section.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/project_io.h"
#include "kelvoran/project/project_lock.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/measuring/measurement_graphics.h"
#include "kelvoran/ui/measuring/measurement_graphics_state.h"
#include "kelvoran/ui/project/project_controller.h"
#include "kelvoran/ui/window/main_window.h"

#include "test_support.h"
#include "ui/prompt_answers.h"

#include <gtest/gtest.h>

#include <QAbstractGraphicsShapeItem>
#include <QCheckBox>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <vector>

namespace kelvoran::ui::takeoff_page {

inline PointList square(double x, double y, double side)
{
    return {{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}};
}

// What the page shows of its measurements, graphic by graphic in stacking order: owner, kind, box,
// layer, visibility, opacity, selection, pen and brush, the outlines included and pointers left out,
// so that the page after an edit can be held against the rebuild of the whole page.
inline QStringList page_look(const KelvoranQt& w)
{
    namespace mg = measurement_graphics;
    QStringList out;
    const auto number = [](double v) { return QString::number(v, 'f', 2); };
    for (const QGraphicsItem* g : w.scene->items(Qt::AscendingOrder)) {
        if (g->parentItem() != nullptr)
            continue;
        const bool outline = g->data(mg::SLOT_OWNER).toString() == QLatin1String(mg::TAG_SELECTION_OUTLINE);
        if (!outline && !mg::is_measurement_graphic(g))
            continue;
        const QRectF box = g->sceneBoundingRect();
        QString line =
            QStringLiteral("%1 kind %2 part %3 box %4 %5 %6 %7 z %8 shown %9 opacity %10 selected %11")
                .arg(g->data(mg::SLOT_OWNER).toString())
                .arg(g->type())
                .arg(g->data(mg::SLOT_PART).toString())
                .arg(number(box.x()), number(box.y()), number(box.width()), number(box.height()))
                .arg(g->zValue())
                .arg(g->isVisible())
                .arg(g->opacity())
                .arg(g->isSelected());
        if (const auto* shape = dynamic_cast<const QAbstractGraphicsShapeItem*>(g)) {
            line += QStringLiteral(" pen %1 %2 brush %3")
                        .arg(shape->pen().color().name(QColor::HexArgb))
                        .arg(shape->pen().widthF())
                        .arg(shape->brush().style() == Qt::NoBrush
                                 ? QStringLiteral("none")
                                 : shape->brush().color().name(QColor::HexArgb));
        }
        out << line;
    }
    return out;
}

class TakeoffPageTest : public ::testing::Test
{
protected:
    void SetUp() override { reset_loggers_for_tests(); }
    void TearDown() override
    {
        if (opened)
            release_project_lock(*opened);
        opened.reset();
        reset_loggers_for_tests();
    }

    static Item item(const char* name, const char* typ, const char* unit = "m2")
    {
        Item it;
        it.name = QString::fromUtf8(name);
        it.typ = QString::fromLatin1(typ);
        it.unit = QString::fromLatin1(unit);
        it.color = {200, 40, 40};
        return it;
    }

    Measurement measurement(int id, int item_idx, const char* typ, PointList points)
    {
        Measurement m;
        m.id = id;
        m.item_idx = item_idx;
        m.pdf_path = key;
        m.typ = QString::fromLatin1(typ);
        m.points = std::move(points);
        return m;
    }

    // A test's own items and measurements beside those of the page, before it is written.
    virtual void add_to_takeoff(KelvoranQt&) {}

    // Measurements 1 (the floor), 2 (the kerb) and 3 (the shaft, the floor's hole 0).
    KelvoranQt& open_page()
    {
        KelvoranQt writer;
        writer._run_guarded_autosave = [](KelvoranQt&) {};
        key = add_pdf_bytes(
                  writer.pdf_section()._pdf_state,
                  write_simple_pdf(std::vector<PdfPageSpec>(static_cast<std::size_t>(std::max(1, page_count)),
                                                            PdfPageSpec{page_box, 0, "0 0 m 9 9 l S"})),
                  QStringLiteral("Plan.pdf"))
                  .key;
        writer.pdf_section()._pdf_state.set_scale(key, 100.0);
        writer.takeoff_section().items = {item("Floor", "Area"), item("Kerb", "Linear", "m"),
                                          item("Shaft", "Cutout")};
        Measurement floor = measurement(1, 0, "Area", square(100, 100, 800));
        floor.holes = std::vector<PointList>{square(300, 300, 100)};
        Measurement shaft = measurement(3, 2, "Cutout", square(300, 300, 100));
        shaft.cutout_parent_mid = 1;
        shaft.cutout_hole_index = 0;
        writer.takeoff_section().measurements = {
            floor, measurement(2, 1, "Linear", {{100, 1200}, {900, 1200}}), shaft};
        writer.takeoff_section()._next_measurement_id = 4;
        add_to_takeoff(writer);
        writer.pdf_section().current_pdf = key;
        writer.pdf_section().current_page = 0;
        const QString path = home.home_file(QStringLiteral("Page.morv"));
        save_project_file(path, collect_project_snapshot(writer));
        release_project_lock(writer);

        opened = std::make_unique<KelvoranQt>();
        opened->_run_guarded_autosave = [this](KelvoranQt&) { ++autosaves; };
        kelvoran::testing::record_boxes(opened->prompts,
                                        [this](QMessageBox::Icon, const QString& title, const QString& text) {
                                            boxes << title + QStringLiteral(": ") + text;
                                        });
        // The items a deletion leaves empty are offered for deletion; these tests keep them.
        opened->prompts.choose = [this](QWidget*, const ChoiceBox& box) {
            choices << box.title + QStringLiteral(": ") + box.text;
            return 1;
        };
        opened->prompts.question = [this](QWidget*, const QString& title, const QString& text,
                                          QMessageBox::StandardButtons, QMessageBox::StandardButton) {
            choices << title + QStringLiteral(": ") + text;
            return QMessageBox::No;
        };
        project_controller::open_project_file(*opened, path);
        opened->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(opened.get()));
        // The page was fitted to the view before the window had its size: fitted again, it shows
        // at the zoom a user sees it at first, which the picks' reach in pixels depends on.
        opened->view->resetTransform();
        opened->view->fitInView(opened->scene->sceneRect(), Qt::KeepAspectRatio);
        opened->chk_snap->setChecked(false);
        opened->chk_ortho->setChecked(false);
        opened->view->centerOn(500, 700);
        return *opened;
    }

    // The labels' places on screen follow each drawing and each move of the view at the next turn
    // of the event loop: true once they have.
    static bool labels_laid_out(const KelvoranQt& w)
    {
        const QTimer* timer = w._graphics_ui->label_layout_timer;
        return timer != nullptr && !timer->isActive();
    }

    QPoint pixel(KelvoranQt& w, const QPointF& scene) { return w.view->mapFromScene(scene); }
    // Where a press at that scene point lands after the view's rounding to pixels.
    QPointF landed(KelvoranQt& w, const QPointF& scene) { return w.view->mapToScene(pixel(w, scene)); }

    void click(KelvoranQt& w, const QPointF& scene, Qt::KeyboardModifiers mods = {})
    {
        QTest::mouseClick(w.view->viewport(), Qt::LeftButton, mods, pixel(w, scene));
    }

    static QString status(const KelvoranQt& w) { return w.lbl_status->text(); }
    static QString last_undo_note(const KelvoranQt& w)
    {
        return w.history_section()._undo_stack.empty()
                   ? QString()
                   : QString::fromStdString(
                         w.history_section()._undo_stack.back().fields.value("note", std::string()));
    }

    // Pages of the plan, all alike; the page's measurements are on the first.
    int page_count = 1;
    // The sheet's size in points: a letter page unless a test wants another.
    PdfRect page_box{0.0, 0.0, 612.0, 792.0};
    kelvoran::testing::TempHome home;
    std::unique_ptr<KelvoranQt> opened;
    QStringList boxes;
    // The questions asked, answered to keep.
    QStringList choices;
    QString key;
    int autosaves = 0;
};

} // namespace kelvoran::ui::takeoff_page
