/*
 * Checks addresses and cleans header texts with one shared test for control characters, so a
 * character that makes an address invalid as a control becomes a blank in a header.
 */
#include "kelvoran/services/email_address.h"

namespace kelvoran::services {

namespace {

bool is_control(QChar c)
{
    const char16_t u = c.unicode();
    return u < 0x20 || (u >= 0x7f && u <= 0x9f) || u == 0x2028 || u == 0x2029;
}

} // namespace

bool is_valid_email_address(const QString& address)
{
    const qsizetype at = address.indexOf(QLatin1Char('@'));
    // The first test covers both a missing at sign (-1) and a leading one (0); "a@b@c" fails at
    // the second search.
    if (at <= 0 || at == address.size() - 1 || address.indexOf(QLatin1Char('@'), at + 1) >= 0)
        return false;
    for (const QChar c : address) {
        if (is_control(c) || c.isSpace() || c == QLatin1Char('<') || c == QLatin1Char('>') ||
            c == QLatin1Char(','))
            return false;
    }
    return true;
}

QString header_text(const QString& text)
{
    QString out = text;
    for (QChar& c : out) {
        if (is_control(c))
            c = QLatin1Char(' ');
    }
    return out;
}

} // namespace kelvoran::services
