// "Import opening schedule PDF..." on the real window offscreen, from schedule PDFs the test writes:
// the failed files reported, the review with its templates, items made and updated with their
// schedule fields, an Area of a type's name left alone, openings already measured resized, and the
// whole import taken back by one Ctrl+Z.

#include "kelvoran/openings/opening_schedule_sheets.h"
#include "kelvoran/pdf/pdf_writer.h"
#include "kelvoran/project/history_section.h"
#include "kelvoran/project/price_section.h"
#include "kelvoran/project/project_lock.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/openings/opening_schedule_importer.h"
#include "kelvoran/ui/openings/opening_schedule_review_dialog.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/window/main_window.h"
#include "ui/event_wait.h"

#include "test_support.h"
#include "ui/prompt_answers.h"
#include "ui/window_items.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <memory>

namespace kelvoran::ui {
namespace {

using kelvoran::testing::item_of;
using kelvoran::testing::TempHome;

// Runs the import through the real window's menu action with its prompts replaced: the file picker
// hands back the three PDFs written in SetUp, message boxes are collected as "title: text", and a
// test supplies run_dialog to act as the user in the review. The tests then compare items,
// measurements and the undo stack with copies taken beforehand.
class OpeningScheduleImportFlowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        win = std::make_unique<KelvoranQt>();
        // Autosave becomes a no-op, so no save runs while a test compares the project's state.
        win->_run_guarded_autosave = [](KelvoranQt&) {};
        kelvoran::testing::record_boxes(win->prompts,
                                        [this](QMessageBox::Icon, const QString& title, const QString& text) {
                                            boxes << title + QStringLiteral(": ") + text;
                                        });
        // The lambda reads the files member when the picker is called, so it may be installed
        // before the list is filled below.
        win->prompts.open_file_names = [this](QWidget*, const QString& title, const QString&,
                                              const QString& filter) {
            EXPECT_EQ(title, QStringLiteral("Import opening schedule PDF(s)"));
            EXPECT_EQ(filter, QStringLiteral("PDF files (*.pdf)"));
            return files;
        };
        // A table of a window and a door, and a drawn sheet of two more windows.
        types = schedule_sample_types(2, 1);
        sheet_types = schedule_sample_types(1, 7);
        // The first two PDFs yield three types between them, two from the table and one from the
        // sheet. The third has a PDF header but no usable body, which gives each import one file
        // to report as unreadable.
        files << write(QStringLiteral("table.pdf"), write_simple_pdf({schedule_table_page(types)}))
              << write(QStringLiteral("sheet.pdf"),
                       write_simple_pdf({schedule_sheet_page(sheet_types, 2, 40)}))
              << write(QStringLiteral("broken.pdf"), QByteArray("%PDF-1.4 nothing here"));
    }
    void TearDown() override
    {
        // The lock is released through the window, so this has to come before the reset. The reset
        // happens here because boxes and files, which the prompt lambdas use, are declared after
        // win and would otherwise be destroyed before it.
        release_project_lock(*win);
        win.reset();
    }

