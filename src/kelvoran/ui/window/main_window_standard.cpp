// The standard chooser, the custom standards file, the remembered last standard and the price book
// of the current standard key in the window.

#include "kelvoran/ui/window/main_window.h"

#include "kelvoran/base/config.h"
#include "kelvoran/base/logging_utils.h"
#include "kelvoran/codes/custom_standard.h"
#include "kelvoran/prices/price_book.h"
#include "kelvoran/ui/layout/layout_panels.h"
#include "kelvoran/ui/project/project_controller.h"
#include "kelvoran/ui/standards/standard_chooser.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QPushButton>
#include <QVariant>

namespace kelvoran::ui {

void KelvoranQt::connect_standard_controls()
{
    bind(*this, btn_choose_standard, "action_choose_standard", [this] { action_choose_standard(); });
}

void KelvoranQt::action_choose_standard()
{
    standard_chooser::choose_standard(*this);
}

bool KelvoranQt::_action_manage_custom_standard(QWidget* parent_dlg, QComboBox* cbo_class, bool create_new)
{
    return standard_chooser::manage_custom_standard(*this, parent_dlg, cbo_class, create_new).saved;
}

JsonList KelvoranQt::_export_current_standard_rows(const QString& code_system) const
{
    return export_standard_rows(*this, code_system);
}

void KelvoranQt::_save_custom_standard_file(const QString& name, const JsonList& rows,
                                            const std::optional<QString>& unit_system,
                                            const std::optional<QString>& currency,
                                            std::optional<bool> use_codes)
{
    save_custom_standard(*this, name, rows, unit_system, currency, use_codes, custom_standard_home());
}

void KelvoranQt::_load_custom_standard_from_file()
{
    load_custom_standards(*this, *this, custom_standard_home());
}

void KelvoranQt::_remember_last_standard()
{
    remember_last_standard(*this, last_standard_write_path());
}

void KelvoranQt::_load_last_standard()
{
    try {
        if (!apply_last_standard(*this, last_standard_read_path()))
            return;
        _set_active_code_system(classification);
        // The unit system is stored already, so nothing is relabelled; before the layout exists
        // there is no combo box to follow it and no view to refresh.
        _set_unit_system(unit_system, false, false, false);
        _update_standard_button();
    } catch (...) {
        // A last standard that cannot be applied leaves the settings as they were.
    }
}

void KelvoranQt::_update_price_config_path()
{
    const QString key = pricebook_standard_key(classification, unit_system, currency, custom_standard_name);
    ProjectState::price_config_path =
        kelvoran::price_config_path(ProjectState::price_config_dir, key, _active_pricebook_name);
}

void KelvoranQt::_load_price_book()
{
    _update_price_config_path();
    const QString key = pricebook_standard_key(classification, unit_system, currency, custom_standard_name);
    AutosaveEnv& env = project_controller::autosave_env(*this);
    try {
        ActivePriceBook active =
            load_active_price_book(ProjectState::price_config_dir, key, _active_pricebook_name);
        ProjectState::price_config_path = active.path;
        material_price_rules = std::move(active.book.materials);
        labor_price_rules = std::move(active.book.labor);
    } catch (...) {
        // The file is there but holds no book: writing the rules in memory over it would lose it.
        env.price_book_file_loaded = false;
        throw;
    }
    env.price_book_file_loaded = true;
    // The price book selector and the Unit Prices tab show these rules once that tab is built.
}

} // namespace kelvoran::ui
