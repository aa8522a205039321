// The Procurement tab in the real window, offscreen: packages from a project file listed as cards
// in deadline order under their groups, groups collapsed and expanded, Set group and Ungroup, and a
// package made from a sent bid request.

#include "kelvoran/procurement/bid_packages.h"
#include "kelvoran/project/contact_record.h"
#include "kelvoran/project/project_io.h"
#include "kelvoran/project/project_lists_section.h"
#include "kelvoran/project/project_lock.h"
#include "kelvoran/ui/procurement/procurement_tab.h"
#include "kelvoran/ui/project/project_actions.h"
#include "kelvoran/ui/project/project_controller.h"
#include "kelvoran/ui/window/main_window.h"

#include "test_support.h"
#include "ui/scaled_page.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

namespace kelvoran::ui {
namespace {

using kelvoran::testing::TempHome;
using namespace procurement_controller;

class ProcurementTabWindow : public ::testing::Test
{
protected:
    void open_with_packages(const Json& packages)
    {
        auto writer = kelvoran::testing::quiet_window(boxes);
        writer->lists_section().procurement_packages = packages.get<std::vector<Json>>();
        path = home.home_file(QStringLiteral("Bids.morv"));
        save_project_file(path, collect_project_snapshot(*writer));
        release_project_lock(*writer);
        writer.reset();

        win = kelvoran::testing::quiet_window(boxes);
        win->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(win.get()));
        ASSERT_EQ(project_controller::open_project_file(*win, path).status, OpenStatus::Opened)
            << boxes.join(u'\n').toStdString();
        tab = procurement_tab(*win);
        ASSERT_NE(tab, nullptr);
    }

    void TearDown() override
    {
        if (win)
            release_project_lock(*win);
        win.reset();
    }

    QStringList list_texts() const
    {
        QStringList out;
        for (int i = 0; i < tab->procurement_list->count(); ++i)
            out << tab->procurement_list->item(i)->text().section(u'\n', 0, 0);
        return out;
    }

    QString current_name() const
    {
        QListWidgetItem* item = tab->procurement_list->currentItem();
        return item ? item->text().section(u'\n', 0, 0) : QString();
    }

    TempHome home;
    QStringList boxes;
    QString path;
    std::unique_ptr<KelvoranQt> win;
    ProcurementTab* tab = nullptr;
};

TEST_F(ProcurementTabWindow, CardsInDeadlineOrderUnderGroupsThatCollapse)
{
    open_with_packages(Json::parse(R"([
        {"id": "p1", "name": "Late", "deadline": "2099-01-01"},
        {"id": "p2", "name": "Soon", "deadline": "2030-05-01", "group": "Seinad"},
        {"id": "p3", "name": "No date", "group": "Seinad",
         "rows": [{"code": "1", "row_type": "group"}, {"code": "11", "row_type": "group"},
                  {"code": "117", "row_type": "group"}, {"code": "1170000001"}, {"code": "1170000002"},
                  {"code": "1170000003"}],
         "recipients": ["a@x.ee", "b@x.ee"], "offers": [{"supplier": "A"}]},
        "not a package",
        {"name": "Unnamed id", "deadline": "2030-05-01"}
    ])"));
    EXPECT_EQ(win->tabs->tabText(win->tabs->indexOf(win->tab_procurement)), "Procurement");
    EXPECT_EQ(list_texts(), (QStringList{"v SEINAD (2)", "Soon", "No date", "Unnamed id", "Late"}));
    // The first card is current and its detail shown; a package without an id got one.
    EXPECT_EQ(current_name(), "Soon");
    EXPECT_EQ(tab->lbl_proc_package_title->text(), "Soon");
    EXPECT_EQ(tab->procurement_list->item(2)->text(),
              "No date\nDue: No deadline - 6 rows - 1/2 offers - 2 no response");
    // The opener drops the entry that is no package.
    ASSERT_EQ(win->lists_section().procurement_packages.size(), 4u);
    EXPECT_EQ(procurement::_clean_text(win->lists_section().procurement_packages[3]["id"]).size(), 32);

    // Collapsing the group hides its cards, keeps the count, and the first card becomes current.
    tab->procurement_list->setCurrentRow(0);
    _toggle_procurement_group(*win, tab->procurement_list->item(0));
    EXPECT_EQ(list_texts(), (QStringList{"> SEINAD (2)", "Unnamed id", "Late"}));
    EXPECT_EQ(current_name(), "Unnamed id");
    _toggle_procurement_group(*win, tab->procurement_list->item(0));
    EXPECT_EQ(list_texts().size(), 5);

    // Set group through the dialog: a new group name typed into the editable combo.
    tab->procurement_list->setCurrentRow(4); // Late
    QStringList offered;
    win->prompts.run_dialog = [&](QDialog& dialog) {
        auto& input = dynamic_cast<QInputDialog&>(dialog);
        offered = input.comboBoxItems();
        EXPECT_EQ(input.windowTitle(), "Procurement group");
        EXPECT_EQ(input.labelText(), "Group:");
        input.setTextValue(QStringLiteral("  Viimistlused "));
        return int(QDialog::Accepted);
    };
    tab->btn_proc_set_group->click();
    EXPECT_EQ(offered, QStringList{"Seinad"});
    EXPECT_EQ(win->lists_section().procurement_packages[0]["group"], "Viimistlused");
    EXPECT_EQ(list_texts(),
              (QStringList{"v SEINAD (2)", "Soon", "No date", "v VIIMISTLUSED (1)", "Late", "Unnamed id"}));
    EXPECT_EQ(current_name(), "Late");

    // Cancel changes nothing; Ungroup puts it back among the ungrouped.
    win->prompts.run_dialog = [](QDialog&) { return int(QDialog::Rejected); };
    tab->btn_proc_set_group->click();
    EXPECT_EQ(win->lists_section().procurement_packages[0]["group"], "Viimistlused");
    tab->btn_proc_ungroup->click();
    EXPECT_EQ(win->lists_section().procurement_packages[0]["group"], "");
    EXPECT_EQ(current_name(), "Late");
    EXPECT_TRUE(tab->btn_proc_set_group->isEnabled());
}

// A package with offers fills every header of the tab; the rows of controls wrap, so the tab never
// asks for a window wider than a common screen (the buttons at the right would be out of reach).
TEST_F(ProcurementTabWindow, TheTabFitsANarrowWindow)
{
    open_with_packages(Json::parse(R"([{"id": "a",
        "name": "Exterior walls, windows and doors of the second floor - full bid package with a long name",
        "rows": [{"key": "1170000001||walls||m2", "code": "1170000001", "description": "Walls", "qty": 10,
                  "unit": "m2", "row_type": "leaf"}],
        "recipients": ["a@example.com", "b@example.com"],
        "offers": [{"id": "o1", "supplier": "Ehitus ja Viimistlus Aktsiaselts", "lines": {}},
                   {"id": "o2", "supplier": "Second supplier", "lines": {}}]}])"));
    win->tabs->setCurrentWidget(win->tab_procurement);
    tab->procurement_list->setCurrentRow(0);
    QApplication::processEvents();
    ASSERT_TRUE(tab->lbl_proc_comparison_summary->text().contains(QStringLiteral("offers selected")))
        << tab->lbl_proc_comparison_summary->text().toStdString();
    EXPECT_LE(win->tab_procurement->minimumSizeHint().width(), 1000);
    win->resize(1100, 800);
    QApplication::processEvents();
    EXPECT_LE(win->width(), 1100);
    // Every button of the headers is inside the tab's visible width.
    const QRect shown = win->tab_procurement->rect();
    for (QPushButton* b : {tab->btn_proc_ungroup, tab->btn_proc_toggle_recipients,
                           tab->btn_proc_send_reminders, tab->btn_proc_toggle_comparison_stats}) {
        const QRect at(b->mapTo(win->tab_procurement, QPoint(0, 0)), b->size());
        EXPECT_TRUE(shown.contains(at)) << b->text().toStdString();
    }
}

