// Page rasters under the pixel cap, the raster cache, the tile planner driven step by step without
// timers or threads, and the worker-side tile renderer.

#include "kelvoran/measuring/tool_mode.h"
#include "kelvoran/pdf/pdf_engine.h"
#include "kelvoran/pdf/pdf_writer.h"
#include "kelvoran/project/pdf_geometry.h"
#include "kelvoran/project/pdf_renderer.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <mutex>
#include <set>
#include <thread>

using namespace kelvoran;

namespace {

// Page sizes are in points, 72 to the inch, so pixels_at turns them into pixels with a factor of
// dpi / 72 on each side.
struct Sheet
{
    const char* name;
    double width;
    double height;
};
const Sheet kA0{"A0", 2384, 3370};
const Sheet kA1{"A1", 1684, 2384};
const Sheet kA3{"A3", 842, 1191};
// Large enough that the cap leaves it only 78 dpi, which is below the 96 dpi floor and below the
// lowest quality level.
const Sheet kHuge{"10000 pt", 10000, 10000};
const Sheet kLetter{"Letter", 612, 792};

// Both sides scale with the dpi, so the count grows with its square: Letter is 484,704 pixels at
// 72 dpi and four times that at 144.
double pixels_at(const Sheet& s, int dpi)
{
    return s.width * s.height * (dpi / 72.0) * (dpi / 72.0);
}

// Page 0 is wider than it is high and its fan of lines has no symmetry, so a wrong turn or a
// swapped axis changes the raster. Page 1 is blank and is there for tests that need a second valid
// page index.
QByteArray drawing_pdf()
{
    QByteArray c = "1 w ";
    for (int i = 0; i < 30; ++i)
        c += QByteArray::number(10 + i * 6) + " 10 m " + QByteArray::number(200 - i * 3) + " 140 l S ";
    c += "0.3 g 40 40 50 30 re f";
    return write_simple_pdf({PdfPageSpec{{0, 0, 220, 160}, 0, c}, PdfPageSpec{{0, 0, 100, 100}, 0, ""}});
}

} // namespace

TEST(PdfRenderer, PixelCapPicksTheQuality)
{
    struct Case
    {
        Sheet sheet;
        int requested;
        int effective;
    };
    // A request above what the page can take drops to the next quality level that fits: A1 can
    // take 393 dpi, so 400 becomes 300. When no level fits, the page's own limit is used, as with
    // 78 for the huge sheet. A request of 0 means the default of 220, and anything lower than 72
    // is raised to 72.
    const Case cases[] = {
        {kA0, 220, 220},  {kA0, 300, 220},       {kA0, 1000, 220},  {kA1, 400, 300},   {kA3, 800, 600},
        {kA3, 600, 600},  {kLetter, 1000, 1000}, {kLetter, 0, 220}, {kLetter, 50, 72}, {kHuge, 150, 78},
        {kHuge, 220, 78}, {kHuge, 1000, 78},     {kHuge, 60, 72},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.sheet.name << " at " << c.requested);
        const int effective = effective_render_dpi(c.sheet.width, c.sheet.height, c.requested);
        EXPECT_EQ(effective, c.effective);
        // No full page goes above the cap, not even where the 96 dpi floor would have.
        EXPECT_LE(pixels_at(c.sheet, effective), kRenderPixelCap);
    }
    // The argument is the page area in square points and the result is a whole dpi before any
    // snapping to a level. For the area of 1e8 below, 78 dpi gives about 117.4 million pixels,
    // while 79 would already give about 120.4 million.
    EXPECT_EQ(safe_render_dpi(2384.0 * 3370.0), 278);
    EXPECT_EQ(safe_render_dpi(1684.0 * 2384.0), 393);
    EXPECT_EQ(safe_render_dpi(842.0 * 1191.0), 787);
    EXPECT_EQ(safe_render_dpi(1e8), 78);
}

