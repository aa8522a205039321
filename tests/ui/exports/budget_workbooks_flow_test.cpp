// The budget workbooks in the real window, offscreen, on a project file the test wrote: EVS, a
// name with a slash and Estonian letters, priced areas and a plastered wall on a page counted
// twice, phases "Korrus 1" (twice) and "Korrus 2", and a manual row whose name looks like a
// formula. File > "Export Excel" with "Details" unticked is read back by the workbook reader and,
// when it is installed, by LibreOffice recalculating every formula; the phase columns and the
// Planyard workbook are written from the Budget tab; an exports folder that cannot be made shows
// the error box and writes nothing.

#include "kelvoran/base/config.h"
#include "kelvoran/base/workbook.h"
#include "kelvoran/codes/units.h"
#include "kelvoran/project/budget_section.h"
#include "kelvoran/project/models.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/phase_section.h"
#include "kelvoran/project/price_section.h"
#include "kelvoran/project/project_io.h"
#include "kelvoran/project/project_lists_section.h"
#include "kelvoran/project/project_lock.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/prices/pricebook_controller.h"
#include "kelvoran/ui/project/project_controller.h"
#include "kelvoran/ui/quantities/quantity_controller.h"
#include "kelvoran/ui/window/main_window.h"

#include "test_support.h"
#include "ui/budget_table_probe.h"
#include "ui/scaled_page.h"
#include "ui/window_items.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace kelvoran::ui {
namespace {

using kelvoran::testing::TempHome;

// Answers the sheet chooser once it is shown: the offered names are kept, the named ones unticked.
class SheetChooserAnswer
{
public:
    // Must be created before the export is triggered: the trigger does not return until the modal
    // dialog closes, so the answer has to come from a timer that fires inside the dialog's own
    // event loop.
    explicit SheetChooserAnswer(QStringList untick, bool cancel = false)
        : untick_(std::move(untick))
        , cancel_(cancel)
    {
        poll();
    }

    // The names in the dialog's order, including those that are then unticked. Like title and
    // label, it means something only once answered is true.
    QStringList offered;
    QString title;
    QString label;
    bool answered = false;

private:
    // Looks once after 20 ms and starts itself again while the dialog is not there. After 500
    // tries, about ten seconds, it gives up and answered stays false, which the tests assert on.
    void poll()
    {
        QTimer::singleShot(20, [this] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            // Another modal dialog may be in front; the object name keeps it from being answered
            // by mistake.
            if (dialog == nullptr || dialog->objectName() != QLatin1String("excel_sheets_dialog")) {
                if (++tries_ < 500)
                    poll();
                return;
            }
            title = dialog->windowTitle();
            auto* list = dialog->findChild<QListWidget*>();
            for (QLabel* shown : dialog->findChildren<QLabel*>())
                label = shown->text();
            // Names are recorded before they are unticked, and a name in untick_ that the dialog
            // does not offer has no effect.
            for (int i = 0; i < list->count(); ++i) {
                offered << list->item(i)->text();
                if (untick_.contains(list->item(i)->text()))
                    list->item(i)->setCheckState(Qt::Unchecked);
            }
            answered = true;
            auto* buttons = dialog->findChild<QDialogButtonBox*>();
            // The click comes last because it ends the dialog; what the test needs from its
            // widgets has been read by then.
            buttons->button(cancel_ ? QDialogButtonBox::Cancel : QDialogButtonBox::Ok)->click();
        });
    }

    QStringList untick_;
    bool cancel_ = false;
    int tries_ = 0;
};

