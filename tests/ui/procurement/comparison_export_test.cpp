// "Export comparison" in the real window, offscreen: both buttons follow the selection, the proposed
// file name, the workbook read back (texts that look like formulas stay texts, the live formulas,
// the table's colours), cancel and an empty selection, and a failed save that opens nothing.

#include "kelvoran/base/workbook.h"
#include "kelvoran/procurement/bid_rows.h"
#include "kelvoran/project/project_lists_section.h"
#include "kelvoran/ui/procurement/comparison_export.h"
#include "kelvoran/ui/procurement/procurement_tab.h"
#include "kelvoran/ui/window/main_window.h"

#include "test_support.h"
#include "ui/scaled_page.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <unistd.h>

namespace kelvoran::ui {
namespace {

using kelvoran::testing::TempHome;
using namespace procurement_controller;

// Builds one bid package with two leaf rows and two offers, shows it in a real window and drives
// the export through its buttons. The file dialog and the opening of the result are replaced by
// lambdas that log into the fixture's lists, so a test sets `answer` first, clicks, then checks
// `asked`, `opened` and `boxes`. The lists grow across clicks, so a test that exports more than
// once clears them in between. The saved workbook is compared with the table on screen, with sheet
// positions derived from table rows.
Json leaf(const char* code, const char* description, double qty)
{
    Json row = Json::object();
    row["key"] = to_utf8(procurement::_row_key(code, description, "m2"));
    row["code"] = code;
    row["description"] = description;
    row["qty"] = qty;
    row["unit"] = "m2";
    row["row_type"] = "leaf";
    return row;
}

// An offer line carries the row's own code, description, quantity and unit, plus a lump total.
// Both unit prices are null, so the total is the only price the line states.
Json line_of(const Json& row, double total)
{
    return Json::object({{"code", row["code"]},
                         {"description", row["description"]},
                         {"qty", row["qty"]},
                         {"unit", row["unit"]},
                         {"material_unit", nullptr},
                         {"labor_unit", nullptr},
                         {"total", total}});
}

// Members exist before SetUp runs, so the temporary home is in place when the window is created.
class ComparisonExportWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        win = kelvoran::testing::quiet_window(boxes);
        win->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(win.get()));
        tab = procurement_tab(*win);
        ASSERT_NE(tab, nullptr);
        // Records the path and reports success, so no program is started for the finished
        // workbook.
        win->_open_file_auto = [this](const QString& path) {
            opened << path;
            return true;
        };
        // Stands in for the file dialog: logs title, proposed name and filter in one string, then
        // returns `answer`. An empty answer acts as cancel.
        win->prompts.save_file_name = [this](QWidget*, const QString& title, const QString& start,
                                             const QString& filter) {
            asked << title + QStringLiteral(" | ") + start + QStringLiteral(" | ") + filter;
            return answer;
        };

        // The two descriptions and the two supplier names start with -, @, = and +, the characters
        // a spreadsheet may take as the start of a formula.
        const Json walls = leaf("1120000001", "-minus first", 10.0);
        const Json roof = leaf("1170000001", "@at first", 5.0);
        Json package = Json::object();
        package["id"] = "pkg1";
        package["name"] = "Walls / Phase 2: north";
        package["rows"] = Json::array({walls, roof});
        Json alpha = Json::object({{"id", "a1"}, {"supplier", "=SUM(1,2)"}, {"lines", Json::object()}});
        // Offer lines are keyed by the row's own key, so both sides must come from the same `leaf`
        // result. Alpha bids 0 for the walls and 400 for the roof; Beta bids 120 for the walls and
        // has no roof line.
        alpha["lines"][walls["key"].get<std::string>()] = line_of(walls, 0.0);
        alpha["lines"][roof["key"].get<std::string>()] = line_of(roof, 400.0);
        Json beta = Json::object({{"id", "b2"}, {"supplier", "+Beta"}, {"lines", Json::object()}});
        beta["lines"][walls["key"].get<std::string>()] = line_of(walls, 120.0);
        package["offers"] = Json::array({alpha, beta});
        win->lists_section().procurement_packages.push_back(package);
        refresh_procurement_view(*win);
        // The refresh alone must select the package, since both tests click export without
        // choosing one first.
        ASSERT_NE(_selected_package(*win), nullptr);
    }

    // `home` is declared after `win` and would be destroyed before it; resetting here ends the
    // window while its home and the lists its lambdas write to still exist.
    void TearDown() override { win.reset(); }

    QStringList boxes;
    QStringList opened;
    QStringList asked;
    QString answer;
    std::unique_ptr<KelvoranQt> win;
    ProcurementTab* tab = nullptr;
    TempHome home;
};

