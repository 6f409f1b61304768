#pragma once

#include <QString>

#include <functional>

// Lets a test make the program's file writes fail as a full or broken disk would. Production code
// never includes this header.
namespace qel::FileIO::Testing {

// While set, a write of a file's content whose path the fault answers with an error number (ENOSPC,
// say) fails with that error before anything is written; 0 lets the write go on. Called on the
// thread that writes. An empty function clears it.
void setWriteFault(std::function<int(const QString &path)> fault);

} // namespace qel::FileIO::Testing
