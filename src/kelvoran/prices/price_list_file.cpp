/*
 * Turns a price file into material and labour price rules, and writes a price book back out as
 * JSON or a workbook. parse_price_file picks the reader by extension: a JSON book goes straight to
 * normalised lists, while CSV text and workbooks are first reduced to PriceListTable by
 * TableBuilder. FieldSlots then maps each table's headers to fields, and add_rules_of_table makes
 * up to two rules from a row. Calls share no state: each builds its result locally and returns it.
 * Failures in reading reach the caller as PriceListError, whereas a price that cannot be read only
 * raises a counter.
 */
#include "kelvoran/prices/price_list_file.h"

#include "kelvoran/base/text_format.h"
#include "kelvoran/base/workbook.h"
#include "kelvoran/codes/code_tree.h"
#include "kelvoran/codes/custom_standard_csv.h"
#include "kelvoran/prices/price_table.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>

namespace kelvoran {

namespace {

constexpr QChar kByteOrderMark(0xFEFF);

// Windows-1257 above 0x7F; U+FFFD where the code page leaves a byte unassigned.
constexpr std::array<char16_t, 128> kWindows1257 = {
    0x20AC, 0xFFFD, 0x201A, 0xFFFD, 0x201E, 0x2026, 0x2020, 0x2021, 0xFFFD, 0x2030, 0xFFFD, 0x2039, 0xFFFD,
    0x00A8, 0x02C7, 0x00B8, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0xFFFD, 0x2122,
    0xFFFD, 0x203A, 0xFFFD, 0x00AF, 0x02DB, 0xFFFD, 0x00A0, 0xFFFD, 0x00A2, 0x00A3, 0x00A4, 0xFFFD, 0x00A6,
    0x00A7, 0x00D8, 0x00A9, 0x0156, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00C6, 0x00B0, 0x00B1, 0x00B2, 0x00B3,
    0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00F8, 0x00B9, 0x0157, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00E6, 0x0104,
    0x012E, 0x0100, 0x0106, 0x00C4, 0x00C5, 0x0118, 0x0112, 0x010C, 0x00C9, 0x0179, 0x0116, 0x0122, 0x0136,
    0x012A, 0x013B, 0x0160, 0x0143, 0x0145, 0x00D3, 0x014C, 0x00D5, 0x00D6, 0x00D7, 0x0172, 0x0141, 0x015A,
    0x016A, 0x00DC, 0x017B, 0x017D, 0x00DF, 0x0105, 0x012F, 0x0101, 0x0107, 0x00E4, 0x00E5, 0x0119, 0x0113,
    0x010D, 0x00E9, 0x017A, 0x0117, 0x0123, 0x0137, 0x012B, 0x013C, 0x0161, 0x0144, 0x0146, 0x00F3, 0x014D,
    0x00F5, 0x00F6, 0x00F7, 0x0173, 0x0142, 0x015B, 0x016B, 0x00FC, 0x017C, 0x017E, 0x02D9,
};

// Cannot fail: each byte gives exactly one UTF-16 unit, which is why the byte count is enough to
// reserve.
QString decode_windows_1257(const QByteArray& bytes)
{
    QString text;
    text.reserve(bytes.size());
    for (const char byte : bytes) {
        // Where char is signed, a byte above 0x7F would be negative; the cast makes it 0x80 to
        // 0xFF, so the subtraction below gives an index from 0 to 127.
        const auto code = static_cast<unsigned char>(byte);
        text.append(code < 0x80 ? QChar(code) : QChar(kWindows1257[code - 0x80]));
    }
    return text;
}

// UTF-8 is tried first because it can be recognised as wrong: accented text in a single-byte code
// page rarely forms valid sequences. One error sends the whole input, from its first byte, through
// the code page, so a text is never decoded half one way and half the other.
QString decode_text(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return decode_windows_1257(bytes);
    // A mark left at the front would become part of the first header, and "code" would then match
    // no alias.
    while (text.startsWith(kByteOrderMark))
        text.remove(0, 1);
    return text;
}

// Takes the file in whole, or throws with the path and the system's reason.
QByteArray read_file_bytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw PriceListError(to_utf8(QStringLiteral("Cannot open %1: %2").arg(path, file.errorString())));
    QByteArray bytes = file.readAll();
    // readAll returns what it has even after a failure, so only the error state tells a short read
    // from a complete one.
    if (file.error() != QFileDevice::NoError)
        throw PriceListError(to_utf8(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString())));
    return bytes;
}

