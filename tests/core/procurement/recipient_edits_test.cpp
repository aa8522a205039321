/*
 * Checks how edits to a procurement package's recipients change its JSON: statuses, table cells,
 * manual entries, empty offers and deletion. The package tests build a Json, often with
 * two_recipients(), pass it to an edit and read the same object back, because the functions change
 * it in place. Row numbers are positions in the sorted table, not in the array as first stored.
 * The address ties a contact record to the status and reminder maps, whose keys are trimmed and in
 * lower case.
 */
#include "kelvoran/procurement/recipient_edits.h"

#include "kelvoran/procurement/bid_packages.h"

#include <gtest/gtest.h>

namespace kelvoran::procurement {
namespace {

// Gives an empty string for a value that is not a string, so a wrong type fails the caller's
// comparison instead of throwing out of get().
QString text_of(const Json& value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

const QDateTime kNow(QDate(2030, 5, 1), QTime(9, 30, 0));

// The data is uneven on purpose: Beta is stored before Acme although it sorts after it, Acme's
// address has capitals while its status key has none, "bogus" is no known status, and Acme carries
// the older "notes" field plus an unknown key.
Json two_recipients()
{
    return Json::parse(R"({
        "id": "p1",
        "recipient_contacts": [
            {"company": "Beta", "first_name": "Mari", "last_name": "Maasikas", "email": "mari@beta.ee",
             "phone": "555", "comment": "calls back"},
            {"company": "Acme", "email": "Sales@Acme.ee", "notes": "old note", "extra": 7}
        ],
        "recipient_statuses": {"mari@beta.ee": "will_bid", "sales@acme.ee": "bogus"},
        "recipient_reminders": {"mari@beta.ee": "2030-04-01 10:00:00"},
        "offers": [{"id": "o1", "supplier": "Acme"}]
    })");
}

TEST(RecipientEdits, StatusColoursAndStoredStatusesReadAsTheFourKeys)
{
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"offer_received", "#1f5d3a"}, {"will_bid", "#1d4f7a"}, {" WILL_NOT_BID ", "#6b2c2c"},
        {"", ""},                       {"no response", ""},     {"typo", ""},
    };
    for (const auto& [status, colour] : cases)
        EXPECT_EQ(_recipient_status_color(Json(status)), QString::fromLatin1(colour)) << status;
    EXPECT_EQ(_recipient_status_color(Json(3)), "");

    Json package = two_recipients();
    package["recipient_statuses"] = Json::array(); // a list where a map belongs
    set_recipient_status(package, QStringLiteral(" SALES@acme.ee "), Json("Offer_Received"));
    ASSERT_TRUE(package["recipient_statuses"].is_object());
    EXPECT_EQ(package["recipient_statuses"]["sales@acme.ee"], "offer_received");
    // An unknown status is stored as the empty one; it does not leave the earlier "offer_received"
    // standing.
    set_recipient_status(package, QStringLiteral("sales@acme.ee"), Json("nonsense"));
    EXPECT_EQ(package["recipient_statuses"]["sales@acme.ee"], "");
}