TEST(PdfRenderer, QualityLevelsAndMessages)
{
    const auto& levels = quality_levels();
    // Has to stop the test on failure, because the lines below index up to levels[6].
    ASSERT_EQ(levels.size(), 7u);
    EXPECT_EQ(levels[0].label, QStringLiteral("Fast - 150 dpi"));
    EXPECT_EQ(levels[1].label, QStringLiteral("Standard - 220 dpi"));
    EXPECT_EQ(levels[6].label, QStringLiteral("Max zoom - 1000 dpi"));
    const int dpis[] = {150, 220, 300, 400, 600, 800, 1000};
    // Label, dpi and index must agree for each level, since quality_index_for_dpi has to lead back
    // to the same entry of the list.
    for (std::size_t i = 0; i < levels.size(); ++i) {
        EXPECT_EQ(levels[i].dpi, dpis[i]);
        EXPECT_TRUE(levels[i].label.endsWith(QStringLiteral(" - %1 dpi").arg(dpis[i])));
        EXPECT_EQ(quality_index_for_dpi(dpis[i]), static_cast<int>(i));
    }
    // A dpi between two levels is not rounded to a neighbour: it has no index, and its label comes
    // from custom_quality_label.
    EXPECT_EQ(quality_index_for_dpi(180), -1);
    EXPECT_EQ(custom_quality_label(180), QStringLiteral("Custom (180 dpi)"));

    EXPECT_EQ(quality_limited_message(220, 300),
              QStringLiteral("Quality limited to 220 dpi for this large PDF page (selected 300 dpi)."));
    // An empty message is the sign that nothing was limited, so equal values must not produce any
    // text.
    EXPECT_TRUE(quality_limited_message(300, 300).isEmpty());
    // Below 96 dpi a second sentence is added to the message; at 220 dpi, as above, the first one
    // stands alone.
    EXPECT_EQ(quality_limited_message(78, 220),
              QStringLiteral(
                  "Quality limited to 78 dpi for this large PDF page (selected 220 dpi). The page is too "
                  "large for 96 dpi within the pixel limit; zoom in for detail."));
}

TEST(PdfRenderer, PageRenderForTheSceneUsesTheCache)
{
    const PdfDocument doc = PdfDocument::open(drawing_pdf());
    PageRasterCache cache;
    const QString key = QStringLiteral("embedded://d.pdf#000000000000");
    const PageRender first = render_page_for_scene(doc, key, 0, 90, 300, kSceneZoom, &cache);
    EXPECT_FALSE(first.from_cache);
    EXPECT_EQ(first.effective_dpi, 300);
    EXPECT_FALSE(first.tiles_wanted);
    EXPECT_TRUE(first.message.isEmpty());
    // Turned by 90: the raster is 160 x 220 points at 300 dpi.
    EXPECT_EQ(first.image.width(), std::lround(160 * 300 / 72.0));
    // 220 * 300 / 72 is 916.67, so the image has 917 rows; the page's width has become the height
    // through the quarter turn.
    EXPECT_EQ(first.image.height(), std::lround(220 * 300 / 72.0));
    // scene_scale maps image pixels to scene units, so the scaled image must span the turned
    // page's 160 points times kSceneZoom. The tolerance of one unit leaves room for the image
    // width having been rounded to whole pixels.
    EXPECT_NEAR(first.scene_scale * first.image.width(), 160 * kSceneZoom, 1.0);

    const PageRender again = render_page_for_scene(doc, key, 0, 90, 300, kSceneZoom, &cache);
    EXPECT_TRUE(again.from_cache);
    EXPECT_EQ(again.image, first.image);
    // Each of these three calls changes one part of the key, first the rotation, then the dpi,
    // then the page, and each must miss. A key that left one out would show the wrong raster.
    EXPECT_FALSE(render_page_for_scene(doc, key, 0, 0, 300, kSceneZoom, &cache).from_cache);
    EXPECT_FALSE(render_page_for_scene(doc, key, 0, 90, 220, kSceneZoom, &cache).from_cache);
    EXPECT_FALSE(render_page_for_scene(doc, key, 1, 90, 300, kSceneZoom, &cache).from_cache);
    // The cache argument can be left out, and a requested dpi of 0 is resolved to the default of
    // 220 here as well.
    EXPECT_EQ(render_page_for_scene(doc, key, 1, 0, 0, kSceneZoom).effective_dpi, 220);
    // The document has two pages, so index 2 is the first one out of range; passing a cache does
    // not hide the error.
    EXPECT_THROW(render_page_for_scene(doc, key, 2, 0, 220, kSceneZoom, &cache), PdfError);
}

TEST(PdfRenderer, RasterCacheIsBoundedLeastRecentlyUsedFirst)
{
    const QImage image(100, 100, QImage::Format_RGB888);
    // A row of 100 RGB888 pixels is 300 bytes and needs no padding, so one image is 30,000 bytes.
    const qint64 one = image.sizeInBytes();
    // The budget holds exactly three of these images, so it is the byte limit that forces the
    // eviction below.
    PageRasterCache cache(one * 3, 10);
    const QString a = QStringLiteral("a"), b = QStringLiteral("b");
    cache.insert({a, 0, 0, 220}, image);
    cache.insert({a, 1, 0, 220}, image);
    cache.insert({b, 0, 0, 220}, image);
    // A hit also counts as a use: the order from oldest to newest becomes page 1 of a, page 0 of
    // b, page 0 of a.
    EXPECT_TRUE(cache.find({a, 0, 0, 220}));
    cache.insert({b, 1, 0, 220}, image);
    // Page 1 of a was the least recently used.
    EXPECT_FALSE(cache.find({a, 1, 0, 220}));
    EXPECT_TRUE(cache.find({a, 0, 0, 220}));
    EXPECT_EQ(cache.size(), 3);
    EXPECT_EQ(cache.bytes(), one * 3);
    // At 120,000 bytes this image is larger than the whole 90,000-byte budget, so it is not kept.
    // It must not push out the others on the way either, which the size after drop_pdf confirms.
    cache.insert({b, 2, 0, 220}, QImage(200, 200, QImage::Format_RGB888));
    EXPECT_FALSE(cache.find({b, 2, 0, 220}));
    // Removes both remaining pages of b and gives their bytes back, leaving page 0 of a.
    cache.drop_pdf(b);
    EXPECT_EQ(cache.size(), 1);
    EXPECT_EQ(cache.bytes(), one);
    cache.clear();
    EXPECT_EQ(cache.size(), 0);
}

