#include "kelvoran/codes/custom_standard.h"

#include "kelvoran/base/app_paths.h"
#include "kelvoran/codes/code_system.h"
#include "kelvoran/base/config.h"
#include "kelvoran/codes/evs.h"
#include "kelvoran/project/project_state.h"
#include "kelvoran/base/text_fold.h"
#include "kelvoran/codes/uniformat.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <set>

namespace kelvoran {

namespace {

const QString kDefaultName = QStringLiteral("Custom");

// A text member; a missing, null or non-text value gives the fallback.
QString text_member(const Json& object, const char* key, const QString& fallback)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return fallback;
    return from_utf8(it->get_ref<const std::string&>());
}

// A flag member: a boolean, or a number read as "not zero"; anything else gives the fallback.
bool flag_member(const Json& object, const char* key, bool fallback)
{
    const auto it = object.find(key);
    if (it == object.end())
        return fallback;
    if (it->is_boolean())
        return it->get<bool>();
    if (it->is_number())
        return it->get<double>() != 0.0;
    return fallback;
}

QString upper_key(const QString& key)
{
    return unicode_upper(key.trimmed());
}

// The rows of a stored standard, objects only.
JsonList stored_rows(const Json& standard)
{
    JsonList rows;
    if (const auto it = standard.find("rows"); it != standard.end() && it->is_array()) {
        for (const Json& row : *it) {
            if (row.is_object())
                rows.push_back(row);
        }
    }
    return rows;
}

Json row_json(const CodeTreeNode& node, const QString& parent)
{
    Json row = Json::object();
    row["code"] = to_json(node.code);
    row["name"] = to_json(node.name);
    row["parent"] = to_json(parent);
    if (!node.order || !std::isfinite(*node.order)) {
        row["order"] = "";
    } else if (*node.order == std::floor(*node.order) && std::abs(*node.order) < 1e15) {
        // A whole position stays a whole number, so that it reads back as "3" rather than "3.0".
        row["order"] = static_cast<std::int64_t>(*node.order);
    } else {
        row["order"] = *node.order;
    }
    return row;
}

QString profile_label(const ClassificationProfile& profile)
{
    return profile.name + QStringLiteral(" (") + profile.unit_system + QStringLiteral(", ") +
           profile.currency + QLatin1Char(')');
}

} // namespace

// --- Custom standards ------------------------------------------------------------------------

bool is_reserved_custom_standard_name(const QString& name)
{
    return unicode_upper(name.trimmed()).startsWith(QLatin1String(CREATE_NEW_STANDARD_KEY));
}

std::optional<std::string> find_custom_standard_key(const Json& custom_standards, const QString& name)
{
    if (!custom_standards.is_object())
        return std::nullopt;
    const QString wanted = casefold(name.trimmed());
    if (wanted.isEmpty())
        return std::nullopt;
    // An exact match first: a map filled by hand may hold two spellings.
    if (const auto exact = custom_standards.find(to_utf8(name.trimmed())); exact != custom_standards.end())
        return exact.key();
    for (const auto& [key, value] : custom_standards.items()) {
        if (casefold(from_utf8(key).trimmed()) == wanted)
            return key;
    }
    return std::nullopt;
}

std::optional<Json> normalize_custom_standard(const Json& entry)
{
    if (!entry.is_object())
        return std::nullopt;
    const QString name = text_member(entry, "name", QString()).trimmed();
    if (name.isEmpty())
        return std::nullopt;
    QString unit_system = text_member(entry, "unit_system", QString()).trimmed();
    // A system the program does not know would leave every length without a factor.
    unit_system = unit_system_or_metric(unit_system).key;
    QString currency = text_member(entry, "currency", QString()).trimmed();
    if (currency.isEmpty())
        currency = QStringLiteral("EUR");

    Json standard = Json::object();
    standard["name"] = to_json(name);
    standard["unit_system"] = to_json(unit_system);
    standard["currency"] = to_json(currency);
    standard["use_codes"] = flag_member(entry, "use_codes", false);
    standard["rows"] = Json(stored_rows(entry));
    return standard;
}

