/*
 * Turns the opening data and the defaults stored on an item into a placed opening, the item it
 * belongs to and that item's sub-component rows. A placement is built from the data, overlaid with
 * the item's defaults and then written out as a measurement; both of the first two steps end in
 * the same metrics call, so area and derived lengths match the final shape and sizes. The item
 * step edits the caller's vector in place, and the two row builders share one row layout, which
 * the merge step relies on to pair rebuilt rows with old ones. No state is kept here between
 * calls, but the code assigners passed in advance counters, so the order and number of calls to
 * them matter.
 */
#include "kelvoran/openings/opening_placement.h"

#include "kelvoran/base/config.h"
#include "kelvoran/base/text_format.h"
#include "kelvoran/codes/units.h"
#include "kelvoran/project/item_record.h"
#include "kelvoran/project/measurement_record.h"
#include "kelvoran/project/record_values.h"

#include <QCryptographicHash>

#include <cmath>

namespace kelvoran {

namespace {

// Gives a null pointer for a map that is no JSON object, so the readers below fall back to their
// defaults on null or array data instead of failing.
const Json* find(const Json& map, const char* key)
{
    return map.is_object() ? find_member(map, key) : nullptr;
}

// A missing key reaches opening_number as a null pointer; whenever that yields no number, the
// fallback is used.
double number_or(const Json& map, const char* key, double fallback)
{
    return opening_number(find(map, key)).value_or(fallback);
}

// A stored null counts as missing, but a stored empty text does not: it is returned empty and the
// fallback is not used. Callers that need a text, such as those for the name and the unit, test
// for emptiness themselves.
QString text_or(const Json& map, const char* key, const QString& fallback)
{
    const Json* value = find(map, key);
    if (value == nullptr || value->is_null())
        return fallback;
    return json_to_qstring(*value);
}

// A stored false wins over a true fallback; just a missing key or a null takes the fallback.
bool flag_or(const Json& map, const char* key, bool fallback)
{
    const Json* value = find(map, key);
    if (value == nullptr || value->is_null())
        return fallback;
    return truthy(*value);
}

// A size as an item default holds it: above 0 and finite, else not set.
double set_size(double value)
{
    return std::isfinite(value) && value > 0.0 ? value : 0.0;
}

// Shape and sizes go in, and the full metrics (area, perimeter, reveal and the like) come out.
// Code that changes a size must come back through here, or the derived values would still describe
// the old opening.
OpeningMetrics complete(const QString& shape, double width, double height, double straight, double arch,
                        double diameter)
{
    return opening_metrics_from_values(OpeningValues{shape, width, height, straight, arch, diameter});
}

// QString::number writes a decimal point in any locale, so names and labels do not vary with the
// user's settings. A value that is not finite is written as 0.00.
QString two_decimals(double value)
{
    return QString::number(std::isfinite(value) ? value : 0.0, 'f', 2);
}

// Width and height come from the caller, the remaining sizes from the placement's metrics. The two
// can differ, because the built-in rows pass the sizes of their row context.
Json formula_parameters_for(const OpeningPlacement& placement, double width, double height)
{
    Json source = Json::object();
    source["shape"] = to_json(placement.metrics.shape);
    source["width"] = width;
    source["height"] = height;
    source["straight_height"] = placement.metrics.straight_height;
    source["arch_height"] = placement.metrics.arch_height;
    source["diameter"] = placement.metrics.diameter;
    return opening_formula_parameters(source);
}

// `code` is stored under evs_class as given, so a caller that numbers its codes must do so first.
// Both builders go through here, which keeps the keys of their rows the same.
Json subcomponent_row(const QString& name, const QString& code, const QString& unit, const QString& method,
                      const Json& parameters, const QString& formula, const QString& role,
                      const QString& kind)
{
    Json row = Json::object();
    row["name"] = to_json(name);
    row["evs_class"] = to_json(code);
    row["unit"] = to_json(unit);
    row["calculation_method"] = to_json(method);
    row["parameters"] = parameters;
    row["footprint_mode"] = "all";
    row["custom_formula"] = to_json(formula);
    row["type"] = "opening_auto";
    row["role"] = to_json(role);
    row["kind"] = to_json(kind);
    return row;
}

// An assigner that returns an empty text leaves the plain code on show; the dash appears when
// there is no code either.
QString shown(const QString& assigned, const QString& code)
{
    if (!assigned.isEmpty())
        return assigned;
    return code.isEmpty() ? QStringLiteral("-") : code;
}

} // namespace

QString opening_code_group(const QString& kind, const QString& door_group)
{
    if (kind == QLatin1String("window"))
        return QStringLiteral("window");
    return door_group == QLatin1String("interior") ? QStringLiteral("door_interior")
                                                   : QStringLiteral("door_exterior");
}

// A group without a row in the defaults table leaves all three codes empty. A class then still
// fills stain and pane, while sill stays empty.
OpeningCodes opening_codes(const QString& kind, const QString& door_group, const QString& evs_class)
{
    OpeningCodes codes;
    if (const OpeningEvsDefaults* row = find_opening_evs_defaults(opening_code_group(kind, door_group)))
        codes = OpeningCodes{row->stain, row->pane, row->sill};
    if (!evs_class.isEmpty()) {
        codes.stain = evs_class;
        codes.pane = evs_class;
    }
    return codes;
}

// The door group keeps its initial "exterior" here; it can change when apply_opening_item_defaults
// reads the item.
OpeningPlacement opening_placement_from_data(const Json& data)
{
    OpeningPlacement p;
    const QString name = text_or(data, "name", QString()).trimmed();
    p.name = name.isEmpty() ? QStringLiteral("Opening") : name;
    p.kind = text_or(data, "kind", QStringLiteral("window"));
    p.main_mode = text_or(data, "main_mode", QStringLiteral("m2"));
    p.include_sill = flag_or(data, "include_sill", true);
    p.evs_class = text_or(data, "evs_class", QString());
    const QString shape =
        find(data, "shape") ? normalize_opening_shape(member(data, "shape")) : QString(RECTANGLE);
    p.metrics = complete(shape, number_or(data, "width", 1.0), number_or(data, "height", 1.0),
                         number_or(data, "straight_height", 0.0), number_or(data, "arch_height", 0.0),
                         number_or(data, "diameter", 0.0));
    return p;
}

// Must run after the data has been read, since it replaces single values of an existing placement.
// An item width of 0 or NaN counts as not set: with 1.2 in the placement the result is 1.2, while
// an item width of 0.9 gives 0.9.
void apply_opening_item_defaults(OpeningPlacement& p, const Item& item)
{
    const auto pick = [](double own, double current) { return set_size(own) > 0.0 ? own : current; };
    const auto pick_text = [](const QString& own, QString& current) {
        if (!own.isEmpty())
            current = own;
    };
    // A reference into the placement, not a copy: the sizes have to be picked into locals before
    // p.metrics is assigned at the end.
    const OpeningMetrics& m = p.metrics;
    QString shape = m.shape;
    pick_text(item.opening_default_shape, shape);
    const double width = pick(item.opening_default_width, m.width);
    const double height = pick(item.opening_default_height, m.height);
    const double straight = pick(item.opening_default_straight_height, m.straight_height);
    const double arch = pick(item.opening_default_arch_height, m.arch_height);
    const double diameter = pick(item.opening_default_diameter, m.diameter);
    pick_text(item.opening_default_mode, p.main_mode);
    pick_text(item.opening_default_kind, p.kind);
    pick_text(item.opening_default_evs_class, p.evs_class);
    pick_text(item.opening_default_door_group, p.door_group);
    // A bool has no "not set" value, so the item's flag is taken without a test.
    p.include_sill = item.opening_default_include_sill;
    p.metrics = complete(normalize_opening_shape(shape), width, height, straight, arch, diameter);
}

// Stores the completed sizes, so reading them back with apply_opening_item_defaults gives the same
// values; a size of 0 is stored too and reads back as not set. The unit becomes pieces whatever
// the main mode, whereas ensure_opening_item chooses it by mode, so whichever of the two runs last
// decides the unit.
void write_opening_item_defaults(Item& item, const OpeningPlacement& p)
{
    const OpeningMetrics& m = p.metrics;
    item.opening_default_width = m.width;
    item.opening_default_height = m.height;
    item.opening_default_straight_height = m.straight_height;
    item.opening_default_arch_height = m.arch_height;
    item.opening_default_diameter = m.diameter;
    item.opening_default_shape = m.shape;
    item.opening_default_mode = p.main_mode;
    item.opening_default_kind = p.kind;
    item.opening_default_include_sill = p.include_sill;
    item.opening_default_evs_class = p.evs_class;
    item.opening_default_door_group = p.door_group;
    item.typ = QStringLiteral("Count");
    item.unit = QStringLiteral("pcs");
}

// The record type is Count in either mode; the mode decides just the value. A rectangle of 1.2 by
// 1.4 m has the value 1.68 in mode "m2" and 1 otherwise. The parent is stored as passed in, so the
// caller must have looked it up for the same page and point.
Measurement opening_measurement(const OpeningPlacement& p, int item_index, const QString& pdf_key,
                                int page_index, const Point& at, std::optional<int> parent)
{
    const OpeningMetrics& m = p.metrics;
    // Keeps NaN and infinity out of the stored value and point: a bad area becomes 0, and a bad
    // coordinate becomes 0 without touching the other one.
    const double area = std::isfinite(m.area) ? m.area : 0.0;
    const Point anchor{std::isfinite(at.x) ? at.x : 0.0, std::isfinite(at.y) ? at.y : 0.0};
    Measurement out{0,
                    item_index,
                    pdf_key,
                    page_index,
                    QStringLiteral("Count"),
                    PointList{anchor},
                    p.main_mode == QLatin1String("m2") ? area : 1.0};
    out.opening_kind = p.kind;
    out.opening_width = m.width;
    out.opening_height = m.height;
    out.opening_straight_height = m.straight_height;
    out.opening_arch_height = m.arch_height;
    out.opening_diameter = m.diameter;
    out.opening_shape = m.shape;
    out.opening_mode = p.main_mode;
    out.opening_include_sill = p.include_sill;
    out.opening_name = p.name;
    out.opening_evs_class = p.evs_class;
    out.opening_link_mid = parent;
    return out;
}

QString opening_placement_label(const QString& name, double width, double height)
{
    return name + QStringLiteral(" - 1.000 pcs (") + two_decimals(width) + QLatin1Char('x') +
           two_decimals(height) + QStringLiteral(" m)");
}

// With several Count items of the same name the first in the list wins, so the answer depends on
// the current order, and the index holds until the list is sorted or changed.
int find_opening_item(const std::vector<Item>& items, const QString& name)
{
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].name == name && items[i].typ == QLatin1String("Count"))
            return static_cast<int>(i);
    }
    return -1;
}