// ---- Tiles --------------------------------------------------------------------------------------------

TEST(PdfRenderer, TileDpiFollowsTheZoomAndTheSelection)
{
    struct Case
    {
        int selected;
        double scale;
        int dpi;
    };
    // The view scale picks a step and the selected dpi caps it, so 220 stays 220 even at scale 5.
    // A selection below 220 is raised to it, as 150 is. The steps include their lower bound: with
    // 600 selected, 1.59 still gives 400 and 1.6 gives 600.
    for (const Case& c :
         {Case{1000, 1.0, 400}, Case{1000, 2.0, 600}, Case{1000, 3.0, 800}, Case{1000, 5.0, 1000},
          Case{220, 1.0, 220}, Case{220, 5.0, 220}, Case{150, 3.0, 220}, Case{1200, 9.0, 1200},
          Case{600, 1.59, 400}, Case{600, 1.6, 600}})
        EXPECT_EQ(tile_dpi_for(c.selected, c.scale), c.dpi) << c.selected << " at " << c.scale;
}

TEST(PdfRenderer, InteractionsThatPauseTiles)
{
    // With all three flags false the mode alone decides, so these modes must pause the tiles by
    // themselves.
    for (const char* mode : {"edit", "wall", "polygon", "scale", "earthwork_slope_side_select",
                             "opening_relink_select_wall", "move_selection_pending", "auto_legend_select"})
        EXPECT_TRUE(
            interaction_pauses_tiles(tool_mode_from_text(QString::fromLatin1(mode)), false, false, false))
            << mode;
    // The counterpart: these modes, and the empty text, leave the tiles running as long as no flag
    // is set.
    for (const char* mode :
         {"", "select", "count", "opening", "grab", "split", "rotate_selection_target", "reference_apply"})
        EXPECT_FALSE(
            interaction_pauses_tiles(tool_mode_from_text(QString::fromLatin1(mode)), false, false, false))
            << mode;
    EXPECT_FALSE(interaction_pauses_tiles(ToolMode::Select, false, false, false));
    // Each flag is raised alone over a mode that does not pause, which shows that any one of them
    // is enough.
    EXPECT_TRUE(interaction_pauses_tiles(ToolMode::Select, true, false, false));
    EXPECT_TRUE(interaction_pauses_tiles(ToolMode::Select, false, true, false));
    EXPECT_TRUE(interaction_pauses_tiles(ToolMode::Count, false, false, true));
    // Having no mode at all must not mask a flag.
    EXPECT_TRUE(interaction_pauses_tiles(std::nullopt, false, false, true));
}

namespace {

// Used both for the planned view and for the receive calls, so a result is refused for its
// document only if a test passes something else.
const QString kPdf = QStringLiteral("embedded://a.pdf#0123456789ab");

// An A0 sheet at "Max zoom", seen at view scale 1 (tiles of 400 dpi: 184.32 points a side).
TileView view_at(double x, double y, double w, double h, double scale = 1.0, int page = 0)
{
    TileView view;
    view.pdf_path = kPdf;
    view.page_index = page;
    view.page = PdfRect{0, 0, 2384, 3370};
    // PdfRect holds two corners, while the parameters give a corner and a size.
    view.visible = PdfRect{x, y, x + w, y + h};
    view.view_scale = scale;
    view.selected_dpi = 1000;
    return view;
}

// Each task goes back with its own id, key and generation, and with the PDF and page on display;
// the planner compares these before it accepts a tile.
void deliver_all(TilePlanner& planner, const std::vector<TileTask>& tasks)
{
    for (const TileTask& task : tasks)
        EXPECT_TRUE(planner.receive(task.id, task.key, task.generation, kPdf, 0).accepted);
}

} // namespace

