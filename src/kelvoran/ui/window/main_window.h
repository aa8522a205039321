#pragma once
// KelvoranQt: the program's one top-level window. It owns the project state and every widget.
// Widgets are declared by the layout modules in plain structs that the window inherits, so each
// widget keeps its own name as a window member while each layout module keeps its own header. The
// project state is the core's ProjectState, inherited the same way; what is left here is the state
// of the interface itself: tools, graphics, tiles, timers and the pages added after the layout.

#include "kelvoran/base/json_io.h"
#include "kelvoran/codes/code_system.h"
#include "kelvoran/project/models.h"
#include "kelvoran/project/project_state.h"
#include "kelvoran/ui/layout/layout_budget_tab.h"
#include "kelvoran/ui/layout/layout_panels.h"
#include "kelvoran/ui/layout/layout_top_bar.h"
#include "kelvoran/ui/window/prompt_seam.h"

#include <QImage>
#include <QList>
#include <QMainWindow>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

QT_BEGIN_NAMESPACE
class QAction;
class QCloseEvent;
class QDialog;
class QGraphicsItem;
class QGraphicsLineItem;
class QGraphicsPixmapItem;
class QGraphicsPolygonItem;
class QGraphicsRectItem;
class QPushButton;
class QThreadPool;
class QTimer;
class QWidget;
QT_END_NAMESPACE

namespace kelvoran::ui {

class KelvoranQt;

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
// The one autosave start after a new item was created.
inline constexpr int AUTOSAVE_AFTER_NEW_ITEM_MS = 1800;
inline constexpr int SUMMARY_MS = 2200;
inline constexpr int BUDGET_REFRESH_MS = 5000;
inline constexpr int LAST_SUBLAYERS_MS = 900;
inline constexpr int TILES_MS = 650;
} // namespace timer_delay

namespace window_autosave {

// What the autosave timer and the flushes run: the guarded project autosave (regression guards,
// backups, the autosave file of an unsaved or a saved project).
void autosave_project(KelvoranQt& win);

} // namespace window_autosave

