/*
 * Turns code lists from rows or CSV files into pairs of a tree and a lookup that share the same
 * nodes. Each reader takes a file through text, records and rows, fills in parents and orders in
 * the way its format needs, and hands the rows to build_tree_from_rows, which links and sorts
 * them. A file that cannot be opened gives an empty pair, not an error. The chain functions walk
 * upwards from a code by a given parent rule. CodeMap keeps its entries in a list for their order
 * and a hash of positions for finding them.
 */
#include "kelvoran/codes/code_tree.h"

#include "kelvoran/base/app_paths.h"
#include "kelvoran/codes/code_sort.h"
#include "kelvoran/base/text_format.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QStringDecoder>

#include <cmath>
#include <functional>

namespace kelvoran {

// --- CodeMap ---------------------------------------------------------------------------------

CodeNodePtr CodeMap::find(const QString& code) const
{
    const auto it = index_.constFind(code);
    return it == index_.constEnd() ? nullptr : entries_[*it].second;
}

// A code already there keeps its place and only gets the new node, so a repeated code ends up with
// the last node at the first position.
void CodeMap::assign(const QString& code, CodeNodePtr node)
{
    const auto it = index_.constFind(code);
    if (it != index_.constEnd()) {
        entries_[*it].second = std::move(node);
        return;
    }
    index_.insert(code, entries_.size());
    entries_.emplace_back(code, std::move(node));
}

void CodeMap::clear()
{
    entries_.clear();
    index_.clear();
}

QStringList CodeMap::codes() const
{
    QStringList out;
    out.reserve(static_cast<qsizetype>(entries_.size()));
    for (const auto& entry : entries_)
        out.append(entry.first);
    return out;
}

// The hash stores positions, which are wrong as soon as entries_ is reordered; this has to run
// before the next lookup.
void CodeMap::reindex()
{
    index_.clear();
    for (std::size_t i = 0; i < entries_.size(); ++i)
        index_.insert(entries_[i].first, i);
}

// --- Code list texts -------------------------------------------------------------------------

std::pair<QString, QString> split_code_line(const QString& line)
{
    qsizetype end = 0;
    while (end < line.size() && !line.at(end).isSpace())
        ++end;
    qsizetype start = end;
    while (start < line.size() && line.at(start).isSpace())
        ++start;
    // "2.1  Outer walls" gives "2.1" and "Outer walls". Blanks after the name stay, and a line
    // that begins with a blank has an empty code.
    return {line.left(end), line.mid(start)};
}

// --- Trees from rows -------------------------------------------------------------------------

namespace {

std::optional<double> parse_order(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const std::optional<double> value = parse_number(trimmed);
    // NaN has no place in an order: it would make the sibling sort inconsistent.
    if (!value || std::isnan(*value))
        return std::nullopt;
    return value;
}

// Codes of the lookup whose parent chain comes back to themselves. Every node has at most one
// parent, so one walk per node, never revisiting a node, finds them all.
QSet<QString> codes_in_parent_cycles(const CodeMap& lookup)
{
    // OnPath marks codes of the walk now running, Done those of finished walks. Only meeting an
    // OnPath code proves a cycle; a Done code has been settled already.
    enum class Mark { OnPath, Done };
    QHash<QString, Mark> marks;
    QSet<QString> in_cycle;
    for (const auto& [start, start_node] : lookup) {
        if (marks.contains(start))
            continue;
        QStringList path;
        QHash<QString, qsizetype> position;
        QString current = start;
        while (true) {
            const auto mark = marks.constFind(current);
            if (mark != marks.constEnd()) {
                // The cycle begins where the repeated code first stood; codes before it merely
                // lead in. With A -> B -> C -> B the path is A, B, C and B has position 1, so B
                // and C are recorded and A is not.
                if (*mark == Mark::OnPath) {
                    for (qsizetype i = position.value(current); i < path.size(); ++i)
                        in_cycle.insert(path.at(i));
                }
                break;
            }
            marks.insert(current, Mark::OnPath);
            position.insert(current, path.size());
            path.append(current);
            // find cannot return null here: current is either a code of the lookup or a parent
            // that contains has just confirmed.
            const QString parent = lookup.find(current)->parent;
            if (parent.isEmpty() || !lookup.contains(parent))
                break;
            current = parent;
        }
        for (const QString& code : path)
            marks.insert(code, Mark::Done);
    }
    return in_cycle;
}

void sort_siblings(CodeMap& siblings, const QHash<QString, CodeSortKey>& keys)
{
    siblings.stable_sort([&keys](const CodeTreeNode& a, const CodeTreeNode& b) {
        // Nodes with an order come before those without; equal or absent orders fall back to the
        // natural code order. Orders 10, none and 2 sort as 2, 10, none.
        if (a.order.has_value() != b.order.has_value())
            return a.order.has_value();
        if (a.order && *a.order != *b.order)
            return *a.order < *b.order;
        return keys.value(a.code) < keys.value(b.code);
    });
}

} // namespace

// Works in three passes: make the nodes, link them, sort the sibling lists. Linking waits for all
// nodes, so a row may name a parent that comes later in the list.
CodeTreePair build_tree_from_rows(const std::vector<CodeRow>& rows)
{
    CodeTreePair result;
    CodeMap& lookup = result.lookup;
    for (const CodeRow& row : rows) {
        const QString code = row.code.trimmed();
        if (code.isEmpty())
            continue;
        auto node = std::make_shared<CodeTreeNode>();
        node->code = code;
        node->name = row.name.trimmed();
        node->parent = row.parent.trimmed();
        node->order = parse_order(row.order);
        lookup.assign(code, std::move(node));
    }

    const QSet<QString> cyclic = codes_in_parent_cycles(lookup);
    for (const auto& [code, node] : lookup) {
        if (node->parent.isEmpty()) {
            result.tree.assign(code, node);
            continue;
        }
        // Left out of the children lists: once linked, these nodes would contain each other, so a
        // walk down from one of them would not end and the shared pointers would never be
        // released. They stay in the lookup.
        if (cyclic.contains(code))
            continue;
        // A code whose parent is not in the lookup is linked nowhere: it can be found by its code
        // but not reached from the roots.
        if (const CodeNodePtr parent = lookup.find(node->parent))
            parent->children.assign(code, node);
    }

    QHash<QString, CodeSortKey> keys;
    keys.reserve(static_cast<qsizetype>(lookup.size()));
    for (const auto& entry : lookup)
        keys.insert(entry.first, code_sort_key(entry.first));
    sort_siblings(result.tree, keys);
    for (const auto& entry : lookup)
        sort_siblings(entry.second->children, keys);
    return result;
}

CodeTreePair build_tree_from_rows(const std::vector<Json>& rows)
{
    std::vector<CodeRow> converted;
    converted.reserve(rows.size());
    const auto field = [](const Json& row, const char* key) {
        const auto it = row.find(key);
        return it == row.end() ? QString() : json_to_qstring(*it);
    };
    for (const Json& row : rows) {
        if (!row.is_object())
            continue;
        converted.push_back(
            {field(row, "code"), field(row, "name"), field(row, "parent"), field(row, "order")});
    }
    return build_tree_from_rows(converted);
}

// --- Parent and chain rules ------------------------------------------------------------------

QStringList chain_by_parent(const QString& code, const std::function<QString(const QString&)>& parent_of)
{
    QStringList chain;
    QSet<QString> seen;
    QString current = code;
    // seen ends the walk when the parent rule leads back to a code already taken. If A names B and
    // B names A, the chain of A is B, A.
    while (!current.isEmpty() && !seen.contains(current)) {
        seen.insert(current);
        chain.prepend(current);
        current = parent_of(current);
    }
    return chain;
}

QString generic_parent_code(const QString& code, QChar sep)
{
    // "A_10_20" gives "A_10", then "A", then "" since no separator is left, so its chain is A,
    // A_10, A_10_20.
    const qsizetype at = code.lastIndexOf(sep);
    return at < 0 ? QString() : code.left(at);
}

QStringList generic_chain_codes(const QString& code, QChar sep)
{
    return chain_by_parent(code, [sep](const QString& c) { return generic_parent_code(c, sep); });
}

QString custom_parent_code(const QString& code, const CodeMap& custom_lookup)
{
    if (code.isEmpty())
        return {};
    const CodeNodePtr node = custom_lookup.find(code);
    return node ? node->parent : QString();
}

QStringList custom_chain_codes(const QString& code, const CodeMap& custom_lookup)
{
    // A parent that a row names but the lookup lacks still enters the chain, as its root, because
    // its own parent reads as empty.
    return chain_by_parent(
        code, [&custom_lookup](const QString& c) { return custom_parent_code(c, custom_lookup); });
}

// --- CSV text --------------------------------------------------------------------------------

QString standards_dir()
{
    return QDir(app_dir()).filePath(QStringLiteral("standards"));
}

CsvDelimiterScan scan_csv_delimiters(const QString& text, const std::vector<QChar>& candidates)
{
    constexpr qsizetype SAMPLE = 4096;
    const std::size_t n = candidates.size();
    const QStringView sample = QStringView(text).left(SAMPLE);
    const bool whole = text.size() <= SAMPLE;
    CsvDelimiterScan scan;
    scan.fits.assign(n, true);
    scan.first_line.assign(n, 0);
    std::vector<std::optional<int>> common(n);
    std::vector<int> counts(n, 0);
    bool in_quotes = false;
    bool blank = true;
    bool first_done = false;

    const auto end_line = [&]() {
        if (!blank) {
            if (!first_done) {
                scan.first_line = counts;
                first_done = true;
            }
            scan.any_line = true;
            for (std::size_t c = 0; c < n; ++c) {
                // A candidate has to occur in each line that is not blank, and equally often. For
                // "a;b,c" and then "1;2" the semicolon counts 1 and 1 and fits, while the comma
                // counts 1 and 0 and does not.
                if (counts[c] == 0 || (common[c] && *common[c] != counts[c]))
                    scan.fits[c] = false;
                common[c] = counts[c];
            }
        }
        std::fill(counts.begin(), counts.end(), 0);
        blank = true;
    };

    for (qsizetype i = 0; i < sample.size(); ++i) {
        const QChar ch = sample.at(i);
        if (ch == u'"') {
            // A doubled quote inside a quoted field flips the flag twice and so changes nothing.
            // Candidates between quotes are not counted, and a line break there does not end the
            // line.
            in_quotes = !in_quotes;
            blank = false;
            continue;
        }
        if (!in_quotes && (ch == u'\n' || ch == u'\r')) {
            if (ch == u'\r' && i + 1 < sample.size() && sample.at(i + 1) == u'\n')
                ++i;
            end_line();
            continue;
        }
        if (!ch.isSpace())
            blank = false;
        if (!in_quotes) {
            for (std::size_t c = 0; c < n; ++c) {
                if (ch == candidates[c])
                    ++counts[c];
            }
        }
    }
    // A line cut off by the sample's end would give wrong counts; only a complete text's last line
    // counts. A first line longer than the sample still shows its partial counts.
    if (whole && !in_quotes)
        end_line();
    else if (!first_done && !blank)
        scan.first_line = counts;
    return scan;
}

QChar detect_csv_delimiter(const QString& text)
{
    const CsvDelimiterScan scan = scan_csv_delimiters(text, {u',', u';'});
    // The semicolon wins only when it fits and the comma does not; both, neither or an empty text
    // give the comma.
    if (!scan.any_line || scan.fits[0] == scan.fits[1])
        return u',';
    return scan.fits[0] ? u',' : u';';
}

// --- CSV formats -----------------------------------------------------------------------------

namespace {

const QByteArray UTF8_BOM("\xEF\xBB\xBF");

std::optional<QByteArray> read_file_bytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    // readAll returns what it got even when reading broke off, so the error has to be asked for
    // separately.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    // An editor that saves "UTF-8 with BOM" must not hide the header (and with it every code).
    if (bytes.startsWith(UTF8_BOM))
        bytes.remove(0, UTF8_BOM.size());
    return bytes;
}

std::optional<QString> decode_utf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    // The type has to be QString: decode returns a proxy that converts only on assignment, and
    // hasError below has meaning only after that.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

std::optional<QString> read_utf8_file(const QString& path)
{
    const std::optional<QByteArray> bytes = read_file_bytes(path);
    if (!bytes)
        return std::nullopt;
    return decode_utf8(*bytes);
}

// Column index of each header name; a repeated name points at its last column.
QHash<QString, qsizetype> header_index(const QStringList& header,
                                       const std::function<QString(QString)>& normalize)
{
    QHash<QString, qsizetype> index;
    for (qsizetype i = 0; i < header.size(); ++i)
        index.insert(normalize(header.at(i)), i);
    return index;
}

QString cell(const QStringList& record, const QHash<QString, qsizetype>& index, const QString& column)
{
    const auto it = index.constFind(column);
    if (it == index.constEnd() || *it >= record.size())
        return {};
    return record.at(*it);
}

QString normalized_header_name(QString name)
{
    return name.trimmed().remove(u'"').toLower();
}

// Finds the four fields by header name, so the columns may stand in any order and a missing one
// reads as empty.
struct NamedColumns
{
    QHash<QString, qsizetype> index;

