#pragma once
// "About TVEX": the program's icon, name and version, the maker's notice, a credit line and a
// link to the user manual. Control held while pressing OK lets the icon fly off the top of the
// screen instead of closing the box; the next Control+OK brings it back.

#include <QDialog>

class CHyperLink;
class IPrompt;
class QLabel;
class QPushButton;

class CAboutDlg : public QDialog {
public:
    // The version line: a format with one "%s" for the version, then the maker's notice.
    static const char* const kVersionFormat;

    CAboutDlg(IPrompt& prompt, QWidget* parent = nullptr);
    ~CAboutDlg() override;

    // OK pressed, with or without Control held.
    void OnOK(bool control);

    QLabel* Icon() const { return m_Icon; }
    QLabel* VersionText() const { return m_Version; }
    CHyperLink* Link() const { return m_Link; }
    QPushButton* OkButton() const { return m_Ok; }
    // The flying icon while it moves, else null.
    QWidget* FlyingIcon() const { return m_Flying; }

    // Where the user manual is: the installed copy beside the program, else the one the build
    // was made from.
    static QString ManualAddress();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void FlyAway();
    void StopFlying();

    QLabel* m_Icon = nullptr;
    QLabel* m_Version = nullptr;
    CHyperLink* m_Link = nullptr;
    QPushButton* m_Ok = nullptr;
    QWidget* m_Flying = nullptr;
    int m_FlyTimer = 0;
    bool m_ControlAtPress = false;

    void timerEvent(QTimerEvent* event) override;
};
