// The Recipients box in the real window, offscreen: the seven columns with a status combo per row
// and the row colours, the summary and the reminder count, status and cell edits reaching the
// package, a recipient added through the dialog and one deleted, and the box collapsed.

#include "kelvoran/procurement/bid_packages.h"
#include "kelvoran/project/project_lists_section.h"
#include "kelvoran/project/project_lock.h"
#include "kelvoran/ui/procurement/procurement_recipients.h"
#include "kelvoran/ui/procurement/procurement_tab.h"
#include "kelvoran/ui/window/main_window.h"

#include "test_support.h"
#include "ui/scaled_page.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

namespace kelvoran::ui {
namespace {

using kelvoran::testing::TempHome;
using namespace procurement_controller;
using namespace kelvoran::procurement;

// Drives the recipients box of a shown window and checks that table, package Json and labels
// agree. SetUp seeds one package with two contacts and a bare address and refreshes the view,
// which fills the table; tests then change cells or combos, or click buttons, and read the result
// from package(). After a direct edit the summary and the contact column wait for a refresh, so a
// test calls refresh_procurement_view before it expects them to change. Dialogs and questions are
// answered by functions put into win->prompts, and message texts collect in boxes.
class RecipientsBox : public ::testing::Test
{
protected:
    void SetUp() override
    {
        win = kelvoran::testing::quiet_window(boxes);
        win->lists_section().procurement_packages = Json::parse(R"([{
            "id": "p1", "name": "Walls",
            "recipient_contacts": [
                {"company": "Beta", "first_name": "Mari", "last_name": "Maasikas", "email": "mari@beta.ee",
                 "phone": "555", "notes": "calls back"},
                {"company": "Acme", "email": "sales@acme.ee"}
            ],
            "recipients": ["sales@acme.ee", "Bare@Example.com"],
            "recipient_statuses": {"mari@beta.ee": "will_bid", "sales@acme.ee": "offer_received"},
            "recipient_reminders": {"bare@example.com": "2030-04-01 10:00:00"},
            "offers": [{"id": "o1", "supplier": "Acme"}]
        }])")
                                                        .get<std::vector<Json>>();
        win->resize(1500, 1000);
        win->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(win.get()));
        tab = procurement_tab(*win);
        ASSERT_NE(tab, nullptr);
        refresh_procurement_view(*win);
        table = tab->procurement_recipients_table;
        took_autosave();
    }

    void TearDown() override
    {
        if (win)
            release_project_lock(*win);
        win.reset();
    }

    // Whether an autosave was asked for since the last look; the request is dropped.
    bool took_autosave()
    {
        const bool asked_for = win->_autosave_timer != nullptr && win->_autosave_timer->isActive();
        if (win->_autosave_timer != nullptr)
            win->_autosave_timer->stop();
        return asked_for;
    }

    // Texts of one column in row order. A cell without an item reads as an empty string, so it
    // can't be told from an empty cell.
    QStringList column(int col) const
    {
        QStringList out;
        for (int row = 0; row < table->rowCount(); ++row)
            out << (table->item(row, col) ? table->item(row, col)->text() : QString());
        return out;
    }

    QComboBox* combo(int row) const
    {
        return qobject_cast<QComboBox*>(table->cellWidget(row, RECIPIENT_COL_STATUS));
    }
    Json& package() { return win->lists_section().procurement_packages[0]; }

    TempHome home;
    QStringList boxes;
    std::unique_ptr<KelvoranQt> win;
    ProcurementTab* tab = nullptr;
    QTableWidget* table = nullptr;
};

