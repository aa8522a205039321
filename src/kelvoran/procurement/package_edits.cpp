/*
 * Fills in, stores and builds the JSON of a bid package and of the rows typed into it. The
 * settings edit changes the package in place, while the row functions leave their input alone and
 * return new values, so the caller has to store the rows it gets back. A typed row first goes
 * through manual_bid_row, which gives it its key, and then through rows_with_manual_row, which
 * adds it to the stored row with that key or appends it.
 */
#include "kelvoran/procurement/package_edits.h"

#include "kelvoran/procurement/bid_packages.h"

#include <QTime>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace kelvoran::procurement {

namespace {

QDateTime to_minute(const QDateTime& when)
{
    // Rebuilt from hour and minute alone, so 14:37:52 becomes 14:37:00; date and time zone carry
    // over.
    const QTime time = when.time();
    return QDateTime(when.date(), QTime(time.hour(), time.minute()), when.timeZone());
}

} // namespace

DeadlineStart package_settings_deadline_start(const Json& package, const QDateTime& now)
{
    if (const auto deadline = _parse_package_deadline(package))
        return {to_minute(*deadline), true};
    return {to_minute(now.addDays(7)), false};
}

QString deadline_text_of(const QDateTime& when)
{
    return when.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

void apply_package_settings(Json& package, const PackageSettingsValues& values)
{
    if (!package.is_object())
        package = Json::object();
    package["name"] = to_utf8(values.name);
    package["group"] = to_utf8(values.group);
    if (values.deadline.isEmpty())
        package.erase("deadline");
    else
        package["deadline"] = to_utf8(values.deadline);
    package["target_offers"] = std::clamp(values.target, MIN_TARGET_OFFERS, MAX_TARGET_OFFERS);
}

Json make_manual_package(const QString& name, const QDateTime& now)
{
    Json package = Json::object();
    package["id"] = to_utf8(new_package_id());
    package["name"] = to_utf8(_clean_text(name));
    package["created_at"] = to_utf8(now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    package["group"] = "";
    package["recipients"] = Json::array();
    package["rows"] = Json::array();
    package["offers"] = Json::array();
    package["target_offers"] = 1;
    return package;
}

Json manual_bid_row(const QString& code, const QString& description, double qty, const QString& unit)
{
    const QString clean_code = _clean_text(code);
    const QString clean_description = _clean_text(description);
    const QString clean_unit = _clean_text(unit);
    Json row = Json::object();
    // Made from the same cleaned texts that are stored. The quantity is not part of the key, which
    // lets a row typed twice be summed.
    row["key"] = to_utf8(_row_key(clean_code, clean_description, clean_unit));
    row["code"] = to_utf8(clean_code);
    row["description"] = to_utf8(clean_description);
    // JSON has no notation for NaN or infinity.
    row["qty"] = std::isfinite(qty) ? qty : 0.0;
    row["unit"] = to_utf8(clean_unit);
    row["row_type"] = "leaf";
    return row;
}

JsonRows rows_with_manual_row(const Json& package, const Json& row, const CodeSystemState* codes)
{
    JsonRows leaves;
    if (package.is_object() && package.contains("rows") && package["rows"].is_array()) {
        for (const Json& existing : package["rows"])
            if (existing.is_object() && !_is_group_row(existing))
                leaves.push_back(existing);
    }
    const QString key = row.contains("key") ? _clean_text(row["key"]) : QString();
    bool merged = false;
    for (Json& existing : leaves) {
        // Total rows stay among the leaves but never take a typed quantity.
        if (_is_total_row(existing) || !existing.contains("key") || _clean_text(existing["key"]) != key)
            continue;
        // A stored quantity that is no number counts as none, so the sum stays a number.
        const double before = existing.contains("qty") ? _num(existing["qty"]).value_or(0.0) : 0.0;
        const double added = row.contains("qty") ? _num(row["qty"]).value_or(0.0) : 0.0;
        // A stored 3 and a typed 2.5 give 5.5. Only the first match changes, and its other fields
        // stay.
        existing["qty"] = before + added;
        merged = true;
        break;
    }
    if (!merged)
        leaves.push_back(row);
    return _with_group_rows(leaves, group_names_for_rows(codes, leaves));
}

} // namespace kelvoran::procurement