Rgb opening_item_color(const QString& name)
{
    const QByteArray digest = QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Md5);
    // The cast to unsigned keeps each channel within 80 to 199. A byte of 200 gives 80 + 200 % 120
    // = 160; read as a signed char it would be -56 and give 24, too dark and different between
    // platforms.
    const auto channel = [&digest](int i) { return 80 + static_cast<unsigned char>(digest.at(i)) % 120; };
    return Rgb{channel(0), channel(1), channel(2)};
}

// An item that exists keeps the sizes and texts it already has, and just its gaps are filled from
// the request; type, unit, a changed class and the display values are written over it. A new item
// goes through the same filling and is appended at the end.
EnsuredOpeningItem ensure_opening_item(std::vector<Item>& items, const OpeningItemRequest& request,
                                       const CodeAssigner& assign_item_code)
{
    const QString unit = request.main_mode == QLatin1String("m2") ? area_unit_label(request.unit_system)
                                                                  : QStringLiteral("pcs");
    const QString mode = request.main_mode.isEmpty() ? QStringLiteral("m2") : request.main_mode;
    const Json& d = request.opening_defaults;
    // A field above 0 stays as it is. Any other, NaN included, takes the default, or 0 when the
    // default is no usable size either: 0.9 stays 0.9, and 0 with a default of 1.2 becomes 1.2.
    const auto fill_size = [&d](double& field, const char* key) {
        if (set_size(field) <= 0.0)
            field = set_size(number_or(d, key, 0.0));
    };
    const auto fill_text = [](QString& field, const QString& value) {
        if (field.isEmpty())
            field = value;
    };
    // Unlike the fill helpers, this lets the defaults win over what the item holds, so an existing
    // item takes on the current marker and label settings. A key the defaults lack leaves the
    // item's own value, which is then checked too.
    const auto take_display = [&d](Item& item) {
        item.count_marker_size = number_or(d, "count_marker_size", item.count_marker_size);
        // Written as a negation so that NaN, which fails every comparison, is replaced as well.
        if (!(item.count_marker_size > 0.0))
            item.count_marker_size = 7.0;
        item.count_marker_icon = text_or(d, "count_marker_icon", item.count_marker_icon);
        if (item.count_marker_icon.isEmpty())
            item.count_marker_icon = QStringLiteral("circle");
        // Read as a real first: a stored 1e308 must not reach the integer.
        const double label = number_or(d, "label_size", item.label_size);
        // The cast cuts the fraction off: 12.7 gives 12. Values outside 1 to 1000, such as 0.5,
        // and NaN give 9.
        item.label_size = label >= 1.0 && label <= 1000.0 ? static_cast<int>(label) : 9;
    };
    const auto fill_defaults = [&](Item& item) {
        fill_size(item.opening_default_width, "width");
        fill_size(item.opening_default_height, "height");
        fill_size(item.opening_default_straight_height, "straight_height");
        fill_size(item.opening_default_arch_height, "arch_height");
        fill_size(item.opening_default_diameter, "diameter");
        fill_text(item.opening_default_shape, text_or(d, "shape", QString(RECTANGLE)));
        fill_text(item.opening_default_mode, mode);
        fill_text(item.opening_default_kind, text_or(d, "kind", QString()));
        if (!request.evs_class.isEmpty())
            fill_text(item.opening_default_evs_class, request.evs_class);
        if (find(d, "door_group"))
            fill_text(item.opening_default_door_group, text_or(d, "door_group", QString()));
        take_display(item);
    };

    const int found = find_opening_item(items, request.name);
    if (found >= 0) {
        Item& item = items[static_cast<std::size_t>(found)];
        item.typ = QStringLiteral("Count");
        item.unit = unit;
        // The assigner advances a counter, so it is called just when the class really changes;
        // otherwise repeated placements would use up numbers. Without an assigner the code is
        // emptied, so that the old class's code does not stay beside the new class. An empty class
        // in the request leaves both as they are.
        if (!request.evs_class.isEmpty() && request.evs_class != item.evs_class) {
            item.evs_class = request.evs_class;
            item.evs_code = assign_item_code ? assign_item_code(request.evs_class) : QString();
        }
        fill_defaults(item);
        return {found, false};
    }

    Item item;
    item.name = request.name;
    item.typ = QStringLiteral("Count");
    item.unit = unit;
    item.color = opening_item_color(request.name);
    item.unit_price = 0.0;
    item.opacity = 80;
    item.evs_class = request.evs_class;
    if (!request.evs_class.isEmpty() && assign_item_code)
        item.evs_code = assign_item_code(request.evs_class);
    // fill_text writes to empty fields only, so the shape a fresh Item starts with has to go
    // first, or the requested default shape could be passed over.
    item.opening_default_shape.clear();
    // Read for new items alone: an existing item keeps its own sill flag, as fill_defaults does
    // not touch it.
    item.opening_default_include_sill = flag_or(d, "include_sill", true);
    item.opening_default_mode = mode;
    fill_defaults(item);
    // Appending may move the vector's storage, so references to items held by the caller are no
    // longer valid after this; the returned index is.
    items.push_back(std::move(item));
    return {static_cast<int>(items.size()) - 1, true};
}

