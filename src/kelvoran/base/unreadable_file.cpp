#include "kelvoran/base/unreadable_file.h"

#include "kelvoran/base/json_io.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

namespace kelvoran {

namespace {

QByteArray file_bytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace

QString unreadable_backup_path(const QString& path)
{
    return path + QStringLiteral(".unreadable.bak");
}

void keep_unreadable_file(const QString& path)
{
    const QByteArray bytes = file_bytes(path);
    const QString base = unreadable_backup_path(path);
    QString target = base;
    // An older backup of other bytes is another lost file; it keeps its name.
    for (int n = 1; QFileInfo::exists(target); ++n) {
        if (file_bytes(target) == bytes)
            return;
        target = base + QString::number(n);
    }
    write_file_atomically(target, bytes);
}

} // namespace kelvoran
