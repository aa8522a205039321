/*
 * Picks how the platform opens a file and starts it, for a caller that needs only success or
 * failure. An empty program name from default_opener_command is the signal to go through
 * QDesktopServices instead of a process of its own.
 */
#include "kelvoran/base/system_open.h"

#include <QDesktopServices>
#include <QProcess>
#include <QUrl>

#include <cstdio>

namespace kelvoran {

OpenerCommand default_opener_command(const QString& path)
{
#if defined(Q_OS_WIN)
    Q_UNUSED(path);
    return {};
#elif defined(Q_OS_MACOS)
    return {QStringLiteral("open"), {path}};
#else
    return {QStringLiteral("xdg-open"), {path}};
#endif
}

bool open_file_auto(const QString& path)
{
    // Doubles as the outcome: each failing branch fills it, so still empty at the end means
    // success.
    QString error;
    try {
        const OpenerCommand command = default_opener_command(path);
        if (command.program.isEmpty()) {
            if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
                error = QStringLiteral("the shell could not open %1").arg(path);
        } else if (!QProcess::startDetached(command.program, command.arguments)) {
            error = QStringLiteral("%1 could not be started").arg(command.program);
        }
    } catch (const std::exception& failure) {
        error = QString::fromUtf8(failure.what());
    }
    if (error.isEmpty())
        return true;
    std::fprintf(stdout, "Open exported file error: %s\n", error.toUtf8().constData());
    std::fflush(stdout);
    return false;
}

} // namespace kelvoran
