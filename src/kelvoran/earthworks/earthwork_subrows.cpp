/*
 * Builds, repairs and exports the JSON sub-rows that hang under an earthwork. A new earthwork gets
 * its rows from a template, a built-in volume row or the cross-section tables, in that order of
 * preference. Two functions then edit the rows of a stored record in place and report whether
 * anything changed, so a second run on settled rows gives false. Another packs a whole record,
 * rows included, into a template payload whose "subcomponents" can later serve as the source of
 * default rows. The last turns a deduction mode into the earthwork kinds it names.
 */
#include "kelvoran/earthworks/earthwork_subrows.h"

#include "kelvoran/earthworks/earthwork_geometry.h"
#include "kelvoran/project/earthwork_record.h"
#include "kelvoran/project/models.h"
#include "kelvoran/templates/cross_section_rows.h"

#include <cmath>

namespace kelvoran {

namespace {

// The mark can sit on the row, inside its parameters, or show only through the calculation method,
// so all three are tried. A row written by sync_earthwork_slope_backfill_row carries all three; a
// row with just one of them is still found and brought up to date there.
bool is_backfill_row(const Json& row)
{
    if (!row.is_object())
        return false;
    if (truthy(member(row, "slope_backfill")))
        return true;
    const Json& parameters = member(row, "parameters");
    if (parameters.is_object() && truthy(member(parameters, "slope_backfill")))
        return true;
    return earthwork_method_key(json_string(row, "calculation_method")) == QLatin1String("slopebackfill");
}

// Keeps NaN and infinity out of the template, since JSON has no way to write them.
double number_or_zero(double value)
{
    return std::isfinite(value) ? value : 0.0;
}

} // namespace

std::vector<Json> default_earthwork_subcomponents(const QString& kind, const QString& name,
                                                  const Json* active_template_payload,
                                                  const QString& volume_unit)
{
    if (active_template_payload != nullptr && active_template_payload->is_object()) {
        // Template rows win over the kind-based defaults below. A missing or empty list falls
        // through, so a template without rows still gives the usual ones.
        const Json& rows = member(*active_template_payload, "subcomponents");
        if (rows.is_array() && !rows.empty())
            return std::vector<Json>(rows.begin(), rows.end());
    }
    const QString k = earthwork_key(kind);
    if (k == QLatin1String("fill") || k == QLatin1String("stripping") || k == QLatin1String("excavation")) {
        Json row = Json::object();
        const QString trimmed = name.trimmed();
        // A name of blanks counts as no name and takes the kind's label.
        row["name"] = to_json(trimmed.isEmpty() ? earthwork_kind_label(k) : trimmed);
        row["unit"] = to_json(volume_unit);
        row["calculation_method"] = "volume";
        row["parameters"] = Json::object();
        row["footprint_mode"] = "none";
        row["include_in_package"] = false;
        return {row};
    }
    if (k != QLatin1String("pipe") && k != QLatin1String("road") && k != QLatin1String("cable"))
        return {};
    QString section = k;
    if (k == QLatin1String("pipe")) {
        const QString lower_name = name.toLower();
        // A substring is enough: a pipe named "Kaabel 3" becomes "kaabel 3", contains a listed
        // word and takes the cable section. Roads and cables skip this test and keep their own
        // section.
        for (const char* word : {"cable", "kaabel", "juhe", "wire"}) {
            if (lower_name.contains(QLatin1String(word)))
                section = QStringLiteral("cable");
        }
    }
    return _cross_section_template_rows(section);
}

bool sync_earthwork_slope_backfill_row(EarthworkMeasurement& earthwork, const QString& volume_unit)
{
    if (earthwork.kind.toLower() != QLatin1String("excavation"))
        return false;
    // end() stands for no backfill row, and both branches below test for it before they touch the
    // iterator.
    auto found = earthwork.subcomponents.end();
    for (auto it = earthwork.subcomponents.begin(); it != earthwork.subcomponents.end(); ++it) {
        if (is_backfill_row(*it)) {
            found = it;
            break;
        }
    }
    if (!earthwork.slope_backfill) {
        if (found == earthwork.subcomponents.end())
            return false;
        earthwork.subcomponents.erase(found);
        return true;
    }
    if (found == earthwork.subcomponents.end()) {
        Json row = Json::object();
        row["name"] = "Slope backfill";
        row["unit"] = to_json(volume_unit);
        row["calculation_method"] = "slope backfill";
        row["parameters"] = Json{{"slope_backfill", true}};
        row["slope_backfill"] = true;
        row["footprint_mode"] = "none";
        row["include_in_package"] = false;
        earthwork.subcomponents.push_back(std::move(row));
        return true;
    }
    // The edits go to a copy so that the comparison at the end can tell a real change from a row
    // that was already right.
    Json row = *found;
    row["calculation_method"] = "slope backfill";
    // Other parameters of the row are kept. A value that is no object is replaced by an empty
    // object, so that the flag can be set by key.
    Json parameters = member(row, "parameters").is_object() ? member(row, "parameters") : Json::object();
    parameters["slope_backfill"] = true;
    row["parameters"] = std::move(parameters);
    row["slope_backfill"] = true;
    // From here on only gaps are filled: a name, unit or footprint mode already present stays, and
    // include_in_package is set only when the key is missing, so a stored true survives.
    if (json_string(row, "name").trimmed().isEmpty())
        row["name"] = "Slope backfill";
    if (json_string(row, "unit").isEmpty())
        row["unit"] = to_json(volume_unit);
    if (json_string(row, "footprint_mode").isEmpty())
        row["footprint_mode"] = "none";
    if (!row.contains("include_in_package"))
        row["include_in_package"] = false;
    if (row == *found)
        return false;
    *found = std::move(row);
    return true;
}

// Touches a row only when both its name and its old mode match, so a renamed row or one given
// another mode is left alone. The new mode no longer matches the old one, which makes a second run
// change nothing and return false.
bool normalize_default_earthwork_deduction_modes(EarthworkMeasurement& earthwork)
{
    bool changed = false;
    for (Json& row : earthwork.subcomponents) {
        if (!row.is_object())
            continue;
        const QString name = earthwork_key(json_string(row, "name"));
        if (name != QLatin1String("pipe trench excavation") &&
            name != QLatin1String("cable trench excavation") &&
            name != QLatin1String("road excavation to formation"))
            continue;
        if (earthwork_key(json_string(row, "footprint_mode")) != QLatin1String("deduct stripping"))
            continue;
        row["footprint_mode"] = "deduct stripping + excavation";
        changed = true;
    }
    return changed;
}

Json earthwork_template_payload_from_measurement(const EarthworkMeasurement& earthwork,
                                                 const QString& default_unit)
{
    Json out = Json::object();
    out["name"] = to_json(earthwork.name.isEmpty() ? earthwork_kind_label(earthwork.kind) : earthwork.name);
    out["earthwork_kind"] = to_json(earthwork.kind);
    out["type"] = to_json(earthwork_display_tool(earthwork));
    out["unit"] = to_json(earthwork.unit.isEmpty() ? default_unit : earthwork.unit);
    out["existing_level"] = number_or_zero(earthwork.existing_level);
    out["planned_level"] = number_or_zero(earthwork.planned_level);
    out["depth"] = number_or_zero(earthwork.depth);
    out["bottom_level"] = number_or_zero(earthwork.bottom_level);
    out["below_planned"] = number_or_zero(earthwork.below_planned);
    out["bottom_offset"] = number_or_zero(earthwork.bottom_offset);
    out["slope_angle"] = number_or_zero(earthwork.slope_angle);
    out["slope_backfill_value"] = number_or_zero(earthwork.slope_backfill_value);
    out["depth_mode"] =
        to_json(earthwork.depth_mode.isEmpty() ? QStringLiteral("manual") : earthwork.depth_mode);
    out["slope_segments"] = json_array_of(earthwork.slope_segments);
    // A depth that follows the levels keeps following them in what is drawn from the template.
    out["depth_from_levels"] = earthwork.depth_from_levels;
    out["slope_backfill"] = earthwork.slope_backfill;
    out["net"] = earthwork.net;
    out["color"] = rgb_to_json(earthwork.color);
    out["notes"] = to_json(earthwork.notes);
    // Each code falls back on the other. With evs_class empty and evs_code "A1" all three entries
    // become "A1"; with both set, standard_code and evs_class take the class while evs_code keeps
    // its own.
    const QString code = earthwork.evs_class.isEmpty() ? earthwork.evs_code : earthwork.evs_class;
    out["standard_code"] = to_json(code);
    out["evs_class"] = to_json(code);
    out["evs_code"] = to_json(earthwork.evs_code.isEmpty() ? earthwork.evs_class : earthwork.evs_code);
    Json rows = Json::array();
    for (const Json& row : earthwork.subcomponents)
        rows.push_back(row);
    out["subcomponents"] = std::move(rows);
    return out;
}

std::vector<QString> earthwork_deduction_kinds(const QString& mode)
{
    // The whole mode text has to match one of the strings below. An unknown or empty mode ends in
    // the empty list, which net_deduction_breakdown takes as nothing to do.
    const QString m = earthwork_key(mode);
    const QString strip = QStringLiteral("stripping");
    const QString dig = QStringLiteral("excavation");
    const QString fill = QStringLiteral("fill");
    if (m == QLatin1String("deduct stripping"))
        return {strip};
    if (m == QLatin1String("deduct excavation"))
        return {dig};
    if (m == QLatin1String("deduct fill"))
        return {fill};
    if (m == QLatin1String("deduct stripping + excavation"))
        return {strip, dig};
    if (m == QLatin1String("deduct excavation + fill"))
        return {dig, fill};
    if (m == QLatin1String("deduct all earthworks"))
        return {strip, dig, fill};
    return {};
}

} // namespace kelvoran
