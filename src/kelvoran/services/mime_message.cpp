/*
 * Builds the finished bytes of a MIME message from a MailContent through GMime, and reads the
 * mailbox addresses back out of such bytes. Building goes from the inside out: the plain text is
 * wrapped in multiparts as HTML, inline images and attachments call for them, and the tree is then
 * written once into a buffer that the message keeps. Part contents are streams, over shared bytes
 * or an open file, so they are read while GMime works rather than loaded first. Reading addresses
 * goes the other way: header lines are unfolded, split into entries and parsed strictly one by
 * one.
 */
#include "kelvoran/services/mime_message.h"

#include "kelvoran/services/email_address.h"

#include <gmime/gmime.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>

// A read-only GMime stream over the bytes of a QByteArray, which it shares instead of copying: a
// large attachment given in memory is then encoded straight from the caller's bytes.
struct MorvalenByteView
{
    // Must stay the first member: GObject treats a pointer to the instance as a pointer to its
    // parent type, and the casts in the functions below rely on it.
    GMimeStream parent;
    // Owned by the view, made in byte_view_new and deleted in view_finalize. It is a pointer
    // because GObject allocates the instance itself and runs no C++ constructor.
    QByteArray* bytes;
};
struct MorvalenByteViewClass
{
    GMimeStreamClass parent_class;
};

// The macro generates morvalen_byte_view_get_type and morvalen_byte_view_parent_class, and
// declares the static class_init and init functions, which must therefore keep these names and
// stay outside the namespaces.
G_DEFINE_TYPE(MorvalenByteView, morvalen_byte_view, GMIME_TYPE_STREAM)

namespace {

QByteArray& view_bytes(GMimeStream* stream)
{
    return *reinterpret_cast<MorvalenByteView*>(stream)->bytes;
}

// The absolute offset at which reading stops. A negative bound_end means no bound, and a bound
// past the data is cut back: 500 over 300 bytes gives 300, so view_read stays inside the array.
gint64 view_end(GMimeStream* stream)
{
    const gint64 size = view_bytes(stream).size();
    return stream->bound_end < 0 ? size : std::min<gint64>(stream->bound_end, size);
}

// The new QByteArray holds its own reference to the shared data. start and end are absolute
// offsets into it; g_mime_stream_construct stores them as the bounds and sets the position to
// start.
GMimeStream* byte_view_new(const QByteArray& bytes, gint64 start, gint64 end)
{
    auto* view = static_cast<MorvalenByteView*>(g_object_new(morvalen_byte_view_get_type(), nullptr));
    view->bytes = new QByteArray(bytes);
    g_mime_stream_construct(GMIME_STREAM(view), start, end);
    return GMIME_STREAM(view);
}

ssize_t view_read(GMimeStream* stream, char* buffer, size_t length)
{
    const gint64 end = view_end(stream);
    // This test has to come before the subtraction, whose result would turn into a huge size_t if
    // it were negative. With 10 bytes, position 8 and length 4, the first call copies 2 bytes and
    // the next returns 0.
    if (stream->position >= end)
        return 0;
    const size_t n = std::min<size_t>(length, static_cast<size_t>(end - stream->position));
    std::memcpy(buffer, view_bytes(stream).constData() + stream->position, n);
    stream->position += static_cast<gint64>(n);
    return static_cast<ssize_t>(n);
}

ssize_t view_write(GMimeStream*, const char*, size_t)
{
    return -1;
}

// Serves as both flush and close, with 0 for success. The bytes are released in view_finalize, not
// on close.
int view_nothing(GMimeStream*)
{
    return 0;
}

gboolean view_eos(GMimeStream* stream)
{
    return stream->position >= view_end(stream);
}

int view_reset(GMimeStream* stream)
{
    stream->position = stream->bound_start;
    return 0;
}

gint64 view_seek(GMimeStream* stream, gint64 offset, GMimeSeekWhence whence)
{
    const gint64 end = view_end(stream);
    const gint64 base = whence == GMIME_STREAM_SEEK_SET   ? stream->bound_start
                        : whence == GMIME_STREAM_SEEK_CUR ? stream->position
                                                          : end;
    const gint64 target = base + offset;
    // The end itself is a valid target, where the next read returns 0. A refused target leaves the
    // position as it was.
    if (target < stream->bound_start || target > end)
        return -1;
    stream->position = target;
    return target;
}

gint64 view_tell(GMimeStream* stream)
{
    return stream->position;
}

gint64 view_length(GMimeStream* stream)
{
    return view_end(stream) - stream->bound_start;
}

// The new view shares the same bytes under its own reference, so it may outlive the stream it was
// made from.
GMimeStream* view_substream(GMimeStream* stream, gint64 start, gint64 end)
{
    return byte_view_new(view_bytes(stream), start, end);
}

// Runs when the last reference is dropped. The parent's finalize must still be called, after the
// view's own data is gone.
void view_finalize(GObject* object)
{
    delete reinterpret_cast<MorvalenByteView*>(object)->bytes;
    G_OBJECT_CLASS(morvalen_byte_view_parent_class)->finalize(object);
}

} // namespace

