#pragma once
// Bid packages are plain JSON maps in the project's procurement_packages list, kept exactly as the
// project file holds them: readers fall back on defaults for missing keys and never touch keys they
// do not know. These are the shared pieces every procurement view builds on: the record constants,
// the text, key and number rules, the natural order of codes, the parent codes of a row, the group
// rows a package shows above its leaves, and the numbering of child codes.

#include "kelvoran/base/json_io.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvoran {

struct CodeSystemState;

namespace procurement {

using JsonRows = std::vector<Json>;

// ---- Record constants ---------------------------------------------------------------------------

struct RecipientStatusOption
{
    const char* key;
    const char* label;
};
inline constexpr std::array<RecipientStatusOption, 4> RECIPIENT_STATUS_OPTIONS = {{
    {"", "No response"},
    {"offer_received", "Offer received"},
    {"will_bid", "Will bid"},
    {"will_not_bid", "Will not bid"},
}};

inline constexpr int RECIPIENT_COL_CONTACT = 0;
inline constexpr int RECIPIENT_COL_NAME = 1;
inline constexpr int RECIPIENT_COL_EMAIL = 2;
inline constexpr int RECIPIENT_COL_PHONE = 3;
inline constexpr int RECIPIENT_COL_STATUS = 4;
inline constexpr int RECIPIENT_COL_COMMENT = 5;
inline constexpr int RECIPIENT_COL_LAST_REMINDER = 6;

struct OfferColumnColours
{
    const char* header;
    const char* body;
};
// Taken cyclically by an offer's position among all offers of its package.
inline constexpr std::array<OfferColumnColours, 8> OFFER_COLUMN_PALETTE = {{
    {"#314b5a", "#20313a"},
    {"#4b3d5d", "#2d2638"},
    {"#4f4a2f", "#302d20"},
    {"#2f533f", "#203326"},
    {"#563b3d", "#342729"},
    {"#39485f", "#252f3e"},
    {"#4d3f2f", "#30271f"},
    {"#2f5050", "#203333"},
}};

// The package's member under the key, added as null at the end when missing, as operator[] does.
// A package's map holds its rows and offers, and the vector under an ordered map, its keys being
// const, copies every value when it grows: this one moves them.
Json& package_member(Json& package, std::string_view key);

// ---- Text, key and number rules -----------------------------------------------------------------

// The value as text (nothing for null; numbers in their shortest form, flags as True/False),
// trimmed, every run of white space one blank.
QString _clean_text(const Json& value);
QString _clean_text(const QString& value);
// Whether the text is plain ASCII that _clean_text gives back as it is.
bool is_clean_ascii(std::string_view text) noexcept;
// Cleaned, lower-cased, accents dropped (NFKD without combining marks), every run of characters
// other than a-z and 0-9 one blank, trimmed: "Materjali ühikhind (€)" gives "materjali uhikhind".
QString _header_key(const QString& value);
QString _norm_email(const QString& value);
// Cleaned, lower-cased, ² and ^2 as 2, ³ and ^3 as 3, blanks removed: "M ^2" and "m²" give "m2".
QString _norm_unit_key(const QString& value);
// The three values cleaned and lower-cased, joined by "||"; the unit is not unit-normalised.
QString _row_key(const QString& code, const QString& description, const QString& unit);
bool _is_group_row(const Json& row);
bool _is_total_row(const Json& row);
// A number, or nothing: null and "" give nothing, a number stays, text is read as written, else
// trimmed with "," as "."; "12,5" gives 12.5 and "1 234,5" nothing. Non-finite values give nothing:
// they would poison every sum they reach.
std::optional<double> _num(const Json& value);
// Two decimals after a point, no grouping; empty when the value is no number.
QString _fmt(const Json& value);
QString _fmt(std::optional<double> value);

// The stored status as one of the four keys; anything else (no response, unknown, a typo) is "".
QString _recipient_status_key(const Json& status);
bool _recipient_needs_reminder(const Json& status);
// The offer's cleaned id, or its cleaned supplier when it has none.
QString _offer_id(const Json& offer);

// Package settings as their readers take them.
double package_budget_default_percent(const Json& package);
double package_outlier_percent(const Json& package);
// "Bid package" for a package without a name.
QString package_display_name(const Json& package);

// ---- Natural code order -------------------------------------------------------------------------

// Non-empty codes first; then the runs of digits (by value, before any other run at the same place)
// and of other characters (lower-case text); a list that begins another first; then the cleaned text.
// 1, 11, 0117, 117, 117-1, 117.2, 117/3, 1120000001, A1, a2, "".
class CodeOrderKey
{
public:
    explicit CodeOrderKey(const QString& code);
    friend bool operator<(const CodeOrderKey& a, const CodeOrderKey& b) { return compare(a, b) < 0; }
    friend bool operator==(const CodeOrderKey& a, const CodeOrderKey& b) { return compare(a, b) == 0; }
    static int compare(const CodeOrderKey& a, const CodeOrderKey& b);

private:
    struct Run
    {
        bool digits = false;
        // Digits without their leading zeros, or the lower-case text.
        QString text;
    };
    QString cleaned_;
    std::vector<Run> runs_;
};
CodeOrderKey _code_sort_key(const QString& code);
bool code_order_less(const QString& a, const QString& b);

// ---- Parents and group names --------------------------------------------------------------------

// By the code's shape: before the first "-"; a digit code longer than 3 its first 1, 2 and 3
// characters; a 2- or 3-digit code every shorter beginning; anything else none.
QStringList _row_parent_codes(const QString& code);
// By the active standard's chains (the code, then its base before "-", "." or "/"), else by shape.
// Without a code system the shape alone answers.
QStringList _row_parent_codes_for_win(const CodeSystemState* codes, const QString& code);

// Code to group name in the order codes were added.
class GroupNames
{
public:
    bool contains(const QString& code) const { return index_.contains(code); }
    // Whether the code is there with a name that is not empty.
    bool named(const QString& code) const;
    QString name(const QString& code) const;
    // Sets the name, keeping the code's place when it is there already.
    void set(const QString& code, const QString& name);
    // Adds the code with the name only when it is not there.
    void add_if_missing(const QString& code, const QString& name);
    const std::vector<std::pair<QString, QString>>& entries() const { return entries_; }

private:
    std::vector<std::pair<QString, QString>> entries_;
    QHash<QString, std::size_t> index_;
};

// Every code of the active lookup (the EVS lookup when that is empty) with a non-empty name.
GroupNames _code_name_lookup_from_win(const CodeSystemState* codes);
// The known name, else the standard's node name when it differs from the code, else "".
QString _group_name(const CodeSystemState* codes, const QString& code, const GroupNames& known);
// The lookup with every leaf row's parents (by the code tree) named: what every place that builds
// a package's rows hands to _with_group_rows.
GroupNames group_names_for_rows(const CodeSystemState* codes, const JsonRows& rows);

// The missing group rows (parents by shape, and named codes the row's code begins with) in front of
// the rows, which stay as they are. No group row for a code that is itself a row's code.
JsonRows _with_group_rows(JsonRows rows, const GroupNames& group_names);
// Groups by natural order, each followed by its child groups and then its own leaves (by code,
// then description); the top-level leaves last. A row's parent is the longest group code, other
// than its own, that its code begins with.
JsonRows _hierarchical_procurement_rows(JsonRows rows);

// ---- Rows from e-mail selection entries ---------------------------------------------------------

struct EntryParts
{
    QString code;
    QString name;
    double quantity = 0.0;
    QString unit;
};
EntryParts _entry_parts(const Json& entry);
// A new package's rows: leaves summed per row key (the first entry's letters kept), group rows,
// hierarchical order. Entries without a code or a name make no row.
JsonRows _package_rows_from_entries(const JsonRows& entries, GroupNames group_names);

// ---- Child codes --------------------------------------------------------------------------------

// Under 117: 117-003 gives 3, 1170000012 gives 12, 1171 gives 1, 117.2b nothing.
std::optional<std::int64_t> _child_sequence_for_parent_code(const QString& parent_code,
                                                            const QString& child_code);
// The child code and its sequence written in the zeros7, hyphen, dot, slash and hyphen3 formats.
QStringList _code_aliases(const QString& parent_code, const QString& child_code);
// The next child code under the parent after the package's non-group rows, in the given format
// (normalised; zeros7 when unset).
QString _next_child_code_for_package(const Json& package, const QString& parent_code,
                                     const QString& sublayer_code_format);

} // namespace procurement
} // namespace kelvoran
