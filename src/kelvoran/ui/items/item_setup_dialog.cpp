/*
 * Shows one item's properties as a form and hands them back as plain data. The widgets hold most
 * of the state: fields() reads them into a value, the item_setup functions work on that value, and
 * show_fields() writes it back. The chosen color, the subcomponent rows and the four linked code
 * lists are kept in members beside the widgets. Changes of type, mode or unit run small update
 * methods, which connect_reactions() attaches after the first fill. Besides accept and reject, the
 * dialog can close with PITCH_MEASURE_RESULT.
 */
#include "kelvoran/ui/items/item_setup_dialog.h"

#include "kelvoran/items/item_subcomponents.h"
#include "kelvoran/ui/items/decimal_spin_box.h"
#include "kelvoran/ui/items/item_dialog_host.h"
#include "kelvoran/ui/items/subcomponent_editor_dialog.h"
#include "kelvoran/ui/widgets/widgets.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QTableWidget>
#include <QTextEdit>
#include <QVBoxLayout>

#include <exception>

namespace kelvoran::ui {

using item_setup::ChoiceList;
using item_setup::ItemRow;
using item_setup::NumberField;

namespace {

// Qt makes push buttons in a dialog auto-default, so one holding the focus could take over Enter.
// Switching both flags off leaves Save as the default button.
QPushButton* plain_button(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

// Each entry shows its text and carries its code as item data. The entries keep the order of
// choices(list), which set_combo_code() relies on when it selects by position.
QComboBox* choice_combo(ChoiceList list, const char* name, QWidget* parent)
{
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QString::fromLatin1(name));
    for (const item_setup::Choice& c : item_setup::choices(list))
        combo->addItem(c.text, c.code);
    return combo;
}

DecimalSpinBox* number_box(NumberField field, QWidget* parent)
{
    const item_setup::NumberFieldSpec& spec = item_setup::number_field(field);
    auto* box = new DecimalSpinBox(parent);
    box->setObjectName(QString::fromLatin1(spec.object_name));
    // Decimals come before range and value because the spin box rounds both to the decimals in
    // force: a minimum of 0.001 set at Qt's default of two decimals would become 0.00.
    box->setDecimals(spec.decimals);
    box->setRange(spec.minimum, spec.maximum);
    box->setSingleStep(spec.step);
    box->setSuffix(QString::fromUtf8(spec.suffix));
    // The box clamps this to its range, so a field whose minimum lies above zero starts at that
    // minimum.
    box->setValue(0.0);
    return box;
}

QString combo_code(const QComboBox* combo)
{
    // A combo without a current entry gives an invalid variant and so an empty string.
    return combo->currentData().toString();
}

// The position comes from the choice table and not from the combo, so the combo must have been
// filled by choice_combo() with the same list.
void set_combo_code(QComboBox* combo, ChoiceList list, const QString& code)
{
    combo->setCurrentIndex(item_setup::choice_index(list, code));
}

QWidget* side_by_side(QWidget* main, QWidget* button, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    // The main widget takes the spare width and the button keeps its own size. The returned
    // container acts as one form field, so hiding the row hides both.
    layout->addWidget(main, 1);
    layout->addWidget(button);
    return row;
}

// The unit an item of the type gets where the form was filled without one (a remembered look, a
// template, a caller's prefill): the parent's default unit of the type, else the fallback.
QString unit_the_item_gets(const ItemDialogHost* host, const QString& type, const QString& fallback)
{
    if (host != nullptr) {
        const std::optional<QString> unit = host->default_unit_for_type(type);
        // A unit made of spaces counts as none; a real one is returned as the host gave it,
        // untrimmed.
        if (unit && !unit->trimmed().isEmpty())
            return *unit;
    }
    return fallback;
}

} // namespace

// The host may be null, which turns off what depends on it: default units, templates, pitch
// measuring, code names. A host that is given is kept as a plain pointer and used until the dialog
// ends, so it must outlive the dialog. The order of steps in the body matters, since later ones
// read what earlier ones set up.
ItemSetupDialog::ItemSetupDialog(QWidget* parent, ItemDialogHost* host, const QString& preset_type,
                                 const QString& name, const QString& mode_, const QString& initial_unit,
                                 const Json& prefill, const CodeMap* evs_tree, const QColor& default_color)
    : QDialog(parent)
    , mode(mode_)
    , prompts(host != nullptr ? host->prompts() : dialog_prompt_seam())
    , host_(host)
{
    setWindowTitle(QStringLiteral("Item Setup"));
    setModal(true);
    resize(720, 680);
    setMinimumSize(620, 440);
    cap_window_to_available(this, 80);
    // An invalid color is not stored, so the color chooser then starts from the built-in default
    // unless a color has been chosen.
    if (default_color.isValid())
        default_color_ = Rgb{default_color.red(), default_color.green(), default_color.blue()};
    currency_label_ = QStringLiteral("EUR");
    if (host_ != nullptr) {
        // The currency is decoration only, so a host that throws here must not keep the dialog
        // from opening. The label has to be settled before build_form(), which puts it into the
        // price suffix.
        try {
            currency_label_ = host_->currency_display();
        } catch (...) {
            currency_label_ = QStringLiteral("EUR");
        }
    }
    const CodeMap empty_tree;
    const CodeMap& source = evs_tree != nullptr ? *evs_tree : empty_tree;
    item_codes::SortKeyFn sort_key;
    if (host_ != nullptr)
        sort_key = [host](const QString& code) { return host->code_sort_key(code); };
    // With a cache the normalized code tree comes from there; without one this dialog builds its
    // own. The shared pointer keeps the tree alive for as long as the dialog uses it. A null
    // evs_tree is treated as an empty tree.
    item_codes::CodeTreeCache* cache = host_ != nullptr ? host_->item_setup_tree_cache() : nullptr;
    if (cache != nullptr)
        tree_ = cache->get(source, sort_key);
    else
        tree_ = std::make_shared<const item_codes::NormalizedCodeTree>(
            item_codes::normalize_code_tree(source, sort_key));

    build_form();
    // These values are shown before the reactions are connected, so this first fill can't make the
    // type change overwrite the unit. If no type was given, the unit is looked up for the type the
    // combo shows by itself, its first entry.
    item_setup::ItemSetupFields first = item_setup::initial_fields(preset_type, name, initial_unit);
    if (first.unit.trimmed().isEmpty())
        first.unit = unit_the_item_gets(host_, first.type.isEmpty() ? cb_type->currentText() : first.type,
                                        initial_unit);
    show_fields(first);
    connect_reactions();

    // The four lists start from the tree's own first state; level -1 then fills all the combos
    // from it.
    code_lists_ = item_codes::initial_code_lists(*tree_);
    show_code_lists_below(-1);
    // The mode defaults work on values read back from the widgets, which have already been clamped
    // and rounded by them.
    item_setup::ItemSetupFields start = fields();
    item_setup::apply_mode_defaults(start, mode);
    show_fields(start);
    // show_fields() redraws the table only when the rows differ from those held, so the table is
    // drawn here once whatever they are.
    _refresh_sub_table();
    // The prefill comes after the mode defaults, so what it sets replaces them.
    apply_prefill_map(prefill, false);
    // Run directly because the signals fire only on a change: a type that is still the combo's
    // first entry, or a pitch that stays 0, would not have triggered them.
    _update_fields_visibility();
    _update_pitch_percent();
    // Typing names the item straight away: the name field takes the focus when the form shows, with
    // its text selected so that the first key replaces it.
    ed_name->setFocus(Qt::OtherFocusReason);
    ed_name->selectAll();
}

// Creates all the widgets and the button connections. It reads currency_label_ and mode, so both
// must be set before, and it runs once. Connections that react to changed values are left to
// connect_reactions().
void ItemSetupDialog::build_form()
{
    auto* outer = new QVBoxLayout(this);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    outer->addWidget(scroll, 1);
    auto* content = new QWidget(scroll);
    scroll->setWidget(content);
    auto* content_layout = new QVBoxLayout(content);
    form_ = new QFormLayout();
    content_layout->addLayout(form_);

    // Adds a field to the form and records it under its ItemRow. That record is how
    // _update_fields_visibility() and row_visible() find it, so a field added to the form in
    // another way would not take part in showing and hiding. An empty caption makes the field span
    // both columns.
    const auto add_row = [this](ItemRow row, const QString& caption, QWidget* field) {
        if (caption.isEmpty())
            form_->addRow(field);
        else
            form_->addRow(caption, field);
        row_fields_.insert(int(row), field);
    };

    ed_name = new SelectAllLineEdit(content);
    ed_name->setObjectName(QStringLiteral("ed_name"));
    add_row(ItemRow::Name, QStringLiteral("Name:"), ed_name);

    cb_type = new QComboBox(content);
    cb_type->setObjectName(QStringLiteral("cb_type"));
    cb_type->addItems(item_setup::item_types());
    btn_pick_template = plain_button(QStringLiteral("Pick template"), content);
    btn_pick_template->setObjectName(QStringLiteral("btn_pick_template"));
    btn_pick_template->setToolTip(QStringLiteral("Choose a saved Takeoff Type template for this tool"));
    add_row(ItemRow::Type, QStringLiteral("Type:"), side_by_side(cb_type, btn_pick_template, content));

    ed_unit = new SelectAllLineEdit(content);
    ed_unit->setObjectName(QStringLiteral("ed_unit"));
    add_row(ItemRow::Unit, QStringLiteral("Unit:"), ed_unit);

    spin_price = number_box(NumberField::Price, content);
    // Replaces the suffix number_box() took from the field's specification, because the currency
    // is known only at run time.
    spin_price->setSuffix(QLatin1Char(' ') + currency_label_ + QStringLiteral("/unit"));
    add_row(ItemRow::Price, QStringLiteral("Unit price:"), spin_price);

    spin_height = number_box(NumberField::Height, content);
    add_row(ItemRow::Height, QStringLiteral("Height:"), spin_height);
    cb_height_source = choice_combo(ChoiceList::HeightSource, "cb_height_source", content);
    cb_height_source->setToolTip(QStringLiteral(
        "Optional: use the floor height assigned to the PDF/page, with an item-specific offset."));
    add_row(ItemRow::HeightSource, QStringLiteral("Height source:"), cb_height_source);
    spin_floor_height_offset = number_box(NumberField::FloorHeightOffset, content);
    spin_floor_height_offset->setToolTip(QStringLiteral(
        "Added to the page floor height. Use negative values for walls that start above slab/top layer."));
    add_row(ItemRow::FloorHeightOffset, QStringLiteral("Floor height offset:"), spin_floor_height_offset);

    cb_wall_draw_mode = choice_combo(ChoiceList::WallDrawMode, "cb_wall_draw_mode", content);
    cb_wall_draw_mode->setToolTip(
        QStringLiteral("Wall measurement draws normal source walls. Finish layer from source wall makes this "
                       "item usable with the Finish Layer tool."));
    add_row(ItemRow::WallDrawMode, QStringLiteral("Wall drawing mode:"), cb_wall_draw_mode);
    cb_finish_area_basis = choice_combo(ChoiceList::FinishAreaBasis, "cb_finish_area_basis", content);
    cb_finish_area_basis->setToolTip(QStringLiteral(
        "Gross uses finish segment length * height. Net quantities use a snapshot: current source "
        "wall openings are deducted and refreshed when linked openings or source wall settings "
        "change."));
    add_row(ItemRow::FinishAreaBasis, QStringLiteral("Finish quantities:"), cb_finish_area_basis);
    cb_finish_offset_mode = choice_combo(ChoiceList::FinishOffsetMode, "cb_finish_offset_mode", content);
    cb_finish_offset_mode->setToolTip(
        QStringLiteral("Default places the finish layer at half of the clicked source wall footprint. Custom "
                       "offset uses the fixed value below."));
    add_row(ItemRow::FinishOffsetMode, QStringLiteral("Finish offset:"), cb_finish_offset_mode);
    spin_finish_custom_offset = number_box(NumberField::FinishCustomOffset, content);
    spin_finish_custom_offset->setToolTip(
        QStringLiteral("Custom offset distance from the clicked source wall centerline."));
    add_row(ItemRow::FinishCustomOffset, QStringLiteral("Finish custom offset:"), spin_finish_custom_offset);
    cb_finish_height_mode = choice_combo(ChoiceList::FinishHeightMode, "cb_finish_height_mode", content);
    cb_finish_height_mode->setToolTip(QStringLiteral(
        "Choose whether finish layers use the clicked source wall height or a fixed custom height."));
    add_row(ItemRow::FinishHeightMode, QStringLiteral("Finish height:"), cb_finish_height_mode);
    spin_finish_custom_height = number_box(NumberField::FinishCustomHeight, content);
    spin_finish_custom_height->setToolTip(
        QStringLiteral("Custom finish layer height used when Finish height is Custom height."));
    add_row(ItemRow::FinishCustomHeight, QStringLiteral("Finish custom height:"), spin_finish_custom_height);
    spin_fp_thickness = number_box(NumberField::FootprintThickness, content);
    spin_fp_thickness->setToolTip(QStringLiteral(
        "Wall footprint width on plan. This is drawn at scale, used for footprint deductions, and "
        "used as the default Finish Layer offset basis."));
    add_row(ItemRow::FootprintThickness, QStringLiteral("Footprint thickness:"), spin_fp_thickness);
    // The thickness field has no row and is never shown; the footprint carries the wall width.
    spin_thickness = number_box(NumberField::Thickness, content);
    // Though hidden, the box still holds a value: show_fields() writes the thickness into it and
    // fields() reads it back, so an existing thickness passes through the form.
    spin_thickness->hide();
    cb_wall_kind = choice_combo(ChoiceList::WallKind, "cb_wall_kind", content);
    add_row(ItemRow::WallKind, QStringLiteral("Wall type:"), cb_wall_kind);
    spin_depth = number_box(NumberField::Depth, content);
    add_row(ItemRow::Depth, QStringLiteral("Depth:"), spin_depth);
    chk_wall_net = new QCheckBox(QStringLiteral("Use net area (subtract linked openings)"), content);
    chk_wall_net->setObjectName(QStringLiteral("chk_wall_net"));
    add_row(ItemRow::WallNet, QString(), chk_wall_net);
    chk_wall_paled = new QCheckBox(QStringLiteral("Include reveals from linked openings"), content);
    chk_wall_paled->setObjectName(QStringLiteral("chk_wall_paled"));
    add_row(ItemRow::WallPaled, QString(), chk_wall_paled);
    cb_facade_area = choice_combo(ChoiceList::FacadeArea, "cb_facade_area", content);
    add_row(ItemRow::FacadeArea, QStringLiteral("Facade budget area:"), cb_facade_area);

    spin_pitch_deg = number_box(NumberField::Pitch, content);
    btn_measure_pitch = plain_button(QStringLiteral("Measure"), content);
    btn_measure_pitch->setObjectName(QStringLiteral("btn_measure_pitch"));
    btn_measure_pitch->setFixedHeight(26);
    // The container is recorded as the row's field, so the Measure button disappears together with
    // the pitch.
    add_row(ItemRow::Pitch, QStringLiteral("Pitch:"),
            side_by_side(spin_pitch_deg, btn_measure_pitch, content));
    lbl_pitch_percent = new QLabel(QStringLiteral("0.0 %"), content);
    lbl_pitch_percent->setObjectName(QStringLiteral("lbl_pitch_percent"));
    add_row(ItemRow::PitchPercent, QStringLiteral("Pitch (%):"), lbl_pitch_percent);

    const auto code_combo = [content](const char* name) {
        auto* combo = new QComboBox(content);
        combo->setObjectName(QString::fromLatin1(name));
        return combo;
    };
    cbo_evs_primary = code_combo("cbo_evs_primary");
    add_row(ItemRow::CodeGroup, QStringLiteral("Code group:"), cbo_evs_primary);
    cbo_evs_secondary = code_combo("cbo_evs_secondary");
    add_row(ItemRow::CodeSubGroup, QStringLiteral("Code sub-group:"), cbo_evs_secondary);
    cbo_evs_class = code_combo("cbo_evs_class");
    add_row(ItemRow::Code, QStringLiteral("Code:"), cbo_evs_class);
    cbo_evs_subclass = code_combo("cbo_evs_subclass");
    add_row(ItemRow::CodeSubCode, QStringLiteral("Code sub-code:"), cbo_evs_subclass);
    lbl_evs_preview = new QLabel(QStringLiteral("Code: -"), content);
    lbl_evs_preview->setObjectName(QStringLiteral("lbl_evs_preview"));
    add_row(ItemRow::CodePreview, QString(), lbl_evs_preview);

    btn_color = plain_button(QStringLiteral("Choose Color"), content);
    btn_color->setObjectName(QStringLiteral("btn_color"));
    add_row(ItemRow::Color, QStringLiteral("Color:"), btn_color);
    slider_opacity = new QSlider(Qt::Horizontal, content);
    slider_opacity->setObjectName(QStringLiteral("slider_opacity"));
    slider_opacity->setRange(0, 100);
    // This start value lasts only until the constructor's first show_fields(). The same holds for
    // the line width, count size and label size set below.
    slider_opacity->setValue(80);
    add_row(ItemRow::Opacity, QStringLiteral("Opacity:"), slider_opacity);
    spin_line_width = number_box(NumberField::LineWidth, content);
    spin_line_width->setValue(0.5);
    add_row(ItemRow::LineWidth, QStringLiteral("Line width:"), spin_line_width);
    spin_count_marker_size = number_box(NumberField::CountMarkerSize, content);
    spin_count_marker_size->setValue(7.0);
    add_row(ItemRow::CountSize, QStringLiteral("Count size:"), spin_count_marker_size);
    cb_count_marker_icon = choice_combo(ChoiceList::CountIcon, "cb_count_marker_icon", content);
    add_row(ItemRow::CountIcon, QStringLiteral("Count icon:"), cb_count_marker_icon);
    chk_use_fixed_quantity = new QCheckBox(QStringLiteral("Use fixed quantity for Budget"), content);
    chk_use_fixed_quantity->setObjectName(QStringLiteral("chk_use_fixed_quantity"));
    chk_use_fixed_quantity->setToolTip(QStringLiteral(
        "Use the quantity below for Budget instead of counting placed markers. The marker still "
        "shows where the quantity belongs on the plan."));
    add_row(ItemRow::UseFixedQuantity, QString(), chk_use_fixed_quantity);
    spin_fixed_quantity = number_box(NumberField::FixedQuantity, content);
    add_row(ItemRow::FixedQuantity, QStringLiteral("Budget quantity:"), spin_fixed_quantity);
    ed_fixed_unit = new SelectAllLineEdit(content);
    ed_fixed_unit->setObjectName(QStringLiteral("ed_fixed_unit"));
    ed_fixed_unit->setPlaceholderText(QStringLiteral("tk, kg, t, m3..."));
    add_row(ItemRow::FixedUnit, QStringLiteral("Budget unit:"), ed_fixed_unit);
    ed_fixed_source = new SelectAllLineEdit(content);
    ed_fixed_source->setObjectName(QStringLiteral("ed_fixed_source"));
    ed_fixed_source->setPlaceholderText(QStringLiteral("Manual, note..."));
    add_row(ItemRow::FixedSource, QStringLiteral("Quantity source:"), ed_fixed_source);
    spin_label_size = number_box(NumberField::LabelSize, content);
    spin_label_size->setValue(9);
    add_row(ItemRow::LabelSize, QStringLiteral("Label text size:"), spin_label_size);

    grp_subcomponents = new QGroupBox(QStringLiteral("Subcomponents (edit mode)"), content);
    grp_subcomponents->setObjectName(QStringLiteral("grp_subcomponents"));
    auto* sub_layout = new QVBoxLayout(grp_subcomponents);
    // The column count is taken from the same header list that names the columns, so a new header
    // widens the table by itself.
    table_subcomponents =
        new QTableWidget(0, int(item_subcomponents::table_headers().size()), grp_subcomponents);
    table_subcomponents->setObjectName(QStringLiteral("table_subcomponents"));
    table_subcomponents->setHorizontalHeaderLabels(item_subcomponents::table_headers());
    table_subcomponents->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Cells can't be edited in place, because the table only displays sub_rows_; text typed into a
    // cell would not reach the stored rows.
    table_subcomponents->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_subcomponents->horizontalHeader()->setStretchLastSection(true);
    sub_layout->addWidget(table_subcomponents);
    btn_sub_add = plain_button(QStringLiteral("Add"), grp_subcomponents);
    btn_sub_edit = plain_button(QStringLiteral("Edit"), grp_subcomponents);
    btn_sub_delete = plain_button(QStringLiteral("Delete"), grp_subcomponents);
    add_wrapped_row(sub_layout, {btn_sub_add, btn_sub_edit, btn_sub_delete});
    content_layout->addWidget(grp_subcomponents);
    // The group is no form row, so the visibility update leaves it alone and the mode decides here
    // once. In other modes the rows are still kept and reported by fields().
    grp_subcomponents->setVisible(mode == QLatin1String("edit"));
    content_layout->addStretch(1);

    btn_save = new QPushButton(QStringLiteral("Save"), this);
    btn_save->setObjectName(QStringLiteral("btn_save"));
    btn_save->setDefault(true);
    btn_cancel = plain_button(QStringLiteral("Cancel"), this);
    btn_cancel->setObjectName(QStringLiteral("btn_cancel"));
    // The buttons go into the outer layout, below the scroll area, so they stay in view however
    // far the form is scrolled.
    add_wrapped_row(outer, {btn_save, btn_cancel});

    connect(btn_save, &QPushButton::clicked, this, &QDialog::accept);
    connect(btn_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btn_pick_template, &QPushButton::clicked, this, [this] { _on_pick_template(); });
    connect(btn_measure_pitch, &QPushButton::clicked, this, [this] { _measure_pitch_clicked(); });
    connect(btn_color, &QPushButton::clicked, this, [this] { _choose_color(); });
    connect(btn_sub_add, &QPushButton::clicked, this, [this] { _on_sub_add(); });
    connect(btn_sub_edit, &QPushButton::clicked, this, [this] { _on_sub_edit(); });
    connect(btn_sub_delete, &QPushButton::clicked, this, [this] { _on_sub_delete(); });
}

void ItemSetupDialog::connect_reactions()
{
    // The unit is updated before the suffix, so the price shows the new type's unit.
    connect(cb_type, &QComboBox::currentTextChanged, this, [this] {
        _update_fields_visibility();
        _update_default_unit_for_type();
        _update_price_suffix();
    });
    // These lists and the type decide when the shown rows are worked out again. A visibility rule
    // that depends on another widget needs that widget's signal connected here as well.
    for (QComboBox* combo :
         {cb_wall_draw_mode, cb_finish_height_mode, cb_finish_offset_mode, cb_height_source})
        connect(combo, &QComboBox::currentIndexChanged, this, [this] { _update_fields_visibility(); });
    // The number is the combo's level, from 0 for the group to 3 for the sub-code; the handler
    // refreshes what lies below it.
    connect(cbo_evs_primary, &QComboBox::currentIndexChanged, this, [this] { on_code_list_changed(0); });
    connect(cbo_evs_secondary, &QComboBox::currentIndexChanged, this, [this] { on_code_list_changed(1); });
    connect(cbo_evs_class, &QComboBox::currentIndexChanged, this, [this] { on_code_list_changed(2); });
    connect(cbo_evs_subclass, &QComboBox::currentIndexChanged, this, [this] { on_code_list_changed(3); });
    connect(ed_unit, &QLineEdit::textChanged, this, [this] { _update_price_suffix(); });
    connect(spin_pitch_deg, &QDoubleSpinBox::valueChanged, this, [this] { _update_pitch_percent(); });
}

// Takes a snapshot of the form without changing it. Hidden rows are read like visible ones, so
// leaving out values that don't fit the type is not done here.
item_setup::ItemSetupFields ItemSetupDialog::fields() const
{
    item_setup::ItemSetupFields f;
    f.name = ed_name->text();
    f.type = cb_type->currentText();
    f.unit = ed_unit->text();
    f.price = spin_price->value();
    f.height = spin_height->value();
    f.height_source = combo_code(cb_height_source);
    f.floor_height_offset = spin_floor_height_offset->value();
    f.thickness = spin_thickness->value();
    f.footprint_thickness = spin_fp_thickness->value();
    f.wall_kind = combo_code(cb_wall_kind);
    f.wall_draw_mode = combo_code(cb_wall_draw_mode);
    f.finish_area_basis = combo_code(cb_finish_area_basis);
    f.finish_height_mode = combo_code(cb_finish_height_mode);
    f.finish_custom_height = spin_finish_custom_height->value();
    f.finish_offset_mode = combo_code(cb_finish_offset_mode);
    f.finish_custom_offset = spin_finish_custom_offset->value();
    f.depth = spin_depth->value();
    f.wall_use_net = chk_wall_net->isChecked();
    f.wall_include_paled = chk_wall_paled->isChecked();
    f.facade_area_mode = combo_code(cb_facade_area);
    f.pitch = spin_pitch_deg->value();
    f.opacity = slider_opacity->value();
    f.line_width = spin_line_width->value();
    f.count_marker_size = spin_count_marker_size->value();
    f.count_marker_icon = combo_code(cb_count_marker_icon);
    f.use_fixed_quantity = chk_use_fixed_quantity->isChecked();
    f.fixed_quantity = spin_fixed_quantity->value();
    f.fixed_unit = ed_fixed_unit->text();
    f.fixed_source = ed_fixed_source->text();
    // The conversion drops a fraction and doesn't round: 9.7 would become 9.
    f.label_size = int(spin_label_size->value());
    // Empty as long as no color was picked or prefilled. That lets data() pass the default color
    // separately and not mistake it for a choice.
    f.chosen_color = chosen_color_;
    f.subcomponents = sub_rows_;
    return f;
}

// Writes a whole set of values into the widgets, which clamp and round numbers to their own
// limits, so fields() afterwards may differ slightly from f. Once the reactions are connected,
// they run during these calls, which makes the order of the writes matter.
void ItemSetupDialog::show_fields(const item_setup::ItemSetupFields& f)
{
    ed_name->setText(f.name);
    // The type first: its reaction may fill the unit field, which the fields then replace.
    const int type_index = cb_type->findText(f.type);
    // A type that is not in the list leaves the current one selected, while the other values are
    // still written.
    if (type_index >= 0)
        cb_type->setCurrentIndex(type_index);
    ed_unit->setText(f.unit);
    spin_price->setValue(f.price);
    spin_height->setValue(f.height);
    set_combo_code(cb_height_source, ChoiceList::HeightSource, f.height_source);
    spin_floor_height_offset->setValue(f.floor_height_offset);
    spin_thickness->setValue(f.thickness);
    spin_fp_thickness->setValue(f.footprint_thickness);
    set_combo_code(cb_wall_kind, ChoiceList::WallKind, f.wall_kind);
    set_combo_code(cb_wall_draw_mode, ChoiceList::WallDrawMode, f.wall_draw_mode);
    set_combo_code(cb_finish_area_basis, ChoiceList::FinishAreaBasis, f.finish_area_basis);
    set_combo_code(cb_finish_height_mode, ChoiceList::FinishHeightMode, f.finish_height_mode);
    spin_finish_custom_height->setValue(f.finish_custom_height);
    set_combo_code(cb_finish_offset_mode, ChoiceList::FinishOffsetMode, f.finish_offset_mode);
    spin_finish_custom_offset->setValue(f.finish_custom_offset);
    spin_depth->setValue(f.depth);
    chk_wall_net->setChecked(f.wall_use_net);
    chk_wall_paled->setChecked(f.wall_include_paled);
    set_combo_code(cb_facade_area, ChoiceList::FacadeArea, f.facade_area_mode);
    spin_pitch_deg->setValue(f.pitch);
    slider_opacity->setValue(f.opacity);
    spin_line_width->setValue(f.line_width);
    spin_count_marker_size->setValue(f.count_marker_size);
    set_combo_code(cb_count_marker_icon, ChoiceList::CountIcon, f.count_marker_icon);
    chk_use_fixed_quantity->setChecked(f.use_fixed_quantity);
    spin_fixed_quantity->setValue(f.fixed_quantity);
    ed_fixed_unit->setText(f.fixed_unit);
    ed_fixed_source->setText(f.fixed_source);
    spin_label_size->setValue(f.label_size);
    // An unset color doesn't clear one already chosen; it only means there is nothing new to show.
    if (f.chosen_color && f.chosen_color != chosen_color_)
        set_chosen_color(*f.chosen_color);
    // Unchanged rows skip the redraw, which keeps the table's contents as they are when only other
    // fields were changed.
    if (f.subcomponents != sub_rows_) {
        sub_rows_ = f.subcomponents;
        _refresh_sub_table();
    }
}

// Reads the form, lets the prefill change that copy, and writes the copy back, so values the
// prefill leaves alone survive. keep_typed_name selects the template variant of the rules. The
// constructor and apply_template_prefill() both come through here.
void ItemSetupDialog::apply_prefill_map(const Json& prefill, bool keep_typed_name)
{
    item_setup::ItemSetupFields f = fields();
    const auto codes = keep_typed_name ? item_setup::apply_template_prefill(f, prefill)
                                       : item_setup::apply_prefill(f, prefill);
    // No codes means the prefill was not applied. Since f is a local copy, returning here leaves
    // the form untouched.
    if (!codes)
        return;
    // A form always shows the unit the item will have.
    if (f.unit.trimmed().isEmpty())
        f.unit = unit_the_item_gets(host_, f.type, f.unit);
    show_fields(f);
    // A prefill always replaces the rows with a new list, even an equal one.
    sub_rows_ = f.subcomponents;
    _refresh_sub_table();
    // The codes are returned beside the fields because ItemSetupFields doesn't carry them; they go
    // into the linked lists once the other values are shown.
    _set_evs_selection(codes->group, codes->sub_group, codes->code);
}

void ItemSetupDialog::apply_template_prefill(const Json& prefill)
{
    apply_prefill_map(prefill, true);
    // Needed because a template of the type already shown sends no type change, and then nothing
    // else might bring the visible rows up to date.
    _update_fields_visibility();
}

item_setup::ItemSetupData ItemSetupDialog::data() const
{
    // A number typed and confirmed without leaving its field is the one reported.
    for (DecimalSpinBox* box : findChildren<DecimalSpinBox*>())
        box->interpretText();
    // Values are read after the loop above, so they include the numbers just interpreted. The
    // codes come from code_lists_ and not from the combos, which merely display it.
    return item_setup::item_setup_data(fields(), item_codes::reported_codes(code_lists_), default_color_);
}

Json ItemSetupDialog::data_map() const
{
    return item_setup::data_json(data());
}

bool ItemSetupDialog::row_visible(ItemRow row) const
{
    // A row that was not registered gives a null pointer and counts as not visible. isHidden() is
    // asked, not isVisible(), because the latter is false for every field until the dialog itself
    // is on screen.
    QWidget* field = row_fields_.value(int(row));
    return field != nullptr && !field->isHidden();
}

// Works out the set of rows for the current values and applies it to each registered field. The
// form layout hides the caption along with the field. Hiding a row doesn't clear it, so a value
// returns when its row is shown again.
void ItemSetupDialog::_update_fields_visibility()
{
    const item_setup::RowSet shown = item_setup::visible_rows(fields());
    for (auto it = row_fields_.constBegin(); it != row_fields_.constEnd(); ++it)
        form_->setRowVisible(it.value(), shown.count(ItemRow(it.key())) > 0);
}

void ItemSetupDialog::_update_default_unit_for_type()
{
    if (host_ == nullptr)
        return;
    const auto unit = host_->default_unit_for_type(cb_type->currentText());
    // A unit typed earlier is replaced when the type changes. If the host knows no unit for the
    // type, the text stays.
    if (unit)
        ed_unit->setText(*unit);
}

void ItemSetupDialog::_update_price_suffix()
{
    // With EUR, the unit "m2" gives " EUR/m2" and a blank one gives " EUR/unit".
    QString unit = ed_unit->text().trimmed();
    if (unit.isEmpty())
        unit = QStringLiteral("unit");
    spin_price->setSuffix(QLatin1Char(' ') + currency_label_ + QLatin1Char('/') + unit);
}

void ItemSetupDialog::_update_pitch_percent()
{
    lbl_pitch_percent->setText(item_setup::pitch_percent_text(spin_pitch_deg->value()));
}

// Changes only the look of the template button; no value of the form depends on it. A blank name
// makes the tooltip read "Selected template: template".
void ItemSetupDialog::mark_template_loaded(const QString& template_name)
{
    QString name = template_name.trimmed();
    if (name.isEmpty())
        name = QStringLiteral("template");
    btn_pick_template->setText(QStringLiteral("Template selected"));
    btn_pick_template->setToolTip(QStringLiteral("Selected template: ") + name);
    btn_pick_template->setStyleSheet(QStringLiteral(
        "QPushButton { background: #1f6feb; border-color: #58a6ff; color: #ffffff; font-weight: "
        "600; }QPushButton:hover { background: #2f81f7; }"));
}

// Stores the color and paints the button in one step, so the button matches what fields() reports.
// Change the color through this method and not through the member.
void ItemSetupDialog::set_chosen_color(const Rgb& color)
{
    chosen_color_ = color;
    btn_color->setStyleSheet(item_setup::color_button_style(color));
}

void ItemSetupDialog::_choose_color()
{
    // The chooser opens on the color already chosen, else on the caller's default, else on the
    // built-in one. Cancelling stores nothing, so a default stays a default and doesn't turn into
    // a choice.
    const Rgb start = chosen_color_.value_or(default_color_.value_or(item_setup::DEFAULT_COLOR));
    const QColor initial(start.r, start.g, start.b);
    QColorDialog chooser(initial, this);
    if (prompts.run_dialog(chooser) != QDialog::Accepted)
        return;
    const QColor chosen = chooser.currentColor();
    if (chosen.isValid())
        set_chosen_color(Rgb{chosen.red(), chosen.green(), chosen.blue()});
}

void ItemSetupDialog::_on_pick_template()
{
    if (host_ == nullptr || !host_->has_template_picker()) {
        prompts.information(this, QStringLiteral("Pick template"),
                            QStringLiteral("No template picker is available."));
        return;
    }
    // The method runs from a button's signal, and Qt doesn't support exceptions passing through
    // its event handling, so a failure is reported here and the dialog stays open.
    try {
        // The dialog itself is passed, so the host can fill in the form while it is still open.
        host_->pick_template_for_item_dialog(*this);
    } catch (const std::exception& failure) {
        prompts.warning(this, QStringLiteral("Pick template"),
                        QStringLiteral("Could not pick template:\n") + QString::fromUtf8(failure.what()));
    }
}

void ItemSetupDialog::_measure_pitch_clicked()
{
    if (host_ == nullptr || !host_->can_measure_pitch()) {
        prompts.information(this, QStringLiteral("Measure pitch"),
                            QStringLiteral("Open the main window to measure pitch from PDF."));
        return;
    }
    // Closes with a code of its own, so the caller can tell a request to measure from Save and
    // Cancel. The widgets keep their values, and the fields can still be read after closing.
    done(PITCH_MEASURE_RESULT);
}

// Keys that a child widget has accepted don't arrive here; the rest are handled so that Enter
// saves and Escape cancels.
void ItemSetupDialog::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        QWidget* focus = focusWidget();
        // In a multi-line text field Enter belongs to the text, so it must not save the form.
        if (qobject_cast<QPlainTextEdit*>(focus) != nullptr || qobject_cast<QTextEdit*>(focus) != nullptr) {
            QDialog::keyPressEvent(event);
            return;
        }
        event->accept();
        // Clicking the button, and not calling accept(), keeps the keyboard on the same path as
        // the mouse; a disabled Save would also ignore the key.
        btn_save->click();
        return;
    }
    if (key == Qt::Key_Escape) {
        event->accept();
        reject();
        return;
    }
    QDialog::keyPressEvent(event);
}

