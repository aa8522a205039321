// The "Advanced calculation" editor of the construction tab: one sub-component row at a time, held
// until applied; the saved calculation methods; the formula builder; the live preview and warnings.

#include "kelvoran/ui/construction/construction_controller.h"

#include "kelvoran/project/standard_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/quantities/live_estimate.h"
#include "kelvoran/templates/construction_layout_file.h"
#include "kelvoran/templates/construction_rows.h"
#include "kelvoran/templates/sublayer_payload.h"
#include "kelvoran/ui/construction/construction_tab_state.h"
#include "kelvoran/ui/quantities/quantity_controller.h"
#include "kelvoran/ui/widgets/not_available.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QTableWidget>
#include <QTextCursor>
#include <QVBoxLayout>

#include <cmath>

namespace kelvoran::ui::construction_controller {

namespace {

// The position in the array is the code level: 0 is the top level and 3 the deepest. The wiring,
// the filling and the reading of the code rely on this order.
std::array<QComboBox*, 4> sub_code_combos(KelvoranQt& win)
{
    return {win.construction_sub_code_primary, win.construction_sub_code_secondary,
            win.construction_sub_code_class, win.construction_sub_code_subclass};
}

// Pairs a key of the payload's "parameters" with its number field. The signal wiring, the filling
// and _detail_payload walk this list, so a field added here takes part in all three; "percent" is
// filled separately because a zero there has its own meaning.
std::vector<std::pair<const char*, QDoubleSpinBox*>> parameter_fields(KelvoranQt& win)
{
    return {{"width", win.construction_sub_width},    {"thickness", win.construction_sub_thickness},
            {"height", win.construction_sub_height},  {"step", win.construction_sub_step},
            {"layers", win.construction_sub_layers},  {"offset", win.construction_sub_offset},
            {"percent", win.construction_sub_percent}};
}

// The fields that are disabled without a selected row and whose signals are held during a fill.
// Null entries are dropped because the callers dereference what they get.
QList<QWidget*> editor_fields(KelvoranQt& win)
{
    QList<QWidget*> fields{win.construction_sub_code_primary, win.construction_sub_code_secondary,
                           win.construction_sub_code_class,   win.construction_sub_code_subclass,
                           win.construction_sub_name,         win.construction_sub_unit,
                           win.construction_sub_method,       win.construction_sub_footprint,
                           win.construction_sub_use_net,      win.construction_sub_facade_basis,
                           win.construction_sub_include,      win.construction_sub_width,
                           win.construction_sub_thickness,    win.construction_sub_height,
                           win.construction_sub_step,         win.construction_sub_layers,
                           win.construction_sub_offset,       win.construction_sub_percent,
                           win.construction_sub_source,       win.construction_sub_formula};
    fields.removeAll(nullptr);
    return fields;
}

// A stored number as the editor shows it: a value that is no number shows 0.
double stored_number(const Json& params, const char* key)
{
    const std::optional<double> value = engine_real(member(params, key));
    return value && std::isfinite(*value) ? *value : 0.0;
}

// Indexed by code level, in the order of sub_code_combos.
const char* const kCodePlaceholders[4] = {"Primary...", "Secondary...", "Code...", "Sub-code..."};

// Entry 0 is the placeholder with empty data. An empty or unknown wanted code ends there, so a
// level shows a code just when that code is among its options. The signals stay quiet, and callers
// update whatever depends on the selection themselves.
void fill_level(QComboBox* combo, int level, const std::vector<std::pair<QString, QString>>& options,
                const QString& wanted)
{
    const QSignalBlocker blocker(combo);
    combo->clear();
    combo->addItem(QString::fromLatin1(kCodePlaceholders[level]), QString());
    for (const auto& [code, label] : options)
        combo->addItem(label, code);
    const int found = wanted.isEmpty() ? -1 : combo->findData(wanted);
    combo->setCurrentIndex(found >= 0 ? found : 0);
}

// The payload's name comes first; the text of the layer column stands in when that is blank. The
// result can still be empty, which the caller has to handle.
QString row_name_for_source(KelvoranQt& win, int row)
{
    const Json payload = _sublayer_payload_from_row(win, row);
    QString name = _text(member(payload, "name")).trimmed();
    if (name.isEmpty())
        name = _cell(win.construction_sublayer_table, row, SUB_COL_LAYER);
    return name;
}

QString number_text(double value)
{
    // Going through Json lets the preview format its numbers with the same function as parameter
    // values.
    return _fmt_param_value(Json(value));
}

const char* const kDirtyStyle =
    "QPushButton { background: #f2a23a; color: #111820; border: 1px solid #ffd27a; border-radius: 4px; "
    "font-weight: 600; padding: 5px 14px; } QPushButton:hover { background: #ffb34d; } "
    "QPushButton:disabled { background: #4b5563; color: #9ca3af; border-color: #6b7280; }";
const char* const kCleanStyle =
    "QPushButton { background: #1f6feb; color: white; border: 1px solid #58a6ff; border-radius: 4px; "
    "font-weight: 600; padding: 5px 14px; } QPushButton:hover { background: #2f81f7; } "
    "QPushButton:disabled { background: #4b5563; color: #9ca3af; border-color: #6b7280; }";

template <typename Fn> auto guarded(KelvoranQt& win, const char* where, Fn fn)
{
    return safe_slot(QString::fromLatin1(where), std::move(fn), &win, true);
}

QLabel* colored_label(const char* color)
{
    auto* label = new QLabel;
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(QString::fromLatin1(color)));
    return label;
}

} // namespace

// ---- Widget functions -------------------------------------------------------------------------------

QDoubleSpinBox* _calc_spin()
{
    auto* spin = new QDoubleSpinBox;
    spin->setRange(0.0, 1000000.0);
    // The field rounds to four decimals and clips to its range, and _detail_payload reads the
    // field back. A stored 0.12346 is therefore shown as 0.1235, and is written as that when the
    // row is applied.
    spin->setDecimals(4);
    spin->setSingleStep(0.1);
    return spin;
}

void _style_primary_apply_button(QPushButton* button)
{
    if (button == nullptr)
        return;
    button->setMinimumHeight(30);
    button->setStyleSheet(QString::fromLatin1(kCleanStyle));
}

void _set_combo_current(QComboBox* combo, const QString& value)
{
    if (combo == nullptr)
        return;
    const int found = combo->findData(value);
    // An empty combo box has no first entry to fall back on and is left without a selection.
    combo->setCurrentIndex(found >= 0 ? found : (combo->count() > 0 ? 0 : -1));
}

void _populate_calc_combo(KelvoranQt& win, QComboBox* combo, const QString& tool,
                          const std::optional<QString>& current)
{
    if (combo == nullptr)
        return;
    // Clearing and refilling would otherwise emit currentIndexChanged, and
    // _on_sublayer_method_changed would put default units and saved formulas over the values in
    // the editor.
    const QSignalBlocker blocker(combo);
    combo->clear();
    auto* model = qobject_cast<QStandardItemModel*>(combo->model());
    for (const CalcComboEntry& entry : calc_combo_entries(tool, current, saved_calc_methods(win))) {
        // An entry without data stores an empty string here. Readers such as _detail_payload take
        // that as the sign to use the entry's text instead.
        combo->addItem(entry.text, entry.data ? QVariant(*entry.data) : QVariant(QString()));
        const int at = combo->count() - 1;
        if (!entry.tooltip.isEmpty())
            combo->setItemData(at, entry.tooltip, Qt::ToolTipRole);
        if (!entry.enabled && model != nullptr) {
            if (QStandardItem* item = model->item(at))
                item->setEnabled(false);
        }
    }
    // Without a current method, the box keeps the selection that filling it produced. With one, a
    // method missing from the list falls back to "custom"; if that is missing too, findData gives
    // -1 and nothing is selected.
    if (current) {
        const int found = combo->findData(calc_combo_value_for(*current));
        combo->setCurrentIndex(found >= 0 ? found : combo->findData(QStringLiteral("custom")));
    }
}

