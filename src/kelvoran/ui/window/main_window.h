#pragma once
// KelvoranQt: the program's one top-level window. It owns the project state and every widget.
// Widgets are declared by the layout modules in plain structs that the window inherits, so each
// widget keeps its own name as a window member while each layout module keeps its own header. The
// project state is the core's ProjectState, held by ProjectStateOwner, which names its sections
// without defining them (project_state_owner.h); what is left here is the state of the interface
// itself: tools, graphics, tiles, timers and the pages added after the layout.
//
// The window holds construction, the Qt overrides, the timers, the widgets and each subsystem's
// window-side state. Operations live once, as free functions of the subsystem's controller taking
// the window first (pdf_controller::action_del_pdf(win)). The earthworks alone are also reached
// through the window: its earthwork methods are thin forwarders to their controllers' functions.

#include "kelvoran/base/config.h"
#include "kelvoran/base/json_io.h"
#include "kelvoran/base/system_open.h"
#include "kelvoran/codes/code_system.h"
#include "kelvoran/items/sublayer_table.h"
#include "kelvoran/measuring/measurement_clipboard.h"
#include "kelvoran/measuring/tool_mode.h"
#include "kelvoran/ui/construction/construction_tab.h"
#include "kelvoran/ui/layout/layout_budget_tab.h"
#include "kelvoran/ui/layout/layout_panels.h"
#include "kelvoran/ui/layout/layout_top_bar.h"
#include "kelvoran/ui/window/change_notices.h"
#include "kelvoran/ui/window/project_state_owner.h"
#include "kelvoran/ui/window/prompt_seam.h"

#include <QImage>
#include <QList>
#include <QMainWindow>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

QT_BEGIN_NAMESPACE
class QAction;
class QCloseEvent;
class QColor;
class QDialog;
class QGraphicsItem;
class QGraphicsLineItem;
class QGraphicsPixmapItem;
class QGraphicsPolygonItem;
class QGraphicsItemGroup;
class QKeyEvent;
class QGraphicsRectItem;
class QPushButton;
class QThreadPool;
class QTimer;
class QTreeWidgetItem;
class QWidget;
QT_END_NAMESPACE

namespace kelvoran {
class Shape;
struct LevelPoint;
struct LevelModel;
struct FormationVolumes;
struct DepthVolume;
struct LevelSummary;
struct SelectRect;
struct RoomLabel;
struct RasterRoomOutline;
} // namespace kelvoran