TEST_F(RecipientsBox, RowsColoursSummaryAndReminderCount)
{
    QStringList headers;
    for (int col = 0; col < table->columnCount(); ++col)
        headers << table->horizontalHeaderItem(col)->text();
    EXPECT_EQ(headers,
              (QStringList{"Contact", "Name", "Email", "Phone", "Status", "Comment", "Last reminder"}));
    EXPECT_EQ(table->columnWidth(RECIPIENT_COL_EMAIL), 220);
    EXPECT_EQ(table->columnWidth(RECIPIENT_COL_COMMENT), 260);
    // Sorted by display text; the bare address sorts by itself.
    EXPECT_EQ(column(RECIPIENT_COL_CONTACT),
              (QStringList{"Acme", "Bare@Example.com", "Beta - Mari Maasikas"}));
    EXPECT_EQ(column(RECIPIENT_COL_NAME), (QStringList{"", "", "Mari Maasikas"}));
    EXPECT_EQ(column(RECIPIENT_COL_COMMENT), (QStringList{"", "", "calls back"}));
    EXPECT_EQ(column(RECIPIENT_COL_LAST_REMINDER), (QStringList{"", "2030-04-01 10:00:00", ""}));
    ASSERT_NE(combo(0), nullptr);
    QStringList labels;
    for (int i = 0; i < combo(0)->count(); ++i)
        labels << combo(0)->itemText(i);
    // The order matters to the tests here, which pick by index: 0 no response, 1 offer received, 2
    // will bid, 3 will not bid.
    EXPECT_EQ(labels, (QStringList{"No response", "Offer received", "Will bid", "Will not bid"}));
    EXPECT_EQ(combo(0)->currentText(), "Offer received");
    EXPECT_EQ(combo(1)->currentText(), "No response");
    EXPECT_EQ(combo(2)->currentText(), "Will bid");
    EXPECT_EQ(table->item(0, RECIPIENT_COL_EMAIL)->background().color(), QColor("#1f5d3a"));
    EXPECT_EQ(table->item(2, RECIPIENT_COL_CONTACT)->background().color(), QColor("#1d4f7a"));
    EXPECT_EQ(table->item(1, RECIPIENT_COL_CONTACT)->background().style(), Qt::NoBrush);
    // A row without an answer keeps the table's own dark base, not a light alternate row.
    EXPECT_FALSE(table->alternatingRowColors());
    EXPECT_EQ(combo(0)->styleSheet(), "QComboBox { background-color: #1f5d3a; color: white; }");
    EXPECT_EQ(combo(1)->styleSheet(), "");
    // Only the name, phone and comment cells can be edited.
    EXPECT_FALSE(table->item(0, RECIPIENT_COL_EMAIL)->flags() & Qt::ItemIsEditable);
    EXPECT_TRUE(table->item(0, RECIPIENT_COL_PHONE)->flags() & Qt::ItemIsEditable);
    EXPECT_EQ(tab->lbl_proc_recipients_summary->text(),
              "3 recipients - 1 offer received - 1 will bid - 0 will not bid - 1 no response");
    // The one counted is the bare address, the row with no response. The reminder it already had
    // doesn't take it out of the count.
    EXPECT_EQ(tab->btn_proc_send_reminders->text(), "Send reminders (1)");
    // Someone has an address: reminders can be sent.
    EXPECT_TRUE(tab->btn_proc_send_reminders->isEnabled());
    // The seed had no status for this address; the refresh has stored an empty one under the
    // lower-case key.
    EXPECT_EQ(package()["recipient_statuses"]["bare@example.com"], "");

    // Choosing a status stores it, recolours the row and asks for an autosave; the summary waits.
    combo(1)->setCurrentIndex(3);
    EXPECT_EQ(package()["recipient_statuses"]["bare@example.com"], "will_not_bid");
    EXPECT_EQ(table->item(1, RECIPIENT_COL_CONTACT)->background().color(), QColor("#6b2c2c"));
    EXPECT_TRUE(took_autosave());
    combo(0)->setCurrentIndex(0);
    EXPECT_EQ(table->item(0, RECIPIENT_COL_CONTACT)->background().style(), Qt::NoBrush);
    EXPECT_EQ(combo(0)->styleSheet(), "");
    refresh_procurement_view(*win);
    // Still one, but another recipient: the bare address has now declined and Acme went back to no
    // response.
    EXPECT_EQ(tab->btn_proc_send_reminders->text(), "Send reminders (1)");
    EXPECT_EQ(tab->lbl_proc_recipients_summary->text(),
              "3 recipients - 0 offer received - 1 will bid - 1 will not bid - 1 no response");

    // With no package there is nothing to list.
    win->lists_section().procurement_packages.clear();
    // From here on package() has no element to return and must not be called in this test.
    refresh_procurement_view(*win);
    EXPECT_EQ(table->rowCount(), 0);
    EXPECT_EQ(tab->lbl_proc_recipients_summary->text(), "No recipients");
    EXPECT_EQ(tab->btn_proc_send_reminders->text(), "Send reminders");
    // Nobody to remind without a package.
    EXPECT_FALSE(tab->btn_proc_send_reminders->isEnabled());
}

