#pragma once
// Finished e-mail messages, built with GMime: one text/plain part; with attachments a
// multipart/mixed; with an HTML body a multipart/alternative whose HTML sits in a
// multipart/related beside its inline images. Headers are Subject, From and To in that order (plus
// the MIME headers), non-ASCII header texts and file names encoded, attachments in Base64, lines
// ended by CRLF as SMTP carries them.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <stdexcept>
#include <vector>

namespace kelvoran::services {

struct MailAddress
{
    QString name;
    QString address;
};

struct MailAttachment
{
    QString file_name;
    // "application/octet-stream" when empty or without a "/".
    QString content_type;
    QByteArray data;
    // When set, the bytes are streamed from this file instead of data, so a large attachment is
    // never held twice. A file that cannot be opened makes the build throw.
    QString path;
};

struct InlineImage
{
    // Without angle brackets; the HTML refers to it as "cid:" followed by it.
    QString content_id;
    QString content_type;
    QByteArray data;
    QString file_name;
};

struct MailContent
{
    MailAddress from;
    std::vector<MailAddress> to;
    QString subject;
    QString text;
    // Empty: no HTML alternative, and the inline images are left out.
    QString html;
    std::vector<InlineImage> inline_images;
    std::vector<MailAttachment> attachments;
    // With a domain, a Date of now and a fresh Message-ID in that domain follow the To header: mail
    // without them is refused or filed as spam by many servers.
    QString message_id_domain;
};

// A message written out, ready for the SMTP dialogue.
class MailMessage
{
public:
    MailMessage() = default;
    explicit MailMessage(QByteArray bytes)
        : bytes_(std::move(bytes))
    {
    }
    // bytes views memory that owner keeps alive.
    MailMessage(QByteArray bytes, std::shared_ptr<const void> owner)
        : bytes_(std::move(bytes))
        , owner_(std::move(owner))
    {
    }
    const QByteArray& bytes() const { return bytes_; }
    // The header block (up to the blank line that ends it; the whole text when there is none).
    QByteArray header_block() const;

private:
    QByteArray bytes_;
    std::shared_ptr<const void> owner_;
};

class MailBuildError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Throws MailBuildError when an attachment file cannot be read.
MailMessage build_mail_message(const MailContent& content);

// A new identifier for an inline image, unique like a message identifier, without angle brackets.
QString make_content_id();

struct HeaderAddresses
{
    // The mailbox addresses in header order (group members included), names left out.
    QStringList addresses;
    // The first entry that is no mailbox, or a header value holding control characters (shown with
    // them as blanks); empty when every entry was read.
    QString invalid;
};

// The addresses of every header of that name ("From", "To") in the message. Nothing is dropped
// quietly: an entry that does not read as a mailbox is named in invalid.
HeaderAddresses header_addresses(const MailMessage& message, const char* header);

// Makes GMime ready for use from any thread (later calls do nothing).
void ensure_mime_initialised();

} // namespace kelvoran::services
