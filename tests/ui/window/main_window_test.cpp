// The main window's construction and its autosave requests, under the offscreen platform. Timers are
// driven by hand: a test checks that a request (re)started the timer with the right delay, then
// delivers the timeout itself, as Qt does when a single-shot timer expires.

#include "kelvoran/base/config.h"
#include "kelvoran/base/logging_utils.h"
#include "kelvoran/codes/code_tree.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/setup_ui.h"

#include "kelvoran/project/contacts_section.h"
#include "kelvoran/project/display_section.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/performance_section.h"
#include "kelvoran/project/phase_section.h"
#include "kelvoran/project/price_section.h"
#include "kelvoran/project/session_section.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/project/user_memory_section.h"
#include "kelvoran/ui/standards/standard_controller.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGraphicsScene>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <memory>
#include <stdexcept>

namespace kelvoran::ui {
namespace {

using kelvoran::testing::TempHome;

// Every file and folder below root, as paths relative to it.
QStringList entries_below(const QString& root)
{
    QStringList entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << QDir(root).relativeFilePath(it.next());
    entries.sort();
    return entries;
}

// What Qt does when a single-shot timer expires: the timer stops, then its timeout is delivered.
void expire(QTimer* timer)
{
    ASSERT_NE(timer, nullptr);
    timer->stop();
    ASSERT_TRUE(QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection));
}

class MainWindowTest : public ::testing::Test
{
protected:
    void SetUp() override { reset_loggers_for_tests(); }
    void TearDown() override
    {
        win.reset();
        reset_loggers_for_tests();
    }

    KelvoranQt& make_window()
    {
        win = std::make_unique<KelvoranQt>();
        win->_run_guarded_autosave = [this](KelvoranQt&) { ++autosave_runs; };
        return *win;
    }

