/*
 * Works out which rows of a searched budget table stay visible. The typed text becomes lower-cased
 * words, each row text is tested against them, and the resulting flags are widened to the rows
 * whose codes lead to a hit. Texts, codes and flags belong together by position, so they must come
 * in the same row order.
 */
#include "kelvoran/budget/budget_search.h"

#include <QHash>
#include <QRegularExpression>

namespace kelvoran {

bool _budget_table_search_matches(const QString& row_text, const QStringList& needle_words)
{
    for (const QString& word : needle_words) {
        if (!row_text.contains(word))
            return false;
    }
    return true;
}

QStringList budget_search_words(const QString& text)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    return text.trimmed().toLower().split(blanks, Qt::SkipEmptyParts);
}

std::vector<bool> _code_parent_indexes_for_matches(const QStringList& codes, const std::vector<bool>& matches)
{
    std::vector<bool> shown = matches;
    // The result has one flag per code: surplus matches are cut off and missing ones count as
    // hidden, which keeps the writes by row number below in range.
    shown.resize(static_cast<std::size_t>(codes.size()), false);
    QHash<QString, std::vector<int>> rows_of_code;
    for (qsizetype r = 0; r < codes.size(); ++r) {
        const QString code = codes[r].trimmed();
        if (!code.isEmpty())
            rows_of_code[code].push_back(static_cast<int>(r));
    }
    QHash<QString, bool> prefixes_done;
    for (qsizetype r = 0; r < codes.size() && static_cast<std::size_t>(r) < matches.size(); ++r) {
        if (!matches[static_cast<std::size_t>(r)])
            continue;
        const QString code = codes[r].trimmed();
        // Every proper prefix of the hit's code that some row carries.
        for (qsizetype length = code.size() - 1; length > 0; --length) {
            const QString prefix = code.left(length);
            // A prefix already looked up for an earlier hit is skipped. Hits 1.2.3 and 1.2.4 share
            // the prefixes "1.2.", "1.2", "1." and "1", and only the first hit looks them up.
            if (prefixes_done.contains(prefix))
                continue;
            prefixes_done.insert(prefix, true);
            const auto found = rows_of_code.constFind(prefix);
            if (found == rows_of_code.constEnd())
                continue;
            for (const int row : *found)
                shown[static_cast<std::size_t>(row)] = true;
        }
    }
    return shown;
}

std::vector<bool> budget_search_visible_rows(const QStringList& row_texts, const QStringList& codes,
                                             const QString& text)
{
    const QStringList words = budget_search_words(text);
    if (words.isEmpty())
        return std::vector<bool>(static_cast<std::size_t>(row_texts.size()), true);
    std::vector<bool> matches(static_cast<std::size_t>(row_texts.size()), false);
    for (qsizetype r = 0; r < row_texts.size(); ++r)
        matches[static_cast<std::size_t>(r)] = _budget_table_search_matches(row_texts[r], words);
    return _code_parent_indexes_for_matches(codes, matches);
}

} // namespace kelvoran
