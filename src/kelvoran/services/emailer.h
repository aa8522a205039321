#pragma once
// Sending a batch of finished messages over one SMTP connection through libcurl: TLS from the
// first byte or a required STARTTLS (never a plain fallback), the certificate chain and host name
// always checked, one login and one NOOP for the batch, then one upload per message. Every failure
// becomes one readable text that names the stage it happened at.

#include "kelvoran/services/mime_message.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <vector>

namespace kelvoran::services {

struct SendOptions
{
    // A PEM file of the certificate authorities to trust instead of the system's; empty: the
    // system's trusted certificates.
    QString ca_file;
    // Called after the server accepted each message, with the count so far and the batch size.
    std::function<void(int sent, int total)> on_sent;
    // Set from any thread: the upload under way is aborted and no further message starts.
    const std::atomic<bool>* stop = nullptr;
    // Host names pinned to addresses for this batch, as "host:port:address" (libcurl's resolve
    // list); the certificate is still checked against the host name.
    QStringList resolve;
};

class SmtpError : public std::runtime_error
{
public:
    SmtpError(const QString& text, int sent, bool stopped = false)
        : std::runtime_error(text.toStdString())
        , text_(text)
        , sent_(sent)
        , stopped_(stopped)
    {
    }
    const QString& text() const { return text_; }
    // How many messages the server had accepted before the failure.
    int sent() const { return sent_; }
    bool stopped() const { return stopped_; }

private:
    QString text_;
    int sent_ = 0;
    bool stopped_ = false;
};

// Sends every message and returns how many were sent; an empty list is a login test (connect, TLS,
// login, NOOP). The envelope comes from each message's From and To headers; every address is
// checked before anything is sent. Throws SmtpError.
int send_messages(const QString& smtp_host, int port, bool use_ssl, const QString& username,
                  const QString& password, const std::vector<MailMessage>& messages, double timeout = 60.0,
                  const SendOptions& options = {});

// The same for messages made one at a time, each just before it goes, so that a large attachment is
// held encoded once rather than once per message: heads are the messages without their
// attachments (their From and To are checked before anything is sent), build(i) makes message i.
// An exception from build ends the batch like a failed message.
int send_built_messages(const QString& smtp_host, int port, bool use_ssl, const QString& username,
                        const QString& password, const std::vector<MailMessage>& heads,
                        const std::function<MailMessage(int index)>& build, double timeout = 60.0,
                        const SendOptions& options = {});

} // namespace kelvoran::services
