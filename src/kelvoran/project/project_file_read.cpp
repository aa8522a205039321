// Reading a project or viewer file into a payload (declared in project_reader.h): the UTF-8, depth
// and JSON checks, and the viewer conversion, before anything of the open project changes.

#include "kelvoran/project/project_reader.h"

#include "kelvoran/project/project_io.h"

#include <QFile>
#include <QFileInfo>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace kelvoran {

// ---- Reading the file ------------------------------------------------------------------------------

namespace {

// The offset of the first byte that is not part of well-formed UTF-8, or -1. Project files are
// mostly ASCII (the Base64 of the PDFs), which is passed eight bytes at a time.
qsizetype invalid_utf8_at(std::string_view text)
{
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
// put back into the parsed value: the parser would otherwise take them apart character by character,
// which makes up nearly all of the time an open takes.
constexpr std::size_t kLiftedStringMinimum = 4096;

struct TextScan
{
    int deepest = 0;
    // Content ranges (without the quotes) of the strings to lift out.
    std::vector<std::pair<std::size_t, std::size_t>> lifted;
};

// A string's content may be taken as it is when JSON gives it no other meaning: no escapes and no
// control characters (which the parser must see to refuse them).
bool plain_string_content(std::string_view content)
{
    for (const char c : content) {
        if (static_cast<unsigned char>(c) < 0x20 || c == '\\')
            return false;
    }
    return true;
}

// The nesting depth of lists and maps outside strings (counting stops past the limit), and the long
// plain strings that are values rather than keys.
TextScan scan_json_text(std::string_view text)
{
    TextScan scan;
    int depth = 0;
    std::size_t i = 0;
    const std::size_t size = text.size();
    while (i < size) {
        const char c = text[i];
        if (c == '"') {
            // The closing quote is one not preceded by an odd run of backslashes.
            std::size_t at = i + 1;
            while (true) {
                const void* found = std::memchr(text.data() + at, '"', size - at);
                if (!found)
                    return scan;
                at = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
                std::size_t slashes = 0;
                while (at - slashes > i + 1 && text[at - slashes - 1] == '\\')
                    ++slashes;
                if (slashes % 2 == 0)
                    break;
                ++at;
            }
            const std::size_t begin = i + 1;
            i = at + 1;
            if (at - begin >= kLiftedStringMinimum) {
                std::size_t next = i;
                while (next < size &&
                       (text[next] == ' ' || text[next] == '\n' || text[next] == '\r' || text[next] == '\t'))
                    ++next;
                const bool is_key = next < size && text[next] == ':';
                if (!is_key && plain_string_content(text.substr(begin, at - begin)))
                    scan.lifted.emplace_back(begin, at);
            }
            continue;
        }
        if (c == '[' || c == '{') {
            scan.deepest = std::max(scan.deepest, ++depth);
            if (scan.deepest > MAX_PROJECT_JSON_DEPTH)
                return scan;
        } else if (c == ']' || c == '}') {
            --depth;
        }
        ++i;
    }
    return scan;
}

constexpr std::string_view kLiftedMarker{"\0kv:lifted:", 11};

// Parses text with its lifted strings replaced by markers, then puts the strings back.
Json parse_with_lifted_strings(std::string_view text, const TextScan& scan)
{
    if (scan.lifted.empty())
        return parse_json(text);
    std::string patched;
    patched.reserve(text.size() / 8 + 64 * scan.lifted.size());
    std::size_t from = 0;
    for (std::size_t n = 0; n < scan.lifted.size(); ++n) {
        const auto [begin, end] = scan.lifted[n];
        patched.append(text.substr(from, begin - from));
        patched.append("\\u0000kv:lifted:");
        patched.append(std::to_string(n));
        from = end;
    }
    patched.append(text.substr(from));
    Json value = parse_json(patched);

    std::vector<Json*> pending{&value};
    while (!pending.empty()) {
        Json* node = pending.back();
        pending.pop_back();
        if (node->is_structured()) {
            for (Json& child : *node)
                pending.push_back(&child);
            continue;
        }
        if (!node->is_string())
            continue;
        const std::string& marker = node->get_ref<const std::string&>();
        if (!std::string_view(marker).starts_with(kLiftedMarker))
            continue;
        std::size_t index = 0;
        const char* digits = marker.data() + kLiftedMarker.size();
        const auto parsed = std::from_chars(digits, marker.data() + marker.size(), index);
        if (parsed.ec != std::errc() || parsed.ptr != marker.data() + marker.size() ||
            index >= scan.lifted.size())
            continue;
        const auto [begin, end] = scan.lifted[index];
        *node = std::string(text.substr(begin, end - begin));
    }
    return value;
}

} // namespace

ProjectFileRead read_project_bytes(const QByteArray& bytes, const QString& path,
                                   const ViewerPayloadConverter& convert_viewer)
{
    ProjectFileRead read;
    std::string_view text(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    if (const qsizetype at = invalid_utf8_at(text); at >= 0) {
        read.error = QStringLiteral("The file is not UTF-8 text (invalid byte at position %1).").arg(at);
        return read;
    }
    const TextScan scan = scan_json_text(text);
    if (scan.deepest > MAX_PROJECT_JSON_DEPTH) {
        read.error = QStringLiteral("The file is nested too deeply to be a project file.");
        return read;
    }
    try {
        read.payload = parse_with_lifted_strings(text, scan);
    } catch (const std::exception& failure) {
        read.error = QStringLiteral("The file is not valid JSON: %1").arg(QString::fromUtf8(failure.what()));
        return read;
    }
    if (!read.payload.is_object()) {
        read.payload = Json();
        read.error = QStringLiteral("Project file does not contain a JSON object.");
        return read;
    }
    const auto file_type = read.payload.find("file_type");
    read.is_viewer = file_type != read.payload.end() && file_type->is_string() &&
                     file_type->get_ref<const std::string&>() == VIEWER_FILE_TYPE;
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

ProjectFileRead read_project_file(const QString& path, const ViewerPayloadConverter& convert_viewer)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ProjectFileRead read;
        read.error = QStringLiteral("Cannot read %1: %2").arg(path, file.errorString());
        return read;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        ProjectFileRead read;
        read.error = QStringLiteral("Cannot read %1: %2").arg(path, file.errorString());
        return read;
    }
    return read_project_bytes(bytes, path, convert_viewer);
}

} // namespace kelvoran
