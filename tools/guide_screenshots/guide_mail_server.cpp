/*
 * Plays the receiving end of a mail conversation so that a sent message can be inspected
 * afterwards. The constructor makes a key and certificate with the openssl program, loads them
 * into the TLS server and listens; if a step fails it leaves the reason in error_ and stops there.
 * Each accepted socket goes to serve, which gives it a Session and answers line by line as data
 * arrives. A finished message is appended to received_, which the connections share. Everything
 * runs on signals, so the owner has to keep an event loop turning while a client talks to it.
 */
#include "guide_mail_server.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>

#include <memory>

namespace kelvoran::guide {
namespace {

// What one connection has said so far.
struct Session
{
    // Bytes received but not yet consumed; what remains after a pass is the start of a line whose
    // end has not arrived.
    QByteArray pending;
    bool in_data = false;
    // The AUTH LOGIN answers still to come (user name, then password).
    int login_lines = 0;
    ReceivedMail mail;
};

} // namespace

GuideMailServer::GuideMailServer(const QString& folder)
{
    const QString key_file = QDir(folder).filePath(QStringLiteral("mail.key"));
    certificate_file_ = QDir(folder).filePath(QStringLiteral("mail.pem"));
    QProcess openssl;
    // With -nodes the key is written unencrypted, so QSslKey can read it below without a
    // passphrase.
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                   "-keyout", key_file, "-out", certificate_file_, "-days", "2", "-subj", "/CN=localhost",
                   "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1"});
    // waitForFinished is also false when the program could not be started, so a missing openssl
    // ends here too, with errorString giving the cause.
    if (!openssl.waitForFinished(30000) || openssl.exitStatus() != QProcess::NormalExit ||
        openssl.exitCode() != 0) {
        error_ = QStringLiteral("openssl made no certificate: ") +
                 QString::fromLocal8Bit(openssl.readAllStandardError()).trimmed() + openssl.errorString();
        return;
    }
    QFile key(key_file);
    QFile certificate(certificate_file_);
    if (!key.open(QIODevice::ReadOnly) || !certificate.open(QIODevice::ReadOnly)) {
        error_ = QStringLiteral("cannot read the certificate openssl made");
        return;
    }
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(QSslCertificate(certificate.readAll(), QSsl::Pem));
    tls.setPrivateKey(QSslKey(key.readAll(), QSsl::Ec, QSsl::Pem));
    // On the server side this means that the client is not asked for a certificate.
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    server_.setSslConfiguration(tls);
    QObject::connect(&server_, &QTcpServer::pendingConnectionAvailable, &server_, [this] {
        while (QTcpSocket* socket = server_.nextPendingConnection())
            serve(static_cast<QSslSocket*>(socket));
    });
    // No port is given, so the system picks a free one; port() tells which after this call.
    if (!server_.listen(QHostAddress::LocalHost))
        error_ = QStringLiteral("cannot listen on 127.0.0.1: ") + server_.errorString();
}

void GuideMailServer::serve(QSslSocket* socket)
{
    // The readyRead handler holds the shared pointer, so the session lives as long as that
    // connection on the socket does.
    auto session = std::make_shared<Session>();
    const auto reply = [socket](const char* line) {
        socket->write(line);
        socket->write("\r\n");
    };
    // The server hands a connection over once its handshake is done, so the greeting goes at once.
    if (socket->isEncrypted())
        reply("220 localhost guide mail server ready");
    else
        QObject::connect(socket, &QSslSocket::encrypted, socket,
                         [reply] { reply("220 localhost guide mail server ready"); });
    QObject::connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QSslSocket::readyRead, socket, [this, socket, session, reply] {
        session->pending += socket->readAll();
        qsizetype end = 0;
        // One read may bring half a line or several lines: complete ones are handled in order and
        // the rest waits in pending.
        while ((end = session->pending.indexOf("\r\n")) >= 0) {
            const QByteArray line = session->pending.left(end);
            session->pending.remove(0, end + 2);
            if (session->in_data) {
                // A line holding a single dot ends the message. The session's mail is emptied
                // after it is kept, so a second message on the same connection starts with no
                // recipients.
                if (line == ".") {
                    session->in_data = false;
                    received_.append(session->mail);
                    session->mail = {};
                    reply("250 kept");
                } else {
                    // A leading dot of the text was doubled by the client.
                    session->mail.data += (line.startsWith("..") ? line.mid(1) : line) + "\r\n";
                }
                continue;
            }
            if (session->login_lines > 0) {
                // Counts the answers down: from 2, the first leaves 1 and asks again, the second
                // leaves 0 and accepts. What the client sent is not looked at.
                reply(--session->login_lines > 0 ? "334 UGFzc3dvcmQ6" : "235 welcome");
                continue;
            }
            const qsizetype space = line.indexOf(' ');
            const QByteArray verb = (space < 0 ? line : line.left(space)).toUpper();
            if (verb == "EHLO") {
                reply("250-localhost");
                reply("250-AUTH PLAIN LOGIN");
                reply("250 8BITMIME");
            } else if (verb == "HELO" || verb == "NOOP" || verb == "RSET") {
                reply("250 ok");
            } else if (verb == "AUTH") {
                const QList<QByteArray> words = line.split(' ');
                if (words.value(1).toUpper() == "LOGIN") {
                    // A third word on the AUTH LOGIN line is already the first answer, so one more
                    // is awaited in place of two.
                    session->login_lines = words.size() > 2 ? 1 : 2;
                    reply(words.size() > 2 ? "334 UGFzc3dvcmQ6" : "334 VXNlcm5hbWU6");
                } else if (words.size() > 2) {
                    reply("235 welcome");
                } else {
                    // Without credentials on the line, an empty challenge asks for them, and the
                    // next line is taken as the answer and accepted.
                    reply("334 ");
                    session->login_lines = 1;
                }
            } else if (verb == "MAIL") {
                // Takes what follows the colon as it is, so the angle brackets and any parameters
                // stay in from; recipients below lose their brackets.
                session->mail.from = QString::fromUtf8(line.mid(line.indexOf(':') + 1)).trimmed();
                reply("250 ok");
            } else if (verb == "RCPT") {
                QString to = QString::fromUtf8(line.mid(line.indexOf(':') + 1)).trimmed();
                to.remove(QLatin1Char('<')).remove(QLatin1Char('>'));
                session->mail.recipients << to;
                reply("250 ok");
            } else if (verb == "DATA") {
                session->in_data = true;
                reply("354 go on");
            } else if (verb == "QUIT") {
                reply("221 bye");
                socket->disconnectFromHost();
            } else {
                reply("502 not here");
            }
        }
    });
}

} // namespace kelvoran::guide