// --- Sub-components --------------------------------------------------------------------------

QString opening_role_from_method(const QString& method, const QString& row_role)
{
    // Names are matched whole against the output of opening_method_key, so a new entry must be
    // spelled in that form, lower case and without blanks. The first match wins.
    static const struct
    {
        std::initializer_list<const char*> methods;
        const char* role;
    } table[] = {
        {{"openingjamb", "openingpale", "openingjambs", "openingpaled", "openingreveal", "openingreveals"},
         "reveal_construction"},
        {{"sill", "windowsill", "openingsill", "openingstool"}, "sill"},
        {{"lintel", "openinglintel"}, "lintel"},
        {{"flashing", "openingflashing"}, "flashing"},
        {{"pane", "openingpane", "openingframe", "openingperimeter"}, "pane"},
        {{"stain", "openingstain"}, "stain"},
        {{"leaf", "doorleaf", "openingleaf", "openingcount"}, "leaf"},
    };
    const QString key = opening_method_key(method);
    const QString own = row_role.trimmed().toLower();
    for (const auto& entry : table) {
        for (const char* name : entry.methods) {
            if (key != QLatin1String(name))
                continue;
            const QString role = QString::fromLatin1(entry.role);
            // Reveal construction and reveal finish share their calculation methods, so the method
            // alone cannot tell them apart. "Opening reveal" on a row with the role
            // "reveal_finish" stays "reveal_finish"; with no role or another one it becomes
            // "reveal_construction".
            if (role == QLatin1String("reveal_construction") &&
                (own == QLatin1String("reveal_finish") || own == QLatin1String("reveal_construction")))
                return own;
            return role;
        }
    }
    // These words say where a row comes from, not which part of the opening it is; "opening_auto",
    // for example, is what subcomponent_row writes as the type.
    if (own == QLatin1String("custom") || own == QLatin1String("template") ||
        own == QLatin1String("opening_auto"))
        return QString();
    return own;
}

