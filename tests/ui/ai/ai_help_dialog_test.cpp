// AI help in the real window, offscreen: the File menu entry behind its flag, the dialog's checks,
// an answer and the errors from a local http.server the test starts on 127.0.0.1, and the dialog
// (and the window) closed while a request is under way.

#include "kelvoran/project/contacts_section.h"
#include "kelvoran/project/project_lists_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/ai/ai_help_dialog.h"
#include "kelvoran/ui/items/item_tree.h"
#include "kelvoran/ui/window/main_window.h"

#include "ai_test_server.h"
#include "test_support.h"
#include "ui/scaled_page.h"
#include "ui/window_items.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QThread>

#include <vector>

namespace kelvoran::ui {
namespace {

using kelvoran::testing::TempHome;

// Separators are left out, so two entries with only a separator between them are neighbours in the
// list and the order check below can go by index alone.
QStringList menu_texts(const QMenu* menu)
{
    QStringList out;
    for (const QAction* action : menu->actions())
        if (!action->isSeparator())
            out << action->text();
    return out;
}

TEST(AiHelpMenu, TheFlagAloneAddsTheEntryToTheFileMenu)
{
    TempHome home;
    {
        KelvoranQt shipped;
        EXPECT_FALSE(menu_texts(shipped.file_menu).contains("AI help..."));
    }
    FeatureFlags flags;
    ASSERT_TRUE(flags.set(QStringLiteral("ai_help"), true));
    KelvoranQt win(flags);
    const QStringList texts = menu_texts(win.file_menu);
    ASSERT_TRUE(texts.contains("AI help..."));
    // Before full screen and Exit.
    EXPECT_EQ(texts.indexOf("AI help...") + 1, texts.indexOf("Toggle Full Screen\tF11"));
    // Another dialog of the window, opened first, is neither taken for it nor reused.
    auto* other = new QDialog(&win);
    // Only children that really are AI dialogs count: the cast gives null for the plain QDialog,
    // which is a child of the same window.
    const auto ai_dialogs = [&win] {
        std::vector<AiHelperDialog*> found;
        for (QObject* child : win.children())
            if (auto* d = dynamic_cast<AiHelperDialog*>(child))
                found.push_back(d);
        return found;
    };
    // Two rounds of triggering the entry stand for two clicks. If the second click made a dialog
    // of its own, the count below would be 2.
    for (int round = 0; round < 2; ++round)
        for (QAction* action : win.file_menu->actions())
            if (action->text() == "AI help...")
                action->trigger();
    const std::vector<AiHelperDialog*> opened = ai_dialogs();
    ASSERT_EQ(opened.size(), 1u) << "one dialog, shown again by the second click";
    AiHelperDialog* dialog = opened.front();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(other->isVisible());
    EXPECT_EQ(dialog->windowTitle(), "AI Help");
    dialog->close();
}

// Each test gets a window with a filled project and an AI dialog on it. Warnings land in boxes as
// "title: text", and the tests take out the ones they expect, so an unexpected one shows up in
// later checks of the list.
class AiHelpWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Set before the dialog is built, because the key field starts out with this value. The
        // blanks around it stay in the field but are gone from the Authorization header, as the
        // tests below check.
        qputenv("OPENAI_API_KEY", "  sk-from-env ");
        win = kelvoran::testing::quiet_window(boxes);
        // From here to the mail settings the project gets values that are easy to find again. The
        // request test looks for the price, the addresses and the host in what was sent, which
        // would prove nothing if the project did not hold them.
        win->lists_section().project_info["project_name"] = "Tamme 5";
        win->lists_section().project_info["user_email"] = "owner@private.example";
        Item wall = kelvoran::testing::item_of(
            "Partition", "wall", {kelvoran::testing::sub("Gypsum board"), kelvoran::testing::sub("Studs")});
        wall.unit_price = 987.65;
        win->takeoff_section().items.push_back(wall);
        ContactGroup group;
        group.name = "Suppliers";
        ContactEntry contact;
        contact.email = "contact@supplier.example";
        group.contacts.push_back(contact);
        win->contacts_section().contact_groups.push_back(group);
        win->contacts_section().smtp_settings["host"] = "smtp.secret.example";
        // The item went in directly, so the list is rebuilt before item 0 is selected; the context
        // then has a current item with two sublayers.
        item_tree_controller::rebuild_items_list_sorted(*win);
        item_tree_controller::set_current_measurement_item_index(*win, 0);
        dialog = new AiHelperDialog(*win);
        // Shorter than the 20 seconds the tests wait for an answer, so a request that hangs
        // reaches its own limit first.
        dialog->request_options.timeout_s = 10.0;
    }

