#pragma once
// The history of update passes (data.mdb, store/PassHistory.h), newest
// first: one row per pass with its outcome, and the whole of the chosen one
// below; "复制" puts every pass shown on the clipboard as text. It reads the
// file afresh at each showing and when the window says a pass has ended, and
// only reads, so it works while another halvorn-dns holds the store.
#include <QDialog>

#include <functional>
#include <string>
#include <vector>

#include "store/PassHistory.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace halvorn {

class THistoryFrm final : public QDialog {
    Q_OBJECT
public:
    // `databasePath` is data.mdb; `problem` says why the history could not
    // be written, when it could not (empty otherwise).
    THistoryFrm(std::string databasePath, std::function<std::string()> problem, QWidget* parent = nullptr);

    // Reads the history again and shows it, keeping the pass chosen.
    void Reload();
    // Shows the dialog in front, read afresh.
    void Open();
    // What "复制" puts on the clipboard.
    std::string Text() const;
    const std::vector<PassEntry>& Entries() const { return entries_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ShowChosen();
    void CopyBtnClick();

    std::string path_;
    std::function<std::string()> problem_;
    std::vector<PassEntry> entries_;
    QLabel* NoteLabel;
    QTableWidget* HistoryGrid;
    QPlainTextEdit* HistoryText;
    QPushButton* CopyBtn;
    QPushButton* RefreshBtn;
    QPushButton* CloseBtn;
};

}  // namespace halvorn
