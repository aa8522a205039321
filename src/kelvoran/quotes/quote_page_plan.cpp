#include "kelvoran/quotes/quote_page_plan.h"

#include "kelvoran/quotes/quote_layout.h"
#include "kelvoran/quotes/quote_state.h"

#include <algorithm>
#include <cmath>

namespace kelvoran::quotes {

namespace {

// A page of the table is never shorter than this, whatever the block's place.
constexpr double kMinPart = 14.0;
// Tables are cut at this many pages: a damaged height or page must not print without end.
constexpr double kMaxTablePages = 10000.0;

double block_number(const Json& block, std::string_view key, double fallback)
{
    const Json* value = find_member(block, key);
    if (value == nullptr || value->is_null())
        return fallback;
    return _as_float(*value, fallback);
}

int page_count(double value)
{
    if (!std::isfinite(value))
        return 1;
    return static_cast<int>(std::clamp(value, 1.0, kMaxTablePages));
}

} // namespace

PageScale _page_scale(const QRectF& page)
{
    PageScale scale;
    scale.page = page;
    scale.sx = page.width() / kDesignPageWidth;
    scale.sy = page.height() / kDesignPageHeight;
    scale.continuation_top = 40.0 * scale.sy;
    scale.continuation_bottom = 42.0 * scale.sy;
    return scale;
}

BlockPlacement _place_block(const Json& block, const PageScale& scale)
{
    const auto [default_w, default_h] = _block_default_size(block);
    // Stored places may be anything; they are kept within a few pages' reach of the sheet.
    const auto bounded = [](double v) { return std::clamp(v, -1e6, 1e6); };
    const double x = bounded(block_number(block, "x", 0.0)) * scale.sx;
    const double y = bounded(block_number(block, "y", 0.0)) * scale.sy;
    const double w = std::max(20.0, bounded(block_number(block, "width", default_w)) * scale.sx);
    const double h = std::max(14.0, bounded(block_number(block, "height", default_h)) * scale.sy);
    BlockPlacement placed;
    const QRectF& page = scale.page;
    placed.rect = QRectF(page.left() + x, page.top() + y, w, h);
    placed.content = QRectF(placed.rect.left(), placed.rect.top(), w,
                            std::max(kMinPart, page.bottom() - placed.rect.top()));
    placed.align = _align_css(block);
    return placed;
}

TablePlan _plan_table_pages(double content_top, const PageScale& scale, const TableLayout& layout,
                            double min_first)
{
    TablePlan plan;
    const QRectF& page = scale.page;
    const double F = std::max(kMinPart, page.bottom() - content_top - scale.continuation_bottom);
    const double C = std::max(kMinPart, page.height() - scale.continuation_top - scale.continuation_bottom);
    plan.first_height = F;
    plan.continuation_height = C;
    const auto fits = [](double H, double room) { return !std::isfinite(H) || H <= room; };
    // Each printed part is one page of the document's own layout, so the document's breaks (rows
    // kept whole, the header repeated) fall where the paper's do. The document's pages are all of
    // the continuation height: a shorter first part is its first page with the difference left
    // blank above the table, and a taller one shows the first page and leaves the rest of its room.
    // A first part too short for the table's header stays empty, and the table starts on the next
    // page (the document's own layout would push the header over and repeat it there).
    const bool empty_first = F < min_first;
    if (!empty_first && F > C) {
        // A table that fits the taller first part stays on it.
        if (fits(layout(F, 0.0), F)) {
            plan.pages.push_back(TablePage{content_top, F, 0.0});
            return plan;
        }
    }
    const double lead = empty_first ? 0.0 : std::max(0.0, C - F);
    const double H = layout(C, lead);
    const int N = fits(H, C) ? 1 : page_count(std::ceil(H / C));
    plan.pages.reserve(static_cast<std::size_t>(N) + 1);
    plan.pages.push_back(empty_first ? TablePage{content_top, 0.0, 0.0}
                                     : TablePage{content_top, std::min(F, C), lead});
    for (int i = 1 - static_cast<int>(empty_first); i < N; ++i)
        plan.pages.push_back(TablePage{page.top() + scale.continuation_top, C, i * C});
    return plan;
}

double _canvas_text_points(int text_size)
{
    return std::max(7.0, text_size * 0.75);
}

double _canvas_title_points(int title_size)
{
    return std::max(8.0, title_size * 0.75);
}

std::optional<QString> _page_number_text(const Json& settings, int page, int total)
{
    if (!truthy(setting(settings, "show_page_numbers")))
        return std::nullopt;
    const double from = std::max(1.0, std::trunc(_as_float(setting(settings, "page_numbers_from"), 1.0)));
    if (page < from)
        return std::nullopt;
    const Json stored = setting(settings, "page_number_label");
    QString label = stored.is_string() ? from_utf8(stored.get_ref<const std::string&>()) : QString();
    if (label.isEmpty())
        label = QStringLiteral("Page {page}");
    // Both replaced in one pass, so a number never turns into a placeholder.
    QString out;
    out.reserve(label.size());
    const QString page_text = QString::number(page);
    const QString total_text = QString::number(total);
    const QStringView view(label);
    for (qsizetype i = 0; i < view.size();) {
        if (view.sliced(i).startsWith(QLatin1String("{page}"))) {
            out += page_text;
            i += 6;
        } else if (view.sliced(i).startsWith(QLatin1String("{total}"))) {
            out += total_text;
            i += 7;
        } else {
            out += view[i++];
        }
    }
    return out;
}

} // namespace kelvoran::quotes
