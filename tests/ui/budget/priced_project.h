#pragma once
// A priced take-off written as a project file in either unit system and opened in a real window: a
// wall of boards (by area) and battens (by length) with two doors in it whose panes and stains are
// linear, a tiled floor, a deck priced by the book as a plain item, sockets by the piece, a path
// whose price was typed into its budget row, and a manual screed row; two phases cover it all. Every price is
// per unit of the system the project is written in, as a user of that system types it.

#include "kelvoran/base/json_io.h"
#include "kelvoran/budget/budget_row.h"
#include "kelvoran/codes/units.h"
#include "kelvoran/project/budget_section.h"
#include "kelvoran/project/models.h"
#include "kelvoran/project/price_section.h"
#include "kelvoran/project/project_io.h"
#include "kelvoran/project/project_lock.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/budget/budget_controller.h"
#include "kelvoran/ui/prices/pricebook_controller.h"
#include "kelvoran/ui/project/project_controller.h"
#include "kelvoran/ui/window/main_window.h"

#include "test_support.h"
#include "ui/budget_table_probe.h"
#include "ui/scaled_page.h"
#include "ui/window_items.h"

#include <QComboBox>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace kelvoran::testing {

struct PricedProject
{
    TempHome home;
    QStringList boxes;
    QString path;
    std::unique_ptr<ui::KelvoranQt> win;

    ~PricedProject()
    {
        if (win)
            release_project_lock(*win);
    }

