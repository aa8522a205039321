/*
 * Exercises bid packages stored as JSON: tidying their recipients, reading deadlines and offer
 * targets, choosing a card's colour and text, sorting and grouping the list, and building a
 * package from a sent request. _ensure_package_recipient_records rewrites the package it is given
 * and returns the records, while the counts and the summary reach the same figures from a package
 * they leave unchanged. package_card also writes to its package, to store an id. Functions that
 * depend on the current time take it as an argument, which lets the tests use fixed dates.
 */
#include "kelvoran/procurement/bid_packages.h"
#include "kelvoran/project/contact_record.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

namespace kelvoran::procurement {
namespace {

// A value that is not text gives an empty string, so a field of the wrong type can't throw out of
// a test.
QString text_of(const Json& value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

// Every contact carries an untidy phone number and a note, so that any record made from one shows
// whether spaces were tidied ("555 01") and the note left behind.
ContactEntry contact(const char* company, const char* first, const char* last, const char* email)
{
    ContactEntry c;
    c.company = company;
    c.first_name = first;
    c.last_name = last;
    c.email = email;
    c.phone = " 555  01 ";
    c.notes = "never copied";
    return c;
}

TEST(BidPackages, RecipientRecordsAreOnePerAddressSortedWithStatuses)
{
    // Zeta's and Acme's addresses differ only in case and padding, so they are one recipient, and
    // Acme's record replaces Zeta's whole, old note included. The entry that is no object and
    // those with a blank address are dropped. From the bare list only carl is new.
    Json package = Json::parse(R"({
        "recipient_contacts": [
            {"company": "Zeta", "email": " Bob@Example.com ", "notes": "old note", "extra": 7},
            "not a map",
            {"company": "", "email": "  "},
            {"company": "Acme", "first_name": "Ann", "email": "bob@example.COM", "phone": "1"}
        ],
        "recipients": ["carl@example.com", "BOB@example.com", ""],
        "recipient_statuses": {"bob@example.com": "Will_Bid", "gone@example.com": "will_bid"}
    })");
    const JsonRows records = _ensure_package_recipient_records(package);
    ASSERT_EQ(records.size(), 2u);
    // The later record of an address wins; a bare address sorts by itself among the display texts.
    EXPECT_EQ(_recipient_display(records[0]), "Acme - Ann");
    EXPECT_EQ(text_of(records[0]["email"]), "bob@example.COM");
    EXPECT_EQ(text_of(records[0]["comment"]), "");
    EXPECT_EQ(_recipient_display(records[1]), "carl@example.com");
    // The address list is rebuilt from the sorted records in the spelling of the winning record,
    // whereas statuses are keyed by the lower-case address. The status values are put in lower
    // case too, and a recipient without one gets an empty status.
    EXPECT_EQ(package["recipients"], Json::parse(R"(["bob@example.COM", "carl@example.com"])"));
    EXPECT_EQ(package["recipient_statuses"]["bob@example.com"], "will_bid");
    EXPECT_EQ(package["recipient_statuses"]["carl@example.com"], "");
    // Statuses of former recipients stay.
    EXPECT_EQ(package["recipient_statuses"]["gone@example.com"], "will_bid");
    EXPECT_EQ(unanswered_recipient_count(package), 1);
    // Only current recipients are counted: with the kept status of the former one, "will bid"
    // would be 2.
    EXPECT_EQ(_recipient_summary(&package),
              "2 recipients - 0 offer received - 1 will bid - 0 will not bid - 1 no response");
    EXPECT_EQ(_recipient_summary(nullptr), "No recipients");

    // Notes stand in for a missing comment; other keys stay.
    Json single =
        Json::parse(R"({"recipient_contacts": [{"email": "z@x.ee", "notes": " old  note ", "extra": 1}]})");
    const JsonRows kept = _ensure_package_recipient_records(single);
    EXPECT_EQ(text_of(kept[0]["comment"]), "old note");
    // A missing phone is filled in as empty text, so readers of a tidied record find the field.
    EXPECT_EQ(kept[0]["phone"], "");
    EXPECT_EQ(kept[0]["extra"], 1);

    // Given contacts replace their record; their notes are not copied.
    std::vector<ContactEntry> contacts = {contact(" Build  Co ", "Mari", "", "Z@X.EE")};
    // The address is matched without regard to case, and the record is replaced rather than
    // merged: the comment "old note" that the first call stored in this package is gone.
    const JsonRows replaced = _ensure_package_recipient_records(single, &contacts);
    EXPECT_EQ(_recipient_display(replaced[0]), "Build Co - Mari");
    EXPECT_EQ(text_of(replaced[0]["phone"]), "555 01");
    EXPECT_EQ(text_of(replaced[0]["comment"]), "");

    // Only the first space splits the name; everything after it is the last name.
    EXPECT_EQ(_split_recipient_name("Anna Maria Tamm"),
              std::make_pair(QString("Anna"), QString("Maria Tamm")));
    EXPECT_EQ(_split_recipient_name("Anna"), std::make_pair(QString("Anna"), QString()));
    EXPECT_EQ(_recipient_status_label(Json("offer_received")), "Offer received");
    // An unknown status reads as no response instead of showing its raw text.
    EXPECT_EQ(_recipient_status_label(Json("junk")), "No response");
}

TEST(BidPackages, RecipientCountsOfAPackageNotYetNormalisedLeaveItAsItWas)
{
    // Stored as an older file has it: duplicates, a bare address list, a status of another case,
    // and rows and offers that the counts do not read.
    const Json package = Json::parse(R"({
        "rows": [{"code": "101", "description": "Item", "qty": 2}],
        "offers": [{"id": "o1", "lines": {"k": {"total": 5}}}],
        "recipient_contacts": [
            {"company": "Zeta", "email": "zed@example.com"},
            {"company": "Acme", "email": "Ann@Example.com"},
            {"company": "Acme 2", "email": "ann@example.com"}
        ],
        "recipients": ["carl@example.com", "ANN@example.com", "dora@example.com"],
        "recipient_statuses": {"ann@example.com": "Offer_Received", "carl@example.com": "will_not_bid",
                               "zed@example.com": "will_bid"}
    })");
    const Json before = package;
    // What the whole package, normalised, gives.
    Json normalised = package;
    // Works on a copy, because this call rewrites its argument and the counts below must still see
    // the package as stored. The four are zed, ann, carl and dora: ann appears three times in two
    // spellings.
    const std::size_t records = _ensure_package_recipient_records(normalised).size();
    ASSERT_EQ(records, 4u);
    int unanswered = 0;
    // Statuses are keyed by the normalised address while a record keeps its own spelling, so the
    // address is normalised before the lookup. Only dora has no answer, which makes the count 1.
    for (const Json& record : normalised["recipient_contacts"])
        if (_recipient_needs_reminder(normalised["recipient_statuses"].value(
                _norm_email(QString::fromStdString(record["email"].get<std::string>())).toStdString(),
                Json(""))))
            ++unanswered;

