/*
 * Gives a path to save to, taken either from an answer stored beforehand or from a QFileDialog.
 * The stored answer and the last request sit in function-local statics, so all callers share them
 * and nothing locks them. ask() records its request first, then looks for a stored answer, and
 * builds the window only when there is none.
 */
#include "widgets/save_file_dialog.h"

#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace {
// `set` tells a stored cancellation (set, without a path) from no stored answer at all.
struct NextAnswer {
    bool set = false;
    std::optional<QString> path;
};

NextAnswer &nextAnswer()
{
    static NextAnswer answer;
    return answer;
}

SaveFileDialog::Request &lastRequestStore()
{
    static SaveFileDialog::Request request;
    return request;
}

QString startFolder()
{
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    return downloads.isEmpty() ? QDir::homePath() : downloads;
}
} // namespace

std::optional<QString> SaveFileDialog::ask(QWidget *parent, const Request &request)
{
    lastRequestStore() = request;
    if (nextAnswer().set) {
        nextAnswer().set = false;
        return std::exchange(nextAnswer().path, std::nullopt);
    }

    QFileDialog dialog(parent, request.title, QDir(startFolder()).filePath(request.proposedName));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(u"%1 (*.%2)"_s.arg(request.extension.toUpper(), request.extension));
    // Completes a name typed without a suffix: with "zip", "informe" becomes "informe.zip".
    dialog.setDefaultSuffix(request.extension);
    dialog.selectFile(request.proposedName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

void SaveFileDialog::setNextAnswer(std::optional<QString> path)
{
    nextAnswer() = {true, std::move(path)};
}

SaveFileDialog::Request SaveFileDialog::lastRequest()
{
    return lastRequestStore();
}
