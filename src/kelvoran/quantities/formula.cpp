/*
 * Turns a quantity formula typed as text into a list of steps in postfix order and runs that list
 * on a stack of numbers. The parser emits an operator after its operands and counts the stack
 * height as it goes, so that the evaluation can use a fixed array without bounds checks. Parsing
 * stops at the first error, and errors of both stages carry a one-based position in the text.
 * Names are looked up in one table and functions in another, and the values come in as an array
 * indexed by name. A parsed formula can be evaluated again with other values without reading the
 * text again.
 */
#include "kelvoran/quantities/formula.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace kelvoran {

namespace {

struct NameEntry
{
    const char* text;
    FormulaName name;
};

// formula_name_text uses the enum value as an index into this table, so the entries must stand in
// the order of the enum. The assertion below catches a missing entry, but not two that are
// swapped.
constexpr NameEntry kNames[] = {
    {"area", FormulaName::area},
    {"wall_area", FormulaName::wall_area},
    {"net_area", FormulaName::net_area},
    {"wall_area_net", FormulaName::wall_area_net},
    {"gross_area", FormulaName::gross_area},
    {"wall_area_gross", FormulaName::wall_area_gross},
    {"item_qty", FormulaName::item_qty},
    {"parent_qty", FormulaName::parent_qty},
    {"projection_qty", FormulaName::projection_qty},
    {"length", FormulaName::length},
    {"wall_length", FormulaName::wall_length},
    {"perimeter", FormulaName::perimeter},
    {"plan_length", FormulaName::plan_length},
    {"plan_area", FormulaName::plan_area},
    {"volume", FormulaName::volume},
    {"count", FormulaName::count},
    {"pitch_deg", FormulaName::pitch_deg},
    {"masonry_fp", FormulaName::masonry_fp},
    {"light_fp", FormulaName::light_fp},
    {"thickness", FormulaName::thickness},
    {"height", FormulaName::height},
    {"width", FormulaName::width},
    {"straight_height", FormulaName::straight_height},
    {"arch_height", FormulaName::arch_height},
    {"diameter", FormulaName::diameter},
    {"arc_length", FormulaName::arc_length},
    {"lintel_length", FormulaName::lintel_length},
    {"step", FormulaName::step},
    {"opening_area", FormulaName::opening_area},
    {"opening_perimeter", FormulaName::opening_perimeter},
    {"reveal_length", FormulaName::reveal_length},
    {"pale_length", FormulaName::pale_length},
    {"arch_length", FormulaName::arch_length},
    {"sill_length", FormulaName::sill_length},
    {"layers", FormulaName::layers},
};
static_assert(std::size(kNames) == kFormulaNameCount);

using Op = CompiledFormula::Op;

// A function as written after "math.", the step it becomes and the exact number of arguments it
// takes.
struct FunctionEntry
{
    const char* text;
    Op op;
    int arguments;
};

constexpr FunctionEntry kFunctions[] = {
    {"sqrt", Op::Sqrt, 1},       {"ceil", Op::Ceil, 1},       {"floor", Op::Floor, 1}, {"sin", Op::Sin, 1},
    {"cos", Op::Cos, 1},         {"tan", Op::Tan, 1},         {"asin", Op::Asin, 1},   {"acos", Op::Acos, 1},
    {"radians", Op::Radians, 1}, {"degrees", Op::Degrees, 1}, {"log10", Op::Log10, 1}, {"pow", Op::Pow, 2},
    {"hypot", Op::Hypot, 2},     {"atan2", Op::Atan2, 2},
};

// Values waiting on the evaluation stack; a formula that needs more is refused when parsed.
constexpr int kMaxStack = 128;

// How a step changes the stack height: a number or name adds a value, a two-operand step replaces
// two values by one, and the rest replace the top value in place. evaluate also tells two-operand
// steps by the -1, so a new one must be listed here or it would read the wrong operand and leave a
// value behind.
int stack_effect(Op op)
{
    switch (op) {
    case Op::Number:
    case Op::Name:
        return 1;
    case Op::Add:
    case Op::Subtract:
    case Op::Multiply:
    case Op::Divide:
    case Op::Power:
    case Op::Pow:
    case Op::Hypot:
    case Op::Atan2:
        return -1;
    default:
        return 0;
    }
}

// Gives the name for domain error messages; a step that is not a function gives an empty text.
const char* function_text(Op op)
{
    for (const FunctionEntry& entry : kFunctions) {
        if (entry.op == op)
            return entry.text;
    }
    return "";
}

// Counts the underscore as a letter, as names contain it. Accented and other non-ASCII letters are
// refused as unexpected characters.
bool is_ascii_letter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_';
}

