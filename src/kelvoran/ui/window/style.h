#pragma once
// The application style sheet: a dark interface with light tabs. The window applies it to itself,
// so it covers the window and every dialog that has the window as parent.

#include <QString>

namespace kelvoran::ui {

QString app_stylesheet();

} // namespace kelvoran::ui
