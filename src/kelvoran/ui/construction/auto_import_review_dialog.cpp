/*
 * Shows the templates read from a table as editable rows and gives back the ticked ones with their
 * corrections. Table row i stands for entry i of the stored rows from construction to OK, and the
 * edits are merged into that stored template instead of building a new one from the cells. OK
 * checks the ticked rows in order and stops at the first with an unknown tool, so the result list
 * is replaced only when all of them pass.
 */
#include "kelvoran/ui/construction/auto_import_review_dialog.h"

#include "kelvoran/auto/construction_import.h"
#include "kelvoran/templates/construction_vocabulary.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

namespace kelvoran::ui {

namespace {

// A table cell without an item gives a null pointer in Qt; it reads as empty text here.
QString cell_text(const QTableWidget* table, int row, int column)
{
    const QTableWidgetItem* item = table->item(row, column);
    return item != nullptr ? item->text() : QString();
}

} // namespace

AutoConstructionReviewDialog::AutoConstructionReviewDialog(
    std::vector<Json> rows, std::function<QString(const QString&)> default_unit_for_type, QWidget* parent)
    : QDialog(parent)
    , rows_(std::move(rows))
    , default_unit_for_type_(std::move(default_unit_for_type))
{
    setObjectName(QStringLiteral("auto_construction_review"));
    setWindowTitle(QStringLiteral("Review auto-generated constructions"));
    resize(840, 520);
    auto* layout = new QVBoxLayout(this);

    // The size comes from the member rows_, because the parameter rows has already been moved from
    // in the initialiser list.
    table_constructions = new QTableWidget(static_cast<int>(rows_.size()), 5, this);
    table_constructions->setHorizontalHeaderLabels({QStringLiteral("Use"), QStringLiteral("Code"),
                                                    QStringLiteral("Name"), QStringLiteral("Tool"),
                                                    QStringLiteral("Sublayers")});
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const int row = static_cast<int>(i);
        const AutoConstructionReviewRow shown = auto_construction_review_row(rows_[i]);
        auto* use = new QTableWidgetItem();
        // Setting the flags outright leaves out the editable one, so this cell can be ticked but
        // not typed in. Rows start ticked, and an unchanged OK takes them all.
        use->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        use->setCheckState(Qt::Checked);
        table_constructions->setItem(row, ColumnUse, use);
        table_constructions->setItem(row, ColumnCode, new QTableWidgetItem(shown.code));
        table_constructions->setItem(row, ColumnName, new QTableWidgetItem(shown.name));
        table_constructions->setItem(row, ColumnTool, new QTableWidgetItem(shown.tool));
        // The number is shown for information: accept reads back the code, name and tool cells,
        // while the sub-components stay those of the stored template.
        table_constructions->setItem(row, ColumnSublayers,
                                     new QTableWidgetItem(QString::number(shown.sublayers)));
    }
    // Done after the rows are filled, since the widths are measured from the contents.
    table_constructions->resizeColumnsToContents();
    table_constructions->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(table_constructions, 1);

    lbl_problem = new QLabel(this);
    lbl_problem->setObjectName(QStringLiteral("lbl_auto_review_problem"));
    lbl_problem->setStyleSheet(QStringLiteral("color: #c0392b;"));
    lbl_problem->setWordWrap(true);
    lbl_problem->hide();
    layout->addWidget(lbl_problem);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &AutoConstructionReviewDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &AutoConstructionReviewDialog::reject);
    layout->addWidget(buttons);
}

void AutoConstructionReviewDialog::accept()
{
    // Collected in a local list, so that an OK stopped halfway does not leave a partial result in
    // reviewed_.
    std::vector<Json> reviewed;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const int row = static_cast<int>(i);
        const QTableWidgetItem* use = table_constructions->item(row, ColumnUse);
        if (use == nullptr || use->checkState() != Qt::Checked)
            continue;
        AutoConstructionReviewRow edit;
        edit.code = cell_text(table_constructions, row, ColumnCode);
        edit.name = cell_text(table_constructions, row, ColumnName);
        edit.tool = cell_text(table_constructions, row, ColumnTool);
        std::optional<Json> taken =
            reviewed_auto_construction_template(rows_[i], edit, default_unit_for_type_);
        // The row number is shown counting from one, so i = 2 reads "Row 3". The tool and the list
        // of options go in through one two-argument call, which keeps a "%3" typed by the user
        // from being taken as a placeholder.
        if (!taken) {
            // A template of an unknown tool could never be measured with; the user corrects it here.
            lbl_problem->setText(QStringLiteral("Row %1: \"%2\" is not a tool. Use one of: %3.")
                                     .arg(row + 1)
                                     .arg(edit.tool.trimmed(), TOOL_OPTIONS().join(QStringLiteral(", "))));
            lbl_problem->show();
            // Moves the user to the cell to correct; returning without QDialog::accept keeps the
            // dialog open with its other edits intact.
            table_constructions->setCurrentCell(row, ColumnTool);
            return;
        }
        reviewed.push_back(std::move(*taken));
    }
    reviewed_ = std::move(reviewed);
    // A message from an earlier failed OK is taken away before the base class closes the dialog
    // with the Accepted result that the caller tests for.
    lbl_problem->hide();
    QDialog::accept();
}

} // namespace kelvoran::ui
