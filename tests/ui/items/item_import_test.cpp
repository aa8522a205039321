// "Import Used Items" on the real window offscreen, from a project file the test writes: the
// selection tree by category, the items appended under unique names as one undo step, the code
// counters rebuilt, and the boxes of a file that holds nothing to import or cannot be read.

#include "kelvoran/base/logging_utils.h"
#include "kelvoran/codes/code_format.h"
#include "kelvoran/project/history_section.h"
#include "kelvoran/project/project_lock.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/codes/code_controller.h"
#include "kelvoran/ui/items/item_import_controller.h"
#include "kelvoran/ui/items/item_import_dialog.h"
#include "kelvoran/ui/project/project_actions.h"
#include "kelvoran/ui/project/project_controller.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include "test_support.h"
#include "ui/prompt_answers.h"
#include "ui/window_items.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <memory>
#include <stdexcept>
#include <thread>

#include <sys/stat.h>

namespace kelvoran::ui {
namespace {

using kelvoran::testing::item_of;
using kelvoran::testing::TempHome;

// Each test drives the real import action with its surroundings replaced: the file chooser returns
// the path in source, message boxes are collected in boxes, and a test that expects the selection
// dialog answers it through prompts.run_dialog. A test therefore writes a file, triggers the
// action and then compares items, boxes and undo steps.
class ItemImportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        reset_loggers_for_tests();
        win = std::make_unique<KelvoranQt>();
        // An autosave requested through this hook does nothing, so it cannot add boxes or touch
        // files while a test compares them.
        win->_run_guarded_autosave = [](KelvoranQt&) {};
        kelvoran::testing::record_boxes(win->prompts,
                                        [this](QMessageBox::Icon, const QString& title, const QString& text) {
                                            // Title and text are joined into one string and the
                                            // icon is dropped, so one comparison such as "Import
                                            // Items: Imported 1 item(s)." covers both.
                                            boxes << title + QStringLiteral(": ") + text;
                                        });
        win->prompts.open_file_name = [this](QWidget*, const QString& title, const QString&,
                                             const QString& filter) {
            // These checks run whenever a file is chosen. The path is read from the member at that
            // moment, so a test can point source at another file between two imports.
            EXPECT_EQ(title, QStringLiteral("Import Items"));
            EXPECT_EQ(filter, QStringLiteral("Project (*.morv *.json *.klv)"));
            return source;
        };
    }
    void TearDown() override
    {
        // The lock is released through the window, so this has to come before the window is
        // destroyed.
        release_project_lock(*win);
        win.reset();
        reset_loggers_for_tests();
    }

