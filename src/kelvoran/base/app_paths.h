#pragma once
// Where the program's files are. Everything is computed when asked, from two folders:
//  - the home folder, read from HOME (so tests can point it at a temporary folder);
//  - the application folder (standards/, icons/, samples/ and three small settings files), which is
//    the program's own folder unless MORVALEN_APP_DIR or set_app_dir() says otherwise.
// An installed program's folder is often read-only, yet the user's last standard and the opening code
// maps are kept there. When it is not writable, those files are written to, and read first from,
// Documents/Morvalen/application under home, so that nothing the user chooses is lost.

#include <QString>

namespace kelvoran {

QString home_dir();
QString home_path(const QString& file_name);
// Documents/Morvalen under home.
QString documents_dir();
QString documents_path(const QString& file_name);

QString app_dir();
// Overrides the application folder for this process (empty text restores the default rule).
void set_app_dir(const QString& dir);
bool app_dir_writable();
// The per-user stand-in for an application folder that cannot be written.
QString app_fallback_dir();

QString app_data_read_path(const QString& file_name);
QString app_data_write_path(const QString& file_name);

} // namespace kelvoran
