// The earthworks' notice of an edit of some earthworks in the real window: the table, the tree, the
// level ranges and the plan graphics it puts right in place hold exactly what a full refill of the
// same results shows, after a move, a paste, a delete, a drag's release, renames, a recolour and a
// move of a height mark; and an undo afterwards shows the rows as they were before the edit.

#include "kelvoran/earthworks/earthwork_list.h"
#include "kelvoran/earthworks/earthwork_subrows.h"
#include "kelvoran/items/grouping_utils.h"
#include "kelvoran/measuring/measurement_transform.h"
#include "kelvoran/project/display_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/earthworks/earthwork_controller.h"
#include "kelvoran/ui/earthworks/earthwork_editing.h"
#include "kelvoran/ui/earthworks/earthwork_selection.h"
#include "kelvoran/ui/earthworks/earthwork_tree.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/window/change_ids.h"
#include "kelvoran/ui/window/change_notices.h"
#include "kelvoran/ui/window/main_window.h"
#include "test_support.h"
#include "ui/earthworks/earthwork_window.h"
#include "ui/scaled_page.h"

#include <gtest/gtest.h>

#include <QGraphicsItem>
#include <QGraphicsPathItem>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsTextItem>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTreeWidget>

#include <algorithm>
#include <functional>
#include <string>

