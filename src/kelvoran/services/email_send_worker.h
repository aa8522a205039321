#pragma once
// One send_messages run on a thread of its own. The caller builds the worker with copies of the
// settings and the finished messages on the GUI thread, moves it to a new QThread and starts it;
// the results come back as queued signals. progress follows each accepted message, and a failure
// or a stop always arrives after the last progress, so its count is exact.

#include "kelvoran/services/mime_message.h"

#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>
#include <vector>

namespace kelvoran::services {

class EmailSendWorker : public QObject
{
    Q_OBJECT

public:
    EmailSendWorker(QString smtp_host, int port, bool use_ssl, QString username, QString password,
                    std::vector<MailMessage> messages, QObject* parent = nullptr);

    QString smtp_host;
    int port = 465;
    bool use_ssl = true;
    QString username;
    QString password;
    std::vector<MailMessage> messages;
    // The limit of each wait on the server, in seconds.
    double timeout = 60.0;
    // Trusted certificate authorities instead of the system's (a PEM file); empty: the system's.
    QString ca_file;
    // When set, run first on the worker's thread and its messages sent in place of `messages`: the
    // caller may hand over the reading and encoding of large attachments. A throw ends the run
    // with failed and its text.
    std::function<std::vector<MailMessage>()> prepare;
    // When set, `messages` are only the heads (checked for their addresses) and each message is
    // made by this just before it goes (send_built_messages).
    std::function<MailMessage(int index)> build_message;

    // From any thread: the upload under way is aborted and no further message starts; the run
    // then ends with failed.
    void stop();

public Q_SLOTS:
    void run();

Q_SIGNALS:
    void progress(int sent, int total);
    void finished(int count);
    void failed(const QString& text);

private:
    std::atomic<bool> stop_{false};
};

// The calling order every sender follows: a thread owned by parent, the worker moved to it and
// run when it starts, the results delivered to parent's thread (after the worker's last
// progress), then the thread quit and both deleted. Returns the running thread; the caller keeps
// it and the worker in its members until a result arrives, and starts no second run meanwhile.
QThread* start_email_send(QObject* parent, EmailSendWorker* worker,
                          std::function<void(int count)> on_finished,
                          std::function<void(const QString& text)> on_failed,
                          std::function<void(int sent, int total)> on_progress = {});

} // namespace kelvoran::services
