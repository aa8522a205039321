// "Save PDF..." paints the quote's pages on a worker: the window keeps answering meanwhile, so a
// second save can be asked for (it is refused) and Cancel can be pressed in the middle (nothing is
// written and the quote stays as it was); a save left to run writes the whole file. The preview
// paints its pages the same way before it shows them, and renders the pages in view on a worker;
// "Print..." paints on the printer on a worker too.

#include "kelvoran/project/project_lists_section.h"
#include "kelvoran/ui/quotes/quote_print.h"
#include "kelvoran/ui/quotes/quote_tab.h"
#include "kelvoran/ui/window/main_window.h"
#include "test_support.h"
#include "ui/pdf_page_texts.h"
#include "ui/scaled_page.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <string>

namespace kelvoran::ui {
namespace {

// Presses the box's Cancel.
void press_cancel(QProgressDialog* box)
{
    for (QPushButton* button : box->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Cancel"))
            button->click();
}

// Whether the widget, drawn now, shows anything but white and the background in the rectangle.
bool shows_ink(QWidget* widget, const QRect& rect)
{
    const QImage image = widget->grab(rect).toImage().convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128)
                return true;
    return false;
}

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
    win.lists_section().quote_state["rows"] = rows;
    quote_controller::refresh_quote_ui(win);
}

// A quiet window holding the long quote.
class QuotePdfWorker : public ::testing::Test
{
protected:
    void SetUp() override
    {
        win = testing::quiet_window(boxes);
        fill_long_quote(*win);
    }

    // The quote with the tab's fields written into it, as every paint reads it, and no box yet.
    Json settled_quote()
    {
        (void)quote_controller::_settings(*win);
        boxes.clear();
        return win->lists_section().quote_state;
    }

    // Where a user at the still-answering window stopped the painting: the page the box had
    // counted, out of how many.
    struct Stopped
    {
        int at = -1;
        int of = 0;
    };
    // While the pages are painted, as that user: second() once the box is there, then Cancel once
    // the box has counted a page.
    void stop_after_a_page(QTimer& user, Stopped& stopped, std::function<void()> second)
    {
        QObject::connect(&user, &QTimer::timeout, win.get(), [this, &stopped, second] {
            auto* box = win->findChild<QProgressDialog*>(QStringLiteral("quote_pdf_progress"));
            if (box == nullptr)
                return;
            if (stopped.at == -1 && stopped.of == 0) {
                stopped.of = -1;
                second();
            }
            if (stopped.at < 0 && box->value() >= 1) {
                stopped.at = box->value();
                stopped.of = box->maximum();
                press_cancel(box);
            }
        });
        user.start(1);
    }

    testing::TempHome home;
    QStringList boxes;
    std::unique_ptr<KelvoranQt> win;
};

TEST_F(QuotePdfWorker, CancelInTheMiddleWritesNothingAndASecondSaveIsRefused)
{
    const Json before = settled_quote();
    const QString path = home.home_file(QStringLiteral("quote.pdf"));
    int asked = 0;
    win->prompts.save_file_name = [&](QWidget*, const QString&, const QString&, const QString&) {
        ++asked;
        return path;
    };

    QString second = QStringLiteral("not tried");
    Stopped stopped;
    QTimer user;
    stop_after_a_page(user, stopped, [&] { second = quote_controller::save_quote_pdf(*win, win.get()); });
    const int& cancelled_at = stopped.at;
    const int& pages = stopped.of;
    const QString saved = quote_controller::save_quote_pdf(*win, win.get());
    user.stop();

    EXPECT_TRUE(saved.isEmpty());
    EXPECT_TRUE(second.isEmpty()) << "the second save ran: " << second.toStdString();
    EXPECT_EQ(asked, 1) << "only the first save asked for its file";
    ASSERT_GE(cancelled_at, 1) << "the box counted the pages as they were painted";
    EXPECT_LT(cancelled_at, pages) << "cancelled in the middle";
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".tmp")));
    EXPECT_EQ(win->lists_section().quote_state, before);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();

    // Left to run, the same save writes the whole file.
    EXPECT_EQ(quote_controller::save_quote_pdf(*win, win.get()), path);
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.read(5).startsWith("%PDF"));
    EXPECT_EQ(asked, 2);
}

