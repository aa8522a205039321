/*
 * Turns a quantity formula into a list of postfix steps and computes it against budget rows. parse
 * strips the leading "=", tokenize splits the text, and BudgetFormulaParser descends through the
 * grammar emitting steps; evaluate then runs them on a value stack, finding codes through a
 * BudgetFormulaCodeIndex built from the same rows. A parsed formula holds no row data. Errors
 * travel as texts in the returned variant or result. A reference reads the figure stored in a row
 * and does not compute that row's own formula, so formulas that depend on each other must run in
 * order.
 */
#include "kelvoran/budget/budget_formula.h"

#include "kelvoran/project/budget_number.h"
#include "kelvoran/quantities/formula.h"

#include <QLocale>

#include <cmath>
#include <cstdlib>
#include <string>

namespace kelvoran {

// ---- Code index ----------------------------------------------------------------------------------

void BudgetFormulaCodeIndex::add(const QString& code, int row)
{
    if (code.isEmpty())
        return;
    // Two rows are kept per code, since find may have to skip the row that owns the formula; a
    // third row with the same code is dropped. A code on rows 4, 7 and 9 keeps 4 and 7: a formula
    // on row 4 reads 7, one on another row reads 4.
    FirstRows& slot = rows_[code];
    if (slot.first < 0)
        slot.first = row;
    else if (slot.second < 0)
        slot.second = row;
}

namespace {

QString code_text(const BudgetRow& row)
{
    return budget_cell_text(row, BUDGET_CODE_COL);
}

QString code_text(const QStringList& row)
{
    return budget_cell_text(row, BUDGET_CODE_COL);
}

// A null pointer gives an empty code, which add ignores, so the other rows keep their positions as
// row numbers.
QString code_text(const BudgetRow* row)
{
    return row != nullptr ? budget_cell_text(*row, BUDGET_CODE_COL) : QString();
}

} // namespace

// Rows are added from the top, which is what makes the two slots the first two rows in table
// order. Codes are trimmed on the way in, while find compares its text exactly.
template <typename Rows> void BudgetFormulaCodeIndex::build(const Rows& rows)
{
    rows_.reserve(static_cast<qsizetype>(rows.size()));
    for (std::size_t r = 0; r < rows.size(); ++r)
        add(code_text(rows[r]).trimmed(), static_cast<int>(r));
}

BudgetFormulaCodeIndex::BudgetFormulaCodeIndex(const std::vector<BudgetRow>& rows)
{
    build(rows);
}

BudgetFormulaCodeIndex::BudgetFormulaCodeIndex(const std::vector<QStringList>& rows)
{
    build(rows);
}

BudgetFormulaCodeIndex::BudgetFormulaCodeIndex(const std::vector<const BudgetRow*>& rows)
{
    build(rows);
}

int BudgetFormulaCodeIndex::find(const QString& code, int skipped_row) const
{
    const auto it = rows_.constFind(code);
    if (it == rows_.cend())
        return -1;
    // When only the skipped row has the code, the second slot is still unfilled and negative,
    // which the caller takes as no row.
    return it->first != skipped_row ? it->first : it->second;
}

// ---- Parser --------------------------------------------------------------------------------------

namespace {

bool is_digit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool is_name_start(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || c == QLatin1Char('_');
}

bool is_name_char(QChar c)
{
    return is_name_start(c) || is_digit(c);
}

// One piece of the formula. For a quoted text the text field holds the unescaped content without
// its quotes, so position and end, not its length, tell what space it takes in the formula.
struct Token
{
    enum class Kind { number, text, name, op, end };
    Kind kind = Kind::end;
    // 1-based position in the formula as the parser saw it.
    int position = 0;
    QString text;
    double number = 0.0;
    // For a number or a text: the 0-based position just past it.
    qsizetype end = 0;
};

// Operators and marks the wider expression syntax knows. Only some are admitted; the others parse,
// so that "2 % 3" is told apart from a text that is no expression at all. Longest first.
constexpr const char* kMarks[] = {"**", "//", "<<", ">>", "<=", ">=", "==", "!=", "+", "-",
                                  "*",  "/",  "%",  "@",  "<",  ">",  "&",  "|",  "^", "~",
                                  "(",  ")",  "[",  "]",  "{",  "}",  ",",  ".",  ":", "="};

QString syntax_error(int position, const QString& what)
{
    return QStringLiteral("Syntax error at %1: %2").arg(position).arg(what);
}

// Splits the text into tokens; the first malformed token ends it with a syntax error.
std::variant<std::vector<Token>, QString> tokenize(const QString& text)
{
    // The finished list ends with an end token. The parser relies on it: it looks one token past a
    // name without testing the size.
    std::vector<Token> tokens;
    qsizetype at = 0;
    const qsizetype n = text.size();
    while (true) {
        while (at < n && text[at].isSpace())
            ++at;
        const int position = static_cast<int>(at) + 1;
        if (at >= n) {
            tokens.push_back({Token::Kind::end, position, {}, 0.0});
            return tokens;
        }
        const QChar c = text[at];
        // A point starts a number only when a digit follows, so ".5" is a number while the point
        // in "a.b" stays a mark. "5." is admitted as well.
        if (is_digit(c) || (c == QLatin1Char('.') && at + 1 < n && is_digit(text[at + 1]))) {
            const qsizetype start = at;
            while (at < n && is_digit(text[at]))
                ++at;
            if (at < n && text[at] == QLatin1Char('.')) {
                ++at;
                while (at < n && is_digit(text[at]))
                    ++at;
            }
            if (at < n && (text[at] == QLatin1Char('e') || text[at] == QLatin1Char('E'))) {
                qsizetype exp = at + 1;
                if (exp < n && (text[exp] == QLatin1Char('+') || text[exp] == QLatin1Char('-')))
                    ++exp;
                // An e after the digits must lead to an exponent: "2e" fails at position 2, while
                // "2e-3" is read whole.
                if (exp >= n || !is_digit(text[exp]))
                    return syntax_error(static_cast<int>(at) + 1, QStringLiteral("malformed number"));
                at = exp;
                while (at < n && is_digit(text[at]))
                    ++at;
            }
            // A name glued to a number is refused here, else "12ab" would split into 12 and a
            // name; the error points at position 3.
            if (at < n && is_name_char(text[at]))
                return syntax_error(static_cast<int>(at) + 1, QStringLiteral("malformed number"));
            const QString literal = text.mid(start, at - start);
            const std::string digits = literal.toStdString();
            // Out-of-range literals become infinity here; the result check turns that into an error.
            tokens.push_back(
                {Token::Kind::number, position, literal, std::strtod(digits.c_str(), nullptr), at});
            continue;
        }
        if (is_name_start(c)) {
            const qsizetype start = at;
            while (at < n && is_name_char(text[at]))
                ++at;
            tokens.push_back({Token::Kind::name, position, text.mid(start, at - start), 0.0});
            continue;
        }
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            QString value;
            ++at;
            bool closed = false;
            while (at < n) {
                const QChar d = text[at];
                if (d == c) {
                    closed = true;
                    ++at;
                    break;
                }
                // A backslash as the very last character has nothing to escape and is kept as
                // content, so the text then ends unclosed.
                if (d == QLatin1Char('\\') && at + 1 < n) {
                    const QChar e = text[at + 1];
                    // Only a quote or a backslash is escaped; any other backslash stays as written.
                    if (e == QLatin1Char('"') || e == QLatin1Char('\'') || e == QLatin1Char('\\')) {
                        value.append(e);
                        at += 2;
                        continue;
                    }
                }
                value.append(d);
                ++at;
            }
            if (!closed)
                return syntax_error(position, QStringLiteral("text not closed"));
            tokens.push_back({Token::Kind::text, position, value, 0.0, at});
            continue;
        }
        bool matched = false;
        for (const char* mark : kMarks) {
            const QLatin1StringView view(mark);
            // The table's "=" serves named arguments and also lets _rename_formula_codes split a
            // formula with its leading sign still on, which the parser does not get to see.
            if (QStringView(text).mid(at).startsWith(view)) {
                tokens.push_back({Token::Kind::op, position, QString(view), 0.0});
                at += view.size();
                matched = true;
                break;
            }
        }
        if (!matched)
            return syntax_error(position, QStringLiteral("unexpected character '%1'").arg(c));
    }
}

// The decimal text a bare number stands for as a code: an integer as its digits, any other number
// in its shortest form with a point.
QString number_as_code(const Token& token)
{
    const QString& literal = token.text;
    const bool integral = !literal.contains(QLatin1Char('.')) && !literal.contains(QLatin1Char('e')) &&
                          !literal.contains(QLatin1Char('E'));
    if (integral) {
        // Leading zeros are dropped but the last digit is kept, so 007 becomes "7" and 000 becomes
        // "0"; a code that needs its zeros has to be quoted.
        qsizetype first = 0;
        while (first + 1 < literal.size() && literal[first] == QLatin1Char('0'))
            ++first;
        return literal.mid(first);
    }
    // 211.30 becomes "211.3", and 2.0, whose shortest form is "2", gets its ".0" back. Infinity
    // has neither point nor exponent, hence the finite test.
    QString shortest = QString::number(token.number, 'g', QLocale::FloatingPointShortest);
    if (std::isfinite(token.number) && !shortest.contains(QLatin1Char('.')) &&
        !shortest.contains(QLatin1Char('e')))
        shortest += QStringLiteral(".0");
    return shortest;
}

} // namespace

