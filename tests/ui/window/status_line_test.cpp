// The status line says what the last action did: a message is replaced by the next command's (a
// command that shows none leaves the line empty), and Undo and Redo name the step they went over.

#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/openings/wall_opening_controller.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include "ui/measuring/takeoff_page.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>
#include <QTest>

namespace kelvoran::ui {
namespace {

class StatusLineTest : public takeoff_page::TakeoffPageTest
{
};

TEST_F(StatusLineTest, AMessageGoesWithTheNextCommandAndUndoAndRedoNameTheirStep)
{
    KelvoranQt& w = open_page();
    const QString cancelled = QString::fromLatin1(wall_opening_controller::kOpeningCancelledStatus);

    // A command unrelated to the message, which shows none of its own: the message does not stay.
    set_status(w, cancelled);
    const bool snapping = w.chk_snap->isChecked();
    QTest::mouseClick(w.chk_snap, Qt::LeftButton);
    ASSERT_NE(w.chk_snap->isChecked(), snapping);
    EXPECT_NE(status(w), cancelled);

    // Undo and Redo, by their buttons, say which step they went over.
    state_controller::push_undo(w, QStringLiteral("Delete measurement"));
    const std::size_t before = w.takeoff_section().measurements.size();
    w.takeoff_section().measurements.pop_back();
    set_status(w, cancelled);
    QTest::mouseClick(w.btn_undo, Qt::LeftButton);
    ASSERT_EQ(w.takeoff_section().measurements.size(), before);
    EXPECT_EQ(status(w), QStringLiteral("Undo: Delete measurement"));
    QTest::mouseClick(w.btn_redo, Qt::LeftButton);
    ASSERT_EQ(w.takeoff_section().measurements.size(), before - 1);
    EXPECT_EQ(status(w), QStringLiteral("Redo: Delete measurement"));
    // Stepping back again names the same step.
    QTest::mouseClick(w.btn_undo, Qt::LeftButton);
    EXPECT_EQ(status(w), QStringLiteral("Undo: Delete measurement"));

    // A message set by a command stays until the next one.
    set_status(w, cancelled);
    QCoreApplication::processEvents();
    EXPECT_EQ(status(w), cancelled);
}

} // namespace
} // namespace kelvoran::ui
