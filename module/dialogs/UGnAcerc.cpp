#include "module/dialogs/UGnAcerc.h"

#include "module/dialogs/AjustesProducto.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/FormReader.h"

#include <QCoreApplication>

void TFrmGnAcerc::RegistrarClases() {
    static const bool done = [] {
        RegisterFormClass(QStringLiteral("TFrmGnAcerc"), QStringLiteral("TForm"));
        KG_REGISTER_HANDLER(TFrmGnAcerc, FormShow);
        return true;
    }();
    (void)done;
}

// The sources of the figures are only stored here and are called in FormShow, so they can be
// replaced between construction and showing.
TFrmGnAcerc::TFrmGnAcerc(TComponent* owner)
    : TForm(owner), EstadoMemoria([] { return GlobalMemoryStatus(); }), EspacioLibre([] { return DiskFree(); }),
      RutaEjecutable([] { return QCoreApplication::applicationFilePath(); }) {
    RegistrarClases();
    InitForm();
    ImgEncabezado = HallarComponente<TImage>(this, "ImgEncabezado");
    LblCaption = HallarComponente<TLabel>(this, "LblCaption");
    lblArchivo = HallarComponente<TLabel>(this, "lblArchivo");
    LblFechaCliente = HallarComponente<TLabel>(this, "LblFechaCliente");
    LblFechaServidor = HallarComponente<TLabel>(this, "LblFechaServidor");
    nVersionCliente = HallarComponente<TLabel>(this, "nVersionCliente");
    nVersionServidor = HallarComponente<TLabel>(this, "nVersionServidor");
    LblMemoriaTotal = HallarComponente<TLabel>(this, "LblMemoriaTotal");
    LblCargaMemoria = HallarComponente<TLabel>(this, "LblCargaMemoria");
    lblLibre = HallarComponente<TLabel>(this, "lblLibre");
    LblCprght = HallarComponente<TLabel>(this, "LblCprght");
    LblCiudad = HallarComponente<TLabel>(this, "LblCiudad");
    LblAdvertencia = HallarComponente<TLabel>(this, "LblAdvertencia");
    BtnCerrar = HallarComponente<TButton>(this, "BtnCerrar");
    const TAjustesAcercade a = AjustesAcercade();
    LblCiudad->SetCaption(a.Ciudad);
    LblAdvertencia->SetCaption(a.Advertencia);
}

TFrmGnAcerc::~TFrmGnAcerc() { DoDestroy(); }

void TFrmGnAcerc::PGn_Acercade(const QString& pApplicationName, const QString& pFileName,
                               const QString& pVersionServidor, const QString& pFechaServidor,
                               const QString& pVersionCliente, const QString& pFechaCliente) {
    FApplicationName = pApplicationName;
    FFileName = pFileName;
    FVersionServidor = pVersionServidor;
    FFechaServidor = pFechaServidor;
    FVersionCliente = pVersionCliente;
    FFechaCliente = pFechaCliente;
    int anio = 0, mes = 0, dia = 0;
    DecodeDate(Date(), anio, mes, dia);
    // The year is that of the current date. The maker's name is substituted last, so a percent
    // sign in it is not taken for a placeholder.
    LblCprght->SetCaption(QStringLiteral("Copyright © %1 %2. Todos los derechos reservados.")
                              .arg(anio)
                              .arg(AjustesAcercade().Fabricante));
}

QString TFrmGnAcerc::TituloAplicacion(const QString& pApplicationName) {
    // Only the last hyphen counts: "A - B - C" gives "C". Without a hyphen the whole name is
    // trimmed and used, and a name ending in one gives an empty title.
    const int guion = pApplicationName.lastIndexOf(QLatin1Char('-'));
    return Trim(guion >= 0 ? pApplicationName.mid(guion + 1) : pApplicationName);
}

QString TFrmGnAcerc::TextoMemoria(std::uint64_t pBytes) {
    // Integer division drops the incomplete kilobyte: 2047 bytes show as 1 KB and 1023 as 0 KB.
    return FormatFloat(QStringLiteral("#,##0"), double(pBytes / 1024)) + QStringLiteral(" KB");
}

QString TFrmGnAcerc::TextoDiscoLibre(std::int64_t pBytes) {
    // Dividing as double keeps the fraction until the format, which has no decimals; 1,610,612,736
    // bytes give 1,536 MB.
    return FormatFloat(QStringLiteral("#,#"), double(pBytes) / 1024 / 1024) + QStringLiteral(" MB libres");
}

void TFrmGnAcerc::FormShow(TObject*) {
    // Read on each show, so the figures are those of the moment the form opens.
    const TMemoryStatus m = EstadoMemoria();
    LblMemoriaTotal->SetCaption(TextoMemoria(m.TotalPhys));
    LblCargaMemoria->SetCaption(Format(QStringLiteral("%d %%"), {Variant(m.MemoryLoad)}));
    lblLibre->SetCaption(TextoDiscoLibre(EspacioLibre()));
    // An empty file name means no program data was given: the title keeps its caption from the
    // form and the path of the running executable is shown in lower case.
    if (!FFileName.isEmpty()) {
        LblCaption->SetCaption(TituloAplicacion(FApplicationName));
        lblArchivo->SetCaption(FFileName);
    } else {
        lblArchivo->SetCaption(RutaEjecutable().toLower());
    }
    LblFechaCliente->SetCaption(FFechaCliente);
    LblFechaServidor->SetCaption(FFechaServidor);
    nVersionCliente->SetCaption(FVersionCliente);
    nVersionServidor->SetCaption(FVersionServidor);
}
