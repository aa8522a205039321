#include "kelvoran/ui/widgets/row_heights.h"

#include <QAbstractItemView>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QStyle>
#include <QTableWidget>
#include <QTextLayout>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace kelvoran::ui {
namespace {

// The fonts met so far; items usually share one or two QFont values, so the pointer-equal fast
// path of QFont::operator== finds them at once.
class FontTable {
public:
    explicit FontTable(QFont base) : base_(std::move(base)) {}

    // Small number of the font the delegate would draw with (the item's font resolved against
    // the table's).
    int number_of(const QVariant& value)
    {
        const QFont raw = value.isValid() ? qvariant_cast<QFont>(value) : base_;
        for (std::size_t i = 0; i < raw_.size(); ++i) {
            if (raw_[i].first == raw)
                return raw_[i].second;
        }
        const QFont used = value.isValid() ? raw.resolve(base_) : base_;
        int number = -1;
        for (std::size_t i = 0; i < used_.size(); ++i) {
            if (used_[i] == used)
                number = static_cast<int>(i);
        }
        if (number < 0) {
            used_.push_back(used);
            metrics_.emplace_back(used);
            number = static_cast<int>(used_.size()) - 1;
        }
        raw_.emplace_back(raw, number);
        return number;
    }

    const QFont& font(int number) const { return used_[static_cast<std::size_t>(number)]; }
    const QFontMetricsF& metrics(int number) const { return metrics_[static_cast<std::size_t>(number)]; }

private:
    QFont base_;
    std::vector<std::pair<QFont, int>> raw_;
    std::vector<QFont> used_;
    std::vector<QFontMetricsF> metrics_;
};

// The number of lines the item delegate lays the text out in, `width` pixels wide when wrapping, or
// 0 when its height may hang on more than the font and the line count: glyphs from a fallback font
// of another height, or breaks of its own (the delegate turns "\n" into a line separator).
int line_count(const QString& text, const QFont& font, const QFontMetricsF& metrics, int width, bool wrap)
{
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        if (u < 0x20 || u == 0x7f)
            return 0;
        if (u >= 0x80 && (ch.isSurrogate() || u == 0x2028 || u == 0x2029 || u == 0x85 || !metrics.inFont(ch)))
            return 0;
    }
    // No glyph is wider than maxWidth; a few pixels keep rounding on the side of laying out.
    if (!wrap || static_cast<double>(text.size()) * metrics.maxWidth() + 4.0 <= width)
        return 1;
    // The layout QCommonStyle makes for an item's size hint.
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    int lines = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        ++lines;
    }
    layout.endLayout();
    return lines;
}

int measured_height(QTableWidget& table, int row)
{
    // What resizeRowsToContents takes for one row: the larger of the cells' and the header
    // label's hints, within the header's bounds.
    const QAbstractItemView& view = table;
    const QHeaderView& header = *table.verticalHeader();
    return std::clamp(std::max(view.sizeHintForRow(row), header.sectionSizeHint(row)), header.minimumSectionSize(),
                      header.maximumSectionSize());
}

} // namespace

void size_rows_to_contents(QTableWidget& table)
{
    QHeaderView& header = *table.verticalHeader();
    const int row_count = table.rowCount();
    const int column_count = table.columnCount();
    // Layouts this shortcut does not follow cell by cell are left to Qt: a stretched last row, and
    // a precision that has Qt look at only some of the columns (0: those on screen).
    const auto some_columns = [column_count](const QHeaderView& h) {
        return h.resizeContentsPrecision() >= 0 && column_count > h.resizeContentsPrecision();
    };
    if (header.stretchLastSection() || some_columns(header) || some_columns(*table.horizontalHeader())) {
        table.resizeRowsToContents();
        return;
    }
    if (row_count == 0)
        return;
    table.ensurePolished();

    const bool wrap = table.wordWrap();
    // The delegate lays text out within the column less the grid line and the text margins.
    const int text_margin = table.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &table) + 1;
    std::vector<int> columns;
    std::vector<int> room;
    for (int c = 0; c < column_count; ++c) {
        if (table.isColumnHidden(c))
            continue;
        columns.push_back(c);
        room.push_back(table.columnWidth(c) - (table.showGrid() ? 1 : 0) - 2 * text_margin);
    }

    FontTable fonts(table.font());
    std::map<std::vector<int>, int> height_of_shape;
    std::vector<int> heights(static_cast<std::size_t>(row_count), -1);
    std::vector<int> shape;
    shape.reserve(2 * columns.size());
    for (int r = 0; r < row_count; ++r) {
        if (table.isRowHidden(r))
            continue;
        shape.clear();
        bool alike = table.verticalHeaderItem(r) == nullptr;
        for (std::size_t k = 0; alike && k < columns.size(); ++k) {
            const QTableWidgetItem* item = table.item(r, columns[k]);
            if (item == nullptr) {
                shape.push_back(-1);
                shape.push_back(-3);
                continue;
            }
            if (item->data(Qt::DecorationRole).isValid() || item->data(Qt::CheckStateRole).isValid() ||
                item->data(Qt::SizeHintRole).isValid()) {
                alike = false;
                break;
            }
            const QVariant display = item->data(Qt::DisplayRole);
            if (display.isValid() && display.typeId() != QMetaType::QString) {
                alike = false;
                break;
            }
            const int font = fonts.number_of(item->data(Qt::FontRole));
            const QString text = display.toString();
            int lines = !display.isValid() ? -2 : text.isEmpty() ? -1 : 0;
            if (lines == 0) {
                lines = line_count(text, fonts.font(font), fonts.metrics(font), room[k], wrap);
                if (lines == 0) {
                    alike = false;
                    break;
                }
            }
            shape.push_back(font);
            shape.push_back(lines);
        }
        const auto r_index = static_cast<std::size_t>(r);
        if (!alike) {
            heights[r_index] = measured_height(table, r);
            continue;
        }
        const auto known = height_of_shape.find(shape);
        if (known != height_of_shape.end()) {
            heights[r_index] = known->second;
        } else {
            heights[r_index] = measured_height(table, r);
            height_of_shape.emplace(shape, heights[r_index]);
        }
    }

    // With updates held, QHeaderView::resizeSection does not work out each row's place on
    // screen, which made setting row after row grow with the square of the rows.
    const bool updates = table.updatesEnabled();
    table.setUpdatesEnabled(false);
    for (int r = 0; r < row_count; ++r) {
        const int height = heights[static_cast<std::size_t>(r)];
        if (height >= 0 && header.sectionSize(r) != height)
            header.resizeSection(r, height);
    }
    table.setUpdatesEnabled(updates);
}

} // namespace kelvoran::ui
