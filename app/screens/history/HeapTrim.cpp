#include "screens/history/HeapTrim.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void trimHeapSoon() {
    // Made once and owned by the application, so that it goes before the event loop does.
    static QPointer<QTimer> timer;
    if (!timer) {
        auto* application = QCoreApplication::instance();
        if (!application)
            return;
        timer = new QTimer(application);
        timer->setSingleShot(true);
        timer->setInterval(1000);
        QObject::connect(timer, &QTimer::timeout, [] {
#if defined(__GLIBC__)
            malloc_trim(0);
#endif
        });
    }
    timer->start();
}
