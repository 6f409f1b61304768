#pragma once

#include <QElapsedTimer>

#include <chrono>

namespace qel {

// Whether the user is at work in the code editor: it has the keyboard and a key was typed in it a
// moment ago. The editor's view reports both; files from the agents do not take the editor from a
// user who is typing.
class TypingWatch final
{
public:
    static constexpr std::chrono::milliseconds defaultPause{2000};

    void setFocused(bool focused) { m_focused = focused; }
    void noteKey() { m_sinceKey.start(); }
    bool isTyping() const
    {
        return m_focused && m_sinceKey.isValid() && std::chrono::milliseconds(m_sinceKey.elapsed()) < m_pause;
    }
    // How long after the last key the user counts as typing (2 s).
    void setPause(std::chrono::milliseconds pause) { m_pause = pause; }

private:
    bool m_focused = false;
    QElapsedTimer m_sinceKey;
    std::chrono::milliseconds m_pause = defaultPause;
};

} // namespace qel
