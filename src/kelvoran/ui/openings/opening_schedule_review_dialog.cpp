#include "kelvoran/ui/openings/opening_schedule_review_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <set>

namespace kelvoran::ui {

namespace {

QString cell_text(const QTableWidget* table, int row, int column)
{
    const QTableWidgetItem* item = table->item(row, column);
    return item != nullptr ? item->text() : QString();
}

} // namespace

QComboBox* _new_template_combo(QWidget* parent, const OpeningTemplateOptions& options)
{
    auto* combo = new QComboBox(parent);
    combo->addItem(QStringLiteral("No template"), -1);
    for (std::size_t i = 0; i < options.size(); ++i)
        combo->addItem(options[i].first, static_cast<int>(i));
    return combo;
}

OpeningScheduleReviewDialog::OpeningScheduleReviewDialog(const std::vector<OpeningSpecRow>& rows,
                                                         OpeningTemplateOptions options, QWidget* parent)
    : QDialog(parent)
    , rows_(rows)
    , options_(std::move(options))
{
    setObjectName(QStringLiteral("opening_schedule_review"));
    setWindowTitle(QStringLiteral("Import opening schedule"));
    resize(1180, 600);
    auto* layout = new QVBoxLayout(this);

    lbl_note = new QLabel(
        QStringLiteral(
            "Review imported openings. Spec qty is saved only for checking, not as a budget quantity."),
        this);
    lbl_note->setWordWrap(true);
    layout->addWidget(lbl_note);

    auto* template_row = new QHBoxLayout();
    template_row->addWidget(new QLabel(QStringLiteral("Use opening template:"), this));
    cb_bulk_template = _new_template_combo(this, options_);
    template_row->addWidget(cb_bulk_template, 1);
    btn_apply_selected = new QPushButton(QStringLiteral("Apply to selected"), this);
    btn_apply_windows = new QPushButton(QStringLiteral("Apply to windows"), this);
    btn_apply_doors = new QPushButton(QStringLiteral("Apply to doors"), this);
    template_row->addWidget(btn_apply_selected);
    template_row->addWidget(btn_apply_windows);
    template_row->addWidget(btn_apply_doors);
    layout->addLayout(template_row);

    table_rows = new QTableWidget(static_cast<int>(rows_.size()), ColumnCount, this);
    table_rows->setHorizontalHeaderLabels(
        {QStringLiteral("Import"), QStringLiteral("Code"), QStringLiteral("Kind"), QStringLiteral("Spec qty"),
         QStringLiteral("Width m"), QStringLiteral("Height m"), QStringLiteral("Name"),
         QStringLiteral("Template"), QStringLiteral("Source"), QStringLiteral("Description")});
    table_rows->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_rows->setSelectionMode(QAbstractItemView::ExtendedSelection);
    const std::vector<ScheduleReviewLine> shown = schedule_review_lines(rows_);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const int row = static_cast<int>(i);
        const ScheduleReviewLine& line = shown[i];
        auto* use = new QTableWidgetItem();
        use->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        use->setCheckState(Qt::Checked);
        table_rows->setItem(row, ColumnImport, use);
        table_rows->setItem(row, ColumnCode, new QTableWidgetItem(line.code));
        auto* kind = new QComboBox(table_rows);
        kind->addItem(QStringLiteral("Window"), QStringLiteral("window"));
        kind->addItem(QStringLiteral("Door"), QStringLiteral("door"));
        kind->setCurrentIndex(line.kind == QLatin1String("door") ? 1 : 0);
        table_rows->setCellWidget(row, ColumnKind, kind);
        table_rows->setItem(row, ColumnQty, new QTableWidgetItem(line.qty_text));
        table_rows->setItem(row, ColumnWidth, new QTableWidgetItem(line.width_text));
        table_rows->setItem(row, ColumnHeight, new QTableWidgetItem(line.height_text));
        table_rows->setItem(row, ColumnName, new QTableWidgetItem(line.name));
        table_rows->setCellWidget(row, ColumnTemplate, _new_template_combo(table_rows, options_));
        table_rows->setItem(row, ColumnSource, new QTableWidgetItem(line.source));
        table_rows->setItem(row, ColumnDescription, new QTableWidgetItem(line.description));
    }
    table_rows->resizeColumnsToContents();
    table_rows->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(table_rows, 1);

