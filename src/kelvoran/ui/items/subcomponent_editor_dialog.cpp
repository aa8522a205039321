/*
 * Fills a modal form from one sub-component row and turns the fields back into a row. The
 * constructor copies the row, takes the start values from editor_input_for() and creates the
 * facade and height widgets just for the types that use them, leaving their pointers null
 * otherwise. input() reads the widgets and uses those null pointers to skip what was not created.
 * result_row() then combines the copied row, the input and the item type, so the caller's own row
 * stays untouched.
 */
#include "kelvoran/ui/items/subcomponent_editor_dialog.h"

#include "kelvoran/ui/items/decimal_spin_box.h"
#include "kelvoran/ui/widgets/widgets.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFocusEvent>
#include <QFormLayout>
#include <QPlainTextEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace kelvoran::ui {

namespace {

// The parameter text selects its whole text on focus, like the single-line fields.
class SelectAllPlainTextEdit : public QPlainTextEdit
{
public:
    using QPlainTextEdit::QPlainTextEdit;

protected:
    void focusInEvent(QFocusEvent* event) override
    {
        QPlainTextEdit::focusInEvent(event);
        // Selecting waits until the current event is done: on a click, the mouse press that
        // follows the focus change would place the cursor and clear a selection made here. With
        // the widget as context, the call is dropped if the widget is destroyed first.
        QTimer::singleShot(0, this, [this] { selectAll(); });
    }
};

} // namespace

// A row that is not a JSON object, null included, is replaced by an empty object, so reading the
// start values and building the result both work on a map.
SubcomponentEditorDialog::SubcomponentEditorDialog(QWidget* parent, const Json& row, const QString& item_type)
    : QDialog(parent)
    , row_(row.is_object() ? row : Json::object())
    , item_type_(item_type)
{
    using namespace item_subcomponents;
    setWindowTitle(QStringLiteral("Subcomponent"));
    setModal(true);
    const EditorInput start = editor_input_for(row_);

    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout();
    layout->addLayout(form);

    ed_name = new SelectAllLineEdit(start.name, this);
    ed_name->setObjectName(QStringLiteral("ed_name"));
    form->addRow(QStringLiteral("Name:"), ed_name);
    ed_unit = new SelectAllLineEdit(start.unit, this);
    ed_unit->setObjectName(QStringLiteral("ed_unit"));
    form->addRow(QStringLiteral("Unit:"), ed_unit);

    cb_method = new QComboBox(this);
    cb_method->setObjectName(QStringLiteral("cb_method"));
    cb_method->addItems(calculation_methods());
    // A method missing from the list gives -1, which is raised to 0: the first method is then
    // selected, and input() returns that one.
    cb_method->setCurrentIndex(std::max(0, int(calculation_methods().indexOf(start.method))));
    form->addRow(QStringLiteral("Calculation:"), cb_method);

    const bool facade = item_type == QLatin1String("Facade");
    // A facade counts as wall-like too: "Facade" gets basis, height source and offset, "Wall" the
    // last two, other types none. The comparison is case-sensitive.
    const bool wall_like = facade || item_type == QLatin1String("Wall");
    if (facade) {
        cb_facade_basis = new QComboBox(this);
        cb_facade_basis->setObjectName(QStringLiteral("cb_facade_basis"));
        cb_facade_basis->setToolTip(
            QStringLiteral("Facade only: override this subcomponent's gross/net budget quantity."));
        // The text is for display and the code travels as item data; findData() below and input()
        // work on the code alone.
        for (const BasisChoice& c : facade_basis_choices())
            cb_facade_basis->addItem(c.text, c.code);
        cb_facade_basis->setCurrentIndex(std::max(0, cb_facade_basis->findData(start.facade_basis)));
        form->addRow(QStringLiteral("Facade basis:"), cb_facade_basis);
    }
    if (wall_like) {
        cb_height_source = new QComboBox(this);
        cb_height_source->setObjectName(QStringLiteral("cb_height_source"));
        cb_height_source->setToolTip(QStringLiteral(
            "Optional for wall/facade sublayers: calculate sublayer height from the page floor height."));
        for (const BasisChoice& c : height_source_choices())
            cb_height_source->addItem(c.text, c.code);
        cb_height_source->setCurrentIndex(std::max(0, cb_height_source->findData(start.height_source)));
        form->addRow(QStringLiteral("Height source:"), cb_height_source);
        spin_floor_offset = new DecimalSpinBox(this);
        spin_floor_offset->setObjectName(QStringLiteral("spin_floor_offset"));
        // Range and decimals come before the value, since a spin box fits the value to the
        // settings in force: 0.1254 is held as 0.125.
        spin_floor_offset->setRange(-9999.0, 9999.0);
        spin_floor_offset->setDecimals(3);
        spin_floor_offset->setSuffix(QStringLiteral(" m"));
        spin_floor_offset->setValue(start.floor_height_offset);
        form->addRow(QStringLiteral("Floor height offset:"), spin_floor_offset);
    }

    ed_params = new SelectAllPlainTextEdit(this);
    ed_params->setObjectName(QStringLiteral("ed_params"));
    ed_params->setFixedHeight(80);
    ed_params->setPlaceholderText(QStringLiteral("Example: width=1.2, height=2.1, extra=0.30"));
    ed_params->setPlainText(start.params_text);
    form->addRow(QStringLiteral("Params:"), ed_params);
    ed_evs_class = new QLineEdit(start.evs_class, this);
    ed_evs_class->setObjectName(QStringLiteral("ed_evs_class"));
    form->addRow(QStringLiteral("Code:"), ed_evs_class);
    ed_evs_code = new QLineEdit(start.evs_code, this);
    ed_evs_code->setObjectName(QStringLiteral("ed_evs_code"));
    form->addRow(QStringLiteral("Code:"), ed_evs_code);

    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// Runs at every show. The text is selected directly as well, because the focus event may not
// arrive until the window is active.
void SubcomponentEditorDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    ed_name->setFocus();
    ed_name->selectAll();
}

item_subcomponents::EditorInput SubcomponentEditorDialog::input() const
{
    item_subcomponents::EditorInput in;
    in.name = ed_name->text();
    in.unit = ed_unit->text();
    in.method = cb_method->currentText();
    in.params_text = ed_params->toPlainText();
    in.evs_class = ed_evs_class->text();
    in.evs_code = ed_evs_code->text();
    if (cb_facade_basis != nullptr)
        in.facade_basis = cb_facade_basis->currentData().toString();
    // The offset field is created together with the height source, so one null test covers both.
    if (cb_height_source != nullptr) {
        in.height_source = cb_height_source->currentData().toString();
        // Commits text still being typed, so value() does not return the number from before the
        // edit.
        spin_floor_offset->interpretText();
        in.floor_height_offset = spin_floor_offset->value();
    }
    return in;
}

// Reads the fields afresh on each call and leaves row_ unchanged, so it can be called repeatedly,
// also after the dialog has closed but still exists.
Json SubcomponentEditorDialog::result_row() const
{
    return item_subcomponents::build_edited_row(row_, input(), item_type_);
}

} // namespace kelvoran::ui
