#include "kelvoran/services/emailer.h"

#include "kelvoran/services/email_address.h"
#include "kelvoran/services/mail_transport.h"
#include "kelvoran/services/smtp_presets.h"

#include <QHostAddress>
#include <QSysInfo>

#include <curl/curl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace kelvoran::services {

namespace {

constexpr const char* kClosedAdvice = "\n\nThe SMTP login can still be valid when the server closes during "
                                      "the actual send. Check the recipient "
                                      "address, message size, mailbox sending limits, and whether this "
                                      "provider requires a different outbound SMTP "
                                      "host or port for authenticated sending.";
constexpr const char* kRateLimitAdvice =
    "\n\nThe mail server is temporarily rate-limiting login attempts. Wait before trying again, then verify "
    "that "
    "the SMTP username is the full email address and the password is correct.";

// What the SMTP dialogue has shown so far, read from libcurl's debug callback. Only reply codes
// and reply texts are kept, and the verbs of the commands sent: never a command's arguments,
// which during the login are the credentials.
struct Dialogue
{
    bool use_ssl = true;
    QString stage = QStringLiteral("connecting");
    // The last complete reply, and whether a command has been sent since it came.
    int reply_code = 0;
    QString reply_text;
    bool awaiting_reply = false;
    bool quitting = false;
    // The lines of a reply that is still coming (continuation lines "250-...").
    QStringList pending_lines;

    void command_sent(const char* data, size_t size)
    {
        if (quitting)
            return;
        size_t end = 0;
        while (end < size && end < 16 && data[end] != ' ' && data[end] != '\r' && data[end] != '\n')
            ++end;
        const QByteArray verb = QByteArray(data, static_cast<qsizetype>(end)).toUpper();
        // libcurl ends a failed connection with QUIT inside the same transfer; what that meets
        // must not hide the reply that failed.
        if (verb == "QUIT") {
            quitting = true;
            return;
        }
        awaiting_reply = true;
        if (verb == "EHLO" || verb == "HELO")
            stage = use_ssl ? QStringLiteral("logging in") : QStringLiteral("starting TLS");
        else if (verb == "STARTTLS")
            stage = QStringLiteral("starting TLS");
        else if (verb == "AUTH")
            stage = QStringLiteral("logging in");
        else if (verb == "NOOP")
            stage = QStringLiteral("checking connection");
    }

    void reply_received(const char* data, size_t size)
    {
        if (quitting)
            return;
        const QByteArray chunk(data, static_cast<qsizetype>(size));
        for (QByteArray line : chunk.split('\n')) {
            if (line.endsWith('\r'))
                line.chop(1);
            if (line.size() < 3)
                continue;
            bool ok = false;
            const int code = line.left(3).toInt(&ok);
            if (!ok)
                continue;
            const bool more = line.size() > 3 && line.at(3) == '-';
            pending_lines.append(QString::fromUtf8(line.mid(4)));
            if (!more) {
                reply_code = code;
                reply_text = pending_lines.join(QLatin1Char('\n'));
                pending_lines.clear();
                awaiting_reply = false;
            }
        }
    }

