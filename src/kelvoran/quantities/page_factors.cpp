/*
 * Reads, finds and replaces page multipliers stored under text keys, in a map of reals or in a
 * JSON object. The overloads of stored_factor, own_entry and for_each_entry hide the difference
 * between the two containers, so the lookup and the key search are each written once as a
 * template. A lookup tries the page's own key first, then scans for an entry with the same page
 * index whose PDF part shares a name variant. The setters clear entries by the same matching
 * before they store, so reading and writing agree only when both get the same display names and
 * loaded keys. Nothing is kept between calls.
 */
#include "kelvoran/quantities/page_factors.h"

#include "kelvoran/base/text_fold.h"
#include "kelvoran/base/text_format.h"
#include "kelvoran/project/models.h"

#include <cmath>
#include <optional>
#include <string>

namespace kelvoran {
namespace {

const QLatin1String embedded_prefix("embedded://");
// Written by page_factor_key and searched for by split_page_key; keys already stored are no longer
// recognised if it changes.
const QLatin1String page_separator("||");

// One stored entry: its key, and its value as a number (no value when it cannot be read). An
// empty or zero value stands for "counts once".
struct FactorEntry
{
    QString key;
    std::optional<double> value;
};

// Negative values pass through here; typical_factor turns them into 1 at its end.
double once_when_empty(double value)
{
    return value == 0.0 ? 1.0 : value;
}

// The two outcomes steer the scan in typical_factor differently: null, empty text and zero give 1,
// which ends the scan, while no value makes it go on to the next match.
std::optional<double> stored_factor(const Json& value)
{
    if (value.is_null())
        return 1.0;
    if (value.is_string() && value.get_ref<const std::string&>().empty())
        return 1.0;
    const auto number = read_real(value);
    // A multiplier of NaN or infinity would poison every total it touches.
    if (!number || !std::isfinite(*number))
        return std::nullopt;
    return once_when_empty(*number);
}

std::optional<double> stored_factor(double value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    return once_when_empty(value);
}

// Hands the entries to visit in container order until visit returns false; returning true means
// "go on", also for an entry that was not wanted.
template <typename Visit> void for_each_entry(const std::map<QString, double>& factors, Visit&& visit)
{
    for (const auto& [key, value] : factors) {
        if (!visit(FactorEntry{key, stored_factor(value)}))
            return;
    }
}

template <typename Visit> void for_each_entry(const Json& factors, Visit&& visit)
{
    // Iterating a JSON array would hand out its indices as keys, so anything but an object counts
    // as having no entries.
    if (!factors.is_object())
        return;
    for (const auto& [key, value] : factors.items()) {
        if (!visit(FactorEntry{from_utf8(key), stored_factor(value)}))
            return;
    }
}

// An absent key gives 1, and only a present but unreadable value gives nothing.
std::optional<double> own_entry(const std::map<QString, double>& factors, const QString& key)
{
    const auto found = factors.find(key);
    if (found == factors.end())
        return 1.0;
    return stored_factor(found->second);
}

std::optional<double> own_entry(const Json& factors, const QString& key)
{
    if (!factors.is_object())
        return 1.0;
    const auto found = factors.find(to_utf8(key));
    if (found == factors.end())
        return 1.0;
    return stored_factor(*found);
}

// A stored key split at its last "||" into its PDF part and page index; keys without one or
// without an integer page are no page keys.
struct SplitKey
{
    QString pdf_key;
    long long page_index = 0;
};

std::optional<SplitKey> split_page_key(const QString& key)
{
    // Searching from the end lets the PDF part hold the separator itself: "a||b.pdf||3" splits
    // into "a||b.pdf" and 3.
    const qsizetype at = key.lastIndexOf(page_separator);
    if (at < 0)
        return std::nullopt;
    const auto page = parse_integer(key.mid(at + page_separator.size()));
    if (!page)
        return std::nullopt;
    return SplitKey{key.left(at), *page};
}

QString last_path_component(const QString& text)
{
    // Without a slash of either kind the position is -1, so the text is returned whole; a text
    // ending in a slash gives an empty result, which the name set drops.
    const qsizetype at = std::max(text.lastIndexOf(QLatin1Char('/')), text.lastIndexOf(QLatin1Char('\\')));
    return text.mid(at + 1);
}

// The text before the last "#": a key ends in "#" and its digest, while the name before it may hold
// "#" of its own.
QString before_digest(const QString& text)
{
    const qsizetype at = text.lastIndexOf(QLatin1Char('#'));
    return at < 0 ? text : text.left(at);
}

// The caller passes the names of the right key ready made, so a scan over many stored keys builds
// them once and only the left key's names anew each time.
bool keys_match(const QString& left, const std::set<QString>& right_names, const QString& right,
                const PdfDisplayNames* display_names)
{
    if (left == right)
        return true;
    for (const QString& name : pdf_key_names_for_typical(left, display_names)) {
        if (right_names.count(name) != 0)
            return true;
    }
    return false;
}

// With the project's loaded keys given, a stored key that names a loaded PDF matches only that
// PDF itself: the aliases are for keys left by an earlier copy of a drawing, not for a second,
// different drawing that happens to share the file name.
bool stored_key_matches(const QString& stored_pdf_key, const std::set<QString>& names, const QString& pdf_key,
                        const PdfDisplayNames* display_names, const std::set<QString>* loaded_pdf_keys)
{
    // With "A/Plan.pdf" and "B/Plan.pdf" both loaded, an entry of A does not reach B although both
    // have the name "plan.pdf". Once A is no longer loaded, the same entry goes on to the name
    // comparison and matches B.
    if (loaded_pdf_keys && loaded_pdf_keys->count(stored_pdf_key) != 0)
        return stored_pdf_key == pdf_key;
    return keys_match(stored_pdf_key, names, pdf_key, display_names);
}

template <typename Factors>
double typical_factor(const Factors& factors, const QString& pdf_key, int page_index,
                      const PdfDisplayNames* display_names,
                      const std::set<QString>* loaded_pdf_keys = nullptr)
{
    // An unreadable own value is treated like a missing one, so the scan below can still find a
    // copy's multiplier.
    double result = own_entry(factors, page_factor_key(pdf_key, page_index)).value_or(1.0);
    // Only an own value of 1 leads to the scan: with 3 stored for this page and 5 for a copy the
    // result is 3, with nothing stored for this page it is 5.
    if (std::abs(result - 1.0) <= 1e-9) {
        const std::set<QString> names = pdf_key_names_for_typical(pdf_key, display_names);
        for_each_entry(factors, [&](const FactorEntry& entry) {
            const auto split = split_page_key(entry.key);
            // The page index is compared first, which spares building the name set for entries of
            // other pages.
            if (!split || split->page_index != page_index ||
                !stored_key_matches(split->pdf_key, names, pdf_key, display_names, loaded_pdf_keys))
                return true;
            if (!entry.value)
                return true;
            // The first readable match ends the scan even when it is 1. The page's own key takes
            // part too, so an own entry of 1 that comes before a copy's 5 keeps the result at 1.
            result = *entry.value;
            return false;
        });
    }
    // Keeps the result usable as a multiplier: an own value of -2 skips the scan and ends up as 1
    // here.
    return result > 0.0 ? result : 1.0;
}

// Values are not looked at, so entries with unreadable values are listed as well and the setters
// remove them too.
template <typename Factors>
QStringList matching_keys(const Factors& factors, const QString& pdf_key, int page_index,
                          const PdfDisplayNames* display_names,
                          const std::set<QString>* loaded_pdf_keys = nullptr)
{
    QStringList keys;
    const std::set<QString> names = pdf_key_names_for_typical(pdf_key, display_names);
    for_each_entry(factors, [&](const FactorEntry& entry) {
        const auto split = split_page_key(entry.key);
        if (split && split->page_index == page_index &&
            stored_key_matches(split->pdf_key, names, pdf_key, display_names, loaded_pdf_keys))
            keys.append(entry.key);
        return true;
    });
    return keys;
}

} // namespace

QString page_factor_key(const QString& pdf_key, int page_index)
{
    return pdf_key + page_separator + QString::number(page_index);
}

std::set<QString> pdf_key_names_for_typical(const QString& pdf_key, const PdfDisplayNames* display_names)
{
    std::set<QString> names;
    auto add = [&names](const QString& text) {
        const QString variant = unicode_lower(text.trimmed());
        if (!variant.isEmpty())
            names.insert(variant);
    };
    add(pdf_key);
    if (pdf_key.startsWith(embedded_prefix))
        add(before_digest(pdf_key.mid(embedded_prefix.size())));
    const QString base = last_path_component(pdf_key);
    add(base);
    if (base.contains(QLatin1Char('#')))
        add(before_digest(base));
    if (display_names) {
        // The registry is searched with the key exactly as given, before any trimming or
        // lower-casing.
        const auto found = display_names->find(pdf_key);
        if (found != display_names->end()) {
            add(found->second);
            add(last_path_component(found->second));
        }
    }
    return names;
}

bool pdf_keys_match_for_typical(const QString& left, const QString& right,
                                const PdfDisplayNames* display_names)
{
    // Settles equal keys without building name sets; two blank keys have no name variants and
    // match only through equality.
    if (left == right)
        return true;
    return keys_match(left, pdf_key_names_for_typical(right, display_names), right, display_names);
}

double page_typical_factor(const std::map<QString, double>& factors, const QString& pdf_key, int page_index,
                           const PdfDisplayNames* display_names)
{
    return typical_factor(factors, pdf_key, page_index, display_names);
}

double page_typical_factor(const Json& factors, const QString& pdf_key, int page_index,
                           const PdfDisplayNames* display_names)
{
    return typical_factor(factors, pdf_key, page_index, display_names);
}

QStringList matching_page_factor_keys(const std::map<QString, double>& factors, const QString& pdf_key,
                                      int page_index, const PdfDisplayNames* display_names)
{
    return matching_keys(factors, pdf_key, page_index, display_names);
}

QStringList matching_page_factor_keys(const Json& factors, const QString& pdf_key, int page_index,
                                      const PdfDisplayNames* display_names)
{
    return matching_keys(factors, pdf_key, page_index, display_names);
}

void set_page_typical_factor(std::map<QString, double>& factors, const QString& pdf_key, int page_index,
                             double value, const PdfDisplayNames* display_names)
{
    // The keys are collected into a list of their own first, so erasing does not disturb a running
    // iteration. Copies' entries must go as well: if a copy's 4 stayed, setting this page to 1
    // would still read back as 4.
    for (const QString& key : matching_page_factor_keys(factors, pdf_key, page_index, display_names))
        factors.erase(key);
    // A missing entry already reads as 1, so 1 is expressed by storing nothing. NaN fails this
    // comparison and is not stored either.
    if (std::abs(value - 1.0) > 1e-9)
        factors[page_factor_key(pdf_key, page_index)] = value;
}

void set_page_typical_factor(Json& factors, const QString& pdf_key, int page_index, double value,
                             const PdfDisplayNames* display_names)
{
    // Erasing and storing by key need an object; any other JSON value is replaced by an empty one,
    // even when the new multiplier is 1.
    if (!factors.is_object())
        factors = Json::object();
    for (const QString& key : matching_page_factor_keys(factors, pdf_key, page_index, display_names))
        factors.erase(to_utf8(key));
    if (std::abs(value - 1.0) > 1e-9)
        factors[to_utf8(page_factor_key(pdf_key, page_index))] = value;
}

double page_typical_factor_in_project(const Json& factors, const QString& pdf_key, int page_index,
                                      const PdfDisplayNames& display_names,
                                      const std::set<QString>& loaded_pdf_keys)
{
    // Passing the loaded keys is the only difference from page_typical_factor; it switches on the
    // stricter rule in stored_key_matches.
    return typical_factor(factors, pdf_key, page_index, &display_names, &loaded_pdf_keys);
}

QStringList matching_page_factor_keys_in_project(const Json& factors, const QString& pdf_key, int page_index,
                                                 const PdfDisplayNames& display_names,
                                                 const std::set<QString>& loaded_pdf_keys)
{
    return matching_keys(factors, pdf_key, page_index, &display_names, &loaded_pdf_keys);
}

void set_page_typical_factor_in_project(Json& factors, const QString& pdf_key, int page_index, double value,
                                        const PdfDisplayNames& display_names,
                                        const std::set<QString>& loaded_pdf_keys)
{
    if (!factors.is_object())
        factors = Json::object();
    // Entries of other loaded PDFs are not in this list, so a different drawing with the same file
    // name keeps its multiplier.
    for (const QString& key :
         matching_page_factor_keys_in_project(factors, pdf_key, page_index, display_names, loaded_pdf_keys))
        factors.erase(to_utf8(key));
    if (std::abs(value - 1.0) > 1e-9)
        factors[to_utf8(page_factor_key(pdf_key, page_index))] = value;
}

} // namespace kelvoran
