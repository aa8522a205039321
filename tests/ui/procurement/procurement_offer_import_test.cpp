// "Import returned Excel" in the real window, offscreen: the workbook and the supplier named through
// the prompts, the offer appended (twice for two suppliers), the supplier's own rows taken into the
// package, and workbooks that give no offer leaving the package as it was.

#include "kelvoran/base/workbook.h"
#include "kelvoran/procurement/bid_rows.h"
#include "kelvoran/project/project_lists_section.h"
#include "kelvoran/project/project_lock.h"
#include "kelvoran/ui/procurement/procurement_offer_import.h"
#include "kelvoran/ui/procurement/procurement_tab.h"
#include "kelvoran/ui/window/main_window.h"

#include "test_support.h"
#include "ui/scaled_page.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace kelvoran::ui {
namespace {

using kelvoran::testing::TempHome;
using namespace procurement_controller;

// Clicks the import button of a shown window and checks what the returned workbook does to the bid
// package. SetUp seeds one package with two rows and replaces the file and supplier prompts with
// lambdas that log their wording in asked and answer from next_file and next_supplier, so a test
// sets those before it clicks. Results are read back from the package Json, the widgets, the
// message texts in boxes and the autosave timer.
class OfferImport : public ::testing::Test
{
protected:
    void SetUp() override
    {
        win = kelvoran::testing::quiet_window(boxes);
        win->lists_section().procurement_packages = Json::parse(R"([{
            "id": "p1", "name": "Walls",
            "rows": [
                {"key": "1170000001||walls||m2", "code": "1170000001", "description": "Walls", "qty": 10,
                 "unit": "m2", "row_type": "leaf"},
                {"key": "1170000002||doors||pcs", "code": "1170000002", "description": "Doors", "qty": 3,
                 "unit": "pcs", "row_type": "leaf"}
            ],
            "offers": [],
            "comparison_offer_ids": []
        }])")
                                                        .get<std::vector<Json>>();
        win->resize(1500, 1000);
        win->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(win.get()));
        tab = procurement_tab(*win);
        ASSERT_NE(tab, nullptr);
        refresh_procurement_view(*win);
        ASSERT_TRUE(tab->btn_proc_import_offer->isEnabled());
        // Building the view may itself have started the autosave timer; dropping that request here
        // lets a later look report what the test did.
        took_autosave();
        // next_file is read when the prompt runs, not when it is installed. An empty string stands
        // for a cancelled file dialog.
        win->prompts.open_file_name = [this](QWidget*, const QString& title, const QString&,
                                             const QString& filter) {
            asked << title + " | " + filter;
            return next_file;
        };
        // nullopt stands for Cancel, whereas a blank string is an answer that falls back to the
        // file's name.
        win->prompts.text = [this](QWidget*, const QString& title, const QString& label,
                                   const QString& preset) {
            asked << title + " | " + label + " | " + preset;
            return next_supplier;
        };
    }

    void TearDown() override
    {
        // GoogleTest runs TearDown even after a fatal failure in SetUp, so win may still be null.
        // The lock is released through the window and therefore has to go first.
        if (win)
            release_project_lock(*win);
        win.reset();
    }

    // Whether an autosave was asked for since the last look; the request is dropped.
    bool took_autosave()
    {
        // A running timer is the pending request. Stopping it makes a second look return false
        // unless something asked again in between.
        const bool asked_for = win->_autosave_timer != nullptr && win->_autosave_timer->isActive();
        if (win->_autosave_timer != nullptr)
            win->_autosave_timer->stop();
        return asked_for;
    }

    // Writes a header and two item rows. The first repeats the package's Walls row and carries
    // unit prices; the second has the package's code 1170000002 but quantity 4 instead of 3, a
    // description chosen by the caller, and a total in place of unit prices.
    QString returned_workbook(const QString& name, double walls_price, const char* changed_description)
    {
        const QString file = home.home_file(name);
        WorkbookWriter writer(file);
        const int sheet = writer.add_sheet(QStringLiteral("Codes"));
        const QStringList headers = {"Code",          "Description", "Qty",        "Unit",
                                     "Material unit", "Labor unit",  "Total (EUR)"};
        for (int c = 0; c < headers.size(); ++c)
            writer.write_string(sheet, 0, c, headers[c]);
        writer.write_string(sheet, 1, 0, QStringLiteral("1170000001"));
        writer.write_string(sheet, 1, 1, QStringLiteral("Walls"));
        writer.write_number(sheet, 1, 2, 10);
        writer.write_string(sheet, 1, 3, QStringLiteral("m2"));
        writer.write_number(sheet, 1, 4, walls_price);
        writer.write_number(sheet, 1, 5, 1);
        writer.write_string(sheet, 2, 0, QStringLiteral("1170000002"));
        writer.write_string(sheet, 2, 1, QString::fromUtf8(changed_description));
        writer.write_number(sheet, 2, 2, 4);
        writer.write_string(sheet, 2, 3, QStringLiteral("pcs"));
        writer.write_number(sheet, 2, 6, 400);
        writer.close();
        return file;
    }

    Json& package() { return win->lists_section().procurement_packages[0]; }

    TempHome home;
    QStringList boxes;
    QStringList asked;
    QString next_file;
    std::optional<QString> next_supplier;
    std::unique_ptr<KelvoranQt> win;
    ProcurementTab* tab = nullptr;
};

