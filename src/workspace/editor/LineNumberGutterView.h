#pragma once

#include <QList>
#include <QString>
#include <QWidget>

namespace qel {

class CodeEditorView;

// The strip left of the code editor's text with the number of each visible line, error lines in
// bold red. It keeps nothing between paints: each paint reads the editor's current layout of the
// lines in view. A line wrapped over several fragments shows its number beside the first.
class LineNumberGutterView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LineNumberGutterView)

public:
    // What one paint draws for one line fragment.
    struct Entry {
        int number = 0;
        qreal top = 0; // of the number's box, in the gutter
        bool error = false;

        friend bool operator==(const Entry &, const Entry &) = default;
    };

    // A child of the editor, placed by it in its left margin.
    explicit LineNumberGutterView(CodeEditorView &editor);

    // The numbers the next paint draws, top to bottom.
    QList<Entry> entries() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    CodeEditorView &m_editor;
};

} // namespace qel
