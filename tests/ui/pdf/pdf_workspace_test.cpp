// The PDF workspace of the real window under the offscreen platform: adding, deleting and renaming
// PDFs with their questions (dialogs are answered by a zero-delay timer, so no test blocks), the page
// raster under the pixel cap with the quality list, page browsing across PDFs, zoom and pan of the
// plan view, background tiles (the debounce timer's slot is driven by hand and the pool is waited
// for, so nothing depends on real time) and turning a PDF with its stored geometry.

#include "kelvoran/base/logging_utils.h"
#include "kelvoran/pdf/pdf_engine.h"
#include "kelvoran/project/pdf_geometry.h"
#include "kelvoran/project/pdf_renderer.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/ui/layout/layout_panels.h"
#include "kelvoran/ui/pdf/graphics.h"
#include "kelvoran/ui/pdf/pdf_controller.h"
#include "kelvoran/ui/pdf/tile_renderer.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/tool_controller.h"

#include "kelvoran/project/display_section.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/phase_section.h"
#include "kelvoran/project/session_section.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/pdf/pdf_view.h"
#include "test_support.h"
#include "ui/page_render_wait.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFocusEvent>
#include <QGraphicsEllipseItem>
#include <QGraphicsLineItem>
#include <QGraphicsPixmapItem>
#include <QGraphicsPolygonItem>
#include <QGraphicsScene>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QWheelEvent>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace kelvoran::ui {
namespace {

using kelvoran::testing::RenderGate;
using kelvoran::testing::TempHome;
using kelvoran::testing::wait_for_page_render;

// ---- Helpers ------------------------------------------------------------------------------------

// What Qt does when a single-shot timer expires: the timer stops, then its timeout is delivered.
void expire(QTimer* timer)
{
    // The ASSERT macros return from this helper alone, so after a failure here the calling test
    // carries on with its next line.
    ASSERT_NE(timer, nullptr);
    timer->stop();
    // The signal is emitted by name through the meta-object. With a direct connection, slots
    // connected directly on this thread have finished when the call returns, so a test can check
    // their effect on its next line without an event loop.
    ASSERT_TRUE(QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection));
}

// Answers the modal dialogs that open while it lives, in order, one action per dialog. A dialog
// beyond the last action is closed and counted, so an unexpected question fails the test instead of
// blocking it.
class ModalDriver
{
public:
    using Action = std::function<void(QWidget*)>;

    // The zero interval makes the timer fire whenever an event loop is idle, and that includes the
    // nested loop of a modal dialog. That is how poll() gets to run while the code under test is
    // blocked inside its question. The driver therefore has to be constructed before the call that
    // opens the dialog and must live until that call returns.
    explicit ModalDriver(std::vector<Action> actions)
        : actions_(std::move(actions))
    {
        timer_.setInterval(0);
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start();
    }

    // Counts the actions that were started. A dialog met after the list ran out is not in this
    // number; it goes to unexpected() instead, so tests that care check both.
    int answered() const { return static_cast<int>(next_); }
    const QStringList& unexpected() const { return unexpected_; }

private:
    // Runs on each timer tick and handles at most one dialog. It looks at the active modal widget
    // and takes it for a new question if it is visible and is not the one handled last. The dialog
    // then goes to the next action in the list, or is recorded and closed when no action is left.
    void poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        // The timer keeps ticking while a dialog is still closing. Without the comparison with
        // last_, the same dialog would use up a second action that was meant for the next
        // question.
        if (modal == nullptr || !modal->isVisible() || modal == last_.data())
            return;
        // Remembered before the action runs, because the action usually closes the dialog and may
        // leave the widget destroyed.
        last_ = modal;
        if (next_ < actions_.size()) {
            actions_[next_++](modal);
            return;
        }
        // The texts are read while the dialog is still open. A message box is recorded as "title:
        // text", other widgets by their title alone, and this string is what the failing test
        // prints.
        QString text = modal->windowTitle();
        if (auto* box = qobject_cast<QMessageBox*>(modal))
            text += QStringLiteral(": ") + box->text();
        unexpected_ << text;
        // reject() ends a dialog's modal loop with the cancelled result, so the code under test
        // continues as if the user had declined. A modal widget that is no QDialog can merely be
        // closed.
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
    }

    std::vector<Action> actions_;
    std::size_t next_ = 0;
    // A QPointer goes null when its widget is destroyed. A later dialog that happens to be
    // allocated at the same address is therefore still seen as a new one, which a raw pointer
    // would not guarantee.
    QPointer<QWidget> last_;
    QStringList unexpected_;
    QTimer timer_;
};

// What an action read from a dialog before answering it, kept so that the test can check the texts
// after the dialog is gone. For a message box `value` stays empty; for the file dialog the name
// filters are stored in `text`.
struct SeenDialog
{
    QString title;
    QString text;
    QString value;
};

// A text question answered with `text` (OK) or cancelled (no text).
ModalDriver::Action answer_text(SeenDialog* seen, std::optional<QString> text)
{
    // The action keeps the raw pointer `seen`, so the SeenDialog must outlive the driver's use of
    // it; null means the texts are not wanted. An absent `text` presses Cancel, while a present
    // but empty one presses OK with nothing entered. The adding tests depend on that difference.
    return [seen, text](QWidget* widget) {
        auto* dialog = qobject_cast<QInputDialog*>(widget);
        ASSERT_NE(dialog, nullptr) << widget->metaObject()->className();
        if (seen)
            *seen = {dialog->windowTitle(), dialog->labelText(), dialog->textValue()};
        if (text) {
            dialog->setTextValue(*text);
            dialog->accept();
        } else {
            dialog->reject();
        }
    };
}

// A message box answered with one of its buttons.
ModalDriver::Action answer_box(SeenDialog* seen, QMessageBox::StandardButton button)
{
    return [seen, button](QWidget* widget) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        ASSERT_NE(box, nullptr) << widget->metaObject()->className();
        if (seen)
            *seen = {box->windowTitle(), box->text(), QString()};
        // button() gives null when the box does not offer that standard button, so an answer the
        // box lacks is a test failure. Clicking the button lets the box close through its own
        // handling, with that button as its result.
        QAbstractButton* choice = box->button(button);
        ASSERT_NE(choice, nullptr);
        choice->click();
    };
}

QString sha1_head(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex().left(12));
}

// A page with a frame and a few lines, so that its raster is not blank.
PdfPageSpec drawing_page(double width, double height, double x0 = 0.0, double y0 = 0.0)
{
    // The box is placed from the top edge. For a 500 x 400 page with its corner at (50, 70), its
    // lower left corner is (50 + 100, 70 + 400 - 130) = (150, 340) and its upper edge is 370,
    // while the page ends at 470. Measured from the top left corner, the box covers 100 to 140
    // across and 100 to 130 down, whatever the page size or origin.
    PdfPageSpec page;
    page.media_box = PdfRect{x0, y0, x0 + width, y0 + height};
    page.content = QStringLiteral("0 0 0 RG 2 w %1 %2 %3 %4 re S %1 %2 m %5 %6 l S 0 0 0 rg %7 %8 40 30 re f")
                       .arg(x0 + 10)
                       .arg(y0 + 10)
                       .arg(width - 20)
                       .arg(height - 20)
                       .arg(x0 + width - 10)
                       .arg(y0 + height - 10)
                       .arg(x0 + 100)
                       .arg(y0 + height - 130)
                       .toLatin1();
    return page;
}

// The same PDF grown past `size` bytes by padding after its end, with its cross-reference kept.
QByteArray padded_pdf(const QByteArray& pdf, qint64 size)
{
    // The last "startxref" is the one that counts in a PDF. Its 9 letters are skipped and the
    // first line after them is the byte offset of the cross-reference table. Since bytes are added
    // behind the original end and never before it, that offset and those inside the table stay
    // right.
    const qsizetype at = pdf.lastIndexOf("startxref");
    QByteArray offset = pdf.mid(at + 9).trimmed();
    offset = offset.left(offset.indexOf('\n')).trimmed();
    QByteArray out = pdf;
    const QByteArray line(99, ' ');
    // Each round adds 101 bytes: a line break, '%' and 99 blanks, which a PDF reader takes for a
    // comment. The loop ends once `size` is reached and the trailer below comes on top, so the
    // result is always larger than `size`.
    while (out.size() < size)
        out += "\n%" + line;
    // Readers look for "startxref" near the end of the file. Behind megabytes of padding the
    // original one would be out of reach, so it is repeated with the same offset.
    out += "\nstartxref\n" + offset + "\n%%EOF\n";
    return out;
}

QPointF point_of(const Point& p)
{
    return QPointF(p.x, p.y);
}

// The tolerance holds for each axis on its own, not for the distance: with 0.5, a point that is
// off by 0.5 in both x and y still passes. `what` goes into the failure message, as the reported
// line is the one in this helper.
void expect_near(const QPointF& actual, const QPointF& expected, double tolerance, const char* what = "")
{
    EXPECT_NEAR(actual.x(), expected.x(), tolerance) << what;
    EXPECT_NEAR(actual.y(), expected.y(), tolerance) << what;
}

// The fixture for this file's tests: one real window, a temporary folder for the PDFs it is given,
// and helpers that drive the window as a user would. Page rasters and tiles are made on other
// threads, so adding or changing a page returns before they exist. A test that looks at pixels
// waits with wait_for_page_render() first, and one that looks at tiles uses
// plan_and_deliver_tiles().
class PdfWorkspace : public ::testing::Test
{
protected:
    // The window's guarded autosave is replaced by a counter, so an autosave that becomes due
    // during a test does nothing but raise autosave_runs. Fixtures derived from this one must call
    // it first, because their own set-up already needs the window and the folder.
    void SetUp() override
    {
        reset_loggers_for_tests();
        win = std::make_unique<KelvoranQt>();
        win->_run_guarded_autosave = [this](KelvoranQt&) { ++autosave_runs; };
        folder = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(folder->isValid());
    }

    // The window is destroyed here, before the members go, so the folder and `home` still exist
    // while it shuts down. The loggers are reset once it is gone.
    void TearDown() override
    {
        win.reset();
        reset_loggers_for_tests();
    }

    // A new window for the next case of a table; the files written so far stay.
    void fresh_window()
    {
        // The new window is built before the assignment destroys the old one, so for a moment both
        // exist. Widget pointers and keys taken from the old window must be fetched again
        // afterwards. autosave_runs is not set back.
        win = std::make_unique<KelvoranQt>();
        win->_run_guarded_autosave = [this](KelvoranQt&) { ++autosave_runs; };
    }

    // `name` may contain a folder, as in "other/Plan.pdf"; the missing folders are made first. The
    // check is an EXPECT because ASSERT cannot be used in a function that returns a value. The
    // file is closed, and its bytes flushed, when `file` goes out of scope on return.
    QString write_file(const QString& name, const QByteArray& bytes)
    {
        const QString path = QDir(folder->path()).filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    QString write_pdf(const QString& name, const std::vector<PdfPageSpec>& pages)
    {
        return write_file(name, write_simple_pdf(pages));
    }

    // Adds files with no question expected (names without a common prefix).
    void add(const QStringList& paths)
    {
        // A driver without actions declines whatever dialog appears and records it, so a surprise
        // question turns into a failure that shows the dialog's text. The page's raster may still
        // be under way when add() returns.
        ModalDriver driver({});
        pdf_controller::add_pdf_files(*win, paths);
        EXPECT_TRUE(driver.unexpected().isEmpty())
            << driver.unexpected().join(QLatin1Char('\n')).toStdString();
    }

    // Adds one file whose name suggests a prefix, answering the question with `answer`.
    void add_answering(const QString& path, std::optional<QString> answer)
    {
        // An empty string as `answer` presses OK with no prefix and so keeps the file name whole.
        // The check for exactly one answer also fails when the question never came.
        ModalDriver driver({answer_text(nullptr, std::move(answer))});
        pdf_controller::add_pdf_files(*win, {path});
        EXPECT_EQ(driver.answered(), 1);
        EXPECT_TRUE(driver.unexpected().isEmpty())
            << driver.unexpected().join(QLatin1Char('\n')).toStdString();
    }

    // Undoes both halves of what autosave_requested() looks at, the unsaved flag and the running
    // timer. Adding a PDF sets both, so a test that wants to see the effect of a later step has to
    // clear them first.
    void forget_autosave_request()
    {
        win->session_section()._has_unsaved_changes = false;
        win->_autosave_timer->stop();
    }

    // value(0) yields an empty string when the list is empty, where operator[] would stop the
    // program. The size check before it can therefore fail and the test still runs on to report
    // more.
    QString only_key() const
    {
        EXPECT_EQ(win->pdf_section()._pdf_state.order.size(), 1);
        return win->pdf_section()._pdf_state.order.value(0);
    }

    QStringList combo_texts() const
    {
        QStringList texts;
        for (int i = 0; i < win->cb_pdf->count(); ++i)
            texts << win->cb_pdf->itemText(i);
        return texts;
    }

    // Shows the window so that the plan view has a real viewport.
    void show_window()
    {
        // showNormal() leaves a maximised or full-screen state before the size is set. The events
        // processed at the end let the layout settle, so that the viewport has its final size
        // before a test reads positions from it.
        win->showNormal();
        win->resize(1400, 900);
        win->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(win.get()));
        QCoreApplication::processEvents();
    }

