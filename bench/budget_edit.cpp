// Budget edits on a 5,000-row budget: 400 group codes with 3,100 take-off leaves under them, 1,500
// manual rows numbered under the same codes, and 3,000 stored overrides (typed prices on items, code
// overrides, unmapped overrides, typed unit prices by code). Prints the time of
//   - renumbering the 1,500 manual rows before a build, nothing to change (target under 10 ms),
//   - renumbering them after a switch of the code format, every store entry moving along (under 10),
//   - 1,500 formula rows of three references each evaluated in one pass (under 20 ms),
//   - the whole row-set build with those formulas, beside the build without them, for reference,
//   - a budget undo push after a one-cell edit (under 2 ms), beside the copy of the edited store it
//     cannot do without,
//   - the stored prices of 1,000 rows as the phase and sub-component budgets ask for them.
// Each figure is one function below; figures of the window side are added the same way.
//
//   bench/budget_edit

#include "bench_support.h"

#include "kelvoran/budget/budget_codes.h"
#include "kelvoran/budget/budget_formula.h"
#include "kelvoran/budget/budget_refresh.h"
#include "kelvoran/budget/budget_row_lookups.h"
#include "kelvoran/budget/budget_stores.h"
#include "kelvoran/codes/code_tree.h"
#include "kelvoran/project/budget_history.h"
#include "kelvoran/project/project_state.h"

#include <QString>
#include <QStringList>

#include <cstdio>
#include <map>
#include <memory>
#include <vector>

using namespace kelvoran;

namespace {

constexpr int kGroups = 400;
constexpr int kLeaves = 3100;
constexpr int kManualRows = 1500;

void report(const char* what, double ms, double target)
{
    if (target > 0)
        std::printf("%-66s %9.2f ms   (target < %.0f ms)%s\n", what, ms, target, ms < target ? "" : "   OVER");
    else
        std::printf("%-66s %9.2f ms\n", what, ms);
}

// The budget: its stores, its standard and the code-tree rows of its take-off, built once so that
// the last rows shown are there for the renumbering to read.
struct EditBudget
{
    BudgetSection budget;
    CodeMap lookup;
    std::vector<BudgetRow> tree;
    std::vector<std::optional<int>> items;
    std::vector<std::vector<int>> sources;
    QStringList groups;
    QStringList leaf_codes;
    int item_count = 0;

    BudgetRefreshInput input() const
    {
        BudgetRefreshInput in;
        in.evs_rows = tree;
        in.evs_row_items = items;
        in.evs_row_sources = sources;
        in.budget = &budget;
        in.lookup = &lookup;
        in.chain_codes = [this](const QString& code) {
            QStringList chain;
            for (qsizetype n = 1; n < code.size() && n <= 3; ++n) {
                if (lookup.contains(code.left(n)))
                    chain.append(code.left(n));
            }
            return chain;
        };
        in.item_count = item_count;
        return in;
    }

