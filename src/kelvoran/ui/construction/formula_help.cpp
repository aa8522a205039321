/*
 * Shows help for the formula builder: a drawing, an explanation and worked examples for one
 * measuring tool at a time. connect_controls binds the waiting help buttons to
 * show_formula_builder_help, which picks a start tool from the window's state and runs
 * FormulaHelpDialog. The dialog's combo box drives show_tool, which passes the tool name to the
 * diagram and to both text fields. FormulaHelpDiagram keeps that name, chooses a paint method by
 * it on every repaint, and records the title and labels it drew.
 */
#include "kelvoran/ui/construction/formula_help.h"

#include "kelvoran/templates/construction_vocabulary.h"
#include "kelvoran/ui/construction/construction_tab_state.h"
#include "kelvoran/ui/layout/layout_panels.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPolygonF>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvoran::ui {

namespace {

// The drawings are laid out on a canvas of the diagram's minimum size, scaled to fit the widget.
constexpr double kCanvasWidth = 620.0;
constexpr double kCanvasHeight = 320.0;

// Also the fill that hole() uses. An opening looks cut through only because paintEvent fills the
// widget with this same colour.
const QColor kBackground(0x20, 0x25, 0x2d);
const QColor kLabelText(0xee, 0xf3, 0xf8);
const QColor kOutline(0xd9, 0xe2, 0xef);
const QColor kYellow(0xff, 0xcc, 0x33);
const QColor kBlue(0x45, 0xa3, 0xff);
const QColor kGreen(0x45, 0xd4, 0x83);
const QColor kRed(0xff, 0x6b, 0x6b);

// Flat caps end a stroke exactly at its end points, where Qt's default square cap would add half
// the pen width at each end; dimension lines thus match the edge they measure. Miter joins keep
// the corners of the solids sharp.
QPen _pen(const QColor& colour, double width = 2.0, Qt::PenStyle style = Qt::SolidLine)
{
    QPen pen(colour, width, style);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    return pen;
}

// Factors above 1 lighten and factors below 1 darken. The clamp is needed for bright channels: the
// roof's blue of 218 times 1.18 gives 257, which is cut to 255, while 110 times 1.18 gives 129.
// Alpha is not carried over, so the result is opaque.
QColor _shade(const QColor& colour, double factor)
{
    const auto scaled = [factor](int channel) {
        return std::clamp(static_cast<int>(channel * factor), 0, 255);
    };
    return QColor(scaled(colour.red()), scaled(colour.green()), scaled(colour.blue()));
}

// The point size is scaled along with the painter, so labels grow with the drawing; the title
// escapes this because _title resets the transform first.
QFont diagram_font(int points, bool bold)
{
    QFont font(QStringLiteral("Segoe UI"));
    font.setPointSize(points);
    font.setBold(bold);
    return font;
}

// Leaves its pen set on the painter. Code that draws an outline or text afterwards has to set its
// own pen.
void line(QPainter& p, const QColor& colour, const QPointF& from, const QPointF& to, double width = 2.0,
          Qt::PenStyle style = Qt::SolidLine)
{
    p.setPen(_pen(colour, width, style));
    p.drawLine(from, to);
}

// A face filled with a colour and outlined like every drawn solid.
void face(QPainter& p, const QPolygonF& polygon, const QColor& fill)
{
    p.setPen(_pen(kOutline));
    p.setBrush(fill);
    p.drawPolygon(polygon);
    // Clearing the brush is part of the contract: the later drawPolygon and drawPolyline calls
    // that want an outline only rely on finding no brush set.
    p.setBrush(Qt::NoBrush);
}

// An opening in a face: the background seen through it, outlined.
void hole(QPainter& p, const QRectF& rect, const QColor& outline, double width)
{
    p.setPen(_pen(outline, width));
    // This paints over what is already there and removes nothing, so a hole must be drawn after
    // the solid it opens.
    p.setBrush(kBackground);
    p.drawRect(rect);
    p.setBrush(Qt::NoBrush);
}

// The closing line break, together with the one the caller adds, leaves a blank line between this
// heading and the examples.
QString examples_heading()
{
    return QStringLiteral("Calculation examples:\n"
                          "The main item measurement is the basis. Each sublayer can use its own Width, "
                          "Height, Thickness, Step, Layers and Percent values.\n");
}

// The tool shown: a tool without help of its own is shown as "Area".
QString help_tool(const QString& tool)
{
    return has_formula_help(tool) ? tool : QStringLiteral("Area");
}

} // namespace