// Grammar, wider than the language so that admitted-but-unsupported shapes are told apart:
//   list     := loose ("," loose)* [","]
//   loose    := ["not"]* sum ((comparison | bit operator | "and" | "or") ["not"]* sum)*
//   sum      := product (("+" | "-") product)*
//   product  := unary (("*" | "/" | "//" | "%" | "@") unary)*
//   unary    := ("+" | "-" | "~") unary | power
//   power    := atom trailer* ["**" unary]
//   atom     := number | text+ | name | "(" [list] ")" | "[" [list] "]" | "{" [list] "}"
//   trailer  := "(" [argument ("," argument)* [","]] ")" | "[" list "]" | "." name
//   argument := name "=" loose | loose
// Steps are emitted while parsing; the first unsupported construct is remembered and parsing goes
// on, because a syntax error further on is what the user must hear first.
class BudgetFormulaParser
{
public:
    explicit BudgetFormulaParser(std::vector<Token> tokens)
        : tokens_(std::move(tokens))
    {
    }

    // A syntax error outranks an unsupported construct, even one met earlier. Leftover tokens
    // count as a syntax error: "2 3" stops after the 2 and reports the 3. The last use refuses a
    // formula that is only a text or a bare name. The result is moved out, so run works once per
    // parser.
    std::variant<BudgetFormula, QString> run()
    {
        const Parsed whole = list();
        if (!syntax_ && peek().kind != Token::Kind::end)
            unexpected();
        if (syntax_)
            return *syntax_;
        use(whole);
        if (unsupported_)
            return *unsupported_;
        return std::move(out_);
    }

private:
    using Op = BudgetFormula::Step::Op;

