#pragma once
// A project for the opening tools in the real window, offscreen, written by the test: a scaled page
// with two 4 m walls far apart, a 3 m x 3 m facade away from both, and an opening item "Zeta" that
// has an opening already. The opening form is answered through the prompt seam.

#include "kelvoran/base/unreadable_file.h"
#include "kelvoran/codes/code_memory.h"
#include "kelvoran/project/models.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/project_io.h"
#include "kelvoran/project/project_lock.h"
#include "kelvoran/project/project_reader.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/openings/opening_controller.h"
#include "kelvoran/ui/openings/opening_dialog.h"
#include "kelvoran/ui/openings/wall_opening_controller.h"
#include "kelvoran/ui/pdf/pdf_view.h"
#include "kelvoran/ui/pdf/scale_controller.h"
#include "kelvoran/ui/project/project_controller.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/quantities/quantity_controller.h"
#include "kelvoran/ui/window/main_window.h"

#include "test_support.h"
#include "ui/label_text.h"
#include "ui/prompt_answers.h"
#include "ui/scaled_page.h"
#include "ui/window_items.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QGraphicsView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <cmath>
#include <functional>
#include <memory>

namespace kelvoran::ui::testing_openings {

using kelvoran::testing::item_of;
using kelvoran::testing::TempHome;

constexpr int kWallA = 1;
constexpr int kWallB = 2;
constexpr int kFacade = 3;
constexpr int kZeta = 4;

class OpeningFlowPage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto writer = make_window();
        const kelvoran::testing::ScaledPage page = kelvoran::testing::add_scaled_page(*writer);
        const QString& key = page.key;
        pxpm = page.px_per_m;
        Item wall = item_of("Brick", "Wall", "m2");
        wall.height = 2.5;
        wall.wall_use_net = true;
        // Zeta: an opening item that has an opening already (of no size, so it deducts nothing). The
        // new item "Window" sorts after it until its first opening moves it ahead.
        Item zeta = item_of("Zeta", "Count", "pcs");
        zeta.opening_default_kind = QStringLiteral("window");
        writer->takeoff_section().items = {wall, item_of("Front", "Facade", "m2"),
                                           item_of("Window", "Area", "m2"), zeta};
        path = home.home_file(QStringLiteral("Openings.morv"));
        save_project_file(path, collect_project_snapshot(*writer));
        Json file = read_json_file(path);
        // Two 4 m walls far apart, and a facade of 3 m x 3 m away from both.
        const auto shape = [&key](int id, int item, const char* typ, PointList points) {
            Measurement m;
            m.id = id;
            m.item_idx = item;
            m.pdf_path = key;
            m.typ = QString::fromLatin1(typ);
            m.points = std::move(points);
            return to_json(m);
        };
        a0 = {100, 100};
        b0 = {100, 500};
        f0 = {600, 200};
        file["measurements"] = Json::array({
            shape(kWallA, 0, "Wall", {{a0.x(), a0.y()}, {a0.x() + 4 * pxpm, a0.y()}}),
            shape(kWallB, 0, "Wall", {{b0.x(), b0.y()}, {b0.x() + 4 * pxpm, b0.y()}}),
            shape(kFacade, 1, "Facade",
                  {{f0.x(), f0.y()},
                   {f0.x() + 3 * pxpm, f0.y()},
                   {f0.x() + 3 * pxpm, f0.y() + 3 * pxpm},
                   {f0.x(), f0.y() + 3 * pxpm}}),
        });
        Measurement zeta_opening;
        zeta_opening.id = kZeta;
        zeta_opening.item_idx = 3;
        zeta_opening.pdf_path = key;
        zeta_opening.typ = QStringLiteral("Count");
        zeta_opening.points = {{1000, 900}};
        zeta_opening.value = 1.0;
        zeta_opening.opening_kind = QStringLiteral("window");
        zeta_opening.opening_mode = QStringLiteral("count");
        file["measurements"].push_back(to_json(zeta_opening));
        write_json_file(path, file);
        release_project_lock(*writer);
        writer.reset();

