/*
 * Turns the text cells of a reviewed schedule into rows, and those rows into Count items of the
 * project with their measurements brought to the same sizes. Numbers pass through one strict
 * reader, and a single bad cell among the checked lines stops the whole set. During the import an
 * index of codes and names, kept in step with the item list, decides whether a row updates an item
 * or appends one. The schedule's fields go on first and the template's parts after them.
 * Measurements are synced last, in one pass, from the row that touched their item last.
 */
#include "kelvoran/openings/opening_schedule_import.h"

#include "kelvoran/items/item_visuals.h"
#include "kelvoran/items/sublayer_apply.h"
#include "kelvoran/items/template_prefill.h"
#include "kelvoran/project/project_state.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <tuple>

namespace kelvoran {

namespace {

// A text member; anything that is no text counts as absent.
QString text_of(const Json& object, std::string_view key)
{
    const Json& value = member(object, key);
    return value.is_string() ? from_utf8(value.get_ref<const std::string&>()) : QString();
}

// An empty text counts as absent, so the next key is tried: with "type" empty and "tool" set to
// "door" the result is "door". When both hold text the earlier key wins and the later one is never
// looked at.
QString first_text(const Json& object, std::initializer_list<std::string_view> keys)
{
    for (std::string_view key : keys) {
        const QString text = text_of(object, key);
        if (!text.isEmpty())
            return text;
    }
    return {};
}

// With decimal_comma "1,2" reads as 1.2; without it the same text is refused. There is no handling
// of thousands marks: "1,200.5" turns into "1.200.5" and fails.
std::optional<double> read_number(QString text, bool decimal_comma)
{
    text = text.trimmed();
    if (decimal_comma)
        text.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Numbers and numeric strings are both taken, the strings with a decimal point only. A boolean,
// null, array or object gives nothing.
std::optional<double> number_of(const Json& value)
{
    if (value.is_number()) {
        const double number = value.get<double>();
        return std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
    }
    if (value.is_string())
        return read_number(from_utf8(value.get_ref<const std::string&>()), false);
    return std::nullopt;
}

// A tuple has an ordering, which lets colours be kept in a std::set.
std::tuple<int, int, int> colour_key(const Rgb& c)
{
    return {c.r, c.g, c.b};
}

bool is_count(const Item& item)
{
    return item.typ.compare(QLatin1String("Count"), Qt::CaseInsensitive) == 0;
}

const Json& subcomponents_of(const Json& payload)
{
    return member(payload, "subcomponents");
}

// One look of a template or its prefill onto the item; a value of the wrong kind is passed over.
void take_look(Item& item, std::string_view key, const Json& value)
{
    // The icon is the one look held as text, so it is settled before the numeric reading, which
    // would turn it away.
    if (key == "count_marker_icon") {
        if (value.is_string() && !value.get_ref<const std::string&>().empty())
            item.count_marker_icon = from_utf8(value.get_ref<const std::string&>());
        return;
    }
    const std::optional<double> number = number_of(value);
    if (!number)
        return;
    if (key == "count_marker_size")
        item.count_marker_size = item_visuals::clamp_count_size(*number, item.count_marker_size);
    else if (key == "label_size")
        item.label_size = item_visuals::clamp_label_size(*number, item.label_size);
    else if (key == "opacity")
        item.opacity = static_cast<int>(std::clamp(std::round(*number), 0.0, 255.0));
    else if (key == "line_width")
        item.line_width = item_visuals::clamp_line_width(*number, item.line_width);
}

} // namespace

// ---- The review -----------------------------------------------------------------------------------

ScheduleReviewResult schedule_rows_from_review(const std::vector<ScheduleReviewLine>& lines)
{
    ScheduleReviewResult result;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const ScheduleReviewLine& line = lines[i];
        // Unchecked lines are passed over before their numbers are read, so bad text in them
        // cannot stop the import. They still count in the position reported by invalid_line.
        if (!line.import)
            continue;
        // The quantity takes no decimal comma: "2,5" is refused, while "2.5" is accepted and later
        // cut to 2.
        const std::optional<double> qty = read_number(line.qty_text, false);
        const std::optional<double> width = read_number(line.width_text, true);
        const std::optional<double> height = read_number(line.height_text, true);
        // The limits are tested on the absolute value before the quantity is cast to int, which
        // keeps that cast in range. A small negative such as -5 passes here, is raised to 0 below
        // and drops its line quietly; -2000000 refuses the import.
        if (!qty || !width || !height || std::abs(*qty) > kScheduleMaxQty ||
            std::abs(*width) > kScheduleMaxSizeM || std::abs(*height) > kScheduleMaxSizeM) {
            // Rows already accepted are thrown away, so the caller gets either the full set or
            // none. This test comes before the one for empty codes and names, so a line without a
            // name still stops everything when its number is bad.
            result.rows.clear();
            result.invalid_line = static_cast<int>(i) + 1;
            return result;
        }
        OpeningSpecRow row;
        row.code = _clean_text(line.code);
        row.name = _clean_text(line.name);
        row.kind = line.kind == QLatin1String("door") ? QStringLiteral("door") : QStringLiteral("window");
        row.qty = std::max(0, static_cast<int>(std::trunc(*qty)));
        row.width_m = std::max(0.0, *width);
        row.height_m = std::max(0.0, *height);
        row.description = line.description;
        row.source = line.source;
        row.template_payload = line.template_payload;
        // Comparing with exactly 0.0 is sound here because std::max has turned negative sizes into
        // 0.0. A quantity of 0.4 is cut to 0 and leaves the line out too.
        if (row.code.isEmpty() || row.name.isEmpty() || row.qty == 0 || row.width_m == 0.0 ||
            row.height_m == 0.0)
            continue;
        result.rows.push_back(std::move(row));
    }
    return result;
}

// Sizes are written with a point and three decimals, so whole millimetres survive the way back
// through schedule_rows_from_review: 1.2 shows as "1.200". Each line starts out checked and with
// no template chosen.
std::vector<ScheduleReviewLine> schedule_review_lines(const std::vector<OpeningSpecRow>& rows)
{
    std::vector<ScheduleReviewLine> lines;
    lines.reserve(rows.size());
    for (const OpeningSpecRow& row : rows) {
        ScheduleReviewLine line;
        line.code = row.code;
        line.kind = row.kind == QLatin1String("door") ? QStringLiteral("door") : QStringLiteral("window");
        line.qty_text = QString::number(row.qty);
        line.width_text = QString::number(row.width_m, 'f', 3);
        line.height_text = QString::number(row.height_m, 'f', 3);
        line.name = row.name;
        line.description = row.description;
        line.source = row.source;
        lines.push_back(std::move(line));
    }
    return lines;
}

// ---- Templates ------------------------------------------------------------------------------------

bool _is_opening_template(const Json& payload)
{
    // Three tests run in turn, and the first match settles it: the tool, the default kind, then
    // the calculation methods. Because "type" goes before "tool", a template with type "count" and
    // tool "door" fails the first test and must qualify by one of the others.
    if (!payload.is_object())
        return false;
    const QString tool = first_text(payload, {"type", "tool"}).toLower();
    if (tool == QLatin1String("door") || tool == QLatin1String("window") || tool == QLatin1String("opening"))
        return true;
    const QString kind = first_text(payload, {"opening_default_kind", "kind"}).toLower();
    if (kind == QLatin1String("door") || kind == QLatin1String("window"))
        return true;
    const Json& subs = subcomponents_of(payload);
    if (!subs.is_array())
        return false;
    for (const Json& sub : subs) {
        QString method = first_text(sub, {"calculation_method", "calc"}).toLower();
        // Blanks are removed so that "Door Leaf" and "doorleaf" compare equal, and "Opening area"
        // still starts with "opening".
        method.remove(QLatin1Char(' '));
        if (method == QLatin1String("doorleaf") || method == QLatin1String("windowsill") ||
            method.startsWith(QLatin1String("opening")))
            return true;
    }
    return false;
}

// A template named "Door set" of type "count" with standard_code "C1" and two sub-components gives
// "C1 - Door set [Opening] (2 sub)". Without a code or sub-components those parts are left out.
QString opening_template_label(const Json& payload)
{
    QString name = text_of(payload, "name");
    if (name.isEmpty())
        name = QStringLiteral("Template");
    const QString tool = first_text(payload, {"type", "tool"});
    const QString tool_label =
        tool.isEmpty() || tool.compare(QLatin1String("count"), Qt::CaseInsensitive) == 0
            ? QStringLiteral("Opening")
            : tool;
    QString label = name + QStringLiteral(" [") + tool_label + QLatin1Char(']');
    const QString code = first_text(payload, {"standard_code", "evs_class", "evs_code"});
    if (!code.isEmpty())
        label = code + QStringLiteral(" - ") + label;
    const Json& subs = subcomponents_of(payload);
    if (subs.is_array() && !subs.empty())
        label += QStringLiteral(" (%1 sub)").arg(subs.size());
    return label;
}

std::vector<std::pair<QString, Json>> _template_options(const JsonList& library)
{
    std::vector<std::pair<QString, Json>> options;
    for (const Json& payload : library) {
        if (_is_opening_template(payload))
            options.emplace_back(opening_template_label(payload), payload);
    }
    // The stable sort keeps templates with equal labels in library order, so the choices do not
    // swap places between calls. The payloads are copies, independent of the library.
    std::stable_sort(options.begin(), options.end(), [](const auto& a, const auto& b) {
        return a.first.compare(b.first, Qt::CaseInsensitive) < 0;
    });
    return options;
}

// ---- The import -----------------------------------------------------------------------------------

namespace {

// The items by the keys a row finds them by: the schedule code, and the name of Count items (both
// trimmed, any case). Kept up to date through an import, so that rows times items never meet.
class ScheduleItemKeys
{
public:
    // The index stores positions, not pointers, so it survives growth of the item vector. It holds
    // only while items are appended and not removed or reordered.
    explicit ScheduleItemKeys(const std::vector<Item>& items)
    {
        for (std::size_t i = 0; i < items.size(); ++i)
            add(items[i], static_cast<int>(i));
    }

