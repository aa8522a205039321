/*
 * Drives a real main window through a scripted session and checks what it did. run_walk starts a
 * watchdog thread, creates the application and the window, and hands the window to Walk, whose
 * constructor replaces its prompt callbacks. A step sets the answer for the dialog it expects,
 * sends clicks and keys, compares the window's state with figures computed here and saves
 * pictures. Steps build on each other: the scale, the room ids and the supplier workbook are left
 * by earlier ones. Failures travel as StepFailed to run_walk, which prints them and returns 1.
 */
#include "guide_walk.h"

#include "guide_mail_server.h"
#include "sample_plan.h"
#include "wall_drawings.h"

#include "kelvoran/base/workbook.h"
#include "kelvoran/pdf/pdf_engine.h"

#include "kelvoran/geometry/geometry_utils.h"
#include "kelvoran/prices/price_collections.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/session_section.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/budget/budget_build_worker.h"
#include "kelvoran/ui/email/email_composer.h"
#include "kelvoran/ui/email/smtp_settings_dialog.h"
#include "kelvoran/ui/items/decimal_spin_box.h"
#include "kelvoran/ui/items/item_setup_dialog.h"
#include "kelvoran/ui/pdf/pdf_view.h"
#include "kelvoran/ui/pdf/scale_controller.h"
#include "kelvoran/ui/prices/pricebook_state.h"
#include "kelvoran/ui/prices/subcomponent_costs.h"
#include "kelvoran/ui/procurement/procurement_tab.h"
#include "kelvoran/ui/quotes/quote_tab.h"
#include "kelvoran/ui/subcomponents/sublayer_edit_dialog.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/walls/wall_geometry_rules.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <numbers>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

namespace kelvoran::guide {
namespace {

using ui::KelvoranQt;

// How long one wait inside a step may take before the step counts as failed.
constexpr int kWaitMs = 90000;

// Carries the text of a failed check. step catches it to put the step's name in front, and the
// dialog prompt catches it to carry the text past the window's own code.
class StepFailed : public std::runtime_error
{
public:
    explicit StepFailed(const QString& what)
        : std::runtime_error(what.toStdString())
    {
    }
};

// The message is an ordinary argument, so it is built even when the condition holds. An expression
// in it must therefore be valid in both cases, which is why some callers test a pointer again
// inside the message.
void require(bool condition, const QString& what)
{
    if (!condition)
        throw StepFailed(what);
}

// Within 3 %: clicks land on whole pixels of the fit zoom and snap to the drawing's lines.
void require_about(double value, double expected, const QString& what)
{
    // With 100 expected, 97.1 and 102.9 pass and 97 does not. An expected value of 0 cannot pass,
    // since no difference is below 0.
    require(std::abs(value - expected) < 0.03 * std::abs(expected),
            QStringLiteral("%1 is %2, not about %3").arg(what).arg(value).arg(expected));
}

// Ends the process when the walk runs out of time, naming the step it was at: a dialog opened
// where none was expected, or a render that never arrives, must not leave a script hanging.
class Watchdog
{
public:
    explicit Watchdog(int seconds)
        : seconds_(seconds)
        , thread_([this] { run(); })
    {
    }
    // The flag is set under the lock before the notification, so the thread either sees it at its
    // next test or is woken by it. The join then returns without waiting for the time limit.
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    void at(const QString& step)
    {
        // The step name is written by the walk's thread and read by the watchdog's, so both hold
        // the mutex.
        std::lock_guard<std::mutex> lock(mutex_);
        step_ = step.toStdString();
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // The limit covers the whole walk: at() neither notifies nor extends it. The predicate
        // makes a spurious wake-up go back to waiting, and the call returns false when the time is
        // up with done_ still unset.
        if (changed_.wait_for(lock, std::chrono::seconds(seconds_), [this] { return done_; }))
            return;
        std::fprintf(stderr,
                     "guide_screenshots: the walk did not end within %d s; it was at the step \"%s\"\n",
                     seconds_, step_.c_str());
        std::fflush(stderr);
        // The main thread may be stuck in a nested event loop and cannot be unwound from here, so
        // the process ends at once without destructors or exit handlers. Status 3 sets a timeout
        // apart from the 1 and 2 used for other failures.
        std::_Exit(3);
    }

    const int seconds_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
    std::string step_ = "start";
    // Declared last, because members are initialised in order and the thread starts reading the
    // mutex, the flag and the step name as soon as it exists.
    std::thread thread_;
};

// Polls the condition while keeping the window's event loop alive, since what is waited for
// usually arrives as an event. A condition that already holds returns without processing any
// event. The condition may be called many times and must not change anything; handlers run in
// between, so data it refers to can change under the caller.
template <typename Done> void wait_until(Done done, const QString& what)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        // Checked once per turn after the condition has failed, so a turn whose events take long
        // can overrun the 90 s a little.
        require(timer.elapsed() < kWaitMs,
                QStringLiteral("waited %1 s for %2").arg(kWaitMs / 1000).arg(what));
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // The short sleep keeps the loop from using a whole processor core while a worker thread
        // does the job being waited for.
        QThread::msleep(5);
    }
}

// Where the bid request with the viewer ZIP goes.
constexpr const char* kSupplierAddress = "offers@saar-floors.example.com";

// A row the walk prices: its unit prices in the project's unit of area.
struct Priced
{
    // The exact text of the row: it is typed into the price book and later matched in the budget
    // table, the exported workbook and the supplier's workbook.
    QString name;
    double material;
    double labour;
};

// Holds the window, the options and the watchdog by reference, so they must outlive it. The prompt
// callbacks it installs capture this, so the window must ask nothing more once the Walk is gone;
// run_walk closes the window while it still exists.
class Walk
{
public:
    Walk(KelvoranQt& win, const WalkOptions& options, Watchdog& watchdog)
        : win_(win)
        , options_(options)
        , watchdog_(watchdog)
    {
        // Installed before the first step, because a prompt left with its own dialog would block
        // the walk until the watchdog ends it.
        answer_prompts();
        // The written files are opened by the desktop's program; the walk only notes which.
        win_._open_file_auto = [this](const QString& path) {
            opened_ << path;
            // True reports the file as opened, and no outside program is started.
            return true;
        };
    }

    // The order matters. The scale is set before anything is measured, the rooms exist before
    // their sub-components are priced, and the change to feet comes between measuring and pricing
    // so that the prices are typed per square foot. After each step any dialog failure still held
    // back is raised.
    void run()
    {
        // The walls walk is complete in itself: it adds its own sheets and shares none of the
        // guide's steps except the change of units.
        if (options_.walls) {
            run_walls();
            return;
        }
        step("a fresh start", [this] { fresh_start(); });
        step("add the plan", [this] { add_plan(); });
        step("set the scale", [this] { set_scale(); });
        step("make a wall item",
             [this] { make_item("Wall", QStringLiteral("Outer wall"), "04-item-setup.png"); });
        step("draw the wall", [this] { draw_wall(); });
        step("measure the rooms", [this] { measure_rooms(); });
        step("count the lights", [this] { count_lights(); });
        step("add sub-components", [this] { add_subcomponents(); });
        if (options_.imperial)
            step("switch the project to feet", [this] { switch_to_feet(); });
        step("price the sub-components", [this] { price_book(); });
        step("what the totals show", [this] { totals(); });
        step("the budget", [this] { budget(book_prices(), "12-budget.png"); });
        step("export the budget workbook",
             [this] { budget_workbook(book_prices(), "13-budget-workbook.png"); });
        step("a client quote as PDF", [this] {
            quote_pdf(book_prices(), "14-quote.png", "15-quote-preview.png",
                      QStringLiteral("Quote Mari Tamm.pdf"));
        });
        step("a bid request by e-mail", [this] { bid_request(); });
        // These steps use what the guide left behind. They save its project, send a second
        // request, and pass the workbook attached to it from step to step through
        // supplier_workbook_ and offer_workbook_.
        if (options_.full) {
            step("save and open the project afresh", [this] { save_and_reopen(); });
            step("a bid request with the viewer ZIP", [this] { bid_request_with_viewer(); });
            step("the supplier fills in the workbook", [this] { supplier_fills_workbook(); });
            step("import the supplier's offer", [this] { import_offer(); });
            step("use the offer's prices in the budget", [this] { use_offer_prices(); });
            step("the budget with the offer's prices",
                 [this] { budget(offer_prices(), "24-budget-offer.png"); });
            step("a client quote with the offer's prices", [this] {
                quote_pdf(offer_prices(), "25-quote-offer.png", "26-quote-offer-preview.png",
                          QStringLiteral("Quote Mari Tamm offer.pdf"));
            });
            step("the budget workbook with the offer's prices",
                 [this] { budget_workbook(offer_prices(), "27-budget-workbook-offer.png"); });
        }
        // Unexpected prompts are declined and noted as they come, and fail the walk only here, so
        // that one run can report several of them.
        if (!unexpected_.isEmpty())
            throw StepFailed(QStringLiteral("the window asked what the walk did not expect:\n  ") +
                             unexpected_.join(QStringLiteral("\n  ")));
    }

    // Every figure the walk compared, with what it worked out by hand and what the window showed.
    void print_summary() const
    {
        if (figures_.empty())
            return;
        std::printf("guide_screenshots: %d figures checked (%s units):\n", int(figures_.size()),
                    options_.imperial ? "imperial" : "metric");
        // The first column gives ok or DIFF for a checked figure, and info or info-DIFF for one
        // that was only noted and does not fail the walk.
        for (const Figure& f : figures_)
            std::printf("  %-9s by hand %12.4f  found %12.4f  %s\n",
                        !f.checked ? (f.agrees ? "info" : "info-DIFF")
                        : f.agrees ? "ok"
                                   : "DIFF",
                        f.expected, f.found, qPrintable(f.name));
        std::fflush(stdout);
    }

    int written() const { return written_; }

private:
    // ---- The Auto Walls walk over the sample sheets -------------------------------------------------

    // A wall the window made: its centre line in scene units, its item's width and its length.
    struct FoundWall
    {
        // The measurement's own id in the window's list.
        int id = 0;
        PointList points;
        double width_m = 0.0;
        double length_m = 0.0;
    };

    // A straight piece of a centre line, in metres.
    struct Piece
    {
        // Index into the vector of found walls. Pieces of one bent wall share it, which lets a
        // hand wall made from several pieces still count as one wall.
        std::size_t wall = 0;
        Point a;
        Point b;
        double width_m = 0.0;
    };

    // Takes each sample sheet through the same sequence: open, scale, rooms, Gross Area, then Auto
    // Walls in both modes. The rooms and the Gross Area are drawn before Auto Walls runs.
    // Differences in the walls are collected as figures and judged after the last sheet, so the
    // printed table covers both modes of the sheets reached.
    void run_walls()
    {
        const QDir samples(options_.samples_dir);
        // The null picture name leaves out the screenshot that the guide takes at this step.
        if (options_.imperial)
            step("switch the project to feet", [this] { switch_to_feet(nullptr); });
        // Numbers the pictures in blocks of twenty: the first sheet's start at 31, the second's at
        // 51.
        int first_picture = 30;
        for (const WallSheet& sheet : wall_sheets()) {
            const QString label = QString::fromLatin1(sheet.label);
            step("add the sample sheet",
                 [&] { add_sheet(samples.filePath(QString::fromLatin1(sheet.file))); });
            step("set the sheet's scale 1/4\" = 1'-0\"", [this] { set_sheet_scale(); });
            step("draw the rooms (Area > Rooms)", [&] { draw_sheet_rooms(sheet); });
            step("draw the Gross Area over the outer walls", [&] { draw_sheet_gross(sheet); });
            fit_view(sheet.view_from, sheet.view_to);
            // The byte array is a temporary, but it lives until the end of the full expression, so
            // the pointer stays valid during shoot.
            shoot(picture_name(first_picture + 1, label, "rooms").constData());
            // The walls are seen best without the measurements' labels over them.
            choose(win_.btn_label_mode, QStringLiteral("Hide labels"));
            // One overall picture plus the close-ups. With two close-ups it is 3, so on the first
            // sheet the interior run writes 32 to 34 and the exterior run starts at 35.
            const int shots = 1 + static_cast<int>(sheet.close_ups.size());
            step("Auto Walls, interior walls only", [&] { run_auto_walls(sheet, false, first_picture + 2); });
            step("Auto Walls with exterior walls",
                 [&] { run_auto_walls(sheet, true, first_picture + 2 + shots); });
            choose(win_.btn_label_mode, QStringLiteral("All labels"));
            // A sheet uses 1 + 2 x shots numbers, so up to eight close-ups fit before the block of
            // the next sheet begins.
            first_picture += 20;
        }
        if (!unexpected_.isEmpty())
            throw StepFailed(QStringLiteral("the window asked what the walk did not expect:\n  ") +
                             unexpected_.join(QStringLiteral("\n  ")));
        int differ = 0;
        // Counts only checked figures; those noted for information may differ without failing the
        // walk.
        for (const Figure& f : figures_)
            differ += f.checked && !f.agrees ? 1 : 0;
        if (differ > 0)
            throw StepFailed(
                QStringLiteral("%1 of the walls' checks differ from the figures worked out by hand "
                               "(DIFF in the table above)")
                    .arg(differ));
    }

    static QByteArray picture_name(int number, const QString& label, const char* what)
    {
        // The number is padded to two digits: 31, label X and "rooms" give "31-X-rooms.png".
        return QStringLiteral("%1-%2-%3.png")
            .arg(number, 2, 10, QLatin1Char('0'))
            .arg(label, QString::fromLatin1(what))
            .toLatin1();
    }

    void add_sheet(const QString& path)
    {
        require(QFileInfo::exists(path), QStringLiteral("the sample sheet %1 is missing").arg(path));
        // Set before the click, because the file prompts answer with this path while the click is
        // being handled.
        plan_path_ = path;
        // Copied, not referenced, so that the wait below can tell the new drawing from the one
        // shown before the click.
        const std::optional<QString> before = win_.pdf_section().current_pdf;
        require(win_.cb_pdf != nullptr, QStringLiteral("the top bar has no PDF list"));
        const int listed = win_.cb_pdf->count();
        click(win_.btn_add_pdf, "Add PDF");
        require(
            win_.cb_pdf->count() == listed + 1,
            QStringLiteral("Add PDF listed %1 drawings, not %2").arg(win_.cb_pdf->count()).arg(listed + 1));
        // A drawing added beside another is listed, not shown: it is chosen from the list.
        if (before.has_value()) {
            // The new drawing is taken to be the last entry of the list, whose length was just
            // checked to have grown by one.
            const int added = win_.cb_pdf->count() - 1;
            win_.cb_pdf->setCurrentIndex(added);
            QCoreApplication::processEvents();
        }
        wait_until(
            [this, &before] {
                // Requiring a change matters from the second sheet on, when a current drawing
                // exists the whole time.
                const auto& now = win_.pdf_section().current_pdf;
                return now.has_value() && now != before;
            },
            QStringLiteral("the sheet to open"));
        key_ = *win_.pdf_section().current_pdf;
        // The sheets are 11 x 17 inch shown in landscape (their /Rotate): the points of wall_drawings.h
        // are those of the page as shown.
        const auto [w, h] = ui::pdf_view::page_size_for(win_, key_, 0);
        // 1224 x 792 pt is 17 x 11 inch at 72 points an inch. The hand-made coordinates hold for
        // this orientation only, so a turned page has to stop the walk before anything is drawn on
        // it.
        require(
            std::abs(w - 1224.0) < 0.5 && std::abs(h - 792.0) < 0.5 &&
                ui::pdf_view::rotation_for_pdf(win_, key_) == 0,
            QStringLiteral("the sheet is shown %1 x %2 pt turned by %3 degrees, not 1224 x 792 pt as printed")
                .arg(w)
                .arg(h)
                .arg(ui::pdf_view::rotation_for_pdf(win_, key_)));
        settle();
    }

    // 1/4" = 1'-0" is 1:48: the imperial menu offers it, in metres it is typed as a ratio.
    void set_sheet_scale()
    {
        QMenu* menu = win_.btn_scale_set != nullptr ? win_.btn_scale_set->menu() : nullptr;
        require(menu != nullptr, QStringLiteral("the scale button has no menu"));
        // In imperial units the scale is a ready menu entry and opens no dialog, so an answer is
        // prepared only in the metric case.
        if (options_.imperial) {
            choose(win_.btn_scale_set, QStringLiteral("1/4\" = 1'-0\""));
        } else {
            on_dialog_ = [](QDialog& dialog) {
                auto* input = qobject_cast<QInputDialog*>(&dialog);
                require(input != nullptr, QStringLiteral("the ratio was asked in a dialog of another kind"));
                input->setTextValue(QStringLiteral("1:48"));
                return int(QDialog::Accepted);
            };
            choose(win_.btn_scale_set, QStringLiteral("Custom 1:xxx..."));
            // Cleared although a used answer empties itself: if no dialog came, the answer would
            // otherwise wait for some later, unrelated dialog.
            on_dialog_ = nullptr;
        }
        scale_per_metre_ = scale_controller_scale();
        // 150 / 0.0254 / 48 is about 123.03 scene units for one metre of the building. The later
        // checks divide by this value, so it is compared with the window's own to a relative 1e-6.
        require_close(scale_per_metre_, 150.0 / 0.0254 / 48.0,
                      QStringLiteral("%1: scene units per metre at 1:48").arg(key_));
    }

    QPointF sheet_scene(const SheetPoint& p) const
    {
        // Sheet points become scene units through the zoom the window renders its pages at, so the
        // result follows the window if that zoom changes.
        return {p.x * win_._render_zoom, p.y * win_._render_zoom};
    }

    // Gives metres in the building, not on paper, so the constant has to agree with the 1:48 set
    // on the sheet: the results are compared with the window's measurements.
    static Point sheet_metres(const SheetPoint& p) { return {p.x * kMetresPerPoint, p.y * kMetresPerPoint}; }

