#pragma once

#include <QString>

// Lets tests point the program at an in-process stand-in on a random port.
// Production code never includes this header.
namespace qel::AppConfig::Testing {

void setApiBase(const QString &base);
void setSupabaseURL(const QString &url);
void setSupabaseAnonKey(const QString &key);
void reset();

} // namespace qel::AppConfig::Testing
