#pragma once
// Texts from outside the program (a project file, an imported table, a server's reply) can be
// megabytes long, and laying out such a text takes Qt seconds. The window shows at most a screenful
// of any of them; the whole text stays in the data (and in the tooltip where the window shows one).

#include <QString>

namespace kelvoran {

// The most of a text the window shows: characters, and lines.
inline constexpr qsizetype kDisplayTextMaxChars = 200;
inline constexpr qsizetype kDisplayTextMaxLines = 10;

// True when the window shows less than the whole text.
bool display_text_is_cut(const QString& text);

// The text as the window shows it: whole when it is short, else its first kDisplayTextMaxChars
// characters or kDisplayTextMaxLines lines, whichever ends first, and "…". A surrogate pair is
// never split.
QString display_text(const QString& text);

} // namespace kelvoran
