/*
 * Converts a QString to ICU's string type, applies one Unicode operation and converts the result
 * back. Both types hold UTF-16, so neither step re-encodes anything. The two normal forms share
 * normalize_with, and a failure in ICU there hands back the text as it came.
 */
#include "kelvoran/base/text_fold.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <vector>

namespace kelvoran {

namespace {

icu::UnicodeString to_icu(const QString& text)
{
    // This constructor copies the characters, so the ICU string may be changed in place and
    // outlive text.
    return icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size()));
}

QString from_icu(const icu::UnicodeString& text)
{
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

QString normalize_with(const icu::Normalizer2* normalizer, const QString& text)
{
    // The normalizer belongs to ICU and must not be deleted here.
    if (normalizer == nullptr)
        return text;
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString result = normalizer->normalize(to_icu(text), status);
    return U_SUCCESS(status) ? from_icu(result) : text;
}

} // namespace

QString casefold(const QString& text)
{
    // Folding can change the length, as one "ß" becomes "ss", so positions in the result need not
    // match those in text.
    icu::UnicodeString folded = to_icu(text);
    folded.foldCase(U_FOLD_CASE_DEFAULT);
    return from_icu(folded);
}

// No normal form is applied: "é" as one character and as "e" with a combining accent compare as
// different.
bool equals_folded(const QString& a, const QString& b) { return casefold(a) == casefold(b); }

QString unicode_lower(const QString& text)
{
    icu::UnicodeString lowered = to_icu(text);
    // The root locale keeps the result the same for every user: "I" gives "i" under Turkish
    // settings too.
    lowered.toLower(icu::Locale::getRoot());
    return from_icu(lowered);
}

QString unicode_upper(const QString& text)
{
    icu::UnicodeString raised = to_icu(text);
    raised.toUpper(icu::Locale::getRoot());
    return from_icu(raised);
}

QString normalize_nfkc(const QString& text)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFKCInstance(status);
    return U_SUCCESS(status) ? normalize_with(normalizer, text) : text;
}

QString normalize_nfkd(const QString& text)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFKDInstance(status);
    return U_SUCCESS(status) ? normalize_with(normalizer, text) : text;
}

} // namespace kelvoran