    // Chooses the entry by the dpi stored as its data, not by its label. The combo box announces
    // the change while setCurrentIndex() runs, so the window has reacted when this returns.
    // Selecting the entry that is already current announces nothing.
    void select_quality(int dpi)
    {
        const int index = win->cb_quality->findData(dpi);
        ASSERT_GE(index, 0);
        win->cb_quality->setCurrentIndex(index);
    }

    // Runs the tile timer's slot, lets the pool finish and delivers the results.
    void plan_and_deliver_tiles()
    {
        // The order matters. Posted scroll and resize events go first, because each of them may
        // request tiles anew. Then the timer's slot plans and queues the tasks, the pool finishes
        // them, and the last round of events hands their results to the window. Without that last
        // call the tiles would be done but not shown.
        QCoreApplication::processEvents();
        expire(win->_tile_timer);
        win->_tile_pool->waitForDone();
        QCoreApplication::processEvents();
    }

    // Looked up through the current `win` at each call, so it stays right after fresh_window() has
    // put another window in its place.
    KelvoranQt::PdfWorkspace& ws() { return tile_renderer::workspace(*win); }

    // A request counts when the project is marked as changed and the timer that will save it is
    // running; either one alone is not enough.
    bool autosave_requested() const
    {
        return win->session_section()._has_unsaved_changes && win->_autosave_timer->isActive();
    }

    // Declared first, so it is constructed before any window is made and destroyed after the other
    // members.
    TempHome home;
    std::unique_ptr<KelvoranQt> win;
    std::unique_ptr<QTemporaryDir> folder;
    int autosave_runs = 0;
};

// ---- Controls -----------------------------------------------------------------------------------

TEST_F(PdfWorkspace, TheWorkspaceControlsAreConnectedAndEnabled)
{
    for (QWidget* control : std::initializer_list<QWidget*>{
             win->btn_add_pdf, win->btn_rename_pdf, win->btn_del_pdf, win->cb_pdf, win->btn_prev,
             win->btn_next, win->btn_rotate_left, win->btn_rotate_right, win->cb_quality}) {
        ASSERT_NE(control, nullptr);
        EXPECT_TRUE(control->isEnabled()) << control->metaObject()->className();
        // A control carrying this property would still be waiting for its operation to be
        // connected. An invalid QVariant means that the property was never set.
        EXPECT_FALSE(control->property(panels::PENDING_OPERATION_PROPERTY).isValid());
    }
    EXPECT_NE(qobject_cast<PdfGraphicsView*>(win->measure_view), nullptr);
    EXPECT_NE(qobject_cast<PdfGraphicsView*>(win->earthworks_view), nullptr);
    EXPECT_LE(win->_tile_pool->maxThreadCount(), 2);
    // The list of controls without an operation must not name the tile refresh, since that
    // operation is connected too.
    for (const panels::PendingControl& row : panels::pending_controls())
        EXPECT_NE(QString::fromLatin1(row.operation), QStringLiteral("_schedule_tile_refresh"));
}

// ---- Adding -------------------------------------------------------------------------------------