CustomStandardsFile parse_custom_standards(const Json& document)
{
    if (!document.is_object())
        throw JsonError("custom standards file is not an object");

    std::vector<Json> entries;
    CustomStandardsFile result;
    if (document.contains("standards")) {
        const Json& list = document["standards"];
        if (!list.is_array())
            throw JsonError("custom standards are not a list");
        entries.assign(list.begin(), list.end());
        result.current = text_member(document, "current", QString()).trimmed();
    } else {
        // The older form: the whole file is one standard, and the current one.
        entries.push_back(document);
        result.current = text_member(document, "name", QString()).trimmed();
    }

    std::set<QString> seen;
    for (const Json& entry : entries) {
        std::optional<Json> standard = normalize_custom_standard(entry);
        if (!standard)
            continue;
        const QString name = json_string(*standard, "name");
        if (is_reserved_custom_standard_name(name))
            continue;
        if (!seen.insert(casefold(name)).second)
            continue;
        result.standards[to_utf8(name)] = std::move(*standard);
    }
    if (is_reserved_custom_standard_name(result.current))
        result.current.clear();
    return result;
}

Json custom_standards_document(const Json& custom_standards, const QString& current)
{
    Json list = Json::array();
    if (custom_standards.is_object()) {
        for (const auto& [key, standard] : custom_standards.items()) {
            if (!is_reserved_custom_standard_name(from_utf8(key)))
                list.push_back(standard);
        }
    }
    Json document = Json::object();
    document["current"] = to_json(is_reserved_custom_standard_name(current) ? QString() : current);
    document["standards"] = std::move(list);
    return document;
}

void load_custom_standards(ProjectState& state, CodeSystemState& codes, const QString& path)
{
    if (!QFileInfo::exists(path))
        return;
    const std::optional<Json> document = try_read_json_file(path);
    if (!document)
        return;
    CustomStandardsFile file;
    try {
        file = parse_custom_standards(*document);
    } catch (const JsonError&) {
        return;
    }

    state.custom_standards = std::move(file.standards);
    if (const auto current = find_custom_standard_key(state.custom_standards, file.current))
        state.custom_standard_name = from_utf8(*current);
    else if (!state.custom_standards.empty())
        state.custom_standard_name = from_utf8(state.custom_standards.begin().key());

    const auto found = state.custom_standards.find(to_utf8(state.custom_standard_name));
    if (found == state.custom_standards.end())
        return;
    const Json& standard = *found;
    state.custom_profile = Json::object({{"unit_system", standard.at("unit_system")},
                                         {"currency", standard.at("currency")},
                                         {"name", to_json(state.custom_standard_name)}});
    state.custom_standard_rows = stored_rows(standard);
    rebuild_custom_tree(codes, state.custom_standard_rows);
}

bool save_custom_standard(ProjectState& state, const QString& name, const JsonList& rows,
                          const std::optional<QString>& unit_system, const std::optional<QString>& currency,
                          const std::optional<bool> use_codes, const QString& path)
{
    QString clean = name.trimmed();
    if (clean.isEmpty())
        clean = kDefaultName;
    if (!state.custom_standards.is_object())
        state.custom_standards = Json::object();

    const std::optional<std::string> existing = find_custom_standard_key(state.custom_standards, clean);
    bool flag = state.standard_use_codes;
    if (use_codes)
        flag = *use_codes;
    else if (existing)
        flag = flag_member(state.custom_standards.at(*existing), "use_codes", state.standard_use_codes);

    Json entry = Json::object();
    entry["name"] = to_json(clean);
    entry["unit_system"] = to_json(unit_system.value_or(state.unit_system));
    entry["currency"] = to_json(currency.value_or(state.currency));
    entry["use_codes"] = flag;
    Json row_list = Json::array();
    for (const Json& row : rows) {
        if (row.is_object())
            row_list.push_back(row);
    }
    entry["rows"] = std::move(row_list);

    const bool reserved = is_reserved_custom_standard_name(clean);
    Json rebuilt = Json::object();
    bool placed = false;
    for (auto& [key, value] : state.custom_standards.items()) {
        if (is_reserved_custom_standard_name(from_utf8(key)))
            continue;
        // Names that differ only in case are one standard: the new spelling takes the old place.
        if (!reserved && casefold(from_utf8(key).trimmed()) == casefold(clean)) {
            if (!placed)
                rebuilt[to_utf8(clean)] = entry;
            placed = true;
            continue;
        }
        rebuilt[key] = std::move(value);
    }
    if (!reserved && !placed)
        rebuilt[to_utf8(clean)] = std::move(entry);
    state.custom_standards = std::move(rebuilt);

    return write_custom_standards_file(state, reserved ? QString() : clean, path);
}

