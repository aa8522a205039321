/*
 * Builds the form for one sublayer from an EditSublayerFields value and reads the form back into
 * another. Lengths enter and leave in metres, while the fields show them in the unit system's
 * length unit. kept_ remembers what each numeric field opened with, so a field left alone returns
 * its exact original number. The dialog touches no item: its caller runs it, reads fields() after
 * acceptance and applies the result.
 */
#include "kelvoran/ui/subcomponents/sublayer_edit_dialog.h"

#include "kelvoran/codes/units.h"
#include "kelvoran/ui/items/decimal_spin_box.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelvoran::ui {

namespace {

// A field of three decimals; a length one shows the range in the unit system's length unit.
DecimalSpinBox* make_spin(double low, double high, bool length, const QString& unit_system)
{
    auto* spin = new DecimalSpinBox;
    spin->setDecimals(3);
    if (length) {
        spin->setRange(length_to_display(low, unit_system), length_to_display(high, unit_system));
        spin->setSuffix(QLatin1Char(' ') + length_unit_label(unit_system));
    } else {
        spin->setRange(low, high);
    }
    return spin;
}

// These values index kept_, and the first three also index the spins array in metres_of, so the
// order there must match. Layers comes last because it is not a length: passing it to metres_of
// would read past that array.
enum Field : std::size_t { Thickness, Height, Step, Layers };

} // namespace

