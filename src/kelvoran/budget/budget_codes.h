#pragma once
// The code operations on budget rows: which standard code a numbered row hangs under, its number
// there, the other ways the same code is written in the child-code formats, the order that puts a
// parent before its numbered children, and a code's label. They read only the active standard's
// lookup, so every caller (the code tree, manual rows, the stores keyed by code) gets one answer.

#include "kelvoran/base/json_io.h"
#include "kelvoran/codes/code_format.h"
#include "kelvoran/codes/code_tree.h"

#include <QString>
#include <QStringList>

#include <compare>
#include <cstdint>
#include <optional>
#include <vector>

namespace kelvoran {

using JsonList = std::vector<Json>;

// The trimmed code's node name, trimmed; "" when the lookup lacks the code.
QString _classification_label(const CodeMap& lookup, const QString& code);

// The number of a child code under a parent ("117-3", "117.3", "117/3", "1170000003" under 117 give
// 3). A separator right after the parent decides: the rest must then be digits. None for empty or
// equal codes, any other shape, and numbers beyond the 64-bit range.
std::optional<std::int64_t> _child_sequence_for_parent_code(const QString& parent_code,
                                                            const QString& child_code);

// The standard code a manual row of that code is numbered under, or "": a listed code shorter than
// 10 characters is its own parent; "x-3", "x.3", "x/3" hang under x; an all-digit code under its
// longest all-digit listed proper prefix; any other code shorter than 10 characters under itself.
QString _budget_parent_code_for_manual_row(const CodeMap& lookup, const QString& code);

// The trimmed code first, then its child code in the formats zeros7, hyphen, dot, slash and hyphen3
// when it has a parent and a number there; no repeats, no empty texts. Stores keyed by code are
// searched in this order, so a value typed before a format change is still found.
QStringList _budget_code_aliases(const CodeMap& lookup, const QString& code);

// Sorts a parent before its numbered children and the children by number (211-9 before 211-10).
struct BudgetCodeOrderKey
{
    QString parent;
    int numbered = 0;
    std::int64_t sequence = 0;
    QString code;

    friend std::strong_ordering operator<=>(const BudgetCodeOrderKey& a, const BudgetCodeOrderKey& b);
    friend bool operator==(const BudgetCodeOrderKey& a, const BudgetCodeOrderKey& b)
    {
        return (a <=> b) == std::strong_ordering::equal;
    }
};
BudgetCodeOrderKey _budget_code_order_key(const CodeMap& lookup, const QString& code);

// The group a row is listed under in the sub-component budgets, at most four characters: a listed
// code that short is its own group, else its longest listed head of 1 to 4 characters; under EVS an
// unlisted all-digit code of more than 3 characters its first 3; any other code itself.
QString _hierarchy_code_for_budget_group(const CodeMap& lookup, const QString& classification,
                                         const QString& code);

// The next free child code under the trimmed parent in the code format: one past the highest number
// under it among the shown codes and the manual rows' codes (1 when none); "" for an empty parent.
QString _next_manual_budget_child_code(const QString& parent_code, const QStringList& shown_codes,
                                       const JsonList& manual_rows, const QString& code_format);

// Renumbers the numbered codes of local manual rows in list order: a number already taken under its
// parent (by a shown row that is no manual row, or by an earlier manual row), or one past a gap,
// becomes the next free one, and every code is written in the format. Codes that are standard codes
// themselves stay. Returns each change as (old code, new code), in list order.
CodeRenames _reformat_manual_budget_row_codes(JsonList& manual_rows, const QStringList& shown_codes,
                                              const CodeMap& lookup, const QString& code_format);

} // namespace kelvoran