        win = make_window();
        win->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(win.get()));
        ASSERT_EQ(project_controller::open_project_file(*win, path).status, OpenStatus::Opened)
            << boxes.join(u'\n').toStdString();
        win->chk_snap->setChecked(false);
        win->chk_ortho->setChecked(false);
    }

    void TearDown() override
    {
        if (win)
            release_project_lock(*win);
        win.reset();
    }

    std::unique_ptr<KelvoranQt> make_window()
    {
        auto made = kelvoran::testing::quiet_window(boxes);
        made->prompts.run_dialog = [this](QDialog& dialog) {
            auto* form = dynamic_cast<OpeningDialog*>(&dialog);
            if (form == nullptr)
                return int(QDialog::Rejected);
            ++forms_shown;
            return answer_form ? answer_form(*form) : name_by_kind(*form);
        };
        return made;
    }

    void choose_tool(const char* entry)
    {
        QPushButton* button = win->tool_buttons.value(QStringLiteral("Opening"));
        ASSERT_NE(button, nullptr);
        ASSERT_NE(button->menu(), nullptr);
        for (QAction* action : button->menu()->actions()) {
            if (action->text() == QLatin1String(entry)) {
                ASSERT_TRUE(action->isEnabled());
                action->trigger();
                return;
            }
        }
        FAIL() << "no entry " << entry;
    }

    QPoint pixel(const QPointF& scene) const { return win->view->mapFromScene(scene); }
    QPointF landed(const QPointF& scene) const { return win->view->mapToScene(pixel(scene)); }
    void click(const QPointF& scene)
    {
        QTest::mouseClick(win->view->viewport(), Qt::LeftButton, {}, pixel(scene));
    }

    int item_count(const char* name, const char* typ) const
    {
        int n = 0;
        for (const Item& item : win->takeoff_section().items)
            n += item.name == QLatin1String(name) && item.typ == QLatin1String(typ) ? 1 : 0;
        return n;
    }
    int window_item() const
    {
        return find_opening_item(win->takeoff_section().items, QStringLiteral("Window"));
    }
    int openings() const
    {
        int n = 0;
        for (const Measurement& m : win->takeoff_section().measurements)
            n += m.opening_kind.isEmpty() || m.id == kZeta ? 0 : 1;
        return n;
    }
    double brick_total() const
    {
        return quantity_controller::_aggregate_totals_by_item(*win).total(
            testing::item_index(win->takeoff_section().items, "Brick"));
    }
    QString label_text(int id) const { return testing::registered_label_text(*win, id); }

    // The opening form as a user who names the opening after its kind and takes its group's code.
    static int name_by_kind(OpeningDialog& form)
    {
        const bool door = form.cb_kind->currentData().toString() == QLatin1String("door");
        form.ed_name->setText(door ? QStringLiteral("Door") : QStringLiteral("Window"));
        form.ed_code->setText(door ? QStringLiteral("43") : QStringLiteral("42"));
        return QDialog::Accepted;
    }
    // The same with every row of the table deleted: a new item then gets the built-in rows.
    static int name_by_kind_without_rows(OpeningDialog& form)
    {
        name_by_kind(form);
        form.table->selectAll();
        form.btn_delete_row->click();
        return form.table->rowCount() == 0 ? int(QDialog::Accepted) : int(QDialog::Rejected);
    }

    TempHome home;
    // How the opening form is answered (name_by_kind when empty), and how often it was shown.
    std::function<int(OpeningDialog&)> answer_form;
    int forms_shown = 0;
    std::unique_ptr<KelvoranQt> win;
    QString path;
    double pxpm = 0.0;
    QPointF a0, b0, f0;
    QStringList boxes;
};

} // namespace kelvoran::ui::testing_openings
