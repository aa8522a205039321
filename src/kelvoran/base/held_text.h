#pragma once
// Texts a cache keeps to know again the texts it is asked with, told apart without reading their
// characters when they share them. A build asks with the same few texts (a page's key, a row's
// unit or method) for every measurement, most of them copies of one text.
//
// A held text owns its characters (a text of characters it does not own is copied), and a text
// whose characters are shared is copied before it changes; so a text at the place of a held one,
// of its length, is that text.

#include <QString>

namespace kelvoran {

// The text as a cache holds it: the same text when it owns its characters, else a copy that does.
inline QString held_text(const QString& text)
{
    if (text.isEmpty() || text.data_ptr().isMutable())
        return text;
    return QString(text.constData(), text.size());
}

// Whether the text is the held one: at once when it shares its characters, else by comparing them.
inline bool is_held_text(const QString& held, const QString& text)
{
    if (held.constData() == text.constData() && held.size() == text.size())
        return true;
    return held == text;
}

} // namespace kelvoran
