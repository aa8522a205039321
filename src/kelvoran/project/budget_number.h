#pragma once
// The one rule by which every budget reader turns a cell into a number: nothing, an empty text or
// a text that is no finite decimal number gives 0; a comma counts as the decimal point, so "12,5"
// is 12.5 while "1.234,50" (a thousands point and a decimal comma) gives 0. Numbers that are not
// finite give 0 too, so no NaN or infinity travels into a budget sum.

#include "kelvoran/base/json_io.h"

#include <QString>

namespace kelvoran {

double _num(const QString& text);
double _num(double value);
// Numbers as they are, texts by the rule above, anything else (null, lists, maps, flags) 0.
double _num(const Json& value);

// A number the user types into a budget cell, or an imported budget holds: blanks and no-break
// spaces dropped and, where a comma and a point both occur, the last one is the decimal mark, as
// price lists are read (1,234.50 and 1 234,50 are 1234.5); any other text by the rule above.
double _typed_budget_number(const QString& text);

} // namespace kelvoran
