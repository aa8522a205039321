#pragma once
// The active standard in the window: its code system, the code picker over it, the standard
// button, the custom standards file, the remembered last standard and the price book of the
// current standard key. The rules are the core's (code_system.h, custom_standard.h, price_book.h);
// this module applies them to the window and shows the outcome.

#include "kelvoran/codes/custom_standard.h"

#include "kelvoran/ui/window/change_notices.h"

#include <QString>

#include <optional>

namespace kelvoran::ui {

class KelvoranQt;

namespace standard_controller {

// Connects and enables the standard button ("Choose standard").
void connect_controls(KelvoranQt& win);

// Change notices: a replaced project activates its code system; the standard button shows the
// standard, unit system and currency after that and after a unit switch.
void on_change(KelvoranQt& win, Change changes);

// Switches the active code system to a classification key and re-reads the opening code map of the
// new standard. A custom standard activated before its file was read reads it first. When the
// standard's code list file gave no codes, says so on the status line and, once for each such line,
// in the log.
void set_active_code_system(KelvoranQt& win, const QString& classification);
// The code picker over the active standard; a chosen code counts as used.
std::optional<QString> pick_evs_class(KelvoranQt& win, const QString& current = {},
                                      bool allow_freeform = false);
// Shows the active standard, unit system and currency on the standard button (nothing before the
// button exists).
void update_standard_button(KelvoranQt& win);

// The custom standards file (custom_standard.h); a failure to write is ignored.
void save_custom_standard_file(KelvoranQt& win, const QString& name, const JsonList& rows,
                               const std::optional<QString>& unit_system = std::nullopt,
                               const std::optional<QString>& currency = std::nullopt,
                               std::optional<bool> use_codes = std::nullopt);
void load_custom_standard_from_file(KelvoranQt& win);
// last_standard.json in the application folder. Loading applies it with its code system, unit
// system and button; a last standard that cannot be applied leaves the settings as they were.
void remember_last_standard(KelvoranQt& win);
void load_last_standard(KelvoranQt& win);

} // namespace standard_controller

} // namespace kelvoran::ui
