#pragma once
// The mail server the walk sends its bid request to: SMTP over TLS from the first byte (the way the
// program's default port 465 speaks), on 127.0.0.1, with a certificate openssl makes for the run.
// It takes any login and keeps every message whole, with the recipients the client named.

#include <QByteArray>
#include <QList>
#include <QSslServer>
#include <QString>
#include <QStringList>

namespace kelvoran::guide {

struct ReceivedMail
{
    QString from;
    QStringList recipients;
    QByteArray data;
};

class GuideMailServer
{
public:
    // Makes the certificate in folder and starts listening; error() says why when it did not.
    explicit GuideMailServer(const QString& folder);

    bool listening() const { return server_.isListening(); }
    QString error() const { return error_; }
    quint16 port() const { return server_.serverPort(); }
    // The certificate the program has to trust for this server (it is its own authority).
    QString certificate_file() const { return certificate_file_; }
    const QList<ReceivedMail>& received() const { return received_; }

private:
    void serve(QSslSocket* socket);

    QSslServer server_;
    QString certificate_file_;
    QString error_;
    QList<ReceivedMail> received_;
};

} // namespace kelvoran::guide