// Earthwork mode wins over the builder's tool and is compared without regard to case, so
// "Earthwork" and "earthwork" both give "Earthworks". Otherwise the tool name is trimmed and used
// if it has help; an empty or unknown name gives "Area".
QString formula_help_start_tool(const QString& edit_mode, const QString& builder_tool)
{
    if (edit_mode.toLower() == QLatin1String("earthwork"))
        return QStringLiteral("Earthworks");
    const QString tool = builder_tool.trimmed();
    return has_formula_help(tool) ? tool : QStringLiteral("Area");
}

// The combo box may be missing, which counts as an empty tool name and so leads to "Area" unless
// an earthwork is being edited. The window's _construction state, by contrast, must exist before
// this is called.
QString _formula_help_tool_from_window(const KelvoranQt& win)
{
    const QComboBox* builder_tool = win.construction_builder_tool;
    return formula_help_start_tool(win._construction->_construction_edit_mode,
                                   builder_tool != nullptr ? builder_tool->currentText() : QString());
}

// Empty both for a tool without help and for one whose example list is empty, so the heading never
// stands alone.
QString _formula_help_examples_text(const QString& tool)
{
    if (!has_formula_help(tool))
        return {};
    const std::vector<FormulaExample>& examples = formula_help_examples(tool);
    if (examples.empty())
        return {};
    QStringList lines;
    // The three texts go into a single arg call, which replaces all markers in one pass. With
    // chained calls, a "%2" or "%3" inside a title or formula would be taken for a marker.
    for (const FormulaExample& example : examples)
        lines << QStringLiteral("- %1: %2    (%3)").arg(example.title, example.formula, example.note);
    return examples_heading() + QLatin1Char('\n') + lines.join(QLatin1Char('\n'));
}

// ---- Diagram ------------------------------------------------------------------------------------

FormulaHelpDiagram::FormulaHelpDiagram(const QString& tool, QWidget* parent)
    : QWidget(parent)
    , tool_(help_tool(tool))
{
    // Must agree with kCanvasWidth and kCanvasHeight: at this size the scale in paintEvent is
    // exactly 1, so a layout that keeps to the minimum never shrinks the 8 point labels.
    setMinimumSize(620, 320);
}

// Nothing is drawn here; update() queues a repaint. The painted title and labels therefore still
// describe the previous tool until paintEvent has run.
void FormulaHelpDiagram::set_tool(const QString& tool)
{
    tool_ = help_tool(tool);
    update();
}

void FormulaHelpDiagram::paintEvent(QPaintEvent* /*event*/)
{
    // Both records describe the latest paint only. Without clearing them, every resize or repaint
    // would append the same labels again.
    painted_title_.clear();
    painted_labels_.clear();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), kBackground);
    // The title stays at the top left; the drawing is centred, scaled to the widget.
    const double scale = std::min(width() / kCanvasWidth, height() / kCanvasHeight);
    // The smaller ratio is used so that the whole canvas fits, and the rest is split evenly. A
    // widget of 1240 x 400 gives min(2, 1.25) = 1.25, a drawing 775 wide and a left margin of
    // 232.5. Translating before scaling keeps those margins in widget pixels.
    p.save();
    p.translate((width() - kCanvasWidth * scale) / 2.0, (height() - kCanvasHeight * scale) / 2.0);
    p.scale(scale, scale);
    // Tools of similar shape share a method and differ by its flag. The last branch takes Area,
    // Roof and every tool not named above it, so a new tool with help is drawn as an area until it
    // gets a branch here.
    if (tool_ == QLatin1String("Wall") || tool_ == QLatin1String("Facade"))
        _paint_wall(p, tool_ == QLatin1String("Facade"));
    else if (tool_ == QLatin1String("Linear"))
        _paint_linear(p);
    else if (tool_ == QLatin1String("Volume"))
        _paint_volume(p);
    else if (tool_ == QLatin1String("Count") || tool_ == QLatin1String("Cutout"))
        _paint_count_or_cutout(p, tool_ == QLatin1String("Cutout"));
    else if (tool_ == QLatin1String("Earthworks"))
        _paint_earthworks(p);
    else
        _paint_area_like(p, tool_ == QLatin1String("Roof"));
    p.restore();
}

