/*
 * Checks the edits made to a bid package by hand: its settings, a new package made without an
 * import, and typed rows merged into the rows already there. Calls that depend on the time get the
 * fixed kNow, so a default deadline and a creation time can be compared exactly. Packages are
 * mostly parsed from short JSON texts, edited in memory and read back through helpers such as
 * _package_deadline_text, which holds the writing and reading rules against each other. The last
 * test is a chain: its row lists go back into the package before the next call, so the order of
 * its steps matters.
 */
#include "kelvoran/procurement/package_edits.h"

#include "kelvoran/procurement/bid_packages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kelvoran::procurement {
namespace {

// The 42 seconds matter: the dialog's starting deadline must drop them, while a package's
// created_at keeps them.
const QDateTime kNow(QDate(2030, 5, 1), QTime(14, 30, 42));

// Gives the codes in row order with "/g" after those of group rows, so one comparison covers
// order, codes and row kind.
std::vector<QString> codes_of(const JsonRows& rows)
{
    std::vector<QString> out;
    for (const Json& row : rows)
        out.push_back(_clean_text(row["code"]) + (_is_group_row(row) ? QStringLiteral("/g") : QString()));
    return out;
}

TEST(PackageSettings, TheDialogStartsFromTheStoredDeadlineToTheMinuteOrAWeekAhead)
{
    struct Case
    {
        const char* package;
        QDateTime when;
        bool has_deadline;
    };
    // Without a readable deadline the start is seven days after kNow, 8 May at 14:30, and
    // has_deadline is false. A date without a time means the end of that day, 23:59. A blank
    // "deadline" does not hide an older key: "due_at" is still read.
    const Case cases[] = {
        {R"({})", QDateTime(QDate(2030, 5, 8), QTime(14, 30)), false},
        {R"({"deadline": "  "})", QDateTime(QDate(2030, 5, 8), QTime(14, 30)), false},
        {R"({"deadline": "not a date"})", QDateTime(QDate(2030, 5, 8), QTime(14, 30)), false},
        {R"({"deadline": "2030-06-02"})", QDateTime(QDate(2030, 6, 2), QTime(23, 59)), true},
        {R"({"deadline": "2030-06-02 08:15:59"})", QDateTime(QDate(2030, 6, 2), QTime(8, 15)), true},
        {R"({"deadline": "", "due_at": "03.07.2030 10:00"})", QDateTime(QDate(2030, 7, 3), QTime(10, 0)), true},
        {R"({"due_date": "2030-07-04"})", QDateTime(QDate(2030, 7, 4), QTime(23, 59)), true},
    };
    for (const Case& c : cases) {
        const DeadlineStart start = package_settings_deadline_start(Json::parse(c.package), kNow);
        EXPECT_EQ(start.when, c.when) << c.package;
        EXPECT_EQ(start.when.time().second(), 0) << c.package;
        EXPECT_EQ(start.has_deadline, c.has_deadline) << c.package;
    }
    EXPECT_EQ(deadline_text_of(QDateTime(QDate(2030, 5, 8), QTime(14, 30))), "2030-05-08 14:30");
}

TEST(PackageSettings, SavingWritesNameGroupTargetAndWritesOrRemovesTheDeadline)
{
    Json package = Json::parse(R"({"id": "p", "name": "Old", "group": "Walls", "deadline": "2030-01-01 10:00",
                                   "due_at": "2031-01-01", "target_offers": "x", "extra": [1]})");
    // An empty deadline text removes the key, while an empty group is stored as an empty text.
    // Keys the dialog does not know, such as "extra", stay untouched.
    apply_package_settings(package, {"Roof works", "", "", 3});
    EXPECT_EQ(package["name"], "Roof works");
    EXPECT_EQ(package["group"], "");
    EXPECT_FALSE(package.contains("deadline"));
    // The older keys are never written, so one held there stays in force.
    EXPECT_EQ(package["due_at"], "2031-01-01");
    EXPECT_EQ(_package_deadline_text(package), "2031-01-01 23:59");
    EXPECT_EQ(package["target_offers"], 3);
    EXPECT_EQ(package["extra"], Json::parse("[1]"));

    apply_package_settings(package, {"Roof works", "Katused", "2030-05-08 14:30", 999});
    EXPECT_EQ(package["deadline"], "2030-05-08 14:30");
    // due_at still holds 2031-01-01, so this shows that "deadline" is read before the older key.
    EXPECT_EQ(_package_deadline_text(package), "2030-05-08 14:30");
    EXPECT_EQ(package["group"], "Katused");
    EXPECT_EQ(_target_offer_count(package), 999);

    // A target out of the dialog's range is clamped rather than stored as a value no reader takes.
    for (const auto& [given, stored] : {std::pair{0, 1}, std::pair{-5, 1}, std::pair{1000, 999}}) {
        apply_package_settings(package, {"n", "", "", given});
        EXPECT_EQ(package["target_offers"], stored) << given;
    }
}

TEST(ManualPackages, AManualPackageHasItsKeysInOrderAndATargetOfOne)
{
    const Json package = make_manual_package(QStringLiteral("  Facade   works "), kNow);
    std::vector<std::string> keys;
    for (const auto& [key, value] : package.items())
        keys.push_back(key);
    // The order of the keys is compared too, so moving a field in make_manual_package fails here.
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "created_at", "group", "recipients", "rows", "offers",
                                              "target_offers"}));
    const QString id = _clean_text(package["id"]);
    EXPECT_EQ(id.size(), 32);
    EXPECT_EQ(id, id.toLower());
    // Made at the same kNow, yet with another id: the time does not decide it.
    EXPECT_NE(id, _clean_text(make_manual_package("x", kNow)["id"]));
    EXPECT_EQ(package["name"], "Facade works");
    EXPECT_EQ(package["created_at"], "2030-05-01 14:30:42");
    EXPECT_EQ(package["target_offers"], 1);
    EXPECT_EQ(_target_offer_count(package), 1);
}

