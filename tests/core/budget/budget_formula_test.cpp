// Quantity formulas of manual budget rows: values read from other rows by code, the error texts a
// user sees for what the language leaves out, and hostile texts that must end in a value or an
// error.

#include "kelvoran/budget/budget_formula.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kelvoran;

namespace {

// code, description, quantity, unit, material unit, labour unit, material, labour, total
BudgetRow row(const char* code, double quantity, double material_unit = 0.0, double labor_unit = 0.0,
              double total = 0.0)
{
    // Cells are placed by position, and a later test writes to them through the column constants,
    // so their order must stay that of the budget columns. The total is stored as given and not
    // worked out from quantity and prices.
    return {QString::fromUtf8(code),
            QStringLiteral("Row"),
            quantity,
            QStringLiteral("m2"),
            material_unit,
            labor_unit,
            0.0,
            0.0,
            total,
            QString(),
            QString(),
            QString()};
}

std::vector<BudgetRow> sample_rows()
{
    // Positions matter: 211-1 stands at index 1 with quantity 4 and again at index 5 with 9, and
    // the tests rely on the first one answering. The code with a quote and a backslash is there
    // for the escape cases.
    return {row("211", 0.0),
            row("211-1", 4.0, 2.5, 1.5, 16.0),
            row("211-2", 10.0, 3.0, 0.0, 30.0),
            row("2110000003", 7.0),
            row("a\"b\\c", 6.0),
            row("211-1", 9.0)};
}

struct ValueCase
{
    const char* formula;
    double value;
};

// Values and errors have a fixture each because their parameter types differ.
class BudgetFormulaValues : public ::testing::TestWithParam<ValueCase>
{
};

TEST_P(BudgetFormulaValues, GiveTheirValue)
{
    const ValueCase& c = GetParam();
    // No own row is passed, so no row is left out and the first match answers.
    const BudgetFormulaResult result =
        _budget_eval_quantity_formula(QString::fromUtf8(c.formula), sample_rows());
    ASSERT_TRUE(result.error.isEmpty()) << c.formula << ": " << result.error.toStdString();
    // Must be an ASSERT, since the next line reads the optional.
    ASSERT_TRUE(result.value.has_value());
    EXPECT_DOUBLE_EQ(*result.value, c.value) << c.formula;
}

// unit() adds the material and labour unit prices, 2.5 + 1.5 = 4 for 211-1. Equal operators group
// from the left: 8-2-1 is 5 and 8/2/2 is 2. The leading equals sign may be missing, and an empty
// formula is 0 and no error. A quoted code is compared with its spaces, so '211-1 ' finds no row
// and gives 0.
INSTANTIATE_TEST_SUITE_P(
    Formulas, BudgetFormulaValues,
    ::testing::Values(ValueCase{"=qty('211-1')*2", 8.0}, ValueCase{"= 2.5 + 1", 3.5},
                      ValueCase{"=-qty('211-1')", -4.0}, ValueCase{"=unit('211-1')", 4.0},
                      ValueCase{"=total(\"211-2\")", 30.0}, ValueCase{"", 0.0}, ValueCase{"=", 0.0},
                      ValueCase{"  =  ", 0.0}, ValueCase{"2+3*4", 14.0}, ValueCase{"(2+3)*4", 20.0},
                      ValueCase{"8-2-1", 5.0}, ValueCase{"8/2/2", 2.0}, ValueCase{"-2*-3", 6.0},
                      ValueCase{"+-+2", -2.0}, ValueCase{"2 - -qty('211-2')", 12.0},
                      ValueCase{"1e3/4", 250.0}, ValueCase{".5+5.", 5.5}, ValueCase{"0.75*4", 3.0},
                      // A bare number is the code of its digits.
                      ValueCase{"qty(2110000003)", 7.0}, ValueCase{"qty((2110000003))", 7.0},
                      // Escaped quotes and backslashes inside a code.
                      ValueCase{"qty(\"a\\\"b\\\\c\")", 6.0}, ValueCase{"qty('a\"b\\\\c')", 6.0},
                      // No row of that code: 0, not an error.
                      ValueCase{"qty('999')+1", 1.0}, ValueCase{"qty('211-1 ')", 0.0},
                      // 1/1e400 is 0 although its divisor is not finite.
                      ValueCase{"1/1e400", 0.0}));

struct ErrorCase
{
    const char* formula;
    QString error;
};

class BudgetFormulaErrors : public ::testing::TestWithParam<ErrorCase>
{
};

TEST_P(BudgetFormulaErrors, GiveTheirText)
{
    const ErrorCase& c = GetParam();
    const BudgetFormulaResult result =
        _budget_eval_quantity_formula(QString::fromUtf8(c.formula), sample_rows());
    // A failed formula must leave the value empty, so that an error cannot be taken for a quantity
    // of 0.
    EXPECT_FALSE(result.value.has_value()) << c.formula;
    EXPECT_EQ(result.error, c.error) << c.formula;
}

// Compared as a whole text, so a change to the message's wording has to be made here too.
const QString kOnly =
    QStringLiteral("Only +, -, *, /, parentheses and qty/total/unit references are supported");

// A comma is no decimal sign inside a formula, so 2,5 is refused. Unquoted 211-1 is a subtraction
// and not a code, hence the demand for quotes. The zero check has a tolerance: 2/1e-13 fails just
// like 4-4 as a divisor. 1e400 overflows to infinity and 1e400-1e400 has no numeric result, so
// both end in the finite-number error.
INSTANTIATE_TEST_SUITE_P(
    Formulas, BudgetFormulaErrors,
    ::testing::Values(ErrorCase{"=2,5", kOnly},
                      ErrorCase{"=qty(211-1)", QStringLiteral("qty() code must be quoted")},
                      ErrorCase{"=foo('1')", QStringLiteral("Unsupported function: foo")},
                      ErrorCase{"=qty()", QStringLiteral("qty() expects one code")},
                      ErrorCase{"=total('1', '2')", QStringLiteral("total() expects one code")},
                      ErrorCase{"=unit(code='1')", QStringLiteral("unit() expects one code")},
                      ErrorCase{"=qty(-211)", QStringLiteral("qty() code must be quoted")},
                      ErrorCase{"=qty(foo(1))", QStringLiteral("qty() code must be quoted")},
                      ErrorCase{"=1/0", QStringLiteral("Division by zero")},
                      ErrorCase{"=1/(qty('211-1')-4)", QStringLiteral("Division by zero")},
                      ErrorCase{"=2/1e-13", QStringLiteral("Division by zero")}, ErrorCase{"=7 % 2", kOnly},
                      ErrorCase{"=7 // 2", kOnly}, ErrorCase{"=2 ** 3", kOnly}, ErrorCase{"=1 < 2", kOnly},
                      ErrorCase{"=1 not in 2", kOnly}, ErrorCase{"=not 1", kOnly}, ErrorCase{"=x + 1", kOnly},
                      ErrorCase{"='211'", kOnly}, ErrorCase{"=[1, 2]", kOnly}, ErrorCase{"=()", kOnly},
                      ErrorCase{"=math.pi", kOnly}, ErrorCase{"=math.sqrt(4)", kOnly},
                      ErrorCase{"=qty('1')[0]", kOnly}, ErrorCase{"=~1", kOnly},
                      ErrorCase{"=1e400", QStringLiteral("Result is not a finite number")},
                      ErrorCase{"=1e400-1e400", QStringLiteral("Result is not a finite number")}));

// Texts that are no expression at all get the parser's message; each names what it found.
TEST(BudgetFormula, MalformedTextsNameTheirSyntaxError)
{
    // Holds just the telling part of the message; the rest of the wording is not fixed by this
    // test.
    struct Case
    {
        const char* formula;
        const char* contains;
    };
    // One leading equals sign marks the formula and is dropped, so in "==1" the second one is what
    // the parser stumbles on. A number that runs into a letter, as in 2x, is reported as a
    // malformed number and not as two tokens.
    const std::vector<Case> cases{{"=2 3", "unexpected '3'"},
                                  {"=(1+2", "ends too early"},
                                  {"=1+2)", "unexpected ')'"},
                                  {"=2 $ 3", "unexpected character '$'"},
                                  {"=qty('211", "text not closed"},
                                  {"==1", "unexpected '='"},
                                  {"=1e", "malformed number"},
                                  {"=2x", "malformed number"},
                                  // A syntax error further on wins over an unsupported name before it.
                                  {"=foo(1) +", "ends too early"}};
    for (const Case& c : cases) {
        const BudgetFormulaResult result =
            _budget_eval_quantity_formula(QString::fromUtf8(c.formula), sample_rows());
        EXPECT_FALSE(result.value.has_value()) << c.formula;
        // The common prefix sets these errors apart from the fixed texts tested above, which do
        // not start with it.
        EXPECT_TRUE(result.error.startsWith(QStringLiteral("Syntax error")))
            << c.formula << ": " << result.error.toStdString();
        EXPECT_TRUE(result.error.contains(QString::fromUtf8(c.contains)))
            << c.formula << ": " << result.error.toStdString();
    }
}

// The formula's own row is skipped: another row of the same code answers, else 0.
TEST(BudgetFormula, OwnRowIsSkipped)
{
    const std::vector<BudgetRow> rows = sample_rows();
    // The last argument is the index of the row that holds the formula. With index 1 skipped, the
    // second 211-1 at index 5 answers with 9; with 5 skipped, the first one does with 4.
    EXPECT_EQ(_budget_eval_quantity_formula(QStringLiteral("=qty('211-1')"), rows, 1).value, 9.0);
    EXPECT_EQ(_budget_eval_quantity_formula(QStringLiteral("=qty('211-1')"), rows, 5).value, 4.0);
    // 211-2 stands just once, at index 2, so skipping it leaves no match and the reference reads
    // as 0 instead of referring to itself.
    EXPECT_EQ(_budget_eval_quantity_formula(QStringLiteral("=qty('211-2')"), rows, 2).value, 0.0);
    EXPECT_EQ(_budget_eval_quantity_formula(QStringLiteral("=qty('211-2')"), rows, 0).value, 10.0);
}

// The table's texts use decimal commas; the same formula reads them.
TEST(BudgetFormula, TableTextsAreReadWithDecimalCommas)
{
    // These rows are lists of shown texts instead of typed cells. The first has nine cells, up to
    // the total; the second ends after the description, so its quantity lies past the end.
    const std::vector<QStringList> rows{
        {QStringLiteral("211-1"), QStringLiteral("Row"), QStringLiteral("12,5"), QStringLiteral("m2"),
         QStringLiteral("2,00"), QStringLiteral("0,50"), QString(), QString(), QStringLiteral("31,25")},
        {QStringLiteral("211-2"), QStringLiteral("Row")}};
    EXPECT_EQ(_budget_eval_quantity_formula(QStringLiteral("=qty(\"211-1\")*2"), rows).value, 25.0);
    // 2,00 + 0,50: both unit price texts are converted before they are added.
    EXPECT_EQ(_budget_eval_quantity_formula(QStringLiteral("=unit(\"211-1\")"), rows).value, 2.5);
    EXPECT_EQ(_budget_eval_quantity_formula(QStringLiteral("=total(\"211-1\")"), rows).value, 31.25);
    // A short row reads as empty cells.
    EXPECT_EQ(_budget_eval_quantity_formula(QStringLiteral("=qty(\"211-2\")+1"), rows).value, 1.0);
}

// One parse serves several row sets: the values follow the rows, not the rows of the first run.
TEST(BudgetFormula, OneParseEvaluatesAgainstEachRowSet)
{
    auto parsed = BudgetFormula::parse(QStringLiteral("=qty('211-1') + total('211-2') + qty('211-1')"));
    // std::get below would throw if the parse had ended in an error, so the test stops here first.
    ASSERT_TRUE(std::holds_alternative<BudgetFormula>(parsed));
    // Refers into the parse result, which therefore has to stay alive and unchanged for both
    // evaluations.
    const BudgetFormula& formula = std::get<BudgetFormula>(parsed);
    // Codes come in the order they are written, and a code used twice is listed twice.
    EXPECT_EQ(formula.referenced_codes(),
              (QStringList{QStringLiteral("211-1"), QStringLiteral("211-2"), QStringLiteral("211-1")}));
    std::vector<BudgetRow> rows = sample_rows();
    // 4 + 30 + 4 = 38. The code index belongs to the rows it was built from, so one is built for
    // each evaluation.
    EXPECT_EQ(formula.evaluate(rows, BudgetFormulaCodeIndex(rows)).value, 38.0);
    rows[1][BUDGET_QUANTITY_COL] = 1.0;
    // A text in a typed cell is read with its decimal comma as well, so the second run gives 1 +
    // 5.5 + 1 = 7.5.
    rows[2][BUDGET_TOTAL_COL] = QStringLiteral("5,5");
    EXPECT_EQ(formula.evaluate(rows, BudgetFormulaCodeIndex(rows)).value, 7.5);
}

// A reference built by a click reads back as the same code, whatever the code holds.
TEST(BudgetFormula, ClickedReferencesReadBackTheirCode)
{
    // A code that is just a backslash or just a quote is the hardest case: unescaped, it would
    // swallow the closing quote or end the text early.
    for (const char* code : {"211-1", " 211-1 ", "a\"b\\c", "\\", "\"", "2110000003"}) {
        const QString expression = _budget_code_ref_expr(QString::fromUtf8(code));
        auto parsed = BudgetFormula::parse(QStringLiteral("=") + expression);
        ASSERT_TRUE(std::holds_alternative<BudgetFormula>(parsed)) << expression.toStdString();
        // The reference is built from the trimmed code, so " 211-1 " reads back without its
        // spaces.
        EXPECT_EQ(std::get<BudgetFormula>(parsed).referenced_codes(),
                  QStringList{QString::fromUtf8(code).trimmed()})
            << expression.toStdString();
    }
    // The quote and the backslash each get a backslash in front; the outer spaces are gone.
    EXPECT_EQ(_budget_code_ref_expr(QStringLiteral(" a\"b\\ ")), QStringLiteral("qty(\"a\\\"b\\\\\")"));
}

// Outside input: very long, very deep and odd texts end in a value or an error, never a crash or
// a value that is no finite number.
TEST(BudgetFormula, HostileTextsEndInAValueOrAnError)
{
    const std::vector<BudgetRow> rows = sample_rows();
    // Balanced and otherwise valid, so it is the depth alone that makes it fail. The limit lies
    // somewhere between the 60 levels accepted below and these 10000.
    const QString deep =
        QString(10000, QLatin1Char('(')) + QStringLiteral("1") + QString(10000, QLatin1Char(')'));
    // A well-formed sum that grows past a million characters, so its refusal below comes from its
    // size and not from its syntax.
    QString long_sum = QStringLiteral("=1");
    while (long_sum.size() < 1'000'000)
        long_sum += QStringLiteral("+qty('211-1')");
    QString deep_but_allowed =
        QString(60, QLatin1Char('(')) + QStringLiteral("2") + QString(60, QLatin1Char(')'));
    // Among the texts are a backslash with nothing after it to escape, a null character at the
    // start, and 9e307+9e307, where each number is finite but the sum of 1.8e308 exceeds the
    // largest double.
    const std::vector<QString> texts{deep,
                                     long_sum,
                                     QString(1000, QLatin1Char('-')) + QStringLiteral("1"),
                                     QStringLiteral("qty(") + QString(3000, QLatin1Char('(')),
                                     QStringLiteral("=\"\\"),
                                     QStringLiteral("=qty('\\\\')"),
                                     QString(QChar(0)) + QStringLiteral("1"),
                                     QStringLiteral("=1e400*0"),
                                     QStringLiteral("=9e307+9e307")};
    for (const QString& text : texts) {
        const BudgetFormulaResult result = _budget_eval_quantity_formula(text, rows);
        // Exactly one of value and error may be present: both sides being equal would mean neither
        // or both. The message shows 40 characters, as the texts can be huge.
        EXPECT_NE(result.value.has_value(), !result.error.isEmpty()) << text.left(40).toStdString();
        if (result.value) {
            EXPECT_TRUE(std::isfinite(*result.value)) << text.left(40).toStdString();
        }
    }
    // The loop accepts either outcome, so the size limits are pinned here: too deep and too long
    // give no value, while 60 levels still do.
    EXPECT_FALSE(_budget_eval_quantity_formula(deep, rows).value.has_value());
    EXPECT_FALSE(_budget_eval_quantity_formula(long_sum, rows).value.has_value());
    EXPECT_EQ(_budget_eval_quantity_formula(deep_but_allowed, rows).value, 2.0);
}

} // namespace
