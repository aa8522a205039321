/*
 * Packs one file into a new deflate-compressed zip archive through libzip. The archive is built
 * under the target name plus ".part" and gets the target name only after libzip has closed it
 * without error. Failures are thrown as ZipWriteError; once the archive is open, they also remove
 * the temporary file.
 */
#include "kelvoran/base/zip_file.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <zip.h>

namespace kelvoran {

namespace {

QString archive_error(zip_t* archive)
{
    return QString::fromUtf8(zip_strerror(archive));
}

} // namespace

void write_single_file_zip(const QString& source_path, const QString& zip_path, const QString& entry_name)
{
    if (!QFileInfo(source_path).isFile())
        throw ZipWriteError("the file to pack does not exist: " + source_path.toStdString());
    const QString temp_path = zip_path + QStringLiteral(".part");
    QFile::remove(temp_path);
    int error = 0;
    const QByteArray temp_name = QFile::encodeName(temp_path);
    zip_t* archive = zip_open(temp_name.constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr) {
        zip_error_t details;
        zip_error_init_with_code(&details, error);
        const std::string text = zip_error_strerror(&details);
        zip_error_fini(&details);
        throw ZipWriteError("cannot create " + temp_path.toStdString() + ": " + text);
    }
    // Copies the error text first, because zip_discard frees the archive that holds it. It always
    // throws, so nothing after a failed check runs.
    auto fail = [&](const QString& what) {
        const QString reason = archive_error(archive);
        zip_discard(archive);
        QFile::remove(temp_path);
        throw ZipWriteError((what + QStringLiteral(": ") + reason).toStdString());
    };
    // libzip reads the source file itself while closing: the file is streamed, never held whole.
    const QByteArray source_name = QFile::encodeName(source_path);
    zip_source_t* source = zip_source_file(archive, source_name.constData(), 0, -1);
    if (source == nullptr)
        fail(QStringLiteral("cannot read ") + source_path);
    const QByteArray entry = entry_name.toUtf8();
    const zip_int64_t index = zip_file_add(archive, entry.constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (index < 0) {
        // libzip takes ownership of the source only when the add succeeds, so here it must still
        // be freed.
        zip_source_free(source);
        fail(QStringLiteral("cannot add ") + entry_name);
    }
    if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 9) != 0)
        fail(QStringLiteral("cannot set the compression"));
    // A failed zip_close leaves the archive open, so fail can still read its error and discard it.
    if (zip_close(archive) != 0)
        fail(QStringLiteral("cannot write ") + temp_path);
    // QFile::rename does not overwrite an existing file, so the name must be free first.
    QFile::remove(zip_path);
    if (!QFile::rename(temp_path, zip_path)) {
        QFile::remove(temp_path);
        throw ZipWriteError("cannot move the archive to " + zip_path.toStdString());
    }
}

} // namespace kelvoran
