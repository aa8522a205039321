#include "kelvoran/services/email_send_worker.h"

#include "kelvoran/services/mime_message.h"

#include "mail_server_fixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QPointer>
#include <QThread>

#include <gtest/gtest.h>

namespace {

using kelvoran::services::EmailSendWorker;
using kelvoran::services::MailMessage;
using kelvoran::test::SmtpTestServer;

std::vector<MailMessage> batch(int count)
{
    return kelvoran::test::numbered_messages(count);
}

// What reached the GUI thread, in order: "progress 1/3", "finished 3", "failed <text>".
struct Outcome
{
    QStringList signals_seen;
    bool thread_done = false;
};

// Runs the worker the way every caller does; returns once its thread is gone and the results
// have arrived.
Outcome run_on_thread(EmailSendWorker* worker,
                      const std::function<void(EmailSendWorker*, int)>& on_progress = {})
{
    Outcome outcome;
    QObject caller;
    QPointer<QThread> thread = kelvoran::services::start_email_send(
        &caller, worker, [&](int count) { outcome.signals_seen << QStringLiteral("finished %1").arg(count); },
        [&](const QString& text) { outcome.signals_seen << "failed " + text; },
        [&, worker](int sent, int total) {
            outcome.signals_seen << QStringLiteral("progress %1/%2").arg(sent).arg(total);
            if (on_progress)
                on_progress(worker, sent);
        });
    QPointer<EmailSendWorker> alive(worker);
    // The thread deletes itself once it has finished; the worker goes with its result.
    QDeadlineTimer deadline(60000);
    while ((thread || alive) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    outcome.thread_done = !thread && !alive;
    return outcome;
}

class WorkerTest : public kelvoran::test::MailServerFixture
{
protected:
    EmailSendWorker* worker(int port, std::vector<MailMessage> messages, const QString& password = "secret")
    {
        auto* w = new EmailSendWorker("localhost", port, true, "user", password, std::move(messages));
        w->ca_file = certs_->ca;
        w->timeout = 2.0;
        return w;
    }
};

TEST_F(WorkerTest, EmptyListIsALoginTestEndingInFinishedZero)
{
    auto server = SmtpTestServer::aiosmtpd("implicit", *certs_);
    ASSERT_TRUE(server->running()) << server->error().toStdString();
    const Outcome outcome = run_on_thread(worker(server->port(), {}));
    EXPECT_EQ(outcome.signals_seen, QStringList{"finished 0"});
    EXPECT_TRUE(outcome.thread_done) << "the thread and the worker are deleted after the result";
    EXPECT_EQ(server->count("AUTH"), 1);
    EXPECT_EQ(server->count("MESSAGE"), 0);
}

TEST_F(WorkerTest, ProgressFollowsEveryMessageThenTheResult)
{
    auto server = SmtpTestServer::aiosmtpd("implicit", *certs_);
    ASSERT_TRUE(server->running()) << server->error().toStdString();
    EXPECT_EQ(run_on_thread(worker(server->port(), batch(3))).signals_seen,
              (QStringList{"progress 1/3", "progress 2/3", "progress 3/3", "finished 3"}));
}

TEST_F(WorkerTest, FailureArrivesAfterTheLastProgressWithItsText)
{
    auto server = SmtpTestServer::scripted(
        {{"tls", "implicit"},
         {"replies", QJsonObject{{"MAIL", QJsonArray{"250 ok", "250 ok", "552 5.3.4 Too big"}}}}},
        *certs_);
    ASSERT_TRUE(server->running()) << server->error().toStdString();
    EXPECT_EQ(run_on_thread(worker(server->port(), batch(4))).signals_seen,
              (QStringList{"progress 1/4", "progress 2/4",
                           "failed SMTP failed while sending message 3/4 (552): 5.3.4 Too big"}));
}

TEST_F(WorkerTest, StopFromTheGuiThreadEndsTheRunWithNoFurtherMessage)
{
    // Each message is accepted half a second after it arrived, so the stop that the first progress
    // asks for reaches the worker before the batch ends, however busy the machine is.
    auto server = SmtpTestServer::scripted({{"tls", "implicit"}, {"message_delay", 0.5}}, *certs_);
    ASSERT_TRUE(server->running()) << server->error().toStdString();
    const Outcome outcome = run_on_thread(worker(server->port(), batch(5)), [](EmailSendWorker* w, int sent) {
        if (sent == 1)
            w->stop();
    });
    ASSERT_FALSE(outcome.signals_seen.isEmpty());
    EXPECT_EQ(outcome.signals_seen.first(), "progress 1/5");
    EXPECT_TRUE(outcome.signals_seen.last().startsWith("failed Sending was stopped after "))
        << outcome.signals_seen.join(" | ").toStdString();
    // The stop crosses threads while the next message may already be under way: the count the last
    // progress gave is what the server holds, never more.
    const int progressed = static_cast<int>(outcome.signals_seen.filter("progress").size());
    EXPECT_EQ(server->count("MESSAGE"), progressed);
    EXPECT_LT(progressed, 5);
}

// A window closing mid-send stops the send and waits for its thread without turning its event
// loop: the thread must end by itself once the transport gives up, not wait for a quit that only
// that loop would deliver.
TEST_F(WorkerTest, StoppedSendEndsItsThreadWhileTheCallerWaits)
{
    auto server = SmtpTestServer::scripted(
        {{"tls", "implicit"}, {"replies", QJsonObject{{"MAIL", QJsonArray{"250 ok", "stall"}}}}}, *certs_);
    ASSERT_TRUE(server->running()) << server->error().toStdString();
    EmailSendWorker* w = worker(server->port(), batch(3));
    // Only the stop can end this run soon.
    w->timeout = 60.0;
    QStringList seen;
    QObject caller;
    QPointer<QThread> thread = kelvoran::services::start_email_send(
        &caller, w, [&](int count) { seen << QStringLiteral("finished %1").arg(count); },
        [&](const QString& text) { seen << "failed " + text; },
        [&](int sent, int total) { seen << QStringLiteral("progress %1/%2").arg(sent).arg(total); });
    QDeadlineTimer first(30000);
    while (!seen.contains("progress 1/3") && !first.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_TRUE(seen.contains("progress 1/3")) << seen.join(" | ").toStdString();
    w->stop();
    ASSERT_TRUE(thread);
    EXPECT_TRUE(thread->wait(QDeadlineTimer(15000))) << "the thread still runs, waiting for its quit";
    QDeadlineTimer rest(30000);
    while ((thread || seen.size() < 2) && !rest.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_EQ(seen.size(), 2) << seen.join(" | ").toStdString();
    EXPECT_TRUE(seen.last().startsWith("failed Sending was stopped after 1")) << seen.last().toStdString();
    EXPECT_FALSE(thread) << "the thread deletes itself once it has finished";
    EXPECT_EQ(server->count("MESSAGE"), 1);
}

} // namespace
