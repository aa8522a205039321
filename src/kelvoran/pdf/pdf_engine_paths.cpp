#include "kelvoran/pdf/pdf_engine_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace kelvoran {

// ---- Path extraction ------------------------------------------------------------------------------

int PathItem::point_count() const
{
    switch (op) {
    case PathOp::Move:
    case PathOp::Close:
        return 1;
    case PathOp::Line:
        return 2;
    case PathOp::Curve:
        return 4;
    case PathOp::Rect:
        return 0;
    }
    return 0;
}

namespace {

PdfPoint to_point(fz_point p)
{
    return PdfPoint{p.x, p.y};
}

// Collects the drawings of one page. Its methods run inside MuPDF's callbacks and never let a C++
// exception out: a failure is recorded and reported to the caller by return value.
class DrawingSink
{
public:
    enum class Status { Go, Stop, Failed };

    explicit DrawingSink(const PathExtractionOptions& options)
        : options_(options)
    {
        clips_.reserve(16);
        clips_.push_back(fz_infinite_rect);
    }

    // What was read, the records moved into one vector of the size they came to.
    PageDrawings take_result()
    {
        result_.drawings.reserve(count_);
        for (std::vector<PdfDrawing>& block : blocks_) {
            std::move(block.begin(), block.end(), std::back_inserter(result_.drawings));
            std::vector<PdfDrawing>().swap(block);
        }
        blocks_.clear();
        count_ = 0;
        return std::move(result_);
    }
    bool failed() const { return failed_; }
    bool stopped() const { return result_.stopped_at_limit || result_.cancelled; }

    // Paths inside soft-mask and pattern-cell definitions are not drawn where they are given.
    bool hidden() const { return hidden_depth_ > 0 || stopped() || failed_; }

    // Whether a path with these bounds can show through the current clip.
    bool visible(fz_rect bounds) const
    {
        const fz_rect clip = clips_.back();
        if (fz_is_infinite_rect(clip))
            return true;
        if (clip.x0 > clip.x1 || clip.y0 > clip.y1)
            return false;
        return bounds.x0 <= clip.x1 && bounds.x1 >= clip.x0 && bounds.y0 <= clip.y1 && bounds.y1 >= clip.y0;
    }

    Status push_clip(fz_rect bounds) noexcept
    {
        try {
            clips_.push_back(fz_intersect_rect(clips_.back(), bounds));
            return Status::Go;
        } catch (...) {
            failed_ = true;
            return Status::Failed;
        }
    }
    void pop_clip() noexcept
    {
        if (clips_.size() > 1)
            clips_.pop_back();
    }
    void begin_layer(const char* name) noexcept
    {
        try {
            layers_.push_back(layer_label(name != nullptr ? name : ""));
        } catch (...) {
            failed_ = true;
        }
    }
    void end_layer() noexcept
    {
        if (!layers_.empty())
            layers_.pop_back();
    }
    QString layer() const { return layers_.empty() ? QString() : layers_.back(); }
    // The same pattern twice gives the same shared text, so a page of dashed lines holds it once,
    // and the text is written only when the pattern differs from the last one's.
    QString dash_text(const fz_stroke_state* stroke)
    {
        if (stroke == nullptr || stroke->dash_len <= 0)
            return {};
        // MuPDF declares room for 32 dashes and allocates a longer pattern's stroke state past the
        // end of the structure (fz_new_stroke_state_with_dash_len): the dashes are read through a
        // pointer to the first, as MuPDF itself reads them, not by indexing the 32-element array.
        const float* dashes = &stroke->dash_list[0];
        const std::size_t count = static_cast<std::size_t>(stroke->dash_len);
        // Compared as bits, so that the text of a pattern is the text it was written as.
        const auto same_bits = [](float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; };
        if (!last_dashes_.isEmpty() && last_dash_values_.size() == count + 1 &&
            same_bits(last_dash_values_[0], stroke->dash_phase) &&
            std::equal(dashes, dashes + count, last_dash_values_.begin() + 1, same_bits))
            return last_dashes_;
        last_dash_values_.assign(1, stroke->dash_phase);
        last_dash_values_.insert(last_dash_values_.end(), dashes, dashes + count);
        QString text = QStringLiteral("[");
        for (int i = 0; i < stroke->dash_len; ++i) {
            if (i > 0)
                text += QLatin1Char(' ');
            text += QString::number(double(dashes[i]), 'g', 6);
        }
        text += QStringLiteral("] ") + QString::number(double(stroke->dash_phase), 'g', 6);
        if (text == last_dashes_)
            return last_dashes_;
        last_dashes_ = text;
        return text;
    }
    // A stroke's width in page points: its own width under the transform's scale, which the paths
    // of a page share run after run, and which no move of the transform changes.
    float line_width(const fz_stroke_state* stroke, fz_matrix ctm)
    {
        if (!has_scale_ || ctm.a != scale_ctm_.a || ctm.b != scale_ctm_.b || ctm.c != scale_ctm_.c ||
            ctm.d != scale_ctm_.d) {
            scale_ = fz_matrix_expansion(ctm);
            scale_ctm_ = ctm;
            has_scale_ = true;
        }
        return stroke->linewidth * scale_;
    }
    void enter_hidden() noexcept { ++hidden_depth_; }
    void leave_hidden() noexcept
    {
        if (hidden_depth_ > 0)
            --hidden_depth_;
    }

