#pragma once
// The Procurement tab: the toolbar, the bid packages as coloured cards under collapsible group
// headers, and the selected package's recipients and offer comparison. The list keeps no state of
// its own beyond the collapsed groups: every refresh rebuilds it from the window's
// procurement_packages, and the selection survives through the remembered package id. Package
// changes reach the project file through an autosave request, never an undo step.

#include "kelvoran/base/json_io.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>
#include <vector>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QSplitter;
class QTableWidget;

namespace kelvoran {
struct ContactEntry;
}

namespace kelvoran::ui {

class KelvoranQt;

// The widgets of the tab, children of its page.
class ProcurementTab : public QWidget
{
public:
    explicit ProcurementTab(QWidget* parent);

    QPushButton* btn_proc_add_package = nullptr;
    QPushButton* btn_proc_add_row = nullptr;
    QPushButton* btn_proc_import_offer = nullptr;
    QPushButton* btn_proc_export = nullptr;
    QPushButton* btn_proc_delete = nullptr;
    QPushButton* btn_proc_set_group = nullptr;
    QPushButton* btn_proc_ungroup = nullptr;
    QLabel* lbl_proc_summary = nullptr;
    QSplitter* procurement_main_splitter = nullptr;
    QListWidget* procurement_list = nullptr;
    QLabel* lbl_proc_package_title = nullptr;
    QPushButton* btn_proc_package_settings = nullptr;
    QPushButton* btn_proc_toggle_recipients = nullptr;
    QSplitter* procurement_detail_splitter = nullptr;
    QLabel* lbl_proc_recipients_summary = nullptr;
    QPushButton* btn_proc_add_recipient = nullptr;
    QPushButton* btn_proc_delete_recipient = nullptr;
    QPushButton* btn_proc_send_reminders = nullptr;
    QTableWidget* procurement_recipients_table = nullptr;
    QLabel* lbl_proc_comparison_summary = nullptr;
    QComboBox* cbo_proc_budget_offer = nullptr;
    QPushButton* btn_proc_apply_budget = nullptr;
    QDoubleSpinBox* spn_proc_outlier_percent = nullptr;
    QPushButton* btn_proc_select_comparison_offers = nullptr;
    QPushButton* btn_proc_export_comparison_inline = nullptr;
    QPushButton* btn_proc_toggle_comparison_stats = nullptr;
    QTableWidget* procurement_table = nullptr;

    // Lives as long as the window; another project keeps it, nothing saves it.
    QSet<QString> collapsed_groups;
};

namespace procurement_controller {

// List item roles: a card holds its package id; a header holds "group" and its name.
inline constexpr int PACKAGE_ID_ROLE = Qt::UserRole;
inline constexpr int GROUP_MARK_ROLE = Qt::UserRole + 1;
inline constexpr int GROUP_NAME_ROLE = Qt::UserRole + 2;

// Builds the tab into win.tab_procurement, connects it and fills the list.
QWidget* setup_procurement_tab(KelvoranQt& win);
ProcurementTab* procurement_tab(KelvoranQt& win);

// Rebuilds the list keeping the selected package, then the detail.
void refresh_procurement_view(KelvoranQt& win);
// The selected package's title and recipient summary; the comparison comes with the offers.
void refresh_procurement_detail(KelvoranQt& win);

// The package of the current card (an index into win.procurement_packages), or nothing.
std::optional<std::size_t> _selected_package_index(KelvoranQt& win);
Json* _selected_package(KelvoranQt& win);
void _select_procurement_package_by_id(KelvoranQt& win, const QString& package_id);

// A click on a group header collapses or expands its group.
void _toggle_procurement_group(KelvoranQt& win, QListWidgetItem* item);
bool _is_procurement_group_collapsed(KelvoranQt& win, const QString& group);
void set_selected_package_group(KelvoranQt& win);
void clear_selected_package_group(KelvoranQt& win);

// Stores the package a sent bid request makes, refreshes the list and asks for an autosave; its id,
// or nothing when the chosen entries give no row.
std::optional<QString> create_bid_package_from_email(KelvoranQt& win, const QString& subject,
                                                     const QStringList& recipients,
                                                     const std::vector<ContactEntry>& contacts,
                                                     const std::vector<Json>& selected_entries);

} // namespace procurement_controller
} // namespace kelvoran::ui
