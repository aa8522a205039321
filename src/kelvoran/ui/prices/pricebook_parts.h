#pragma once
// What the Unit Prices tab's files share of the controller's own helpers: the tab's state and
// tables, the project's rules, and the steps every change of a book ends with. Only the files of
// the Unit Prices tab include this.

#include "kelvoran/prices/price_book.h"
#include "kelvoran/ui/prices/pricebook_controller.h"
#include "kelvoran/ui/prices/pricebook_state.h"

#include <QString>

#include <exception>

class QTableWidget;

namespace kelvoran::ui {

class KelvoranQt;

namespace pricebook_controller::parts {

extern const QString kMaterials;
extern const QString kLabor;
extern const QString kDefault;

PriceBookWindowState& state(KelvoranQt& win);
QTableWidget* table_of(KelvoranQt& win, const QString& key);
PriceRules& rules_of(KelvoranQt& win, const QString& key);
void request_autosave(KelvoranQt& win);
// The rule lists changed: the price lookup is built again at its next use, and a worker's copy of
// the lists is taken again.
void drop_lookup(KelvoranQt& win);
void report_bad_prices(KelvoranQt& win, const QString& key, int bad);
QString trimmed_or_default(const QString& name);
PriceBook current_book(const KelvoranQt& win);
void refresh_selector_and_tab(KelvoranQt& win);
// A Yes/No question whose default is No: true for Yes.
bool asks_yes(KelvoranQt& win, const QString& title, const QString& text);
void show_failure(KelvoranQt& win, const char* what, const std::exception& failure);

} // namespace pricebook_controller::parts

} // namespace kelvoran::ui
