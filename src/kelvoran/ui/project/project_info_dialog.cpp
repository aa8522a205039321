/*
 * Shows the project's information record in a modal form and keeps the caption of the window's
 * information button in step with it. The form works on its own copy of the stored JSON, so typing
 * changes nothing in the project. Once the dialog is accepted, action_project_info stores what
 * data() returns, refreshes the button and requests an autosave, in that order.
 */
#include "kelvoran/ui/project/project_info_dialog.h"

#include "kelvoran/project/project_info.h"
#include "kelvoran/project/project_io.h"
#include "kelvoran/project/project_lists_section.h"
#include "kelvoran/project/project_reader.h"
#include "kelvoran/ui/widgets/display_text_views.h"
#include "kelvoran/ui/widgets/widgets.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <map>

namespace kelvoran::ui {

namespace {

// Ties a form row to its JSON key and to the dialog pointer that receives the edit, so one lambda
// can fill differently named members.
struct FieldRow
{
    const char* label;
    const char* key;
    SelectAllLineEdit* ProjectInfoDialog::*member;
};

} // namespace

// Anything but a JSON object is replaced by an empty one, so the rows below always look up their
// keys in an object.
ProjectInfoDialog::ProjectInfoDialog(QWidget* parent, const Json& info)
    : QDialog(parent)
    , _info(info.is_object() ? info : Json::object())
{
    setWindowTitle(QStringLiteral("Project information"));
    setModal(true);
    resize(420, 360);

    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout();
    layout->addLayout(form);

    auto add_field = [&](const FieldRow& row) {
        auto* edit = new SelectAllLineEdit(this);
        edit->setText(restore_value::member_text(_info, row.key));
        this->*row.member = edit;
        // The key the text was read from is kept with its edit; data() hands the text back under
        // the same key.
        _fields.emplace_back(row.key, edit);
        form->addRow(QString::fromUtf8(row.label), edit);
    };
    auto add_heading = [&](const char* text) { form->addRow(new QLabel(QString::fromUtf8(text), this)); };

    // The order of these calls is the order of the rows, and by Qt's default also the Tab order.
    add_field({"Project name:", "project_name", &ProjectInfoDialog::edit_project_name});
    add_field({"Project address:", "project_address", &ProjectInfoDialog::edit_project_address});
    add_heading("Client contact");
    add_field({"  Name:", "client_name", &ProjectInfoDialog::edit_client_name});
    add_field({"  Email:", "client_email", &ProjectInfoDialog::edit_client_email});
    add_field({"  Phone:", "client_phone", &ProjectInfoDialog::edit_client_phone});
    add_heading("Project user");
    add_field({"  Name:", "user_name", &ProjectInfoDialog::edit_user_name});
    add_field({"  Role:", "user_role", &ProjectInfoDialog::edit_user_role});
    add_field({"  Email:", "user_email", &ProjectInfoDialog::edit_user_email});
    add_field({"  Phone:", "user_phone", &ProjectInfoDialog::edit_user_phone});

    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    btn_save = new QPushButton(QStringLiteral("Save"), this);
    btn_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    buttons->addWidget(btn_save);
    buttons->addWidget(btn_cancel);
    layout->addLayout(buttons);
    connect(btn_save, &QPushButton::clicked, this, &QDialog::accept);
    connect(btn_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Keys are compared exactly; an unknown one gives null, so callers check before use.
SelectAllLineEdit* ProjectInfoDialog::field(const std::string& key) const
{
    for (const auto& [name, edit] : _fields) {
        if (name == key)
            return edit;
    }
    return nullptr;
}

// Cleared fields are passed on too, as empty texts, together with the record the dialog was opened
// with.
Json ProjectInfoDialog::data() const
{
    std::map<std::string, QString> typed;
    for (const auto& [name, edit] : _fields)
        typed[name] = edit->text();
    return project_info_with_contacts(_info, typed);
}

namespace project_info_flow {

void connect_controls(KelvoranQt& win)
{
    bind(win, win.act_project_info, "action_project_info", [&win] { action_project_info(win); });
}

// The kind of change is ignored: the caption is recomputed from the current state, so repeated
// notices do no harm.
void on_change(KelvoranQt& win, Change)
{
    update_project_info_button(win);
}

void action_project_info(KelvoranQt& win)
{
    ProjectInfoDialog dialog(&win, win.lists_section().project_info);
    if (win.prompts.run_dialog(dialog) != QDialog::Accepted)
        return;
    // Stored before the button is refreshed, since the caption reads the name from here.
    win.lists_section().project_info = dialog.data();
    project_info_flow::update_project_info_button(win);
    win.autosave_project();
}

// The name "Harbour" gives "Project information (Harbour)"; an empty name leaves out the brackets
// as well.
QString project_info_button_text(const QString& project_name)
{
    QString text = QStringLiteral("Project information");
    if (!project_name.isEmpty())
        text += QStringLiteral(" (") + project_name + QLatin1Char(')');
    return text;
}

void update_project_info_button(KelvoranQt& win)
{
    if (win.btn_project_info != nullptr)
        set_display_text(win.btn_project_info,
                         project_info_button_text(project_name(win.lists_section().project_info)));
}

} // namespace project_info_flow

} // namespace kelvoran::ui
