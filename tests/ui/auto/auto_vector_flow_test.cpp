// "Auto Vector" in the real window, offscreen, with its flag on: a scaled page of brown lines and
// red squares, the sample dragged on the plan, the chooser answered, Linears along the lines in
// batches with their undo steps, Counts at the squares, and the refusals and second runs.

#include "kelvoran/auto/raster_areas.h"
#include "kelvoran/pdf/pdf_engine.h"
#include "kelvoran/pdf/pdf_writer.h"
#include "kelvoran/project/history_section.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/auto/auto_area_controller.h"
#include "kelvoran/ui/auto/auto_rooms_state.h"
#include "kelvoran/ui/auto/auto_vector_controller.h"
#include "kelvoran/ui/auto/auto_vector_state.h"
#include "kelvoran/ui/measuring/finish_controller.h"
#include "kelvoran/ui/measuring/tool_activation.h"
#include "kelvoran/ui/pdf/pdf_view.h"
#include "kelvoran/ui/pdf/scale_controller.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/window/main_window.h"

#include "test_support.h"
#include "ui/event_wait.h"
#include "ui/label_text.h"
#include "ui/plan_drag.h"
#include "ui/prompt_answers.h"
#include "ui/window_items.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>

#include <memory>

namespace kelvoran::ui {
namespace {

namespace av = auto_vector_controller;

// Three brown lines of 300, 200 and 100 points, a blue one, and six red squares of 20 points, in
// user space (y upwards) on a letter page.
QByteArray plan_content(int extra_lines = 0)
{
    QByteArray c = "0.6 0.4 0.2 RG 1 w 50 700 m 350 700 l S 50 650 m 250 650 l S 50 600 m 150 600 l S "
                   "0 0 1 RG 1 w 50 500 m 350 500 l S 1 0 0 rg ";
    for (int i = 0; i < 6; ++i)
        c += QByteArray::number(50 + 40 * i) + " 300 20 20 re f ";
    for (int i = 0; i < extra_lines; ++i)
        c += "0.6 0.4 0.2 RG 1 w 400 " + QByteArray::number(20 + 3 * i) + " m 600 " +
             QByteArray::number(20 + 3 * i) + " l S ";
    return c;
}

class AutoVectorFlowTest : public ::testing::Test
{
protected:
    void make_window(bool flag_on)
    {
        FeatureFlags flags;
        flags.set(QStringLiteral("auto_vector"), flag_on);
        flags.set(QStringLiteral("auto_vector_legend"), flag_on);
        win = std::make_unique<KelvoranQt>(flags);
        win->_run_guarded_autosave = [](KelvoranQt&) {};
        kelvoran::testing::record_boxes(win->prompts,
                                        [this](QMessageBox::Icon, const QString& title, const QString& text) {
                                            boxes << title + QStringLiteral(": ") + text;
                                        });
        win->prompts.question = [this](QWidget*, const QString&, const QString& text,
                                       QMessageBox::StandardButtons, QMessageBox::StandardButton) {
            questions << text;
            return answers.isEmpty() ? QMessageBox::No : answers.takeFirst();
        };
        win->_auto_vector->choose = [this](QDialog& dialog,
                                           QTableWidget& table) -> std::optional<std::vector<int>> {
            chooser_title = dialog.windowTitle();
            chooser_rows.clear();
            for (int r = 0; r < table.rowCount(); ++r) {
                QStringList cells;
                for (int c = 1; c < table.columnCount(); ++c)
                    cells << (table.item(r, c) ? table.item(r, c)->text() : QString());
                chooser_rows << cells.join(QStringLiteral(" | "));
            }
            return choice;
        };
        win->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(win.get()));
    }

    void SetUp() override { make_window(true); }
    void TearDown() override { win.reset(); }

    void show_page(const QByteArray& content, bool scaled = true, double ratio = 50.0,
                   PdfRect media_box = PdfRect{0.0, 0.0, 612.0, 792.0}, std::vector<QByteArray> layers = {})
    {
        PdfPageSpec page;
        page.content = content;
        page.media_box = media_box;
        page.layers = std::move(layers);
        key =
            add_pdf_bytes(win->pdf_section()._pdf_state, write_simple_pdf({page}), QStringLiteral("plan.pdf"))
                .key;
        pdf_view::load_pdf_page(*win, key, 0);
        if (scaled)
            scale_controller::set_scale_ratio(*win, ratio);
        pxpm = scale_for(win->pdf_section()._pdf_state, key);
    }

    int add_item(const char* name, const char* typ)
    {
        win->takeoff_section().items.push_back(kelvoran::testing::item_of(name, typ, "m"));
        const int index = static_cast<int>(win->takeoff_section().items.size()) - 1;
        EXPECT_TRUE(tool_activation::activate_item_index(*win, index));
        return index;
    }

    QAction* entry(const char* text) const
    {
        for (QAction* a : win->btn_auto_menu->menu()->actions())
            if (a->text() == QLatin1String(text))
                return a;
        return nullptr;
    }

    // "Auto Vector", then the red rectangle dragged over the page (user-space corners, y upwards),
    // then the second pass the capture starts.
    void run_with_sample(QPointF a, QPointF b)
    {
        QAction* start = entry("Auto Vector");
        ASSERT_NE(start, nullptr);
        start->trigger();
        ASSERT_EQ(win->mode, ToolMode::AutoLegendSelect);
        EXPECT_TRUE(win->_pending_auto_vector_after_sample);
        // Page space has y downwards from the top of the 792-point page.
        kelvoran::testing::drag_on_plan(*win, key, 0, QPointF(a.x(), page_height - a.y()),
                                        QPointF(b.x(), page_height - b.y()));
        QApplication::processEvents();
        QApplication::processEvents();
    }

    std::vector<const Measurement*> of_type(const char* typ) const
    {
        std::vector<const Measurement*> out;
        for (const Measurement& m : win->takeoff_section().measurements)
            if (m.typ == QLatin1String(typ))
                out.push_back(&m);
        return out;
    }

    QString status() const { return win->lbl_status->text(); }

