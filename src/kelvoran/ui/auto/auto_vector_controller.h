#pragma once
// "Auto Vector" in the Auto menu (behind the feature flags auto_vector and auto_vector_legend): the
// user drags a red rectangle around an example of a line style or a repeated symbol, picks the
// styles or symbols found in it, and the whole page is searched for them: Linear measurements of
// the active Linear item along every path drawn in a chosen style (batches of 120, one undo step
// each), or Count measurements of the active Count item at every copy of a chosen symbol (one undo
// step). The page is read, and searched, on the automatic tools' worker with its progress box.

#include "kelvoran/auto/auto_vector.h"
#include "kelvoran/ui/auto/auto_vector_state.h"

#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <set>
#include <vector>

class QDialog;
class QPainter;
class QTableWidget;
class QTableWidgetItem;

namespace kelvoran::ui {

class KelvoranQt;
class ToolHandlers;

namespace auto_vector_controller {

void action_auto_vector(KelvoranQt& win);
void action_auto_vector_legend_sample(KelvoranQt& win);
void action_clear_auto_vector_legend_sample(KelvoranQt& win);
void start_auto_vector_sample_selection(KelvoranQt& win);
// A rectangle dragged in mode auto_legend_select, in scene units.
void handle_auto_vector_legend_rect(KelvoranQt& win, const QRectF& scene_rect);

// The legend keys of a page (the current PDF and page by default).
std::vector<LegendKey> legend_keys(const KelvoranQt& win, const std::optional<QString>& pdf = std::nullopt,
                                   std::optional<int> page = std::nullopt);
// The current page's sample rectangle (the first legend key holding one), cut to the page when
// page_rect is given; none without a sample or when the cut is empty.
std::optional<PdfRect> legend_pdf_rect(const KelvoranQt& win,
                                       const std::optional<PdfRect>& page_rect = std::nullopt);
// The colour profile of the current page's sample, built once per sample, drawn on the automatic
// tools' worker behind their progress box; none when cancelled ("Auto Vector: cancelled."), while
// another profile is drawn, or without clear colours.
std::optional<SampleProfile> sample_profile(KelvoranQt& win);

// The page's drawings (read once and kept in Auto Rooms' drawings cache) and what the take-offs
// need of the page besides. None when the user cancelled the reading or the window went away.
struct PageContext
{
    std::shared_ptr<const std::vector<PdfDrawing>> drawings;
    PdfRect page_rect;
    PageMapping mapping;
    double pxpm = 0.0;
    double zoom = 1.0;
    std::vector<PdfRect> excluded;
};

// The page's drawings, from the drawings cache or read on the worker behind the progress box; none
// when the user cancelled (read_cancelled set) or the window or page went away. With with_text the
// page's text is read too, for the cells where no symbol counts.
std::optional<PageContext> read_page_context(KelvoranQt& win, bool with_text);
// The drawings of the context cut to the page's sample rectangle (all of them without one).
std::vector<PdfDrawing> sample_drawings(const KelvoranQt& win, const PageContext& ctx);

// A chooser dialog with its text, a table of the given columns and OK / Cancel.
QTableWidget* make_chooser(QDialog& dialog, const char* dialog_title, QSize size, const char* text,
                           const QStringList& headers);
// The chosen rows in ascending order (the current row when none is selected); none for Cancel.
// Tests answer through the state's choose seam.
std::optional<std::vector<int>> run_chooser(KelvoranQt& win, QDialog& dialog, QTableWidget& table);

// While a batch of finishes runs, each finished measurement is noted rather than drawn; the batch
// then draws them in one pass. Drawn one by one, every finish would index and style the whole
// project again: 1,000 Counts into a project of 20,000 measurements took seconds.
class DeferredDraws
{
public:
    explicit DeferredDraws(KelvoranQt& win);
    DeferredDraws(const DeferredDraws&) = delete;
    DeferredDraws& operator=(const DeferredDraws&) = delete;
    ~DeferredDraws();

