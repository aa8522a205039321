/*
 * Converts the rows of a custom standard from and to CSV, and checks, sorts, numbers and previews
 * such rows. Reading goes from file bytes through UTF-8 decoding, the choice of a delimiter and
 * the split into records to trimmed cells; writing builds the whole text in memory before the file
 * is touched. Import accepts empty, repeated or circular codes as they come, so rows need the
 * separate validation before they can be relied on as a tree. Failed reads and writes are thrown
 * as CustomStandardCsvError, whereas validation returns its message. No state is kept between
 * calls.
 */
#include "kelvoran/codes/custom_standard_csv.h"

#include "kelvoran/codes/code_sort.h"
#include "kelvoran/codes/code_tree.h"
#include "kelvoran/base/text_fold.h"

#include <QFile>
#include <QHash>
#include <QSet>
#include <QStringDecoder>
#include <QStringList>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

namespace kelvoran {

namespace {

constexpr QChar BYTE_ORDER_MARK(0xFEFF);

// Cells a spreadsheet would read as the start of a formula.
bool starts_like_formula(QStringView text)
{
    if (text.isEmpty())
        return false;
    const QChar first = text.front();
    return first == u'=' || first == u'+' || first == u'-' || first == u'@';
}

// The leading apostrophe makes a spreadsheet take the cell as text, so "-5" is written as "'-5".
QString guard_formula(const QString& cell)
{
    return starts_like_formula(cell) ? QStringLiteral("'") + cell : cell;
}

// Only the one apostrophe that guard_formula adds, and only where it guards something.
QString unguard_formula(const QString& cell)
{
    // "'=A1" comes back as "=A1", while "'abc" keeps its apostrophe because the character after it
    // starts no formula.
    if (cell.startsWith(u'\'') && starts_like_formula(QStringView(cell).mid(1)))
        return cell.mid(1);
    return cell;
}

// Strips a whole run of marks, not just one.
QString without_leading_bom(QString text)
{
    qsizetype count = 0;
    while (count < text.size() && text.at(count) == BYTE_ORDER_MARK)
        ++count;
    return count == 0 ? text : text.mid(count);
}

// Builds the exception without throwing it; callers write the throw themselves, which keeps the
// end of control flow visible there.
CustomStandardCsvError error(const QString& text)
{
    return CustomStandardCsvError(to_utf8(text));
}

} // namespace

// --- Import ----------------------------------------------------------------------------------

QChar detect_custom_standard_csv_delimiter(const QString& text)
{
    // In order of preference when several fit.
    const std::vector<QChar> candidates = {u',', u'\t', u';'};
    const CsvDelimiterScan scan = scan_csv_delimiters(text, candidates);
    if (scan.any_line) {
        for (std::size_t c = 0; c < candidates.size(); ++c) {
            if (scan.fits[c])
                return candidates[c];
        }
    }
    // Rows with empty trailing cells left out break the strict rule; the header still shows the
    // delimiter.
    std::size_t best = candidates.size();
    // The strict comparison lets the earlier candidate win a tie: first-line counts of 1 comma, 3
    // tabs and 3 semicolons choose the tab. With no candidate counted, as in a single-column file,
    // the comma is used.
    for (std::size_t c = 0; c < candidates.size(); ++c) {
        if (scan.first_line[c] > 0 &&
            (best == candidates.size() || scan.first_line[c] > scan.first_line[best]))
            best = c;
    }
    return best == candidates.size() ? QChar(u',') : candidates[best];
}

std::vector<CustomStandardRow> parse_custom_standard_csv(const QString& input)
{
    // The mark must go before the header is read, since it would otherwise stick to the first
    // column name and keep it from matching an alias.
    const QString text = input.startsWith(BYTE_ORDER_MARK) ? input.mid(1) : input;
    const std::vector<QStringList> records =
        read_csv_records(text, detect_custom_standard_csv_delimiter(text));
    if (records.empty())
        throw error(QStringLiteral("The file holds no header row."));

    const QStringList& header = records.front();
    QHash<QString, qsizetype> columns;
    for (qsizetype i = 0; i < header.size(); ++i) {
        const QString name = unicode_lower(header.at(i).trimmed());
        // The first of several columns with the same name is the one used.
        if (!columns.contains(name))
            columns.insert(name, i);
    }
    const qsizetype width = header.size();
    // Aliases are tried in the order listed, not in column order, so a file with both "id" and
    // "kood" takes its codes from "kood". They must be in lower case because the header names were
    // folded. The fallback position applies only when no alias is found.
    const auto column_of = [&columns](std::initializer_list<const char*> aliases, qsizetype fallback) {
        for (const char* alias : aliases) {
            const auto it = columns.constFind(QString::fromUtf8(alias));
            if (it != columns.constEnd())
                return *it;
        }
        return fallback;
    };
    // With four unknown header names, the fallbacks read the columns as code, parent, name and
    // order. An index of -1 means the column is absent.
    const qsizetype code_col =
        column_of({"code", "kood", "koodi", "koodi1", "koodi2", "id"}, width >= 1 ? 0 : -1);
    const qsizetype parent_col =
        column_of({"parent", "parentcode", "vanem", "vanemkood", "parent_id"}, width >= 2 ? 1 : -1);
    const qsizetype name_col = column_of({"name", "nimi", "nimetus"}, width >= 3 ? 2 : -1);
    const qsizetype order_col =
        column_of({"order", "jrk", "jarjekord", "järjekord", "pos"}, width >= 1 ? width - 1 : -1);

    std::vector<CustomStandardRow> rows;
    // The check for an empty file above keeps this subtraction from wrapping around.
    rows.reserve(records.size() - 1);
    for (std::size_t r = 1; r < records.size(); ++r) {
        const QStringList& record = records[r];
        // Shorter records are accepted, their missing cells read as empty; only surplus cells are
        // refused. The message counts the header as row 1, so the first data record is row 2.
        if (record.size() > width) {
            throw error(QStringLiteral("Row %1 has %2 cells, but the header row has %3.")
                            .arg(r + 1)
                            .arg(record.size())
                            .arg(width));
        }
        const auto cell = [&record](qsizetype column) {
            return column >= 0 && column < record.size() ? record.at(column).trimmed() : QString();
        };
        CustomStandardRow row;
        // The second trim is needed because a mark in front hides the spaces behind it from the
        // first one. The apostrophe is looked for last, as it is only recognised at the very
        // start.
        row.code = unguard_formula(without_leading_bom(cell(code_col)).trimmed());
        row.parent = unguard_formula(cell(parent_col));
        row.name = unguard_formula(cell(name_col));
        row.order = unguard_formula(cell(order_col));
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<CustomStandardRow> read_custom_standard_csv(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw error(QStringLiteral("Cannot open %1: %2").arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    // readAll has no failure result of its own, so a broken read would otherwise pass for a short
    // or empty file.
    if (file.error() != QFileDevice::NoError)
        throw error(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    // The decoder drops a leading byte-order mark itself.
    QStringDecoder decoder(QStringDecoder::Utf8);
    // Decoding happens on the conversion to QString, so the error flag means something only after
    // this line.
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw error(QStringLiteral("%1 is not UTF-8 text.").arg(path));
    return parse_custom_standard_csv(text);
}

// --- Export ----------------------------------------------------------------------------------

QByteArray custom_standard_csv_bytes(const std::vector<CustomStandardRow>& rows)
{
    const auto field = [](const QString& cell) {
        // Guarding comes before quoting so that the apostrophe lands inside the quotes: =A,"B" is
        // written as "'=A,""B""".
        const QString value = guard_formula(cell);
        const bool quote =
            value.contains(u',') || value.contains(u'"') || value.contains(u'\r') || value.contains(u'\n');
        if (!quote)
            return value;
        QString quoted = value;
        quoted.replace(u'"', QStringLiteral("\"\""));
        return QStringLiteral("\"") + quoted + QStringLiteral("\"");
    };
    // These header names are among the aliases the import looks for, so an exported file is read
    // back by name.
    QString text = QStringLiteral("code,parent,name,order\r\n");
    for (const CustomStandardRow& row : rows) {
        text += field(row.code) + u',' + field(row.parent) + u',' + field(row.name) + u',' +
                field(row.order) + QStringLiteral("\r\n");
    }
    return text.toUtf8();
}

void write_custom_standard_csv(const QString& path, const std::vector<CustomStandardRow>& rows)
{
    // Whatever standard exception the write raises is turned into the one type callers of this
    // module handle, with its message kept.
    try {
        write_file_atomically(path, custom_standard_csv_bytes(rows));
    } catch (const std::exception& failure) {
        throw CustomStandardCsvError(failure.what());
    }
}

// --- Checks and commands over the row list --------------------------------------------------

std::optional<QString> validate_custom_standard_rows(const std::vector<CustomStandardRow>& rows)
{
    // The order of the checks matters: unique codes give each code a single parent, and known
    // parents mean the later walk can end only at an empty parent or at a code already marked.
    // Codes are compared exactly, including case, and the first problem found is returned.
    for (const CustomStandardRow& row : rows) {
        if (row.code.isEmpty())
            return QStringLiteral("All codes must be filled.");
    }
    QHash<QString, QString> parent_of;
    parent_of.reserve(static_cast<qsizetype>(rows.size()));
    for (const CustomStandardRow& row : rows) {
        if (parent_of.contains(row.code))
            return QStringLiteral("Codes must be unique.");
        parent_of.insert(row.code, row.parent);
    }
    for (const CustomStandardRow& row : rows) {
        if (!row.parent.isEmpty() && !parent_of.contains(row.parent))
            return QStringLiteral("Parent '%1' not found for code '%2'.").arg(row.parent, row.code);
    }
    // Every code has one parent, so the walk from a code is a single path.
    enum class Mark { Visiting, Done };
    // Visiting marks codes on the current walk, Done those of earlier walks that met no cycle.
    QHash<QString, Mark> marks;
    for (const CustomStandardRow& row : rows) {
        if (marks.contains(row.code))
            continue;
        QStringList path;
        QString current = row.code;
        bool cycle = false;
        while (!current.isEmpty()) {
            const auto mark = marks.constFind(current);
            if (mark != marks.constEnd()) {
                // For A under B and B under A, the walk marks A, then B, and meets A still
                // Visiting, which is a cycle. Meeting a Done code ends the walk successfully.
                cycle = *mark == Mark::Visiting;
                break;
            }
            marks.insert(current, Mark::Visiting);
            path.append(current);
            current = parent_of.value(current);
        }
        if (cycle)
            return QStringLiteral("Cycle detected involving code '%1'.").arg(row.code);
        // Marking the path Done lets later rows stop here, so each code is walked only once.
        for (const QString& code : path)
            marks.insert(code, Mark::Done);
    }
    return std::nullopt;
}

void sort_custom_standard_rows(std::vector<CustomStandardRow>& rows)
{
    // Holds the sort keys computed once per row, plus the row's place, so that comparisons neither
    // rebuild keys nor move rows.
    struct Keyed
    {
        CodeSortKey parent;
        CodeSortKey code;
        std::size_t index;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        keyed.push_back({code_sort_key(rows[i].parent), code_sort_key(rows[i].code), i});
    // Rows are ordered by parent first and by code within it; rows equal in both keep their
    // previous order.
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (const auto by_parent = a.parent <=> b.parent; by_parent != 0)
            return by_parent < 0;
        return a.code < b.code;
    });
    std::vector<CustomStandardRow> sorted;
    sorted.reserve(rows.size());
    // Each index occurs exactly once, so no row is moved from twice.
    for (const Keyed& entry : keyed)
        sorted.push_back(std::move(rows[entry.index]));
    rows = std::move(sorted);
}

// Numbers the children of each parent from 1 in code order, overwriting any earlier order text.
// Only indices are sorted, so the rows stay where they are: if the second of two siblings sorts
// first, the rows get 2 and 1.
void renumber_custom_standard_children(std::vector<CustomStandardRow>& rows)
{
    QHash<QString, std::vector<std::size_t>> groups;
    QStringList parents;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        auto it = groups.find(rows[i].parent);
        if (it == groups.end()) {
            parents.append(rows[i].parent);
            it = groups.insert(rows[i].parent, {});
        }
        it->push_back(i);
    }
    for (const QString& parent : parents) {
        std::vector<std::size_t>& members = groups[parent];
        stable_sort_by_code(members, [&rows](std::size_t index) { return rows[index].code; });
        for (std::size_t position = 0; position < members.size(); ++position)
            rows[members[position]].order = QString::number(position + 1);
    }
}

// --- Tree preview ------------------------------------------------------------------------------

CustomStandardPreview custom_standard_preview(const std::vector<CustomStandardRow>& rows)
{
    struct Entry
    {
        QString name;
        QString parent;
    };
    QHash<QString, Entry> by_code;
    QStringList codes;
    for (const CustomStandardRow& row : rows) {
        if (row.code.isEmpty())
            continue;
        if (!by_code.contains(row.code))
            codes.append(row.code);
        // For a repeated code the last row supplies the name and parent. The preview thus copes
        // with rows that have not passed validation.
        by_code.insert(row.code, {row.name, row.parent});
    }

    // Whether a code's parent links end at a top-level node. Each path is walked once; every code
    // on it shares the answer.
    QHash<QString, bool> reaches_top;
    for (const QString& start : std::as_const(codes)) {
        QStringList path;
        QSet<QString> on_path;
        QString current = start;
        bool shown = false;
        while (true) {
            if (const auto known = reaches_top.constFind(current); known != reaches_top.constEnd()) {
                shown = *known;
                break;
            }
            // The path has looped, so shown stays false and every code on it is hidden, including
            // those that merely lead into the loop. With A at the top, B under A, and C and D
            // under each other, only A and B are shown.
            if (on_path.contains(current))
                break;
            path.append(current);
            on_path.insert(current);
            const QString parent = by_code.value(current).parent;
            // A parent that is not listed counts as none, so its child is shown at the top level.
            if (parent.isEmpty() || !by_code.contains(parent)) {
                shown = true;
                break;
            }
            current = parent;
        }
        for (const QString& code : std::as_const(path))
            reaches_top.insert(code, shown);
    }

    CustomStandardPreview preview;
    // Counted before hidden codes are filtered out, so it can exceed the number of nodes.
    preview.code_count = static_cast<std::size_t>(codes.size());
    preview.expand_all = preview.code_count <= CUSTOM_STANDARD_EXPAND_LIMIT;
    // Nodes follow code order; nothing here guarantees that a parent comes before its children.
    sort_codes(codes);
    for (const QString& code : std::as_const(codes)) {
        if (!reaches_top.value(code))
            continue;
        const Entry entry = by_code.value(code);
        preview.nodes.push_back(
            {code, entry.name, by_code.contains(entry.parent) ? entry.parent : QString()});
    }
    return preview;
}

} // namespace kelvoran
