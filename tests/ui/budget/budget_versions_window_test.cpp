// Budget versions in the real window, offscreen: the budget saved as a version, a price changed,
// the live budget compared with the saved one (the changed row coloured and shown under its group by
// "Changed rows"), the comparison searched and exported, the workbook read back by this program's
// reader and by LibreOffice, imported again as a comparison version, and versions deleted; a project
// file that cannot be written is said to keep the version only until the program ends.

#include "kelvoran/base/workbook.h"
#include "kelvoran/budget/budget_versions.h"
#include "kelvoran/project/budget_section.h"
#include "kelvoran/project/project_lock.h"
#include "kelvoran/project/session_section.h"
#include "kelvoran/ui/budget/budget_controller.h"
#include "kelvoran/ui/budget/budget_versions_view.h"
#include "kelvoran/ui/window/main_window.h"

#include "test_support.h"
#include "ui/budget_table_probe.h"
#include "ui/scaled_page.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableWidget>

#include <memory>

namespace kelvoran::ui {
namespace {

using kelvoran::testing::TempHome;

// Drives one main window through the save, compare, search, export, import and delete steps of
// budget versions, and checks table cells, message texts and workbook contents. SetUp stands in
// for the dialogs and the file opener and prices three manual rows in two groups, so the live
// budget starts at 40 + 100 + 100 = 240. The tests queue answers in next_text, click the real
// buttons and read back what was collected in boxes, asked and opened. Helpers find rows by
// description, because filters and rebuilds move them. The window must be gone before the lists
// its callbacks write to.
class BudgetVersionsWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        win = kelvoran::testing::quiet_window(boxes);
        // Stands in for opening the exported workbook: the path is only recorded and success
        // reported, so no outside program starts and a test can check which file would have
        // opened.
        win->_open_file_auto = [this](const QString& path) {
            opened << path;
            return true;
        };
        // An empty queue answers nullopt, as a cancelled dialog does, while a queued empty string
        // is a real answer. The title and preset are noted first, so even a cancelled prompt
        // leaves a trace in asked.
        win->prompts.text = [this](QWidget*, const QString& title, const QString&,
                                   const QString& preset) -> std::optional<QString> {
            asked << title + QStringLiteral(": ") + preset;
            if (next_text.empty())
                return std::nullopt;
            QString answer = next_text.front();
            next_text.erase(next_text.begin());
            return answer;
        };
        // The order matters: set_fence_price changes entry 0. Two codes are used so that filtering
        // and searching have one group with two rows and another to leave out.
        win->budget_section()._manual_budget_rows = JsonList{
            Json{{"code", "21"}, {"name", "Fence"}, {"quantity", 10}, {"unit", "m"}, {"material_unit", 4}},
            Json{{"code", "21"}, {"name", "Gate"}, {"quantity", 2}, {"unit", "pcs"}, {"material_unit", 50}},
            Json{{"code", "22"}, {"name", "Paving"}, {"quantity", 5}, {"unit", "m2"}, {"material_unit", 20}},
        };
        kelvoran::testing::press_budget_refresh(*win, boxes);
        // More rows than the three items must appear, since the table also holds rows of its own
        // such as group headings. The assertion is fatal, but TearDown still runs after it.
        ASSERT_GT(win->table_budget->rowCount(), 3);
    }

    // The lock is released through the window, so this has to come before the reset. The null
    // check covers a SetUp that ended before a window was made.
    void TearDown() override
    {
        if (win)
            release_project_lock(*win);
        win.reset();
    }

    // The tab is found by its visible text, so a renamed tab leaves the current one in place
    // without failing here; the checks that follow would have to notice.
    void show_versions_tab()
    {
        for (int i = 0; i < win->budget_tabs->count(); ++i) {
            if (win->budget_tabs->tabText(i) == QLatin1String("Budget versions"))
                win->budget_tabs->setCurrentIndex(i);
        }
    }

    // A missing item reads as an empty string, so callers cannot tell it from a blank cell.
    QString cell(int row, int column) const
    {
        const QTableWidgetItem* item = win->table_budget_versions->item(row, column);
        return item != nullptr ? item->text() : QString();
    }

    // Takes the first exact match, hidden rows included, and gives -1 when there is none. Callers
    // assert on the result before using it and look the row up again after the table has been
    // filled anew.
    int row_of(const QString& description) const
    {
        for (int r = 0; r < win->table_budget_versions->rowCount(); ++r)
            if (cell(r, vc_description) == description)
                return r;
        return -1;
    }

