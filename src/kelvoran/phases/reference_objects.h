#pragma once
// Reference objects: the budget of one phase stored per square metre of its plan area, so that the
// same construction can be priced for another phase or a drawn area. The library lives in one
// per-user file that every project file copies; everything here works on plain JSON records.

#include "kelvoran/base/json_io.h"
#include "kelvoran/geometry/geometry_utils.h"
#include "kelvoran/project/budget_cell.h"
#include "kelvoran/project/item_record.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace kelvoran::reference_objects {

using JsonList = std::vector<Json>;

inline constexpr int REFERENCE_HEIGHT_COL = 9;
// The floor height a reference falls back on when nothing else gives one.
inline constexpr double DEFAULT_FLOOR_HEIGHT = 3.0;

const QStringList& table_columns();
const QStringList& height_calc_methods();
// The three groups offered while no reference has a group.
const QStringList& default_groups();

// --- Values ------------------------------------------------------------------------------------

// Two decimals with a point; "0.00" for a value that is no finite number.
QString fmt2(double value);
// The reference's name, "Reference" when it has none.
QString reference_name(const Json& ref);
double base_area(const Json& ref);
// The usable base area: finite and above 1e-9, else none.
std::optional<double> usable_base_area(const Json& ref);
bool has_height_rows(const Json& ref);
// A fresh hyphenated UUID4.
QString new_reference_id();

// --- Library file ------------------------------------------------------------------------------

struct LibraryFile
{
    JsonList references;
    // The file is there but could not be read or parsed (or is a folder): it is never written over
    // unread, only kept aside before the user's own change replaces it.
    bool unreadable = false;
};

// The object form {"reference_objects": [...]} or a bare list; entries that are no maps dropped.
LibraryFile read_library(const QString& path);

// Copies of the maps of first then second; an entry without an id gets the id derived from its
// content (so the same file gives the same id at every open); a taken id drops the later entry.
JsonList merge_reference_lists(const JsonList& first, const JsonList& second);

// What one window knows of the library file, so that writes neither lose what another window added
// nor bring back what this one deleted.
struct LibrarySync
{
    // Ids that were in the file or in this window's list at the last read or write.
    QSet<QString> known_ids;
    // This window changed the library since its last write.
    bool dirty = false;
    // The file could not be read at the last look.
    bool unreadable = false;
};

// Remembers the ids of the list and of the file as just read.
void note_read(LibrarySync& sync, const JsonList& refs, const LibraryFile& file);

enum class WriteOutcome { Written, Unchanged, KeptUnreadable };

// Writes the library through a temporary file. With user_change false (an autosave) nothing is
// written unless the library changed, and an unreadable file is left alone; with user_change the
// unreadable file is kept aside first. References another window added since the last read are
// taken into refs before the write. Throws on a failed write.
WriteOutcome write_library(const QString& path, JsonList& refs, LibrarySync& sync, bool user_change);

// --- List and table ----------------------------------------------------------------------------

struct ListEntry
{
    bool header = false;
    // The group of a header (as typed, trimmed).
    QString group;
    QString text;
    // The reference's id for a reference entry.
    QString id;
};

// Named groups by name (any case), each sorted by name with its heading "v GROUP (n)" ("> " while
// collapsed, references then left out); the ungrouped ones last without a heading.
std::vector<ListEntry> grouped_entries(const JsonList& refs, const QSet<QString>& collapsed);
// The distinct group names sorted without case; the three defaults when no reference has one.
QStringList known_groups(const JsonList& refs);

struct TableRow
{
    bool header = false;
    QString category;
    // Position in the reference's rows; -1 for a header.
    int index = -1;
    // Nine texts, one per column before "Uses height".
    QStringList cells;
    bool uses_height = false;
};

std::vector<TableRow> table_rows(const Json& ref,
                                 const std::function<QString(const QString&)>& category_name);

// The positions to delete: the given positions and every row whose category is among categories.
std::vector<int> rows_to_delete(const Json& ref, const std::set<int>& positions,
                                const QSet<QString>& categories);

// --- Making a reference from a phase -----------------------------------------------------------

// The cleaned form of names compared by the height rule: trimmed, case-folded, blanks reduced.
QString clean_name(const QString& text);
bool subcomponent_uses_height(const Json& sub);
// The height rule of one budget row over its source items (indexes outside the list skipped).
bool row_uses_floor_height(const std::vector<Item>& items, const std::vector<int>& sources,
                           const QString& description, const QString& gross_net, const QString& comment);
// The upper middle of the positive heights, DEFAULT_FLOOR_HEIGHT without any.
double middle_height(std::vector<double> heights);

// A reference row from a budget row of the phase; none when its quantity is not above 1e-9 or its
// unit is empty. The quantity is the row's number, not its one-decimal text.
std::optional<Json> row_to_reference(const BudgetRow& row, double base_area, bool use_floor_height);

struct SourcePhase
{
    std::optional<int> id;
    QString name;
    QString pdf;
    int page_index = 0;
};
Json make_reference(const QString& id, const QString& name, double base_area, const SourcePhase& phase,
                    double base_floor_height, JsonList rows);

// --- Applying ----------------------------------------------------------------------------------

// The plan area in m2 of a closed outline as its repaired shape (every lobe of a self-crossing
// outline counted); 0 with fewer than three points or a scale not above 0.
double points_area_m2(const PointList& points, double scale);

bool is_count_unit(const QString& unit);
// Not negative; count units up to the next whole number with a 1e-9 tolerance.
double scaled_quantity(double quantity, const QString& unit);
// The quantities after the words Gross, Net, Openings, Deducted openings and Deducted cut-outs
// scaled by factor; with counts also "(n openings)" style counts.
QString scale_quantities_in_text(const QString& text, double factor, bool counts);

struct Target
{
    double area = 0.0;
    QString label;
    std::optional<int> phase_id;
    QString phase_name;
    QString pdf;
    std::optional<int> page_index;
    std::optional<int> measurement_id;
    // 0 when the reference has no height-dependent rows.
    double floor_height = 0.0;
};

struct Generated
{
    JsonList rows;
    // Set when nothing could be generated for a reason the user must read.
    QString error;
};

// The scaled rows of the reference for the target, in the reference's order; a row whose quantity
// is not above 0, or whose money is no finite number, is left out.
Generated generate_rows(const Json& ref, const Target& target);

// The measurement's target area: its repaired outline with its PDF's scale.
using TargetAreaFn = std::function<double(const Measurement&)>;

// Recomputes the generated rows of drawn targets after their outline changed: those of the given
// measurement ids, or of every target when ids is empty. Writes the measurements' value and target
// area too. Returns how many rows changed.
int refresh_application_rows(JsonList& manual_rows, std::vector<Measurement>& measurements,
                             const std::set<int>& ids, const TargetAreaFn& area_of);

} // namespace kelvoran::reference_objects
