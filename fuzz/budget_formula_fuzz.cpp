// Feeds arbitrary text to the quantity formula of a manual budget row, as a typed cell or a stored
// project file hands it over: the parse must give a formula or an error text, the formula a finite
// value or an error text against every row it may belong to, and a reference built from the text as
// a code must read back as that code.

#include "kelvoran/budget/budget_formula.h"

#include <QString>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <variant>

namespace {

const std::vector<kelvoran::BudgetRow>& rows()
{
    static const std::vector<kelvoran::BudgetRow> rows = [] {
        std::vector<kelvoran::BudgetRow> out;
        const char* codes[] = {"211", "211-1", "211-2", "2110000003", "a\"b\\c", "211-1", "1", ""};
        double quantity = 0.5;
        for (const char* code : codes) {
            out.push_back({QString::fromUtf8(code), QStringLiteral("Row"), quantity, QStringLiteral("m2"),
                           QStringLiteral("2,5"), 1.5, 0.0, 0.0, quantity * 4.0});
            quantity *= -3.0;
        }
        out.push_back({QStringLiteral("huge"), QStringLiteral("Row"), 1e308, QStringLiteral("m2"), 1e308, 1e308});
        return out;
    }();
    return rows;
}

void check(const kelvoran::BudgetFormulaResult& result)
{
    if (result.value.has_value() == !result.error.isEmpty())
        std::abort();
    if (result.value && !std::isfinite(*result.value))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    auto parsed = kelvoran::BudgetFormula::parse(text);
    if (const auto* formula = std::get_if<kelvoran::BudgetFormula>(&parsed)) {
        const kelvoran::BudgetFormulaCodeIndex index(rows());
        for (int own = -1; own < static_cast<int>(rows().size()); ++own)
            check(formula->evaluate(rows(), index, own));
    } else if (std::get<QString>(parsed).isEmpty()) {
        std::abort();
    }
    check(kelvoran::_budget_eval_quantity_formula(text, rows()));

    // The reference a click builds for a code of that text reads back as the trimmed code.
    if (text.size() < 900) {
        auto reference = kelvoran::BudgetFormula::parse(QStringLiteral("=") + kelvoran::_budget_code_ref_expr(text));
        const auto* formula = std::get_if<kelvoran::BudgetFormula>(&reference);
        if (formula == nullptr || formula->referenced_codes() != QStringList{text.trimmed()})
            std::abort();
    }
    return 0;
}
