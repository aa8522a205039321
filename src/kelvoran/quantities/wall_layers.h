#pragma once
// The quantity calculator: every sub-component quantity of the program is compute() of one
// sub-component over one measurement context, in the sub-component's own unit basis. It has no
// state that changes a result; it keeps each distinct custom formula parsed once, and the first
// error of each formula for the editor's warnings.

#include "kelvoran/quantities/formula.h"
#include "kelvoran/quantities/measurement_context.h"
#include "kelvoran/quantities/sub_component.h"

#include <QHash>
#include <QString>

#include <memory>
#include <optional>

namespace kelvoran {

class QuantityCalculator
{
public:
    // The quantity; 0.0 for every formula error, as callers rely on. Never throws, never changes
    // its arguments, and gives no NaN or infinity.
    double compute(const SubComponent& sub, const MeasurementContext& context) const;

    // The custom formula's value or its error, over this context; a sub-component whose method is
    // not "custom" gives its compute() value.
    FormulaResult compute_checked(const SubComponent& sub, const MeasurementContext& context) const;

    // The parse error of a formula, if it has one (for warnings before any context exists).
    std::optional<FormulaError> formula_parse_error(const QString& formula) const;

    // How many distinct formulas are held parsed.
    int parsed_formula_count() const { return static_cast<int>(formulas_.size()); }

    // The names' values that a formula sees for this sub-component and context (the area is the
    // footprint-reduced one).
    static FormulaValues formula_values(const SubComponent& sub, const MeasurementContext& context,
                                        std::uint64_t used = ~std::uint64_t{0});

    // The method key: the method name without blanks, lower-cased.
    static QString method_key(const QString& method);

private:
    struct Parsed
    {
        std::variant<CompiledFormula, FormulaError> formula;
        bool error_logged = false;
    };
    const Parsed& parsed(const QString& formula) const;
    FormulaResult evaluate_custom(const SubComponent& sub, const MeasurementContext& context, double area,
                                  bool log_failure) const;

    // The method of each written method name, resolved once.
    int method_of(const QString& written) const;

    mutable QHash<QString, std::shared_ptr<Parsed>> formulas_;
    mutable QHash<QString, int> methods_;
};

} // namespace kelvoran
