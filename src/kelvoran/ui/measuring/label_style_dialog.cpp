/*
 * Builds a form for editing a label style and converts between its controls and a Json record.
 * load_style() fills the controls, both at the end of construction and on Restore Defaults, and
 * style() reads them back into a new record. The colours live on their buttons as a property,
 * which set_button_colour() writes and button_colour() reads. The controls themselves hold the
 * whole state, so there is no second copy to keep in step.
 */
#include "kelvoran/ui/measuring/label_style_dialog.h"

#include "kelvoran/measuring/measurement_labels.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <utility>

namespace kelvoran::ui {

namespace ml = measurement_labels;

namespace {

// The property that carries a button's colour. The style sheet merely displays the colour and is
// not read back.
constexpr const char* kColourProperty = "label_style_colour";

// The fonts offered at the start. load_style() adds a family that is not among them, so a style
// with another font is not changed by opening the dialog.
const QStringList& font_choices()
{
    static const QStringList fonts = {QStringLiteral("Segoe UI"), QStringLiteral("Arial"),
                                      QStringLiteral("Calibri"),  QStringLiteral("Tahoma"),
                                      QStringLiteral("Verdana"),  QStringLiteral("Consolas")};
    return fonts;
}

} // namespace

LabelStyleDialog::LabelStyleDialog(const Json& style, QWidget* parent, PromptSeam seam)
    : QDialog(parent)
    , prompts(std::move(seam))
{
    setWindowTitle(QStringLiteral("Label style"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    layout->addLayout(form);

    cb_font = new QComboBox(this);
    cb_font->addItems(font_choices());
    form->addRow(QStringLiteral("Font"), cb_font);
    spin_default_size = new QSpinBox(this);
    // A spin box pulls a value set outside its range to the nearest end: a size of 60 would show,
    // and be read back, as 48.
    spin_default_size->setRange(5, 48);
    form->addRow(QStringLiteral("Default size"), spin_default_size);
    chk_use_item_size = new QCheckBox(QStringLiteral("Use item label sizes"), this);
    form->addRow(chk_use_item_size);
    chk_bold = new QCheckBox(QStringLiteral("Bold"), this);
    form->addRow(chk_bold);
    btn_text_color = make_colour_button(QStringLiteral("Text color"));
    form->addRow(QStringLiteral("Text"), btn_text_color);
    chk_background = new QCheckBox(QStringLiteral("Background"), this);
    form->addRow(chk_background);
    btn_background_color = make_colour_button(QStringLiteral("Background color"));
    form->addRow(QStringLiteral("Background"), btn_background_color);
    spin_background_opacity = new QSpinBox(this);
    spin_background_opacity->setRange(0, 255);
    form->addRow(QStringLiteral("Background opacity"), spin_background_opacity);
    chk_border = new QCheckBox(QStringLiteral("Border"), this);
    form->addRow(chk_border);
    btn_border_color = make_colour_button(QStringLiteral("Border color"));
    form->addRow(QStringLiteral("Border"), btn_border_color);
    spin_border_opacity = new QSpinBox(this);
    spin_border_opacity->setRange(0, 255);
    form->addRow(QStringLiteral("Border opacity"), spin_border_opacity);
    spin_border_width = new QDoubleSpinBox(this);
    spin_border_width->setRange(0.0, 8.0);
    // One decimal, so a width of 0.14 is rounded to 0.1 when it is set.
    spin_border_width->setDecimals(1);
    spin_border_width->setSingleStep(0.1);
    form->addRow(QStringLiteral("Border width"), spin_border_width);
    spin_padding = new QSpinBox(this);
    spin_padding->setRange(0, 20);
    form->addRow(QStringLiteral("Padding"), spin_padding);

    auto* buttons = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::RestoreDefaults, this);
    btn_restore_defaults = buttons->button(QDialogButtonBox::RestoreDefaults);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // This button neither accepts nor rejects, so it needs its own connection. It just refills the
    // form: the dialog stays open, and Cancel still drops the change.
    connect(btn_restore_defaults, &QPushButton::clicked, this,
            [this] { load_style(ml::default_label_style()); });
    layout->addWidget(buttons);

    // Has to come last, because load_style() uses the controls created above without testing them
    // for null.
    load_style(style);
}

QPushButton* LabelStyleDialog::make_colour_button(const QString& text)
{
    auto* button = new QPushButton(text, this);
    // The colour is looked up on the click, not when the button is made, so the chooser opens with
    // the present one. Cancelling, or an invalid choice, leaves the button as it was.
    connect(button, &QPushButton::clicked, this, [this, button] {
        QColorDialog chooser(button_colour(button), this);
        chooser.setWindowTitle(button->text());
        if (prompts.run_dialog(chooser) != QDialog::Accepted)
            return;
        const QColor picked = chooser.currentColor();
        if (picked.isValid())
            set_button_colour(button, picked);
    });
    return button;
}

QColor LabelStyleDialog::button_colour(const QPushButton* button)
{
    // A button that was not given a colour yet yields a default QColor, which is invalid. The
    // constructor avoids this by loading a style before it returns.
    return button->property(kColourProperty).value<QColor>();
}

void LabelStyleDialog::set_button_colour(QPushButton* button, const QColor& colour)
{
    button->setProperty(kColourProperty, colour);
    // Keeps the caption readable on its own colour: #202020 has lightness 32 and gets white text,
    // #e0e0e0 has 224 and gets black.
    const QString text_colour = colour.lightness() < 128 ? QStringLiteral("white") : QStringLiteral("black");
    // name() gives "#rrggbb" without alpha. Opacity has its own controls in the form.
    button->setStyleSheet(QStringLiteral("background:%1; color:%2;").arg(colour.name(), text_colour));
}

void LabelStyleDialog::load_style(const Json& style)
{
    const ml::LabelStyle s = ml::label_style_from_json(style);
    // findText compares exactly and with case by default, so "arial" counts as a different font
    // from "Arial" and is inserted at the top. Without the insertion the search below would give
    // -1 and the box would show no font.
    if (cb_font->findText(s.font_family) < 0)
        cb_font->insertItem(0, s.font_family);
    cb_font->setCurrentIndex(cb_font->findText(s.font_family));
    spin_default_size->setValue(s.default_size);
    chk_use_item_size->setChecked(s.use_item_size);
    chk_bold->setChecked(s.bold);
    set_button_colour(btn_text_color, QColor(s.text_color));
    chk_background->setChecked(s.background_enabled);
    set_button_colour(btn_background_color, QColor(s.background_color));
    spin_background_opacity->setValue(s.background_opacity);
    chk_border->setChecked(s.border_enabled);
    set_button_colour(btn_border_color, QColor(s.border_color));
    spin_border_opacity->setValue(s.border_opacity);
    spin_border_width->setValue(s.border_width);
    spin_padding->setValue(s.padding);
}

Json LabelStyleDialog::style() const
{
    ml::LabelStyle s;
    // A blank font name falls back to a fixed family, so the record does not carry an empty one.
    s.font_family = cb_font->currentText().trimmed();
    if (s.font_family.isEmpty())
        s.font_family = QStringLiteral("Segoe UI");
    s.default_size = spin_default_size->value();
    s.use_item_size = chk_use_item_size->isChecked();
    s.bold = chk_bold->isChecked();
    // The text colour comes from the button's property, as do the other two colours, so a new
    // colour button must be filled in load_style() too.
    s.text_color = button_colour(btn_text_color).name();
    s.background_enabled = chk_background->isChecked();
    s.background_color = button_colour(btn_background_color).name();
    s.background_opacity = spin_background_opacity->value();
    s.border_enabled = chk_border->isChecked();
    s.border_color = button_colour(btn_border_color).name();
    s.border_opacity = spin_border_opacity->value();
    s.border_width = spin_border_width->value();
    s.padding = spin_padding->value();
    return ml::label_style_to_json(s);
}

} // namespace kelvoran::ui