// Builds the project in two steps. A first window makes the page, items and settings and saves
// them; the saved JSON is then given its measurements and phases, and a second window opens the
// file, so the exports start from data that went through the loader. The tests use the second
// window, win, with a budget already built and an empty list of boxes.
class BudgetWorkbooksFlow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto writer = kelvoran::testing::quiet_window(boxes);
        const kelvoran::testing::ScaledPage page = kelvoran::testing::add_scaled_page(*writer);
        // Pixels for one metre on the page. rect() multiplies by it, so it has to be set before
        // any shape is made.
        m = page.px_per_m;
        writer->takeoff_section().items = kelvoran::testing::areas_wall_and_window();
        // Alpha's own price of 10 differs on purpose from the 2.5 its price rule gives below, so a
        // sheet shows which of the two it used.
        writer->takeoff_section().items[0].unit_price = 10.0;
        writer->takeoff_section().items[2].unit_price = 4.0;
        writer->standard_section().classification = QStringLiteral("EVS");
        // The slash cannot stand in a file name; the tests look for "Õismäe tee 5_Ärihoone" in the
        // exported names.
        writer->lists_section().project_info["project_name"] = "Õismäe tee 5/Ärihoone";
        writer->lists_section().project_info["user_email"] = "mari@example.ee";
        // The key is the page's key, two bars and the page index. The factor 2.0 doubles what is
        // measured on that page.
        writer->pdf_section().page_typical_factors[to_utf8(page.key + QStringLiteral("||0"))] = 2.0;
        writer->budget_section()._manual_budget_rows = JsonList{
            Json{{"code", "99"}, {"name", "=1+1"}, {"quantity", 1}, {"unit", "pcs"}, {"material_unit", 5}}};
        path = home.home_file(QStringLiteral("Site.morv"));
        save_project_file(path, collect_project_snapshot(*writer));

        Json file = read_json_file(path);
        const auto shape = [&page](int id, int item, const char* typ, PointList points) {
            return page.shape(id, item, typ, std::move(points));
        };
        // Item 0 covers 4 x 5 = 20 m², item 1 covers 2 x 5 = 10 m², and the wall runs 10 m from x
        // = 1 to x = 11. With the page counted twice the two areas become 40 and 20, the figures
        // the tests expect.
        file["measurements"] = Json::array({
            to_json(shape(1, 0, "Area", rect(1, 1, 4, 5))),
            to_json(shape(2, 1, "Area", rect(7, 1, 2, 5))),
            to_json(shape(3, 2, "Wall", {{1 * m, 12 * m}, {11 * m, 12 * m}})),
        });
        const auto phase = [&page, this](int id, const char* name, PointList points) {
            Phase made;
            made.id = id;
            made.name = QString::fromUtf8(name);
            made.pdf_path = page.key;
            made.page_index = 0;
            made.points = std::move(points);
            return to_json(made);
        };
        // The first phase spans x 0 to 6 and holds the whole of item 0; the second spans 6.5 to
        // 9.5 and holds item 1. The third repeats the name "Korrus 1" lower on the page and ends
        // at x = 6, so it takes 5 of the wall's 10 metres.
        const Json phases =
            Json::array({phase(1, "Korrus 1", rect(0, 0, 6, 7)), phase(2, "Korrus 2", rect(6.5, 0, 3, 7)),
                         phase(3, "Korrus 1", rect(0, 11, 6, 2))});
        file["phases"] = phases;
        // The same list is stored a second time with the next free id, which must lie above the
        // highest id in use, 3.
        file["phase_state"] = Json{{"phases", phases}, {"next_phase_id", 4}};
        write_json_file(path, file);
        // The first window gives up its project lock and goes away before the second one opens the
        // same path.
        release_project_lock(*writer);
        writer.reset();

        win = kelvoran::testing::quiet_window(boxes);
        win->show();
        // Shown and exposed first, since the tests work through the window's real buttons, actions
        // and modal dialogs.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(win.get()));
        ASSERT_EQ(project_controller::open_project_file(*win, path).status, OpenStatus::Opened)
            << boxes.join(u'\n').toStdString();
        // Values as the take-off leaves them once measured: a budget build reads them, never sets one.
        quantity_controller::_recompute_measurements_values(*win);
        // The two phases that share a name must both survive loading.
        ASSERT_EQ(win->phase_section().phases.size(), 3u);
        // Plaster has a material price of 3 here and a labour price of 2 below; together they make
        // the 3 + 2 the wall is checked against.
        win->price_section().material_price_rules = normalize_price_rules(
            Json::array({Json{{"match", "Alpha"}, {"price", 2.5}}, Json{{"match", "Beta"}, {"price", 7}},
                         Json{{"match", "Plaster"}, {"price", 3}}}));
        win->price_section().labor_price_rules =
            normalize_price_rules(Json::array({Json{{"match", "Plaster"}, {"price", 2}}}));
        // The order matters: the rules are set, then written to the active price book, and then
        // the refresh builds the budget with them.
        pricebook_controller::write_active_book(*win);
        kelvoran::testing::press_budget_refresh(*win, boxes);
        // Stands in for opening the finished file in another program: the path is recorded and
        // success reported.
        win->_open_file_auto = [this](const QString& file) {
            opened << file;
            return true;
        };
        // Boxes shown during the setup are dropped, so a test can compare the list with exactly
        // what its own export showed.
        boxes.clear();
    }

    void TearDown() override
    {
        // win is still null if the setup ended before the second window was made.
        if (win)
            release_project_lock(*win);
        win.reset();
    }

    // Turns metres into page pixels and gives the corners in order around the rectangle, as a
    // polygon needs them. The right edge is x + w: rect(1, 1, 4, 5) reaches x = 5 and y = 6.
    PointList rect(double x, double y, double w, double h) const
    {
        return PointList{
            {x * m, y * m}, {(x + w) * m, y * m}, {(x + w) * m, (y + h) * m}, {x * m, (y + h) * m}};
    }

    // Full paths of the exported files whose names start with prefix, sorted by name. The callers
    // give just the start of the name, and a folder that does not exist yields an empty list.
    QStringList exported(const QString& prefix) const
    {
        QStringList found;
        for (const QString& name : QDir(exports_dir()).entryList(QDir::Files, QDir::Name)) {
            if (name.startsWith(prefix))
                found << QDir(exports_dir()).filePath(name);
        }
        return found;
    }

    // Index of the first row whose cell text equals text exactly, or -1. Row 0 holds the headers,
    // so callers that need a data row ask for a result above 0.
    static int row_of(const Sheet& sheet, int column, const QString& text)
    {
        for (int r = 0; r < sheet.row_count(); ++r) {
            if (sheet.value(r, column).text == text)
                return r;
        }
        return -1;
    }

    // Declared first and so destroyed last, after the window that works with files under it.
    TempHome home;
    QStringList boxes;
    QStringList opened;
    QString path;
    double m = 0.0;
    std::unique_ptr<KelvoranQt> win;
};