bool is_ascii_digit(QChar c)
{
    const char16_t u = c.unicode();
    return u >= '0' && u <= '9';
}

} // namespace

const char* formula_name_text(FormulaName name)
{
    return kNames[static_cast<std::size_t>(name)].text;
}

std::optional<FormulaName> formula_name_from_text(const QString& text)
{
    for (const NameEntry& entry : kNames) {
        if (text == QLatin1String(entry.text))
            return entry.name;
    }
    return std::nullopt;
}

// Recursive descent over the text, one token ahead:
//   expression := term (("+" | "-") term)*
//   term       := unary (("*" | "/") unary)*
//   unary      := "-" unary | power
//   power      := primary ("**" unary)?
//   primary    := number | name | "math.pi" | "math." function "(" arguments ")" | "(" expression ")"
class FormulaParser
{
public:
    explicit FormulaParser(const QString& text)
        : text_(text)
    {
    }

    std::variant<CompiledFormula, FormulaError> run()
    {
        skip_blanks();
        // Blank text is not an error: it gives a formula without steps, which evaluates to 0.
        if (at_ >= text_.size())
            return CompiledFormula{};
        expression();
        if (!error_) {
            // expression returns at the first character it cannot use, so anything left over, such
            // as the second number in "2 3", is an error.
            skip_blanks();
            if (at_ < text_.size())
                unexpected_here();
        }
        if (error_)
            return *error_;
        return std::move(out_);
    }

private:
    const QString& text_;
    qsizetype at_ = 0;
    int depth_ = 0;
    int stack_ = 0;
    CompiledFormula out_;
    std::optional<FormulaError> error_;

    // Positions are one-based for the messages; an index at the end of the text gives the place
    // just after the last character.
    int position(qsizetype index) const { return static_cast<int>(index) + 1; }

    // Keeps the first error only. Callers still unwinding may fail or emit again, but the first
    // message is the one nearest the cause, and the steps are discarded once an error is set.
    void fail(FormulaError::Kind kind, int position, QString text)
    {
        if (!error_)
            error_ = FormulaError{kind, position, std::move(text)};
    }

    // Appends a step and follows the stack height that evaluate will reach after it. "1 + 2*3"
    // climbs to three values, falls to two after the multiplication and ends at one.
    void emit(Op op, int position, double number = 0.0, FormulaName name = FormulaName::area)
    {
        out_.steps_.push_back({op, name, position, number});
        stack_ += stack_effect(op);
        if (stack_ > kMaxStack)
            fail(FormulaError::Kind::TooDeep, position, QStringLiteral("Formula too deeply nested"));
    }

    // Counts nested brackets, function arguments, minus signs and exponents, each of which makes
    // the parser call itself; the limit keeps a long row of "(" or "-" from exhausting the call
    // stack. A refused level is not taken back, since the error ends the parse.
    bool enter(int position)
    {
        if (++depth_ > kMaxFormulaDepth) {
            fail(FormulaError::Kind::TooDeep, position,
                 QStringLiteral("Formula nested deeper than %1 levels").arg(kMaxFormulaDepth));
            return false;
        }
        return true;
    }
    void leave() { --depth_; }

    // Only spaces and tabs separate tokens; a line break is reported as an unexpected character.
    void skip_blanks()
    {
        while (at_ < text_.size() && (text_[at_] == QLatin1Char(' ') || text_[at_] == QLatin1Char('\t')))
            ++at_;
    }

    // Past the end this gives a null character, which matches none of the characters the parser
    // looks for, so callers can look ahead without a length check.
    QChar peek(qsizetype offset = 0) const
    {
        const qsizetype i = at_ + offset;
        return i < text_.size() ? text_[i] : QChar();
    }

    bool accept(char c)
    {
        skip_blanks();
        if (peek() == QLatin1Char(c)) {
            ++at_;
            return true;
        }
        return false;
    }

