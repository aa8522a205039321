// The phase budget in the real window, offscreen, on a project file the test wrote: a scaled page
// with two areas, a plastered wall with a window in it, and a phase drawn over one area and the
// wall's left half with the window. The phase list names the phase by its page, and the table
// shows the phase's share of each item priced as the project prices it.

#include "kelvoran/base/rounding.h"
#include "kelvoran/base/workbook.h"
#include "kelvoran/budget/budget_row.h"
#include "kelvoran/codes/code_system.h"
#include "kelvoran/exports/email_viewer.h"
#include "kelvoran/project/models.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/phase_section.h"
#include "kelvoran/project/price_section.h"
#include "kelvoran/project/project_io.h"
#include "kelvoran/project/project_lock.h"
#include "kelvoran/project/session_section.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/services/email_compose.h"
#include "kelvoran/ui/budget/budget_build_worker.h"
#include "kelvoran/ui/budget/budget_controller.h"
#include "kelvoran/ui/budget/email_code_tree_view.h"
#include "kelvoran/ui/budget/phase_budget_view.h"
#include "kelvoran/ui/budget/phase_budget_worker.h"
#include "kelvoran/ui/budget/subcomponent_budget_view.h"
#include "kelvoran/ui/email/budget_picker_dialog.h"
#include "kelvoran/ui/email/email_composer.h"
#include "kelvoran/ui/prices/pricebook_controller.h"
#include "kelvoran/ui/prices/subcomponent_costs.h"
#include "kelvoran/ui/project/project_controller.h"
#include "kelvoran/ui/quantities/quantity_controller.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include "test_support.h"
#include "ui/budget_table_probe.h"
#include "ui/held_worker_starts.h"
#include "ui/scaled_page.h"
#include "ui/summary_tree_wait.h"
#include "ui/window_items.h"

#include <gtest/gtest.h>

#include <atomic>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QThreadPool>
#include <QTreeWidget>

namespace kelvoran::ui {
namespace {

using kelvoran::testing::TempHome;

class PhaseBudgetWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto writer = kelvoran::testing::quiet_window(boxes);
        const kelvoran::testing::ScaledPage page = kelvoran::testing::add_scaled_page(*writer);
        const double m = page.px_per_m;
        writer->takeoff_section().items = kelvoran::testing::areas_wall_and_window();
        writer->standard_section().classification = QStringLiteral("EVS");
        path = home.home_file(QStringLiteral("Phases.morv"));
        save_project_file(path, collect_project_snapshot(*writer));

        Json file = read_json_file(path);
        const auto shape = [&page](int id, int item, const char* typ, PointList points) {
            return page.shape(id, item, typ, std::move(points));
        };
        const auto rect = [&page](double x, double y, double w, double h) { return page.rect(x, y, w, h); };
        Measurement window_in_wall = shape(4, 3, "Count", {{3 * m, 12 * m}});
        window_in_wall.value = 1.0;
        window_in_wall.opening_kind = QStringLiteral("window");
        window_in_wall.opening_width = 1.2;
        window_in_wall.opening_height = 1.0;
        window_in_wall.opening_link_mid = 3;
        file["measurements"] = Json::array({
            to_json(shape(1, 0, "Area", rect(1, 1, 4, 5))),
            to_json(shape(2, 1, "Area", rect(7, 1, 2, 5))),
            to_json(shape(3, 2, "Wall", {{1 * m, 12 * m}, {11 * m, 12 * m}})),
            to_json(window_in_wall),
        });
        Phase phase;
        phase.id = 1;
        phase.name = QStringLiteral("Stage one");
        phase.pdf_path = page.key;
        phase.page_index = 0;
        phase.points = rect(0, 0, 6, 14);
        file["phases"] = Json::array({to_json(phase)});
        // The saved phase state wins over the plain list when both are there.
        file["phase_state"] = Json{{"phases", Json::array({to_json(phase)})}, {"next_phase_id", 2}};
        write_json_file(path, file);
        release_project_lock(*writer);
        writer.reset();

        ASSERT_NO_FATAL_FAILURE(open_in_a_new_window(path));
        // Values as the take-off leaves them once measured: a budget build reads them, never sets one.
        quantity_controller::_recompute_measurements_values(*win);
        ASSERT_EQ(win->phase_section().phases.size(), 1u);
        win->price_section().material_price_rules = normalize_price_rules(
            Json::array({Json{{"match", "Alpha"}, {"price", 2.345}}, Json{{"match", "Beta"}, {"price", 7}},
                         Json{{"match", "Plaster"}, {"price", 3}}}));
        win->price_section().labor_price_rules =
            normalize_price_rules(Json::array({Json{{"match", "Plaster"}, {"price", 2}}}));
        pricebook_controller::write_active_book(*win);
        kelvoran::testing::press_budget_refresh(*win, boxes);
    }

    // The window shown and exposed, with the project file opened in it, as a user opens one.
    void open_in_a_new_window(const QString& file)
    {
        win = kelvoran::testing::quiet_window(boxes);
        win->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(win.get()));
        ASSERT_EQ(project_controller::open_project_file(*win, file).status, OpenStatus::Opened)
            << boxes.join(u'\n').toStdString();
    }

    void TearDown() override
    {
        if (win)
            release_project_lock(*win);
        win.reset();
    }

    int row_named(const QString& description) const
    {
        for (int r = 0; r < win->table_phase_budget->rowCount(); ++r) {
            const QTableWidgetItem* item = win->table_phase_budget->item(r, BUDGET_DESCRIPTION_COL);
            if (item != nullptr && item->text() == description)
                return r;
        }
        return -1;
    }

    QString cell(int row, int column) const
    {
        const QTableWidgetItem* item = win->table_phase_budget->item(row, column);
        return item != nullptr ? item->text() : QString();
    }

    TempHome home;
    QStringList boxes;
    QString path;
    std::unique_ptr<KelvoranQt> win;
};

TEST_F(PhaseBudgetWindow, ShowsThePhasesShareOfEachItemPricedAsTheProject)
{
    budget_controller::refresh_phase_budget_view(*win, true);
    ASSERT_EQ(win->phase_budget_list->count(), 1);
    EXPECT_EQ(win->phase_budget_list->item(0)->text(), QStringLiteral("Stage one (plan.pdf p.1)"));
    ASSERT_EQ(win->_phase_budget_active_id, std::optional<int>(1));

    QStringList dump;
    for (int r = 0; r < win->table_phase_budget->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < BUDGET_COLUMN_COUNT; ++c)
            cells << cell(r, c);
        dump << cells.join(" | ");
    }
    const std::string shown = dump.join(u'\n').toStdString();
    // Alpha lies inside: 20 m2 at the book's 2.345, not the table's rounded 2,35.
    const int alpha = row_named(QStringLiteral("Alpha"));
    ASSERT_GE(alpha, 0) << shown;
    EXPECT_EQ(cell(alpha, BUDGET_QUANTITY_COL), QStringLiteral("20,00")) << shown;
    EXPECT_EQ(cell(alpha, BUDGET_UNIT_COL), QStringLiteral("m2"));
    EXPECT_EQ(cell(alpha, BUDGET_TOTAL_COL), QStringLiteral("46,90")) << shown;
    EXPECT_EQ(row_named(QStringLiteral("Beta")), -1) << "Beta lies outside the phase\n" << shown;
    // Half the wall (12.5 m2 gross) less the window on that half (1.2 m2), at 3 + 2 a square metre.
    const int plaster = row_named(QStringLiteral("Plaster"));
    ASSERT_GE(plaster, 0) << shown;
    EXPECT_EQ(cell(plaster, BUDGET_QUANTITY_COL), QStringLiteral("11,30")) << shown;
    EXPECT_EQ(cell(plaster, BUDGET_TOTAL_COL), QStringLiteral("56,50")) << shown;
    EXPECT_EQ(win->table_phase_budget->item(plaster, 0)->background().color(), QColor("#ffffff"));
    EXPECT_FALSE(win->table_phase_budget->item(plaster, 0)->flags() & Qt::ItemIsEditable);

    // A phase search matching nothing empties the table; clearing it brings the phase back.
    win->phase_budget_search->setText(QStringLiteral("no such phase"));
    EXPECT_EQ(win->table_phase_budget->rowCount(), 0);
    win->phase_budget_search->clear();
    EXPECT_GE(row_named(QStringLiteral("Alpha")), 0);
    // The table search keeps the hit's group rows.
    win->phase_budget_table_search->setText(QStringLiteral("plaster"));
    EXPECT_FALSE(win->table_phase_budget->isRowHidden(row_named(QStringLiteral("Plaster"))));
    EXPECT_TRUE(win->table_phase_budget->isRowHidden(row_named(QStringLiteral("Alpha"))));
}

