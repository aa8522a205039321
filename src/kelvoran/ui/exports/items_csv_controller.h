#pragma once
// File > "Export Items (CSV)": the take-off's items and their sub-components as two CSV files in
// the exports folder, the items file opened afterwards.

namespace kelvoran::ui {

class KelvoranQt;

namespace items_csv_controller {

void action_export_items_csv(KelvoranQt& win);

void connect_controls(KelvoranQt& win);

} // namespace items_csv_controller

} // namespace kelvoran::ui
