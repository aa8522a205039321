#include "kelvoran/base/display_text.h"

#include <algorithm>

namespace kelvoran {

namespace {

// Where the shown part ends: text.size() when the whole text is shown.
qsizetype display_end(const QString& text)
{
    const qsizetype limit = std::min(text.size(), kDisplayTextMaxChars);
    qsizetype lines = 1;
    for (qsizetype i = 0; i < limit; ++i) {
        if (text.at(i) == QLatin1Char('\n') && ++lines > kDisplayTextMaxLines)
            return i;
    }
    if (limit == text.size())
        return limit;
    // The first half of a pair alone would show as a broken character.
    return text.at(limit - 1).isHighSurrogate() ? limit - 1 : limit;
}

} // namespace

bool display_text_is_cut(const QString& text)
{
    return display_end(text) < text.size();
}

QString display_text(const QString& text)
{
    const qsizetype end = display_end(text);
    if (end == text.size())
        return text;
    return text.left(end) + QChar(0x2026);
}

} // namespace kelvoran
