#pragma once
// The edits the estimator makes to bid packages by hand: a package's name, group, deadline and
// target from its settings dialog, an empty package, and rows typed in one at a time. Plain JSON
// maps in, plain JSON maps out; the Procurement tab shows the dialogs and stores the result.

#include "kelvoran/procurement/bid_rows.h"

#include <QDateTime>
#include <QString>

namespace kelvoran {

struct CodeSystemState;

namespace procurement {

// ---- Package settings ---------------------------------------------------------------------------

inline constexpr int MIN_TARGET_OFFERS = 1;
inline constexpr int MAX_TARGET_OFFERS = 999;

struct PackageSettingsValues
{
    QString name;
    QString group;
    // "yyyy-MM-dd HH:mm", or empty for no deadline.
    QString deadline;
    int target = 1;
};

// What the settings dialog starts with: the package's deadline to the minute, or, for a package
// without one, `now` plus seven days to the minute.
struct DeadlineStart
{
    QDateTime when;
    bool has_deadline = false;
};
DeadlineStart package_settings_deadline_start(const Json& package, const QDateTime& now);

// The deadline as the dialog writes it: "yyyy-MM-dd HH:mm".
QString deadline_text_of(const QDateTime& when);

// Name and group as given (the caller has cleaned them), the deadline written or its key removed
// (due_at and due_date are left alone), the target clamped to 1..999.
void apply_package_settings(Json& package, const PackageSettingsValues& values);

// ---- Manual packages and rows -------------------------------------------------------------------

// A package made by hand: id, name, created_at, group, recipients, rows, offers and a target of 1,
// in that order.
Json make_manual_package(const QString& name, const QDateTime& now);

inline constexpr double MANUAL_ROW_QTY_LIMIT = 1'000'000'000.0;

// A leaf row of the typed values, blanks collapsed; a quantity that is no finite number counts as 0.
Json manual_bid_row(const QString& code, const QString& description, double qty, const QString& unit);

// The package's rows without their group rows, the new row's quantity added to a row of the same
// key or the row appended, and the group rows made anew for the code system's names.
JsonRows rows_with_manual_row(const Json& package, const Json& row, const CodeSystemState* codes);

} // namespace procurement
} // namespace kelvoran
