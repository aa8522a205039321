#pragma once
// Drawing earthworks: the kind buttons and menu entries, the item dialog that sets up the next
// object, the three drawing modes (polygon, line, height mark) in the plan's handler table, the
// finishes that build the record, re-arming for the next object and Esc. Every new earthwork is
// one undo step, taken before it is added.

#include "kelvoran/geometry/geometry_utils.h"
#include "kelvoran/measuring/tool_mode.h"
#include "kelvoran/project/earthwork_record.h"

#include <QPointF>
#include <QString>

#include <optional>

QT_BEGIN_NAMESPACE
class QDialog;
QT_END_NAMESPACE

namespace kelvoran::ui {

class KelvoranQt;
class ToolHandlers;

namespace earthwork_tools {

void register_tool_handlers(ToolHandlers& table);

// Binds the panel's kind and height-mark buttons and the top bar's Earthworks entries.
void connect_controls(KelvoranQt& win);

// A kind button: level marks start at once; other kinds ask the item dialog first.
void prepare_tool(KelvoranQt& win, const QString& kind);
// Arms the drawing mode of the kind; without the current form the side form starts afresh.
void start_tool(KelvoranQt& win, const QString& kind, bool use_current_form = false);
// The item dialog for a new object of the kind (or the given earthwork); OK writes the side form.
bool open_item_dialog(KelvoranQt& win, const QString& kind, const EarthworkMeasurement* earthwork = nullptr);
// The side form back to its blank state for the kind.
void reset_new_measurement_form(KelvoranQt& win, const QString& kind);

// A double-click: the drawn points become an earthwork of the armed kind.
bool finish_polygon(KelvoranQt& win);
bool finish_linear(KelvoranQt& win);
// A click in the height-mark mode: asks the elevation and places the mark.
void add_level_point(KelvoranQt& win, const QPointF& point);
// The same kind armed again after a finish, with the side form and template kept.
void reactivate_measurement_tool(KelvoranQt& win, const QString& kind, const QString& name);

// Arms the drawing mode for a new earthwork of the template's kind, with the template's settings in
// the side form and the template active for the finish: "Earthwork template active: {name}. Draw
// the new {label}.".
void start_from_template(KelvoranQt& win, const Json& payload,
                         std::optional<QString> template_id = std::nullopt);
// "New from template": the template picker limited to earthwork tools, then the start from it.
void select_template_for_measuring(KelvoranQt& win);

// Esc in a drawing mode: back to select, the new object and its template dropped.
void stop_tool(KelvoranQt& win);
bool drawing_mode(std::optional<ToolMode> mode);

// The live label's text for the points drawn so far, as the finish would store them; empty when
// there is none to give.
QString preview_text(KelvoranQt& win, std::optional<ToolMode> mode, const PointList& points, double pxpm);

// The earthwork the finish would build from the side form and the active template.
EarthworkMeasurement earthwork_from_form(KelvoranQt& win, const QString& kind, const PointList& points);

inline constexpr const char* kStoppedStatus = "Earthworks tool stopped.";
inline constexpr const char* kLoadPdfFirst = "Load a PDF first.";
inline constexpr const char* kScaleWarning =
    "Scale is not set on this PDF page. Area and volume will stay 0.00 until the page scale is set.";

} // namespace earthwork_tools

} // namespace kelvoran::ui