    EXPECT_EQ(unanswered_recipient_count(package), unanswered);
    EXPECT_EQ(unanswered_recipient_count(package), 1);
    EXPECT_EQ(_recipient_summary(&package),
              "4 recipients - 1 offer received - 1 will bid - 1 will not bid - 1 no response");
    // With no stored target it follows the number of recipients, but no higher than 3, so four
    // recipients give 3.
    EXPECT_EQ(_target_offer_count(package), 3);
    EXPECT_EQ(package, before);
    // A value that is not an object has no recipients and counts as 0.
    EXPECT_EQ(unanswered_recipient_count(Json::array()), 0);
}

TEST(BidPackages, DeadlinesTargetsAndCardStates)
{
    struct DeadlineCase
    {
        const char* json;
        const char* text;
    };
    // A date without a time means the end of that day, 23:59, and seconds are cut off. Dotted
    // dates put the day first, so 05.03.2030 is 5 March. An empty deadline falls through to
    // due_at. Impossible dates such as 30 February are refused and not rolled over into March, as
    // are two-digit years, a letter O among the digits and values that are not text.
    const std::vector<DeadlineCase> deadlines = {
        {R"({"deadline": "2030-05-01 14:30"})", "2030-05-01 14:30"},
        {R"({"deadline": "2030-05-01 14:30:59"})", "2030-05-01 14:30"},
        {R"({"deadline": "2030-05-01"})", "2030-05-01 23:59"},
        {R"({"deadline": "05.03.2030"})", "2030-03-05 23:59"},
        {R"({"deadline": "05.03.2030 08:15"})", "2030-03-05 08:15"},
        {R"({"deadline": "", "due_at": "2031-01-02"})", "2031-01-02 23:59"},
        {R"({"due_date": "2032-12-31T10:00:00"})", "2032-12-31 10:00"},
        {R"({"deadline": "2030-02-30"})", "No deadline"},
        {R"({"deadline": "2030-02-30 10:00"})", "No deadline"},
        {R"({"deadline": "2O30-05-01 14:30"})", "No deadline"},
        {R"({"deadline": "31.12.99"})", "No deadline"},
        {R"({"deadline": "soon"})", "No deadline"},
        {R"({"deadline": 12})", "No deadline"},
        {R"({})", "No deadline"},
    };
    for (const auto& c : deadlines)
        EXPECT_EQ(_package_deadline_text(Json::parse(c.json)), c.text) << c.json;
    // A zone offset neither stops the reading nor the list.
    EXPECT_TRUE(
        _parse_package_deadline(Json::parse(R"({"deadline": "2030-05-01T10:00:00+02:00"})")).has_value());
    // An overlong run of digits has to end as no deadline, not as an error.
    EXPECT_FALSE(_parse_package_deadline(Json{{"deadline", std::string(10000, '9')}}).has_value());

    Json five = Json::object();
    five["recipients"] = Json::array({"a@x.ee", "b@x.ee", "c@x.ee", "d@x.ee", "e@x.ee"});
    for (const Json& stored : {Json(0), Json("many"), Json(nullptr), Json(-2)}) {
        Json package = five;
        // The null case stands for a package without the key, so nothing is stored. Each of the
        // four falls back to the target worked out from the five recipients, which is capped at 3.
        if (!stored.is_null())
            package["target_offers"] = stored;
        EXPECT_EQ(_target_offer_count(package), 3) << stored.dump();
    }
    // The fallback never goes below 1, even with no recipients.
    EXPECT_EQ(_target_offer_count(Json::object()), 1);
    // A number stored as text counts, and a fraction is cut off, not rounded: 5.9 gives 5.
    EXPECT_EQ(_target_offer_count(Json{{"target_offers", "4"}}), 4);
    EXPECT_EQ(_target_offer_count(Json{{"target_offers", 5.9}}), 5);

    const QDateTime now(QDate(2030, 1, 1), QTime(12, 0));
    // Builds a package with a target of 2, so one offer is short of it and two reach it. The
    // deadline is written to the minute, which loses nothing because now has no seconds.
    auto package_due_in = [&](int hours, int offers) {
        Json package = Json::object();
        package["target_offers"] = 2;
        package["deadline"] = now.addSecs(hours * 3600).toString("yyyy-MM-dd HH:mm").toStdString();
        package["offers"] = Json::array();
        for (int i = 0; i < offers; ++i)
            package["offers"].push_back(Json::object());
        return package;
    };
    // While offers are short, a deadline 10 hours ahead and one already 5 hours past get the same
    // colour, 50 hours gets a second one, and 100 hours no longer counts as near. The exact limits
    // lie between these values and are not pinned here.
    EXPECT_EQ(_package_card_state(package_due_in(10, 1), now).colour, "#6b2c2c");
    EXPECT_EQ(_package_card_state(package_due_in(-5, 1), now).colour, "#6b2c2c");
    EXPECT_EQ(_package_card_state(package_due_in(50, 1), now).colour, "#6b5a26");
    EXPECT_EQ(_package_card_state(package_due_in(100, 1), now).text,
              "Offers are below target, but deadline is not near.");
    // Reaching the target outweighs a near deadline: the same 10 hours raise no alarm with two
    // offers.
    EXPECT_EQ(_package_card_state(package_due_in(10, 2), now).text,
              "Offer target reached or no deadline set.");
    EXPECT_EQ(_package_card_state(Json{{"target_offers", 2}}, now).colour, "#2b323c");
}

TEST(BidPackages, ListOrderGroupsAndCards)
{
    const JsonRows packages = Json::parse(R"([
        {"name": "No date"},
        {"name": "Late", "deadline": "2099-01-01"},
        {"name": "beta", "deadline": "2030-05-01"},
        {"name": "Alpha", "deadline": "2030-05-01"},
        "junk",
        {"name": "W1", "group": "Walls", "deadline": "2040-01-01"},
        {"name": "W2", "group": " walls "},
        {"name": "F", "group": "Floors"}
    ])")
                                  .get<JsonRows>();
    // The result holds positions in the stored list, so "junk" at index 4 is left out without
    // shifting the others. Earlier deadlines come first, equal ones go by name (Alpha before
    // beta), and packages without a deadline follow at the end, also by name: F, No date, W2.
    const auto order = _sorted_procurement_packages(packages);
    EXPECT_EQ(order, (std::vector<std::size_t>{3, 2, 5, 1, 7, 0, 6}));

