// The Quote tab in the real window, offscreen, on a project file the test wrote: priced areas and a
// plastered wall under EVS codes, an imported lump sum of 500 without quantity, and three phases:
// two named "A" on two PDFs and one "B".

#include "kelvoran/base/config.h"
#include "kelvoran/base/rounding.h"
#include "kelvoran/base/workbook.h"
#include "kelvoran/pdf/pdf_writer.h"
#include "kelvoran/pdf/region_text.h"
#include "kelvoran/project/budget_section.h"
#include "kelvoran/project/models.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/phase_section.h"
#include "kelvoran/project/price_section.h"
#include "kelvoran/project/project_io.h"
#include "kelvoran/project/project_lists_section.h"
#include "kelvoran/project/project_lock.h"
#include "kelvoran/project/session_section.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/quotes/quote_library.h"
#include "kelvoran/quotes/quote_state.h"
#include "kelvoran/ui/prices/pricebook_controller.h"
#include "kelvoran/ui/project/project_actions.h"
#include "kelvoran/ui/project/project_controller.h"
#include "kelvoran/ui/quantities/quantity_controller.h"
#include "kelvoran/ui/quotes/quote_tab.h"
#include "kelvoran/ui/window/main_window.h"

#include "test_support.h"
#include "ui/budget_table_probe.h"
#include "ui/pdf_page_texts.h"
#include "ui/scaled_page.h"
#include "ui/window_items.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDate>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <csignal>
#include <iostream>
#include <sys/resource.h>
#include <unistd.h>

namespace kelvoran::ui {
namespace {

using kelvoran::testing::pdf_page_texts;
using kelvoran::testing::TempHome;
using namespace kelvoran::quotes;

// SetUp builds a project with one window, saves it, adds measurements and phases to the file as
// JSON, then opens it in a second window and prices it. The tests therefore work on state that
// went through a file. They press the tab's real buttons and answer dialogs through the callbacks
// in win->prompts, then compare the table cells, the quote_state JSON and the written files.
class QuoteTabWindow : public ::testing::Test
{
protected:
    // The order matters: the file must be complete before the second window opens it, and measured
    // values and price rules must be in place before the budget is refreshed, because the quote
    // rows are made from that budget.
    void SetUp() override
    {
        // This first window exists to produce a project file; it is gone before the window under
        // test is made.
        auto writer = kelvoran::testing::quiet_window(boxes);
        const kelvoran::testing::ScaledPage page = kelvoran::testing::add_scaled_page(*writer);
        PdfPageSpec second_page;
        second_page.content = "72 720 m 288 720 l S";
        // The returned key is what ties measurements and phases to this PDF, as page.key does for
        // the first one.
        const QString second =
            add_pdf_bytes(writer->pdf_section()._pdf_state, write_simple_pdf({second_page}), "b.pdf").key;
        // Both PDFs get the same scale, so a length in metres times m is right on either of them.
        writer->pdf_section()._pdf_state.set_scale(second, page.px_per_m);
        const double m = page.px_per_m;
        writer->takeoff_section().items = kelvoran::testing::areas_wall_and_window();
        writer->standard_section().classification = QStringLiteral("EVS");
        // A quantity of 0 with a total of 500 is the imported lump sum; the quote has to turn it
        // into one piece at 500.
        writer->budget_section()._manual_budget_rows = JsonList{Json{{"code", "9"},
                                                                     {"name", "Site costs"},
                                                                     {"unit", "lump"},
                                                                     {"quantity", 0},
                                                                     {"total", 500.0},
                                                                     {"external_budget_import", true}}};
        path = home.home_file(QStringLiteral("Quote.morv"));
        save_project_file(path, collect_project_snapshot(*writer));

        // Measurements and phases go straight into the saved JSON instead of being drawn, so
        // opening the file must load them as it would for a user.
        Json file = read_json_file(path);
        // The points are expected in page units already, so callers multiply metres by m first.
        const auto shape = [](int id, int item, const QString& pdf, const char* typ, PointList points) {
            Measurement made;
            made.id = id;
            made.item_idx = item;
            made.pdf_path = pdf;
            made.typ = QString::fromLatin1(typ);
            made.points = std::move(points);
            return made;
        };
        // Takes metres and gives the four corners in order round the rectangle: rect(1, 1, 4, 5)
        // runs from (1, 1) to (5, 6) and covers 20 m2.
        const auto rect = [m](double x, double y, double w, double h) {
            return PointList{
                {x * m, y * m}, {(x + w) * m, y * m}, {(x + w) * m, (y + h) * m}, {x * m, (y + h) * m}};
        };
        // Item 0 gets 4 x 5 = 20 m2 on the first PDF and 2 x 5 = 10 m2 on b.pdf, 30 m2 together.
        // Item 1 gets 2 x 5 = 10 m2, and the wall is 10 m long, from x = 1 to x = 11. The sums
        // expected in the tests rest on these sizes.
        file["measurements"] = Json::array({
            to_json(shape(1, 0, page.key, "Area", rect(1, 1, 4, 5))),
            to_json(shape(2, 1, page.key, "Area", rect(7, 1, 2, 5))),
            to_json(shape(3, 2, page.key, "Wall", {{1 * m, 12 * m}, {11 * m, 12 * m}})),
            to_json(shape(4, 0, second, "Area", rect(1, 1, 2, 5))),
        });
        // Ids are given by the caller and must differ, since two of the phases share a name.
        const auto phase = [&](int id, const char* name, const QString& pdf, PointList points) {
            Phase p;
            p.id = id;
            p.name = QString::fromLatin1(name);
            p.pdf_path = pdf;
            p.points = std::move(points);
            return to_json(p);
        };
        // On the first PDF, A spans x from 0 to 6 and B from 6 to 12, both down to y = 7. The 20
        // m2 area lies wholly in A and item 1's area, x from 7 to 9, wholly in B. The wall at y =
        // 12 is outside both.
        const Json phases =
            Json::array({phase(1, "A", page.key, rect(0, 0, 6, 7)), phase(2, "A", second, rect(0, 0, 6, 7)),
                         phase(3, "B", page.key, rect(6, 0, 6, 7))});
        file["phases"] = phases;
        // The phases are stored here as well as under "phases", and the next id, 4, is above the
        // ids 1 to 3 in use.
        file["phase_state"] = Json{{"phases", phases}, {"next_phase_id", 4}};
        write_json_file(path, file);
        // The lock is given up before the second window opens the same path.
        release_project_lock(*writer);
        writer.reset();

        win = kelvoran::testing::quiet_window(boxes);
        win->show();
        // Waits for the window to be really on screen, so later clicks and edits meet a shown tab.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(win.get()));
        ASSERT_EQ(project_controller::open_project_file(*win, path).status, OpenStatus::Opened)
            << boxes.join(u'\n').toStdString();
        // Values as the take-off leaves them once measured: a budget build reads them, never sets one.
        quantity_controller::_recompute_measurements_values(*win);
        // Both phases named "A" must still be separate here; merging them is the job of the quote,
        // which one test checks.
        ASSERT_EQ(win->phase_section().phases.size(), 3u);
        // With these prices the budget comes to 30 x 2 = 60 for Alpha, 10 x 7 = 70 for Beta and 25
        // x 3 = 75 for Plaster.
        win->price_section().material_price_rules = normalize_price_rules(
            Json::array({Json{{"match", "Alpha"}, {"price", 2.0}}, Json{{"match", "Beta"}, {"price", 7}},
                         Json{{"match", "Plaster"}, {"price", 3}}}));
        pricebook_controller::write_active_book(*win);
        // The refresh comes after the rules are set and the book is written, so the budget the
        // tests start from carries the prices.
        kelvoran::testing::press_budget_refresh(*win, boxes);
        tab = quote_controller::quote_tab(*win);
        ASSERT_NE(tab, nullptr);
    }

