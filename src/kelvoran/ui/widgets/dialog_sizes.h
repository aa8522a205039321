#pragma once

class QCoreApplication;
class QString;
class QWidget;

namespace kelvoran::ui {

// Every dialog of the application opens at least as large as its content asks and never larger
// than the free area of its screen, and a dialog the user resized opens again at that size, also
// after the program is started again (Documents/Morvalen/dialog_sizes.json). Installing twice
// watches once.
void install_dialog_sizes(QCoreApplication& application);

// What a dialog's kept size is filed under: its class and its object name, or its title when it
// has none.
QString dialog_size_key(const QWidget& dialog);

} // namespace kelvoran::ui
