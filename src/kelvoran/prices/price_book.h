#pragma once
// Price books: named lists of material and labour rules kept per classification standard, unit
// system and currency, one JSON file per book in Documents/Morvalen. This module owns the rule
// record, the book key and file names, listing, reading and writing books, the fallback that takes
// a book from a project snapshot, and the labour price a labour rule lends to the materials it
// follows. The window side (standard_controller.h) calls these functions.

#include "kelvoran/base/json_io.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace kelvoran {

// One rule: a map with the keys match, unit, price, category, code, labor_match, material_match,
// calculation_method, parameters, custom_formula, use_net_area and type (in that order once read
// through normalize_price_rules). Rules collected from the unit prices tab may carry fewer keys.
using PriceRule = Json;
using PriceRules = std::vector<PriceRule>;

class PriceBookError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct PriceBook
{
    PriceRules materials;
    PriceRules labor;

    bool empty() const { return materials.empty() && labor.empty(); }
};

// The rules of a list in their order, each rebuilt with the twelve keys of PriceRule. Entries that
// are not maps, or whose price is missing, not a finite number or not above zero, are dropped.
// Anything but a list gives no rules.
PriceRules normalize_price_rules(const Json& raw_entries);

// A rule's price as a user or an older file writes it: a number, or text in decimal-point notation;
// none for anything else, NaN and the infinities included. The sign is not checked here.
std::optional<double> read_price(const Json& value);
std::optional<double> rule_price(const PriceRule& rule);

// "<STANDARD>_<unit system>_<currency>", e.g. "EVS_metric_EUR"; a user-defined standard ("custom")
// gives "CUSTOM_<name>_...". Characters other than ASCII letters, digits, "_" and "-" become "_".
QString pricebook_standard_key(const QString& classification, const QString& unit_system,
                               const QString& currency,
                               const QString& custom_standard_name = QStringLiteral("Custom"));

// The name as it appears in a file name; "Default" when nothing usable is left.
QString sanitize_pricebook_name(const QString& name);

// pricing_config_<key>.json for the Default book, pricing_config_<key>__<name>.json for others.
QString price_config_path(const QString& base_dir, const QString& standard_key,
                          const QString& pricebook_name = QStringLiteral("Default"));

// Documents/Morvalen under home, and the single price file that earlier versions kept there.
QString price_config_dir();
QString price_config_legacy_path();
QString price_config_legacy_path(const QString& base_dir);

// The books of one key found in base_dir: "Default" always and first, the rest ordered without
// regard to case.
QStringList list_price_books(const QString& base_dir, const QString& standard_key);

// The segments of a text split at "," and ";", stripped and lower-cased; empty ones dropped, order and
// repeats kept.
QStringList split_price_match_tokens(const QString& text);
// The same segments with their case kept.
QStringList split_price_match_names(const QString& text);

// The price of the first labour rule whose material_match names the matched material rule or the
// component (exact equality after stripping and lower-casing) and whose price is above zero; 0.0
// when none does.
double labor_price_from_material_link(const PriceRules& labor_rules, const QString& component_name,
                                      const PriceRule& material_rule);

// Reads a book file. An empty path, a missing file or one that is not JSON gives an empty book;
// a file whose top level is not a JSON object throws PriceBookError.
PriceBook load_price_book(const QString& path);

enum class PriceBookFileState {
    Missing,
    Read,
    // The file is there but holds no book (no JSON, or no JSON object): it is shown as empty and
    // left as it is until the user writes the book deliberately.
    Unreadable,
};

struct PriceBookRead
{
    PriceBook book;
    PriceBookFileState state = PriceBookFileState::Missing;
};

// Reads a book file and says which of the three it was; never throws over the file's content.
PriceBookRead read_price_book(const QString& path);

// Before the first write over a book file that could not be read: keeps its bytes as
// "<path>.unreadable.bak" ("<path>.unreadable.bak1", ... when that name holds other bytes
// already) and returns the backup's path; empty when the file is missing. Throws FileWriteError
// when the bytes cannot be kept, so that the caller does not write over them.
QString keep_unreadable_price_book(const QString& path);

// After a book was written under a new name: removes the old file unless it is the file just
// written (the same file under another spelling, as on case-insensitive file systems). Returns
// whether a file was removed; failures are ignored.
bool remove_replaced_price_book(const QString& old_path, const QString& new_path);

// What one window last read from or wrote to its active book's file. The window's autosave writes
// the book only when the rules in memory differ, so that a second window showing the same book
// does not write its older copy over what was typed in the first one.
class PriceBookSync
{
public:
    void record(const QString& path, const PriceRules& materials, const PriceRules& labor);
    // The same with the file content just written ({name?, materials, labor}), shared with the
    // writer rather than copied: a large book costs its copy once per edit, not twice.
    void record_written(const QString& path, std::shared_ptr<const Json> file);
    void forget();
    // True unless the rules equal what was last read from or written to this very path.
    bool write_due(const QString& path, const PriceRules& materials, const PriceRules& labor) const;

private:
    bool known_ = false;
    QString path_;
    std::shared_ptr<const Json> file_;
};

// The name a book's file records: the name trimmed, "Default" when nothing is left.
QString price_book_name_or_default(const QString& name);

// The file content {name?, materials, labor}; the name is left out when not given.
Json price_book_file(const PriceBook& book, const std::optional<QString>& name = std::nullopt);
Json price_book_file(const PriceRules& materials, const PriceRules& labor,
                     const std::optional<QString>& name = std::nullopt);

// Writes a book file (or any JSON given) atomically, creating missing folders. An empty path throws
// PriceBookError("Price book path is not configured."); write failures throw FileWriteError.
void write_price_book(const QString& path, const Json& data);

// samples/project.sample.json in the application folder.
QString sample_project_path();

// The price_book of a project or autosave file. A snapshot file that does not exist is replaced by
// the sample project; a missing sample, a file that is not JSON or one without a price_book map
// gives an empty book. A top level that is not a JSON object throws PriceBookError.
PriceBook load_price_book_from_snapshot(const QString& snapshot_path,
                                        const QString& sample_path = sample_project_path());

struct ActivePriceBook
{
    // The active book's own file, where its next write goes (also when the rules came from the
    // older single file).
    QString path;
    PriceBook book;
};

// Reads the active book of a key. When the book's own file does not exist and holds nothing, the
// general and EVS books in metric EUR fall back to the older pricing_config.json in base_dir.
// Throws PriceBookError as load_price_book does.
ActivePriceBook load_active_price_book(const QString& base_dir, const QString& standard_key,
                                       const QString& book_name);

// The start-up fallback when the active book could not be read: with no rules loaded, take the
// price book of the unsaved-project autosave (or, when that file is absent, of the sample project),
// write it to target_path with the active book's name (a failed write is ignored) and return it.
// Nothing when rules are loaded already or no rules were found. A snapshot whose top level is not
// a JSON object throws PriceBookError.
std::optional<PriceBook> snapshot_fallback(const PriceBook& current, const QString& autosave_path,
                                           const QString& sample_path, const QString& target_path,
                                           const QString& book_name);

} // namespace kelvoran