    // GoogleTest runs this even when an ASSERT in SetUp stopped early, so win may still be null.
    // The lock is released while the window it belongs to is alive.
    void TearDown() override
    {
        if (win)
            release_project_lock(*win);
        win.reset();
    }

    // Looks the button up by its exact visible text, so renaming a button on the tab means
    // changing the tests too. A missing one is recorded as a test failure with its text.
    QPushButton* button(const char* text) const
    {
        for (QPushButton* b : tab->findChildren<QPushButton*>()) {
            if (b->text() == QString::fromUtf8(text))
                return b;
        }
        ADD_FAILURE() << "no button " << text;
        return nullptr;
    }

    // Searches column 3, the description, and gives the first match or -1. Tests use the result as
    // an index into rows() too, which holds because the table has one line for each JSON row,
    // headings included.
    int row_named(const QString& description) const
    {
        for (int r = 0; r < tab->quote_table->rowCount(); ++r) {
            if (tab->quote_table->item(r, 3)->text() == description)
                return r;
        }
        return -1;
    }

    // Refers to the live JSON in the window. Tests call it again after each step instead of
    // keeping the reference, since "Create from Budget" makes the rows anew.
    const Json& rows() { return win->lists_section().quote_state["rows"]; }

    TempHome home;
    // Collects message boxes as "title: text", for example "Quote: No quote rows are selected.".
    // It is declared before win and so outlives it, which matters because the window goes on
    // adding to it. Tests clear it before a step whose boxes they count.
    QStringList boxes;
    QString path;
    std::unique_ptr<KelvoranQt> win;
    // Filled in at the end of SetUp and used by the helpers above; the fixture does not delete it.
    QuoteTab* tab = nullptr;
};

// One long session in which each part starts from what the part before left: the rows made first
// carry the markups and the tick through a second creation, and the VAT typed later is what the
// saved template must bring back.
TEST_F(QuoteTabWindow, CreateKeepSaveAndTemplates)
{
    // A fresh tab shows the defaults, and the map stays empty until a field is edited.
    EXPECT_EQ(tab->quote_title->text(), "Price offer");
    EXPECT_EQ(tab->quote_date->text(), QDate::currentDate().toString(Qt::ISODate));
    EXPECT_DOUBLE_EQ(tab->quote_vat_percent->value(), 24.0);
    EXPECT_EQ(tab->quote_logo_label->text(), "Logo: not selected");
    // The defaults are shown in the fields without being written to the settings, so looking at a
    // fresh tab does not change the project.
    EXPECT_TRUE(win->lists_section().quote_state["settings"].empty());
    // The count is exact: a button added to the tab or taken from it has to be counted here.
    EXPECT_EQ(tab->findChildren<QPushButton*>().size(), 17 + 9) << "17 actions and 9 colour buttons";
    EXPECT_TRUE(button("Preview")->isEnabled());

    // Create from Budget: the group rows become headings, the lump sum one piece of 500.
    win->session_section()._has_unsaved_changes = false;
    // The changed flag was put down just before this press, so finding it up afterwards proves
    // that creating the rows raised it.
    button("Create from Budget")->click();
    EXPECT_EQ(win->lbl_status->text(), "Quote rows created from Budget.") << boxes.join(u'\n').toStdString();
    EXPECT_TRUE(win->session_section()._has_unsaved_changes) << "a quote change marks the project changed";
    const int lump = row_named("Site costs");
    ASSERT_GE(lump, 0) << boxes.join(u'\n').toStdString();
    // Columns are addressed by number throughout: 0 the tick, 3 the description, 4 the quantity, 6
    // and 7 the material price and its markup, 8 and 9 the same for labour, 10 the unit price with
    // markup and 11 the row total.
    EXPECT_EQ(tab->quote_table->item(lump, 4)->text(), "1");
    EXPECT_EQ(tab->quote_table->item(lump, 11)->text(), "500,00");
    int headings = 0;
    for (const Json& row : rows())
        headings += is_heading(row) ? 1 : 0;
    EXPECT_GE(headings, 1) << rows().dump();
    ASSERT_TRUE(is_heading(rows()[0])) << "the group row above the items";
    EXPECT_EQ(tab->quote_table->item(0, 4)->text(), "") << "a heading shows no quantity";
    const int alpha = row_named("Alpha");
    const int beta = row_named("Beta");
    const int plaster = row_named("Plaster");
    ASSERT_GE(alpha, 0);
    ASSERT_GE(beta, 0);
    ASSERT_GE(plaster, 0);
    EXPECT_NEAR(_row_total(rows()[static_cast<std::size_t>(alpha)]), 60.0, 1e-6) << "30 m2 at 2";
    EXPECT_EQ(tab->quote_table->item(0, 11)->text(), "205,00") << "the heading's items: 60 + 70 + 75";
    const double total = _quote_total(rows());
    // QString::arg replaces both %1 markers with the same number, because every item is still
    // ticked; headings are taken off since the label counts items and not group rows.
    EXPECT_EQ(tab->quote_summary_label->text(),
              QStringLiteral("Rows: %1/%1   Quote total: %2   Saved quotes: 0")
                  .arg(int(rows().size()) - headings)
                  .arg(shown_decimal_mark(_money(total))));

    // Mat % on one row, Group % on another, one row unticked.
    tab->quote_table->item(alpha, 7)->setText("10");
    // Setting the cell's text acts like typing: the row becomes 30 x 2 x 1.10 = 66, and the unit
    // price cell shows 2,20.
    EXPECT_NEAR(_row_total(rows()[static_cast<std::size_t>(alpha)]), 66.0, 1e-6);
    EXPECT_EQ(tab->quote_table->item(alpha, 10)->text(), "2,20");
    // The selected row tells "Group %" which groups to offer, so the selection must come before
    // the press.
    tab->quote_table->selectRow(plaster);
    // Picks the first entry offered, whatever its text.
    win->prompts.list_entry = [](QWidget*, const QString&, const QString&, const QStringList&, int) {
        return std::optional<int>(0);
    };
    QString asked;
    // Keeps the label for the check below and answers 20 percent.
    win->prompts.number = [&asked](QWidget*, const QString&, const QString& label, double, double, double,
                                   int) {
        asked = label;
        return std::optional<double>(20.0);
    };
    button("Group %")->click();
    EXPECT_TRUE(asked.startsWith("Apply percent to group '")) << asked.toStdString();
    EXPECT_TRUE(win->lbl_status->text().startsWith("Applied 20.00% to "))
        << win->lbl_status->text().toStdString();
    tab->quote_table->item(beta, 0)->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(is_included(rows()[static_cast<std::size_t>(beta)]));
    // Beta is the one row left out, so the count drops by one; headings count as included here,
    // unlike in the summary label.
    EXPECT_EQ(quote_controller::_included_rows(*win).size(), rows().size() - 1) << "headings among them";
    // Creating the rows a second time must keep what the user set on them: Alpha's 10, the group's
    // 20 and Beta's missing tick. Rows are looked up by name again, as their places may differ.
    button("Create from Budget")->click();
    EXPECT_NEAR(_as_float(rows()[static_cast<std::size_t>(row_named("Alpha"))]["material_markup_pct"]), 10.0,
                1e-9);
    // "Group %" writes to markup_pct, which is separate from the material_markup_pct that the "Mat
    // %" cell sets.
    EXPECT_NEAR(_as_float(rows()[static_cast<std::size_t>(row_named("Plaster"))]["markup_pct"]), 20.0, 1e-9);
    EXPECT_FALSE(is_included(rows()[static_cast<std::size_t>(row_named("Beta"))]));

    // VAT 25.5 is typed and kept through other edits.
    tab->quote_vat_percent->setValue(25.5);
    // A second field is edited after the VAT, so a settings write that dropped or rounded the 25.5
    // would show here.
    tab->quote_client->setText("Mari");
    EXPECT_DOUBLE_EQ(_as_float(win->lists_section().quote_state["settings"]["vat_percent"]), 25.5);
    // The refresh fills the fields from the stored settings; had 25.5 not been stored, the field
    // would fall back to 24.
    quote_controller::refresh_quote_ui(*win);
    EXPECT_DOUBLE_EQ(tab->quote_vat_percent->value(), 25.5);

    // Save quote, then load, duplicate and delete in "Saved quotes".
    win->prompts.text = [](QWidget*, const QString&, const QString&, const QString& preset) {
        // Accepts the name the program proposes, which makes the saved quote's name the current
        // title, "Price offer".
        return std::optional<QString>(preset);
    };
    button("Save quote")->click();
    EXPECT_EQ(win->lbl_status->text(), "Quote saved in project: Price offer");
    EXPECT_TRUE(tab->quote_summary_label->text().endsWith("Saved quotes: 1"));
    // Without a different title on screen, the "Load" below could do nothing and still pass.
    tab->quote_title->setText("Changed");
    // Opens "Saved quotes", selects the first entry, presses the named button and hands back
    // whatever result that press left on the dialog. An empty list rejects the dialog, so the
    // checks after the call fail instead of the test crashing.
    const auto run_saved = [&](const char* press) {
        win->prompts.run_dialog = [press](QDialog& dialog) {
            auto* list = dialog.findChild<QListWidget*>("saved_quotes_list");
            EXPECT_NE(list, nullptr);
            if (list == nullptr || list->count() == 0)
                return int(QDialog::Rejected);
            list->setCurrentRow(0);
            for (QPushButton* b : dialog.findChildren<QPushButton*>()) {
                if (b->text() == QString::fromLatin1(press))
                    b->click();
            }
            return dialog.result();
        };
        button("Saved quotes")->click();
    };
    run_saved("Load");
    EXPECT_EQ(tab->quote_title->text(), "Price offer") << "the saved quote shown again";
    // Confirms any yes-or-no question from here on, so a deletion that asks first goes through.
    win->prompts.question = [](QWidget*, const QString&, const QString&, QMessageBox::StandardButtons,
                               QMessageBox::StandardButton) { return QMessageBox::Yes; };
    run_saved("Duplicate");
    EXPECT_EQ(saved_quote_count(win->lists_section().quote_state), 2);
    // The copy stands after its original, at index 1.
    EXPECT_EQ(json_string(win->lists_section().quote_state["saved_quotes"][1], "name"), "Price offer copy");
    run_saved("Delete");
    EXPECT_EQ(saved_quote_count(win->lists_section().quote_state), 1);
    EXPECT_TRUE(tab->quote_summary_label->text().endsWith("Saved quotes: 1"));

    // Save template, then use it after the look changed.
    win->prompts.text = [](QWidget*, const QString&, const QString&, const QString&) {
        return std::optional<QString>("House style");
    };
    button("Save template")->click();
    EXPECT_EQ(win->lbl_status->text(), "Quote template saved: House style");
    // Title and VAT are both moved away from the saved look, so that the template has something
    // visible to restore.
    tab->quote_title->setText("Other look");
    tab->quote_vat_percent->setValue(5.0);
    // Accepts without selecting anything, so the template applied is the one the dialog itself
    // starts on.
    win->prompts.run_dialog = [](QDialog& dialog) {
        auto* list = dialog.findChild<QListWidget*>("quote_template_list");
        EXPECT_TRUE(list != nullptr && list->count() == 1);
        return int(QDialog::Accepted);
    };
    button("Use template")->click();
    EXPECT_EQ(win->lbl_status->text(), "Quote template applied: House style");
    EXPECT_EQ(tab->quote_title->text(), "Price offer");
    EXPECT_DOUBLE_EQ(tab->quote_vat_percent->value(), 25.5);
    // The client was typed before the template was saved and not touched since, so this shows that
    // applying a template leaves it in place.
    EXPECT_EQ(tab->quote_client->text(), "Mari") << "the client is no part of a template";
}

// Every figure typed into a quote row is read as a price list writes it or refused: a text that is no
// number leaves the row, its cell and the quote total as they were and says why; a negative markup
// (a discount) and an emptied cell (0) stand.
TEST_F(QuoteTabWindow, AnUnreadableNumberInAQuoteRowIsRefused)
{
    button("Create from Budget")->click();
    const int alpha = row_named("Alpha");
    ASSERT_GE(alpha, 0);
    const auto at = static_cast<std::size_t>(alpha);
    // The three markups and prices differ from zero, so wrongly changing any one of the columns
    // would move the total: 30 x (2.20 + 1.05) = 97.5.
    tab->quote_table->item(alpha, 7)->setText("10");
    tab->quote_table->item(alpha, 8)->setText("1");
    tab->quote_table->item(alpha, 9)->setText("5");
    // Compared exactly later on, without a tolerance, since a refused text must not change a
    // single figure.
    const double before = _quote_total(rows());
    ASSERT_NEAR(_row_total(rows()[at]), 97.5, 1e-6) << "30 x (2 x 1.10 + 1 x 1.05)";

    // One editable column: its number in the table, the key it writes in the row and the refusal,
    // where %1 stands for the typed text. The two percent columns share the wording of the prices.
    struct Place
    {
        int column;
        const char* key;
        const char* message;
    };
    // A text that must be accepted and the number it must be stored as.
    struct Read
    {
        const char* typed;
        double value;
    };
    for (const Place& place :
         {Place{4, "qty", "Not a quantity: %1"}, Place{6, "material_unit", "Not a price: %1"},
          Place{7, "material_markup_pct", "Not a price: %1"}, Place{8, "labor_unit", "Not a price: %1"},
          Place{9, "labor_markup_pct", "Not a price: %1"}}) {
        // A copy and not a reference, because the row itself is edited in the loops below.
        const Json kept = rows()[at];
        // Kept both to check that a refused cell shows its old text again and to type that text
        // back after each accepted one.
        const QString shown = tab->quote_table->item(alpha, place.column)->text();
        // The last two are the harder cases: 1e400 is beyond what a double can hold, which ends
        // near 1.8e308, and "NaN" is a word that common number parsers accept.
        for (const char* text : {"abc", "1e400", "NaN"}) {
            tab->quote_table->item(alpha, place.column)->setText(QString::fromLatin1(text));
            EXPECT_EQ(win->lbl_status->text(),
                      QString::fromLatin1(place.message).arg(QString::fromLatin1(text)))
                << place.key << " " << text;
            // The whole row is compared, so a refusal that touched some other key is found too.
            EXPECT_EQ(rows()[at], kept) << place.key << " " << text;
            EXPECT_EQ(tab->quote_table->item(alpha, place.column)->text(), shown) << place.key << " " << text;
            EXPECT_EQ(_quote_total(rows()), before) << place.key << " " << text;
        }
        // Both ways of writing thousands give 1234.5: in each text the mark that comes last is the
        // decimal one.
        for (const Read& read :
             {Read{"1.234,5", 1234.5}, Read{"1,234.5", 1234.5}, Read{"-5", -5.0}, Read{"", 0.0}}) {
            tab->quote_table->item(alpha, place.column)->setText(QString::fromLatin1(read.typed));
            // The -1.0 passed along equals none of the expected values, so it cannot pass for a
            // good read, not even for the emptied cell's 0.
            EXPECT_EQ(_as_float(rows()[at][place.key], -1.0), read.value) << place.key << " " << read.typed;
            EXPECT_TRUE(std::isfinite(_quote_total(rows()))) << place.key << " " << read.typed;
            // Typing the shown text back must restore the exact value, otherwise the total after
            // this loop would differ from the one before.
            tab->quote_table->item(alpha, place.column)->setText(shown);
        }
        EXPECT_EQ(_quote_total(rows()), before) << place.key;
    }
}

// The dialog lists phases by name, so the two phases called "A" are one choice, and ticking it
// must bring in the areas of both PDFs.
TEST_F(QuoteTabWindow, CreateFromPhasesMergesEveryPhaseOfAGroup)
{
    const std::optional<int> active_before = win->_phase_budget_active_id;
    QStringList labels;
    QString summary;
    win->prompts.run_dialog = [&](QDialog& dialog) {
        auto* list = dialog.findChild<QListWidget*>("quote_phase_list");
        EXPECT_NE(list, nullptr);
        if (list == nullptr)
            return int(QDialog::Rejected);
        // The labels are taken before any tick is changed.
        for (int i = 0; i < list->count(); ++i)
            labels << list->item(i)->text();
        // Both ticks are set outright, so the test does not depend on which ones the dialog starts
        // with.
        list->item(0)->setCheckState(Qt::Checked);
        list->item(1)->setCheckState(Qt::Unchecked);
        // Read after the ticks, since the summary follows them while the dialog is open.
        summary = dialog.findChild<QLabel*>("quote_phase_summary")->text();
        return int(QDialog::Accepted);
    };
    button("Create from Phases")->click();
    // Three phases make two entries. The PDFs of a group are listed by name, b.pdf first, although
    // the phase on plan.pdf has the lower id.
    EXPECT_EQ(labels, (QStringList{"A (b.pdf, plan.pdf)", "B (plan.pdf)"}));
    EXPECT_EQ(summary, "Selected: 1 - A");
    // The number counts groups and not phases: two phases went into this one budget.
    EXPECT_EQ(win->lbl_status->text(), "Quote rows created from 1 phase budget(s).")
        << boxes.join(u'\n').toStdString();
    // Alpha: 4 x 5 m inside phase A on plan.pdf, and 2 x 5 m on b.pdf: both phases of the group.
    const int alpha = row_named("Alpha");
    ASSERT_GE(alpha, 0);
    EXPECT_NEAR(_as_float(rows()[static_cast<std::size_t>(alpha)]["qty"]), 30.0, 1e-6);
    EXPECT_EQ(row_named("Beta"), -1) << "Beta lies in phase B only";
    EXPECT_EQ(win->_phase_budget_active_id, active_before) << "the Budget tab's phase view is left alone";
}

// Saves once to reach a clean state, then changes one quote field, so the flag and the second
// write can come from nothing but that edit.
TEST_F(QuoteTabWindow, AQuoteEditAloneReachesTheFile)
{
    button("Create from Budget")->click();
    ASSERT_TRUE(project_actions::action_save_project(*win));
    ASSERT_FALSE(win->session_section()._has_unsaved_changes);
    tab->quote_client->setText("Only this");
    EXPECT_TRUE(win->session_section()._has_unsaved_changes) << "so closing saves it";
    ASSERT_TRUE(project_actions::action_save_project(*win));
    // Read from the disk and not from the window, so the value must have reached the file.
    const Json file = read_json_file(path);
    EXPECT_EQ(file["quote_state"]["settings"]["client"], "Only this");
}

// Goes through damaged input in turn: the quote map, the logo files, then the templates file. Each
// must end in defaults or a message, and a later good step must still work.
TEST_F(QuoteTabWindow, DamagedQuotesLogosAndTemplateFiles)
{
    // A quote map of any shape shows defaults and never a "nan" or "inf".
    win->lists_section().quote_state =
        Json::parse(R"({"settings": {"vat_percent": "NaN", "title": 5, "heading_bg_levels": ["x"],
                                                   "table_font_size": "abc", "header_bg": "nonsense"},
                                      "rows": [{"row_type": "item", "qty": "1e309", "material_unit": "abc"}, 7,
                                               {"code": null, "qty": "1 234,5", "material_unit": 2}],
                                      "saved_quotes": [1, {"name": "x", "rows": "bad"}],
                                      "logo": {"name": "a.png"}})");
    quote_controller::refresh_quote_ui(*win);
    EXPECT_DOUBLE_EQ(tab->quote_vat_percent->value(), 24.0);
    // The bare 7 among the rows still takes a line in the table, which keeps table lines and JSON
    // rows in step.
    EXPECT_EQ(tab->quote_table->rowCount(), 3);
    // Every cell is checked, as "1e309" overflows a double and could come out as "inf" in any
    // column computed from it.
    for (int r = 0; r < tab->quote_table->rowCount(); ++r) {
        for (int c = 0; c < tab->quote_table->columnCount(); ++c) {
            const QString text = tab->quote_table->item(r, c)->text().toLower();
            EXPECT_FALSE(text.contains("nan") || text.contains("inf"))
                << r << "," << c << " " << text.toStdString();
        }
    }
    // 1234.5 x 2 = 2469. The space is taken as a thousands mark and the comma as the decimal one.
    EXPECT_EQ(tab->quote_table->item(2, 11)->text(), "2469,00") << "1 234,5 read as 1234.5";
    EXPECT_EQ(tab->quote_logo_label->text(), "Logo: not selected") << "a logo without data is none";
    // Of the two entries, the plain 1 is not counted; the map is, even though its rows are
    // unusable.
    EXPECT_TRUE(tab->quote_summary_label->text().endsWith("Saved quotes: 1"));
    // Row 1 is the bare 7, which has no keys to hold a quantity.
    tab->quote_table->item(1, 4)->setText("3");
    EXPECT_TRUE(win->lists_section().quote_state["rows"][1].is_object())
        << "an edited row that was no map becomes one";

