#include "erp/aux-libs/VtxManRepo.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QStandardPaths>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// The product's drive C, as the module maps it.
QString carpetaReportes() {
    QString raiz = qEnvironmentVariable("VEXTOR_DRIVE_C");
    if (raiz.isEmpty())
        raiz = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/vextor/c");
    QDir d(raiz);
    for (const QString& parte : {QStringLiteral("vextor"), QStringLiteral("reportes")}) {
        const QStringList hijos = d.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        auto it = std::find_if(hijos.begin(), hijos.end(),
                               [&](const QString& h) { return h.compare(parte, Qt::CaseInsensitive) == 0; });
        if (it == hijos.end()) return d.filePath(parte);
        d.cd(*it);
    }
    return d.path();
}

} // namespace

extern "C" void MostrarPantalla() {
    const QByteArray registro = qgetenv("VTXMANREPO_REGISTRO");
    if (!registro.isEmpty()) {
        QFile f(QString::fromLocal8Bit(registro));
        if (f.open(QIODevice::Append)) f.write("MostrarPantalla\n");
        return;
    }
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    try {
        QDialog dlg;
        dlg.setWindowTitle(QStringLiteral("Vextor - Administrador de Reportes"));
        auto* raiz = new QVBoxLayout(&dlg);
        auto* lista = new QTreeWidget;
        lista->setHeaderLabels({QStringLiteral("Reporte"), QStringLiteral("Fecha"), QStringLiteral("Autor")});
        lista->setRootIsDecorated(false);
        const QDir carpeta(carpetaReportes());
        for (const QFileInfo& fi : carpeta.entryInfoList(QDir::Files, QDir::Time)) {
            auto* item = new QTreeWidgetItem(
                {fi.fileName(), QLocale().toString(fi.lastModified(), QLocale::ShortFormat), fi.owner()});
            item->setData(0, Qt::UserRole, fi.absoluteFilePath());
            lista->addTopLevelItem(item);
        }
        lista->header()->setSectionResizeMode(0, QHeaderView::Stretch);
        raiz->addWidget(lista, 1);
        auto* botones = new QHBoxLayout;
        auto* abrir = new QPushButton(QStringLiteral("&Abrir"));
        auto* cerrar = new QPushButton(QStringLiteral("&Cerrar"));
        botones->addStretch();
        botones->addWidget(abrir);
        botones->addWidget(cerrar);
        raiz->addLayout(botones);
        QObject::connect(abrir, &QPushButton::clicked, &dlg, [lista] {
            if (QTreeWidgetItem* i = lista->currentItem())
                QDesktopServices::openUrl(QUrl::fromLocalFile(i->data(0, Qt::UserRole).toString()));
        });
        QObject::connect(cerrar, &QPushButton::clicked, &dlg, &QDialog::accept);
        dlg.resize(560, 320);
        dlg.exec();
    } catch (...) {
        // Nothing may leave the library.
        QApplication::beep();
    }
}
