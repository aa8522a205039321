#pragma once
// Opening a project file on a plain project state: bytes, the UTF-8 and JSON checks, the viewer
// branch, and the ordered restore with its PDF-key and measurement-id remaps, the retry without
// phase data and the counts that guard the next autosave. The window turns the result into its
// message boxes and status line and redraws; nothing here shows anything.
//
// The restore never works on the state the window shows: it fills a fresh state object and moves
// its content over only when it succeeded, so a refused or failed file cannot leave a half-restored
// project behind.
//
// Which values end a restore attempt is decided by the conversions in `restore_value` and nowhere
// else: a value of the wrong JSON type in a key the restore reads directly throws
// ProjectRestoreError (and so leads to the retry without phase data), while entries of lists that
// cannot be read are skipped.

#include "kelvoran/base/json_io.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvoran {

struct ProjectState;

// A value the restore reads directly has a type it cannot use; ends the restore attempt.
class ProjectRestoreError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

inline constexpr std::string_view VIEWER_FILE_TYPE = "morvalen_viewer_project";

// Deeper JSON than this is refused before parsing: nothing the program writes comes near it, and
// the JSON library copies and writes nested values recursively.
inline constexpr int MAX_PROJECT_JSON_DEPTH = 512;

namespace restore_value {

// Whole numbers: integers, reals cut toward zero, flags as 0/1 and integer text; values beyond the
// int range are held at its ends. Null, other text, NaN, the infinities, arrays and maps throw.
int whole_number(const Json& value, std::string_view what);
// The same reading without the throw.
std::optional<int> whole_number_if(const Json& value);

// Reals: numbers as stored (NaN and the infinities included), flags as 0/1 and numeric text; any
// other value throws.
double real_number(const Json& value, std::string_view what);

// The lenient number reading of stored records: null and blank text give the fallback; numbers as
// stored; flags 0/1; numeric text that reads as a finite number; anything else the fallback.
double number_or(const Json& value, double fallback = 0.0);

// Flags: booleans; numbers other than 0; the words true/yes/on/1 and false/no/off/0 (any case);
// other text when not empty; null false; lists and maps when not empty.
bool flag(const Json& value);
// A member of an object as a flag, the fallback when the key is absent.
bool flag_or(const Json& object, std::string_view key, bool fallback);

// Texts: strings as they are, numbers and flags as their JSON text; null, lists and maps give the
// fallback.
QString text_or(const Json& value, const QString& fallback = {});
// A member of an object as text, the fallback when absent.
QString member_text(const Json& object, std::string_view key, const QString& fallback = {});

// The same two readings for a value already found (nullptr when absent); `what` names it in the
// failure.
std::vector<const Json*> entries_of(const Json* value, std::string_view what);
const Json* map_of(const Json* value, std::string_view what);

// The map entries of a list member: none when the key is absent, the list is text or a map; the
// entries that are maps when it is a list. Null, numbers and flags throw.
std::vector<const Json*> object_entries(const Json& object, std::string_view key);
// A map member: nullptr when absent; the map when it is one; any other value throws.
const Json* object_member(const Json& object, std::string_view key);

} // namespace restore_value

// Saved PDF key to the key under which that PDF was loaded.
using PdfKeyRemap = std::map<QString, QString>;
// Saved measurement id to the id given on load.
using MeasurementIdRemap = std::map<int, int>;

// What one restore worked out besides the state itself.
struct RestoreReport
{
    PdfKeyRemap pdf_remap;
    MeasurementIdRemap measurement_remap;
    // The counts of the payload (after the older layouts were converted) and of what was loaded,
    // each with the keys of the autosave counts.
    Json file_counts = Json::object();
    Json loaded_counts = Json::object();
    // The payload's PDF order, each key mapped to the key it was loaded under where it was.
    QStringList file_pdf_order;
    // Fewer PDFs or measurements were loaded than the file holds.
    bool lossy = false;
    // Failures of guarded steps, each a tag and a text for the error log.
    std::vector<std::pair<QString, QString>> guarded_failures;
};

