// The "Project information" dialog and its flow in the real window: the fields, texts and layout,
// what a saved dialog gives back, the File menu entry storing it with an autosave request, and the
// project information kept through a save and a reopen.

#include "kelvoran/project/project_info.h"
#include "kelvoran/project/project_io.h"
#include "kelvoran/project/project_lists_section.h"
#include "kelvoran/project/project_lock.h"
#include "kelvoran/project/session_section.h"
#include "kelvoran/ui/project/project_controller.h"
#include "kelvoran/ui/project/project_info_dialog.h"
#include "kelvoran/ui/widgets/widgets.h"
#include "kelvoran/ui/window/main_window.h"
#include "test_support.h"
#include "ui/prompt_answers.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelvoran::ui {
namespace {

using testing::record_boxes;
using testing::TempHome;

// A project information map as the signature editor leaves it, with a key no dialog knows.
Json signed_info()
{
    // The nine contact keys and the five signature keys, plus later_key, whose value is an array.
    // A dialog that rebuilt the map from its own fields, or took every value for a string, would
    // lose it. user_phone is empty on purpose, and the \n in the raw string is a JSON escape, so
    // the parsed signature has two lines.
    return parse_json(R"({"project_name":"Maja","project_address":"Tamme 4","client_name":"Kliendi OÜ",
        "client_email":"klient@example.com","client_phone":"+372 5555","user_name":"Mari","user_role":"Estimator",
        "user_email":"mari@example.com","user_phone":"","email_signature":"Parimate soovidega\nMari",
        "email_signature_image_name":"logo.png","email_signature_image_mime":"image/png",
        "email_signature_image_data":"iVBORw0KGgo=","email_signature_image_width":"180","later_key":[1,2]})");
}

// One row of the form in a shape that can be compared. The key has three states: a contact key,
// empty for a heading, or "?" for a field that belongs to no contact key.
struct FormRow
{
    QString label;
    std::string key; // empty for a heading
};

// The form's rows: the label text and the contact key of the field beside it, or a heading.
std::vector<FormRow> form_rows(const ProjectInfoDialog& dialog)
{
    std::vector<FormRow> rows;
    const auto* form = dialog.findChild<QFormLayout*>();
    // Without a form the list stays empty, and the caller's size check stops the test.
    if (form == nullptr)
        return rows;
    for (int r = 0; r < form->rowCount(); ++r) {
        // Only a row whose item spans both columns has an item in this role, so a non-null result
        // marks a heading. A row of label and field falls through to the code below.
        if (QLayoutItem* span = form->itemAt(r, QFormLayout::SpanningRole)) {
            const auto* heading = qobject_cast<QLabel*>(span->widget());
            rows.push_back({heading != nullptr ? heading->text() : QString(), {}});
            continue;
        }
        const QLayoutItem* label_item = form->itemAt(r, QFormLayout::LabelRole);
        const QLayoutItem* field_item = form->itemAt(r, QFormLayout::FieldRole);
        const auto* label = label_item != nullptr ? qobject_cast<QLabel*>(label_item->widget()) : nullptr;
        // Stays "?" when no key matches. No expected row holds that, so a stray field shows as a
        // mismatch in its row.
        std::string key = "?";
        for (const std::string_view k : project_contact_keys()) {
            // Compares widget pointers, not texts: the edit laid out beside the label must be the
            // very one the dialog hands out for that key.
            if (field_item != nullptr && dialog.field(std::string(k)) == field_item->widget())
                key = std::string(k);
        }
        rows.push_back({label != nullptr ? label->text() : QString(), key});
    }
    return rows;
}

