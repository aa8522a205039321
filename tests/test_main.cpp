// One main for every test program: before any test runs, HOME and the application folder point at
// temporary folders, so no test can reach a real user's files, and the tests run under the C locale
// plus Qt's own locale set-up, as the program does.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#ifdef MORVALEN_GUI_TESTS
#include "kelvoran/ui/window/startup.h"
// The program's own application class, so events in widget tests pass through its guarded notify.
using TestApplication = kelvoran::ui::SafeApplication;
#else
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#endif

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen")
                                                                     : qgetenv("QT_QPA_PLATFORM"));
    QTemporaryDir home;
    QTemporaryDir app;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("MORVALEN_APP_DIR", app.path().toLocal8Bit());
    qunsetenv("MORVALEN_DEBUG");
    qunsetenv("MORVALEN_PERF");
    TestApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
