// Feeds arbitrary text to the formula language, as a template, a price book or a project file can
// hand it to the quantity calculator: the parse must give a program or an error, the program a
// value or an error, and the calculator a finite quantity, whatever the text.

#include "kelvoran/quantities/formula.h"
#include "kelvoran/quantities/wall_layers.h"

#include <QString>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <variant>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    kelvoran::FormulaValues values{};
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = 0.25 * static_cast<double>(i) - 2.0;
    auto parsed = kelvoran::CompiledFormula::parse(text);
    if (auto* formula = std::get_if<kelvoran::CompiledFormula>(&parsed)) {
        const kelvoran::FormulaResult result = formula->evaluate(values);
        if (const double* value = std::get_if<double>(&result)) {
            if (!std::isfinite(*value))
                std::abort();
        } else if (std::get<kelvoran::FormulaError>(result).text.isEmpty()) {
            std::abort();
        }
    } else if (std::get<kelvoran::FormulaError>(parsed).text.isEmpty()) {
        std::abort();
    }

    kelvoran::SubComponent sub;
    sub.calculation_method = QStringLiteral("custom");
    sub.custom_formula = text;
    sub.parameters = {{QStringLiteral("thickness"), 0.05}, {QStringLiteral("step"), 0.6}};
    kelvoran::MeasurementContext context;
    context.wall_area = 20.0;
    context.wall_length = 8.0;
    context.item_type = QStringLiteral("Wall");
    static const kelvoran::QuantityCalculator calculator;
    if (!std::isfinite(calculator.compute(sub, context)))
        std::abort();
    return 0;
}
