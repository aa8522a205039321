/*
 * Builds the rows of a cross-section as JSON maps with fixed sizes. The entry function picks the
 * kind: the road lists its rows directly, while both trench kinds share one builder and differ
 * only in two names and their sizes. Every row is made by the same helper, so all carry the same
 * five keys. Nothing is kept between calls.
 */
#include "kelvoran/templates/cross_section_rows.h"

namespace kelvoran {

namespace {

// The keys in parameters go with the method text: width and height for length*width*height,
// thickness for area*thickness, the side for the formation methods, an empty map for plain length
// or area.
Json row(const char* name, const char* unit, const char* method, Json parameters, const char* footprint)
{
    Json out = Json::object();
    out["name"] = name;
    out["unit"] = unit;
    out["calculation_method"] = method;
    out["parameters"] = std::move(parameters);
    out["footprint_mode"] = footprint;
    return out;
}

Json none()
{
    return Json::object();
}

Json section(double width, double height)
{
    Json parameters = Json::object();
    parameters["width"] = width;
    parameters["height"] = height;
    return parameters;
}

Json layer(double thickness)
{
    Json parameters = Json::object();
    parameters["thickness"] = thickness;
    return parameters;
}

Json formation(const char* side)
{
    Json parameters = Json::object();
    parameters["formation"] = side;
    return parameters;
}

// A trench: its digging overlaps what stripping and excavation already take out there, and its
// layers lie inside the fill the earthworks already count, so each deducts those.
std::vector<Json> trench(const char* excavation, double width, double depth, const char* bedding,
                         double bedding_width, double bedding_height, double fill_width, double fill_height,
                         double final_width, double final_height)
{
    const char* method = "length*width*height";
    // Bedding, fill and final fill are stacked, so their heights add up to the depth: 0.15 + 0.3 +
    // 0.75 = 1.2 for the pipe, 0.1 + 0.25 + 0.45 = 0.8 for the cable. When one height changes,
    // another or the depth has to follow.
    return {row(excavation, "m3", method, section(width, depth), "deduct stripping + excavation"),
            row(bedding, "m3", method, section(bedding_width, bedding_height), "deduct fill"),
            row("Granular fill", "m3", method, section(fill_width, fill_height), "deduct fill"),
            row("Warning tape", "m", "length", none(), "none"),
            row("Final granular fill", "m3", method, section(final_width, final_height), "deduct fill")};
}

} // namespace

std::vector<Json> _cross_section_template_rows(const QString& kind)
{
    // The comparison is case-sensitive, so "Road" ends up as a pipe trench.
    if (kind == QLatin1String("road")) {
        return {row("Road excavation to formation", "m3", "formation excavation (road)",
                    formation("excavation"), "deduct stripping + excavation"),
                row("Road fill to formation", "m3", "formation fill (road)", formation("fill"), "none"),
                row("Asphalt / surface layer", "m2", "area", none(), "none"),
                row("Crushed stone base", "m3", "area*thickness", layer(0.25), "none"),
                row("Drainage layer", "m3", "area*thickness", layer(0.15), "none"),
                row("Geotextile", "m2", "area", none(), "none"),
                row("Prepared subgrade", "m2", "area", none(), "none")};
    }
    if (kind == QLatin1String("cable"))
        return trench("Cable trench excavation", 0.6, 0.8, "Bedding sand", 0.4, 0.1, 0.4, 0.25, 0.6, 0.45);
    return trench("Pipe trench excavation", 1.2, 1.2, "Bedding layer", 1.2, 0.15, 0.6, 0.3, 1.2, 0.75);
}

} // namespace kelvoran