    bool error_reply() const { return !awaiting_reply && reply_code >= 400; }
};

int on_debug(CURL*, curl_infotype type, char* data, size_t size, void* user)
{
    auto* dialogue = static_cast<Dialogue*>(user);
    if (type == CURLINFO_HEADER_OUT)
        dialogue->command_sent(data, size);
    else if (type == CURLINFO_HEADER_IN)
        dialogue->reply_received(data, size);
    return 0;
}

size_t discard(char*, size_t size, size_t count, void*)
{
    return size * count;
}

struct Upload
{
    const QByteArray* bytes = nullptr;
    qsizetype offset = 0;
    const std::atomic<bool>* stop = nullptr;
};

size_t read_upload(char* buffer, size_t size, size_t count, void* user)
{
    auto* upload = static_cast<Upload*>(user);
    if (upload->stop != nullptr && upload->stop->load())
        return CURL_READFUNC_ABORT;
    const qsizetype left = upload->bytes->size() - upload->offset;
    const size_t n = std::min(size * count, static_cast<size_t>(left));
    std::memcpy(buffer, upload->bytes->constData() + upload->offset, n);
    upload->offset += static_cast<qsizetype>(n);
    return n;
}

struct ProgressState
{
    const std::atomic<bool>* stop = nullptr;
    const Dialogue* dialogue = nullptr;
};

// A stop aborts a message only while its bytes are still going out: once the whole message has
// been handed over the server may already have taken it, and the count must not miss it. The
// reply to QUIT is not waited for: it would change nothing, and after a time-out it would add a
// second full wait to the first.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t upload_total, curl_off_t upload_now)
{
    const auto* state = static_cast<const ProgressState*>(user);
    if (state->dialogue->quitting)
        return 1;
    const bool upload_done = upload_total > 0 && upload_now >= upload_total;
    return state->stop != nullptr && state->stop->load() && !upload_done ? 1 : 0;
}

struct CurlFree
{
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// The host as the URL carries it: an IPv6 literal in brackets; anything that could name another
// host, a user or a path is refused.
QString url_host(const QString& smtp_host)
{
    const QString host = smtp_host.trimmed();
    if (host.isEmpty())
        return {};
    QString bare = host;
    if (bare.startsWith(QLatin1Char('[')) && bare.endsWith(QLatin1Char(']')))
        bare = bare.mid(1, bare.size() - 2);
    QHostAddress address;
    if (bare.contains(QLatin1Char(':')))
        return address.setAddress(bare) && address.protocol() == QAbstractSocket::IPv6Protocol
                   ? QLatin1Char('[') + bare + QLatin1Char(']')
                   : QString();
    for (const QChar c : host) {
        if (!(c.isLetterOrNumber() || c == QLatin1Char('.') || c == QLatin1Char('-') ||
              c == QLatin1Char('_')))
            return {};
    }
    return host;
}

QString mb_text(qint64 size)
{
    if (size <= 0)
        return {};
    return QStringLiteral(" Message size was about %1 MB.")
        .arg(static_cast<double>(size) / 1048576.0, 0, 'f', 1);
}

QString curl_text(CURLcode code, const char* buffer)
{
    QString text = buffer != nullptr && buffer[0] != '\0' ? QString::fromUtf8(buffer).trimmed()
                                                          : QString::fromUtf8(curl_easy_strerror(code));
    while (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

bool closed_or_timed_out(CURLcode code)
{
    return code == CURLE_OPERATION_TIMEDOUT || code == CURLE_RECV_ERROR || code == CURLE_SEND_ERROR ||
           code == CURLE_GOT_NOTHING || code == CURLE_PARTIAL_FILE;
}

class Session
{
public:
    Session(const QString& host, int port, bool use_ssl, const QString& username, const QString& password,
            double timeout, const SendOptions& options, int total)
        : host_(host)
        , options_(options)
        , total_(total)
    {
        dialogue_.use_ssl = use_ssl;
        if (!ensure_transport_initialised())
            throw SmtpError(QStringLiteral("The mail transport could not be started."), 0);
        const QString url_host_text = url_host(host);
        if (url_host_text.isEmpty())
            throw SmtpError(QStringLiteral("Invalid SMTP server name: \"%1\"").arg(header_text(host)), 0);
        if (port < 1 || port > 65535)
            throw SmtpError(QStringLiteral("Invalid SMTP port: %1").arg(port), 0);
        url_.reset(curl_url());
        const std::string host_utf8 = url_host_text.toStdString();
        const std::string port_text = std::to_string(port);
        // The EHLO name: this machine's, when it is a plain host name.
        const QString machine = QSysInfo::machineHostName();
        const std::string path = url_host(machine).isEmpty() || machine.contains(QLatin1Char(':'))
                                     ? std::string()
                                     : "/" + machine.toStdString();
        if (curl_url_set(url_.get(), CURLUPART_SCHEME, use_ssl ? "smtps" : "smtp", 0) != CURLUE_OK ||
            curl_url_set(url_.get(), CURLUPART_HOST, host_utf8.c_str(), 0) != CURLUE_OK ||
            curl_url_set(url_.get(), CURLUPART_PORT, port_text.c_str(), 0) != CURLUE_OK ||
            (!path.empty() && curl_url_set(url_.get(), CURLUPART_PATH, path.c_str(), 0) != CURLUE_OK))
            throw SmtpError(QStringLiteral("Invalid SMTP server name: \"%1\"").arg(header_text(host)), 0);

        handle_.reset(curl_easy_init());
        if (!handle_)
            throw SmtpError(QStringLiteral("The mail transport could not be started."), 0);
        CURL* h = handle_.get();
        const long seconds = std::max(1L, static_cast<long>(std::ceil(timeout)));
        username_ = username.toStdString();
        password_ = password.toStdString();
        ca_file_ = options.ca_file.toStdString();
        curl_easy_setopt(h, CURLOPT_CURLU, url_.get());
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_);
        curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);
        curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, on_debug);
        curl_easy_setopt(h, CURLOPT_DEBUGDATA, &dialogue_);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, discard);
        if (!use_ssl)
            curl_easy_setopt(h, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!ca_file_.empty())
            curl_easy_setopt(h, CURLOPT_CAINFO, ca_file_.c_str());
        if (!username_.empty() || !password_.empty()) {
            curl_easy_setopt(h, CURLOPT_USERNAME, username_.c_str());
            curl_easy_setopt(h, CURLOPT_PASSWORD, password_.c_str());
        }
        // The limit bounds the connection with its greeting, TLS and login, every wait for a reply,
        // and an upload that stops moving, but not a large upload that keeps moving.
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, std::max(1000L, static_cast<long>(timeout * 1000.0)));
        curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, seconds);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, seconds);
        curl_easy_setopt(h, CURLOPT_MAIL_RCPT_ALLLOWFAILS, 1L);
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
        progress_ = {options.stop, &dialogue_};
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &progress_);
        for (const QString& entry : options.resolve) {
            curl_slist* grown = curl_slist_append(resolve_.get(), entry.toStdString().c_str());
            if (grown == nullptr)
                throw SmtpError(QStringLiteral("Out of memory."), 0);
            (void)resolve_.release();
            resolve_.reset(grown);
        }
        if (resolve_)
            curl_easy_setopt(h, CURLOPT_RESOLVE, resolve_.get());
    }

    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    ~Session()
    {
        // Cleaning up the handle ends the cached connection with QUIT; what that QUIT meets is
        // ignored, so the first error stays the one reported.
        dialogue_.quitting = true;
        handle_.reset();
        std::fill(password_.begin(), password_.end(), '\0');
    }

    void check_connection()
    {
        CURL* h = handle_.get();
        curl_easy_setopt(h, CURLOPT_UPLOAD, 0L);
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "NOOP");
        perform();
    }

    void send(const MailMessage& message, const QString& from, const QStringList& recipients, int index)
    {
        CURL* h = handle_.get();
        dialogue_.stage = QStringLiteral("sending message %1/%2").arg(index).arg(total_);
        last_size_ = message.bytes().size();
        const std::string sender = "<" + from.toStdString() + ">";
        std::unique_ptr<curl_slist, CurlFree> list;
        for (const QString& recipient : recipients) {
            const std::string entry = "<" + recipient.toStdString() + ">";
            curl_slist* grown = curl_slist_append(list.get(), entry.c_str());
            if (grown == nullptr)
                throw SmtpError(QStringLiteral("Out of memory."), sent_);
            (void)list.release();
            list.reset(grown);
        }
        Upload upload{&message.bytes(), 0, options_.stop};
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, nullptr);
        curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(h, CURLOPT_MAIL_FROM, sender.c_str());
        curl_easy_setopt(h, CURLOPT_MAIL_RCPT, list.get());
        curl_easy_setopt(h, CURLOPT_READFUNCTION, read_upload);
        curl_easy_setopt(h, CURLOPT_READDATA, &upload);
        curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(message.bytes().size()));
        perform();
        curl_easy_setopt(h, CURLOPT_MAIL_RCPT, nullptr);
        ++sent_;
    }

    int sent() const { return sent_; }

    void stop_if_asked()
    {
        if (options_.stop != nullptr && options_.stop->load())
            throw stopped();
    }

