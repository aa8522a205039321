// Project files with item data of any shape, as the item tree meets them after opening: display
// groups that are not records or hold non-text, empty, repeated or stray names, a great many groups,
// sizes and colours that are not finite or out of range, item indices past the list and opening
// quantities below zero. The files are the item seeds of the project reader's fuzz corpus
// (fuzz/corpus); each opens, leaves clean groups and finite item values, builds the tree without a
// "nan" or "inf" in any text, and survives the writer and a second open.

#include "kelvoran/items/item_groups.h"
#include "kelvoran/items/item_kinds.h"
#include "kelvoran/items/item_order.h"
#include "kelvoran/items/item_tree.h"
#include "kelvoran/prices/price_book.h"
#include "kelvoran/project/project_io.h"
#include "kelvoran/project/project_reader.h"
#include "kelvoran/project/project_state.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>

namespace kelvoran {
namespace {

using testing::TempHome;

QString corpus_dir()
{
    return QDir::cleanPath(
        QDir(QStringLiteral(MORVALEN_TEST_DATA_DIR)).absoluteFilePath(QStringLiteral("../../fuzz/corpus")));
}

OpenOptions quiet_options()
{
    OpenOptions options;
    options.take_lock = false;
    options.write_price_book = false;
    return options;
}

// Every number an item carries that a label, a size or a quantity is made from.
std::vector<std::pair<const char*, double>> item_numbers(const Item& item)
{
    return {{"unit_price", item.unit_price},
            {"line_width", item.line_width},
            {"count_marker_size", item.count_marker_size},
            {"height", item.height},
            {"floor_height_offset", item.floor_height_offset},
            {"thickness", item.thickness},
            {"footprint_thickness", item.footprint_thickness},
            {"depth", item.depth},
            {"pitch_deg", item.pitch_deg},
            {"finish_custom_height", item.finish_custom_height},
            {"finish_custom_offset", item.finish_custom_offset},
            {"opening_default_width", item.opening_default_width},
            {"opening_default_height", item.opening_default_height},
            {"fixed_quantity", item.fixed_quantity}};
}

bool shows_non_finite(const QString& text)
{
    const QString folded = text.toLower();
    return folded.contains(QStringLiteral("nan")) || folded.contains(QStringLiteral("inf"));
}

// What must hold for any file once it is open.
void expect_sound_item_state(ProjectState& state)
{
    QSet<QString> present;
    for (const Item& item : state.items) {
        present.insert(item_group_key(item));
        for (const auto& [name, value] : item_numbers(item))
            EXPECT_TRUE(std::isfinite(value)) << item.name.toStdString() << " " << name;
        for (const int part : {item.color.r, item.color.g, item.color.b}) {
            EXPECT_GE(part, 0) << item.name.toStdString();
            EXPECT_LE(part, 255) << item.name.toStdString();
        }
        EXPECT_GE(item.opening_spec_qty, 0) << item.name.toStdString();
    }
    for (const Measurement& m : state.measurements)
        EXPECT_TRUE(std::isfinite(m.value)) << "measurement " << m.id;

    // Groups: text names, not empty, of present items; the order without empty or repeated names.
    ASSERT_TRUE(state._measurement_item_groups.is_object());
    for (auto it = state._measurement_item_groups.begin(); it != state._measurement_item_groups.end(); ++it) {
        ASSERT_TRUE(it.value().is_string()) << it.key();
        EXPECT_FALSE(json_to_qstring(it.value()).trimmed().isEmpty()) << it.key();
        EXPECT_TRUE(present.contains(from_utf8(it.key()))) << it.key();
    }
    QSet<QString> seen;
    for (const QString& name : state._measurement_item_group_order) {
        EXPECT_FALSE(name.trimmed().isEmpty());
        EXPECT_FALSE(seen.contains(name.trimmed())) << name.toStdString();
        seen.insert(name.trimmed());
    }

    // The tree: one row per item, under a node that exists, with no number that is not one.
    const ItemOrderResult order = rebuild_items_sorted(state);
    const ItemTreeDescription tree = describe_item_tree(state, order, ItemTreeFocus());
    ASSERT_EQ(tree.rows.size(), state.items.size());
    for (const ItemTreeRow& row : tree.rows) {
        ASSERT_GE(row.node, 0);
        ASSERT_LT(static_cast<std::size_t>(row.node), tree.nodes.size());
        EXPECT_FALSE(shows_non_finite(row.text)) << row.text.toStdString();
    }
    for (const double total : order.measured_totals)
        EXPECT_TRUE(std::isfinite(total));
}

struct CorpusCase
{
    const char* file;
    // What this file's own bad input must come to.
    std::function<void(const ProjectState&)> check;
};

const Item* find_item(const ProjectState& state, const QString& name)
{
    for (const Item& item : state.items) {
        if (item.name == name)
            return &item;
    }
    return nullptr;
}

TEST(ItemProjectInput, CorpusFilesOpenToASoundItemTree)
{
    TempHome home;
    const std::vector<CorpusCase> cases = {
        {"item-groups-not-a-record.morv",
         [](const ProjectState& s) {
             EXPECT_TRUE(s._measurement_item_groups.empty());
             EXPECT_TRUE(s._measurement_item_group_order.isEmpty());
             EXPECT_EQ(s.items.size(), 1u);
         }},
        {"item-groups-halves-of-any-shape.morv",
         [](const ProjectState& s) {
             EXPECT_TRUE(s._measurement_item_groups.empty());
             EXPECT_TRUE(s._earthwork_item_groups.empty());
         }},
        {"item-groups-odd-names-and-keys.morv",
         [](const ProjectState& s) {
             // No mapping survives: a number, a blank name, a key of no item, an empty key.
             EXPECT_TRUE(s._measurement_item_groups.empty()) << s._measurement_item_groups.dump();
             EXPECT_TRUE(s._measurement_item_group_order.contains(QStringLiteral("Walls")));
             EXPECT_EQ(s._measurement_item_group_order.count(QStringLiteral("Walls")), 1);
         }},
        {"item-many-groups.morv",
         [](const ProjectState& s) {
             // Each of the fifty items keeps its own group; the groups of missing items keep their
             // place in the order until they are ungrouped.
             EXPECT_EQ(s._measurement_item_groups.size(), 50u);
             EXPECT_EQ(s._measurement_item_group_order.size(), 1200);
         }},
        {"item-sizes-and-colours-out-of-range.morv",
         [](const ProjectState& s) {
             const Item* roof = find_item(s, QStringLiteral("Roof"));
             ASSERT_NE(roof, nullptr);
             EXPECT_GE(roof->label_size, 0);
             EXPECT_GE(roof->opacity, 0);
             EXPECT_LE(roof->opacity, 100);
             // A width that is not a number makes no opening item.
             const Item* w1 = find_item(s, QStringLiteral("W1"));
             ASSERT_NE(w1, nullptr);
             EXPECT_EQ(w1->opening_default_width, 0.0);
             EXPECT_EQ(w1->opening_default_height, 0.0);
             EXPECT_FALSE(has_opening_defaults(*w1));
         }},
        {"item-indices-past-the-list.morv",
         [](const ProjectState& s) {
             ASSERT_EQ(s.items.size(), 2u);
             for (int hidden : s._hidden_items) {
                 EXPECT_GE(hidden, 0);
                 EXPECT_LT(hidden, 2);
             }
         }},
        {"item-opening-quantities.morv",
         [](const ProjectState& s) {
             const Item* door = find_item(s, QStringLiteral("Door D1"));
             ASSERT_NE(door, nullptr);
             EXPECT_EQ(door->opening_spec_qty, 0);
             const Item* w3 = find_item(s, QStringLiteral("Window W3"));
             ASSERT_NE(w3, nullptr);
             EXPECT_EQ(w3->opening_spec_qty, 2);
         }},
    };
    const QString dir = corpus_dir();
    ASSERT_TRUE(QFileInfo(dir).isDir()) << dir.toStdString();
    const QStringList files = QDir(dir).entryList({QStringLiteral("item-*.morv")}, QDir::Files);
    ASSERT_EQ(files.size(), static_cast<qsizetype>(cases.size())) << "every item seed has its case";
    for (const CorpusCase& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = QDir(dir).filePath(QString::fromLatin1(c.file));
        ASSERT_TRUE(QFile::exists(path));
        ProjectState state;
        ASSERT_TRUE(open_project_file(state, path, quiet_options()).opened());
        expect_sound_item_state(state);
        c.check(state);

        // What the next save writes opens again to the same items and groups.
        const QString again = home.home_file(QStringLiteral("again.morv"));
        save_project_file(again, collect_project_snapshot(state));
        ProjectState reopened;
        ASSERT_TRUE(open_project_file(reopened, again, quiet_options()).opened());
        EXPECT_EQ(reopened.items, state.items);
        EXPECT_EQ(reopened._measurement_item_groups, state._measurement_item_groups);
        EXPECT_EQ(reopened._measurement_item_group_order, state._measurement_item_group_order);
    }
}

// A file of 100,000 groups, most of them of items that are not there: the open cleans them once
// and the tree is built from what is left.
TEST(ItemProjectInput, AHundredThousandGroupsOpen)
{
    TempHome home;
    // The text is written directly: a JSON map of ordered keys takes each key in a linear search.
    QByteArray text = "{\"items\": [";
    for (int i = 0; i < 20; ++i)
        text += (i ? "," : "") + QByteArray("{\"name\": \"Item ") + QByteArray::number(i) +
                "\", \"typ\": \"Area\", \"unit\": \"m2\"}";
    text += "], \"item_display_groups\": {\"measurements\": {\"groups\": {";
    for (int g = 0; g < 100000; ++g) {
        text += (g ? "," : "") + QByteArray(g < 20 ? "\"Item " : "\"Gone ") + QByteArray::number(g) +
                "||Area||||\": \"G" + QByteArray::number(g) + "\"";
    }
    text += "}, \"order\": [";
    for (int g = 0; g < 100000; ++g) {
        const QByteArray name = "G" + QByteArray::number(g);
        text += (g ? "," : "") + (g % 3 == 0 ? "\"" + name + "\"" : "\" " + name + " \"");
    }
    text += "]}}}";
    const QString path = TempHome::write_text(home.home_file(QStringLiteral("groups.morv")), text);
    ProjectState state;
    ASSERT_TRUE(open_project_file(state, path, quiet_options()).opened());
    expect_sound_item_state(state);
    EXPECT_EQ(state._measurement_item_groups.size(), 20u);
    EXPECT_EQ(state._measurement_item_group_order.size(), 100000);
    EXPECT_EQ(state._measurement_item_group_order.front(), QStringLiteral("G0"));
    EXPECT_EQ(state._measurement_item_group_order.at(1), QStringLiteral("G1"));
}

} // namespace
} // namespace kelvoran
