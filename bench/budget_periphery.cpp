// How long the Planyard layout of a large budget takes to work out: 5,000 rows of a code tree of
// groups (1, 12, 123, 1234) over ten-digit leaves, with stored level edits on some groups, the top
// category row on and three percentages. It runs at every percent change, so the group codes and
// levels must come from one code index. Prints the median beside the yardstick of 100 ms (which
// also covers filling the table).
//
// Also, over the same budget: the overlay of 20 price books of 5,000 rules each read from their
// files (yardstick 1 s) and the refresh of the stores against it (100 ms); a 20,000-row budget
// workbook read and turned into manual rows, without the rebuild (2 s); and the e-mail code tree's
// merge and placement of the budget's rows (100 ms).
//
// Run from the build folder: bench/budget_periphery [rows] [runs]

#include "bench_support.h"
#include "kelvoran/base/workbook.h"
#include "kelvoran/budget/budget_import.h"
#include "kelvoran/budget/budget_pricebooks.h"
#include "kelvoran/budget/email_code_tree.h"
#include "kelvoran/budget/planyard_view.h"
#include "kelvoran/project/project_state.h"

#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace kelvoran;

namespace {

// Starts from a full-width row of empty text cells, so a group row is left with only its code and
// name, and n matters for leaves alone. A leaf mixes cell kinds: quantity and labor price are text
// with a decimal comma, the material price is a number, so code that reads the row meets both
// forms.
BudgetRow budget_row(const QString& code, const QString& name, bool leaf, int n)
{
    BudgetRow row(BUDGET_COLUMN_COUNT, BudgetCell(QString()));
    row[BUDGET_CODE_COL] = BudgetCell(code);
    row[BUDGET_DESCRIPTION_COL] = BudgetCell(name);
    if (leaf) {
        // The quantity cycles with n from "1,5" to "37,5": n = 40 gives 40 % 37 = 3, hence "4,5".
        row[BUDGET_QUANTITY_COL] = BudgetCell(QString::number(1 + n % 37) + QStringLiteral(",5"));
        row[BUDGET_UNIT_COL] = BudgetCell(QStringLiteral("m2"));
        row[BUDGET_MATERIAL_UNIT_COL] = BudgetCell(12.5);
        row[BUDGET_LABOR_UNIT_COL] = BudgetCell(QStringLiteral("4,25"));
    }
    return row;
}

// Walks the tree depth first, each parent before its children, and returns exactly count rows
// because every loop tests the size before it adds one. A full top group takes 1 + 10 * (1 + 10 *
// (1 + 8)) = 911 rows, so 5,000 rows end inside the sixth. Level edits go into mapping on the way.
std::vector<BudgetRow> build_rows(int count, Json& mapping)
{
    std::vector<BudgetRow> rows;
    int leaf = 0;
    for (int a = 1; static_cast<int>(rows.size()) < count; ++a) {
        const QString g1 = QString::number(a);
        rows.push_back(budget_row(g1, QStringLiteral("Group ") + g1, false, 0));
        for (int b = 0; b < 10 && static_cast<int>(rows.size()) < count; ++b) {
            const QString g2 = g1 + QString::number(b);
            rows.push_back(budget_row(g2, QStringLiteral("Group ") + g2, false, 0));
            // Hits b = 0, 3, 6 and 9, so four of ten second-level groups carry a stored level. The
            // key is taken from rows.back(), so this has to run before the next row is added.
            if (b % 3 == 0)
                store_planyard_level(mapping, _planyard_row_key(rows.back()), QStringLiteral("4"), true);
            for (int c = 0; c < 10 && static_cast<int>(rows.size()) < count; ++c) {
                const QString g3 = g2 + QString::number(c);
                rows.push_back(budget_row(g3, QStringLiteral("Group ") + g3, false, 0));
                for (int d = 0; d < 8 && static_cast<int>(rows.size()) < count; ++d) {
                    ++leaf;
                    // The leaf number runs on through the whole tree and is padded to seven
                    // digits, which keeps codes unique while the group code stays their prefix:
                    // leaf 9 under group 101 becomes "1010000009".
                    const QString code = g3 + QStringLiteral("%1").arg(leaf, 7, 10, QLatin1Char('0'));
                    rows.push_back(budget_row(code, QStringLiteral("Item %1").arg(leaf), true, leaf));
                }
            }
        }
    }
    return rows;
}

} // namespace