TEST_F(QuotePdfWorker, ThePreviewPaintsItsPagesOnAWorkerAndCancelShowsNothing)
{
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

// "Print..." paints the pages on the printer on a worker (here a printer writing a PDF file): a
// second print meanwhile is refused without asking for a printer, Cancel in the middle leaves no
// file and the quote as it was, and a print left to run holds every page the save writes.
TEST_F(QuotePdfWorker, PrintPaintsOnAWorkerCancelLeavesNoFileAndASecondPrintIsRefused)
{
    const Json before = settled_quote();
    const QString printed = home.home_file(QStringLiteral("printed.pdf"));
    int asked = 0;
    win->prompts.run_dialog = [&](QDialog& dialog) {
        auto* choose = qobject_cast<QPrintDialog*>(&dialog);
        EXPECT_NE(choose, nullptr) << "not the print dialog";
        if (choose == nullptr)
            return int(QDialog::Rejected);
        ++asked;
        choose->printer()->setOutputFormat(QPrinter::PdfFormat);
        choose->printer()->setOutputFileName(printed);
        return int(QDialog::Accepted);
    };

    bool second = true;
    bool second_tried = false;
    Stopped stopped;
    QTimer user;
    stop_after_a_page(user, stopped, [&] {
        second_tried = true;
        second = quote_controller::print_quote(*win, win.get());
    });
    const int& cancelled_at = stopped.at;
    const int& pages = stopped.of;
    EXPECT_FALSE(quote_controller::print_quote(*win, win.get()));
    user.stop();
    EXPECT_TRUE(second_tried) << "the window did not answer while the pages were painted";
    EXPECT_FALSE(second) << "a second print ran meanwhile";
    EXPECT_EQ(asked, 1) << "only the first print asked for a printer";
    ASSERT_GE(cancelled_at, 1);
    EXPECT_LT(cancelled_at, pages) << "cancelled in the middle";
    EXPECT_FALSE(QFileInfo::exists(printed));
    EXPECT_EQ(win->lists_section().quote_state, before);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();

    // Left to run, the print holds as many pages as the save writes.
    ASSERT_TRUE(quote_controller::print_quote(*win, win.get()));
    EXPECT_EQ(asked, 2);
    const QString saved = home.home_file(QStringLiteral("saved.pdf"));
    win->prompts.save_file_name = [&](QWidget*, const QString&, const QString&, const QString&) {
        return saved;
    };
    ASSERT_EQ(quote_controller::save_quote_pdf(*win, win.get()), saved);
    const QStringList printed_pages = testing::pdf_page_texts(printed);
    const QStringList saved_pages = testing::pdf_page_texts(saved);
    EXPECT_EQ(printed_pages.size(), pages);
    EXPECT_EQ(printed_pages, saved_pages);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
}

// The preview's pages are rendered on a worker: a paint shows a page in view white at once, and its
// image once the worker has it, without blocking the paint.
TEST_F(QuotePdfWorker, ThePreviewRendersThePagesInViewOnAWorker)
{
    bool white_first = false;
    bool shown_later = false;
    int ready = 0;
    win->prompts.run_dialog = [&](QDialog& dialog) {
        auto* pages = dialog.findChild<QWidget*>(QStringLiteral("quote_preview"));
        EXPECT_NE(pages, nullptr);
        if (pages == nullptr)
            return int(QDialog::Rejected);
        dialog.show();
        // Inside the first page, clear of the grey around it.
        const QRect first_page(24, 24, pages->width() - 48, 400);
        // The first paint of the page asks the worker for its image and does not wait for it.
        white_first = pages->property("pages_ready").toInt() == 0 && !shows_ink(pages, first_page);
        const QDeadlineTimer deadline(20000);
        while (pages->property("pages_ready").toInt() == 0 && !deadline.hasExpired())
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        ready = pages->property("pages_ready").toInt();
        shown_later = shows_ink(pages, first_page);
        return int(QDialog::Rejected);
    };
    quote_controller::preview_quote(*win);
    EXPECT_TRUE(white_first) << "the first paint rendered the page itself";
    EXPECT_GE(ready, 1) << "the page's image never came";
    EXPECT_TRUE(shown_later) << "the page's image was not shown";
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
}

} // namespace
} // namespace kelvoran::ui
