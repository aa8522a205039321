/*
 * Creates new earthworks from drawing on the plan: polygons, lines and single height marks. For an
 * outline or line the settings come from a dialog or a template and land in the side form, clicks
 * collect in win._temp_points, and a double-click has earthwork_from_form join form, template and
 * points into a record. finish_drawn stores that record behind one undo step and arms the same
 * tool again, while a height mark is stored straight from one click. The live label builds a
 * temporary record through the same function, so it works from the same inputs as the stored one.
 * Form fields hold display units and records hold metres, so lengths are converted whenever they
 * cross between the two.
 */
#include "kelvoran/ui/earthworks/earthwork_tools.h"

#include "kelvoran/codes/unit_switch.h"
#include "kelvoran/codes/units.h"
#include "kelvoran/earthworks/earthwork_clipboard.h"
#include "kelvoran/earthworks/earthwork_geometry.h"
#include "kelvoran/earthworks/earthwork_subrows.h"
#include "kelvoran/earthworks/earthwork_volumes.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/quantities/sub_component.h"
#include "kelvoran/ui/earthworks/earthwork_controller.h"
#include "kelvoran/ui/earthworks/earthwork_operations.h"
#include "kelvoran/ui/earthworks/earthwork_sides.h"
#include "kelvoran/ui/layout/layout_panels.h"
#include "kelvoran/ui/measuring/plan_presses.h"
#include "kelvoran/ui/measuring/plan_previews.h"
#include "kelvoran/ui/measuring/vertex_controller.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/standards/standard_controller.h"
#include "kelvoran/ui/subcomponents/buildup_templates.h"
#include "kelvoran/ui/window/change_notices.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/tool_controller.h"
#include "kelvoran/ui/window/tool_handlers.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cmath>
#include <functional>
#include <memory>

