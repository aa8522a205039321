/*
 * Reads table cells given as text and plans spreadsheet formulas for them. plan_sheet_formulas
 * finds its columns by simplified headings, sorts the rows into totals, groups and leaves by
 * label, code and quantity, and then gives leaves products and the other two kinds sums. The
 * result is keyed by data row and column, both from 0; a cell without an entry gets no formula.
 * The group structure comes from code prefixes alone, so the order of the rows does not matter to
 * it.
 */
#include "kelvoran/exports/table_sheet.h"

#include "kelvoran/base/text_format.h"

#include <QHash>
#include <QSet>

#include <array>
#include <cmath>

namespace kelvoran {

namespace {

// Keeps a single SUM below the 255 arguments Excel allows in a function call.
constexpr int kMaxSumTerms = 200;

// The order of the keys is the order of preference, whatever the order of the columns. Gives -1
// when none is there, which callers test before using the column.
int first_column(const QHash<QString, int>& columns, std::initializer_list<const char*> keys)
{
    for (const char* key : keys) {
        const auto found = columns.constFind(QString::fromLatin1(key));
        if (found != columns.constEnd())
            return *found;
    }
    return -1;
}

// Gives an empty text for a missing column and, through value(), for a row shorter than the
// headings.
QString cell(const std::vector<QStringList>& rows, std::size_t row, int column)
{
    if (column < 0 || row >= rows.size())
        return {};
    return rows[row].value(column);
}

} // namespace

// 450 references become three SUM calls of 200, 200 and 50 joined by "+". An empty list would give
// a bare "=", so callers must not pass one.
QString sum_formula_of(const QStringList& references)
{
    QStringList terms;
    for (qsizetype start = 0; start < references.size(); start += kMaxSumTerms)
        terms.append(QStringLiteral("SUM(") + references.mid(start, kMaxSumTerms).join(u',') + u')');
    return u'=' + terms.join(u'+');
}

// Keeps just a to z and 0 to 9 after lower-casing: "Material unit (€)" becomes "materialunit", and
// "Ühik" becomes "hik" because other letters are dropped.
QString _header_key(const QString& text)
{
    QString key;
    for (const QChar c : text.trimmed().toLower()) {
        if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
            (c >= QLatin1Char('0') && c <= QLatin1Char('9')))
            key.append(c);
    }
    return key;
}

// The whole label has to match: "Project total:" is a total, "Total walls" is not.
bool _is_total_label(const QString& text)
{
    static const QSet<QString> labels{QStringLiteral("kokku"), QStringLiteral("total"),
                                      QStringLiteral("kogusumma"), QStringLiteral("koguprojekt"),
                                      QStringLiteral("projecttotal")};
    return labels.contains(_header_key(text));
}

// Expects a key made by _header_key; a heading as displayed, with capitals or spaces, is not
// found.
bool is_numeric_sheet_column(const QString& header_key)
{
    static const QSet<QString> numeric{QStringLiteral("qty"),
                                       QStringLiteral("quantity"),
                                       QStringLiteral("total"),
                                       QStringLiteral("materialunit"),
                                       QStringLiteral("materialunitprice"),
                                       QStringLiteral("materialtotal"),
                                       QStringLiteral("laborunit"),
                                       QStringLiteral("labourunit"),
                                       QStringLiteral("laborunitprice"),
                                       QStringLiteral("labourunitprice"),
                                       QStringLiteral("labortotal"),
                                       QStringLiteral("labourtotal")};
    return numeric.contains(header_key);
}

