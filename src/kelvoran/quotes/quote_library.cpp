/*
 * Keeps named copies of a quote inside its own state and moves reusable look settings to and from
 * a template file. A snapshot is built from the current state, stored in the state's
 * "saved_quotes" list, and later loaded back over the settings, logo and rows. Templates carry
 * just the permitted setting keys and the logo, never rows. Functions that change the state obtain
 * it through _state first, and those that replace its parts call _state once more at the end.
 */
#include "kelvoran/quotes/quote_library.h"

#include "kelvoran/quotes/quote_state.h"

#include <QFile>
#include <QFileInfo>

namespace kelvoran::quotes {

// Each part is copied, so later edits to the quote do not reach the snapshot. The list of saved
// quotes is left out, which keeps snapshots from nesting. A part of the wrong kind becomes an
// empty object or array, and a missing logo becomes null.
Json _current_quote_snapshot(const Json& quote_state, const QString& name, const QDateTime& now)
{
    Json snapshot = Json::object();
    snapshot["name"] = to_json(name);
    snapshot["saved_at"] = to_json(now.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")));
    const Json* settings = quote_state.is_object() ? find_member(quote_state, "settings") : nullptr;
    snapshot["settings"] = settings && settings->is_object() ? *settings : Json::object();
    const Json* logo = quote_state.is_object() ? find_member(quote_state, "logo") : nullptr;
    snapshot["logo"] = logo ? *logo : Json(nullptr);
    const Json* rows = quote_state.is_object() ? find_member(quote_state, "rows") : nullptr;
    snapshot["rows"] = rows && rows->is_array() ? *rows : Json::array();
    return snapshot;
}

QString _quote_snapshot_label(const Json& snapshot)
{
    QString name = json_string(snapshot, "name");
    if (name.isEmpty())
        name = QStringLiteral("Quote");
    // The three-argument form of arg fills the places in one pass, so a quote name containing "%2"
    // is printed as it is. The total is computed from the stored rows on each call.
    return QStringLiteral("%1   total %2   %3")
        .arg(name, _money(_quote_total(member(snapshot, "rows"))), json_string(snapshot, "saved_at"));
}

// The name must match exactly, including case, and the first match wins when names repeat.
std::optional<std::size_t> find_saved_quote(const Json& quote_state, const QString& name)
{
    const Json& saved = member(quote_state, "saved_quotes");
    if (!saved.is_array())
        return std::nullopt;
    for (std::size_t i = 0; i < saved.size(); ++i) {
        if (saved[i].is_object() && json_string(saved[i], "name") == name)
            return i;
    }
    return std::nullopt;
}

// Replacing keeps the entry's position in the list. Without a match, or with replace off, the
// snapshot is appended even if the name is already taken.
void store_saved_quote(Json& quote_state, Json snapshot, bool replace)
{
    Json& state = _state(quote_state);
    Json& saved = state["saved_quotes"];
    if (replace) {
        if (const std::optional<std::size_t> at = find_saved_quote(state, json_string(snapshot, "name"))) {
            saved[*at] = std::move(snapshot);
            return;
        }
    }
    saved.push_back(std::move(snapshot));
}

void _load_project_quote(Json& quote_state, const Json& snapshot)
{
    Json& state = _state(quote_state);
    const Json& settings = member(snapshot, "settings");
    state["settings"] = settings.is_object() ? settings : Json::object();
    const Json* logo = find_member(snapshot, "logo");
    state["logo"] = logo ? *logo : Json(nullptr);
    const Json& rows = member(snapshot, "rows");
    state["rows"] = rows.is_array() ? rows : Json::array();
    // A title key already in the snapshot is kept. Without one the snapshot's name becomes the
    // title, or "Price offer" if that is empty too.
    if (find_member(state["settings"], "title") == nullptr) {
        const QString name = json_string(snapshot, "name");
        state["settings"]["title"] = to_json(name.isEmpty() ? QStringLiteral("Price offer") : name);
    }
    _state(quote_state);
}

void duplicate_saved_quote(Json& quote_state, std::size_t index, const QString& name, const QDateTime& now)
{
    Json& saved = _state(quote_state)["saved_quotes"];
    if (index >= saved.size() || !saved[index].is_object())
        return;
    // A separate copy is needed because push_back may move the array's elements and invalidate
    // references into it.
    Json copy = saved[index];
    copy["name"] = to_json(name.trimmed());
    copy["saved_at"] = to_json(now.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")));
    saved.push_back(std::move(copy));
}

int saved_quote_count(const Json& quote_state)
{
    const Json& saved = member(quote_state, "saved_quotes");
    int count = 0;
    if (saved.is_array()) {
        // Entries that are not objects are skipped, matching what the lookup by name accepts.
        for (const Json& entry : saved)
            count += entry.is_object() ? 1 : 0;
    }
    return count;
}

namespace {

// Accepts both {"templates": {...}} and a bare map of templates. If the "templates" key exists but
// is not an object, the file is rejected rather than read as a bare map. The result points into
// the given JSON and must not outlive it.
const Json* templates_map(const Json& file)
{
    if (!file.is_object())
        return nullptr;
    const Json* inner = find_member(file, "templates");
    const Json* map = inner ? inner : &file;
    return map->is_object() ? map : nullptr;
}

} // namespace

// A missing file and a damaged one both give an empty result; is_unreadable_templates_file tells
// them apart.
QuoteTemplates _load_quote_templates(const QString& path)
{
    QuoteTemplates out;
    const std::optional<Json> file = try_read_json_file(path);
    if (!file)
        return out;
    if (const Json* map = templates_map(*file)) {
        for (auto it = map->begin(); it != map->end(); ++it)
            out.emplace(from_utf8(it.key()), it.value());
    }
    return out;
}

bool is_unreadable_templates_file(const QString& path)
{
    // A path with no file counts as readable, since there is nothing there that saving could lose.
    if (!QFileInfo(path).isFile())
        return false;
    const std::optional<Json> file = try_read_json_file(path);
    return !file || templates_map(*file) == nullptr;
}

// Writes the wrapped form, so a bare map that was loaded gains the "templates" level when saved.
// The output holds just the templates passed in, so callers must hand over the full set.
void _save_quote_templates(const QString& path, const QuoteTemplates& templates)
{
    Json map = Json::object();
    for (const auto& [name, value] : templates)
        map[to_utf8(name)] = value;
    Json file = Json::object();
    file["templates"] = std::move(map);
    write_json_file(path, file);
}

Json quote_template_of(const Json& settings, const Json& logo)
{
    Json kept = Json::object();
    if (settings.is_object()) {
        for (auto it = settings.begin(); it != settings.end(); ++it) {
            if (QUOTE_TEMPLATE_SETTING_KEYS.count(it.key()) != 0)
                kept[it.key()] = it.value();
        }
    }
    Json out = Json::object();
    out["settings"] = std::move(kept);
    out["logo"] = logo.is_object() ? logo : Json(nullptr);
    return out;
}

// Settings are merged key by key, so those the template lacks keep their current values. A null
// logo in the template clears the quote's logo, while an absent one leaves it alone. A template
// that is not an object returns false before the state is touched.
bool apply_quote_template(Json& quote_state, const Json& quote_template)
{
    if (!quote_template.is_object())
        return false;
    Json& state = _state(quote_state);
    const Json& settings = member(quote_template, "settings");
    if (settings.is_object()) {
        for (auto it = settings.begin(); it != settings.end(); ++it) {
            // The keys are filtered here as well as on creation, because a template read from a
            // file may contain others.
            if (QUOTE_TEMPLATE_SETTING_KEYS.count(it.key()) != 0)
                state["settings"][it.key()] = it.value();
        }
    }
    if (const Json* logo = find_member(quote_template, "logo"))
        state["logo"] = *logo;
    _state(quote_state);
    return true;
}

} // namespace kelvoran::quotes