// ASCII only, so a letter such as "õ" neither forms a currency code nor counts as a letter next to
// one.
bool is_ascii_letter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// "EUR12", "12 usd": a three-letter code beside the digits.
QString without_currency_code(const QString& text)
{
    // True when three ASCII letters start at the index; a range that leaves the text is false, so
    // callers may pass any index.
    const auto code_at = [&text](qsizetype from) {
        if (from < 0 || from + 3 > text.size())
            return false;
        for (qsizetype i = from; i < from + 3; ++i) {
            if (!is_ascii_letter(text.at(i)))
                return false;
        }
        return true;
    };
    // The character before the code must not be a letter, or the end of a longer word would be
    // cut: "12usd" gives "12", but "12euros" stays whole and is left to fail as a number. The size
    // test keeps the index size - 4 in range.
    if (text.size() > 3 && code_at(text.size() - 3) && !is_ascii_letter(text.at(text.size() - 4)))
        return text.left(text.size() - 3);
    if (text.size() > 3 && code_at(0) && !is_ascii_letter(text.at(3)))
        return text.mid(3);
    // A code with no digits leaves nothing to read as a price.
    if (text.size() == 3 && code_at(0))
        return {};
    return text;
}


// Slots of distinct headers: a table's columns folded onto its headers, later columns of a repeated
// header over earlier ones, as a record's map of cells would hold them.
class TableBuilder
{
public:
    // Fixes the headers for good, since start_row sizes every row by them. The columns "code", "",
    // "price", "code" give the headers "code", "price" and the slots 0, -1, 1, 0; -1 marks a
    // column whose cells are dropped.
    TableBuilder(QString sheet_kind, const std::vector<QString>& column_headers)
    {
        table_.sheet_kind = std::move(sheet_kind);
        QHash<QString, int> slot_of;
        slots_.reserve(column_headers.size());
        for (const QString& header : column_headers) {
            if (header.isEmpty()) {
                slots_.push_back(-1);
                continue;
            }
            const auto found = slot_of.constFind(header);
            if (found != slot_of.constEnd()) {
                slots_.push_back(*found);
                continue;
            }
            const int slot = static_cast<int>(table_.headers.size());
            slot_of.insert(header, slot);
            table_.headers.push_back(header);
            slots_.push_back(slot);
        }
    }

    // Counts source columns, including those without a header or with a repeated one, so it can
    // exceed the number of headers.
    std::size_t columns() const { return slots_.size(); }
    void reserve(std::size_t rows) { table_.rows.reserve(rows); }
    // Must come before the first set of a row, because set writes to the last row. The new row has
    // one empty value per header, which is what cells missing from the source remain.
    void start_row() { table_.rows.emplace_back(table_.headers.size()); }
    // The cell of the current row under column `column`; nothing for a column without a header.
    void set(std::size_t column, PriceListValue value)
    {
        // Under a repeated header the later value replaces the earlier one even when it is empty.
        if (column < slots_.size() && slots_[column] >= 0)
            table_.rows.back()[static_cast<std::size_t>(slots_[column])] = std::move(value);
    }
    // Moves the table out, so it is the last call on a builder.
    PriceListTable take() { return std::move(table_); }

private:
    PriceListTable table_;
    std::vector<int> slots_;
};

// Where a table holds each field: for every field the slots of its aliases that the table has, in
// the order of preference; a row takes the first of them that is not empty.
struct FieldSlots
{
    std::vector<int> category, code, match, unit, material, labor, general, material_match, formula;