namespace kelvoran::ui {

class KelvoranQt;
class EmailSendDialog;

// Each subsystem's window-side state, one struct in the subsystem's own folder. The window holds
// each through a pointer made at construction, so that a change to one of them rebuilds that
// subsystem, the window's own files and their tests, not every file that sees the window.
struct AutoImportWindowState;
struct AutoRoomsState;
struct AutoVectorState;
struct BuildupWindowState;
struct ConstructionTabState;
struct ItemWindowState;
struct MeasurementGraphicsState;
struct MeasurementMenuState;
struct PriceBookWindowState;
struct QuantityWindowState;
struct SublayerTableState;

namespace window_setup {

// Window size for a primary screen whose available area is available_size: width
// min(1500, max(900, W - 80)), height min(950, max(650, H - 80)); 1500 x 950 without a screen.
QSize initial_window_size(const std::optional<QSize>& available_size);

// Threads the tile pool may use: at most two, at least one, never more than the pool allowed.
int tile_pool_thread_cap(int current_max);

// The window's title; it never changes.
QString window_title();

} // namespace window_setup

// Delays of the window's debounced timers, in milliseconds.
namespace timer_delay {
inline constexpr int AUTOSAVE_MS = 15000;
// The longest the autosave waits after the first change that no autosave holds, however often later
// changes restart its delay: steady work is written at least once a minute.
inline constexpr int AUTOSAVE_LATEST_MS = 60000;
// The one autosave start after a new item was created.
inline constexpr int AUTOSAVE_AFTER_NEW_ITEM_MS = 1800;
inline constexpr int SUMMARY_MS = 2200;
inline constexpr int BUDGET_REFRESH_MS = 5000;
inline constexpr int LAST_SUBLAYERS_MS = 900;
inline constexpr int TILES_MS = 650;
} // namespace timer_delay

namespace window_autosave {

// What the autosave timer and the flushes run: the guarded project autosave (regression guards,
// backups, the autosave file of an unsaved or a saved project). The guards run now, the write on
// the autosave worker; a request while a write is under way gives one more autosave after it.
void autosave_project(KelvoranQt& win);

// Blocks until an autosave write under way has landed (counts, status text). A request kept
// meanwhile goes back on the autosave timer. A manual save, opening another project and closing
// call it, so that one file never has two writers and a replaced project gets no late record.
void wait_for_autosave_write(KelvoranQt& win);

// Blocks until every autosave asked for is written: what a flush needs before closing or in the
// error handler.
void drain_autosaves(KelvoranQt& win);

} // namespace window_autosave

class KelvoranQt : public QMainWindow,
                   public TopBarWidgets,
                   public PanelWidgets,
                   public BudgetTabWidgets,
                   public ConstructionTabWidgets,
                   public ProjectStateOwner,
                   public kelvoran::CodeSystemState
{
    Q_OBJECT

public:
    // With the shipped feature flags.
    explicit KelvoranQt(QWidget* parent = nullptr);
    // With the flags settled at start-up (load_feature_flags) or given by a test.
    explicit KelvoranQt(const FeatureFlags& features, QWidget* parent = nullptr);
    ~KelvoranQt() override;

    // ---- Error log ----------------------------------------------------------------------------
    // Appends a tagged entry for the failure being handled to the error log; call it from a catch
    // block. Never fails.
    void _log_exception(const QString& where) noexcept;
    void _log_exception(const QString& where, const std::exception& failure) noexcept;

    // ---- Autosave requests --------------------------------------------------------------------
    // Marks the project changed and, with autosave on, restarts the 15 s autosave timer.
    void autosave_project();
    // The item creation flow's one shorter start (1.8 s); later requests wait the full delay again.
    void _start_autosave_after_new_item();
    // Writes the pending autosave at once and returns when it is on disk (nothing while autosave
    // is off).
    void _flush_autosave_now();
    // After a deletion: the same as the flush, but the write runs on without the window waiting.
    void _persist_delete_now();
    // The user's autosave switch; switching off drops a pending autosave, switching on writes nothing.
    void set_autosave_enabled(bool enabled);
    // Drops a scheduled autosave without writing it; the next request waits the standard delay.
    void _cancel_pending_autosave();

    // ---- Debounced refreshes ------------------------------------------------------------------
    // Requests restart their single-shot timer with its own interval.
    void refresh_summaries();
    void _schedule_refresh_last_sublayers();
    // The timers' callbacks. The summary refresh ends in the summary controller; until the
    // sub-component table and the budget arrive their callbacks are empty entry points.
    void _refresh_summaries_now();
    // Set while a summary refresh runs; a second one meanwhile is ignored.
    bool _refreshing_summaries = false;
    void _refresh_last_sublayers();
    // The gate every request for a budget rebuild meets: forced requests always rebuild; others
    // rebuild or only mark the budget out of date by the refresh mode and the tab shown; a request
    // while a rebuild runs is dropped (budget_utils.h).
    void _refresh_budget_views(bool force = false, bool manual = false);
    bool _budget_tab_is_active() const;
    QString _budget_refresh_mode() const;
    bool _budget_manual_only_mode() const;
    // Set only while a rebuild that passed the gate runs.
    bool _refreshing_budget_views = false;
    // Set while the budget table is filled; its cell-change handler ignores changes meanwhile.
    bool _filling_budget = false;

    // ---- Qt overrides -------------------------------------------------------------------------
    // The plan views' viewports are filtered here: their mouse events go to the tools
    // (tool_controller.h); a failing tool never takes the event away from the widget.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // The close flow (project_actions.h): save or ask, then release the project lock.
    void closeEvent(QCloseEvent* event) override;

    // ---- PDF workspace (pdf_controller.h, pdf_view.h, tile_renderer.h) ---------------------------
    // The tile tables, the worker-side tile renderer and the page raster cache, and a tile task's
    // result or failure as it reaches the GUI thread; all three are defined in tile_renderer.h so
    // that this header needs none of their types. The workspace is made on first use.
    struct PdfWorkspace;
    struct TileResult;
    struct TileFailure;
    std::shared_ptr<PdfWorkspace> _pdf_workspace;
    // (PDF key, page) of the last completed render: the next render of the same page keeps the view.
    std::optional<std::pair<QString, int>> _last_render_key;

    // ---- Plan input and snapping (tool_controller.h) --------------------------------------------
    // Set by a handled press, so the release that follows it does not reach the tools.
    bool _suppress_next_view_mouse_release = false;
    // Snap segments of the pages visited, bounded; made on first use (tool_controller.h defines it).
    class PdfVectorSnapCache;
    std::shared_ptr<PdfVectorSnapCache> _pdf_vector_snap_cache;

    // ---- Project file: open, save, autosave, lock (project_controller.h, project_actions.h) ------
    // The guarded autosave's environment and the project lock's release, defined in
    // project_controller.cpp and made on first use; they outlive the projects the window opens.
    struct ProjectFileServices;
    std::shared_ptr<ProjectFileServices> _project_file_services;

    // ---- Project information and the reference viewer -------------------------------------------
    // The layout makes no such button; when one is set, it shows the project name
    // (project_info_dialog.h).
    QPushButton* btn_project_info = nullptr;
    // The ReferencePdfViewerDialog last opened (reference_pdf_viewer.h); null once it was closed (a
    // closed viewer is freed).
    QPointer<QDialog> _reference_pdf_viewer;

    // ---- Change notices (change_notices.h) --------------------------------------------------------
    // The subscribers of every window part, in their one order; filled at construction.
    ChangeNotices _change_notices;

    // ---- Prompts --------------------------------------------------------------------------------
    // Every message box, file dialog and modal run of the window's own dialogs goes through here;
    // tests replace its members to answer.
    PromptSeam prompts = dialog_prompt_seam();
    // Opens an exported or written file with the user's default program (price lists, price
    // checks, the budget comparison, later exports); tests replace it.
    std::function<bool(const QString&)> _open_file_auto = kelvoran::open_file_auto;

    // ---- Feature flags ------------------------------------------------------------------------
    // Fixed for the window's life: the layout asks it once, while it is built.
    const FeatureFlags _features;

    // ---- Application folder -------------------------------------------------------------------
    // Folder of standards/, icons/, samples/ and last_standard.json.
    QString _app_root;

    // ---- Earthwork tool state -----------------------------------------------------------------
    QList<QGraphicsItem*> _dimension_graphics;
    std::map<int, QList<QGraphicsItem*>> _earthwork_graphics_by_id;
    QString _earthwork_tool;
    QString _prepared_earthwork_kind;
    std::optional<int> _earthwork_edit_id;
    std::optional<QString> _active_earthwork_template_id;
    std::optional<Json> _active_earthwork_template_payload;
    // True while a new earthwork is prepared or drawn: no earthwork counts as selected meanwhile.
    bool _earthwork_new_measurement_active = false;
    // Kerb and edge selection on a road earthwork.
    std::optional<int> _earthwork_edge_select_id;
    QString _earthwork_edge_name;
    std::set<int> _earthwork_edge_segments;
    std::optional<int> _earthwork_edge_payload_index;
    QList<QGraphicsItem*> _earthwork_edge_preview_items;
    // Slope side selection on an excavation.
    std::optional<int> _earthwork_slope_select_id;
    std::set<int> _earthwork_slope_segments;
    QList<QGraphicsItem*> _earthwork_slope_preview_items;
    // Earthwork display states (the hidden ones live in the project state).
    std::set<int> _show_earthwork_slope_side_ids;
    std::set<int> _highlight_earthwork_ids;
    std::set<int> _isolate_earthwork_ids;
    bool _earthwork_level_marks_visible = true;

    // ---- Earthwork operations (main_window_earthworks.cpp) ------------------------------------
    // The one route by which the rest of the program reaches the earthworks: each method hands its
    // arguments unchanged to one function of the earthwork controllers (the window first) or of the
    // earthwork utilities (no window), and returns its result; none adds behaviour of its own.
    // Geometry and level model.
    QString _earthwork_kind_label(const QString& kind) const;
    double _earthwork_area_m2(const EarthworkMeasurement& ew) const;
    double _earthwork_length_m(const EarthworkMeasurement& ew) const;
    LevelModel _earthwork_build_level_model(const std::vector<LevelPoint>& points) const;
    std::optional<double> _earthwork_interpolate_level(double x, double y, const LevelModel& model) const;
    std::optional<Shape> _earthwork_shape(const EarthworkMeasurement& ew) const;
    std::optional<Shape> _earthwork_calculation_shape(const EarthworkMeasurement& ew) const;
    std::vector<int> _earthwork_slope_segments_from_measurement(const EarthworkMeasurement& ew) const;
    std::vector<int> _earthwork_all_edge_indices(const EarthworkMeasurement& ew) const;
    std::vector<int> _earthwork_effective_slope_segments(const EarthworkMeasurement& ew) const;
    void _add_earthwork_slope_side_markers(const EarthworkMeasurement& ew, int seg_idx, const QColor& color,
                                           double z_value, QList<QGraphicsItem*>& glist);
    std::optional<Shape> _earthwork_shape_with_offset(const EarthworkMeasurement& ew, double offset_m = 0.0,
                                                      bool calculation = false) const;
    double _earthwork_area_with_offset_m2(const EarthworkMeasurement& ew, double offset_m = 0.0,
                                          bool calculation = false) const;
    void _add_earthwork_shape_outline(const Shape& shape, const QColor& color, double z_value,
                                      QList<QGraphicsItem*>& glist);
    void _add_earthwork_shape_fill(const Shape& shape, const QColor& color, double z_value,
                                   QList<QGraphicsItem*>& glist);
    std::optional<Shape> _earthwork_overlap_shape(const EarthworkMeasurement& a,
                                                  const EarthworkMeasurement& b, double a_offset_m = 0.0,
                                                  double b_offset_m = 0.0) const;
    double _earthwork_overlap_area_m2(const EarthworkMeasurement& a, const EarthworkMeasurement& b,
                                      double a_offset_m = 0.0, double b_offset_m = 0.0,
                                      bool a_calculation_shape = false,
                                      bool b_calculation_shape = false) const;
    double _earthwork_overlap_length_m(const EarthworkMeasurement& line_ew,
                                       const EarthworkMeasurement& area_ew, double area_offset_m = 0.0) const;
    QString _earthwork_display_tool(const EarthworkMeasurement& ew) const;
    std::vector<int> _earthwork_edge_segments_from_payload(const Json& payload, int point_count) const;
    // Depths, level points and volumes.
    double _earthwork_depth_from_ui(const QString& kind) const;
    QString _earthwork_depth_mode_from_ui() const;
    double _earthwork_depth_value_for_ui(const EarthworkMeasurement& ew) const;
    void _set_earthwork_depth_ui(const EarthworkMeasurement& ew);
    void _write_earthwork_depth_from_ui(EarthworkMeasurement& ew) const;
    std::vector<LevelPoint> _earthwork_level_points(const QString& pdf_path, int page_index,
                                                    const QString& kind);
    FormationVolumes _earthwork_surface_volume(const EarthworkMeasurement& ew);
    FormationVolumes _earthwork_formation_volume(const EarthworkMeasurement& ew,
                                                 double build_up_thickness = 0.0);
    double _earthwork_selected_slope_volume(const EarthworkMeasurement& ew, double depth, double slope_run_m);
    double _earthwork_average_depth(const EarthworkMeasurement& ew);
    double _earthwork_overlap_volume_m3(const EarthworkMeasurement& a, const EarthworkMeasurement& b,
                                        double a_offset_m = 0.0, double b_offset_m = 0.0,
                                        const QString& depth_source = QStringLiteral("b"),
                                        bool a_calculation_shape = false, bool b_calculation_shape = false);
    double _earthwork_excavation_gross_volume(const EarthworkMeasurement& ew, double depth,
                                              double extra_offset_m = 0.0);
    DepthVolume _earthwork_excavation_depth_volume(const EarthworkMeasurement& ew);
    std::optional<LevelSummary> _earthwork_excavation_level_summary(const EarthworkMeasurement& ew);
    void _recalculate_earthwork(EarthworkMeasurement& ew);
    // Sub-rows.
    std::vector<Json> _default_earthwork_subcomponents(const QString& kind,
                                                       const QString& name = QString()) const;
    bool _sync_earthwork_slope_backfill_row(EarthworkMeasurement& ew) const;
    bool _normalize_default_earthwork_deduction_modes(EarthworkMeasurement& ew) const;
    Json _earthwork_template_payload_from_measurement(const EarthworkMeasurement& ew) const;
    // The item dialog and the drawing tools.
    void prepare_earthwork_tool(const QString& kind);
    bool _open_earthwork_item_dialog(const QString& kind, const EarthworkMeasurement* earthwork = nullptr);
    void edit_selected_earthwork_item();
    void start_earthwork_tool(const QString& kind, bool use_current_form = false);
    void _reset_earthwork_new_measurement_form(const QString& kind);
    void _start_earthwork_from_template(const Json& payload,
                                        std::optional<QString> template_id = std::nullopt);
    void _reactivate_earthwork_measurement_tool(const QString& kind, const QString& name);
    bool _finish_earthwork_polygon();
    bool _finish_earthwork_linear();
    void add_earthwork_level_point(const QPointF& p);
    void action_select_earthwork_template_for_measuring();
    void action_open_selected_earthwork_tool();
    // Editing: vertices, slope sides, edges and level ranges.
    void pick_selected_earthwork_code();
    void _enter_earthwork_edit_mode(int ew_id);
    void _create_earthwork_handle(const QPointF& p, int idx);
    void _apply_earthwork_handle_move(int idx, const QPointF& newp);
    double _earthwork_edge_length_m(const EarthworkMeasurement& ew, const std::vector<int>& segments) const;
    void _clear_earthwork_edge_preview();
    void _draw_earthwork_edge_preview();
    void _clear_earthwork_slope_preview();
    void _draw_earthwork_slope_preview();
    std::optional<int> _earthwork_nearest_edge_index(const EarthworkMeasurement& ew, const QPointF& p) const;
    EarthworkMeasurement* _selected_excavation_for_slope_sides();
    void start_earthwork_slope_side_selection();
    void toggle_earthwork_slope_sides_visible(std::optional<int> ew_id = std::nullopt);
    void toggle_earthwork_slope_side_at(const QPointF& p);
    void finish_earthwork_slope_side_selection(bool save = true);
    void start_earthwork_edge_selection(int ew_id);
    void toggle_earthwork_edge_at(const QPointF& p);
    void finish_earthwork_edge_selection(bool save = true);
    void refresh_earthwork_level_ranges();
    void delete_selected_earthwork_level_ranges();
    void delete_selected_earthworks();
    // The list, the table and the focus.
    void _clear_earthwork_active_focus();
    double _earthwork_typical_factor(const EarthworkMeasurement& earthwork);
    void _update_earthwork_unit_labels();
    void _refresh_earthwork_label_controls();
    void toggle_earthwork_level_marks();
    void _hide_all_earthwork_items();
    void _unhide_all_earthwork_items();
    void refresh_earthworks_table();
    void refresh_earthwork_net_volumes();
    int _earthwork_index_from_list_item(const QTreeWidgetItem* item) const;
    std::vector<int> _earthwork_indices_from_list_item(const QTreeWidgetItem* item) const;
    void _rebuild_earthwork_items_list();
    int _selected_earthwork_row_from_table() const;
    void _on_earthwork_item_row_changed(int list_row);
    void _on_earthwork_item_clicked(QTreeWidgetItem* item);
    void _activate_earthwork_item_for_measuring(int idx);
    bool _earthwork_visibility_hit(const QTreeWidgetItem* item, const QPoint& pos) const;
    void _toggle_earthwork_visibility(QTreeWidgetItem* item);
    std::set<int> _selected_earthwork_ids_for_focus() const;
    QString _earthwork_names_for_ids(const std::set<int>& ids) const;
    void toggle_selected_earthwork_highlight();
    void toggle_selected_earthwork_isolate();
    void clear_earthwork_focus_modes();
    int _selected_earthwork_row() const;
    void _on_earthwork_selected();
    void update_selected_earthwork_from_form();
    EarthworkMeasurement* _earthwork_by_id(std::optional<int> ew_id);
    // Graphics and hit testing.
    void _rebuild_earthwork_graphics();
    std::optional<double> _earthwork_marker_hit_distance(const EarthworkMeasurement& ew,
                                                         const QPointF& pt) const;
    std::optional<double> _earthwork_line_hit_distance(const EarthworkMeasurement& ew, const QPointF& pt,
                                                       double tolerance = 6.0) const;
    bool _earthwork_contains_point(const EarthworkMeasurement& ew, const QPointF& pt) const;
    std::optional<int> _earthwork_at_point(const QPointF& pt);
    // ("measurement", id) or ("earthwork", id).
    std::optional<std::pair<QString, int>> _plan_object_at_point(const QPointF& pt);
    std::optional<int> _earthwork_at_item(const QGraphicsItem* item) const;
    // Selection, clipboard and transforms.
    bool _earthworks_workspace_active() const;
    std::set<int> _selected_earthwork_ids() const;
    void _set_earthwork_graphics_selected(int ew_id, bool selected);
    void _toggle_earthwork_graphic_selection(int ew_id);
    bool _earthwork_matches_rect(const EarthworkMeasurement& ew, const SelectRect& rect, bool crossing) const;
    void _copy_earthwork_ids(const std::set<int>& ids);
    void _paste_earthworks();
    void _start_move_selected_measurements();
    void _start_rotate_selected_measurements();

    // ---- Automatic areas and rooms (main_window_earthworks.cpp) -------------------------------
    // The image utilities' hull, and the room outlines of the page raster around the labels.
    PointList _convex_hull(const PointList& points) const;
    std::vector<RasterRoomOutline>
    _detect_room_polygons_by_raster_boundaries(const std::vector<RoomLabel>& labels, double scale);
    // What the last Auto Area commit was handed, and whether every batch of it was offered.
    int _last_auto_area_candidate_total = 0;
    bool _last_auto_area_completed = true;

    // ---- Item selection, focus, finish-layer picking and labels -------------------------------
    QList<QGraphicsItem*> _selection_outline_items;
    std::optional<int> active_item_index;
    std::optional<int> _highlight_item_index;
    std::optional<int> _isolate_item_index;
    std::set<int> _highlight_item_indices;
    std::set<int> _isolate_item_indices;
    std::optional<int> _last_highlight_item_index;
    // True only while the item tree is rebuilt; the group sync and the eye toggle wait meanwhile.
    bool _updating_item_list = false;
    // The item flows' seams and pitch wait (item_window_state.h).
    std::unique_ptr<ItemWindowState> _item_ui;
    // The construction tab's state (construction_tab_state.h).
    std::unique_ptr<ConstructionTabState> _construction;
    // Templates read from a construction table on the plan (auto_import_state.h).
    std::unique_ptr<AutoImportWindowState> _auto_import;
    // The quantity calculator, the measurement index and a summary pass's caches
    // (quantity_window_state.h).
    std::unique_ptr<QuantityWindowState> _quantity_ui;
    // Wall isolation while a finish layer's source is picked.
    std::optional<Json> _finish_layer_isolation_state;
    std::optional<int> _finish_layer_target_item_idx;
    std::optional<std::uint64_t> _finish_layer_target_item_id;
    // Labels are not drawn while set (batch creation).
    bool _suppress_measurement_labels = false;

    // ---- Price books and the Unit Prices tab (pricebook_controller.h, pricebook_state.h) ---------
    std::unique_ptr<PriceBookWindowState> _price_ui;

    // ---- Phase graphics and vertex editing ----------------------------------------------------
    std::map<int, QList<QGraphicsItem*>> _phase_graphics;
    std::optional<int> _phase_edit_id;
    QList<QGraphicsItem*> _phase_edit_handles;
    // The vertex of the phase handle being dragged, and where a new phase's colour comes from (an
    // index below the count given; tests fix it so that colours repeat).
    std::optional<int> _phase_drag_index;
    std::function<int(int)> _phase_color_pick;

    // ---- Sub-component table, layer info box and the error log --------------------------------
    std::optional<int> _pending_sub_item_index;
    bool _sub_compare_mode = false;
    // Build-ups from a PDF region or text (buildup_state.h).
    std::unique_ptr<BuildupWindowState> _buildup;
    JsonList _last_added_sublayers;
    // One record per row of the active item's sub-component table (sublayer_table_controller.h).
    std::vector<sublayer_table::SublayerTableMeta> _last_added_sublayers_meta;
    // The table's last fill and its entries to other window parts (sublayer_table_state.h).
    std::unique_ptr<SublayerTableState> _sublayer_ui;
    // Re-entry guards while the table is filled or a footprint mode is synchronised.
    bool _filling_last_sublayers = false;
    bool _syncing_fp_mode = false;
    QPointer<QWidget> _layer_info_box;
    QString _err_log_path;
    // The missing code list lines already written to the log, so that each is written once.
    QSet<QString> _logged_standard_file_notices;

    // ---- Budget view state --------------------------------------------------------------------
    bool _budget_columns_sized = false;
    std::optional<int> _phase_budget_active_id;
    std::optional<int> _phase_sublayer_active_id;

    // ---- Clipboards, move and rotate ----------------------------------------------------------
    // Kept while the program runs: another project opened does not clear it.
    MeasurementClipboard _measurement_clipboard;
    JsonList _earthwork_clipboard;
    std::set<int> _move_selection_ids;
    std::set<int> _move_earthwork_ids;
    std::optional<QPointF> _move_start;
    std::map<int, PointList> _move_baseline_points;
    std::map<int, PointList> _move_earthwork_baseline_points;
    std::set<int> _rotate_selection_ids;
    std::set<int> _rotate_earthwork_ids;
    std::optional<QPointF> _rotate_base;
    std::optional<QPointF> _rotate_reference;
    std::map<int, PointList> _rotate_baseline_points;
    std::map<int, PointList> _rotate_earthwork_baseline_points;
    // The page (PDF key, page index, rotation) a running move or rotation started on.
    std::optional<std::tuple<QString, int, int>> _transform_page;
    std::vector<int> _last_pasted_ids;
    // Pending segment action: kind, id, action and points.
    std::optional<Json> _segment_item_action;

    // ---- Tool mode, drawing in progress and previews ------------------------------------------
    // No value while idle; the texts of tool_mode.h only at the log and test boundary.
    std::optional<ToolMode> mode;
    PointList _temp_points;
    QList<QGraphicsItem*> _rubber_items;
    QGraphicsLineItem* _temp_preview_line = nullptr;
    QGraphicsPolygonItem* _temp_preview_poly = nullptr;
    QGraphicsItemGroup* _temp_preview_label = nullptr;
    // The PDF, page and rotation last drawn on the plan: the collected points belong to it.
    std::optional<std::tuple<QString, int, int>> _temp_points_page;
    double _last_coord_label_secs = 0.0;
    // An item dialog waiting for a pitch measured on the plan.
    QPointer<QDialog> _pending_pitch_dialog;
    std::function<void(double)> _pending_pitch_callback;
    std::function<void()> _pending_pitch_cancel_cb;
    std::optional<QPointF> _auto_rect_start;
    QGraphicsRectItem* _auto_rect_item = nullptr;

    // ---- Measurement graphics, vertex editing, cut-outs and the set-scale overlay -------------
    std::map<int, QList<QGraphicsItem*>> _graphics_by_mid;
    // Review sets, the handle-drag flag, the label limit (measurement_graphics_state.h).
    std::unique_ptr<MeasurementGraphicsState> _graphics_ui;
    std::optional<int> _edit_mid;
    QList<QGraphicsItem*> _edit_handles;
    // The measurement menu's pending relink (measurement_menu_state.h).
    std::unique_ptr<MeasurementMenuState> _menu_ui;
    QGraphicsItem* _drag_handle = nullptr;
    // The dragged measurement's outline when the drag began, so a room's hole can follow it.
    PointList _drag_start_points;
    // The polygon finisher pushes no undo snapshot while set; the automatic tools also keep it from
    // requesting refreshes, name the next measurement, and keep the count placer quiet.
    bool _suppress_polygon_undo = false;
    bool _suppress_polygon_finish_refresh = false;
    QString _pending_measurement_display_name;
    bool _suppress_count_finish_refresh = false;
    std::optional<int> _cutout_base_mid;
    std::optional<int> _cutout_template_idx;
    QPushButton* _btn_setscale_overlay = nullptr;

    // ---- Automatic tools ----------------------------------------------------------------------
    // Auto Vector's legend samples and take-off seam (auto_vector_state.h).
    std::unique_ptr<AutoVectorState> _auto_vector;
    bool _pending_auto_vector_after_sample = false;
    bool _auto_vector_opening_after_sample = false;
    // A room-name sample rectangle is awaited; any tool button and every Auto Rooms run end the wait.
    bool _pending_auto_room_name_sample = false;
    // Auto Rooms' drawings cache, last statistics and test seams (auto_rooms_state.h).
    std::unique_ptr<AutoRoomsState> _auto_rooms;
    // Cached colour array of the rendered page.
    std::optional<QImage> _auto_page_array;

    // ---- Rendering and tiles ------------------------------------------------------------------
    int _render_base_dpi = 150;
    // Scene units per PDF point, and raster pixels per PDF point.
    double _render_zoom = 150.0 / 72.0;
    double _render_raster_zoom = 220.0 / 72.0;
    QGraphicsPixmapItem* _pdf_pixmap_item = nullptr;
    int _tile_cache_limit = 72;
    int _tile_size_px = 1024;
    int _tile_margin_px = 160;
    bool _tile_enabled_current = false;
    int _tile_generation = 0;
    bool _tile_interaction_paused = false;
    // The window's own pool for tile tasks, at most two threads.
    QThreadPool* _tile_pool = nullptr;
    // Full-page renders run one at a time on their own thread, which keeps its copies of the PDFs
    // open, and draw their bands on the band pool as well, sized to the cores.
    QThreadPool* _page_render_pool = nullptr;
    QThreadPool* _band_pool = nullptr;

    // ---- Debounced single-shot timers ---------------------------------------------------------
    QTimer* _tile_timer = nullptr;
    QTimer* _autosave_timer = nullptr;
    QTimer* _summary_timer = nullptr;
    QTimer* _budget_refresh_timer = nullptr;
    QTimer* _last_sublayers_timer = nullptr;

    // ---- Tabs appended after the layout's tabs ------------------------------------------------
    QWidget* tab_email = nullptr;
    // The composer in the Email tab; empty when it could not be built.
    EmailSendDialog* email_widget = nullptr;
    QWidget* tab_contacts = nullptr;
    QWidget* tab_procurement = nullptr;
    QWidget* tab_quantity_sets = nullptr;
    QWidget* tab_references = nullptr;

    // What the autosave timer and the flushes run; tests put a counter here. The guarded autosave
    // by default.
    std::function<void(KelvoranQt&)> _run_guarded_autosave = window_autosave::autosave_project;

private:
    void create_timers();
    void run_autosave_timeout();
    // Marks the project changed and, with autosave on, (re)starts the autosave timer with delay_ms.
    void request_autosave(int delay_ms);
    void load_price_book_at_start();
};

} // namespace kelvoran::ui
