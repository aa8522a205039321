#pragma once
// The sub-rows an earthwork is priced by: the rows a new earthwork starts with, the automatic slope
// backfill row of an excavation, the renaming of older default deduction modes, the template made
// from an earthwork, and which kinds of other earthworks a deduction mode takes away.

#include "kelvoran/base/json_io.h"
#include "kelvoran/project/earthwork_record.h"

#include <QString>

#include <vector>

namespace kelvoran {

// A deep copy of the active template's rows when it has any; else one volume row for stripping,
// excavation and fill (named `name`, or the kind's label), the cross-section rows for roads, pipes
// and cables (a pipe named like a cable takes the cable rows), and nothing for level marks.
std::vector<Json> default_earthwork_subcomponents(const QString& kind, const QString& name,
                                                  const Json* active_template_payload,
                                                  const QString& volume_unit);

// Keeps one "Slope backfill" row on an excavation while its flag is set and none otherwise; the
// user's name, unit, codes and deduction mode of an existing row stay. Whether the rows changed.
bool sync_earthwork_slope_backfill_row(EarthworkMeasurement& earthwork, const QString& volume_unit);

// Default trench and road excavation rows once deducted stripping only; they deduct excavation too
// now. Whether the rows changed.
bool normalize_default_earthwork_deduction_modes(EarthworkMeasurement& earthwork);

// The take-off template made from an earthwork.
Json earthwork_template_payload_from_measurement(const EarthworkMeasurement& earthwork,
                                                 const QString& default_unit);

// "stripping", "excavation" and "fill" as a deduction mode (trimmed, any case) names them; nothing
// for a mode that deducts nothing.
std::vector<QString> earthwork_deduction_kinds(const QString& mode);

} // namespace kelvoran
