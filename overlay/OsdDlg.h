#pragma once
// "Configure OSD board": the ready-made overlay configurations and "Custom", the text as it
// will be stored, and the exchanges with the overlay board on the expansions port. The port
// ("T-VEX OSD") is made at the first exchange and kept while the dialog lives.

#include <QDialog>

#include <functional>
#include <memory>

class CBoardPort;
class IPrompt;
class QComboBox;
class QPlainTextEdit;
class QPushButton;

class COsdDlg : public QDialog {
public:
    explicit COsdDlg(IPrompt& prompt, QWidget* parent = nullptr);
    ~COsdDlg() override;

    // "Get config." and "Store config.".
    void OnGet();
    void OnStore();

    QComboBox* List() const { return m_List; }
    QPlainTextEdit* Edit() const { return m_Edit; }
    QPushButton* GetButton() const { return m_Get; }
    QPushButton* StoreButton() const { return m_Store; }
    int CustomIndex() const;

private:
    void OnListChanged(int index);
    void OnTextChanged();
    CBoardPort& Port();
    // Opens the port here, on the user-interface thread (the release hook belongs to it), then
    // runs the exchange on a worker while the window keeps painting.
    void RunExchange(const std::function<void(CBoardPort&, int portNumber)>& exchange);

    IPrompt& m_Prompt;
    std::unique_ptr<CBoardPort> m_Port;
    QString m_Custom;
    bool m_Setting = false; // the text is being set from the list, not typed
    QComboBox* m_List;
    QPlainTextEdit* m_Edit;
    QPushButton* m_Get;
    QPushButton* m_Store;
};
