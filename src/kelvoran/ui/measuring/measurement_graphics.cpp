#include "kelvoran/ui/measuring/measurement_graphics.h"

#include "kelvoran/base/logging_utils.h"
#include "kelvoran/items/item_visuals.h"
#include "kelvoran/measuring/measurement_drawing.h"
#include "kelvoran/measuring/measurement_visibility.h"
#include "kelvoran/openings/opening_geometry.h"
#include "kelvoran/pdf/pdf_state.h"
#include "kelvoran/ui/measuring/plan_previews.h"
#include "kelvoran/ui/pdf/scale_controller.h"
#include "kelvoran/ui/quantities/quantity_controller.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QBrush>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QGraphicsEllipseItem>
#include <QGraphicsItemGroup>
#include <QGraphicsLineItem>
#include <QGraphicsPathItem>
#include <QGraphicsPolygonItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QHashFunctions>
#include <QMouseEvent>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPen>
#include <QPolygonF>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>
#include <utility>

namespace kelvoran::ui::measurement_graphics {

namespace md = measurement_drawing;
namespace ml = measurement_labels;
namespace mv = measurement_visibility;

namespace {

const Item* item_of(const KelvoranQt& win, const Measurement& m)
{
    if (m.item_idx < 0 || static_cast<std::size_t>(m.item_idx) >= win.items.size())
        return nullptr;
    return &win.items[static_cast<std::size_t>(m.item_idx)];
}

bool on_current_page(const KelvoranQt& win, const Measurement& m)
{
    return win.current_pdf && m.pdf_path == *win.current_pdf && m.page_index == win.current_page;
}

QPolygonF polygon_of(const PointList& points)
{
    QPolygonF polygon;
    polygon.reserve(static_cast<qsizetype>(points.size()));
    for (const Point& p : points)
        polygon << QPointF(p.x, p.y);
    return polygon;
}

QPainterPath open_path(const PointList& points)
{
    QPainterPath path;
    if (points.empty())
        return path;
    path.moveTo(points.front().x, points.front().y);
    for (std::size_t i = 1; i < points.size(); ++i)
        path.lineTo(points[i].x, points[i].y);
    return path;
}

QPainterPath ring_path(const PointList& outer, const std::vector<PointList>& holes)
{
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    path.addPolygon(polygon_of(outer));
    path.closeSubpath();
    for (const PointList& hole : holes) {
        path.addPolygon(polygon_of(hole));
        path.closeSubpath();
    }
    return path;
}

QColor colour_of(const Rgb& c, int alpha = 255)
{
    QColor colour(std::clamp(c.r, 0, 255), std::clamp(c.g, 0, 255), std::clamp(c.b, 0, 255));
    colour.setAlpha(std::clamp(alpha, 0, 255));
    return colour;
}

QPen item_pen(const QColor& colour, double width, bool cosmetic = false)
{
    QPen pen(colour);
    pen.setWidthF(width);
    pen.setCosmetic(cosmetic);
    return pen;
}

void remove_graphic(QGraphicsScene* scene, QGraphicsItem* graphic)
{
    if (scene == nullptr || graphic == nullptr || graphic->scene() != scene)
        return;
    scene->removeItem(graphic);
    delete graphic;
}

// From the last added on: the outlines are mostly the last graphics the scene got, and the scene
// takes a graphic off the end of its list at once but searches it for any other.
void remove_selection_outline_items(KelvoranQt& win)
{
    const QList<QGraphicsItem*> outlines = std::exchange(win._selection_outline_items, {});
    for (auto it = outlines.crbegin(); it != outlines.crend(); ++it) {
        try {
            remove_graphic(win.scene, *it);
        } catch (...) {
            // Skipped.
        }
    }
}

void tag_owner(QGraphicsItem* graphic, int id)
{
    graphic->setData(SLOT_OWNER, id);
}

// The footprint band of a wall path: its stroke outline of the band's width.
QPainterPath footprint_outline(const PointList& points, double width)
{
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::FlatCap);
    stroker.setJoinStyle(Qt::MiterJoin);
    stroker.setMiterLimit(8.0);
    return stroker.createStroke(open_path(points));
}

// What one pass gathers once.
struct PassInputs
{
    double pxpm = 0.0;
    ml::LabelPolicy policy;
    ml::LabelStyle style;
    std::set<int> selected;
    // Wall or facade id to the area of the openings linked to it.
    std::unordered_map<int, double> linked_opening_m2;
    // The quantity engine over the window's project, for the values the labels show.
    std::optional<QuantityEngine> engine;
};

// The areas the labels deduct: each opening's shape area, which is what the summary refresh leaves
// in the quantities. An opening counted by area before its first refresh may still hold another
// value (a count just made an opening keeps its 1), but the refresh redraws no label, so a label
// that showed that value would keep it after the quantities had dropped it.
std::unordered_map<int, double> linked_opening_areas(const KelvoranQt& win)
{
    std::unordered_map<int, double> areas;
    for (const Measurement& m : win.measurements) {
        if (m.opening_kind.isEmpty() || !m.opening_link_mid)
            continue;
        try {
            const double area = opening_metrics_from_measurement(m).area;
            if (std::isfinite(area) && area > 0.0)
                areas[*m.opening_link_mid] += area;
        } catch (...) {
            // A failing opening area counts as 0.
        }
    }
    return areas;
}

int page_drawable_count(const KelvoranQt& win)
{
    int count = 0;
    for (const Measurement& m : win.measurements) {
        if (on_current_page(win, m) && item_of(win, m) != nullptr && win._hidden_items.count(m.item_idx) == 0)
            ++count;
    }
    return count;
}

mv::FocusSets window_focus_sets(const KelvoranQt& win)
{
    mv::ItemFocusInput input;
    input.highlight_item_index = win._highlight_item_index;
    input.highlight_item_indices = win._highlight_item_indices;
    input.isolate_item_index = win._isolate_item_index;
    input.isolate_item_indices = win._isolate_item_indices;
    input.active_item_index = win.active_item_index;
    input.mode = win.mode;
    return mv::focus_sets(input);
}

// Whether a measurement's graphics are drawn at all: on the page, its item there and not hidden,
// and isolated while items are.
bool drawable(const KelvoranQt& win, const Measurement& m, const mv::FocusSets& sets)
{
    return on_current_page(win, m) && (sets.isolate.empty() || sets.isolate.count(m.item_idx) > 0) &&
           win._hidden_items.count(m.item_idx) == 0 && item_of(win, m) != nullptr;
}

// The scene's property that holds what its last rebuild drew the page with besides the records
// (page, scale, labels, focus), so that a change of hidden items alone redraws the measurements of
// those items only.
constexpr const char* kDrawnWith = "measurement_graphics_drawn_with";

// What a rebuild draws the page with besides the records, in one text.
QString drawing_key(const KelvoranQt& win, const ml::LabelPolicy& policy, const mv::FocusSets& sets)
{
    QStringList parts{win.current_pdf.value_or(QString()),
                      QString::number(win.current_page),
                      QString::number(scale_controller::current_scale(win), 'g', 17),
                      win.unit_system,
                      QString::number(win.items.size()),
                      policy.mode,
                      QString::number(policy.suppress_labels),
                      QString::number(policy.heavy_page)};
    for (const QString& tool : policy.tools)
        parts << QStringLiteral("t") + tool;
    for (const int item : policy.focus_items)
        parts << QStringLiteral("f%1").arg(item);
    for (const int item : sets.isolate)
        parts << QStringLiteral("i%1").arg(item);
    return parts.join(QLatin1Char('|'));
}

PassInputs gather_pass_inputs(KelvoranQt& win)
{
    PassInputs in;
    in.pxpm = scale_controller::current_scale(win);
    in.policy = current_label_policy(win);
    in.style = ml::label_style_from_json(win._measurement_label_style);
    try {
        in.selected = selected_measurement_ids(win);
    } catch (...) {
        in.selected.clear();
    }
    in.linked_opening_m2 = linked_opening_areas(win);
    in.engine.emplace(quantity_controller::engine(win));
    return in;
}

// The engine's value of a measurement whose drawn value is stored (that value when it fails).
double effective_value_of(const PassInputs& in, const Measurement& m)
{
    try {
        if (in.engine) {
            const double value = in.engine->_effective_measurement_value(m);
            if (std::isfinite(value))
                return value;
        }
    } catch (...) {
        // The stored value stands in.
    }
    return std::isfinite(m.value) ? m.value : 0.0;
}

double wall_height_for(KelvoranQt& win, int index, const Item& item)
{
    if (const auto& height = win._item_ui.seams._effective_wall_measurement_height_m) {
        try {
            const double h = height(win, index);
            if (std::isfinite(h))
                return h;
        } catch (...) {
            // The item's own height stands in.
        }
    }
    return std::isfinite(item.height) ? item.height : 0.0;
}

// Draws measurement index by its plan, stores the recomputed value, and returns its graphics in
// registry order, each tagged with its id. Nothing for a measurement that draws nothing.
QList<QGraphicsItem*> draw_measurement(KelvoranQt& win, int index, const PassInputs& in)
{
    QList<QGraphicsItem*> graphics;
    QGraphicsScene* scene = win.scene;
    if (scene == nullptr)
        return graphics;
    Measurement& m = win.measurements[static_cast<std::size_t>(index)];
    const Item* item = item_of(win, m);
    if (item == nullptr)
        return graphics;

    md::DrawInputs inputs;
    inputs.pxpm = in.pxpm;
    inputs.unit_system = win.unit_system;
    if (item->typ == QLatin1String("Wall"))
        inputs.wall_height_m = wall_height_for(win, index, *item);
    if (!m.exclude_opening_links) {
        if (const auto it = in.linked_opening_m2.find(m.id); it != in.linked_opening_m2.end())
            inputs.linked_opening_m2 = it->second;
    }
    ml::LabelSubject subject;
    subject.item_index = m.item_idx;
    subject.item_hidden = win._hidden_items.count(m.item_idx) > 0;
    subject.selected_or_edited = in.selected.count(m.id) > 0 || (win._edit_mid && *win._edit_mid == m.id);
    subject.tool_key = ml::measurement_label_tool_key(m, item);
    const bool build_label = ml::should_build_label(in.policy, subject);
    // The label shows the engine's value, which reads the value drawing stores: it comes after.
    inputs.build_label = false;

    md::DrawPlan plan = md::plan_measurement(m, *item, inputs);
    if (plan.kind == md::DrawKind::Nothing)
        return graphics;
    if (plan.value)
        m.value = *plan.value;
    if (build_label)
        md::plan_label(plan, m, *item, inputs, effective_value_of(in, m));

    const QColor line_colour = colour_of(plan.colour);
    switch (plan.kind) {
    case md::DrawKind::Opening:
    case md::DrawKind::Count: {
        for (QGraphicsItem* marker :
             add_count_marker(*scene, plan.marker.x, plan.marker.y, *item, line_colour)) {
            marker->setZValue(plan.z);
            graphics << marker;
        }
        break;
    }
    case md::DrawKind::AreaLike:
    case md::DrawKind::Cutout: {
        QAbstractGraphicsShapeItem* shape = nullptr;
        if (!plan.holes.empty())
            shape = new QGraphicsPathItem(ring_path(plan.outer, plan.holes));
        else
            shape = new QGraphicsPolygonItem(polygon_of(plan.outer));
        shape->setPen(item_pen(line_colour, plan.line_width));
        shape->setBrush(colour_of(plan.colour, plan.fill_alpha));
        shape->setZValue(plan.z);
        shape->setFlag(QGraphicsItem::ItemIsSelectable, true);
        scene->addItem(shape);
        graphics << shape;
        break;
    }
    case md::DrawKind::Line: {
        if (plan.footprint_width > 0.0) {
            auto* band = new QGraphicsPathItem(footprint_outline(plan.outer, plan.footprint_width));
            QPen pen = item_pen(colour_of(plan.colour, 150), 0.8);
            pen.setStyle(Qt::DashLine);
            band->setPen(pen);
            band->setBrush(colour_of(plan.colour, plan.footprint_fill_alpha));
            band->setZValue(plan.z - 2.0);
            band->setFlag(QGraphicsItem::ItemIsSelectable, false);
            band->setAcceptedMouseButtons(Qt::NoButton);
            band->setData(SLOT_PART, QString::fromLatin1(TAG_WALL_FOOTPRINT));
            scene->addItem(band);
            graphics << band;
        }
        auto* line = new QGraphicsPathItem(open_path(plan.outer));
        line->setPen(item_pen(line_colour, plan.line_width));
        line->setBrush(Qt::NoBrush);
        line->setZValue(plan.z);
        line->setFlag(QGraphicsItem::ItemIsSelectable, true);
        scene->addItem(line);
        graphics << line;
        break;
    }
    case md::DrawKind::Nothing:
        break;
    }

    if (!plan.label_text.isEmpty() && plan.label_anchor) {
        QGraphicsItemGroup* label = plan_previews::add_outline_label(
            *scene, plan.label_text, QPointF(plan.label_anchor->x, plan.label_anchor->y), plan.label_size,
            true, std::nullopt, in.style);
        graphics << label;
    }
    if (plan.kind == md::DrawKind::AreaLike) {
        for (const PointList& hole : plan.holes) {
            auto* outline = new QGraphicsPolygonItem(polygon_of(hole));
            outline->setPen(item_pen(line_colour, plan.hole_outline_width));
            outline->setBrush(Qt::NoBrush);
            outline->setZValue(plan.z + 0.5);
            outline->setAcceptedMouseButtons(Qt::NoButton);
            outline->setData(SLOT_PART, QString::fromLatin1(TAG_HOLE_OUTLINE));
            scene->addItem(outline);
            graphics << outline;
        }
    }
    for (QGraphicsItem* graphic : std::as_const(graphics))
        tag_owner(graphic, m.id);
    return graphics;
}

template <class Shape> void adopt_shape(QGraphicsItem* kept, QGraphicsItem* fresh)
{
    auto* to = static_cast<Shape*>(kept);
    const auto* from = static_cast<const Shape*>(fresh);
    to->setPen(from->pen());
    to->setBrush(from->brush());
}

// Gives a graphic the drawing of a fresh one of the same kind, as if it had just been drawn: its
// geometry, pen, brush, layer, flags and tags, unmoved, unturned, shown in full and not selected. It
// keeps its place in the scene's stacking order, which a new graphic would take at the top. False,
// and nothing changed, when the two are not of one kind or are labels (groups of parts).
bool adopt_drawing(QGraphicsItem* kept, QGraphicsItem* fresh)
{
    if (kept == nullptr || fresh == nullptr || kept->type() != fresh->type())
        return false;
    switch (kept->type()) {
    case QGraphicsPathItem::Type:
        static_cast<QGraphicsPathItem*>(kept)->setPath(static_cast<QGraphicsPathItem*>(fresh)->path());
        adopt_shape<QGraphicsPathItem>(kept, fresh);
        break;
    case QGraphicsPolygonItem::Type:
        static_cast<QGraphicsPolygonItem*>(kept)->setPolygon(
            static_cast<QGraphicsPolygonItem*>(fresh)->polygon());
        static_cast<QGraphicsPolygonItem*>(kept)->setFillRule(
            static_cast<QGraphicsPolygonItem*>(fresh)->fillRule());
        adopt_shape<QGraphicsPolygonItem>(kept, fresh);
        break;
    case QGraphicsEllipseItem::Type: {
        auto* to = static_cast<QGraphicsEllipseItem*>(kept);
        const auto* from = static_cast<QGraphicsEllipseItem*>(fresh);
        to->setRect(from->rect());
        to->setStartAngle(from->startAngle());
        to->setSpanAngle(from->spanAngle());
        adopt_shape<QGraphicsEllipseItem>(kept, fresh);
        break;
    }
    case QGraphicsRectItem::Type:
        static_cast<QGraphicsRectItem*>(kept)->setRect(static_cast<QGraphicsRectItem*>(fresh)->rect());
        adopt_shape<QGraphicsRectItem>(kept, fresh);
        break;
    case QGraphicsLineItem::Type:
        static_cast<QGraphicsLineItem*>(kept)->setLine(static_cast<QGraphicsLineItem*>(fresh)->line());
        static_cast<QGraphicsLineItem*>(kept)->setPen(static_cast<QGraphicsLineItem*>(fresh)->pen());
        break;
    default:
        return false;
    }
    kept->setSelected(false);
    kept->setFlags(fresh->flags());
    kept->setAcceptedMouseButtons(fresh->acceptedMouseButtons());
    kept->setZValue(fresh->zValue());
    kept->setTransform(fresh->transform());
    kept->setPos(fresh->pos());
    kept->setVisible(fresh->isVisible());
    kept->setOpacity(fresh->opacity());
    // The tags a drawing sets, and the place a preview noted, which a fresh graphic does not have.
    for (const int slot : {SLOT_OWNER, SLOT_ROLE, SLOT_PART, SLOT_PREVIEW_ORIGIN})
        kept->setData(slot, fresh->data(slot));
    return true;
}

const Measurement* edited_measurement_on_page(const KelvoranQt& win)
{
    if (!win._edit_mid)
        return nullptr;
    for (const Measurement& m : win.measurements) {
        if (m.id == *win._edit_mid)
            return on_current_page(win, m) ? &m : nullptr;
    }
    return nullptr;
}

// After either redraw, the measurement in vertex edit keeps one visible label, and its outline.
void keep_edit_label(KelvoranQt& win, const Measurement& m, bool with_outline)
{
    ensure_edit_measurement_label_visible(win, m);
    dedupe_measurement_labels(win, m.id);
    if (!with_outline)
        return;
    try {
        show_measurement_selection_outline(win, m, true);
    } catch (...) {
        // The outline is a help; the label stays either way.
    }
    ensure_edit_measurement_label_visible(win, m);
    dedupe_measurement_labels(win, m.id);
}

} // namespace

