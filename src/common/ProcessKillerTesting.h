#pragma once

namespace qel {
class ProcessKiller;
}

// Lets tests record or redirect the program's signals. Production code never includes this header.
namespace qel::ProcessKillerTesting {

// The killer stays owned by the caller and must outlive its installation.
void install(ProcessKiller *killer);
void reset();

} // namespace qel::ProcessKillerTesting
