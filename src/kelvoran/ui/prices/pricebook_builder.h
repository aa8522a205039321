#pragma once
// "Build from pricebook": the item's layers (its sub-components) built or adjusted from the active
// book's material rules. The left half lists the rules under category, tool and text filters; the
// right half the layers, each with its method, thickness, net-area flag and footprint box, and the
// sum of the footprint thicknesses. After acceptance the caller reads result_layers, apply_mode and
// footprint_sum_m.

#include "kelvoran/base/json_io.h"
#include "kelvoran/prices/price_book.h"

#include <QDialog>
#include <QString>

#include <vector>

QT_BEGIN_NAMESPACE
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
QT_END_NAMESPACE

namespace kelvoran::ui {

class BuildFromPricebookDialog : public QDialog
{
public:
    BuildFromPricebookDialog(QWidget* parent, const std::vector<Json>& current_components,
                             const PriceRules& rules,
                             const QString& title = QStringLiteral("Build from pricebook"),
                             const QString& default_type = QString());

    PriceRules rules;
    // The working layers, each with the transient "_fp_include" key.
    std::vector<Json> layers;
    // Set on acceptance.
    std::vector<Json> result_layers;
    QString apply_mode;
    double footprint_sum_m = 0.0;

    QComboBox* cbo_category = nullptr;
    QComboBox* cbo_tool = nullptr;
    QLineEdit* edit_search = nullptr;
    QTableWidget* table_rules = nullptr;
    QTableWidget* table_layers = nullptr;
    QLabel* lbl_fp_sum = nullptr;
    QPushButton* btn_add = nullptr;
    QPushButton* btn_remove = nullptr;
    QPushButton* btn_clear = nullptr;
    QPushButton* btn_replace = nullptr;
    QPushButton* btn_apply = nullptr;
    QPushButton* btn_cancel = nullptr;

    std::vector<PriceRule> _filtered_rules() const;
    void _refresh_rules();
    void _refresh_layers();
    void _add_selected_rule();
    void _recompute_fp_sum();

private:
    void accept_with(const QString& mode);
    void on_layer_text_changed(int row, int column);
    Json* layer_at(int row);

    bool filling_layers_ = false;
};

} // namespace kelvoran::ui