    static double area_m2(const std::vector<SheetPoint>& outline)
    {
        // Shoelace sum over the closed outline; the index wraps, so the last corner connects to
        // the first. A square of 10 by 10 points sums to 200, which halves to 100 square points
        // before the conversion to square metres. The absolute value lets the corners run either
        // way round.
        double twice = 0.0;
        for (std::size_t i = 0; i < outline.size(); ++i) {
            const SheetPoint& a = outline[i];
            const SheetPoint& b = outline[(i + 1) % outline.size()];
            twice += a.x * b.y - b.x * a.y;
        }
        return std::abs(twice) / 2.0 * kMetresPerPoint * kMetresPerPoint;
    }

    // Area > Rooms or Area > Gross Area: the item form, named, saved with Return.
    void make_area_item(const QString& entry, const QString& name, const char* kind)
    {
        // Counted before the menu is used, so the check below shows that exactly one item was
        // added.
        const std::size_t before = win_.takeoff_section().items.size();
        // The handler runs while choose is still handling the menu entry. It types the name over
        // the proposed one and lets Return close the form, as a user would.
        on_dialog_ = [this, name](QDialog& dialog) {
            auto* form = dynamic_cast<ui::ItemSetupDialog*>(&dialog);
            require(form != nullptr, QStringLiteral("the Area menu opened no item form"));
            form->show();
            form->ed_name->selectAll();
            QTest::keyClicks(form->ed_name, name);
            form->ed_name->setFocus();
            QTest::keyClick(form->ed_name, Qt::Key_Return);
            // Return has closed the form by now, so its stored result is handed back as if the
            // dialog had been run.
            return form->result();
        };
        choose(win_.tool_buttons.value(QStringLiteral("Area")), entry);
        on_dialog_ = nullptr;
        require(win_.takeoff_section().items.size() == before + 1,
                QStringLiteral("Area > %1 made no item").arg(entry));
        // Checked first because the next statement dereferences the index.
        require(win_.active_item_index.has_value(),
                QStringLiteral("Area > %1 left no item active").arg(entry));
        const Item& item = win_.takeoff_section().items[static_cast<std::size_t>(*win_.active_item_index)];
        // The kind tells a room from a gross area, which the name alone could not show.
        require(item.name == name && item.area_kind == QLatin1String(kind),
                QStringLiteral("Area > %1 made the item \"%2\" of kind \"%3\"")
                    .arg(entry, item.name, item.area_kind));
        require(win_.mode.has_value(), QStringLiteral("Area > %1 armed no tool").arg(entry));
    }

    // Drawn close up, as a user zooms in to place corners on a wall's face: each click is made with
    // its point in the middle of the view, at about 6 pixels a sheet point. Snap is off, so the
    // corners are where they are clicked, not on a hatch line nearby.
    void draw_close_up(const std::vector<SheetPoint>& outline)
    {
        // Fixed in place of fitted, so the accuracy of a click does not depend on the size of the
        // sheet or the window.
        const double zoom = 3.0;
        win_.view->setTransform(QTransform::fromScale(zoom, zoom));
        auto at = [this](const SheetPoint& p) {
            win_.view->centerOn(sheet_scene(p));
            // The transform and the centre are changed directly on the view, so the signal is sent
            // by hand for whoever follows the visible part of the page.
            Q_EMIT win_.view->view_changed();
            QCoreApplication::processEvents();
            return pixel(sheet_scene(p));
        };
        // Stops before the last corner, which needs a double-click. Writing i + 1 < size keeps the
        // unsigned subtraction away that an empty outline would wrap round; the outline must still
        // have a corner for back() below.
        for (std::size_t i = 0; i + 1 < outline.size(); ++i) {
            QTest::mouseClick(win_.view->viewport(), Qt::LeftButton, {}, at(outline[i]));
            QCoreApplication::processEvents();
            raise_answer_failure();
        }
        const QPoint last = at(outline.back());
        // A click, then a double-click and its release, all on the same pixel, finish the shape.
        // The pixel is computed once, since centring again between them could shift it.
        QTest::mouseClick(win_.view->viewport(), Qt::LeftButton, {}, last);
        QTest::mouseDClick(win_.view->viewport(), Qt::LeftButton, {}, last);
        QTest::mouseRelease(win_.view->viewport(), Qt::LeftButton, {}, last);
        QCoreApplication::processEvents();
        raise_answer_failure();
    }

    // The outline the window stored, corner by corner against the one meant, and its area.
    void check_outline(const Measurement& m, const std::vector<SheetPoint>& outline, const QString& what)
    {
        // The corners are compared in the order they were clicked, so an extra or a lost point has
        // to be caught before the loop indexes both lists.
        require(
            m.points.size() == outline.size(),
            QStringLiteral("%1 has %2 corners, not %3").arg(what).arg(m.points.size()).arg(outline.size()));
        double worst = 0.0;
        for (std::size_t i = 0; i < outline.size(); ++i) {
            const QPointF want = sheet_scene(outline[i]);
            // Keeps the largest distance between a stored corner and the one meant, so the message
            // tells how bad the worst one is.
            worst = std::max(worst, std::hypot(m.points[i].x - want.x(), m.points[i].y - want.y()));
        }
        // Half a pixel of the close-up is a sixth of a scene unit.
        require(worst < 0.5, QStringLiteral("%1: a corner landed %2 scene units off").arg(what).arg(worst));
        // Waits for pending work before reading the value. m refers into the window's own list, so
        // nothing may add or remove measurements meanwhile. The tolerance below is relative: for a
        // room of 20 m2, 0.002 allows 0.04 m2.
        settle();
        // Stored in square metres whatever the units shown.
        require_close(m.value, area_m2(outline), what + QStringLiteral(" area (m2) from its corners"), 0.002);
    }

    void draw_sheet_rooms(const WallSheet& sheet)
    {
        make_area_item(QStringLiteral("Rooms"),
                       QStringLiteral("Rooms %1").arg(QString::fromLatin1(sheet.label)), "room");
        // Clicked only when it is on, because a click toggles it. It stays off for the Gross Area
        // drawn after the rooms.
        if (win_.chk_snap->isChecked())
            click(win_.chk_snap, "Snap");
        // Shapes of the previous sheet would otherwise be tested against this sheet's walls.
        room_shapes_.clear();
        for (std::size_t r = 0; r < sheet.rooms.size(); ++r) {
            const std::size_t before = win_.takeoff_section().measurements.size();
            draw_close_up(sheet.rooms[r]);
            require(win_.takeoff_section().measurements.size() == before + 1,
                    QStringLiteral("the clicks of the %1 made no room")
                        .arg(QString::fromLatin1(sheet.room_names[r])));
            const Measurement& m = win_.takeoff_section().measurements.back();
            check_outline(m, sheet.rooms[r], QString::fromLatin1(sheet.room_names[r]));
            // Kept in scene units for check_wall_geometry, which tests that no wall reaches into a
            // room. The outline has passed check_outline by this point, corner by corner.
            room_shapes_.push_back(*valid_polygon_shape(m.points));
        }
    }

    void draw_sheet_gross(const WallSheet& sheet)
    {
        make_area_item(QStringLiteral("Gross Area"),
                       QStringLiteral("Gross %1").arg(QString::fromLatin1(sheet.label)), "gross");
        // The Gross Area is not added to room_shapes_: it is drawn over the outer walls, so
        // testing walls against it as if it were a room would make no sense.
        const std::size_t before = win_.takeoff_section().measurements.size();
        draw_close_up(sheet.gross);
        require(win_.takeoff_section().measurements.size() == before + 1,
                QStringLiteral("the clicks made no Gross Area"));
        check_outline(win_.takeoff_section().measurements.back(), sheet.gross,
                      QStringLiteral("the Gross Area"));
    }

    // The view over the part of the sheet between from and to, as large as it fits.
    void fit_view(const SheetPoint& from, const SheetPoint& to)
    {
        const QPointF a = sheet_scene(from);
        const QPointF b = sheet_scene(to);
        const QSize room = win_.view->viewport()->size();
        // The smaller of the two ratios makes both directions fit, and 0.97 leaves a margin. A
        // view of 1000 x 600 pixels over 500 x 400 scene units gives min(2, 1.5) x 0.97 = 1.455.
        // The point to must lie right of and below from, or the zoom would not be positive.
        const double zoom = 0.97 * std::min(room.width() / (b.x() - a.x()), room.height() / (b.y() - a.y()));
        win_.view->setTransform(QTransform::fromScale(zoom, zoom));
        win_.view->centerOn((a + b) / 2.0);
        Q_EMIT win_.view->view_changed();
        QCoreApplication::processEvents();
    }

    std::vector<FoundWall> automatic_walls() const
    {
        std::vector<FoundWall> out;
        const auto& items = win_.takeoff_section().items;
        for (const Measurement& m : win_.takeoff_section().measurements) {
            // Skips measurements on other sheets and those whose item index points at no item,
            // since the index is used on the next line.
            if (m.typ != QLatin1String("Wall") || m.pdf_path != key_ || m.item_idx < 0 ||
                m.item_idx >= static_cast<int>(items.size()))
                continue;
            const Item& item = items[static_cast<std::size_t>(m.item_idx)];
            // Auto Walls is recognised by the start of the item's name; a wall item named
            // differently is left out of the comparison.
            if (!item.name.startsWith(QLatin1String("Wall width")))
                continue;
            // The centre line stays in scene units, while the length is divided by the scale to
            // give metres.
            out.push_back({m.id, m.points, item.thickness, polyline_length(m.points) / scale_per_metre_});
        }
        return out;
    }

    void run_auto_walls(const WallSheet& sheet, bool exterior, int picture)
    {
        const QString mode = exterior ? QStringLiteral("exterior") : QStringLiteral("interior");
        // Holds the title and label of the prompt, compared below with the wording for the
        // project's unit. The handler refers to this local, so it is removed again before the
        // function returns.
        QString asked;
        // Accepts the height the window proposes, so the run uses the window's own default.
        on_number_ = [&asked](const QString& title, const QString& label, double value) {
            asked = title + QStringLiteral("|") + label;
            return std::optional<double>(value);
        };
        // The answer is a button's index: 0 takes the mode with exterior walls and 1 the interior
        // walls alone.
        on_choice_ = [exterior](const ui::ChoiceBox&) { return exterior ? 0 : 1; };
        choose(win_.btn_auto_menu, QStringLiteral("Auto Walls"));
        // Both answers are emptied when they are used, so one still set here means that its prompt
        // did not come up.
        require(!on_number_ && !on_choice_, QStringLiteral("Auto Walls asked for no height or no mode"));
        on_number_ = nullptr;
        on_choice_ = nullptr;
        require(asked == QStringLiteral("Auto Walls|Wall height (%1):")
                             .arg(QLatin1String(options_.imperial ? "ft" : "m")),
                QStringLiteral("Auto Walls asked \"%1\"").arg(asked));
        // Counts what is on the sheet now, not what the run added. The second run on a sheet
        // therefore matches its status line only if the walls of the first run are gone.
        const std::vector<FoundWall> walls = automatic_walls();
        const QString said = win_.lbl_status->text();
        const QString told = exterior
                                 ? QStringLiteral("Auto Walls: created %1 Wall measurement(s).")
                                 : QStringLiteral("Auto Walls: created %1 interior Wall measurement(s).");
        // The status line has different wording for the two modes, so the comparison also shows
        // which mode ran.
        require(said == told.arg(walls.size()),
                QStringLiteral("after the run the status line says \"%1\", with %2 walls on the sheet")
                    .arg(said)
                    .arg(walls.size()));
        // The label has to end with the mode, because compare_walls reads from that ending whether
        // the number of walls is checked or only noted.
        compare_walls(sheet, walls, exterior ? sheet.exterior : sheet.interior,
                      QString::fromLatin1(sheet.label) + QLatin1Char(' ') + mode);
        const QString label = QString::fromLatin1(sheet.label);
        fit_view(sheet.view_from, sheet.view_to);
        shoot(picture_name(picture, label, exterior ? "exterior" : "interior").constData());
        for (const WallSheet::CloseUp& close : sheet.close_ups) {
            fit_view(close.from, close.to);
            // The parameter itself counts on, so the close-ups take the numbers right after the
            // overall picture.
            ++picture;
            shoot(QStringLiteral("%1-%2-%3-%4.png")
                      .arg(picture, 2, 10, QLatin1Char('0'))
                      .arg(label, mode, QString::fromLatin1(close.name))
                      .toLatin1()
                      .constData());
        }
    }

    // The signed cross product. With a unit vector as first argument, its size is the distance of
    // b's tip from the line along a, and divided by the length of b it is the sine of the angle
    // between them.
    static double cross(const Point& a, const Point& b) { return a.x * b.y - a.y * b.x; }

    // Every wall worked out by hand against the walls the window made, piece by piece: each piece of a
    // centre line belongs to the hand wall whose line it runs along; a hand wall with no piece is
    // missing, one with pieces of two walls over the same stretch is made twice, and a piece that
    // belongs to none is a wall the drawing does not have.
    void compare_walls(const WallSheet&, const std::vector<FoundWall>& walls,
                       const std::vector<HandWall>& hand, const QString& run)
    {
        // In metres: it is the least distance a piece may lie off a thin wall's line, and the
        // overlap of two stretches that is still not called a double wall.
        const double tol = 0.04;
        std::vector<Piece> pieces;
        double total = 0.0;
        for (std::size_t w = 0; w < walls.size(); ++w) {
            total += walls[w].length_m;
            // A centre line of n points gives n - 1 pieces, so a wall that turns a corner can be
            // matched to two hand walls.
            for (std::size_t i = 0; i + 1 < walls[w].points.size(); ++i) {
                const Point a{walls[w].points[i].x / scale_per_metre_,
                              walls[w].points[i].y / scale_per_metre_};
                const Point b{walls[w].points[i + 1].x / scale_per_metre_,
                              walls[w].points[i + 1].y / scale_per_metre_};
                // Remembers which wall the piece came from, and the width of that wall's item.
                pieces.push_back({w, a, b, walls[w].width_m});
            }
        }
        double hand_total = 0.0;
        for (const HandWall& h : hand)
            hand_total += dist(sheet_metres(h.a), sheet_metres(h.b));
        // Outside, one wall may well run along what the hand table splits by the rooms beside it: the
        // count is only told there, the walls are checked one by one below.
        const bool exterior = run.endsWith(QLatin1String("exterior"));
        // The mode is read from the end of the run's name, and only the interior runs check the
        // count. The figure is recorded in both modes.
        note(QStringLiteral("%1: number of walls").arg(run), double(hand.size()), double(walls.size()),
             walls.size() == hand.size(), !exterior);
        // Allows 5 % of the hand total: 40 m of walls may differ by 2 m. This is a coarse check;
        // the exact lengths are judged wall by wall below.
        note(QStringLiteral("%1: total length of the walls (m)").arg(run), hand_total, total,
             std::abs(total - hand_total) <= 0.05 * hand_total);

        // The stretch of each piece along each hand wall whose line it runs on: its positions along
        // the hand wall's centre line, clamped to the wall's extent.
        struct Along
        {
            // Index into pieces. The two positions beside it are metres from the hand wall's
            // start, so they can be compared between pieces.
            std::size_t piece;
            double from;
            double to;
        };
        // Two views of one matching: on_wall lists the stretches for each hand wall, and claimed
        // adds up how much of each piece some hand wall has accounted for. Missing walls show in
        // the first and surplus ones in the second.
        std::vector<std::vector<Along>> on_wall(hand.size());
        std::vector<double> claimed(pieces.size(), 0.0);
        for (std::size_t h = 0; h < hand.size(); ++h) {
            const Point a = sheet_metres(hand[h].a);
            const Point b = sheet_metres(hand[h].b);
            const double len = dist(a, b);
            // Unit vector along the hand wall. The division needs a hand wall whose two ends
            // differ.
            const Point u{(b.x - a.x) / len, (b.y - a.y) / len};
            for (std::size_t p = 0; p < pieces.size(); ++p) {
                const Point d{pieces[p].b.x - pieces[p].a.x, pieces[p].b.y - pieces[p].a.y};
                const double plen = std::hypot(d.x, d.y);
                // Accepts directions within 4 degrees of each other. The absolute value makes a
                // piece drawn the other way round count as parallel, and pieces of no length are
                // dropped before the division by their length.
                if (plen < 1e-9 || std::abs(cross(u, d)) / plen > std::sin(4.0 * std::numbers::pi / 180.0))
                    continue;
                const Point mid{(pieces[p].a.x + pieces[p].b.x) / 2.0, (pieces[p].a.y + pieces[p].b.y) / 2.0};
                // The middle of the piece has to lie near the hand wall's centre line: within half
                // its width, but at least 0.04 m, plus 0.02 m. A wall 0.20 m wide allows 0.12 m
                // and one 0.06 m wide allows 0.06 m.
                if (std::abs(cross(u, {mid.x - a.x, mid.y - a.y})) >
                    std::max(hand[h].width_pt * kMetresPerPoint / 2.0, tol) + 0.02)
                    continue;
                // Projects both ends onto the hand wall. A position below 0 lies before its start
                // and one above len past its end, and s0 may be the larger of the two.
                const double s0 = (pieces[p].a.x - a.x) * u.x + (pieces[p].a.y - a.y) * u.y;
                const double s1 = (pieces[p].b.x - a.x) * u.x + (pieces[p].b.y - a.y) * u.y;
                // A piece belongs to the wall when it runs along the wall's own extent; the slack only
                // lets its ends run past a corner where the junctions put them.
                const double core = std::min(std::max(s0, s1), len) - std::max(std::min(s0, s1), 0.0);
                // Needs 5 cm within the wall's own extent, or half the piece when that is shorter:
                // a piece of 0.06 m needs 0.03 m. A piece that lies wholly beyond either end has a
                // negative core and is dropped here.
                if (core < std::min(0.05, 0.5 * plen))
                    continue;
                const double slack = hand[h].length_tol_m;
                // Example with len 4 and slack 0.1: a piece from -0.3 to 4.05 is counted from -0.1
                // to 4.05, so 4.15 m. The 0.2 m cut off stay unclaimed and are reported further
                // down, being more than 0.1 m.
                const double from = std::max(std::min(s0, s1), -slack);
                const double to = std::min(std::max(s0, s1), len + slack);
                on_wall[h].push_back({p, from, to});
                // A piece that runs along two hand walls adds to both, so this sum can come out
                // longer than the piece itself; the remainder is then negative and ignored.
                claimed[p] += to - from;
            }
        }
        for (std::size_t h = 0; h < hand.size(); ++h) {
            const HandWall& w = hand[h];
            const double len = dist(sheet_metres(w.a), sheet_metres(w.b));
            const double width = w.width_pt * kMetresPerPoint;
            double found_len = 0.0;
            std::set<std::size_t> made_by;
            QStringList widths;
            std::vector<std::pair<double, double>> spans;
            // Starts as false for a wall without pieces, so a missing wall cannot pass on its
            // width.
            bool width_ok = !on_wall[h].empty();
            for (const Along& piece : on_wall[h]) {
                // Adds the stretches up, so one covered twice also counts twice in the length
                // found.
                found_len += piece.to - piece.from;
                made_by.insert(pieces[piece.piece].wall);
                widths << QString::number(pieces[piece.piece].width_m, 'f', 2);
                spans.emplace_back(piece.from, piece.to);
                // Lets the width differ by about half a centimetre: against 0.144 m by hand, 0.14
                // m passes with 0.004 m and 0.15 m fails with 0.006 m.
                width_ok = width_ok && std::abs(pieces[piece.piece].width_m - width) <= 0.0051 + 1e-9;
            }
            widths.removeDuplicates();
            // Sorted by where they start, so each stretch can be compared with the one before it.
            std::sort(spans.begin(), spans.end());
            bool twice = false;
            // Two stretches overlapping by more than 0.04 m mean a wall lying on another. From 0
            // to 2 m and from 1.9 to 4 m overlap by 0.1 m, so that wall is marked as made twice.
            for (std::size_t i = 1; i < spans.size(); ++i)
                twice = twice || spans[i].first < spans[i - 1].second - tol;
            // One hand wall may be made of several walls end to end, as long as they do not
            // overlap, the widths fit and the lengths add up within the wall's own tolerance.
            const bool ok =
                !made_by.empty() && !twice && width_ok && std::abs(found_len - len) <= w.length_tol_m;
            // Recorded, not required, so one wrong wall does not hide the state of the others.
            // run_walls fails the walk later if any of these disagree.
            note(QStringLiteral("%1: %2, width %3 m by hand, %4 (%5 wall%6)%7")
                     .arg(run, QString::fromLatin1(w.name))
                     .arg(width, 0, 'f', 3)
                     .arg(made_by.empty() ? QStringLiteral("MISSING")
                                          : QStringLiteral("width ") + widths.join(QLatin1Char('/')))
                     .arg(made_by.size())
                     .arg(QLatin1String(made_by.size() == 1 ? "" : "s"))
                     .arg(twice ? QStringLiteral(", MADE TWICE") : QString()),
                 len, found_len, ok);
        }
        // What a piece has beyond the hand walls it runs along (a wall running on past its corner by
        // more than the slack, or one the drawing has not at all).
        for (std::size_t p = 0; p < pieces.size(); ++p) {
            const double rest = dist(pieces[p].a, pieces[p].b) - claimed[p];
            // Remainders up to 0.1 m are let pass; above that, the piece is listed with its place
            // on the sheet and counts as a failed check.
            if (rest <= 0.1)
                continue;
            note(QStringLiteral("%1: %2 m of a wall the drawing has not there, %3")
                     .arg(run)
                     .arg(rest, 0, 'f', 3)
                     .arg(sheet_text(pieces[p])),
                 0.0, rest, false);
        }
        check_wall_geometry(pieces, run);
    }

