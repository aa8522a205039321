#pragma once
// "Edit extracted layers": the rows read from the drawing or text, one per line, to be checked and
// corrected before they are stored.

#include "kelvoran/items/sublayer_apply.h"

#include <QDialog>

#include <vector>

QT_BEGIN_NAMESPACE
class QTableWidget;
QT_END_NAMESPACE

namespace kelvoran::ui {

class ExtractedLayersDialog : public QDialog
{
public:
    ExtractedLayersDialog(const std::vector<Json>& rows, QWidget* parent = nullptr);

    // The cells as typed, row by row.
    std::vector<ReviewCells> cells() const;

    QTableWidget* table_layers = nullptr;
};

} // namespace kelvoran::ui