// ---- Code lists ---------------------------------------------------------------------------------

void ItemSetupDialog::show_code_list(QComboBox* combo, const item_codes::CodeEntries& entries,
                                     const QString& selected)
{
    // Clearing and refilling change the current index. Without the blocker each change would call
    // on_code_list_changed() with a half-filled list and overwrite the selection being shown.
    const QSignalBlocker block(combo);
    combo->clear();
    // Entry 0 is shown when nothing is selected or the code is not found. If a code occurs twice,
    // the last occurrence wins, as the loop runs to the end.
    int current = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        combo->addItem(entries[i].text, entries[i].code);
        if (!selected.isEmpty() && entries[i].code == selected)
            current = int(i);
    }
    combo->setCurrentIndex(current);
    combo->setEnabled(item_codes::list_enabled(entries));
}

// Refills the combos below the given level from code_lists_. Level 1, a new sub-group, refills the
// code and sub-code and leaves the upper two alone; -1 refills all four, and 3 updates only the
// preview.
void ItemSetupDialog::show_code_lists_below(int level)
{
    if (level < 0)
        show_code_list(cbo_evs_primary, code_lists_.groups, code_lists_.group);
    if (level < 1)
        show_code_list(cbo_evs_secondary, code_lists_.sub_groups, code_lists_.sub_group);
    if (level < 2)
        show_code_list(cbo_evs_class, code_lists_.codes, code_lists_.code);
    if (level < 3)
        show_code_list(cbo_evs_subclass, code_lists_.sub_codes, code_lists_.sub_code);
    _update_evs_preview();
}

