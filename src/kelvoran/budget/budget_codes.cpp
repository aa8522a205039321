/*
 * Reads budget codes as a parent plus a child number and derives order, aliases, groups and new
 * numbers from that split. Where only a code is given, _budget_parent_code_for_manual_row first
 * finds the parent through the lookup and _child_sequence_for_parent_code then reads the number
 * that remains. A code without a readable number is treated as standing on its own. No state is
 * kept between calls, and the one argument changed is the manual row list given to
 * _reformat_manual_budget_row_codes. The child-code format matters only when a code is written,
 * not when it is read.
 */
#include "kelvoran/budget/budget_codes.h"

#include "kelvoran/budget/budget_row.h"
#include "kelvoran/budget/budget_stores.h"
#include "kelvoran/codes/code_format.h"

#include <QHash>
#include <QSet>

#include <set>

#include <limits>

namespace kelvoran {

namespace {

// The decimal value of a non-empty run of ASCII digits; none for anything else or an overflow.
std::optional<std::int64_t> digit_run_value(QStringView text)
{
    if (text.isEmpty())
        return std::nullopt;
    constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max();
    std::int64_t value = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        const int digit = c.unicode() - u'0';
        // Tests before multiplying, since signed overflow is undefined. At 922337203685477580 a
        // further 7 still fits the 64-bit range, while an 8 lowers the bound to 922337203685477579
        // and the run is refused.
        if (value > (limit - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

bool is_digit_run(QStringView text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

bool ends_in_separator_number(const QString& code, qsizetype& separator_at)
{
    qsizetype i = code.size();
    while (i > 0 && code.at(i - 1) >= QLatin1Char('0') && code.at(i - 1) <= QLatin1Char('9'))
        --i;
    // i stops just past the last non-digit. No trailing digits, or nothing but digits, leaves no
    // separator to look at, and the second test also keeps at(i - 1) inside the text.
    if (i == code.size() || i == 0)
        return false;
    const QChar sep = code.at(i - 1);
    if (sep != QLatin1Char('-') && sep != QLatin1Char('.') && sep != QLatin1Char('/'))
        return false;
    separator_at = i - 1;
    return true;
}

// One past a number, staying at the largest when a stored code already holds it: a code read from a
// file may carry any number of digits.
std::int64_t next_number(std::int64_t n)
{
    return n < std::numeric_limits<std::int64_t>::max() ? n + 1 : n;
}

} // namespace

QString _classification_label(const CodeMap& lookup, const QString& code)
{
    const CodeNodePtr node = lookup.find(code.trimmed());
    return node ? node->name.trimmed() : QString();
}

std::optional<std::int64_t> _child_sequence_for_parent_code(const QString& parent_code,
                                                            const QString& child_code)
{
    const QString parent = parent_code.trimmed();
    const QString child = child_code.trimmed();
    if (parent.isEmpty() || child.isEmpty() || parent == child || !child.startsWith(parent))
        return std::nullopt;
    const QStringView rest = QStringView(child).mid(parent.size());
    // rest cannot be empty here, as the child starts with the parent and differs from it. Only one
    // separator is skipped: "117-3" gives 3, while "117--3" and "117-" give none.
    const QChar first = rest.front();
    if (first == QLatin1Char('-') || first == QLatin1Char('.') || first == QLatin1Char('/'))
        return digit_run_value(rest.mid(1));
    return digit_run_value(rest);
}

QString _budget_parent_code_for_manual_row(const CodeMap& lookup, const QString& code)
{
    const QString trimmed = code.trimmed();
    if (trimmed.isEmpty())
        return {};
    // This must come before the separator test: a listed short code such as "117-3" would
    // otherwise be numbered under "117" instead of standing as itself.
    if (trimmed.size() < 10 && lookup.contains(trimmed))
        return trimmed;
    qsizetype separator_at = -1;
    if (ends_in_separator_number(trimmed, separator_at))
        return trimmed.left(separator_at).trimmed();
    // With "11" and "117" listed, "1170000003" is cut from the right until "117" matches, before
    // "11" is reached.
    if (is_digit_run(trimmed)) {
        // Every prefix of an all-digit code is all digits, so the longest listed one is the parent.
        for (qsizetype length = trimmed.size() - 1; length > 0; --length) {
            const QString prefix = trimmed.left(length);
            if (lookup.contains(prefix))
                return prefix;
        }
    }
    return trimmed.size() < 10 ? trimmed : QString();
}

QStringList _budget_code_aliases(const CodeMap& lookup, const QString& code)
{
    QStringList aliases;
    const QString trimmed = code.trimmed();
    if (trimmed.isEmpty())
        return aliases;
    aliases.append(trimmed);
    const QString parent = _budget_parent_code_for_manual_row(lookup, trimmed);
    const auto sequence = _child_sequence_for_parent_code(parent, trimmed);
    if (!sequence)
        return aliases;
    for (const char* format : {"zeros7", "hyphen", "dot", "slash", "hyphen3"}) {
        const QString alias = format_child_code(parent, *sequence, QString::fromLatin1(format));
        if (!alias.isEmpty() && !aliases.contains(alias))
            aliases.append(alias);
    }
    return aliases;
}

std::strong_ordering operator<=>(const BudgetCodeOrderKey& a, const BudgetCodeOrderKey& b)
{
    const auto by_text = [](const QString& x, const QString& y) {
        const int c = QString::compare(x, y, Qt::CaseSensitive);
        return c < 0 ? std::strong_ordering::less
                     : (c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal);
    };
    if (const auto c = by_text(a.parent, b.parent); c != 0)
        return c;
    if (const auto c = a.numbered <=> b.numbered; c != 0)
        return c;
    if (const auto c = a.sequence <=> b.sequence; c != 0)
        return c;
    return by_text(a.code, b.code);
}

// Without a number the code itself takes the parent's place in the key, with numbered 0. So "211"
// gives (211, 0, 0), and "211-9" and "211-10", when not listed themselves, give (211, 1, 9) and
// (211, 1, 10); they sort in that order.
BudgetCodeOrderKey _budget_code_order_key(const CodeMap& lookup, const QString& code)
{
    const QString parent = _budget_parent_code_for_manual_row(lookup, code);
    if (const auto sequence = _child_sequence_for_parent_code(parent, code))
        return {parent, 1, *sequence, code};
    return {code, 0, 0, code};
}

QString _hierarchy_code_for_budget_group(const CodeMap& lookup, const QString& classification,
                                         const QString& code)
{
    const QString trimmed = code.trimmed();
    if (trimmed.isEmpty())
        return {};
    if (trimmed.size() <= 4 && lookup.contains(trimmed))
        return trimmed;
    for (qsizetype length = std::min<qsizetype>(4, trimmed.size()); length > 0; --length) {
        const QString head = trimmed.left(length);
        if (lookup.contains(head))
            return head;
    }
    // Reached only when no head is listed: under EVS "98765" then goes to "987", while "98-65" is
    // not all digits and stays whole.
    if (classification.toUpper() == QLatin1String("EVS") && trimmed.size() > 3 && is_digit_run(trimmed))
        return trimmed.left(3);
    return trimmed;
}

QString _next_manual_budget_child_code(const QString& parent_code, const QStringList& shown_codes,
                                       const JsonList& manual_rows, const QString& code_format)
{
    const QString parent = parent_code.trimmed();
    if (parent.isEmpty())
        return {};
    // Gaps are not filled: 1, 2 and 4 under the parent give 5.
    std::int64_t highest = 0;
    const auto consider = [&](const QString& code) {
        if (const auto sequence = _child_sequence_for_parent_code(parent, code))
            highest = std::max(highest, *sequence);
    };
    for (const QString& code : shown_codes)
        consider(code);
    for (const Json& row : manual_rows)
        consider(manual_row_text(row, "code"));
    return format_child_code(parent, next_number(highest), normalized_code_format(code_format));
}

CodeRenames _reformat_manual_budget_row_codes(JsonList& manual_rows, const QStringList& shown_codes,
                                              const CodeMap& lookup, const QString& code_format)
{
    CodeRenames changes;
    if (manual_rows.empty())
        return changes;
    const QString format = normalized_code_format(code_format);

    // The numbers taken under each parent, with the highest kept at hand for the next free one.
    struct Used
    {
        std::set<std::int64_t> numbers;
        std::int64_t highest = 0;
        void take(std::int64_t n)
        {
            numbers.insert(n);
            highest = std::max(highest, n);
        }
    };
    QHash<QString, Used> used;
    QSet<QString> manual_codes;
    // The shown codes may include the manual rows' own codes. Counting those as taken would make a
    // manual row collide with itself and be renumbered, so they are collected first and left out
    // below.
    for (const Json& row : manual_rows) {
        if (const QString code = manual_row_text(row, "code").trimmed(); !code.isEmpty())
            manual_codes.insert(code);
    }
    for (const QString& shown : shown_codes) {
        const QString code = shown.trimmed();
        if (code.isEmpty() || manual_codes.contains(code))
            continue;
        const QString parent = _budget_parent_code_for_manual_row(lookup, code);
        if (const auto sequence = _child_sequence_for_parent_code(parent, code))
            used[parent].take(*sequence);
    }

    // Each row sees the numbers given to the rows before it, so list order decides who keeps a
    // number. External records are not rewritten.
    for (Json& row : manual_rows) {
        if (!row.is_object() || is_external_budget_record(row))
            continue;
        const QString code = manual_row_text(row, "code").trimmed();
        if (code.isEmpty())
            continue;
        const QString parent = _budget_parent_code_for_manual_row(lookup, code);
        const auto sequence = _child_sequence_for_parent_code(parent, code);
        if (!sequence)
            continue;
        Used& taken = used[parent];
        const std::int64_t expected = next_number(taken.highest);
        std::int64_t number = *sequence;
        // Example: shown rows hold 1 and 2, manual rows 2 and 9. The 2 is taken and becomes 3; the
        // next free number is then 4, so 9 becomes 4. A free number below the highest is kept:
        // with 1 and 5 taken, 3 stays 3.
        if (taken.numbers.contains(number) || number > expected)
            number = expected;
        taken.take(number);
        const QString next = format_child_code(parent, number, format);
        // A change of format alone also counts as a rename, even when the number stays.
        if (next != code) {
            row["code"] = next.toStdString();
            changes.emplace_back(code, next);
        }
    }
    return changes;
}

} // namespace kelvoran
