#pragma once

#include <QString>

#include <functional>

// Lets a test make the program's file writes fail as a full or broken disk would, change the disk
// just before a read, or run writes on a file system that cannot swap two names. Production code never includes this
// header.
namespace qel::FileIO::Testing {

// While set, a write of a file's content whose path the fault answers with an error number (ENOSPC,
// say) fails with that error before anything is written; 0 lets the write go on. Called on the
// thread that writes. An empty function clears it.
void setWriteFault(std::function<int(const QString &path)> fault);

// While set, called with the path a file is about to be read from, once whatever the caller looked
// at is over and just before the file is opened: a test puts a link in place there. On the thread
// that reads; an empty function clears it.
void setBeforeRead(std::function<void(const QString &path)> probe);

// While on, FileIO::swapIntoPlace answers as such a file system does (EINVAL), moving nothing.
void refuseSwaps(bool refuse);

} // namespace qel::FileIO::Testing