    // The character at the cursor cannot continue the formula.
    void unexpected_here()
    {
        skip_blanks();
        if (at_ >= text_.size()) {
            fail(FormulaError::Kind::Syntax, position(at_), QStringLiteral("Formula ends too early"));
            return;
        }
        const QChar c = text_[at_];
        if (c == QLatin1Char(',')) {
            // "2,5": a decimal comma, unless it separates the arguments of a function.
            qsizetype start = at_;
            while (start > 0 && is_ascii_digit(text_[start - 1]))
                --start;
            qsizetype end = at_ + 1;
            while (end < text_.size() && is_ascii_digit(text_[end]))
                ++end;
            // Needs a digit on both sides: "2,5" is answered with "write 2.5", while "2, 5" gets
            // the general message. The comma in "math.pow(2,5)" does not come here, because the
            // argument loop takes it first.
            if (start < at_ && end > at_ + 1) {
                const QString written = text_.mid(start, end - start);
                QString with_point = written;
                with_point[at_ - start] = QLatin1Char('.');
                fail(FormulaError::Kind::DecimalComma, position(at_),
                     QStringLiteral("Decimal comma at %1: write %2").arg(position(at_)).arg(with_point));
                return;
            }
        }
        if (c == QLatin1Char(')')) {
            fail(FormulaError::Kind::Syntax, position(at_),
                 QStringLiteral("Unmatched ')' at %1").arg(position(at_)));
            return;
        }
        // These could begin an operand, so two operands stand side by side, as in "2(3)";
        // multiplication has to be written out.
        if (is_ascii_letter(c) || is_ascii_digit(c) || c == QLatin1Char('.') || c == QLatin1Char('(')) {
            fail(FormulaError::Kind::Syntax, position(at_),
                 QStringLiteral("Expected an operator at %1").arg(position(at_)));
            return;
        }
        fail(FormulaError::Kind::UnexpectedCharacter, position(at_),
             QStringLiteral("Unexpected character '%1' at %2").arg(c).arg(position(at_)));
    }

    // The operator is emitted as soon as its right operand is read, which groups from the left:
    // "8-3-2" becomes 8 3 - 2 - and gives 3. The operator's own position is stored, so that an
    // evaluation error points at it.
    void expression()
    {
        term();
        while (!error_) {
            skip_blanks();
            const int pos = position(at_);
            if (accept('+')) {
                term();
                emit(Op::Add, pos);
            } else if (peek() == QLatin1Char('-')) {
                ++at_;
                term();
                emit(Op::Subtract, pos);
            } else {
                return;
            }
        }
    }

    void term()
    {
        unary();
        while (!error_) {
            skip_blanks();
            const int pos = position(at_);
            // The second look ahead keeps "**" from being read as a multiplication.
            if (peek() == QLatin1Char('*') && peek(1) != QLatin1Char('*')) {
                ++at_;
                unary();
                emit(Op::Multiply, pos);
            } else if (peek() == QLatin1Char('/')) {
                ++at_;
                unary();
                emit(Op::Divide, pos);
            } else {
                return;
            }
        }
    }

    void unary()
    {
        skip_blanks();
        // The minus is applied after the whole power that follows, so "-2**2" is -4. There is no
        // unary plus: "+3" is refused in primary.
        if (peek() == QLatin1Char('-')) {
            const int pos = position(at_);
            ++at_;
            if (!enter(pos))
                return;
            unary();
            leave();
            emit(Op::Negate, pos);
            return;
        }
        power();
    }

    void power()
    {
        primary();
        if (error_)
            return;
        skip_blanks();
        if (peek() == QLatin1Char('*') && peek(1) == QLatin1Char('*')) {
            const int pos = position(at_);
            at_ += 2;
            if (!enter(pos))
                return;
            // Reading the exponent through unary allows "2**-1" and groups from the right:
            // "2**3**2" is 2**9 = 512.
            unary();
            leave();
            emit(Op::Power, pos);
        }
    }