    CodeRow row(const QStringList& record) const
    {
        return {cell(record, index, QStringLiteral("code")).trimmed(),
                cell(record, index, QStringLiteral("name")).trimmed(),
                cell(record, index, QStringLiteral("parent")).trimmed(),
                cell(record, index, QStringLiteral("order")).trimmed()};
    }
};

// Rows of the named-column formats, the first of repeated codes kept. Gives no value when a data
// row is longer than the header and the format forbids that.
std::optional<std::vector<CodeRow>> first_rows_by_code(const std::vector<QStringList>& records,
                                                       const NamedColumns& columns, bool refuse_long_rows)
{
    std::vector<CodeRow> rows;
    QSet<QString> seen;
    const qsizetype header_size = records.front().size();
    for (std::size_t r = 1; r < records.size(); ++r) {
        const QStringList& record = records[r];
        // One cell too many refuses the whole file, not just the row. A shorter row is accepted,
        // its missing cells reading as empty.
        if (refuse_long_rows && record.size() > header_size)
            return std::nullopt;
        CodeRow row = columns.row(record);
        if (row.code.isEmpty() || seen.contains(row.code))
            continue;
        seen.insert(row.code);
        rows.push_back(std::move(row));
    }
    return rows;
}

// Parents that rows name but that are not codes of the rows, once each, in first-named order.
QStringList missing_parents(const std::vector<CodeRow>& rows)
{
    QSet<QString> codes;
    for (const CodeRow& row : rows)
        codes.insert(row.code);
    QStringList missing;
    QSet<QString> added;
    for (const CodeRow& row : rows) {
        if (row.parent.isEmpty() || codes.contains(row.parent) || added.contains(row.parent))
            continue;
        added.insert(row.parent);
        missing.append(row.parent);
    }
    return missing;
}

void add_missing_parents_as_roots(std::vector<CodeRow>& rows)
{
    // The list of parents is complete before the loop starts, so appending to rows inside it does
    // not disturb the loop. An added parent has its code as its name.
    for (const QString& parent : missing_parents(rows))
        rows.push_back({parent, parent, QString(), QString()});
}

// An exception while reading or building ends as an empty pair, the same result as a file that
// cannot be opened, so callers need only test for empty maps.
CodeTreePair guarded(const std::function<CodeTreePair()>& read)
{
    try {
        return read();
    } catch (...) {
        return {};
    }
}

} // namespace