    // Writes and opens the project; the budget is refreshed once.
    void open(const QString& system)
    {
        auto writer = quiet_window(boxes);
        const ScaledPage page = add_scaled_page(*writer);
        const double m = page.px_per_m;
        const bool imperial = system == QLatin1String("imperial");
        const QString area = area_unit_label(system);
        const QString length = length_unit_label(system);
        // A price per display unit of this system for a price per metric unit.
        const auto per_area = [&](double metric) {
            return price_to_display(metric, QStringLiteral("Area"), system);
        };
        const auto per_length = [&](double metric) {
            return price_to_display(metric, QStringLiteral("Linear"), system);
        };

        Item wall = item_of("Exterior wall", "Wall", to_utf8(area).c_str());
        wall.height = 3.0;
        wall.evs_code = QStringLiteral("22");
        wall.subcomponents = {
            Json{{"name", "Board"}, {"calculation_method", "area"}, {"unit", to_utf8(area)}},
            Json{{"name", "Batten"}, {"calculation_method", "length"}, {"unit", to_utf8(length)}}};
        Item door = item_of("Door", "Count", "pcs");
        door.opening_default_kind = QStringLiteral("door");
        door.evs_code = QStringLiteral("23");
        // Opening rows come in metres whatever the system: the budget shows them in its own.
        door.subcomponents = {
            Json{{"name", "Pane"}, {"calculation_method", "opening pane"}, {"unit", "m"}},
            Json{{"name", "Stain"}, {"calculation_method", "opening stain"}, {"unit", "m"}}};
        Item floor = item_of("Floor", "Area", to_utf8(area).c_str());
        floor.evs_code = QStringLiteral("21");
        floor.subcomponents = {
            Json{{"name", "Tiles"}, {"calculation_method", "area"}, {"unit", to_utf8(area)}}};
        Item deck = item_of("Deck", "Area", to_utf8(area).c_str());
        deck.evs_code = QStringLiteral("21");
        Item sockets = item_of("Sockets", "Count", "pcs");
        sockets.evs_code = QStringLiteral("24");
        Item path_item = item_of("Path", "Linear", to_utf8(length).c_str());
        path_item.evs_code = QStringLiteral("25");
        writer->takeoff_section().items = {wall, door, floor, deck, sockets, path_item};
        writer->standard_section().classification = QStringLiteral("EVS");
        writer->standard_section().unit_system = system;
        const double screed_qty = imperial ? 538.2 : 50.0;
        writer->budget_section()._manual_budget_rows = JsonList{Json{{"code", "31"},
                                                                     {"name", "Screed"},
                                                                     {"quantity", screed_qty},
                                                                     {"unit", to_utf8(area)},
                                                                     {"material_unit", per_area(18.75)}}};
        this->path = home.home_file(QStringLiteral("Priced.morv"));
        save_project_file(this->path, collect_project_snapshot(*writer));

        Json file = read_json_file(this->path);
        const auto shape = [&page](int id, int item, const char* typ, PointList points) {
            return page.shape(id, item, typ, std::move(points));
        };
        const auto rect = [&page](double x, double y, double w, double h) { return page.rect(x, y, w, h); };
        const auto door_at = [&](int id, double x) {
            Measurement made = shape(id, 1, "Count", {{x * m, 12 * m}});
            made.value = 1.0;
            made.opening_kind = QStringLiteral("door");
            made.opening_width = 0.9;
            made.opening_height = 2.1;
            made.opening_link_mid = 1;
            return to_json(made);
        };
        file["measurements"] = Json::array({
            to_json(shape(1, 0, "Wall", {{1 * m, 12 * m}, {13.37 * m, 12 * m}})),
            door_at(2, 4.0),
            door_at(3, 8.0),
            to_json(shape(4, 2, "Area", rect(1, 1, 4.13, 5.07))),
            to_json(shape(5, 3, "Area", rect(7, 1, 2.21, 3.3))),
            to_json(shape(6, 4, "Count", {{2 * m, 2 * m}})),
            to_json(shape(7, 4, "Count", {{3 * m, 2 * m}})),
            to_json(shape(8, 4, "Count", {{4 * m, 2 * m}})),
            to_json(shape(9, 5, "Linear", {{1 * m, 15 * m}, {9.44 * m, 15 * m}})),
        });
        // Two phases that split the wall and cover every measurement between them.
        const auto phase_of = [&](int id, const char* name, PointList points) {
            Phase phase;
            phase.id = id;
            phase.name = QString::fromLatin1(name);
            phase.pdf_path = page.key;
            phase.page_index = 0;
            phase.points = std::move(points);
            return to_json(phase);
        };
        const Json phases =
            Json::array({phase_of(1, "West", rect(0, 0, 6, 20)), phase_of(2, "East", rect(6, 0, 14, 20))});
        file["phases"] = phases;
        file["phase_state"] = Json{{"phases", phases}, {"next_phase_id", 3}};
        write_json_file(this->path, file);
        release_project_lock(*writer);
        writer.reset();

        win = quiet_window(boxes);
        win->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(win.get()));
        ASSERT_EQ(ui::project_controller::open_project_file(*win, this->path).status, OpenStatus::Opened)
            << boxes.join(u'\n').toStdString();
        ASSERT_EQ(win->standard_section().unit_system, system);
        win->price_section().material_price_rules = normalize_price_rules(Json::array({
            Json{{"match", "Board"}, {"price", per_area(45.75)}, {"unit", to_utf8(area)}},
            Json{{"match", "Batten"}, {"price", per_length(3.61)}},
            Json{{"match", "Pane"}, {"price", per_length(31.17)}},
            Json{{"match", "Stain"}, {"price", per_length(7.22)}},
            Json{{"match", "Tiles"}, {"price", per_area(68.89)}, {"unit", to_utf8(area)}},
            Json{{"match", "Deck"}, {"price", per_area(35.52)}},
            Json{{"match", "Sockets"}, {"price", 12.4}, {"unit", "pcs"}},
        }));
        win->price_section().labor_price_rules =
            normalize_price_rules(Json::array({Json{{"match", "Board"}, {"price", per_area(16.15)}},
                                               Json{{"match", "Tiles"}, {"price", per_area(23.14)}}}));
        ui::pricebook_controller::write_active_book(*win);
        // The path's price typed into its budget row, per unit of this system.
        const int path_index = item_index(win->takeoff_section().items, "Path");
        ASSERT_GE(path_index, 0);
        win->budget_section()._budget_overrides.edit()[path_index] =
            Json{{"_key", {"25", "Path", to_utf8(length)}},
                 {"material_unit", per_length(12.65)},
                 {"4", per_length(12.65)},
                 {"manual_price", true}};
        press_budget_refresh(*win, boxes);
    }

    void choose_units(const char* system)
    {
        const int index = win->cb_unit_system->findData(QString::fromLatin1(system));
        ASSERT_GE(index, 0);
        win->cb_unit_system->setCurrentIndex(index);
        ASSERT_EQ(win->standard_section().unit_system, QString::fromLatin1(system));
        press_budget_refresh(*win, boxes);
    }

    // The grand total of the budget as the table's last row holds it.
    double total() const
    {
        ui::budget_controller::current_budget(*win);
        const std::vector<BudgetRow>& rows = win->budget_section()._last_budget_evs_rows;
        if (rows.empty())
            return std::nan("");
        return _num(budget_cell(rows.back(), BUDGET_TOTAL_COL));
    }
};

inline long long cents(double money)
{
    return std::llround(money * 100.0);
}

} // namespace kelvoran::testing