    // Walks the path into the items of the next drawing and gives its bounds, those of
    // fz_bound_path from the same points: every point a line or curve reaches (control points
    // included) and the move that starts it, a move nothing draws from left out, grown for the stroke
    // when there is one. MuPDF passes over each path once.
    fz_rect walk(fz_context* ctx, const fz_path* path, fz_matrix ctm, const fz_stroke_state* stroke) noexcept;
    // Adds the drawing of the path last walked, of this kind, with what paint(drawing) sets: built
    // where the page's list keeps it.
    template <typename Paint>
    Status add(const fz_path* path, fz_matrix ctm, PdfDrawing::Kind kind, const Paint& paint) noexcept;

    // Path walker callbacks.
    static void moveto(fz_context*, void* arg, float x, float y);
    static void lineto(fz_context*, void* arg, float x, float y);
    static void curveto(fz_context*, void* arg, float x1, float y1, float x2, float y2, float x3, float y3);
    static void closepath(fz_context*, void* arg);
    static void rectto(fz_context*, void* arg, float x1, float y1, float x2, float y2);

private:
    // A new record at the end of the last block, which is started when the one before is full.
    PdfDrawing& next_drawing()
    {
        if (blocks_.empty() || blocks_.back().size() == kBlockSize)
            blocks_.emplace_back().reserve(kBlockSize);
        PdfDrawing& drawing = blocks_.back().emplace_back();
        ++count_;
        return drawing;
    }
    PdfDrawing& last_drawing() { return blocks_.back().back(); }

    // The text of a layer's name: a page enters its few layers again and again, each time with the
    // same name, and each name is read once while it is among the last few.
    QString layer_label(const char* name)
    {
        for (const LayerLabel& known : layer_labels_)
            if (known.used && known.name == name)
                return known.label;
        QString label = QString::fromUtf8(name);
        if (label.size() > kMaxLayerLabelLength)
            label = label.left(kMaxLayerLabelLength - 3) + QStringLiteral("...");
        LayerLabel& slot = layer_labels_[next_layer_label_];
        slot.used = true;
        slot.name = name;
        slot.label = label;
        next_layer_label_ = (next_layer_label_ + 1) % layer_labels_.size();
        return label;
    }

    // The next item of the walk, a copy of a blank one; none when there is no memory for it. An item
    // made blank in place is cleared with a string store, whose start-up costs more than the item's
    // few plain copies, on a page of many short paths once for each point.
    PathItem* append(PathOp op) noexcept
    {
        static constexpr PathItem kBlank{};
        try {
            PathItem& item = items_.emplace_back(kBlank);
            item.op = op;
            return &item;
        } catch (...) {
            failed_ = true;
            return nullptr;
        }
    }
    fz_point map(float x, float y) const { return fz_transform_point(fz_make_point(x, y), ctm_); }
    // A point drawn to: the bounds reach it, and the move it is drawn from if that is not in yet.
    void reach(fz_point p)
    {
        if (!reached_) {
            bounds_ = fz_make_rect(p.x, p.y, p.x, p.y);
            reached_ = true;
        } else {
            grow(p);
        }
        if (trailing_move_) {
            trailing_move_ = false;
            grow(move_);
        }
    }
    void grow(fz_point p)
    {
        if (p.x < bounds_.x0)
            bounds_.x0 = p.x;
        if (p.y < bounds_.y0)
            bounds_.y0 = p.y;
        if (p.x > bounds_.x1)
            bounds_.x1 = p.x;
        if (p.y > bounds_.y1)
            bounds_.y1 = p.y;
    }