// Three phases split Alpha (20 m2) in thirds. At 2.347 a third is 15.6467, 15.65 on its own, and
// three of them would make 46.95 where the project charges 46.94: each phase is charged what the
// running sum gives, in the list's order, whatever phase is shown first, and a price changed
// afterwards is carried anew (the carry of the phases before is not kept across a budget build).
TEST_F(PhaseBudgetWindow, PhasesThatSplitARowAddUpToTheProjectsRowToTheCent)
{
    const Phase base = win->phase_section().phases.front();
    const PointList whole = base.points;
    const double m = whole[1].x / 6.0;
    win->phase_section().phases.clear();
    for (int i = 0; i < 3; ++i) {
        Phase strip = base;
        strip.id = i + 1;
        strip.name = QStringLiteral("Strip %1").arg(i + 1);
        const double x0 = i == 0 ? 0.0 : (1.0 + 4.0 * i / 3.0) * m;
        const double x1 = i == 2 ? 6.0 * m : (1.0 + 4.0 * (i + 1) / 3.0) * m;
        strip.points = PointList{{x0, 0.0}, {x1, 0.0}, {x1, 14.0 * m}, {x0, 14.0 * m}};
        win->phase_section().phases.push_back(strip);
    }
    const auto alpha_in = [this](int phase) {
        win->phase_budget_list->setCurrentRow(phase);
        budget_controller::refresh_phase_budget_view(*win, true);
        const int row = row_named(QStringLiteral("Alpha"));
        return row < 0 ? -1.0 : cell(row, BUDGET_TOTAL_COL).replace(u',', u'.').toDouble();
    };
    const auto set_alpha_price = [this](double price) {
        win->price_section().material_price_rules = normalize_price_rules(
            Json::array({Json{{"match", "Alpha"}, {"price", price}}, Json{{"match", "Beta"}, {"price", 7}},
                         Json{{"match", "Plaster"}, {"price", 3}}}));
        pricebook_controller::write_active_book(*win);
        kelvoran::testing::press_budget_refresh(*win, boxes);
    };
    for (const double price : {2.347, 2.353}) {
        set_alpha_price(price);
        const double project = round_money(20.0 * price);
        const double own = round_money(20.0 / 3.0 * price);
        // The last phase first, then the others in turn, then the last again.
        const double last = alpha_in(2);
        const double first = alpha_in(0);
        const double second = alpha_in(1);
        EXPECT_EQ(alpha_in(2), last) << price;
        for (const double phase : {first, second, last})
            EXPECT_LE(std::abs(phase - own), 0.01 + 1e-9) << price << " " << phase;
        EXPECT_NEAR(first + second + last, project, 1e-9)
            << price << ": " << first << " + " << second << " + " << last;
        EXPECT_NE(3.0 * own, project) << "the fixture must need the carried cent";
    }
}

// "Refresh budget" redraws the phase budget along with the project budget, in every refresh mode and
// with the phase budget not shown: a price changed in the book is in the phase's rows at once.
TEST_F(PhaseBudgetWindow, RefreshBudgetRedrawsThePhaseBudget)
{
    budget_controller::refresh_phase_budget_view(*win, true);
    ASSERT_EQ(cell(row_named(QStringLiteral("Alpha")), BUDGET_TOTAL_COL), QStringLiteral("46,90"));
    budget_controller::set_auto_budget_refresh_mode(*win, QStringLiteral("off"), false);
    win->price_section().material_price_rules = normalize_price_rules(
        Json::array({Json{{"match", "Alpha"}, {"price", 3}}, Json{{"match", "Beta"}, {"price", 7}},
                     Json{{"match", "Plaster"}, {"price", 3}}}));
    pricebook_controller::write_active_book(*win);
    ASSERT_NE(budget_controller::_active_budget_subtab_text(*win), QStringLiteral("Phase budget"));
    kelvoran::testing::press_budget_refresh(*win, boxes);
    EXPECT_EQ(cell(row_named(QStringLiteral("Alpha")), BUDGET_TOTAL_COL), QStringLiteral("60,00"));
    EXPECT_FALSE(win->session_section()._phase_budget_dirty);
}

// The text under a header in a row of a sub-component table; the two tables order their columns
// differently.
QString sublayer_cell(const QTableWidget& table, int row, const QString& header)
{
    for (int c = 0; c < table.columnCount(); ++c) {
        if (table.horizontalHeaderItem(c) != nullptr && table.horizontalHeaderItem(c)->text() == header)
            return table.item(row, c) != nullptr ? table.item(row, c)->text() : QString();
    }
    return QStringLiteral("<no column %1>").arg(header);
}

int sublayer_row(const QTableWidget& table, const QString& description)
{
    for (int r = 0; r < table.rowCount(); ++r) {
        if (sublayer_cell(table, r, QStringLiteral("Description")) == description)
            return r;
    }
    return -1;
}

QString dump_table(const QTableWidget& table)
{
    QStringList rows;
    for (int r = 0; r < table.rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < table.columnCount(); ++c)
            cells << (table.item(r, c) != nullptr ? table.item(r, c)->text() : QString());
        rows << cells.join(QStringLiteral(" | "));
    }
    return rows.join(u'\n');
}