    // Also makes the new file the one the chooser returns next. The QFile closes at the end of the
    // function, which flushes the bytes before an import reads them. A failed open ends only this
    // helper, not the calling test.
    void write(const QString& name, const QByteArray& bytes)
    {
        source = home.home_file(name);
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // Declared before the window, so the temporary home exists before the window is built and is
    // destroyed after it.
    TempHome home;
    std::unique_ptr<KelvoranQt> win;
    QStringList boxes;
    QString source;
};

TEST_F(ItemImportTest, ChosenItemsArriveUnderUniqueNamesAsOneUndoStep)
{
    win->standard_section().classification = QStringLiteral("EVS");
    // The first codes class 21 gives, which the file's items already carry.
    Json fresh = Json::object();
    // The counters start from an empty object instead of the window's own, so this is the code a
    // project without any codes would hand out first. The file carries it, which makes a clash
    // certain unless the import takes the codes it brings into account.
    const QString item_code =
        kelvoran::assign_evs_code(fresh, QStringLiteral("21"), win->standard_section().classification);
    Json fresh_sub = Json::object();
    const QString sub_code =
        kelvoran::assign_sub_evs_code(fresh_sub, QStringLiteral("21"), win->standard_section().classification,
                                      win->standard_section().sublayer_code_format);

    Item mine;
    mine.name = QStringLiteral("Exterior wall");
    mine.typ = QStringLiteral("Wall");
    mine.unit = QStringLiteral("m2");
    // The project's only item shares its name with the first entry of the file, which forces the
    // renaming checked below.
    win->takeoff_section().items = {mine};
    // Eight entries, of which five should arrive: the opening is skipped, the unnamed wall does
    // not come along and "Skip me" is unticked in the dialog. The embedded PDF is not valid base64
    // on purpose: the items must be importable without it.
    const std::string file = R"({"items": [
        {"name": "Exterior wall", "typ": "Wall", "unit": "m2", "evs_class": "21", "evs_code": ")" +
                             item_code.toStdString() + R"(",
         "subcomponents": [{"name": "Brick", "evs_class": "21", "evs_code": ")" +
                             sub_code.toStdString() + R"("}]},
        {"name": "Kerb", "typ": "Linear", "unit": "m", "color": "#ff8800"},
        {"name": "Room 3", "typ": "Area", "area_kind": "normal"},
        {"name": "Flats", "typ": "Area", "area_kind": "rooms"},
        {"name": "Door handles", "typ": "Count"},
        {"name": "Door D1", "typ": "Opening"},
        {"name": "", "typ": "Wall"},
        {"name": "Skip me", "typ": "Roof"}
    ], "measurements": [{"id": 1}], "pdf_embedded": {"a.pdf": "not base64 at all"}})";
    write(QStringLiteral("Other.morv"), QByteArray::fromStdString(file));

    QStringList headings;
    QStringList rows;
    win->prompts.run_dialog = [&](QDialog& dialog) {
        // Any other dialog is rejected, so an unexpected one imports nothing and the checks after
        // the trigger fail.
        auto* form = dynamic_cast<ItemImportDialog*>(&dialog);
        if (form == nullptr)
            return int(QDialog::Rejected);
        EXPECT_EQ(form->windowTitle(), QStringLiteral("Select items to import"));
        // The tree has two levels: headings that can be neither ticked nor selected, and below
        // them the items, each ticked from the start.
        for (int i = 0; i < form->tree->topLevelItemCount(); ++i) {
            QTreeWidgetItem* heading = form->tree->topLevelItem(i);
            headings << heading->text(0);
            EXPECT_TRUE(heading->font(0).bold());
            EXPECT_FALSE(heading->flags().testFlag(Qt::ItemIsUserCheckable));
            EXPECT_FALSE(heading->flags().testFlag(Qt::ItemIsSelectable));
            EXPECT_TRUE(heading->isExpanded());
            EXPECT_EQ(heading->foreground(0).color(), QColor(QStringLiteral("#ffffff")));
            for (int c = 0; c < heading->childCount(); ++c) {
                rows << heading->child(c)->text(0);
                EXPECT_EQ(heading->child(c)->checkState(0), Qt::Checked);
                // The row text continues with type and unit after the name, as in "Kerb (Linear) -
                // m", so only its beginning is compared.
                if (heading->child(c)->text(0).startsWith(QStringLiteral("Skip me")))
                    heading->child(c)->setCheckState(0, Qt::Unchecked);
            }
            if (heading->text(0) == QStringLiteral("ROOM ITEMS")) {
                EXPECT_EQ(heading->background(0).color(), QColor(QStringLiteral("#25b6ff")));
            }
        }
        return int(QDialog::Accepted);
    };
    // Counted beforehand so that the later check is relative and does not depend on what the
    // window already has on its stack.
    const std::size_t steps = win->history_section()._undo_stack.size();
    // Triggering a disabled QAction does nothing, so without this check a disabled entry would
    // only show up as a confusing failure further down.
    ASSERT_TRUE(win->act_import_used_items->isEnabled());
    win->act_import_used_items->trigger();

    // The headings follow a fixed category order rather than the order of the file, where the wall
    // comes first. The opening gets no heading. The two areas end up under different headings, one
    // as an area and one as a room.
    EXPECT_EQ(headings, (QStringList{"LINEAR ITEMS", "AREA ITEMS", "ROOM ITEMS", "WALL ITEMS", "ROOF ITEMS",
                                     "COUNT ITEMS"}));
    // Stops the test here, because first() must not be called on an empty list.
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_EQ(rows.first(), QStringLiteral("Kerb (Linear) - m"));
    EXPECT_TRUE(rows.contains(QStringLiteral("Exterior wall (Wall) - m2 - 1 sub")));
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes.first(),
              QStringLiteral("Import Items: Imported 5 item(s). Skipped 1 invalid/opening entries."));
    // One item of the project plus five imported ones.
    ASSERT_EQ(win->takeoff_section().items.size(), 6u);
    QStringList names;
    for (const Item& it : win->takeoff_section().items)
        names << it.name;
    // Both names must be present: the clash is solved by a suffix, not by replacing or dropping
    // one of the two walls.
    EXPECT_TRUE(names.contains(QStringLiteral("Exterior wall (import duplicate)")));
    EXPECT_TRUE(names.contains(QStringLiteral("Exterior wall")));
    EXPECT_FALSE(names.contains(QStringLiteral("Skip me")));
    // Re-sorted: the linear item leads, the count comes last.
    EXPECT_EQ(win->takeoff_section().items.front().name, QStringLiteral("Kerb"));
    EXPECT_EQ(win->takeoff_section().items.back().name, QStringLiteral("Door handles"));
    for (const Item& it : win->takeoff_section().items) {
        if (it.name == QStringLiteral("Room 3")) {
            // The file says "normal", but the item named "Room 3" arrives as a room.
            EXPECT_EQ(it.area_kind, QStringLiteral("room"));
        }
        if (it.name == QStringLiteral("Kerb")) {
            // "#ff8800" read as hexadecimal pairs: ff is 255, 88 is 136 and 00 is 0.
            EXPECT_EQ(it.color, (Rgb{255, 136, 0}));
        }
        // A count named after doors is no opening: it places no deductions.
        if (it.name == QStringLiteral("Door handles")) {
            EXPECT_TRUE(it.opening_default_kind.isEmpty());
            EXPECT_TRUE(it.opening_default_mode.isEmpty());
        }
    }
    EXPECT_TRUE(win->takeoff_section().measurements.empty()) << "measurements never come along";
    // New codes of the imported class follow the imported ones.
    EXPECT_NE(code_controller::assign_evs_code(*win, QStringLiteral("21")), item_code);
    // Sub-component codes have a counter of their own, so the item code check above would not
    // notice if this one still started from the beginning.
    EXPECT_NE(code_controller::assign_sub_evs_code(*win, QStringLiteral("21")), sub_code);

    // Five items arrive but the stack grows by one entry. The assertion also guards the call to
    // back() that follows.
    ASSERT_EQ(win->history_section()._undo_stack.size(), steps + 1);
    EXPECT_EQ(
        QString::fromStdString(win->history_section()._undo_stack.back().fields.value("note", std::string())),
        QStringLiteral("Import used items"));
    // A single undo has to take away all five imported items and leave the project's own wall
    // under its old name.
    state_controller::action_undo(*win);
    ASSERT_EQ(win->takeoff_section().items.size(), 1u);
    EXPECT_EQ(win->takeoff_section().items[0].name, QStringLiteral("Exterior wall"));

    // Once more after the undo: the same names again, as nothing of the first import is left.
    boxes.clear();
    // The dialog handler set above is still in place and unticks the same row, so the sum is again
    // one plus five. An item left over from the first import would make it larger.
    win->act_import_used_items->trigger();
    ASSERT_EQ(win->takeoff_section().items.size(), 6u);
}

