/*
 * Reads a supplier's returned workbook into a map of offer lines and brings those lines into a
 * package. The reading looks for a header row near the top of the active sheet, settles once which
 * column holds what, and then turns each usable row below it into a line under its row key. That
 * key is what later decides whether a line belongs to an existing package row or becomes a
 * supplier-added one. A separate step wraps the lines as an offer with its id, supplier, file and
 * time. Problems with the workbook or its header reach the caller as OfferReadError.
 */
#include "kelvoran/procurement/offer_reading.h"

#include "kelvoran/base/text_format.h"
#include "kelvoran/procurement/bid_packages.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace kelvoran::procurement {

namespace {

constexpr int kHeaderSearchRows = 12;

std::string utf8(const QString& text)
{
    return text.toStdString();
}

// A value the supplier left out is stored as null, so it stays apart from a price or quantity of
// 0.
Json number_or_null(std::optional<double> value)
{
    return value ? Json(*value) : Json(nullptr);
}

// The header row's keys: the column of each (the rightmost of equal ones) in the order keys first
// appear, which is the order the substring searches go through.
class HeaderMap
{
public:
    // With "total" in columns 4 and 9 there is one entry, at the place of the first and with
    // column 9. That this is the rightmost depends on the cells being added from left to right.
    void add(const QString& key, int col)
    {
        const auto it = index_.constFind(key);
        if (it != index_.cend()) {
            headers_[*it].second = col;
            return;
        }
        // Inserted before the push, while the size is still the position the new entry will get.
        index_.insert(key, headers_.size());
        headers_.push_back({key, col});
    }
    bool has_exact(const QString& key) const { return index_.contains(key); }
    // Only for a key that has_exact confirms: an unknown key would look up position 0 and give the
    // first header's column.
    int column(const QString& key) const { return headers_[index_.value(key)].second; }
    const std::vector<std::pair<QString, int>>& headers() const { return headers_; }

private:
    std::vector<std::pair<QString, int>> headers_;
    // The position in headers_, not the column in the sheet.
    QHash<QString, std::size_t> index_;
};

bool contains_any(const QString& key, std::initializer_list<const char*> parts)
{
    for (const char* part : parts)
        if (key.contains(QLatin1String(part)))
            return true;
    return false;
}

bool is_any(const QString& key, std::initializer_list<const char*> words)
{
    for (const char* word : words)
        if (key == QLatin1String(word))
            return true;
    return false;
}

// The exact name first (in list order), else the first header that contains one of the names.
std::optional<int> find_column(const HeaderMap& headers, std::initializer_list<const char*> names)
{
    // The names go through the same _header_key as the sheet's headers, so both sides are compared
    // in one form.
    QStringList keys;
    for (const char* name : names)
        keys << _header_key(QString::fromUtf8(name));
    for (const QString& key : keys)
        if (!key.isEmpty() && headers.has_exact(key))
            return headers.column(key);
    // Here the order of the headers decides, not that of the names: the first header containing
    // any name wins. Empty keys are passed over because every header contains the empty text.
    for (const auto& [header, col] : headers.headers())
        for (const QString& key : keys)
            if (!key.isEmpty() && header.contains(key))
                return col;
    return std::nullopt;
}

std::optional<int> find_total_column(const HeaderMap& headers)
{
    for (const char* word : {"total", "summa", "kokku"})
        if (headers.has_exact(QLatin1String(word)))
            return headers.column(QLatin1String(word));
    // A header such as "total price" is accepted, while "material total" is not, as it covers a
    // part of the price only.
    for (const auto& [header, col] : headers.headers())
        if (contains_any(header, {"total", "summa", "kokku"}) &&
            !contains_any(header, {"material", "materjal", "labor", "labour", "too", "budget"}))
            return col;
    return std::nullopt;
}

// The offer columns of a returned comparison workbook, those named after the supplier first.
std::vector<int> offer_total_columns(const HeaderMap& headers, const QString& supplier)
{
    std::vector<std::pair<QString, int>> candidates;
    for (const auto& [header, col] : headers.headers()) {
        // Columns count from 0, so 0 to 3 are passed over and column 4 is the first that can hold
        // an offer, as in the comparison grid.
        if (col + 1 <= 4)
            continue;
        // These words must match the whole header, so a supplier whose name merely contains "unit"
        // stays a candidate. The words of the next test rule a header out wherever they stand in
        // it.
        if (is_any(header, {"qty", "code", "name", "unit", "budget", "lowest", "highest", "quantity", "difference",
                            "description", "budget offer", "budget percent"}))
            continue;
        if (contains_any(header, {"material", "materjal", "labor", "labour", "too", "unit price", "unit cost",
                                  "price unit", "uhikhind", "uhiku hind", "yhikhind", "total", "summa"}))
            continue;
        candidates.push_back({header, col});
    }
    // The headers come in order of first appearance, and a repeated one carries its last column,
    // so their columns need not ascend yet.
    std::sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    const QString wanted = _header_key(supplier);
    std::vector<int> named;
    std::vector<int> others;
    // Candidates in columns 4, 5 and 6 with the supplier's name in 6 give 6, 4, 5. Without a
    // supplier name they all go to the others, as the empty text would match each header.
    for (const auto& [header, col] : candidates)
        (!wanted.isEmpty() && header.contains(wanted) ? named : others).push_back(col);
    named.insert(named.end(), others.begin(), others.end());
    return named;
}

// Cell access within one row, its cells ascending by column.
const CellValue* cell_at(const SheetRow& row, std::optional<int> col)
{
    // A column that was not found in the header reads like an empty cell, so callers need no test
    // of their own.
    if (!col)
        return nullptr;
    const auto c = std::lower_bound(row.cells.begin(), row.cells.end(), *col,
                                    [](const SheetCell& a, int wanted) { return a.col < wanted; });
    return c != row.cells.end() && c->col == *col ? &c->value : nullptr;
}

// The cell's text with blanks collapsed; a number gives its text, an empty cell, FALSE and 0 none.
QString cell_text(const CellValue* cell)
{
    if (cell == nullptr)
        return {};
    switch (cell->kind) {
    case CellValue::Kind::Empty:
        return {};
    case CellValue::Kind::Number:
        // A code or description of 0 therefore counts as missing. Quantities and prices go through
        // cell_number instead, where 0 stays a number.
        return cell->number == 0.0 ? QString() : _clean_text(cell->to_text());
    case CellValue::Kind::Bool:
        return cell->boolean ? QStringLiteral("True") : QString();
    case CellValue::Kind::Text:
    case CellValue::Kind::Error:
        return _clean_text(cell->text);
    }
    return {};
}

std::optional<double> cell_number(const CellValue* cell)
{
    return cell ? offer_cell_number(*cell) : std::nullopt;
}

// Appends to an ordered JSON object without its search for an equal key: the caller knows the key
// is new, and the search would make reading n rows cost n² string comparisons.
void append_new_member(Json& object, const QString& key, Json value)
{
    // The ordered object is a vector of pairs underneath, and appending through that base skips
    // the search. Growing it can move the members, so references to earlier ones do not last.
    auto& members = static_cast<Json::object_t::Container&>(*object.get_ptr<Json::object_t*>());
    members.emplace_back(utf8(key), std::move(value));
}

// The test for the key is needed, since [] on a const object must not be used with a key it lacks.
QString row_field(const Json& row, const char* key)
{
    return row.is_object() && row.contains(key) ? _clean_text(row[key]) : QString();
}

} // namespace

