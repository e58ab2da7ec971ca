#pragma once
// "TVEX serial port setup": where the board, the telemetry receiver and the expansion boards
// are connected, and the receiver's channel. A port list also takes a typed device path (or
// COM<n>), which is bound to a COM number in the settings.

#include <QDialog>

class QComboBox;

class CSerialSetupDlg : public QDialog {
    Q_OBJECT
public:
    explicit CSerialSetupDlg(QWidget* parent = nullptr);

    QComboBox* BoardList() const { return m_Board; }
    QComboBox* ReceiverList() const { return m_Receiver; }
    QComboBox* ChannelList() const { return m_Channel; }
    QComboBox* ExpansionsList() const { return m_Expansions; }

    void accept() override;

private:
    // The PortNumber a list stands for, or 0 when it has no selection (its setting then stays).
    int ChosenPort(QComboBox* list) const;

    QComboBox* m_Board;
    QComboBox* m_Receiver;
    QComboBox* m_Channel;
    QComboBox* m_Expansions;
};