    void add(const Item& item, int index)
    {
        if (const QString code = code_key(item); !code.isEmpty())
            by_code_[code].insert(index);
        if (const QString name = name_key(item); !name.isEmpty())
            by_name_[name].insert(index);
    }

    // The keys are worked out from the item as it is now, so this must run before its code, name
    // or type is changed; otherwise the old entries stay behind and later rows find the item by
    // them.
    void remove(const Item& item, int index)
    {
        const auto drop = [index](std::map<QString, std::set<int>>& map, const QString& key) {
            const auto it = map.find(key);
            if (it == map.end())
                return;
            it->second.erase(index);
            // Empty sets are erased because find() reads the first element of any set it meets
            // without checking.
            if (it->second.empty())
                map.erase(it);
        };
        drop(by_code_, code_key(item));
        drop(by_name_, name_key(item));
    }

    // The first item in list order that has the row's code or, being a Count item, its name.
    int find(const OpeningSpecRow& row) const
    {
        // The lower position wins whichever key found it; a code has no priority over a name. With
        // a code match at 7 and a name match at 3 the result is 3.
        int found = -1;
        const auto take = [&found](const std::map<QString, std::set<int>>& map, const QString& key) {
            if (key.isEmpty())
                return;
            const auto it = map.find(key);
            if (it != map.end() && (found < 0 || *it->second.begin() < found))
                found = *it->second.begin();
        };
        take(by_code_, row.code.trimmed().toLower());
        take(by_name_, row.name.trimmed().toLower());
        return found;
    }

private:
    static QString code_key(const Item& item) { return item.opening_spec_code.trimmed().toLower(); }
    static QString name_key(const Item& item)
    {
        return is_count(item) ? item.name.trimmed().toLower() : QString();
    }