    void primary()
    {
        skip_blanks();
        if (at_ >= text_.size()) {
            fail(FormulaError::Kind::Syntax, position(at_), QStringLiteral("Formula ends too early"));
            return;
        }
        const QChar c = text_[at_];
        const int pos = position(at_);
        if (c == QLatin1Char('(')) {
            ++at_;
            if (!enter(pos))
                return;
            expression();
            leave();
            if (error_)
                return;
            if (!accept(')')) {
                // When the text simply ends, the message points at the opening bracket, which is
                // more use than the end of the text.
                if (at_ >= text_.size())
                    fail(FormulaError::Kind::Syntax, pos,
                         QStringLiteral("Missing ')' for '(' at %1").arg(pos));
                else
                    unexpected_here();
            }
            return;
        }
        // ".5" and "5." are both numbers, but a point alone is not.
        if (is_ascii_digit(c) || (c == QLatin1Char('.') && is_ascii_digit(peek(1)))) {
            number();
            return;
        }
        if (is_ascii_letter(c)) {
            name();
            return;
        }
        if (c == QLatin1Char(')') || c == QLatin1Char('*') || c == QLatin1Char('/') ||
            c == QLatin1Char('+') || c == QLatin1Char(',')) {
            fail(FormulaError::Kind::Syntax, pos,
                 QStringLiteral("Expected a number or a name at %1").arg(pos));
            return;
        }
        unexpected_here();
    }

    // There is no exponent notation: "1e3" reads as 1 followed by a name and fails for want of an
    // operator. Only the digits and the point are handed to strtod, so it cannot read further than
    // the parser did.
    void number()
    {
        const qsizetype start = at_;
        while (at_ < text_.size() && is_ascii_digit(text_[at_]))
            ++at_;
        if (at_ < text_.size() && text_[at_] == QLatin1Char('.')) {
            ++at_;
            while (at_ < text_.size() && is_ascii_digit(text_[at_]))
                ++at_;
        }
        const std::string digits = text_.mid(start, at_ - start).toStdString();
        const double value = std::strtod(digits.c_str(), nullptr);
        // Enough digits make strtod return infinity; refusing it here keeps the numbers stored in
        // the steps finite.
        if (!std::isfinite(value)) {
            fail(FormulaError::Kind::NotFinite, position(start),
                 QStringLiteral("Number too large at %1").arg(position(start)));
            return;
        }
        emit(Op::Number, position(start), value);
    }

    QString identifier()
    {
        const qsizetype start = at_;
        while (at_ < text_.size() && (is_ascii_letter(text_[at_]) || is_ascii_digit(text_[at_])))
            ++at_;
        return text_.mid(start, at_ - start);
    }

    void name()
    {
        const qsizetype start = at_;
        const int pos = position(start);
        const QString word = identifier();
        // The point must follow "math" directly; with a blank between them the word is looked up
        // as an ordinary name and refused.
        if (word == QLatin1String("math") && peek() == QLatin1Char('.')) {
            ++at_;
            if (!is_ascii_letter(peek())) {
                fail(FormulaError::Kind::Syntax, position(at_),
                     QStringLiteral("Expected a function name after 'math.' at %1").arg(position(at_)));
                return;
            }
            math_member(pos);
            return;
        }
        skip_blanks();
        // Functions exist only behind "math.", so "sqrt(4)" fails here, and so does a known name
        // before a bracket, as in "area(2)".
        if (peek() == QLatin1Char('(')) {
            fail(FormulaError::Kind::UnknownFunction, pos, QStringLiteral("Unknown function '%1'").arg(word));
            return;
        }
        if (const auto known = formula_name_from_text(word)) {
            emit(Op::Name, pos, 0.0, *known);
            // Sets one bit for each name used, with the enum value as its place; a repeated name
            // sets the same bit again. The 64 bits limit how many names the table can have.
            out_.used_ |= std::uint64_t{1} << static_cast<unsigned>(*known);
            return;
        }
        // Tries the lower-case spelling only to word the message better: "Area" is still refused.
        if (formula_name_from_text(word.toLower()))
            fail(FormulaError::Kind::UnknownName, pos,
                 QStringLiteral("Unknown name '%1': names are lower case").arg(word));
        else
            fail(FormulaError::Kind::UnknownName, pos, QStringLiteral("Unknown name '%1'").arg(word));
    }