    PathExtractionOptions options_;
    PageDrawings result_;
    // The records as they are read, in blocks of a fixed size: one vector for a page of many
    // drawings would move all of them into fresh memory each time it grew; the blocks are moved
    // once, into a vector of the size they came to.
    static constexpr std::size_t kBlockSize = 512;
    std::vector<std::vector<PdfDrawing>> blocks_;
    std::size_t count_ = 0;
    std::vector<fz_rect> clips_;
    int hidden_depth_ = 0;
    bool failed_ = false;
    std::vector<QString> layers_;
    struct LayerLabel
    {
        bool used = false;
        QByteArray name;
        QString label;
    };
    std::array<LayerLabel, 4> layer_labels_;
    std::size_t next_layer_label_ = 0;
    QString last_dashes_;
    // The phase and dashes last_dashes_ was written from.
    std::vector<float> last_dash_values_;
    // The transform line_width last scaled by, and its scale.
    bool has_scale_ = false;
    fz_matrix scale_ctm_ = fz_identity;
    float scale_ = 1.0f;
    // The fill added last, while the next drawing may still be its operator's stroke of the same
    // path: MuPDF hands a fill-and-stroke operator over as a fill and then a stroke of one path.
    const fz_path* last_fill_path_ = nullptr;
    fz_matrix last_fill_ctm_ = fz_identity;
    std::size_t last_fill_clips_ = 0;
    std::size_t last_fill_index_ = 0;
    // Its items while the walk goes on, in storage kept from one drawing to the next: the drawing
    // itself gets them in one allocation of the size they need.
    std::vector<PathItem> items_;
    fz_matrix ctm_ = fz_identity;
    PdfPoint current_{};
    PdfPoint start_{};
    // The bounds of the walk under way: whether a point was drawn to yet, and the last move while
    // nothing has been drawn from it.
    fz_rect bounds_ = fz_empty_rect;
    bool reached_ = false;
    fz_point move_{};
    bool trailing_move_ = false;
};

const fz_path_walker kWalker = {
    DrawingSink::moveto,
    DrawingSink::lineto,
    DrawingSink::curveto,
    DrawingSink::closepath,
    nullptr,
    nullptr,
    nullptr,
    DrawingSink::rectto,
};

void DrawingSink::moveto(fz_context*, void* arg, float x, float y)
{
    auto* sink = static_cast<DrawingSink*>(arg);
    sink->move_ = sink->map(x, y);
    sink->trailing_move_ = true;
    sink->current_ = sink->start_ = to_point(sink->move_);
    if (PathItem* item = sink->append(PathOp::Move))
        item->points[0] = sink->current_;
}

void DrawingSink::lineto(fz_context*, void* arg, float x, float y)
{
    auto* sink = static_cast<DrawingSink*>(arg);
    const fz_point p = sink->map(x, y);
    sink->reach(p);
    const PdfPoint from = sink->current_;
    sink->current_ = to_point(p);
    if (PathItem* item = sink->append(PathOp::Line)) {
        item->points[0] = from;
        item->points[1] = sink->current_;
    }
}

void DrawingSink::curveto(fz_context*, void* arg, float x1, float y1, float x2, float y2, float x3, float y3)
{
    auto* sink = static_cast<DrawingSink*>(arg);
    const fz_point p1 = sink->map(x1, y1);
    const fz_point p2 = sink->map(x2, y2);
    const fz_point p3 = sink->map(x3, y3);
    sink->reach(p1);
    sink->grow(p2);
    sink->grow(p3);
    const PdfPoint from = sink->current_;
    sink->current_ = to_point(p3);
    if (PathItem* item = sink->append(PathOp::Curve))
        item->points = {from, to_point(p1), to_point(p2), sink->current_};
}

void DrawingSink::closepath(fz_context*, void* arg)
{
    auto* sink = static_cast<DrawingSink*>(arg);
    sink->current_ = sink->start_;
    if (PathItem* item = sink->append(PathOp::Close))
        item->points[0] = sink->start_;
}

void DrawingSink::rectto(fz_context*, void* arg, float x1, float y1, float x2, float y2)
{
    auto* sink = static_cast<DrawingSink*>(arg);
    const fz_point reached[4] = {sink->map(x1, y1), sink->map(x2, y1), sink->map(x2, y2), sink->map(x1, y2)};
    // MuPDF bounds a rectangle as a move to its first corner and lines to the other three.
    sink->move_ = reached[0];
    sink->trailing_move_ = true;
    for (int i = 1; i < 4; ++i)
        sink->reach(reached[i]);
    const PdfPoint corners[4] = {to_point(reached[0]), to_point(reached[1]), to_point(reached[2]),
                                 to_point(reached[3])};
    const fz_matrix& m = sink->ctm_;
    const bool axis_aligned = (m.b == 0.0f && m.c == 0.0f) || (m.a == 0.0f && m.d == 0.0f);
    if (axis_aligned) {
        if (PathItem* item = sink->append(PathOp::Rect))
            item->rect = PdfRect{std::min(corners[0].x, corners[2].x), std::min(corners[0].y, corners[2].y),
                                 std::max(corners[0].x, corners[2].x), std::max(corners[0].y, corners[2].y)};
    } else {
        // Under a skewing or turning transform the rectangle is no longer one: give its outline.
        if (PathItem* move = sink->append(PathOp::Move))
            move->points[0] = corners[0];
        for (int i = 1; i < 4; ++i) {
            if (PathItem* line = sink->append(PathOp::Line)) {
                line->points[0] = corners[i - 1];
                line->points[1] = corners[i];
            }
        }
        if (PathItem* close = sink->append(PathOp::Close))
            close->points[0] = corners[0];
    }
    sink->current_ = sink->start_ = corners[0];
}

namespace {

bool same_items(const std::vector<PathItem>& a, const std::vector<PathItem>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].op != b[i].op)
            return false;
        if (a[i].op == PathOp::Rect) {
            const PdfRect& p = a[i].rect;
            const PdfRect& q = b[i].rect;
            if (p.x0 != q.x0 || p.y0 != q.y0 || p.x1 != q.x1 || p.y1 != q.y1)
                return false;
            continue;
        }
        for (int k = 0; k < a[i].point_count(); ++k) {
            const PdfPoint& p = a[i].points[static_cast<std::size_t>(k)];
            const PdfPoint& q = b[i].points[static_cast<std::size_t>(k)];
            if (p.x != q.x || p.y != q.y)
                return false;
        }
    }
    return true;
}

