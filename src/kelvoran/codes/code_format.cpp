/*
 * Builds, reads and counts the numbered codes of items and their sub-components, and finds a class
 * from keywords in a name. A counters object maps a class to its last number: next_counter raises
 * it, and the assign functions write the result out through format_child_code or hyphen_code. In
 * the other direction, code_suffix_number takes the number back out of a stored code, so the
 * rebuild functions can recover the highest number per class. normalize_non_evs_codes starts from
 * empty counters instead and numbers in list order, so its counters belong to the codes it has
 * just written and must replace the old maps together with them.
 */
#include "kelvoran/codes/code_format.h"

#include "kelvoran/base/text_fold.h"
#include "kelvoran/base/text_format.h"
#include "kelvoran/project/item_record.h"

#include <QChar>
#include <QList>

#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace kelvoran {
namespace {

// The text of a code field of a stored sub-row: a missing, null, empty or zero value is no code; a
// code an older file stored as a number keeps its digits.
QString code_field_text(const Json& row, const char* key)
{
    const auto found = row.find(key);
    if (found == row.end())
        return {};
    const Json& value = *found;
    if (value.is_null())
        return {};
    if (value.is_string())
        return from_utf8(value.get_ref<const std::string&>()).trimmed();
    // JSON true becomes the text "True" and false is no code, so json_to_qstring below is left
    // with non-zero numbers and the remaining types.
    if (value.is_boolean())
        return value.get<bool>() ? QStringLiteral("True") : QString();
    // Comparing as a double catches 0 and 0.0 alike, whichever number type the JSON holds.
    if (value.is_number() && value.get<double>() == 0.0)
        return {};
    return json_to_qstring(value).trimmed();
}

// Takes the next number of a class and stores it in the same step, so a number is used up even if
// the caller drops the code. A class without an entry reads as 0 and gets 1; a stored 4 gives 5.
// The class is used as the key unchanged, so callers trim it first, or " 117" and "117" would
// count separately.
std::int64_t next_counter(Json& counters, const QString& cls)
{
    // Indexing a JSON array, text or number by key throws, so anything but an object is replaced
    // by an empty one and numbering restarts.
    if (!counters.is_object())
        counters = Json::object();
    std::int64_t value = code_counter_value(counters, cls);
    // A counter at the top of the range stays there rather than wrapping round.
    if (value < std::numeric_limits<std::int64_t>::max())
        ++value;
    // The value goes back as an integer, whatever type it was read from: a text "7" becomes the
    // number 8.
    counters[to_utf8(cls)] = value;
    return value;
}

QString hyphen_code(const QString& cls, std::int64_t number)
{
    return cls + QLatin1Char('-') + QString::number(number);
}

// Records the code's number when it is the highest met so far for its class. Codes 117-3, 117-12
// and 117-5 in turn leave 12 under "117", so the next number handed out is 13. A code that does
// not start with its class, or has no readable number, leaves the counters alone.
void keep_highest(Json& counters, const QString& cls, const QString& code)
{
    const QString trimmed_class = cls.trimmed();
    const auto number = code_suffix_number(code, trimmed_class);
    if (!number)
        return;
    const std::string key = to_utf8(trimmed_class);
    // The contains test is needed for number 0: a missing class also reads as 0, so without it a
    // lone 117-0 would leave no entry.
    if (!counters.contains(key) || code_counter_value(counters, trimmed_class) < *number)
        counters[key] = *number;
}

// Fills with leading zeros up to width and never cuts: 12 at width 7 gives 0000012, while 12345678
// stays as it is. The callers pass numbers of at least 1, so no minus sign ends up behind the
// zeros.
QString padded(std::int64_t number, int width)
{
    QString digits = QString::number(number);
    if (digits.size() < width)
        digits.prepend(QString(width - digits.size(), QLatin1Char('0')));
    return digits;
}

} // namespace

bool classification_is_evs(const QString& classification)
{
    return unicode_upper(classification) == QLatin1String("EVS");
}

QString normalized_code_format(const QString& value)
{
    const QString trimmed = value.trimmed();
    for (const auto& option : CODE_FORMAT_OPTIONS) {
        if (trimmed == QLatin1String(option.name))
            return trimmed;
    }
    return QString::fromLatin1(CODE_FORMAT_DEFAULT);
}

