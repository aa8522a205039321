#pragma once
// "Review auto-generated constructions": the templates read from a construction table, one row
// each, to be ticked and corrected before they go into the template library.

#include "kelvoran/base/json_io.h"

#include <QDialog>

#include <functional>
#include <vector>

QT_BEGIN_NAMESPACE
class QLabel;
class QTableWidget;
QT_END_NAMESPACE

namespace kelvoran::ui {

class AutoConstructionReviewDialog : public QDialog
{
public:
    // default_unit_for_type gives the unit of a display tool in the current unit system.
    AutoConstructionReviewDialog(std::vector<Json> rows,
                                 std::function<QString(const QString&)> default_unit_for_type,
                                 QWidget* parent = nullptr);

    // OK takes the ticked rows with their edits; a ticked row whose "Tool" names no display tool
    // keeps the dialog open with the reason shown under the table.
    void accept() override;

    // The ticked rows as edited, in table order; filled by an accepted OK.
    const std::vector<Json>& reviewed_rows() const { return reviewed_; }

    enum Column { ColumnUse = 0, ColumnCode, ColumnName, ColumnTool, ColumnSublayers };

    QTableWidget* table_constructions = nullptr;
    QLabel* lbl_problem = nullptr;

private:
    std::vector<Json> rows_;
    std::function<QString(const QString&)> default_unit_for_type_;
    std::vector<Json> reviewed_;
};

} // namespace kelvoran::ui
