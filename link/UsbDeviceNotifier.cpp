/*
 * Connects an IUsbEventSource to the Qt event loop. A QSocketNotifier on the source's descriptor
 * calls OnReadable, which takes one event, tells the USB watch table and then emits DeviceChanged.
 * When the udev monitor fails to start, or the source has no descriptor, no notifier is made and
 * the object stays inert.
 */
#include "link/UsbDeviceNotifier.h"

#include "link/UsbWatch.h"

#include <QSocketNotifier>

CUsbDeviceNotifier::CUsbDeviceNotifier(QObject* parent) : QObject(parent)
{
    auto monitor = std::make_unique<CUdevUsbMonitor>();
    // A monitor that fails to start is dropped, leaving m_Source null so Attach does nothing.
    if (monitor->Start())
        m_Source = std::move(monitor);
    Attach();
}

CUsbDeviceNotifier::CUsbDeviceNotifier(std::unique_ptr<IUsbEventSource> source, QObject* parent)
    : QObject(parent), m_Source(std::move(source))
{
    Attach();
}

CUsbDeviceNotifier::~CUsbDeviceNotifier() = default;

void CUsbDeviceNotifier::Attach()
{
    if (!m_Source || m_Source->Fd() < 0)
        return;
    m_Notifier = new QSocketNotifier(m_Source->Fd(), QSocketNotifier::Read, this);
    connect(m_Notifier, &QSocketNotifier::activated, this, &CUsbDeviceNotifier::OnReadable);
}

void CUsbDeviceNotifier::OnReadable()
{
    UsbDeviceEvent event;
    if (!m_Source->Receive(event))
        return;
    // The watch table takes arrival as an int, 1 or 0.
    UsbWatchNotify(event.vendorId, event.productId, event.serial, event.arrived ? 1 : 0);
    emit DeviceChanged(event.vendorId, event.productId, QString::fromStdString(event.serial), event.arrived);
}
