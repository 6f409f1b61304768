#pragma once

#include <QString>

namespace qel::bench {

// The numbered line of a Flutter build's log as the benchmarks stream it: every tenth a Dart
// error (300 distinct ones over and over), the rest progress, blank, device and compiler lines.
inline QString buildLogLine(qint64 number)
{
    using namespace Qt::StringLiterals;
    switch (number % 10) {
    case 0:
        return u"lib/feature_%1/view.dart:12:7: Error: The getter 'x%1' isn't defined."_s.arg(number % 300);
    case 1:
        return u"Running Gradle task 'assembleDebug'... %1"_s.arg(number);
    case 2:
        return u"   "_s;
    case 3:
        return u"I/flutter ( 4242): frame %1 rendered in 3 ms"_s.arg(number);
    default:
        return u"[   +%1 ms] executing: compile step %1 of the kernel snapshot"_s.arg(number);
    }
}

} // namespace qel::bench