QList<QGraphicsItem*> add_count_marker(QGraphicsScene& scene, double x, double y, const Item& item,
                                       const QColor& colour)
{
    const double r = item_visuals::item_count_size(item);
    QString icon = item.count_marker_icon.trimmed().toLower();
    if (icon.isEmpty())
        icon = QStringLiteral("circle");
    const QPen pen = item_pen(colour, std::clamp(item_visuals::item_line_width(item, 1.2), 1.0, 6.0));
    const QBrush brush(colour);
    QList<QGraphicsItem*> out;
    const auto add_shape = [&](QAbstractGraphicsShapeItem* shape) {
        shape->setPen(pen);
        shape->setBrush(brush);
        out << shape;
    };
    if (icon == QLatin1String("square")) {
        add_shape(new QGraphicsRectItem(x - r, y - r, 2 * r, 2 * r));
    } else if (icon == QLatin1String("diamond")) {
        add_shape(new QGraphicsPolygonItem(
            QPolygonF({QPointF(x, y - r), QPointF(x + r, y), QPointF(x, y + r), QPointF(x - r, y)})));
    } else if (icon == QLatin1String("triangle")) {
        add_shape(new QGraphicsPolygonItem(
            QPolygonF({QPointF(x, y - r), QPointF(x + r, y + r), QPointF(x - r, y + r)})));
    } else if (icon == QLatin1String("cross")) {
        for (const QLineF& segment :
             {QLineF(x - r, y - r, x + r, y + r), QLineF(x - r, y + r, x + r, y - r)}) {
            auto* line = new QGraphicsLineItem(segment);
            line->setPen(pen);
            out << line;
        }
    } else {
        add_shape(new QGraphicsEllipseItem(x - r, y - r, 2 * r, 2 * r));
    }
    for (QGraphicsItem* graphic : std::as_const(out)) {
        graphic->setFlag(QGraphicsItem::ItemIsSelectable, true);
        scene.addItem(graphic);
    }
    return out;
}

