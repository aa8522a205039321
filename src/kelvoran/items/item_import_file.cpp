#include "kelvoran/items/item_import_file.h"

#include <QFile>

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace kelvoran::item_import {

namespace {

bool is_blank(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// Characters a number, true, false, null, NaN or Infinity is made of.
bool is_scalar_char(char c)
{
    if ((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.')
        return true;
    return c != '\0' && std::strchr("eEtrufalsnNIiy", c) != nullptr;
}

// The bytes a scan below the top level passes without a look: blanks, separators and what numbers
// and the literals are made of.
constexpr auto kPassable = [] {
    std::array<bool, 256> table{};
    for (const char c : std::string_view(" \t\r\n,:0123456789-+.eEtrufalsnNIiy"))
        table[static_cast<unsigned char>(c)] = true;
    return table;
}();

// The length of the UTF-8 sequence a lead byte starts (1 for a byte that starts none, which the
// validation then refuses).
std::size_t sequence_length(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if ((lead >> 5) == 0x6)
        return 2;
    if ((lead >> 4) == 0xE)
        return 3;
    if ((lead >> 3) == 0x1E)
        return 4;
    return 1;
}

// The offset of the first byte of text that is not well-formed UTF-8 (only asked once the fast
// check failed).
std::size_t first_invalid_utf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t length = utf8_sequence_length(text, i);
        if (length == 0)
            return i;
        i += length;
    }
    return text.size();
}

// The structure check and the capture of the top-level `items` value, fed the text piece by
// piece. Only the captured value is ever copied.
class ItemsStream
{
public:
    // Scans bytes; false (with error set) at the first fault.
    bool feed(const char* data, std::size_t size, std::size_t offset)
    {
        const char* p = data;
        const char* const end = data + size;
        while (p < end) {
            if (in_string_) {
                if (escape_) {
                    escape_ = false;
                    take(p, 1);
                    take_key(p, 1);
                    ++p;
                    continue;
                }
                const auto left = static_cast<std::size_t>(end - p);
                const char* quote = static_cast<const char*>(std::memchr(p, '"', left));
                const char* stop = quote != nullptr ? quote : end;
                if (const void* slash = std::memchr(p, '\\', static_cast<std::size_t>(stop - p)))
                    stop = static_cast<const char*>(slash);
                take(p, static_cast<std::size_t>(stop - p));
                take_key(p, static_cast<std::size_t>(stop - p));
                p = stop;
                if (p == end)
                    break;
                take(p, 1);
                if (*p == '\\') {
                    take_key(p, 1);
                    escape_ = true;
                } else {
                    in_string_ = false;
                    if (reading_key_) {
                        reading_key_ = false;
                        after_key_ = true;
                    }
                }
                ++p;
                continue;
            }
            // Inside the lists and maps of the top-level values that are not kept (the measurements'
            // points, mostly), only strings and brackets matter: the rest is passed in one sweep.
            if (!capturing_ && depth() >= 2) {
                while (p < end && kPassable[static_cast<unsigned char>(*p)])
                    ++p;
                if (p == end)
                    break;
            }
            const char c = *p;
            if (is_blank(c)) {
                take(p, 1);
                ++p;
                continue;
            }
            // A NUL after the document ends the text, as the JSON parser reads it: files padded with
            // zeros (as a crash of the file system can leave them) open, and so they import.
            if (c == '\0' && depth() == 0 && started_) {
                ended_at_ = static_cast<std::size_t>(p - data);
                return true;
            }
            if (done_)
                return fail(offset + static_cast<std::size_t>(p - data),
                            "unexpected text after the document");
            if (armed_ && c != ':') {
                armed_ = false;
                capturing_ = true;
                found_items_ = true;
                capture_.clear();
            }
            if (depth() == 0 && !started_) {
                started_ = true;
                top_ = c;
            }
            switch (c) {
            case '"':
                if (depth() == 1 && top_ == '{' && expect_key_) {
                    expect_key_ = false;
                    reading_key_ = true;
                    key_.clear();
                }
                in_string_ = true;
                take(p, 1);
                if (depth() == 0)
                    scalar_top_ = true;
                break;
            case '{':
            case '[':
                stack_.push_back(c);
                if (depth() > MAX_IMPORT_JSON_DEPTH) {
                    too_deep_ = true;
                    return fail(offset + static_cast<std::size_t>(p - data), "nested too deeply");
                }
                if (depth() == 1 && c == '{')
                    expect_key_ = true;
                take(p, 1);
                break;
            case '}':
            case ']':
                if (stack_.empty() || stack_.back() != (c == '}' ? '{' : '['))
                    return fail(offset + static_cast<std::size_t>(p - data), "unbalanced brackets");
                if (depth() == 1)
                    capturing_ = false;
                take(p, 1);
                stack_.pop_back();
                if (depth() == 0)
                    done_ = true;
                break;
            case ',':
                if (depth() == 1) {
                    capturing_ = false;
                    expect_key_ = top_ == '{';
                    after_key_ = false;
                } else {
                    take(p, 1);
                }
                break;
            case ':':
                if (depth() == 1 && top_ == '{' && after_key_) {
                    after_key_ = false;
                    armed_ = key_ == "items";
                }
                take(p, 1);
                break;
            default:
                if (!is_scalar_char(c)) {
                    // Appended, not concatenated: GCC 12 reports a false out-of-bounds copy in
                    // operator+ on a temporary string here when the headers are precompiled.
                    std::string message = "unexpected character '";
                    message += c;
                    message += '\'';
                    return fail(offset + static_cast<std::size_t>(p - data), message);
                }
                if (depth() == 0)
                    scalar_top_ = true;
                take(p, 1);
                break;
            }
            ++p;
        }
        return true;
    }

    bool finish(std::size_t offset)
    {
        if (!started_)
            return fail(offset, "the file is empty");
        if (in_string_ || depth() > 0)
            return fail(offset, "the document ends early");
        return true;
    }

    bool fail(std::size_t at, const std::string& what)
    {
        error_ = QStringLiteral("%1 at byte %2").arg(QString::fromStdString(what)).arg(at);
        return false;
    }

    const QString& error() const { return error_; }
    // Where in the last piece fed the text ended at a NUL; npos while it goes on.
    std::size_t ended_at() const { return ended_at_; }
    bool too_deep() const { return too_deep_; }
    bool is_object() const { return top_ == '{' && !scalar_top_; }
    bool found_items() const { return found_items_; }
    std::string& captured() { return capture_; }

private:
    int depth() const { return static_cast<int>(stack_.size()); }

    void take(const char* at, std::size_t n)
    {
        if (capturing_)
            capture_.append(at, n);
    }

    // Content of a top-level key; only a short one can be "items".
    void take_key(const char* at, std::size_t n)
    {
        if (reading_key_ && key_.size() < 16)
            key_.append(at, std::min<std::size_t>(n, 16 - key_.size()));
    }

    std::string stack_;
    bool in_string_ = false;
    bool escape_ = false;
    bool started_ = false;
    bool done_ = false;
    bool scalar_top_ = false;
    bool too_deep_ = false;
    char top_ = 0;
    bool expect_key_ = false;
    bool reading_key_ = false;
    bool after_key_ = false;
    bool armed_ = false;
    bool capturing_ = false;
    bool found_items_ = false;
    std::size_t ended_at_ = std::string_view::npos;
    std::string key_;
    std::string capture_;
    QString error_;
};

// Pieces of text as a source gives them, with the bytes of a UTF-8 sequence cut at a piece's end
// carried into the next piece, so that every piece is checked whole.
template <class ReadPiece> ImportFileRead read_pieces(ReadPiece&& read_piece, std::size_t piece_bytes)
{
    ImportFileRead result;
    ItemsStream stream;
    std::vector<char> buffer(std::max<std::size_t>(piece_bytes, 16) + 4);
    std::size_t carried = 0;
    std::size_t offset = 0;
    bool first = true;
    for (;;) {
        const qint64 got = read_piece(buffer.data() + carried, buffer.size() - carried);
        if (got < 0) {
            result.error = QStringLiteral("Cannot read the file.");
            return result;
        }
        std::size_t size = carried + static_cast<std::size_t>(got);
        const bool last = got == 0;
        std::size_t start = 0;
        if (first && size >= 3 && std::memcmp(buffer.data(), "\xEF\xBB\xBF", 3) == 0) {
            start = 3;
            offset = 3;
        }
        if (first && size < 3 && !last) {
            carried = size;
            continue;
        }
        first = false;
        // The cut: before a sequence the piece does not hold whole.
        std::size_t cut = size;
        if (!last) {
            for (std::size_t back = 1; back <= 4 && back <= size - start; ++back) {
                const auto byte = static_cast<unsigned char>(buffer[size - back]);
                if ((byte & 0xC0) == 0x80)
                    continue;
                if (back < sequence_length(byte))
                    cut = size - back;
                break;
            }
        }
        std::string_view text(buffer.data() + start, cut - start);
        // The structure first: bytes after a NUL that ended the text are not checked at all.
        const bool fed = stream.feed(text.data(), text.size(), offset);
        if (fed && stream.ended_at() != std::string_view::npos)
            text = text.substr(0, stream.ended_at());
        if (!simdjson::validate_utf8(text.data(), text.size())) {
            result.error = QStringLiteral("The file is not UTF-8 text (invalid byte at position %1).")
                               .arg(offset + first_invalid_utf8(text));
            return result;
        }
        if (!fed) {
            result.error = stream.too_deep()
                               ? QStringLiteral("The file is nested too deeply to be a project file.")
                               : QStringLiteral("The file is not valid JSON: ") + stream.error();
            return result;
        }
        if (stream.ended_at() != std::string_view::npos)
            break;
        offset += text.size();
        carried = size - cut;
        std::memmove(buffer.data(), buffer.data() + cut, carried);
        if (last)
            break;
    }
    if (!stream.finish(offset)) {
        result.error = QStringLiteral("The file is not valid JSON: ") + stream.error();
        return result;
    }
    result.is_object = stream.is_object();
    if (result.is_object && stream.found_items()) {
        try {
            result.items = parse_json(stream.captured());
        } catch (const std::exception& failure) {
            result.error = QStringLiteral("The file is not valid JSON: ") + QString::fromUtf8(failure.what());
            return result;
        }
    }
    result.ok = true;
    return result;
}

} // namespace

ImportFileRead read_import_items_file(const QString& path, std::size_t piece_bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ImportFileRead read;
        read.error = QStringLiteral("Cannot read %1: %2").arg(path, file.errorString());
        return read;
    }
    ImportFileRead read = read_pieces(
        [&file](char* into, std::size_t room) { return file.read(into, qint64(room)); }, piece_bytes);
    if (!read.ok && read.error == QLatin1String("Cannot read the file."))
        read.error = QStringLiteral("Cannot read %1: %2").arg(path, file.errorString());
    return read;
}

ImportFileRead read_import_items_bytes(const QByteArray& bytes, std::size_t piece_bytes)
{
    qsizetype at = 0;
    return read_pieces(
        [&bytes, &at](char* into, std::size_t room) {
            const qsizetype n = std::min<qsizetype>(static_cast<qsizetype>(room), bytes.size() - at);
            std::memcpy(into, bytes.constData() + at, static_cast<std::size_t>(n));
            at += n;
            return qint64(n);
        },
        piece_bytes);
}

} // namespace kelvoran::item_import