TEST_F(PdfWorkspace, AddingThroughTheButtonTrimsTheSuggestedPrefix)
{
    struct Case
    {
        const char* name;
        std::optional<QString> answer; // none: Cancel
        QStringList expected;
    };
    const std::vector<Case> cases{
        {"OK with the suggestion", QStringLiteral("ABC-"), {"101.pdf", "102.pdf"}},
        {"Cancel still trims the suggestion", std::nullopt, {"101.pdf", "102.pdf"}},
        {"OK with an emptied text trims nothing", QString(), {"ABC-101.pdf", "ABC-102.pdf"}},
        {"OK with another prefix", QStringLiteral("ABC-1"), {"01.pdf", "02.pdf"}},
    };
    const QString first = write_pdf(QStringLiteral("ABC-101.pdf"), {drawing_page(612, 792)});
    const QString second =
        write_pdf(QStringLiteral("ABC-102.pdf"), {drawing_page(792, 612), drawing_page(300, 300)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh_window();

        SeenDialog files_dialog;
        SeenDialog prefix;
        // The first action plays the user in the file dialog, the second answers the prefix
        // question that follows it. The list order is the order in which the dialogs must appear.
        ModalDriver driver({[&](QWidget* widget) {
                                auto* dialog = qobject_cast<QFileDialog*>(widget);
                                ASSERT_NE(dialog, nullptr);
                                files_dialog = {dialog->windowTitle(), dialog->nameFilters().join(";"), {}};
                                dialog->setDirectory(folder->path());
                                // Several names, each in quotes and separated by a blank, are the
                                // form in which QFileDialog's name field takes a selection of more
                                // than one file.
                                dialog->selectFile(QStringLiteral("\"ABC-101.pdf\" \"ABC-102.pdf\""));
                                // accept() is protected in QFileDialog but public in QDialog. The
                                // call through the base class is virtual, so QFileDialog's own
                                // accept() still runs and checks the selection.
                                static_cast<QDialog*>(dialog)->accept();
                            },
                            answer_text(&prefix, c.answer)});
        QTest::mouseClick(win->btn_add_pdf, Qt::LeftButton);
        EXPECT_EQ(driver.answered(), 2);
        EXPECT_TRUE(driver.unexpected().isEmpty()) << driver.unexpected().join("\n").toStdString();
        EXPECT_EQ(files_dialog.title, QStringLiteral("Add PDFs"));
        EXPECT_EQ(files_dialog.text, QStringLiteral("PDF (*.pdf)"));
        EXPECT_EQ(prefix.title, QStringLiteral("Trim PDF prefix"));
        EXPECT_EQ(prefix.text, QStringLiteral("Remove this prefix from all added PDF file names:"));
        // The names share "ABC-10", yet the suggestion stops at the separator. Otherwise the
        // trimmed names would be "1.pdf" and "2.pdf", and the sheet numbers 101 and 102 would be
        // lost.
        EXPECT_EQ(prefix.value, QStringLiteral("ABC-"));

        EXPECT_EQ(combo_texts(), c.expected);
        ASSERT_EQ(win->pdf_section()._pdf_state.order.size(), 2);
        const QByteArray bytes[] = {TempHome::read_all(first), TempHome::read_all(second)};
        for (int i = 0; i < 2; ++i) {
            const QString key =
                QStringLiteral("embedded://") + c.expected[i] + QLatin1Char('#') + sha1_head(bytes[i]);
            EXPECT_EQ(win->pdf_section()._pdf_state.order[i], key);
            EXPECT_EQ(win->cb_pdf->itemData(i).toString(), key);
            EXPECT_EQ(win->pdf_section()._pdf_state.display_names().at(key), c.expected[i]);
            // A scale of 0.0 stands for "not set"; the rendering test shows the label that belongs
            // to it.
            EXPECT_EQ(win->pdf_section()._pdf_state.scales().at(key), 0.0);
            EXPECT_EQ(win->pdf_section()._pdf_state.rotations().at(key), 0);
        }
        // The first new PDF is shown at its first page, and the project counts as changed.
        EXPECT_EQ(win->pdf_section().current_pdf, win->pdf_section()._pdf_state.order[0]);
        EXPECT_EQ(win->cb_pdf->currentIndex(), 0);
        EXPECT_EQ(win->lbl_page->text(), QStringLiteral("Page: 1/1"));
        EXPECT_NE(win->_pdf_pixmap_item, nullptr);
        EXPECT_TRUE(autosave_requested());
    }
}

// Identity is the pair of name and content. The same name with the same bytes is the same PDF and
// keeps its scale and rotation. If either the name or the bytes differ, the key differs and a
// second entry appears. The entry texts may then be equal, so they cannot tell two PDFs apart; the
// key stored with each entry can.
TEST_F(PdfWorkspace, AddingTheSameFileAgainReplacesItsEntryAndOtherNamesMakeOtherKeys)
{
    const QString plan = write_pdf(QStringLiteral("Plan.pdf"), {drawing_page(612, 792)});
    add({plan});
    const QString key = only_key();
    EXPECT_EQ(key, QStringLiteral("embedded://Plan.pdf#") + sha1_head(TempHome::read_all(plan)));
    // Values that a newly added PDF would not have, so the checks after the second add show that
    // the entry's settings survived being replaced.
    win->pdf_section()._pdf_state.set_scale(key, 42.0);
    win->pdf_section()._pdf_state.set_rotation(key, 90);

    add({plan});
    EXPECT_EQ(only_key(), key);
    EXPECT_EQ(combo_texts(), QStringList{"Plan.pdf"});
    EXPECT_EQ(win->pdf_section()._pdf_state.scales().at(key), 42.0);
    EXPECT_EQ(win->pdf_section()._pdf_state.rotations().at(key), 90);

    // Other bytes under the same file name, in another folder: a second PDF with the same text.
    const QString other = write_pdf(QStringLiteral("other/Plan.pdf"), {drawing_page(300, 300)});
    add({other});
    ASSERT_EQ(win->pdf_section()._pdf_state.order.size(), 2);
    EXPECT_NE(win->pdf_section()._pdf_state.order[1], key);
    EXPECT_EQ(combo_texts(), (QStringList{"Plan.pdf", "Plan.pdf"}));
    // The plan keeps showing the first one.
    EXPECT_EQ(win->pdf_section().current_pdf, key);

    // The same bytes as Site_Plan.pdf: trimmed to Plan.pdf they are the first PDF again; kept whole
    // they are a PDF of their own.
    const QString copy = write_file(QStringLiteral("Site_Plan.pdf"), TempHome::read_all(plan));
    SeenDialog prefix;
    {
        // One driver serves both adds. Its first answer trims "Site_" and leads back to the
        // existing key, so the list stays at two. Its second answer is OK with an empty text,
        // which keeps "Site_Plan.pdf" and makes the third entry.
        ModalDriver driver({answer_text(&prefix, QStringLiteral("Site_")), answer_text(nullptr, QString())});
        pdf_controller::add_pdf_files(*win, {copy});
        EXPECT_EQ(prefix.value, QStringLiteral("Site_"));
        EXPECT_EQ(win->pdf_section()._pdf_state.order.size(), 2);
        pdf_controller::add_pdf_files(*win, {copy});
        EXPECT_EQ(driver.answered(), 2);
    }
    ASSERT_EQ(win->pdf_section()._pdf_state.order.size(), 3);
    EXPECT_EQ(win->pdf_section()._pdf_state.order[2],
              QStringLiteral("embedded://Site_Plan.pdf#") + sha1_head(TempHome::read_all(plan)));
    EXPECT_EQ(combo_texts(), (QStringList{"Plan.pdf", "Plan.pdf", "Site_Plan.pdf"}));
}

// The bad file comes first in the batch on purpose: the good one can be added only if the loop
// continues after the error box was closed. The good file must also become the current PDF,
// although it was not the first path given.
TEST_F(PdfWorkspace, AFileThatIsNoPdfIsReportedAndTheBatchGoesOn)
{
    const QString bad = write_file(QStringLiteral("bad.pdf"), QByteArray("this is not a PDF"));
    const QString good = write_pdf(QStringLiteral("good.pdf"), {drawing_page(612, 792)});
    SeenDialog error;
    ModalDriver driver({answer_box(&error, QMessageBox::Ok)});
    pdf_controller::add_pdf_files(*win, {bad, good});
    EXPECT_EQ(error.title, QStringLiteral("PDF error"));
    EXPECT_TRUE(error.text.startsWith(QStringLiteral("Failed to open ") + bad + QStringLiteral(":\n")))
        << error.text.toStdString();
    // Together with the check above, this says that some reason follows the file's name without
    // fixing its wording.
    EXPECT_GT(error.text.size(), (QStringLiteral("Failed to open ") + bad + QStringLiteral(":\n")).size());
    EXPECT_EQ(combo_texts(), QStringList{"good.pdf"});
    EXPECT_EQ(win->pdf_section().current_pdf, win->pdf_section()._pdf_state.order.value(0));
}

TEST_F(PdfWorkspace, LargeFilesSwitchTheViewToFastMode)
{
    const QByteArray big =
        padded_pdf(write_simple_pdf({drawing_page(612, 792)}), kelvoran::kFastModeFileSize);
    ASSERT_GE(big.size(), kelvoran::kFastModeFileSize);
    const QString big_path = write_file(QStringLiteral("big.pdf"), big);
    const QString small_path = write_pdf(QStringLiteral("small.pdf"), {drawing_page(300, 300)});

    struct Case
    {
        int dpi_before;
        int dpi_after;
    };
    // A dpi of 150 is raised to 220 by the fast mode, while 600 stays as it was: the mode sets a
    // lower bound and never takes away a higher choice.
    for (const Case c : {Case{150, 220}, Case{600, 600}}) {
        SCOPED_TRACE(c.dpi_before);
        fresh_window();
        win->display_section()._render_dpi = c.dpi_before;
        add({big_path});
        ASSERT_EQ(win->pdf_section()._pdf_state.order.size(), 1) << "the padded file opens";
        EXPECT_EQ(win->display_section()._render_dpi, c.dpi_after);
        EXPECT_EQ(
            win->lbl_status->text(),
            QStringLiteral("Fast mode for large PDF (DPI %1, quality can be raised later)").arg(c.dpi_after));
        auto* plan = qobject_cast<PdfGraphicsView*>(win->view);
        ASSERT_NE(plan, nullptr);
        EXPECT_TRUE(plan->fast_mode());
        // Fast mode gives up smooth lines and smooth scaling of the raster but keeps smooth text.
        // The three flags are checked separately, so a change that switched off all hints at once
        // would be noticed.
        EXPECT_FALSE(plan->renderHints().testFlag(QPainter::Antialiasing));
        EXPECT_FALSE(plan->renderHints().testFlag(QPainter::SmoothPixmapTransform));
        EXPECT_TRUE(plan->renderHints().testFlag(QPainter::TextAntialiasing));
        EXPECT_EQ(win->cb_quality->currentData().toInt(), c.dpi_after);

        // The big PDF is still in the project at this point. Leaving fast mode here shows that the
        // mode is not decided by whether the project holds a large file somewhere.
        add({small_path});
        EXPECT_FALSE(plan->fast_mode());
        EXPECT_TRUE(plan->renderHints().testFlag(QPainter::Antialiasing));
        EXPECT_TRUE(plan->renderHints().testFlag(QPainter::SmoothPixmapTransform));
    }
}

// ---- Deleting and renaming ------------------------------------------------------------------------

TEST_F(PdfWorkspace, DeletingAPdfTakesWhatWasDrawnOnItAndReportsIt)
{
    add({write_pdf(QStringLiteral("A.pdf"), {drawing_page(612, 792)}),
         write_pdf(QStringLiteral("B.pdf"), {drawing_page(792, 612)})});
    const QString a = win->pdf_section()._pdf_state.order[0];
    const QString b = win->pdf_section()._pdf_state.order[1];
    ASSERT_EQ(win->pdf_section().current_pdf, a);

    // Makes an area on the given PDF. The id matters below, because measurements refer to each
    // other by id.
    auto measurement = [](int id, const QString& pdf) {
        Measurement m;
        m.id = id;
        m.pdf_path = pdf;
        m.typ = QStringLiteral("Area");
        m.points = {{10, 10}, {100, 10}, {100, 100}};
        return m;
    };
    win->takeoff_section().measurements = {measurement(1, a), measurement(2, a), measurement(3, a),
                                           measurement(4, b)};
    // The measurement on B points at all three measurements on A, by ids 1, 2 and 3. Those are
    // about to be deleted, and a link left behind would refer to a measurement that no longer
    // exists. The reference stays valid because nothing is added to the vector afterwards.
    Measurement& linked = win->takeoff_section().measurements[3];
    linked.opening_link_mid = 1;
    linked.cutout_parent_mid = 2;
    linked.cutout_hole_index = 0;
    linked.offset_source_mid = 3;
    win->phase_section().phases = {Phase{7, QStringLiteral("P1"), a, 0, {{0, 0}, {5, 0}, {5, 5}}, {}, 35},
                                   Phase{8, QStringLiteral("P2"), b, 0, {{0, 0}, {5, 0}, {5, 5}}, {}, 35}};
    win->phase_section()._hidden_phases = {7, 8};
    win->takeoff_section().dimensions = {Json::object({{"pdf_path", a.toStdString()}, {"page_index", 0}})};
    // Adding the PDFs has already requested an autosave. Without clearing it, the check that
    // answering No requests nothing would fail.
    forget_autosave_request();

    // Answering No changes nothing.
    SeenDialog question;
    {
        ModalDriver driver({answer_box(&question, QMessageBox::No)});
        QTest::mouseClick(win->btn_del_pdf, Qt::LeftButton);
    }
    EXPECT_EQ(question.title, QStringLiteral("Confirm Deletion"));
    EXPECT_EQ(question.text, QStringLiteral("Are you sure you want to delete A.pdf from the project?"));
    EXPECT_EQ(win->pdf_section()._pdf_state.order.size(), 2);
    EXPECT_EQ(win->takeoff_section().measurements.size(), 4u);
    EXPECT_FALSE(autosave_requested());

    {
        ModalDriver driver({answer_box(nullptr, QMessageBox::Yes)});
        QTest::mouseClick(win->btn_del_pdf, Qt::LeftButton);
        EXPECT_EQ(driver.answered(), 1);
    }
    // The counts cover what lay on A: measurements 1 to 3, the one dimension and phase 7. The
    // texts use the display name, while the window's own records go by the key.
    EXPECT_EQ(win->lbl_status->text(),
              QStringLiteral("Removed PDF: A.pdf (3 measurements, 1 dimensions, 1 phases removed)"));
    EXPECT_EQ(win->pdf_section()._pdf_state.order, QStringList{b});
    EXPECT_EQ(combo_texts(), QStringList{"B.pdf"});
    EXPECT_FALSE(win->pdf_section()._pdf_state.has_document(a));
    EXPECT_FALSE(win->pdf_section()._pdf_state.has_bytes(a));
    ASSERT_EQ(win->takeoff_section().measurements.size(), 1u);
    const Measurement& kept = win->takeoff_section().measurements[0];
    EXPECT_EQ(kept.id, 4);
    // The measurement on B is kept, but its four links into A are emptied. The hole index goes as
    // well, since it means nothing without the parent measurement it counts in.
    EXPECT_FALSE(kept.opening_link_mid.has_value());
    EXPECT_FALSE(kept.cutout_parent_mid.has_value());
    EXPECT_FALSE(kept.cutout_hole_index.has_value());
    EXPECT_FALSE(kept.offset_source_mid.has_value());
    ASSERT_EQ(win->phase_section().phases.size(), 1u);
    EXPECT_EQ(win->phase_section().phases[0].id, 8);
    // Phase 7 must leave the hidden set together with the phase itself, whereas phase 8 stays
    // hidden.
    EXPECT_EQ(win->phase_section()._hidden_phases, std::set<int>{8});
    EXPECT_TRUE(win->takeoff_section().dimensions.empty());
    // The session keeps a count of the PDFs deleted on request, together with their keys. The
    // deletion answered with No above has not raised it.
    EXPECT_EQ(win->session_section()._intentional_pdf_delete_count, 1);
    EXPECT_EQ(win->session_section()._intentional_deleted_pdf_keys, std::set<QString>{a});
    // The next PDF is on the plan.
    EXPECT_EQ(win->pdf_section().current_pdf, b);
    EXPECT_EQ(win->lbl_page->text(), QStringLiteral("Page: 1/1"));
    EXPECT_TRUE(autosave_requested());
}

// Removing the last PDF has to leave nothing behind that refers to it: no current key, page 0, an
// empty list and scene, a null raster pointer and the captions of an empty plan. Both commands are
// then called with nothing selected, where deleting returns without a question and renaming shows
// a notice.
TEST_F(PdfWorkspace, DeletingTheOnlyPdfLeavesAnEmptyPlan)
{
    add({write_pdf(QStringLiteral("Only.pdf"), {drawing_page(612, 792)})});
    ASSERT_NE(win->_pdf_pixmap_item, nullptr);
    // Snap lines read from the page go with it.
    tool_controller::snap_cache(*win).get(SnapCacheKey{*win->pdf_section().current_pdf, 0, 1, 0}, [] {
        // The cache calls this to fill the entry for the page. One made-up segment is enough, as
        // the test looks at the number of cached pages and not at the lines.
        return std::vector<SnapSegment>{{{0, 0}, {1, 1}}};
    });
    ASSERT_EQ(tool_controller::snap_cache(*win).page_count(), 1u);
    {
        ModalDriver driver({answer_box(nullptr, QMessageBox::Yes)});
        pdf_controller::action_del_pdf(*win);
    }
    EXPECT_EQ(tool_controller::snap_cache(*win).page_count(), 0u);
    EXPECT_EQ(win->lbl_status->text(), QStringLiteral("Removed PDF: Only.pdf"));
    EXPECT_FALSE(win->pdf_section().current_pdf.has_value());
    EXPECT_EQ(win->pdf_section().current_page, 0);
    EXPECT_EQ(win->cb_pdf->count(), 0);
    EXPECT_TRUE(win->scene->items().isEmpty());
    EXPECT_EQ(win->_pdf_pixmap_item, nullptr);
    EXPECT_EQ(win->lbl_page->text(), QStringLiteral("Page: 0/0"));
    EXPECT_EQ(win->lbl_scale_val->text(), QStringLiteral("Not set"));
    EXPECT_TRUE(ws().tile_items.empty());

    // Nothing is selected now: deleting does nothing, renaming says so.
    {
        ModalDriver driver({});
        pdf_controller::action_del_pdf(*win);
        EXPECT_TRUE(driver.unexpected().isEmpty());
    }
    SeenDialog info;
    ModalDriver rename({answer_box(&info, QMessageBox::Ok)});
    pdf_controller::action_rename_pdf(*win);
    EXPECT_EQ(info.title, QStringLiteral("Rename PDF"));
    EXPECT_EQ(info.text, QStringLiteral("Select a PDF first."));
}

// Each case fixes the name afterwards, the status text and whether a warning follows. Surrounding
// blanks are removed, so "  Ground floor.pdf " becomes "Ground floor.pdf", and a text of blanks
// alone counts as empty. The unchanged name, the refused name and the cancelled dialog leave no
// status and request no autosave.
TEST_F(PdfWorkspace, RenamingChangesOnlyTheDisplayName)
{
    struct Case
    {
        const char* name;
        std::optional<QString> entered;
        QString expected_name;
        QString status;
        bool warned;
    };
    const std::vector<Case> cases{
        {"renamed", QStringLiteral("  Ground floor.pdf "), QStringLiteral("Ground floor.pdf"),
         QStringLiteral("Renamed PDF: Plan.pdf -> Ground floor.pdf"), false},
        {"same name", QStringLiteral("Plan.pdf"), QStringLiteral("Plan.pdf"), QString(), false},
        {"blanks", QStringLiteral("   "), QStringLiteral("Plan.pdf"), QString(), true},
        {"cancelled", std::nullopt, QStringLiteral("Plan.pdf"), QString(), false},
    };
    const QString plan = write_pdf(QStringLiteral("Plan.pdf"), {drawing_page(612, 792)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh_window();
        add({plan});
        const QString key = only_key();
        // Adding the file may have written a status and has requested an autosave. Both are
        // cleared so that what is found at the end comes from the renaming.
        win->lbl_status->clear();
        win->session_section()._has_unsaved_changes = false;
        win->_autosave_timer->stop();

        SeenDialog asked;
        SeenDialog warning;
        std::vector<ModalDriver::Action> actions{answer_text(&asked, c.entered)};
        // The second answer is supplied only where a warning is expected. In the other cases a
        // warning would land among the unexpected dialogs and fail the test.
        if (c.warned)
            actions.push_back(answer_box(&warning, QMessageBox::Ok));
        ModalDriver driver(actions);
        QTest::mouseClick(win->btn_rename_pdf, Qt::LeftButton);
        EXPECT_TRUE(driver.unexpected().isEmpty()) << driver.unexpected().join("\n").toStdString();
        EXPECT_EQ(asked.title, QStringLiteral("Rename PDF"));
        EXPECT_EQ(asked.text, QStringLiteral("PDF name in this project:"));
        EXPECT_EQ(asked.value, QStringLiteral("Plan.pdf"));
        if (c.warned) {
            EXPECT_EQ(warning.title, QStringLiteral("Rename PDF"));
            EXPECT_EQ(warning.text, QStringLiteral("PDF name cannot be empty."));
        }
        // The key still contains "Plan.pdf" after a successful renaming. Whatever is stored under
        // the key, such as scale or rotation, therefore needs no update.
        EXPECT_EQ(only_key(), key);
        EXPECT_EQ(win->pdf_section()._pdf_state.display_names().at(key), c.expected_name);
        EXPECT_EQ(combo_texts(), QStringList{c.expected_name});
        EXPECT_EQ(win->lbl_status->text(), c.status);
        // The empty status in the table doubles as the mark for "nothing changed", so exactly the
        // renamed case must have requested an autosave.
        EXPECT_EQ(autosave_requested(), !c.status.isEmpty());
    }
}

// ---- Rendering ----------------------------------------------------------------------------------

TEST_F(PdfWorkspace, AGeneratedPageIsRenderedWithItsCaptionAndScale)
{
    // A page rectangle that does not start at the origin, and a black box 100 points in from its
    // left edge and 100 points up from its bottom edge (PDF user space has y upwards).
    const double w = 500, h = 400;
    std::vector<PdfPageSpec> pages{drawing_page(w, h, 50, 70), drawing_page(300, 300),
                                   drawing_page(200, 100)};
    add({write_pdf(QStringLiteral("Sheet.pdf"), pages)});
    const QString key = only_key();
    EXPECT_EQ(win->lbl_page->text(), QStringLiteral("Page: 1/3"));
    ASSERT_TRUE(wait_for_page_render(*win));
    EXPECT_EQ(win->lbl_scale_val->text(), QStringLiteral("Not set"));

    QGraphicsPixmapItem* raster = win->_pdf_pixmap_item;
    ASSERT_NE(raster, nullptr);
    // Scene units are fixed at 150 per inch, whatever the dpi of the raster. The 500 point wide
    // page is 500 * 150 / 72 = 1041.7 units wide in the scene, while its raster at 220 dpi has
    // 1528 pixels. The item is scaled down to fit, and stored geometry does not move when the
    // quality changes.
    const double s = 150.0 / 72.0;
    EXPECT_EQ(raster->zValue(), -100.0);
    EXPECT_FALSE(raster->flags().testFlag(QGraphicsItem::ItemIsSelectable));
    const QRectF box = raster->sceneBoundingRect();
    EXPECT_NEAR(box.left(), 0.0, 1e-9);
    EXPECT_NEAR(box.top(), 0.0, 1e-9);
    EXPECT_NEAR(box.width(), w * s, 1.0);
    EXPECT_NEAR(box.height(), h * s, 1.0);
    EXPECT_EQ(raster->pixmap().width(), std::lround(w * 220.0 / 72.0));
    EXPECT_FALSE(win->_tile_enabled_current);
    EXPECT_EQ(win->display_section()._render_dpi_map.at({key, 0}), 220);
    EXPECT_EQ(win->_last_render_key, (std::pair<QString, int>(key, 0)));

    // The filled box is at PDF (100 .. 140, 100 .. 130) from the page's top-left corner.
    const QImage image = raster->pixmap().toImage();
    // Goes from page points to the scene and from there to the item's own coordinates, which are
    // raster pixels. For (120, 115) that is about (250, 239.6) in the scene and pixel (366, 351).
    // An error in the page origin, the scene scale or the item's scale would miss the box.
    auto pixel_at_pdf = [&](double x, double y) {
        const QPointF scene = pdf_view::pdf_to_scene_point(*win, key, 0, x, y);
        const QPointF local = raster->mapFromScene(scene);
        return QColor(image.pixel(int(local.x()), int(local.y())));
    };
    EXPECT_LT(pixel_at_pdf(120, 115).lightness(), 60) << "inside the box";
    EXPECT_GT(pixel_at_pdf(120, 160).lightness(), 200) << "below the box";
    EXPECT_GT(pixel_at_pdf(80, 115).lightness(), 200) << "left of the box";

    struct ScaleCase
    {
        const char* system;
        double scale;
        QString label;
    };
    // The stored scale is in pixels per metre and is the same 100 in both systems; only the label
    // converts it, 100 * 0.3048 = 30.480 per foot. Zero is shown as "Not set" and not as a number.
    for (const ScaleCase& c : {ScaleCase{"metric", 100.0, QStringLiteral("100.000 px/m")},
                               ScaleCase{"imperial", 100.0, QStringLiteral("30.480 px/ft")},
                               ScaleCase{"metric", 0.0, QStringLiteral("Not set")}}) {
        win->standard_section().unit_system = QString::fromLatin1(c.system);
        win->pdf_section()._pdf_state.set_scale(key, c.scale);
        // The state was changed directly, past the window's own commands, so the label has to be
        // refreshed by hand.
        pdf_view::refresh_lbl_page(*win);
        EXPECT_EQ(win->lbl_scale_val->text(), c.label);
    }

    // Page indices are clamped to the document.
    for (const auto& [asked, shown] : {std::pair{12, 2}, std::pair{-1, 0}, std::pair{1, 1}}) {
        pdf_view::load_pdf_page(*win, key, asked);
        EXPECT_EQ(win->pdf_section().current_page, shown);
        EXPECT_EQ(win->lbl_page->text(), QStringLiteral("Page: %1/3").arg(shown + 1));
    }

    // A count of the active item on the page shown is found near its point, and only there.
    Measurement count;
    // The loop above ended on page index 1, which is why the count is placed there. A match needs
    // the active item, the shown page and a point close enough.
    count.id = 1;
    count.item_idx = 2;
    count.pdf_path = key;
    count.page_index = 1;
    count.typ = QStringLiteral("Count");
    count.points = {{100, 100}};
    win->takeoff_section().measurements = {count};
    EXPECT_FALSE(pdf_view::count_exists_near(*win, QPointF(100, 100))) << "no item is active";
    win->active_item_index = 2;
    // (104, 104) lies about 5.7 units from the count and (105, 105) about 7.1. The default limit
    // accepts the first and refuses the second, and a limit of 8.0 given by the caller takes in
    // the second too.
    EXPECT_TRUE(pdf_view::count_exists_near(*win, QPointF(104, 104)));
    EXPECT_FALSE(pdf_view::count_exists_near(*win, QPointF(105, 105)));
    EXPECT_TRUE(pdf_view::count_exists_near(*win, QPointF(105, 105), 8.0));
    pdf_view::load_pdf_page(*win, key, 0);
    EXPECT_FALSE(pdf_view::count_exists_near(*win, QPointF(100, 100))) << "another page";
}

// Depends on a sample drawing that may be absent. The test then skips itself instead of failing,
// so a skipped result says nothing about the rendering.
TEST_F(PdfWorkspace, ARealDrawingIsRenderedTurnedByItsOwnRotation)
{
    const QString samples = kelvoran::testing::samples_dir();
    if (samples.isEmpty())
        GTEST_SKIP() << "The sample drawings are not beside the repository; nothing to read.";
    const QString path = QDir(samples).filePath(QStringLiteral("house-first-floor.pdf"));
    if (!QFileInfo::exists(path))
        GTEST_SKIP() << "house-first-floor.pdf is not among the samples.";
    add_answering(path, QString());
    ASSERT_TRUE(wait_for_page_render(*win));
    const QString key = only_key();
    EXPECT_TRUE(key.startsWith(QStringLiteral("embedded://house-first-floor.pdf#")));
    EXPECT_EQ(win->lbl_page->text(), QStringLiteral("Page: 1/1"));
    const PdfRect bounds = (*win->pdf_section()._pdf_state.document(key)).page_bounds(0);
    // An 11 x 17 inch sheet, shown as MuPDF turns it.
    EXPECT_NEAR(std::max(bounds.width(), bounds.height()), 17 * 72.0, 2.0);
    // The longer and the shorter side are compared, not width and height, so the check holds
    // whichever way the sheet is turned: 17 x 72 = 1224 and 11 x 72 = 792 points.
    EXPECT_NEAR(std::min(bounds.width(), bounds.height()), 11 * 72.0, 2.0);
    const QRectF box = win->_pdf_pixmap_item->sceneBoundingRect();
    EXPECT_NEAR(box.width(), bounds.width() * 150 / 72, 1.0);
    EXPECT_NEAR(box.height(), bounds.height() * 150 / 72, 1.0);
    // The sheet is drawn: a good share of its pixels are not paper white.
    const QImage image = win->_pdf_pixmap_item->pixmap().toImage().scaled(400, 400);
    // The raster is squeezed to 400 x 400 pixels regardless of its shape, because only the share
    // of ink matters. More than 1600 of the 160000 pixels must be darker than 200, that is one
    // percent, which a blank page would not reach.
    int inked = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            inked += QColor(image.pixel(x, y)).lightness() < 200;
    EXPECT_GT(inked, 400 * 400 / 100);
}

// The selected dpi and the dpi really used are two different things here. At 400 dpi this sheet
// would have about 9356 x 13244 pixels, some 124 million; at 300 dpi it has about 7017 x 9933,
// some 70 million. The selection stays 400, the raster is made at 300, and tiles are switched on
// to supply the missing detail.
TEST_F(PdfWorkspace, AnOversizedPageIsCappedAndTheQualityListSaysWhatWasUsed)
{
    show_window();
    // An A1 sheet asked at 400 dpi is 150 million pixels; it is rendered at 300 dpi (safe 393).
    add({write_pdf(QStringLiteral("A1.pdf"), {drawing_page(1684, 2384)})});
    const QString key = only_key();
    ASSERT_EQ(win->display_section()._render_dpi, 220);
    EXPECT_FALSE(win->_tile_enabled_current);

    win->view->setTransform(QTransform::fromScale(1.5, 1.5));
    win->view->centerOn(QPointF(900, 1400));
    // Read back from the view instead of using (900, 1400), since scroll bars stand on whole
    // pixels and the view may not reach the exact point asked for. The viewport needs a real size
    // for this, hence the shown window.
    const QPointF centre = win->view->mapToScene(win->view->viewport()->rect().center());

    select_quality(400);
    EXPECT_EQ(win->display_section()._render_dpi, 400);
    EXPECT_EQ(win->lbl_status->text(),
              QStringLiteral("Quality limited to 300 dpi for this large PDF page (selected 400 dpi)."));
    EXPECT_FALSE(win->_tile_enabled_current) << "not before the raster is there";
    ASSERT_TRUE(wait_for_page_render(*win));
    EXPECT_TRUE(win->_tile_enabled_current);
    EXPECT_NEAR(win->_pdf_pixmap_item->pixmap().width(), 1684 * 300 / 72.0, 1.0);
    EXPECT_LE(double(win->_pdf_pixmap_item->pixmap().width()) * win->_pdf_pixmap_item->pixmap().height(),
              kelvoran::kRenderPixelCap);
    // The map records the dpi that was selected, not the 300 dpi used for the raster.
    EXPECT_EQ(win->display_section()._render_dpi_map.at({key, 0}), 400);
    // The view stayed where it was.
    EXPECT_EQ(win->view->transform(), QTransform::fromScale(1.5, 1.5));
    expect_near(win->view->mapToScene(win->view->viewport()->rect().center()), centre, 2.0);

    // Fast quality renders the full page at 150 dpi, needs no tiles and keeps the view.
    select_quality(150);
    ASSERT_TRUE(wait_for_page_render(*win));
    EXPECT_NEAR(win->_pdf_pixmap_item->pixmap().width(), 1684 * 150 / 72.0, 1.0);
    EXPECT_FALSE(win->_tile_enabled_current);
    expect_near(win->view->mapToScene(win->view->viewport()->rect().center()), centre, 2.0);

    // Choosing the quality already selected renders nothing.
    const QGraphicsPixmapItem* before = win->_pdf_pixmap_item;
    // A render would put another item into the scene. The unchanged pointer is therefore the proof
    // that none took place, here and after the two calls that follow.
    pdf_view::on_quality_changed(*win);
    EXPECT_EQ(win->_pdf_pixmap_item, before);

    // A quality the list lacks gets its own entry, selected without a render.
    win->display_section()._render_dpi = 180;
    pdf_view::sync_quality_combo(*win);
    EXPECT_EQ(win->cb_quality->currentText(), QStringLiteral("Custom (180 dpi)"));
    EXPECT_EQ(win->cb_quality->currentData().toInt(), 180);
    EXPECT_EQ(win->_pdf_pixmap_item, before);
    pdf_view::sync_quality_combo(*win);
    // findText() returns the first match. If the second call had added another custom entry, the
    // first match would no longer be the last one in the list. The count of 8 confirms the same.
    EXPECT_EQ(win->cb_quality->findText(QStringLiteral("Custom (180 dpi)")), win->cb_quality->count() - 1);
    EXPECT_EQ(win->cb_quality->count(), 8);
}

// The pages of the PDFs form one sequence in list order. Next on the last page of one PDF opens
// the first page of the following one, and Previous on a first page opens the last page of the one
// before. The two outer ends stop without wrapping round. The steps run in one window, so each of
// them starts from where the last one ended.
TEST_F(PdfWorkspace, TheArrowsBrowsePagesAcrossPdfs)
{
    add({write_pdf(QStringLiteral("one.pdf"), {drawing_page(300, 300), drawing_page(300, 200)}),
         write_pdf(QStringLiteral("two.pdf"),
                   {drawing_page(200, 300), drawing_page(200, 200), drawing_page(100, 100)})});
    const QString one = win->pdf_section()._pdf_state.order[0];
    const QString two = win->pdf_section()._pdf_state.order[1];
    struct Step
    {
        QPushButton* button;
        QString pdf;
        int page;
    };
    const std::vector<Step> steps{
        {win->btn_prev, one, 0}, // the very first page: nothing happens
        {win->btn_next, one, 1}, {win->btn_next, two, 0}, {win->btn_next, two, 1},
        {win->btn_next, two, 2}, {win->btn_next, two, 2}, // the very last page: nothing happens
        {win->btn_prev, two, 1}, {win->btn_prev, two, 0}, {win->btn_prev, one, 1}, // the last page of one
    };
    ASSERT_EQ(win->pdf_section().current_pdf, one);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        QTest::mouseClick(steps[i].button, Qt::LeftButton);
        EXPECT_EQ(win->pdf_section().current_pdf, steps[i].pdf);
        EXPECT_EQ(win->pdf_section().current_page, steps[i].page);
        EXPECT_EQ(win->cb_pdf->currentIndex(), steps[i].pdf == one ? 0 : 1);
        const int pages = steps[i].pdf == one ? 2 : 3;
        EXPECT_EQ(win->lbl_page->text(), QStringLiteral("Page: %1/%2").arg(steps[i].page + 1).arg(pages));
    }
    // Choosing a PDF in the list shows its first page.
    win->cb_pdf->setCurrentIndex(1);
    // The steps ended on the first PDF, so choosing index 1 was a real change. The combo box would
    // have announced nothing had the second PDF already been selected.
    EXPECT_EQ(win->pdf_section().current_pdf, two);
    EXPECT_EQ(win->pdf_section().current_page, 0);
    EXPECT_EQ(pdf_view::pdf_index(*win, two), 1);
    // A key that is not in the project gives -1, which callers must test for before using the
    // result as an index.
    EXPECT_EQ(pdf_view::pdf_index(*win, QStringLiteral("embedded://none#0")), -1);
}

// ---- Renders off the GUI thread --------------------------------------------------------------------

TEST_F(PdfWorkspace, ASlowRenderShowsTheCaptionAtOnceAndTheRasterWhenItIsDone)
{
    // The gate holds a render at its start until the test releases it, so "while rendering"
    // becomes a state that can be examined at leisure. The hook must be in place before the file
    // is added, since adding already starts the first render.
    RenderGate gate;
    ws().page_render_hook = gate.hook();
    const double s = 150.0 / 72.0;
    add({write_pdf(QStringLiteral("Sheet.pdf"), {drawing_page(500, 400), drawing_page(300, 600)})});
    const QString key = only_key();
    ASSERT_TRUE(gate.wait_entered(1));

    // The render is held, and the page is there all the same: caption, scale, the page's place in
    // the scene and the view fitted to it; only the raster and the tiles wait.
    EXPECT_TRUE(pdf_view::page_render_pending(*win));
    EXPECT_EQ(win->lbl_page->text(), QStringLiteral("Page: 1/2"));
    EXPECT_EQ(win->lbl_scale_val->text(), QStringLiteral("Not set"));
    ASSERT_NE(win->_pdf_pixmap_item, nullptr);
    // The page has its full place of about 1041.7 x 833.3 scene units before a raster exists.
    // Fitting the view and drawing on the page can therefore start at once, and nothing moves when
    // the raster arrives.
    QRectF box = win->_pdf_pixmap_item->sceneBoundingRect();
    EXPECT_NEAR(box.width(), 500 * s, 1.0);
    EXPECT_NEAR(box.height(), 400 * s, 1.0);
    EXPECT_EQ(win->scene->sceneRect(), box);
    EXPECT_LT(win->_pdf_pixmap_item->pixmap().width(), 500) << "the page's outline, not its raster";
    EXPECT_FALSE(win->_tile_enabled_current);
    EXPECT_EQ(win->_last_render_key, (std::pair<QString, int>(key, 0)));
    // The window goes on answering meanwhile.
    {
        SeenDialog asked;
        // Opening and cancelling a dialog while the render is still held shows that the window's
        // thread is not waiting for it. If it were, this click would never return.
        ModalDriver driver({answer_text(&asked, std::nullopt)});
        QTest::mouseClick(win->btn_rename_pdf, Qt::LeftButton);
        EXPECT_EQ(asked.title, QStringLiteral("Rename PDF"));
    }
    win->pdf_section()._pdf_state.set_scale(key, 100.0);
    pdf_view::refresh_lbl_page(*win);
    EXPECT_EQ(win->lbl_scale_val->text(), QStringLiteral("100.000 px/m"));
    EXPECT_TRUE(pdf_view::page_render_pending(*win));

    gate.release_one();
    ASSERT_TRUE(wait_for_page_render(*win));
    const QGraphicsPixmapItem* raster = win->_pdf_pixmap_item;
    // 500 * 220 / 72 is 1527.8, so the raster is 1528 pixels wide. The scene rectangle checked
    // next is the same as before the release.
    EXPECT_EQ(raster->pixmap().width(), std::lround(500 * 220.0 / 72.0));
    box = raster->sceneBoundingRect();
    EXPECT_NEAR(box.width(), 500 * s, 1.0);
    EXPECT_NEAR(box.height(), 400 * s, 1.0);
    // Ink where the page has its filled box (100 .. 140 across, 100 .. 130 down from the top).
    const QImage image = raster->pixmap().toImage();
    const QPointF inside = raster->mapFromScene(pdf_view::pdf_to_scene_point(*win, key, 0, 120, 115));
    EXPECT_LT(QColor(image.pixel(int(inside.x()), int(inside.y()))).lightness(), 60);

    // Another quality of the same page: the raster shown stands in, scaled to the page, until the
    // new one arrives.
    select_quality(150);
    // The gate's numbers run on over the whole test: this is the second render to have arrived,
    // not two new ones.
    ASSERT_TRUE(gate.wait_entered(2));
    // Still the 1528 pixels of the 220 dpi raster, although 150 dpi is selected now. The user
    // keeps seeing the page instead of an empty outline until the 1042 pixels of the new raster
    // are there.
    EXPECT_EQ(win->_pdf_pixmap_item->pixmap().width(), std::lround(500 * 220.0 / 72.0));
    EXPECT_NEAR(win->_pdf_pixmap_item->sceneBoundingRect().width(), 500 * s, 1.0);
    gate.release_one();
    ASSERT_TRUE(wait_for_page_render(*win));
    EXPECT_EQ(win->_pdf_pixmap_item->pixmap().width(), std::lround(500 * 150.0 / 72.0));
    // Back at 220 dpi the raster kept from before is shown at once, without a render.
    select_quality(220);
    // No render is pending directly after the selection, and the gate has not been released again.
    // The raster can therefore only be the one kept from before.
    EXPECT_FALSE(pdf_view::page_render_pending(*win));
    EXPECT_EQ(win->_pdf_pixmap_item->pixmap().width(), std::lround(500 * 220.0 / 72.0));
    EXPECT_EQ(gate.cancelled(), 0);
}

// Two guards keep an outdated raster off the plan. Leaving a page cancels its render through the
// job's cancel object, and a result carries the generation of its job, so one that gets through
// all the same is dropped on arrival. The test checks both, then removes the PDF while a render is
// held.
TEST_F(PdfWorkspace, SwitchingPagesAbandonsTheRenderInFlight)
{
    RenderGate gate;
    ws().page_render_hook = gate.hook();
    add({write_pdf(QStringLiteral("Sheet.pdf"), {drawing_page(500, 400), drawing_page(300, 600)})});
    const QString key = only_key();
    ASSERT_TRUE(gate.wait_entered(1));
    const int first_generation = ws().page_jobs.pending_job()->generation;
    // Taken before the page changes, because the next job replaces the pending one. The shared
    // pointer keeps the cancel object alive, so its state can still be read.
    const std::shared_ptr<RenderCancel> first_cancel = ws().page_jobs.pending_job()->cancel;

    // The next page before the first one's raster came: its render is cancelled, its caption is the
    // new page's at once.
    QTest::mouseClick(win->btn_next, Qt::LeftButton);
    EXPECT_EQ(win->lbl_page->text(), QStringLiteral("Page: 2/2"));
    EXPECT_TRUE(first_cancel->cancelled());
    // The held render leaves the gate without having been released: the cancellation alone ends
    // its wait. A cancelled job therefore does not block the thread it runs on.
    ASSERT_TRUE(gate.wait_left(1));
    EXPECT_EQ(gate.cancelled(), 1);
    ASSERT_TRUE(gate.wait_entered(2));
    EXPECT_TRUE(pdf_view::page_render_pending(*win));
    EXPECT_NEAR(win->_pdf_pixmap_item->sceneBoundingRect().height(), 600 * 150.0 / 72.0, 1.0);

    // A late result of the first render, however it got here, is dropped by its generation.
    PageRasterResult stale;
    stale.generation = first_generation;
    stale.key = PageRasterKey{key, 0, 0, 220};
    stale.image = QImage(1528, 1222, QImage::Format_RGB32);
    stale.image.fill(Qt::black);
    // The result is handed in as a finished render would be, with the page, dpi and size (1528 x
    // 1222) of the first page and the old generation. It must not end the wait for the second
    // page, must not be shown and must not enter the raster store.
    pdf_view::on_page_raster_ready(*win, stale, 150.0 / 220.0, false);
    EXPECT_TRUE(pdf_view::page_render_pending(*win));
    EXPECT_NE(win->_pdf_pixmap_item->pixmap().width(), 1528);
    EXPECT_FALSE(ws().rasters.find(stale.key).has_value());

    gate.release_one();
    ASSERT_TRUE(wait_for_page_render(*win));
    EXPECT_EQ(win->pdf_section().current_page, 1);
    // The second page measures 300 x 600 points, which gives about 917 x 1833 pixels at 220 dpi.
    // The stale 1528 x 1222 image could not pass for it.
    EXPECT_NEAR(win->_pdf_pixmap_item->pixmap().width(), 300 * 220.0 / 72.0, 1.0);
    EXPECT_NEAR(win->_pdf_pixmap_item->pixmap().height(), 600 * 220.0 / 72.0, 1.0);
    EXPECT_FALSE(ws().rasters.find(PageRasterKey{key, 0, 0, 220}).has_value())
        << "the abandoned page never rendered";

    // Removing the only PDF while its render is held cancels it: nothing arrives on the empty plan.
    pdf_view::load_pdf_page(*win, key, 0);
    // A third render starts because the first page has no stored raster: its first render was
    // cancelled and the stale image was refused.
    ASSERT_TRUE(gate.wait_entered(3));
    {
        ModalDriver driver({answer_box(nullptr, QMessageBox::Yes)});
        pdf_controller::action_del_pdf(*win);
    }
    EXPECT_FALSE(pdf_view::page_render_pending(*win));
    ASSERT_TRUE(gate.wait_left(3));
    // Delivers whatever the cancelled render may have posted. Without this the empty scene checked
    // next would prove nothing.
    QCoreApplication::processEvents();
    EXPECT_TRUE(win->scene->items().isEmpty());
    // Three renders came to the gate. The first and the third were cancelled, the second was
    // released.
    EXPECT_EQ(gate.cancelled(), 2);
}

TEST_F(PdfWorkspace, AFailedRenderIsReportedAndLeavesNoRaster)
{
    ws().page_render_hook = [](const RenderCancel&) { throw PdfError("page 1 is damaged"); };
    add({write_pdf(QStringLiteral("Sheet.pdf"), {drawing_page(500, 400)})});
    ASSERT_TRUE(wait_for_page_render(*win));
    EXPECT_EQ(win->lbl_status->text(), QStringLiteral("PDF render failed: page 1 is damaged"));
    EXPECT_EQ(win->_pdf_pixmap_item, nullptr);
    EXPECT_EQ(win->lbl_page->text(), QStringLiteral("Page: 1/1"));
    QFile log(win->_err_log_path);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("load_pdf_page: page 1 is damaged"));
}

