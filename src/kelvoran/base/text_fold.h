#pragma once
// Unicode text rules the program relies on: full case folding ("straße" matches "STRASSE"), which
// Qt's toCaseFolded does not do, and the normal forms. ICU does the work.

#include <QString>

namespace kelvoran {

QString casefold(const QString& text);
bool equals_folded(const QString& a, const QString& b);
QString unicode_lower(const QString& text);
QString unicode_upper(const QString& text);
QString normalize_nfkc(const QString& text);
QString normalize_nfkd(const QString& text);

} // namespace kelvoran