// A large file is read on a worker: the window keeps handling events meanwhile, with the menu
// entry disabled so that no second import starts over the first.
TEST_F(ItemImportTest, TheReadLeavesTheWindowResponsive)
{
    // 60u << 20 is 62,914,560 characters, enough to keep the reader busy while the event loop
    // turns. The item stands behind the block, so the read has to get past it first.
    std::string file = R"({"pdf_embedded": {"a.pdf": {"data": ")" + std::string(60u << 20, 'A') +
                       R"("}}, "items": [{"name": "Slab", "typ": "Area"}]})";
    write(QStringLiteral("Large.morv"), QByteArray::fromStdString(file));
    // The text is on disk now, so the test gives up its own large copy before the import reads the
    // file.
    file = std::string();
    int ticks = 0;
    int disabled_ticks = 0;
    QTimer timer;
    // With an interval of zero the timer fires whenever the event loop has nothing else to do, so
    // each tick proves that the window was handling events.
    timer.setInterval(0);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        if (!win->act_import_used_items->isEnabled())
            ++disabled_ticks;
    });
    timer.start();
    // Stopping here limits the count to the reading phase, which is what lets the test demand that
    // every tick found the menu entry disabled.
    win->prompts.run_dialog = [&timer](QDialog&) {
        timer.stop();
        return int(QDialog::Accepted);
    };
    win->act_import_used_items->trigger();
    // Covers the case that no dialog came up. Stopping a timer that has already stopped has no
    // effect.
    timer.stop();
    EXPECT_GT(disabled_ticks, 0) << "the window handled no event while the file was read";
    EXPECT_EQ(ticks, disabled_ticks);
    EXPECT_TRUE(win->act_import_used_items->isEnabled());
    ASSERT_EQ(win->takeoff_section().items.size(), 1u);
    EXPECT_EQ(win->takeoff_section().items[0].name, QStringLiteral("Slab"));
    EXPECT_EQ(boxes, (QStringList{"Import Items: Imported 1 item(s)."}));
}

