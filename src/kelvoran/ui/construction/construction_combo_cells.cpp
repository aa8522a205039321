// List cells of the construction tab's tables: a cell holds its value and the label of its entry and
// is drawn as a combo box; the real combo box is made only while the cell is edited. A table of a
// hundred sub-components or five hundred templates then costs table items, not hundreds of widgets.

#include "kelvoran/ui/construction/construction_controller.h"

#include "kelvoran/ui/window/main_window.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTableWidget>

namespace kelvoran::ui::construction_controller {

namespace {

using EntriesFor = std::function<std::vector<CalcComboEntry>(const QString& current)>;

// One delegate object serves a whole column. paint imitates a combo box from the item's texts,
// createEditor builds the real widget when a cell is opened, setEditorData selects the cell's
// entry in it, and setModelData writes the choice back. A cell carries its label in the display
// role and its value in CELL_VALUE_ROLE, and both have to be kept in step.
class ComboCellDelegate : public QStyledItemDelegate
{
public:
    ComboCellDelegate(QObject* parent, EntriesFor entries, bool editable)
        : QStyledItemDelegate(parent)
        , entries_(std::move(entries))
        , editable_(editable)
    {
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The row's own background and selection first, then the box over it.
        QStyleOptionViewItem plain = option;
        initStyleOption(&plain, index);
        // initStyleOption has just copied the display text into the option. Left there, it would
        // be drawn with the row background and show under the label of the box.
        plain.text.clear();
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &plain, painter, widget);
        QStyleOptionComboBox box;
        box.rect = option.rect.adjusted(1, 1, -1, -1);
        box.state = option.state | QStyle::State_Enabled;
        box.palette = option.palette;
        box.currentText = index.data(Qt::DisplayRole).toString();
        box.editable = false;
        box.frame = true;
        style->drawComplexControl(QStyle::CC_ComboBox, &box, painter, widget);
        style->drawControl(QStyle::CE_ComboBoxLabel, &box, painter, widget);
    }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                          const QModelIndex& index) const override
    {
        auto* combo = new QComboBox(parent);
        combo->setEditable(editable_);
        auto* model = qobject_cast<QStandardItemModel*>(combo->model());
        // The entries are asked for at each opening, so a calculation column offers the methods
        // that fit the tool and the saved methods of that moment.
        for (const CalcComboEntry& entry : entries_(cell_value(index))) {
            // An entry without data gets an invalid QVariant. Its data then reads as an empty
            // string, and setModelData takes the entry's text as the value.
            combo->addItem(entry.text, entry.data ? QVariant(*entry.data) : QVariant());
            const int at = combo->count() - 1;
            if (!entry.tooltip.isEmpty())
                combo->setItemData(at, entry.tooltip, Qt::ToolTipRole);
            if (!entry.enabled && model != nullptr)
                model->item(at)->setEnabled(false);
        }
        if (!editable_) {
            // A choice is a change at once, as a combo box in the cell would report it.
            auto* self = const_cast<ComboCellDelegate*>(this);
            // Connected after the entries are in: adding the first entry to an empty combo box
            // selects it, and that would already commit and close the editor.
            QObject::connect(combo, &QComboBox::currentIndexChanged, self, [self, combo] {
                Q_EMIT self->commitData(combo);
                Q_EMIT self->closeEditor(combo);
            });
        }
        return combo;
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        auto* combo = qobject_cast<QComboBox*>(editor);
        if (combo == nullptr)
            return;
        // Without the blocker, selecting the stored entry would run the handler from createEditor
        // and close the editor as it opens.
        const QSignalBlocker blocker(combo);
        const QString value = cell_value(index);
        if (editable_) {
            _set_combo_text(combo, value);
            return;
        }
        // The stored value is looked up as entry data first, then as entry text. If neither
        // matches, findText gives -1 and std::max turns that into the first entry.
        const int at = combo->findData(value);
        combo->setCurrentIndex(at >= 0 ? at : std::max(0, combo->findText(value)));
    }

    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        auto* combo = qobject_cast<QComboBox*>(editor);
        if (combo == nullptr)
            return;
        QString value = combo->currentText().trimmed();
        QString label = combo->currentText();
        if (!editable_) {
            const QString data = combo->currentData().toString();
            if (!data.isEmpty())
                value = data;
        }
        // Committing what the cell already holds writes nothing, so opening and leaving a cell is
        // not reported as an edit.
        if (value == cell_value(index) && label == index.data(Qt::DisplayRole).toString())
            return;
        // Both roles in one step, so that the table reports one change.
        model->setItemData(index, {{Qt::DisplayRole, label}, {CELL_VALUE_ROLE, value}});
    }

    // A cell whose value role was not set counts its display text as its value. A stored empty
    // string is valid and stays empty here, whereas _cell goes on to the text in that case.
    static QString cell_value(const QModelIndex& index)
    {
        const QVariant value = index.data(CELL_VALUE_ROLE);
        return value.isValid() ? value.toString() : index.data(Qt::DisplayRole).toString();
    }

