/*
 * Reduces a project, held either as live state or as a JSON payload, to a small map of list
 * lengths, and decides from such maps whether a write may go ahead or has kept everything.
 * state_project_counts and project_counts fill the same keys, so their results can be compared
 * directly, and the rules read them back through count_of, which turns a missing entry into 0. A
 * rule returns its failure text or nothing, and its validate_ partner runs it and throws that
 * text. No state is kept between calls; apart from validate_saved_file, which reads the file
 * again, the rules work only on their arguments.
 */
#include "kelvoran/project/project_counts.h"

#include "kelvoran/project/project_sections.h"

#include "kelvoran/base/text_format.h"
#include "kelvoran/project/models.h"
#include "kelvoran/project/project_state.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace kelvoran {

namespace {

// The position in this array ties a key to its payload list in kCountedLists, so a key added,
// removed or moved here needs the same change there. The names differ in places: "pdfs" is counted
// from "pdf_order", and "email_log" from "project_email_log".
constexpr std::array<std::string_view, 10> kCountKeys = {
    "items",     "measurements", "earthworks",    "phases",     "pdfs",
    "email_log", "procurement",  "quantity_sets", "references", "budget_versions",
};

// Payload list behind each count, in the order of kCountKeys.
constexpr std::array<const char*, 10> kCountedLists = {
    "items",
    "measurements",
    "earthworks",
    "phases",
    "pdf_order",
    "project_email_log",
    "procurement_packages",
    "quantity_sets",
    "reference_objects",
    "budget_versions",
};

// The count keys without "pdfs" and "budget_versions": a project with 5 PDFs and nothing else has
// no work to lose.
constexpr std::array<std::string_view, 8> kWorkKeys = {
    "items",     "measurements", "earthworks",    "phases",
    "email_log", "procurement",  "quantity_sets", "references",
};

long long list_length(const Json& payload, const char* key)
{
    if (!payload.is_object())
        return 0;
    const auto it = payload.find(key);
    if (it == payload.end() || !it->is_array())
        return 0;
    return static_cast<long long>(it->size());
}

QString number_text(long long value)
{
    return QString::number(value);
}

// std::runtime_error holds bytes, so the text is stored as UTF-8 and what() must be decoded as
// UTF-8 to be shown.
ProjectCheckError check_error(const QString& text)
{
    return ProjectCheckError(to_utf8(text));
}

// Compares through count_of, so a missing key equals a stored 0, and entries outside kCountKeys
// play no part.
bool same_counts(const Json& a, const Json& b)
{
    for (const std::string_view key : kCountKeys) {
        if (count_of(a, key) != count_of(b, key))
            return false;
    }
    return true;
}

// The texts of a list of keys (the PDF orders of the rule), as the rule compares them.
std::set<QString> key_set(const QStringList& keys)
{
    // Order and repeated keys are lost here: the PDF rule asks only whether a key is still
    // present, so reordering PDFs never looks like a removal.
    return std::set<QString>(keys.begin(), keys.end());
}

} // namespace

const std::array<std::string_view, 10>& project_count_keys()
{
    return kCountKeys;
}

Json project_counts(const Json& payload)
{
    Json counts = Json::object();
    for (std::size_t i = 0; i < kCountKeys.size(); ++i)
        counts[std::string(kCountKeys[i])] = list_length(payload, kCountedLists[i]);
    return counts;
}

Json state_project_counts(const ProjectState& state)
{
    const SectionCounts sections = count_sections(state);
    Json counts = Json::object();
    for (const std::string_view key : kCountKeys)
        counts[std::string(key)] = static_cast<long long>(sections.at(key));
    return counts;
}

long long count_of(const Json& counts, std::string_view key)
{
    if (!counts.is_object())
        return 0;
    const auto it = counts.find(std::string(key));
    if (it == counts.end())
        return 0;
    const Json& value = *it;
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        return number > static_cast<std::uint64_t>(std::numeric_limits<long long>::max())
                   ? std::numeric_limits<long long>::max()
                   : static_cast<long long>(number);
    }
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // Casting a double that long long cannot hold is undefined behaviour, so NaN, infinities
        // and sizes beyond 9.0e18 give 0 before the cast. Other values lose their fraction: 12.9
        // gives 12.
        if (!std::isfinite(number) || std::fabs(number) > 9.0e18)
            return 0;
        return static_cast<long long>(number);
    }
    if (value.is_string())
        return parse_integer(from_utf8(value.get_ref<const std::string&>())).value_or(0);
    if (value.is_boolean())
        return value.get<bool>() ? 1 : 0;
    return 0;
}

