/*
 * Prepares names, titles and groupings for exports and holds no state between calls. File names
 * have forbidden characters replaced first and are then cut by UTF-8 bytes, while worksheet titles
 * are cut by characters and made unique against a list the caller passes in. The other functions
 * filter rows, group phases, add up shares, and find blocks of equal codes, which are then merged
 * in the sheet.
 */
#include "kelvoran/exports/export_files.h"
#include "kelvoran/project/phase_record.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace kelvoran {

namespace {

constexpr qsizetype kMaxNameBytes = 255;
constexpr qsizetype kMaxTitleChars = 31;

bool is_forbidden_in_file_name(QChar c)
{
    return c.unicode() < 0x20 || c.unicode() == 0x7f || QStringLiteral("<>:\"/\\|?*").contains(c);
}

// An underscore already in the text is copied and ends the run: "a<>b" becomes "a_b", but "a_/b"
// becomes "a__b".
QString replace_forbidden_runs(const QString& text)
{
    QString out;
    out.reserve(text.size());
    bool in_run = false;
    for (QChar c : text) {
        if (is_forbidden_in_file_name(c)) {
            if (!in_run)
                out += QLatin1Char('_');
            in_run = true;
        } else {
            out += c;
            in_run = false;
        }
    }
    return out;
}

// The text cut to at most max_bytes of UTF-8, keeping whole characters (never half a surrogate pair).
QString cut_to_utf8_bytes(const QString& text, qsizetype max_bytes)
{
    if (max_bytes <= 0)
        return {};
    qsizetype bytes = 0;
    qsizetype end = 0;
    while (end < text.size()) {
        const bool pair =
            text.at(end).isHighSurrogate() && end + 1 < text.size() && text.at(end + 1).isLowSurrogate();
        const qsizetype width = pair ? 2 : 1;
        // Sizes are counted in UTF-8 while end counts UTF-16 units. The loop stops at the first
        // character that does not fit: "aéb" with 2 bytes allowed gives "a", since "é" would bring
        // the total to 3.
        const qsizetype size = text.mid(end, width).toUtf8().size();
        if (bytes + size > max_bytes)
            break;
        bytes += size;
        end += width;
    }
    return text.left(end);
}

// The title cut to at most n characters, never inside a surrogate pair.
QString cut_to_characters(const QString& text, qsizetype n)
{
    QString out;
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size() && count < n; ++i, ++count) {
        out += text.at(i);
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            out += text.at(++i);
    }
    return out;
}

// Counts a surrogate pair as one character, as cut_to_characters does; the two must agree, or a
// marked title could exceed its limit.
qsizetype character_count(const QString& text)
{
    return static_cast<qsizetype>(text.toUcs4().size());
}

bool title_taken(const QString& title, const QStringList& used)
{
    return used.contains(title, Qt::CaseInsensitive);
}

} // namespace

QString export_project_part(const QString& project_name)
{
    const QString name = project_name.trimmed().isEmpty() ? QStringLiteral("project") : project_name;
    return replace_forbidden_runs(name);
}

QString export_time_stamp(const QDateTime& when)
{
    return when.toString(QStringLiteral("yyyyMMdd_HHmmss"));
}

QString export_file_name(const QString& prefix, const QString& project_name, const QString& scope,
                         const QString& time_stamp, const QString& extension)
{
    QString project = export_project_part(project_name);
    QString scope_part = scope.isEmpty() ? QString() : replace_forbidden_runs(scope);
    // Prefix, time stamp and extension are never cut, so their bytes and the separators come off
    // first. For "exported_", a 15-character stamp and ".xlsx" that is 30, or 31 with a scope
    // part.
    const qsizetype fixed = (prefix + QStringLiteral("_") + time_stamp + extension).toUtf8().size() +
                            (scope_part.isEmpty() ? 0 : 1);
    qsizetype room = kMaxNameBytes - fixed;
    // At most half of the room is held back for the scope part. With room 224, a scope of 150
    // bytes limits the project to 112, and the scope then gets what is left; a scope of 20 bytes
    // leaves the project 204.
    project = cut_to_utf8_bytes(project, room - std::min<qsizetype>(scope_part.toUtf8().size(), room / 2));
    scope_part = cut_to_utf8_bytes(scope_part, room - project.toUtf8().size());
    QString name = prefix + project + QStringLiteral("_");
    if (!scope_part.isEmpty())
        name += scope_part + QStringLiteral("_");
    return name + time_stamp + extension;
}