// Every sheet of the workbook as CSV, converted by LibreOffice in a profile of its own that
// recalculates all formulas on loading; empty when soffice is not installed.
std::map<QString, QString> libreoffice_sheets(const QString& workbook, QString& skipped)
{
    // An empty map always comes with a reason in skipped, so the caller can tell why there was
    // nothing to compare.
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty()) {
        skipped = QStringLiteral("soffice (LibreOffice) is not installed");
        return {};
    }
    // Both folders are deleted when the function returns, which is why the CSV files are read into
    // strings here and no paths are handed out.
    QTemporaryDir profile;
    QTemporaryDir out;
    TempHome::write_text(profile.filePath(QStringLiteral("user/registrymodifications.xcu")),
                         R"(<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Calc/Formula/Load"><prop oor:name="OOXMLRecalcMode" oor:op="fuse"><value>0</value></prop></item>
<item oor:path="/org.openoffice.Office.Calc/Formula/Load"><prop oor:name="ODFRecalcMode" oor:op="fuse"><value>0</value></prop></item>
</oor:items>
)");
    QProcess process;
    // Error output joins the normal output, so the message for an empty result can show both.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(
        soffice,
        {QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(profile.path()).toString(),
         QStringLiteral("--headless"), QStringLiteral("--norestore"), QStringLiteral("--convert-to"),
         QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1"),
         QStringLiteral("--outdir"), out.path(), workbook});
    // Also false when the program could not be started. After a kill the second wait lets the
    // process end before the QProcess object is destroyed.
    if (!process.waitForFinished(180000)) {
        process.kill();
        process.waitForFinished();
        skipped = QStringLiteral("LibreOffice did not finish");
        return {};
    }
    std::map<QString, QString> sheets;
    const QString base = QFileInfo(workbook).completeBaseName();
    for (const QString& name : QDir(out.path()).entryList(QDir::Files)) {
        QString sheet = QFileInfo(name).completeBaseName();
        // The converter names each file after the workbook, a hyphen and the sheet: "a.xlsx" with
        // a sheet "Budget" gives "a-Budget.csv", stored under "Budget".
        if (sheet.startsWith(base + u'-'))
            sheet = sheet.mid(base.size() + 1);
        sheets[sheet] = QString::fromUtf8(TempHome::read_all(out.filePath(name)));
    }
    if (sheets.empty())
        skipped = QStringLiteral("LibreOffice wrote nothing: ") + QString::fromUtf8(process.readAll());
    return sheets;
}