// Centres the text on a canvas point. Width and height only set the box used for alignment; they
// neither wrap nor shrink the text, so longer labels are given a wider box by the callers. The
// text is also recorded in painted_labels_.
void FormulaHelpDiagram::_label(QPainter& p, const QString& text, const QPointF& centre, double width,
                                double height)
{
    p.setPen(kLabelText);
    p.setFont(diagram_font(8, false));
    p.drawText(QRectF(centre.x() - width / 2.0, centre.y() - height / 2.0, width, height), Qt::AlignCenter,
               text);
    painted_labels_ << text;
}

void FormulaHelpDiagram::_title(QPainter& p, const QString& text)
{
    // The paint methods run under the canvas transform. Resetting it puts the title in plain
    // widget coordinates, 14 pixels from the left edge at any scale, and the restore gives the
    // drawing that follows its transform back.
    p.save();
    p.resetTransform();
    p.setPen(Qt::white);
    p.setFont(diagram_font(11, true));
    p.drawText(QRectF(14, 10, width() - 28, 24), Qt::AlignLeft | Qt::AlignTop, text);
    p.restore();
    painted_title_ = text;
}

// Draws a box as its front, top and right faces. The offset has to point right and up (positive x,
// negative y), as it does for every caller; in another direction the two side faces would not be
// the visible ones.
void FormulaHelpDiagram::_draw_prism(QPainter& p, const QRectF& front, const QPointF& offset,
                                     const QColor& colour)
{
    const QRectF back = front.translated(offset);
    // Faces are painted back to front, the top lighter and the right side darker than the front.
    // The front comes last so that its outline stays whole.
    face(p, QPolygonF({front.topLeft(), front.topRight(), back.topRight(), back.topLeft()}),
         _shade(colour, 1.18));
    face(p, QPolygonF({front.topRight(), front.bottomRight(), back.bottomRight(), back.topRight()}),
         _shade(colour, 0.78));
    face(p, QPolygonF(front), colour);
    line(p, kOutline, front.bottomLeft(), back.bottomLeft());
    line(p, kOutline, front.bottomRight(), back.bottomRight());
}

void FormulaHelpDiagram::_paint_area_like(QPainter& p, bool roof)
{
    _title(p, roof ? QStringLiteral("Roof build-up") : QStringLiteral("Area build-up"));
    const QColor colour = roof ? QColor(0x49, 0x7f, 0xda) : QColor(0x2f, 0x9d, 0x73);
    const QPolygonF front({QPointF(90, 170), QPointF(420, 150), QPointF(470, 235), QPointF(70, 250)});
    const QPointF lift(46, -38);
    // A copy shifted by the lift serves as the far side. It is painted first, then the edges, then
    // the front, since only the painting order decides what hides what.
    const QPolygonF back = front.translated(lift);
    // Faces behind the front: every edge extruded, the upper ones lit, the others in shadow.
    face(p, back, _shade(colour, 0.78));
    for (int i = 0; i < 4; ++i) {
        // The modulo closes the outline: for i = 3 the edge runs from the last corner back to the
        // first. Edges 0 and 1, the top and the right one, get the light shade.
        const QPointF a = front.at(i);
        const QPointF b = front.at((i + 1) % 4);
        const bool upper = i == 0 || i == 1;
        face(p, QPolygonF({a, b, b + lift, a + lift}), _shade(colour, upper ? 1.18 : 0.78));
    }
    face(p, front, colour);
    // Traces the front again in yellow as the perimeter. It stays an outline because face()
    // cleared the brush; with a brush set it would cover the green or blue area.
    p.setPen(_pen(kYellow, 3));
    p.drawPolygon(front);
    line(p, kYellow, QPointF(70, 272), QPointF(470, 257), 2, Qt::DashLine);
    line(p, kOutline, QPointF(500, 197), QPointF(500, 247));
    line(p, QColor(0xb7, 0xc4, 0xd4), QPointF(60, 298), QPointF(480, 298));
    _label(p, QStringLiteral("area"), QPointF(270, 205));
    _label(p, QStringLiteral("perimeter"), QPointF(270, 280));
    _label(p, QStringLiteral("thickness"), QPointF(560, 222));
    _label(p, QStringLiteral("layers repeat area"), QPointF(270, 310), 160);
}