bool same_matrix(const fz_matrix& a, const fz_matrix& b)
{
    return a.a == b.a && a.b == b.b && a.c == b.c && a.d == b.d && a.e == b.e && a.f == b.f;
}

// The stroke joins the fill record of its operator: its paint, width and dashes, and the bounds of
// both (the stroke's reach past the outline included).
void join_stroke(PdfDrawing& fill, const PdfDrawing& stroke)
{
    fill.also_stroked = true;
    fill.stroke_color = stroke.color;
    fill.stroke_alpha = stroke.alpha;
    fill.line_width = stroke.line_width;
    fill.dashed = stroke.dashed;
    fill.dashes = stroke.dashes;
    fill.bounds =
        PdfRect{std::min(fill.bounds.x0, stroke.bounds.x0), std::min(fill.bounds.y0, stroke.bounds.y0),
                std::max(fill.bounds.x1, stroke.bounds.x1), std::max(fill.bounds.y1, stroke.bounds.y1)};
}

} // namespace

fz_rect DrawingSink::walk(fz_context* ctx, const fz_path* path, fz_matrix ctm,
                          const fz_stroke_state* stroke) noexcept
{
    ctm_ = ctm;
    current_ = start_ = PdfPoint{};
    items_.clear();
    bounds_ = fz_empty_rect;
    reached_ = false;
    trailing_move_ = false;
    // The walker's callbacks never throw, so neither does the walk.
    fz_walk_path(ctx, path, &kWalker, this);
    if (!reached_)
        return fz_empty_rect;
    return stroke != nullptr ? fz_adjust_rect_for_stroke(ctx, bounds_, stroke, ctm) : bounds_;
}

template <typename Paint>
DrawingSink::Status DrawingSink::add(const fz_path* path, fz_matrix ctm, PdfDrawing::Kind kind,
                                     const Paint& paint) noexcept
{
    try {
        const bool is_fill = kind == PdfDrawing::Kind::Fill;
        // A path freed after its fill may come back at the same address for another operator, so
        // the stroke joins only when its path walks to the very same items.
        const bool may_join = !is_fill && last_fill_path_ == path && count_ > 0 &&
                              last_fill_index_ == count_ - 1 && same_matrix(last_fill_ctm_, ctm) &&
                              last_fill_clips_ == clips_.size();
        last_fill_path_ = nullptr;
        if (failed_)
            return Status::Failed;
        // The stroke of a fill's own path joins that fill's record without a record of its own.
        const bool joined = may_join && same_items(last_drawing().items, items_);
        if (joined) {
            PdfDrawing stroke;
            stroke.kind = kind;
            paint(stroke);
            join_stroke(last_drawing(), stroke);
        } else {
            PdfDrawing& drawing = next_drawing();
            drawing.kind = kind;
            paint(drawing);
            drawing.items.assign(items_.begin(), items_.end());
        }
        if (is_fill) {
            last_fill_path_ = path;
            last_fill_ctm_ = ctm;
            last_fill_clips_ = clips_.size();
            last_fill_index_ = count_ - 1;
        }
        if (options_.cancel != nullptr && options_.cancel->load(std::memory_order_relaxed)) {
            result_.cancelled = true;
            return Status::Stop;
        }
        // The joined stroke's segments were counted with its fill.
        if (joined)
            return Status::Go;
        // Without a limit there is nothing to count against.
        if (options_.segment_limit == static_cast<std::size_t>(-1))
            return Status::Go;
        result_.segment_count += count_snap_segments(last_drawing(), options_.min_segment_length);
        if (result_.segment_count >= options_.segment_limit) {
            result_.stopped_at_limit = true;
            return Status::Stop;
        }
        return Status::Go;
    } catch (...) {
        failed_ = true;
        return Status::Failed;
    }
}

// The paints converted last: a page draws its paths in a few paints that take turns (a wall's, a
// hatch's, a dimension's), and each is converted once while it is among the last few. Their colour
// spaces are held while they are remembered, so that an address cannot come back as another colour
// space's.
struct PaintMemo
{
    struct Entry
    {
        fz_colorspace* cs;
        int n;
        float color[FZ_MAX_COLORS];
        fz_color_params params;
        std::array<float, 3> rgb;

