// The top bar, the File menu and the tool rows of the Measure tab.
//
// Every widget is built here with its texts, tooltips, sizes and looks. Most controls call
// operations of subsystems that arrive later; until then those controls (and menu entries) are
// created disabled and left unconnected, so nothing pretends to work. Whoever lands an operation
// connects it where the control is built below and enables it. A button whose only job is to open
// its menu stays enabled; the entries inside follow the rule. The bindings still waiting:
//
// clang-format off
// | btn_typical_page | clicked | action_set_page_typical_factor | quantity engine |
// | btn_floor_height | clicked | action_set_page_floor_height | quantity engine |
// | act_export_excel | triggered | action_export_excel | exports |
// | act_export_planyard_excel | triggered | action_export_planyard_excel | exports |
// | act_export_items_csv | triggered | action_export_items_csv | exports |
// | act_export_viewer_project | triggered | action_export_viewer_project | exports |
// | act_import_review_notes | triggered | action_import_review_notes | exports |
// | act_show_review_notes | triggered | action_show_review_notes | exports |
// | act_check_prices | triggered | action_check_prices | quantity engine |
// | act_manage_contacts | triggered | action_manage_contacts | e-mail and contacts |
// | tool_buttons (nine create buttons) | clicked | on_tool_clicked(name; "Window" for "Opening") | tool buttons |
// | Area menu "Area", "Gross Area", "Rooms" | triggered | on_tool_clicked(text) | tool buttons |
// | Opening menu "Window", "Door" | triggered | on_tool_clicked(text) | tool buttons |
// | btn_finish_layer | clicked | add_finish_layer_from_click() | finish layers |
// | Auto menu "Auto Vector" | triggered | action_auto_vector | auto rooms / vector |
// | Auto menu "Use legend/sample area" | triggered | action_auto_vector_legend_sample | auto rooms / vector |
// | Auto menu "Clear legend/sample area" | triggered | action_clear_auto_vector_legend_sample | auto rooms / vector |
// | Auto menu "Auto Rooms" | triggered | action_auto_rooms | auto rooms / vector |
// | Auto menu "Auto Walls" | triggered | action_auto_walls | auto walls |
// | Auto menu "Auto Finish Layers" | triggered | action_auto_finish_layers | finish layers |
// | Auto menu "Wall footprint tools" "Auto Wall Footprints" | triggered | action_auto_wall_footprints | wall footprints |
// | Auto menu "Wall footprint tools" "Walls From Footprints" | triggered | action_walls_from_footprints | wall footprints |
// | Earthworks "Existing level", "Planned level" | triggered | start_earthwork_tool(kind) | earthworks |
// | Earthworks "Stripping" ... "Pipe/Cable" | triggered | prepare_earthwork_tool(kind) | earthworks |
// | Earthworks "From template" | triggered | action_select_earthwork_template_for_measuring | earthworks |
// | Dimension menu "Add dimension" | triggered | on_tool_clicked("Dimension") | tool buttons |
// | Dimension menu "Clear dimensions" | triggered | clear_dimensions | measuring |
// | btn_measure_select | clicked | set_active_tool_button("Select"), then _start_rect_select | measuring |
// | btn_measure_offset | clicked | offset_selected_measurements | finish layers |
// | labels "All/Focus/Hide labels" | triggered | set_measurement_label_mode(mode) | measuring |
// | labels "Label style..." | triggered | action_edit_measurement_label_style | measuring |
// | "Tool labels" entries | toggled(checked) | set_measurement_label_tool(key, checked) | measuring |
// | "Tool labels" "Clear tool labels" | triggered | clear_measurement_label_tools | measuring |
// | action_earthwork_level_marks | triggered | toggle_earthwork_level_marks | earthworks |
// | btn_phase_menu | (whole button) | replaced by phase_controller.create_phase_menu_button() | phases |
// clang-format on
//
// Connected here: the File button and the other menu buttons open their menus; "Toggle Full Screen"
// and shortcut_fullscreen toggle full screen; "Exit" closes the window. chk_ortho and chk_snap have
// no handler: the measuring tools and snapping read their check state.

#include "kelvoran/ui/layout/layout_top_bar.h"