namespace kelvoran::ui::earthwork_tools {

namespace {

// Has to equal the pending-operation text on the template button; the menu entry is bound under
// the same name.
constexpr const char* kFromTemplateOperation = "action_select_earthwork_template_for_measuring";

// The kinds that can be drawn again straight after one is finished. Height marks are missing
// because they have their own point mode.
const QStringList& drawn_kinds()
{
    static const QStringList kinds{QStringLiteral("fill"),      QStringLiteral("pipe"),
                                   QStringLiteral("road"),      QStringLiteral("cable"),
                                   QStringLiteral("stripping"), QStringLiteral("excavation")};
    return kinds;
}

// A mark is a single point carrying one level. It gets no item dialog, and start_tool puts it into
// point mode.
bool is_mark(const QString& kind)
{
    return kind == QLatin1String("existing_level") || kind == QLatin1String("planned_level");
}

// Lines need two points instead of three, and earthwork_from_form reads neither levels nor a depth
// from the form for them.
bool is_line(const QString& kind)
{
    return kind == QLatin1String("pipe") || kind == QLatin1String("cable");
}

// Colour for items without one from a template. The last line serves any kind not listed above it.
Rgb kind_colour(const QString& kind)
{
    if (kind == QLatin1String("stripping"))
        return {235, 173, 71};
    if (kind == QLatin1String("excavation"))
        return {217, 91, 67};
    if (kind == QLatin1String("fill"))
        return {91, 166, 97};
    if (kind == QLatin1String("road"))
        return {85, 150, 185};
    if (kind == QLatin1String("pipe"))
        return {55, 135, 230};
    if (kind == QLatin1String("cable"))
        return {170, 90, 225};
    if (kind == QLatin1String("existing_level"))
        return {80, 160, 255};
    if (kind == QLatin1String("planned_level"))
        return {75, 200, 125};
    return {210, 130, 50};
}

// Reads a length box for a record: from display units into metres, with 0 when the form has no
// such box.
double spin_metres(const KelvoranQt& win, const QDoubleSpinBox* spin)
{
    return spin == nullptr
               ? 0.0
               : earthwork_finite(length_from_display(spin->value(), win.standard_section().unit_system));
}

// Expects a value already in display units; a stored length has to go through display_of first.
void set_spin_display(QDoubleSpinBox* spin, double value)
{
    if (spin != nullptr)
        spin->setValue(earthwork_finite(value));
}

// Counterpart of spin_metres: takes metres from a record and gives the number a length box should
// show.
double display_of(const KelvoranQt& win, double metres)
{
    return length_to_display(earthwork_finite(metres), win.standard_section().unit_system);
}

using earthwork_controller::depth_mode_from_ui;

// Only an excavation measures from a bottom level or the planned surface; every other kind draws
// with its depth as typed (or derived from its levels).
QString drawing_depth_mode(const KelvoranQt& win, const QString& kind)
{
    if (kind != QLatin1String("excavation"))
        return QStringLiteral("manual");
    const QString mode = depth_mode_from_ui(win);
    if (mode == QLatin1String("bottom_level") || mode == QLatin1String("below_planned"))
        return mode;
    return QStringLiteral("manual");
}

void set_depth_mode(KelvoranQt& win, const QString& mode)
{
    if (win.earth_depth_mode_combo == nullptr)
        return;
    // findData returns -1 for a mode the box does not offer, and the first entry is taken instead.
    const int index = win.earth_depth_mode_combo->findData(mode);
    win.earth_depth_mode_combo->setCurrentIndex(index >= 0 ? index : 0);
}

// The pointer leads into the window's own copy of the template, so it is good only until that copy
// is reset or replaced.
const Json* active_template(const KelvoranQt& win)
{
    if (win._active_earthwork_template_payload && win._active_earthwork_template_payload->is_object())
        return &*win._active_earthwork_template_payload;
    return nullptr;
}

// A colour counts only if its first three entries are numbers; otherwise the whole colour is
// dropped and the kind's own is used. [10, "x", 30] gives nothing, and a fourth entry is ignored.
std::optional<Rgb> template_colour(const Json* payload)
{
    if (payload == nullptr)
        return std::nullopt;
    const Json& c = member(*payload, "color");
    if (!c.is_array() || c.size() < 3)
        return std::nullopt;
    for (int i = 0; i < 3; ++i) {
        if (!c[static_cast<std::size_t>(i)].is_number())
            return std::nullopt;
    }
    return Rgb{c[0].get<int>(), c[1].get<int>(), c[2].get<int>()};
}

// No template and a blank entry both give an empty string, so callers need just one test before
// using their default.
QString template_text(const Json* payload, const char* key)
{
    return payload == nullptr ? QString() : json_string(*payload, key).trimmed();
}

QString status_for_mode(ToolMode mode)
{
    if (mode == ToolMode::EarthworkPoint)
        return QStringLiteral("Earthworks: click to place height mark.");
    if (mode == ToolMode::EarthworkLinear)
        return QStringLiteral("Earthworks: draw pipe/cable line, double-click to finish.");
    return QStringLiteral("Earthworks: draw polygon, double-click to finish.");
}

void show_earthworks_workspace(KelvoranQt& win)
{
    // The earthworks page sits in a tab widget inside another one, so the outer page is chosen
    // first and then the inner one. indexOf gives -1 for a page that is not there, and the present
    // tab then stays.
    guarded_step(win, nullptr, [&win] {
        if (win.tabs != nullptr && win.tab_measure != nullptr) {
            const int index = win.tabs->indexOf(win.tab_measure);
            if (index >= 0)
                win.tabs->setCurrentIndex(index);
        }
        if (win.measure_workspace_tabs != nullptr && win.tab_earthworks != nullptr) {
            const int index = win.measure_workspace_tabs->indexOf(win.tab_earthworks);
            if (index >= 0)
                win.measure_workspace_tabs->setCurrentIndex(index);
        }
    });
}

// Points and their temporary graphics go together; clearing one alone would leave lines without
// points or points nobody can see.
void clear_drawing(KelvoranQt& win)
{
    win._temp_points.clear();
    guarded_step(win, nullptr, [&win] { plan_previews::clear_drawing_tool_graphics(win); });
}

// The common end of every new earthwork: its graphics, the table, the summaries and the autosave
// follow the notice.
void after_new_earthwork(KelvoranQt& win)
{
    announce(win, Change::EarthworksChanged);
    win.autosave_project();
}

bool left_press(const QMouseEvent* event)
{
    return event->button() == Qt::LeftButton;
}

// With too few points the double-click is turned down and the points stay, so the user can go on
// drawing. The finish functions check the count again themselves, since they can also be called
// directly.
bool drawing_double(KelvoranQt& win, QMouseEvent*, const QPointF&)
{
    if (win.mode == ToolMode::EarthworkPolygon) {
        if (win._temp_points.size() < 3)
            return false;
        return finish_polygon(win);
    }
    if (win.mode == ToolMode::EarthworkLinear) {
        if (win._temp_points.size() < 2)
            return false;
        return finish_linear(win);
    }
    return false;
}

bool point_press(KelvoranQt& win, QMouseEvent* event, const QPointF& point)
{
    // The second press of a double-click would otherwise ask for another level and put a second
    // mark on top of the first.
    if (event->flags().testFlag(Qt::MouseEventCreatedDoubleClick))
        return true;
    if (!left_press(event))
        return false;
    add_level_point(win, point);
    return true;
}

// Range and decimals are set before the value because the box clamps and rounds on entry: with
// Qt's default of 2 decimals, 0.125 would lose its last digit. The box has no parent yet; the form
// it is added to takes it over.
QDoubleSpinBox* dialog_spin(double low, double high, int decimals, const QString& suffix, double value)
{
    auto* spin = new QDoubleSpinBox;
    spin->setRange(low, high);
    spin->setDecimals(decimals);
    spin->setSuffix(suffix);
    spin->setValue(earthwork_finite(value));
    return spin;
}

QFormLayout* group_form(QGroupBox* box)
{
    auto* form = new QFormLayout(box);
    form->setVerticalSpacing(6);
    form->setHorizontalSpacing(10);
    return form;
}

} // namespace

// An empty optional equals none of the three modes, so no mode counts as not drawing.
bool drawing_mode(std::optional<ToolMode> mode)
{
    return mode == ToolMode::EarthworkPolygon || mode == ToolMode::EarthworkLinear ||
           mode == ToolMode::EarthworkPoint;
}

void register_tool_handlers(ToolHandlers& table)
{
    // Lines and polygons collect points through the same press and move handlers; they part at the
    // double-click, where the number of points needed differs. Point mode needs a press alone.
    for (const ToolMode mode : {ToolMode::EarthworkPolygon, ToolMode::EarthworkLinear}) {
        table.add(mode, MouseStep::Press, plan_presses::drawing_press);
        table.add(mode, MouseStep::Move, plan_presses::drawing_move);
        table.add(mode, MouseStep::DoubleClick, drawing_double);
    }
    table.add(ToolMode::EarthworkPoint, MouseStep::Press, point_press);
}

void reset_new_measurement_form(KelvoranQt& win, const QString& kind)
{
    guarded_step(win, nullptr, [&win] {
        if (win.earth_table != nullptr) {
            win.earth_table->clearSelection();
            win.earth_table->setCurrentCell(-1, -1);
        }
        if (win.earth_items_list != nullptr) {
            win.earth_items_list->clearSelection();
            win.earth_items_list->setCurrentItem(nullptr);
        }
    });
    // The edited earthwork is forgotten before the fields are blanked, so the empty values below
    // no longer stand beside its id.
    win._earthwork_edit_id.reset();
    guarded_step(win, nullptr, [&win, &kind] {
        if (win.earth_name_edit != nullptr) {
            win.earth_name_edit->clear();
            // The name stays empty and shows the kind as a hint; earthwork_from_form uses the same
            // label when no name has been typed.
            win.earth_name_edit->setPlaceholderText(earthwork_kind_label(kind));
        }
        if (win.earth_code_edit != nullptr)
            win.earth_code_edit->clear();
        set_depth_mode(win, QStringLiteral("manual"));
        for (QDoubleSpinBox* spin : {win.earth_existing_spin, win.earth_planned_spin, win.earth_depth_spin,
                                     win.earth_bottom_offset_spin, win.earth_slope_angle_spin})
            set_spin_display(spin, 0.0);
        if (win.earth_net_check != nullptr)
            win.earth_net_check->setChecked(false);
    });
    guarded_step(win, nullptr, [&win] {
        // Handles and side previews belong to an existing outline and would otherwise stay on the
        // plan beside the new drawing.
        vertex_controller::_clear_edit_handles(win);
        earthwork_sides::clear_slope_preview(win);
        earthwork_sides::clear_edge_preview(win);
    });
}

void prepare_tool(KelvoranQt& win, const QString& kind_asked)
{
    // Records carry the path and page of the PDF they are drawn on, so without one there is
    // nothing to attach them to.
    if (!win.pdf_section().current_pdf) {
        win.prompts.information(&win, QStringLiteral("Earthworks"), QString::fromLatin1(kLoadPdfFirst));
        return;
    }
    const QString kind = earthwork_key(kind_asked);
    // Marks ask for their level on each click instead, so they go straight to the tool, which
    // resets the form itself.
    if (is_mark(kind)) {
        start_tool(win, kind);
        return;
    }
    // The reset has to come before the dialog, because an accepted dialog writes its values into
    // this same form.
    reset_new_measurement_form(win, kind);
    if (!open_item_dialog(win, kind))
        return;
    // The flag tells start_tool to keep the form as the dialog filled it; without it the values
    // just entered would be reset.
    start_tool(win, kind, true);
}

void start_tool(KelvoranQt& win, const QString& kind_asked, bool use_current_form)
{
    if (!win.pdf_section().current_pdf) {
        win.prompts.information(&win, QStringLiteral("Earthworks"), QString::fromLatin1(kLoadPdfFirst));
        return;
    }
    const QString kind = earthwork_key(kind_asked);
    // A plain start drops the active template along with the form, so a template used earlier does
    // not colour or name the new item.
    if (!use_current_form) {
        win._active_earthwork_template_id.reset();
        win._active_earthwork_template_payload.reset();
        reset_new_measurement_form(win, kind);
    }
    win._earthwork_new_measurement_active = true;
    show_earthworks_workspace(win);
    // A level mode left over from an excavation must not carry over to a kind that takes its depth
    // as typed.
    if (kind != QLatin1String("excavation"))
        set_depth_mode(win, QStringLiteral("manual"));
    // Kept as the key form of the kind; finishing, the live label and the height marks all read it
    // back to know what is being drawn.
    win._earthwork_tool = kind;
    clear_drawing(win);
    // For example, planned_level gives point mode, cable gives line mode and fill gives polygon
    // mode. A kind that is neither mark nor line is drawn as a polygon.
    const ToolMode mode = is_mark(kind)   ? ToolMode::EarthworkPoint
                          : is_line(kind) ? ToolMode::EarthworkLinear
                                          : ToolMode::EarthworkPolygon;
    win.mode = mode;
    tool_controller::update_cursor(win);
    set_status(win, status_for_mode(mode));
}

// Shows the item's settings and, on OK, copies them into the side form. A given earthwork supplies
// the starting values and is not changed; without one the defaults of the kind are shown. True
// means the values were accepted and applied, false means cancelled or failed, and prepare_tool
// then starts no tool.
bool open_item_dialog(KelvoranQt& win, const QString& kind_asked, const EarthworkMeasurement* earthwork)
{
    const QString kind = earthwork_key(kind_asked);
    const QString label = earthwork_kind_label(kind);
    const QString& system = win.standard_section().unit_system;
    const QString unit = QStringLiteral(" ") + length_unit_label(system);
    // The limit is fixed in metres and scaled to display units, so the same heights are allowed
    // whichever unit system is shown.
    const double limit = earthwork_controller::kMaxLevelMetres * length_factor(system);

    // The dialog lives on the stack and its widgets become its children through the layouts, so
    // they are freed together when the function returns.
    QDialog dialog(&win);
    dialog.setObjectName(QStringLiteral("earthwork_item_dialog"));
    dialog.setWindowTitle(
        (earthwork != nullptr ? QStringLiteral("Edit %1 item") : QStringLiteral("New %1 item")).arg(label));
    dialog.resize(520, 360);
    auto* layout = new QVBoxLayout(&dialog);

    auto* item_box = new QGroupBox(QStringLiteral("Item"));
    QFormLayout* item_form = group_form(item_box);
    auto* name =
        new QLineEdit(earthwork != nullptr && !earthwork->name.trimmed().isEmpty() ? earthwork->name : label);
    name->setObjectName(QStringLiteral("earthwork_dialog_name"));
    // For an existing item the class is preferred, and the code is shown only when the class is
    // empty.
    auto* code = new QLineEdit(earthwork == nullptr              ? QString()
                               : !earthwork->evs_class.isEmpty() ? earthwork->evs_class
                                                                 : earthwork->evs_code);
    code->setObjectName(QStringLiteral("earthwork_dialog_code"));
    auto* pick = new QPushButton(QStringLiteral("Pick code"));
    // Push buttons in a QDialog take Enter by default. With that off, Enter in a text field does
    // not open the code picker.
    pick->setAutoDefault(false);
    pick->setDefault(false);
    auto* code_row = new QHBoxLayout;
    code_row->addWidget(code, 1);
    code_row->addWidget(pick);
    item_form->addRow(QStringLiteral("Name:"), name);
    item_form->addRow(QStringLiteral("Code:"), code_row);

    auto* levels_box = new QGroupBox(QStringLiteral("Levels"));
    QFormLayout* levels_form = group_form(levels_box);
    auto* existing =
        dialog_spin(-limit, limit, 3, unit, earthwork ? display_of(win, earthwork->existing_level) : 0.0);
    existing->setObjectName(QStringLiteral("earthwork_dialog_existing"));
    auto* planned =
        dialog_spin(-limit, limit, 3, unit, earthwork ? display_of(win, earthwork->planned_level) : 0.0);
    planned->setObjectName(QStringLiteral("earthwork_dialog_planned"));
    levels_form->addRow(QStringLiteral("Existing:"), existing);
    levels_form->addRow(QStringLiteral("Planned:"), planned);

    auto* calc_box = new QGroupBox(QStringLiteral("Calculation"));
    QFormLayout* calc_form = group_form(calc_box);
    auto* mode = new QComboBox;
    mode->setObjectName(QStringLiteral("earthwork_dialog_depth_mode"));
    mode->addItem(QStringLiteral("Manual depth"), QStringLiteral("manual"));
    mode->addItem(QStringLiteral("Bottom level"), QStringLiteral("bottom_level"));
    mode->addItem(QStringLiteral("Below planned"), QStringLiteral("below_planned"));
    const bool excavation = kind == QLatin1String("excavation");
    if (earthwork != nullptr && excavation) {
        const int index = mode->findData(earthwork_key(earthwork->depth_mode));
        // A stored mode that is not in the list leaves the first entry, manual depth, selected.
        if (index >= 0)
            mode->setCurrentIndex(index);
    }
    // New stripping starts at 0.3 m, converted to display units, and other new items start at 0.
    // An existing earthwork replaces this with its own value below.
    double depth_start = kind == QLatin1String("stripping") ? display_of(win, 0.3) : 0.0;
    if (earthwork != nullptr)
        depth_start = display_of(win, earthwork_depth_value_for_ui(*earthwork));
    // Made with 0 for now: the lower bound depends on the depth mode, so the real value goes in
    // after follow_mode has set the range.
    auto* depth = dialog_spin(0.0, limit, 3, unit, 0.0);
    depth->setObjectName(QStringLiteral("earthwork_dialog_depth"));
    auto* depth_label = new QLabel;
    auto* offset =
        dialog_spin(0.0, limit, 3, unit, earthwork ? display_of(win, earthwork->bottom_offset) : 0.0);
    offset->setObjectName(QStringLiteral("earthwork_dialog_bottom_offset"));
    // Degrees are the same in both unit systems, so the angle is neither converted nor tied to the
    // level limit.
    auto* slope = dialog_spin(0.0, 90.0, 1, QStringLiteral(" deg"), earthwork ? earthwork->slope_angle : 0.0);
    slope->setObjectName(QStringLiteral("earthwork_dialog_slope"));
    auto* net = new QCheckBox(QStringLiteral("Net excavation"));
    net->setObjectName(QStringLiteral("earthwork_dialog_net"));
    net->setChecked(earthwork != nullptr ? earthwork->net : excavation);
    // Fits the shared depth box to the chosen mode. Going back from a bottom level raises the
    // minimum to 0, so the box itself turns -2.500 into 0.000. The lambda holds copies of the
    // pointers, which lets the connection below keep its own copy.
    const auto follow_mode = [mode, depth, depth_label, limit] {
        const QString data = mode->currentData().toString();
        // A bottom level is a level: it may lie below 0, as far as any level may.
        depth->setMinimum(data == QLatin1String("bottom_level") ? -limit : 0.0);
        if (data == QLatin1String("bottom_level")) {
            depth_label->setText(QStringLiteral("Bottom level:"));
            depth->setToolTip(QStringLiteral("Absolute excavation bottom elevation."));
        } else if (data == QLatin1String("below_planned")) {
            depth_label->setText(QStringLiteral("Below planned:"));
            depth->setToolTip(QStringLiteral("Depth below planned level marks. Use 0.000 when planned marks "
                                             "are the excavation bottom levels."));
        } else {
            depth_label->setText(QStringLiteral("Depth:"));
            depth->setToolTip(QStringLiteral("Manual excavation depth."));
        }
    };
    // Called once by hand because no change signal has fired yet. Only now may the value go in: a
    // stored bottom level of -2.5 would have been clamped to 0 by the starting range.
    follow_mode();
    depth->setValue(depth_start);
    QObject::connect(mode, &QComboBox::currentIndexChanged, &dialog, [follow_mode](int) { follow_mode(); });
    calc_form->addRow(QStringLiteral("Depth mode:"), mode);
    calc_form->addRow(depth_label, depth);
    calc_form->addRow(QStringLiteral("Bottom offset:"), offset);
    calc_form->addRow(QStringLiteral("Slope angle:"), slope);
    calc_form->addRow(net);

    offset->setEnabled(excavation);
    slope->setEnabled(excavation);
    net->setEnabled(excavation);
    // The level modes act on excavations alone.
    mode->setEnabled(excavation && !is_mark(kind));
    // The disabled boxes still hold values, and these are copied into the side form on OK like the
    // others.
    if (kind == QLatin1String("pipe") || kind == QLatin1String("road") || kind == QLatin1String("cable")) {
        levels_box->setEnabled(false);
        depth->setEnabled(false);
    }

    auto* warning = new QLabel;
    warning->setObjectName(QStringLiteral("earthwork_dialog_warning"));
    warning->setWordWrap(true);
    warning->setStyleSheet(QStringLiteral("color: #f0b429;"));
    // The warning concerns kinds measured by area, and only an existing earthwork, whose scale can
    // be looked up. Testing for not greater than 0 also catches a scale that is not a number.
    const bool area_kind = kind == QLatin1String("fill") || kind == QLatin1String("road") ||
                           kind == QLatin1String("stripping") || excavation;
    if (earthwork != nullptr && area_kind && !(earthwork_controller::scale(win, *earthwork) > 0.0))
        warning->setText(QString::fromLatin1(kScaleWarning));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // Errors are caught inside the slot because Qt does not support exceptions leaving one. If the
    // picker returns nothing, the typed code stays.
    QObject::connect(pick, &QPushButton::clicked, &dialog, [&win, &dialog, code] {
        try {
            if (const std::optional<QString> chosen = standard_controller::pick_evs_class(win, code->text()))
                code->setText(*chosen);
        } catch (const std::exception& failure) {
            win._log_exception(QStringLiteral("earthwork_item_pick_code"), failure);
            win.prompts.warning(
                &dialog, QStringLiteral("Code"),
                QStringLiteral("Could not open code picker:\n%1").arg(QString::fromUtf8(failure.what())));
        }
    });

    layout->addWidget(item_box);
    layout->addWidget(levels_box);
    layout->addWidget(calc_box);
    layout->addWidget(warning);
    layout->addWidget(buttons);

    // The side form has not been touched up to this point, so cancelling leaves it as it was.
    if (win.prompts.run_dialog(dialog) != QDialog::Accepted)
        return false;
    try {
        if (win.earth_name_edit != nullptr)
            win.earth_name_edit->setText(name->text().trimmed().isEmpty() ? label : name->text().trimmed());
        if (win.earth_code_edit != nullptr)
            win.earth_code_edit->setText(code->text().trimmed());
        set_spin_display(win.earth_existing_spin, existing->value());
        set_spin_display(win.earth_planned_spin, planned->value());
        // The mode is set before the depth because the range of the depth box depends on it.
        set_depth_mode(win, excavation ? mode->currentData().toString() : QStringLiteral("manual"));
        // The side form's range follows its depth mode before the value goes in.
        earthwork_controller::apply_field_ranges(win);
        set_spin_display(win.earth_depth_spin, depth->value());
        set_spin_display(win.earth_bottom_offset_spin, offset->value());
        set_spin_display(win.earth_slope_angle_spin, slope->value());
        if (win.earth_net_check != nullptr)
            win.earth_net_check->setChecked(net->isChecked());
    } catch (const std::exception& failure) {
        win._log_exception(QStringLiteral("earthwork_item_dialog_apply"), failure);
        win.prompts.warning(&win, QStringLiteral("Earthworks"),
                            QStringLiteral("Could not apply earthwork item settings:\n%1")
                                .arg(QString::fromUtf8(failure.what())));
        return false;
    }
    return true;
}

// Builds a record without storing it. Name, code, levels and depth come from the side form; unit,
// notes, colour, sub-rows and slope choices come from the active template where it has them. The
// id is left to the caller: finish_drawn takes the next number and the live label uses -1.
EarthworkMeasurement earthwork_from_form(KelvoranQt& win, const QString& kind_asked, const PointList& points)
{
    const QString kind = earthwork_key(kind_asked);
    const Json* payload = active_template(win);
    EarthworkMeasurement e;
    e.kind = kind;
    const QString typed = win.earth_name_edit != nullptr ? win.earth_name_edit->text().trimmed() : QString();
    // A blank name becomes the label of the kind, so the record is not nameless in the table.
    e.name = typed.isEmpty() ? earthwork_kind_label(kind) : typed;
    e.pdf_path = win.pdf_section().current_pdf.value_or(QString());
    e.page_index = win.pdf_section().current_page;
    e.points = points;
    const QString code = win.earth_code_edit != nullptr ? win.earth_code_edit->text().trimmed() : QString();
    // Both code fields start out the same, whichever of them is read later.
    e.evs_class = code;
    e.evs_code = code;
    const QString unit = template_text(payload, "unit");
    e.unit =
        unit.isEmpty() ? earthwork_default_unit_for_kind(kind, win.standard_section().unit_system) : unit;
    e.notes = template_text(payload, "notes");
    e.subcomponents = default_earthwork_subcomponents(
        kind, e.name, payload,
        earthwork_default_unit_for_kind(QStringLiteral("excavation"), win.standard_section().unit_system));
    // Pipes and cables leave here with depth 0. Levels, slope and the net flag keep the defaults
    // of a new record, whatever the form shows.
    if (is_line(kind)) {
        e.color = template_colour(payload).value_or(kind_colour(kind));
        const QString mode = template_text(payload, "depth_mode");
        e.depth_mode = mode.isEmpty() ? QStringLiteral("manual") : mode;
        // The offset of a line comes from the template alone. A missing or non-numeric entry
        // counts as 0, and a negative one is raised to 0.
        if (payload != nullptr)
            e.bottom_offset =
                std::max(0.0, earthwork_finite(engine_real(member(*payload, "bottom_offset")).value_or(0.0)));
        e.depth = 0.0;
        return e;
    }
    e.color = template_colour(payload).value_or(kind_colour(kind));
    e.existing_level = spin_metres(win, win.earth_existing_spin);
    e.planned_level = spin_metres(win, win.earth_planned_spin);
    e.depth_mode = drawing_depth_mode(win, kind);
    // One box serves three meanings, and the mode decides which field gets its value. In
    // bottom_level mode, -2.5 is stored as the bottom level and passed to the depth calculation as
    // 0; in below_planned mode, 0.4 is stored as below_planned and passed on as 0.4. In manual
    // mode the value goes to the depth calculation alone.
    const double value = spin_metres(win, win.earth_depth_spin);
    e.depth = earthwork_depth_from_values(
        kind, e.depth_mode == QLatin1String("manual") ? value : std::max(value, 0.0), e.existing_level,
        e.planned_level);
    e.bottom_level = e.depth_mode == QLatin1String("bottom_level") ? value : 0.0;
    e.below_planned = e.depth_mode == QLatin1String("below_planned") ? value : 0.0;
    e.bottom_offset = spin_metres(win, win.earth_bottom_offset_spin);
    e.slope_angle =
        win.earth_slope_angle_spin != nullptr ? earthwork_finite(win.earth_slope_angle_spin->value()) : 0.0;
    e.net = win.earth_net_check != nullptr && win.earth_net_check->isChecked();
    if (payload != nullptr) {
        const Json& sides = member(*payload, "slope_segments");
        if (sides.is_array()) {
            // Entries that are not numbers are skipped, and the rest are cut to whole edge
            // numbers.
            for (const Json& side : sides) {
                if (const std::optional<double> i = engine_real(side))
                    e.slope_segments.push_back(static_cast<int>(*i));
            }
        }
        e.slope_backfill = truthy(member(*payload, "slope_backfill"));
        e.slope_backfill_value =
            earthwork_finite(engine_real(member(*payload, "slope_backfill_value")).value_or(0.0));
    }
    return e;
}

namespace {

// Common end of polygon and line drawing. It returns false with too few points or no PDF and then
// changes nothing, so the drawing can go on.
bool finish_drawn(KelvoranQt& win, const QString& fallback_kind, std::size_t needed)
{
    if (win._temp_points.size() < needed || !win.pdf_section().current_pdf)
        return false;
    // The fallback kind is used only when no tool kind was set before the points were drawn.
    const QString kind = win._earthwork_tool.isEmpty() ? fallback_kind : earthwork_key(win._earthwork_tool);
    EarthworkMeasurement e = earthwork_from_form(win, kind, win._temp_points);
    // One undo step takes back this earthwork alone.
    state_controller::push_undo(win, QStringLiteral("Add earthwork"));
    // The record gets the present number and the counter moves on: with 7 as the next id, this
    // item becomes 7 and the following one 8.
    e.id = win.takeoff_section()._next_earthwork_id++;
    // The local record is moved from here, so everything below reads the one in the list.
    win.takeoff_section().earthworks.push_back(std::move(e));
    earthwork_controller::recalculate(win, win.takeoff_section().earthworks.back());
    // A copy, because a reference into the list might not survive the notice and the autosave that
    // follow.
    const QString name = win.takeoff_section().earthworks.back().name;
    // The record has its own copy of the points by now, so the drawing can be cleared before the
    // new graphics appear.
    clear_drawing(win);
    after_new_earthwork(win);
    // Arms the tool for the next item. Form and template are not reset, so the next outline takes
    // the same settings.
    reactivate_measurement_tool(win, kind, name);
    return true;
}

} // namespace

bool finish_polygon(KelvoranQt& win)
{
    return finish_drawn(win, QStringLiteral("excavation"), 3);
}

bool finish_linear(KelvoranQt& win)
{
    return finish_drawn(win, QStringLiteral("pipe"), 2);
}

void add_level_point(KelvoranQt& win, const QPointF& point)
{
    if (!win.pdf_section().current_pdf)
        return;
    const QString kind =
        win._earthwork_tool.isEmpty() ? QStringLiteral("existing_level") : earthwork_key(win._earthwork_tool);
    const bool existing = kind == QLatin1String("existing_level");
    // Any kind other than existing_level is handled as a planned level, from the prompt's title to
    // the field that gets the value.
    QDoubleSpinBox* field = existing ? win.earth_existing_spin : win.earth_planned_spin;
    // The box holds the level entered last, so marks at the same height need only be confirmed.
    const double proposed = field != nullptr ? field->value() : 0.0;
    const double limit =
        earthwork_controller::kMaxLevelMetres * length_factor(win.standard_section().unit_system);
    const std::optional<double> entered = win.prompts.number(
        &win, existing ? QStringLiteral("Existing level") : QStringLiteral("Planned level"),
        QStringLiteral("Elevation (%1):").arg(length_unit_label(win.standard_section().unit_system)),
        proposed, -limit, limit, 3);
    // Cancelling ends here, before the undo push, so it leaves neither a mark nor an empty undo
    // step.
    if (!entered || !std::isfinite(*entered))
        return;
    // The number goes back into the form as typed, still in display units, and becomes the
    // proposal for the next mark.
    guarded_step(win, nullptr, [field, &entered] { set_spin_display(field, *entered); });
    // From here on the level is in metres, as the record stores it.
    const double level = earthwork_finite(length_from_display(*entered, win.standard_section().unit_system));
    state_controller::push_undo(win, QStringLiteral("Add height mark"));
    EarthworkMeasurement mark;
    mark.id = win.takeoff_section()._next_earthwork_id++;
    mark.kind = kind;
    mark.name = earthwork_kind_label(kind);
    mark.pdf_path = *win.pdf_section().current_pdf;
    mark.page_index = win.pdf_section().current_page;
    mark.points = {Point{point.x(), point.y()}};
    // The level goes into the field of its own kind and into value, while the other level stays 0.
    // An existing mark at 12.5 m gets existing 12.5, planned 0 and value 12.5.
    mark.existing_level = existing ? level : 0.0;
    mark.planned_level = existing ? 0.0 : level;
    mark.value = level;
    mark.unit = earthwork_default_unit_for_kind(kind, win.standard_section().unit_system);
    mark.color = kind_colour(kind);
    win.takeoff_section().earthworks.push_back(std::move(mark));
    after_new_earthwork(win);
    // Point mode stays on, so the next click places another mark without the tool being started
    // again.
    win.mode = ToolMode::EarthworkPoint;
}

void reactivate_measurement_tool(KelvoranQt& win, const QString& kind_asked, const QString& name)
{
    QString kind = earthwork_key(kind_asked);
    // A kind that cannot be drawn as an outline or a line falls back to excavation, so the mode
    // chosen below always fits the tool.
    if (!drawn_kinds().contains(kind))
        kind = QStringLiteral("excavation");
    win._earthwork_tool = kind;
    // Drawing goes on until stop_tool, or another tool, ends it.
    win._earthwork_new_measurement_active = true;
    clear_drawing(win);
    win.mode = is_line(kind) ? ToolMode::EarthworkLinear : ToolMode::EarthworkPolygon;
    tool_controller::update_cursor(win);
    set_status(win, QStringLiteral("Earthworks: %1 active. Draw another %2 or press Esc to stop.")
                        .arg(name, earthwork_kind_label(kind)));
}

void start_from_template(KelvoranQt& win, const Json& payload, std::optional<QString> template_id)
{
    if (!win.pdf_section().current_pdf) {
        win.prompts.information(&win, QStringLiteral("Earthworks"), QString::fromLatin1(kLoadPdfFirst));
        return;
    }
    const QString kind = earthwork_template_kind(payload);
    const QString name = earthwork_template_name(payload);
    // A copy, so that taking out the edge choices leaves the caller's template alone. A payload
    // that is not an object becomes an empty one.
    Json active = payload.is_object() ? payload : Json::object();
    // Edge numbers name edges of the outline they were chosen on, not of the one drawn next.
    clear_template_edge_choices(active);
    win._active_earthwork_template_id = std::move(template_id);
    win._active_earthwork_template_payload = std::move(active);
    win._earthwork_new_measurement_active = true;
    const EarthworkTemplateForm form = earthwork_template_form(payload);
    guarded_step(win, nullptr, [&] {
        if (form.name && win.earth_name_edit != nullptr)
            win.earth_name_edit->setText(*form.name);
        if (form.code && win.earth_code_edit != nullptr)
            win.earth_code_edit->setText(*form.code);
        if (form.depth_mode)
            set_depth_mode(win, *form.depth_mode);
        // The mode is in place by now and the lengths are not, so the boxes have their right range
        // before a value can be clamped.
        earthwork_controller::apply_field_ranges(win);
        // The entries point at the optionals in form, which outlives the loop.
        const std::pair<QDoubleSpinBox*, const std::optional<double>*> lengths[] = {
            {win.earth_existing_spin, &form.existing_level},
            {win.earth_planned_spin, &form.planned_level},
            {win.earth_depth_spin, &form.depth_value},
            {win.earth_bottom_offset_spin, &form.bottom_offset},
        };
        for (const auto& [spin, value] : lengths) {
            if (!value->has_value())
                break;
            // Template lengths are in metres. The first star follows the pointer and the second
            // opens the optional.
            set_spin_display(spin, display_of(win, **value));
        }
        // The angle is in degrees and goes in unconverted, unlike the lengths above.
        if (form.slope_angle && win.earth_slope_angle_spin != nullptr)
            set_spin_display(win.earth_slope_angle_spin, *form.slope_angle);
        if (form.net && win.earth_net_check != nullptr)
            win.earth_net_check->setChecked(*form.net);
    });
    win._earthwork_tool = kind;
    clear_drawing(win);
    win.mode = is_line(kind) ? ToolMode::EarthworkLinear : ToolMode::EarthworkPolygon;
    tool_controller::update_cursor(win);
    set_status(win, QStringLiteral("Earthwork template active: %1. Draw the new %2.")
                        .arg(name, earthwork_kind_label(kind)));
}

void select_template_for_measuring(KelvoranQt& win)
{
    const std::optional<Json> payload = buildup_templates::_select_takeoff_template_payload(
        win, true, QString(), QStringLiteral("New earthwork from template"));
    // No id is passed along, so the active template id is emptied while the payload is set;
    // active_template looks at the payload alone.
    if (payload)
        start_from_template(win, *payload);
}

// Ends drawing for good. Finished items leave the template active for the next one, so it has to
// be dropped here, together with any half-drawn points.
void stop_tool(KelvoranQt& win)
{
    win.mode = ToolMode::Select;
    win._earthwork_new_measurement_active = false;
    win._active_earthwork_template_id.reset();
    win._active_earthwork_template_payload.reset();
    clear_drawing(win);
    if (win.scene != nullptr)
        win.scene->clearSelection();
    tool_controller::update_cursor(win);
    set_status(win, QString::fromLatin1(kStoppedStatus));
}

namespace {

// The calculator of the live label, kept between pointer moves while the earthworks it read are
// the same: building the page's level models anew on every move would cost more than the label.
class PreviewCache : public QObject
{
public:
    // The window is the parent and deletes the cache with itself. The object name is what
    // preview_calculator searches by.
    explicit PreviewCache(QObject* parent)
        : QObject(parent)
    {
        setObjectName(QStringLiteral("earthwork_preview_cache"));
    }