OfferReadError::OfferReadError(const QString& message) : std::runtime_error(message.toStdString()) {}

// The constructor stores the text as UTF-8, so it has to be read back as UTF-8 for letters beyond
// ASCII to survive.
QString OfferReadError::message() const
{
    return QString::fromUtf8(what());
}

WorkbookReadLimits offer_workbook_limits()
{
    WorkbookReadLimits limits;
    // Comes to 67,108,864 bytes.
    limits.max_part_bytes = std::int64_t{64} * 1024 * 1024;
    limits.max_cells = 2'000'000;
    return limits;
}

// Numbers typed as text are read too. Empty, logical and error cells give nothing, and so does a
// number that is not finite, which keeps such values out of the lines.
std::optional<double> offer_cell_number(const CellValue& cell)
{
    switch (cell.kind) {
    case CellValue::Kind::Number:
        return std::isfinite(cell.number) ? std::optional<double>(cell.number) : std::nullopt;
    case CellValue::Kind::Text:
        return read_grouped_decimal_number(cell.text);
    default:
        return std::nullopt;
    }
}

Json read_offer_lines_from_sheet(const Sheet& sheet, const QString& supplier)
{
    // The header row: the first of the first rows with a cell "code" and a cell "description" or
    // "name".
    const SheetRow* header_row = nullptr;
    HeaderMap headers;
    for (const SheetRow& row : sheet.rows) {
        // Counts sheet rows by their index, not the rows present, and relies on them ascending. A
        // header at index 12 or lower down the sheet is not found.
        if (row.row >= kHeaderSearchRows)
            break;
        // A fresh map for each row, so a "code" in one row and a "name" in another cannot pass as
        // one header.
        HeaderMap candidate;
        for (const SheetCell& cell : row.cells) {
            const QString key = _header_key(cell.value.to_text());
            if (!key.isEmpty())
                candidate.add(key, cell.col);
        }
        // Only exact names make a header row; the looser search by parts of names starts once the
        // row is fixed.
        if (candidate.has_exact(QStringLiteral("code")) &&
            (candidate.has_exact(QStringLiteral("description")) || candidate.has_exact(QStringLiteral("name")))) {
            header_row = &row;
            headers = std::move(candidate);
            break;
        }
    }
    if (header_row == nullptr)
        throw OfferReadError(QStringLiteral("Could not find a header row with Code and Description columns."));

    const auto code_col = find_column(headers, {"code"});
    // If the sheet has both headers, "description" wins wherever it stands, because exact names
    // are tried in list order.
    const auto description_col = find_column(headers, {"description", "name"});
    const auto qty_col = find_column(headers, {"qty", "quantity"});
    const auto unit_col = find_column(headers, {"unit"});
    const auto material_col = find_column(
        headers, {"material unit", "material unit price", "materjal unit", "materjali uhikhind", "materjali yhikhind"});
    const auto labor_col = find_column(headers, {"labor unit", "labour unit", "labor unit price", "labour unit price",
                                                 "too uhikhind", "too yhikhind"});
    // May settle on a material or labor price column, as "material unit price" contains "unit
    // price". It is read only for rows that give neither of those prices.
    const auto unit_price_col =
        find_column(headers, {"unit price", "unit cost", "price unit", "uhikhind", "uhiku hind", "yhikhind",
                              "hind km ta", "hind km-ta", "hind km'ta", "hind ilma km", "hind"});
    const auto material_total_col = find_column(headers, {"material (", "material total"});
    const auto labor_total_col = find_column(headers, {"labor (", "labour (", "labor total", "labour total"});
    const auto total_col = find_total_column(headers);
    // Offer columns are a fallback for sheets without a total column, such as a returned
    // comparison where each offer has a column of its own.
    std::vector<int> offer_columns;
    if (!total_col)
        offer_columns = offer_total_columns(headers, supplier);

    Json lines = Json::object();
    // Maps a line's key to its position in lines. The two grow together, one entry for each
    // distinct key.
    QHash<QString, std::size_t> line_of;
    // The distance from the start of the vector gives the header's position: at position 2 the
    // reading starts at 3. The row's own index would not do, as the sheet may leave rows out.
    const auto first = sheet.rows.begin() + (header_row - sheet.rows.data()) + 1;
    for (auto it = first; it != sheet.rows.end(); ++it) {
        const SheetRow& row = *it;
        const QString code = cell_text(cell_at(row, code_col));
        const QString description = cell_text(cell_at(row, description_col));
        if (code.isEmpty() || description.isEmpty())
            continue;
        const std::optional<double> qty = cell_number(cell_at(row, qty_col));
        const QString unit = cell_text(cell_at(row, unit_col));
        // A row with code and description but neither quantity nor unit, such as a heading, is no
        // priced line.
        if (!qty && unit.isEmpty())
            continue;
        std::optional<double> material = cell_number(cell_at(row, material_col));
        std::optional<double> labor = cell_number(cell_at(row, labor_col));
        const std::optional<double> unit_price = cell_number(cell_at(row, unit_price_col));
        // A single price of 12 becomes material 12 and labor 0, so their sum is still the
        // supplier's price. If either price is given, the single one is ignored.
        if (!material && !labor && unit_price) {
            material = unit_price;
            labor = 0.0;
        }
        std::optional<double> total = cell_number(cell_at(row, total_col));
        // The choice is made row by row: the first offer column with a number wins, so a row left
        // blank under the supplier's own column takes its total from the next one.
        for (std::size_t i = 0; !total && i < offer_columns.size(); ++i)
            total = cell_number(cell_at(row, offer_columns[i]));
        if (!total) {
            const auto material_total = cell_number(cell_at(row, material_total_col));
            const auto labor_total = cell_number(cell_at(row, labor_total_col));
            // Both parts are required, since one alone would pass for the whole price. Otherwise
            // the total stays null.
            if (material_total && labor_total && std::isfinite(*material_total + *labor_total))
                total = *material_total + *labor_total;
        }
        Json line = Json::object();
        line["code"] = utf8(code);
        line["description"] = utf8(description);
        line["qty"] = number_or_null(qty);
        line["unit"] = utf8(unit);
        line["material_unit"] = number_or_null(material);
        line["labor_unit"] = number_or_null(labor);
        line["total"] = number_or_null(total);
        // Made as _line_key_for_row makes it for a row without a stored key, which is how the line
        // later finds its package row.
        const QString key = _row_key(code, description, unit);
        const auto found = line_of.constFind(key);
        if (found != line_of.cend()) {
            // The lower row wins and keeps the place of the first.
            lines.get_ptr<Json::object_t*>()->begin()[static_cast<std::ptrdiff_t>(*found)].second = std::move(line);
            continue;
        }
        // The size is read before the insertion, so the third distinct key gets position 2, where
        // the next call appends its line.
        line_of.insert(key, line_of.size());
        append_new_member(lines, key, std::move(line));
    }
    return lines;
}