// Runs once, when GObject first sets up the class. GMime's stream calls reach the functions above
// only through these slots.
static void morvalen_byte_view_class_init(MorvalenByteViewClass* klass)
{
    G_OBJECT_CLASS(klass)->finalize = view_finalize;
    GMimeStreamClass* stream = GMIME_STREAM_CLASS(klass);
    stream->read = view_read;
    stream->write = view_write;
    stream->flush = view_nothing;
    stream->close = view_nothing;
    stream->eos = view_eos;
    stream->reset = view_reset;
    stream->seek = view_seek;
    stream->tell = view_tell;
    stream->length = view_length;
    stream->substream = view_substream;
}

// Runs inside g_object_new, before byte_view_new assigns the array; until then the null makes the
// delete in view_finalize do nothing.
static void morvalen_byte_view_init(MorvalenByteView* view)
{
    view->bytes = nullptr;
}

namespace kelvoran::services {

namespace {

// GObject references released on scope exit.
template <typename T> struct GObjectRef
{
    // Takes over the caller's reference without adding one, so a newly created object can be
    // passed straight in.
    T* ptr = nullptr;
    explicit GObjectRef(T* p = nullptr)
        : ptr(p)
    {
    }
    // A copy would drop the same single reference a second time.
    GObjectRef(const GObjectRef&) = delete;
    GObjectRef& operator=(const GObjectRef&) = delete;
    ~GObjectRef()
    {
        if (ptr != nullptr)
            g_object_unref(ptr);
    }
    T* get() const { return ptr; }
};

std::string utf8(const QString& text)
{
    return text.toStdString();
}

// "main/sub" split for GMime; anything unusable becomes application/octet-stream.
std::pair<std::string, std::string> split_type(const QString& content_type)
{
    const QString type = content_type.trimmed();
    const qsizetype slash = type.indexOf(QLatin1Char('/'));
    // Catches a missing slash ("png" gives -1), an empty main type ("/png" gives 0) and an empty
    // subtype ("image/", where the slash is the last character).
    if (slash <= 0 || slash == type.size() - 1)
        return {"application", "octet-stream"};
    return {utf8(header_text(type.left(slash)).remove(QLatin1Char(' '))),
            utf8(header_text(type.mid(slash + 1)).remove(QLatin1Char(' ')))};
}

// Declared before its first use below; defined with the other streams.
GMimeStream* stream_of(const QByteArray& data);

// Text parts are always UTF-8 (GMime on its own would pick Latin-1 where the text allows).
GMimeObject* text_part(const char* subtype, const QString& text)
{
    GMimeTextPart* part = g_mime_text_part_new_with_subtype(subtype);
    g_mime_text_part_set_charset(part, "utf-8");
    // The temporary from toUtf8 may go away at once, because the view shares its data. The wrapper
    // then takes its own reference to the stream, and the part its own to the wrapper, so both
    // local ones are dropped.
    GMimeStream* stream = stream_of(text.toUtf8());
    GMimeDataWrapper* wrapper = g_mime_data_wrapper_new_with_stream(stream, GMIME_CONTENT_ENCODING_DEFAULT);
    g_object_unref(stream);
    // The content has to be in place before the encoding is chosen below, since GMime scans it to
    // find the best one.
    g_mime_part_set_content(GMIME_PART(part), wrapper);
    g_object_unref(wrapper);
    // 7-bit safe: quoted-printable or Base64 as the text needs, so no relay has to re-encode it.
    g_mime_part_set_content_encoding(GMIME_PART(part), g_mime_part_get_best_content_encoding(
                                                           GMIME_PART(part), GMIME_ENCODING_CONSTRAINT_7BIT));
    return GMIME_OBJECT(part);
}

// A mailbox whose name is encoded as UTF-8 where it needs encoding.
void add_mailbox(GMimeMessage* message, GMimeAddressType type, const MailAddress& mailbox)
{
    InternetAddress* address = internet_address_mailbox_new(utf8(header_text(mailbox.name)).c_str(),
                                                            utf8(header_text(mailbox.address)).c_str());
    internet_address_set_charset(address, "utf-8");
    // The list belongs to the message and is not released here. Adding takes a separate reference
    // to address, so the local one is dropped next.
    internet_address_list_add(g_mime_message_get_addresses(message, type), address);
    g_object_unref(address);
}

void utf8_parameter(GMimeParamList* list, const char* name)
{
    if (GMimeParam* param = list != nullptr ? g_mime_param_list_get_parameter(list, name) : nullptr)
        g_mime_param_set_charset(param, "utf-8");
}

GMimeStream* stream_of(const QByteArray& data)
{
    return byte_view_new(data, 0, data.size());
}

// The stream owns the descriptor and closes it when it is finalized. The file must stay readable
// until the message has been written, because its content is read only then.
GMimeStream* stream_of_file(const QString& path)
{
    const QByteArray native = path.toLocal8Bit();
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw MailBuildError("Cannot read attachment: " + path.toStdString());
    return g_mime_stream_fs_new(fd);
}

// Takes over the caller's reference to stream. The part is always Base64, whatever the content
// type says, so binary data survives transport unchanged.
GMimeObject* binary_part(const QString& content_type, const QString& file_name, GMimeStream* stream,
                         const char* disposition)
{
    const auto [main_type, sub_type] = split_type(content_type);
    GMimePart* part = g_mime_part_new_with_type(main_type.c_str(), sub_type.c_str());
    GMimeDataWrapper* wrapper = g_mime_data_wrapper_new_with_stream(stream, GMIME_CONTENT_ENCODING_DEFAULT);
    g_object_unref(stream);
    g_mime_part_set_content(part, wrapper);
    g_object_unref(wrapper);
    g_mime_part_set_content_encoding(part, GMIME_CONTENT_ENCODING_BASE64);
    g_mime_object_set_disposition(GMIME_OBJECT(part), disposition);
    const QString name = header_text(file_name).trimmed();
    if (!name.isEmpty()) {
        // GMime stores the file name twice, as filename in the disposition and as name in the
        // content type, so both parameters need the charset. The disposition must already be set
        // at this point.
        g_mime_part_set_filename(part, utf8(name).c_str());
        utf8_parameter(g_mime_content_disposition_get_parameters(
                           g_mime_object_get_content_disposition(GMIME_OBJECT(part))),
                       "filename");
        utf8_parameter(g_mime_content_type_get_parameters(g_mime_object_get_content_type(GMIME_OBJECT(part))),
                       "name");
    }
    return GMIME_OBJECT(part);
}

// Adds child to a multipart and drops the local reference.
void add(GMimeMultipart* parent, GMimeObject* child)
{
    g_mime_multipart_add(parent, child);
    g_object_unref(child);
}

// A little over the written size, so the output buffer is not grown (and copied) while writing.
std::size_t estimated_size(const MailContent& content)
{
    std::size_t size = 4096 + static_cast<std::size_t>(content.text.size() + content.html.size()) * 4;
    // A full Base64 line carries 57 bytes as 76 characters plus CR and LF, 78 in all. For 5700
    // bytes this gives 101 * 78 + 512 = 8390, against 7800 for the encoded lines alone.
    auto encoded = [](qint64 bytes) { return static_cast<std::size_t>(bytes / 57 + 1) * 78 + 512; };
    for (const InlineImage& image : content.inline_images)
        size += encoded(image.data.size());
    for (const MailAttachment& attachment : content.attachments) {
        qint64 bytes = attachment.data.size();
        if (!attachment.path.isEmpty()) {
            struct stat st
            {
            };
            // A file whose size can't be read counts as 0 bytes; a low estimate only means that
            // the buffer has to grow.
            bytes = ::stat(attachment.path.toLocal8Bit().constData(), &st) == 0 ? st.st_size : 0;
        }
        size += encoded(bytes);
    }
    return size;
}

} // namespace

// A second thread waits in call_once until g_mime_init has finished. Each public function here
// that uses GMime calls this first.
void ensure_mime_initialised()
{
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

QByteArray MailMessage::header_block() const
{
    // The first empty line ends the headers; only the lines before it are looked at.
    qsizetype start = 0;
    while (start < bytes_.size()) {
        const qsizetype end = bytes_.indexOf('\n', start);
        if (end < 0)
            break;
        // The length without the line end, for both CRLF and bare LF. In "A: 1\r\n\r\n" the first
        // line has length 5 - 0 - 1 = 4 and the second 7 - 6 - 1 = 0, so the first 8 bytes are
        // returned. The end > start test keeps a CR of an earlier position from being looked at.
        const qsizetype length = end - start - (end > start && bytes_.at(end - 1) == '\r' ? 1 : 0);
        if (length == 0)
            return bytes_.left(end + 1);
        start = end + 1;
    }
    return bytes_;
}

MailMessage build_mail_message(const MailContent& content)
{
    ensure_mime_initialised();
    // Held by GObjectRef so that the exceptions thrown further down still release the message.
    GObjectRef<GMimeMessage> message(g_mime_message_new(FALSE));
    GMimeMessage* msg = message.get();
    g_mime_message_set_subject(msg, utf8(header_text(content.subject)).c_str(), "utf-8");
    add_mailbox(msg, GMIME_ADDRESS_TYPE_FROM, content.from);
    for (const MailAddress& to : content.to)
        add_mailbox(msg, GMIME_ADDRESS_TYPE_TO, to);
    // An empty domain leaves out the date as well as the message id.
    if (!content.message_id_domain.isEmpty()) {
        GDateTime* now = g_date_time_new_now_local();
        g_mime_message_set_date(msg, now);
        g_date_time_unref(now);
        const std::string domain = utf8(header_text(content.message_id_domain).trimmed());
        char* id = g_mime_utils_generate_message_id(domain.c_str());
        g_mime_message_set_message_id(msg, id);
        g_free(id);
    }

    // body holds exactly one reference throughout: add hands it to a new multipart, and body then
    // points to that one. With everything present the result is mixed(alternative(plain,
    // related(html, images)), attachments).
    GMimeObject* body = text_part("plain", content.text);
    if (!content.html.isEmpty()) {
        GMimeMultipart* alternative = g_mime_multipart_new_with_subtype("alternative");
        // The plain text must go in before the HTML: in multipart/alternative the later part is
        // the preferred one.
        add(alternative, body);
        GMimeObject* html = text_part("html", content.html);
        if (content.inline_images.empty()) {
            add(alternative, html);
        } else {
            GMimeMultipart* related = g_mime_multipart_new_with_subtype("related");
            add(related, html);
            for (const InlineImage& image : content.inline_images) {
                GMimeObject* part = binary_part(image.content_type, image.file_name, stream_of(image.data),
                                                GMIME_DISPOSITION_INLINE);
                // The HTML refers to the image by this id in a cid: URL, so the two must match.
                g_mime_object_set_content_id(part, utf8(header_text(image.content_id).trimmed()).c_str());
                add(related, part);
            }
            add(alternative, GMIME_OBJECT(related));
        }
        body = GMIME_OBJECT(alternative);
    }
    if (!content.attachments.empty()) {
        GMimeMultipart* mixed = g_mime_multipart_new_with_subtype("mixed");
        add(mixed, body);
        for (const MailAttachment& attachment : content.attachments) {
            GMimeStream* stream = nullptr;
            try {
                stream =
                    attachment.path.isEmpty() ? stream_of(attachment.data) : stream_of_file(attachment.path);
            } catch (...) {
                // mixed already owns the body and the attachments added so far, so this one call
                // releases them all.
                g_object_unref(mixed);
                throw;
            }
            add(mixed, binary_part(attachment.content_type, attachment.file_name, stream,
                                   GMIME_DISPOSITION_ATTACHMENT));
        }
        body = GMIME_OBJECT(mixed);
    }
    g_mime_message_set_mime_part(msg, body);
    g_object_unref(body);

    GByteArray* buffer = g_byte_array_sized_new(static_cast<guint>(estimated_size(content)));
    GObjectRef<GMimeStream> out(g_mime_stream_mem_new_with_byte_array(buffer));
    // The buffer has to outlive out: a stream that owned it would free it at the end of this
    // function, while the returned message still views it.
    g_mime_stream_mem_set_owner(GMIME_STREAM_MEM(out.get()), FALSE);
    GMimeFormatOptions* options = g_mime_format_options_new();
    // CRLF line ends, as SMTP requires.
    g_mime_format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_DOS);
    const ssize_t written = g_mime_object_write_to_stream(GMIME_OBJECT(msg), options, out.get());
    g_mime_format_options_free(options);
    if (written < 0) {
        // No shared_ptr holds the buffer yet, so it is released by hand on this path.
        g_byte_array_unref(buffer);
        throw MailBuildError("The message could not be written.");
    }
    // The message keeps GMime's buffer and views it, so the largest text is never copied.
    std::shared_ptr<GByteArray> owner(buffer, [](GByteArray* b) { g_byte_array_unref(b); });
    // fromRawData neither copies nor owns the data, so the array is valid only while owner lives,
    // and the two go into the message together. Nothing may be appended to buffer from here on,
    // since growing it could move the data.
    QByteArray view = QByteArray::fromRawData(reinterpret_cast<const char*>(buffer->data), buffer->len);
    return MailMessage(std::move(view), std::move(owner));
}

QString make_content_id()
{
    ensure_mime_initialised();
    // The id comes without angle brackets, in memory from GLib that must be released with g_free.
    char* id = g_mime_utils_generate_message_id("morvalen.local");
    QString out = QString::fromUtf8(id);
    g_free(id);
    return out;
}

namespace {

// The unfolded values of every header named name.
QList<QByteArray> raw_header_values(const QByteArray& block, const QByteArray& name)
{
    QList<QByteArray> values;
    const QList<QByteArray> lines = block.split('\n');
    bool in_header = false;
    for (QByteArray line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.isEmpty() && (line.at(0) == ' ' || line.at(0) == '\t')) {
            if (in_header)
                values.last() += line;
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        in_header = colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0;
        if (in_header)
            values.append(line.mid(colon + 1));
    }
    return values;
}

// The entries of an address list: split at the commas outside quotes, angle brackets and comments.
QList<QByteArray> address_entries(const QByteArray& value)
{
    QList<QByteArray> out;
    QByteArray current;
    bool quoted = false;
    int angle = 0;
    int comment = 0;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char c = value.at(i);
        // An escaped pair inside quotes is copied whole, so the quote in "a\"b, c" doesn't end the
        // quoted text and its comma doesn't split.
        if (quoted && c == '\\' && i + 1 < value.size()) {
            current += c;
            current += value.at(++i);
            continue;
        }
        if (c == '"' && comment == 0)
            quoted = !quoted;
        else if (!quoted && c == '(')
            ++comment;
        else if (!quoted && c == ')' && comment > 0)
            --comment;
        else if (!quoted && comment == 0 && c == '<')
            ++angle;
        else if (!quoted && comment == 0 && c == '>' && angle > 0)
            --angle;
        if (c == ',' && !quoted && angle == 0 && comment == 0) {
            out.append(current);
            current.clear();
            continue;
        }
        current += c;
    }
    // The last entry has no comma after it. An empty value therefore still gives one empty entry,
    // which header_addresses skips.
    out.append(current);
    return out;
}

// Appends in list order and keeps duplicates. Groups are entered recursively, so their members are
// collected and the group name is not. A null list adds nothing.
void collect_mailboxes(InternetAddressList* addresses, QStringList& out)
{
    const int count = addresses != nullptr ? internet_address_list_length(addresses) : 0;
    for (int i = 0; i < count; ++i) {
        InternetAddress* address = internet_address_list_get_address(addresses, i);
        if (INTERNET_ADDRESS_IS_MAILBOX(address))
            out.append(
                QString::fromUtf8(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address))));
        else if (INTERNET_ADDRESS_IS_GROUP(address))
            collect_mailboxes(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address)), out);
    }
}

} // namespace

