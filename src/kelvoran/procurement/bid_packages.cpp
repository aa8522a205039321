/*
 * Keeps the recipients, deadlines and offer targets of bid packages in order on their JSON maps,
 * and turns them into cards, sorted and grouped lists, and new packages.
 * _ensure_package_recipient_records is the step the rest leans on: it rewrites recipient_contacts,
 * recipients and recipient_statuses together, and the two helpers ending in _in_normalised count
 * rightly only on a map it has already been run on. Functions that take a const package run it on
 * a copy of those three keys, while package_card and make_bid_package run it on the package
 * itself. Sorting and grouping give indexes into the caller's list, so the result holds only while
 * that list keeps its order.
 */
#include "kelvoran/procurement/bid_packages.h"

#include "kelvoran/base/text_fold.h"
#include "kelvoran/base/text_format.h"
#include "kelvoran/project/project_state.h"

#include <QHash>
#include <QTimeZone>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelvoran::procurement {

namespace {

// A key that is absent and a value that cleans to nothing both give an empty text. The contains
// test has to come first, as a const Json may not be indexed with a key it lacks.
QString field(const Json& map, const char* key)
{
    return map.is_object() && map.contains(key) ? _clean_text(map[key]) : QString();
}

std::string utf8(const QString& text)
{
    return text.toStdString();
}

std::size_t list_size(const Json& package, const char* key)
{
    return package.is_object() && package.contains(key) && package[key].is_array() ? package[key].size() : 0;
}

// Accepts a number or a text holding one. A float loses its fraction, so 2.9 gives 2 and 0.5 gives
// 0, which the target functions then treat as no target stored.
std::optional<long long> stored_whole_number(const Json& value)
{
    if (value.is_number_integer())
        return value.get<long long>();
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // The range is tested before the cast, because casting a double that long long cannot hold
        // is undefined behaviour; NaN and infinity are turned away by the same test.
        if (std::isfinite(d) && std::abs(d) < 1e15)
            return static_cast<long long>(d);
        return std::nullopt;
    }
    if (value.is_string())
        return parse_integer(QString::fromStdString(value.get<std::string>()));
    return std::nullopt;
}

} // namespace

// ---- Recipients ---------------------------------------------------------------------------------

QString _contact_display_from_parts(const QString& company, const QString& first_name,
                                    const QString& last_name, const QString& email)
{
    const QString company_txt = _clean_text(company);
    QStringList names;
    // Each part is cleaned before it is joined, so a blank first name leaves no stray space:
    // "Acme", " " and "Tamm" give "Acme - Tamm".
    for (const QString& part : {first_name, last_name}) {
        const QString cleaned = _clean_text(part);
        if (!cleaned.isEmpty())
            names << cleaned;
    }
    const QString full_name = names.join(QLatin1Char(' '));
    if (!company_txt.isEmpty() && !full_name.isEmpty())
        return company_txt + QStringLiteral(" - ") + full_name;
    if (!company_txt.isEmpty())
        return company_txt;
    if (!full_name.isEmpty())
        return full_name;
    return _clean_text(email);
}

QString _recipient_display(const Json& record)
{
    return _contact_display_from_parts(field(record, "company"), field(record, "first_name"),
                                       field(record, "last_name"), field(record, "email"));
}

QString _recipient_name(const Json& record)
{
    QStringList names;
    for (const char* key : {"first_name", "last_name"}) {
        const QString cleaned = field(record, key);
        if (!cleaned.isEmpty())
            names << cleaned;
    }
    return names.join(QLatin1Char(' '));
}

// Fills the same six keys for every contact, with an empty text where the contact has none, so a
// reader of such a record need not test for them.
Json _recipient_record_from_contact(const ContactEntry& contact)
{
    Json record = Json::object();
    record["company"] = utf8(_clean_text(contact.company));
    record["first_name"] = utf8(_clean_text(contact.first_name));
    record["last_name"] = utf8(_clean_text(contact.last_name));
    record["email"] = utf8(_clean_text(contact.email));
    record["phone"] = utf8(_clean_text(contact.phone));
    record["comment"] = "";
    return record;
}

