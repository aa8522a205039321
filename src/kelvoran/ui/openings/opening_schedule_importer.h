#pragma once
// "Import opening schedule PDF..." in the File menu: the window and door schedules of PDF files
// read on a worker (opening_schedule.h), reviewed in "Import opening schedule", and each accepted
// type made into or updating one Count opening item with its schedule fields and template, its
// openings already measured following its sizes (opening_schedule_import.h). One undo step for the
// whole import, taken before the first change.

#include "kelvoran/openings/opening_schedule.h"
#include "kelvoran/ui/openings/opening_schedule_review_dialog.h"

#include <optional>
#include <vector>

QT_BEGIN_NAMESPACE
class QWidget;
QT_END_NAMESPACE

namespace kelvoran::ui {

class KelvoranQt;

namespace opening_schedule_importer {

void import_opening_spec_pdf(KelvoranQt& win);

// The accepted rows, or nothing when the review is cancelled or a number cannot be read (after
// its warning).
std::optional<std::vector<OpeningSpecRow>> _review_rows(KelvoranQt& win,
                                                        const std::vector<OpeningSpecRow>& rows);

// The opening templates of the window's template library, by label.
OpeningTemplateOptions _template_options(const KelvoranQt& win);

void connect_controls(KelvoranQt& win);

inline constexpr const char* kImportScheduleUndoNote = "Import opening schedule";

} // namespace opening_schedule_importer

} // namespace kelvoran::ui
