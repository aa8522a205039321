#pragma once
// The formula language of custom sub-component quantities: decimal numbers with a point, the
// lower-case names of the formula table, + - * / and ** (power, grouping to the right and binding
// tighter than a unary minus on its left), unary minus, parentheses, math.pi and fourteen math.
// functions with their own number of arguments. A formula is parsed once into a small program;
// evaluating the program allocates nothing and gives a value or an error, never a crash, a hang or
// unbounded recursion: the text is capped in length and in nesting depth, and domain errors,
// divisions by zero and results that are no finite number are errors.

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace kelvoran {

// The names a formula may use. Several name the same quantity (area and wall_area); the quantity
// calculator gives each its value.
enum class FormulaName : std::uint8_t {
    area,
    wall_area,
    net_area,
    wall_area_net,
    gross_area,
    wall_area_gross,
    item_qty,
    parent_qty,
    projection_qty,
    length,
    wall_length,
    perimeter,
    plan_length,
    plan_area,
    volume,
    count,
    pitch_deg,
    masonry_fp,
    light_fp,
    thickness,
    height,
    width,
    straight_height,
    arch_height,
    diameter,
    arc_length,
    lintel_length,
    step,
    opening_area,
    opening_perimeter,
    reveal_length,
    pale_length,
    arch_length,
    sill_length,
    layers,
};
inline constexpr std::size_t kFormulaNameCount = static_cast<std::size_t>(FormulaName::layers) + 1;

const char* formula_name_text(FormulaName name);
std::optional<FormulaName> formula_name_from_text(const QString& text);

// The value of every name a formula asks for, indexed by FormulaName.
using FormulaValues = std::array<double, kFormulaNameCount>;

struct FormulaError
{
    enum class Kind {
        TooLong,
        TooDeep,
        UnexpectedCharacter,
        DecimalComma,
        UnknownName,
        UnknownFunction,
        WrongArgumentCount,
        Syntax,
        DivisionByZero,
        Domain,
        NotFinite,
    };
    Kind kind = Kind::Syntax;
    // 1-based character position in the formula the error was found at; 0 when it has none.
    int position = 0;
    QString text;

    friend bool operator==(const FormulaError&, const FormulaError&) = default;
};

using FormulaResult = std::variant<double, FormulaError>;

inline constexpr int kMaxFormulaLength = 2000;
// Parentheses, function calls, unary minus and powers each count one level.
inline constexpr int kMaxFormulaDepth = 64;

class CompiledFormula
{
public:
    enum class Op : std::uint8_t {
        Number,
        Name,
        Add,
        Subtract,
        Multiply,
        Divide,
        Power,
        Negate,
        Sqrt,
        Ceil,
        Floor,
        Sin,
        Cos,
        Tan,
        Asin,
        Acos,
        Radians,
        Degrees,
        Log10,
        Pow,
        Hypot,
        Atan2,
    };
    struct Step
    {
        Op op = Op::Number;
        FormulaName name = FormulaName::area;
        // 1-based position of the operator or operand in the text.
        int position = 0;
        double number = 0.0;
    };

    // Parses the text; an empty (or blank) text is a formula that gives 0.
    static std::variant<CompiledFormula, FormulaError> parse(const QString& text);

    // The value over the given names; nothing is allocated.
    FormulaResult evaluate(const FormulaValues& values) const noexcept;

    bool empty() const noexcept { return steps_.empty(); }
    // Whether the formula reads the name: callers fill only those.
    bool uses(FormulaName name) const noexcept { return (used_ >> static_cast<unsigned>(name)) & 1u; }
    std::uint64_t used_names() const noexcept { return used_; }

private:
    friend class FormulaParser;
    std::vector<Step> steps_;
    std::uint64_t used_ = 0;
};

// Parses and evaluates in one go (the parse is not kept).
FormulaResult evaluate_formula(const QString& text, const FormulaValues& values);

} // namespace kelvoran
