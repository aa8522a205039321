#include "test_support.h"

#include "kelvoran/base/app_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kelvoran::testing {

TempHome::TempHome()
    : home_(std::make_unique<QTemporaryDir>())
    , app_(std::make_unique<QTemporaryDir>())
    , old_home_(qgetenv("HOME"))
    , old_app_(qgetenv("MORVALEN_APP_DIR"))
{
    qputenv("HOME", home_->path().toLocal8Bit());
    qputenv("MORVALEN_APP_DIR", app_->path().toLocal8Bit());
    set_app_dir(QString());
}

TempHome::~TempHome()
{
    qputenv("HOME", old_home_);
    qputenv("MORVALEN_APP_DIR", old_app_);
    set_app_dir(QString());
}

QString TempHome::home() const { return home_->path(); }
QString TempHome::app() const { return app_->path(); }
QString TempHome::home_file(const QString& name) const { return QDir(home()).filePath(name); }
QString TempHome::app_file(const QString& name) const { return QDir(app()).filePath(name); }

QString TempHome::write_text(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    file.write(text);
    return path;
}

QByteArray TempHome::read_all(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QString samples_dir()
{
    QString dir = qEnvironmentVariable("MORVALEN_TEST_SAMPLES_DIR");
#ifdef MORVALEN_SAMPLES_DIR
    if (dir.isEmpty())
        dir = QStringLiteral(MORVALEN_SAMPLES_DIR);
#endif
    if (!dir.isEmpty() && QFileInfo(dir).isDir())
        return QDir(dir).canonicalPath();
    return {};
}

} // namespace kelvoran::testing
