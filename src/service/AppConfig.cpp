/*
 * Answers the service addresses and key from a test's override if one is set, else from the value
 * built in, looked up anew on each call.
 */
#include "service/AppConfig.h"
#include "service/AppConfigTesting.h"

#include "service/AppConfigValues.h"

#include <optional>

using namespace Qt::StringLiterals;

namespace qel::AppConfig {
namespace {

// Presence decides, not content: an override set to an empty string still hides the built-in
// value.
struct Overrides {
    std::optional<QString> apiBase;
    std::optional<QString> supabaseURL;
    std::optional<QString> supabaseAnonKey;
};

Overrides &overrides()
{
    static Overrides values;
    return values;
}

} // namespace

QString appVersion()
{
    return u"0.4.29"_s;
}

QString apiBase()
{
    return overrides().apiBase.value_or(QStringLiteral(QEL_CONFIG_API_BASE));
}

QString supabaseURL()
{
    return overrides().supabaseURL.value_or(QStringLiteral(QEL_CONFIG_SUPABASE_URL));
}

QString supabaseAnonKey()
{
    return overrides().supabaseAnonKey.value_or(QStringLiteral(QEL_CONFIG_SUPABASE_ANON_KEY));
}

QString userAgent()
{
    return u"QELDesktop/"_s + appVersion();
}

namespace Testing {

void setApiBase(const QString &base)
{
    // Kept as given: a trailing "/" would double the one that begins each path.
    overrides().apiBase = base;
}

void setSupabaseURL(const QString &url)
{
    overrides().supabaseURL = url;
}

void setSupabaseAnonKey(const QString &key)
{
    overrides().supabaseAnonKey = key;
}

void reset()
{
    // All three become absent again, so the built-in values return.
    overrides() = {};
}

} // namespace Testing
} // namespace qel::AppConfig