std::pair<QString, QString> _split_recipient_name(const QString& name)
{
    const QString cleaned = _clean_text(name);
    // The cleaned name has single blanks and none at its ends, so both halves are non-empty
    // whenever a blank is found, and neither needs trimming.
    const qsizetype blank = cleaned.indexOf(QLatin1Char(' '));
    if (blank < 0)
        return {cleaned, QString()};
    return {cleaned.left(blank), cleaned.mid(blank + 1)};
}

// Gathers records from three sources in turn: the stored records, then the given contacts, then
// the bare addresses. The order decides who wins, since put replaces what an earlier source gave,
// whereas the last loop skips addresses already known. Records without a usable address are
// dropped. Anything but a map is left untouched and gives an empty list.
JsonRows _ensure_package_recipient_records(Json& package, const std::vector<ContactEntry>* contacts)
{
    if (!package.is_object())
        return {};
    JsonRows records;
    QHash<QString, std::size_t> record_of;
    // Replaces the whole record, without merging fields, and keeps its place in the vector, so the
    // positions held in record_of stay right.
    auto put = [&](const QString& key, Json record) {
        const auto it = record_of.constFind(key);
        if (it != record_of.cend()) {
            records[*it] = std::move(record);
            return;
        }
        record_of.insert(key, records.size());
        records.push_back(std::move(record));
    };
    if (package.contains("recipient_contacts") && package["recipient_contacts"].is_array()) {
        for (const Json& stored : package["recipient_contacts"]) {
            if (!stored.is_object())
                continue;
            const QString email = field(stored, "email");
            if (_norm_email(email).isEmpty())
                continue;
            // Starting from a copy of the stored record keeps keys that this function knows
            // nothing of.
            Json record = stored;
            record["email"] = utf8(email);
            if (!record.contains("phone"))
                record["phone"] = "";
            // The notes text is used only where there is no comment key at all; a comment that is
            // present but empty stays empty.
            if (!record.contains("comment"))
                record["comment"] = utf8(field(stored, "notes"));
            put(_norm_email(email), std::move(record));
        }
    }
    if (contacts) {
        for (const ContactEntry& contact : *contacts) {
            const QString key = _norm_email(contact.email);
            if (!key.isEmpty())
                put(key, _recipient_record_from_contact(contact));
        }
    }
    if (package.contains("recipients") && package["recipients"].is_array()) {
        for (const Json& address : package["recipients"]) {
            const QString email = _clean_text(address);
            const QString key = _norm_email(email);
            if (key.isEmpty() || record_of.contains(key))
                continue;
            // Such a record holds the e-mail and nothing else. The phone and comment keys join it
            // on the next pass, when it is read back from recipient_contacts, so readers must
            // allow for their absence.
            put(key, Json{{"email", utf8(email)}});
        }
    }
    // Sorts positions along with keys built once, rather than the records. The normalised address
    // is unique here, so it settles equal display texts and the same input gives the same order on
    // every pass.
    std::vector<std::pair<std::pair<QString, QString>, std::size_t>> order;
    order.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i)
        order.push_back(
            {{_recipient_display(records[i]).toLower(), _norm_email(field(records[i], "email"))}, i});
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    Json sorted = Json::array();
    Json addresses = Json::array();
    if (!package.contains("recipient_statuses") || !package["recipient_statuses"].is_object())
        package["recipient_statuses"] = Json::object();
    // This reference must not be used after the loop. The keys assigned there may be new to the
    // package, and its map keeps its entries in a growing vector, so adding one can move the
    // statuses elsewhere.
    Json& statuses = package["recipient_statuses"];
    for (const auto& entry : order) {
        Json& record = records[entry.second];
        const QString email = field(record, "email");
        if (!email.isEmpty())
            addresses.push_back(utf8(email));
        const std::string key = utf8(_norm_email(email));
        const auto found = statuses.find(key);
        // The status is copied out before statuses[key] is written, since that write may insert an
        // entry and invalidate the iterator. A status that is missing or not among the options
        // becomes the empty key, meaning no response. Entries for addresses no longer listed are
        // left alone, so a recipient who is added again gets the former status back.
        const QString status = _recipient_status_key(found != statuses.end() ? *found : Json(nullptr));
        statuses[key] = utf8(status);
        sorted.push_back(std::move(record));
    }
    package["recipient_contacts"] = std::move(sorted);
    package["recipients"] = std::move(addresses);
    // This is a separate list: changes to the returned records do not reach the package.
    return package["recipient_contacts"].get<JsonRows>();
}

