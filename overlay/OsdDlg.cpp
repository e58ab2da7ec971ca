/*
 * Lets the user pick one of the preset overlay configurations or edit custom text, then read it
 * from the board or write it to the board. The list holds each preset and then "Custom" at
 * CustomIndex(). Choosing a preset loads its text into the editor, and typing saves the text and
 * switches the list to Custom, with m_Setting marking edits made by code. Get and Store both go
 * through RunExchange, and text is converted between the editor's line feeds and the board's
 * carriage return and line feed.
 */
#include "overlay/OsdDlg.h"

#include "link/ComPort.h"
#include "link/PortSettings.h"
#include "overlay/OsdExchange.h"
#include "record/Prompt.h"
#include "record/QtExecutor.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

COsdDlg::COsdDlg(IPrompt& prompt, QWidget* parent) : QDialog(parent), m_Prompt(prompt)
{
    setWindowTitle("Configure OSD board");
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel("OSD configuration:", this);
    m_List = new QComboBox(this);
    for (const OsdPreset& preset : OsdPresets())
        m_List->addItem(QString::fromLatin1(preset.Name));
    m_List->addItem("Custom");
    label->setBuddy(m_List);
    layout->addWidget(label);
    layout->addWidget(m_List);

    m_Edit = new QPlainTextEdit(this);
    m_Edit->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_Edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(m_Edit, 1);

    auto* buttons = new QHBoxLayout;
    m_Get = new QPushButton("Get config.", this);
    m_Store = new QPushButton("Store config.", this);
    auto* close = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->addWidget(m_Get);
    buttons->addWidget(m_Store);
    buttons->addStretch(1);
    buttons->addWidget(close);
    layout->addLayout(buttons);

    connect(m_Get, &QPushButton::clicked, this, [this] { OnGet(); });
    connect(m_Store, &QPushButton::clicked, this, [this] { OnStore(); });
    connect(close, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_List, &QComboBox::currentIndexChanged, this, [this](int index) { OnListChanged(index); });
    connect(m_Edit, &QPlainTextEdit::textChanged, this, [this] { OnTextChanged(); });

    // The list was filled before the signal was connected, so the first entry is loaded by hand.
    // With no presets, index 0 is Custom and the editor starts empty.
    OnListChanged(0);
    resize(520, 300);
}

COsdDlg::~COsdDlg() = default;

// Custom is appended after every preset, so its index equals the preset count.
int COsdDlg::CustomIndex() const
{
    return static_cast<int>(OsdPresets().size());
}

// The edit shows line feeds; the board's text has carriage return and line feed.
static QString ToEdit(const std::string& text)
{
    // For example, "A\r\nB" becomes "A\nB".
    return QString::fromLatin1(text).replace("\r\n", "\n");
}

// For example, "é" (U+00E9) becomes the single byte 0xE9 and "€" becomes 0x7F.
static std::string FromEdit(const QString& text)
{
    std::string out;
    for (const QChar c : text) {
        if (c == '\n')
            out += "\r\n";
        else
            // A character outside Latin-1 stays unmistakably outside what the board takes.
            out += c.unicode() < 0x100 ? static_cast<char>(c.unicode()) : '\x7F';
    }
    return out;
}

void COsdDlg::OnListChanged(int index)
{
    // Without m_Setting, the textChanged raised by setPlainText would count the preset as typed
    // text and switch the list to Custom. Choosing Custom restores the last typed text.
    m_Setting = true;
    if (index >= 0 && index < CustomIndex())
        m_Edit->setPlainText(ToEdit(OsdPresets()[static_cast<size_t>(index)].Text));
    else if (index == CustomIndex())
        m_Edit->setPlainText(m_Custom);
    m_Setting = false;
}

void COsdDlg::OnTextChanged()
{
    if (m_Setting)
        return;
    // Saved before the list switches, so the Custom reload in OnListChanged puts back the same
    // text.
    m_Custom = m_Edit->toPlainText();
    if (m_List->currentIndex() != CustomIndex()) {
        m_Setting = true;
        m_List->setCurrentIndex(CustomIndex());
        m_Setting = false;
    }
}

CBoardPort& COsdDlg::Port()
{
    // Created on first use and kept for the dialog's life, so later exchanges reuse a port that is
    // already open.
    if (!m_Port)
        m_Port = std::make_unique<CComPort>(kOsdDeviceName, m_Prompt);
    return *m_Port;
}

void COsdDlg::RunExchange(const std::function<void(CBoardPort&, int)>& exchange)
{
    // A port number of 0 or less skips opening, and the exchange still runs with that number.
    const int portNumber = GetExpansionsPortSetting();
    CBoardPort& port = Port();
    CWaitCursor wait(m_Prompt);
    if (portNumber > 0 && !port.IsOpen() && !port.Open(portNumber, kOsdBaud))
        return; // the port has said why
    RunWhileProcessingEvents([&] { exchange(port, portNumber); });
}

void COsdDlg::OnGet()
{
    std::string text;
    // Starts as an I/O failure, so an exchange that never ran leaves the editor unchanged.
    EngineResult result = EngineStatus::Io;
    RunExchange([&](CBoardPort& port, int portNumber) { result = OsdGetConfig(port, portNumber, m_Prompt, text); });
    // A partial read also fills the editor.
    if (result || result == EngineStatus::Partial)
        m_Edit->setPlainText(ToEdit(text)); // typed text: the list shows "Custom"
}

void COsdDlg::OnStore()
{
    // Converted to the board's form before checking, so CheckOsdText sees the carriage returns and
    // any 0x7F substitutes.
    const std::string text = FromEdit(m_Edit->toPlainText());
    // Refused before the port is touched.
    if (const std::string reason = CheckOsdText(text); !reason.empty()) {
        m_Prompt.Message(reason, "Configure OSD board", PromptIcon::Exclamation);
        return;
    }
    RunExchange([&](CBoardPort& port, int portNumber) { OsdStoreConfig(port, portNumber, m_Prompt, text); });
}
