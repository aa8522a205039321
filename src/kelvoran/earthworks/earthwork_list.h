#pragma once
// What the earthwork tree shows, decided without widgets: earthworks that share one definition (the
// earthwork group key) form one bucket and one row; level marks get none. Also the widening of a
// row choice to every earthwork of the same definition, which highlight and isolate act on.

#include "kelvoran/base/json_io.h"
#include "kelvoran/project/earthwork_record.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <set>
#include <vector>

namespace kelvoran {

// Looks of the earthwork tree's rows.
inline constexpr const char* kEarthRowBackground = "#2e2e2e";
inline constexpr const char* kEarthHiddenText = "#aaaaaa";
inline constexpr const char* kEarthHiddenBackground = "#3a1e1e";
inline constexpr const char* kEarthHighlightBackground = "#183a25";
inline constexpr const char* kEarthIsolateBackground = "#17395c";

struct EarthworkBucket
{
    QString key;
    // Indices into the earthwork list, in list order; the first represents the bucket.
    std::vector<int> members;
};

// The buckets in the order their first member stands in the list; each key is computed once, or
// taken from keys (the signature key of each earthwork, in list order) when the caller has them.
std::vector<EarthworkBucket> earthwork_buckets(const std::vector<EarthworkMeasurement>& earthworks,
                                               const std::vector<QString>* keys = nullptr);

struct EarthworkListState
{
    std::set<int> hidden;
    std::set<int> highlight;
    std::set<int> isolate;
    // The earthwork whose row is shown bold.
    std::optional<int> current_id;
    // Earthwork group key to group name.
    Json groups = Json::object();
};

struct EarthworkTreeRow
{
    int first_index = -1;
    int first_id = -1;
    std::vector<int> ids;
    QString text;
    QString tooltip;
    QString text_color;
    QString background;
    bool visible = true;
    bool bold = false;
    // The group the row stands under; empty for the top level.
    QString group;
};

// "{name}", then " ({n})" for a bucket of n > 1, then " ({k} sub)" for k > 0 sub-rows.
QString earthwork_row_text(const QString& name, std::size_t members, std::size_t subrows);

// The row of one bucket (members not empty, every index valid).
EarthworkTreeRow earthwork_tree_row(const std::vector<EarthworkMeasurement>& earthworks,
                                    const EarthworkBucket& bucket, const EarthworkListState& state);

std::vector<EarthworkTreeRow> earthwork_tree_rows(const std::vector<EarthworkMeasurement>& earthworks,
                                                  const EarthworkListState& state,
                                                  const std::vector<QString>* keys = nullptr);

// The ids of the earthworks at the indices, widened to every earthwork of the project whose group
// key is one of theirs; ids below 0 dropped. Invalid indices are skipped.
std::set<int> widen_earthwork_focus(const std::vector<EarthworkMeasurement>& earthworks,
                                    const std::vector<int>& indices);

// The eye rule over a set of members: all hidden shows them all, otherwise they are all hidden.
// Returns true when the members end up visible.
bool toggle_earthwork_members_hidden(std::set<int>& hidden, const std::vector<int>& ids);

} // namespace kelvoran
