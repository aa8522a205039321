/*
 * Sets up what the SMTP transport tests run against: a short-lived certificate set made with the
 * openssl command, numbered sample messages, and Python peers run as child processes. A factory of
 * SmtpTestServer assembles the arguments, start() hands them to start_port_announcing_peer(), and
 * the port the child prints ends up in port_, where 0 means it did not start. After that the test
 * reads what the peer did from files in the server's own temporary directory, read anew at each
 * call. The certificates sit in function statics, so all callers in the test program share one
 * set.
 */
#include "mail_test_servers.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <algorithm>

namespace kelvoran::test {

namespace {

const QString kScripts = QStringLiteral(MORVALEN_TEST_DATA_DIR "/mail");

// Blocks until openssl ends, for at most 60 s. An openssl that cannot be started also ends up in
// the error branch, because waitForFinished() then returns false. The error pointer is written
// without a check and must not be null.
bool run(const QStringList& arguments, const QString& dir, QString* error)
{
    QProcess process;
    process.setWorkingDirectory(dir);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        *error = QStringLiteral("openssl %1 failed: %2")
                     .arg(arguments.join(' '), QString::fromUtf8(process.readAll()));
        return false;
    }
    return true;
}

// A file that is absent or cannot be opened reads as empty, so asking for events before the peer
// has written one gives an empty list.
QByteArray read_file(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The first call does the work; later calls return the same pointer or the same failure. The
// result points into a static, so callers must not delete it.
const TestCertificates* test_certificates(QString* error)
{
    static QTemporaryDir dir;
    static std::optional<TestCertificates> certs;
    static QString failure;
    static bool tried = false;
    if (!tried) {
        // Set before the work starts, so a failed attempt is not repeated by every test that asks.
        tried = true;
        const QString d = dir.path();
        // With -nodes the private keys are written unencrypted, so no passphrase prompt can hold
        // up openssl or a peer loading the key.
        const QStringList ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
        // Makes a key and a signing request, then has the CA sign it, so ca.pem and ca.key must
        // already exist. The alternative names go in through an extension file because openssl
        // x509 -req does not copy them from the request by default.
        auto leaf = [&](const QString& name, const QString& cn, const QString& san) {
            QFile ext(d + "/" + name + ".ext");
            if (!ext.open(QIODevice::WriteOnly))
                return false;
            ext.write(("subjectAltName=" + san + "\nbasicConstraints=CA:FALSE\n").toUtf8());
            ext.close();
            return run(QStringList{"req"} + ec +
                           QStringList{"-keyout", name + ".key", "-out", name + ".csr", "-subj", "/CN=" + cn},
                       d, &failure) &&
                   run({"x509", "-req", "-in", name + ".csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                        "-CAcreateserial", "-days", "2", "-out", name + ".pem", "-extfile", name + ".ext"},
                       d, &failure);
        };
        // The chain stops at the first failure and must begin with the CA, which signs the three
        // leaves. The untrusted certificate carries the same names as the localhost one but signs
        // itself, so a client that refuses it does so for lack of trust and not for a wrong name.
        const bool ok =
            run(QStringList{"req", "-x509"} + ec +
                    QStringList{"-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj",
                                "/CN=Morvalen Test CA"},
                d, &failure) &&
            leaf("localhost", "localhost", "DNS:localhost,IP:127.0.0.1") &&
            leaf("other", "mail.other.example", "DNS:mail.other.example") &&
            leaf("providers", "smtp.zone.eu", "DNS:smtp.zone.eu,DNS:mail.veebimajutus.ee") &&
            run(QStringList{"req", "-x509"} + ec +
                    QStringList{"-keyout", "untrusted.key", "-out", "untrusted.pem", "-days", "2", "-subj",
                                "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1"},
                d, &failure);
        // Filled only when every step succeeded, in the order in which TestCertificates declares
        // its fields.
        if (ok)
            certs = TestCertificates{d + "/ca.pem",        d + "/localhost.pem", d + "/localhost.key",
                                     d + "/other.pem",     d + "/other.key",     d + "/untrusted.pem",
                                     d + "/untrusted.key", d + "/providers.pem", d + "/providers.key"};
    }
    // Outside the first-call block, so later callers get the reason too. The failure text is still
    // empty when an extension file could not be opened, hence the general message.
    if (!certs && error != nullptr)
        *error = failure.isEmpty() ? QStringLiteral("openssl could not make the test certificates") : failure;
    return certs ? &*certs : nullptr;
}

std::vector<services::MailMessage> numbered_messages(int count)
{
    std::vector<services::MailMessage> out;
    for (int i = 1; i <= count; ++i) {
        services::MailContent content;
        content.from = {"Estimator", "sender@example.com"};
        content.to = {{"", QStringLiteral("rcpt%1@example.com").arg(i)}};
        content.subject = QStringLiteral("Message %1").arg(i);
        content.text = QStringLiteral("Hello");
        out.push_back(services::build_mail_message(content));
    }
    return out;
}

// Tries the import with the same interpreter that later runs the peers. Nothing is cached: each
// call starts a Python process.
QString mail_servers_missing()
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(test_python(), {"-c", "import aiosmtpd"});
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return QStringLiteral("python3 with aiosmtpd (Debian python3-aiosmtpd) is not available");
    return {};
}

std::unique_ptr<SmtpTestServer> SmtpTestServer::aiosmtpd(const QString& mode, const TestCertificates& certs)
{
    std::unique_ptr<SmtpTestServer> server(new SmtpTestServer);
    server->start(
        {kScripts + "/aiosmtpd_server.py", mode, certs.localhost, certs.localhost_key, server->dir_.path()});
    return server;
}

// The config is taken by value, so the caller's object stays unchanged. Certificate and key fall
// back to the localhost pair separately, so a caller with its own certificate must pass the
// matching key as well.
std::unique_ptr<SmtpTestServer> SmtpTestServer::scripted(QJsonObject config, const TestCertificates& certs,
                                                         const QString& cert, const QString& key)
{
    std::unique_ptr<SmtpTestServer> server(new SmtpTestServer);
    config["cert"] = cert.isEmpty() ? certs.localhost : cert;
    config["key"] = key.isEmpty() ? certs.localhost_key : key;
    config["events"] = server->dir_.path() + "/events";
    const QString path = server->dir_.path() + "/config.json";
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(QJsonDocument(config).toJson());
    // Closing flushes the JSON to disk before the child is started to read it.
    file.close();
    server->start({kScripts + "/scripted_smtp.py", path});
    return server;
}

QString test_python()
{
    return QFileInfo::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                 : QStringLiteral("python3");
}

int start_port_announcing_peer(QProcess& process, const QStringList& arguments, QString* error)
{
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(test_python(), arguments);
    QDeadlineTimer deadline(30000);
    QByteArray out;
    // The line may arrive in pieces, so output is collected up to the first newline. The deadline
    // covers the whole wait and not each read.
    while (!deadline.hasExpired() && !out.contains('\n')) {
        if (!process.waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime()))))
            break;
        out += process.readAllStandardOutput();
    }
    const QByteArray line = out.left(out.indexOf('\n')).trimmed();
    // "PORT 2525" gives 2525; a line without the prefix, or with something other than a number
    // after it, gives 0.
    const int port = line.startsWith("PORT ") ? line.mid(5).toInt() : 0;
    if (port <= 0 && error != nullptr)
        *error = QStringLiteral("the test server did not start: %1 %2")
                     .arg(QString::fromUtf8(out), QString::fromUtf8(process.readAllStandardError()));
    return std::max(port, 0);
}

void SmtpTestServer::start(const QStringList& arguments)
{
    port_ = start_port_announcing_peer(process_, arguments, &error_);
}

// The peer is killed and waited for here, before the members go. dir_ is declared before process_
// and so destroyed after it, which removes the directory once the process is done with.
SmtpTestServer::~SmtpTestServer()
{
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(10000);
    }
}

QStringList SmtpTestServer::events() const
{
    return QString::fromUtf8(read_file(dir_.path() + "/events")).split('\n', Qt::SkipEmptyParts);
}

// The order comes from the file names compared as text, not from file times.
QList<QByteArray> SmtpTestServer::kept_messages() const
{
    QList<QByteArray> out;
    for (const QString& name : QDir(dir_.path()).entryList({"message_*.eml"}, QDir::Files, QDir::Name))
        out.append(read_file(dir_.path() + "/" + name));
    return out;
}

QStringList SmtpTestServer::kept_envelopes() const
{
    QStringList out;
    for (const QString& name : QDir(dir_.path()).entryList({"envelope_*.txt"}, QDir::Files, QDir::Name))
        out.append(QString::fromUtf8(read_file(dir_.path() + "/" + name)));
    return out;
}

} // namespace kelvoran::test