private:
    SmtpError stopped() const
    {
        return SmtpError(
            QStringLiteral("Sending was stopped after %1 of %2 messages.").arg(sent_).arg(total_), sent_,
            true);
    }

    void perform()
    {
        error_[0] = '\0';
        const CURLcode code = curl_easy_perform(handle_.get());
        if (code == CURLE_OK)
            return;
        if (code == CURLE_ABORTED_BY_CALLBACK && options_.stop != nullptr && options_.stop->load())
            throw stopped();
        throw SmtpError(error_text(code), sent_);
    }

    QString error_text(CURLcode code) const
    {
        const QString& stage = dialogue_.stage;
        if (dialogue_.error_reply() && code == CURLE_LOGIN_DENIED) {
            QString text = QStringLiteral("SMTP authentication failed (%1): %2")
                               .arg(dialogue_.reply_code)
                               .arg(dialogue_.reply_text);
            if (dialogue_.reply_code == 403 ||
                dialogue_.reply_text.toLower().contains(QLatin1String("rate limit")))
                text += QLatin1String(kRateLimitAdvice);
            return text;
        }
        // Every recipient refused is the client's own failure, not one reply.
        if (dialogue_.error_reply() && !curl_text(code, error_).startsWith(QLatin1String("RCPT failed")))
            return QStringLiteral("SMTP failed while %1 (%2): %3")
                .arg(stage)
                .arg(dialogue_.reply_code)
                .arg(dialogue_.reply_text);
        if (closed_or_timed_out(code) && !dialogue_.error_reply()) {
            QString text =
                QStringLiteral("SMTP connection closed while %1: %2.%3%4")
                    .arg(stage, curl_text(code, error_), mb_text(last_size_), QLatin1String(kClosedAdvice));
            if (const SmtpPreset* preset = smtp_preset_for_host(host_);
                preset != nullptr && !preset->closed_connection_advice.isEmpty())
                text += QLatin1Char('\n') + preset->closed_connection_advice;
            return text;
        }
        QString text = curl_text(code, error_);
        if (dialogue_.error_reply())
            text += QStringLiteral(" (%1 %2)").arg(dialogue_.reply_code).arg(dialogue_.reply_text);
        return text;
    }

    QString host_;
    SendOptions options_;
    int total_ = 0;
    int sent_ = 0;
    qint64 last_size_ = 0;
    Dialogue dialogue_;
    ProgressState progress_;
    std::string username_;
    std::string password_;
    std::string ca_file_;
    char error_[CURL_ERROR_SIZE] = {};
    std::unique_ptr<CURLU, CurlFree> url_;
    std::unique_ptr<curl_slist, CurlFree> resolve_;
    std::unique_ptr<CURL, CurlFree> handle_;
};

