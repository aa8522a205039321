// A budget build over a real take-off: the leaves and the code tree of the project, then the row
// set, as a refresh makes them one after the other.

#include "budget_fixtures.h"

#include "kelvoran/budget/budget_leaves.h"
#include "kelvoran/budget/budget_refresh.h"
#include "kelvoran/codes/code_system.h"
#include "kelvoran/project/budget_number.h"
#include "kelvoran/project/project_io.h"
#include "kelvoran/project/project_reader.h"

#include <gtest/gtest.h>

#include <memory>

namespace kelvoran::testing {
namespace {

// Runs the whole budget path on a small measured project. PricedProject holds the project state, a
// three-level code tree and the price rules; floor adds an item with its measurement and book
// price, and refresh collects the leaf rows from the present state and builds the row set from
// them. Since refresh is const and starts anew on each call, a test can change the state between
// two calls and compare the sets. The last test stores a set and checks that opening or resetting
// a project drops it.
CodeNodePtr node(const QString& code, const QString& name)
{
    auto n = std::make_shared<CodeTreeNode>();
    n->code = code;
    n->name = name;
    return n;
}

struct PricedProject : BudgetProject
{
    CodeSystemState codes;
    PriceRules materials;
    PriceRules labor;

    PricedProject()
    {
        for (const auto& [code, name] : {std::pair{"2", "Building"}, {"21", "Frame"}, {"211", "Floors"}})
            codes._evs_lookup.assign(QString::fromLatin1(code),
                                     node(QString::fromLatin1(code), QString::fromLatin1(name)));
        state.classification = QStringLiteral("EVS");
    }

    // Draws a strip 4 m deep at 100 drawing units to the metre: a width of 10 m gives 1000 by 400
    // units and 40 m2. The price rule matches by name, so each floor has its own book price.
    int floor(const QString& name, double width_m, double price)
    {
        const int idx = item(QStringLiteral("Area"), name);
        item_at(idx).evs_class = QStringLiteral("211");
        add(idx, QStringLiteral("Area"), rect(0, 0, width_m * 100.0, 400.0));
        materials.push_back(Json{{"match", name.toStdString()}, {"price", price}});
        return idx;
    }

