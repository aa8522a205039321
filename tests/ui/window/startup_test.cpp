// Start-up services and the last-resort error handling: the command-line project path, the Qt
// environment defaults, the icon lookup, the error hook with its one box, a failing event handler
// inside event delivery, a failure on another thread, and the application style sheet.

#include "kelvoran/ui/window/startup.h"
#include "kelvoran/ui/window/style.h"

#include "kelvoran/base/logging_utils.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QThread>
#include <QVBoxLayout>

#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace kelvoran::ui;
using kelvoran::testing::TempHome;

namespace {

QString touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    TempHome::write_text(path, "{}");
    return path;
}

// ---- startup_project_path -------------------------------------------------------------------

TEST(StartupProjectPath, TakesTheFirstExistingProjectFile)
{
    QTemporaryDir dir;
    const QDir root(dir.path());
    const QString text = touch(root.filePath("notes.txt"));
    const QString plan = touch(root.filePath("plan.morv"));
    const QString upper = touch(root.filePath("UPPER.MORV"));
    const QString pdf = touch(root.filePath("drawing.pdf"));
    const QString legacy = touch(root.filePath("second.klv"));
    const QString json = touch(root.filePath("data.json"));
    // The folder exists and its name ends like a project file, so existence and extension alone
    // would accept it; the null result expected below needs a check that the path is a file.
    ASSERT_TRUE(root.mkdir("folder.morv"));
    const QString folder = root.filePath("folder.morv");
    const QString quoted = QLatin1Char('"') + plan + QLatin1Char('"');

    struct Case
    {
        const char* what;
        QStringList arguments;
        std::optional<QString> expected;
    };
    // The first entry of each list stands for the program name and is not looked at: a list
    // holding nothing but plan gives no result although that file exists. In the first case
    // notes.txt exists but is passed over for its extension, then the quotes come off the third
    // entry and plan is returned. An unusable argument does not end the search, as the missing
    // file and the pair of quotes show.
    const std::vector<Case> cases = {
        {"quotes removed, text file skipped", {"morvalen", text, quoted}, plan},
        {"extension in capitals", {"morvalen", upper}, upper},
        {"folder named like a project", {"morvalen", folder}, std::nullopt},
        {"pdf", {"morvalen", pdf}, std::nullopt},
        {"first of two", {"morvalen", legacy, plan}, legacy},
        {"missing file skipped", {"morvalen", root.filePath("gone.morv"), json}, json},
        {"program name is not an argument", {plan}, std::nullopt},
        {"nothing but quotes", {"morvalen", "\"\"", plan}, plan},
    };
    for (const Case& c : cases)
        EXPECT_EQ(startup_project_path(c.arguments), c.expected) << c.what;
}

// A relative argument must come back absolute and cleaned: sub/../sub/view.morvview becomes the
// temporary folder followed by sub/view.morvview.
TEST(StartupProjectPath, RelativePathsAreTakenFromTheCurrentFolder)
{
    QTemporaryDir dir;
    const QString view = touch(QDir(dir.path()).filePath("sub/view.morvview"));
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    const std::optional<QString> found = startup_project_path({"morvalen", "sub/../sub/view.morvview"});
    // The current folder belongs to the whole process. It is put back before the next ASSERT,
    // because a failing ASSERT returns at once and would leave later tests in a folder that is
    // deleted with dir.
    QDir::setCurrent(previous);
    ASSERT_TRUE(found.has_value());
    EXPECT_TRUE(QFileInfo(*found).isAbsolute());
    // Canonical paths are compared because the temporary folder may be reached through a symbolic
    // link and so be spelled in two ways. That comparison would also hide a leftover "..", so the
    // line below checks for it separately.
    EXPECT_EQ(QFileInfo(*found).canonicalFilePath(), QFileInfo(view).canonicalFilePath());
    EXPECT_FALSE(found->contains(".."));
}

// ---- configure_qt_environment ---------------------------------------------------------------