// On a package whose recipients are normalised already: no copy, no second pass.
int unanswered_in_normalised(const Json& package)
{
    int unanswered = 0;
    const Json& statuses = member(package, "recipient_statuses");
    for (const Json& record : member(package, "recipient_contacts")) {
        const std::string key = utf8(_norm_email(field(record, "email")));
        // A record without a status entry is given an empty status and so counts as unanswered.
        const Json status = statuses.is_object() && statuses.contains(key) ? statuses[key] : Json("");
        if (_recipient_needs_reminder(status))
            ++unanswered;
    }
    return unanswered;
}

// Only the keys the recipient records are made from: a package's rows and offers can be thousands of
// lines, which a count or a summary has no need to copy.
static Json recipient_keys_of(const Json& package)
{
    // A package that is not a map gives an empty map, because find on such a value returns end().
    // Callers can therefore normalise the result without a test of their own.
    Json part = Json::object();
    for (const char* key : {"recipient_contacts", "recipients", "recipient_statuses"})
        if (const auto found = package.find(key); found != package.end())
            part[key] = *found;
    return part;
}

int unanswered_recipient_count(const Json& package)
{
    if (!package.is_object())
        return 0;
    Json copy = recipient_keys_of(package);
    _ensure_package_recipient_records(copy);
    return unanswered_in_normalised(copy);
}

// Shows the first option's label for a status that matches no option.
QString _recipient_status_label(const Json& status)
{
    const QString key = _recipient_status_key(status);
    for (const auto& option : RECIPIENT_STATUS_OPTIONS)
        if (key == QLatin1String(option.key))
            return QString::fromLatin1(option.label);
    return QString::fromLatin1(RECIPIENT_STATUS_OPTIONS[0].label);
}

QString _recipient_summary(const Json* package)
{
    if (!package || !package->is_object())
        return QStringLiteral("No recipients");
    // The const package cannot be normalised in place, and its own statuses may be incomplete or
    // oddly written. The counts below therefore read the copy, where each recipient has an entry
    // in its final form.
    Json copy = recipient_keys_of(*package);
    const JsonRows records = _ensure_package_recipient_records(copy);
    QHash<QString, int> counts;
    for (const Json& record : records) {
        const std::string key = utf8(_norm_email(field(record, "email")));
        counts[_recipient_status_key(copy["recipient_statuses"].value(key, Json("")))] += 1;
    }
    return QStringLiteral(
               "%1 recipients - %2 offer received - %3 will bid - %4 will not bid - %5 no response")
        .arg(records.size())
        .arg(counts.value(QStringLiteral("offer_received")))
        .arg(counts.value(QStringLiteral("will_bid")))
        .arg(counts.value(QStringLiteral("will_not_bid")))
        .arg(counts.value(QString()));
}

// ---- Deadlines, targets, cards ------------------------------------------------------------------