// Joins parent and number by the format's rule. After normalisation the format is one of the names
// in CODE_FORMAT_OPTIONS, and the last return serves zeros7. A name added to that table without a
// branch here would also be written as zeros7.
QString format_child_code(const QString& parent_code, std::int64_t sequence, const QString& code_format)
{
    const QString parent = parent_code.trimmed();
    // A sequence of 0 or below becomes 1, so padded is not given a negative number.
    const std::int64_t n = sequence < 1 ? 1 : sequence;
    const QString format = normalized_code_format(code_format);
    if (format == QLatin1String("append"))
        return parent + QString::number(n);
    // Without a parent the separator is dropped too: number 5 gives "5", not "-5". The same holds
    // for dot, slash and hyphen3.
    if (format == QLatin1String("hyphen"))
        return parent.isEmpty() ? QString::number(n) : parent + QLatin1Char('-') + QString::number(n);
    if (format == QLatin1String("dot"))
        return parent.isEmpty() ? QString::number(n) : parent + QLatin1Char('.') + QString::number(n);
    if (format == QLatin1String("slash"))
        return parent.isEmpty() ? QString::number(n) : parent + QLatin1Char('/') + QString::number(n);
    if (format == QLatin1String("hyphen3"))
        return parent.isEmpty() ? padded(n, 3) : parent + QLatin1Char('-') + padded(n, 3);
    return parent + padded(n, 7);
}

// Undoes the formats that format_child_code writes. No value means the code carries no usable
// number, which differs from the number 0: 117-0 returns 0, while the bare code 117 returns
// nothing.
std::optional<std::int64_t> code_suffix_number(const QString& code, const QString& cls)
{
    const QString trimmed_class = cls.trimmed();
    const QString trimmed_code = code.trimmed();
    // An empty class is refused first because every text starts with the empty text. The prefix
    // test is case-sensitive.
    if (trimmed_class.isEmpty() || trimmed_code.isEmpty() || !trimmed_code.startsWith(trimmed_class))
        return std::nullopt;
    QString rest = trimmed_code.mid(trimmed_class.size()).trimmed();
    qsizetype start = 0;
    // Skips a run of separators and blanks in any mixture, so "117 - 4" and "117-4" both leave
    // "4".
    while (start < rest.size()) {
        const QChar c = rest.at(start);
        if (c == QLatin1Char('-') || c == QLatin1Char('.') || c == QLatin1Char('/') || c.isSpace())
            ++start;
        else
            break;
    }
    rest = rest.mid(start);
    if (rest.isEmpty())
        return std::nullopt;
    std::int64_t value = 0;
    // The test below compares before multiplying, because signed overflow is undefined. With
    // 922337203685477580 read so far, a next digit 7 still fits and reaches the limit exactly,
    // while 8 lowers the bound to 922337203685477579 and the code is refused.
    constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max();
    // Walking whole code points rather than UTF-16 units lets decimal digits outside the basic
    // plane be recognised; digitValue then gives the value of a digit in any script.
    for (const char32_t cp : rest.toUcs4()) {
        if (!QChar::isDigit(cp))
            return std::nullopt;
        const int digit = QChar::digitValue(cp);
        // A number beyond the counter range cannot be continued; it does not count.
        if (value > (limit - digit) / 10)
            return std::nullopt;
        // Leading zeros add nothing, so the padded formats read back correctly: "012" goes 0, 1,
        // 12.
        value = value * 10 + digit;
    }
    return value;
}

std::int64_t code_counter_value(const Json& counters, const QString& cls)
{
    if (!counters.is_object())
        return 0;
    const auto found = counters.find(to_utf8(cls));
    if (found == counters.end())
        return 0;
    const Json& value = *found;
    // The unsigned case must come before is_number_integer, which is also true for unsigned
    // values. Read as signed, a value above the 64-bit signed maximum would turn negative; here it
    // is held at that maximum.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        return number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                   ? std::numeric_limits<std::int64_t>::max()
                   : static_cast<std::int64_t>(number);
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    if (value.is_number_float()) {
        const double real = value.get<double>();
        // The range is checked before the cast, since casting a double that does not fit is
        // undefined; NaN fails the comparisons as well. Casting back and comparing accepts whole
        // values only, so 12.0 gives 12 and 12.5 gives 0.
        if (real >= -9.0e18 && real <= 9.0e18 && static_cast<double>(static_cast<std::int64_t>(real)) == real)
            return static_cast<std::int64_t>(real);
        return 0;
    }
    // Text that parse_integer cannot read falls through to 0, like the JSON types not handled
    // above.
    if (value.is_string()) {
        if (const auto whole = parse_integer(from_utf8(value.get_ref<const std::string&>())))
            return static_cast<std::int64_t>(*whole);
    }
    return 0;
}

