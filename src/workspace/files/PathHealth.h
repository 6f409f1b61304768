#pragma once

namespace qel {

// The explorer's mark for a file or folder; a worse state is greater.
enum class PathHealth { Ok, Warning, Error };

} // namespace qel
