/*
 * Replaces the sub-component rows of the edit target with the ready-made rows of a pipe, cable or
 * road cross-section. The target's tool, and for an earthwork its kind, decide whether the
 * cross-section fits; a refusal or a declined confirmation returns before the rows are replaced.
 * The new rows are normalised with the target's code first, then put into the table, and an
 * earthwork also gets a unit that suits them. The builder is refilled last so that it shows the
 * target as it now stands.
 */
#include "kelvoran/ui/construction/construction_cross_section.h"

#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/templates/construction_rows.h"
#include "kelvoran/templates/construction_vocabulary.h"
#include "kelvoran/templates/cross_section_rows.h"
#include "kelvoran/ui/construction/construction_controller.h"
#include "kelvoran/ui/construction/construction_row_tools.h"
#include "kelvoran/ui/construction/construction_tab_state.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QTableWidget>

namespace kelvoran::ui::construction_controller {

namespace {

// Gives null when the edit mode is not "earthwork" or no earthwork is active. The pointer leads
// into the section's own list, so it is fetched again after the rows are applied and not kept
// across that call.
EarthworkMeasurement* earthwork_target(KelvoranQt& win)
{
    if (win._construction->_construction_edit_mode != QLatin1String("earthwork"))
        return nullptr;
    const int index = _active_earthwork_index(win);
    return index >= 0 ? &win.takeoff_section().earthworks[static_cast<std::size_t>(index)] : nullptr;
}

} // namespace

void construction_apply_cross_section_template(KelvoranQt& win, const QString& kind)
{
    const QString title = QStringLiteral("Cross-section");
    if (!_ensure_sublayer_target(win, title))
        return;
    const Json record = _active_takeoff_payload(win);
    EarthworkMeasurement* earthwork = earthwork_target(win);
    const QString earthwork_kind = earthwork != nullptr ? earthwork->kind.trimmed().toLower() : QString();
    const QString tool = (earthwork != nullptr ? _earthwork_tool_for_kind(earthwork->kind)
                                               : first_record_text(record, {"type", "tool", "typ"}).trimmed())
                             .toLower();

    if (kind == QLatin1String("pipe") || kind == QLatin1String("cable")) {
        // An earthwork of either line kind accepts both trench templates: kind "Cable" is lowered
        // to "cable" and passes for "pipe" too.
        const bool line_earthwork =
            earthwork_kind == QLatin1String("pipe") || earthwork_kind == QLatin1String("cable");
        if (tool != QLatin1String("linear") && !line_earthwork) {
            win.prompts.information(
                &win, title, QStringLiteral("Pipe/cable trench templates are for linear pipe/cable items."));
            return;
        }
    }
    if (kind == QLatin1String("road")) {
        static const QStringList refused_kinds{"pipe", "cable", "planned_level", "existing_level"};
        if (tool == QLatin1String("count") || tool == QLatin1String("linear") ||
            (earthwork != nullptr && refused_kinds.contains(earthwork_kind))) {
            win.prompts.information(
                &win, title, QStringLiteral("Road build-up template is for area or road/polygon items."));
            return;
        }
    }

    QString code = first_record_text(record, {"standard_code", "evs_class", "evs_code"}).trimmed();
    if (code.isEmpty())
        code = _selected_builder_code(win).trimmed();
    const std::vector<Json> rows =
        normalize_rows_for_edit_target(win, _cross_section_template_rows(kind), code);

    const QTableWidget* table = win.construction_sublayer_table;
    // The row count is tested before confirm, so an empty table is filled without a question.
    if (table != nullptr && table->rowCount() > 0 &&
        !confirm(win.prompts, &win, title,
                 QStringLiteral("Replace existing sublayers with this cross-section template?")))
        return;

    _apply_sublayer_payloads_to_table(win, rows, true);
    // After the rows, so that the undo step of the new rows takes the unit back with them.
    if (EarthworkMeasurement* target = earthwork_target(win)) {
        // A road build-up sets m2 over any earlier unit. A trench fills in m just where the unit
        // is blank, so an earthwork measured in m3 keeps it.
        if (kind == QLatin1String("road"))
            target->unit = QStringLiteral("m2");
        else if (target->unit.trimmed().isEmpty())
            target->unit = QStringLiteral("m");
        _persist_target(win);
    }
    _populate_takeoff_builder(win);
    set_status(win, QStringLiteral("Applied %1 cross-section template.").arg(kind));
}

} // namespace kelvoran::ui::construction_controller