int main(int argc, char** argv)
{
    // atoi turns text that is no number into 0, so the lower bounds also catch a mistyped
    // argument: "abc" gives 10 rows. At least one run is needed for the median to have a sample.
    const int count = argc > 1 ? std::max(10, std::atoi(argv[1])) : 5000;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 15;
    bench::print_header("budget_periphery");

    Json mapping = Json::object();
    const std::vector<BudgetRow> rows = build_rows(count, mapping);
    const PlanyardRoot root{true, QStringLiteral("1"), QStringLiteral("House")};
    std::vector<double> plan_ms;
    std::size_t shown = 0;
    for (int i = 0; i < runs; ++i) {
        // The first percentage grows by one each run, so no run repeats the input of the one
        // before.
        const PlanyardPercents percents{100.0 + i, 20.0, 90.0};
        plan_ms.push_back(
            bench::timed([&] { shown = plan_planyard_view(rows, mapping, root, percents).size(); }));
    }
    std::printf("budget: %zu rows, %zu stored levels; %d runs; %zu view rows\n", rows.size(), mapping.size(),
                runs, shown);
    std::printf("Planyard view rows worked out: median %.2f ms (yardstick 100 ms with the table fill)\n",
                bench::median(plan_ms));

    // The folder is deleted with its contents when dir goes out of scope, so it is declared here
    // to outlast both the price books and the workbook written further down.
    QTemporaryDir dir;
    // 20 books, 5,000 rules each, the budget's item names among them.
    std::vector<QString> book_paths;
    for (int b = 0; b < 20; ++b) {
        Json materials = Json::array();
        Json labor = Json::array();
        for (int r = 0; r < 5000; ++r) {
            // 7 shares no factor with 6,000, so the 5,000 names within one book all differ: for b
            // = 0, r = 0 gives "Item 1", r = 1 "Item 8" and r = 858 "Item 7".
            const std::string name = to_utf8(QStringLiteral("Item %1").arg((r * 7 + b) % 6000 + 1));
            materials.push_back(Json{{"match", name}, {"unit", "m2"}, {"price", 10.0 + b + r % 13}});
            if (r % 2 == 0)
                labor.push_back(Json{{"match", name}, {"unit", "m2"}, {"price", 4.5}});
        }
        const QString path =
            dir.filePath(QStringLiteral("book_2024-%1-01.json").arg(b % 12 + 1, 2, 10, QLatin1Char('0')));
        write_price_book(path, Json{{"name", "b"}, {"materials", materials}, {"labor", labor}});
        book_paths.push_back(path);
    }
    PricebookOverlay overlay;
    double read_ms = 0.0;
    const double overlay_ms = bench::best_ms(3, [&] {
        // Filled anew in each run, since the build below takes the list by move and leaves nothing
        // to reuse.
        std::vector<NamedPriceBook> books;
        read_ms = bench::timed([&] {
            for (std::size_t b = 0; b < book_paths.size(); ++b) {
                NamedPriceBook book;
                // b / 12 sets apart the names that share a month: b = 1 gives "Prices 2024-2-1"
                // and b = 13 "Prices 2024-2-2".
                book.name = QStringLiteral("Prices 2024-%1-%2").arg(b % 12 + 1).arg(b / 12 + 1);
                book.book = read_price_book(book_paths[b]).book;
                book.sort_time = _pricebook_sort_key(book.name, {});
                books.push_back(std::move(book));
            }
        });
        overlay = build_all_pricebook_overlay(std::move(books));
    });
    std::printf("overlay of 20 books x 5,000 rules, read from their files: best %.1f ms (yardstick 1000 ms; "
                "%.1f ms of it reading the files); %d material, %d labor keys\n",
                overlay_ms, read_ms, overlay.materials, overlay.labor);

    ProjectState state;
    // Overrides and manual rows use the "Item n" names of the rules, which end at 6,000; with more
    // rows than that, the later names occur in no book.
    for (int i = 0; i < count; ++i) {
        Json record = Json{{"name", to_utf8(QStringLiteral("Item %1").arg(i + 1))},
                           {"4", 3.0},
                           {"5", 1.0},
                           {"material_unit", 3.0},
                           {"manual_price", true}};
        state._budget_overrides.edit()[i] = record;
        state._manual_budget_rows.edit().push_back(
            Json{{"name", to_utf8(QStringLiteral("Item %1").arg(i + 1))}, {"quantity", "2,5"}});
    }
    BudgetPriceBooks books;
    // books holds plain pointers to the overlay and its index, so both must outlive the refresh.
    // The index is built before the timer starts and its cost is not in the figure.
    books.overlay = &overlay.overlay;
    const BudgetOverlayIndex overlay_index = budget_overlay_index(overlay.overlay);
    books.overlay_index = &overlay_index;
    BudgetPricebookRefresh refreshed;
    // Timed once rather than as the best of several, because the refresh works on state itself and
    // a second run would start from stores already refreshed.
    const double refresh_ms = bench::timed([&] {
        refreshed = apply_budget_pricebook_refresh(
            state, [&books](const QString& name) { return _pricebook_units_for_budget_name(books, name); });
    });
    std::printf("refresh of %d overrides and %d manual rows: %.1f ms (yardstick 100 ms); %d and %d priced\n",
                count, count, refresh_ms, refreshed.overrides, refreshed.manual_rows);

    const QString workbook_path = dir.filePath(QStringLiteral("budget.xlsx"));
    {
        WorkbookWriter writer(workbook_path);
        const int sheet = writer.add_sheet(QStringLiteral("Eelarve"));
        const QStringList header = {"Kood", "Nimetus", "Kogus", "Ühik", "Ühikhind", "Kokku", "Märkus"};
        for (int c = 0; c < header.size(); ++c)
            writer.write_string(sheet, 0, c, header[c]);
        // Row 0 holds the headings, so data starts at 1. Codes have ten digits, r = 1 giving
        // "9100000001". Quantities are numeric cells from 0.5 to 49.5, prices are text with a
        // comma, and column 5 stays empty.
        for (int r = 1; r <= 20000; ++r) {
            writer.write_string(sheet, r, 0, QStringLiteral("91%1").arg(r, 8, 10, QLatin1Char('0')));
            writer.write_string(sheet, r, 1, QStringLiteral("Imported row %1").arg(r));
            writer.write_number(sheet, r, 2, r % 50 + 0.5);
            writer.write_string(sheet, r, 3, QStringLiteral("m2"));
            writer.write_string(sheet, r, 4, QStringLiteral("12,5"));
            writer.write_string(sheet, r, 6, QStringLiteral("note"));
        }
        // The workbook has to be complete on disk before the import below opens it.
        writer.close();
    }
    std::size_t imported = 0;
    const double import_ms = bench::best_ms(3, [&] {
        // A fresh section per run keeps rows of an earlier run out of the store. Its size must be
        // taken inside the lambda, and a workbook that yields no import leaves the printed count
        // at 0.
        BudgetSection budget;
        std::optional<ManualBudgetImport> read =
            read_manual_budget_import(read_workbook(workbook_path), "budget.xlsx");
        if (read) {
            put_imported_manual_rows(budget, std::move(read->rows), true);
            imported = budget._manual_budget_rows.size();
        }
    });
    std::printf("import of a 20,000-row workbook as manual rows, without the rebuild: best %.1f ms "
                "(yardstick 2000 ms); %zu rows\n",
                import_ms, imported);

    // Converted ahead of the timer and passed as a named list, so every run merges the same rows.
    std::vector<EmailTreeRow> email_rows;
    for (const BudgetRow& row : rows)
        email_rows.push_back({budget_cell_text(row, BUDGET_CODE_COL),
                              budget_cell_text(row, BUDGET_DESCRIPTION_COL),
                              budget_cell(row, BUDGET_QUANTITY_COL),
                              budget_cell_text(row, BUDGET_UNIT_COL),
                              {},
                              {}});
    EmailCodeTree codes;
    // Lists the prefixes of one to four characters, then the code itself: "1000000001" gives 1,
    // 10, 100, 1000 and the full code. The test against code.size() keeps a short code from
    // appearing twice, so "12" gives 1 and 12.
    codes.chain = [](const QString& code) {
        QStringList chain;
        for (int length = 1; length <= 4 && length < code.size(); ++length)
            chain << code.left(length);
        chain << code;
        return chain;
    };
    // Codes longer than four characters get an empty name here; only the short prefixes are named.
    codes.name = [](const QString& code) {
        return code.size() <= 4 ? QStringLiteral("Group ") + code : QString();
    };
    std::size_t top = 0;
    const double email_ms = bench::best_ms(
        runs, [&] { top = place_email_entries(merge_email_rows(email_rows), codes).children.size(); });
    std::printf("e-mail code tree of %zu rows (merge and placement): best %.2f ms (yardstick 100 ms); %zu "
                "top codes\n",
                email_rows.size(), email_ms, top);
    return 0;
}
