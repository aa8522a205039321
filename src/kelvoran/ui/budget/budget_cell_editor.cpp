#include "kelvoran/ui/budget/budget_cell_editor.h"

#include "kelvoran/ui/widgets/display_text_views.h"

#include <QEvent>
#include <QLineEdit>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTableWidget>

#include <utility>

namespace kelvoran::ui::budget_controller {

namespace {

// The budget's names come from the project: shown cut as every other view shows them.
class BudgetCellDelegate final : public DisplayTextDelegate
{
public:
    BudgetCellDelegate(QTableWidget& table, OpeningDoubleClickColumn elsewhere)
        : DisplayTextDelegate(&table), elsewhere_(std::move(elsewhere))
    {
    }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;

    // The editor's own opening double-click: the whole text selected, or in the other column the
    // editor closed unchanged before the handler runs (it may rebuild the table).
    void opening_double_click(QLineEdit& editor, const QPersistentModelIndex& cell)
    {
        if (!cell.isValid() || cell.column() != elsewhere_.column || !elsewhere_.handler) {
            editor.selectAll();
            return;
        }
        const int row = cell.row();
        const int column = cell.column();
        Q_EMIT closeEditor(&editor, QAbstractItemDelegate::RevertModelCache);
        elsewhere_.handler(row, column);
    }

private:
    OpeningDoubleClickColumn elsewhere_;
};

// Watches one editor until its first click or key is over: a double-click before that finishes the
// click that opened it.
class OpeningDoubleClick final : public QObject
{
public:
    OpeningDoubleClick(QLineEdit& editor, BudgetCellDelegate& delegate, const QModelIndex& cell)
        : QObject(&editor), editor_(editor), delegate_(&delegate), cell_(cell)
    {
        editor.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != &editor_)
            return false;
        switch (event->type()) {
        case QEvent::MouseButtonDblClick:
            editor_.removeEventFilter(this);
            if (delegate_)
                delegate_->opening_double_click(editor_, cell_);
            return true;
        case QEvent::MouseButtonRelease:
        case QEvent::KeyPress:
        case QEvent::InputMethod:
            // A click of its own or typing: from now on the editor behaves as any text field.
            editor_.removeEventFilter(this);
            return false;
        default:
            return false;
        }
    }

private:
    QLineEdit& editor_;
    QPointer<BudgetCellDelegate> delegate_;
    QPersistentModelIndex cell_;
};

QWidget* BudgetCellDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                          const QModelIndex& index) const
{
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    if (auto* line = qobject_cast<QLineEdit*>(editor))
        new OpeningDoubleClick(*line, const_cast<BudgetCellDelegate&>(*this), index);
    return editor;
}

} // namespace

void use_budget_cell_editors(QTableWidget& table, OpeningDoubleClickColumn elsewhere)
{
    table.setItemDelegate(new BudgetCellDelegate(table, std::move(elsewhere)));
}

} // namespace kelvoran::ui::budget_controller
