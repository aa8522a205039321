/*
 * Turns budget rows into JSON versions, reads versions out of workbooks, compares two versions
 * line by line and plans the number and formula cells of a comparison sheet. Snapshot and imported
 * rows share header names and a row key, which is what lets the comparison pair them. An import
 * runs from the header search over the column lookup to the rows; a comparison splits off the
 * total rows, pairs the rest, orders the pairs, sums headings and roots, and filters last. Pairs
 * hold pointers into both versions, so neither may change while they are compared.
 */
#include "kelvoran/budget/budget_versions.h"

#include "kelvoran/base/rounding.h"
#include "kelvoran/base/text_fold.h"
#include "kelvoran/base/text_format.h"
#include "kelvoran/exports/table_sheet.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace kelvoran {

namespace {

const QString kCurrentId = QStringLiteral("__current_budget__");

// Hands out a shared null value for a missing key or a row that is no map, so callers can test the
// result without checking the row first. The reference points into the row and lives no longer
// than it does.
const Json& field(const Json& row, const char* name)
{
    static const Json none;
    if (!row.is_object())
        return none;
    const auto it = row.find(name);
    return it == row.end() ? none : *it;
}

// A code that a file holds as a number still reads as text; null, flags, lists and maps read as
// empty.
QString text_field(const Json& row, const char* name)
{
    const Json& value = field(row, name);
    if (value.is_string())
        return from_utf8(value.get_ref<const std::string&>());
    if (value.is_number())
        return format_general(value.get<double>(), 15);
    return {};
}

// Keeps an empty cell apart from a zero: a blank gives none, while a text that does not read as a
// number gives 0.
std::optional<double> number_field(const Json& row, const char* name)
{
    const Json& value = field(row, name);
    if (budget_version_cell_empty(value))
        return std::nullopt;
    return _budget_version_num(value);
}

// The whole text has to match once trimmed and lower-cased, so "Total" is one and "Total costs" is
// not.
bool is_total_description(const QString& description)
{
    const QString d = description.trimmed().toLower();
    return d == QLatin1String("kokku") || d == QLatin1String("total") || d == QLatin1String("kogu projekt") ||
           d == QLatin1String("project total");
}

// Proper prefixes of a code, shortest first.
template <typename F>
void for_each_proper_prefix(const QString& code, F&& f)
{
    // Cuts by characters and not by code levels: "12.1" gives "1", "12" and "12.", and a code of
    // one character gives nothing. Callers look the pieces up among real codes, so a piece like
    // "12." normally finds no match.
    for (qsizetype n = 1; n < code.size(); ++n)
        f(code.left(n));
}

} // namespace

// The order has to follow the columns of a budget row, because budget_version_row pairs header and
// cell by position. The texts are also the keys that the import writes and the comparison reads.
const QStringList& budget_version_headers()
{
    static const QStringList headers = {
        QStringLiteral("Code"),           QStringLiteral("Description"),   QStringLiteral("Quantity"),
        QStringLiteral("Unit"),           QStringLiteral("Material unit"), QStringLiteral("Labor unit"),
        QStringLiteral("Material total"), QStringLiteral("Labor total"),   QStringLiteral("Total"),
        QStringLiteral("Gross / Net"),    QStringLiteral("Comment"),       QStringLiteral("Price origin"),
    };
    return headers;
}

QString current_budget_version_id()
{
    return kCurrentId;
}

// ---- Versions and rows ---------------------------------------------------------------------------

Json budget_version_row(const BudgetRow& row)
{
    Json out = Json::object();
    const QStringList& headers = budget_version_headers();
    for (int c = 0; c < headers.size(); ++c) {
        // A row shorter than the header list is filled up with default cells, so every header gets
        // a key in the version row.
        const BudgetCell cell = c < static_cast<int>(row.size()) ? row[static_cast<std::size_t>(c)] : BudgetCell();
        out[to_utf8(headers[c])] = cell.to_json();
    }
    // Has to come after the loop, since the key is built from the code, description and unit just
    // written.
    out["key"] = to_utf8(budget_version_primary_key(out));
    return out;
}

// Rows with neither a code nor a description are left out, the same rule the import follows. Total
// rows have a description and stay in; the comparison sorts them out later.
JsonList budget_snapshot_rows(const std::vector<BudgetRow>& rows)
{
    JsonList out;
    out.reserve(rows.size());
    for (const BudgetRow& row : rows) {
        Json version_row = budget_version_row(row);
        if (text_field(version_row, "Code").trimmed().isEmpty() &&
            text_field(version_row, "Description").trimmed().isEmpty())
            continue;
        out.push_back(std::move(version_row));
    }
    return out;
}