QString assign_evs_code(Json& counters, const QString& cls)
{
    const QString trimmed = cls.trimmed();
    // Returning before next_counter keeps an entry with an empty key out of the counters.
    if (trimmed.isEmpty())
        return {};
    return format_child_code(trimmed, next_counter(counters, trimmed), QStringLiteral("zeros7"));
}

// Both notations draw on the same counter of the class. With a stored 4, class 117 gets 1170000005
// under EVS and 117-5 under another standard, and the counter is 5 either way.
QString assign_evs_code(Json& evs_code_counters, const QString& evs_class, const QString& classification)
{
    const QString cls = evs_class.trimmed();
    if (cls.isEmpty())
        return {};
    if (classification_is_evs(classification))
        return assign_evs_code(evs_code_counters, cls);
    return hyphen_code(cls, next_counter(evs_code_counters, cls));
}

QString assign_sub_evs_code(Json& sub_evs_code_counters, const QString& evs_class,
                            const QString& classification, const QString& sublayer_code_format)
{
    const QString cls = evs_class.trimmed();
    if (cls.isEmpty())
        return {};
    // The number is taken before the notation is chosen, so both branches continue one sequence;
    // sublayer_code_format has no effect outside EVS.
    const std::int64_t number = next_counter(sub_evs_code_counters, cls);
    if (classification_is_evs(classification))
        return format_child_code(cls, number, sublayer_code_format);
    return hyphen_code(cls, number);
}

// Starts from an empty object, so a class no longer found in the items loses its counter. Gaps are
// not filled: after 117-1 and 117-9 the counter is 9. Only evs_class is consulted here, not the
// secondary or primary class.
Json rebuild_evs_counters(const std::vector<Item>& items)
{
    Json counters = Json::object();
    for (const Item& item : items)
        keep_highest(counters, item.evs_class, item.evs_code);
    return counters;
}

Json rebuild_sub_evs_counters(const std::vector<Item>& items)
{
    Json counters = Json::object();
    for (const Item& item : items) {
        for (const Json& sub : item.subcomponents) {
            if (!sub.is_object())
                continue;
            // code_field_text lets a class or code stored as a JSON number take part: class 117
            // with code "117-4" counts as 4.
            keep_highest(counters, code_field_text(sub, "evs_class"), code_field_text(sub, "evs_code"));
        }
    }
    return counters;
}