bool is_measurement_graphic(const QGraphicsItem* graphic)
{
    if (graphic == nullptr)
        return false;
    const QVariant owner = graphic->data(SLOT_OWNER);
    const int type = owner.typeId();
    return type == QMetaType::Int || type == QMetaType::LongLong || type == QMetaType::UInt ||
           type == QMetaType::ULongLong;
}

bool is_label_graphic(const QGraphicsItem* graphic)
{
    return graphic != nullptr && graphic->data(SLOT_ROLE).toString() == QLatin1String(TAG_LABEL);
}

std::set<int> selected_measurement_ids(const KelvoranQt& win)
{
    std::set<int> ids;
    if (win.scene != nullptr) {
        for (const QGraphicsItem* graphic : win.scene->selectedItems()) {
            if (is_measurement_graphic(graphic) && !is_label_graphic(graphic))
                ids.insert(graphic->data(SLOT_OWNER).toInt());
        }
    }
    if (win._edit_mid)
        ids.insert(*win._edit_mid);
    return ids;
}

ml::LabelPolicy current_label_policy(const KelvoranQt& win)
{
    ml::LabelPolicy policy;
    policy.mode = ml::normalize_label_mode(win._measurement_label_mode);
    policy.tools = win._measurement_label_tools;
    policy.focus_items = window_focus_sets(win).focus;
    policy.suppress_labels = win._suppress_measurement_labels;
    try {
        policy.heavy_page = page_drawable_count(win) >
                            ml::effective_label_limit(win._graphics_ui._measurement_label_build_limit);
    } catch (...) {
        policy.heavy_page = false;
    }
    return policy;
}

// One full rebuild under way: the inputs gathered once, and the next measurement of the list.
struct PageRebuild
{
    explicit PageRebuild(KelvoranQt& win)
        : in(gather_pass_inputs(win))
    {
    }

    PassInputs in;
    mv::FocusSets sets;
    std::size_t next = 0;
    // The page it draws; a rebuild is for one page alone.
    std::optional<QString> pdf;
    int page = 0;
    // Entries drawn that have not had the opacity pass yet (a stepped rebuild runs it per step).
    std::set<int> unstyled;
    bool stepped = false;
};

namespace {

void restore_opacities(KelvoranQt& win, const std::set<int>* only_ids);

std::shared_ptr<PageRebuild> begin_rebuild(KelvoranQt& win, bool stepped)
{
    // A rebuild under way is for the page as it was; this one starts afresh.
    win._graphics_ui.page_rebuild.reset();
    QGraphicsScene* scene = win.scene;
    if (scene != nullptr) {
        try {
            // Every graphic that names a measurement goes, whether that measurement still exists or
            // not: after an undo the registry is empty and the records are new, and a shape left
            // behind would answer clicks for an id given out again. They go in stacking order,
            // the order in which the scene keeps its top-level items once it has drawn them, so
            // that it finds each one near the front of its list.
            QList<QGraphicsItem*> doomed;
            for (QGraphicsItem* graphic : scene->items(Qt::AscendingOrder)) {
                if (graphic->parentItem() != nullptr)
                    continue;
                if (is_measurement_graphic(graphic) ||
                    graphic->data(SLOT_OWNER).toString() == QLatin1String(TAG_SELECTION_OUTLINE))
                    doomed << graphic;
            }
            win._graphics_by_mid.clear();
            win._selection_outline_items.clear();
            win._graphics_ui.styled_entries.clear();
            for (QGraphicsItem* graphic : std::as_const(doomed))
                remove_graphic(scene, graphic);
        } catch (...) {
            // The walk stops; the registry is emptied either way.
        }
    }
    win._graphics_by_mid.clear();
    win._selection_outline_items.clear();
    win._graphics_ui.styled_entries.clear();

    auto rebuild = std::make_shared<PageRebuild>(win);
    rebuild->sets = window_focus_sets(win);
    rebuild->pdf = win.current_pdf;
    rebuild->page = win.current_page;
    rebuild->stepped = stepped;
    if (scene != nullptr)
        scene->setProperty(kDrawnWith,
                           win.current_pdf ? drawing_key(win, rebuild->in.policy, rebuild->sets) : QString());
    if (win.current_pdf)
        win._graphics_ui.drawn_page = std::pair<QString, int>(*win.current_pdf, win.current_page);
    else
        win._graphics_ui.drawn_page.reset();
    if (scene == nullptr || !win.current_pdf)
        rebuild->next = win.measurements.size();
    return rebuild;
}

// Draws measurements of the list from where the rebuild stands, until the deadline has passed
// (one at least) or the list ends; true at its end, which then ends the rebuild as the one-shot does.
bool draw_rebuild_part(KelvoranQt& win, PageRebuild& rebuild, const QDeadlineTimer& deadline)
{
    const PassInputs& in = rebuild.in;
    int drawn_since_check = 0;
    while (rebuild.next < win.measurements.size()) {
        const std::size_t i = rebuild.next++;
        const Measurement& m = win.measurements[i];
        if (!on_current_page(win, m))
            continue;
        if (!rebuild.sets.isolate.empty() && rebuild.sets.isolate.count(m.item_idx) == 0)
            continue;
        if (win._hidden_items.count(m.item_idx) > 0 || item_of(win, m) == nullptr)
            continue;
        QList<QGraphicsItem*> graphics = draw_measurement(win, static_cast<int>(i), in);
        if (!graphics.isEmpty()) {
            win._graphics_by_mid[m.id] = std::move(graphics);
            if (rebuild.stepped)
                rebuild.unstyled.insert(m.id);
        }
        // The clock is read every few measurements: it costs more than drawing a small one.
        if (++drawn_since_check >= 8) {
            drawn_since_check = 0;
            if (deadline.hasExpired())
                break;
        }
    }
    // Each step leaves its entries with their final look, so the page looks the same whether the
    // next step has come or not; an entry's look does not depend on the others'.
    if (!rebuild.unstyled.empty() && win._drag_handle == nullptr) {
        guarded_step(win, "_restore_item_opacities", [&] { restore_opacities(win, &rebuild.unstyled); });
    }
    rebuild.unstyled.clear();
    if (rebuild.next < win.measurements.size())
        return false;
    // Done drawing: what the end runs below may ask for the rebuild to be complete, and it is.
    if (win._graphics_ui.page_rebuild.get() == &rebuild)
        win._graphics_ui.page_rebuild.reset();

    if (win.scene != nullptr && win.current_pdf) {
        if (const Measurement* edited = edited_measurement_on_page(win)) {
            keep_edit_label(win, *edited, true);
            if (rebuild.stepped && win._drag_handle == nullptr) {
                const std::set<int> only{edited->id};
                guarded_step(win, "_restore_item_opacities", [&] { restore_opacities(win, &only); });
            }
        }
    }
    std::size_t graphic_count = 0;
    for (const auto& entry : win._graphics_by_mid)
        graphic_count += static_cast<std::size_t>(entry.second.size());
    perf_log("rebuild_measurement_graphics.result", [&] {
        return PerfFields{{"page_measurements", page_drawable_count(win)},
                          {"graphics", static_cast<int>(graphic_count)},
                          {"label_mode", in.policy.mode}};
    });
    return true;
}

// Runs the next step of the window's stepped rebuild, and schedules the one after.
void run_rebuild_step(KelvoranQt& win, const std::weak_ptr<PageRebuild>& wanted)
{
    const std::shared_ptr<PageRebuild> rebuild = wanted.lock();
    if (!rebuild || win._graphics_ui.page_rebuild != rebuild)
        return;
    if (rebuild->pdf != win.current_pdf || rebuild->page != win.current_page) {
        // Its page has gone without another being drawn.
        win._graphics_ui.page_rebuild.reset();
        return;
    }
    bool done = true;
    try {
        done = draw_rebuild_part(win, *rebuild,
                                 QDeadlineTimer(win._graphics_ui.page_rebuild_step_ms, Qt::PreciseTimer));
    } catch (const std::exception& failure) {
        // As the one-shot rebuild's failure reaches the page render: logged, and the page stays as
        // far as it was drawn.
        win._log_exception(QStringLiteral("rebuild_measurement_graphics"), failure);
    }
    if (done) {
        if (win._graphics_ui.page_rebuild == rebuild)
            win._graphics_ui.page_rebuild.reset();
        return;
    }
    QTimer::singleShot(0, &win, [&win, wanted] { run_rebuild_step(win, wanted); });
}

} // namespace