// ---- Building -------------------------------------------------------------------------------------

QWidget* build_detail_panel(KelvoranQt& win)
{
    // The widgets are created and stored on the window here, but not connected. wire_detail_editor
    // has to run afterwards, since it dereferences them; until then values set during building
    // reach no handler.
    auto* panel = new QWidget;
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    win.construction_detail_box = new QGroupBox(QStringLiteral("Advanced calculation"));
    auto* form = new QFormLayout(win.construction_detail_box);

    auto* codes = new QGridLayout;
    const auto code_combo = [] {
        auto* combo = new QComboBox;
        // Wide enough for its prompt ("Secondary...", "Sub-code...") with the arrow beside it.
        combo->setMinimumWidth(120);
        return combo;
    };
    win.construction_sub_code_primary = code_combo();
    win.construction_sub_code_secondary = code_combo();
    win.construction_sub_code_class = code_combo();
    win.construction_sub_code_subclass = code_combo();
    codes->addWidget(win.construction_sub_code_primary, 0, 0);
    codes->addWidget(win.construction_sub_code_secondary, 0, 1);
    codes->addWidget(win.construction_sub_code_class, 1, 0);
    codes->addWidget(win.construction_sub_code_subclass, 1, 1);
    form->addRow(QStringLiteral("Code"), codes);
    win.construction_sub_code_preview = new QLabel(QStringLiteral("Code: -"));
    form->addRow(win.construction_sub_code_preview);

    auto* details = new QGridLayout;
    win.construction_sub_name = new QLineEdit;
    win.construction_sub_unit = new QComboBox;
    win.construction_sub_unit->setEditable(true);
    win.construction_sub_unit->addItems(UNIT_OPTIONS());
    details->addWidget(new QLabel(QStringLiteral("Layer name")), 0, 0);
    details->addWidget(win.construction_sub_name, 0, 1, 1, 4);
    details->addWidget(new QLabel(QStringLiteral("Unit")), 0, 5);
    details->addWidget(win.construction_sub_unit, 0, 6);
    win.construction_sub_method = new QComboBox;
    details->addWidget(new QLabel(QStringLiteral("Calc")), 1, 0);
    details->addWidget(win.construction_sub_method, 1, 1, 1, 6);
    win.construction_sub_footprint = new QComboBox;
    win.construction_sub_footprint->addItems(FOOTPRINT_OPTIONS());
    win.construction_sub_use_net = new QCheckBox(QStringLiteral("Net"));
    win.construction_sub_use_net->setToolTip(QStringLiteral("Use net wall area"));
    win.construction_sub_facade_basis = new QComboBox;
    // The label is what the user sees, while the value is the entry's data and goes into
    // facade_area_mode.
    for (const auto& [label, value] : FACADE_BASIS_OPTIONS())
        win.construction_sub_facade_basis->addItem(label, value);
    win.construction_sub_facade_basis->setToolTip(
        QStringLiteral("Facade only: override this sublayer's gross/net area basis. Item default follows the "
                       "main facade item."));
    details->addWidget(new QLabel(QStringLiteral("Footprint")), 2, 0);
    details->addWidget(win.construction_sub_footprint, 2, 1);
    details->addWidget(win.construction_sub_use_net, 2, 2);
    details->addWidget(new QLabel(QStringLiteral("Facade basis")), 2, 3);
    details->addWidget(win.construction_sub_facade_basis, 2, 4, 1, 3);
    form->addRow(QStringLiteral("Details"), details);

    auto* params = new QGridLayout;
    const auto spin = [](double min) {
        QDoubleSpinBox* box = _calc_spin();
        box->setMinimum(min);
        box->setMinimumWidth(70);
        box->setMaximumWidth(132);
        return box;
    };
    win.construction_sub_width = spin(0.0);
    win.construction_sub_height = spin(0.0);
    win.construction_sub_thickness = spin(0.0);
    win.construction_sub_step = spin(0.0);
    win.construction_sub_layers = spin(0.0);
    // Offset and percent are the two fields that accept negative numbers, so the lower bound of
    // _calc_spin is widened for them.
    win.construction_sub_offset = spin(-1000000.0);
    win.construction_sub_percent = spin(-1000000.0);
    win.construction_sub_percent->setValue(100.0);
    // The token names the pair of label and field in construction_sub_parameter_widgets.
    // _update_sublayer_parameter_highlights looks it up among the tokens used in the formula, so
    // it has to be spelled as in the formula. The last two numbers are the label's grid place; the
    // field goes one column to the right.
    const struct
    {
        const char* label;
        const char* token;
        QDoubleSpinBox* field;
        int row;
        int column;
    } cells[] = {{"Width", "width", win.construction_sub_width, 0, 0},
                 {"Height", "height", win.construction_sub_height, 0, 2},
                 {"Thickness", "thickness", win.construction_sub_thickness, 1, 0},
                 {"Step", "step", win.construction_sub_step, 1, 2},
                 {"Layers", "layers", win.construction_sub_layers, 2, 0},
                 {"Offset", "offset", win.construction_sub_offset, 2, 2}};
    for (const auto& cell : cells) {
        auto* label = new QLabel(QString::fromLatin1(cell.label));
        params->addWidget(label, cell.row, cell.column);
        params->addWidget(cell.field, cell.row, cell.column + 1);
        win.construction_sub_parameter_widgets[QString::fromLatin1(cell.token)] = {label, cell.field};
    }
    win.construction_sub_source = new QComboBox;
    win.construction_sub_source->setMinimumWidth(180);
    params->addWidget(new QLabel(QStringLiteral("Source sublayer")), 3, 0);
    params->addWidget(win.construction_sub_source, 3, 1, 1, 3);
    auto* percent_label = new QLabel(QStringLiteral("Percent"));
    params->addWidget(percent_label, 4, 0);
    params->addWidget(win.construction_sub_percent, 4, 1);
    // Percent sits below the source row, apart from the table above, but is registered like the
    // others so that its highlight works too.
    win.construction_sub_parameter_widgets[QStringLiteral("percent")] = {percent_label,
                                                                         win.construction_sub_percent};
    form->addRow(QStringLiteral("Parameters"), params);

    win.construction_sub_formula = new QPlainTextEdit;
    win.construction_sub_formula->setPlaceholderText(
        QStringLiteral("Example: item_qty * layers or net_area * height"));
    win.construction_sub_formula->setMinimumHeight(44);
    win.construction_sub_formula->setMaximumHeight(48);
    form->addRow(QStringLiteral("Custom formula"), win.construction_sub_formula);
    win.construction_btn_save_calc = new QPushButton(QStringLiteral("Save calc"));
    win.construction_btn_save_calc->setToolTip(
        QStringLiteral("Save the current custom formula as a reusable calculation method."));
    win.construction_btn_delete_calc = new QPushButton(QStringLiteral("Delete calc"));
    win.construction_btn_delete_calc->setToolTip(
        QStringLiteral("Delete the selected saved calculation method."));
    auto* calc_buttons = new QHBoxLayout;
    calc_buttons->addWidget(win.construction_btn_save_calc);
    calc_buttons->addWidget(win.construction_btn_delete_calc);
    calc_buttons->addStretch(1);
    form->addRow(calc_buttons);

    win.construction_sub_preview = colored_label("#d8dee9");
    form->addRow(QStringLiteral("Live preview"), win.construction_sub_preview);
    win.construction_sub_warnings = colored_label("#f2a23a");
    form->addRow(QStringLiteral("Warnings"), win.construction_sub_warnings);

    auto* builder = new QWidget;
    auto* builder_row = new QHBoxLayout(builder);
    builder_row->setContentsMargins(0, 0, 0, 0);
    auto* grid = new QGridLayout;
    for (int column = 0; column < 5; ++column)
        grid->setColumnStretch(column, 1);
    // The counter runs on through both loops, so the operator buttons continue right after the
    // token buttons. With five columns, button 7 lands in row 1, column 2.
    int n = 0;
    for (const FormulaToken& token : FORMULA_TOKENS()) {
        auto* button = new QPushButton(formula_button_label(token.label));
        button->setToolTip(token.hint);
        // This property is what the click handler inserts and what the highlighting compares, so
        // the caption can differ from the token.
        button->setProperty("formula_token", token.token);
        button->setProperty("formula_hint", token.hint);
        // No fixed minimum width: the button is never narrower than its caption, whatever style
        // draws it ("Projection qty" must not read "ojection c").
        button->setMinimumHeight(22);
        button->setMaximumHeight(22);
        grid->addWidget(button, n / 5, n % 5);
        win.construction_formula_token_buttons << button;
        ++n;
    }
    for (const char* symbol : {"+", "-", "*", "/", "(", ")"}) {
        auto* button = new QPushButton(QString::fromLatin1(symbol));
        button->setProperty("formula_token", QString::fromLatin1(symbol));
        button->setMinimumSize(44, 22);
        button->setMaximumHeight(22);
        grid->addWidget(button, n / 5, n % 5);
        win.construction_formula_token_buttons << button;
        ++n;
    }
    // Rounds up to full rows: 13 buttons give (13 + 4) / 5 = 3 rows and a height between 72 and 75
    // pixels.
    const int rows = std::max(1, (n + 4) / 5);
    builder->setMinimumHeight(rows * 24);
    builder->setMaximumHeight(rows * 25);
    builder_row->addLayout(grid, 1);
    // Its dialog comes with the formula help.
    win.construction_btn_formula_help = new QPushButton(QStringLiteral("Help"));
    win.construction_btn_formula_help->setToolTip(
        QStringLiteral("Show visual examples for formula parameters by tool type."));
    win.construction_btn_formula_help->setMinimumSize(54, 22);
    win.construction_btn_formula_help->setProperty(panels::PENDING_OPERATION_PROPERTY,
                                                   QStringLiteral("show_formula_builder_help"));
    mark_not_available(win.construction_btn_formula_help, QStringLiteral("show_formula_builder_help"));
    builder_row->addWidget(win.construction_btn_formula_help, 0, Qt::AlignTop);
    form->addRow(QStringLiteral("Formula builder"), builder);

    // Kept for the rows that carry it, never shown.
    win.construction_sub_include = new QCheckBox(QStringLiteral("Package"), win.construction_detail_box);
    win.construction_sub_include->setToolTip(QStringLiteral("Include in package"));
    win.construction_sub_include->hide();
    // It has a parent but no place in a layout, so it is destroyed with the box and takes no room
    // in the form.
    win.construction_sub_detail_hint =
        new QLabel(QStringLiteral("Select a sublayer to edit its calculation."), win.construction_detail_box);
    win.construction_sub_detail_hint->hide();

    layout->addWidget(win.construction_detail_box, 1);
    win.construction_btn_apply_detail = new QPushButton;
    win.construction_btn_apply_detail->setToolTip(
        QStringLiteral("Apply the advanced calculation changes to the selected sublayer."));
    win.construction_btn_apply_detail->setMinimumHeight(30);
    auto* apply_row = new QHBoxLayout;
    apply_row->addStretch(1);
    apply_row->addWidget(win.construction_btn_apply_detail);
    layout->addLayout(apply_row);
    // Comes near the end because it refreshes the highlights and the preview and gives the apply
    // button its caption and style, for which those widgets must exist.
    _set_sublayer_detail_dirty(win, false);
    // No tool or current method is known yet. _populate_sublayer_detail fills the list again for
    // the tool of the edit target once a row is shown.
    _populate_calc_combo(win, win.construction_sub_method, QString(), std::nullopt);
    return panel;
}

