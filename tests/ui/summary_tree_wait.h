#pragma once
// The Email tab builds its summary tree on a worker: a test that reads the tree after showing the
// tab, changing its source or opening a project waits for the tree first, with the deadline of
// event_wait.h.

#include "kelvoran/ui/email/email_composer.h"
#include "ui/event_wait.h"

namespace kelvoran::testing {

// The sub-component list beside it is made on a worker too, and waited for with it.
inline void wait_for_summary_tree(const ui::EmailSendDialog& composer)
{
    wait_until(
        [&composer] { return !composer.summary_tree_building() && !composer.subcomponent_list_building(); });
}

} // namespace kelvoran::testing