// Rows keep the order of the dialog. Without a `sublayers` array the result is empty, which is
// also the result when every row is dropped.
std::vector<OpeningSubcomponent> opening_subcomponents_from_rows(const Json& data, const OpeningRowContext& c)
{
    std::vector<OpeningSubcomponent> out;
    const Json& rows = member(data, "sublayers");
    if (!rows.is_array())
        return out;
    // One parameter set serves all rows: width and height come from the context, the other sizes
    // and the shape from the data.
    Json source = Json::object();
    source["shape"] = to_json(normalize_opening_shape(text_or(data, "shape", QString(RECTANGLE))));
    source["width"] = c.width;
    source["height"] = c.height;
    source["straight_height"] = number_or(data, "straight_height", 0.0);
    source["arch_height"] = number_or(data, "arch_height", 0.0);
    source["diameter"] = number_or(data, "diameter", 0.0);
    const Json parameters = opening_formula_parameters(source);
    for (const Json& row : rows) {
        if (!row.is_object())
            continue;
        const QString name = text_or(row, "name", QString()).trimmed();
        // The presence of evs_class decides, not its content: an empty or null evs_class still
        // hides `code`. The method and formula below are chosen between their two keys in the same
        // way.
        QString code =
            (find(row, "evs_class") ? text_or(row, "evs_class", QString()) : text_or(row, "code", QString()))
                .trimmed();
        QString unit = text_or(row, "unit", QString()).trimmed();
        if (unit.isEmpty())
            unit = length_unit_label(c.unit_system);
        QString method = find(row, "calc") ? text_or(row, "calc", QString())
                                           : text_or(row, "calculation_method", QString());
        if (method.trimmed().isEmpty())
            method = QStringLiteral("custom");
        const QString formula = find(row, "formula") ? text_or(row, "formula", QString())
                                                     : text_or(row, "custom_formula", QString());
        const QString role = opening_role_from_method(method, text_or(row, "role", QString()).trimmed());
        // Has to come before the leaf fallback, which would otherwise give a nameless leaf row a
        // code and so keep it. It also comes before numbering, so a dropped row uses up no code.
        if (name.isEmpty() && code.isEmpty())
            continue;
        if (role == QLatin1String("leaf") && code.isEmpty())
            code = !c.codes.pane.isEmpty() ? c.codes.pane : c.codes.stain;
        QString assigned;
        // When the standard does not number sub-components, or no assigner is given, the plain
        // code is stored.
        if (!code.isEmpty())
            assigned = c.use_codes && c.assign_sub_code ? c.assign_sub_code(code) : code;
        const QString shown_name =
            !name.isEmpty() ? name : (!role.isEmpty() ? role : QStringLiteral("Opening sublayer"));
        // An assigner that returns an empty text does not lose the code: the plain one is stored
        // instead.
        const QString stored = !assigned.isEmpty() ? assigned : code;
        out.push_back({subcomponent_row(shown_name, stored, unit, method, parameters, formula, role, c.kind),
                       shown(stored, code), shown_name});
    }
    return out;
}