TEST(ConfigureQtEnvironment, SetsOnlyWhatIsUnset)
{
    struct Case
    {
        EnvironmentMap before;
        EnvironmentMap after;
    };
    // A variable that is present but empty counts as set and stays empty, as the third case shows
    // with QT_OPENGL. Comparing whole maps also proves that unrelated entries such as PATH stay
    // and that no further ones are added.
    const std::vector<Case> cases = {
        {{}, {{"QT_OPENGL", "desktop"}, {"QT3D_RENDERER", "opengl"}}},
        {{{"QT_OPENGL", "software"}}, {{"QT_OPENGL", "software"}, {"QT3D_RENDERER", "opengl"}}},
        {{{"QT_OPENGL", ""}, {"QT3D_RENDERER", "rhi"}, {"PATH", "/bin"}},
         {{"QT_OPENGL", ""}, {"QT3D_RENDERER", "rhi"}, {"PATH", "/bin"}}},
    };
    for (const Case& c : cases) {
        // The function changes the map it is given, so it works on a copy and the case stays as
        // written.
        EnvironmentMap environment = c.before;
        configure_qt_environment(environment);
        EXPECT_EQ(environment, c.after);
    }
}

TEST(ConfigureQtEnvironment, ProcessEnvironmentKeepsAValueAlreadySet)
{
    // Whether a variable was set is kept apart from its value, since qgetenv returns an empty
    // array both for an unset variable and for one set to nothing.
    const bool had_opengl = qEnvironmentVariableIsSet("QT_OPENGL");
    const bool had_renderer = qEnvironmentVariableIsSet("QT3D_RENDERER");
    const QByteArray old_opengl = qgetenv("QT_OPENGL");
    const QByteArray old_renderer = qgetenv("QT3D_RENDERER");

    qputenv("QT_OPENGL", "angle");
    qunsetenv("QT3D_RENDERER");
    configure_qt_environment();
    EXPECT_EQ(qgetenv("QT_OPENGL"), "angle");
    EXPECT_EQ(qgetenv("QT3D_RENDERER"), "opengl");

    // With its value removed, QT_OPENGL now gets the default, so the earlier "angle" survived only
    // because it was already there.
    qunsetenv("QT_OPENGL");
    configure_qt_environment();
    EXPECT_EQ(qgetenv("QT_OPENGL"), "desktop");

    // A variable that was unset before is removed rather than restored as empty, because an empty
    // value would count as set. The checks above are all EXPECT, so a failed one still reaches
    // these lines.
    had_opengl ? void(qputenv("QT_OPENGL", old_opengl)) : void(qunsetenv("QT_OPENGL"));
    had_renderer ? void(qputenv("QT3D_RENDERER", old_renderer)) : void(qunsetenv("QT3D_RENDERER"));
}

// ---- Icon lookup ----------------------------------------------------------------------------

TEST(MorvalenIcon, CandidatesAreTriedInTheirOrder)
{
    QTemporaryDir dir;
    const QDir root(dir.path());
    const QStringList candidates = morvalen_icon_candidates(dir.path());
    // The order is by file type first and folder depth second: both .ico places come before either
    // .png place.
    const QStringList expected = {
        root.filePath("icons/morvalen.ico"),
        root.filePath("icons/icons/morvalen.ico"),
        root.filePath("icons/morvalen.png"),
        root.filePath("icons/icons/morvalen.png"),
    };
    EXPECT_EQ(candidates, expected);
    EXPECT_EQ(first_existing_path(candidates), std::nullopt);

    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QDir().mkpath(root.filePath("icons/icons"));
    ASSERT_TRUE(image.save(root.filePath("icons/icons/morvalen.png")));
    // Only the last candidate exists, so the search has to go past three missing files to index 3.
    EXPECT_EQ(first_existing_path(candidates), candidates[3]);

    ASSERT_TRUE(image.save(root.filePath("icons/morvalen.png")));
    // Now indexes 0, 2 and 3 exist and index 0 wins. The .ico holds just "{}", which is enough
    // because this lookup tests for existence and does not read the picture.
    touch(root.filePath("icons/morvalen.ico"));
    EXPECT_EQ(first_existing_path(candidates), candidates[0]);
}