namespace kelvoran {
namespace {

using ui::KelvoranQt;

// Everything the tables, the tree and the page show of the earthworks, as text.
QStringList shown(KelvoranQt& win, bool with_selection = true, bool with_graphics = true)
{
    QStringList out;
    for (QTableWidget* table : {win.earth_table, win.earth_level_table}) {
        out << QStringLiteral("table %1x%2").arg(table->rowCount()).arg(table->columnCount());
        for (int r = 0; r < table->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < table->columnCount(); ++c) {
                const QTableWidgetItem* cell = table->item(r, c);
                cells << (cell != nullptr
                              ? cell->text() + QLatin1Char('|') + cell->data(Qt::UserRole).toString()
                              : QStringLiteral("<none>"));
            }
            out << cells.join(QLatin1Char(';'));
        }
        if (with_selection) {
            for (const QTableWidgetSelectionRange& range : table->selectedRanges())
                out << QStringLiteral("selected %1-%2").arg(range.topRow()).arg(range.bottomRow());
            out << QStringLiteral("current %1,%2").arg(table->currentRow()).arg(table->currentColumn());
        }
    }
    QTreeWidget* tree = win.earth_items_list;
    const std::function<void(QTreeWidgetItem*, int)> node = [&](QTreeWidgetItem* item, int depth) {
        QStringList ids;
        for (const QVariant& id : item->data(0, ui::earthwork_tree::IDS_ROLE).toList())
            ids << id.toString();
        out << QStringLiteral(
                   "%1%2 [%3 %4 %5 (%6)] tip=%7 fg=%8 bg=%9 bold=%10 icon=%11 expanded=%12 flags=%13")
                   .arg(QString(depth * 2, QLatin1Char(' ')), item->text(0),
                        item->data(0, ui::earthwork_tree::KIND_ROLE).toString(),
                        item->data(0, ui::earthwork_tree::INDEX_ROLE).toString(),
                        item->data(0, ui::earthwork_tree::ID_ROLE).toString(), ids.join(QLatin1Char(',')),
                        item->toolTip(0), item->foreground(0).color().name(),
                        item->background(0).color().name())
                   .arg(item->font(0).bold())
                   .arg(item->icon(0).cacheKey())
                   .arg(item->isExpanded())
                   .arg(static_cast<int>(item->flags()));
        if (with_selection && item->isSelected())
            out << QStringLiteral("  selected");
        for (int c = 0; c < item->childCount(); ++c)
            node(item->child(c), depth + 1);
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        node(tree->topLevelItem(i), 0);
    if (with_selection)
        out << QStringLiteral("tree current ") +
                   (tree->currentItem() != nullptr ? tree->currentItem()->text(0) : QStringLiteral("<none>"));
    if (!with_graphics)
        return out;
    for (const auto& [id, graphics] : win._earthwork_graphics_by_id) {
        for (const QGraphicsItem* graphic : graphics) {
            // Where it is drawn, without the pen: a selection made after the edit (the pasted set)
            // draws wider the next time, as it would after any edit.
            const auto* path = dynamic_cast<const QGraphicsPathItem*>(graphic);
            const QRectF box = path != nullptr ? graphic->mapRectToScene(path->path().boundingRect())
                                               : graphic->sceneBoundingRect();
            QString text;
            if (const auto* simple = dynamic_cast<const QGraphicsSimpleTextItem*>(graphic))
                text = simple->text();
            else if (const auto* rich = dynamic_cast<const QGraphicsTextItem*>(graphic))
                text = rich->toPlainText();
            out << QStringLiteral("graphic %1 type %2 at %3,%4 %5x%6 z %7 visible %8 '%9'")
                       .arg(id)
                       .arg(graphic->type())
                       .arg(box.x(), 0, 'f', 3)
                       .arg(box.y(), 0, 'f', 3)
                       .arg(box.width(), 0, 'f', 3)
                       .arg(box.height(), 0, 'f', 3)
                       .arg(graphic->zValue())
                       .arg(graphic->isVisible())
                       .arg(text);
        }
    }
    return out;
}

// The first line where two views differ, for the failure message.
std::string first_difference(const QStringList& a, const QStringList& b)
{
    for (qsizetype i = 0; i < std::min(a.size(), b.size()); ++i) {
        if (a[i] != b[i])
            return QStringLiteral("line %1: \"%2\" against \"%3\"").arg(i).arg(a[i], b[i]).toStdString();
    }
    return QStringLiteral("%1 lines against %2").arg(a.size()).arg(b.size()).toStdString();
}

struct EditCase;

class EarthworkNotice : public ::testing::TestWithParam<int>
{
public:
    void SetUp() override
    {
        win = testing::quiet_window(boxes);
        page = testing::add_scaled_page(*win);
        ASSERT_GT(page.px_per_m, 0.0);
        ASSERT_NE(win->earth_table, nullptr);
        ASSERT_NE(win->earth_items_list, nullptr);
        ASSERT_NE(win->earth_level_table, nullptr);
        const double s = page.px_per_m;
        std::vector<EarthworkMeasurement> list;
        int id = 1;
        const auto add = [&](const char* kind, const QString& name,
                             PointList points) -> EarthworkMeasurement& {
            EarthworkMeasurement e;
            e.id = id++;
            e.kind = QString::fromLatin1(kind);
            e.name = name;
            e.pdf_path = page.key;
            e.points = std::move(points);
            e.depth = 1.5;
            e.subcomponents = default_earthwork_subcomponents(e.kind, e.name, nullptr, QStringLiteral("m³"));
            list.push_back(std::move(e));
            return list.back();
        };
        for (int i = 0; i < 6; ++i) {
            EarthworkMeasurement m;
            m.id = id++;
            m.kind = i % 2 == 0 ? QStringLiteral("existing_level") : QStringLiteral("planned_level");
            m.pdf_path = page.key;
            m.points = {{(3.0 + 7.0 * i) * s, 3.0 * s}};
            (i % 2 == 0 ? m.existing_level : m.planned_level) = 100.0 - 0.2 * i;
            list.push_back(std::move(m));
        }
        // Strippings under net pits that overlap them and each other, pits of one name (one row),
        // a level-mode pit, pipes, and a road in a group; one pit hidden.
        for (int i = 0; i < 4; ++i)
            add("stripping", QStringLiteral("Topsoil %1").arg(i), testing::pit_points(10.0 * i, s));
        for (int i = 0; i < 4; ++i) {
            EarthworkMeasurement& pit = add("excavation", QStringLiteral("Net pit %1").arg(i),
                                            testing::pit_points(10.0 * i + 2.0, s));
            pit.net = true;
            pit.slope_angle = 45.0;
        }
        for (int i = 0; i < 3; ++i)
            add("excavation", QStringLiteral("Footing"), testing::pit_points(10.0 * i + 60.0, s));
        EarthworkMeasurement& level =
            add("excavation", QStringLiteral("Level pit"), testing::pit_points(90, s));
        level.depth_mode = QStringLiteral("bottom_level");
        level.bottom_level = 98.0;
        for (int i = 0; i < 3; ++i)
            add("pipe", QStringLiteral("Drain %1").arg(i),
                {{(5.0 + 8.0 * i) * s, 20 * s}, {(9.0 + 8.0 * i) * s, 26 * s}});
        add("road", QStringLiteral("Access road"), testing::pit_points(40, s));
        add("excavation", QStringLiteral("Hidden pit"), testing::pit_points(100, s));
        win->takeoff_section()._hidden_earthwork_ids.insert(id - 1);
        testing::put_earthworks(*win, std::move(list));
        // The road's row under a group of its own, the others at the top level.
        win->takeoff_section()._earthwork_item_group_order = QStringList{QStringLiteral("Roads")};
        win->takeoff_section()._earthwork_item_groups = Json::object();
        for (const EarthworkMeasurement& e : win->takeoff_section().earthworks) {
            if (e.name == QLatin1String("Access road"))
                win->takeoff_section()._earthwork_item_groups[earthwork_item_signature_key(e).toStdString()] =
                    "Roads";
        }
        ui::announce(*win, ui::Change::EarthworksChanged);
        ASSERT_EQ(win->earth_table->rowCount(), static_cast<int>(win->takeoff_section().earthworks.size()));
        ASSERT_EQ(win->earth_items_list->topLevelItemCount(), 15);
    }