// Works in two passes: first the list of rows is drawn up by kind, then each row gets its
// overrides, its number and its parameters. Numbers are therefore handed out in list order, and
// moving a row changes the codes of those after it.
std::vector<OpeningSubcomponent> builtin_opening_subcomponents(const OpeningPlacement& p,
                                                               const OpeningRowContext& c,
                                                               const Json& kind_overrides)
{
    const OpeningMetrics& m = p.metrics;
    const double width = std::isfinite(c.width) ? c.width : 0.0;
    // A lintel length of exactly 0 means not given and takes the width; if the result is still not
    // above 0, or is NaN, it becomes the width plus 0.3. With width 1.2, a length of 0 gives 1.20
    // and a negative one 1.50; with width 0 a length of 0 gives 0.30.
    double lintel = m.lintel_length;
    if (lintel == 0.0)
        lintel = width;
    if (!(lintel > 0.0))
        lintel = width + 0.3;
    // Feeds the length shown in the Stain row; the Window sill row shows the plain width.
    const double sill = m.sill_length == 0.0 ? width : m.sill_length;
    const QString linear = length_unit_label(c.unit_system);
    const QString pcs = QStringLiteral("pcs");
    const bool window = c.kind == QLatin1String("window");
    const QString pane_code = !c.codes.pane.isEmpty() ? c.codes.pane : c.codes.stain;

    struct Row
    {
        QString name;
        // Length in metres that is appended to the name, none for the counted row. It is not
        // stored as a number: the row carries its method, formula and parameters instead.
        std::optional<double> value;
        QString code;
        QString unit;
        QString method;
        QString formula;
        // Whether the plain width is written over the "width" that opening_formula_parameters
        // returned.
        bool adds_width;
        QString role;
    };
    std::vector<Row> rows;
    const QString custom = QStringLiteral("custom");
    // Up both sides and once across: height 1.4 and width 1.2 give 2 * 1.4 + 1.2 = 4.0.
    const QString reveal_formula = QStringLiteral("2*height + width");
    const QString prefix = window ? QStringLiteral("Window") : QStringLiteral("Door");
    // The reveal and flashing rows carry fixed codes instead of those of the context; an override
    // for their role can still replace them.
    rows.push_back({prefix + QStringLiteral(" reveal construction:"), m.reveal_length, QStringLiteral("516"),
                    linear, custom, reveal_formula, false, QStringLiteral("reveal_construction")});
    rows.push_back({prefix + QStringLiteral(" reveal finish:"), m.reveal_length, QStringLiteral("531"),
                    linear, custom, reveal_formula, false, QStringLiteral("reveal_finish")});
    if (window) {
        rows.push_back({QStringLiteral("Window flashing:"), width, QStringLiteral("483"), linear,
                        QStringLiteral("opening width"), QString(), false, QStringLiteral("flashing")});
        if (p.include_sill)
            rows.push_back({QStringLiteral("Window sill:"), width,
                            !c.codes.sill.isEmpty() ? c.codes.sill : c.codes.stain, linear,
                            QStringLiteral("opening sill"), QString(), false, QStringLiteral("sill")});
    }
    rows.push_back({QStringLiteral("Lintel:"), lintel, c.codes.stain, linear, custom,
                    QStringLiteral("width + 0.30"), true, QStringLiteral("lintel")});
    // This row and the Pane row have no role, so the override map, which is keyed by role, cannot
    // change them.
    rows.push_back({window ? QStringLiteral("Window: 1 pcs") : QStringLiteral("Door leaf: 1 pcs"),
                    std::nullopt, pane_code, pcs, QStringLiteral("count"), QString(), false, QString()});
    rows.push_back({QStringLiteral("Pane:"), m.perimeter, pane_code, linear, QStringLiteral("opening pane"),
                    QString(), false, QString()});
    rows.push_back({QStringLiteral("Stain:"), sill, c.codes.stain, linear, custom, QStringLiteral("width"),
                    true, QStringLiteral("stain")});

    const Json base_parameters = formula_parameters_for(p, width, c.height);
    std::vector<OpeningSubcomponent> out;
    for (const Row& row : rows) {
        QString name = row.name;
        if (row.value)
            name += QLatin1Char(' ') + two_decimals(*row.value) + QStringLiteral(" m");
        // With numbering off the built-in code is dropped, yet a code from the overrides below is
        // still used and passed to the assigner.
        QString code_in_use = c.use_codes ? row.code : QString();
        if (!row.role.isEmpty()) {
            const Json& entry = member(kind_overrides, to_utf8(row.role));
            const QString own_name = json_string(entry, "name").trimmed();
            const QString own_code = json_string(entry, "evs_class").trimmed();
            // An override name replaces the whole text, the appended length included.
            if (!own_name.isEmpty())
                name = own_name;
            if (!own_code.isEmpty())
                code_in_use = own_code;
        }
        QString assigned;
        if (!code_in_use.isEmpty())
            assigned = c.assign_sub_code ? c.assign_sub_code(code_in_use) : code_in_use;
        // A copy for this row, so that setting the width does not carry over to the next rows.
        Json parameters = base_parameters;
        if (row.adds_width)
            parameters["width"] = width;
        out.push_back({subcomponent_row(name, assigned, row.unit, row.method, parameters, row.formula,
                                        row.role, c.kind),
                       shown(assigned, code_in_use), name});
    }
    return out;
}