void rebuild_measurement_graphics(KelvoranQt& win)
{
    const QString page_key =
        win.current_pdf.value_or(QString()) + QStringLiteral("::") + QString::number(win.current_page);
    PerfTimer timer("rebuild_measurement_graphics", [&] {
        return PerfFields{{"measurements", static_cast<int>(win.measurements.size())},
                          {"graphics", static_cast<int>(win._graphics_by_mid.size())},
                          {"page", page_key}};
    });
    const std::shared_ptr<PageRebuild> rebuild = begin_rebuild(win, false);
    draw_rebuild_part(win, *rebuild, QDeadlineTimer(QDeadlineTimer::Forever));
}

void redraw_page_measurements(KelvoranQt& win)
{
    rebuild_measurement_graphics(win);
    // While a handle is dragged the dragged measurement keeps its raised look.
    if (win._drag_handle == nullptr)
        guarded_step(win, "_restore_item_opacities", [&win] { restore_item_opacities(win); });
}

void redraw_measurements(KelvoranQt& win, const std::set<int>& ids)
{
    finish_page_rebuild(win);
    QGraphicsScene* scene = win.scene;
    if (scene == nullptr || !win.current_pdf) {
        redraw_page_measurements(win);
        return;
    }
    PerfTimer timer("redraw_measurements", [&] {
        return PerfFields{{"measurements", static_cast<int>(ids.size())},
                          {"graphics", static_cast<int>(win._graphics_by_mid.size())}};
    });
    std::set<int> touched = ids;
    try {
        const std::set<int> selected = selected_measurement_ids(win);
        touched.insert(selected.begin(), selected.end());
    } catch (...) {
        // The selection read fails: the scene's selection is cleared below all the same.
    }
    // A rebuild leaves no outline and nothing selected in the scene.
    remove_selection_outline_items(win);
    guarded_step(win, nullptr, [scene] { scene->clearSelection(); });

    const PassInputs in = gather_pass_inputs(win);
    const mv::FocusSets sets = window_focus_sets(win);
    // The old graphics go once every new one has taken its place before them: the scene renumbers
    // its stacking order after a removal, which would cost a sort per measurement.
    QList<QGraphicsItem*> replaced;
    // New graphics whose drawing an old one took: the last ones the scene got.
    QList<QGraphicsItem*> discarded;
    std::set<int> visited;
    for (std::size_t i = 0; i < win.measurements.size(); ++i) {
        const Measurement& m = win.measurements[i];
        if (touched.count(m.id) == 0 || !visited.insert(m.id).second)
            continue;
        QList<QGraphicsItem*> old;
        if (auto found = win._graphics_by_mid.find(m.id); found != win._graphics_by_mid.end()) {
            old = std::move(found->second);
            win._graphics_by_mid.erase(found);
        }
        win._graphics_ui.styled_entries.erase(m.id);
        const bool drawn = drawable(win, m, sets);
        QList<QGraphicsItem*> graphics;
        if (drawn) {
            try {
                graphics = draw_measurement(win, static_cast<int>(i), in);
            } catch (...) {
                // This measurement is left undrawn; the others still are.
                graphics.clear();
            }
        }
        // The old graphics take the new drawing where they are of one kind with it; otherwise the
        // new ones go where the old ones were.
        bool paired = !old.isEmpty() && old.size() == graphics.size();
        for (qsizetype k = 0; paired && k < old.size(); ++k)
            paired = old[k] != nullptr && old[k]->scene() == scene && old[k]->parentItem() == nullptr &&
                     old[k]->type() == graphics[k]->type();
        if (paired) {
            for (qsizetype k = 0; k < old.size(); ++k) {
                if (adopt_drawing(old[k], graphics[k])) {
                    discarded << graphics[k];
                    graphics[k] = old[k];
                } else {
                    graphics[k]->stackBefore(old[k]);
                    replaced << old[k];
                }
            }
        } else {
            QGraphicsItem* place = old.isEmpty() ? nullptr : old.front();
            // Drawn anew, it goes where the rebuild would put it: before the next measurement drawn.
            for (std::size_t j = i + 1;
                 place == nullptr && !graphics.isEmpty() && j < win.measurements.size(); ++j) {
                const auto next = win._graphics_by_mid.find(win.measurements[j].id);
                if (next != win._graphics_by_mid.end() && !next->second.isEmpty())
                    place = next->second.front();
            }
            for (QGraphicsItem* graphic : std::as_const(graphics)) {
                if (place != nullptr && place->parentItem() == nullptr && place->scene() == scene)
                    graphic->stackBefore(place);
            }
            replaced << old;
        }
        if (!graphics.isEmpty())
            win._graphics_by_mid[m.id] = std::move(graphics);
    }
    // Ids that no measurement has any more.
    for (const int id : touched) {
        if (visited.count(id) > 0)
            continue;
        if (auto found = win._graphics_by_mid.find(id); found != win._graphics_by_mid.end()) {
            replaced << found->second;
            win._graphics_by_mid.erase(found);
        }
        win._graphics_ui.styled_entries.erase(id);
    }
    // The discarded first and from the last added on, so that the scene takes each off the end of
    // its list instead of searching it.
    QList<QGraphicsItem*> removed;
    removed.reserve(discarded.size() + replaced.size());
    for (auto it = discarded.crbegin(); it != discarded.crend(); ++it)
        removed << *it;
    removed << replaced;
    for (QGraphicsItem* graphic : std::as_const(removed)) {
        try {
            remove_graphic(scene, graphic);
        } catch (...) {
            // A graphic that cannot be removed is skipped.
        }
    }
    // As after the rebuild: the edited measurement's label and outline, then the pass, which the
    // entries left alone do not need.
    if (const Measurement* edited = edited_measurement_on_page(win))
        keep_edit_label(win, *edited, true);
    // The pass also ends the lit look of a summary table row's measurement.
    if (win._graphics_ui._active_highlight_mid)
        touched.insert(*win._graphics_ui._active_highlight_mid);
    if (win._drag_handle == nullptr)
        guarded_step(win, "_restore_item_opacities",
                     [&win, &touched] { restore_item_opacities_of(win, touched); });
}