TEST(MorvalenIcon, SetsTheApplicationIconFromTheFirstFound)
{
    QTemporaryDir dir;
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    QDir().mkpath(QDir(dir.path()).filePath("icons/icons"));
    const QString png = QDir(dir.path()).filePath("icons/icons/morvalen.png");
    ASSERT_TRUE(image.save(png));

    // The window icon is shared by the whole application, so it is saved here and put back at the
    // end. It is cleared in between so that a null icon after the failed lookup shows that nothing
    // was set.
    const QIcon previous = QApplication::windowIcon();
    QApplication::setWindowIcon(QIcon());
    QTemporaryDir empty;
    EXPECT_EQ(set_morvalen_window_icon(*qApp, empty.path()), std::nullopt);
    EXPECT_TRUE(QApplication::windowIcon().isNull());
    EXPECT_EQ(set_morvalen_window_icon(*qApp, dir.path()), png);
    EXPECT_FALSE(QApplication::windowIcon().isNull());
    QApplication::setWindowIcon(previous);
}

TEST(MorvalenIcon, TheBuildPutsTheShippedIconWhereStartUpLooks)
{
    // The folder of the built program, where the build copies the data folder.
    const QString program_folder = QStringLiteral(MORVALEN_PROGRAM_DIR);
    const QIcon previous = QApplication::windowIcon();
    QApplication::setWindowIcon(QIcon());
    EXPECT_EQ(set_morvalen_window_icon(*qApp, program_folder),
              QDir(program_folder).filePath(QStringLiteral("icons/morvalen.png")));
    // The file is a real picture at the sizes a title bar and a task bar ask for.
    const QIcon icon = QApplication::windowIcon();
    // Qt does not enlarge a pixmap to fill an icon request, so the exact size check at 256 fails
    // if the shipped picture is smaller than that. The centre pixel, (8, 8) at size 16, must not
    // be fully transparent, which rules out a blank picture.
    for (const int size : {16, 32, 256}) {
        const QImage image = icon.pixmap(size, size).toImage();
        ASSERT_FALSE(image.isNull()) << size;
        EXPECT_EQ(image.size(), QSize(size, size));
        EXPECT_GT(qAlpha(image.pixel(size / 2, size / 2)), 0) << size;
    }
    QApplication::setWindowIcon(previous);
}

// ---- Error hook -----------------------------------------------------------------------------

struct BoxCall
{
    QString title;
    QString text;
    bool on_gui_thread = false;
};

// Records the boxes and flushes instead of showing anything, and gives the log a fresh home.
struct ErrorHook : ::testing::Test
{
    // The home member is constructed before this runs, so the loggers are reset with the temporary
    // home already in place. The window and the box presenter are process-wide settings whose
    // callbacks capture this fixture; TearDown has to take both away again.
    void SetUp() override
    {
        kelvoran::reset_loggers_for_tests();
        window = std::make_unique<QWidget>();
        set_main_window(window.get(), [this] {
            // The thread is recorded before the possible throw, so a flush that fails is still
            // counted.
            flush_threads.push_back(QThread::currentThread());
            if (flush_fails)
                throw std::runtime_error("flush broke");
        });
        previous = set_error_box_presenter([this](const QString& title, const QString& text) {
            // The box is recorded before during_box runs, so a failure raised from inside it finds
            // the first box already in the list.
            boxes.push_back({title, text, QThread::currentThread() == qApp->thread()});
            if (during_box)
                during_box();
        });
        ASSERT_FALSE(error_box_open());
    }

    void TearDown() override
    {
        // Pending events run first, while the recorder is still installed, so a box left in the
        // queue by a test ends up here and not in the restored presenter.
        QCoreApplication::processEvents();
        set_error_box_presenter(previous);
        set_main_window(nullptr, {});
        kelvoran::reset_loggers_for_tests();
    }

    // Builds the exception pointer without a throw, in the form the hook takes. The stored type is
    // std::runtime_error, which is where the type name in the box text comes from.
    static std::exception_ptr failure(const char* message)
    {
        return std::make_exception_ptr(std::runtime_error(message));
    }

    QString log_text() const { return QString::fromUtf8(TempHome::read_all(kelvoran::get_log_path())); }