    // What a parsed piece is, as far as a reference's argument and the admitted operands care.
    struct Parsed
    {
        // value stands for a computed piece. number has emitted its step too but remembers its
        // token, because as a reference's argument it is read as a code. text and name have
        // emitted nothing, and other marks an unsupported shape.
        enum class Shape { value, number, text, name, other };
        Shape shape = Shape::value;
        QString text;
        const Token* number = nullptr;
    };

    const Token& peek() const { return tokens_[at_]; }
    bool at_op(const char* op) const
    {
        return peek().kind == Token::Kind::op && peek().text == QLatin1String(op);
    }
    bool at_word(const char* word) const
    {
        return peek().kind == Token::Kind::name && peek().text == QLatin1String(word);
    }
    // The end token is never passed, so peek stays valid however often this is called.
    const Token& take()
    {
        const Token& token = tokens_[at_];
        if (token.kind != Token::Kind::end)
            ++at_;
        return token;
    }

    void unexpected()
    {
        if (syntax_)
            return;
        const Token& token = peek();
        syntax_ = token.kind == Token::Kind::end
                      ? QStringLiteral("Syntax error: the formula ends too early")
                      : syntax_error(token.position, QStringLiteral("unexpected '%1'").arg(token.text));
    }
    void unsupported(const QString& text)
    {
        if (!unsupported_)
            unsupported_ = text;
    }
    bool failed() const { return syntax_.has_value(); }

    // Bounds the recursion, so a long run of brackets or signs ends in an error text instead of
    // exhausting the call stack. A refused entry leaves syntax_ set, which stops the parse, so
    // callers may give up without calling leave.
    bool enter()
    {
        if (++depth_ > kMaxFormulaDepth) {
            if (!syntax_)
                syntax_ = QStringLiteral("Formula nested deeper than %1 levels").arg(kMaxFormulaDepth);
            return false;
        }
        return true;
    }
    void leave() { --depth_; }