QString counts_text(const Json& counts)
{
    QString text = QStringLiteral("{");
    if (counts.is_object()) {
        bool first = true;
        for (auto it = counts.begin(); it != counts.end(); ++it) {
            if (!first)
                text += QStringLiteral(", ");
            first = false;
            text += QLatin1Char('\'') + from_utf8(it.key()) + QStringLiteral("': ");
            text += it.value().is_number_integer() || it.value().is_number_unsigned()
                        ? from_utf8(it.value().dump())
                        : json_to_qstring(it.value());
        }
    }
    return text + QLatin1Char('}');
}

// The fallback to "pdfs" depends on the key being absent, not on its content: a "pdf_order" that
// is present but no list gives an empty order. project_counts never falls back, so a payload with
// only "pdfs" has a PDF count of 0 beside a filled order, which pdf_count_regression then treats
// as inexact.
QStringList payload_pdf_order(const Json& payload)
{
    QStringList order;
    if (!payload.is_object())
        return order;
    auto it = payload.find("pdf_order");
    if (it == payload.end())
        it = payload.find("pdfs");
    if (it == payload.end() || !it->is_array())
        return order;
    for (const Json& key : *it)
        order.push_back(json_to_qstring(key));
    return order;
}

int scale_count(const Json& scales)
{
    if (!scales.is_object())
        return 0;
    int count = 0;
    for (const Json& value : scales) {
        const auto scale = read_real(value);
        if (scale && *scale > 0)
            ++count;
    }
    return count;
}

// Applies the same "above 0" test as the JSON form, so a zero or negative scale cannot by itself
// make window and file differ.
int scale_count(const std::map<QString, double>& scales)
{
    return static_cast<int>(
        std::count_if(scales.begin(), scales.end(), [](const auto& entry) { return entry.second > 0; }));
}

bool counts_have_work(const Json& counts)
{
    return std::any_of(kWorkKeys.begin(), kWorkKeys.end(),
                       [&](std::string_view key) { return count_of(counts, key) > 0; });
}

// Compares numbers only: lists of equal length with different contents match. Scales are no count
// key, so they are counted separately on both sides.
std::optional<QString> snapshot_mismatch(const ProjectState& state, const Json& payload, const QString& label)
{
    const Json window = state_project_counts(state);
    const Json file_data = project_counts(payload);
    const int window_scales = scale_count(state._pdf_state.scales());
    // The const operator[] must not be given a missing key, so contains() is asked first; a
    // payload without scales counts 0.
    const int file_scales =
        payload.is_object() && payload.contains("scales") ? scale_count(payload["scales"]) : 0;
    if (same_counts(window, file_data) && window_scales == file_scales)
        return std::nullopt;
    return label + QStringLiteral(" snapshot mismatch: window=") + counts_text(window) +
           QStringLiteral(", file_data=") + counts_text(file_data) + QStringLiteral(", window_scales=") +
           QString::number(window_scales) + QStringLiteral(", file_scales=") + QString::number(file_scales);
}

void validate_snapshot_matches_window(const ProjectState& state, const Json& payload, const QString& label)
{
    if (const auto failure = snapshot_mismatch(state, payload, label))
        throw check_error(*failure);
}

std::optional<QString> saved_file_mismatch(const Json& saved, const Json& expected)
{
    const Json expected_counts = project_counts(expected);
    const Json saved_counts = project_counts(saved);
    auto scales_of = [](const Json& payload) {
        return payload.is_object() && payload.contains("scales") ? scale_count(payload["scales"]) : 0;
    };
    const int expected_scales = scales_of(expected);
    const int saved_scales = scales_of(saved);
    if (same_counts(expected_counts, saved_counts) && expected_scales == saved_scales)
        return std::nullopt;
    return QStringLiteral("saved file mismatch: expected=") + counts_text(expected_counts) +
           QStringLiteral(", saved=") + counts_text(saved_counts) + QStringLiteral(", expected_scales=") +
           QString::number(expected_scales) + QStringLiteral(", saved_scales=") +
           QString::number(saved_scales);
}

void validate_saved_file(const QString& path, const Json& expected)
{
    const Json saved = read_json_file(path);
    if (const auto failure = saved_file_mismatch(saved, expected))
        throw check_error(*failure);
}