    // A piece as the sheet's points, to find it on the drawing.
    static QString sheet_text(const Piece& p)
    {
        // Undoes sheet_metres, so a message can be compared directly with the coordinates of the
        // hand table.
        const double k = 1.0 / kMetresPerPoint;
        return QStringLiteral("(%1, %2)-(%3, %4) pt w %5")
            .arg(p.a.x * k, 0, 'f', 1)
            .arg(p.a.y * k, 0, 'f', 1)
            .arg(p.b.x * k, 0, 'f', 1)
            .arg(p.b.y * k, 0, 'f', 1)
            .arg(p.width_m, 0, 'f', 2);
    }

    // What holds for any walls, whatever the drawing: no two lying on each other over more than the
    // junction tolerance, none narrower than the narrowest wall, and no footprint reaching into a room
    // by more than that tolerance.
    void check_wall_geometry(const std::vector<Piece>& pieces, const QString& run)
    {
        // The ends go back to scene units, while the width stays in metres. The order is kept, so
        // an index in the result below is also an index into pieces.
        std::vector<walls::WallPiece> lines;
        for (const Piece& p : pieces)
            lines.push_back({{p.a.x * scale_per_metre_, p.a.y * scale_per_metre_},
                             {p.b.x * scale_per_metre_, p.b.y * scale_per_metre_},
                             p.width_m});
        const walls::WallGeometryBreaks breaks = walls::wall_geometry_breaks(lines, room_shapes_, scale_per_metre_);
        QStringList pairs;
        for (const walls::PiecesLyingOn& pair : breaks.lying_on)
            pairs << QStringLiteral("%1 m along the walls at %2 and %3")
                         .arg(pair.common_m, 0, 'f', 3)
                         .arg(sheet_text(pieces[pair.first]), sheet_text(pieces[pair.second]));
        const int lying_on = static_cast<int>(breaks.lying_on.size());
        // The offending pairs are written into the figure's name, because a bare count would not
        // tell where on the drawing to look.
        note(QStringLiteral("%1: walls lying on each other%2")
                 .arg(run, pairs.isEmpty()
                               ? QString()
                               : QStringLiteral(" (") + pairs.join(QStringLiteral("; ")) + QLatin1Char(')')),
             0.0, lying_on, lying_on == 0);
        const int narrow = static_cast<int>(breaks.narrow.size());
        note(QStringLiteral("%1: walls narrower than 0.03 m").arg(run), 0.0, narrow, narrow == 0);
        QStringList into;
        // Names the pieces that reach into a room by their sheet coordinates; the figure itself
        // compares their number with 0.
        for (const std::size_t p : breaks.entering)
            into << sheet_text(pieces[p]);
        const int entering = static_cast<int>(breaks.entering.size());
        note(QStringLiteral("%1: walls reaching over 0.04 m into a room (largest part inside: %2 m2)%3")
                 .arg(run)
                 .arg(breaks.deepest_m2, 0, 'f', 4)
                 .arg(into.isEmpty() ? QString() : QStringLiteral(": ") + into.join(QStringLiteral("; "))),
             0.0, entering, entering == 0);
    }

    // ---- Steps ------------------------------------------------------------------------------------

    void fresh_start()
    {
        // The pointers are tested first, since the next check goes through them.
        require(win_.tabs != nullptr && win_.view != nullptr,
                QStringLiteral("the window has no tabs or plan view"));
        require(win_.tabs->currentWidget() == win_.tab_measure,
                QStringLiteral("the Measure tab is not shown first"));
        // A drawing shown at this point would mean that settings or an autosave of an earlier run
        // had reached the window.
        require(!win_.pdf_section().current_pdf.has_value(),
                QStringLiteral("a fresh start shows no drawing"));
        shoot("01-start.png");
    }

    void add_plan()
    {
        if (options_.pdf_path.isEmpty()) {
            // The sample plan brings both the PDF bytes and the places to click on it, the latter
            // as fractions of the page.
            plan_ = make_sample_plan();
            // Named the way sheets often come, with the sheet number in front.
            plan_path_ = QDir(options_.scratch_dir).filePath(QStringLiteral("A-101_Sample house.pdf"));
            QFile file(plan_path_);
            // The number of bytes written is compared with the plan's size, so a full disk fails
            // here and not as an unreadable PDF later.
            require(file.open(QIODevice::WriteOnly) && file.write(plan_.pdf) == plan_.pdf.size(),
                    QStringLiteral("cannot write the sample plan to ") + plan_path_);
            file.close();
        } else {
            // A drawing given by the user still needs the sample's click positions, so the plan is
            // made and only its PDF bytes are dropped. The clicks then land at the same fractions
            // of that page, and figures that need the sample's known sizes are skipped.
            plan_ = make_sample_plan();
            plan_.pdf.clear();
            plan_path_ = QFileInfo(options_.pdf_path).absoluteFilePath();
        }
        click(win_.btn_add_pdf, "Add PDF");
        // Waits for the drawing instead of expecting it right after the click, as key_ below
        // dereferences the optional.
        wait_until([this] { return win_.pdf_section().current_pdf.has_value(); },
                   QStringLiteral("the drawing to open"));
        key_ = *win_.pdf_section().current_pdf;
        if (options_.pdf_path.isEmpty()) {
            // The text prompt stored the proposal while the click was handled. An empty value here
            // would mean that the question was not asked.
            require(trim_suggestion_ == QLatin1String("A-101_"),
                    QStringLiteral("Add PDF proposed to trim \"%1\", not the sheet number")
                        .arg(trim_suggestion_));
            require(win_.cb_pdf != nullptr && win_.cb_pdf->currentText() == QLatin1String("Sample house.pdf"),
                    QStringLiteral("the PDF list shows \"%1\", not the trimmed name")
                        .arg(win_.cb_pdf != nullptr ? win_.cb_pdf->currentText() : QString()));
        }
        // The page size turns the plan's fractions into PDF points in scene_point, so no click on
        // the plan is possible before this.
        const auto [w, h] = ui::pdf_view::page_size_for(win_, key_, 0);
        require(w > 0 && h > 0, QStringLiteral("the drawing's first page has no size"));
        page_w_ = w;
        page_h_ = h;
        shoot("02-plan.png");
    }

    void set_scale()
    {
        QMenu* menu = win_.btn_scale_set != nullptr ? win_.btn_scale_set->menu() : nullptr;
        require(menu != nullptr, QStringLiteral("the scale button has no menu"));
        if (!options_.pdf_path.isEmpty()) {
            // The user's drawing: its ratio from the preset list, as the menu offers it.
            QAction* preset = nullptr;
            for (QAction* action : menu->actions()) {
                // The menu action carries the ratio as its data. It is compared with a tiny
                // tolerance because --ratio was parsed as a floating-point number.
                if (action->data().isValid() && std::abs(action->data().toDouble() - options_.ratio) < 1e-9)
                    preset = action;
            }
            require(preset != nullptr,
                    QStringLiteral("the scale menu offers no ratio 1:%1").arg(options_.ratio));
            // The menu is drawn onto the picture without being opened, since an open popup would
            // wait for a choice. The entry is then triggered directly.
            shoot("03-scale.png", menu, below(win_.btn_scale_set));
            choose(win_.btn_scale_set, preset->text());
            require(scale_controller_scale() > 0, QStringLiteral("the ratio set no scale"));
            // This value is kept for the hand calculations, which must go on using the scale the
            // points were clicked at.
            scale_per_metre_ = scale_controller_scale();
            return;
        }
        choose(win_.btn_scale_set, QStringLiteral("Measure distance..."));
        const QPointF from = scene_point(plan_.scale_from);
        const QPointF to = scene_point(plan_.scale_to);
        // Set before the two clicks, because the dialog is answered while a click is being
        // handled. The picture is taken from inside the handler, the only time the dialog exists.
        on_dialog_ = [this](QDialog& dialog) {
            auto* input = qobject_cast<QInputDialog*>(&dialog);
            require(input != nullptr,
                    QStringLiteral("the scale asked its distance in a dialog of another kind"));
            // The length is typed in metres, which fits because this step runs before any change
            // of units.
            input->setDoubleValue(plan_.scale_metres);
            shoot("03-scale.png", &dialog);
            return int(QDialog::Accepted);
        };
        plan_click(from);
        plan_click(to);
        on_dialog_ = nullptr;
        // Taking the picture is the proof that the handler ran: without the dialog, the name would
        // not be in shots_.
        require(shots_.contains(QStringLiteral("03-scale.png")),
                QStringLiteral("the scale asked for no distance"));
        // What the two clicks landed on (snapping to the dimension's ends) over the distance typed.
        const double expected = std::hypot(to.x() - from.x(), to.y() - from.y()) / plan_.scale_metres;
        // The expected scale is the distance between the two points divided by the metres typed:
        // 1200 scene units over 12 m would be 100 units a metre. The wide tolerance is needed
        // since a click lands on a whole pixel and may snap to a line.
        require_about(scale_controller_scale(), expected,
                      QStringLiteral("the scale in scene units per metre"));
        scale_per_metre_ = scale_controller_scale();
        require(win_.lbl_scale_val != nullptr && !win_.lbl_scale_val->text().trimmed().isEmpty(),
                QStringLiteral("the top bar shows no scale"));
        const QString said = win_.lbl_status != nullptr ? win_.lbl_status->text() : QString();
        // The text fixes the sample's dimension at 12 m with two decimals, so another length in
        // the sample plan needs a change here as well.
        require(said.startsWith(QLatin1String("Scale set: ")) &&
                    said.contains(QLatin1String(" = 12.00 m -> ")),
                QStringLiteral("after the scale the status line says \"%1\"").arg(said));
    }

    void make_item(const char* tool, const QString& name, const char* picture)
    {
        // The number of items before, against which the new one is counted once the form has
        // closed.
        const std::size_t before = win_.takeoff_section().items.size();
        on_dialog_ = [this, tool, name, picture](QDialog& dialog) {
            auto* form = dynamic_cast<ui::ItemSetupDialog*>(&dialog);
            require(form != nullptr, QStringLiteral("the %1 button opened no item form").arg(tool));
            // Shown explicitly, because the prompt hook receives the dialog without running it,
            // and keys need a visible widget.
            form->show();
            require(form->cb_type->currentText() == QLatin1String(tool),
                    QStringLiteral("the form opened as %1, not %2").arg(form->cb_type->currentText(), tool));
            // Selecting the proposed name first makes the typed text replace it.
            form->ed_name->selectAll();
            QTest::keyClicks(form->ed_name, name);
            require(form->ed_name->text() == name, QStringLiteral("typing did not name the item"));
            if (QLatin1String(tool) == QLatin1String("Wall")) {
                // draw_wall expects the wall's area to be its length times this 2.7, so the two
                // numbers have to change together.
                form->spin_height->setValue(2.7);
                form->spin_fp_thickness->setValue(0.3);
            }
            if (picture != nullptr)
                shoot(picture, form);
            // Return in the name field saves the form.
            form->ed_name->setFocus();
            // Return is sent to the name field so that the form closes through its own save path
            // and not by a direct call.
            QTest::keyClick(form->ed_name, Qt::Key_Return);
            return form->result();
        };
        QPushButton* button = win_.tool_buttons.value(QString::fromLatin1(tool));
        require(button != nullptr, QStringLiteral("the Create row has no %1 button").arg(tool));
        // A button with a menu ("Area": area, gross area, rooms) starts its tool from the entry.
        if (button->menu() != nullptr)
            choose(button, QString::fromLatin1(tool));
        else
            click(button, tool);
        on_dialog_ = nullptr;
        require(win_.takeoff_section().items.size() == before + 1,
                QStringLiteral("the form made no item \"%1\"").arg(name));
        // The test for a value comes first in the condition, so the index is not read when no item
        // is active.
        require(win_.active_item_index.has_value() &&
                    win_.takeoff_section().items[static_cast<std::size_t>(*win_.active_item_index)].name ==
                        name,
                QStringLiteral("the new item \"%1\" is not the active one").arg(name));
        // Drawing relies on this: without an armed tool, the clicks that follow would make no
        // measurement.
        require(win_.mode.has_value(), QStringLiteral("the new item \"%1\" armed no tool").arg(name));
    }

    void draw_wall()
    {
        const std::size_t before = win_.takeoff_section().measurements.size();
        // Nothing is drawn along a centre line, so Snap would pull the clicks onto the wall's edges:
        // it is off for the wall and on again after.
        require(win_.chk_snap != nullptr && win_.chk_snap->isChecked(), QStringLiteral("Snap is not on"));
        // Snap is clicked off here and on again before the result is checked; the steps that
        // follow draw with it on.
        click(win_.chk_snap, "Snap");
        require(!win_.chk_snap->isChecked(), QStringLiteral("a click did not turn Snap off"));
        draw(plan_.outer_wall);
        click(win_.chk_snap, "Snap");
        require(win_.takeoff_section().measurements.size() == before + 1,
                QStringLiteral("the clicks made no wall"));
        if (options_.pdf_path.isEmpty()) {
            settle();
            // A wall is stored as an area, length times height: 10 m of wall at 2.7 m would give
            // 27 m2. The newest measurement is the last in the list.
            require_figure(win_.takeoff_section().measurements.back().value, plan_.wall_length * 2.7,
                           QStringLiteral("the wall's area"));
        }
        shoot("05-wall.png");
    }