TEST_F(PhaseBudgetWindow, SubcomponentListsOfTheProjectAndThePhase)
{
    // Showing "Project sublayers" fills it once through the sub-tab switch.
    ASSERT_TRUE(win->session_section()._project_sublayers_dirty);
    for (int i = 0; i < win->budget_tabs->count(); ++i) {
        if (win->budget_tabs->tabText(i) == QLatin1String("Project sublayers"))
            win->budget_tabs->setCurrentIndex(i);
    }
    QTRY_VERIFY(!win->session_section()._project_sublayers_dirty);
    const QTableWidget& project = *win->table_project_sublayers;
    const std::string shown = dump_table(project).toStdString();
    const int plaster = sublayer_row(project, QStringLiteral("Plaster"));
    ASSERT_GE(plaster, 0) << shown;
    // The whole wall, 25 m2, less the window's 1.2 m2, at 3 + 2.
    EXPECT_EQ(sublayer_cell(project, plaster, QStringLiteral("Quantity")), QStringLiteral("23,80")) << shown;
    EXPECT_EQ(sublayer_cell(project, plaster, QStringLiteral("Material unit")), QStringLiteral("3,00"))
        << shown;
    EXPECT_EQ(sublayer_cell(project, plaster, QStringLiteral("Total")), QStringLiteral("119,00")) << shown;
    EXPECT_EQ(sublayer_cell(project, plaster, QStringLiteral("Formula")), QStringLiteral("area"));
    EXPECT_FALSE(project.item(plaster, 0)->flags() & Qt::ItemIsEditable);
    EXPECT_EQ(project.item(plaster, 0)->background().color(), QColor("#e6f0ff"));
    // Items without sub-components are lines of their own; the window counts one piece.
    EXPECT_EQ(
        sublayer_cell(project, sublayer_row(project, QStringLiteral("Alpha")), QStringLiteral("Quantity")),
        QStringLiteral("20,00"))
        << shown;
    EXPECT_EQ(sublayer_cell(project, sublayer_row(project, QStringLiteral("Beta")), QStringLiteral("Unit")),
              QStringLiteral("m2"))
        << shown;
    EXPECT_EQ(
        sublayer_cell(project, sublayer_row(project, QStringLiteral("Window")), QStringLiteral("Quantity")),
        QStringLiteral("1,00"))
        << shown;
    EXPECT_EQ(sublayer_row(project, QStringLiteral("Partition")), -1)
        << "the wall is budgeted by its plaster";

    // The phase: its list names the phase, its table the half wall and Alpha, not Beta.
    budget_controller::refresh_phase_sublayers_view(*win);
    ASSERT_EQ(win->phase_sublayer_list->count(), 1);
    EXPECT_EQ(win->phase_sublayer_list->item(0)->text(), QStringLiteral("Stage one (plan.pdf p.1)"));
    const QTableWidget& phase = *win->table_phase_sublayers;
    const std::string phase_shown = dump_table(phase).toStdString();
    EXPECT_EQ(
        sublayer_cell(phase, sublayer_row(phase, QStringLiteral("Plaster")), QStringLiteral("Quantity")),
        QStringLiteral("11,30"))
        << phase_shown;
    EXPECT_EQ(sublayer_cell(phase, sublayer_row(phase, QStringLiteral("Alpha")), QStringLiteral("Quantity")),
              QStringLiteral("20,00"))
        << phase_shown;
    EXPECT_EQ(sublayer_row(phase, QStringLiteral("Beta")), -1) << phase_shown;
    EXPECT_FALSE(win->session_section()._phase_sublayers_dirty);

    // A search that hides every phase leaves no phase and an empty table.
    win->phase_sublayer_search->setText(QStringLiteral("no such phase"));
    EXPECT_EQ(phase.rowCount(), 0);
    win->phase_sublayer_search->clear();
    EXPECT_GE(sublayer_row(phase, QStringLiteral("Plaster")), 0);
}

TEST_F(PhaseBudgetWindow, CountsThePhasesShareOfAnEarthwork)
{
    // A 6 m drain from x = 3 m to 9 m: the phase (x up to 6 m) holds half of it.
    const QString key = win->takeoff_section().measurements.front().pdf_path;
    const double m = scale_for(win->pdf_section()._pdf_state, key);
    EarthworkMeasurement drain;
    drain.id = 1;
    drain.kind = QStringLiteral("pipe");
    drain.name = QStringLiteral("Drain");
    drain.pdf_path = key;
    drain.page_index = 0;
    drain.points = {{3 * m, 8 * m}, {9 * m, 8 * m}};
    win->takeoff_section().earthworks.push_back(drain);
    kelvoran::testing::press_budget_refresh(*win, boxes);
    budget_controller::refresh_phase_budget_view(*win, true);

    const auto quantity_of = [](const QTableWidget& table) {
        for (int r = 0; r < table.rowCount(); ++r) {
            const QTableWidgetItem* item = table.item(r, BUDGET_DESCRIPTION_COL);
            if (item != nullptr && item->text() == QLatin1String("Drain"))
                return table.item(r, BUDGET_QUANTITY_COL)->text();
        }
        return QStringLiteral("<no row>");
    };
    // The two tables write their quantities with different decimals.
    const auto number = [](QString text) {
        return text.replace(QLatin1Char(','), QLatin1Char('.')).toDouble();
    };
    EXPECT_NEAR(number(quantity_of(*win->table_budget)), 6.0, 1e-9)
        << quantity_of(*win->table_budget).toStdString();
    EXPECT_EQ(quantity_of(*win->table_phase_budget), QStringLiteral("3,00"));
}

TEST(PhaseListEntry, NameAndPage)
{
    EXPECT_EQ(budget_controller::phase_list_entry_text("A", "embedded://plan.pdf#0123456789ab", 1),
              "A (plan.pdf p.2)");
    EXPECT_EQ(budget_controller::phase_list_entry_text(" ", "/x/y/Drawing.pdf", 0),
              "Phase (Drawing.pdf p.1)");
    EXPECT_EQ(budget_controller::phase_list_entry_text("B", "", 4), "B (phase p.5)");
}

// Every entry of an e-mail code tree, depth first.
void collect_entries(const EmailTreeNode& node, std::vector<EmailSummaryEntry>& out)
{
    out.insert(out.end(), node.items.begin(), node.items.end());
    for (const auto& [code, child] : node.children)
        collect_entries(child, out);
}

const EmailSummaryEntry* entry_named(const std::vector<EmailSummaryEntry>& entries, const QString& name)
{
    for (const EmailSummaryEntry& entry : entries) {
        if (entry.name == name)
            return &entry;
    }
    return nullptr;
}

TEST_F(PhaseBudgetWindow, EmailCodeTreeOfOnePhaseAndOfTheProject)
{
    std::vector<EmailSummaryEntry> phase;
    collect_entries(budget_controller::_email_evs_tree(*win, 1, 1), phase);
    const EmailSummaryEntry* alpha = entry_named(phase, "Alpha");
    ASSERT_NE(alpha, nullptr);
    EXPECT_NEAR(alpha->quantity, 20.0, 1e-6);
    EXPECT_EQ(alpha->measurement_ids, std::vector<int>{1});
    EXPECT_EQ(alpha->item_idx, -1);
    EXPECT_TRUE(alpha->label.endsWith(" Alpha - 20 m2") ||
                alpha->label.endsWith(QString::fromUtf8(" Alpha - 20 m²")))
        << alpha->label.toStdString();
    EXPECT_EQ(entry_named(phase, "Beta"), nullptr) << "Beta lies outside the phase";

    // Without a phase id the first phase is taken; an unknown phase gives an empty tree.
    std::vector<EmailSummaryEntry> first;
    collect_entries(budget_controller::_email_evs_tree(*win, 1), first);
    EXPECT_NE(entry_named(first, "Alpha"), nullptr);
    EXPECT_TRUE(budget_controller::_email_evs_tree(*win, 1, 99).empty());

    std::vector<EmailSummaryEntry> project;
    collect_entries(budget_controller::_email_evs_tree(*win), project);
    ASSERT_NE(entry_named(project, "Beta"), nullptr);
    EXPECT_NEAR(entry_named(project, "Beta")->quantity, 10.0, 1e-6);
    EXPECT_TRUE(entry_named(project, "Beta")->measurement_ids.empty());
}