std::optional<QDateTime> _parse_package_deadline(const Json& package)
{
    // The first key with any text decides: a deadline that is filled in but unreadable gives
    // nothing, even if due_at holds a good date.
    QString text = field(package, "deadline");
    if (text.isEmpty())
        text = field(package, "due_at");
    if (text.isEmpty())
        text = field(package, "due_date");
    // Overlong text is refused before the parsers below try it in one form after another.
    if (text.isEmpty() || text.size() > 64)
        return std::nullopt;
    // The form the program stores ("2030-01-05 12:00") read directly: the format parser costs more
    // than the rest of a package's card.
    if (text.size() == 16 && text[4] == u'-' && text[7] == u'-' && text[10] == u' ' && text[13] == u':') {
        // Gives -1 for any character that is not an ASCII digit, which as a month, day, hour or
        // minute makes the date or time invalid.
        auto number = [&text](int from, int length) {
            int value = 0;
            for (int i = from; i < from + length; ++i) {
                if (!text[i].isDigit() || text[i].unicode() > 127)
                    return -1;
                value = value * 10 + (text[i].unicode() - u'0');
            }
            return value;
        };
        const QDate date(number(0, 4), number(5, 2), number(8, 2));
        const QTime time(number(11, 2), number(14, 2));
        // QDate accepts negative years, so the -1 of an unreadable year has to be caught
        // separately. Text that fails here, such as "2030-13-05 12:00", still goes on to the
        // general forms.
        if (date.isValid() && time.isValid() && number(0, 4) >= 0)
            return QDateTime(date, time);
    }
    static const char* const date_times[] = {"yyyy-M-d H:m", "yyyy-M-d H:m:s", "d.M.yyyy H:m"};
    static const char* const dates[] = {"yyyy-M-d", "d.M.yyyy"};
    const QString formats[] = {QString::fromLatin1(date_times[0]), QString::fromLatin1(date_times[1]),
                               QString::fromLatin1(dates[0]), QString::fromLatin1(date_times[2]),
                               QString::fromLatin1(dates[1])};
    // A form without an hour sets the time to 23:59, so "5.1.2030" is due at the end of 5 January,
    // while "5.1.2030 9:30" keeps its time.
    for (const QString& format : formats) {
        if (format.contains(QLatin1Char('H'))) {
            const QDateTime parsed = QDateTime::fromString(text, format);
            if (parsed.isValid())
                return parsed;
        } else {
            const QDate date = QDate::fromString(text, format);
            if (date.isValid())
                return QDateTime(date, QTime(23, 59));
        }
    }
    const QDateTime iso = QDateTime::fromString(text, Qt::ISODateWithMs);
    // Deadlines are compared and printed as local times, so one given in UTC or with an offset is
    // converted: with local time two hours ahead, "2030-01-05T12:00:00Z" becomes 14:00.
    if (iso.isValid())
        return iso.timeSpec() == Qt::LocalTime ? iso : iso.toLocalTime();
    const QDate iso_date = QDate::fromString(text, Qt::ISODate);
    if (iso_date.isValid())
        return QDateTime(iso_date, QTime(23, 59));
    return std::nullopt;
}

static QString deadline_text(const std::optional<QDateTime>& deadline)
{
    return deadline ? deadline->toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QStringLiteral("No deadline");
}

QString _package_deadline_text(const Json& package)
{
    return deadline_text(_parse_package_deadline(package));
}

// The result is at least 1, which card_state relies on when it casts the target to an unsigned
// type. Without a usable stored target, no recipients give 1, two give 2 and seven give 3.
int _target_offer_count(const Json& package)
{
    if (package.is_object() && package.contains("target_offers")) {
        const auto stored = stored_whole_number(package["target_offers"]);
        if (stored && *stored > 0)
            return static_cast<int>(std::min<long long>(*stored, std::numeric_limits<int>::max()));
    }
    Json copy = recipient_keys_of(package);
    const std::size_t recipients = _ensure_package_recipient_records(copy).size();
    return static_cast<int>(std::clamp<std::size_t>(recipients, 1, 3));
}

// The same on a package whose recipients are normalised already.
static int target_in_normalised(const Json& package)
{
    // The rule must stay the same as in _target_offer_count; the difference is that the recipients
    // are counted from the stored list, without a copy. Called before normalising, it could count
    // duplicates and records without an address.
    if (package.contains("target_offers")) {
        const auto stored = stored_whole_number(package["target_offers"]);
        if (stored && *stored > 0)
            return static_cast<int>(std::min<long long>(*stored, std::numeric_limits<int>::max()));
    }
    return static_cast<int>(std::clamp<std::size_t>(list_size(package, "recipient_contacts"), 1, 3));
}