TEST(ProjectInfoDialog, FieldsTextsAndLayout)
{
    const ProjectInfoDialog dialog(nullptr, signed_info());
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Project information"));
    EXPECT_TRUE(dialog.isModal());
    EXPECT_EQ(dialog.size(), QSize(420, 360));

    // The two leading blanks are part of the label text. "  Name:", "  Email:" and "  Phone:" each
    // occur twice, so only the key tells the client's row from the user's.
    const std::vector<FormRow> expected = {
        {"Project name:", "project_name"},
        {"Project address:", "project_address"},
        {"Client contact", {}},
        {"  Name:", "client_name"},
        {"  Email:", "client_email"},
        {"  Phone:", "client_phone"},
        {"Project user", {}},
        {"  Name:", "user_name"},
        {"  Role:", "user_role"},
        {"  Email:", "user_email"},
        {"  Phone:", "user_phone"},
    };
    const std::vector<FormRow> rows = form_rows(dialog);
    // Must stop the test on a mismatch, since the loop indexes expected by the row numbers of
    // rows.
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].label, expected[i].label) << "row " << i;
        EXPECT_EQ(rows[i].key, expected[i].key) << "row " << i;
    }

    // Each field is filled from the map and selects its text on focus.
    const Json info = signed_info();
    for (const std::string_view key : project_contact_keys()) {
        const SelectAllLineEdit* edit = dialog.field(std::string(key));
        ASSERT_NE(edit, nullptr) << key;
        EXPECT_EQ(edit->text(), json_string(info, key)) << key;
    }
    // The signature is in the map but has no field here, and asking for it gives null.
    EXPECT_EQ(dialog.field("email_signature"), nullptr);

    // Below the form: a stretch, then Save and Cancel in this order.
    const auto* buttons = dialog.findChildren<QHBoxLayout*>().value(0);
    // value(0) gives null for an empty list, so a missing button row fails here and is not an
    // access out of range.
    ASSERT_NE(buttons, nullptr);
    ASSERT_EQ(buttons->count(), 3);
    EXPECT_NE(buttons->itemAt(0)->spacerItem(), nullptr);
    EXPECT_EQ(buttons->itemAt(1)->widget(), dialog.btn_save);
    EXPECT_EQ(buttons->itemAt(2)->widget(), dialog.btn_cancel);
    EXPECT_EQ(dialog.btn_save->text(), QStringLiteral("Save"));
    EXPECT_EQ(dialog.btn_cancel->text(), QStringLiteral("Cancel"));
}

TEST(ProjectInfoDialog, SaveGivesTheTrimmedFieldsAndKeepsEveryOtherKey)
{
    ProjectInfoDialog dialog(nullptr, signed_info());
    // Emptied first, so that the typed text does not join the "Maja" already there. The blank
    // inside "Uus maja" must survive: only the ends are trimmed.
    dialog.edit_project_name->clear();
    QTest::keyClicks(dialog.edit_project_name, QStringLiteral("  Uus maja  "));
    dialog.edit_user_phone->setText(QStringLiteral("\t+372 1234 "));
    // An emptied field must come back as an empty text under its key, not as a missing key.
    dialog.edit_client_name->clear();
    QTest::mouseClick(dialog.btn_save, Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);

    // Starts from the whole map and changes three keys, so the comparison also covers the
    // signature, its image and later_key.
    Json expected = signed_info();
    expected["project_name"] = "Uus maja";
    expected["user_phone"] = "+372 1234";
    expected["client_name"] = "";
    EXPECT_EQ(dialog.data(), expected);
}

TEST(ProjectInfoDialog, CancelRejectsAndAnEmptyMapGivesTheNineFieldsAndASignature)
{
    ProjectInfoDialog cancelled(nullptr, signed_info());
    QTest::mouseClick(cancelled.btn_cancel, Qt::LeftButton);
    EXPECT_EQ(cancelled.result(), QDialog::Rejected);

    // A null value and an empty object must give the same result.
    for (const Json& given : {Json(), Json::object()}) {
        const ProjectInfoDialog dialog(nullptr, given);
        const Json out = dialog.data();
        // Nine contact keys and email_signature. The four image keys are not added to a map that
        // lacks them.
        ASSERT_EQ(out.size(), 10u) << given.dump();
        for (const std::string_view key : project_contact_keys())
            EXPECT_EQ(out.at(std::string(key)), "") << key;
        EXPECT_EQ(out.at("email_signature"), "");
    }
}

// ---- In the window -------------------------------------------------------------------------------

class ProjectInfoWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        win = std::make_unique<KelvoranQt>();
        // Counts the runs in place of writing an autosave.
        win->_run_guarded_autosave = [this](KelvoranQt&) { ++autosave_runs; };
        record_boxes(win->prompts, [this](QMessageBox::Icon, const QString& title, const QString& text) {
            boxes << title + QStringLiteral(": ") + text;
        });
        win->prompts.question = [](QWidget*, const QString&, const QString&, QMessageBox::StandardButtons,
                                   QMessageBox::StandardButton) { return QMessageBox::No; };
    }

    // The lock is released while the window still exists, since the release needs it. The window
    // then goes before the fixture's members do: its callbacks write to counters and boxes
    // declared after win, which would otherwise be destroyed first.
    void TearDown() override
    {
        if (win)
            release_project_lock(*win);
        win.reset();
    }

    // Answers the dialog run through the window's prompts: the fields are typed, then Save or Cancel.
    void answer_with(std::vector<std::pair<std::string, QString>> typed, bool save)
    {
        // typed and save are captured by value, because the callback runs after answer_with has
        // returned. The keys must be ones the dialog has a field for, as the field is used without
        // a null check.
        win->prompts.run_dialog = [this, typed, save](QDialog& shown) {
            ++dialogs;
            auto* dialog = qobject_cast<ProjectInfoDialog*>(&shown);
            // Not an ASSERT: that returns nothing, and this callback must return an int. The cast
            // below keeps both return types the same.
            EXPECT_NE(dialog, nullptr) << shown.metaObject()->className();
            if (dialog == nullptr)
                return int(QDialog::Rejected);
            for (const auto& [key, text] : typed) {
                dialog->field(key)->clear();
                QTest::keyClicks(dialog->field(key), text);
            }
            QTest::mouseClick(save ? dialog->btn_save : dialog->btn_cancel, Qt::LeftButton);
            return dialog->result();
        };
    }

    // Declared before win, so it is set up before the window is made and outlives it.
    TempHome home;
    std::unique_ptr<KelvoranQt> win;
    int autosave_runs = 0;
    int dialogs = 0;
    QStringList boxes;
};

TEST_F(ProjectInfoWindow, TheMenuEntrySavesTheInformationAndRequestsAnAutosave)
{
    ASSERT_NE(win->act_project_info, nullptr);
    EXPECT_TRUE(win->act_project_info->isEnabled());
    EXPECT_EQ(win->act_project_info->text(), QStringLiteral("Project information"));
    win->lists_section().project_info = signed_info();
    // Cleared so that a true flag after the action can only come from saving the dialog.
    win->session_section()._has_unsaved_changes = false;
    answer_with({{"project_name", QStringLiteral(" Kodu ")}, {"client_phone", QStringLiteral("12 ")}}, true);

    win->act_project_info->trigger();

    EXPECT_EQ(dialogs, 1);
    Json expected = signed_info();
    expected["project_name"] = "Kodu";
    expected["client_phone"] = "12";
    EXPECT_EQ(win->lists_section().project_info, expected);
    EXPECT_EQ(project_name(win->lists_section().project_info), QStringLiteral("Kodu"));
    EXPECT_TRUE(win->session_section()._has_unsaved_changes);
    ASSERT_NE(win->_autosave_timer, nullptr);
    // An active timer means the autosave is requested, not that it has run.
    EXPECT_TRUE(win->_autosave_timer->isActive());
    // The File menu entry keeps its text.
    EXPECT_EQ(win->act_project_info->text(), QStringLiteral("Project information"));
}

TEST_F(ProjectInfoWindow, CancellingAfterTypingChangesNothing)
{
    win->lists_section().project_info = signed_info();
    win->session_section()._has_unsaved_changes = false;
    answer_with({{"project_name", QStringLiteral("Typed, then cancelled")}}, false);

    project_info_flow::action_project_info(*win);

    // Shows that the dialog did run, so the unchanged state below is the effect of Cancel.
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(win->lists_section().project_info, signed_info());
    EXPECT_FALSE(win->session_section()._has_unsaved_changes);
    EXPECT_FALSE(win->_autosave_timer->isActive());
    EXPECT_EQ(autosave_runs, 0);
}

