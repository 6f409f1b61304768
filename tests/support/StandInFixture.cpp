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
    // References taken from standIn() before this dangle afterwards.
    m_standIn.reset();
    m_standIn = std::make_unique<standin::StandInService>();
    // A port of its own: the old one may still be held by connections that are closing.
    ASSERT_TRUE(m_standIn->listen(0)) << m_standIn->errorString().toStdString();
    AppConfig::Testing::setApiBase(m_standIn->baseUrl());
    AppConfig::Testing::setSupabaseURL(m_standIn->baseUrl());
}

QStringList StandInTest::requestsNamingProject(const QString &projectId, qsizetype first)
{
    QStringList named;
    const QList<standin::RecordedRequest> &all = m_standIn->requests();
    for (qsizetype i = first; i < all.size(); ++i) {
        const standin::RecordedRequest &request = all.at(i);
        // A request naming the project in both places is listed once. An empty id would match
        // requests that carry no projectId.
        if (request.query.queryItemValue(QStringLiteral("projectId")) == projectId
            || request.json.value(QLatin1StringView("projectId")).toString() == projectId)
            named.append(QString::fromLatin1(request.method) + u' ' + request.path);
    }
    return named;
}

void StandInTest::TearDown()
{
    APIClient::shared().setAccessToken({});
    APIClient::shared().setOnUnauthorized({});
    AppConfig::Testing::reset();
    m_standIn.reset();
}

} // namespace qel::test
