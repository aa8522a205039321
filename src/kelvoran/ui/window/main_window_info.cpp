// The project information dialog and the reference PDF viewer in the window.

#include "kelvoran/ui/window/main_window.h"

#include "kelvoran/project/project_io.h"
#include "kelvoran/ui/pdf/reference_pdf_viewer.h"
#include "kelvoran/ui/project/project_info_dialog.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QAction>
#include <QPushButton>

namespace kelvoran::ui {

void KelvoranQt::connect_info_controls()
{
    bind(*this, act_project_info, "action_project_info", [this] { action_project_info(); });
    // The viewer's entry exists only while its feature is on; its button is hidden otherwise.
    bind(*this, act_show_reference_pdf_viewer, "action_show_reference_pdf_viewer",
         [this] { action_show_reference_pdf_viewer(); });
    bind(*this, btn_reference_pdf_viewer, "action_show_reference_pdf_viewer",
         [this] { action_show_reference_pdf_viewer(); });
}

void KelvoranQt::action_project_info()
{
    project_info_flow::action_project_info(*this);
}

QString KelvoranQt::_project_name() const
{
    return project_name(project_info);
}

void KelvoranQt::_update_project_info_button()
{
    project_info_flow::update_project_info_button(*this);
}

void KelvoranQt::action_show_reference_pdf_viewer()
{
    reference_pdf_viewer::action_show_reference_pdf_viewer(*this);
}

} // namespace kelvoran::ui
