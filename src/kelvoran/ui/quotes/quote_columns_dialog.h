#pragma once
// "Quote columns": which offer columns the printed and exported quote shows, their titles and widths.

namespace kelvoran::ui {

class KelvoranQt;

namespace quote_controller {

void choose_offer_columns(KelvoranQt& win);

} // namespace quote_controller

} // namespace kelvoran::ui
