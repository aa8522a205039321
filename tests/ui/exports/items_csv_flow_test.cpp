// File > "Export Items (CSV)" on the real window offscreen, on a project it wrote and opened again:
// both files in the exports folder with the project's name, the items file opened, and an exports
// folder that cannot be made shows the error box and writes nothing.

#include "kelvoran/base/config.h"
#include "kelvoran/base/logging_utils.h"
#include "kelvoran/project/project_io.h"
#include "kelvoran/project/project_lists_section.h"
#include "kelvoran/project/project_lock.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/project/project_controller.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/window/main_window.h"

#include "test_support.h"
#include "ui/scaled_page.h"
#include "ui/window_items.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>

namespace kelvoran::ui {
namespace {

using kelvoran::testing::item_of;
using kelvoran::testing::TempHome;

// Writes a small project through one window, opens the file in a second window and triggers the
// export action there, so the checked rows come from data that has been through a save and a load.
// The windows share one list of message boxes, which the tests clear just before the trigger so
// that only the export's own box is left. The opener of finished files is swapped for a lambda
// that records its call. The fixture keeps the windows alive until the tear-down, which gives up
// their project locks first.
class ItemsCsvFlow : public ::testing::Test
{
protected:
    void SetUp() override { reset_loggers_for_tests(); }
    void TearDown() override
    {
        // The locks go while the windows still exist, because the release works on the window
        // itself; clear() then destroys them.
        for (auto& w : windows)
            release_project_lock(*w);
        windows.clear();
        reset_loggers_for_tests();
    }

    KelvoranQt& window()
    {
        // Earlier windows stay open beside the new one. The returned reference stays good when the
        // vector grows, since the window itself is on the heap.
        windows.push_back(kelvoran::testing::quiet_window(boxes));
        return *windows.back();
    }

    QString write_project()
    {
        KelvoranQt& w = window();
        const kelvoran::testing::ScaledPage page = kelvoran::testing::add_scaled_page(w);
        // The slash cannot stand in a file name, so the export has to replace it: the tests look
        // for "Õismäe tee 5_Ärihoone", with the other letters kept.
        w.lists_section().project_info["project_name"] = "Õismäe tee 5/Ärihoone";
        // The comma in the name forces quotes in the CSV, and the layer's own height of 1.25 is
        // half the wall's 2.5, so the two quantities must differ.
        Item wall =
            item_of("Wall, 200 mm", "Wall",
                    {kelvoran::testing::sub("Plaster", R"({"parameters": {"waste": 5, "height": 1.25}})")});
        wall.unit_price = 20.0;
        wall.height = 2.5;
        Item socket = item_of("Socket", "Count");
        socket.unit = QStringLiteral("pcs");
        socket.unit_price = 3.0;
        w.takeoff_section().items = {wall, socket};
        Measurement m;
        m.id = 1;
        m.item_idx = 0;
        m.pdf_path = page.key;
        m.typ = QStringLiteral("Wall");
        m.points = {{0, 0}, {4 * page.px_per_m, 0}};
        m.value = 10.0;
        Measurement c = m;
        c.id = 2;
        c.item_idx = 1;
        c.typ = QStringLiteral("Count");
        c.points = {{10, 10}};
        c.value = 1.0;
        w.takeoff_section().measurements = {m, c};
        // Ids 1 and 2 are taken above, so the next one has to be 3.
        w.takeoff_section()._next_measurement_id = 3;
        const QString path = home.home_file(QStringLiteral("projects/site.morv"));
        save_project_file(path, collect_project_data(w));
        return path;
    }