    // A worker step that waits until release is set (or the deadline), counting its calls.
    static std::function<void()> held_until(std::atomic<bool>& release, std::atomic<int>* calls = nullptr)
    {
        return [&release, calls] {
            if (calls != nullptr)
                ++*calls;
            for (int i = 0; i < kelvoran::testing::kEventDeadlineMs && !release; ++i)
                QThread::msleep(1);
        };
    }

    // Once the box of that name shows: meanwhile() as the user at the answering window, then its
    // Cancel, then the held worker released.
    void cancel_when_shown(QTimer& poll, const char* box_name, bool& seen, std::atomic<bool>& release,
                           std::function<void()> meanwhile = {})
    {
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [this, &poll, box_name, &seen, &release, meanwhile] {
            auto* box = win->findChild<QProgressDialog*>(QString::fromLatin1(box_name));
            if (box == nullptr || !box->isVisible())
                return;
            seen = true;
            if (meanwhile)
                meanwhile();
            if (QPushButton* cancel = box->findChild<QPushButton*>())
                cancel->click();
            release = true;
            poll.stop();
        });
        poll.start();
    }

    std::unique_ptr<KelvoranQt> win;
    QString key;
    double pxpm = 0.0;
    double page_height = 792.0;
    QStringList boxes;
    QStringList questions;
    QList<QMessageBox::StandardButton> answers;
    std::optional<std::vector<int>> choice = std::vector<int>{0};
    QString chooser_title;
    QStringList chooser_rows;
};

TEST_F(AutoVectorFlowTest, LinesOfTheSampledStyleAcrossThePage)
{
    show_page(plan_content());
    add_item("Skirting", "Linear");
    // The sample holds the start of the two upper brown lines and of the blue one.
    run_with_sample(QPointF(40, 720), QPointF(120, 480));
    EXPECT_TRUE(boxes.contains(
        QStringLiteral("Auto Vector: Mark an area that contains the hatch, fill, line, or symbol "
                       "you want to measure. Then choose the correct candidate from the list.")))
        << boxes.join('\n').toStdString();
    EXPECT_EQ(chooser_title, QStringLiteral("Auto Vector - line styles"));
    ASSERT_EQ(chooser_rows.size(), 2) << chooser_rows.join('\n').toStdString();
    EXPECT_TRUE(chooser_rows[0].startsWith(QStringLiteral(" | 153, 102, 51 | 1.000 |  | 3 |")))
        << chooser_rows[0].toStdString();

    const std::vector<const Measurement*> lines = of_type("Linear");
    ASSERT_EQ(lines.size(), 3u);
    // The whole page is searched, longest first, and each value is the length in metres.
    const double zoom = win->_render_zoom;
    const double lengths[] = {300, 200, 100};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(lines[i]->value, lengths[i] * zoom / pxpm, 1e-3) << i;
        const QPointF start = pdf_view::pdf_to_scene_point(*win, key, 0, 50, 792 - (700 - 50.0 * double(i)));
        EXPECT_NEAR(lines[i]->points.front().x, start.x(), 1e-6);
        EXPECT_NEAR(lines[i]->points.front().y, start.y(), 1e-6);
    }
    EXPECT_EQ(status(), QStringLiteral("Auto Vector: created 3 linear measurement(s)."));
    EXPECT_EQ(win->mode, ToolMode::Select);

    // A second run on the same lines adds nothing.
    run_with_sample(QPointF(40, 720), QPointF(120, 480));
    EXPECT_EQ(of_type("Linear").size(), 3u);
    EXPECT_EQ(status(), QStringLiteral("Auto Vector: no usable lines found for selected style(s)."));

    // Undo takes the run back.
    state_controller::action_undo(*win);
    EXPECT_TRUE(of_type("Linear").empty());
}

TEST_F(AutoVectorFlowTest, BatchesOfOneHundredTwentyWithAQuestionBetween)
{
    // 247 more brown lines: 250 in all, three batches.
    show_page(plan_content(247));
    add_item("Skirting", "Linear");
    answers = {QMessageBox::No};
    run_with_sample(QPointF(40, 720), QPointF(120, 480));
    ASSERT_EQ(questions.size(), 1);
    EXPECT_EQ(questions[0], QStringLiteral("Created 120 of 250 measurements.\n\nCreate the next 120?"));
    EXPECT_EQ(of_type("Linear").size(), 120u);
    // One undo step for the batch.
    state_controller::action_undo(*win);
    EXPECT_TRUE(of_type("Linear").empty());

    // A run with both answers Yes makes the rest in two more steps.
    state_controller::action_redo(*win);
    ASSERT_EQ(of_type("Linear").size(), 120u);
    questions.clear();
    answers = {QMessageBox::Yes, QMessageBox::Yes};
    run_with_sample(QPointF(40, 720), QPointF(120, 480));
    // The 120 already made are skipped: 130 remain, one prompt between two batches.
    ASSERT_EQ(questions.size(), 1);
    EXPECT_EQ(questions[0], QStringLiteral("Created 120 of 130 measurements.\n\nCreate the next 10?"));
    EXPECT_EQ(of_type("Linear").size(), 250u);
    state_controller::action_undo(*win);
    EXPECT_EQ(of_type("Linear").size(), 240u);
}

TEST_F(AutoVectorFlowTest, CountsAtTheRepeatedSymbol)
{
    show_page(plan_content());
    add_item("Sockets", "Count");
    // Three of the six squares in the sample.
    run_with_sample(QPointF(40, 330), QPointF(165, 290));
    EXPECT_EQ(chooser_title, QStringLiteral("Auto Vector - symbols"));
    ASSERT_EQ(chooser_rows.size(), 1) << chooser_rows.join('\n').toStdString();
    EXPECT_TRUE(chooser_rows[0].startsWith(QStringLiteral(" | fill=(255, 0, 0) stroke=- | 3 |")))
        << chooser_rows[0].toStdString();
    const std::vector<const Measurement*> counts = of_type("Count");
    ASSERT_EQ(counts.size(), 6u);
    const QPointF first = pdf_view::pdf_to_scene_point(*win, key, 0, 60, 792 - 310);
    EXPECT_NEAR(counts[0]->points.front().x, first.x(), 1e-6);
    EXPECT_NEAR(counts[0]->points.front().y, first.y(), 1e-6);
    EXPECT_EQ(status(), QStringLiteral("Auto Vector: created 6 count measurement(s)."));

    // A second run adds nothing; one undo removes the whole first run.
    run_with_sample(QPointF(40, 330), QPointF(165, 290));
    EXPECT_EQ(of_type("Count").size(), 6u);
    EXPECT_EQ(status(), QStringLiteral("Auto Vector: no usable symbols found for selected style(s)."));
    state_controller::action_undo(*win);
    EXPECT_TRUE(of_type("Count").empty());
}