std::optional<QString> pdf_count_regression(const Json& new_counts, const Json& old_counts,
                                            const QString& label, long long allowed_reduction,
                                            const QStringList& old_pdf_order,
                                            const QStringList& new_pdf_order,
                                            const std::set<QString>& allowed_deleted_pdfs)
{
    const long long old_pdfs = count_of(old_counts, "pdfs");
    const long long new_pdfs = count_of(new_counts, "pdfs");
    if (old_pdfs <= 0 || new_pdfs >= old_pdfs)
        return std::nullopt;
    // The orders are trusted to name the removed PDFs only when their lengths agree with the
    // counts. In that case allowed_reduction is not consulted at all.
    const bool orders_exact = old_pdf_order.size() == old_pdfs && new_pdf_order.size() == new_pdfs;
    if (orders_exact) {
        // With old order a, b, c and new order a, c, only b is missing; the drop passes if b is
        // among the allowed deletions. One missing key outside that set is enough to refuse the
        // pass.
        const std::set<QString> kept = key_set(new_pdf_order);
        bool any_removed = false;
        bool all_deleted = true;
        for (const QString& key : old_pdf_order) {
            if (kept.count(key) != 0)
                continue;
            any_removed = true;
            if (allowed_deleted_pdfs.count(key) == 0)
                all_deleted = false;
        }
        // any_removed guards the case where the count fell but no key vanished, as from a, a to a:
        // all_deleted is then still true without any deletion to justify the drop.
        if (any_removed && all_deleted)
            return std::nullopt;
    } else if (old_pdfs - new_pdfs <= allowed_reduction) {
        // Without exact orders only the number matters: with an allowance of 1, going from 5 to 4
        // passes here and 5 to 3 does not.
        return std::nullopt;
    }
    // Work on either side keeps the block; the drop is let through only when both sides are
    // without work.
    if (!counts_have_work(old_counts) && !counts_have_work(new_counts))
        return std::nullopt;
    return label + QStringLiteral(" would reduce project PDFs from ") + number_text(old_pdfs) +
           QStringLiteral(" to ") + number_text(new_pdfs) +
           QStringLiteral(". Save was blocked to avoid losing PDFs or measurements.");
}

void validate_no_pdf_count_regression(const Json& new_counts, const Json& old_counts, const QString& label,
                                      long long allowed_reduction, const QStringList& old_pdf_order,
                                      const QStringList& new_pdf_order,
                                      const std::set<QString>& allowed_deleted_pdfs)
{
    if (const auto failure = pdf_count_regression(new_counts, old_counts, label, allowed_reduction,
                                                  old_pdf_order, new_pdf_order, allowed_deleted_pdfs))
        throw check_error(*failure);
}

std::optional<QString> large_work_regression(const Json& new_counts, const Json& old_counts,
                                             const QString& label, const QString& source)
{
    const long long old_measurements = count_of(old_counts, "measurements");
    const long long old_items = count_of(old_counts, "items");
    const long long old_earthworks = count_of(old_counts, "earthworks");
    // Without old measurements or earthworks the rule does not apply, however many items
    // disappear.
    if (old_measurements <= 0 && old_earthworks <= 0)
        return std::nullopt;
    const long long new_measurements = count_of(new_counts, "measurements");
    const long long new_items = count_of(new_counts, "items");
    const long long new_earthworks = count_of(new_counts, "earthworks");

    // A drop is negative when the count grew, which is always within its allowance.
    const long long measurement_drop = old_measurements - new_measurements;
    const long long item_drop = old_items - new_items;
    const long long earthwork_drop = old_earthworks - new_earthworks;
    // Multiplying before the integer division keeps the percentage from vanishing. 100 old
    // measurements give 8, so the floor of 12 holds; 500 give 40. For items, 20 give the floor of
    // 3 and 55 give 5; for earthworks, 40 give the floor of 4 and 100 give 8.
    const long long measurement_allowance = std::max(12LL, 8 * old_measurements / 100);
    const long long item_allowance = std::max(3LL, old_items / 10);
    const long long earthwork_allowance = std::max(4LL, 8 * old_earthworks / 100);
    if (measurement_drop <= measurement_allowance && item_drop <= item_allowance &&
        earthwork_drop <= earthwork_allowance)
        return std::nullopt;
    // At least one allowance is exceeded here. If neither measurements nor earthworks fell, it was
    // the items, and that passes. Any fall of the other two keeps the failure, even within their
    // own allowance: items from 50 to 40 with measurements from 200 to 199 fail, since 10 exceeds
    // the item allowance of 5.
    if ((measurement_drop <= 0 && earthwork_drop <= 0) || !counts_have_work(old_counts))
        return std::nullopt;
    return label + QStringLiteral(" would reduce project measurements from ") +
           number_text(old_measurements) + QStringLiteral(" to ") + number_text(new_measurements) +
           QStringLiteral(" earthworks from ") + number_text(old_earthworks) + QStringLiteral(" to ") +
           number_text(new_earthworks) + QStringLiteral(", and items from ") + number_text(old_items) +
           QStringLiteral(" to ") + number_text(new_items) + QStringLiteral(" compared with ") + source +
           QStringLiteral(". Autosave was blocked to avoid overwriting a richer project state.");
}

void validate_no_large_work_regression(const Json& new_counts, const Json& old_counts, const QString& label,
                                       const QString& source)
{
    if (const auto failure = large_work_regression(new_counts, old_counts, label, source))
        throw check_error(*failure);
}

} // namespace kelvoran
