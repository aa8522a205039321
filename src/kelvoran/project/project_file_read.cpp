// Reading a project or viewer file into a payload (declared in project_reader.h): the UTF-8, depth
// and JSON checks, and the viewer conversion, before anything of the open project changes.

#include "kelvoran/project/project_reader.h"

#include "kelvoran/project/project_io.h"

#include "kelvoran/base/huge_pages.h"
#include "kelvoran/base/parallel_for.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <simdjson.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#if defined(Q_OS_UNIX)
#include <unistd.h>
#endif

namespace kelvoran {

// ---- Reading the file ------------------------------------------------------------------------------

namespace {

// Whether the text is well-formed UTF-8. A large text is checked in pieces side by side, each cut
// where a character begins (a cut that falls inside a malformed sequence fails a piece, as the
// whole would).
bool valid_utf8(std::string_view text)
{
    constexpr std::size_t kPiece = 4u << 20;
    if (text.size() < 4 * kPiece)
        return simdjson::validate_utf8(text.data(), text.size());
    const std::size_t pieces = (text.size() + kPiece - 1) / kPiece;
    const auto cut = [&](std::size_t piece) {
        std::size_t at = std::min(text.size(), piece * kPiece);
        // Back over at most three continuation bytes to the byte that leads their character.
        for (int step = 0;
             step < 3 && at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
             ++step)
            --at;
        return at;
    };
    std::atomic<bool> valid{true};
    parallel_for(pieces, [&](std::size_t piece) {
        const std::size_t begin = cut(piece);
        const std::size_t end = cut(piece + 1);
        if (end > begin && !simdjson::validate_utf8(text.data() + begin, end - begin))
            valid = false;
    });
    return valid;
}

// The offset of the first byte that is not part of well-formed UTF-8, or -1. simdjson's check
// answers for the whole text at memory speed; the walk that finds the offset runs only for a text
// that fails it.
qsizetype invalid_utf8_at(std::string_view text)
{
    if (valid_utf8(text))
        return -1;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size) {
        if (i + 8 <= size) {
            std::uint64_t block;
            std::memcpy(&block, bytes + i, sizeof block);
            if ((block & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        const unsigned char c = bytes[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        const std::size_t length = utf8_sequence_length(text, i);
        if (length == 0)
            return static_cast<qsizetype>(i);
        i += length;
    }
    return -1;
}

// Long plain strings (the Base64 of the PDFs) are lifted out of the text before it is parsed and
// put back into the parsed value: the parser would otherwise copy them through its own buffers,
// which makes up much of the time an open takes (ProjectTextSplit::lifted_string_minimum).

// A list that is the value of a member of the top-level map, with the offsets of its elements that
// are lists or maps: the take-off records of a large project, parsed in pieces side by side.
struct LongList
{
    std::size_t open = 0;
    std::size_t close = 0;
    std::vector<std::size_t> starts;
};

// Lists with fewer such elements than ProjectTextSplit::split_list_minimum are parsed with the rest
// of the text.

struct TextScan
{
    int deepest = 0;
    // Content ranges (without the quotes) of the strings to lift out.
    std::vector<std::pair<std::size_t, std::size_t>> lifted;
    std::vector<LongList> lists;
};

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

inline std::uint64_t zero_bytes(std::uint64_t word)
{
    return (word - kOnes) & ~word & kHighs;
}

inline std::uint64_t load8(const char* at)
{
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

// Whether any of the eight bytes is a quote, a backslash or a control character.
inline bool string_attention(std::uint64_t word)
{
    const std::uint64_t control = (word - kOnes * 0x20) & ~word & kHighs;
    return (control | zero_bytes(word ^ (kOnes * '"')) | zero_bytes(word ^ (kOnes * '\\'))) != 0;
}

// Whether any of the eight bytes may be a quote or a bracket. Setting bit 5 folds `[` onto `{` and
// `]` onto `}`; it also folds byte 0x02 onto the quote, which the byte-wise step then passes over.
inline bool structure_attention(std::uint64_t word)
{
    const std::uint64_t folded = word | (kOnes * 0x20);
    return (zero_bytes(folded ^ (kOnes * '"')) | zero_bytes(folded ^ (kOnes * '{')) |
            zero_bytes(folded ^ (kOnes * '}'))) != 0;
}

struct StringEnd
{
    // The offset of the closing quote; npos when the text ends first.
    std::size_t quote = std::string_view::npos;
    // No escape and no control character (which the parser must see to refuse): the content may be
    // taken as it is.
    bool plain = true;
};

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KELVORAN_STRING_SCAN_AVX2 1
// The bytes of the block that are a quote, a backslash or a control character.
__attribute__((target("avx2"))) inline __m256i string_attention_bytes(__m256i block)
{
    const __m256i control = _mm256_cmpeq_epi8(_mm256_min_epu8(block, _mm256_set1_epi8(0x1F)), block);
    return _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(block, _mm256_set1_epi8('"')),
                                           _mm256_cmpeq_epi8(block, _mm256_set1_epi8('\\'))),
                           control);
}

// The same as next_string_attention below over whole blocks of 64 bytes, two 32-byte loads at a
// time: the offset of the first such byte, or the start of the first block it did not look at.
__attribute__((target("avx2"))) std::size_t string_attention_avx2(const char* data, std::size_t size,
                                                                  std::size_t at)
{
    while (at + 64 <= size) {
        const __m256i low =
            string_attention_bytes(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at)));
        const __m256i high =
            string_attention_bytes(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at + 32)));
        const __m256i any = _mm256_or_si256(low, high);
        if (!_mm256_testz_si256(any, any)) {
            const auto low_mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(low));
            if (low_mask != 0)
                return at + static_cast<std::size_t>(__builtin_ctz(low_mask));
            const auto high_mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(high));
            return at + 32 + static_cast<std::size_t>(__builtin_ctz(high_mask));
        }
        at += 64;
    }
    return at;
}