// The composer's right half on the same project: the code tree checked by its rows, the phase
// summary, the sub-component list and what they put into the message.
TEST_F(PhaseBudgetWindow, ComposerSummaryTreeChecksPropagateAndFillTheMessage)
{
    EmailSendDialog* composer = win->email_widget;
    ASSERT_NE(composer, nullptr);
    EXPECT_TRUE(composer->btn_pick_budget->isEnabled());
    // Built when first shown: the project summary, nothing checked.
    EXPECT_EQ(composer->summary_tree->topLevelItemCount(), 0);
    win->tabs->setCurrentWidget(win->tab_email);
    QApplication::processEvents();
    kelvoran::testing::wait_for_summary_tree(*composer);
    QTreeWidget* tree = composer->summary_tree;
    ASSERT_GT(tree->topLevelItemCount(), 0);
    QTreeWidgetItem* alpha = nullptr;
    std::function<void(QTreeWidgetItem*)> find = [&](QTreeWidgetItem* item) {
        if (item->childCount() == 0 && item->text(0).contains("Alpha"))
            alpha = item;
        for (int i = 0; i < item->childCount(); ++i)
            find(item->child(i));
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        find(tree->topLevelItem(i));
    ASSERT_NE(alpha, nullptr);
    ASSERT_NE(alpha->parent(), nullptr);
    EXPECT_EQ(alpha->text(1), "20");
    EXPECT_TRUE(composer->_selected_summary_entries().empty());

    // One leaf: its ancestors partly checked, the message lists it without its code.
    alpha->setCheckState(0, Qt::Checked);
    QTreeWidgetItem* top = alpha;
    while (top->parent() != nullptr)
        top = top->parent();
    // Beta and the wall hang elsewhere: the top row is at most partly checked.
    EXPECT_NE(top->checkState(0), Qt::Unchecked);
    EXPECT_EQ(alpha->parent()->checkState(0) == Qt::Checked, alpha->parent()->childCount() == 1);
    const std::vector<Json> chosen = composer->_selected_summary_entries();
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0]["name"], "Alpha");
    EXPECT_NEAR(chosen[0]["quantity"].get<double>(), 20.0, 1e-6);
    const QString line = QStringLiteral("- ") + services::label_without_leading_code(alpha->text(0));
    EXPECT_FALSE(line.startsWith("- 1")) << line.toStdString();
    EXPECT_TRUE(composer->txt_preview->toPlainText().contains("\n" + line + "\n"))
        << composer->txt_preview->toPlainText().toStdString();
    // The whole branch from its top row, and unchecking the last leaf clears the ancestors.
    top->setCheckState(0, Qt::Checked);
    EXPECT_EQ(alpha->checkState(0), Qt::Checked);
    EXPECT_GE(composer->_selected_summary_entries().size(), 2u);
    top->setCheckState(0, Qt::Unchecked);
    alpha->setCheckState(0, Qt::Checked);
    alpha->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(top->checkState(0), Qt::Unchecked);

    // Insert selected: the heading and the line at the end of the body, which it replaces.
    alpha->setCheckState(0, Qt::Checked);
    composer->txt_body->setPlainText("Hello\n\n");
    composer->act_insert_selected->trigger();
    EXPECT_EQ(composer->txt_body->toPlainText(),
              "Hello\n\nSelected quantities:\n - " + services::label_without_leading_code(alpha->text(0)));

    // Sub-components: checked in their hidden list they still fill the message.
    ASSERT_GT(composer->subcomponent_list->count(), 0);
    QListWidgetItem* plaster = composer->subcomponent_list->item(0);
    EXPECT_TRUE(plaster->text().startsWith("Plaster")) << plaster->text().toStdString();
    composer->txt_body->setPlainText("{summary}\n{subcomponents}");
    plaster->setCheckState(Qt::Checked);
    EXPECT_FALSE(composer->subcomponent_list->isVisibleTo(composer));
    ASSERT_EQ(composer->_selected_subcomponent_entries().size(), 1u);
    EXPECT_EQ(composer->_selected_subcomponent_entries()[0]["item_idx"], nullptr);
    EXPECT_TRUE(composer->txt_preview->toPlainText().contains("- " + plaster->text()));
    composer->cbo_content_mode->setCurrentIndex(1);
    EXPECT_TRUE(composer->subcomponent_list->isVisibleTo(composer));
    EXPECT_FALSE(composer->summary_tree->isVisibleTo(composer));

    // The phase summary: its phase listed and chosen, Beta left out, the checks dropped.
    composer->cbo_summary_scope->setCurrentIndex(1);
    kelvoran::testing::wait_for_summary_tree(*composer);
    EXPECT_TRUE(composer->cbo_phase_select->isVisibleTo(composer));
    ASSERT_EQ(composer->cbo_phase_select->count(), 1);
    EXPECT_EQ(composer->cbo_phase_select->currentText(), "Stage one");
    EXPECT_EQ(composer->_selected_email_phase_id(), std::optional<int>(1));
    EXPECT_TRUE(composer->_selected_summary_entries().empty());
    EXPECT_TRUE(composer->_selected_subcomponent_entries().empty());
    bool beta = false;
    std::function<void(QTreeWidgetItem*)> look = [&](QTreeWidgetItem* item) {
        beta = beta || item->text(0).contains("Beta");
        for (int i = 0; i < item->childCount(); ++i)
            look(item->child(i));
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        look(tree->topLevelItem(i));
    EXPECT_FALSE(beta);
    ASSERT_GT(composer->subcomponent_list->count(), 0);
    EXPECT_TRUE(composer->subcomponent_list->item(0)->text().startsWith("Stage one: "));

    // The picker lists the project's lines and sub-components; the ticked come back budget first.
    BudgetPickerDialog picker(*win, 0);
    ASSERT_GE(picker.budget_list->topLevelItemCount(), 2);
    ASSERT_GE(picker.sublayer_list->topLevelItemCount(), 1);
    picker.sublayer_list->topLevelItem(0)->setCheckState(0, Qt::Checked);
    picker.budget_list->topLevelItem(1)->setCheckState(0, Qt::Checked);
    const std::vector<Json> picked = picker.selected_entries();
    ASSERT_EQ(picked.size(), 2u);
    EXPECT_TRUE(picked[0].contains("code"));
    EXPECT_TRUE(picked[1].contains("sub_refs"));
    // Another project (here the same file opened again): the lists are made anew from it, nothing
    // of the old checks stays to reach a workbook or package.
    composer->cbo_summary_scope->setCurrentIndex(0);
    kelvoran::testing::wait_for_summary_tree(*composer);
    alpha = nullptr;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        find(tree->topLevelItem(i));
    ASSERT_NE(alpha, nullptr);
    alpha->setCheckState(0, Qt::Checked);
    ASSERT_EQ(composer->_selected_summary_entries().size(), 1u);
    ASSERT_EQ(project_controller::open_project_file(*win, path).status, OpenStatus::Opened);
    // Values as the take-off leaves them once measured: a budget build reads them, never sets one.
    quantity_controller::_recompute_measurements_values(*win);
    QApplication::processEvents();
    EXPECT_TRUE(composer->_selected_summary_entries().empty());
    kelvoran::testing::wait_for_summary_tree(*composer);
    EXPECT_GT(tree->topLevelItemCount(), 0);
}

// Every row of a summary tree as "parent path / text | quantity | unit", sorted.
QStringList shown_rows(const QTreeWidget& tree)
{
    QStringList rows;
    std::function<void(const QTreeWidgetItem*, const QString&)> walk = [&](const QTreeWidgetItem* item,
                                                                           const QString& path) {
        rows << QStringLiteral("%1/%2|%3|%4").arg(path, item->text(0), item->text(1), item->text(2));
        for (int i = 0; i < item->childCount(); ++i)
            walk(item->child(i), path + QLatin1Char('/') + item->text(0));
    };
    for (int i = 0; i < tree.topLevelItemCount(); ++i)
        walk(tree.topLevelItem(i), QString());
    rows.sort();
    return rows;
}

// The same of a code tree, as the composer shows its groups and entries.
QStringList tree_rows(const EmailTreeNode& node, const QString& path = {})
{
    QStringList rows;
    for (const auto& [code, child] : node.children) {
        const QString text = (child.code + QLatin1Char(' ') + child.name).trimmed();
        rows << QStringLiteral("%1/%2||").arg(path, text);
        rows << tree_rows(child, path + QLatin1Char('/') + text);
    }
    // The window shows a line's quantity with the decimal comma of every other view, in its label
    // too; the entry behind it keeps the label with a point.
    for (const EmailSummaryEntry& entry : node.items) {
        const QString kept = email_entry_label(entry.code, entry.name, entry.quantity, entry.unit);
        const QString label =
            entry.label == kept ? email_shown_entry_label(entry.code, entry.name, entry.quantity, entry.unit)
                                : entry.label;
        rows << QStringLiteral("%1/%2|%3|%4")
                    .arg(path, label, email_shown_quantity_text(entry.quantity), entry.unit);
    }
    rows.sort();
    return rows;
}

