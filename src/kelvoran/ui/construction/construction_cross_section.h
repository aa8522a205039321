#pragma once
// The builder's "Pipe trench", "Cable trench" and "Road build-up": the edit target's sub-components
// replaced by the ready-made rows of that cross-section, after the target's tool is checked.

#include <QString>

namespace kelvoran::ui {

class KelvoranQt;

namespace construction_controller {

// kind "pipe", "cable" or "road".
void construction_apply_cross_section_template(KelvoranQt& win, const QString& kind);

} // namespace construction_controller

} // namespace kelvoran::ui