TEST_F(ComparisonExportWindow, ExportComparisonWritesTheLiveSheetAndOpensIt)
{
    ASSERT_TRUE(tab->btn_proc_export->isEnabled());
    ASSERT_TRUE(tab->btn_proc_export_comparison_inline->isEnabled());
    // Given without an extension, so the export has to append .xlsx itself.
    answer = home.home_file(QStringLiteral("offers"));
    QTest::mouseClick(tab->btn_proc_export, Qt::LeftButton);
    ASSERT_EQ(asked.size(), 1) << boxes.join(u'\n').toStdString();
    // The slash and the colon of the package name each become an underscore in the proposed file
    // name.
    EXPECT_EQ(asked[0], "Export bid comparison | Walls _ Phase 2_ north.xlsx | Excel files (*.xlsx)");
    const QString path = answer + QStringLiteral(".xlsx");
    ASSERT_EQ(opened, QStringList{path}) << boxes.join(u'\n').toStdString();
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'\n').toStdString();

    const Workbook book = read_workbook(path);
    ASSERT_EQ(book.sheets.size(), 1u);
    const Sheet& sheet = book.sheets.front();
    EXPECT_EQ(sheet.name, "Bid comparison");
    const QTableWidget& table = *tab->procurement_table;
    for (int c = 0; c < table.columnCount(); ++c)
        EXPECT_EQ(sheet.value(0, c).text, table.horizontalHeaderItem(c)->text()) << c;
    // Supplier and row texts that begin like formulas stay texts.
    for (const auto& [row, col, text] : std::vector<std::tuple<int, int, QString>>{
             {0, 4, QStringLiteral("=SUM(1,2)")}, {0, 5, QStringLiteral("+Beta")}}) {
        EXPECT_EQ(sheet.value(row, col).kind, CellValue::Kind::Text) << text.toStdString();
        EXPECT_EQ(sheet.value(row, col).text, text);
        EXPECT_TRUE(sheet.value(row, col).formula.isEmpty()) << text.toStdString();
    }
    // -1 means not found; the checks after the loop stop the test before such an index is used.
    int walls = -1;
    int roof = -1;
    for (int r = 0; r < table.rowCount(); ++r) {
        const QString code = table.item(r, 0) ? table.item(r, 0)->text() : QString();
        walls = code == "1120000001" ? r : walls;
        roof = code == "1170000001" ? r : roof;
    }
    // Table rows 0 and 1 hold the section label and the total, so leaf rows start at 2. The sheet
    // has a header row on top: table row r is row index r + 1 here and row number r + 2 inside
    // formulas. Table row 2, for example, is index 3 and cell E4.
    ASSERT_GE(walls, 2);
    ASSERT_GE(roof, 2);
    EXPECT_TRUE(sheet.value(walls + 1, 1).text.startsWith("-minus first"));
    EXPECT_TRUE(sheet.value(walls + 1, 1).formula.isEmpty());
    EXPECT_TRUE(sheet.value(roof + 1, 1).text.startsWith("@at first"));
    // Columns: E Alpha, F Beta, G-I statistics, J Budget %, K Budget offer; Walls on sheet row walls + 2.
    const QString w = QString::number(walls + 2);
    // Column indexes count from 0, so 6 is G.
    EXPECT_EQ(sheet.value(walls + 1, 6).formula,
              QStringLiteral("IF(COUNT(E%1,F%1)=0,\"\",MIN(E%1,F%1))").arg(w));
    EXPECT_EQ(sheet.value(walls + 1, 6).number, 0.0) << "the sheet's lowest counts Alpha's 0";
    EXPECT_EQ(table.item(walls, 6)->text(), "120,00") << "the table's does not";
    // The budget offer is taken from E, the first offer's column, times the percentage in J. An
    // empty offer gives an empty text rather than 0.
    EXPECT_EQ(sheet.value(walls + 1, 10).formula, QStringLiteral("IF(E%1=\"\",\"\",E%1*J%1/100)").arg(w));
    EXPECT_EQ(sheet.value(walls + 1, 9).kind, CellValue::Kind::Number);
    EXPECT_EQ(sheet.value(walls + 1, 9).number, 100.0);
    EXPECT_EQ(sheet.value(2, 4).formula, QStringLiteral("SUM(E%1,E%2)").arg(walls + 2).arg(roof + 2));
    // The stored results are checked next to the formulas: Alpha is 0 + 400 = 400, Beta 120 alone
    // because it has no roof price.
    EXPECT_EQ(sheet.value(2, 4).number, 400.0);
    EXPECT_EQ(sheet.value(2, 5).number, 120.0);
    EXPECT_EQ(sheet.value(2, 1).text, "TOTAL");
    EXPECT_EQ(sheet.value(1, 0).text, "Bid rows") << "the section labels stay in their first cell";
}