    // Tracks the stack depth the steps will need. A number or reference pushes one value, negate
    // replaces one, and the other operators take two and push one. "2*3+4" goes through depths 1,
    // 2, 1, 2, 1, so max_stack_ is 2. Once an error is noted the steps will not be run and none
    // are added.
    void emit(BudgetFormula::Step step)
    {
        if (unsupported_ || syntax_)
            return;
        out_.steps_.push_back(step);
        if (step.op == Op::number || step.op == Op::reference)
            ++stack_;
        else if (step.op != Op::negate)
            --stack_;
        out_.max_stack_ = std::max(out_.max_stack_, stack_);
    }

    // A piece used as an arithmetic operand: texts and bare names are not values.
    void use(const Parsed& piece)
    {
        if (piece.shape == Parsed::Shape::text || piece.shape == Parsed::Shape::name ||
            piece.shape == Parsed::Shape::other)
            unsupported(kBudgetFormulaUnsupported);
    }

    Parsed list()
    {
        Parsed first = loose();
        if (failed() || !at_op(","))
            return first;
        // A comma makes the whole piece unsupported, but the items are still parsed so that a
        // syntax error behind them is found. "1,5" thus ends as unsupported and not as a syntax
        // error.
        use(first);
        unsupported(kBudgetFormulaUnsupported);
        while (!failed() && at_op(",")) {
            take();
            if (starts_operand())
                loose();
        }
        return {Parsed::Shape::other, {}, nullptr};
    }

    bool starts_operand() const
    {
        const Token& token = peek();
        if (token.kind == Token::Kind::number || token.kind == Token::Kind::text ||
            token.kind == Token::Kind::name)
            return true;
        return at_op("(") || at_op("[") || at_op("{") || at_op("+") || at_op("-") || at_op("~");
    }

    bool at_loose_op() const
    {
        if (peek().kind == Token::Kind::name) {
            // not is an operator here only together with in; alone after an operand it is left
            // unread, so "2 not 3" becomes a syntax error. A name is never the last token, so the
            // token after it exists.
            const bool not_in = at_word("not") && tokens_[at_ + 1].kind == Token::Kind::name &&
                                tokens_[at_ + 1].text == QLatin1String("in");
            return not_in || at_word("and") || at_word("or") || at_word("in") || at_word("is");
        }
        for (const char* op : {"<", ">", "<=", ">=", "==", "!=", "&", "|", "^", "<<", ">>"})
            if (at_op(op))
                return true;
        return false;
    }

    Parsed not_prefixed()
    {
        int nots = 0;
        while (!failed() && at_word("not")) {
            take();
            if (!enter())
                break;
            ++nots;
        }
        Parsed piece = sum();
        depth_ -= nots;
        if (nots > 0) {
            use(piece);
            unsupported(kBudgetFormulaUnsupported);
            return {Parsed::Shape::other, {}, nullptr};
        }
        return piece;
    }

    Parsed loose()
    {
        Parsed first = not_prefixed();
        if (failed() || !at_loose_op())
            return first;
        use(first);
        unsupported(kBudgetFormulaUnsupported);
        while (!failed() && at_loose_op()) {
            // "not in" and "is not" are one operator each.
            const bool is = at_word("is");
            const bool not_word = at_word("not");
            take();
            if (is && at_word("not"))
                take();
            if (not_word) {
                if (!at_word("in")) {
                    unexpected();
                    break;
                }
                take();
            }
            use(not_prefixed());
        }
        return {Parsed::Shape::other, {}, nullptr};
    }

    // Looping instead of recursing on the right groups from the left: 10-4-3 is computed as 6-3.
    // The operator is emitted after both operands, which is the order run needs.
    Parsed sum()
    {
        Parsed left = product();
        while (!failed() && (at_op("+") || at_op("-"))) {
            const Op op = take().text == QLatin1String("+") ? Op::add : Op::subtract;
            use(left);
            const Parsed right = product();
            use(right);
            emit({op, {}, 0.0, -1});
            // The joined piece is now a plain value, so the next round does not judge it by the
            // shape of its first operand.
            left = {};
        }
        return left;
    }

