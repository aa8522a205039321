// The Unit Prices tab in the real window, offscreen, in a temporary home: books are created,
// typed into, renamed, switched, saved and reloaded, and what the files hold is checked after
// each step.

#include "kelvoran/prices/price_book.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/phase_section.h"
#include "kelvoran/project/price_section.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/quantities/sub_component.h"
#include "kelvoran/ui/prices/pricebook_controller.h"
#include "kelvoran/ui/prices/pricebook_state.h"
#include "kelvoran/ui/project/project_controller.h"
#include "kelvoran/ui/quantities/quantity_controller.h"
#include "kelvoran/ui/window/main_window.h"

#include "test_support.h"
#include "ui/prompt_answers.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>
#include <deque>
#include <memory>
#include <tuple>

namespace kelvoran::ui {
namespace {

using kelvoran::testing::TempHome;
namespace pc = pricebook_controller;

class PricebookTab : public ::testing::Test
{
protected:
    PricebookTab()
    {
        // Nothing of Qt's own per-user folders may reach the real ones either.
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
            saved_env.emplace_back(name, qgetenv(name));
            qputenv(name, home.home_file(QString::fromLatin1(name)).toLocal8Bit());
        }
    }
    ~PricebookTab() override
    {
        win.reset();
        for (const auto& [name, value] : saved_env)
            qputenv(name, value);
    }

    KelvoranQt& make_window()
    {
        win = std::make_unique<KelvoranQt>();
        win->_run_guarded_autosave = [this](KelvoranQt&) { ++autosave_runs; };
        win->prompts.text = [this](QWidget*, const QString& title, const QString&,
                                   const QString& preset) -> std::optional<QString> {
            asked << title + QStringLiteral(" [") + preset + QLatin1Char(']');
            if (names.empty())
                return std::nullopt;
            QString name = names.front();
            names.pop_front();
            return name;
        };
        win->prompts.question = [this](QWidget*, const QString& title, const QString& text,
                                       QMessageBox::StandardButtons, QMessageBox::StandardButton) {
            asked << title + QStringLiteral(": ") + text;
            if (answers.empty())
                return QMessageBox::No;
            const QMessageBox::StandardButton answer = answers.front();
            answers.pop_front();
            return answer;
        };
        kelvoran::testing::record_boxes(win->prompts,
                                        [this](QMessageBox::Icon, const QString& title, const QString& text) {
                                            boxes << title + QStringLiteral(": ") + text;
                                        });
        return *win;
    }

    QString book_file(const QString& name = QStringLiteral("Default")) const
    {
        return price_config_path(home.home_file(QStringLiteral("Documents/Morvalen")),
                                 QStringLiteral("GENERAL_metric_EUR"), name);
    }

    QTableWidget* table(const char* key)
    {
        return win->_price_ui->_pricebook_tables.at(QString::fromLatin1(key));
    }
    QString status() const { return win->lbl_status != nullptr ? win->lbl_status->text() : QString(); }

    int column(QTableWidget* t, const QString& header)
    {
        for (int c = 0; c < t->columnCount(); ++c)
            if (t->horizontalHeaderItem(c)->text() == header)
                return c;
        ADD_FAILURE() << "no column " << header.toStdString();
        return 0;
    }

    // What a user typing into a cell does: the cell's text changes, which is one cell change.
    void type(QTableWidget* t, int row, const QString& header, const QString& text)
    {
        const int c = column(t, header);
        QTableWidgetItem* item = t->item(row, c);
        if (item == nullptr) {
            item = new QTableWidgetItem;
            t->setItem(row, c, item);
        }
        item->setText(text);
    }

    void add_row(const char* key) { win->_price_ui->row_buttons.at(QString::fromLatin1(key)).first->click(); }

    // What the file holds once the writes of the edits so far have landed.
    PriceBook on_disk(const QString& path)
    {
        if (win)
            pc::finish_book_writes(*win);
        return load_price_book(path);
    }

    static QStringList matches(const PriceRules& rules)
    {
        QStringList out;
        for (const auto& r : rules)
            out << json_string(r, "match");
        return out;
    }