// Settles the cases in order: first no deadline or enough offers, then the hours left. An overdue
// package has negative hours and so falls into the 24-hour case. Both limits are inclusive:
// exactly 24.0 hours is still due soon, and exactly 72.0 is within 3 days.
static CardState card_state(const Json& package, const QDateTime& now, int target,
                            const std::optional<QDateTime>& deadline)
{
    const std::size_t offers = list_size(package, "offers");
    if (!deadline || offers >= static_cast<std::size_t>(target))
        return {QStringLiteral("#2b323c"), QStringLiteral("Offer target reached or no deadline set.")};
    const double hours = static_cast<double>(now.msecsTo(*deadline)) / 3.6e6;
    if (hours <= 24.0)
        return {QStringLiteral("#6b2c2c"),
                QStringLiteral("Deadline is due soon or overdue and offers are below target.")};
    if (hours <= 72.0)
        return {QStringLiteral("#6b5a26"),
                QStringLiteral("Deadline is within 3 days and offers are below target.")};
    return {QStringLiteral("#2b323c"), QStringLiteral("Offers are below target, but deadline is not near.")};
}

CardState _package_card_state(const Json& package, const QDateTime& now)
{
    return card_state(package, now, _target_offer_count(package), _parse_package_deadline(package));
}

// Changes the package it is given, so the caller's list must be the one that is kept: the id and
// the normalised recipients are written back. A package that is not a map gives a card with all
// its texts empty.
PackageCard package_card(Json& package, const QDateTime& now)
{
    PackageCard card;
    if (!package.is_object())
        return card;
    card.id = field(package, "id");
    if (card.id.isEmpty()) {
        // Stored in the package as well as the card, so that the next card made from the same
        // package carries the same id.
        card.id = new_package_id();
        package["id"] = utf8(card.id);
    }
    const QString name = package_display_name(package);
    const std::size_t rows = list_size(package, "rows");
    const std::size_t offers = list_size(package, "offers");
    // Normalised once, in place, as listing a package does; the counts read the result.
    _ensure_package_recipient_records(package);
    // Needs the normalising call above, as does the unanswered count further down.
    const int target = target_in_normalised(package);
    // Read once for the text and the state.
    const std::optional<QDateTime> due = _parse_package_deadline(package);
    const QString deadline = deadline_text(due);
    const int unanswered = unanswered_in_normalised(package);
    const CardState state = card_state(package, now, target, due);
    card.text = QStringLiteral("%1\nDue: %2 - %3 rows - %4/%5 offers - %6 no response")
                    .arg(name, deadline)
                    .arg(rows)
                    .arg(offers)
                    .arg(target)
                    .arg(unanswered);
    card.tool_tip = QStringLiteral("%1\nDeadline: %2\nRows: %3\nOffers: %4/%5\nNo response: %6\n%7")
                        .arg(name, deadline)
                        .arg(rows)
                        .arg(offers)
                        .arg(target)
                        .arg(unanswered)
                        .arg(state.text);
    card.colour = state.colour;
    return card;
}

std::vector<std::size_t> _sorted_procurement_packages(const JsonRows& packages)
{
    struct Key
    {
        std::optional<QDateTime> deadline;
        QString name;
    };
    std::vector<std::size_t> order;
    // There is a slot for every package, maps or not, so that an index from order can be used on
    // keys directly. Slots of entries that are not maps stay empty and are not compared.
    std::vector<Key> keys(packages.size());
    for (std::size_t i = 0; i < packages.size(); ++i) {
        if (!packages[i].is_object())
            continue;
        order.push_back(i);
        keys[i] = {_parse_package_deadline(packages[i]), field(packages[i], "name").toLower()};
    }
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const Key& x = keys[a];
        const Key& y = keys[b];
        // Once this test has passed, both sides have a deadline or neither has, which is what lets
        // the next one read y's deadline after checking only x's. Two packages without a deadline
        // are compared by name alone.
        if (x.deadline.has_value() != y.deadline.has_value())
            return x.deadline.has_value();
        if (x.deadline && *x.deadline != *y.deadline)
            return *x.deadline < *y.deadline;
        return x.name < y.name;
    });
    return order;
}

