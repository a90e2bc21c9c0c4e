#pragma once
// Layout of the master form's top band at the form's width: the logo column
// gives up room down to a minimum before the company selector does, and the
// filter controls follow the selector, so that nothing lies under the logo or
// beyond the band.
#include <QObject>
#include <memory>
#include <utility>
#include <vector>

class TControl;
class TfrmFormaMaestro;

class TBandaSuperior {
public:
    // Takes the designed gaps of the controls that follow the selector and lays
    // the band out again when the band or the tool bar is resized, or a
    // follower is shown or hidden.
    explicit TBandaSuperior(TfrmFormaMaestro* pForma);
    ~TBandaSuperior();
    void PAjustar();

private:
    bool enBanda(TControl* c) const;
    void ajustarColumnaLogo();
    void ajustarSelectorEmpresa();

    TfrmFormaMaestro* F;
    // Controls that follow the company selector, with their designed gap.
    std::vector<std::pair<TControl*, int>> FSeguidoresEmpresa;
    std::unique_ptr<QObject> FVigia;
};
