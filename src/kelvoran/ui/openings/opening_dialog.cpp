/*
 * Shows an opening record as a form with a table of sublayers and turns both back into a record in
 * data(). The constructor fills the fields from the defaults; afterwards a change of kind or sill,
 * a preset or a template replaces the table's rows, and the table itself is the only place where
 * edited rows are held. Lengths are shown in the window's unit but handed over in metres, with the
 * incoming metres remembered per field. Units, pickers, presets and prompts come in as callbacks,
 * so the dialog does not reach into the main window itself. The last part builds those callbacks
 * for a real window.
 */
#include "kelvoran/ui/openings/opening_dialog.h"

#include "kelvoran/base/text_format.h"
#include "kelvoran/codes/code_memory.h"
#include "kelvoran/codes/units.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/project/user_memory_section.h"
#include "kelvoran/ui/items/decimal_spin_box.h"
#include "kelvoran/ui/standards/standard_controller.h"
#include "kelvoran/ui/subcomponents/buildup_templates.h"
#include "kelvoran/ui/widgets/widgets.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace kelvoran::ui {

namespace {

// These are the values kept in the record, paired by position with the labels in the constructor.
// A new entry needs its label at the same place and a higher count in the loop that fills the box.
const char* const kShapeValues[] = {"rectangle", "round", "half_arch_top", "arch_top"};
const char* const kIconValues[] = {"circle", "square", "diamond", "triangle", "cross"};

std::optional<double> number_in(const Json& map, const char* key)
{
    return opening_number(find_member(map, key));
}

// The first of the keys that holds a number.
std::optional<double> number_of_keys(const Json& map, std::initializer_list<const char*> keys)
{
    // The order of the keys is the order of preference: callers put the plain key first and the
    // "opening_default_" one after it.
    for (const char* key : keys) {
        if (const std::optional<double> value = number_in(map, key))
            return value;
    }
    return std::nullopt;
}

// The first key with visible text wins. A null or blank value does not stop the search, so
// {"evs_class": " ", "evs_code": "A1"} asked for in that order gives "A1".
QString text_of_keys(const Json& map, std::initializer_list<const char*> keys)
{
    for (const char* key : keys) {
        const Json* value = find_member(map, key);
        if (value == nullptr || value->is_null())
            continue;
        const QString text = json_to_qstring(*value).trimmed();
        if (!text.isEmpty())
            return text;
    }
    return {};
}

// An unknown or empty value selects the first entry; a marker icon the list does not have is shown
// as Circle.
int index_of_value(const QComboBox* box, const QString& value)
{
    const int index = box->findData(value);
    return index >= 0 ? index : 0;
}

QTableWidgetItem* cell(const QString& text, bool editable = true)
{
    auto* item = new QTableWidgetItem(text);
    if (!editable)
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

} // namespace

// Defaults that are not an object are replaced by an empty one, so that each lookup below simply
// misses and takes its fallback. The signals are connected at the very end, so setting the fields
// here does not set off a refill for each of them.
OpeningDialog::OpeningDialog(QWidget* parent, const Json& defaults, OpeningDialogServices services)
    : QDialog(parent)
    , defaults_(defaults.is_object() ? defaults : Json::object())
    , services_(std::move(services))
{
    setWindowTitle(QStringLiteral("Add opening"));
    setModal(true);
    resize(kOpeningDialogWidth, kOpeningDialogHeight);

    auto* layout = new QVBoxLayout(this);
    form_ = new QFormLayout;
    layout->addLayout(form_);

    const QString name = text_of_keys(defaults_, {"name"});
    ed_name = new SelectAllLineEdit(name.isEmpty() ? QStringLiteral("Opening") : name);
    form_->addRow(QStringLiteral("Name:"), ed_name);

    ed_code = new SelectAllLineEdit(text_of_keys(defaults_, {"evs_class"}));
    btn_pick_code = new QPushButton(QStringLiteral("Pick…"));
    btn_pick_code->setFixedWidth(60);
    // A form row takes one field widget, so the edit and its button share a container. Its margins
    // are zero to keep the edit in line with the fields above and below.
    auto* code_row = new QWidget;
    auto* code_layout = new QHBoxLayout(code_row);
    code_layout->setContentsMargins(0, 0, 0, 0);
    code_layout->addWidget(ed_code, 1);
    code_layout->addWidget(btn_pick_code);
    form_->addRow(QStringLiteral("Code:"), code_row);

    cb_kind = new QComboBox;
    cb_kind->addItem(QStringLiteral("Window"), QStringLiteral("window"));
    cb_kind->addItem(QStringLiteral("Door"), QStringLiteral("door"));
    // Only the exact text "door" selects Door; anything else, also a missing kind, opens as
    // Window.
    cb_kind->setCurrentIndex(text_of_keys(defaults_, {"kind"}) == QLatin1String("door") ? 1 : 0);
    form_->addRow(QStringLiteral("Kind:"), cb_kind);

    cb_shape = new QComboBox;
    const char* const shape_labels[] = {"Rectangle", "Round", "Half-arch top", "Arched top"};
    for (int i = 0; i < 4; ++i)
        cb_shape->addItem(QString::fromLatin1(shape_labels[i]), QString::fromLatin1(kShapeValues[i]));
    cb_shape->setCurrentIndex(index_of_value(
        cb_shape, normalize_opening_shape(text_of_keys(defaults_, {"shape", "opening_default_shape"}))));
    form_->addRow(QStringLiteral("Shape:"), cb_shape);

    // Width and height cannot go down to zero, while the straight and arch heights can, as not
    // every shape has them.
    sp_width = length_box(0.01);
    sp_height = length_box(0.01);
    sp_straight = length_box(0.0);
    sp_arch = length_box(0.0);
    const double height = number_in(defaults_, "height").value_or(1.0);
    set_length(sp_width, number_in(defaults_, "width").value_or(1.0));
    set_length(sp_height, height);
    // Zero stands for "not given" here, and the full height is shown instead: with a height of 2.1
    // a stored 0 becomes 2.1, while a stored 1.5 stays 1.5.
    const double straight =
        number_of_keys(defaults_, {"straight_height", "opening_default_straight_height"}).value_or(0.0);
    set_length(sp_straight, straight > 0.0 ? straight : height);
    set_length(sp_arch,
               number_of_keys(defaults_, {"arch_height", "opening_default_arch_height"}).value_or(0.0));
    // Kept as a member because update_visibility changes its text for a round opening.
    lbl_width_ = new QLabel(QStringLiteral("Width:"));
    form_->addRow(lbl_width_, sp_width);
    form_->addRow(QStringLiteral("Height:"), sp_height);
    form_->addRow(QStringLiteral("Straight height:"), sp_straight);
    form_->addRow(QStringLiteral("Arch height:"), sp_arch);

    cb_main = new QComboBox;
    cb_main->addItem(QStringLiteral("m²"), QStringLiteral("m2"));
    cb_main->addItem(QStringLiteral("Count"), QStringLiteral("count"));
    cb_main->setCurrentIndex(opening_main_value_is_count(member(defaults_, "main_mode")) ? 1 : 0);
    form_->addRow(QStringLiteral("Main value:"), cb_main);

    sp_marker = new DecimalSpinBox;
    // Range and decimals come before the value, as a spin box fits a value to the limits it has at
    // that moment: a stored size of 55 is shown as 40.
    sp_marker->setRange(2.0, 40.0);
    sp_marker->setDecimals(1);
    sp_marker->setSingleStep(1.0);
    sp_marker->setValue(number_in(defaults_, "count_marker_size").value_or(7.0));
    form_->addRow(QStringLiteral("Count size:"), sp_marker);

    cb_icon = new QComboBox;
    const char* const icon_labels[] = {"Circle", "Square", "Diamond", "Triangle", "Cross"};
    for (int i = 0; i < 5; ++i)
        cb_icon->addItem(QString::fromLatin1(icon_labels[i]), QString::fromLatin1(kIconValues[i]));
    cb_icon->setCurrentIndex(index_of_value(cb_icon, text_of_keys(defaults_, {"count_marker_icon"})));
    form_->addRow(QStringLiteral("Count icon:"), cb_icon);

    sp_label = new DecimalSpinBox;
    sp_label->setRange(5.0, 32.0);
    sp_label->setDecimals(0);
    sp_label->setSingleStep(1.0);
    // The field has no decimals, so the value is rounded beforehand, halves away from zero: 9.5
    // becomes 10.
    sp_label->setValue(std::round(number_in(defaults_, "label_size").value_or(9.0)));
    form_->addRow(QStringLiteral("Label text size:"), sp_label);

    chk_sill = new QCheckBox(QStringLiteral("Include windowsill"));
    const Json* sill = find_member(defaults_, "include_sill");
    // A missing or null entry counts as ticked; only a value that is present and not truthy, such
    // as false, clears the box.
    chk_sill->setChecked(sill == nullptr || sill->is_null() || truthy(*sill));
    // As wide as its caption: stretched over the form's field column, its ticked look filled the
    // whole row and read as a bar rather than a check box.
    chk_sill->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    form_->addRow(QString(), chk_sill);

    btn_pick_template = new QPushButton(QStringLiteral("Pick template"));
    btn_pick_template->setToolTip(
        QStringLiteral("Load a saved Takeoff Type template into this Window/Door setup"));
    add_wrapped_row(layout, {btn_pick_template});

    cb_presets = new QComboBox;
    btn_load_preset = new QPushButton(QStringLiteral("Load"));
    btn_save_preset = new QPushButton(QStringLiteral("Save"));
    auto* preset_row = new QHBoxLayout;
    preset_row->addWidget(new QLabel(QStringLiteral("Saved opening sublayers:")));
    preset_row->addWidget(cb_presets, 1);
    preset_row->addWidget(btn_load_preset);
    preset_row->addWidget(btn_save_preset);
    layout->addLayout(preset_row);
    list_presets(QString());

    table = new QTableWidget(0, ColumnCount);
    table->setHorizontalHeaderLabels({QStringLiteral("Role"), QStringLiteral("Name"), QStringLiteral("Code"),
                                      QStringLiteral("Unit"), QStringLiteral("Calc"),
                                      QStringLiteral("Formula")});
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // Has to follow the call for all columns, which would otherwise set this one back to
    // stretching.
    table->horizontalHeader()->setSectionResizeMode(ColRole, QHeaderView::ResizeToContents);
    // With this policy the table sends customContextMenuRequested, on which the code menu of
    // change_cell_code depends.
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(table, 1);

    btn_add_row = new QPushButton(QStringLiteral("Add sublayer"));
    btn_delete_row = new QPushButton(QStringLiteral("Delete sublayer"));
    add_wrapped_row(layout, {btn_add_row, btn_delete_row});

    btn_ok = new QPushButton(QStringLiteral("OK"));
    btn_cancel = new QPushButton(QStringLiteral("Cancel"));
    btn_ok->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btn_ok);
    buttons->addWidget(btn_cancel);
    layout->addLayout(buttons);

