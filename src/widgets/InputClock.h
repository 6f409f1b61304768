#pragma once

#include <QtGlobal>

#include <functional>

class QObject;
class QWindow;

namespace qel {

// The clock the window system stamps input events with (QInputEvent::timestamp()): milliseconds
// that wrap at 2^32, as X11 and Wayland count them, from an origin of the window system's own. A
// press is judged by when it was made, not by when a busy event loop got to it, so the moments it
// is measured against are read from this clock too. On X11 it is the server's, which may run on
// another computer: what it reads is asked of the server. Wayland compositors stamp with this
// computer's monotonic clock.
namespace InputClock {

using Stamp = quint32;

// Milliseconds from `from` to `to`, negative when `to` came first; across the clock's wrap too.
qint32 between(Stamp from, Stamp to);

// Asks what the clock reads now. `answer` is called on the main thread once the window system has
// said, while `context` lives: on X11 when the server's reply comes in with the window's events,
// elsewhere at once.
void ask(QWindow &window, QObject &context, std::function<void(Stamp)> answer);

} // namespace InputClock
} // namespace qel