    // Leaves out hidden rows, which cell and row_of would still read, so a search is judged by
    // what the user sees.
    QStringList shown_descriptions() const
    {
        QStringList out;
        for (int r = 0; r < win->table_budget_versions->rowCount(); ++r)
            if (!win->table_budget_versions->isRowHidden(r))
                out << cell(r, vc_description);
        return out;
    }

    // Changing the stored row alone would leave the shown budget at the old price; the pressed
    // refresh makes the live budget follow.
    void set_fence_price(double price)
    {
        win->budget_section()._manual_budget_rows.edit()[0]["material_unit"] = price;
        kelvoran::testing::press_budget_refresh(*win, boxes);
    }

    // Selects by the entry's data key, not its label. An unknown key gives index -1, which clears
    // the selection.
    void choose_filter(const char* key)
    {
        win->cbo_budget_version_filter->setCurrentIndex(
            win->cbo_budget_version_filter->findData(QString::fromLatin1(key)));
    }

    TempHome home;
    QStringList boxes;
    QStringList asked;
    QStringList opened;
    // Answers are used from the front, one for each text prompt.
    std::vector<QString> next_text;
    // Declared last, so it is destroyed before the lists and the home folder that its callbacks
    // and files use.
    std::unique_ptr<KelvoranQt> win;
};

