#pragma once
// The state of one open project, as plain data the core can take by reference, in one section per
// subsystem, each in a header of its own: the PDF registry, the standard and codes, the project
// lists, the take-off records, the display settings, phases, the price book and template library,
// the budget stores and the performance switches, which a project file holds; and the contacts,
// per-user memories, undo histories and the session (file, lock, autosave), which it does not.
// ProjectState derives from every section, so the project writer, the reader, undo and the quantity
// code work on one ProjectState, in a test without any window. The window holds its ProjectState
// through ProjectStateOwner and reaches one section at a time (`win.takeoff_section().items`).
//
// What each section writes to the project file, takes over from a restore, puts into an undo
// snapshot and counts is listed once, in project_sections.cpp; a new subsystem adds its struct
// here and its entry there.
//
// Records whose own modules do not exist yet (e-mail log entries, bid packages, quantity sets,
// budget overrides, undo snapshots ...) are kept as JSON values in the form the project file stores
// them; their modules give them types when they land.

#include "kelvoran/project/budget_section.h"
#include "kelvoran/project/contacts_section.h"
#include "kelvoran/project/display_section.h"
#include "kelvoran/project/history_section.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/performance_section.h"
#include "kelvoran/project/phase_section.h"
#include "kelvoran/project/price_section.h"
#include "kelvoran/project/project_lists_section.h"
#include "kelvoran/project/session_section.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/project/user_memory_section.h"

namespace kelvoran {

struct ProjectState : PdfSection,
                      StandardSection,
                      ProjectListsSection,
                      TakeoffSection,
                      DisplaySection,
                      PhaseSection,
                      PriceSection,
                      BudgetSection,
                      PerformanceSection,
                      ContactsSection,
                      UserMemorySection,
                      HistorySection,
                      SessionSection
{
    ProjectState() = default;
    // The open documents cannot be copied; a state object stays where it was made.
    ProjectState(const ProjectState&) = delete;
    ProjectState& operator=(const ProjectState&) = delete;
};

} // namespace kelvoran
