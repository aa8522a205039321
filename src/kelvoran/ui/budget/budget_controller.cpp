#include "kelvoran/ui/budget/budget_controller.h"

#include "kelvoran/ui/layout/layout_budget_tab.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QSignalBlocker>

namespace kelvoran::ui::budget_controller {

namespace {

void show_text(QLineEdit* edit, const QString& text)
{
    if (edit == nullptr || edit->text() == text)
        return;
    const QSignalBlocker blocker(edit);
    edit->setText(text);
}

void show_value(QDoubleSpinBox* spin, double value)
{
    if (spin == nullptr)
        return;
    const QSignalBlocker blocker(spin);
    spin->setValue(value);
}

QString root_code_or_default(const QString& text)
{
    const QString code = text.trimmed();
    return code.isEmpty() ? QStringLiteral("1") : code;
}

} // namespace

void on_change(KelvoranQt& win, Change changes)
{
    if (any_of(changes, Change::ProjectReplaced))
        guarded_step(win, "open_project_budget_texts", [&win] { show_budget_default_texts(win); });
    guarded_step(win, "open_project_planyard", [&win] { show_planyard_settings(win); });
}

void update_performance_toggle_buttons(KelvoranQt& win)
{
    budget_tab::apply_performance_toggle_buttons(win.btn_autosave_toggle, win.btn_auto_budget_toggle,
                                                 win._autosave_enabled, win._auto_budget_refresh_mode,
                                                 win._budget_dirty);
}

void show_budget_default_texts(KelvoranQt& win)
{
    show_text(win.budget_auto_comment, win._budget_auto_comment);
    show_text(win.budget_auto_price_origin, win._budget_auto_price_origin);
}

void show_planyard_settings(KelvoranQt& win)
{
    guarded_step(win, nullptr,
                 [&win] { show_value(win.spin_planyard_budget_percent, win._planyard_budget_percent); });
    guarded_step(win, nullptr,
                 [&win] { show_value(win.spin_planyard_client_percent, win._planyard_client_percent); });
    guarded_step(win, nullptr,
                 [&win] { show_value(win.spin_planyard_target_percent, win._planyard_target_percent); });
    guarded_step(win, nullptr, [&win] {
        if (win.chk_planyard_root_category == nullptr)
            return;
        const QSignalBlocker blocker(win.chk_planyard_root_category);
        win.chk_planyard_root_category->setChecked(win._planyard_root_enabled);
    });
    guarded_step(win, nullptr, [&win] {
        show_text(win.edit_planyard_root_code, root_code_or_default(win._planyard_root_code));
    });
    guarded_step(win, nullptr, [&win] { show_text(win.edit_planyard_root_name, win._planyard_root_name); });
}

void copy_budget_edits_into_state(KelvoranQt& win) noexcept
{
    guarded_step(win, nullptr, [&win] {
        if (win.budget_auto_comment != nullptr)
            win._budget_auto_comment = win.budget_auto_comment->text().trimmed();
    });
    guarded_step(win, nullptr, [&win] {
        if (win.budget_auto_price_origin != nullptr)
            win._budget_auto_price_origin = win.budget_auto_price_origin->text().trimmed();
    });
    guarded_step(win, nullptr, [&win] {
        if (win.chk_planyard_root_category != nullptr)
            win._planyard_root_enabled = win.chk_planyard_root_category->isChecked();
    });
    guarded_step(win, nullptr, [&win] {
        if (win.edit_planyard_root_code != nullptr)
            win._planyard_root_code = root_code_or_default(win.edit_planyard_root_code->text());
    });
    guarded_step(win, nullptr, [&win] {
        if (win.edit_planyard_root_name != nullptr)
            win._planyard_root_name = win.edit_planyard_root_name->text().trimmed();
    });
}

} // namespace kelvoran::ui::budget_controller
