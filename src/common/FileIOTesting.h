#pragma once

// Lets a test run the writes on a file system that cannot swap two names. Production code never
// includes this header.
namespace qel::FileIOTesting {

// While on, FileIO::swapIntoPlace answers as such a file system does (EINVAL), moving nothing.
void refuseSwaps(bool refuse);

} // namespace qel::FileIOTesting