    // Logos: not an image, empty, and a real one.
    const QString not_image = TempHome::write_text(home.home_file("logo.png"), "plain text");
    const QString empty = TempHome::write_text(home.home_file("empty.png"), "");
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    const QString real = home.home_file("real.png");
    ASSERT_TRUE(image.save(real));
    // The good file comes last, so it also shows that two refusals before it leave the button
    // working.
    for (const QString& file : {not_image, empty, real}) {
        win->prompts.open_file_name = [file](QWidget*, const QString&, const QString&, const QString&) {
            return file;
        };
        boxes.clear();
        button("Logo...")->click();
        if (file == real) {
            EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'\n').toStdString();
            EXPECT_EQ(tab->quote_logo_label->text(), "Logo: real.png");
        } else {
            ASSERT_EQ(boxes.size(), 1);
            // Just the start is compared, as the reason after it depends on the file.
            EXPECT_TRUE(boxes.front().startsWith("Quote: Could not read logo:\n"))
                << boxes.front().toStdString();
        }
    }

    // A folder where the templates file should be: the save is refused and nothing is lost.
    const QString templates = quote_templates_file();
    // A directory at this path makes writing the file there impossible, whatever the user's
    // rights.
    ASSERT_TRUE(QDir().mkpath(templates));
    win->prompts.text = [](QWidget*, const QString&, const QString&, const QString&) {
        return std::optional<QString>("Look");
    };
    boxes.clear();
    button("Save template")->click();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes.front().startsWith("Quote template: Could not save template:\n"))
        << boxes.front().toStdString();
    EXPECT_TRUE(QFileInfo(templates).isDir());
    // Clears the path so that the next part can put a damaged file there.
    ASSERT_TRUE(QDir(templates).removeRecursively());

    // A templates file this program cannot read is kept aside before the new one is written.
    TempHome::write_text(templates, "{ not json");
    // The prompt still answers "Look" from the part before.
    button("Save template")->click();
    EXPECT_TRUE(win->lbl_status->text().startsWith(
        "Quote template saved: Look (the unreadable templates file was kept as "))
        << win->lbl_status->text().toStdString();
    // The kept copy has to be byte for byte what stood there.
    EXPECT_EQ(TempHome::read_all(templates + ".unreadable.bak"), QByteArray("{ not json"));
    // One template: the new one, with nothing taken from the unreadable text.
    EXPECT_EQ(_load_quote_templates(templates).size(), 1u);
}