TEST_F(ProcurementTabWindow, APackageFromASentBidRequestIsListedAndSaved)
{
    open_with_packages(Json::array());
    EXPECT_EQ(tab->lbl_proc_package_title->text(), "No bid package selected");
    EXPECT_EQ(tab->procurement_list->count(), 0);

    std::vector<ContactEntry> contacts(2);
    contacts[0].company = "Acme";
    contacts[0].email = "sales@acme.ee";
    contacts[1].first_name = "Mari";
    contacts[1].email = "mari@example.com";
    const std::vector<Json> entries = Json::parse(R"([
        {"code": "1170000001", "name": "Walls", "quantity": 10, "unit": "m2"},
        {"code": "1170000002", "name": "Doors", "quantity": 3, "unit": "pcs"},
        {"code": "1170000003", "name": "Roof", "quantity": 1, "unit": "m2"}
    ])")
                                          .get<std::vector<Json>>();
    const auto id = create_bid_package_from_email(*win, "Bid request", {"sales@acme.ee", "mari@example.com"},
                                                  contacts, entries);
    ASSERT_TRUE(id.has_value());
    ASSERT_EQ(win->lists_section().procurement_packages.size(), 1u);
    EXPECT_EQ(tab->procurement_list->count(), 1);
    EXPECT_EQ(tab->procurement_list->item(0)->text(),
              "Bid request\nDue: No deadline - 6 rows - 0/2 offers - 2 no response");
    EXPECT_EQ(tab->lbl_proc_recipients_summary->text(),
              "2 recipients - 0 offer received - 0 will bid - 0 will not bid - 2 no response");
    // Only sub-component entries without codes make no package.
    EXPECT_FALSE(
        create_bid_package_from_email(*win, "x", {"a@x.ee"}, {}, {Json{{"label", "Paint"}}}).has_value());

    // Saved with the project and listed again when it is opened.
    save_project_file(path, collect_project_snapshot(*win));
    release_project_lock(*win);
    win.reset();
    win = kelvoran::testing::quiet_window(boxes);
    ASSERT_EQ(project_controller::open_project_file(*win, path).status, OpenStatus::Opened);
    tab = procurement_tab(*win);
    ASSERT_EQ(tab->procurement_list->count(), 1);
    EXPECT_EQ(tab->procurement_list->item(0)->data(PACKAGE_ID_ROLE).toString(), *id);
}

} // namespace
} // namespace kelvoran::ui
