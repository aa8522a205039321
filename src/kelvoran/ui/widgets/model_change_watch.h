#pragma once
// A table filled from rows again and again can make only the cells that changed, as long as it
// knows what else changed its cells since the last fill. This reports every change of a model:
// cells by their rows (with the roles changed), and anything that moves, adds or removes rows or
// columns, or changes the headers or the whole model, as a change of all.

#include <QAbstractItemModel>
#include <QList>
#include <QObject>

#include <functional>

namespace kelvoran::ui {

// rows(first, last, roles) for a change of cells; all() for everything else, and for a change of
// cells whose range is not valid. Both are called while context lives.
inline void watch_model_changes(QAbstractItemModel* model, QObject* context,
                                std::function<void(int, int, const QList<int>&)> rows,
                                std::function<void()> all)
{
    QObject::connect(
        model, &QAbstractItemModel::dataChanged, context,
        [rows, all](const QModelIndex& top_left, const QModelIndex& bottom_right, const QList<int>& roles) {
            if (!top_left.isValid() || !bottom_right.isValid())
                all();
            else
                rows(top_left.row(), bottom_right.row(), roles);
        });
    QObject::connect(model, &QAbstractItemModel::rowsInserted, context, all);
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, context, all);
    QObject::connect(model, &QAbstractItemModel::rowsMoved, context, all);
    QObject::connect(model, &QAbstractItemModel::columnsInserted, context, all);
    QObject::connect(model, &QAbstractItemModel::columnsRemoved, context, all);
    QObject::connect(model, &QAbstractItemModel::layoutChanged, context, all);
    QObject::connect(model, &QAbstractItemModel::modelReset, context, all);
    QObject::connect(model, &QAbstractItemModel::headerDataChanged, context, all);
}

} // namespace kelvoran::ui
