#pragma once
// The window's project state, held apart from the window's header: the window derives from this
// owner, which names each section of the state without defining it. A controller includes the
// section headers it reads (kelvoran/project/takeoff_section.h for the records, ...), so a change
// to one section rebuilds the code that uses that section, not everything that sees the window.
// Code that takes the whole state (the project file, undo, the budget build) is handed the window
// and gets the ProjectState through the conversion below; code that takes one section is handed the
// window the same way.

#include <memory>

namespace kelvoran {
struct ProjectState;
struct PdfSection;
struct StandardSection;
struct ProjectListsSection;
struct TakeoffSection;
struct DisplaySection;
struct PhaseSection;
struct PriceSection;
struct BudgetSection;
struct PerformanceSection;
struct ContactsSection;
struct UserMemorySection;
struct HistorySection;
struct SessionSection;
} // namespace kelvoran

namespace kelvoran::ui {

class ProjectStateOwner
{
public:
    ProjectStateOwner();
    ~ProjectStateOwner();
    ProjectStateOwner(const ProjectStateOwner&) = delete;
    ProjectStateOwner& operator=(const ProjectStateOwner&) = delete;

    ProjectState& project_state() { return *state_; }
    const ProjectState& project_state() const { return *state_; }
    operator ProjectState&() { return *state_; }
    operator const ProjectState&() const { return *state_; }

    PdfSection& pdf_section() { return *pdf_part_; }
    const PdfSection& pdf_section() const { return *pdf_part_; }
    operator PdfSection&() { return *pdf_part_; }
    operator const PdfSection&() const { return *pdf_part_; }
    StandardSection& standard_section() { return *standard_part_; }
    const StandardSection& standard_section() const { return *standard_part_; }
    operator StandardSection&() { return *standard_part_; }
    operator const StandardSection&() const { return *standard_part_; }
    ProjectListsSection& lists_section() { return *lists_part_; }
    const ProjectListsSection& lists_section() const { return *lists_part_; }
    operator ProjectListsSection&() { return *lists_part_; }
    operator const ProjectListsSection&() const { return *lists_part_; }
    TakeoffSection& takeoff_section() { return *takeoff_part_; }
    const TakeoffSection& takeoff_section() const { return *takeoff_part_; }
    operator TakeoffSection&() { return *takeoff_part_; }
    operator const TakeoffSection&() const { return *takeoff_part_; }
    DisplaySection& display_section() { return *display_part_; }
    const DisplaySection& display_section() const { return *display_part_; }
    operator DisplaySection&() { return *display_part_; }
    operator const DisplaySection&() const { return *display_part_; }
    PhaseSection& phase_section() { return *phase_part_; }
    const PhaseSection& phase_section() const { return *phase_part_; }
    operator PhaseSection&() { return *phase_part_; }
    operator const PhaseSection&() const { return *phase_part_; }
    PriceSection& price_section() { return *price_part_; }
    const PriceSection& price_section() const { return *price_part_; }
    operator PriceSection&() { return *price_part_; }
    operator const PriceSection&() const { return *price_part_; }
    BudgetSection& budget_section() { return *budget_part_; }
    const BudgetSection& budget_section() const { return *budget_part_; }
    operator BudgetSection&() { return *budget_part_; }
    operator const BudgetSection&() const { return *budget_part_; }
    PerformanceSection& performance_section() { return *performance_part_; }
    const PerformanceSection& performance_section() const { return *performance_part_; }
    operator PerformanceSection&() { return *performance_part_; }
    operator const PerformanceSection&() const { return *performance_part_; }
    ContactsSection& contacts_section() { return *contacts_part_; }
    const ContactsSection& contacts_section() const { return *contacts_part_; }
    operator ContactsSection&() { return *contacts_part_; }
    operator const ContactsSection&() const { return *contacts_part_; }
    UserMemorySection& memory_section() { return *memory_part_; }
    const UserMemorySection& memory_section() const { return *memory_part_; }
    operator UserMemorySection&() { return *memory_part_; }
    operator const UserMemorySection&() const { return *memory_part_; }
    HistorySection& history_section() { return *history_part_; }
    const HistorySection& history_section() const { return *history_part_; }
    operator HistorySection&() { return *history_part_; }
    operator const HistorySection&() const { return *history_part_; }
    SessionSection& session_section() { return *session_part_; }
    const SessionSection& session_section() const { return *session_part_; }
    operator SessionSection&() { return *session_part_; }
    operator const SessionSection&() const { return *session_part_; }

private:
    std::unique_ptr<ProjectState> state_;
    // The sections of state_, taken once: reaching a base of ProjectState needs its definition,
    // which this header leaves out.
    PdfSection* pdf_part_;
    StandardSection* standard_part_;
    ProjectListsSection* lists_part_;
    TakeoffSection* takeoff_part_;
    DisplaySection* display_part_;
    PhaseSection* phase_part_;
    PriceSection* price_part_;
    BudgetSection* budget_part_;
    PerformanceSection* performance_part_;
    ContactsSection* contacts_part_;
    UserMemorySection* memory_part_;
    HistorySection* history_part_;
    SessionSection* session_part_;
};

} // namespace kelvoran::ui
