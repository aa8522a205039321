#pragma once
// The built-in EVS code list (the Estonian building cost classification, in a shortened form) and the
// EVS parent and chain rules, which read a code's digits rather than the tree.

#include "kelvoran/codes/code_tree.h"

#include <QString>
#include <QStringList>

#include <string_view>

namespace kelvoran {

// One code per line: a code, a blank and the name; blank lines between the sub-groups. 9 one-digit
// groups, 56 two-digit sub-groups, 253 three-digit classes and the four-digit 7011. Only the groups
// carry names.
extern const std::string_view EVS_HIERARCHY_SOURCE;

// The tree of an EVS code list text. Lines are trimmed; empty lines and lines that do not begin with a
// digit are skipped. A code's parent is the longest code read above it that its text begins with
// (dropping one character at a time); a code without one is a root. A repeated code replaces the
// earlier one in the lookup. Roots and children keep the order of the text.
CodeTreePair build_evs_tree_from_text(const QString& source);
// The tree of the built-in list.
CodeTreePair build_evs_tree();

// The trimmed code without its last character; "" for a code of one character or none.
QString evs_parent_code(const QString& code);
// The chain of the run of digits that begins the code (empty without one): when the run is a code of
// the lookup, each of its prefixes that the lookup lists, shortest first; otherwise its prefixes of
// lengths 1 to 4 (as many as it is long), listed or not, so that item codes such as 1170000001 still
// find their group, sub-group and class.
QStringList evs_chain_codes(const QString& code, const CodeMap& lookup);

} // namespace kelvoran
