// "Save PDF..." paints the quote's pages on a worker: the window keeps answering meanwhile, so a
// second save can be asked for (it is refused) and Cancel can be pressed in the middle (nothing is
// written and the quote stays as it was); a save left to run writes the whole file. The preview
// paints its pages the same way before it shows them.

#include "kelvoran/ui/quotes/quote_print.h"
#include "kelvoran/ui/quotes/quote_tab.h"
#include "kelvoran/ui/window/main_window.h"
#include "test_support.h"
#include "ui/scaled_page.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

#include <string>

namespace kelvoran::ui {
namespace {

// 600 included rows: pages enough that a Cancel lands in the middle.
void fill_long_quote(KelvoranQt& win)
{
    Json rows = Json::array();
    for (int i = 0; i < 600; ++i)
        rows.push_back(Json{{"row_type", "item"},
                            {"include", true},
                            {"code", "1." + std::to_string(i)},
                            {"description", "Work " + std::to_string(i)},
                            {"qty", 2},
                            {"base_unit", 5}});
    win.quote_state["rows"] = rows;
    quote_controller::refresh_quote_ui(win);
}

TEST(QuotePdfWorker, CancelInTheMiddleWritesNothingAndASecondSaveIsRefused)
{
    testing::TempHome home;
    QStringList boxes;
    std::unique_ptr<KelvoranQt> win = testing::quiet_window(boxes);
    fill_long_quote(*win);
    (void)quote_controller::_settings(*win);
    const Json before = win->quote_state;
    boxes.clear();
    const QString path = home.home_file(QStringLiteral("quote.pdf"));
    int asked = 0;
    win->prompts.save_file_name = [&](QWidget*, const QString&, const QString&, const QString&) {
        ++asked;
        return path;
    };

    // Acts while the pages are painted, as a user at the still-answering window would.
    QString second = QStringLiteral("not tried");
    int cancelled_at = -1;
    int pages = 0;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, win.get(), [&] {
        auto* box = win->findChild<QProgressDialog*>(QStringLiteral("quote_pdf_progress"));
        if (box == nullptr)
            return;
        if (second == QStringLiteral("not tried"))
            second = quote_controller::save_quote_pdf(*win, win.get());
        if (cancelled_at < 0 && box->value() >= 1) {
            cancelled_at = box->value();
            pages = box->maximum();
            for (QPushButton* button : box->findChildren<QPushButton*>())
                if (button->text() == QStringLiteral("Cancel"))
                    button->click();
        }
    });
    user.start(1);
    const QString saved = quote_controller::save_quote_pdf(*win, win.get());
    user.stop();

    EXPECT_TRUE(saved.isEmpty());
    EXPECT_TRUE(second.isEmpty()) << "the second save ran: " << second.toStdString();
    EXPECT_EQ(asked, 1) << "only the first save asked for its file";
    ASSERT_GE(cancelled_at, 1) << "the box counted the pages as they were painted";
    EXPECT_LT(cancelled_at, pages) << "cancelled in the middle";
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".tmp")));
    EXPECT_EQ(win->quote_state, before);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();

    // Left to run, the same save writes the whole file.
    EXPECT_EQ(quote_controller::save_quote_pdf(*win, win.get()), path);
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.read(5).startsWith("%PDF"));
    EXPECT_EQ(asked, 2);
}

TEST(QuotePdfWorker, ThePreviewPaintsItsPagesOnAWorkerAndCancelShowsNothing)
{
    testing::TempHome home;
    QStringList boxes;
    std::unique_ptr<KelvoranQt> win = testing::quiet_window(boxes);
    fill_long_quote(*win);
    int previews = 0;
    int shown_pages = 0;
    win->prompts.run_dialog = [&](QDialog& dialog) {
        ++previews;
        if (auto* pages = dialog.findChild<QWidget*>(QStringLiteral("quote_preview")))
            shown_pages = pages->property("page_count").toInt();
        return int(QDialog::Rejected);
    };

    // While the pages are painted the window answers: a second preview is refused, Cancel stops it.
    bool second_tried = false;
    int painted_of = 0;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, win.get(), [&] {
        auto* box = win->findChild<QProgressDialog*>(QStringLiteral("quote_pdf_progress"));
        if (box == nullptr || box->value() < 1)
            return;
        if (!second_tried) {
            second_tried = true;
            quote_controller::preview_quote(*win);
        }
        painted_of = box->maximum();
        for (QPushButton* button : box->findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("Cancel"))
                button->click();
        user.stop();
    });
    user.start(1);
    quote_controller::preview_quote(*win);
    user.stop();
    EXPECT_TRUE(second_tried) << "the window did not answer while the pages were painted";
    EXPECT_GT(painted_of, 1);
    EXPECT_EQ(previews, 0) << "a cancelled or second preview opened its dialog";

    // Left to run, the preview shows every page "Save PDF..." writes.
    quote_controller::preview_quote(*win);
    EXPECT_EQ(previews, 1);
    EXPECT_EQ(shown_pages, painted_of);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
}

} // namespace
} // namespace kelvoran::ui