bool has_avx2()
{
    static const bool available = __builtin_cpu_supports("avx2");
    return available;
}
#endif

// The offset of the first byte at or after `at` that is a quote, a backslash or a control
// character; size when there is none. Long strings (the Base64 of the PDFs) are most of a project
// file, so this runs 64 or sixteen bytes at a time where the processor allows.
std::size_t next_string_attention(std::string_view text, std::size_t at)
{
    const std::size_t size = text.size();
#if defined(KELVORAN_STRING_SCAN_AVX2)
    if (at < size && size - at >= 256 && has_avx2()) {
        at = string_attention_avx2(text.data(), size, at);
        if (at + 64 <= size)
            return at;
    }
#endif
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i below_space = _mm_set1_epi8(0x1F);
    while (at + 16 <= size) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
        // Unsigned block <= 0x1F: the minimum of the two is the block itself.
        const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(block, below_space), block);
        const __m128i hits = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(block, quote), _mm_cmpeq_epi8(block, backslash)), control);
        if (const int mask = _mm_movemask_epi8(hits); mask != 0)
            return at + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
        at += 16;
    }
#endif
    while (at + 8 <= size && !string_attention(load8(text.data() + at)))
        at += 8;
    while (at < size) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (c == '"' || c == '\\' || c < 0x20)
            return at;
        ++at;
    }
    return size;
}

// The end of the string whose content begins at `from`: the first quote that no backslash escapes.
StringEnd find_string_end(std::string_view text, std::size_t from)
{
    StringEnd end;
    const std::size_t size = text.size();
    std::size_t at = from;
    while (true) {
        at = next_string_attention(text, at);
        if (at >= size)
            return end;
        const auto c = static_cast<unsigned char>(text[at]);
        if (c == '"') {
            end.quote = at;
            return end;
        }
        if (c == '\\') {
            end.plain = false;
            at += 2;
            continue;
        }
        end.plain = false;
        ++at;
    }
}

