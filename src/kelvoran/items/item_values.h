#pragma once
#include "kelvoran/project/item_record.h"
// Item numbers as a project file may hold them: a file written by hand, by another program or
// damaged can give a size, a colour or a quantity that is not finite, below zero or out of range.
// Such a value counts as unset: the field's default, or 0 where 0 means "none", so that no label,
// form or quantity shows "nan" or "inf", and a width that is not a number makes no opening item.

namespace kelvoran {

// Puts every such value of the item back to its unset value; sound values stay as they are.
void sanitize_item_values(Item& item);

} // namespace kelvoran