    TempHome home;
    QStringList boxes;
    std::vector<std::unique_ptr<KelvoranQt>> windows;
};

QByteArray file_bytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST_F(ItemsCsvFlow, WritesBothFilesAndOpensTheItemsFile)
{
    const QString source = write_project();
    KelvoranQt& w = window();
    ASSERT_NE(project_controller::open_project_file(w, source).status, OpenStatus::Refused);
    QStringList opened;
    w._open_file_auto = [&opened](const QString& path) {
        opened << path;
        return true;
    };
    ASSERT_TRUE(w.act_export_items_csv->isEnabled());
    boxes.clear();
    w.act_export_items_csv->trigger();

    const QDir exports(exports_dir());
    // Sorting by name puts "items_" before "sublayers_", which the indexes 0 and 1 below rely on.
    const QStringList files = exports.entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(files.size(), 2) << boxes.join(u'\n').toStdString();
    EXPECT_TRUE(files[0].startsWith(QStringLiteral("items_Õismäe tee 5_Ärihoone_")))
        << files[0].toStdString();
    EXPECT_TRUE(files[1].startsWith(QStringLiteral("sublayers_Õismäe tee 5_Ärihoone_")));
    // Cuts off "items_" (6 characters) and "sublayers_" (10), so project name, time stamp and
    // ending are compared in one go.
    EXPECT_EQ(files[0].mid(6), files[1].mid(10)) << "one time stamp";
    const QString items_file = exports.filePath(files[0]);
    const QString subs_file = exports.filePath(files[1]);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0], QStringLiteral("Export: CSV files exported to:\n") + items_file + u'\n' + subs_file);
    EXPECT_EQ(opened, QStringList{items_file});

    const QString items = QString::fromUtf8(file_bytes(items_file));
    const QStringList lines = items.split(QStringLiteral("\r\n"));
    // Each row ends in CRLF, so three rows split into four parts, the last one empty.
    ASSERT_EQ(lines.size(), 4) << items.toStdString(); // header, two items, the empty end
    EXPECT_TRUE(
        lines[0].startsWith(QStringLiteral("Item ID,Code,Name,Group,Sub-group,Class,Type,Quantity,")));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("0,,\"Wall, 200 mm\",,,,Wall,10.0,area (gross),")))
        << lines[1].toStdString();
    // Unit price 20.0 times quantity 10.0 gives 200.0.
    EXPECT_TRUE(lines[1].contains(QStringLiteral(",20.0,200.0,"))) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("1,,Socket,,,,Count,1.0,count,pcs,3.0,3.0,")))
        << lines[2].toStdString();
    const QString subs = QString::fromUtf8(file_bytes(subs_file));
    // Quotes inside a quoted CSV field are doubled, so the JSON text {"waste": 5 appears in this
    // form.
    EXPECT_TRUE(subs.contains(QStringLiteral("\"{\"\"waste\"\": 5"))) << subs.toStdString();
    // Half the 4 m by 2.5 m wall face: the layer is 1.25 m high.
    EXPECT_TRUE(subs.contains(QStringLiteral(
        ",Plaster,m2,area,\"{\"\"waste\"\": 5, \"\"height\"\": 1.25}\",,all,False,,,,5.0\r\n")))
        << subs.toStdString();
}

TEST_F(ItemsCsvFlow, AFileWhereTheExportsFolderGoesShowsTheErrorBox)
{
    const QString source = write_project();
    KelvoranQt& w = window();
    ASSERT_NE(project_controller::open_project_file(w, source).status, OpenStatus::Refused);
    bool opened = false;
    w._open_file_auto = [&opened](const QString&) {
        opened = true;
        return true;
    };
    const QString folder = exports_dir();
    // Clears the path and makes just its parent, so that a plain file can take the folder's exact
    // name and block its creation.
    QDir(folder).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(folder).absolutePath()));
    TempHome::write_text(folder, "not a folder");
    boxes.clear();
    w.act_export_items_csv->trigger();

    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("Export items error: "))) << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].contains(folder)) << boxes[0].toStdString();
    EXPECT_FALSE(opened);
    // The export must neither overwrite nor remove the file that stands in its way.
    EXPECT_EQ(file_bytes(folder), QByteArray("not a folder"));
    // Looks in the parent folder too, in case the items file was written one level up.
    EXPECT_TRUE(
        QDir(QFileInfo(folder).absolutePath()).entryList({QStringLiteral("items_*")}, QDir::Files).isEmpty());
}

} // namespace
} // namespace kelvoran::ui
