/*
 * Turns project names, subjects and typed text into attachment file names, chosen budget lines
 * into a workbook for the supplier to price, and file sizes into a question before a large send.
 * Names pass through two cleaners: one keeps letters of any script, the second reduces the result
 * to ASCII and sets the extension. For the workbook, supplier_sheet_rows first merges the lines
 * and orders them as a code tree, then write_supplier_budget_workbook lays the rows out and links
 * them with formulas. Both work out a code's parent as its longest prefix among the codes present,
 * and the group sums depend on the two agreeing.
 */
#include "kelvoran/exports/bid_attachments.h"

#include "kelvoran/base/rounding.h"
#include "kelvoran/base/text_fold.h"
#include "kelvoran/base/text_format.h"
#include "kelvoran/base/workbook.h"
#include "kelvoran/exports/table_sheet.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

namespace kelvoran {

namespace {

// Control characters and the characters Windows forbids in file names.
bool is_unsafe_name_char(QChar c)
{
    static const QString unsafe = QStringLiteral("<>:\"/\\|?*");
    return c.unicode() < 0x20 || unsafe.contains(c);
}

QString trim_chars(QString text, const QString& chars)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && chars.contains(text[start]))
        ++start;
    // The test against start stops the scan when the whole text consists of trimmed characters;
    // the result is then empty.
    while (end > start && chars.contains(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

// Runs of characters that pass `test` become one `with`.
QString collapse(const QString& text, bool (*test)(QChar), QChar with)
{
    QString out;
    out.reserve(text.size());
    bool in_run = false;
    for (QChar c : text) {
        if (test(c)) {
            if (!in_run)
                out += with;
            in_run = true;
        } else {
            out += c;
            in_run = false;
        }
    }
    return out;
}

bool is_space(QChar c)
{
    return c.isSpace();
}

bool is_point(QChar c)
{
    return c == QLatin1Char('.');
}

bool is_underscore(QChar c)
{
    return c == QLatin1Char('_');
}

// Accepts a JSON number or a string that parse_number can read. Other kinds, null among them, and
// values that are not finite give no number, so sums built on the result stay finite unless they
// overflow.
std::optional<double> json_number(const Json& value)
{
    std::optional<double> number;
    if (value.is_number())
        number = value.get<double>();
    else if (value.is_string())
        number = parse_number(QString::fromStdString(value.get<std::string>()));
    if (number && !std::isfinite(*number))
        return std::nullopt;
    return number;
}


// Builds the final name from the typed text, or from the base name when the field is blank. For
// the budget, "Phase 2.1" becomes "Phase 2_1", then "Phase 2_1_budget", and leaves as
// "Phase_2_1_budget.xlsx".
QString with_ending(const QString& field_text, const QString& base_name, const QString& fallback, const QString& ending,
                    const QString& ascii_fallback, const QString& extension)
{
    const QString source = field_text.trimmed().isEmpty() ? base_name : field_text.trimmed();
    // The cut to 120 characters comes before the ending is added, so a long name cannot lose its
    // ending.
    QString name = _safe_attachment_name_part(source, fallback, 120);
    // Points go first, so the only point left in the finished name is the one that begins the
    // extension.
    name = collapse(name, is_point, QLatin1Char('_'));
    name = trim_chars(name, QStringLiteral(" _.-"));
    if (name.isEmpty())
        name = fallback;
    // A name that already carries the ending, in either case, does not get it twice.
    if (!name.endsWith(ending, Qt::CaseInsensitive))
        name += ending;
    return _safe_ascii_filename(name, ascii_fallback, extension);
}

// Follows the blank-field path of with_ending: the base name is cleaned, its points become
// underscores, and ending and extension are added.
QString placeholder(const QString& base_name, const QString& fallback, const QString& ending,
                    const QString& ascii_fallback, const QString& extension)
{
    QString name = _safe_attachment_name_part(base_name, fallback, 120);
    name = trim_chars(collapse(name, is_point, QLatin1Char('_')), QStringLiteral(" _.-"));
    return _safe_ascii_filename(name + ending, ascii_fallback, extension);
}

// Takes the row as the sheet shows it, counted from 1, while the writer calls count rows from 0.
QString cell(int column, int sheet_row)
{
    return sheet_column_letters(column) + QString::number(sheet_row);
}

} // namespace

// ---- Names --------------------------------------------------------------------------------------

bool digits_and_points(const QString& word)
{
    // At least one digit is required, so an empty word or a lone "." is not taken for a code.
    bool digit = false;
    for (QChar c : word) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digit = true;
        else if (c != QLatin1Char('.'))
            return false;
    }
    return digit;
}

// Unsafe characters become spaces before the spaces are merged, so "Site: A/B" gives "Site A B".
// Letters outside ASCII are kept. The fallback is returned as it stands, without cleaning or
// cutting.
QString _safe_attachment_name_part(const QString& value, const QString& fallback, int max_len)
{
    const QString trim_set = QStringLiteral(" ._");
    QString text = collapse(value.trimmed(), is_unsafe_name_char, QLatin1Char(' '));
    text = collapse(text, is_space, QLatin1Char(' '));
    text = trim_chars(text, trim_set);
    if (text.isEmpty())
        return fallback;
    // Trimmed a second time because the cut can fall just after a space or point. A max_len of
    // zero or less leaves nothing and gives the fallback.
    text = trim_chars(text.left(std::max(0, max_len)), trim_set);
    return text.isEmpty() ? fallback : text;
}

// NFKD splits a letter from its accent and turns raised digits into plain ones, so dropping what
// is not ASCII still leaves "A" from "Å" and "m2" from "m²". A text with no ASCII left ends as the
// fallback.
QString _safe_ascii_filename(const QString& value, const QString& fallback, const QString& extension)
{
    QString ascii;
    for (QChar c : normalize_nfkd(value))
        if (c.unicode() < 0x80)
            ascii += c;
    const QString trim_set = QStringLiteral("._-");
    QString text = collapse(ascii, is_unsafe_name_char, QLatin1Char('_'));
    text = collapse(text, is_space, QLatin1Char('_'));
    // The two passes before can leave underscores side by side: "a: b" becomes "a_ b", then
    // "a__b", and here "a_b".
    text = collapse(text, is_underscore, QLatin1Char('_'));
    text = trim_chars(text, trim_set);
    if (text.isEmpty())
        text = fallback;
    if (extension.isEmpty())
        return text;
    const QString ext = extension.startsWith(QLatin1Char('.')) ? extension : QLatin1Char('.') + extension;
    if (text.endsWith(ext, Qt::CaseInsensitive)) {
        // The extension is taken off and put back, so the stem is trimmed on its own and the
        // extension gets its standard case: "Plan_.ZIP" becomes "Plan.zip".
        text = trim_chars(text.left(text.size() - ext.size()), trim_set);
        if (text.isEmpty())
            text = fallback;
    }
    return text + ext;
}

QString generated_attachment_base_name(const QString& project_name, const QString& rendered_subject)
{
    // Each part is cut at 70 characters, so the result has at most 141 with the underscore;
    // with_ending and placeholder cut it again at 120. Two blank inputs give "project_bid".
    return _safe_attachment_name_part(project_name.trimmed(), QStringLiteral("project"), 70) + QLatin1Char('_')
           + _safe_attachment_name_part(rendered_subject.trimmed(), QStringLiteral("bid"), 70);
}

QString generated_budget_attachment_name(const QString& field_text, const QString& base_name)
{
    return with_ending(field_text, base_name, QStringLiteral("budget"), QStringLiteral("_budget"),
                       QStringLiteral("budget"), QStringLiteral(".xlsx"));
}

QString generated_viewer_attachment_name(const QString& field_text, const QString& base_name)
{
    return with_ending(field_text, base_name, QStringLiteral("viewer_project"), QStringLiteral("_viewer"),
                       QStringLiteral("viewer_project_viewer"), QStringLiteral(".morvview"));
}

QString generated_viewer_zip_attachment_name(const QString& viewer_file_name)
{
    QString stem = viewer_file_name;
    // The 9 is the length of ".morvview", so "Site_viewer.morvview" becomes "Site_viewer.zip". The
    // two must change together.
    if (stem.endsWith(QStringLiteral(".morvview"), Qt::CaseInsensitive))
        stem.chop(9);
    return _safe_ascii_filename(stem, QStringLiteral("viewer_project_viewer"), QStringLiteral(".zip"));
}

QString budget_name_placeholder(const QString& base_name)
{
    return placeholder(base_name, QStringLiteral("budget"), QStringLiteral("_budget"), QStringLiteral("budget"),
                       QStringLiteral(".xlsx"));
}

QString viewer_name_placeholder(const QString& base_name)
{
    return placeholder(base_name, QStringLiteral("viewer_project"), QStringLiteral("_viewer"),
                       QStringLiteral("viewer_project_viewer"), QStringLiteral(".morvview"));
}

// ---- The supplier's budget workbook -------------------------------------------------------------

QString _clean_budget_excel_description(const QString& name, const Json& quantity, const QString& unit)
{
    // Removes a quantity and unit written at the end of a description, since the sheet has columns
    // for both. With unit "m", "Kerb - 12.5 m" becomes "Kerb". Without a unit there is nothing to
    // recognise the suffix by, and the name stays as it is.
    if (name.isEmpty() || unit.trimmed().isEmpty())
        return name;
    auto strip = [&name](const QString& u) -> std::optional<QString> {
        // Accepts a hyphen, en dash or em dash, an optional sign, and a decimal point or comma.
        // The unit is escaped so that a character such as "." in it matches literally.
        const QRegularExpression suffix(QStringLiteral("\\s*[-\\x{2013}\\x{2014}]\\s*[+-]?\\d+(?:[.,]\\d+)?\\s*")
                                            + QRegularExpression::escape(u) + QStringLiteral("$"),
                                        QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch match = suffix.match(name);
        if (!match.hasMatch())
            return std::nullopt;
        return name.left(match.capturedStart()).trimmed();
    };
    const QString u = unit.trimmed();
    if (auto cleaned = strip(u))
        return *cleaned;
    // Tries the other spelling of square and cubic metres when the entry has a readable quantity:
    // with unit "m2", "Paving - 40 m²" becomes "Paving".
    if (json_number(quantity)) {
        static const std::pair<const char*, const char*> forms[] = {{"m2", "m²"}, {"m3", "m³"}};
        for (const auto& [plain, raised] : forms) {
            const QString p = QString::fromUtf8(plain);
            const QString r = QString::fromUtf8(raised);
            const QString other = u.compare(p, Qt::CaseInsensitive) == 0 ? r
                                  : u.compare(r, Qt::CaseInsensitive) == 0 ? p
                                                                           : QString();
            if (!other.isEmpty())
                if (auto cleaned = strip(other))
                    return *cleaned;
        }
    }
    return name;
}

// Works in four passes: merge the entries by code, name and unit; add missing headings; find each
// code's parent; walk the tree into rows. Entries that are no objects, or for which no code can be
// found, are left out.
std::vector<SupplierSheetRow> supplier_sheet_rows(const std::vector<Json>& entries,
                                                  const QHash<QString, QString>& code_names)
{
    struct Key
    {
        QString code, name, unit;
        double quantity = 0.0;
    };
    std::vector<Key> keys;
    // Maps the identity of a line to its index in keys, which keeps the order of first appearance
    // that the map itself would lose.
    std::map<std::tuple<QString, QString, QString>, std::size_t> key_of;
    QSet<QString> codes;
    for (const Json& entry : entries) {
        if (!entry.is_object())
            continue;
        QString code = json_string(entry, "code").trimmed();
        const QString label = json_string(entry, "label").trimmed();
        // Without a code of its own, an entry can take it from the first word of its label: "331.2
        // Walls" gives code "331.2", and the name falls back to the label and loses the code
        // below, leaving "Walls".
        if (code.isEmpty()) {
            const QString first = label.section(QLatin1Char(' '), 0, 0);
            if (digits_and_points(first))
                code = first;
        }
        if (code.isEmpty())
            continue;
        QString name = json_string(entry, "name").trimmed();
        if (name.isEmpty())
            name = label;
        // The code has its own column, so it is taken off the name along with the spaces and
        // hyphens after it: "331 - Walls" becomes "Walls".
        if (name.startsWith(code)) {
            qsizetype i = code.size();
            while (i < name.size() && (name[i] == QLatin1Char(' ') || name[i] == QLatin1Char('-')))
                ++i;
            name = name.mid(i).trimmed();
        }
        if (name.isEmpty())
            name = code_names.value(code);
        const QString unit = json_string(entry, "unit").trimmed();
        const Json quantity = entry.contains("quantity") ? entry["quantity"] : Json(nullptr);
        // Must run before the key is made. "Kerb - 5 m" and "Kerb - 7 m" then share the name
        // "Kerb" and merge into one line of 12.
        name = _clean_budget_excel_description(name, quantity, unit);
        // A missing or unreadable quantity counts as zero, so the line itself is kept.
        const double q = json_number(quantity).value_or(0.0);
        const auto tuple = std::make_tuple(code, name, unit);
        const auto it = key_of.find(tuple);
        if (it != key_of.end()) {
            keys[it->second].quantity += q;
            continue;
        }
        key_of.emplace(tuple, keys.size());
        keys.push_back({code, name, unit, q});
        codes.insert(code);
    }
    // Headings for the first one to three characters of the longer codes that no line names itself.
    const std::size_t lines = keys.size();
    // The bound is the count taken before the loop, because headings are appended to the same
    // vector. Code "331.2" asks for "3", "33" and "331"; code "33" asks for "3" alone.
    for (std::size_t i = 0; i < lines; ++i) {
        // A copy, not a reference: push_back below may reallocate keys.
        const QString code = keys[i].code;
        for (int n = 1; n <= 3 && n < code.size(); ++n) {
            const QString prefix = code.left(n);
            if (codes.contains(prefix))
                continue;
            // Recorded at once, so the next code with the same prefix does not add the heading
            // again.
            codes.insert(prefix);
            keys.push_back({prefix, code_names.value(prefix), QString(), 0.0});
        }
    }
    if (keys.empty())
        return {};
    // A code's rows stay together in the order they arose; codes nest under their longest prefix.
    std::vector<QString> order_of_codes;
    QHash<QString, std::vector<std::size_t>> rows_of;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        auto& list = rows_of[keys[i].code];
        if (list.empty())
            order_of_codes.push_back(keys[i].code);
        list.push_back(i);
    }
    QHash<QString, QString> parent_of;
    QHash<QString, std::vector<QString>> children_of;
    std::vector<QString> roots;
    for (const QString& code : order_of_codes) {
        QString parent;
        // Goes from the longest prefix down, so the first hit is the nearest ancestor: "331.2"
        // tries "331." and then "331". The heading pass made sure that each one-character prefix
        // exists, so the roots are codes of one character.
        for (qsizetype n = code.size() - 1; n > 0; --n)
            if (rows_of.contains(code.left(n))) {
                parent = code.left(n);
                break;
            }
        parent_of.insert(code, parent);
        if (parent.isEmpty())
            roots.push_back(code);
        else
            children_of[parent].push_back(code);
    }
    // Shorter codes come first among siblings, which puts "331.2" before "331.10" where plain text
    // order would reverse them.
    auto by_length_then_text = [](const QString& a, const QString& b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    };
    std::sort(roots.begin(), roots.end(), by_length_then_text);
    for (auto it = children_of.begin(); it != children_of.end(); ++it)
        std::sort(it->begin(), it->end(), by_length_then_text);

    std::vector<SupplierSheetRow> rows;
    rows.reserve(keys.size());
    // Depth-first walk with its own stack. Roots and children are pushed in reverse, so the
    // smallest is popped first and each code is followed by its whole subtree.
    std::vector<QString> stack(roots.rbegin(), roots.rend());
    while (!stack.empty()) {
        const QString code = stack.back();
        stack.pop_back();
        const bool group = children_of.contains(code);
        bool first = true;
        for (std::size_t index : rows_of.value(code)) {
            const Key& key = keys[index];
            SupplierSheetRow row;
            row.code = key.code;
            row.name = key.name;
            row.unit = key.unit;
            // Just the first row of a code with children becomes the group heading; further rows
            // of that code stay ordinary lines.
            row.group = group && first;
            // Headings and codes of up to three characters carry no quantity. The workbook then
            // writes no price formulas for such rows and leaves them out of the total.
            if (!row.group && key.code.size() > 3)
                row.quantity = key.quantity;
            rows.push_back(std::move(row));
            first = false;
        }
        // value returns a temporary, which this const reference keeps alive for the loop below.
        const auto& children = children_of.value(code);
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            stack.push_back(*it);
    }
    return rows;
}

void write_supplier_budget_workbook(const QString& path, const std::vector<Json>& entries,
                                    const QHash<QString, QString>& code_names, const QString& currency_code)
{
    // The rows are worked out before the writer opens the file, so an empty selection fails
    // without creating one.
    const std::vector<SupplierSheetRow> rows = supplier_sheet_rows(entries, code_names);
    if (rows.empty())
        throw std::runtime_error("No budget rows found for the current selection.");
    // A blank currency becomes EUR; otherwise the code is trimmed and upper-cased, so " sek" heads
    // the columns as SEK.
    const QString currency = currency_code.trimmed().isEmpty() ? QStringLiteral("EUR") : currency_code.trimmed().toUpper();
    CellFormat dark;
    dark.bold = true;
    dark.fill = qRgb(0x2B, 0x2F, 0x38);
    dark.font_color = qRgb(0xFF, 0xFF, 0xFF);
    try {
        WorkbookWriter writer(path);
        const int sheet = writer.add_sheet(QStringLiteral("Codes"));
        const QStringList headers = {QStringLiteral("Code"),
                                     QStringLiteral("Description"),
                                     QStringLiteral("Qty"),
                                     QStringLiteral("Unit"),
                                     QStringLiteral("Material unit"),
                                     QStringLiteral("Labor unit"),
                                     QStringLiteral("Material (%1)").arg(currency),
                                     QStringLiteral("Labor (%1)").arg(currency),
                                     QStringLiteral("Total (%1)").arg(currency),
                                     QStringLiteral("Comment")};
        for (int c = 0; c < headers.size(); ++c)
            writer.write_string(sheet, 0, c, headers[c], dark);
        const double widths[] = {16, 60, 14, 8, 14, 14, 14, 14, 14, 24};
        for (int c = 0; c < 10; ++c)
            writer.set_column_width(sheet, c, c, widths[c]);
        writer.freeze_panes(sheet, 1, 0);
        writer.fit_to_one_page_wide(sheet);

        // Sheet row numbers (1-based) of each code's rows, for the group sums.
        QHash<QString, std::vector<int>> sheet_rows_of;
        // Index 0 is sheet row 2, because the header takes row 1.
        for (std::size_t i = 0; i < rows.size(); ++i)
            sheet_rows_of[rows[i].code].push_back(static_cast<int>(i) + 2);
        QHash<QString, QString> direct_parent;
        for (const SupplierSheetRow& row : rows) {
            for (qsizetype n = row.code.size() - 1; n > 0; --n)
                if (sheet_rows_of.contains(row.code.left(n))) {
                    direct_parent.insert(row.code, row.code.left(n));
                    break;
                }
        }
        // Holds the rows of direct children, not of deeper descendants. A child that is itself a
        // group already contains its own sum, so adding its descendants too would count them
        // twice.
        QHash<QString, std::vector<int>> child_rows_of;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const auto it = direct_parent.constFind(rows[i].code);
            if (it != direct_parent.cend())
                child_rows_of[*it].push_back(static_cast<int>(i) + 2);
        }
        std::vector<int> leaf_rows;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const SupplierSheetRow& row = rows[i];
            // r is the row number used in formulas, from 1, and sheet_row the writer's, from 0:
            // the first data row has r = 2 and sheet_row = 1.
            const int r = static_cast<int>(i) + 2;
            const int sheet_row = r - 1;
            const CellFormat& look = row.group ? dark : CellFormat{};
            writer.write_string(sheet, sheet_row, 0, row.code, look);
            writer.write_string(sheet, sheet_row, 1, row.name, look);
            if (row.quantity)
                writer.write_number(sheet, sheet_row, 2, round_quantity(*row.quantity), look);
            else if (row.group)
                writer.write_string(sheet, sheet_row, 2, QString(), look);
            writer.write_string(sheet, sheet_row, 3, row.unit, look);
            if (row.group) {
                for (int c : {4, 5, 9})
                    writer.write_string(sheet, sheet_row, c, QString(), look);
                for (int c : {6, 7, 8}) {
                    QStringList references;
                    for (int child : child_rows_of.value(row.code))
                        references << cell(c, child);
                    if (references.isEmpty())
                        writer.write_string(sheet, sheet_row, c, QString(), look);
                    else
                        writer.write_formula(sheet, sheet_row, c, sum_formula_of(references), look, 0.0);
                }
            } else if (row.quantity) {
                // The unit price columns E and F are left blank on these rows for the supplier. On
                // row 5 the formulas read G5 = C5*E5, H5 = C5*F5 and I5 = G5+H5, so the amounts
                // follow as prices are typed in.
                writer.write_formula(sheet, sheet_row, 6, QStringLiteral("=C%1*E%1").arg(r), {}, 0.0);
                writer.write_formula(sheet, sheet_row, 7, QStringLiteral("=C%1*F%1").arg(r), {}, 0.0);
                writer.write_formula(sheet, sheet_row, 8, QStringLiteral("=G%1+H%1").arg(r), {}, 0.0);
                if (!row.code.isEmpty())
                    leaf_rows.push_back(r);
            }
        }
        // Counted from 0: with 3 rows the header is 0, the data 1 to 3 and the total 4, directly
        // below the last line.
        const int total_row = static_cast<int>(rows.size()) + 1;
        writer.write_string(sheet, total_row, 1, QStringLiteral("Total"));
        // The total adds the priced lines alone. Group rows are sums of those same lines, and
        // including them would count amounts more than once.
        if (!leaf_rows.empty()) {
            for (int c : {6, 7, 8}) {
                QStringList references;
                for (int r : leaf_rows)
                    references << cell(c, r);
                writer.write_formula(sheet, total_row, c, sum_formula_of(references), {}, 0.0);
            }
        }
        // Closed inside the try, so a WorkbookError raised while closing is converted like one
        // raised while writing.
        writer.close();
    } catch (const WorkbookError& e) {
        throw std::runtime_error(e.message().toStdString());
    }
}