    std::unique_ptr<EarthworkCalculator> calculator;
    // The fingerprint, the scale and the unit system are the inputs the calculator was built from;
    // a change in one of them makes it stale.
    std::size_t fingerprint = 0;
    double pxpm = 0.0;
    QString unit_system;
};

// Sums up the parts of the list that matter to the live label. Ids and kinds of all records count,
// but position and levels only for records of one point, such as height marks. Moving a mark
// therefore renews the calculator, while reshaping a polygon does not. Equal fingerprints are
// taken to mean an equal list.
std::size_t list_fingerprint(const std::vector<EarthworkMeasurement>& list)
{
    std::size_t seed = list.size();
    const auto mix = [&seed](std::size_t value) {
        // The shifted seed feeds what was mixed before into each new value, so the order of the
        // records counts as well as their content.
        seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    };
    for (const EarthworkMeasurement& e : list) {
        mix(static_cast<std::size_t>(e.id));
        mix(qHash(e.kind));
        if (e.points.size() != 1)
            continue;
        mix(qHash(e.pdf_path));
        mix(static_cast<std::size_t>(e.page_index));
        for (const double v : {e.points.front().x, e.points.front().y, e.existing_level, e.planned_level})
            mix(std::hash<double>{}(v));
    }
    return seed;
}

// Returns the kept calculator, building it anew only when one of its inputs has changed. The
// reference belongs to the cache and may become invalid at the next call, so it should be used at
// once.
const EarthworkCalculator& preview_calculator(KelvoranQt& win, double pxpm)
{
    // Looking at direct children alone spares a walk through the whole widget tree on each pointer
    // move.
    auto* cache =
        win.findChild<PreviewCache*>(QStringLiteral("earthwork_preview_cache"), Qt::FindDirectChildrenOnly);
    if (cache == nullptr)
        cache = new PreviewCache(&win);
    const std::size_t fingerprint = list_fingerprint(win.takeoff_section().earthworks);
    if (!cache->calculator || cache->fingerprint != fingerprint || cache->pxpm != pxpm ||
        cache->unit_system != win.standard_section().unit_system) {
        // The scale function ignores the path and gives the same scale for any PDF. It holds the
        // number by value, since the calculator outlives this call.
        cache->calculator = std::make_unique<EarthworkCalculator>(
            win.takeoff_section().earthworks, [pxpm](const QString&) { return pxpm; },
            win.standard_section().unit_system);
        // Noted only after the calculator has been built. If building throws, the old keys stay
        // with the old calculator and the next call tries again.
        cache->fingerprint = fingerprint;
        cache->pxpm = pxpm;
        cache->unit_system = win.standard_section().unit_system;
    }
    return *cache->calculator;
}

} // namespace

// Text of the live label while drawing, or an empty string when there is nothing to show: no
// usable scale, no PDF, too few points or a failed calculation.
QString preview_text(KelvoranQt& win, std::optional<ToolMode> mode, const PointList& points, double pxpm)
{
    if (!earthwork_usable_scale(pxpm) || !win.pdf_section().current_pdf)
        return {};
    const bool line = mode == ToolMode::EarthworkLinear;
    // The same minimum as for finishing, so a value appears as soon as the drawing could be
    // completed.
    if (points.size() < (line ? 2u : 3u))
        return {};
    const QString kind = !win._earthwork_tool.isEmpty() ? earthwork_key(win._earthwork_tool)
                         : line                         ? QStringLiteral("pipe")
                                                        : QStringLiteral("excavation");
    try {
        EarthworkMeasurement e = earthwork_from_form(win, kind, points);
        // Marks the record as not stored; stored ones take their number from the counter.
        e.id = -1;
        // The new object is not in the list yet; the page's level models carry over between moves.
        preview_calculator(win, pxpm).recalculate_earthwork(e);
        const QString tool = earthwork_display_tool(e);
        // A level is converted as a plain length, because its tool name is swapped for Linear
        // before the call.
        const double shown =
            convert_value_for_display(tool == QLatin1String("Level") ? QStringLiteral("Linear") : tool,
                                      e.value, win.standard_section().unit_system);
        const QString prefix = e.name.isEmpty() ? QString() : e.name + QStringLiteral(" - ");
        // A pipe named Drain with value 12.5 and unit m reads "Drain - 12.50 m". Trimming drops
        // the blank left at the end when there is no unit.
        QString text =
            (prefix + QString::number(earthwork_finite(shown), 'f', 2) + QStringLiteral(" ") + e.unit)
                .trimmed();
        if (!line)
            text += QStringLiteral(" / area ") +
                    format_area(earthwork_area_m2(e, pxpm), win.standard_section().unit_system);
        return text;
    } catch (...) {
        // The label is refreshed while the pointer moves, so a failure leaves it blank instead of
        // raising an error over and over.
        return {};
    }
}

void connect_controls(KelvoranQt& win)
{
    struct Start
    {
        const char* operation;
        const char* kind;
        bool prepare;
    };
    // The operation texts are compared whole with the button's property, quotes included. The last
    // entry tells whether the item dialog comes first, which holds for everything but the two
    // level marks.
    static const Start starts[] = {
        {"start_earthwork_tool(\"existing_level\")", "existing_level", false},
        {"start_earthwork_tool(\"planned_level\")", "planned_level", false},
        {"prepare_earthwork_tool(\"stripping\")", "stripping", true},
        {"prepare_earthwork_tool(\"excavation\")", "excavation", true},
        {"prepare_earthwork_tool(\"fill\")", "fill", true},
        {"prepare_earthwork_tool(\"road\")", "road", true},
        {"prepare_earthwork_tool(\"pipe\")", "pipe", true},
    };
    // Captures just the window reference, so it can be copied into each handler and outlive this
    // function.
    const auto run = [&win](const QString& kind, bool prepare) {
        if (prepare)
            prepare_tool(win, kind);
        else
            start_tool(win, kind);
    };
    for (QPushButton* button : win.findChildren<QPushButton*>()) {
        const QString pending = button->property(panels::PENDING_OPERATION_PROPERTY).toString();
        for (const Start& start : starts) {
            if (pending != QLatin1String(start.operation))
                continue;
            // Copied out of the table entry so that the handler holds its own values.
            const QString kind = QString::fromLatin1(start.kind);
            const bool prepare = start.prepare;
            bind(win, button, start.operation, [run, kind, prepare] { run(kind, prepare); });
        }
    }
    for (QPushButton* button : win.findChildren<QPushButton*>()) {
        if (button->property(panels::PENDING_OPERATION_PROPERTY).toString() ==
            QLatin1String(kFromTemplateOperation))
            bind(win, button, kFromTemplateOperation, [&win] { select_template_for_measuring(win); });
    }
    // The top bar's menu: each entry carries its kind; "From template" has none.
    if (win.btn_earthworks_menu != nullptr && win.btn_earthworks_menu->menu() != nullptr) {
        for (QAction* action : win.btn_earthworks_menu->menu()->actions()) {
            const QString kind = action->data().toString();
            // An entry with neither a kind nor the template text, such as a separator, is left
            // unbound.
            if (kind.isEmpty()) {
                if (action->text() == QLatin1String("From template"))
                    bind(win, action, kFromTemplateOperation, [&win] { select_template_for_measuring(win); });
                continue;
            }
            // The same split as in the button table, worked out from the kind: marks start at once
            // and the other kinds go through the dialog.
            const bool prepare = !is_mark(kind);
            bind(win, action, prepare ? "prepare_earthwork_tool" : "start_earthwork_tool",
                 [run, kind, prepare] { run(kind, prepare); });
        }
    }
}

} // namespace kelvoran::ui::earthwork_tools
