#pragma once
// A Cut-out item keeps no sub-components of its own: given some, they move to a linked Area item
// that measures the same polygons (an "Area twin" per cut-out). These are the record changes; the
// window re-sorts, activates and redraws around them.

#include <QString>

#include "kelvoran/project/item_record.h"
#include "kelvoran/project/measurement_record.h"
#include <compare>
#include <functional>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

namespace kelvoran {

// What a twin is told apart by: item, PDF key, page and its points rounded to 3 decimals (halves
// to even).
struct CutoutTwinKey
{
    int item_index = -1;
    QString pdf_key;
    int page_index = 0;
    std::vector<std::pair<double, double>> points;

    friend std::partial_ordering operator<=>(const CutoutTwinKey&, const CutoutTwinKey&) = default;
    friend bool operator==(const CutoutTwinKey&, const CutoutTwinKey&) = default;
};

CutoutTwinKey cutout_twin_key(int item_index, const Measurement& measurement);

struct CutoutPromotionContext
{
    // Scene units per metre of a PDF key; 0 when it has no scale.
    std::function<double(const QString& pdf_key)> scale;
    // The window's measurement counter: the next id, advanced by every twin.
    int* next_measurement_id = nullptr;
    // The default Area unit of the project's unit system.
    QString area_unit;
    // A new item code of a class.
    std::function<QString(const QString& evs_class)> assign_evs_code;
    // A new link text ("cutout-area-..."); make_cutout_area_link_id when not given.
    std::function<QString()> new_link;
};

// The Area item made for a Cut-out item that has none: its name, colour, opacity and codes, the
// link and a copy of the rows; the first row class, when one has a class, as its class with a new
// code.
Item new_linked_area_item(const Item& cutout, const std::vector<Json>& rows, const QString& link,
                          const CutoutPromotionContext& context);

// Appends a twin for every cut-out of the Cut-out item (only those with the given ids when a set
// is given) that has 3 points or more and no twin of the Area item yet, and empties the Cut-out
// item's sub-components. The indices of the new twins in measurements; none for an invalid index.
std::optional<std::vector<std::size_t>>
create_area_twins_for_cutouts(std::vector<Item>& items, std::vector<Measurement>& measurements,
                              int cutout_item_index, int area_item_index,
                              const std::optional<std::set<int>>& cutout_ids,
                              const CutoutPromotionContext& context);

struct CutoutPromotion
{
    std::size_t area_item_index = 0;
    bool created_item = false;
    std::vector<std::size_t> twins;
};

// The rows go to the linked Area item (found, or made and appended), which gets a twin for each
// cut-out; none for an invalid index or an item that is not a Cut-out.
std::optional<CutoutPromotion> promote_cutout_to_area(std::vector<Item>& items,
                                                      std::vector<Measurement>& measurements,
                                                      int cutout_item_index, const std::vector<Json>& rows,
                                                      const CutoutPromotionContext& context);

} // namespace kelvoran
