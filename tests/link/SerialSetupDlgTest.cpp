// The "TVEX serial port setup" dialog under Qt's offscreen platform.

#include "link/BoardPort.h"
#include "link/ComPortNames.h"
#include "link/PortSettings.h"
#include "link/SerialSetupDlg.h"
#include "record/Prompt.h"

#include "LinkTestSupport.h"
#include "PtyBoard.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>

namespace {
// Each test gets a pseudo-terminal with no board model behind it and binds its path to a COM
// number, so the dialog's lists hold one real serial device whose entry the tests can predict.
class SerialSetupDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The application object has to exist before any dialog is built.
        TestApp();
        // Settings, COM bindings, the USB driver, the simulated bus and the watch table all start
        // empty for each test.
        ResetLinkState();
        ASSERT_TRUE(m_Pty.Ok());
        // A serial device the machine has: the pty, bound in the settings as a user would.
        m_Number = BindComPort(m_Pty.Path(), true);
        ASSERT_GT(m_Number, 0);
    }
    // Clears again so that nothing a test stored, loaded or bound reaches the next one.
    void TearDown() override { ResetLinkState(); }

    // Collects the texts of every list item, so a test can check whether a choice is offered at
    // all, not only which one is current.
    static QStringList Items(QComboBox* list)
    {
        QStringList items;
        for (int i = 0; i < list->count(); ++i)
            items << list->itemText(i);
        return items;
    }
    // The text the dialog shows for the bound pty, a number, a colon, two spaces, then the path;
    // number 5 bound to /dev/pts/3 reads "COM5:  /dev/pts/3".
    QString Entry() const { return QString("COM%1:  %2").arg(m_Number).arg(QString::fromStdString(m_Pty.Path())); }

    // An empty SimBoardEnd is accepted because the pump calls Input and Output only when they are
    // set, so the pty answers nothing and only stands in as a device path.
    CPtyBoard m_Pty{SimBoardEnd{}};
    int m_Number = 0;
};

TEST_F(SerialSetupDlgTest, ShowsTheStoredPortSelectedAlsoBelowUsb)
{
    for (bool usb : {false, true}) {
        SCOPED_TRACE(usb ? "with the USB driver" : "without it");
        // The reset inside the loop also clears the COM bindings, so the pty has to be bound again
        // and m_Number refreshed before the settings are written.
        ResetLinkState();
        m_Number = BindComPort(m_Pty.Path(), true);
        if (usb)
            InstallUsbDriverForTest(CSimFtdiBus::Table());
        SetBoardPortSetting(m_Number);
        SetReceiverPortSetting(m_Number);
        SetExpansionsPortSetting(m_Number);
        SetReceiverChannelSetting(6);

        CSerialSetupDlg dialog;
        EXPECT_EQ(dialog.windowTitle(), "TVEX serial port setup");
        // "USB" is offered first only while a driver is loaded.
        EXPECT_EQ(dialog.BoardList()->itemText(0) == "USB", usb);
        EXPECT_EQ(dialog.ReceiverList()->itemText(0) == "USB", usb);
        // The expansion-board list never offers USB, with the driver or without it.
        EXPECT_FALSE(Items(dialog.ExpansionsList()).contains("USB"));
        EXPECT_EQ(dialog.BoardList()->currentText(), Entry());
        EXPECT_EQ(dialog.ReceiverList()->currentText(), Entry());
        EXPECT_EQ(dialog.ExpansionsList()->currentText(), Entry());
        // Eight channels, "0" to "7", in a list of its own beside the port lists.
        EXPECT_EQ(dialog.ChannelList()->count(), 8);
        EXPECT_EQ(dialog.ChannelList()->currentText(), "6");
    }
}

TEST_F(SerialSetupDlgTest, LabelsAndTheUsbChoice)
{
    InstallUsbDriverForTest(CSimFtdiBus::Table());
    CSerialSetupDlg dialog;
    QStringList labels;
    for (QLabel* label : dialog.findChildren<QLabel*>())
        labels << label->text();
    for (const char* text : {"TVEX &board on port", "TVEX &receiver on port",
                             "Receiver &channel\n(900 MHz model only)", "&expansion boards on"})
        EXPECT_TRUE(labels.contains(text)) << text;
    // No stored board port and the driver loaded: USB.
    EXPECT_EQ(dialog.BoardList()->currentText(), "USB");
    EXPECT_EQ(dialog.ReceiverList()->currentText(), "USB");
    EXPECT_EQ(dialog.ChannelList()->currentText(), "0");
}