// Handles a pick by the user: the new code goes into code_lists_ first, where the select function
// for that level updates the lists, and then the combos below are redrawn. The combo that sent the
// signal is not refilled.
void ItemSetupDialog::on_code_list_changed(int level)
{
    switch (level) {
    case 0:
        item_codes::select_group(code_lists_, *tree_, cbo_evs_primary->currentData().toString());
        break;
    case 1:
        item_codes::select_sub_group(code_lists_, *tree_, cbo_evs_secondary->currentData().toString());
        break;
    case 2:
        item_codes::select_code(code_lists_, *tree_, cbo_evs_class->currentData().toString());
        break;
    default:
        // Level 3 ends up here. The sub-code is the lowest level, so no tree is needed to find
        // entries beneath it.
        item_codes::select_sub_code(code_lists_, cbo_evs_subclass->currentData().toString());
        break;
    }
    show_code_lists_below(level);
}

// Selects group, sub-group and code from outside, for instance from a prefill. The host's chain
// lookup is passed along, with an unknown code giving an empty list; without a host the function
// stays empty. Any level may have changed, so all the combos are refilled.
void ItemSetupDialog::_set_evs_selection(const QString& group, const QString& sub_group, const QString& code)
{
    item_codes::ChainFn chain;
    if (host_ != nullptr) {
        ItemDialogHost* host = host_;
        chain = [host](const QString& c) { return host->chain_codes(c).value_or(QStringList()); };
    }
    item_codes::set_evs_selection(code_lists_, *tree_, chain, group, sub_group, code);
    show_code_lists_below(-1);
}