namespace {

std::size_t shape_hash(const Measurement& m)
{
    std::size_t seed = qHashBits(m.points.data(), m.points.size() * sizeof(Point));
    if (m.holes) {
        seed = qHashMulti(seed, m.holes->size());
        for (const PointList& hole : *m.holes)
            seed = qHashMulti(seed, qHashBits(hole.data(), hole.size() * sizeof(Point)));
    }
    return seed;
}

} // namespace

void redraw_after_visibility_change(KelvoranQt& win)
{
    finish_page_rebuild(win);
    const mv::FocusSets sets = window_focus_sets(win);
    const QString key = drawing_key(win, current_label_policy(win), sets);
    if (win.scene == nullptr || !win.current_pdf || key != win.scene->property(kDrawnWith).toString()) {
        redraw_page_measurements(win);
        return;
    }
    std::set<int> ids;
    for (const Measurement& m : win.measurements) {
        if (on_current_page(win, m) && drawable(win, m, sets) != (win._graphics_by_mid.count(m.id) > 0))
            ids.insert(m.id);
    }
    redraw_measurements(win, ids);
}

PageReadings page_readings(const KelvoranQt& win)
{
    PageReadings readings;
    for (const Measurement& m : win.measurements) {
        if (!on_current_page(win, m))
            continue;
        readings.shapes.emplace(m.id, shape_hash(m));
        readings.values.emplace(m.id, m.value);
    }
    readings.linked_opening_m2 = linked_opening_areas(win);
    return readings;
}

namespace {

// The drawing and the quantity engine reach an area by different roads and may differ in the last
// bits, which no label shows; NaN stays NaN.
bool same_reading(double a, double b)
{
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b);
    if (a == b)
        return true;
    return std::abs(a - b) <= 1e-9 * std::max({1.0, std::abs(a), std::abs(b)});
}

} // namespace

std::set<int> changed_readings(const KelvoranQt& win, const PageReadings& before)
{
    const PageReadings now = page_readings(win);
    std::set<int> changed;
    const auto compare = [&changed](const std::unordered_map<int, double>& a,
                                    const std::unordered_map<int, double>& b) {
        for (const auto& [id, value] : a) {
            const auto other = b.find(id);
            if (other == b.end() || !same_reading(value, other->second))
                changed.insert(id);
        }
    };
    for (const auto& [id, shape] : before.shapes) {
        const auto other = now.shapes.find(id);
        if (other == now.shapes.end() || other->second != shape)
            changed.insert(id);
    }
    for (const auto& [id, shape] : now.shapes) {
        if (before.shapes.count(id) == 0)
            changed.insert(id);
    }
    compare(before.values, now.values);
    compare(now.values, before.values);
    compare(before.linked_opening_m2, now.linked_opening_m2);
    compare(now.linked_opening_m2, before.linked_opening_m2);
    return changed;
}

