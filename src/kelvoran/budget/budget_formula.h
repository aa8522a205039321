#pragma once
// The quantity formula of a manual budget row: numbers with a decimal point, + - * /, unary signs,
// parentheses, and qty("code"), total("code"), unit("code") reading another budget row. A formula
// is read by its own tokenizer and parser (nothing is ever executed) into a small program that is
// checked once and evaluated against any number of row sets. The text is capped in length and
// nesting as the sub-component formulas are, and every failure is an error text, never a crash or a
// quantity that is no finite number.
//
// A text that does not parse gets the parser's message; one that parses but uses something the
// language leaves out (another name, a comma, %, **, a comparison, a text outside a reference) gets
// the fixed texts below, so the user learns what the language admits.

#include "kelvoran/budget/budget_row.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace kelvoran {

inline const QString kBudgetFormulaUnsupported =
    QStringLiteral("Only +, -, *, /, parentheses and qty/total/unit references are supported");

// What a reference reads of its row: the quantity cell, the total cell, or the two unit prices
// added up; each by the _num rule.
enum class BudgetFormulaRead : std::uint8_t { quantity, total, unit };

// The first rows of every trimmed code, so a reference finds its row without a scan; built once per
// row set and shared by every formula evaluated against it.
class BudgetFormulaCodeIndex
{
public:
    BudgetFormulaCodeIndex() = default;
    explicit BudgetFormulaCodeIndex(const std::vector<BudgetRow>& rows);
    explicit BudgetFormulaCodeIndex(const std::vector<QStringList>& rows);
    // Rows held elsewhere (a build's working rows); null entries have no code.
    explicit BudgetFormulaCodeIndex(const std::vector<const BudgetRow*>& rows);

    // The first row of the code other than the one skipped; -1 when there is none.
    int find(const QString& code, int skipped_row = -1) const;

private:
    // A code's first two rows are enough: only one row is ever skipped.
    struct FirstRows
    {
        int first = -1;
        int second = -1;
    };
    template <typename Rows> void build(const Rows& rows);
    void add(const QString& code, int row);
    QHash<QString, FirstRows> rows_;
};

struct BudgetFormulaResult
{
    // Absent exactly when error is not empty.
    std::optional<double> value;
    QString error;

    friend bool operator==(const BudgetFormulaResult&, const BudgetFormulaResult&) = default;
};

class BudgetFormula
{
public:
    // Parses and checks the text ("=" and blanks in front dropped). An empty formula is worth 0.
    static std::variant<BudgetFormula, QString> parse(const QString& text);

    // The value against the rows, skipping the formula's own row where one is given. The index must
    // have been built over these rows.
    BudgetFormulaResult evaluate(const std::vector<BudgetRow>& rows, const BudgetFormulaCodeIndex& index,
                                 int own_row = -1) const;
    BudgetFormulaResult evaluate(const std::vector<QStringList>& rows, const BudgetFormulaCodeIndex& index,
                                 int own_row = -1) const;
    // Null entries read as empty rows. A value written into a row between two evaluations is seen
    // by the next one, as long as the codes stay.
    BudgetFormulaResult evaluate(const std::vector<const BudgetRow*>& rows,
                                 const BudgetFormulaCodeIndex& index, int own_row = -1) const;

    // The codes the formula reads, in the order they are written (repeats kept).
    QStringList referenced_codes() const;

    struct Step
    {
        enum class Op : std::uint8_t { number, reference, add, subtract, multiply, divide, negate };
        Op op = Op::number;
        BudgetFormulaRead read = BudgetFormulaRead::quantity;
        double number = 0.0;
        // Index into codes_ for a reference.
        int code = -1;
    };

private:
    friend class BudgetFormulaParser;
    template <typename Rows>
    BudgetFormulaResult run(const Rows& rows, const BudgetFormulaCodeIndex& index, int own_row) const;
    std::vector<Step> steps_;
    QStringList codes_;
    int max_stack_ = 0;
};

// Parses and evaluates in one go, with an index of its own: for a single formula (a typed cell). A
// refresh that evaluates many formulas builds one index and parses each formula with the class.
BudgetFormulaResult _budget_eval_quantity_formula(const QString& formula, const std::vector<BudgetRow>& rows,
                                                  std::optional<int> own_row = std::nullopt);
BudgetFormulaResult _budget_eval_quantity_formula(const QString& formula,
                                                  const std::vector<QStringList>& rows,
                                                  std::optional<int> own_row = std::nullopt);

// One pass of formulas over a row set, top to bottom: `formulas` holds (row, formula text) in row
// order, and each result goes to `write` at once (the row index into `formulas` and the result), so
// a later formula reads what an earlier one wrote. One code index serves the whole pass: the writes
// may change quantities and totals, never codes.
void evaluate_budget_formulas_in_order(const std::vector<const BudgetRow*>& rows,
                                       const std::vector<std::pair<int, QString>>& formulas,
                                       const std::function<void(std::size_t, const BudgetFormulaResult&)>& write);

// The reference a click on a row adds to a formula: qty("code") with the trimmed code's backslashes
// doubled and its double quotes escaped, so the parser reads the code back unchanged.
QString _budget_code_ref_expr(const QString& code);

// The formula with the code of every reference (qty, total or unit of one quoted or bare code)
// that new_code renames written as its new code, quoted; the rest of the text as it was. A text
// that cannot be split into a formula's parts (a quote not closed) is returned unchanged.
QString _rename_formula_codes(const QString& formula,
                              const std::function<std::optional<QString>(const QString&)>& new_code);

} // namespace kelvoran