void ItemSetupDialog::_update_evs_preview()
{
    item_codes::NameFn name_of;
    // Without a host the name function stays empty, and preview_text() gets just the lists and the
    // tree.
    if (host_ != nullptr) {
        ItemDialogHost* host = host_;
        name_of = [host](const QString& code) { return host->code_name(code); };
    }
    lbl_evs_preview->setText(item_codes::preview_text(code_lists_, *tree_, name_of));
}

// ---- Sub-components -----------------------------------------------------------------------------

void ItemSetupDialog::_refresh_sub_table()
{
    const QString type = cb_type->currentText();
    // Table row r always shows sub_rows_[r]; editing and deleting use the row number as an index
    // into the vector. Turning on sorting in the table would break that link. setItem() hands the
    // new cell to the table, which deletes the one it replaces.
    table_subcomponents->setRowCount(int(sub_rows_.size()));
    for (std::size_t r = 0; r < sub_rows_.size(); ++r) {
        const QStringList cells = item_subcomponents::table_cells(sub_rows_[r], type);
        for (int c = 0; c < cells.size(); ++c)
            table_subcomponents->setItem(int(r), c, new QTableWidgetItem(cells.at(c)));
    }
}

// Opens the editor on a copy of the row, or on an empty object when row is null, which means a new
// one. The result is returned and not stored, so a cancel gives nullopt and leaves sub_rows_ as it
// was.
std::optional<Json> ItemSetupDialog::_edit_sub_dialog(const Json* row)
{
    SubcomponentEditorDialog editor(this, row != nullptr ? *row : Json::object(), cb_type->currentText());
    const int result = prompts.run_dialog(editor);
    if (result != QDialog::Accepted)
        return std::nullopt;
    return editor.result_row();
}

