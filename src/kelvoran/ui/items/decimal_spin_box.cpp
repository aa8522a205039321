/*
 * Lets a number be typed with a comma or a point. validate and valueFromText both strip the text
 * through number_text, so they agree on what is a number, and fixup puts the last value back when
 * the text cannot be used.
 */
#include "kelvoran/ui/items/decimal_spin_box.h"

#include "kelvoran/base/text_format.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace kelvoran::ui {

DecimalSpinBox::DecimalSpinBox(QWidget* parent)
    : SelectAllDoubleSpinBox(parent)
{
    // Shown with a decimal point everywhere; typed with either separator.
    setLocale(QLocale::c());
    setKeyboardTracking(true);
}

// The suffix is compared without its blanks, so with the suffix " m" both "1,25 m" and "1,25m"
// give "1.25".
QString DecimalSpinBox::number_text(const QString& text) const
{
    QString body = text;
    if (!prefix().isEmpty() && body.startsWith(prefix()))
        body.remove(0, prefix().size());
    const QString trimmed_suffix = suffix().trimmed();
    body = body.trimmed();
    if (!trimmed_suffix.isEmpty() && body.endsWith(trimmed_suffix))
        body.chop(trimmed_suffix.size());
    body = body.trimmed();
    body.replace(QLatin1Char(','), QLatin1Char('.'));
    body.remove(QLatin1Char(' '));
    return body;
}

QValidator::State DecimalSpinBox::validate(QString& input, int& /*pos*/) const
{
    const QString body = number_text(input);
    // Beginnings of a number must stay Intermediate, or the user could not type the next digit.
    if (body.isEmpty() || body == QLatin1String("-") || body == QLatin1String("+") ||
        body == QLatin1String(".") || body == QLatin1String("-."))
        return QValidator::Intermediate;
    for (const QChar c : body) {
        if (!(c.isDigit() || c == QLatin1Char('.') || c == QLatin1Char('-') || c == QLatin1Char('+') ||
              c == QLatin1Char('e') || c == QLatin1Char('E')))
            return QValidator::Invalid;
    }
    const auto value = parse_number(body);
    if (!value || !std::isfinite(*value))
        return QValidator::Intermediate;
    // The range is not checked here; with a maximum of 100, a typed 250 passes and valueFromText
    // makes it 100.
    return QValidator::Acceptable;
}

double DecimalSpinBox::valueFromText(const QString& text) const
{
    const auto value = parse_number(number_text(text));
    if (!value || !std::isfinite(*value))
        return this->value();
    return std::clamp(*value, minimum(), maximum());
}

void DecimalSpinBox::fixup(QString& input) const
{
    input = textFromValue(value());
}

} // namespace kelvoran::ui
