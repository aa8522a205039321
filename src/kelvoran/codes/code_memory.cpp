/*
 * Keeps four JSON stores in ProjectState in step with their files: code usage counts per standard,
 * opening layer overrides, sub-component presets and the opening code map. Loading turns unusable
 * content into an empty object, and saving goes through save_logged, which logs a failure and
 * returns false instead of throwing. remember_standard_code_usage counts a code with its chain and
 * saves at once. The override setters change just the store they are given and report whether it
 * changed, so saving is left to their caller.
 */
#include "kelvoran/codes/code_memory.h"

#include "kelvoran/base/app_paths.h"
#include "kelvoran/base/config.h"
#include "kelvoran/base/logging_utils.h"
#include "kelvoran/base/text_fold.h"
#include "kelvoran/base/unreadable_file.h"
#include "kelvoran/codes/code_system.h"
#include "kelvoran/project/project_state.h"

#include <QFileInfo>
#include <QSet>

#include <cmath>
#include <exception>
#include <limits>

namespace kelvoran {

namespace {

// Counts stop here instead of wrapping round.
constexpr qint64 MAX_COUNT = std::numeric_limits<qint64>::max();

// A count written as text: optional sign and decimal digits, blanks around allowed. Counts too large
// for 64 bits are held at the largest one rather than refused.
std::optional<qint64> count_from_text(const QString& raw)
{
    const QString text = raw.trimmed();
    if (text.isEmpty())
        return 0;
    qsizetype pos = 0;
    bool negative = false;
    if (text.front() == u'+' || text.front() == u'-') {
        negative = text.front() == u'-';
        pos = 1;
    }
    // A sign with no digits after it is refused, whereas empty text above counts as 0.
    if (pos >= text.size())
        return std::nullopt;
    qint64 value = 0;
    // The loop goes on after the limit is reached so that the remaining characters are still
    // checked: a long run of digits ending in "x" is refused, not held at the maximum.
    bool saturated = false;
    for (; pos < text.size(); ++pos) {
        const QChar ch = text.at(pos);
        // Only the digits 0 to 9 pass, so subtracting u'0' below gives the value directly.
        if (ch < u'0' || ch > u'9')
            return std::nullopt;
        const int digit = ch.unicode() - u'0';
        if (!saturated && value > (MAX_COUNT - digit) / 10)
            saturated = true;
        if (!saturated)
            value = value * 10 + digit;
    }
    if (saturated)
        value = MAX_COUNT;
    // value lies between 0 and MAX_COUNT, so the negation cannot overflow.
    return negative ? -value : value;
}

// Loads a file that holds one JSON object into map. A missing file leaves the map as it is.
void load_object_file(const QString& path, Json& map)
{
    if (!QFileInfo::exists(path))
        return;
    std::optional<Json> value = try_read_json_file(path);
    // A file that exists but yields no JSON object empties the map, unlike a missing file, which
    // leaves earlier content standing.
    map = value && value->is_object() ? std::move(*value) : Json::object();
}

// Turns an exception from writing into a log entry under the name in where and a return of false.
// The error text, when asked for, is set only on failure, so a caller should go by the return
// value.
bool save_logged(const QString& path, const Json& map, const QString& where, QString* error = nullptr)
{
    try {
        write_json_file(path, map);
        return true;
    } catch (const std::exception& failure) {
        // The map stays in memory, but the user must be able to find out why a choice did not last.
        log_exception(error_log_file(), where);
        if (error != nullptr)
            *error = QString::fromUtf8(failure.what());
        return false;
    } catch (...) {
        // Catches what is not derived from std::exception and so has no message to pass on.
        log_exception(error_log_file(), where);
        if (error != nullptr)
            *error = QStringLiteral("unknown error");
        return false;
    }
}

} // namespace

QString opening_code_key(const QString& classification, const QString& custom_standard_name)
{
    // Upper-casing makes "evs" and "EVS" share one key. The name of a custom standard is added in
    // its own case, so "custom" with the name "Site list" gives "CUSTOM:Site list" and each
    // differently named standard has its own counts.
    const QString key = unicode_upper(classification);
    if (key == QLatin1String("CUSTOM"))
        return QStringLiteral("CUSTOM:") + custom_standard_name;
    return key;
}

QString opening_code_key(const ProjectState& state)
{
    return opening_code_key(state.classification, state.custom_standard_name);
}

QString code_usage_file()
{
    return standard_code_usage_file();
}

QString opening_layer_overrides_read_path()
{
    return app_data_read_path(QString::fromLatin1(OPENING_LAYER_OVERRIDES_FILE));
}

QString opening_layer_overrides_write_path()
{
    return app_data_write_path(QString::fromLatin1(OPENING_LAYER_OVERRIDES_FILE));
}

QString opening_code_map_read_path()
{
    return app_data_read_path(QString::fromLatin1(OPENING_CODE_MAP_FILE));
}

QString opening_code_map_write_path()
{
    return app_data_write_path(QString::fromLatin1(OPENING_CODE_MAP_FILE));
}

// --- Usage counts ----------------------------------------------------------------------------

std::optional<qint64> read_use_count(const Json& value)
{
    // No value means the content cannot be read as a count, which normalize_code_usage treats very
    // differently from 0. Null, false and empty arrays or objects do read as 0.
    switch (value.type()) {
    case Json::value_t::null:
        return 0;
    case Json::value_t::boolean:
        return value.get<bool>() ? 1 : 0;
    case Json::value_t::number_integer:
        return value.get<std::int64_t>();
    case Json::value_t::number_unsigned: {
        const auto number = value.get<std::uint64_t>();
        return number > static_cast<std::uint64_t>(MAX_COUNT) ? MAX_COUNT : static_cast<qint64>(number);
    }
    case Json::value_t::number_float: {
        const double number = value.get<double>();
        if (!std::isfinite(number))
            return std::nullopt;
        // The fraction is cut off towards zero: 2.9 gives 2 and -0.5 gives 0. The 9.2e18 bounds
        // lie just inside the 64-bit range, so the cast further down is given a value that fits;
        // NaN and infinity are refused before that.
        const double whole = std::trunc(number);
        if (whole >= 9.2e18)
            return MAX_COUNT;
        if (whole <= -9.2e18)
            return -MAX_COUNT;
        return static_cast<qint64>(whole);
    }
    case Json::value_t::string:
        return count_from_text(json_to_qstring(value));
    case Json::value_t::array:
    case Json::value_t::object:
        if (value.empty())
            return 0;
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

// Returns a cleaned copy with trimmed codes and positive counts. A standard whose value is not an
// object is left out, and one whose counts are all dropped stays as an empty object.
Json normalize_code_usage(const Json& file_json)
{
    Json usage = Json::object();
    if (!file_json.is_object())
        return usage;
    for (const auto& [standard_key, counts] : file_json.items()) {
        if (!counts.is_object())
            continue;
        Json kept = Json::object();
        for (const auto& [code_text, count_value] : counts.items()) {
            const std::optional<qint64> count = read_use_count(count_value);
            // One unreadable count discards the counts of every standard, not just its own entry.
            // It is tested before the code text, so this happens even under a blank code.
            if (!count)
                return Json::object();
            const QString code = from_utf8(code_text).trimmed();
            if (code.isEmpty() || *count <= 0)
                continue;
            // Two keys that become equal once trimmed are not added up; the later one replaces the
            // earlier.
            kept[to_utf8(code)] = *count;
        }
        usage[standard_key] = std::move(kept);
    }
    return usage;
}

Json read_standard_code_usage(const QString& path)
{
    const std::optional<Json> value = try_read_json_file(path);
    return value ? normalize_code_usage(*value) : Json::object();
}

// Lists the codes to count when code is used: its chain without blanks or repeats, in chain order,
// and the code itself at the end if the chain lacks it. The final comparison uses code as passed,
// so the caller trims it first.
QStringList code_usage_chain(const CodeSystemState& codes, const QString& code)
{
    QStringList chain;
    try {
        chain = evs_chain_codes(codes, code);
    } catch (...) {
        // A failed chain lookup must not stop the counting, so the list shrinks to the code alone.
        chain.clear();
    }
    QStringList counted;
    QSet<QString> seen;
    for (const QString& entry : std::as_const(chain)) {
        const QString trimmed = entry.trimmed();
        if (trimmed.isEmpty() || seen.contains(trimmed))
            continue;
        seen.insert(trimmed);
        counted.append(trimmed);
    }
    if (!code.isEmpty() && !counted.contains(code))
        counted.append(code);
    return counted;
}

void count_code_usage(Json& usage, const QString& standard_key, const QStringList& codes)
{
    if (!usage.is_object())
        usage = Json::object();
    // Indexing creates a missing standard as null, which the next check turns into an object. The
    // reference stays valid because usage itself is not changed again.
    Json& counts = usage[to_utf8(standard_key)];
    if (!counts.is_object())
        counts = Json::object();
    for (const QString& code : codes) {
        // A new code also starts as null, which reads as 0 and becomes 1.
        Json& count = counts[to_utf8(code)];
        const qint64 before = read_use_count(count).value_or(0);
        // A stored 4 becomes 5, a negative count restarts at 1, and the maximum stays put because
        // adding to it would overflow. A count that cannot be read was taken as 0 and also becomes
        // 1.
        count = before < 0 ? qint64(1) : (before == MAX_COUNT ? MAX_COUNT : before + 1);
    }
}

void load_standard_code_usage(ProjectState& state)
{
    // The counts in memory are replaced outright, so uses counted but not yet saved are lost on a
    // reload.
    state._standard_code_usage = read_standard_code_usage(code_usage_file());
}

bool save_standard_code_usage(const ProjectState& state)
{
    return save_logged(code_usage_file(), state._standard_code_usage,
                       QStringLiteral("_save_standard_code_usage"));
}

void remember_standard_code_usage(ProjectState& state, const CodeSystemState& codes, const QString& code)
{
    const QString trimmed = code.trimmed();
    if (trimmed.isEmpty())
        return;
    // The count goes up in memory first; if the save then fails, the failure is logged and the
    // count is still held for the next save.
    count_code_usage(state._standard_code_usage, opening_code_key(state), code_usage_chain(codes, trimmed));
    save_standard_code_usage(state);
}

CodeSortKey standard_code_sort_key(const QString& code)
{
    return code_sort_key(code);
}

// --- Opening layer overrides, sub-component presets and the opening code map -----------------

void load_opening_layer_overrides(ProjectState& state)
{
    load_object_file(opening_layer_overrides_read_path(), state._opening_layer_overrides);
}

bool save_opening_layer_overrides(const ProjectState& state)
{
    // The check concerns the file about to be overwritten, so it uses the write path, which
    // loading does not ask for.
    const QString path = opening_layer_overrides_write_path();
    if (QFileInfo::exists(path)) {
        const std::optional<Json> held = try_read_json_file(path);
        if (!held || !held->is_object()) {
            try {
                // Loading turns a damaged file into an empty map, and a plain save would then
                // write over its content. It goes to keep_unreadable_file first, and if that
                // throws, nothing is written.
                keep_unreadable_file(path);
            } catch (...) {
                log_exception(error_log_file(), QStringLiteral("_save_opening_layer_overrides"));
                return false;
            }
        }
    }
    return save_logged(opening_layer_overrides_write_path(), state._opening_layer_overrides,
                       QStringLiteral("_save_opening_layer_overrides"));
}

// Stores value at store[kind][role][key], creating the levels on the way. An empty kind or role is
// refused before the store is touched. Repeating a call with the same value returns false.
bool set_opening_layer_override(Json& store, const QString& kind, const QString& role, const char* key,
                                const QString& value)
{
    if (kind.isEmpty() || role.isEmpty())
        return false;
    bool changed = false;
    // Gives the object under name, replacing a missing or wrongly typed value. That counts as a
    // change in itself, even if the final value turned out equal.
    const auto object_at = [&changed](Json& parent, const std::string& name) -> Json& {
        Json& child = parent[name];
        if (!child.is_object()) {
            child = Json::object();
            changed = true;
        }
        return child;
    };
    if (!store.is_object()) {
        store = Json::object();
        changed = true;
    }
    Json& entry = object_at(object_at(store, to_utf8(kind)), to_utf8(role));
    const Json wanted = to_json(value);
    const auto it = entry.find(key);
    if (it == entry.end() || *it != wanted) {
        entry[key] = wanted;
        changed = true;
    }
    return changed;
}

bool remember_opening_layer_overrides(Json& store, const QString& kind, const Json& rows)
{
    if (!rows.is_array())
        return false;
    bool changed = false;
    for (const Json& row : rows) {
        if (!row.is_object())
            continue;
        const QString role = json_string(row, "role").trimmed();
        if (role.isEmpty())
            continue;
        for (const char* key : {"name", "evs_class"}) {
            const QString value = json_string(row, key).trimmed();
            // An empty field does not erase a name or class remembered earlier. When several rows
            // share a role, the last non-empty value wins.
            if (!value.isEmpty())
                changed |= set_opening_layer_override(store, kind, role, key, value);
        }
    }
    return changed;
}

void load_opening_sublayer_presets(ProjectState& state)
{
    load_object_file(opening_sublayer_presets_file(), state._opening_sublayer_presets);
}

bool save_opening_sublayer_presets(const ProjectState& state)
{
    return save_logged(opening_sublayer_presets_file(), state._opening_sublayer_presets,
                       QStringLiteral("_save_opening_sublayer_presets"));
}

bool save_opening_sublayer_presets(const ProjectState& state, QString& error)
{
    // Differs from the overload above by handing the failure text back through error, which is
    // left untouched on success.
    return save_logged(opening_sublayer_presets_file(), state._opening_sublayer_presets,
                       QStringLiteral("_save_opening_sublayer_presets"), &error);
}

void load_opening_code_map(ProjectState& state)
{
    load_object_file(opening_code_map_read_path(), state._opening_code_map);
}

bool save_opening_code_map(const ProjectState& state)
{
    return save_logged(opening_code_map_write_path(), state._opening_code_map,
                       QStringLiteral("_save_opening_code_map"));
}

// Each call fills its own field of state, so none depends on another. On a repeated load with
// files missing, the usage counts become empty while the other three maps keep what they held.
void load_code_memories(ProjectState& state)
{
    load_opening_code_map(state);
    load_standard_code_usage(state);
    load_opening_layer_overrides(state);
    load_opening_sublayer_presets(state);
}

} // namespace kelvoran