// The project's tree as the tab built it on the GUI thread, from a build of its own over the
// take-off.
EmailTreeNode take_off_tree(KelvoranQt& win)
{
    BudgetLeafScope scope;
    scope.include_openings = true;
    scope.totals_by_item = quantity_controller::_aggregate_totals_by_item(win).entries();
    std::vector<EmailTreeRow> rows;
    for (const BudgetRow& row : budget_controller::_collect_evs_summary_rows(win, scope).rows)
        rows.push_back({budget_cell_text(row, BUDGET_CODE_COL),
                        budget_cell_text(row, BUDGET_DESCRIPTION_COL),
                        budget_cell(row, BUDGET_QUANTITY_COL),
                        budget_cell_text(row, BUDGET_UNIT_COL),
                        {},
                        {}});
    EmailCodeTree codes;
    codes.chain = [&win](const QString& code) { return evs_chain_codes(win, code); };
    codes.name = [&win](const QString& code) { return evs_node_name(win, code); };
    return place_email_entries(merge_email_rows(rows), codes);
}

// Showing the tab returns before the tree is built; the tree then shows the lines of the current
// budget, the same as a build of the take-off of its own gives, also after the take-off changed.
TEST_F(PhaseBudgetWindow, EmailTabShowsAtOnceAndFillsTheTreeWithTheBudgetsLines)
{
    EmailSendDialog* composer = win->email_widget;
    ASSERT_NE(composer, nullptr);
    // Alpha a little wider, so that its area is not whole.
    for (Point& point : win->takeoff_section().measurements[0].points)
        point.x *= 1.0123;
    quantity_controller::_recompute_measurements_values(*win);
    budget_controller::note_budget_inputs_changed(*win);
    win->tabs->setCurrentWidget(win->tab_email);
    EXPECT_TRUE(composer->summary_tree_building());
    EXPECT_EQ(composer->summary_tree->topLevelItemCount(), 0);
    EXPECT_FALSE(composer->summary_tree->isEnabled());
    EXPECT_TRUE(composer->lbl_summary_building->isVisibleTo(composer));
    // So is the sub-component list: empty and disabled until its worker is done.
    EXPECT_TRUE(composer->subcomponent_list_building());
    EXPECT_EQ(composer->subcomponent_list->count(), 0);
    EXPECT_FALSE(composer->subcomponent_list->isEnabled());
    kelvoran::testing::wait_for_summary_tree(*composer);
    EXPECT_TRUE(composer->subcomponent_list->isEnabled());
    // The list the worker made is the one the window's own collection gives.
    QStringList made;
    for (int i = 0; i < composer->subcomponent_list->count(); ++i)
        made << composer->subcomponent_list->item(i)->text();
    QStringList collected;
    for (const SubcomponentSummaryEntry& entry :
         subcomponent_costs::_collect_subcomponent_summary_entries(*win))
        collected << entry.label;
    ASSERT_FALSE(collected.isEmpty());
    EXPECT_EQ(made, collected);
    EXPECT_TRUE(composer->summary_tree->isEnabled());
    EXPECT_FALSE(composer->lbl_summary_building->isVisibleTo(composer));
    const QStringList expected = tree_rows(take_off_tree(*win));
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_TRUE(std::any_of(expected.begin(), expected.end(),
                            [](const QString& row) { return row.contains("Beta"); }));
    EXPECT_EQ(shown_rows(*composer->summary_tree), expected);
    // Its line reads with a comma, never a point, in both columns.
    EXPECT_TRUE(std::any_of(expected.begin(), expected.end(), [](const QString& row) {
        return row.contains("Alpha") && row.section('|', 1, 1).contains(QLatin1Char(','));
    })) << expected.join('\n').toStdString();
    for (const QString& row : expected)
        EXPECT_FALSE(row.section('|', 1, 1).contains(QLatin1Char('.'))) << row.toStdString();

    // A wider Alpha, measured again: the next tree comes from a budget built anew.
    for (Point& point : win->takeoff_section().measurements[0].points)
        point.x *= 2.0;
    quantity_controller::_recompute_measurements_values(*win);
    budget_controller::note_budget_inputs_changed(*win);
    composer->rebuild_selection_lists();
    // The budget is out of date: it is built on a worker, and the tree waits for it.
    EXPECT_TRUE(composer->summary_tree_building());
    EXPECT_FALSE(budget_controller::budget_rows_current(*win));
    kelvoran::testing::wait_for_summary_tree(*composer);
    EXPECT_TRUE(budget_controller::budget_rows_current(*win));
    const QStringList doubled = tree_rows(take_off_tree(*win));
    EXPECT_NE(doubled, expected);
    EXPECT_EQ(shown_rows(*composer->summary_tree), doubled);
}

// A change of source while the project's tree is built: only the phase's tree is shown, once; the
// project's result, come later, is dropped.
TEST_F(PhaseBudgetWindow, EmailTreeRequestedAgainWhileBuiltShowsOnlyTheLatest)
{
    EmailSendDialog* composer = win->email_widget;
    ASSERT_NE(composer, nullptr);
    int fills = 0;
    QObject::connect(composer->summary_tree->model(), &QAbstractItemModel::rowsInserted, composer,
                     [&fills](const QModelIndex& parent) { fills += parent.isValid() ? 0 : 1; });
    win->tabs->setCurrentWidget(win->tab_email);
    ASSERT_TRUE(composer->summary_tree_building());
    composer->cbo_summary_scope->setCurrentIndex(1);
    ASSERT_TRUE(composer->summary_tree_building());
    kelvoran::testing::wait_for_summary_tree(*composer);
    // Both workers done and every result delivered.
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(kelvoran::testing::kEventDeadlineMs));
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    EXPECT_EQ(fills, 1);
    const QStringList phase = tree_rows(budget_controller::_email_evs_tree(*win, 1, 1));
    EXPECT_EQ(shown_rows(*composer->summary_tree), phase);
    EXPECT_FALSE(phase.join(' ').contains("Beta"));

    // "Pick items…" while a tree is built: its tree is the one shown, and stays.
    composer->cbo_summary_scope->setCurrentIndex(0);
    ASSERT_TRUE(composer->summary_tree_building());
    composer->btn_pick_budget->click();
    EXPECT_FALSE(composer->summary_tree_building());
    const QStringList picked = shown_rows(*composer->summary_tree);
    EXPECT_TRUE(picked.join(' ').contains("Beta"));
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(kelvoran::testing::kEventDeadlineMs));
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    EXPECT_EQ(shown_rows(*composer->summary_tree), picked);
    EXPECT_EQ(fills, 2);
}

// The window closed while its tree is built: the worker ends with nothing to call back.
TEST_F(PhaseBudgetWindow, ClosingTheWindowWhileTheEmailTreeIsBuiltIsSafe)
{
    // Once with the budget current (the tree alone on a worker), once right after an edit (the
    // budget built on a worker first, the tree waiting for it).
    for (const bool edited : {false, true}) {
        SCOPED_TRACE(edited ? "after an edit" : "budget current");
        if (!win) {
            ASSERT_NO_FATAL_FAILURE(open_in_a_new_window(path));
            kelvoran::testing::press_budget_refresh(*win, boxes);
        }
        if (edited) {
            win->takeoff_section().measurements[0].value += 1.0;
            budget_controller::note_budget_inputs_changed(*win);
        }
        EmailSendDialog* composer = win->email_widget;
        ASSERT_NE(composer, nullptr);
        win->tabs->setCurrentWidget(win->tab_email);
        ASSERT_TRUE(composer->summary_tree_building());
        EXPECT_EQ(budget_controller::budget_rows_current(*win), !edited);
        release_project_lock(*win);
        win.reset();
        ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(kelvoran::testing::kEventDeadlineMs));
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    }
}

