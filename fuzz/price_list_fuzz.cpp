// Feeds arbitrary bytes to the price list reader as a file of one format, the way "Import price
// list" hands it a file the user picked: a JSON price book, an xlsx workbook or a CSV text. The
// reader must either refuse the file with a PriceListError that says why, or give rules whose prices
// are finite and above zero and whose texts are valid UTF-8; nothing else may escape it.
//
// The format is fixed per executable (PRICE_LIST_SUFFIX), so that each one spends its whole run on
// one reader.

#include "private_folder.h"

#include "kelvoran/base/json_io.h"
#include "kelvoran/prices/price_list_file.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#ifndef PRICE_LIST_SUFFIX
#error "PRICE_LIST_SUFFIX names the format: \".json\", \".xlsx\" or \".csv\""
#endif

namespace {

// The input goes to a file in a folder of this process's own, as the reader takes a path.
const QString& input_path()
{
    static const QString path = QString::fromLocal8Bit(morvalen_fuzz::private_folder().c_str()) +
                                QStringLiteral("/list") + QStringLiteral(PRICE_LIST_SUFFIX);
    return path;
}

void check_text(const kelvoran::Json& rule, const char* key)
{
    const kelvoran::Json* value = kelvoran::find_member(rule, key);
    if (value == nullptr || !value->is_string())
        return;
    // Dumping validates the UTF-8 of the string and throws on a broken one.
    (void)value->dump();
}

void check_rules(const kelvoran::PriceRules& rules)
{
    for (const kelvoran::Json& rule : rules) {
        if (!rule.is_object())
            std::abort();
        const kelvoran::Json* price = kelvoran::find_member(rule, "price");
        if (price != nullptr && price->is_number()) {
            const double value = price->get<double>();
            if (!std::isfinite(value))
                std::abort();
        }
        for (const char* key : {"match", "unit", "category", "code", "custom_formula", "material_match"})
            check_text(rule, key);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    {
        QFile file(input_path());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    try {
        const kelvoran::PriceListRules rules = kelvoran::parse_price_file(input_path());
        if (rules.unreadable_prices < 0)
            std::abort();
        check_rules(rules.materials);
        check_rules(rules.labor);
        // Rules read from a list (not a book) have their prices checked as they are made.
        if (std::string(PRICE_LIST_SUFFIX) != ".json") {
            for (const kelvoran::PriceRules* list : {&rules.materials, &rules.labor}) {
                for (const kelvoran::Json& rule : *list) {
                    const kelvoran::Json* price = kelvoran::find_member(rule, "price");
                    if (price == nullptr || !price->is_number() || !(price->get<double>() > 0.0))
                        std::abort();
                }
            }
        }
    } catch (const kelvoran::PriceListError& refused) {
        if (std::string(refused.what()).empty())
            std::abort();
    }
    return 0;
}
