#pragma once
// The number field of the item forms: it takes a decimal comma as well as a point, whatever the
// user's locale, clamps a typed value beyond its range instead of refusing the key, and leaves the
// last value when the text is no number at all.

#include "kelvoran/ui/widgets/widgets.h"

namespace kelvoran::ui {

class DecimalSpinBox : public SelectAllDoubleSpinBox
{
    Q_OBJECT
public:
    explicit DecimalSpinBox(QWidget* parent = nullptr);

    QValidator::State validate(QString& input, int& pos) const override;
    double valueFromText(const QString& text) const override;
    void fixup(QString& input) const override;

private:
    // The typed number without prefix, suffix and blanks, a comma read as the decimal point.
    QString number_text(const QString& text) const;
};

} // namespace kelvoran::ui