TEST(ManualPackages, TypedRowsAreCleanedAndKeepAnyFiniteQuantity)
{
    struct Case
    {
        QString code, description, unit;
        double qty;
        const char* key;
        const char* code_out;
        double qty_out;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Blanks around the code are removed and runs inside it shrink to one, so " 117  - 1 " becomes
    // "117 - 1" and keeps its inner blanks. The key is in lower case, the stored code is not. NaN
    // and infinity become 0, as JSON has no way to write them.
    const Case cases[] = {
        {" 117  - 1 ", "  Gypsum\tboard ", " m2 ", 12.5, "117 - 1||gypsum board||m2", "117 - 1", 12.5},
        {"1170000001", "Max", "m2", 1'000'000'000.0, "1170000001||max||m2", "1170000001", 1e9},
        {"1170000001", "Min", "m2", -1'000'000'000.0, "1170000001||min||m2", "1170000001", -1e9},
        {"A 1", "Not a number", "", nan, "a 1||not a number||", "A 1", 0.0},
        {"A 1", "Infinite", "", inf, "a 1||infinite||", "A 1", 0.0},
    };
    for (const Case& c : cases) {
        const Json row = manual_bid_row(c.code, c.description, c.qty, c.unit);
        EXPECT_EQ(row["key"], c.key) << c.key;
        EXPECT_EQ(row["code"], c.code_out) << c.key;
        EXPECT_DOUBLE_EQ(row["qty"].get<double>(), c.qty_out) << c.key;
        EXPECT_EQ(row["row_type"], "leaf");
    }
    std::vector<std::string> keys;
    const Json plain = manual_bid_row("1", "d", 1, "m");
    for (const auto& [key, value] : plain.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"key", "code", "description", "qty", "unit", "row_type"}));
}

TEST(ManualPackages, ARowOfAnExistingKeyAddsItsQuantityAndGroupRowsAreMadeAnew)
{
    Json package = Json::parse(R"({"rows": [
        {"key": "old group", "code": "117", "description": "Stale name", "qty": 0, "unit": "", "row_type": "group"},
        {"key": "1170000001||walls||m2", "code": "1170000001", "description": "Walls", "qty": 10, "unit": "m2",
         "row_type": "leaf", "comment": "kept"},
        {"key": "1170000002||text qty||m2", "code": "1170000002", "description": "Text qty", "qty": "n/a",
         "unit": "m2", "row_type": "leaf"}
    ]})");
    // Same code, description and unit once blanks are collapsed and case is ignored.
    JsonRows rows = rows_with_manual_row(package, manual_bid_row(" 1170000001", "WALLS ", -4.0, "M2"), nullptr);
    // The group rows come from the leaf codes: 1170000001 gives 1, 11 and 117 ahead of the leaves.
    // The typed row adds no leaf because its key is already there.
    EXPECT_EQ(codes_of(rows), (std::vector<QString>{"1/g", "11/g", "117/g", "1170000001", "1170000002"}));
    // The stored 10 and the typed -4 add up to 6. The existing row keeps its description and
    // comment; the typed spelling "WALLS" is dropped.
    EXPECT_DOUBLE_EQ(rows[3]["qty"].get<double>(), 6.0);
    EXPECT_EQ(rows[3]["description"], "Walls");
    EXPECT_EQ(rows[3]["comment"], "kept");
    // The stale group row is gone: group rows are made again, without a name from nowhere.
    EXPECT_EQ(rows[2]["description"], "");

    // A stored quantity that is no number counts as 0 when a typed one is added to it.
    package["rows"] = Json(rows);
    // The new list was put back into the package first, so this call builds on the result of the
    // one before.
    rows = rows_with_manual_row(package, manual_bid_row("1170000002", "text qty", 2.5, "m2"), nullptr);
    EXPECT_DOUBLE_EQ(rows[4]["qty"].get<double>(), 2.5);

    // Another unit is another row; a code with a hyphen gets its base as the group.
    package["rows"] = Json(rows);
    rows = rows_with_manual_row(package, manual_bid_row("221-1", "Piles", 1'000'000'000.0, "pcs"), nullptr);
    // 221-1 gets the single group 221, without the shorter 2 and 22 that a ten-digit code would
    // bring.
    EXPECT_EQ(codes_of(rows), (std::vector<QString>{"1/g", "11/g", "117/g", "221/g", "1170000001", "1170000002",
                                                    "221-1"}));
    EXPECT_DOUBLE_EQ(rows.back()["qty"].get<double>(), 1e9);

    // The next child code under a parent counts the manual rows too.
    package["rows"] = Json(rows);
    // The next code follows the highest child found. "zeros7" is the parent and seven digits, so
    // after 1170000002 comes 117 and 0000003; "hyphen" turns 221-1 into 221-2. The parent 900 has
    // no children, so numbering starts at 1, padded to three digits by "hyphen3".
    EXPECT_EQ(_next_child_code_for_package(package, "117", "zeros7"), "1170000003");
    EXPECT_EQ(_next_child_code_for_package(package, "221", "hyphen"), "221-2");
    EXPECT_EQ(_next_child_code_for_package(package, "900", "hyphen3"), "900-001");
}

} // namespace
} // namespace kelvoran::procurement