    TempHome home;
    std::unique_ptr<QWidget> window;
    ErrorBoxPresenter previous;
    std::vector<BoxCall> boxes;
    std::vector<QThread*> flush_threads;
    // Runs inside the presenter, that is, while the error box counts as open. Empty means nothing
    // extra happens.
    std::function<void()> during_box;
    bool flush_fails = false;
};

TEST_F(ErrorHook, ShowsOneBoxWithTheFailureAndTheLogPath)
{
    kelvoran_exception_hook(failure("disk on fire"));

    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Morvalen Error");
    const QString& text = boxes[0].text;
    EXPECT_TRUE(text.startsWith("Unexpected error:\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("runtime_error: disk on fire")) << text.toStdString();
    EXPECT_TRUE(text.endsWith("\n\nLog saved to:\n" + kelvoran::get_log_path())) << text.toStdString();
    // On the GUI thread the hook calls the presenter directly, so by the time it returns the box
    // has been shown and closed.
    EXPECT_FALSE(error_box_open());
    EXPECT_EQ(flush_threads.size(), 1u);

    const QString log = log_text();
    EXPECT_TRUE(log.contains("[ERROR] kelvoran: Unhandled exception")) << log.toStdString();
    EXPECT_TRUE(log.contains("disk on fire")) << log.toStdString();
}

// The second hook call is nested in the first one's presenter. It finds the box open and writes to
// standard output instead, so two failures give two flushes and two log entries but one box.
TEST_F(ErrorHook, ASecondFailureWhileTheBoxIsOpenIsOnlyPrinted)
{
    std::string printed;
    during_box = [&] {
        during_box = nullptr;
        EXPECT_TRUE(error_box_open());
        ::testing::internal::CaptureStdout();
        kelvoran_exception_hook(failure("second"));
        printed = ::testing::internal::GetCapturedStdout();
    };
    kelvoran_exception_hook(failure("first"));

    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.contains("first"));
    EXPECT_NE(printed.find("Log saved to: " + kelvoran::get_log_path().toStdString()), std::string::npos)
        << printed;
    // Both failures flush and are logged.
    EXPECT_EQ(flush_threads.size(), 2u);
    EXPECT_TRUE(log_text().contains("second"));

    // Once the box is closed the next failure gets its own.
    EXPECT_FALSE(error_box_open());
    kelvoran_exception_hook(failure("third"));
    EXPECT_EQ(boxes.size(), 2u);
}

TEST_F(ErrorHook, AFailingFlushIsLoggedAndTheBoxStillShows)
{
    flush_fails = true;
    kelvoran_exception_hook(failure("original"));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.contains("original"));
    // The box reports the failure that started it all; the flush's own error goes to the log and
    // must not replace it.
    EXPECT_FALSE(boxes[0].text.contains("flush broke"));
    const QString log = log_text();
    EXPECT_TRUE(log.contains("Autosave during exception handling failed")) << log.toStdString();
    EXPECT_TRUE(log.contains("flush broke"));
}

TEST_F(ErrorHook, AGoneWindowIsNotFlushed)
{
    // The window is destroyed while still registered, so the hook has to notice that it is gone
    // and skip the flush callback. The box does not depend on the window and still appears.
    window.reset();
    kelvoran_exception_hook(failure("late"));
    EXPECT_TRUE(flush_threads.empty());
    EXPECT_EQ(boxes.size(), 1u);
}

// An object whose handler fails on user events and counts the others.
class ThrowingReceiver : public QObject
{
public:
    // The throw leaves the handler in the middle of delivery, which Qt's event loop does not
    // support, so deliver_guarded has to catch it before it gets there.
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::User)
            throw std::logic_error("handler broke");
        if (event->type() == QEvent::Type(QEvent::User + 1)) {
            ++plain_events;
            return true;
        }
        return QObject::event(event);
    }
    int plain_events = 0;
};