QString default_budget_version_name(const QDateTime& now)
{
    return QStringLiteral("Budget ") + now.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

namespace {

// The common body of saved and imported versions, with a fresh id on each call. The rows are moved
// in, not copied.
Json base_version(const QString& name, const QString& fallback, JsonList rows, const QDateTime& now)
{
    Json version = Json::object();
    version["id"] = to_utf8(QUuid::createUuid().toString(QUuid::WithoutBraces));
    // Trimming only decides whether the fallback is used; a name with any visible text is stored
    // as given, outer spaces included.
    version["name"] = to_utf8(name.trimmed().isEmpty() ? fallback : name);
    version["created_at"] = to_utf8(now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    version["comment"] = "";
    Json headers = Json::array();
    for (const QString& header : budget_version_headers())
        headers.push_back(to_utf8(header));
    version["headers"] = std::move(headers);
    version["rows"] = Json(std::move(rows));
    return version;
}

} // namespace

Json make_saved_budget_version(const QString& name, JsonList rows, const QDateTime& now)
{
    return base_version(name, default_budget_version_name(now), std::move(rows), now);
}

Json make_imported_budget_version(const QString& name, JsonList rows, const QDateTime& now,
                                  const QString& source_path)
{
    const QFileInfo info(source_path);
    // Only the last suffix is cut from the file name, so "offer.v2.xlsx" gives the fallback name
    // "Imported: offer.v2".
    Json version = base_version(name, QStringLiteral("Imported: ") + info.completeBaseName(), std::move(rows), now);
    version["comment"] = to_utf8(QStringLiteral("Imported from ") + info.fileName());
    // This mark, the source path and the opening words of the comment are each enough for
    // is_external_budget_version, which decides how total rows are ranked and whether rows without
    // a code count.
    version["type"] = "external";
    version["source_path"] = to_utf8(source_path);
    // Keep the documented key order: rows last.
    Json rows_value = std::move(version["rows"]);
    version.erase("rows");
    version["rows"] = std::move(rows_value);
    return version;
}

// Wraps live rows so that they can be compared like a stored version. The id is fixed instead of
// fresh, and the type "current" is what total_rank looks for.
Json current_budget_version(JsonList rows)
{
    Json version = Json::object();
    version["id"] = to_utf8(kCurrentId);
    version["name"] = "Current budget";
    version["created_at"] = "";
    version["comment"] = "";
    version["type"] = "current";
    version["rows"] = Json(std::move(rows));
    return version;
}

QString budget_version_label(const Json& version)
{
    QString name = text_field(version, "name").trimmed();
    if (name.isEmpty())
        name = QStringLiteral("Budget version");
    const QString created = text_field(version, "created_at");
    // The whole stored stamp has to stand in the name for it to be left out; base_version writes
    // that stamp with seconds.
    if (!created.isEmpty() && !name.contains(created))
        name += QStringLiteral(" (") + created + QLatin1Char(')');
    return name;
}

// Case and outer spaces do not count: code " 12.1 ", description "Wall" and unit "M2" give
// "12.1||wall||m2". Quantities and prices stay out, so a row whose price changed still finds its
// partner in the other version.
QString budget_version_primary_key(const Json& row)
{
    return text_field(row, "Code").trimmed().toLower() + QStringLiteral("||") +
           text_field(row, "Description").trimmed().toLower() + QStringLiteral("||") +
           text_field(row, "Unit").trimmed().toLower();
}

// A stored key wins over a computed one, because the import adds a row number to the keys of
// repeated rows and that suffix cannot be worked out from the cells.
QString budget_version_row_key(const Json& row)
{
    const QString stored = text_field(row, "key").trimmed();
    return stored.isEmpty() ? budget_version_primary_key(row) : stored;
}

// The second-best key, for rows whose code differs between versions. One of the two texts is
// enough; with both blank the result is empty, so that blank rows do not match each other.
QString budget_version_du_key(const Json& row)
{
    const QString key = QStringLiteral("du||") + text_field(row, "Description").trimmed().toLower() +
                        QStringLiteral("||") + text_field(row, "Unit").trimmed().toLower();
    return key == QLatin1String("du||||") ? QString() : key;
}

// Zero is a value and not an empty cell, which matters where an import decides whether to work out
// a missing price or total.
bool budget_version_cell_empty(const Json& cell)
{
    if (cell.is_null())
        return true;
    if (cell.is_string())
        return from_utf8(cell.get_ref<const std::string&>()).trimmed().isEmpty();
    return false;
}

double _budget_version_num(const Json& cell)
{
    if (cell.is_number()) {
        const double value = cell.get<double>();
        // NaN or infinity would spoil every sum it enters, so it counts as 0.
        return std::isfinite(value) ? value : 0.0;
    }
    if (cell.is_string())
        return read_grouped_decimal_number(from_utf8(cell.get_ref<const std::string&>())).value_or(0.0);
    return 0.0;
}

// The empty code is part of the rule: a row with a code stays an ordinary row even when it is
// described as "Total".
bool _is_budget_version_total_row(const Json& row)
{
    return row.is_object() && text_field(row, "Code").trimmed().isEmpty() &&
           is_total_description(text_field(row, "Description"));
}

// One of the three signs is enough, so a version without a type is still recognised by its path or
// its comment.
bool is_external_budget_version(const Json& version)
{
    return text_field(version, "type") == QLatin1String("external") ||
           !text_field(version, "source_path").isEmpty() ||
           text_field(version, "comment").toLower().startsWith(QLatin1String("imported from"));
}

// Drops entries that are no maps and copies the others in their order.
JsonList valid_budget_versions(const JsonList& versions)
{
    JsonList out;
    for (const Json& version : versions) {
        if (version.is_object())
            out.push_back(version);
    }
    return out;
}

// ---- Import --------------------------------------------------------------------------------------

QString _import_budget_version_header_key(const QString& text)
{
    QString key = text.trimmed().toLower();
    // Underscores become spaces before the runs of spaces are squeezed, so "Unit__Price" and "
    // unit  price " both end as "unit price".
    key.replace(QLatin1Char('_'), QLatin1Char(' '));
    return key.simplified();
}

namespace {

struct Alias
{
    const char* name;
    // Compared for equality with the output of _import_budget_version_header_key, so each text
    // here must already be lower case, single-spaced and free of underscores.
    std::vector<const char*> texts;
};

const std::vector<Alias>& import_aliases()
{
    // Each text stands under one name only, so a header cell can fill just one column. "Unit
    // price" is not among the version headers; read_budget_import_rows folds it into the material
    // price.
    static const std::vector<Alias> aliases = {
        {"Code", {"code", "class", "klass", "evs code"}},
        {"Description", {"name", "nimetus", "kirjeldus", "description"}},
        {"Quantity", {"qty", "maht", "kogus", "quantity"}},
        {"Unit", {"uhik", "unit", "ühik"}},
        {"Material unit", {"materjali ühikhind", "material uh", "material unit", "materjal unit", "material price"}},
        {"Labor unit", {"töö ühikhind", "labor uh", "too unit", "labor unit", "labor price"}},
        {"Material total", {"material total", "materjal total", "materjali maksumus"}},
        {"Labor total", {"töö maksumus", "too total", "labor total"}},
        {"Unit price", {"ühikhind", "unit a", "unit b", "sum unit", "unit price", "single unit price"}},
        {"Total", {"kokku", "total", "maksumus", "total a", "total b"}},
        {"Comment", {"markus", "comment", "comments", "märkus"}},
        {"Price origin", {"origin", "hinna päritolu", "price origin", "hinna paritolu"}},
    };
    return aliases;
}

} // namespace

BudgetImportHeader _find_budget_import_header_row(const Sheet& sheet)
{
    // The header is looked for in the first 40 rows at most, and the first row is tried even when
    // the row count is 0.
    const int last = std::min(40, std::max(1, sheet.row_count()));
    for (const SheetRow& row : sheet.rows) {
        // Leaving the loop here relies on the rows standing in ascending order.
        if (row.row >= last)
            break;
        std::map<QString, int> columns;
        for (const SheetCell& cell : row.cells) {
            const QString key = _import_budget_version_header_key(cell.value.to_text());
            if (key.isEmpty())
                continue;
            for (const Alias& alias : import_aliases()) {
                const QString name = QString::fromUtf8(alias.name);
                // The first matching cell keeps the name: with "Total A" and "Total B" side by
                // side, the column met first is the one read.
                if (columns.count(name))
                    continue;
                const bool hit = std::any_of(alias.texts.begin(), alias.texts.end(),
                                             [&](const char* t) { return key == QString::fromUtf8(t); });
                if (hit)
                    columns[name] = cell.col;
            }
        }
        // A description alone is not enough, since a title row may hold such a word; a total,
        // quantity or unit price column has to stand beside it.
        if (columns.count(QStringLiteral("Description")) &&
            (columns.count(QStringLiteral("Total")) || columns.count(QStringLiteral("Quantity")) ||
             columns.count(QStringLiteral("Unit price")))) {
            // The row number is 1-based, so that 0 or less can mean that no header was found: a
            // header at row index 4 gives 5, and the data starts at index 5.
            return {row.row + 1, std::move(columns)};
        }
    }
    return {};
}

// Gives a number, an empty text or the cell's own text. Code further on tells the three apart by
// the JSON type, so a numeric text has to become a real number here.
Json _import_budget_version_num(const CellValue& value)
{
    switch (value.kind) {
    case CellValue::Kind::Empty:
        return "";
    case CellValue::Kind::Number:
        return std::isfinite(value.number) ? Json(value.number) : Json("");
    default:
        break;
    }
    const QString text = value.to_text();
    if (text.trimmed().isEmpty())
        return "";
    if (const auto number = read_grouped_decimal_number(text))
        return *number;
    // A text that does not read as a number is kept, so the reader still sees what the cell said;
    // products with it are left empty.
    return to_utf8(text);
}

namespace {

bool json_is_num(const Json& v)
{
    return v.is_number();
}

// Empty counts as 0; a text that is no number makes the product absent.
std::optional<double> factor(const Json& v)
{
    if (budget_version_cell_empty(v))
        return 0.0;
    if (json_is_num(v))
        return v.get<double>();
    return std::nullopt;
}

// Quantity 4 with an empty price gives 0, while quantity 4 with a price such as "by offer" gives
// none.
std::optional<double> product(const Json& a, const Json& b)
{
    const auto x = factor(a);
    const auto y = factor(b);
    if (!x || !y)
        return std::nullopt;
    return *x * *y;
}

// A product of two finite numbers can still overflow, as 1e200 times 1e200 does; infinity is
// written as an empty cell.
Json or_empty(const std::optional<double>& v)
{
    return v && std::isfinite(*v) ? Json(*v) : Json("");
}

} // namespace

// Reads the rows below the header and fills gaps in the amounts in a fixed order: the single unit
// price first, then the total, then the two part totals, and last a unit price worked back from
// the total. Each step tests what the earlier ones left empty, so changing the order changes the
// figures.
JsonList read_budget_import_rows(const Sheet& sheet, const BudgetImportHeader& header)
{
    JsonList out;
    if (header.row <= 0)
        return out;
    const BudgetImportColumns columns = budget_import_columns(header);
    const auto &c_code = columns.code, &c_desc = columns.description, &c_qty = columns.quantity,
               &c_unit = columns.unit, &c_mat = columns.material_unit, &c_lab = columns.labor_unit,
               &c_mat_total = columns.material_total, &c_lab_total = columns.labor_total,
               &c_unit_price = columns.unit_price, &c_total = columns.total, &c_comment = columns.comment,
               &c_origin = columns.price_origin;

    std::unordered_set<QString> seen;
    for (const SheetRow& row : sheet.rows) {
        if (row.row < header.row) // header.row is 1-based: rows below it start at 0-based header.row
            continue;
        auto cell = [&row](const std::optional<int>& c) { return budget_import_cell(row, c); };
        auto text = [&](const std::optional<int>& c) { return cell(c).to_text().trimmed(); };
        const QString code = text(c_code);
        const QString description = text(c_desc);
        if (code.isEmpty() && description.isEmpty())
            continue;
        Json quantity = _import_budget_version_num(cell(c_qty));
        Json material = _import_budget_version_num(cell(c_mat));
        Json labor = _import_budget_version_num(cell(c_lab));
        const Json unit_price = _import_budget_version_num(cell(c_unit_price));
        Json total = _import_budget_version_num(cell(c_total));
        Json material_total = _import_budget_version_num(cell(c_mat_total));
        Json labor_total = _import_budget_version_num(cell(c_lab_total));

        // A single unit price goes to material only when that cell is empty. An empty labor price
        // then becomes 0, so the sum of both is the price that was read.
        if (!budget_version_cell_empty(unit_price) && budget_version_cell_empty(material)) {
            material = unit_price;
            if (budget_version_cell_empty(labor))
                labor = 0.0;
        }
        // Quantity 4, material 10 and labor 2.5 give 50. Empty cells count as 0 here, but one text
        // that is no number leaves the total empty.
        if (budget_version_cell_empty(total)) {
            const auto m = factor(material);
            const auto l = factor(labor);
            const auto q = factor(quantity);
            total = or_empty(m && l && q ? std::optional<double>(*q * (*m + *l)) : std::nullopt);
        }
        if (budget_version_cell_empty(material_total))
            material_total = or_empty(product(quantity, material));
        if (budget_version_cell_empty(labor_total))
            labor_total = or_empty(product(quantity, labor));
        // A row with just a quantity and a total gets its unit price back: 250 over 10 gives 25,
        // all of it as material. The bound on the quantity prevents a division by zero.
        if (budget_version_cell_empty(material) && budget_version_cell_empty(labor) && total.is_number() &&
            quantity.is_number() && std::abs(quantity.get<double>()) > 1e-12) {
            material = total.get<double>() / quantity.get<double>();
            labor = 0.0;
        }

        Json out_row = Json::object();
        out_row["Code"] = to_utf8(code);
        out_row["Description"] = to_utf8(description);
        out_row["Quantity"] = quantity;
        out_row["Unit"] = to_utf8(text(c_unit));
        out_row["Material unit"] = material;
        out_row["Labor unit"] = labor;
        out_row["Material total"] = material_total;
        out_row["Labor total"] = labor_total;
        out_row["Total"] = total;
        out_row["Comment"] = to_utf8(text(c_comment));
        out_row["Price origin"] = to_utf8(text(c_origin));
        QString key = budget_version_primary_key(out_row);
        // The set holds the bare key, so every later repeat is caught and gets its own sheet row
        // number: a repeat in row 12 ends in "||row12". Without the suffix, several rows of one
        // version would share a key.
        if (!seen.insert(key).second)
            key += QStringLiteral("||row") + QString::number(row.row + 1);
        out_row["key"] = to_utf8(key);
        out.push_back(std::move(out_row));
    }
    return out;
}

// A name the header row did not have becomes an absent column, kept apart from column 0, which is
// a valid position.
BudgetImportColumns budget_import_columns(const BudgetImportHeader& header)
{
    auto column = [&header](const char* name) -> std::optional<int> {
        const auto it = header.columns.find(QString::fromUtf8(name));
        return it == header.columns.end() ? std::nullopt : std::optional<int>(it->second);
    };
    BudgetImportColumns out;
    out.code = column("Code");
    out.description = column("Description");
    out.quantity = column("Quantity");
    out.unit = column("Unit");
    out.material_unit = column("Material unit");
    out.labor_unit = column("Labor unit");
    out.material_total = column("Material total");
    out.labor_total = column("Labor total");
    out.unit_price = column("Unit price");
    out.total = column("Total");
    out.comment = column("Comment");
    out.price_origin = column("Price origin");
    return out;
}

CellValue budget_import_cell(const SheetRow& row, const std::optional<int>& column)
{
    if (!column)
        return {};
    // The binary search needs the row's cells in ascending column order. The cell found may lie
    // beyond the wanted column, hence the check for equality before it is used.
    const auto it = std::lower_bound(row.cells.begin(), row.cells.end(), *column,
                                     [](const SheetCell& cell, int col) { return cell.col < col; });
    return it != row.cells.end() && it->col == *column ? it->value : CellValue{};
}

std::optional<BudgetImportSheet> find_budget_import_sheet(const Workbook& workbook)
{
    for (const Sheet& sheet : workbook.sheets) {
        BudgetImportHeader header = _find_budget_import_header_row(sheet);
        // The first sheet with a usable header wins and later ones are not looked at. The result
        // points into the workbook, which has to outlive it.
        if (header.row > 0)
            return BudgetImportSheet{&sheet, std::move(header)};
    }
    return std::nullopt;
}

// None means that no sheet has a header; an empty list means that a header was found but no row
// below it had a code or a description.
std::optional<JsonList> read_budget_version_workbook(const Workbook& workbook)
{
    const std::optional<BudgetImportSheet> found = find_budget_import_sheet(workbook);
    if (!found)
        return std::nullopt;
    return read_budget_import_rows(*found->sheet, found->header);
}

// ---- Comparison ----------------------------------------------------------------------------------

namespace {

// One line of the comparison before its figures are worked out. The rows are borrowed from the
// versions, and at least one side is set.
struct Pair
{
    const Json* a = nullptr;
    const Json* b = nullptr;
    bool total = false;
    // Trimmed, from side A when it has a row and otherwise from side B; make_pairs fills it in
    // last and leaves it empty for the total pair.
    QString code;
};

// Looks at quantity and unit prices but not at the total, so a heading that carries only a stored
// subtotal still counts as having no amount.
bool has_amount(const Json* row)
{
    if (!row)
        return false;
    const double qty = _budget_version_num(field(*row, "Quantity"));
    const double unit = _budget_version_num(field(*row, "Material unit")) + _budget_version_num(field(*row, "Labor unit"));
    return std::abs(qty) > 1e-9 || std::abs(unit) > 1e-9;
}

double stored_total(const Json* row)
{
    return row ? _budget_version_num(field(*row, "Total")) : 0.0;
}

// The lower rank wins when a version has several total rows. An outside workbook prefers "Total"
// over "Project total", the live budget takes "Project total" before all others, and other
// versions treat the two alike.
int total_rank(const Json& version, const QString& description)
{
    const QString d = description.trimmed().toLower();
    const bool project = d == QLatin1String("project total");
    const bool total = d == QLatin1String("total");
    if (text_field(version, "type") == QLatin1String("current"))
        return project ? 0 : 9;
    if (is_external_budget_version(version))
        return project ? 1 : total ? 0 : 5;
    return project || total ? 0 : 1;
}

struct VersionRows
{
    std::vector<const Json*> rows;
    const Json* total = nullptr;
};

// Splits a version into ordinary rows and its one chosen total row. A version without a list of
// rows gives an empty result, and entries that are no maps are passed over.
VersionRows rows_of(const Json& version)
{
    VersionRows out;
    const Json& rows = field(version, "rows");
    if (!rows.is_array())
        return out;
    int best_rank = 1 << 20;
    for (const Json& row : rows) {
        if (!row.is_object())
            continue;
        if (_is_budget_version_total_row(row)) {
            const int rank = total_rank(version, text_field(row, "Description"));
            // The strict comparison keeps the first of equally ranked totals. Those not chosen are
            // left out of the ordinary rows as well, so a subtotal is not added up again.
            if (rank < best_rank) {
                best_rank = rank;
                out.total = &row;
            }
            continue;
        }
        out.rows.push_back(&row);
    }
    return out;
}

// Pairs by row key first and by description and unit second, and uses each row of B at most once.
// Repeated keys pair in their order: two equal rows in A and three in B give two pairs and one row
// that only B has.
std::vector<Pair> make_pairs(const VersionRows& A, const VersionRows& B)
{
    std::unordered_map<QString, std::vector<int>> b_by_key;
    std::unordered_map<QString, int> b_by_du;
    std::unordered_map<QString, int> du_count_a, du_count_b;
    for (int j = 0; j < static_cast<int>(B.rows.size()); ++j) {
        b_by_key[budget_version_row_key(*B.rows[static_cast<std::size_t>(j)])].push_back(j);
        const QString du = budget_version_du_key(*B.rows[static_cast<std::size_t>(j)]);
        if (!du.isEmpty()) {
            // Only the first position is remembered, which is enough because the lookup is used
            // only where the count is 1.
            if (++du_count_b[du] == 1)
                b_by_du[du] = j;
        }
    }
    std::vector<QString> du_a(A.rows.size());
    for (std::size_t i = 0; i < A.rows.size(); ++i) {
        du_a[i] = budget_version_du_key(*A.rows[i]);
        if (!du_a[i].isEmpty())
            ++du_count_a[du_a[i]];
    }
    std::vector<int> partner(A.rows.size(), -1);
    std::vector<bool> taken(B.rows.size(), false);
    std::unordered_map<QString, std::size_t> next_of_key;
    for (std::size_t i = 0; i < A.rows.size(); ++i) {
        const QString key = budget_version_row_key(*A.rows[i]);
        if (const auto it = b_by_key.find(key); it != b_by_key.end()) {
            std::size_t& next = next_of_key[key];
            // An earlier row of A may have taken one of these through the second key, so taken
            // rows are stepped over. The position is kept per key, so the list is not searched
            // again from its start.
            while (next < it->second.size() && taken[static_cast<std::size_t>(it->second[next])])
                ++next;
            if (next < it->second.size()) {
                partner[i] = it->second[next];
                taken[static_cast<std::size_t>(partner[i])] = true;
                continue;
            }
        }
        const QString& du = du_a[i];
        // Catches a renumbered row: "12.1 Wall m2" in A finds "12.3 Wall m2" in B. If either side
        // has two rows "Wall m2", the choice would be a guess, and the row stays alone.
        if (!du.isEmpty() && du_count_a[du] == 1 && du_count_b[du] == 1) {
            const int j = b_by_du[du];
            // The only candidate may already belong to a row that matched it by key.
            if (!taken[static_cast<std::size_t>(j)]) {
                partner[i] = j;
                taken[static_cast<std::size_t>(j)] = true;
            }
        }
    }

    std::vector<Pair> pairs;
    pairs.reserve(A.rows.size() + B.rows.size() + 1);
    // One total row is enough for the pair, so the line appears even when only one version has a
    // total.
    if (A.total || B.total)
        pairs.push_back({A.total, B.total, true, {}});
    std::vector<bool> emitted(B.rows.size(), false);
    std::size_t b_cursor = 0;
    // Puts rows that only B has where they stood in B, just before the next matched row. If the
    // first row of A pairs with B's third and B's first two have no partner, those two come out
    // first. The cursor never moves back, so no row comes out twice.
    auto emit_b_only_below = [&](std::size_t limit) {
        for (; b_cursor < limit; ++b_cursor) {
            if (!taken[b_cursor] && !emitted[b_cursor]) {
                emitted[b_cursor] = true;
                pairs.push_back({nullptr, B.rows[b_cursor], false, {}});
            }
        }
    };
    for (std::size_t i = 0; i < A.rows.size(); ++i) {
        if (partner[i] >= 0) {
            const auto j = static_cast<std::size_t>(partner[i]);
            if (j > b_cursor)
                emit_b_only_below(j);
            pairs.push_back({A.rows[i], B.rows[j], false, {}});
        } else {
            pairs.push_back({A.rows[i], nullptr, false, {}});
        }
    }
    // Rows of B behind the last matched one have not come out yet.
    emit_b_only_below(B.rows.size());
    for (Pair& pair : pairs) {
        if (!pair.total)
            pair.code = text_field(pair.a ? *pair.a : *pair.b, "Code").trimmed();
    }
    return pairs;
}

// The total pair stands first, then ordinary codes, then codes beginning with "UN", and rows
// without a code last.
int order_rank(const Pair& pair)
{
    if (pair.total)
        return 0;
    if (pair.code.isEmpty())
        return 8;
    if (pair.code.toUpper().startsWith(QLatin1String("UN")))
        return 7;
    return 1;
}

struct Shown
{
    std::optional<double> qty_a, qty_b, unit_a, unit_b, total_a, total_b;
};

// Side A is read as the newer one: a row only in A is "added" and one only in B is "removed".
bool matches_filter(const VersionCompareLine& line, const QString& key)
{
    const bool a = line.has_a;
    const bool b = line.has_b;
    // Differences up to 0.0001 count as rounding noise, and an absent difference is no change.
    auto big = [](const std::optional<double>& d) { return d && std::abs(*d) > 0.0001; };
    if (key == QLatin1String("changed"))
        return (a != b) || big(line.qty_diff) || big(line.unit_diff) || big(line.total_diff);
    if (key == QLatin1String("unit_price"))
        return a && b && big(line.unit_diff);
    if (key == QLatin1String("added"))
        return a && !b;
    if (key == QLatin1String("removed"))
        return b && !a;
    // An unknown filter key lets every line through.
    return true;
}

// One missing side counts as 0, so none against 5 gives -5. With both missing the result stays
// absent, and the cell shows nothing instead of 0.
std::optional<double> diff_of(const std::optional<double>& x, const std::optional<double>& y)
{
    if (!x && !y)
        return std::nullopt;
    return x.value_or(0.0) - y.value_or(0.0);
}

} // namespace

VersionComparison compare_budget_versions(const Json& version_a, const Json& version_b, const QString& filter_key)
{
    const VersionRows A = rows_of(version_a);
    const VersionRows B = rows_of(version_b);
    std::vector<Pair> pairs = make_pairs(A, B);
    {
        // Sorts positions and not the pairs themselves, with ranks and upper-case codes worked out
        // once beforehand because the sort compares them many times.
        std::vector<std::size_t> order(pairs.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::vector<int> ranks(pairs.size());
        std::vector<QString> upper(pairs.size());
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            ranks[i] = order_rank(pairs[i]);
            upper[i] = pairs[i].code.toUpper();
        }
        std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
            if (ranks[x] != ranks[y])
                return ranks[x] < ranks[y];
            // Codes compare as plain text, so "1.10" comes before "1.2". Equal codes keep the
            // order make_pairs gave them, as the sort is stable.
            return upper[x] < upper[y];
        });
        std::vector<Pair> sorted;
        sorted.reserve(pairs.size());
        for (std::size_t i : order)
            sorted.push_back(pairs[i]);
        pairs = std::move(sorted);
    }

    // Codes that have a longer code below them: each code registers its proper prefixes.
    std::unordered_set<QString> codes, prefixes_with_longer;
    for (const Pair& pair : pairs) {
        if (pair.total || pair.code.isEmpty())
            continue;
        codes.insert(pair.code);
        for_each_proper_prefix(pair.code, [&](const QString& p) { prefixes_with_longer.insert(p); });
    }
    const std::size_t n = pairs.size();
    // Each side's stored total, read once.
    std::vector<double> stored_a(n), stored_b(n);
    for (std::size_t i = 0; i < n; ++i) {
        stored_a[i] = stored_total(pairs[i].a);
        stored_b[i] = stored_total(pairs[i].b);
    }
    std::vector<bool> parent(n, false);
    for (std::size_t i = 0; i < n; ++i) {
        const Pair& p = pairs[i];
        // A heading has a longer code below it and no quantity or unit price in either version. An
        // amount on one side makes it an ordinary line for both, so the two sides of a line are
        // never summed by different rules.
        parent[i] = !p.total && !p.code.isEmpty() && prefixes_with_longer.count(p.code) && !has_amount(p.a) &&
                    !has_amount(p.b);
    }

    // Parent totals: every non-parent pair adds to the parents of its proper prefixes; a pair of the
    // parent's own code adds to the parents of that code standing before it.
    struct Sums
    {
        double a = 0.0, b = 0.0;
        bool any = false;
    };
    std::unordered_map<QString, Sums> below;         // sums of longer codes, by prefix
    std::unordered_map<QString, std::vector<std::size_t>> parents_by_code;
    for (std::size_t i = 0; i < n; ++i) {
        if (parent[i])
            parents_by_code[pairs[i].code].push_back(i);
    }
    std::vector<Sums> same_code(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (parent[i] || pairs[i].total || pairs[i].code.isEmpty())
            continue;
        // The amount goes to every heading above the row: 100 on "12.1.3" reaches both "12.1" and
        // "12". Headings do not pass their own sums on, or the upper ones would count them twice.
        const double ta = stored_a[i], tb = stored_b[i];
        for_each_proper_prefix(pairs[i].code, [&](const QString& p) {
            if (!parents_by_code.count(p))
                return;
            Sums& s = below[p];
            s.a += ta;
            s.b += tb;
            s.any = true;
        });
        if (const auto it = parents_by_code.find(pairs[i].code); it != parents_by_code.end()) {
            for (std::size_t k : it->second) {
                // A heading "12" followed by a priced row "12" of 80 takes up the 80; a priced row
                // that stands before the heading is not part of it.
                if (k < i) {
                    same_code[k].a += ta;
                    same_code[k].b += tb;
                    same_code[k].any = true;
                }
            }
        }
    }
    std::vector<std::pair<double, double>> parent_total(n, {0.0, 0.0});
    for (std::size_t i = 0; i < n; ++i) {
        if (!parent[i])
            continue;
        Sums s = same_code[i];
        if (const auto it = below.find(pairs[i].code); it != below.end()) {
            s.a += it->second.a;
            s.b += it->second.b;
            s.any = s.any || it->second.any;
        }
        if (s.any) {
            parent_total[i] = {s.a, s.b};
        } else {
            auto own = [](const Json* row) {
                return row && !budget_version_cell_empty(field(*row, "Total")) ? stored_total(row) : 0.0;
            };
            parent_total[i] = {own(pairs[i].a), own(pairs[i].b)};
        }
    }

    // Project totals over the root pairs. Code-less rows of the live budget and of saved versions
    // are real rows (manual rows without a code count in the Budget tab's total); only an outside
    // workbook's code-less rows may be its own subtotals, so only there they stay out.
    double total_a = 0.0, total_b = 0.0;
    bool any_root = false;
    for (std::size_t i = 0; i < n; ++i) {
        const Pair& p = pairs[i];
        if (p.total || p.code.isEmpty())
            continue;
        // A root has no listed code above it: "12.1" is one only when neither "1" nor "12" nor
        // "12." is listed. Adding up roots alone keeps amounts already contained in a heading's
        // sum from counting again.
        bool root = true;
        for_each_proper_prefix(p.code, [&](const QString& pre) { root = root && !codes.count(pre); });
        if (!root)
            continue;
        any_root = true;
        total_a += parent[i] ? parent_total[i].first : stored_a[i];
        total_b += parent[i] ? parent_total[i].second : stored_b[i];
    }
    const bool a_external = is_external_budget_version(version_a);
    const bool b_external = is_external_budget_version(version_b);
    for (std::size_t i = 0; i < n; ++i) {
        const Pair& p = pairs[i];
        if (p.total || parent[i])
            continue;
        if (!p.code.isEmpty()) {
            if (!any_root) {
                total_a += stored_a[i];
                total_b += stored_b[i];
            }
            continue;
        }
        // Each side follows its own version: with an outside workbook as A and a saved version as
        // B, the rows without a code count for B only. When no row has a code at all, they are all
        // there is to add, and they count for an outside workbook too.
        if (!any_root || !a_external)
            total_a += stored_a[i];
        if (!any_root || !b_external)
            total_b += stored_b[i];
    }

    std::vector<VersionCompareLine> all;
    all.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Pair& p = pairs[i];
        VersionCompareLine line;
        // Total and parent come before the one-sided kinds, so a heading that only one version has
        // is still a parent; the flags below tell which sides exist.
        line.kind = p.total      ? VersionPairKind::total
                    : parent[i]  ? VersionPairKind::parent
                    : !p.b       ? VersionPairKind::a_only
                    : !p.a       ? VersionPairKind::b_only
                                 : VersionPairKind::both;
        line.has_a = p.a != nullptr;
        line.has_b = p.b != nullptr;
        // The texts come from A when it has the row, so a pair matched despite different codes
        // shows A's code.
        const Json* base = p.a ? p.a : p.b;
        line.code = base ? text_field(*base, "Code") : QString();
        line.description = base ? text_field(*base, "Description") : QString();
        line.unit = base ? text_field(*base, "Unit") : QString();
        auto qty = [](const Json* row) { return row ? number_field(*row, "Quantity") : std::nullopt; };
        auto unit = [](const Json* row) -> std::optional<double> {
            if (!row)
                return std::nullopt;
            const auto m = number_field(*row, "Material unit");
            const auto l = number_field(*row, "Labor unit");
            // None only when both prices are empty; material 10 with an empty labor price gives
            // 10.
            if (!m && !l)
                return std::nullopt;
            return m.value_or(0.0) + l.value_or(0.0);
        };
        auto total = [](const Json* row) { return row ? number_field(*row, "Total") : std::nullopt; };
        line.qty_a = qty(p.a);
        line.qty_b = qty(p.b);
        line.unit_a = unit(p.a);
        line.unit_b = unit(p.b);
        if (p.total) {
            // The total line shows the sums worked out above and not the figure stored in the
            // total row, so it agrees with the lines below it. A version without a total row
            // leaves its cell empty, though its sum is still returned.
            line.total_a = p.a ? std::optional<double>(total_a) : std::nullopt;
            line.total_b = p.b ? std::optional<double>(total_b) : std::nullopt;
        } else if (parent[i]) {
            line.total_a = p.a ? std::optional<double>(parent_total[i].first) : std::nullopt;
            line.total_b = p.b ? std::optional<double>(parent_total[i].second) : std::nullopt;
        } else {
            line.total_a = total(p.a);
            line.total_b = total(p.b);
        }
        // Differences are A minus B and are taken after the totals were replaced, so headings and
        // the total line compare their worked-out sums.
        line.qty_diff = diff_of(line.qty_a, line.qty_b);
        line.unit_diff = diff_of(line.unit_a, line.unit_b);
        line.total_diff = diff_of(line.total_a, line.total_b);
        all.push_back(std::move(line));
    }

    VersionComparison out;
    // Counted before the filter and with the total pair included.
    out.pair_count = static_cast<int>(n);
    out.total_a = total_a;
    out.total_b = total_b;
    const QString key = filter_key.isEmpty() ? QStringLiteral("all") : filter_key;
    if (key == QLatin1String("all")) {
        out.lines = std::move(all);
        return out;
    }
    std::vector<bool> match(n);
    // Codes above a matching line. They bring the headings back into a filtered list, so a change
    // on "12.1.3" also shows the lines "12" and "12.1", even if these did not match themselves.
    std::unordered_set<QString> ancestor_codes;
    for (std::size_t i = 0; i < n; ++i) {
        match[i] = matches_filter(all[i], key);
        if (match[i] && !pairs[i].total && !pairs[i].code.isEmpty())
            for_each_proper_prefix(pairs[i].code, [&](const QString& pre) { ancestor_codes.insert(pre); });
    }
    for (std::size_t i = 0; i < n; ++i) {
        // Lines and pairs share one index, since the loop above made exactly one line per pair.
        // The total line gets in only by its own match.
        const bool shown = match[i] || (!pairs[i].total && !pairs[i].code.isEmpty() &&
                                        ancestor_codes.count(pairs[i].code));
        if (shown)
            out.lines.push_back(all[i]);
    }
    return out;
}