class KelvoranQt : public QMainWindow,
                   public TopBarWidgets,
                   public PanelWidgets,
                   public BudgetTabWidgets,
                   public kelvoran::ProjectState,
                   public kelvoran::CodeSystemState
{
    Q_OBJECT

public:
    explicit KelvoranQt(QWidget* parent = nullptr);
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
    // Writes the pending autosave at once (nothing while autosave is off).
    void _flush_autosave_now();
    // After a deletion: the same as the flush.
    void _persist_delete_now();
    // The user's autosave switch; switching off drops a pending autosave, switching on writes nothing.
    void set_autosave_enabled(bool enabled);
    // Drops a scheduled autosave without writing it; the next request waits the standard delay.
    void _cancel_pending_autosave();
    // Shows the autosave switch and the budget refresh mode on the top bar's two buttons.
    void _update_performance_toggle_buttons();

    // ---- Standard and codes ------------------------------------------------------------------------
    // Every code consumer asks the active standard through these three.
    QString _evs_node_name(const QString& code) const;
    QString _evs_parent_code(const QString& code) const;
    QStringList _evs_chain_codes(const QString& code) const;
    // Switches the active code system to a classification key and re-reads the opening code map of
    // the new standard.
    void _set_active_code_system(const QString& classification);
    // The code picker over the active standard; a chosen code counts as used.
    std::optional<QString> _pick_evs_class(const QString& current = {}, bool allow_freeform = false);
    // Shows the active standard, unit system and currency on the standard button (nothing before
    // the button exists).
    void _update_standard_button();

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
    void _refresh_tiles();
    void _refresh_budget_views(bool force = false, bool manual = false);

    // ---- PDF workspace: registry, rendering, tiles, view (main_window_pdf.cpp) ----------------
    // Connects and enables the PDF buttons and list, the page arrows, the rotate buttons, the
    // quality list, the plan views' pan and cursor hooks and the tile timer. Called once by the
    // layout set-up.
    void connect_pdf_controls();

    // The tile tables, the worker-side tile renderer and the page raster cache, and a tile task's
    // result or failure as it reaches the GUI thread; all three are defined in tile_renderer.h so
    // that this header needs none of their types. The workspace is made on first use.
    struct PdfWorkspace;
    struct TileResult;
    struct TileFailure;
    std::shared_ptr<PdfWorkspace> _pdf_workspace;
    // (PDF key, page) of the last completed render: the next render of the same page keeps the view.
    std::optional<std::pair<QString, int>> _last_render_key;

    // Registry, the PDF list and the top-bar actions (pdf_controller.h).
    void action_add_pdf();
    void action_del_pdf();
    void action_rename_pdf();
    std::optional<QString> _valid_pdf_key(const std::optional<QString>& key);
    void _set_combo_to_key(const QString& key);
    void _on_pdf_changed(int idx);

    // The page on the plan (pdf_view.h).
    void _load_pdf_page(const std::optional<QString>& key, int page_index);
    void _render_current_page();
    void _refresh_lbl_page();
    void prev_page();
    void next_page();
    int pdf_index(const QString& key) const;
    void _on_quality_changed();
    void _sync_quality_combo();
    int _effective_render_dpi(const QString& key, int page_index, int requested_dpi) const;
    std::optional<QImage> _get_page_color_array();
    // Forgets every scene item a member holds, then clears the scene; every clear goes through it.
    void _clear_scene();

    // Page coordinates and rotation (pdf_view.h).
    int _rotation_for_pdf(const std::optional<QString>& pdf_path) const;
    std::pair<double, double> _page_size_for(const QString& pdf_path, int page_index) const;
    QPointF _pdf_to_scene_point_custom(const QString& pdf_path, int page_index, double x, double y,
                                       double scale, int rot) const;
    QPointF _pdf_to_scene_point(const QString& pdf_path, int page_index, double x, double y) const;
    QPointF _pdf_point_to_scene(const QString& pdf_path, int page_index, double x, double y) const;
    PdfPoint _scene_to_pdf_point_custom(const QString& pdf_path, int page_index, double sx, double sy,
                                        double scale, int rot) const;
    PdfPoint _scene_to_pdf_point(const QString& pdf_path, int page_index, double sx, double sy) const;
    std::optional<PdfRect> _scene_rect_to_pdf_rect(const QRectF& rect,
                                                   const std::optional<QString>& pdf_path = std::nullopt,
                                                   std::optional<int> page_index = std::nullopt) const;
    void _remap_all_geometry(double old_zoom, const std::map<QString, int>& old_rotations);
    void _rotate_current_pdf(int delta);
    bool _count_exists_near(const QPointF& point, double tolerance = 6.0) const;

    // Background tiles (tile_renderer.h). The tile timer's callback is _refresh_tiles.
    void _reset_tiles();
    void _schedule_tile_refresh();
    void _on_tile_ready(const TileResult& result);
    void _on_tile_error(const TileFailure& failure);
    bool _interaction_tiles_paused() const;
    // Opening a project calls this with _reset_tiles: the tile workers close their copies of every
    // PDF at their next task.
    void _forget_all_tile_documents();
    // (end of PDF workspace)

    // ---- Scale, unit system and tool buttons (main_window_tools.cpp) ----------------------------
    // Connects and enables the scale menu, the unit combo and the tool buttons whose operations
    // exist. Called once by the layout set-up.
    void connect_scale_and_tool_controls();

    // Scale (scale_controller.h).
    void start_scale();
    void start_scale_ratio();
    void set_scale_ratio(double ratio);
    void _rebuild_scale_menu();
    void _show_set_scale_button();
    // The real distance between the two picked scale points: (metres or nothing, accepted).
    std::pair<std::optional<double>, bool> _ask_scale_distance_meters();

    // Tool buttons (tool_controller.h).
    void on_tool_clicked(const QString& tool_name);

    // Unit system switch and the unit operations under the window's unit system and currency.
    void _on_unit_system_changed();
    void _set_unit_system(const QString& system, bool refresh_view = true, bool update_combo = true,
                          bool autosave = true);
    double _length_factor() const;
    double _area_factor() const;
    QString _length_unit_label() const;
    QString _area_unit_label() const;
    QString _format_length(double metres, int precision = 2) const;
    QString _format_area(double square_metres, int precision = 2) const;
    QString _format_volume(double cubic_metres, int precision = 2) const;
    double _length_to_display(double metres) const;
    double _length_from_display(double display_length) const;
    double _convert_value_for_display(const QString& typ, double value) const;
    double _price_to_base(double display_price, const QString& typ) const;
    double _price_to_display(double base_price, const QString& typ) const;
    QString _default_unit_label_for_system(const QString& system, const QString& typ) const;
    QString default_unit_for_type(const QString& typ) const;
    QString _currency_display() const;
    static QString _norm_calc_method(const QString& text);
    static QString _unit_measurement_type(const QString& unit_text,
                                          const QString& fallback = QStringLiteral("Area"));
    QString _earthwork_default_unit_for_kind(const QString& kind) const;
    void _update_earthwork_unit_labels();
    // Item dialog: the prefill (base units) to display units in place, and the dialog's suffixes.
    void _prepare_prefill_units(Json& prefill, const QString& fallback_type) const;
    void _configure_item_dialog_units(QDialog* dialog);

    // Plan input of the tools: the viewports' event filter, the press entry, scene positions, the
    // cursor rule and the temporary graphics.
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool _on_mouse_press(QMouseEvent* event);
    QPointF scene_pos_from_event(QMouseEvent* event, bool snap = true);
    void _update_cursor();
    void _clear_temp_graphics();
    // Set by a handled press, so the release that follows it does not reach the tools.
    bool _suppress_next_view_mouse_release = false;

    // Snapping to the drawing's vectors, and the ortho rule.
    bool _vector_snap_allowed() const;
    double _vector_snap_tolerance_scene() const;
    QPointF _snap_scene_point_to_pdf_vector(const QPointF& point);
    QPointF _apply_ortho_constraint(const QPointF& point, const QPointF& reference) const;
    QPointF _ortho_start_line_intersection(const QPointF& point, const PointList& points) const;
    // A drawing's paths for line work, and its closed outlines (curves flattened), in PDF points.
    static std::vector<PdfPath> _extract_linear_paths(const PdfDrawing& drawing);
    static std::vector<PdfPath> _extract_filled_polygons(const PdfDrawing& drawing);
    // Snap segments of the pages visited, bounded; made on first use (tool_controller.h defines it).
    class PdfVectorSnapCache;
    std::shared_ptr<PdfVectorSnapCache> _pdf_vector_snap_cache;
    // (end of scale, unit system and tool buttons)

    // ---- Project file: open, autosave, lock (main_window_project.cpp) ----------------------------
    // Opens a project or viewer file in the window (project_controller.h).
    void open_project_file(const QString& path);
    // The guarded autosave's environment and the project lock's release, defined in
    // project_controller.cpp and made on first use; they outlive the projects the window opens.
    struct ProjectFileServices;
    std::shared_ptr<ProjectFileServices> _project_file_services;
    // (end of project file)

    // ---- Save, open and close; undo and redo (main_window_project.cpp, main_window_undo.cpp) --
    // Connects and enables the File menu's project entries, Undo and Redo and the autosave switch.
    // Called once by the layout set-up.
    void connect_project_controls();
    // File menu entries (project_actions.h): false when cancelled or failed.
    bool action_save_project();
    bool action_save_project_as();
    void action_open_project();
    void action_open_last_session();
    // PDFs, items, measurements, earthworks, phases, e-mail log or procurement packages.
    bool _has_project_content() const;
    // After a failed save while closing: true for "Close without saving".
    bool _confirm_close_after_failed_save();
    // Opens a written file (a workbook, a CSV file) with the system's default program.
    void _open_file_auto(const QString& path);
    // The close flow: save or ask, then release the project lock.
    void closeEvent(QCloseEvent* event) override;

    // Undo and redo of take-off snapshots (state_controller.h). An edit pushes before it changes
    // anything.
    void _push_undo(const QString& note);
    void action_undo();
    void action_redo();
    // (end of save, open and close)

    // ---- Standard chooser and custom standards (main_window_standard.cpp) ----------------------
    // Connects and enables the standard button. Called once by the layout set-up.
    void connect_standard_controls();
    // The "Choose standard" dialog (standard_chooser.h).
    void action_choose_standard();
    // Edits, creates and saves a custom standard from the combo box's entry (the active standard
    // without one); true when one was saved.
    bool _action_manage_custom_standard(QWidget* parent_dlg, QComboBox* cbo_class, bool create_new);
    // The codes of a standard as editable rows {code, name, parent, order}.
    JsonList _export_current_standard_rows(const QString& code_system) const;
    // The custom standards file (custom_standard.h); a failure to write is ignored.
    void _save_custom_standard_file(const QString& name, const JsonList& rows,
                                    const std::optional<QString>& unit_system = std::nullopt,
                                    const std::optional<QString>& currency = std::nullopt,
                                    std::optional<bool> use_codes = std::nullopt);
    void _load_custom_standard_from_file();
    // last_standard.json in the application folder.
    void _remember_last_standard();
    void _load_last_standard();
    // The price book of the current standard key: its path, and its rules read from there. A
    // missing or unreadable file gives empty rules; a file that is no book throws PriceBookError,
    // and until rules are loaded again no autosave writes over it.
    void _update_price_config_path();
    void _load_price_book();
    // (end of standard chooser)

    // ---- Project information and the reference viewer (main_window_info.cpp) ------------------
    // Connects and enables the project information entry and the viewer's entry and button.
    // Called once by the layout set-up.
    void connect_info_controls();

    // Project information (project_info_dialog.h): the File menu entry, the one reader of the
    // project name, and the name on a project-information button.
    void action_project_info();
    QString _project_name() const;
    void _update_project_info_button();
    // The layout makes no such button; when one is set, it shows the project name.
    QPushButton* btn_project_info = nullptr;

    // The reference PDF viewer (reference_pdf_viewer.h): opens a new one or raises the visible one.
    void action_show_reference_pdf_viewer();
    // The ReferencePdfViewerDialog last opened; null once it was closed (a closed viewer is freed).
    QPointer<QDialog> _reference_pdf_viewer;
    // (end of project information and the reference viewer)

    // ---- Prompts --------------------------------------------------------------------------------
    // Every message box, file dialog and modal run of the window's own dialogs goes through here;
    // tests replace its members to answer.
    PromptSeam prompts = dialog_prompt_seam();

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

    // ---- Item selection, focus, finish-layer picking and labels -------------------------------
    QList<QGraphicsItem*> _selection_outline_items;
    std::optional<int> active_item_index;
    std::optional<int> _highlight_item_index;
    std::optional<int> _isolate_item_index;
    std::set<int> _highlight_item_indices;
    std::set<int> _isolate_item_indices;
    std::optional<int> _last_highlight_item_index;
    // Wall isolation while a finish layer's source is picked.
    std::optional<Json> _finish_layer_isolation_state;
    std::optional<int> _finish_layer_target_item_idx;
    std::optional<std::uint64_t> _finish_layer_target_item_id;
    // Labels are not drawn while set (batch creation).
    bool _suppress_measurement_labels = false;

    // ---- Phase graphics and vertex editing ----------------------------------------------------
    std::map<int, QList<QGraphicsItem*>> _phase_graphics;
    std::optional<int> _phase_edit_id;
    QList<QGraphicsItem*> _phase_edit_handles;

    // ---- Sub-component table, layer info box and the error log --------------------------------
    std::optional<int> _pending_sub_item_index;
    bool _sub_compare_mode = false;
    JsonList _last_added_sublayers;
    // Metadata of the rows shown in the active item's sub-component table.
    JsonList _last_added_sublayers_meta;
    // Re-entry guards while the table is filled or a footprint mode is synchronised.
    bool _filling_last_sublayers = false;
    bool _syncing_fp_mode = false;
    QPointer<QWidget> _layer_info_box;
    QString _err_log_path;

    // ---- Budget view state --------------------------------------------------------------------
    bool _budget_columns_sized = false;
    std::optional<int> _phase_budget_active_id;
    std::optional<int> _phase_sublayer_active_id;

    // ---- Clipboards, move and rotate ----------------------------------------------------------
    JsonList _measurement_clipboard;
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
    std::vector<int> _last_pasted_ids;
    // Pending segment action: kind, id, action and points.
    std::optional<Json> _segment_item_action;

    // ---- Tool mode, drawing in progress and previews ------------------------------------------
    // No value while idle.
    std::optional<QString> mode;
    PointList _temp_points;
    QList<QGraphicsItem*> _rubber_items;
    QGraphicsLineItem* _temp_preview_line = nullptr;
    QGraphicsPolygonItem* _temp_preview_poly = nullptr;
    double _last_coord_label_secs = 0.0;
    // An item dialog waiting for a pitch measured on the plan.
    QPointer<QDialog> _pending_pitch_dialog;
    std::function<void(double)> _pending_pitch_callback;
    std::function<void()> _pending_pitch_cancel_cb;
    std::optional<QPointF> _auto_rect_start;
    QGraphicsRectItem* _auto_rect_item = nullptr;

    // ---- Measurement graphics, vertex editing, cut-outs and the set-scale overlay -------------
    std::map<int, QList<QGraphicsItem*>> _graphics_by_mid;
    std::optional<int> _edit_mid;
    QList<QGraphicsItem*> _edit_handles;
    QGraphicsItem* _drag_handle = nullptr;
    // The polygon finisher pushes no undo snapshot while set.
    bool _suppress_polygon_undo = false;
    std::optional<int> _cutout_base_mid;
    std::optional<int> _cutout_template_idx;
    QPushButton* _btn_setscale_overlay = nullptr;

    // ---- Automatic tools ----------------------------------------------------------------------
    // Keyed by PDF key and page ("<key>||<page>").
    std::map<QString, QRectF> _auto_vector_legend_rects;
    Json _auto_vector_sample_profiles = Json::object();
    bool _pending_auto_vector_after_sample = false;
    bool _auto_vector_opening_after_sample = false;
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

    // ---- Debounced single-shot timers ---------------------------------------------------------
    QTimer* _tile_timer = nullptr;
    QTimer* _autosave_timer = nullptr;
    QTimer* _summary_timer = nullptr;
    QTimer* _budget_refresh_timer = nullptr;
    QTimer* _last_sublayers_timer = nullptr;

    // ---- Tabs appended after the layout's tabs ------------------------------------------------
    QWidget* tab_email = nullptr;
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
