#pragma once
// Messages read back with GMime's own parser, for the tests of what the program sends: the tree of
// content types, the leaf parts in order, their decoded bytes and texts.

#include "kelvoran/services/mime_message.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <gmime/gmime.h>

#include <vector>

namespace kelvoran::test {

// The message read back with GMime's parser.
struct Parsed
{
    GMimeMessage* message = nullptr;
    explicit Parsed(const kelvoran::services::MailMessage& m) : Parsed(m.bytes()) {}
    explicit Parsed(const QByteArray& bytes)
    {
        kelvoran::services::ensure_mime_initialised();
        GMimeStream* stream = g_mime_stream_mem_new_with_buffer(bytes.constData(), bytes.size());
        GMimeParser* parser = g_mime_parser_new_with_stream(stream);
        message = g_mime_parser_construct_message(parser, nullptr);
        g_object_unref(parser);
        g_object_unref(stream);
    }
    ~Parsed()
    {
        if (message != nullptr)
            g_object_unref(message);
    }
};

inline QString mime_type(GMimeObject* object)
{
    char* type = g_mime_content_type_get_mime_type(g_mime_object_get_content_type(object));
    QString out = QString::fromUtf8(type);
    g_free(type);
    return out;
}

// "multipart/mixed[text/plain,application/pdf]"
inline QString structure(GMimeObject* object)
{
    QString out = mime_type(object);
    if (GMIME_IS_MULTIPART(object)) {
        QStringList children;
        for (int i = 0; i < g_mime_multipart_get_count(GMIME_MULTIPART(object)); ++i)
            children << structure(g_mime_multipart_get_part(GMIME_MULTIPART(object), i));
        out += "[" + children.join(',') + "]";
    }
    return out;
}

// Leaf parts in order.
inline void leaves(GMimeObject* object, std::vector<GMimeObject*>& out)
{
    if (GMIME_IS_MULTIPART(object)) {
        for (int i = 0; i < g_mime_multipart_get_count(GMIME_MULTIPART(object)); ++i)
            leaves(g_mime_multipart_get_part(GMIME_MULTIPART(object), i), out);
    } else {
        out.push_back(object);
    }
}

inline QByteArray decoded(GMimeObject* object)
{
    GMimeStream* out = g_mime_stream_mem_new();
    g_mime_data_wrapper_write_to_stream(g_mime_part_get_content(GMIME_PART(object)), out);
    GByteArray* array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out));
    QByteArray bytes(reinterpret_cast<const char*>(array->data), array->len);
    g_object_unref(out);
    return bytes;
}

// A text part as read back, its line breaks as the program writes them (mail carries CRLF, and
// an encoded part may end with one line break more).
inline QString text_of(GMimeObject* part)
{
    // GMime hands out a copy of the text that the caller frees.
    char* raw = g_mime_text_part_get_text(GMIME_TEXT_PART(part));
    QString text = QString::fromUtf8(raw).replace("\r\n", "\n");
    g_free(raw);
    if (text.endsWith('\n'))
        text.chop(1);
    return text;
}

} // namespace kelvoran::test