    void select_book(const QString& name)
    {
        QComboBox* combo = win->_price_ui->cbo_pricebook_name;
        const int at = combo->findData(name);
        ASSERT_GE(at, 0) << name.toStdString();
        combo->setCurrentIndex(at);
    }

    TempHome home;
    std::vector<std::pair<const char*, QByteArray>> saved_env;
    std::unique_ptr<KelvoranQt> win;
    int autosave_runs = 0;
    std::deque<QString> names;
    std::deque<QMessageBox::StandardButton> answers;
    QStringList asked;
    QStringList boxes;
};

TEST_F(PricebookTab, BuildsTheTabWithItsControls)
{
    KelvoranQt& w = make_window();
    const PriceBookWindowState& s = *w._price_ui;
    ASSERT_NE(s.cbo_pricebook_name, nullptr);
    EXPECT_EQ(s.cbo_pricebook_name->currentText(), "Default");
    for (QPushButton* b :
         {s.btn_pricebook_new, s.btn_pricebook_rename, s.btn_pricebook_save, s.btn_pricebook_reload})
        EXPECT_TRUE(b->isEnabled()) << b->text().toStdString();
    std::vector<QPushButton*> bound = s.link_buttons;
    bound.push_back(s.btn_pricebook_import);
    bound.push_back(s.btn_pricebook_export);
    ASSERT_EQ(bound.size(), 6u);
    for (QPushButton* b : bound) {
        EXPECT_TRUE(b->isEnabled()) << b->text().toStdString();
        EXPECT_FALSE(b->property("pending_operation").isValid()) << b->text().toStdString();
        EXPECT_FALSE(b->toolTip().isEmpty() && b->text().contains("material")) << b->text().toStdString();
    }
    EXPECT_EQ(table("materials")->horizontalHeaderItem(4)->text(), "Price (EUR)");
    EXPECT_EQ(table("labor")->columnCount(), 4);
    w.standard_section().currency = "usd";
    pc::refresh_pricebook_currency_headers(w);
    EXPECT_EQ(table("materials")->horizontalHeaderItem(4)->text(), "Price (USD)");
    EXPECT_EQ(table("labor")->horizontalHeaderItem(2)->text(), "Price (USD)");
}

TEST_F(PricebookTab, CreateTypeDeleteRenameSwitchSaveReload)
{
    KelvoranQt& w = make_window();
    names = {QStringLiteral("Supplier A")};
    w._price_ui->btn_pricebook_new->click();
    const QString a = book_file("Supplier_A");
    EXPECT_EQ(QFileInfo(a).fileName(), "pricing_config_GENERAL_metric_EUR__Supplier_A.json");
    ASSERT_TRUE(QFileInfo::exists(a));
    EXPECT_EQ(w.price_section()._active_pricebook_name, "Supplier_A");
    EXPECT_EQ(status(), "Pricebook created: Supplier_A");
    EXPECT_EQ(w._price_ui->cbo_pricebook_name->currentText(), "Supplier_A");

    // Typed rows: a decimal comma is read, a price that is no price is marked and not written.
    QTableWidget* m = table("materials");
    for (const auto& [name, price] : std::vector<std::pair<QString, QString>>{
             {"Gypsum board 13 mm", "12,5"}, {"Mineral wool", "3"}, {"Tile", "12 EUR"}}) {
        add_row("materials");
        const int row = m->rowCount() - 1;
        type(m, row, "Name", name);
        type(m, row, "Price (EUR)", price);
    }
    EXPECT_EQ(matches(on_disk(a).materials), QStringList({"Gypsum board 13 mm", "Mineral wool"}));
    EXPECT_DOUBLE_EQ(on_disk(a).materials[0]["price"].get<double>(), 12.5);
    QTableWidgetItem* bad = m->item(2, column(m, "Price (EUR)"));
    EXPECT_EQ(bad->toolTip(), "Not a price: 12 EUR");
    EXPECT_TRUE(bad->background().color().isValid());
    EXPECT_NE(bad->background().style(), Qt::NoBrush);
    EXPECT_TRUE(status().startsWith("Not saved: 1 row(s) in Materials")) << status().toStdString();

    // Deleting a row writes the book: gone from the file and after a rebuild.
    m->selectRow(1);
    w._price_ui->row_buttons.at("materials").second->click();
    EXPECT_EQ(matches(on_disk(a).materials), QStringList({"Gypsum board 13 mm"}));
    pc::refresh_pricebook_tab(w);
    ASSERT_EQ(m->rowCount(), 1);
    EXPECT_EQ(m->item(0, column(m, "Name"))->text(), "Gypsum board 13 mm");
    EXPECT_EQ(m->item(0, column(m, "Price (EUR)"))->text(), "12,50");

    // An item's sub-component is priced from the typed rule, by its name alone.
    Item wall;
    wall.name = "Wall";
    wall.typ = "Wall";
    wall.subcomponents = {Json{{"name", "gypsum  board 13 MM"}, {"unit", "m2"}}};
    w.takeoff_section().items.push_back(wall);
    const SubComponent sub = _dict_to_subcomponent(w.takeoff_section().items.back().subcomponents[0]);
    EXPECT_DOUBLE_EQ(pc::_price_for_subcomponent(w, sub).first, 12.5);
    EXPECT_DOUBLE_EQ(pc::_price_for_subcomponent(w, w.takeoff_section().items.back().subcomponents[0]).first,
                     12.5);

    // Rename: the new file holds the book, the old one is gone.
    names = {QStringLiteral("Supplier B")};
    w._price_ui->btn_pricebook_rename->click();
    const QString b = book_file("Supplier_B");
    EXPECT_EQ(status(), "Pricebook renamed: Supplier_A -> Supplier_B");
    EXPECT_FALSE(QFileInfo::exists(a));
    EXPECT_EQ(matches(on_disk(b).materials), QStringList({"Gypsum board 13 mm"}));
    EXPECT_TRUE(asked.contains("Rename pricebook [Supplier_A]"));

    // Switching to Default and back.
    select_book("Default");
    EXPECT_EQ(status(), "Pricebook selected: Default");
    EXPECT_EQ(w.price_section()._active_pricebook_name, "Default");
    EXPECT_EQ(m->rowCount(), 0);
    EXPECT_DOUBLE_EQ(pc::_price_for_subcomponent(w, sub).first, 0.0) << "another book, other prices";
    select_book("Supplier_B");
    EXPECT_EQ(status(), "Pricebook selected: Supplier_B");
    ASSERT_EQ(m->rowCount(), 1);
    EXPECT_DOUBLE_EQ(pc::_price_for_subcomponent(w, sub).first, 12.5);

    // Save drops the unpriced row the tables still show; Reload drops what was never collected.
    add_row("labor");
    type(table("labor"), 0, "Name", "Fitting");
    w._price_ui->btn_pricebook_save->click();
    EXPECT_EQ(status(), "Price book saved.");
    EXPECT_EQ(table("labor")->rowCount(), 0);
    TempHome::write_text(
        b, R"({"name": "Supplier_B", "materials": [{"match": "Edited by hand", "price": 2}], "labor": []})");
    w._price_ui->btn_pricebook_reload->click();
    EXPECT_EQ(status(), "Price book reloaded.");
    ASSERT_EQ(m->rowCount(), 1);
    EXPECT_EQ(m->item(0, column(m, "Name"))->text(), "Edited by hand");
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
    EXPECT_GT(autosave_runs + int(w._autosave_timer->isActive()), 0);
}

// A price is money: whatever way it was typed, once typed and after the book is saved and opened
// again it shows to the cent with the budget's decimal comma, while the book keeps the number as it was
// typed.
TEST_F(PricebookTab, TypedPricesComeBackAsMoneyAfterSavingAndReopening)
{
    struct Case
    {
        const char* name;
        const char* typed;
        double kept;
        const char* shown;
    };
    const std::vector<Case> cases = {
        {"Board", "4.20", 4.2, "4,20"},   {"Tile", "120", 120.0, "120,00"}, {"Wool", "12,5", 12.5, "12,50"},
        {"Glue", "0.335", 0.335, "0,34"}, {"Sand", "7.0", 7.0, "7,00"},
    };
    const QString path = book_file();
    {
        KelvoranQt& w = make_window();
        pc::refresh_pricebook_tab(w);
        QTableWidget* m = table("materials");
        for (const Case& c : cases) {
            add_row("materials");
            const int row = m->rowCount() - 1;
            type(m, row, "Name", QString::fromLatin1(c.name));
            type(m, row, "Price (EUR)", QString::fromLatin1(c.typed));
            // Shown as money at once, not only after the next fill.
            EXPECT_EQ(m->item(row, column(m, "Price (EUR)"))->text(), QString::fromLatin1(c.shown)) << c.name;
        }
        // An edit of another cell of a row reads the money text again: the typed price stays.
        const int glue = 3;
        type(m, glue, "Unit", QStringLiteral("kg"));
        ASSERT_EQ(w.price_section().material_price_rules.size(), cases.size());
        EXPECT_DOUBLE_EQ(w.price_section().material_price_rules[glue]["price"].get<double>(), 0.335);
        w._price_ui->btn_pricebook_save->click();
        EXPECT_EQ(status(), "Price book saved.");
        win.reset();
    }
    const PriceBook saved = load_price_book(path);
    ASSERT_EQ(saved.materials.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_DOUBLE_EQ(saved.materials[i]["price"].get<double>(), cases[i].kept) << cases[i].name;

    KelvoranQt& w = make_window();
    pc::refresh_pricebook_tab(w);
    QTableWidget* m = table("materials");
    ASSERT_EQ(m->rowCount(), static_cast<int>(cases.size()));
    for (int row = 0; row < m->rowCount(); ++row) {
        const QString name = m->item(row, column(m, "Name"))->text();
        const auto c = std::find_if(cases.begin(), cases.end(),
                                    [&](const Case& one) { return name == QLatin1String(one.name); });
        ASSERT_NE(c, cases.end()) << name.toStdString();
        EXPECT_EQ(m->item(row, column(m, "Price (EUR)"))->text(), QString::fromLatin1(c->shown)) << c->name;
    }
    // Showing a price writes nothing: the book on disk is the one saved.
    const PriceBook again = on_disk(path);
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_DOUBLE_EQ(again.materials[i]["price"].get<double>(), cases[i].kept) << cases[i].name;
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
}

TEST_F(PricebookTab, OneRowEditsGiveWhatCollectingTheWholeTableGives)
{
    KelvoranQt& w = make_window();
    w.price_section().material_price_rules = {
        Json{{"match", "Board"}, {"price", 4.0}, {"labor_match", "Fix board"}},
        Json{{"match", "Wool"}, {"price", 3.0}}, Json{{"match", "Tile"}, {"price", 9.0}, {"code", "C-7"}},
        Json{{"match", "Paint"}, {"price", 2.0}}};
    pc::refresh_pricebook_tab(w);
    QTableWidget* m = table("materials");
    const QString price = QStringLiteral("Price (EUR)");
    // Each step is one cell change; afterwards the list is what collecting the whole table gives,
    // and the file holds that list.
    const std::vector<std::tuple<int, QString, QString>> steps = {
        {1, price, "3,5"},             // the first edit after a rebuild
        {2, price, "nine"},            // a row leaves the list...
        {3, price, "2.25"},            // ...so the rows after it move up
        {2, price, "9.5"},             // and it comes back in its place
        {0, "Name", "Board 12 mm"},    // a name
        {1, price, "0"},               // a price of 0 is no price
        {0, "Category", "Dry lining"}, // a category: the whole table
        {1, price, "3"},
    };
    for (const auto& [row, header, text] : steps) {
        type(m, row, header, text);
        const PriceRules whole = pc::pricebook_collect_rules(m, w.standard_section().currency);
        EXPECT_EQ(w.price_section().material_price_rules, whole)
            << header.toStdString() << " " << text.toStdString();
        pc::finish_book_writes(w);
        EXPECT_EQ(read_json_file(book_file())["materials"], Json(whole)) << text.toStdString();
    }
    EXPECT_EQ(matches(w.price_section().material_price_rules),
              QStringList({"Board 12 mm", "Wool", "Tile", "Paint"}));
    // Keys the table does not show stayed with their rows.
    EXPECT_EQ(w.price_section().material_price_rules[0]["labor_match"], "Fix board");
    EXPECT_EQ(w.price_section().material_price_rules[0]["category"], "Dry lining");
    EXPECT_DOUBLE_EQ(w.price_section().material_price_rules[3]["price"].get<double>(), 2.25);

    // A search shows only matching rows; an edited row is filtered again by its new text.
    w._price_ui->_pricebook_filters.at(0).search->setText(QStringLiteral("wool"));
    EXPECT_TRUE(m->isRowHidden(0));
    EXPECT_FALSE(m->isRowHidden(1));
    type(m, 1, "Name", "Glass fibre");
    EXPECT_TRUE(m->isRowHidden(1));
    type(m, 0, "Name", "Board of wool");
    EXPECT_FALSE(m->isRowHidden(0));
}

TEST_F(PricebookTab, TheLastOfManyQuickEditsReachesTheFileBeforeAnythingReadsOrReplacesIt)
{
    const QString path = book_file();
    {
        KelvoranQt& w = make_window();
        w.price_section().material_price_rules = {Json{{"match", "Board"}, {"price", 4.0}}};
        pc::refresh_pricebook_tab(w);
        QTableWidget* m = table("materials");
        for (int i = 1; i <= 30; ++i)
            type(m, 0, "Price (EUR)", QString::number(i));
        // Reload reads the file: the last edit is in it, not an earlier one.
        w._price_ui->btn_pricebook_reload->click();
        ASSERT_EQ(m->rowCount(), 1);
        EXPECT_EQ(m->item(0, column(m, "Price (EUR)"))->text(), "30,00");
        for (int i = 31; i <= 40; ++i)
            type(m, 0, "Price (EUR)", QString::number(i));
        // A window that goes without being closed still leaves its last edit on disk.
        win.reset();
    }
    EXPECT_DOUBLE_EQ(load_price_book(path).materials.at(0)["price"].get<double>(), 40.0);

    // A write that fails (the book's folder is a file) is not counted as the file's content: the
    // next autosave writes the book again.
    KelvoranQt& w = make_window();
    w.price_section().material_price_rules = {Json{{"match", "Board"}, {"price", 4.0}}};
    pc::refresh_pricebook_tab(w);
    const QString blocked = home.home_file(QStringLiteral("blocked"));
    TempHome::write_text(blocked, "not a folder");
    w.price_section().price_config_path = blocked + QStringLiteral("/book.json");
    type(table("materials"), 0, "Price (EUR)", "5");
    pc::finish_book_writes(w);
    QCoreApplication::processEvents();
    AutosaveEnv& env = project_controller::autosave_env(w);
    EXPECT_TRUE(env.price_book_sync.write_due(w.price_section().price_config_path,
                                              w.price_section().material_price_rules,
                                              w.price_section().labor_price_rules));
}

TEST_F(PricebookTab, EditsKeepStoredKeysAndFormulasTheUserTyped)
{
    TempHome::write_text(book_file(), R"({"materials": [
        {"match": "Plaster", "unit": "m2", "price": 4, "labor_match": "plastering", "custom_formula": "a", "calculation_method": "area"}],
      "labor": [{"match": "Plastering", "code": "45.1", "unit": "m2", "price": 5, "material_match": "Plaster"}]})");
    KelvoranQt& w = make_window();
    QTableWidget* l = table("labor");
    ASSERT_EQ(l->rowCount(), 1);
    type(l, 0, "Price (EUR)", "6");
    PriceBook book = on_disk(book_file());
    ASSERT_EQ(book.labor.size(), 1u);
    EXPECT_EQ(book.labor[0]["code"], "45.1");
    EXPECT_EQ(book.labor[0]["unit"], "m2");
    EXPECT_DOUBLE_EQ(book.labor[0]["price"].get<double>(), 6.0);