void FormulaHelpDiagram::_paint_linear(QPainter& p)
{
    _title(p, QStringLiteral("Linear item with section"));
    const QPolygonF path({QPointF(70, 110), QPointF(210, 70), QPointF(360, 100), QPointF(540, 60)});
    p.setPen(_pen(kBlue, 5));
    p.drawPolyline(path);
    _label(p, QStringLiteral("length"), QPointF(300, 55));
    // The dimension lines and their labels are placed relative to this rectangle, so moving or
    // resizing it takes them along. The path above it and the step line below have fixed
    // coordinates.
    const QRectF section(230, 160, 150, 70);
    _draw_prism(p, section, QPointF(40, -28), QColor(0x5a, 0x64, 0x72));
    line(p, kBlue, QPointF(section.left(), section.bottom() + 14),
         QPointF(section.right(), section.bottom() + 14));
    _label(p, QStringLiteral("width"), QPointF(section.center().x(), section.bottom() + 28));
    // The prism's back edge lies 40 to the right of the section, so an offset of 56 leaves 16
    // units between the solid and the height line.
    line(p, kBlue, QPointF(section.right() + 56, section.top()),
         QPointF(section.right() + 56, section.bottom()));
    _label(p, QStringLiteral("height / thick."), QPointF(section.right() + 116, section.center().y()));
    line(p, kYellow, QPointF(70, 290), QPointF(540, 290), 2, Qt::DashLine);
    _label(p, QStringLiteral("step spacing for count"), QPointF(305, 306), 180);
}

