/*
 * Checks which paths the application uses for its folders and files, with a temporary home and
 * application folder in place of the real ones. The first test pins the plain paths; the other two
 * pin the choice between application folder and documents folder, which turns on whether the first
 * can be written.
 */
#include "kelvoran/base/app_paths.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <QDir>

TEST(AppPaths, HomeAndDocumentsFollowTheEnvironment)
{
    kelvoran::testing::TempHome home;
    EXPECT_EQ(kelvoran::home_dir(), QDir::cleanPath(home.home()));
    EXPECT_EQ(kelvoran::documents_dir(), QDir::cleanPath(home.home()) + "/Documents/Morvalen");
    EXPECT_EQ(kelvoran::documents_path("a.json"),
              QDir::cleanPath(home.home()) + "/Documents/Morvalen/a.json");
    EXPECT_EQ(kelvoran::app_dir(), QDir::cleanPath(home.app()));
    kelvoran::set_app_dir(home.home_file("elsewhere"));
    EXPECT_EQ(kelvoran::app_dir(), QDir::cleanPath(home.home_file("elsewhere")));
}

TEST(AppPaths, WritableApplicationFolderHoldsItsOwnFiles)
{
    kelvoran::testing::TempHome home;
    ASSERT_TRUE(kelvoran::app_dir_writable());
    // With a writable folder, reading and writing agree on one path even though last_standard.json
    // does not exist yet.
    EXPECT_EQ(kelvoran::app_data_write_path("last_standard.json"), home.app_file("last_standard.json"));
    EXPECT_EQ(kelvoran::app_data_read_path("last_standard.json"), home.app_file("last_standard.json"));
    // The probe file used to test writability is gone again.
    EXPECT_EQ(QDir(home.app()).entryList(QDir::Files | QDir::Hidden).size(), 0);
}

TEST(AppPaths, UnwritableApplicationFolderFallsBackToDocuments)
{
    kelvoran::testing::TempHome home;
    // A folder that cannot be created behaves like a read-only install, also for root.
    kelvoran::testing::TempHome::write_text(home.home_file("ro"), "file, not a folder");
    kelvoran::set_app_dir(home.home_file("ro/app"));
    ASSERT_FALSE(kelvoran::app_dir_writable());
    const QString fallback = kelvoran::documents_path("application/opening_code_map.json");
    EXPECT_EQ(kelvoran::app_data_write_path("opening_code_map.json"), fallback);
    // Until the user has written one, the shipped file is read.
    EXPECT_EQ(kelvoran::app_data_read_path("opening_code_map.json"),
              home.home_file("ro/app/opening_code_map.json"));
    // Nothing but the existence of the fallback file changes here, so the read path has to be
    // worked out again on the second call, not remembered from the first.
    kelvoran::testing::TempHome::write_text(fallback, "{}");
    EXPECT_EQ(kelvoran::app_data_read_path("opening_code_map.json"), fallback);
}