TEST_F(BudgetWorkbooksFlow, ExportExcelWritesTheTickedSheetsWithLiveFormulasAndTheBudgetsTotals)
{
    ASSERT_TRUE(win->act_export_excel->isEnabled());
    // Created before the trigger, which blocks until the chooser has been answered.
    SheetChooserAnswer answer({QStringLiteral("Details")});
    win->act_export_excel->trigger();
    ASSERT_TRUE(answer.answered);
    EXPECT_EQ(answer.title, QStringLiteral("Export Excel sheets"));
    EXPECT_EQ(answer.label, QStringLiteral("Select worksheets to export:"));
    const QStringList files = exported(QStringLiteral("exported_Õismäe tee 5_Ärihoone_"));
    ASSERT_EQ(files.size(), 1) << boxes.join(u'\n').toStdString();
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Export: Excel exported to:\n") + files[0]});
    // The same single file is offered for opening, and just once.
    EXPECT_EQ(opened, files);

    // The expected sheets are taken from what the chooser offered, less the unticked one, so the
    // test checks that the workbook follows the choice in names and in order.
    QStringList expected = answer.offered;
    ASSERT_GE(expected.size(), 6) << expected.join(u',').toStdString();
    EXPECT_EQ(expected.mid(0, 4), (QStringList{"Project Summary", "EVS", "Budget", "Details"}));
    EXPECT_TRUE(expected.contains(QStringLiteral("Phases")));
    // Three phases give two sheets, because phases with the same name are put together.
    EXPECT_EQ(expected.mid(expected.size() - 2), (QStringList{"Phase Korrus 1", "Phase Korrus 2"}));
    expected.removeAll(QStringLiteral("Details"));
    const Workbook book = read_workbook(files[0]);
    QStringList names;
    for (const Sheet& sheet : book.sheets)
        names << sheet.name;
    EXPECT_EQ(names, expected);

    // Project Summary: the budget's own per-item totals, the page counted twice.
    const Sheet* summary = book.sheet(QStringLiteral("Project Summary"));
    ASSERT_NE(summary, nullptr);
    const ItemTotals totals = quantity_controller::_aggregate_totals_by_item(*win);
    int checked = 0;
    for (int r = 1; r < summary->row_count(); ++r) {
        const QString name = summary->value(r, 4).text;
        const int index =
            kelvoran::testing::item_index(win->takeoff_section().items, name.toUtf8().constData());
        ASSERT_GE(index, 0) << name.toStdString();
        const Item& item = win->takeoff_section().items[static_cast<std::size_t>(index)];
        // The sum of the measured values before the page factor. The total from the window must be
        // twice this, which shows that the factor is applied once and not a second time by the
        // export.
        double plain = 0.0;
        for (const Measurement& measurement : win->takeoff_section().measurements) {
            if (measurement.item_idx == index)
                plain += measurement.value;
        }
        const double total =
            convert_value_for_display(item.typ, totals.total(index), win->standard_section().unit_system);
        EXPECT_NEAR(total, 2 * plain, 1e-6) << name.toStdString();
        // Half a hundredth leaves room for a quantity rounded to two decimals.
        EXPECT_NEAR(summary->value(r, 6).number, total, 0.005) << name.toStdString();
        EXPECT_NEAR(summary->value(r, 9).number, total * item.unit_price, 0.01) << name.toStdString();
        ++checked;
    }
    // One row for each of the three items; without the count an empty sheet would pass the loop.
    EXPECT_EQ(checked, 3);

    // EVS: the manual row's name stays text, the project total is followed by the sheet's total.
    const Sheet* evs = book.sheet(QStringLiteral("EVS"));
    ASSERT_NE(evs, nullptr);
    const int manual = row_of(*evs, 1, QStringLiteral("=1+1"));
    ASSERT_GT(manual, 0);
    // Stored as a formula, the name would show as 2 in a spreadsheet program.
    EXPECT_EQ(evs->value(manual, 1).kind, CellValue::Kind::Text);
    EXPECT_TRUE(evs->value(manual, 1).formula.isEmpty());
    const int project_total = row_of(*evs, 1, QStringLiteral("Project total"));
    ASSERT_GT(project_total, 0);
    EXPECT_EQ(evs->value(project_total + 1, 1).text, QStringLiteral("Total"));
    // The two totals may differ by a cent of rounding; the extra 0.001 absorbs floating point
    // error.
    EXPECT_NEAR(evs->value(project_total + 1, 8).number, evs->value(project_total, 8).number, 0.011);
    EXPECT_EQ(evs->value(project_total + 3, 1).text, QStringLiteral("Pakkumise koostas:"));
    EXPECT_EQ(evs->value(project_total + 3, 2).text, QStringLiteral("mari@example.ee"));

    // Budget: live formulas whose cached results are the budget's figures, never 0.
    const Sheet* budget = book.sheet(QStringLiteral("Budget"));
    ASSERT_NE(budget, nullptr);
    // The back reference demands the same row number on both sides, so this matches a row's own
    // sum, such as G5+H5, and not the totals made with SUM.
    const QRegularExpression sum_of_row(QStringLiteral("^G(\\d+)\\+H\\1$"));
    int formulas = 0;
    for (int r = 1; r < budget->row_count(); ++r) {
        const CellValue total = budget->value(r, 8);
        if (sum_of_row.match(total.formula).hasMatch()) {
            ++formulas;
            EXPECT_EQ(total.formula, QStringLiteral("G%1+H%1").arg(r + 1));
            EXPECT_GT(total.number, 0.0) << "row " << r;
            EXPECT_EQ(budget->value(r, 6).formula, QStringLiteral("ROUND(C%1*E%1,2)").arg(r + 1));
        }
    }
    // Keeps the loop from passing without having met a single priced row.
    EXPECT_GE(formulas, 3);
    const int budget_manual = row_of(*budget, 1, QStringLiteral("=1+1"));
    ASSERT_GT(budget_manual, 0);
    EXPECT_EQ(budget->value(budget_manual, 1).kind, CellValue::Kind::Text);
    const int budget_total = row_of(*budget, 1, QStringLiteral("Project total"));
    ASSERT_GT(budget_total, 0);
    EXPECT_TRUE(budget->value(budget_total, 8).formula.startsWith(QStringLiteral("SUM(")));
    // Kept for the end of the test, where the recalculated total is compared with it.
    const double cached_total = budget->value(budget_total, 8).number;
    EXPECT_NEAR(cached_total, evs->value(project_total, 8).number, 0.011);

    // Phases: an item costs only in the phases it lies in (Alpha's 40 m² at its own price of 10 in
    // Korrus 1), never in another phase of the page.
    const Sheet* phases = book.sheet(QStringLiteral("Phases"));
    ASSERT_NE(phases, nullptr);
    // Summed by phase name and item, because "Korrus 1" stands for two phases whose rows have to
    // be added up. A missing key reads as 0, so the zero checks below hold whether the row is
    // absent or costs nothing.
    std::map<QString, double> costs;
    for (int r = 1; r < phases->row_count(); ++r)
        costs[phases->value(r, 0).text + u'/' + phases->value(r, 1).text] += phases->value(r, 5).number;
    // 20 m² on a page counted twice is 40 m², which at 10 each costs 400.
    EXPECT_NEAR(costs[QStringLiteral("Korrus 1/Alpha")], 40.0 * 10.0, 0.01);
    EXPECT_NEAR(costs[QStringLiteral("Korrus 2/Alpha")], 0.0, 0.01);
    EXPECT_NEAR(costs[QStringLiteral("Korrus 1/Partition")], 25.0 * (3.0 + 2.0), 0.01)
        << "the plaster of half the wall";
    EXPECT_NEAR(costs[QStringLiteral("Korrus 2/Partition")], 0.0, 0.01);

    const Sheet* phase_one = book.sheet(QStringLiteral("Phase Korrus 1"));
    ASSERT_NE(phase_one, nullptr);
    // At least one row has to stand between the headers and the total.
    EXPECT_GE(row_of(*phase_one, 1, QStringLiteral("Korrus 1 total")), 2);
    // Priced as the phase budget prices it: the price book's 2.5 the project charges, not the
    // item's own 10 the bare code-tree rows carry.
    const int phase_alpha = row_of(*phase_one, 1, QStringLiteral("Alpha"));
    ASSERT_GT(phase_alpha, 0);
    EXPECT_NEAR(phase_one->value(phase_alpha, 2).number, 40.0, 1e-6);
    EXPECT_NEAR(phase_one->value(phase_alpha, 4).number, 2.5, 1e-9);
    // 40 m² at 2.5 is 100, where the Phases sheet above has 400 for the same area.
    EXPECT_NEAR(phase_one->value(phase_alpha, 8).number, 100.0, 0.005);

    QString skipped;
    // Left until last because a skip ends the test here; the checks above have run by then, with
    // or without LibreOffice.
    const std::map<QString, QString> csv = libreoffice_sheets(files[0], skipped);
    if (csv.empty())
        GTEST_SKIP() << "LibreOffice read-back skipped: " << skipped.toStdString();
    EXPECT_EQ(csv.size(), static_cast<std::size_t>(expected.size()));
    ASSERT_TRUE(csv.count(QStringLiteral("Budget"))) << csv.begin()->first.toStdString();
    // Recalculated from the sheet's own quantities and prices, every total stays what this program
    // stored as the formula's result.
    const QStringList lines = csv.at(QStringLiteral("Budget")).split(u'\n', Qt::SkipEmptyParts);
    // Line r is compared with row r below, so the counts must agree. The empty part dropped by the
    // split is the one after the last line break.
    ASSERT_EQ(lines.size(), budget->row_count()) << csv.at(QStringLiteral("Budget")).toStdString();
    int compared = 0;
    for (int r = 1; r < budget->row_count(); ++r) {
        // A plain split knows nothing of quotes, so the cells up to the total must hold no comma;
        // a name with one would shift the columns.
        const QStringList fields = lines[r].split(u',');
        ASSERT_GT(fields.size(), 8) << lines[r].toStdString();
        bool number = false;
        const double recalculated = fields[8].toDouble(&number);
        // Rows where either side has no number in the total column, such as headings, are passed
        // over.
        if (!number || budget->value(r, 8).kind != CellValue::Kind::Number)
            continue;
        EXPECT_NEAR(recalculated, budget->value(r, 8).number, 0.005) << lines[r].toStdString();
        ++compared;
    }
    // Guards against a conversion whose numbers cannot be read, which would skip each row and
    // compare nothing.
    EXPECT_GE(compared, 6);
    EXPECT_TRUE(lines.last().contains(QStringLiteral("Project total")));
    EXPECT_NEAR(lines.last().split(u',').value(8).toDouble(), cached_total, 0.005);
    EXPECT_TRUE(csv.at(QStringLiteral("Budget")).contains(QStringLiteral("=1+1")));
    EXPECT_TRUE(csv.count(QStringLiteral("Project Summary")));
}