TEST_F(AutoVectorFlowTest, CountsAtACompositeSymbol)
{
    // Four copies of a symbol of two drawings: a black ring of 20 points (three lines) around a red
    // square of 6 points, 60 points apart; the ring alone is also a simple symbol.
    QByteArray content = "0 0 0 RG 1 w 1 0 0 rg ";
    for (int i = 0; i < 4; ++i) {
        const QByteArray x = QByteArray::number(50 + 60 * i);
        const QByteArray x7 = QByteArray::number(57 + 60 * i);
        const QByteArray x20 = QByteArray::number(70 + 60 * i);
        content +=
            x + " 400 m " + x20 + " 400 l " + x20 + " 420 l " + x + " 420 l S " + x7 + " 407 6 6 re f ";
    }
    show_page(content);
    add_item("Detectors", "Count");
    // Three copies in the sample.
    run_with_sample(QPointF(40, 430), QPointF(200, 390));
    EXPECT_EQ(chooser_title, QStringLiteral("Auto Vector - symbols"));
    ASSERT_EQ(chooser_rows.size(), 2) << chooser_rows.join('\n').toStdString();
    EXPECT_TRUE(chooser_rows[0].startsWith(QStringLiteral(" | Composite symbol (2 parts) | 3 |")))
        << chooser_rows[0].toStdString();
    EXPECT_TRUE(chooser_rows[1].startsWith(QStringLiteral(" | fill=- stroke=(0, 0, 0) | 3 |")))
        << chooser_rows[1].toStdString();
    // The whole page is searched: all four copies, at the centres of their bounds.
    const std::vector<const Measurement*> counts = of_type("Count");
    ASSERT_EQ(counts.size(), 4u);
    const QPointF last = pdf_view::pdf_to_scene_point(*win, key, 0, 240, 792 - 410);
    EXPECT_NEAR(counts[3]->points.front().x, last.x(), 1e-3);
    EXPECT_NEAR(counts[3]->points.front().y, last.y(), 1e-3);
    EXPECT_EQ(status(), QStringLiteral("Auto Vector: created 4 count measurement(s)."));

    // Both kinds chosen in a second run: the copies are counted already, nothing is added.
    choice = std::vector<int>{0, 1};
    run_with_sample(QPointF(40, 430), QPointF(200, 390));
    EXPECT_EQ(of_type("Count").size(), 4u);
    EXPECT_EQ(status(), QStringLiteral("Auto Vector: no usable symbols found for selected style(s)."));
}

TEST_F(AutoVectorFlowTest, RefusalsAndTheLegendSample)
{
    // Without a scale the first pass refuses, as the other automatic tools do.
    show_page(plan_content(), false);
    add_item("Skirting", "Linear");
    entry("Auto Vector")->trigger();
    EXPECT_EQ(status(), QStringLiteral("Scale not set - click 'Set Scale'."));
    EXPECT_NE(win->mode, ToolMode::AutoLegendSelect);
    scale_controller::set_scale_ratio(*win, 50.0);
    pxpm = scale_for(win->pdf_section()._pdf_state, key);

    // A sample taken through "Use legend/sample area" serves the next run, and only that one.
    entry("Use legend/sample area")->trigger();
    ASSERT_EQ(win->mode, ToolMode::AutoLegendSelect);
    kelvoran::testing::drag_on_plan(*win, key, 0, QPointF(40, 792 - 720), QPointF(120, 792 - 480));
    QApplication::processEvents();
    EXPECT_TRUE(status().startsWith(QStringLiteral("Auto Vector sample saved. Main sample colors: ")))
        << status().toStdString();
    EXPECT_TRUE(status().endsWith(QStringLiteral(". Run Auto Vector now.")));
    entry("Auto Vector")->trigger();
    EXPECT_EQ(of_type("Linear").size(), 3u);
    boxes.clear();
    entry("Auto Vector")->trigger();
    EXPECT_EQ(win->mode, ToolMode::AutoLegendSelect);
    EXPECT_EQ(boxes.size(), 1);

    // A rectangle under 4 scene units is refused.
    win->mode = ToolMode::Select;
    av::handle_auto_vector_legend_rect(*win, QRectF(10, 10, 3.9, 40));
    EXPECT_EQ(status(), QStringLiteral("Auto Vector legend: selected area was too small."));

    // A Wall item is told after the capture; a sample of blank paper finds nothing.
    add_item("Wall", "Wall");
    boxes.clear();
    run_with_sample(QPointF(40, 720), QPointF(120, 480));
    EXPECT_TRUE(boxes.contains(
        QStringLiteral("Auto Vector: Auto Vector supports Area, Volume, Linear, and Count items.")));
    add_item("Skirting 2", "Linear");
    run_with_sample(QPointF(450, 780), QPointF(460, 770));
    EXPECT_EQ(
        status(),
        QStringLiteral("Auto Vector: no usable candidates found inside the selected legend/sample area."));
    // An Area item gets the area chooser, headed by the sample's own texture; Cancel makes nothing.
    add_item("Floor", "Area");
    choice = std::nullopt;
    const std::size_t before = win->takeoff_section().measurements.size();
    run_with_sample(QPointF(40, 720), QPointF(120, 480));
    EXPECT_EQ(chooser_title, QStringLiteral("Auto Area - vector fills"));
    ASSERT_FALSE(chooser_rows.isEmpty());
    EXPECT_TRUE(chooser_rows.front().contains(QStringLiteral("Sample texture")))
        << chooser_rows.front().toStdString();
    EXPECT_EQ(win->takeoff_section().measurements.size(), before);

    // A sample of lines or symbols is not read for area colours: none found is no failure.
    for (const char* kind : {"Linear", "Count"}) {
        SCOPED_TRACE(kind);
        add_item("Blank sample", kind);
        entry("Use legend/sample area")->trigger();
        ASSERT_EQ(win->mode, ToolMode::AutoLegendSelect);
        kelvoran::testing::drag_on_plan(*win, key, 0, QPointF(450, 792 - 780), QPointF(460, 792 - 770));
        QApplication::processEvents();
        EXPECT_EQ(status(), QStringLiteral("Auto Vector sample saved. Run Auto Vector now."));
        win->mode = ToolMode::Select;
    }
}