// The nesting depth of lists and maps outside strings (counting stops past the limit), and the long
// plain strings that are values rather than keys.
TextScan scan_json_text(std::string_view text, const ProjectTextSplit& split)
{
    TextScan scan;
    int depth = 0;
    bool top_is_map = false;
    // The list under way at depth 2, if any.
    bool in_list = false;
    LongList list;
    std::size_t i = 0;
    const std::size_t size = text.size();
    while (i < size) {
        while (i + 8 <= size && !structure_attention(load8(text.data() + i)))
            i += 8;
        if (i >= size)
            break;
        const char c = text[i];
        if (c == '"') {
            const std::size_t begin = i + 1;
            const StringEnd end = find_string_end(text, begin);
            if (end.quote == std::string_view::npos)
                return scan;
            i = end.quote + 1;
            if (end.quote - begin >= split.lifted_string_minimum && end.plain) {
                std::size_t next = i;
                while (next < size &&
                       (text[next] == ' ' || text[next] == '\n' || text[next] == '\r' || text[next] == '\t'))
                    ++next;
                const bool is_key = next < size && text[next] == ':';
                if (!is_key)
                    scan.lifted.emplace_back(begin, end.quote);
            }
            continue;
        }
        if (c == '[' || c == '{') {
            if (depth == 0)
                top_is_map = c == '{';
            else if (depth == 1 && c == '[' && top_is_map) {
                in_list = true;
                list = LongList{i, 0, {}};
            } else if (depth == 2 && in_list) {
                list.starts.push_back(i);
            }
            scan.deepest = std::max(scan.deepest, ++depth);
            if (scan.deepest > MAX_PROJECT_JSON_DEPTH)
                return scan;
        } else if (c == ']' || c == '}') {
            --depth;
            if (depth == 1 && in_list) {
                list.close = i;
                if (c == ']' && list.starts.size() >= std::max<std::size_t>(1, split.split_list_minimum))
                    scan.lists.push_back(std::move(list));
                in_list = false;
            }
        }
        ++i;
    }
    return scan;
}

// "\0kv:", the kind, ":", a number drawn for this read and ":", then the index: a file cannot
// hold a marker of a read it does not know.
std::string lifted_marker_prefix(std::string_view kind = "lifted")
{
    char number[17];
    std::snprintf(number, sizeof number, "%016llx",
                  static_cast<unsigned long long>(QRandomGenerator::global()->generate64()));
    return std::string("\0kv:", 4) + std::string(kind) + ':' + number + ':';
}

// The text with its lifted strings replaced by markers (the prefix escaped as JSON writes it),
// and its long lists, when given, by quoted markers of the list prefix.
std::string text_with_markers(std::string_view text, const TextScan& scan, std::string_view prefix,
                              const std::vector<LongList>& lists, std::string_view list_prefix)
{
    const auto escaped = [](std::string_view marker) { return "\\u0000" + std::string(marker.substr(1)); };
    const std::string lifted_marker = escaped(prefix);
    const std::string list_marker = lists.empty() ? std::string() : escaped(list_prefix);
    std::string patched;
    patched.reserve(text.size() / 4 + 64);
    std::size_t from = 0;
    std::size_t next_list = 0;
    for (std::size_t n = 0; n < scan.lifted.size(); ++n) {
        const auto [begin, end] = scan.lifted[n];
        // The lists before this string, and a string inside a list: the list's pieces parse it.
        while (next_list < lists.size() && lists[next_list].open < begin) {
            const LongList& list = lists[next_list];
            patched.append(text.substr(from, list.open - from));
            patched.append("\"" + list_marker + std::to_string(next_list) + "\"");
            from = list.close + 1;
            ++next_list;
        }
        if (begin < from)
            continue;
        patched.append(text.substr(from, begin - from));
        patched.append(lifted_marker);
        patched.append(std::to_string(n));
        from = end;
    }
    for (; next_list < lists.size(); ++next_list) {
        const LongList& list = lists[next_list];
        patched.append(text.substr(from, list.open - from));
        patched.append("\"" + list_marker + std::to_string(next_list) + "\"");
        from = list.close + 1;
    }
    patched.append(text.substr(from));
    return patched;
}