    void math_member(int pos)
    {
        const QString member = identifier();
        const QString full = QStringLiteral("math.") + member;
        skip_blanks();
        const bool called = peek() == QLatin1Char('(');
        if (member == QLatin1String("pi")) {
            if (called) {
                fail(FormulaError::Kind::Syntax, pos, QStringLiteral("math.pi is a number, not a function"));
                return;
            }
            // Pi becomes a plain number step, so evaluation needs no case for it.
            emit(Op::Number, pos, M_PI);
            return;
        }
        const FunctionEntry* function = nullptr;
        for (const FunctionEntry& entry : kFunctions) {
            if (member == QLatin1String(entry.text))
                function = &entry;
        }
        if (function == nullptr) {
            fail(FormulaError::Kind::UnknownFunction, pos, QStringLiteral("Unknown function '%1'").arg(full));
            return;
        }
        if (!called) {
            fail(FormulaError::Kind::Syntax, pos,
                 QStringLiteral("%1 needs its arguments in parentheses").arg(full));
            return;
        }
        ++at_;
        if (!enter(pos))
            return;
        int arguments = 0;
        skip_blanks();
        // Empty brackets skip the loop and leave the count at 0, so they are reported as a wrong
        // argument count. After a comma another argument must follow: "math.sqrt(4,)" fails at the
        // closing bracket.
        if (peek() != QLatin1Char(')')) {
            while (!error_) {
                expression();
                ++arguments;
                if (error_ || !accept(','))
                    break;
            }
        }
        leave();
        if (error_)
            return;
        if (!accept(')')) {
            if (at_ >= text_.size())
                fail(FormulaError::Kind::Syntax, pos,
                     QStringLiteral("Missing ')' after the arguments of %1").arg(full));
            else
                unexpected_here();
            return;
        }
        // The count has to match before the step is emitted, because the step takes a fixed number
        // of values from the stack; an extra argument would stay there and upset the steps after
        // it.
        if (arguments != function->arguments) {
            fail(FormulaError::Kind::WrongArgumentCount, pos,
                 QStringLiteral("%1 takes %2 argument%3, not %4")
                     .arg(full)
                     .arg(function->arguments)
                     .arg(function->arguments == 1 ? QString() : QStringLiteral("s"))
                     .arg(arguments));
            return;
        }
        emit(function->op, pos);
    }
};

std::variant<CompiledFormula, FormulaError> CompiledFormula::parse(const QString& text)
{
    // Checked before parsing, which bounds the work and the number of steps. The position given is
    // that of the first character too many.
    if (text.size() > kMaxFormulaLength)
        return FormulaError{FormulaError::Kind::TooLong, kMaxFormulaLength + 1,
                            QStringLiteral("Formula longer than %1 characters").arg(kMaxFormulaLength)};
    return FormulaParser(text).run();
}

namespace {

FormulaError eval_error(FormulaError::Kind kind, int position, const char* text)
{
    return FormulaError{kind, position, QString::fromLatin1(text)};
}

FormulaError domain_error(Op op, int position)
{
    return FormulaError{FormulaError::Kind::Domain, position,
                        QStringLiteral("Math domain error in math.%1").arg(QLatin1String(function_text(op)))};
}

} // namespace

