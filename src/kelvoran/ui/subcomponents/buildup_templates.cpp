/*
 * Lets the user pick a saved takeoff template and turns its JSON payload into item settings. The
 * picker returns a copy of one entry of the price section's construction_types, and metre_prefill
 * turns that into a prefill which is written to a new item, to the selected item, or, after a unit
 * step, into the item setup dialog. Both actions that change items push their undo step before the
 * first change. They follow the item by uid, because its index may change when the list is rebuilt
 * or listeners are told. The last action opens an item in the constructions tab for editing.
 */
#include "kelvoran/ui/subcomponents/buildup_templates.h"

#include "kelvoran/codes/code_system.h"
#include "kelvoran/codes/unit_switch.h"
#include "kelvoran/codes/units.h"
#include "kelvoran/items/sublayer_apply.h"
#include "kelvoran/items/template_prefill.h"
#include "kelvoran/project/price_section.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/quantities/sub_component.h"
#include "kelvoran/templates/construction_rows.h"
#include "kelvoran/templates/construction_vocabulary.h"
#include "kelvoran/templates/sublayer_payload.h"
#include "kelvoran/ui/construction/construction_controller.h"
#include "kelvoran/ui/construction/construction_templates.h"
#include "kelvoran/ui/items/item_flow_seams.h"
#include "kelvoran/ui/items/item_setup_dialog.h"
#include "kelvoran/ui/items/item_tree.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/subcomponents/buildup_controller.h"
#include "kelvoran/ui/subcomponents/sublayer_table_controller.h"
#include "kelvoran/ui/subcomponents/sublayer_table_state.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/tool_controller.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace kelvoran::ui {

namespace {

// Each list row stores its option's index under this role. That index points into
// construction_types, so it stays right however the list is filtered.
constexpr int kTemplateRole = Qt::UserRole;

} // namespace

