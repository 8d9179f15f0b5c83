#pragma once

#include <QColor>
#include <QPlainTextEdit>

// The black console of the Git screen: one selectable line per log line, in a monospaced font,
// coloured by what the line says (failures light red, successes light green, the rest light
// grey). Lines are only ever appended, never redrawn.
class GitLogView : public QPlainTextEdit {
    Q_OBJECT

public:
    enum class Tone { error, success, plain };

    explicit GitLogView(QWidget *parent = nullptr);

    // The colour test is case-sensitive: "ERROR" or "❌" wins over "✓" or "exitoso".
    static Tone toneOf(const QString &line);
    static QColor colorOf(Tone tone);

    void appendLine(const QString &line);
    void clearLines();
    int lineCount() const { return m_lineCount; }
    QString lineText(int index) const;
    // The colour the line is drawn in, as the document holds it.
    QColor lineColor(int index) const;

private:
    int m_lineCount = 0;
};