#include "kelvoran/ui/widgets/not_available.h"
#include "kelvoran/ui/widgets/widgets.h"
#include "kelvoran/ui/window/main_window.h"

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QSizePolicy>
#include <QVBoxLayout>
#include <QVariant>

#include <initializer_list>
#include <utility>

namespace kelvoran::ui {

namespace {

constexpr int kToolHeight = 26;
constexpr int kSwitchMinWidth = 58;

QString utf8(const char* text)
{
    return QString::fromUtf8(text);
}

QPushButton* make_button(QWidget* parent, const char* text, const char* tooltip = nullptr)
{
    auto* button = new QPushButton(utf8(text), parent);
    if (tooltip)
        button->setToolTip(utf8(tooltip));
    return button;
}

// A control whose operation has not landed yet.
template <typename Widget> Widget* pending(Widget* widget)
{
    mark_not_available(widget);
    return widget;
}

// A menu entry whose operation has not landed yet.
QAction* add_pending_entry(QMenu* menu, const char* text)
{
    QAction* action = menu->addAction(utf8(text));
    mark_not_available(action);
    return action;
}

// Fixed height, width kept to the content.
void fit_tool_button(QWidget* widget)
{
    widget->setFixedHeight(kToolHeight);
    widget->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

// A caption or value label that lines up with the 26 px buttons beside it.
QLabel* make_row_label(QWidget* parent, const char* text)
{
    auto* label = new QLabel(utf8(text), parent);
    label->setFixedHeight(kToolHeight);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return label;
}

// A caption and the controls it names, as one piece of a wrapping row: the row may break before
// or after it, never between "Scale:" and its value.
QWidget* keep_together(QWidget* parent, std::initializer_list<QWidget*> widgets)
{
    auto* group = new QWidget(parent);
    auto* row = new QHBoxLayout(group);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    for (QWidget* widget : widgets)
        row->addWidget(widget);
    group->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return group;
}

QString switch_style()
{
    return QStringLiteral("QPushButton { padding: 2px 8px; }"
                          " QPushButton:checked { background: #1f6feb; border-color: #58a6ff;"
                          " color: white; }");
}

QPushButton* make_switch(QWidget* parent, const char* text, const char* tooltip, bool checked)
{
    QPushButton* button = make_button(parent, text, tooltip);
    button->setCheckable(true);
    button->setChecked(checked);
    button->setMinimumWidth(kSwitchMinWidth);
    button->setStyleSheet(switch_style());
    return button;
}

// Widgets the flags keep out of every layout stay children of the window, hidden.
void park_hidden(QWidget& window, QWidget* widget)
{
    widget->setParent(&window);
    widget->hide();
}

// --- Top bar -----------------------------------------------------------------------------------

void build_file_menu(QWidget& window, TopBarWidgets& w, const TopBarOptions& options)
{
    const auto flag = [&options](const char* name) { return options.feature_enabled(utf8(name), false); };
    QMenu* menu = w.file_menu;

    w.act_open_project = add_pending_entry(menu, "Open Project");
    w.act_open_last_session = add_pending_entry(menu, "Open Last Session");

    // Shortcuts of actions that live only in a menu popped from a push button are never active:
    // adding the same action to the window makes them work whatever has the focus, and one action
    // is one binding however many widgets show it.
    w.act_save_project = add_pending_entry(menu, "Save Project");
    w.act_save_project->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    w.act_save_project->setShortcutContext(Qt::WindowShortcut);
    window.addAction(w.act_save_project);
    w.act_save_project_as = add_pending_entry(menu, "Save Project As...");
    w.act_save_project_as->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    w.act_save_project_as->setShortcutContext(Qt::WindowShortcut);
    window.addAction(w.act_save_project_as);

    w.act_export_project_pages = add_pending_entry(menu, "Export Project Pages...");
    w.act_import_project_pages = add_pending_entry(menu, "Import Project Pages...");
    w.act_import_used_items = add_pending_entry(menu, "Import Used Items");
    w.act_import_opening_schedule_pdf = add_pending_entry(menu, "Import opening schedule PDF...");
    w.act_export_excel = add_pending_entry(menu, "Export Excel");
    w.act_export_planyard_excel = add_pending_entry(menu, "Export Planyard Excel");
    w.act_export_items_csv = add_pending_entry(menu, "Export Items (CSV)");
    if (flag("viewer_export")) {
        w.act_export_viewer_project = add_pending_entry(menu, "Export Viewer Project...");
        w.act_import_review_notes = add_pending_entry(menu, "Import Review Notes...");
        w.act_show_review_notes = add_pending_entry(menu, "Review Notes...");
    }
    w.act_check_prices = add_pending_entry(menu, "Check Prices");
    w.act_refresh_budget_now = add_pending_entry(menu, "Refresh Budget");
    w.act_project_info = add_pending_entry(menu, "Project information");
    if (flag("reference_viewer"))
        w.act_show_reference_pdf_viewer = add_pending_entry(menu, "PDF Viewer");

    const bool contacts = flag("contacts");
    const bool email = flag("email_tab");
    if (contacts || email)
        menu->addSeparator();
    if (contacts)
        w.act_manage_contacts = add_pending_entry(menu, "Manage Contacts");
    if (email)
        w.act_show_email_log = add_pending_entry(menu, "Project Email Log");
    menu->addSeparator();

    // F11 is bound once, by shortcut_fullscreen; a second binding of the key would make Qt treat
    // it as ambiguous and fire neither, so the entry only shows the key in its shortcut column.
    w.act_toggle_full_screen = menu->addAction(QStringLiteral("Toggle Full Screen\tF11"));
    QObject::connect(w.act_toggle_full_screen, &QAction::triggered, &window,
                     [&window, &w] { top_bar::toggle_full_screen(window, w); });
    menu->addSeparator();

    w.act_exit = menu->addAction(QStringLiteral("Exit"));
    QObject::connect(w.act_exit, &QAction::triggered, &window, [&window] { window.close(); });
}

QMenu* build_scale_menu(QPushButton* button)
{
    auto* menu = new QMenu(button);
    add_pending_entry(menu, "Measure distance...");
    add_pending_entry(menu, "Custom 1:xxx...");
    menu->addSeparator();
    for (int ratio : {20, 25, 50, 75, 100, 150, 200, 250, 500, 1000}) {
        QAction* action = menu->addAction(QStringLiteral("1:") + QString::number(ratio));
        action->setData(ratio);
        action->setEnabled(false);
    }
    button->setMenu(menu);
    return menu;
}

void build_top_row(QWidget& window, TopBarWidgets& w, const TopBarOptions& options)
{
    w.top_bar = new QWidget(&window);
    auto* layout = new QVBoxLayout(w.top_bar);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(4);
    w.top_bar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    QWidget* bar = w.top_bar;

    w.btn_file_menu = make_button(bar, "File");
    w.file_menu = new QMenu(w.btn_file_menu);
    w.btn_file_menu->setMenu(w.file_menu);
    build_file_menu(window, w, options);

    w.btn_reference_pdf_viewer =
        pending(make_button(bar, "Viewer", "Open a read-only PDF viewer for distance and angle checks"));
    w.btn_add_pdf = pending(make_button(bar, "Add PDF"));
    w.btn_rename_pdf = pending(make_button(bar, "Rename PDF"));
    w.btn_del_pdf = pending(make_button(bar, "Del PDF"));
    w.btn_choose_standard = pending(make_button(bar, "Choose standard"));
    w.btn_undo = pending(make_button(bar, "Undo"));
    w.btn_redo = pending(make_button(bar, "Redo"));

    w.btn_autosave_toggle = pending(make_button(
        bar, "Autosave ON", "Toggle automatic project autosave. Manual Save Project still works."));
    w.btn_autosave_toggle->setCheckable(true);
    w.btn_autosave_toggle->setChecked(true);
    w.btn_autosave_toggle->setFixedHeight(kToolHeight);

    w.cb_pdf = pending(new QComboBox(bar));
    w.cb_pdf->setMinimumWidth(150);
    w.cb_pdf->setMaximumWidth(260);
    // A PDF's name is the user's: the box grows with it up to its maximum, and the whole name is
    // in the tool tip where the box has to cut it.
    fit_combo_to_entries(w.cb_pdf);
    QObject::connect(w.cb_pdf, &QComboBox::currentTextChanged, w.cb_pdf,
                     [combo = w.cb_pdf](const QString& text) { combo->setToolTip(text); });

    w.btn_prev = pending(make_button(bar, "◀"));
    w.btn_next = pending(make_button(bar, "▶"));
    w.btn_typical_page = pending(
        make_button(bar, "Typical", "Set a multiplier for this PDF page, for identical typical floors"));
    w.btn_typical_page->setFixedHeight(kToolHeight);
    w.btn_floor_height = pending(make_button(
        bar, "Floor H",
        "Set the floor height for this PDF page. Wall items can optionally use it with an offset."));
    w.btn_floor_height->setFixedHeight(kToolHeight);
    w.btn_rotate_left = pending(make_button(bar, "⟲", "Rotate 90 deg CCW"));
    w.btn_rotate_right = pending(make_button(bar, "⟳", "Rotate 90 deg CW"));

    w.lbl_page = make_row_label(bar, "Page: 0/0");
    w.lbl_scale_val = make_row_label(bar, "Not set");
    w.btn_scale_set = make_button(bar, "Set", "Set scale by measuring distance or by drawing scale ratio");
    build_scale_menu(w.btn_scale_set);

    // Entries and the selection are in place before any change signal could be connected, so
    // building the combos runs no handler.
    w.cb_quality = pending(new QComboBox(bar));
    const std::pair<const char*, int> qualities[] = {
        {"Fast - 150 dpi", 150},       {"Standard - 220 dpi", 220},  {"Sharp - 300 dpi", 300},
        {"Detailed - 400 dpi", 400},   {"Site plan - 600 dpi", 600}, {"Deep zoom - 800 dpi", 800},
        {"Max zoom - 1000 dpi", 1000},
    };
    for (const auto& [text, dpi] : qualities)
        w.cb_quality->addItem(utf8(text), dpi);
    w.cb_quality->setCurrentIndex(w.cb_quality->findData(220));
    fit_combo_to_entries(w.cb_quality);
    w.cb_quality->setToolTip(QStringLiteral(
        "Higher quality improves close zoom detail. Large pages use protected overview rendering and "
        "high-detail tiles only when zoomed in."));

    w.cb_unit_system = pending(new QComboBox(bar));
    w.cb_unit_system->addItem(QStringLiteral("Metric (m)"), QStringLiteral("metric"));
    w.cb_unit_system->addItem(QStringLiteral("Imperial (ft)"), QStringLiteral("imperial"));
    w.cb_unit_system->setCurrentIndex(0);
    // As wide as "Imperial (ft)" needs: a fixed 130 px cut it to "Imperial (f".
    fit_combo_to_entries(w.cb_unit_system);
    w.cb_unit_system->setToolTip(QStringLiteral("Select measurement unit system"));

    add_wrapped_row(layout,
                    {w.btn_file_menu,
                     w.btn_reference_pdf_viewer,
                     w.btn_add_pdf,
                     w.btn_rename_pdf,
                     w.btn_del_pdf,
                     w.btn_choose_standard,
                     w.btn_undo,
                     w.btn_redo,
                     w.btn_autosave_toggle,
                     keep_together(bar, {make_row_label(bar, "PDF:"), w.cb_pdf}),
                     w.btn_prev,
                     w.btn_next,
                     w.btn_typical_page,
                     w.btn_floor_height,
                     w.btn_rotate_left,
                     w.btn_rotate_right,
                     w.lbl_page,
                     keep_together(bar, {make_row_label(bar, "Scale:"), w.lbl_scale_val, w.btn_scale_set}),
                     keep_together(bar, {make_row_label(bar, "Quality:"), w.cb_quality}),
                     keep_together(bar, {make_row_label(bar, "Units:"), w.cb_unit_system})},
                    4);
    // The button keeps its place in the row; the flag only hides it.
    if (!options.feature_enabled(QStringLiteral("reference_viewer"), false))
        w.btn_reference_pdf_viewer->hide();

    w.shortcut_fullscreen = new QShortcut(QKeySequence(Qt::Key_F11), &window);
    w.shortcut_fullscreen->setContext(Qt::WindowShortcut);
    QObject::connect(w.shortcut_fullscreen, &QShortcut::activated, &window,
                     [&window, &w] { top_bar::toggle_full_screen(window, w); });
}

// --- Tool rows ---------------------------------------------------------------------------------

QPushButton* make_create_button(QWidget* parent, TopBarWidgets& w, const char* text)
{
    QPushButton* button = pending(make_button(parent, text));
    button->setCheckable(false);
    fit_tool_button(button);
    w.tool_buttons.insert(button->text(), button);
    return button;
}

void build_create_row(QWidget& window, TopBarWidgets& w, const TopBarOptions& options)
{
    const auto flag = [&options](const char* name) { return options.feature_enabled(utf8(name), false); };

    w.tool_row = new QWidget(&window);
    auto* flow = new FlowLayout(w.tool_row, 0, 6);
    w.tool_row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    QWidget* row = w.tool_row;

    QLabel* create_label = make_row_label(row, "Create:");

    w.btn_create_template = pending(make_button(
        row, "Item from template", "Choose a saved Takeoff Type and use it as the active measuring item"));
    w.btn_create_template->setFixedHeight(kToolHeight);

    w.btn_finish_layer = make_button(
        row, "Finish Layer",
        "Create named finish wall layers from existing Walls. Default offset is 1/2 clicked Wall width; "
        "custom offset and net snapshot are available.");
    w.btn_finish_layer->setFixedHeight(kToolHeight);

    w.btn_auto_menu = make_button(row, "Auto", "Automatic takeoff helpers");
    w.btn_auto_menu->setFixedHeight(kToolHeight);
    auto* auto_menu = new QMenu(w.btn_auto_menu);
    const bool vector = flag("auto_vector");
    const bool legend = flag("auto_vector_legend");
    if (vector)
        add_pending_entry(auto_menu, "Auto Vector");
    if (legend) {
        add_pending_entry(auto_menu, "Use legend/sample area");
        add_pending_entry(auto_menu, "Clear legend/sample area");
    }
    if (vector || legend)
        auto_menu->addSeparator();
    add_pending_entry(auto_menu, "Auto Rooms");
    // One room from a dragged name and area; a tool for pages where Auto Rooms misses a room.
    if (flag("room_name_sample"))
        add_pending_entry(auto_menu, "Room from name sample");
    add_pending_entry(auto_menu, "Auto Walls");
    add_pending_entry(auto_menu, "Auto Openings");
    add_pending_entry(auto_menu, "Auto Finish Layers");
    // The tools that work on stored wall-footprint Areas, for those who draw or refine footprints.
    if (flag("footprint_tools")) {
        auto_menu->addSeparator();
        QMenu* footprint_menu = auto_menu->addMenu(utf8("Wall footprint tools"));
        for (const char* text :
             {"Auto Wall Footprints", "Walls From Footprints", "Extend Footprint", "Join Footprint Gaps", "Room Walls"})
            add_pending_entry(footprint_menu, text);
    }
    w.btn_auto_menu->setMenu(auto_menu);

    w.btn_earthworks_menu = make_button(row, "Earthworks", "Create earthwork measurements and height marks");
    w.btn_earthworks_menu->setFixedHeight(kToolHeight);
    auto* earth_menu = new QMenu(w.btn_earthworks_menu);
    add_pending_entry(earth_menu, "Existing level")->setData(QStringLiteral("existing_level"));
    add_pending_entry(earth_menu, "Planned level")->setData(QStringLiteral("planned_level"));
    earth_menu->addSeparator();
    const std::pair<const char*, const char*> earth_kinds[] = {
        {"Stripping", "stripping"}, {"Excavation", "excavation"}, {"Fill", "fill"},
        {"Road/Area", "road"},      {"Pipe/Cable", "pipe"},
    };
    for (const auto& [text, kind] : earth_kinds)
        add_pending_entry(earth_menu, text)->setData(utf8(kind));
    earth_menu->addSeparator();
    add_pending_entry(earth_menu, "From template");
    w.btn_earthworks_menu->setMenu(earth_menu);

    QPushButton* linear = make_create_button(row, w, "Linear");
    QPushButton* area = make_create_button(row, w, "Area");
    auto* area_menu = new QMenu(area);
    for (const char* text : {"Area", "Gross Area", "Rooms"})
        add_pending_entry(area_menu, text);
    area->setMenu(area_menu);
    QPushButton* wall = make_create_button(row, w, "Wall");
    QPushButton* facade = make_create_button(row, w, "Facade");
    QPushButton* count = make_create_button(row, w, "Count");
    QPushButton* opening = make_create_button(row, w, "Opening");
    auto* opening_menu = new QMenu(opening);
    for (const char* text : {"Window", "Door"})
        add_pending_entry(opening_menu, text);
    opening->setMenu(opening_menu);
    QPushButton* roof = make_create_button(row, w, "Roof");
    QPushButton* volume = make_create_button(row, w, "Volume");
    QPushButton* cutout = make_create_button(row, w, "Cut-out");

    QList<QWidget*> widgets = {create_label, w.btn_create_template, linear, area};
    if (flag("auto_takeoff"))
        widgets.append(w.btn_auto_menu);
    else
        park_hidden(window, w.btn_auto_menu);
    widgets.append(wall);
    if (flag("finish_layer_tool"))
        widgets.append(w.btn_finish_layer);
    else
        park_hidden(window, w.btn_finish_layer);
    widgets << facade << count << opening << roof << volume << w.btn_earthworks_menu << cutout;
    for (QWidget* widget : widgets) {
        widget->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
        flow->addWidget(widget);
    }
}

void build_action_rows(QWidget& window, TopBarWidgets& w)
{
    QWidget* row = w.tool_row;

    w.lbl_mode_tools = make_row_label(row, "Modes:");
    w.btn_dimension = make_button(row, "Dimension", "Add or clear visible check dimensions");
    auto* dimension_menu = new QMenu(w.btn_dimension);
    add_pending_entry(dimension_menu, "Add dimension");
    add_pending_entry(dimension_menu, "Clear dimensions");
    w.btn_dimension->setMenu(dimension_menu);
    w.btn_pan = pending(make_button(row, "Pan", "Drag the PDF view"));
    w.chk_ortho = make_switch(row, "Ortho",
                              "Soft snap drawing near 0/90 degree angles. Hold Shift to draw freely.", false);
    w.chk_snap = make_switch(
        row, "Snap",
        "Snap measurement points to vector PDF endpoints, intersections and edges. Hold Shift to bypass.",
        true);
    w.btn_measure_select = pending(make_button(
        row, "Select",
        "Window select: drag left to right for objects fully inside, right to left for crossing selection."));
    w.tool_buttons.insert(QStringLiteral("Dimension"), w.btn_dimension);
    w.tool_buttons.insert(QStringLiteral("Grab"), w.btn_pan);
    w.tool_buttons.insert(QStringLiteral("Select"), w.btn_measure_select);

    w.lbl_action_tools = make_row_label(row, "Actions:");
    w.btn_measure_copy = pending(make_button(
        row, "Copy", "Copy selected measurements. If none are selected, drag a rectangle to copy."));
    w.btn_measure_move = pending(make_button(row, "Move", "Move selected measurements"));
    w.btn_measure_offset = make_button(row, "Offset", "Create a parallel copy of selected Linear/Wall measurements");
    w.btn_mirror_measurements =
        make_button(row, "Mirror", "Mirror selected measurements around their selection center");
    auto* mirror_menu = new QMenu(w.btn_mirror_measurements);
    add_pending_entry(mirror_menu, "Horizontal")->setData(QStringLiteral("horizontal"));
    add_pending_entry(mirror_menu, "Vertical")->setData(QStringLiteral("vertical"));
    w.btn_mirror_measurements->setMenu(mirror_menu);
    w.btn_rotate_measurements = pending(make_button(
        row, "Rotate",
        "Rotate selected measurements: click base point, reference direction, then target direction"));

    w.btn_label_mode = make_button(row, "Labels: All", "Control measurement text labels");
    // Shared by the labels menu and the item View menu's "Labels" submenu.
    w.action_earthwork_level_marks = new QAction(QStringLiteral("Hide height marks"), &window);
    mark_not_available(w.action_earthwork_level_marks);
    auto* label_menu = new QMenu(w.btn_label_mode);
    top_bar::add_label_menu_entries(label_menu, w);
    w.btn_label_mode->setMenu(label_menu);

    // Stands in for the phase controller's own button until that controller exists.
    w.btn_phase_menu = pending(make_button(row, "Phase"));

    w.measure_action_bar_widgets = {w.lbl_mode_tools,
                                    w.btn_dimension,
                                    w.btn_pan,
                                    w.chk_ortho,
                                    w.chk_snap,
                                    w.btn_measure_select,
                                    w.lbl_action_tools,
                                    w.btn_measure_copy,
                                    w.btn_measure_move,
                                    w.btn_measure_offset,
                                    w.btn_mirror_measurements,
                                    w.btn_rotate_measurements,
                                    w.btn_label_mode,
                                    w.btn_phase_menu};
    for (QWidget* widget : std::as_const(w.measure_action_bar_widgets)) {
        if (widget != w.lbl_mode_tools && widget != w.lbl_action_tools)
            fit_tool_button(widget);
        w.tool_row->layout()->addWidget(widget);
    }
}

} // namespace

void build_top_bar(QWidget& window, TopBarWidgets& widgets, const TopBarOptions& options)
{
    build_top_row(window, widgets, options);
    build_create_row(window, widgets, options);
    build_action_rows(window, widgets);
}

void build_top_bar(KelvoranQt& win)
{
    TopBarOptions options;
    options.feature_enabled = feature_lookup(win._features);
    build_top_bar(static_cast<QWidget&>(win), static_cast<TopBarWidgets&>(win), options);
}

namespace top_bar {

void toggle_full_screen(QWidget& window, TopBarWidgets& widgets)
{
    if (window.isFullScreen()) {
        if (widgets._was_maximized_before_fullscreen)
            window.showMaximized();
        else
            window.showNormal();
        return;
    }
    widgets._was_maximized_before_fullscreen = window.isMaximized();
    window.showFullScreen();
}

void toggle_full_screen(KelvoranQt& win)
{
    toggle_full_screen(static_cast<QWidget&>(win), static_cast<TopBarWidgets&>(win));
}

QString tool_idle_style()
{
    return QStringLiteral(
        "background:#3a4148; border:1px solid #48505a; padding:2px 6px; border-radius:5px;");
}

QString tool_active_style()
{
    return QStringLiteral(
        "background:#5577aa; border:1px solid #88aaff; padding:2px 6px; border-radius:5px;");
}

void set_active_tool_button(TopBarWidgets& widgets, const QString& tool)
{
    const bool opening =
        tool == QLatin1String("Door") || tool == QLatin1String("Window") || tool == QLatin1String("Opening");
    const QString key = opening ? QStringLiteral("Opening") : tool;
    QPushButton* active = widgets.tool_buttons.value(key);
    // A style sheet set again, even the same, styles the button anew: every activation of an item
    // would pay for the whole row.
    const QString idle = tool_idle_style();
    const QString lit = tool_active_style();
    for (QPushButton* button : std::as_const(widgets.tool_buttons)) {
        if (button == nullptr)
            continue;
        const QString& style = button == active ? lit : idle;
        if (button->styleSheet() != style)
            button->setStyleSheet(style);
    }
}

const std::vector<ToolLabelEntry>& tool_label_entries()
{
    return measurement_labels::label_tool_entries();
}

QMenu* add_tool_label_menu(QMenu* parent, TopBarWidgets& widgets)
{
    QMenu* submenu = parent->addMenu(QStringLiteral("Tool labels"));
    for (const ToolLabelEntry& entry : tool_label_entries()) {
        QAction* action = submenu->addAction(entry.text);
        action->setCheckable(true);
        action->setData(entry.key);
        mark_not_available(action);
        widgets._label_tool_actions[entry.key].append(action);
    }
    submenu->addSeparator();
    add_pending_entry(submenu, "Clear tool labels");
    return submenu;
}

void add_label_menu_entries(QMenu* menu, TopBarWidgets& widgets)
{
    add_pending_entry(menu, "All labels")->setData(QStringLiteral("all"));
    add_pending_entry(menu, "Focus labels")->setData(QStringLiteral("focus"));
    add_pending_entry(menu, "Hide labels")->setData(QStringLiteral("off"));
    add_pending_entry(menu, "Label style...");
    add_tool_label_menu(menu, widgets);
    menu->addSeparator();
    if (widgets.action_earthwork_level_marks)
        menu->addAction(widgets.action_earthwork_level_marks);
}

} // namespace top_bar

} // namespace kelvoran::ui
