#include "kelvoran/ui/openings/wall_opening_controller.h"

#include "kelvoran/base/config.h"
#include "kelvoran/codes/code_memory.h"
#include "kelvoran/openings/opening_dialog_rows.h"
#include "kelvoran/openings/opening_geometry.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/project/user_memory_section.h"
#include "kelvoran/ui/items/item_flow_seams.h"
#include "kelvoran/ui/openings/opening_dialog.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/tool_controller.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <cmath>

namespace kelvoran::ui::wall_opening_controller {

Json opening_tool_defaults(const Json& defaults, const Item* item, const QString& tool_name)
{
    Json out = defaults.is_object() ? defaults : Json::object();
    if (item != nullptr && item->typ == QLatin1String("Count")) {
        const auto text = [&out](const char* key, const QString& value) {
            if (!value.isEmpty())
                out[key] = to_json(value);
        };
        const auto size = [&out](const char* key, double value) {
            if (std::isfinite(value) && value != 0.0)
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
    if (tool_name == QLatin1String("Window")) {
        out["kind"] = "window";
    } else if (tool_name == QLatin1String("Door")) {
        out["kind"] = "door";
        out["main_mode"] = "count";
    }
    return out;
}

Json opening_dialog_defaults(const Json& tool_defaults, const Json& layer_overrides)
{
    Json data = tool_defaults.is_object() ? tool_defaults : Json::object();
    const QString kind = json_string(data, "kind", QStringLiteral("window"));
    const Json& remembered =
        member(layer_overrides, to_utf8(kind.isEmpty() ? QStringLiteral("window") : kind));
    data["layer_overrides"] = remembered.is_object() ? remembered : Json::object();
    const OpeningEvsDefaults* group = find_opening_evs_defaults(
        kind == QLatin1String("door") ? QStringLiteral("door_exterior") : QStringLiteral("window"));
    data["evs_map"] = group ? Json::object({{"stain", to_utf8(group->stain)},
                                            {"pane", to_utf8(group->pane)},
                                            {"sill", to_utf8(group->sill)}})
                            : Json::object();
    return data;
}

std::optional<Json> run_opening_dialog(KelvoranQt& win, const Json& defaults)
{
    OpeningDialog dialog(&win, defaults, window_opening_dialog_services(win));
    if (win.prompts.run_dialog(dialog) != QDialog::Accepted)
        return std::nullopt;
    return dialog.data();
}

bool start_opening_mode(KelvoranQt& win, const QString& tool_name)
{
    win._temp_points.clear();
    tool_controller::clear_temp_graphics(win);
    const Item* active = nullptr;
    if (win.active_item_index && *win.active_item_index >= 0 &&
        static_cast<std::size_t>(*win.active_item_index) < win.takeoff_section().items.size())
        active = &win.takeoff_section().items[static_cast<std::size_t>(*win.active_item_index)];
    // Until a form was accepted the remembered size is the program's start value (1 m); it is
    // proposed as the round size of the project's units instead. Sizes an opening item gives win.
    Json remembered = win.memory_section()._opening_defaults;
    if (remembered.is_object() && !remembered.contains("sublayers")) {
        const QString kind = json_string(opening_tool_defaults(remembered, active, tool_name), "kind",
                                         QStringLiteral("window"));
        const OpeningStartSize start = opening_start_size(kind, win.standard_section().unit_system);
        const OpeningStartSize program;
        if (opening_number(find_member(remembered, "width")) == program.width)
            remembered["width"] = start.width;
        if (opening_number(find_member(remembered, "height")) == program.height)
            remembered["height"] = start.height;
    }
    const Json tool_defaults = opening_tool_defaults(remembered, active, tool_name);
    const Json defaults =
        opening_dialog_defaults(tool_defaults, win.memory_section()._opening_layer_overrides);
    const std::optional<Json> result = run_opening_dialog(win, defaults);
    if (!result || !result->is_object()) {
        win.mode = ToolMode::Select;
        tool_controller::update_cursor(win);
        set_status(win, QString::fromLatin1(kOpeningCancelledStatus));
        return false;
    }
    remember_standard_code_usage(win, win, json_string(*result, "evs_class").trimmed());
    win.memory_section()._opening_defaults = *result;
    win.mode = ToolMode::Opening;
    tool_controller::update_cursor(win);
    set_status(win, QString::fromLatin1(kOpeningToolStatus));
    return true;
}

void connect_controls(KelvoranQt& win)
{
    item_flow_seams(win).run_opening_dialog = [](KelvoranQt& w, const Json& defaults) {
        return run_opening_dialog(w, defaults);
    };
}

} // namespace kelvoran::ui::wall_opening_controller
