#pragma once
// A take-off page for widget tests of the plan's editing tools: the real window offscreen with a
// project file the test writes and opens: a floor area with the hole of its shaft cut-out and a
// kerb line, at 100 scene units per metre, snapping and ortho off. Boxes are recorded, questions
// answered to keep what they offer to delete, autosaves counted.

#include "kelvoran/base/logging_utils.h"
#include "kelvoran/pdf/pdf_engine.h"
#include "kelvoran/pdf/pdf_state.h"
#include "kelvoran/project/project_io.h"
#include "kelvoran/project/project_lock.h"
#include "kelvoran/ui/project/project_controller.h"
#include "kelvoran/ui/window/main_window.h"

#include "test_support.h"
#include "ui/prompt_answers.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGraphicsView>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <memory>

namespace kelvoran::ui::takeoff_page {

inline PointList square(double x, double y, double side)
{
    return {{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}};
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
        key = add_pdf_bytes(writer._pdf_state,
                            write_simple_pdf({PdfPageSpec{{0, 0, 612, 792}, 0, "0 0 m 9 9 l S"}}),
                            QStringLiteral("Plan.pdf"))
                  .key;
        writer._pdf_state.set_scale(key, 100.0);
        writer.items = {item("Floor", "Area"), item("Kerb", "Linear", "m"), item("Shaft", "Cutout")};
        Measurement floor = measurement(1, 0, "Area", square(100, 100, 800));
        floor.holes = std::vector<PointList>{square(300, 300, 100)};
        Measurement shaft = measurement(3, 2, "Cutout", square(300, 300, 100));
        shaft.cutout_parent_mid = 1;
        shaft.cutout_hole_index = 0;
        writer.measurements = {floor, measurement(2, 1, "Linear", {{100, 1200}, {900, 1200}}), shaft};
        writer._next_measurement_id = 4;
        add_to_takeoff(writer);
        writer.current_pdf = key;
        writer.current_page = 0;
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
        opened->chk_snap->setChecked(false);
        opened->chk_ortho->setChecked(false);
        opened->view->centerOn(500, 700);
        return *opened;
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
        return w._undo_stack.empty()
                   ? QString()
                   : QString::fromStdString(w._undo_stack.back().fields.value("note", std::string()));
    }

    kelvoran::testing::TempHome home;
    std::unique_ptr<KelvoranQt> opened;
    QStringList boxes;
    // The questions asked, answered to keep.
    QStringList choices;
    QString key;
    int autosaves = 0;
};

} // namespace kelvoran::ui::takeoff_page
