#pragma once
// The fixture of the tests that talk to the local SMTP peers: skipped with the reason when the
// peers or the certificates cannot be made here.

#include "mail_test_servers.h"

#include <gtest/gtest.h>

namespace kelvoran::test {

class MailServerFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString missing = mail_servers_missing();
        if (!missing.isEmpty())
            GTEST_SKIP() << missing.toStdString();
        QString error;
        certs_ = test_certificates(&error);
        if (certs_ == nullptr)
            GTEST_SKIP() << "no test certificates: " << error.toStdString();
    }

    const TestCertificates* certs_ = nullptr;
};

} // namespace kelvoran::test
