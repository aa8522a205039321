#pragma once
// "Build from pricebook" on the active item: its sub-components rebuilt in the builder dialog from
// the active book's material rules, stored in one undo step.

namespace kelvoran::ui {

class KelvoranQt;

namespace pricebook_builder {

// Undo label of the rebuild.
inline constexpr const char* BUILD_UNDO = "Build sublayers from pricebook";

// Without an active item or without material rules a box says so. On acceptance the item's
// sub-components become the dialog's layers (either accept button), a footprint sum above zero
// becomes the item's thickness and footprint thickness, the Wall thickness follows the layers,
// and a summary refresh and an autosave are requested. Cancel changes nothing.
void action_build_from_pricebook(KelvoranQt& win);

} // namespace pricebook_builder

} // namespace kelvoran::ui
