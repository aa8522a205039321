#include "kelvoran/ui/email/email_log_controller.h"

#include "kelvoran/base/logging_utils.h"
#include "kelvoran/ui/window/main_window.h"
#include "test_support.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace kelvoran::ui {
namespace {

TEST(EmailLogController, LoggingAppendsInSendingOrderAndRequestsAnAutosave)
{
    testing::TempHome home;
    reset_loggers_for_tests();
    auto win = std::make_unique<KelvoranQt>();
    win->_autosave_timer->stop();
    win->_has_unsaved_changes = false;
    email_log_controller::_log_project_email(*win, "First", "Body {first_name}", {"Walls"}, {"a@example.com"},
                                             true, {1, 2});
    email_log_controller::_log_project_email(*win, "Second", "", {}, {}, false, {}, "pkg-7");
    ASSERT_EQ(win->project_email_log.size(), 2u);
    EXPECT_EQ(win->project_email_log[0]["subject"], "First");
    EXPECT_EQ(win->project_email_log[0]["measurement_ids"], Json::array({1, 2}));
    EXPECT_EQ(win->project_email_log[0]["bid_package_id"], "");
    EXPECT_EQ(win->project_email_log[1]["subject"], "Second");
    EXPECT_EQ(win->project_email_log[1]["bid_package_id"], "pkg-7");
    EXPECT_EQ(win->project_email_log[1]["timestamp"].get<std::string>().size(), 19u);
    EXPECT_TRUE(win->_has_unsaved_changes);
    EXPECT_TRUE(win->_autosave_timer->isActive());
    win->_autosave_timer->stop();
    win.reset();
    reset_loggers_for_tests();
}

} // namespace
} // namespace kelvoran::ui
