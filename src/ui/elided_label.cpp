/*
 * Keeps the full text apart from the shown one, which is cut afresh from it on each resize, so a
 * widened label regains its words.
 */
#include "ui/elided_label.h"

ElidedLabel::ElidedLabel(QWidget *parent) : QLabel(parent)
{
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setTextFormat(Qt::PlainText);
}

void ElidedLabel::setFullText(const QString &text)
{
    // An unchanged text is skipped only while something is shown; a blank label is computed again.
    if (text == m_fullText && !QLabel::text().isEmpty())
        return;
    m_fullText = text;
    setToolTip(text);
    setAccessibleDescription(text);
    updateElidedText();
}

QSize ElidedLabel::minimumSizeHint() const
{
    return {fontMetrics().horizontalAdvance(QStringLiteral("M...")), QLabel::minimumSizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    updateElidedText();
}

void ElidedLabel::updateElidedText()
{
    setText(fontMetrics().elidedText(m_fullText, Qt::ElideRight, std::max(contentsRect().width(), 0)));
}