struct Envelope
{
    QString from;
    QStringList to;
};

// Every envelope is read and checked before the first byte is sent, so a bad address in the fifth
// message does not leave four sent.
std::vector<Envelope> envelopes_of(const std::vector<MailMessage>& messages)
{
    std::vector<Envelope> out;
    out.reserve(messages.size());
    const int total = static_cast<int>(messages.size());
    for (int i = 0; i < total; ++i) {
        const MailMessage& message = messages[static_cast<size_t>(i)];
        Envelope envelope;
        const QString where = QStringLiteral("message %1/%2").arg(i + 1).arg(total);
        const HeaderAddresses from_header = header_addresses(message, "From");
        const HeaderAddresses to_header = header_addresses(message, "To");
        for (const HeaderAddresses* header : {&from_header, &to_header}) {
            if (!header->invalid.isEmpty())
                throw SmtpError(
                    QStringLiteral("Invalid email address in %1: \"%2\"").arg(where, header->invalid), 0);
        }
        const QStringList& from = from_header.addresses;
        envelope.to = to_header.addresses;
        if (from.isEmpty())
            throw SmtpError(QStringLiteral("No sender address in %1.").arg(where), 0);
        if (envelope.to.isEmpty())
            throw SmtpError(QStringLiteral("No recipient address in %1.").arg(where), 0);
        envelope.from = from.first();
        for (const QString& address : QStringList(from.first()) + envelope.to) {
            if (!is_valid_email_address(address))
                throw SmtpError(
                    QStringLiteral("Invalid email address in %1: \"%2\"").arg(where, header_text(address)),
                    0);
        }
        out.push_back(std::move(envelope));
    }
    return out;
}

} // namespace

int send_messages(const QString& smtp_host, int port, bool use_ssl, const QString& username,
                  const QString& password, const std::vector<MailMessage>& messages, double timeout,
                  const SendOptions& options)
{
    // A finished message is its own head; handing it on copies no bytes.
    return send_built_messages(
        smtp_host, port, use_ssl, username, password, messages,
        [&messages](int index) { return messages[static_cast<size_t>(index)]; }, timeout, options);
}

int send_built_messages(const QString& smtp_host, int port, bool use_ssl, const QString& username,
                        const QString& password, const std::vector<MailMessage>& heads,
                        const std::function<MailMessage(int index)>& build, double timeout,
                        const SendOptions& options)
{
    const std::vector<Envelope> envelopes = envelopes_of(heads);
    const int total = static_cast<int>(heads.size());
    Session session(smtp_host, port, use_ssl, username, password, timeout, options, total);
    session.stop_if_asked();
    session.check_connection();
    for (int i = 0; i < total; ++i) {
        session.stop_if_asked();
        const Envelope& envelope = envelopes[static_cast<size_t>(i)];
        MailMessage message;
        try {
            message = build(i);
        } catch (const SmtpError&) {
            throw;
        } catch (const std::exception& e) {
            throw SmtpError(QString::fromUtf8(e.what()), session.sent());
        }
        session.send(message, envelope.from, envelope.to, i + 1);
        if (options.on_sent)
            options.on_sent(session.sent(), total);
    }
    return session.sent();
}

} // namespace kelvoran::services
