#include "kelvoran/ui/openings/wall_opening_controller.h"

#include "kelvoran/base/config.h"
#include "kelvoran/codes/code_memory.h"
#include "kelvoran/project/models.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/tool_controller.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <cmath>

namespace kelvoran::ui::wall_opening_controller {

Json opening_tool_defaults(const Json& defaults, const Item* item, const QString& tool_name)
{
    Json out = defaults.is_object() ? defaults : Json::object();
    QString tool_kind;
    if (tool_name == QLatin1String("Window"))
        tool_kind = QStringLiteral("window");
    else if (tool_name == QLatin1String("Door"))
        tool_kind = QStringLiteral("door");
    // An opening item of the other kind gives nothing: without the form to rename it, "Door" with
    // the Window item active would place windows (the item's kind wins at the click).
    const bool other_kind = item != nullptr && !tool_kind.isEmpty() &&
                            !item->opening_default_kind.isEmpty() && item->opening_default_kind != tool_kind;
    const bool count_item = item != nullptr && item->typ == QLatin1String("Count") && !other_kind;
    if (count_item) {
        const auto text = [&out](const char* key, const QString& value) {
            if (!value.isEmpty())
                out[key] = to_json(value);
        };
        const auto size = [&out](const char* key, double value) {
            if (std::isfinite(value) && value > 0.0)
                out[key] = value;
        };
        text("name", item->name);
        size("width", item->opening_default_width);
        size("height", item->opening_default_height);
        text("main_mode", item->opening_default_mode);
        text("kind", item->opening_default_kind);
        text("evs_class", item->opening_default_evs_class);
        text("door_group", item->opening_default_door_group);
        out["include_sill"] = item->opening_default_include_sill;
        out["count_marker_size"] = std::isfinite(item->count_marker_size) && item->count_marker_size > 0.0
                                       ? item->count_marker_size
                                       : 7.0;
        out["count_marker_icon"] =
            to_json(item->count_marker_icon.isEmpty() ? QStringLiteral("circle") : item->count_marker_icon);
        out["label_size"] = item->label_size > 0 ? item->label_size : 9;
    }
    // Without the form no name can be typed. The tool's own name keeps windows and doors apart:
    // on one item "Opening" (or whichever the last item activated was) the item's kind would win.
    // Only an active opening item of the tool's kind names the openings placed.
    if (!tool_kind.isEmpty()) {
        out["kind"] = to_json(tool_kind);
        if (!count_item || item->name.isEmpty())
            out["name"] = to_json(tool_name);
        // Nor can a class be chosen: the defaults hold the window's, so a door takes its group's.
        if (!count_item || item->opening_default_evs_class.isEmpty()) {
            const OpeningEvsDefaults* group = find_opening_evs_defaults(
                tool_kind == QLatin1String("window") ? QStringLiteral("window")
                                                     : QStringLiteral("door_exterior"));
            if (group != nullptr)
                out["evs_class"] = to_json(group->stain);
        }
    }
    if (tool_kind == QLatin1String("door"))
        out["main_mode"] = "count";
    return out;
}

bool start_opening_mode(KelvoranQt& win, const QString& tool_name)
{
    win._temp_points.clear();
    tool_controller::clear_temp_graphics(win);
    const Item* active = nullptr;
    if (win.active_item_index && *win.active_item_index >= 0 &&
        static_cast<std::size_t>(*win.active_item_index) < win.items.size())
        active = &win.items[static_cast<std::size_t>(*win.active_item_index)];
    Json data = opening_tool_defaults(win._opening_defaults, active, tool_name);
    // What the opening form is given besides the defaults: the names and codes last given to the
    // rows of this kind, and the default codes of its group.
    const QString kind = json_string(data, "kind", QStringLiteral("window"));
    const Json& remembered = member(win._opening_layer_overrides, to_utf8(kind));
    data["layer_overrides"] = remembered.is_object() ? remembered : Json::object();
    const OpeningEvsDefaults* group = find_opening_evs_defaults(
        kind == QLatin1String("window") ? QStringLiteral("window") : QStringLiteral("door_exterior"));
    data["evs_map"] = group ? Json::object({{"stain", to_utf8(group->stain)},
                                            {"pane", to_utf8(group->pane)},
                                            {"sill", to_utf8(group->sill)}})
                            : Json::object();
    // The form that would ask for the opening is not there yet: its defaults are taken as given.
    remember_standard_code_usage(win, win, json_string(data, "evs_class").trimmed());
    win._opening_defaults = data;
    win.mode = ToolMode::Opening;
    tool_controller::update_cursor(win);
    set_status(win, QString::fromLatin1(kOpeningToolStatus));
    return true;
}

} // namespace kelvoran::ui::wall_opening_controller