        // A colour space's count of components is its own, so the one kept with it serves.
        bool holds(fz_colorspace* c, const float* values, fz_color_params p) const
        {
            return c == cs && p.ri == params.ri && p.bp == params.bp && p.op == params.op &&
                   p.opm == params.opm && std::memcmp(values, color, sizeof(float) * std::size_t(n)) == 0;
        }
    };
    static constexpr int kEntries = 8;
    Entry entries[kEntries];
    // The entry found or made last, looked at first, and the one the next new paint replaces.
    int last;
    int next;

    const Entry* find(fz_colorspace* c, const float* values, fz_color_params p)
    {
        if (entries[last].holds(c, values, p))
            return &entries[last];
        for (int i = 0; i < kEntries; ++i) {
            if (entries[i].holds(c, values, p)) {
                last = i;
                return &entries[i];
            }
        }
        return nullptr;
    }
    void keep(fz_context* ctx, fz_colorspace* c, int count, const float* values, fz_color_params p,
              const float rgb[3])
    {
        Entry& e = entries[next];
        if (e.cs != c) {
            fz_drop_colorspace(ctx, e.cs);
            e.cs = fz_keep_colorspace(ctx, c);
        }
        e.n = count;
        std::memcpy(e.color, values, sizeof(float) * std::size_t(count));
        e.params = p;
        e.rgb = {rgb[0], rgb[1], rgb[2]};
        last = next;
        next = (next + 1) % kEntries;
    }
    void drop(fz_context* ctx)
    {
        for (Entry& e : entries)
            fz_drop_colorspace(ctx, e.cs);
    }
};

// MuPDF allocates the device zeroed: no sink, nothing remembered.
struct ExtractDevice
{
    fz_device super;
    DrawingSink* sink;
    PaintMemo paint;
};

DrawingSink& sink_of(fz_device* dev)
{
    return *reinterpret_cast<ExtractDevice*>(dev)->sink;
}

std::array<float, 3> rgb_of(fz_context* ctx, fz_device* dev, fz_colorspace* cs, const float* color,
                            fz_color_params params)
{
    if (cs == nullptr || color == nullptr)
        return {0.0f, 0.0f, 0.0f};
    PaintMemo& memo = reinterpret_cast<ExtractDevice*>(dev)->paint;
    if (const PaintMemo::Entry* known = memo.find(cs, color, params))
        return known->rgb;
    const int n = fz_colorspace_n(ctx, cs);
    const bool memorable = n > 0 && n <= FZ_MAX_COLORS;
    float rgb[3] = {0.0f, 0.0f, 0.0f};
    bool converted = true;
    fz_try(ctx)
    {
        fz_convert_color(ctx, cs, color, fz_device_rgb(ctx), rgb, nullptr, params);
    }
    fz_catch(ctx)
    {
        rgb[0] = rgb[1] = rgb[2] = 0.0f;
        converted = false;
    }
    if (converted && memorable)
        memo.keep(ctx, cs, n, color, params, rgb);
    return {rgb[0], rgb[1], rgb[2]};
}

void raise_status(fz_context* ctx, DrawingSink::Status status)
{
    if (status == DrawingSink::Status::Stop)
        fz_throw(ctx, FZ_ERROR_ABORT, "segment limit reached");
    if (status == DrawingSink::Status::Failed)
        fz_throw(ctx, FZ_ERROR_MEMORY, "out of memory while reading the drawings");
}

DrawingSink::Status add_fill(DrawingSink& sink, const fz_path* path, fz_matrix ctm, bool even_odd,
                             const std::array<float, 3>& rgb, float alpha, fz_rect bounds) noexcept
{
    return sink.add(path, ctm, PdfDrawing::Kind::Fill, [&](PdfDrawing& d) {
        d.even_odd = even_odd;
        d.color = rgb;
        d.alpha = alpha;
        d.bounds = to_pdf_rect(bounds);
        d.layer = sink.layer();
    });
}

DrawingSink::Status add_stroke(DrawingSink& sink, const fz_path* path, fz_matrix ctm,
                               const fz_stroke_state* stroke, const std::array<float, 3>& rgb, float alpha,
                               fz_rect bounds) noexcept
{
    return sink.add(path, ctm, PdfDrawing::Kind::Stroke, [&](PdfDrawing& d) {
        d.color = rgb;
        d.alpha = alpha;
        d.bounds = to_pdf_rect(bounds);
        if (stroke != nullptr) {
            d.line_width = sink.line_width(stroke, ctm);
            d.dashed = stroke->dash_len > 0;
            d.dashes = sink.dash_text(stroke);
        }
        d.layer = sink.layer();
    });
}

