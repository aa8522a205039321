#pragma once
// Construction templates read from a construction table on the plan: the construction tab's
// "Import auto from PDF" starts a rectangle capture on the current page, the words inside it go
// through the table reader (auto/construction_import.h), the user reviews the templates, and the
// ticked ones go into the template library as automatic templates (the tab's "Auto" list).

#include "kelvoran/base/json_io.h"

#include <QRectF>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace kelvoran::ui {

class KelvoranQt;

namespace auto_import_controller {

// Binds the construction tab's "Import auto from PDF".
void connect_controls(KelvoranQt& win);

// Starts the capture: "Load a PDF first." without a current PDF.
void start_auto_construction_import_from_pdf(KelvoranQt& win);
// Whether the rectangle being captured is a construction table.
bool capture_pending(const KelvoranQt& win);
// Ends a pending capture without reading anything (Esc, a tool button).
void cancel_capture(KelvoranQt& win);

// The released rectangle (scene coordinates): extraction, review and hand-over.
void _handle_auto_construction_import_rect(KelvoranQt& win, const QRectF& scene_rect);
// The templates read from the rectangle on the current page; empty when nothing is recognised or
// the page cannot be read.
std::vector<Json> _extract_auto_construction_templates_from_rect(KelvoranQt& win, const QRectF& scene_rect);
// One column's template with the window's units, code tree and classification.
std::optional<Json> _auto_construction_template_from_lines(const KelvoranQt& win, const QString& code,
                                                           const QStringList& lines);
// The review dialog: the ticked rows with their edits, or nothing when cancelled.
std::optional<std::vector<Json>> _review_auto_construction_templates(KelvoranQt& win,
                                                                     const std::vector<Json>& rows);
// Adds reviewed templates to the library, shows the "Auto" list and saves the library (an autosave
// is requested instead when that fails). Returns the number of templates the library kept.
int apply_auto_construction_import(KelvoranQt& win, const std::vector<Json>& rows);

} // namespace auto_import_controller

} // namespace kelvoran::ui
