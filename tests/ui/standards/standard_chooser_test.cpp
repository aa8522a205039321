// The "Choose standard" dialog, the custom standard path behind it and the files they write, driven
// through the window's real button and the chooser's real widgets. The chooser, the editor, the save
// choice and the name and replace questions are answered through the window's prompts.

#include "kelvoran/base/json_io.h"
#include "kelvoran/base/logging_utils.h"
#include "kelvoran/codes/code_system.h"
#include "kelvoran/codes/evs.h"
#include "kelvoran/project/price_section.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/project/project_controller.h"
#include "kelvoran/ui/standards/custom_standard_dialog.h"
#include "kelvoran/ui/standards/standard_chooser.h"
#include "kelvoran/ui/window/main_window.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kelvoran::ui {
namespace {

using kelvoran::testing::TempHome;

// The answer to "How do you want to save this standard?".
enum class SaveChoice { Overwrite, SaveAsNew, Cancel };

// Builds one row of a custom standard. The drafts the fake editor hands in and the rows expected
// in the saved file both come from here, so the four keys and their sequence have to stay as the
// save writes them: the creation test compares dumped text, not just values.
Json row(const char* code, const char* parent, const char* name)
{
    return Json{{"code", code}, {"name", name}, {"parent", parent}, {"order", ""}};
}

// Builds one stored standard with use_codes fixed at false. A test that needs use_codes on builds
// its own object or sets it in a draft.
Json standard(const char* name, const char* unit_system, const char* currency, JsonList rows)
{
    return Json{{"name", name},
                {"unit_system", unit_system},
                {"currency", currency},
                {"use_codes", false},
                {"rows", Json(std::move(rows))}};
}

// The texts are returned in the order shown, so comparing two lists checks the order of the
// entries as well as their presence.
QStringList combo_texts(const QComboBox& combo)
{
    QStringList texts;
    for (int i = 0; i < combo.count(); ++i)
        texts << combo.itemText(i);
    return texts;
}

// Finds the combo by its object name and gives null when the dialog has no such child. Only pick
// checks for that; the lambdas that call this directly rely on the dialog being the chooser.
QComboBox* chooser_combo(QDialog& dialog)
{
    return dialog.findChild<QComboBox*>(QString::fromLatin1(standard_chooser::CHOOSER_COMBO_NAME));
}

// Selects an entry by its exact label, including case and the unit and currency part. This is a
// void helper because ASSERT macros cannot be used inside the chooser lambdas, which return int. A
// failed ASSERT leaves only this helper, so the lambda carries on after it.
void pick(QDialog& dialog, const QString& label)
{
    QComboBox* combo = chooser_combo(dialog);
    ASSERT_NE(combo, nullptr);
    const int index = combo->findText(label);
    ASSERT_GE(index, 0) << label.toStdString();
    combo->setCurrentIndex(index);
}

// Presses the chooser's manage button. The editor prompt is answered inside the click, so when
// this returns the edit has been saved or refused and the combo can be read for its new entries.
void click_manage(QDialog& dialog)
{
    auto* button =
        dialog.findChild<QPushButton*>(QString::fromLatin1(standard_chooser::CHOOSER_MANAGE_BUTTON_NAME));
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
}

// Holds the window, a temporary home and the canned answers to its prompts. A test writes the
// files it needs, builds the window, sets the answers, calls choose() and then checks the window's
// sections, the files and the recorded questions.
class StandardChooserTest : public ::testing::Test
{
protected:
    void SetUp() override { reset_loggers_for_tests(); }
    void TearDown() override
    {
        // The window is destroyed before the loggers are reset, so anything its destructor logs
        // comes before the reset.
        win.reset();
        reset_loggers_for_tests();
    }