// Every page holds the quote's texts; page numbers from page 2 only, out of the page count.
void expect_printed_quote(const QStringList& pages, const QString& total_line)
{
    // Page numbers begin on page 2, so a single page would leave the loop below with nothing to
    // check. A failure here leaves this helper, and the calling test goes on.
    ASSERT_GE(pages.size(), 2);
    // The pages are joined because the totals may land on any of them, depending on the layout.
    // The client must appear with its tags as typed, which shows that it is printed as text and
    // not read as HTML.
    const QString all = pages.join(u'\n');
    for (const QString& text :
         {QStringLiteral("Price offer"), QStringLiteral("<b>Acme</b>"), QStringLiteral("Site costs"),
          QStringLiteral("Total excl. VAT"), QStringLiteral("VAT 24%"), total_line}) {
        EXPECT_TRUE(all.contains(text)) << text.toStdString() << "\n" << all.toStdString();
    }
    EXPECT_FALSE(pages[0].contains(QStringLiteral("Page 1"))) << pages[0].toStdString();
    for (int i = 1; i < pages.size(); ++i) {
        // The second page, i = 1, reads "Page 2 of N", where N counts the unnumbered first page as
        // well.
        const QString number = QStringLiteral("Page %1 of %2").arg(i + 1).arg(pages.size());
        EXPECT_TRUE(pages[i].contains(number)) << number.toStdString() << "\n" << pages[i].toStdString();
    }
}

