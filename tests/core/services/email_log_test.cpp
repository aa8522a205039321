/*
 * Checks how an email is recorded as a JSON log entry and how such an entry is read back as text.
 * The first test builds entries from a fixed time and compares the dumped JSON as a whole. The
 * second parses hand-written entries, so the two readers are tried without the builder and on
 * entries with absent or null keys.
 */
#include "kelvoran/services/email_log.h"

#include <gtest/gtest.h>

namespace {

using kelvoran::Json;
using kelvoran::parse_json;
using namespace kelvoran::services;

TEST(EmailLog, EntryKeepsItsKeysInOrderWithCopiesOfTheLists)
{
    // Filled by position, so these values have to follow the order in which the struct declares
    // its fields. A fixed time makes the expected text repeatable.
    const Json entry = make_email_log_entry({"Bid: walls",
                                             "Hello {first_name}",
                                             {"Walls", "Roof"},
                                             {"a@example.com", "b@example.com"},
                                             true,
                                             {3, 14, 15},
                                             "pkg-1"},
                                            QDateTime(QDate(2025, 3, 7), QTime(14, 5, 9)));
    EXPECT_EQ(kelvoran::dump_json(entry), R"({
  "timestamp": "2025-03-07 14:05:09",
  "subject": "Bid: walls",
  "body": "Hello {first_name}",
  "summary_labels": [
    "Walls",
    "Roof"
  ],
  "recipients": [
    "a@example.com",
    "b@example.com"
  ],
  "attachment": true,
  "measurement_ids": [
    3,
    14,
    15
  ],
  "bid_package_id": "pkg-1"
})");
    // Empty input still gets its timestamp, and the hour is padded: 9 is written as "09".
    EXPECT_EQ(make_email_log_entry({}, QDateTime(QDate(2025, 12, 31), QTime(9, 0, 0)))["timestamp"],
              "2025-12-31 09:00:00");
}

TEST(EmailLog, ListLineAndDetailsReadWhatEntriesHold)
{
    struct Case
    {
        const char* name;
        const char* entry;
        const char* line;
        const char* details;
    };
    // Lists are joined with ", ", but measurement ids appear only as a count, so twelve ids read
    // "12". An empty, null or absent list counts as none: the list line then says "No recipients",
    // while the details leave the value blank.
    const std::vector<Case> cases = {
        {"full",
         R"({"timestamp": "2025-03-07 14:05:09", "subject": "Bid", "body": "Hello\nthere",
             "summary_labels": ["Walls", "Roof"], "recipients": ["a@x.ee", "b@x.ee"], "attachment": true,
             "measurement_ids": [1,2,3,4,5,6,7,8,9,10,11,12], "bid_package_id": ""})",
         "2025-03-07 14:05:09 - a@x.ee, b@x.ee - Bid",
         "Timestamp: 2025-03-07 14:05:09\nSubject: Bid\nRecipients: a@x.ee, b@x.ee\nAttachment: True\n"
         "Measurement ids: 12\nSummary labels: Walls, Roof\n\nHello\nthere"},
        {"no recipients", R"({"timestamp": "t", "subject": "s", "recipients": [], "attachment": false})",
         "t - No recipients - s",
         "Timestamp: t\nSubject: s\nRecipients: \nAttachment: False\nMeasurement ids: 0\nSummary labels: "
         "\n\n"},
        {"missing keys and null lists", R"({"recipients": null, "measurement_ids": null})",
         " - No recipients - ",
         "Timestamp: \nSubject: \nRecipients: \nAttachment: False\nMeasurement ids: 0\nSummary labels: \n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Json entry = parse_json(c.entry);
        EXPECT_EQ(email_log_list_line(entry), c.line);
        EXPECT_EQ(email_log_details(entry), c.details);
    }
}

} // namespace