bool write_custom_standards_file(const ProjectState& state, const QString& current, const QString& path)
{
    return write_json_file_quietly(path, custom_standards_document(state.custom_standards, current));
}

// --- Last standard ---------------------------------------------------------------------------

QString last_standard_read_path()
{
    return app_data_read_path(QString::fromLatin1(LAST_STANDARD_FILE));
}

QString last_standard_write_path()
{
    return app_data_write_path(QString::fromLatin1(LAST_STANDARD_FILE));
}

Json last_standard_document(const ProjectState& state)
{
    const bool custom = upper_key(state.classification) == QLatin1String("CUSTOM");
    Json document = Json::object();
    document["classification"] = to_json(state.classification);
    document["custom_name"] = to_json(custom ? state.custom_standard_name : QString());
    document["unit_system"] = to_json(state.unit_system);
    document["currency"] = to_json(state.currency);
    document["use_codes"] = state.standard_use_codes;
    return document;
}

bool remember_last_standard(const ProjectState& state, const QString& path)
{
    return write_json_file_quietly(path, last_standard_document(state));
}

bool apply_last_standard(ProjectState& state, const QString& path)
{
    if (!QFileInfo::exists(path))
        return false;
    const std::optional<Json> document = try_read_json_file(path);
    if (!document || !document->is_object())
        return false;

    const QString classification = text_member(*document, "classification", QString());
    state.classification = classification;
    if (upper_key(classification) == QLatin1String("CUSTOM")) {
        const QString name = text_member(*document, "custom_name", QString()).trimmed();
        if (!name.isEmpty())
            state.custom_standard_name = name;
    }
    const QString unit_system = text_member(*document, "unit_system", state.unit_system).trimmed();
    state.unit_system = unit_system_or_metric(unit_system).key;
    const QString currency = text_member(*document, "currency", state.currency).trimmed();
    if (!currency.isEmpty())
        state.currency = currency;
    state.standard_use_codes = flag_member(*document, "use_codes", classification.trimmed().isEmpty());
    return true;
}

// --- Rows of a standard ----------------------------------------------------------------------

JsonList export_standard_rows(const CodeSystemState& codes, const QString& code_system)
{
    const QString key = upper_key(code_system);
    JsonList rows;
    if (key == QLatin1String("EVS")) {
        for (const auto& [code, node] : codes._evs_lookup)
            rows.push_back(row_json(*node, evs_parent_code(code)));
        return rows;
    }
    if (key == QLatin1String("UNIFORMAT") || key == QLatin1String("UNIFORMAT2")) {
        const CodeMap& lookup =
            !codes._uniformat2_lookup.empty() ? codes._uniformat2_lookup : codes._uniformat_lookup;
        for (const auto& [code, node] : lookup) {
            const QString parent =
                node->parent.isEmpty() ? find_uniformat_parent(code, lookup) : node->parent;
            rows.push_back(row_json(*node, parent));
        }
        return rows;
    }
    const CodeMap* lookup = nullptr;
    if (key == QLatin1String("UNICLASS"))
        lookup = &codes._uniclass_lookup;
    else if (key == QLatin1String("TALO"))
        lookup = &codes._talo_lookup;
    else if (key == QLatin1String("ICMS3_EN"))
        lookup = &codes._icms_en_lookup;
    else if (key == QLatin1String("CUSTOM"))
        lookup = &codes._custom_lookup;
    if (lookup == nullptr)
        return rows;
    for (const auto& [code, node] : *lookup)
        rows.push_back(row_json(*node, node->parent));
    return rows;
}

// --- The standard chooser ----------------------------------------------------------------------

