#pragma once
// Local SMTP peers for the transport tests, started and stopped by the tests on 127.0.0.1: the
// aiosmtpd server and the scripted one, with a certificate authority and certificates made with
// openssl for this run.

#include "kelvoran/services/mime_message.h"

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <vector>

namespace kelvoran::test {

struct TestCertificates
{
    QString ca;        // the CA that signed the two below
    QString localhost; // for localhost and 127.0.0.1
    QString localhost_key;
    QString other_host; // for another host name, signed by the CA
    QString other_key;
    QString untrusted; // self-signed for localhost
    QString untrusted_key;
    QString providers; // for the two hosting providers' SMTP hosts, signed by the CA
    QString providers_key;
};

// Made once per test program; nullopt (with why in error) when openssl is missing or fails.
const TestCertificates* test_certificates(QString* error);

// count short messages "Message {i}" from sender@example.com to rcpt{i}@example.com.
std::vector<services::MailMessage> numbered_messages(int count);

// Why the mail servers cannot run here (python3 or aiosmtpd missing), empty when they can.
QString mail_servers_missing();

// Debian's interpreter, which the python3 packages the test peers need serve, before any other.
QString test_python();

// Starts a test peer script under python that prints "PORT <n>" once it listens on 127.0.0.1, and
// waits up to 30 s for that line. The port; 0 with why in error when the peer did not start.
int start_port_announcing_peer(QProcess& process, const QStringList& arguments, QString* error);

class SmtpTestServer
{
public:
    // aiosmtpd in "starttls" or "implicit" mode.
    static std::unique_ptr<SmtpTestServer> aiosmtpd(const QString& mode, const TestCertificates& certs);
    // The scripted peer; config holds "tls", "replies", "drop_after" (cert, key and events added).
    static std::unique_ptr<SmtpTestServer> scripted(QJsonObject config, const TestCertificates& certs,
                                                    const QString& cert = {}, const QString& key = {});
    ~SmtpTestServer();

    int port() const { return port_; }
    bool running() const { return port_ > 0; }
    QString error() const { return error_; }
    // Lines of the events file so far: CONNECT, AUTH, MESSAGE, QUIT.
    QStringList events() const;
    int count(const QString& event) const { return static_cast<int>(events().count(event)); }
    // The messages aiosmtpd kept, oldest first, and their envelopes ("from\nto...").
    QList<QByteArray> kept_messages() const;
    QStringList kept_envelopes() const;

private:
    SmtpTestServer() = default;
    void start(const QStringList& arguments);

    QTemporaryDir dir_;
    QProcess process_;
    int port_ = 0;
    QString error_;
};

} // namespace kelvoran::test
