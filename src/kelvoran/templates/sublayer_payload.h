#pragma once
// One sub-component of an item or a template, as the files hold it: an ordered map whose keys keep
// their order and whose unknown keys travel along unchanged. Editors read and write the keys they
// show and copy the rest, so a key written by a newer program or another subsystem is never lost.

#include "kelvoran/base/json_io.h"

#include <QString>

#include <optional>
#include <string_view>
#include <vector>

namespace kelvoran {

// The text of a stored value without surrounding blanks; empty for null, false, zero and empty
// values, as older files mean them.
QString _text(const Json& value);

// The one normaliser of stored sub-component rows: every map of the list (anything else is dropped)
// becomes a row with name, unit, calculation_method, custom_formula, parameters, evs_class, evs_code,
// footprint_mode and include_in_package, read through the older keys (layer, description,
// calc_method, formula, category) when the current ones are absent. Every other key of the entry,
// the older ones included, stays as it was. A list that is not a list gives an empty one.
std::vector<Json> normalize_sublayers(const Json& raw_entries);
std::vector<Json> normalize_sublayers(const std::vector<Json>& raw_entries);
// One entry; nothing when it is not a map.
std::optional<Json> normalize_sublayer(const Json& entry);

class SublayerPayload
{
public:
    SublayerPayload()
        : map_(Json::object())
    {
    }
    // Anything but a map gives an empty payload.
    explicit SublayerPayload(const Json& value)
        : map_(value.is_object() ? value : Json::object())
    {
    }

    const Json& json() const noexcept { return map_; }
    Json& json() noexcept { return map_; }

    bool contains(std::string_view key) const { return map_.contains(key); }
    // The text of a key (a number or flag as its JSON text), empty when missing or null.
    QString text(std::string_view key) const;
    void set_text(std::string_view key, const QString& value);
    // A flag read loosely: true, a non-zero number or the texts "true", "yes", "1".
    bool flag(std::string_view key) const;
    void erase(std::string_view key) { map_.erase(std::string(key)); }

    QString name() const { return text("name"); }
    QString unit() const { return text("unit"); }
    // "calculation_method", else "calc_method", else "calc" (the first that is present and not empty).
    QString calculation_method() const;
    // The parameter map; an empty map when missing or not a map.
    Json parameters() const;
    void set_parameters(Json parameters);

    friend bool operator==(const SublayerPayload&, const SublayerPayload&) = default;

private:
    Json map_;
};

} // namespace kelvoran
