#pragma once

#include <QString>

#include <optional>

class QWidget;

// The platform's native save-file dialog. Tests answer it through setNextAnswer instead of
// waiting for a window to click.
namespace SaveFileDialog {

struct Request {
    QString title;
    QString proposedName;   // file name shown in the name field
    QString extension;      // the one file type offered, without the dot ("zip")
};

// The chosen path, or nothing when the user cancels.
std::optional<QString> ask(QWidget *parent, const Request &request);

// The next ask() returns this answer at once (nothing: cancelled); the answer is used once.
void setNextAnswer(std::optional<QString> path);
// What the last ask() showed (for tests).
Request lastRequest();

} // namespace SaveFileDialog
