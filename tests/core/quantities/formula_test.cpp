// The formula language of custom quantities: values, errors with their texts, and the limits that
// keep any text from crashing, hanging or recursing without bound.
#include "kelvoran/quantities/formula.h"

#include <gtest/gtest.h>

#include <QString>

#include <cmath>
#include <string>
#include <vector>

namespace kelvoran {
namespace {

// Runs formula texts through evaluate_formula and, in the last test, through CompiledFormula,
// which parses once and is then evaluated with different values. Values are passed as an array
// indexed by FormulaName, and a result is a variant holding either a number or a FormulaError with
// kind, position and text. The shared sample sets area 20, length 3.1, step 0.6 and thickness
// 0.05; a test that needs another name, such as height, sets it itself. Limits on length and
// nesting are checked from both sides, just beyond and just inside.
FormulaValues sample_values()
{
    FormulaValues v{};
    v[static_cast<std::size_t>(FormulaName::area)] = 20.0;
    v[static_cast<std::size_t>(FormulaName::length)] = 3.1;
    v[static_cast<std::size_t>(FormulaName::step)] = 0.6;
    v[static_cast<std::size_t>(FormulaName::thickness)] = 0.05;
    return v;
}

TEST(Formula, Values)
{
    struct Case
    {
        const char* formula;
        double expected;
    };
    // Powers bind tighter than a leading minus and group from the right: -2**2 is -(2**2) = -4,
    // and 2**3**2 is 2**9 = 512. Subtraction and division group from the left, so 12 / 4 / 3 is 1.
    // With the sample values length / step is about 5.17, which ceil takes to 6. An empty or blank
    // formula is 0, not an error.
    const std::vector<Case> cases = {
        {"area * thickness", 1.0},
        {"math.ceil(length / step)", 6.0},
        {"-2**2", -4.0},
        {"2**-1", 0.5},
        {"2**3**2", 512.0},
        {"(-2)**2", 4.0},
        {"1 - 2 - 3", -4.0},
        {"12 / 4 / 3", 1.0},
        {"2 + 3 * 4", 14.0},
        {"(2 + 3) * 4", 20.0},
        {"--3", 3.0},
        {"2 - -3", 5.0},
        {".5 + 5.", 5.5},
        {"math.pi", M_PI},
        {"math.sqrt(16)", 4.0},
        {"math.floor(-2.5)", -3.0},
        {"math.sin(0) + math.cos(0) + math.tan(0)", 1.0},
        {"math.asin(1) * 2", M_PI},
        {"math.acos(1)", 0.0},
        {"math.degrees(math.radians(90))", 90.0},
        {"math.log10(1000)", 3.0},
        {"math.pow(2, 10)", 1024.0},
        {"math.hypot(3, 4)", 5.0},
        {"math.atan2(1, 1) * 4", M_PI},
        {"", 0.0},
        {"   ", 0.0},
        {"\tarea\t", 20.0},
    };
    const FormulaValues values = sample_values();
    for (const Case& c : cases) {
        const FormulaResult result = evaluate_formula(QString::fromUtf8(c.formula), values);
        // The message reads the error out of the variant, which would throw if it held a number;
        // the assertion evaluates it only on failure.
        ASSERT_TRUE(std::holds_alternative<double>(result))
            << c.formula << ": " << std::get<FormulaError>(result).text.toStdString();
        EXPECT_NEAR(std::get<double>(result), c.expected, 1e-12) << c.formula;
    }
}

TEST(Formula, ErrorsWithTheirKindPositionAndText)
{
    using Kind = FormulaError::Kind;
    struct Case
    {
        // A std::string because one row builds its text at run time; a plain pointer into that
        // temporary would dangle.
        std::string formula;
        Kind kind;
        // Counted from 1. It points at the operator for a failed division or power, at the start
        // of the name for a function, at the opening bracket for a missing ')', and one past the
        // end when the text stops too early: 4 for the three characters of "2 *".
        int position;
        const char* text;
    };
    // A leading minus is allowed but a leading plus is not. Numbers have no exponent form, so 1e3
    // ends after the 1 and the e is reported at 2. 10**10**10 is 10 to the power 10**10 and
    // overflows at the first operator. Names stop at the first letter outside ASCII, so "höhe" is
    // reported as 'h'.
    const std::vector<Case> cases = {
        {"Area * 2", Kind::UnknownName, 1, "Unknown name 'Area': names are lower case"},
        {"area * foo", Kind::UnknownName, 8, "Unknown name 'foo'"},
        {"2,5", Kind::DecimalComma, 2, "Decimal comma at 2: write 2.5"},
        {"area * 12,75", Kind::DecimalComma, 10, "Decimal comma at 10: write 12.75"},
        {"1 / 0", Kind::DivisionByZero, 3, "Division by zero"},
        {"area / (length - length)", Kind::DivisionByZero, 6, "Division by zero"},
        {"0 ** -1", Kind::DivisionByZero, 3, "Division by zero"},
        {"math.sqrt(-1)", Kind::Domain, 1, "Math domain error in math.sqrt"},
        {"math.log10(0)", Kind::Domain, 1, "Math domain error in math.log10"},
        {"math.asin(2)", Kind::Domain, 1, "Math domain error in math.asin"},
        {"math.pow(-8, 0.5)", Kind::Domain, 1, "Math domain error in math.pow"},
        {"(-8) ** 0.5", Kind::Domain, 6, "Result is not a real number"},
        {"10**10**10", Kind::NotFinite, 3, "Result too large"},
        {"math.pow(10, 400)", Kind::NotFinite, 1, "Result too large"},
        {std::string(400, '9'), Kind::NotFinite, 1, "Number too large at 1"},
        {"math.sqrt(1, 2)", Kind::WrongArgumentCount, 1, "math.sqrt takes 1 argument, not 2"},
        {"math.pow(2)", Kind::WrongArgumentCount, 1, "math.pow takes 2 arguments, not 1"},
        {"math.exp(1)", Kind::UnknownFunction, 1, "Unknown function 'math.exp'"},
        {"abs(1)", Kind::UnknownFunction, 1, "Unknown function 'abs'"},
        {"math.pi()", Kind::Syntax, 1, "math.pi is a number, not a function"},
        {"math.sqrt", Kind::Syntax, 1, "math.sqrt needs its arguments in parentheses"},
        {"area = 2", Kind::UnexpectedCharacter, 6, "Unexpected character '=' at 6"},
        {"area > 2", Kind::UnexpectedCharacter, 6, "Unexpected character '>' at 6"},
        {"area % 2", Kind::UnexpectedCharacter, 6, "Unexpected character '%' at 6"},
        {"__import__('os')", Kind::UnknownFunction, 1, "Unknown function '__import__'"},
        {"(area", Kind::Syntax, 1, "Missing ')' for '(' at 1"},
        {"area)", Kind::Syntax, 5, "Unmatched ')' at 5"},
        {"area 2", Kind::Syntax, 6, "Expected an operator at 6"},
        {"2 *", Kind::Syntax, 4, "Formula ends too early"},
        {"* 2", Kind::Syntax, 1, "Expected a number or a name at 1"},
        {"+2", Kind::Syntax, 1, "Expected a number or a name at 1"},
        {"1e3", Kind::Syntax, 2, "Expected an operator at 2"},
        {"(1, 2)", Kind::UnexpectedCharacter, 3, "Unexpected character ',' at 3"},
        {"höhe", Kind::UnknownName, 1, "Unknown name 'h'"},
    };
    const FormulaValues values = sample_values();
    for (const Case& c : cases) {
        const FormulaResult result = evaluate_formula(QString::fromStdString(c.formula), values);
        ASSERT_TRUE(std::holds_alternative<FormulaError>(result)) << c.formula;
        const FormulaError& error = std::get<FormulaError>(result);
        EXPECT_EQ(error.kind, c.kind) << c.formula << ": " << error.text.toStdString();
        EXPECT_EQ(error.position, c.position) << c.formula;
        EXPECT_EQ(error.text.toStdString(), c.text) << c.formula;
    }
}

TEST(Formula, LengthAndNestingAreCapped)
{
    const FormulaValues values = sample_values();
    // A formula that evaluates is reported as Syntax. That works only because no check below
    // expects Syntax, so a formula wrongly accepted still fails its test.
    const auto kind_of = [&values](const QString& text) {
        const FormulaResult result = evaluate_formula(text, values);
        return std::holds_alternative<FormulaError>(result) ? std::get<FormulaError>(result).kind
                                                            : FormulaError::Kind::Syntax;
    };
    // One digit and kMaxFormulaLength pairs of characters, about twice the permitted length.
    const QString long_sum = QStringLiteral("1") + QStringLiteral("+1").repeated(kMaxFormulaLength);
    EXPECT_EQ(kind_of(long_sum), FormulaError::Kind::TooLong);
    // This text breaks both limits; the length must be reported, so it is checked before any
    // nesting is followed.
    EXPECT_EQ(kind_of(QStringLiteral("(").repeated(100000) + QStringLiteral("1") +
                      QStringLiteral(")").repeated(100000)),
              FormulaError::Kind::TooLong);
    EXPECT_EQ(kind_of(QStringLiteral("(").repeated(kMaxFormulaDepth + 1) + QStringLiteral("1") +
                      QStringLiteral(")").repeated(kMaxFormulaDepth + 1)),
              FormulaError::Kind::TooDeep);
    // Each minus sign nests the rest of the formula inside it, so a run of them counts towards the
    // depth although it has no brackets. The same goes for the chain of powers below, which groups
    // from the right.
    EXPECT_EQ(kind_of(QStringLiteral("-").repeated(500) + QStringLiteral("1")), FormulaError::Kind::TooDeep);
    EXPECT_EQ(kind_of(QStringLiteral("2**").repeated(300) + QStringLiteral("1")),
              FormulaError::Kind::TooDeep);

    // Just inside the limits the formula still evaluates.
    const QString deep = QStringLiteral("(").repeated(kMaxFormulaDepth) + QStringLiteral("area") +
                         QStringLiteral(")").repeated(kMaxFormulaDepth);
    const FormulaResult ok = evaluate_formula(deep, values);
    ASSERT_TRUE(std::holds_alternative<double>(ok));
    EXPECT_DOUBLE_EQ(std::get<double>(ok), 20.0);
    // With an even limit this is kMaxFormulaLength / 2 ones joined by plus signs, one character
    // short of the limit, so the sum equals the number of ones. A long flat sum must not count as
    // nesting.
    const QString wide = QStringLiteral("1") + QStringLiteral("+1").repeated(kMaxFormulaLength / 2 - 1);
    const FormulaResult sum = evaluate_formula(wide, values);
    ASSERT_TRUE(std::holds_alternative<double>(sum));
    EXPECT_DOUBLE_EQ(std::get<double>(sum), kMaxFormulaLength / 2);
}

TEST(Formula, ParsedOnceAndNamesReported)
{
    auto parsed = CompiledFormula::parse(QStringLiteral("math.ceil(length / step) * height"));
    ASSERT_TRUE(std::holds_alternative<CompiledFormula>(parsed));
    // A reference into the variant, so parsed has to outlive it.
    const CompiledFormula& formula = std::get<CompiledFormula>(parsed);
    EXPECT_TRUE(formula.uses(FormulaName::length));
    EXPECT_TRUE(formula.uses(FormulaName::step));
    EXPECT_TRUE(formula.uses(FormulaName::height));
    EXPECT_FALSE(formula.uses(FormulaName::area));
    FormulaValues values = sample_values();
    values[static_cast<std::size_t>(FormulaName::height)] = 2.5;
    // ceil(3.1 / 0.6) is 6, times 2.5 is 15. With length 1.2 the quotient is exactly 2, so ceil
    // adds nothing and the second result is 5.
    const FormulaResult first = formula.evaluate(values);
    values[static_cast<std::size_t>(FormulaName::length)] = 1.2;
    const FormulaResult second = formula.evaluate(values);
    EXPECT_DOUBLE_EQ(std::get<double>(first), 15.0);
    EXPECT_DOUBLE_EQ(std::get<double>(second), 5.0);
    // A name whose value is broken is an error, not a NaN quantity.
    values[static_cast<std::size_t>(FormulaName::height)] = std::nan("");
    EXPECT_TRUE(std::holds_alternative<FormulaError>(formula.evaluate(values)));
}

} // namespace
} // namespace kelvoran
