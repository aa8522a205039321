/*
 * Runs an installed LibreOffice as a child process to convert a workbook with its formulas
 * computed afresh. The CSV function looks up the program, lets the conversion write its profile
 * and run, and reads the file that comes out. Each failing step returns an empty value, and the
 * reason goes to error if the caller passed one.
 */
#include "core/libreoffice_recalc.h"

#include "test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace kelvoran::testing {

QString find_soffice()
{
    QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty())
        soffice = QStandardPaths::findExecutable(QStringLiteral("libreoffice"));
    return soffice;
}

QString convert_recalculated(const QString& soffice, const QString& profile_dir, const QString& file,
                             const QString& format, const QString& out_dir, QString* error)
{
    // Has to be written before the process starts, because the settings are read from the profile
    // at startup.
    TempHome::write_text(profile_dir + QStringLiteral("/user/registrymodifications.xcu"),
                         R"(<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Calc/Formula/Load"><prop oor:name="OOXMLRecalcMode" oor:op="fuse"><value>0</value></prop></item>
</oor:items>
)");
    QDir().mkpath(out_dir);
    QProcess process;
    process.start(soffice, {QStringLiteral("-env:UserInstallation=file://") + profile_dir,
                            QStringLiteral("--headless"), QStringLiteral("--convert-to"), format,
                            QStringLiteral("--outdir"), out_dir, file});
    // Also false when the program could not be started. After the kill, the short wait lets the
    // process end before QProcess is destroyed.
    if (!process.waitForFinished(180000)) {
        process.kill();
        process.waitForFinished(5000);
        if (error)
            *error = QStringLiteral("LibreOffice did not finish");
        return {};
    }
    // Rebuilds the output name: "a.b.xlsx" with a format starting "csv:" gives "a.b.csv", since
    // only the last suffix and the filter options are cut off.
    const QString converted =
        QDir(out_dir).filePath(QFileInfo(file).completeBaseName() + u'.' + format.section(u':', 0, 0));
    // The file's existence decides success; the exit code is not looked at.
    if (!QFileInfo::exists(converted)) {
        if (error)
            *error = QString::fromUtf8(process.readAllStandardError());
        return {};
    }
    return converted;
}

QByteArray libreoffice_recalculated_csv(const TempHome& home, const QString& workbook, QString* error)
{
    const QString soffice = find_soffice();
    if (soffice.isEmpty()) {
        if (error)
            *error = QStringLiteral("LibreOffice is not installed");
        return {};
    }
    // In the filter options, 59 and 34 are the character codes of the semicolon and the double
    // quote.
    const QString converted = convert_recalculated(soffice, home.home_file(QStringLiteral("lo_profile")), workbook,
                                                   QStringLiteral("csv:Text - txt - csv (StarCalc):59,34,76,1"),
                                                   home.home_file(QStringLiteral("converted")), error);
    return converted.isEmpty() ? QByteArray() : TempHome::read_all(converted);
}

} // namespace kelvoran::testing
