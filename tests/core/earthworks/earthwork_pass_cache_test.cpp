// The full pass with its result cache gives what a pass without one gives, after every kind of
// edit, and computes again only what the edit touched.

#include "kelvoran/earthworks/earthwork_volumes.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace kelvoran {
namespace {

// Compares two ways of running the full pass over the same two-page site: one that keeps results
// in a cache between passes and one that computes everything anew. The first test drives a list
// through a chain of edits and demands equal numbers after each, then that a settled list needs no
// work. The second counts how many earthworks an edit makes the pass compute again. The third
// hands the cache's level models to a calculator and expects the results of one that works without
// them.
constexpr double kPxpm = 100.0;

// Corners go round from (x, y), so edge 1 is the side at x + w. The depth stays at its default,
// and callers that need one set it afterwards.
EarthworkMeasurement shape(int id, const QString& kind, int page, double x, double y, double w, double h)
{
    EarthworkMeasurement e;
    e.id = id;
    e.kind = kind;
    e.name = kind;
    e.pdf_path = QStringLiteral("site.pdf");
    e.page_index = page;
    e.points = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
    return e;
}

EarthworkMeasurement mark(int id, const QString& kind, int page, double x, double y, double level)
{
    EarthworkMeasurement e;
    e.id = id;
    e.kind = kind;
    e.pdf_path = QStringLiteral("site.pdf");
    e.page_index = page;
    e.points = {{x, y}};
    (kind == QLatin1String("existing_level") ? e.existing_level : e.planned_level) = level;
    return e;
}

std::vector<EarthworkMeasurement> site()
{
    std::vector<EarthworkMeasurement> list;
    int id = 1;
    // Both pages get the same 13 earthworks, and edits by index rely on their order: 0 to 7
    // alternate existing and planned marks, 8 is the stripping, 9 the sloped pit, 10 the
    // bottom-level pit, 11 the fill and 12 the road. Ids run on from 1 to 26, so the marks added
    // later as 500 and 600 clash with none.
    for (int page = 0; page < 2; ++page) {
        for (int i = 0; i < 4; ++i) {
            list.push_back(mark(id++, QStringLiteral("existing_level"), page, (i % 2) * 4000.0,
                                (i / 2) * 4000.0, 100.0 + i * 0.3));
            list.push_back(mark(id++, QStringLiteral("planned_level"), page, 200 + (i % 2) * 3600.0,
                                200 + (i / 2) * 3600.0, 99.0 + i * 0.2));
        }
        EarthworkMeasurement strip = shape(id++, QStringLiteral("stripping"), page, 0, 0, 2000, 2000);
        strip.depth = 0.3;
        list.push_back(strip);
        // As drawn, this pit covers 500 to 1500 both ways and the next one 1000 to 2000, so they
        // share a 500 by 500 corner, and the stripping from 0 to 2000 covers both. That gives the
        // net pits something to deduct.
        EarthworkMeasurement pit = shape(id++, QStringLiteral("excavation"), page, 500, 500, 1000, 1000);
        pit.depth = 2.0;
        pit.slope_angle = 45.0;
        pit.net = true;
        list.push_back(pit);
        EarthworkMeasurement second = shape(id++, QStringLiteral("excavation"), page, 1000, 1000, 1000, 1000);
        second.depth_mode = QStringLiteral("bottom_level");
        second.bottom_level = 97.5;
        second.net = true;
        list.push_back(second);
        // No depth is set here, so the fill takes it from the level marks, and a change of marks
        // on its page reaches it.
        EarthworkMeasurement fill = shape(id++, QStringLiteral("fill"), page, 2500, 2500, 800, 800);
        list.push_back(fill);
        EarthworkMeasurement road = shape(id++, QStringLiteral("road"), page, 2500, 200, 1000, 300);
        list.push_back(road);
    }
    return list;
}

void expect_same(const std::vector<EarthworkMeasurement>& cached,
                 const std::vector<EarthworkMeasurement>& fresh, const char* edit)
{
    // Leaves the helper on a size mismatch, since the loop reads both lists at the same position.
    ASSERT_EQ(cached.size(), fresh.size()) << edit;
    for (std::size_t i = 0; i < cached.size(); ++i) {
        SCOPED_TRACE(std::string(edit) + " #" + std::to_string(cached[i].id));
        EXPECT_DOUBLE_EQ(cached[i].value, fresh[i].value);
        EXPECT_DOUBLE_EQ(cached[i].deducted, fresh[i].deducted);
        EXPECT_DOUBLE_EQ(cached[i].depth, fresh[i].depth);
        EXPECT_DOUBLE_EQ(cached[i].slope_backfill_value, fresh[i].slope_backfill_value);
        EXPECT_EQ(cached[i].depth_from_levels, fresh[i].depth_from_levels);
        EXPECT_EQ(cached[i].unit, fresh[i].unit);
    }
}

TEST(EarthworkPassCache, CachedPassesMatchFreshOnesAfterEveryKindOfEdit)
{
    struct Edit
    {
        const char* name;
        std::function<void(std::vector<EarthworkMeasurement>&, double& scale, QString& system)> apply;
    };
    const auto find = [](std::vector<EarthworkMeasurement>& list, const char* kind,
                         int page) -> EarthworkMeasurement& {
        // Returns the first match, so "excavation" means the sloped pit while it stands before the
        // other one. The reference points into the list and must not be kept across an edit that
        // adds or erases entries.
        for (EarthworkMeasurement& e : list) {
            if (e.kind == QLatin1String(kind) && e.page_index == page)
                return e;
        }
        throw std::runtime_error("no such earthwork");
    };
    // Edits pile up: each one works on the list that the earlier ones left, so their order
    // matters. The swap of the pits at 9 and 10 has to come before the stripping at 8 is erased,
    // which moves them to 8 and 9.
    const std::vector<Edit> edits = {
        {"nothing", [](auto&, double&, QString&) {}},
        {"stripping vertex moved",
         [&](auto& l, double&, QString&) {
             find(l, "stripping", 0).points[2] = {2600, 2400};
         }},
        // The net pits keep what they share with each neighbour while both shapes stay: each of
        // these changes one of the two.
        {"stripping moved off the pits",
         [&](auto& l, double&, QString&) {
             for (Point& p : find(l, "stripping", 0).points)
                 p.x += 30000.0;
         }},
        {"stripping moved back",
         [&](auto& l, double&, QString&) {
             for (Point& p : find(l, "stripping", 0).points)
                 p.x -= 30000.0;
         }},
        {"net pit's slope made steeper",
         [&](auto& l, double&, QString&) { find(l, "excavation", 0).slope_angle = 70.0; }},
        {"net pit's working space widened",
         [&](auto& l, double&, QString&) { find(l, "excavation", 0).bottom_offset = 0.6; }},
        {"net pit's slope on one side only",
         [&](auto& l, double&, QString&) { find(l, "excavation", 0).slope_segments = {1}; }},
        {"net pit's typed depth changed",
         [&](auto& l, double&, QString&) { find(l, "excavation", 0).depth = 1.2; }},
        {"stripping of page 1 redrawn across both pits",
         [&](auto& l, double&, QString&) {
             EarthworkMeasurement& strip = find(l, "stripping", 1);
             strip.points = shape(0, strip.kind, 1, 1400, 600, 900, 1500).points;
         }},
        {"existing mark added",
         [](auto& l, double&, QString&) {
             l.push_back(mark(500, QStringLiteral("existing_level"), 0, 1200, 1200, 103.0));
         }},
        {"planned mark moved",
         [&](auto& l, double&, QString&) {
             find(l, "planned_level", 1).points[0] = {900, 700};
         }},
        {"depth typed",
         [&](auto& l, double&, QString&) {
             EarthworkMeasurement& fill = find(l, "fill", 0);
             fill.depth = 0.7;
             fill.depth_from_levels = false;
         }},
        {"bottom level changed",
         [&](auto& l, double&, QString&) { find(l, "excavation", 1).bottom_level = 96.0; }},
        {"net pits swapped", [](auto& l, double&, QString&) { std::swap(l[9], l[10]); }},
        {"stripping deleted", [](auto& l, double&, QString&) { l.erase(l.begin() + 8); }},
        {"marks of page 0 deleted, the pits after them moving up",
         [](auto& l, double&, QString&) {
             // The higher index goes first, because erasing index 0 before it would put a
             // different mark at 3. One planned and one existing mark go, and what follows moves
             // up by two.
             l.erase(l.begin() + 3);
             l.erase(l.begin());
         }},
        {"scale changed", [](auto&, double& scale, QString&) { scale = 80.0; }},
        {"unit system changed", [](auto&, double&, QString& system) { system = QStringLiteral("imperial"); }},
    };
    std::vector<EarthworkMeasurement> cached = site();
    double scale = kPxpm;
    QString system = QStringLiteral("metric");
    EarthworkPassCache cache;
    // Holds the scale by reference, so the edit that sets it to 80 reaches the passes after it.
    const auto scale_of = [&scale](const QString&) { return scale; };
    earthwork_full_pass(cached, scale_of, system, &cache);
    for (const Edit& edit : edits) {
        edit.apply(cached, scale, system);
        // Copied after the edit and before the cached pass, so both passes start from the same
        // input. A later copy would already carry the cached results that it is there to check.
        std::vector<EarthworkMeasurement> fresh = cached;
        earthwork_full_pass(cached, scale_of, system, &cache);
        earthwork_full_pass(fresh, scale_of, system);
        expect_same(cached, fresh, edit.name);
        // A net pit reads the depths its later neighbours had before the pass: the pass after
        // next has them settled, and computes nothing.
        earthwork_full_pass(cached, scale_of, system, &cache);
        earthwork_full_pass(fresh, scale_of, system);
        expect_same(cached, fresh, edit.name);
        earthwork_full_pass(cached, scale_of, system, &cache);
        // The count belongs to the latest pass alone and starts again with each one, so it is read
        // right after the third pass.
        EXPECT_EQ(cache.recomputed(), 0u) << edit.name;
    }
}

TEST(EarthworkPassCache, OnlyWhatAnEditTouchesIsComputedAgain)
{
    std::vector<EarthworkMeasurement> list = site();
    EarthworkPassCache cache;
    const auto scale_of = [](const QString&) { return kPxpm; };
    earthwork_full_pass(list, scale_of, QStringLiteral("metric"), &cache);
    EXPECT_EQ(cache.recomputed(), list.size());
    earthwork_full_pass(list, scale_of, QStringLiteral("metric"), &cache);
    // A second repeat is needed before the count can be 0: the first may still react to depths
    // that the initial pass wrote into the list.
    earthwork_full_pass(list, scale_of, QStringLiteral("metric"), &cache);
    EXPECT_EQ(cache.recomputed(), 0u);

    // A mark on page 1: the new mark, and the level-mode pit and the fill of depth 0 there. The net
    // pit before the level-mode one does not read it: the later net pit deducts their shared part.
    list.push_back(mark(600, QStringLiteral("planned_level"), 1, 2900, 2900, 99.9));
    earthwork_full_pass(list, scale_of, QStringLiteral("metric"), &cache);
    EXPECT_EQ(cache.recomputed(), 3u);

    // The road moved: itself alone.
    for (EarthworkMeasurement& e : list) {
        if (e.kind == QLatin1String("road") && e.page_index == 0)
            e.points[0].x -= 100.0;
    }
    earthwork_full_pass(list, scale_of, QStringLiteral("metric"), &cache);
    EXPECT_EQ(cache.recomputed(), 1u);

    // An earthwork deleted moves every one after it up the list, which changes none of their
    // inputs: the fill of page 0, which nothing deducts, takes nothing else along.
    const auto erase = [&list](const char* kind, int page) {
        for (auto it = list.begin(); it != list.end(); ++it) {
            if (it->kind == QLatin1String(kind) && it->page_index == page) {
                list.erase(it);
                // The erase makes the iterator invalid, so the loop has to end here. The FAIL
                // below leaves just this lambda, not the test.
                return;
            }
        }
        FAIL() << kind << " on page " << page;
    };
    erase("fill", 0);
    earthwork_full_pass(list, scale_of, QStringLiteral("metric"), &cache);
    EXPECT_EQ(cache.recomputed(), 0u);
    // A mark of page 0: the level-mode pit there alone.
    erase("existing_level", 0);
    earthwork_full_pass(list, scale_of, QStringLiteral("metric"), &cache);
    // The mark added on page 1 cost three: itself, the level-mode pit and the fill. Here the mark
    // is gone, and so is the fill of this page, which leaves the pit.
    EXPECT_EQ(cache.recomputed(), 1u);
}

TEST(EarthworkPassCache, ACalculatorSharingThePassesModelsReadsTheirsAndComputesTheSame)
{
    std::vector<EarthworkMeasurement> list = site();
    EarthworkPassCache cache;
    const auto scale_of = [](const QString&) { return kPxpm; };
    earthwork_full_pass(list, scale_of, QStringLiteral("metric"), &cache);
    // A mark moved on page 0: the pass models that page's planned levels anew.
    for (EarthworkMeasurement& e : list) {
        if (e.kind == QLatin1String("planned_level") && e.page_index == 0) {
            e.points[0].x += 250.0;
            break;
        }
    }
    earthwork_full_pass(list, scale_of, QStringLiteral("metric"), &cache);
    const auto kept =
        cache.level_models().models.find({QStringLiteral("site.pdf"), 0, QStringLiteral("planned_level")});
    // Has to stop the test on failure, since the entry is dereferenced from here on.
    ASSERT_NE(kept, cache.level_models().models.end());
    ASSERT_NE(kept->second.index, nullptr);

    EarthworkCalculator shared(list, scale_of);
    // The models stay in the cache and are reached by pointer. The cache is declared before the
    // calculator and so outlives it.
    shared.share_level_models(&cache.level_models());
    const EarthworkCalculator alone(list, scale_of);
    // The model the pass made, not one made again from the same marks.
    EXPECT_EQ(shared.level_index(QStringLiteral("site.pdf"), 0, QStringLiteral("planned_level")),
              kept->second.index.get());
    for (const EarthworkMeasurement& e : list) {
        if (e.kind != QLatin1String("excavation"))
            continue;
        SCOPED_TRACE(e.id);
        const std::optional<LevelSummary> a = shared.excavation_level_summary(e);
        const std::optional<LevelSummary> b = alone.excavation_level_summary(e);
        // Stops the test if just one side has a summary, so b is not read while empty.
        ASSERT_EQ(a.has_value(), b.has_value());
        if (a) {
            EXPECT_DOUBLE_EQ(a->existing, b->existing);
            EXPECT_DOUBLE_EQ(a->bottom, b->bottom);
            EXPECT_EQ(a->samples, b->samples);
        }
        // Stands outside the branch above, so a pit without a level summary has its volume
        // compared as well.
        EXPECT_DOUBLE_EQ(shared.excavation_depth_volume(e).volume, alone.excavation_depth_volume(e).volume);
    }
}

} // namespace
} // namespace kelvoran