void wire_detail_editor(KelvoranQt& win)
{
    // Shared by the fields whose change has no further effect than unsaved editor values. The
    // window is the context object of the connections, so they end with it.
    const auto dirty = [&win] { _mark_sublayer_detail_dirty(win); };
    const auto combos = sub_code_combos(win);
    for (int level = 0; level < 4; ++level) {
        QObject::connect(combos[static_cast<std::size_t>(level)], &QComboBox::currentIndexChanged, &win,
                         guarded(win, "_on_sublayer_code_changed", [&win, level] {
                             // The levels below are refilled before the editor is marked. Marking
                             // recomputes the preview from the combo boxes, which would otherwise
                             // still show sub-codes of the old parent.
                             _on_sublayer_code_changed(win, level);
                             _mark_sublayer_detail_dirty(win);
                         }));
    }
    QObject::connect(win.construction_sub_method, &QComboBox::currentIndexChanged, &win,
                     guarded(win, "_on_sublayer_method_changed", [&win] {
                         // The method may bring its own unit, formula and percentage. They are set
                         // first, so that the preview made by the marking already includes them.
                         _on_sublayer_method_changed(win,
                                                     win.construction_sub_method->currentData().toString());
                         _mark_sublayer_detail_dirty(win);
                     }));
    // textEdited is emitted for the user's typing and not for setText, so filling the name cannot
    // mark the editor. The other fields' signals also fire on program changes and depend on the
    // blocks set during a fill.
    QObject::connect(win.construction_sub_name, &QLineEdit::textEdited, &win,
                     guarded(win, "_mark_sublayer_detail_dirty", dirty));
    QObject::connect(win.construction_sub_unit, &QComboBox::currentTextChanged, &win,
                     guarded(win, "_mark_sublayer_detail_dirty", dirty));
    // One edit of the editable box can raise both signals. Marking twice is harmless to the state:
    // the flag is set to the same value and the display is computed again.
    QObject::connect(win.construction_sub_unit, &QComboBox::editTextChanged, &win,
                     guarded(win, "_mark_sublayer_detail_dirty", dirty));
    QObject::connect(win.construction_sub_footprint, &QComboBox::currentTextChanged, &win,
                     guarded(win, "_mark_sublayer_detail_dirty", dirty));
    for (QCheckBox* box : {win.construction_sub_use_net, win.construction_sub_include})
        QObject::connect(box, &QCheckBox::stateChanged, &win,
                         guarded(win, "_mark_sublayer_detail_dirty", dirty));
    for (QComboBox* combo : {win.construction_sub_facade_basis, win.construction_sub_source})
        QObject::connect(combo, &QComboBox::currentIndexChanged, &win,
                         guarded(win, "_mark_sublayer_detail_dirty", dirty));
    for (const auto& [key, field] : parameter_fields(win))
        QObject::connect(field, &QDoubleSpinBox::valueChanged, &win,
                         guarded(win, "_mark_sublayer_detail_dirty", dirty));
    QObject::connect(win.construction_sub_formula, &QPlainTextEdit::textChanged, &win,
                     guarded(win, "_mark_sublayer_detail_dirty", dirty));
    for (QPushButton* button : win.construction_formula_token_buttons) {
        QObject::connect(button, &QPushButton::clicked, &win,
                         guarded(win, "construction_insert_formula_token", [&win, button] {
                             // The token is read at the click from the button's property, so one
                             // handler serves both the parameter and the operator buttons.
                             construction_insert_formula_token(win,
                                                               button->property("formula_token").toString());
                         }));
    }
    QObject::connect(
        win.construction_btn_save_calc, &QPushButton::clicked, &win,
        guarded(win, "construction_save_calc_method", [&win] { construction_save_calc_method(win); }));
    QObject::connect(
        win.construction_btn_delete_calc, &QPushButton::clicked, &win,
        guarded(win, "construction_delete_calc_method", [&win] { construction_delete_calc_method(win); }));
    QObject::connect(win.construction_btn_apply_detail, &QPushButton::clicked, &win,
                     guarded(win, "construction_apply_sublayer_detail",
                             [&win] { construction_apply_sublayer_detail(win); }));
}

