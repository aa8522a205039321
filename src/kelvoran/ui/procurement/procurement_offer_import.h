#pragma once
// "Import returned Excel": a supplier's returned workbook read into a new offer of the selected
// bid package, the supplier named through a prompt, the rows the supplier added taken into the
// package. A workbook that cannot be read leaves the package as it was.

namespace kelvoran::ui {

class KelvoranQt;
class ProcurementTab;

namespace procurement_controller {

void import_offer_for_selected_package(KelvoranQt& win);
// Connects the toolbar button; called once when the tab is built.
void setup_procurement_offer_import(KelvoranQt& win, ProcurementTab& tab);

} // namespace procurement_controller
} // namespace kelvoran::ui