TEST(AutoVectorMenu, EntriesOnlyWithTheFlag)
{
    for (const bool on : {false, true}) {
        FeatureFlags flags;
        flags.set(QStringLiteral("auto_vector"), on);
        KelvoranQt win(flags);
        QStringList texts;
        for (QAction* a : win.btn_auto_menu->menu()->actions())
            texts << a->text();
        EXPECT_EQ(texts.contains(QStringLiteral("Auto Vector")), on);
        EXPECT_EQ(texts.first(), on ? QStringLiteral("Auto Vector") : QStringLiteral("Auto Rooms"));
    }
}

TEST_F(AutoVectorFlowTest, CancelWhileThePageIsReadMakesNothing)
{
    show_page(plan_content());
    add_item("Skirting", "Linear");
    std::atomic<bool> release{false};
    win->_auto_rooms->progress_delay_ms = 0;
    win->_auto_rooms->worker_hook = held_until(release);
    bool box_seen = false;
    QTimer poll;
    cancel_when_shown(poll, "auto_vector_progress", box_seen, release);
    const std::size_t steps = win->history_section()._undo_stack.size();
    run_with_sample(QPointF(40, 720), QPointF(120, 480));
    release = true;
    EXPECT_TRUE(box_seen);
    EXPECT_EQ(status(), QStringLiteral("Auto Vector: cancelled."));
    EXPECT_TRUE(chooser_title.isEmpty());
    EXPECT_TRUE(of_type("Linear").empty());
    EXPECT_EQ(win->history_section()._undo_stack.size(), steps);
    // Nothing half-read was kept: the next run reads the page and measures.
    win->_auto_rooms->worker_hook = nullptr;
    run_with_sample(QPointF(40, 720), QPointF(120, 480));
    EXPECT_EQ(of_type("Linear").size(), 3u);
}

// The sample's colour profile is drawn on a worker behind its box: a sample marked again meanwhile
// is refused, Cancel keeps the sample as it was and starts no take-off, and the next sample runs.
TEST_F(AutoVectorFlowTest, CancelWhileTheSampleColoursAreReadKeepsTheSample)
{
    show_page(plan_content());
    add_item("Skirting", "Linear");
    std::atomic<bool> release{false};
    std::atomic<int> drawn{0};
    win->_auto_rooms->progress_delay_ms = 0;
    win->_auto_vector->profile_hook = held_until(release, &drawn);
    bool box_seen = false;
    QString second_status;
    QTimer poll;
    cancel_when_shown(poll, "auto_vector_profile_progress", box_seen, release, [&] {
        // A second sample while the first is read.
        auto_vector_controller::handle_auto_vector_legend_rect(*win, QRectF(10, 10, 50, 50));
        second_status = status();
    });
    const std::size_t steps = win->history_section()._undo_stack.size();
    run_with_sample(QPointF(40, 720), QPointF(120, 480));
    release = true;
    EXPECT_TRUE(box_seen);
    EXPECT_EQ(second_status, QStringLiteral("Auto Vector legend: the last sample is still being read."));
    EXPECT_EQ(drawn.load(), 1) << "the second sample was read too";
    EXPECT_EQ(status(), QStringLiteral("Auto Vector: cancelled."));
    EXPECT_TRUE(win->_auto_vector->legend_rects.empty()) << "the cancelled sample was kept";
    EXPECT_TRUE(win->_auto_vector->sample_profiles.empty());
    EXPECT_FALSE(win->_pending_auto_vector_after_sample);
    EXPECT_TRUE(chooser_title.isEmpty()) << "a take-off started after the Cancel";
    EXPECT_TRUE(of_type("Linear").empty());
    EXPECT_EQ(win->history_section()._undo_stack.size(), steps);
    // Left to run, the same sample leads to the take-off.
    win->_auto_vector->profile_hook = nullptr;
    run_with_sample(QPointF(40, 720), QPointF(120, 480));
    EXPECT_EQ(of_type("Linear").size(), 3u);
    EXPECT_FALSE(win->_auto_vector->legend_rects.empty());
}

TEST(AutoVectorTexts, CountsLeftOutAndSwatchPens)
{
    EXPECT_EQ(av::counts_created_status({1000, 200}),
              QStringLiteral(
                  "Auto Vector: created 1000 count measurement(s). 200 more matches were left out (1000 per "
                  "run); run Auto Vector again to count them."));
    EXPECT_EQ(av::counts_created_status({6, 0}),
              QStringLiteral("Auto Vector: created 6 count measurement(s)."));
    const std::pair<double, double> pens[] = {{0.0, 2.5}, {0.2, 1.0}, {5.0, 8.0}, {1.0, 2.5}, {-1.0, 2.5}};
    for (const auto& [width, pen] : pens)
        EXPECT_DOUBLE_EQ(av::line_preview_pen_width(width), pen) << width;
}