// ---- Filling and reading --------------------------------------------------------------------------

void _populate_sublayer_detail(KelvoranQt& win)
{
    ConstructionTabState& state = *win._construction;
    // A set block means a fill is already under way. Starting another inside it would release the
    // block at its end, while the outer fill is still writing fields.
    if (state._construction_detail_block || win.construction_sub_name == nullptr)
        return;
    const int row = _selected_sublayer_row(win);
    // Runs after success and after an exception. The block is released before the dirty state is
    // reset because the preview reads the editor's values just when no block is set. The row is
    // remembered so that pending changes can later be written to the row they were made on, even
    // if the selection has moved.
    const auto finish = [&win, &state, row] {
        state._construction_detail_block = false;
        state._construction_sublayer_detail_row = row;
        _set_sublayer_detail_dirty(win, false);
    };
    state._construction_detail_block = true;
    try {
        const bool enabled = row >= 0;
        for (QWidget* field : editor_fields(win))
            field->setEnabled(enabled);
        if (win.construction_sub_code_preview)
            win.construction_sub_code_preview->setEnabled(enabled);
        for (QPushButton* button : win.construction_formula_token_buttons)
            button->setEnabled(enabled);
        QList<QWidget*> fields = editor_fields(win);
        // The block flag stops the editor's handlers, and these blockers stop the signals
        // themselves. They live inside the try, so the signals are back on before finish runs on
        // either path.
        std::vector<std::unique_ptr<QSignalBlocker>> blockers;
        for (QWidget* field : fields)
            blockers.push_back(std::make_unique<QSignalBlocker>(field));
        // With no row selected, the fields are emptied and the code state is reset, so that
        // nothing of the former row remains to be written.
        if (row < 0) {
            _populate_sublayer_code_combos(win, QString());
            win.construction_sub_name->clear();
            win.construction_sub_unit->setEditText(QString());
            win.construction_sub_formula->setPlainText(QString());
            for (const auto& [key, field] : parameter_fields(win))
                field->setValue(0.0);
            win.construction_sub_source->clear();
            state.detail_filled_code.clear();
            state.detail_code_touched = false;
        } else {
            const Json payload = _sublayer_payload_from_row(win, row);
            const Json params =
                member(payload, "parameters").is_object() ? member(payload, "parameters") : Json::object();
            // A "parameters" value that is not an object has been replaced by an empty one above,
            // so the lookups that follow find nothing and use their defaults.
            _populate_sublayer_source_combo(win, row, params);
            QString code = _text(member(payload, "evs_class")).trimmed();
            if (code.isEmpty())
                code = _text(member(payload, "evs_code")).trimmed();
            state.detail_filled_code = code;
            // The code boxes are filled from the row and not by the user. While this stays false,
            // _detail_payload leaves the stored code as it is, even where the boxes can show just
            // part of it.
            state.detail_code_touched = false;
            _populate_sublayer_code_combos(win, code);
            win.construction_sub_name->setText(_text(member(payload, "name")));
            _set_combo_text(win.construction_sub_unit, _text(member(payload, "unit")));
            QString stored = _text(member(payload, "calculation_method"));
            // A row without a method is shown as "area", the same default that _detail_payload
            // writes.
            const QString method =
                _norm_calc_method(stored.trimmed().isEmpty() ? QStringLiteral("area") : stored);
            _populate_calc_combo(win, win.construction_sub_method, _active_target_label_and_tool(win).second,
                                 method);
            QString footprint = _text(member(payload, "footprint_mode"));
            if (footprint.isEmpty())
                footprint = QStringLiteral("all");
            const int fp = win.construction_sub_footprint->findText(footprint);
            // A mode the list does not know is shown as "all".
            win.construction_sub_footprint->setCurrentIndex(
                fp >= 0 ? fp : win.construction_sub_footprint->findText("all"));
            win.construction_sub_include->setChecked(false);
            const Json& net = member(payload, "use_net_area");
            // The box is ticked for a JSON true alone; a number or a text in its place counts as
            // not net.
            win.construction_sub_use_net->setChecked(net.is_boolean() && net.get<bool>());
            QString basis = _text(member(payload, "facade_area_mode"));
            if (basis.isEmpty())
                basis = QStringLiteral("item");
            const int found = win.construction_sub_facade_basis->findData(basis);
            win.construction_sub_facade_basis->setCurrentIndex(
                found >= 0 ? found : win.construction_sub_facade_basis->findData(QStringLiteral("item")));
            for (const auto& [key, field] : parameter_fields(win)) {
                if (std::string_view(key) == "percent")
                    continue;
                field->setValue(stored_number(params, key));
            }
            const double percent = stored_number(params, "percent");
            // A missing or zero percentage is shown as 100, so percent is left out of the loop
            // above. A stored -20 stays -20, while a stored 0 becomes 100 and is written as 100
            // when the row is applied.
            win.construction_sub_percent->setValue(std::abs(percent) < 1e-12 ? 100.0 : percent);
            win.construction_sub_formula->setPlainText(_text(member(payload, "custom_formula")));
        }
    } catch (...) {
        // The block has to be released before the exception goes on. Otherwise the editor would
        // ignore later edits and refuse further fills.
        finish();
        throw;
    }
    finish();
}

void _populate_sublayer_source_combo(KelvoranQt& win, int current_row, const Json& params)
{
    QComboBox* combo = win.construction_sub_source;
    QTableWidget* table = win.construction_sublayer_table;
    if (combo == nullptr || table == nullptr)
        return;
    std::optional<long long> wanted_row;
    // The first key that holds a finite number wins, and its fraction is cut off. Without one, the
    // stored source name is left to find the entry.
    for (const char* key : {"source_sublayer_row", "source_row"}) {
        const std::optional<double> value = engine_real(member(params, key));
        if (value && std::isfinite(*value)) {
            wanted_row = static_cast<long long>(*value);
            break;
        }
    }
    QString wanted_name = _text(member(params, "source_sublayer_name")).trimmed();
    if (wanted_name.isEmpty())
        wanted_name = _text(member(params, "source_name")).trimmed();
    const QSignalBlocker blocker(combo);
    combo->clear();
    // Just the rows above the current one are offered, so a row cannot name itself or a later row
    // as its source. The first row of the table gets an empty list.
    for (int row = 0; row < current_row && row < table->rowCount(); ++row) {
        const Json payload = _sublayer_payload_from_row(win, row);
        QString name = row_name_for_source(win, row);
        if (name.isEmpty())
            name = QStringLiteral("Unnamed");
        QString code = _text(member(payload, "evs_class")).trimmed();
        if (code.isEmpty())
            code = _text(member(payload, "evs_code")).trimmed();
        QString caption = QStringLiteral("%1. %2").arg(row + 1).arg(name);
        if (!code.isEmpty())
            caption += QStringLiteral(" [%1]").arg(code);
        // The caption counts from 1 and the data from 0: the top row named "Gravel" reads "1.
        // Gravel" and carries 0.
        combo->addItem(caption, row);
    }
    if (combo->count() == 0)
        return;
    // The row number is tried first. If no entry carries it, the first caption that contains the
    // stored name is taken, ignoring case, so "gravel" finds "1. Gravel base".
    int pick = wanted_row ? combo->findData(static_cast<int>(*wanted_row)) : -1;
    if (pick < 0 && !wanted_name.isEmpty()) {
        for (int i = 0; i < combo->count() && pick < 0; ++i) {
            if (combo->itemText(i).contains(wanted_name, Qt::CaseInsensitive))
                pick = i;
        }
    }
    combo->setCurrentIndex(pick >= 0 ? pick : 0);
}