TEST_F(BudgetWorkbooksFlow, CancellingOrUntickingEverySheetWritesNothing)
{
    {
        SheetChooserAnswer cancel({}, true);
        win->act_export_excel->trigger();
        ASSERT_TRUE(cancel.answered);
    }
    // Cancelling is silent, unlike the empty choice below, which gets a message.
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'\n').toStdString();
    {
        // This list has to name each sheet the chooser can offer for this project. A sheet left
        // out would stay ticked and be exported.
        SheetChooserAnswer none(QStringList{"Project Summary", "EVS", "Budget", "Details", "Subcomponents",
                                            "Subcomponent Details", "Phases", "Phase Subcomponents",
                                            "Phase Korrus 1", "Phase Korrus 2"});
        win->act_export_excel->trigger();
        ASSERT_TRUE(none.answered);
    }
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Export: Select at least one worksheet to export.")});
    EXPECT_TRUE(exported(QStringLiteral("exported_")).isEmpty());
}

TEST_F(BudgetWorkbooksFlow, PhaseColumnsAndPlanyardFromTheBudgetTab)
{
    ASSERT_TRUE(win->btn_export_phase_columns->isEnabled());
    win->btn_export_phase_columns->click();
    const QStringList columns = exported(QStringLiteral("phase_budget_Õismäe tee 5_Ärihoone_"));
    ASSERT_EQ(columns.size(), 1) << boxes.join(u'\n').toStdString();
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Phase budget: Phase budget exported to:\n") + columns[0]});
    const Workbook book = read_workbook(columns[0]);
    ASSERT_EQ(book.sheets.size(), 1u);
    const Sheet& sheet = book.sheets[0];
    EXPECT_EQ(sheet.name, QStringLiteral("Phase Columns"));
    QStringList headers;
    for (int c = 0; c < sheet.column_count(); ++c)
        headers << sheet.value(0, c).text;
    // The two phases called "Korrus 1" share one quantity and one sum column.
    EXPECT_EQ(headers, (QStringList{"Code", "Description", "Unit", "Korrus 1 Qty", "Korrus 2 Qty",
                                    "Unit Price", "Korrus 1 Sum (EUR)", "Korrus 2 Sum (EUR)",
                                    "Total Project Qty", "Total Project Sum (EUR)"}));
    // Alpha lies wholly in Korrus 1 and Beta in Korrus 2, both on the page counted twice.
    const int alpha = row_of(sheet, 1, QStringLiteral("Alpha"));
    ASSERT_GT(alpha, 1);
    EXPECT_NEAR(sheet.value(alpha, 3).number, 40.0, 1e-3);
    EXPECT_NEAR(sheet.value(alpha, 4).number, 0.0, 1e-9);
    // The project quantity equals the one phase Alpha lies in; the second "Korrus 1" phase, which
    // does not touch it, adds nothing.
    EXPECT_NEAR(sheet.value(alpha, 8).number, 40.0, 1e-3);
    const int beta = row_of(sheet, 1, QStringLiteral("Beta"));
    ASSERT_GT(beta, 1);
    // Beta's 10 m² doubled by the page factor.
    EXPECT_NEAR(sheet.value(beta, 4).number, 20.0, 1e-3);

    // Cleared so that the Planyard export can be checked for exactly one box of its own.
    boxes.clear();
    QStringList offered;
    win->prompts.list_entry = [&offered](QWidget*, const QString& title, const QString& label,
                                         const QStringList& entries, int) -> std::optional<int> {
        EXPECT_EQ(title, QStringLiteral("Export Planyard budget"));
        EXPECT_EQ(label, QStringLiteral("Export scope:"));
        offered = entries;
        // Index 0 is the whole project, so 2 picks the second phase, "Korrus 2".
        return 2;
    };
    ASSERT_TRUE(win->act_export_planyard_excel->isEnabled());
    win->act_export_planyard_excel->trigger();
    // The whole project and three phases: here the two with the same name are offered separately.
    ASSERT_EQ(offered.size(), 4);
    EXPECT_EQ(offered[0], QStringLiteral("Whole project"));
    // The last segment of the phase's PDF key, which for an embedded drawing carries its digest.
    const QString segment = win->phase_section().phases[0].pdf_path.section(u'/', -1);
    // Page index 0 is shown as page 1.
    EXPECT_EQ(offered[1], QStringLiteral("Korrus 1 (%1 p.1)").arg(segment));
    EXPECT_EQ(offered[2], QStringLiteral("Korrus 2 (%1 p.1)").arg(segment));
    EXPECT_EQ(offered[3], QStringLiteral("Korrus 1 (%1 p.1)").arg(segment));
    const QStringList planyard = exported(QStringLiteral("planyard_budget_Õismäe tee 5_Ärihoone_phase_2_"));
    ASSERT_EQ(planyard.size(), 1) << boxes.join(u'\n').toStdString();
    EXPECT_EQ(boxes,
              QStringList{QStringLiteral("Planyard export: Planyard budget exported to:\n") + planyard[0]});
    const Workbook planyard_book = read_workbook(planyard[0]);
    ASSERT_EQ(planyard_book.sheets.size(), 1u);
    const Sheet& items = planyard_book.sheets[0];
    EXPECT_EQ(items.name, QStringLiteral("sheet"));
    EXPECT_EQ(items.value(0, 6).text, QStringLiteral("Eelarvestatud maksumus"));
    const int beta_row = row_of(items, 2, QStringLiteral("Beta"));
    ASSERT_GT(beta_row, 0);
    EXPECT_NEAR(items.value(beta_row, 4).number, 20.0, 1e-3);
    // 20 m² at the rule price of 7 for Beta.
    EXPECT_NEAR(items.value(beta_row, 6).number, 140.0, 0.01);
    EXPECT_EQ(row_of(items, 2, QStringLiteral("Alpha")), -1) << "Alpha lies outside Korrus 2";

    boxes.clear();
    // An empty optional means the question was cancelled.
    win->prompts.list_entry = [](QWidget*, const QString&, const QString&, const QStringList&,
                                 int) -> std::optional<int> { return std::nullopt; };
    win->act_export_planyard_excel->trigger();
    EXPECT_TRUE(boxes.isEmpty());
    // Still the one file from the export above; the cancelled one added none.
    EXPECT_EQ(exported(QStringLiteral("planyard_budget_")).size(), 1);
}

