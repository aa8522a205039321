/*
 * Gives the current PDF its scale, either from a drawing ratio picked in a menu or typed, or from
 * two clicked points and the real distance between them. Both ways end in the same order: undo
 * step, stored scale, status text, overlay button hidden, then after_scale_change. Input is
 * checked before the undo step is pushed, so a refused or cancelled entry leaves neither a new
 * scale nor a step behind. The two-point tool keeps its progress in win.mode and win._temp_points
 * between presses, and finish_two_point_tool clears both.
 */
#include "kelvoran/ui/pdf/scale_controller.h"

#include "kelvoran/base/logging_utils.h"
#include "kelvoran/codes/units.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/scale_utils.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/project/undo_history.h"
#include "kelvoran/ui/pdf/pdf_controller.h"
#include "kelvoran/ui/pdf/pdf_view.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/window/change_notices.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/tool_controller.h"
#include "kelvoran/ui/window/tool_handlers.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>

#include <cmath>
#include <functional>
#include <utility>

namespace kelvoran::ui::scale_controller {

namespace {

const QString kScaleTitle = QStringLiteral("Scale");

void warn(KelvoranQt& win, const QString& text)
{
    win.prompts.warning(&win, kScaleTitle, text);
}

// A present but empty key counts as no PDF too. The setters dereference current_pdf without a
// further test, so they must ask this first.
bool has_current_pdf(const KelvoranQt& win)
{
    return win.pdf_section().current_pdf.has_value() && !win.pdf_section().current_pdf->isEmpty();
}

// The end of the two-point tool, whatever its outcome: no collected points or temporary graphics,
// no tool mode, the cursor for that, and the labels.
void finish_two_point_tool(KelvoranQt& win)
{
    tool_controller::clear_temp_graphics(win);
    win._temp_points.clear();
    win.mode.reset();
    tool_controller::update_cursor(win);
    pdf_view::refresh_lbl_page(win);
}

// The action is handed back so that the caller can attach data to it, as the presets do with their
// ratio.
QAction* add_entry(QMenu* menu, KelvoranQt& win, const QString& text, const char* where,
                   std::function<void()> run)
{
    QAction* action = menu->addAction(text);
    bind(win, action, where, std::move(run));
    return action;
}

// The second value tells whether the dialog was accepted. The number is typed in the display unit
// and converted on the way out, so callers get metres and must not convert again.
std::pair<std::optional<double>, bool> ask_metric_distance(KelvoranQt& win)
{
    QInputDialog dialog(&win);
    dialog.setObjectName(QString::fromLatin1(DISTANCE_DIALOG_NAME));
    dialog.setWindowTitle(QStringLiteral("Set scale"));
    dialog.setLabelText(QStringLiteral("Distance in ") +
                        length_unit_label(win.standard_section().unit_system) + QStringLiteral(":"));
    dialog.setInputMode(QInputDialog::DoubleInput);
    dialog.setDoubleRange(0.0001, 1000000000.0);
    dialog.setDoubleDecimals(3);
    dialog.setDoubleValue(1.0);
    if (win.prompts.run_dialog(dialog) != QDialog::Accepted)
        return {std::nullopt, false};
    return {length_from_display(dialog.doubleValue(), win.standard_section().unit_system), true};
}

// Has three outcomes: cancelled gives no distance and false, an accepted zero length warns and
// gives no distance with true, and anything else gives metres with true.
std::pair<std::optional<double>, bool> ask_imperial_distance(KelvoranQt& win)
{
    QDialog dialog(&win);
    dialog.setObjectName(QString::fromLatin1(DISTANCE_DIALOG_NAME));
    dialog.setWindowTitle(QStringLiteral("Set scale distance"));
    // The fields are children of a dialog on the stack and are destroyed with it, so their values
    // have to be read before this function returns.
    auto* form = new QFormLayout(&dialog);
    form->addRow(
        new QLabel(QStringLiteral("Enter the real-world distance between the two picked points."), &dialog));

    auto* feet = new QSpinBox(&dialog);
    feet->setObjectName(QStringLiteral("scale_feet"));
    feet->setRange(0, 1000000);
    feet->setValue(1);
    form->addRow(QStringLiteral("Feet:"), feet);

    auto* inches = new QSpinBox(&dialog);
    inches->setObjectName(QStringLiteral("scale_inches"));
    // Twelve inches are a foot, so the range stops at 11: a foot and a half is entered as 1 and 6,
    // not as 0 and 18.
    inches->setRange(0, 11);
    inches->setValue(0);
    form->addRow(QStringLiteral("Inches:"), inches);

    auto* fraction = new QComboBox(&dialog);
    fraction->setObjectName(QStringLiteral("scale_fraction"));
    // Each choice carries its number as item data, which is read back through currentData below;
    // the shown text is never parsed.
    for (const auto& [text, value] : imperial_fraction_choices())
        fraction->addItem(text, value);
    form->addRow(QStringLiteral("Fractional inch:"), fraction);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(buttons);

    if (win.prompts.run_dialog(dialog) != QDialog::Accepted)
        return {std::nullopt, false};
    const auto metres =
        imperial_distance_metres(feet->value(), inches->value(), fraction->currentData().toDouble());
    // Feet and inches may both stand at 0, so an accepted dialog can still hold no distance. That
    // is reported as accepted without metres, to keep it apart from a cancel.
    if (!metres) {
        warn(win, QStringLiteral("Scale distance must be greater than zero."));
        return {std::nullopt, true};
    }
    return {metres, true};
}

// The ratio dialog's answer, or nothing when it was cancelled or left blank.
std::optional<QString> ask_ratio_text(KelvoranQt& win, const QString& prompt, const QString& initial)
{
    QInputDialog dialog(&win);
    dialog.setObjectName(QString::fromLatin1(RATIO_DIALOG_NAME));
    dialog.setWindowTitle(QStringLiteral("Set scale by ratio"));
    dialog.setLabelText(prompt);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setTextEchoMode(QLineEdit::Normal);
    dialog.setTextValue(initial);
    if (win.prompts.run_dialog(dialog) != QDialog::Accepted)
        return std::nullopt;
    const QString text = dialog.textValue();
    // Trimming serves this test only. The text is returned as typed, so the ratio readers receive
    // any spaces around it.
    if (text.trimmed().isEmpty())
        return std::nullopt;
    return text;
}

} // namespace

// The presets are worked out here for the unit system of the moment, so the menu has to be rebuilt
// after that system changes.
void rebuild_scale_menu(KelvoranQt& win)
{
    QPushButton* button = win.btn_scale_set;
    if (button == nullptr)
        return;
    auto* menu = new QMenu(button);
    add_entry(menu, win, QStringLiteral("Measure distance..."), "start_scale",
              [&win] { scale_controller::start_scale(win); });
    add_entry(menu, win, QStringLiteral("Custom 1:xxx..."), "start_scale_ratio",
              [&win] { scale_controller::start_scale_ratio(win); });
    menu->addSeparator();
    for (const ScaleMenuEntry& entry : scale_preset_entries(win.standard_section().unit_system)) {
        if (entry.separator) {
            menu->addSeparator();
            continue;
        }
        // Copied out of the entry because the action runs long after this loop; a reference to the
        // entry would dangle by then.
        const double ratio = entry.ratio;
        add_entry(menu, win, entry.label, "set_scale_ratio", [&win, ratio] {
            scale_controller::set_scale_ratio(win, ratio);
        })->setData(ratio);
    }
    // Has to be read before setMenu, after which the button returns the new menu. A push button
    // does not delete a menu that is replaced, and as its child the old one would stay until the
    // button itself goes.
    QMenu* previous = button->menu();
    button->setMenu(menu);
    // The old menu may be the one whose entry is running right now.
    if (previous != nullptr && previous != menu)
        previous->deleteLater();
    button->setToolTip(QStringLiteral("Set scale by measuring distance or by drawing scale ratio"));
}

void start_scale(KelvoranQt& win)
{
    if (!has_current_pdf(win))
        return;
    win.mode = ToolMode::Scale;
    tool_controller::clear_temp_graphics(win);
    // on_scale_press counts the points in this list, so one left over from an unfinished tool
    // would be taken as the first of the new pair.
    win._temp_points.clear();
    tool_controller::update_cursor(win);
    set_status(win, QStringLiteral("Click two points to set scale..."));
}

void start_scale_ratio(KelvoranQt& win)
{
    if (!has_current_pdf(win))
        return;
    // Only this exact word selects the imperial dialog and reader; any other value is treated as
    // metric, as in ask_scale_distance_meters.
    const bool imperial = win.standard_section().unit_system == QLatin1String("imperial");
    const auto text =
        imperial
            ? ask_ratio_text(win,
                             QStringLiteral("Enter drawing scale (for example 1\"=40' or 1/8\"=1'-0\"):"),
                             QStringLiteral("1\"=40'"))
            : ask_ratio_text(win, QStringLiteral("Enter drawing scale (for example 1:500):"),
                             QStringLiteral("1:500"));
    if (!text)
        return;
    // The two notations meet in one number here. In plain arithmetic 1"=40' puts 40 * 12 = 480
    // real inches on one drawn inch, which is the same drawing scale as 1:480.
    const ScaleRatioResult parsed =
        imperial ? parse_imperial_scale_ratio(*text) : parse_metric_scale_ratio(*text);
    if (!parsed.ok()) {
        warn(win, parsed.error);
        return;
    }
    scale_controller::set_scale_ratio(win, *parsed.ratio);
}

// Typed ratios and menu presets both end here. The presets call it directly, which is why the PDF
// is tested here as well as in start_scale_ratio. The render zoom takes part because the stored
// scale counts scene units per metre, and the zoom decides how large the page is in the scene.
void set_scale_ratio(KelvoranQt& win, double ratio)
{
    if (!has_current_pdf(win))
        return;
    const ScaleApplyResult result =
        apply_scale_ratio(ratio, win.standard_section().unit_system, win._render_zoom);
    // Ignored ends silently and Refused ends with a warning. Both leave before the undo step, so
    // the old scale stays and Undo gains no empty entry.
    switch (result.status) {
    case ScaleApplyResult::Status::Ignored:
        return;
    case ScaleApplyResult::Status::Refused:
        warn(win, result.message);
        return;
    case ScaleApplyResult::Status::Applied:
        break;
    }
    // Scales are part of every snapshot: without this step an Undo of an earlier edit would bring
    // the old scale back unasked.
    state_controller::push_undo(win, QString::fromLatin1(kSetScaleUndoNote));
    // Stored only after the undo step, since the snapshot has to hold the scale that is being
    // replaced.
    win.pdf_section()._pdf_state.set_scale(*win.pdf_section().current_pdf, result.scale);
    set_status(win, result.message);
    hide_set_scale_button(win);
    after_scale_change(win, true);
}

void show_set_scale_button(KelvoranQt& win)
{
    if (win._btn_setscale_overlay != nullptr)
        return;
    // A child of the plan view, so that it shows over the plan only and goes with it when another
    // tab is shown.
    QWidget* over = win.view != nullptr ? static_cast<QWidget*>(win.view) : static_cast<QWidget*>(&win);
    auto* button = new QPushButton(QStringLiteral("Set Scale"), over);
    button->setObjectName(QString::fromLatin1(OVERLAY_BUTTON_NAME));
    // The move below takes off half of this size, 70 and 21, so the numbers must change together.
    // Over a view of 800 by 600 the button's corner lands at 330, 279.
    button->setFixedSize(140, 42);
    button->setStyleSheet(
        QStringLiteral("QPushButton { background-color: #5577aa; color: white; border: 2px solid #88aaff;"
                       " border-radius: 8px; font-size: 12pt; padding: 6px 20px; }"
                       " QPushButton:hover { background-color: #6699cc; }"));
    // Centred on the plan as it is now; it does not follow later resizes.
    button->move(static_cast<int>(over->width() / 2.0 - 70.0), static_cast<int>(over->height() / 2.0 - 21.0));
    // Hiding comes first and only schedules the deletion, so the button still exists while its own
    // click handler goes on to start the tool.
    bind(win, button, "set_scale_overlay", [&win] {
        hide_set_scale_button(win);
        scale_controller::start_scale(win);
    });
    win._btn_setscale_overlay = button;
    // A child created after its parent became visible stays hidden until it is shown explicitly,
    // and raise puts it above its sibling widgets.
    button->show();
    button->raise();
}

void hide_set_scale_button(KelvoranQt& win)
{
    QPushButton* button = win._btn_setscale_overlay;
    if (button == nullptr)
        return;
    // Forgotten before the deferred deletion, so that show_set_scale_button can create a new
    // button at once and nobody reaches the old one through the window.
    win._btn_setscale_overlay = nullptr;
    button->hide();
    // Its own click may be what runs this.
    button->deleteLater();
}

std::pair<std::optional<double>, bool> ask_scale_distance_meters(KelvoranQt& win)
{
    if (win.standard_section().unit_system == QLatin1String("imperial"))
        return ask_imperial_distance(win);
    return ask_metric_distance(win);
}

void register_tool_handlers(ToolHandlers& table)
{
    // Buttons other than the left one give false without reaching on_scale_press, so they add no
    // point.
    table.add(ToolMode::Scale, MouseStep::Press,
              [](KelvoranQt& win, QMouseEvent* event, const QPointF& point) {
                  return event->button() == Qt::LeftButton && on_scale_press(win, point);
              });
}

// The first press only stores a point and draws its marker. The second runs the rest in one call,
// distance dialog included, and each way out from there passes through finish_two_point_tool, so a
// refused or cancelled measurement has to be started again.
bool on_scale_press(KelvoranQt& win, const QPointF& scene_point)
{
    win._temp_points.push_back(Point{scene_point.x(), scene_point.y()});
    tool_controller::draw_temp_marker(win, scene_point);
    if (win._temp_points.size() < 2)
        return true;

    // Copies, because the dialog below runs while they are still needed and the list they come
    // from may be cleared.
    const Point first = win._temp_points[win._temp_points.size() - 2];
    const Point second = win._temp_points.back();
    // Two presses on one spot would store a scale of 0, which reads as "not set": refuse before
    // asking for a distance that could not help.
    if (const auto refusal = check_scale_points(first, second)) {
        warn(win, *refusal);
        finish_two_point_tool(win);
        return true;
    }

    const auto [metres, accepted] = scale_controller::ask_scale_distance_meters(win);
    if (!accepted) {
        finish_two_point_tool(win);
        return true;
    }
    // The dialog runs its own event loop, so the PDF may have gone since the points were taken,
    // and set_scale below dereferences its key.
    if (!has_current_pdf(win)) {
        finish_two_point_tool(win);
        return true;
    }
    // The stored unit is scene units per metre: points 300 across and 400 down from each other are
    // 500 units apart, and 25 metres for that distance make a scale of 20.
    const TwoPointScaleResult result =
        two_point_scale(first, second, metres, win.standard_section().unit_system);
    if (!result.ok()) {
        warn(win, result.message);
        finish_two_point_tool(win);
        return true;
    }
    state_controller::push_undo(win, QString::fromLatin1(kSetScaleUndoNote));
    win.pdf_section()._pdf_state.set_scale(*win.pdf_section().current_pdf, *result.scale);
    set_status(win, result.message);
    hide_set_scale_button(win);
    finish_two_point_tool(win);
    // Passes false, so the notice and the autosave follow but the page is not drawn again, unlike
    // after a ratio.
    after_scale_change(win, false);
    return true;
}

double current_scale(const KelvoranQt& win)
{
    return scale_for(win.pdf_section()._pdf_state, win.pdf_section().current_pdf);
}

// Call this only once the new scale is stored: the receivers of the notice and the autosave work
// from the project's state.
void after_scale_change(KelvoranQt& win, bool render)
{
    announce(win, Change::ScaleChanged);
    win.autosave_project();
    if (!render)
        return;
    try {
        pdf_view::render_current_page(win);
    } catch (...) {
        // The scale is set whatever the drawing does.
        win._log_exception(QStringLiteral("set_scale_ratio_render"));
    }
}

// The kind of change is not looked at. The outcome depends only on the present PDF and its scale,
// and showing a shown button or hiding a missing one does nothing, so repeated notices do no harm.
void on_change(KelvoranQt& win, Change)
{
    guarded_step(win, "open_project_scale_button", [&win] {
        // A plan without scale measures nothing: the user is shown where to set it.
        if (pdf_controller::valid_pdf_key(win, win.pdf_section().current_pdf) && current_scale(win) <= 0.0)
            show_set_scale_button(win);
        else
            hide_set_scale_button(win);
    });
}

} // namespace kelvoran::ui::scale_controller
