#pragma once
// The "Label style" dialog: the thirteen fields of the measurement label style in one form, filled
// from a style record, with colour buttons that show their colour and Restore Defaults. The dialog
// changes nothing itself; the caller reads style() after OK. The colour picker runs through the
// dialog's prompt seam, which the caller hands on from the window.

#include "kelvoran/base/json_io.h"
#include "kelvoran/ui/window/prompt_seam.h"

#include <QColor>
#include <QDialog>

QT_BEGIN_NAMESPACE
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QPushButton;
class QSpinBox;
QT_END_NAMESPACE

namespace kelvoran::ui {

class LabelStyleDialog : public QDialog
{
    Q_OBJECT

public:
    explicit LabelStyleDialog(const Json& style, QWidget* parent = nullptr,
                              PromptSeam prompts = dialog_prompt_seam());

    // The fields as the controls show them, colours as "#rrggbb".
    Json style() const;
    // Sets every control from a style record (normalised first).
    void load_style(const Json& style);
    // A colour button's colour; setting it recolours the button.
    static QColor button_colour(const QPushButton* button);
    static void set_button_colour(QPushButton* button, const QColor& colour);

    QComboBox* cb_font = nullptr;
    QSpinBox* spin_default_size = nullptr;
    QCheckBox* chk_use_item_size = nullptr;
    QCheckBox* chk_bold = nullptr;
    QPushButton* btn_text_color = nullptr;
    QCheckBox* chk_background = nullptr;
    QPushButton* btn_background_color = nullptr;
    QSpinBox* spin_background_opacity = nullptr;
    QCheckBox* chk_border = nullptr;
    QPushButton* btn_border_color = nullptr;
    QSpinBox* spin_border_opacity = nullptr;
    QDoubleSpinBox* spin_border_width = nullptr;
    QSpinBox* spin_padding = nullptr;
    QPushButton* btn_restore_defaults = nullptr;

    PromptSeam prompts;

private:
    QPushButton* make_colour_button(const QString& text);
};

} // namespace kelvoran::ui