// The files of a bid request from the chosen lines: the supplier's workbook and the viewer ZIP, named
// by the subject, each in a temporary folder of its own.
TEST_F(PhaseBudgetWindow, ComposerGeneratesTheSupplierWorkbookAndTheViewerZip)
{
    EmailSendDialog* composer = win->email_widget;
    ASSERT_NE(composer, nullptr);
    win->tabs->setCurrentWidget(win->tab_email);
    QApplication::processEvents();
    kelvoran::testing::wait_for_summary_tree(*composer);
    composer->edit_subject->setText("Walls & plaster");
    EXPECT_EQ(composer->edit_excel_name->placeholderText(), "project_Walls_&_plaster_budget.xlsx");
    EXPECT_EQ(composer->_generated_viewer_zip_attachment_name(), "project_Walls_&_plaster_viewer.zip");

    std::vector<Json> entries;
    std::function<void(QTreeWidgetItem*)> check_alpha = [&](QTreeWidgetItem* item) {
        if (item->childCount() == 0 && item->text(0).contains("Alpha"))
            item->setCheckState(0, Qt::Checked);
        for (int i = 0; i < item->childCount(); ++i)
            check_alpha(item->child(i));
    };
    for (int i = 0; i < composer->summary_tree->topLevelItemCount(); ++i)
        check_alpha(composer->summary_tree->topLevelItem(i));
    entries = composer->_selected_summary_entries();
    ASSERT_EQ(entries.size(), 1u);

    const QStringList workbook = composer->_export_budget_excel_for_selection({}, entries);
    ASSERT_EQ(workbook.size(), 1);
    EXPECT_TRUE(workbook[0].endsWith("/project_Walls_&_plaster_budget.xlsx")) << workbook[0].toStdString();
    EXPECT_TRUE(QFileInfo(workbook[0]).dir().dirName().startsWith("kv_mail_budget_"));
    const Workbook book = read_workbook(workbook[0]);
    ASSERT_EQ(book.sheets.size(), 1u);
    bool alpha_row = false;
    for (int r = 1; r < book.sheets[0].row_count(); ++r)
        alpha_row = alpha_row || book.sheets[0].value(r, 1).text == "Alpha";
    EXPECT_TRUE(alpha_row);

    std::vector<int> ids;
    for (const Json& id : entries[0].value("measurement_ids", Json::array()))
        ids.push_back(id.get<int>());
    const QStringList viewer = composer->_export_viewer_file_for_selection(ids, entries);
    ASSERT_EQ(viewer.size(), 1);
    EXPECT_TRUE(viewer[0].endsWith("project_Walls_&_plaster_viewer.morvview"));
    const Json payload = read_json_file(viewer[0]);
    EXPECT_NO_THROW(_validate_email_viewer_payload(payload));
    // Only the chosen item's area went, on its one page.
    ASSERT_EQ(payload["measurements"].size(), 1u);
    EXPECT_EQ(payload["current_page"], 0);
    const QString zip = composer->_zip_viewer_file_for_email(viewer[0]);
    EXPECT_TRUE(zip.endsWith("project_Walls_&_plaster_viewer.zip"));
    EXPECT_GT(QFileInfo(zip).size(), 0);
    EXPECT_THROW(composer->_zip_viewer_file_for_email(viewer[0] + ".txt"), std::runtime_error);
    QDir(QFileInfo(workbook[0]).absolutePath()).removeRecursively();
    QDir(QFileInfo(viewer[0]).absolutePath()).removeRecursively();

    // Nothing chosen, or only what has no code: the send's messages.
    EXPECT_THROW(composer->_export_budget_excel_for_selection({}, {Json{{"label", "Paint"}}}),
                 std::runtime_error);
    try {
        composer->_export_viewer_file_for_selection({}, {Json{{"code", "999"}, {"name", "Nothing"}}});
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "No measured items found for the current selection.");
    }
}

// A project opened afresh, the Email tab shown straight away (never the Budget tab): the lines chosen
// go into the viewer file of a bid request, as they do once the budget was shown.
TEST_F(PhaseBudgetWindow, TheViewerFileOfABidRequestIsMadeStraightAfterAnOpen)
{
    const QString again = home.home_file(QStringLiteral("Again.morv"));
    save_project_file(again, collect_project_snapshot(*win));
    release_project_lock(*win);
    win.reset();
    ASSERT_NO_FATAL_FAILURE(open_in_a_new_window(again));
    EmailSendDialog* composer = win->email_widget;
    ASSERT_NE(composer, nullptr);
    win->tabs->setCurrentWidget(win->tab_email);
    kelvoran::testing::wait_for_summary_tree(*composer);

    std::function<void(QTreeWidgetItem*)> check_areas = [&](QTreeWidgetItem* item) {
        if (item->childCount() == 0 && (item->text(0).contains("Alpha") || item->text(0).contains("Beta")))
            item->setCheckState(0, Qt::Checked);
        for (int i = 0; i < item->childCount(); ++i)
            check_areas(item->child(i));
    };
    for (int i = 0; i < composer->summary_tree->topLevelItemCount(); ++i)
        check_areas(composer->summary_tree->topLevelItem(i));
    const std::vector<Json> entries = composer->_selected_summary_entries();
    ASSERT_EQ(entries.size(), 2u);
    std::vector<int> ids;
    for (const Json& entry : entries)
        for (const Json& id : entry.value("measurement_ids", Json::array()))
            ids.push_back(id.get<int>());
    QStringList viewer;
    ASSERT_NO_THROW(viewer = composer->_export_viewer_file_for_selection(ids, entries));
    ASSERT_EQ(viewer.size(), 1);
    const Json payload = read_json_file(viewer[0]);
    // Both areas went, and nothing else.
    ASSERT_EQ(payload["measurements"].size(), 2u);
    QDir(QFileInfo(viewer[0]).absolutePath()).removeRecursively();
}

// Every phase's pricing goes to the worker while one lives, whatever the take-off's size.
class PricingOnWorker
{
public:
    PricingOnWorker() { budget_controller::phase_pricing_on_worker_above = 0; }
    ~PricingOnWorker() { budget_controller::phase_pricing_on_worker_above = saved_; }
    PricingOnWorker(const PricingOnWorker&) = delete;
    PricingOnWorker& operator=(const PricingOnWorker&) = delete;

private:
    std::size_t saved_ = budget_controller::phase_pricing_on_worker_above;
};

// Holds every phase pricing on the worker at its start until released.
class HeldPricings : public kelvoran::testing::HeldWorkerStarts
{
public:
    HeldPricings()
        : HeldWorkerStarts(budget_controller::phase_pricing_worker_hook)
    {
    }
};

// Holds every build of the project budget on its worker at its start until released.
class HeldBudgetBuilds : public kelvoran::testing::HeldWorkerStarts
{
public:
    HeldBudgetBuilds()
        : HeldWorkerStarts(budget_controller::budget_worker_hook)
    {
    }
};

