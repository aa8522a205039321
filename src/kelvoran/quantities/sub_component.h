#pragma once
// One sub-component as the quantity engine sees it, and its conversion from the stored row. The
// stored row (a SublayerPayload map) carries whatever its writers put there; the engine's form keeps
// only what quantities are computed from, numbers only in its parameters.

#include "kelvoran/base/json_io.h"

#include <QString>

#include <map>
#include <optional>

namespace kelvoran {

using SubComponentParameters = std::map<QString, double>;

struct SubComponent
{
    QString name;
    QString unit;
    QString calculation_method;
    SubComponentParameters parameters;
    QString evs_class;
    QString evs_code;
    QString footprint_mode = QStringLiteral("all");
    QString custom_formula;
    // Travel with the row for the budget; compute does not read them.
    bool use_net_area = false;
    QString facade_area_mode = QStringLiteral("item");

    // A parameter; nothing when absent.
    std::optional<double> parameter(const QString& key) const;
    // A parameter; `fallback` when absent or 0.
    double parameter_or(const QString& key, double fallback = 0.0) const;
    // The same for a key the code names: the calculator asks for several per row and measurement,
    // and a row holds a handful, so no text is made for the key.
    std::optional<double> parameter(QLatin1StringView key) const;
    double parameter_or(QLatin1StringView key, double fallback = 0.0) const;

    // The stored row of the eight engine fields (name, unit, calculation_method, parameters,
    // evs_class, evs_code, footprint_mode, custom_formula), under their own keys.
    Json to_dict() const;

    friend bool operator==(const SubComponent&, const SubComponent&) = default;
};

// The footprint modes the engine and the budget know; any other text reads as "all".
bool is_known_footprint_mode(const QString& lowered_mode);

// The engine's form of a stored row. Missing keys take their defaults; parameters that do not read
// as finite numbers are dropped; a thickness missing from the parameters comes from the top-level
// `thickness`, else from the first "<n> mm" in the name; a missing class comes from the name's
// keywords. Never throws: anything that is not a map gives a row of defaults.
SubComponent _dict_to_subcomponent(const Json& payload);

// A stored number as the engine reads it: numbers, flags and numeric text; nothing for text that
// is no number, for lists and maps, and for NaN or infinity, which count as absent.
std::optional<double> engine_real(const Json& value);

} // namespace kelvoran