// Renumbers in one pass and edits the items in place. Classes A, B, A in list order become A-1,
// B-1, A-2, whatever numbers they had. Under EVS the result comes back with empty counters, which
// a caller must not mistake for real ones.
NonEvsRenumbering normalize_non_evs_codes(std::vector<Item>& items, const QString& classification)
{
    NonEvsRenumbering result;
    if (classification_is_evs(classification))
        return result;
    // Collected apart because the pass alternates between an item and its sub-components, while
    // the finished list has the items' renames first.
    CodeRenames sub_renames;
    for (Item& item : items) {
        QString cls;
        for (const QString* candidate : {&item.evs_class, &item.evs_secondary, &item.evs_primary}) {
            cls = candidate->trimmed();
            if (!cls.isEmpty())
                break;
        }
        // An item without any class keeps its code and takes no number.
        if (!cls.isEmpty()) {
            const QString code = hyphen_code(cls, next_counter(result.item_counters, cls));
            if (code != item.evs_code) {
                // An item that had no code counts as changed but adds no rename. Inserting an item
                // ahead of others gives pairs such as A-1 to A-2 and A-2 to A-3, so a new code may
                // equal another pair's old code.
                if (!item.evs_code.trimmed().isEmpty())
                    result.renamed.emplace_back(item.evs_code.trimmed(), code);
                item.evs_code = code;
                result.changed = true;
            }
        }
        for (Json& sub : item.subcomponents) {
            if (!sub.is_object())
                continue;
            QString sub_class = code_field_text(sub, "evs_class");
            if (sub_class.isEmpty()) {
                // A row holding just the code Ss_25 gets class Ss_25 and code Ss_25-1. If the
                // class were not stored, the next run would take Ss_25-1 for the class and write
                // Ss_25-1-1.
                sub_class = code_field_text(sub, "evs_code");
                if (sub_class.isEmpty())
                    continue;
                // Keeps the class the code stood for, so the next run numbers it the same way.
                sub["evs_class"] = to_utf8(sub_class);
            }
            const QString code = hyphen_code(sub_class, next_counter(result.sub_counters, sub_class));
            const auto old = sub.find("evs_code");
            const QString old_code = old != sub.end() && old->is_string()
                                         ? from_utf8(old->get_ref<const std::string&>())
                                         : QString();
            // A code stored as a number, or not at all, is replaced by text and counts as changed.
            // Its old_code is empty, so no rename is recorded.
            if (old == sub.end() || !old->is_string() || old_code != code) {
                if (!old_code.trimmed().isEmpty())
                    sub_renames.emplace_back(old_code.trimmed(), code);
                sub["evs_code"] = to_utf8(code);
                result.changed = true;
            }
        }
    }
    result.renamed.insert(result.renamed.end(), sub_renames.begin(), sub_renames.end());
    return result;
}

bool normalize_codes_non_evs(std::vector<Item>& items, const QString& classification, Json& evs_code_counters,
                             Json& sub_evs_code_counters, CodeRenames* renamed)
{
    // This test is needed although the called function makes it too: under EVS that one returns
    // empty counters, and the assignments below would then wipe both maps.
    if (classification_is_evs(classification))
        return false;
    NonEvsRenumbering result = normalize_non_evs_codes(items, classification);
    if (renamed != nullptr)
        renamed->insert(renamed->end(), result.renamed.begin(), result.renamed.end());
    // Both maps are replaced even when no code changed, so a return of false does not mean the
    // counters stayed the same.
    evs_code_counters = std::move(result.item_counters);
    sub_evs_code_counters = std::move(result.sub_counters);
    return result.changed;
}

void rebuild_evs_counters(std::vector<Item>& items, const QString& classification, Json& evs_code_counters,
                          Json& sub_evs_code_counters, CodeRenames* renamed)
{
    // This result lasts only under EVS, where the next step does nothing and the sub-component
    // counters are left as they were.
    evs_code_counters = rebuild_evs_counters(std::as_const(items));
    normalize_codes_non_evs(items, classification, evs_code_counters, sub_evs_code_counters, renamed);
}

bool set_sublayer_code_format(QString& sublayer_code_format, const QString& value)
{
    const QString normalized = normalized_code_format(value);
    // The comparison uses the normalised value, so an unknown name can still cause a change: with
    // "dot" stored, "Dot" falls back to zeros7, which is saved and reported as true.
    if (normalized == sublayer_code_format)
        return false;
    sublayer_code_format = normalized;
    return true;
}

