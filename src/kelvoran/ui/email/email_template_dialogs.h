#pragma once
// The two dialogs of the per-user template files: the picker of saved message templates, and the
// editor of the project's e-mail signature (its text and logo), which saves and loads signatures
// of its own file.

#include "kelvoran/base/json_io.h"
#include "kelvoran/ui/window/prompt_seam.h"

#include <QDialog>
#include <QString>

#include <vector>

class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

namespace kelvoran::ui {

class EmailTemplatePickerDialog : public QDialog
{
    Q_OBJECT

public:
    EmailTemplatePickerDialog(QWidget* parent, std::vector<Json> templates,
                              PromptSeam prompts = dialog_prompt_seam());

    // A copy of the chosen row once the dialog was accepted; null otherwise.
    Json selected_template;

    QListWidget* list_templates = nullptr;
    QPlainTextEdit* txt_preview = nullptr;
    QPushButton* btn_delete = nullptr;
    QPushButton* btn_load = nullptr;
    QPushButton* btn_cancel = nullptr;

    PromptSeam prompts;

private:
    void show_preview();
    void delete_selected();
    void load_selected();

    std::vector<Json> rows_;
};

class SignatureEditorDialog : public QDialog
{
    Q_OBJECT

public:
    // Works on a copy of the signature values of info (the project information).
    SignatureEditorDialog(QWidget* parent, const Json& info, PromptSeam prompts = dialog_prompt_seam());

    // email_signature (trimmed), the logo's three fields as held (empty once removed) and
    // email_signature_image_width as the spin box's value.
    Json data() const;

    QPlainTextEdit* edit_text = nullptr;
    QLabel* lbl_image = nullptr;
    QPushButton* btn_add_image = nullptr;
    QPushButton* btn_remove_image = nullptr;
    QPushButton* btn_save_signature = nullptr;
    QPushButton* btn_load_signature = nullptr;
    QSpinBox* spin_width = nullptr;
    QLabel* lbl_preview_text = nullptr;
    QLabel* lbl_preview_image = nullptr;
    QPushButton* btn_apply = nullptr;
    QPushButton* btn_cancel = nullptr;

    PromptSeam prompts;

    void add_image();
    void remove_image();
    void save_signature();
    void load_signature();

private:
    void set_width(int width);
    void refresh();

    QString image_name_;
    QString image_mime_;
    QString image_data_;
    // The display width once one is set (stored, loaded, chosen or taken from a first logo).
    QString image_width_;
    bool setting_width_ = false;
};

} // namespace kelvoran::ui
