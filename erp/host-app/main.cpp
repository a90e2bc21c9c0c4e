// tervane-host: the ERP host program. Logs in, lists the program and embeds the
// module's form.
#include "erp/host-app/HostWindow.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <optional>

namespace {

void setNames() {
    QCoreApplication::setApplicationName(QStringLiteral("tervane-host"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0"));
}

// Last resort of the host's own code: an exception that escapes an event ends
// here, is written to standard error and the host goes on. (A module handles
// its own: it cannot count on the host's application object.)
class HostApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "tervane-host: error no controlado: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "tervane-host: error no controlado\n");
        }
        return false;
    }
};

} // namespace

int main(int argc, char** argv) {
    // The command line is read before the window system is reached, so that
    // --help and --version work without a display.
    std::optional<THostOptions> parsed;
    {
        QCoreApplication core(argc, argv);
        setNames();
        try {
            parsed = ParseHostArguments(QCoreApplication::arguments(), qEnvironmentVariable("TERVANE_PASSWORD"));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 2;
        }
    }
    THostOptions options = std::move(*parsed);
    if (!options.Salida.isEmpty()) {
        std::fputs(options.Salida.toLocal8Bit().constData(), stdout);
        if (!options.Salida.endsWith(QLatin1Char('\n'))) std::fputc('\n', stdout);
        return 0;
    }
    if (!options.Aviso.isEmpty()) std::fprintf(stderr, "%s\n", options.Aviso.toLocal8Bit().constData());

    HostApplication app(argc, argv);
    setNames();
    const bool open = options.AbrirPrograma;
    HostWindow window(std::move(options));
    if (!window.session().Completa() && !window.login()) return 1;
    window.show();
    if (open) QTimer::singleShot(0, &window, [&window] { window.openProgram(); });
    return app.exec();
}
