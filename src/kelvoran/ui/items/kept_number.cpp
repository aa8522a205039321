/*
 * Remembers the field's own rounded reading, so that an equal reading later gives the unrounded
 * number back.
 */
#include "kelvoran/ui/items/kept_number.h"

#include <QDoubleSpinBox>

namespace kelvoran::ui {

void KeptNumber::show(QDoubleSpinBox* field, double shown, double kept)
{
    field->setValue(shown);
    kept_ = kept;
    // Read back after setValue(), because the field rounds and clamps.
    shown_ = field->value();
    set_ = true;
}

std::optional<double> KeptNumber::kept(const QDoubleSpinBox* field) const
{
    if (set_ && field->value() == shown_)
        return kept_;
    return std::nullopt;
}

} // namespace kelvoran::ui
