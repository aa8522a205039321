#include "kelvoran/auto/construction_import.h"

#include <QRegularExpression>

#include <cmath>

namespace kelvoran {

std::optional<double> extract_thickness_from_name(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("(\\d+(?:\\.\\d+)?)\\s*mm"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(name);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = match.captured(1).toDouble(&ok);
    // A run of digits too long for a double is no thickness anyone drew.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace kelvoran