    // A test may have destroyed the window already, and the dialog with it, leaving the dialog
    // pointer dangling; that is why win is tested before dialog is used. The thread must be asked
    // for before the window goes.
    void TearDown() override
    {
        // A thread dropped by a closed dialog ends on its own and deletes itself from the event loop.
        QPointer<QThread> last = win && dialog ? dialog->last_request_thread() : nullptr;
        win.reset();
        qunsetenv("OPENAI_API_KEY");
        if (last) {
            EXPECT_TRUE(QTest::qWaitFor([&last] { return last.isNull(); }, 10000))
                << "the dropped request thread ended";
        }
    }

    // The Ask button is disabled while a request runs, so its coming back marks the end. The wait
    // keeps the event loop running, which the result needs to reach the dialog. A failed ASSERT
    // leaves only this helper, and the calling test goes on.
    void ask_and_wait()
    {
        dialog->btn_ask->click();
        ASSERT_TRUE(QTest::qWaitFor([this] { return dialog->btn_ask->isEnabled(); }, 20000));
    }

    TempHome home;
    QStringList boxes;
    std::unique_ptr<KelvoranQt> win;
    AiHelperDialog* dialog = nullptr;
};

TEST_F(AiHelpWindow, NoKeyOrNoQuestionAsksNothing)
{
    EXPECT_EQ(dialog->edit_api_key->text(), "  sk-from-env ");
    EXPECT_EQ(dialog->edit_api_key->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dialog->cbo_model->currentText(), "gpt-5-mini");
    EXPECT_EQ(dialog->cbo_model->count(), 3);
    EXPECT_TRUE(dialog->chk_include_context->isChecked());
    EXPECT_EQ(dialog->quick_buttons.size(), 5);

    // Each of the two cases leaves one field blank and the other filled, so the message shows
    // which check spoke. Blanks and line breaks count as empty.
    dialog->edit_api_key->setText("   ");
    dialog->edit_question->setPlainText("How?");
    dialog->btn_ask->click();
    EXPECT_EQ(boxes.takeLast(), "AI Help: Enter an OpenAI API key or set OPENAI_API_KEY before asking.");
    dialog->edit_api_key->setText("sk-x");
    dialog->edit_question->setPlainText("  \n ");
    dialog->btn_ask->click();
    EXPECT_EQ(boxes.takeLast(), "AI Help: Enter a question first.");
    EXPECT_FALSE(dialog->request_running());
    EXPECT_TRUE(dialog->btn_ask->isEnabled());

    // A quick question fills the field.
    dialog->quick_buttons[2]->click();
    EXPECT_EQ(dialog->edit_question->toPlainText(), "Why might a sublayer not reach the budget?");
}

TEST_F(AiHelpWindow, AnAnswerAndTheContextSentIsThePreview)
{
    kelvoran::test::AiTestServer server;
    if (!server.running())
        GTEST_SKIP() << server.error().toStdString();
    // The tab is switched before the refresh, since the context names the active tab.
    win->tabs->setCurrentIndex(win->tabs->indexOf(win->tab_procurement));
    dialog->_refresh_context();
    const QString preview = dialog->txt_context->toPlainText();
    EXPECT_TRUE(preview.contains("\"active_tab\": \"Procurement\""));
    EXPECT_TRUE(preview.contains("\"name\": \"Partition\""));
    EXPECT_TRUE(preview.contains("\"sublayer_count\": 2"));

    dialog->request_options.base_url = server.base("text");
    dialog->edit_question->setPlainText("  What next?  ");
    dialog->btn_ask->click();
    // No events are handled between the click and these two checks, so they see the waiting state
    // however fast the server is.
    EXPECT_FALSE(dialog->btn_ask->isEnabled());
    EXPECT_EQ(dialog->txt_answer->toPlainText(), "Asking AI...");
    ASSERT_TRUE(QTest::qWaitFor([this] { return dialog->btn_ask->isEnabled(); }, 20000));
    EXPECT_EQ(dialog->txt_answer->toPlainText(), "Use the Measure tab.");
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["headers"].toObject()["authorization"].toString(), "Bearer sk-from-env");
    // The body is itself JSON, with the user message as the second entry of input. Its context
    // must equal the preview character for character, and the question arrives trimmed.
    const QString body = requests[0]["body"].toString();
    const QJsonObject sent = QJsonDocument::fromJson(body.toUtf8()).object();
    const QString user = sent["input"].toArray()[1].toObject()["content"].toString();
    EXPECT_EQ(user, "Current MORVALEN context:\n" + dialog->txt_context->toPlainText() +
                        "\n\nUser question:\nWhat next?");
    // Nothing of the price, the contacts, the mail settings or the owner's details goes out.
    for (const char* secret : {"987.65", "contact@supplier.example", "smtp.secret.example",
                               "owner@private.example", "pdf_bytes", "points"})
        EXPECT_FALSE(body.contains(QString::fromLatin1(secret))) << secret;

    // With the context switch off, no project and no item.
    dialog->chk_include_context->setChecked(false);
    ask_and_wait();
    const QString second = server.requests().back()["body"].toString();
    // The context is JSON inside a JSON string, so in the raw body its quotes carry a backslash,
    // and the search text has to carry them too.
    EXPECT_TRUE(second.contains("\\\"omitted\\\": true")) << second.toStdString();
    EXPECT_FALSE(second.contains("Partition"));
}