// One method draws two layouts. The facade is a larger wall across the canvas; the plain wall is
// smaller, leaving room for a foundation below it and a column of formula cards to its right.
void FormulaHelpDiagram::_paint_wall(QPainter& p, bool facade)
{
    _title(p, facade ? QStringLiteral("Facade gross/net")
                     : QStringLiteral("One wall measurement -> many sublayer calculations"));
    const QRectF wall = facade ? QRectF(70, 80, 380, 160) : QRectF(40, 70, 300, 130);
    const QPointF depth = facade ? QPointF(26, -20) : QPointF(22, -18);
    _draw_prism(p, wall, depth, QColor(0x6e, 0x74, 0x80));
    if (!facade) {
        // Stud lines every 28 units, starting one step in and stopping before the right edge: for
        // the wall from 40 to 340 they run from 68 to 320, ten in all. They must come before the
        // openings, which then cover the parts of the lines that cross them.
        for (double x = wall.left() + 28; x < wall.right(); x += 28)
            line(p, kGreen, QPointF(x, wall.top() + 2), QPointF(x, wall.bottom() - 2));
    }
    // Openings are fractions of the wall, so they fit both sizes. In the 300 wide wall each is 51
    // wide, the first from 88 to 139 and the second from 226 to 277. The second ends at 0.25 +
    // 0.62 = 0.87 of the height, still above the wall's bottom edge.
    const double opening_w = wall.width() * 0.17;
    const QRectF first(wall.left() + wall.width() * 0.16, wall.top() + wall.height() * 0.25, opening_w,
                       wall.height() * 0.4);
    const QRectF second(wall.left() + wall.width() * 0.62, wall.top() + wall.height() * 0.25, opening_w,
                        wall.height() * 0.62);
    hole(p, first, kYellow, 2);
    hole(p, second, kYellow, 2);
    line(p, kBlue, QPointF(wall.left(), wall.bottom() + 12), QPointF(wall.right(), wall.bottom() + 12));
    // The height line stands beside the back edge of the prism, so its ends are shifted by the
    // depth's y as well: for the plain wall it is at x = 340 + 22 + 14 = 376, from 52 to 182.
    line(p, kBlue, QPointF(wall.right() + depth.x() + 14, wall.top() + depth.y()),
         QPointF(wall.right() + depth.x() + 14, wall.bottom() + depth.y()));
    line(p, kOutline, wall.topRight() + QPointF(0, -6), wall.topRight() + depth + QPointF(0, -6));

    if (facade) {
        _label(p, QStringLiteral("net_area = gross - openings"), QPointF(wall.center().x(), 48), 220);
        _label(p, QStringLiteral("gross_area"), QPointF(wall.left() + 70, wall.bottom() - 20));
        _label(p, QStringLiteral("openings deducted"),
               QPointF((first.right() + second.left()) / 2.0, wall.center().y()));
        _label(p, QStringLiteral("length"), QPointF(wall.center().x(), wall.bottom() + 26));
        _label(p, QStringLiteral("height"), QPointF(wall.right() + depth.x() + 54, wall.center().y()), 60);
        _label(p, QStringLiteral("thickness"),
               QPointF(wall.right() + depth.x() + 30, wall.top() + depth.y() - 16));
        // Ends the facade drawing here; the foundation and the cards below use space that only the
        // plain wall leaves free.
        return;
    }

    _label(p, QStringLiteral("main wall item"), QPointF(wall.center().x(), wall.top() + depth.y() - 14));
    _label(p, QStringLiteral("gross_area"), QPointF(wall.left() + 52, wall.top() + 16), 90);
    _label(p, QStringLiteral("net_area = gross - openings"), QPointF(wall.center().x(), wall.bottom() - 14),
           200);
    _label(p, QStringLiteral("stud lines: length / step"), QPointF(wall.center().x(), wall.top() + 2), 170);
    _label(p, QStringLiteral("length"), QPointF(wall.center().x(), wall.bottom() + 24));
    _label(p, QStringLiteral("height"), QPointF(wall.right() + depth.x() + 46, wall.center().y()), 60);
    _label(p, QStringLiteral("wall thickness"), QPointF(wall.right() + 30, wall.top() + depth.y() - 14), 100);

    // Wider than the wall by 10 on each side and placed 48 below it, which keeps the wall's length
    // line and label in the gap between the two.
    const QRectF foundation(wall.left() - 10, wall.bottom() + 48, wall.width() + 20, 34);
    _draw_prism(p, foundation, QPointF(18, -14), QColor(0x80, 0x62, 0x4a));
    line(p, kYellow, QPointF(foundation.left(), foundation.bottom() + 10),
         QPointF(foundation.right(), foundation.bottom() + 10));
    line(p, kYellow, foundation.bottomRight() + QPointF(8, 0), foundation.bottomRight() + QPointF(26, -14));
    _label(p, QStringLiteral("foundation: length * width * thickness"),
           QPointF(foundation.center().x(), foundation.bottom() + 24), 260);
    _label(p, QStringLiteral("width"), QPointF(foundation.right() + 42, foundation.bottom() - 10), 50);

    // The sublayers that the same wall feeds.
    p.setPen(kLabelText);
    // This heading and the card texts are left aligned, which _label cannot do, so they are drawn
    // directly and have to be added to painted_labels_ by hand.
    p.setFont(diagram_font(9, true));
    p.drawText(QRectF(420, 36, 190, 20), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Sublayers from same wall"));
    painted_labels_ << QStringLiteral("Sublayers from same wall");
    static const std::pair<const char*, const char*> cards[] = {{"Finish", "net_area"},
                                                                {"Frame volume", "net_area * thickness"},
                                                                {"Stud count", "length / step"},
                                                                {"Concrete", "gross_area * thickness"},
                                                                {"Foundation", "length * width * thickness"}};
    // Five cards of height 44 at a pitch of 50 start at 60 and end at 304, inside the canvas
    // height of 320. A sixth would run past the bottom.
    double top = 60;
    for (const auto& [title, formula] : cards) {
        const QRectF card(420, top, 180, 44);
        p.setPen(_pen(QColor(0x3d, 0x46, 0x52), 1));
        p.setBrush(QColor(0x25, 0x2b, 0x34));
        p.drawRoundedRect(card, 4, 4);
        p.setBrush(Qt::NoBrush);
        p.setFont(diagram_font(8, false));
        p.setPen(kLabelText);
        // The 44 unit card is split into two text rows: the title takes 3 to 22 from the top and
        // the formula 21 to 41, in yellow to set it apart.
        p.drawText(card.adjusted(8, 3, -8, -22), Qt::AlignLeft | Qt::AlignVCenter, QString::fromUtf8(title));
        p.setPen(kYellow);
        p.drawText(card.adjusted(8, 21, -8, -3), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::fromUtf8(formula));
        painted_labels_ << QString::fromUtf8(title) << QString::fromUtf8(formula);
        top += 50;
    }
}

// The depth offset is much larger than in the other drawings, so that the third dimension is long
// enough to carry its own dimension line. That line follows the top right edge, moved by (10, -6)
// to stay clear of it.
void FormulaHelpDiagram::_paint_volume(QPainter& p)
{
    _title(p, QStringLiteral("Volume parameters"));
    const QRectF front(170, 120, 220, 130);
    const QPointF depth(90, -70);
    _draw_prism(p, front, depth, QColor(0x6f, 0x8b, 0xd8));
    line(p, kBlue, QPointF(front.left(), front.bottom() + 14), QPointF(front.right(), front.bottom() + 14));
    line(p, kBlue, QPointF(front.right() + depth.x() + 16, front.top() + depth.y()),
         QPointF(front.right() + depth.x() + 16, front.bottom() + depth.y()));
    line(p, kBlue, front.topRight() + QPointF(10, -6), front.topRight() + depth + QPointF(10, -6));
    _label(p, QStringLiteral("volume = width x height x depth"), QPointF(310, 36), 240);
    _label(p, QStringLiteral("width"), QPointF(front.center().x(), front.bottom() + 28));
    _label(p, QStringLiteral("height"),
           QPointF(front.right() + depth.x() + 56, front.center().y() + depth.y()), 60);
    _label(p, QStringLiteral("thickness / depth"), front.topRight() + depth / 2.0 + QPointF(70, 0), 130);
}

// Both variants draw the same three boxes, 110 wide and 160 apart. For a cut-out the middle one
// then gets a red outlined opening over its whole front; for a count the label simply states the
// three items.
void FormulaHelpDiagram::_paint_count_or_cutout(QPainter& p, bool cutout)
{
    _title(p, cutout ? QStringLiteral("Cut-out / deduction") : QStringLiteral("Count item"));
    const QColor colour(0x41, 0x50, 0x5f);
    const QPointF depth(30, -24);
    std::vector<QRectF> boxes;
    for (int i = 0; i < 3; ++i)
        boxes.emplace_back(90 + i * 160, 120, 110, 110);
    for (const QRectF& box : boxes)
        _draw_prism(p, box, depth, colour);
    if (cutout)
        hole(p, boxes[1], kRed, 3);
    const QRectF& first = boxes[0];
    line(p, kBlue, QPointF(first.left(), first.bottom() + 14), QPointF(first.right(), first.bottom() + 14));
    // The middle of the gap between the first box's back edge and the second box: (200 + 30 + 250)
    // / 2 = 240. The height line and its label both use it.
    const double between = (first.right() + depth.x() + boxes[1].left()) / 2.0;
    line(p, kBlue, QPointF(between, first.top()), QPointF(between, first.bottom()));
    _label(p, cutout ? QStringLiteral("deducted opening") : QStringLiteral("item_qty = 3"), QPointF(310, 50),
           160);
    _label(p, QStringLiteral("width"), QPointF(first.center().x(), first.bottom() + 28));
    _label(p, QStringLiteral("height"), QPointF(between, first.top() - 40), 60);
    _label(p, QStringLiteral("layers can repeat each item"), QPointF(310, 296), 200);
}

// The ground comes first, then the pit's rear faces, its section and last the level lines, so that
// each part covers the ones behind it.
void FormulaHelpDiagram::_paint_earthworks(QPainter& p)
{
    _title(p, QStringLiteral("Earthworks 3D section"));
    // The ground body, its top edge falling to the right.
    const QPointF ground_left(50, 110);
    const QPointF ground_right(570, 150);
    const QPolygonF ground({ground_left, ground_right, QPointF(570, 290), QPointF(50, 290)});
    p.setPen(_pen(QColor(0xaa, 0xb6, 0xc5)));
    p.setBrush(QColor(0x53, 0x60, 0x6d));
    p.drawPolygon(ground);
    p.setBrush(Qt::NoBrush);
    // The pit: a section narrower at the bottom, its side and top faces behind it.
    const auto ground_y = [&](double x) {
        // Linear interpolation along the falling ground line, so that points placed on it meet the
        // surface: x = 200 gives about 121.5 and x = 400 about 136.9. It divides by the ground's
        // width, so the two ends must differ in x.
        return ground_left.y() + (ground_right.y() - ground_left.y()) * (x - ground_left.x()) /
                                     (ground_right.x() - ground_left.x());
    };
    const QPointF top_left(200, ground_y(200));
    const QPointF top_right(400, ground_y(400));
    const QPointF bottom_right(350, 250);
    const QPointF bottom_left(250, 250);
    const QPointF back(34, -22);
    const QColor behind(0x7e, 0x5b, 0x42);
    face(p, QPolygonF({top_left, top_right, top_right + back, top_left + back}), behind);
    face(p, QPolygonF({top_right, bottom_right, bottom_right + back, top_right + back}), behind);
    const QPolygonF pit({top_left, top_right, bottom_right, bottom_left});
    p.setPen(_pen(kYellow));
    p.setBrush(QColor(0x9b, 0x6b, 0x45));
    p.drawPolygon(pit);
    p.setBrush(Qt::NoBrush);
    // Drawn after the pit so that the green existing level runs unbroken over its opening, with
    // the red planned level along its bottom.
    line(p, kGreen, ground_left, ground_right, 3);
    line(p, kRed, bottom_left, bottom_right, 3);
    line(p, kOutline, QPointF(470, ground_y(470)), QPointF(470, 250));
    _label(p, QStringLiteral("existing level"), QPointF(110, ground_left.y() - 16));
    _label(p, QStringLiteral("planned level / bottom"), QPointF(300, 268), 160);
    _label(p, QStringLiteral("depth"), QPointF(510, 200), 60);
    _label(p, QStringLiteral("slope sides"), QPointF(300, 190));
}

// ---- Dialog -------------------------------------------------------------------------------------

FormulaHelpDialog::FormulaHelpDialog(QWidget* parent, const QString& start_tool)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("dlg_formula_builder_help"));
    setWindowTitle(QStringLiteral("Formula builder help"));
    resize(780, 620);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);

    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Tool"), this));
    tool_combo = new QComboBox(this);
    tool_combo->addItems(TOOL_OPTIONS());
    // Added by hand after the tools from TOOL_OPTIONS(). The text has to match what
    // formula_help_start_tool returns and what paintEvent compares with.
    tool_combo->addItem(QStringLiteral("Earthworks"));
    row->addWidget(tool_combo, 1);
    layout->addLayout(row);

    diagram = new FormulaHelpDiagram(start_tool, this);
    layout->addWidget(diagram, 1);

    help_label = new QLabel(this);
    help_label->setWordWrap(true);
    help_label->setMinimumHeight(64);
    help_label->setStyleSheet(QStringLiteral("color: #eef3f8;"));
    layout->addWidget(help_label);

    examples_box = new QPlainTextEdit(this);
    examples_box->setReadOnly(true);
    examples_box->setMinimumHeight(145);
    examples_box->setStyleSheet(QStringLiteral("QPlainTextEdit { color: #eef3f8; background: #1b2027; }"));
    layout->addWidget(examples_box);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // The Close button has the reject role, so pressing it emits rejected and not accepted.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // findText gives -1 for a name that is not in the list; the max turns that into the first
    // entry, so there is always a selection.
    const int start = std::max(0, tool_combo->findText(start_tool));
    tool_combo->setCurrentIndex(start);
    // Called explicitly because the combo box already stands on its first entry after filling, and
    // setting the same index again emits no signal. Connecting afterwards also keeps the initial
    // selection from filling the fields twice.
    show_tool(tool_combo->currentText());
    connect(tool_combo, &QComboBox::currentTextChanged, this,
            [this](const QString& text) { show_tool(text); });
}