    Parsed product()
    {
        Parsed left = unary();
        while (!failed() && (at_op("*") || at_op("/") || at_op("//") || at_op("%") || at_op("@"))) {
            const QString mark = take().text;
            use(left);
            const Parsed right = unary();
            use(right);
            // The operator is consumed with both operands before it is judged, so "//", "%" and
            // "@" count as unsupported rather than as broken syntax.
            if (mark == QLatin1String("*"))
                emit({Op::multiply, {}, 0.0, -1});
            else if (mark == QLatin1String("/"))
                emit({Op::divide, {}, 0.0, -1});
            else
                unsupported(kBudgetFormulaUnsupported);
            left = {};
        }
        return left;
    }

    // Signs may be stacked: "--5" emits 5 and then negate twice. A plus emits nothing but still
    // makes the piece a value, so qty(+211) is not read as a code.
    Parsed unary()
    {
        if (at_op("+") || at_op("-") || at_op("~")) {
            const QString mark = take().text;
            if (!enter())
                return {};
            const Parsed operand = unary();
            leave();
            use(operand);
            if (mark == QLatin1String("-"))
                emit({Op::negate, {}, 0.0, -1});
            else if (mark == QLatin1String("~"))
                unsupported(kBudgetFormulaUnsupported);
            return {};
        }
        return power();
    }

    // The exponent is read by unary, so "2**-3" and "2**3**2" pass as syntax before the operator
    // is reported as unsupported.
    Parsed power()
    {
        Parsed base = trailers(atom());
        if (failed() || !at_op("**"))
            return base;
        take();
        use(base);
        if (!enter())
            return {};
        use(unary());
        leave();
        unsupported(kBudgetFormulaUnsupported);
        return {Parsed::Shape::other, {}, nullptr};
    }

    // Brackets: "(" may hold one operand or a list, "[" and "{" a list; an empty pair is a list too.
    Parsed bracketed(const char* close)
    {
        const bool round = QLatin1String(close) == QLatin1String(")");
        if (!enter())
            return {};
        Parsed inner{Parsed::Shape::other, {}, nullptr};
        if (at_op(close)) {
            unsupported(kBudgetFormulaUnsupported);
        } else {
            inner = list();
            // Round brackets hand back the inner shape unchanged, so qty(("211")) is read like
            // qty("211"). The other kinds become unsupported as a whole.
            if (!round) {
                use(inner);
                unsupported(kBudgetFormulaUnsupported);
                inner = {Parsed::Shape::other, {}, nullptr};
            }
        }
        leave();
        if (failed())
            return inner;
        if (!at_op(close)) {
            unexpected();
            return inner;
        }
        take();
        return inner;
    }

    Parsed atom()
    {
        const Token& token = peek();
        switch (token.kind) {
        case Token::Kind::number:
            take();
            // The step is emitted at once, even for a number that turns out to be a code; call
            // takes it back.
            emit({Op::number, {}, token.number, -1});
            return {Parsed::Shape::number, {}, &token};
        case Token::Kind::text: {
            QString text;
            // Texts written side by side are one text.
            while (peek().kind == Token::Kind::text)
                text += take().text;
            return {Parsed::Shape::text, text, nullptr};
        }
        case Token::Kind::name:
            if (at_word("not") || at_word("and") || at_word("or") || at_word("in") || at_word("is")) {
                unexpected();
                return {};
            }
            take();
            return {Parsed::Shape::name, token.text, nullptr};
        case Token::Kind::op:
            if (at_op("(")) {
                take();
                return bracketed(")");
            }
            if (at_op("[")) {
                take();
                return bracketed("]");
            }
            if (at_op("{")) {
                take();
                return bracketed("}");
            }
            unexpected();
            return {};
        case Token::Kind::end:
            unexpected();
            return {};
        }
        return {};
    }

    Parsed trailers(Parsed piece)
    {
        // Trailers may follow each other, so the piece is replaced on each round. Only a call can
        // yield a value; an index or a member access is read to its end and then refused.
        while (!failed()) {
            if (at_op("(")) {
                take();
                piece = call(piece);
            } else if (at_op("[")) {
                take();
                use(piece);
                if (!enter())
                    return {};
                list();
                leave();
                if (!failed() && !at_op("]")) {
                    unexpected();
                    return {};
                }
                take();
                unsupported(kBudgetFormulaUnsupported);
                piece = {Parsed::Shape::other, {}, nullptr};
            } else if (at_op(".")) {
                take();
                if (peek().kind != Token::Kind::name) {
                    unexpected();
                    return {};
                }
                take();
                unsupported(kBudgetFormulaUnsupported);
                piece = {Parsed::Shape::other, {}, nullptr};
            } else {
                break;
            }
        }
        return piece;
    }

