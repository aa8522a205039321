#pragma once
// A bid package's recipients, deadline and place in the Procurement tab's list, on the JSON maps
// of procurement_packages. Normalising the recipients rewrites the records in one sorted, keyed
// form every time a package is listed or shown, so readers downstream see one record per address.

#include "kelvoran/procurement/bid_rows.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace kelvoran {

struct CodeSystemState;
struct ContactEntry;

namespace procurement {

// ---- Recipients ---------------------------------------------------------------------------------

// "{company} - {full name}" with both, else the company, else the full name, else the e-mail.
QString _contact_display_from_parts(const QString& company, const QString& first_name, const QString& last_name,
                                    const QString& email);
QString _recipient_display(const Json& record);
// The cleaned first and last names joined by a blank.
QString _recipient_name(const Json& record);
Json _recipient_record_from_contact(const ContactEntry& contact);
// At the first blank: "Anna Maria Tamm" gives Anna and Maria Tamm.
std::pair<QString, QString> _split_recipient_name(const QString& name);

// One record per normalised address (a later one wins), the given contacts replacing theirs, bare
// addresses of `recipients` added, sorted by display text then address; `recipients` rebuilt from
// them and every recipient given a status entry. Returns the records now stored in the package.
JsonRows _ensure_package_recipient_records(Json& package, const std::vector<ContactEntry>* contacts = nullptr);
// The records' count of recipients whose status needs a reminder (no response).
int unanswered_recipient_count(const Json& package);
// "No recipients", or "{n} recipients - {a} offer received - {b} will bid - {c} will not bid - {d} no response".
QString _recipient_summary(const Json* package);
QString _recipient_status_label(const Json& status);

// ---- Deadlines, targets, cards ------------------------------------------------------------------

// deadline, else due_at, else due_date; the program's forms, then day-first dates, then ISO 8601
// (an offset converted to local time); a date alone is due at 23:59. Nothing for any other text.
std::optional<QDateTime> _parse_package_deadline(const Json& package);
// "%Y-%m-%d %H:%M" or "No deadline".
QString _package_deadline_text(const Json& package);
// The stored target when it is a whole number above 0, else the recipients clamped to 1..3.
int _target_offer_count(const Json& package);

struct CardState
{
    QString colour;
    QString text;
};
CardState _package_card_state(const Json& package, const QDateTime& now);

struct PackageCard
{
    QString id;
    QString text;
    QString tool_tip;
    QString colour;
};
// The card of a package as the list shows it; gives the package an id when it has none and
// normalises its recipients.
PackageCard package_card(Json& package, const QDateTime& now);

// Packages with a deadline first, earliest first, then by cleaned lower-case name; stable.
// Indexes into the list; entries that are not maps are left out.
std::vector<std::size_t> _sorted_procurement_packages(const JsonRows& packages);

struct PackageBucket
{
    // Empty for the ungrouped bucket, which comes last.
    QString group;
    std::vector<std::size_t> packages;
};
// Named groups (exact cleaned text, so Walls and walls are two) by case-folded name, then the rest.
std::vector<PackageBucket> _grouped_entries(const JsonRows& packages);
// The distinct cleaned group names sorted without regard to case, or the three defaults.
QStringList _known_groups(const JsonRows& packages);
// ">" or "v", the group upper-cased and " ({count})" when it holds packages.
QString group_header_text(const QString& group, int count, bool collapsed);

// ---- A package from a sent bid request ----------------------------------------------------------

// 32 lower-case hexadecimal digits of a random UUID.
QString new_package_id();
// The package the composer's send makes: its rows from the chosen entries (nothing when they give
// none), named by the subject or "Bid package {n}", recipients from the addresses and contacts.
std::optional<Json> make_bid_package(const QString& subject, const QStringList& recipients,
                                     const std::vector<ContactEntry>& contacts, const JsonRows& selected_entries,
                                     const CodeSystemState* codes, std::size_t packages_held, const QDateTime& now);

} // namespace procurement
} // namespace kelvoran
