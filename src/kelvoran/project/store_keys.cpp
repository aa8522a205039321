/*
 * Turns a list of texts into one key and back: the writer proves a plain join by splitting it
 * again before using it, and the reader tries a JSON list before the plain split.
 */
#include "kelvoran/project/store_keys.h"

#include "kelvoran/base/json_io.h"

namespace kelvoran {

namespace {

const QString kSeparator = QStringLiteral("||");

bool splits_back(const QStringList& parts, const QString& joined)
{
    // The parts "a|" and "b" join to "a|||b", which splits into "a" and "|b", so they fail here.
    return !parts.isEmpty() && !joined.startsWith(QLatin1Char('[')) && joined.split(kSeparator) == parts;
}

} // namespace

QString join_store_key(const QStringList& parts)
{
    const QString joined = parts.join(kSeparator);
    if (splits_back(parts, joined))
        return joined;
    return from_utf8(dump_json(text_list(parts), -1));
}

QStringList split_store_key(const QString& key)
{
    if (key.startsWith(QLatin1Char('['))) {
        try {
            const Json list = parse_json(to_utf8(key));
            if (list.is_array()) {
                QStringList parts;
                bool texts = true;
                for (const Json& part : list) {
                    texts = texts && part.is_string();
                    if (texts)
                        parts.push_back(from_utf8(part.get_ref<const std::string&>()));
                }
                if (texts)
                    return parts;
            }
        } catch (const std::exception&) {
        }
    }
    // A key like "[1]" parses as a list but holds no text, so it comes back as the single part
    // "[1]".
    return key.split(kSeparator);
}

} // namespace kelvoran