    // After the opening parenthesis of a call.
    Parsed call(const Parsed& callee)
    {
        // Inside the parentheses nothing counts until the call itself is judged: a reference with a
        // wrong argument is reported as such, not by what the argument holds.
        const bool judged_before = unsupported_.has_value();
        // Where the steps and the stack stood before the arguments is restored after the closing
        // parenthesis. For qty(211) the argument has emitted the number 211; cutting back to this
        // mark removes it, and one reference step takes its place.
        const std::size_t steps_before = out_.steps_.size();
        const int stack_before = stack_;
        if (!enter())
            return {};
        std::vector<Parsed> positional;
        bool named = false;
        while (!failed() && !at_op(")")) {
            if (peek().kind == Token::Kind::name && tokens_[at_ + 1].kind == Token::Kind::op &&
                tokens_[at_ + 1].text == QLatin1String("=")) {
                take();
                take();
                named = true;
                loose();
            } else {
                positional.push_back(loose());
            }
            if (failed() || !at_op(","))
                break;
            take();
        }
        leave();
        if (failed())
            return {};
        if (!at_op(")")) {
            unexpected();
            return {};
        }
        take();
        // Complaints raised inside the parentheses are dropped, but one from before the call
        // stays, as the first one is what run reports.
        if (!judged_before)
            unsupported_.reset();
        out_.steps_.resize(steps_before);
        stack_ = stack_before;

        if (callee.shape != Parsed::Shape::name) {
            unsupported(kBudgetFormulaUnsupported);
            return {Parsed::Shape::other, {}, nullptr};
        }
        BudgetFormulaRead read = BudgetFormulaRead::quantity;
        if (callee.text == QLatin1String("qty"))
            read = BudgetFormulaRead::quantity;
        else if (callee.text == QLatin1String("total"))
            read = BudgetFormulaRead::total;
        else if (callee.text == QLatin1String("unit"))
            read = BudgetFormulaRead::unit;
        else {
            unsupported(QStringLiteral("Unsupported function: ") + callee.text);
            return {Parsed::Shape::other, {}, nullptr};
        }
        if (named || positional.size() != 1) {
            unsupported(callee.text + QStringLiteral("() expects one code"));
            return {Parsed::Shape::other, {}, nullptr};
        }
        const Parsed& argument = positional.front();
        QString code;
        // Only a lone text or number is a code. qty(211-3) holds a subtraction and so a value, and
        // qty(A1) a bare name; both are answered with the request to quote the code.
        if (argument.shape == Parsed::Shape::text)
            code = argument.text;
        else if (argument.shape == Parsed::Shape::number)
            code = number_as_code(*argument.number);
        else {
            unsupported(callee.text + QStringLiteral("() code must be quoted"));
            return {Parsed::Shape::other, {}, nullptr};
        }
        out_.codes_.append(code);
        emit({Op::reference, read, 0.0, static_cast<int>(out_.codes_.size()) - 1});
        return {};
    }

    std::vector<Token> tokens_;
    std::size_t at_ = 0;
    int depth_ = 0;
    int stack_ = 0;
    std::optional<QString> syntax_;
    std::optional<QString> unsupported_;
    BudgetFormula out_;
};

// ---- Formula -------------------------------------------------------------------------------------

std::variant<BudgetFormula, QString> BudgetFormula::parse(const QString& text)
{
    // Only one "=" is taken off, so "==5" still fails on the second. An empty formula gives no
    // steps, which run turns into 0. The length limit is tested before any token is made.
    QString body = text.trimmed();
    if (body.startsWith(QLatin1Char('=')))
        body = body.mid(1).trimmed();
    if (body.isEmpty())
        return BudgetFormula{};
    if (body.size() > kMaxFormulaLength)
        return QStringLiteral("Formula longer than %1 characters").arg(kMaxFormulaLength);
    auto tokens = tokenize(body);
    if (auto* error = std::get_if<QString>(&tokens))
        return *error;
    return BudgetFormulaParser(std::get<std::vector<Token>>(std::move(tokens))).run();
}

