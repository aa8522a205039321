// The budget a viewer file carries: the window's last rows cut to the scope (prices, manual rows,
// the group rule, restricted sub-components, the fallback), the phase budgets, the budget code and
// layer name of a sub-component, and the code hierarchy.

#include "kelvoran/exports/viewer_budget.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

using namespace kelvoran;

namespace {

// The quantity is a variant cell: callers pass an empty text for groups and totals, a number, or a
// text with a decimal comma. The last two texts of the row stay empty.
BudgetRow budget_row(const char* code, const char* name, BudgetCell qty, const char* unit, double mu,
                     double lu, double mt, double lt, double total, const char* note = "")
{
    return {QString::fromUtf8(code),
            QString::fromUtf8(name),
            qty,
            QString::fromUtf8(unit),
            mu,
            lu,
            mt,
            lt,
            total,
            QString::fromUtf8(note),
            QString(),
            QString()};
}

// The builder lambda captures this, so a copied or moved fixture would still record into the old
// object. Tests keep it as a local and read the built_ members after the call.
struct Fixture
{
    ViewerBudgetSource source;
    Json data;
    std::vector<std::pair<int, double>> built_totals;
    std::set<int> built_filter;
    std::optional<MeasurementRatios> built_shares;

    explicit Fixture(bool with_manual_rows = true)
    {
        // The quantity "10,0" is text on purpose of the check that it arrives as the number 10.0.
        // Rows, row_to_item and row_sources run in parallel, so a row added to one needs an entry
        // in the other two.
        source.rows = {budget_row("1", "Group", QString(), "", 0, 0, 130, 30, 160),
                       budget_row("117", "Walls", QStringLiteral("10,0"), "m2", 5, 3, 50, 30, 80, "gross"),
                       budget_row("118", "Floors", 20.0, "m2", 4, 0, 80, 0, 80),
                       budget_row("2", "Other", QString(), "", 0, 0, 0, 0, 0)};
        source.row_to_item = {std::nullopt, 0, 1, std::nullopt};
        source.row_sources = {{}, {0}, {1}, {}};
        if (with_manual_rows) {
            source.rows.push_back(budget_row("3", "Extra", 1.0, "tk", 100, 0, 100, 0, 100));
            source.rows.push_back(budget_row("4", "Noted", 2.0, "tk", 10, 0, 20, 0, 20, "extra"));
            // Negative indexes mark manual rows, while groups and the total have no index at all.
            source.row_to_item.insert(source.row_to_item.end(), {-1, -2});
            source.row_sources.push_back({-1});
            source.row_sources.push_back({-2});
        }
        // The 999 matches no sum of the other rows, so a right total in the output has to be
        // computed anew.
        source.rows.push_back(budget_row("", "Project total", QString(), "", 0, 0, 999, 999, 999));
        source.row_to_item.push_back(std::nullopt);
        source.row_sources.push_back({});
        // The last two numbers of a measurement are multiplied in the totals handed to the
        // builder: measurement 2 gives 4 x 2 = 8 for item 1.
        source.measurements = {
            {1, {0, "a.pdf", 10.0, 1.0}}, {2, {1, "b.pdf", 4.0, 2.0}}, {3, {0, "a.pdf", 6.0, 1.0}}};
        source.build_rows = [this](const std::vector<std::pair<int, double>>& totals,
                                   const std::set<int>& filter, const MeasurementRatios* shares) {
            built_totals = totals;
            built_filter = filter;
            // The shares come as a pointer that may be null. Copying them keeps them readable
            // after the call and keeps "none given" apart from an empty set.
            built_shares = shares != nullptr ? std::optional(*shares) : std::nullopt;
            // The builder returns the same rows whatever it is asked. Code 119 occurs nowhere in
            // the source rows, so seeing it proves that the rows were rebuilt.
            return std::vector<BudgetRow>{budget_row("1", "Group", QString(), "", 0, 0, 9, 0, 9),
                                          budget_row("118", "Floors", 8.0, "m2", 4, 0, 32, 0, 32),
                                          budget_row("119", "Skirting", 3.0, "m", 1, 0, 3, 0, 3)};
        };
        // The two sub-components of the first item reach the row "Walls" by different ways: one by
        // its code, the other by a layer name whose outer spaces have to be ignored.
        data = Json::parse(R"({"classification": "EVS",
            "items": [{"name": "Wall", "evs_class": "117",
                       "subcomponents": [{"name": "Brick", "evs_class": "1170000001"},
                                         {"name": "Other", "evs_class": "999", "parameters": {"layer_name": "  Walls "}}]},
                      {"name": "Floor", "evs_class": "118"}],
            "measurements": [{"id": 1, "item_idx": 0, "pdf_path": "a.pdf"},
                             {"id": 2, "item_idx": 1, "pdf_path": "b.pdf"},
                             {"id": 3, "item_idx": 0, "pdf_path": "a.pdf"}]})");
    }
};

