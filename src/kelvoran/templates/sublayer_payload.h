#pragma once
// One sub-component of an item or a template, as the files hold it: an ordered map whose keys keep
// their order and whose unknown keys travel along unchanged. Editors read and write the keys they
// show and copy the rest, so a key written by a newer program or another subsystem is never lost.

#include "kelvoran/base/json_io.h"

#include <QString>

#include <string_view>

namespace kelvoran {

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
