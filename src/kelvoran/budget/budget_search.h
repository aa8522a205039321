#pragma once
// Searching a budget table in place: a row stays shown when its text holds every word typed, and the
// rows whose codes are text prefixes of a hit's code stay shown with it, so a hit is always seen
// under its branch of the code tree. Plain values in, one flag per row out; the window hides and
// shows the table's rows by them.

#include <QString>
#include <QStringList>

#include <vector>

namespace kelvoran {

// Whether the row text (already lower-cased) holds every blank-separated word of the needle (trimmed
// and lower-cased by the caller); an empty needle matches every row.
bool _budget_table_search_matches(const QString& row_text, const QStringList& needle_words);

// The words of a search text: trimmed, lower-cased and split at runs of white space.
QStringList budget_search_words(const QString& text);

// The matching rows plus every row whose code (trimmed, not empty, different) is a text prefix of a
// matching row's code. Each hit looks up its own prefixes, so the cost follows the hits and the
// code lengths, not hits times rows.
std::vector<bool> _code_parent_indexes_for_matches(const QStringList& codes,
                                                   const std::vector<bool>& matches);

// Which rows a search shows: all of them for a blank text.
std::vector<bool> budget_search_visible_rows(const QStringList& row_texts, const QStringList& codes,
                                             const QString& text);

} // namespace kelvoran
