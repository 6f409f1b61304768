#pragma once

#include <QString>

#include <functional>

// Lets a test change the disk at the moments no pass can: before a write's last look at a file,
// between that look and its rename, between a swap and the look at what came out, between the
// rename and what the write records of the file, and just before what came out moves to wait.
// Production code never includes this header.
namespace qel::WorkingCopyTesting {

// Called with the file's project path on the thread that writes, just before the file is looked at
// for the last time; nothing to clear it.
void setBeforeReplace(std::function<void(const QString &path)> probe);
// Called the same way once the last look is over, just before the written file takes its place.
void setAfterLastLook(std::function<void(const QString &path)> probe);
// Called the same way once the written file and what stood there swapped names, before what came out
// is looked at.
void setAfterSwap(std::function<void(const QString &path)> probe);
// Called the same way once the written file took its place, before the write records it.
void setAfterMove(std::function<void(const QString &path)> probe);
// Called the same way once what came out of a swap is to wait and its folder was reached, just
// before it moves into ".qel/swapped-out".
void setBeforeWait(std::function<void(const QString &path)> probe);

} // namespace qel::WorkingCopyTesting
