/*
 * Opens a zip archive read-only, copies one named entry into memory and closes the archive again;
 * a file that cannot be opened gives an empty result.
 */
#include "core/workbook_parts.h"

#include <QFile>

#include <zip.h>

namespace kelvoran::testing {

QByteArray zip_part(const QString& file, const char* name)
{
    int code = 0;
    zip_t* archive = zip_open(QFile::encodeName(file).constData(), ZIP_RDONLY, &code);
    if (!archive)
        return {};
    QByteArray bytes;
    zip_stat_t stat;
    if (zip_stat(archive, name, 0, &stat) == 0) {
        bytes.resize(static_cast<qsizetype>(stat.size));
        zip_file_t* part = zip_fopen(archive, name, 0);
        if (part) {
            zip_fread(part, bytes.data(), stat.size);
            zip_fclose(part);
        }
    }
    // Discard closes the archive without writing anything back.
    zip_discard(archive);
    return bytes;
}

} // namespace kelvoran::testing