CodeTreePair read_uniclass_csv(const QString& path)
{
    return guarded([&path]() -> CodeTreePair {
        const std::optional<QString> text = read_utf8_file(path);
        if (!text)
            return {};
        const std::vector<QStringList> records = read_csv_records(*text, detect_csv_delimiter(*text));
        if (records.empty())
            return {};
        const QHash<QString, qsizetype> index =
            header_index(records.front(), [](QString name) { return name; });
        const auto first_of = [&index](const QStringList& record, const char* preferred, const char* other) {
            QString value = cell(record, index, QString::fromLatin1(preferred));
            if (value.isEmpty())
                value = cell(record, index, QString::fromLatin1(other));
            return value.trimmed();
        };
        std::vector<CodeRow> rows;
        for (std::size_t r = 1; r < records.size(); ++r) {
            const QString code = first_of(records[r], "Code", "code");
            const QString name = first_of(records[r], "Title", "Name");
            if (code.isEmpty() || name.isEmpty())
                continue;
            // An underscore anywhere in the code decides the separator; the dot counts only
            // without one. "A_10_20" gets the parent "A_10" and the order "20".
            const QChar sep = code.contains(u'_') ? u'_' : u'.';
            const qsizetype at = code.lastIndexOf(sep);
            CodeRow row{code, name, QString(), QString()};
            if (at >= 0) {
                row.parent = code.left(at);
                row.order = code.mid(at + 1);
            }
            rows.push_back(std::move(row));
        }
        // Repeated codes are not filtered here, so the last row wins, unlike in the other readers,
        // which keep the first.
        return build_tree_from_rows(rows);
    });
}