std::vector<PackageBucket> _grouped_entries(const JsonRows& packages)
{
    std::vector<PackageBucket> named;
    PackageBucket ungrouped;
    QHash<QString, std::size_t> bucket_of;
    // Walking the packages in sorted order is what leaves each bucket sorted by deadline and name
    // without a sort of its own.
    for (std::size_t index : _sorted_procurement_packages(packages)) {
        const QString group = field(packages[index], "group");
        if (group.isEmpty()) {
            ungrouped.packages.push_back(index);
            continue;
        }
        auto it = bucket_of.constFind(group);
        if (it == bucket_of.cend()) {
            it = bucket_of.insert(group, named.size());
            named.push_back({group, {}});
        }
        named[*it].packages.push_back(index);
    }
    // The positions in bucket_of are wrong from here on, as the buckets move. Groups that differ
    // only in case, such as Walls and walls, compare equal and keep the order in which they were
    // first met.
    std::stable_sort(named.begin(), named.end(), [](const PackageBucket& a, const PackageBucket& b) {
        return casefold(a.group) < casefold(b.group);
    });
    // Added after the sort so that it stays last, and left out when no package lacks a group.
    if (!ungrouped.packages.empty())
        named.push_back(std::move(ungrouped));
    return named;
}

QStringList _known_groups(const JsonRows& packages)
{
    QStringList groups;
    for (const Json& package : packages) {
        const QString group = field(package, "group");
        if (!group.isEmpty() && !groups.contains(group))
            groups << group;
    }
    // The defaults stand in only while no package names a group; the first named group replaces
    // all three.
    if (groups.isEmpty())
        return {QStringLiteral("Vundamendid"), QStringLiteral("Seinad"), QStringLiteral("Viimistlused")};
    std::stable_sort(groups.begin(), groups.end(),
                     [](const QString& a, const QString& b) { return casefold(a) < casefold(b); });
    return groups;
}

// For example "walls" with 3 packages, collapsed, gives "> WALLS (3)"; with 0 the brackets are
// left out.
QString group_header_text(const QString& group, int count, bool collapsed)
{
    QString text = (collapsed ? QStringLiteral("> ") : QStringLiteral("v ")) + unicode_upper(group);
    if (count > 0)
        text += QStringLiteral(" (%1)").arg(count);
    return text;
}

// ---- A package from a sent bid request ----------------------------------------------------------

QString new_package_id()
{
    return QUuid::createUuid().toString(QUuid::Id128);
}

std::optional<Json> make_bid_package(const QString& subject, const QStringList& recipients,
                                     const std::vector<ContactEntry>& contacts,
                                     const JsonRows& selected_entries, const CodeSystemState* codes,
                                     std::size_t packages_held, const QDateTime& now)
{
    // These short-lived rows exist to have their parents named: group_names_for_rows reads no more
    // of a row than its code and type. Entries without a code have no parents to name.
    JsonRows code_rows;
    for (const Json& entry : selected_entries) {
        const EntryParts parts = _entry_parts(entry);
        if (!parts.code.isEmpty())
            code_rows.push_back(Json{{"code", utf8(parts.code)}, {"row_type", "leaf"}});
    }
    JsonRows rows = _package_rows_from_entries(selected_entries, group_names_for_rows(codes, code_rows));
    // No entry had both a code and a name, so there is nothing to price and no package is made.
    if (rows.empty())
        return std::nullopt;
    Json package = Json::object();
    package["id"] = utf8(new_package_id());
    // The number is one more than the packages held: with 4 held and no subject the name is "Bid
    // package 5".
    const QString name = _clean_text(subject);
    package["name"] = utf8(name.isEmpty() ? QStringLiteral("Bid package %1").arg(packages_held + 1) : name);
    package["created_at"] = utf8(now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    package["group"] = "";
    // The addresses go in as they were given; cleaning them and dropping repeats is left to the
    // normalising call below.
    Json addresses = Json::array();
    for (const QString& address : recipients)
        addresses.push_back(utf8(address));
    package["recipients"] = std::move(addresses);
    package["rows"] = Json(rows);
    package["offers"] = Json::array();
    // Every contact with an address becomes a recipient, whether or not the address list names it.
    // The target is worked out after this call because only here do the contacts enter the
    // package. It is then stored, so recipients added later do not change it: with 5 recipients it
    // stays 3.
    _ensure_package_recipient_records(package, &contacts);
    package["target_offers"] = _target_offer_count(package);
    return package;
}

} // namespace kelvoran::procurement
