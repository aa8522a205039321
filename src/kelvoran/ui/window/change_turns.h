#pragma once
// A change announced over several turns of the event loop, for a change whose refreshes together
// would hold the window too long (a project opened over the one on screen).

#include "kelvoran/ui/window/change_notices.h"

#include <cstdint>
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

// How many times the window has been repainted so far, counted from the first call. A step of work
// spread over turns that sees it grown since its last step knows that a paint shares its turn, and
// may leave its work to the next turn rather than add to that one.
std::uint64_t window_paints(KelvoranQt& win);
// Paints what waits to be painted in the window now (the changes of the plan's scene among it),
// and says whether the window painted since seen was taken (seen then taken again): a step that
// gets true leaves its work to the next turn, so that the paint has this one to itself.
bool painted_since(KelvoranQt& win, std::uint64_t& seen);

// A step of work spread over turns that leaves its turn to a paint of the window sharing it, once in
// a row: a window that paints every turn still gets its steps done.
struct PaintShare
{
    std::uint64_t seen = 0;
    bool waited = false;

    // Whether the step due now waits for the next turn.
    bool wait_for_paint(KelvoranQt& win);
    // After a step: the paints so far are not the next step's to wait for.
    void stepped(KelvoranQt& win) { seen = window_paints(win); }
};

} // namespace kelvoran::ui