TEST_F(RecipientsBox, TypedCellsReachTheirRecord)
{
    // setText raises the same change signal as typing in the cell. The name is split at the first
    // space: "Anna" becomes the first name and "Maria Tamm" the last.
    table->item(0, RECIPIENT_COL_NAME)->setText(QStringLiteral("Anna Maria Tamm"));
    // Acme was the second contact in the seed and is the first here, so the stored list has taken
    // the order of the table rows. The reference is read before the next refresh, which may
    // rebuild the list.
    const Json& acme = package()["recipient_contacts"][0];
    EXPECT_EQ(acme["first_name"], "Anna");
    EXPECT_EQ(acme["last_name"], "Maria Tamm");
    EXPECT_TRUE(took_autosave());
    // The contact column follows at the next refresh.
    EXPECT_EQ(table->item(0, RECIPIENT_COL_CONTACT)->text(), "Acme");
    table->item(2, RECIPIENT_COL_COMMENT)->setText(QStringLiteral("  back  in May "));
    // The outer spaces go and the double one becomes single. The seed's text came from notes,
    // while the edit is stored as comment.
    EXPECT_EQ(package()["recipient_contacts"][2]["comment"], "back in May");
    EXPECT_TRUE(took_autosave());
    refresh_procurement_view(*win);
    EXPECT_EQ(table->item(0, RECIPIENT_COL_CONTACT)->text(), "Acme - Anna Maria Tamm");
    // Filling the table is no edit.
    EXPECT_FALSE(took_autosave());
}

TEST_F(RecipientsBox, AddingThroughTheDialogAndDeleting)
{
    ASSERT_TRUE(tab->btn_proc_add_recipient->isEnabled());
    bool offer_ticked_by_status = false;
    auto fill = [&](const char* company, const char* name, const char* email, int status) {
        // The function stays in prompts after fill returns, so the arguments are captured by
        // value; the pointers are to literals and stay valid. The flag is a local of the test and
        // is captured by reference to bring the answer out.
        win->prompts.run_dialog = [=, &offer_ticked_by_status](QDialog& dialog) {
            auto& d = dynamic_cast<ManualRecipientDialog&>(dialog);
            EXPECT_EQ(d.windowTitle(), "Add procurement recipient");
            EXPECT_EQ(d.status->currentText(), "No response");
            EXPECT_FALSE(d.empty_offer->isChecked());
            d.company->setText(QString::fromUtf8(company));
            d.name->setText(QString::fromUtf8(name));
            d.email->setText(QString::fromUtf8(email));
            d.status->setCurrentIndex(status);
            // Read straight after the status is chosen and before the dialog closes: index 1,
            // offer received, ticks the box, while index 2 leaves it clear.
            offer_ticked_by_status = d.empty_offer->isChecked();
            return int(QDialog::Accepted);
        };
        tab->btn_proc_add_recipient->click();
    };
    fill("Gamma", "Ott Kask", "ott@gamma.ee", 1);
    EXPECT_TRUE(offer_ticked_by_status);
    EXPECT_EQ(column(RECIPIENT_COL_CONTACT),
              (QStringList{"Acme", "Bare@Example.com", "Beta - Mari Maasikas", "Gamma - Ott Kask"}));
    ASSERT_EQ(package()["offers"].size(), 2u);
    EXPECT_EQ(package()["offers"][1]["supplier"], "Gamma - Ott Kask");
    EXPECT_EQ(tab->lbl_proc_recipients_summary->text(),
              "4 recipients - 2 offer received - 1 will bid - 0 will not bid - 1 no response");

    // Without an @ the address is refused after the dialog was accepted, so no fifth row appears.
    fill("Delta", "", "delta.ee", 2);
    EXPECT_FALSE(offer_ticked_by_status);
    EXPECT_EQ(boxes.last(), "Procurement: Enter a valid email address.");
    EXPECT_EQ(table->rowCount(), 4);

    // Deleting asks first; No keeps the recipient, Yes removes it and its status, not its offer.
    QString asked;
    // The question captures this by reference, so changing it later switches the reply without
    // installing the function again.
    auto answer = QMessageBox::No;
    win->prompts.question = [&](QWidget*, const QString& title, const QString& text,
                                QMessageBox::StandardButtons, QMessageBox::StandardButton) {
        asked = title + ": " + text;
        return answer;
    };
    table->setCurrentCell(-1, -1);
    tab->btn_proc_delete_recipient->click();
    EXPECT_EQ(boxes.last(), "Procurement: Select a recipient row first.");
    table->setCurrentCell(3, RECIPIENT_COL_EMAIL);
    tab->btn_proc_delete_recipient->click();
    EXPECT_EQ(asked, "Delete recipient: Delete recipient 'Gamma - Ott Kask' from this bid package?");
    EXPECT_EQ(table->rowCount(), 4);
    answer = QMessageBox::Yes;
    tab->btn_proc_delete_recipient->click();
    EXPECT_EQ(table->rowCount(), 3);
    EXPECT_FALSE(package()["recipient_statuses"].contains("ott@gamma.ee"));
    EXPECT_EQ(package()["offers"].size(), 2u);

    // Without a selected package the buttons say so.
    tab->procurement_list->setCurrentRow(-1);
    tab->btn_proc_add_recipient->click();
    EXPECT_EQ(boxes.last(), "Procurement: Select a bid package first.");
}