// ---- Zoom and pan ---------------------------------------------------------------------------------

class PlanView : public PdfWorkspace
{
protected:
    // Opening a page fits the view to it, so the transform is set back to one scene unit per pixel
    // and the view is centred on a known point. The 1500 x 1000 point sheet is 3125 x 2083 scene
    // units, larger than the window, which leaves room to scroll around its middle.
    void SetUp() override
    {
        PdfWorkspace::SetUp();
        show_window();
        add({write_pdf(QStringLiteral("Plan.pdf"), {drawing_page(1500, 1000)})});
        view = qobject_cast<PdfGraphicsView*>(win->view);
        ASSERT_NE(view, nullptr);
        view->setTransform(QTransform());
        view->centerOn(middle);
        QCoreApplication::processEvents();
    }

    // Sends one wheel event at the fixed cursor position. An angle of 120 is one notch of a mouse
    // wheel. The pixel distance is what touch pads report in addition. The event goes to the
    // viewport, where a scroll area receives its mouse input.
    void wheel(QPoint pixel_delta, QPoint angle_delta, bool inverted = false)
    {
        QWheelEvent event(cursor, view->viewport()->mapToGlobal(cursor), pixel_delta, angle_delta,
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, inverted);
        QApplication::sendEvent(view->viewport(), &event);
    }

