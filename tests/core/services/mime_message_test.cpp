/*
 * Tests how mail messages are built, how address headers are read back and which addresses and
 * header texts are accepted. The message tests fill a MailContent, pass it to build_mail_message()
 * and check the result twice: on the raw bytes, for line and header rules, and parsed again with
 * GMime, for structure and content. The address tests run tables of inputs against their expected
 * results. Binary payloads come from a generator with a fixed seed, so a failure repeats with the
 * same data.
 */
#include "kelvoran/services/mime_message.h"

#include "kelvoran/services/email_address.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "mime_read_back.h"

#include <gmime/gmime.h>
#include <gtest/gtest.h>

namespace {

using namespace kelvoran::services;
using namespace kelvoran::test;

// Lists the names in order and keeps duplicates, which the tests on order and on injected headers
// rely on. Lines starting with a blank or tab continue a folded header and are skipped, so
// "Subject: a", " b: c", "From: x" gives Subject and From.
QStringList header_names(const MailMessage& m)
{
    QStringList names;
    for (const QByteArray& line : m.header_block().split('\n')) {
        if (!line.isEmpty() && line.at(0) != ' ' && line.at(0) != '\t' && line.contains(':'))
            names << QString::fromLatin1(line.left(line.indexOf(':')));
    }
    return names;
}

// The bound is exclusive, so bytes range over 0 to 255, including NUL, CR and LF, which an
// attachment must bring through unchanged. Every call starts again from the same seed, so a
// shorter array is the beginning of a longer one.
QByteArray random_bytes(qsizetype size)
{
    QByteArray bytes(size, '\0');
    QRandomGenerator generator(7);
    for (char& c : bytes)
        c = static_cast<char>(generator.bounded(256));
    return bytes;
}

// The name, subject and body all hold non-ASCII characters. The run of 1500 letters is longer than
// an SMTP line may be, so the body only passes the line check if its encoding breaks it up.
MailContent base_content()
{
    MailContent content;
    content.from = {"Mari Kask", "mari@example.com"};
    content.to = {{"Jüri Tamm", "juri@example.com"}};
    content.subject = "Hinnapäring: Tamme tänav 5 – müüritööd";
    content.text = "Tere Jüri,\n\npalun hinnapakkumist.\n" + QString(1500, QLatin1Char('y')) + "\nMari";
    return content;
}

// Builds each combination of HTML, inline image and attachments from the same base, then checks
// the bytes, the headers, the nesting and finally every leaf part against what went in.
TEST(MailMessageShapes, EachContentGivesItsStructureWithEverythingReadBack)
{
    const QByteArray logo = random_bytes(3000);
    const QByteArray workbook = random_bytes(1 << 20);
    const QByteArray zip = random_bytes(777);
    struct Case
    {
        const char* name;
        bool html;
        bool image;
        int attachments;
        const char* expected;
    };
    // The expected text is what structure() gives: a multipart type followed by its children in
    // brackets, in message order. Attachments wrap everything in multipart/mixed, HTML adds the
    // alternative, and an image wraps only the HTML in multipart/related.
    const std::vector<Case> cases = {
        {"plain", false, false, 0, "text/plain"},
        {"plain with attachments", false, false, 2,
         "multipart/mixed[text/plain,application/vnd.openxmlformats-officedocument.spreadsheetml.sheet,"
         "application/octet-stream]"},
        {"HTML without image", true, false, 0, "multipart/alternative[text/plain,text/html]"},
        {"HTML with inline image", true, true, 0,
         "multipart/alternative[text/plain,multipart/related[text/html,image/png]]"},
        {"HTML with inline image and attachments", true, true, 2,
         "multipart/mixed[multipart/alternative[text/plain,multipart/related[text/html,image/png]],"
         "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet,application/octet-stream]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MailContent content = base_content();
        const QString cid = make_content_id();
        // The HTML names the content id even in the case without an image, where no part carries
        // it and no multipart/related is expected.
        if (c.html)
            content.html = "<p>Tere J&uuml;ri,</p><img src=\"cid:" + cid + "\">";
        if (c.image)
            content.inline_images.push_back({cid, "image/png", logo, "logo.png"});
        if (c.attachments > 0) {
            content.attachments.push_back(
                {"Hinnapäring – eelarve.xlsx",
                 "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
                 workbook,
                 {}});
            // "nonsense" is not a type/subtype pair, and the table expects such an attachment to
            // go out as application/octet-stream.
            content.attachments.push_back({"viewer.zip", "nonsense", zip, {}});
        }
        const MailMessage message = build_mail_message(content);

        // SMTP lines: CRLF only, none over 998 bytes.
        const QByteArray& bytes = message.bytes();
        // At a line feed, i - start counts the line with its CR but without the LF. A line of 998
        // bytes from index 0 has its CR at 998 and its LF at 999, so 999 is the largest difference
        // allowed.
        for (qsizetype i = 0, start = 0; i < bytes.size(); ++i) {
            if (bytes[i] == '\n') {
                ASSERT_TRUE(i > 0 && bytes[i - 1] == '\r') << "bare LF at " << i;
                ASSERT_LE(i - start, 999);
                start = i + 1;
            }
        }
        const QStringList names = header_names(message);
        ASSERT_GE(names.size(), 4);
        EXPECT_EQ(names.mid(0, 3), (QStringList{"Subject", "From", "To"}));
        // The builder must leave these out: the content sets no copies or reply address, and
        // neither a date nor a message id may appear at this stage.
        for (const char* absent : {"Date", "Message-Id", "Cc", "Bcc", "Reply-To"})
            EXPECT_FALSE(names.contains(absent, Qt::CaseInsensitive)) << absent;

        Parsed parsed(message);
        ASSERT_NE(parsed.message, nullptr);
        EXPECT_EQ(QString::fromUtf8(g_mime_message_get_subject(parsed.message)), content.subject);
        EXPECT_EQ(header_addresses(message, "To").addresses, QStringList{"juri@example.com"});
        EXPECT_EQ(header_addresses(message, "From").addresses, QStringList{"mari@example.com"});
        // GMime keeps ownership of this object, as it does of the address list below, so parsed
        // has to outlive their use.
        GMimeObject* root = g_mime_message_get_mime_part(parsed.message);
        EXPECT_EQ(structure(root), c.expected);

        std::vector<GMimeObject*> parts;
        leaves(root, parts);
        EXPECT_EQ(text_of(parts[0]).toStdString(), content.text.toStdString());
        // Every non-ASCII text goes out as UTF-8, whatever narrower charset would hold it.
        EXPECT_STREQ(g_mime_object_get_content_type_parameter(parts[0], "charset"), "utf-8");
        // Looks at the raw header, because the parsed name would read the same if another charset
        // had been used.
        EXPECT_TRUE(message.header_block().contains("To: =?UTF-8?")) << message.header_block().toStdString();
        InternetAddressList* to = g_mime_message_get_addresses(parsed.message, GMIME_ADDRESS_TYPE_TO);
        ASSERT_EQ(internet_address_list_length(to), 1);
        EXPECT_STREQ(internet_address_get_name(internet_address_list_get_address(to, 0)), "Jüri Tamm");
        // Walks the leaves in message order after the plain text at 0. In the fullest case the
        // HTML is 1, the image 2 and the attachments 3 and 4, so next ends at 5.
        std::size_t next = 1;
        if (c.html) {
            EXPECT_STREQ(g_mime_object_get_content_type_parameter(parts[next], "charset"), "utf-8");
            EXPECT_EQ(text_of(parts[next++]), content.html);
        }
        if (c.image) {
            EXPECT_EQ(QString::fromUtf8(g_mime_object_get_content_id(parts[next])), cid);
            EXPECT_EQ(QString::fromUtf8(g_mime_object_get_disposition(parts[next])), "inline");
            EXPECT_EQ(decoded(parts[next++]), logo);
        }
        for (int i = 0; i < c.attachments; ++i, ++next) {
            ASSERT_LT(next, parts.size());
            const MailAttachment& a = content.attachments[static_cast<std::size_t>(i)];
            EXPECT_EQ(QString::fromUtf8(g_mime_part_get_filename(GMIME_PART(parts[next]))), a.file_name);
            // Only the first attachment has a non-ASCII name; its ä must appear in the raw bytes
            // as the percent-encoded UTF-8 pair C3 A4.
            if (i == 0) {
                EXPECT_TRUE(bytes.contains("filename*=UTF-8''Hinnap%C3%A4ring"));
            }
            EXPECT_EQ(g_mime_part_get_content_encoding(GMIME_PART(parts[next])),
                      GMIME_CONTENT_ENCODING_BASE64);
            EXPECT_EQ(decoded(parts[next]), a.data);
        }
        // Catches leaves beyond those the content asked for.
        EXPECT_EQ(next, parts.size());
    }
}

// Puts line breaks into the subject, both names, the attachment's file name and its type. Each
// would start a header line of its own if written as it stands.
TEST(MailMessageShapes, ControlCharactersInHeaderTextsCannotAddHeaders)
{
    MailContent content = base_content();
    content.subject = "Offer\r\nBcc: evil@example.com";
    content.from.name = "Mari\nX-Injected: 1";
    content.to = {{"Jüri\r", "juri@example.com"}};
    content.attachments.push_back({"a\r\nContent-Type: text/html.txt", "text/plain\r\nX-Evil: 1", "abc", {}});
    const MailMessage message = build_mail_message(content);
    const QStringList names = header_names(message);
    EXPECT_EQ(names.count("Subject"), 1);
    EXPECT_FALSE(names.contains("Bcc", Qt::CaseInsensitive));
    EXPECT_FALSE(names.contains("X-Injected", Qt::CaseInsensitive));
    // The attachment's type is written in the headers of its own part, so this searches the whole
    // message and not just the top header names.
    EXPECT_FALSE(message.bytes().contains("\r\nX-Evil"));
    EXPECT_FALSE(message.bytes().contains("\nBcc:"));
    Parsed parsed(message);
    ASSERT_NE(parsed.message, nullptr);
    // CR and LF each become one blank, hence the two blanks; the rest of the text stays as part of
    // the subject.
    EXPECT_EQ(QString::fromUtf8(g_mime_message_get_subject(parsed.message)), "Offer  Bcc: evil@example.com");
}

// With empty data and a path set, the attachment's content comes from the file. When that file
// cannot be found, building throws instead of producing a message without it.
TEST(MailMessageShapes, AttachmentFromAFileIsStreamedAndAMissingFileIsAnError)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("plan.pdf");
    const QByteArray data = random_bytes(300000);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
    // Flushes the data to disk before the builder opens the same path.
    file.close();
    MailContent content = base_content();
    content.attachments.push_back({"plan.pdf", "application/pdf", {}, path});
    const MailMessage message = build_mail_message(content);
    Parsed parsed(message);
    std::vector<GMimeObject*> parts;
    leaves(g_mime_message_get_mime_part(parsed.message), parts);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(decoded(parts[1]), data);

    content.attachments[0].path = dir.filePath("missing.pdf");
    EXPECT_THROW(build_mail_message(content), MailBuildError);
}

// The rows cover a comma inside a quoted name, an encoded name, a folded header and a group, which
// yields its members. When an entry is bad, invalid holds its text, with a control character shown
// as a blank, and the addresses are not compared.
TEST(EnvelopeAddresses, HeadersReadAsTheirMailboxesOrNameTheBadEntry)
{
    struct Case
    {
        QByteArray to;
        QStringList addresses;
        QString invalid;
    };
    const std::vector<Case> cases = {
        {"a@b.ee", {"a@b.ee"}, ""},
        {"\"Tamm, Anna\" <anna@example.com>, b@example.com", {"anna@example.com", "b@example.com"}, ""},
        {"=?utf-8?q?J=C3=BCri?= <juri@example.com>", {"juri@example.com"}, ""},
        {"first@example.com,\r\n second@example.com", {"first@example.com", "second@example.com"}, ""},
        {"Team: a@example.com, b@example.com;", {"a@example.com", "b@example.com"}, ""},
        {"a@b.ee, c d@e.ee", {"a@b.ee"}, "c d@e.ee"},
        {"<user@example.com\x01>", {}, "<user@example.com >"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to.toStdString());
        // Made straight from raw bytes and not through build_mail_message(), so that the header
        // reaches the reader exactly as the row spells it.
        const MailMessage message(QByteArray("Subject: x\r\nFrom: s@example.com\r\nTo: ") + c.to +
                                  "\r\n\r\nbody\r\n");
        const HeaderAddresses read = header_addresses(message, "To");
        EXPECT_EQ(read.invalid, c.invalid);
        if (c.invalid.isEmpty()) {
            EXPECT_EQ(read.addresses, c.addresses);
        }
    }
    // A message without the header gives an empty list.
    EXPECT_TRUE(header_addresses(MailMessage(QByteArray("Subject: x\r\n\r\n")), "To").addresses.isEmpty());
}

// Letters outside ASCII are accepted on both sides of the at sign. Blanks, including the no-break
// space U+00A0, control characters, angle brackets and commas are refused: a comma would split one
// recipient into two, and a line break could begin another SMTP command.
TEST(EmailAddressCheck, OneAtSignAndNothingThatBreaksAHeaderOrCommand)
{
    struct Case
    {
        QString address;
        bool valid;
    };
    const std::vector<Case> cases = {
        {"anna@example.com", true},
        {"anna.tamm+bids@ehitus.ee", true},
        {"jüri@näide.ee", true},
        {"anna", false},
        {"@example.com", false},
        {"anna@", false},
        {"anna@@example.com", false},
        {"a@b@c", false},
        {"anna @example.com", false},
        {" anna@example.com", false},
        {"anna@example.com\r\nRCPT TO:<x@y>", false},
        {"anna@example.com\n", false},
        {"anna@exa\tmple.com", false},
        {"<anna@example.com>", false},
        {"anna@example.com, bob@example.com", false},
        {"anna,bob@example.com", false},
        {QString("anna@example.com") + QChar(0x7f), false},
        {QString("anna@example.com") + QChar(0x85), false},
        {QString("anna") + QChar(0x00a0) + "@example.com", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_valid_email_address(c.address), c.valid) << c.address.toStdString();
}

// The replacement is one for one, so the length stays the same. The line separator U+2028 is
// replaced as well as the escape, tab and delete characters, which is why the second result ends
// in two blanks, while letters and dashes outside ASCII are kept.
TEST(EmailAddressCheck, HeaderTextsGetABlankForEveryControlCharacter)
{
    EXPECT_EQ(header_text("Offer\r\nBcc: x"), "Offer  Bcc: x");
    EXPECT_EQ(header_text(QString("a") + QChar(0x1b) + "b\tc" + QChar(0x7f) + QChar(0x2028)), "a b c  ");
    EXPECT_EQ(header_text("Hinnapäring – müüritööd"), "Hinnapäring – müüritööd");
}

} // namespace