    void measure_rooms()
    {
        // The item is called Floor because the sub-component steps look it up by that name later.
        make_item("Area", QStringLiteral("Floor"), nullptr);
        const std::size_t before = win_.takeoff_section().measurements.size();
        for (const std::vector<PagePoint>& room : plan_.rooms)
            draw(room);
        // One area per room: fewer would mean that a double-click did not finish a shape, and the
        // next room's points ran on into it.
        require(win_.takeoff_section().measurements.size() == before + plan_.rooms.size(),
                QStringLiteral("the rooms gave %1 areas, not %2")
                    .arg(win_.takeoff_section().measurements.size() - before)
                    .arg(plan_.rooms.size()));
        // Ids are kept, not indices, because the rooms are looked up again much later, after the
        // project has been saved and opened afresh.
        for (std::size_t i = before; i < win_.takeoff_section().measurements.size(); ++i)
            room_ids_.push_back(win_.takeoff_section().measurements[i].id);
        if (options_.pdf_path.isEmpty()) {
            settle();
            double sum = 0.0;
            for (std::size_t i = before; i < win_.takeoff_section().measurements.size(); ++i)
                sum += win_.takeoff_section().measurements[i].value;
            // The sum of the three rooms is compared with the area known from the plan, which
            // holds only for the generated drawing.
            require_figure(sum, plan_.rooms_area, QStringLiteral("the rooms' area"));
        }
        shoot("06-rooms.png");
    }

    void count_lights()
    {
        make_item("Count", QStringLiteral("Ceiling light"), nullptr);
        // A marker needs a single click, so there is no double-click to finish a shape as there is
        // for walls and rooms.
        const std::size_t before = win_.takeoff_section().measurements.size();
        for (const PagePoint& p : plan_.lights)
            plan_click(scene_point(p));
        require(win_.takeoff_section().measurements.size() == before + plan_.lights.size(),
                QStringLiteral("the clicks placed %1 markers, not %2")
                    .arg(win_.takeoff_section().measurements.size() - before)
                    .arg(plan_.lights.size()));
        shoot("07-counts.png");
    }

    void add_subcomponents()
    {
        click_tree_row(QStringLiteral("Floor"));
        // The index stays usable through the step, because rows are added to the item but no item
        // is added or removed.
        const int floor = item_named(QStringLiteral("Floor"));
        require(win_.active_item_index == floor,
                QStringLiteral("a click on the Floor row did not make it active"));
        // The later checks expect exactly the two rows made here, so the item must start empty.
        require(win_.takeoff_section().items[static_cast<std::size_t>(floor)].subcomponents.empty(),
                QStringLiteral("the Floor item has sub-components already"));
        const QStringList names = {QStringLiteral("Oak parquet"), QStringLiteral("Screed 50 mm")};
        for (int i = 0; i < names.size(); ++i) {
            click(win_.btn_add_sublayer, "Add row");
            // The new row is awaited by count, and it has to be the last one, since row i is
            // selected and edited next.
            wait_until([&] { return win_.page_table->rowCount() == i + 1; }, QStringLiteral("the new row"));
            win_.page_table->selectRow(i);
            // The index is captured by value and the list of names by reference; both hold, as the
            // handler is used and cleared within the same turn of the loop.
            on_dialog_ = [this, &names, i](QDialog& dialog) {
                auto* edit = dynamic_cast<ui::EditSublayerDialog*>(&dialog);
                require(edit != nullptr, QStringLiteral("Edit opened no sub-component form"));
                edit->show();
                edit->ed_name->selectAll();
                QTest::keyClicks(edit->ed_name, names[i]);
                if (i == 0)
                    shoot("08-subcomponent-edit.png", edit);
                // OK is clicked like a user would, so the form's own checks run before its result
                // is read.
                press_ok(dialog);
                return dialog.result();
            };
            click(win_.btn_edit_sublayer, "Edit");
            on_dialog_ = nullptr;
        }
        // Taken after the edits, so the reference is to the rows as they ended up in the item.
        const std::vector<Json>& rows =
            win_.takeoff_section().items[static_cast<std::size_t>(floor)].subcomponents;
        require(rows.size() == 2,
                QStringLiteral("the Floor item has %1 sub-components, not 2").arg(rows.size()));
        for (int i = 0; i < names.size(); ++i) {
            // The stored JSON is checked and not the table, so a name that was shown but not saved
            // is noticed. The order must match as well.
            require(QString::fromStdString(rows[static_cast<std::size_t>(i)].value("name", std::string())) ==
                        names[i],
                    QStringLiteral("sub-component %1 is not named \"%2\": %3")
                        .arg(i + 1)
                        .arg(names[i], QString::fromStdString(rows[static_cast<std::size_t>(i)].dump())));
        }
        shoot("09-subcomponents.png");
    }

    void price_book()
    {
        click_tab(QStringLiteral("Unit Prices"));
        struct Price
        {
            const char* table;
            QString name;
            QString price;
        };
        // Four entries come out of this: both material prices, then both labour prices. Each is
        // typed with two decimals, just as the hand calculation uses them.
        std::vector<Price> prices;
        for (const char* table : {"materials", "labor"}) {
            for (const Priced& p : book_prices()) {
                const double price =
                    QLatin1String(table) == QLatin1String("materials") ? p.material : p.labour;
                prices.push_back({table, p.name, QString::number(price, 'f', 2)});
            }
        }
        for (const Price& p : prices) {
            QTableWidget* table = price_table(p.table);
            const auto buttons = win_._price_ui->row_buttons.find(QString::fromLatin1(p.table));
            require(buttons != win_._price_ui->row_buttons.end() && buttons->second.first != nullptr,
                    QStringLiteral("the %1 table has no Add Row button").arg(p.table));
            const int rows = table->rowCount();
            click(buttons->second.first, "Add Row");
            require(table->rowCount() == rows + 1, QStringLiteral("Add Row added no row to %1").arg(p.table));
            // The number of rows before the click is also the index of the new row, provided that
            // it was added at the end.
            const int row = rows;
            set_cell(table, row, QStringLiteral("Name"), p.name);
            // A unit is set in the materials table alone. It has to agree with the unit of the
            // Floor rows for the prices to apply to them.
            if (QLatin1String(p.table) == QLatin1String("materials"))
                set_cell(table, row, QStringLiteral("Unit"), area_unit());
            set_cell(table, row, price_header(table), p.price);
        }
        // The book now prices the floor: parquet and screed over the measured rooms.
        const auto totals = ui::subcomponent_costs::_collect_subcomponent_totals(win_);
        double material = 0.0;
        double labour = 0.0;
        for (const SubcomponentTotal& t : totals) {
            material += t.material_cost;
            labour += t.labor_cost;
        }
        require(material > 0.0 && labour > 0.0, QStringLiteral("the price book prices no sub-component"));
        if (options_.imperial) {
            // The book's own sum, in square feet at the prices per square foot.
            double by_hand = 0.0;
            // The same quantity lies under both rows, so the sum is that quantity times each row's
            // material and labour price together.
            for (const Priced& p : book_prices())
                by_hand += rooms_quantity_by_hand() * (p.material + p.labour);
            note(QStringLiteral("price book's sum of costs (ft2 x price per ft2)"), by_hand,
                 material + labour, std::abs(material + labour - by_hand) < 1e-6 * by_hand);
        } else if (options_.pdf_path.isEmpty()) {
            // Parquet and screed, each over the three rooms.
            double material_by_hand = 0.0;
            double labour_by_hand = 0.0;
            for (const Priced& p : book_prices()) {
                // Worked example in metric: for 50 m2 the material would be 50 x 38.50 + 50 x 9.80
                // = 2415.00 and the labour 50 x 14.00 + 50 x 6.50 = 1025.00.
                material_by_hand += sample_quantity() * p.material;
                labour_by_hand += sample_quantity() * p.labour;
            }
            require_figure(material, material_by_hand, QStringLiteral("the material cost"));
            require_figure(labour, labour_by_hand, QStringLiteral("the labour cost"));
        }
        // The imperial run has compared its sum above, so it leaves after the picture; the rest
        // repeats the comparison separately for material and labour.
        if (options_.imperial) {
            shoot("10-price-book.png");
            return;
        }
        // From the drawn points: each row's quantity times its prices.
        double material_from_points = 0.0;
        double labour_from_points = 0.0;
        for (const Priced& p : book_prices()) {
            // Uses the points the clicks really left, so pixel rounding cancels out and the
            // comparison can be far tighter than the one with the plan's known size.
            material_from_points += rooms_quantity_by_hand() * p.material;
            labour_from_points += rooms_quantity_by_hand() * p.labour;
        }
        require_close(material, material_from_points,
                      QStringLiteral("material cost (qty from the points x typed prices)"));
        require_close(labour, labour_from_points,
                      QStringLiteral("labour cost (qty from the points x typed prices)"));
        shoot("10-price-book.png");
    }

    void totals()
    {
        click_tab(QStringLiteral("Takeoff Types"));
        QTableWidget* rows = win_.construction_sublayer_table;
        require(rows != nullptr, QStringLiteral("the Takeoff Types tab has no sub-component table"));
        // The tab fills its table on its own time, so both rows are awaited before one is looked
        // up.
        wait_until([rows] { return rows->rowCount() == 2; }, QStringLiteral("the Floor item's two rows"));
        const QList<QTableWidgetItem*> parquet =
            rows->findItems(QStringLiteral("Oak parquet"), Qt::MatchExactly);
        require(!parquet.isEmpty(), QStringLiteral("the Takeoff Types tab lists no row \"Oak parquet\""));
        rows->scrollToItem(parquet.front());
        // The row's rectangle is in viewport coordinates and is read after scrolling, so the click
        // goes to the viewport and lands on the visible cell.
        QTest::mouseClick(rows->viewport(), Qt::LeftButton, {},
                          rows->visualItemRect(parquet.front()).center());
        QLabel* preview = win_.construction_sub_preview;
        require(preview != nullptr, QStringLiteral("the editor has no live preview"));
        wait_until([preview] { return !preview->text().trimmed().isEmpty(); },
                   QStringLiteral("the live preview"));
        if (options_.pdf_path.isEmpty()) {
            const QRegularExpressionMatch found =
                QRegularExpression(QStringLiteral("Budget quantity: ([0-9.]+)")).match(preview->text());
            require(found.hasMatch(),
                    QStringLiteral("the live preview gives no budget quantity: ") + preview->text());
            // Compares the shown quantity with the plan's known area; the block below compares it
            // with the area of the clicked points.
            require_figure(found.captured(1).toDouble(), sample_quantity(),
                           QStringLiteral("the row's budget quantity"));
        }
        {
            // The tolerance of this check follows the text: a quantity shown as 52.31 has two
            // decimals, so half of the last one, 0.005, is allowed. It is a relative tolerance in
            // require_close, so the real margin grows with the quantity.
            const QRegularExpressionMatch shown =
                QRegularExpression(QStringLiteral("Budget quantity: ([0-9.]+)")).match(preview->text());
            require(shown.hasMatch(),
                    QStringLiteral("the live preview gives no budget quantity: ") + preview->text());
            // The preview shows the quantity to its decimals.
            require_close(shown.captured(1).toDouble(), rooms_quantity_by_hand(),
                          QStringLiteral("preview's budget quantity (%1, from the points)").arg(area_unit()),
                          0.5 * std::pow(10.0, -decimals_of(shown.captured(1))) + 1e-9);
        }
        // The preview sits under the editor: scrolled into view, as a user scrolls to read it, once
        // its text has laid out.
        settle();
        // Climbs from the label to the nearest enclosing scroll area; if there is none, the
        // picture is taken as it is.
        for (QWidget* up = preview->parentWidget(); up != nullptr; up = up->parentWidget()) {
            if (auto* area = qobject_cast<QScrollArea*>(up)) {
                area->ensureWidgetVisible(preview, 10, 40);
                break;
            }
        }
        shoot("11-totals.png");
    }

    // The Budget tab: the floor's two sub-components with their quantity over the three rooms and
    // the prices of the book.
    void budget(const std::vector<Priced>& prices, const char* picture)
    {
        // Called twice in a full run with other prices each time, and once more after the project
        // is reopened, so nothing in it may depend on the budget being built for the first time.
        click_tab(QStringLiteral("Budget"));
        QTableWidget* table = win_.table_budget;
        require(table != nullptr, QStringLiteral("the Budget tab has no table"));
        if (options_.full) {
            // A budget marked out of date is built again once the tab has been painted.
            settle();
            // A refresh still running would replace the table while it is being read. The guide's
            // shorter run has no such rebuild to wait for here.
            wait_until([this] { return !ui::budget_controller::budget_refresh_running(win_); },
                       QStringLiteral("the budget's build"));
        }
        // The refresh button is used only when the tab did not fill the table by itself.
        if (row_named(table, QStringLiteral("Oak parquet")) < 0) {
            click(win_.btn_refresh_budget, "Refresh budget");
            wait_until([this, table] { return row_named(table, QStringLiteral("Oak parquet")) >= 0; },
                       QStringLiteral("the budget row \"Oak parquet\""));
        }
        if (options_.pdf_path.isEmpty()) {
            double sum = 0.0;
            for (const Priced& p : prices) {
                const int row = row_named(table, p.name);
                require(row >= 0, QStringLiteral("the budget has no row \"%1\"").arg(p.name));
                require_figure(table_number(table, row, QStringLiteral("Total")),
                               sample_quantity() * (p.material + p.labour),
                               QStringLiteral("the budget's total of \"%1\"").arg(p.name));
                // Adds the unrounded row totals. The comparison allows 0.1 % and a cent, so
                // rounding each row does not matter here, unlike in the check to the cent below.
                sum += sample_quantity() * (p.material + p.labour);
            }
            // The wall and the lights have no price: the project's total is the floor's.
            const int total = row_named(table, QStringLiteral("Project total"));
            // Looked up by its description like an ordinary row, so the table must use this exact
            // wording.
            require(total >= 0, QStringLiteral("the budget has no \"Project total\" row"));
            require_figure(table_number(table, total, QStringLiteral("Total")), sum,
                           QStringLiteral("the budget's project total"));
        }
        // To the cent, from the drawn points: each row rounded, the project the sum of its rows.
        for (const HandRow& row : hand_rows(prices)) {
            // These checks also run on a user's own drawing and in feet, since they need only the
            // clicked points and the typed prices.
            const int at = row_named(table, row.name);
            require(at >= 0, QStringLiteral("the budget has no row \"%1\"").arg(row.name));
            require_cents(table_number(table, at, QStringLiteral("Total")), row.total,
                          QStringLiteral("budget \"%1\" (%2 %3 x %4 + x %5, each to the cent)")
                              .arg(row.name)
                              .arg(row.quantity, 0, 'f', 4)
                              .arg(area_unit())
                              .arg(row.material, 0, 'f', 2)
                              .arg(row.labour, 0, 'f', 2));
        }
        const int total = row_named(table, QStringLiteral("Project total"));
        require(total >= 0, QStringLiteral("the budget has no \"Project total\" row"));
        // The table's project row must equal the sum of the rounded rows, which can differ by a
        // cent or more from rounding the whole sum once.
        require_cents(table_number(table, total, QStringLiteral("Total")), hand_total(prices),
                      QStringLiteral("budget project total (sum of the rounded rows)"));
        shoot(picture);
    }

    // File > Export Excel: the sheets to write are ticked in a dialog, and the workbook lands in the
    // exports folder; read back, its rows carry the budget's figures.
    void budget_workbook(const std::vector<Priced>& prices, const char* picture)
    {
        // Receives the path of the written file from the message box, so the walk reads the file
        // the window itself names.
        QString told;
        expect_box_ = [&told](const QString& kind, const QString& title, const QString& text) {
            if (kind != QLatin1String("information") || title != QLatin1String("Export") ||
                !text.startsWith(QLatin1String("Excel exported to:\n")))
                return false;
            // The box says "Excel exported to:" on the first line and the path on the second,
            // which section number 1 picks out.
            told = text.section(QLatin1Char('\n'), 1, 1);
            return true;
        };
        on_dialog_ = [this, picture](QDialog& dialog) {
            require(
                dialog.windowTitle() == QLatin1String("Export Excel sheets"),
                QStringLiteral("Export Excel opened \"%1\", not the sheet choice").arg(dialog.windowTitle()));
            dialog.show();
            shoot(picture, &dialog);
            // The sheet choice is confirmed as proposed; no box in it is ticked or cleared by the
            // walk.
            press_ok(dialog);
            return dialog.result();
        };
        require(win_.act_export_excel != nullptr && win_.act_export_excel->isEnabled(),
                QStringLiteral("File > Export Excel is missing or disabled"));
        // The File menu's action is triggered directly. raise_answer_failure follows because this
        // path does not go through click, which would do it.
        win_.act_export_excel->trigger();
        QCoreApplication::processEvents();
        raise_answer_failure();
        on_dialog_ = nullptr;
        expect_box_ = nullptr;
        require(!told.isEmpty(), QStringLiteral("the export named no workbook"));
        // The opener installed in the constructor noted the path, which shows that the window also
        // tried to open the workbook for the user.
        require(opened_.contains(told), QStringLiteral("the workbook %1 was not opened").arg(told));
        const Workbook book = read_workbook(told);
        // Pairs of description and amount from the sheets that have both columns. A list and not a
        // map keeps the file's order, and lookups take the first match.
        std::vector<std::pair<QString, double>> totals;
        for (const Sheet& sheet : book.sheets) {
            int description = -1;
            int total = -1;
            for (int c = 0; c < sheet.column_count(); ++c) {
                const QString head = sheet.value(0, c).to_text();
                if (head == QLatin1String("Description"))
                    description = c;
                else if (head.startsWith(QLatin1String("Total (")))
                    total = c;
            }
            // Sheets without a Description and a Total column are other reports and are passed
            // over.
            if (description < 0 || total < 0)
                continue;
            for (int r = 1; r < sheet.row_count(); ++r) {
                const CellValue amount = sheet.value(r, total);
                // Header rows and section lines carry no number in the total column, so they drop
                // out here.
                if (amount.kind == CellValue::Kind::Number)
                    totals.emplace_back(sheet.value(r, description).to_text(), amount.number);
            }
        }
        require(!totals.empty(), QStringLiteral("the workbook %1 has no budget sheet").arg(told));
        for (const HandRow& row : hand_rows(prices)) {
            const auto found = std::find_if(totals.begin(), totals.end(),
                                            [&row](const auto& line) { return line.first == row.name; });
            require(found != totals.end(), QStringLiteral("the workbook has no row \"%1\"").arg(row.name));
            require_cents(
                found->second, row.total,
                QStringLiteral("workbook \"%1\" (read back, %2)").arg(row.name, QFileInfo(told).fileName()));
        }
        // Either wording of the total row is accepted, and the first one found is used.
        const auto project = std::find_if(totals.begin(), totals.end(), [](const auto& line) {
            return line.first == QLatin1String("Project total") || line.first == QLatin1String("Total");
        });
        require(project != totals.end(), QStringLiteral("the workbook has no project total row"));
        require_cents(
            project->second, hand_total(prices),
            QStringLiteral("workbook \"%1\" (read back, sum of the rounded rows)").arg(project->first));
        // The remaining checks need the known areas of the generated plan.
        if (!options_.pdf_path.isEmpty())
            return;
        for (const Priced& p : prices) {
            const auto found = std::find_if(totals.begin(), totals.end(),
                                            [&p](const auto& row) { return row.first == p.name; });
            require(found != totals.end(), QStringLiteral("the workbook has no row \"%1\"").arg(p.name));
            require_figure(found->second, sample_quantity() * (p.material + p.labour),
                           QStringLiteral("the workbook's total of \"%1\"").arg(p.name));
        }
    }