TEST_F(ComparisonExportWindow, NoPackageCancelAndAFailedSaveOpenNothing)
{
    // Cancel writes nothing.
    answer.clear();
    QTest::mouseClick(tab->btn_proc_export_comparison_inline, Qt::LeftButton);
    EXPECT_EQ(asked.size(), 1);
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(boxes.isEmpty());

    // A folder in the file's place: the save fails, the folder and what it holds stay, and nothing
    // is left beside it.
    const QString folder = home.home_file(QStringLiteral("taken.xlsx"));
    // The name already ends in .xlsx, so the export's target is this folder itself.
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString inside = TempHome::write_text(folder + QStringLiteral("/keep.txt"), "earlier");
    answer = folder;
    QTest::mouseClick(tab->btn_proc_export, Qt::LeftButton);
    EXPECT_TRUE(opened.isEmpty());
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith("Bid comparison: ")) << boxes[0].toStdString();
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(TempHome::read_all(inside), "earlier");
    EXPECT_EQ(QDir(home.home()).entryList({QStringLiteral("*.tmp")}, QDir::Files | QDir::Hidden).size(), 0);

    // An earlier export in a folder that no longer takes files stays whole (root writes anyway).
    if (::geteuid() != 0) {
        // Root ignores permission bits, so the locked folder would not stop the save.
        const QString locked = home.home_file(QStringLiteral("locked"));
        ASSERT_TRUE(QDir().mkpath(locked));
        answer = locked + QStringLiteral("/bids.xlsx");
        // This first export must succeed, as its bytes are the baseline for the comparison below.
        QTest::mouseClick(tab->btn_proc_export, Qt::LeftButton);
        ASSERT_EQ(opened.size(), 1);
        const QByteArray before = TempHome::read_all(answer);
        ASSERT_FALSE(before.isEmpty());
        opened.clear();
        boxes.clear();
        // Without write permission on the folder, entries can't be created, renamed or removed,
        // while the existing file can still be reached and read.
        QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        (*_selected_package(*win))["offers"][1]["supplier"] = "Changed";
        // The renamed supplier would make a new export differ, so equal bytes below show that the
        // old file was left alone.
        refresh_procurement_detail(*win);
        QTest::mouseClick(tab->btn_proc_export, Qt::LeftButton);
        // Restored before the assertions, because a fatal one would leave the test with a folder
        // that can't be emptied.
        QFile::setPermissions(locked,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        EXPECT_EQ(TempHome::read_all(answer), before);
        EXPECT_TRUE(opened.isEmpty());
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_EQ(boxes[0],
                  QStringLiteral("Bid comparison: Cannot overwrite %1.\nPlease close the file if it is open "
                                 "and try again.")
                      .arg(answer));
    }

    // Without a selected package both buttons are off, and the action says why.
    tab->procurement_list->setCurrentRow(-1);
    EXPECT_FALSE(tab->btn_proc_export->isEnabled());
    EXPECT_FALSE(tab->btn_proc_export_comparison_inline->isEnabled());
    boxes.clear();
    asked.clear();
    // Called directly because a disabled button ignores clicks. The empty `asked` afterwards shows
    // that the selection is checked before a file name is requested.
    comparison_export::export_selected_comparison(*win);
    EXPECT_EQ(boxes, QStringList{"Bid comparison: Select a bid package first."});
    EXPECT_TRUE(asked.isEmpty());
}

} // namespace
} // namespace kelvoran::ui