// Builds the widgets first, connects them next, and fills the list last. The tool filter only
// preselects an entry of the combo box; the user can still switch to another one.
TemplatePickerDialog::TemplatePickerDialog(TemplatePickerModel model, const QString& title,
                                           const QString& tool_filter, QWidget* parent)
    : QDialog(parent)
    , model_(std::move(model))
{
    setWindowTitle(title);
    resize(560, 460);
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Tool type:"), this));
    cb_tool = new QComboBox(this);
    cb_tool->setObjectName(QStringLiteral("cb_tool"));
    cb_tool->setMinimumHeight(26);
    // This entry carries an empty key and stays current when the filter is empty or equals none of
    // the tool keys.
    cb_tool->addItem(QStringLiteral("All tool types (%1)").arg(model_.options.size()), QString());
    // Keys are compared exactly after trimming and lowering the filter, so " Wall " selects a tool
    // whose key is "wall".
    const QString filter = tool_filter.trimmed().toLower();
    for (const TemplateToolEntry& tool : model_.tools) {
        cb_tool->addItem(QStringLiteral("%1 (%2)").arg(tool.display).arg(tool.count), tool.key);
        if (!filter.isEmpty() && tool.key == filter)
            cb_tool->setCurrentIndex(cb_tool->count() - 1);
    }
    top->addWidget(cb_tool, 1);
    lbl_counter = new QLabel(this);
    lbl_counter->setObjectName(QStringLiteral("lbl_counter"));
    lbl_counter->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lbl_counter->setMinimumWidth(84);
    top->addWidget(lbl_counter);
    layout->addLayout(top);
    edit_search = new QLineEdit(this);
    edit_search->setObjectName(QStringLiteral("edit_search"));
    edit_search->setPlaceholderText(QStringLiteral("Search templates by name, tool or code..."));
    layout->addWidget(edit_search);
    list_templates = new QListWidget(this);
    list_templates->setObjectName(QStringLiteral("list_templates"));
    list_templates->setSelectionMode(QAbstractItemView::SingleSelection);
    list_templates->setStyleSheet(
        QStringLiteral("QListWidget::item { padding: 6px 8px; border-radius: 4px; }"
                       "QListWidget::item:selected { background: #1f6feb; color: white; }"));
    layout->addWidget(list_templates, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btn_use = new QPushButton(QStringLiteral("Use template"), this);
    btn_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    buttons->addWidget(btn_use);
    buttons->addWidget(btn_cancel);
    layout->addLayout(buttons);
    // Connected only now: the setCurrentIndex call in the loop above would otherwise run refill()
    // before the search field and the list exist.
    connect(cb_tool, &QComboBox::currentIndexChanged, this, [this] { refill(); });
    connect(edit_search, &QLineEdit::textChanged, this, [this] { refill(); });
    connect(list_templates, &QListWidget::itemDoubleClicked, this, [this] { accept(); });
    connect(btn_use, &QPushButton::clicked, this, &QDialog::accept);
    connect(btn_cancel, &QPushButton::clicked, this, &QDialog::reject);
    refill();
}

// Empty when no row is current, as when the search matches nothing. The "Use template" button
// still accepts the dialog then, so callers must check the result.
std::optional<std::size_t> TemplatePickerDialog::current_template() const
{
    const QListWidgetItem* row = list_templates->currentItem();
    if (row == nullptr)
        return std::nullopt;
    // This is the option's own index, neither the row number nor its position in model_.options.
    return static_cast<std::size_t>(row->data(kTemplateRole).toULongLong());
}

// Rebuilds the list from the tool type and the search text, and keeps the chosen template current
// while it still matches.
void TemplatePickerDialog::refill()
{
    // Must be read before clear(), which deletes the rows and the current one with them.
    const std::optional<std::size_t> before = current_template();
    const QString key = cb_tool->currentData().toString();
    const std::vector<std::size_t> shown = shown_template_options(model_, key, edit_search->text());
    list_templates->clear();
    QListWidgetItem* keep = nullptr;
    for (const std::size_t position : shown) {
        const TemplateOption& option = model_.options[position];
        auto* row = new QListWidgetItem(option.label, list_templates);
        row->setData(kTemplateRole, static_cast<qulonglong>(option.index));
        if (before && option.index == *before)
            keep = row;
    }
    // If the earlier choice was filtered out, the first row becomes current, so a non-empty list
    // has a current row after each refill.
    if (keep != nullptr)
        list_templates->setCurrentItem(keep);
    else if (list_templates->count() > 0)
        list_templates->setCurrentRow(0);
    // Shown rows against all options of the model: 3 matches out of 12 read "3/12".
    lbl_counter->setText(QStringLiteral("%1/%2").arg(shown.size()).arg(model_.options.size()));
}

namespace buildup_templates {

namespace {

const QString kTitle = QStringLiteral("Templates");

// A missing key is read as a JSON null, so callers need no separate test for it.
QString text_of(const Json& prefill, const char* key)
{
    return _text(prefill.value(key, Json()));
}

// The fallback applies only when engine_real yields no number. A stored 0 stays 0 and is not
// replaced.
double number_of(const Json& prefill, const char* key, double fallback = 0.0)
{
    return engine_real(prefill.value(key, Json())).value_or(fallback);
}

// Booleans are taken as they are. Other values count as true when they read as a non-zero number,
// so 1 gives true, while 0, a missing key or an unreadable value gives false.
bool flag_of(const Json& prefill, const char* key)
{
    const Json& value = prefill.value(key, Json(false));
    return value.is_boolean() ? value.get<bool>() : engine_real(value).value_or(0.0) != 0.0;
}

// The fixed quantity (a fixed count unit becoming the item's unit) and the six opening defaults,
// which a new item and an item given a template both take.
void take_fixed_and_opening_settings(Item& item, const Json& prefill)
{
    // These fields are overwritten without a test, so a key the prefill lacks resets its field to
    // false, zero or what _text makes of null.
    item.use_fixed_quantity = flag_of(prefill, "use_fixed_quantity");
    item.fixed_quantity = number_of(prefill, "fixed_quantity");
    item.fixed_unit = text_of(prefill, "fixed_unit");
    item.fixed_source = text_of(prefill, "fixed_source");
    // Reads the type and replaces the unit, so both must be set before this function runs. A Count
    // item with a fixed quantity and the fixed unit "m2" ends up with the unit "m2".
    if (item.typ == QLatin1String("Count") && item.use_fixed_quantity && !item.fixed_unit.isEmpty())
        item.unit = item.fixed_unit;
    item.opening_default_kind = text_of(prefill, "opening_default_kind");
    item.opening_default_width = number_of(prefill, "opening_default_width");
    item.opening_default_height = number_of(prefill, "opening_default_height");
    item.opening_default_mode = text_of(prefill, "opening_default_mode");
    item.opening_default_include_sill = flag_of(prefill, "opening_default_include_sill");
    item.opening_default_evs_class = text_of(prefill, "opening_default_evs_class");
}

// Steps 3 and 4 of applying a template: every setting the prefill names, lengths in metres; the
// name, price, colour, opacity, thickness and shape defaults stay.
void apply_prefill_settings(Item& item, const Json& prefill)
{
    // Type and unit are replaced only when the prefill names them. The fields below are always
    // written, so an item of height 3 gets height 0 from a prefill without a usable height.
    if (const QString typ = text_of(prefill, "type"); !typ.isEmpty())
        item.typ = typ;
    if (const QString unit = text_of(prefill, "unit"); !unit.isEmpty())
        item.unit = unit;
    item.height = number_of(prefill, "height");
    item.floor_height_offset = number_of(prefill, "floor_height_offset");
    item.footprint_thickness = number_of(prefill, "footprint_thickness");
    item.depth = number_of(prefill, "depth");
    item.finish_custom_height = number_of(prefill, "finish_custom_height");
    item.finish_custom_offset = number_of(prefill, "finish_custom_offset");
    item.height_source = text_of(prefill, "height_source");
    item.pitch_deg = number_of(prefill, "pitch");
    item.wall_kind = text_of(prefill, "wall_kind");
    item.wall_use_net = flag_of(prefill, "wall_use_net");
    item.wall_include_paled = flag_of(prefill, "wall_include_paled");
    item.wall_draw_mode = text_of(prefill, "wall_draw_mode");
    item.finish_area_basis = text_of(prefill, "finish_area_basis");
    item.finish_height_mode = text_of(prefill, "finish_height_mode");
    item.finish_offset_mode = text_of(prefill, "finish_offset_mode");
    item.facade_area_mode = text_of(prefill, "facade_area_mode");
    item.area_kind = text_of(prefill, "area_kind");
    item.tool_kind = text_of(prefill, "tool_kind");
    // Has to come after type and unit above, because it may replace the unit of a Count item.
    take_fixed_and_opening_settings(item, prefill);
    // For these sizes a missing or unreadable value gives the default in the call, but an explicit
    // 0 is kept, unlike in take_template_look.
    item.line_width = number_of(prefill, "line_width", 0.5);
    item.count_marker_size = number_of(prefill, "count_marker_size", 7.0);
    item.count_marker_icon = text_of(prefill, "count_marker_icon");
    // The cast cuts off the fraction: 9.6 becomes 9.
    item.label_size = static_cast<int>(number_of(prefill, "label_size", 9.0));
}

// Builds the prefill whose lengths are in metres. Code that writes to an Item uses this one
// directly; the setup dialog gets the version that has also passed through prepare_prefill_units.
Json metre_prefill(KelvoranQt& win, const Json& payload, bool keep_name)
{
    // "type" wins over "tool"; "tool" is read only when "type" is missing or empty.
    const QString raw = _text(payload.value("type", Json())).isEmpty() ? _text(payload.value("tool", Json()))
                                                                       : _text(payload.value("type", Json()));
    QString display;
    // A type the display lookup throws on does not stop the template: its raw name serves as the
    // display name.
    try {
        display = _tool_display_name(raw, payload);
    } catch (const std::exception&) {
        display = raw;
    }
    // The callback supplies the default unit label for a type in the project's unit system, and
    // turns an empty label into "no unit" rather than passing on an empty string.
    return template_prefill_from_payload(
        payload, display,
        [&win](const QString& type) -> std::optional<QString> {
            const QString unit = default_unit_label_for_system(win.standard_section().unit_system, type);
            return unit.isEmpty() ? std::nullopt : std::optional<QString>(unit);
        },
        keep_name);
}

// The template's own look for a new item; the item's value where the template has none, the record
// defaults for zero or empty values.
void take_template_look(Item& item, const Json& payload)
{
    // There are three outcomes. Without the key the item keeps its current value, with a zero or
    // unreadable value it gets the fallback, and otherwise it gets the template's value. For
    // line_width, 0 therefore gives 0.5 and 2 gives 2.
    const auto number = [&payload](const char* key, double current, double fallback) {
        if (!payload.is_object() || !payload.contains(key))
            return current;
        const double value = engine_real(payload.at(key)).value_or(0.0);
        return value != 0.0 ? value : fallback;
    };
    item.line_width = number("line_width", item.line_width, 0.5);
    item.count_marker_size = number("count_marker_size", item.count_marker_size, 7.0);
    item.label_size = static_cast<int>(number("label_size", item.label_size, 9.0));
    // The same rule for the icon: an absent key keeps the item's icon, an empty one gives
    // "circle".
    if (payload.is_object() && payload.contains("count_marker_icon")) {
        const QString icon = _text(payload.at("count_marker_icon"));
        item.count_marker_icon = icon.isEmpty() ? QStringLiteral("circle") : icon;
    }
}

// Step 4 of a new item from a template: the tool settings of the prefill the new item takes.
void take_new_item_settings(Item& item, const Json& prefill)
{
    // An ordinary template names no kind; the item keeps the one its tool gave it.
    if (const QString kind = text_of(prefill, "area_kind"); !kind.isEmpty())
        item.area_kind = kind;
    if (const QString kind = text_of(prefill, "tool_kind"); !kind.isEmpty())
        item.tool_kind = kind;
    take_fixed_and_opening_settings(item, prefill);
}

// Finds the measurement type for a new item from "type", then "tool", then "Area". The result is
// mapped through the display name; if that mapping throws or gives nothing, the raw text is
// returned, so the result is not empty.
QString measurement_type_of(const Json& payload)
{
    QString raw = _text(payload.value("type", Json()));
    if (raw.isEmpty())
        raw = _text(payload.value("tool", Json()));
    if (raw.isEmpty())
        raw = QStringLiteral("Area");
    try {
        const QString type = _measurement_tool_for_display(_tool_display_name(raw, payload));
        return type.isEmpty() ? raw : type;
    } catch (const std::exception&) {
        return raw;
    }
}

} // namespace

// Ties the buttons and menu entries to the actions below and installs two hooks through which
// other parts open the picker. The lambdas hold the window by reference, and _sublayer_ui is
// dereferenced here, so it must exist before this call.
void connect_controls(KelvoranQt& win)
{
    const auto new_item = [&win] { action_select_measurement_template_for_measuring(win); };
    bind(win, win.btn_create_template, "action_select_measurement_template_for_measuring", new_item);
    bind(win, buildup_controller::add_menu_entry(win, "action_select_measurement_template_for_measuring"),
         "action_select_measurement_template_for_measuring", new_item);
    bind(win, win.btn_item_tool, "action_open_selected_item_tool",
         [&win] { action_open_selected_item_tool(win); });
    bind(win, buildup_controller::add_menu_entry(win, "action_apply_template_to_selected_item"),
         "action_apply_template_to_selected_item", [&win] { action_apply_template_to_selected_item(win); });
    win._sublayer_ui->seams.pick_takeoff_template = [](KelvoranQt& w, const QString& item_type,
                                                       const QString& title) {
        return _select_takeoff_template_payload(w, false, item_type, title);
    };
    item_flow_seams(win).pick_template_for_item_dialog = [](KelvoranQt& w, ItemSetupDialog& dialog) {
        pick_template_for_item_dialog(w, dialog);
    };
}

// Runs the picker and returns a copy of the chosen template. An empty template list and a list
// with nothing suitable each show their own message; cancelling returns none silently, so callers
// simply stop on an empty result.
std::optional<Json> _select_takeoff_template_payload(KelvoranQt& win, bool earthwork_only,
                                                     const QString& tool_filter, const QString& title)
{
    if (win.price_section().construction_types.empty()) {
        win.prompts.information(&win, kTitle, QStringLiteral("No saved templates found in Takeoff Types."));
        return std::nullopt;
    }
    // The tool filter is used twice: here when the options are collected, and below to preselect
    // the tool type in the dialog.
    TemplatePickerModel model =
        template_picker_options(win.price_section().construction_types, earthwork_only, tool_filter);
    if (model.options.empty()) {
        win.prompts.information(&win, kTitle, QStringLiteral("No suitable saved templates found."));
        return std::nullopt;
    }
    // The model is moved into the dialog, so it must not be read after this line.
    TemplatePickerDialog dialog(std::move(model), title, tool_filter, &win);
    if (win.prompts.run_dialog(dialog) != QDialog::Accepted)
        return std::nullopt;
    const std::optional<std::size_t> chosen = dialog.current_template();
    // An accepted dialog may still have no current row, and the index is checked against the list
    // before it is used.
    if (!chosen || *chosen >= win.price_section().construction_types.size())
        return std::nullopt;
    // Returned by value, so the caller's payload does not depend on the template list staying
    // unchanged.
    return win.price_section().construction_types[*chosen];
}

// The prefill for the setup dialog: the metre values first, then prepare_prefill_units with the
// prefill's type and the project's unit system.
Json _template_prefill_from_payload(KelvoranQt& win, const Json& payload, bool keep_name)
{
    Json prefill = metre_prefill(win, payload, keep_name);
    prepare_prefill_units(prefill, text_of(prefill, "type"), win.standard_section().unit_system);
    return prefill;
}

// Offers templates for the type now shown in the setup dialog and loads the chosen one into its
// fields. No item is touched here and no undo step is taken.
void pick_template_for_item_dialog(KelvoranQt& win, ItemSetupDialog& dialog)
{
    const QString type = dialog.cb_type != nullptr ? dialog.cb_type->currentText().trimmed() : QString();
    const std::optional<Json> chosen =
        _select_takeoff_template_payload(win, false, type, QStringLiteral("Pick %1 template").arg(type));
    if (!chosen)
        return;
    Json prefill = _template_prefill_from_payload(win, *chosen, true);
    const QString typed = dialog.ed_name != nullptr ? dialog.ed_name->text().trimmed() : QString();
    const QString template_name = _text(chosen->value("name", Json()));
    // A name the user has already typed wins over the template's. If both are empty, the prefill's
    // own name entry is left as it is.
    const QString name = !typed.isEmpty() ? typed : template_name;
    if (!name.isEmpty())
        prefill["name"] = name.toStdString();
    dialog.apply_template_prefill(prefill);
    dialog.mark_template_loaded(template_name.isEmpty() ? QStringLiteral("template") : template_name);
    set_status(win, QStringLiteral("Template loaded into item setup: ") + template_name);
}

// Writes a template's settings, code and rows into the current item. The item is looked up by uid
// once the undo step is taken and again after the list is rebuilt, since either may leave the old
// index pointing elsewhere.
void action_apply_template_to_selected_item(KelvoranQt& win)
{
    int index = item_tree_controller::current_measurement_item_index(win);
    // Without a valid current item, the first of the selected ones is used; -1 marks that there is
    // none.
    if (index < 0 || static_cast<std::size_t>(index) >= win.takeoff_section().items.size()) {
        const std::vector<int> selected = item_tree_controller::selected_measurement_item_indices(win);
        index = selected.empty() ? -1 : selected.front();
    }
    if (index < 0 || static_cast<std::size_t>(index) >= win.takeoff_section().items.size()) {
        win.prompts.information(&win, kTitle, QStringLiteral("Select a used item first."));
        return;
    }
    const Item& target = win.takeoff_section().items[static_cast<std::size_t>(index)];
    // The uid and the filter text are copied out before the dialog runs, so later steps need not
    // rely on the reference to the item.
    const std::uint64_t uid = target.uid();
    const QString filter = item_display_tool(target);
    const std::optional<Json> chosen = _select_takeoff_template_payload(
        win, false, filter, QStringLiteral("Apply template to ") + target.name);
    if (!chosen)
        return;
    try {
        // One undo step for the settings and the rows, taken once a template is chosen.
        state_controller::push_undo(win, QString::fromLatin1(kApplyTemplateUndoNote));
        const Json prefill = metre_prefill(win, *chosen, true);
        index = sublayer_table_controller::item_index_of_uid(win, uid);
        if (index < 0)
            return;
        Item& item = win.takeoff_section().items[static_cast<std::size_t>(index)];
        // The settings go in before the rows are resolved, because resolve_main_item_sublayers is
        // given the item itself.
        apply_prefill_settings(item, prefill);
        // A template without a code leaves the item's code alone.
        if (const QString code = template_code(prefill); !code.isEmpty())
            _apply_project_item_code_policy(item, code, evs_chain_codes(win, code));
        // The const reference keeps the temporary returned by value() alive to the end of the
        // block. Anything other than an array gives an empty list.
        const Json& rows = prefill.value("subcomponents", Json::array());
        std::vector<Json> list;
        if (rows.is_array())
            list.assign(rows.begin(), rows.end());
        list = resolve_main_item_sublayers(item, list);
        // The last argument is false because the undo step was pushed above; with true, settings
        // and rows would take two steps to undo.
        buildup_controller::_apply_item_subcomponents(win, index, list, QStringLiteral("template"), false);
        item_tree_controller::rebuild_items_list_sorted(win);
        // The rebuild sorts the items, so the index is looked up afresh and the reference taken
        // above is not used past this point.
        index = sublayer_table_controller::item_index_of_uid(win, uid);
        if (index < 0)
            return;
        tool_controller::_activate_item_index(win, index, true, true);
        win._refresh_budget_views(true);
        win.refresh_summaries();
        win.autosave_project();
        set_status(win, QStringLiteral("Applied template to selected item: ") +
                            win.takeoff_section().items[static_cast<std::size_t>(index)].name);
    } catch (const std::exception& failure) {
        win._log_exception(QStringLiteral("apply_template_to_item"), failure);
        win.prompts.warning(
            &win, kTitle, QStringLiteral("Could not apply template:\n") + QString::fromUtf8(failure.what()));
    }
}

// Creates an item from a template and makes it the active one for measuring. Type, unit, code and
// rows go into the creation call; the tool settings and the look are added to the finished item
// afterwards.
void action_select_measurement_template_for_measuring(KelvoranQt& win)
{
    const std::optional<Json> chosen =
        _select_takeoff_template_payload(win, false, {}, QStringLiteral("New item from template"));
    if (!chosen)
        return;
    try {
        const Json& payload = *chosen;
        QString name = _text(payload.value("name", Json()));
        if (name.isEmpty())
            name = QStringLiteral("Item");
        const QString type = measurement_type_of(payload);
        QString unit = _text(payload.value("unit", Json()));
        // Only a template without a unit gets the default label of the project's unit system for
        // the type found above.
        if (unit.isEmpty())
            unit = default_unit_label_for_system(win.standard_section().unit_system, type).trimmed();
        const QString code = template_code(payload);
        const Json& rows = payload.value("subcomponents", Json::array());
        std::vector<Json> subcomponents;
        if (rows.is_array())
            subcomponents.assign(rows.begin(), rows.end());

        // The new item is one step of its own, so that Undo takes it back and nothing before it.
        state_controller::push_undo(win, QString::fromLatin1(construction_controller::kCreateItemUndoNote));
        const int index =
            construction_controller::_create_project_item_payload(win, name, type, unit, code, subcomponents);
        // An index outside the list means there is no item to fill in, so the remaining steps are
        // skipped.
        if (index < 0 || static_cast<std::size_t>(index) >= win.takeoff_section().items.size())
            return;
        Item& item = win.takeoff_section().items[static_cast<std::size_t>(index)];
        // The order matters: the settings may change the item's kind and unit, and the rows are
        // then resolved against the item as it stands.
        take_new_item_settings(item, metre_prefill(win, payload, true));
        item.subcomponents = resolve_main_item_sublayers(item, item.subcomponents);
        take_template_look(item, payload);
        // Read before the announcement, whose listeners may reorder the items. From there on the
        // item is found by uid, not through the reference or the old index.
        const std::uint64_t uid = item.uid();
        announce(win, Change::ItemsChanged);
        const int now = sublayer_table_controller::item_index_of_uid(win, uid);
        construction_controller::_use_project_item_for_measuring(win, now);
        if (now >= 0)
            set_status(win, QStringLiteral("Item from template active for measuring: ") +
                                win.takeoff_section().items[static_cast<std::size_t>(now)].name);
        win.autosave_project();
    } catch (const std::exception& failure) {
        win._log_exception(QStringLiteral("select_measurement_template"), failure);
        win.prompts.warning(&win, kTitle,
                            QStringLiteral("Could not use template:\n") + QString::fromUtf8(failure.what()));
    }
}

// Opens the current item for editing in the constructions tab. The uid is taken before the tab is
// refreshed, and the steps after the refresh work with the index found from it.
void action_open_selected_item_tool(KelvoranQt& win)
{
    const QString title = QStringLiteral("Item tool");
    const int index = item_tree_controller::current_measurement_item_index(win);
    if (index < 0 || static_cast<std::size_t>(index) >= win.takeoff_section().items.size()) {
        win.prompts.information(&win, title, QStringLiteral("Select an item first."));
        return;
    }
    const std::uint64_t uid = win.takeoff_section().items[static_cast<std::size_t>(index)].uid();
    try {
        construction_controller::refresh_construction_tab(win);
        // The refresh may follow a re-sort; the item is the one chosen, wherever it now stands.
        const int now = sublayer_table_controller::item_index_of_uid(win, uid);
        // The throw lands in the handler below, so a vanished item is logged and reported like
        // other failures.
        if (now < 0)
            throw std::runtime_error("The item is no longer in the list.");
        if (win.tabs != nullptr && win.tab_constructions != nullptr)
            win.tabs->setCurrentWidget(win.tab_constructions);
        if (QTabWidget* left = win.construction_left_tabs) {
            // Holds back the tab widget's signals until the end of this block, so that switching
            // the page does not set off its handlers halfway through the selection.
            const QSignalBlocker blocker(left);
            left->setCurrentIndex(0);
        }
        // The combo box, the table row and the active index are all set to the same item first,
        // because the edit call below is given only the window and no index.
        construction_controller::_set_project_item_combo(win, now);
        if (win.construction_project_item_table != nullptr) {
            const QSignalBlocker blocker(win.construction_project_item_table);
            construction_controller::_select_project_item_table_row(win, now);
        }
        construction_controller::_set_active_project_item_index(win, now);
        construction_controller::construction_edit_selected_project_item(win);
        set_status(win, title + QStringLiteral(": ") +
                            win.takeoff_section().items[static_cast<std::size_t>(now)].name);
    } catch (const std::exception& failure) {
        win._log_exception(QStringLiteral("action_open_selected_item_tool"), failure);
        win.prompts.warning(
            &win, title, QStringLiteral("Could not open item tool:\n") + QString::fromUtf8(failure.what()));
    }
}

} // namespace buildup_templates

} // namespace kelvoran::ui
