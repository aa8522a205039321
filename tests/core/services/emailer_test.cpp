/*
 * Runs the mail sender against local test servers and checks what reaches the server, what
 * progress is reported and which error text a failure gives. One kind of server accepts mail
 * normally, the other follows a script of replies, stalls and dropped connections. Each test
 * starts its server, sends with options that usually trust the test authority, then compares the
 * sender's account with the server's own event counts. The later tests cover address checks,
 * stopping a batch from a callback or another thread, messages built on demand, and host names
 * refused before connecting.
 */
#include "kelvoran/services/emailer.h"

#include "mail_server_fixture.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>

namespace {

using kelvoran::services::build_mail_message;
using kelvoran::services::MailContent;
using kelvoran::services::MailMessage;
using kelvoran::services::send_messages;
using kelvoran::services::SendOptions;
using kelvoran::services::SmtpError;
using kelvoran::test::SmtpTestServer;
using kelvoran::test::TestCertificates;

// Short limits keep the stall cases quick; the waits they bound are the server's, not the test's.
constexpr double kTimeout = 2.0;

std::vector<MailMessage> batch(int count)
{
    return kelvoran::test::numbered_messages(count);
}

// Adds the option set and the error-catching helper that the tests below share; the certificates
// come from the base fixture.
class MailServerTest : public kelvoran::test::MailServerFixture
{
protected:
    // Names the test authority as the trusted one. Without it even the certificate for localhost
    // is rejected, as the trust test further down shows.
    SendOptions trusting() const
    {
        SendOptions options;
        options.ca_file = certs_->ca;
        return options;
    }

    // The error text of a send expected to fail; "" when it did not fail.
    QString failure(const QString& host, int port, bool use_ssl, const QString& password,
                    const std::vector<MailMessage>& messages, const SendOptions& options, int* sent = nullptr)
    {
        // Only SmtpError is turned into text; any other exception escapes and fails the test. The
        // count is written on failure alone, so a caller that starts it at -1 can tell whether an
        // error supplied it.
        try {
            send_messages(host, port, use_ssl, "user", password, messages, kTimeout, options);
        } catch (const SmtpError& e) {
            if (sent != nullptr)
                *sent = e.sent();
            return e.text();
        }
        return {};
    }
};

// The parameter is the server's TLS mode, and each test on this class runs once for each value in
// the instantiation below.
class AiosmtpdModes : public MailServerTest, public ::testing::WithParamInterface<const char*>
{
};

TEST_P(AiosmtpdModes, LoginTestThenBatchOverOneConnectionAndOneLogin)
{
    // The sender's SSL switch has to agree with the server's mode: on for "implicit", off for
    // "starttls", where the connection begins in plain text and is upgraded.
    const bool implicit = QString(GetParam()) == "implicit";
    auto server = SmtpTestServer::aiosmtpd(GetParam(), *certs_);
    ASSERT_TRUE(server->running()) << server->error().toStdString();

    // An empty list still connects and logs in, then returns 0, which makes it usable as a login
    // test.
    EXPECT_EQ(
        send_messages("localhost", server->port(), implicit, "user", "secret", {}, kTimeout, trusting()), 0);
    EXPECT_EQ(server->count("AUTH"), 1);
    EXPECT_EQ(server->count("MESSAGE"), 0);

    std::vector<std::pair<int, int>> progress;
    SendOptions options = trusting();
    options.on_sent = [&](int sent, int total) { progress.emplace_back(sent, total); };
    EXPECT_EQ(
        send_messages("localhost", server->port(), implicit, "user", "secret", batch(3), kTimeout, options),
        3);
    // Counts add up over the server's life: one connection and login for the empty call, one more
    // for the batch. A sender that reconnected for each of the three messages would reach 4.
    EXPECT_EQ(server->count("CONNECT"), 2);
    EXPECT_EQ(server->count("AUTH"), 2);
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));

    const QList<QByteArray> kept = server->kept_messages();
    const QStringList envelopes = server->kept_envelopes();
    ASSERT_EQ(kept.size(), 3);
    ASSERT_EQ(envelopes.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(kept[i].contains(QStringLiteral("Subject: Message %1").arg(i + 1).toUtf8()));
        // The kept envelope holds the sender on the first line and the recipient on the next,
        // numbered from 1 while the index runs from 0.
        EXPECT_EQ(envelopes[i], QStringLiteral("sender@example.com\nrcpt%1@example.com\n").arg(i + 1));
    }
}