    explicit FieldSlots(const std::vector<QString>& headers)
    {
        // The result follows the order of the aliases, not of the columns, so the aliases listed
        // first win when a row fills several of them.
        const auto slots_of = [&headers](std::initializer_list<const char*> aliases) {
            std::vector<int> out;
            for (const char* alias : aliases) {
                const QString name = QString::fromUtf8(alias);
                const auto at = std::find(headers.begin(), headers.end(), name);
                if (at != headers.end())
                    out.push_back(static_cast<int>(at - headers.begin()));
            }
            return out;
        };
        category = slots_of({"category"});
        code = slots_of({"code"});
        match = slots_of({"match", "name"});
        unit = slots_of({"unit"});
        // "price" appears here and among the general headings. On a labour sheet the material
        // value is ignored, and the same column then serves as the labour price through the
        // general slots.
        material = slots_of({"material", "material_price", "mat_price", "price (€)", "price", "price €"});
        labor = slots_of({"labor", "labour", "labor_price", "lab_price", "töö", "töö_hind", "tööuh"});
        material_match = slots_of({"material_match", "material match", "mat_match"});
        formula = slots_of({"formula"});
        // The general price: "price (eur)", then any other "price (...)" heading in the order of the
        // headings (an export under another currency heads its column so), then the bare forms.
        general = slots_of({"price (eur)"});
        std::vector<int> named;
        for (std::size_t i = 0; i < headers.size(); ++i) {
            if (headers[i].startsWith(QLatin1String("price (")))
                named.push_back(static_cast<int>(i));
        }
        // Sorting by heading text makes the choice independent of column order, which matters for
        // tables built from a hash. With "price (usd)", "price (eur)", "price" in slots 0, 1, 2
        // the general list becomes 1, 1, 0, 2; the repeated slot is harmless, as it is merely
        // looked at twice.
        std::sort(named.begin(), named.end(),
                  [&headers](int a, int b) { return headers[std::size_t(a)] < headers[std::size_t(b)]; });
        general.insert(general.end(), named.begin(), named.end());
        const std::vector<int> bare = slots_of({"price", "price €"});
        general.insert(general.end(), bare.begin(), bare.end());
    }
};

// Needs a row as wide as the table's headers, since slots index it unchecked. The pointer refers
// into the row and lives no longer than it; null means that no alias has a filled cell.
const PriceListValue* first_present(const std::vector<PriceListValue>& row, const std::vector<int>& slots)
{
    for (const int slot : slots) {
        const PriceListValue& value = row[static_cast<std::size_t>(slot)];
        if (!value.is_empty())
            return &value;
    }
    return nullptr;
}

// Reads the text even when the cell is a number, so a numeric code works because the workbook
// reader stores both forms. No filled cell gives an empty string.
std::string text_field(const std::vector<PriceListValue>& row, const std::vector<int>& slots)
{
    const PriceListValue* value = first_present(row, slots);
    return value != nullptr ? to_utf8(value->text.trimmed()) : std::string();
}

// A rule's map built in one go, its keys in the order the book writes them.
PriceRule make_rule(std::string category, std::string code, std::string match, std::string unit, double price,
                    std::string formula, std::optional<std::string> material_match)
{
    PriceRule rule = Json::object();
    auto& fields = rule.get_ref<Json::object_t&>();
    // The count must match the keys appended below: six, or seven with material_match.
    // emplace_back appends without looking for an existing key, so each key may be added only
    // once.
    fields.reserve(material_match ? 7 : 6);
    fields.emplace_back("category", std::move(category));
    fields.emplace_back("code", std::move(code));
    fields.emplace_back("match", std::move(match));
    fields.emplace_back("unit", std::move(unit));
    fields.emplace_back("price", price);
    fields.emplace_back("custom_formula", std::move(formula));
    // The key is left out entirely for material rules; a labour rule carries it even when its text
    // is empty.
    if (material_match)
        fields.emplace_back("material_match", std::move(*material_match));
    return rule;
}

