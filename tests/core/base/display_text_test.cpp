// What the window shows of a text from outside: short texts whole, long ones cut by characters or
// by lines with an ellipsis, never inside a surrogate pair.

#include "kelvoran/base/display_text.h"

#include <gtest/gtest.h>

#include <QString>

#include <vector>

namespace kelvoran {
namespace {

struct DisplayCase
{
    const char* what;
    QString text;
    QString shown;
};

TEST(DisplayText, ShortTextsStayWholeLongOnesAreCut)
{
    const QChar ellipsis(0x2026);
    const QString at_limit(kDisplayTextMaxChars, QLatin1Char('a'));
    QString most_lines;
    for (int i = 0; i < kDisplayTextMaxLines; ++i)
        most_lines += (i > 0 ? QStringLiteral("\n") : QString()) + QStringLiteral("line");
    // A pair (U+1F600) whose first half is the last character the limit allows.
    const QString pair =
        QString(kDisplayTextMaxChars - 1, QLatin1Char('b')) + QString::fromUcs4(U"\U0001F600") + "z";
    const std::vector<DisplayCase> cases = {
        {"empty", QString(), QString()},
        {"short", QStringLiteral("Maja"), QStringLiteral("Maja")},
        {"exactly the limit", at_limit, at_limit},
        {"one over the limit", at_limit + "x", at_limit + ellipsis},
        {"megabytes", QString(4 << 20, QLatin1Char('a')), at_limit + ellipsis},
        {"the most lines", most_lines, most_lines},
        {"one line too many", most_lines + "\nmore", most_lines + ellipsis},
        {"a pair at the limit", pair, QString(kDisplayTextMaxChars - 1, QLatin1Char('b')) + ellipsis},
    };
    for (const DisplayCase& c : cases) {
        EXPECT_EQ(display_text(c.text), c.shown) << c.what;
        EXPECT_EQ(display_text_is_cut(c.text), c.shown != c.text) << c.what;
    }
}

} // namespace
} // namespace kelvoran