    // The Quote tab made from the budget, the client's name typed, then Preview > "Save PDF...":
    // the file holds the quote's total.
    void quote_pdf(const std::vector<Priced>& prices, const char* quote_picture, const char* preview_picture,
                   const QString& pdf_name)
    {
        click_tab(QStringLiteral("Quote"));
        ui::QuoteTab* tab = ui::quote_controller::quote_tab(win_);
        require(tab != nullptr, QStringLiteral("the Quote tab is not built"));
        // The button is found by its object name, which holds its caption after a fixed prefix.
        click(named_button(tab, QStringLiteral("quote_btn_Create from Budget")), "Create from Budget");
        require(tab->quote_table->rowCount() > 0, QStringLiteral("the quote has no rows"));
        tab->quote_client->setFocus();
        tab->quote_client->selectAll();
        QTest::keyClicks(tab->quote_client, QStringLiteral("Mari Tamm"));
        // Tab leaves the field, which is what ends the editing of a line edit, so the client's
        // name is taken over before the quote is saved.
        QTest::keyClick(tab->quote_client, Qt::Key_Tab);
        // The character class takes a sign, digits, both decimal separators and plain, no-break
        // and narrow no-break spaces, so the total is read however the amounts are grouped.
        const QRegularExpressionMatch found =
            QRegularExpression(QStringLiteral("Quote total: ([-0-9 .,\u00a0\u202f]+)"))
                .match(tab->quote_summary_label->text());
        require(found.hasMatch(),
                QStringLiteral("the quote shows no total: ") + tab->quote_summary_label->text());
        const double total = parse_number(found.captured(1));
        if (options_.pdf_path.isEmpty()) {
            double sum = 0.0;
            for (const Priced& p : prices)
                sum += sample_quantity() * (p.material + p.labour);
            require_figure(total, sum, QStringLiteral("the quote's total"));
        }
        // The quote has to arrive at the same total as the budget: the sum of rows that are each
        // rounded to the cent.
        require_cents(total, hand_total(prices), QStringLiteral("quote total on the Quote tab"));
        shoot(quote_picture);

        const QString path = QDir(options_.scratch_dir).filePath(pdf_name);
        // Answers the save prompt that the preview's button opens. A save prompt that comes while
        // this is empty is recorded as unexpected.
        save_path_ = path;
        on_dialog_ = [this, preview_picture](QDialog& dialog) {
            dialog.show();
            QPushButton* save = nullptr;
            // The preview is searched for a button with this exact caption, since it is the only
            // thing the walk presses in that dialog.
            for (QPushButton* b : dialog.findChildren<QPushButton*>()) {
                if (b->text() == QLatin1String("Save PDF..."))
                    save = b;
            }
            require(save != nullptr, QStringLiteral("the preview has no \"Save PDF...\" button"));
            // The pages in view are rendered on a worker: the picture shows them once they are in.
            QWidget* pages = nullptr;
            for (QWidget* w : dialog.findChildren<QWidget*>()) {
                // The page area is recognised by having the property at all; its value is read
                // afterwards.
                if (w->property("pages_ready").isValid())
                    pages = w;
            }
            require(pages != nullptr, QStringLiteral("the preview shows no pages"));
            // Events are processed inside the dialog's handler here, so the worker's finished
            // pages can reach the preview while the dialog stays open.
            wait_until([pages] { return pages->property("pages_ready").toInt() > 0; },
                       QStringLiteral("the preview's first page"));
            shoot(preview_picture, &dialog);
            QTest::mouseClick(save, Qt::LeftButton);
            // The preview is only looked at, so it ends as dismissed; whether the file was saved
            // is decided by reading it below.
            return int(QDialog::Rejected);
        };
        click(named_button(tab, QStringLiteral("quote_btn_Preview")), "Preview");
        on_dialog_ = nullptr;
        save_path_.clear();
        QFile file(path);
        require(file.open(QIODevice::ReadOnly), QStringLiteral("\"Save PDF...\" wrote no %1").arg(path));
        const QByteArray bytes = file.readAll();
        QString text;
        // The PDF is opened with the program's own engine and read back character by character, so
        // the checks cover what is printed and not what was meant to be.
        const PdfDocument pdf = PdfDocument::open(bytes);
        for (int page = 0; page < pdf.page_count(); ++page) {
            for (const PdfTextBlock& block : pdf.page_text(page)->blocks) {
                for (const PdfTextLine& line : block.lines) {
                    for (const PdfTextChar& c : line.chars)
                        text += QString::fromUcs4(&c.code, 1);
                    // A line break after each text line keeps an amount at the end of one line
                    // apart from a number at the start of the next.
                    text += QLatin1Char('\n');
                }
            }
        }
        // The writer sets words apart with tabs.
        text.replace(QLatin1Char('\t'), QLatin1Char(' '));
        require(text.contains(QLatin1String("Mari Tamm")),
                QStringLiteral("the quote PDF does not name the client"));
        std::vector<double> amounts;
        // An amount has to begin and end with a digit, so a full stop after it is left out. Single
        // digits do not match, as at least two are needed.
        const QRegularExpression number(QStringLiteral("[0-9][0-9 .,\u00a0\u202f]*[0-9]"));
        for (auto it = number.globalMatch(text); it.hasNext();)
            amounts.push_back(parse_number(it.next().captured(0)));
        // The amounts are printed to the cent, so a match may be off by just over half a cent.
        const auto has = [&amounts](double value) {
            return std::any_of(amounts.begin(), amounts.end(),
                               [value](double a) { return std::abs(a - value) < 0.006; });
        };
        require(has(total), QStringLiteral("the quote PDF does not show the total %1").arg(total, 0, 'f', 2));
        // When the hand total is missing from the PDF, the figure shows the quote tab's total
        // instead, so the table tells the two values apart.
        note(QStringLiteral("quote PDF shows the total (read back)"), hand_total(prices),
             has(hand_total(prices)) ? hand_total(prices) : total, has(hand_total(prices)));
        const double vat = tab->quote_vat_percent->value();
        if (vat > 0.0) {
            // Multiplying by 100 + VAT gives the amount in cents, which is rounded before it is
            // divided: 1000.10 with 24 % gives 124012.4, then 124012, so 1240.12.
            const double with_vat = std::round(total * (100.0 + vat)) / 100.0;
            require(
                has(with_vat),
                QStringLiteral("the quote PDF does not show the total with VAT %1").arg(with_vat, 0, 'f', 2));
            // The VAT on the rounded total, rounded to the cent half away from zero.
            const double by_hand = cents(hand_total(prices) * (100.0 + vat) / 100.0);
            note(QStringLiteral("quote PDF total with VAT %1 % (read back)").arg(vat), by_hand,
                 has(by_hand) ? by_hand : with_vat, has(by_hand));
            // The figure is noted first and required second, so it appears in the printed table
            // even when it stops the walk.
            require(has(by_hand),
                    QStringLiteral("the quote PDF does not show the total with VAT %1 worked out by hand")
                        .arg(by_hand, 0, 'f', 2));
        }
    }

    // The Email tab: the mail server's settings, a recipient typed in, the floor's line and the
    // budget workbook chosen, Send; the server got one message for the recipient with the workbook.
    void bid_request()
    {
        // Lives as long as this step, so no connection may remain open after the function returns.
        // It is new for each request, which is why send_one can expect exactly one message.
        GuideMailServer server(options_.scratch_dir);
        ui::EmailSendDialog* email = email_tab_for(server);

        const QString address = QStringLiteral("mari.tamm@example.com");
        QTest::keyClicks(email->edit_manual_name, QStringLiteral("Mari Tamm"));
        QTest::keyClicks(email->edit_manual_email, address);
        click(email->btn_add_manual_email, "Add email");
        // One chosen contact shows that adding the address also ticked it, and that no other
        // contact is ticked.
        require(email->_collect_selected_contacts().size() == 1,
                QStringLiteral("the typed recipient is not the one chosen"));
        // Ticks the top-level lines; the check below looks at what the tab then counts as chosen.
        for (int i = 0; i < email->summary_tree->topLevelItemCount(); ++i)
            email->summary_tree->topLevelItem(i)->setCheckState(0, Qt::Checked);
        require(!email->_selected_summary_entries().empty(),
                QStringLiteral("the Email tab lists no item to send"));
        email->chk_attach_excel->setChecked(true);
        shoot("16-email.png");

        const ReceivedMail mail = send_one(server, email, address);
        // The name in front of "_budget.xlsx" is left open; the quotes round the file name are
        // optional, since a mail may be written either way.
        const QRegularExpression attachment(QStringLiteral("filename=\"?[^\"\\r\\n]*_budget\\.xlsx"));
        require(attachment.match(QString::fromUtf8(mail.data)).hasMatch(),
                QStringLiteral("the message has no budget workbook attached"));
        require(mail.data.contains(
                    "Content-Type: application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"),
                QStringLiteral("the attachment is not a workbook"));
        shoot("17-email-sent.png");
    }

    // The Email tab, with the walk's own mail server typed into its settings.
    ui::EmailSendDialog* email_tab_for(GuideMailServer& server)
    {
        // Asked first, so a missing openssl is reported by its own message and not as a failed
        // connection later.
        require(server.listening(),
                QStringLiteral("the walk's mail server did not start: ") + server.error());
        click_tab(QStringLiteral("Email"));
        ui::EmailSendDialog* email = win_.email_widget;
        require(email != nullptr, QStringLiteral("the Email tab is not built"));
        // The tab shows at once and fills its lines once the budget and the tree are built.
        wait_until(
            [email] { return !email->summary_tree_building() && !email->subcomponent_list_building(); },
            QStringLiteral("the Email tab's lines"));
        // The settings are typed for each server anew, because its port and its certificate differ
        // from the last one's.
        smtp_settings(server, email);
        return email;
    }

    // The mail server's settings typed into the SMTP settings form.
    void smtp_settings(GuideMailServer& server, ui::EmailSendDialog* email)
    {
        // The server's certificate is its own authority; a real server's is checked against the
        // system's.
        email->smtp_ca_file = server.certificate_file();
        // The server is captured by reference, and the handler is cleared at the end of this
        // function, before the server can go.
        on_dialog_ = [&server](QDialog& dialog) {
            auto* settings = dynamic_cast<ui::SmtpSettingsDialog*>(&dialog);
            require(settings != nullptr, QStringLiteral("SMTP settings opened no settings form"));
            settings->show();
            settings->edit_host->setText(QStringLiteral("127.0.0.1"));
            // The system chose the port when the server started to listen, so it is read from the
            // server and not written here.
            settings->spin_port->setValue(server.port());
            settings->chk_ssl->setChecked(true);
            settings->edit_username->setText(QStringLiteral("estimator@example.com"));
            settings->edit_password->setText(QStringLiteral("guide"));
            settings->chk_remember->setChecked(false);
            QTest::mouseClick(settings->btn_ok, Qt::LeftButton);
            // The form was closed by its OK button, so the result is the one it set itself.
            return settings->result();
        };
        click(email->btn_smtp_settings, "SMTP settings");
        on_dialog_ = nullptr;
    }

    // Send, and the one message the server got for the address.
    ReceivedMail send_one(GuideMailServer& server, ui::EmailSendDialog* email, const QString& address)
    {
        QString told;
        // Takes only the box that reports the send. Another one, a warning for instance, is
        // refused here and so ends up in unexpected_, whose text the message below prints.
        expect_box_ = [&told](const QString& kind, const QString& title, const QString& text) {
            if (kind != QLatin1String("information") || title != QLatin1String("Email") ||
                !text.startsWith(QLatin1String("Sent ")))
                return false;
            told = text;
            return true;
        };
        click(email->btn_send, "Send");
        // Sending runs on a thread of its own while this loop turns the events the mail server
        // needs as well. Both pointers must be null again before the send counts as finished.
        wait_until(
            [email] { return email->_email_send_thread == nullptr && email->_email_send_worker == nullptr; },
            QStringLiteral("the message to go"));
        // The result box may come from an event still queued, so the events are worked off before
        // the expectation is withdrawn.
        settle();
        expect_box_ = nullptr;
        require(told == QLatin1String("Sent 1 email(s)."),
                QStringLiteral("the send ended with \"%1\" (status \"%2\"; %3)")
                    .arg(told, email->lbl_status->text(), unexpected_.join(QStringLiteral("; "))));
        // Holds only for a server that has received nothing before, so each request starts its
        // own.
        require(server.received().size() == 1,
                QStringLiteral("the server got %1 messages, not 1").arg(server.received().size()));
        const ReceivedMail& mail = server.received().front();
        require(mail.recipients == QStringList{address},
                QStringLiteral("the message went to %1").arg(mail.recipients.join(QStringLiteral(", "))));
        // The recipient may stand in the header alone or between angle brackets after a name.
        require(mail.data.contains("To: " + address.toUtf8()) ||
                    mail.data.contains("<" + address.toUtf8() + ">"),
                QStringLiteral("the message does not name its recipient"));
        // Returns a copy, so the message can be used after the server has gone.
        return mail;
    }

    // ---- Past the guide --------------------------------------------------------------------------

    // The top bar's unit choice, from the keyboard: the entry below "Metric (m)" is "Imperial (ft)".
    void switch_to_feet(const char* picture = "18-units-imperial.png")
    {
        QComboBox* units = win_.cb_unit_system;
        require(units != nullptr, QStringLiteral("the top bar has no unit choice"));
        // Starting from metric is required, since book prices and hand figures switch on the
        // option alone and would not notice a project already in feet.
        require(units->currentData().toString() == QLatin1String("metric"),
                QStringLiteral("the project is not in metric units to start with"));
        const int feet = units->findData(QStringLiteral("imperial"));
        require(feet >= 0, QStringLiteral("the unit choice offers no imperial units"));
        units->setFocus();
        // Moves by arrow keys until the wanted entry is current, in the direction where it lies.
        // Each key press must move the choice, otherwise the loop would not end; the check after
        // it turns that into a failed step.
        while (units->currentIndex() != feet) {
            const int was = units->currentIndex();
            QTest::keyClick(units, feet > was ? Qt::Key_Down : Qt::Key_Up);
            require(units->currentIndex() != was,
                    QStringLiteral("the arrow key did not move the unit choice"));
        }
        QCoreApplication::processEvents();
        // The project's own setting is looked at as well as the list, because the list could
        // change without the project following.
        require(win_.standard_section().unit_system == QLatin1String("imperial"),
                QStringLiteral("choosing \"%1\" left the project in %2")
                    .arg(units->currentText(), win_.standard_section().unit_system));
        require(units->currentText() == QLatin1String("Imperial (ft)"),
                QStringLiteral("the unit choice shows \"%1\"").arg(units->currentText()));
        if (picture != nullptr)
            shoot(picture);
    }

    // File > Save Project into a file of the run's own, then File > Open Project on it: the project
    // comes back with its items, measurements, units and budget.
    void save_and_reopen()
    {
        const QString path = QDir(options_.scratch_dir).filePath(QStringLiteral("Sample house.morv"));
        // The save prompt answers with this path for the one trigger below and is emptied right
        // after, so a later save cannot write over the file unnoticed.
        save_path_ = path;
        require(win_.act_save_project != nullptr && win_.act_save_project->isEnabled(),
                QStringLiteral("File > Save Project is missing or disabled"));
        win_.act_save_project->trigger();
        QCoreApplication::processEvents();
        save_path_.clear();
        require(QFileInfo(path).isFile() && QFileInfo(path).size() > 0,
                QStringLiteral("Save Project wrote no %1").arg(path));
        // Noted before the open, because afterwards the window holds the newly read project.
        const std::size_t items = win_.takeoff_section().items.size();
        const std::size_t measurements = win_.takeoff_section().measurements.size();
        const QString units = win_.standard_section().unit_system;

        // While this is set, the open prompt gives this file and not the plan.
        open_path_ = path;
        require(win_.act_open_project != nullptr && win_.act_open_project->isEnabled(),
                QStringLiteral("File > Open Project is missing or disabled"));
        win_.act_open_project->trigger();
        QCoreApplication::processEvents();
        open_path_.clear();
        raise_answer_failure();
        // The paths are compared as file information, not as text, so two spellings of one file
        // count as equal.
        require(win_.session_section().project_save_path.has_value() &&
                    QFileInfo(*win_.session_section().project_save_path) == QFileInfo(path),
                QStringLiteral("the window did not open %1").arg(path));
        require(win_.takeoff_section().items.size() == items &&
                    win_.takeoff_section().measurements.size() == measurements,
                QStringLiteral("the opened project has %1 items and %2 measurements, not %3 and %4")
                    .arg(win_.takeoff_section().items.size())
                    .arg(measurements)
                    .arg(items)
                    .arg(measurements));
        require(win_.standard_section().unit_system == units,
                QStringLiteral("the opened project is in %1 units, not %2")
                    .arg(win_.standard_section().unit_system, units));
        require(win_.cb_unit_system->currentData().toString() == units,
                QStringLiteral("the unit choice shows \"%1\" for a project in %2 units")
                    .arg(win_.cb_unit_system->currentText(), units));
        // The rooms are found again by the ids taken when they were drawn, so this also shows that
        // ids survive saving and opening.
        note(QStringLiteral("rooms' quantity after the open (%1, from the points)").arg(area_unit()),
             rooms_quantity_by_hand(), rooms_quantity_in_window(),
             std::abs(rooms_quantity_in_window() - rooms_quantity_by_hand()) < 1e-6);
        // Repeats the whole budget check on the reopened project: the prices have to come back
        // with it, or be found in the price book again.
        budget(book_prices(), "19-reopened.png");
    }

