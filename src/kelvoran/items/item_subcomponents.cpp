/*
 * Turns a sub-component row, a JSON map, into table cells and editor fields, and turns accepted
 * fields back into a row. On the way out, params_text writes the parameters as text. On the way
 * back, parse_params_text keeps just the finite numbers of that text, and build_edited_row fetches
 * texts, flags and lists from the row being edited. Methods and facade codes outside the fixed
 * lists fall back to a default. The functions share no changing state: their static tables are
 * filled on first use and then just read.
 */
#include "kelvoran/items/item_subcomponents.h"

#include "kelvoran/base/text_format.h"
#include "kelvoran/templates/sublayer_payload.h"

#include <QHash>

#include <cmath>

namespace kelvoran::item_subcomponents {

namespace {

// Flags and numeric texts such as "3" are not plain numbers here. build_edited_row relies on this
// split to decide which old parameters the text stands for and which it must carry over.
bool is_plain_number(const Json& value)
{
    return value.is_number() && std::isfinite(value.get<double>());
}

// A finite decimal number, or nothing ("nan", "inf", "1e999" and hexadecimal text give nothing).
std::optional<double> finite_decimal(const QString& text)
{
    const auto value = parse_number(text);
    // An infinity or NaN has no spelling in JSON, so it is turned away here, before it can reach a
    // parameter map.
    if (!value || !std::isfinite(*value))
        return std::nullopt;
    return value;
}

// Assigns through the key, so a key that is already there gets the new value instead of a second
// entry.
void put(Json& map, const QString& key, Json value)
{
    map[to_utf8(key)] = std::move(value);
}

// Whether the text is a JSON object whose values can all be numbers: nested maps or lists rule it
// out at once, so that the parser never meets deep nesting.
bool flat_object_text(const QString& text)
{
    // The first and last character are tested as they stand, so the text must come in trimmed, as
    // parse_params_text hands it over.
    if (!text.startsWith(QLatin1Char('{')) || !text.endsWith(QLatin1Char('}')))
        return false;
    // Both kinds of bracket share one depth. {"a":[1]} is refused when '[' raises it to 2, while
    // {"a[0]":1} passes because brackets inside a string are skipped.
    int depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (const QChar c : text) {
        if (in_string) {
            // A character after a backslash is passed over, so an escaped quote does not end the
            // string and the brackets behind it still count as text.
            if (escaped)
                escaped = false;
            else if (c == QLatin1Char('\\'))
                escaped = true;
            else if (c == QLatin1Char('"'))
                in_string = false;
            continue;
        }
        if (c == QLatin1Char('"')) {
            in_string = true;
        } else if (c == QLatin1Char('{') || c == QLatin1Char('[')) {
            if (++depth > 1)
                return false;
        } else if (c == QLatin1Char('}') || c == QLatin1Char(']')) {
            --depth;
        }
    }
    // True just admits the text to the parser. Unclosed strings or stray commas are not noticed
    // here; parse_json_params deals with them when parsing fails.
    return true;
}

// All or nothing: each value must be a finite number or a text holding one, and a single flag,
// null or other text makes the whole object count as unreadable. The caller then tries the
// key=value reading instead.
std::optional<Json> parse_json_params(const QString& text)
{
    if (!flat_object_text(text))
        return std::nullopt;
    Json parsed;
    try {
        parsed = parse_json(to_utf8(text));
    } catch (...) {
        // Half-typed input is normal in an edit field, so a parse error means "not JSON" and must
        // not leave this function as an exception.
        return std::nullopt;
    }
    if (!parsed.is_object())
        return std::nullopt;
    Json out = Json::object();
    for (auto it = parsed.begin(); it != parsed.end(); ++it) {
        std::optional<double> value;
        if (is_plain_number(it.value()))
            value = it.value().get<double>();
        else if (it.value().is_string())
            value = finite_decimal(json_to_qstring(it.value()));
        if (!value)
            return std::nullopt;
        // Values are stored as double whichever way they were written, so 2 and "2" both end up as
        // the same number.
        out[it.key()] = *value;
    }
    return out;
}

} // namespace

// The order is tied to table_cells, which fills its cells by position; a column added or moved
// here has to change there too.
const QStringList& table_headers()
{
    static const QStringList headers = {QStringLiteral("Name"),   QStringLiteral("Unit"),
                                        QStringLiteral("Method"), QStringLiteral("Basis"),
                                        QStringLiteral("Params"), QStringLiteral("Code class"),
                                        QStringLiteral("Code")};
    return headers;
}

// select_calc_method returns these exact spellings, and the targets of its alias table have to
// match them, or the editor would be given a method that is not in its list.
const QStringList& calculation_methods()
{
    static const QStringList methods = {
        QStringLiteral("area"),           QStringLiteral("volume"),
        QStringLiteral("area*thickness"), QStringLiteral("area * layers"),
        QStringLiteral("length / step"),  QStringLiteral("wall_length*2"),
        QStringLiteral("count"),          QStringLiteral("sublayer percent"),
        QStringLiteral("opening reveal"), QStringLiteral("opening sill"),
        QStringLiteral("opening lintel"), QStringLiteral("opening width"),
        QStringLiteral("opening pane"),   QStringLiteral("opening stain"),
        QStringLiteral("door leaf"),      QStringLiteral("opening perimeter"),
        QStringLiteral("opening count"),  QStringLiteral("custom"),
    };
    return methods;
}

QString select_calc_method(const QString& method)
{
    // Keys have to be lower case and without blanks, because the lookup key is brought into that
    // form first; any other spelling here would never be found.
    static const QHash<QString, QString> aliases = {
        {QStringLiteral("openingreveal"), QStringLiteral("opening reveal")},
        {QStringLiteral("openingreveals"), QStringLiteral("opening reveal")},
        {QStringLiteral("openingjamb"), QStringLiteral("opening reveal")},
        {QStringLiteral("openingpale"), QStringLiteral("opening reveal")},
        {QStringLiteral("openingsill"), QStringLiteral("opening sill")},
        {QStringLiteral("windowsill"), QStringLiteral("opening sill")},
        {QStringLiteral("openinglintel"), QStringLiteral("opening lintel")},
        {QStringLiteral("lintel"), QStringLiteral("opening lintel")},
        {QStringLiteral("openingwidth"), QStringLiteral("opening width")},
        {QStringLiteral("openingflashing"), QStringLiteral("opening width")},
        {QStringLiteral("openingstain"), QStringLiteral("opening stain")},
        {QStringLiteral("stain"), QStringLiteral("opening stain")},
        {QStringLiteral("openingpane"), QStringLiteral("opening pane")},
        {QStringLiteral("pane"), QStringLiteral("opening pane")},
        {QStringLiteral("openingperimeter"), QStringLiteral("opening perimeter")},
        {QStringLiteral("openingcount"), QStringLiteral("opening count")},
        {QStringLiteral("openingleaf"), QStringLiteral("door leaf")},
        {QStringLiteral("doorleaf"), QStringLiteral("door leaf")},
        {QStringLiteral("leaf"), QStringLiteral("door leaf")},
        {QStringLiteral("sublayerpercent"), QStringLiteral("sublayer percent")},
        {QStringLiteral("sublayerpercentage"), QStringLiteral("sublayer percent")},
        {QStringLiteral("percentofsublayer"), QStringLiteral("sublayer percent")},
    };
    QString wanted = method.trimmed();
    if (wanted.isEmpty())
        wanted = QStringLiteral("area");
    // The list is tried before the aliases, and its own spelling is returned, not the row's: "
    // AREA*Thickness " gives "area*thickness".
    for (const QString& entry : calculation_methods()) {
        if (entry.compare(wanted, Qt::CaseInsensitive) == 0)
            return entry;
    }
    // Blanks, tabs and line breaks go, other characters stay: "Window Sill" becomes "windowsill"
    // and gives "opening sill", while "window-sill" matches nothing and gives "area".
    QString key = wanted.toLower();
    key.remove(QChar(' '));
    key.remove(QChar('\t'));
    key.remove(QChar('\n'));
    key.remove(QChar('\r'));
    return aliases.value(key, QStringLiteral("area"));
}

// The text is for display and the code is what the row stores in facade_area_mode. A new code also
// needs a label in basis_label, which would otherwise show it as "Item default".
const std::vector<BasisChoice>& facade_basis_choices()
{
    static const std::vector<BasisChoice> entries = {
        {QStringLiteral("Item default"), QStringLiteral("item")},
        {QStringLiteral("Gross"), QStringLiteral("gross")},
        {QStringLiteral("Net cut-outs"), QStringLiteral("net_cutouts")},
        {QStringLiteral("Net openings"), QStringLiteral("net_openings")},
        {QStringLiteral("Net cut-outs + openings"), QStringLiteral("net_both")},
    };
    return entries;
}

const std::vector<BasisChoice>& height_source_choices()
{
    static const std::vector<BasisChoice> entries = {
        {QStringLiteral("Fixed/params height"), QStringLiteral("fixed")},
        {QStringLiteral("Floor height +/- offset"), QStringLiteral("floor")},
    };
    return entries;
}

QString basis_label(const Json& row, const QString& item_type)
{
    const SublayerPayload payload(row);
    // A Facade item takes its basis from facade_area_mode alone, and a mode outside the table
    // reads as "Item default". Other item types look at the use_net_area flag instead.
    if (item_type == QLatin1String("Facade")) {
        static const QHash<QString, QString> labels = {
            {QStringLiteral("item"), QStringLiteral("Item default")},
            {QStringLiteral("gross"), QStringLiteral("Facade gross")},
            {QStringLiteral("net_cutouts"), QStringLiteral("Facade net cut-outs")},
            {QStringLiteral("net_openings"), QStringLiteral("Facade net openings")},
            {QStringLiteral("net_both"), QStringLiteral("Facade net both")},
        };
        return labels.value(payload.text("facade_area_mode"), QStringLiteral("Item default"));
    }
    return payload.flag("use_net_area") ? QStringLiteral("Net") : QStringLiteral("Gross");
}

QString param_value_text(const Json& value)
{
    // Texts are written bare, since dumping them as JSON would put quotes around them.
    if (value.is_string())
        return json_to_qstring(value);
    if (value.is_boolean())
        return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    if (value.is_number())
        return from_utf8(dump_json(value, -1));
    return from_utf8(dump_json(value, -1));
}

// The text is not a full copy of the map. With a = 0.5 and a flag b = true it reads "a=0.5,
// b=true", but parse_params_text gets back just a; build_edited_row restores b from the old row.
QString params_text(const Json& parameters)
{
    if (!parameters.is_object())
        return {};
    QStringList parts;
    for (auto it = parameters.begin(); it != parameters.end(); ++it)
        parts << from_utf8(it.key()) + QLatin1Char('=') + param_value_text(it.value());
    return parts.join(QStringLiteral(", "));
}

QStringList table_cells(const Json& row, const QString& item_type)
{
    const SublayerPayload payload(row);
    // The cells follow table_headers column by column. The method is shown as the row stores it,
    // so an unknown one stays visible here although the editor opens with "area".
    return {payload.text("name"),
            payload.text("unit"),
            payload.text("calculation_method"),
            basis_label(row, item_type),
            params_text(payload.parameters()),
            payload.text("evs_class"),
            payload.text("evs_code")};
}

// "a=1;; b = 2.5, c" gives a = 1 and b = 2.5: the empty part and "c" have no '=' and are skipped
// without an error. A comma is a separator even between digits, so "a=1,5" gives a = 1 and drops
// the 5.
Json parse_params_text(const QString& raw)
{
    const QString text = raw.trimmed();
    Json out = Json::object();
    if (text.isEmpty())
        return out;
    // JSON has to be tried first, as the cutting below would tear an object apart at its commas. A
    // refused object still goes through that cutting, so {"a": 1, "b": true} ends as an empty map
    // because no part has a '='.
    if (auto json = parse_json_params(text))
        return *json;
    // Cut at every run of separators, by hand: one pass, no backtracking.
    qsizetype start = 0;
    const qsizetype n = text.size();
    const auto is_separator = [](QChar c) {
        return c == QLatin1Char(';') || c == QLatin1Char(',') || c == QLatin1Char('\n') ||
               c == QLatin1Char('\r');
    };
    while (start < n) {
        qsizetype end = start;
        while (end < n && !is_separator(text.at(end)))
            ++end;
        const QString part = text.mid(start, end - start).trimmed();
        // Steps over the separator. After the last part start becomes n + 1, which ends the loop,
        // and a run of separators merely yields empty parts.
        start = end + 1;
        // The first '=' divides key from value, so "a=b=3" has the value "b=3", which is no
        // number, and the part is dropped.
        const qsizetype eq = part.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString key = part.left(eq).trimmed();
        const auto value = finite_decimal(part.mid(eq + 1).trimmed());
        if (!value)
            continue;
        put(out, key, *value);
    }
    return out;
}

EditorInput editor_input_for(const Json& row)
{
    const SublayerPayload payload(row);
    const Json params = payload.parameters();
    EditorInput input;
    input.name = payload.text("name");
    input.unit = payload.text("unit");
    // Brings the stored method to an entry of calculation_methods, so the field holds a choice the
    // editor's list really has.
    input.method = select_calc_method(payload.text("calculation_method"));
    input.params_text = params_text(params);
    input.evs_class = payload.text("evs_class");
    input.evs_code = payload.text("evs_code");
    const QString basis = payload.text("facade_area_mode");
    // Set before the search, so a missing or unknown code leaves "item" standing. Codes are
    // compared exactly, case included.
    input.facade_basis = QStringLiteral("item");
    for (const BasisChoice& c : facade_basis_choices()) {
        if (c.code == basis)
            input.facade_basis = c.code;
    }
    // The type is tested before the value is read, because reading a number or flag as a string
    // would throw. Anything but the exact text "floor" opens as "fixed".
    const auto source = params.find("height_source");
    input.height_source =
        source != params.end() && source->is_string() && source->get<std::string>() == "floor"
            ? QStringLiteral("floor")
            : QStringLiteral("fixed");
    const auto offset = params.find("floor_height_offset");
    // A missing offset, or one stored as text, opens as 0.0.
    input.floor_height_offset =
        offset != params.end() && is_plain_number(*offset) ? offset->get<double>() : 0.0;
    return input;
}

Json build_edited_row(const Json& edited_row, const EditorInput& input, const QString& item_type)
{
    const SublayerPayload old(edited_row);
    // Numbers come from the text alone, so deleting one from the text removes it from the row.
    Json params = parse_params_text(input.params_text);
    // Values the text cannot hold (texts, lists, flags) come over from the edited row unless the
    // text set the same key.
    const Json old_params = old.parameters();
    // With old parameters a = 1, b = 2, tag = "x" and the text "a=3", the result is a = 3 and tag
    // = "x": b was a number and is gone, tag could not be read from text and is kept.
    for (auto it = old_params.begin(); it != old_params.end(); ++it) {
        if (!is_plain_number(it.value()) && !params.contains(it.key()))
            params[it.key()] = it.value();
    }
    const bool wall_like = item_type == QLatin1String("Wall") || item_type == QLatin1String("Facade");
    // Has to follow the merge above. The height fields win over whatever the text says, and
    // erasing earlier would let the loop bring an old "floor" back in. Other item types keep these
    // keys as merged.
    if (wall_like) {
        if (input.height_source == QLatin1String("floor")) {
            params["height_source"] = "floor";
            params["floor_height_offset"] = input.floor_height_offset;
        } else {
            params.erase("height_source");
            params.erase("floor_height_offset");
        }
    }

    SublayerPayload row(edited_row);
    row.set_text("name", input.name.trimmed());
    row.set_text("unit", input.unit.trimmed());
    row.set_text("calculation_method", input.method);
    row.set_parameters(std::move(params));
    row.set_text("evs_class", input.evs_class.trimmed());
    row.set_text("evs_code", input.evs_code.trimmed());
    // Keeps an existing display name in step with the name, but does not add the key to rows that
    // lack it.
    if (row.contains("display_name"))
        row.set_text("display_name", input.name.trimmed());
    if (item_type == QLatin1String("Facade")) {
        row.set_text("facade_area_mode", input.facade_basis);
        // The flag follows from the chosen mode: false for "gross", true for the rest, "item"
        // included. For other item types both keys stay as they were in the edited row.
        row.json()["use_net_area"] = input.facade_basis != QLatin1String("gross");
    }
    return row.json();
}

} // namespace kelvoran::item_subcomponents