    TempHome home;
    std::unique_ptr<KelvoranQt> win;
    int autosave_runs = 0;
};

TEST(MainWindowSize, FollowsThePrimaryScreenWithinItsBounds)
{
    struct Case
    {
        std::optional<QSize> available;
        QSize expected;
    };
    const std::vector<Case> cases{
        {QSize(1280, 720), QSize(1200, 650)},  {QSize(1920, 1080), QSize(1500, 950)},
        {QSize(800, 600), QSize(900, 650)},    {std::nullopt, QSize(1500, 950)},
        {QSize(1580, 1030), QSize(1500, 950)}, {QSize(1579, 1029), QSize(1499, 949)},
        {QSize(981, 731), QSize(901, 651)},    {QSize(0, 0), QSize(900, 650)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(window_setup::initial_window_size(c.available), c.expected)
            << (c.available ? c.available->width() : -1) << " x "
            << (c.available ? c.available->height() : -1);
    }
}

TEST(MainWindowTilePool, CapsThreadsAtTwoAndKeepsAtLeastOne)
{
    const std::vector<std::pair<int, int>> cases{{-1, 1}, {0, 1}, {1, 1}, {2, 2}, {3, 2}, {64, 2}};
    for (const auto& [current, expected] : cases)
        EXPECT_EQ(window_setup::tile_pool_thread_cap(current), expected) << current;
}

TEST_F(MainWindowTest, StartsAsAnEmptyUnsavedProject)
{
    KelvoranQt& w = make_window();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Morvalen v1 - PDF Measure (Qt)"));
    EXPECT_TRUE(w.windowState().testFlag(Qt::WindowMaximized));

    // General profile, no project, autosave on, budget refresh automatic, tool idle.
    EXPECT_TRUE(w.standard_section().classification.isEmpty());
    EXPECT_EQ(w.standard_section().unit_system, QStringLiteral("metric"));
    EXPECT_EQ(w.standard_section().currency, QStringLiteral("EUR"));
    EXPECT_TRUE(w.standard_section().standard_use_codes);
    EXPECT_FALSE(w.pdf_section().current_pdf.has_value());
    EXPECT_EQ(w.pdf_section().current_page, 0);
    EXPECT_TRUE(w.takeoff_section().items.empty() && w.takeoff_section().measurements.empty() &&
                w.takeoff_section().earthworks.empty() && w.phase_section().phases.empty());
    EXPECT_EQ(w.takeoff_section()._next_measurement_id, 1);
    EXPECT_FALSE(w.session_section().project_save_path.has_value());
    EXPECT_FALSE(w.session_section()._project_lock_path.has_value());
    EXPECT_FALSE(w.session_section()._has_unsaved_changes);
    EXPECT_FALSE(w.session_section()._loading_project);
    EXPECT_TRUE(w.performance_section()._autosave_enabled);
    EXPECT_EQ(w.performance_section()._auto_budget_refresh_mode, QStringLiteral("auto"));
    EXPECT_FALSE(w.session_section()._budget_dirty);
    EXPECT_TRUE(w.session_section()._phase_budget_dirty && w.session_section()._project_sublayers_dirty &&
                w.session_section()._phase_sublayers_dirty);
    EXPECT_FALSE(w.mode.has_value());
    EXPECT_EQ(w.display_section()._render_dpi, 220);
    EXPECT_EQ(w.phase_section()._phase_batch_opacity, 35);
    EXPECT_EQ(w.standard_section().sublayer_code_format, QStringLiteral("zeros7"));
    EXPECT_EQ(w.contacts_section().smtp_settings["port"], 465);
    EXPECT_EQ(w.memory_section()._opening_defaults["evs_class"], "42");
    EXPECT_EQ(w.session_section()._last_autosave_counts.size(), 9u);
    for (const auto& [key, count] : w.session_section()._last_autosave_counts.items())
        EXPECT_EQ(count, 0) << key;

    // Per-user files live under the (temporary) home folder.
    EXPECT_EQ(w._err_log_path, home.home_file(QStringLiteral("Morvalen_errorlog.txt")));
    EXPECT_EQ(w.price_section().price_config_path,
              home.home_file(QStringLiteral("Documents/Morvalen/pricing_config_GENERAL_metric_EUR.json")));
    EXPECT_EQ(w.price_section().construction_config_path,
              home.home_file(QStringLiteral("Documents/Morvalen/construction_types.json")));

    // The standard button shows the profile the window starts with, and follows a switch.
    EXPECT_EQ(w.btn_choose_standard->text(), QStringLiteral("Standard: General (metric / EUR)"));
    w.standard_section().classification = QStringLiteral("UNIFORMAT2");
    w.standard_section().unit_system = QStringLiteral("imperial");
    w.standard_section().currency = QStringLiteral("USD");
    standard_controller::update_standard_button(w);
    EXPECT_EQ(w.btn_choose_standard->text(), QStringLiteral("Standard: UniFormat II (imperial / USD)"));
}

TEST_F(MainWindowTest, BuildsTheCodeTreesAndAnswersThroughTheActiveStandard)
{
    KelvoranQt& w = make_window();
    EXPECT_EQ(w._evs_lookup.size(), 319u);
    EXPECT_EQ(w._uniformat_lookup.size(), 643u);
    // The General profile uses the EVS tree and its chain rule.
    EXPECT_EQ(w._code_lookup.size(), 319u);
    EXPECT_EQ(evs_chain_codes(w, QStringLiteral("531")),
              (QStringList{QStringLiteral("5"), QStringLiteral("53"), QStringLiteral("531")}));
    EXPECT_EQ(evs_node_name(w, QStringLiteral("7")), QStringLiteral("TEHNOSÜSTEEMID"));
    standard_controller::set_active_code_system(w, QStringLiteral("uniformat"));
    EXPECT_EQ(w.standard_section().classification, QStringLiteral("UNIFORMAT2"));
    EXPECT_EQ(w._code_lookup.size(), 643u);
}

TEST_F(MainWindowTest, StandardWithoutItsCodeListSaysWhichFileIsMissingOnce)
{
    // The test's application folder has no standards folder at all.
    KelvoranQt& w = make_window();
    const QString talo_file = QDir::toNativeSeparators(QDir(standards_dir()).filePath("talo.csv"));
    const QString talo = QStringLiteral("Talo 2000: the code list ") + talo_file +
                         QStringLiteral(" was not found; the EVS codes are used instead.");

    standard_controller::set_active_code_system(w, QStringLiteral("TALO"));
    EXPECT_EQ(w.lbl_status->text(), talo);
    standard_controller::set_active_code_system(w, QStringLiteral("UNICLASS"));
    EXPECT_TRUE(w.lbl_status->text().contains(QStringLiteral("Uniclass2015.csv")))
        << w.lbl_status->text().toStdString();
    standard_controller::set_active_code_system(w, QStringLiteral("TALO"));
    EXPECT_EQ(w.lbl_status->text(), talo);
    // EVS needs no file: the line about Talo goes, and a status line of another kind would stay.
    standard_controller::set_active_code_system(w, QStringLiteral("EVS"));
    EXPECT_EQ(w.lbl_status->text(), QString());
    w.lbl_status->setText(QStringLiteral("Scale set"));
    standard_controller::set_active_code_system(w, QStringLiteral("EVS"));
    EXPECT_EQ(w.lbl_status->text(), QStringLiteral("Scale set"));

    const QString log = QString::fromUtf8(TempHome::read_all(get_log_path()));
    EXPECT_EQ(log.count(QStringLiteral("[WARNING] kelvoran: ") + talo), 1) << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("Uniclass2015.csv was not found")), 1) << log.toStdString();
}