    QTableWidget* m = table("materials");
    type(m, 0, "Formula", "a * 1.1");
    book = on_disk(book_file());
    EXPECT_EQ(book.materials[0]["labor_match"], "plastering");
    EXPECT_EQ(book.materials[0]["custom_formula"], "a * 1.1");
    pc::refresh_pricebook_tab(w);
    EXPECT_EQ(m->item(0, column(m, "Formula"))->text(), "a * 1.1");

    // A prefilled row of an existing name asks before it replaces; No keeps the priced rule.
    answers = {QMessageBox::No, QMessageBox::No};
    pc::pricebook_add_prefilled(w, "10", "plaster", "m2");
    EXPECT_TRUE(asked.contains("Unit Prices: Price named 'plaster' already exists. Replace it?"));
    EXPECT_EQ(on_disk(book_file()).materials.size(), 1u);
    EXPECT_EQ(w._price_ui->_pricebook_filters[0].search->text(), "plaster");
    EXPECT_EQ(w._price_ui->_pricebook_filters[1].search->text(), "plaster");
}

TEST_F(PricebookTab, AnUnreadableBookIsShownEmptyAndKeptBeforeTheFirstWrite)
{
    const QByteArray broken = "{\"materials\": [ {\"match\": \"half writ";
    TempHome::write_text(book_file(), broken);
    KelvoranQt& w = make_window();
    EXPECT_TRUE(w.price_section().material_price_rules.empty());
    EXPECT_TRUE(status().contains("could not be read")) << status().toStdString();
    EXPECT_EQ(TempHome::read_all(book_file()), broken);

    add_row("materials");
    type(table("materials"), 0, "Name", "Brick");
    type(table("materials"), 0, "Price (EUR)", "48");
    EXPECT_EQ(TempHome::read_all(book_file() + ".unreadable.bak"), broken);
    EXPECT_EQ(matches(on_disk(book_file()).materials), QStringList({"Brick"}));
}

