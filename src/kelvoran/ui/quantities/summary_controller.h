#pragma once
// The end of a summary refresh: what runs once the stored measurement values are current. The
// quantity engine fills the sub-component table, the project summary and the budget schedule in
// here; what every refresh already does is the autosave request, which also marks the project as
// changed, so an undone step or a scale change reaches the autosave file and the close flow.

namespace kelvoran::ui {

class KelvoranQt;

namespace summary_controller {

// Requests an autosave (marking the project changed). A failure is logged under
// "refresh_summaries" and goes no further.
void refresh_summaries(KelvoranQt& win) noexcept;

} // namespace summary_controller

} // namespace kelvoran::ui
