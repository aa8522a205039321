#pragma once
// "Check Prices" in the File menu: the sub-components and budget rows without a material or a labour
// price in the active book, listed in the "Missing prices" dialog, and the spreadsheet templates
// that "Export missing prices" writes for the user to fill in and import.

#include "kelvoran/prices/price_check.h"

#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace kelvoran::ui {

class KelvoranQt;

namespace price_check_controller {

// The check runs on a worker behind a window-modal progress box with Cancel; the entry is disabled
// meanwhile and a second start is refused.
void action_check_prices(KelvoranQt& win);
// The check alone, as action_check_prices runs it: the missing rows, each name once; none when it
// was cancelled, refused because one runs already, or its project was replaced meanwhile.
std::optional<MissingPrices> run_price_check(KelvoranQt& win);
// Writes the templates into the exports folder; the written paths, the materials file first.
// Throws on failure.
QStringList _export_missing_prices(KelvoranQt& win, const std::vector<MissingPriceRow>& entries_mat,
                                   const std::vector<MissingPriceRow>& entries_lab);

void connect_controls(KelvoranQt& win);

// Milliseconds before the progress box shows; tests may shorten it.
inline int progress_delay_ms = 300;
// Called on the worker before it checks (a test holds the worker there).
inline std::function<void()> worker_hook;

} // namespace price_check_controller

} // namespace kelvoran::ui