    int id_of(const QString& name) const
    {
        for (const EarthworkMeasurement& e : win->takeoff_section().earthworks) {
            if (e.name == name)
                return e.id;
        }
        return -1;
    }

    int mark_id(int nth) const
    {
        for (const EarthworkMeasurement& e : win->takeoff_section().earthworks) {
            if (e.kind.endsWith(QLatin1String("_level")) && nth-- == 0)
                return e.id;
        }
        return -1;
    }

    double scale() const { return page.px_per_m; }

    testing::TempHome home;
    QStringList boxes;
    std::unique_ptr<KelvoranQt> win;
    testing::ScaledPage page;
};

struct EditCase
{
    const char* name;
    std::function<void(EarthworkNotice&, KelvoranQt&)> edit;
};

const std::vector<EditCase>& edits()
{
    static const std::vector<EditCase> cases{
        {"move of a net pit, a stripping and a pipe",
         [](EarthworkNotice& t, KelvoranQt& win) {
             ui::state_controller::push_undo(win, QStringLiteral("Move"));
             ui::earthwork_selection::transform(
                 win, {t.id_of("Net pit 1"), t.id_of("Topsoil 2"), t.id_of("Drain 0")},
                 shift_map(3.5 * t.scale(), 1.2 * t.scale()));
         }},
        {"copy and paste of a bucket's pit, a net pit and the grouped road",
         [](EarthworkNotice& t, KelvoranQt& win) {
             ui::earthwork_selection::copy_ids(
                 win, {t.id_of("Footing"), t.id_of("Net pit 2"), t.id_of("Access road")});
             int last = 0;
             for (const EarthworkMeasurement& e : win.takeoff_section().earthworks)
                 last = std::max(last, e.id);
             ui::earthwork_selection::paste(win);
             // The paste selects the pasted set after its notice drew them; the selection's focus look
             // comes with the next redraw, so it is taken back to compare what the notice drew.
             for (const EarthworkMeasurement& e : win.takeoff_section().earthworks) {
                 if (e.id > last)
                     ui::earthwork_selection::set_graphics_selected(win, e.id, false);
             }
         }},
        {"delete of a stripping under net pits, the hidden pit, the grouped road and a height mark",
         [](EarthworkNotice& t, KelvoranQt& win) {
             ui::state_controller::push_undo(win, QStringLiteral("Delete"));
             ui::earthwork_editing::remove_earthworks(
                 win, {t.id_of("Topsoil 1"), t.id_of("Hidden pit"), t.id_of("Access road"), t.mark_id(2)});
         }},
        {"release of a drag of a net pit's corner",
         [](EarthworkNotice& t, KelvoranQt& win) {
             const int pit = t.id_of("Net pit 0");
             ui::earthwork_selection::enter_edit_mode(win, pit);
             ASSERT_FALSE(win._edit_handles.isEmpty());
             ui::state_controller::push_undo(win, QStringLiteral("Edit geometry"));
             QGraphicsItem* handle = win._edit_handles.front();
             win._drag_handle = handle;
             for (const EarthworkMeasurement& e : win.takeoff_section().earthworks) {
                 if (e.id == pit)
                     win._drag_start_points = e.points;
             }
             const QPointF to = handle->pos() + QPointF(3 * t.scale(), 2 * t.scale());
             ui::earthwork_editing::drag_move(win, nullptr, to);
             ui::earthwork_editing::drag_release(win, nullptr, to);
         }},
        {"rename of one of a bucket's pits into another row's name",
         [](EarthworkNotice& t, KelvoranQt& win) {
             ui::state_controller::push_undo(win, QStringLiteral("Rename"));
             const int footing = t.id_of("Footing");
             for (EarthworkMeasurement& e : win.takeoff_section().earthworks) {
                 if (e.id == footing)
                     e.name = QStringLiteral("Level pit");
             }
             ui::announce_earthworks(win, {footing});
         }},
        {"move of a height mark under the level-mode pit",
         [](EarthworkNotice& t, KelvoranQt& win) {
             ui::state_controller::push_undo(win, QStringLiteral("Move"));
             ui::earthwork_selection::transform(win, {t.mark_id(1)}, shift_map(85.0 * t.scale(), 0.0));
         }},
        // The colour is no part of the definition: the bucket's row keeps its key and place.
        {"recolour of the first of a bucket's pits",
         [](EarthworkNotice& t, KelvoranQt& win) {
             ui::state_controller::push_undo(win, QStringLiteral("Colour"));
             const int footing = t.id_of("Footing");
             for (EarthworkMeasurement& e : win.takeoff_section().earthworks) {
                 if (e.id == footing)
                     e.color = Rgb{20, 60, 200};
             }
             ui::announce_earthworks(win, {footing});
         }},
        // A new row between the bucket's and the next, the bucket one member short.
        {"rename of a bucket's middle pit to a name of its own",
         [](EarthworkNotice&, KelvoranQt& win) {
             ui::state_controller::push_undo(win, QStringLiteral("Rename"));
             int seen = 0;
             int middle = -1;
             for (EarthworkMeasurement& e : win.takeoff_section().earthworks) {
                 if (e.name == QLatin1String("Footing") && seen++ == 1) {
                     e.name = QStringLiteral("Footing B");
                     middle = e.id;
                 }
             }
             ui::announce_earthworks(win, {middle});
         }},
        // Every row after them moves up in the list; the bucket's row now starts at its second pit.
        {"delete of the first stripping and the first of a bucket's pits",
         [](EarthworkNotice& t, KelvoranQt& win) {
             ui::state_controller::push_undo(win, QStringLiteral("Delete"));
             ui::earthwork_editing::remove_earthworks(win, {t.id_of("Topsoil 0"), t.id_of("Footing")});
         }},
    };
    return cases;
}

// After the edit, the table, the level ranges, the tree (rows, roles, looks, current row and
// selection) and the page's graphics are what a full refill shows of the same list.
TEST_P(EarthworkNotice, EditShowsWhatAFullRefillShows)
{
    const EditCase& edit = edits()[static_cast<std::size_t>(GetParam())];
    SCOPED_TRACE(edit.name);
    const QStringList before = shown(*win);
    edit.edit(*this, *win);
    const QStringList after_edit = shown(*win);
    EXPECT_FALSE(after_edit == before) << "the edit shows nowhere";
    ui::earthwork_controller::refill_shown(*win);
    const QStringList refilled = shown(*win);
    EXPECT_TRUE(after_edit == refilled) << first_difference(after_edit, refilled);
}

// An undo after the edit shows the rows of the list before it.
TEST_P(EarthworkNotice, UndoAfterTheEditShowsTheRowsBefore)
{
    const EditCase& edit = edits()[static_cast<std::size_t>(GetParam())];
    SCOPED_TRACE(edit.name);
    // The rows of the table, the level ranges and the tree; the page's graphics show the edit mode
    // that the undo step brings back with the records.
    const QStringList before = shown(*win, false, false);
    edit.edit(*this, *win);
    ui::earthwork_tree::clear_active_focus(*win);
    ui::state_controller::action_undo(*win);
    ui::earthwork_tree::clear_active_focus(*win);
    // The row and graphics the edit chose stay chosen; the rows are compared as the fixture left
    // them, unchosen.
    win->earth_table->clearSelection();
    win->earth_table->setCurrentCell(-1, -1);
    for (const EarthworkMeasurement& e : win->takeoff_section().earthworks)
        ui::earthwork_selection::set_graphics_selected(*win, e.id, false);
    ui::announce(*win, ui::Change::EarthworksChanged);
    // The rows whatever group they stand under: the undo step reads the sub-rows back from the
    // stored project, whose group key need not be the one the fixture grouped by.
    const auto rows = [](QStringList lines) {
        for (QString& line : lines)
            line = line.trimmed();
        lines.sort();
        return lines;
    };
    const QStringList undone = rows(shown(*win, false, false));
    EXPECT_TRUE(undone == rows(before)) << first_difference(undone, rows(before));
}

INSTANTIATE_TEST_SUITE_P(Edits, EarthworkNotice, ::testing::Range(0, 9));

// Edits one after another, each starting from the rows the one before put right, show what a full
// refill shows: a paste adds a copy of a bucket's pit at the end, a delete between moves that copy
// up the list, and the bucket's next edit reads its members where they stand now.
TEST_F(EarthworkNotice, EditsInARowShowWhatAFullRefillShows)
{
    // The tree's rows (text, members, first place) against the rows the list gives when read from
    // scratch, the tree left as the edit left it.
    const auto rows_from_scratch = [this] {
        QStringList tree_rows;
        const std::function<void(QTreeWidgetItem*)> node = [&](QTreeWidgetItem* item) {
            if (item->data(0, ui::earthwork_tree::KIND_ROLE).toString() == QLatin1String("item")) {
                QStringList ids;
                for (const QVariant& id : item->data(0, ui::earthwork_tree::IDS_ROLE).toList())
                    ids << id.toString();
                tree_rows << item->text(0) + QLatin1Char('|') + ids.join(QLatin1Char(',')) + QLatin1Char('|') +
                                 item->data(0, ui::earthwork_tree::INDEX_ROLE).toString();
            }
            for (int c = 0; c < item->childCount(); ++c)
                node(item->child(c));
        };
        for (int i = 0; i < win->earth_items_list->topLevelItemCount(); ++i)
            node(win->earth_items_list->topLevelItem(i));
        QStringList scratch;
        for (const EarthworkTreeRow& row : earthwork_tree_rows(win->takeoff_section().earthworks, {})) {
            QStringList ids;
            for (const int id : row.ids)
                ids << QString::number(id);
            scratch << row.text + QLatin1Char('|') + ids.join(QLatin1Char(',')) + QLatin1Char('|') +
                           QString::number(row.first_index);
        }
        tree_rows.sort();
        scratch.sort();
        EXPECT_TRUE(tree_rows == scratch) << first_difference(tree_rows, scratch);
    };
    const auto run = [this, &rows_from_scratch](int edit) {
        SCOPED_TRACE(edits()[static_cast<std::size_t>(edit)].name);
        edits()[static_cast<std::size_t>(edit)].edit(*this, *win);
        rows_from_scratch();
    };
    run(1);
    ui::state_controller::push_undo(*win, QStringLiteral("Delete"));
    ui::earthwork_editing::remove_earthworks(*win, {id_of("Drain 1")});
    rows_from_scratch();
    for (const int edit : {6, 7, 0, 8, 2, 4})
        run(edit);
    const QStringList after_edits = shown(*win);
    ui::earthwork_controller::refill_shown(*win);
    const QStringList refilled = shown(*win);
    EXPECT_TRUE(after_edits == refilled) << first_difference(after_edits, refilled);
}

// Earthworks chosen on the plan since the last redraw, with labels shown for the earthworks in
// focus: an edit of another one draws them in focus, and the one let go out of it, as a full
// refill does (without a full walk of the page).
TEST_F(EarthworkNotice, EarthworksChosenSinceTheLastRedrawComeIntoFocusWithTheNextEdit)
{
    win->display_section()._measurement_label_mode = QStringLiteral("focus");
    ui::earthwork_selection::set_graphics_selected(*win, id_of("Net pit 3"), true);
    ui::announce(*win, ui::Change::EarthworksChanged);
    const QStringList before = shown(*win);
    ui::earthwork_selection::set_graphics_selected(*win, id_of("Net pit 3"), false);
    ui::earthwork_selection::set_graphics_selected(*win, id_of("Net pit 1"), true);
    ui::earthwork_selection::set_graphics_selected(*win, id_of("Access road"), true);
    ui::state_controller::push_undo(*win, QStringLiteral("Move"));
    ui::earthwork_selection::transform(*win, {id_of("Drain 0")}, shift_map(2.0 * scale(), 0.0));
    const QStringList after_edit = shown(*win);
    // The one chosen and the one let go are drawn otherwise than before the edit.
    const auto graphics_of = [](const QStringList& lines, int id) {
        return lines.filter(QRegularExpression(QStringLiteral("^graphic %1 ").arg(id)));
    };
    for (const char* name : {"Net pit 1", "Net pit 3"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(graphics_of(after_edit, id_of(QString::fromLatin1(name))) ==
                     graphics_of(before, id_of(QString::fromLatin1(name))));
    }
    ui::earthwork_controller::refill_shown(*win);
    const QStringList refilled = shown(*win);
    EXPECT_TRUE(after_edit == refilled) << first_difference(after_edit, refilled);
}

// Height marks between pipes, deleted by their range: their rows leave the table in many runs apart,
// and the rows, the tree and the page show what a full refill shows, the pipes keeping the very
// graphics they had; the undo shows every row again.
TEST_F(EarthworkNotice, MarksDeletedInManyRunsApartShowWhatAFullRefillShows)
{
    const double s = page.px_per_m;
    std::vector<EarthworkMeasurement> list;
    for (int i = 0; i < 80; ++i) {
        EarthworkMeasurement mark;
        mark.id = 1 + 2 * i;
        mark.kind = QStringLiteral("existing_level");
        mark.pdf_path = page.key;
        mark.points = {{(2.0 + 1.5 * (i % 20)) * s, (30.0 + 1.5 * (i / 20)) * s}};
        mark.existing_level = 100.0 + 0.01 * i;
        list.push_back(mark);
        EarthworkMeasurement pipe;
        pipe.id = 2 + 2 * i;
        pipe.kind = QStringLiteral("pipe");
        pipe.name = QStringLiteral("Drain %1").arg(i);
        pipe.pdf_path = page.key;
        pipe.points = {{(2.0 + 1.5 * (i % 20)) * s, 5.0 * s}, {(2.5 + 1.5 * (i % 20)) * s, 9.0 * s}};
        pipe.depth = 1.0;
        pipe.subcomponents =
            default_earthwork_subcomponents(pipe.kind, pipe.name, nullptr, QStringLiteral("m³"));
        list.push_back(pipe);
    }
    EarthworkMeasurement level;
    level.id = 500;
    level.kind = QStringLiteral("excavation");
    level.name = QStringLiteral("Level pit");
    level.pdf_path = page.key;
    level.points = testing::pit_points(20, s);
    level.depth_mode = QStringLiteral("bottom_level");
    level.bottom_level = 98.0;
    level.subcomponents =
        default_earthwork_subcomponents(level.kind, level.name, nullptr, QStringLiteral("m³"));
    list.push_back(level);
    // A pit of a depth of its own, whose drawing the marks do not reach.
    EarthworkMeasurement manual = level;
    manual.id = 501;
    manual.name = QStringLiteral("Manual pit");
    manual.points = testing::pit_points(30, s);
    manual.depth_mode = QStringLiteral("manual");
    manual.depth = 1.5;
    list.push_back(manual);
    testing::put_earthworks(*win, std::move(list));
    const QStringList before = shown(*win, false, false);
    const QList<QGraphicsItem*> pipe_graphics = win->_earthwork_graphics_by_id[2];
    const QList<QGraphicsItem*> manual_graphics = win->_earthwork_graphics_by_id[501];
    ASSERT_FALSE(pipe_graphics.isEmpty());
    ASSERT_FALSE(manual_graphics.isEmpty());
    const double pit_before = win->takeoff_section().earthworks[160].value;

    QTableWidget* ranges = win->earth_level_table;
    ASSERT_GE(ranges->rowCount(), 1);
    ranges->clearSelection();
    for (int r = 0; r < ranges->rowCount(); ++r)
        ranges->item(r, 1)->setSelected(true);
    ui::earthwork_editing::delete_selected_level_ranges(*win);
    ASSERT_EQ(win->takeoff_section().earthworks.size(), 82u);
    EXPECT_EQ(win->earth_table->rowCount(), 82);
    EXPECT_EQ(win->_earthwork_graphics_by_id[2], pipe_graphics);
    EXPECT_EQ(win->_earthwork_graphics_by_id[501], manual_graphics);
    const QStringList after_edit = shown(*win);
    ui::earthwork_controller::refill_shown(*win);
    const QStringList refilled = shown(*win);
    EXPECT_TRUE(after_edit == refilled) << first_difference(after_edit, refilled);

    ui::state_controller::action_undo(*win);
    ASSERT_EQ(win->takeoff_section().earthworks.size(), 162u);
    EXPECT_EQ(win->takeoff_section().earthworks[160].value, pit_before);
    win->earth_table->clearSelection();
    win->earth_table->setCurrentCell(-1, -1);
    ui::announce(*win, ui::Change::EarthworksChanged);
    const QStringList undone = shown(*win, false, false);
    EXPECT_TRUE(undone == before) << first_difference(undone, before);
}

} // namespace
} // namespace kelvoran
