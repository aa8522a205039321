#pragma once
// The natural order of classification codes, used wherever codes or code rows are sorted: digit runs
// compare by value (2 before 10, 2.03.2 before 2.03.10) whatever their length, equal values by
// length ("7" before "07"), a digit run before text at the same place, a code before its
// extensions, and text without regard to case (full Unicode folding).

#include <QString>
#include <QStringList>

#include <algorithm>
#include <compare>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace kelvoran {

class CodeSortKey
{
public:
    // One maximal run of decimal digits or of other characters, as code points.
    struct Run
    {
        bool is_digits = false;
        // Digit runs: the digit values ('0'..'9') without leading zeros, so that values of any
        // length compare without converting them to an integer. Text runs: the run case-folded.
        std::u32string value;
        // Digit runs: the run itself (breaks ties between digits of different scripts).
        std::u32string digits;
    };

    CodeSortKey() = default;
    explicit CodeSortKey(const QString& code);

    const std::vector<Run>& runs() const noexcept { return runs_; }
    const std::u32string& folded() const noexcept { return folded_; }

    friend std::strong_ordering operator<=>(const CodeSortKey& a, const CodeSortKey& b);
    friend bool operator==(const CodeSortKey& a, const CodeSortKey& b)
    {
        return (a <=> b) == std::strong_ordering::equal;
    }

private:
    std::vector<Run> runs_;
    std::u32string folded_;
};

// The sort key of a code; the code is trimmed first, and a null text counts as "".
CodeSortKey code_sort_key(const QString& code);

// Negative, zero or positive as a sorts before, with or after b.
int compare_codes(const QString& a, const QString& b);
inline bool code_less(const QString& a, const QString& b)
{
    return compare_codes(a, b) < 0;
}

// Stable: codes with equal keys keep their order. Each key is computed once.
void sort_codes(QStringList& codes);
QStringList sorted_codes(QStringList codes);

// Sorts values stably by the natural order of the code each one carries; code_of(value) gives the
// code as a QString. Each key is computed once.
template <typename T, typename CodeOf> void stable_sort_by_code(std::vector<T>& values, CodeOf&& code_of)
{
    std::vector<std::pair<CodeSortKey, std::size_t>> keyed;
    keyed.reserve(values.size());
    for (std::size_t i = 0; i < values.size(); ++i)
        keyed.emplace_back(code_sort_key(code_of(std::as_const(values[i]))), i);
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<T> sorted;
    sorted.reserve(values.size());
    for (const auto& entry : keyed)
        sorted.push_back(std::move(values[entry.second]));
    values = std::move(sorted);
}

} // namespace kelvoran