TEST_F(ErrorHook, AFailingHandlerDuringDeliveryQueuesOneBoxAndCarriesOn)
{
    ThrowingReceiver receiver;
    QEvent failing(QEvent::User);
    EXPECT_TRUE(SafeApplication::deliver_guarded(*qApp, &receiver, &failing));
    // Logged and flushed at once, the box only once control is back in the event loop.
    EXPECT_EQ(flush_threads.size(), 1u);
    EXPECT_TRUE(log_text().contains("handler broke"));
    EXPECT_TRUE(boxes.empty());
    // The box counts as open from the moment it is queued, not just while it shows. That is what
    // sends the second failure below to standard output.
    EXPECT_TRUE(error_box_open());

    // A second failure before the box appears does not get one of its own.
    QEvent again(QEvent::User);
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(SafeApplication::deliver_guarded(*qApp, &receiver, &again));
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("Log saved to: "), std::string::npos);

    QCoreApplication::processEvents();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.contains("logic_error: handler broke")) << boxes[0].text.toStdString();
    EXPECT_FALSE(error_box_open());

    // Delivery goes on as before.
    QEvent plain(QEvent::Type(QEvent::User + 1));
    EXPECT_TRUE(SafeApplication::deliver_guarded(*qApp, &receiver, &plain));
    EXPECT_EQ(receiver.plain_events, 1);
    EXPECT_EQ(boxes.size(), 1u);
}

// The worker only logs and queues. The flush touches the window, so it waits with the box until
// the GUI thread processes events; until then both lists stay empty.
TEST_F(ErrorHook, AFailureOnAnotherThreadIsLoggedThereAndShownByTheGuiThread)
{
    std::thread worker([] { run_thread_guarded([] { throw std::runtime_error("worker broke"); }); });
    // An exception escaping a std::thread ends the process, so getting past this join already
    // shows that the guard caught it.
    worker.join();

    EXPECT_TRUE(log_text().contains("worker broke"));
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(flush_threads.empty());

    QCoreApplication::processEvents();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].on_gui_thread);
    EXPECT_TRUE(boxes[0].text.contains("runtime_error: worker broke"));
    ASSERT_EQ(flush_threads.size(), 1u);
    EXPECT_EQ(flush_threads[0], qApp->thread());
}

// ---- Style sheet ----------------------------------------------------------------------------

QColor centre_colour(QWidget& widget)
{
    const QImage image = widget.grab().toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

TEST(AppStylesheet, ColoursButtonsAndTabs)
{
    QWidget host;
    host.setStyleSheet(app_stylesheet());
    auto* layout = new QVBoxLayout(&host);
    auto* plain = new QPushButton(&host);
    auto* on = new QPushButton(&host);
    // The style sheet selects on this property, and such selectors are evaluated when the widget
    // is polished, so it is set before the polishing below.
    on->setProperty("subcalc", "on");
    auto* off = new QPushButton(&host);
    off->setProperty("subcalc", "off");
    auto* tabs = new QTabBar(&host);
    tabs->addTab(QString());
    tabs->addTab(QString());
    for (QWidget* widget : {static_cast<QWidget*>(plain), static_cast<QWidget*>(on),
                            static_cast<QWidget*>(off), static_cast<QWidget*>(tabs)}) {
        widget->setMinimumSize(60, 30);
        layout->addWidget(widget);
    }
    host.resize(200, 200);
    // The host is never shown, and showing is what normally triggers polishing, so the host and
    // its children are polished by hand before their colours are read.
    host.ensurePolished();
    for (QWidget* child : host.findChildren<QWidget*>())
        child->ensurePolished();

    EXPECT_EQ(centre_colour(*plain), QColor("#3a4148"));
    EXPECT_EQ(centre_colour(*on), QColor("#27ae60"));
    EXPECT_EQ(centre_colour(*off), QColor("#c0392b"));

    const QImage tab_image = tabs->grab().toImage();
    // The first tab added to an empty tab bar becomes the current one, so index 0 has the selected
    // colour and index 1 the ordinary one.
    const QRect selected = tabs->tabRect(0);
    const QRect other = tabs->tabRect(1);
    EXPECT_EQ(tab_image.pixelColor(selected.center()), QColor("#e8e8e8"));
    EXPECT_EQ(tab_image.pixelColor(other.center()), QColor("#ffffff"));
}

} // namespace
