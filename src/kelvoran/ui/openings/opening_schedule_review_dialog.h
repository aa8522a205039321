#pragma once
// "Import opening schedule": the types read from the schedule PDFs, one line each, to be ticked,
// corrected and given take-off templates before they become opening items. The dialog only shows
// and collects the lines; the core reads them back (opening_schedule_import.h).

#include "kelvoran/base/json_io.h"
#include "kelvoran/openings/opening_schedule_import.h"

#include <QDialog>

#include <utility>
#include <vector>

QT_BEGIN_NAMESPACE
class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;
QT_END_NAMESPACE

namespace kelvoran::ui {

using OpeningTemplateOptions = std::vector<std::pair<QString, Json>>;

// A choice of "No template" first, then each option's label; an entry's data is its option index
// (-1 for none), and the template it stands for is the dialog's own copy of the option.
QComboBox* _new_template_combo(QWidget* parent, const OpeningTemplateOptions& options);

class OpeningScheduleReviewDialog : public QDialog
{
public:
    OpeningScheduleReviewDialog(const std::vector<OpeningSpecRow>& rows, OpeningTemplateOptions options,
                                QWidget* parent = nullptr);

    // The lines as the user left them, in table order (description and source from the rows read).
    std::vector<ScheduleReviewLine> lines() const;

    // The bulk template's entry on the rows with a selected cell (all rows when none is), on the
    // window rows, on the door rows.
    void apply_to_selected();
    void apply_to_kind(const QString& kind);
    void set_all_checked(bool checked);

    enum Column {
        ColumnImport = 0,
        ColumnCode,
        ColumnKind,
        ColumnQty,
        ColumnWidth,
        ColumnHeight,
        ColumnName,
        ColumnTemplate,
        ColumnSource,
        ColumnDescription,
        ColumnCount
    };

    QLabel* lbl_note = nullptr;
    QComboBox* cb_bulk_template = nullptr;
    QPushButton* btn_apply_selected = nullptr;
    QPushButton* btn_apply_windows = nullptr;
    QPushButton* btn_apply_doors = nullptr;
    QTableWidget* table_rows = nullptr;
    QPushButton* btn_select_all = nullptr;
    QPushButton* btn_clear = nullptr;

    QComboBox* kind_combo(int row) const;
    QComboBox* template_combo(int row) const;

private:
    void set_template_on(const std::vector<int>& rows);

    std::vector<OpeningSpecRow> rows_;
    OpeningTemplateOptions options_;
};

} // namespace kelvoran::ui