TEST(PdfRenderer, TilePlannerRequestsPauseAndGenerations)
{
    TilePlanner planner;
    // With the first argument false the request has no effect: the generation stays 0, so no
    // running task would become stale.
    EXPECT_EQ(planner.request(false, false), TilePlanner::Request::Ignored);
    EXPECT_EQ(planner.generation(), 0);
    EXPECT_EQ(planner.request(true, false), TilePlanner::Request::Restart);
    EXPECT_EQ(planner.generation(), 1);
    // Pausing starts a new generation, so tiles still being rendered are out of date when they
    // arrive. Asking again while paused returns StillPaused, and the two calls together raise the
    // generation by just one.
    EXPECT_EQ(planner.request(true, true), TilePlanner::Request::Pause);
    EXPECT_TRUE(planner.paused());
    EXPECT_EQ(planner.request(true, true), TilePlanner::Request::StillPaused);
    EXPECT_EQ(planner.generation(), 2);
    EXPECT_TRUE(planner.plan(view_at(0, 0, 300, 300), true).empty());
    // Leaving the pause is a restart with another new generation, not a return to the one before.
    EXPECT_EQ(planner.request(true, false), TilePlanner::Request::Restart);
    EXPECT_FALSE(planner.paused());
    EXPECT_EQ(planner.generation(), 3);
}

TEST(PdfRenderer, TilePlannerCutsTheVisibleAreaIntoGridTiles)
{
    TilePlanner planner;
    planner.request(true, false);
    // A tile is 1024 pixels a side, which at 400 dpi is 184.32 points.
    const double side = 1024 * 72.0 / 400;
    // Visible 200..500 x 100..300, grown by the 160-pixel margin (28.8 pt): 171.2..528.8 and
    // 71.2..328.8, so columns 0 to 2 and rows 0 and 1, row by row.
    const auto tasks = planner.plan(view_at(200, 100, 300, 200), false);
    ASSERT_EQ(tasks.size(), 6u);
    const int expected[][2] = {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}};
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        EXPECT_EQ(tasks[i].key.tile_x, expected[i][0]);
        EXPECT_EQ(tasks[i].key.tile_y, expected[i][1]);
        EXPECT_EQ(tasks[i].key.dpi, 400);
        EXPECT_EQ(tasks[i].generation, planner.generation());
        EXPECT_NEAR(tasks[i].clip.x0, tasks[i].key.tile_x * side, 1e-9);
        EXPECT_NEAR(tasks[i].clip.y1, (tasks[i].key.tile_y + 1) * side, 1e-9);
        // plan itself records its tasks as pending, so a caller that drops a task has to report it
        // through fail or the entry stays.
        EXPECT_EQ(planner.pending_generation(tasks[i].key), planner.generation());
    }
    // Pending tiles are not planned twice in one generation.
    EXPECT_TRUE(planner.plan(view_at(200, 100, 300, 200), false).empty());
    // The last column and row stop at the page edge.
    const auto edge = planner.plan(view_at(2300, 3300, 80, 60), false);
    ASSERT_FALSE(edge.empty());
    EXPECT_DOUBLE_EQ(edge.back().clip.x1, 2384);
    EXPECT_DOUBLE_EQ(edge.back().clip.y1, 3370);
}

TEST(PdfRenderer, TilePlannerLimits)
{
    TilePlanner planner;
    planner.request(true, false);
    // More than 14 tiles for the view: nothing.
    EXPECT_TRUE(planner.plan(view_at(0, 0, 900, 900), false).empty());
    // Zoomed out below 0.85: the raster alone.
    EXPECT_TRUE(planner.plan(view_at(0, 0, 100, 100, 0.8), false).empty());
    TileView none = view_at(0, 0, 100, 100);
    // A view without a visible area gives no tasks, as opposed to being taken for the whole page.
    none.visible.reset();
    EXPECT_TRUE(planner.plan(none, false).empty());
    // At most 8 new tasks, less the ones pending, and at least one.
    const auto first = planner.plan(view_at(0, 0, 600, 500), false);
    EXPECT_EQ(first.size(), 8u);
    planner.request(true, false);
    // The eight tasks of the older generation still count as pending and use up the whole
    // allowance. The minimum of one keeps the new view from being starved until they finish.
    const auto second = planner.plan(view_at(0, 0, 600, 500), false);
    EXPECT_EQ(second.size(), 1u);
}

