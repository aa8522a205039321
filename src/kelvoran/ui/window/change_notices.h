#pragma once
// Change notices: an edit announces what it changed, and every window part that shows something of
// it refreshes, in one fixed order. The order is the list in register_change_subscribers
// (change_notices.cpp), the one place where a subsystem's window part subscribes; event sites never
// list the refreshes themselves. A subscriber that fails is logged under its name and the next one
// still runs, so the window never shows half of a change.

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace kelvoran::ui {

class KelvoranQt;

// What changed; several at once combine with |.
enum class Change : std::uint32_t {
    None = 0,
    // A PDF entered the project, or left it with what was drawn on it.
    PdfAdded = 1u << 0,
    PdfRemoved = 1u << 1,
    // A page was drawn on the plan (a new page, or the same one again).
    PageShown = 1u << 2,
    // The current PDF's scale was set.
    ScaleChanged = 1u << 3,
    // The project's unit system switched to another one.
    UnitsChanged = 1u << 4,
    // The whole project state was replaced: a project opened, the last session restored.
    ProjectReplaced = 1u << 5,
    // An undo or redo put a snapshot's take-off in place.
    HistoryRestored = 1u << 6,
    // Items, or measurements, were added, edited or removed.
    ItemsChanged = 1u << 7,
    MeasurementsChanged = 1u << 8,
    // Earthworks were added, edited or removed.
    EarthworksChanged = 1u << 9,
    // The template library in memory was replaced or changed from outside the construction tab:
    // read from its file again, or merged with the library a project brought.
    LibraryChanged = 1u << 10,
    // Another classification standard became current, with its code tree.
    StandardChanged = 1u << 11,
    // Phases were drawn, reshaped, renamed, hidden, shown or deleted.
    PhasesChanged = 1u << 12,
};

constexpr Change operator|(Change a, Change b)
{
    return static_cast<Change>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}

constexpr Change operator&(Change a, Change b)
{
    return static_cast<Change>(static_cast<std::uint32_t>(a) & static_cast<std::uint32_t>(b));
}

// Whether changes holds any of wanted.
constexpr bool any_of(Change changes, Change wanted)
{
    return (changes & wanted) != Change::None;
}

struct ChangeSubscriber
{
    // The window part, as logged when it fails and as a test sees it.
    QString name;
    // The changes it refreshes for; it is called with all of the announced ones.
    Change wants = Change::None;
    std::function<void(KelvoranQt& win, Change changes)> refresh;
};

// The window's subscribers in their order, and an observer that tests use to see each call.
struct ChangeNotices
{
    std::vector<ChangeSubscriber> subscribers;
    std::function<void(const QString& subscriber, Change changes)> observer;
    // How many times a project took the place of the one before; work begun for one project (a
    // file read on a worker) compares it before it acts, so that it never lands in another.
    std::uint64_t project_generation = 0;
};

// Fills the window's list once, at construction, in the one documented order.
void register_change_subscribers(KelvoranQt& win);

// Calls, in order, every subscriber that wants any of changes.
void announce(KelvoranQt& win, Change changes);

// The subscribers that a change reaches, in the order they are called.
QStringList subscribers_for(const KelvoranQt& win, Change changes);

} // namespace kelvoran::ui