TEST_P(AiosmtpdModes, WrongPasswordNamesTheReplyWithoutTheRateLimitParagraph)
{
    auto server = SmtpTestServer::aiosmtpd(GetParam(), *certs_);
    ASSERT_TRUE(server->running()) << server->error().toStdString();
    const QString text = failure("localhost", server->port(), QString(GetParam()) == "implicit", "wrong",
                                 batch(1), trusting());
    EXPECT_TRUE(text.startsWith("SMTP authentication failed (535): ")) << text.toStdString();
    EXPECT_FALSE(text.contains("rate-limiting")) << text.toStdString();
    EXPECT_EQ(server->count("MESSAGE"), 0);
}

INSTANTIATE_TEST_SUITE_P(Tls, AiosmtpdModes, ::testing::Values("starttls", "implicit"));

// One scripted failure and what the sender must make of it. The replies are keyed by the SMTP step
// they answer. A list is used up in turn, so "354 go" followed by "stall" lets the first message
// through and hangs on the second.
struct PeerCase
{
    const char* name;
    const char* tls; // the peer's mode
    bool use_ssl;    // the sender's mode
    QJsonObject replies;
    int messages;
    const char* starts;   // expected start of the error text
    const char* contains; // and a part of it ("" for none)
    const char* absent;   // a part it must not hold ("" for none)
    // This can be lower than the number kept: when the peer takes in message 2 but never answers
    // it, 1 was accepted and 2 were kept.
    int sent;             // messages accepted before the failure
    int kept;             // messages the peer took in
};

