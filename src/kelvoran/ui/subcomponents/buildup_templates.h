#pragma once
// Take-off templates used from the item side: the template picker, a template loaded into the item
// setup dialog, a template applied to an existing item, a new item made from a template to measure
// with, and an item opened in the Takeoff Types tab.

#include "kelvoran/base/json_io.h"
#include "kelvoran/templates/template_picker.h"

#include <QDialog>
#include <QString>

#include <optional>

QT_BEGIN_NAMESPACE
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
QT_END_NAMESPACE

namespace kelvoran::ui {

class ItemSetupDialog;
class KelvoranQt;

class TemplatePickerDialog : public QDialog
{
public:
    TemplatePickerDialog(TemplatePickerModel model, const QString& title, const QString& tool_filter,
                         QWidget* parent = nullptr);

    // The template index (into the list the model was made from) of the current row, or none.
    std::optional<std::size_t> current_template() const;
    // Rebuilds the list from the tool selector and the search text.
    void refill();

    QComboBox* cb_tool = nullptr;
    QLabel* lbl_counter = nullptr;
    QLineEdit* edit_search = nullptr;
    QListWidget* list_templates = nullptr;
    QPushButton* btn_use = nullptr;
    QPushButton* btn_cancel = nullptr;

private:
    TemplatePickerModel model_;
};

namespace buildup_templates {

void connect_controls(KelvoranQt& win);

// A deep copy of the chosen template, or none.
std::optional<Json> _select_takeoff_template_payload(KelvoranQt& win, bool earthwork_only = false,
                                                     const QString& tool_filter = {},
                                                     const QString& title = QStringLiteral("Templates"));
// The template's prefill for the item forms, lengths in the display unit.
Json _template_prefill_from_payload(KelvoranQt& win, const Json& payload, bool keep_name);
void pick_template_for_item_dialog(KelvoranQt& win, ItemSetupDialog& dialog);
void action_apply_template_to_selected_item(KelvoranQt& win);
// "Item from template": a new item made from the chosen template and armed for measuring.
void action_select_measurement_template_for_measuring(KelvoranQt& win);
// "Item tool": the tree's current item, else the active one, opened in the Takeoff Types tab.
void action_open_selected_item_tool(KelvoranQt& win);

inline constexpr const char* kApplyTemplateUndoNote = "Apply template to item";

} // namespace buildup_templates

} // namespace kelvoran::ui
