#pragma once

#include <QString>

// The values that tie this build to one deployment of the service, fixed at build time.
namespace qel::AppConfig {

QString appVersion();
// Origins without a trailing "/": paths are appended by plain concatenation.
QString apiBase();
QString supabaseURL();
QString supabaseAnonKey();
QString userAgent();

} // namespace qel::AppConfig