// Runs the same quote through preview and save twice, first in the flowing layout and then with
// placed blocks, and compares the pages previewed with the pages in the file each time. A save
// onto a folder comes last.
TEST_F(QuoteTabWindow, PreviewPrintsAndSavesPdfInBothLayouts)
{
    button("Preview")->click();
    EXPECT_TRUE(boxes.join(u'\n').contains("No quote rows are selected.")) << boxes.join(u'\n').toStdString();

    button("Create from Budget")->click();
    tab->quote_client->setText(QStringLiteral("<b>Acme</b>"));
    tab->quote_show_page_numbers->setChecked(true);
    tab->quote_page_numbers_from->setValue(2);
    tab->quote_page_number_label->setText(QStringLiteral("Page {page} of {total}"));
    // Enough rows for more than one page in either layout.
    {
        Json& quote_rows = win->lists_section().quote_state["rows"];
        // Takes a copy of the last item. The rows are appended after the loop has ended, because
        // growing the array while walking it would invalidate the walk.
        Json item;
        for (const Json& row : quote_rows) {
            if (!is_heading(row))
                item = row;
        }
        ASSERT_TRUE(item.is_object());
        item["code"] = "99.1";
        item["description"] = "Extra row";
        for (int i = 0; i < 60; ++i)
            quote_rows.push_back(item);
    }
    // Taken after the 60 extra rows were added, so the sum looked for in the PDF includes them.
    const double subtotal = _quote_total(win->lists_section().quote_state["rows"]);
    const QString total_line = QStringLiteral("Total incl. VAT");
    // The default VAT of 24 % is in force here, hence 1.24.
    const QString grand = _money(subtotal * 1.24);
    // Has no ending on purpose; the save must add ".pdf" to it. The letters beyond ASCII test the
    // path as well.
    const QString target = home.home_file(QStringLiteral("Pakkumine Õismäe"));
    QString asked;
    win->prompts.save_file_name = [&](QWidget*, const QString& title, const QString& start,
                                      const QString& filter) {
        asked = title + u'|' + start + u'|' + filter;
        return target;
    };
    int preview_pages = 0;
    // Starts at -1 so that a box that never appeared cannot be taken for one with a maximum of 0.
    int progress_seen = -1;
    // Stands in for the modal preview: notes the page count, presses "Save PDF..." inside the
    // dialog and closes it. Both later previews in this test use it again.
    win->prompts.run_dialog = [&](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Quote preview");
        EXPECT_EQ(dialog.size(), QSize(980, 760));
        auto* preview = dialog.findChild<QWidget*>(QStringLiteral("quote_preview"));
        EXPECT_NE(preview, nullptr);
        if (preview)
            preview_pages = preview->property("page_count").toInt();
        // While the pages are painted, a progress box counts them.
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, &dialog, [&dialog, &progress_seen] {
            // The largest maximum is kept, since the box may be seen before the number of pages is
            // known.
            if (auto* box = dialog.findChild<QProgressDialog*>("quote_pdf_progress"); box)
                progress_seen = std::max(progress_seen, box->maximum());
        });
        // An interval of 0 fires on each pass of the event loop, so even a short-lived box is
        // likely to be caught while the save lets events through.
        watch.start(0);
        for (QPushButton* b : dialog.findChildren<QPushButton*>()) {
            if (b->text() == "Save PDF...")
                b->click();
        }
        watch.stop();
        return int(QDialog::Rejected);
    };
    button("Preview")->click();
    EXPECT_EQ(asked, "Save quote as PDF|quote.pdf|PDF files (*.pdf)");
    EXPECT_EQ(progress_seen, preview_pages) << "the box showed the pages to paint";
    EXPECT_GE(preview_pages, 1);
    const QString written = target + QStringLiteral(".pdf");
    QStringList pages = pdf_page_texts(written);
    EXPECT_EQ(pages.size(), preview_pages) << "the file holds the pages the preview shows";
    expect_printed_quote(pages, total_line);
    EXPECT_TRUE(pages.join(u'\n').contains(grand)) << grand.toStdString();
    // The temporary file beside the target must be gone once the save has succeeded.
    EXPECT_FALSE(QFileInfo::exists(written + QStringLiteral(".tmp")));

    // Placed blocks print in the canvas layout; a long quote runs over more pages.
    Json& settings = win->lists_section().quote_state["settings"];
    // The table starts at y = 900, low on the first page, which pushes most rows onto later ones.
    settings["quote_blocks"] = Json::parse(
        R"([{"type": "title", "x": 48, "y": 40}, {"type": "meta", "x": 48, "y": 100}, {"type": "table", "x": 48, "y": 900}])");
    const QDateTime before = QFileInfo(written).lastModified();
    // Reset so that the count from the first preview cannot satisfy the checks below.
    preview_pages = 0;
    button("Preview")->click();
    EXPECT_GE(preview_pages, 3) << "a low table block continues on later pages";
    pages = pdf_page_texts(written);
    EXPECT_EQ(pages.size(), preview_pages);
    expect_printed_quote(pages, total_line);
    EXPECT_TRUE(pages.join(u'\n').contains(grand)) << grand.toStdString();
    EXPECT_GE(QFileInfo(written).lastModified(), before);

    // A folder in the file's place: a warning, and the folder stays.
    const QString folder = home.home_file(QStringLiteral("taken.pdf"));
    ASSERT_TRUE(QDir().mkpath(folder));
    win->prompts.save_file_name = [&](QWidget*, const QString&, const QString&, const QString&) {
        return folder;
    };
    boxes.clear();
    // The dialog callback is the same, so this preview also presses "Save PDF...", now with the
    // folder as its target.
    button("Preview")->click();
    EXPECT_TRUE(boxes.join(u'\n').contains("Could not save the PDF:")) << boxes.join(u'\n').toStdString();
    EXPECT_TRUE(QFileInfo(folder).isDir());
}