    QString write(const QString& name, const QByteArray& bytes)
    {
        // The file lies in the temporary home. The local QFile flushes and closes when it goes out
        // of scope, so the bytes are on disk before the path is used.
        const QString path = home.home_file(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // Builds the name the import is expected to propose, with the size in whole millimetres: code
    // W1, label Aken, 1200 by 1400 gives "W1 - Aken 1200x1400".
    QString name_of(const ScheduleSampleType& type, const char* label) const
    {
        return QStringLiteral("%1 - %2 %3x%4")
            .arg(type.code, QLatin1String(label))
            .arg(type.width_mm)
            .arg(type.height_mm);
    }

    // Matches on name and type together, because an Area and a Count item may share a name here.
    // Returns null when there is no match; the pointer goes into the items vector, so it must not
    // be used after that vector changes.
    const Item* item_named(const QString& name, const char* typ) const
    {
        for (const Item& item : win->takeoff_section().items) {
            if (item.name == name && item.typ == QLatin1String(typ))
                return &item;
        }
        return nullptr;
    }

    TempHome home;
    std::unique_ptr<KelvoranQt> win;
    QStringList boxes;
    QStringList files;
    std::vector<ScheduleSampleType> types;
    std::vector<ScheduleSampleType> sheet_types;
};

TEST_F(OpeningScheduleImportFlowTest, ReviewedTypesBecomeItemsAndOneUndoTakesThemBack)
{
    const QString window_name = name_of(types[0], "Aken");
    const QString door_name = name_of(types[1], "Uks");
    // By hand: an Area under the window's proposed name, and the door as a Count item with one
    // opening of another size.
    win->takeoff_section().items = {item_of("window", "Area", "m2"), item_of("door", "Count", "pcs")};
    // This item has the right name but the wrong type: the import has to create a separate Count
    // item beside it instead of updating it.
    win->takeoff_section().items[0].name = window_name;
    win->takeoff_section().items[1].name = door_name;
    Measurement door;
    door.id = 1;
    door.item_idx = 1;
    door.pdf_path = QStringLiteral("plan.pdf");
    door.typ = QStringLiteral("Count");
    door.points = {{40, 40}};
    door.value = 1.0;
    door.opening_kind = QStringLiteral("door");
    // 0.5 by 1.0 differs from the sample door's size, so the resize checked at the end is a
    // visible change.
    door.opening_width = 0.5;
    door.opening_height = 1.0;
    win->takeoff_section().measurements = {door};
    // Id 1 is taken by the door added by hand, so the counter moves on to 2.
    win->takeoff_section()._next_measurement_id = 2;
    win->price_section().construction_types.push_back(parse_json(
        R"({"name": "PVC window", "type": "Window", "standard_code": "52", "count_marker_icon": "diamond"})"));
    // An earlier step of the user's own, which the Undo of the import must leave standing.
    state_controller::push_undo(*win, QStringLiteral("Rename"));
    // The trailing space makes the items differ from their state when "Rename" was pushed.
    // before_items is copied after this edit, so an undo that went back one step too far would
    // fail the comparison.
    win->takeoff_section().items[0].unit = QStringLiteral("m2 ");
    const std::vector<Item> before_items = win->takeoff_section().items;
    const std::vector<Measurement> before_measurements = win->takeoff_section().measurements;
    const std::size_t steps = win->history_section()._undo_stack.size();

    int reviews = 0;
    // Stands in for showing the dialog: it edits the review's widgets and returns the user's
    // answer. Another kind of dialog is rejected and not counted.
    win->prompts.run_dialog = [&](QDialog& dialog) {
        auto* review = dynamic_cast<OpeningScheduleReviewDialog*>(&dialog);
        if (review == nullptr)
            return int(QDialog::Rejected);
        ++reviews;
        EXPECT_EQ(review->windowTitle(), QStringLiteral("Import opening schedule"));
        EXPECT_EQ(review->size(), QSize(1180, 600));
        QTableWidget* table = review->table_rows;
        EXPECT_EQ(table->columnCount(), 10);
        // Two lines from the table and one from the sheet, in the order the files were picked;
        // broken.pdf adds none. Row 0 is a window, row 1 the door, row 2 the sheet's window.
        EXPECT_EQ(table->rowCount(), 3);
        EXPECT_EQ(table->item(0, OpeningScheduleReviewDialog::ColumnCode)->text(), types[0].code);
        EXPECT_EQ(review->kind_combo(1)->currentText(), QStringLiteral("Door"));
        // The schedule's millimetres are shown as metres with three decimals, so 1200 becomes
        // "1.200".
        EXPECT_EQ(table->item(2, OpeningScheduleReviewDialog::ColumnWidth)->text(),
                  QString::number(sheet_types[0].width_mm / 1000.0, 'f', 3));
        // The library's window template on every window line.
        EXPECT_EQ(review->cb_bulk_template->count(), 2);
        // Index 0 means no template and index 1 is the "PVC window" type added above. Applying it
        // to windows must reach rows 0 and 2 and leave the door's row at 0.
        review->cb_bulk_template->setCurrentIndex(1);
        QTest::mouseClick(review->btn_apply_windows, Qt::LeftButton);
        EXPECT_EQ(review->template_combo(0)->currentIndex(), 1);
        EXPECT_EQ(review->template_combo(1)->currentIndex(), 0);
        EXPECT_EQ(review->template_combo(2)->currentIndex(), 1);
        // The sheet's window renamed, with a decimal comma in its height.
        table->item(2, OpeningScheduleReviewDialog::ColumnName)->setText(QStringLiteral("Hall window"));
        table->item(2, OpeningScheduleReviewDialog::ColumnHeight)->setText(QStringLiteral("1,25"));
        return int(QDialog::Accepted);
    };
    win->act_import_opening_schedule_pdf->trigger();
    // The review may open after trigger() has returned, so the test waits for it before looking at
    // any result.
    kelvoran::testing::wait_until([&] { return reviews == 1; });
    ASSERT_EQ(reviews, 1);
    // Two messages are due: the unreadable file first, then the summary.
    ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.size() >= 2; }, kelvoran::testing::kEventDeadlineMs));
    ASSERT_EQ(boxes.size(), 2) << boxes.join(u'\n').toStdString();
    EXPECT_TRUE(boxes[0].startsWith(
        QStringLiteral("Opening schedule: Some opening schedule PDF-s could not be read:\nbroken.pdf: ")))
        << boxes[0].toStdString();
    // broken.pdf still counts among the 3 PDFs. The two windows are created, and the door is
    // updated because a Count item with its name already exists.
    EXPECT_EQ(boxes[1],
              QStringLiteral("Opening schedule: Imported 3 opening type(s) from 3 PDF(s). Created 2, "
                             "updated 1."));
    EXPECT_EQ(win->lbl_status->text(),
              QStringLiteral("Imported 3 opening type(s) from 3 PDF(s). Created 2, updated 1."));

    // Two items made by hand plus two created.
    ASSERT_EQ(win->takeoff_section().items.size(), 4U);
    EXPECT_NE(item_named(window_name, "Area"), nullptr);
    const Item* window = item_named(window_name, "Count");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->opening_spec_code, types[0].code);
    EXPECT_EQ(window->opening_spec_qty, types[0].qty);
    // The class and the marker icon come from the template chosen in the review, its standard_code
    // and count_marker_icon, while the code and quantity above come from the schedule.
    EXPECT_EQ(window->evs_class, QStringLiteral("52"));
    EXPECT_EQ(window->count_marker_icon, QStringLiteral("diamond"));
    EXPECT_DOUBLE_EQ(window->opening_default_width, types[0].width_mm / 1000.0);
    const Item* hall = item_named(QStringLiteral("Hall window"), "Count");
    ASSERT_NE(hall, nullptr);
    // The "1,25" typed in the review was read as 1.25.
    EXPECT_DOUBLE_EQ(hall->opening_default_height, 1.25);
    // The source records the file name and the page, counted from 1.
    EXPECT_EQ(hall->opening_spec_source, QStringLiteral("sheet.pdf p.1"));
    const Item* door_item = item_named(door_name, "Count");
    ASSERT_NE(door_item, nullptr);
    EXPECT_EQ(door_item->opening_spec_code, types[1].code);
    ASSERT_EQ(win->takeoff_section().measurements.size(), 1U);
    const Measurement& resized = win->takeoff_section().measurements[0];
    // Comparing addresses shows that the measurement's index still leads to the door item after
    // new items were added.
    EXPECT_EQ(&win->takeoff_section().items[static_cast<std::size_t>(resized.item_idx)], door_item);
    EXPECT_DOUBLE_EQ(resized.opening_width, types[1].width_mm / 1000.0);
    EXPECT_DOUBLE_EQ(resized.opening_height, types[1].height_mm / 1000.0);
    EXPECT_EQ(resized.opening_mode, QStringLiteral("count"));
    // Creating, updating and resizing together add a single undo step.
    ASSERT_EQ(win->history_section()._undo_stack.size(), steps + 1);
    EXPECT_EQ(json_string(win->history_section()._undo_stack.back().fields, "note"),
              QStringLiteral("Import opening schedule"));

    // One Ctrl+Z: the items and the opening as they were, the user's own step still there.
    win->activateWindow();
    // Shortcuts go to the active window, hence the activation just before. The undo replaces the
    // items, so the item pointers taken above are not used from here on.
    QTest::keyClick(win.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(win->takeoff_section().items, before_items);
    EXPECT_EQ(win->takeoff_section().measurements, before_measurements);
    EXPECT_EQ(win->history_section()._undo_stack.size(), steps);
    EXPECT_EQ(json_string(win->history_section()._undo_stack.back().fields, "note"),
              QStringLiteral("Rename"));
}

