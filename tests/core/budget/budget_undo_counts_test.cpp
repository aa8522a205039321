// The budget's undo shares every store whose count of changes has not moved since the snapshot
// before: each way the stores are written must move the count of what it changed, or an undo after
// the next edit brings back the values from before the write. Each case writes through the program's
// own function, between the snapshot of an earlier edit and that of the next one; undo must give
// back exactly what the write left, and redo what the next edit left.

#include "kelvoran/budget/budget_cell_edit.h"
#include "kelvoran/budget/budget_import.h"
#include "kelvoran/budget/budget_pricebooks.h"
#include "kelvoran/budget/budget_refresh.h"
#include "kelvoran/budget/budget_stores.h"
#include "kelvoran/codes/code_tree.h"
#include "kelvoran/codes/unit_switch.h"
#include "kelvoran/items/item_delete.h"
#include "kelvoran/items/item_order.h"
#include "kelvoran/project/budget_history.h"
#include "kelvoran/project/project_state.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kelvoran {
namespace {

// A copy of the budget's stores as they are now.
BudgetSection stores_of(const ProjectState& state)
{
    return state;
}

std::string differing(const BudgetSection& a, const BudgetSection& b, bool item_overrides = true)
{
    return kelvoran::testing::differing_budget_stores(a, b, item_overrides);
}

Item item(const char* name, const char* code)
{
    Item it;
    it.name = QString::fromUtf8(name);
    it.typ = QStringLiteral("Area");
    it.unit = QStringLiteral("m²");
    it.evs_code = QString::fromUtf8(code);
    return it;
}

// A link to a bid package the project no longer has: a stale link that the clean-up drops.
Json stale(Json entry)
{
    entry["procurement_package_id"] = "gone";
    entry["procurement_offer_id"] = "offer";
    entry["price_origin"] = "Procurement: Gone Ltd";
    return entry;
}

// Every store holds something, and one entry of each links a package that is gone.
std::unique_ptr<ProjectState> priced_project()
{
    auto state = std::make_unique<ProjectState>();
    state->items = {item("Wall", "22"), item("Floor", "21")};
    state->_manual_budget_rows = JsonList{
        Json{{"code", "21-1"}, {"name", "Screed"}, {"quantity", 100}, {"unit", "m²"}, {"material_unit", 20}},
        Json{{"code", "21-2"}, {"name", "Doors"}, {"quantity", 4}, {"unit", "pcs"}, {"labor_unit", 150}},
        stale(Json{{"code", "21-3"}, {"name", "Kerb"}, {"quantity", 2}, {"unit", "m"}, {"material_unit", 8}}),
    };
    auto& overrides = state->_budget_overrides.edit();
    overrides[0] = stale(Json{{"material_unit", 12}});
    overrides[1] = Json{{"_key", {"21", "Floor", "m²"}}, {"name", "Floor"}, {"material_unit", 20}, {"4", 20}};
    auto& codes = state->_budget_code_overrides.edit();
    codes[QStringLiteral("21-1")] = Json{{"labor_unit", 10}};
    codes[QStringLiteral("22")] = stale(Json{{"labor_unit", 11}});
    auto& unmapped = state->_budget_unmapped_overrides.edit();
    unmapped[{"21-2", "Tiles", "m²"}] = Json{{"material_unit", 30}};
    unmapped[{"24", "Paint", "m²"}] = stale(Json{{"material_unit", 4}});
    auto& values = state->_budget_manual_values.edit();
    values[{"tiles", "m²"}] = Json{{"material_unit", 30}};
    values[{"kerb", "m"}] = stale(Json{{"material_unit", 9}});
    auto& units = state->_budget_manual_units_by_code.edit();
    units[QStringLiteral("21-1")] = Json{{"material_unit", 20}};
    units[QStringLiteral("21-3")] = stale(Json{{"material_unit", 8}});
    return state;
}

CodeMap code_lookup()
{
    CodeMap lookup;
    for (const char* code : {"2", "21", "22", "24"}) {
        auto node = std::make_shared<CodeTreeNode>();
        node->code = QString::fromUtf8(code);
        lookup.assign(node->code, node);
    }
    return lookup;
}

// The build over the manual rows alone, stored as a refresh stores it.
void build_and_store(ProjectState& state)
{
    const CodeMap lookup = code_lookup();
    BudgetRefreshInput input;
    input.budget = &state;
    input.lookup = &lookup;
    input.chain_codes = [](const QString&) { return QStringList(); };
    input.item_count = static_cast<int>(state.items.size());
    store_budget_row_set(state, build_budget_row_set(input));
}

void undo_once(ProjectState& state)
{
    const std::optional<BudgetUndoSnapshot> snapshot = take_budget_undo(state, state);
    ASSERT_TRUE(snapshot.has_value());
    restore_budget_stores(state, *snapshot);
}

void redo_once(ProjectState& state)
{
    const std::optional<BudgetUndoSnapshot> snapshot = take_budget_redo(state, state);
    ASSERT_TRUE(snapshot.has_value());
    restore_budget_stores(state, *snapshot);
}

struct WritePath
{
    const char* name;
    std::function<void(ProjectState&)> write;
    // The write moves items: the snapshots' item overrides move with them.
    bool moves_items = false;
};

const std::vector<WritePath>& write_paths()
{
    static const std::vector<WritePath> paths = {
        {"typed price on an item",
         [](ProjectState& s) {
             store_budget_price_edit(s, {BudgetEditTarget::item, 1, false}, QStringLiteral("21"),
                                     QStringLiteral("Floor"), QStringLiteral("m²"), {10, 7, 3});
         }},
        {"typed price on a manual row",
         [](ProjectState& s) {
             store_budget_price_edit(s, {BudgetEditTarget::manual, 1, false}, QString(),
                                     QStringLiteral("Doors"), QStringLiteral("pcs"), {4, 5, 160});
         }},
        {"typed price on a code",
         [](ProjectState& s) {
             store_budget_price_edit(s, {BudgetEditTarget::unmapped, -1, false}, QStringLiteral("24"),
                                     QStringLiteral("Paint"), QStringLiteral("m²"), {1, 6, 2});
         }},
        {"typed price removed from an item",
         [](ProjectState& s) {
             remove_typed_budget_price(s, {BudgetEditTarget::item, 1, false}, QString(),
                                       BUDGET_MATERIAL_UNIT_COL);
         }},
        {"typed price removed from a manual row and its code",
         [](ProjectState& s) {
             remove_typed_budget_price(s, {BudgetEditTarget::manual, 0, false}, QStringLiteral("21-1"),
                                       BUDGET_MATERIAL_UNIT_COL);
         }},
        {"code override remembered",
         [](ProjectState& s) {
             _remember_code_override(s, QStringLiteral("24"), Json{{"labor_unit", 2}});
         }},
        {"unmapped override taken",
         [](ProjectState& s) {
             _take_unmapped_budget_override(s, QStringLiteral("21-2"), QStringLiteral("Tiles"),
                                            QStringLiteral("m²"));
         }},
        {"unit prices stored by code",
         [](ProjectState& s) {
             _store_budget_manual_units_by_code(s, QStringLiteral("21-2"), Json{{"labor_unit", 160}});
         }},
        {"identity given to a manual row", [](ProjectState& s) { manual_row_identity(s, 2); }},
        {"manual rows imported",
         [](ProjectState& s) {
             put_imported_manual_rows(s, {Json{{"code", "24-1"}, {"name", "Imported"}, {"quantity", 1}}},
                                      false);
         }},
        {"codes moved",
         [](ProjectState& s) {
             move_budget_codes(s, {{"21-1", "21-9"}, {"24", "25"}});
         }},
        {"manual rows renumbered in another code format",
         [](ProjectState& s) { renumber_manual_budget_codes(s, code_lookup(), QStringLiteral("dot")); }},
        {"code entries of a deleted manual row dropped",
         [](ProjectState& s) { drop_deleted_manual_row_code_entries(s, 0); }},
        {"stale bid package links cleaned", [](ProjectState& s) { _clear_stale_procurement_price_data(s); }},
        {"prices refreshed from the book",
         [](ProjectState& s) {
             apply_budget_pricebook_refresh(s, [](const QString& name) {
                 return name == QLatin1String("Screed") || name == QLatin1String("Floor") ||
                                name == QLatin1String("Tiles")
                            ? BudgetBookPrices{33.0, 4.0, QStringLiteral("Book")}
                            : BudgetBookPrices{};
             });
         }},
        {"item deleted",
         [](ProjectState& s) {
             ItemFocusIndices focus;
             delete_item(s, focus, 0);
         },
         true},
        {"items sorted", [](ProjectState& s) { rebuild_items_sorted(s); }, true},
        {"unit system switched",
         [](ProjectState& s) { switch_project_unit_system(s, QStringLiteral("imperial")); }},
        {"manual rows priced by a build", [](ProjectState& s) { build_and_store(s); }},
    };
    return paths;
}

TEST(BudgetUndoCounts, EveryWriteIsUndoneAndRedoneWhateverTheStoresShare)
{
    for (const WritePath& path : write_paths()) {
        SCOPED_TRACE(path.name);
        const auto state = priced_project();
        // The earlier edit's snapshot, then the write.
        push_budget_undo(*state, *state);
        const BudgetSection before = stores_of(*state);
        path.write(*state);
        const BudgetSection written = stores_of(*state);
        ASSERT_NE(differing(before, written), "") << "the case writes nothing";
        // The next edit, of a store of its own.
        push_budget_undo(*state, *state);
        state->_budget_manual_values.edit()[{"next", "edit"}] = Json{{"material_unit", 1}};
        const BudgetSection next = stores_of(*state);

        undo_once(*state);
        EXPECT_EQ(differing(stores_of(*state), written), "") << "undo of the next edit";
        redo_once(*state);
        EXPECT_EQ(differing(stores_of(*state), next), "") << "redo of the next edit";
        undo_once(*state);
        undo_once(*state);
        EXPECT_EQ(differing(stores_of(*state), before, !path.moves_items), "") << "undo of the earlier edit";
        redo_once(*state);
        EXPECT_EQ(differing(stores_of(*state), written), "") << "redo of the earlier edit";
    }
}

// Undo and redo back and forth over edits of different stores: a restored store stands for the
// snapshot it came from, so that the snapshots taken after it share only what is the same.
TEST(BudgetUndoCounts, WalkingBackAndForthGivesEachStateAgain)
{
    const auto state = priced_project();
    std::vector<BudgetSection> states{stores_of(*state)};
    const std::vector<std::function<void(ProjectState&)>> edits = {
        [](ProjectState& s) { s._budget_overrides.edit()[1]["material_unit"] = 21; },
        [](ProjectState& s) { s._manual_budget_rows.edit()[0]["quantity"] = 101; },
        [](ProjectState& s) { s._budget_overrides.edit()[1]["material_unit"] = 22; },
        [](ProjectState& s) { s._budget_code_overrides.edit().erase(QStringLiteral("22")); },
        [](ProjectState& s) { s._manual_budget_rows.edit()[0]["quantity"] = 102; },
    };
    for (const auto& edit : edits) {
        push_budget_undo(*state, *state);
        edit(*state);
        states.push_back(stores_of(*state));
    }
    const int last = static_cast<int>(edits.size());
    int at = last;
    const auto expect_at = [&](int step) {
        EXPECT_EQ(differing(stores_of(*state), states[static_cast<std::size_t>(step)]), "")
            << "at step " << step;
    };
    // Down to the start, up two, down one, up to the end, down to the start again.
    for (const int to : {0, 2, 1, last, 0}) {
        while (at > to) {
            undo_once(*state);
            expect_at(--at);
        }
        while (at < to) {
            redo_once(*state);
            expect_at(++at);
        }
    }
}

// What an edit did not touch is shared, not copied; a build or a renumbering that changes nothing
// changes no count either.
TEST(BudgetUndoCounts, UnchangedStoresAreSharedAcrossBuildsAndRenumberings)
{
    const auto state = priced_project();
    _clear_stale_procurement_price_data(*state);
    build_and_store(*state);
    push_budget_undo(*state, *state);
    state->_budget_overrides.edit()[1]["material_unit"] = 25;
    // What runs before and after every refresh, with nothing left to change.
    renumber_manual_budget_codes(*state, code_lookup(), QStringLiteral("hyphen"));
    build_and_store(*state);
    _clear_stale_procurement_price_data(*state);
    push_budget_undo(*state, *state);

    const auto& undo = state->_budget_undo_stack;
    ASSERT_EQ(undo.size(), 2u);
    const BudgetUndoSnapshot& first = undo[0];
    const BudgetUndoSnapshot& second = undo[1];
    EXPECT_NE(first.budget_overrides.get(), second.budget_overrides.get());
    EXPECT_EQ(first.manual_rows.get(), second.manual_rows.get());
    EXPECT_EQ(first.budget_code_overrides.get(), second.budget_code_overrides.get());
    EXPECT_EQ(first.budget_unmapped_overrides.get(), second.budget_unmapped_overrides.get());
    EXPECT_EQ(first.budget_manual_values.get(), second.budget_manual_values.get());
    EXPECT_EQ(first.budget_manual_units_by_code.get(), second.budget_manual_units_by_code.get());
}

} // namespace
} // namespace kelvoran