TEST_F(MailServerTest, EveryPeerFailureGivesOneTextOfItsRule)
{
    // A reply with a refusing code gives "SMTP failed while", the step and the code in brackets; a
    // refused login has its own opening. Silence or a dropped connection gives "SMTP connection
    // closed while" and the step. The rate-limit paragraph follows code 403 or a reply that
    // mentions a rate limit in any letter case, so a plain 535 does not bring it.
    const std::vector<PeerCase> cases = {
        {"refused login",
         "starttls",
         false,
         {{"AUTH", "535 5.7.8 Bad credentials"}},
         1,
         "SMTP authentication failed (535): 5.7.8 Bad credentials",
         "",
         "rate-limiting",
         0,
         0},
        {"403 login",
         "implicit",
         true,
         {{"AUTH", "403 4.7.0 Slow down"}},
         1,
         "SMTP authentication failed (403): ",
         "rate-limiting login attempts",
         "",
         0,
         0},
        {"rate limit text",
         "implicit",
         true,
         {{"AUTH", "454 4.7.0 Login RATE LIMIT exceeded"}},
         0,
         "SMTP authentication failed (454): 4.7.0 Login RATE LIMIT exceeded",
         "rate-limiting",
         "",
         0,
         0},
        {"refused EHLO and HELO",
         "implicit",
         true,
         {{"EHLO", "550 5.7.1 Go away"}},
         1,
         "SMTP failed while logging in (550): 5.7.1 Go away",
         "",
         "",
         0,
         0},
        {"refused STARTTLS",
         "starttls",
         false,
         {{"STARTTLS", "454 4.7.0 TLS not available"}},
         1,
         "SMTP failed while starting TLS (454): 4.7.0 TLS not available",
         "",
         "",
         0,
         0},
        {"refused greeting",
         "implicit",
         true,
         {{"GREETING", "554 5.3.2 No service"}},
         1,
         "SMTP failed while connecting (554): 5.3.2 No service",
         "",
         "",
         0,
         0},
        {"no greeting",
         "none",
         false,
         {{"GREETING", "stall"}},
         1,
         "SMTP connection closed while connecting: ",
         "",
         " Message size",
         0,
         0},
        {"refused sender",
         "implicit",
         true,
         {{"MAIL", "550 5.7.1 Sender refused"}},
         2,
         "SMTP failed while sending message 1/2 (550): 5.7.1 Sender refused",
         "",
         "",
         0,
         0},
        {"closing at NOOP",
         "implicit",
         true,
         {{"NOOP", "421 4.3.2 Closing"}},
         1,
         "SMTP failed while checking connection (421): 4.3.2 Closing",
         "",
         "",
         0,
         0},
        {"stall after DATA",
         "implicit",
         true,
         {{"DATA", QJsonArray{"354 go", "stall"}}},
         3,
         "SMTP connection closed while sending message 2/3: ",
         "The SMTP login can still be valid",
         "",
         1,
         1},
        {"stall after the message",
         "starttls",
         false,
         {{"DATA_END", QJsonArray{"250 ok", "stall"}}},
         2,
         "SMTP connection closed while sending message 2/2: ",
         " Message size was about 0.0 MB.",
         "",
         1,
         2},
        {"drop at DATA",
         "implicit",
         true,
         {{"DATA", "close"}},
         1,
         "SMTP connection closed while sending message 1/1: ",
         "",
         "",
         0,
         0},
        {"failing QUIT after a refused login",
         "implicit",
         true,
         {{"AUTH", "535 5.7.8 No"}, {"QUIT", "close"}},
         1,
         "SMTP authentication failed (535): 5.7.8 No",
         "",
         "",
         0,
         0},
        {"all recipients refused",
         "implicit",
         true,
         {{"RCPT", "550 5.1.1 No such user"}},
         1,
         "",
         "",
         "SMTP failed",
         0,
         0},
        {"TLS on a STARTTLS port", "none", true, {}, 1, "", "", "SMTP ", 0, 0},
        {"no STARTTLS offered", "none", false, {}, 1, "", "STARTTLS", "SMTP ", 0, 0},
        {"not an SMTP service",
         "none",
         false,
         {{"GREETING", "HTTP/1.1 400 Bad Request"}},
         1,
         "",
         "",
         "",
         0,
         0},
    };
    for (const PeerCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server for each case keeps the counts and the position in the reply lists from
        // carrying over.
        auto server = SmtpTestServer::scripted({{"tls", c.tls}, {"replies", c.replies}}, *certs_);
        ASSERT_TRUE(server->running()) << server->error().toStdString();
        int sent = -1;
        const QString text =
            failure("localhost", server->port(), c.use_ssl, "secret", batch(c.messages), trusting(), &sent);
        // An empty text means the send succeeded, which makes the remaining checks of this case
        // pointless, so the test ends here.
        ASSERT_FALSE(text.isEmpty());
        // An empty expected start matches any text. The cases that use it ask only for some error,
        // since their wording is not fixed here.
        EXPECT_TRUE(text.startsWith(c.starts)) << text.toStdString();
        if (*c.contains) {
            EXPECT_TRUE(text.contains(c.contains)) << text.toStdString();
        }
        // The guard is needed because every string contains the empty string; without it, a case
        // with nothing to exclude would fail.
        if (*c.absent) {
            EXPECT_FALSE(text.contains(c.absent)) << text.toStdString();
        }
        EXPECT_EQ(sent, c.sent) << text.toStdString();
        // Neither the password nor the login line that carries it is ever part of an error.
        EXPECT_FALSE(text.contains("secret"));
        EXPECT_FALSE(text.contains("AHVzZXIAc2VjcmV0"));
        // Advice tied to a particular mail host must not show up for localhost.
        EXPECT_FALSE(text.contains("Zone.ee"));
        EXPECT_EQ(server->count("MESSAGE"), c.kept);
    }
}

TEST_F(MailServerTest, TimeOutOnTheThirdOfFiveNamesItAndItsSize)
{
    auto server = SmtpTestServer::scripted(
        {{"tls", "implicit"},
         {"replies", QJsonObject{{"DATA_END", QJsonArray{"250 ok", "250 ok", "stall"}}}}},
        *certs_);
    ASSERT_TRUE(server->running()) << server->error().toStdString();
    std::vector<MailMessage> messages = batch(5);
    // A message of 2,621,440 bytes, lines of 80 bytes.
    QByteArray big = "Subject: big\r\nFrom: sender@example.com\r\nTo: rcpt3@example.com\r\n\r\n";
    // Adds 78 characters and a line break at a time and shortens the last line to hit the size
    // exactly. The header takes 65 bytes and 32,767 full lines follow, which leaves 15 bytes: 13
    // characters and the line break.
    while (big.size() < 2621440)
        big += QByteArray(std::min<qsizetype>(78, 2621440 - big.size() - 2), 'x') + "\r\n";
    ASSERT_EQ(big.size(), 2621440);
    // Index 2 is message 3 of 5, the one whose final answer never comes.
    messages[2] = MailMessage(big);
    int last_progress = 0;
    SendOptions options = trusting();
    options.on_sent = [&](int sent, int) { last_progress = sent; };
    int sent = -1;
    const QString text = failure("localhost", server->port(), true, "secret", messages, options, &sent);
    EXPECT_TRUE(text.startsWith("SMTP connection closed while sending message 3/5: ")) << text.toStdString();
    // 2,621,440 divided by 1,048,576 is exactly 2.5, so the text counts a megabyte as 1024 times
    // 1024 bytes.
    EXPECT_TRUE(text.contains(" Message size was about 2.5 MB.")) << text.toStdString();
    EXPECT_EQ(sent, 2);
    // Progress stays at 2 because the callback runs for accepted messages only, not for the one
    // that timed out.
    EXPECT_EQ(last_progress, 2);
}