TEST(RecipientEdits, CellEditsReachTheRecordOfTheTableRow)
{
    Json package = two_recipients();
    // Sorted by display text: "Acme" before "Beta - Mari Maasikas".
    ASSERT_TRUE(edit_recipient_cell(package, 0, 1, QStringLiteral("  Anna   Maria Tamm ")));
    // Acme was second in the input and is now first, so the edit also stored the records in table
    // order. The reference points into that array and is read only before the next edit.
    const Json& acme = package["recipient_contacts"][0];
    EXPECT_EQ(acme["first_name"], "Anna");
    EXPECT_EQ(acme["last_name"], "Maria Tamm");
    EXPECT_EQ(acme["comment"], "old note"); // the older notes field became the comment
    EXPECT_EQ(acme["extra"], 7);            // keys the program does not know stay
    // Outer spaces go and inner ones stay: " 5 55 " is stored as "5 55".
    ASSERT_TRUE(edit_recipient_cell(package, 1, 3, QStringLiteral(" 5 55 ")));
    ASSERT_TRUE(edit_recipient_cell(package, 1, 5, QStringLiteral("")));
    EXPECT_EQ(package["recipient_contacts"][1]["phone"], "5 55");
    EXPECT_EQ(package["recipient_contacts"][1]["comment"], "");
    // The plain address list follows the row order and keeps the capitals of the stored address.
    EXPECT_EQ(package["recipients"], Json::parse(R"(["Sales@Acme.ee", "mari@beta.ee"])"));

    const Json before = package;
    // Columns 0, 2, 4 and 6 refuse an edit even in a valid row; rows 2 and -1 lie outside the two
    // rows although column 1 is editable.
    for (const auto& [row, col] : std::vector<std::pair<int, int>>{{0, 0}, {0, 2}, {0, 4}, {0, 6}, {2, 1}, {-1, 1}})
        EXPECT_FALSE(edit_recipient_cell(package, row, col, QStringLiteral("x"))) << row << "," << col;
    EXPECT_EQ(package, before);
}

TEST(RecipientEdits, TheDialogsChecksComeInOrder)
{
    struct Case
    {
        const char* company;
        const char* name;
        const char* email;
        const char* problem;
    };
    // The fourth entry fails both the email and the name check and must report the email, which
    // fixes the order. Entries of blanks count as empty, and a null problem means the entry is
    // accepted.
    const Case cases[] = {
        {"Acme", "", "  ", "Email is required for procurement recipients."},
        {"Acme", "", "acme.ee", "Enter a valid email address."},
        {" ", "  ", "a@b.ee", "Enter a contact/company or name."},
        {"", "", "", "Email is required for procurement recipients."},
        {"Acme", "", "a@b.ee", nullptr},
        {"", "Mari", "a@b.ee", nullptr},
    };
    for (const Case& c : cases) {
        ManualRecipient entry;
        entry.company = c.company;
        entry.name = c.name;
        entry.email = c.email;
        const auto problem = manual_recipient_problem(entry);
        if (c.problem == nullptr)
            EXPECT_FALSE(problem.has_value()) << c.email;
        else
            EXPECT_EQ(problem.value_or(QString()), QString::fromLatin1(c.problem)) << c.email;
    }
}

TEST(RecipientEdits, AddingUpdatesTheSameAddressInPlaceAndMakesOneEmptyOffer)
{
    Json package = two_recipients();
    ManualRecipient update;
    update.company = "Acme  AS";
    update.name = "Jaan Tamm";
    update.email = " SALES@ACME.EE ";
    update.phone = " "; // a blank phone clears the stored one
    update.status = "will_not_bid";
    add_recipient_to_package(package, update, kNow);
    ASSERT_EQ(package["recipient_contacts"].size(), 2u);
    JsonRows records = _ensure_package_recipient_records(package);
    EXPECT_EQ(records[0]["company"], "Acme AS");
    EXPECT_EQ(records[0]["first_name"], "Jaan");
    EXPECT_EQ(records[0]["email"], "SALES@ACME.EE");
    EXPECT_EQ(records[0]["phone"], "");
    EXPECT_EQ(package["recipient_statuses"]["sales@acme.ee"], "will_not_bid");
    EXPECT_EQ(package["offers"].size(), 1u);

    // A new recipient with its empty offer column, compared at once when the package keeps a list.
    package["comparison_offer_ids"] = Json::array({"o1"});
    ManualRecipient fresh;
    fresh.company = "Gamma";
    fresh.name = "Ott";
    fresh.email = "ott@gamma.ee";
    fresh.status = "offer_received";
    fresh.empty_offer = true;
    add_recipient_to_package(package, fresh, kNow);
    ASSERT_EQ(package["offers"].size(), 2u);
    const Json& offer = package["offers"][1];
    EXPECT_EQ(offer["supplier"], "Gamma - Ott");
    EXPECT_EQ(offer["file"], "");
    EXPECT_EQ(offer["imported_at"], "2030-05-01 09:30:00");
    EXPECT_EQ(offer["manual"], true);
    EXPECT_FALSE(offer.contains("lines"));
    EXPECT_EQ(text_of(offer["id"]).size(), 32);
    EXPECT_EQ(package["comparison_offer_ids"], Json::array({"o1", offer["id"]}));
    // The same company and name again adds no second column; the names compare without case.
    fresh.email = "other@gamma.ee";
    fresh.company = "GAMMA";
    fresh.name = "ott";
    add_recipient_to_package(package, fresh, kNow);
    EXPECT_EQ(package["offers"].size(), 2u);
    // The offer is matched by supplier name but the contact by address, so the second Gamma entry
    // adds a contact, the fourth, without an offer.
    EXPECT_EQ(package["recipient_contacts"].size(), 4u);

    EXPECT_TRUE(_offer_supplier_exists(package, QStringLiteral("  acme ")));
    EXPECT_FALSE(_offer_supplier_exists(package, QStringLiteral("")));
    // A blank name matches nothing, not even an offer whose supplier is blank too.
    EXPECT_FALSE(_offer_supplier_exists(Json::parse(R"({"offers": [{"supplier": ""}]})"), QStringLiteral(" ")));
}