QString _budget_version_fmt(double value, int decimals)
{
    return format_quantity_shown(value, decimals);
}

QString _budget_version_diff_fmt(double value, int decimals)
{
    const QString text = _budget_version_fmt(value, decimals);
    // The bound is the one the filter uses, so a difference it ignores gets no plus sign. A minus
    // sign comes with the number itself.
    return value > 0.0001 ? QStringLiteral("+") + text : text;
}

QString budget_version_summary_text(int shown_rows, int all_pairs, double total_a, double total_b)
{
    const double diff = total_a - total_b;
    QString diff_text = format_fixed(diff, 2);
    // The sign is judged on the finished text, so a difference of zero also gets a plus here,
    // unlike in _budget_version_diff_fmt.
    if (!diff_text.startsWith(QLatin1Char('-')))
        diff_text.prepend(QLatin1Char('+'));
    return QStringLiteral("%1/%2 rows - A %3 - B %4 - diff %5")
        .arg(shown_rows)
        .arg(all_pairs)
        .arg(format_fixed(total_a, 2), format_fixed(total_b, 2), diff_text);
}

// ---- Comparison workbook ---------------------------------------------------------------------------

namespace {

const QString kNumberFormat = QStringLiteral("0.00");
// The three sections are for values above zero, below zero and zero, so the sheet draws the plus
// sign while the cell stays a number.
const QString kDiffFormat = QStringLiteral("+0.00;-0.00;0.00");

// Decides what a total cell becomes: a total row sums the roots, a group sums its children, and a
// leaf multiplies quantity by unit price or keeps its number.
enum class Role { total, group, leaf };

bool near_zero_or_empty(const std::optional<double>& v)
{
    return !v || std::abs(*v) <= 1e-9;
}

} // namespace