// Sheet kind decides which prices count. A labour sheet gives only labour rules, a material sheet
// only material rules, and a sheet of neither kind, like a CSV, can give both: a row with price 5
// and labor 3 yields a material rule at 5 and a labour rule at 3.
void add_rules_of_table(const PriceListTable& table, PriceListRules& out)
{
    const bool labor_sheet = is_labor_sheet(table.sheet_kind);
    const bool material_sheet = is_material_sheet(table.sheet_kind);
    const FieldSlots at(table.headers);
    for (const std::vector<PriceListValue>& row : table.rows) {
        const PriceListValue* material = first_present(row, at.material);
        const PriceListValue* labor = first_present(row, at.labor);
        const PriceListValue* general = first_present(row, at.general);
        // The general price stands in only where the specific cells are empty; a filled cell that
        // does not read as a number is not replaced by it.
        if (material == nullptr && general != nullptr && !labor_sheet)
            material = general;
        if (labor == nullptr && general != nullptr && labor_sheet)
            labor = general;

        // Shared by both prices so that a row counts once, even if both of its cells are
        // unreadable.
        bool unreadable = false;
        const auto price_of = [&unreadable](const PriceListValue* value) -> std::optional<double> {
            if (value == nullptr)
                return std::nullopt;
            const std::optional<double> price = read_price_list_number(*value);
            if (!price)
                unreadable = true;
            return price;
        };
        // The kind is tested before reading, so an unreadable cell in a column the sheet does not
        // use is not counted.
        const std::optional<double> material_price = labor_sheet ? std::nullopt : price_of(material);
        const std::optional<double> labor_price = material_sheet ? std::nullopt : price_of(labor);
        if (unreadable)
            ++out.unreadable_prices;
        // Zero and negative prices make no rule and are not counted as unreadable. An unreadable
        // material price does not hold back a good labour price in the same row.
        const bool material_rule = material_price && *material_price > 0.0;
        const bool labor_rule = labor_price && *labor_price > 0.0;
        if (!material_rule && !labor_rule)
            continue;

        std::string category = text_field(row, at.category);
        std::string code = text_field(row, at.code);
        std::string match = text_field(row, at.match);
        std::string unit = text_field(row, at.unit);
        std::string formula = text_field(row, at.formula);
        // With two rules the strings are copied here, because the labour rule below moves from
        // them; with a material rule alone they can be moved at once.
        if (material_rule && labor_rule) {
            out.materials.push_back(
                make_rule(category, code, match, unit, *material_price, formula, std::nullopt));
        } else if (material_rule) {
            out.materials.push_back(make_rule(std::move(category), std::move(code), std::move(match),
                                              std::move(unit), *material_price, std::move(formula),
                                              std::nullopt));
        }
        if (labor_rule) {
            out.labor.push_back(make_rule(std::move(category), std::move(code), std::move(match),
                                          std::move(unit), *labor_price, std::move(formula),
                                          text_field(row, at.material_match)));
        }
    }
}

// Returns the error for the caller to throw. The file is opened again only to look at its first
// four bytes; if that fails, the reader's own message is used.
PriceListError workbook_failure(const QString& path, const WorkbookError& failure)
{
    if (failure.kind() == WorkbookError::Kind::NotZip) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly) && file.read(4) == QByteArray("\xD0\xCF\x11\xE0", 4)) {
            return PriceListError(
                "The file is an Excel 97-2003 workbook (.xls) or an encrypted workbook, which cannot be "
                "read. Save it as an unprotected Excel workbook (.xlsx) and import that.");
        }
    }
    return PriceListError(to_utf8(failure.message()));
}

} // namespace

// Matching is case-sensitive, so the title must already be lower-cased, as the table readers do.
// An empty title is neither kind.
bool is_labor_sheet(const QString& sheet_kind)
{
    const bool labor = sheet_kind.contains(QLatin1String("labor")) ||
                       sheet_kind.contains(QLatin1String("labour")) ||
                       sheet_kind.contains(QLatin1String("work"));
    return labor && !sheet_kind.contains(QLatin1String("material"));
}

bool is_material_sheet(const QString& sheet_kind)
{
    const bool labor = sheet_kind.contains(QLatin1String("labor")) ||
                       sheet_kind.contains(QLatin1String("labour")) ||
                       sheet_kind.contains(QLatin1String("work"));
    return sheet_kind.contains(QLatin1String("material")) && !labor;
}

// Blanks go first, no-break spaces included, so that a currency code ends up directly beside the
// digits: "1 234,50 EUR" becomes "1234,50EUR", then "1234,50", and reads as 1234.5.
std::optional<double> read_price_list_number(const QString& raw)
{
    QString text;
    text.reserve(raw.size());
    for (const QChar c : raw) {
        if (c.isSpace() || c.category() == QChar::Symbol_Currency)
            continue;
        text.append(c);
    }
    return read_grouped_decimal_number(without_currency_code(text));
}