TEST_F(PricebookTab, TypedNamesStayInsideTheFolderAndFailuresRestoreTheBook)
{
    KelvoranQt& w = make_window();
    add_row("materials");
    type(table("materials"), 0, "Name", "Keep me");
    type(table("materials"), 0, "Price (EUR)", "1");
    const QDir folder(home.home_file("Documents/Morvalen"));

    names = {QStringLiteral("../x")};
    w._price_ui->btn_pricebook_new->click();
    EXPECT_EQ(w.price_section()._active_pricebook_name, "x");
    EXPECT_TRUE(QFileInfo::exists(folder.filePath("pricing_config_GENERAL_metric_EUR__x.json")));
    select_book("Default");

    // "***" cleans to Default, which exists: No keeps it as it is.
    names = {QStringLiteral("***")};
    answers = {QMessageBox::No};
    w._price_ui->btn_pricebook_new->click();
    EXPECT_TRUE(asked.contains(
        "New pricebook: Pricebook 'Default' already exists. Replace it with an empty pricebook?"));
    EXPECT_EQ(matches(on_disk(book_file()).materials), QStringList({"Keep me"}));
    EXPECT_EQ(table("materials")->rowCount(), 1);

    // A name too long for the file system: the error box, and the previous book stays active.
    names = {QString(300, QLatin1Char('n'))};
    w._price_ui->btn_pricebook_new->click();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith("Price Book: Failed to create pricebook:\n")) << boxes[0].toStdString();
    EXPECT_EQ(w.price_section()._active_pricebook_name, "Default");
    EXPECT_EQ(matches(w.price_section().material_price_rules), QStringList({"Keep me"}));
    EXPECT_EQ(w.price_section().price_config_path, book_file());
    EXPECT_EQ(table("materials")->rowCount(), 1);

    names = {QString(300, QLatin1Char('r'))};
    w._price_ui->btn_pricebook_rename->click();
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_TRUE(boxes[1].startsWith("Price Book: Failed to rename pricebook:\n"));
    EXPECT_EQ(w.price_section()._active_pricebook_name, "Default");
    EXPECT_TRUE(QFileInfo::exists(book_file()));
    for (const QString& file : folder.entryList(QDir::Files))
        EXPECT_TRUE(file.startsWith("pricing_config_GENERAL_metric_EUR")) << file.toStdString();
}

} // namespace
} // namespace kelvoran::ui

