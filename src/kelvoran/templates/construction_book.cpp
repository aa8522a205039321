#include "kelvoran/templates/construction_book.h"

namespace kelvoran {

QString clean_layer_name(const Json& name)
{
    return json_to_qstring(name).trimmed();
}

} // namespace kelvoran
