#pragma once
// Qt's offscreen platform with one screen of a chosen size, for the programs that drive the real
// window without a display and take pictures of it: the platform reads the screen from a small
// configuration file written into `folder`.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

namespace kelvoran::tools {

// Sets QT_QPA_PLATFORM (before the QApplication is made); false when the file cannot be written.
inline bool use_offscreen_screen(const QString& folder, int width, int height)
{
    const QString config = QDir(folder).filePath(QStringLiteral("screen.json"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QStringLiteral(R"({"screens": [{"name": "screen", "x": 0, "y": 0, "width": %1, "height": %2,
                   "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")
                   .arg(width)
                   .arg(height)
                   .toUtf8());
    file.close();
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toLocal8Bit());
    return true;
}

} // namespace kelvoran::tools
