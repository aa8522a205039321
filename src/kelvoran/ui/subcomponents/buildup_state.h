#pragma once
// The window-side state of sub-components read from the drawing or from text: the build-up
// reader, and the item that waits for the rectangle by its identity, so that a re-sort or an undo
// while the user drags cannot hand the rows to another item.

#include "kelvoran/templates/buildup_reader.h"

#include <cstdint>
#include <optional>

namespace kelvoran::ui {

struct BuildupWindowState
{
    PdfWallLayerService _layer_service;
    std::optional<std::uint64_t> _pending_sub_item_uid;
};

} // namespace kelvoran::ui