CodeTreePair read_uniformat2_csv(const QString& path)
{
    return guarded([&path]() -> CodeTreePair {
        const std::optional<QString> text = read_utf8_file(path);
        if (!text)
            return {};
        const std::vector<QStringList> records = read_csv_records(*text, detect_csv_delimiter(*text));
        if (records.empty())
            return {};
        const NamedColumns columns{header_index(records.front(), normalized_header_name)};
        std::optional<std::vector<CodeRow>> rows = first_rows_by_code(records, columns, true);
        if (!rows)
            return {};
        for (CodeRow& row : *rows) {
            if (row.parent.isEmpty()) {
                const qsizetype length = row.code.size();
                // Lengths 3, 5 and 7 drop to 1, 3 and 5: "B2010" gets "B20" and "B20" gets "B".
                // Codes of other lengths keep the empty parent and become roots.
                if (length == 3 || length == 5 || length == 7)
                    row.parent = row.code.left(length == 3 ? 1 : length - 2);
            }
            // The last two characters place the code among its siblings: "B2010" gets the order
            // "10".
            if (row.order.isEmpty() && row.code.size() >= 2)
                row.order = row.code.right(2);
        }
        std::vector<CodeRow> all;
        for (const QString& parent : missing_parents(*rows)) {
            // An unlisted parent gets a parent of its own from the text before its last dot, or
            // before its last blank when it has no dot; with neither it becomes a root.
            qsizetype at = parent.lastIndexOf(u'.');
            if (at < 0)
                at = parent.lastIndexOf(u' ');
            all.push_back({parent, parent, at < 0 ? QString() : parent.left(at), QString()});
        }
        all.insert(all.end(), rows->begin(), rows->end());
        return build_tree_from_rows(all);
    });
}

