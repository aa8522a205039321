#pragma once
// Where a laid-out quote goes on paper: each block's rectangle scaled from the design page to the
// printer page, the pages each quote table needs and the part of its document each page shows,
// the text sizes in points and the page number labels. Arithmetic only; nothing is painted here.

#include "kelvoran/base/json_io.h"

#include <QRectF>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace kelvoran::quotes {

struct PageScale
{
    QRectF page;
    double sx = 1.0;
    double sy = 1.0;
    // Where the table continues on later pages, and the room kept free at every page's foot.
    double continuation_top = 40.0;
    double continuation_bottom = 42.0;
};
PageScale _page_scale(const QRectF& page);

struct BlockPlacement
{
    QRectF rect;
    // Same left, top and width, reaching down to the page's foot.
    QRectF content;
    QString align;
};
BlockPlacement _place_block(const Json& block, const PageScale& scale);

struct TablePage
{
    double top = 0.0;
    double height = 0.0;
    // How far down the table's document this page starts.
    double offset = 0.0;
};

struct TablePlan
{
    double first_height = 0.0;
    double continuation_height = 0.0;
    std::vector<TablePage> pages;
};

// Lays a table's document out at a page height, with `lead` of blank room above its content on the
// first page, and gives the height it then takes.
using TableLayout = std::function<double(double page_height, double lead)>;

// The pages of a table whose block content starts at content_top, each showing one page of the
// document as the last call of `layout` left it. One layout, two when the first part is the taller
// and the table does not fit it. A first part shorter than `min_first` (the table's header) is left
// empty, of no height, and the table starts on the next page.
TablePlan _plan_table_pages(double content_top, const PageScale& scale, const TableLayout& layout,
                            double min_first = 0.0);

// The point sizes of text blocks and of the title on the printer page.
double _canvas_text_points(int text_size);
double _canvas_title_points(int title_size);

// The page number label of a page, or nothing when page numbers are off or start later.
std::optional<QString> _page_number_text(const Json& settings, int page, int total);

} // namespace kelvoran::quotes