TEST_F(MainWindowTest, TimersAreSingleShotWithTheirDelaysAndPlaceNames)
{
    KelvoranQt& w = make_window();
    struct Case
    {
        QTimer* timer;
        const char* place;
        int interval;
    };
    // The tile scheduler gives the tile timer its delay when it starts it.
    const std::vector<Case> cases{{w._tile_timer, "refresh_tiles", 0},
                                  {w._autosave_timer, "autosave_project", 15000},
                                  {w._summary_timer, "refresh_summaries", 2200},
                                  {w._budget_refresh_timer, "refresh_budget_views", 5000},
                                  {w._last_sublayers_timer, "refresh_last_sublayers", 900}};
    for (const Case& c : cases) {
        ASSERT_NE(c.timer, nullptr) << c.place;
        EXPECT_TRUE(c.timer->isSingleShot()) << c.place;
        EXPECT_EQ(c.timer->objectName(), QString::fromLatin1(c.place));
        EXPECT_EQ(c.timer->interval(), c.interval) << c.place;
        EXPECT_FALSE(c.timer->isActive()) << c.place;
        EXPECT_EQ(c.timer->parent(), &w) << c.place;
    }

    // A request restarts its timer with the timer's own interval.
    w.refresh_summaries();
    w._schedule_refresh_last_sublayers();
    EXPECT_TRUE(w._summary_timer->isActive());
    EXPECT_EQ(w._summary_timer->interval(), 2200);
    EXPECT_TRUE(w._last_sublayers_timer->isActive());
    EXPECT_EQ(w._last_sublayers_timer->interval(), 900);
}

TEST_F(MainWindowTest, TilePoolIsTheWindowsOwnAndCapped)
{
    KelvoranQt& w = make_window();
    ASSERT_NE(w._tile_pool, nullptr);
    EXPECT_NE(w._tile_pool, QThreadPool::globalInstance());
    EXPECT_EQ(w._tile_pool->maxThreadCount(), std::min(2, std::max(1, QThread::idealThreadCount())));
}