std::optional<double> _number_from_text(const QString& text)
{
    QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(u'='))
        return std::nullopt;
    trimmed.replace(QChar(0x00A0), QLatin1Char(' '));
    // The number ends where letters follow its digits: the 2 of "3,5 m2" belongs to the unit, not
    // to the quantity. Letters before the digits ("EUR 12,5") are skipped like any other sign.
    QString kept;
    // Set at the first digit and never cleared, which is what separates letters in front of the
    // number from letters after it.
    bool digits = false;
    for (const QChar c : trimmed) {
        if (digits && c.isLetter())
            break;
        const bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
        digits = digits || digit;
        if (digit || c == QLatin1Char(',') || c == QLatin1Char('.') || c == QLatin1Char('-') ||
            c == QLatin1Char('+'))
            kept.append(c);
    }
    // A cell holding just a dash or a lone separator is no number, not 0.
    if (kept.isEmpty() || kept == QLatin1String("+") || kept == QLatin1String(",") ||
        kept == QLatin1String("-") || kept == QLatin1String("."))
        return std::nullopt;
    // When both signs occur, the later one is the decimal sign and the other marks thousands:
    // "1.234,50" and "1,234.50" both give 1234.5. A comma on its own is always decimal, so "1,234"
    // reads as 1.234.
    const qsizetype comma = kept.lastIndexOf(u',');
    const qsizetype point = kept.lastIndexOf(u'.');
    if (comma >= 0 && point >= 0) {
        if (comma > point) {
            kept.remove(u'.');
            kept.replace(u',', u'.');
        } else {
            kept.remove(u',');
        }
    } else if (comma >= 0) {
        kept.replace(u',', u'.');
    }
    const std::optional<double> value = parse_number(kept);
    if (!value || !std::isfinite(*value))
        return std::nullopt;
    return value;
}

// Codes are compared as plain text without regard to dots, so "10" counts as a child of "1". Among
// 1, 12 and 123, the code 123 is a direct child of 12 but not of 1, because 12 stands between
// them.
bool _code_is_direct_child(const QString& parent_code, const QString& child_code,
                           const QStringList& all_codes)
{
    const QString parent = parent_code.trimmed();
    const QString child = child_code.trimmed();
    if (parent.isEmpty() || child.isEmpty() || parent == child || !child.startsWith(parent))
        return false;
    for (const QString& raw : all_codes) {
        const QString other = raw.trimmed();
        if (other.isEmpty() || other == parent || other == child)
            continue;
        if (child.startsWith(other) && other.startsWith(parent) && other.size() > parent.size() &&
            other.size() < child.size())
            return false;
    }
    return true;
}

// Tries prefixes from the longest down, so the nearest ancestor is found first: for "1.2.3" with 1
// and 1.2 present it tries "1.2." and then returns "1.2". The code itself is never tried. Codes
// must already be trimmed, as nothing is trimmed here.
QString direct_parent_code(const QString& code, const QSet<QString>& codes)
{
    for (qsizetype length = code.size() - 1; length > 0; --length) {
        const QString prefix = code.left(length);
        if (codes.contains(prefix))
            return prefix;
    }
    return {};
}

// Column letters have no zero digit, hence the n - 1 in both places: 0 gives A, 25 gives Z, 26
// gives AA and 701 gives ZZ.
QString sheet_column_letters(int column)
{
    QString letters;
    for (int n = column + 1; n > 0; n = (n - 1) / 26)
        letters.prepend(QChar(u'A' + (n - 1) % 26));
    return letters;
}