TEST_F(AutoVectorFlowTest, SymbolIconFallsBackToItsOutlinesAndThenACircle)
{
    // No PDF open: the render cannot be made, so the drawings' own fills are painted.
    PdfDrawing square;
    square.kind = PdfDrawing::Kind::Fill;
    square.color = {1.0f, 0.0f, 0.0f};
    PathItem r;
    r.op = PathOp::Rect;
    r.rect = PdfRect{0, 0, 10, 10};
    square.items.push_back(r);
    square.bounds = r.rect;
    std::unique_ptr<QTableWidgetItem> drawn(av::symbol_preview_item(*win, {square}, QStringLiteral("sig")));
    EXPECT_EQ(drawn->data(Qt::UserRole).toString(), QStringLiteral("sig"));
    const QImage drawn_image = drawn->icon().pixmap(150, 78).toImage();
    // Drawn from the 6-pixel margin at the largest scale that fits: 10 points become 66 pixels.
    // The fill is the drawing's red at alpha 210 over the light ground.
    EXPECT_GE(drawn_image.pixelColor(39, 39).red(), 250);
    EXPECT_LT(drawn_image.pixelColor(39, 39).green(), 60);
    EXPECT_LT(drawn_image.pixelColor(39, 39).blue(), 60);
    EXPECT_EQ(drawn_image.pixelColor(110, 39), QColor(246, 248, 250));
    // A fill stroked by its own operator: the fill inside, the outline in the stroke's blue.
    PdfDrawing both = square;
    both.also_stroked = true;
    both.stroke_color = {0.0f, 0.0f, 1.0f};
    both.line_width = 1.0f;
    std::unique_ptr<QTableWidgetItem> outlined(av::symbol_preview_item(*win, {both}, QStringLiteral("both")));
    const QImage outlined_image = outlined->icon().pixmap(150, 78).toImage();
    EXPECT_GE(outlined_image.pixelColor(39, 39).red(), 250);
    EXPECT_GE(outlined_image.pixelColor(6, 39).blue(), 200);
    EXPECT_LT(outlined_image.pixelColor(6, 39).red(), 120);
    // Without a readable rectangle: the blue circle on the light ground.
    PdfDrawing no_rect;
    std::unique_ptr<QTableWidgetItem> circle(av::symbol_preview_item(*win, {no_rect}, QStringLiteral("x")));
    const QImage circle_image = circle->icon().pixmap(150, 78).toImage();
    EXPECT_EQ(circle_image.pixelColor(75, 39), QColor(246, 248, 250));
    EXPECT_EQ(circle_image.pixelColor(60, 38).blue(), 0xd8);
}

TEST_F(AutoVectorFlowTest, SymbolIconsMadeTogetherAreTheIconsMadeOneByOne)
{
    // The chooser makes its icons from one replay of the page: each must be the icon its symbol
    // gets alone, the page's own pixels around it (its neighbours included), at every size, at the
    // page's edge, and with the fallbacks where nothing renders.
    QByteArray content = "0.6 0.4 0.2 RG 0.7 w 20 700 m 590 700 l S ";
    for (int i = 0; i < 12; ++i) {
        const QByteArray x = QByteArray::number(30 + i * 45), y = QByteArray::number(400 + (i % 3) * 60);
        content += "1 0 0 rg " + x + " " + y + " 14 14 re f 0 0 1 RG 1 w " + x + " " + y + " m " + x + " " +
                   QByteArray::number(400 + (i % 3) * 60 + 30) + " l S ";
    }
    content += "0 0.6 0 rg 0 0 m 25 0 l 25 25 l h f 0 0 0 RG 2 w 300 200 m 380 260 400 120 450 200 c S ";
    show_page(content);
    const std::vector<PdfDrawing> page = win->pdf_section()._pdf_state.document(key)->drawings(0).drawings;
    ASSERT_GE(page.size(), 26u);
    std::vector<av::SymbolPreview> symbols;
    for (std::size_t i = 0; i < page.size(); ++i)
        symbols.push_back(av::SymbolPreview{{page[i]}, QStringLiteral("s%1").arg(i)});
    // Several drawings as one symbol, and one without geometry.
    symbols.push_back(av::SymbolPreview{{page[1], page[2], page[3]}, QStringLiteral("composite")});
    symbols.push_back(av::SymbolPreview{{PdfDrawing{}}, QStringLiteral("none")});
    const std::vector<QTableWidgetItem*> together = av::symbol_preview_items(*win, symbols);
    ASSERT_EQ(together.size(), symbols.size());
    int reddish = 0;
    for (std::size_t i = 0; i < symbols.size(); ++i) {
        SCOPED_TRACE(qPrintable(symbols[i].signature));
        std::unique_ptr<QTableWidgetItem> mine(together[i]);
        std::unique_ptr<QTableWidgetItem> alone(
            av::symbol_preview_item(*win, symbols[i].drawings, symbols[i].signature));
        EXPECT_EQ(mine->data(Qt::UserRole).toString(), symbols[i].signature);
        const QImage a = mine->icon().pixmap(150, 78).toImage();
        const QImage b = alone->icon().pixmap(150, 78).toImage();
        EXPECT_TRUE(a == b);
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                reddish += a.pixelColor(x, y).red() > 200 && a.pixelColor(x, y).green() < 60;
    }
    EXPECT_GT(reddish, 1000) << "the squares as the page draws them";
    // The last: no geometry, the blue circle.
    EXPECT_EQ(std::unique_ptr<QTableWidgetItem>(av::symbol_preview_item(*win, {PdfDrawing{}}, QString()))
                  ->icon()
                  .pixmap(150, 78)
                  .toImage()
                  .pixelColor(60, 38)
                  .blue(),
              0xd8);
}

// ---- Areas ----------------------------------------------------------------------------------------

namespace aa = auto_area_controller;

// Two red rooms, a green one on the layer "Tiles", and a blue cross-hatch of 28 lines 1.5 points wide
// (thinner ones render lighter than their colour and fall out of the sample), on a letter
// page (user space, y upwards).
QByteArray area_content()
{
    QByteArray c = "1 0 0 rg 50 500 170 170 re f 300 500 170 170 re f "
                   "/OC /OC0 BDC 0 0.6 0 rg 50 250 170 170 re f EMC 0 0 1 RG 1.5 w ";
    for (int k = 0; k < 14; ++k) {
        const QByteArray y = QByteArray::number(250 + 12 * k);
        const QByteArray x = QByteArray::number(300 + 12 * k);
        c += "300 " + y + " m 470 " + y + " l S " + x + " 250 m " + x + " 420 l S ";
    }
    return c;
}

class AutoAreaFlowTest : public AutoVectorFlowTest
{
protected:
    // Tests that stand in for the raster routes put the window's own back afterwards.
    void TearDown() override
    {
        aa::set_raster_area_fallback(raster_routes_);
        AutoVectorFlowTest::TearDown();
    }

    const RasterAreaFallback raster_routes_ = aa::raster_area_fallback();

