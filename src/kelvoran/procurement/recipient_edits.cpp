/*
 * Changes the recipients of one bid package, together with the statuses, reminders and offers that
 * hang on them. Edits of the records share one path: fetch the normalised list, change that local
 * list, then write it back with store_records, which rebuilds the contact list and the address
 * list together. Statuses and reminders are keyed by normalised address instead of row, so adding
 * and removing a recipient must use the same normalisation. Offers are matched by supplier name
 * alone.
 */
#include "kelvoran/procurement/recipient_edits.h"

#include "kelvoran/procurement/bid_packages.h"

namespace kelvoran::procurement {

namespace {

std::string utf8(const QString& text)
{
    return text.toStdString();
}

// Gives an empty text for a value that is no map or lacks the key, so callers can compare the
// result without checking first.
QString field(const Json& map, const char* key)
{
    return map.is_object() && map.contains(key) ? _clean_text(map[key]) : QString();
}

// The result refers into the package, so it must be used before the package's keys change. A
// member of another type is replaced and its content lost. The package itself must already be an
// object.
Json& map_member(Json& package, const char* key)
{
    if (!package.contains(key) || !package[key].is_object())
        package[key] = Json::object();
    return package[key];
}

// The records with the addresses left over, as the package stores them after a change.
void store_records(Json& package, const JsonRows& records)
{
    Json contacts = Json::array();
    Json addresses = Json::array();
    for (const Json& record : records) {
        const QString email = field(record, "email");
        // A record without an address stays a contact but adds no recipient. Three records, one of
        // them without an address, give three contacts and two addresses, so a row number of one
        // list must not be used in the other.
        if (!email.isEmpty())
            addresses.push_back(utf8(email));
        contacts.push_back(record);
    }
    package["recipient_contacts"] = std::move(contacts);
    package["recipients"] = std::move(addresses);
}

} // namespace

QString _recipient_status_color(const Json& status)
{
    const QString key = _recipient_status_key(status);
    if (key == QLatin1String("offer_received"))
        return QStringLiteral("#1f5d3a");
    if (key == QLatin1String("will_bid"))
        return QStringLiteral("#1d4f7a");
    if (key == QLatin1String("will_not_bid"))
        return QStringLiteral("#6b2c2c");
    return {};
}

void set_recipient_status(Json& package, const QString& email, const Json& status)
{
    if (!package.is_object())
        return;
    // remove_recipient erases by the same normalised key; storing the address as typed could leave
    // a status behind.
    map_member(package, "recipient_statuses")[utf8(_norm_email(email))] = utf8(_recipient_status_key(status));
}

bool edit_recipient_cell(Json& package, int row, int col, const QString& text)
{
    if (!package.is_object() ||
        (col != RECIPIENT_COL_NAME && col != RECIPIENT_COL_PHONE && col != RECIPIENT_COL_COMMENT))
        return false;
    // The row counts in this normalised list, not in whatever the package held before.
    JsonRows records = _ensure_package_recipient_records(package);
    if (row < 0 || static_cast<std::size_t>(row) >= records.size())
        return false;
    Json& record = records[static_cast<std::size_t>(row)];
    const QString cleaned = _clean_text(text);
    if (col == RECIPIENT_COL_NAME) {
        // "Mari Ann Tamm" becomes first name "Mari" and last name "Ann Tamm".
        const auto [first, last] = _split_recipient_name(cleaned);
        record["first_name"] = utf8(first);
        record["last_name"] = utf8(last);
    } else if (col == RECIPIENT_COL_PHONE) {
        record["phone"] = utf8(cleaned);
    } else {
        record["comment"] = utf8(cleaned);
    }
    // The edit was made on the local list and reaches the package only here.
    store_records(package, records);
    return true;
}

Json ManualRecipient::record() const
{
    const auto [first, last] = _split_recipient_name(name);
    Json out = Json::object();
    out["company"] = utf8(_clean_text(company));
    out["first_name"] = utf8(first);
    out["last_name"] = utf8(last);
    out["email"] = utf8(_clean_text(email));
    out["phone"] = utf8(_clean_text(phone));
    out["comment"] = utf8(_clean_text(comment));
    return out;
}

std::optional<QString> manual_recipient_problem(const ManualRecipient& entry)
{
    // The order of the checks decides the message: an entry left wholly empty is told about its
    // address, not about its name.
    const QString email = _clean_text(entry.email);
    if (email.isEmpty())
        return QStringLiteral("Email is required for procurement recipients.");
    if (!email.contains(QLatin1Char('@')))
        return QStringLiteral("Enter a valid email address.");
    if (_clean_text(entry.company).isEmpty() && _clean_text(entry.name).isEmpty())
        return QStringLiteral("Enter a contact/company or name.");
    return std::nullopt;
}

bool _offer_supplier_exists(const Json& package, const QString& supplier)
{
    // Cleaned and lower-cased like the stored names below, so "ACME" finds "Acme".
    const QString wanted = _clean_text(supplier).toLower();
    if (wanted.isEmpty())
        return false;
    for (const Json& offer : member(package, "offers"))
        if (offer.is_object() && field(offer, "supplier").toLower() == wanted)
            return true;
    return false;
}

bool _add_empty_offer_for_recipient(Json& package, const Json& record, const QDateTime& now)
{
    if (!package.is_object())
        return false;
    QString supplier = _recipient_display(record);
    if (supplier.isEmpty())
        supplier = field(record, "email");
    if (supplier.isEmpty())
        supplier = QStringLiteral("Manual offer");
    // Tested before anything is changed, so a refusal leaves the offers and the comparison list as
    // they were.
    if (_offer_supplier_exists(package, supplier))
        return false;
    if (!package.contains("offers") || !package["offers"].is_array())
        package["offers"] = Json::array();
    const QString id = new_package_id();
    Json offer = Json::object();
    offer["id"] = utf8(id);
    offer["supplier"] = utf8(supplier);
    offer["file"] = "";
    offer["imported_at"] = utf8(now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    offer["manual"] = true;
    package["offers"].push_back(std::move(offer));
    // A list that is not there is not started, because it would then name this one offer and leave
    // out those stored before it.
    if (package.contains("comparison_offer_ids") && package["comparison_offer_ids"].is_array())
        package["comparison_offer_ids"].push_back(utf8(id));
    return true;
}

void add_recipient_to_package(Json& package, const ManualRecipient& entry, const QDateTime& now)
{
    if (!package.is_object())
        return;
    const Json record = entry.record();
    const QString key = _norm_email(field(record, "email"));
    JsonRows records = _ensure_package_recipient_records(package);
    bool replaced = false;
    for (Json& existing : records) {
        // Only the first record with the address is overwritten. Keys the dialog does not supply
        // keep their stored values.
        if (_norm_email(field(existing, "email")) == key) {
            // Every field of the dialog, an emptied one too: the user typed the record anew.
            for (const auto& [name, value] : record.items())
                existing[name] = value;
            replaced = true;
            break;
        }
    }
    if (!replaced)
        records.push_back(record);
    store_records(package, records);
    // Runs for a replaced recipient too, so the status chosen in the dialog overrides the earlier
    // one.
    set_recipient_status(package, key, Json(utf8(entry.status)));
    if (entry.empty_offer)
        _add_empty_offer_for_recipient(package, record, now);
}

std::optional<Json> remove_recipient(Json& package, int row)
{
    if (!package.is_object())
        return std::nullopt;
    JsonRows records = _ensure_package_recipient_records(package);
    if (row < 0 || static_cast<std::size_t>(row) >= records.size())
        return std::nullopt;
    // Copied before the erase, since its address is still needed for the maps below and the caller
    // gets the record back.
    Json removed = records[static_cast<std::size_t>(row)];
    records.erase(records.begin() + row);
    store_records(package, records);
    const std::string key = utf8(_norm_email(field(removed, "email")));
    // A map that is missing or of another type is passed over, not created.
    for (const char* map_key : {"recipient_statuses", "recipient_reminders"})
        if (package.contains(map_key) && package[map_key].is_object())
            package[map_key].erase(key);
    return removed;
}

} // namespace kelvoran::procurement
