#pragma once
// The price books and construction types in use.
// One section of the project state (project_state.h).

#include "kelvoran/base/json_io.h"

#include <QString>

namespace kelvoran {

// The price book and the template library, with the files they come from.
struct PriceSection
{
    QString price_config_dir;
    QString price_config_legacy_path;
    QString _active_pricebook_name = QStringLiteral("Default");
    QString price_config_path;
    QString construction_config_path;
    // The price rules as price_book.h reads them (PriceRules).
    JsonList material_price_rules;
    JsonList labor_price_rules;
    JsonList construction_types;
};

} // namespace kelvoran