#include "kelvoran/pdf/pdf_writer.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/ui/prices/subcomponent_costs.h"

namespace kelvoran::ui {
namespace {

TEST_F(PricebookTab, CollectionsAndCostsPriceTheMeasuredTakeOff)
{
    TempHome::write_text(book_file(), R"({"materials": [{"match": "Plaster", "price": 2.5}],
                                          "labor": [{"match": "plaster", "price": 1.0}]})");
    KelvoranQt& w = make_window();
    const AddPdfResult added = add_pdf_bytes(
        w.pdf_section()._pdf_state, write_simple_pdf({PdfPageSpec{{0, 0, 612, 792}, 0, "0 0 m 100 100 l S"}}),
        QStringLiteral("Plan.pdf"));
    const QString key = w.pdf_section()._pdf_state.order.front();
    w.pdf_section()._pdf_state.set_scale(key, 48.0);
    Item floor;
    floor.name = "Floor";
    floor.typ = "Area";
    floor.subcomponents = {Json{{"name", "Plaster"}, {"unit", "m2"}, {"calculation_method", "area"}},
                           Json{{"name", "Screed"},
                                {"unit", "m2"},
                                {"calculation_method", "area"},
                                {"include_in_package", true}}};
    w.takeoff_section().items.push_back(floor);
    Measurement m;
    m.id = 1;
    m.item_idx = 0;
    m.pdf_path = key;
    m.typ = "Area";
    // 10 m by 10 m at 48 scene units per metre.
    m.points = {{0, 0}, {480, 0}, {480, 480}, {0, 480}};
    // The stored value, as the value recompute leaves it.
    m.value = 100.0;
    w.takeoff_section().measurements.push_back(m);
    quantity_controller::quantity_cache(w).touch();