TEST_F(MainWindowTest, ConstructionTabsFollowTheLayoutsTabsInOrder)
{
    KelvoranQt& w = make_window();
    ASSERT_NE(w.tabs, nullptr);
    // The layout's own order puts the Budget page second.
    EXPECT_EQ(w.tabs->widget(1), w.tab_budget);
    const QStringList expected{QStringLiteral("Email"), QStringLiteral("Contacts"),
                               QStringLiteral("Procurement"), QStringLiteral("Quantity Sets"),
                               QStringLiteral("References")};
    ASSERT_GE(w.tabs->count(), expected.size());
    const int first = w.tabs->count() - int(expected.size());
    QWidget* pages[] = {w.tab_email, w.tab_contacts, w.tab_procurement, w.tab_quantity_sets,
                        w.tab_references};
    for (int i = 0; i < int(expected.size()); ++i) {
        EXPECT_EQ(w.tabs->tabText(first + i), expected[i]);
        EXPECT_EQ(w.tabs->widget(first + i), pages[i]) << expected[i].toStdString();
    }
    // None of them is one of the layout's own tabs.
    for (int i = 0; i < first; ++i)
        EXPECT_FALSE(expected.contains(w.tabs->tabText(i))) << w.tabs->tabText(i).toStdString();
}

TEST_F(MainWindowTest, ConstructionWithNoUserFilesWritesNoneButTheAddressBook)
{
    QStringList home_before = entries_below(home.home());
    const QStringList app_before = entries_below(home.app());
    KelvoranQt& w = make_window();
    // The zero-delay budget refresh runs with the first events.
    QCoreApplication::processEvents();
    EXPECT_TRUE(w.price_section().material_price_rules.empty());
    EXPECT_TRUE(w.price_section().labor_price_rules.empty());
    // The address book is written back as it is loaded, with its default groups.
    home_before << QStringLiteral("Morvalen_contacts.json");
    home_before.sort();
    EXPECT_EQ(entries_below(home.home()), home_before);
    EXPECT_EQ(w.contacts_section().contact_groups.size(), 3u);
    EXPECT_EQ(entries_below(home.app()), app_before);
}

TEST_F(MainWindowTest, PriceBookIsLoadedFromTheCurrentBookFile)
{
    TempHome::write_text(
        home.home_file(QStringLiteral("Documents/Morvalen/pricing_config_GENERAL_metric_EUR.json")),
        R"({"materials": [{"match": "Concrete", "unit": "m3", "price": 120.0}],
                             "labor": [{"match": "Casting", "unit": "m3", "price": 35.5}]})");
    KelvoranQt& w = make_window();
    ASSERT_EQ(w.price_section().material_price_rules.size(), 1u);
    EXPECT_EQ(w.price_section().material_price_rules[0]["match"], "Concrete");
    ASSERT_EQ(w.price_section().labor_price_rules.size(), 1u);
    EXPECT_DOUBLE_EQ(w.price_section().labor_price_rules[0]["price"].get<double>(), 35.5);
}

TEST_F(MainWindowTest, BrokenPriceBookFallsBackToTheSampleProject)
{
    // A book whose top level is a list cannot be read as a book; with no unsaved-project autosave
    // the sample project's book is used and becomes the current book.
    const QString book = TempHome::write_text(
        home.home_file(QStringLiteral("Documents/Morvalen/pricing_config_GENERAL_metric_EUR.json")),
        "[1, 2]");
    TempHome::write_text(home.app_file(QStringLiteral("samples/project.sample.json")),
                         R"({"price_book": {"materials": [{"match": "Brick", "unit": "m2", "price": 48.0}],
                                            "labor": []}})");
    KelvoranQt& w = make_window();
    ASSERT_EQ(w.price_section().material_price_rules.size(), 1u);
    EXPECT_EQ(w.price_section().material_price_rules[0]["match"], "Brick");
    EXPECT_TRUE(w.price_section().labor_price_rules.empty());
    const Json written = parse_json(TempHome::read_all(book).toStdString());
    ASSERT_TRUE(written.is_object());
    ASSERT_EQ(written["materials"].size(), 1u);
    EXPECT_EQ(written["materials"][0]["match"], "Brick");
    // The book that could not be read is the user's: its bytes are kept beside it.
    EXPECT_EQ(TempHome::read_all(book + QStringLiteral(".unreadable.bak")), QByteArray("[1, 2]"));
}

