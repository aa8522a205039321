// Project files with earthworks of any shape (the earthwork seeds of the project reader's fuzz
// corpus, fuzz/corpus): each opens, the full pass leaves every quantity finite and not negative,
// and what the next save writes opens again to the same earthworks.

#include "kelvoran/earthworks/earthwork_volumes.h"
#include "kelvoran/prices/price_book.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/project_io.h"
#include "kelvoran/project/project_reader.h"
#include "kelvoran/project/project_state.h"
#include "test_support.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cmath>

namespace kelvoran {
namespace {

// Each corpus file goes through the same steps: open, measure in place, check the numbers, save,
// open again, compare. The order matters, because the measured values are part of what is saved.
TEST(EarthworkProjectInput, CorpusFilesOpenAndMeasure)
{
    testing::TempHome home;
    const QString dir = QDir::cleanPath(
        QDir(QStringLiteral(MORVALEN_TEST_DATA_DIR)).absoluteFilePath(QStringLiteral("../../fuzz/corpus")));
    const QStringList files = QDir(dir).entryList({QStringLiteral("earthworks-*.morv")}, QDir::Files);
    // Without this, a wrong folder or a renamed corpus would leave the loop empty and the test
    // would pass having read nothing.
    ASSERT_GE(files.size(), 2);
    // The same options serve both openings. With the lock and the price book switched off, the
    // test asks for no such writes beside the corpus files.
    OpenOptions options;
    options.take_lock = false;
    options.write_price_book = false;
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        ProjectState state;
        ASSERT_TRUE(open_project_file(state, QDir(dir).filePath(file), options).opened());
        // A file without earthworks would pass all the checks below without testing a thing.
        ASSERT_FALSE(state.earthworks.empty());
        // Holds the state by reference, so each path is looked up in the project that was just
        // opened.
        const auto scale = [&state](const QString& path) { return scale_for(state._pdf_state, path); };
        earthwork_full_pass(state.earthworks, scale, state.unit_system);
        for (const EarthworkMeasurement& e : state.earthworks) {
            for (const double v : {e.value, e.deducted, e.depth, e.slope_backfill_value, e.existing_level,
                                   e.planned_level, e.bottom_level}) {
                EXPECT_TRUE(std::isfinite(v)) << e.id;
            }
            // Fails for a value that is not a number too, since such a comparison is false.
            EXPECT_GE(e.value, 0.0) << e.id;
            for (const Point& p : e.points)
                EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y)) << e.id;
        }
        // The copy goes into the temporary home and never over the corpus file; each round uses
        // the same name again.
        const QString again = home.home_file(QStringLiteral("again.morv"));
        save_project_file(again, collect_project_snapshot(state));
        ProjectState reopened;
        ASSERT_TRUE(open_project_file(reopened, again, options).opened());
        // The reopened project is compared without a full pass of its own, so the measured
        // quantities must come back from the file exactly, not merely within a tolerance.
        EXPECT_EQ(reopened.earthworks, state.earthworks);
    }
}

TEST(EarthworkProjectInput, NetExcavationPastedOntoItselfKeepsOneVolume)
{
    testing::TempHome home;
    const QString path = QDir::cleanPath(QDir(QStringLiteral(MORVALEN_TEST_DATA_DIR))
                                             .absoluteFilePath(QStringLiteral(
                                                 "../../fuzz/corpus/earthworks-net-pasted-onto-itself.morv")));
    OpenOptions options;
    options.take_lock = false;
    options.write_price_book = false;
    ProjectState state;
    ASSERT_TRUE(open_project_file(state, path, options).opened());
    // The lines below read entries 0 and 1 by position, so a file with another number of
    // earthworks must stop here.
    ASSERT_EQ(state.earthworks.size(), 3u);
    const double pxpm = scale_for(state._pdf_state, state.earthworks[0].pdf_path);
    if (!(pxpm > 0.0))
        GTEST_SKIP() << "the file's drawing has no scale";
    earthwork_full_pass(
        state.earthworks, [&state](const QString& p) { return scale_for(state._pdf_state, p); }, state.unit_system);
    // The first pit keeps its volume less the stripping's share; the second, lying on it, none.
    EXPECT_NEAR(state.earthworks[0].value, 200.0 - 30.0, 1e-6);
    // The second pit would hold 200 by itself. All of it is deducted, 200 − 200 = 0, because the
    // first pit already counts that ground; the shared volume is thus not lost from both.
    EXPECT_NEAR(state.earthworks[1].value, 0.0, 1e-9);
    EXPECT_NEAR(state.earthworks[1].deducted, 200.0, 1e-6);
}

} // namespace
} // namespace kelvoran
