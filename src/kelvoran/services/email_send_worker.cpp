#include "kelvoran/services/email_send_worker.h"

#include "kelvoran/services/emailer.h"
#include "kelvoran/services/mail_transport.h"

namespace kelvoran::services {

EmailSendWorker::EmailSendWorker(QString smtp_host_, int port_, bool use_ssl_, QString username_,
                                 QString password_, std::vector<MailMessage> messages_, QObject* parent)
    : QObject(parent)
    , smtp_host(std::move(smtp_host_))
    , port(port_)
    , use_ssl(use_ssl_)
    , username(std::move(username_))
    , password(std::move(password_))
    , messages(std::move(messages_))
{
    // Made on the caller's thread before the worker's thread starts: libcurl's and GMime's set-up
    // must not race with another sender's.
    ensure_transport_initialised();
    ensure_mime_initialised();
}

void EmailSendWorker::stop()
{
    stop_ = true;
}

void EmailSendWorker::run()
{
    SendOptions options;
    options.ca_file = ca_file;
    options.stop = &stop_;
    options.on_sent = [this](int sent, int total) { Q_EMIT progress(sent, total); };
    int count = 0;
    QString error;
    try {
        if (prepare) {
            messages = prepare();
            prepare = nullptr;
        }
        if (build_message)
            count = send_built_messages(smtp_host, port, use_ssl, username, password, messages, build_message,
                                        timeout, options);
        else
            count = send_messages(smtp_host, port, use_ssl, username, password, messages, timeout, options);
    } catch (const SmtpError& e) {
        error = e.text();
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    } catch (...) {
        error = QStringLiteral("Unknown error while sending.");
    }
    // The password is needed for this run only.
    password.fill(QLatin1Char('\0'));
    password.clear();
    if (error.isEmpty())
        Q_EMIT finished(count);
    else
        Q_EMIT failed(error);
}

QThread* start_email_send(QObject* parent, EmailSendWorker* worker,
                          std::function<void(int count)> on_finished,
                          std::function<void(const QString& text)> on_failed,
                          std::function<void(int sent, int total)> on_progress)
{
    auto* thread = new QThread(parent);
    worker->moveToThread(thread);
    QObject::connect(thread, &QThread::started, worker, &EmailSendWorker::run);
    if (on_progress)
        QObject::connect(worker, &EmailSendWorker::progress, parent, std::move(on_progress));
    QObject::connect(worker, &EmailSendWorker::finished, parent, std::move(on_finished));
    QObject::connect(worker, &EmailSendWorker::failed, parent, std::move(on_failed));
    // Quit on the worker's own thread, not through the caller's event loop: a caller that waits
    // for the thread (a window closing mid-send) would otherwise hold the very quit it waits for.
    QObject::connect(worker, &EmailSendWorker::finished, thread, &QThread::quit, Qt::DirectConnection);
    QObject::connect(worker, &EmailSendWorker::failed, thread, &QThread::quit, Qt::DirectConnection);
    QObject::connect(worker, &EmailSendWorker::finished, worker, &QObject::deleteLater);
    QObject::connect(worker, &EmailSendWorker::failed, worker, &QObject::deleteLater);
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
    return thread;
}

} // namespace kelvoran::services
