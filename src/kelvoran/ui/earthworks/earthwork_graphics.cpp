#include "kelvoran/ui/earthworks/earthwork_graphics.h"

#include "kelvoran/earthworks/earthwork_geometry.h"
#include "kelvoran/earthworks/earthwork_plan.h"
#include "kelvoran/earthworks/earthwork_volumes.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/ui/earthworks/earthwork_controller.h"
#include "kelvoran/ui/measuring/measurement_graphics.h"
#include "kelvoran/ui/measuring/plan_previews.h"
#include "kelvoran/ui/pdf/graphics.h"
#include "kelvoran/ui/window/main_window.h"

#include <QGraphicsEllipseItem>
#include <QGraphicsItemGroup>
#include <QGraphicsPathItem>
#include <QGraphicsScene>
#include <QPainterPath>
#include <QPen>

#include <algorithm>
#include <map>

namespace kelvoran::ui::earthwork_graphics {

namespace {

using measurement_graphics::SLOT_OWNER;
using measurement_graphics::SLOT_ROLE;

QColor colour(const Rgb& c, int alpha = 255)
{
    return QColor(std::clamp(c.r, 0, 255), std::clamp(c.g, 0, 255), std::clamp(c.b, 0, 255),
                  std::clamp(alpha, 0, 255));
}

QPainterPath path_of(const EarthworkPlanPath& plan)
{
    QPainterPath path;
    for (const PointList& part : plan.parts) {
        if (part.empty())
            continue;
        path.moveTo(part.front().x, part.front().y);
        for (std::size_t i = 1; i < part.size(); ++i)
            path.lineTo(part[i].x, part[i].y);
        if (plan.closed)
            path.closeSubpath();
    }
    return path;
}

QGraphicsItem* add_path(QGraphicsScene& scene, const EarthworkPlanPath& plan)
{
    auto* item = new QGraphicsPathItem(path_of(plan));
    QPen pen(colour(plan.pen, plan.pen_alpha));
    pen.setWidthF(plan.width);
    pen.setCosmetic(true);
    pen.setCapStyle(Qt::FlatCap);
    if (plan.dashed)
        pen.setStyle(Qt::DashLine);
    item->setPen(pen);
    item->setBrush(plan.fill ? QBrush(colour(*plan.fill, plan.fill_alpha)) : QBrush(Qt::NoBrush));
    item->setZValue(plan.z);
    if (plan.main)
        item->setFlag(QGraphicsItem::ItemIsSelectable, true);
    scene.addItem(item);
    return item;
}

QGraphicsItem* add_marker(QGraphicsScene& scene, const EarthworkPlanMarker& marker, const Rgb& rgb)
{
    const double r = marker.radius;
    auto* item = new QGraphicsEllipseItem(marker.centre.x - r, marker.centre.y - r, 2 * r, 2 * r);
    QPen pen(colour(rgb));
    pen.setWidthF(marker.width);
    pen.setCosmetic(true);
    item->setPen(pen);
    item->setBrush(QBrush(colour(rgb)));
    item->setZValue(marker.z);
    item->setFlag(QGraphicsItem::ItemIsSelectable, true);
    scene.addItem(item);
    return item;
}

// The focus set of one redraw, by the order the earthworks panel gives its states.
std::set<int> focus_set(const KelvoranQt& win, const std::set<int>& selected)
{
    if (win._earthwork_edit_id) {
        const int edited = *win._earthwork_edit_id;
        if (selected.count(edited) > 0 && selected.size() > 1)
            return selected;
        return {edited};
    }
    if (!win._isolate_earthwork_ids.empty())
        return win._isolate_earthwork_ids;
    if (!win._highlight_earthwork_ids.empty())
        return win._highlight_earthwork_ids;
    return selected;
}

bool same_path(const EarthworkPlanPath& a, const EarthworkPlanPath& b)
{
    return a.parts == b.parts && a.closed == b.closed && a.pen == b.pen && a.pen_alpha == b.pen_alpha &&
           a.width == b.width && a.dashed == b.dashed && a.fill == b.fill && a.fill_alpha == b.fill_alpha &&
           a.z == b.z && a.main == b.main;
}

bool same_drawing(const EarthworkPlanDrawing& a, const EarthworkPlanDrawing& b)
{
    if (a.paths.size() != b.paths.size() || a.labels.size() != b.labels.size() || a.color != b.color ||
        a.marker.has_value() != b.marker.has_value())
        return false;
    if (a.marker && (a.marker->centre != b.marker->centre || a.marker->radius != b.marker->radius ||
                     a.marker->width != b.marker->width || a.marker->z != b.marker->z))
        return false;
    for (std::size_t i = 0; i < a.paths.size(); ++i) {
        if (!same_path(a.paths[i], b.paths[i]))
            return false;
    }
    for (std::size_t i = 0; i < a.labels.size(); ++i) {
        const EarthworkPlanLabel& x = a.labels[i];
        const EarthworkPlanLabel& y = b.labels[i];
        if (x.text != y.text || x.at != y.at || x.size != y.size || x.follows_label_rule != y.follows_label_rule)
            return false;
    }
    return true;
}

// How one earthwork was drawn last time: what the plan asked for, the state it was drawn in, and
// the look each of its graphics was left with.
struct DrawnEarthwork
{
    EarthworkPlanDrawing drawing;
    EarthworkPlanState state;
    bool dimming = false;
    QList<QGraphicsItem*> graphics;
    struct Look
    {
        QPointF pos;
        double z = 0.0;
        double opacity = 1.0;
    };
    std::vector<Look> looks;
};

// The last redraw, kept beside the window: an earthwork drawn the same way again keeps its
// graphics, so an edit of a few earthworks does not lay out every label of the page anew.
class DrawnCacheHolder : public QObject
{
public:
    explicit DrawnCacheHolder(QObject* parent)
        : QObject(parent)
    {
        setObjectName(QStringLiteral("earthwork_drawn_cache"));
    }
    const QGraphicsScene* scene = nullptr;
    QString label_style;
    std::map<int, DrawnEarthwork> by_id;
};

DrawnCacheHolder& drawn_cache(KelvoranQt& win)
{
    auto* holder =
        win.findChild<DrawnCacheHolder*>(QStringLiteral("earthwork_drawn_cache"), Qt::FindDirectChildrenOnly);
    if (holder == nullptr)
        holder = new DrawnCacheHolder(&win);
    return *holder;
}

bool same_state(const DrawnEarthwork& drawn, const EarthworkPlanState& state, bool dimming)
{
    return drawn.dimming == dimming && drawn.state.in_focus == state.in_focus &&
           drawn.state.in_edit == state.in_edit && drawn.state.slope_sides_shown == state.slope_sides_shown &&
           drawn.state.label_allowed == state.label_allowed &&
           drawn.state.edge_row_under_edit == state.edge_row_under_edit &&
           drawn.state.unit_system == state.unit_system;
}

// Whether the graphics the registry holds are still the ones drawn, on this scene and left as
// they were (a move or rotation preview, or anyone else, may have shifted or restyled them).
bool untouched(const DrawnEarthwork& drawn, const QList<QGraphicsItem*>& registered, const QGraphicsScene* scene)
{
    if (registered != drawn.graphics || drawn.looks.size() != static_cast<std::size_t>(registered.size()))
        return false;
    for (qsizetype i = 0; i < registered.size(); ++i) {
        const QGraphicsItem* graphic = registered[i];
        const DrawnEarthwork::Look& look = drawn.looks[static_cast<std::size_t>(i)];
        if (graphic == nullptr || graphic->scene() != scene || graphic->pos() != look.pos ||
            graphic->zValue() != look.z || graphic->opacity() != look.opacity ||
            !graphic->transform().isIdentity() || graphic->rotation() != 0.0 || graphic->scale() != 1.0 ||
            !graphic->isVisible() || graphic->data(measurement_graphics::SLOT_PREVIEW_ORIGIN).isValid())
            return false;
    }
    return true;
}

// Removes and deletes the graphics of a registry that no earthwork kept.
void remove_graphics(QGraphicsScene* scene, std::map<int, QList<QGraphicsItem*>>& registry)
{
    qsizetype count = 0;
    for (const auto& entry : registry)
        count += entry.second.size();
    if (scene != nullptr)
        prepare_wide_scene_change(scene, count);
    for (auto& entry : registry) {
        for (QGraphicsItem* graphic : entry.second) {
            try {
                if (scene != nullptr && graphic != nullptr && graphic->scene() == scene) {
                    scene->removeItem(graphic);
                    delete graphic;
                }
            } catch (...) {
                // A graphic that went with the scene already is skipped.
            }
        }
    }
    registry.clear();
}

} // namespace

std::optional<int> owner_of(const QGraphicsItem* graphic)
{
    if (graphic == nullptr)
        return std::nullopt;
    const QString tag = graphic->data(SLOT_OWNER).toString();
    if (!tag.startsWith(QLatin1String(kTagPrefix)))
        return std::nullopt;
    bool ok = false;
    const int id = tag.mid(static_cast<int>(qstrlen(kTagPrefix))).toInt(&ok);
    return ok ? std::optional<int>(id) : std::nullopt;
}

std::set<int> live_ids(const KelvoranQt& win)
{
    std::set<int> ids;
    for (const auto& [id, graphics] : win._earthwork_graphics_by_id) {
        for (const QGraphicsItem* graphic : graphics) {
            if (graphic != nullptr && graphic->isSelected()) {
                ids.insert(id);
                break;
            }
        }
    }
    if (win._earthwork_edit_id)
        ids.insert(*win._earthwork_edit_id);
    return ids;
}

void rebuild_graphics(KelvoranQt& win, bool afresh, const std::set<int>* only)
{
    std::set<int> selected = live_ids(win);
    if (win._earthwork_edit_id)
        selected.erase(*win._earthwork_edit_id);
    // What was drawn: an earthwork drawn the same way again takes its graphics back from here, the
    // rest go at the end.
    std::map<int, QList<QGraphicsItem*>> previous = std::move(win._earthwork_graphics_by_id);
    win._earthwork_graphics_by_id.clear();
    DrawnCacheHolder& cache = drawn_cache(win);
    std::map<int, DrawnEarthwork> drawn_before = std::move(cache.by_id);
    cache.by_id.clear();
    QGraphicsScene* scene = win.scene;
    if (scene == nullptr || !win.current_pdf) {
        remove_graphics(scene, previous);
        cache.scene = nullptr;
        return;
    }
    const QString label_style = QString::fromStdString(
        win._measurement_label_style.dump(-1, ' ', false, Json::error_handler_t::replace));
    if (afresh || cache.scene != scene || cache.label_style != label_style)
        drawn_before.clear();
    cache.scene = scene;
    cache.label_style = label_style;
    const std::set<int> focus = focus_set(win, selected);
    const bool dimming = !win._highlight_earthwork_ids.empty() || !win._isolate_earthwork_ids.empty();
    const QString label_mode = win._measurement_label_mode.trimmed().toLower();
    EarthworkCalculator calculator(
        win.earthworks, [&win](const QString& path) { return scale_for(win._pdf_state, path); }, win.unit_system);
    calculator.share_level_models(&earthwork_controller::level_models(win));
    std::size_t on_page = 0;
    for (const EarthworkMeasurement& e : win.earthworks)
        on_page += e.pdf_path == *win.current_pdf && e.page_index == win.current_page;
    prepare_wide_scene_change(scene, static_cast<qsizetype>(on_page * 2));
    const measurement_labels::LabelStyle style = measurement_labels::label_style_from_json(win._measurement_label_style);
    for (const EarthworkMeasurement& e : win.earthworks) {
        if (e.pdf_path != *win.current_pdf || e.page_index != win.current_page)
            continue;
        QList<QGraphicsItem*>& graphics = win._earthwork_graphics_by_id[e.id];
        const bool mark = earthwork_is_level_mark_kind(earthwork_key(e.kind));
        if ((!win._isolate_earthwork_ids.empty() && win._isolate_earthwork_ids.count(e.id) == 0) ||
            win._hidden_earthwork_ids.count(e.id) > 0 || (mark && !win._earthwork_level_marks_visible))
            continue;
        EarthworkPlanState state;
        state.in_focus = focus.count(e.id) > 0;
        state.in_edit = win._earthwork_edit_id && *win._earthwork_edit_id == e.id;
        state.slope_sides_shown = win._show_earthwork_slope_side_ids.count(e.id) > 0;
        state.label_allowed = label_mode != QLatin1String("off") &&
                              (label_mode != QLatin1String("focus") || state.in_focus);
        if (win._earthwork_edge_select_id && *win._earthwork_edge_select_id == e.id)
            state.edge_row_under_edit = win._earthwork_edge_payload_index;
        state.unit_system = win.unit_system;
        const auto before = drawn_before.find(e.id);
        const auto registered = previous.find(e.id);
        const bool may_skip = only != nullptr && only->count(e.id) == 0;
        const bool as_drawn = before != drawn_before.end() && registered != previous.end() &&
                              !registered->second.isEmpty() && same_state(before->second, state, dimming) &&
                              untouched(before->second, registered->second, scene);
        // Outside `only` nothing it is drawn from has changed, so its drawing is not worked out again.
        std::optional<EarthworkPlanDrawing> worked_out;
        if (!(as_drawn && may_skip))
            worked_out = earthwork_plan_drawing(e, calculator, state);
        if (as_drawn && (may_skip || same_drawing(before->second.drawing, *worked_out))) {
            // Drawn the same way: the same graphics go back in, at the place a fresh drawing
            // would take in the scene's order, with the selection a fresh drawing would have.
            graphics = std::move(registered->second);
            previous.erase(registered);
            for (qsizetype i = 0; i < graphics.size(); ++i) {
                QGraphicsItem* graphic = graphics[i];
                const bool keep = i == 0 && selected.count(e.id) > 0 &&
                                  (graphic->flags() & QGraphicsItem::ItemIsSelectable);
                if (graphic->isSelected() != keep)
                    graphic->setSelected(keep);
            }
            cache.by_id.emplace(e.id, std::move(before->second));
            continue;
        }
        EarthworkPlanDrawing drawing = std::move(*worked_out);
        for (const EarthworkPlanPath& path : drawing.paths)
            graphics << add_path(*scene, path);
        if (drawing.marker)
            graphics << add_marker(*scene, *drawing.marker, drawing.color);
        for (const EarthworkPlanLabel& label : drawing.labels) {
            if (QGraphicsItemGroup* group = plan_previews::add_outline_label(
                    *scene, label.text, QPointF(label.at.x, label.at.y), label.size, true, std::nullopt, style))
                graphics << group;
        }
        const QString tag = QLatin1String(kTagPrefix) + QString::number(e.id);
        for (QGraphicsItem* graphic : std::as_const(graphics)) {
            graphic->setData(SLOT_OWNER, tag);
            if (!dimming)
                continue;
            if (state.in_focus) {
                graphic->setOpacity(1.0);
                graphic->setZValue(std::max(graphic->zValue(), 70.0));
            } else {
                const bool is_label = graphic->data(SLOT_ROLE).toString() == QLatin1String("label");
                graphic->setOpacity(is_label ? 0.28 : 0.42);
                graphic->setZValue(std::min(graphic->zValue(), 12.0));
            }
        }
        // Selection survives the redraw: the main graphic of a selected earthwork stays selected.
        if (selected.count(e.id) > 0 && !graphics.isEmpty() &&
            (graphics.front()->flags() & QGraphicsItem::ItemIsSelectable))
            graphics.front()->setSelected(true);
        DrawnEarthwork drawn;
        drawn.drawing = std::move(drawing);
        drawn.state = state;
        drawn.dimming = dimming;
        drawn.graphics = graphics;
        drawn.looks.reserve(static_cast<std::size_t>(graphics.size()));
        for (const QGraphicsItem* graphic : std::as_const(graphics))
            drawn.looks.push_back({graphic->pos(), graphic->zValue(), graphic->opacity()});
        cache.by_id.emplace(e.id, std::move(drawn));
    }
    remove_graphics(scene, previous);
}

} // namespace kelvoran::ui::earthwork_graphics
