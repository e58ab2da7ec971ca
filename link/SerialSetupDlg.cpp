/*
 * Shows the stored board, receiver, expansion and channel choices in four combo boxes and writes
 * the chosen values back on OK. Each port box lists USB (when the driver is loaded) and the
 * existing COM ports, with the port number as item data. The user may also type COM<n>, usb or a
 * device path, which ChosenPort resolves through PortNumberFromText and binds in the settings.
 * accept checks all three port boxes before storing any, so an invalid entry leaves every port
 * setting unchanged.
 */
#include "link/SerialSetupDlg.h"

#include "link/BoardPort.h"
#include "link/PortFactory.h"
#include "link/ComPortNames.h"
#include "link/PortSettings.h"
#include "link/UsbDriver.h"
#include "record/Prompt.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>

#include <sys/stat.h>

namespace {
QComboBox* MakePortList(QWidget* parent, bool withUsb, const std::vector<ComPortEntry>& ports, int selected)
{
    auto* list = new QComboBox(parent);
    // Editable so that a port not in the list can be typed; NoInsert keeps typed text out of the
    // items.
    list->setEditable(true);
    list->setInsertPolicy(QComboBox::NoInsert);
    if (withUsb)
        list->addItem("USB", PORT_USB);
    for (const ComPortEntry& e : ports) {
        list->addItem(QString("COM%1:  %2").arg(e.number).arg(QString::fromStdString(e.path)), e.number);
        list->setItemData(list->count() - 1, QString::fromStdString(e.path), Qt::ToolTipRole);
    }
    // A stored port that is not in the list leaves the list without a selection.
    list->setCurrentIndex(list->findData(selected));
    if (list->currentIndex() < 0)
        list->setEditText(QString());
    return list;
}

QLabel* Buddy(const QString& text, QWidget* buddy, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setBuddy(buddy);
    return label;
}
} // namespace

CSerialSetupDlg::CSerialSetupDlg(QWidget* parent, IPrompt* prompt) : QDialog(parent), m_Prompt(prompt)
{
    setWindowTitle("TVEX serial port setup");
    const bool usb = IsUsbDriverLoaded();
    // With USB taking one item, each list holds at most 51 entries either way.
    const std::vector<ComPortEntry> ports = ListComPorts(usb ? 50 : 51);

    m_Board = MakePortList(this, usb, ports, GetBoardPortSetting());
    m_Receiver = MakePortList(this, usb, ports, GetReceiverPortSetting());
    m_Expansions = MakePortList(this, false, ports, GetExpansionsPortSetting());
    m_Channel = new QComboBox(this);
    for (int c = 0; c < 8; ++c)
        m_Channel->addItem(QString::number(c), c);
    // A stored channel outside 0..7 leaves no selection, and accept then stores nothing for the
    // channel.
    m_Channel->setCurrentIndex(m_Channel->findData(GetReceiverChannelSetting()));
    m_Board->setObjectName("board");
    m_Receiver->setObjectName("receiver");
    m_Channel->setObjectName("channel");
    m_Expansions->setObjectName("expansions");

    auto* form = new QFormLayout(this);
    form->addRow(Buddy("TVEX &board on port", m_Board, this), m_Board);
    form->addRow(Buddy("TVEX &receiver on port", m_Receiver, this), m_Receiver);
    form->addRow(Buddy("Receiver &channel\n(900 MHz model only)", m_Channel, this), m_Channel);
    form->addRow(Buddy("&expansion boards on", m_Expansions, this), m_Expansions);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CSerialSetupDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CSerialSetupDlg::reject);
    form->addRow(buttons);
}

int CSerialSetupDlg::ChosenPort(QComboBox* list, std::string& error) const
{
    const QString text = list->currentText().trimmed();
    int index = list->currentIndex();
    // The selected item counts only while the box's text still equals its label; any edit makes
    // the text a typed entry.
    if (index >= 0 && list->itemText(index) == list->currentText())
        return list->itemData(index).toInt();
    if (text.isEmpty())
        return PORT_NONE;
    // Typed by the user: a device path is bound for good, so that it is there next time; a
    // path that names nothing would only use up a number.
    const std::string typed = text.toStdString();
    struct stat st {};
    // Only text containing / is checked as a path. The check comes before binding, so a missing
    // path is never given a number.
    if (typed.find('/') != std::string::npos && stat(typed.c_str(), &st) != 0) {
        error = typed + " does not exist.";
        return kInvalidPort;
    }
    // persist is true, so a typed path is written to the settings here, before accept has checked
    // the other boxes.
    int port = PortNumberFromText(typed, true, error);
    if (port == PORT_NONE)
        return kInvalidPort;
    // If usb is typed while the driver is not loaded, it is dropped without a message.
    if (port == PORT_USB && !IsUsbDriverLoaded())
        return PORT_NONE;
    return port;
}

void CSerialSetupDlg::accept()
{
    QComboBox* lists[] = {m_Board, m_Receiver, m_Expansions};
    int ports[3] = {};
    for (int i = 0; i < 3; ++i) {
        std::string error;
        ports[i] = ChosenPort(lists[i], error);
        // Stops at the first invalid box and keeps the dialog open with focus on that box; no port
        // setting is stored.
        if (ports[i] == kInvalidPort) {
            if (m_Prompt)
                m_Prompt->Message("Invalid port " + lists[i]->currentText().trimmed().toStdString() + ": " + error,
                                  "TVEX serial port setup", PromptIcon::Exclamation);
            lists[i]->setFocus();
            return;
        }
        // The virtual board's port lives for this run only; the stored choice stays.
        if (ports[i] != PORT_NONE && ports[i] == GetSessionBoardPort())
            ports[i] = PORT_NONE;
    }
    // PORT_NONE means the box was left empty or its port is unavailable, and the stored choice is
    // kept.
    if (ports[0] != PORT_NONE)
        SetBoardPortSetting(ports[0]);
    if (ports[1] != PORT_NONE)
        SetReceiverPortSetting(ports[1]);
    // Only a positive port number is stored for the expansion boards.
    if (ports[2] > 0)
        SetExpansionsPortSetting(ports[2]);
    if (m_Channel->currentIndex() >= 0)
        SetReceiverChannelSetting(m_Channel->currentData().toInt());
    // The dialog closes only after all settings have been written.
    QDialog::accept();
}