    // Group names are trimmed but keep their case, so "Walls" and " walls " make two buckets.
    // Packages without a group come last under an empty name, and each bucket keeps the deadline
    // order.
    const auto buckets = _grouped_entries(packages);
    ASSERT_EQ(buckets.size(), 4u);
    EXPECT_EQ(buckets[0].group, "Floors");
    EXPECT_EQ(buckets[1].group, "Walls");
    EXPECT_EQ(buckets[2].group, "walls");
    EXPECT_EQ(buckets[3].group, "");
    EXPECT_EQ(buckets[3].packages, (std::vector<std::size_t>{3, 2, 1, 0}));
    EXPECT_EQ(_known_groups(packages), (QStringList{"Floors", "Walls", "walls"}));
    // When no package names a group, a fixed set of three is offered instead of an empty list.
    EXPECT_EQ(_known_groups({Json{{"name", "x"}}}), (QStringList{"Vundamendid", "Seinad", "Viimistlused"}));
    EXPECT_EQ(group_header_text("Seinad", 2, true), "> SEINAD (2)");
    // A count of 0 leaves out the brackets altogether.
    EXPECT_EQ(group_header_text("Seinad", 0, false), "v SEINAD");

    Json package = Json::parse(R"({"name": "  ", "rows": [{}, {}, {}, {}, {}, {}], "offers": [{}],
        "recipients": ["a@x.ee", "b@x.ee"], "recipient_statuses": {"a@x.ee": "offer_received"}})");
    // The package has no id, so one of 32 hex digits is made and written into it, which is why the
    // package can't be const here. The blank name falls back to "Bid package". Two recipients give
    // a target of 2, and b has no status, hence "1/2 offers" and one without a response.
    const PackageCard card = package_card(package, QDateTime(QDate(2030, 1, 1), QTime(0, 0)));
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(card.id).hasMatch()) << card.id.toStdString();
    EXPECT_EQ(text_of(package["id"]), card.id);
    EXPECT_EQ(card.text, "Bid package\nDue: No deadline - 6 rows - 1/2 offers - 1 no response");
    EXPECT_EQ(card.tool_tip, "Bid package\nDeadline: No deadline\nRows: 6\nOffers: 1/2\nNo response: 1\n"
                             "Offer target reached or no deadline set.");
}