TEST_F(MainWindowTest, AddressBookIsLoadedAsTheWindowIsBuilt)
{
    // Settled by start-up: the file of the earlier name is carried over, or an empty list made.
    carry_over_legacy_files();
    const QString path = contacts_file();
    TempHome::write_text(path, R"({"contacts": [{"name": "Masons", "contacts": [{"name": "Anna Tamm",
                                   "email": "anna@example.com"}]}],
                                   "smtp": {"host": "smtp.example.com", "port": 587, "use_ssl": false}})");
    KelvoranQt& w = make_window();
    ASSERT_EQ(w.contacts_section().contact_groups.size(), 1u);
    EXPECT_EQ(w.contacts_section().contact_groups[0].name, "Masons");
    ASSERT_EQ(w.contacts_section().contact_groups[0].contacts.size(), 1u);
    EXPECT_EQ(w.contacts_section().contact_groups[0].contacts[0].last_name, "Tamm");
    EXPECT_EQ(w.contacts_section().smtp_settings["port"], 587);
    EXPECT_EQ(w.contacts_section().smtp_settings["use_ssl"], false);
    // The older full name is written back as first and last name.
    const Json written = parse_json(TempHome::read_all(path).toStdString());
    EXPECT_EQ(written["contacts"][0]["contacts"][0]["first_name"], "Anna");
    EXPECT_FALSE(written["contacts"][0]["contacts"][0].contains("name"));
}

// Entry texts of a menu, "---" for a separator, each disabled entry marked with a leading "!".
QStringList entry_texts(const QMenu* menu)
{
    QStringList entries;
    for (const QAction* action : menu->actions()) {
        if (action->isSeparator())
            entries << QStringLiteral("---");
        else
            entries << (action->isEnabled() ? QString() : QStringLiteral("!")) + action->text();
    }
    return entries;
}

const QMenu* submenu(const QMenu* menu, const QString& title)
{
    for (const QAction* action : menu->actions()) {
        if (action->menu() != nullptr && action->text() == title)
            return action->menu();
    }
    return nullptr;
}

bool has_tab(const QTabWidget* tabs, const QString& title)
{
    for (int i = 0; i < tabs->count(); ++i) {
        if (tabs->tabText(i) == title)
            return true;
    }
    return false;
}