// Runs the steps in order. For "area*2" with an area of 10 it pushes 10 and 2, then the
// multiplication replaces both with 20. A failing step ends the run with an error at its position,
// and no partial result is returned.
FormulaResult CompiledFormula::evaluate(const FormulaValues& values) const noexcept
{
    if (steps_.empty())
        return 0.0;
    // The parser has refused formulas that need more than kMaxStack values, so the pushes below
    // are not checked.
    std::array<double, kMaxStack + 1> stack{};
    int top = 0;
    for (const Step& step : steps_) {
        double result = 0.0;
        switch (step.op) {
        case Op::Number:
            stack[top++] = step.number;
            continue;
        case Op::Name: {
            const double v = values[static_cast<std::size_t>(step.name)];
            // A name without a finite value (a broken stored number) makes no quantity.
            if (!std::isfinite(v))
                return eval_error(FormulaError::Kind::NotFinite, step.position,
                                  "Result is not a real number");
            stack[top++] = v;
            continue;
        }
        // Needs no check afterwards: a finite value stays finite when its sign changes.
        case Op::Negate:
            stack[top - 1] = -stack[top - 1];
            continue;
        default:
            break;
        }
        const bool binary = stack_effect(step.op) < 0;
        // The right operand was pushed last, so it is on top. One-argument functions use only b.
        const double b = stack[top - 1];
        const double a = binary ? stack[top - 2] : b;
        switch (step.op) {
        case Op::Add:
            result = a + b;
            break;
        case Op::Subtract:
            result = a - b;
            break;
        case Op::Multiply:
            result = a * b;
            break;
        case Op::Divide:
            // Tested before dividing, so that 0/0 is also reported as a division by zero and not
            // as a result that is no number.
            if (b == 0.0)
                return eval_error(FormulaError::Kind::DivisionByZero, step.position, "Division by zero");
            result = a / b;
            break;
        case Op::Power:
            if (a == 0.0 && b < 0.0)
                return eval_error(FormulaError::Kind::DivisionByZero, step.position, "Division by zero");
            // A negative base has a real power only for a whole exponent: (-8)**2 is 64, but
            // (-8)**(1/3) is refused, although a real cube root exists.
            if (a < 0.0 && std::floor(b) != b)
                return eval_error(FormulaError::Kind::Domain, step.position, "Result is not a real number");
            result = std::pow(a, b);
            break;
        // Refuses the same operands as "**", but reports them all as a domain error of math.pow, a
        // zero base with a negative exponent included.
        case Op::Pow:
            if ((a == 0.0 && b < 0.0) || (a < 0.0 && std::floor(b) != b))
                return domain_error(step.op, step.position);
            result = std::pow(a, b);
            break;
        case Op::Hypot:
            result = std::hypot(a, b);
            break;
        case Op::Atan2:
            // The first argument is the y value and the second the x value; the result is in
            // radians.
            result = std::atan2(a, b);
            break;
        case Op::Sqrt:
            if (b < 0.0)
                return domain_error(step.op, step.position);
            result = std::sqrt(b);
            break;
        case Op::Ceil:
            result = std::ceil(b);
            break;
        case Op::Floor:
            result = std::floor(b);
            break;
        // The trigonometric functions work in radians, so an angle in degrees needs math.radians
        // first: math.sin(math.radians(30)) is about 0.5.
        case Op::Sin:
            result = std::sin(b);
            break;
        case Op::Cos:
            result = std::cos(b);
            break;
        case Op::Tan:
            result = std::tan(b);
            break;
        case Op::Asin:
            // The range has no tolerance: a ratio that rounding has pushed just above 1 is an
            // error, here and in acos.
            if (b < -1.0 || b > 1.0)
                return domain_error(step.op, step.position);
            result = std::asin(b);
            break;
        case Op::Acos:
            if (b < -1.0 || b > 1.0)
                return domain_error(step.op, step.position);
            result = std::acos(b);
            break;
        case Op::Radians:
            result = b * (M_PI / 180.0);
            break;
        case Op::Degrees:
            result = b * (180.0 / M_PI);
            break;
        case Op::Log10:
            // Zero is refused along with the negatives, as its logarithm would be minus infinity.
            if (b <= 0.0)
                return domain_error(step.op, step.position);
            result = std::log10(b);
            break;
        default:
            break;
        }
        // NaN is tested first because the finite test below would catch it too and call it too
        // large. Together the two tests keep what goes back on the stack finite.
        if (std::isnan(result))
            return eval_error(FormulaError::Kind::NotFinite, step.position, "Result is not a real number");
        if (!std::isfinite(result))
            return eval_error(FormulaError::Kind::NotFinite, step.position, "Result too large");
        // Two operands leave one result, so the stack shrinks by one before the result overwrites
        // the lower operand.
        if (binary)
            --top;
        stack[top - 1] = result;
    }
    // A complete parse leaves exactly one value, the result of the whole expression.
    return stack[0];
}

// Parses the text on each call; to evaluate one formula with many sets of values, keep the parsed
// form and call evaluate on it. A parse error is returned before the values are looked at.
FormulaResult evaluate_formula(const QString& text, const FormulaValues& values)
{
    auto parsed = CompiledFormula::parse(text);
    if (auto* error = std::get_if<FormulaError>(&parsed))
        return *error;
    return std::get<CompiledFormula>(parsed).evaluate(values);
}

} // namespace kelvoran
