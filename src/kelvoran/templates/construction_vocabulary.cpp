/*
 * Holds the fixed vocabulary of the construction tables and folds free texts onto it: tool names,
 * calculation methods, units, presets, formula help and columns. Tool texts pass through
 * _tool_display_name, which weighs a tool together with its payload, and
 * _measurement_tool_for_display leads back to the tool that measures. Method texts pass through
 * _norm_calc_method before labels, groups or combo entries are looked up, because those lookups
 * compare exact spellings. The tables are function-local statics filled on first use and handed
 * out by reference, so callers may keep the references but cannot change them. An unknown text
 * mostly falls back to a default instead of failing.
 */
#include "kelvoran/templates/construction_vocabulary.h"

#include "kelvoran/base/text_fold.h"
#include "kelvoran/project/item_record.h"
#include "kelvoran/templates/sublayer_payload.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <map>
#include <tuple>

namespace kelvoran {

namespace {

// The kind check comes first so that a payload that is null, a list or a plain value reads as
// empty text. The callers can then chain trimmed() and toLower() without testing the payload
// themselves.
QString text_of(const Json& payload, const char* key)
{
    if (!payload.is_object())
        return {};
    return _text(member(payload, key));
}

// The second key counts only when the first is blank after trimming, so the order of the arguments
// decides. With area_kind "room" and tool_kind "budget_quantity", asking for area_kind first gives
// "room" and asking for tool_kind first gives "budget_quantity".
QString first_kind(const Json& payload, const char* first, const char* second)
{
    const QString a = text_of(payload, first).trimmed().toLower();
    return a.isEmpty() ? text_of(payload, second).trimmed().toLower() : a;
}

// Expects text that is already lower-cased and trimmed: "Finish Layer" itself does not match,
// "finish layer" does. The three spellings cover the stored key, the shown name and the name
// written as one word.
bool is_finish_word(const QString& lower)
{
    return lower == QLatin1String("finishlayer") || lower == QLatin1String("finish_layer") ||
           lower == QLatin1String("finish layer");
}

// Needs lower-cased input as well. The spellings with a blank match the shown name "Budget
// Quantity", those with an underscore the stored kind, so both can be passed through the same
// mapping.
bool is_budget_word(const QString& lower)
{
    return lower == QLatin1String("fixed_quantity") || lower == QLatin1String("budget_quantity") ||
           lower == QLatin1String("fixed quantity") || lower == QLatin1String("budget quantity");
}

} // namespace

// The names shown to the user, in list order. Finish Layer, Room, Opening and Budget Quantity are
// not measured as such: _measurement_tool_for_display turns them into Wall, Area and Count.
const QStringList& TOOL_OPTIONS()
{
    static const QStringList tools{"Wall",    "Finish Layer",    "Area",  "Room",
                                   "Opening", "Facade",          "Roof",  "Volume",
                                   "Linear",  "Budget Quantity", "Count", "Cutout"};
    return tools;
}

// The lookup keeps case, so it wants the spelling of TOOL_OPTIONS. Room, Opening and Budget
// Quantity have no entry and take the default blue, as does an unknown or empty tool.
QString _takeoff_group_color(const QString& tool)
{
    static const QHash<QString, QString> colors{
        {"Wall", "#fb8c00"},   {"Finish Layer", "#ff9f1a"}, {"Area", "#4bd36b"},
        {"Facade", "#9c27b0"}, {"Roof", "#26a69a"},         {"Volume", "#ff5252"},
        {"Linear", "#39a9ff"}, {"Count", "#f6d32d"},        {"Cutout", "#9e9e9e"}};
    return colors.value(tool.trimmed(), QStringLiteral("#2b7bb9"));
}

// "Roof" gives "ROOF ITEMS" and a blank tool "OTHER ITEMS". Cutout is singled out for its hyphen,
// and that comparison keeps case: "cutout" would come out as "CUTOUT ITEMS".
QString _takeoff_group_label(const QString& tool)
{
    const QString trimmed = tool.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("OTHER ITEMS");
    if (trimmed == QLatin1String("Cutout"))
        return QStringLiteral("CUT-OUT ITEMS");
    return trimmed.toUpper() + QStringLiteral(" ITEMS");
}

// A finish layer is either named so by the tool or is a wall marked as one by its draw mode or its
// name. Tools other than wall are refused before the payload is read, so an area named "Finish
// layer" stays an area.
bool _is_finish_layer_payload(const QString& tool, const Json& payload)
{
    const QString t = tool.trimmed().toLower();
    if (is_finish_word(t))
        return true;
    if (t != QLatin1String("wall"))
        return false;
    QString mode = text_of(payload, "wall_draw_mode").trimmed().toLower();
    if (mode.isEmpty())
        mode = QStringLiteral("normal");
    if (mode == QLatin1String("finish_layer"))
        return true;
    // The name is tested whatever the draw mode says: a wall in mode "normal" that is named
    // "Finish Layer 2" still counts as a finish layer.
    const QString name = casefold(text_of(payload, "name").trimmed());
    // The blank at the end of the prefix keeps longer words out: "finish layer 2" matches, "finish
    // layers" does not.
    return name == QLatin1String("finishlayer") || name == QLatin1String("finish layer") ||
           name.startsWith(QLatin1String("finish layer "));
}

// Either a budget kind or the use_fixed_quantity flag is enough. tool_kind is read before
// area_kind here, the reverse of the room test in _tool_display_name.
bool _is_budget_quantity_payload(const Json& payload)
{
    const QString kind = first_kind(payload, "tool_kind", "area_kind");
    if (kind == QLatin1String("fixed_quantity") || kind == QLatin1String("budget_quantity"))
        return true;
    // Reached with another kind too, so a payload of kind "room" with the flag set still answers
    // true. The object check has to stand before member(), since the payload may be of another
    // kind.
    return payload.is_object() && truthy(member(payload, "use_fixed_quantity"));
}

// Derives the shown name from the measuring tool and the payload's markers; the tests run from
// special to general and the first match wins. "Count" with opening_default_kind "door" gives
// "Opening", "Count" with use_fixed_quantity set gives "Budget Quantity", and plain "Count" stays
// "Count".
QString _tool_display_name(const QString& tool, const Json& payload)
{
    const QString trimmed = tool.trimmed();
    const QString t = trimmed.toLower();
    // Has to come first: a wall marked as a finish layer would otherwise fall through to the last
    // line and be shown as "Wall".
    if (_is_finish_layer_payload(tool, payload))
        return QStringLiteral("Finish Layer");
    if (t == QLatin1String("area")) {
        const QString kind = first_kind(payload, "area_kind", "tool_kind");
        if (kind == QLatin1String("room") || kind == QLatin1String("rooms"))
            return QStringLiteral("Room");
    }
    if (t == QLatin1String("count")) {
        const QString kind = first_kind(payload, "opening_default_kind", "kind");
        // A door or window kind marks an opening, and so does a non-blank opening_default_mode
        // alone, whatever the kind says.
        if (kind == QLatin1String("door") || kind == QLatin1String("window") ||
            !text_of(payload, "opening_default_mode").trimmed().isEmpty())
            return QStringLiteral("Opening");
        // Tested after the opening markers, so a count that carries both kinds of marker is shown
        // as an opening.
        if (_is_budget_quantity_payload(payload))
            return QStringLiteral("Budget Quantity");
    }
    if (t == QLatin1String("room"))
        return QStringLiteral("Room");
    if (t == QLatin1String("opening"))
        return QStringLiteral("Opening");
    if (is_budget_word(t))
        return QStringLiteral("Budget Quantity");
    // A tool without a rule above keeps its own spelling apart from outer blanks, and a blank tool
    // counts as a wall.
    return trimmed.isEmpty() ? QStringLiteral("Wall") : trimmed;
}

// Puts an item into payload form so that items and templates share the rules of
// _tool_display_name. It carries the fields those rules read, except "kind"; a rule that starts to
// read another field needs it added here, or items and templates would be named differently.
Json item_display_payload(const Item& item)
{
    Json payload = Json::object();
    payload["area_kind"] = to_json(item.area_kind);
    payload["tool_kind"] = to_json(item.tool_kind);
    payload["use_fixed_quantity"] = item.use_fixed_quantity;
    payload["opening_default_kind"] = to_json(item.opening_default_kind);
    payload["opening_default_mode"] = to_json(item.opening_default_mode);
    payload["wall_draw_mode"] = to_json(item.wall_draw_mode);
    payload["name"] = to_json(item.name);
    return payload;
}

QString item_display_tool(const Item& item)
{
    return _tool_display_name(item.typ, item_display_payload(item));
}

// The way back from a shown name to the tool that measures: Finish Layer to Wall, Opening and
// Budget Quantity to Count, Room to Area. What made it special is lost in the result and has to
// stand in the payload or item fields, or _tool_display_name cannot find it again.
QString _measurement_tool_for_display(const QString& tool)
{
    const QString trimmed = tool.trimmed();
    const QString t = trimmed.toLower();
    if (is_finish_word(t))
        return QStringLiteral("Wall");
    if (t == QLatin1String("opening") || is_budget_word(t))
        return QStringLiteral("Count");
    if (t == QLatin1String("room"))
        return QStringLiteral("Area");
    return trimmed.isEmpty() ? QStringLiteral("Wall") : trimmed;
}

// Brings the item's budget fields in line with the tool it is shown as, in both directions.
// display_tool is compared exactly, so it must be spelled as _tool_display_name returns it;
// "budget quantity" in lower case would take the clearing path.
void _apply_budget_quantity_state(Item* item, const QString& display_tool, const QString& unit)
{
    if (item == nullptr)
        return;
    if (display_tool == QLatin1String("Budget Quantity")) {
        item->tool_kind = QStringLiteral("budget_quantity");
        item->use_fixed_quantity = true;
        // A unit already set for the fixed quantity is kept. Otherwise the argument is taken, or
        // the item's own unit when the argument is empty: unit "" on an item in "m2" gives
        // fixed_unit "m2".
        if (item->fixed_unit.trimmed().isEmpty())
            item->fixed_unit = (unit.isEmpty() ? item->unit : unit).trimmed();
        return;
    }
    // Only a budget kind is cleared when the item turns into something else; a kind such as "room"
    // belongs to another tool and must survive.
    const QString kind = item->tool_kind.toLower();
    if (kind == QLatin1String("fixed_quantity") || kind == QLatin1String("budget_quantity"))
        item->tool_kind.clear();
    // The flag has to go along with the kind, since either one alone makes
    // _is_budget_quantity_payload answer true. The amount, unit and source are dropped too, so
    // switching back starts from zero.
    item->use_fixed_quantity = false;
    item->fixed_quantity = 0.0;
    item->fixed_unit.clear();
    item->fixed_source.clear();
}

// Changes the payload in place and returns the same reference, so that calls can be chained. It
// writes the markers by which _tool_display_name finds the same tool again once the payload is
// stored under its measuring tool.
Json& _enrich_payload_for_display_tool(Json& payload, const QString& tool, const QString& unit)
{
    // A payload of another kind is replaced by an empty object and its value is lost; the keyed
    // writes below need an object.
    if (!payload.is_object())
        payload = Json::object();
    // Worked out once, before the writes: the markers set below are the same fields this decision
    // reads. "type" is overwritten with the shown name, whatever was stored there.
    const QString display = _tool_display_name(tool, payload);
    payload["type"] = to_json(display);
    // Picks the unit in the order argument, stored unit, fallback. With no argument and "m3"
    // stored, a room keeps "m3"; with nothing stored it gets "m2". It runs only in the Opening,
    // Room and Budget Quantity branches, so for other tools the unit argument has no effect.
    const auto unit_or = [&](const char* fallback) {
        QString chosen = unit.trimmed();
        if (chosen.isEmpty())
            chosen = text_of(payload, "unit");
        if (chosen.isEmpty())
            chosen = QString::fromLatin1(fallback);
        payload["unit"] = to_json(chosen);
    };
    if (display == QLatin1String("Finish Layer")) {
        payload["wall_draw_mode"] = "finish_layer";
    } else if (display == QLatin1String("Opening")) {
        // The opening defaults are filled in only where the key is absent. A key that is present
        // stays as it is, even with an empty or false value, so a choice made earlier is not
        // overwritten.
        if (!payload.contains("opening_default_kind"))
            payload["opening_default_kind"] = "window";
        if (!payload.contains("opening_default_mode"))
            payload["opening_default_mode"] = "count";
        if (!payload.contains("opening_default_include_sill"))
            payload["opening_default_include_sill"] = true;
        unit_or("pcs");
    } else if (display == QLatin1String("Room")) {
        // Both kinds are written, so first_kind finds "room" in whichever order it is asked.
        payload["area_kind"] = "room";
        payload["tool_kind"] = "room";
        unit_or("m2");
    } else if (display == QLatin1String("Budget Quantity")) {
        payload["tool_kind"] = "budget_quantity";
        payload["use_fixed_quantity"] = true;
        unit_or("tk");
    }
    return payload;
}

// Makes a sort key from a shown text: outer blanks go, then double quotes at both ends, then
// single ones, and the rest is case-folded. "\"Wall\"" and "wall" therefore sort as equal. The
// loops end on an empty text, so a value of nothing but quotes gives an empty key.
QString _display_sort_text(const QString& value)
{
    QString text = value.trimmed();
    for (const QChar quote : {QLatin1Char('"'), QLatin1Char('\'')}) {
        while (text.startsWith(quote))
            text.remove(0, 1);
        while (text.endsWith(quote))
            text.chop(1);
    }
    return casefold(text);
}

// Groups rows by tool in the order the tools first appear, not alphabetically, and sorts by name
// inside a group. The two text lists run parallel to indices by position. Indices {7, 3, 5} with
// tools {Wall, Area, Wall} and names {b, a, a} get the keys (0,b,7), (1,a,3), (0,a,5) and come
// back as {5, 7, 3}.
std::vector<int> _sort_indices_by_tool_then_name(const std::vector<int>& indices,
                                                 const std::vector<QString>& tool_for_index,
                                                 const std::vector<QString>& name_for_index)
{
    // The keys are made once per index: sorting compares them many times.
    QHash<QString, int> tool_order;
    std::vector<std::tuple<int, QString, int>> keyed;
    keyed.reserve(indices.size());
    for (std::size_t i = 0; i < indices.size(); ++i) {
        // A list shorter than indices is allowed: the missing texts count as empty, and the rows
        // without a tool form a group of their own.
        const QString tool = i < tool_for_index.size() ? _display_sort_text(tool_for_index[i]) : QString();
        const auto found = tool_order.constFind(tool);
        // The number of tools seen so far is the rank of a new one, so it must be read before the
        // insert: the first tool gets 0, the next new one 1.
        const int order = found != tool_order.cend() ? *found : static_cast<int>(tool_order.size());
        if (found == tool_order.cend())
            tool_order.insert(tool, order);
        const QString name = i < name_for_index.size() ? _display_sort_text(name_for_index[i]) : QString();
        keyed.emplace_back(order, name, indices[i]);
    }
    // Tuples compare from left to right: tool rank, name, then the index itself. The index breaks
    // ties, so equal names come out in a fixed order although std::sort is not stable. Names
    // compare by character code, not by the rules of a language.
    std::sort(keyed.begin(), keyed.end());
    std::vector<int> sorted;
    sorted.reserve(keyed.size());
    for (const auto& entry : keyed)
        sorted.push_back(std::get<2>(entry));
    return sorted;
}

// Works on shown names as well as stored spellings, and also knows "floor", which TOOL_OPTIONS
// does not list. Count, Linear, Volume and Cutout have no category of their own and end in
// "General".
QString _default_category_for_tool(const QString& tool)
{
    const QString t = tool.toLower();
    if (is_budget_word(t))
        return QStringLiteral("Budget quantities");
    if (t == QLatin1String("roof"))
        return QStringLiteral("Roofs");
    if (t == QLatin1String("opening"))
        return QStringLiteral("Openings");
    if (t == QLatin1String("room"))
        return QStringLiteral("Rooms");
    if (is_finish_word(t))
        return QStringLiteral("Finish layers");
    if (t == QLatin1String("area") || t == QLatin1String("floor"))
        return QStringLiteral("Floors");
    if (t == QLatin1String("wall") || t == QLatin1String("facade"))
        return QStringLiteral("Walls");
    return QStringLiteral("General");
}

// Pipes and cables follow a line and a road covers a surface; another or an empty kind is measured
// as a volume.
QString _earthwork_tool_for_kind(const QString& kind)
{
    const QString k = kind.trimmed().toLower();
    if (k == QLatin1String("pipe") || k == QLatin1String("cable"))
        return QStringLiteral("Linear");
    if (k == QLatin1String("road"))
        return QStringLiteral("Area");
    return QStringLiteral("Volume");
}

// ---- Calculation methods --------------------------------------------------------------------------

namespace {

// One row of a method table, compared by the exact text of method. The unit has three states: a
// text is a default unit, an empty text is an entry that deliberately has no unit, and nullptr
// means there is no entry.
struct MethodRow
{
    const char* method;
    const char* label;
    // nullptr: no default unit entry.
    const char* unit;
};

// The row order is the order of CALC_OPTIONS. The spellings are uneven ("area*thickness" but "area
// * layers") and must match the canonical names in norm_table letter for letter. A new method also
// needs a key there, or _norm_calc_method turns it into "area", and a place in CALC_GROUPS to be
// offered.
const MethodRow kMethods[] = {
    {"area", "Area (area)", "m2"},
    {"perimeter", "Perimeter (outline length)", "m"},
    {"length", "Length (measured length)", "m"},
    {"count", "Count (item count)", "tk"},
    {"volume", "Volume (measured/parent volume)", "m3"},
    {"item quantity", "Item quantity (parent item qty)", ""},
    {"item projection", "Main item projection (plan/projection qty)", ""},
    {"sublayer percent", "Sublayer percent (percent of another sublayer)", ""},
    {"slope backfill", "Slope backfill (selected slope sides)", "m3"},
    {"formation excavation (road)", "Formation excavation (road cut)", "m3"},
    {"formation fill (road)", "Formation fill (road fill)", "m3"},
    {"area*thickness", "Area * thickness (area x thickness)", "m3"},
    {"length*width", "Length * width (length x width)", "m2"},
    {"length*width*height", "Length * width * height", "m3"},
    {"area * layers", "Area * layers (area x layers)", "m2"},
    {"length / step", "Length / step (spacing count)", "tk"},
    {"wall_length*2", "Wall length * 2", "m"},
    {"opening reveal", "Opening reveal / jambs (2 x height + width)", "m"},
    {"opening sill", "Window sill (opening width)", "m"},
    {"opening lintel", "Opening lintel (width + extra)", "m"},
    {"opening width", "Opening width", "m"},
    {"opening pane", "Pane / frame perimeter (2 x width + 2 x height)", nullptr},
    {"opening stain", "Stain / opening width", nullptr},
    {"door leaf", "Door leaf / opening count", nullptr},
    {"opening perimeter", "Opening perimeter (2 x width + 2 x height)", "m"},
    {"opening count", "Opening count", "tk"},
    {"custom", "Custom formula", nullptr},
};

// Labels for the names that CALC_METHOD_ALIASES maps to another method. They are kept out of
// kMethods so that CALC_OPTIONS does not list them; default_unit_by_calc does not look here, so
// these names have no default unit.
const MethodRow kAliasLabels[] = {
    {"insulation area", "Insulation / surface area (m2)", nullptr},
    {"insulation volume", "Insulation / area x thickness (m3)", nullptr},
    {"roof area", "Roof covering / area (m2)", nullptr},
    {"roof layers", "Roof layers / area x layers", nullptr},
};

// Older spellings that _norm_calc_method would turn into a name from kMethods. They matter when
// default_unit_by_calc is asked with text that was not normalised first: "length*2" then still
// gives "m".
const std::pair<const char*, const char*> kLegacyUnits[] = {
    {"formation excavation", "m3"}, {"formation fill", "m3"}, {"length*2", "m"}};

// Spellings that mean one method. Keys must be lower case and without blanks, because the input is
// brought to that form before the lookup; underscores stay in it, which is why "slope_backfill" is
// listed beside "slopebackfill".
struct NormRow
{
    std::vector<const char*> keys;
    const char* canonical;
};

// Flattens the rows into one hash from key to canonical name on first use. "area" has no row
// because it is what an unknown key gives anyway.
const QHash<QString, QString>& norm_table()
{
    static const QHash<QString, QString> table = [] {
        const std::vector<NormRow> rows = {
            {{"length/step", "lengthstep", "length_per_step"}, "length / step"},
            {{"wall_length*2", "length*2", "lengthx2"}, "wall_length*2"},
            {{"area*thickness", "areathickness", "area_thickness"}, "area*thickness"},
            {{"length*width", "lengthwidth", "length_width"}, "length*width"},
            {{"length*width*height", "lengthwidthheight", "length_width_height"}, "length*width*height"},
            {{"area*layers", "arealayers", "area*layer", "area*layer(s)"}, "area * layers"},
            {{"insulationarea", "soojustusarea", "soojustusm2", "soojusisolatsioonarea"}, "insulation area"},
            {{"insulationvolume", "insulationareathickness", "soojustusvolume", "soojustusmaht",
              "soojustusm3", "soojusisolatsioonmaht"},
             "insulation volume"},
            {{"roofarea", "roofcovering", "katusarea", "katusepind"}, "roof area"},
            {{"rooflayers", "katuslayers", "katusekihid"}, "roof layers"},
            {{"volume"}, "volume"},
            {{"slopebackfill", "slope_backfill"}, "slope backfill"},
            {{"itemquantity", "itemqty", "parentquantity", "parentqty", "item_quantity", "parent_quantity"},
             "item quantity"},
            {{"itemprojection", "mainitemprojection", "parentprojection", "projection", "item_projection",
              "main_item_projection", "parent_projection"},
             "item projection"},
            {{"sublayerpercent", "sublayerpercentage", "layerpercent", "layerpercentage", "sublayer_percent",
              "percentofsublayer"},
             "sublayer percent"},
            {{"formationexcavation", "formation_excavation", "formationexcavation(road)",
              "formationexcavationroad", "roadformationexcavation"},
             "formation excavation (road)"},
            {{"formationfill", "formation_fill", "formationfill(road)", "formationfillroad",
              "roadformationfill"},
             "formation fill (road)"},
            {{"length"}, "length"},
            {{"perimeter"}, "perimeter"},
            {{"count"}, "count"},
            {{"openingreveal", "openingreveals", "openingjamb", "openingjambs", "openingpale",
              "openingpaled"},
             "opening reveal"},
            {{"openingsill", "windowsill", "openingstool"}, "opening sill"},
            {{"openinglintel", "lintel"}, "opening lintel"},
            {{"openingwidth", "openingflashing"}, "opening width"},
            {{"openingstain", "stain"}, "opening stain"},
            {{"openingpane", "pane"}, "opening pane"},
            {{"openingperimeter", "openingframe"}, "opening perimeter"},
            {{"doorleaf", "openingleaf", "leaf"}, "door leaf"},
            {{"openingcount"}, "opening count"},
            {{"custom"}, "custom"},
        };
        QHash<QString, QString> made;
        for (const NormRow& row : rows) {
            for (const char* key : row.keys) {
                // Top to bottom: the first row that lists a key gives its name.
                if (!made.contains(QString::fromLatin1(key)))
                    made.insert(QString::fromLatin1(key), QString::fromLatin1(row.canonical));
            }
        }
        return made;
    }();
    return table;
}

// The prefix marks a method saved by the user, in any case and after leading blanks. Such texts
// must bypass norm_table, where they would end up as "area".
bool starts_with_saved(const QString& text)
{
    return text.trimmed().startsWith(QLatin1String("saved:"), Qt::CaseInsensitive);
}

} // namespace

const QStringList& CALC_OPTIONS()
{
    static const QStringList options = [] {
        QStringList made;
        for (const MethodRow& row : kMethods)
            made << QString::fromLatin1(row.method);
        return made;
    }();
    return options;
}

// Compares exactly, so pass a name from _norm_calc_method. The alias names have labels as well;
// for another text nothing comes back and the caller chooses what to show.
std::optional<QString> calc_option_label(const QString& method)
{
    for (const MethodRow& row : kMethods) {
        if (method == QLatin1String(row.method))
            return QString::fromLatin1(row.label);
    }
    for (const MethodRow& row : kAliasLabels) {
        if (method == QLatin1String(row.method))
            return QString::fromLatin1(row.label);
    }
    return std::nullopt;
}

// A blank value is labelled as "area". The canonical names of norm_table have labels, so the
// fallback to the value itself serves saved methods: "saved:Tiles" is shown as it stands.
QString _calc_option_label(const QString& value)
{
    const QString method = _norm_calc_method(value.trimmed().isEmpty() ? QStringLiteral("area") : value);
    return calc_option_label(method).value_or(value);
}

// Tells "no entry" from "no unit": "item quantity" gives an empty text, "custom" gives nothing. A
// caller that tests only for a value would take the empty text as a unit.
std::optional<QString> default_unit_by_calc(const QString& method)
{
    for (const MethodRow& row : kMethods) {
        if (method == QLatin1String(row.method))
            return row.unit ? std::optional<QString>(QString::fromLatin1(row.unit)) : std::nullopt;
    }
    for (const auto& [legacy, unit] : kLegacyUnits) {
        if (method == QLatin1String(legacy))
            return QString::fromLatin1(unit);
    }
    return std::nullopt;
}

// Counts the methods for which default_unit_by_calc has an answer, the empty unit included. Of the
// 27 methods four have nullptr, and with the three older spellings that makes 23 + 3 = 26.
int default_unit_by_calc_size()
{
    int count = 0;
    for (const MethodRow& row : kMethods)
        count += row.unit != nullptr ? 1 : 0;
    return count + static_cast<int>(std::size(kLegacyUnits));
}

// The order here is the order in the combo box. _calc_groups_for_tool picks groups by these names
// written out as literals, so a renamed group must be renamed there too, or it vanishes for tools
// that are not blank.
const std::vector<CalcGroup>& CALC_GROUPS()
{
    static const std::vector<CalcGroup> groups{
        {"Basic measured values", {"area", "length", "perimeter", "count", "volume"}},
        {"Main item / related rows", {"item quantity", "item projection", "sublayer percent"}},
        {"Layer formulas",
         {"area*thickness", "area * layers", "length*width", "length*width*height", "length / step"}},
        {"Wall / facade helpers", {"wall_length*2"}},
        {"Opening helpers",
         {"opening reveal", "opening sill", "opening lintel", "opening width", "opening perimeter",
          "opening count", "opening pane", "opening stain", "door leaf"}},
        {"Earthwork helpers", {"slope backfill", "formation excavation (road)", "formation fill (road)"}},
        {"Advanced", {"custom"}},
    };
    return groups;
}

// Pairs of a name and the method that calculates it. The name is kept in a row so that its label
// can say what is meant; _effective_calc_method swaps it for the target.
const std::vector<std::pair<QString, QString>>& CALC_METHOD_ALIASES()
{
    static const std::vector<std::pair<QString, QString>> aliases{{"insulation area", "area"},
                                                                  {"insulation volume", "area*thickness"},
                                                                  {"roof area", "area"},
                                                                  {"roof layers", "area * layers"}};
    return aliases;
}

// Brings a typed or stored method to its canonical name. "Area * Layer(s)" becomes the key
// "area*layer(s)" and then "area * layers"; blank or unknown text becomes "area", so a misspelled
// method is not reported but calculated as an area.
QString _norm_calc_method(const QString& text)
{
    const QString trimmed = text.trimmed();
    // Returned before lower-casing and blank removal, because the rest of the text is the name of
    // the saved method and must keep its case and inner blanks.
    if (starts_with_saved(trimmed))
        return trimmed;
    QString key = trimmed.toLower();
    key.remove(QLatin1Char(' '));
    return norm_table().value(key, QStringLiteral("area"));
}

// Goes one step further than _norm_calc_method and replaces an alias by the method that calculates
// it: "Katusepind" is normalised to "roof area" and then becomes "area". One pass is enough, since
// no target is itself an alias. Use the normalised name for showing and this one for calculating.
QString _effective_calc_method(const QString& text)
{
    const QString method = _norm_calc_method(text);
    for (const auto& [alias, target] : CALC_METHOD_ALIASES()) {
        if (method == alias)
            return target;
    }
    return method;
}

// Chooses the groups by words contained in the tool's name and adds the current method when none
// of them holds it, so that a row's method can still be shown after its tool changed. "Wall" gets
// the four general groups plus the wall and opening helpers.
std::vector<CalcGroup> _calc_groups_for_tool(const QString& tool, const std::optional<QString>& current)
{
    const QString t = tool.trimmed().toLower();
    // These four groups suit every tool; the rest are added by the word tests below.
    QSet<QString> offered{"Basic measured values", "Main item / related rows", "Layer formulas", "Advanced"};
    const auto contains_any = [&t](std::initializer_list<const char*> words) {
        return std::any_of(words.begin(), words.end(),
                           [&t](const char* w) { return t.contains(QLatin1String(w)); });
    };
    // Without a tool there is nothing to narrow by, so all groups are offered.
    if (t.isEmpty()) {
        for (const CalcGroup& group : CALC_GROUPS())
            offered.insert(group.name);
    } else {
        if (contains_any({"wall", "facade", "cutout"})) {
            offered.insert(QStringLiteral("Wall / facade helpers"));
            offered.insert(QStringLiteral("Opening helpers"));
        }
        if (contains_any({"opening", "window", "door"}))
            offered.insert(QStringLiteral("Opening helpers"));
        if (contains_any({"earth", "trench", "excavation", "fill", "road"}))
            offered.insert(QStringLiteral("Earthwork helpers"));
    }
    std::vector<CalcGroup> result;
    QSet<QString> kept;
    // Walks CALC_GROUPS and not the set, because a QSet has no fixed order and the groups would
    // change places.
    for (const CalcGroup& group : CALC_GROUPS()) {
        if (!offered.contains(group.name))
            continue;
        CalcGroup made{group.name, {}};
        for (const QString& method : group.methods) {
            const QString norm = _norm_calc_method(method);
            // A method listed in two groups is kept in the first. The comparison uses the
            // normalised name, the entry keeps the spelling of the table, and a group left without
            // methods is dropped.
            if (kept.contains(norm))
                continue;
            kept.insert(norm);
            made.methods << method;
        }
        if (!made.methods.isEmpty())
            result.push_back(std::move(made));
    }
    // For a roof with "roof area" this adds a last group holding "roof area", since aliases are in
    // no group. An unknown text normalises to "area", which is already offered, and adds nothing.
    // Saved methods are left out because calc_combo_entries lists them on their own.
    if (current && !current->trimmed().isEmpty() && !starts_with_saved(*current)) {
        const QString norm = _norm_calc_method(*current);
        if (!norm.isEmpty() && !kept.contains(norm))
            result.push_back({QStringLiteral("Current / legacy"), {norm}});
    }
    return result;
}

// Gives for example "Tiles (area * 2) [m2]", or "Tiles (area * 2)" when the method has no unit.
QString saved_calc_method_text(const SavedCalcMethod& method)
{
    QString text = method.name + QStringLiteral(" (") + method.formula + QLatin1Char(')');
    if (!method.unit.isEmpty())
        text += QStringLiteral(" [") + method.unit + QLatin1Char(']');
    return text;
}

// Lists the saved methods first and the built-in groups after them, each block under a heading. An
// entry's value is what a row stores: "saved:" plus the name, or the method text.
std::vector<CalcComboEntry> calc_combo_entries(const QString& tool, const std::optional<QString>& current,
                                               const std::vector<SavedCalcMethod>& saved)
{
    std::vector<CalcComboEntry> entries;
    if (!saved.empty()) {
        // A heading has no value and ends in false, which tells it from a method entry; it is
        // added only when there are saved methods to stand under it.
        entries.push_back({QStringLiteral("-- Saved calc methods --"), std::nullopt, {}, false});
        for (const SavedCalcMethod& method : saved)
            entries.push_back({saved_calc_method_text(method), QStringLiteral("saved:") + method.name,
                               method.formula, true});
    }
    QSet<QString> added;
    for (const CalcGroup& group : _calc_groups_for_tool(tool, current)) {
        entries.push_back(
            {QStringLiteral("-- ") + group.name + QStringLiteral(" --"), std::nullopt, {}, false});
        for (const QString& method : group.methods) {
            if (added.contains(method))
                continue;
            added.insert(method);
            const QString label = _calc_option_label(method);
            entries.push_back({label, method, label, true});
        }
    }
    return entries;
}

// Turns a row's stored method into the value to look for among calc_combo_entries. "Length/Step"
// becomes "length / step", and an alias stays an alias, which is found because the list was given
// the same current method. A saved method is found only while its name is still in the saved list.
QString calc_combo_value_for(const QString& current)
{
    if (starts_with_saved(current))
        return current.trimmed();
    return _norm_calc_method(current);
}

// ---- Sub-component options ------------------------------------------------------------------------

const QStringList& FOOTPRINT_OPTIONS()
{
    // The texts are both shown and stored as footprint_mode; the presets below use "none", "all",
    // "deduct fill" and "deduct stripping + excavation" and have to repeat them exactly.
    static const QStringList options{"none",
                                     "masonry",
                                     "all",
                                     "deduct stripping",
                                     "deduct excavation",
                                     "deduct fill",
                                     "deduct stripping + excavation",
                                     "deduct excavation + fill",
                                     "deduct all earthworks"};
    return options;
}

// Pieces appear both as "tk" and as "pcs": counts and budget quantities default to "tk", openings
// to "pcs", so both must stay in the list.
const QStringList& UNIT_OPTIONS()
{
    static const QStringList options{"m", "m2", "m3", "tk", "pcs", "kg", "t", "h", "day", "set"};
    return options;
}

// The label comes first and the stored key second. The first entry leaves the choice to the item.
const std::vector<std::pair<QString, QString>>& FACADE_BASIS_OPTIONS()
{
    static const std::vector<std::pair<QString, QString>> options{{"Item default", "item"},
                                                                  {"Gross", "gross"},
                                                                  {"Net cut-outs", "net_cutouts"},
                                                                  {"Net openings", "net_openings"},
                                                                  {"Net cut-outs + openings", "net_both"}};
    return options;
}

// Looks up by the stored key and returns the shown label: "net_both" gives "Net cut-outs +
// openings". The match is exact, and an unknown key gives nothing, so the caller decides on a
// fallback.
std::optional<QString> facade_basis_label(const QString& value)
{
    for (const auto& [label, key] : FACADE_BASIS_OPTIONS()) {
        if (key == value)
            return label;
    }
    return std::nullopt;
}

namespace {

// Builds a ready sub-component payload; the label serves both as the preset's title and as the
// layer's name. Labels should stay plain ASCII, since the title is decoded as Latin-1 while the
// payload keeps the bytes as they are.
LayerPreset preset(const char* label, const char* unit, const char* method, const char* footprint,
                   Json extra = Json::object())
{
    Json payload = Json::object();
    payload["name"] = label;
    payload["unit"] = unit;
    payload["calculation_method"] = method;
    payload["footprint_mode"] = footprint;
    // The extras are laid over the basic fields last, so an equal key replaces the basic value as
    // a whole; nested objects are not merged.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        payload[it.key()] = it.value();
    return {QString::fromLatin1(label), std::move(payload)};
}

// Wraps the values under "parameters", so preset() lays them in as a single key. The pairs in
// braces at the calls become an object because each starts with a string.
Json params(Json values)
{
    return Json::object({{"parameters", std::move(values)}});
}

} // namespace

// Looks up by an exact lower-case key such as "wall" or "budget_quantity", not by a shown tool
// name. An unknown key gives an empty list.
const std::vector<LayerPreset>& COMMON_LAYER_PRESETS(const QString& key)
{
    static const std::map<QString, std::vector<LayerPreset>> presets = [] {
        // The row that repeats the quantity of the parent item. Its unit is empty in all lists but
        // the one for openings, matching the empty default unit of "item quantity".
        const auto main_item = [](const char* unit) {
            return preset("Main item", unit, "item quantity", "none", params({{"source", "main_item"}}));
        };
        // Shared by the wall's surface layers, which count the area with openings taken off. The
        // area presets do not set it.
        const Json net = Json::object({{"use_net_area", true}});
        std::map<QString, std::vector<LayerPreset>> made;
        made["wall"] = {
            main_item(""),
            preset("Gypsum board", "m2", "area", "all", net),
            preset("Insulation", "m2", "area", "all", net),
            preset("Paint", "m2", "area", "all", net),
            preset("Reveal", "m", "opening reveal", "all", params({{"opening_role", "reveal_construction"}})),
            preset("Lintel", "m", "opening lintel", "all", params({{"opening_role", "lintel"}})),
            preset("Sill", "m", "opening sill", "all", params({{"opening_role", "sill"}}))};
        // The thickness is a starting value in metres: for 20 m2 the screed comes to 20 * 0.05 = 1
        // m3 and the insulation to 20 * 0.1 = 2 m3.
        made["area"] = {main_item(""), preset("Floor finish", "m2", "area", "all"),
                        preset("Screed", "m3", "area*thickness", "all", params({{"thickness", 0.05}})),
                        preset("Waterproofing", "m2", "area", "all"),
                        preset("Insulation", "m3", "area*thickness", "all", params({{"thickness", 0.1}}))};
        // Width and height describe the trench section in metres: 10 m of bedding is 10 * 1.0 *
        // 0.15 = 1.5 m3, and the backfill 10 * 1.0 * 0.5 = 5 m3.
        made["earthwork"] = {main_item(""), preset("Excavation", "m3", "volume", "none"),
                             preset("Bedding", "m3", "length*width*height", "deduct fill",
                                    params({{"width", 1.0}, {"height", 0.15}})),
                             preset("Backfill", "m3", "length*width*height", "deduct fill",
                                    params({{"width", 1.0}, {"height", 0.5}})),
                             preset("Disposal", "m3", "volume", "deduct stripping + excavation")};
        made["opening"] = {
            main_item("pcs"),
            preset("Opening item", "pcs", "opening count", "all"),
            preset("Reveal construction", "m", "opening reveal", "all",
                   params({{"opening_role", "reveal_construction"}})),
            preset("Reveal finish", "m", "opening reveal", "all",
                   params({{"opening_role", "reveal_finish"}})),
            preset("Sill", "m", "opening sill", "all", params({{"opening_role", "sill"}})),
            preset("Lintel", "m", "opening lintel", "all", params({{"opening_role", "lintel"}}))};
        made["budget_quantity"] = {main_item("")};
        return made;
    }();
    // Static because a reference is returned: a local empty list would be gone when the caller
    // reads it.
    static const std::vector<LayerPreset> none;
    const auto found = presets.find(key);
    return found == presets.end() ? none : found->second;
}

// Each entry holds the button label, the word used in a formula and its explanation. The labels
// are also the keys of formula_button_label, so a renamed label loses its short form until it is
// changed there.
const std::vector<FormulaToken>& FORMULA_TOKENS()
{
    static const std::vector<FormulaToken> tokens{
        {"Area", "area", "area (active/gross area after footprint rules)"},
        {"Length", "length", "length (measured length)"},
        {"Perimeter", "perimeter", "perimeter (outline length)"},
        {"Count", "count", "count (item count)"},
        {"Volume", "volume", "volume (measured/parent volume)"},
        {"Item qty", "item_qty", "item_qty (parent item quantity)"},
        {"Projection qty", "projection_qty", "projection_qty (plan/projection quantity before pitch)"},
        {"Plan area", "plan_area", "plan_area (projected area before pitch)"},
        {"Plan length", "plan_length", "plan_length (projected length before pitch)"},
        {"Gross area", "gross_area", "gross_area (before net opening deductions)"},
        {"Net area", "net_area", "net_area (after net opening deductions)"},
        {"Height", "height", "height (parameter field)"},
        {"Width", "width", "width (parameter field)"},
        {"Thickness", "thickness", "thickness (parameter field)"},
        {"Step", "step", "step (spacing parameter)"},
        {"Layers", "layers", "layers (layer count parameter)"},
    };
    return tokens;
}

// The formula words that stand for a parameter field of the row rather than a measured quantity.
// "offset" and "percent" belong to them although FORMULA_TOKENS has no button for either.
const QStringList& FORMULA_PARAMETER_TOKENS()
{
    static const QStringList tokens{"step", "width", "height", "layers", "offset", "percent", "thickness"};
    return tokens;
}

// Shortens only the labels listed; another label comes back unchanged, so "Width" stays "Width".
QString formula_button_label(const QString& label)
{
    static const QHash<QString, QString> short_labels{{"Item qty", "Item"},
                                                      {"Gross area", "Gross"},
                                                      {"Net area", "Net"},
                                                      {"Thickness", "Thick."},
                                                      {"Perimeter", "Perim."}};
    return short_labels.value(label, label);
}

namespace {

// The help for one tool: an introduction and worked examples, each with a title, a formula or
// method name and a note.
struct HelpEntry
{
    QString text;
    std::vector<FormulaExample> examples;
};

// Keyed by the shown tool name with its case. "Earthworks" is a key of its own that TOOL_OPTIONS
// lacks, while Finish Layer, Room, Opening and Budget Quantity have no entry and get the text for
// Area.
const std::map<QString, HelpEntry>& help_entries()
{
    static const std::map<QString, HelpEntry> entries{
        {"Area",
         {"Area is the measured footprint in plan. Thickness gives the layer depth, layers repeats the "
          "footprint, "
          "and perimeter can be used for edge items around the same area.",
          {{"Floor finish", "area", "uses the measured floor area"},
           {"Insulation volume", "area * thickness", "m2 footprint x layer thickness = m3"},
           {"Two paint coats", "area * layers", "set Layers = 2"},
           {"Skirting / edge", "perimeter", "uses outline length"}}}},
        {"Linear",
         {"Length follows the measured line. Width and height/thickness describe the section around that "
          "line, "
          "for example a trench, kerb bed, pipe zone or strip foundation.",
          {{"Pipe trench bedding", "length * width * height", "length x trench width x bedding height"},
           {"Kerb bedding area", "length * width", "linear length x bed width"},
           {"Posts by spacing", "length / step", "set Step to spacing, for example 2.5 m"},
           {"Both sides of line", "length * 2", "for two parallel edges"}}}},
        {"Wall",
         {"One wall measurement can feed many sublayers. The main item gives wall length, gross_area and "
          "net_area; "
          "each sublayer can then use its own width, thickness, step or layers to calculate finishes, frame, "
          "concrete or foundation quantities.",
          {{"Main item gross", "gross_area", "wall length x wall height before openings"},
           {"Main item net", "net_area", "gross wall area minus windows/doors"},
           {"Frame studs / karkass count", "length / step",
            "wall length divided by stud spacing, e.g. Step = 0.6 m"},
           {"Frame / karkass volume", "net_area * thickness",
            "net wall face x this sublayer's frame thickness"},
           {"Concrete wall volume", "gross_area * thickness",
            "gross wall face x this sublayer's wall thickness"},
           {"Foundation under wall", "length * width * thickness",
            "same wall length x footing width x footing thickness"},
           {"Opening reveals", "opening reveal", "2 x opening height + opening width"}}}},
        {"Facade",
         {"Facade works like a wall face. Gross is the full facade area; net modes deduct cut-outs or "
          "openings. "
          "Height and width are facade/opening dimensions depending on the selected formula.",
          {{"Gross facade", "gross_area", "full facade face"},
           {"Net cladding", "net_area", "deducted facade area"},
           {"Facade layer volume", "net_area * thickness", "net facade x layer thickness"},
           {"Opening perimeter trims", "opening perimeter", "2 x width + 2 x height"}}}},
        {"Roof",
         {"Roof area is the measured roof surface or footprint basis. Thickness creates volume, layers "
          "repeats "
          "area, and perimeter can be used for edges or flashings.",
          {{"Roof covering", "area", "measured roof/footprint area"},
           {"Roof insulation", "area * thickness", "roof area x insulation thickness"},
           {"Roof layers", "area * layers", "repeat same roof area by layer count"},
           {"Edge flashing", "perimeter", "roof outline length"}}}},
        {"Volume",
         {"Volume uses a measured 3D quantity or a formula-built volume. Width, height and thickness are "
          "section "
          "dimensions when the source measurement is area or length.",
          {{"Measured volume", "volume", "uses measured parent volume"},
           {"Section volume", "length * width * height", "length-based volume"},
           {"Area volume", "area * thickness", "area-based volume"}}}},
        {"Count",
         {"Count uses item quantity. Width, height, thickness and layers are optional parameters for "
          "formulas that "
          "calculate piece dimensions, accessories or repeated parts.",
          {{"Simple count", "item_qty", "uses number of measured items"},
           {"Pieces per layer", "item_qty * layers", "count repeated by layer count"},
           {"Total panel area", "item_qty * width * height", "piece count x dimensions"}}}},
        {"Cutout",
         {"Cut-out describes an opening or deduction. Width and height are opening dimensions; net formulas "
          "deduct "
          "the opening from parent wall, facade, roof or area quantities.",
          {{"Opening count", "opening count", "number of cut-outs/openings"},
           {"Opening area", "opening_area", "one opening face area"},
           {"Reveal length", "opening reveal", "2 x height + width"},
           {"Deducted net basis", "net_area", "parent area after cut-outs/openings"}}}},
        {"Earthworks",
         {"Earthworks uses the measured footprint or line together with existing/planned levels. Depth is "
          "level "
          "difference, bottom offset widens the base, and slope sides add side volumes.",
          {{"Excavation volume", "volume", "calculated earthwork volume"},
           {"Pipe bedding", "length * width * height", "trench length x bedding section"},
           {"Slope backfill", "slope backfill", "selected slope side volume"},
           {"Road formation cut", "formation excavation (road)", "cut volume from road/yard levels"}}}},
    };
    return entries;
}

// "Area" must stay in the table: at() throws when the key is absent, and each tool without help
// depends on it. The result points into the static map and stays valid until the program ends.
const HelpEntry& help_entry(const QString& tool)
{
    const auto& entries = help_entries();
    const auto found = entries.find(tool);
    return found != entries.end() ? found->second : entries.at(QStringLiteral("Area"));
}

} // namespace

// Gives the text for Area when the tool is unknown and does not say so; ask has_formula_help first
// where the difference matters.
QString formula_help_text(const QString& tool)
{
    return help_entry(tool).text;
}

// Tests the table itself, without the fallback: "Room" answers false although
// formula_help_text("Room") returns a text.
bool has_formula_help(const QString& tool)
{
    return help_entries().count(tool) > 0;
}

const std::vector<FormulaExample>& formula_help_examples(const QString& tool)
{
    return help_entry(tool).examples;
}

// The selector limits the style to spin boxes, so it does not spread to other kinds of child
// widgets.
const char* const FORMULA_PARAMETER_HIGHLIGHT_STYLE =
    "QDoubleSpinBox { background: #33290f; color: #ffffff; border: 2px solid #f2a23a; border-radius: 3px; "
    "padding: 1px 3px; }";
// Has no selector, so it applies to the widget it is set on and to that widget's children.
const char* const FORMULA_PARAMETER_LABEL_HIGHLIGHT_STYLE = "color: #ffd27a; font-weight: 700;";
const char* const FORMULA_TOKEN_BUTTON_HIGHLIGHT_STYLE =
    "QPushButton { background: #4a3414; color: #ffffff; border: 1px solid #f2a23a; border-radius: 4px; "
    "font-weight: 700; } QPushButton:hover { background: #5a4018; }";

// ---- Table columns --------------------------------------------------------------------------------

const QStringList& TYPE_COLUMNS()
{
    static const QStringList columns{"Code", "Name", "Tool", "Unit", "Sublayers"};
    return columns;
}

// Shares the list of the template table, so a column added there appears in both tables.
const QStringList& PROJECT_ITEM_COLUMNS()
{
    return TYPE_COLUMNS();
}

// The first nine columns follow the order of the fields in SublayerCells, and the last three show
// derived texts. construction_sublayer_default_width goes by the same positions, so a column
// inserted or moved here needs its width inserted or moved there.
const QStringList& SUB_COLUMNS()
{
    static const QStringList columns{"Code",    "Layer name", "Unit",       "Calculation",
                                     "Formula", "Footprint",  "Offset",     "Budget group",
                                     "Package", "Basis",      "Parameters", "Result unit"};
    return columns;
}

// One width per entry of SUB_COLUMNS, in pixels: column 1, the layer name, gets 300.
int construction_sublayer_default_width(int column)
{
    static const int widths[] = {72, 300, 58, 220, 180, 160, 82, 120, 110, 110, 190, 90};
    // The negative test guards the array access for an index such as -1. A column past the end
    // gets the same 90, so an added column without a width still shows.
    if (column < 0 || column >= static_cast<int>(std::size(widths)))
        return 90;
    return widths[column];
}

} // namespace kelvoran