std::map<std::pair<int, int>, QString> plan_sheet_formulas(const QStringList& headers,
                                                           const std::vector<QStringList>& rows)
{
    std::map<std::pair<int, int>, QString> formulas;
    QHash<QString, int> columns;
    for (int c = 0; c < headers.size(); ++c) {
        const QString key = _header_key(headers[c]);
        // Where two headings simplify to the same key, the leftmost column is used.
        if (!columns.contains(key))
            columns.insert(key, c);
    }
    const int quantity = first_column(columns, {"quantity", "qty"});
    const int material_unit = first_column(columns, {"materialunit", "materialunitprice"});
    const int labor_unit =
        first_column(columns, {"laborunit", "labourunit", "laborunitprice", "labourunitprice"});
    const int material_total = first_column(columns, {"materialtotal"});
    const int labor_total = first_column(columns, {"labortotal", "labourtotal"});
    const int total = first_column(columns, {"total"});
    const int description = first_column(columns, {"description", "name"});
    const int code_column = first_column(columns, {"code"});
    // Quantity and total are the least a plan needs; without either column nothing is planned.
    if (quantity < 0 || total < 0 || rows.empty())
        return formulas;

    // Data row 0 stands in sheet row 2, below the headings, so column 4 of row 0 is E2.
    const auto ref = [](int column, std::size_t row) {
        return sheet_column_letters(column) + QString::number(row + 2);
    };

    std::vector<QString> codes(rows.size());
    QSet<QString> code_set;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        codes[r] = cell(rows, r, code_column).trimmed();
        if (!codes[r].isEmpty())
            code_set.insert(codes[r]);
    }
    // Rows by their direct parent code, in sheet order: one pass instead of a test per pair.
    QHash<QString, std::vector<std::size_t>> children;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (codes[r].isEmpty())
            continue;
        const QString parent = direct_parent_code(codes[r], code_set);
        if (!parent.isEmpty())
            children[parent].push_back(r);
    }

    // The three kinds exclude one another, with totals and groups decided before leaves. A plain
    // row whose quantity is unreadable or 0 is none of them and gets no formula.
    std::vector<bool> is_total(rows.size()), is_group(rows.size()), is_leaf(rows.size());
    std::vector<std::size_t> leaves;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        is_total[r] = _is_total_label(cell(rows, r, description));
        is_group[r] = !codes[r].isEmpty() && children.contains(codes[r]);
        if (!is_total[r] && !is_group[r]) {
            const auto qty = _number_from_text(cell(rows, r, quantity));
            is_leaf[r] = qty && std::abs(*qty) > 1e-12;
        }
        if (is_leaf[r])
            leaves.push_back(r);
    }

    // A row's money is rounded to the cent where it is made, as the budget rounds it, so the sums
    // over the rows are the sums the table shows.
    const auto cents_of = [&](int qty_column, int price_column, std::size_t r) {
        return QStringLiteral("=ROUND(") + ref(qty_column, r) + u'*' + ref(price_column, r) +
               QStringLiteral(",2)");
    };
    // With quantity in C and the material price in D, the first data row gets "=ROUND(C2*D2,2)" as
    // its material total.
    for (const std::size_t r : leaves) {
        const int row = static_cast<int>(r);
        if (material_total >= 0 && material_unit >= 0)
            formulas[{row, material_total}] = cents_of(quantity, material_unit, r);
        if (labor_total >= 0 && labor_unit >= 0)
            formulas[{row, labor_total}] = cents_of(quantity, labor_unit, r);
        // With both part totals present, the total adds their cells, which are already rounded, so
        // the row agrees with what it shows.
        if (material_total >= 0 && labor_total >= 0)
            formulas[{row, total}] = u'=' + ref(material_total, r) + u'+' + ref(labor_total, r);
        else if (material_unit >= 0)
            formulas[{row, total}] = cents_of(quantity, material_unit, r);
    }

    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (!is_total[r] && !is_group[r])
            continue;
        std::vector<std::size_t> members;
        // A row without a code can only be a total here, since a group needs one. It adds up the
        // leaves and leaves the groups out, as those repeat the leaves' money.
        if (codes[r].isEmpty()) {
            members = leaves;
        } else if (const auto found = children.constFind(codes[r]); found != children.constEnd()) {
            // A group adds its direct children, and a child that is a group brings its own sum, so
            // nothing deeper is referenced twice. Child codes are longer than their parent's,
            // which keeps the references from running in a circle.
            for (const std::size_t child : *found) {
                if (child != r)
                    members.push_back(child);
            }
        }
        // Also protects sum_formula_of from an empty list; a total that has a code but no children
        // ends here and gets no formula.
        if (members.empty())
            continue;
        // Only money columns are summed; the quantity of a group or total row is left as it is.
        for (const int column : {material_total, labor_total, total}) {
            if (column < 0)
                continue;
            QStringList references;
            references.reserve(static_cast<qsizetype>(members.size()));
            for (const std::size_t member : members)
                references.append(ref(column, member));
            formulas[{static_cast<int>(r), column}] = sum_formula_of(references);
        }
    }
    return formulas;
}

} // namespace kelvoran