TEST_F(ProjectInfoWindow, AProjectInformationButtonShowsTheName)
{
    // The layout makes no such button; the display is a no-op without one.
    EXPECT_EQ(win->btn_project_info, nullptr);
    // With no button the call must simply return.
    project_info_flow::update_project_info_button(*win);

    QPushButton button;
    // The window borrows a button that lives on this test's stack.
    win->btn_project_info = &button;
    // The name is trimmed before it is shown: "  Maja  " gives "(Maja)". Blanks only, a missing
    // key and a value that is no object all give the plain text.
    const std::vector<std::pair<Json, QString>> cases = {
        {parse_json(R"({"project_name":"  Maja  "})"), QStringLiteral("Project information (Maja)")},
        {parse_json(R"({"project_name":"   "})"), QStringLiteral("Project information")},
        {parse_json(R"({"client_name":"x"})"), QStringLiteral("Project information")},
        {parse_json(R"(["Maja"])"), QStringLiteral("Project information")},
    };
    for (const auto& [info, text] : cases) {
        win->lists_section().project_info = info;
        project_info_flow::update_project_info_button(*win);
        EXPECT_EQ(button.text(), text) << info.dump();
    }
    // Saving the dialog refreshes it.
    win->lists_section().project_info = Json::object();
    answer_with({{"project_name", QStringLiteral("Kodu")}}, true);
    project_info_flow::action_project_info(*win);
    EXPECT_EQ(button.text(), QStringLiteral("Project information (Kodu)"));
    // The window outlives the button, so the pointer is cleared before the button goes out of
    // scope. The checks above are EXPECTs, so a failed one still reaches this line.
    win->btn_project_info = nullptr;
}

TEST_F(ProjectInfoWindow, TheInformationIsKeptThroughSaveAndReopen)
{
    win->lists_section().project_info = Json::object();
    answer_with({{"project_name", QStringLiteral("Maja")},
                 {"project_address", QStringLiteral("Tamme 4, Tartu")},
                 {"client_name", QStringLiteral("Kliendi OÜ")},
                 {"user_email", QStringLiteral("mari@example.com")}},
                true);
    project_info_flow::action_project_info(*win);
    // The signature editor's fields, set beside the dialog's.
    win->lists_section().project_info["email_signature"] = "Parimate soovidega";
    win->lists_section().project_info["email_signature_image_name"] = "logo.png";
    win->lists_section().project_info["email_signature_image_mime"] = "image/png";
    win->lists_section().project_info["email_signature_image_data"] = "iVBORw0KGgo=";
    win->lists_section().project_info["email_signature_image_width"] = "180";
    // A copy to compare with later. The dialog gave ten keys from the empty map; the signature
    // text replaced one and the image added four, which makes fourteen.
    const Json saved = win->lists_section().project_info;

    const QString path = home.home_file(QStringLiteral("Maja.morv"));
    const ProjectPayload payload = collect_project_data(*win);
    // The payload carries the name at its top level too.
    EXPECT_EQ(payload.at("project_name"), "Maja");
    save_project_file(path, payload);

    auto reopened = std::make_unique<KelvoranQt>();
    // Both windows report into the same list, so a box from either fails the check after the open.
    record_boxes(reopened->prompts, [this](QMessageBox::Icon, const QString& title, const QString& text) {
        boxes << title + QStringLiteral(": ") + text;
    });
    // Released first, so that no lock of the first window can stand in the way of the second one's
    // open.
    release_project_lock(*win);
    project_controller::open_project_file(*reopened, path);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('\n')).toStdString();

    // All fourteen keys come back in their order with the texts saved.
    ASSERT_EQ(reopened->lists_section().project_info.size(), PROJECT_INFO_KEY_COUNT);
    // Walks the key list in step with the map, which checks the order as well as the content. The
    // size check above keeps the index in range.
    std::size_t i = 0;
    for (auto it = reopened->lists_section().project_info.begin();
         it != reopened->lists_section().project_info.end(); ++it, ++i) {
        EXPECT_EQ(it.key(), std::string(project_info_keys()[i]));
        EXPECT_EQ(it.value(), saved.contains(it.key()) ? saved.at(it.key()) : Json("")) << it.key();
    }
    EXPECT_EQ(project_name(reopened->lists_section().project_info), QStringLiteral("Maja"));
    // TearDown releases only the lock of win, so this window's is given up here.
    release_project_lock(*reopened);
}

} // namespace
} // namespace kelvoran::ui
