#pragma once
// "Add from pricebook" of the active item's sub-component table: a material rule of the active
// book appended to the item as a sub-component, read as the construction tab reads it.

namespace kelvoran::ui {

class KelvoranQt;

namespace sublayer_from_pricebook {

void action_add_sublayer_from_pricebook(KelvoranQt& win);

} // namespace sublayer_from_pricebook

} // namespace kelvoran::ui
