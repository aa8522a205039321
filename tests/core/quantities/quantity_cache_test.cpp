// The measurement index kept between calls: after a change it answers as an index built afresh,
// and it is built again only when a field it indexes changed.
#include "kelvoran/project/measurement_record.h"
#include "kelvoran/quantities/page_factors.h"
#include "kelvoran/quantities/quantity_cache.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kelvoran {
namespace {

const QString kPlan = QStringLiteral("embedded://Plan.pdf#aaaaaaaaaaaa");
const QString kOther = QStringLiteral("embedded://Other.pdf#bbbbbbbbbbbb");

std::vector<Measurement> sample_list()
{
    std::vector<Measurement> list;
    // The returned reference points into the vector and holds only until the next call, which may
    // reallocate it. Each caller below finishes with its record before adding another.
    const auto add = [&list](int id, int item, const char* typ, PointList points) -> Measurement& {
        Measurement m;
        m.id = id;
        m.item_idx = item;
        m.pdf_path = kPlan;
        m.typ = QString::fromLatin1(typ);
        m.points = std::move(points);
        m.value = 1.0;
        list.push_back(std::move(m));
        return list.back();
    };
    // Ids run from 1 in list order, so a record's position is its id minus 1. Page 0 has a wall
    // with a window linked to it, page 1 a wall with an unlinked door; the plain count and the
    // area are there to be turned into something else by the cases below.
    add(1, 0, "Wall", {{0, 0}, {500, 0}});
    add(2, 0, "Wall", {{0, 300}, {500, 300}}).page_index = 1;
    Measurement& window = add(3, 1, "Count", {{100, 10}});
    window.opening_kind = QStringLiteral("window");
    window.opening_link_mid = 1;
    Measurement& door = add(4, 1, "Count", {{400, 290}});
    door.opening_kind = QStringLiteral("door");
    door.page_index = 1;
    add(5, 2, "Count", {{50, 50}});
    add(6, 3, "Area", {{0, 0}, {100, 0}, {100, 100}});
    return list;
}

// Everything the index answers about the list, in one text per answer.
QStringList answers(const MeasurementIndex& index, const std::vector<Measurement>& list)
{
    // Pages, ids and items are gathered in ordered sets, so two indexes asked about the same list
    // give their answers in the same order and the texts can be compared directly.
    QStringList out;
    std::set<QString> pages;
    std::set<int> ids;
    std::set<int> items;
    for (const Measurement& m : list) {
        pages.insert(page_factor_key(m.pdf_path, m.page_index));
        ids.insert(m.id);
        items.insert(m.item_idx);
    }
    // Pages 0 to 2 of both drawings are asked even if no record lies there. A change may empty a
    // page, and an entry left behind on it would otherwise go unseen.
    for (int page = 0; page < 3; ++page) {
        pages.insert(page_factor_key(kPlan, page));
        pages.insert(page_factor_key(kOther, page));
    }
    const auto positions = [](const std::vector<std::size_t>& list) {
        QStringList texts;
        for (std::size_t p : list)
            texts << QString::number(p);
        return texts.join(QLatin1Char(','));
    };
    for (const QString& page : pages) {
        QStringList walls;
        for (const IndexedWall& w : index.walls_on_page(page))
            walls << QStringLiteral("%1:%2,%3,%4,%5")
                         .arg(w.position)
                         .arg(w.min_x)
                         .arg(w.min_y)
                         .arg(w.max_x)
                         .arg(w.max_y);
        out << page + QStringLiteral(" walls ") + walls.join(QLatin1Char(' '));
        out << page + QStringLiteral(" openings ") + positions(index.openings_on_page(page));
        // The box takes in only part of the sample, so this answer depends on how the records are
        // sorted into cells and not just on the page.
        std::vector<std::size_t> near;
        index.openings_near(page, 0, 0, 300, 300, near);
        out << page + QStringLiteral(" near ") + positions(near);
        index.walls_near(page, 0, 0, 300, 300, near);
        out << page + QStringLiteral(" walls near ") + positions(near);
    }
    for (int id : ids) {
        // An id that is not found is written as "-", so a lost record shows up as a difference in
        // the text instead of a read of an empty optional.
        const std::optional<std::size_t> at = index.position_of(list, id);
        out << QStringLiteral("id %1 at %2 parent of %3 (%4 of other ids)")
                   .arg(id)
                   .arg(at ? QString::number(*at) : QStringLiteral("-"))
                   .arg(positions(index.openings_of_parent(id)))
                   .arg(index.other_openings_of_parent(id));
    }
    for (int item : items)
        out << QStringLiteral("item %1: %2").arg(item).arg(positions(index.measurements_of_item(item)));
    return out;
}

// The walls near a box: every wall whose box meets it, among others maybe, each once and in list
// order; short walls, a wall spanning the page, walls far out and a wall without finite points.
// Without the walls far out the page's cells are read from one table, with them from the map.
TEST(MeasurementIndexCache, WallsNearHoldEveryWallWhoseBoxMeetsTheBox)
{
    for (const bool far_out : {true, false}) {
        SCOPED_TRACE(far_out ? "walls far out" : "walls on the sheet");
        std::vector<Measurement> list;
        const auto add = [&list](const char* typ, PointList points) {
            Measurement m;
            m.id = static_cast<int>(list.size()) + 1;
            m.pdf_path = kPlan;
            m.typ = QString::fromLatin1(typ);
            m.points = std::move(points);
            list.push_back(std::move(m));
        };
        // The steps 97 and 61 scatter 400 shapes over 4000 by 3000. Every fifth is an area, which
        // leaves 320 walls and makes a wall's place among the walls differ from its place in the
        // list. Widths run from 0 to 320 and heights from 0 to 90, so some walls are single points
        // and others may cross cells.
        for (int i = 0; i < 400; ++i) {
            const double x = (i * 97) % 4000;
            const double y = (i * 61) % 3000;
            add(i % 5 == 0 ? "Area" : "Wall", {{x, y}, {x + 40.0 * (i % 9), y + 30.0 * (i % 4)}});
        }
        // This wall reaches past both sides of the sheet, so it belongs to many cells. It must
        // still be reported once for a box that covers several of them.
        add("Wall", {{-100, 1500}, {5000, 1500}});
        add("Wall", {{-700, -300}, {-650, -200}});
        if (far_out) {
            // Coordinates this large cannot be turned into a table of cells, and 1e300 does not
            // even fit a 64-bit integer, so the conversion to cell numbers has to cope with them.
            add("Wall", {{1e13, 1e13}, {1e13 + 10, 1e13}});
            add("Wall", {{-1e300, 0}, {-1e300, 50}});
        }
        const double nan = std::numeric_limits<double>::quiet_NaN();
        add("Wall", {{nan, nan}});
        add("Count", {{100, 100}});
        // The one opening of the list, and its last record, which the check at the end of the loop
        // relies on.
        list.back().opening_kind = QStringLiteral("window");
        MeasurementIndex index;
        index.rebuild(list);
        const QString page = page_factor_key(kPlan, 0);
        const std::vector<IndexedWall>& walls = index.walls_on_page(page);
        struct Box
        {
            const char* name;
            double min_x, min_y, max_x, max_y;
            // Whether the look-up should take only a few of the page's walls.
            bool few;
        };
        // The "few" flag is set for boxes that touch a small part of the sheet or none of it. The
        // tall strip and the boxes covering everything meet too many walls for that limit.
        const Box boxes[] = {{"small", 500, 500, 560, 540, true},
                             {"on a cell border", 255, 0, 257, 3000, false},
                             {"the whole page", 0, 0, 4000, 3000, false},
                             {"a point", 1000, 1500, 1000, 1500, true},
                             {"far out", 1e13 - 5, 1e13 - 5, 1e13 + 5, 1e13 + 5, true},
                             {"beyond every drawing", -1e200, -1e200, 1e200, 1e200, false},
                             {"empty", 9000, 9000, 9100, 9100, true},
                             {"below and left of the sheet", -800, -400, -600, -100, true},
                             {"over the sheet's corner", 3900, 2900, 4500, 3500, true}};
        for (const Box& box : boxes) {
            std::vector<std::size_t> near;
            index.walls_near(page, box.min_x, box.min_y, box.max_x, box.max_y, near);
            EXPECT_TRUE(std::is_sorted(near.begin(), near.end())) << box.name;
            // The result was just checked to be sorted, so duplicates would be neighbours and this
            // finds any of them.
            EXPECT_EQ(std::adjacent_find(near.begin(), near.end()), near.end()) << box.name;
            const std::set<std::size_t> found(near.begin(), near.end());
            std::size_t meeting = 0;
            for (std::size_t i = 0; i < walls.size(); ++i) {
                const IndexedWall& w = walls[i];
                // Boxes that merely touch count as meeting, because only a strict gap on one axis
                // excludes a wall. The point box at (1000, 1500) therefore meets the wall spanning
                // the page at y = 1500.
                if (w.max_x < box.min_x || w.min_x > box.max_x || w.max_y < box.min_y || w.min_y > box.max_y)
                    continue;
                ++meeting;
                // The numbers from walls_near are places in walls_on_page, not in the measurement
                // list. Mixing the two up would pick the wrong wall, since areas lie between the
                // walls.
                EXPECT_EQ(found.count(i), 1u) << box.name << ": wall " << i;
            }
            EXPECT_LE(found.size(), walls.size()) << box.name;
            if (box.few) {
                // Returning every wall would satisfy the checks above. This limit, a tenth of the
                // page's walls, is what shows that the grid really narrows the search.
                EXPECT_LT(found.size(), walls.size() / 10) << box.name;
            }
            EXPECT_GE(found.size(), meeting) << box.name;
        }
        std::vector<std::size_t> near;
        index.walls_near(page_factor_key(kOther, 0), 0, 0, 100, 100, near);
        EXPECT_TRUE(near.empty()) << "a page without walls";
        // A box reaching beyond every drawing spans more cells than a 64-bit count holds.
        index.openings_near(page, -1e200, -1e200, 1e200, 1e200, near);
        // openings_near reports places in the measurement list, unlike walls_near, so the window
        // added last is expected as size - 1.
        EXPECT_EQ(near, std::vector<std::size_t>{list.size() - 1});
    }
}

// The openings of a parent with an id of their own: an opening linked to itself is no opening of
// its own parent, a parent that is no measurement still has its openings; ids dense enough for a
// table and ids too far apart for one count alike.
TEST(MeasurementIndexCache, CountsTheOpeningsOfAParentWithIdsOfTheirOwn)
{
    // The offset moves all ids and links together, so both rounds expect the same counts and
    // differ only in how large the ids are.
    for (const int offset : {0, 50000000}) {
        SCOPED_TRACE(offset == 0 ? "dense ids" : "sparse ids");
        std::vector<Measurement> list;
        const auto add = [&](int id, const char* typ, std::optional<int> link) {
            Measurement m;
            m.id = offset + id;
            m.pdf_path = kPlan;
            m.typ = QString::fromLatin1(typ);
            m.points = {{10.0 * id, 0}, {10.0 * id + 5, 0}};
            if (link) {
                m.opening_kind = QStringLiteral("window");
                m.opening_link_mid = offset + *link;
            }
            list.push_back(std::move(m));
        };
        add(1, "Wall", std::nullopt);
        add(2, "Wall", std::nullopt);
        add(3, "Count", 1);
        add(4, "Count", 1);
        add(5, "Count", 2);
        add(6, "Count", 6);
        add(7, "Count", 99);
        add(8, "Count", 6);
        MeasurementIndex index;
        index.rebuild(list);
        // Windows 3 and 4 link to wall 1, which gives 2. Windows 6 and 8 both link to 6, but 6 is
        // the parent itself, so one other remains. 99 has window 7 although no record has that id.
        // 3 is an opening nobody links to, and 1000 and -5 are unknown ids that must give 0.
        const struct
        {
            int parent;
            int others;
        } cases[] = {{1, 2}, {2, 1}, {6, 1}, {99, 1}, {3, 0}, {1000, 0}, {-5, 0}};
        for (const auto& c : cases) {
            // The negative id stays as it is; with the offset added it would become an ordinary
            // large number and no longer test a value below zero.
            const int parent = c.parent < 0 ? c.parent : offset + c.parent;
            EXPECT_EQ(index.other_openings_of_parent(parent), c.others) << c.parent;
            // The plain list does include an opening linked to itself, so parent 6 has two entries
            // here against one in the count.
            EXPECT_EQ(index.openings_of_parent(parent).size(),
                      static_cast<std::size_t>(c.others + (c.parent == 6 ? 1 : 0)))
                << c.parent;
        }
    }
}

TEST(MeasurementIndexCache, AnswersAsAFreshIndexAndRebuildsOnlyForIndexedFields)
{
    // Static storage lets the lambdas below use the constant without capturing it.
    static constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char* what;
        std::function<void(std::vector<Measurement>&)> change;
        bool rebuilt;
    };
    // Each case changes one thing in the sample. The last field says whether an index must be
    // rebuilt for it: false where the change leaves the index's answers alone, true where a box,
    // cell, page, link, id, item or position moves.
    const Case cases[] = {
        {"nothing", [](auto&) {}, false},
        {"a value", [](auto& l) { l[0].value = 42.0; }, false},
        {"an opening's mode and size",
         [](auto& l) {
             l[2].opening_mode = "m2";
             l[2].opening_width = 1.2;
         },
         false},
        {"a non-finite point of a wall",
         [](auto& l) {
             // A wall's box is taken from its finite points, so an added point with NaN leaves it
             // as it was.
             l[0].points.push_back({nan, 3.0});
         },
         false},
        {"an opening inside its grid cell",
         [](auto& l) {
             // From (100, 10) to (101, 11) the window stays in its cell, so the old index still
             // answers correctly. The later case that moves it to x = 900 crosses into another
             // cell and needs a rebuild.
             l[2].points[0] = {101, 11};
         },
         false},
        {"a wall's end",
         [](auto& l) {
             l[0].points[1] = {520, 0};
         },
         true},
        {"a wall made a line", [](auto& l) { l[1].typ = "Linear"; }, true},
        {"a count made a wall", [](auto& l) { l[4].typ = "Wall"; }, true},
        {"a count made an opening", [](auto& l) { l[4].opening_kind = "window"; }, true},
        {"an opening made a count", [](auto& l) { l[3].opening_kind.clear(); }, true},
        {"an opening relinked", [](auto& l) { l[2].opening_link_mid = 2; }, true},
        {"an opening unlinked", [](auto& l) { l[2].opening_link_mid.reset(); }, true},
        {"an opening into another cell",
         [](auto& l) {
             l[2].points[0] = {900, 10};
         },
         true},
        {"an opening's point made not finite", [](auto& l) { l[2].points[0] = {nan, 10}; }, true},
        {"a wall's points all made not finite",
         [](auto& l) {
             // One NaN coordinate is enough to make a point unusable. With every point spoiled the
             // wall has no box left, unlike the case above that adds a single bad point.
             for (Point& point : l[1].points)
                 point.y = nan;
         },
         true},
        {"a wall's start", [](auto& l) { l[1].points[0] = {-20, 300}; }, true},
        {"a wall made an opening", [](auto& l) { l[0].opening_kind = "door"; }, true},
        {"a PDF of the same name in another text", [](auto& l) { l[5].pdf_path = QString(kPlan).append(u'x').chopped(1); }, false},
        {"another item", [](auto& l) { l[5].item_idx = 7; }, true},
        {"another page", [](auto& l) { l[0].page_index = 2; }, true},
        {"another PDF", [](auto& l) { l[3].pdf_path = kOther; }, true},
        {"another id", [](auto& l) { l[1].id = 20; }, true},
        {"two swapped", [](auto& l) { std::swap(l[0], l[1]); }, true},
        {"one removed", [](auto& l) { l.pop_back(); }, true},
    };
    for (const Case& c : cases) {
        // Checked alone, and on a walk that hands every record to a pass as it checks them.
        for (const bool walked : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (walked ? " (walked)" : ""));
            std::vector<Measurement> list = sample_list();
            QuantityCache cache;
            cache.index_for(list);
            // The counter runs on for the life of the cache. Reading it after the first build
            // leaves the difference below to count just what the change caused.
            const std::uint64_t builds = cache.index_builds();
            c.change(list);
            // Tells the cache that the list may have changed; only then does the next call compare
            // the records with what is indexed.
            cache.touch();
            MeasurementIndex fresh;
            fresh.rebuild(list);
            std::vector<int> seen;
            const MeasurementIndex& index =
                walked ? cache.index_for(list, [&seen](const Measurement& m) { seen.push_back(m.id); })
                       : cache.index_for(list);
            // Compared even where no rebuild is expected. Skipping a rebuild is right only if the
            // kept index still answers like one built from the changed list.
            EXPECT_EQ(answers(index, list), answers(fresh, list));
            EXPECT_EQ(cache.index_builds() - builds, c.rebuilt ? 1u : 0u);
            // The check is done: the next engine's look finds the index current.
            EXPECT_EQ(answers(cache.index_for(list), list), answers(fresh, list));
            EXPECT_EQ(cache.index_builds() - builds, c.rebuilt ? 1u : 0u);
            if (walked) {
                std::vector<int> ids;
                for (const Measurement& m : list)
                    ids.push_back(m.id);
                // The pass must see each record once and in list order, also when a difference is
                // found early and the index is rebuilt. Stopping at the first difference, or
                // starting over, would lose or repeat ids here.
                EXPECT_EQ(seen, ids);
            }
        }
    }
}

TEST(MeasurementIndexCache, AnUnbumpedRevisionKeepsTheIndexUnlessTheLengthChanged)
{
    std::vector<Measurement> list = sample_list();
    QuantityCache cache;
    cache.index_for(list);
    // The wall is edited without touch(), so the cache has no sign of a change and keeps the index
    // at one build. Anyone who edits records in place has to announce it.
    list[0].points[1] = {900, 0};
    cache.index_for(list);
    EXPECT_EQ(cache.index_builds(), 1u);
    // Copied out first, then given an id that no sample record uses, so that finding 99 proves the
    // new record was indexed.
    Measurement extra = list.back();
    extra.id = 99;
    list.push_back(extra);
    // No touch() here either: the different length alone makes the cache rebuild, so positions
    // beyond the old end are never missing.
    EXPECT_TRUE(cache.index_for(list).position_of(list, 99).has_value());
    EXPECT_EQ(cache.index_builds(), 2u);
}

} // namespace
} // namespace kelvoran