// Two quick pans: the results planned after the first are dropped; those planned after the second
// appear, including tiles whose key was still pending from the first.
TEST(PdfRenderer, StaleResultsAreDroppedWithoutLosingTheNewerTask)
{
    TilePlanner planner;
    planner.request(true, false);
    // The grown view spans 171.2 to 328.8 by 71.2 to 228.8, so columns 0 and 1 of rows 0 and 1.
    const auto early = planner.plan(view_at(200, 100, 100, 100), false);
    ASSERT_EQ(early.size(), 4u);
    planner.request(true, false);
    // The same four keys are still pending from the older generation, yet they are planned again:
    // a pending entry blocks only its own generation. The new task takes over the entry for its
    // key.
    const auto late = planner.plan(view_at(200, 100, 100, 100), false);
    ASSERT_EQ(late.size(), 4u);
    EXPECT_EQ(late[0].key, early[0].key);
    // The early result of the same tile arrives first: dropped, and the late task stays pending.
    EXPECT_FALSE(planner.receive(early[0].id, early[0].key, early[0].generation, kPdf, 0).accepted);
    // Had the stale result cleared the entry by key alone, the newer task would have lost its
    // place and its tile would never show.
    EXPECT_EQ(planner.pending_generation(late[0].key), late[0].generation);
    EXPECT_TRUE(planner.receive(late[0].id, late[0].key, late[0].generation, kPdf, 0).accepted);
    EXPECT_TRUE(planner.is_shown(late[0].key));
    EXPECT_FALSE(planner.pending_generation(late[0].key));
    // A failed task frees only its own entry.
    planner.fail(early[1].id, early[1].key);
    // The entry now belongs to the late task, so a failure reported with the early id must leave
    // it alone.
    EXPECT_TRUE(planner.pending_generation(late[1].key));
    planner.fail(late[1].id, late[1].key);
    EXPECT_FALSE(planner.pending_generation(late[1].key));
    // A result for another page is dropped; a reset drops everything in flight.
    EXPECT_FALSE(planner.receive(late[2].id, late[2].key, late[2].generation, kPdf, 1).accepted);
    // Though refused, the result has ended its task, so the pending entry goes and the tile can be
    // planned again.
    EXPECT_FALSE(planner.pending_generation(late[2].key));
    // Returns the keys of the tiles that were on display, so the caller knows which ones to take
    // down; only late[0] had been accepted.
    const auto removed = planner.reset();
    EXPECT_EQ(removed, std::vector<TileKey>{late[0].key});
    EXPECT_EQ(planner.pending_count(), 0);
    // This task was still pending at the reset, and its own id and generation no longer get it in.
    EXPECT_FALSE(planner.receive(late[3].id, late[3].key, late[3].generation, kPdf, 0).accepted);
    EXPECT_EQ(planner.shown_count(), 0);
}

TEST(PdfRenderer, EvictionTakesTheLeastRecentlyShownTile)
{
    // Room for three shown tiles, so the fourth arrival has to push one out.
    TilePlanner planner(3);
    planner.request(true, false);
    const double side = 1024 * 72.0 / 400;
    // One tile at a time, in columns 0, 1 and 2 of row 5.
    auto one_tile = [&](int column) {
        // The 10-point view sits 40 points inside its tile, more than the 28.8-point margin, so
        // the grown view touches no neighbour.
        return planner.plan(view_at(column * side + 40, 5 * side + 40, 10, 10), false);
    };
    std::vector<TileKey> keys;
    for (int column : {0, 1, 2}) {
        const auto tasks = one_tile(column);
        ASSERT_EQ(tasks.size(), 1u);
        deliver_all(planner, tasks);
        keys.push_back(tasks[0].key);
    }
    // Looking at the first tile again makes it the most recently shown.
    EXPECT_TRUE(one_tile(0).empty());
    const auto fourth = one_tile(3);
    ASSERT_EQ(fourth.size(), 1u);
    const auto arrival = planner.receive(fourth[0].id, fourth[0].key, fourth[0].generation, kPdf, 0);
    EXPECT_TRUE(arrival.accepted);
    // Use order before the arrival was 1, 2, 0, because planning a view over a shown tile
    // refreshes it. By order of arrival alone it would have been column 0, the tile just looked
    // at.
    EXPECT_EQ(arrival.removed, std::vector<TileKey>{keys[1]});
    // Listed from least to most recently shown, so the next one to go would be column 2.
    EXPECT_EQ(planner.shown_keys(), (std::vector<TileKey>{keys[2], keys[0], fourth[0].key}));
}

TEST(PdfRenderer, TileGridStartsAtThePageOrigin)
{
    TilePlanner planner;
    planner.request(true, false);
    TileView view = view_at(0, 0, 0, 0);
    // The origin is away from zero, so a grid counted from 0, 0 would put the clip's corner
    // somewhere other than 100, 50.
    view.page = PdfRect{100, 50, 700, 850};
    view.visible = PdfRect{110, 60, 150, 90};
    // Rotation goes into the key, while the clip stays in the unturned page's coordinates.
    view.rotation = 90;
    const auto tasks = planner.plan(view, false);
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0].key.rotation, 90);
    EXPECT_DOUBLE_EQ(tasks[0].clip.x0, 100);
    EXPECT_DOUBLE_EQ(tasks[0].clip.y0, 50);
}