Json _detail_payload(KelvoranQt& win, int row)
{
    // Starts from the row's own payload so that keys the editor has no field for survive an apply.
    Json payload = _sublayer_payload_from_row(win, row);
    if (!payload.is_object())
        payload = Json::object();
    // The entry's data is the method's value; the caption is used just when the data is blank. If
    // both are blank, the method becomes "area".
    QString method_text = win.construction_sub_method->currentData().toString();
    if (method_text.trimmed().isEmpty())
        method_text = win.construction_sub_method->currentText();
    const QString method =
        _norm_calc_method(method_text.trimmed().isEmpty() ? QStringLiteral("area") : method_text);
    const QString formula = win.construction_sub_formula->toPlainText().trimmed();
    const QString storage_method = _effective_calc_method(method);

    Json params = member(payload, "parameters").is_object() ? member(payload, "parameters") : Json::object();
    for (const auto& [key, field] : parameter_fields(win)) {
        const double value = field->value();
        // Zero is stored by leaving the key out. With width 0.25 and offset 0, the row keeps
        // "width" and loses "offset", and the next fill shows 0 for the missing key.
        if (std::abs(value) > 1e-12)
            params[key] = value;
        else
            params.erase(key);
    }
    if (formula.isEmpty())
        params.erase("formula");
    else
        params["formula"] = to_json(formula);
    const QVariant source = win.construction_sub_source->currentData();
    bool ok = false;
    const int source_row = source.toInt(&ok);
    // An empty source list gives an invalid QVariant, and both source keys are then removed
    // together. A chosen source is stored with its row number and its name, the two things
    // _populate_sublayer_source_combo searches by.
    if (source.isValid() && ok && source_row >= 0) {
        params["source_sublayer_row"] = source_row;
        params["source_sublayer_name"] =
            to_json(_text(member(_sublayer_payload_from_row(win, source_row), "name")));
    } else {
        params.erase("source_sublayer_row");
        params.erase("source_sublayer_name");
    }
    // Until a code combo is changed, the row keeps the code it has: the combos show only the part of
    // it that the tree knows, and writing that back would replace the stored code.
    if (win._construction->detail_code_touched) {
        // The code goes through the storage form and into both keys, since readers take evs_class
        // first and evs_code when that is blank.
        const QString code = _sublayer_storage_code(win, _selected_sublayer_code(win));
        payload["evs_class"] = to_json(code);
        payload["evs_code"] = to_json(code);
    }
    payload["name"] = to_json(win.construction_sub_name->text().trimmed());
    payload["unit"] = to_json(win.construction_sub_unit->currentText().trimmed());
    // Any formula text makes the row "custom", whatever the method box says. A saved method puts
    // its formula into the field, so the row stores the formula itself and keeps it when the saved
    // method is deleted.
    payload["calculation_method"] = to_json(formula.isEmpty() ? storage_method : QStringLiteral("custom"));
    payload["custom_formula"] = to_json(formula);
    payload["parameters"] = params;
    const QString footprint = win.construction_sub_footprint->currentText().trimmed();
    payload["footprint_mode"] = to_json(footprint.isEmpty() ? QStringLiteral("all") : footprint);
    payload["use_net_area"] = win.construction_sub_use_net->isChecked();
    const QString basis = win.construction_sub_facade_basis->currentData().toString();
    payload["facade_area_mode"] = to_json(basis.isEmpty() ? QStringLiteral("item") : basis);
    // The tick box for this is hidden and cleared on a fill, so an applied row is written with
    // false.
    payload["include_in_package"] = false;
    return payload;
}

// ---- Dirty state and applying ---------------------------------------------------------------------

void _mark_sublayer_detail_dirty(KelvoranQt& win)
{
    const ConstructionTabState& state = *win._construction;
    // Changes made by a fill of the editor or a refresh of the tab are not the user's, and without
    // a selected row there is nothing they could be applied to.
    if (state._construction_detail_block || state._construction_tab_block || _selected_sublayer_row(win) < 0)
        return;
    _set_sublayer_detail_dirty(win, true);
    // The two flags say which part has changed: not the builder, but the sub-component editor.
    _schedule_takeoff_autosave(win, false, true);
}

void _set_sublayer_detail_dirty(KelvoranQt& win, bool dirty)
{
    // There is no early return for an unchanged flag. Each edit of an already dirty editor comes
    // through here again, and that is what keeps the highlights and the live preview current.
    win._construction->_construction_sublayer_detail_dirty = dirty;
    guarded_step(win, nullptr, [&win] { _update_sublayer_parameter_highlights(win); });
    _update_sublayer_preview(win);
    if (QPushButton* button = win.construction_btn_apply_detail) {
        button->setText(dirty ? QStringLiteral("Apply changes") : QStringLiteral("Apply calculation"));
        button->setStyleSheet(QString::fromLatin1(dirty ? kDirtyStyle : kCleanStyle));
    }
}

void _apply_sublayer_detail_to_row(KelvoranQt& win, int row, bool quiet_autosave)
{
    ConstructionTabState& state = *win._construction;
    QTableWidget* table = win.construction_sublayer_table;
    // The row may be one remembered from an earlier fill, so it is checked against the table as it
    // is now. A row that is gone takes nothing.
    if (state._construction_detail_block || table == nullptr || row < 0 || row >= table->rowCount())
        return;
    const Json payload = _detail_payload(win, row);
    _write_sublayer_payload(win, row, payload);
    // The table must count as changed before the sync, which carries its rows over to the edit
    // target. Persisting comes after that, because it saves the target and not the table.
    state._construction_sublayers_dirty = true;
    _sync_active_sublayers(win, true, true);
    if (quiet_autosave) {
        // Items and earthworks belong to the project and are covered by its autosave. In the other
        // modes the edit concerns the library, whose write is queued so that typing does not wait
        // for the disk.
        if (state._construction_edit_mode != QLatin1String("item") &&
            state._construction_edit_mode != QLatin1String("earthwork"))
            queue_library_write(win);
        guarded_step(win, nullptr, [&win] { win.autosave_project(); });
    } else {
        _persist_target(win);
    }
    // The code just written becomes the editor's starting point. A later edit of another field
    // then leaves it alone until a code box is changed again.
    state.detail_filled_code = _text(member(payload, "evs_class")).trimmed();
    state.detail_code_touched = false;
    _set_sublayer_detail_dirty(win, false);
}

