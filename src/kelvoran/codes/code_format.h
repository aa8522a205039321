#pragma once
// Item and sub-component code numbers. Each item and sub-component carries a class (`evs_class`,
// a code of the active standard's tree) and a numbered code (`evs_code`) that makes it unique in
// its class. Under EVS the numbers come from per-class counters and follow a child-code format;
// under every other standard they are renumbered densely, class-1, class-2 ..., in list order.
//
// Counters are JSON objects mapping a class to the last number given, in the order classes were
// first met, as the project file and the undo history keep them. A value that is not a whole
// number counts as 0.

#include "kelvoran/base/json_io.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace kelvoran {

struct Item;

struct CodeFormatOption
{
    const char* name;
    // Also the format's label in the format combo box.
    const char* example;
};

inline constexpr std::array<CodeFormatOption, 6> CODE_FORMAT_OPTIONS = {{
    {"zeros7", "1170000001"},
    {"append", "1171"},
    {"hyphen", "117-1"},
    {"dot", "117.1"},
    {"slash", "117/1"},
    {"hyphen3", "117-001"},
}};
inline constexpr const char* CODE_FORMAT_DEFAULT = "zeros7";

// True when the standard is EVS (the name upper-cased is "EVS").
bool classification_is_evs(const QString& classification);

// The value trimmed when it names one of the formats (case matters), else "zeros7".
QString normalized_code_format(const QString& value);

// A child code of parent (trimmed) with the sequence number (raised to at least 1) in the format
// (normalised first). Numbers wider than a format's width are written in full.
QString format_child_code(const QString& parent_code, std::int64_t sequence = 1,
                          const QString& code_format = QString::fromLatin1(CODE_FORMAT_DEFAULT));

// The number a stored code carries after its class: the code must begin with the class, and the
// rest, without blanks and leading "-", "." and "/", must be a whole number. 1170000001, 117-001,
// 117.1 and 117/1 under class 117 all give 1.
std::optional<std::int64_t> code_suffix_number(const QString& code, const QString& cls);

// The counter of a class, 0 when absent or unreadable.
std::int64_t code_counter_value(const Json& counters, const QString& cls);

// Raises counters[cls] by one and returns the class followed by the new number in 7 digits
// (1170000001 for the first item of class 117). An empty class gives "" and changes nothing.
QString assign_evs_code(Json& counters, const QString& cls);

// The item code of a new item under the given standard: as above under EVS, else the class, "-"
// and the class's next number (Ss_20-1). An empty class gives "".
QString assign_evs_code(Json& evs_code_counters, const QString& evs_class, const QString& classification);

// The code of a new sub-component: its class's next number in sub_evs_code_counters, written in
// the sub-component code format under EVS and as class, "-", number under every other standard.
QString assign_sub_evs_code(Json& sub_evs_code_counters, const QString& evs_class,
                            const QString& classification, const QString& sublayer_code_format);

// Per class the highest number found in the items' codes (resp. their sub-components' codes);
// codes whose number cannot be read do not count.
Json rebuild_evs_counters(const std::vector<Item>& items);
Json rebuild_sub_evs_counters(const std::vector<Item>& items);

// A code that changed, with the code it had: stores keyed by code follow it.
using CodeRenames = std::vector<std::pair<QString, QString>>;

struct NonEvsRenumbering
{
    Json item_counters = Json::object();
    Json sub_counters = Json::object();
    bool changed = false;
    // (old code, new code) of every item, then every sub-component, whose non-empty code changed,
    // in list order.
    CodeRenames renamed;
};

// Dense renumbering under every standard but EVS, in list order: each item with a class (the
// first non-empty of evs_class, evs_secondary, evs_primary) gets class-1, class-2 ...; each
// sub-component with a class (its evs_class, else its evs_code, which then becomes its class) the
// same with its own counters. Under EVS nothing is touched. Running it again changes nothing.
NonEvsRenumbering normalize_non_evs_codes(std::vector<Item>& items, const QString& classification);

// The window's renumbering step: under EVS nothing; else renumbers the items and replaces both
// counter maps. Returns whether any code changed; the changed codes are added to renamed when given.
bool normalize_codes_non_evs(std::vector<Item>& items, const QString& classification, Json& evs_code_counters,
                             Json& sub_evs_code_counters, CodeRenames* renamed = nullptr);

// The window's item counter rebuild: evs_code_counters from the items' codes, then the
// renumbering step above (which replaces both maps under a standard other than EVS).
void rebuild_evs_counters(std::vector<Item>& items, const QString& classification, Json& evs_code_counters,
                          Json& sub_evs_code_counters, CodeRenames* renamed = nullptr);

// Stores a new sub-component code format (normalised). Returns false, changing nothing, when it
// equals the current one; the caller then skips the budget refresh and the autosave request.
bool set_sublayer_code_format(QString& sublayer_code_format, const QString& value);

// --- EVS class from a sub-component name ---------------------------------------------------------

struct EvsKeywordClass
{
    // Lower-case UTF-8.
    const char* keyword;
    const char* evs_class;
};

// Tested in this order, so the order decides between overlapping keywords.
extern const std::array<EvsKeywordClass, 113> EVS_KEYWORD_CLASS_MAP;

// The class of the first keyword that occurs in the lower-cased name, or "" when none does.
QString evs_keyword_class(const QString& name);

} // namespace kelvoran
