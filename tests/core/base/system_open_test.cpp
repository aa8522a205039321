// Opening a written file with the default program: the path is one argument of the opener, never
// text for a shell.

#include "kelvoran/base/system_open.h"

#include <gtest/gtest.h>

using namespace kelvoran;

TEST(SystemOpen, PathIsTheOpenersOneArgumentWhateverItHolds)
{
    const QString paths[] = {
        QStringLiteral("/home/me/Budget 2026.xlsx"),
        QStringLiteral("/tmp/a; rm -rf ~ #.csv"),
        QStringLiteral("/tmp/$(touch pwned) `id` 'q' \"d\".csv"),
        QStringLiteral("-n.csv"),
    };
    for (const QString& path : paths) {
        const OpenerCommand command = default_opener_command(path);
#if defined(Q_OS_WIN)
        EXPECT_TRUE(command.program.isEmpty());
#else
        EXPECT_FALSE(command.program.isEmpty());
        EXPECT_EQ(command.arguments, QStringList{path}) << path.toStdString();
#endif
    }
}
