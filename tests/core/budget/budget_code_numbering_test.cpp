// Numbering manual rows under standard codes: the next free child code, the renumbering before a
// build (gaps closed, duplicates given fresh numbers, the code format followed) with the stored
// prices moving along with their rows, and the group code of the sub-component budgets.

#include "kelvoran/budget/budget_codes.h"
#include "kelvoran/budget/budget_formula.h"
#include "kelvoran/budget/budget_stores.h"

#include <memory>

#include <gtest/gtest.h>

namespace kelvoran {
namespace {

CodeMap lookup()
{
    CodeMap map;
    for (const char* code : {"2", "21", "211", "212", "A", "A.1", "3"}) {
        auto node = std::make_shared<CodeTreeNode>();
        node->code = QString::fromUtf8(code);
        node->name = QStringLiteral("Class ") + node->code;
        map.assign(node->code, node);
    }
    return map;
}

Json manual(const char* code, const char* name = "Row")
{
    return Json{{"code", code}, {"name", name}, {"quantity", 1}, {"unit", "m2"}};
}

QStringList codes_of(const JsonList& rows)
{
    QStringList codes;
    for (const Json& row : rows)
        codes.append(manual_row_text(row, "code"));
    return codes;
}

// A take-off row the last build showed.
void shown(BudgetSection& budget, const char* code, std::optional<int> item = 0)
{
    budget._last_budget_evs_rows.push_back(BudgetRow{QString::fromUtf8(code), QStringLiteral("Leaf"), 1.0});
    budget._budget_row_to_item.push_back(item);
}

TEST(BudgetCodeNumbering, NextChildCodeIsOnePastTheHighestShownOrManual)
{
    struct Case
    {
        const char* parent;
        QStringList shown;
        std::vector<const char*> manual;
        const char* format;
        const char* expected;
    };
    const std::vector<Case> cases{
        {"211", {}, {}, "hyphen", "211-1"},
        {" 211 ", {"211-1", "211-2", "212-7"}, {}, "hyphen", "211-3"},
        {"211", {"211-1"}, {"2110000009", "211.4"}, "zeros7", "2110000010"},
        // 2119 is child 9 of 211 in the append format; 211-x is no child.
        {"211", {"211-1", "211-x", "2119"}, {}, "dot", "211.10"},
        {"A.1", {"A.1-3"}, {}, "slash", "A.1/4"},
        {"211", {}, {"211-2"}, "unknown format", "2110000003"},
        {"211", {}, {"211-001"}, "hyphen3", "211-002"},
        {"  ", {"211-1"}, {}, "hyphen", ""},
        // The largest number a code can hold stays the largest; past it the code has no number.
        {"211", {"211-9223372036854775807", "211-99999999999999999999"}, {}, "hyphen", "211-9223372036854775807"},
    };
    for (const Case& c : cases) {
        JsonList rows;
        for (const char* code : c.manual)
            rows.push_back(manual(code));
        EXPECT_EQ(_next_manual_budget_child_code(QString::fromUtf8(c.parent), c.shown, rows,
                                                 QString::fromUtf8(c.format)),
                  QString::fromUtf8(c.expected))
            << c.parent << " " << c.format;
    }
}

// A row added now counts what the last build showed, manual rows included, and the manual rows.
TEST(BudgetCodeNumbering, NextChildCodeOfABudgetReadsItsShownRowsAndManualRows)
{
    BudgetSection budget;
    shown(budget, "211-4");
    shown(budget, "212-9");
    budget._manual_budget_rows = JsonList{manual("211-6")};
    EXPECT_EQ(_next_manual_budget_child_code(budget, "211", "hyphen"), QStringLiteral("211-7"));
    budget._manual_budget_rows.edit().clear();
    EXPECT_EQ(_next_manual_budget_child_code(budget, "211", "slash"), QStringLiteral("211/5"));
    EXPECT_EQ(_next_manual_budget_child_code(budget, "3", "append"), QStringLiteral("31"));
}

TEST(BudgetCodeNumbering, RenumberingClosesGapsSplitsDuplicatesAndFollowsTheFormat)
{
    const CodeMap codes = lookup();
    struct Case
    {
        const char* name;
        QStringList shown;
        std::vector<const char*> manual;
        const char* format;
        QStringList expected;
    };
    const std::vector<Case> cases{
        {"a gap closes", {"211-1", "211-2"}, {"211-5"}, "hyphen", {"211-3"}},
        {"duplicates in list order", {"211-1"}, {"211-2", "211-2"}, "hyphen", {"211-2", "211-3"}},
        // A shown row of a manual row's own code is that manual row as the last build showed it.
        {"a shown code of a manual row", {"211-1"}, {"211-1"}, "hyphen", {"211-1"}},
        {"format switch", {"211-1"}, {"211-2", "211-3"}, "dot", {"211.2", "211.3"}},
        {"numeric codes", {}, {"2110000003", "2120000001"}, "hyphen", {"211-1", "212-1"}},
        {"standard codes and odd codes stay", {}, {"211", "A.1", "", "free text", "211-x"}, "hyphen",
         {"211", "A.1", "", "free text", "211-x"}},
        {"rows under several parents", {"212-1"}, {"212-4", "211-9", "212-2"}, "hyphen3",
         {"212-002", "211-001", "212-003"}},
        // The largest number taken: the next one cannot be counted past it.
        {"the largest number", {"211/9223372036854775807"}, {"211-9223372036854775807"}, "hyphen",
         {"211-9223372036854775807"}},
    };
    for (const Case& c : cases) {
        JsonList rows;
        for (const char* code : c.manual)
            rows.push_back(manual(code));
        _reformat_manual_budget_row_codes(rows, c.shown, codes, QString::fromUtf8(c.format));
        EXPECT_EQ(codes_of(rows), c.expected) << c.name;
        // Once numbered, a second pass changes nothing.
        EXPECT_TRUE(_reformat_manual_budget_row_codes(rows, c.shown, codes, QString::fromUtf8(c.format)).empty())
            << c.name;
    }

    // An imported row keeps its code and takes no number.
    JsonList rows{manual("211-7"), manual("211-7")};
    rows[0]["external_budget_import"] = true;
    _reformat_manual_budget_row_codes(rows, {}, codes, QStringLiteral("hyphen"));
    EXPECT_EQ(codes_of(rows), (QStringList{"211-7", "211-1"}));
}

// Two rows of one code, then a switch from hyphen to dot: the codes follow the format and the
// typed unit prices follow the rows, under both spellings of the by-code store.
TEST(BudgetCodeNumbering, FormatSwitchMovesTypedPricesWithTheirRows)
{
    const CodeMap codes = lookup();
    BudgetSection budget;
    shown(budget, "211-1");
    budget._manual_budget_rows = JsonList{manual("211-2", "Plaster"), manual("211-2", "Paint")};
    _store_budget_manual_units_by_code(budget, "211-2", Json{{"material_unit", 4.0}, {"manual_price", true}});

    EXPECT_EQ(renumber_manual_budget_codes(budget, codes, "hyphen"), (CodeRenames{{"211-2", "211-3"}}));
    EXPECT_EQ(codes_of(budget._manual_budget_rows), (QStringList{"211-2", "211-3"}));
    // Both rows showed the price typed under their shared code, and both keep it.
    for (const char* code : {"211-2", "211-3"})
        EXPECT_EQ(budget._budget_manual_units_by_code.at(code)["material_unit"], 4.0) << code;

    budget._budget_manual_units_by_code.edit()["211-3"]["material_unit"] = 6.0;
    const CodeRenames renamed = renumber_manual_budget_codes(budget, codes, "dot");
    EXPECT_EQ(renamed, (CodeRenames{{"211-2", "211.2"}, {"211-3", "211.3"}}));
    EXPECT_EQ(codes_of(budget._manual_budget_rows), (QStringList{"211.2", "211.3"}));
    EXPECT_EQ(budget._budget_manual_units_by_code.at("211.2")["material_unit"], 4.0);
    EXPECT_EQ(budget._budget_manual_units_by_code.at("211.3")["material_unit"], 6.0);
    EXPECT_EQ(budget._budget_manual_units_by_code.count("211-2"), 0u);
    EXPECT_EQ(budget._budget_manual_units_by_code.count("211-3"), 0u);
}

// Deleting 211-2 of three rows: 211-3 becomes 211-2 and shows its own prices, not the deleted
// row's, and nothing is left under 211-3 for the next row numbered so. Entries of every store move
// in one pass, so the shift never hands one row's entry to its neighbour.
TEST(BudgetCodeNumbering, DeletingARowShiftsTheRowsBelowWithTheirOwnPrices)
{
    const CodeMap codes = lookup();
    BudgetSection plain;
    plain._manual_budget_rows =
        JsonList{manual("211-1", "One"), manual("211-2", "Two"), manual("211-3", "Three")};
    for (int n = 1; n <= 3; ++n) {
        const QString code = QStringLiteral("211-%1").arg(n);
        _store_budget_manual_units_by_code(plain, code, Json{{"material_unit", n}, {"manual_price", true}});
        plain._budget_code_overrides.edit()[code] =
            Json{{"code", code.toStdString()}, {"labor_unit", 10 * n}};
    }
    plain._budget_unmapped_overrides.edit()[{"211-3", "Three", "m2"}] = Json{{"10", "third"}};
    plain._budget_unmapped_overrides.edit()[{"211-2", "Two", "m2"}] = Json{{"10", "second"}};
    EXPECT_TRUE(drop_deleted_manual_row_code_entries(plain, 1));
    plain._manual_budget_rows.edit().erase(plain._manual_budget_rows.begin() + 1);
    renumber_manual_budget_codes(plain, codes, "hyphen");
    EXPECT_EQ(codes_of(plain._manual_budget_rows), (QStringList{"211-1", "211-2"}));
    EXPECT_EQ(plain._budget_manual_units_by_code.at("211-2")["material_unit"], 3);
    EXPECT_EQ(plain._budget_code_overrides.at("211-2")["labor_unit"], 30);
    EXPECT_EQ(plain._budget_code_overrides.at("211-2")["code"], "211-2");
    EXPECT_EQ(plain._budget_unmapped_overrides.at({"211-2", "Three", "m2"})["10"], "third");
    EXPECT_EQ(plain._budget_unmapped_overrides.count({"211-2", "Two", "m2"}), 0u);
    for (const char* gone : {"211-3"}) {
        EXPECT_EQ(plain._budget_manual_units_by_code.count(gone), 0u);
        EXPECT_EQ(plain._budget_code_overrides.count(gone), 0u);
    }
    EXPECT_EQ(plain._budget_manual_units_by_code.at("211-1")["material_unit"], 1);
    EXPECT_EQ(plain._budget_manual_units_by_code.size(), 2u);
}

// A formula reads other rows by code: when the rows it reads are renumbered (211-3 becomes 211-2 after
// a delete, then the format switches to dots), it reads them under their new codes, in every way a
// reference is written; a reference to a code no row gave away stays as written.
TEST(BudgetCodeNumbering, FormulasFollowTheRowsTheyReadWhenCodesAreRenumbered)
{
    const CodeMap codes = lookup();
    BudgetSection budget;
    budget._manual_budget_rows =
        JsonList{manual("211-1", "One"), manual("211-3", "Three"), manual("211-4", "Sum")};
    budget._manual_budget_rows.edit()[2]["quantity_formula"] =
        R"(=qty("211-3")*2 + total('211-1') + unit( "211-3" ) + qty("9"))";
    renumber_manual_budget_codes(budget, codes, "hyphen");
    ASSERT_EQ(codes_of(budget._manual_budget_rows), (QStringList{"211-1", "211-2", "211-3"}));
    EXPECT_EQ(budget._manual_budget_rows[2]["quantity_formula"],
              R"(=qty("211-2")*2 + total('211-1') + unit( "211-2" ) + qty("9"))");

    renumber_manual_budget_codes(budget, codes, "dot");
    EXPECT_EQ(budget._manual_budget_rows[2]["quantity_formula"],
              R"(=qty("211.2")*2 + total("211.1") + unit( "211.2" ) + qty("9"))");
}

TEST(BudgetCodeNumbering, AFormulaThatCannotBeReadOrNamesNoCodeIsLeftAsWritten)
{
    const auto renamed = [](const QString& code) -> std::optional<QString> {
        return code == QLatin1String("2") ? std::optional<QString>(QStringLiteral("3")) : std::nullopt;
    };
    for (const char* formula : {R"(=qty("2)", "=2*qty", R"(=max("2"))", "", R"(=qty("2", "2"))"})
        EXPECT_EQ(_rename_formula_codes(QString::fromUtf8(formula), renamed), QString::fromUtf8(formula))
            << formula;
    EXPECT_EQ(_rename_formula_codes("=qty(2)*2", renamed), R"(=qty("3")*2)");
    EXPECT_EQ(_rename_formula_codes(R"(=qty("a\"b"))",
                                    [](const QString& code) -> std::optional<QString> {
                                        return code == QLatin1String("a\"b")
                                                   ? std::optional<QString>(QStringLiteral("c\\d"))
                                                   : std::nullopt;
                                    }),
              R"(=qty("c\\d"))");
}

TEST(BudgetCodeNumbering, ADeletedRowsEntriesStayWhileAnotherRowHasItsCode)
{
    BudgetSection budget;
    budget._manual_budget_rows = JsonList{manual("211-2", "A"), manual("211-2", "B"), manual("", "C")};
    _store_budget_manual_units_by_code(budget, "211-2", Json{{"material_unit", 2}});
    EXPECT_FALSE(drop_deleted_manual_row_code_entries(budget, 0));
    EXPECT_FALSE(drop_deleted_manual_row_code_entries(budget, 2));
    EXPECT_FALSE(drop_deleted_manual_row_code_entries(budget, 7));
    budget._manual_budget_rows.edit().erase(budget._manual_budget_rows.begin());
    shown(budget, "211-2");
    EXPECT_FALSE(drop_deleted_manual_row_code_entries(budget, 0));
    EXPECT_EQ(budget._budget_manual_units_by_code.count("211-2"), 1u);
}

TEST(BudgetCodeNumbering, GroupCodeOfTheSubcomponentBudgets)
{
    const CodeMap codes = lookup();
    struct Case
    {
        const char* code;
        const char* classification;
        const char* expected;
    };
    const std::vector<Case> cases{
        {"", "EVS", ""},           {" 211 ", "EVS", "211"},       {"2110000003", "EVS", "211"},
        {"211-4", "Uniclass", "211"}, {"2199", "EVS", "21"},      {"9999", "evs", "999"},
        {"9999", "Uniclass", "9999"}, {"99", "EVS", "99"},         {"A.1-2", "EVS", "A.1"},
        {"A7", "EVS", "A"},        {"X_1234", "Other", "X_1234"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(_hierarchy_code_for_budget_group(codes, QString::fromUtf8(c.classification),
                                                   QString::fromUtf8(c.code)),
                  QString::fromUtf8(c.expected))
            << c.code << " " << c.classification;
}

} // namespace
} // namespace kelvoran