// clang-format off
const std::array<EvsKeywordClass, 113> EVS_KEYWORD_CLASS_MAP = {{
    {"parkett", "566"},
    {"puitporand", "566"},
    {"porandakate", "566"},
    {"plaat", "565"},
    {"keraamiline", "565"},
    {"keraamilised", "565"},
    {"epokate", "563"},
    {"epoksiid", "563"},
    {"tasandus", "562"},
    {"paigaldussegu", "562"},
    {"varv", "561"},
    {"varvkate", "561"},
    {"vaip", "568"},
    {"rullmaterjal", "568"},
    {"asfalt", "173"},
    {"ac surf", "173"},
    {"ac 12", "173"},
    {"tanavakivi", "174"},
    {"betoonkivi", "332"},
    {"betoonkivisillutis", "174"},
    {"sillutiskivi", "174"},
    {"murukivi", "174"},
    {"hudroisolatsioon", "567"},
    {"hudeoisolatsioon", "567"},
    {"aurutoke", "567"},
    {"pe kile", "567"},
    {"pe-kile", "567"},
    {"kile", "567"},
    {"ehituskile", "567"},
    {"ripplagi", "543"},
    {"laeplaat", "543"},
    {"kipsplaat", "546"},
    {"kipslae", "546"},
    {"pahtel", "544"},
    {"siseviimistlus", "541"},
    {"tasanduskrohv", "544"},
    {"viimistluskrohv", "544"},
    {"armeerimissegu", "544"},
    {"armeerimissegu vorgul", "544"},
    {"õõnespaneel", "335"},
    {"õõnes paneel", "335"},
    {"raudpaneel", "332"},
    {"raudbetoon", "332"},
    {"monoliitne", "332"},
    {"betoon", "332"},
    {"metalltarind", "333"},
    {"metall", "333"},
    {"puitferm", "336"},
    {"puitpruss", "336"},
    {"ferm", "336"},
    {"vill", "337"},
    {"min.vill", "337"},
    {"mineraalvill", "337"},
    {"kivivill", "337"},
    {"kookivill", "337"},
    {"pir", "487"},
    {"pir soojustus", "487"},
    {"pur", "487"},
    {"eps100", "236"},
    {"eps", "236"},
    {"penoplast", "236"},
    {"liivapadi", "231"},
    {"liivalus", "231"},
    {"liivakiht", "231"},
    {"liivast aluskih", "231"},
    {"killustikalus", "231"},
    {"tihendatud killustikalus", "231"},
    {"tihendatud liivapadi", "231"},
    {"paekillustik", "231"},
    {"paekillustikust alus", "231"},
    {"paekillustikust kiiluv kiht", "231"},
    {"tagasitaide", "231"},
    {"tagasitööde", "231"},
    {"taitepinnas", "231"},
    {"sangituskiht", "231"},
    {"katusekate", "488"},
    {"katusekivi", "488"},
    {"protan", "488"},
    {"bituumen", "488"},
    {"plekk", "488"},
    {"valtsplekk", "488"},
    {"roovitus", "486"},
    {"roov", "486"},
    {"puitroov", "486"},
    {"tuulutus", "486"},
    {"tuuletusvahe", "486"},
    {"vertikaalroov", "486"},
    {"horisontaalroov", "486"},
    {"distantliist", "486"},
    {"tuuletuslaudis", "486"},
    {"aluskate", "487"},
    {"hingav aluskate", "487"},
    {"soojustus", "487"},
    {"isolatsioon", "487"},
    {"aluskih", "562"},
    {"geotekstiil", "487"},
    {"tuuletoke", "328"},
    {"stonerex", "328"},
    {"fassaadiplaat", "328"},
    {"tsementkiudplaat", "328"},
    {"fassaadiplaat stonerex gray", "328"},
    {"punnuhendus", "328"},
    {"karkassipost", "323"},
    {"servaprofiil", "323"},
    {"gyproc xr", "323"},
    {"gyproc ac", "323"},
    {"gyproc gek", "516"},
    {"fibo", "324"},
    {"murukate", "171"},
    {"murukylv", "171"},
    {"kasvumul", "171"},
    {"kuttetorustik", "721"},
    {"kuttetoru", "721"},
}};
// clang-format on

QString evs_keyword_class(const QString& name)
{
    // Converted once, on the first call, and kept for later ones. Some keywords contain letters
    // such as õ, so they must be decoded as UTF-8; the classes are plain digits.
    static const std::vector<std::pair<QString, QString>> table = [] {
        std::vector<std::pair<QString, QString>> entries;
        entries.reserve(EVS_KEYWORD_CLASS_MAP.size());
        for (const auto& entry : EVS_KEYWORD_CLASS_MAP)
            entries.emplace_back(QString::fromUtf8(entry.keyword), QString::fromLatin1(entry.evs_class));
        return entries;
    }();
    const QString lowered = unicode_lower(name);
    if (lowered.isEmpty())
        return {};
    // Keywords match anywhere inside the name, not just as whole words: "kivivill" already matches
    // at the earlier entry "vill" and gives 337.
    for (const auto& [keyword, cls] : table) {
        if (lowered.contains(keyword))
            return cls;
    }
    return {};
}

} // namespace kelvoran