namespace {

double number_at(const BudgetRow& row, int column)
{
    return _num(budget_cell(row, column));
}

double number_at(const QStringList& row, int column)
{
    return _num(budget_cell_text(row, column));
}

double number_at(const BudgetRow* row, int column)
{
    return row != nullptr ? number_at(*row, column) : 0.0;
}

template <typename Row> double read_row(const Row& row, BudgetFormulaRead read)
{
    switch (read) {
    case BudgetFormulaRead::quantity:
        return number_at(row, BUDGET_QUANTITY_COL);
    case BudgetFormulaRead::total:
        return number_at(row, BUDGET_TOTAL_COL);
    case BudgetFormulaRead::unit:
        return number_at(row, BUDGET_MATERIAL_UNIT_COL) + number_at(row, BUDGET_LABOR_UNIT_COL);
    }
    return 0.0;
}

} // namespace

template <typename Rows>
BudgetFormulaResult BudgetFormula::run(const Rows& rows, const BudgetFormulaCodeIndex& index,
                                       int own_row) const
{
    if (steps_.empty())
        return {0.0, {}};
    std::vector<double> stack;
    // max_stack_ is the depth the parser counted, so the stack need not grow while running. The
    // order in which steps are emitted also gives a two-sided operator its two values and negate
    // its one, hence no test for an empty stack.
    stack.reserve(static_cast<std::size_t>(max_stack_));
    for (const Step& step : steps_) {
        switch (step.op) {
        case Step::Op::number:
            stack.push_back(step.number);
            break;
        case Step::Op::reference: {
            // find leaves out the formula's own row, so a formula does not read the quantity it is
            // about to set. An unknown code gives 0 and no error; the range test covers an index
            // built from a longer list.
            const int row = index.find(codes_[step.code], own_row);
            const bool inside = row >= 0 && static_cast<std::size_t>(row) < rows.size();
            stack.push_back(inside ? read_row(rows[static_cast<std::size_t>(row)], step.read) : 0.0);
            break;
        }
        case Step::Op::negate:
            stack.back() = -stack.back();
            break;
        default: {
            // The right operand was pushed last and so comes off first; the left one is updated in
            // place and becomes the result. Swapping them would turn 10-4 into 4-10.
            const double right = stack.back();
            stack.pop_back();
            double& left = stack.back();
            if (step.op == Step::Op::add)
                left += right;
            else if (step.op == Step::Op::subtract)
                left -= right;
            else if (step.op == Step::Op::multiply)
                left *= right;
            else {
                // A divisor no larger than 1e-12 in size counts as zero, so a tiny rounding
                // remainder does not give a huge quantity.
                if (std::fabs(right) <= 1e-12)
                    return {std::nullopt, QStringLiteral("Division by zero")};
                left /= right;
            }
            break;
        }
        }
    }
    const double value = stack.back();
    if (!std::isfinite(value))
        return {std::nullopt, QStringLiteral("Result is not a finite number")};
    return {value, {}};
}

BudgetFormulaResult BudgetFormula::evaluate(const std::vector<BudgetRow>& rows,
                                            const BudgetFormulaCodeIndex& index, int own_row) const
{
    return run(rows, index, own_row);
}

BudgetFormulaResult BudgetFormula::evaluate(const std::vector<QStringList>& rows,
                                            const BudgetFormulaCodeIndex& index, int own_row) const
{
    return run(rows, index, own_row);
}

BudgetFormulaResult BudgetFormula::evaluate(const std::vector<const BudgetRow*>& rows,
                                            const BudgetFormulaCodeIndex& index, int own_row) const
{
    return run(rows, index, own_row);
}

QStringList BudgetFormula::referenced_codes() const
{
    return codes_;
}

namespace {

template <typename Rows>
BudgetFormulaResult evaluate_once(const QString& formula, const Rows& rows, std::optional<int> own_row)
{
    auto parsed = BudgetFormula::parse(formula);
    if (auto* error = std::get_if<QString>(&parsed))
        return {std::nullopt, *error};
    const BudgetFormula& compiled = std::get<BudgetFormula>(parsed);
    // Without references find is never called, so indexing the rows is spared. The -1 for a
    // missing own row equals no stored row number, so nothing is skipped.
    if (compiled.referenced_codes().isEmpty())
        return compiled.evaluate(rows, BudgetFormulaCodeIndex{}, own_row.value_or(-1));
    return compiled.evaluate(rows, BudgetFormulaCodeIndex(rows), own_row.value_or(-1));
}

} // namespace