// Another project opened while the source is still being read: what was read was meant for the
// project the import began in, so nothing is offered to, or imported into, the one open now.
TEST_F(ItemImportTest, AProjectOpenedDuringTheReadGetsNothing)
{
    const QString other_path = home.home_file(QStringLiteral("Other.morv"));
    {
        // A second window creates the other project. It gives up the lock before it goes, so that
        // the window under test can open the file itself.
        KelvoranQt other;
        other._run_guarded_autosave = [](KelvoranQt&) {};
        other.takeoff_section().items = {item_of("Other slab", "Area")};
        ASSERT_TRUE(project_actions::save_project_to_path(other, other_path));
        release_project_lock(other);
    }
    win->takeoff_section().items = {item_of("Mine", "Wall")};

    // A pipe as the source: its read cannot end before the test writes it, which it does only
    // once the other project is open.
    source = home.home_file(QStringLiteral("Slow.morv"));
    ASSERT_EQ(::mkfifo(source.toLocal8Bit().constData(), 0600), 0);
    // Declared outside the callback so it can be joined at the end. It stays empty, and not
    // joinable, if the callback never runs.
    std::thread writer;
    bool opened = false;
    // Only queued here. It runs once the import started below lets the event loop turn while
    // waiting for the pipe, which places the opening of the other project in the middle of the
    // read.
    QTimer::singleShot(0, win.get(), [&] {
        opened = project_controller::open_project_file(*win, other_path).opened();
        // Opening a pipe for writing blocks until someone has it open for reading, so this must
        // not happen on the window's thread. The path is copied into the thread, and closing the
        // pipe gives the reader its end of file.
        writer = std::thread([path = source.toStdString()] {
            if (FILE* pipe = std::fopen(path.c_str(), "w")) {
                std::fputs(R"({"items": [{"name": "Slab", "typ": "Area"}]})", pipe);
                std::fclose(pipe);
            }
        });
    });
    int dialogs = 0;
    win->prompts.run_dialog = [&dialogs](QDialog&) {
        ++dialogs;
        return int(QDialog::Accepted);
    };
    boxes.clear();
    win->act_import_used_items->trigger();
    // Destroying a thread that is still joinable would terminate the program, so it is joined
    // before any assertion can leave the test.
    if (writer.joinable())
        writer.join();

    ASSERT_TRUE(opened);
    EXPECT_EQ(dialogs, 0);
    // Two items would mean the import reached the wrong project, and an item named "Mine" that the
    // other project was never opened.
    ASSERT_EQ(win->takeoff_section().items.size(), 1u);
    EXPECT_EQ(win->takeoff_section().items[0].name, QStringLiteral("Other slab"));
    EXPECT_TRUE(win->history_section()._undo_stack.empty());
    EXPECT_FALSE(boxes.join('\n').contains(QStringLiteral("Imported"))) << boxes.join('\n').toStdString();
    EXPECT_TRUE(win->lbl_status->text().contains(QStringLiteral("another project was opened")));
    EXPECT_TRUE(win->act_import_used_items->isEnabled());

    // The next import into the project now open works as ever.
    write(QStringLiteral("Good.json"), R"({"items": [{"name": "Slab", "typ": "Area"}]})");
    // The dialog count below is for the whole test, so one means that only this second import got
    // as far as offering its items.
    win->act_import_used_items->trigger();
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(win->takeoff_section().items.size(), 2u);
}