// The flags reach the window the way start-up gets them: from MORVALEN_FEATURES and the settings
// file, settled once and handed to the window's constructor.
TEST_F(MainWindowTest, FlagsSettledAtStartUpShapeTheMenusAndTabs)
{
    struct Case
    {
        const char* environment;
        const char* settings;
        QStringList auto_menu_head;
        bool quote_tab;
        bool viewer_button;
        bool footprint_debug;
    };
    const std::vector<Case> cases = {
        {nullptr,
         nullptr,
         {"Auto Rooms", "Auto Walls", "Auto Openings", "Auto Finish Layers"},
         true,
         true,
         false},
        {"auto_vector", nullptr, {"Auto Vector", "---", "Auto Rooms"}, true, true, false},
        {"auto_vector_legend,-quote_tab",
         R"({"features": ["-reference_viewer", "footprint_debug"]})",
         {"Use legend/sample area", "Clear legend/sample area", "---", "Auto Rooms"},
         false,
         false,
         true},
        {"-auto_vector",
         R"({"features": "auto_vector, no_such_flag"})",
         {"Auto Rooms", "Auto Walls", "Auto Openings", "Auto Finish Layers"},
         true,
         true,
         false},
    };
    const QByteArray old = qgetenv(FEATURES_ENVIRONMENT_VARIABLE);
    const bool had = qEnvironmentVariableIsSet(FEATURES_ENVIRONMENT_VARIABLE);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.environment ? c.environment : "shipped");
        if (c.environment)
            qputenv(FEATURES_ENVIRONMENT_VARIABLE, QByteArray(c.environment));
        else
            qunsetenv(FEATURES_ENVIRONMENT_VARIABLE);
        QFile::remove(ui_layout_file());
        if (c.settings)
            TempHome::write_text(ui_layout_file(), QByteArray(c.settings));
        win = std::make_unique<KelvoranQt>(load_feature_flags());

        ASSERT_NE(win->btn_auto_menu->menu(), nullptr);
        EXPECT_EQ(entry_texts(win->btn_auto_menu->menu()).mid(0, c.auto_menu_head.size()), c.auto_menu_head);
        EXPECT_EQ(has_tab(win->tabs, QStringLiteral("Quote")), c.quote_tab);
        EXPECT_EQ(!win->btn_reference_pdf_viewer->isHidden(), c.viewer_button);
        const QMenu* linked = submenu(win->btn_item_view_menu->menu(), QStringLiteral("Linked"));
        ASSERT_NE(linked, nullptr);
        // Built and bound: with its flag the entry works.
        EXPECT_EQ(entry_texts(linked).contains(QStringLiteral("Footprint debug")), c.footprint_debug);
        win.reset();
    }
    if (had)
        qputenv(FEATURES_ENVIRONMENT_VARIABLE, old);
    else
        qunsetenv(FEATURES_ENVIRONMENT_VARIABLE);
}

TEST_F(MainWindowTest, BurstOfRequestsRunsTheAutosaveOnce)
{
    KelvoranQt& w = make_window();
    for (int i = 0; i < 10; ++i)
        w.autosave_project();
    EXPECT_TRUE(w.session_section()._has_unsaved_changes);
    EXPECT_EQ(autosave_runs, 0);
    ASSERT_TRUE(w._autosave_timer->isActive());
    EXPECT_EQ(w._autosave_timer->interval(), 15000);
    // Restarted by the last request, so the full delay is still ahead (with seconds to spare for a
    // loaded machine that stalls this thread between the two lines).
    EXPECT_GT(w._autosave_timer->remainingTime(), 10000);

    expire(w._autosave_timer);
    EXPECT_EQ(autosave_runs, 1);
    EXPECT_FALSE(w._autosave_timer->isActive());

    // A request while loading still schedules; the guarded write itself holds back meanwhile.
    w.session_section()._loading_project = true;
    w.autosave_project();
    EXPECT_TRUE(w._autosave_timer->isActive());
}

TEST_F(MainWindowTest, ShortStartAfterNewItemAppliesOnce)
{
    KelvoranQt& w = make_window();
    w._start_autosave_after_new_item();
    EXPECT_TRUE(w.session_section()._has_unsaved_changes);
    ASSERT_TRUE(w._autosave_timer->isActive());
    EXPECT_EQ(w._autosave_timer->interval(), 1800);
    // Well short of the standard delay (coarse timers may round up by a few per cent).
    EXPECT_LT(w._autosave_timer->remainingTime(), 2000);

    expire(w._autosave_timer);
    EXPECT_EQ(autosave_runs, 1);
    EXPECT_EQ(w._autosave_timer->interval(), 15000);

    // A request within the short delay waits the full delay again.
    w._start_autosave_after_new_item();
    w.autosave_project();
    EXPECT_EQ(w._autosave_timer->interval(), 15000);
    EXPECT_GT(w._autosave_timer->remainingTime(), 10000);
}

