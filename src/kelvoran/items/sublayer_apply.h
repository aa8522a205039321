#pragma once
// The record side of giving an item sub-components read from a drawing, pasted text or a template:
// main-item rows resolved against the item, the review table's cells read back into rows, and the
// texts the apply step and the comparison show.

#include "kelvoran/base/json_io.h"
#include "kelvoran/project/item_record.h"
#include "kelvoran/quantities/sub_component.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace kelvoran {

// A row that stands for the item's own quantity: named "Main item" or "Parent item" (blanks and
// case aside), with such a role, or with "main_item" as its parameters' source.
bool is_main_item_row(const Json& row);

// Every row copied (an entry that is not a map becomes an empty one), main-item rows made into the
// item's own quantity row.
std::vector<Json> resolve_main_item_sublayers(const Item& item, const std::vector<Json>& rows);

// Rows of the quantity engine's form as stored records; records copied; anything else dropped.
std::vector<Json> sublayer_records(const std::vector<SubComponent>& rows);

// The review table's cells of one row.
struct ReviewCells
{
    QString name;
    QString evs_class;
    QString unit;
    QString method;
    QString thickness_mm;
};

// What the review shows for a row: the thickness (the row's, else its parameters') in millimetres
// with one decimal, empty when absent, zero or no number.
ReviewCells review_cells(const Json& row);
// The row with the cells typed into it: an empty unit or method keeps the old one ("m2", "area"
// without one); a thickness cell that is no finite number of 0 or more keeps the old thickness.
Json apply_review_cells(const Json& row, const ReviewCells& cells);

// An opening's regenerated rows merged with the user's edits of its old ones: each generated row
// takes the first unmatched old row of its role, else of its name and method, as a copy sized to
// the new opening; old rows left unmatched follow in their order (the opening's own ones resized).
std::vector<Json> merge_opening_sublayer_updates(const std::vector<Json>& existing,
                                                 const std::vector<Json>& generated, const QString& kind,
                                                 double width, double height);

// "Stored N layer(s) for NAME." with up to 8 row lines.
QString stored_layers_message(const QString& target_name, const std::vector<Json>& rows);

// The preview of the reader's attempts for the "nothing recognised" boxes: the first three joined by
// "---" lines, cut to 800 characters.
QString attempts_preview(const QStringList& attempts);

} // namespace kelvoran
