#pragma once
// A file the program cannot read is kept aside before anything writes over it, so that the user can
// still recover what it held: "{path}.unreadable.bak", or a numbered name beside it.

#include "kelvoran/base/json_io.h"

#include <QString>

#include <string_view>
#include <vector>

namespace kelvoran {

// The backup name of an unreadable library or layout file.
QString unreadable_backup_path(const QString& path);
// Keeps the bytes of path as its unreadable backup (under a numbered name when an older, different
// backup is already there). Throws when the copy cannot be made.
void keep_unreadable_file(const QString& path);

// The maps of a library file: the list under key of a JSON object, or a bare JSON list; entries
// that are no maps are dropped. A missing file, or one of no known shape, gives no entries; a file
// that is there but cannot be read or parsed (a folder in its place) is marked unreadable.
struct ListFile
{
    std::vector<Json> entries;
    bool unreadable = false;
};
ListFile read_list_file(const QString& path, std::string_view key);

} // namespace kelvoran
