// The window's forwarders of the project file flows (project_controller.h).

#include "kelvoran/ui/main_window.h"
#include "kelvoran/ui/project_controller.h"

namespace kelvoran::ui {

void KelvoranQt::open_project_file(const QString& path)
{
    project_controller::open_project_file(*this, path);
}

} // namespace kelvoran::ui