TEST(BidPackages, PackageFromASentBidRequest)
{
    const JsonRows entries = Json::parse(R"([
        {"code": "1170000001", "name": "Walls", "quantity": 10, "unit": "m2"},
        {"code": "1170000002", "name": "Doors", "quantity": 3, "unit": "pcs"},
        {"code": "1170000003", "name": "Roof", "quantity": 1, "unit": "m2"},
        {"label": "Paint coat", "quantity": 4}
    ])")
                                 .get<JsonRows>();
    std::vector<ContactEntry> contacts;
    QStringList addresses;
    // Five recipients, so that the target of 3 checked below can only come from the cap.
    for (const char* email : {"a@x.ee", "b@x.ee", "c@x.ee", "d@x.ee", "e@x.ee"}) {
        contacts.push_back(contact("Co", "", "", email));
        addresses << email;
    }
    const QDateTime now(QDate(2030, 1, 1), QTime(9, 5, 7));
    // The blank name is replaced by a numbered one, one above the 4 passed in. The fourth entry
    // has no code and adds no row.
    const auto package = make_bid_package("  ", addresses, contacts, entries, nullptr, 4, now);
    ASSERT_TRUE(package.has_value());
    EXPECT_EQ((*package)["name"], "Bid package 5");
    EXPECT_EQ((*package)["created_at"], "2030-01-01 09:05:07");
    EXPECT_EQ((*package)["group"], "");
    EXPECT_EQ((*package)["target_offers"], 3);
    EXPECT_EQ((*package)["recipient_contacts"].size(), 5u);
    // Three leaves under the shape groups 1, 11 and 117: six rows, as the card counts them.
    EXPECT_EQ((*package)["rows"].size(), 6u);
    EXPECT_EQ((*package)["offers"], Json::array());

    // A given name is kept as it is, and a single recipient lowers the target to 1.
    const auto one = make_bid_package("Walls", {"a@x.ee"}, {contacts[0]}, entries, nullptr, 0, now);
    ASSERT_TRUE(one.has_value());
    EXPECT_EQ((*one)["name"], "Walls");
    EXPECT_EQ((*one)["target_offers"], 1);
    // Only sub-component entries without a digit code make no package.
    EXPECT_FALSE(make_bid_package("x", addresses, contacts, {entries[3]}, nullptr, 0, now).has_value());
}

} // namespace
} // namespace kelvoran::procurement