// At rotation 90 a tile lies exactly over the part of the page raster it details.
TEST(PdfRenderer, TilesLieOverTheRaster)
{
    const QByteArray bytes = drawing_pdf();
    const PdfDocument doc = PdfDocument::open(bytes);
    const PdfRect page = doc.page_bounds(0);
    TileRenderService service;
    for (int rotation : {0, 90, 180, 270}) {
        SCOPED_TRACE(rotation);
        const int dpi = 400;
        const TileKey key{QStringLiteral("embedded://d.pdf#1"), 0, 0, 0, dpi, rotation};
        // A square of 92.16 points is 512 pixels at 400 dpi. The offsets of 36 and 18 points
        // differ, so swapped axes show up in the position.
        const PdfRect clip{page.x0 + 36, page.y0 + 18, page.x0 + 128.16, page.y0 + 110.16};
        const PdfRaster tile = service.render(key, clip, bytes);
        // The width actually rendered is passed in, because the scale has to fit the whole pixels
        // of the tile and not the exact length of the clip.
        const TilePlacement placed = place_tile(page, kSceneZoom, rotation, clip, tile.image.width());
        // Scene units per tile pixel. The tile's x and y count pixels from the corner of the
        // turned full raster, so multiplying by this gives the expected scene position to within
        // one tile pixel.
        const double scale = kSceneZoom / (dpi / 72.0);
        EXPECT_NEAR(placed.position.x, tile.x * scale, scale);
        EXPECT_NEAR(placed.position.y, tile.y * scale, scale);
        EXPECT_NEAR(placed.scale, scale, scale * 0.01);
        // The same pixels as the whole page rendered at the tile's dpi.
        const PdfRaster full = doc.render(0, dpi / 72.0, rotation);
        int worst = 0;
        for (int y = 0; y < tile.image.height(); y += 3) {
            for (int x = 0; x < tile.image.width(); x += 3)
                worst = std::max(worst, std::abs(qGray(tile.image.pixel(x, y)) -
                                                 qGray(full.image.pixel(x + tile.x, y + tile.y))));
        }
        // Within the sub-pixel differences of edges entering through a clip's border.
        EXPECT_LE(worst, 32);
    }
}

TEST(PdfRenderer, TileServiceRendersOnWorkerThreadsFromBytesOnly)
{
    const QByteArray bytes = drawing_pdf();
    const PdfRect clip{0, 0, 110, 80};
    // One service is shared by all threads, but it keeps open documents for each thread
    // separately, as documents_on_this_thread shows.
    TileRenderService service;
    const TileKey key{QStringLiteral("embedded://d.pdf#1"), 0, 0, 0, 300, 90};
    // Rendered directly, without the service, to give the workers' images something independent to
    // match.
    const QImage reference = PdfDocument::open(bytes).render(0, 300 / 72.0, 90, clip).image;
    int matches[2] = {0, 0};
    int open_after_forget[2] = {-1, -1};
    std::vector<std::thread> workers;
    for (int t = 0; t < 2; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < 8; ++i)
                matches[t] += service.render(key, clip, bytes).image == reference;
            // Eight renders of one key must leave one open document on the thread: it is reused,
            // not opened per tile.
            open_after_forget[t] = service.documents_on_this_thread();
        });
    }
    // Joining comes before the results are read, since the workers write to these plain arrays
    // without a lock.
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_EQ(matches[0], 8);
    EXPECT_EQ(matches[1], 8);
    EXPECT_EQ(open_after_forget[0], 1);

    // The PNG form decodes to the same raster.
    EXPECT_EQ(
        QImage::fromData(service.render_png(key, clip, bytes), "PNG").convertToFormat(QImage::Format_RGB888),
        reference);
    // The render_png call above ran on this thread and opened its own copy here; the workers'
    // documents do not count.
    EXPECT_EQ(service.documents_on_this_thread(), 1);
    service.forget_pdf(QStringLiteral("embedded://other#2"));
    EXPECT_EQ(service.documents_on_this_thread(), 1);
    service.forget_pdf(key.pdf_path);
    EXPECT_EQ(service.documents_on_this_thread(), 0);
    (void)service.render(key, clip, bytes);
    service.forget_all();
    EXPECT_EQ(service.documents_on_this_thread(), 0);

    // Opened ahead of its first render: the copy is kept; bytes that are no PDF are refused and
    // leave nothing open.
    service.open_document(key.pdf_path, bytes);
    EXPECT_EQ(service.documents_on_this_thread(), 1);
    EXPECT_THROW(service.open_document(QStringLiteral("embedded://none#3"), QByteArray()), PdfError);
    EXPECT_THROW(service.open_document(QStringLiteral("embedded://bad#4"), QByteArray("no PDF at all")),
                 PdfError);
    EXPECT_EQ(service.documents_on_this_thread(), 1);
    service.forget_all();

    // A worker applies a forget made on the GUI thread at its next task.
    int before = -1, after = -1;
    // These two promises fix the order: the worker renders, this thread forgets the PDF, and only
    // then does the worker start its next task.
    std::promise<void> rendered, forgotten;
    std::thread worker([&] {
        (void)service.render(key, clip, bytes);
        before = service.documents_on_this_thread();
        rendered.set_value();
        forgotten.get_future().wait();
        (void)service.render({QStringLiteral("embedded://e.pdf#2"), 0, 0, 0, 300, 0}, clip, bytes);
        // The worker has opened a second PDF by now, so a count of one means the first was closed
        // at the start of this task; without the forget it would be two.
        after = service.documents_on_this_thread();
    });
    rendered.get_future().wait();
    service.forget_pdf(key.pdf_path);
    forgotten.set_value();
    worker.join();
    EXPECT_EQ(before, 1);
    EXPECT_EQ(after, 1);

    // A tile never opens a file, even when its key names a readable PDF on disk.
    QTemporaryDir dir;
    const QString path =
        kelvoran::testing::TempHome::write_text(QDir(dir.path()).filePath(QStringLiteral("p.pdf")), bytes);
    // The path leads to a valid PDF, but the call below passes no bytes, so it must throw instead
    // of reading the disk.
    const TileKey by_path{path, 0, 0, 0, 300, 0};
    EXPECT_THROW(service.render(by_path, clip, QByteArray()), PdfError);
    EXPECT_THROW(service.render(key, clip, QByteArray("not a pdf")), PdfError);
}