int ItemSetupDialog::_sub_selected_row() const
{
    const QModelIndexList rows = table_subcomponents->selectionModel()->selectedRows();
    // Gives -1 when no row is selected; when several are, the first one reported is used.
    return rows.isEmpty() ? -1 : rows.first().row();
}

void ItemSetupDialog::_on_sub_add()
{
    if (auto row = _edit_sub_dialog(nullptr)) {
        // The vector is changed first and the table drawn from it afterwards; the other order
        // would show the old rows.
        sub_rows_.push_back(std::move(*row));
        _refresh_sub_table();
    }
}

void ItemSetupDialog::_on_sub_edit()
{
    const int index = _sub_selected_row();
    // Covers both no selection (-1) and a row number past the end of the vector.
    if (index < 0 || index >= int(sub_rows_.size()))
        return;
    // The editor gets a pointer, so it is given a local copy: a pointer into the vector would
    // dangle if the rows were replaced while the editor is open.
    const Json current = sub_rows_[std::size_t(index)];
    if (auto row = _edit_sub_dialog(&current)) {
        sub_rows_[std::size_t(index)] = std::move(*row);
        _refresh_sub_table();
    }
}

void ItemSetupDialog::_on_sub_delete()
{
    const int index = _sub_selected_row();
    if (index < 0 || index >= int(sub_rows_.size()))
        return;
    // Later rows move up by one: deleting row 1 of three makes the former row 2 the new row 1. The
    // whole table is therefore drawn again.
    sub_rows_.erase(sub_rows_.begin() + index);
    _refresh_sub_table();
}

} // namespace kelvoran::ui
