// A supplier's returned workbook as "Import returned Excel" reads it. The first byte picks the way
// in: an even one hands the rest to the workbook reader as an .xlsx file the user picked; an odd one
// builds a sheet of any shape from the bytes (every cell kind, the header on any row, columns up to
// Excel's last) and hands it straight to the line reader. Either the reader refuses with an
// OfferReadError that says why, or every line has valid texts and finite numbers or none; the lines
// then go into a package as supplier rows, whose quantities must be finite too.

#include "private_folder.h"

#include "kelvoran/base/json_io.h"
#include "kelvoran/base/workbook.h"
#include "kelvoran/procurement/offer_reading.h"

#include <QFile>
#include <QString>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

const QString& input_path()
{
    static const QString path =
        QString::fromLocal8Bit(morvalen_fuzz::private_folder().c_str()) + QStringLiteral("/offer.xlsx");
    return path;
}

class Bytes
{
public:
    Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool empty() const { return pos_ >= size_; }
    std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    std::uint16_t word() { return static_cast<std::uint16_t>(byte() | (byte() << 8)); }
    double number()
    {
        std::uint64_t bits = 0;
        for (int i = 0; i < 8; ++i)
            bits |= std::uint64_t{byte()} << (8 * i);
        double value = 0.0;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    QString text()
    {
        static const char* const words[] = {"Code", "Description", "Name", "Qty", "Quantity", "Unit", "Material unit",
                                            "Labor unit", "Unit price", "Hind km-ta", "Material (EUR)", "Labour (EUR)",
                                            "Total (EUR)", "Kokku", "Summa", "Budget", "Lowest", "Acme", "12,5",
                                            "2 500", "1,234.50", "nan", "inf", "1e999", "m²", "Töö ühikhind"};
        const std::uint8_t pick = byte();
        if (pick < std::size(words) * 8)
            return QString::fromUtf8(words[pick % std::size(words)]);
        const std::size_t length = byte() % 24;
        QByteArray raw;
        for (std::size_t i = 0; i < length && !empty(); ++i)
            raw.append(static_cast<char>(byte()));
        return QString::fromUtf8(raw);
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

kelvoran::Sheet sheet_from(Bytes& in)
{
    kelvoran::Sheet sheet;
    int row = in.byte() % 16; // the first row used, so the header may sit on any row
    while (!in.empty() && sheet.rows.size() < 400) {
        kelvoran::SheetRow sheet_row;
        sheet_row.row = row;
        int col = in.byte() % 8;
        const int cells = in.byte() % 24;
        for (int i = 0; i < cells && !in.empty() && col < kelvoran::kMaxWorkbookColumns; ++i) {
            kelvoran::SheetCell cell;
            cell.col = col;
            const std::uint8_t kind = in.byte();
            switch (kind % 6) {
            case 0:
                cell.value.kind = kelvoran::CellValue::Kind::Number;
                cell.value.number = (kind & 0x80) ? in.number() : static_cast<double>(in.word()) / 4.0;
                break;
            case 1:
            case 2:
                cell.value.kind = kelvoran::CellValue::Kind::Text;
                cell.value.text = in.text();
                break;
            case 3:
                cell.value.kind = kelvoran::CellValue::Kind::Bool;
                cell.value.boolean = (kind & 0x80) != 0;
                break;
            case 4:
                cell.value.kind = kelvoran::CellValue::Kind::Error;
                cell.value.text = QStringLiteral("#N/A");
                break;
            default:
                // A formula whose result the file does not hold.
                cell.value.formula = QStringLiteral("A1*2");
                break;
            }
            sheet_row.cells.push_back(std::move(cell));
            // Now and then a jump towards Excel's last column.
            const std::uint8_t step = in.byte();
            col += step == 0xff ? static_cast<int>(in.word()) % kelvoran::kMaxWorkbookColumns : 1 + step % 3;
        }
        if (!sheet_row.cells.empty())
            sheet.rows.push_back(std::move(sheet_row));
        row += 1 + in.byte() % 3;
    }
    return sheet;
}

void check_number(const kelvoran::Json& value)
{
    if (value.is_null())
        return;
    if (!value.is_number() || !std::isfinite(value.get<double>()))
        std::abort();
}

void check_lines(const kelvoran::Json& lines)
{
    if (!lines.is_object())
        std::abort();
    for (const auto& [key, line] : lines.items()) {
        (void)kelvoran::Json(key).dump(); // throws on broken UTF-8
        for (const char* text : {"code", "description", "unit"})
            if (!line.contains(text) || !line[text].is_string() || line[text].dump().empty())
                std::abort();
        if (line["code"].get<std::string>().empty() || line["description"].get<std::string>().empty())
            std::abort();
        for (const char* number : {"qty", "material_unit", "labor_unit", "total"})
            check_number(line.value(number, kelvoran::Json()));
    }
    kelvoran::Json package = kelvoran::Json::parse(R"({"rows": [{"code": "1170000001", "description": "Walls",
        "qty": 10, "unit": "m2"}]})");
    kelvoran::procurement::_add_unmatched_offer_rows_to_package(package, lines, QStringLiteral("Acme"), nullptr);
    for (const kelvoran::Json& row : package["rows"])
        check_number(row.value("qty", kelvoran::Json()));
    (void)package.dump();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const bool as_sheet = (data[0] & 1) != 0;
    const QString supplier = (data[0] & 2) ? QStringLiteral("Acme") : QString();
    kelvoran::Json lines;
    try {
        if (as_sheet) {
            Bytes in(data + 1, size - 1);
            lines = kelvoran::procurement::read_offer_lines_from_sheet(sheet_from(in), supplier);
        } else {
            {
                QFile file(input_path());
                if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                    std::abort();
                file.write(reinterpret_cast<const char*>(data + 1), static_cast<qint64>(size - 1));
            }
            lines = kelvoran::procurement::_read_offer_lines(input_path(), supplier);
        }
    } catch (const kelvoran::procurement::OfferReadError& error) {
        if (error.message().isEmpty())
            std::abort();
        return 0;
    }
    check_lines(lines);
    return 0;
}
