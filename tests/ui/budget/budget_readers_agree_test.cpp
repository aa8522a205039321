// Every reader of the budget gives the same figures: for a priced project in either unit system,
// the Budget tab's table, the budget workbook read back, the quote made from the budget and the
// viewer file's budget agree on every row's quantity, unit and total and on the grand total, to the
// cent; and so they do after a switch to the other system and back.

#include "kelvoran/base/rounding.h"
#include "kelvoran/base/workbook.h"
#include "kelvoran/exports/bid_attachments.h"
#include "kelvoran/exports/budget_workbook.h"
#include "kelvoran/project/budget_section.h"
#include "kelvoran/project/project_lists_section.h"
#include "kelvoran/project/session_section.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/quotes/quote_state.h"
#include "kelvoran/ui/budget/email_code_tree_view.h"
#include "kelvoran/ui/budget/phase_budget_view.h"
#include "kelvoran/ui/email/budget_picker_dialog.h"
#include "kelvoran/ui/email/email_composer.h"
#include "kelvoran/ui/exports/budget_workbook_controller.h"
#include "kelvoran/ui/procurement/procurement_tab.h"
#include "kelvoran/ui/quotes/quote_tab.h"

#include "core/procurement/offer_fixtures.h"
#include "ui/budget/priced_project.h"
#include "ui/event_wait.h"
#include "ui/pdf_page_texts.h"

#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <map>

