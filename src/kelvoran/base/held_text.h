#pragma once
// Texts a cache keeps to know again the texts it is asked with, told apart without reading their
// characters when they share them. A build asks with the same few texts (a page's key, a row's
// unit or method) for every measurement, most of them copies of one text.
//
// A held text owns its characters (a text of characters it does not own is copied), and a text
// whose characters are shared is copied before it changes; so a text at the place of a held one,
// of its length, is that text. Texts that share no characters are compared in place.

#include <QString>

#include <cstddef>
#include <cstring>

namespace kelvoran {

// Whether the texts hold the same characters, as == tells, compared in place: the library's
// comparison serves ordering and letter case too, and costs several times as much on short texts.
inline bool same_characters(const QString& a, const QString& b)
{
    return a.size() == b.size() &&
           std::memcmp(a.constData(), b.constData(), static_cast<std::size_t>(a.size()) * sizeof(QChar)) == 0;
}

// Whether the text is the Latin-1 word, as == tells.
inline bool same_characters(const QString& text, QLatin1StringView word)
{
    if (text.size() != word.size())
        return false;
    const QChar* at = text.constData();
    for (qsizetype i = 0; i < word.size(); ++i) {
        if (at[i].unicode() != static_cast<unsigned char>(word.data()[i]))
            return false;
    }
    return true;
}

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
    return same_characters(held, text);
}

} // namespace kelvoran