    // The Email tab straight after the open: settings, a supplier as recipient, every line, the
    // supplier workbook and the viewer ZIP ticked, Send.
    void bid_request_with_viewer()
    {
        GuideMailServer server(options_.scratch_dir);
        ui::EmailSendDialog* email = email_tab_for(server);
        const QString address = QString::fromLatin1(kSupplierAddress);
        // The recipient of the first request may still be ticked, so the list is cleared before
        // the supplier is added and counted.
        for (QTreeWidgetItemIterator it(email->contacts_tree); *it != nullptr; ++it)
            (*it)->setCheckState(0, Qt::Unchecked);
        QTest::keyClicks(email->edit_manual_name, QStringLiteral("Saar Floors"));
        QTest::keyClicks(email->edit_manual_email, address);
        click(email->btn_add_manual_email, "Add email");
        require(email->_collect_selected_contacts().size() == 1,
                QStringLiteral("%1 recipients are chosen, not the supplier alone")
                    .arg(email->_collect_selected_contacts().size()));
        // The lines are ticked by index below, so at least one has to be there first.
        wait_until([email] { return email->summary_tree->topLevelItemCount() > 0; },
                   QStringLiteral("the Email tab's list of lines"));
        for (int i = 0; i < email->summary_tree->topLevelItemCount(); ++i) {
            QTreeWidgetItem* line = email->summary_tree->topLevelItem(i);
            if (line->checkState(0) != Qt::Checked)
                line->setCheckState(0, Qt::Checked);
        }
        require(!email->_selected_summary_entries().empty(),
                QStringLiteral("the Email tab lists no item to send"));
        // Clicked only when not yet ticked, because a click on a ticked box would clear it. Either
        // box may already be on from before.
        for (QCheckBox* box : {email->chk_attach_excel, email->chk_attach_viewer}) {
            if (!box->isChecked())
                click(box, qPrintable(box->text()));
            require(box->isChecked(), QStringLiteral("a click did not tick \"%1\"").arg(box->text()));
        }
        require(
            email->chk_attach_viewer->text().startsWith(QLatin1String("Attach viewer ZIP")),
            QStringLiteral("the second attachment box says \"%1\"").arg(email->chk_attach_viewer->text()));
        shoot("20-email-viewer-zip.png");

        const ReceivedMail mail = send_one(server, email, address);
        const QString text = QString::fromUtf8(mail.data);
        // The parentheses capture the attachment's file name, which is used to find its body and
        // to name the kept copy.
        const QRegularExpression workbook(QStringLiteral("filename=\"?([^\"\\r\\n]*_budget\\.xlsx)"));
        const QRegularExpression viewer(QStringLiteral("filename=\"?([^\"\\r\\n]*\\.zip)"));
        require(workbook.match(text).hasMatch(),
                QStringLiteral("the message has no supplier workbook attached"));
        require(viewer.match(text).hasMatch(), QStringLiteral("the message has no viewer ZIP attached"));
        const QByteArray zip = attachment_bytes(mail.data, viewer.match(text).captured(1));
        // These four bytes open a ZIP file whose first record is a packed file.
        require(zip.startsWith("PK\x03\x04"), QStringLiteral("the viewer attachment is not a ZIP file"));
        // File names stand uncompressed in a ZIP, so the extension can be searched for in the raw
        // bytes without unpacking.
        require(zip.contains(".morvview"), QStringLiteral("the viewer ZIP holds no .morvview file"));
        // The attached workbook is kept on disk for the next step, which plays the supplier and
        // reads it from here.
        supplier_workbook_ = QDir(options_.scratch_dir).filePath(workbook.match(text).captured(1));
        QFile file(supplier_workbook_);
        require(file.open(QIODevice::WriteOnly) &&
                    file.write(attachment_bytes(mail.data, workbook.match(text).captured(1))) > 0,
                QStringLiteral("cannot keep the attached workbook in ") + supplier_workbook_);
        file.close();
        shoot("21-email-viewer-sent.png");
    }

    // What a supplier does in a spreadsheet program: the attached workbook with its unit prices filled
    // in, everything else as it came.
    void supplier_fills_workbook()
    {
        // Copies the attached workbook cell by cell into a new file, changing the two price cells
        // of the rows that are known by name. Formulas and values are carried over; the rest of
        // the formatting is not copied.
        const Workbook book = read_workbook(supplier_workbook_);
        require(!book.sheets.empty(), QStringLiteral("the attached workbook has no sheet"));
        offer_workbook_ = QDir(options_.scratch_dir).filePath(QStringLiteral("Saar Floors offer.xlsx"));
        WorkbookWriter writer(offer_workbook_);
        int filled = 0;
        const std::vector<Priced> offers = offer_prices();
        for (const Sheet& sheet : book.sheets) {
            const int out = writer.add_sheet(sheet.name);
            // The header row: the one with a "Code" and a "Description" cell.
            int header = -1;
            // Reset for each sheet, so the columns found on one are not used on the next.
            int description = -1;
            int material = -1;
            int labour = -1;
            int quantity = -1;
            // The header may stand below some title lines, so up to 40 rows are searched, and the
            // search ends at the first that has both a code and a description.
            for (int r = 0; r < std::min(sheet.row_count(), 40) && header < 0; ++r) {
                int code = -1;
                for (int c = 0; c < sheet.column_count(); ++c) {
                    // Trimmed and in lower case, so the headings match whatever their capitals or
                    // surrounding spaces.
                    const QString head = sheet.value(r, c).to_text().trimmed().toLower();
                    if (head == QLatin1String("code"))
                        code = c;
                    else if (head == QLatin1String("description"))
                        description = c;
                    else if (head == QLatin1String("qty") || head == QLatin1String("quantity"))
                        quantity = c;
                    else if (head.startsWith(QLatin1String("material unit")))
                        material = c;
                    else if (head.startsWith(QLatin1String("labor unit")) ||
                             head.startsWith(QLatin1String("labour unit")))
                        labour = c;
                }
                // Price and quantity columns are not required here; they are asked for when a row
                // that needs them turns up.
                if (code >= 0 && description >= 0)
                    header = r;
            }
            for (const SheetRow& row : sheet.rows) {
                const Priced* offer = nullptr;
                // Rows up to the header are copied unchanged, and so is a whole sheet in which no
                // header was found.
                if (header >= 0 && row.row > header) {
                    const QString name = sheet.value(row.row, description).to_text().trimmed();
                    for (const Priced& p : offers)
                        if (p.name == name)
                            offer = &p;
                }
                for (const SheetCell& cell : row.cells) {
                    // The price cells of such a row are left out of the copy and written below, so
                    // no cell is written twice.
                    if (offer != nullptr && (cell.col == material || cell.col == labour))
                        continue;
                    const CellValue& v = cell.value;
                    // Formulas are looked at first, because such a cell may also hold the number
                    // it last gave. That number is passed along as the cached result.
                    if (!v.formula.isEmpty())
                        writer.write_formula(out, row.row, cell.col, v.formula, {},
                                             v.kind == CellValue::Kind::Number
                                                 ? std::optional<double>(v.number)
                                                 : std::nullopt);
                    else if (v.kind == CellValue::Kind::Number)
                        writer.write_number(out, row.row, cell.col, v.number);
                    else if (v.kind == CellValue::Kind::Bool)
                        writer.write_boolean(out, row.row, cell.col, v.boolean);
                    else if (v.kind == CellValue::Kind::Text)
                        writer.write_string(out, row.row, cell.col, v.text);
                }
                if (offer != nullptr) {
                    const CellValue qty = quantity >= 0 ? sheet.value(row.row, quantity) : CellValue();
                    require(
                        qty.kind == CellValue::Kind::Number,
                        QStringLiteral("the supplier workbook gives \"%1\" no quantity").arg(offer->name));
                    // import_offer needs this quantity, as shown in the workbook, to work out the
                    // offer's total. The tolerance after it is divided by the quantity because
                    // require_close multiplies it again, which leaves 0.0005 in absolute terms,
                    // half of the third decimal.
                    offer_quantity_[offer->name] = qty.number;
                    // The workbook shows the quantity to three decimals.
                    require_close(qty.number, rooms_quantity_by_hand(),
                                  QStringLiteral("supplier workbook qty of \"%1\" (%2, from the points)")
                                      .arg(offer->name, area_unit()),
                                  0.0005 / std::max(1.0, rooms_quantity_by_hand()) + 1e-9);
                    require(material >= 0 && labour >= 0,
                            QStringLiteral(
                                "the supplier workbook has no material and labour unit price columns"));
                    writer.write_number(out, row.row, material, offer->material);
                    writer.write_number(out, row.row, labour, offer->labour);
                    // Counted so that the check after the loop notices a product whose row is
                    // absent from the workbook.
                    ++filled;
                }
            }
        }
        // The file has to be complete before the next step opens it, so it is closed here and not
        // left to the destructor.
        writer.close();
        require(filled == int(offer_prices().size()),
                QStringLiteral("the supplier workbook has %1 of the %2 priced rows")
                    .arg(filled)
                    .arg(offer_prices().size()));
    }

