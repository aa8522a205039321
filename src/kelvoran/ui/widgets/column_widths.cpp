#include "kelvoran/ui/widgets/column_widths.h"

#include <QAbstractItemModel>
#include <QEvent>
#include <QHeaderView>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <map>
#include <set>

namespace kelvoran::ui {
namespace {

// Past this many changed rows the table is measured as Qt measures it, the rows on screen first.
constexpr std::size_t kRowsMeasuredAlone = 200;

class ColumnFit : public QObject
{
public:
    explicit ColumnFit(QTableView& table)
        : QObject(&table)
        , table_(table)
    {
        setObjectName(QStringLiteral("kelvoran_column_fit"));
        QHeaderView* header = table.horizontalHeader();
        header->setSectionResizeMode(QHeaderView::Interactive);
        timer_.setSingleShot(true);
        timer_.setInterval(0);
        connect(&timer_, &QTimer::timeout, this, [this] { fit(); });
        connect(header, &QHeaderView::sectionResized, this, [this](int column, int, int width) {
            if (!fitting_ && !stretched(column))
                kept_[column] = width;
        });
        if (QAbstractItemModel* model = table.model())
            watch(*model);
        table.installEventFilter(this);
        schedule();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &table_) {
            switch (event->type()) {
            case QEvent::Show:
                // As Qt fits its columns when it shows, before the first paint.
                if (all_ || !rows_.empty()) {
                    timer_.stop();
                    fit();
                }
                break;
            case QEvent::FontChange:
            case QEvent::StyleChange:
                all_changed();
                break;
            default:
                break;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void watch(QAbstractItemModel& model)
    {
        connect(&model, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex& top_left, const QModelIndex& bottom_right) {
                    if (!top_left.isValid() || !bottom_right.isValid())
                        all_changed();
                    else
                        rows_changed(top_left.row(), bottom_right.row());
                });
        connect(&model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first, int last) {
            // Rows waiting to be measured would stand elsewhere now.
            if (!rows_.empty())
                all_changed();
            else
                rows_changed(first, last);
        });
        // Rows taken away need no more room than they had: only the places of those waiting move.
        connect(&model, &QAbstractItemModel::rowsRemoved, this, [this] {
            if (!rows_.empty())
                all_changed();
        });
        const auto all = [this] { all_changed(); };
        connect(&model, &QAbstractItemModel::rowsMoved, this, all);
        connect(&model, &QAbstractItemModel::layoutChanged, this, all);
        connect(&model, &QAbstractItemModel::modelReset, this, all);
        connect(&model, &QAbstractItemModel::headerDataChanged, this, all);
        // The widths kept by column number no longer belong to those columns.
        const auto new_columns = [this] {
            kept_.clear();
            all_changed();
        };
        connect(&model, &QAbstractItemModel::columnsInserted, this, new_columns);
        connect(&model, &QAbstractItemModel::columnsRemoved, this, new_columns);
        connect(&model, &QAbstractItemModel::columnsMoved, this, new_columns);
    }

    void all_changed()
    {
        all_ = true;
        rows_.clear();
        schedule();
    }

    void rows_changed(int first, int last)
    {
        // A hidden table is measured whole when it shows.
        if (all_ || !table_.isVisible() || last < first ||
            static_cast<std::size_t>(last - first) + rows_.size() >= kRowsMeasuredAlone) {
            all_changed();
            return;
        }
        for (int row = first; row <= last; ++row)
            rows_.insert(row);
        schedule();
    }

    void schedule()
    {
        if (table_.isVisible() && (all_ || !rows_.empty()) && !timer_.isActive())
            timer_.start();
    }

    bool stretched(int column) const
    {
        const QHeaderView* header = table_.horizontalHeader();
        return header->sectionResizeMode(column) == QHeaderView::Stretch ||
               (header->stretchLastSection() && header->logicalIndex(header->count() - 1) == column);
    }

    void fit()
    {
        if (!table_.isVisible())
            return;
        const QAbstractItemModel* model = table_.model();
        QHeaderView* header = table_.horizontalHeader();
        fitting_ = true;
        // Qt's own measure of a column adds the grid line to the widest cell.
        const int grid = table_.showGrid() ? 1 : 0;
        const int row_count = model != nullptr ? model->rowCount(table_.rootIndex()) : 0;
        // QTableView keeps its measure of a column protected; the base class's is public.
        const QAbstractItemView& view = table_;
        for (int column = 0; column < header->count(); ++column) {
            if (header->isSectionHidden(column) || stretched(column))
                continue;
            if (all_) {
                set_width(column, std::max(view.sizeHintForColumn(column), header->sectionSizeHint(column)), true);
                continue;
            }
            int width = 0;
            for (const int row : rows_) {
                if (row < row_count && !table_.isRowHidden(row))
                    width = std::max(width,
                                     table_.sizeHintForIndex(model->index(row, column, table_.rootIndex())).width());
            }
            if (width > 0)
                set_width(column, width + grid, false);
        }
        all_ = false;
        rows_.clear();
        fitting_ = false;
    }

    // A column narrows only when all of its rows are measured, and never below a width kept.
    void set_width(int column, int width, bool may_narrow)
    {
        QHeaderView* header = table_.horizontalHeader();
        width = std::clamp(width, header->minimumSectionSize(), header->maximumSectionSize());
        if (const auto kept = kept_.find(column); kept != kept_.end())
            width = std::max(width, kept->second);
        const int now = header->sectionSize(column);
        if (width > now || (may_narrow && width < now))
            header->resizeSection(column, width);
    }

    QTableView& table_;
    QTimer timer_;
    // Everything measured at the next fit (the first one included), or else these rows alone.
    bool all_ = true;
    std::set<int> rows_;
    // Widths given by hand or by code, by column.
    std::map<int, int> kept_;
    bool fitting_ = false;
};

} // namespace

void fit_columns_to_contents(QTableView& table)
{
    if (table.findChild<ColumnFit*>(QStringLiteral("kelvoran_column_fit"), Qt::FindDirectChildrenOnly) == nullptr)
        new ColumnFit(table);
}

} // namespace kelvoran::ui
