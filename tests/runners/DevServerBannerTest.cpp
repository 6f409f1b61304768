/*
 * Checks what is read out of a dev server's output, line by line: the address it serves and
 * whether it is ready. The two answers are independent, so a server may be ready with no known
 * address, or have one before it is ready. The output can carry lines of other servers too. Where
 * the listening ports are known, they decide which address is the server's own; where they are
 * not, the wording and order of Next.js's banner do.
 */
#include "workspace/runners/DevServerBanner.h"

#include "support/TestCases.h"

#include <QSet>
#include <QStringList>

#include <gtest/gtest.h>

using namespace qel;
using namespace Qt::StringLiterals;

namespace {

struct BannerCase {
    const char *name;
    QStringList lines;
    // No value where the lines can't prove whose address they show. Vite's Local line is such a
    // case, as another server in the same output could print the same form.
    std::optional<QString> address;
    // Set by a banner's own wording, such as "✓ Ready in 1234ms", "ready - started server on" or
    // Vite's "ready in 300 ms". The word alone isn't enough: "database ready" and "GET /ready 200
    // in 3ms" leave it false.
    bool ready;
};

class DevServerBannerTest : public ::testing::TestWithParam<BannerCase>
{
};

TEST_P(DevServerBannerTest, TakesTheAddressAndTheReadinessFromTheServersOwnBannerOnly)
{
    DevServerBanner banner;
    // The order of the lines matters, as the banner keeps state between calls: the same Local line
    // counts below a heading but not above it.
    for (const QString &line : GetParam().lines)
        banner.read(line);
    // The empty set stands for ports that aren't known, not for a server that listens on none.
    EXPECT_EQ(banner.addressOn({}), GetParam().address);
    EXPECT_EQ(banner.ready(), GetParam().ready);
}

// With the ports the server listens on unseen, as in every row here: only Next.js's own banner
// tells its address.
INSTANTIATE_TEST_SUITE_P(
    Lines, DevServerBannerTest,
    ::testing::Values(
        BannerCase{"NextJs15",
                   {u"   ▲ Next.js 15.1.0"_s, u"   - Local:        http://localhost:3000"_s,
                    u"   - Network:      http://192.168.1.4:3000"_s, u""_s, u" ✓ Starting..."_s,
                    u" ✓ Ready in 1234ms"_s},
                   u"http://localhost:3000"_s,
                   true},
        BannerCase{"NextJs14WithEnvironments",
                   {u"  ▲ Next.js 14.2.35"_s, u"  - Environments: .env.local"_s,
                    u"  - Local:        http://127.0.0.1:3000"_s, u" ✓ Ready in 2.1s"_s},
                   u"http://127.0.0.1:3000"_s,
                   true},
        BannerCase{"NextJs12",
                   {u"ready - started server on 0.0.0.0:3001, url: http://localhost:3001"_s},
                   u"http://localhost:3001"_s,
                   true},
        BannerCase{"NextJs13_4",
                   {u"- ready started server on [::]:3000, url: http://localhost:3000"_s},
                   u"http://localhost:3000"_s,
                   true},
        BannerCase{"StartedServerOnItsAddress",
                   {u"ready - started server on http://localhost:4100"_s},
                   u"http://localhost:4100"_s,
                   true},
        BannerCase{"ViteCannotBeTold",
                   {u"  VITE v5.0.0  ready in 300 ms"_s, u""_s, u"  ➜  Local:   http://localhost:5173/"_s,
                    u"  ➜  Network: use --host to expose"_s},
                   std::nullopt,
                   true},
        BannerCase{"AnotherServersAddressBeforeTheBanner",
                   {u"loading todos from http://localhost:8787/api/todos"_s, u"   ▲ Next.js 14.2.5"_s,
                    u"- Local: http://localhost:3000"_s},
                   u"http://localhost:3000"_s,
                   false},
        BannerCase{
            "AnotherBannerAfterTheFirst",
            {u"   ▲ Next.js 14.2.5"_s, u"- Local: http://localhost:3000"_s, u"  ➜  Local:   http://localhost:8787/"_s},
            u"http://localhost:3000"_s,
            false},
        BannerCase{"ASecondNextStyleLineInTheBannerIsAnothers",
                   {u"   ▲ Next.js 14.2.5"_s, u"   - Local:        http://localhost:3000"_s,
                    u"   - Local:        http://localhost:8787"_s},
                   u"http://localhost:3000"_s,
                   false},
        BannerCase{"AnotherServersLocalLineBeforeNextJs",
                   {u"  ➜  Local:   http://localhost:8787/"_s, u"   - Local:        http://localhost:8788"_s,
                    u"   ▲ Next.js 15.1.0"_s, u"   - Local:        http://localhost:3000"_s, u" ✓ Ready in 1234ms"_s},
                   u"http://localhost:3000"_s,
                   true},
        BannerCase{"ANextStyleLineWithoutTheHeadingCannotBeTold",
                   {u"   - Local:        http://localhost:8787"_s, u" ✓ Ready in 1234ms"_s},
                   std::nullopt,
                   true},
        BannerCase{"ALineAfterTheBannerEndsIt",
                   {u"   ▲ Next.js 15.1.0"_s, u"loading todos"_s, u"   - Local:        http://localhost:8787"_s},
                   std::nullopt,
                   false},
        BannerCase{"NextJsOnItsNextPort",
                   {u" ⚠ Port 3000 is in use, trying 3001 instead."_s, u"  ▲ Next.js 14.2.5"_s,
                    u"   - Local:        http://localhost:3001"_s},
                   u"http://localhost:3001"_s,
                   false},
        BannerCase{"AWordOfReadinessThatIsNoBanner",
                   {u"database ready"_s, u"Server ready on http://localhost:3000"_s, u"GET /ready 200 in 3ms"_s},
                   std::nullopt,
                   false},
        BannerCase{"Nothing", {u"> next dev"_s}, std::nullopt, false}),
    CaseName());

struct PortCase {
    const char *name;
    QStringList lines;
    QSet<quint16> listening; // the ports the server's own processes listen on
    std::optional<QString> address;
};

class BannerPortTest : public ::testing::TestWithParam<PortCase>
{
};

// Where the ports the server's processes listen on are known, an address on none of them is
// another program's, however late or in whatever form it came.
TEST_P(BannerPortTest, TakesTheAddressOnAPortTheServerListensOn)
{
    DevServerBanner banner;
    for (const QString &line : GetParam().lines)
        banner.read(line);
    // With {3000} the address on 8787 is passed over whether it came before or after the one on
    // 3000. With an empty set the text decides, as in the first table.
    EXPECT_EQ(banner.addressOn(GetParam().listening), GetParam().address);
}

const QString kHeading = u"   ▲ Next.js 14.2.5"_s;
// Differs from the line below in the port alone, so the wording can't tell the two apart; only the
// listening ports, or the place below the heading, can.
const QString kOwn = u"   - Local:        http://localhost:3000"_s;
const QString kAnothersNextForm = u"   - Local:        http://localhost:8787"_s;
const QString kAnothersArrowForm = u"  ➜  Local:   http://localhost:8787/"_s;

INSTANTIATE_TEST_SUITE_P(
    Ports, BannerPortTest,
    ::testing::Values(PortCase{"own_banner_ports_seen", {kHeading, kOwn}, {3000}, u"http://localhost:3000"_s},
                      PortCase{"own_banner_ports_unseen", {kHeading, kOwn}, {}, u"http://localhost:3000"_s},
                      PortCase{"another_next_form_after_its_own_ports_seen",
                               {kHeading, kOwn, kAnothersNextForm},
                               {3000},
                               u"http://localhost:3000"_s},
                      PortCase{"another_next_form_before_its_own_ports_seen",
                               {kAnothersNextForm, kHeading, kOwn},
                               {3000},
                               u"http://localhost:3000"_s},
                      PortCase{"another_next_form_ports_unseen", {kAnothersNextForm}, {}, std::nullopt},
                      PortCase{"another_arrow_form_ports_unseen", {kAnothersArrowForm}, {}, std::nullopt},
                      PortCase{"another_arrow_form_after_its_own_ports_unseen",
                               {kHeading, kOwn, kAnothersArrowForm},
                               {},
                               u"http://localhost:3000"_s},
                      PortCase{"its_own_among_several_ports",
                               {kHeading, kOwn, kAnothersNextForm},
                               {3000, 41234},
                               u"http://localhost:3000"_s},
                      // The banner's own address on none of the ports: another program printed Next.js's banner.
                      PortCase{"a_banner_on_none_of_its_ports", {kHeading, kAnothersNextForm}, {3000}, std::nullopt},
                      PortCase{"another_next_form_on_none_of_its_ports", {kAnothersNextForm}, {4000}, std::nullopt},
                      PortCase{"arrow_form_on_its_port",
                               {kAnothersArrowForm, kHeading, kAnothersNextForm},
                               {8787},
                               u"http://localhost:8787"_s},
                      PortCase{"no_address_given", {u"> next dev"_s}, {3000}, std::nullopt}),
    CaseName());

} // namespace
