#pragma once
// The few helpers every part of the window uses the same way: the status line, connecting a control
// to its operation, and running a step whose failure must not stop the steps after it. The prompt
// seam (prompt_seam.h) is the fourth.

#include "kelvoran/base/logging_utils.h"
#include "kelvoran/ui/window/main_window.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QString>

#include <concepts>
#include <exception>
#include <type_traits>
#include <utility>

namespace kelvoran::ui {

// Shows text on the status line; nothing before the line exists.
void set_status(KelvoranQt& win, const QString& text);

// A control built disabled is connected to its operation now: enabled, its pending operation
// cleared.
void mark_bound(QObject* control);

// Connects a control to fn through safe_slot, so that a failure is logged under where and shown on
// the status line, and enables it. Nothing for a null control. The signal is the control's own: an
// action's triggered, a button's clicked (toggled when fn takes the checked state), a combo box's
// currentIndexChanged (fn may take the index).
template <class Control, class Fn> void bind(KelvoranQt& win, Control* control, const char* where, Fn fn)
{
    if (control == nullptr)
        return;
    auto slot = safe_slot(QString::fromLatin1(where), std::move(fn), &win, true);
    if constexpr (std::is_base_of_v<QAction, Control>) {
        QObject::connect(control, &QAction::triggered, &win, std::move(slot));
    } else if constexpr (std::is_base_of_v<QComboBox, Control>) {
        QObject::connect(control, &QComboBox::currentIndexChanged, &win, std::move(slot));
    } else if constexpr (std::is_base_of_v<QAbstractButton, Control>) {
        if constexpr (std::invocable<Fn&, bool>)
            QObject::connect(control, &QAbstractButton::toggled, &win, std::move(slot));
        else
            QObject::connect(control, &QAbstractButton::clicked, &win, std::move(slot));
    } else {
        static_assert(std::is_base_of_v<QAction, Control>, "bind knows actions, buttons and combo boxes");
    }
    mark_bound(control);
}

// Runs one step whose failure must not stop what follows it. With a place name the failure is
// logged under it in the window's error log; without one it is dropped, for steps whose outcome is
// shown either way.
template <class Step> void guarded_step(KelvoranQt& win, const char* where, Step&& step) noexcept
{
    try {
        std::forward<Step>(step)();
    } catch (const std::exception& failure) {
        if (where != nullptr)
            win._log_exception(QString::fromLatin1(where), failure);
    } catch (...) {
        if (where != nullptr)
            win._log_exception(QString::fromLatin1(where));
    }
}

} // namespace kelvoran::ui