// ---- Full-page renders off the GUI thread ---------------------------------------------------------

TEST(PdfRenderer, OnlyThePageRenderBegunLastIsUsed)
{
    PageRenderJobs jobs;
    EXPECT_FALSE(jobs.pending());
    const PageRasterKey page1{QStringLiteral("embedded://a#1"), 0, 0, 220};
    const PageRasterKey page2{QStringLiteral("embedded://a#1"), 1, 0, 220};
    const PageRenderJobs::Job first = jobs.begin(page1);
    EXPECT_TRUE(jobs.pending());
    EXPECT_FALSE(first.cancel->cancelled());

    // Another page: the first render is cancelled and its result, should it still come, is stale.
    const PageRenderJobs::Job second = jobs.begin(page2);
    // begin cancels the job before it, so there is at most one render whose result still matters.
    EXPECT_TRUE(first.cancel->cancelled());
    EXPECT_FALSE(second.cancel->cancelled());
    EXPECT_NE(first.generation, second.generation);
    EXPECT_EQ(jobs.pending_job()->key, page2);
    // finish tells the caller whether to use the result, and it has to be asked first. A stale
    // generation is refused and leaves the newer job pending.
    EXPECT_FALSE(jobs.finish(first.generation));
    EXPECT_TRUE(jobs.pending());
    EXPECT_TRUE(jobs.finish(second.generation));
    EXPECT_FALSE(jobs.pending());
    EXPECT_FALSE(jobs.finish(second.generation)) << "a result is used once";

    // A cleared page abandons the render in flight.
    const PageRenderJobs::Job third = jobs.begin(page1);
    // Cancels the running job and clears the pending one, so a result that arrives anyway is
    // refused by finish.
    jobs.abandon();
    EXPECT_TRUE(third.cancel->cancelled());
    EXPECT_FALSE(jobs.pending());
    EXPECT_FALSE(jobs.finish(third.generation));
}