namespace kelvoran::ui {
namespace {

using kelvoran::testing::cents;
using kelvoran::testing::PricedProject;

// A priced row as a reader gives it.
struct Figures
{
    double quantity = 0.0;
    QString unit;
    double total = 0.0;
};

// The budget's leaf rows by description, as the budget built them.
std::map<QString, Figures> budget_leaves(KelvoranQt& win)
{
    budget_controller::current_budget(win);
    std::map<QString, Figures> out;
    for (const BudgetRow& row : win.budget_section()._last_budget_evs_rows) {
        const double quantity = _num(budget_cell(row, BUDGET_QUANTITY_COL));
        const QString unit = budget_cell_text(row, BUDGET_UNIT_COL).trimmed();
        if (quantity == 0.0 || unit.isEmpty())
            continue;
        out[budget_cell_text(row, BUDGET_DESCRIPTION_COL).trimmed()] = {
            quantity, unit, _num(budget_cell(row, BUDGET_TOTAL_COL))};
    }
    return out;
}

void expect_same(const std::map<QString, Figures>& budget, const std::map<QString, Figures>& reader,
                 const char* which, double quantity_tolerance)
{
    EXPECT_EQ(reader.size(), budget.size()) << which;
    for (const auto& [name, want] : budget) {
        const auto it = reader.find(name);
        if (it == reader.end()) {
            ADD_FAILURE() << which << " has no row " << name.toStdString();
            continue;
        }
        EXPECT_EQ(it->second.unit, want.unit) << which << ": " << name.toStdString();
        EXPECT_NEAR(it->second.quantity, want.quantity, quantity_tolerance)
            << which << ": " << name.toStdString();
        EXPECT_EQ(cents(it->second.total), cents(want.total)) << which << ": " << name.toStdString();
    }
}

double number_of_text(QString text)
{
    return text.replace(u',', u'.').toDouble();
}

// The Budget tab's table: what the user reads.
void expect_table_agrees(const KelvoranQt& win, const std::map<QString, Figures>& budget, double total)
{
    std::map<QString, Figures> shown;
    const QTableWidget& table = *win.table_budget;
    for (int r = 0; r < table.rowCount(); ++r) {
        const auto text = [&](int c) {
            return table.item(r, c) ? table.item(r, c)->text().trimmed() : QString();
        };
        if (budget.contains(text(BUDGET_DESCRIPTION_COL)))
            shown[text(BUDGET_DESCRIPTION_COL)] = {number_of_text(text(BUDGET_QUANTITY_COL)),
                                                   text(BUDGET_UNIT_COL),
                                                   number_of_text(text(BUDGET_TOTAL_COL))};
    }
    // The table shows its quantities rounded: to half of their last shown decimal.
    expect_same(budget, shown, "table", 0.05);
    ASSERT_GT(table.rowCount(), 0);
    EXPECT_EQ(cents(number_of_text(table.item(table.rowCount() - 1, BUDGET_TOTAL_COL)->text())),
              cents(total));
}

// The "Budget" sheet of the full workbook, read back from the written file.
void expect_workbook_agrees(KelvoranQt& win, const QString& file, const std::map<QString, Figures>& budget,
                            double total)
{
    write_planned_workbook(file, budget_workbook_controller::plan_full_workbook_sheets(win),
                           {QStringLiteral("Budget")});
    const Workbook book = read_workbook(file);
    const Sheet* sheet = book.sheet(QStringLiteral("Budget"));
    ASSERT_NE(sheet, nullptr);
    std::map<QString, Figures> read;
    for (int r = 1; r < sheet->row_count(); ++r) {
        const QString name = sheet->value(r, BUDGET_DESCRIPTION_COL).text.trimmed();
        if (budget.contains(name))
            read[name] = {sheet->value(r, BUDGET_QUANTITY_COL).number,
                          sheet->value(r, BUDGET_UNIT_COL).text.trimmed(),
                          sheet->value(r, BUDGET_TOTAL_COL).number};
    }
    expect_same(budget, read, "workbook", 1e-6);
    EXPECT_EQ(cents(sheet->value(sheet->row_count() - 1, BUDGET_TOTAL_COL).number), cents(total));
}

QPushButton* button_named(QWidget& parent, const QString& text)
{
    for (QPushButton* b : parent.findChildren<QPushButton*>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

QString project_pdf_path(KelvoranQt& win)
{
    return QFileInfo(win.session_section().project_save_path.value_or(QStringLiteral("quote")))
               .absolutePath() +
           QStringLiteral("/quote-") + win.standard_section().unit_system + QStringLiteral(".pdf");
}

// The quote made from the budget, before any markup, and its PDF.
void expect_quote_agrees(KelvoranQt& win, const std::map<QString, Figures>& budget, double total)
{
    QuoteTab* tab = quote_controller::quote_tab(win);
    ASSERT_NE(tab, nullptr);
    QPushButton* create = button_named(*tab, QStringLiteral("Create from Budget"));
    ASSERT_NE(create, nullptr);
    create->click();
    const Json& rows = win.lists_section().quote_state["rows"];
    std::map<QString, Figures> quoted;
    for (const Json& row : rows) {
        const QString name = json_string(row, "description").trimmed();
        if (budget.contains(name))
            quoted[name] = {row.value("qty", 0.0), json_string(row, "unit"), quotes::_row_total(row)};
    }
    expect_same(budget, quoted, "quote", 1e-6);
    EXPECT_EQ(quotes::_money(quotes::_quote_total(rows)), format_money(total));

    // Its PDF, saved from the preview, prints that subtotal and no unit of the other system.
    const QString pdf = project_pdf_path(win);
    QFile::remove(pdf);
    win.prompts.save_file_name = [pdf](QWidget*, const QString&, const QString&, const QString&) {
        return pdf;
    };
    win.prompts.run_dialog = [](QDialog& dialog) {
        if (QPushButton* save = button_named(dialog, QStringLiteral("Save PDF...")))
            save->click();
        return int(QDialog::Rejected);
    };
    QPushButton* preview = button_named(*tab, QStringLiteral("Preview"));
    ASSERT_NE(preview, nullptr);
    preview->click();
    const QString text = kelvoran::testing::pdf_page_texts(pdf).join(u'\n');
    ASSERT_FALSE(text.isEmpty());
    EXPECT_TRUE(text.contains(format_money(total))) << text.toStdString();
    const bool imperial = win.standard_section().unit_system == QLatin1String("imperial");
    const QRegularExpression other(imperial ? QStringLiteral("\\d m\\b|m²|m2\\b")
                                            : QStringLiteral("\\bft\\b|ft²"));
    EXPECT_FALSE(text.contains(other)) << text.toStdString();
    EXPECT_TRUE(text.contains(imperial ? QStringLiteral("ft²") : QStringLiteral("m²"))) << text.toStdString();
}

// The budget of a viewer file exported with prices, read back from the written file.
void expect_viewer_agrees(KelvoranQt& win, const QString& file, const std::map<QString, Figures>& budget,
                          double total)
{
    win.prompts.run_dialog = [](QDialog& dialog) {
        auto* prices = dialog.findChild<QCheckBox*>(QStringLiteral("chk_viewer_prices"));
        if (prices == nullptr)
            return int(QDialog::Rejected);
        prices->setChecked(true);
        return int(QDialog::Accepted);
    };
    win.prompts.save_file_name = [file](QWidget*, const QString&, const QString&, const QString&) {
        return file;
    };
    QFile::remove(file);
    win.act_export_viewer_project->trigger();
    ASSERT_TRUE(QFile::exists(file));
    const Json written = read_json_file(file);
    std::map<QString, Figures> read;
    double leaves_total = 0.0;
    for (const Json& row : written["budget_rows"]) {
        if (row.value("is_group", false) || row.value("is_total", false))
            continue;
        leaves_total += row.value("total", 0.0);
        const QString name = json_string(row, "name").trimmed();
        if (budget.contains(name))
            read[name] = {row.value("qty", 0.0), json_string(row, "unit"), row.value("total", 0.0)};
    }
    expect_same(budget, read, "viewer file", 1e-6);
    EXPECT_EQ(cents(leaves_total), cents(total));
}

void collect_entries(const EmailTreeNode& node, std::vector<Json>& out)
{
    for (const EmailSummaryEntry& entry : node.items)
        out.push_back(email_summary_entry_json(entry));
    for (const auto& [code, child] : node.children)
        collect_entries(child, out);
}

// The supplier's workbook of every line of the Email tab's tree, read back: the quantities and units
// a supplier prices, to the three decimals it carries. The tree lists the take-off, not the manual
// rows.
void expect_supplier_workbook_agrees(KelvoranQt& win, const QString& file, std::map<QString, Figures> budget)
{
    for (const Json& row : win.budget_section()._manual_budget_rows)
        budget.erase(json_string(row, "name").trimmed());
    const EmailTreeNode tree = budget_controller::_email_evs_tree(win);
    std::vector<Json> entries;
    collect_entries(tree, entries);
    write_supplier_budget_workbook(file, entries, email_tree_code_names(tree),
                                   win.standard_section().currency);
    const Workbook book = read_workbook(file);
    ASSERT_EQ(book.sheets.size(), 1u);
    const Sheet& sheet = book.sheets[0];
    std::map<QString, Figures> read;
    for (int r = 1; r < sheet.row_count(); ++r) {
        const QString name = sheet.value(r, 1).text.trimmed();
        if (!budget.contains(name))
            continue;
        const double quantity = sheet.value(r, 2).number;
        EXPECT_EQ(quantity, round_quantity(quantity)) << name.toStdString();
        // No prices: its total is the budget's, for the comparison of quantities and units only.
        read[name] = {quantity, sheet.value(r, 3).text.trimmed(), budget.at(name).total};
    }
    expect_same(budget, read, "supplier workbook", 0.0005);
}

// The phase budgets, one after the other as the Phase budget tab shows them: their totals add up to
// the project's measured rows (a manual row belongs to no phase).
void expect_phase_budgets_agree(KelvoranQt& win, const std::map<QString, Figures>& budget)
{
    double measured = 0.0;
    for (const auto& [name, row] : budget) {
        bool manual = false;
        for (const Json& stored : win.budget_section()._manual_budget_rows)
            manual = manual || json_string(stored, "name").trimmed() == name;
        if (!manual)
            measured += row.total;
    }
    budget_controller::refresh_phase_budget_view(win, true);
    ASSERT_EQ(win.phase_budget_list->count(), 2);
    double phases = 0.0;
    std::map<QString, int> phases_of_row;
    for (int i = 0; i < win.phase_budget_list->count(); ++i) {
        win.phase_budget_list->setCurrentRow(i);
        budget_controller::refresh_phase_budget_view(win, true);
        const QTableWidget& table = *win.table_phase_budget;
        ASSERT_GT(table.rowCount(), 0);
        // The phase budget has no total row: its priced rows are those with a unit.
        for (int r = 0; r < table.rowCount(); ++r) {
            const QTableWidgetItem* unit = table.item(r, BUDGET_UNIT_COL);
            if (unit != nullptr && !unit->text().trimmed().isEmpty()) {
                phases += number_of_text(table.item(r, BUDGET_TOTAL_COL)->text());
                ++phases_of_row[table.item(r, BUDGET_DESCRIPTION_COL)->text().trimmed()];
            }
        }
    }
    // A row split between the two phases (the wall's rows here) is charged the cent its running
    // sum gives, so the phases add up to the budget exactly.
    EXPECT_GE(
        std::count_if(phases_of_row.begin(), phases_of_row.end(), [](const auto& e) { return e.second > 1; }),
        1)
        << "no row is shared by the phases";
    EXPECT_EQ(cents(phases), cents(measured));
}

// The "Planyard export" sub-tab at its default percentages: the budgeted cost block of every row
// is the budget's row, the client and target blocks stay empty.
void expect_planyard_agrees(KelvoranQt& win, const std::map<QString, Figures>& budget, double total)
{
    QTableWidget& table = *win.table_planyard_budget;
    const int shown = win.budget_tabs->currentIndex();
    for (int i = 0; i < win.budget_tabs->count(); ++i) {
        if (win.budget_tabs->tabText(i) == QLatin1String("Planyard export"))
            win.budget_tabs->setCurrentIndex(i);
    }
    // The redraw runs on a zero-delay timer after the switch; the table is emptied first.
    table.setRowCount(0);
    kelvoran::testing::wait_until([&table] { return table.rowCount() > 0; });
    ASSERT_GT(table.rowCount(), 0) << "the sub-tab switch drew nothing";
    std::map<QString, Figures> read;
    double blocks = 0.0;
    for (int r = 0; r < table.rowCount(); ++r) {
        const auto text = [&](int c) {
            return table.item(r, c) ? table.item(r, c)->text().trimmed() : QString();
        };
        if (text(3).isEmpty())
            continue;
        blocks += text(6).toDouble();
        if (budget.contains(text(2)))
            read[text(2)] = {text(4).toDouble(), text(3), text(6).toDouble()};
    }
    win.budget_tabs->setCurrentIndex(shown);
    expect_same(budget, read, "Planyard view", 1e-4);
    EXPECT_EQ(cents(blocks), cents(total));
}

// Every reader against the budget in the window's current system; the grand total.
double expect_every_reader_agrees(PricedProject& project, const QString& tag)
{
    KelvoranQt& win = *project.win;
    const std::map<QString, Figures> budget = budget_leaves(win);
    const double total = project.total();
    EXPECT_GE(budget.size(), 9u) << tag.toStdString();
    double sum = 0.0;
    for (const auto& [name, row] : budget)
        sum += row.total;
    EXPECT_EQ(cents(sum), cents(total)) << tag.toStdString();
    {
        SCOPED_TRACE(tag.toStdString());
        expect_table_agrees(win, budget, total);
        expect_workbook_agrees(win, project.home.home_file(tag + QStringLiteral(".xlsx")), budget, total);
        expect_quote_agrees(win, budget, total);
        expect_viewer_agrees(win, project.home.home_file(tag + QStringLiteral(".morvview")), budget, total);
        expect_phase_budgets_agree(win, budget);
        expect_planyard_agrees(win, budget, total);
        expect_supplier_workbook_agrees(win, project.home.home_file(tag + QStringLiteral("-supplier.xlsx")),
                                        budget);
    }
    return total;
}

// Types a material unit price into the Budget tab's row of that description.
void type_budget_price(KelvoranQt& win, const QString& description, double price)
{
    QTableWidget& table = *win.table_budget;
    for (int r = 0; r < table.rowCount(); ++r) {
        const QTableWidgetItem* name = table.item(r, BUDGET_DESCRIPTION_COL);
        if (name == nullptr || name->text().trimmed() != description)
            continue;
        QTableWidgetItem* cell = table.item(r, BUDGET_MATERIAL_UNIT_COL);
        ASSERT_NE(cell, nullptr);
        ASSERT_TRUE(cell->flags() & Qt::ItemIsEditable);
        cell->setText(QString::number(price, 'f', 2));
        return;
    }
    ADD_FAILURE() << "no budget row " << description.toStdString();
}

// A supplier's offer for the row of that description, with its material at the given unit price and
// no labour, applied to the budget with "Use prices in budget" as the user does.
void apply_offer(KelvoranQt& win, const QString& description, double material_unit_price)
{
    budget_controller::current_budget(win);
    const BudgetRow* found = nullptr;
    for (const BudgetRow& row : win.budget_section()._last_budget_evs_rows) {
        if (budget_cell_text(row, BUDGET_DESCRIPTION_COL).trimmed() == description)
            found = &row;
    }
    ASSERT_NE(found, nullptr) << description.toStdString();
    const std::string code = to_utf8(budget_cell_text(*found, BUDGET_CODE_COL).trimmed());
    const std::string unit = to_utf8(budget_cell_text(*found, BUDGET_UNIT_COL).trimmed());
    const double quantity = _num(budget_cell(*found, BUDGET_QUANTITY_COL));
    const Json row =
        kelvoran::testing::bid_leaf(code.c_str(), to_utf8(description).c_str(), quantity, unit.c_str());
    Json line = Json::object({{"code", row["code"]},
                              {"description", row["description"]},
                              {"qty", row["qty"]},
                              {"unit", row["unit"]},
                              {"material_unit", material_unit_price},
                              {"labor_unit", 0.0},
                              {"total", quantity * material_unit_price}});
    Json offer = Json::object({{"id", "o1"}, {"supplier", "Alpha"}, {"lines", Json::object()}});
    offer["lines"][row["key"].get<std::string>()] = line;
    Json package = Json::object({{"id", "readers"},
                                 {"name", "Tiling"},
                                 {"rows", Json::array({row})},
                                 {"offers", Json::array({offer})},
                                 {"budget_offer_id", "o1"}});
    win.lists_section().procurement_packages.push_back(package);
    procurement_controller::refresh_procurement_view(win);
    ProcurementTab* tab = procurement_controller::procurement_tab(win);
    ASSERT_NE(tab, nullptr);
    ASSERT_NE(procurement_controller::_selected_package(win), nullptr);
    tab->btn_proc_apply_budget->click();
}

class BudgetReadersAgree : public ::testing::TestWithParam<const char*>
{
};

TEST_P(BudgetReadersAgree, InEitherSystemAndAfterASwitchAndBack)
{
    PricedProject project;
    const QString start = QString::fromLatin1(GetParam());
    const char* other = start == QLatin1String("imperial") ? "metric" : "imperial";
    project.open(start);
    const double before = expect_every_reader_agrees(project, start);
    ASSERT_GT(before, 1000.0);

    // A sub-component's price typed into its budget row, as the user types it, reaches every reader.
    const Figures batten = budget_leaves(*project.win).at(QStringLiteral("Batten"));
    const double typed_price = std::round(batten.total / batten.quantity * 100.0 + 37.0) / 100.0;
    type_budget_price(*project.win, QStringLiteral("Batten"), typed_price);
    const double typed = expect_every_reader_agrees(project, start + QStringLiteral("-typed"));
    const double typed_batten = round_money(batten.quantity * typed_price);
    EXPECT_EQ(cents(budget_leaves(*project.win).at(QStringLiteral("Batten")).total), cents(typed_batten));
    EXPECT_EQ(cents(typed), cents(before) - cents(batten.total) + cents(typed_batten));

    // An offer applied to the budget is the user's later act: it prices its row in every reader.
    const double tiles_quantity = budget_leaves(*project.win).at(QStringLiteral("Tiles")).quantity;
    apply_offer(*project.win, QStringLiteral("Tiles"), 70.0);
    const double offered = expect_every_reader_agrees(project, start + QStringLiteral("-offer"));
    EXPECT_EQ(cents(budget_leaves(*project.win).at(QStringLiteral("Tiles")).total),
              cents(round_money(tiles_quantity * 70.0)));
    EXPECT_NE(cents(offered), cents(typed));

    project.choose_units(other);
    expect_every_reader_agrees(project, QString::fromLatin1(other));

    project.choose_units(GetParam());
    EXPECT_EQ(cents(expect_every_reader_agrees(project, start + QStringLiteral("-again"))), cents(offered));
}

INSTANTIATE_TEST_SUITE_P(BothSystems, BudgetReadersAgree, ::testing::Values("imperial", "metric"));

} // namespace
} // namespace kelvoran::ui