// The Base64 texts of a file's embedded PDFs left where they are in the file's bytes instead of
// being copied into the payload, which holds a marker in their place. The markers carry
// a number drawn for each read, so that no string a file holds can pass for one.
class LiftedStrings
{
public:
    LiftedStrings(QByteArray bytes, std::size_t text_offset, std::string marker_prefix,
                  std::vector<std::pair<std::size_t, std::size_t>> ranges);

    // The text a payload string stands for: the lifted string for a marker of this read, the string
    // itself otherwise.
    std::string_view resolve(const std::string& value) const;
    const std::string& marker_prefix() const { return marker_prefix_; }
    std::size_t count() const { return ranges_.size(); }

private:
    QByteArray bytes_;
    std::size_t text_offset_ = 0;
    std::string marker_prefix_;
    // Content ranges within the text (the bytes from the offset on).
    std::vector<std::pair<std::size_t, std::size_t>> ranges_;
};

// What reading the file gave, before anything of the window changed.
struct ProjectFileRead
{
    bool ok = false;
    // The "Open error" text when not ok.
    QString error;
    // The project payload (for a viewer file, the converted one).
    Json payload;
    bool is_viewer = false;
    // The path the project will be saved to and locked under; empty when it opens as an unsaved
    // project (a viewer file beside an existing project of the same base name).
    QString target_path;
    bool opens_unsaved = false;
    // The length of the file's text: a large payload is given up off the caller's thread.
    std::size_t text_size = 0;
    // Set when the read was asked to leave the PDFs' Base64 texts in the file's bytes (a viewer
    // file's converter must then carry the entries of pdf_embedded over without reading their data).
    std::shared_ptr<const LiftedStrings> lifted;
};

// Turns a viewer file's object into a project payload; throws on failure.
// The converter may move values (the PDFs' Base64 texts) out of the payload it is given.
using ViewerPayloadConverter = std::function<Json(Json& viewer_payload)>;

// Reads a project or viewer file. Refuses (ok false, with the text) a file that cannot be read, is
// not UTF-8 or not JSON, is nested too deeply, or whose top level is no object; a viewer file is
// converted here, so a failing conversion also refuses it before any lock changes hands. Without a
// converter a viewer file is refused.
// With keep_lifted the PDFs' Base64 texts stay in the file's bytes (ProjectFileRead::lifted), which
// only a restore that is handed them can read: the open of a file does so, and saves copying them.
ProjectFileRead read_project_file(const QString& path, const ViewerPayloadConverter& convert_viewer = {},
                                  bool keep_lifted = false);
// The same for bytes already read; path names the file (for the viewer's target path).
// Where the reading of a file's text splits it: strings of at least this many bytes are lifted out,
// and top-level lists of at least this many records are parsed in pieces side by side. The defaults
// serve every open; lower ones send small texts the same ways (the fuzz target's use).
struct ProjectTextSplit
{
    std::size_t lifted_string_minimum = 4096;
    std::size_t split_list_minimum = 2048;
};
ProjectFileRead read_project_bytes(const QByteArray& bytes, const QString& path,
                                   const ViewerPayloadConverter& convert_viewer = {},
                                   bool keep_lifted = false, const ProjectTextSplit& split = {});

struct OpenOptions
{
    ViewerPayloadConverter convert_viewer;
    // Take the project lock of the target path (and give it up after a total failure or when the
    // project opens unsaved). Off only where no lock can matter, such as the fuzz target.
    bool take_lock = true;
    // Where the primary and fallback failures and the guarded failures are written; empty: the
    // error log in the home folder.
    QString error_log_path;
    // Open each restored PDF with MuPDF (a refused one keeps its bytes without a document).
    bool open_pdf_documents = true;
    // Write the project's price book over the current price book file (keeping "<file>.bak").
    bool write_price_book = true;
    // When set, the take-over hands that write here (the file's path and the book) instead of
    // making it: a window makes it on a worker, by write_price_book_with_backup's rules.
    std::function<void(const QString& path, const Json& content)> write_price_book_apart;
};

