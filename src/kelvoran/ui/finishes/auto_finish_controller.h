#pragma once
// "Auto Finish Layers" in the window: the method, target item and settings prompts, the room and
// wall dialogs, the queue (finishes/auto_finish_layers), its clean-up (finishes/auto_finish_merge)
// and the creation of every layer in the run's one undo step.

#include <QString>

#include <optional>
#include <set>
#include <vector>

namespace kelvoran::ui {

class KelvoranQt;

namespace auto_finish_controller {

// Binds the Auto menu's "Auto Finish Layers".
void connect_controls(KelvoranQt& win);

void action_auto_finish_layers(KelvoranQt& win);

// "source_walls", "room_perimeter", or none when cancelled.
std::optional<QString> _prompt_auto_finish_creation_mode(KelvoranQt& win);

// The item made a finish layer item and its settings asked; false when a question was cancelled.
bool _configure_auto_finish_layer_target_item(KelvoranQt& win, int index,
                                              const QString& method = QStringLiteral("source_walls"));

// The case-folded group keys of the checked room rows; none when cancelled or without rooms.
std::optional<std::set<QString>> _prompt_auto_finish_room_scope(KelvoranQt& win);

// The ids of the chosen walls among those offered (positions into the window's measurements);
// none when cancelled.
std::optional<std::set<int>> _prompt_auto_finish_source_wall_scope(KelvoranQt& win,
                                                                   const std::vector<std::size_t>& walls);

} // namespace auto_finish_controller

} // namespace kelvoran::ui
