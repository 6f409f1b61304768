#include "support/StandInFixture.h"

#include "service/APIClient.h"
#include "service/AppConfigTesting.h"

namespace qel::test {

void StandInTest::SetUp()
{
    m_standIn = std::make_unique<standin::StandInService>();
    ASSERT_TRUE(m_standIn->listen(0)) << m_standIn->errorString().toStdString();
    AppConfig::Testing::setApiBase(m_standIn->baseUrl());
    AppConfig::Testing::setSupabaseURL(m_standIn->baseUrl());
    APIClient::shared().setAccessToken({});
    APIClient::shared().setOnUnauthorized({});
}

void StandInTest::restartStandIn()
{
    m_standIn.reset();
    m_standIn = std::make_unique<standin::StandInService>();
    // A port of its own: the old one may still be held by connections that are closing.
    ASSERT_TRUE(m_standIn->listen(0)) << m_standIn->errorString().toStdString();
    AppConfig::Testing::setApiBase(m_standIn->baseUrl());
    AppConfig::Testing::setSupabaseURL(m_standIn->baseUrl());
}

void StandInTest::TearDown()
{
    APIClient::shared().setAccessToken({});
    APIClient::shared().setOnUnauthorized({});
    AppConfig::Testing::reset();
    m_standIn.reset();
}

} // namespace qel::test
