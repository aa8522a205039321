/*
 * Creates the project state and takes a pointer to each of its sections, in the one place where
 * the full definition needed for that is included.
 */
#include "kelvoran/ui/window/project_state_owner.h"

#include "kelvoran/project/project_state.h"

namespace kelvoran::ui {

// state_ is declared before the section pointers, and members are initialised in declaration
// order, so state_.get() is already valid for each of them.
ProjectStateOwner::ProjectStateOwner()
    : state_(std::make_unique<ProjectState>())
    , pdf_part_(state_.get())
    , standard_part_(state_.get())
    , lists_part_(state_.get())
    , takeoff_part_(state_.get())
    , display_part_(state_.get())
    , phase_part_(state_.get())
    , price_part_(state_.get())
    , budget_part_(state_.get())
    , performance_part_(state_.get())
    , contacts_part_(state_.get())
    , memory_part_(state_.get())
    , history_part_(state_.get())
    , session_part_(state_.get())
{
}

// Defaulted here and not in the header, because unique_ptr can delete a ProjectState only where
// the type is complete.
ProjectStateOwner::~ProjectStateOwner() = default;

} // namespace kelvoran::ui
