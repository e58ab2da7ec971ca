#pragma once
// "TVEX serial port setup": where the board, the telemetry receiver and the expansion boards
// are connected, and the receiver's channel. A port list also takes a typed device path (or
// COM<n>), which is bound to a COM number in the settings.

#include <QDialog>

#include <string>

class IPrompt;
class QComboBox;

class CSerialSetupDlg : public QDialog {
    Q_OBJECT
public:
    // prompt (may be null) tells the user about a typed port that cannot be used.
    explicit CSerialSetupDlg(QWidget* parent = nullptr, IPrompt* prompt = nullptr);

    QComboBox* BoardList() const { return m_Board; }
    QComboBox* ReceiverList() const { return m_Receiver; }
    QComboBox* ChannelList() const { return m_Channel; }
    QComboBox* ExpansionsList() const { return m_Expansions; }

    void accept() override;

private:
    static constexpr int kInvalidPort = -2;
    // The PortNumber a list stands for, 0 when it has no selection (its setting then stays), or
    // kInvalidPort with error set when typed text names no usable port.
    int ChosenPort(QComboBox* list, std::string& error) const;

    IPrompt* m_Prompt;
    QComboBox* m_Board;
    QComboBox* m_Receiver;
    QComboBox* m_Channel;
    QComboBox* m_Expansions;
};
