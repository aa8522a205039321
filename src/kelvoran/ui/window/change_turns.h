#pragma once
// A change announced over several turns of the event loop, for a change whose refreshes together
// would hold the window too long (a project opened over the one on screen).

#include "kelvoran/ui/window/change_notices.h"

#include <functional>

namespace kelvoran::ui {

// The calls of announce in the same order, one subscriber for each turn of the event loop, so that
// the window paints between them; the user's input is held meanwhile. Returns once every one has
// run: true, or false when the window went away in the middle (then nothing of it may be touched).
bool announce_in_turns(KelvoranQt& win, Change changes);

// Called by a subscriber: the rest of its refresh, in the next turn while an announcement runs in
// turns (before the next subscriber, so the order stays that of announce), else at once.
void in_the_next_turn(std::function<void()> step);
// The same once ready() holds, asked a turn at a time meanwhile (work on a worker the refresh waits
// for, while the window paints); without turns it is waited for at once.
void in_turns_once(std::function<bool()> ready, std::function<void()> step);
// Called by a subscriber: announce, its subscribers each in a turn of its own after the rest of
// this refresh while an announcement runs in turns (before its next subscriber), else at once.
void announce_in_next_turns(KelvoranQt& win, Change changes);

} // namespace kelvoran::ui