// The steps build on each other: the version keeps the fence at 4 while the live budget moves to
// 5, and that difference is followed through table, workbook and import.
TEST_F(BudgetVersionsWindow, SaveChangeCompareExportImportAndDelete)
{
    // A name of blanks only counts as no name, so the version gets the suggested one that the
    // prompt offered as its preset.
    next_text = {QStringLiteral("  ")};
    win->btn_save_budget_version->click();
    ASSERT_EQ(win->budget_section().budget_versions.size(), 1u);
    const QString name = json_string(win->budget_section().budget_versions[0], "name");
    EXPECT_TRUE(name.startsWith(QStringLiteral("Budget 20"))) << name.toStdString();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].startsWith(QStringLiteral("Save budget version: Budget 20")));
    ASSERT_FALSE(boxes.isEmpty());
    EXPECT_EQ(boxes.back(), QStringLiteral("Budget versions: Saved budget version:\n") + name);

    set_fence_price(5.0);
    show_versions_tab();
    // A is the live budget, B the version just saved.
    EXPECT_EQ(win->cbo_budget_version_a->currentText(), QStringLiteral("Current budget"));
    EXPECT_EQ(win->cbo_budget_version_b->currentData().toString(),
              json_string(win->budget_section().budget_versions[0], "id"));

    const int fence = row_of(QStringLiteral("Fence"));
    ASSERT_GE(fence, 0);
    EXPECT_EQ(cell(fence, vc_unit_a), QStringLiteral("5,00"));
    EXPECT_EQ(cell(fence, vc_unit_b), QStringLiteral("4,00"));
    // 10 m at 5 against 10 m at 4: 50 - 40 = +10. The quantity is 10 on both sides, so its
    // difference cell stays white while the total's is coloured.
    EXPECT_EQ(cell(fence, vc_total_diff), QStringLiteral("+10,00"));
    EXPECT_EQ(win->table_budget_versions->item(fence, vc_total_diff)->background().color(),
              QColor("#ffd6d6"));
    EXPECT_EQ(win->table_budget_versions->item(fence, vc_qty_diff)->background().color(), QColor("#ffffff"));
    EXPECT_TRUE(win->lbl_budget_version_summary->text().endsWith(QStringLiteral("diff +10.00")))
        << win->lbl_budget_version_summary->text().toStdString();

    // "Changed rows": the fence under its group and the total pair; nothing unchanged.
    choose_filter("changed");
    QStringList codes;
    for (int r = 0; r < win->table_budget_versions->rowCount(); ++r)
        codes << cell(r, vc_code) + QLatin1Char('|') + cell(r, vc_description);
    // Row 0 is the total, row 1 the group heading and row 2 the fence. The count must hold before
    // item(1, ...) is read, as a missing item would be a null pointer.
    ASSERT_EQ(win->table_budget_versions->rowCount(), 3) << codes.join(u'\n').toStdString();
    EXPECT_EQ(win->table_budget_versions->item(1, vc_code)->background().color(), QColor("#2b2f38"));
    EXPECT_EQ(cell(2, vc_description), QStringLiteral("Fence"));

    // Back to all rows, searched for the gate: its group stays with it, the fence goes.
    choose_filter("all");
    // Typed in lower case to show that the search ignores case.
    win->budget_versions_search->setText(QStringLiteral("gate"));
    QStringList shown = shown_descriptions();
    EXPECT_TRUE(shown.contains(QStringLiteral("Gate")));
    EXPECT_FALSE(shown.contains(QStringLiteral("Fence")));
    EXPECT_FALSE(shown.contains(QStringLiteral("Paving")));
    // The export is compared with the table row by row, so the search is taken off first.
    win->budget_versions_search->clear();

    // Export, with ".xlsx" added to the name typed.
    const QString typed = home.home_file(QStringLiteral("comparison"));
    win->prompts.save_file_name = [&typed](QWidget*, const QString&, const QString&, const QString&) {
        return typed;
    };
    win->btn_export_budget_version_comparison->click();
    const QString file = typed + QStringLiteral(".xlsx");
    ASSERT_EQ(opened, QStringList{file}) << boxes.join(u'\n').toStdString();
    const Workbook book = read_workbook(file);
    ASSERT_EQ(book.sheets.size(), 1u);
    const Sheet& sheet = book.sheets[0];
    EXPECT_EQ(sheet.name, QStringLiteral("Budget comparison"));
    // One more than the table, for the header row; table row r is therefore sheet row r + 1 below.
    EXPECT_EQ(sheet.row_count(), win->table_budget_versions->rowCount() + 1);
    // Every number cell gives the table's figure, formulas included.
    for (int r = 0; r < win->table_budget_versions->rowCount(); ++r) {
        for (int c = vc_qty_a; c < vc_count; ++c) {
            const QString shown_text = cell(r, c);
            const CellValue value = sheet.value(r + 1, c);
            // A blank cell must stay blank in the workbook; formatting its number would turn it
            // into a zero and hide the difference.
            if (shown_text.isEmpty()) {
                EXPECT_TRUE(value.to_text().isEmpty()) << r << "," << c;
                continue;
            }
            // Quantities are shown with one decimal, prices and totals with two. Difference
            // columns need the signed format, so 10 becomes "+10,00" there and "10,00" elsewhere.
            const int decimals = c <= vc_qty_diff ? 1 : 2;
            EXPECT_EQ(c == vc_qty_diff || c == vc_unit_diff || c == vc_total_diff
                          ? _budget_version_diff_fmt(value.number, decimals)
                          : _budget_version_fmt(value.number, decimals),
                      shown_text)
                << r << "," << c;
        }
    }
    // Sheet rows count from 0 here but from 1 in formulas, hence the second + 1 below: a fence in
    // table row 2 is sheet row 3 and is written D4 and G4.
    const int fence_sheet_row = row_of(QStringLiteral("Fence")) + 1;
    EXPECT_EQ(sheet.value(fence_sheet_row, vc_total_a).formula,
              QStringLiteral("IF(OR(D%1=\"\",G%1=\"\"),\"\",N(D%1)*N(G%1))").arg(fence_sheet_row + 1));

    // LibreOffice, calculating the formulas itself, gives the same totals.
    QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty())
        soffice = QStandardPaths::findExecutable(QStringLiteral("libreoffice"));
    if (!soffice.isEmpty()) {
        const QString out_dir = home.home_file(QStringLiteral("converted"));
        QDir().mkpath(out_dir);
        QProcess process;
        // A profile folder of its own keeps the conversion apart from the user's settings and from
        // a LibreOffice already running.
        process.start(soffice,
                      {QStringLiteral("-env:UserInstallation=file://") + home.home_file("lo_profile"),
                       QStringLiteral("--headless"), QStringLiteral("--convert-to"),
                       QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76,1"),
                       QStringLiteral("--outdir"), out_dir, file});
        ASSERT_TRUE(process.waitForFinished(120000)) << "LibreOffice did not finish";
        const QByteArray csv = TempHome::read_all(QDir(out_dir).filePath(QStringLiteral("comparison.csv")));
        ASSERT_FALSE(csv.isEmpty()) << process.readAllStandardError().toStdString();
        const QStringList lines = QString::fromUtf8(csv).split(u'\n', Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), win->table_budget_versions->rowCount() + 1) << csv.toStdString();
        const QStringList fence_cells = lines[fence_sheet_row].split(u',');
        ASSERT_GE(fence_cells.size(), vc_count) << lines[fence_sheet_row].toStdString();
        EXPECT_DOUBLE_EQ(fence_cells[vc_total_a].toDouble(), 50.0) << lines[fence_sheet_row].toStdString();
        EXPECT_DOUBLE_EQ(fence_cells[vc_total_diff].toDouble(), 10.0);
        const QStringList total_cells = lines[1].split(u',');
        EXPECT_DOUBLE_EQ(total_cells[vc_total_a].toDouble(), 250.0) << lines[1].toStdString();
    } else {
        std::cout << "LibreOffice is not installed: the conversion check is skipped\n";
    }

    // The exported file imported as a comparison version: its totals are the export's.
    win->prompts.open_file_name = [&file](QWidget*, const QString&, const QString&, const QString&) {
        return file;
    };
    // One empty answer, not an empty queue: the prompt is accepted without a name, and the name is
    // then taken from the file.
    next_text = {QString()};
    win->btn_import_budget_version_comparison->click();
    ASSERT_EQ(win->budget_section().budget_versions.size(), 2u) << boxes.join(u'\n').toStdString();
    const Json& imported = win->budget_section().budget_versions[1];
    EXPECT_EQ(json_string(imported, "type"), QStringLiteral("external"));
    EXPECT_EQ(json_string(imported, "name"), QStringLiteral("Imported: comparison"));
    EXPECT_TRUE(boxes.back().startsWith(
        QStringLiteral("Budget versions: Imported comparison version:\nImported: comparison\n\nRows: ")));
    EXPECT_EQ(win->cbo_budget_version_b->currentData().toString(), json_string(imported, "id"));
    const int fence_now = row_of(QStringLiteral("Fence"));
    ASSERT_GE(fence_now, 0);
    // The export held the live budget in its A columns, and those are what the import brings back:
    // 10 at 5, not the saved 10 at 4.
    EXPECT_EQ(cell(fence_now, vc_total_b), QStringLiteral("50,00"));
    EXPECT_EQ(cell(fence_now, vc_unit_b), QStringLiteral("5,00"));
    EXPECT_EQ(cell(0, vc_total_b), QStringLiteral("250,00")) << "the imported total row sums its rows";

    // Deleting the version shown in B: B falls back to the live budget; No (the default) keeps it.
    win->prompts.list_entry = [](QWidget*, const QString&, const QString&, const QStringList& entries, int) {
        return std::optional<int>(static_cast<int>(entries.size()) - 1);
    };
    QString question;
    // Answering with whatever default the dialog passes proves that the default keeps the version;
    // the count below stays at 2.
    win->prompts.question = [&question](QWidget*, const QString&, const QString& text,
                                        QMessageBox::StandardButtons,
                                        QMessageBox::StandardButton default_button) {
        question = text;
        return default_button;
    };
    win->btn_delete_budget_version->click();
    EXPECT_EQ(win->budget_section().budget_versions.size(), 2u);
    EXPECT_TRUE(question.startsWith(QStringLiteral("Delete saved version 'Imported: comparison (")));
    win->prompts.question = [](QWidget*, const QString&, const QString&, QMessageBox::StandardButtons,
                               QMessageBox::StandardButton) { return QMessageBox::Yes; };
    win->btn_delete_budget_version->click();
    ASSERT_EQ(win->budget_section().budget_versions.size(), 1u);
    EXPECT_EQ(win->cbo_budget_version_b->currentText(), QStringLiteral("Current budget"));
    // The live budget and the one saved version are left to choose from.
    EXPECT_EQ(win->cbo_budget_version_b->count(), 2);
}

