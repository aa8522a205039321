#pragma once
// The rules of building an item's layers from the price book's material rules: the builder's eight
// methods, a layer made from a rule, a layer's thickness and the sum of the footprint layers, and
// the rule filter. The dialog (ui/prices/pricebook_builder.h) shows and edits what these decide.

#include "kelvoran/prices/price_book.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace kelvoran {

// The layer's transient key: true when the layer counts in the footprint sum.
inline constexpr const char* kFootprintIncludeKey = "_fp_include";

// "area", "volume", "area*thickness", "area * layers", "length", "length / step", "wall_length*2",
// "custom", in the order the method combo offers them.
const QStringList& builder_methods();

// A method text trimmed, lower-cased and without blanks, read as one of the eight; anything else
// (empty text included) is "area".
QString norm_builder_method(const QString& method);

// A rule's type: its "type", or its "tool" when it has no "type" key.
QString builder_rule_type(const PriceRule& rule);

// Whether a rule passes the category, tool and search filters (each empty for none).
bool builder_rule_passes(const PriceRule& rule, const QString& category, const QString& tool,
                         const QString& search);

// A new layer from a material rule (name, unit, code as class and code, method, parameters, net flag,
// type; a rule's formula makes it a "custom" layer); counted in the footprint.
Json builder_layer_from_rule(const PriceRule& rule);

// Its thickness in metres: "thickness", else the parameters' "thickness", else 0 (also for what
// does not read as a finite number).
double builder_layer_thickness_m(const Json& layer);

// The summed thickness of the layers counted in the footprint (the key true or absent).
double builder_footprint_sum_m(const std::vector<Json>& layers);

// The method the user picked. Any method but "custom" drops the layer's formula (custom_formula,
// formula and the parameters' formula): the construction tab reads a row that keeps a formula as a
// custom row, whatever its method says.
void set_builder_layer_method(Json& layer, const QString& method);

// The layer's thickness in millimetres, stored in metres on the layer and its parameters.
void set_builder_layer_thickness_mm(Json& layer, double millimetres);

// The layers as the caller gets them: deep copies without the transient key.
std::vector<Json> builder_result_layers(const std::vector<Json>& layers);

} // namespace kelvoran