    auto* check_row = new QHBoxLayout();
    btn_select_all = new QPushButton(QStringLiteral("Select all"), this);
    btn_clear = new QPushButton(QStringLiteral("Clear"), this);
    check_row->addWidget(btn_select_all);
    check_row->addWidget(btn_clear);
    check_row->addStretch(1);
    layout->addLayout(check_row);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    connect(btn_apply_selected, &QPushButton::clicked, this, [this] { apply_to_selected(); });
    connect(btn_apply_windows, &QPushButton::clicked, this,
            [this] { apply_to_kind(QStringLiteral("window")); });
    connect(btn_apply_doors, &QPushButton::clicked, this, [this] { apply_to_kind(QStringLiteral("door")); });
    connect(btn_select_all, &QPushButton::clicked, this, [this] { set_all_checked(true); });
    connect(btn_clear, &QPushButton::clicked, this, [this] { set_all_checked(false); });
}

QComboBox* OpeningScheduleReviewDialog::kind_combo(int row) const
{
    return qobject_cast<QComboBox*>(table_rows->cellWidget(row, ColumnKind));
}

QComboBox* OpeningScheduleReviewDialog::template_combo(int row) const
{
    return qobject_cast<QComboBox*>(table_rows->cellWidget(row, ColumnTemplate));
}

void OpeningScheduleReviewDialog::set_template_on(const std::vector<int>& rows)
{
    const QString label = cb_bulk_template->currentText();
    for (int row : rows) {
        if (QComboBox* combo = template_combo(row)) {
            const int entry = combo->findText(label);
            if (entry >= 0)
                combo->setCurrentIndex(entry);
        }
    }
}

void OpeningScheduleReviewDialog::apply_to_selected()
{
    std::set<int> selected;
    for (const QModelIndex& index : table_rows->selectionModel()->selectedIndexes())
        selected.insert(index.row());
    std::vector<int> rows;
    if (selected.empty()) {
        for (int row = 0; row < table_rows->rowCount(); ++row)
            rows.push_back(row);
    } else {
        rows.assign(selected.begin(), selected.end());
    }
    set_template_on(rows);
}

void OpeningScheduleReviewDialog::apply_to_kind(const QString& kind)
{
    std::vector<int> rows;
    for (int row = 0; row < table_rows->rowCount(); ++row) {
        const QComboBox* combo = kind_combo(row);
        if (combo != nullptr && combo->currentData().toString() == kind)
            rows.push_back(row);
    }
    set_template_on(rows);
}

void OpeningScheduleReviewDialog::set_all_checked(bool checked)
{
    for (int row = 0; row < table_rows->rowCount(); ++row) {
        if (QTableWidgetItem* item = table_rows->item(row, ColumnImport))
            item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    }
}

std::vector<ScheduleReviewLine> OpeningScheduleReviewDialog::lines() const
{
    std::vector<ScheduleReviewLine> lines;
    for (int row = 0; row < table_rows->rowCount() && static_cast<std::size_t>(row) < rows_.size(); ++row) {
        ScheduleReviewLine line;
        const QTableWidgetItem* use = table_rows->item(row, ColumnImport);
        line.import = use != nullptr && use->checkState() == Qt::Checked;
        line.code = cell_text(table_rows, row, ColumnCode);
        const QComboBox* kind = kind_combo(row);
        line.kind = kind != nullptr ? kind->currentData().toString() : QStringLiteral("window");
        line.qty_text = cell_text(table_rows, row, ColumnQty);
        line.width_text = cell_text(table_rows, row, ColumnWidth);
        line.height_text = cell_text(table_rows, row, ColumnHeight);
        line.name = cell_text(table_rows, row, ColumnName);
        if (const QComboBox* combo = template_combo(row)) {
            const int option = combo->currentData().toInt();
            if (option >= 0 && static_cast<std::size_t>(option) < options_.size())
                line.template_payload = options_[static_cast<std::size_t>(option)].second;
        }
        line.description = rows_[static_cast<std::size_t>(row)].description;
        line.source = rows_[static_cast<std::size_t>(row)].source;
        lines.push_back(std::move(line));
    }
    return lines;
}

} // namespace kelvoran::ui
