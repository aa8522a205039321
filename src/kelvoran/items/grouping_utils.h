#pragma once
// The keys under which items and earthworks go into the user's display groups. The project file
// maps these keys to group names, so a key must come out the same for an unchanged record every time
// the program runs: an earthwork's key embeds its sub-rows as JSON text written by one fixed rule
// (keys sorted by code point, ASCII only, integers apart from reals) rather than by the file writer.

#include "kelvoran/base/json_io.h"
#include "kelvoran/project/earthwork_record.h"
#include "kelvoran/project/item_record.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <vector>

namespace kelvoran {

// name||typ||evs_class||evs_code, each unchanged.
QString item_group_key(const Item& item);

// The codes of the active code system, lower-cased, as the group code rule needs them.
class GroupCodeLookup
{
public:
    GroupCodeLookup() = default;
    explicit GroupCodeLookup(const QStringList& codes);

    void add(const QString& code);
    bool contains(const QString& lowered_code) const { return codes_.contains(lowered_code); }
    bool empty() const { return codes_.isEmpty(); }

private:
    QSet<QString> codes_;
};

// The group code of the first non-empty code (trimmed, lower-cased): the code itself when it is
// in the lookup; else the longest lookup code that is a proper prefix of it; else its first three
// digits when it holds more than three; else the code. "" when every code is empty.
QString normalize_group_code(const GroupCodeLookup& lookup, const std::vector<QString>& codes);

// A copy of a sub-row without the fields that change without changing the row (its code and
// segments, also the segments inside its parameters); a value that is not a map is kept as it is.
Json normalize_group_subcomponent(const Json& subcomponent);

// Name, kind and unit (trimmed, lower-cased), the group code of evs_class and evs_code, and the
// JSON text of the normalised sub-rows that are maps, joined by "||".
QString earthwork_item_signature_key(const EarthworkMeasurement& earthwork,
                                     const GroupCodeLookup* lookup = nullptr);

// JSON text in one fixed form: object keys sorted by code point, ", " and ": " as separators, no
// line breaks, every character outside blank..tilde as a lower-case \u escape (surrogate pairs
// beyond U+FFFF), integers in decimal, reals in their shortest round-trip form with ".0" on
// whole values and exponent form below 1e-4 and from 1e16 on, NaN and Infinity by name.
std::string sorted_json_text(const Json& value);

} // namespace kelvoran