    // Procurement: the package the bid request made, "Import returned Excel" with the filled
    // workbook and the supplier's name; the comparison totals the offer.
    void import_offer()
    {
        click_tab(QStringLiteral("Procurement"));
        ui::ProcurementTab* tab = ui::procurement_controller::procurement_tab(win_);
        require(tab != nullptr, QStringLiteral("the Procurement tab is not built"));
        QListWidget* list = tab->procurement_list;
        wait_until([list] { return list->count() > 0; }, QStringLiteral("a bid package in the list"));
        // The package the supplier's request made: the one whose recipients hold the supplier.
        const auto supplier_package = [this] {
            // Asked anew on each call, since the selection changes with every click. The
            // supplier's address is searched for in the package's whole JSON text, so it does not
            // matter under which key the recipients are kept.
            const Json* package = ui::procurement_controller::_selected_package(win_);
            return package != nullptr &&
                   QString::fromStdString(package->dump()).contains(QLatin1String(kSupplierAddress));
        };
        // Clicks through the list until the right package is selected. When it is selected
        // already, no click is made.
        for (int i = 0; i < list->count() && !supplier_package(); ++i) {
            list->scrollToItem(list->item(i));
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              list->visualItemRect(list->item(i)).center());
            QCoreApplication::processEvents();
        }
        require(supplier_package(), QStringLiteral("no click selected the bid package sent to the supplier"));
        // Two prompts come up during the import: the file to open and the supplier's name. Both
        // answers are set before the click and emptied after it.
        open_path_ = offer_workbook_;
        supplier_answer_ = QStringLiteral("Saar Floors");
        click(tab->btn_proc_import_offer, "Import returned Excel");
        open_path_.clear();
        supplier_answer_.clear();
        // Fetched again after the import, because the pointer from before may no longer refer to
        // the stored package.
        const Json* package = ui::procurement_controller::_selected_package(win_);
        require(package != nullptr && package->contains("offers") && (*package)["offers"].size() == 1,
                QStringLiteral("the package has no imported offer"));
        settle();
        // The offer's column of the comparison, on the project's total row.
        const double total = comparison_total(tab->procurement_table, QStringLiteral("Saar Floors"));
        // The supplier prices the quantities the workbook shows him: each row his quantity times his
        // two unit prices, to the cent.
        double by_hand = 0.0;
        // In metric, a shown quantity of 50.123 gives 50.123 x 53.95 = 2704.14 and 50.123 x 16.15
        // = 809.49, each rounded first, so 3513.63 together.
        for (const Priced& p : offer_prices())
            by_hand += cents(offer_quantity_.at(p.name) * (p.material + p.labour));
        require_cents(
            total, cents(by_hand),
            QStringLiteral("comparison total of the offer (workbook qty x offer prices, rows to the cent)"));
        shoot("22-offer-imported.png");
    }

    void use_offer_prices()
    {
        // Relies on the package that import_offer left selected, as the list of offers belongs to
        // it.
        ui::ProcurementTab* tab = ui::procurement_controller::procurement_tab(win_);
        QComboBox* offers = tab->cbo_proc_budget_offer;
        require(offers->isEnabled(), QStringLiteral("the budget offer choice is disabled"));
        // Matched by how it starts, because the entry may carry more than the supplier's name.
        const int saar = offers->findText(QStringLiteral("Saar Floors"), Qt::MatchStartsWith);
        require(saar >= 0, QStringLiteral("the budget offer choice has no \"Saar Floors\""));
        offers->setFocus();
        while (offers->currentIndex() != saar) {
            const int was = offers->currentIndex();
            QTest::keyClick(offers, saar > was ? Qt::Key_Down : Qt::Key_Up);
            require(offers->currentIndex() != was,
                    QStringLiteral("the arrow key did not move the offer choice"));
        }
        QCoreApplication::processEvents();
        QString told;
        // Accepts any information box with this title and keeps its text, so a different message
        // shows up in the comparison below with its wording.
        expect_box_ = [&told](const QString& kind, const QString& title, const QString& text) {
            if (kind != QLatin1String("information") || title != QLatin1String("Bid comparison"))
                return false;
            told = text;
            return true;
        };
        click(tab->btn_proc_apply_budget, "Use prices in budget");
        expect_box_ = nullptr;
        // The number in the message is the number of priced rows, which shows that no row of the
        // offer was left out.
        const QString expected =
            QStringLiteral("Applied %1 row price(s) from Saar Floors to Budget.").arg(offer_prices().size());
        // Noted as a figure with 0 on both sides, just to place the message in the printed table.
        note(QStringLiteral("\"Use prices in budget\" says: %1").arg(told), 0.0, 0.0, told == expected);
        require(told == expected,
                QStringLiteral("\"Use prices in budget\" said \"%1\", not \"%2\"").arg(told, expected));
        shoot("23-offer-prices-used.png");
    }

    // The offer's total on the comparison's total row, in the first column whose header names the
    // supplier and a total.
    double comparison_total(QTableWidget* table, const QString& supplier)
    {
        int column = -1;
        // The first pass looks for a heading with both the supplier and a total; if there is none,
        // the second takes the first column that names the supplier.
        for (int c = 0; c < table->columnCount() && column < 0; ++c) {
            const QTableWidgetItem* head = table->horizontalHeaderItem(c);
            if (head != nullptr && head->text().contains(supplier) &&
                head->text().contains(QLatin1String("total"), Qt::CaseInsensitive))
                column = c;
        }
        for (int c = 0; c < table->columnCount() && column < 0; ++c) {
            const QTableWidgetItem* head = table->horizontalHeaderItem(c);
            if (head != nullptr && head->text().contains(supplier))
                column = c;
        }
        require(column >= 0,
                QStringLiteral("the comparison has no column for %1: %2").arg(supplier, dump(table)));
        // Searched from the bottom up, since the project's total comes last and rows further up
        // could also begin with "Total".
        for (int r = table->rowCount() - 1; r >= 0; --r) {
            for (int c = 0; c < table->columnCount(); ++c) {
                const QTableWidgetItem* cell = table->item(r, c);
                if (cell != nullptr &&
                    cell->text().trimmed().startsWith(QLatin1String("Total"), Qt::CaseInsensitive) &&
                    table->item(r, column) != nullptr)
                    return parse_number(table->item(r, column)->text());
            }
        }
        throw StepFailed(QStringLiteral("the comparison has no total row: ") + dump(table));
    }

    static QString dump(QTableWidget* table)
    {
        // The table as text, headings first, for failure messages: it shows what was on the screen
        // when a column or row was not found. Empty cells keep their place.
        QStringList lines;
        QStringList heads;
        for (int c = 0; c < table->columnCount(); ++c)
            heads << (table->horizontalHeaderItem(c) != nullptr ? table->horizontalHeaderItem(c)->text()
                                                                : QString());
        lines << heads.join(QStringLiteral(" | "));
        for (int r = 0; r < table->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < table->columnCount(); ++c)
                cells << (table->item(r, c) != nullptr ? table->item(r, c)->text() : QString());
            lines << cells.join(QStringLiteral(" | "));
        }
        return lines.join(QLatin1Char('\n'));
    }

    // The decoded body of the message's part that carries the file name.
    static QByteArray attachment_bytes(const QByteArray& message, const QString& file_name)
    {
        // Starts from the file name in the part's headers and works outwards: back to the boundary
        // before it and on to the empty line that ends the headers.
        const qsizetype named = message.indexOf(file_name.toUtf8());
        require(named >= 0, QStringLiteral("the message has no part named %1").arg(file_name));
        const qsizetype part_start = message.lastIndexOf("\r\n--", named);
        const qsizetype body = message.indexOf("\r\n\r\n", named);
        require(part_start >= 0 && body >= 0, QStringLiteral("the part %1 has no body").arg(file_name));
        const QByteArray headers = message.mid(part_start, body - part_start).toLower();
        // The headers are compared in lower case, as their names may be written in either case.
        // Another encoding would be decoded to nonsense below, so it stops here.
        require(headers.contains("content-transfer-encoding: base64"),
                QStringLiteral("the part %1 is not in base64").arg(file_name));
        // Base64 text contains no hyphen, so the next line starting with two of them is the
        // closing boundary.
        const qsizetype end = message.indexOf("\r\n--", body + 4);
        require(end > body, QStringLiteral("the part %1 does not end").arg(file_name));
        // Skips the four characters of the empty line. The line breaks inside the body do no harm,
        // since fromBase64 by default passes over characters outside its alphabet.
        return QByteArray::fromBase64(message.mid(body + 4, end - body - 4));
    }

    // ---- Figures ---------------------------------------------------------------------------------

    // The prices the walk types into the book, per square metre, or per square foot in feet.
    std::vector<Priced> book_prices() const
    {
        // The prices per square foot are the metric ones times 0.09290304, rounded to the cent:
        // 38.50 gives 3.58 and 14.00 gives 1.30.
        if (options_.imperial)
            return {{QStringLiteral("Oak parquet"), 3.58, 1.30},
                    {QStringLiteral("Screed 50 mm"), 0.91, 0.60}};
        return {{QStringLiteral("Oak parquet"), 38.50, 14.00}, {QStringLiteral("Screed 50 mm"), 9.80, 6.50}};
    }
    // What the supplier writes into the workbook for the same rows.
    std::vector<Priced> offer_prices() const
    {
        // They differ from the book's prices in each column, so a budget still using the book
        // after the offer is applied cannot pass the check to the cent.
        if (options_.imperial)
            return {{QStringLiteral("Oak parquet"), 3.83, 1.18},
                    {QStringLiteral("Screed 50 mm"), 0.85, 0.66}};
        return {{QStringLiteral("Oak parquet"), 41.20, 12.75}, {QStringLiteral("Screed 50 mm"), 9.10, 7.05}};
    }

    QString area_unit() const { return options_.imperial ? QStringLiteral("ft2") : QStringLiteral("m2"); }
    // Square metres in the project's unit of area: 1 ft = 0.3048 m exactly.
    double square_metres_per_unit() const { return options_.imperial ? 0.3048 * 0.3048 : 1.0; }
    // The sample plan's rooms as drawn, in the project's unit.
    double sample_quantity() const { return plan_.rooms_area / square_metres_per_unit(); }

    // The rooms' floor area worked out from the points the clicks left and the scale the plan was
    // given: the shoelace sum of each outline, over the scene units of a metre squared.
    double rooms_quantity_by_hand() const
    {
        // The scale is a divisor below, so the function cannot be used before a scale step has
        // run.
        require(scale_per_metre_ > 0.0, QStringLiteral("the walk has no scale to work the area out with"));
        double scene_area = 0.0;
        for (const int id : room_ids_) {
            // A room that has disappeared fails the step here. Leaving it out would give a smaller
            // area that might agree with a window that lost the same room.
            const auto found = std::find_if(win_.takeoff_section().measurements.begin(),
                                            win_.takeoff_section().measurements.end(),
                                            [id](const auto& m) { return m.id == id; });
            require(found != win_.takeoff_section().measurements.end(),
                    QStringLiteral("the room %1 is gone").arg(id));
            const auto& points = found->points;
            double twice = 0.0;
            for (std::size_t i = 0; i < points.size(); ++i) {
                const auto& a = points[i];
                const auto& b = points[(i + 1) % points.size()];
                twice += a.x * b.y - b.x * a.y;
            }
            // The absolute value is taken per room, so rooms clicked in opposite directions add up
            // and do not cancel out.
            scene_area += std::abs(twice) / 2.0;
        }
        // At 100 scene units a metre, a room of 500 x 400 units has 200000 / 10000 = 20 m2, which
        // is 215.28 ft2. The scale is squared because an area has two directions.
        return scene_area / (scale_per_metre_ * scale_per_metre_) / square_metres_per_unit();
    }
    // What the window holds for the same rooms, in the project's unit (a measurement keeps metres).
    double rooms_quantity_in_window() const
    {
        // A room that is missing adds nothing here, which shows as a difference against the hand
        // figure.
        double sum = 0.0;
        for (const int id : room_ids_) {
            for (const auto& m : win_.takeoff_section().measurements)
                if (m.id == id)
                    sum += m.value;
        }
        return sum / square_metres_per_unit();
    }

    // std::round takes halves away from zero, so this is commercial rounding as far as the binary
    // value of the product allows.
    static double cents(double amount) { return std::round(amount * 100.0) / 100.0; }

    struct HandRow
    {
        // Copied from the Priced entry, so the caller can look up the same row in a table or
        // workbook.
        QString name;
        double quantity;
        double material;
        double labour;
        // The sum of two amounts already rounded to the cent, not the rounded product of quantity
        // and both prices.
        double total;
    };
    // Each priced row by hand: the rooms' quantity times its material price and times its labour
    // price, each rounded to the cent (the budget's two cost columns), added.
    std::vector<HandRow> hand_rows(const std::vector<Priced>& prices) const
    {
        std::vector<HandRow> rows;
        // Worked out once, as all rows lie over the same rooms. Rounding per column matters:
        // 10.123 m2 of screed gives 99.21 + 65.80 = 165.01, while rounding once at the end would
        // give 165.00.
        const double quantity = rooms_quantity_by_hand();
        for (const Priced& p : prices)
            rows.push_back({p.name, quantity, p.material, p.labour,
                            cents(quantity * p.material) + cents(quantity * p.labour)});
        return rows;
    }
    // The project: the sum of its rounded rows.
    double hand_total(const std::vector<Priced>& prices) const
    {
        double sum = 0.0;
        for (const HandRow& row : hand_rows(prices))
            sum += row.total;
        // The rows are whole cents already; rounding again removes the binary remainder that
        // adding them can leave.
        return cents(sum);
    }

    // One line of the printed summary. The figures are collected in the order of the steps and are
    // kept when a step fails, so the table ends at the failing one.
    struct Figure
    {
        QString name;
        double expected;
        double found;
        bool agrees;
        // False for a figure only noted: the walk goes on whatever it is.
        bool checked;
    };

    void note(const QString& what, double expected, double found, bool agrees, bool checked = true)
    {
        // Only records; it does not throw, so a caller that must stop adds a require. The step's
        // name goes in front, because the same figure is taken in more than one step.
        figures_.push_back(
            {QStringLiteral("[%1] %2").arg(current_step_, what), expected, found, agrees, checked});
    }

    // A figure agrees with the one worked out by hand from the plan, give or take what the clicks' whole
    // pixels move it (well under 0.1 %).
    void require_figure(double value, double expected, const QString& what)
    {
        // For 1000 expected, the margin is 1.01. The fixed 0.01 keeps small amounts from failing
        // because of their rounding to two decimals.
        const bool agrees = std::abs(value - expected) <= 0.001 * std::abs(expected) + 0.01;
        note(what + QStringLiteral(" (sample plan, within 0.1 %)"), expected, value, agrees);
        require(agrees,
                QStringLiteral("%1 is %2, not %3").arg(what).arg(value, 0, 'f', 2).arg(expected, 0, 'f', 2));
    }

    // A figure worked out from the same points and prices as the window's: equal but for the last
    // bits of the arithmetic, or the tolerance given (the decimals a label shows).
    void require_close(double value, double expected, const QString& what, double tolerance = 1e-6)
    {
        // The margin is relative above 1 and absolute below it: 1e-6 allows 0.001 at 1000 but
        // still 1e-6 at 0, where a purely relative margin would leave nothing.
        const bool agrees = std::abs(value - expected) <= tolerance * std::max(1.0, std::abs(expected));
        note(what, expected, value, agrees);
        require(agrees, QStringLiteral("%1 is %2, not %3 worked out by hand")
                            .arg(what)
                            .arg(value, 0, 'f', 6)
                            .arg(expected, 0, 'f', 6));
    }

    // Money to the cent.
    void require_cents(double value, double expected, const QString& what)
    {
        // Less than half a cent apart means the same amount once both are written to the cent.
        const bool agrees = std::abs(value - expected) < 0.005;
        note(what, expected, value, agrees);
        require(agrees, QStringLiteral("%1 is %2, not %3 worked out by hand")
                            .arg(what)
                            .arg(value, 0, 'f', 2)
                            .arg(expected, 0, 'f', 2));
    }

    static int decimals_of(const QString& number)
    {
        // "52.31" gives 2 and "52" gives 0. It expects a point, which the pattern for the preview
        // text guarantees.
        const qsizetype point = number.indexOf(QLatin1Char('.'));
        return point < 0 ? 0 : int(number.size() - point - 1);
    }

    // A number as a view or the PDF writes it: either separator for the decimals, spaces, points or
    // commas between the thousands.
    static double parse_number(QString text)
    {
        // Takes out ordinary, no-break and narrow no-break spaces first, so "1 234,50" becomes
        // "1234,50" and the place of the last separator can be trusted.
        text.remove(QRegularExpression(QStringLiteral("[\\s\\x{00a0}\\x{202f}]")));
        const qsizetype comma = text.lastIndexOf(QLatin1Char(','));
        const qsizetype point = text.lastIndexOf(QLatin1Char('.'));
        const qsizetype decimal = std::max(comma, point);
        // Three digits after the only separator of its kind are thousands, not decimals.
        const bool thousands_only =
            decimal >= 0 && text.size() - decimal - 1 == 3 && text.count(text.at(decimal)) > 1;
        // The last separator marks the decimals, unless three digits follow it and it occurs more
        // than once. "1,234.50" gives 1234.5 and "1.234.567" gives 1234567, while "1.234" has a
        // single separator and is read as 1.234.
        QString whole = text.left(thousands_only || decimal < 0 ? text.size() : decimal);
        whole.remove(QLatin1Char(',')).remove(QLatin1Char('.'));
        const QString fraction = thousands_only || decimal < 0 ? QString() : text.mid(decimal + 1);
        return (whole + QLatin1Char('.') + fraction).toDouble();
    }

    static int row_named(QTableWidget* table, const QString& name)
    {
        // Throws when the table has no Description column, so -1 stands only for a row that is not
        // there.
        const int column = column_of(table, QStringLiteral("Description"));
        for (int r = 0; r < table->rowCount(); ++r) {
            const QTableWidgetItem* cell = table->item(r, column);
            if (cell != nullptr && cell->text().trimmed() == name)
                return r;
        }
        return -1;
    }

    static double table_number(QTableWidget* table, int row, const QString& header_start)
    {
        // The heading is matched by its beginning, since a unit or currency may follow it. The
        // first such column from the left is used.
        for (int c = 0; c < table->columnCount(); ++c) {
            const QTableWidgetItem* head = table->horizontalHeaderItem(c);
            if (head != nullptr && head->text().startsWith(header_start)) {
                const QTableWidgetItem* cell = table->item(row, c);
                // A missing cell is an error here and is not read as 0, which could pass for a
                // real amount.
                require(cell != nullptr,
                        QStringLiteral("the %1 cell of row %2 is empty").arg(head->text()).arg(row));
                return parse_number(cell->text());
            }
        }
        throw StepFailed(QStringLiteral("the table has no column \"%1...\"").arg(header_start));
    }

    static QPushButton* named_button(QWidget* parent, const QString& name)
    {
        // findChild looks through the whole subtree, so the button may sit in any nested layout of
        // the parent.
        auto* button = parent->findChild<QPushButton*>(name);
        require(button != nullptr, QStringLiteral("there is no button %1").arg(name));
        return button;
    }

    // ---- Window input ------------------------------------------------------------------------------

    void raise_answer_failure()
    {
        // Emptied while it is raised, so a failure is reported once and not again by the next
        // call.
        if (!answer_failure_.isEmpty())
            throw StepFailed(std::exchange(answer_failure_, QString()));
    }

    void click(QAbstractButton* button, const char* what)
    {
        // The null test has to come before anything else uses the button; the window's members can
        // be null when a part of it was not built.
        require(button != nullptr, QStringLiteral("the window has no %1 button").arg(what));
        require(button->isEnabled(), QStringLiteral("the %1 button is disabled").arg(what));
        // A click on a button with a menu would pop it up and wait for a choice.
        auto* push = qobject_cast<QPushButton*>(button);
        // A cast that fails, as for a check box, leaves a null pointer, and such buttons have no
        // menu to worry about.
        require(push == nullptr || push->menu() == nullptr,
                QStringLiteral("the %1 button opens a menu: choose one of its entries").arg(what));
        QTest::mouseClick(button, Qt::LeftButton);
        // Lets the window finish what the click queued, then raises a failure that a dialog
        // handler had to hold back during it.
        QCoreApplication::processEvents();
        raise_answer_failure();
    }

    // The entry of a button's menu, as a click on the button and then on the entry chooses it.
    void choose(QPushButton* button, const QString& entry)
    {
        require(button->isEnabled(), QStringLiteral("the %1 button is disabled").arg(button->text()));
        // The menu is not opened; its action is triggered directly, since a popup would start an
        // event loop of its own. The button must have a menu.
        QAction* action = action_of(button->menu(), entry);
        require(action->isEnabled(), QStringLiteral("the menu entry \"%1\" is disabled").arg(entry));
        action->trigger();
        QCoreApplication::processEvents();
        raise_answer_failure();
    }

    static QAction* action_of(QMenu* menu, const QString& text)
    {
        // The text must match in full, including any mark in the caption, so a renamed entry stops
        // the walk with the name it looked for.
        for (QAction* action : menu->actions()) {
            if (action->text() == text)
                return action;
        }
        throw StepFailed(QStringLiteral("the menu has no entry \"%1\"").arg(text));
    }

    void click_tab(const QString& title)
    {
        QTabBar* bar = win_.tabs->tabBar();
        for (int i = 0; i < bar->count(); ++i) {
            if (bar->tabText(i) == title) {
                // The tab bar is clicked rather than the page switched by call, so the window
                // reacts as it does to a user.
                QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(i).center());
                wait_until([&] { return win_.tabs->currentIndex() == i; },
                           QStringLiteral("the tab ") + title);
                return;
            }
        }
        throw StepFailed(QStringLiteral("there is no tab \"%1\"").arg(title));
    }

    int item_named(const QString& name) const
    {
        for (std::size_t i = 0; i < win_.takeoff_section().items.size(); ++i) {
            // Returns the first item of that name. It throws when there is none, so callers may
            // use the result as an index without a test.
            if (win_.takeoff_section().items[i].name == name)
                return static_cast<int>(i);
        }
        throw StepFailed(QStringLiteral("there is no item \"%1\"").arg(name));
    }

    void click_tree_row(const QString& name)
    {
        QTreeWidgetItem* row = nullptr;
        for (QTreeWidgetItemIterator it(win_.items_list); *it != nullptr; ++it) {
            // Only rows without children count, because a group row could start with the same
            // text. The beginning is compared, as the row may show more than the name, and the
            // last match is used.
            if ((*it)->childCount() == 0 && (*it)->text(0).startsWith(name))
                row = *it;
        }
        require(row != nullptr, QStringLiteral("the item tree has no row \"%1\"").arg(name));
        win_.items_list->scrollToItem(row);
        // Read after scrolling, since the position is relative to the viewport and changes with
        // it.
        const QPoint at = win_.items_list->visualItemRect(row).center();
        QTest::mouseClick(win_.items_list->viewport(), Qt::LeftButton, {}, at);
        QCoreApplication::processEvents();
    }

    QTableWidget* price_table(const char* key) const
    {
        const auto found = win_._price_ui->_pricebook_tables.find(QString::fromLatin1(key));
        // The table pointer is tested along with the key, so the callers can use the result at
        // once.
        require(found != win_._price_ui->_pricebook_tables.end() && found->second != nullptr,
                QStringLiteral("the Unit Prices tab has no %1 table").arg(key));
        return found->second;
    }

    static int column_of(QTableWidget* table, const QString& header)
    {
        for (int c = 0; c < table->columnCount(); ++c) {
            const QTableWidgetItem* cell = table->horizontalHeaderItem(c);
            // The heading is compared in full here, unlike in price_header, where the text after
            // "Price" is not known beforehand.
            if (cell != nullptr && cell->text() == header)
                return c;
        }
        throw StepFailed(QStringLiteral("the price table has no column \"%1\"").arg(header));
    }

    static QString price_header(QTableWidget* table)
    {
        for (int c = 0; c < table->columnCount(); ++c) {
            const QTableWidgetItem* cell = table->horizontalHeaderItem(c);
            // Returns the whole heading, which may name a currency or unit, so that set_cell can
            // find the column by its exact text.
            if (cell != nullptr && cell->text().startsWith(QLatin1String("Price")))
                return cell->text();
        }
        throw StepFailed(QStringLiteral("the price table has no price column"));
    }

    // What typing into the cell and pressing Return gives the table.
    static void set_cell(QTableWidget* table, int row, const QString& header, const QString& text)
    {
        const int column = column_of(table, header);
        table->setCurrentCell(row, column);
        // A new row can have cells without an item. One is created first, because setText needs
        // it, and the change then reaches the window through the table's own signal.
        if (table->item(row, column) == nullptr)
            table->setItem(row, column, new QTableWidgetItem);
        table->item(row, column)->setText(text);
        QCoreApplication::processEvents();
    }

    static void press_ok(QDialog& dialog)
    {
        for (QDialogButtonBox* box : dialog.findChildren<QDialogButtonBox*>()) {
            // Goes through the dialog's button boxes and clicks the first OK it finds; the
            // standard role is used, so the caption may be translated.
            if (QPushButton* ok = box->button(QDialogButtonBox::Ok)) {
                QTest::mouseClick(ok, Qt::LeftButton);
                return;
            }
        }
        throw StepFailed(QStringLiteral("the dialog \"%1\" has no OK button").arg(dialog.windowTitle()));
    }

    double scale_controller_scale() const { return ui::scale_controller::current_scale(win_); }

    // A page fraction as a scene point of the current page.
    QPointF scene_point(const PagePoint& p) const
    {
        // Fractions are multiplied by the page size in points and then converted by the window:
        // 0.5 of a page 600 pt wide is 300 pt. The first page is meant, index 0.
        return ui::pdf_view::pdf_to_scene_point(win_, key_, 0, p.fx * page_w_, p.fy * page_h_);
    }

    QPoint pixel(const QPointF& scene) const
    {
        const QPoint at = win_.view->mapFromScene(scene);
        // A point outside the visible part cannot be clicked; the check says so instead of sending
        // a click that would be lost.
        require(win_.view->viewport()->rect().contains(at),
                QStringLiteral("the plan point (%1, %2) is outside the view").arg(scene.x()).arg(scene.y()));
        return at;
    }

    void plan_click(const QPointF& scene)
    {
        QTest::mouseClick(win_.view->viewport(), Qt::LeftButton, {}, pixel(scene));
        QCoreApplication::processEvents();
        // Needed after plan clicks as well, because the second click of the scale opens a dialog.
        raise_answer_failure();
    }

    // Clicks every point but the last, and double-clicks the last, which finishes the shape.
    void draw(const std::vector<PagePoint>& points)
    {
        for (std::size_t i = 0; i + 1 < points.size(); ++i)
            plan_click(scene_point(points[i]));
        // back() needs at least one point. The pixel is worked out once and used for the three
        // events, so the double-click falls on the same spot as the click before it.
        const QPoint last = pixel(scene_point(points.back()));
        QTest::mouseClick(win_.view->viewport(), Qt::LeftButton, {}, last);
        QTest::mouseDClick(win_.view->viewport(), Qt::LeftButton, {}, last);
        QTest::mouseRelease(win_.view->viewport(), Qt::LeftButton, {}, last);
        QCoreApplication::processEvents();
        raise_answer_failure();
    }

    // ---- Answers to what the window asks --------------------------------------------------------------

    void answer_prompts()
    {
        // Every prompt of the window ends in one of these callbacks. Where a step has set an
        // answer, it is used; otherwise the prompt is noted with the step's name and answered as
        // if the user had cancelled or taken the default.
        ui::PromptSeam& p = win_.prompts;
        // Makes the callback for one kind of message box. Capturing the bare pointer is fine,
        // because the kinds passed in are string literals.
        auto box = [this](const char* kind) {
            return [this, kind](QWidget*, const QString& title, const QString& text) {
                // A step's expectation decides by returning true. It is not used up, so it also
                // takes a second box of the same kind until the step clears it.
                if (expect_box_ && expect_box_(QString::fromLatin1(kind), title, text))
                    return;
                unexpected_ << current_step_ + QStringLiteral(": ") +
                                   QStringLiteral("%1 box \"%2\": %3").arg(kind, title, text);
            };
        };
        p.information = box("information");
        p.warning = box("warning");
        p.critical = box("critical");
        p.question = [this](QWidget*, const QString& title, const QString& text, QMessageBox::StandardButtons,
                            QMessageBox::StandardButton default_button) {
            unexpected_ << current_step_ + QStringLiteral(": ") +
                               QStringLiteral("question \"%1\": %2").arg(title, text);
            // The default button is what Return would choose, so the window goes on in the way it
            // proposes itself.
            return default_button;
        };
        p.choose = [this](QWidget*, const ui::ChoiceBox& choice) {
            // The stored answer is taken out before it is called, so it serves one box, and
            // run_auto_walls can tell from the empty member that the box was shown.
            if (on_choice_)
                return std::exchange(on_choice_, nullptr)(choice);
            unexpected_ << current_step_ + QStringLiteral(": ") +
                               QStringLiteral("choice \"%1\": %2").arg(choice.title, choice.text);
            return choice.escape_button;
        };
        p.text = [this](QWidget*, const QString& title, const QString&, const QString& suggestion) {
            // A file name that looks like it carries a prefix: the sample plan's sheet number goes
            // (OK on the suggestion), the name of a drawing of the user's stays whole.
            if (title == QLatin1String("Supplier") && !supplier_answer_.isEmpty())
                return std::optional<QString>(supplier_answer_);
            // The suggestion is kept for add_plan to check. An empty answer, given for a user's
            // drawing and for the sample sheets, differs from the missing value returned below,
            // which stands for a cancelled prompt.
            if (title == QLatin1String("Trim PDF prefix")) {
                trim_suggestion_ = suggestion;
                return std::optional<QString>(options_.pdf_path.isEmpty() && !options_.walls ? suggestion
                                                                                             : QString());
            }
            unexpected_ << current_step_ + QStringLiteral(": ") +
                               QStringLiteral("text prompt \"%1\"").arg(title);
            return std::optional<QString>();
        };
        p.list_entry = [this](QWidget*, const QString& title, const QString&, const QStringList&, int) {
            unexpected_ << current_step_ + QStringLiteral(": ") +
                               QStringLiteral("list prompt \"%1\"").arg(title);
            // An empty optional stands for a cancelled list, as for the text and number prompts.
            return std::optional<int>();
        };
        p.number = [this](QWidget*, const QString& title, const QString& label, double value, double, double,
                          int) {
            // Works like the choice above: used once, then empty, so that the caller can see
            // whether the number was asked for.
            if (on_number_)
                return std::exchange(on_number_, nullptr)(title, label, value);
            unexpected_ << current_step_ + QStringLiteral(": ") +
                               QStringLiteral("number prompt \"%1\"").arg(title);
            return std::optional<double>();
        };
        p.open_file_name = [this](QWidget*, const QString&, const QString&, const QString&) {
            // A step that opens a project or an offer sets open_path_; at other times the plan or
            // the current sheet is what the window is asked to open.
            return open_path_.isEmpty() ? plan_path_ : open_path_;
        };
        p.open_file_names = [this](QWidget*, const QString&, const QString&, const QString&) {
            return QStringList{plan_path_};
        };
        p.save_file_name = [this](QWidget*, const QString& title, const QString&, const QString&) {
            // The empty path returned here is what a cancelled save dialog gives, so nothing is
            // written without a step asking for it.
            if (save_path_.isEmpty())
                unexpected_ << current_step_ + QStringLiteral(": save prompt \"%1\"").arg(title);
            return save_path_;
        };
        p.directory = [](QWidget*, const QString&, const QString&) { return QString(); };
        p.run_dialog = [this](QDialog& dialog) {
            if (on_dialog_) {
                // One answer per dialog: a second dialog inside the answer is unexpected.
                auto answer = std::move(on_dialog_);
                // Cleared before the answer runs, as std::move leaves the member in an unspecified
                // state and a dialog opened by the answer itself must not find it.
                on_dialog_ = nullptr;
                // The answer runs inside the window's own handlers, which would log a failure and
                // go on; it is kept and raised once the input that opened the dialog returns.
                try {
                    return answer(dialog);
                } catch (const StepFailed& failure) {
                    // The exception ends here and only its text is kept; click, choose, plan_click
                    // and step raise it again afterwards. Rejected closes the dialog in the
                    // meantime, so the window returns to its normal state.
                    answer_failure_ = QString::fromStdString(failure.what());
                    return int(QDialog::Rejected);
                }
            }
            // The object name is given beside the title, as some dialogs may have no title to
            // recognise them by.
            unexpected_
                << current_step_ + QStringLiteral(": ") +
                       QStringLiteral("dialog \"%1\" (%2)").arg(dialog.windowTitle(), dialog.objectName());
            return int(QDialog::Rejected);
        };
        p.run_menu = [this](QMenu& menu, const QPoint&) -> QAction* {
            unexpected_ << current_step_ + QStringLiteral(": ") +
                               QStringLiteral("menu \"%1\"").arg(menu.title());
            // A null action means that the menu was closed without a choice.
            return nullptr;
        };
    }

    // ---- Pictures ---------------------------------------------------------------------------------------

    // Lets the window finish what the last input started: the page render, the background tiles, the
    // quantity refresh and whatever they post back.
    void settle()
    {
        // The page render comes first, because finishing it can start the tiles waited for below.
        wait_until([this] { return !ui::pdf_view::page_render_pending(win_); },
                   QStringLiteral("the page render"));
        // The delayed refresh of the quantities is carried out now, not awaited. The timer is
        // stopped first so that it does not run a second time later.
        if (win_._summary_timer != nullptr && win_._summary_timer->isActive()) {
            win_._summary_timer->stop();
            win_._refresh_summaries_now();
        }
        // Three things must be quiet at once: the timer that starts the tiles, the pool that draws
        // them, and a page render that may have begun again meanwhile.
        wait_until(
            [this] {
                const bool tiles_waiting = win_._tile_timer != nullptr && win_._tile_timer->isActive();
                const bool tiles_running =
                    win_._tile_pool != nullptr && win_._tile_pool->activeThreadCount() > 0;
                return !tiles_waiting && !tiles_running && !ui::pdf_view::page_render_pending(win_);
            },
            QStringLiteral("the page's tiles"));
        // Results posted by the workers can post further events, so the queue is worked off
        // several times; one pass could leave the follow-up undone.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    // In the window's own coordinates, which are those of the picture, so a menu can be placed
    // right under its button.
    QPoint below(QWidget* widget) const { return widget->mapTo(&win_, QPoint(0, widget->height())); }

    // The window, with a dialog or menu of the step laid over it where the user sees it: a dialog
    // centred with its title bar drawn (the offscreen platform draws none), a menu at `at`.
    void shoot(const char* name, QWidget* over = nullptr, std::optional<QPoint> at = std::nullopt)
    {
        // First of all, so that no half-drawn page or outdated quantity gets into the picture.
        settle();
        QImage shot = win_.grab().toImage().convertToFormat(QImage::Format_RGB32);
        // A window that the platform or its own minimum size made larger or smaller would give
        // pictures of mixed sizes, so it fails the step.
        require(shot.width() == options_.width && shot.height() == options_.height,
                QStringLiteral("the window is %1 x %2, not %3 x %4")
                    .arg(shot.width())
                    .arg(shot.height())
                    .arg(options_.width)
                    .arg(options_.height));
        if (over != nullptr) {
            // The dialog is drawn into the same picture, as grabbing the window alone does not
            // include other top-level windows.
            const QImage top = over->grab().toImage();
            QPainter painter(&shot);
            painter.setRenderHint(QPainter::Antialiasing);
            const bool dialog = qobject_cast<QDialog*>(over) != nullptr;
            // Only dialogs get a title bar of 28 pixels; a menu is drawn without one.
            const int title = dialog ? 28 : 0;
            // Centred when no place is given, with the title bar counted into the height: a 400 x
            // 300 dialog on 1600 x 1000 starts at (600, 336).
            QPoint pos = at.value_or(
                QPoint((shot.width() - top.width()) / 2, (shot.height() - top.height() - title) / 2));
            // Kept on the picture, as the screen keeps a popup on the screen.
            pos.setX(std::clamp(pos.x(), 0, std::max(0, shot.width() - top.width())));
            // The upper limit is kept at 0 or more, because std::clamp needs its lower bound not
            // to exceed the upper one when a dialog is taller than the picture.
            pos.setY(std::clamp(pos.y(), 0, std::max(0, shot.height() - top.height() - title)));
            // The shadow comes from six nearly transparent rectangles, each a pixel smaller than
            // the last and moved down by 3, so their overlap is darkest next to the frame.
            QRect frame(pos, QSize(top.width(), top.height() + title));
            // A soft shadow and a frame, so the dialog stands off the window behind it.
            for (int i = 6; i > 0; --i)
                painter.fillRect(frame.adjusted(-i, -i + 3, i, i + 3), QColor(0, 0, 0, 10));
            if (dialog) {
                const QRect bar(frame.topLeft(), QSize(frame.width(), title));
                painter.fillRect(bar, QColor(58, 66, 82));
                painter.setPen(Qt::white);
                QFont font = QApplication::font();
                font.setBold(true);
                painter.setFont(font);
                painter.drawText(bar.adjusted(10, 0, -10, 0), Qt::AlignVCenter | Qt::AlignLeft,
                                 over->windowTitle());
            }
            painter.drawImage(frame.topLeft() + QPoint(0, title), top);
            painter.setPen(QColor(70, 70, 70));
            // drawRect with a one-pixel pen paints one pixel further right and down than the
            // rectangle's size, hence the -1 on both sides.
            painter.drawRect(frame.adjusted(0, 0, -1, -1));
        }
        const QString path = QDir(options_.out_dir).filePath(QString::fromLatin1(name));
        QImageWriter writer(path, "png");
        require(writer.write(shot), QStringLiteral("cannot write %1: %2").arg(path, writer.errorString()));
        // Recorded after the file has been written, so steps can ask whether a picture taken
        // inside a dialog handler really came about.
        shots_ << QString::fromLatin1(name);
        ++written_;
        std::printf("guide_screenshots: %s\n", qPrintable(path));
        std::fflush(stdout);
    }

    template <typename Body> void step(const char* name, Body body)
    {
        // The watchdog learns the name before the step starts, so a hang inside it is reported
        // under the right step.
        watchdog_.at(QString::fromLatin1(name));
        current_step_ = QString::fromLatin1(name);
        try {
            body();
            // Catches a failure kept by a dialog that was opened outside click and choose, for
            // instance by an action triggered directly.
            raise_answer_failure();
        } catch (const StepFailed& failure) {
            // Puts the step's name in front and throws on; other exceptions pass through unchanged
            // and reach run_walk without it.
            throw StepFailed(QStringLiteral("step \"%1\": %2").arg(name, failure.what()));
        }
    }

    KelvoranQt& win_;
    const WalkOptions& options_;
    Watchdog& watchdog_;
    // Also filled when the user gives a drawing, then for its click positions alone.
    SamplePlan plan_;
    QString plan_path_;
    // The key under which the window knows the current drawing; page size, scene points and the
    // filter for wall measurements go through it.
    QString key_;
    double page_w_ = 0.0;
    double page_h_ = 0.0;
    // The answer to the next dialog. It is used once; a step that sets it clears it again after
    // the input, so that it cannot answer a dialog of a later step.
    std::function<int(QDialog&)> on_dialog_;
    // The answer to the next number prompt (title, label, proposed value) and to the next choice box.
    std::function<std::optional<double>(const QString&, const QString&, double)> on_number_;
    std::function<int(const ui::ChoiceBox&)> on_choice_;
    // A box the step expects (kind, title, text): true takes it as expected.
    std::function<bool(const QString&, const QString&, const QString&)> expect_box_;
    // Where the step saves a file the window asks a name for.
    QString save_path_;
    // The file the step opens when the window asks for one (the plan when empty).
    QString open_path_;
    // The name typed when an offer's import asks for the supplier.
    QString supplier_answer_;
    // The scene units of a metre the plan was given, kept from before any change of units.
    double scale_per_metre_ = 0.0;
    // The rooms' measurements, by id.
    std::vector<int> room_ids_;
    // The rooms of the sheet the walls walk is on, as drawn.
    std::vector<Shape> room_shapes_;
    // The supplier workbook the bid request carried, and the one the supplier sent back filled in.
    QString supplier_workbook_;
    // Written by supplier_fills_workbook and opened by import_offer, so the steps have to run in
    // this order.
    QString offer_workbook_;
    // The quantity of each row as the supplier workbook gives it.
    std::map<QString, double> offer_quantity_;
    // Outlives a failed step, which lets run_walk print what was compared up to the failure.
    std::vector<Figure> figures_;
    // What "Trim PDF prefix" proposed, when it was asked.
    QString trim_suggestion_;
    // The files the window opened for the user (a written workbook).
    QStringList opened_;
    // Filled while the window's own handlers are on the stack, and raised by raise_answer_failure
    // once they have returned.
    QString answer_failure_;
    // What the window asked that no step expected, each with the step it came in.
    QStringList unexpected_;
    // Goes in front of recorded figures and unexpected prompts; the watchdog keeps a copy of its
    // own, since it reads from another thread.
    QString current_step_;
    QStringList shots_;
    int written_ = 0;
};

} // namespace