BudgetFormulaResult _budget_eval_quantity_formula(const QString& formula, const std::vector<BudgetRow>& rows,
                                                  std::optional<int> own_row)
{
    return evaluate_once(formula, rows, own_row);
}

BudgetFormulaResult _budget_eval_quantity_formula(const QString& formula,
                                                  const std::vector<QStringList>& rows,
                                                  std::optional<int> own_row)
{
    return evaluate_once(formula, rows, own_row);
}

void evaluate_budget_formulas_in_order(const std::vector<const BudgetRow*>& rows,
                                       const std::vector<std::pair<int, QString>>& formulas,
                                       const std::function<void(std::size_t, const BudgetFormulaResult&)>& write)
{
    if (formulas.empty())
        return;
    // The index is built once for the whole run, so write may change figures but not codes or row
    // positions. References are read when each formula runs, so a figure that write stores in a
    // row is seen by the formulas after it. The first argument of write is the position in
    // formulas, not the table row.
    const BudgetFormulaCodeIndex index(rows);
    for (std::size_t k = 0; k < formulas.size(); ++k) {
        const auto& [row, text] = formulas[k];
        auto parsed = BudgetFormula::parse(text);
        if (const QString* error = std::get_if<QString>(&parsed))
            write(k, BudgetFormulaResult{std::nullopt, *error});
        else
            write(k, std::get<BudgetFormula>(parsed).evaluate(rows, index, row));
    }
}

QString _rename_formula_codes(const QString& formula,
                              const std::function<std::optional<QString>(const QString&)>& new_code)
{
    const auto tokens = tokenize(formula);
    const auto* list = std::get_if<std::vector<Token>>(&tokens);
    // Text that cannot be split is returned as it is. A formula that splits but would not parse
    // can still be renamed, since only tokens are compared.
    if (list == nullptr || !new_code)
        return formula;
    const auto is_op = [list](std::size_t i, const char* mark) {
        return i < list->size() && (*list)[i].kind == Token::Kind::op &&
               (*list)[i].text == QLatin1String(mark);
    };
    // Each reference of one code argument, replaced from the end so that earlier positions hold.
    QString out = formula;
    for (std::size_t i = list->size(); i-- > 0;) {
        const Token& name = (*list)[i];
        // The pattern is four tokens: name, "(", one argument, ")". Texts written side by side or
        // a trailing comma make it longer, and such a call is left alone.
        if (name.kind != Token::Kind::name || !is_op(i + 1, "(") || !is_op(i + 3, ")"))
            continue;
        if (name.text != QLatin1String("qty") && name.text != QLatin1String("total") &&
            name.text != QLatin1String("unit"))
            continue;
        const Token& argument = (*list)[i + 2];
        if (argument.kind != Token::Kind::text && argument.kind != Token::Kind::number)
            continue;
        const QString code = argument.kind == Token::Kind::text ? argument.text : number_as_code(argument);
        const std::optional<QString> renamed = new_code(code.trimmed());
        if (!renamed)
            continue;
        // position is 1-based, hence the 1 taken off; end is already 0-based and just past the
        // argument.
        const qsizetype start = argument.position - 1;
        // For 117-3 the expression has 12 characters: cutting the first 4 and the last 1 leaves
        // the quoted code with 7. The same text serves total and unit, whose names stay in place,
        // and an unquoted number becomes a quoted code.
        QString reference = _budget_code_ref_expr(*renamed);
        // Only the argument is replaced: qty("code") gives its quoted code.
        reference = reference.mid(4, reference.size() - 5);
        out.replace(start, argument.end - start, reference);
    }
    return out;
}

QString _budget_code_ref_expr(const QString& code)
{
    QString escaped = code.trimmed();
    // Backslashes are doubled before quotes are escaped; the other way round, the backslashes
    // added for the quotes would be doubled too and the text would end early. tokenize undoes both
    // escapes, so the trimmed code comes back unchanged.
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    escaped.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QStringLiteral("qty(\"") + escaped + QStringLiteral("\")");
}

} // namespace kelvoran
