// The takeoff type builder of the construction tab: the edit target's name, tool, unit, grouping,
// wall parameters and code, written back quietly once the focus has left it, and in full by
// "Apply takeoff type".

#include "kelvoran/ui/construction/construction_controller.h"
#include "kelvoran/ui/construction/construction_row_tools.h"

#include "kelvoran/codes/units.h"
#include "kelvoran/project/price_section.h"
#include "kelvoran/project/session_section.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/quantities/sub_component.h"
#include "kelvoran/templates/construction_book.h"
#include "kelvoran/templates/construction_rows.h"
#include "kelvoran/templates/sublayer_payload.h"
#include "kelvoran/templates/takeoff_type.h"
#include "kelvoran/templates/template_items.h"
#include "kelvoran/ui/construction/construction_tab_state.h"
#include "kelvoran/ui/items/item_tree.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/subcomponents/sublayer_table_controller.h"
#include "kelvoran/ui/widgets/not_available.h"
#include "kelvoran/ui/widgets/widgets.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/tool_controller.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

namespace kelvoran::ui::construction_controller {

namespace {

// Ordered from the coarsest level to the finest. The position in the array is the level number
// that wire_takeoff_builder passes to _on_builder_code_changed, so the order must stay the same in
// both.
std::array<QComboBox*, 4> builder_code_combos(KelvoranQt& win)
{
    return {win.construction_builder_code_primary, win.construction_builder_code_secondary,
            win.construction_builder_code_class, win.construction_builder_code_subclass};
}

// The sign is tested before the cast to an unsigned type. The value -1, used in this code for no
// selection, fails at that first test, and an empty list accepts no index.
bool valid_index(int index, std::size_t size)
{
    return index >= 0 && static_cast<std::size_t>(index) < size;
}

// Trimmed, so that a value of blanks counts as empty in the fallback chains of the callers.
QString text_of(const Json& row, const char* key)
{
    return _text(member(row, key)).trimmed();
}

// A value that is not a finite number becomes 0, because the result goes straight into a spin box.
double number_of(const Json& row, const char* key)
{
    const std::optional<double> value = engine_real(member(row, key));
    return value && std::isfinite(*value) ? *value : 0.0;
}

// Only a JSON true counts as set. A number 1 or the text "true" reads as false.
bool flag_of(const Json& row, const char* key)
{
    const Json& value = member(row, key);
    return value.is_boolean() && value.get<bool>();
}

// Walks from the focused widget up through its parents, so focus on a widget nested inside an
// editor counts for that editor. The walk stops at the window. A null editor in the list does no
// harm, since the widget compared with it is never null.
template <typename... Widgets> bool focus_inside(const KelvoranQt& win, Widgets*... widgets)
{
    const std::initializer_list<const QWidget*> editors{static_cast<const QWidget*>(widgets)...};
    for (const QWidget* widget = QApplication::focusWidget(); widget != nullptr && widget != &win;
         widget = widget->parentWidget()) {
        if (std::find(editors.begin(), editors.end(), widget) != editors.end())
            return true;
    }
    return false;
}

// Every handler connected in this file passes through here, so that a failure is reported under
// the name of the operation instead of leaving a Qt slot as an exception.
template <typename Fn> auto guarded(KelvoranQt& win, const char* where, Fn fn)
{
    return safe_slot(QString::fromLatin1(where), std::move(fn), &win, true);
}

// Duplicates are found case-sensitively while the sorting ignores case, so "Roof" and "roof" both
// stay in the list and stand next to each other. Blank groups are left out.
QStringList template_user_groups(const KelvoranQt& win)
{
    QStringList groups;
    for (const Json& row : win.price_section().construction_types) {
        const QString group = text_of(row, "user_group");
        if (!group.isEmpty() && !groups.contains(group))
            groups << group;
    }
    std::sort(groups.begin(), groups.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return groups;
}

// The code the builder holds: the stored one until the user picks or types another.
QString builder_code(KelvoranQt& win)
{
    const ConstructionTabState& state = *win._construction;
    // The code combo boxes may list no more than an ancestor of the stored code. Reading them
    // before the user has picked anything would shorten the code, so the stored text is used until
    // the pickers have been touched.
    return state.builder_code_from_pickers ? _selected_builder_code(win) : state.builder_filled_code;
}

} // namespace

// ---- Building -------------------------------------------------------------------------------------

QGroupBox* build_takeoff_builder(KelvoranQt& win)
{
    // Creates the widgets and their layout without connecting anything. wire_takeoff_builder must
    // run afterwards, as it uses the pointers set here, and the returned box still has to be
    // placed by the caller.
    win.construction_builder_box = new QGroupBox(QStringLiteral("Takeoff type builder"));
    win.construction_builder_box->setMinimumHeight(210);
    auto* form = new QFormLayout(win.construction_builder_box);
    win.construction_builder_hint =
        new QLabel(QStringLiteral("Select a project item, earthwork, or template."));
    win.construction_builder_hint->setMaximumHeight(18);
    form->addRow(win.construction_builder_hint);
    win.construction_builder_name = new QLineEdit;
    form->addRow(QStringLiteral("Name"), win.construction_builder_name);
    win.construction_builder_tool = new QComboBox;
    // An unknown tool name makes _populate_takeoff_builder fall back to the first entry of this
    // list, so its order matters.
    win.construction_builder_tool->addItems(TOOL_OPTIONS());
    form->addRow(QStringLiteral("Tool"), win.construction_builder_tool);
    win.construction_builder_unit = new QLineEdit;
    form->addRow(QStringLiteral("Unit"), win.construction_builder_unit);
    win.construction_builder_user_group = new QComboBox;
    // Editable, so that a group no template uses yet can be typed in.
    win.construction_builder_user_group->setEditable(true);
    form->addRow(QStringLiteral("Grouping"), win.construction_builder_user_group);

    // The heading is part of the block, so that it goes with the block for the types that have no
    // wall parameters (a form row's own caption would stay behind, empty).
    win.construction_builder_wall_params = new QWidget;
    auto* wall_block = new QVBoxLayout(win.construction_builder_wall_params);
    wall_block->setContentsMargins(0, 0, 0, 0);
    wall_block->addWidget(new QLabel(QStringLiteral("Wall parameters")));
    auto* wall = new QGridLayout;
    wall_block->addLayout(wall);
    wall->setContentsMargins(0, 0, 0, 0);
    win.construction_builder_height = _calc_spin();
    win.construction_builder_height->setMinimumWidth(120);
    win.construction_builder_fp_thickness = _calc_spin();
    win.construction_builder_fp_thickness->setMinimumWidth(120);
    wall->addWidget(new QLabel(QStringLiteral("Height")), 0, 0);
    wall->addWidget(win.construction_builder_height, 0, 1);
    wall->addWidget(new QLabel(QStringLiteral("Thickness")), 0, 2);
    wall->addWidget(win.construction_builder_fp_thickness, 0, 3);
    win.construction_builder_wall_kind = new QComboBox;
    win.construction_builder_wall_kind->setMinimumWidth(180);
    // The second argument is the value stored in the item's wall_kind, and saving and filling both
    // go by it rather than by the caption. "auto" must stay first, as an unknown stored kind falls
    // back to index 0.
    win.construction_builder_wall_kind->addItem(QStringLiteral("Auto"), QStringLiteral("auto"));
    win.construction_builder_wall_kind->addItem(QStringLiteral("Masonry / block wall"),
                                                QStringLiteral("masonry"));
    win.construction_builder_wall_kind->addItem(QStringLiteral("Concrete wall"), QStringLiteral("concrete"));
    win.construction_builder_wall_kind->addItem(QStringLiteral("Light wall"), QStringLiteral("light"));
    wall->addWidget(new QLabel(QStringLiteral("Wall type")), 1, 0);
    wall->addWidget(win.construction_builder_wall_kind, 1, 1, 1, 3);
    win.construction_builder_wall_net = new QCheckBox(QStringLiteral("Net openings"));
    win.construction_builder_wall_paled = new QCheckBox(QStringLiteral("Reveals"));
    wall->addWidget(win.construction_builder_wall_net, 2, 0, 1, 2);
    wall->addWidget(win.construction_builder_wall_paled, 2, 2, 1, 2);
    form->addRow(win.construction_builder_wall_params);
    // Hidden until the builder is filled from, or switched to, a project item with the Wall tool.
    win.construction_builder_wall_params->hide();

    auto* codes = new QGridLayout;
    const auto code_combo = [] {
        auto* combo = new QComboBox;
        combo->setMinimumWidth(120);
        combo->setMaximumHeight(24);
        return combo;
    };
    win.construction_builder_code_primary = code_combo();
    win.construction_builder_code_secondary = code_combo();
    win.construction_builder_code_class = code_combo();
    win.construction_builder_code_subclass = code_combo();
    codes->addWidget(win.construction_builder_code_primary, 0, 0);
    codes->addWidget(win.construction_builder_code_secondary, 0, 1);
    codes->addWidget(win.construction_builder_code_class, 1, 0);
    codes->addWidget(win.construction_builder_code_subclass, 1, 1);
    win.construction_builder_code_entry = new QLineEdit;
    win.construction_builder_code_entry->setPlaceholderText(QStringLiteral("Type code, e.g. 152"));
    win.construction_builder_code_entry->setMaximumWidth(150);
    win.construction_builder_code_entry->setMaximumHeight(24);
    win.construction_builder_code_entry->setToolTip(
        QStringLiteral("Type a standard code and press Enter to select its hierarchy."));
    codes->addWidget(win.construction_builder_code_entry, 2, 0, 1, 2);
    form->addRow(QStringLiteral("Standard code"), codes);
    win.construction_builder_code_preview = new QLabel(QStringLiteral("Code: -"));
    win.construction_builder_code_preview->setMaximumHeight(18);
    form->addRow(win.construction_builder_code_preview);
    for (QWidget* field :
         std::initializer_list<QWidget*>{win.construction_builder_name, win.construction_builder_tool,
                                         win.construction_builder_unit, win.construction_builder_user_group})
        field->setMaximumHeight(24);

    win.construction_btn_apply_takeoff = new QPushButton(QStringLiteral("Apply takeoff type"));
    _style_primary_apply_button(win.construction_btn_apply_takeoff);
    auto* buttons = new QWidget;
    auto* buttons_layout = new QVBoxLayout(buttons);
    buttons_layout->setContentsMargins(0, 0, 0, 0);
    // The two trench buttons and the road button share one operation name; they differ here in
    // caption and tooltip alone.
    add_wrapped_row(
        buttons_layout,
        {win.construction_btn_apply_takeoff,
         pending_button(QStringLiteral("Use for measuring"), "construction_use_for_measuring"),
         pending_button(QStringLiteral("Pipe trench"), "construction_apply_cross_section_template",
                        QStringLiteral("Create a typical pipe trench cross-section from length.")),
         pending_button(QStringLiteral("Cable trench"), "construction_apply_cross_section_template",
                        QStringLiteral("Create a typical cable trench cross-section from length.")),
         pending_button(QStringLiteral("Road build-up"), "construction_apply_cross_section_template",
                        QStringLiteral("Create a typical road/yard layer build-up from area."))});
    form->addRow(buttons);
    return win.construction_builder_box;
}

// Needs the widgets from build_takeoff_builder and is meant to run once: a second call would
// connect each signal twice. Nearly every editor asks for the delayed autosave, while the tool box
// and the code editors first update the widgets that depend on them and then ask for it
// themselves.
void wire_takeoff_builder(KelvoranQt& win)
{
    const auto request = [&win] { _schedule_takeoff_autosave(win, true, false); };
    QObject::connect(win.construction_builder_tool, &QComboBox::currentTextChanged, &win,
                     guarded(win, "construction_on_builder_tool_changed",
                             [&win] { construction_on_builder_tool_changed(win); }));
    // textEdited comes from typing and not from setText, so filling the builder by program does
    // not look like an edit.
    for (QLineEdit* edit : {win.construction_builder_name, win.construction_builder_unit})
        QObject::connect(edit, &QLineEdit::textEdited, &win,
                         guarded(win, "_schedule_takeoff_autosave", request));
    // This signal also comes when the program changes the box, which is why
    // _populate_takeoff_builder blocks the signals of the box while filling it.
    QObject::connect(win.construction_builder_user_group, &QComboBox::currentTextChanged, &win,
                     guarded(win, "_schedule_takeoff_autosave", request));
    for (QDoubleSpinBox* spin : {win.construction_builder_height, win.construction_builder_fp_thickness})
        QObject::connect(spin, &QDoubleSpinBox::valueChanged, &win,
                         guarded(win, "_schedule_takeoff_autosave", request));
    QObject::connect(win.construction_builder_wall_kind, &QComboBox::currentIndexChanged, &win,
                     guarded(win, "_schedule_takeoff_autosave", request));
    for (QCheckBox* box : {win.construction_builder_wall_net, win.construction_builder_wall_paled})
        QObject::connect(box, &QCheckBox::stateChanged, &win,
                         guarded(win, "_schedule_takeoff_autosave", request));
    const auto combos = builder_code_combos(win);
    for (int level = 0; level < 4; ++level) {
        // The level is captured by value, so that each connection keeps its own number after the
        // loop has moved on.
        QObject::connect(combos[static_cast<std::size_t>(level)], &QComboBox::currentIndexChanged, &win,
                         guarded(win, "_on_builder_code_changed",
                                 [&win, level] { _on_builder_code_changed(win, level); }));
    }
    QObject::connect(win.construction_builder_code_entry, &QLineEdit::returnPressed, &win,
                     guarded(win, "_apply_builder_typed_code", [&win] { _apply_builder_typed_code(win); }));
    QObject::connect(win.construction_builder_code_entry, &QLineEdit::editingFinished, &win,
                     guarded(win, "_apply_builder_typed_code", [&win] { _apply_builder_typed_code(win); }));
    QObject::connect(win.construction_btn_apply_takeoff, &QPushButton::clicked, &win,
                     guarded(win, "construction_apply_takeoff_builder",
                             [&win] { construction_apply_takeoff_builder(win); }));
}

// ---- Shared rules ---------------------------------------------------------------------------------

QString _default_unit_for_tool_name(const KelvoranQt& win, const QString& display_tool)
{
    return tool_default_unit(win, display_tool.trimmed());
}

// An empty code skips the chain lookup but still goes to the policy with an empty chain, so the
// caller can also hand over a cleared code.
void apply_project_item_code_policy(KelvoranQt& win, Item& item, const QString& base_code)
{
    const QString code = base_code.trimmed();
    _apply_project_item_code_policy(item, code,
                                    code.isEmpty() ? QStringList() : construction_code_chain(win, code));
}

// Brings a project item into the shape of a library row, so that filling the builder reads both
// through the same keys. The code is settled first, then the meta data, and the class last because
// it may be derived from the standard code.
Json builder_item_template_payload(KelvoranQt& win, const Item& item)
{
    const QString item_code = _project_item_display_code(item);
    QString meta_code = item_code;
    // An item without any code takes the most specific code chosen in the filters.
    if (meta_code.isEmpty()) {
        for (QComboBox* combo : {win.construction_code_combo, win.construction_family_combo,
                                 win.construction_group_combo, win.construction_category_combo}) {
            meta_code = _current_filter_value(combo);
            if (!meta_code.isEmpty())
                break;
        }
    }
    CodeMeta meta = _code_meta_for_code(win, meta_code);
    // With no code in the item or the filters, the lookup result is replaced by an empty one, so
    // that the row carries no category for a missing code.
    if (meta_code.isEmpty())
        meta = CodeMeta{};
    // A code without a standard code in its meta data is kept as the item has it, instead of being
    // lost from the row.
    const QString standard_code = meta.standard_code.isEmpty() ? item_code : meta.standard_code;
    // A class stored with the item wins. It is derived from the standard code only when the stored
    // one is blank.
    QString class_code = item.evs_class.trimmed();
    if (class_code.isEmpty())
        class_code =
            _item_class_code_for_standard_code(win, win.standard_section().classification, standard_code);
    return kelvoran::_project_item_template_payload(
        item, nullptr, meta, _current_standard(win), class_code,
        _default_unit_for_tool_name(win, item_display_tool(item)));
}

// The record of the current edit target, whichever of the three modes is active; a mode other than
// "item" and "earthwork" means a library template. An empty object means there is no target. The
// result is a copy, so changing it does not write to the item, earthwork or template.
Json _active_takeoff_payload(KelvoranQt& win)
{
    const ConstructionTabState& state = *win._construction;
    if (state._construction_edit_mode == QLatin1String("item")) {
        const int index = _active_project_item_index(win);
        if (index < 0)
            return Json::object();
        return builder_item_template_payload(win,
                                             win.takeoff_section().items[static_cast<std::size_t>(index)]);
    }
    if (state._construction_edit_mode == QLatin1String("earthwork")) {
        const int index = state._construction_active_earthwork_index;
        if (!valid_index(index, win.takeoff_section().earthworks.size()))
            return Json::object();
        const EarthworkMeasurement& earthwork =
            win.takeoff_section().earthworks[static_cast<std::size_t>(index)];
        Json row = Json::object();
        row["name"] = to_json(earthwork.name);
        row["type"] = to_json(_earthwork_tool_for_kind(earthwork.kind));
        row["unit"] = to_json(earthwork.unit.trimmed().isEmpty() ? QStringLiteral("m3") : earthwork.unit);
        row["user_group"] = "";
        // The class is preferred, and the earthwork's code stands in when the class is blank. The
        // untrimmed text is stored; the builder trims when it reads it.
        row["standard_code"] =
            to_json(earthwork.evs_class.trimmed().isEmpty() ? earthwork.evs_code : earthwork.evs_class);
        return row;
    }
    if (!valid_index(state._construction_active_row, win.price_section().construction_types.size()))
        return Json::object();
    return win.price_section().construction_types[static_cast<std::size_t>(state._construction_active_row)];
}

// ---- Filling --------------------------------------------------------------------------------------

void _populate_takeoff_builder(KelvoranQt& win)
{
    // The function can be reached before the builder has been built, and then it has nothing to
    // fill.
    if (win.construction_builder_name == nullptr)
        return;
    ConstructionTabState& state = *win._construction;
    DetailBlock block(win);
    // The record is taken before any editor changes. An empty one disables the fields listed below
    // and leads to the branch that clears them.
    const Json record = _active_takeoff_payload(win);
    const bool has = record.is_object() && !record.empty();
    for (QWidget* field : std::initializer_list<QWidget*>{
             win.construction_builder_name, win.construction_builder_tool, win.construction_builder_unit,
             win.construction_builder_user_group, win.construction_builder_code_primary,
             win.construction_builder_code_secondary, win.construction_builder_code_class,
             win.construction_builder_code_subclass, win.construction_builder_code_preview})
        field->setEnabled(has);
    const QSignalBlocker b1(win.construction_builder_name);
    const QSignalBlocker b2(win.construction_builder_tool);
    const QSignalBlocker b3(win.construction_builder_unit);
    const QSignalBlocker b4(win.construction_builder_user_group);
    // A newly filled builder shows the stored code, not a choice by the user. Saving and Apply
    // replace an item's or earthwork's code only when builder_code_touched is set, so selecting a
    // target and renaming it leaves the code alone.
    state.builder_code_touched = false;
    state.builder_code_from_pickers = false;
    // Rebuilds the list with a blank entry on top for no group. The list comes from library
    // templates, so a group found in a project item alone may be missing; it is then shown as edit
    // text, which keeps a later save from dropping it.
    const auto fill_groups = [&win](const QString& current) {
        QComboBox* combo = win.construction_builder_user_group;
        combo->clear();
        combo->addItem(QString());
        combo->addItems(template_user_groups(win));
        const int found = combo->findText(current);
        if (found >= 0)
            combo->setCurrentIndex(found);
        else
            combo->setEditText(current);
    };
    if (!has) {
        win.construction_builder_hint->setText(
            QStringLiteral("Select a project item, earthwork, or template."));
        win.construction_builder_wall_params->hide();
        win.construction_builder_name->clear();
        win.construction_builder_unit->clear();
        fill_groups(QString());
        // Cleared before the code boxes are refilled, because their refill updates the preview
        // from this field. The old target's code would otherwise appear again.
        state.builder_filled_code.clear();
        _populate_builder_code_combos(win, QString());
        return;
    }
    const QString& mode = state._construction_edit_mode;
    win.construction_builder_hint->setText(
        mode == QLatin1String("item")        ? QStringLiteral("Editing project item takeoff type.")
        : mode == QLatin1String("earthwork") ? QStringLiteral("Editing earthwork takeoff type.")
                                             : QStringLiteral("Editing template."));
    win.construction_builder_name->setText(_text(member(record, "name")));
    // The tool is looked up under "type", then under "typ", and a record with neither is treated
    // as a Wall.
    QString tool = text_of(record, "type");
    if (tool.isEmpty())
        tool = text_of(record, "typ");
    if (tool.isEmpty())
        tool = QStringLiteral("Wall");
    const int found = win.construction_builder_tool->findText(tool, Qt::MatchExactly);
    win.construction_builder_tool->setCurrentIndex(found >= 0 ? found : 0);
    // A stored unit is kept even when it differs from the tool's default; the default fills a
    // blank one.
    const QString unit = text_of(record, "unit");
    win.construction_builder_unit->setText(unit.isEmpty() ? _default_unit_for_tool_name(win, tool) : unit);
    // Wall parameters belong to project items. A library template with the Wall tool does not show
    // them.
    const bool wall = tool == QLatin1String("Wall") && mode == QLatin1String("item");
    win.construction_builder_wall_params->setVisible(wall);
    if (wall) {
        guarded_step(win, nullptr, [&win, &record] {
            // The blockers above cover the name, tool, unit and group. These editors have
            // connections of their own that ask for an autosave, so they need blockers too.
            const QSignalBlocker s1(win.construction_builder_height);
            const QSignalBlocker s2(win.construction_builder_fp_thickness);
            const QSignalBlocker s3(win.construction_builder_wall_kind);
            const QSignalBlocker s4(win.construction_builder_wall_net);
            const QSignalBlocker s5(win.construction_builder_wall_paled);
            win.construction_builder_height->setValue(number_of(record, "height"));
            win.construction_builder_fp_thickness->setValue(number_of(record, "footprint_thickness"));
            const int kind =
                win.construction_builder_wall_kind->findData(text_of(record, "wall_kind").toLower());
            win.construction_builder_wall_kind->setCurrentIndex(kind >= 0 ? kind : 0);
            win.construction_builder_wall_net->setChecked(flag_of(record, "wall_use_net"));
            win.construction_builder_wall_paled->setChecked(flag_of(record, "wall_include_paled"));
        });
    }
    fill_groups(text_of(record, "user_group"));
    // The first non-blank value of standard_code, evs_code and evs_class is taken: a record
    // holding just evs_class "117" fills the builder with 117.
    QString code = text_of(record, "standard_code");
    if (code.isEmpty())
        code = text_of(record, "evs_code");
    if (code.isEmpty())
        code = text_of(record, "evs_class");
    // Must be set before the code boxes are filled, since that call ends in the preview, which
    // reads the code through builder_code and so from this field.
    state.builder_filled_code = code;
    _populate_builder_code_combos(win, code);
}

// Shows a code in the level boxes, the text entry and the preview together. It leaves the flags
// about the user's choice alone; callers set them first, because the preview depends on them.
void _populate_builder_code_combos(KelvoranQt& win, const QString& code)
{
    const auto combos = builder_code_combos(win);
    if (combos[0] == nullptr)
        return;
    fill_code_levels_along(win, combos, code);
    {
        const QSignalBlocker blocker(win.construction_builder_code_entry);
        win.construction_builder_code_entry->setText(code);
    }
    _update_builder_code_preview(win, code);
}

// Weighs the typed entry against the level boxes. The boxes win unless they hold nothing or the
// entry has the focus, because a text left in the entry may be older than the latest pick.
QString _selected_builder_code(KelvoranQt& win)
{
    const QString typed =
        win.construction_builder_code_entry
            ? _resolve_typed_standard_code(win._code_lookup, win.construction_builder_code_entry->text())
            : QString();
    QString picked;
    const auto combos = builder_code_combos(win);
    // Searched from the finest level upwards, so the most specific choice counts: boxes holding
    // "1", "11", "117" and nothing give 117.
    for (int i = 3; i >= 0 && picked.isEmpty(); --i) {
        if (combos[static_cast<std::size_t>(i)] != nullptr)
            picked = _current_filter_value(combos[static_cast<std::size_t>(i)]);
    }
    const bool entry_focus =
        win.construction_builder_code_entry && win.construction_builder_code_entry->hasFocus();
    if (!typed.isEmpty() && (picked.isEmpty() || entry_focus))
        return typed;
    return picked;
}

// The code held by the builder comes first and the fallback is used when it is empty. Besides the
// label, the typed entry is brought in line with the code that was found.
void _update_builder_code_preview(KelvoranQt& win, const QString& fallback)
{
    if (win.construction_builder_code_preview == nullptr)
        return;
    QString code = builder_code(win);
    if (code.isEmpty())
        code = fallback.trimmed();
    win.construction_builder_code_preview->setText(
        code.isEmpty() ? QStringLiteral("Code: -") : QStringLiteral("Code: ") + _code_label(win, code));
    QLineEdit* entry = win.construction_builder_code_entry;
    // Written only when the text differs, since setText would move the cursor to the end while the
    // user is in the entry.
    if (entry != nullptr && entry->text().trimmed() != code) {
        const QSignalBlocker blocker(entry);
        entry->setText(code);
    }
}

// Handles both Return and leaving the entry. The text is resolved to a code first, and the
// comparison below uses the resolved form, so another spelling of the current code does not count
// as a change.
void _apply_builder_typed_code(KelvoranQt& win)
{
    if (win.construction_builder_code_entry == nullptr)
        return;
    ConstructionTabState& state = *win._construction;
    const QString code =
        _resolve_typed_standard_code(win._code_lookup, win.construction_builder_code_entry->text());
    // The second of Return and the end of editing, or leaving the entry as it was, changes nothing.
    if (code == builder_code(win).trimmed())
        return;
    // The typed code stands as typed, also where the tree lists only an ancestor of it or nothing.
    state.builder_filled_code = code;
    // With this flag down, builder_code returns the typed code stored above instead of what the
    // boxes can show of it. Both are set before the refill, because its preview already reads
    // them.
    state.builder_code_from_pickers = false;
    state.builder_code_touched = true;
    {
        // The inner scope ends the block before the autosave is requested;
        // _schedule_takeoff_autosave ignores requests while the detail block is set.
        DetailBlock block(win);
        _populate_builder_code_combos(win, code);
    }
    _update_builder_code_preview(win, code);
    _schedule_takeoff_autosave(win, true, false);
}

// The argument is the level the user changed. That choice and the ones above it stay, and the
// finer ones are dropped because they belonged to the former parent: a change at level 1 clears
// levels 2 and 3.
void _on_builder_code_changed(KelvoranQt& win, int level)
{
    ConstructionTabState& state = *win._construction;
    // Refilling the boxes changes their indexes too. Those changes are not the user's and must not
    // mark the code as chosen.
    if (state._construction_detail_block)
        return;
    const auto combos = builder_code_combos(win);
    std::array<QString, 4> values;
    // All four values are read before the refill, which replaces the contents of the boxes they
    // come from.
    for (std::size_t i = 0; i < 4; ++i)
        values[i] = _current_filter_value(combos[i]);
    for (int i = level + 1; i < 4; ++i)
        values[static_cast<std::size_t>(i)].clear();
    {
        DetailBlock block(win);
        refill_code_levels(win, combos, values);
    }
    state.builder_code_touched = true;
    // From here on the code comes from the boxes and no longer from the stored text, and the
    // preview below already has to read it that way.
    state.builder_code_from_pickers = true;
    _update_builder_code_preview(win, QString());
    _schedule_takeoff_autosave(win, true, false);
}

// Picking a tool replaces the unit with that tool's default, even one typed by the user. The
// target itself is not changed here; that is left to the autosave or Apply.
void construction_on_builder_tool_changed(KelvoranQt& win)
{
    const ConstructionTabState& state = *win._construction;
    if (state._construction_tab_block || state._construction_detail_block)
        return;
    const QString tool = win.construction_builder_tool->currentText();
    win.construction_builder_unit->setText(_default_unit_for_tool_name(win, tool));
    win.construction_builder_wall_params->setVisible(tool == QLatin1String("Wall") &&
                                                     state._construction_edit_mode == QLatin1String("item"));
    // Requested explicitly, because setText on the unit sends no textEdited and the tool box has
    // no other connection to the autosave.
    _schedule_takeoff_autosave(win, true, false);
}

// ---- Quiet autosave -------------------------------------------------------------------------------

void _schedule_takeoff_autosave(KelvoranQt& win, bool builder, bool sublayer_detail)
{
    ConstructionTabState& state = *win._construction;
    // While the tab or the detail editors are being filled, changes come from the program, so they
    // neither set a pending flag nor start the timer.
    if (state._construction_tab_block || state._construction_detail_block)
        return;
    // The flags add up and a false argument clears nothing. A builder edit and a sub-component
    // edit made shortly after each other are both handled by one run.
    if (builder)
        state._construction_builder_autosave_pending = true;
    if (sublayer_detail)
        state._construction_sublayer_detail_autosave_pending = true;
    // Created on first use and owned by the window. It is kept for later requests, so the
    // connection is made once.
    if (state._construction_autosave_timer == nullptr) {
        state._construction_autosave_timer = new QTimer(&win);
        state._construction_autosave_timer->setSingleShot(true);
        QObject::connect(state._construction_autosave_timer, &QTimer::timeout, &win,
                         guarded(win, "_run_takeoff_autosave", [&win] { _run_takeoff_autosave(win); }));
    }
    // Starting a running timer begins the wait anew, so the save comes TAKEOFF_AUTOSAVE_MS after
    // the last change and not once per keystroke.
    state._construction_autosave_timer->start(TAKEOFF_AUTOSAVE_MS);
}

// The editors of the sub-component detail. While one of them has the focus, _run_takeoff_autosave
// puts off writing the detail back into its row.
bool _sublayer_detail_editor_has_focus(const KelvoranQt& win)
{
    return focus_inside(
        win, win.construction_sub_code_primary, win.construction_sub_code_secondary,
        win.construction_sub_code_class, win.construction_sub_code_subclass, win.construction_sub_name,
        win.construction_sub_unit, win.construction_sub_method, win.construction_sub_footprint,
        win.construction_sub_use_net, win.construction_sub_facade_basis, win.construction_sub_include,
        win.construction_sub_width, win.construction_sub_thickness, win.construction_sub_height,
        win.construction_sub_step, win.construction_sub_layers, win.construction_sub_offset,
        win.construction_sub_percent, win.construction_sub_source, win.construction_sub_formula);
}

// An editor added to the builder must be listed here as well. Otherwise the autosave would write
// its value while the user is still working in it.
bool _takeoff_builder_editor_has_focus(const KelvoranQt& win)
{
    return focus_inside(win, win.construction_builder_name, win.construction_builder_tool,
                        win.construction_builder_unit, win.construction_builder_user_group,
                        win.construction_builder_code_primary, win.construction_builder_code_secondary,
                        win.construction_builder_code_class, win.construction_builder_code_subclass,
                        win.construction_builder_code_entry, win.construction_builder_height,
                        win.construction_builder_fp_thickness, win.construction_builder_wall_kind,
                        win.construction_builder_wall_net, win.construction_builder_wall_paled);
}

// Handles the pending sub-component detail first and the builder second, each on its own: focus in
// one group puts off that group and leaves the other free to be saved.
void _run_takeoff_autosave(KelvoranQt& win)
{
    ConstructionTabState& state = *win._construction;
    // A run that meets a block or another run returns with the pending flags still set, and the
    // next scheduled run picks them up. The running flag also stops a save from entering itself
    // when it leads back here.
    if (state._construction_tab_block || state._construction_detail_block ||
        state._construction_autosave_running)
        return;
    state._construction_autosave_running = true;
    try {
        if (state._construction_sublayer_detail_autosave_pending) {
            // Lowered before the work, because the postponed case below raises it again through
            // _schedule_takeoff_autosave. Clearing it afterwards would lose that request.
            state._construction_sublayer_detail_autosave_pending = false;
            const int row = _selected_sublayer_row(win);
            // Without a selected row or an actual change there is nothing to write, and the
            // request ends here.
            if (row >= 0 && state._construction_sublayer_detail_dirty) {
                if (_sublayer_detail_editor_has_focus(win)) {
                    state._construction_autosave_running = false;
                    _schedule_takeoff_autosave(win, false, true);
                    state._construction_autosave_running = true;
                } else {
                    _apply_sublayer_detail_to_row(win, row, true);
                }
            }
        }
        if (state._construction_builder_autosave_pending) {
            if (_takeoff_builder_editor_has_focus(win)) {
                // The timer starts again and the check is repeated after each wait, until the
                // focus has left the builder.
                _schedule_takeoff_autosave(win, true, false);
            } else {
                // Cleared before saving, so that a request made during the save remains for the
                // next run.
                state._construction_builder_autosave_pending = false;
                _autosave_takeoff_builder_payload(win);
            }
        }
    } catch (...) {
        // The running flag must come down on this path too, or each later autosave would return at
        // the test above. The exception then goes on to the guarded handler of the timer.
        state._construction_autosave_running = false;
        throw;
    }
    state._construction_autosave_running = false;
}

namespace {

// One reading of the builder's editors, shared by the quiet save and Apply, so that both work from
// the same rules and keep their values even when the editors are refilled meanwhile.
struct BuilderFields
{
    QString code;
    // Whether the user has picked or typed a code since the builder was last filled. When false,
    // code is merely what was stored or shown and must not replace the target's own.
    bool code_chosen = false;
    QString name;
    // The tool as the user sees it. Templates store this form, while project items store the
    // measurement tool in item_type.
    QString display_tool;
    QString item_type;
    QString unit;
};

// A blank tool becomes Wall and a blank unit becomes the tool's default. The name may stay empty,
// because each writer has its own fallback to the name already stored.
BuilderFields read_builder(KelvoranQt& win)
{
    BuilderFields f;
    f.code_chosen = win._construction->builder_code_touched;
    f.code = builder_code(win).trimmed();
    f.name = win.construction_builder_name->text().trimmed();
    QString tool = win.construction_builder_tool->currentText();
    f.display_tool = _tool_display_name(tool.trimmed().isEmpty() ? QStringLiteral("Wall") : tool);
    f.item_type = _measurement_tool_for_display(f.display_tool);
    f.unit = win.construction_builder_unit->text().trimmed();
    if (f.unit.isEmpty())
        f.unit = _default_unit_for_tool_name(win, f.display_tool);
    return f;
}

void write_wall_fields(KelvoranQt& win, Item& item)
{
    guarded_step(win, nullptr, [&win, &item] {
        item.height = win.construction_builder_height->value();
        item.footprint_thickness = win.construction_builder_fp_thickness->value();
        // Both thickness fields take the value of the one editor, so they cannot drift apart when
        // saved from the builder.
        item.thickness = item.footprint_thickness;
        // Reads the entry's data and not its caption: "Concrete wall" is stored as "concrete". A
        // missing value becomes "auto".
        const QString kind = win.construction_builder_wall_kind->currentData().toString().toLower();
        item.wall_kind = kind.isEmpty() ? QStringLiteral("auto") : kind;
        item.wall_use_net = win.construction_builder_wall_net->isChecked();
        item.wall_include_paled = win.construction_builder_wall_paled->isChecked();
    });
}

// The template fields the builder writes into a library row.
void write_template_row(KelvoranQt& win, Json& row, const BuilderFields& f)
{
    // An emptied name field keeps the row's earlier name, and "Construction" is used when there
    // was none.
    const QString old_name = text_of(row, "name");
    row["name"] = to_json(
        !f.name.isEmpty() ? f.name : (!old_name.isEmpty() ? old_name : QStringLiteral("Construction")));
    row["type"] = to_json(f.display_tool);
    row["unit"] = to_json(f.unit);
    row["user_group"] = to_json(win.construction_builder_user_group->currentText().trimmed());
    row["standard"] = to_json(_current_standard(win));
    const CodeMeta meta = _code_meta_for_code(win, f.code);
    // The three level codes are blanked when there is no code, whatever the lookup returned for an
    // empty one.
    row["category_code"] = to_json(f.code.isEmpty() ? QString() : meta.category_code);
    row["group_code"] = to_json(f.code.isEmpty() ? QString() : meta.group_code);
    row["family_code"] = to_json(f.code.isEmpty() ? QString() : meta.family_code);
    row["category"] = to_json(meta.category);
    row["group"] = to_json(meta.group);
    row["family"] = to_json(meta.family);
    // All three keys get the same code, so a reader finds it whichever of them it tries first. An
    // empty code therefore clears all of them, which is why callers put the row's own code into
    // the fields when the user chose none.
    for (const char* key : {"standard_code", "evs_class", "evs_code"})
        row[key] = to_json(f.code);
    _enrich_payload_for_display_tool(row, f.display_tool, f.unit);
}

// The earthwork's name, unit and code; its kind stays.
void write_earthwork_fields(KelvoranQt& win, EarthworkMeasurement& earthwork, const BuilderFields& f)
{
    earthwork.name = !f.name.isEmpty()
                         ? f.name
                         : (!earthwork.name.isEmpty() ? earthwork.name : QStringLiteral("Earthwork"));
    // The editor is read again instead of using f.unit, which already holds the tool's default
    // when the editor is blank. Here a blank editor is to keep the stored unit, with "m3" as the
    // last resort.
    const QString unit = win.construction_builder_unit->text().trimmed();
    earthwork.unit =
        !unit.isEmpty() ? unit : (!earthwork.unit.isEmpty() ? earthwork.unit : QStringLiteral("m3"));
    // The class and the code are set together and left alone unless the user chose a code.
    if (f.code_chosen) {
        earthwork.evs_class = f.code;
        earthwork.evs_code = f.code;
    }
}

// Normalises the library and finds the written row again by its identity.
int normalise_library_keeping(KelvoranQt& win, int row)
{
    // The key is taken before normalising, because the list is replaced and the row may stand
    // elsewhere in it or be gone. The index must name an existing row when this is called.
    const QString key =
        construction_type_key_text(win.price_section().construction_types[static_cast<std::size_t>(row)]);
    win.price_section().construction_types =
        normalize_construction_types(win.price_section().construction_types);
    win._construction->book_sync.changed = true;
    for (std::size_t i = 0; i < win.price_section().construction_types.size(); ++i) {
        if (construction_type_key_text(win.price_section().construction_types[i]) == key)
            return static_cast<int>(i);
    }
    // When no row has the key, the old index is kept if it still fits, else there is no selection:
    // index 4 in a list that has shrunk to 4 rows gives -1.
    return valid_index(row, win.price_section().construction_types.size()) ? row : -1;
}

} // namespace

// The quiet counterpart of Apply: it writes to the current target and requests the project
// autosave, but shows no prompt, pushes no undo step and does not refill the builder. A target
// that is no longer valid ends it silently.
void _autosave_takeoff_builder_payload(KelvoranQt& win)
{
    ConstructionTabState& state = *win._construction;
    if (state._construction_detail_block || win.construction_builder_name == nullptr ||
        win.construction_builder_tool == nullptr || win.construction_builder_unit == nullptr)
        return;
    // Edits waiting in the sub-component table are brought in before the target is written and
    // saved, so that the save includes them.
    _sync_active_sublayers(win, true, true);
    const BuilderFields f = read_builder(win);
    if (state._construction_edit_mode == QLatin1String("item")) {
        const int index = _active_project_item_index(win);
        if (index < 0)
            return;
        Item& item = win.takeoff_section().items[static_cast<std::size_t>(index)];
        item.name = !f.name.isEmpty() ? f.name : (!item.name.isEmpty() ? item.name : QStringLiteral("Item"));
        // Another type takes its follow-up (measurements, flags, order) only through Apply: until
        // then the type and unit stay as stored.
        if (item.typ.trimmed() == f.item_type)
            item.unit = f.unit;
        if (f.display_tool == QLatin1String("Wall"))
            write_wall_fields(win, item);
        if (f.code_chosen)
            apply_project_item_code_policy(win, item, f.code);
        win.session_section()._has_unsaved_changes = true;
        guarded_step(win, nullptr, [&win] { win.autosave_project(); });
        return;
    }
    if (state._construction_edit_mode == QLatin1String("earthwork")) {
        const int index = state._construction_active_earthwork_index;
        if (!valid_index(index, win.takeoff_section().earthworks.size()))
            return;
        EarthworkMeasurement& earthwork = win.takeoff_section().earthworks[static_cast<std::size_t>(index)];
        write_earthwork_fields(win, earthwork, f);
        guarded_step(win, nullptr, [&win] { win.autosave_project(); });
        return;
    }
    const int row = _selected_type_row(win);
    if (!valid_index(row, win.price_section().construction_types.size()))
        return;
    // write_template_row writes the code fields in every case. With no choice by the user, the
    // row's own code is put in first, so that renaming a template leaves its code unchanged.
    BuilderFields fields = f;
    if (!f.code_chosen)
        fields.code =
            _construction_code(win.price_section().construction_types[static_cast<std::size_t>(row)]);
    write_template_row(win, win.price_section().construction_types[static_cast<std::size_t>(row)], fields);
    // Normalising may move the row, so the active index is replaced by its new position, or by -1
    // when none is left.
    state._construction_active_row = normalise_library_keeping(win, row);
    queue_library_write(win);
    guarded_step(win, nullptr, [&win] { win.autosave_project(); });
}

// ---- Apply ----------------------------------------------------------------------------------------

void construction_apply_takeoff_builder(KelvoranQt& win)
{
    // Writes the builder to the current target in full. Unlike the quiet save it tells the user
    // when nothing is selected, may change a project item's type, and ends by bringing the tab up
    // to date. Each of the three modes has its own branch and returns from it.
    ConstructionTabState& state = *win._construction;
    if (state._construction_detail_block)
        return;
    _sync_active_sublayers(win, true, true);
    // Read once, before any step below refreshes the tab and refills the editors this comes from.
    const BuilderFields f = read_builder(win);
    const QString title = QStringLiteral("Takeoff type builder");
    if (state._construction_edit_mode == QLatin1String("item")) {
        const int index = _active_project_item_index(win);
        if (index < 0) {
            win.prompts.information(&win, title, QStringLiteral("Select a project item first."));
            return;
        }
        // Pushed after the target has been found and before its fields are written, so a call
        // without a selected item adds no undo step and the step holds the item's former type.
        state_controller::push_undo(win, QStringLiteral("Apply takeoff type"));
        Item& item = win.takeoff_section().items[static_cast<std::size_t>(index)];
        item.name = !f.name.isEmpty() ? f.name : (!item.name.isEmpty() ? item.name : QStringLiteral("Item"));
        item.typ = f.item_type;
        item.unit = f.unit;
        _apply_budget_quantity_state(&item, f.display_tool, f.unit);
        // Room marks the item in two fields besides its type. An Area item that was a room loses
        // both marks when another tool is applied; otherwise it would go on counting as a room.
        if (f.display_tool == QLatin1String("Room")) {
            item.area_kind = QStringLiteral("room");
            item.tool_kind = QStringLiteral("room");
        } else if (item.typ == QLatin1String("Area") && item.area_kind.toLower() == QLatin1String("room")) {
            item.area_kind.clear();
            item.tool_kind.clear();
        }
        // An opening gets "window" as its kind when none is set, and an existing kind such as a
        // door is kept. The defaults are cleared for items whose type is not Count, so a Count
        // item under another tool keeps them.
        if (f.display_tool == QLatin1String("Opening")) {
            if (item.opening_default_kind.isEmpty())
                item.opening_default_kind = QStringLiteral("window");
            item.opening_default_mode = QStringLiteral("count");
            item.opening_default_include_sill = true;
        } else if (item.typ != QLatin1String("Count")) {
            item.opening_default_kind.clear();
            item.opening_default_mode.clear();
        }
        if (f.display_tool == QLatin1String("Finish Layer"))
            item.wall_draw_mode = QStringLiteral("finish_layer");
        if (f.display_tool == QLatin1String("Wall"))
            write_wall_fields(win, item);
        // Comes after the type and its flags have been written, since the measurements are brought
        // in line with the item's new state.
        _sync_project_item_measurements_after_tool_change(win, index);
        // Taken from the list again by index, so that nothing below relies on a reference held
        // across the call above.
        Item& updated = win.takeoff_section().items[static_cast<std::size_t>(index)];
        if (f.code_chosen)
            apply_project_item_code_policy(win, updated, f.code);
        // The library entry needs a code even when the user chose none. The item's own is used
        // then, read after the steps that may have changed it.
        const QString upsert_code = f.code_chosen ? f.code : _project_item_display_code(updated);
        // Applying to a project item also adds or updates a matching type in the library, with the
        // item's sub-components. The library is marked as changed only when the call reports a
        // difference.
        const TakeoffTypeUpsert upsert = _upsert_general_takeoff_type(
            win.price_section().construction_types, win, _current_standard(win),
            {updated.name, f.display_tool, f.unit, upsert_code, updated.subcomponents},
            _default_unit_for_tool_name(win, f.display_tool));
        if (upsert.changed)
            state.book_sync.changed = true;
        // Rebuilding the sorted list can move the item, as its name or type may have changed. The
        // identity is noted first and the position looked up afterwards: an item at index 2 may
        // come back at 5, and everything below has to use 5.
        const std::uint64_t uid = updated.uid();
        guarded_step(win, nullptr, [&win, index] {
            if (win.active_item_index && *win.active_item_index == index)
                sublayer_table_controller::_rebuild_last_sublayers_meta_from_item(win, index);
            item_tree_controller::rebuild_items_list_sorted(win);
        });
        int new_index = index;
        for (std::size_t i = 0; i < win.takeoff_section().items.size(); ++i) {
            if (win.takeoff_section().items[i].uid() == uid)
                new_index = static_cast<int>(i);
        }
        state._construction_active_item_index = new_index;
        follow_edit_target(win);
        // Set a second time, so that the item's new position stands whatever follow_edit_target
        // has left in the field.
        state._construction_active_item_index = new_index;
        const Item& now = win.takeoff_section().items[static_cast<std::size_t>(new_index)];
        guarded_step(win, nullptr, [&win, &now, new_index] {
            // A finish layer item is made the current measurement item without going through tool
            // activation. Other items are activated in the normal way.
            if (now.typ == QLatin1String("Wall") && now.wall_draw_mode == QLatin1String("finish_layer")) {
                item_tree_controller::set_current_measurement_item_index(win, new_index);
                if (win.active_item_index && *win.active_item_index == new_index)
                    sublayer_table_controller::_rebuild_last_sublayers_meta_from_item(win, new_index);
            } else {
                tool_controller::_activate_item_index(win, new_index, true, false);
            }
        });
        {
            // The former value is put back afterwards instead of false, so that a block set by a
            // caller outlives this one. While it is set, refilling the combo box and table does
            // not start an autosave.
            const bool was = state._construction_tab_block;
            state._construction_tab_block = true;
            guarded_step(win, nullptr, [&win, new_index] {
                _refresh_project_item_combo(win);
                if (QComboBox* combo = win.construction_project_item_combo) {
                    const QSignalBlocker blocker(combo);
                    // Entries are found by the item index in their data. When the item is not
                    // listed, the first entry is shown.
                    const int entry = combo->findData(new_index);
                    combo->setCurrentIndex(entry >= 0 ? entry : 0);
                }
                _populate_project_item_table(win);
                _select_project_item_table_row(win, new_index);
            });
            state._construction_tab_block = was;
        }
        {
            // The other views follow the notice; this tab refreshes once, below, where the item's
            // rows stay as they are and only their budget colours follow the changed measurements.
            const QScopedValueRollback<bool> own(state.announcing_own_change, true);
            announce(win, Change::ItemsChanged | Change::MeasurementsChanged);
        }
        if (construction_tab_shown(win))
            refresh_construction_tab(win, TableRefill::Recolour);
        _persist_target(win);
        // Refilling from the stored item also resets builder_code_touched, so the code just
        // applied is no longer treated as a new choice by a later quiet save.
        _populate_takeoff_builder(win);
        return;
    }
    if (state._construction_edit_mode == QLatin1String("earthwork")) {
        const int index = state._construction_active_earthwork_index;
        if (!valid_index(index, win.takeoff_section().earthworks.size())) {
            win.prompts.information(&win, title, QStringLiteral("Select an earthwork first."));
            return;
        }
        // As with items, the undo step comes after the index check and before the first field is
        // written.
        state_controller::push_undo(win, QStringLiteral("Apply takeoff type"));
        EarthworkMeasurement& earthwork = win.takeoff_section().earthworks[static_cast<std::size_t>(index)];
        write_earthwork_fields(win, earthwork, f);
        {
            // The plan and the earthworks table follow the notice; this tab refreshes below.
            const QScopedValueRollback<bool> own(state.announcing_own_change, true);
            announce(win, Change::EarthworksChanged);
        }
        // Updates the name editor and the table row, then the summaries, and requests the autosave
        // last, when the views already show the applied values.
        guarded_step(win, nullptr, [&win, index, &earthwork] {
            if (win.earth_name_edit)
                win.earth_name_edit->setText(earthwork.name);
            _populate_earthwork_item_table(win);
            _select_earthwork_table_row(win, index);
            win.refresh_summaries();
            win.autosave_project();
        });
        _persist_target(win);
        _populate_takeoff_builder(win);
        return;
    }
    const int row = _selected_type_row(win);
    if (!valid_index(row, win.price_section().construction_types.size())) {
        win.prompts.information(&win, title, QStringLiteral("Select a template first."));
        return;
    }
    // As in the quiet save, the template's own code replaces an unchosen one before the row is
    // written.
    BuilderFields fields = f;
    if (!f.code_chosen)
        fields.code =
            _construction_code(win.price_section().construction_types[static_cast<std::size_t>(row)]);
    write_template_row(win, win.price_section().construction_types[static_cast<std::size_t>(row)], fields);
    state._construction_active_row = normalise_library_keeping(win, row);
    // Runs after the active row has been corrected for the normalised list, so the tab is
    // refreshed for the row that was just written.
    refresh_construction_tab(win);
    _persist(win);
}

void _sync_project_item_measurements_after_tool_change(KelvoranQt& win, int item_index)
{
    // The namespace must be spelled out: an unqualified call with these arguments would find this
    // function itself and recurse without end.
    kelvoran::_sync_project_item_measurements_after_tool_change(win, item_index);
}

} // namespace kelvoran::ui::construction_controller
