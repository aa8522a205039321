/*
 * Cuts a code into alternating digit and text runs and orders two codes by comparing those runs in
 * turn. The key's constructor does the cutting, folding and zero dropping once; operator<=> only
 * reads what it stored, so a sort can compare the same key many times cheaply. compare_codes and
 * the two list sorts all go through that operator and therefore agree. Nothing is kept between
 * calls.
 */
#include "kelvoran/codes/code_sort.h"

#include "kelvoran/base/text_fold.h"

#include <QChar>
#include <QList>

namespace kelvoran {
namespace {

std::u32string to_u32(const QString& text)
{
    // Works in code points, not UTF-16 units, so a digit or letter outside the basic plane is one
    // element and cannot be cut in half between runs.
    std::u32string out;
    out.reserve(static_cast<std::size_t>(text.size()));
    for (const char32_t cp : text.toUcs4())
        out.push_back(cp);
    return out;
}

bool is_decimal_digit(char32_t cp)
{
    return QChar::isDigit(cp);
}

// Digit values with leading zeros dropped: a longer text is the larger number, equal lengths
// compare digit by digit.
std::u32string significant_digits(const std::u32string& run)
{
    std::u32string values;
    values.reserve(run.size());
    for (const char32_t cp : run) {
        const int digit = QChar::digitValue(cp);
        // Only zeros before the first other digit go: "007" gives "7" and "100" stays whole. "00"
        // gives an empty value, which is the shortest and so sorts below 1.
        if (values.empty() && digit == 0)
            continue;
        values.push_back(static_cast<char32_t>(U'0' + digit));
    }
    return values;
}

int sign_of(int value)
{
    return (value > 0) - (value < 0);
}

int compare_text(const std::u32string& a, const std::u32string& b)
{
    return sign_of(a.compare(b));
}

int compare_runs(const CodeSortKey::Run& a, const CodeSortKey::Run& b)
{
    if (a.is_digits != b.is_digits)
        return a.is_digits ? -1 : 1;
    if (!a.is_digits)
        return compare_text(a.value, b.value);
    if (a.value.size() != b.value.size())
        return a.value.size() < b.value.size() ? -1 : 1;
    if (const int by_value = compare_text(a.value, b.value))
        return by_value;
    if (a.digits.size() != b.digits.size())
        return a.digits.size() < b.digits.size() ? -1 : 1;
    return compare_text(a.digits, b.digits);
}

} // namespace

CodeSortKey::CodeSortKey(const QString& code)
{
    const QString text = code.trimmed();
    const std::u32string points = to_u32(text);
    std::size_t i = 0;
    while (i < points.size()) {
        const bool digits = is_decimal_digit(points[i]);
        std::size_t end = i;
        // The first point matches its own kind, so each pass takes at least one and the loop ends.
        // "2.03" gives the runs 2, "." and 03, the last with the value "3".
        while (end < points.size() && is_decimal_digit(points[end]) == digits)
            ++end;
        std::u32string run = points.substr(i, end - i);
        Run key;
        key.is_digits = digits;
        if (digits) {
            key.value = significant_digits(run);
            key.digits = std::move(run);
        } else {
            QString run_text = QString::fromUcs4(run.data(), static_cast<qsizetype>(run.size()));
            key.value = to_u32(casefold(run_text));
        }
        runs_.push_back(std::move(key));
        i = end;
    }
    folded_ = to_u32(casefold(text));
}

std::strong_ordering operator<=>(const CodeSortKey& a, const CodeSortKey& b)
{
    const std::size_t common = std::min(a.runs_.size(), b.runs_.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (const int order = compare_runs(a.runs_[i], b.runs_[i]))
            return order < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    // The shared runs are equal, so the shorter list is the beginning of the longer: "2.03" (3
    // runs) sorts before "2.03.1" (5 runs).
    if (a.runs_.size() != b.runs_.size())
        return a.runs_.size() < b.runs_.size() ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.folded_ <=> b.folded_;
}

CodeSortKey code_sort_key(const QString& code)
{
    return CodeSortKey(code);
}

int compare_codes(const QString& a, const QString& b)
{
    const auto order = code_sort_key(a) <=> code_sort_key(b);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

void sort_codes(QStringList& codes)
{
    std::vector<QString> values(codes.begin(), codes.end());
    stable_sort_by_code(values, [](const QString& code) -> const QString& { return code; });
    codes = QStringList(values.begin(), values.end());
}

QStringList sorted_codes(QStringList codes)
{
    sort_codes(codes);
    return codes;
}

} // namespace kelvoran