    const auto totals = subcomponent_costs::_collect_subcomponent_totals(w);
    ASSERT_EQ(totals.size(), 2u);
    EXPECT_EQ(totals[0].name, "Plaster");
    EXPECT_NEAR(totals[0].quantity, 100.0, 1e-6);
    EXPECT_NEAR(totals[0].material_cost, 250.0, 1e-6);
    EXPECT_NEAR(totals[0].labor_cost, 100.0, 1e-6);
    EXPECT_EQ(totals[0].items, "Floor");
    EXPECT_NEAR(totals[1].material_cost, 0.0, 1e-9) << "no rule for Screed";

    // In feet the same room is 100 / 0.3048^2 ft2, priced per ft2 as the labels and the book are.
    w.standard_section().unit_system = QStringLiteral("imperial");
    for (Json& row : w.takeoff_section().items[0].subcomponents)
        row["unit"] = "ft2";
    const double feet = 100.0 / (0.3048 * 0.3048);
    const auto in_feet = subcomponent_costs::_collect_subcomponent_totals(w);
    ASSERT_EQ(in_feet.size(), 2u);
    EXPECT_NEAR(in_feet[0].quantity, feet, 1e-6);
    EXPECT_NEAR(in_feet[0].material_cost, feet * 2.5, 1e-6);
    EXPECT_NEAR(in_feet[0].labor_cost, feet * 1.0, 1e-6);
    w.standard_section().unit_system = QStringLiteral("metric");
    for (Json& row : w.takeoff_section().items[0].subcomponents)
        row["unit"] = "m2";

