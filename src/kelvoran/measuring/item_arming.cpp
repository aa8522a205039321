/*
 * Maps an item record to the tool it arms, the mode that tool sets and the button that is lit, and
 * carries opening sizes and finish-layer heights between the item and the tools. On activation,
 * armed_tool_for_item classifies the item and mode_for_armed_tool turns the result into a mode,
 * while lit_tool_button works back from a mode and the active item to a button name. The functions
 * keep no state; only apply_finish_layer_manual_height changes the item it is given.
 */
#include "kelvoran/measuring/item_arming.h"
#include "kelvoran/project/item_record.h"

#include <algorithm>
#include <cmath>

namespace kelvoran {

namespace {

bool set_above_zero(double value)
{
    // The comparison alone would let infinity through, hence the finite test.
    return std::isfinite(value) && value > 0.0;
}

double finite_or_zero(double value)
{
    // Applied before std::max, whose result with a value that is not a number depends on the
    // argument order.
    return std::isfinite(value) ? value : 0.0;
}

} // namespace

bool is_opening_item(const Item& item)
{
    if (item.typ != QLatin1String("Count"))
        return false;
    // One default is enough: a Count item with only a width of 0.9 is already an opening item.
    return !item.opening_default_kind.isEmpty() || !item.opening_default_mode.isEmpty() ||
           set_above_zero(item.opening_default_width) || set_above_zero(item.opening_default_height);
}

bool is_finish_layer_wall(const Item& item)
{
    return item.typ == QLatin1String("Wall") && item.wall_draw_mode == QLatin1String("finish_layer");
}

// The order of the tests matters, as special cases share a type with plain ones. Opening items
// must be caught before the plain Count test, and finish-layer walls before the plain Wall test.
ArmedTool armed_tool_for_item(const Item& item, bool keep_opening)
{
    const QString& typ = item.typ;
    if (typ == QLatin1String("Cutout"))
        return ArmedTool::Cutout;
    if (is_opening_item(item))
        return ArmedTool::Opening;
    if (typ == QLatin1String("Count") && keep_opening)
        return ArmedTool::Opening;
    if (typ == QLatin1String("Area") || typ == QLatin1String("Facade") || typ == QLatin1String("Roof") ||
        typ == QLatin1String("Volume") || typ == QLatin1String("Linear"))
        return ArmedTool::Polygon;
    if (is_finish_layer_wall(item))
        return ArmedTool::FinishLayerChoice;
    if (typ == QLatin1String("Wall"))
        return ArmedTool::Wall;
    if (typ == QLatin1String("Count"))
        return ArmedTool::Count;
    return ArmedTool::Polygon;
}

// An empty name and no value are different answers: the first turns the buttons off, the second
// leaves them as they are.
std::optional<QString> lit_tool_button(std::optional<ToolMode> mode, const Item* active_item)
{
    if (!mode || *mode == ToolMode::Select || *mode == ToolMode::Edit)
        return QString();
    switch (*mode) {
    case ToolMode::RectSelect:
    case ToolMode::CopyRectSelect:
        return QStringLiteral("Select");
    case ToolMode::Dimension:
        return QStringLiteral("Dimension");
    case ToolMode::Grab:
        return QStringLiteral("Grab");
    case ToolMode::Opening:
        return QStringLiteral("Opening");
    case ToolMode::CutoutSelectBase:
    case ToolMode::CutoutDraw:
        return QStringLiteral("Cut-out");
    case ToolMode::Polygon:
    case ToolMode::Wall:
    case ToolMode::Count:
        break;
    default:
        return std::nullopt;
    }
    // A drawing mode without an item to draw into is no armed tool.
    if (active_item == nullptr)
        return QString();
    // Tested before the type is returned, because an opening item's type is Count.
    if (is_opening_item(*active_item))
        return QStringLiteral("Opening");
    if (active_item->typ == QLatin1String("Cutout"))
        return QStringLiteral("Cut-out");
    // The type itself serves as the button's name here, so the two spellings have to agree.
    return active_item->typ;
}

std::optional<ToolMode> mode_for_armed_tool(ArmedTool tool)
{
    switch (tool) {
    case ArmedTool::Cutout:
        return ToolMode::CutoutSelectBase;
    case ArmedTool::Opening:
        return ToolMode::Opening;
    case ArmedTool::Polygon:
        return ToolMode::Polygon;
    case ArmedTool::Wall:
        return ToolMode::Wall;
    case ArmedTool::Count:
        return ToolMode::Count;
    // Leaves the switch without a mode, so callers have to handle the empty result for this tool.
    case ArmedTool::FinishLayerChoice:
        break;
    }
    return std::nullopt;
}

Json opening_defaults_from_item(const Json& current, const Item& item)
{
    // Anything that is not an object is replaced by an empty one, so the keys below can be set.
    Json defaults = current.is_object() ? current : Json::object();
    QString name = item.name;
    if (name.isEmpty())
        name = json_string(defaults, "name");
    if (name.isEmpty())
        name = QStringLiteral("Opening");
    defaults["name"] = name.toStdString();
    // Unset values leave the key alone. With a current width of 1.2, an item with width 0 and
    // height 2.1 keeps 1.2 and replaces only the height.
    if (set_above_zero(item.opening_default_width))
        defaults["width"] = item.opening_default_width;
    if (set_above_zero(item.opening_default_height))
        defaults["height"] = item.opening_default_height;
    if (!item.opening_default_mode.isEmpty())
        defaults["main_mode"] = item.opening_default_mode.toStdString();
    if (!item.opening_default_kind.isEmpty())
        defaults["kind"] = item.opening_default_kind.toStdString();
    // Written without a test for being set, so the previous value of this key never survives.
    defaults["include_sill"] = item.opening_default_include_sill;
    if (!item.opening_default_evs_class.isEmpty())
        defaults["evs_class"] = item.opening_default_evs_class.toStdString();
    if (!item.opening_default_door_group.isEmpty())
        defaults["door_group"] = item.opening_default_door_group.toStdString();
    return defaults;
}

std::optional<double> finish_layer_manual_height_m(const Item& item)
{
    // A custom height of 0 and a height of 2.6 give 2.6; if both are zero, negative or not finite,
    // there is no result.
    const double height = std::max(finite_or_zero(item.finish_custom_height), finite_or_zero(item.height));
    if (height > 0.0)
        return height;
    return std::nullopt;
}

void apply_finish_layer_manual_height(Item& item, double metres)
{
    // Cleaned first and then limited, so infinity and negative input both become 0, which
    // finish_layer_manual_height_m then reports as no height.
    const double height = std::max(finite_or_zero(metres), 0.0);
    item.finish_height_mode = QStringLiteral("custom");
    item.finish_custom_height = height;
    // Both heights are set because finish_layer_manual_height_m takes the larger one. An old
    // height of 3.0 left in place would win over a newly given 2.5.
    item.height = height;
}

QString activation_status_text(const Item& item)
{
    // Passing both texts in one arg call fills the places in a single pass, so a %2 inside an
    // item's name stays literal.
    return QStringLiteral("Active item: %1 [%2] \u2013 start drawing or press ESC to select/edit")
        .arg(item.name, item.typ);
}

QString opening_status_text(const Item& item)
{
    return QStringLiteral("Opening item: %1 - click to place.").arg(item.name);
}

} // namespace kelvoran
