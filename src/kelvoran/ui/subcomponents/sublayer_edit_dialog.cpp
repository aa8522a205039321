#include "kelvoran/ui/subcomponents/sublayer_edit_dialog.h"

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

DecimalSpinBox* make_spin(double low, double high, double value, bool metres)
{
    auto* spin = new DecimalSpinBox;
    spin->setDecimals(3);
    spin->setRange(low, high);
    if (metres)
        spin->setSuffix(QStringLiteral(" m"));
    spin->setValue(value);
    return spin;
}

} // namespace

EditSublayerDialog::EditSublayerDialog(const sublayer_table::EditSublayerFields& fields,
                                       const QString& current_method, std::optional<double> wall_length,
                                       QWidget* parent)
    : QDialog(parent)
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
    cb_method->setCurrentIndex(std::max(0, cb_method->findText(fields.method)));
    sp_thickness = make_spin(0.0, 1000.0, fields.thickness, true);
    sp_height = make_spin(0.0, 1000.0, fields.height, true);
    sp_step = make_spin(0.01, 1000.0, fields.step, true);
    sp_layers = make_spin(0.0, 100.0, fields.layers, false);
    cb_footprint = new QComboBox;
    for (const auto& choice : sublayer_table::footprint_choices())
        cb_footprint->addItem(QString::fromLatin1(choice.text), QString::fromLatin1(choice.mode));
    cb_footprint->setCurrentIndex(sublayer_table::footprint_choice_index(fields.footprint_mode));
    chk_net_area = new QCheckBox(QStringLiteral("Kasuta neto seina pinda (lahuta avad)"));
    chk_net_area->setChecked(fields.use_net_area);
    lbl_perimeter = new QLabel(sublayer_table::perimeter_text(wall_length));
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

sublayer_table::EditSublayerFields EditSublayerDialog::fields() const
{
    sublayer_table::EditSublayerFields fields;
    fields.name = ed_name->text();
    fields.code = ed_code->text();
    fields.unit = ed_unit->text();
    fields.method = cb_method->currentText();
    fields.thickness = sp_thickness->value();
    fields.height = sp_height->value();
    fields.step = sp_step->value();
    fields.layers = sp_layers->value();
    fields.footprint_mode = cb_footprint->currentData().toString();
    fields.use_net_area = chk_net_area->isChecked();
    fields.formula = ed_formula->toPlainText();
    return fields;
}

void EditSublayerDialog::insert_formula_tokens()
{
    const QString before = ed_formula->toPlainText();
    const QString after = sublayer_table::formula_insert(
        before, cb_formula_var->currentText(), cb_formula_op->currentText(), ed_formula_number->text());
    if (after != before)
        ed_formula->setPlainText(after);
}

} // namespace kelvoran::ui
