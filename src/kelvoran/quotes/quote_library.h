#pragma once
// Saved quotes inside the project's quote map, and the per-user quote templates file: a template is
// the look of a quote (every setting but the client, offer number and date) with its logo, under a
// name, usable in any project. The file is replaced only after a temporary file was written whole.

#include "kelvoran/base/json_io.h"

#include <QDateTime>
#include <QString>

#include <map>
#include <optional>

namespace kelvoran::quotes {

// --- saved quotes -------------------------------------------------------------------------------

// A deep copy of the quote's settings, logo and rows under the name, stamped at the given time.
Json _current_quote_snapshot(const Json& quote_state, const QString& name,
                             const QDateTime& now = QDateTime::currentDateTime());
// "<name>   total <total>   <saved_at>".
QString _quote_snapshot_label(const Json& snapshot);
// The place of the snapshot named exactly so (letter case counts), or none.
std::optional<std::size_t> find_saved_quote(const Json& quote_state, const QString& name);
// Stores the snapshot: in the place of the one of the same name when replace is set, else appended.
void store_saved_quote(Json& quote_state, Json snapshot, bool replace);
// Makes the snapshot the current quote: settings, logo and rows copied; the title the snapshot's
// name ("Price offer" without one) when its settings have none. Saved quotes stay.
void _load_project_quote(Json& quote_state, const Json& snapshot);
// A copy of the snapshot under the new name, stamped now, appended.
void duplicate_saved_quote(Json& quote_state, std::size_t index, const QString& name,
                           const QDateTime& now = QDateTime::currentDateTime());
// The number of saved quotes that are maps.
int saved_quote_count(const Json& quote_state);

// --- templates ----------------------------------------------------------------------------------

// Name to template ({settings, logo}).
using QuoteTemplates = std::map<QString, Json>;

// What the file holds: nothing when it is missing, unreadable or not an object; its "templates"
// member, else the whole object, when that is an object.
QuoteTemplates _load_quote_templates(const QString& path);
// Whether the file is there but holds no templates map (so a save keeps it aside first).
bool is_unreadable_templates_file(const QString& path);
// {"templates": map} through a temporary file of its own; throws FileWriteError.
void _save_quote_templates(const QString& path, const QuoteTemplates& templates);

// The template of the settings (the template keys they hold) and logo.
Json quote_template_of(const Json& settings, const Json& logo);
// The template's keys copied into the settings, its logo (when it has that member) replacing the
// quote's; rows, client, offer number and date stay. False for a template that is no map.
bool apply_quote_template(Json& quote_state, const Json& quote_template);

} // namespace kelvoran::quotes