bool is_blank(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// The elements of each long list, parsed in pieces of about a quarter megabyte on several threads;
// none when a piece does not parse (the whole text is then parsed as one, which reports the fault
// as it always has).
std::optional<std::vector<Json>> parse_long_lists(std::string_view text, const std::vector<LongList>& lists)
{
    struct Piece
    {
        std::size_t list = 0;
        std::size_t begin = 0;
        std::size_t end = 0;
        bool last = false;
        Json value;
    };
    constexpr std::size_t kPieceBytes = 256u << 10;
    std::vector<Piece> pieces;
    for (std::size_t l = 0; l < lists.size(); ++l) {
        const LongList& list = lists[l];
        std::size_t begin = list.open + 1;
        for (std::size_t e = 1; e <= list.starts.size(); ++e) {
            const std::size_t end = e < list.starts.size() ? list.starts[e] : list.close;
            if (e < list.starts.size() && end - begin < kPieceBytes)
                continue;
            pieces.push_back({l, begin, end, e == list.starts.size(), Json()});
            begin = end;
        }
    }
    std::atomic<bool> failed{false};
    parallel_for(pieces.size(), [&](std::size_t n) {
        Piece& piece = pieces[n];
        std::string_view body = text.substr(piece.begin, piece.end - piece.begin);
        if (!piece.last) {
            // Every piece but the last ends with the comma before the next element.
            while (!body.empty() && is_blank(body.back()))
                body.remove_suffix(1);
            if (body.empty() || body.back() != ',') {
                failed = true;
                return;
            }
            body.remove_suffix(1);
        }
        std::string bracketed;
        bracketed.reserve(body.size() + 2);
        bracketed.push_back('[');
        bracketed.append(body);
        bracketed.push_back(']');
        try {
            piece.value = parse_json(bracketed);
        } catch (...) {
            failed = true;
        }
    });
    if (failed)
        return std::nullopt;
    std::vector<Json> values(lists.size(), Json::array());
    for (Piece& piece : pieces) {
        auto& into = values[piece.list].get_ref<Json::array_t&>();
        auto& from = piece.value.get_ref<Json::array_t&>();
        if (into.empty())
            into.reserve(lists[piece.list].starts.size() + 1);
        std::move(from.begin(), from.end(), std::back_inserter(into));
    }
    return values;
}

// Parses the text with its lifted strings and long lists replaced by markers, then puts the lists
// back; the lifted strings stay markers.
Json parse_with_markers(std::string_view text, const TextScan& scan, const std::string& prefix)
{
    if (!scan.lists.empty()) {
        if (std::optional<std::vector<Json>> lists = parse_long_lists(text, scan.lists)) {
            const std::string list_prefix = lifted_marker_prefix("list");
            std::string patched = text_with_markers(text, scan, prefix, scan.lists, list_prefix);
            Json value;
            try {
                value = parse_json(patched);
            } catch (const JsonError&) {
                // Reported by the parse below, in the terms it has always used.
                return parse_json(text_with_markers(text, scan, prefix, {}, {}));
            }
            patched = std::string();
            if (value.is_object()) {
                for (auto it = value.begin(); it != value.end(); ++it) {
                    if (!it.value().is_string())
                        continue;
                    const std::string& marker = it.value().get_ref<const std::string&>();
                    if (!marker.starts_with(list_prefix))
                        continue;
                    std::size_t index = 0;
                    const auto parsed = std::from_chars(marker.data() + list_prefix.size(),
                                                        marker.data() + marker.size(), index);
                    if (parsed.ec == std::errc() && index < lists->size())
                        it.value() = std::move((*lists)[index]);
                }
            }
            return value;
        }
    }
    std::string patched = text_with_markers(text, scan, prefix, {}, {});
    return parse_json(patched);
}

// Puts the lifted strings back into the parsed value (copied on several threads: they are most of
// the file). With keep_pdf_data the Base64 texts of the embedded PDFs stay where they are, for the
// restore to decode from the file's bytes.
void put_back_lifted_strings(Json& value, const LiftedStrings& lifted, bool keep_pdf_data)
{
    std::vector<Json*> markers;
    std::vector<Json*> pending;
    if (keep_pdf_data && value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (it.key() != "pdf_embedded" || !it.value().is_object()) {
                pending.push_back(&it.value());
                continue;
            }
            for (Json& entry : it.value()) {
                if (!entry.is_object()) {
                    pending.push_back(&entry);
                    continue;
                }
                for (auto member = entry.begin(); member != entry.end(); ++member) {
                    if (member.key() != "data")
                        pending.push_back(&member.value());
                }
            }
        }
    } else {
        pending.push_back(&value);
    }
    while (!pending.empty()) {
        Json* node = pending.back();
        pending.pop_back();
        if (node->is_structured()) {
            for (Json& child : *node) {
                // Lists of numbers (the points of a measurement) hold no marker.
                if (child.is_structured() || child.is_string())
                    pending.push_back(&child);
            }
            continue;
        }
        if (node->is_string() && node->get_ref<const std::string&>().starts_with(lifted.marker_prefix()))
            markers.push_back(node);
    }
    parallel_for(markers.size(), [&](std::size_t n) {
        Json& node = *markers[n];
        node = std::string(lifted.resolve(node.get_ref<const std::string&>()));
    });
}

