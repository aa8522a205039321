#pragma once
// One file packed alone into a ZIP archive, as mail attachments travel.

#include <QString>

#include <stdexcept>

namespace kelvoran {

class ZipWriteError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Writes zip_path holding source_path as its one entry entry_name, deflated at level 9. The archive
// is built beside its target and moved over it only when complete. Throws ZipWriteError on failure.
void write_single_file_zip(const QString& source_path, const QString& zip_path, const QString& entry_name);

} // namespace kelvoran
