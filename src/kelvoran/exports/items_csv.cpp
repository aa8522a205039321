/*
 * Builds two linked CSV texts, one row per item and one row per sub-component of an item, and
 * saves them as a pair of files. Measurements are first gathered by item, so that an item's sum
 * and its sub-component estimates rest on the same ones. For an estimate, a measurement's areas
 * are reduced for footprints and partial height before the quantity calculator sees them. The
 * parent ID in the second text is the item's 0-based position, the same as the ID in the first.
 * Building touches no disk and writing computes no quantities, so the texts are complete before a
 * file is opened.
 */
#include "kelvoran/exports/items_csv.h"

#include "kelvoran/base/logging_utils.h"
#include "kelvoran/codes/units.h"
#include "kelvoran/exports/export_files.h"
#include "kelvoran/project/project_state.h"
#include "kelvoran/quantities/sub_component.h"

#include <QDir>
#include <QSaveFile>

#include <cmath>
#include <map>
#include <stdexcept>

namespace kelvoran {

namespace {

// Halves round away from zero. The last test turns a negative zero into plain zero: -0.00001 at 4
// places rounds to -0 and would otherwise keep its sign in the file.
double rounded(double value, int places)
{
    const double factor = std::pow(10.0, places);
    const double out = std::round(value * factor) / factor;
    return out == 0.0 ? 0.0 : out;
}

// Used before values are added or multiplied, because a single NaN would turn an item's whole sum
// into NaN.
double finite_or_zero(double value)
{
    return std::isfinite(value) ? value : 0.0;
}

QString truth(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

// Quoting is done here for every field, so callers pass raw text; the leading apostrophe of
// csv_text_field must already be in place.
QString line_of(const QStringList& fields)
{
    QStringList quoted;
    quoted.reserve(fields.size());
    for (const QString& field : fields)
        quoted.append(csv_field(field));
    return quoted.join(QLatin1Char(',')) + QStringLiteral("\r\n");
}

// JSON text with ", " between entries and ": " after keys, at every level; non-ASCII kept.
std::string spaced_json(const Json& value)
{
    // Only objects and arrays are spelled out here; keys and plain values go through dump_json,
    // which does the escaping. {"a":[1,2]} becomes {"a": [1, 2]}.
    if (value.is_object()) {
        std::string out = "{";
        bool first = true;
        for (const auto& [key, entry] : value.items()) {
            if (!first)
                out += ", ";
            first = false;
            out += dump_json(Json(key), -1) + ": " + spaced_json(entry);
        }
        return out + "}";
    }
    if (value.is_array()) {
        std::string out = "[";
        bool first = true;
        for (const Json& entry : value) {
            if (!first)
                out += ", ";
            first = false;
            out += spaced_json(entry);
        }
        return out + "]";
    }
    return dump_json(value, -1);
}

QString text_of(const Json& map, std::string_view key)
{
    const Json* value = find_member(map, key);
    return value == nullptr ? QString() : json_to_qstring(*value);
}

// The order must match the field list in build_items_csv, since rows are joined by position; a
// column added here needs its value at the same place there. The same holds for the sublayer
// header.
const QStringList kItemHeader = {
    "Item ID", "Code", "Name", "Group", "Sub-group", "Class", "Type", "Quantity", "Quantity basis", "Unit",
    "Unit price", "Total", "Wall kind", "Use net openings", "Include reveals from openings",
    "Footprint thickness", "Height", "Thickness", "Depth", "Pitch (deg)"};

const QStringList kSublayerHeader = {
    "Parent item ID", "Parent code", "Parent name", "Parent type", "Parent quantity", "Parent unit",
    "Quantity basis", "Sublayer name", "Unit", "Calculation method", "Calculation parameters",
    "Custom formula", "Footprint mode", "Use net area", "Class", "Code", "Bundle name", "Estimated quantity"};

// A measurement whose context cannot be made gives no value instead of ending the export; callers
// skip it.
std::optional<MeasurementContext> single_context(const QuantityEngine& engine, const Measurement& measurement)
{
    try {
        return engine._measurement_context_single(measurement);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// QSaveFile writes to a temporary file and puts it in place on commit, so a failed write leaves an
// earlier file of that name as it was. The error text is read before cancelWriting, so that it
// describes the step that failed.
void save_whole(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw FileWriteError(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()).toStdString());
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        throw FileWriteError(QStringLiteral("Cannot write %1: %2").arg(path, reason).toStdString());
    }
}

} // namespace

double _subcomponent_qty_on_context(const QuantityCalculator& calculator, const SubComponent& sub,
                                   const MeasurementContext& context, double item_height)
{
    QString mode = sub.footprint_mode.toLower();
    if (mode.isEmpty())
        mode = QStringLiteral("all");
    const double masonry = finite_or_zero(context.masonry_fp.value_or(0.0));
    const double light = finite_or_zero(context.lightwall_fp.value_or(0.0));
    const double gross = context.wall_area_gross.value_or(context.wall_area);
    const double net = context.wall_area_net.value_or(context.wall_area);
    // With gross 30, net 24, masonry 2 and light walls 1, a net sub-component gets 21 in mode
    // "all" and 22 in mode "masonry"; any other mode keeps 24. Deductions stop at 0.
    double area = sub.use_net_area ? net : gross;
    if (mode == QLatin1String("masonry"))
        area = std::max(0.0, area - masonry);
    else if (mode == QLatin1String("all"))
        area = std::max(0.0, area - masonry - light);
    // A sub-component lower than its item covers only part of the wall: height 1.5 on an item of 3
    // gives 0.5, so an area of 21 becomes 10.5. The minimum keeps a taller one at 1, and a missing
    // height leaves the area whole. Lengths, volume and count are not scaled.
    double scale = 1.0;
    const double sub_height = sub.parameter_or(QLatin1StringView("height"), 0.0);
    if (sub_height > 0.0 && item_height > 0.0 && area > 0.0)
        scale = std::min(sub_height, item_height) / item_height;

    MeasurementContext fresh;
    fresh.wall_area = area * scale;
    fresh.wall_length = context.wall_length;
    fresh.volume = context.volume;
    fresh.count = context.count;
    fresh.masonry_fp = context.masonry_fp;
    fresh.lightwall_fp = context.lightwall_fp;
    fresh.item_type = context.type_text();
    fresh.pitch_deg = context.pitch_deg;
    // Without a plan area of its own the context falls back to the gross wall area, even when the
    // sub-component uses the net one.
    fresh.plan_area = context.plan_area.value_or(gross) * scale;
    fresh.plan_length = context.plan_length.value_or(context.wall_length);
    // The footprints stay in the context for formulas that name them, but the area above has had
    // them taken off already: the calculator must not take them off a second time.
    SubComponent once = sub;
    once.footprint_mode = QStringLiteral("none");
    return calculator.compute(once, fresh);
}

// Spreadsheet programs may read a text that starts with one of these characters as a formula, so
// an apostrophe goes in front: "=A1" becomes "'=A1". Numbers must go through csv_number instead,
// or "-5" would turn into text.
QString csv_text_field(const QString& text)
{
    if (!text.isEmpty() && QStringLiteral("=+-@\t\r").contains(text.front()))
        return QLatin1Char('\'') + text;
    return text;
}

// A value that is not finite becomes an empty field, which keeps it apart from a real 0.
QString csv_number(double value)
{
    if (!std::isfinite(value))
        return {};
    return perf_field_text(value == 0.0 ? 0.0 : value);
}

QString _measurement_kind_for_item(const Item& item)
{
    static const std::map<QString, QString> kinds = {
        {QStringLiteral("linear"), QStringLiteral("length")}, {QStringLiteral("area"), QStringLiteral("area")},
        {QStringLiteral("roof"), QStringLiteral("area")},     {QStringLiteral("cutout"), QStringLiteral("area")},
        {QStringLiteral("volume"), QStringLiteral("volume")}, {QStringLiteral("count"), QStringLiteral("count")}};
    const QString type = item.typ.toLower();
    if (type == QLatin1String("wall"))
        return item.wall_use_net ? QStringLiteral("area (net)") : QStringLiteral("area (gross)");
    const auto found = kinds.find(type);
    return found == kinds.end() ? QStringLiteral("value") : found->second;
}

// Layers the entry's own keys over the converted form, so keys the conversion does not know
// survive and the entry's values win. The steps after that settle the fields the export reads,
// which is why they must follow the overlay. An entry that cannot be converted still gives an
// object with these fields.
Json _comp_to_dict(const Json& entry)
{
    Json out = Json::object();
    try {
        out = _dict_to_subcomponent(entry).to_dict();
    } catch (const std::exception&) {
        out = Json::object();
    }
    if (entry.is_object())
        for (const auto& [key, value] : entry.items())
            out[key] = value;
    out["use_net_area"] = truthy(member(entry, "use_net_area"));
    if (text_of(out, "footprint_mode").isEmpty())
        out["footprint_mode"] = "all";
    // "custom_formula" wins over "formula", which is read only when the first is missing or empty.
    QString formula = text_of(entry, "custom_formula");
    if (formula.isEmpty())
        formula = text_of(entry, "formula");
    out["custom_formula"] = to_json(formula);
    // Must come before the bundle name is settled, as that may be looked up inside the parameters.
    if (!member(out, "parameters").is_object())
        out["parameters"] = Json::object();
    for (const char* key : {"calculation_method", "unit", "evs_class", "evs_code", "name"})
        out[key] = to_json(text_of(out, key));
    // A key that is present decides even when its text is empty; the parameters are asked only
    // when it is absent.
    if (find_member(entry, "bundle_name") != nullptr)
        out["bundle_name"] = to_json(text_of(entry, "bundle_name"));
    else
        out["bundle_name"] = to_json(text_of(member(out, "parameters"), "bundle_name"));
    return out;
}

double _subcomponent_qty(const QuantityEngine& engine, const QuantityCalculator& calculator, const Item& item,
                         const Json& entry, const std::vector<const Measurement*>& measurements)
{
    SubComponent sub;
    try {
        sub = _dict_to_subcomponent(entry);
    } catch (const std::exception&) {
        return 0.0;
    }
    // The entry's own flag wins even when it is false; the one in the parameters counts only when
    // the entry has none.
    if (const Json* own = find_member(entry, "use_net_area"))
        sub.use_net_area = truthy(*own);
    else
        sub.use_net_area = truthy(member(member(entry, "parameters"), "use_net_area"));
    const double height = finite_or_zero(item.height);

    // Counted items are calculated once with the full number, not summed: for 12 pieces, a result
    // equal to the count is 12, whereas adding it up per measurement would give 144. The first
    // measurement with a usable context serves for all, and those without one still count.
    if (item.typ == QLatin1String("Count")) {
        const double count = double(measurements.size());
        for (const Measurement* measurement : measurements) {
            std::optional<MeasurementContext> context = single_context(engine, *measurement);
            if (!context)
                continue;
            context->count = count;
            context->parent_qty = count;
            context->item_qty = count;
            return finite_or_zero(_subcomponent_qty_on_context(calculator, sub, *context, height));
        }
        return 0.0;
    }
    double total = 0.0;
    for (const Measurement* measurement : measurements)
        if (const std::optional<MeasurementContext> context = single_context(engine, *measurement))
            total += finite_or_zero(_subcomponent_qty_on_context(calculator, sub, *context, height));
    return total;
}

ItemsCsvTexts build_items_csv(const QuantityEngine& engine, const CodeSystemState& codes,
                              const QString& unit_system)
{
    const ProjectState& state = engine.state();
    const std::size_t count = state.items.size();
    std::vector<double> sums(count, 0.0);
    std::vector<std::vector<const Measurement*>> by_item(count);
    for (const Measurement& measurement : state.measurements) {
        // A measurement that points to no existing item enters neither the sums nor the lists. The
        // lists hold pointers into the state, so its measurements must not change while the texts
        // are built.
        if (measurement.item_idx < 0 || std::size_t(measurement.item_idx) >= count)
            continue;
        sums[std::size_t(measurement.item_idx)] += finite_or_zero(measurement.value);
        by_item[std::size_t(measurement.item_idx)].push_back(&measurement);
    }

    QString items = line_of(kItemHeader);
    QString sublayers = line_of(kSublayerHeader);
    const QuantityCalculator calculator;
    for (std::size_t index = 0; index < count; ++index) {
        const Item& item = state.items[index];
        const double quantity = finite_or_zero(convert_value_for_display(item.typ, sums[index], unit_system));
        const double price = finite_or_zero(price_to_display(finite_or_zero(item.unit_price), item.typ, unit_system));
        const QString basis = _measurement_kind_for_item(item);
        const QString id = QString::number(index);
        // The total is taken from the unrounded quantity and price, so it can differ from the
        // product of the two printed columns: 10.00004 at 1000 prints as 10 but totals 10000.04.
        items += line_of({id, csv_text_field(item.evs_code), csv_text_field(item.name),
                          csv_text_field(evs_node_name(codes, item.evs_primary)),
                          csv_text_field(evs_node_name(codes, item.evs_secondary)),
                          csv_text_field(evs_node_name(codes, item.evs_class)), csv_text_field(item.typ),
                          csv_number(rounded(quantity, 4)), basis, csv_text_field(item.unit),
                          csv_number(rounded(price, 4)), csv_number(rounded(quantity * price, 2)),
                          csv_text_field(item.wall_kind), truth(item.wall_use_net), truth(item.wall_include_paled),
                          csv_number(item.footprint_thickness), csv_number(item.height), csv_number(item.thickness),
                          csv_number(item.depth), csv_number(item.pitch_deg)});
        for (const Json& entry : item.subcomponents) {
            // The flattened form supplies the printed fields, while the estimate is worked out
            // from the raw entry.
            const Json flat = _comp_to_dict(entry);
            const double estimate = _subcomponent_qty(engine, calculator, item, entry, by_item[index]);
            sublayers += line_of(
                {id, csv_text_field(item.evs_code), csv_text_field(item.name), csv_text_field(item.typ),
                 csv_number(rounded(quantity, 4)), csv_text_field(item.unit), basis,
                 csv_text_field(text_of(flat, "name")), csv_text_field(text_of(flat, "unit")),
                 csv_text_field(text_of(flat, "calculation_method")),
                 QString::fromStdString(spaced_json(member(flat, "parameters"))),
                 csv_text_field(text_of(flat, "custom_formula")), csv_text_field(text_of(flat, "footprint_mode")),
                 truth(truthy(member(flat, "use_net_area"))),
                 csv_text_field(evs_node_name(codes, text_of(flat, "evs_class"))),
                 csv_text_field(text_of(flat, "evs_code")), csv_text_field(text_of(flat, "bundle_name")),
                 csv_number(rounded(estimate, 4))});
        }
    }
    return {items.toUtf8(), sublayers.toUtf8()};
}

// An existing folder is accepted. Both names carry the same time stamp, which ties the pair
// together, but a very long project name is cut 4 bytes shorter for "sublayers_" than for
// "items_". The files are saved in turn, so when the second one throws, the first is already in
// place.
ItemsCsvFiles write_items_csv_pair(const QString& folder, const QString& project_name, const QString& time_stamp,
                                   const ItemsCsvTexts& texts)
{
    if (!QDir().mkpath(folder))
        throw FileWriteError(QStringLiteral("Cannot create the folder %1").arg(folder).toStdString());
    const QDir dir(folder);
    ItemsCsvFiles files;
    files.items_file = dir.filePath(export_file_name(QStringLiteral("items_"), project_name, {}, time_stamp,
                                                     QStringLiteral(".csv")));
    files.sublayers_file = dir.filePath(export_file_name(QStringLiteral("sublayers_"), project_name, {},
                                                         time_stamp, QStringLiteral(".csv")));
    save_whole(files.items_file, texts.items);
    save_whole(files.sublayers_file, texts.sublayers);
    return files;
}

} // namespace kelvoran