TEST_F(RecipientsBox, CollapsingAndExpandingTheBox)
{
    QSplitter* splitter = tab->procurement_detail_splitter;
    splitter->setSizes({10, 700});
    ASSERT_TRUE(tab->btn_proc_toggle_recipients->isEnabled());
    tab->btn_proc_toggle_recipients->click();
    EXPECT_EQ(tab->btn_proc_toggle_recipients->text(), "Expand recipients");
    EXPECT_EQ(splitter->sizes().value(0), 0);
    // Too small to remember: the box comes back at the default sizes.
    auto* state = dynamic_cast<RecipientsBoxState*>(tab->findChild<QObject*>(
        QStringLiteral("procurementRecipientsBoxState"), Qt::FindDirectChildrenOnly));
    ASSERT_NE(state, nullptr);
    EXPECT_TRUE(state->collapsed);
    // Not the {10, 700} asked for above: with the upper pane that small the defaults are kept
    // instead, ready for expanding.
    EXPECT_EQ(state->sizes_before_collapse, (QList<int>{180, 640}));
    tab->btn_proc_toggle_recipients->click();
    EXPECT_EQ(tab->btn_proc_toggle_recipients->text(), "Collapse recipients");
    EXPECT_FALSE(state->collapsed);
    EXPECT_GT(splitter->sizes().value(0), 0);

    splitter->setSizes({300, 500});
    // QSplitter fits the requested sizes to its real height, so the sizes it ended up with are the
    // ones to compare after collapsing and expanding.
    const QList<int> before = splitter->sizes();
    tab->btn_proc_toggle_recipients->click();
    tab->btn_proc_toggle_recipients->click();
    EXPECT_EQ(splitter->sizes(), before);
}

} // namespace
} // namespace kelvoran::ui

namespace kelvoran::ui {
namespace {

TEST_F(RecipientsBox, PackagesOfAnyShapeShowDefaults)
{
    // Fields have the wrong type here: an object for the contacts, an array for the statuses, a
    // number for the reminders and text for the offers. The recipients mix a usable address with a
    // number, null and a blank.
    win->lists_section().procurement_packages = Json::parse(R"([{
        "id": "odd", "recipient_contacts": {"not": "a list"}, "recipients": ["a@x.ee", 5, null, " "],
        "recipient_statuses": ["will_bid"], "recipient_reminders": 12, "offers": "none",
        "comparison_offer_ids": 3
    }])")
                                                    .get<std::vector<Json>>();
    refresh_procurement_view(*win);
    EXPECT_EQ(column(RECIPIENT_COL_EMAIL), (QStringList{"5", "a@x.ee"}));
    EXPECT_EQ(column(RECIPIENT_COL_LAST_REMINDER), (QStringList{"", ""}));
    // Both rows lack an answer, and 5 is counted too although it is no address.
    EXPECT_EQ(tab->btn_proc_send_reminders->text(), "Send reminders (2)");
    EXPECT_TRUE(package()["recipient_statuses"].is_object());

    win->prompts.run_dialog = [](QDialog& dialog) {
        auto& d = dynamic_cast<ManualRecipientDialog&>(dialog);
        d.company->setText(QStringLiteral("Acme"));
        d.email->setText(QStringLiteral("a@X.ee"));
        d.empty_offer->setChecked(true);
        return int(QDialog::Accepted);
    };
    tab->btn_proc_add_recipient->click();
    EXPECT_EQ(column(RECIPIENT_COL_CONTACT), (QStringList{"5", "Acme"}));
    ASSERT_TRUE(package()["offers"].is_array());
    EXPECT_EQ(package()["offers"].size(), 1u);
    // A value that is no list is left as it stands when an offer is added, whereas the text "none"
    // under offers gave way to a new array.
    EXPECT_EQ(package()["comparison_offer_ids"], 3);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'\n').toStdString();
}

} // namespace
} // namespace kelvoran::ui