std::vector<std::string> codes_of(const JsonList& rows)
{
    std::vector<std::string> codes;
    for (const Json& row : rows)
        codes.push_back(row["code"].get<std::string>());
    return codes;
}

} // namespace

TEST(ViewerBudget, ProjectRowsOfTheScopeWithAndWithoutPrices)
{
    Fixture f;
    const JsonList priced =
        _viewer_budget_rows(f.source, f.data, {"a.pdf"}, {0, 1}, std::nullopt, true, std::nullopt);
    // Floors stand only on b.pdf; the group "2" has no leaf under it; manual rows always come.
    EXPECT_EQ(codes_of(priced), (std::vector<std::string>{"1", "117", "3", "4", ""}));
    const Json& walls = priced[1];
    EXPECT_EQ(walls["qty"], 10.0);
    EXPECT_EQ(walls["material_total"], 50.0);
    EXPECT_EQ(walls["calculation"], "gross");
    EXPECT_EQ(walls["source_item_idx"], 0);
    // The list is taken from the row's entry in row_sources, which is {0} for this row.
    EXPECT_EQ(walls["source_measurement_ids"], Json::array({0}));
    EXPECT_EQ(priced[0]["is_group"], true);
    EXPECT_EQ(priced[2]["is_manual"], true);
    EXPECT_EQ(priced[2]["calculation"], "Käsitsi lisatud rida");
    EXPECT_EQ(priced[2]["comment"], "Käsitsi lisatud rida");
    // A manual row's own note is kept behind the fixed text, and its negative index is written as
    // null.
    EXPECT_EQ(priced[3]["calculation"], "Käsitsi lisatud rida. extra");
    EXPECT_EQ(priced[3]["source_item_idx"], nullptr);
    // The total sums the written leaf and manual rows, not the group's own total.
    const Json& total = priced.back();
    EXPECT_EQ(total["is_total"], true);
    // Material is 50 + 100 + 20 = 170 and labor 30, from the walls and the two manual rows. Adding
    // the group's 130 would count the walls twice.
    EXPECT_EQ(total["material_total"], 170.0);
    EXPECT_EQ(total["labor_total"], 30.0);
    EXPECT_EQ(total["total"], 200.0);

    const JsonList bare =
        _viewer_budget_rows(f.source, f.data, {"a.pdf"}, {0, 1}, std::nullopt, false, std::nullopt);
    EXPECT_EQ(codes_of(bare), (std::vector<std::string>{"1", "117", "3", "4"}))
        << "no total row without prices";
    // The price keys stay in every row with the value 0, so a reader of the rows finds the same
    // members with and without prices.
    for (const Json& row : bare) {
        for (const char* key : {"material_unit", "labor_unit", "material_total", "labor_total", "total"})
            EXPECT_EQ(row[key], 0.0) << row["code"] << " " << key;
    }
    EXPECT_EQ(bare[1]["qty"], 10.0) << "quantities stay";
}