// The MuPDF calls that may throw run before any C++ object exists in these frames, and the status
// is raised after the objects are gone.
void device_fill_path(fz_context* ctx, fz_device* dev, const fz_path* path, int even_odd, fz_matrix ctm,
                      fz_colorspace* cs, const float* color, float alpha, fz_color_params params)
{
    DrawingSink& sink = sink_of(dev);
    if (sink.hidden())
        return;
    const fz_rect bounds = sink.walk(ctx, path, ctm, nullptr);
    if (sink.failed())
        raise_status(ctx, DrawingSink::Status::Failed);
    if (!sink.visible(bounds))
        return;
    const std::array<float, 3> rgb = rgb_of(ctx, dev, cs, color, params);
    raise_status(ctx, add_fill(sink, path, ctm, even_odd != 0, rgb, alpha, bounds));
}

void device_stroke_path(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke,
                        fz_matrix ctm, fz_colorspace* cs, const float* color, float alpha,
                        fz_color_params params)
{
    DrawingSink& sink = sink_of(dev);
    if (sink.hidden())
        return;
    const fz_rect bounds = sink.walk(ctx, path, ctm, stroke);
    if (sink.failed())
        raise_status(ctx, DrawingSink::Status::Failed);
    if (!sink.visible(bounds))
        return;
    const std::array<float, 3> rgb = rgb_of(ctx, dev, cs, color, params);
    raise_status(ctx, add_stroke(sink, path, ctm, stroke, rgb, alpha, bounds));
}

void device_clip_path(fz_context* ctx, fz_device* dev, const fz_path* path, int, fz_matrix ctm, fz_rect)
{
    raise_status(ctx, sink_of(dev).push_clip(fz_bound_path(ctx, path, nullptr, ctm)));
}

void device_clip_stroke_path(fz_context* ctx, fz_device* dev, const fz_path* path,
                             const fz_stroke_state* stroke, fz_matrix ctm, fz_rect)
{
    raise_status(ctx, sink_of(dev).push_clip(fz_bound_path(ctx, path, stroke, ctm)));
}

void device_clip_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_rect)
{
    raise_status(ctx, sink_of(dev).push_clip(fz_bound_text(ctx, text, nullptr, ctm)));
}

void device_clip_stroke_text(fz_context* ctx, fz_device* dev, const fz_text* text,
                             const fz_stroke_state* stroke, fz_matrix ctm, fz_rect)
{
    raise_status(ctx, sink_of(dev).push_clip(fz_bound_text(ctx, text, stroke, ctm)));
}

void device_clip_image_mask(fz_context* ctx, fz_device* dev, fz_image*, fz_matrix ctm, fz_rect)
{
    raise_status(ctx, sink_of(dev).push_clip(fz_transform_rect(fz_unit_rect, ctm)));
}

void device_pop_clip(fz_context*, fz_device* dev)
{
    sink_of(dev).pop_clip();
}

void device_begin_mask(fz_context* ctx, fz_device* dev, fz_rect area, int, fz_colorspace*, const float*,
                       fz_color_params)
{
    // The mask's own content comes next, up to end_mask; what it masks follows, up to pop_clip.
    DrawingSink& sink = sink_of(dev);
    sink.enter_hidden();
    raise_status(ctx, sink.push_clip(area));
}

void device_end_mask(fz_context*, fz_device* dev)
{
    sink_of(dev).leave_hidden();
}

int device_begin_tile(fz_context*, fz_device* dev, fz_rect, fz_rect, float, float, fz_matrix, int)
{
    sink_of(dev).enter_hidden();
    return 0;
}

void device_end_tile(fz_context*, fz_device* dev)
{
    sink_of(dev).leave_hidden();
}

void device_begin_layer(fz_context*, fz_device* dev, const char* name)
{
    sink_of(dev).begin_layer(name);
}

void device_end_layer(fz_context*, fz_device* dev)
{
    sink_of(dev).end_layer();
}

bool run_extraction(fz_context* ctx, fz_page* page, DrawingSink* sink, ErrorText& error)
{
    fz_device* dev = nullptr;
    bool ok = true;
    fz_var(dev);
    fz_var(ok);
    fz_try(ctx)
    {
        dev = fz_new_device_of_size(ctx, sizeof(ExtractDevice));
        auto* extract = reinterpret_cast<ExtractDevice*>(dev);
        extract->sink = sink;
        dev->fill_path = device_fill_path;
        dev->stroke_path = device_stroke_path;
        dev->clip_path = device_clip_path;
        dev->clip_stroke_path = device_clip_stroke_path;
        dev->clip_text = device_clip_text;
        dev->clip_stroke_text = device_clip_stroke_text;
        dev->clip_image_mask = device_clip_image_mask;
        dev->pop_clip = device_pop_clip;
        dev->begin_mask = device_begin_mask;
        dev->end_mask = device_end_mask;
        dev->begin_tile = device_begin_tile;
        dev->end_tile = device_end_tile;
        dev->begin_layer = device_begin_layer;
        dev->end_layer = device_end_layer;
        fz_run_page(ctx, page, dev, fz_identity, nullptr);
        fz_close_device(ctx, dev);
    }
    fz_always(ctx)
    {
        if (dev != nullptr)
            reinterpret_cast<ExtractDevice*>(dev)->paint.drop(ctx);
        fz_drop_device(ctx, dev);
    }
    fz_catch(ctx)
    {
        ok = false;
        keep_message(ctx, error);
    }
    return ok;
}

} // namespace