    std::map<QString, std::set<int>> by_code_;
    std::map<QString, std::set<int>> by_name_;
};

} // namespace

// Builds the whole index for one lookup, so a loop over many rows should keep a ScheduleItemKeys
// of its own, as import_schedule_rows does.
int find_schedule_item(const std::vector<Item>& items, const OpeningSpecRow& row)
{
    return ScheduleItemKeys(items).find(row);
}

// An item found by its code may have another type or name; both are overwritten here, so it
// becomes a Count item under the row's name.
void write_schedule_fields(Item& item, const OpeningSpecRow& row, const QString& count_unit)
{
    const bool door = row.kind == QLatin1String("door");
    item.name = row.name;
    item.typ = QStringLiteral("Count");
    item.unit = count_unit;
    item.opening_default_kind = door ? QStringLiteral("door") : QStringLiteral("window");
    item.opening_default_width = row.width_m;
    item.opening_default_height = row.height_m;
    item.opening_default_mode = QStringLiteral("count");
    item.opening_default_include_sill = !door;
    item.opening_spec_code = row.code;
    item.opening_spec_qty = std::max(0, row.qty);
    item.opening_spec_description = row.description;
    item.opening_spec_source = row.source;
    if (item.count_marker_icon.trimmed().isEmpty())
        item.count_marker_icon = door ? QStringLiteral("square") : QStringLiteral("circle");
}

void _apply_template_to_item(Item& item, const OpeningSpecRow& row, const ScheduleImportServices& services)
{
    if (!row.template_payload || !row.template_payload->is_object())
        return;
    const Json& payload = *row.template_payload;
    Json prefill;
    // A prefill that throws or gives something other than an object falls back to the raw
    // template, so a failed prefill does not stop the import.
    try {
        prefill = services.prefill ? services.prefill(payload) : payload;
    } catch (const std::exception&) {
        prefill = payload;
    }
    if (!prefill.is_object())
        prefill = payload;

    // An array in the prefill wins even when it is empty, and then clears the item's
    // sub-components. The template's own array is used only when the prefill has none; if neither
    // has one, the item keeps what it had.
    const Json& prefill_subs = subcomponents_of(prefill);
    const Json& subs = prefill_subs.is_array() ? prefill_subs : subcomponents_of(payload);
    if (subs.is_array()) {
        std::vector<Json> rows(subs.begin(), subs.end());
        try {
            rows = resolve_main_item_sublayers(item, rows);
        } catch (const std::exception&) {
            // The rows as the template has them.
        }
        item.subcomponents = std::move(rows);
    }

    QString code = text_of(prefill, "evs_class").trimmed();
    if (code.isEmpty())
        code = first_text(payload, {"standard_code", "evs_class", "evs_code"}).trimmed();
    if (!code.isEmpty()) {
        item.evs_class = code;
        item.opening_default_evs_class = code;
        // The class is the starting value and gives way only to a non-empty assigned code, so
        // evs_code is set even when the assigner is absent, fails or returns nothing. The two
        // class fields keep the plain class.
        QString item_code = code;
        try {
            if (services.assign_item_code) {
                const QString assigned = services.assign_item_code(code);
                if (!assigned.isEmpty())
                    item_code = assigned;
            }
        } catch (const std::exception&) {
            item_code = code;
        }
        item.evs_code = item_code;
    }

    for (const char* key :
         {"count_marker_size", "count_marker_icon", "label_size", "opacity", "line_width"}) {
        // Presence decides, not validity: a prefill value of the wrong kind is ignored by
        // take_look, and the template's value for that key is not tried in its place.
        if (const Json* value = find_member(prefill, key))
            take_look(item, key, *value);
        else if (const Json* raw = find_member(payload, key))
            take_look(item, key, *raw);
    }
}

namespace {

void sync_opening(Measurement& m, const Item& item, const OpeningSpecRow& row, OpeningParentSearch* parents)
{
    const bool door = row.kind == QLatin1String("door");
    m.typ = QStringLiteral("Count");
    // Each measurement stands for one piece; the quantity printed in the schedule is not used
    // here.
    m.value = 1.0;
    m.opening_kind = door ? QStringLiteral("door") : QStringLiteral("window");
    m.opening_width = row.width_m;
    m.opening_height = row.height_m;
    m.opening_mode = QStringLiteral("count");
    m.opening_include_sill = !door;
    m.opening_name = item.name;
    m.opening_evs_class =
        !item.opening_default_evs_class.isEmpty() ? item.opening_default_evs_class : item.evs_class;
    // An existing link is kept. Otherwise the first point of the measurement decides the parent.
    if (!m.opening_link_mid && !m.points.empty() && parents != nullptr) {
        try {
            m.opening_link_mid = parents->parent_of(m.pdf_path, m.page_index, m.points.front());
        } catch (const std::exception&) {
            // Left unlinked: the next full re-link tries again.
        }
    }
}

} // namespace

void _sync_existing_measurements_to_opening(std::vector<Measurement>& measurements, int item_index,
                                            const Item& item, const OpeningSpecRow& row,
                                            OpeningParentSearch* parents)
{
    for (Measurement& m : measurements) {
        if (m.item_idx == item_index)
            sync_opening(m, item, row, parents);
    }
}

ScheduleImportCounts import_schedule_rows(ProjectState& state, const std::vector<OpeningSpecRow>& rows,
                                          const ScheduleImportServices& services)
{
    ScheduleImportCounts counts;
    // The Walls and Facades do not change during the import, so one search serves every opening.
    OpeningParentSearch parents(state);
    ScheduleItemKeys keys(state.items);
    // The pointers go into the caller's rows, which stay unchanged for the whole call.
    std::map<int, const OpeningSpecRow*> synced;
    // The colours in use, kept as items are made: the next colour looks at every one of them.
    std::set<std::tuple<int, int, int>> colours;
    for (const Item& item : state.items)
        colours.insert(colour_key(item.color));
    for (const OpeningSpecRow& row : rows) {
        // The lookup sees items made by earlier rows. Two rows with the new code A-1 therefore
        // give one item, counted once as created and once as updated.
        int index = keys.find(row);
        if (index < 0) {
            Item item;
            item.name = row.name;
            item.typ = QStringLiteral("Count");
            item.unit = services.count_unit;
            item.color = item_visuals::next_item_color(
                [&colours](const Rgb& c) { return colours.contains(colour_key(c)); }, item.typ);
            // Recorded at once, so that the next new item sees this colour as taken.
            colours.insert(colour_key(item.color));
            state.items.push_back(std::move(item));
            index = static_cast<int>(state.items.size()) - 1;
            ++counts.created;
        } else {
            ++counts.updated;
            // The old keys go before write_schedule_fields replaces the code and name they are
            // made from.
            keys.remove(state.items[static_cast<std::size_t>(index)], index);
        }
        // The reference is taken only after a possible push_back, which may move the items in
        // memory.
        Item& item = state.items[static_cast<std::size_t>(index)];
        write_schedule_fields(item, row, services.count_unit);
        keys.add(item, index);
        _apply_template_to_item(item, row, services);
        // A later row for the same item replaces the earlier one, so the last row decides the
        // sizes of its measurements.
        synced[index] = &row;
    }
    // One pass over the measurements after all rows: an item a later row updated again ends with
    // that row's sizes and name, as if synced after each row.
    for (Measurement& m : state.measurements) {
        const auto it = synced.find(m.item_idx);
        if (it != synced.end())
            sync_opening(m, state.items[static_cast<std::size_t>(it->first)], *it->second, &parents);
    }
    return counts;
}

QString schedule_failures_text(const std::vector<std::pair<QString, QString>>& failures)
{
    constexpr std::size_t kShown = 6;
    QStringList lines;
    for (std::size_t i = 0; i < failures.size() && i < kShown; ++i)
        lines.push_back(QFileInfo(failures[i].first).fileName() + QStringLiteral(": ") + failures[i].second);
    if (failures.size() > kShown)
        lines.push_back(QStringLiteral("...and %1 more").arg(failures.size() - kShown));
    return QStringLiteral("Some opening schedule PDF-s could not be read:\n") + lines.join(QLatin1Char('\n'));
}

QString schedule_import_summary(int rows, int files, const ScheduleImportCounts& counts)
{
    return QStringLiteral("Imported %1 opening type(s) from %2 PDF(s). Created %3, updated %4.")
        .arg(rows)
        .arg(files)
        .arg(counts.created)
        .arg(counts.updated);
}

} // namespace kelvoran