QString _safe_sheet_title(const QString& base, QStringList& used_titles)
{
    static const QRegularExpression forbidden(QStringLiteral("[\\[\\]:*?/\\\\]"));
    QString title = base.isEmpty() ? QStringLiteral("Sheet") : base;
    title.replace(forbidden, QStringLiteral("_"));
    title = title.trimmed();
    if (title.isEmpty())
        title = QStringLiteral("Sheet");
    title = cut_to_characters(title, kMaxTitleChars);
    const QString start = title;
    for (int n = 2; title_taken(title, used_titles); ++n) {
        const QString marker = QStringLiteral("-%1").arg(n);
        // Each try starts again from the unmarked title, so markers do not pile up, and the cut
        // allows for the marker's length: a taken title of 31 characters keeps 29 before "-2" and
        // 28 before "-10".
        title = cut_to_characters(start, kMaxTitleChars - character_count(marker)) + marker;
    }
    used_titles.append(title);
    return title;
}

bool _has_exportable_budget_rows(const std::vector<BudgetRow>& rows)
{
    return std::any_of(rows.begin(), rows.end(), [](const BudgetRow& row) {
        return !_is_total_budget_row(row) &&
               (!budget_cell_text(row, BUDGET_CODE_COL).trimmed().isEmpty() ||
                !budget_cell_text(row, BUDGET_DESCRIPTION_COL).trimmed().isEmpty());
    });
}

std::vector<std::pair<QString, std::vector<Phase>>> _ordered_phase_groups(const std::vector<Phase>& phases)
{
    std::vector<std::pair<QString, std::vector<Phase>>> groups;
    for (const Phase& phase : phases) {
        const QString name = phase.name.trimmed();
        if (name.isEmpty())
            continue;
        // Searching a vector keeps the order of first occurrence, which a map would lose. Letter
        // case counts: "B", "A", " B " give group "B" with two phases, then "A".
        const auto found = std::find_if(groups.begin(), groups.end(),
                                        [&name](const auto& group) { return group.first == name; });
        if (found == groups.end())
            groups.push_back({name, {phase}});
        else
            found->second.push_back(phase);
    }
    return groups;
}

std::unordered_map<int, double> _combined_phase_measurement_ratios(const PhaseRatios& ratios,
                                                                   const std::vector<int>& phase_ids)
{
    std::unordered_map<int, double> combined;
    for (const int id : phase_ids) {
        const PhaseShares* shares = phase_shares(ratios, id);
        if (shares == nullptr)
            continue;
        for (const MeasurementShare& entry : shares->shares) {
            if (std::isfinite(entry.share) && entry.share > 0.0) {
                double& total = combined[entry.measurement_id];
                // A new entry starts at 0. As the added shares are positive, capping at each step
                // equals capping the final sum: 0.7 and 0.6 give 1. A measurement without a
                // positive share gets no entry.
                total = std::min(1.0, total + entry.share);
            }
        }
    }
    return combined;
}

std::vector<std::pair<int, int>> code_block_runs(const std::vector<QStringList>& sheet_rows)
{
    std::vector<std::pair<int, int>> runs;
    const int count = static_cast<int>(sheet_rows.size());
    if (count < 3)
        return runs;
    const auto code = [&sheet_rows](int row) {
        const QStringList& cells = sheet_rows[std::size_t(row)];
        return cells.isEmpty() ? QString() : cells.front();
    };
    // With column A holding "Code", "01", "01", "02", "", "", the search starts below the header,
    // yields (1, 2) and passes over the rest, as an empty value never extends a run.
    int first = 1;
    while (first < count) {
        int last = first;
        const QString value = code(first);
        while (!value.isEmpty() && last + 1 < count && code(last + 1) == value)
            ++last;
        if (last > first)
            runs.emplace_back(first, last);
        first = last + 1;
    }
    return runs;
}

void _merge_evs_blocks(WorkbookWriter& writer, int sheet, const std::vector<QStringList>& sheet_rows)
{
    // A merge with Excel's default look leaves the texts under the block in the file, where every
    // reader but the spreadsheet's own view still finds them; a format of its own blanks them.
    CellFormat block;
    block.vertical_center = true;
    block.wrap = true;
    // Runs do not overlap, so neither do the merges. Column B follows the rows found in column A
    // without its own texts being compared.
    for (const auto& [first, last] : code_block_runs(sheet_rows)) {
        const QStringList& cells = sheet_rows[std::size_t(first)];
        writer.merge_range(sheet, first, 0, last, 0, cells.value(0), block);
        writer.merge_range(sheet, first, 1, last, 1, cells.value(1), block);
    }
}

} // namespace kelvoran