TEST_F(AiHelpWindow, ErrorsEndInTheWarningAndTheButtonComesBack)
{
    kelvoran::test::AiTestServer server;
    if (!server.running())
        GTEST_SKIP() << server.error().toStdString();
    dialog->edit_question->setPlainText("Why?");

    dialog->request_options.base_url = server.base("unauthorized");
    ask_and_wait();
    ASSERT_EQ(boxes.size(), 1);
    const QString warning = boxes.takeLast();
    const QString head = QStringLiteral("AI Help: AI request failed:\nOpenAI API error 401: ");
    EXPECT_TRUE(warning.startsWith(head)) << warning.toStdString();
    // Exactly 900 characters follow the fixed head, the length to which the error text is held.
    EXPECT_EQ(warning.size(), head.size() + 900);
    EXPECT_EQ(dialog->txt_answer->toPlainText(), "");

    // No network: a port nobody listens on.
    dialog->request_options.base_url = QStringLiteral("http://127.0.0.1:9");
    ask_and_wait();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes.takeLast().startsWith("AI Help: AI request failed:\nNetwork error: "));

    // An address without TLS fails before anything is sent.
    dialog->request_options.base_url = QStringLiteral("http://api.openai.com");
    ask_and_wait();
    EXPECT_EQ(boxes.takeLast(), "AI Help: AI request failed:\nThe AI service address must use https.");
}

TEST_F(AiHelpWindow, ClosingDuringARequestDropsTheAnswerWithoutWaiting)
{
    kelvoran::test::AiTestServer server;
    if (!server.running())
        GTEST_SKIP() << server.error().toStdString();
    dialog->show();
    dialog->edit_question->setPlainText("Slow?");
    dialog->request_options.base_url = server.base("stall");
    // Longer than the 10 second waits below, so a thread that ends within them was stopped and did
    // not just time out.
    dialog->request_options.timeout_s = 30.0;
    dialog->btn_ask->click();
    ASSERT_TRUE(dialog->request_running());
    // Closing has to hit a request already on its way, so wait until the server has it.
    ASSERT_TRUE(QTest::qWaitFor([&server] { return !server.requests().empty(); }, 10000));

    // Taken before closing, while the dialog still has the request. The QPointer turns null when
    // the thread object is deleted.
    QPointer<QThread> first = dialog->last_request_thread();
    ASSERT_FALSE(first.isNull());
    dialog->btn_close->click();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_FALSE(dialog->request_running());
    EXPECT_TRUE(dialog->btn_ask->isEnabled());
    // The stopped request reports and its thread ends, and nothing reaches the dialog: no box, no answer.
    ASSERT_TRUE(QTest::qWaitFor([&first] { return first.isNull(); }, 10000));
    QCoreApplication::processEvents();
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
    EXPECT_EQ(dialog->txt_answer->toPlainText(), "");

    // The window destroyed during a second request: no running thread is destroyed with it.
    dialog->show();
    dialog->btn_ask->click();
    ASSERT_TRUE(dialog->request_running());
    ASSERT_TRUE(QTest::qWaitFor([&server] { return server.requests().size() >= 2; }, 10000));
    QPointer<QThread> second = dialog->last_request_thread();
    ASSERT_FALSE(second.isNull());
    // The dialog goes with the window, so from here on it must not be touched; the QPointer and
    // boxes are still valid.
    win.reset();
    ASSERT_TRUE(QTest::qWaitFor([&second] { return second.isNull(); }, 10000));
    QCoreApplication::processEvents();
    EXPECT_TRUE(boxes.isEmpty());
}

} // namespace
} // namespace kelvoran::ui
