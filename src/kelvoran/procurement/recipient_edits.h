#pragma once
// The changes a user makes to a bid package's recipients: a status chosen, a name, phone or comment
// typed into the table, a recipient added by hand (optionally with an empty offer column for the
// comparison) and one deleted. Each works on the package map alone, with its records normalised
// first, so the row a table shows is the record the change reaches.

#include "kelvoran/procurement/bid_rows.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace kelvoran::procurement {

// The row colour of a status: "#1f5d3a" offer received, "#1d4f7a" will bid, "#6b2c2c" will not
// bid; empty (the table's own background) for no response.
QString _recipient_status_color(const Json& status);

// Stores the status, read as one of the four keys, under the normalised address; the statuses map
// is made a map first when it is not one.
void set_recipient_status(Json& package, const QString& email, const Json& status);

// A typed Name (split at its first blank), Phone or Comment cell of the row-th normalised record;
// false, and nothing changed, for another column or a row that is no record.
bool edit_recipient_cell(Json& package, int row, int col, const QString& text);

// What the add-recipient dialog gives.
struct ManualRecipient
{
    QString company;
    QString name;
    QString email;
    QString phone;
    QString comment;
    QString status;
    bool empty_offer = false;

    // The cleaned record, the name split at its first blank.
    Json record() const;
};

// The message of the first check the entry fails (no address, no "@", neither company nor name),
// or nothing.
std::optional<QString> manual_recipient_problem(const ManualRecipient& entry);

// A supplier of that cleaned name, compared without regard to case; an empty name never matches.
bool _offer_supplier_exists(const Json& package, const QString& supplier);
// An empty, manual offer named by the recipient's display text (its address, else "Manual offer")
// unless an offer of that name exists; its id joins a stored list of compared offers. True when
// one was added.
bool _add_empty_offer_for_recipient(Json& package, const Json& record, const QDateTime& now);

// Adds the recipient (or replaces every field of the one with that address), stores its status
// and, when asked, its empty offer. The entry must have passed manual_recipient_problem.
void add_recipient_to_package(Json& package, const ManualRecipient& entry, const QDateTime& now);

// Removes the row-th normalised record with its status and last reminder; its offers stay. The
// removed record, or nothing for a row that is no record.
std::optional<Json> remove_recipient(Json& package, int row);

} // namespace kelvoran::procurement
