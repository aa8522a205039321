#include "kelvoran/ui/measuring/measurement_graphics_internal.h"
#include "kelvoran/ui/measuring/measurement_label_layout.h"

#include "kelvoran/items/item_visuals.h"
#include "kelvoran/measuring/measurement_drawing.h"
#include "kelvoran/measuring/measurement_visibility.h"
#include "kelvoran/project/display_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/measuring/measurement_graphics_state.h"
#include "kelvoran/ui/quantities/quantity_controller.h"
#include "kelvoran/ui/window/main_window.h"

#include <QBrush>
#include <QGraphicsEllipseItem>
#include <QGraphicsItemGroup>
#include <QGraphicsLineItem>
#include <QGraphicsPathItem>
#include <QGraphicsPolygonItem>
#include <QPen>

#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kelvoran::ui::measurement_graphics {

using namespace internal;

// ---- The opacity pass ---------------------------------------------------------------------------

namespace {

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

// held_back: shown by the look, hidden all the same (its opacity and layer still follow the look).
void apply_look(QGraphicsItem* graphic, const mv::GraphicLook& look, bool held_back = false)
{
    set_visible_if_changed(graphic, look.visible && !held_back);
    if (!look.visible)
        return;
    if (look.opacity && graphic->opacity() != *look.opacity)
        graphic->setOpacity(*look.opacity);
    const double z = mv::apply_z(graphic->zValue(), look);
    if (z != graphic->zValue())
        graphic->setZValue(z);
}

// A label the screen layout left out stays hidden until the layout shows it again; one the pass
// hides loses that mark, so that the layout does not bring it back.
void apply_label_look(QGraphicsItem* label, const mv::GraphicLook& look)
{
    const bool left_out = measurement_label_layout::left_out(label);
    if (!look.visible && left_out)
        measurement_label_layout::set_left_out(label, false);
    apply_look(label, look, look.visible && left_out);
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

namespace internal {

// The pass over the entries of those ids, or over every entry without them.
void restore_opacities(KelvoranQt& win, const std::set<int>* only_ids)
{
    mv::OpacityContext context;
    context.sets = window_focus_sets(win);
    context.review_running = !win._graphics_ui->_finish_overlap_focus_ids.empty();
    context.label_mode = ml::normalize_label_mode(win.display_section()._measurement_label_mode);
    std::set<int> selected;
    try {
        selected = selected_measurement_ids(win);
    } catch (...) {
        selected.clear();
    }
    const bool tools_mode = context.label_mode == QLatin1String(ml::MODE_TOOLS);
    auto& styled = win._graphics_ui->styled_entries;
    // What the pass learns of an item once and its measurements share: whether it is hidden, the
    // look of a measurement that is neither selected nor under review (whose tool, without an
    // opening kind, is the item's type), and the pens and brushes of its shapes.
    struct ItemPass
    {
        bool known = false;
        bool hidden = false;
        bool tool_by_item = false;
        bool tool_known = false;
        bool tool_chosen = false;
        std::optional<mv::EntryLook> plain_look;
        std::optional<ItemStyle> style;
    };
    std::vector<ItemPass> item_passes(win.takeoff_section().items.size());

    const auto pass_entry = [&](const Measurement& m, const QList<QGraphicsItem*>& graphics) {
        const int id = m.id;
        const Item* item = item_of(win, m);
        if (item == nullptr)
            return;
        ItemPass& per_item = item_passes[static_cast<std::size_t>(m.item_idx)];
        if (!per_item.known) {
            per_item.known = true;
            per_item.hidden = win.takeoff_section()._hidden_items.count(m.item_idx) > 0;
            const QString& typ = item->typ;
            per_item.tool_by_item = !typ.isEmpty() && !typ.front().isSpace() && !typ.back().isSpace();
        }
        mv::OpacityEntry entry;
        entry.item_index = m.item_idx;
        entry.item_hidden = per_item.hidden;
        entry.item_opacity = item->opacity;
        entry.selected = !selected.empty() && selected.count(id) > 0;
        entry.in_review = context.review_running && win._graphics_ui->_finish_overlap_focus_ids.count(id) > 0;
        // Without an opening kind the tool is the item's type: asked once per item.
        const bool by_item = m.opening_kind.isEmpty() && per_item.tool_by_item;
        if (tools_mode) {
            if (!by_item) {
                entry.tool_chosen = win.display_section()._measurement_label_tools.count(
                                        ml::measurement_label_tool_key(m, item)) > 0;
            } else {
                if (!per_item.tool_known) {
                    per_item.tool_known = true;
                    per_item.tool_chosen = win.display_section()._measurement_label_tools.count(
                                               ml::measurement_label_tool_key(m, item)) > 0;
                }
                entry.tool_chosen = per_item.tool_chosen;
            }
        }
        const bool plain = !entry.selected && !entry.in_review && (by_item || !tools_mode);
        if (plain && !per_item.plain_look)
            per_item.plain_look = mv::entry_look(entry, context);
        const mv::EntryLook look = plain ? *per_item.plain_look : mv::entry_look(entry, context);
        const std::pair<const void*, const QGraphicsItem*> stamp{
            graphics.constData(), graphics.isEmpty() ? nullptr : graphics.front()};
        const auto styled_at = styled.find(id);
        const bool styled_already = styled_at != styled.end() && styled_at->second == stamp;
        if (!styled_already && !per_item.style)
            per_item.style = item_style(*item);
        const FillKind fill = styled_already ? FillKind::Keep : fill_kind(m);
        bool restored = true;
        for (QGraphicsItem* graphic : graphics) {
            try {
                if (look.hidden) {
                    set_visible_if_changed(graphic, false);
                    continue;
                }
                const int type = graphic->type();
                if (type == QGraphicsItemGroup::Type) {
                    apply_label_look(graphic, look.label);
                    continue;
                }
                const ShapePart part = shape_part(graphic, type);
                if (!styled_already)
                    restore_graphic_style(graphic, type, part, *per_item.style, fill);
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
    QuantityCache& cache = quantity_controller::quantity_cache(win);
    const MeasurementIndex* index = &cache.index_for(win.takeoff_section().measurements);
    bool reindexed = false;
    const auto measurement_of = [&](int id) -> const Measurement* {
        std::optional<std::size_t> at = index->position_of(win.takeoff_section().measurements, id);
        if (!at && !reindexed) {
            reindexed = true;
            cache.touch();
            index = &cache.index_for(win.takeoff_section().measurements);
            at = index->position_of(win.takeoff_section().measurements, id);
        }
        return at ? &win.takeoff_section().measurements[*at] : nullptr;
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
        // The graphics of the entry after next are asked of memory while this one is passed: the
        // pass over a page waits on its graphics' memory more than it works.
        auto ahead = win._graphics_by_mid.cbegin();
        for (int k = 0; k < 2 && ahead != win._graphics_by_mid.cend(); ++k)
            ++ahead;
        for (const auto& [id, graphics] : win._graphics_by_mid) {
            if (ahead != win._graphics_by_mid.cend()) {
                for (const QGraphicsItem* graphic : ahead->second)
                    __builtin_prefetch(graphic);
                ++ahead;
            }
            visit(id, graphics);
        }
    }
    win._graphics_ui->_active_highlight_mid.reset();
    // What shows of the labels may have changed: their places on screen follow.
    measurement_label_layout::request_layout(win);
}

} // namespace internal

namespace {

struct Hold
{
    int depth = 0;
    bool owed = false;
};

// The windows whose passes are held, with how many holds each has and whether a pass is owed.
std::unordered_map<const KelvoranQt*, Hold>& holds()
{
    static std::unordered_map<const KelvoranQt*, Hold> held;
    return held;
}

Hold* hold_of(const KelvoranQt& win)
{
    auto& held = holds();
    const auto it = held.find(&win);
    return it == held.end() ? nullptr : &it->second;
}

} // namespace

HeldOpacityPass::HeldOpacityPass(KelvoranQt& win)
    : win_(win)
{
    ++holds()[&win_].depth;
}

HeldOpacityPass::~HeldOpacityPass()
{
    auto& held = holds();
    const auto it = held.find(&win_);
    if (it == held.end() || --it->second.depth > 0)
        return;
    const bool owed = it->second.owed;
    held.erase(it);
    if (!owed)
        return;
    try {
        restore_item_opacities(win_);
    } catch (...) {
        // As a pass asked for outside the hold: a failing one leaves the looks as they are.
    }
}

void restore_item_opacities(KelvoranQt& win)
{
    if (Hold* hold = hold_of(win)) {
        hold->owed = true;
        return;
    }
    // The pass sees the whole page.
    finish_page_rebuild(win);
    restore_opacities(win, nullptr);
}

void restore_item_opacities_of(KelvoranQt& win, std::optional<int> only_id)
{
    if (!only_id) {
        restore_item_opacities(win);
        return;
    }
    restore_item_opacities_of(win, std::set<int>{*only_id});
}

void restore_item_opacities_of(KelvoranQt& win, const std::set<int>& ids)
{
    // The whole-page pass owed covers these entries.
    if (const Hold* hold = hold_of(win); hold != nullptr && hold->owed)
        return;
    finish_page_rebuild(win);
    restore_opacities(win, &ids);
}

} // namespace kelvoran::ui::measurement_graphics
