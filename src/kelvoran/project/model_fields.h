#pragma once
// The field tables of the take-off records, for the code that writes and reads their stored form:
// each record's fields in declared order, which is the order of the project file and the undo history.

#include "kelvoran/project/models.h"

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kelvoran {

// One field of a record: its stored name, the member it lives in, and whether it has no default
// (a stored map without it cannot become a record).
template <typename Record> struct FieldDescriptor
{
    using Member =
        std::variant<QString Record::*, double Record::*, int Record::*, bool Record::*, Rgb Record::*,
                     PointList Record::*, std::optional<std::vector<PointList>> Record::*,
                     std::optional<int> Record::*, std::vector<int> Record::*, std::vector<Json> Record::*,
                     std::vector<ContactEntry> Record::*>;

    std::string_view name;
    Member member;
    bool required = false;
};

// The fields of each record in declared order.
const std::vector<FieldDescriptor<Item>>& item_fields();
const std::vector<FieldDescriptor<Measurement>>& measurement_fields();
const std::vector<FieldDescriptor<EarthworkMeasurement>>& earthwork_fields();
const std::vector<FieldDescriptor<Phase>>& phase_fields();
const std::vector<FieldDescriptor<ContactEntry>>& contact_entry_fields();
const std::vector<FieldDescriptor<ContactGroup>>& contact_group_fields();

template <typename Record> const std::vector<FieldDescriptor<Record>>& record_fields();
template <> inline const std::vector<FieldDescriptor<Item>>& record_fields<Item>()
{
    return item_fields();
}
template <> inline const std::vector<FieldDescriptor<Measurement>>& record_fields<Measurement>()
{
    return measurement_fields();
}
template <>
inline const std::vector<FieldDescriptor<EarthworkMeasurement>>& record_fields<EarthworkMeasurement>()
{
    return earthwork_fields();
}
template <> inline const std::vector<FieldDescriptor<Phase>>& record_fields<Phase>()
{
    return phase_fields();
}
template <> inline const std::vector<FieldDescriptor<ContactEntry>>& record_fields<ContactEntry>()
{
    return contact_entry_fields();
}
template <> inline const std::vector<FieldDescriptor<ContactGroup>>& record_fields<ContactGroup>()
{
    return contact_group_fields();
}

template <typename Record> std::vector<std::string> field_names()
{
    std::vector<std::string> names;
    for (const auto& field : record_fields<Record>())
        names.emplace_back(field.name);
    return names;
}

template <typename Record> bool is_field_name(std::string_view name)
{
    for (const auto& field : record_fields<Record>()) {
        if (field.name == name)
            return true;
    }
    return false;
}

} // namespace kelvoran