// Accepts the review with one bad cell at a time and checks that the other, valid lines are not
// imported either and that no undo step is left. The last part accepts a review with nothing
// checked.
TEST_F(OpeningScheduleImportFlowTest, AnInvalidNumberImportsNothing)
{
    const std::vector<Item> before = win->takeoff_section().items;
    const std::size_t steps = win->history_section()._undo_stack.size();
    struct Case
    {
        const char* name;
        int column;
        const char* text;
        // The whole recorded message, title included, as the fixture joins it.
        QString box;
    };
    // "1e30" is a well-formed number but far beyond what an int quantity can hold, and a lone
    // space must not be taken as zero.
    const std::vector<Case> cases = {
        {"letters in a width", OpeningScheduleReviewDialog::ColumnWidth, "wide",
         QStringLiteral("Opening schedule: Invalid numeric value on row 2.")},
        {"huge quantity", OpeningScheduleReviewDialog::ColumnQty, "1e30",
         QStringLiteral("Opening schedule: Invalid numeric value on row 2.")},
        {"blank height", OpeningScheduleReviewDialog::ColumnHeight, " ",
         QStringLiteral("Opening schedule: Invalid numeric value on row 2.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same window serves all the cases, so messages of the previous import are dropped
        // before counting to two again.
        boxes.clear();
        win->prompts.run_dialog = [&](QDialog& dialog) {
            auto* review = dynamic_cast<OpeningScheduleReviewDialog*>(&dialog);
            if (review == nullptr)
                return int(QDialog::Rejected);
            // Row index 1 is the second line, which the message calls row 2.
            review->table_rows->item(1, c.column)->setText(QString::fromUtf8(c.text));
            return int(QDialog::Accepted);
        };
        win->act_import_opening_schedule_pdf->trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.size() >= 2; }, kelvoran::testing::kEventDeadlineMs));
        // The first box is the report on broken.pdf; the rejection comes last, after the review
        // was accepted.
        EXPECT_EQ(boxes.back(), c.box);
        EXPECT_EQ(win->takeoff_section().items, before);
        EXPECT_EQ(win->history_section()._undo_stack.size(), steps);
    }

    // Every line unchecked: nothing, and no message after the failed file's.
    boxes.clear();
    win->prompts.run_dialog = [&](QDialog& dialog) {
        auto* review = dynamic_cast<OpeningScheduleReviewDialog*>(&dialog);
        if (review == nullptr)
            return int(QDialog::Rejected);
        QTest::mouseClick(review->btn_clear, Qt::LeftButton);
        return int(QDialog::Accepted);
    };
    win->act_import_opening_schedule_pdf->trigger();
    kelvoran::testing::wait_until([&] { return boxes.size() == 1; });
    // The one box is the report on broken.pdf; an import with nothing chosen shows no summary.
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(win->takeoff_section().items, before);
    EXPECT_EQ(win->history_section()._undo_stack.size(), steps);
}

} // namespace
} // namespace kelvoran::ui
