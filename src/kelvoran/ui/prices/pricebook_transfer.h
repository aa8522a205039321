#pragma once
// The Unit Prices tab's "Import" and "Export": a price list (JSON book, xlsx workbook or CSV file)
// becomes the active book's rules; the active book goes out as a workbook or a JSON book.

namespace kelvoran::ui {

class KelvoranQt;

namespace pricebook_controller {

void pricebook_import(KelvoranQt& win);
void pricebook_export(KelvoranQt& win);

} // namespace pricebook_controller

} // namespace kelvoran::ui