    // The scene point of a user-space point of the page.
    Point scene(double x, double y) const
    {
        const QPointF p = pdf_view::pdf_to_scene_point(*win, key, 0, x, page_height - y);
        return Point{p.x(), p.y()};
    }

    // Closes an outline with the polygon finisher for the active item; true when it was stored.
    bool finish(const PointList& points)
    {
        const std::size_t before = win->takeoff_section().measurements.size();
        win->_temp_points = points;
        win->mode = ToolMode::Polygon;
        finish_controller::_finish_polygon(*win);
        return win->takeoff_section().measurements.size() > before;
    }

    std::vector<const Measurement*> of_item(int item) const
    {
        std::vector<const Measurement*> out;
        for (const Measurement& m : win->takeoff_section().measurements)
            if (m.item_idx == item)
                out.push_back(&m);
        return out;
    }

    QString last_undo_note() const
    {
        if (win->history_section()._undo_stack.empty())
            return {};
        return QString::fromStdString(
            win->history_section()._undo_stack.back().fields.value("note", std::string()));
    }
};

TEST_F(AutoAreaFlowTest, AreasFromASampledFillCutAroundAnExistingArea)
{
    show_page(area_content(), true, 50.0, PdfRect{0.0, 0.0, 612.0, 792.0}, {QByteArray("Tiles")});
    // An Area already measured over the left part of the second red room.
    add_item("Existing", "Area");
    ASSERT_TRUE(finish({scene(290, 680), scene(385, 680), scene(385, 490), scene(290, 490)}));
    const int floor = add_item("Floor", "Area");
    choice = std::vector<int>{1};
    run_with_sample(QPointF(40, 690), QPointF(240, 480));
    EXPECT_EQ(chooser_title, QStringLiteral("Auto Area - vector fills"));
    ASSERT_GE(chooser_rows.size(), 2) << chooser_rows.join('\n').toStdString();
    EXPECT_TRUE(chooser_rows[0].contains(QStringLiteral("| Sample texture |")))
        << chooser_rows[0].toStdString();
    EXPECT_EQ(chooser_rows[1], QStringLiteral(" | Fill | 255, 0, 0 | 1 | 9.0 m2"))
        << chooser_rows[1].toStdString();

    // The whole page is searched: both red rooms, the second cut free of the measured Area.
    std::vector<const Measurement*> made = of_item(floor);
    ASSERT_EQ(made.size(), 2u);
    const double side = 170.0 * win->_render_zoom / pxpm;
    EXPECT_NEAR(made[0]->value, side * side, 0.02);
    EXPECT_GT(made[1]->value, 0.3 * side * side);
    EXPECT_LT(made[1]->value, 0.5 * side * side);
    for (const Point& p : made[1]->points)
        EXPECT_GT(p.x, scene(385, 0).x);
    EXPECT_EQ(status(), QStringLiteral("Auto Area: created 2 area(s) from selected vector fill style(s)."));
    EXPECT_EQ(last_undo_note(), QStringLiteral("Auto Area vector fills"));
    // Measured rooms are measured: a second run finds nothing free.
    run_with_sample(QPointF(40, 690), QPointF(240, 480));
    EXPECT_EQ(of_item(floor).size(), 2u);
    EXPECT_EQ(status(),
              QStringLiteral("Auto Area: no usable areas found for selected vector fill style(s)."));

    // The green room on its layer, its row carrying the layer's name.
    run_with_sample(QPointF(40, 440), QPointF(240, 230));
    ASSERT_GE(chooser_rows.size(), 2);
    EXPECT_TRUE(chooser_rows[1].startsWith(QStringLiteral("Tiles | Fill | 0, 153, 0 | 1 |")))
        << chooser_rows[1].toStdString();
    made = of_item(floor);
    ASSERT_EQ(made.size(), 3u);
    EXPECT_NEAR(made[2]->value, side * side, 0.02);

    // The cross-hatch gives a hatch row; hatches alone go to the raster hatch route.
    std::vector<RasterAreaKind> asked;
    aa::set_raster_area_fallback([&asked, this](const RasterAreaRequest& r) {
        asked.push_back(r.kind);
        EXPECT_NE(r.raster, nullptr);
        return std::vector<PointList>{{scene(300, 420), scene(470, 420), scene(470, 250), scene(300, 250)}};
    });
    run_with_sample(QPointF(290, 430), QPointF(480, 240));
    ASSERT_GE(chooser_rows.size(), 2) << chooser_rows.join('\n').toStdString();
    EXPECT_TRUE(chooser_rows[1].startsWith(QStringLiteral(" | Hatch | 0, 0, 255 / w 1.50 | 28 |")))
        << chooser_rows[1].toStdString();
    ASSERT_EQ(asked, std::vector<RasterAreaKind>{RasterAreaKind::Hatch});
    EXPECT_EQ(of_item(floor).size(), 4u);
    EXPECT_EQ(last_undo_note(), QStringLiteral("Auto Area hatch pattern"));

    // The sample texture row goes to the texture route (the stand-in hands back the same outline;
    // cutting raster regions free of measured areas is the raster routine's own work).
    asked.clear();
    choice = std::vector<int>{0};
    run_with_sample(QPointF(290, 430), QPointF(480, 240));
    ASSERT_EQ(asked, std::vector<RasterAreaKind>{RasterAreaKind::SampleTexture});
    EXPECT_EQ(status(), QStringLiteral("Auto Area: created 1 area(s) from the selected sample texture."));
    EXPECT_EQ(last_undo_note(), QStringLiteral("Auto Area sample texture"));
}

TEST_F(AutoAreaFlowTest, APagePastTheRasterCapIsReadSmaller)
{
    // 200 inches square: at one pixel per scene unit the raster would take gigabytes.
    show_page("0 0 1 rg 100 100 5000 5000 re f", true, 100.0, PdfRect{0.0, 0.0, 14400.0, 14400.0});
    const double zoom = pdf_view::page_raster_zoom(*win);
    EXPECT_GT(zoom, 0.0);
    EXPECT_LT(zoom, 1.0);
    const std::optional<QImage> raster = pdf_view::get_page_color_array(*win);
    ASSERT_TRUE(raster.has_value());
    EXPECT_LE(double(raster->width()) * double(raster->height()), double(kRasterAreaPixelCap) * 1.01);
}

