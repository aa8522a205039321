#include "kelvoran/base/json_io.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace kelvoran {

namespace {

// Older files may hold the non-standard tokens NaN, Infinity and -Infinity. They are swapped for
// marker strings before parsing and turned back into numbers afterwards; the markers begin with a
// NUL character, which no text the program writes contains.
constexpr std::string_view kNanMarker = "\\u0000kv:NaN";
constexpr std::string_view kInfMarker = "\\u0000kv:Inf";
constexpr std::string_view kNegInfMarker = "\\u0000kv:-Inf";

bool replace_special_tokens(std::string_view text, std::string& out)
{
    bool replaced = false;
    bool in_string = false;
    out.clear();
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            out.push_back(c);
            if (c == '\\' && i + 1 < text.size()) {
                out.push_back(text[++i]);
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        if (c == '"') {
            in_string = true;
            out.push_back(c);
            continue;
        }
        const std::string_view rest = text.substr(i);
        auto swap = [&](std::string_view token, std::string_view marker) {
            if (!rest.starts_with(token))
                return false;
            out.push_back('"');
            out.append(marker);
            out.push_back('"');
            i += token.size() - 1;
            replaced = true;
            return true;
        };
        if (swap("NaN", kNanMarker) || swap("-Infinity", kNegInfMarker) || swap("Infinity", kInfMarker))
            continue;
        out.push_back(c);
    }
    return replaced;
}

// Iterative, so that deeply nested input cannot exhaust the stack.
void restore_special_numbers(Json& root)
{
    std::vector<Json*> pending{&root};
    while (!pending.empty()) {
        Json& value = *pending.back();
        pending.pop_back();
        if (value.is_string()) {
            const std::string& text = value.get_ref<const std::string&>();
            if (text.size() > 4 && text[0] == '\0' && text.compare(1, 3, "kv:") == 0) {
                const std::string_view name = std::string_view(text).substr(4);
                if (name == "NaN")
                    value = std::nan("");
                else if (name == "Inf")
                    value = HUGE_VAL;
                else if (name == "-Inf")
                    value = -HUGE_VAL;
            }
        } else if (value.is_structured()) {
            for (auto& element : value)
                pending.push_back(&element);
        }
    }
}

} // namespace

namespace {

bool has_non_finite(const Json& root)
{
    std::vector<const Json*> pending{&root};
    while (!pending.empty()) {
        const Json& value = *pending.back();
        pending.pop_back();
        if (value.is_number_float() && !std::isfinite(value.get<double>()))
            return true;
        if (value.is_structured()) {
            for (const auto& element : value)
                pending.push_back(&element);
        }
    }
    return false;
}

// nlohmann writes null for NaN and the infinities; older files and other readers of the project
// file expect the tokens. The values travel through the dump as marker strings and are swapped for
// the tokens in the text.
void mark_non_finite(Json& root)
{
    std::vector<Json*> pending{&root};
    while (!pending.empty()) {
        Json& value = *pending.back();
        pending.pop_back();
        if (value.is_number_float()) {
            const double number = value.get<double>();
            if (std::isnan(number))
                value = std::string("\0kv:NaN", 7);
            else if (std::isinf(number))
                value = number > 0 ? std::string("\0kv:Inf", 7) : std::string("\0kv:-Inf", 8);
        } else if (value.is_structured()) {
            for (auto& element : value)
                pending.push_back(&element);
        }
    }
}

void replace_all(std::string& text, std::string_view from, std::string_view to)
{
    std::size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
}

} // namespace

std::string dump_json(const Json& value, int indent)
{
    if (!has_non_finite(value))
        return value.dump(indent, ' ', false, Json::error_handler_t::replace);
    Json marked = value;
    mark_non_finite(marked);
    std::string text = marked.dump(indent, ' ', false, Json::error_handler_t::replace);
    replace_all(text, "\"\\u0000kv:NaN\"", "NaN");
    replace_all(text, "\"\\u0000kv:-Inf\"", "-Infinity");
    replace_all(text, "\"\\u0000kv:Inf\"", "Infinity");
    return text;
}

Json parse_json(std::string_view text)
{
    try {
        std::string patched;
        if (replace_special_tokens(text, patched)) {
            Json value = Json::parse(patched);
            restore_special_numbers(value);
            return value;
        }
        return Json::parse(text);
    } catch (const Json::exception& error) {
        throw JsonError(error.what());
    }
}

Json read_json_file(const QString& path)
{
    QFile file(path);
    if (!file.exists())
        throw JsonError("File not found: " + to_utf8(path));
    if (!file.open(QIODevice::ReadOnly))
        throw JsonError("Cannot read " + to_utf8(path) + ": " + to_utf8(file.errorString()));
    const QByteArray bytes = file.readAll();
    std::string_view text(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    return parse_json(text);
}

std::optional<Json> try_read_json_file(const QString& path) noexcept
{
    try {
        return read_json_file(path);
    } catch (...) {
        return std::nullopt;
    }
}

void write_file_atomically(const QString& path, const QByteArray& bytes)
{
    const QString tmp_path = path + QStringLiteral(".tmp");
    QFile tmp(tmp_path);
    if (!tmp.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw FileWriteError("Cannot write " + to_utf8(tmp_path) + ": " + to_utf8(tmp.errorString()));
    const bool written = tmp.write(bytes) == bytes.size() && tmp.flush() && ::fsync(tmp.handle()) == 0;
    const QString error = tmp.errorString();
    tmp.close();
    if (!written) {
        QFile::remove(tmp_path);
        throw FileWriteError("Cannot write " + to_utf8(tmp_path) + ": " + to_utf8(error));
    }
    if (std::rename(QFile::encodeName(tmp_path).constData(), QFile::encodeName(path).constData()) != 0) {
        QFile::remove(tmp_path);
        throw FileWriteError("Cannot replace " + to_utf8(path));
    }
}

void write_json_file(const QString& path, const Json& value, WriteMode mode)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        throw FileWriteError("Cannot create folder " + to_utf8(folder));
    std::string text = dump_json(value);
    const QByteArray bytes(text.data(), static_cast<qsizetype>(text.size()));
    if (mode == WriteMode::Atomic) {
        write_file_atomically(path, bytes);
        return;
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw FileWriteError("Cannot write " + to_utf8(path) + ": " + to_utf8(file.errorString()));
    if (file.write(bytes) != bytes.size() || !file.flush())
        throw FileWriteError("Cannot write " + to_utf8(path) + ": " + to_utf8(file.errorString()));
}

bool write_json_file_quietly(const QString& path, const Json& value, WriteMode mode) noexcept
{
    try {
        write_json_file(path, value, mode);
        return true;
    } catch (...) {
        return false;
    }
}

Json to_json(const QString& text)
{
    return Json(to_utf8(text));
}

QString json_to_qstring(const Json& value)
{
    if (value.is_string())
        return from_utf8(value.get_ref<const std::string&>());
    if (value.is_null())
        return {};
    return from_utf8(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

QString json_string(const Json& object, std::string_view key, const QString& fallback)
{
    if (!object.is_object())
        return fallback;
    const auto it = object.find(std::string(key));
    if (it == object.end())
        return fallback;
    return json_to_qstring(*it);
}

std::string to_utf8(const QString& text)
{
    return text.toStdString();
}

QString from_utf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::size_t utf8_sequence_length(std::string_view text, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (at + length > text.size())
        return 0;
    const unsigned char second = byte(at + 1);
    if (second < low || second > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF)
            return 0;
    }
    return length;
}

} // namespace kelvoran