namespace {

// Sees every event of the application before its receiver does: input while a stepped rebuild is
// under way completes it first, so that a click, a key or a drag acts on the whole page.
class RebuildInputGate : public QObject
{
public:
    explicit RebuildInputGate(KelvoranQt& win)
        : QObject(&win)
        , win_(win)
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (win_._graphics_ui.page_rebuild != nullptr && is_input(*event)) {
            try {
                finish_page_rebuild(win_);
            } catch (...) {
                // The input goes ahead on the page as far as it is drawn.
                win_._log_exception(QStringLiteral("rebuild_measurement_graphics"));
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    static bool is_input(const QEvent& event)
    {
        switch (event.type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TabletPress:
        case QEvent::Drop:
            return true;
        case QEvent::MouseMove:
            // A drag; hovering reads nothing of the registry.
            return static_cast<const QMouseEvent&>(event).buttons() != Qt::NoButton;
        default:
            return false;
        }
    }

    KelvoranQt& win_;
};

} // namespace

void redraw_page_in_steps(KelvoranQt& win)
{
    const std::shared_ptr<PageRebuild> rebuild = begin_rebuild(win, true);
    win._graphics_ui.page_rebuild = rebuild;
    if (win._graphics_ui.rebuild_input_gate.isNull() && QCoreApplication::instance() != nullptr) {
        auto* gate = new RebuildInputGate(win);
        QCoreApplication::instance()->installEventFilter(gate);
        win._graphics_ui.rebuild_input_gate = gate;
    }
    run_rebuild_step(win, rebuild);
}

bool page_rebuild_pending(const KelvoranQt& win)
{
    return win._graphics_ui.page_rebuild != nullptr;
}

void finish_page_rebuild(KelvoranQt& win)
{
    const std::shared_ptr<PageRebuild> rebuild = win._graphics_ui.page_rebuild;
    if (!rebuild)
        return;
    // Taken off first: what the last part runs may ask again.
    win._graphics_ui.page_rebuild.reset();
    if (rebuild->pdf != win.current_pdf || rebuild->page != win.current_page)
        return;
    draw_rebuild_part(win, *rebuild, QDeadlineTimer(QDeadlineTimer::Forever));
}

bool redraw_single_measurement(KelvoranQt& win, int index)
{
    finish_page_rebuild(win);
    if (index < 0 || static_cast<std::size_t>(index) >= win.measurements.size())
        return false;
    QGraphicsScene* scene = win.scene;
    const int id = win.measurements[static_cast<std::size_t>(index)].id;
    const bool edited = win._edit_mid && *win._edit_mid == id;
    if (edited && scene != nullptr) {
        // Labels the registry lost track of; those it holds go with its entry below, and removing
        // them here as well would free them twice.
        const auto registered = win._graphics_by_mid.find(id);
        QList<QGraphicsItem*> stray;
        for (QGraphicsItem* graphic : scene->items()) {
            if (graphic->parentItem() == nullptr && is_label_graphic(graphic) &&
                is_measurement_graphic(graphic) && graphic->data(SLOT_OWNER).toInt() == id &&
                (registered == win._graphics_by_mid.end() || !registered->second.contains(graphic)))
                stray << graphic;
        }
        for (QGraphicsItem* graphic : std::as_const(stray))
            remove_graphic(scene, graphic);
    }
    if (const auto it = win._graphics_by_mid.find(id); it != win._graphics_by_mid.end()) {
        for (QGraphicsItem* graphic : std::as_const(it->second)) {
            try {
                remove_graphic(scene, graphic);
            } catch (...) {
                // A graphic that cannot be removed is skipped.
            }
        }
        win._graphics_by_mid.erase(it);
    }
    win._graphics_ui.styled_entries.erase(id);
    const Measurement& m = win.measurements[static_cast<std::size_t>(index)];
    if (!on_current_page(win, m) || item_of(win, m) == nullptr)
        return false;
    if (win._hidden_items.count(m.item_idx) > 0) {
        guarded_step(win, nullptr, [&win] { restore_item_opacities(win); });
        return false;
    }
    const PassInputs in = gather_pass_inputs(win);
    QList<QGraphicsItem*> graphics = draw_measurement(win, index, in);
    if (!graphics.isEmpty())
        win._graphics_by_mid[id] = std::move(graphics);
    // The look of the other entries does not depend on this one: the pass over its own entry
    // gives the same page as the whole pass.
    guarded_step(win, nullptr, [&win, id] { restore_item_opacities_of(win, id); });
    const Measurement& drawn = win.measurements[static_cast<std::size_t>(index)];
    keep_edit_label(win, drawn, false);
    // A handle drag asks once it ends; a batch of automatic finishes asks once after the batch.
    const bool batch = win._suppress_polygon_finish_refresh || win._suppress_count_finish_refresh;
    if (!win._graphics_ui._live_edit_redraw && !batch) {
        win.refresh_summaries();
        win.autosave_project();
    }
    if (edited) {
        if (!win._graphics_ui._finish_overlap_focus_ids.empty())
            refresh_finish_overlap_review_markers(win);
        else
            show_measurement_selection_outline(win, drawn, true);
    }
    return true;
}

void ensure_edit_measurement_label_visible(KelvoranQt& win, const Measurement& m)
{
    finish_page_rebuild(win);
    if (!win._edit_mid || *win._edit_mid != m.id || win.scene == nullptr)
        return;
    QList<QGraphicsItem*>& entry = win._graphics_by_mid[m.id];
    const bool has_label =
        std::any_of(entry.begin(), entry.end(), [](QGraphicsItem* g) { return is_label_graphic(g); });
    if (!has_label) {
        try {
            const Item* item = item_of(win, m);
            const std::optional<Point> anchor = ml::measurement_label_anchor(m, item);
            if (item != nullptr && anchor) {
                ml::LabelTextContext context;
                context.unit_system = win.unit_system;
                PassInputs values;
                values.engine.emplace(quantity_controller::engine(win));
                context.effective_value = effective_value_of(values, m);
                QGraphicsItemGroup* label = plan_previews::add_outline_label(
                    *win.scene, ml::fallback_measurement_label_text(m, *item, context),
                    QPointF(anchor->x, anchor->y), item_visuals::item_label_size(*item), true, 126.0,
                    ml::label_style_from_json(win._measurement_label_style));
                tag_owner(label, m.id);
                entry << label;
            }
        } catch (...) {
            // The step ends silently.
        }
    }
    for (QGraphicsItem* graphic : std::as_const(entry)) {
        if (!is_label_graphic(graphic))
            continue;
        graphic->setVisible(true);
        graphic->setOpacity(1.0);
        graphic->setZValue(std::max(graphic->zValue(), 126.0));
    }
    if (entry.isEmpty())
        win._graphics_by_mid.erase(m.id);
}

void dedupe_measurement_labels(KelvoranQt& win, int id)
{
    finish_page_rebuild(win);
    const auto it = win._graphics_by_mid.find(id);
    if (it == win._graphics_by_mid.end())
        return;
    QList<QGraphicsItem*> shapes;
    QList<QGraphicsItem*> labels;
    for (QGraphicsItem* graphic : std::as_const(it->second))
        (is_label_graphic(graphic) ? labels : shapes) << graphic;
    if (labels.size() <= 1)
        return;
    for (qsizetype i = 0; i + 1 < labels.size(); ++i)
        remove_graphic(win.scene, labels[i]);
    shapes << labels.back();
    it->second = shapes;
}

// ---- The opacity pass ---------------------------------------------------------------------------

namespace {

bool is_area_type(const QString& typ)
{
    return typ == QLatin1String("Area") || typ == QLatin1String("Roof") || typ == QLatin1String("Facade") ||
           typ == QLatin1String("Volume");
}

template <class T> void set_pen_if_changed(T* shape, const QPen& pen)
{
    if (shape->pen() != pen)
        shape->setPen(pen);
}

template <class T> void set_brush_if_changed(T* shape, const QBrush& brush)
{
    if (shape->brush() != brush)
        shape->setBrush(brush);
}

void set_visible_if_changed(QGraphicsItem* graphic, bool visible)
{
    if (graphic->isVisible() != visible)
        graphic->setVisible(visible);
}

void apply_look(QGraphicsItem* graphic, const mv::GraphicLook& look)
{
    set_visible_if_changed(graphic, look.visible);
    if (!look.visible)
        return;
    if (look.opacity && graphic->opacity() != *look.opacity)
        graphic->setOpacity(*look.opacity);
    const double z = mv::apply_z(graphic->zValue(), look);
    if (z != graphic->zValue())
        graphic->setZValue(z);
}

// The pens and brushes of one item's shapes, made once per pass: a shape that already has them
// shares their data, so comparing is cheap and setting is skipped.
struct ItemStyle
{
    QPen pen;
    QBrush fill;
    QBrush cutout_fill;
};

ItemStyle item_style(const Item& item)
{
    ItemStyle style;
    style.pen = item_pen(colour_of(item.color), item_visuals::item_line_width(item, 1.5));
    style.fill = QBrush(colour_of(item.color, md::opacity_alpha(item.opacity, 2.55, 1, 255)));
    style.cutout_fill = QBrush(colour_of(item.color, 1));
    return style;
}

enum class FillKind { Keep, Item, Cutout };

FillKind fill_kind(const Measurement& m)
{
    if (is_area_type(m.typ) || m.typ == QLatin1String("Count") || !m.opening_kind.isEmpty())
        return FillKind::Item;
    if (m.typ == QLatin1String("Cutout"))
        return FillKind::Cutout;
    return FillKind::Keep;
}

template <class Shape> void restore_shape(Shape* shape, const ItemStyle& style, FillKind fill, bool hole)
{
    set_pen_if_changed(shape, style.pen);
    if (hole)
        set_brush_if_changed(shape, QBrush(Qt::NoBrush));
    else if (fill == FillKind::Item)
        set_brush_if_changed(shape, style.fill);
    else if (fill == FillKind::Cutout)
        set_brush_if_changed(shape, style.cutout_fill);
}

enum class ShapePart { Plain, WallFootprint, HoleOutline };

// Footprint bands (paths) and hole outlines (polygons) are the only shapes that take no mouse
// button, which is cheap to ask; their data slot is read only then.
ShapePart shape_part(const QGraphicsItem* graphic, int type)
{
    if ((type != QGraphicsPathItem::Type && type != QGraphicsPolygonItem::Type) ||
        graphic->acceptedMouseButtons() != Qt::NoButton)
        return ShapePart::Plain;
    const QString part = graphic->data(SLOT_PART).toString();
    if (type == QGraphicsPathItem::Type && part == QLatin1String(TAG_WALL_FOOTPRINT))
        return ShapePart::WallFootprint;
    if (type == QGraphicsPolygonItem::Type && part == QLatin1String(TAG_HOLE_OUTLINE))
        return ShapePart::HoleOutline;
    return ShapePart::Plain;
}

// The shape's own pen and brush again, as drawn from its item. Labels are left alone, a wall's
// footprint band keeps its look, rectangles (square markers) keep theirs. Visibility is the
// look's, set after.
void restore_graphic_style(QGraphicsItem* graphic, int type, ShapePart part, const ItemStyle& style,
                           FillKind fill)
{
    switch (type) {
    case QGraphicsPathItem::Type:
        if (part != ShapePart::WallFootprint)
            restore_shape(static_cast<QGraphicsPathItem*>(graphic), style, fill, false);
        break;
    case QGraphicsPolygonItem::Type:
        restore_shape(static_cast<QGraphicsPolygonItem*>(graphic), style, fill,
                      part == ShapePart::HoleOutline);
        break;
    case QGraphicsEllipseItem::Type:
        restore_shape(static_cast<QGraphicsEllipseItem*>(graphic), style, fill, false);
        break;
    case QGraphicsLineItem::Type:
        set_pen_if_changed(static_cast<QGraphicsLineItem*>(graphic), style.pen);
        break;
    default:
        break;
    }
}

} // namespace

namespace {

// The pass over the entries of those ids, or over every entry without them.
void restore_opacities(KelvoranQt& win, const std::set<int>* only_ids)
{
    mv::OpacityContext context;
    context.sets = window_focus_sets(win);
    context.review_running = !win._graphics_ui._finish_overlap_focus_ids.empty();
    context.label_mode = ml::normalize_label_mode(win._measurement_label_mode);
    std::set<int> selected;
    try {
        selected = selected_measurement_ids(win);
    } catch (...) {
        selected.clear();
    }
    std::unordered_map<int, ItemStyle> styles;
    const bool tools_mode = context.label_mode == QLatin1String(ml::MODE_TOOLS);
    auto& styled = win._graphics_ui.styled_entries;
    std::unordered_map<int, bool> tool_chosen_by_item;

    const auto pass_entry = [&](const Measurement& m, const QList<QGraphicsItem*>& graphics) {
        const int id = m.id;
        const Item* item = item_of(win, m);
        if (item == nullptr)
            return;
        mv::OpacityEntry entry;
        entry.item_index = m.item_idx;
        entry.item_hidden = win._hidden_items.count(m.item_idx) > 0;
        entry.item_opacity = item->opacity;
        entry.selected = selected.count(id) > 0;
        entry.in_review = win._graphics_ui._finish_overlap_focus_ids.count(id) > 0;
        if (tools_mode) {
            // Without an opening kind the key is the item's type: asked once per item.
            const QString& typ = item->typ;
            const bool by_item =
                m.opening_kind.isEmpty() && !typ.isEmpty() && !typ.front().isSpace() && !typ.back().isSpace();
            const auto known = by_item ? tool_chosen_by_item.find(m.item_idx) : tool_chosen_by_item.end();
            if (known != tool_chosen_by_item.end()) {
                entry.tool_chosen = known->second;
            } else {
                entry.tool_chosen =
                    win._measurement_label_tools.count(ml::measurement_label_tool_key(m, item)) > 0;
                if (by_item)
                    tool_chosen_by_item.emplace(m.item_idx, entry.tool_chosen);
            }
        }
        const mv::EntryLook look = mv::entry_look(entry, context);
        auto style = styles.find(m.item_idx);
        if (style == styles.end())
            style = styles.emplace(m.item_idx, item_style(*item)).first;
        const FillKind fill = fill_kind(m);
        const std::pair<const void*, const QGraphicsItem*> stamp{
            graphics.constData(), graphics.isEmpty() ? nullptr : graphics.front()};
        const auto styled_at = styled.find(id);
        const bool styled_already = styled_at != styled.end() && styled_at->second == stamp;
        bool restored = true;
        for (QGraphicsItem* graphic : graphics) {
            try {
                if (look.hidden) {
                    set_visible_if_changed(graphic, false);
                    continue;
                }
                const int type = graphic->type();
                if (type == QGraphicsItemGroup::Type) {
                    apply_look(graphic, look.label);
                    continue;
                }
                const ShapePart part = shape_part(graphic, type);
                if (!styled_already)
                    restore_graphic_style(graphic, type, part, style->second, fill);
                const bool selectable = look.selectable && part == ShapePart::Plain;
                if (graphic->flags().testFlag(QGraphicsItem::ItemIsSelectable) != selectable) {
                    if (!selectable && graphic->isSelected())
                        graphic->setSelected(false);
                    graphic->setFlag(QGraphicsItem::ItemIsSelectable, selectable);
                }
                apply_look(graphic, look.shape);
            } catch (...) {
                // A graphic that fails is skipped; the pass goes on.
                restored = false;
            }
        }
        if (look.hidden || styled_already)
            return;
        if (restored)
            styled[id] = stamp;
        else if (styled_at != styled.end())
            styled.erase(styled_at);
    };
    // The registry holds the page's entries alone; each finds its measurement through the engine's
    // index of ids, so the pass costs what the page holds, not what the project holds. An index
    // that has fallen behind the list (a change that forgot to say so) is built again once.
    QuantityCache& cache = win._quantity_ui.cache;
    const MeasurementIndex* index = &cache.index_for(win.measurements);
    bool reindexed = false;
    const auto measurement_of = [&](int id) -> const Measurement* {
        std::optional<std::size_t> at = index->position_of(win.measurements, id);
        if (!at && !reindexed) {
            reindexed = true;
            cache.touch();
            index = &cache.index_for(win.measurements);
            at = index->position_of(win.measurements, id);
        }
        return at ? &win.measurements[*at] : nullptr;
    };
    const auto visit = [&](int id, const QList<QGraphicsItem*>& graphics) {
        if (const Measurement* m = measurement_of(id))
            pass_entry(*m, graphics);
    };
    if (only_ids != nullptr) {
        for (const int id : *only_ids) {
            if (const auto it = win._graphics_by_mid.find(id); it != win._graphics_by_mid.end())
                visit(it->first, it->second);
        }
    } else {
        for (const auto& [id, graphics] : win._graphics_by_mid)
            visit(id, graphics);
    }
    win._graphics_ui._active_highlight_mid.reset();
}

} // namespace

void restore_item_opacities(KelvoranQt& win)
{
    // The pass sees the whole page.
    finish_page_rebuild(win);
    restore_opacities(win, nullptr);
}

void restore_item_opacities_of(KelvoranQt& win, std::optional<int> only_id)
{
    finish_page_rebuild(win);
    if (!only_id) {
        restore_opacities(win, nullptr);
        return;
    }
    const std::set<int> ids{*only_id};
    restore_opacities(win, &ids);
}

void restore_item_opacities_of(KelvoranQt& win, const std::set<int>& ids)
{
    finish_page_rebuild(win);
    restore_opacities(win, &ids);
}

// ---- Outlines -----------------------------------------------------------------------------------

namespace {

void add_selection_outline_item(KelvoranQt& win, QGraphicsItem* graphic)
{
    graphic->setZValue(90.0);
    graphic->setData(SLOT_OWNER, QString::fromLatin1(TAG_SELECTION_OUTLINE));
    graphic->setAcceptedMouseButtons(Qt::NoButton);
    graphic->setFlag(QGraphicsItem::ItemIsSelectable, false);
    graphic->setFlag(QGraphicsItem::ItemIsMovable, false);
    win.scene->addItem(graphic);
    win._selection_outline_items << graphic;
}

QPen cosmetic_pen(const QColor& colour, double width, Qt::PenJoinStyle join = Qt::RoundJoin,
                  Qt::PenCapStyle cap = Qt::RoundCap)
{
    QPen pen(colour);
    pen.setWidthF(width);
    pen.setCosmetic(true);
    pen.setJoinStyle(join);
    pen.setCapStyle(cap);
    return pen;
}

double item_opacity_or_full(const Item* item)
{
    return item != nullptr ? item->opacity : 100;
}

void force_measurement_graphics_visible(KelvoranQt& win, const Measurement& m, const Item* item)
{
    const auto it = win._graphics_by_mid.find(m.id);
    if (it == win._graphics_by_mid.end() || item == nullptr)
        return;
    // Its shapes take the outline's pen and brush: the next pass restores theirs.
    win._graphics_ui.styled_entries.erase(m.id);
    QPen pen = item_pen(colour_of(item->color), item_visuals::item_line_width(*item, 1.5));
    const bool filled =
        is_area_type(m.typ) || m.typ == QLatin1String("Count") || m.typ == QLatin1String("Cutout");
    const QBrush fill(colour_of(
        item->color, md::opacity_alpha(static_cast<int>(item_opacity_or_full(item)), 2.55, 70, 255)));
    for (QGraphicsItem* graphic : std::as_const(it->second)) {
        try {
            graphic->setVisible(true);
            graphic->setOpacity(1.0);
            if (is_label_graphic(graphic)) {
                graphic->setZValue(std::max(graphic->zValue(), 96.0));
                continue;
            }
            graphic->setZValue(std::max(graphic->zValue(), 94.0));
            const bool hole = graphic->data(SLOT_PART).toString() == QLatin1String(TAG_HOLE_OUTLINE);
            const auto style = [&](auto* shape) {
                shape->setPen(pen);
                if (hole)
                    shape->setBrush(Qt::NoBrush);
                else if (filled)
                    shape->setBrush(fill);
            };
            if (auto* path = qgraphicsitem_cast<QGraphicsPathItem*>(graphic))
                style(path);
            else if (auto* polygon = qgraphicsitem_cast<QGraphicsPolygonItem*>(graphic))
                style(polygon);
            else if (auto* ellipse = qgraphicsitem_cast<QGraphicsEllipseItem*>(graphic))
                style(ellipse);
            else if (auto* line = qgraphicsitem_cast<QGraphicsLineItem*>(graphic))
                line->setPen(pen);
        } catch (...) {
            // That graphic is skipped.
        }
    }
}

void add_measurement_visibility_overlay(KelvoranQt& win, const Measurement& m, const Item* item)
{
    if (item == nullptr || m.points.empty() || !md::all_points_finite(m.points))
        return;
    QPen pen(colour_of(item->color));
    pen.setWidthF(std::max(item_visuals::item_line_width(*item, 1.5), 2.0));
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    int alpha = md::opacity_alpha(static_cast<int>(item_opacity_or_full(item)), 2.1, 80, 210);
    if (m.points.size() == 1) {
        const double r = std::max(8.0, item_visuals::item_count_size(*item) + 2.0);
        auto* circle = new QGraphicsEllipseItem(m.points[0].x - r, m.points[0].y - r, 2 * r, 2 * r);
        circle->setPen(pen);
        circle->setBrush(colour_of(item->color, alpha));
        add_selection_outline_item(win, circle);
        return;
    }
    if ((m.typ == QLatin1String("Wall") || m.typ == QLatin1String("Linear")) && m.points.size() >= 2) {
        auto* path = new QGraphicsPathItem(open_path(m.points));
        path->setPen(pen);
        path->setBrush(Qt::NoBrush);
        add_selection_outline_item(win, path);
        return;
    }
    if (m.points.size() >= 3) {
        if (m.typ == QLatin1String("Cutout"))
            alpha = std::max(alpha, 90);
        auto* path = new QGraphicsPathItem(ring_path(m.points, md::valid_holes(m)));
        path->setPen(pen);
        path->setBrush(colour_of(item->color, alpha));
        add_selection_outline_item(win, path);
    }
}

void show_measurement_label_selection(KelvoranQt& win, int id)
{
    const auto it = win._graphics_by_mid.find(id);
    if (it == win._graphics_by_mid.end())
        return;
    const QList<QGraphicsItem*> graphics = it->second;
    for (QGraphicsItem* graphic : graphics) {
        if (!is_label_graphic(graphic))
            continue;
        graphic->setVisible(true);
        graphic->setOpacity(1.0);
        graphic->setZValue(std::max(graphic->zValue(), 92.0));
        const QRectF box = graphic->childrenBoundingRect();
        if (box.isEmpty())
            continue;
        auto* halo = new QGraphicsRectItem(box.adjusted(-2, -2, 2, 2));
        halo->setPos(graphic->scenePos());
        halo->setFlag(QGraphicsItem::ItemIgnoresTransformations, true);
        halo->setPen(cosmetic_pen(QColor(QStringLiteral("#ffd400")), 1.2));
        halo->setBrush(Qt::NoBrush);
        add_selection_outline_item(win, halo);
    }
}

void add_red_outline(KelvoranQt& win, const Measurement& m, const Item* item)
{
    if (m.points.empty() || !md::all_points_finite(m.points))
        return;
    const QPen red = cosmetic_pen(QColor(QStringLiteral("#ff2b2b")), 1.8);
    if (m.points.size() == 1) {
        auto* circle = new QGraphicsEllipseItem(m.points[0].x - 9, m.points[0].y - 9, 18, 18);
        circle->setPen(red);
        circle->setBrush(Qt::NoBrush);
        add_selection_outline_item(win, circle);
        return;
    }
    if ((m.typ == QLatin1String("Linear") || m.typ == QLatin1String("Wall")) && m.points.size() >= 2) {
        auto* path = new QGraphicsPathItem(open_path(m.points));
        path->setPen(red);
        path->setBrush(Qt::NoBrush);
        add_selection_outline_item(win, path);
        if (m.typ == QLatin1String("Wall") && item != nullptr) {
            double width = 0.0;
            try {
                width = item_visuals::wall_footprint_thickness_m(*item) *
                        scale_for(win._pdf_state, std::optional<QString>(m.pdf_path));
            } catch (...) {
                width = 0.0;
            }
            if (std::isfinite(width) && width > 0.5) {
                auto* band = new QGraphicsPathItem(footprint_outline(m.points, width));
                band->setPen(
                    cosmetic_pen(QColor(QStringLiteral("#ff2b2b")), 1.4, Qt::MiterJoin, Qt::FlatCap));
                band->setBrush(Qt::NoBrush);
                add_selection_outline_item(win, band);
            }
        }
        return;
    }
    if (m.points.size() >= 3) {
        auto* path = new QGraphicsPathItem(ring_path(m.points, md::valid_holes(m)));
        path->setPen(red);
        path->setBrush(Qt::NoBrush);
        add_selection_outline_item(win, path);
    }
}

} // namespace

void clear_measurement_selection_outline(KelvoranQt& win)
{
    remove_selection_outline_items(win);
    if (win._drag_handle == nullptr)
        guarded_step(win, nullptr, [&win] { restore_item_opacities(win); });
}

void show_measurement_selection_outline(KelvoranQt& win, const Measurement& m, bool clear_existing)
{
    finish_page_rebuild(win);
    if (win.scene == nullptr)
        return;
    if (clear_existing)
        clear_measurement_selection_outline(win);
    const Item* item = item_of(win, m);
    force_measurement_graphics_visible(win, m, item);
    try {
        add_measurement_visibility_overlay(win, m, item);
    } catch (...) {
        // The overlay is left out.
    }
    show_measurement_label_selection(win, m.id);
    add_red_outline(win, m, item);
}

void refresh_selected_measurement_overlays(KelvoranQt& win)
{
    finish_page_rebuild(win);
    std::set<int> ids;
    try {
        ids = selected_measurement_ids(win);
    } catch (...) {
        ids.clear();
    }
    if (ids.empty()) {
        clear_measurement_selection_outline(win);
        return;
    }
    std::vector<const Measurement*> chosen;
    for (const Measurement& m : win.measurements) {
        if (ids.count(m.id) > 0 && on_current_page(win, m))
            chosen.push_back(&m);
    }
    std::sort(chosen.begin(), chosen.end(),
              [](const Measurement* a, const Measurement* b) { return a->id < b->id; });
    clear_measurement_selection_outline(win);
    for (const Measurement* m : chosen)
        show_measurement_selection_outline(win, *m, false);
}

void refresh_finish_overlap_review_markers(KelvoranQt& win)
{
    finish_page_rebuild(win);
    const std::set<int>& review = win._graphics_ui._finish_overlap_focus_ids;
    if (review.empty() || win.scene == nullptr)
        return;
    clear_measurement_selection_outline(win);
    std::vector<const Measurement*> chosen;
    for (const Measurement& m : win.measurements) {
        if (review.count(m.id) > 0 && on_current_page(win, m) && m.points.size() >= 2 &&
            md::all_points_finite(m.points))
            chosen.push_back(&m);
    }
    std::sort(chosen.begin(), chosen.end(),
              [](const Measurement* a, const Measurement* b) { return a->id < b->id; });
    for (const Measurement* m : chosen) {
        const bool problem = win._graphics_ui._finish_overlap_problem_ids.count(m->id) > 0;
        auto* path = new QGraphicsPathItem(open_path(m->points));
        path->setPen(
            cosmetic_pen(QColor(problem ? QStringLiteral("#ff2b2b") : QStringLiteral("#11a85b")), 2.4));
        path->setBrush(Qt::NoBrush);
        add_selection_outline_item(win, path);
        path->setZValue(117.0);
    }
    if (const Measurement* edited = edited_measurement_on_page(win);
        edited != nullptr && review.count(edited->id) > 0)
        show_measurement_selection_outline(win, *edited, false);
    guarded_step(win, nullptr, [&win] { restore_item_opacities(win); });
}

bool end_finish_overlap_review(KelvoranQt& win)
{
    MeasurementGraphicsState& state = win._graphics_ui;
    // The problems of a review that ended must not come back with the next one's focus.
    const bool running =
        !state._finish_overlap_focus_ids.empty() || !state._finish_overlap_problem_ids.empty();
    state._finish_overlap_focus_ids.clear();
    state._finish_overlap_problem_ids.clear();
    if (running)
        guarded_step(win, nullptr, [&win] { clear_measurement_selection_outline(win); });
    return running;
}

void show_opening_selection_markers(KelvoranQt& win, const std::set<int>& ids)
{
    finish_page_rebuild(win);
    if (win.scene == nullptr)
        return;
    clear_measurement_selection_outline(win);
    int marked = 0;
    for (const Measurement& m : win.measurements) {
        if (ids.count(m.id) == 0 || m.opening_kind.isEmpty() || m.points.empty() ||
            !on_current_page(win, m) || !md::all_points_finite(m.points))
            continue;
        const QPointF at(m.points[0].x, m.points[0].y);
        auto* outer = new QGraphicsEllipseItem(at.x() - 18, at.y() - 18, 36, 36);
        outer->setPen(cosmetic_pen(QColor(QStringLiteral("#ffd400")), 5.0));
        outer->setBrush(QColor(255, 212, 0, 55));
        add_selection_outline_item(win, outer);
        auto* inner = new QGraphicsEllipseItem(at.x() - 5, at.y() - 5, 10, 10);
        inner->setPen(cosmetic_pen(QColor(QStringLiteral("#111827")), 1.5));
        inner->setBrush(QColor(QStringLiteral("#ffd400")));
        add_selection_outline_item(win, inner);
        ++marked;
    }
    if (marked != 1 || win.view == nullptr)
        return;
    for (const Measurement& m : win.measurements) {
        if (ids.count(m.id) > 0 && on_current_page(win, m) && !m.points.empty()) {
            guarded_step(win, nullptr, [&] { win.view->centerOn(QPointF(m.points[0].x, m.points[0].y)); });
            return;
        }
    }
}

// ---- Registration -------------------------------------------------------------------------------

void register_seams(KelvoranQt& win)
{
    win._item_ui.seams._rebuild_measurement_graphics = [](KelvoranQt& w) { redraw_page_measurements(w); };
    win._item_ui.seams._redraw_single_measurement = [](KelvoranQt& w, int index) {
        redraw_single_measurement(w, index);
    };
}

void on_change(KelvoranQt& win, Change changes)
{
    if (!any_of(changes, Change::PageShown))
        return;
    // Another page than the one drawn last, with many measurements: in steps. The same page drawn
    // again (an undo, a visibility or quality change) is redrawn at once, as its callers expect.
    const bool switched = !win.current_pdf || win._graphics_ui.drawn_page !=
                                                  std::pair<QString, int>(*win.current_pdf, win.current_page);
    if (switched && win._drag_handle == nullptr &&
        page_drawable_count(win) >= std::max(1, win._graphics_ui.page_rebuild_min_measurements))
        redraw_page_in_steps(win);
    else
        redraw_page_measurements(win);
}

} // namespace kelvoran::ui::measurement_graphics
