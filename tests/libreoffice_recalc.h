#pragma once
// LibreOffice as the independent reader of the workbooks the program writes: the file opened
// headless with every formula recalculated on loading, and its first sheet saved as CSV.

#include "test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

namespace kelvoran::testing {

// soffice, else libreoffice; empty when LibreOffice is not installed.
inline QString libreoffice_program()
{
    QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty())
        soffice = QStandardPaths::findExecutable(QStringLiteral("libreoffice"));
    return soffice;
}

// The workbook's first sheet as LibreOffice computes it, fields split by ';' and quoted; empty
// when the conversion failed (LibreOffice's error output in error). A profile of its own under
// home, so that a running LibreOffice of the user's is neither used nor touched.
inline QByteArray libreoffice_recalculated_csv(const TempHome& home, const QString& workbook, QString* error = nullptr)
{
    const QString profile = home.home_file(QStringLiteral("lo_profile"));
    TempHome::write_text(
        profile + QStringLiteral("/user/registrymodifications.xcu"),
        R"(<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Calc/Formula/Load"><prop oor:name="OOXMLRecalcMode" oor:op="fuse"><value>0</value></prop></item>
</oor:items>
)");
    const QString out_dir = home.home_file(QStringLiteral("converted"));
    QDir().mkpath(out_dir);
    QProcess process;
    process.start(libreoffice_program(),
                  {QStringLiteral("-env:UserInstallation=file://") + profile, QStringLiteral("--headless"),
                   QStringLiteral("--convert-to"), QStringLiteral("csv:Text - txt - csv (StarCalc):59,34,76,1"),
                   QStringLiteral("--outdir"), out_dir, workbook});
    const bool finished = process.waitForFinished(180000);
    const QByteArray csv =
        TempHome::read_all(QDir(out_dir).filePath(QFileInfo(workbook).completeBaseName() + QStringLiteral(".csv")));
    if (error != nullptr)
        *error = finished ? QString::fromLocal8Bit(process.readAllStandardError()) : QStringLiteral("LibreOffice did not finish");
    return csv;
}

} // namespace kelvoran::testing
