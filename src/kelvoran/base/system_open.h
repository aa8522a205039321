#pragma once
// Opening a file the program has written (a workbook, a CSV file) with the user's default program.

#include <QString>
#include <QStringList>

namespace kelvoran {

struct OpenerCommand
{
    // Empty on Windows, where the shell's "open" action is used instead of a program.
    QString program;
    QStringList arguments;
};

// The program that opens a file on this platform, with the path as its one argument: `open` on
// macOS, `xdg-open` elsewhere. The path never passes through a shell, so no character in it can
// change what runs.
OpenerCommand default_opener_command(const QString& path);

// Starts the default program for path without waiting for it. A failure is written to standard
// output as "Open exported file error:" and the error; the user sees nothing. False on failure.
bool open_file_auto(const QString& path);

} // namespace kelvoran