TEST_F(OfferImport, TwoSuppliersImportedAndTheirOwnRowsAdded)
{
    // "Doors, steel" gives the key 1170000002||doors, steel||pcs, which differs from the package's
    // 1170000002||doors||pcs, so the row counts as the supplier's own although its code is known.
    next_file = returned_workbook(QStringLiteral("acme offer.xlsx"), 12.5, "Doors, steel");
    next_supplier = QStringLiteral("  Acme   AS ");
    tab->btn_proc_import_offer->click();
    EXPECT_EQ(asked, (QStringList{"Import returned Excel | Excel files (*.xlsx *.xlsm);;All files (*.*)",
                                  "Supplier | Supplier / offer name: | acme offer"}));
    ASSERT_EQ(package()["offers"].size(), 1u);
    // This reference points into the offers array, which the second import grows; read it before
    // that click and go through package() afterwards.
    const Json& acme = package()["offers"][0];
    EXPECT_EQ(acme["supplier"], "Acme AS");
    EXPECT_EQ(QString::fromStdString(acme["file"].get<std::string>()),
              QFileInfo(next_file).absoluteFilePath());
    EXPECT_EQ(acme["lines"]["1170000001||walls||m2"]["material_unit"], 12.5);
    EXPECT_EQ(acme["lines"]["1170000002||doors, steel||pcs"]["total"], 400.0);
    // A stored list with no offer left in it reads as every offer, and the comparison stores that.
    EXPECT_EQ(package()["comparison_offer_ids"], Json::array({acme["id"]}));
    // The changed description became a row of the supplier's, under the group rows made anew.
    QStringList codes;
    for (const Json& row : package()["rows"])
        codes << procurement::_clean_text(row["code"]);
    // Groups 1, 11 and 117 are prefixes of the item codes. With the two seeded items and the added
    // one that makes six rows, the added one last at index 5.
    EXPECT_EQ(codes, (QStringList{"1", "11", "117", "1170000001", "1170000002", "1170000002"}));
    const Json& added = package()["rows"][5];
    EXPECT_EQ(added["source"], "supplier_added");
    EXPECT_EQ(added["source_supplier"], "Acme AS");
    EXPECT_EQ(added["qty"], 4.0);
    EXPECT_EQ(tab->lbl_proc_summary->text(), "Imported offer. Added 1 new row(s) from supplier Excel.");
    EXPECT_TRUE(took_autosave());
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'\n').toStdString();

    // The same workbook again under another name: a second offer, no further row. An empty name
    // takes the file's.
    next_supplier = QStringLiteral("   ");
    tab->btn_proc_import_offer->click();
    ASSERT_EQ(package()["offers"].size(), 2u);
    EXPECT_EQ(package()["offers"][1]["supplier"], "acme offer");
    EXPECT_NE(package()["offers"][1]["id"], package()["offers"][0]["id"]);
    // Once offers are chosen, a new import stays out of the comparison until it is ticked.
    EXPECT_EQ(package()["comparison_offer_ids"], Json::array({package()["offers"][0]["id"]}));
    // The changed description now matches the row added by the first import, which is why the
    // count stays at six.
    EXPECT_EQ(package()["rows"].size(), 6u);
    // The card counts the offers.
    EXPECT_TRUE(tab->procurement_list->item(0)->text().contains(QStringLiteral("2/")))
        << tab->procurement_list->item(0)->text().toStdString();
}

