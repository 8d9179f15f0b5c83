/*
 * Maps an execution status to what is shown for it: a symbol, an upper-case name, a tone word for
 * styling and an icon. Symbol and name come from the model's own functions, so those texts have
 * one source. Only icon() keeps state: a table of finished icons shared by its callers.
 */
#include "widgets/execution_status_style.h"

#include <QFont>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QPixmap>

QString ExecutionStatusStyle::symbol(ExecutionStatus status)
{
    return executionStatusSymbol(status);
}

QString ExecutionStatusStyle::upperName(ExecutionStatus status)
{
    return executionStatusName(status).toUpper();
}

QString ExecutionStatusStyle::tone(ExecutionStatus status)
{
    switch (status) {
    case ExecutionStatus::idle: return {};
    case ExecutionStatus::running: return QStringLiteral("info");
    case ExecutionStatus::completed: return QStringLiteral("success");
    case ExecutionStatus::failed: return QStringLiteral("error");
    case ExecutionStatus::cancelled: return QStringLiteral("warning");
    }
    return {};
}

QIcon ExecutionStatusStyle::icon(ExecutionStatus status)
{
    static QHash<int, QIcon> icons;
    if (const auto known = icons.constFind(int(status)); known != icons.cend())
        return *known;
    QIcon drawn;
    // Two sizes for screens of one and two device pixels per point.
    for (const int side : {16, 32}) {
        QPixmap picture(side, side);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        QFont font = QGuiApplication::font();
        // The glyph is smaller than its square so that it has a margin: 16 * 13 / 16 gives 13
        // pixels, and the 32-pixel picture gets 26.
        font.setPixelSize(side * 13 / 16);
        painter.setFont(font);
        painter.drawText(picture.rect(), Qt::AlignCenter, symbol(status));
        painter.end();
        drawn.addPixmap(picture);
    }
    icons.insert(int(status), drawn);
    return drawn;
}