    // A phase over the left half of the room.
    Phase half;
    half.id = 3;
    half.name = "Flat 1";
    half.pdf_path = key;
    half.points = {{0, 0}, {240, 0}, {240, 480}, {0, 480}};
    w.phase_section().phases.push_back(half);
    const auto entries = subcomponent_costs::_collect_phase_subcomponent_summary_entries(w, std::nullopt);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].label, QString::fromUtf8("Flat 1: Plaster \u2014 50.00 m2"));
    const auto package = subcomponent_costs::_collect_interior_package_entries(w, 3);
    ASSERT_EQ(package.size(), 1u);
    EXPECT_EQ(package[0].name, "Screed");
    EXPECT_NEAR(package[0].qty, 50.0, 1e-6);

    // The comparison's costs of rows for the item: 100 m² of plaster.
    const auto [material, labor] = subcomponent_costs::_compute_subcomponent_costs(
        w, 0, {Json{{"name", "Plaster"}, {"unit", "m2"}, {"calculation_method", "area"}}});
    EXPECT_NEAR(material, 250.0, 1e-6);
    EXPECT_NEAR(labor, 100.0, 1e-6);
    EXPECT_EQ(subcomponent_costs::_compute_subcomponent_costs(w, 5, {}), std::make_pair(0.0, 0.0));
    (void)added;
}

} // namespace
} // namespace kelvoran::ui
