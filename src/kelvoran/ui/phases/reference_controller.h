#pragma once
// The References tab: the user's library of reference objects (a phase's budget per square metre),
// its table of rows, the creation of a reference from the phase chosen in Phase budget, and
// applying one to a phase or to a target area drawn on the plan.

#include "kelvoran/base/json_io.h"
#include "kelvoran/phases/reference_objects.h"

#include <QSet>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

QT_BEGIN_NAMESPACE
class QDoubleSpinBox;
class QLabel;
class QListWidget;
class QPushButton;
class QTableWidget;
QT_END_NAMESPACE

namespace kelvoran {
struct Phase;
struct Measurement;
} // namespace kelvoran

namespace kelvoran::ui {

class KelvoranQt;
class ToolHandlers;
enum class Change : std::uint32_t;

class ReferenceTab : public QWidget
{
public:
    explicit ReferenceTab(QWidget* parent);

    QListWidget* reference_list = nullptr;
    QTableWidget* reference_table = nullptr;
    QDoubleSpinBox* reference_floor_height_input = nullptr;
    QLabel* reference_floor_height_label = nullptr;
    QLabel* lbl_reference_status = nullptr;
    QPushButton* btn_reference_create = nullptr;
    QPushButton* btn_reference_apply = nullptr;
    QPushButton* btn_reference_draw_apply = nullptr;
    QPushButton* btn_reference_set_group = nullptr;
    QPushButton* btn_reference_ungroup = nullptr;
    QPushButton* btn_reference_delete_rows = nullptr;
    QPushButton* btn_reference_delete = nullptr;

    struct RowMapEntry
    {
        bool header = false;
        QString category;
        int index = -1;
    };
    std::vector<RowMapEntry> _reference_table_row_map;
    QSet<QString> _reference_collapsed_groups;
    bool _filling_reference_table = false;
    bool _syncing_reference_floor_height = false;
    // What this window knows of the library file.
    reference_objects::LibrarySync library_sync;
    // The library as last read or written, kept over a project change.
    std::vector<Json> library;
};

namespace reference_controller {

ReferenceTab* setup_reference_tab(KelvoranQt& win);
ReferenceTab* tab(KelvoranQt& win);

// Reads the library file and merges the given project references after it; writes the file when
// they added anything.
void load_reference_objects(KelvoranQt& win, const std::vector<Json>& merge_project_refs = {});
// Writes the library; user_change false is an autosave's write (only a changed library).
void save_reference_objects(KelvoranQt& win, bool user_change = true);
void refresh_reference_view(KelvoranQt& win);
void refresh_reference_detail(KelvoranQt& win);
void create_reference_from_selected_phase(KelvoranQt& win);
void delete_selected_reference_rows(KelvoranQt& win);
void delete_selected_reference(KelvoranQt& win);
void set_selected_reference_group(KelvoranQt& win);
void clear_selected_reference_group(KelvoranQt& win);

Json* _selected_reference(KelvoranQt& win);
const Phase* _selected_phase(KelvoranQt& win);
double _points_area_m2(KelvoranQt& win, const PointList& points, const QString& pdf_key);
void select_reference(KelvoranQt& win, const QString& id);

void apply_selected_reference_to_selected_phase(KelvoranQt& win);
void start_reference_apply_area(KelvoranQt& win);
void finish_reference_apply_area(KelvoranQt& win);
// After the outline of a drawn target changed (a vertex dragged, added or deleted), or a scale:
// its rows follow the new area. No id refreshes every drawn target.
void refresh_reference_application_rows(KelvoranQt& win, std::optional<int> measurement_id = std::nullopt);

void register_tool_handlers(ToolHandlers& table);
// A project opened: its references join the library. A scale changed: the drawn targets follow.
void on_change(KelvoranQt& win, Change changes);

} // namespace reference_controller

} // namespace kelvoran::ui
