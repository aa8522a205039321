#pragma once
// "Check Prices" in the File menu: the sub-components and budget rows without a material or a labour
// price in the active book, listed in the "Missing prices" dialog, and the spreadsheet templates
// that "Export missing prices" writes for the user to fill in and import.

#include "kelvoran/prices/price_check.h"

#include <QStringList>

#include <vector>

namespace kelvoran::ui {

class KelvoranQt;

namespace price_check_controller {

void action_check_prices(KelvoranQt& win);
// Writes the templates into the exports folder; the written paths, the materials file first.
// Throws on failure.
QStringList _export_missing_prices(KelvoranQt& win, const std::vector<MissingPriceRow>& entries_mat,
                                   const std::vector<MissingPriceRow>& entries_lab);

void connect_controls(KelvoranQt& win);

} // namespace price_check_controller

} // namespace kelvoran::ui
