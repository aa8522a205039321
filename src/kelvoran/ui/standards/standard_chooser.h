#pragma once
// The "Choose standard" dialog and the path that edits, creates and saves a custom standard through
// the custom standard editor. The rules (the entries, what a choice sets, the files) are in
// custom_standard.h; this module runs the dialogs and brings the window in step.
//
// Every dialog and box, the chooser and the editor included, goes through the window's prompts
// (prompt_seam.h), so that tests answer them without a modal loop.

#include "kelvoran/codes/custom_standard.h"

#include <QString>

#include <optional>

QT_BEGIN_NAMESPACE
class QComboBox;
class QDialog;
class QWidget;
QT_END_NAMESPACE

namespace kelvoran {
struct ProjectState;
}

namespace kelvoran::ui {

class KelvoranQt;

namespace standard_chooser {

// The texts of the save choice box, its buttons and the replace question.
QString save_choice_title();
QString save_choice_text();
QString overwrite_button_text();
QString save_as_new_button_text();
QString replace_title();
QString replace_text(const QString& existing_name);

// Object names of the chooser's widgets, for tests and style sheets.
inline constexpr const char* CHOOSER_COMBO_NAME = "cbo_classification";
inline constexpr const char* CHOOSER_MANAGE_BUTTON_NAME = "btn_manage_standard";

// Fills a combo box with the chooser's entries (key as item data, the custom name under
// CUSTOM_NAME_ROLE) and selects the active standard's entry.
inline constexpr int CUSTOM_NAME_ROLE = 0x0100 + 1; // Qt::UserRole + 1
void fill_standard_combo(QComboBox& combo, const ProjectState& state);

// The chooser entry a combo box shows at its current index.
StandardChoice combo_choice(const QComboBox& combo);

// The "Choose standard" dialog.
void choose_standard(KelvoranQt& win);

// What managing a standard did.
struct ManageResult
{
    // A standard was saved and made current.
    bool saved = false;
    // The whole switch (code system, price book, autosave, remembered standard) is done already,
    // because the saved standard was the active one.
    bool switched = false;
};

// Edits (or creates) a custom standard from the combo box's entry, or from the active standard
// without one, and saves it.
ManageResult manage_custom_standard(KelvoranQt& win, QWidget* parent_dlg, QComboBox* cbo_class,
                                    bool create_new);

// The steps that follow a choice: currency, unit system, price book, code system, standard button,
// autosave request, the remembered standard and the opening code map.
void complete_standard_switch(KelvoranQt& win, const QString& unit_system, const QString& currency);

} // namespace standard_chooser

} // namespace kelvoran::ui
