#pragma once
// Schedule rows made into opening items: the review's cells read back into rows, the take-off
// templates that may be given to them, the item each row updates or creates, and the openings
// already measured with that item brought to the schedule's sizes. Plain rules on the project
// state; the window's importer asks for the files, runs the review, takes the undo step and
// refreshes.

#include "kelvoran/base/json_io.h"
#include "kelvoran/openings/opening_links.h"
#include "kelvoran/openings/opening_placement.h"
#include "kelvoran/openings/opening_schedule.h"
#include "kelvoran/project/item_record.h"
#include "kelvoran/project/measurement_record.h"

#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace kelvoran {

struct ProjectState;

// ---- The review -------------------------------------------------------------------------------

// One line of the review as the user left it.
struct ScheduleReviewLine
{
    bool import = true;
    QString code;
    // "window" or "door".
    QString kind;
    QString qty_text;
    QString width_text;
    QString height_text;
    QString name;
    std::optional<Json> template_payload;
    // Taken from the parsed row, never from the table.
    QString description;
    QString source;
};

struct ScheduleReviewResult
{
    std::vector<OpeningSpecRow> rows;
    // The 1-based line whose number could not be read; then no row is taken at all.
    std::optional<int> invalid_line;
};

// The largest size (m) and quantity a review cell may hold: beyond them a text is no size or count
// an opening can have ("1e30"), and is refused like a text that is no number.
inline constexpr double kScheduleMaxSizeM = 1000.0;
inline constexpr double kScheduleMaxQty = 1.0e6;

// The checked lines in order: the quantity is the whole part of its number, widths and heights may
// have a decimal comma, all at least 0; lines with an empty code or name, or a quantity, width or
// height of 0 are left out.
ScheduleReviewResult schedule_rows_from_review(const std::vector<ScheduleReviewLine>& lines);

// The review lines of parsed rows, as the table first shows them.
std::vector<ScheduleReviewLine> schedule_review_lines(const std::vector<OpeningSpecRow>& rows);

// ---- Templates --------------------------------------------------------------------------------

// A template of a door, window or opening tool or kind, or with a door-leaf, window-sill or opening
// calculation method among its sub-components.
bool _is_opening_template(const Json& payload);
// "<code> - <name> [<tool>] (<n> sub)", as the review's template choices show it.
QString opening_template_label(const Json& payload);
// (label, template) of the library's opening templates, by label ignoring case.
std::vector<std::pair<QString, Json>> _template_options(const JsonList& library);

// ---- The import -------------------------------------------------------------------------------

// The first item whose schedule code is the row's code, or (any case, blanks aside) whose name is
// the row's name and which is a Count item; -1 when there is none. An item of another type that
// only shares the name is left alone: the row gets a Count item of its own beside it.
int find_schedule_item(const std::vector<Item>& items, const OpeningSpecRow& row);

// The row's name, Count type and unit, opening defaults and schedule fields on the item; the marker
// icon only when the item has none.
void write_schedule_fields(Item& item, const OpeningSpecRow& row, const QString& count_unit);

struct ScheduleImportServices
{
    // The Count unit of the unit system.
    QString count_unit = QStringLiteral("pcs");
    // The template's prefill for an item, name kept; a failure (or none given) uses the template.
    std::function<Json(const Json& payload)> prefill;
    // The next item code of a class; a failure gives the class itself.
    CodeAssigner assign_item_code;
};

// The row's template on the item: sub-components (main-item rows resolved), code, and the marker
// and label looks the prefill or the template carries. Nothing without a template.
void _apply_template_to_item(Item& item, const OpeningSpecRow& row, const ScheduleImportServices& services);

// Every measurement of the item made a one-piece Count opening of the row's sizes; one without a
// parent and with a point is linked by the parent rule (`parents` may be null: no linking).
void _sync_existing_measurements_to_opening(std::vector<Measurement>& measurements, int item_index,
                                            const Item& item, const OpeningSpecRow& row,
                                            OpeningParentSearch* parents);

struct ScheduleImportCounts
{
    int created = 0;
    int updated = 0;
};

// Each row in order updates the item it finds or appends a new Count item (its colour the next
// Count colour), then takes the template and re-syncs the item's measurements. Items appended stay
// at the end; the caller re-sorts.
ScheduleImportCounts import_schedule_rows(ProjectState& state, const std::vector<OpeningSpecRow>& rows,
                                          const ScheduleImportServices& services);

// "Some opening schedule PDF-s could not be read:" and the first six failures, then "...and N more".
QString schedule_failures_text(const std::vector<std::pair<QString, QString>>& failures);
// "Imported N opening type(s) from M PDF(s). Created c, updated u."
QString schedule_import_summary(int rows, int files, const ScheduleImportCounts& counts);

} // namespace kelvoran
