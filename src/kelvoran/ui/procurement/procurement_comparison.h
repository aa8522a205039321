#pragma once
// The Comparison box of the Procurement tab: the header controls (budget offer, highlight
// percentage, compared offers, statistics), the comparison table painted from the core's model,
// the edits and the context menu on it, "Use prices in budget" and the way back from the budget.
// The table holds no state of its own: every change goes into the package and rebuilds it.

#include "kelvoran/base/json_io.h"
#include "kelvoran/procurement/comparison_table.h"

#include <QDialog>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <vector>

class QListWidget;

namespace kelvoran::ui {

class KelvoranQt;
class ProcurementTab;

class ProcurementOfferSelectionDialog : public QDialog
{
public:
    ProcurementOfferSelectionDialog(QWidget* parent, const std::vector<const Json*>& offers,
                                    const QStringList& selected_ids);
    QStringList selected_offer_ids() const;
    QListWidget* list = nullptr;
};

namespace procurement_comparison {

// Connects the Comparison box's controls and the budget's way back; once, when the tab is built.
void setup_comparison(KelvoranQt& win, ProcurementTab& tab);
// The comparison of the selected package (or none) into the box and the table.
void refresh_comparison(KelvoranQt& win, ProcurementTab& tab, Json* package);

// The table rows' meaning, parallel to the table, as the last rebuild left it.
const std::vector<procurement::ComparisonRowMeta>& _procurement_table_row_meta(KelvoranQt& win);

void _sync_procurement_supplier_controls(KelvoranQt& win, Json* package);
// `current_signature`, when given, is the package's budget signature as it stands.
void _update_procurement_apply_button_state(KelvoranQt& win, Json* package,
                                            const std::string* current_signature = nullptr);
void select_procurement_comparison_offers(KelvoranQt& win);
void toggle_procurement_comparison_stats(KelvoranQt& win);
void _on_budget_offer_changed(KelvoranQt& win);
void _on_comparison_outlier_percent_changed(KelvoranQt& win);
void _on_procurement_table_changed(KelvoranQt& win, int row, int col);
void _on_procurement_table_context_menu(KelvoranQt& win, const QPoint& pos);

void apply_selected_offer_to_budget(KelvoranQt& win);
bool _budget_row_exists_for_code(KelvoranQt& win, const QString& code);
bool open_procurement_package(KelvoranQt& win, const QString& package_id, const QString& offer_id,
                              const QString& code);

} // namespace procurement_comparison
} // namespace kelvoran::ui