    // A window whose prompts fail the test unless a test gives its own answer.
    KelvoranQt& make_window()
    {
        // The old window has to be gone before the new one is built. Assigning the new window
        // straight away would construct it while the old one still lived, and the two would share
        // the same home for a moment. References returned by an earlier call end here.
        win.reset();
        win = std::make_unique<KelvoranQt>();
        // The save itself is emptied, so a test can check whether the autosave timer was started
        // without a save following when it fires.
        win->_run_guarded_autosave = [](KelvoranQt&) {};
        PromptSeam& prompts = win->prompts;
        // The editor is told apart by its type; any other dialog counts as a chooser run. With no
        // chooser function set the dialog is answered as cancelled.
        prompts.run_dialog = [this](QDialog& dialog) {
            if (auto* editor_dialog = qobject_cast<CustomStandardDialog*>(&dialog))
                return run_editor(*editor_dialog);
            ++chooser_runs;
            return chooser ? chooser(dialog) : int(QDialog::Rejected);
        };
        // Turns the test's SaveChoice into a button index by looking for the button's text, so the
        // tests do not depend on the order of the buttons. Cancel maps to an empty text, which
        // matches nothing and gives -1, the same answer as a missing button.
        prompts.choose = [this](QWidget*, const ChoiceBox& box) {
            EXPECT_EQ(box.title, standard_chooser::save_choice_title());
            ++save_choice_asks;
            const QString wanted =
                save_choice == SaveChoice::Overwrite   ? standard_chooser::overwrite_button_text()
                : save_choice == SaveChoice::SaveAsNew ? standard_chooser::save_as_new_button_text()
                                                       : QString();
            for (std::size_t i = 0; i < box.buttons.size(); ++i) {
                if (!wanted.isEmpty() && box.buttons[i].text == wanted)
                    return int(i);
            }
            return -1;
        };
        // Records the suggested name and returns new_name untouched. An empty optional stands for
        // a cancelled question, while spaces are passed on as typed so that the trimming can be
        // tested.
        prompts.text = [this](QWidget*, const QString&, const QString&, const QString& preset) {
            name_presets << preset;
            return new_name;
        };
        // The section call splits the text at quotes and counts from 0, so field 1 is what stands
        // between the first two quotes: a text holding "Site" gives Site. Recording the name shows
        // which stored spelling the user is asked about.
        prompts.question = [this](QWidget*, const QString& title, const QString& text,
                                  QMessageBox::StandardButtons, QMessageBox::StandardButton) {
            EXPECT_EQ(title, standard_chooser::replace_title());
            // The name asked about is the one in quotes.
            replace_asked << text.section(QLatin1Char('"'), 1, 1);
            return replace_answer ? QMessageBox::Yes : QMessageBox::No;
        };
        // Warnings are only collected here. A test that cares about them has to check the list
        // itself.
        prompts.warning = [this](QWidget*, const QString&, const QString& text) { warnings << text; };
        return *win;
    }

    // The editor as the chooser runs it: its start is what the dialog shows; an edited draft is
    // put into its widgets and accepted.
    int run_editor(CustomStandardDialog& dialog)
    {
        // The start is read back from the dialog rather than from what its caller passed, so
        // editor_starts shows what a user would find on the screen.
        const CustomStandardData shown = dialog.data();
        const CustomStandardDraft start{shown.name, shown.rows, shown.unit_system, shown.currency,
                                        shown.use_codes};
        // The start is recorded before the answer is known, so a test without an editor function
        // can still inspect what each cancelled editor showed.
        editor_starts.push_back(start);
        const std::optional<CustomStandardDraft> edited = editor ? editor(start) : std::nullopt;
        if (!edited)
            return int(QDialog::Rejected);
        // The draft goes in through the widgets, so the code under test collects the result from
        // the dialog just as it would after typing.
        dialog.name_edit->setText(edited->name);
        dialog._load_rows(custom_standard_rows_from_json(edited->rows));
        // findData gives -1 for a value the combo does not hold, and index -1 clears the
        // selection. Drafts therefore need unit systems and currencies that the dialog offers.
        dialog.unit_combo->setCurrentIndex(dialog.unit_combo->findData(edited->unit_system));
        dialog.currency_combo->setCurrentIndex(dialog.currency_combo->findData(edited->currency));
        dialog.chk_use_codes->setChecked(edited->use_codes);
        return int(QDialog::Accepted);
    }

    // Runs one complete pass through the chooser. Since the prompts are answered in place,
    // everything up to the written files is done when the click returns, so the answers have to be
    // set before this call.
    void choose()
    {
        // A disabled button ignores clicks. Without this check the chooser would simply not run,
        // and tests that expect nothing to change would pass for the wrong reason.
        ASSERT_TRUE(win->btn_choose_standard->isEnabled());
        QTest::mouseClick(win->btn_choose_standard, Qt::LeftButton);
    }

    // The custom standards and the remembered last choice are two separate files, and both lie
    // inside the temporary home of the test.
    QString custom_file() const { return home.home_file(QStringLiteral("Morvalen_custom_standard.json")); }
    QString last_file() const { return home.app_file(QStringLiteral("last_standard.json")); }
    // Gives the price book path for a key made of standard, unit system and currency.
    // EVS_metric_EUR gives Documents/Morvalen/pricing_config_EVS_metric_EUR.json. The General
    // standard, whose classification is empty, uses GENERAL, and a custom one uses CUSTOM followed
    // by its name, as in CUSTOM_Site_imperial_GBP.
    QString book_file(const char* key) const
    {
        return home.home_file(
            QStringLiteral("Documents/Morvalen/pricing_config_%1.json").arg(QLatin1String(key)));
    }
    // A price book for one standard key whose one material rule names the key.
    void write_book(const char* key) const
    {
        // As the match differs from book to book, a loaded rule shows which file it was read from,
        // which the stored path alone would not.
        const Json book{{"materials", Json::array({Json{{"match", key}, {"price", 5.0}}})},
                        {"labor", Json::array()}};
        TempHome::write_text(book_file(key), QByteArray::fromStdString(dump_json(book)));
    }
    // The tests call this before make_window, so the standards are already in place when the
    // window is built.
    void write_custom_file(const Json& document) const
    {
        TempHome::write_text(custom_file(), QByteArray::fromStdString(dump_json(document)));
    }
    static Json read(const QString& path) { return parse_json(TempHome::read_all(path).toStdString()); }
    // Dumps on a single line without spaces. Comparing this text also checks the sequence of the
    // keys, which a comparison of values might let through.
    static std::string text_of(const Json& value) { return dump_json(value, -1); }