// The file's bytes. A large file is read in pieces on several threads: a plain read of it goes
// mostly to the kernel's copy and to the first touch of the buffer's pages, which the threads share.
std::optional<QByteArray> read_all_bytes(QFile& file)
{
#if defined(Q_OS_UNIX)
    constexpr qint64 kPiece = 8 << 20;
    const qint64 size = file.size();
    if (size >= 2 * kPiece) {
        QByteArray bytes(size, Qt::Uninitialized);
        advise_huge_pages(bytes.data(), static_cast<std::size_t>(size));
        const int handle = file.handle();
        std::atomic<bool> whole{true};
        parallel_for(static_cast<std::size_t>((size + kPiece - 1) / kPiece), [&](std::size_t piece) {
            qint64 at = static_cast<qint64>(piece) * kPiece;
            const qint64 end = std::min(size, at + kPiece);
            while (at < end && whole.load(std::memory_order_relaxed)) {
                const ssize_t got =
                    ::pread(handle, bytes.data() + at, static_cast<std::size_t>(end - at), at);
                if (got < 0 && errno == EINTR)
                    continue;
                if (got <= 0) {
                    whole = false;
                    break;
                }
                at += got;
            }
        });
        // A file that changed its size meanwhile is read again as a whole.
        char more = 0;
        if (whole && ::pread(handle, &more, 1, size) == 0)
            return bytes;
        if (!file.seek(0))
            return std::nullopt;
    }
#endif
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

} // namespace

LiftedStrings::LiftedStrings(QByteArray bytes, std::size_t text_offset, std::string marker_prefix,
                             std::vector<std::pair<std::size_t, std::size_t>> ranges)
    : bytes_(std::move(bytes))
    , text_offset_(text_offset)
    , marker_prefix_(std::move(marker_prefix))
    , ranges_(std::move(ranges))
{
}

std::string_view LiftedStrings::resolve(const std::string& value) const
{
    if (!value.starts_with(marker_prefix_))
        return value;
    std::size_t index = 0;
    const char* digits = value.data() + marker_prefix_.size();
    const auto parsed = std::from_chars(digits, value.data() + value.size(), index);
    if (parsed.ec != std::errc() || parsed.ptr != value.data() + value.size() || index >= ranges_.size())
        return value;
    const auto [begin, end] = ranges_[index];
    return std::string_view(bytes_.constData() + text_offset_ + begin, end - begin);
}