TEST(RecipientEdits, EmptyOfferNamesAndPackagesOfAnyShape)
{
    Json package = Json::parse(R"({"offers": "not a list"})");
    // The string under "offers" is replaced by a list. With no company or name the trimmed address
    // names the supplier, and with no address either it is "Manual offer".
    EXPECT_TRUE(_add_empty_offer_for_recipient(package, Json{{"email", " a@b.ee "}}, kNow));
    EXPECT_EQ(package["offers"][0]["supplier"], "a@b.ee");
    EXPECT_FALSE(package.contains("comparison_offer_ids"));
    EXPECT_TRUE(_add_empty_offer_for_recipient(package, Json::object(), kNow));
    EXPECT_EQ(package["offers"][1]["supplier"], "Manual offer");
    // The fallback name is held to the duplicate check as well: "Manual offer" now exists, so a
    // second one is refused.
    EXPECT_FALSE(_add_empty_offer_for_recipient(package, Json::object(), kNow));

    Json not_a_package = Json::array();
    EXPECT_FALSE(edit_recipient_cell(not_a_package, 0, 1, QStringLiteral("x")));
    EXPECT_FALSE(remove_recipient(not_a_package, 0).has_value());
    set_recipient_status(not_a_package, QStringLiteral("a@b.ee"), Json("will_bid"));
    EXPECT_EQ(not_a_package, Json::array());
}

TEST(RecipientEdits, DeletingKeepsTheOffersAndDropsStatusAndReminder)
{
    Json package = two_recipients();
    const auto removed = remove_recipient(package, 1); // Beta - Mari Maasikas
    ASSERT_TRUE(removed.has_value());
    EXPECT_EQ((*removed)["email"], "mari@beta.ee");
    EXPECT_EQ(package["recipients"], Json::array({"Sales@Acme.ee"}));
    EXPECT_FALSE(package["recipient_statuses"].contains("mari@beta.ee"));
    EXPECT_FALSE(package["recipient_reminders"].contains("mari@beta.ee"));
    EXPECT_EQ(package["offers"].size(), 1u);
    // The removed address does not come back as a bare address at the next normalisation.
    EXPECT_EQ(_ensure_package_recipient_records(package).size(), 1u);
    // One recipient is left, at row 0, so row 1, valid a moment ago, is now past the end.
    EXPECT_FALSE(remove_recipient(package, 1).has_value());
    EXPECT_FALSE(remove_recipient(package, -1).has_value());
}

} // namespace
} // namespace kelvoran::procurement