// A stored number wins over the text; when it is not finite the result is nothing, without falling
// back to the text.
std::optional<double> read_price_list_number(const PriceListValue& value)
{
    if (value.number)
        return std::isfinite(*value.number) ? value.number : std::nullopt;
    return read_price_list_number(value.text);
}

PriceListRules price_rules_from_tables(const std::vector<PriceListTable>& tables)
{
    PriceListRules out;
    std::size_t rows = 0;
    for (const PriceListTable& table : tables)
        rows += table.rows.size();
    // A row gives at most one material rule, so the row count is an upper bound and the list never
    // reallocates.
    out.materials.reserve(rows);
    for (const PriceListTable& table : tables)
        add_rules_of_table(table, out);
    return out;
}

// Each record becomes a table of one row, because records may differ in their headers. The hash
// has no fixed order, but header and value are appended together, so their positions agree.
PriceListRules price_rules_from_records(const std::vector<PriceListRecord>& records)
{
    std::vector<PriceListTable> tables;
    tables.reserve(records.size());
    for (const PriceListRecord& record : records) {
        PriceListTable table;
        table.sheet_kind = record.sheet_kind;
        std::vector<PriceListValue> row;
        for (auto it = record.cells.constBegin(); it != record.cells.constEnd(); ++it) {
            table.headers.push_back(it.key());
            row.push_back(it.value());
        }
        table.rows.push_back(std::move(row));
        tables.push_back(std::move(table));
    }
    return price_rules_from_tables(tables);
}

PriceListTable price_list_csv_table(const QByteArray& bytes)
{
    const QString text = decode_text(bytes);
    // The delimiter is detected on the decoded text, before any splitting.
    const std::vector<QStringList> rows = read_csv_records(text, detect_custom_standard_csv_delimiter(text));
    if (rows.empty())
        return {};
    std::vector<QString> headers;
    headers.reserve(static_cast<std::size_t>(rows.front().size()));
    for (const QString& header : rows.front())
        headers.push_back(header.trimmed().toLower());
    TableBuilder table(QString(), headers);
    table.reserve(rows.size() - 1);
    for (std::size_t r = 1; r < rows.size(); ++r) {
        table.start_row();
        const QStringList& row = rows[r];
        // Cells beyond the header row's width are ignored; a shorter row leaves its remaining
        // values empty.
        const std::size_t width = std::min(static_cast<std::size_t>(row.size()), table.columns());
        // Numbers stay text here and are interpreted later, so decimal commas and currency signs
        // are handled in one place.
        for (std::size_t c = 0; c < width; ++c)
            table.set(c, PriceListValue{std::nullopt, row.at(static_cast<qsizetype>(c))});
    }
    return table.take();
}

std::vector<PriceListTable> price_list_workbook_tables(const QString& path)
{
    Workbook workbook;
    try {
        workbook = read_workbook(path);
    } catch (const WorkbookError& failure) {
        throw workbook_failure(path, failure);
    }
    std::vector<PriceListTable> tables;
    for (const Sheet& sheet : workbook.sheets) {
        // Stored rows carry their own index, so the first one stored need not be the sheet's first
        // row. Without this test a data row could be taken for the headers.
        if (sheet.rows.empty() || sheet.rows.front().row != 0)
            continue;
        std::vector<QString> headers;
        for (const SheetCell& cell : sheet.rows.front().cells) {
            // Cells carry their column too: a gap in the header row is filled with empty headers,
            // which keeps header positions equal to sheet columns.
            if (cell.col >= static_cast<int>(headers.size()))
                headers.resize(static_cast<std::size_t>(cell.col) + 1);
            headers[static_cast<std::size_t>(cell.col)] = cell.value.to_text().trimmed().toLower();
        }
        TableBuilder table(sheet.name.trimmed().toLower(), headers);
        table.reserve(sheet.rows.size() - 1);
        for (std::size_t r = 1; r < sheet.rows.size(); ++r) {
            table.start_row();
            for (const SheetCell& cell : sheet.rows[r].cells) {
                // Stopping here rather than skipping relies on the cells being in ascending column
                // order.
                if (cell.col >= static_cast<int>(table.columns()))
                    break;
                PriceListValue value;
                if (cell.value.kind == CellValue::Kind::Number)
                    value.number = cell.value.number;
                // An error cell becomes an empty value, so it lets the next alias be tried and
                // does not count as an unreadable price.
                value.text = cell.value.kind == CellValue::Kind::Error ? QString() : cell.value.to_text();
                table.set(static_cast<std::size_t>(cell.col), std::move(value));
            }
        }
        tables.push_back(table.take());
    }
    return tables;
}

