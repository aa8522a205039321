#pragma once
// The "Project information" dialog and its flow in the window: the project's name and address and
// the client's and project user's contacts are edited here; the e-mail signature belongs to the
// signature editor and only passes through.

#include "kelvoran/base/json_io.h"
#include "kelvoran/ui/window/change_notices.h"

#include <QDialog>
#include <QString>

#include <optional>
#include <string>
#include <utility>
#include <vector>

QT_BEGIN_NAMESPACE
class QPushButton;
class QWidget;
QT_END_NAMESPACE

namespace kelvoran::ui {

class KelvoranQt;
class SelectAllLineEdit;

class ProjectInfoDialog : public QDialog
{
    Q_OBJECT

public:
    // A modal editor of the map's nine contact fields; a map that is not one counts as empty.
    ProjectInfoDialog(QWidget* parent, const Json& info);

    // The map given, with the nine fields set to their edits' trimmed texts and the signature text it
    // held; every other key unchanged.
    Json data() const;

    // The edit of a contact key ("project_name", "client_email", ...); nullptr for any other key.
    SelectAllLineEdit* field(const std::string& key) const;

    SelectAllLineEdit* edit_project_name = nullptr;
    SelectAllLineEdit* edit_project_address = nullptr;
    SelectAllLineEdit* edit_client_name = nullptr;
    SelectAllLineEdit* edit_client_email = nullptr;
    SelectAllLineEdit* edit_client_phone = nullptr;
    SelectAllLineEdit* edit_user_name = nullptr;
    SelectAllLineEdit* edit_user_role = nullptr;
    SelectAllLineEdit* edit_user_email = nullptr;
    SelectAllLineEdit* edit_user_phone = nullptr;
    QPushButton* btn_save = nullptr;
    QPushButton* btn_cancel = nullptr;

private:
    // The map as given; its signature text is what data() passes on.
    Json _info;
    std::vector<std::pair<std::string, SelectAllLineEdit*>> _fields;
};

namespace project_info_flow {

// Connects and enables the File menu's project information entry.
void connect_controls(KelvoranQt& win);

// Change notices: a replaced project's name on the project-information button.
void on_change(KelvoranQt& win, Change changes);

// The File menu entry: runs the dialog over the window's project information through the window's
// prompts; when saved, stores it, refreshes the display and requests an autosave. Cancelling
// changes nothing.
void action_project_info(KelvoranQt& win);

// "Project information", with " (<name>)" when the project has a name, on the window's
// project-information button, when it has one.
void update_project_info_button(KelvoranQt& win);

// The button text for a project name (trimmed already).
QString project_info_button_text(const QString& project_name);

} // namespace project_info_flow

} // namespace kelvoran::ui