// The version is saved at 50 before the price is typed, so the expected difference is 2 x (60 -
// 50) = +20.
TEST_F(BudgetVersionsWindow, TypedPriceCountsInTheCurrentBudgetBeforeAnyRebuild)
{
    next_text = {QStringLiteral("Before")};
    win->btn_save_budget_version->click();
    ASSERT_EQ(win->budget_section().budget_versions.size(), 1u);
    // In manual refresh mode a typed price is summed in place; the live budget compared is the one
    // on screen.
    budget_controller::set_auto_budget_refresh_mode(*win, QStringLiteral("manual"), false);
    const int gate = kelvoran::testing::budget_row_named(*win, QStringLiteral("Gate"));
    ASSERT_GE(gate, 0);
    // Setting the item's text raises the table's change signal, as typing into the cell does.
    win->table_budget->item(gate, BUDGET_MATERIAL_UNIT_COL)->setText(QStringLiteral("60"));
    show_versions_tab();
    const int row = row_of(QStringLiteral("Gate"));
    ASSERT_GE(row, 0);
    EXPECT_EQ(cell(row, vc_unit_a), QStringLiteral("60,00"));
    EXPECT_EQ(cell(row, vc_unit_b), QStringLiteral("50,00"));
    EXPECT_EQ(cell(row, vc_total_diff), QStringLiteral("+20,00"));
}