void construction_apply_sublayer_detail(KelvoranQt& win)
{
    if (win._construction->_construction_detail_block)
        return;
    const int row = _selected_sublayer_row(win);
    if (row < 0)
        return;
    _apply_sublayer_detail_to_row(win, row, false);
}

void _confirm_sublayer_detail_applied_or_discarded(KelvoranQt& win)
{
    ConstructionTabState& state = *win._construction;
    if (!state._construction_sublayer_detail_dirty)
        return;
    // Changes without a row to go to are dropped by clearing the flag.
    if (state._construction_sublayer_detail_row < 0) {
        _set_sublayer_detail_dirty(win, false);
        return;
    }
    // Uses the row the editor was filled from and not the selected one, since the selection may
    // already have moved on when this is called.
    _apply_sublayer_detail_to_row(win, state._construction_sublayer_detail_row, false);
    // A row no longer in the table takes nothing; the changes are gone with it.
    state._construction_sublayer_detail_dirty = false;
}

void _on_sublayer_method_changed(KelvoranQt& win, const QString& method)
{
    // A fill selects the row's method too; reacting to that would replace the row's unit with the
    // default one.
    if (win._construction->_construction_detail_block)
        return;
    const QString effective =
        _effective_calc_method(method.trimmed().isEmpty() ? QStringLiteral("area") : method);
    // This method needs a source row and a percentage to compute anything. The sources are listed
    // anew from the rows as they are now, and a percentage of 0 becomes 100.
    if (effective == QLatin1String("sublayer percent")) {
        const int row = _selected_sublayer_row(win);
        const Json stored = _sublayer_payload_from_row(win, row);
        const Json params =
            member(stored, "parameters").is_object() ? member(stored, "parameters") : Json::object();
        _populate_sublayer_source_combo(win, row, params);
        if (std::abs(win.construction_sub_percent->value()) < 1e-12)
            win.construction_sub_percent->setValue(100.0);
    }
    if (method.startsWith(QLatin1String("saved:"))) {
        // The prefix "saved:" is six characters long, so "saved:Roof" gives "Roof".
        const QString name = method.mid(6);
        for (const SavedCalcMethod& saved : saved_calc_methods(win)) {
            if (saved.name == name) {
                win.construction_sub_formula->setPlainText(saved.formula);
                // A saved method without a unit leaves the unit box as it is. The return keeps the
                // default unit below from replacing the saved one. If no method has the name, the
                // code goes on to that default.
                if (!saved.unit.trimmed().isEmpty())
                    _set_combo_text(win.construction_sub_unit, saved.unit);
                return;
            }
        }
    }
    const std::optional<QString> unit = default_unit_by_calc(effective);
    // A method without a default unit leaves the user's unit in place.
    if (unit && !unit->isEmpty())
        _set_combo_text(win.construction_sub_unit, *unit);
}

void construction_insert_formula_token(KelvoranQt& win, const QString& token_text)
{
    const QString token = token_text.trimmed();
    QPlainTextEdit* editor = win.construction_sub_formula;
    if (token.isEmpty() || editor == nullptr)
        return;
    QTextCursor cursor = editor->textCursor();
    QString insert = token;
    // The token is set off by a space unless the text is empty or the cursor stands at the start
    // of a line.
    if (!editor->toPlainText().trimmed().isEmpty() && !cursor.atBlockStart())
        insert.prepend(QLatin1Char(' '));
    static const QStringList operators{"+", "-", "*", "/"};
    // Operators also get a space behind them, parentheses do not. Inserting "*" after "item_qty"
    // gives "item_qty * ", and "(" adds just the space in front.
    if (operators.contains(token))
        insert += QLatin1Char(' ');
    // insertText replaces a selection if there is one. The cursor is then handed back to the
    // editor, so the next token follows this one.
    cursor.insertText(insert);
    editor->setTextCursor(cursor);
    _mark_sublayer_detail_dirty(win);
}

// ---- Parameter highlights -------------------------------------------------------------------------

std::set<QString> _used_formula_parameter_tokens(const QString& text)
{
    std::set<QString> used;
    const QString folded = text.toCaseFolded();
    // The text is case-folded, so lower-case letters, digits and the underscore are what can
    // continue a name.
    const auto word_char = [](QChar c) {
        return c.isDigit() || c == QLatin1Char('_') || (c.isLetter() && c.isLower());
    };
    for (const QString& token : FORMULA_PARAMETER_TOKENS()) {
        // Finds a token as a whole word. In "net_height + height" the hit at position 4 follows an
        // underscore and is rejected; the search goes on from position 5 and accepts the one at
        // 13. One accepted hit is enough, and the loop ends there.
        qsizetype from = 0;
        while (true) {
            const qsizetype at = folded.indexOf(token, from);
            if (at < 0)
                break;
            const qsizetype end = at + token.size();
            const bool before = at > 0 && word_char(folded.at(at - 1));
            const bool after = end < folded.size() && word_char(folded.at(end));
            if (!before && !after) {
                used.insert(token);
                break;
            }
            from = at + 1;
        }
    }
    return used;
}

QString _formula_text_for_parameter_highlight(KelvoranQt& win)
{
    if (win.construction_sub_formula == nullptr)
        return {};
    // A typed formula decides the highlights. Without one the name of the effective method is
    // searched instead, so a parameter named in it is highlighted like one in a formula.
    const QString formula = win.construction_sub_formula->toPlainText().trimmed();
    if (!formula.isEmpty())
        return formula;
    QString method =
        win.construction_sub_method ? win.construction_sub_method->currentData().toString() : QString();
    if (method.trimmed().isEmpty() && win.construction_sub_method)
        method = win.construction_sub_method->currentText();
    return _effective_calc_method(method);
}

void _update_sublayer_parameter_highlights(KelvoranQt& win)
{
    const std::set<QString> used = _used_formula_parameter_tokens(_formula_text_for_parameter_highlight(win));
    // Parameters that are not used get an empty style, which removes the highlight left from an
    // earlier formula.
    for (const auto& [token, pair] : win.construction_sub_parameter_widgets) {
        const bool on = used.count(token) > 0;
        if (pair.first)
            pair.first->setStyleSheet(on ? QString::fromLatin1(FORMULA_PARAMETER_LABEL_HIGHLIGHT_STYLE)
                                         : QString());
        if (pair.second)
            pair.second->setStyleSheet(on ? QString::fromLatin1(FORMULA_PARAMETER_HIGHLIGHT_STYLE)
                                          : QString());
    }
    for (QPushButton* button : win.construction_formula_token_buttons) {
        const QString token = button->property("formula_token").toString().toCaseFolded();
        // Operators and quantities that have no parameter field keep their look; just the buttons
        // of parameter tokens are restyled.
        if (!FORMULA_PARAMETER_TOKENS().contains(token))
            continue;
        button->setStyleSheet(
            used.count(token) > 0 ? QString::fromLatin1(FORMULA_TOKEN_BUTTON_HIGHLIGHT_STYLE) : QString());
    }
}

// ---- Saved calculation methods --------------------------------------------------------------------