// Returns 0 when the walk went through and 1 when a step, the output folder or the window failed;
// a timeout ends the process with 3 before this can return.
int run_walk(int argc, char** argv, const WalkOptions& options)
{
    // Created before the application and destroyed after it, so the time limit also covers
    // starting Qt and taking the window down.
    Watchdog watchdog(options.timeout_s);
    QApplication application(argc, argv);
    if (!QDir().mkpath(options.out_dir)) {
        std::fprintf(stderr, "guide_screenshots: cannot make the folder %s\n", qPrintable(options.out_dir));
        return 1;
    }
    try {
        KelvoranQt win;
        win.resize(options.width, options.height);
        win.show();
        if (!QTest::qWaitForWindowExposed(&win)) {
            std::fprintf(stderr, "guide_screenshots: the window was never shown\n");
            return 1;
        }
        // Asked for again after the window has appeared, since showing it may have changed the
        // size, and shoot insists on the exact one.
        win.resize(options.width, options.height);
        Walk walk(win, options, watchdog);
        try {
            // The inner try is there for the table of figures: it is printed on failure too,
            // before the exception goes on to the outer handler that prints the message.
            walk.run();
        } catch (...) {
            walk.print_summary();
            throw;
        }
        walk.print_summary();
        std::printf("guide_screenshots: %d pictures in %s\n", walk.written(), qPrintable(options.out_dir));
        // Closed while the walk still exists, because a question asked during closing goes to its
        // callbacks.
        win.close();
        return 0;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "guide_screenshots: %s\n", failure.what());
        return 1;
    }
}

} // namespace kelvoran::guide