TEST(ViewerBudget, RestrictedSubcomponentsKeepRowsByCodeOrName)
{
    Fixture f;
    struct Case
    {
        const char* name;
        // These are positions in the item's list of sub-components. An empty set means that none
        // is chosen, unlike a missing choice, which restricts nothing.
        std::set<int> positions;
        bool walls_kept;
    };
    const std::vector<Case> cases{
        {"no chosen sub-component", {}, false},
        {"a sub-component whose EVS budget code is the row's", {0}, true},
        {"a sub-component whose layer name is the row's description", {1}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Position 0 matches because 1170000001 shortens to 117 under EVS. Position 1 has the
        // foreign code 999 and matches by its layer name alone.
        const ViewerSublayerChoice choice = std::map<int, std::set<int>>{{0, c.positions}};
        const JsonList rows =
            _viewer_budget_rows(f.source, f.data, {"a.pdf"}, {0}, choice, true, std::nullopt);
        const auto codes = codes_of(rows);
        EXPECT_EQ(std::find(codes.begin(), codes.end(), "117") != codes.end(), c.walls_kept);
    }
}

TEST(ViewerBudget, FallsBackOnTheMeasurementsWhenTheBudgetGivesOneLeaf)
{
    // Manual rows come with every scope, so they are left out here to leave Floors as the single
    // row under its group.
    Fixture f(false);
    // Measurement 2 alone: only Floors of the window's rows, so the rows are built again from it.
    const JsonList rows = _viewer_budget_rows(f.source, f.data, {"a.pdf", "b.pdf"}, {0, 1}, std::nullopt,
                                              true, std::set<int>{2});
    EXPECT_EQ(codes_of(rows), (std::vector<std::string>{"1", "118", "119"}));
    // Rebuilt rows have no counterpart in row_to_item, so the key is absent rather than null.
    EXPECT_FALSE(rows[1].contains("source_item_idx"));
    EXPECT_EQ(f.built_totals, (std::vector<std::pair<int, double>>{{1, 8.0}}));
    EXPECT_EQ(f.built_filter, (std::set<int>{2}));
    EXPECT_FALSE(f.built_shares.has_value());

    // A builder that fails leaves the first rows.
    f.source.build_rows = [](const auto&, const auto&, const auto*) -> std::vector<BudgetRow> {
        throw std::runtime_error("no budget");
    };
    const JsonList kept = _viewer_budget_rows(f.source, f.data, {"a.pdf", "b.pdf"}, {0, 1}, std::nullopt,
                                              true, std::set<int>{2});
    EXPECT_EQ(codes_of(kept), (std::vector<std::string>{"1", "118", ""}));
}

TEST(ViewerBudget, PhaseRowsTakeTheSharesOfChosenMeasurements)
{
    Fixture f;
    // Phase id leads to measurement id and its share. Measurement 2 has a share in phase 1 as
    // well, but lies on b.pdf and so must not count there.
    f.source.phase_ratios = PhaseRatios{{1, {{1, 0.5}, {2, 1.0}, {3, 1.5}}}, {2, {{2, 1.0}}}};
    JsonList phases{Json{{"id", 1}, {"viewer_key", "1||a.pdf||0||North||0"}, {"name", "North"}},
                    Json{{"id", 2}, {"viewer_key", "2||b.pdf||0||South||1"}, {"name", "South"}}};
    // Each phase that has rows is written twice, under its id and under its viewer key, so a size
    // of 2 means a single phase.
    const Json rows = _viewer_phase_budget_rows(f.source, phases, {"a.pdf"}, {0, 1}, false);
    // South holds only a measurement on b.pdf, which is not chosen.
    EXPECT_EQ(rows.size(), 2u);
    // The result is const, and reading a missing key of a const object is undefined, so the key is
    // asserted before the loop below uses it.
    ASSERT_TRUE(rows.contains("1"));
    ASSERT_TRUE(rows.contains("1||a.pdf||0||North||0"));
    EXPECT_FALSE(rows.contains("2"));
    // 10 x 0.5 + 6 x 1 (the share held at 1) for the wall item.
    EXPECT_EQ(f.built_totals, (std::vector<std::pair<int, double>>{{0, 11.0}}));
    ASSERT_TRUE(f.built_shares);
    EXPECT_EQ(f.built_shares->at(1), 0.5);
    EXPECT_EQ(f.built_shares->at(3), 1.0);
    // Measurement 2 is missing from the filter because of its file, not its share, which is a full
    // 1.0 in this phase.
    EXPECT_EQ(f.built_filter, (std::set<int>{1, 3}));
    for (const Json& row : rows["1"]) {
        EXPECT_EQ(row["total"], 0.0);
        EXPECT_EQ(row["is_manual"], false);
    }
    // The phase's own total label counts as a total row.
    const Json total = _viewer_budget_row_dict(budget_row("", "North total", QString(), "", 0, 0, 1, 1, 2),
                                               true, QStringLiteral("North total"));
    EXPECT_EQ(total["is_total"], true);
    EXPECT_EQ(total["is_group"], false);
    // Null stands for a row not worth writing: here one with a quantity but neither code nor name,
    // then one with code and name but no other cell set.
    EXPECT_TRUE(_viewer_budget_row_dict({QString(), QString(), 1.0, QStringLiteral("m")}).is_null());
    EXPECT_TRUE(_viewer_budget_row_dict({QStringLiteral("1"), QStringLiteral("x")}).is_null());
}

TEST(ViewerBudget, BudgetCodesLayerNamesAndTheHierarchy)
{
    struct CodeCase
    {
        const char* raw;
        const char* classification;
        const char* expected;
    };
    // The cut to three digits needs the EVS classification, in any letter case, and a code of
    // digits alone. "B2010" and "11.7" therefore pass unchanged, and outer spaces are dropped.
    for (const CodeCase& c : std::vector<CodeCase>{{" 1170000001 ", "EVS", "117"},
                                                   {"1170000001", "evs", "117"},
                                                   {"1170000001", "UNIFORMAT2", "1170000001"},
                                                   {"117", "EVS", "117"},
                                                   {"B2010", "EVS", "B2010"},
                                                   {"11.7", "EVS", "11.7"},
                                                   {"", "EVS", ""}}) {
        EXPECT_EQ(
            _viewer_budget_code(QString::fromUtf8(c.raw), QString::fromUtf8(c.classification)).toStdString(),
            c.expected)
            << c.raw << " " << c.classification;
    }

    const Json item{{"name", "Wall  item"}};
    // The sources are tried in order: viewer_name wins over name, then comes display_name from the
    // parameters, then the item's name, then a fixed text. Runs of spaces and line breaks shrink
    // to one space.
    EXPECT_EQ(_viewer_layer_name(Json{{"name", "x"}, {"viewer_name", " Brick \n layer "}}, item),
              "Brick layer");
    EXPECT_EQ(_viewer_layer_name(Json{{"parameters", {{"display_name", "From params"}}}}, item),
              "From params");
    EXPECT_EQ(_viewer_layer_name(Json::object(), item), "Wall item");
    EXPECT_EQ(_viewer_layer_name(Json::object(), Json::object()), "Unnamed layer");

    CodeMap lookup;
    for (const auto& [code, name] :
         {std::pair{"1", "Building"}, std::pair{"11", "Frame"}, std::pair{"117", "Walls"}}) {
        auto node = std::make_shared<CodeTreeNode>();
        node->code = QString::fromLatin1(code);
        node->name = QString::fromLatin1(name);
        lookup.assign(node->code, node);
    }
    // The input holds 117 both by itself and as a prefix of the longer code, yet it gets one
    // entry. The blank code gets none.
    const Json hierarchy = _build_viewer_code_hierarchy(&lookup, {"1170000001", "117", " ", "B2010"});
    std::vector<std::pair<std::string, int>> levels;
    for (const auto& [code, entry] : hierarchy.items())
        levels.emplace_back(code, entry["level"].get<int>());
    // Comparing a vector checks the order of the keys too. The level is the place in the chain:
    // 1170000001 follows four prefixes and is 5, while B2010 has no prefixes and is 1.
    EXPECT_EQ(levels, (std::vector<std::pair<std::string, int>>{
                          {"1", 1}, {"11", 2}, {"117", 3}, {"1170", 4}, {"1170000001", 5}, {"B2010", 1}}));
    EXPECT_EQ(hierarchy["117"]["name"], "Walls");
    // A prefix that the lookup doesn't know still gets its entry, with an empty name.
    EXPECT_EQ(hierarchy["1170"]["name"], "");
    // Without a lookup the chain is the leading digits' first four prefixes.
    EXPECT_EQ(_viewer_code_chain(nullptr, QStringLiteral("4321x")), (QStringList{"4", "43", "432", "4321"}));
    EXPECT_TRUE(_viewer_code_chain(nullptr, QStringLiteral("B2010")).isEmpty());
}

// The hierarchy of thousands of codes, as the one-by-one insert into the object made it: the same
// text, keys in the same order.
TEST(ViewerBudget, CodeHierarchyOfManyCodesReadsAsInsertedOneByOne)
{
    CodeMap lookup;
    // The lookup knows single digits only, so with it the first level has names and the deeper
    // levels have none.
    for (int i = 1; i <= 9; ++i) {
        auto node = std::make_shared<CodeTreeNode>();
        node->code = QString::number(i);
        node->name = QStringLiteral("Group %1").arg(i);
        lookup.assign(node->code, node);
    }
    std::vector<QString> codes;
    // 7919 shares no factor with 4000, so the 3000 codes are all different, lie between 1000 and
    // 4999 and come unsorted. Every fifth has a trailing space, which would make a separate key if
    // it were not trimmed.
    for (int i = 0; i < 3000; ++i)
        codes.push_back(QString::number(1000 + (i * 7919) % 4000) +
                        (i % 5 == 0 ? QStringLiteral(" ") : QString()));
    codes.push_back(QStringLiteral("B2010"));
    codes.push_back(QString());
    for (const CodeMap* map : {static_cast<const CodeMap*>(nullptr), static_cast<const CodeMap*>(&lookup)}) {
        // The set gives the plain insert its trimmed, sorted and distinct codes, while the
        // function under test gets the raw list and has to reach the same order itself.
        std::set<QString> distinct;
        for (const QString& code : codes) {
            if (!code.trimmed().isEmpty())
                distinct.insert(code.trimmed());
        }
        Json expected = Json::object();
        for (const QString& code : distinct) {
            QStringList chain = _viewer_code_chain(map, code);
            // The chain can lack the code itself: it is empty for "B2010" without a lookup, so the
            // code is appended and stands at level 1.
            if (!chain.contains(code))
                chain.append(code);
            for (int level = 0; level < chain.size(); ++level) {
                const std::string key = chain[level].toStdString();
                // The first insert wins, so a prefix shared by many codes, such as "1", is written
                // once and keeps its first level.
                if (!expected.contains(key))
                    expected[key] = Json{{"code", key},
                                         {"name", _viewer_code_name(map, chain[level]).toStdString()},
                                         {"level", level + 1}};
            }
        }
        const Json made = _build_viewer_code_hierarchy(map, codes);
        // Comparing the dumped text also catches a difference in key order, which comparing the
        // objects could miss.
        EXPECT_EQ(dump_json(made, -1), dump_json(expected, -1))
            << (map != nullptr ? "with" : "without") << " a lookup";
        // The 3000 number codes and B2010 already make 3001 entries before prefixes, so two equal
        // but empty results can't pass.
        EXPECT_GT(made.size(), 3000u);
    }
}