class PhaseBudgetOnWorker : public PhaseBudgetWindow
{
protected:
    void SetUp() override
    {
        PhaseBudgetWindow::SetUp();
        if (HasFatalFailure())
            return;
        // Four strips across Alpha (20 m2) at 2.347: each phase is charged the cents the running
        // sum gives it, so a phase's figures depend on every phase before it.
        const Phase base = win->phase_section().phases.front();
        const double m = base.points[1].x / 6.0;
        win->phase_section().phases.clear();
        for (int i = 0; i < 4; ++i) {
            Phase strip = base;
            strip.id = i + 1;
            strip.name = QStringLiteral("Quarter %1").arg(i + 1);
            const double x0 = i == 0 ? 0.0 : (1.0 + i) * m;
            const double x1 = i == 3 ? 6.0 * m : (2.0 + i) * m;
            strip.points = PointList{{x0, 0.0}, {x1, 0.0}, {x1, 14.0 * m}, {x0, 14.0 * m}};
            win->phase_section().phases.push_back(strip);
        }
        win->price_section().material_price_rules = normalize_price_rules(
            Json::array({Json{{"match", "Alpha"}, {"price", 2.347}}, Json{{"match", "Beta"}, {"price", 7}},
                         Json{{"match", "Plaster"}, {"price", 3}}}));
        pricebook_controller::write_active_book(*win);
        kelvoran::testing::press_budget_refresh(*win, boxes);
        budget_controller::refresh_phase_budget_view(*win, true);
        ASSERT_EQ(win->phase_budget_list->count(), 4);
        // Each phase as the tab shows it priced at once, the last first.
        for (const int row : {3, 0, 1, 2}) {
            win->phase_budget_list->setCurrentRow(row);
            at_once[row] = shown();
            ASSERT_GE(row_named(QStringLiteral("Alpha")), 0) << row;
        }
        forget_carries();
    }

    void TearDown() override
    {
        if (win)
            kelvoran::testing::wait_until(
                [this] { return !budget_controller::phase_budget_pricing_running(*win); });
        QThreadPool::globalInstance()->waitForDone();
        PhaseBudgetWindow::TearDown();
    }

    // A new build of the budget: no carry of the phases is kept from before.
    void forget_carries()
    {
        budget_controller::note_budget_inputs_changed(*win);
        budget_controller::current_budget(*win);
        ASSERT_TRUE(budget_controller::budget_rows_current(*win));
    }

    // Every cell of the phase table, row by row, and the phase the list shows.
    QStringList shown() const
    {
        QStringList rows{QStringLiteral("phase %1").arg(win->phase_budget_list->currentRow())};
        for (int r = 0; r < win->table_phase_budget->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < win->table_phase_budget->columnCount(); ++c)
                cells << cell(r, c);
            rows << cells.join(u'|');
        }
        return rows;
    }

    void wait_for_pricing() const
    {
        kelvoran::testing::wait_until(
            [this] { return !budget_controller::phase_budget_pricing_running(*win); });
        ASSERT_FALSE(budget_controller::phase_budget_pricing_running(*win));
    }

    // Once the box shows: its text checked and its Cancel pressed.
    void press_cancel_of_the_box(const QString& text) const
    {
        kelvoran::testing::wait_until([this] { return progress_box() != nullptr; });
        QProgressDialog* box = progress_box();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->labelText(), text);
        QPushButton* cancel = box->findChild<QPushButton*>();
        ASSERT_NE(cancel, nullptr);
        cancel->click();
        EXPECT_FALSE(budget_controller::phase_budget_pricing_running(*win));
    }

    // Once the box shows, the window closed while the worker's step is held; then the step ends.
    void close_while_held(kelvoran::testing::HeldWorkerStarts& held)
    {
        kelvoran::testing::wait_until([this] { return progress_box() != nullptr; });
        ASSERT_NE(progress_box(), nullptr);
        ASSERT_EQ(held.started, 1);
        release_project_lock(*win);
        win.reset();
        held.release();
        QThreadPool::globalInstance()->waitForDone();
        QApplication::processEvents();
        QApplication::processEvents();
    }

    // An edit since the last build: what the budget is built from changed, as a new price does.
    void put_budget_out_of_date()
    {
        budget_controller::note_budget_inputs_changed(*win);
        ASSERT_FALSE(budget_controller::budget_rows_current(*win));
    }

    QProgressDialog* progress_box() const
    {
        auto* box = win->findChild<QProgressDialog*>(QStringLiteral("phase_budget_progress"));
        return box != nullptr && box->isVisible() ? box : nullptr;
    }

    QStringList at_once[4];
};

TEST_F(PhaseBudgetOnWorker, TheTabFillsOnceTheWorkerIsDoneWithTheFiguresPricedAtOnce)
{
    const PricingOnWorker on_worker;
    // From the third phase on, each after a new build and each again with the carries kept.
    for (const bool carries_kept : {false, true}) {
        for (const int row : {3, 0, 2, 1}) {
            if (!carries_kept)
                forget_carries();
            win->phase_budget_list->setCurrentRow(row);
            EXPECT_TRUE(budget_controller::phase_budget_pricing_running(*win)) << row;
            EXPECT_FALSE(win->table_phase_budget->isEnabled());
            ASSERT_NO_FATAL_FAILURE(wait_for_pricing());
            EXPECT_EQ(shown(), at_once[row]) << row << (carries_kept ? " again" : " after a build");
            EXPECT_TRUE(win->table_phase_budget->isEnabled());
            EXPECT_FALSE(win->session_section()._phase_budget_dirty);
        }
    }
}

TEST_F(PhaseBudgetOnWorker, CancelLeavesTheTabAndTheProjectAsTheyWere)
{
    win->phase_budget_list->setCurrentRow(0);
    const QStringList before = shown();
    const std::string project = collect_project_snapshot(*win).text();
    const PricingOnWorker on_worker;
    HeldPricings held;
    win->phase_budget_list->setCurrentRow(3);
    // The box comes once the pricing has taken a while.
    ASSERT_NO_FATAL_FAILURE(press_cancel_of_the_box(QStringLiteral("Pricing the phases before this one...")));
    EXPECT_EQ(shown(), before);
    EXPECT_EQ(win->_phase_budget_active_id, std::optional<int>(1));
    // The pricing ends on the worker meanwhile, and nothing of it is shown.
    held.release();
    QThreadPool::globalInstance()->waitForDone();
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_EQ(shown(), before);
    EXPECT_TRUE(win->table_phase_budget->isEnabled());
    EXPECT_EQ(progress_box(), nullptr);
    EXPECT_EQ(collect_project_snapshot(*win).text(), project);
    // Asked again, the phase is priced and shown.
    win->phase_budget_list->setCurrentRow(3);
    ASSERT_NO_FATAL_FAILURE(wait_for_pricing());
    EXPECT_EQ(shown(), at_once[3]);
}

TEST_F(PhaseBudgetOnWorker, AnotherPhaseChosenDuringAPricingEndsWithTheLatestPhasesFigures)
{
    win->phase_budget_list->setCurrentRow(0);
    const PricingOnWorker on_worker;
    HeldPricings held;
    win->phase_budget_list->setCurrentRow(1);
    kelvoran::testing::wait_until([&held] { return held.started == 1; });
    ASSERT_EQ(held.started, 1);
    // Two more while the first runs: the latest replaces the one waiting.
    win->phase_budget_list->setCurrentRow(2);
    win->phase_budget_list->setCurrentRow(3);
    held.release();
    ASSERT_NO_FATAL_FAILURE(wait_for_pricing());
    EXPECT_EQ(held.started, 2);
    EXPECT_EQ(shown(), at_once[3]);
    // A phase priced at once meanwhile is what stays shown.
    budget_controller::phase_pricing_on_worker_above = 0;
    win->phase_budget_list->setCurrentRow(2);
    ASSERT_TRUE(budget_controller::phase_budget_pricing_running(*win));
    budget_controller::phase_pricing_on_worker_above = 1000;
    win->phase_budget_list->setCurrentRow(0);
    ASSERT_NO_FATAL_FAILURE(wait_for_pricing());
    QThreadPool::globalInstance()->waitForDone();
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_EQ(shown(), at_once[0]);
}