EditSublayerDialog::EditSublayerDialog(const sublayer_table::EditSublayerFields& fields,
                                       const QString& current_method, std::optional<double> wall_length,
                                       const QString& unit_system, QWidget* parent)
    : QDialog(parent)
    , unit_system_(unit_system)
{
    setWindowTitle(QStringLiteral("Edit sublayer"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    layout->addLayout(form);

    ed_name = new QLineEdit(fields.name);
    ed_code = new QLineEdit(fields.code);
    ed_unit = new QLineEdit(fields.unit);
    cb_method = new QComboBox;
    cb_method->addItems(sublayer_table::edit_method_entries(current_method));
    // findText gives -1 for a method that is not in the list; max turns this into 0, so the first
    // entry is selected instead of none.
    cb_method->setCurrentIndex(std::max(0, cb_method->findText(fields.method)));
    sp_thickness = make_spin(0.0, 1000.0, true, unit_system);
    sp_height = make_spin(0.0, 1000.0, true, unit_system);
    // Step begins at 0.01 m where the other lengths begin at 0, so a step of zero cannot be typed
    // in.
    sp_step = make_spin(0.01, 1000.0, true, unit_system);
    sp_layers = make_spin(0.0, 100.0, false, unit_system);
    // Each field gets the number to show and, beside it, the original. If the display unit is the
    // metre, 0.0125 does not fit in three decimals and appears rounded, while kept_ still has
    // 0.0125. Layers is no length, so its two numbers are the same.
    kept_[Thickness].show(sp_thickness, length_to_display(fields.thickness, unit_system), fields.thickness);
    kept_[Height].show(sp_height, length_to_display(fields.height, unit_system), fields.height);
    kept_[Step].show(sp_step, length_to_display(fields.step, unit_system), fields.step);
    kept_[Layers].show(sp_layers, fields.layers, fields.layers);
    cb_footprint = new QComboBox;
    // The visible text and the stored mode are kept apart: the mode travels as item data, which
    // fields() reads back, so the wording can change without touching stored values.
    for (const auto& choice : sublayer_table::footprint_choices())
        cb_footprint->addItem(QString::fromLatin1(choice.text), QString::fromLatin1(choice.mode));
    cb_footprint->setCurrentIndex(sublayer_table::footprint_choice_index(fields.footprint_mode));
    chk_net_area = new QCheckBox(QStringLiteral("Kasuta neto seina pinda (lahuta avad)"));
    chk_net_area->setChecked(fields.use_net_area);
    lbl_perimeter = new QLabel(sublayer_table::perimeter_text(wall_length, unit_system));
    ed_formula = new QPlainTextEdit(fields.formula);

    auto* builder = new QWidget;
    auto* builder_row = new QHBoxLayout(builder);
    builder_row->setContentsMargins(0, 0, 0, 0);
    cb_formula_var = new QComboBox;
    cb_formula_var->addItems(sublayer_table::formula_variables());
    cb_formula_op = new QComboBox;
    cb_formula_op->addItems(sublayer_table::formula_operators());
    ed_formula_number = new QLineEdit;
    ed_formula_number->setPlaceholderText(QStringLiteral("number (optional)"));
    btn_formula_insert = new QPushButton(QStringLiteral("Insert"));
    builder_row->addWidget(cb_formula_var);
    builder_row->addWidget(cb_formula_op);
    builder_row->addWidget(ed_formula_number);
    builder_row->addWidget(btn_formula_insert);
    connect(btn_formula_insert, &QPushButton::clicked, this, [this] { insert_formula_tokens(); });

    form->addRow(QStringLiteral("Name"), ed_name);
    form->addRow(QStringLiteral("Code"), ed_code);
    form->addRow(QStringLiteral("Unit"), ed_unit);
    form->addRow(QStringLiteral("Method"), cb_method);
    form->addRow(QStringLiteral("Thickness"), sp_thickness);
    form->addRow(QStringLiteral("Height"), sp_height);
    form->addRow(QStringLiteral("Step"), sp_step);
    form->addRow(QStringLiteral("Layers"), sp_layers);
    form->addRow(QStringLiteral("Footprint"), cb_footprint);
    form->addRow(chk_net_area);
    form->addRow(QStringLiteral("Perimeter"), lbl_perimeter);
    form->addRow(QStringLiteral("Custom formula"), ed_formula);
    form->addRow(QStringLiteral("Formula builder"), builder);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

// Reads the widgets as they stand and checks nothing; texts are returned untrimmed. Method is the
// visible entry text, whereas footprint comes from the item data.
sublayer_table::EditSublayerFields EditSublayerDialog::fields() const
{
    sublayer_table::EditSublayerFields fields;
    fields.name = ed_name->text();
    fields.code = ed_code->text();
    fields.unit = ed_unit->text();
    fields.method = cb_method->currentText();
    fields.thickness = metres_of(Thickness);
    fields.height = metres_of(Height);
    fields.step = metres_of(Step);
    // Same rule as for the lengths, but without a unit conversion: the opening number if the field
    // was left alone, else the one now shown.
    fields.layers = kept_[Layers].kept(sp_layers).value_or(sp_layers->value());
    fields.footprint_mode = cb_footprint->currentData().toString();
    fields.use_net_area = chk_net_area->isChecked();
    fields.formula = ed_formula->toPlainText();
    return fields;
}

// Valid for Thickness, Height and Step only. A changed field is converted from the display unit
// back to metres; an unchanged one skips the conversion, so opening and accepting the dialog does
// not shift a stored length by rounding.
double EditSublayerDialog::metres_of(std::size_t field) const
{
    const DecimalSpinBox* const spins[] = {sp_thickness, sp_height, sp_step};
    const DecimalSpinBox* spin = spins[field];
    // Left as it was: the metres it opened with, not the field's rounded number converted back.
    if (const std::optional<double> kept = kept_[field].kept(spin))
        return *kept;
    return length_from_display(spin->value(), unit_system_);
}

// formula_insert builds the new text from the whole old one and the three builder inputs. The
// editor is written only when the text differs, since setPlainText also resets the cursor and the
// editor's undo history.
void EditSublayerDialog::insert_formula_tokens()
{
    const QString before = ed_formula->toPlainText();
    const QString after = sublayer_table::formula_insert(
        before, cb_formula_var->currentText(), cb_formula_op->currentText(), ed_formula_number->text());
    if (after != before)
        ed_formula->setPlainText(after);
}

} // namespace kelvoran::ui