// Keeps the drawing and both text fields on the same tool. An empty name counts as "Area". For a
// tool without help the diagram falls back to the area drawing, while the explanation and the
// examples are emptied so that no text of the previous tool remains.
void FormulaHelpDialog::show_tool(const QString& picked)
{
    const QString tool = picked.isEmpty() ? QStringLiteral("Area") : picked;
    diagram->set_tool(tool);
    help_label->setText(has_formula_help(tool) ? formula_help_text(tool) : QString());
    examples_box->setPlainText(_formula_help_examples_text(tool));
}

void show_formula_builder_help(KelvoranQt& win)
{
    // The dialog lives on the stack and is destroyed when this function returns, so run_dialog
    // must be finished with it by then. The start tool is read anew on each call, which makes the
    // help follow the current edit mode and builder tool.
    FormulaHelpDialog dialog(&win, _formula_help_tool_from_window(win));
    win.prompts.run_dialog(dialog);
}

void formula_help::connect_controls(KelvoranQt& win)
{
    // Searches the whole window, not just one tab, and binds every button waiting for this
    // operation. Capturing win by reference holds because these buttons are descendants of the
    // window and do not outlive it.
    for (QPushButton* button : win.findChildren<QPushButton*>()) {
        if (button->property(panels::PENDING_OPERATION_PROPERTY).toString() ==
            QLatin1String("show_formula_builder_help"))
            bind(win, button, "show_formula_builder_help", [&win] { show_formula_builder_help(win); });
    }
}

} // namespace kelvoran::ui