PageDrawings PdfDocument::drawings(int page_index, const PathExtractionOptions& options) const
{
    if (page_index < 0 || page_index >= page_count())
        throw PdfError("No page " + std::to_string(page_index + 1) + " in this PDF");
    fz_context* ctx = impl_->ctx();
    ErrorText error;
    PageHold hold(ctx, load_page(ctx, impl_->doc, page_index, error));
    if (hold.page == nullptr)
        throw_pdf_error("Cannot load the page", error);
    DrawingSink sink(options);
    const bool ok = run_extraction(ctx, hold.page, &sink, error);
    if (sink.failed())
        throw std::bad_alloc();
    // Reaching the limit ends the reading by design; any other failure is the page's.
    if (!ok && !sink.stopped())
        throw_pdf_error("Cannot read the page's drawings", error);
    return sink.take_result();
}

// ---- Reading paths ------------------------------------------------------------------------------

namespace {

// How one walk over a drawing's items turns them into paths; the three readers below differ only
// in these.
struct PathWalk
{
    enum class Curves {
        // Nothing is added: the next line's start joins the path to the curve's end.
        Skip,
        // The current path ends; the line work resumes at the curve's end.
        Break,
        // Twelve points along the curve, from the path's last point.
        Flatten,
    };
    // Paths of fewer points are dropped.
    std::size_t min_points = 2;
    Curves curves = Curves::Skip;
    // A rectangle repeats its first corner at the end.
    bool close_rects = true;
    // A close adds the line back to the subpath's start when the path does not end there.
    bool close_to_start = false;
};

// The walk over a drawing's items, feeding the points of its paths to `out`, which keeps the path
// under way (empty(), back(), push(point)), ends it (commit()) and takes a rectangle's outline
// (rect(rectangle, closed)): the three readers build their paths from it, and the reading of a
// page counts its snap segments from it without building any.
template <typename Out> void walk_items(const PdfDrawing& drawing, const PathWalk& walk, Out& out)
{
    std::optional<PdfPoint> start;
    for (const PathItem& item : drawing.items) {
        switch (item.op) {
        case PathOp::Move:
            out.commit();
            out.push(item.points[0]);
            start = item.points[0];
            break;
        case PathOp::Line:
            if (!start)
                start = item.points[0];
            out.push(item.points[0]);
            out.push(item.points[1]);
            break;
        case PathOp::Curve:
            switch (walk.curves) {
            case PathWalk::Curves::Skip:
                break;
            case PathWalk::Curves::Break:
                if (!start)
                    start = item.points[0];
                out.commit();
                out.push(item.points[3]);
                break;
            case PathWalk::Curves::Flatten:
                if (!out.empty()) {
                    const PdfPoint p0 = out.back();
                    const PdfPoint& p1 = item.points[1];
                    const PdfPoint& p2 = item.points[2];
                    const PdfPoint& p3 = item.points[3];
                    for (int k = 1; k <= 12; ++k) {
                        const double t = k / 12.0;
                        const double u = 1.0 - t;
                        const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
                        out.push({a * p0.x + b * p1.x + c * p2.x + d * p3.x,
                                  a * p0.y + b * p1.y + c * p2.y + d * p3.y});
                    }
                }
                break;
            }
            break;
        case PathOp::Rect:
            out.commit();
            out.rect(item.rect, walk.close_rects);
            start.reset();
            break;
        case PathOp::Close:
            if (walk.close_to_start && !out.empty() && start && !(out.back() == *start))
                out.push(*start);
            out.commit();
            break;
        }
    }
    out.commit();
}

// The paths themselves.
class PathCollector
{
public:
    explicit PathCollector(std::size_t min_points)
        : min_points_(min_points)
    {
    }