TEST_F(MailServerTest, ClosedConnectionAtAHostingProviderEndsWithItsAdvice)
{
    struct Case
    {
        const char* host;
        const char* advice;
    };
    // The advice is chosen by the host name after trimming and lowercasing, so the second entry
    // gets the same text as the first.
    const std::vector<Case> cases = {
        {"smtp.zone.eu",
         "\nZone.ee (smtp.zone.eu): use port 465 with SSL enabled, or port 587 with SSL disabled."},
        {" SMTP.Zone.EU ",
         "\nZone.ee (smtp.zone.eu): use port 465 with SSL enabled, or port 587 with SSL disabled."},
        {"mail.veebimajutus.ee",
         "\nVeebimajutus.ee (mail.veebimajutus.ee): also try port 587 with SSL disabled so "
         "that STARTTLS is used."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        // The stall makes this a closed connection without a reply code. The certificate passed
        // here is the one for the provider names, since the sender checks the host it was asked
        // for.
        auto server =
            SmtpTestServer::scripted({{"tls", "implicit"}, {"replies", QJsonObject{{"NOOP", "stall"}}}},
                                     *certs_, certs_->providers, certs_->providers_key);
        ASSERT_TRUE(server->running()) << server->error().toStdString();
        SendOptions options = trusting();
        const QString name = QString(c.host).trimmed().toLower();
        // Maps the name and port to the loopback address, so the connection reaches the local
        // server while the sender still sees the provider's name. The name is normalised here, but
        // the send below gets it as the case spells it.
        options.resolve = {QStringLiteral("%1:%2:127.0.0.1").arg(name).arg(server->port())};
        const QString text = failure(c.host, server->port(), true, "secret", batch(1), options);
        EXPECT_TRUE(text.startsWith("SMTP connection closed while checking connection: "))
            << text.toStdString();
        EXPECT_TRUE(text.endsWith(c.advice)) << text.toStdString();
    }
}

TEST_F(MailServerTest, TrustAndHostAreAlwaysChecked)
{
    struct Case
    {
        const char* name;
        QString cert;
        QString key;
        bool trust_ca;
    };
    // The first two fail although the test authority is trusted: one certificate names another
    // host, the other is self-signed. The third names the right host, but the authority option is
    // left out.
    const std::vector<Case> cases = {
        {"certificate for another host", certs_->other_host, certs_->other_key, true},
        {"self-signed certificate", certs_->untrusted, certs_->untrusted_key, true},
        {"the system trust alone", certs_->localhost, certs_->localhost_key, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* tls : {"implicit", "starttls"}) {
            auto server = SmtpTestServer::scripted({{"tls", tls}}, *certs_, c.cert, c.key);
            ASSERT_TRUE(server->running()) << server->error().toStdString();
            const QString text = failure("localhost", server->port(), QString(tls) == "implicit", "secret",
                                         batch(1), c.trust_ca ? trusting() : SendOptions{});
            EXPECT_FALSE(text.isEmpty());
            // The certificate has to be rejected before the login, so that the password is not
            // offered to an unverified server. This matters in both modes, as STARTTLS begins
            // without encryption.
            EXPECT_EQ(server->count("AUTH"), 0) << text.toStdString();
            EXPECT_EQ(server->count("MESSAGE"), 0);
        }
    }
}

TEST_F(MailServerTest, BadEnvelopeAddressIsNamedBeforeAnythingIsSent)
{
    const std::vector<QByteArray> bad_to = {
        "To: a@b.ee, \"x\" <c d@e.ee>",
        "To: <user@example.com\x01>",
        "To: nobody",
    };
    for (const QByteArray& to : bad_to) {
        SCOPED_TRACE(to.toStdString());
        auto server = SmtpTestServer::scripted({{"tls", "implicit"}}, *certs_);
        ASSERT_TRUE(server->running()) << server->error().toStdString();
        // The first message is good and the second bad. No connection at all shows that the whole
        // batch is checked up front; a check made at each message's turn would have sent the
        // first.
        std::vector<MailMessage> messages = batch(1);
        messages.emplace_back(
            QByteArray("Subject: x\r\nFrom: sender@example.com\r\n" + to + "\r\n\r\nbody\r\n"));
        const QString text = failure("localhost", server->port(), true, "secret", messages, trusting());
        EXPECT_TRUE(text.startsWith("Invalid email address in message 2/2: ")) << text.toStdString();
        EXPECT_EQ(server->count("CONNECT"), 0);
    }
}

TEST_F(MailServerTest, StopMidBatchLeavesTheExactCount)
{
    auto server = SmtpTestServer::scripted({{"tls", "implicit"}}, *certs_);
    ASSERT_TRUE(server->running()) << server->error().toStdString();
    // Atomic because the sender reads the flag while other code may set it, in a later test from a
    // second thread.
    std::atomic<bool> stop{false};
    SendOptions options = trusting();
    options.stop = &stop;
    int last = 0;
    options.on_sent = [&](int sent, int) {
        last = sent;
        // Set from within the callback for message 2, the flag has to be noticed before message 3
        // starts, so the server ends with exactly two.
        if (sent == 2)
            stop = true;
    };
    try {
        send_messages("localhost", server->port(), true, "user", "secret", batch(5), kTimeout, options);
        ADD_FAILURE() << "a stopped batch reported success";
    } catch (const SmtpError& e) {
        EXPECT_TRUE(e.stopped());
        EXPECT_EQ(e.sent(), 2);
    }
    EXPECT_EQ(last, 2);
    EXPECT_EQ(server->count("MESSAGE"), 2);
}

// Messages made one at a time: each is built only when its turn comes (after the one before went),
// the heads' addresses are checked before anything is built or sent, and a build that fails ends
// the batch with the count of those that went.
TEST_F(MailServerTest, BuiltMessagesAreMadeWhenTheirTurnComes)
{
    auto server = SmtpTestServer::aiosmtpd("implicit", *certs_);
    ASSERT_TRUE(server->running()) << server->error().toStdString();
    const std::vector<MailMessage> full = batch(3);
    // A head carries just the headers, enough for the address check and the total count, and no
    // body.
    std::vector<MailMessage> heads;
    for (int i = 0; i < 3; ++i)
        heads.emplace_back(QByteArray("Subject: head\r\nFrom: sender@example.com\r\nTo: rcpt") +
                           QByteArray::number(i) + "@example.com\r\n\r\n");
    QStringList order;
    SendOptions options = trusting();
    options.on_sent = [&](int sent, int total) { order << QString("sent %1/%2").arg(sent).arg(total); };
    auto build = [&](int index) {
        order << QString("build %1").arg(index);
        // The index counts from 0, so this is the third message. An ordinary exception from the
        // builder has to come out as an SmtpError that keeps its text and the count of 2.
        if (index == 2)
            throw std::runtime_error("Cannot read drawings.pdf: gone");
        return full[static_cast<std::size_t>(index)];
    };
    try {
        kelvoran::services::send_built_messages("localhost", server->port(), true, "user", "secret", heads, build,
                                                kTimeout, options);
        ADD_FAILURE() << "a failed build reported success";
    } catch (const SmtpError& e) {
        EXPECT_EQ(e.text(), "Cannot read drawings.pdf: gone");
        EXPECT_EQ(e.sent(), 2);
    }
    // Builds and sends alternate, which shows that a message is not prepared ahead of its turn.
    // The third build fails, so no "sent 3/3" follows.
    EXPECT_EQ(order, (QStringList{"build 0", "sent 1/3", "build 1", "sent 2/3", "build 2"}));
    const QList<QByteArray> kept = server->kept_messages();
    ASSERT_EQ(kept.size(), 2);
    // The end of the built message is looked for because the head has no body; finding it proves
    // the built bytes were sent.
    EXPECT_TRUE(kept[0].contains(full[0].bytes().right(20)));

    // A head without a valid address stops the batch before any message is built or sent.
    heads[1] = MailMessage(QByteArray("Subject: x\r\nFrom: sender@example.com\r\nTo: nobody\r\n\r\n"));
    order.clear();
    try {
        kelvoran::services::send_built_messages("localhost", server->port(), true, "user", "secret", heads, build,
                                                kTimeout, options);
        ADD_FAILURE() << "a bad head reported success";
    } catch (const SmtpError& e) {
        EXPECT_TRUE(e.text().startsWith("Invalid email address in message 2/3: ")) << e.text().toStdString();
    }
    EXPECT_TRUE(order.isEmpty());
    // Still the two messages from the first run, as the same server serves both.
    EXPECT_EQ(server->kept_messages().size(), 2);
}

TEST_F(MailServerTest, StopAbortsAnUploadThatIsUnderWay)
{
    // The peer stops reading within the second message, so its upload hangs until the stop.
    auto server = SmtpTestServer::scripted({{"tls", "implicit"}, {"stall_after", 65536}}, *certs_);
    ASSERT_TRUE(server->running()) << server->error().toStdString();
    std::vector<MailMessage> messages = batch(3);
    QByteArray big = "Subject: big\r\nFrom: sender@example.com\r\nTo: rcpt2@example.com\r\n\r\n";
    // Adds 16,000,000 bytes, far beyond the 65,536 after which the peer stops reading, so the
    // upload cannot finish. The first message is tiny and gets through before that point.
    for (int i = 0; i < 200000; ++i)
        big += QByteArray(78, 'x') + "\r\n";
    messages[0] =
        MailMessage(QByteArray("Subject: s\r\nFrom: sender@example.com\r\nTo: a@example.com\r\n\r\nok\r\n"));
    messages[1] = MailMessage(big);
    std::atomic<bool> stop{false};
    // The send blocks this thread, so the stop has to come from another one. It waits for the peer
    // to report the stall, which places the stop inside the upload; after 30 seconds it is set
    // anyway, so the thread ends even if no stall is seen.
    std::thread stopper([&] {
        QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired() && server->count("STALLED") == 0)
            QThread::msleep(20);
        stop = true;
    });
    SendOptions options = trusting();
    options.stop = &stop;
    try {
        // A limit far beyond the stop, so that only the stop can end the hanging upload.
        send_messages("localhost", server->port(), true, "user", "secret", messages, 30.0, options);
        ADD_FAILURE() << "a stopped batch reported success";
    } catch (const SmtpError& e) {
        EXPECT_TRUE(e.stopped()) << e.text().toStdString();
        EXPECT_EQ(e.sent(), 1);
        EXPECT_EQ(e.text(), "Sending was stopped after 1 of 3 messages.");
    }
    // The thread uses the flag and the server by reference, and a std::thread destroyed while
    // still joinable ends the program, so it is joined before the test leaves.
    stopper.join();
    EXPECT_EQ(server->count("MESSAGE"), 1);
}

