/*
 * Turns whatever a handler threw into a call to the application's exception handler. Ordinary
 * failures are reported at once; those raised while painting are held in an exception_ptr and
 * reported from a zero timer, after control returns to the event loop. g_pending and g_lastShown
 * keep repeated repaints from reporting the same failure again.
 */
#include "platform/ui/Dispatch.h"

#include "platform/ui/Forms.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <exception>
#include <new>

namespace kg::ui {

void HandleCurrentException(TObject* sender) noexcept {
    try {
        // Needs an exception in flight: a bare throw without one ends the process. bad_alloc is
        // caught before std::exception, its base.
        throw;
    } catch (const Exception& e) {
        Application()->HandleException(sender, e);
    } catch (const std::bad_alloc&) {
        Application()->HandleException(sender, EOutOfMemory(QStringLiteral("Memoria insuficiente")));
    } catch (const std::exception& e) {
        Application()->HandleException(sender, Exception(QString::fromUtf8(e.what())));
    } catch (...) {
        Application()->HandleException(sender, Exception(QStringLiteral("Error desconocido")));
    }
}

namespace {
struct PaintFailure {
    TObject* sender = nullptr;
    QString text; // class and message
};
PaintFailure g_lastShown;
bool g_pending = false;

QString describe(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        return e.ClassName() + QLatin1Char('|') + e.Message;
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {}
    // Exceptions of unknown type share this empty text, so they compare as equal.
    return QString();
}
} // namespace

void HandlePaintException(TObject* sender) noexcept {
    try {
        if (g_pending || !QCoreApplication::instance()) return;
        std::exception_ptr error = std::current_exception();
        const QString text = describe(error);
        if (g_lastShown.sender == sender && g_lastShown.text == text) return;
        g_pending = true;
        QTimer::singleShot(0, QCoreApplication::instance(), [sender, error, text] {
            g_lastShown = {sender, text};
            try {
                std::rethrow_exception(error);
            } catch (...) {
                // The sender may be gone by now: it is only compared.
                HandleCurrentException(nullptr);
            }
            // Cleared only after reporting, so failures from repaints during it are dropped.
            g_pending = false;
        });
    } catch (...) {
        g_pending = false;
    }
}

} // namespace kg::ui