    void build_and_store()
    {
        const BudgetRowSet set = build_budget_row_set(input());
        store_budget_row_set(budget, set);
    }
};

void add_code(CodeMap& lookup, const QString& code)
{
    auto node = std::make_shared<CodeTreeNode>();
    node->code = code;
    node->name = QStringLiteral("Class ") + code;
    lookup.assign(code, node);
}

// The generator: codes 2 to 6, their two-digit and 400 three-digit classes; 3,100 leaves spread
// over the classes (items 0 to 3,099), then 1,500 manual rows numbered after the leaves of their
// class; with formulas, every manual row reads three leaves.
std::unique_ptr<EditBudget> make_budget(bool with_formulas)
{
    auto b = std::make_unique<EditBudget>();
    for (int root = 2; root <= 6 && b->groups.size() < kGroups; ++root) {
        add_code(b->lookup, QString::number(root));
        for (int two = 1; two <= 9 && b->groups.size() < kGroups; ++two) {
            add_code(b->lookup, QStringLiteral("%1%2").arg(root).arg(two));
            for (int three = 0; three <= 9 && b->groups.size() < kGroups; ++three) {
                const QString code = QStringLiteral("%1%2%3").arg(root).arg(two).arg(three);
                add_code(b->lookup, code);
                b->groups.append(code);
            }
        }
    }
    std::vector<int> leaves_in(kGroups, 0);
    for (int i = 0; i < kLeaves; ++i)
        ++leaves_in[static_cast<std::size_t>(i % kGroups)];
    int item = 0;
    for (int g = 0; g < kGroups; ++g) {
        const QString& group = b->groups[g];
        b->tree.push_back({group, QStringLiteral("Class ") + group, QString(), QString(), QString(), QString(),
                           0.0, 0.0, 0.0, QString()});
        b->items.push_back(std::nullopt);
        b->sources.push_back({});
        for (int k = 1; k <= leaves_in[static_cast<std::size_t>(g)]; ++k) {
            const QString code = QStringLiteral("%1-%2").arg(group).arg(k);
            const double quantity = 1.0 + item % 17;
            b->tree.push_back({code, QStringLiteral("Leaf %1").arg(item), quantity, QStringLiteral("m2"), 12.5, 4.0,
                               quantity * 12.5, quantity * 4.0, quantity * 16.5, QString()});
            b->items.push_back(item);
            b->sources.push_back({item});
            b->leaf_codes.append(code);
            ++item;
        }
    }
    b->item_count = item;

    JsonList& manual = b->budget._manual_budget_rows.edit();
    for (int m = 0; m < kManualRows; ++m) {
        const int g = m % kGroups;
        const QString code =
            QStringLiteral("%1-%2").arg(b->groups[g]).arg(leaves_in[static_cast<std::size_t>(g)] + 1 + m / kGroups);
        Json row{{"code", to_utf8(code)},   {"name", to_utf8(QStringLiteral("Manual row %1").arg(m))},
                 {"quantity", 1 + m % 9},   {"unit", "m2"},
                 {"material_unit", 8.5},    {"labor_unit", 2.0}};
        if (with_formulas) {
            const auto leaf = [&](int k) { return b->leaf_codes[(m * 7 + k * 131) % b->leaf_codes.size()]; };
            row["quantity_formula"] = to_utf8(QStringLiteral("=qty('%1')*2 + total(\"%2\")/10 - unit('%3')")
                                                  .arg(leaf(0), leaf(1), leaf(2)));
        }
        manual.push_back(std::move(row));
    }

    // 3,000 overrides: 1,000 typed prices on items, 1,000 code overrides of leaves, 500 unmapped
    // overrides and 500 typed unit prices by code of manual rows (all-digit codes: one spelling).
    BudgetSection& s = b->budget;
    for (int i = 0; i < 1000; ++i) {
        const QString code = b->leaf_codes[i * 3];
        s._budget_overrides.edit()[i * 3] = Json{{"material_unit", 21.5},
                                                 {"manual_price", true},
                                                 {"code", to_utf8(code)},
                                                 {"_key", {to_utf8(code), "Leaf", "m2"}},
                                                 {"_key_norm", {to_utf8(code.toLower()), "leaf", "m2"}}};
        s._budget_code_overrides.edit()[b->leaf_codes[i * 3 + 1]] =
            Json{{"code", to_utf8(b->leaf_codes[i * 3 + 1])}, {"labor_unit", 3.25}, {"manual_price", true}};
    }
    for (int i = 0; i < 500; ++i) {
        s._budget_unmapped_overrides
            .edit()[{b->groups[i % kGroups], QStringLiteral("Class %1 note %2").arg(i % kGroups).arg(i),
                     QStringLiteral("m2")}] = Json{{"10", "A comment"}};
        _store_budget_manual_units_by_code(s, manual_row_text(manual[static_cast<std::size_t>(i * 3)], "code"),
                                           Json{{"material_unit", 9.75}, {"manual_price", true}});
    }
    b->build_and_store();
    return b;
}

double renumber_unchanged_ms(const EditBudget& source)
{
    EditBudget work = source;
    CodeRenames renamed;
    const double ms = bench::best_ms(7, [&] { renamed = renumber_manual_budget_codes(work.budget, work.lookup, "hyphen"); });
    if (!renamed.empty())
        std::printf("  (unexpected: %zu renames)\n", renamed.size());
    return ms;
}

// Each run on a fresh copy of the stores, the copy not timed.
double renumber_format_switch_ms(const EditBudget& source, std::size_t& moved)
{
    double best = 0.0;
    for (int run = 0; run < 7; ++run) {
        BudgetSection work = source.budget;
        CodeRenames renamed;
        const double ms =
            bench::timed([&] { renamed = renumber_manual_budget_codes(work, source.lookup, "dot"); });
        moved = renamed.size();
        if (run == 0 || ms < best)
            best = ms;
    }
    return best;
}

// The pass the build runs after prices: every formula parsed, one code index, every result
// written into its row before the next formula reads.
double formula_pass_ms(const EditBudget& source, double& checksum)
{
    BudgetRowSet set = build_budget_row_set(source.input());
    std::vector<std::pair<int, QString>> formulas;
    for (std::size_t r = 0; r < set.rows.size(); ++r) {
        if (const auto manual = set.manual_row_map[r]) {
            formulas.emplace_back(static_cast<int>(r),
                                  manual_row_text(set.manual_rows[static_cast<std::size_t>(*manual)], "quantity_formula"));
        }
    }
    std::vector<const BudgetRow*> rows;
    rows.reserve(set.rows.size());
    for (const BudgetRow& row : set.rows)
        rows.push_back(&row);
    int errors = 0;
    const double ms = bench::best_ms(7, [&] {
        checksum = 0.0;
        errors = 0;
        evaluate_budget_formulas_in_order(rows, formulas, [&](std::size_t k, const BudgetFormulaResult& result) {
            if (!result.value) {
                ++errors;
                return;
            }
            set.rows[static_cast<std::size_t>(formulas[k].first)][BUDGET_QUANTITY_COL] = *result.value;
            checksum += *result.value;
        });
    });
    std::printf("  (%zu formulas, %d errors)\n", formulas.size(), errors);
    return ms;
}

double build_ms(const EditBudget& source, std::size_t& shown)
{
    const BudgetRefreshInput input = source.input();
    BudgetRowSet set;
    const double ms = bench::best_ms(3, [&] { set = build_budget_row_set(input); });
    shown = set.rows.size();
    return ms;
}

// The median of 30 pushes, each after a typed price changed one item override: the other stores
// are shared with the snapshot before. Beside it, for reference, the copy a push cannot do without:
// the edited store (the 1,000 item overrides) copied once more after each push, and kept as the
// history keeps its snapshots.
struct UndoPushFigures
{
    double push = 0.0;
    double edited_copy = 0.0;
};

UndoPushFigures undo_push_ms(const EditBudget& source)
{
    BudgetSection budget = source.budget;
    HistorySection history;
    push_budget_undo(history, budget);
    std::vector<double> pushes;
    std::vector<double> copies;
    std::vector<std::shared_ptr<const std::map<int, Json>>> kept;
    for (int i = 0; i < 30; ++i) {
        budget._budget_overrides.edit()[i * 3]["material_unit"] = 30.0 + i;
        pushes.push_back(bench::timed([&] { push_budget_undo(history, budget); }));
        copies.push_back(bench::timed(
            [&] { kept.push_back(std::make_shared<const std::map<int, Json>>(budget._budget_overrides.get())); }));
    }
    return {bench::median(pushes), bench::median(copies)};
}

// The stored prices of 1,000 rows as another budget asks for them (a phase budget row without a
// project row, a sub-component budget row): every store is read for each row.
double stored_prices_ms(const EditBudget& source, double& checksum)
{
    std::vector<BudgetRow> asked;
    const auto& shown = source.budget._last_budget_evs_rows;
    for (std::size_t i = 0; i < shown.size() && asked.size() < 1000; i += 5)
        asked.push_back(_normalize_budget_display_row(shown[i]));
    const BudgetPriceBooks books;
    return bench::best_ms(3, [&] {
        checksum = 0.0;
        const BudgetStoredPriceLookup lookup(source.budget);
        for (const BudgetRow& row : asked) {
            const BudgetRowUnitPrices prices = lookup.units(books, row);
            checksum += prices.material.value_or(0.0) + prices.labor.value_or(0.0);
        }
    });
}

} // namespace