TEST(PdfRenderer, BandsRunOnThePoolAndTheCallingThread)
{
    struct Case
    {
        int pool_threads; // 0: no pool
        int count;
    };
    // The cases cover no pool, a single band with threads to spare, far more bands than threads,
    // and a pool with one thread.
    for (const Case c : {Case{0, 5}, Case{3, 1}, Case{3, 40}, Case{1, 7}}) {
        SCOPED_TRACE(c.count);
        std::unique_ptr<QThreadPool> pool;
        if (c.pool_threads > 0) {
            pool = std::make_unique<QThreadPool>();
            pool->setMaxThreadCount(c.pool_threads);
        }
        // Sized once at construction, because atomics can be neither copied nor moved. They count
        // bands that may run at the same time.
        std::vector<std::atomic<int>> runs(static_cast<std::size_t>(c.count));
        std::mutex mutex;
        std::set<std::thread::id> threads;
        run_bands_on_pool(pool.get(), c.count, [&](int band) {
            runs[static_cast<std::size_t>(band)].fetch_add(1);
            // Makes each band last long enough for pool threads to take part before the calling
            // thread has finished them all.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            std::lock_guard<std::mutex> lock(mutex);
            threads.insert(std::this_thread::get_id());
        });
        for (const auto& run : runs)
            EXPECT_EQ(run.load(), 1) << "every band once, all done on return";
        // The calling thread works too, hence one more than the pool has; fewer is allowed, as a
        // pool thread may come too late.
        EXPECT_LE(int(threads.size()), 1 + c.pool_threads);
        if (c.pool_threads == 0) {
            EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});
        }
    }

    // A pool busy with other work does not hold the bands up: the calling thread takes them all.
    QThreadPool busy;
    busy.setMaxThreadCount(1);
    std::promise<void> release;
    // A shared_future can be copied into the task, which a plain future cannot.
    std::shared_future<void> released = release.get_future().share();
    // Occupies the pool's only thread until the promise is set, so no band can run there.
    busy.start([released] { released.wait(); });
    // A plain int is enough here, since with the pool blocked all the bands run on the calling
    // thread.
    int ran = 0;
    run_bands_on_pool(&busy, 6, [&](int) { ++ran; });
    EXPECT_EQ(ran, 6);
    // Must come before waitForDone, which would otherwise wait for a task that never ends.
    release.set_value();
    busy.waitForDone();

    EXPECT_EQ(page_render_bands(1, 5000, 5000), 1);
    // Three bands per thread, as long as the page has the rows and pixels for it.
    EXPECT_EQ(page_render_bands(4, 5000, 5000), 12);
    // 200 rows hold three bands of 64, and this row limit wins over both the twelve that four
    // threads would allow and the minimum of four.
    EXPECT_EQ(page_render_bands(4, 100000, 200), 3) << "bands of at least 64 rows";
    EXPECT_EQ(page_render_bands(16, 5000, 30), 1);
    // A small sheet: bands of about 1.5 million pixels, however many threads there are.
    EXPECT_EQ(page_render_bands(15, 3740, 2420), 6);
    EXPECT_EQ(page_render_bands(15, 1000, 1000), 1);
    EXPECT_EQ(page_render_bands(15, 2000, 1400), 1) << "under two bands' worth of pixels";
    // A page worth banding is never cut into fewer than four: the drawing left when the page has
    // been read is one band's share.
    EXPECT_EQ(page_render_bands(15, 2550, 1650), 4);
    EXPECT_EQ(page_render_bands(2, 2550, 1650), 4);
    EXPECT_EQ(page_render_bands(1, 2550, 1650), 1);
    // The pixels would be enough for 93 bands, so here the three per thread are the limit.
    EXPECT_EQ(page_render_bands(15, 9934, 14042), 45);
}

TEST(PdfRenderer, AFullPageRenderedOnAWorkerMatchesTheGuiThreadsRaster)
{
    const QByteArray bytes = drawing_pdf();
    const PdfDocument doc = PdfDocument::open(bytes);
    TileRenderService service;
    QThreadPool bands;
    bands.setMaxThreadCount(3);
    for (int rotation : {0, 90}) {
        SCOPED_TRACE(rotation);
        // Planned from the page bounds alone, without rendering, so the key can carry the
        // effective dpi before the worker starts.
        const PageRender plan = plan_page_render(doc.page_bounds(0), 300, kSceneZoom);
        const PageRasterKey key =
            page_raster_key(QStringLiteral("embedded://d.pdf#1"), 0, rotation, plan.effective_dpi);
        const QImage gui = render_page_for_scene(doc, key.pdf_key, 0, rotation, 300, kSceneZoom).image;
        QImage worker;
        // The worker gets the bytes and not doc, which stays with this thread; the null pointer
        // means the render cannot be cancelled.
        std::thread thread([&] { worker = service.render_page(key, bytes, nullptr, &bands); });
        thread.join();
        ASSERT_EQ(worker.format(), QImage::Format_RGB32);
        // Stops the test on a mismatch, since the loop reads both images at the same coordinates.
        ASSERT_EQ(worker.size(), gui.size());
        int worst = 0;
        for (int y = 0; y < gui.height(); y += 2)
            for (int x = 0; x < gui.width(); x += 2)
                worst = std::max(worst, std::abs(qGray(worker.pixel(x, y)) - qGray(gui.pixel(x, y))));
        // In bands: within the shades by which a band's scissor moves anti-aliased edges.
        EXPECT_LE(worst, 32);
    }
    // A render cancelled beforehand draws nothing.
    RenderCancel cancel;
    // Cancelled before the call, so the render has to notice it without any progress and report it
    // by throwing, not by returning an empty image.
    cancel.cancel();
    EXPECT_THROW(service.render_page(PageRasterKey{QStringLiteral("embedded://d.pdf#1"), 0, 0, 220}, bytes,
                                     &cancel, &bands),
                 PdfRenderCancelled);
}