TEST_F(AutoAreaFlowTest, BatchesOfAreasWithAQuestionBetween)
{
    // More than 60 outlines ask the raster routes first; here they find nothing, so the vector
    // outlines are committed.
    aa::set_raster_area_fallback([](const RasterAreaRequest&) { return std::vector<PointList>{}; });
    // 250 rooms of 104 points (3.7 m at 1:100), 16 to a row.
    QByteArray content = "1 0 0 rg ";
    for (int i = 0; i < 250; ++i)
        content += QByteArray::number(20 + 110 * (i % 16)) + " " + QByteArray::number(20 + 110 * (i / 16)) +
                   " 104 104 re f ";
    page_height = 1800.0;
    show_page(content, true, 100.0, PdfRect{0.0, 0.0, 1800.0, 1800.0});
    const int floor = add_item("Floor", "Area");
    choice = std::vector<int>{1};
    answers = {QMessageBox::No};
    run_with_sample(QPointF(10, 10), QPointF(130, 130));
    ASSERT_EQ(questions.size(), 1) << questions.join('\n').toStdString();
    EXPECT_EQ(questions[0], QStringLiteral("Created 120 of 250 measurements.\n\nCreate the next 120?"));
    const std::vector<const Measurement*> made = of_item(floor);
    ASSERT_EQ(made.size(), 120u);
    EXPECT_EQ(status(), QStringLiteral("Auto Area: created 120/250 area(s); remaining areas were skipped."));
    EXPECT_EQ(aa::last_auto_area_candidate_total(*win), 250);
    EXPECT_FALSE(aa::last_auto_area_completed(*win));
    EXPECT_EQ(last_undo_note(), QStringLiteral("Auto Area vector fills (1-120)"));
    // A batch of more than 20 goes without labels.
    EXPECT_TRUE(kelvoran::testing::registered_label_text(*win, made.front()->id).isEmpty());
    // One undo takes the batch.
    state_controller::action_undo(*win);
    EXPECT_TRUE(of_item(floor).empty());

    // Yes to both questions: three steps, the last of ten.
    questions.clear();
    answers = {QMessageBox::Yes, QMessageBox::Yes};
    run_with_sample(QPointF(10, 10), QPointF(130, 130));
    ASSERT_EQ(questions.size(), 2);
    EXPECT_EQ(questions[1], QStringLiteral("Created 240 of 250 measurements.\n\nCreate the next 10?"));
    EXPECT_EQ(of_item(floor).size(), 250u);
    EXPECT_TRUE(aa::last_auto_area_completed(*win));
    EXPECT_EQ(last_undo_note(), QStringLiteral("Auto Area vector fills (241-250)"));
    EXPECT_EQ(status(), QStringLiteral("Auto Area: created 250 area(s) from selected vector fill style(s)."));
    state_controller::action_undo(*win);
    EXPECT_EQ(of_item(floor).size(), 240u);
}

TEST_F(AutoAreaFlowTest, CommitCountsWhatWasStoredAndLabelsSmallBatches)
{
    show_page(area_content());
    struct Case
    {
        int outlines;
        bool with_bad;
        int stored;
        bool labelled;
        int questions;
        const char* note;
    };
    const std::vector<Case> cases{
        {20, false, 20, true, 0, "Test areas"},
        // One outline of the 21 has no area: the finisher refuses it and it is not counted.
        {21, true, 20, false, 0, "Test areas"},
        {120, false, 120, false, 0, "Test areas"},
        {121, false, 121, false, 1, "Test areas (121-121)"},
    };
    for (const Case& c : cases) {
        const int item = add_item("Batch", "Area");
        std::vector<PointList> outlines;
        for (int i = 0; i < c.outlines; ++i) {
            const double x = 20.0 + 4.0 * (i % 120);
            const double y = 20.0 + 4.0 * (i / 120);
            if (c.with_bad && i == 5)
                outlines.push_back({scene(x, y), scene(x + 1, y + 1), scene(x + 2, y + 2)});
            else
                outlines.push_back({scene(x, y), scene(x + 3, y), scene(x + 3, y + 3), scene(x, y + 3)});
        }
        questions.clear();
        answers = {QMessageBox::Yes};
        const int stored = aa::auto_area_commit_polygons(*win, outlines, QStringLiteral("Test areas"));
        EXPECT_EQ(stored, c.stored) << c.outlines;
        const std::vector<const Measurement*> made = of_item(item);
        ASSERT_EQ(static_cast<int>(made.size()), c.stored) << c.outlines;
        // The first batch's labels.
        EXPECT_EQ(kelvoran::testing::registered_label_text(*win, made.front()->id).isEmpty(), !c.labelled)
            << c.outlines;
        EXPECT_EQ(questions.size(), c.questions) << c.outlines;
        EXPECT_EQ(last_undo_note(), QString::fromLatin1(c.note)) << c.outlines;
        EXPECT_EQ(aa::last_auto_area_candidate_total(*win), c.outlines);
        EXPECT_TRUE(aa::last_auto_area_completed(*win));
        EXPECT_EQ(win->mode, ToolMode::Polygon);
        EXPECT_FALSE(win->_suppress_measurement_labels);
        EXPECT_FALSE(win->_suppress_polygon_undo);
    }
    std::vector<PointList> none;
    EXPECT_EQ(aa::auto_area_commit_polygons(*win, none, QStringLiteral("x")), 0);
}

TEST_F(AutoAreaFlowTest, AVolumeItemGivesVolumes)
{
    show_page(area_content());
    const int slab = add_item("Slab", "Volume");
    choice = std::vector<int>{1};
    run_with_sample(QPointF(40, 690), QPointF(240, 480));
    const std::vector<const Measurement*> made = of_item(slab);
    ASSERT_EQ(made.size(), 2u);
    for (const Measurement* m : made)
        EXPECT_EQ(m->typ, QStringLiteral("Volume"));
    EXPECT_EQ(status(), QStringLiteral("Auto Area: created 2 area(s) from selected vector fill style(s)."));
}