// ---- Size -------------------------------------------------------------------------------------

QString _attachment_size_text(qint64 size)
{
    // One decimal in units of 1024: 1572864 bytes shows as 1.5 MB and 1536 as 1.5 KB. Sizes below
    // 1048576 stay in KB, zero included.
    if (size >= 1048576)
        return format_fixed(static_cast<double>(size) / 1048576.0, 1) + QStringLiteral(" MB");
    return format_fixed(static_cast<double>(size) / 1024.0, 1) + QStringLiteral(" KB");
}

// No value means the mail can go without asking. Paths that are not existing files are skipped and
// add nothing to the total.
std::optional<QString> large_attachment_question(const QStringList& paths)
{
    qint64 total = 0;
    QStringList lines;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (!info.isFile())
            continue;
        total += info.size();
        lines << QStringLiteral("- %1: %2").arg(info.fileName(), _attachment_size_text(info.size()));
    }
    // The limit applies to the sum, not to a single file, and a total exactly at the limit raises
    // no question.
    if (total <= kLargeAttachmentBytes)
        return std::nullopt;
    return QStringLiteral("Attachments are %1 total.\n\nLarge emails may fail or be blocked by the recipient mailbox.\n\n")
               .arg(_attachment_size_text(total))
           + lines.join(QLatin1Char('\n')) + QStringLiteral("\n\nSend anyway?");
}

} // namespace kelvoran
