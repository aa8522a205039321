#pragma once
// Code trees of the classification standards: the node type, the ordered code maps that hold a tree's
// roots, a node's children and a standard's lookup, the tree built from code rows (CSV standards and
// custom standards), the four optional CSV code lists in the application folder's "standards" folder,
// and the parent and chain rules that look only at a code's text or at the rows' parent fields.
//
// A node is shared between the tree and the lookup: the same object is reached from its parent's
// children and from the lookup, so a tree and its lookup are always copied together and never
// edited after they are built (a new standard gets a new pair).

#include "kelvoran/base/csv.h"
#include "kelvoran/base/json_io.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace kelvoran {

struct CodeTreeNode;
using CodeNodePtr = std::shared_ptr<CodeTreeNode>;

// Code to node in insertion order, which is the display order everywhere (picker, budget, trees).
// Assigning to a code that is already present replaces its node and keeps its place.
class CodeMap
{
public:
    using Entry = std::pair<QString, CodeNodePtr>;
    using const_iterator = std::vector<Entry>::const_iterator;

    bool empty() const noexcept { return entries_.empty(); }
    std::size_t size() const noexcept { return entries_.size(); }
    const_iterator begin() const noexcept { return entries_.begin(); }
    const_iterator end() const noexcept { return entries_.end(); }

    bool contains(const QString& code) const { return index_.contains(code); }
    // The node of a code, or nullptr.
    CodeNodePtr find(const QString& code) const;
    void assign(const QString& code, CodeNodePtr node);
    void clear();
    QStringList codes() const;

    // Reorders the entries stably by a comparison of two nodes.
    template <typename Less> void stable_sort(Less&& less);

private:
    void reindex();

    std::vector<Entry> entries_;
    QHash<QString, std::size_t> index_;
};

struct CodeTreeNode
{
    // The code as written, without surrounding blanks.
    QString code;
    // May be empty.
    QString name;
    CodeMap children;
    // Only in trees built from rows: the parent code, empty for a root.
    QString parent;
    // Only in trees built from rows: the position among siblings.
    std::optional<double> order;
};

// A standard's roots and its lookup of every code. Either may be empty on its own: rows whose parents
// are all missing give a lookup without a tree.
struct CodeTreePair
{
    CodeMap tree;
    CodeMap lookup;

    bool empty() const noexcept { return tree.empty() && lookup.empty(); }
};

// --- Code list texts -------------------------------------------------------------------------

// Splits a trimmed code list line once at its first run of white space: code and name (the name is
// empty when the line holds only a code).
std::pair<QString, QString> split_code_line(const QString& line);

// --- Trees from rows -------------------------------------------------------------------------

// One code as a row of text; any field may be empty. The order is read as a decimal number when the
// tree is built; empty or not a number means no order.
struct CodeRow
{
    QString code;
    QString name;
    QString parent;
    QString order;
};

// Builds the tree of code rows:
//  - codes, names and parents are trimmed; a row without code is skipped; a later row with the same
//    code replaces the earlier one (keeping the earlier one's place in the lookup);
//  - a node whose parent is a code of the rows becomes that node's child; the roots are the nodes
//    without parent;
//  - roots and children are sorted by order (nodes without order last), then in natural code order;
//  - nodes whose parent is missing, and nodes in a parent cycle, stay in the lookup and are in no
//    tree. A node in a parent cycle is not attached as a child either, so that walking children from
//    any node of the lookup always ends.
CodeTreePair build_tree_from_rows(const std::vector<CodeRow>& rows);
// The same for rows stored as JSON objects with "code", "name", "parent" and "order" (the order as
// text or as a number); values that are not objects are skipped.
CodeTreePair build_tree_from_rows(const std::vector<Json>& rows);

// --- Parent and chain rules on the code's text -----------------------------------------------
// A chain lists a code's ancestors and the code itself, root first. An empty code has no parent
// and an empty chain.

