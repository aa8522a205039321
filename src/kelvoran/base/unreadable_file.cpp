/*
 * Sets aside the bytes of a file that could not be read, and loads the maps of a list file while
 * telling a missing file from a broken one. read_list_file only raises the unreadable flag and
 * makes no backup, so a caller that goes on to write has to call keep_unreadable_file first.
 */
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
        // Bytes already kept under one of the names end the search, so repeated calls pile up no
        // copies. The names run .unreadable.bak, .unreadable.bak1, .unreadable.bak2.
        if (file_bytes(target) == bytes)
            return;
        target = base + QString::number(n);
    }
    write_file_atomically(target, bytes);
}

ListFile read_list_file(const QString& path, std::string_view key)
{
    ListFile out;
    const QFileInfo info(path);
    if (!info.exists())
        return out;
    Json doc;
    try {
        // Thrown so that a folder takes the same path as a parse failure.
        if (!info.isFile())
            throw JsonError("not a file");
        doc = read_json_file(path);
    } catch (const std::exception&) {
        out.unreadable = true;
        return out;
    }
    const Json* list = nullptr;
    if (doc.is_array())
        list = &doc;
    else if (doc.is_object())
        list = find_member(doc, key);
    if (list == nullptr || !list->is_array())
        return out;
    for (const Json& entry : *list)
        if (entry.is_object())
            out.entries.push_back(entry);
    return out;
}

} // namespace kelvoran
