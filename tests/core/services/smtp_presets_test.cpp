/*
 * Pins the table of SMTP presets and the lookup that finds a preset from the fields of a form. A
 * position in the table is what the lookup returns and what the hint takes, so the order matters
 * as much as the values.
 */
#include "kelvoran/services/smtp_presets.h"

#include <gtest/gtest.h>

namespace {

using namespace kelvoran::services;

TEST(SmtpPresets, TenProvidersInTheirOrderWithTheirSecurity)
{
    struct Expected
    {
        const char* name;
        int port;
        bool use_ssl;
    };
    const std::vector<Expected> expected = {
        {"Custom", 0, true},
        {"Zone.ee", 465, true},
        {"Veebimajutus.ee", 465, true},
        {"Gmail", 465, true},
        {"Outlook / Microsoft 365", 587, false},
        {"Yahoo", 465, true},
        {"iCloud", 587, false},
        {"SendGrid", 587, false},
        {"Mailgun", 587, false},
        {"Mailgun EU", 587, false},
    };
    const auto& presets = smtp_presets();
    // Has to stop the test here, because the loop uses the same index for both lists.
    ASSERT_EQ(presets.size(), expected.size());
    for (std::size_t i = 0; i < presets.size(); ++i) {
        EXPECT_EQ(presets[i].name, expected[i].name);
        // "Custom" has no host and stands for fields that match nothing, so the port and security
        // in its row are not compared.
        if (i == 0) {
            EXPECT_TRUE(presets[i].host.isEmpty());
            continue;
        }
        EXPECT_EQ(presets[i].port, expected[i].port) << expected[i].name;
        EXPECT_EQ(presets[i].use_ssl, expected[i].use_ssl) << expected[i].name;
        EXPECT_FALSE(presets[i].host.isEmpty());
        // Each preset must find itself again, so no two may share host, port and security.
        EXPECT_EQ(matching_smtp_preset(presets[i].host, presets[i].port, presets[i].use_ssl), int(i));
    }
}

TEST(SmtpPresets, FieldsMatchAPresetOnlyWhenHostPortAndSecurityAllAgree)
{
    struct Case
    {
        const char* host;
        int port;
        bool use_ssl;
        int preset;
        const char* hint;
    };
    // Host capitals and outer spaces do not count, but one differing port or security mode gives
    // 0. The 465 row with STARTTLS shows this for Gmail.
    const std::vector<Case> cases = {
        {" SMTP.GMAIL.COM ", 465, true, 3,
         "Security mode: SSL/TLS. Google accounts usually require an app password."},
        {"smtp.gmail.com", 587, true, 0, "Security mode: SSL/TLS."},
        {"smtp.gmail.com", 465, false, 0, "Security mode: STARTTLS."},
        {"smtp.office365.com", 587, false, 4,
         "Security mode: STARTTLS. Uses STARTTLS. SMTP AUTH must be enabled for the mailbox."},
        {"", 0, true, 0, "Security mode: SSL/TLS."},
        {"mail.example.com", 465, true, 0, "Security mode: SSL/TLS."},
    };
    for (const Case& c : cases) {
        const int preset = matching_smtp_preset(c.host, c.port, c.use_ssl);
        EXPECT_EQ(preset, c.preset) << c.host;
        // The mode sentence follows use_ssl and the rest follows the preset, so preset 0 gives the
        // mode alone.
        EXPECT_EQ(smtp_security_hint(c.use_ssl, preset), c.hint) << c.host;
    }
}

} // namespace