TEST_F(QuoteTabWindow, ColumnsDialogPicksTitlesAndWidths)
{
    Json& settings = win->lists_section().quote_state["settings"];
    // Stored in an order other than the columns' own, which the last part needs to show the order
    // being put right.
    settings["offer_columns"] = Json::parse(R"(["total", "code", "description"])");
    // One width above and one below the range the dialog allows, 20 to 600.
    settings["column_widths"] = Json::parse(R"({"description": 800, "qty": 5})");
    // Control states by object name, written again on each run: widths as numbers, ticks as "on"
    // or "off".
    std::map<QString, QString> seen;
    // Opens the dialog once, records its state before the given step touches it, then returns the
    // result that step left.
    const auto run = [&](const std::function<void(QDialog&)>& fill) {
        win->prompts.run_dialog = [&, fill](QDialog& dialog) {
            EXPECT_EQ(dialog.windowTitle(), "Quote columns");
            for (QSpinBox* width : dialog.findChildren<QSpinBox*>())
                seen[width->objectName()] = QString::number(width->value());
            for (QCheckBox* use : dialog.findChildren<QCheckBox*>())
                seen[use->objectName()] = use->isChecked() ? "on" : "off";
            fill(dialog);
            return int(dialog.result());
        };
        button("Columns...")->click();
    };
    const auto ok = [](QDialog& dialog) {
        dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    };

    // Cancel changes nothing; the stored 800 shows as 600, 5 as 20.
    run([](QDialog& dialog) { dialog.reject(); });
    EXPECT_EQ(seen["quote_column_width_description"], "600");
    EXPECT_EQ(seen["quote_column_width_qty"], "20");
    EXPECT_EQ(seen["quote_column_use_code"], "on");
    EXPECT_EQ(seen["quote_column_use_unit"], "off");
    // Showing narrowed widths in the dialog must not write anything back when it is cancelled.
    EXPECT_EQ(settings["offer_columns"], Json::parse(R"(["total", "code", "description"])"));

    // Nothing ticked: refused with a box, nothing stored.
    boxes.clear();
    // The refused OK leaves the dialog open, so the step has to reject it itself.
    run([&](QDialog& dialog) {
        for (QCheckBox* use : dialog.findChildren<QCheckBox*>())
            use->setChecked(false);
        ok(dialog);
        dialog.reject();
    });
    EXPECT_TRUE(boxes.join(u'\n').contains("Select at least one column.")) << boxes.join(u'\n').toStdString();
    EXPECT_EQ(settings["offer_columns"], Json::parse(R"(["total", "code", "description"])"));

    // Code unticked, a title cleared and one renamed: the columns go back to their own order.
    run([&](QDialog& dialog) {
        dialog.findChild<QCheckBox*>("quote_column_use_code")->setChecked(false);
        dialog.findChild<QLineEdit*>("quote_column_title_total")->setText("  ");
        dialog.findChild<QLineEdit*>("quote_column_title_description")->setText(" Work ");
        ok(dialog);
    });
    // The stored order was total, code, description; with code gone, the rest comes out as
    // description before total.
    EXPECT_EQ(win->lists_section().quote_state["settings"]["offer_columns"],
              Json::parse(R"(["description", "total"])"));
    // A title of nothing but spaces falls back to the column's own name, and spaces round a title
    // are cut off.
    EXPECT_EQ(win->lists_section().quote_state["settings"]["column_labels"]["total"], "Total");
    EXPECT_EQ(win->lists_section().quote_state["settings"]["column_labels"]["description"], "Work");
    // OK stores the widths as the dialog showed them, so 800 is now 600 and 5 is 20. Columns left
    // unticked, such as qty and code, get their widths stored too.
    EXPECT_EQ(win->lists_section().quote_state["settings"]["column_widths"]["description"], 600);
    EXPECT_EQ(win->lists_section().quote_state["settings"]["column_widths"]["qty"], 20);
    EXPECT_EQ(win->lists_section().quote_state["settings"]["column_widths"]["code"], 72);
}