TEST_F(PhaseBudgetOnWorker, ATakeOffChangedDuringAPricingDropsItsFigures)
{
    win->phase_budget_list->setCurrentRow(0);
    const QStringList before = shown();
    const PricingOnWorker on_worker;
    HeldPricings held;
    win->phase_budget_list->setCurrentRow(3);
    kelvoran::testing::wait_until([&held] { return held.started == 1; });
    // What the budget is built from changes while the phases are priced.
    budget_controller::note_budget_inputs_changed(*win);
    held.release();
    ASSERT_NO_FATAL_FAILURE(wait_for_pricing());
    EXPECT_EQ(shown(), before);
    EXPECT_TRUE(win->session_section()._phase_budget_dirty);
    EXPECT_TRUE(win->table_phase_budget->isEnabled());
}

TEST_F(PhaseBudgetOnWorker, ClosingTheWindowDuringAPricingIsSafe)
{
    const PricingOnWorker on_worker;
    HeldPricings held;
    win->phase_budget_list->setCurrentRow(3);
    ASSERT_NO_FATAL_FAILURE(close_while_held(held));
}

// Shown while the project budget is out of date, the tab waits for the budget's build on its worker
// and then shows the figures a phase priced at once shows, whether the phase is priced at once or on
// a worker in its turn.
TEST_F(PhaseBudgetOnWorker, ShownWithTheBudgetOutOfDateItFillsOnceTheBuildLandsWithTheSameFigures)
{
    for (const bool pricing_on_worker : {false, true}) {
        std::optional<PricingOnWorker> on_worker;
        if (pricing_on_worker)
            on_worker.emplace();
        for (const int row : {3, 0, 2}) {
            win->phase_budget_list->setCurrentRow(row == 0 ? 1 : 0);
            ASSERT_NO_FATAL_FAILURE(wait_for_pricing());
            ASSERT_NO_FATAL_FAILURE(put_budget_out_of_date());
            HeldBudgetBuilds held;
            win->phase_budget_list->setCurrentRow(row);
            // Nothing is built on the GUI thread: the table waits for the worker's build.
            EXPECT_FALSE(budget_controller::budget_rows_current(*win)) << row;
            EXPECT_TRUE(budget_controller::phase_budget_pricing_running(*win)) << row;
            EXPECT_FALSE(win->table_phase_budget->isEnabled()) << row;
            kelvoran::testing::wait_until([&held] { return held.started == 1; });
            ASSERT_EQ(held.started, 1) << row;
            held.release();
            ASSERT_NO_FATAL_FAILURE(wait_for_pricing());
            EXPECT_TRUE(budget_controller::budget_rows_current(*win)) << row;
            EXPECT_EQ(held.started, 1) << "the landing build asks for no other";
            EXPECT_EQ(shown(), at_once[row]) << row << (pricing_on_worker ? " on a worker" : " at once");
            EXPECT_TRUE(win->table_phase_budget->isEnabled()) << row;
            EXPECT_FALSE(win->session_section()._phase_budget_dirty) << row;
        }
    }
}

// Choices made while the build runs wait for the same build, and the latest is shown.
TEST_F(PhaseBudgetOnWorker, ASecondChoiceWhileTheBudgetIsBuiltShowsTheLatestAfterOneBuild)
{
    win->phase_budget_list->setCurrentRow(0);
    ASSERT_NO_FATAL_FAILURE(put_budget_out_of_date());
    HeldBudgetBuilds held;
    win->phase_budget_list->setCurrentRow(1);
    kelvoran::testing::wait_until([&held] { return held.started == 1; });
    win->phase_budget_list->setCurrentRow(2);
    win->phase_budget_list->setCurrentRow(3);
    EXPECT_FALSE(win->table_phase_budget->isEnabled());
    held.release();
    ASSERT_NO_FATAL_FAILURE(wait_for_pricing());
    QThreadPool::globalInstance()->waitForDone();
    QApplication::processEvents();
    EXPECT_EQ(held.started, 1);
    EXPECT_EQ(shown(), at_once[3]);
    EXPECT_TRUE(win->table_phase_budget->isEnabled());
}

// Cancel of the wait leaves the tab as it was, out of date, and the project unchanged; the build
// goes on and the next showing prices over it.
TEST_F(PhaseBudgetOnWorker, CancelOfTheWaitForTheBudgetLeavesTheTabAndTheProjectAsTheyWere)
{
    win->phase_budget_list->setCurrentRow(0);
    const QStringList before = shown();
    ASSERT_NO_FATAL_FAILURE(put_budget_out_of_date());
    const std::string project = collect_project_snapshot(*win).text();
    HeldBudgetBuilds held;
    win->phase_budget_list->setCurrentRow(3);
    ASSERT_NO_FATAL_FAILURE(press_cancel_of_the_box(QStringLiteral("Refreshing budget...")));
    EXPECT_EQ(shown(), before);
    EXPECT_EQ(win->_phase_budget_active_id, std::optional<int>(1));
    EXPECT_TRUE(win->table_phase_budget->isEnabled());
    held.release();
    kelvoran::testing::wait_until([this] { return !budget_controller::budget_refresh_running(*win); });
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_EQ(shown(), before);
    EXPECT_EQ(progress_box(), nullptr);
    EXPECT_EQ(collect_project_snapshot(*win).text(), project);
    win->phase_budget_list->setCurrentRow(3);
    ASSERT_NO_FATAL_FAILURE(wait_for_pricing());
    EXPECT_EQ(shown(), at_once[3]);
}

TEST_F(PhaseBudgetOnWorker, ClosingTheWindowWhileTheTabWaitsForTheBudgetIsSafe)
{
    ASSERT_NO_FATAL_FAILURE(put_budget_out_of_date());
    HeldBudgetBuilds held;
    win->phase_budget_list->setCurrentRow(3);
    ASSERT_NO_FATAL_FAILURE(close_while_held(held));
}

// Another project opened while the tab waits: nothing of the wait is shown over it.
TEST_F(PhaseBudgetOnWorker, AProjectOpenedWhileTheTabWaitsForTheBudgetEndsTheWait)
{
    ASSERT_NO_FATAL_FAILURE(put_budget_out_of_date());
    HeldBudgetBuilds held;
    win->phase_budget_list->setCurrentRow(3);
    kelvoran::testing::wait_until([&held] { return held.started == 1; });
    ASSERT_EQ(held.started, 1);
    const std::uint64_t generation = win->_change_notices.project_generation;
    ASSERT_EQ(project_controller::open_project_file(*win, path).status, OpenStatus::Opened)
        << boxes.join(u'\n').toStdString();
    ASSERT_NE(win->_change_notices.project_generation, generation);
    held.release();
    kelvoran::testing::wait_until([this] {
        return !budget_controller::budget_refresh_running(*win) &&
               !budget_controller::phase_budget_pricing_running(*win);
    });
    EXPECT_FALSE(budget_controller::phase_budget_pricing_running(*win));
    EXPECT_TRUE(win->table_phase_budget->isEnabled());
    EXPECT_EQ(progress_box(), nullptr);
}

// "Refresh phase budget" says it is done once the figures are in the table, not before.
TEST_F(PhaseBudgetOnWorker, RefreshPhaseBudgetSaysSoOnceTheFiguresAreShown)
{
    win->phase_budget_list->setCurrentRow(3);
    const PricingOnWorker on_worker;
    set_status(*win, QString());
    {
        HeldPricings held;
        win->btn_refresh_phase_budget->click();
        EXPECT_TRUE(budget_controller::phase_budget_pricing_running(*win));
        EXPECT_NE(win->lbl_status->text(), QStringLiteral("Phase budget refreshed from project budget."));
        held.release();
        ASSERT_NO_FATAL_FAILURE(wait_for_pricing());
    }
    EXPECT_EQ(shown(), at_once[3]);
    EXPECT_EQ(win->lbl_status->text(), QStringLiteral("Phase budget refreshed from project budget."));
}

} // namespace
} // namespace kelvoran::ui