TEST_F(OfferImport, WorkbooksThatGiveNoOfferLeaveThePackageAlone)
{
    // A copy, not a reference, so the later comparisons are against the state before the first
    // click.
    const Json before = package();
    // Cancel at either prompt.
    next_file.clear();
    tab->btn_proc_import_offer->click();
    next_file = returned_workbook(QStringLiteral("offer.xlsx"), 1, "Doors");
    next_supplier.reset();
    tab->btn_proc_import_offer->click();
    EXPECT_EQ(package(), before);
    EXPECT_TRUE(boxes.isEmpty());

    next_supplier = QStringLiteral("Acme");
    const QString csv = home.home_file(QStringLiteral("prices.xlsx"));
    // Semicolon-separated text under an .xlsx name has the right extension but is no workbook, so
    // reading it fails.
    kelvoran::testing::TempHome::write_text(csv, "Code;Description;Qty\n1;Walls;10\n");
    next_file = csv;
    tab->btn_proc_import_offer->click();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith("Bid comparison: Failed to import offer:\n")) << boxes[0].toStdString();
    EXPECT_GT(boxes[0].size(), QStringLiteral("Bid comparison: Failed to import offer:\n").size());

    const QString headless = home.home_file(QStringLiteral("headless.xlsx"));
    {
        WorkbookWriter writer(headless);
        const int sheet = writer.add_sheet(QStringLiteral("S"));
        writer.write_string(sheet, 0, 0, QStringLiteral("Price list"));
        writer.close();
    }
    next_file = headless;
    tab->btn_proc_import_offer->click();
    EXPECT_EQ(boxes.last(), "Bid comparison: Failed to import offer:\nCould not find a header row with Code "
                            "and Description columns.");

    const QString empty = home.home_file(QStringLiteral("empty.xlsx"));
    {
        WorkbookWriter writer(empty);
        const int sheet = writer.add_sheet(QStringLiteral("S"));
        writer.write_string(sheet, 0, 0, QStringLiteral("Code"));
        writer.write_string(sheet, 0, 1, QStringLiteral("Description"));
        // Here the header is found, but its one row has neither quantity nor unit and gives no
        // offer line. That ends in a message of its own, without the "Failed to import offer"
        // prefix.
        writer.write_string(sheet, 1, 0, QStringLiteral("1"));
        writer.write_string(sheet, 1, 1, QStringLiteral("A heading without quantity or unit"));
        writer.close();
    }
    next_file = empty;
    tab->btn_proc_import_offer->click();
    EXPECT_EQ(boxes.last(), "Bid comparison: No matching offer rows found in the Excel file.");
    EXPECT_EQ(package(), before);
    // Nothing has looked at the timer since SetUp, so this covers the cancels and the failed
    // imports together.
    EXPECT_FALSE(took_autosave());

    tab->procurement_list->setCurrentRow(-1);
    tab->btn_proc_import_offer->click();
    // next_file still names the workbook without offer rows; getting this message instead of that
    // one shows that the missing selection stops the import.
    EXPECT_EQ(boxes.last(), "Bid comparison: Select a bid package first.");
}

} // namespace
} // namespace kelvoran::ui