void construction_save_calc_method(KelvoranQt& win)
{
    const QString formula = win.construction_sub_formula->toPlainText().trimmed();
    if (formula.isEmpty()) {
        win.prompts.information(&win, QStringLiteral("Save calc"),
                                QStringLiteral("Enter a custom formula before saving a calc method."));
        return;
    }
    // The layer name is suggested just while a row is selected; otherwise, or when it is blank,
    // the suggestion is "Custom calc".
    const QString proposed =
        _selected_sublayer_row(win) >= 0 ? win.construction_sub_name->text().trimmed() : QString();
    const std::optional<QString> answer =
        win.prompts.text(&win, QStringLiteral("Save calc method"), QStringLiteral("Method name:"),
                         proposed.isEmpty() ? QStringLiteral("Custom calc") : proposed);
    if (!answer)
        return;
    const QString name = answer->trimmed();
    if (name.isEmpty()) {
        win.prompts.warning(&win, QStringLiteral("Save calc"), QStringLiteral("Method name is required."));
        return;
    }
    const QString& path = win._construction->layout_path;
    std::vector<SavedCalcMethod> methods = _saved_calc_methods(path);
    // Saving under an existing name replaces that method. The comparison is case-sensitive, so
    // "Roof" and "roof" are two methods.
    std::erase_if(methods, [&name](const SavedCalcMethod& m) { return m.name == name; });
    methods.push_back({name, formula, win.construction_sub_unit->currentText().trimmed()});
    // Sorted without regard to case. The stable sort leaves names that differ in case alone in the
    // order they had, so the list does not shuffle between saves.
    std::stable_sort(methods.begin(), methods.end(), [](const SavedCalcMethod& a, const SavedCalcMethod& b) {
        return a.name.toLower() < b.name.toLower();
    });
    const bool written = _write_saved_calc_methods(path, methods);
    // The file is read back and compared with the list that was meant to be written, because a
    // reported success alone does not show that the methods can be loaded again.
    const bool kept = written && _saved_calc_methods(path) == methods;
    const QString tool = _active_target_label_and_tool(win).second;
    if (!kept) {
        // The combo shows what the file holds, and the user learns that nothing was kept.
        _populate_calc_combo(win, win.construction_sub_method, tool,
                             win.construction_sub_method->currentData().toString());
        win.prompts.warning(
            &win, QStringLiteral("Save calc"),
            QStringLiteral("Could not save calc method %1: the layout file %2 could not be written.")
                .arg(name, path));
        return;
    }
    _populate_calc_combo(win, win.construction_sub_method, tool, QStringLiteral("saved:") + name);
    // _populate_calc_combo selects the new method with its signals blocked, so the handler is
    // called by hand to bring in the formula and the unit. The row itself changes when the editor
    // is applied.
    _on_sublayer_method_changed(win, QStringLiteral("saved:") + name);
    _mark_sublayer_detail_dirty(win);
    win.prompts.information(&win, QStringLiteral("Save calc"),
                            QStringLiteral("Saved calc method: %1").arg(name));
}

void construction_delete_calc_method(KelvoranQt& win)
{
    const QString data = win.construction_sub_method->currentData().toString();
    if (!data.startsWith(QLatin1String("saved:"))) {
        win.prompts.information(&win, QStringLiteral("Delete calc"),
                                QStringLiteral("Select a saved calc method first."));
        return;
    }
    // Cut at the first colon, so a name may contain colons itself: "saved:Wall: outer" gives
    // "Wall: outer".
    const QString name = data.mid(data.indexOf(QLatin1Char(':')) + 1);
    const QString& path = win._construction->layout_path;
    std::vector<SavedCalcMethod> methods = _saved_calc_methods(path);
    std::erase_if(methods, [&name](const SavedCalcMethod& m) { return m.name == name; });
    const bool written = _write_saved_calc_methods(path, methods);
    // As when saving, the deletion counts once the file reads back without the method.
    const bool kept = written && _saved_calc_methods(path) == methods;
    const QString tool = _active_target_label_and_tool(win).second;
    if (!kept) {
        // The list is filled from the saved methods again and the same one stays selected, as it
        // was not removed.
        _populate_calc_combo(win, win.construction_sub_method, tool, data);
        win.prompts.warning(
            &win, QStringLiteral("Delete calc"),
            QStringLiteral("Could not delete calc method %1: the layout file %2 could not be written.")
                .arg(name, path));
        return;
    }
    // The selection moves to "custom" with signals blocked. The formula of the deleted method
    // stays in its field and goes on as a custom formula.
    _populate_calc_combo(win, win.construction_sub_method, tool, QStringLiteral("custom"));
    win.prompts.information(&win, QStringLiteral("Delete calc"),
                            QStringLiteral("Deleted calc method: %1").arg(name));
}

// ---- Code combos ----------------------------------------------------------------------------------

void _populate_sublayer_code_combos(KelvoranQt& win, const QString& code)
{
    const auto combos = sub_code_combos(win);
    for (QComboBox* combo : combos) {
        if (combo == nullptr)
            return;
    }
    // DetailBlock restores the earlier value, so this can run inside _populate_sublayer_detail
    // without releasing the block set there.
    DetailBlock block(win);
    fill_code_levels_along(win, combos, code);
    _update_sublayer_code_preview(win, code);
}

void _on_sublayer_code_changed(KelvoranQt& win, int level)
{
    if (win._construction->_construction_detail_block)
        return;
    // From here on _detail_payload writes the chosen code into the row instead of keeping the
    // stored one.
    win._construction->detail_code_touched = true;
    const auto combos = sub_code_combos(win);
    std::array<QString, 4> values;
    // The choices are read before the refill, which clears the boxes.
    for (std::size_t i = 0; i < 4; ++i)
        values[i] = _current_filter_value(combos[static_cast<std::size_t>(i)]);
    // A new choice makes the levels below it void. If level 1 changed, levels 0 and 1 keep their
    // codes and levels 2 and 3 are emptied; level 2 then lists the children of level 1, and level
    // 3 just its placeholder.
    for (int i = level + 1; i < 4; ++i)
        values[static_cast<std::size_t>(i)].clear();
    {
        DetailBlock block(win);
        refill_code_levels(win, combos, values);
    }
    _update_sublayer_code_preview(win, QString());
}

QString _selected_sublayer_code(KelvoranQt& win)
{
    const auto combos = sub_code_combos(win);
    // The deepest level with a code wins, as it is the most exact one. If no level has one, the
    // code cell of the selected row is used, so codes the boxes cannot show are still found.
    for (int i = 3; i >= 0; --i) {
        const QString value = _current_filter_value(combos[static_cast<std::size_t>(i)]);
        if (!value.isEmpty())
            return value;
    }
    const int row = _selected_sublayer_row(win);
    return row >= 0 ? _cell(win.construction_sublayer_table, row, SUB_COL_CODE) : QString();
}

void _update_sublayer_code_preview(KelvoranQt& win, const QString& fallback)
{
    if (win.construction_sub_code_preview == nullptr)
        return;
    QString code = _sublayer_storage_code(win, _selected_sublayer_code(win));
    // The given code counts just when neither the boxes nor the row yield one.
    if (code.isEmpty())
        code = _sublayer_storage_code(win, fallback);
    win.construction_sub_code_preview->setText(
        code.isEmpty() ? QStringLiteral("Code: -") : QStringLiteral("Code: ") + _code_label(win, code));
}

void fill_code_levels_along(KelvoranQt& win, const CodeLevelCombos& combos, const QString& code)
{
    const QString trimmed = code.trimmed();
    QStringList chain = trimmed.isEmpty() ? QStringList() : construction_code_chain(win, trimmed);
    // A code for which no chain is known is tried as a top-level code.
    if (chain.isEmpty() && !trimmed.isEmpty())
        chain << trimmed;
    QString parent;
    for (std::size_t level = 0; level < 4; ++level) {
        const std::vector<std::pair<QString, QString>> options =
            level == 0 ? _child_options(win, QString())
                       : (parent.isEmpty() ? std::vector<std::pair<QString, QString>>{}
                                           : _child_options(win, parent));
        fill_level(combos[level], static_cast<int>(level), options, chain.value(static_cast<int>(level)));
        // The parent is what the box really shows, so the level has to be filled before this is
        // read. If a code of the chain is missing from the options, the parent is empty and the
        // deeper levels get their placeholder alone.
        parent = _current_filter_value(combos[level]);
    }
}

