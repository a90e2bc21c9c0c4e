// tervane-host: the ERP host program. Logs in, lists the program and embeds the
// module's form.
#include "erp/host-app/HostWindow.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tervane-host"));
    THostOptions options;
    try {
        options = ParseHostArguments(QApplication::arguments(), qEnvironmentVariable("TERVANE_PASSWORD"));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    }
    if (!options.Aviso.isEmpty()) std::fprintf(stderr, "%s\n", options.Aviso.toLocal8Bit().constData());

    const bool open = options.AbrirPrograma;
    HostWindow window(std::move(options));
    if (!window.session().Completa() && !window.login()) return 1;
    window.show();
    if (open) QTimer::singleShot(0, &window, [&window] { window.openProgram(); });
    return app.exec();
}
