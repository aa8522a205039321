// Feeds arbitrary bytes to the template import, as a file picked in "Import templates" arrives:
// the nesting check, the JSON parser and the template normaliser must give templates or refuse the
// file with a reason, never crash. What is read is exported and read again, and must come back the
// same: an exported file is always one the import takes.

#include "kelvoran/templates/template_exchange.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    std::vector<kelvoran::Json> types;
    try {
        types = kelvoran::read_template_exchange(bytes);
    } catch (const kelvoran::TemplateExchangeError& refused) {
        if (refused.what()[0] == '\0')
            std::abort();
        return 0;
    }
    for (const kelvoran::Json& row : types) {
        if (!row.is_object() || !row.contains("name") || !row.contains("subcomponents"))
            std::abort();
    }
    const std::vector<kelvoran::Json> again =
        kelvoran::read_template_exchange(kelvoran::template_exchange_bytes(types));
    // Compared as text: a NaN read back is no equal of itself.
    if (kelvoran::dump_json(kelvoran::json_array_of(again), -1) !=
        kelvoran::dump_json(kelvoran::json_array_of(types), -1))
        std::abort();
    return 0;
}