void refill_code_levels(KelvoranQt& win, const CodeLevelCombos& combos, const std::array<QString, 4>& values)
{
    // Starts at level 1 because the top level has no parent and its options do not depend on the
    // choice. Parents come from values, not from the boxes being refilled.
    for (std::size_t i = 1; i < 4; ++i) {
        const QString& parent = values[i - 1];
        fill_level(combos[i], static_cast<int>(i),
                   parent.isEmpty() ? std::vector<std::pair<QString, QString>>{}
                                    : _child_options(win, parent),
                   values[i]);
    }
}

// ---- Live estimate --------------------------------------------------------------------------------

std::shared_ptr<const ItemEstimateContexts> active_estimate_contexts(KelvoranQt& win)
{
    ConstructionTabState& state = *win._construction;
    // The contexts are built from a project item's measurements. Other edit modes get null, which
    // callers treat as no estimate.
    if (state._construction_edit_mode != QLatin1String("item"))
        return nullptr;
    const int index = _active_project_item_index(win);
    if (index < 0)
        return nullptr;
    const std::uint64_t uid = win.takeoff_section().items[static_cast<std::size_t>(index)].uid();
    // Both the index and the uid have to match: after the items are re-sorted, the same index can
    // stand for another item. Changed measurements do not show in this test, so
    // drop_estimate_contexts has to be called for them.
    if (!state.estimate_contexts || state.estimate_contexts->item_index != index ||
        state.estimate_contexts->item_uid != uid) {
        const QuantityEngine engine = quantity_controller::engine(win);
        state.estimate_contexts =
            std::make_shared<const ItemEstimateContexts>(build_item_estimate_contexts(engine, index));
    }
    // The shared pointer lets a caller finish with its contexts even if the stored ones are
    // dropped meanwhile.
    return state.estimate_contexts;
}

void drop_estimate_contexts(KelvoranQt& win)
{
    win._construction->estimate_contexts.reset();
}

std::optional<BudgetEstimate> _estimate_budget_qty_for_active_item(KelvoranQt& win, const Json& payload)
{
    const std::shared_ptr<const ItemEstimateContexts> contexts = active_estimate_contexts(win);
    if (!contexts)
        return std::nullopt;
    return estimate_budget_qty(*contexts, payload, quantity_controller::quantity_calculator(win),
                               win.standard_section().unit_system);
}

void _update_sublayer_preview(KelvoranQt& win)
{
    QLabel* preview = win.construction_sub_preview;
    QLabel* warnings = win.construction_sub_warnings;
    if (preview == nullptr && warnings == nullptr)
        return;
    const int row = _selected_sublayer_row(win);
    if (row < 0) {
        if (preview)
            preview->clear();
        if (warnings)
            warnings->clear();
        return;
    }
    Json payload;
    // During a fill the fields hold a mix of the old and the new row, so the stored payload is
    // shown. Otherwise the preview follows the editor, with its unapplied changes.
    if (win._construction->_construction_detail_block) {
        payload = _sublayer_payload_from_row(win, row);
    } else {
        try {
            payload = _detail_payload(win, row);
        } catch (...) {
            // If the editor's values cannot be turned into a payload, the preview falls back to
            // the row as stored instead of failing with each keystroke.
            payload = _sublayer_payload_from_row(win, row);
        }
    }
    const auto [label, tool] = _active_target_label_and_tool(win);
    const std::shared_ptr<const ItemEstimateContexts> contexts = active_estimate_contexts(win);
    // Without contexts the statistics are empty, so the count is 0 and the lines about the
    // measurement total and the missing budget quantity are left out.
    const MeasurementStats stats = contexts ? contexts->stats : MeasurementStats{};
    // Two results are shown side by side. The quick one applies the row to the measurement total
    // alone and has no value where openings or walls matter; the budget estimate works with the
    // item's contexts.
    const std::optional<double> quick = _estimate_sublayer_result(payload, stats.total);
    const std::optional<BudgetEstimate> estimate =
        contexts ? estimate_budget_qty(*contexts, payload, quantity_controller::quantity_calculator(win),
                                       win.standard_section().unit_system)
                 : std::nullopt;
    const QString unit = _sublayer_result_unit(payload);
    QString code = _text(member(payload, "evs_class")).trimmed();
    if (code.isEmpty())
        code = _text(member(payload, "evs_code")).trimmed();
    const QString name = _text(member(payload, "name")).trimmed();
    QString budget_row = (code + QLatin1Char(' ') + name).trimmed();
    if (budget_row.isEmpty())
        budget_row = QStringLiteral("Uncoded");

    QStringList lines;
    lines << QStringLiteral("Formula basis: ") + _sublayer_basis_text(payload);
    lines << QStringLiteral("Current target: %1 (%2 measurements)").arg(label).arg(stats.count);
    if (stats.count != 0)
        lines << QStringLiteral("Current selected measurement total: ") + number_text(stats.total);
    if (quick)
        lines << QStringLiteral("Result for this row: %1 %2").arg(number_text(*quick), unit).trimmed();
    else
        lines << QStringLiteral("Result for this row: depends on opening/wall context");
    if (estimate)
        lines << QStringLiteral("Budget quantity: %1 %2 (%3 measurements)")
                     .arg(number_text(estimate->quantity), estimate->unit)
                     .arg(estimate->measurements);
    else if (stats.count != 0)
        lines << QStringLiteral("Budget quantity: not calculated for this sublayer");
    lines << QStringLiteral("Budget row: ") + budget_row;
    if (preview)
        preview->setText(lines.join(QLatin1Char('\n')));

    QStringList texts = _sublayer_warning_lines(payload, tool, stats.has_openings);
    // The zero-quantity warning is judged from the same estimate that the preview shows, so the
    // two texts agree.
    if (const std::optional<QString> zero = _zero_budget_issue_from_qty(estimate, &payload))
        texts << *zero;
    QStringList shown;
    for (const QString& text : texts)
        shown << QStringLiteral("- ") + text;
    if (warnings)
        warnings->setText(shown.join(QLatin1Char('\n')));
}

void _set_table_row_budget_warning(QTableWidget* table, int row, const QStringList& issues)
{
    if (table == nullptr || row < 0 || row >= table->rowCount())
        return;
    const QString tooltip = issues.join(QLatin1Char('\n'));
    for (int column = 0; column < table->columnCount(); ++column) {
        // Empty cells get an item, so that the colours and the tooltip cover the whole row.
        QTableWidgetItem* cell = ensure_table_item(table, row, column);
        if (issues.isEmpty()) {
            // An invalid QVariant takes the colour away again and lets the table's own colours
            // through.
            cell->setData(Qt::BackgroundRole, QVariant());
            cell->setData(Qt::ForegroundRole, QVariant());
        } else {
            cell->setBackground(QColor(QStringLiteral("#5f4316")));
            cell->setForeground(QColor(QStringLiteral("#fff4d6")));
        }
        // Without issues the tooltip is empty, which removes the one from an earlier warning.
        cell->setToolTip(tooltip);
    }
}

} // namespace kelvoran::ui::construction_controller
