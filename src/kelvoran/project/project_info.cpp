/*
 * Holds the key lists of the project information map and rebuilds the map from a file or from
 * typed contact texts. Both rebuilds loop over these lists, so a key added there is handled by
 * them without further code.
 */
#include "kelvoran/project/project_info.h"

#include "kelvoran/project/project_reader.h"

namespace kelvoran {

const std::array<std::string_view, PROJECT_INFO_KEY_COUNT>& project_info_keys()
{
    static const std::array<std::string_view, PROJECT_INFO_KEY_COUNT> keys = {
        "project_name",
        "project_address",
        "client_name",
        "client_email",
        "client_phone",
        "user_name",
        "user_role",
        "user_email",
        "user_phone",
        "email_signature",
        "email_signature_image_name",
        "email_signature_image_mime",
        "email_signature_image_data",
        "email_signature_image_width",
    };
    return keys;
}

const std::array<std::string_view, PROJECT_CONTACT_KEY_COUNT>& project_contact_keys()
{
    static const std::array<std::string_view, PROJECT_CONTACT_KEY_COUNT> keys = [] {
        std::array<std::string_view, PROJECT_CONTACT_KEY_COUNT> out{};
        // The contact keys are the leading entries of the full list, so inserting or moving a key
        // among its first nine changes what the dialog edits.
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = project_info_keys()[i];
        return out;
    }();
    return keys;
}

namespace {

using restore_value::member_text;
using restore_value::text_or;

} // namespace

Json project_info_from_file(const Json& saved_info, const Json& top_level_name)
{
    Json info = Json::object();
    if (saved_info.is_object()) {
        // Looping over the known keys, not the saved ones, drops unknown keys and fills in missing
        // ones.
        for (const std::string_view key : project_info_keys())
            info[std::string(key)] = to_json(member_text(saved_info, key));
    } else {
        info["project_name"] = to_json(text_or(top_level_name));
    }
    return info;
}

Json project_info_with_contacts(const Json& given, const std::map<std::string, QString>& typed)
{
    Json info = given.is_object() ? given : Json::object();
    const QString signature = member_text(given, "email_signature");
    for (const std::string_view key : project_contact_keys()) {
        const auto it = typed.find(std::string(key));
        // Typed "  Site 4 " is stored as "Site 4". Entries of typed under other keys are ignored.
        info[std::string(key)] = to_json(it == typed.end() ? QString() : it->second.trimmed());
    }
    info["email_signature"] = to_json(signature);
    return info;
}

} // namespace kelvoran