// The chain of code under a parent rule; it stops at an empty parent or at a code seen before, so a
// cycle of parents still ends.
QStringList chain_by_parent(const QString& code, const std::function<QString(const QString&)>& parent_of);

// The code without its last sep-segment; "" when the code holds no sep.
QString generic_parent_code(const QString& code, QChar sep);
// The code and its parents by that rule until none is left or a code repeats, root first.
QStringList generic_chain_codes(const QString& code, QChar sep);

// The parent field of the code's node in a custom lookup; "" when the code is not listed.
QString custom_parent_code(const QString& code, const CodeMap& custom_lookup);
// The code and its parents by that rule until none is left or a code repeats, root first.
QStringList custom_chain_codes(const QString& code, const CodeMap& custom_lookup);

// --- CSV code lists --------------------------------------------------------------------------

inline constexpr const char* UNICLASS_CSV_FILE = "Uniclass2015.csv";
inline constexpr const char* UNIFORMAT2_CSV_FILE = "uniformat2.csv";
inline constexpr const char* TALO_CSV_FILE = "talo.csv";
inline constexpr const char* ICMS_EN_CSV_FILE = "icms3_eng.csv";

// The "standards" folder inside the application folder.
QString standards_dir();

// How each candidate delimiter stands in the first 4,096 characters of a CSV text, counting only
// outside double quotes: whether it fits (the same non-zero count on every complete non-blank line)
// and its count on the first non-blank line (partial when that line is longer than the sample).
struct CsvDelimiterScan
{
    std::vector<bool> fits;
    std::vector<int> first_line;
    bool any_line = false;
};
CsvDelimiterScan scan_csv_delimiters(const QString& text, const std::vector<QChar>& candidates);

// The delimiter of a CSV text, "," or ";": the one whose count outside double quotes is the same
// non-zero number on every complete non-blank line of the first 4,096 characters. Comma when both or
// neither fit.
QChar detect_csv_delimiter(const QString& text);

// Readers of the four CSV formats. Each returns an empty pair when the file is missing, cannot be
// read or decoded, holds no usable row, or breaks its format (a data row with more cells than the
// header, for the UniFormat II and ICMS files). A leading UTF-8 byte-order mark is skipped in every
// format.
//  - Uniclass 2015: delimiter detected; code from "Code", else "code"; name from "Title", else
//    "Name" (header names as written); rows without code or name are skipped; a later repeat
//    replaces the earlier row; parent and order come from the code's segments ("_" when the code
//    holds one, else ".").
//  - UniFormat II: delimiter detected; header names trimmed, unquoted and lower-cased ("code",
//    "name", "parent", "order"); the first of repeated codes wins; an empty parent follows the code's
//    length (3 -> first character, 5 -> first three, 7 -> first five), an empty order is the code's
//    last two characters; parents that the file lacks are added before its rows.
//  - Talo 2000: comma-separated; columns as UniFormat II, a missing column or short row reading as
//    empty; the first of repeated codes wins; an empty parent or order comes from the code's
//    "."-segments; parents that the file lacks are added as roots.
//  - ICMS 3: UTF-8, the whole file read again as Latin-1 when it is not valid UTF-8; delimiter
//    detected; columns as UniFormat II; the first of repeated codes wins; no parent or order unless
//    given; parents that the file lacks are added as roots.
CodeTreePair read_uniclass_csv(const QString& path);
CodeTreePair read_uniformat2_csv(const QString& path);
CodeTreePair read_talo_csv(const QString& path);
CodeTreePair read_icms_csv(const QString& path);

// --- Template definitions --------------------------------------------------------------------

template <typename Less> void CodeMap::stable_sort(Less&& less)
{
    std::stable_sort(entries_.begin(), entries_.end(),
                     [&less](const Entry& a, const Entry& b) { return less(*a.second, *b.second); });
    reindex();
}

} // namespace kelvoran