TEST_F(BudgetVersionsWindow, UnwritableProjectFileIsToldWhenSaving)
{
    // The project's file is a folder: the version is kept in memory and the box says so.
    const QString blocked = home.home_file(QStringLiteral("blocked.morv"));
    // A folder at the project's path makes the write fail whatever rights the user running the
    // test has.
    ASSERT_TRUE(QDir().mkpath(blocked));
    win->session_section().project_save_path = blocked;
    win->prompts.question = [](QWidget*, const QString&, const QString&, QMessageBox::StandardButtons,
                               QMessageBox::StandardButton) { return QMessageBox::Yes; };
    next_text = {QStringLiteral("Tender")};
    win->btn_save_budget_version->click();
    ASSERT_EQ(win->budget_section().budget_versions.size(), 1u);
    ASSERT_FALSE(boxes.isEmpty());
    // Only the start is compared; what follows the last colon is left open.
    EXPECT_TRUE(boxes.back().startsWith(
        QStringLiteral("Budget versions: Saved budget version:\nTender\n\nThe project "
                       "file could not be written, so this change lasts only until "
                       "the program ends:\n")))
        << boxes.join(u'\n').toStdString();
}

TEST_F(BudgetVersionsWindow, NothingToExportOrDeleteAndUnreadableImports)
{
    show_versions_tab();
    // Showing the tab may fill the table from the live budget, so it is emptied by hand to reach
    // the message for an empty comparison.
    win->table_budget_versions->setRowCount(0);
    win->btn_export_budget_version_comparison->click();
    EXPECT_EQ(boxes.back(), QStringLiteral("Budget versions: No budget version comparison to export."));
    win->btn_delete_budget_version->click();
    EXPECT_EQ(boxes.back(), QStringLiteral("Budget versions: No saved budget versions."));

    const QString not_zip = home.home_file(QStringLiteral("old.xlsx"));
    {
        // The inner block closes the file, so its bytes are on disk before the import reads it.
        QFile f(not_zip);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The space after the last escape is needed: a hex escape takes in every hex digit that
        // follows, and the "a" of "an" is one.
        f.write("\xD0\xCF\x11\xE0 an old binary workbook");
    }
    win->prompts.open_file_name = [&not_zip](QWidget*, const QString&, const QString&, const QString&) {
        return not_zip;
    };
    win->btn_import_budget_version_comparison->click();
    EXPECT_TRUE(boxes.back().startsWith(QStringLiteral("Budget versions: Could not open Excel file:\n")))
        << boxes.back().toStdString();
    // A failed import must leave no half-made version behind; the same holds for the readable
    // workbook below.
    EXPECT_TRUE(win->budget_section().budget_versions.empty());

    // A workbook without budget columns.
    const QString plain = home.home_file(QStringLiteral("plain.xlsx"));
    {
        // A valid workbook with one text cell gets past the opening step, so the import fails only
        // at finding the columns.
        WorkbookWriter writer(plain);
        writer.write_string(writer.add_sheet(QStringLiteral("S")), 0, 0, QStringLiteral("hello"));
        writer.close();
    }
    win->prompts.open_file_name = [&plain](QWidget*, const QString&, const QString&, const QString&) {
        return plain;
    };
    win->btn_import_budget_version_comparison->click();
    EXPECT_TRUE(boxes.back().startsWith(QStringLiteral("Budget versions: Could not find budget columns.")));
    EXPECT_TRUE(win->budget_section().budget_versions.empty());
}

} // namespace
} // namespace kelvoran::ui
