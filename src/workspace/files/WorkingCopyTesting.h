#pragma once

#include <QString>

#include <functional>

// Lets a test change the disk at the one moment no pass can: between a write's look at a file and
// its rename. Production code never includes this header.
namespace qel::WorkingCopyTesting {

// Called with the file's project path on the thread that writes, just before the file is looked at
// for the last time; nothing to clear it.
void setBeforeReplace(std::function<void(const QString &path)> probe);

} // namespace qel::WorkingCopyTesting
