/*
 * Puts the given rows into a five-column table, lets the user edit the cells, and hands the text
 * back. The constructor fills the table through review_cells, and after the dialog is accepted the
 * caller reads cells(), which goes by the same column positions. Nothing is checked or converted
 * here.
 */
#include "kelvoran/ui/subcomponents/buildup_review_dialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace kelvoran::ui {

ExtractedLayersDialog::ExtractedLayersDialog(const std::vector<Json>& rows, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Edit extracted layers"));
    auto* layout = new QVBoxLayout(this);
    table_layers = new QTableWidget(static_cast<int>(rows.size()), 5, this);
    table_layers->setObjectName(QStringLiteral("table_layers"));
    table_layers->setHorizontalHeaderLabels({QStringLiteral("Name"), QString(), QStringLiteral("Unit"),
                                             QStringLiteral("Method"), QStringLiteral("Thickness (mm)")});
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const ReviewCells shown = review_cells(rows[static_cast<std::size_t>(r)]);
        // The order of this array is the column order. It must match both the header labels and
        // the order in which cells() fills ReviewCells.
        const QString values[] = {shown.name, shown.evs_class, shown.unit, shown.method, shown.thickness_mm};
        for (int c = 0; c < 5; ++c)
            table_layers->setItem(r, c, new QTableWidgetItem(values[c]));
    }
    table_layers->resizeColumnsToContents();
    layout->addWidget(table_layers);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(720, 360);
}

std::vector<ReviewCells> ExtractedLayersDialog::cells() const
{
    std::vector<ReviewCells> out;
    // QTableWidget returns null for a cell that holds no item, so such a cell reads as empty text.
    auto text = [this](int r, int c) {
        const QTableWidgetItem* item = table_layers->item(r, c);
        return item != nullptr ? item->text() : QString();
    };
    // One entry per table row, blank ones included, so entry 2 belongs to input row 2.
    for (int r = 0; r < table_layers->rowCount(); ++r)
        out.push_back({text(r, 0), text(r, 1), text(r, 2), text(r, 3), text(r, 4)});
    return out;
}

} // namespace kelvoran::ui