// Bypasses the tables and their header aliases, so unreadable_prices stays 0 for a JSON book.
PriceListRules price_list_from_json(const QByteArray& bytes)
{
    QByteArray body = bytes;
    if (body.startsWith("\xEF\xBB\xBF"))
        body.remove(0, 3);
    Json data;
    try {
        data = parse_json(std::string_view(body.constData(), static_cast<std::size_t>(body.size())));
    } catch (const std::exception& failure) {
        throw PriceListError(std::string("The file is not a JSON price book: ") + failure.what());
    }
    PriceListRules out;
    if (!data.is_object())
        return out;
    out.materials = normalize_price_rules(member(data, "materials"));
    out.labor = normalize_price_rules(member(data, "labor"));
    return out;
}

// Only the part after the last dot counts, in any case: "prices.2.XLSX" is a workbook, and a name
// without an extension is read as CSV.
PriceListRules parse_price_file(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("json"))
        return price_list_from_json(read_file_bytes(path));
    if (suffix == QLatin1String("xlsx") || suffix == QLatin1String("xls"))
        return price_rules_from_tables(price_list_workbook_tables(path));
    return price_rules_from_tables({price_list_csv_table(read_file_bytes(path))});
}

// "book" becomes "book.xlsx" and "book.xls" becomes "book.xls.xlsx", while "book.JSON" is kept as
// it is.
QString price_book_export_path(const QString& chosen)
{
    if (chosen.endsWith(QLatin1String(".json"), Qt::CaseInsensitive) ||
        chosen.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive))
        return chosen;
    return chosen + QStringLiteral(".xlsx");
}

// Both lists have the same type, so swapping them would compile without complaint; price_book_file
// takes the name last, unlike this function.
void write_price_book_json(const QString& path, const QString& name, const PriceRules& materials,
                           const PriceRules& labor)
{
    write_price_book(path, price_book_file(materials, labor, name));
}

void write_price_book_workbook(const QString& path, const PriceRules& materials, const PriceRules& labor,
                               const QString& currency)
{
    static constexpr std::array<double, 6> kWidths = {22, 18, 42, 12, 14, 38};
    WorkbookWriter writer(path);
    // One pass per sheet, with the rules held by pointer so that the lists are not copied.
    for (const auto& [sheet_name, key, rules] :
         {std::tuple<QString, const char*, const PriceRules*>{QStringLiteral("Materials"), kMaterialsTable,
                                                              &materials},
          std::tuple<QString, const char*, const PriceRules*>{QStringLiteral("Labor"), kLaborTable,
                                                              &labor}}) {
        const int sheet = writer.add_sheet(sheet_name);
        const QStringList columns = pricebook_columns(QString::fromLatin1(key), currency);
        for (qsizetype c = 0; c < columns.size(); ++c)
            writer.write_string(sheet, 0, static_cast<int>(c), columns.at(c));
        int row = 1;
        for (const PriceRule& rule : *rules) {
            for (qsizetype c = 0; c < columns.size(); ++c) {
                const QString text = rule_cell_text(rule, columns.at(c));
                // Empty texts are not written, so those cells are absent from the sheet. The row
                // still advances, which gives every rule a line of its own even if all its texts
                // are empty.
                if (!text.isEmpty())
                    writer.write_string(sheet, row, static_cast<int>(c), text);
            }
            ++row;
        }
        writer.freeze_panes(sheet, 1, 0);
        // Bounded by both counts: columns beyond the listed widths get no explicit width, and
        // spare widths are not used.
        for (qsizetype c = 0; c < columns.size() && c < static_cast<qsizetype>(kWidths.size()); ++c)
            writer.set_column_width(sheet, static_cast<int>(c), static_cast<int>(c),
                                    kWidths[static_cast<std::size_t>(c)]);
    }
    writer.close();
}

} // namespace kelvoran