TEST_F(SerialSetupDlgTest, AStoredPortThatIsGoneLeavesTheListEmptyAndItsSettingAlone)
{
    // Port 200 is never bound here, so the dialog finds no entry for it.
    SetBoardPortSetting(200);
    SetExpansionsPortSetting(m_Number);
    CSerialSetupDlg dialog;
    EXPECT_EQ(dialog.BoardList()->currentIndex(), -1);
    EXPECT_EQ(dialog.BoardList()->currentText(), "");
    // Index -1 means nothing is chosen; accept then keeps the stored setting rather than clearing
    // it, while the channel, which was chosen, is written.
    dialog.ExpansionsList()->setCurrentIndex(-1);
    dialog.ChannelList()->setCurrentIndex(4);
    dialog.accept();
    EXPECT_EQ(GetBoardPortSetting(), 200);
    EXPECT_EQ(GetExpansionsPortSetting(), m_Number);
    EXPECT_EQ(GetReceiverChannelSetting(), 4);
}

TEST_F(SerialSetupDlgTest, OkWritesTheChoicesAndCancelNothing)
{
    InstallUsbDriverForTest(CSimFtdiBus::Table());
    SetBoardPortSetting(m_Number);
    {
        CSerialSetupDlg dialog;
        dialog.BoardList()->setCurrentIndex(0);  // USB
        dialog.ChannelList()->setCurrentIndex(2);
        // reject writes nothing: the board port keeps m_Number, and the channel keeps its default
        // of 0.
        dialog.reject();
    }
    EXPECT_EQ(GetBoardPortSetting(), m_Number);
    EXPECT_EQ(GetReceiverChannelSetting(), 0);
    {
        CSerialSetupDlg dialog;
        dialog.BoardList()->setCurrentIndex(0);
        // Each item carries its COM number as data, so findData locates the pty's entry.
        dialog.ReceiverList()->setCurrentIndex(dialog.ReceiverList()->findData(m_Number));
        dialog.ChannelList()->setCurrentIndex(2);
        dialog.accept();
    }
    EXPECT_EQ(GetBoardPortSetting(), PORT_USB);
    EXPECT_EQ(GetReceiverPortSetting(), m_Number);
    EXPECT_EQ(GetReceiverChannelSetting(), 2);
}

TEST_F(SerialSetupDlgTest, ATypedDevicePathIsBoundForGood)
{
    CPtyBoard adapter(SimBoardEnd{});
    ASSERT_TRUE(adapter.Ok());
    CSerialSetupDlg dialog;
    // A path typed into the editable list, not one of its items.
    dialog.BoardList()->setEditText(QString::fromStdString(adapter.Path()));
    dialog.accept();
    const int n = GetBoardPortSetting();
    EXPECT_GT(n, 0);
    EXPECT_NE(n, m_Number);
    // With the bindings of this run cleared, the lookup can only succeed from the binding kept in
    // the settings.
    ClearRunComBindings();
    EXPECT_EQ(ComPortDevicePath(n), adapter.Path());
}
} // namespace

namespace {
TEST_F(SerialSetupDlgTest, ATypedPortThatIsNothingIsReportedAndTheDialogStaysOpen)
{
    SetBoardPortSetting(m_Number);
    for (const char* typed : {"/dev/no-such-tty", "not a port"}) {
        SCOPED_TRACE(typed);
        CRecordingPrompt prompt;
        CSerialSetupDlg dialog(nullptr, &prompt);
        // Shown first, so that isVisible after accept tells whether the dialog closed.
        dialog.show();
        dialog.BoardList()->setEditText(typed);
        dialog.accept();
        EXPECT_TRUE(dialog.isVisible());
        // Exactly one message per bad entry, starting with "Invalid port", the typed text and a
        // colon; the stored board port stays as it was.
        ASSERT_EQ(prompt.Messages().size(), 1u);
        EXPECT_EQ(prompt.Messages()[0].text.rfind(std::string("Invalid port ") + typed + ": ", 0), 0u)
            << prompt.Messages()[0].text;
        EXPECT_EQ(GetBoardPortSetting(), m_Number);
    }
}

TEST_F(SerialSetupDlgTest, TheVirtualBoardsPortOfThisRunIsNeverStored)
{
    SetBoardPortSetting(3);
    SetReceiverPortSetting(3);
    // The session port overrides what the dialog selects in this run, but accept must not write it
    // back over the stored 3.
    SetSessionBoardPort(m_Number);
    {
        CSerialSetupDlg dialog;
        EXPECT_EQ(dialog.BoardList()->currentText(), Entry());
        dialog.accept();
    }
    // Back to 0 so that the settings are read without the override.
    SetSessionBoardPort(0);
    EXPECT_EQ(GetBoardPortSetting(), 3);
    EXPECT_EQ(GetReceiverPortSetting(), 3);
}
} // namespace
