#pragma once
// "Acerca de Vextor RUD": title, program, client and server versions and dates,
// and the workstation's memory and free disk space.
#include "platform/os/SysInfo.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"

#include <QString>
#include <cstdint>
#include <functional>

class TFrmGnAcerc : public TForm {
    KG_DECLARE_CLASS(TFrmGnAcerc, TForm)
    explicit TFrmGnAcerc(TComponent* owner = nullptr);
    ~TFrmGnAcerc() override;

    // Stores the six texts and sets the legal notice line; the caller then
    // shows the form modally and frees it.
    void PGn_Acercade(const QString& pApplicationName, const QString& pFileName, const QString& pVersionServidor,
                      const QString& pFechaServidor, const QString& pVersionCliente, const QString& pFechaCliente);

    void FormShow(TObject* Sender);

    // The title shown for an application name: the text after the last "-", trimmed.
    static QString TituloAplicacion(const QString& pApplicationName);
    // "8,388,608 KB" with the format settings' grouping.
    static QString TextoMemoria(std::uint64_t pBytes);
    // Free megabytes with "#,#" and " MB libres".
    static QString TextoDiscoLibre(std::int64_t pBytes);

    QString FApplicationName, FFileName, FVersionServidor, FFechaServidor, FVersionCliente, FFechaCliente;

    // Where the figures come from (the workstation unless a test sets others).
    std::function<TMemoryStatus()> EstadoMemoria;
    std::function<std::int64_t()> EspacioLibre;
    std::function<QString()> RutaEjecutable;

    TImage* ImgEncabezado = nullptr;
    TLabel* LblCaption = nullptr;
    TLabel* lblArchivo = nullptr;
    TLabel* LblFechaCliente = nullptr;
    TLabel* LblFechaServidor = nullptr;
    TLabel* nVersionCliente = nullptr;
    TLabel* nVersionServidor = nullptr;
    TLabel* LblMemoriaTotal = nullptr;
    TLabel* LblCargaMemoria = nullptr;
    TLabel* lblLibre = nullptr;
    TLabel* LblCprght = nullptr;
    TLabel* LblCiudad = nullptr;
    TLabel* LblAdvertencia = nullptr;
    TButton* BtnCerrar = nullptr;

    static void RegistrarClases();
};