// A failed reading is passed on as OfferReadError, so callers handle one type of error. A workbook
// without an active sheet gives the same message as a sheet without a header row.
Json _read_offer_lines(const QString& path, const QString& supplier)
{
    Workbook workbook;
    try {
        workbook = read_workbook(path, offer_workbook_limits(), WorkbookSheets::ActiveOnly);
    } catch (const WorkbookError& error) {
        throw OfferReadError(error.message());
    }
    const Sheet* sheet = workbook.active();
    if (sheet == nullptr)
        throw OfferReadError(QStringLiteral("Could not find a header row with Code and Description columns."));
    return read_offer_lines_from_sheet(*sheet, supplier);
}

// Returns how many rows were added. Lines whose key the package already has are left alone; their
// prices stay in the offer and no row changes.
int _add_unmatched_offer_rows_to_package(Json& package, const Json& lines, const QString& supplier,
                                         const CodeSystemState* codes)
{
    if (!package.is_object() || !lines.is_object())
        return 0;
    JsonRows rows;
    QSet<QString> keys;
    // Group and total rows are left out of the copy, as the group rows are made afresh from the
    // leaves at the end.
    for (const Json& row : member(package, "rows")) {
        if (!row.is_object() || _is_group_row(row) || _is_total_row(row))
            continue;
        QString key = row_field(row, "key");
        if (key.isEmpty())
            key = _row_key(row_field(row, "code"), row_field(row, "description"), row_field(row, "unit"));
        keys.insert(key);
        rows.push_back(row);
    }
    int added = 0;
    for (const auto& [key_text, line] : lines.items()) {
        const QString key = QString::fromStdString(key_text);
        if (keys.contains(key))
            continue;
        const QString code = row_field(line, "code");
        const QString description = row_field(line, "description");
        // A line that is no object ends here as well, because row_field gives it no code; value()
        // below would throw on it.
        if (code.isEmpty() || description.isEmpty())
            continue;
        Json row = Json::object();
        // The line's own key is stored with the row, so later lookups lead back to this line.
        row["key"] = key_text;
        row["code"] = utf8(code);
        row["description"] = utf8(description);
        // A quantity the supplier left out is null in the line and becomes 0 in the row.
        row["qty"] = _num(line.value("qty", Json(nullptr))).value_or(0.0);
        row["unit"] = utf8(row_field(line, "unit"));
        row["row_type"] = "leaf";
        // sync_package_offer_to_budget looks for this mark when it decides whether a row may get a
        // manual budget row.
        row["source"] = "supplier_added";
        row["source_supplier"] = utf8(_clean_text(supplier));
        rows.push_back(std::move(row));
        keys.insert(key);
        ++added;
    }
    // Leaves the package as it was, with its present group and total rows, when there is nothing
    // to add.
    if (added == 0)
        return 0;
    // Taken after the new rows are in, so groups that exist only through them are covered.
    const GroupNames names = group_names_for_rows(codes, rows);
    package["rows"] = Json(_with_group_rows(rows, names));
    return added;
}

// Builds the offer and nothing more; putting it into the package's offers is left to the caller.
// The time is passed in and written as it stands, without a zone.
Json make_imported_offer(const QString& supplier, const QString& path, const Json& lines, const QDateTime& now)
{
    Json offer = Json::object();
    offer["id"] = utf8(new_package_id());
    offer["supplier"] = utf8(supplier);
    offer["file"] = utf8(path);
    offer["imported_at"] = utf8(now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    offer["lines"] = lines;
    return offer;
}

} // namespace kelvoran::procurement