private:
    EntriesFor entries_;
    bool editable_;
};

std::vector<CalcComboEntry> plain_entries(const QStringList& options)
{
    std::vector<CalcComboEntry> entries;
    entries.reserve(static_cast<std::size_t>(options.size()));
    for (const QString& option : options)
        entries.push_back({option, option, {}, true});
    return entries;
}

// The address comparison is a shortcut for callers that pass the shared list itself; a copy with
// the same content is recognised by the second test.
bool is_calc_list(const QStringList& options)
{
    return &options == &CALC_OPTIONS() || options == CALC_OPTIONS();
}

// The first call for a column decides its delegate. Later calls return at once whatever options
// and editable they bring, so a column has to be filled with one list and one editing mode
// throughout.
void ensure_delegate(KelvoranQt& win, QTableWidget* table, int column, const QStringList& options,
                     bool editable)
{
    if (dynamic_cast<ComboCellDelegate*>(table->itemDelegateForColumn(column)) != nullptr)
        return;
    EntriesFor entries;
    if (is_calc_list(options)) {
        // The closure keeps a plain pointer to the window, which therefore has to outlive the
        // table and its delegate.
        KelvoranQt* window = &win;
        entries = [window](const QString& current) {
            return calc_combo_entries(_active_target_label_and_tool(*window).second, current,
                                      saved_calc_methods(*window));
        };
    } else {
        // The entries are copied into the closure, so the caller's options need not outlive this
        // call.
        entries = [made = plain_entries(options)](const QString&) { return made; };
    }
    // The table is made the parent because setItemDelegateForColumn does not take ownership of the
    // delegate.
    table->setItemDelegateForColumn(column, new ComboCellDelegate(table, std::move(entries), editable));
}

// The label a saved method shows, or nothing when it is no longer saved.
std::optional<QString> saved_label(KelvoranQt& win, const QString& value)
{
    // The prefix is cut by its length, so "saved:Roof" looks for "Roof". The name comparison is
    // case-sensitive.
    const QString name = value.mid(QStringLiteral("saved:").size());
    for (const SavedCalcMethod& method : saved_calc_methods(win)) {
        if (method.name == name)
            return saved_calc_method_text(method);
    }
    return std::nullopt;
}

} // namespace

QTableWidgetItem* ensure_table_item(QTableWidget* table, int row, int column)
{
    QTableWidgetItem* cell = table->item(row, column);
    if (cell == nullptr) {
        cell = new QTableWidgetItem;
        // setItem hands the new item over to the table, which deletes it.
        table->setItem(row, column, cell);
    }
    return cell;
}

void _set_combo_cell(KelvoranQt& win, QTableWidget* table, int row, int column, const QStringList& options,
                     const QString& current)
{
    ensure_delegate(win, table, column, options, false);
    QString value;
    QString label;
    if (is_calc_list(options)) {
        // Every method the tool lacks is still offered under "Current / legacy"; only a saved method
        // that is gone falls back to the area.
        value = calc_combo_value_for(current);
        if (value.startsWith(QLatin1String("saved:"), Qt::CaseInsensitive)) {
            if (const auto text = saved_label(win, value))
                label = *text;
            else
                value = QStringLiteral("area");
        }
        if (label.isEmpty())
            label = _calc_option_label(value);
    } else {
        // A value outside the list is replaced by the first option, or by an empty string when the
        // list is empty.
        value = options.contains(current) ? current : options.value(0);
        label = value;
    }
    QTableWidgetItem* cell = ensure_table_item(table, row, column);
    cell->setData(CELL_VALUE_ROLE, value);
    cell->setText(label);
}

void _set_editable_combo_cell(KelvoranQt& win, QTableWidget* table, int row, int column,
                              const QStringList& options, const QString& current)
{
    ensure_delegate(win, table, column, options, true);
    QTableWidgetItem* cell = ensure_table_item(table, row, column);
    // Value and label are the same text here, and it is kept even when options does not contain
    // it.
    cell->setData(CELL_VALUE_ROLE, current);
    cell->setText(current);
}

QString _cell(const QTableWidget* table, int row, int column)
{
    if (table == nullptr)
        return {};
    // A real combo box placed in the cell takes precedence over the item beneath it.
    if (const auto* combo = qobject_cast<const QComboBox*>(table->cellWidget(row, column))) {
        const QString data = combo->currentData().toString();
        // In an editable box the data belongs to the selected entry while the text may have been
        // typed over, so the text counts there.
        return (data.isEmpty() || combo->isEditable() ? combo->currentText() : data).trimmed();
    }
    const QTableWidgetItem* cell = table->item(row, column);
    if (cell == nullptr)
        return {};
    const QVariant value = cell->data(CELL_VALUE_ROLE);
    if (value.isValid() && !value.toString().isEmpty())
        return value.toString().trimmed();
    return cell->text().trimmed();
}

} // namespace kelvoran::ui::construction_controller
