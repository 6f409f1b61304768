#pragma once

#include <QString>

// Terminal control sequences that tools (npm, next, flutter) write for a terminal: colours, cursor
// moves and shows, window titles. Shown as text they read as noise like "[?25h".
namespace qel::ControlSequences {

// The text without its escape sequences: CSI (ESC "[" or U+009B, then parameters up to a final
// byte), the string sequences OSC, DCS, SOS, PM and APC (up to BEL or ST, else to the end) and
// the other ESC sequences (ESC, intermediates, one final byte). A sequence cut off by the end of
// the text goes too. Every other character stays as it was.
QString strip(const QString &text);

} // namespace qel::ControlSequences
