#pragma once
// The built-in UniFormat II code list and the UniFormat parent and chain rules.

#include "kelvoran/codes/code_tree.h"

#include <QString>
#include <QStringList>

#include <string_view>

namespace kelvoran {

// One code per line (a code, a tab and the name), with a blank line before the first and after the
// last: 7 one-letter codes, 29 of three characters (A10), 114 of five (A1010) and 493 dotted ones
// (A1010.10). Only the one-letter codes carry names.
extern const std::string_view UNIFORMAT_SOURCE;

// The tree of a UniFormat II code list text: as the EVS list, except that a line counts when it begins
// with a letter or a digit and the parent is find_uniformat_parent against the codes read so far.
CodeTreePair build_uniformat_tree_from_text(const QString& source);
// The tree of the built-in list.
CodeTreePair build_uniformat_tree();

// The nearest listed ancestor: the part before the last "." when the code holds one, else the code
// without its last two characters, repeated while the candidate is not in the lookup; "" for a root
// (so A1010.10 -> A1010 -> A10 -> A, and a two-character code is a root).
QString find_uniformat_parent(const QString& code, const CodeMap& lookup);
// The code and its parents until none is left or a code repeats, root first.
QStringList uniformat_chain_codes(const QString& code, const CodeMap& lookup);

} // namespace kelvoran
