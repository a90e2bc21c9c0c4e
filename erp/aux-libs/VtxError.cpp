/*
 * Reports one error through the first channel that applies: a record file, the interaction bridge
 * published on the application object, or a message box of its own. Each channel ends the call, so
 * an error is never reported twice. Without a QApplication and with neither of the first two, the
 * call returns silently.
 */
#include "erp/aux-libs/VtxError.h"
#include "platform/ui/Dialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QString>
#include <QVariant>
#include <QWidget>

namespace {

QString text(const char16_t* s) { return s ? QString::fromUtf16(s) : QString(); }

QString kindTitle(QChar kind) {
    // 'X' has no case of its own: it shares the default title with any unknown letter.
    switch (kind.unicode()) {
    case 'R': return QStringLiteral("Error de recursos del sistema");
    case 'D': return QStringLiteral("Error de base de datos");
    case 'C': return QStringLiteral("Error de conversión de datos");
    case 'G': return QStringLiteral("Error general");
    default: return QStringLiteral("Error de la aplicación");
    }
}

// The backslash goes first; done last, it would double the ones added for \r and \n. A typed
// backslash followed by n thus stays distinct from a real line break.
QString escaped(QString s) {
    return s.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
        .replace(QLatin1Char('\r'), QStringLiteral("\\r"))
        .replace(QLatin1Char('\n'), QStringLiteral("\\n"));
}

} // namespace

void PGnMostrarError(std::uintptr_t pHwPadre, const char16_t* pStTitulo, char16_t pChTipo, int,
                     const char16_t* pStClase, const char16_t* pStMensaje) {
    const QChar kind(pChTipo);
    const QString title = text(pStTitulo);
    const QString cls = text(pStClase);
    const QString message = text(pStMensaje);

    const QString record = qEnvironmentVariable("VTXERROR_REGISTRO");
    if (!record.isEmpty()) {
        QFile f(record);
        if (f.open(QIODevice::Append | QIODevice::WriteOnly)) {
            const QString line = QString(kind) + QLatin1Char('|') + escaped(title) + QLatin1Char('|') + escaped(cls) +
                                 QLatin1Char('|') + escaped(message) + QLatin1Char('\n');
            f.write(line.toUtf8());
        }
        // Returns even when the file could not be opened, so record mode never blocks on a window.
        return;
    }
    // The process's interaction service shows it when there is one.
    if (QCoreApplication* app = QCoreApplication::instance()) {
        const QVariant bridge = app->property(kInteractionBridgeProperty);
        if (bridge.isValid()) {
            // The property carries a function's address as an integer, so its publisher must use
            // exactly the TInteractionBridge signature.
            const auto show = reinterpret_cast<TInteractionBridge>(bridge.value<quintptr>());
            QString text = kindTitle(kind);
            if (!message.isEmpty()) text += QStringLiteral("\r\r") + message;
            // Both texts are valid only for the duration of this call.
            show(reinterpret_cast<const char16_t*>((title.isEmpty() ? QStringLiteral("Vextor") : title).utf16()),
                 reinterpret_cast<const char16_t*>(text.utf16()), mtError, mbOKOnly);
            return;
        }
    }
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    QWidget* parent = pHwPadre ? QWidget::find(static_cast<WId>(pHwPadre)) : nullptr;
    QMessageBox box(QMessageBox::Critical, title.isEmpty() ? QStringLiteral("Vextor") : title, kindTitle(kind),
                    QMessageBox::Ok, parent);
    QString detail = message;
    // Messages may break lines with '\r', which the box needs as '\n'.
    detail.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    box.setInformativeText(detail);
    if (!cls.isEmpty()) box.setDetailedText(QStringLiteral("Clase: ") + cls);
    box.button(QMessageBox::Ok)->setText(QStringLiteral("Aceptar"));
    box.exec();
}