enum class OpenStatus {
    // Restored at the first attempt.
    Opened,
    // Restored without phases and apartment packages at the second attempt.
    OpenedWithoutPhases,
    // Refused before the restore; the state and the lock are as they were.
    Refused,
    // The lock was refused; the state and the lock are as they were.
    LockRefused,
    // Both attempts failed; the state is an empty unsaved project and the lock was released.
    Failed,
};

struct OpenBox
{
    enum class Kind { None, Information, Warning, Critical };
    Kind kind = Kind::None;
    QString title;
    QString text;
};

struct ProjectOpenResult
{
    OpenStatus status = OpenStatus::Refused;
    // The box to show, if any, and the status line to set, if not empty.
    OpenBox box;
    QString status_text;
    ProjectFileRead read;
    QString primary_error;
    QString fallback_error;
    RestoreReport report;
    // The price book file written and the backup kept of the file it replaced.
    bool price_book_written = false;
    QString price_book_backup;

    bool opened() const { return status == OpenStatus::Opened || status == OpenStatus::OpenedWithoutPhases; }
};

// A file read and restored, ready to be taken over (below).
struct PreparedOpen;

// The whole open of a file: read, lock, restore (once more without phase data when that fails).
// On success the state holds the project: project_save_path is the target (none for a project
// that opens unsaved), no unsaved changes, and the autosave baseline is the larger of the counts
// read from the file and those loaded, so that a lossy open never lets a smaller state replace the
// richer file unasked. The window then redraws, refreshes its views, requests a summary refresh
// and shows result.box and result.status_text.
ProjectOpenResult open_project_file(ProjectState& state, const QString& path,
                                    const OpenOptions& options = {});

// The same for the file at path already read by read_project_file(path, options.convert_viewer,
// true), as a read on a worker leaves it: the lock, the restore and the newer autosave kept aside.
ProjectOpenResult open_project_file_read(ProjectState& state, const QString& path, ProjectFileRead read,
                                         const OpenOptions& options = {});
// The same for a read restored by prepare_project_open.
ProjectOpenResult open_project_file_prepared(ProjectState& state, const QString& path,
                                             std::shared_ptr<PreparedOpen> prepared,
                                             const OpenOptions& options = {});

// The open in two halves, so that the restore can run off the GUI thread. prepare_project_open
// restores the read into a fresh state on any thread, reading of defaults only what a file may leave
// out (the standard, the units, the price lists ...); it touches nothing else.
// open_project_prepared then takes the lock and the restored state over on the state's own thread,
// as open_project_read does, and writes the logs of failed attempts. defaults is the state to be
// replaced, or a copy of it made by restore_defaults_of while another thread may change the state.
std::shared_ptr<PreparedOpen> prepare_project_open(const ProjectState& defaults, ProjectFileRead read,
                                                   const OpenOptions& options = {});
ProjectOpenResult open_project_prepared(ProjectState& state, std::shared_ptr<PreparedOpen> prepared,
                                        const OpenOptions& options = {});
// Every part of a state a restore reads for what the file leaves out, copied.
std::unique_ptr<ProjectState> restore_defaults_of(const ProjectState& state);

// The same from the lock on, for a file already read (read.ok must be true).
ProjectOpenResult open_project_read(ProjectState& state, ProjectFileRead read,
                                    const OpenOptions& options = {});

// One restore of a payload (the opening of an unsaved project's last autosave): fills a fresh state
// and moves it into state on success; throws the failure and leaves state unchanged otherwise.
RestoreReport restore_project_payload(ProjectState& state, const Json& payload,
                                      const OpenOptions& options = {});

// An empty unsaved project in place of whatever the state held: every record, PDF, list and
// budget store cleared, no save path, no unsaved changes, the unsaved-project autosave file; the
// standard, units, price book, template library, reference objects and settings stay.
void reset_to_empty_project(ProjectState& state);

// The price book file content {name, materials, labor} written over path; the file it replaces
// is first kept as "<path>.bak" when its content differs, older backups moving on to ".bak1" ...
// ".bak12". Returns the backup path, empty when none
// was needed. Throws on write failures.
QString write_price_book_with_backup(const QString& path, const Json& content);

} // namespace kelvoran
