#include "sample_plan.h"

#include "kelvoran/pdf/pdf_writer.h"

#include <QString>

#include <vector>

#include <cmath>
#include <numbers>

namespace kelvoran::guide {
namespace {

// A3 landscape, in points.
constexpr double kPageWidth = 1190.55;
constexpr double kPageHeight = 841.89;
constexpr double kRatio = 50.0;
// Points per metre of the building at 1:50.
constexpr double kPerMetre = 72.0 / 25.4 * 1000.0 / kRatio;
// The building's outer bottom-left corner on the sheet (PDF user space, y upwards).
constexpr double kOriginX = 100.0;
constexpr double kOriginY = 230.0;

struct Metres
{
    double x;
    double y;
};

double sheet_x(double metres)
{
    return kOriginX + metres * kPerMetre;
}
double sheet_y(double metres)
{
    return kOriginY + metres * kPerMetre;
}

PagePoint page_point(Metres m)
{
    return {sheet_x(m.x) / kPageWidth, (kPageHeight - sheet_y(m.y)) / kPageHeight};
}

QByteArray num(double value)
{
    return QByteArray::number(value, 'f', 2);
}

class Content
{
public:
    Content& op(const QByteArray& text)
    {
        bytes_ += text;
        bytes_ += '\n';
        return *this;
    }
    // A rectangle between two corners in metres.
    Content& rect(Metres a, Metres b)
    {
        const double x = sheet_x(std::min(a.x, b.x));
        const double y = sheet_y(std::min(a.y, b.y));
        return op(num(x) + ' ' + num(y) + ' ' + num(std::abs(b.x - a.x) * kPerMetre) + ' ' +
                  num(std::abs(b.y - a.y) * kPerMetre) + " re");
    }
    Content& line_pt(double x0, double y0, double x1, double y1)
    {
        return op(num(x0) + ' ' + num(y0) + " m " + num(x1) + ' ' + num(y1) + " l S");
    }
    Content& line(Metres a, Metres b)
    {
        return line_pt(sheet_x(a.x), sheet_y(a.y), sheet_x(b.x), sheet_y(b.y));
    }
    // Text in Helvetica, left-aligned at a sheet point, or turned a quarter to the left.
    Content& text_pt(double x, double y, double size, const QByteArray& latin1, bool upright = false)
    {
        const QByteArray matrix =
            upright ? "0 1 -1 0 " + num(x) + ' ' + num(y) : "1 0 0 1 " + num(x) + ' ' + num(y);
        return op("BT /F1 " + num(size) + " Tf " + matrix + " Tm (" + latin1 + ") Tj ET");
    }
    // Centred about a point, by Helvetica's average letter width.
    Content& centred_pt(double x, double y, double size, const QByteArray& latin1, bool upright = false)
    {
        const double half = 0.27 * size * static_cast<double>(latin1.size());
        return upright ? text_pt(x, y - half, size, latin1, true) : text_pt(x - half, y, size, latin1);
    }
    // A door: its leaf standing open from the hinge and the quarter circle it sweeps, in metres.
    Content& door(Metres hinge, double width, double leaf_angle_deg)
    {
        const double cx = sheet_x(hinge.x);
        const double cy = sheet_y(hinge.y);
        const double r = width * kPerMetre;
        const double a0 = leaf_angle_deg * std::numbers::pi / 180.0;
        const double a1 = a0 - std::numbers::pi / 2.0;
        const double k = 0.5523 * r;
        const double x0 = cx + r * std::cos(a0), y0 = cy + r * std::sin(a0);
        const double x1 = cx + r * std::cos(a1), y1 = cy + r * std::sin(a1);
        line_pt(cx, cy, x0, y0);
        // The arc from the open leaf's end to the closed position.
        return op(num(x0) + ' ' + num(y0) + " m " + num(x0 + k * std::sin(a0)) + ' ' +
                  num(y0 - k * std::cos(a0)) + ' ' + num(x1 - k * std::sin(a1)) + ' ' +
                  num(y1 + k * std::cos(a1)) + ' ' + num(x1) + ' ' + num(y1) + " c S");
    }
    const QByteArray& bytes() const { return bytes_; }

private:
    QByteArray bytes_;
};

// Window and door openings, cut out of the wall fill: (from, to) along a wall in metres.
struct Opening
{
    Metres a;
    Metres b;
    bool window;
};

} // namespace

SamplePlan make_sample_plan()
{
    constexpr double W = 12.0, H = 8.0, T = 0.3;
    // The partition between the living room and the two rooms on the right, and the one between
    // those two.
    constexpr double PX = 7.0, PT = 0.1, PY = 4.5;

    const std::vector<Opening> openings = {
        {{1.5, H - T}, {3.5, H}, true},     {{8.5, H - T}, {10.5, H}, true},    {{0.0, 3.0}, {T, 5.0}, true},
        {{W - T, 1.5}, {W, 3.0}, true},     {{4.8, 0.0}, {6.4, T}, true},       {{2.0, 0.0}, {3.0, T}, false},
        {{PX, 5.5}, {PX + PT, 6.4}, false}, {{PX, 1.5}, {PX + PT, 2.4}, false},
    };

    Content c;
    // Sheet border.
    c.op("1.2 w 0 G").op("20 20 1150.55 801.89 re S");
    // Walls: the outer ring and the partitions, filled, then the openings cut back to paper.
    c.op("0.55 g");
    c.rect({0, 0}, {W, H}).rect({T, T}, {W - T, H - T}).op("f*");
    c.rect({PX, T}, {PX + PT, H - T}).op("f");
    c.rect({PX + PT, PY}, {W - T, PY + PT}).op("f");
    c.op("1 g");
    for (const Opening& o : openings)
        c.rect(o.a, o.b).op("f");
    // Wall edges.
    c.op("0 G 0.9 w");
    c.rect({0, 0}, {W, H}).op("S").rect({T, T}, {W - T, H - T}).op("S");
    c.rect({PX, T}, {PX + PT, H - T}).op("S");
    c.rect({PX + PT, PY}, {W - T, PY + PT}).op("S");
    // Glass in the windows and the door leaves.
    c.op("0.4 w");
    for (const Opening& o : openings) {
        if (!o.window)
            continue;
        const bool across = std::abs(o.b.x - o.a.x) > std::abs(o.b.y - o.a.y);
        c.op("1 g").rect(o.a, o.b).op("B");
        if (across)
            c.line({o.a.x, (o.a.y + o.b.y) / 2}, {o.b.x, (o.a.y + o.b.y) / 2});
        else
            c.line({(o.a.x + o.b.x) / 2, o.a.y}, {(o.a.x + o.b.x) / 2, o.b.y});
    }
    c.door({2.0, T}, 1.0, 90.0).door({PX + PT, 6.4}, 0.9, 0.0).door({PX + PT, 2.4}, 0.9, 0.0);

    // Room names and their floor areas.
    struct Room
    {
        QByteArray name;
        Metres a;
        Metres b;
    };
    const std::vector<Room> rooms = {{"LIVING ROOM", {T, T}, {PX, H - T}},
                                     {"BEDROOM", {PX + PT, PY + PT}, {W - T, H - T}},
                                     {"KITCHEN", {PX + PT, T}, {W - T, PY}}};
    c.op("0 g");
    for (const Room& r : rooms) {
        const double cx = sheet_x((r.a.x + r.b.x) / 2);
        const double cy = sheet_y((r.a.y + r.b.y) / 2);
        const double area = (r.b.x - r.a.x) * (r.b.y - r.a.y);
        c.centred_pt(cx, cy + 4, 14, r.name);
        c.centred_pt(cx, cy - 12, 10, QByteArray::number(area, 'f', 1) + " m\xB2");
    }

    // Dimension lines. Under the plan a dimension string: the chain of the front wall's openings
    // (door, window) with the overall length beneath it; the depth to the right.
    c.op("0.5 w");
    const std::vector<double> chain = {0.0, 2.0, 3.0, 4.8, 6.4, W};
    const double chain_y = sheet_y(-0.9);
    const double dim_y = sheet_y(-1.7);
    for (double x : chain) {
        const bool end = x == chain.front() || x == chain.back();
        c.line_pt(sheet_x(x), sheet_y(-0.2), sheet_x(x), (end ? dim_y : chain_y) - 6);
        c.line_pt(sheet_x(x) - 4, chain_y - 4, sheet_x(x) + 4, chain_y + 4);
    }
    c.line_pt(sheet_x(0) - 8, chain_y, sheet_x(W) + 8, chain_y);
    for (std::size_t i = 0; i + 1 < chain.size(); ++i)
        c.centred_pt((sheet_x(chain[i]) + sheet_x(chain[i + 1])) / 2, chain_y + 4, 9,
                     QByteArray::number(std::lround((chain[i + 1] - chain[i]) * 1000.0)));
    // The overall line in three pieces, so that its measuring ends are ends of a line, where a
    // snapping click lands, and not only crossings.
    c.line_pt(sheet_x(0) - 8, dim_y, sheet_x(0), dim_y)
        .line_pt(sheet_x(0), dim_y, sheet_x(W), dim_y)
        .line_pt(sheet_x(W), dim_y, sheet_x(W) + 8, dim_y);
    for (double x : {sheet_x(0), sheet_x(W)})
        c.line_pt(x - 4, dim_y - 4, x + 4, dim_y + 4);
    c.centred_pt((sheet_x(0) + sheet_x(W)) / 2, dim_y + 5, 11, "12000");
    const double dim_x = sheet_x(W + 1.0);
    c.line_pt(sheet_x(W + 0.2), sheet_y(0), dim_x + 6, sheet_y(0))
        .line_pt(sheet_x(W + 0.2), sheet_y(H), dim_x + 6, sheet_y(H));
    c.line_pt(dim_x, sheet_y(0) - 8, dim_x, sheet_y(H) + 8);
    for (double y : {sheet_y(0), sheet_y(H)})
        c.line_pt(dim_x - 4, y - 4, dim_x + 4, y + 4);
    c.centred_pt(dim_x - 5, (sheet_y(0) + sheet_y(H)) / 2, 11, "8000", true);

    // Title block.
    c.op("1 w").op("850 20 320.55 200 re S");
    for (double y : {180.0, 140.0, 100.0, 60.0})
        c.line_pt(850, y, 1170.55, y);
    c.text_pt(860, 192, 14, "MORVALEN SAMPLE HOUSE");
    c.text_pt(860, 154, 12, "Ground floor plan");
    c.text_pt(860, 114, 11, "Scale 1:50 at A3");
    c.text_pt(860, 74, 11, "Sheet A-101      Revision A");
    c.text_pt(860, 34, 9, "Dimensions in millimetres. Walls 300 mm masonry.");

    PdfPageSpec page;
    page.media_box = {0.0, 0.0, kPageWidth, kPageHeight};
    page.content = c.bytes();
    page.helvetica = true;

    SamplePlan plan;
    plan.pdf = write_simple_pdf({page});
    plan.ratio = kRatio;
    plan.scale_from = page_point({0.0, -1.7});
    plan.scale_to = page_point({W, -1.7});
    plan.scale_metres = W;
    const double h = T / 2;
    plan.outer_wall = {page_point({h, h}), page_point({W - h, h}), page_point({W - h, H - h}),
                       page_point({h, H - h}), page_point({h, h})};
    plan.wall_length = 2.0 * ((W - T) + (H - T));
    for (const Room& r : rooms) {
        plan.rooms_area += (r.b.x - r.a.x) * (r.b.y - r.a.y);
        plan.rooms.push_back(
            {page_point(r.a), page_point({r.b.x, r.a.y}), page_point(r.b), page_point({r.a.x, r.b.y})});
        plan.lights.push_back(page_point({(r.a.x + r.b.x) / 2, (r.a.y + r.b.y) / 2 + 1.2}));
    }
    return plan;
}

} // namespace kelvoran::guide