TEST_F(QuoteTabWindow, ExportExcelWritesTheQuoteAndKeepsAnEarlierFileWhenWritingFails)
{
    // Counts the file prompts, so the first part can show that an empty quote is refused before
    // any file is asked for.
    int asked_count = 0;
    QString asked;
    // What the file prompt returns; an empty string means the user cancelled.
    QString answer;
    win->prompts.save_file_name = [&](QWidget*, const QString& title, const QString& start,
                                      const QString& filter) {
        ++asked_count;
        asked = title + u'|' + start + u'|' + filter;
        return answer;
    };
    button("Export Excel")->click();
    EXPECT_EQ(boxes.join(u'\n'), "Quote: No quote rows are selected.");
    EXPECT_EQ(asked_count, 0);

    button("Create from Budget")->click();
    ASSERT_FALSE(rows().empty());
    tab->quote_client->setText(QStringLiteral("<b>Acme</b>"));
    tab->quote_vat_percent->setValue(20);
    // The first item left out: not in the workbook, not in any sum.
    int left_out = -1;
    // Skips headings, as the group row stands first and has no price of its own.
    for (std::size_t i = 0; i < rows().size(); ++i) {
        if (!is_heading(rows()[i])) {
            left_out = static_cast<int>(i);
            break;
        }
    }
    ASSERT_GE(left_out, 0);
    win->lists_section().quote_state["rows"][static_cast<std::size_t>(left_out)]["include"] = false;
    const QString left_out_text = json_string(rows()[static_cast<std::size_t>(left_out)], "description");
    // Computed after the row was left out, so it is the sum the workbook must show.
    const double subtotal = _quote_total(rows());
    // With a sum of zero, the comparisons below would pass without proving anything.
    ASSERT_GT(subtotal, 0.0);

    // Cancelled: nothing written, no box.
    boxes.clear();
    answer.clear();
    button("Export Excel")->click();
    EXPECT_EQ(asked, "Export quote to Excel|quote.xlsx|Excel files (*.xlsx)");
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'\n').toStdString();

    struct Case
    {
        QString chosen;
        QString written;
    };
    // A name without an ending gets ".xlsx", while ".XLSX" is accepted as it stands.
    const Case cases[] = {{home.home_file("Pakkumine Õismäe"), home.home_file("Pakkumine Õismäe.xlsx")},
                          {home.home_file("Upper.XLSX"), home.home_file("Upper.XLSX")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen.toStdString());
        boxes.clear();
        answer = c.chosen;
        button("Export Excel")->click();
        EXPECT_EQ(boxes.join(u'\n'), "Quote: Excel exported:\n" + c.written);
        const Workbook book = read_workbook(c.written);
        const Sheet* sheet = book.sheet("Quote");
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->value(2, 1).text, "<b>Acme</b>");
        // Rows and columns count from 0 here: the header is row 6, so the quote's rows start at
        // row 7, and column 5 is F.
        EXPECT_EQ(sheet->value(6, 5).text, "Total");
        int summary = -1;
        bool left_out_seen = false;
        for (int r = 7; r < sheet->row_count(); ++r) {
            left_out_seen = left_out_seen || sheet->value(r, 1).text == left_out_text;
            if (sheet->value(r, 4).text == "Total excl. VAT")
                summary = r;
        }
        // More than 7 means that at least one row stands between the header and the totals.
        ASSERT_GT(summary, 7);
        EXPECT_FALSE(left_out_seen);
        // Both sides are formatted as money first, so differences far below a cent do not matter.
        EXPECT_EQ(_money(sheet->value(summary, 5).number), _money(subtotal));
        EXPECT_EQ(sheet->value(summary + 1, 4).text, "VAT 20%");
        // The formula counts rows from 1: a subtotal in row 12 here is cell F13, and the VAT cell
        // below it holds F13*0.2.
        EXPECT_EQ(sheet->value(summary + 1, 5).formula, QStringLiteral("F%1*0.2").arg(summary + 1));
        EXPECT_EQ(_money(sheet->value(summary + 2, 5).number), _money(subtotal * 1.2));
    }
    EXPECT_FALSE(QFileInfo::exists(home.home_file("Upper.XLSX.xlsx")));

    // A write that fails part way (the file size limit of the process): the earlier file stays whole.
    const QString earlier = home.home_file("Pakkumine Õismäe.xlsx");
    const QByteArray before = TempHome::read_all(earlier);
    ASSERT_FALSE(before.isEmpty());
    // The new client makes the content differ, so a replaced file could not equal the earlier
    // bytes.
    tab->quote_client->setText(QStringLiteral("Another client"));
    answer = earlier;
    boxes.clear();
    {
        struct rlimit old_limit;
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
        // Going over the limit raises SIGXFSZ, which ends the process by default. Ignoring it
        // makes the write return an error instead, so it must be ignored before the limit is
        // lowered.
        const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = old_limit;
        // Only the soft limit goes down, so the process may raise it again afterwards. 2048 bytes
        // are too few for the workbook, and the write breaks off part way.
        small.rlim_cur = 2048;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        button("Export Excel")->click();
        ::setrlimit(RLIMIT_FSIZE, &old_limit);
        // Put back after the limit, so at no moment is the low limit in force with the deadly
        // default signal.
        std::signal(SIGXFSZ, old_handler);
    }
    ASSERT_EQ(boxes.size(), 1) << boxes.join(u'\n').toStdString();
    EXPECT_TRUE(boxes[0].startsWith("Quote: Could not export the quote:\n")) << boxes[0].toStdString();
    EXPECT_EQ(TempHome::read_all(earlier), before);
    // No half-written temporary file may stay beside the target.
    EXPECT_EQ(QDir(home.home()).entryList({"*.tmp"}, QDir::Files), QStringList());

    // A folder in the file's place: the same warning, the folder kept.
    const QString folder = home.home_file("taken.xlsx");
    ASSERT_TRUE(QDir().mkpath(folder));
    answer = folder;
    boxes.clear();
    button("Export Excel")->click();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith("Quote: Could not export the quote:\n")) << boxes[0].toStdString();
    EXPECT_TRUE(QFileInfo(folder).isDir());

    // A folder that refuses the write, as a file held open does.
    if (::geteuid() == 0) {
        // Permission bits do not hold root back, so the write would succeed. This part stands last
        // because the return ends the whole test.
        std::cout << "Running as root: the refused-write message is not checked here\n";
        return;
    }
    const QString locked = home.home_file("locked");
    ASSERT_TRUE(QDir().mkpath(locked));
    // Without the write right no file can be created in the folder, though it can still be entered
    // and listed.
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    answer = locked + "/quote.xlsx";
    boxes.clear();
    button("Export Excel")->click();
    // The right is given back at once, so that the temporary home can be removed afterwards.
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(boxes.join(u'\n'),
              "Quote: Cannot overwrite " + answer + ".\nPlease close the file if it is open and try again.");
}

} // namespace
} // namespace kelvoran::ui