CodeTreePair read_talo_csv(const QString& path)
{
    return guarded([&path]() -> CodeTreePair {
        const std::optional<QString> text = read_utf8_file(path);
        if (!text)
            return {};
        const std::vector<QStringList> records = read_csv_records(*text, u',');
        if (records.empty())
            return {};
        const NamedColumns columns{header_index(records.front(), [](QString name) {
            return normalized_header_name(name.remove(QChar(0xFEFF)));
        })};
        // Dereferenced without a test because only refuse_long_rows can leave the result without a
        // value, and it is false here.
        std::vector<CodeRow> rows = *first_rows_by_code(records, columns, false);
        for (CodeRow& row : rows) {
            const qsizetype at = row.code.lastIndexOf(u'.');
            if (at < 0)
                continue;
            // Values from the file win; only empty ones are derived. "12.3" gets the parent "12"
            // and the order "3".
            if (row.parent.isEmpty())
                row.parent = row.code.left(at);
            if (row.order.isEmpty())
                row.order = row.code.mid(at + 1);
        }
        // Has to follow the loop above, so that parents derived there are added as well when no
        // row lists them.
        add_missing_parents_as_roots(rows);
        return build_tree_from_rows(rows);
    });
}

CodeTreePair read_icms_csv(const QString& path)
{
    return guarded([&path]() -> CodeTreePair {
        const std::optional<QByteArray> bytes = read_file_bytes(path);
        if (!bytes)
            return {};
        const std::optional<QString> utf8 = decode_utf8(*bytes);
        // Bytes that are not valid UTF-8 are read as Latin-1, which has a character for each byte
        // value and so cannot fail.
        const QString text = utf8 ? *utf8 : QString::fromLatin1(*bytes);
        const std::vector<QStringList> records = read_csv_records(text, detect_csv_delimiter(text));
        if (records.empty())
            return {};
        const NamedColumns columns{header_index(records.front(), normalized_header_name)};
        std::optional<std::vector<CodeRow>> rows = first_rows_by_code(records, columns, true);
        if (!rows)
            return {};
        add_missing_parents_as_roots(*rows);
        return build_tree_from_rows(*rows);
    });
}

} // namespace kelvoran
