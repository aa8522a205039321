/*
 * Works out where files live from environment variables, a process-wide override and the file
 * system, on each call rather than from a cache. The override behind the mutex is the one piece of
 * shared state. The data path functions probe the application folder by creating a file, so each
 * call costs disk work and its answer can change between calls.
 */
#include "kelvoran/base/app_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QTemporaryFile>

namespace kelvoran {

namespace {

QMutex g_app_dir_mutex;
QString g_app_dir_override;

} // namespace

QString home_dir()
{
    const QString from_env = qEnvironmentVariable("HOME");
    if (!from_env.isEmpty())
        return QDir::cleanPath(from_env);
    return QDir::homePath();
}

QString home_path(const QString& file_name) { return QDir(home_dir()).filePath(file_name); }

QString documents_dir() { return QDir(home_dir()).filePath(QStringLiteral("Documents/Morvalen")); }

QString documents_path(const QString& file_name) { return QDir(documents_dir()).filePath(file_name); }

QString app_dir()
{
    {
        QMutexLocker lock(&g_app_dir_mutex);
        if (!g_app_dir_override.isEmpty())
            return g_app_dir_override;
    }
    const QString from_env = qEnvironmentVariable("MORVALEN_APP_DIR");
    if (!from_env.isEmpty())
        return QDir::cleanPath(from_env);
    // Qt can name the program's folder once the application object exists; before that the current
    // folder stands in.
    if (QCoreApplication::instance() != nullptr)
        return QCoreApplication::applicationDirPath();
    return QDir::currentPath();
}

void set_app_dir(const QString& dir)
{
    QMutexLocker lock(&g_app_dir_mutex);
    g_app_dir_override = dir.isEmpty() ? QString() : QDir::cleanPath(dir);
}

bool app_dir_writable()
{
    // Asking the file system's permission bits is not enough (root, ACLs, read-only mounts):
    // try to create a file.
    const QString dir = app_dir();
    if (!QFileInfo(dir).isDir())
        return false;
    // Qt replaces the X's with a unique tag and deletes the probe when it goes out of scope.
    QTemporaryFile probe(QDir(dir).filePath(QStringLiteral(".morvalen_write_probe_XXXXXX")));
    return probe.open();
}

QString app_fallback_dir() { return documents_path(QStringLiteral("application")); }

QString app_data_read_path(const QString& file_name)
{
    const QString own = QDir(app_dir()).filePath(file_name);
    if (app_dir_writable())
        return own;
    const QString fallback = QDir(app_fallback_dir()).filePath(file_name);
    // Until a fallback copy has been saved, the file in the read-only folder is still the one
    // read.
    return QFileInfo::exists(fallback) ? fallback : own;
}

QString app_data_write_path(const QString& file_name)
{
    if (app_dir_writable())
        return QDir(app_dir()).filePath(file_name);
    return QDir(app_fallback_dir()).filePath(file_name);
}

} // namespace kelvoran
