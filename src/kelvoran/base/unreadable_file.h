#pragma once
// A file the program cannot read is kept aside before anything writes over it, so that the user can
// still recover what it held: "{path}.unreadable.bak", or a numbered name beside it.

#include <QString>

namespace kelvoran {

// The backup name of an unreadable library or layout file.
QString unreadable_backup_path(const QString& path);
// Keeps the bytes of path as its unreadable backup (under a numbered name when an older, different
// backup is already there). Throws when the copy cannot be made.
void keep_unreadable_file(const QString& path);

} // namespace kelvoran
