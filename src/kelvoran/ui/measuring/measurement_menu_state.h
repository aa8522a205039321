#pragma once
// The window-side state of the measurement menu's actions that the project file does not keep.

#include <optional>

namespace kelvoran::ui {

struct MeasurementMenuState
{
    // The opening waiting for the wall it is linked to by hand.
    std::optional<int> _pending_opening_relink_mid;
};

} // namespace kelvoran::ui