    // Members are destroyed in reverse order of declaration, so the temporary home has to stand
    // before the window in order to outlive it.
    TempHome home;
    std::unique_ptr<KelvoranQt> win;

    // Plays the user in the chooser and returns the dialog's result code. The tests' lambdas
    // capture locals by reference, so a loop sets a new one in each pass, and none may run after
    // its locals have gone.
    std::function<int(QDialog&)> chooser;
    // Receives what the editor shows and returns the finished draft, or nothing for a cancelled
    // editor.
    std::function<std::optional<CustomStandardDraft>(const CustomStandardDraft&)> editor;
    std::vector<CustomStandardDraft> editor_starts;
    // This and the other defaults decline: no overwrite, no name and no replacement. A test that
    // expects a save has to give the answers that lead to it.
    SaveChoice save_choice = SaveChoice::Cancel;
    int save_choice_asks = 0;
    std::optional<QString> new_name;
    QStringList name_presets;
    bool replace_answer = false;
    QStringList replace_asked;
    QStringList warnings;
    int chooser_runs = 0;
};

TEST_F(StandardChooserTest, ListsTheStandardsInOrderAndPreselectsTheActiveOne)
{
    KelvoranQt& w = make_window();
    // Only two of these five entries may show. ALPHA gives way to Alpha, which differs from it
    // only in case, and both the name starting with custom_new and the blank name are left out.
    // zeta is stored first but has to come after Alpha.
    w.standard_section().custom_standards =
        Json{{"zeta", standard("zeta", "metric", "EUR", {})},
             {"Alpha", standard("Alpha", "metric", "EUR", {})},
             {"ALPHA", standard("ALPHA", "metric", "EUR", {})},
             {"custom_new 1", standard("custom_new 1", "metric", "EUR", {})},
             {"  ", standard("  ", "metric", "EUR", {})}};
    // The built-in standards keep a fixed order, the custom ones follow them, and the entry for
    // creating a standard stays last.
    const QStringList expected{QStringLiteral("Uniclass 2015 (metric, EUR)"),
                               QStringLiteral("UniFormat II (imperial, USD)"),
                               QStringLiteral("ICMS 3 – English (metric, EUR)"),
                               QStringLiteral("Talo 2000 (metric, EUR)"),
                               QStringLiteral("EVS (metric, EUR)"),
                               QStringLiteral("General (metric, EUR)"),
                               QStringLiteral("Alpha (custom)"),
                               QStringLiteral("zeta (custom)"),
                               QStringLiteral("Create new custom standard...")};

    // custom_name counts only with the classification CUSTOM. The three built-in cases carry the
    // name Custom, which must not affect the preselected entry.
    struct Case
    {
        const char* classification;
        const char* custom_name;
        const char* preselected;
    };
    // An empty classification means General. The last case stores ZETA while the list holds zeta,
    // so the active name has to be found without regard to case.
    const std::vector<Case> cases = {
        {"", "Custom", "General (metric, EUR)"},
        {"UNIFORMAT2", "Custom", "UniFormat II (imperial, USD)"},
        {"TALO", "Custom", "Talo 2000 (metric, EUR)"},
        {"CUSTOM", "ZETA", "zeta (custom)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.classification);
        w.standard_section().classification = QString::fromLatin1(c.classification);
        w.standard_section().custom_standard_name = QString::fromLatin1(c.custom_name);
        QStringList seen;
        QString current;
        QString title;
        // The values are copied out here and compared after choose() because the dialog's widgets
        // are only sure to exist while the chooser runs.
        chooser = [&](QDialog& dialog) {
            title = dialog.windowTitle();
            seen = combo_texts(*chooser_combo(dialog));
            current = chooser_combo(dialog)->currentText();
            return int(QDialog::Rejected);
        };
        choose();
        EXPECT_EQ(title, QStringLiteral("Choose standard"));
        EXPECT_EQ(seen, expected);
        EXPECT_EQ(current, QString::fromUtf8(c.preselected));
    }
    // Cancel changes nothing and remembers nothing.
    EXPECT_EQ(chooser_runs, 4);
    // No last_standard.json and no running timer after four cancelled runs show that opening and
    // reading the dialog has no lasting effect.
    EXPECT_FALSE(QFileInfo::exists(last_file()));
    EXPECT_FALSE(w._autosave_timer->isActive());
}

TEST_F(StandardChooserTest, ChoosingABuiltInStandardSetsItsProfilePriceBookAndLastStandard)
{
    // key is the stored classification, which is empty for General although its price book is
    // called GENERAL. codes is the expected size of the code lookup: 643 for UniFormat II and 319
    // for the other cases.
    struct Case
    {
        const char* label;
        const char* key;
        const char* unit_system;
        const char* currency;
        const char* book_key;
        const char* button;
        std::size_t codes;
    };
    // One choice after the other, so each starts from the one before.
    const std::vector<Case> cases = {
        {"UniFormat II (imperial, USD)", "UNIFORMAT2", "imperial", "USD", "UNIFORMAT2_imperial_USD",
         "Standard: UniFormat II (imperial / USD)", 643},
        {"EVS (metric, EUR)", "EVS", "metric", "EUR", "EVS_metric_EUR", "Standard: EVS (metric / EUR)", 319},
        {"Uniclass 2015 (metric, EUR)", "UNICLASS", "metric", "EUR", "UNICLASS_metric_EUR",
         "Standard: Uniclass 2015 (metric / EUR)", 319},
        {"Talo 2000 (metric, EUR)", "TALO", "metric", "EUR", "TALO_metric_EUR",
         "Standard: Talo 2000 (metric / EUR)", 319},
        {"ICMS 3 – English (metric, EUR)", "ICMS3_EN", "metric", "EUR", "ICMS3_EN_metric_EUR",
         "Standard: ICMS 3 – English (metric / EUR)", 319},
        {"General (metric, EUR)", "", "metric", "EUR", "GENERAL_metric_EUR",
         "Standard: General (metric / EUR)", 319},
    };
    // The books are written before the window exists because the window already reads the book of
    // its starting standard while it is built.
    for (const Case& c : cases)
        write_book(c.book_key);
    KelvoranQt& w = make_window();
    // A Wall item in the default unit follows the unit system.
    Item wall;
    // The first case is imperial and turns m² into ft², and the second is metric and turns it
    // back, so the relabelling is seen in both directions.
    wall.typ = QStringLiteral("Wall");
    wall.unit = QStringLiteral("m²");
    w.takeoff_section().items.push_back(wall);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // Choosing starts the timer, so it would still run from the case before. Stopping it makes
        // the check below speak for this choice alone.
        w._autosave_timer->stop();
        chooser = [&](QDialog& dialog) {
            pick(dialog, QString::fromUtf8(c.label));
            return int(QDialog::Accepted);
        };
        choose();
        EXPECT_EQ(w.standard_section().classification, QString::fromLatin1(c.key));
        EXPECT_EQ(w.standard_section().unit_system, QString::fromLatin1(c.unit_system));
        EXPECT_EQ(w.standard_section().currency, QString::fromLatin1(c.currency));
        EXPECT_EQ(w.cb_unit_system->currentData().toString(), QString::fromLatin1(c.unit_system));
        // The expected unit is derived from the case's unit system: ft² for imperial and m² for
        // metric.
        EXPECT_EQ(w.takeoff_section().items[0].unit,
                  QString::fromLatin1(c.unit_system) == QLatin1String("imperial") ? QStringLiteral("ft²")
                                                                                  : QStringLiteral("m²"));
        // The path shows which book was selected, and the rule checked after it shows that this
        // book was really read.
        EXPECT_EQ(w.price_section().price_config_path, book_file(c.book_key));
        ASSERT_EQ(w.price_section().material_price_rules.size(), 1u);
        EXPECT_EQ(w.price_section().material_price_rules[0]["match"], c.book_key);
        EXPECT_EQ(w._code_lookup.size(), c.codes);
        EXPECT_EQ(w.btn_choose_standard->text(), QString::fromUtf8(c.button));
        EXPECT_TRUE(w._autosave_timer->isActive());
        // The whole file is compared as text. For a built-in standard custom_name has to be empty
        // and use_codes true, whatever was chosen before.
        const Json last = read(last_file());
        EXPECT_EQ(text_of(last), "{\"classification\":\"" + std::string(c.key) +
                                     "\",\"custom_name\":\"\",\"unit_system\":\"" + c.unit_system +
                                     "\",\"currency\":\"" + c.currency + "\",\"use_codes\":true}");
    }
}

TEST_F(StandardChooserTest, ABookFileThatIsNoBookIsNeitherUsedNorOverwritten)
{
    // The starting standard gets a readable book so that the window begins with one rule. Only
    // then does an empty rule list after the switch prove that the old rules were dropped.
    write_book("GENERAL_metric_EUR");
    // The content is valid JSON but an array instead of an object, so the file parses and is
    // turned down for its shape.
    TempHome::write_text(book_file("EVS_metric_EUR"), "[1, 2]");
    KelvoranQt& w = make_window();
    ASSERT_EQ(w.price_section().material_price_rules.size(), 1u);
    chooser = [&](QDialog& dialog) {
        pick(dialog, QStringLiteral("EVS (metric, EUR)"));
        return int(QDialog::Accepted);
    };
    choose();
    // The switch is complete, without the previous standard's rules.
    EXPECT_EQ(w.standard_section().classification, QStringLiteral("EVS"));
    EXPECT_EQ(read(last_file())["classification"], "EVS");
    // The path already points at the unusable file, so a later save of the price book would go
    // there. The flag checked below is what keeps the autosave from doing that.
    EXPECT_EQ(w.price_section().price_config_path, book_file("EVS_metric_EUR"));
    EXPECT_TRUE(w.price_section().material_price_rules.empty());
    EXPECT_FALSE(project_controller::autosave_env(w).price_book_file_loaded);
    // The raw bytes are compared, so even a rewrite with the same values but other spacing would
    // be noticed.
    EXPECT_EQ(TempHome::read_all(book_file("EVS_metric_EUR")), QByteArray("[1, 2]"));

    // Choosing a standard whose book reads again lets the autosave write books again.
    chooser = [&](QDialog& dialog) {
        pick(dialog, QStringLiteral("General (metric, EUR)"));
        return int(QDialog::Accepted);
    };
    choose();
    EXPECT_EQ(w.price_section().material_price_rules.size(), 1u);
    EXPECT_TRUE(project_controller::autosave_env(w).price_book_file_loaded);
}

TEST_F(StandardChooserTest, ManageOpensTheEditorWithTheChosenStandardsRows)
{
    KelvoranQt& w = make_window();
    // One run of the chooser opens the editor three times. No editor function is set, so each
    // editor is cancelled after its start was recorded, and the chooser stays open for the next
    // pick.
    chooser = [&](QDialog& dialog) {
        pick(dialog, QStringLiteral("General (metric, EUR)"));
        click_manage(dialog);
        pick(dialog, QStringLiteral("EVS (metric, EUR)"));
        click_manage(dialog);
        pick(dialog, QStringLiteral("UniFormat II (imperial, USD)"));
        click_manage(dialog);
        return int(QDialog::Rejected);
    };
    choose();
    ASSERT_EQ(editor_starts.size(), 3u);

    const CustomStandardDraft& general = editor_starts[0];
    // General has no rows to copy, so its start is blank with use_codes on and the name Custom.
    // The EVS start below is the opposite: full of rows and with use_codes off.
    EXPECT_TRUE(general.rows.empty());
    EXPECT_TRUE(general.use_codes);
    EXPECT_EQ(general.name, QStringLiteral("Custom"));

    const CustomStandardDraft& evs = editor_starts[1];
    // The parent stored in each row has to match the one derived from its code, so the tree in the
    // editor has the same shape as the standard it was copied from.
    ASSERT_EQ(evs.rows.size(), 319u);
    for (const Json& r : evs.rows)
        EXPECT_EQ(json_string(r, "parent"), evs_parent_code(json_string(r, "code")));
    EXPECT_FALSE(evs.use_codes);
    EXPECT_EQ(evs.unit_system, QStringLiteral("metric"));

    const CustomStandardDraft& uniformat = editor_starts[2];
    EXPECT_EQ(uniformat.rows.size(), 643u);
    EXPECT_EQ(uniformat.unit_system, QStringLiteral("imperial"));
    EXPECT_EQ(uniformat.currency, QStringLiteral("USD"));

    // Cancelled edits save nothing and switch nothing.
    EXPECT_FALSE(QFileInfo::exists(custom_file()));
    EXPECT_FALSE(QFileInfo::exists(last_file()));
    // The classification is still empty, which is the General standard the window started with.
    // Picking an entry without accepting the dialog must not switch to it.
    EXPECT_TRUE(w.standard_section().classification.isEmpty());
    EXPECT_EQ(save_choice_asks, 0);
}

TEST_F(StandardChooserTest, CreatingANewStandardOnOkSavesAndSwitchesToIt)
{
    // The book is written under the key the new standard will have. Its rule can only be loaded if
    // the saved name, unit system and currency all reach the key.
    write_book("CUSTOM_Site_imperial_GBP");
    KelvoranQt& w = make_window();
    Item wall;
    wall.typ = QStringLiteral("Wall");
    wall.unit = QStringLiteral("m²");
    w.takeoff_section().items.push_back(wall);
    // Accepting the dialog with the create entry selected opens the editor by itself; the manage
    // button is not pressed here.
    chooser = [&](QDialog& dialog) {
        pick(dialog, QStringLiteral("Create new custom standard..."));
        return int(QDialog::Accepted);
    };
    editor = [](const CustomStandardDraft&) {
        return CustomStandardDraft{QStringLiteral("Site"),
                                   {row("K", "", "Kitchen"), row("K1", "K", "Units")},
                                   QStringLiteral("imperial"),
                                   QStringLiteral("GBP"),
                                   true};
    };
    // The spaces around the name have to be trimmed, since the section, the book key and both
    // files are expected to hold plain Site.
    new_name = QStringLiteral("  Site  ");
    choose();

    ASSERT_EQ(editor_starts.size(), 1u);
    EXPECT_EQ(editor_starts[0].name, QStringLiteral("Custom"));
    EXPECT_TRUE(editor_starts[0].rows.empty());
    // A new standard has nothing to overwrite, so the save choice is skipped and only the name is
    // asked for. The suggestion is the name from the editor with (custom) added.
    EXPECT_EQ(save_choice_asks, 0);
    EXPECT_EQ(name_presets, QStringList{QStringLiteral("Site (custom)")});

    EXPECT_EQ(w.standard_section().classification, QStringLiteral("CUSTOM"));
    EXPECT_EQ(w.standard_section().custom_standard_name, QStringLiteral("Site"));
    EXPECT_EQ(w.standard_section().unit_system, QStringLiteral("imperial"));
    EXPECT_EQ(w.standard_section().currency, QStringLiteral("GBP"));
    EXPECT_TRUE(w.standard_section().standard_use_codes);
    // The saved standard brings its own unit system, and the units follow as for a built-in one.
    EXPECT_EQ(w.takeoff_section().items[0].unit, QStringLiteral("ft²"));
    // The new standard's codes are the active ones.
    EXPECT_EQ(evs_node_name(w, QStringLiteral("K1")), QStringLiteral("Units"));
    // These calls take the window and so read its active codes. Finding K as the parent of K1
    // shows that the rows' parent field is used.
    EXPECT_EQ(evs_parent_code(w, QStringLiteral("K1")), QStringLiteral("K"));
    EXPECT_EQ(w.price_section().price_config_path, book_file("CUSTOM_Site_imperial_GBP"));
    ASSERT_EQ(w.price_section().material_price_rules.size(), 1u);
    EXPECT_EQ(w.btn_choose_standard->text(), QStringLiteral("Standard: Site (imperial / GBP)"));
    EXPECT_TRUE(w._autosave_timer->isActive());

    const Json file = read(custom_file());
    EXPECT_EQ(file["current"], "Site");
    ASSERT_EQ(file["standards"].size(), 1u);
    // The text comparison covers the row order, the key order and the empty order field of both
    // rows.
    EXPECT_EQ(text_of(file["standards"][0]),
              text_of(Json{{"name", "Site"},
                           {"unit_system", "imperial"},
                           {"currency", "GBP"},
                           {"use_codes", true},
                           {"rows", Json::array({row("K", "", "Kitchen"), row("K1", "K", "Units")})}}));
    EXPECT_EQ(
        text_of(read(last_file())),
        R"({"classification":"CUSTOM","custom_name":"Site","unit_system":"imperial","currency":"GBP","use_codes":true})");
}

TEST_F(StandardChooserTest, OverwriteAfterRenamingStoresTheNewNameAndKeepsTheOld)
{
    // The file starts with A as the only standard and the current one, so a second entry
    // afterwards can only come from the save.
    write_custom_file(
        Json{{"current", "A"},
             {"standards", Json::array({standard("A", "metric", "EUR", {row("1", "", "One")})})}});
    KelvoranQt& w = make_window();
    QStringList after_manage;
    QString selected;
    chooser = [&](QDialog& dialog) {
        pick(dialog, QStringLiteral("A (custom)"));
        click_manage(dialog);
        after_manage = combo_texts(*chooser_combo(dialog));
        selected = chooser_combo(dialog)->currentText();
        return int(QDialog::Rejected);
    };
    // Starting from a copy leaves the unit system, currency and use_codes as they were; just the
    // name and the rows change.
    editor = [](const CustomStandardDraft& start) {
        CustomStandardDraft edited = start;
        edited.name = QStringLiteral("B");
        edited.rows.push_back(row("2", "", "Two"));
        return edited;
    };
    // Overwrite saves under the name in the editor and asks for no other. As that name is now B,
    // the save adds B and leaves A alone: A keeps its one row and B has two.
    save_choice = SaveChoice::Overwrite;
    choose();

    EXPECT_EQ(save_choice_asks, 1);
    EXPECT_TRUE(name_presets.isEmpty());
    ASSERT_EQ(editor_starts.size(), 1u);
    EXPECT_EQ(editor_starts[0].name, QStringLiteral("A"));
    EXPECT_EQ(editor_starts[0].rows.size(), 1u);
    EXPECT_TRUE(after_manage.contains(QStringLiteral("A (custom)")));
    EXPECT_EQ(selected, QStringLiteral("B (custom)"));
    // The create entry is always last, so the newest custom standard has to be second to last.
    // With six built-in entries, A, B and the create entry there are nine, and B is at index 7.
    EXPECT_EQ(after_manage.indexOf(QStringLiteral("B (custom)")), after_manage.size() - 2);

    const Json file = read(custom_file());
    EXPECT_EQ(file["current"], "B");
    ASSERT_EQ(file["standards"].size(), 2u);
    EXPECT_EQ(file["standards"][0]["name"], "A");
    EXPECT_EQ(file["standards"][0]["rows"].size(), 1u);
    EXPECT_EQ(file["standards"][1]["name"], "B");
    EXPECT_EQ(file["standards"][1]["rows"].size(), 2u);
    // The chooser itself was cancelled, yet B is active, because the switch belongs to the save
    // and not to the OK button.
    EXPECT_EQ(w.standard_section().custom_standard_name, QStringLiteral("B"));
}

TEST_F(StandardChooserTest, ManageThenCancelCompletesTheSwitchToTheSavedStandard)
{
    write_book("CUSTOM_Site_imperial_USD");
    KelvoranQt& w = make_window();
    ASSERT_TRUE(w.standard_section().classification.isEmpty());
    // The result is Rejected after a successful save, so whatever has changed afterwards was done
    // while the chooser was still open.
    chooser = [&](QDialog& dialog) {
        pick(dialog, QStringLiteral("EVS (metric, EUR)"));
        click_manage(dialog);
        return int(QDialog::Rejected);
    };
    editor = [](const CustomStandardDraft&) {
        return CustomStandardDraft{QStringLiteral("Site"),
                                   {row("S", "", "Shell"), row("S1", "S", "Roof")},
                                   QStringLiteral("imperial"),
                                   QStringLiteral("USD"),
                                   false};
    };
    // save_choice stays at Cancel. The draft began from a built-in standard, so the save goes
    // through on the name alone.
    new_name = QStringLiteral("Site");
    choose();

    EXPECT_EQ(name_presets, QStringList{QStringLiteral("Site (custom)")});
    EXPECT_EQ(w.standard_section().classification, QStringLiteral("CUSTOM"));
    EXPECT_EQ(w.standard_section().custom_standard_name, QStringLiteral("Site"));
    EXPECT_EQ(w.standard_section().unit_system, QStringLiteral("imperial"));
    EXPECT_EQ(w.standard_section().currency, QStringLiteral("USD"));
    // Not a half switch: the saved standard's codes, its price book and an autosave request.
    EXPECT_EQ(evs_node_name(w, QStringLiteral("S1")), QStringLiteral("Roof"));
    // The saved standard has no code 7, so finding it would mean that older codes were left beside
    // the new ones.
    EXPECT_TRUE(evs_node_name(w, QStringLiteral("7")).isEmpty());
    EXPECT_EQ(w.price_section().price_config_path, book_file("CUSTOM_Site_imperial_USD"));
    EXPECT_EQ(w.price_section().material_price_rules.size(), 1u);
    EXPECT_TRUE(w._autosave_timer->isActive());
    EXPECT_EQ(w.btn_choose_standard->text(), QStringLiteral("Standard: Site (imperial / USD)"));
    EXPECT_EQ(read(last_file())["custom_name"], "Site");
}

TEST_F(StandardChooserTest, TheChosenCustomStandardIsCurrentAtTheNextStart)
{
    write_custom_file(
        Json{{"current", "A"},
             {"standards", Json::array({standard("A", "metric", "EUR", {row("A1", "", "Alpha")}),
                                        standard("B", "imperial", "USD", {row("B1", "", "Beta")})})}});
    // The second make_window destroys this window, so the reference may only be used up to that
    // point.
    KelvoranQt& first = make_window();
    Item wall;
    wall.typ = QStringLiteral("Wall");
    wall.unit = QStringLiteral("m²");
    first.takeoff_section().items.push_back(wall);
    chooser = [&](QDialog& dialog) {
        pick(dialog, QStringLiteral("B (custom)"));
        return int(QDialog::Accepted);
    };
    choose();
    EXPECT_EQ(first.standard_section().custom_standard_name, QStringLiteral("B"));
    EXPECT_EQ(first.standard_section().unit_system, QStringLiteral("imperial"));
    // Choosing a custom standard of another unit system relabels the units, as a built-in one does.
    EXPECT_EQ(first.takeoff_section().items[0].unit, QStringLiteral("ft²"));
    // Choosing a stored standard also moves the current entry of the custom file from A to B,
    // although no standard was edited.
    EXPECT_EQ(read(custom_file())["current"], "B");

    // The next start: the remembered standard and the custom file agree on B.
    KelvoranQt& next = make_window();
    // The chooser is not opened again: everything checked from here on was restored from the files
    // while the window was built.
    EXPECT_EQ(next.standard_section().classification, QStringLiteral("CUSTOM"));
    EXPECT_EQ(next.standard_section().custom_standard_name, QStringLiteral("B"));
    EXPECT_EQ(next.standard_section().unit_system, QStringLiteral("imperial"));
    EXPECT_EQ(next.standard_section().currency, QStringLiteral("USD"));
    EXPECT_EQ(next.cb_unit_system->currentData().toString(), QStringLiteral("imperial"));
    EXPECT_EQ(evs_node_name(next, QStringLiteral("B1")), QStringLiteral("Beta"));
    // A comes first in the file, so the absence of A1 shows that the start goes by the remembered
    // name and not by position.
    EXPECT_TRUE(evs_node_name(next, QStringLiteral("A1")).isEmpty());
    EXPECT_EQ(next.btn_choose_standard->text(), QStringLiteral("Standard: B (imperial / USD)"));
    // No price book was written for B. The path is set from the key all the same.
    EXPECT_EQ(next.price_section().price_config_path, book_file("CUSTOM_B_imperial_USD"));
}

TEST_F(StandardChooserTest, SaveAsNewAsksBeforeReplacingANameThatDiffersOnlyInCase)
{
    write_custom_file(
        Json{{"current", "Site"},
             {"standards", Json::array({standard("Site", "metric", "EUR", {row("S", "", "Shell")})})}});
    KelvoranQt& w = make_window();
    // The bytes are kept because a refused save must leave the file untouched, not merely equal in
    // content.
    const QByteArray original = TempHome::read_all(custom_file());
    editor = [](const CustomStandardDraft& start) {
        CustomStandardDraft edited = start;
        edited.rows = {row("X", "", "New")};
        return edited;
    };
    struct Case
    {
        // An empty answer is a cancelled name question. replace is true in the cases that should
        // be refused without being asked, so their refusal has to come from the name itself and
        // cannot be hidden by a No.
        std::optional<QString> answer;
        bool replace;
        bool asked;
        bool saved;
    };
    // The refusals come first: none of them may change anything.
    const std::vector<Case> cases = {
        {std::nullopt, true, false, false},           {QStringLiteral("   "), true, false, false},
        {QStringLiteral("site"), false, true, false}, {QStringLiteral("Custom_New site"), true, false, false},
        {QStringLiteral(" SITE "), true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer.value_or(QStringLiteral("(cancel)")).toStdString());
        // The asked names are cleared for each case, but the warnings are not, so the count after
        // the loop covers all five cases together.
        replace_asked.clear();
        new_name = c.answer;
        replace_answer = c.replace;
        QStringList entries;
        chooser = [&](QDialog& dialog) {
            pick(dialog, QStringLiteral("EVS (metric, EUR)"));
            click_manage(dialog);
            entries = combo_texts(*chooser_combo(dialog));
            return int(QDialog::Rejected);
        };
        choose();
        // The question has to name the stored spelling Site, not the site or SITE that was typed.
        EXPECT_EQ(replace_asked, c.asked ? QStringList{QStringLiteral("Site")} : QStringList{});
        if (!c.saved) {
            EXPECT_EQ(TempHome::read_all(custom_file()), original);
            EXPECT_TRUE(w.standard_section().classification.isEmpty());
            continue;
        }
        const Json file = read(custom_file());
        // Still one standard: the trimmed SITE replaces Site along with its rows instead of
        // standing beside it.
        ASSERT_EQ(file["standards"].size(), 1u);
        EXPECT_EQ(file["standards"][0]["name"], "SITE");
        EXPECT_EQ(file["standards"][0]["rows"], Json::array({row("X", "", "New")}));
        EXPECT_EQ(file["current"], "SITE");
        // The filter keeps entries that contain (custom) with its brackets, so the create entry,
        // which has the word without them, is not counted.
        EXPECT_EQ(entries.filter(QStringLiteral("(custom)")), QStringList{QStringLiteral("SITE (custom)")});
        EXPECT_EQ(evs_node_name(w, QStringLiteral("X")), QStringLiteral("New"));
    }
    EXPECT_EQ(warnings.size(), 1);
}

TEST_F(StandardChooserTest, SavingTheActiveStandardTakesEffectAtOnce)
{
    write_custom_file(
        Json{{"current", "A"},
             {"standards", Json::array({standard("A", "metric", "EUR", {row("K", "", "Kitchen")})})}});
    // With this file in place the window starts on custom standard A, so the test needs no chooser
    // run to make it active.
    TempHome::write_text(last_file(),
                         R"({"classification": "CUSTOM", "custom_name": "A", "unit_system": "metric",
                                          "currency": "EUR", "use_codes": false})");
    KelvoranQt& w = make_window();
    // These checks secure the starting point: without A's codes loaded, the disappearance of K
    // below would prove nothing.
    ASSERT_EQ(w.standard_section().classification, QStringLiteral("CUSTOM"));
    ASSERT_EQ(evs_node_name(w, QStringLiteral("K")), QStringLiteral("Kitchen"));
    w._autosave_timer->stop();

    editor = [](const CustomStandardDraft& start) {
        CustomStandardDraft edited = start;
        edited.rows = {row("Z", "", "Zone"), row("Z1", "Z", "Zone part")};
        return edited;
    };
    save_choice = SaveChoice::Overwrite;
    // The editor path is called directly, without a chooser around it. No other standard is chosen
    // either, so the new codes and the started timer come from the save alone.
    EXPECT_TRUE(standard_chooser::manage_custom_standard(w, nullptr, nullptr, false).saved);

    EXPECT_EQ(evs_node_name(w, QStringLiteral("Z1")), QStringLiteral("Zone part"));
    EXPECT_EQ(evs_parent_code(w, QStringLiteral("Z1")), QStringLiteral("Z"));
    // K was in the old rows only. Its absence shows that the active codes were rebuilt and not
    // merely extended.
    EXPECT_TRUE(evs_node_name(w, QStringLiteral("K")).isEmpty());
    EXPECT_TRUE(w._autosave_timer->isActive());
    EXPECT_EQ(read(custom_file())["standards"][0]["rows"].size(), 2u);
}

} // namespace
} // namespace kelvoran::ui