    BudgetRowSet refresh() const
    {
        BudgetView view(state);
        const BudgetLeafSources sources{
            state,           codes,           view.subs,
            view.calculator, view.earthworks, [](const SubComponent&) { return std::pair{0.0, 0.0}; }};
        BudgetLeafScope scope;
        scope.totals_by_item = view.engine._aggregate_totals_by_item().entries();
        scope.include_openings = true;
        const EvsCodeServices services = evs_code_services(codes, QStringLiteral("zeros7"));
        BudgetRefreshInput in;
        // The call fills the item and source lists of the same input while it returns the rows, so
        // the three stay in step. The input points into locals and members, so the build has to
        // run before this function returns.
        in.evs_rows =
            collect_evs_summary_rows(sources, scope, services, {&in.evs_row_items, &in.evs_row_sources}).rows;
        in.budget = &state;
        in.lookup = services.lookup;
        in.chain_codes = services.chain_codes;
        in.books.materials = &materials;
        in.books.labor = &labor;
        in.procurement_packages = &state.procurement_packages;
        in.item_count = static_cast<int>(state.items.size());
        return build_budget_row_set(in);
    }
};

// Points into the set, which has to outlive the result, and gives null when no row has the name.
const BudgetRow* row_named(const BudgetRowSet& set, const QString& name)
{
    for (const BudgetRow& row : set.rows) {
        if (budget_cell_text(row, BUDGET_DESCRIPTION_COL) == name)
            return &row;
    }
    return nullptr;
}

TEST(BudgetRefreshProject, ATypedPriceStaysOnItsRowWhenAnotherRowTakesItsCode)
{
    PricedProject p;
    const int a = p.floor(QStringLiteral("Floor A"), 10.0, 10.0);
    p.floor(QStringLiteral("Floor B"), 5.0, 7.0);

    const BudgetRowSet first = p.refresh();
    const BudgetRow* floor_a = row_named(first, QStringLiteral("Floor A"));
    ASSERT_NE(floor_a, nullptr);
    // Leaf codes are numbered per build, so the code is read from a first build and not written
    // down here.
    const QString code = budget_cell_text(*floor_a, BUDGET_CODE_COL);
    ASSERT_FALSE(code.isEmpty());

    // The price typed on Floor A, stored as the cell editor stores it: on the item and by code.
    Json typed = Json::object({{"material_unit", 25.0}, {"manual_price", true}, {"code", to_utf8(code)}});
    // The recorded name is what ties the entry by code to Floor A: Floor B can get the same code,
    // but its name does not match floor a.
    typed["_key_norm"] = Json::array({to_utf8(code.toLower()), "floor a", "m2"});
    p.state._budget_overrides.edit()[a] = typed;
    p.state._budget_code_overrides.edit()[code] = typed;

    const BudgetRowSet typed_set = p.refresh();
    ASSERT_NE(row_named(typed_set, QStringLiteral("Floor A")), nullptr);
    EXPECT_DOUBLE_EQ(
        _num(budget_cell(*row_named(typed_set, QStringLiteral("Floor A")), BUDGET_MATERIAL_UNIT_COL)), 25.0);
    EXPECT_DOUBLE_EQ(_num(budget_cell(*row_named(typed_set, QStringLiteral("Floor A")), BUDGET_TOTAL_COL)),
                     1000.0);
    EXPECT_DOUBLE_EQ(
        _num(budget_cell(*row_named(typed_set, QStringLiteral("Floor B")), BUDGET_MATERIAL_UNIT_COL)), 7.0);
    // 40 m2 at the typed 25 and 20 m2 at 7.
    EXPECT_DOUBLE_EQ(_num(budget_cell(typed_set.rows.back(), BUDGET_TOTAL_COL)), 1000.0 + 140.0);

    // Floor A's measurement goes; Floor B now carries the code the price was typed under.
    p.state.measurements.erase(p.state.measurements.begin());
    const BudgetRowSet after = p.refresh();
    EXPECT_EQ(row_named(after, QStringLiteral("Floor A")), nullptr);
    const BudgetRow* floor_b = row_named(after, QStringLiteral("Floor B"));
    ASSERT_NE(floor_b, nullptr);
    // Checked first, since the price below means something only when Floor B really has the old
    // code. Then 20 m2 at its own 7 gives 140; the typed 25 would give 500.
    EXPECT_EQ(budget_cell_text(*floor_b, BUDGET_CODE_COL), code);
    EXPECT_DOUBLE_EQ(_num(budget_cell(*floor_b, BUDGET_MATERIAL_UNIT_COL)), 7.0);
    EXPECT_DOUBLE_EQ(_num(budget_cell(after.rows.back(), BUDGET_TOTAL_COL)), 140.0);
}

TEST(BudgetRefreshProject, AnotherProjectStartsWithoutTheLastBudget)
{
    for (const bool opened : {false, true}) {
        PricedProject p;
        p.floor(QStringLiteral("Floor A"), 10.0, 10.0);
        const BudgetRowSet set = p.refresh();
        ASSERT_TRUE(set.email_cache_built);
        store_budget_row_set(p.state, set);
        // The stores must be filled at this point, or the emptiness checks after the change would
        // prove nothing.
        ASSERT_FALSE(p.state._email_budget_cache.rows.empty());
        if (opened) {
            OpenOptions options;
            options.take_lock = false;
            options.write_price_book = false;
            options.open_pdf_documents = false;
            options.error_log_path = QStringLiteral("/dev/null");
            restore_project_payload(p.state, Json::object({{"items", Json::array()}}), options);
        } else {
            reset_to_empty_project(p.state);
        }
        EXPECT_TRUE(p.state._last_budget_evs_rows.empty()) << opened;
        EXPECT_TRUE(p.state._last_budget_all_evs_rows.empty()) << opened;
        EXPECT_TRUE(p.state._budget_row_to_item.empty()) << opened;
        EXPECT_TRUE(p.state._email_budget_cache.rows.empty()) << opened;
        EXPECT_TRUE(p.state._email_budget_cache.row_to_item.empty()) << opened;
    }
}

} // namespace
} // namespace kelvoran::testing