TEST_F(BudgetWorkbooksFlow, AnExportsFolderThatCannotBeMadeShowsTheBoxAndWritesNothing)
{
    // A plain file is put where the exports folder belongs, so creating the folder must fail. The
    // old folder has to go first, and the parent has to exist for the file to be written.
    const QString folder = exports_dir();
    QDir(folder).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(folder).absolutePath()));
    TempHome::write_text(folder, "not a folder");
    {
        // The chooser is confirmed with its sheets left ticked, so the failure comes from writing
        // and not from the choice.
        SheetChooserAnswer answer({});
        win->act_export_excel->trigger();
        ASSERT_TRUE(answer.answered);
    }
    // One box and no more: the error must not be followed by a success message.
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("Export Excel error: "))) << boxes[0].toStdString();
    win->btn_export_phase_columns->click();
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_TRUE(boxes[1].startsWith(QStringLiteral("Phase budget export error: "))) << boxes[1].toStdString();
    EXPECT_TRUE(opened.isEmpty());
    // The file in the way is left as it was, neither replaced nor removed by the failed exports.
    EXPECT_EQ(TempHome::read_all(folder), QByteArray("not a folder"));
    // The pattern ends in a star so that a partly written workbook with something added after its
    // suffix is found as well.
    EXPECT_TRUE(
        QDir(QFileInfo(folder).absolutePath()).entryList({QStringLiteral("*.xlsx*")}, QDir::Files).isEmpty());
}

} // namespace
} // namespace kelvoran::ui