    // `button` is the one whose state changes, `held` those that are down after the event. A move
    // therefore has no button of its own but does name the held one, and a release names its
    // button with nothing held.
    void mouse(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held, QPoint at)
    {
        QMouseEvent event(type, at, view->viewport()->mapToGlobal(at), button, held, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &event);
    }

    PdfGraphicsView* view = nullptr;
    QPoint cursor{180, 120};
    // The middle of the 1500 x 1000 point sheet, in scene units.
    QPointF middle{1562, 1042};
};

// One notch of 120 means a factor of 1.25. Pixels take precedence over the angle: 30 pixels count
// as a quarter notch, 1.25 to the power 0.25, although the angle of 240 in the same event would
// mean two. Ten notches would give about 9.3 and are limited to 2.0, or to 0.5 the other way.
// Natural scrolling reverses the direction.
TEST_F(PlanView, TheWheelZoomsAboutTheCursorWithEachEventLimited)
{
    struct Case
    {
        const char* name;
        QPoint pixel;
        QPoint angle;
        bool inverted;
        double factor;
    };
    const std::vector<Case> cases{
        {"one notch forward", {}, {0, 120}, false, 1.25},
        {"one notch back", {}, {0, -120}, false, 1 / 1.25},
        {"touch pad pixels", {0, 30}, {0, 240}, false, std::pow(1.25, 0.25)},
        {"ten notches at once", {}, {0, 1200}, false, 2.0},
        {"ten notches back at once", {}, {0, -1200}, false, 0.5},
        {"natural scrolling", {}, {0, 120}, true, 1 / 1.25},
        {"horizontal scroll", {}, {120, 0}, false, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view->setTransform(QTransform());
        view->centerOn(middle);
        const QPointF under_cursor = view->mapToScene(cursor);
        // Created after the view was placed, so it counts what the wheel event causes and nothing
        // from the preparation. A factor of 1.0 must not be announced at all.
        QSignalSpy changed(view, &PdfGraphicsView::view_changed);
        wheel(c.pixel, c.angle, c.inverted);
        EXPECT_NEAR(view->transform().m11(), c.factor, 1e-9);
        EXPECT_NEAR(view->transform().m22(), c.factor, 1e-9);
        EXPECT_EQ(changed.count(), c.factor == 1.0 ? 0 : 1);
        // The drawing under the cursor stays there, to half a pixel.
        expect_near(view->mapToScene(cursor), under_cursor, 0.5 / c.factor + 1e-6);
    }
}

// Six events at the limit of 2.0 lead from 1 to 2^6 = 64, the largest scale. The way back halves
// it each time: the eleventh step reaches 0.03125 and the twelfth is cut to the smallest scale of
// 0.02, so twenty steps are more than enough. At either end further events change and announce
// nothing, yet turning round works at once.
TEST_F(PlanView, TheWholeZoomStaysWithinItsRange)
{
    QSignalSpy changed(view, &PdfGraphicsView::view_changed);
    for (int i = 0; i < 6; ++i)
        wheel({}, {0, 1200});
    EXPECT_DOUBLE_EQ(view->view_scale(), 64.0);
    EXPECT_EQ(changed.count(), 6);
    wheel({}, {0, 1200});
    wheel({}, {0, 120});
    EXPECT_DOUBLE_EQ(view->view_scale(), PdfGraphicsView::kMaxViewScale);
    EXPECT_EQ(changed.count(), 6) << "at the limit nothing changes and nothing is announced";
    // The scroll ranges stay far inside their integer limits.
    EXPECT_LT(view->horizontalScrollBar()->maximum(), 1 << 24);

    for (int i = 0; i < 20; ++i)
        wheel({}, {0, -1200});
    EXPECT_NEAR(view->view_scale(), PdfGraphicsView::kMinViewScale, 1e-12);
    const int at_minimum = changed.count();
    wheel({}, {0, -120});
    EXPECT_EQ(changed.count(), at_minimum);
    wheel({}, {0, 120});
    EXPECT_NEAR(view->view_scale(), PdfGraphicsView::kMinViewScale * 1.25, 1e-12);

    struct Case
    {
        double scale;
        double factor;
        double expected;
    };
    // The factor is shortened so that the product lands on the limit: 40 x 2 would be 80, so 64 /
    // 40 = 1.6 is used. A scale already outside the range is not pulled back: at 100 zooming in
    // gives 1.0, while zooming out keeps its 0.5. The same holds below 0.02. A scale of 0 gives
    // 1.0, which also avoids a division by zero.
    for (const Case& c : {Case{1.0, 2.0, 2.0}, Case{40.0, 2.0, 64.0 / 40.0}, Case{64.0, 1.25, 1.0},
                          Case{100.0, 1.25, 1.0}, Case{100.0, 0.5, 0.5}, Case{0.03, 0.5, 0.02 / 0.03},
                          Case{0.01, 0.5, 1.0}, Case{0.01, 2.0, 2.0}, Case{0.0, 2.0, 1.0}})
        EXPECT_NEAR(PdfGraphicsView::clamped_zoom_factor(c.scale, c.factor), c.expected, 1e-12)
            << c.scale << " x " << c.factor;
}

TEST_F(PlanView, TheMiddleButtonPansAndTheLeftOnlyInGrabMode)
{
    view->setTransform(QTransform::fromScale(2.0, 2.0));
    view->centerOn(middle);
    QScrollBar* h = view->horizontalScrollBar();
    QScrollBar* v = view->verticalScrollBar();
    const QPoint start(200, 150);

    struct Case
    {
        const char* name;
        Qt::MouseButton button;
        std::optional<ToolMode> mode;
        bool pans;
    };
    for (const Case& c : {Case{"middle button", Qt::MiddleButton, std::nullopt, true},
                          Case{"middle button while drawing", Qt::MiddleButton, ToolMode::Polygon, true},
                          Case{"left button in grab mode", Qt::LeftButton, ToolMode::Grab, true},
                          Case{"left button while drawing", Qt::LeftButton, ToolMode::Polygon, false},
                          Case{"left button otherwise", Qt::LeftButton, std::nullopt, false}}) {
        SCOPED_TRACE(c.name);
        win->mode = c.mode;
        // Read again in every case, because the cases that pan leave the scroll bars where they
        // ended.
        const int h0 = h->value();
        const int v0 = v->value();
        QSignalSpy changed(view, &PdfGraphicsView::view_changed);
        mouse(QEvent::MouseButtonPress, c.button, c.button, start);
        EXPECT_EQ(view->is_panning(), c.pans);
        if (c.pans) {
            EXPECT_EQ(view->viewport()->cursor().shape(), Qt::ClosedHandCursor);
        }
        // The pointer goes 40 pixels to the left and then 10 more, so the steps add up to 50
        // across and 30 down the scroll range. The scroll bars move against the pointer, which
        // makes the drawing follow the hand. The release happens at the last position and adds
        // nothing, hence two announcements for two moves.
        mouse(QEvent::MouseMove, Qt::NoButton, c.button, start + QPoint(-40, -30));
        mouse(QEvent::MouseMove, Qt::NoButton, c.button, start + QPoint(-50, -30));
        mouse(QEvent::MouseButtonRelease, c.button, Qt::NoButton, start + QPoint(-50, -30));
        EXPECT_FALSE(view->is_panning());
        if (c.pans) {
            EXPECT_EQ(h->value(), h0 + 50);
            EXPECT_EQ(v->value(), v0 + 30);
            EXPECT_EQ(changed.count(), 2);
            // After the pan the cursor of the current tool returns: the cross while drawing, the
            // arrow in the other cases, grab mode included.
            const Qt::CursorShape wanted = c.mode == ToolMode::Polygon ? Qt::CrossCursor : Qt::ArrowCursor;
            EXPECT_EQ(view->viewport()->cursor().shape(), wanted);
        } else {
            EXPECT_EQ(h->value(), h0);
            EXPECT_EQ(v->value(), v0);
            EXPECT_EQ(changed.count(), 0);
        }
    }

    // A move without the button held (the release went elsewhere) ends the pan.
    win->mode.reset();
    mouse(QEvent::MouseButtonPress, Qt::MiddleButton, Qt::MiddleButton, start);
    ASSERT_TRUE(view->is_panning());
    // The move reports no held button, as happens when the release was delivered to another
    // window. Panning must end here, or the drawing would go on following a pointer with no button
    // pressed.
    mouse(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, start + QPoint(5, 5));
    EXPECT_FALSE(view->is_panning());

    // So does losing the focus to another application.
    mouse(QEvent::MouseButtonPress, Qt::MiddleButton, Qt::MiddleButton, start);
    ASSERT_TRUE(view->is_panning());
    QFocusEvent focus_out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(view, &focus_out);
    EXPECT_FALSE(view->is_panning());
    EXPECT_EQ(view->viewport()->cursor().shape(), Qt::ArrowCursor);
}

// ---- Tiles --------------------------------------------------------------------------------------

class Tiles : public PdfWorkspace
{
protected:
    // The dpi is set before the file is added, so the first render is already the capped one at
    // 300 dpi that needs tiles. It was set directly, so the quality list has to be brought in line
    // by hand. Tiles are enabled only once the raster is there, which is why the wait comes before
    // the check.
    void SetUp() override
    {
        PdfWorkspace::SetUp();
        show_window();
        win->display_section()._render_dpi = 400;
        pdf_view::sync_quality_combo(*win);
        add({write_pdf(QStringLiteral("A1.pdf"), {drawing_page(1684, 2384)})});
        ASSERT_TRUE(wait_for_page_render(*win));
        ASSERT_TRUE(win->_tile_enabled_current);
        key = only_key();
        // At 1.5 the tiles are still at the selected 400 dpi, and the view needs no more than 14.
        zoom_to(1.5, QPointF(1500, 2000));
    }

    // Zooms and scrolls the plan, lets the view settle (its scroll bars follow in posted events,
    // each a request of its own), then requests tiles once more.
    void zoom_to(double scale, QPointF centre)
    {
        win->view->setTransform(QTransform::fromScale(scale, scale));
        win->view->centerOn(centre);
        QCoreApplication::processEvents();
        tile_renderer::schedule_tile_refresh(*win);
    }

    // Where a tile of this key lies in the scene, from its place in the grid.
    QRectF expected_tile_rect(const TileKey& tile) const
    {
        const PageMapping mapping =
            *page_mapping_for(win->pdf_section()._pdf_state, key, 0, win->_render_zoom, tile.rotation);
        // A tile is 1024 pixels wide, and at 400 dpi that is 1024 * 72 / 400 = 184.32 points. Tile
        // column 1 then covers 184.32 to 368.64 points from the page's left edge. The last column
        // is cut at the page: column 9 of a 1684 point wide page starts at 1658.88 and is 25.12
        // points wide. The grid belongs to the unturned page; the mapping adds the rotation.
        const double side = 1024 * 72.0 / tile.dpi;
        const PdfRect& page = mapping.page;
        const PdfRect clip{page.x0 + tile.tile_x * side, page.y0 + tile.tile_y * side,
                           std::min(page.x0 + (tile.tile_x + 1) * side, page.x1),
                           std::min(page.y0 + (tile.tile_y + 1) * side, page.y1)};
        return mapping.pdf_rect_to_scene(clip);
    }

    QString key;
};

// Follows tiles from the request to the scene: the timer waits for 650 ms of stillness, its slot
// plans the visible tiles, the pool renders them and the results become items. The record of shown
// tiles and the items in the scene must agree in number throughout.
TEST_F(Tiles, TilesArePlannedAfterStillnessAndLaidOverThePage)
{
    EXPECT_TRUE(win->_tile_timer->isActive());
    EXPECT_EQ(win->_tile_timer->interval(), 650);
    // Each planning starts at most 8 tasks; a few rounds cover the view.
    for (int round = 0; round < 3; ++round)
        plan_and_deliver_tiles();
    const int shown = ws().tiles.shown_count();
    ASSERT_GT(shown, 0);
    EXPECT_LE(shown, kelvoran::kMaxTilesPerView);
    EXPECT_EQ(ws().tiles.pending_count(), 0);
    ASSERT_EQ(int(ws().tile_items.size()), shown);
    for (const auto& [tile, item] : ws().tile_items) {
        EXPECT_EQ(tile.pdf_path, key);
        EXPECT_EQ(tile.dpi, 400) << "the selection, at view scale 1.5";
        // Just above the page raster, which lies at -100, so a tile covers the coarser raster
        // under it, while drawings at higher values stay on top.
        EXPECT_EQ(item->zValue(), -90.0);
        EXPECT_EQ(item->scene(), win->scene);
        const QRectF expected = expected_tile_rect(tile);
        const QRectF actual = item->sceneBoundingRect();
        EXPECT_NEAR(actual.left(), expected.left(), 0.5);
        EXPECT_NEAR(actual.top(), expected.top(), 0.5);
        EXPECT_NEAR(actual.right(), expected.right(), 1.0);
        EXPECT_NEAR(actual.bottom(), expected.bottom(), 1.0);
    }

    // Planning again without a change of view queues nothing more.
    expire(win->_tile_timer);
    // Nothing pending directly after a planning means that the earlier rounds had covered the view
    // and that tiles already shown are not requested twice.
    EXPECT_EQ(ws().tiles.pending_count(), 0);
    EXPECT_EQ(ws().tiles.shown_count(), shown);

    // Zoomed out below 0.85 the page raster alone is shown: nothing new is planned.
    zoom_to(0.5, QPointF(1500, 2000));
    expire(win->_tile_timer);
    EXPECT_EQ(ws().tiles.pending_count(), 0);

    // A render of the page drops every tile.
    pdf_view::render_current_page(*win);
    // The tile items must leave the map in the same step in which the render clears the scene.
    // Otherwise the map would hold pointers to deleted items.
    EXPECT_TRUE(ws().tile_items.empty());
    EXPECT_EQ(ws().tiles.shown_count(), 0);
}

// Each tile task carries the generation under which it was planned, and moving the view raises the
// window's generation. The test lets tasks finish but keeps their results undelivered by not
// running the event loop. It then moves the view or changes the page and looks at what the late
// results do.
TEST_F(Tiles, ResultsThatArriveAfterTheViewChangedAreDropped)
{
    // First wave planned, finished, not yet delivered; then the view moves.
    expire(win->_tile_timer);
    const int first_wave = ws().tiles.pending_count();
    ASSERT_GT(first_wave, 0);
    win->_tile_pool->waitForDone();
    const int generation = win->_tile_generation;
    // One pixel of scrolling is enough to count as a change of view.
    win->view->horizontalScrollBar()->setValue(win->view->horizontalScrollBar()->value() + 1);
    EXPECT_EQ(win->_tile_generation, generation + 1);
    EXPECT_GT(win->_tile_generation, generation);
    // The second wave plans some of the same tiles again, under the new generation (as many as
    // the task budget leaves beside the first wave's entries).
    expire(win->_tile_timer);
    // The number stays the same although a second wave was planned: its tiles replace entries of
    // the first wave under the same keys instead of adding to them.
    EXPECT_EQ(ws().tiles.pending_count(), first_wave);
    // Entries still pending use up the task budget. A first wave that took the whole of it would
    // leave nothing, but one task is planned even then, hence the lower bound of 1.
    const int second_wave = std::max(1, kelvoran::kTileTaskBudget - first_wave);
    win->_tile_pool->waitForDone();
    // The first wave's results arrive first: dropped, without removing the second wave's entries,
    // whose results then show.
    QCoreApplication::processEvents();
    EXPECT_EQ(ws().tiles.pending_count(), 0);
    EXPECT_GT(ws().tiles.shown_count(), 0);
    EXPECT_LE(ws().tiles.shown_count(), std::min(first_wave, second_wave));
    EXPECT_EQ(int(ws().tile_items.size()), ws().tiles.shown_count());

    // Changing the page while tasks run: none of them is shown on the new page.
    win->view->horizontalScrollBar()->setValue(win->view->horizontalScrollBar()->value() + 600);
    expire(win->_tile_timer);
    ASSERT_GT(ws().tiles.pending_count(), 0);
    // The tasks are finished here and their results are waiting in the event queue while the page
    // is changed. They are delivered by processEvents() after the switch.
    win->_tile_pool->waitForDone();
    add({write_pdf(QStringLiteral("small.pdf"), {drawing_page(300, 300)})});
    win->cb_pdf->setCurrentIndex(1);
    ASSERT_NE(win->pdf_section().current_pdf, key);
    QCoreApplication::processEvents();
    EXPECT_TRUE(ws().tile_items.empty());
    EXPECT_EQ(ws().tiles.shown_count(), 0);
    // -90 is the height at which tiles lie. Searching the scene itself would also find a tile item
    // that the bookkeeping had lost sight of.
    for (QGraphicsItem* item : win->scene->items())
        EXPECT_NE(item->zValue(), -90.0);
}

// Tiles are paused while a drawing is in progress, which here means a drawing mode with points
// already set. The first request during the pause stops the timer and raises the generation, which
// makes results in flight stale. The request after the tool has ended lifts the pause.
TEST_F(Tiles, NoTilesWhileAToolIsBusyOrAtFastQuality)
{
    // A drawing in progress pauses tiles: the timer stops and results in flight are stale.
    expire(win->_tile_timer);
    ASSERT_GT(ws().tiles.pending_count(), 0);
    win->mode = ToolMode::Polygon;
    win->_temp_points = {{10, 10}};
    const int generation = win->_tile_generation;
    zoom_to(1.2, QPointF(1500, 2000));
    EXPECT_FALSE(win->_tile_timer->isActive());
    EXPECT_TRUE(win->_tile_interaction_paused);
    EXPECT_EQ(win->_tile_generation, generation + 1) << "only the first request of a pause raises it";
    win->_tile_pool->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(ws().tiles.shown_count(), 0);
    // Even a timeout that still arrives during the pause must plan nothing. The slot therefore
    // checks the state itself and does not rely on the timer having been stopped.
    expire(win->_tile_timer);
    EXPECT_EQ(ws().tiles.pending_count(), 0);

    // After the tool ends, the next zoom plans again.
    win->mode.reset();
    // The points are cleared together with the mode, because both belong to the drawing that
    // caused the pause.
    win->_temp_points.clear();
    zoom_to(1.5, QPointF(1500, 2000));
    EXPECT_FALSE(win->_tile_interaction_paused);
    EXPECT_TRUE(win->_tile_timer->isActive());
    plan_and_deliver_tiles();
    EXPECT_GT(ws().tiles.shown_count(), 0);

    // At "Fast - 150 dpi" the full page fits the cap: no tiles at all.
    select_quality(150);
    EXPECT_FALSE(win->_tile_enabled_current);
    // Changing the quality may have left the timer running. It is stopped so that the check below
    // speaks only of the request made by zoom_to().
    win->_tile_timer->stop();
    zoom_to(2.0, QPointF(1500, 2000));
    EXPECT_FALSE(win->_tile_timer->isActive());
}

// After a quarter turn the page is 2384 points wide in the scene, about 4967 units, and the view
// centre (3000, 1200) is chosen on that turned page. The tiles are keyed with the rotation, so
// expected_tile_rect() maps the same unturned grid through the turned mapping and must meet the
// items the window has placed.
TEST_F(Tiles, TurnedTilesLieOverTheTurnedPage)
{
    QTest::mouseClick(win->btn_rotate_right, Qt::LeftButton);
    ASSERT_EQ(win->pdf_section()._pdf_state.rotations().at(key), 90);
    ASSERT_TRUE(wait_for_page_render(*win));
    const QRectF page = win->_pdf_pixmap_item->sceneBoundingRect();
    EXPECT_NEAR(page.width(), 2384 * 150 / 72.0, 1.0);
    EXPECT_NEAR(page.height(), 1684 * 150 / 72.0, 1.0);
    zoom_to(2.0, QPointF(3000, 1200));
    plan_and_deliver_tiles();
    ASSERT_GT(ws().tiles.shown_count(), 0);
    for (const auto& [tile, item] : ws().tile_items) {
        EXPECT_EQ(tile.rotation, 90);
        EXPECT_EQ(tile.dpi, 400) << "selection 400 at view scale 2";
        const QRectF expected = expected_tile_rect(tile);
        const QRectF actual = item->sceneBoundingRect();
        EXPECT_NEAR(actual.left(), expected.left(), 1.0);
        EXPECT_NEAR(actual.top(), expected.top(), 1.0);
        EXPECT_NEAR(actual.width(), expected.width(), 1.5);
        EXPECT_NEAR(actual.height(), expected.height(), 1.5);
    }
}

// ---- Rotation -----------------------------------------------------------------------------------

TEST_F(PdfWorkspace, TurningAPdfMovesItsStoredGeometryAndFourTurnsBringItBack)
{
    // A page rectangle away from the origin, so the mapping must use the page's own corner.
    add({write_pdf(QStringLiteral("A.pdf"), {drawing_page(600, 400, 30, 40)}),
         write_pdf(QStringLiteral("B.pdf"), {drawing_page(300, 300)})});
    const QString a = win->pdf_section()._pdf_state.order[0];
    const QString b = win->pdf_section()._pdf_state.order[1];
    const double s = 150.0 / 72.0;
    // The upright page is 1250 x 833.3 scene units. Scene coordinates start at the page's corner,
    // so the page origin of (30, 40) must not appear in them.
    const double w = 600 * s;
    const double h = 400 * s;

    Measurement on_a;
    on_a.id = 1;
    on_a.pdf_path = a;
    on_a.typ = QStringLiteral("Area");
    on_a.points = {{100, 50}, {700, 50}, {700, 600}};
    on_a.holes = std::vector<PointList>{{{200, 100}, {300, 100}, {300, 200}}};
    // A copy with the same geometry on the other PDF. It must still equal the original after the
    // turn, which shows that the rotation selects by PDF.
    Measurement on_b = on_a;
    on_b.id = 2;
    on_b.pdf_path = b;
    win->takeoff_section().measurements = {on_a, on_b};
    EarthworkMeasurement earth;
    earth.id = 1;
    earth.pdf_path = a;
    earth.points = {{10, 20}, {30, 40}};
    win->takeoff_section().earthworks = {earth};
    win->phase_section().phases = {Phase{1, QStringLiteral("P"), a, 0, {{5, 5}, {50, 5}, {50, 50}}, {}, 35}};
    win->takeoff_section().dimensions = {
        Json::object({{"pdf_path", a.toStdString()},
                      {"page_index", 0},
                      {"points", Json::array({Json::array({1.0, 2.0}), Json::array({3.0, 4.0})})}})};
    // These are copies, as the rotation changes the stored geometry in place.
    const Measurement original = win->takeoff_section().measurements[0];
    const PointList original_phase = win->phase_section().phases[0].points;
    const Json original_dimension = win->takeoff_section().dimensions[0];

    QTest::mouseClick(win->btn_rotate_right, Qt::LeftButton);
    EXPECT_EQ(win->pdf_section()._pdf_state.rotations().at(a), 90);
    EXPECT_TRUE(autosave_requested());
    // A quarter turn clockwise: scene (x, y) on the upright page goes to (h - y, x).
    for (std::size_t i = 0; i < original.points.size(); ++i)
        expect_near(point_of(win->takeoff_section().measurements[0].points[i]),
                    QPointF(h - original.points[i].y, original.points[i].x), 1e-9);
    // With h = 833.3, the hole's first point (200, 100) goes to (733.3, 200). Holes, earthworks,
    // phases and dimensions are stored in separate places, and each has to be moved along with the
    // outlines, or it would stay behind on the turned page.
    expect_near(point_of((*win->takeoff_section().measurements[0].holes)[0][0]), QPointF(h - 100, 200), 1e-9);
    expect_near(point_of(win->takeoff_section().earthworks[0].points[0]), QPointF(h - 20, 10), 1e-9);
    expect_near(point_of(win->phase_section().phases[0].points[1]), QPointF(h - 5, 50), 1e-9);
    EXPECT_NE(win->takeoff_section().dimensions[0], original_dimension);
    EXPECT_EQ(win->takeoff_section().measurements[1], on_b) << "the other PDF's geometry stays";
    // The raster is turned the same way.
    const QRectF turned = win->_pdf_pixmap_item->sceneBoundingRect();
    // Width and height have changed places. The size can be checked without waiting for the
    // render, because the page's place in the scene is set at once.
    EXPECT_NEAR(turned.width(), h, 1.0);
    EXPECT_NEAR(turned.height(), w, 1.0);

    // Back with the other button, then four turns the same way.
    QTest::mouseClick(win->btn_rotate_left, Qt::LeftButton);
    EXPECT_EQ(win->pdf_section()._pdf_state.rotations().at(a), 0);
    // The rotation runs 90, 180, 270 and back to 0. The geometry is recalculated at each turn, so
    // the tolerance of 1e-9 also shows that rounding errors do not build up to anything visible.
    for (int i = 0; i < 4; ++i)
        QTest::mouseClick(win->btn_rotate_right, Qt::LeftButton);
    EXPECT_EQ(win->pdf_section()._pdf_state.rotations().at(a), 0);
    for (std::size_t i = 0; i < original.points.size(); ++i)
        expect_near(point_of(win->takeoff_section().measurements[0].points[i]), point_of(original.points[i]),
                    1e-9);
    expect_near(point_of((*win->takeoff_section().measurements[0].holes)[0][2]), QPointF(300, 200), 1e-9);
    expect_near(point_of(win->takeoff_section().earthworks[0].points[1]), QPointF(30, 40), 1e-9);
    for (std::size_t i = 0; i < original_phase.size(); ++i)
        expect_near(point_of(win->phase_section().phases[0].points[i]), point_of(original_phase[i]), 1e-9);
    const Json& dimension_points = win->takeoff_section().dimensions[0]["points"];
    EXPECT_NEAR(dimension_points[1][0].get<double>(), 3.0, 1e-9);
    EXPECT_NEAR(dimension_points[1][1].get<double>(), 4.0, 1e-9);

    // The window's mappings agree with the stored geometry at every turn.
    for (int turn = 0; turn < 4; ++turn) {
        // A round trip from the scene to the page and back must return to the same point. The loop
        // turns the PDF at its end, so the passes see the rotations 0, 90, 180 and 270.
        const PdfPoint p = pdf_view::scene_to_pdf_point(*win, a, 0, 123.0, 45.0);
        expect_near(pdf_view::pdf_to_scene_point(*win, a, 0, p.x, p.y), QPointF(123.0, 45.0), 1e-9);
        const std::optional<PdfRect> rect =
            pdf_view::scene_rect_to_pdf_rect(*win, QRectF(10, 20, 300, 100), a, 0);
        ASSERT_TRUE(rect.has_value());
        const bool sideways = win->pdf_section()._pdf_state.rotations().at(a) % 180 != 0;
        // The scene rectangle is 300 x 100 units. On the upright or upside-down page its width is
        // 300 / s = 144 points. On a page lying sideways the scene's height runs along the page's
        // width, which gives 100 / s = 48 points.
        EXPECT_NEAR(rect->width(), (sideways ? 100 : 300) / s, 1e-9);
        pdf_view::rotate_current_pdf(*win, 90);
    }
}

// ---- Scene safety -----------------------------------------------------------------------------------

TEST_F(PdfWorkspace, ChangingTheQualityWhileDrawingLeavesNoPointerIntoTheClearedScene)
{
    add({write_pdf(QStringLiteral("Plan.pdf"), {drawing_page(612, 792)})});
    QGraphicsScene* scene = win->scene;
    win->mode = ToolMode::Polygon;
    win->_temp_points = {{10, 10}, {200, 10}};
    // Every item below belongs to the scene and is also remembered by the window in one of its
    // fields. Rendering clears the scene and deletes them, so each of these fields has to be
    // emptied in the same step. A new field that keeps scene items needs the same treatment and a
    // line in this test.
    win->_temp_preview_line = scene->addLine(10, 10, 200, 10);
    win->_temp_preview_poly = scene->addPolygon(QPolygonF({{10, 10}, {200, 10}, {200, 200}}));
    win->_rubber_items << scene->addEllipse(0, 0, 6, 6);
    win->_graphics_by_mid[1] << scene->addRect(0, 0, 50, 50);
    win->_phase_graphics[1] << scene->addRect(0, 0, 40, 40);
    win->_edit_handles << scene->addRect(0, 0, 4, 4);
    // Points to the same item as the first edit handle, so emptying the list of handles is not
    // enough; this pointer must be reset on its own.
    win->_drag_handle = win->_edit_handles.front();
    win->_auto_rect_item = scene->addRect(0, 0, 9, 9);
    win->_edit_mid = 3;

    select_quality(300);
    EXPECT_EQ(win->display_section()._render_dpi, 300);
    EXPECT_EQ(win->_temp_preview_line, nullptr);
    EXPECT_EQ(win->_temp_preview_poly, nullptr);
    EXPECT_EQ(win->_auto_rect_item, nullptr);
    EXPECT_EQ(win->_drag_handle, nullptr);
    EXPECT_TRUE(win->_rubber_items.isEmpty());
    EXPECT_TRUE(win->_graphics_by_mid.empty());
    EXPECT_TRUE(win->_phase_graphics.empty());
    EXPECT_TRUE(win->_edit_handles.isEmpty());
    EXPECT_FALSE(win->_edit_mid.has_value());
    // Only the new page raster is in the scene, and the drawing itself goes on.
    ASSERT_EQ(scene->items().size(), 1);
    EXPECT_EQ(scene->items().front(), win->_pdf_pixmap_item);
    // The points of the unfinished polygon are plain coordinates and no scene items, so they
    // survive and the user can go on drawing at the new quality.
    EXPECT_EQ(win->_temp_points.size(), 2u);
    EXPECT_EQ(win->mode, ToolMode::Polygon);

    // The tools' own clean-up finds nothing left to remove.
    tool_controller::clear_temp_graphics(*win);
    select_quality(220);
    EXPECT_EQ(scene->items().size(), 1);

    // An edit in progress falls back to selection on a render.
    win->mode = ToolMode::Edit;
    pdf_view::render_current_page(*win);
    // Unlike the polygon above, an edit cannot go on: its handles and the edited measurement's id
    // were reset by the render, so the mode goes back to selection.
    EXPECT_EQ(win->mode, ToolMode::Select);
}

// ---- Looking at it ----------------------------------------------------------------------------------

// Writes screenshots of the real drawing at normal and high zoom, with the tiles, when
// MORVALEN_SCREENSHOT_DIR names a folder; checks that the tiles added detail in any case.
TEST_F(PdfWorkspace, ARealDrawingAtHighZoomGainsTileDetail)
{
    const QString samples = kelvoran::testing::samples_dir();
    const QString path = QDir(samples).filePath(QStringLiteral("house-first-floor.pdf"));
    if (samples.isEmpty() || !QFileInfo::exists(path))
        GTEST_SKIP() << "The sample drawings are not beside the repository; nothing to read.";
    // Empty when the variable is not set, and the three screenshots are then skipped. The checks
    // run in both cases.
    const QString shots = qEnvironmentVariable("MORVALEN_SCREENSHOT_DIR");
    show_window();
    add_answering(path, QString());
    ASSERT_TRUE(wait_for_page_render(*win));
    QCoreApplication::processEvents();
    if (!shots.isEmpty())
        win->grab().save(QDir(shots).filePath(QStringLiteral("plan_normal.png")));

    // At "Max zoom" the 11 x 17 sheet is capped to 600 dpi and tiles bring 1000 dpi when zoomed in.
    select_quality(1000);
    ASSERT_TRUE(wait_for_page_render(*win));
    // The 11 x 17 inch sheet would have 187 million pixels at 1000 dpi and has about 67 million at
    // 600. The raster is therefore coarser than the selection, which is what makes tiles necessary
    // here.
    ASSERT_TRUE(win->_tile_enabled_current);
    const QString key = only_key();
    // The stair and kitchen of the plan, left of the middle in the upper half of the sheet.
    const QRectF sheet = win->_pdf_pixmap_item->sceneBoundingRect();
    win->view->setTransform(QTransform::fromScale(6.0, 6.0));
    win->view->centerOn(sheet.left() + 0.40 * sheet.width(), sheet.top() + 0.24 * sheet.height());
    QCoreApplication::processEvents();
    tile_renderer::schedule_tile_refresh(*win);
    // Taken after the tile request but before the timer's slot has run, so the picture shows the
    // page raster alone. The view must not move between this picture and the second one, or the
    // two could differ for another reason.
    const QImage without_tiles = win->view->viewport()->grab().toImage();
    if (!shots.isEmpty())
        win->grab().save(QDir(shots).filePath(QStringLiteral("plan_zoom_raster.png")));
    plan_and_deliver_tiles();
    ASSERT_GT(ws().tiles.shown_count(), 0);
    for (const auto& [tile, item] : ws().tile_items) {
        // The tiles use the full selected dpi and not the 600 dpi to which the page raster was
        // limited.
        EXPECT_EQ(tile.dpi, 1000);
    }
    QCoreApplication::processEvents();
    const QImage with_tiles = win->view->viewport()->grab().toImage();
    if (!shots.isEmpty())
        win->grab().save(QDir(shots).filePath(QStringLiteral("plan_zoom_tiles.png")));
    // Images of different size are never equal, so the sizes are checked first. After that a
    // difference can only come from the pixels.
    ASSERT_EQ(with_tiles.size(), without_tiles.size());
    EXPECT_NE(with_tiles, without_tiles) << "the tiles changed what the view shows";
}

} // namespace
} // namespace kelvoran::ui
