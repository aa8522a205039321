#include "kelvoran/auto/auto_vector.h"

#include "kelvoran/geometry/geometry_utils.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <tuple>
#include <unordered_map>

namespace kelvoran {

namespace {

bool finite(double v)
{
    return std::isfinite(v);
}

// The fill's colour, or none for a drawing that does not fill or fills below the opacity floor.
std::optional<Rgb> fill_rgb(const PdfDrawing& d)
{
    if (!drawing_has_fill(d) || !(d.alpha >= kMinDetectionOpacity))
        return std::nullopt;
    return rgb_from_pdf_color(d.color);
}

std::optional<Rgb> stroke_rgb(const PdfDrawing& d)
{
    if (!drawing_has_stroke(d) || !(drawing_stroke_opacity(d) >= kMinDetectionOpacity))
        return std::nullopt;
    return rgb_from_pdf_color(drawing_stroke_rgb(d));
}

QString label_of(const PdfDrawing& d)
{
    if (d.layer.isEmpty())
        return {};
    DrawingLabels labels;
    labels.layer = d.layer;
    return vector_draw_label(labels);
}

double usable_zoom(double zoom)
{
    return (finite(zoom) && zoom > 0.0) ? zoom : 1.0;
}

// PDF length in metres: through the zoom and scale, or unconverted without a scale.
double to_metres(double pdf_length, double zoom, double pxpm)
{
    if (pxpm > 0.0 && finite(pxpm))
        return pdf_length * usable_zoom(zoom) / pxpm;
    return pdf_length;
}

long long round_even(double v)
{
    if (!finite(v))
        return 0;
    const double r = std::nearbyint(std::clamp(v, -4.0e18, 4.0e18));
    return static_cast<long long>(r);
}

QString rgb_text(const std::optional<Rgb>& c)
{
    if (!c)
        return QStringLiteral("-");
    return QStringLiteral("%1,%2,%3").arg(c->r).arg(c->g).arg(c->b);
}

std::optional<PdfRect> drawing_rect(const PdfDrawing& d)
{
    const PdfRect& r = d.bounds;
    if (!finite(r.x0) || !finite(r.y0) || !finite(r.x1) || !finite(r.y1))
        return std::nullopt;
    if (r.x1 < r.x0 || r.y1 < r.y0)
        return std::nullopt;
    return r;
}

std::optional<PdfRect> path_item_bounds(const PathItem& item);

// The rectangle a symbol is sized by: the path's own extent. A stroke's painted bounds reach past
// the path by up to half the width times the miter limit (five widths by default), which would
// make a ring of 20 points one of 30, and a copy cut to a sample, whose bounds are its items',
// another size than the same copy on the page.
std::optional<PdfRect> symbol_rect(const PdfDrawing& d)
{
    if (!drawing_has_stroke(d))
        return drawing_rect(d);
    std::optional<PdfRect> joined;
    for (const PathItem& item : d.items) {
        const std::optional<PdfRect> r = path_item_bounds(item);
        if (!r)
            continue;
        joined = joined ? PdfRect{std::min(joined->x0, r->x0), std::min(joined->y0, r->y0),
                                  std::max(joined->x1, r->x1), std::max(joined->y1, r->y1)}
                        : *r;
    }
    if (!joined)
        return drawing_rect(d);
    return joined;
}

// Whether the drawing's bounds meet the rectangle; bounds of no width or height (a straight line)
// count as a hundredth of a point thick, so a line still reaches the rectangle it crosses.
bool reaches_rect(const PdfDrawing& d, const PdfRect& rect)
{
    const std::optional<PdfRect> r = drawing_rect(d);
    return r && rects_overlap(PdfRect{r->x0 - 0.01, r->y0 - 0.01, r->x1 + 0.01, r->y1 + 0.01}, rect);
}

} // namespace

// ---- Sample ---------------------------------------------------------------------------------------

int quantise_channel(int value)
{
    const long long q = round_even(static_cast<double>(value) / 16.0) * 16;
    return static_cast<int>(std::clamp<long long>(q, 0, 255));
}

double profile_render_zoom(double scene_zoom, const PdfRect& rect)
{
    double zoom = std::max(1.0, std::min(usable_zoom(scene_zoom), 2.5));
    const double w = std::max(0.0, rect.width());
    const double h = std::max(0.0, rect.height());
    if (finite(w) && finite(h) && w * h * zoom * zoom > kProfileRenderPixelCap && w * h > 0.0) {
        zoom = std::sqrt(kProfileRenderPixelCap / (w * h));
        // The render rounds each side out to whole pixels, up to two more than its exact span, which
        // on a thin sample (two points wide, a page tall) would add half the cap again: the zoom is
        // the largest at which (w z + 2) (h z + 2) stays within the cap.
        const double sum = w + h;
        const double fitted = (std::sqrt(sum * sum + w * h * (kProfileRenderPixelCap - 4.0)) - sum) / (w * h);
        if (finite(fitted) && fitted > 0.0)
            zoom = std::min(zoom, fitted);
    }
    return zoom;
}

std::optional<SampleProfile> sample_profile_from_pixels(const QImage& image)
{
    if (image.isNull())
        return std::nullopt;
    const QImage rgb =
        image.format() == QImage::Format_RGB888 ? image : image.convertToFormat(QImage::Format_RGB888);
    const long long count = static_cast<long long>(rgb.width()) * rgb.height();
    if (count <= 0)
        return std::nullopt;
    const long long k = std::max<long long>(1, count / kProfilePixelTarget);
    std::map<int, long long> counts;
    std::vector<int> first_seen;
    long long total = 0;
    for (long long i = 0; i < count; i += k) {
        const int x = static_cast<int>(i % rgb.width());
        const int y = static_cast<int>(i / rgb.width());
        const uchar* p = rgb.constScanLine(y) + 3 * x;
        const int r = p[0], g = p[1], b = p[2];
        if (r > 246 && g > 246 && b > 246)
            continue;
        if (r < 25 && g < 25 && b < 25)
            continue;
        const int hi = std::max({r, g, b});
        const int lo = std::min({r, g, b});
        if (hi - lo < 8 && r + g + b > 675)
            continue;
        const int key = (quantise_channel(r) << 16) | (quantise_channel(g) << 8) | quantise_channel(b);
        auto [it, fresh] = counts.emplace(key, 0);
        if (fresh)
            first_seen.push_back(key);
        ++it->second;
        ++total;
    }
    if (total == 0)
        return std::nullopt;
    std::stable_sort(first_seen.begin(), first_seen.end(),
                     [&counts](int a, int b) { return counts[a] > counts[b]; });
    SampleProfile profile;
    profile.total = static_cast<int>(std::min<long long>(total, std::numeric_limits<int>::max()));
    for (std::size_t i = 0; i < first_seen.size() && i < 20; ++i) {
        const double coverage = static_cast<double>(counts[first_seen[i]]) / static_cast<double>(total);
        if (coverage < 0.0025)
            continue;
        const int key = first_seen[i];
        profile.colors.emplace_back(Rgb{(key >> 16) & 255, (key >> 8) & 255, key & 255}, coverage);
    }
    return profile;
}

std::optional<PdfRect> path_item_rect(const PathItem& item)
{
    if (item.op == PathOp::Rect) {
        const PdfRect& r = item.rect;
        if (!finite(r.x0) || !finite(r.y0) || !finite(r.x1) || !finite(r.y1) || r.is_empty())
            return std::nullopt;
        return r;
    }
    const int n = item.op == PathOp::Line ? 2 : item.op == PathOp::Curve ? 4 : 1;
    PdfRect out{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    bool any = false;
    for (int i = 0; i < n; ++i) {
        const PdfPoint& p = item.points[static_cast<std::size_t>(i)];
        if (!finite(p.x) || !finite(p.y))
            continue;
        // A point counts as a small square, so a horizontal line still has a height.
        out.x0 = std::min(out.x0, p.x - 0.01);
        out.y0 = std::min(out.y0, p.y - 0.01);
        out.x1 = std::max(out.x1, p.x + 0.01);
        out.y1 = std::max(out.y1, p.y + 0.01);
        any = true;
    }
    if (!any || out.is_empty())
        return std::nullopt;
    return out;
}

namespace {

std::optional<PdfRect> path_item_bounds(const PathItem& item)
{
    return path_item_rect(item);
}

} // namespace

bool rects_overlap(const PdfRect& a, const PdfRect& b)
{
    const double x0 = std::max(a.x0, b.x0);
    const double y0 = std::max(a.y0, b.y0);
    const double x1 = std::min(a.x1, b.x1);
    const double y1 = std::min(a.y1, b.y1);
    return x1 > x0 && y1 > y0;
}

std::optional<PdfDrawing> drawing_clipped_to_rect(const PdfDrawing& drawing, const PdfRect& rect)
{
    if (!reaches_rect(drawing, rect))
        return std::nullopt;
    bool has_items = false;
    for (const PathItem& item : drawing.items)
        if (item.op != PathOp::Move && item.op != PathOp::Close)
            has_items = true;
    if (!has_items)
        return drawing;
    PdfDrawing out = drawing;
    out.items.clear();
    std::optional<PdfRect> joined;
    for (const PathItem& item : drawing.items) {
        if (item.op == PathOp::Move || item.op == PathOp::Close)
            continue;
        const std::optional<PdfRect> r = path_item_rect(item);
        if (!r || !rects_overlap(*r, rect))
            continue;
        // Each kept item starts a path of its own, so the lines stay where they were.
        if (item.op != PathOp::Rect) {
            out.items.push_back(PathItem{PathOp::Move, {{item.points[0], {}, {}, {}}}, {}});
        }
        out.items.push_back(item);
        if (!joined)
            joined = *r;
        else
            joined = PdfRect{std::min(joined->x0, r->x0), std::min(joined->y0, r->y0),
                             std::max(joined->x1, r->x1), std::max(joined->y1, r->y1)};
    }
    if (!joined)
        return std::nullopt;
    out.bounds = *joined;
    return out;
}

std::vector<PdfDrawing> drawings_clipped_to_rect(const std::vector<PdfDrawing>& drawings, const PdfRect& rect)
{
    std::vector<PdfDrawing> out;
    // Most of a page's drawings lie outside a sample: they are passed over here, without a call.
    for (const PdfDrawing& d : drawings)
        if (reaches_rect(d, rect))
            if (std::optional<PdfDrawing> clipped = drawing_clipped_to_rect(d, rect))
                out.push_back(std::move(*clipped));
    return out;
}

// ---- Lines ----------------------------------------------------------------------------------------

int line_width_key(double width)
{
    return static_cast<int>(std::clamp<long long>(round_even(width * 100.0), -1000000000LL, 1000000000LL));
}

std::vector<LineStyleRow> line_style_rows(const std::vector<PdfDrawing>& sample, const PdfRect& page_rect,
                                          double zoom, double pxpm)
{
    using Key = std::tuple<int, int, int, int, QString, QString>;
    std::map<Key, std::size_t> index;
    std::vector<LineStyleRow> rows;
    // A page draws run after run in one style: the last drawing's row is tried before the index.
    std::optional<Key> last_key;
    std::size_t last_row = 0;
    for (const PdfDrawing& d : sample) {
        if (!reaches_rect(d, page_rect))
            continue;
        const std::optional<Rgb> color = stroke_rgb(d);
        if (!color)
            continue;
        const double width = finite(d.line_width) ? double(d.line_width) : 0.0;
        const QString label = label_of(d);
        const double metres = to_metres(linear_paths_length(d), zoom, pxpm);
        Key key{color->r, color->g, color->b, line_width_key(width), d.dashes, label};
        if (!last_key || *last_key != key) {
            // Looked up before it is put in: most drawings are of a style already met.
            auto it = index.find(key);
            if (it == index.end()) {
                it = index.emplace(key, rows.size()).first;
                LineStyleRow row;
                // The label is part of the key, so the row's style keeps the one it is made with.
                row.style = LineStyle{*color, width, d.dashes, label};
                rows.push_back(row);
            }
            last_row = it->second;
            last_key = std::move(key);
        }
        LineStyleRow& row = rows[last_row];
        ++row.draws;
        if (finite(metres))
            row.length_m += metres;
        if (!label.isEmpty())
            row.labels.insert(label);
    }
    std::vector<LineStyleRow> kept;
    for (LineStyleRow& row : rows)
        if (row.length_m > kMinLineLengthM)
            kept.push_back(std::move(row));
    std::stable_sort(kept.begin(), kept.end(), [](const LineStyleRow& a, const LineStyleRow& b) {
        if (a.length_m != b.length_m)
            return a.length_m > b.length_m;
        return a.draws > b.draws;
    });
    if (kept.size() > kMaxLineStyleRows)
        kept.resize(kMaxLineStyleRows);
    return kept;
}

bool drawing_matches_line_style(const PdfDrawing& d, const LineStyle& style)
{
    if (!drawing_has_stroke(d) || !(drawing_stroke_opacity(d) >= kMinDetectionOpacity))
        return false;
    const std::array<float, 3>& c = drawing_stroke_rgb(d);
    const double r = double(c[0]) * 255.0;
    const double g = double(c[1]) * 255.0;
    const double b = double(c[2]) * 255.0;
    const double distance =
        std::sqrt((r - style.color.r) * (r - style.color.r) + (g - style.color.g) * (g - style.color.g) +
                  (b - style.color.b) * (b - style.color.b));
    if (!(distance <= 8.0))
        return false;
    const double width = finite(d.line_width) ? double(d.line_width) : 0.0;
    // Widths come as single precision: a millionth of slack keeps the limits themselves in.
    if (!(std::abs(width - style.width) <= std::max(0.05, 0.12 * style.width) + 1e-6))
        return false;
    if (d.dashes != style.dashes)
        return false;
    return style.label.isEmpty() || label_of(d) == style.label;
}

std::vector<PointList> line_paths_for_styles(const std::vector<PdfDrawing>& page,
                                             const std::vector<LineStyle>& styles, const PdfRect& page_rect,
                                             const PageMapping& mapping, double pxpm)
{
    struct Found
    {
        PointList points;
        double length = 0.0;
    };
    std::vector<Found> found;
    if (styles.empty())
        return {};
    for (const PdfDrawing& d : page) {
        bool match = false;
        for (const LineStyle& style : styles)
            if (drawing_matches_line_style(d, style)) {
                match = true;
                break;
            }
        if (!match)
            continue;
        if (!reaches_rect(d, page_rect))
            continue;
        for (const PdfPath& path : extract_linear_paths(d)) {
            if (path.size() < 2)
                continue;
            PointList scene;
            scene.reserve(path.size());
            bool ok = true;
            for (const PdfPoint& p : path) {
                const Point s = mapping.to_scene(p);
                if (!finite(s.x) || !finite(s.y)) {
                    ok = false;
                    break;
                }
                // A line's start repeats the point before it: one Linear point for both.
                if (scene.empty() || scene.back() != s)
                    scene.push_back(s);
            }
            if (!ok || scene.size() < 2)
                continue;
            const double length = polyline_length(scene);
            const double metres = pxpm > 0.0 ? length / pxpm : length;
            // A tolerance of a millionth keeps a path of exactly 0.2 m.
            if (!finite(metres) || metres < kMinLineLengthM - 1e-9)
                continue;
            found.push_back(Found{std::move(scene), length});
        }
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const Found& a, const Found& b) { return a.length > b.length; });
    std::vector<PointList> out;
    out.reserve(found.size());
    for (Found& f : found)
        out.push_back(std::move(f.points));
    return out;
}

QString linear_batch_note(int first, int last, int all)
{
    if (all <= kLineBatchSize)
        return QStringLiteral("Auto Vector linear");
    return QStringLiteral("Auto Vector linear (%1-%2)").arg(first).arg(last);
}

// ---- Counts ---------------------------------------------------------------------------------------

std::optional<QString> count_signature(const PdfDrawing& d, double zoom, double pxpm)
{
    const std::optional<PdfRect> r = symbol_rect(d);
    if (!r)
        return std::nullopt;
    const double w = to_metres(r->width(), zoom, pxpm);
    const double h = to_metres(r->height(), zoom, pxpm);
    if (!finite(w) || !finite(h))
        return std::nullopt;
    const double shorter = std::min(w, h);
    const double longer = std::max(w, h);
    if (shorter <= 0.03 || longer < 0.2 || longer > 1.15 || longer / std::max(shorter, 0.01) > 3.5)
        return std::nullopt;
    const std::optional<Rgb> fill = fill_rgb(d);
    const std::optional<Rgb> stroke = stroke_rgb(d);
    if (!fill && !stroke)
        return std::nullopt;
    const bool filled = fill.has_value();
    QString ops;
    int items = 0;
    bool curve = false;
    for (const PathItem& item : d.items) {
        if (item.op == PathOp::Move || item.op == PathOp::Close)
            continue;
        const char* op = item.op == PathOp::Line ? "l" : item.op == PathOp::Curve ? "c" : "re";
        if (item.op == PathOp::Curve)
            curve = true;
        if (items < 12)
            ops += QLatin1String(op);
        ++items;
    }
    if (items < 3 && !curve && !filled)
        return std::nullopt;
    // A plain fill has no width; a stroke's width counts, also beside a fill.
    const double width = drawing_has_stroke(d) && finite(d.line_width) ? double(d.line_width) : 0.0;
    return QStringLiteral("%1|%2|%3|%4|%5|%6")
        .arg(rgb_text(fill), rgb_text(stroke))
        .arg(line_width_key(width))
        .arg(round_even(shorter * 10.0))
        .arg(round_even(longer * 10.0))
        .arg(ops);
}

std::vector<PdfRect> count_excluded_rects(const PdfRect& page_rect, const PdfPageText* text)
{
    std::vector<PdfRect> out;
    if (text == nullptr || text->blocks.empty())
        return out;
    const double pw = std::max(page_rect.width(), 1.0);
    const double ph = std::max(page_rect.height(), 1.0);
    int counts[8][6] = {};
    for (const PdfTextBlock& block : text->blocks) {
        QString content;
        for (const PdfTextLine& line : block.lines)
            for (const PdfTextChar& c : line.chars)
                content += QString::fromUcs4(&c.code, 1);
        if (content.trimmed().size() < 4)
            continue;
        if (!(block.box.width() > 0.0) || !(block.box.height() > 0.0))
            continue;
        const double cx = (block.box.x0 + block.box.x1) / 2.0;
        const double cy = (block.box.y0 + block.box.y1) / 2.0;
        if (!finite(cx) || !finite(cy))
            continue;
        const int col = static_cast<int>(std::clamp(std::floor((cx - page_rect.x0) / pw * 8.0), 0.0, 7.0));
        const int row = static_cast<int>(std::clamp(std::floor((cy - page_rect.y0) / ph * 6.0), 0.0, 5.0));
        ++counts[col][row];
    }
    const double cw = page_rect.width() / 8.0;
    const double ch = page_rect.height() / 6.0;
    for (int col = 0; col < 8; ++col) {
        for (int row = 0; row < 6; ++row) {
            const bool margin = col == 0 || col >= 6 || row >= 4;
            if (counts[col][row] < (margin ? 5 : 14))
                continue;
            PdfRect cell{page_rect.x0 + col * cw - 0.18 * cw, page_rect.y0 + row * ch - 0.18 * ch,
                         page_rect.x0 + (col + 1) * cw + 0.18 * cw,
                         page_rect.y0 + (row + 1) * ch + 0.18 * ch};
            cell.x0 = std::max(cell.x0, page_rect.x0);
            cell.y0 = std::max(cell.y0, page_rect.y0);
            cell.x1 = std::min(cell.x1, page_rect.x1);
            cell.y1 = std::min(cell.y1, page_rect.y1);
            if (!cell.is_empty())
                out.push_back(cell);
        }
    }
    return out;
}

bool count_point_allowed(const std::vector<PdfRect>& excluded, double x, double y)
{
    for (const PdfRect& r : excluded)
        if (x >= r.x0 && x <= r.x1 && y >= r.y0 && y <= r.y1)
            return false;
    return true;
}

bool is_composite_signature(const QString& signature)
{
    return signature.startsWith(QLatin1String("composite|"));
}

QString color_token(const std::optional<Rgb>& color)
{
    if (!color)
        return QStringLiteral("-");
    return QStringLiteral("%1:%2:%3").arg(color->r / 32).arg(color->g / 32).arg(color->b / 32);
}

namespace {

struct CompositePart
{
    std::size_t index = 0;
    PdfRect rect;
    double area = 0.0;
};

struct Cluster
{
    PdfRect rect;
    std::vector<int> parts;
};

PdfRect merged_rect(const PdfRect& a, const PdfRect& b)
{
    return PdfRect{std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

// Grid cells of the clustering: a rectangle grown by the join gap covers cells [i0, i1] x [j0, j1].
struct CellRange
{
    long long i0, i1, j0, j1;
};

long long cell_of(double v, double cell)
{
    return static_cast<long long>(std::clamp(std::floor(v / cell), -1.0e12, 1.0e12));
}

CellRange rect_cells(const PdfRect& r, double gap, double cell)
{
    return CellRange{cell_of(r.x0 - gap, cell), cell_of(r.x1 + gap, cell), cell_of(r.y0 - gap, cell),
                     cell_of(r.y1 + gap, cell)};
}

struct CellKeyHash
{
    std::size_t operator()(const std::pair<long long, long long>& k) const noexcept
    {
        return std::hash<long long>()(k.first * 1000003LL ^ k.second);
    }
};

// The clusters registered in each grid cell: one array over the cells of the parts' area when that
// is not too many, a hashed map of the cells in use otherwise (coordinates far apart).
class ClusterCells
{
public:
    ClusterCells(const CellRange& area)
        : area_(area)
    {
        const double cols = double(area.i1) - double(area.i0) + 1.0;
        const double rows = double(area.j1) - double(area.j0) + 1.0;
        if (cols > 0.0 && rows > 0.0 && cols * rows <= kMaxDenseCells) {
            cols_ = static_cast<long long>(cols);
            dense_.resize(static_cast<std::size_t>(cols * rows));
        }
    }
    const std::vector<int>* find(long long i, long long j) const
    {
        if (cols_ > 0) {
            if (i < area_.i0 || i > area_.i1 || j < area_.j0 || j > area_.j1)
                return nullptr;
            const std::vector<int>& cell = dense_[index(i, j)];
            return cell.empty() ? nullptr : &cell;
        }
        const auto it = sparse_.find({i, j});
        return it == sparse_.end() ? nullptr : &it->second;
    }
    void add(long long i, long long j, int cluster)
    {
        if (cols_ > 0 && i >= area_.i0 && i <= area_.i1 && j >= area_.j0 && j <= area_.j1)
            dense_[index(i, j)].push_back(cluster);
        else if (cols_ == 0)
            sparse_[{i, j}].push_back(cluster);
    }

private:
    static constexpr double kMaxDenseCells = 4.0e6;
    std::size_t index(long long i, long long j) const
    {
        return static_cast<std::size_t>((j - area_.j0) * cols_ + (i - area_.i0));
    }
    CellRange area_;
    long long cols_ = 0;
    std::vector<std::vector<int>> dense_;
    std::unordered_map<std::pair<long long, long long>, std::vector<int>, CellKeyHash> sparse_;
};

// A layout token's colour as a number that sorts as its text does: "-" (no colour) before any
// "r:g:b" of the channels divided by 32, which sort as the digits they are.
int color_code(const std::optional<Rgb>& color)
{
    return color ? (color->r / 32) * 64 + (color->g / 32) * 8 + color->b / 32 : -1;
}

QString color_code_token(long long code)
{
    if (code < 0)
        return QStringLiteral("-");
    return QStringLiteral("%1:%2:%3").arg(code / 64).arg(code / 8 % 8).arg(code % 8);
}

// A composite signature's parts as numbers: the short and long sides, the part count, then six
// numbers for each layout token (place, size, fill and stroke codes), the tokens sorted. Equal keys
// are equal signatures, and the text is written only for the rows handed back.
using CompositeKey = std::vector<long long>;

QString composite_signature_text(const CompositeKey& key)
{
    QString layout;
    for (std::size_t t = 3; t + 6 <= key.size(); t += 6) {
        if (!layout.isEmpty())
            layout += QLatin1Char(';');
        layout += QStringLiteral("%1,%2,%3,%4,%5,%6")
                      .arg(key[t])
                      .arg(key[t + 1])
                      .arg(key[t + 2])
                      .arg(key[t + 3])
                      .arg(color_code_token(key[t + 4]), color_code_token(key[t + 5]));
    }
    return QStringLiteral("composite|%1|%2|%3|%4").arg(key[0]).arg(key[1]).arg(key[2]).arg(layout);
}

bool has_path_items(const PdfDrawing& d)
{
    for (const PathItem& item : d.items)
        if (item.op != PathOp::Move && item.op != PathOp::Close)
            return true;
    return false;
}

} // namespace

std::vector<SymbolRow> composite_symbol_rows(const std::vector<PdfDrawing>& drawings,
                                             const PdfRect& page_rect, const std::vector<PdfRect>& excluded,
                                             double zoom, double pxpm)
{
    if (drawings.empty() || !(pxpm > 0.0) || !finite(pxpm))
        return {};
    const double z = usable_zoom(zoom);
    std::vector<CompositePart> parts;
    for (std::size_t i = 0; i < drawings.size(); ++i) {
        const PdfDrawing& d = drawings[i];
        const std::optional<PdfRect> r = symbol_rect(d);
        if (!r || !rects_overlap(*r, page_rect))
            continue;
        const double w = to_metres(r->width(), zoom, pxpm);
        const double h = to_metres(r->height(), zoom, pxpm);
        if (!(w > 0.015) || !(h > 0.015) || std::max(w, h) > 0.85)
            continue;
        if (!count_point_allowed(excluded, (r->x0 + r->x1) / 2.0, (r->y0 + r->y1) / 2.0))
            continue;
        const bool filled = fill_rgb(d).has_value();
        if (!filled && !stroke_rgb(d))
            continue;
        if (!filled && !has_path_items(d))
            continue;
        parts.push_back(CompositePart{i, *r, r->width() * r->height()});
    }
    if (parts.empty())
        return {};
    if (parts.size() > kMaxCompositeParts) {
        std::nth_element(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(kMaxCompositeParts),
                         parts.end(),
                         [](const CompositePart& a, const CompositePart& b) { return a.area > b.area; });
        parts.resize(kMaxCompositeParts);
        std::sort(parts.begin(), parts.end(),
                  [](const CompositePart& a, const CompositePart& b) { return a.index < b.index; });
    }

    const double gap = std::max(0.1 * pxpm / z, 5.0);
    const double cell = std::max(2.0 * gap, 10.0);
    const double gap2 = gap * gap;
    // The limits of a merged symbol in PDF units: 1.1 m long, sides counted as at least 1 cm.
    const double max_symbol_pdf = 1.1 * pxpm / z;
    const double min_side_pdf = 0.01 * pxpm / z;
    const auto metres = [&](double pdf) { return to_metres(pdf, zoom, pxpm); };
    std::vector<Cluster> clusters;
    PdfRect parts_area = parts.front().rect;
    for (const CompositePart& part : parts)
        parts_area = merged_rect(parts_area, part.rect);
    ClusterCells grid(rect_cells(parts_area, gap, cell));
    // The part that last looked at a cluster, so that a cluster met in several cells counts once.
    std::vector<int> seen_by;
    std::vector<int> candidates;
    for (int p = 0; p < static_cast<int>(parts.size()); ++p) {
        const PdfRect& pr = parts[static_cast<std::size_t>(p)].rect;
        const CellRange range = rect_cells(pr, gap, cell);
        candidates.clear();
        for (long long i = range.i0; i <= range.i1 && candidates.size() < kMaxClusterCandidates; ++i)
            for (long long j = range.j0; j <= range.j1 && candidates.size() < kMaxClusterCandidates; ++j) {
                const std::vector<int>* registered = grid.find(i, j);
                if (registered == nullptr)
                    continue;
                for (int c : *registered) {
                    if (seen_by[static_cast<std::size_t>(c)] == p)
                        continue;
                    seen_by[static_cast<std::size_t>(c)] = p;
                    candidates.push_back(c);
                    if (candidates.size() >= kMaxClusterCandidates)
                        break;
                }
            }
        int best = -1;
        // Squared gaps: the nearest candidate wins, and most fail on one axis before any root.
        double best_gap2 = std::numeric_limits<double>::infinity();
        for (int c : candidates) {
            const PdfRect& cr = clusters[static_cast<std::size_t>(c)].rect;
            const double dx = std::max({0.0, pr.x0 - cr.x1, cr.x0 - pr.x1});
            const double dy = std::max({0.0, pr.y0 - cr.y1, cr.y0 - pr.y1});
            if (dx > gap || dy > gap)
                continue;
            const double between2 = dx * dx + dy * dy;
            if (!(between2 <= gap2) || !(between2 < best_gap2))
                continue;
            const PdfRect m = merged_rect(pr, cr);
            const double longer = std::max(m.width(), m.height());
            const double shorter = std::min(m.width(), m.height());
            if (longer > max_symbol_pdf || longer / std::max(shorter, min_side_pdf) > 3.5)
                continue;
            best = c;
            best_gap2 = between2;
        }
        std::optional<CellRange> before;
        if (best < 0) {
            best = static_cast<int>(clusters.size());
            clusters.push_back(Cluster{pr, {}});
            seen_by.push_back(p);
        } else {
            Cluster& joined = clusters[static_cast<std::size_t>(best)];
            before = rect_cells(joined.rect, gap, cell);
            joined.rect = merged_rect(joined.rect, pr);
        }
        Cluster& cluster = clusters[static_cast<std::size_t>(best)];
        cluster.parts.push_back(p);
        // Registered in every cell of its grown rectangle; cells it was in already keep it once.
        const CellRange now = rect_cells(cluster.rect, gap, cell);
        for (long long i = now.i0; i <= now.i1; ++i)
            for (long long j = now.j0; j <= now.j1; ++j) {
                if (before && i >= before->i0 && i <= before->i1 && j >= before->j0 && j <= before->j1)
                    continue;
                grid.add(i, j, best);
            }
    }

    std::map<CompositeKey, std::size_t> index;
    std::vector<SymbolRow> rows;
    // Each row's key, held by the index, and the parts of its sample: its drawings are copied only
    // for the rows handed back.
    std::vector<const CompositeKey*> keys;
    std::vector<std::vector<int>> row_parts;
    for (const Cluster& cluster : clusters) {
        if (cluster.parts.size() < 2)
            continue;
        const PdfRect& cr = cluster.rect;
        const double w = metres(cr.width());
        const double h = metres(cr.height());
        const double longer = std::max(w, h);
        const double shorter = std::min(w, h);
        if (!(longer >= 0.12) || longer > 1.1 || longer / std::max(shorter, 0.01) > 3.5)
            continue;
        const double cx = (cr.x0 + cr.x1) / 2.0;
        const double cy = (cr.y0 + cr.y1) / 2.0;
        if (!count_point_allowed(excluded, cx, cy))
            continue;
        double covered = 0.0;
        for (int p : cluster.parts)
            covered += parts[static_cast<std::size_t>(p)].area;
        const double coverage = covered / std::max(cr.width() * cr.height(), 1.0);
        if (!(coverage >= 0.004) || coverage > 1.25)
            continue;
        std::vector<int> largest = cluster.parts;
        std::stable_sort(largest.begin(), largest.end(), [&parts](int a, int b) {
            return parts[static_cast<std::size_t>(a)].area > parts[static_cast<std::size_t>(b)].area;
        });
        if (largest.size() > kMaxLayoutParts)
            largest.resize(kMaxLayoutParts);
        using Token = std::array<long long, 6>;
        std::vector<Token> tokens;
        const double cw = std::max(cr.width(), 1.0);
        const double ch = std::max(cr.height(), 1.0);
        for (int p : largest) {
            const PdfRect& r = parts[static_cast<std::size_t>(p)].rect;
            const PdfDrawing& d = drawings[parts[static_cast<std::size_t>(p)].index];
            tokens.push_back(Token{round_even(((r.x0 + r.x1) / 2.0 - cr.x0) / cw * 6.0),
                                   round_even(((r.y0 + r.y1) / 2.0 - cr.y0) / ch * 6.0),
                                   std::max(1LL, round_even(r.width() / cw * 6.0)),
                                   std::max(1LL, round_even(r.height() / ch * 6.0)), color_code(fill_rgb(d)),
                                   color_code(stroke_rgb(d))});
        }
        std::sort(tokens.begin(), tokens.end());
        CompositeKey key{round_even(shorter * 10.0), round_even(longer * 10.0),
                         static_cast<long long>(std::min(cluster.parts.size(), kMaxLayoutParts))};
        key.reserve(3 + 6 * tokens.size());
        for (const Token& t : tokens)
            key.insert(key.end(), t.begin(), t.end());
        auto [it, fresh] = index.emplace(std::move(key), rows.size());
        if (fresh) {
            SymbolRow row;
            row.composite = true;
            rows.push_back(std::move(row));
            keys.push_back(&it->first);
            row_parts.emplace_back();
        }
        SymbolRow& row = rows[it->second];
        std::vector<int>& sample = row_parts[it->second];
        if (fresh || largest.size() > sample.size())
            sample = std::move(largest);
        ++row.draws;
        row.centers.push_back(PdfPoint{cx, cy});
        row.width_m = std::max(row.width_m, w);
        row.height_m = std::max(row.height_m, h);
        for (int p : cluster.parts) {
            const QString label = label_of(drawings[parts[static_cast<std::size_t>(p)].index]);
            if (!label.isEmpty())
                row.labels.insert(label);
        }
    }
    std::vector<std::size_t> order;
    for (std::size_t r = 0; r < rows.size(); ++r)
        if (rows[r].draws >= 2)
            order.push_back(r);
    std::stable_sort(order.begin(), order.end(), [&rows, &row_parts](std::size_t a, std::size_t b) {
        if (rows[a].draws != rows[b].draws)
            return rows[a].draws > rows[b].draws;
        return row_parts[a].size() > row_parts[b].size();
    });
    if (order.size() > kMaxCompositeRows)
        order.resize(kMaxCompositeRows);
    std::vector<SymbolRow> kept;
    kept.reserve(order.size());
    for (std::size_t r : order) {
        rows[r].signature = composite_signature_text(*keys[r]);
        for (int p : row_parts[r])
            rows[r].parts.push_back(drawings[parts[static_cast<std::size_t>(p)].index]);
        kept.push_back(std::move(rows[r]));
    }
    return kept;
}

std::vector<SymbolRow> symbol_rows(const std::vector<PdfDrawing>& sample, const PdfRect& page_rect,
                                   const std::vector<PdfRect>& excluded, double zoom, double pxpm)
{
    std::map<QString, std::size_t> index;
    std::vector<SymbolRow> rows;
    for (const PdfDrawing& d : sample) {
        const std::optional<PdfRect> r = symbol_rect(d);
        if (!r || !rects_overlap(*r, page_rect))
            continue;
        if (!count_point_allowed(excluded, (r->x0 + r->x1) / 2.0, (r->y0 + r->y1) / 2.0))
            continue;
        const std::optional<QString> signature = count_signature(d, zoom, pxpm);
        if (!signature)
            continue;
        auto [it, fresh] = index.emplace(*signature, rows.size());
        if (fresh) {
            SymbolRow row;
            row.signature = *signature;
            row.sample = d;
            row.fill = fill_rgb(d);
            row.stroke = stroke_rgb(d);
            rows.push_back(std::move(row));
        }
        SymbolRow& row = rows[it->second];
        ++row.draws;
        const QString label = label_of(d);
        if (!label.isEmpty())
            row.labels.insert(label);
        row.width_m = std::max(row.width_m, to_metres(r->width(), zoom, pxpm));
        row.height_m = std::max(row.height_m, to_metres(r->height(), zoom, pxpm));
    }
    std::vector<SymbolRow> kept;
    for (SymbolRow& row : rows)
        if (row.draws >= 2)
            kept.push_back(std::move(row));
    std::stable_sort(kept.begin(), kept.end(),
                     [](const SymbolRow& a, const SymbolRow& b) { return a.draws > b.draws; });
    std::vector<SymbolRow> out = composite_symbol_rows(sample, page_rect, excluded, zoom, pxpm);
    for (SymbolRow& row : kept)
        out.push_back(std::move(row));
    if (out.size() > kMaxSymbolRows)
        out.resize(kMaxSymbolRows);
    return out;
}

double count_dedupe_distance(double pxpm)
{
    return pxpm > 0.0 && finite(pxpm) ? std::max(8.0, 0.25 * pxpm) : 12.0;
}

PointGrid::PointGrid(double cell)
    : cell_(cell > 0.0 && finite(cell) ? cell : 1.0)
{
}

void PointGrid::add(const Point& p)
{
    cells_[{static_cast<long long>(std::floor(p.x / cell_)), static_cast<long long>(std::floor(p.y / cell_))}]
        .push_back(p);
}

bool PointGrid::any_within(const Point& p, double d) const
{
    const long long cx = static_cast<long long>(std::floor(p.x / cell_));
    const long long cy = static_cast<long long>(std::floor(p.y / cell_));
    const long long reach = std::max<long long>(1, static_cast<long long>(std::ceil(d / cell_)));
    for (long long i = cx - reach; i <= cx + reach; ++i) {
        for (long long j = cy - reach; j <= cy + reach; ++j) {
            const auto it = cells_.find({i, j});
            if (it == cells_.end())
                continue;
            for (const Point& q : it->second)
                if ((q.x - p.x) * (q.x - p.x) + (q.y - p.y) * (q.y - p.y) <= d * d)
                    return true;
        }
    }
    return false;
}

SymbolMatches symbol_matches(const std::vector<PdfDrawing>& page, const std::set<QString>& signatures,
                             const PdfRect& page_rect, const std::vector<PdfRect>& excluded,
                             const PageMapping& mapping, double zoom, double pxpm, const PointList& existing)
{
    SymbolMatches out;
    if (signatures.empty())
        return out;
    const double d = count_dedupe_distance(pxpm);
    PointGrid old(d);
    for (const Point& p : existing)
        old.add(p);
    PointGrid kept(d);
    const auto keep = [&](const Point& s) {
        if (!finite(s.x) || !finite(s.y))
            return;
        if (old.any_within(s, d) || kept.any_within(s, d))
            return;
        kept.add(s);
        if (out.points.size() < kMaxCountsPerRun)
            out.points.push_back(s);
        else
            ++out.left_out;
    };
    // Both kinds in one run: the copies of chosen composite symbols, then the single drawings,
    // under one de-duplication and one cap.
    if (std::any_of(signatures.begin(), signatures.end(), is_composite_signature)) {
        for (const SymbolRow& row : composite_symbol_rows(page, page_rect, excluded, zoom, pxpm)) {
            if (signatures.count(row.signature) == 0)
                continue;
            for (const PdfPoint& c : row.centers)
                if (count_point_allowed(excluded, c.x, c.y))
                    keep(mapping.to_scene(c.x, c.y));
        }
    }
    // No drawing alone has a composite signature: with only composite symbols chosen there is no
    // single drawing to look at.
    if (std::all_of(signatures.begin(), signatures.end(), is_composite_signature))
        return out;
    for (const PdfDrawing& drawing : page) {
        const std::optional<PdfRect> r = symbol_rect(drawing);
        if (!r || !rects_overlap(*r, page_rect))
            continue;
        const double cx = (r->x0 + r->x1) / 2.0;
        const double cy = (r->y0 + r->y1) / 2.0;
        const std::optional<QString> signature = count_signature(drawing, zoom, pxpm);
        if (!signature || signatures.count(*signature) == 0)
            continue;
        if (!count_point_allowed(excluded, cx, cy))
            continue;
        keep(mapping.to_scene(cx, cy));
    }
    return out;
}

} // namespace kelvoran