// The open project's own file, which this window holds locked, is a source like any other: it is
// only read, so the file and its lock stay as they were.
TEST_F(ItemImportTest, TheOpenLockedProjectIsOnlyRead)
{
    Item wall;
    wall.name = QStringLiteral("Exterior wall");
    wall.typ = QStringLiteral("Wall");
    wall.unit = QStringLiteral("m2");
    win->takeoff_section().items = {wall};
    source = home.home_file(QStringLiteral("Mine.morv"));
    // Saving makes this path the open project and takes its lock, which the check for the lock
    // file confirms before the import starts.
    ASSERT_TRUE(project_actions::save_project_to_path(*win, source));
    const QString lock_path = project_lock_file_path(source);
    ASSERT_TRUE(QFile::exists(lock_path));
    auto bytes_of = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray project_before = bytes_of(source);
    const QByteArray lock_before = bytes_of(lock_path);
    // Drops any box the save may have shown, so the comparison below sees the import alone.
    boxes.clear();
    win->prompts.run_dialog = [](QDialog&) { return int(QDialog::Accepted); };
    win->act_import_used_items->trigger();
    EXPECT_EQ(boxes, (QStringList{"Import Items: Imported 1 item(s)."}));
    ASSERT_EQ(win->takeoff_section().items.size(), 2u);
    // The project's own wall comes back as a second item, so it gets the suffix like an item from
    // any other file.
    EXPECT_EQ(win->takeoff_section().items[1].name, QStringLiteral("Exterior wall (import duplicate)"));
    EXPECT_EQ(bytes_of(source), project_before);
    EXPECT_EQ(bytes_of(lock_path), lock_before);
}