    bool empty() const { return current_.empty(); }
    PdfPoint back() const { return current_.back(); }
    void push(PdfPoint point) { current_.push_back(point); }
    void commit()
    {
        if (current_.size() >= min_points_)
            paths_.push_back(current_);
        current_.clear();
    }
    void rect(const PdfRect& r, bool closed)
    {
        if (closed)
            paths_.push_back({{r.x0, r.y0}, {r.x1, r.y0}, {r.x1, r.y1}, {r.x0, r.y1}, {r.x0, r.y0}});
        else
            paths_.push_back({{r.x0, r.y0}, {r.x1, r.y0}, {r.x1, r.y1}, {r.x0, r.y1}});
    }
    std::vector<PdfPath> take() { return std::move(paths_); }

private:
    std::size_t min_points_;
    PdfPath current_;
    std::vector<PdfPath> paths_;
};

// A step between two points that counts as a segment (count_path_segments).
bool counted_step(PdfPoint from, PdfPoint to, double min_sq)
{
    const double dx = to.x - from.x;
    const double dy = to.y - from.y;
    return dx * dx + dy * dy >= min_sq && (dx != 0.0 || dy != 0.0);
}

// The count of count_path_segments over the paths, from the points as they come: only the last
// point of the path under way is kept.
class SegmentCounter
{
public:
    explicit SegmentCounter(double min_length)
        : min_sq_(min_length * min_length)
    {
    }

    bool empty() const { return !has_last_; }
    PdfPoint back() const { return last_; }
    void push(PdfPoint point)
    {
        if (has_last_ && counted_step(last_, point, min_sq_))
            ++count_;
        last_ = point;
        has_last_ = true;
    }
    void commit() { has_last_ = false; }
    void rect(const PdfRect& r, bool closed)
    {
        const PdfPoint corners[5] = {{r.x0, r.y0}, {r.x1, r.y0}, {r.x1, r.y1}, {r.x0, r.y1}, {r.x0, r.y0}};
        const int steps = closed ? 4 : 3;
        for (int i = 0; i < steps; ++i)
            count_ += counted_step(corners[i], corners[i + 1], min_sq_) ? 1 : 0;
    }
    std::size_t count() const { return count_; }

private:
    double min_sq_;
    bool has_last_ = false;
    PdfPoint last_{};
    std::size_t count_ = 0;
};

// The summed length of the paths, from the points as they come: each path's steps in order, those
// that are not finite left out, and the paths of at least the minimum of points added in order.
class LengthSum
{
public:
    explicit LengthSum(std::size_t min_points)
        : min_points_(min_points)
    {
    }

    bool empty() const { return count_ == 0; }
    PdfPoint back() const { return last_; }
    void push(PdfPoint point)
    {
        if (count_ > 0)
            add_step(path_, last_, point);
        last_ = point;
        ++count_;
    }
    void commit()
    {
        if (count_ >= min_points_)
            total_ += path_;
        count_ = 0;
        path_ = 0.0;
    }
    void rect(const PdfRect& r, bool closed)
    {
        const PdfPoint corners[5] = {{r.x0, r.y0}, {r.x1, r.y0}, {r.x1, r.y1}, {r.x0, r.y1}, {r.x0, r.y0}};
        double path = 0.0;
        const int steps = closed ? 4 : 3;
        for (int i = 0; i < steps; ++i)
            add_step(path, corners[i], corners[i + 1]);
        total_ += path;
    }
    double total() const { return total_; }

private:
    static void add_step(double& path, PdfPoint from, PdfPoint to)
    {
        const double step = std::hypot(to.x - from.x, to.y - from.y);
        if (std::isfinite(step))
            path += step;
    }

    std::size_t min_points_;
    std::size_t count_ = 0;
    PdfPoint last_{};
    double path_ = 0.0;
    double total_ = 0.0;
};

std::vector<PdfPath> walk_paths(const PdfDrawing& drawing, const PathWalk& walk)
{
    PathCollector out(walk.min_points);
    walk_items(drawing, walk, out);
    return out.take();
}

constexpr PathWalk kSnapWalk{.curves = PathWalk::Curves::Break, .close_to_start = true};

} // namespace

std::vector<PdfPath> extract_linear_paths(const PdfDrawing& drawing)
{
    return walk_paths(drawing, {});
}

double linear_paths_length(const PdfDrawing& drawing)
{
    const PathWalk walk;
    LengthSum sum(walk.min_points);
    walk_items(drawing, walk, sum);
    return sum.total();
}

std::vector<PdfPath> extract_snap_paths(const PdfDrawing& drawing)
{
    return walk_paths(drawing, kSnapWalk);
}

std::size_t count_snap_segments(const PdfDrawing& drawing, double min_length)
{
    // Snap paths of one point have no step, so the two-point minimum needs no check here.
    SegmentCounter counter(min_length);
    walk_items(drawing, kSnapWalk, counter);
    return counter.count();
}

std::vector<PdfPath> extract_filled_polygons(const PdfDrawing& drawing)
{
    return walk_paths(drawing, {.min_points = 3, .curves = PathWalk::Curves::Flatten, .close_rects = false});
}

std::size_t count_path_segments(const std::vector<PdfPath>& paths, double min_length)
{
    const double min_sq = min_length * min_length;
    std::size_t count = 0;
    for (const PdfPath& path : paths) {
        for (std::size_t i = 1; i < path.size(); ++i)
            count += counted_step(path[i - 1], path[i], min_sq) ? 1 : 0;
    }
    return count;
}

} // namespace kelvoran