// Gives each row a role, collects the rows that each sum covers, works out the totals and then
// lists the cells. Rows are taken in the order in which they will stand in the sheet, because
// formulas point to them by position. A negative entry in sheet_col marks a column that is not
// written.
std::vector<VersionSheetCell> plan_budget_version_sheet(const std::vector<VersionSheetRow>& rows,
                                                        const std::array<int, vc_count>& sheet_col)
{
    const std::size_t n = rows.size();
    std::vector<QString> codes(n);
    std::unordered_set<QString> code_set;
    for (std::size_t i = 0; i < n; ++i) {
        // The hierarchy is built from the given rows alone, so formulas refer only to rows that
        // are in the sheet.
        codes[i] = rows[i].code.simplified();
        if (!codes[i].isEmpty())
            code_set.insert(codes[i]);
    }
    std::unordered_set<QString> has_longer;
    for (const QString& code : code_set)
        for_each_proper_prefix(code, [&](const QString& p) { has_longer.insert(p); });

    std::vector<Role> role(n, Role::leaf);
    for (std::size_t i = 0; i < n; ++i) {
        const QString description = casefold(rows[i].description.simplified());
        // Wider than _is_budget_version_total_row: a total word counts even beside a code, and
        // without a code it is enough that the description contains "total".
        const bool total = is_total_description(description) ||
                           (codes[i].isEmpty() && description.contains(QLatin1String("total")));
        if (total) {
            role[i] = Role::total;
            continue;
        }
        const auto& v = rows[i].values;
        // The same idea of a heading as in the comparison, but judged on the values of the sheet
        // rows: all four quantities and unit prices empty or near zero, and a longer code present.
        if (!codes[i].isEmpty() && near_zero_or_empty(v[vc_qty_a]) && near_zero_or_empty(v[vc_qty_b]) &&
            near_zero_or_empty(v[vc_unit_a]) && near_zero_or_empty(v[vc_unit_b]) && has_longer.count(codes[i]))
            role[i] = Role::group;
    }

    // The nearest written code above a code: the longest proper prefix in the set.
    auto nearest_prefix = [&](const QString& code) -> QString {
        // Goes from long to short so that the nearest code is found first: with "12", "12.1" and
        // "12.1.3" the last hangs under "12.1" alone and does not enter the sum of "12" a second
        // time.
        for (qsizetype len = code.size() - 1; len >= 1; --len) {
            const QString p = code.left(len);
            if (code_set.count(p))
                return p;
        }
        return {};
    };
    std::unordered_map<QString, std::vector<std::size_t>> rows_by_parent_code;
    std::vector<std::size_t> roots;
    for (std::size_t i = 0; i < n; ++i) {
        if (codes[i].isEmpty() || role[i] == Role::total)
            continue;
        const QString p = nearest_prefix(codes[i]);
        if (p.isEmpty())
            roots.push_back(i);
        else
            rows_by_parent_code[p].push_back(i);
    }
    std::vector<std::vector<std::size_t>> children(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (role[i] == Role::total) {
            // Only the roots are summed, because a group among them already holds the sum of its
            // children.
            children[i] = roots;
        } else if (role[i] == Role::group) {
            const QString& g = codes[i];
            // Picks up later rows of the group's own code and relies on the rows being in code
            // order: after a group "12", a priced row "12" is a child, "12.1" is passed over, and
            // "13" ends the search. Longer codes are added from the map afterwards.
            for (std::size_t j = i + 1; j < n; ++j) {
                if (codes[j].isEmpty())
                    continue;
                if (!codes[j].startsWith(g))
                    break;
                if (codes[j] == g)
                    children[i].push_back(j);
            }
            if (const auto it = rows_by_parent_code.find(g); it != rows_by_parent_code.end())
                children[i].insert(children[i].end(), it->second.begin(), it->second.end());
            // The two sources are merged back into sheet order, so the references in a formula run
            // down the column.
            std::sort(children[i].begin(), children[i].end());
        }
    }

    auto written = [&](int c) { return sheet_col[static_cast<std::size_t>(c)] >= 0; };
    auto ref = [&](int c, std::size_t i) {
        // The header takes the first sheet row and sheet rows count from 1, so entry 0 stands in
        // row 2. The cells themselves carry a row number counted from 0, which is one less.
        return sheet_column_letters(sheet_col[static_cast<std::size_t>(c)]) + QString::number(i + 2);
    };

    // Final values of the total cells, worked out in the order the formulas depend on them.
    std::vector<std::array<std::optional<double>, 2>> totals(n);
    std::vector<std::array<int, 2>> state(n, {0, 0}); // 0 open, 1 working, 2 done
    std::vector<std::array<bool, 2>> sum_formula(n, {false, false});
    std::vector<std::array<bool, 2>> product_formula(n, {false, false});
    // Works out one side's total after the totals it depends on. A finished result is kept, so a
    // group asked for by the total row and by its own cell is calculated once, and the two flag
    // lists record which formula the cell gets.
    std::function<std::optional<double>(std::size_t, int)> total_value = [&](std::size_t i, int side) {
        if (state[i][side] == 2)
            return totals[i][side];
        const int total_col = side == 0 ? vc_total_a : vc_total_b;
        const int qty_col = side == 0 ? vc_qty_a : vc_qty_b;
        const int unit_col = side == 0 ? vc_unit_a : vc_unit_b;
        const auto& v = rows[i].values;
        std::optional<double> value = v[static_cast<std::size_t>(total_col)];
        state[i][side] = 1;
        if (role[i] != Role::leaf) {
            // A sum replaces the given figure. Without children, or when the total column is not
            // written, the figure that came with the row stays.
            if (!children[i].empty() && written(total_col)) {
                double sum = 0.0;
                for (std::size_t child : children[i]) {
                    // A child whose own total is still being worked out is passed over, which ends
                    // the recursion.
                    if (state[child][side] == 1)
                        continue;
                    sum += total_value(child, side).value_or(0.0);
                }
                value = sum;
                sum_formula[i][side] = true;
            }
        } else if (written(total_col) && written(qty_col) && written(unit_col)) {
            // A product formula needs all three columns in the sheet, since it refers to the
            // quantity and unit price cells.
            const auto& q = v[static_cast<std::size_t>(qty_col)];
            const auto& u = v[static_cast<std::size_t>(unit_col)];
            const std::optional<double> formula = q && u ? std::optional<double>(*q * *u) : std::nullopt;
            // A stored total the product does not give (a lump sum without quantity) stays a number.
            const bool same = (!formula && !value) ||
                              (formula && value && std::abs(*formula - *value) < 0.005);
            // Quantity 4 at 12.5 gives 50, so a given 50 or 49.996 becomes a formula and a given
            // 60 stays a number. Two empty sides match as well: the formula then shows an empty
            // text until quantity and price are filled in.
            if (same) {
                product_formula[i][side] = true;
                // Takes the exact product in place of the rounded figure, so the sums above match
                // what the sheet gets when it recalculates.
                value = formula;
            }
        }
        totals[i][side] = value;
        state[i][side] = 2;
        return value;
    };

    std::vector<VersionSheetCell> out;
    for (std::size_t i = 0; i < n; ++i) {
        const int sheet_row = static_cast<int>(i) + 1;
        std::array<std::optional<double>, vc_count> value = rows[i].values;
        // The final totals replace the given ones before any cell is made, because the differences
        // further down are taken from this copy.
        value[vc_total_a] = total_value(i, 0);
        value[vc_total_b] = total_value(i, 1);
        auto emit_number = [&](int c, const std::optional<double>& v, const QString& format) {
            VersionSheetCell cell;
            cell.row = sheet_row;
            cell.col = sheet_col[static_cast<std::size_t>(c)];
            // An absent value still gets a cell, of the empty kind and without a number format, so
            // it does not turn into a 0.
            cell.kind = v ? VersionSheetCell::Kind::number : VersionSheetCell::Kind::empty;
            cell.number = v.value_or(0.0);
            cell.number_format = v ? format : QString();
            out.push_back(std::move(cell));
        };
        auto emit_formula = [&](int c, const QString& formula, const std::optional<double>& result,
                                const QString& format) {
            VersionSheetCell cell;
            cell.row = sheet_row;
            cell.col = sheet_col[static_cast<std::size_t>(c)];
            cell.kind = VersionSheetCell::Kind::formula;
            cell.formula = formula;
            // The result travels with the formula, so a value is known before the sheet has been
            // recalculated.
            cell.result = result;
            cell.number_format = format;
            out.push_back(std::move(cell));
        };
        for (int c : {vc_qty_a, vc_qty_b, vc_unit_a, vc_unit_b}) {
            if (written(c))
                emit_number(c, value[static_cast<std::size_t>(c)], kNumberFormat);
        }
        for (int side = 0; side < 2; ++side) {
            const int c = side == 0 ? vc_total_a : vc_total_b;
            if (!written(c))
                continue;
            if (sum_formula[i][side]) {
                QStringList runs;
                const auto& kids = children[i];
                // A spreadsheet SUM takes a limited number of arguments, 255 in Excel, so the
                // references go in groups of 200: 450 children give three SUMs of 200, 200 and 50,
                // joined by plus signs.
                for (std::size_t start = 0; start < kids.size(); start += 200) {
                    QStringList refs;
                    for (std::size_t k = start; k < std::min(kids.size(), start + 200); ++k)
                        refs.append(ref(c, kids[k]));
                    runs.append(QStringLiteral("SUM(") + refs.join(QLatin1Char(',')) + QLatin1Char(')'));
                }
                emit_formula(c, QStringLiteral("=") + runs.join(QLatin1Char('+')), value[static_cast<std::size_t>(c)],
                             kNumberFormat);
            } else if (product_formula[i][side]) {
                const QString q = ref(side == 0 ? vc_qty_a : vc_qty_b, i);
                const QString u = ref(side == 0 ? vc_unit_a : vc_unit_b, i);
                // The test for empty cells keeps the total blank until both factors are there, and
                // N turns a text into 0, which would otherwise make the product an error.
                emit_formula(c,
                             QStringLiteral("=IF(OR(%1=\"\",%2=\"\"),\"\",N(%1)*N(%2))").arg(q, u),
                             value[static_cast<std::size_t>(c)], kNumberFormat);
            } else {
                emit_number(c, value[static_cast<std::size_t>(c)], kNumberFormat);
            }
        }
        for (const auto [d, x, y] : {std::array<int, 3>{vc_qty_diff, vc_qty_a, vc_qty_b},
                                     std::array<int, 3>{vc_unit_diff, vc_unit_a, vc_unit_b},
                                     std::array<int, 3>{vc_total_diff, vc_total_a, vc_total_b}}) {
            if (!written(d))
                continue;
            const auto& vx = value[static_cast<std::size_t>(x)];
            const auto& vy = value[static_cast<std::size_t>(y)];
            // Follows the rule of diff_of: one missing side counts as 0, and two missing sides
            // leave the difference empty. The formula below says the same with AND where the
            // product uses OR.
            const std::optional<double> diff =
                !vx && !vy ? std::nullopt : std::optional<double>(vx.value_or(0.0) - vy.value_or(0.0));
            if (written(x) && written(y)) {
                emit_formula(d,
                             QStringLiteral("=IF(AND(%1=\"\",%2=\"\"),\"\",N(%1)-N(%2))").arg(ref(x, i), ref(y, i)),
                             diff, kDiffFormat);
            } else {
                // With one of the two source columns left out there is nothing to refer to, so the
                // difference that came with the row is written as a plain number.
                emit_number(d, value[static_cast<std::size_t>(d)], kDiffFormat);
            }
        }
    }
    return out;
}

} // namespace kelvoran
