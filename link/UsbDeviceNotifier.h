#pragma once
// Brings the platform's USB arrival and removal notices onto the user-interface thread and into
// the USB watch table (UsbWatchNotify). Silent when the notices cannot be had: USB ports still
// work, they only do not hear of their device going and coming.

#include "link/UdevUsbMonitor.h"

#include <QObject>

#include <memory>

class QSocketNotifier;

class CUsbDeviceNotifier : public QObject {
    Q_OBJECT
public:
    // Watches udev.
    explicit CUsbDeviceNotifier(QObject* parent = nullptr);
    // Watches the given source (tests).
    explicit CUsbDeviceNotifier(std::unique_ptr<IUsbEventSource> source, QObject* parent = nullptr);
    ~CUsbDeviceNotifier() override;

    bool IsActive() const { return m_Notifier != nullptr; }

signals:
    // After the watch table was told.
    void DeviceChanged(int vendorId, int productId, const QString& serial, bool arrived);

private:
    void Attach();
    void OnReadable();

    std::unique_ptr<IUsbEventSource> m_Source;
    QSocketNotifier* m_Notifier = nullptr;
};