TEST(SmtpHost, HostsThatCouldNameAnotherHostAreRefusedBeforeConnecting)
{
    // Each name holds something a plain host name cannot: a user part, a port, a path, a blank, a
    // line break or an unclosed bracket, or it is empty. The message list is empty too, so the
    // refusal depends on the host alone.
    for (const char* host : {"a@b", "host:25", "a/b", "mail example.com", "", "host\r\nRCPT", "[::1"}) {
        SCOPED_TRACE(host);
        try {
            send_messages(host, 465, true, "user", "secret", {}, 1.0);
            ADD_FAILURE() << "accepted";
        } catch (const SmtpError& e) {
            EXPECT_TRUE(e.text().startsWith("Invalid SMTP server name")) << e.text().toStdString();
        }
    }
    // An IPv6 literal passes the check: what follows is the connection's own failure.
    for (const char* host : {"::1", "[::1]"}) {
        try {
            // A failure is expected here as well, but a different one: the name is accepted with
            // or without brackets, and the error then comes from connecting.
            send_messages(host, 1, true, "user", "secret", {}, 1.0);
            ADD_FAILURE() << "nothing listens on port 1";
        } catch (const SmtpError& e) {
            EXPECT_FALSE(e.text().startsWith("Invalid SMTP server name")) << e.text().toStdString();
        }
    }
}

} // namespace
