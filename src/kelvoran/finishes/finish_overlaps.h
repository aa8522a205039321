#pragma once
// Duplicate finish layers: per finish layer item name and page, every layer is held against the
// same-name layers of lower id on its page; one that lies on them (by share of its length) or
// crosses one is reported, once per pair, for the later layer. Plain values in and out; the
// window's chooser, list and review are in ui/finishes/finish_overlap_review.h.

#include <QString>

#include "kelvoran/project/item_record.h"
#include "kelvoran/project/measurement_record.h"
#include <functional>
#include <map>
#include <set>
#include <vector>

namespace kelvoran::finishes {

inline constexpr double kFinishOverlapThreshold = 0.9;

struct FinishOverlapIssue
{
    int measurement_id = 0;
    // The earlier layers it lies on, ascending; for a crossing, those it crosses or touches.
    std::vector<int> overlap_ids;
    // The share of its length on earlier layers; 1 for a crossing.
    double ratio = 0.0;
    // "overlap" or "crossing".
    QString issue_kind;
    QString item_name;
    QString pdf_path;
    int page_index = 0;

    friend bool operator==(const FinishOverlapIssue&, const FinishOverlapIssue&) = default;
};

// How the earlier layers are found for each one: through a grid of their segments (what the
// window uses), or by walking every one of them (kept to hold the grid against).
enum class OverlapLookup {
    Grid,
    Walk,
};

// A Wall measurement of an item drawn as a finish layer, with a valid item index.
bool is_checked_finish_layer(const std::vector<Item>& items, const Measurement& m);

// The number of such measurements per item index.
std::map<int, int> finish_layer_counts_by_item(const std::vector<Item>& items,
                                               const std::vector<Measurement>& measurements);

// The issues among the finish layers of the given items (all when the set is empty), grouped by
// case-folded trimmed item name, PDF and page in the order the groups are first met; within a
// group by ascending id. Items without a name, groups of one layer, pages whose scale (scene units
// per metre, from scale_of) is not positive, and layers with fewer than two or non-finite points
// are passed over.
std::vector<FinishOverlapIssue> find_finish_layer_overlap_issues(
    const std::vector<Item>& items, const std::vector<Measurement>& measurements,
    const std::function<double(const QString&)>& scale_of, double threshold = kFinishOverlapThreshold,
    const std::set<int>& item_indices = {}, OverlapLookup lookup = OverlapLookup::Grid);

// The list row of an issue: "Plaster | mid 12 overlaps 7 | 100% | plan.pdf p.1", with at most four
// ids and "crossing" in place of the share. The PDF is named by pdf_name, or when that is empty by
// the last path part of its key.
QString finish_overlap_row_text(const FinishOverlapIssue& issue, const QString& pdf_name = QString());

} // namespace kelvoran::finishes