    // Puts the window's own drawing back and draws what the batch made.
    void draw();

private:
    void restore();

    KelvoranQt& win_;
    std::function<void(KelvoranQt&, int)> saved_;
    std::set<int> ids_;
    bool restored_ = false;
};

// Outlines (or paths) through the polygon finisher for the active item in batches of 120, each one
// undo step labelled by undo_label(first, last) (1-based), with the flags the finisher reads set for
// the batch and restored after it (also when it fails), the batch drawn once, a summary refresh, an
// autosave and batch_status(created so far) after each batch that stored any, and a Yes/No question
// titled question_title before each further batch. Counts what the finisher stored.
struct PolygonBatches
{
    int created = 0;
    // Outlines handed to the finisher: all of them unless an answer stopped the run.
    int handed = 0;
};
inline constexpr int kLabelledBatchLimit = 20;
PolygonBatches commit_polygon_batches(KelvoranQt& win, const std::vector<PointList>& outlines,
                                      const QString& question_title,
                                      const std::function<QString(int first, int last)>& undo_label,
                                      const std::function<QString(int created)>& batch_status);

std::vector<LineStyleRow> linear_style_rows(KelvoranQt& win);
// True when it handled the run (also on Cancel), false when the sample holds no line style.
bool show_auto_linear_vector_dialog(KelvoranQt& win);
struct CreatedLines
{
    int created = 0;
    int found = 0;
    // Paths skipped because a Linear of the active item on the page already runs along them.
    int existing = 0;
};
CreatedLines create_auto_linear_from_stroke_styles(KelvoranQt& win, const std::vector<LineStyle>& styles);

std::vector<SymbolRow> count_symbol_rows(KelvoranQt& win);
bool show_auto_count_vector_dialog(KelvoranQt& win);
struct CreatedCounts
{
    int created = 0;
    int left_out = 0;
};
CreatedCounts create_auto_counts_from_signatures(KelvoranQt& win, const std::set<QString>& signatures);

// Draws the page-space paths of a preview through map: as filled polygons (3 points or more) or as
// open lines (2 or more) with the painter's pen and brush; true when any was drawn.
bool paint_pdf_paths(QPainter& painter, const std::vector<PdfPath>& paths,
                     const std::function<QPointF(const PdfPoint&)>& map, bool closed);

// The first-column pictures of the choosers, carrying the candidate as their item data.
QTableWidgetItem* line_preview_item(const Rgb& color, double width = 0.5);
double line_preview_pen_width(double width);
QTableWidgetItem* symbol_preview_item(KelvoranQt& win, const std::vector<PdfDrawing>& drawings,
                                      const QString& signature);
// The icons of many symbols at once, in their order: the rendered ones from one replay of the page.
struct SymbolPreview
{
    std::vector<PdfDrawing> drawings;
    QString signature;
};
std::vector<QTableWidgetItem*> symbol_preview_items(KelvoranQt& win,
                                                    const std::vector<SymbolPreview>& symbols);

void register_tool_handlers(ToolHandlers& table);
void connect_controls(KelvoranQt& win);

inline constexpr const char* kTitle = "Auto Vector";
inline constexpr const char* kLinesTitle = "Auto Vector - line styles";
inline constexpr const char* kSymbolsTitle = "Auto Vector - symbols";
inline constexpr const char* kCountsUndoNote = "Auto Vector counts";
inline constexpr const char* kCancelledStatus = "Auto Vector: cancelled.";
inline constexpr const char* kNoCandidatesStatus =
    "Auto Vector: no usable candidates found inside the selected legend/sample area.";
inline constexpr const char* kNoScaleStatus = "Scale not set - click 'Set Scale'.";
inline constexpr const char* kProgressText = "Reading the page's vector drawings...";
inline constexpr const char* kProfileProgressText = "Reading the colours of the sample...";
inline constexpr const char* kSearchText = "Searching the page...";

QString linear_created_status(int total, int all);
QString counts_created_status(const CreatedCounts& counts);

} // namespace auto_vector_controller

} // namespace kelvoran::ui