std::vector<StandardChoice> standard_choices(const ProjectState& state)
{
    std::vector<StandardChoice> choices;
    std::set<QString> keys;
    for (const char* key : {"UNICLASS", "UNIFORMAT2", "ICMS3_EN", "TALO", "EVS", ""}) {
        const QString k = QString::fromLatin1(key);
        if (!keys.insert(k).second)
            continue;
        choices.push_back({StandardChoice::Kind::BuiltIn, k, QString(),
                           profile_label(classification_profile_or_general(k))});
    }

    QStringList names;
    if (state.custom_standards.is_object()) {
        for (const auto& [key, value] : state.custom_standards.items())
            names.append(from_utf8(key));
    }
    std::stable_sort(names.begin(), names.end(),
                     [](const QString& a, const QString& b) { return casefold(a) < casefold(b); });
    std::set<QString> folded;
    for (const QString& name : std::as_const(names)) {
        if (name.trimmed().isEmpty() || is_reserved_custom_standard_name(name))
            continue;
        if (!folded.insert(casefold(name.trimmed())).second)
            continue;
        choices.push_back({StandardChoice::Kind::Custom, QStringLiteral("CUSTOM"), name,
                           name + QStringLiteral(" (custom)")});
    }

    choices.push_back({StandardChoice::Kind::CreateNew, QString::fromLatin1(CREATE_NEW_STANDARD_KEY),
                       QString(), QStringLiteral("Create new custom standard...")});
    return choices;
}

int active_standard_choice(const std::vector<StandardChoice>& choices, const ProjectState& state)
{
    QString key = upper_key(state.classification);
    if (key == QLatin1String("UNIFORMAT"))
        key = QStringLiteral("UNIFORMAT2");
    for (std::size_t i = 0; i < choices.size(); ++i) {
        const StandardChoice& choice = choices[i];
        if (key == QLatin1String("CUSTOM")) {
            if (choice.kind == StandardChoice::Kind::Custom &&
                equals_folded(choice.name, state.custom_standard_name))
                return static_cast<int>(i);
        } else if (choice.kind == StandardChoice::Kind::BuiltIn && choice.key == key) {
            return static_cast<int>(i);
        }
    }
    return 0;
}

StandardTarget apply_standard_choice(ProjectState& state, CodeSystemState& codes,
                                     const StandardChoice& choice)
{
    if (choice.kind == StandardChoice::Kind::Custom) {
        const QString previous_units = state.unit_system;
        if (const auto key = find_custom_standard_key(state.custom_standards, choice.name))
            set_current_custom_standard(state, codes, from_utf8(*key));
        state.classification = QStringLiteral("CUSTOM");
        StandardTarget target{json_string(state.custom_profile, "unit_system", QStringLiteral("metric")),
                              json_string(state.custom_profile, "currency", QStringLiteral("EUR"))};
        state.unit_system = previous_units;
        return target;
    }
    const ClassificationProfile& profile = classification_profile_or_general(choice.key);
    state.classification = choice.key;
    return StandardTarget{profile.unit_system, profile.currency};
}

// --- Editing a custom standard ------------------------------------------------------------------

CustomStandardSource custom_standard_source(const ProjectState& state, const QString& key,
                                            const QString& name)
{
    CustomStandardSource source;
    source.key = upper_key(key);
    source.name = name.trimmed();
    if (source.name.isEmpty())
        source.name = source.key == QLatin1String("CUSTOM") ? state.custom_standard_name : source.key;
    if (source.key == QLatin1String("CUSTOM"))
        source.known_key = find_custom_standard_key(state.custom_standards, source.name);
    return source;
}

CustomStandardDraft custom_standard_editor_start(const ProjectState& state, const CodeSystemState& codes,
                                                 const CustomStandardSource& source, bool create_new)
{
    CustomStandardDraft draft;
    const Json* known = nullptr;
    if (source.known_key)
        known = &state.custom_standards.at(*source.known_key);

    draft.rows =
        known != nullptr && !create_new ? stored_rows(*known) : export_standard_rows(codes, source.key);
    draft.name = create_new || source.name.isEmpty() ? kDefaultName : source.name;
    if (known != nullptr) {
        draft.unit_system = text_member(*known, "unit_system", state.unit_system);
        draft.currency = text_member(*known, "currency", state.currency);
        draft.use_codes = flag_member(*known, "use_codes", false);
    } else if (const ClassificationProfile* profile = find_classification_profile(source.key)) {
        draft.unit_system = profile->unit_system;
        draft.currency = profile->currency;
        draft.use_codes = source.key.isEmpty();
    } else {
        draft.unit_system = state.unit_system;
        draft.currency = state.currency;
        draft.use_codes = false;
    }
    return draft;
}

} // namespace kelvoran