ProjectFileRead read_project_bytes(const QByteArray& bytes, const QString& path,
                                   const ViewerPayloadConverter& convert_viewer, bool keep_lifted,
                                   const ProjectTextSplit& split)
{
    ProjectFileRead read;
    std::string_view text(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    if (const qsizetype at = invalid_utf8_at(text); at >= 0) {
        read.error = QStringLiteral("The file is not UTF-8 text (invalid byte at position %1).").arg(at);
        return read;
    }
    read.text_size = text.size();
    const TextScan scan = scan_json_text(text, split);
    if (scan.deepest > MAX_PROJECT_JSON_DEPTH) {
        read.error = QStringLiteral("The file is nested too deeply to be a project file.");
        return read;
    }
    std::shared_ptr<const LiftedStrings> lifted;
    try {
        if (scan.lifted.empty() && scan.lists.empty()) {
            read.payload = parse_json(text);
        } else {
            std::string prefix = lifted_marker_prefix();
            read.payload = parse_with_markers(text, scan, prefix);
            lifted = std::make_shared<const LiftedStrings>(
                bytes, static_cast<std::size_t>(text.data() - bytes.constData()), std::move(prefix),
                scan.lifted);
        }
    } catch (const std::exception& failure) {
        read.error = QStringLiteral("The file is not valid JSON: %1").arg(QString::fromUtf8(failure.what()));
        return read;
    }
    if (!read.payload.is_object()) {
        read.payload = Json();
        read.error = QStringLiteral("Project file does not contain a JSON object.");
        return read;
    }
    // (The type may be a lifted string still: it is read through the marker.)
    const auto file_type = read.payload.find("file_type");
    read.is_viewer =
        file_type != read.payload.end() && file_type->is_string() &&
        (lifted ? lifted->resolve(file_type->get_ref<const std::string&>())
                : std::string_view(file_type->get_ref<const std::string&>())) == VIEWER_FILE_TYPE;
    if (lifted) {
        // A viewer file's conversion moves the embedded PDF entries over unread, so their Base64
        // texts may stay in the file's bytes as they do for a project file.
        put_back_lifted_strings(read.payload, *lifted, keep_lifted);
        if (keep_lifted)
            read.lifted = std::move(lifted);
    }
    read.target_path = path;
    if (read.is_viewer) {
        const QString target = make_morv_path(path);
        // An existing project of that name is never taken over by a viewer file: the viewer then
        // opens as a new, unsaved project.
        read.opens_unsaved = QFileInfo::exists(target);
        read.target_path = read.opens_unsaved ? QString() : target;
        if (!convert_viewer) {
            read.error = QStringLiteral("Viewer project files cannot be opened by this build.");
            return read;
        }
        try {
            Json converted = convert_viewer(read.payload);
            if (!converted.is_object())
                throw ProjectRestoreError("The viewer file did not give a project.");
            read.payload = std::move(converted);
        } catch (const std::exception& failure) {
            read.error = QString::fromUtf8(failure.what());
            return read;
        }
    }
    read.ok = true;
    return read;
}

ProjectFileRead read_project_file(const QString& path, const ViewerPayloadConverter& convert_viewer,
                                  bool keep_lifted)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ProjectFileRead read;
        read.error = QStringLiteral("Cannot read %1: %2").arg(path, file.errorString());
        return read;
    }
    const std::optional<QByteArray> bytes = read_all_bytes(file);
    if (!bytes) {
        ProjectFileRead read;
        read.error = QStringLiteral("Cannot read %1: %2").arg(path, file.errorString());
        return read;
    }
    return read_project_bytes(*bytes, path, convert_viewer, keep_lifted);
}

} // namespace kelvoran