TEST_F(AutoAreaFlowTest, PlainFillColoursAndTheHullOfARectanglesDarkPixels)
{
    show_page(area_content());
    const int floor = add_item("Floor", "Area");
    // Plain colours: the red rooms, no labels asked.
    EXPECT_EQ(aa::create_auto_area_from_fill_colors(*win, {Rgb{255, 0, 0}}), 2);
    EXPECT_EQ(of_item(floor).size(), 2u);
    EXPECT_EQ(aa::create_auto_area_from_fill_colors(*win, {}), 0);

    // The first red room's corners, from the rendered pixels of a rectangle around it.
    const Point a = scene(40, 680);
    const Point b = scene(230, 490);
    const std::optional<PointList> hull =
        aa::extract_polygon_from_rect(*win, QRectF(QPointF(a.x, a.y), QPointF(b.x, b.y)));
    ASSERT_TRUE(hull.has_value());
    double min_x = 1e9, max_x = -1e9, min_y = 1e9, max_y = -1e9;
    for (const Point& p : *hull) {
        min_x = std::min(min_x, p.x);
        max_x = std::max(max_x, p.x);
        min_y = std::min(min_y, p.y);
        max_y = std::max(max_y, p.y);
    }
    const Point room_a = scene(50, 670);
    const Point room_b = scene(220, 500);
    EXPECT_NEAR(min_x, room_a.x, 3.0);
    EXPECT_NEAR(max_x, room_b.x, 3.0);
    EXPECT_NEAR(min_y, room_a.y, 3.0);
    EXPECT_NEAR(max_y, room_b.y, 3.0);
    // Blank paper has nothing dark enough.
    const Point c = scene(500, 780);
    const Point d = scene(600, 700);
    EXPECT_FALSE(
        aa::extract_polygon_from_rect(*win, QRectF(QPointF(c.x, c.y), QPointF(d.x, d.y))).has_value());
}

TEST_F(AutoAreaFlowTest, CancelWhileThePageIsSearchedMakesNothing)
{
    show_page(area_content());
    const int floor = add_item("Floor", "Area");
    std::atomic<bool> release{false};
    win->_auto_rooms->progress_delay_ms = 0;
    // The chooser answers, then the search waits on the worker until Cancel was pressed.
    win->_auto_vector->choose = [&](QDialog&, QTableWidget&) -> std::optional<std::vector<int>> {
        win->_auto_rooms->worker_hook = held_until(release);
        return std::vector<int>{1};
    };
    bool box_seen = false;
    QTimer poll;
    cancel_when_shown(poll, "auto_area_progress", box_seen, release);
    const std::size_t steps = win->history_section()._undo_stack.size();
    run_with_sample(QPointF(40, 690), QPointF(240, 480));
    release = true;
    win->_auto_rooms->worker_hook = nullptr;
    EXPECT_TRUE(box_seen);
    EXPECT_EQ(status(), QStringLiteral("Auto Vector: cancelled."));
    EXPECT_TRUE(of_item(floor).empty());
    EXPECT_EQ(win->history_section()._undo_stack.size(), steps);
}

// A hatch of brown hairlines (0.24 pt, half a pixel at the scene zoom) on the left and black
// hairlines of the same pattern on the right, each line a drawing of its own (user space).
QByteArray hairline_hatches()
{
    QByteArray c;
    const auto grid = [&c](double x0, const char* rgb) {
        c += QByteArray(rgb) + " RG 0.24 w ";
        for (double t = 0.0; t <= 200.0; t += 1.2) {
            const QByteArray a = QByteArray::number(x0 + t, 'f', 2);
            const QByteArray b = QByteArray::number(400.0 + t, 'f', 2);
            c += QByteArray::number(x0, 'f', 2) + ' ' + b + " m " + QByteArray::number(x0 + 200.0, 'f', 2) +
                 ' ' + b + " l S " + a + " 400 m " + a + " 600 l S\n";
        }
    };
    grid(72.0, "0.3804 0.2353 0.149");
    grid(320.0, "0 0 0");
    return c;
}

TEST_F(AutoAreaFlowTest, HairlineHatchAndItsTextureGiveTheHatchedRegionOnly)
{
    show_page(hairline_hatches());
    const int pavers = add_item("Pavers", "Area");
    const double side = 200.0 * win->_render_zoom / pxpm;
    const double hatch_left = scene(72, 0).x;
    const double hatch_right = scene(272, 0).x;
    struct Case
    {
        int row;
        const char* undo;
    };
    // Rows: the sample texture first, then the brown hatch.
    for (const Case c : {Case{1, "Auto Area hatch pattern"}, Case{0, "Auto Area sample texture"}}) {
        choice = std::vector<int>{c.row};
        run_with_sample(QPointF(110, 560), QPointF(230, 440));
        ASSERT_GE(chooser_rows.size(), 2) << chooser_rows.join('\n').toStdString();
        // The sample's colour is the hatch's own, not its blend with the paper.
        EXPECT_TRUE(chooser_rows[0].contains(QStringLiteral("| Sample texture | 96, 64, 32 |")))
            << chooser_rows[0].toStdString();
        EXPECT_TRUE(chooser_rows[1].startsWith(QStringLiteral(" | Hatch | 97, 60, 38 / w 0.24 |")))
            << chooser_rows[1].toStdString();
        const std::vector<const Measurement*> made = of_item(pavers);
        ASSERT_EQ(made.size(), 1u) << c.undo << ": " << status().toStdString();
        EXPECT_EQ(last_undo_note(), QString::fromLatin1(c.undo));
        EXPECT_GT(made[0]->value, 0.97 * side * side) << c.undo;
        // The hatch route's growth (5 pixels at this scale) reaches a little past the hatch's edge,
        // and nothing reaches the black hairlines beside it.
        EXPECT_LT(made[0]->value, 1.08 * side * side) << c.undo;
        for (const Point& p : made[0]->points) {
            EXPECT_GT(p.x, hatch_left - 8.0) << c.undo;
            EXPECT_LT(p.x, hatch_right + 8.0) << c.undo;
        }
        state_controller::action_undo(*win);
        EXPECT_TRUE(of_item(pavers).empty());
    }
}
} // namespace
} // namespace kelvoran::ui