TEST_F(ItemImportTest, FilesWithNothingToImportOrUnreadable)
{
    struct Case
    {
        const char* bytes;
        const char* box;
    };
    // The first three files are valid JSON without anything importable, including an items value
    // that is not a list and entries that are not objects. The others cannot be read: cut off in
    // the middle of a string, not UTF-8, not JSON, or empty.
    const std::vector<Case> cases = {
        {"[1, 2, 3]", "Import Items: No importable items found (duplicates or opening markers skipped)."},
        {R"({"items": {"name": "x"}})",
         "Import Items: No importable items found (duplicates or opening markers skipped)."},
        {R"({"items": [{"name": "Door", "typ": "Opening"}, 5, null]})",
         "Import Items: No importable items found (duplicates or opening markers skipped)."},
        {R"({"items": [{"name": "Wall", "typ": "Wa)", "Import Items: Failed to open file:"},
        {"\xff\xfe not json", "Import Items: Failed to open file:\nThe file is not UTF-8 text"},
        {"not json", "Import Items: Failed to open file:\nThe file is not valid JSON"},
        {"", "Import Items: Failed to open file:"},
    };
    int dialogs = 0;
    win->prompts.run_dialog = [&dialogs](QDialog&) {
        ++dialogs;
        return int(QDialog::Accepted);
    };
    for (const Case& c : cases) {
        boxes.clear();
        write(QStringLiteral("Bad.json"), QByteArray(c.bytes));
        // Calls the controller directly instead of going through the menu entry, which must lead
        // to exactly one box per file.
        item_import_controller::action_import_used_items(*win);
        ASSERT_EQ(boxes.size(), 1) << c.bytes;
        // Only the beginning is compared, so a case lists as much of the message as it wants to
        // pin down and leaves any further detail open.
        EXPECT_TRUE(boxes.first().startsWith(QString::fromLatin1(c.box))) << boxes.first().toStdString();
    }
    EXPECT_EQ(dialogs, 0);
    EXPECT_TRUE(win->takeoff_section().items.empty());

    // Cancel, and OK with nothing ticked, import nothing.
    write(QStringLiteral("Good.json"), R"({"items": [{"name": "Slab", "typ": "Area"}]})");
    boxes.clear();
    win->prompts.run_dialog = [](QDialog&) { return int(QDialog::Rejected); };
    item_import_controller::action_import_used_items(*win);
    // A cancelled selection stays silent, while accepting an empty one below is answered with a
    // box.
    EXPECT_TRUE(boxes.isEmpty());
    win->prompts.run_dialog = [](QDialog& dialog) {
        auto* form = dynamic_cast<ItemImportDialog*>(&dialog);
        if (form != nullptr)
            form->btn_clear_all->click();
        return int(QDialog::Accepted);
    };
    item_import_controller::action_import_used_items(*win);
    EXPECT_EQ(boxes, (QStringList{"Import Items: No items selected."}));
    EXPECT_TRUE(win->takeoff_section().items.empty());
    EXPECT_TRUE(win->act_import_used_items->isEnabled());
    EXPECT_TRUE(win->history_section()._undo_stack.empty()) << "nothing imported, nothing to undo";
}

// "Select all" ticks again what "Clear all" cleared; a selection dialog that fails says so and
// takes every importable item.
TEST_F(ItemImportTest, SelectAllAndAFailingDialog)
{
    write(QStringLiteral("Two.json"),
          R"({"items": [{"name": "Slab", "typ": "Area"}, {"name": "Kerb", "typ": "Linear"},
                                                   {"name": "D", "typ": "Opening"}]})");
    win->prompts.run_dialog = [](QDialog& dialog) {
        auto* form = dynamic_cast<ItemImportDialog*>(&dialog);
        if (form == nullptr)
            return int(QDialog::Rejected);
        // The rows start out ticked, so they are cleared first. Otherwise "Select all" could do
        // nothing at all and the test would still pass.
        form->btn_clear_all->click();
        form->btn_select_all->click();
        return int(QDialog::Accepted);
    };
    win->act_import_used_items->trigger();
    EXPECT_EQ(boxes, (QStringList{"Import Items: Imported 2 item(s). Skipped 1 invalid/opening entries."}));
    ASSERT_EQ(win->takeoff_section().items.size(), 2u);

    boxes.clear();
    // The return type is written out because the body only throws, and the lambda would otherwise
    // be deduced to return void.
    win->prompts.run_dialog = [](QDialog&) -> int { throw std::runtime_error("no display"); };
    win->act_import_used_items->trigger();
    // First the box about the failure with the text of the exception, then the usual result, which
    // still leaves out the opening.
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_EQ(boxes[0],
              QStringLiteral("Import Items: Selection dialog failed, importing all non-skipped items.\n"
                             "no display"));
    EXPECT_EQ(boxes[1],
              QStringLiteral("Import Items: Imported 2 item(s). Skipped 1 invalid/opening entries."));
    // Two items from the first import and two from the second, where both names were already taken
    // and so received the suffix.
    ASSERT_EQ(win->takeoff_section().items.size(), 4u);
    QStringList names;
    for (const Item& it : win->takeoff_section().items)
        names << it.name;
    EXPECT_TRUE(names.contains(QStringLiteral("Slab (import duplicate)")));
    EXPECT_TRUE(names.contains(QStringLiteral("Kerb (import duplicate)")));
}

} // namespace
} // namespace kelvoran::ui