// Old rows without a partner are dropped, and rebuilt rows without one go through unchanged. The
// whole name is compared, so "Lintel: 1.20 m" and "Lintel: 1.30 m" are different rows.
std::vector<Json> merge_opening_subcomponents(const std::vector<Json>& rebuilt,
                                              const std::vector<Json>& old_rows)
{
    // An old row can be taken once. Two rows of the same role and name are thus paired in order,
    // the first with the first, and do not both inherit from the same old row.
    std::vector<bool> used(old_rows.size(), false);
    std::vector<Json> out;
    out.reserve(rebuilt.size());
    for (const Json& row : rebuilt) {
        const QString role = json_string(row, "role");
        const QString name = json_string(row, "name");
        Json merged = row;
        for (std::size_t i = 0; i < old_rows.size(); ++i) {
            const Json& old = old_rows[i];
            if (used[i] || !old.is_object() || json_string(old, "role") != role ||
                json_string(old, "name") != name)
                continue;
            used[i] = true;
            // Starts from the old row and writes the rebuilt keys over it: an old {unit: "m",
            // price: 10} under a rebuilt {unit: "pcs"} gives unit "pcs" and price 10.
            merged = old;
            for (const auto& [key, value] : row.items())
                merged[key] = value;
            break;
        }
        out.push_back(std::move(merged));
    }
    return out;
}

} // namespace kelvoran
