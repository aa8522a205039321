#pragma once
// The Quantity Sets tab: the grouped list of sets, the current set's driver and rows, and the
// generated budget rows each set writes into the manual budget rows.

#include "kelvoran/base/json_io.h"

#include <QSet>
#include <QString>
#include <QWidget>

#include <optional>

QT_BEGIN_NAMESPACE
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTableWidget;
class QTimer;
QT_END_NAMESPACE

namespace kelvoran::ui {

class KelvoranQt;
enum class Change : std::uint32_t;

// The tab page with its widgets and its window-side state.
class QuantitySetTab : public QWidget
{
public:
    explicit QuantitySetTab(QWidget* parent);

    QListWidget* quantity_set_list = nullptr;
    QTableWidget* quantity_set_table = nullptr;
    QLineEdit* qs_name = nullptr;
    QLineEdit* qs_driver_name = nullptr;
    QDoubleSpinBox* qs_driver_value = nullptr;
    QComboBox* qs_driver_unit = nullptr;
    QPushButton* btn_qs_new = nullptr;
    QPushButton* btn_qs_delete = nullptr;
    QPushButton* btn_qs_save_template = nullptr;
    QPushButton* btn_qs_load_template = nullptr;
    QPushButton* btn_qs_refresh_budget = nullptr;
    QPushButton* btn_qs_pick_code = nullptr;
    QPushButton* btn_qs_set_group = nullptr;
    QPushButton* btn_qs_ungroup = nullptr;
    QPushButton* btn_qs_add_row = nullptr;
    QPushButton* btn_qs_delete_rows = nullptr;
    QLabel* lbl_qs_status = nullptr;
    QTimer* _quantity_set_sync_timer = nullptr;

    struct RowMapEntry
    {
        bool header = false;
        QString category;
        int index = -1;
    };
    std::vector<RowMapEntry> _quantity_set_table_row_map;
    bool _quantity_set_detail_block = false;
    QSet<QString> _quantity_set_collapsed_groups;
    // The set whose rows the table shows: edits waiting for the sync belong to it, whichever set
    // is current when the timer runs out.
    QString shown_set_id;
};

namespace quantity_set_controller {

// Builds the tab into the window's Quantity Sets page and returns it.
QuantitySetTab* setup_quantity_sets_tab(KelvoranQt& win);
// The tab, or nullptr before it is built.
QuantitySetTab* tab(KelvoranQt& win);

void add_quantity_set(KelvoranQt& win, const Json& payload = Json::object());
void delete_quantity_set(KelvoranQt& win);
void add_quantity_set_row(KelvoranQt& win, const std::optional<Json>& row = std::nullopt);
void delete_quantity_set_rows(KelvoranQt& win);
void apply_driver_quantity_to_rows(KelvoranQt& win);
// Writes a code from the code picker into the given table row, or the selected rows.
void pick_quantity_set_code(KelvoranQt& win, std::optional<int> table_row = std::nullopt);
void set_selected_quantity_set_group(KelvoranQt& win);
void clear_selected_quantity_set_group(KelvoranQt& win);
void refresh_quantity_sets_view(KelvoranQt& win);
void refresh_quantity_set_detail(KelvoranQt& win);
void sync_quantity_set_detail(KelvoranQt& win, bool refresh_budget = false);
void apply_quantity_set_to_budget(KelvoranQt& win, const Json& set, bool refresh = true);
void apply_all_quantity_sets_to_budget(KelvoranQt& win);
void save_selected_quantity_set_as_template(KelvoranQt& win);
void load_quantity_set_template(KelvoranQt& win);
// The id of the current set; empty when a group header or nothing is current.
QString current_set_id(KelvoranQt& win);

// A project opened: the list shows its sets, which replace the generated rows it saved. An undo
// or redo: the restored manual rows get the rows of the sets as they stand now.
void on_change(KelvoranQt& win, Change changes);

} // namespace quantity_set_controller

} // namespace kelvoran::ui