    // Both are called by hand because the connections below do not exist yet.
    refill_from_defaults();
    update_visibility();

    connect(cb_shape, &QComboBox::currentIndexChanged, this, [this] { update_visibility(); });
    // The new kind brings its own rows: the table is filled again from the defaults, and rows
    // edited or added by hand are replaced. The sill box does the same. A change of shape only
    // shows and hides fields.
    connect(cb_kind, &QComboBox::currentIndexChanged, this, [this] {
        update_visibility();
        refill_from_defaults();
    });
    connect(chk_sill, &QCheckBox::toggled, this, [this] { refill_from_defaults(); });
    connect(btn_pick_code, &QPushButton::clicked, this, [this] { pick_code(); });
    connect(table, &QTableWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { change_cell_code(pos); });
    connect(btn_add_row, &QPushButton::clicked, this, [this] { add_row(); });
    connect(btn_delete_row, &QPushButton::clicked, this, [this] { delete_rows(); });
    connect(btn_pick_template, &QPushButton::clicked, this, [this] { pick_template(); });
    connect(btn_load_preset, &QPushButton::clicked, this, [this] { load_preset(); });
    connect(btn_save_preset, &QPushButton::clicked, this, [this] { save_preset(); });
    connect(btn_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(btn_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// The limits apply to the number shown, not to metres: in a window that works in feet, 99 means 99
// feet. The unit suffix is read once, when the field is made.
QDoubleSpinBox* OpeningDialog::length_box(double minimum)
{
    auto* box = new DecimalSpinBox;
    box->setRange(minimum, 99.0);
    box->setDecimals(3);
    box->setSuffix(QLatin1Char(' ') + length_unit());
    return box;
}

QString OpeningDialog::length_unit() const
{
    // Without the service the dialog works in plain metres, which matches set_length and
    // length_of: they pass numbers through unchanged when their own conversions are not set.
    return services_.length_unit_label ? services_.length_unit_label() : QStringLiteral("m");
}

// Shows the length in the display unit and remembers the metres it came from beside it. Lengths
// have to be set through here; a bare setValue would leave length_of with nothing exact to return.
void OpeningDialog::set_length(QDoubleSpinBox* box, double metres)
{
    kept_[box].show(box, services_.length_to_display ? services_.length_to_display(metres) : metres, metres);
}

double OpeningDialog::length_of(const QDoubleSpinBox* box) const
{
    // A size left as it was goes on in the metres it came in, not rounded by the field.
    const auto kept = kept_.constFind(box);
    // The field shows three decimals, so 2.1336 m appears as 2.134. Left alone it is returned as
    // 2.1336; once edited, the number in the field is converted instead.
    if (kept != kept_.constEnd()) {
        if (const std::optional<double> metres = kept->kept(box))
            return *metres;
    }
    return services_.length_from_display ? services_.length_from_display(box->value()) : box->value();
}

// Round shows the diameter alone, rectangle width and height, half-arch top width and straight
// height, arched top also the arch height. Hidden fields keep their values, so going back to an
// earlier shape brings its sizes back.
void OpeningDialog::update_visibility()
{
    const QString shape = cb_shape->currentData().toString();
    const bool round = shape == QLatin1String("round");
    const bool rectangle = shape == QLatin1String("rectangle");
    lbl_width_->setText(round ? QStringLiteral("Diameter:") : QStringLiteral("Width:"));
    form_->setRowVisible(sp_height, rectangle);
    form_->setRowVisible(sp_straight, !round && !rectangle);
    form_->setRowVisible(sp_arch, shape == QLatin1String("arch_top"));
    form_->setRowVisible(chk_sill, cb_kind->currentData().toString() == QLatin1String("window"));
}

void OpeningDialog::fill_table(const std::vector<OpeningLayerRow>& rows)
{
    // Going down to zero rows first deletes the old cells, so nothing of the former rows is left
    // when the new ones are set.
    table->setRowCount(0);
    table->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const OpeningLayerRow& row = rows[static_cast<std::size_t>(r)];
        // The role is read-only for filled rows, as it tells what the row is for; the other five
        // columns can be edited.
        table->setItem(r, ColRole, cell(row.role, false));
        table->setItem(r, ColName, cell(row.name));
        table->setItem(r, ColCode, cell(row.evs_class));
        table->setItem(r, ColUnit, cell(row.unit));
        table->setItem(r, ColCalc, cell(row.calc));
        table->setItem(r, ColFormula, cell(row.formula));
    }
}

// Starts from the record the dialog was opened with and from the current kind and sill, not from
// what the table holds now.
void OpeningDialog::refill_from_defaults()
{
    fill_table(opening_dialog_table_rows(defaults_, cb_kind->currentData().toString(), chk_sill->isChecked(),
                                         length_unit()));
}

void OpeningDialog::add_row()
{
    const int r = table->rowCount();
    table->insertRow(r);
    // Unlike in fill_table, the role can be edited here, because a row added by hand has no given
    // one. The formula starts empty and is left for the user to fill in.
    table->setItem(r, ColRole, cell(QStringLiteral("custom")));
    table->setItem(r, ColName, cell(QStringLiteral("New sublayer")));
    table->setItem(r, ColCode, cell(QString()));
    table->setItem(r, ColUnit, cell(length_unit()));
    table->setItem(r, ColCalc, cell(QStringLiteral("custom")));
    table->setItem(r, ColFormula, cell(QString()));
}

void OpeningDialog::delete_rows()
{
    // The selection lists cells, so a row with several selected cells comes up more than once; the
    // set brings it down to one removal.
    QSet<int> rows;
    for (const QModelIndex& index : table->selectionModel()->selectedIndexes())
        rows.insert(index.row());
    QList<int> ordered(rows.begin(), rows.end());
    // Rows go from the bottom up, because a removal moves the rows below it: with 1 and 3
    // selected, taking out 1 first would turn 3 into 2.
    std::sort(ordered.begin(), ordered.end(), std::greater<>());
    for (const int r : ordered)
        table->removeRow(r);
}

void OpeningDialog::pick_code()
{
    if (!services_.pick_code)
        return;
    const std::optional<QString> code = services_.pick_code(ed_code->text());
    // No answer or an empty one leaves the field as it was, so cancelling the picker does not
    // clear a code.
    if (code && !code->isEmpty())
        ed_code->setText(*code);
}

void OpeningDialog::change_cell_code(const QPoint& pos)
{
    // The position is in the coordinates of the table's viewport, which is why the menu below is
    // placed through the viewport as well. A click beside the cells or in another column opens no
    // menu.
    QTableWidgetItem* item = table->itemAt(pos);
    if (item == nullptr || item->column() != ColCode)
        return;
    QMenu menu(this);
    QAction* change = menu.addAction(QStringLiteral("Change code…"));
    // Kept as a number, and the cell is fetched again after the menu has closed, so the item
    // pointer from before the menu is not used any more.
    const int row = item->row();
    // A dismissed menu gives no action and so differs from the only entry.
    if (services_.prompts.run_menu(menu, table->viewport()->mapToGlobal(pos)) != change ||
        !services_.pick_code)
        return;
    QTableWidgetItem* target = table->item(row, ColCode);
    const std::optional<QString> code = services_.pick_code(target != nullptr ? target->text() : QString());
    if (!code || code->isEmpty())
        return;
    // The row may have no code cell; then one is made for the chosen code.
    if (target == nullptr)
        table->setItem(row, ColCode, cell(*code));
    else
        target->setText(*code);
}

void OpeningDialog::pick_template()
{
    if (!services_.pick_template) {
        services_.prompts.information(this, QStringLiteral("Pick template"),
                                      QStringLiteral("No template picker is available."));
        return;
    }
    // The picker is given the dialog itself and fills it through apply_template_prefill; there is
    // no result to handle here.
    services_.pick_template(*this);
}

void OpeningDialog::list_presets(const QString& select)
{
    // Clearing and filling the box changes its index several times; the blocker keeps these steps
    // from sending signals.
    const QSignalBlocker block(cb_presets);
    cb_presets->clear();
    // The prompt stands at index 0 and carries no data, which is how load_preset tells it from a
    // real preset. A name that is not found selects it as well.
    cb_presets->addItem(QStringLiteral("Select preset..."));
    if (services_.presets) {
        for (const QString& name : opening_preset_names(services_.presets()))
            cb_presets->addItem(name, name);
    }
    const int index = select.isEmpty() ? 0 : cb_presets->findData(select);
    cb_presets->setCurrentIndex(std::max(index, 0));
}

void OpeningDialog::load_preset()
{
    // Zero is the prompt and -1 an empty box; neither names a preset.
    if (cb_presets->currentIndex() <= 0 || !services_.presets)
        return;
    const std::vector<OpeningLayerRow> rows =
        opening_preset_rows(services_.presets(), cb_presets->currentData().toString());
    // A preset without usable rows leaves the table as it is, rather than emptying it.
    if (!rows.empty())
        fill_table(rows);
}

void OpeningDialog::save_preset()
{
    const QString typed = ed_name->text().trimmed();
    // The name of the opening is offered as the preset name. A cancelled prompt gives no answer,
    // and a blank one is treated in the same way.
    const std::optional<QString> answer =
        services_.prompts.text(this, QStringLiteral("Save opening sublayers"), QStringLiteral("Preset name:"),
                               typed.isEmpty() ? QStringLiteral("Opening") : typed);
    if (!answer || answer->trimmed().isEmpty() || !services_.presets || !services_.save_presets)
        return;
    const QString name = answer->trimmed();
    // Built from the presets as they are now plus the rows in the table, also those not yet
    // confirmed with OK. The combo box is listed again only after the save went through.
    const Json presets = with_opening_preset(services_.presets(), name, collected_rows());
    // A preset that did not reach the file is not offered: it would be gone at the next start.
    if (const std::optional<QString> failure = services_.save_presets(presets)) {
        services_.prompts.warning(this, QStringLiteral("Save opening sublayers"),
                                  QStringLiteral("Could not save opening sublayer presets:\n") + *failure);
        return;
    }
    list_presets(name);
}

std::vector<OpeningLayerRow> OpeningDialog::collected_rows() const
{
    // Each row becomes six texts in column order, and a cell without an item counts as empty. The
    // array size has to grow together with ColumnCount, or the inner loop would write past its
    // end.
    std::vector<std::array<QString, 6>> cells;
    for (int r = 0; r < table->rowCount(); ++r) {
        std::array<QString, 6> row;
        for (int c = 0; c < ColumnCount; ++c) {
            const QTableWidgetItem* item = table->item(r, c);
            row[static_cast<std::size_t>(c)] = item != nullptr ? item->text() : QString();
        }
        cells.push_back(row);
    }
    return collect_opening_layer_rows(cells);
}

// Can be called at any time, not only after OK: the template picker reads the current form through
// it. Nothing in the dialog is changed.
Json OpeningDialog::data() const
{
    const QString shape = cb_shape->currentData().toString();
    const QString kind = cb_kind->currentData().toString();
    // All four lengths are handed over, hidden ones included, together with the shape; the sizes
    // written below come from this result and not from the fields directly.
    const OpeningDialogSizes sizes = opening_dialog_sizes(shape, length_of(sp_width), length_of(sp_height),
                                                          length_of(sp_straight), length_of(sp_arch));
    const QString name = ed_name->text().trimmed();
    const Json rows = opening_layer_rows_json(collected_rows());
    Json out = Json::object();
    // Same fallback as in the constructor, so the record has a name even when the field was
    // emptied.
    out["name"] = to_json(name.isEmpty() ? QStringLiteral("Opening") : name);
    out["kind"] = to_json(kind);
    out["evs_class"] = to_json(ed_code->text().trimmed());
    out["shape"] = to_json(shape);
    out["width"] = sizes.width;
    out["height"] = sizes.height;
    out["straight_height"] = sizes.straight_height;
    out["arch_height"] = sizes.arch_height;
    out["diameter"] = sizes.diameter;
    out["main_mode"] = to_json(cb_main->currentData().toString());
    out["count_marker_size"] = sp_marker->value();
    out["count_marker_icon"] = to_json(cb_icon->currentData().toString());
    out["label_size"] = static_cast<int>(std::lround(sp_label->value()));
    // The box keeps its tick while it is hidden for a door, so the kind is checked here as well.
    out["include_sill"] = chk_sill->isChecked() && kind == QLatin1String("window");
    out["door_group"] = "exterior";
    // The same rows go out under two keys because add_opening reads them for two purposes:
    // "layer_overrides" to remember them for the kind, and "sublayers" to build the sub-components
    // of a new item.
    out["layer_overrides"] = rows;
    out["sublayers"] = rows;
    return out;
}

// Lays a template over the form. A name, code, length, main value or row list that is missing or
// empty leaves what the form shows, and a prefill that is not an object changes nothing.
void OpeningDialog::apply_template_prefill(const Json& prefill)
{
    if (!prefill.is_object())
        return;
    if (const QString name = text_of_keys(prefill, {"name"}); !name.isEmpty())
        ed_name->setText(name);
    // The class is preferred; the other two keys are asked only when it is missing or blank.
    if (const QString code = text_of_keys(prefill, {"evs_class", "evs_code", "standard_code"});
        !code.isEmpty())
        ed_code->setText(code);
    const QString kind = text_of_keys(prefill, {"kind", "opening_default_kind"}).toLower();
    // The rows come from the template below, not from the kind's defaults.
    {
        // Without the blockers, setting the kind or the sill would run refill_from_defaults and
        // put the default rows into the table. They end with this block, so later changes send
        // signals again.
        const QSignalBlocker block_kind(cb_kind);
        const QSignalBlocker block_sill(chk_sill);
        if (kind == QLatin1String("door") || kind == QLatin1String("window"))
            cb_kind->setCurrentIndex(kind == QLatin1String("door") ? 1 : 0);
        if (const Json* sill = find_member(prefill, "include_sill"))
            chk_sill->setChecked(truthy(*sill));
    }
    // Takes metres and ignores zero and negative values: a template with width 0 leaves the width
    // in the field, one with 1.2 replaces it.
    const auto positive_length = [this, &prefill](QDoubleSpinBox* box,
                                                  std::initializer_list<const char*> keys) {
        const std::optional<double> value = number_of_keys(prefill, keys);
        if (value && *value > 0.0)
            set_length(box, *value);
    };
    positive_length(sp_width, {"width", "opening_default_width"});
    positive_length(sp_height, {"height", "opening_default_height"});
    cb_shape->setCurrentIndex(index_of_value(
        cb_shape, normalize_opening_shape(text_of_keys(prefill, {"shape", "opening_default_shape"}))));
    positive_length(sp_straight, {"straight_height", "opening_default_straight_height"});
    positive_length(sp_arch, {"arch_height", "opening_default_arch_height"});
    const QString main = text_of_keys(prefill, {"main_mode", "opening_default_mode"}).toLower();
    // Any text other than "count" selects m²; only a missing or blank one keeps the present
    // choice.
    if (!main.isEmpty())
        cb_main->setCurrentIndex(main == QLatin1String("count") ? 1 : 0);
    const std::vector<OpeningLayerRow> rows = template_prefill_layer_rows(prefill);
    // A template without rows keeps the rows already in the table.
    if (!rows.empty())
        fill_table(rows);
    // The change of kind was made with its signals blocked, so the visible fields have to be
    // brought in line here.
    update_visibility();
}

// ---- The window's services ------------------------------------------------------------------

namespace {

// Nothing in the form changes when no template is chosen. Otherwise the payload is turned into a
// prefill, a few of its entries are overwritten with the form's present values, and the result
// goes back through apply_template_prefill.
void pick_template_for_opening_dialog(KelvoranQt& win, OpeningDialog& dialog)
{
    const std::optional<Json> chosen = buildup_templates::_select_takeoff_template_payload(
        win, false, QStringLiteral("Opening"), QStringLiteral("Pick opening template"));
    if (!chosen)
        return;
    Json prefill = buildup_templates::_template_prefill_from_payload(win, *chosen, true);
    // The form's own kind, size, main value and sill stay: the template brings its rows and codes.
    const Json current = dialog.data();
    // apply_template_prefill does not know which values should stay, so the form's own are written
    // over the template's before the call.
    prefill["kind"] = current["kind"];
    prefill["width"] = length_from_display(dialog.sp_width->value(), win.standard_section().unit_system);
    prefill["height"] = length_from_display(dialog.sp_height->value(), win.standard_section().unit_system);
    prefill["main_mode"] = current["main_mode"];
    prefill["include_sill"] = dialog.chk_sill->isChecked();
    dialog.apply_template_prefill(prefill);
    set_status(win, QStringLiteral("Template loaded into opening setup: ") + json_string(*chosen, "name"));
}

} // namespace

// Each callback that needs the window holds it through a QPointer and looks at it on every call.
// Once the window is gone the length callbacks fall back to metres, the code picker gives no
// answer and the preset list is empty.
OpeningDialogServices window_opening_dialog_services(KelvoranQt& win)
{
    OpeningDialogServices s;
    const QPointer<KelvoranQt> guard(&win);
    s.length_unit_label = [guard] {
        return guard ? length_unit_label(guard->standard_section().unit_system) : QStringLiteral("m");
    };
    s.length_to_display = [guard](double metres) {
        return guard ? length_to_display(metres, guard->standard_section().unit_system) : metres;
    };
    s.length_from_display = [guard](double value) {
        return guard ? length_from_display(value, guard->standard_section().unit_system) : value;
    };
    s.pick_code = [guard](const QString& current) -> std::optional<QString> {
        if (!guard)
            return std::nullopt;
        return standard_controller::pick_evs_class(*guard, current);
    };
    s.presets = [guard] {
        return guard ? guard->memory_section()._opening_sublayer_presets : Json::object();
    };
    s.save_presets = [guard](const Json& presets) -> std::optional<QString> {
        if (!guard)
            return QStringLiteral("The program window is gone.");
        // The save call gets no presets of its own, so the new ones have to be in the window's
        // memory before it runs. When it fails the former ones are put back, and the error text
        // goes to the dialog, which shows it.
        Json before = guard->memory_section()._opening_sublayer_presets;
        guard->memory_section()._opening_sublayer_presets = presets;
        QString error;
        if (save_opening_sublayer_presets(*guard, error))
            return std::nullopt;
        guard->memory_section()._opening_sublayer_presets = std::move(before);
        return error;
    };
    s.pick_template = [guard](OpeningDialog& dialog) {
        if (guard)
            pick_template_for_opening_dialog(*guard, dialog);
    };
    s.prompts = win.prompts;
    return s;
}

} // namespace kelvoran::ui
