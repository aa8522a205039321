#pragma once
// The take-off as two flat CSV files for outside data tools: one row per item with its quantity,
// price and geometry settings, one row per sub-component with its calculation settings and an
// estimated quantity. Quantities are the plain sums of the stored measurement values (the data
// tool reads geometry, not the budget's page multipliers).

#include "kelvoran/base/csv.h"
#include "kelvoran/base/json_io.h"
#include "kelvoran/codes/code_system.h"
#include "kelvoran/quantities/quantity_engine.h"
#include "kelvoran/quantities/wall_layers.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace kelvoran {

// A text field as a spreadsheet program must not read it as a formula: a leading = + - @, tab or
// carriage return gets an apostrophe in front. Numeric columns never go through this.
QString csv_text_field(const QString& text);
// A real as the shortest text that reads back the same, ".0" on whole values; empty when not finite.
QString csv_number(double value);

// "length", "area", "area (net)", "area (gross)", "volume", "count" or "value" by the item type.
QString _measurement_kind_for_item(const Item& item);

// A sub-component entry as one flat map: the engine's normalised form, overridden by every stored
// key, with the export's defaults for the fields it writes.
Json _comp_to_dict(const Json& entry);

// The estimated quantity of one sub-component over the item's measurements (no page multiplier); 0
// when it cannot be made or computed.
double _subcomponent_qty(const QuantityEngine& engine, const QuantityCalculator& calculator, const Item& item,
                         const Json& entry, const std::vector<const Measurement*>& measurements);

// One estimate on one measurement context: the area (net or gross as the sub-component says) less
// the footprints of its mode, scaled down to the sub-component's own height when that is lower
// than the item's, then computed once with the footprints already taken off.
double _subcomponent_qty_on_context(const QuantityCalculator& calculator, const SubComponent& sub,
                                   const MeasurementContext& context, double item_height);

struct ItemsCsvTexts
{
    QByteArray items;
    QByteArray sublayers;
};

// Both files' bytes: UTF-8 without a byte-order mark, lines ending in CR LF, header first.
ItemsCsvTexts build_items_csv(const QuantityEngine& engine, const CodeSystemState& codes,
                              const QString& unit_system);

struct ItemsCsvFiles
{
    QString items_file;
    QString sublayers_file;
};

// Writes the pair into the folder (created when missing) as "items_..." and "sublayers_..." with
// one time stamp. Each file goes through a temporary file renamed when complete, the items file
// first, so a failure never leaves a half file nor touches an earlier one. Throws
// std::runtime_error with a readable message.
ItemsCsvFiles write_items_csv_pair(const QString& folder, const QString& project_name, const QString& time_stamp,
                                   const ItemsCsvTexts& texts);

} // namespace kelvoran