TEST_F(MainWindowTest, SwitchedOffSchedulesAndFlushesNothing)
{
    KelvoranQt& w = make_window();
    w.autosave_project();
    ASSERT_TRUE(w._autosave_timer->isActive());
    w.session_section()._has_unsaved_changes = false;

    // Switching off drops the pending autosave and does not mark the project changed.
    w.set_autosave_enabled(false);
    EXPECT_FALSE(w._autosave_timer->isActive());
    EXPECT_FALSE(w.session_section()._has_unsaved_changes);

    w.autosave_project();
    w._start_autosave_after_new_item();
    EXPECT_TRUE(w.session_section()._has_unsaved_changes);
    EXPECT_FALSE(w._autosave_timer->isActive());
    w._flush_autosave_now();
    w._persist_delete_now();
    EXPECT_EQ(autosave_runs, 0);

    // Switching on writes nothing and starts nothing; the next request does.
    w.set_autosave_enabled(true);
    EXPECT_FALSE(w._autosave_timer->isActive());
    EXPECT_EQ(autosave_runs, 0);
    w.autosave_project();
    EXPECT_TRUE(w._autosave_timer->isActive());
}

TEST_F(MainWindowTest, FlushWritesAtOnceAndCancelsThePendingTimer)
{
    KelvoranQt& w = make_window();
    w._start_autosave_after_new_item();
    w._persist_delete_now();
    EXPECT_EQ(autosave_runs, 1);
    EXPECT_FALSE(w._autosave_timer->isActive());
    EXPECT_EQ(w._autosave_timer->interval(), 15000);

    // A failing flush goes to the error log under its tag, and the caller goes on.
    w._run_guarded_autosave = [](KelvoranQt&) { throw std::runtime_error("disk full"); };
    EXPECT_NO_THROW(w._flush_autosave_now());
    const QString log = QString::fromUtf8(TempHome::read_all(w._err_log_path));
    EXPECT_TRUE(log.contains(QStringLiteral("] flush_autosave_now: disk full"))) << log.toStdString();
}

TEST_F(MainWindowTest, FailingTimerCallbackIsLoggedAndTheTimerStaysReady)
{
    KelvoranQt& w = make_window();
    QLabel* status = w.lbl_status;
    if (status == nullptr) {
        status = new QLabel(&w);
        status->setObjectName(QStringLiteral("lbl_status"));
    }
    status->setText(QStringLiteral("Ready"));
    w._run_guarded_autosave = [](KelvoranQt&) { throw std::runtime_error("payload broken"); };

    w.autosave_project();
    expire(w._autosave_timer);
    const QString log = QString::fromUtf8(TempHome::read_all(get_log_path()));
    EXPECT_TRUE(log.contains(QStringLiteral("[ERROR] kelvoran: Callback failed: autosave_project")))
        << log.toStdString();
    // The timers report nothing on the status line.
    EXPECT_EQ(status->text(), QStringLiteral("Ready"));

    w.autosave_project();
    EXPECT_TRUE(w._autosave_timer->isActive());
}

// Qt deletes the widgets after the window's members and its subsystems' state are gone, and they
// still send signals then: a plan view that loses its scene resizes its scroll bars, the main tabs
// lose their pages. None of it reaches a handler of the window.
TEST_F(MainWindowTest, WidgetsDeletedWithTheWindowReachNoneOfItsHandlers)
{
    KelvoranQt& w = make_window();
    ASSERT_NE(w.view, nullptr);
    ASSERT_NE(w.scene, nullptr);
    ASSERT_NE(w.tabs, nullptr);
    auto reached = std::make_shared<int>(0);
    QScrollBar* bar = w.view->horizontalScrollBar();
    QObject::connect(bar, &QScrollBar::rangeChanged, &w, [reached] { ++*reached; });
    QObject::connect(w.tabs, &QTabWidget::currentChanged, &w, [reached] { ++*reached; });
    // A plan wider than the view: its scroll bar has a range the scene's going takes away.
    w.scene->setSceneRect(0, 0, 100000, 100000);
    w.view->setScene(w.scene);
    ASSERT_GT(bar->maximum(), 0);
    const int while_alive = *reached;
    EXPECT_GT(while_alive, 0);
    win.reset();
    EXPECT_EQ(*reached, while_alive);
}

} // namespace
} // namespace kelvoran::ui