int main()
{
    bench::print_header("budget_edit");
    const std::unique_ptr<EditBudget> plain = make_budget(false);
    const std::unique_ptr<EditBudget> formulas = make_budget(true);
    std::printf("budget: %d group codes, %d take-off leaves, %d manual rows, %zu shown rows, %zu overrides\n",
                kGroups, kLeaves, kManualRows, plain->budget._last_budget_evs_rows.size(),
                plain->budget._budget_overrides.size() + plain->budget._budget_code_overrides.size() +
                    plain->budget._budget_unmapped_overrides.size() +
                    plain->budget._budget_manual_units_by_code.size());

    report("renumbering 1,500 manual rows, nothing to change", renumber_unchanged_ms(*plain), 10);
    std::size_t moved = 0;
    const double switched = renumber_format_switch_ms(*plain, moved);
    std::printf("  (%zu codes renamed hyphen -> dot, their entries moved)\n", moved);
    report("renumbering 1,500 manual rows after a code format switch", switched, 10);
    double checksum = 0.0;
    const double pass = formula_pass_ms(*formulas, checksum);
    report("1,500 formula rows of three references, one pass", pass, 20);
    std::size_t shown = 0;
    const double without = build_ms(*plain, shown);
    report("row-set build without formulas (for reference)", without, 0);
    const double with = build_ms(*formulas, shown);
    report("row-set build with 1,500 formula rows (for reference)", with, 0);
    const UndoPushFigures push = undo_push_ms(*plain);
    report("budget undo push after a typed price", push.push, 2);
    report("copy of the edited store alone, 1,000 item overrides (for reference)", push.edited_copy, 0);
    double prices = 0.0;
    report("stored prices of 1,000 rows for another budget, stores read once", stored_prices_ms(*plain, prices), 0);
    std::printf("(checksums %.1f, %.1f)\n", checksum, prices);
    return 0;
}