// Stops at the first bad entry and names it in invalid; addresses found before it stay in the
// result, so callers must look at invalid before using them.
HeaderAddresses header_addresses(const MailMessage& message, const char* header)
{
    ensure_mime_initialised();
    HeaderAddresses out;
    GMimeParserOptions* options = g_mime_parser_options_new();
    g_mime_parser_options_set_address_compliance_mode(options, GMIME_RFC_COMPLIANCE_STRICT);
    for (const QByteArray& value : raw_header_values(message.header_block(), header)) {
        const QString shown = header_text(QString::fromUtf8(value)).trimmed();
        for (const char c : value) {
            // The cast matters where char is signed: bytes of UTF-8 text above 0x7f would be
            // negative and count as control characters. Tab is allowed because unfolding keeps the
            // one that begins a continued line.
            if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f)
                out.invalid = shown;
        }
        for (const QByteArray& entry : address_entries(value)) {
            if (!out.invalid.isEmpty())
                break;
            // Blank entries, such as the one after a trailing comma, are not errors.
            if (entry.trimmed().isEmpty())
                continue;
            InternetAddressList* list = internet_address_list_parse(options, entry.constData());
            const qsizetype before = out.addresses.size();
            collect_mailboxes(list, out.addresses);
            if (list != nullptr)
                g_object_unref(list);
            // An entry must add at least one mailbox. If two entries gave 2 addresses and the
            // third leaves the count at 2, the third is reported; parsing the whole value at once
            // could not tell which one failed.
            if (out.addresses.size() == before)
                out.invalid = header_text(QString::fromUtf8(entry)).trimmed();
        }
        if (!out.invalid.isEmpty())
            break;
    }
    g_mime_parser_options_free(options);
    return out;
}

} // namespace kelvoran::services
