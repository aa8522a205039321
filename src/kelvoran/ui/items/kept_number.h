#pragma once
// A number a form field shows rounded to its decimals, kept whole while the field still shows it:
// a value the user leaves as it was goes back exactly as it came, so a wall's 2.7432 m shown as
// 2.743 m, or as 9.000 ft, is not stored as a shorter wall.

#include <optional>

class QDoubleSpinBox;

namespace kelvoran::ui {

class KeptNumber
{
public:
    // Puts `shown` into the field and keeps `kept` for it: the same number, or the metres that a
    // length shown in feet stands for.
    void show(QDoubleSpinBox* field, double shown, double kept);
    // The kept number while the field still holds what show() put there; none once it changed.
    std::optional<double> kept(const QDoubleSpinBox* field) const;

private:
    double kept_ = 0.0;
    double shown_ = 0.0;
    bool set_ = false;
};

} // namespace kelvoran::ui
